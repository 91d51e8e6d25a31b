// Internals of the TetGen wrapper (tetgenwrapper.h), namespace OrvikMesh::detail: the child processes
// TetGen runs in, so that TetGen cannot end the calling process. Included by the wrapper's and mesh
// creation's source files and by tests; like tetgenwrapper.h, which it includes, it brings tetgen.h's
// short macros, so a file that includes it is compiled on its own.
#pragma once

#include "source/algorithms/tetgenwrapper.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>

namespace OrvikMesh {

namespace detail {

// Forks a child process that calls work(record) on a fresh record, sends the record back through a
// pipe and exits; returns what work returned. The parent copies into `out` (array-new, so `out`
// releases them; lists `out` held there before are released): firstnumber, numberofpoints, pointlist,
// numberofpointattributes, pointattributelist, pointmarkerlist, numberoftetrahedra, numberofcorners,
// tetrahedronlist, numberoftrifaces, trifacelist, trifacemarkerlist (a list the child had null stays
// null); its other fields are left as they were. The child's standard output and error both go to a
// capture of the parent's (an anonymous file in memory; the null device when none can be made), not
// to the parent's streams: what TetGen prints, and what the C library prints when the child crashes
// ("free(): invalid pointer", ...), never reaches the user; TetGenProcess::output() holds it. The
// child writes unbuffered (nothing is lost when it dies), closes the other files it inherited and
// writes no core file. The child is always waited for. `out` is unchanged when it throws OrvikException
// ERR_GENERAL:
//   "TetGen failed with error <n>: <reason>." when work threw TetGen's int n (0..99; else "TetGen failed
//   with an unknown error code."); "TetGen ran out of memory." for std::bad_alloc in the child;
//   "TetGen ended abnormally (signal <n>: <description>)." when the child died by a signal (an
//   assertion abort gives "signal 6: Aborted"); "TetGen ended abnormally (exit status <n>)." for another
//   exit status, or with "an unexpected exception in its process" for any other exception in work, or
//   with "its result could not be sent";
//   "TetGen ended abnormally: <fault>." when the child exited normally but its record was missing,
//   incomplete or inconsistent; "TetGen could not be started: ..." when no pipe or process was had.
// Work runs only in the child: what it changes in memory is lost with the child.
int run_in_tetgen_process(const std::function<int(tetgenio&)>& work, tetgenio& out);

// A process that forks TetGen children on request, so that they are not forked from the caller: a
// fork copies the caller's page tables and makes each of its pages copy-on-write again, so that every
// page the caller writes afterwards costs a fault; the server stays as small as the caller was when it
// was made. The constructor (TetGenServer(work)) forks the server (flushing the output streams first, as for
// a child); `work` is what each child runs, on the bytes of its request, in place of run_in_tetgen_process's
// work. A server that could not be made does not throw: each start then throws "TetGen could not be
// started: no fill server for it (<reason>)." The children write to the capture of the TetGenProcess
// that starts them, and otherwise behave as run_in_tetgen_process's children (they also end when the
// server ends). The server reaps every child and sends its wait status back,
// so that TetGenProcess::finish reports what it reports for a child of its own. A server that ended
// is reported as "TetGen could not be started: its fill server has ended (<how>)." on a start and
// "TetGen ended abnormally: its fill server has ended (<how>)." on a finish whose status it did not
// send. Destroying the server ends it; it ends (SIGKILL) and reaps every child still running before
// it exits, and is reaped. One thread.
class TetGenServer {
public:
    using Work = std::function<int(std::span<const std::byte> request, tetgenio& out)>;

    explicit TetGenServer(Work work);
    ~TetGenServer();
    TetGenServer(const TetGenServer&) = delete;
    TetGenServer& operator=(const TetGenServer&) = delete;

    // The server's process id (-1 when it could not be made).
    pid_t pid() const { return m_pid; }

private:
    friend class TetGenProcess;

    // Sends a request whose child writes its record to resultFd and prints to outputFd; returns the
    // request's id.
    std::uint64_t start(std::span<const std::span<const std::byte>> request, int resultFd, int outputFd);
    // The wait status of a request's child, once the server has reaped it; throws when the server ended.
    int wait_status(std::uint64_t id);
    // Ends a request's child, whose status is then of no interest.
    void abandon(std::uint64_t id);
    // How the server ended, once it has: reaps it on the first call.
    std::string ended_text();

    pid_t m_pid = -1;
    int m_socket = -1;
    int m_startError = 0; // errno of a server that could not be made
    std::uint64_t m_nextId = 0;
    std::map<std::uint64_t, std::pair<int, int>> m_arrived; // id -> message kind and value
    std::set<std::uint64_t> m_abandoned;
    bool m_ended = false;  // the channel is closed or broken
    bool m_reaped = false; // the server has been waited for
    std::string m_endedText;
};

// One TetGen child under way: run_in_tetgen_process in two halves, so that several children can run at
// once. The first constructor forks the child (throws as run_in_tetgen_process does when it cannot), the
// second has the server fork it on a request (the request's parts, one after another; throws when the
// server cannot be reached); fd() is the read end of its pipe, readable once the child has finished its
// work and begun to send (or has ended); finish(out) reads the record, reaps the child (or has the
// server's word of it) and returns or throws as run_in_tetgen_process does, once. Both constructors also
// throw "TetGen could not be started: no file for its output (<reason>)." when the child's capture cannot
// be made. Once the child has ended, output() is what it printed on its standard output and error (the
// last 64 KiB; empty before, or when the capture is the null device or the server ended first). A
// process destroyed unfinished ends its child (SIGKILL) and reaps it (a server's child: the server does).
class TetGenProcess {
public:
    explicit TetGenProcess(const std::function<int(tetgenio&)>& work);
    TetGenProcess(TetGenServer& server, std::span<const std::span<const std::byte>> request);
    ~TetGenProcess();
    TetGenProcess(const TetGenProcess&) = delete;
    TetGenProcess& operator=(const TetGenProcess&) = delete;

    int fd() const { return m_fd; }
    int finish(tetgenio& out);
    const std::string& output() const { return m_outputText; }

private:
    int m_pid = -1;
    int m_fd = -1;
    int m_output = -1; // the capture of the child's standard output and error, until it is read
    std::string m_outputText;
    TetGenServer* m_server = nullptr;
    std::uint64_t m_id = 0;
};

} // namespace detail

} // namespace OrvikMesh
