#include "common/utility/ipc/ipcwinpipe.h"

#include "common/platform/sockets.h"
#include "common/utility/orvikexception.h"
#include "common/utility/stringutils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char* const kPipeSourceFile = "common/utility/ipc/ipcwinpipe";

// Fills addr with path; false when the path does not fit.
bool make_address(const std::string& path, sockaddr_un& addr) {
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(addr.sun_path)) {
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Socket buffers large enough for one message of buffsize bytes where the system allows it
// (forced sizes need privileges; the ordinary ones are capped by the system's maximum).
void size_buffers(int fd, std::uint32_t buffsize) {
    const int size = buffsize > 0x3FFFFFFFU ? 0x3FFFFFFF : static_cast<int>(buffsize);
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof(size)) != 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    }
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size)) != 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    }
}

void set_send_timeout(int fd, int seconds) {
    timeval limit{};
    limit.tv_sec = seconds;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
}

// The lock that makes one server the owner of a pipe name while it listens: an exclusive lock on
// "<socket path>.lock". A socket file found under a name whose lock is free was left by a server
// that ended, and may be replaced. Returns the locked descriptor, or -1 when another server holds
// the name (or the lock file cannot be made).
int lock_name(const std::string& socketPath) {
    const std::string lockPath = socketPath + ".lock";
    for (int attempt = 0; attempt < 5; ++attempt) {
        int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd == -1) {
            return -1;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return -1;
        }
        // The file may have been removed by the server that held it just before: lock the current one.
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::stat(lockPath.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev) {
            return fd;
        }
        ::close(fd);
    }
    return -1;
}

// Removes the lock file and releases the lock.
void unlock_name(const std::string& socketPath, int& lockFd) {
    ::unlink((socketPath + ".lock").c_str());
    OrvikPlatform::close_socket(lockFd);
}

std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

} // namespace

IPCWinPipe::~IPCWinPipe() {
    if (initialized) {
        OrvikPlatform::close_socket(pipeHandle);
        initialized = false;
    }
}

std::string IPCWinPipe::socket_path_for(const std::string& name) {
    const std::string dir = OrvikPlatform::private_socket_directory();
    if (dir.empty()) {
        return {};
    }
    const std::string prefix = "\\\\.\\pipe\\";
    std::string base = name;
    if (base.size() >= prefix.size() && equals_ignore_case(base.substr(0, prefix.size()), prefix)) {
        base.erase(0, prefix.size());
    }
    std::string encoded;
    for (const unsigned char c : base) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '_' || c == '-';
        if (plain) {
            encoded += static_cast<char>(c);
        } else {
            static const char digits[] = "0123456789ABCDEF";
            encoded += '%';
            encoded += digits[c >> 4];
            encoded += digits[c & 0xF];
        }
    }
    // sun_path holds 108 bytes with the terminator; keep well inside it.
    const std::size_t room = dir.size() + 6 < 100 ? 100 - dir.size() - 6 : 0;
    if (encoded.size() > room) {
        char hash[17];
        std::snprintf(hash, sizeof(hash), "%016llx", static_cast<unsigned long long>(fnv1a(name)));
        const std::size_t keep = room > 17 ? room - 17 : 0;
        encoded = encoded.substr(0, keep) + "-" + hash;
    }
    return dir + "/pipe-" + encoded;
}

void IPCWinPipe::initialize(int* /*argc*/, char*** /*argv*/, IPCOptions options, int /*tag*/) {
    int newRole = 1;
    std::uint32_t newSize = 1000000;
    std::string name = "\\\\.\\pipe\\ipcpipe";
    if (auto it = options.find("type"); it != options.end() && equals_ignore_case(it->second, "client")) {
        newRole = 0;
    }
    if (auto it = options.find("buffsize"); it != options.end() && is_all_digits(it->second)) {
        newSize = str_to_ul(it->second);
    }
    if (auto it = options.find("name"); it != options.end()) {
        name = it->second;
    }
    initialize_pipe(newRole, newSize, name);
}

void IPCWinPipe::initialize_pipe(int newRole, std::uint32_t newSize, const std::string& name) {
    if (initialized) {
        OrvikPlatform::close_socket(pipeHandle);
        initialized = false;
    }
    awaitingClient = false;
    endOfStream = false;
    pending.clear();
    role = newRole;
    buffsize = newSize;
    const std::string cls = OrvikMesh::class_name_of(*this);
    const auto fail = [&](int line, const char* message) {
        ORVIK_THROW(OrvikMesh::OrvikErrorCode::ERR_GENERAL, message, .file = kPipeSourceFile,
                    .className = cls, .function = "initialize_pipe", .line = line);
    };

    sockaddr_un addr{};
    const bool addressed = make_address(socket_path_for(name), addr);

    if (role == 0) {
        if (!addressed) {
            fail(65, "Could not open pipe.");
        }
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (fd == -1) {
            fail(65, "Could not open pipe.");
        }
        size_buffers(fd, buffsize);
        // A server whose backlog is full makes connect wait; give up after 10 seconds.
        set_send_timeout(fd, 10);
        int rc = 0;
        do {
            rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            const int error = errno;
            OrvikPlatform::close_socket(fd);
            if (error == EAGAIN || error == ETIMEDOUT || error == EINPROGRESS) {
                fail(69, "Could not open pipe, and timeout failed.");
            }
            fail(65, "Could not open pipe.");
        }
        set_send_timeout(fd, 0);
        pipeHandle = fd;
        initialized = true;
        return;
    }

    if (!addressed) {
        fail(87, "CreateNamedPipe failed.");
    }
    serverPath = addr.sun_path;
    serve_one_client();
}

void IPCWinPipe::serve_one_client() {
    awaitingClient = false;
    endOfStream = false;
    initialized = false;
    const std::string cls = OrvikMesh::class_name_of(*this);
    const auto fail = [&](int line, const char* message) {
        ORVIK_THROW(OrvikMesh::OrvikErrorCode::ERR_GENERAL, message, .file = kPipeSourceFile,
                    .className = cls, .function = "initialize_pipe", .line = line);
    };
    sockaddr_un addr{};
    if (!make_address(serverPath, addr)) {
        fail(87, "CreateNamedPipe failed.");
    }
    const std::string& path = serverPath;
    int lockFd = lock_name(path);
    if (lockFd == -1) {
        fail(87, "CreateNamedPipe failed.");
    }
    // The name is ours: a socket file under it was left by a server that ended.
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) {
        ::unlink(path.c_str());
    }
    int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (listener != -1) {
        size_buffers(listener, buffsize);
    }
    const bool bound =
        listener != -1 && ::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
    const bool listening = bound && ::listen(listener, 1) == 0;
    int peer = -1;
    if (listening) {
        do {
            peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        } while (peer == -1 && errno == EINTR);
    }
    // One client per pipe: stop listening and give the name up, whether or not a client came.
    OrvikPlatform::close_socket(listener);
    if (bound) {
        ::unlink(path.c_str());
    }
    unlock_name(path, lockFd);
    if (!listening) {
        fail(87, "CreateNamedPipe failed.");
    }
    if (peer == -1) {
        return;
    }
    size_buffers(peer, buffsize);
    pipeHandle = peer;
    initialized = true;
}

int IPCWinPipe::send_bytes(const char* data, int count, int /*tag*/) {
    if (!ready_for_transfer()) {
        return 1;
    }
    const std::string cls = OrvikMesh::class_name_of(*this);
    if (count < 0 || static_cast<std::uint32_t>(count) > buffsize) {
        ORVIK_THROW(OrvikMesh::OrvikErrorCode::ERR_GENERAL,
                    "Tried to send more bytes than the pipe buffer could hold.", .file = kPipeSourceFile,
                    .className = cls, .function = "send_bytes", .line = 108);
    }
    const ssize_t sent = OrvikPlatform::send_message(pipeHandle, data, static_cast<std::size_t>(count));
    if (sent != static_cast<ssize_t>(count)) {
        ORVIK_THROW(OrvikMesh::OrvikErrorCode::ERR_GENERAL, "WriteFile failed.", .file = kPipeSourceFile,
                    .className = cls, .function = "send_bytes", .line = 120);
    }
    return 0;
}

bool IPCWinPipe::ready_for_transfer() {
    if (initialized && awaitingClient) {
        serve_one_client();
    }
    return initialized;
}

int IPCWinPipe::receive_bytes(char* buffer, std::uint32_t* capacity, int* received, int /*tag*/) {
    if (!ready_for_transfer()) {
        return 1;
    }
    const auto fail = [this]() {
        ORVIK_THROW(OrvikMesh::OrvikErrorCode::ERR_GENERAL, "ReadFile failed.", .file = kPipeSourceFile,
                    .className = OrvikMesh::class_name_of(*this), .function = "receive_bytes", .line = 142);
    };
    const std::size_t room = *capacity;
    if (!pending.empty()) {
        // The next piece of a message that did not fit the previous buffer (client only).
        const std::size_t piece = pending.size() < room ? pending.size() : room;
        if (piece == 0) {
            fail();
        }
        std::memcpy(buffer, pending.data(), piece);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(piece));
        *received = static_cast<int>(piece);
        return 0;
    }
    const int ready = OrvikPlatform::wait_readable(pipeHandle, receive_deadline());
    if (ready == 0) {
        if (role != 0) {
            // A client too slow: a server lets it go and serves the next one on its next send or receive.
            OrvikPlatform::close_socket(pipeHandle);
            awaitingClient = true;
        }
        ORVIK_THROW(OrvikMesh::OrvikErrorCode::ERR_GENERAL,
                    "ReadFile failed. No message came within the receive timeout of " +
                        std::to_string(receive_timeout_ms()) + " milliseconds.",
                    .file = kPipeSourceFile, .className = OrvikMesh::class_name_of(*this),
                    .function = "receive_bytes", .line = 142);
    }
    if (ready != 1) {
        fail();
    }
    const ssize_t length = OrvikPlatform::peek_message_length(pipeHandle);
    if (length == 0 && OrvikPlatform::peer_has_ended(pipeHandle)) {
        // The peer closed its end and left no message with a byte in it: none will come again.
        endOfStream = true;
        fail();
    }
    if (length <= 0) {
        // Consume an empty message so that the stream stays in step.
        char sink = 0;
        OrvikPlatform::receive_message(pipeHandle, &sink, sizeof(sink));
        fail();
    }
    const auto size = static_cast<std::size_t>(length);
    if (size <= room) {
        const ssize_t got = OrvikPlatform::receive_message(pipeHandle, buffer, room);
        if (got <= 0) {
            fail();
        }
        *received = static_cast<int>(got);
        return 0;
    }
    if (role != 0 || room == 0) {
        // A server reads whole messages only: this one is refused and dropped whole.
        char sink = 0;
        OrvikPlatform::receive_message(pipeHandle, &sink, sizeof(sink));
        fail();
    }
    std::vector<char> whole(size);
    const ssize_t got = OrvikPlatform::receive_message(pipeHandle, whole.data(), whole.size());
    if (got != length) {
        fail();
    }
    std::memcpy(buffer, whole.data(), room);
    pending.assign(whole.begin() + static_cast<std::ptrdiff_t>(room), whole.end());
    *received = static_cast<int>(room);
    return 0;
}
