// IPCWinSock: the IPC transport over one TCP connection. A client connects to a host and port; a
// server listens on the address its "ip" option names (the IPv4 loopback address unless told
// otherwise), accepts exactly one peer, stops listening and talks to that peer only (until a message
// misses the receive timeout of ipc.h, when one is set).
//
// Wire format of one message, both directions: the payload length n as a 32-bit little-endian
// integer, then the n payload bytes (no terminator). Messages follow each other without separators.
// Lengths and payloads are moved in full even when the network delivers them in pieces.
//
// What every operation shares: a failure prints one line on standard output, a text and a number (the
// error number unless said otherwise), and gives status 1; each operation's comment names its lines.
// A failed length or payload transfer ends the connection (initialized becomes false), except for the
// two cases receive_bytes names (a message longer than the buffer, a server's missed deadline). A
// closed peer never raises SIGPIPE. Only the constructor with connection arguments throws.
#pragma once

#include "common/platform/sockets.h"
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
    // success, 1 on failure with the transport uninitialized and everything acquired released; the
    // failure's line is one of "getaddrinfo failed: " (its result), "Error at socket(): ", "Unable to
    // connect to server." (no number), "bind failed with error: ", "Listen failed with error: ",
    // "accept failed: ". A port that looks like a number (digits, or a sign first) must be one from 1
    // to 65535: any other is refused with the line "Invalid port: <first 80 bytes>" before anything is
    // resolved (the resolver would wrap 99999999 to 57599); other texts are service names ("http").
    int initialize_socket(int role, const std::string& ip, const std::string& port);

    // True for a port text initialize_socket accepts: a number from 1 to 65535 (digits only), or a
    // service name (a text that starts with neither a digit nor a sign).
    static bool is_valid_port(const std::string& port);

    // Sends the four little-endian bytes of value. 0 on success, 1 on failure ("Send int failed: ",
    // connection ended).
    int send_int(int value);

    // Receives four bytes into bytes[0..3], within the receive timeout when one is set. 0 on success;
    // 1 on failure or a closed peer ("Receive int failed: ", 0 when the peer closed; connection ended;
    // a peer that closed before the first byte ended its stream, see at_end_of_stream) or a missed
    // deadline (as receive_bytes).
    int receive_int(char* bytes);

    // Sends one message: the length, then the `count` bytes of data (tag unused). 0 on success, 1 on
    // failure ("Send int failed: ", "Send failed: "; connection ended).
    int send_bytes(const char* data, int count, int tag) override;

    // Receives one message into buffer, which holds *capacity bytes; *received is set to its length
    // (tag unused). 0 on success. 1 with the connection ended for a failed transfer or a closed peer
    // ("Receive int failed: ", "Receive failed: " (0 when the peer closed inside a message), "Receive
    // failed, invalid message length: " (the length)). 1 with the connection kept for a message longer
    // than the buffer ("Receive failed, message longer than the buffer: " and the length), which is
    // read and discarded so that the connection stays in step, *capacity set to its length so that the
    // caller learns the size. Without a receive timeout (ipc.h) it waits as long as the peer takes.
    // With one, the whole message (length, payload, bytes read past) must arrive within it from the
    // moment the receive starts, however the peer spaces its bytes; otherwise "Receive timed out,
    // milliseconds allowed for a whole message: " and the timeout, status 1: a client's connection
    // ends, while a server lets the peer go, stays initialized, and on its next send or receive listens
    // again on its address and accepts the next peer (blocking until one comes, as initialize does; a
    // failure there prints its line and ends the transport). A peer that closes or shuts down its
    // sending side between messages fails the receive as a closed peer ("Receive int failed: 0") and
    // sets at_end_of_stream.
    int receive_bytes(char* buffer, std::uint32_t* capacity, int* received, int tag) override;

    int get_role() const { return role; }

private:
    // A server: resolves serverIp:serverPort, binds, listens, accepts one peer and stops listening.
    // 0 with the peer connected and initialized set; 1 after printing the failing step's line, with
    // everything released and initialized false.
    int serve_one_peer();
    // Closes connectedSocket and clears initialized.
    void release_connection();
    // Receives a message's four length bytes by the deadline; as receive_int.
    int receive_length(char* bytes, const OrvikPlatform::ReceiveDeadline& deadline);
    // After a failed transfer: a missed deadline (errno ETIMEDOUT) is reported and the peer let go (a
    // server then awaits the next peer); any other failure prints text and the error number and ends
    // the connection.
    void fail_transfer(const char* text);
    // True when a transfer can start: initialized, and a server that let its peer go has accepted the
    // next one.
    bool ready_for_transfer();

    int role = 1;
    int connectedSocket = -1;
    // A server's address, kept for taking the next peer after a slow one.
    std::string serverIp;
    std::string serverPort;
    // A server let its slow peer go and takes the next one on the next send or receive.
    bool awaitingPeer = false;
};
