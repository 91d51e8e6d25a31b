// IPC: the abstract message transport through which the script reader exchanges byte messages with
// another process. A transport is made empty (IPCFactory), connected by initialize with a map of
// text options, and then sends and receives whole messages. Transports block the calling thread and
// are used from one thread. Kinds: IPCWinSock (TCP socket, ipcwinsock.h) and IPCWinPipe (local
// message socket standing in for a message-mode named pipe, ipcwinpipe.h).
//
// Status codes are 0 for success and 1 for failure throughout. The integer arguments named "tag"
// (and the leading argc/argv of initialize) are read by no transport; callers pass zero/null.
//
// A receive waits until its message has arrived, as long as the peer takes, unless the caller sets a
// receive timeout (set_receive_timeout, off by default). A set timeout bounds each whole message: its
// deadline is fixed when the receive starts, and every wait for the next bytes uses only the time
// left, however the peer spaces them. A receive that misses its deadline fails; a server then lets
// that peer go and waits for the next one on its next send or receive (see the transports).
// Connecting (a server waiting for its peer) is not bounded.
//
// A peer that ends its stream (closes or shuts down its sending side) between messages makes the
// receive fail as the transport says, and at_end_of_stream then tells the caller that no message will
// come from that peer again, so that it can end its use of the transport instead of retrying.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

// Option name -> text value. Keys read by the transports (others are ignored):
//   IPCWinSock: "type" ("client" in any case makes a client, anything else a server; default
//               server), "ip" (host to connect to, or address a server binds; default "127.0.0.1"),
//               "port" (service name or number; default "27015").
//   IPCWinPipe: "type" (as for IPCWinSock), "buffsize" (decimal/octal digits; default 1000000), "name"
//               (default "\\.\pipe\ipcpipe").
using IPCOptions = std::map<std::string, std::string>;

class IPC {
public:
    IPC() = default;
    IPC(const IPC&) = delete;
    IPC& operator=(const IPC&) = delete;
    virtual ~IPC();

    // Reads the options, connects, and sets initialized on success. The socket transport reports
    // failure on standard output and stays uninitialized; the pipe transport throws.
    virtual void initialize(int* argc, char*** argv, IPCOptions options, int tag) = 0;

    // Sends count bytes of data as one message. 0 on success; 1 when not initialized or on failure
    // (the pipe transport throws on failure instead).
    virtual int send_bytes(const char* data, int count, int tag) = 0;

    // Receives one message into buffer, which holds *capacity bytes; stores the message length in
    // *received. Never writes beyond *capacity bytes. 0 on success; 1 when not initialized or on
    // failure (the pipe transport throws on failure instead).
    virtual int receive_bytes(char* buffer, std::uint32_t* capacity, int* received, int tag) = 0;

    // Receives one message into *buffer, which holds *count bytes (the count is not changed), and
    // returns the number of bytes received. Throws OrvikException ERR_GENERAL
    // "IPC tried to communicate before it was initialized." (line 58) when not initialized, without
    // touching the buffer, and "Failed to receive bytes in IPC." (line 62) when receive_bytes
    // reports failure. Exceptions of the transport pass through.
    int receive(char** buffer, int* count, int tag);

    bool is_initialized() const { return initialized; }

    // Sets how long a receive may take for one whole message, from the moment it starts; it holds from
    // the next receive on. Zero or less (the default) waits until the message arrives.
    void set_receive_timeout(std::chrono::milliseconds timeout) { receiveTimeout = timeout; }
    std::chrono::milliseconds get_receive_timeout() const { return receiveTimeout; }

    // True once a receive found that the peer ended its stream between messages; a new connection
    // clears it.
    bool at_end_of_stream() const { return endOfStream; }

protected:
    // The receive timeout in milliseconds: -1 without limit, at most INT_MAX.
    int receive_timeout_ms() const;
    // The deadline of a message whose receive starts now: none without a receive timeout.
    std::optional<std::chrono::steady_clock::time_point> receive_deadline() const;

    bool initialized = false;
    bool endOfStream = false;
    std::chrono::milliseconds receiveTimeout{0};
};
