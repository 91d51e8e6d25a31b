// TetGen's behaviour records and the runs of TetGen in a process of their own. TetGen 1.5.0 as Debian
// builds it keeps its assertions and can end the process on input it cannot handle (an assertion abort
// while recovering a valid surface, a segmentation fault on some invalid input). Each run therefore
// happens in a forked child process, which sends the output record back through a pipe and exits; the
// calling process survives whatever happens to the child and turns its end into an OrvikException.
//
// The record crosses the pipe in this layout (native byte order, the same machine on both ends):
//   header: kHeaderFields 64-bit integers (see RecordHeader), beginning with kRecordMagic;
//   the lists, each as its raw array of the announced length (0 for a null list), in header order;
//   the 64-bit integer kRecordEnd.
// The child then exits with status 0. Other statuses: kStatusTetGenError + n for TetGen's int n in 0..99,
// kStatusUnknownError for another int, kStatusOutOfMemory, kStatusOtherException, kStatusSendFailed.
//
// A fill server and its caller talk over a stream socket pair. The caller sends requests: a
// RequestHeader, with the descriptors of the result pipe's write end and of the file that captures the
// child's standard output and error attached to it, then the request's bytes; or a header alone that abandons
// an earlier request. The server answers each request once, with a Reply: its child's wait status once it
// has reaped the child, or the errno of a fork that failed.

#include "source/algorithms/internal/tetgenwrapper.h"

#include "common/utility/orvikexception.h"
#include "source/algorithms/internal/meshcreation.h"
#include "source/topology/mesh.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace OrvikMesh {

namespace {

// Arbitrary tags that open and close a record.
constexpr std::int64_t kRecordMagic = 0x3154455447525654;
constexpr std::int64_t kRecordEnd = 0x444E45544547544F;

constexpr int kStatusTetGenError = 100; // + TetGen's int code 0..99
constexpr int kStatusUnknownError = 99; // TetGen's int outside 0..99
constexpr int kStatusOutOfMemory = 98;
constexpr int kStatusOtherException = 97;
constexpr int kStatusSendFailed = 96;

// The header fields, in order.
enum HeaderField : std::size_t {
    kMagic,
    kTag,
    kFirstNumber,
    kNumPoints,
    kNumPointAttributes,
    kNumTetrahedra,
    kNumCorners,
    kNumTrifaces,
    kLenPointList,       // doubles: 0 or 3 x points
    kLenPointAttributes, // doubles: 0 or points x attributes
    kLenPointMarkers,    // ints: 0 or points
    kLenTetrahedra,      // ints: 0 or tetrahedra x corners
    kLenTrifaces,        // ints: 0 or 3 x trifaces
    kLenTrifaceMarkers,  // ints: 0 or trifaces
    kHeaderFields
};
using RecordHeader = std::array<std::int64_t, kHeaderFields>;

// The messages between a fill server and its caller.
enum class ServerMessage : std::uint32_t { Start = 1, Abandon = 2, Ended = 3, NotStarted = 4 };

struct RequestHeader {
    ServerMessage kind;
    std::uint32_t unused;
    std::uint64_t id;
    std::uint64_t bytes; // of the request, after the header
};

struct Reply {
    std::uint64_t id;
    ServerMessage kind;
    std::int32_t value; // Ended: the wait status; NotStarted: the errno
};

// Pipe reads and writes move at most this many bytes per call, so that a large record needs few calls.
constexpr std::size_t kChunkBytes = std::size_t{1} << 24;
// The pipe buffer asked for (the kernel may give less; the default is 64 KiB).
constexpr int kPipeBytes = 1 << 20;
// What a child printed is kept up to its last this many bytes.
constexpr std::size_t kOutputKeptBytes = std::size_t{1} << 16;

std::string error_text(int error) {
    char buffer[256] = {};
    // The GNU strerror_r returns the text, which need not be in the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : "error " + std::to_string(error);
}

std::string signal_text(int signal) {
    const char* description = nullptr;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    description = sigdescr_np(signal);
#endif
    return "signal " + std::to_string(signal) +
           (description != nullptr ? std::string(": ") + description : "");
}

std::string tetgen_error_text(int code) {
    switch (code) {
    case 1:
        return "out of memory";
    case 2:
        return "internal error";
    case 3:
        return "a self-intersection was detected";
    case 4:
        return "a very small input feature was detected";
    case 5:
        return "two very close input facets were detected";
    case 10:
        return "an input error was detected";
    default:
        return "unknown error";
    }
}

// A file descriptor closed when it goes out of scope.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.m_fd, -1));
        }
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// Forks after emptying the output buffers, so that the child does not print what the parent had
// buffered; holding the stream locks across the fork leaves them free in the child whatever other threads
// do. Returns fork's result; `error` is its errno.
pid_t fork_flushed(int& error) {
    std::cout.flush();
    ::flockfile(stdout);
    ::flockfile(stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    error = errno;
    ::funlockfile(stderr);
    ::funlockfile(stdout);
    return pid;
}

// ---- child side -------------------------------------------------------------------------------------------

// Writes all `size` bytes; false on an error other than an interruption (the reader gone, for one).
bool write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, std::min(size, kChunkBytes));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

template <class T>
std::int64_t list_length(const T* list, long long count) {
    return list != nullptr && count > 0 ? static_cast<std::int64_t>(count) : 0;
}

bool send_record(int fd, const tetgenio& out, int tag) {
    const long long points = out.numberofpoints;
    RecordHeader header{};
    header[kMagic] = kRecordMagic;
    header[kTag] = tag;
    header[kFirstNumber] = out.firstnumber;
    header[kNumPoints] = out.numberofpoints;
    header[kNumPointAttributes] = out.numberofpointattributes;
    header[kNumTetrahedra] = out.numberoftetrahedra;
    header[kNumCorners] = out.numberofcorners;
    header[kNumTrifaces] = out.numberoftrifaces;
    header[kLenPointList] = list_length(out.pointlist, 3 * points);
    header[kLenPointAttributes] = list_length(out.pointattributelist, points * out.numberofpointattributes);
    header[kLenPointMarkers] = list_length(out.pointmarkerlist, points);
    header[kLenTetrahedra] = list_length(out.tetrahedronlist, static_cast<long long>(out.numberoftetrahedra) *
                                                                  out.numberofcorners);
    header[kLenTrifaces] = list_length(out.trifacelist, 3LL * out.numberoftrifaces);
    header[kLenTrifaceMarkers] =
        list_length(out.trifacemarkerlist, static_cast<long long>(out.numberoftrifaces));
    const auto bytes = [&](HeaderField field, std::size_t size) {
        return static_cast<std::size_t>(header[field]) * size;
    };
    return write_all(fd, header.data(), sizeof header) &&
           write_all(fd, out.pointlist, bytes(kLenPointList, sizeof(REAL))) &&
           write_all(fd, out.pointattributelist, bytes(kLenPointAttributes, sizeof(REAL))) &&
           write_all(fd, out.pointmarkerlist, bytes(kLenPointMarkers, sizeof(int))) &&
           write_all(fd, out.tetrahedronlist, bytes(kLenTetrahedra, sizeof(int))) &&
           write_all(fd, out.trifacelist, bytes(kLenTrifaces, sizeof(int))) &&
           write_all(fd, out.trifacemarkerlist, bytes(kLenTrifaceMarkers, sizeof(int))) &&
           write_all(fd, &kRecordEnd, sizeof kRecordEnd);
}

// Leaves the child process: flushes what TetGen printed and exits without running destructors or exit
// handlers (the parent's objects are not the child's to end).
[[noreturn]] void end_child(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

// Closes the files the child inherited beyond the standard streams and the pipe: another thread's
// TetGen pipe held open here would delay the end of that pipe until this child exits, and the parent's
// files and sockets are none of the child's business.
void close_inherited_files(int keep) {
    const unsigned first = 3;
    const unsigned last = ~0U;
    const unsigned k = static_cast<unsigned>(keep);
    const bool closed = (k <= first || ::close_range(first, k - 1, 0) == 0) &&
                        ::close_range(std::max(first, k + 1), last, 0) == 0;
    if (!closed) {
        const long limit = std::min(::sysconf(_SC_OPEN_MAX), 65536L);
        for (int f = static_cast<int>(first); f < limit; ++f) {
            if (f != keep) {
                ::close(f);
            }
        }
    }
}

// A descriptor moved above the standard streams (the same one when it is there already); -1 when it
// cannot be moved.
int above_streams(int fd) {
    if (fd >= 3) {
        return fd;
    }
    const int moved = ::fcntl(fd, F_DUPFD, 3);
    ::close(fd);
    return moved;
}

// The child's whole life: its standard output and error go to `output` (the caller's capture of what it
// prints), then it runs the work, sends the record to `fd` and leaves without returning into the
// caller's frames. The record is not released after sending: the process ends right away.
[[noreturn]] void child_main(int fd, int output, const std::function<int(tetgenio&)>& work) {
    // Unbuffered output keeps TetGen's own messages when the child dies before it could flush them (the
    // stream has been used, so only this mode takes effect at once). A crash is reported to the caller;
    // a core file of it would only litter the working directory.
    // When the parent ran without a standard stream, the pipe or the capture took its number: both move
    // above the streams before the capture takes their place, so that TetGen's printing goes into the
    // capture, never into the record.
    fd = above_streams(fd);
    output = above_streams(output);
    if (fd < 0 || output < 0 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0) {
        end_child(kStatusSendFailed);
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    close_inherited_files(fd);
    int status = 0;
    try {
        tetgenio out;
        const int tag = work(out);
        end_child(send_record(fd, out, tag) ? 0 : kStatusSendFailed);
    } catch (int code) {
        status = code >= 0 && code < 100 ? kStatusTetGenError + code : kStatusUnknownError;
    } catch (const std::bad_alloc&) {
        status = kStatusOutOfMemory;
    } catch (...) {
        status = kStatusOtherException;
    }
    end_child(status);
}

// ---- fill server side -------------------------------------------------------------------------------------

// Reads exactly `size` bytes; false at the end of the channel or on an error other than an interruption.
bool read_exact(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, std::min(size, kChunkBytes));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Sends the parts one after another on a socket (without SIGPIPE when the other end has gone); false on
// an error other than an interruption. The descriptors, when given, go with the first byte.
bool send_parts(int socket, std::span<const std::span<const std::byte>> parts,
                std::span<const int> fds = {}) {
    std::vector<iovec> pending;
    for (const std::span<const std::byte> part : parts) {
        if (!part.empty()) {
            pending.push_back({const_cast<std::byte*>(part.data()), part.size()});
        }
    }
    alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))] = {};
    std::size_t first = 0;
    bool withFds = !fds.empty();
    while (first < pending.size()) {
        msghdr message{};
        message.msg_iov = pending.data() + first;
        message.msg_iovlen = std::min<std::size_t>(pending.size() - first, IOV_MAX);
        if (withFds) {
            message.msg_control = control;
            message.msg_controllen = CMSG_SPACE(fds.size() * sizeof(int));
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
            std::memcpy(CMSG_DATA(header), fds.data(), fds.size() * sizeof(int));
        }
        const ssize_t n = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        withFds = false;
        std::size_t sent = static_cast<std::size_t>(n);
        while (first < pending.size() && sent >= pending[first].iov_len) {
            sent -= pending[first].iov_len;
            ++first;
        }
        if (sent > 0) {
            pending[first].iov_base = static_cast<char*>(pending[first].iov_base) + sent;
            pending[first].iov_len -= sent;
        }
    }
    return true;
}

template <class T>
std::span<const std::byte> bytes_of(const T& value) {
    return std::as_bytes(std::span<const T>(&value, 1));
}

// Reads a request header and the descriptors sent with it (at most three are kept; each is closed when
// `fds` goes). False at the end of the channel or on an error.
bool receive_header(int socket, RequestHeader& header, std::vector<UniqueFd>& fds) {
    alignas(cmsghdr) char control[CMSG_SPACE(3 * sizeof(int))] = {};
    iovec part{&header, sizeof header};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n = 0;
    do {
        n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); n > 0 && c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) {
            const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                fds.emplace_back(fd);
            }
        }
    }
    if (n <= 0 || (message.msg_flags & MSG_CTRUNC) != 0) {
        return false;
    }
    const std::size_t got = static_cast<std::size_t>(n);
    return got == sizeof header ||
           read_exact(socket, reinterpret_cast<char*>(&header) + got, sizeof header - got);
}

// The life of a child of the fill server: it ends with the server, and it runs the work on the request
// as a child of run_in_tetgen_process does, its result to the first descriptor of the request and its
// standard output and error to the second (the caller's capture).
[[noreturn]] void served_child(std::vector<UniqueFd>& fds, pid_t server, const sigset_t& callerMask,
                               const detail::TetGenServer::Work& work, std::span<const std::byte> request) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != server) {
        ::_exit(kStatusSendFailed); // the server has gone already: no one waits for this child
    }
    ::pthread_sigmask(SIG_SETMASK, &callerMask, nullptr);
    const int result = fds[0].release();
    const int output = fds[1].release();
    child_main(result, output, [&](tetgenio& out) { return work(request, out); });
}

// The fill server's whole life: answers requests until its caller closes the channel (or goes), then ends
// and reaps its children and exits.
[[noreturn]] void server_main(int socket, const detail::TetGenServer::Work& work,
                              const sigset_t& callerMask) {
    close_inherited_files(socket);
    // The children are reaped here whatever the caller does with SIGCHLD.
    struct sigaction childAction {};
    childAction.sa_handler = SIG_DFL;
    sigemptyset(&childAction.sa_mask);
    ::sigaction(SIGCHLD, &childAction, nullptr);
    sigset_t childSignal;
    sigemptyset(&childSignal);
    sigaddset(&childSignal, SIGCHLD);
    ::pthread_sigmask(SIG_BLOCK, &childSignal, nullptr);
    const int signals = ::signalfd(-1, &childSignal, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signals < 0) {
        ::_exit(1);
    }
    const pid_t self = ::getpid();
    std::map<pid_t, std::uint64_t> children;
    bool open = true;
    const auto reply = [&](std::uint64_t id, ServerMessage kind, int value) {
        const Reply message{id, kind, value};
        const std::span<const std::byte> part = bytes_of(message);
        open = open && send_parts(socket, std::span(&part, 1));
    };
    try {
        while (open) {
            pollfd waiting[2] = {{socket, POLLIN, 0}, {signals, POLLIN, 0}};
            if (::poll(waiting, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            if (waiting[1].revents != 0) {
                signalfd_siginfo info;
                while (::read(signals, &info, sizeof info) > 0) {
                }
                int status = 0;
                pid_t pid = 0;
                while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
                    if (const auto child = children.find(pid); child != children.end()) {
                        reply(child->second, ServerMessage::Ended, status);
                        children.erase(child);
                    }
                }
            }
            if (waiting[0].revents == 0) {
                continue;
            }
            RequestHeader header{};
            std::vector<UniqueFd> fds;
            if (!receive_header(socket, header, fds)) {
                break;
            }
            if (header.kind == ServerMessage::Abandon) {
                for (const auto& [pid, id] : children) {
                    if (id == header.id) {
                        ::kill(pid, SIGKILL);
                    }
                }
                continue;
            }
            if (header.kind != ServerMessage::Start || fds.size() != 2) {
                break; // not this caller's protocol
            }
            const std::size_t requestSize = static_cast<std::size_t>(header.bytes);
            std::unique_ptr<std::byte[]> requestBytes;
            int error = 0;
            try {
                requestBytes.reset(new std::byte[requestSize]);
            } catch (const std::bad_alloc&) {
                error = ENOMEM;
            }
            if (error != 0) {
                // The request is read past, so that the next one is found.
                char skipped[4096];
                for (std::uint64_t left = header.bytes; open && left > 0;
                     left -= std::min<std::uint64_t>(left, sizeof skipped)) {
                    open = read_exact(socket, skipped, std::min<std::uint64_t>(left, sizeof skipped));
                }
                reply(header.id, ServerMessage::NotStarted, error);
                continue;
            }
            const std::span<const std::byte> request(requestBytes.get(), requestSize);
            if (!read_exact(socket, requestBytes.get(), requestSize)) {
                break;
            }
            const pid_t pid = ::fork();
            const int forkError = errno;
            if (pid == 0) {
                served_child(fds, self, callerMask, work, request);
            }
            if (pid < 0) {
                reply(header.id, ServerMessage::NotStarted, forkError);
            } else {
                children.emplace(pid, header.id);
            }
        }
    } catch (...) {
        // No memory left for the server's own records: it ends, and its caller is told so.
    }
    for (const auto& [pid, id] : children) {
        ::kill(pid, SIGKILL);
    }
    for (const auto& [pid, id] : children) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    ::_exit(0);
}

// ---- parent side ------------------------------------------------------------------------------------------

// The forked child and the read end of its pipe. Whoever leaves without reaping the child (an exception
// on the way) closes the pipe, ends the child and reaps it, so that no zombie stays behind.
class TetGenChild {
public:
    TetGenChild(pid_t pid, int fd) : m_pid(pid), m_fd(fd) {}
    TetGenChild(const TetGenChild&) = delete;
    TetGenChild& operator=(const TetGenChild&) = delete;
    ~TetGenChild() {
        close_pipe();
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            reap();
        }
    }

    int fd() const { return m_fd; }

    void close_pipe() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

    // Closes the pipe (a child still writing then fails and ends) and waits for the child. Returns false
    // when its status cannot be known (SIGCHLD ignored: the system reaped it).
    bool reap(int& status) {
        close_pipe();
        const bool known = reap_pid(status);
        m_pid = -1;
        return known;
    }

private:
    void reap() {
        int status = 0;
        reap_pid(status);
        m_pid = -1;
    }

    bool reap_pid(int& status) const {
        while (::waitpid(m_pid, &status, 0) < 0) {
            if (errno != EINTR) {
                return false;
            }
        }
        return true;
    }

    pid_t m_pid;
    int m_fd;
};

// Reads up to `size` bytes; returns the number read, short only at the end of the pipe.
std::size_t read_all(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, p + done, std::min(size - done, kChunkBytes));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ORVIK_THROW(ERR_GENERAL, "The result of TetGen could not be read: " + error_text(errno) + ".");
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// A file that captures what a child prints: an anonymous file in memory, or the null device when no
// such file can be made (what the child prints is then lost, but still never shown). Throws when neither
// can be opened.
UniqueFd output_capture() {
    int fd = ::memfd_create("tetgen-output", MFD_CLOEXEC);
    if (fd < 0) {
        fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        ORVIK_THROW(ERR_GENERAL,
                    "TetGen could not be started: no file for its output (" + error_text(errno) + ").");
    }
    return UniqueFd(fd);
}

// The last kOutputKeptBytes bytes of a capture (empty for the null device or a capture that cannot be
// read: what a child printed is kept for the caller's information only).
std::string read_capture(int fd) {
    struct stat file {};
    if (fd < 0 || ::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || file.st_size <= 0) {
        return {};
    }
    const off_t size = file.st_size;
    const off_t from =
        size > static_cast<off_t>(kOutputKeptBytes) ? size - static_cast<off_t>(kOutputKeptBytes) : 0;
    std::string text(static_cast<std::size_t>(size - from), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n =
            ::pread(fd, text.data() + done, text.size() - done, from + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    text.resize(done);
    return text;
}

// The lists of a record under way; they go into the output record only once all of them have arrived.
struct ReceivedRecord {
    RecordHeader header{};
    std::unique_ptr<REAL[]> pointList;
    std::unique_ptr<REAL[]> pointAttributes;
    std::unique_ptr<int[]> pointMarkers;
    std::unique_ptr<int[]> tetrahedra;
    std::unique_ptr<int[]> trifaces;
    std::unique_ptr<int[]> trifaceMarkers;
};

// The fault of a header, or empty: counts within int, list lengths 0 or what the counts give.
std::string header_fault(const RecordHeader& h) {
    if (h[kMagic] != kRecordMagic) {
        return "it does not begin like a TetGen result";
    }
    for (const HeaderField field : {kTag, kFirstNumber}) {
        if (h[field] < INT_MIN || h[field] > INT_MAX) {
            return "a field is out of range";
        }
    }
    for (const HeaderField field :
         {kNumPoints, kNumPointAttributes, kNumTetrahedra, kNumCorners, kNumTrifaces}) {
        if (h[field] < 0 || h[field] > INT_MAX) {
            return "a count is out of range";
        }
    }
    // Counts are below 2^31, so these products stay below 2^62.
    const std::pair<HeaderField, std::int64_t> lengths[] = {
        {kLenPointList, 3 * h[kNumPoints]},  {kLenPointAttributes, h[kNumPoints] * h[kNumPointAttributes]},
        {kLenPointMarkers, h[kNumPoints]},   {kLenTetrahedra, h[kNumTetrahedra] * h[kNumCorners]},
        {kLenTrifaces, 3 * h[kNumTrifaces]}, {kLenTrifaceMarkers, h[kNumTrifaces]},
    };
    for (const auto& [field, expected] : lengths) {
        if (h[field] != 0 && h[field] != expected) {
            return "a list length does not match its count";
        }
    }
    return {};
}

template <class T>
bool receive_list(int fd, std::unique_ptr<T[]>& list, std::int64_t length) {
    if (length == 0) {
        return true;
    }
    list.reset(new T[static_cast<std::size_t>(length)]);
    const std::size_t bytes = static_cast<std::size_t>(length) * sizeof(T);
    return read_all(fd, reinterpret_cast<char*>(list.get()), bytes) == bytes;
}

// Reads the record; the fault says what was wrong with it (empty when it arrived whole and consistent).
// stoppedEarly tells that reading stopped before the end of the pipe (an inconsistent record), so that a
// child still writing then fails to send.
std::string receive_record(int fd, ReceivedRecord& record, bool& stoppedEarly) {
    stoppedEarly = false;
    RecordHeader& h = record.header;
    const std::size_t got = read_all(fd, h.data(), sizeof h);
    if (got == 0) {
        return "no result arrived";
    }
    if (got < sizeof h) {
        return "its result arrived incomplete";
    }
    if (std::string fault = header_fault(h); !fault.empty()) {
        stoppedEarly = true;
        return "its result record is inconsistent (" + fault + ")";
    }
    std::int64_t end = 0;
    const bool whole = receive_list(fd, record.pointList, h[kLenPointList]) &&
                       receive_list(fd, record.pointAttributes, h[kLenPointAttributes]) &&
                       receive_list(fd, record.pointMarkers, h[kLenPointMarkers]) &&
                       receive_list(fd, record.tetrahedra, h[kLenTetrahedra]) &&
                       receive_list(fd, record.trifaces, h[kLenTrifaces]) &&
                       receive_list(fd, record.trifaceMarkers, h[kLenTrifaceMarkers]) &&
                       read_all(fd, &end, sizeof end) == sizeof end;
    if (!whole) {
        return "its result arrived incomplete";
    }
    char extra = 0;
    if (end != kRecordEnd || read_all(fd, &extra, 1) != 0) {
        stoppedEarly = true;
        return "its result record is inconsistent (it does not end where announced)";
    }
    return {};
}

template <class T>
void move_list(std::unique_ptr<T[]>& from, T*& to) {
    delete[] to;
    to = from.release();
}

void move_record(ReceivedRecord& record, tetgenio& out) {
    const RecordHeader& h = record.header;
    out.firstnumber = static_cast<int>(h[kFirstNumber]);
    out.numberofpoints = static_cast<int>(h[kNumPoints]);
    out.numberofpointattributes = static_cast<int>(h[kNumPointAttributes]);
    out.numberoftetrahedra = static_cast<int>(h[kNumTetrahedra]);
    out.numberofcorners = static_cast<int>(h[kNumCorners]);
    out.numberoftrifaces = static_cast<int>(h[kNumTrifaces]);
    move_list(record.pointList, out.pointlist);
    move_list(record.pointAttributes, out.pointattributelist);
    move_list(record.pointMarkers, out.pointmarkerlist);
    move_list(record.tetrahedra, out.tetrahedronlist);
    move_list(record.trifaces, out.trifacelist);
    move_list(record.trifaceMarkers, out.trifacemarkerlist);
}

// Throws for a child that did not end with status 0: the signal, TetGen's error or the exit status.
void check_child_status(int status) {
    if (WIFSIGNALED(status)) {
        ORVIK_THROW(ERR_GENERAL, "TetGen ended abnormally (" + signal_text(WTERMSIG(status)) + ").");
    }
    if (!WIFEXITED(status)) {
        ORVIK_THROW(ERR_GENERAL, "TetGen ended abnormally (wait status " + std::to_string(status) + ").");
    }
    const int code = WEXITSTATUS(status);
    if (code >= kStatusTetGenError && code < kStatusTetGenError + 100) {
        const int error = code - kStatusTetGenError;
        ORVIK_THROW(ERR_GENERAL, "TetGen failed with error " + std::to_string(error) + ": " +
                                     tetgen_error_text(error) + ".");
    }
    switch (code) {
    case 0:
        return;
    case kStatusUnknownError:
        ORVIK_THROW(ERR_GENERAL, "TetGen failed with an unknown error code.");
    case kStatusOutOfMemory:
        ORVIK_THROW(ERR_GENERAL, "TetGen ran out of memory.");
    case kStatusOtherException:
        ORVIK_THROW(ERR_GENERAL, "TetGen ended abnormally (an unexpected exception in its process).");
    case kStatusSendFailed:
        ORVIK_THROW(ERR_GENERAL, "TetGen ended abnormally (its result could not be sent).");
    default:
        ORVIK_THROW(ERR_GENERAL, "TetGen ended abnormally (exit status " + std::to_string(code) + ").");
    }
}

} // namespace

// ---- behaviour records ------------------------------------------------------------------------------------

tetgenbehavior make_surface_tetgen_flags(double maxVolume, double minDihedral, double maxRadiusEdgeRatio,
                                         std::int32_t maxSteinerPoints) {
    tetgenbehavior flags;
    flags.plc = 1;
    flags.object = tetgenbehavior::POLY;
    flags.quality = 1;
    flags.nobisect = 1;
    flags.nomergefacet = 1;
    flags.nomergevertex = 1;
    flags.quiet = 1;
    if (maxVolume > 0.0) {
        flags.fixedvolume = 1;
        flags.maxvolume = maxVolume;
    }
    if (maxRadiusEdgeRatio > 0.0) {
        flags.minratio = maxRadiusEdgeRatio;
    }
    if (minDihedral > 0.0) {
        flags.mindihedral = minDihedral;
    }
    if (maxSteinerPoints >= 0) {
        flags.steinerleft = maxSteinerPoints;
    }
    flags.epsilon = 1.0e-7;
    return flags;
}

tetgenbehavior make_point_tetgen_flags() {
    tetgenbehavior flags;
    flags.object = tetgenbehavior::NODES;
    flags.nobisect = 1;
    flags.quiet = 1;
    return flags;
}

// ---- runs
// ---------------------------------------------------------------------------------------------------

void run_tetgen(tetgenbehavior& flags, tetgenio& in, tetgenio& out) {
    detail::run_in_tetgen_process(
        [&](tetgenio& result) {
            tetrahedralize(&flags, &in, &result);
            return 0;
        },
        out);
}

namespace detail {

// ---- the fill server --------------------------------------------------------------------------------------

TetGenServer::TetGenServer(Work work) {
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        m_startError = errno;
        return;
    }
    UniqueFd mine(ends[0]);
    UniqueFd theirs(ends[1]);
    sigset_t callerMask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &callerMask);
    int forkError = 0;
    const pid_t pid = fork_flushed(forkError);
    if (pid == 0) {
        server_main(theirs.get(), work, callerMask);
    }
    if (pid < 0) {
        m_startError = forkError;
        return;
    }
    m_pid = pid;
    m_socket = mine.release();
}

TetGenServer::~TetGenServer() {
    if (m_socket >= 0) {
        // Seen by the server even if another process holds a copy of this end.
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
    }
    if (m_pid > 0 && !m_reaped) {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

std::uint64_t TetGenServer::start(std::span<const std::span<const std::byte>> request, int resultFd,
                                  int outputFd) {
    if (m_socket < 0) {
        ORVIK_THROW(ERR_GENERAL,
                    "TetGen could not be started: no fill server for it (" + error_text(m_startError) + ").");
    }
    if (!m_ended) {
        RequestHeader header{ServerMessage::Start, 0, m_nextId, 0};
        for (const std::span<const std::byte> part : request) {
            header.bytes += part.size();
        }
        const std::array<int, 2> fds{resultFd, outputFd};
        const std::span<const std::byte> first = bytes_of(header);
        if (send_parts(m_socket, std::span(&first, 1), fds) && send_parts(m_socket, request)) {
            return m_nextId++;
        }
        m_ended = true;
    }
    ORVIK_THROW(ERR_GENERAL,
                "TetGen could not be started: its fill server has ended (" + ended_text() + ").");
}

int TetGenServer::wait_status(std::uint64_t id) {
    for (;;) {
        if (const auto arrived = m_arrived.find(id); arrived != m_arrived.end()) {
            const auto [kind, value] = arrived->second;
            m_arrived.erase(arrived);
            if (kind == static_cast<int>(ServerMessage::NotStarted)) {
                ORVIK_THROW(ERR_GENERAL, "TetGen could not be started: no child process for it (" +
                                             error_text(value) + ").");
            }
            return value;
        }
        Reply reply{};
        if (m_ended || !read_exact(m_socket, &reply, sizeof reply)) {
            m_ended = true;
            ORVIK_THROW(ERR_GENERAL,
                        "TetGen ended abnormally: its fill server has ended (" + ended_text() + ").");
        }
        if (m_abandoned.erase(reply.id) == 0) {
            m_arrived[reply.id] = {static_cast<int>(reply.kind), reply.value};
        }
    }
}

void TetGenServer::abandon(std::uint64_t id) {
    if (m_socket < 0 || m_ended || m_arrived.erase(id) > 0) {
        return;
    }
    m_abandoned.insert(id);
    const RequestHeader header{ServerMessage::Abandon, 0, id, 0};
    const std::span<const std::byte> part = bytes_of(header);
    if (!send_parts(m_socket, std::span(&part, 1))) {
        m_ended = true;
    }
}

std::string TetGenServer::ended_text() {
    if (!m_reaped) {
        m_reaped = true;
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0) {
            if (errno != EINTR) {
                m_endedText = "its status is unknown";
                return m_endedText;
            }
        }
        m_endedText = WIFSIGNALED(status) ? signal_text(WTERMSIG(status))
                      : WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                                          : "wait status " + std::to_string(status);
    }
    return m_endedText;
}

// ---- one child --------------------------------------------------------------------------------------------

TetGenProcess::TetGenProcess(const std::function<int(tetgenio&)>& work) {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ORVIK_THROW(ERR_GENERAL,
                    "TetGen could not be started: no pipe for its result (" + error_text(errno) + ").");
    }
#ifdef F_SETPIPE_SZ
    ::fcntl(fds[1], F_SETPIPE_SZ, kPipeBytes); // a hint: a smaller pipe only costs more switches
#endif
    UniqueFd capture;
    try {
        capture = output_capture();
    } catch (const OrvikException&) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    int forkError = 0;
    const pid_t pid = fork_flushed(forkError);
    if (pid == 0) {
        ::close(fds[0]);
        child_main(fds[1], capture.release(), work);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        ORVIK_THROW(ERR_GENERAL,
                    "TetGen could not be started: no child process for it (" + error_text(forkError) + ").");
    }
    m_pid = pid;
    m_fd = fds[0];
    m_output = capture.release();
}

TetGenProcess::TetGenProcess(TetGenServer& server, std::span<const std::span<const std::byte>> request) {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        ORVIK_THROW(ERR_GENERAL,
                    "TetGen could not be started: no pipe for its result (" + error_text(errno) + ").");
    }
    UniqueFd readEnd(fds[0]);
    const UniqueFd writeEnd(fds[1]);
#ifdef F_SETPIPE_SZ
    ::fcntl(writeEnd.get(), F_SETPIPE_SZ, kPipeBytes);
#endif
    UniqueFd capture = output_capture();
    m_id = server.start(request, writeEnd.get(), capture.get());
    m_server = &server;
    m_fd = readEnd.release();
    m_output = capture.release();
}

TetGenProcess::~TetGenProcess() {
    const UniqueFd capture(m_output);
    if (m_server != nullptr) {
        // Not finished: the server ends the child and reaps it.
        const UniqueFd readEnd(m_fd);
        m_server->abandon(m_id);
    } else if (m_pid > 0) {
        // Not finished: the child is ended and reaped, so that no zombie stays behind.
        const TetGenChild child(m_pid, m_fd);
    }
}

int TetGenProcess::finish(tetgenio& out) {
    ReceivedRecord record;
    bool stoppedEarly = false;
    std::string fault;
    int status = 0;
    bool statusKnown = true;
    if (m_server != nullptr) {
        // Until the status has come, the child is abandoned if this ends early.
        struct Abandon {
            TetGenServer* server;
            std::uint64_t id;
            ~Abandon() {
                if (server != nullptr) {
                    server->abandon(id);
                }
            }
        } abandon{std::exchange(m_server, nullptr), m_id};
        UniqueFd readEnd(std::exchange(m_fd, -1));
        fault = receive_record(readEnd.get(), record, stoppedEarly);
        readEnd.reset(); // a child still writing fails and ends
        status = abandon.server->wait_status(m_id);
        abandon.server = nullptr;
    } else {
        if (m_pid <= 0) {
            ORVIK_THROW(ERR_GENERAL, "The TetGen process has already been finished.");
        }
        TetGenChild child(m_pid, m_fd);
        m_pid = -1;
        m_fd = -1;
        fault = receive_record(child.fd(), record, stoppedEarly);
        statusKnown = child.reap(status);
    }
    // The child has ended: what it printed is complete.
    {
        const UniqueFd capture(std::exchange(m_output, -1));
        m_outputText = read_capture(capture.get());
    }
    // A child that failed to send because the parent had stopped reading reports nothing new.
    const bool failedToSend = (WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) ||
                              (WIFEXITED(status) && WEXITSTATUS(status) == kStatusSendFailed);
    if (statusKnown && !(stoppedEarly && failedToSend)) {
        check_child_status(status);
    }
    if (!fault.empty()) {
        ORVIK_THROW(ERR_GENERAL, "TetGen ended abnormally: " + fault + ".");
    }
    move_record(record, out);
    return static_cast<int>(record.header[kTag]);
}

int run_in_tetgen_process(const std::function<int(tetgenio&)>& work, tetgenio& out) {
    TetGenProcess process(work);
    return process.finish(out);
}

} // namespace detail

template <class MeshT>
MeshT create_mesh_from_tetgen_output(const tetgenio& out) {
    if (out.numberofpoints < 0 || out.numberoftetrahedra < 0 ||
        (out.numberofpoints > 0 && out.pointlist == nullptr) ||
        (out.numberoftetrahedra > 0 && out.tetrahedronlist == nullptr)) {
        ORVIK_THROW(ERR_GENERAL, "The TetGen output record holds no lists behind its counts.");
    }
    if (out.numberoftetrahedra > 0 && out.numberofcorners < 4) {
        ORVIK_THROW(ERR_GENERAL, "The TetGen output record has fewer than four corners per tetrahedron.");
    }
    if (out.numberofcorners == 4 || out.numberoftetrahedra == 0) {
        return detail::make_tet_mesh<MeshT>(out.numberofpoints, out.pointlist, out.numberoftetrahedra,
                                            out.tetrahedronlist);
    }
    // Second-order output: keep the four corners of each tetrahedron.
    std::vector<int> corners;
    corners.reserve(4 * static_cast<std::size_t>(out.numberoftetrahedra));
    for (int k = 0; k < out.numberoftetrahedra; ++k) {
        const int* t = out.tetrahedronlist + static_cast<std::size_t>(k) * out.numberofcorners;
        corners.insert(corners.end(), t, t + 4);
    }
    return detail::make_tet_mesh<MeshT>(out.numberofpoints, out.pointlist, out.numberoftetrahedra,
                                        corners.data());
}

// ---- instantiations for the two mesh forms -------------------------------------------------------------

#define ORVIK_INSTANTIATE_TETGEN_WRAPPER(MeshT)                                                              \
    template MeshT create_mesh_from_tetgen_output<MeshT>(const tetgenio& out);

ORVIK_INSTANTIATE_TETGEN_WRAPPER(StandardMesh)
ORVIK_INSTANTIATE_TETGEN_WRAPPER(FMMesh)

#undef ORVIK_INSTANTIATE_TETGEN_WRAPPER

} // namespace OrvikMesh
