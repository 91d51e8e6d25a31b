// Test helpers for the transports: a Python message peer (peer.py beside this file) run as a child
// process with its output captured, free loopback ports, unique pipe names, and a watchdog that
// unblocks a test stuck in accept or receive. Every wait here is bounded.
#pragma once

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/python.h"
#include "support/scratchdir.h"
#include "support/testpaths.h"

extern char** environ;

namespace peertest {

inline std::string to_hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

// A fresh private directory for one test's files (ready files, outputs), removed on destruction;
// file(name) is the path of a file in it.
class TempDir : public OrvikTest::ScratchDir {
public:
    std::string file(const std::string& name) const { return (path() / name).string(); }
};

// True when nothing holds `port` on 127.0.0.1 now (a plain bind, without SO_REUSEADDR, succeeds).
inline bool loopback_port_is_free(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return free;
}

// A loopback TCP port that was free a moment ago, for a test server to bind or a test client to find
// closed. It is taken below the kernel's ephemeral range: a port from that range, once released, can
// be handed to any outgoing connection of a parallel test before the server binds it, and a client
// retrying a connect to a port of that range can connect to itself. Below the range only explicit
// binds compete; the start point spreads parallel test processes apart and every candidate is tried.
inline int free_loopback_port() {
    int low = 32768;
    {
        std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
        int first = 0;
        int last = 0;
        if (range >> first >> last && first > 2048) {
            low = first;
        }
    }
    const int base = low / 2;
    const int span = low - base;
    static std::atomic<unsigned> counter{0};
    const auto seed = static_cast<unsigned>(::getpid()) * 2654435761U +
                      static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()) +
                      counter.fetch_add(1) * 7919U;
    for (int tried = 0; tried < span; ++tried) {
        const int port =
            base + static_cast<int>((seed + static_cast<unsigned>(tried)) % static_cast<unsigned>(span));
        if (loopback_port_is_free(port)) {
            return port;
        }
    }
    return -1;
}

// A pipe name no other test process uses.
inline std::string unique_pipe_name(const std::string& stem) {
    static std::atomic<int> counter{0};
    return "\\\\.\\pipe\\orvik-test-" + stem + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter++);
}

// Waits up to `seconds` for a file to exist; returns its content ("" on time-out).
inline std::string wait_for_file(const std::string& path, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::filesystem::exists(path)) {
            std::ifstream in(path);
            std::stringstream text;
            text << in.rdbuf();
            return text.str();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

// python3 peer.py ARGS... (the interpreter of support/python.h), standard output captured in a file. The
// destructor kills a peer that is still running (by its own pid) and reaps it.
class PeerProcess {
public:
    explicit PeerProcess(const std::vector<std::string>& args) : outputPath(dir.file("peer.out")) {
        std::vector<std::string> argv = {OrvikTest::python3(), "-S",
                                         OrvikTest::source_dir() + "/tests/common/utility/ipc/peer.py"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (auto& a : argv) {
            raw.push_back(a.data());
        }
        raw.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, raw.data(), environ) != 0) {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~PeerProcess() {
        if (pid > 0 && !exited) {
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    bool started() const { return pid > 0; }

    // Kills the peer now (the transport under test then sees the connection end).
    void kill() {
        if (pid > 0 && !exited) {
            ::kill(pid, SIGKILL);
        }
    }

    // Waits up to `seconds` for the peer to end (killing it after that); true when it exited with 0.
    bool wait(double seconds = 20) {
        if (pid <= 0) {
            return false;
        }
        if (!exited) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            int status = 0;
            for (;;) {
                const pid_t done = ::waitpid(pid, &status, WNOHANG);
                if (done == pid) {
                    break;
                }
                if (std::chrono::steady_clock::now() > deadline) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            exited = true;
            exitStatus = status;
        }
        return WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0;
    }

    std::vector<std::string> output_lines() const {
        std::ifstream in(outputPath);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    TempDir dir;

private:
    std::string outputPath;
    pid_t pid = -1;
    bool exited = false;
    int exitStatus = 0;
};

// Runs onTimeout on its own thread when it is not destroyed within `seconds`: the way out of an
// accept or receive that would otherwise wait for ever when a peer misbehaves.
class Watchdog {
public:
    Watchdog(double seconds, std::function<void()> onTimeout) : action(std::move(onTimeout)) {
        worker = std::thread([this, seconds] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!cv.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stop; })) {
                fired = true;
                action();
            }
        });
    }
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        cv.notify_all();
        worker.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    bool has_fired() const { return fired; }

private:
    std::function<void()> action;
    std::mutex mutex;
    std::condition_variable cv;
    bool stop = false;
    std::atomic<bool> fired{false};
    std::thread worker;
};

// Connects to host:port and closes at once: releases a server blocked in accept.
inline void poke_tcp(const std::string& host, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    ::close(fd);
}

// Connects to the local message socket at path and closes at once: releases a pipe server.
inline void poke_pipe(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() < sizeof(addr.sun_path)) {
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    }
    ::close(fd);
}

} // namespace peertest
