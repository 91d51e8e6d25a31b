// The transports' receive timeout. Without one (the default) a receive waits for a peer that sends
// late. With one (0.2 s here): a peer that connects and then sends nothing makes the receive return
// after the timeout instead of waiting for ever, a server lets the idle peer go and reads the next
// peer, a socket client's connection ends, a pipe client's connection survives; and the timeout bounds
// a whole message, so a peer that drips its bytes, each well inside the timeout, still misses it.
// Peers are tests/common/utility/ipc/peer.py processes; every wait is bounded by a watchdog. No time is
// measured: what a call returns is the whole claim.
#include "common/utility/ipc/ipcwinpipe.h"
#include "common/utility/ipc/ipcwinsock.h"
#include "common/utility/ipc/peerprocess.h"
#include "common/utility/orvikexception.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

using peertest::PeerProcess;
using peertest::to_hex;
using peertest::Watchdog;

namespace transports_reliabilitytest {

constexpr std::chrono::milliseconds kShortTimeout{200};

// One receive: the payload, or nothing when it failed (status 1 or an exception).
struct Received {
    std::optional<std::string> payload;
    std::string error; // the exception text, when one was thrown
};

Received receive_one(IPC& ipc) {
    std::array<char, 256> buffer{};
    std::uint32_t capacity = buffer.size();
    int received = 0;
    try {
        if (ipc.receive_bytes(buffer.data(), &capacity, &received, 0) != 0) {
            return {};
        }
    } catch (const OrvikMesh::OrvikException& e) {
        return {std::nullopt, e.what()};
    }
    return {std::string(buffer.data(), static_cast<std::size_t>(received)), ""};
}

// A transport kind with the peer programs that talk to it.
struct Kind {
    std::string name;
    std::function<std::unique_ptr<IPC>()> make;
    // An address (port or pipe name) for a new server.
    std::function<std::string()> new_address;
    // Starts a client peer that runs the actions against the server at the address.
    std::function<std::unique_ptr<PeerProcess>(const std::string&, const std::vector<std::string>&)>
        client_peer;
    // Initializes a server transport on the address (waits for its first peer).
    std::function<void(IPC&, const std::string&)> serve;
    // Releases a server stuck waiting for a peer.
    std::function<void(const std::string&)> poke;
    // A failed receive of this kind: status 1 (socket, empty text) or the exception (pipe).
    std::string failureText;
    // What the transport prints on standard output when the peer stays idle.
    std::string printedOnTimeout;
};

std::vector<Kind> kinds() {
    const std::string timeoutLine = "Receive timed out, milliseconds allowed for a whole message: 200\n";
    return {
        {"socket", [] { return std::make_unique<IPCWinSock>(); },
         [] { return std::to_string(peertest::free_loopback_port()); },
         [](const std::string& port, const std::vector<std::string>& actions) {
             std::vector<std::string> args = {"tcp-client", "127.0.0.1:" + port, "-"};
             args.insert(args.end(), actions.begin(), actions.end());
             return std::make_unique<PeerProcess>(args);
         },
         [](IPC& ipc, const std::string& port) {
             ipc.initialize(nullptr, nullptr, {{"port", port}}, 0);
         },
         [](const std::string& port) { peertest::poke_tcp("127.0.0.1", std::stoi(port)); }, "", timeoutLine},
        {"pipe", [] { return std::make_unique<IPCWinPipe>(); },
         [] { return peertest::unique_pipe_name("idle"); },
         [](const std::string& name, const std::vector<std::string>& actions) {
             std::vector<std::string> args = {"pipe-client", IPCWinPipe::socket_path_for(name), "-"};
             args.insert(args.end(), actions.begin(), actions.end());
             return std::make_unique<PeerProcess>(args);
         },
         [](IPC& ipc, const std::string& name) {
             ipc.initialize(nullptr, nullptr, {{"name", name}}, 0);
         },
         [](const std::string& name) { peertest::poke_pipe(IPCWinPipe::socket_path_for(name)); },
         "ReadFile failed. No message came within the receive timeout of 200 milliseconds.", ""},
    };
}

TEST(IdlePeer, ServerLetsAnIdlePeerGoAndReadsTheNextOne) {
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const std::string address = kind.new_address();
        std::unique_ptr<IPC> server = kind.make();
        EXPECT_EQ(server->get_receive_timeout().count(), 0) << "no receive timeout unless one is set";
        server->set_receive_timeout(kShortTimeout);
        // The first peer connects and stays silent far longer than the timeout.
        auto idle = kind.client_peer(address, {"sleep:5000"});
        testing::internal::CaptureStdout();
        std::unique_ptr<PeerProcess> next;
        {
            Watchdog watchdog(20, [&] {
                idle->kill();
                if (next) {
                    next->kill();
                }
                kind.poke(address);
            });
            kind.serve(*server, address);
            ASSERT_TRUE(server->is_initialized());
            const Received first = receive_one(*server);
            EXPECT_FALSE(first.payload.has_value());
            EXPECT_NE(first.error.find(kind.failureText), std::string::npos) << first.error;
            EXPECT_TRUE(server->is_initialized()) << "the server goes on with the next peer";
            // The next peer is served, and the exchange goes both ways.
            next = kind.client_peer(address, {"msg:" + to_hex("next peer"), "recv"});
            const Received second = receive_one(*server);
            EXPECT_EQ(second.payload, std::optional<std::string>("next peer")) << second.error;
            EXPECT_EQ(server->send_bytes("reply", 5, 0), 0);
            EXPECT_TRUE(next->wait());
            EXPECT_FALSE(watchdog.has_fired());
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), kind.printedOnTimeout);
        EXPECT_EQ(next->output_lines(), std::vector<std::string>{"recv " + to_hex("reply")});
    }
}

TEST(IdlePeer, ClientReceiveReturnsAfterTheTimeout) {
    // A socket client ends its connection; a pipe client keeps it and reads what comes later.
    {
        SCOPED_TRACE("socket");
        peertest::TempDir dir;
        PeerProcess server({"tcp-server", "127.0.0.1:0", dir.file("ready"), "sleep:5000"});
        const std::string port = peertest::wait_for_file(dir.file("ready"), 15);
        ASSERT_FALSE(port.empty());
        IPCWinSock client;
        client.set_receive_timeout(kShortTimeout);
        client.initialize(nullptr, nullptr, {{"type", "client"}, {"port", port}}, 0);
        ASSERT_TRUE(client.is_initialized());
        testing::internal::CaptureStdout();
        {
            Watchdog watchdog(20, [&] { server.kill(); });
            EXPECT_FALSE(receive_one(client).payload.has_value());
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Receive timed out, milliseconds allowed for a whole message: 200\n");
        EXPECT_FALSE(client.is_initialized());
    }
    {
        SCOPED_TRACE("pipe");
        const std::string name = peertest::unique_pipe_name("idle-server");
        peertest::TempDir dir;
        PeerProcess server({"pipe-server", IPCWinPipe::socket_path_for(name), dir.file("ready"), "sleep:1000",
                            "msg:" + to_hex("late")});
        ASSERT_EQ(peertest::wait_for_file(dir.file("ready"), 15), "ready");
        IPCWinPipe client;
        client.set_receive_timeout(kShortTimeout);
        client.initialize(nullptr, nullptr, {{"type", "client"}, {"name", name}}, 0);
        ASSERT_TRUE(client.is_initialized());
        Watchdog watchdog(20, [&] { server.kill(); });
        const Received first = receive_one(client);
        EXPECT_FALSE(first.payload.has_value());
        EXPECT_NE(first.error.find("ReadFile failed. No message came within the receive timeout of 200 "
                                   "milliseconds."),
                  std::string::npos)
            << first.error;
        EXPECT_TRUE(client.is_initialized());
        client.set_receive_timeout(std::chrono::seconds(15));
        EXPECT_EQ(receive_one(client).payload, std::optional<std::string>("late"));
        EXPECT_TRUE(server.wait());
    }
}

TEST(ReceiveTimeout, WithoutOneAReceiveWaitsForALatePeer) {
    // The peer connects and sends its message only after 0.3 s; the receive waits for it.
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        const std::string address = kind.new_address();
        std::unique_ptr<IPC> server = kind.make();
        auto late = kind.client_peer(address, {"sleep:300", "msg:" + to_hex("late message")});
        testing::internal::CaptureStdout();
        {
            Watchdog watchdog(20, [&] {
                late->kill();
                kind.poke(address);
            });
            kind.serve(*server, address);
            ASSERT_TRUE(server->is_initialized());
            const Received message = receive_one(*server);
            EXPECT_EQ(message.payload, std::optional<std::string>("late message")) << message.error;
            EXPECT_TRUE(late->wait());
            EXPECT_FALSE(watchdog.has_fired());
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

TEST(ReceiveTimeout, BoundsTheWholeMessageNotEachPiece) {
    // The peer sends one framed message of 13 bytes one byte at a time, 40 ms apart: each byte comes
    // well inside a 200 ms timeout, the whole message only after about 480 ms. A 200 ms timeout refuses
    // it; a 10 s one takes it.
    const std::string frame = std::string("\x09\x00\x00\x00", 4) + "slow drip";
    const struct {
        const char* name;
        std::chrono::milliseconds timeout;
        std::optional<std::string> payload;
        std::string printed;
    } cases[] = {
        {"timeout shorter than the message", kShortTimeout, std::nullopt,
         "Receive timed out, milliseconds allowed for a whole message: 200\n"},
        {"timeout longer than the message", std::chrono::seconds(10), "slow drip", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string port = std::to_string(peertest::free_loopback_port());
        IPCWinSock server;
        server.set_receive_timeout(c.timeout);
        PeerProcess drip({"tcp-client", "127.0.0.1:" + port, "-", "drip:40:" + to_hex(frame)});
        testing::internal::CaptureStdout();
        {
            Watchdog watchdog(20, [&] {
                drip.kill();
                peertest::poke_tcp("127.0.0.1", std::stoi(port));
            });
            server.initialize(nullptr, nullptr, {{"port", port}}, 0);
            ASSERT_TRUE(server.is_initialized());
            EXPECT_EQ(receive_one(server).payload, c.payload);
            EXPECT_FALSE(watchdog.has_fired());
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        drip.kill();
    }
}

} // namespace transports_reliabilitytest
