// Thin wrappers over POSIX stream and message sockets, for the message transports: whole-buffer send
// and receive that survive partial transfers and interrupted calls, sends that never raise SIGPIPE,
// and the per-user private directory that holds local (Unix-domain) socket files.
//
// Descriptors are plain ints; -1 means "no socket". The functions keep no state and never throw;
// failures are reported through their results and errno (last_socket_error).
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <sys/types.h>

namespace OrvikPlatform {

// errno of the last failed socket call of this thread (0 when a peer closed cleanly).
int last_socket_error() noexcept;

// Sends all count bytes of data on a connected stream socket, looping over partial sends and
// EINTR. A closed peer gives an error (EPIPE), never the SIGPIPE signal. Returns true when every
// byte was handed to the kernel; false on an error (see last_socket_error).
bool send_all(int fd, const void* data, std::size_t count) noexcept;

// The moment by which a receive must be complete; no value waits without limit.
using ReceiveDeadline = std::optional<std::chrono::steady_clock::time_point>;

// Waits until fd has something to read (data, a closed peer or an error), at most until the deadline.
// An interrupted wait goes on with the time that is left. Returns 1 when fd is ready, 0 when the
// deadline passed without anything to read (errno is then ETIMEDOUT), -1 on an error.
int wait_readable(int fd, const ReceiveDeadline& deadline) noexcept;

// Receives exactly count bytes from a connected stream socket, looping over partial receives and
// EINTR. Returns the number of bytes received: count on success, fewer when the peer closed the
// connection first (errno is then 0), or -1 on an error. With a deadline every wait for the next piece
// lasts only until that one moment, so the deadline bounds the whole transfer however the peer spaces
// its bytes: when it passes first, returns -1 with errno ETIMEDOUT (the bytes received so far are lost).
ssize_t receive_all(int fd, void* data, std::size_t count,
                    const ReceiveDeadline& deadline = std::nullopt) noexcept;

// Sends one message on a connected message socket (SOCK_SEQPACKET) in one call, retrying on EINTR,
// without SIGPIPE. Returns the byte count sent (the whole message) or -1 on an error.
ssize_t send_message(int fd, const void* data, std::size_t count) noexcept;

// Blocks until a message is waiting on a connected message socket and returns its full length
// without consuming it; 0 for an empty message or a closed peer, -1 on an error.
ssize_t peek_message_length(int fd) noexcept;

// Receives the next message of a message socket into data (at most capacity bytes; the rest of a
// longer message is discarded by the kernel). Returns the bytes stored, 0 for an empty message or a
// closed peer, -1 on an error.
ssize_t receive_message(int fd, void* data, std::size_t capacity) noexcept;

// True when the peer of a connected message socket has shut down its sending side and no byte of any
// message is left to read: nothing but empty messages, if any, can come from it again.
bool peer_has_ended(int fd) noexcept;

// Closes fd when it is not -1 (errors are ignored) and sets it to -1.
void close_socket(int& fd) noexcept;

// The directory for this user's local socket files, "/tmp/orvik-sockets-<uid>", created with mode
// 0700 when missing. Returns the empty text when it cannot be created, or when it exists but is not
// a real directory owned by this user and closed to everyone else (so no other user can plant or
// reach socket files in it).
std::string private_socket_directory();

} // namespace OrvikPlatform
