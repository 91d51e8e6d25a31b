// IPCWinSock: the IPC transport over one TCP connection. A client connects to a host and port; a
// server listens on the address its "ip" option names (the IPv4 loopback address unless told
// otherwise), accepts exactly one peer, stops listening and talks to that peer only (until the peer
// stays idle past the receive timeout, see below).
//
// Wire format of one message, both directions: the payload length n as a 32-bit little-endian
// integer, then the n payload bytes (no terminator). Messages follow each other without separators.
// Lengths and payloads are moved in full even when the network delivers them in pieces.
//
// Failures print one line on standard output, a text and a number (the error number unless said
// otherwise), and give status 1:
//   "getaddrinfo failed: " (its result), "Error at socket(): ", "Unable to connect to server." (no
//   number), "bind failed with error: ", "Listen failed with error: ", "accept failed: ",
//   "Send int failed: ", "Receive int failed: " (0 when the peer closed), "Send failed: ",
//   "Receive failed: " (0 when the peer closed inside a message), "Receive failed, invalid message
//   length: " (the length), "Receive failed, message longer than the buffer: " (the length).
// A failed length or payload transfer ends the connection (initialized becomes false), except a
// message longer than the receiver's buffer, which is read and discarded so that the connection
// stays in step (status 1; *capacity is set to the message length so the caller learns the size),
// and a peer that sends nothing for longer than the receive timeout (ipc.h): the receive prints
// "Receive timed out, milliseconds without a byte from the peer: " and the timeout and gives status
// 1; a client's connection ends, while a server lets the peer go, stays initialized, and on its next
// send or receive listens again on its address and accepts the next peer (blocking until one comes,
// as initialize does; a failure there prints its line and ends the transport).
// A closed peer never raises SIGPIPE. Only the constructor with connection arguments throws.
// A port that looks like a number (digits, or a sign first) must be one from 1 to 65535: any other
// is refused with the line "Invalid port: <first 80 bytes>" before anything is resolved (the
// resolver would wrap 99999999 to 57599); other texts are service names ("http").
#pragma once

#include "common/utility/ipc/ipc.h"

#include <string>

class IPCWinSock : public IPC {
public:
    // Uninitialized transport without a socket (as the factory makes it).
    IPCWinSock() = default;

    // Connects at once through initialize_socket (role 0 client, 1 server). On failure throws
    // OrvikException ERR_GENERAL "An error occured during the intialization. The send and receive
    // methods of the IPCObject cannot be used until initialization succeeds." (function
    // "IPCWinSock", line 17) after initialize_socket has printed its own line.
    IPCWinSock(int role, std::string ip, std::string port);

    // Closes the connection of an initialized transport; nothing otherwise.
    ~IPCWinSock() override;

    // Options "type", "ip", "port" (see ipc.h), then initialize_socket; its result is not passed
    // on (is_initialized tells it).
    void initialize(int* argc, char*** argv, IPCOptions options, int tag) override;

    // Stores the role and connects: a client to ip:port (first resolved address only); a server
    // binds ip:port, listens and accepts one peer (blocks until it comes) and stops listening. 0 on
    // success, 1 on failure with the transport uninitialized and everything acquired released.
    int initialize_socket(int role, const std::string& ip, const std::string& port);

    // True for a port text initialize_socket accepts: a number from 1 to 65535 (digits only), or a
    // service name (a text that starts with neither a digit nor a sign).
    static bool is_valid_port(const std::string& port);

    // Sends the four little-endian bytes of value. 0 on success, 1 on failure (connection ended).
    int send_int(int value);

    // Receives four bytes into bytes[0..3], waiting at most the receive timeout for each piece. 0 on
    // success, 1 on failure or a closed peer (connection ended) or an idle peer (see above).
    int receive_int(char* bytes);

    int send_bytes(const char* data, int count, int tag) override;
    int receive_bytes(char* buffer, std::uint32_t* capacity, int* received, int tag) override;

    int get_role() const { return role; }

private:
    // A server: resolves serverIp:serverPort, binds, listens, accepts one peer and stops listening.
    // 0 with the peer connected and initialized set; 1 after printing the failing step's line, with
    // everything released and initialized false.
    int serve_one_peer();
    // Closes connectedSocket and clears initialized.
    void release_connection();
    // After a failed transfer: an idle peer (errno ETIMEDOUT) is reported and let go (a server then
    // awaits the next peer); any other failure prints text and the error number and ends the
    // connection.
    void fail_transfer(const char* text);
    // True when a transfer can start: initialized, and a server that let its peer go has accepted the
    // next one.
    bool ready_for_transfer();

    int role = 1;
    int connectedSocket = -1;
    // A server's address, kept for taking the next peer after an idle one.
    std::string serverIp;
    std::string serverPort;
    // A server let its idle peer go and takes the next one on the next send or receive.
    bool awaitingPeer = false;
};
