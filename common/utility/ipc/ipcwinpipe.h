// IPCWinPipe: the IPC transport standing in for a message-mode named pipe. It runs over a local
// (Unix-domain) SOCK_SEQPACKET socket, which keeps one message per write as a message-mode pipe
// does. The socket file lives in this user's private socket directory (mode 0700) under a file
// name derived from the pipe name (socket_path_for), so a script cannot steer it elsewhere.
//
// A server creates the socket, waits for one client, then stops listening and removes the file;
// a client connects to an existing server. Each send_bytes is one message with no length prefix;
// each receive_bytes delivers one message (or, on a client, the next piece of a message longer
// than the caller's buffer).
//
// Failures throw OrvikException ERR_GENERAL with the file "common/utility/ipc/ipcwinpipe", the class
// "class IPCWinPipe" and these functions, lines and messages:
//   initialize_pipe 65  "Could not open pipe."                  (no server listens on the name)
//   initialize_pipe 69  "Could not open pipe, and timeout failed." (server busy for 10 s)
//   initialize_pipe 87  "CreateNamedPipe failed."               (the socket cannot be created/bound)
//   send_bytes      108 "Tried to send more bytes than the pipe buffer could hold." (nothing sent)
//   send_bytes      120 "WriteFile failed."                     (includes a closed peer; no SIGPIPE)
//   receive_bytes   142 "ReadFile failed."  (an error, a closed peer, an empty message, or on a server
//                                            a message longer than the caller's buffer, which is
//                                            then discarded whole)
// send_bytes and receive_bytes return 1 only for an uninitialized transport; initialized stays
// true after send and receive failures.
//
// A receive waits until a message arrives, unless a receive timeout (ipc.h) is set: a message that
// has not come within it throws "ReadFile failed. No message came within the receive timeout of <ms>
// milliseconds." (line 142). A client keeps its connection. A server lets the slow client go and, on
// its next send or receive, creates the socket file again and waits for the next client (blocking until
// one comes, as initialize does; "CreateNamedPipe failed." of initialize_pipe when it cannot).
// A peer that has closed its end with no message left throws "ReadFile failed." and sets
// at_end_of_stream.
#pragma once

#include "common/utility/ipc/ipc.h"

#include <cstdint>
#include <string>
#include <vector>

class IPCWinPipe : public IPC {
public:
    IPCWinPipe() = default;

    // Closes the connection of an initialized transport.
    ~IPCWinPipe() override;

    // Defaults: server, buffsize 1000000, name "\\.\pipe\ipcpipe". Option "type" equal to "client"
    // ignoring case makes a client; "buffsize" is used only when it is all digits, converted with
    // base detection (a leading 0 means octal: "010" is 8); "name" replaces the name. Then
    // initialize_pipe. A server blocks until a client connects.
    void initialize(int* argc, char*** argv, IPCOptions options, int tag) override;

    // Stores role (0 client, 1 server) and buffsize (the socket buffer size and the largest message
    // send_bytes accepts), then connects or creates, and sets initialized. Throws ERR_GENERAL "Could not
    // open pipe." (line 65; no server listens on the name), "Could not open pipe, and timeout failed."
    // (line 69; server busy for 10 s) or "CreateNamedPipe failed." (line 87; the socket cannot be
    // created or bound).
    void initialize_pipe(int role, std::uint32_t buffsize, const std::string& name);

    int send_bytes(const char* data, int count, int tag) override;
    int receive_bytes(char* buffer, std::uint32_t* capacity, int* received, int tag) override;

    int get_role() const { return role; }
    std::uint32_t get_buffsize() const { return buffsize; }

    // The socket file of a pipe name: "<private socket directory>/pipe-<encoded name>", where the
    // "\\.\pipe\" prefix (any case) is dropped, bytes other than A-Z a-z 0-9 . _ - are written as
    // %XX, and a long name is shortened and completed by a hash so the path fits a socket address.
    // Returns the empty text when the private directory is unavailable.
    static std::string socket_path_for(const std::string& name);

private:
    // A server: takes the name (its lock, a stale socket file replaced), listens, accepts one client,
    // then stops listening and removes the socket file. Sets initialized when a client came; throws
    // line 87 when the socket cannot be created or bound.
    void serve_one_client();
    // True when a transfer can start: initialized, and a server that let its client go has accepted
    // the next one.
    bool ready_for_transfer();

    int pipeHandle = -1;
    int role = 1;
    std::uint32_t buffsize = 1000000;
    // A client's unread rest of a message longer than the last receive buffer.
    std::vector<char> pending;
    // A server's socket file, kept for serving the next client after a slow one.
    std::string serverPath;
    // A server let its slow client go and serves the next one on the next send or receive.
    bool awaitingClient = false;
};
