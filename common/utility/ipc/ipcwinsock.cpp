/*
 * Carries messages over one TCP connection, each as a four-byte length followed by that many
 * bytes. A client connects, while a server listens just long enough to accept one peer; after that
 * both sides send and receive in the same way. The initialized flag says whether transfers may be
 * tried, and awaitingPeer marks a server whose last peer timed out, so that its next transfer
 * listens again first. Failures print a line and return 1, except in the constructor that takes an
 * address, which throws. After a transfer error other than a timeout the transport stays closed
 * until it is initialized again.
 */
#include "common/utility/ipc/ipcwinsock.h"

#include "common/platform/sockets.h"
#include "common/utility/orvikexception.h"
#include "common/utility/stringutils.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <iostream>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/types.h>

namespace {

void print_failure(const char* text, long long number) {
    std::cout << text << number << std::endl;
}

// Writes the lowest byte first whatever the host's byte order, so 258 becomes 02 01 00 00. Both
// ends must agree on this layout.
void encode_length(int value, char* bytes) {
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<char>((v >> (8 * i)) & 0xFFU);
    }
}

std::int32_t decode_length(const char* bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        // Going through unsigned char stops a byte such as 0xFF from being sign-extended over the
        // higher bytes. Four FF bytes decode to -1, which receive_bytes refuses.
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    }
    return static_cast<std::int32_t>(v);
}

} // namespace

IPCWinSock::IPCWinSock(int role, std::string ip, std::string port) {
    // A constructor has no return value, so the failure code becomes an exception. The destructor
    // does not run then, but initialize_socket has already closed whatever it opened.
    if (initialize_socket(role, ip, port) != 0) {
        ORVIK_THROW(OrvikMesh::OrvikErrorCode::ERR_GENERAL,
                    "An error occured during the intialization. The send and receive "
                    "methods of the IPCObject cannot be "
                    "used until initialization succeeds.",
                    .file = "common/utility/ipc/ipcwinsock", .className = OrvikMesh::class_name_of(*this),
                    .function = "IPCWinSock", .line = 17);
    }
}

IPCWinSock::~IPCWinSock() {
    if (initialized) {
        release_connection();
    }
}

void IPCWinSock::initialize(int* /*argc*/, char*** /*argv*/, IPCOptions options, int /*tag*/) {
    int newRole = 1;
    std::string ip = "127.0.0.1";
    std::string port = "27015";
    if (auto it = options.find("type"); it != options.end() && equals_ignore_case(it->second, "client")) {
        newRole = 0;
    }
    if (auto it = options.find("ip"); it != options.end()) {
        ip = it->second;
    }
    if (auto it = options.find("port"); it != options.end()) {
        port = it->second;
    }
    // The result is dropped here: after a failure initialized is false and each send or receive
    // returns 1.
    initialize_socket(newRole, ip, port);
}

bool IPCWinSock::is_valid_port(const std::string& port) {
    if (port.empty()) {
        return false;
    }
    const unsigned char first = static_cast<unsigned char>(port[0]);
    if (!std::isdigit(first) && first != '+' && first != '-') {
        return true; // a service name, for the resolver to look up
    }
    // A leading sign brings the text here instead of to the resolver, so "-1" is not taken for a
    // service name.
    if (!is_all_digits(port)) {
        return false;
    }
    // Leading zeros do not count towards the five digits: "00080" is checked as "80". For "0"
    // nothing is left and the port is refused; min turns the npos of that search into a valid
    // substr position. Checking the length before stoul keeps a very long number from throwing,
    // and 65536 then fails the range test.
    const std::string digits = port.substr(std::min(port.find_first_not_of('0'), port.size()));
    return !digits.empty() && digits.size() <= 5 && std::stoul(digits) <= 65535;
}

int IPCWinSock::initialize_socket(int newRole, const std::string& ip, const std::string& port) {
    // Initializing again replaces the connection, so the old one is closed before its descriptor
    // is overwritten.
    if (initialized) {
        release_connection();
    }
    role = newRole;
    awaitingPeer = false;
    endOfStream = false;
    if (!is_valid_port(port)) {
        std::cout << "Invalid port: " << (port.size() > 80 ? port.substr(0, 80) : port) << std::endl;
        return 1;
    }
    if (role != 0) {
        // Kept in members because serve_one_peer runs again, without arguments, after a peer has
        // timed out.
        serverIp = ip;
        serverPort = port;
        return serve_one_peer();
    }

    addrinfo hints{};
    // The address may be IPv4 or IPv6; the socket is then created with the family of the first
    // result.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(ip.c_str(), port.c_str(), &hints, &found); rc != 0) {
        print_failure("getaddrinfo failed: ", rc);
        return 1;
    }
    int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (fd == -1) {
        print_failure("Error at socket(): ", OrvikPlatform::last_socket_error());
        ::freeaddrinfo(found);
        return 1;
    }
    int rc = 0;
    do {
        rc = ::connect(fd, found->ai_addr, found->ai_addrlen);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // The test below recognizes a failed connect by fd being -1, so it depends on close_socket
        // resetting the variable it is given.
        OrvikPlatform::close_socket(fd);
    }
    ::freeaddrinfo(found);
    if (fd == -1) {
        std::cout << "Unable to connect to server." << std::endl;
        return 1;
    }
    connectedSocket = fd;
    initialized = true;
    return 0;
}

// Listens on the stored address and blocks, with no deadline, until one peer connects. It runs
// from initialize_socket and again from ready_for_transfer. On that second path initialized is
// still true from the previous peer, so each failure must clear it, or later transfers would use a
// closed socket.
int IPCWinSock::serve_one_peer() {
    awaitingPeer = false;
    endOfStream = false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(serverIp.c_str(), serverPort.c_str(), &hints, &found); rc != 0) {
        print_failure("getaddrinfo failed: ", rc);
        initialized = false;
        return 1;
    }
    int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    if (fd == -1) {
        print_failure("Error at socket(): ", OrvikPlatform::last_socket_error());
        ::freeaddrinfo(found);
        initialized = false;
        return 1;
    }
    // Lets the port be bound again while connections from an earlier round are still in TIME_WAIT.
    const int reuse = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    if (::bind(fd, found->ai_addr, found->ai_addrlen) != 0) {
        // The error is printed before the cleanup calls, which could overwrite it.
        print_failure("bind failed with error: ", OrvikPlatform::last_socket_error());
        ::freeaddrinfo(found);
        OrvikPlatform::close_socket(fd);
        initialized = false;
        return 1;
    }
    ::freeaddrinfo(found);
    if (::listen(fd, SOMAXCONN) != 0) {
        print_failure("Listen failed with error: ", OrvikPlatform::last_socket_error());
        OrvikPlatform::close_socket(fd);
        initialized = false;
        return 1;
    }
    int peer = -1;
    do {
        peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    } while (peer == -1 && errno == EINTR);
    if (peer == -1) {
        print_failure("accept failed: ", OrvikPlatform::last_socket_error());
        OrvikPlatform::close_socket(fd);
        initialized = false;
        return 1;
    }
    // Closing the listener leaves the accepted connection untouched and stops further peers from
    // queueing.
    OrvikPlatform::close_socket(fd);
    connectedSocket = peer;
    initialized = true;
    return 0;
}

// Ends the connection for good: with awaitingPeer cleared too, a server does not listen again by
// itself.
void IPCWinSock::release_connection() {
    OrvikPlatform::close_socket(connectedSocket);
    initialized = false;
    awaitingPeer = false;
}

void IPCWinSock::fail_transfer(const char* text) {
    // The cause is read from errno, so callers must come here straight after the failed receive,
    // with no call in between that could change it. A timeout may strike halfway through a
    // message, which leaves the stream position unknown, so the connection is closed in that case
    // too.
    if (errno == ETIMEDOUT) {
        print_failure("Receive timed out, milliseconds allowed for a whole message: ", receive_timeout_ms());
        OrvikPlatform::close_socket(connectedSocket);
        if (role != 0) {
            // The slow peer is let go; the next send or receive waits for the next one.
            awaitingPeer = true;
        } else {
            initialized = false;
        }
        return;
    }
    print_failure(text, OrvikPlatform::last_socket_error());
    release_connection();
}

bool IPCWinSock::ready_for_transfer() {
    if (!initialized) {
        return false;
    }
    // May block: a server that let its peer go accepts the next one here, before any byte is
    // transferred.
    return !awaitingPeer || serve_one_peer() == 0;
}

int IPCWinSock::send_int(int value) {
    std::array<char, 4> bytes{};
    encode_length(value, bytes.data());
    if (!OrvikPlatform::send_all(connectedSocket, bytes.data(), bytes.size())) {
        print_failure("Send int failed: ", OrvikPlatform::last_socket_error());
        // Part of the length may already be sent, and the peer would read whatever followed as the
        // rest of it, so the connection cannot be kept.
        release_connection();
        return 1;
    }
    return 0;
}

int IPCWinSock::receive_int(char* bytes) {
    // Starts a deadline of its own, whereas receive_bytes calls receive_length directly to share
    // one deadline with the payload.
    return receive_length(bytes, receive_deadline());
}

int IPCWinSock::receive_length(char* bytes, const OrvikPlatform::ReceiveDeadline& deadline) {
    const ssize_t got = OrvikPlatform::receive_all(connectedSocket, bytes, 4, deadline);
    if (got == 4) {
        return 0;
    }
    if (got == 0) {
        // The peer ended its stream between messages: none will come again.
        endOfStream = true;
    }
    fail_transfer("Receive int failed: ");
    return 1;
}

int IPCWinSock::send_bytes(const char* data, int count, int /*tag*/) {
    // The count is tested first, so a negative one returns at once without waiting for a peer and
    // leaves the connection as it was. Sending "abc" with count 3 puts 03 00 00 00 61 62 63 on the
    // wire.
    if (count < 0 || !ready_for_transfer()) {
        return 1;
    }
    if (send_int(count) != 0) {
        return 1;
    }
    if (!OrvikPlatform::send_all(connectedSocket, data, static_cast<std::size_t>(count))) {
        print_failure("Send failed: ", OrvikPlatform::last_socket_error());
        release_connection();
        return 1;
    }
    return 0;
}

// Sets *received on success only. A result of 1 does not always mean a lost connection: after a
// message that was too long and was read past in full, the next call can go on with the following
// message.
int IPCWinSock::receive_bytes(char* buffer, std::uint32_t* capacity, int* received, int /*tag*/) {
    if (!ready_for_transfer()) {
        return 1;
    }
    // One deadline for the whole message: its length, its payload and any bytes read past.
    const OrvikPlatform::ReceiveDeadline deadline = receive_deadline();
    std::array<char, 4> bytes{};
    if (receive_length(bytes.data(), deadline) != 0) {
        return 1;
    }
    const std::int32_t length = decode_length(bytes.data());
    if (length < 0) {
        // No sender of this protocol writes a negative count: the stream is out of step.
        print_failure("Receive failed, invalid message length: ", length);
        release_connection();
        return 1;
    }
    const auto size = static_cast<std::uint32_t>(length);
    // The message itself is lost, but *capacity then tells the caller the size it needed. With a
    // 4096-byte buffer and a message of 100000 bytes, *capacity becomes 100000 and the loop
    // discards 65536 and then 34464 bytes.
    if (size > *capacity) {
        // Too long for the caller's buffer: read it past so that the next message starts in step.
        print_failure("Receive failed, message longer than the buffer: ", length);
        *capacity = size;
        std::array<char, 65536> sink{};
        std::uint32_t left = size;
        while (left > 0) {
            // Never asks for more than is left of this message, since extra bytes would belong to
            // the next length.
            const std::size_t chunk = left < sink.size() ? left : sink.size();
            if (OrvikPlatform::receive_all(connectedSocket, sink.data(), chunk, deadline) !=
                static_cast<ssize_t>(chunk)) {
                fail_transfer("Receive failed: ");
                return 1;
            }
            left -= static_cast<std::uint32_t>(chunk);
        }
        return 1;
    }
    if (OrvikPlatform::receive_all(connectedSocket, buffer, size, deadline) != static_cast<ssize_t>(size)) {
        // An error, the peer closed in the middle of the message or stopped sending: a partial message
        // is no message.
        fail_transfer("Receive failed: ");
        return 1;
    }
    *received = length;
    return 0;
}
