// Other processes for tests (see childprocess.h).
#include "support/childprocess.h"

#include "support/scratchdir.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

// Starts child processes, gathers what they write and how they end, and watches processes through
// /proc. run_process prepares everything before the fork, then reads a start report, drains both
// output pipes and finally waits; Descriptor and Child release the pipes and the process on every
// return path. The child jobs build on it by running this same program again with an environment
// variable that selects the job, and text_from_child passes the text back through a scratch file.
// The parent's environment, declared here, is the base of the child's.
extern char** environ;

namespace OrvikTest {

namespace {

// A file descriptor, closed when the object dies.
class Descriptor {
public:
    Descriptor() = default;
    // Takes over the descriptor. A failed open may be passed straight in: -1 makes the object
    // invalid and nothing is closed.
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { close(); }
    // Two owners of one number would close it twice, and the second close could hit an unrelated
    // descriptor that had been given the same number.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset(int fd) {
        close();
        m_fd = fd;
    }
    void close() {
        if (m_fd >= 0) {
            ::close(m_fd);
            // Marks the descriptor as closed, so a later close or the destructor does nothing.
            m_fd = -1;
        }
    }

private:
    int m_fd = -1;
};

// Both ends of a pipe, closed on exec (the copies the child makes onto its standard streams are not).
struct Pipe {
    Descriptor read;
    Descriptor write;
};

bool open_pipe(Pipe& pipe) {
    int fds[2];
    // pipe2 sets the flag as it creates the pipe, so a fork and exec in another thread cannot
    // inherit the ends in between. On failure errno is left for the caller.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    pipe.read.reset(fds[0]);
    pipe.write.reset(fds[1]);
    return true;
}

// A started child: waited for by wait; ended (SIGKILL) and reaped when the object dies before that.
class Child {
public:
    explicit Child(pid_t pid) : m_pid(pid) {}
    ~Child() {
        // The test also keeps kill from being called with -1, which would signal every process the
        // user may signal.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            // After SIGKILL the wait is short. It is repeated when a signal interrupts it, since
            // otherwise a zombie would be left.
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The child's wait status; false (errno set) when waitpid fails.
    bool wait(int& status) {
        pid_t done = 0;
        while ((done = ::waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (done != m_pid) {
            return false;
        }
        // Once reaped, the number may be given to another process, so the destructor must no
        // longer signal it.
        m_pid = -1;
        return true;
    }

private:
    pid_t m_pid;
};

std::string error_text(int error) {
    return std::strerror(error);
}

// Reads both pipes to their ends, whatever order the child writes them in.
bool read_both(Descriptor& outPipe, Descriptor& errPipe, std::string& out, std::string& err,
               std::string& failure) {
    std::array<char, 65536> chunk{};
    // Reading one pipe to its end before the other could deadlock: a child that fills the unread
    // pipe blocks and never closes the first. A pipe ends only when every copy of its write end is
    // closed, including those inherited by the child's own children.
    while (outPipe.valid() || errPipe.valid()) {
        // The array is built anew each turn. A closed pipe contributes -1, which poll skips with
        // revents 0.
        std::array<pollfd, 2> polled{{{outPipe.get(), POLLIN, 0}, {errPipe.get(), POLLIN, 0}}};
        // There is no time limit, so a child that neither writes nor ends holds up the caller.
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            failure = "poll on the child's output failed: " + error_text(errno);
            return false;
        }
        for (std::size_t i = 0; i < polled.size(); ++i) {
            if (polled[i].fd < 0 || polled[i].revents == 0) {
                continue;
            }
            Descriptor& pipe = i == 0 ? outPipe : errPipe;
            std::string& text = i == 0 ? out : err;
            const ssize_t n = ::read(pipe.get(), chunk.data(), chunk.size());
            if (n > 0) {
                text.append(chunk.data(), static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                // Reached at the end of the output or on a read error other than an interruption.
                // Both end this pipe without setting failure, and the text read so far is kept.
                pipe.close();
            }
        }
    }
    return true;
}

// A file that cannot be opened gives an empty string, so callers that need to tell the two apart
// check for existence first.
std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::string ProcessResult::describe() const {
    if (!failure.empty()) {
        return failure;
    }
    std::string text = signal != 0
                           ? "ended by signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ")"
                           : "exited with status " + std::to_string(status);
    // Only the end is kept, where the cause of a failure usually stands: of 5000 bytes the first
    // 1000 are dropped.
    constexpr std::size_t kTail = 4000;
    if (!err.empty()) {
        text += err.size() > kTail ? "; the end of its standard error:\n..." + err.substr(err.size() - kTail)
                                   : "; its standard error:\n" + err;
    }
    return text;
}

ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const ProcessOptions& options) {
    ProcessResult result;
    // Callers pass errno as an argument, so it is saved before building the message can change it.
    // Output already collected stays in the returned result.
    const auto fail = [&](const std::string& what, int error) {
        result.failure = "could not run " + program + ": " + what + ": " + error_text(error);
        return result;
    };

    // Everything the child needs is made before the fork: after it, the child only calls what is safe
    // in a copy of a process that may have other threads.
    std::vector<std::string> strings{program};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : strings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const auto& [name, value] : options.environment) {
            // The equals sign is part of the comparison, so setting AB replaces "AB=1" but leaves
            // "ABC=1" alone.
            replaced = replaced || text.compare(0, name.size() + 1, name + "=") == 0;
        }
        if (!replaced) {
            entries.push_back(text);
        }
    }
    for (const auto& [name, value] : options.environment) {
        entries.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& s : entries) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    const std::string directory = options.directory.string();

    // The flag closes this descriptor on exec, while the copy dup2 makes as descriptor 0 does not
    // inherit it and stays open.
    Descriptor input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!input.valid()) {
        return fail("open /dev/null", errno);
    }
    Pipe outPipe;
    Pipe errPipe;
    Pipe startPipe; // the child writes the step and errno that failed; closed unread on exec
    if (!open_pipe(outPipe) || !open_pipe(errPipe) || !open_pipe(startPipe)) {
        return fail("pipe", errno);
    }

    const pid_t pid = ::fork();
    if (pid < 0) {
        return fail("fork", errno);
    }
    if (pid == 0) {
        // Names the step that failed: 1 for the streams, 2 for the directory, 3 for execve, which
        // returns only when it fails.
        int step = 0;
        if (::dup2(input.get(), 0) < 0 || ::dup2(outPipe.write.get(), 1) < 0 ||
            ::dup2(errPipe.write.get(), 2) < 0) {
            step = 1;
        } else if (!directory.empty() && ::chdir(directory.c_str()) != 0) {
            step = 2;
        } else {
            ::execve(program.c_str(), argv.data(), envp.data());
            step = 3;
        }
        // errno is taken right after the failing call. A directory that does not exist is reported
        // as 2 with ENOENT.
        const int report[2] = {step, errno};
        // Two ints are far below the size a pipe writes in one piece, so the parent gets the whole
        // report or nothing. The child then leaves by _exit, which runs no exit handlers and
        // flushes no buffers copied from the parent.
        [[maybe_unused]] const ssize_t written = ::write(startPipe.write.get(), report, sizeof report);
        ::_exit(127);
    }
    // From here on every return, early ones included, kills and reaps the child unless wait has
    // done so.
    Child child(pid);
    // While the parent holds a write end, the pipe never reports its end, and the reads below
    // would wait for ever.
    outPipe.write.close();
    errPipe.write.close();
    startPipe.write.close();

    int report[2] = {0, 0};
    ssize_t got = 0;
    // Blocks until the child has either started the program, which closes the pipe and gives 0
    // bytes, or failed and sent its report.
    while ((got = ::read(startPipe.read.get(), report, sizeof report)) < 0 && errno == EINTR) {
    }
    if (!read_both(outPipe.read, errPipe.read, result.out, result.err, result.failure)) {
        return result;
    }
    int status = 0;
    if (!child.wait(status)) {
        return fail("waitpid", errno);
    }
    // Looked at only after the wait, so a child that could not start is reaped as well. Its exit
    // status 127 is not passed on; status stays -1 and failure tells the reason.
    if (got == static_cast<ssize_t>(sizeof report)) {
        const std::string step = report[0] == 1   ? "redirect its standard streams"
                                 : report[0] == 2 ? "change to the directory " + directory
                                                  : "execute it";
        return fail(step, report[1]);
    }
    if (WIFEXITED(status)) {
        result.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

// With the variable set this never returns. It runs while namespace-scope objects are being
// initialised, so a job must not rely on such objects of other source files, whose order is not
// fixed.
bool child_job(const char* variable, const std::function<void(const std::string& value)>& job) {
    const char* value = std::getenv(variable);
    if (value == nullptr) {
        return false;
    }
    try {
        job(value);
    } catch (const std::exception& e) {
        std::cerr << "the child job " << variable << " failed: " << e.what() << std::endl;
        std::exit(1);
    } catch (...) {
        std::cerr << "the child job " << variable << " failed with an exception of unknown type" << std::endl;
        std::exit(1);
    }
    std::exit(0);
}

bool child_text_job(const char* variable, const std::function<std::string()>& make) {
    // Capturing make by reference is enough, because child_job runs the lambda before it could
    // return.
    return child_job(variable, [&make](const std::string& path) {
        std::ofstream out(path, std::ios::binary);
        out << make();
        // Closing flushes the buffer, so a write that fails only then is still seen by the check
        // below. The exception makes child_job exit with 1.
        out.close();
        if (!out) {
            throw std::runtime_error("could not write " + path);
        }
    });
}

ProcessResult run_child_job(const char* variable, const std::string& value,
                            const std::filesystem::path& directory) {
    // The link names the running program's own binary, and being absolute it works whatever
    // directory the child changes to.
    return run_process("/proc/self/exe", {}, ProcessOptions{directory, {{variable, value}}});
}

ChildText text_from_child(const char* variable, const std::filesystem::path& directory) {
    ScratchDir scratch;
    const std::filesystem::path file = scratch.path() / "text.txt";
    ChildText result{run_child_job(variable, file.string(), directory), {}};
    if (result.process.exited(0)) {
        // Separates a job that wrote an empty text from a child that wrote no file. In the second
        // case the failure makes exited(0) false although the status is 0.
        if (std::filesystem::exists(file)) {
            result.text = read_file(file);
        } else {
            result.process.failure =
                "the child job " + std::string(variable) + " exited with 0 but wrote no text";
        }
    }
    return result;
}

namespace {

// Ten seconds in steps of ten milliseconds.
constexpr int kWaitSteps = 1000;

void short_pause() {
    ::usleep(10000);
}

} // namespace

std::vector<int> children_of(int pid) {
    std::vector<int> children;
    std::error_code error;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    // For a process that is gone the error argument turns the failed open into an empty range
    // instead of an exception.
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        // Each thread lists only the children it started itself, so all the task directories are
        // gathered. If a thread ends meanwhile, its file cannot be read and adds nothing.
        std::ifstream in(task.path() / "children");
        for (int child = 0; in >> child;) {
            children.push_back(child);
        }
    }
    return children;
}

std::vector<int> wait_for_children(int pid, std::size_t count) {
    std::vector<int> children = children_of(pid);
    // After the last step the list is returned as it is, possibly shorter than count, so the
    // caller has to check its size.
    for (int step = 0; children.size() < count && step < kWaitSteps; ++step) {
        short_pause();
        children = children_of(pid);
    }
    return children;
}

bool has_ended(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // No stat file or no line in it means that the process no longer exists.
    if (!std::getline(in, line)) {
        return true;
    }
    // The state follows the command name, which is in parentheses and may hold any character.
    const std::size_t close = line.rfind(')');
    // In "42 (a) b) S 1" the last parenthesis belongs to the end of the name, and two characters
    // on stands the state, S. Z is a zombie and X a dead process; a line cut off before the state
    // counts as ended.
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' ||
           line[close + 2] == 'X';
}

bool wait_until_ended(int pid) {
    for (int step = 0; step < kWaitSteps; ++step) {
        if (has_ended(pid)) {
            return true;
        }
        short_pause();
    }
    // One more look, since the process may have ended during the last pause.
    return has_ended(pid);
}

} // namespace OrvikTest
