/*
 * Wraps the socket calls so that callers see whole transfers or whole messages instead of partial
 * counts and EINTR. Stream transfers loop until the count is reached, and with a deadline
 * receive_all goes through wait_readable before each recv. The message functions make one
 * successful call per message, because the kernel keeps message boundaries there. Results come
 * back as return values, with errno carrying the reason, so it must be read before another call
 * changes it.
 */
#include "common/platform/sockets.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OrvikPlatform {

int last_socket_error() noexcept {
    return errno;
}

bool send_all(int fd, const void* data, std::size_t count) noexcept {
    const char* next = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t sent = ::send(fd, next, count, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // The pointer and the remainder move together: after 4 of 10 bytes, the next send starts
        // at offset 4 with 6 left.
        next += sent;
        count -= static_cast<std::size_t>(sent);
    }
    return true;
}

int wait_readable(int fd, const ReceiveDeadline& deadline) noexcept {
    using Clock = std::chrono::steady_clock;
    for (;;) {
        int left = -1;
        if (deadline) {
            // Rounded up, so that a wait never ends just before the deadline.
            const auto rest = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
            left = rest <= 0 ? 0 : static_cast<int>(std::min<long long>(rest, INT_MAX));
        }
        pollfd entry{};
        entry.fd = fd;
        entry.events = POLLIN;
        const int ready = ::poll(&entry, 1, left);
        if (ready > 0) {
            return 1;
        }
        // Only a poll that was given no time counts as a timeout. A longer wait that ends empty
        // loops once more, so data arriving at the last moment is still seen.
        if (ready == 0 && left == 0) {
            errno = ETIMEDOUT;
            return 0;
        }
        if (ready < 0 && errno != EINTR) {
            return -1;
        }
        // Interrupted, or a wait capped at INT_MAX milliseconds ended: wait again for what is left.
    }
}

ssize_t receive_all(int fd, void* data, std::size_t count, const ReceiveDeadline& deadline) noexcept {
    char* next = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < count) {
        // Without a deadline the poll is skipped and recv itself blocks.
        if (deadline && wait_readable(fd, deadline) != 1) {
            return -1;
        }
        const ssize_t got = ::recv(fd, next + done, count - done, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (got == 0) {
            // Clearing errno lets the caller tell a closed peer from a failure when the count is
            // short.
            errno = 0;
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

ssize_t send_message(int fd, const void* data, std::size_t count) noexcept {
    for (;;) {
        const ssize_t sent = ::send(fd, data, count, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        return sent;
    }
}

ssize_t peek_message_length(int fd) noexcept {
    for (;;) {
        char probe = 0;
        // MSG_TRUNC makes recv report the message's real length although no room is offered, and
        // MSG_PEEK keeps it queued for receive_message.
        const ssize_t length = ::recv(fd, &probe, 0, MSG_PEEK | MSG_TRUNC);
        if (length < 0 && errno == EINTR) {
            continue;
        }
        return length;
    }
}

ssize_t receive_message(int fd, void* data, std::size_t capacity) noexcept {
    for (;;) {
        const ssize_t got = ::recv(fd, data, capacity, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return got;
    }
}

bool peer_has_ended(int fd) noexcept {
    pollfd entry{};
    entry.fd = fd;
    entry.events = POLLIN | POLLRDHUP;
    // The zero timeout makes this a check that never waits; POLLHUP is reported without being
    // requested.
    if (::poll(&entry, 1, 0) <= 0 || (entry.revents & (POLLRDHUP | POLLHUP)) == 0) {
        return false;
    }
    // The bytes of every queued message together; empty messages add nothing.
    int queued = 0;
    return ::ioctl(fd, SIOCINQ, &queued) == 0 && queued == 0;
}

void close_socket(int& fd) noexcept {
    if (fd != -1) {
        ::close(fd);
        fd = -1;
    }
}

std::string private_socket_directory() {
    const uid_t uid = ::getuid();
    std::string dir = "/tmp/orvik-sockets-" + std::to_string(uid);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        return {};
    }
    struct stat info {};
    // An existing directory passes mkdir's EEXIST, so its state is checked here. lstat looks at a
    // symbolic link itself, which then fails S_ISDIR. Mode 0750 leaves 050 under the mask and is
    // refused; 0700 leaves 0.
    if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != uid ||
        (info.st_mode & 077) != 0) {
        return {};
    }
    return dir;
}

} // namespace OrvikPlatform
