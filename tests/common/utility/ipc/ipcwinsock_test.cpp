// IPCWinSock against a real peer (peer.py) on 127.0.0.1, in both roles: framing, pieces, refusals of
// lengths the receiver cannot hold, closed peers, and the address a server binds.
#include "common/utility/ipc/ipcwinsock.h"
#include "common/utility/ipc/peerprocess.h"
#include "common/utility/orvikexception.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <optional>

using peertest::PeerProcess;
using peertest::to_hex;
using peertest::Watchdog;

namespace ipcwinsock_test {

// The capacity offered to each read in the table; the payloads below include one of exactly this
// size and one of 2000 bytes.
constexpr std::uint32_t kCapacity = 1024;
// Stands behind the receive buffer; a changed byte there betrays a write past the capacity.
constexpr char kGuard = '\x5A';

// Puts the payload length in front as four bytes, lowest first: for the 11 bytes of "hello world"
// they are 0b 00 00 00. Shifting by 0, 8, 16 and 24 bits makes this independent of the machine's
// byte order.
std::string frame(const std::string& payload) {
    std::string out(4, '\0');
    const auto n = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) {
        out[static_cast<std::size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
    }
    return out + payload;
}

// One receive by the transport under test and what it must give.
struct ReceiveStep {
    int status;                                 // result of receive_bytes
    std::string payload;                        // on status 0
    bool initializedAfter;                      // connection still usable afterwards
    std::optional<std::uint32_t> capacityAfter; // for a refused message: the length it reported
};

struct ReceiveCase {
    std::string name;
    // "msg:" sends its bytes with a length prefix, "raw:" sends them as they are, which allows
    // false or broken prefixes. Both take hex digits.
    std::vector<std::string> peerActions;
    // Performed in order on one connection, so each step relies on the stream position the one
    // before has left.
    std::vector<ReceiveStep> steps;
    bool endOfStream; // afterwards: the peer ended its stream between messages
};

// In the raw cases the prefix is read lowest byte first: ffffff7f is 2147483647, 00000080 is
// negative, and 0a000000 promises 10 bytes of which only 3 come. A stream that breaks off inside a
// prefix or payload ends the connection but does not count as an end of stream; only an end
// between two messages does.
std::vector<ReceiveCase> receive_cases() {
    // Above the capacity of 1024, so it is refused with its length reported. Its payload must
    // still be taken off the stream, or "next" would be looked for in the middle of the z's.
    const std::string big(2000, 'z');
    return {
        {"multi_line_and_empty_messages",
         {"msg:" + to_hex("a b\nc d\n"), "msg:", "msg:" + to_hex("x")},
         {{0, "a b\nc d\n", true, {}}, {0, "", true, {}}, {0, "x", true, {}}},
         false},
        {"prefix_and_payload_one_byte_at_a_time",
         {"trickle:" + to_hex(frame("hello world"))},
         {{0, "hello world", true, {}}},
         false},
        {"message_of_exactly_the_capacity",
         {"msg:" + to_hex(std::string(kCapacity, 'q'))},
         {{0, std::string(kCapacity, 'q'), true, {}}},
         false},
        {"too_long_message_is_refused_and_the_next_arrives_in_step",
         {"msg:" + to_hex(big), "msg:" + to_hex("next")},
         {{1, "", true, 2000U}, {0, "next", true, {}}},
         false},
        {"declared_length_2pow31_minus_1_then_close", {"raw:ffffff7f", "close"}, {{1, "", false, {}}}, false},
        {"negative_length_ends_the_connection", {"raw:00000080", "close"}, {{1, "", false, {}}}, false},
        {"close_in_the_middle_of_a_message",
         {"raw:0a000000" + to_hex("abc"), "close"},
         {{1, "", false, {}}},
         false},
        {"close_in_the_middle_of_the_prefix", {"raw:0a00", "close"}, {{1, "", false, {}}}, false},
        {"closed_peer_fails_then_fails_at_once", {"close"}, {{1, "", false, {}}, {1, "", false, {}}}, true},
        {"half_closed_after_a_message",
         {"msg:" + to_hex("ok"), "shutdown", "wait_eof"},
         {{0, "ok", true, {}}, {1, "", false, {}}},
         true},
    };
}

// Connects `ipc` in the given role to a fresh peer running `actions`; returns the peer.
std::unique_ptr<PeerProcess> connect_with_peer(IPCWinSock& ipc, bool cppIsServer,
                                               const std::vector<std::string>& actions) {
    std::unique_ptr<PeerProcess> peer;
    if (cppIsServer) {
        // Both sides need the number before either starts, so a free port is picked here and given
        // to the peer and the server.
        const int port = peertest::free_loopback_port();
        std::vector<std::string> args = {"tcp-client", "127.0.0.1:" + std::to_string(port), "-"};
        args.insert(args.end(), actions.begin(), actions.end());
        peer = std::make_unique<PeerProcess>(args);
        // A server waiting for its first client does not notice that the peer was killed; the
        // extra connection releases it.
        Watchdog watchdog(15, [&] {
            peer->kill();
            peertest::poke_tcp("127.0.0.1", port);
        });
        // The type "peer" gives the server role, as leaving the option out does.
        ipc.initialize(nullptr, nullptr, {{"type", "peer"}, {"port", std::to_string(port)}}, 0);
        return peer;
    }
    peertest::TempDir dir;
    // Port 0 lets the system choose. The peer writes the port it got to the ready file, which also
    // tells that it is listening.
    std::vector<std::string> args = {"tcp-server", "127.0.0.1:0", dir.file("ready")};
    args.insert(args.end(), actions.begin(), actions.end());
    peer = std::make_unique<PeerProcess>(args);
    const std::string port = peertest::wait_for_file(dir.file("ready"), 15);
    // Empty when the peer did not report in time; ipc then stays uninitialized, which the callers
    // assert on.
    if (!port.empty()) {
        ipc.initialize(nullptr, nullptr, {{"type", "Client"}, {"ip", "127.0.0.1"}, {"port", port}}, 0);
    }
    return peer;
}

// True when the transport under test is the server, false when it is the client.
class SocketReceive : public ::testing::TestWithParam<bool> {};

TEST_P(SocketReceive, TableOfPeerBehaviours) {
    const bool cppIsServer = GetParam();
    for (const auto& c : receive_cases()) {
        SCOPED_TRACE(c.name);
        IPCWinSock ipc;
        // Failing receives print their reason, so the output is held back for the whole case and
        // shown only if connecting fails.
        testing::internal::CaptureStdout();
        auto peer = connect_with_peer(ipc, cppIsServer, c.peerActions);
        ASSERT_TRUE(ipc.is_initialized()) << testing::internal::GetCapturedStdout();
        EXPECT_EQ(ipc.get_role(), cppIsServer ? 1 : 0);
        {
            // Ends a read that would block for good by killing the peer, whose socket then closes.
            Watchdog watchdog(15, [&] { peer->kill(); });
            for (const auto& step : c.steps) {
                std::array<char, kCapacity + 64> storage{};
                storage.fill(kGuard);
                // Set anew for each step, because a refused message overwrites it with its own
                // length.
                std::uint32_t capacity = kCapacity;
                int received = -1;
                const int status = ipc.receive_bytes(storage.data(), &capacity, &received, 0);
                EXPECT_EQ(status, step.status);
                if (step.status == 0) {
                    EXPECT_EQ(received, static_cast<int>(step.payload.size()));
                    EXPECT_EQ(std::string(storage.data(), static_cast<std::size_t>(std::max(received, 0))),
                              step.payload);
                }
                if (step.capacityAfter) {
                    EXPECT_EQ(capacity, *step.capacityAfter);
                }
                // Tells the two kinds of status 1 apart: a message too long for the buffer leaves
                // the connection usable, a broken or ended stream does not.
                EXPECT_EQ(ipc.is_initialized(), step.initializedAfter);
                // Checked after refusals too: the 2000-byte message must not spill over the 1024
                // bytes while it is being dropped.
                for (std::size_t i = kCapacity; i < storage.size(); ++i) {
                    ASSERT_EQ(storage[i], kGuard) << "written past the buffer at " << i;
                }
            }
            EXPECT_EQ(ipc.at_end_of_stream(), c.endOfStream);
            // A fired watchdog kills the peer, and the failure this causes could pass for an
            // expected status 1; hence the explicit check.
            EXPECT_FALSE(watchdog.has_fired());
        }
        // Only one capture of stdout can be open at a time, so this one must end before the next
        // case begins its own.
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(peer->wait());
    }
}

INSTANTIATE_TEST_SUITE_P(BothRoles, SocketReceive, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "CppServer" : "CppClient"; });

class SocketSend : public ::testing::TestWithParam<bool> {};

TEST_P(SocketSend, PeerReadsWireFormatAndMessages) {
    const bool cppIsServer = GetParam();
    IPCWinSock ipc;
    // The first two actions read plain bytes to show the wire format: 9 are the 4-byte prefix and
    // "hello", 4 are the prefix of an empty message, which has nothing after it.
    auto peer = connect_with_peer(ipc, cppIsServer,
                                  {"rawrecv:9", "rawrecv:4", "recv", "recv", "msg:" + to_hex("ok")});
    ASSERT_TRUE(ipc.is_initialized());
    Watchdog watchdog(15, [&] { peer->kill(); });
    EXPECT_EQ(ipc.send_bytes("hello", 5, 0), 0);
    EXPECT_EQ(ipc.send_bytes("", 0, 0), 0);
    const std::string multi = "first line\nsecond line";
    EXPECT_EQ(ipc.send_bytes(multi.data(), static_cast<int>(multi.size()), 0), 0);
    // Large enough that the system may take or deliver it in pieces; the peer must still get it as
    // one message.
    const std::string large(100000, 'L');
    EXPECT_EQ(ipc.send_bytes(large.data(), static_cast<int>(large.size()), 0), 0);
    // The peer answers only after reading everything: the reply proves the stream stayed in step.
    std::array<char, 16> buffer{};
    std::uint32_t capacity = buffer.size();
    int received = 0;
    ASSERT_EQ(ipc.receive_bytes(buffer.data(), &capacity, &received, 0), 0);
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(received)), "ok");
    ASSERT_TRUE(peer->wait());
    // The length 5 appears as 05000000 because the lowest byte goes first.
    const std::vector<std::string> expected = {"raw 05000000" + to_hex("hello"), "raw 00000000",
                                               "recv " + to_hex(multi), "recv " + to_hex(large)};
    EXPECT_EQ(peer->output_lines(), expected);
}

TEST_P(SocketSend, ClosedPeerFailsWithoutSigpipe) {
    IPCWinSock ipc;
    auto peer = connect_with_peer(ipc, GetParam(), {"close"});
    ASSERT_TRUE(ipc.is_initialized());
    // The peer has to be gone before the sends begin, otherwise its closing would still be ahead.
    ASSERT_TRUE(peer->wait());
    testing::internal::CaptureStdout();
    const std::string chunk(65536, 'p');
    int status = 0;
    // The first sends can succeed, since the system buffers them before it learns that the other
    // end is closed. The loop stops at the first failure and gives up after 200 chunks of 64 KiB,
    // about 13 million bytes.
    for (int attempt = 0; attempt < 200 && status == 0; ++attempt) {
        status = ipc.send_bytes(chunk.data(), static_cast<int>(chunk.size()), 0);
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(ipc.is_initialized());
    // Only the common part of the line is matched, as the step that fails first can vary with
    // timing.
    EXPECT_NE(printed.find("failed: "), std::string::npos) << printed;
    // The failed send has ended the connection, so this one is refused with the same status.
    EXPECT_EQ(ipc.send_bytes("x", 1, 0), 1);
}

INSTANTIATE_TEST_SUITE_P(BothRoles, SocketSend, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "CppServer" : "CppClient"; });

// The local address of the listening TCP socket on port, as /proc/net/tcp spells it ("0100007F" is
// 127.0.0.1); empty when none listens within the time.
std::string listening_address(int port, int attempts = 1000) {
    char portHex[8];
    // The table writes ports as four hex digits in capitals: 27015 is 6987. With the terminating
    // zero that takes 5 of the 8 characters.
    std::snprintf(portHex, sizeof(portHex), "%04X", port);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // Opened again for each attempt, because the contents are produced at the time of reading.
        std::ifstream table("/proc/net/tcp");
        std::string line;
        // The first line holds the column headings.
        std::getline(table, line);
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            // State 0A means listening. The local field looks like "0100007F:6987": its last 4
            // characters are the port, and dropping 5 takes the colon as well. The length check
            // keeps both cuts within the string.
            if (state == "0A" && local.size() > 5 && local.substr(local.size() - 4) == portHex) {
                return local.substr(0, local.size() - 5);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

TEST(SocketServer, BindsTheAddressItsIpOptionNames) {
    struct Case {
        std::string name;
        IPCOptions options; // port is added
        std::string host;
        std::string procAddress;
    };
    // A server bound to every interface would show 00000000 here, so the comparison also proves
    // that it does not listen more widely than asked.
    const std::vector<Case> cases = {
        {"loopback_by_default", {}, "127.0.0.1", "0100007F"},
        {"ip_option", {{"ip", "127.0.0.2"}}, "127.0.0.2", "0200007F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int port = peertest::free_loopback_port();
        // The server's thread uses this copy by reference; the join below comes before it goes out
        // of scope.
        IPCOptions options = c.options;
        options["port"] = std::to_string(port);
        IPCWinSock server;
        std::thread serving([&] { server.initialize(nullptr, nullptr, options, 0); });
        // Also serves as the wait for the server: a client that connects before anyone listens
        // fails at once.
        const std::string address = listening_address(port);
        EXPECT_EQ(address, c.procAddress);
        IPCWinSock client;
        {
            Watchdog watchdog(15, [&] { peertest::poke_tcp(c.host, port); });
            client.initialize(nullptr, nullptr,
                              {{"type", "client"}, {"ip", c.host}, {"port", std::to_string(port)}}, 0);
            serving.join();
        }
        ASSERT_TRUE(server.is_initialized());
        ASSERT_TRUE(client.is_initialized());
        EXPECT_EQ(client.send_bytes("ping", 4, 0), 0);
        std::array<char, 8> buffer{};
        std::uint32_t capacity = buffer.size();
        int received = 0;
        EXPECT_EQ(server.receive_bytes(buffer.data(), &capacity, &received, 0), 0);
        EXPECT_EQ(std::string(buffer.data(), 4), "ping");
    }
}

TEST(SocketServer, NoOptionsListensOnLoopbackPort27015) {
    // One look is enough here: waiting the usual 10 seconds would only delay the normal case of a
    // free port.
    if (!listening_address(27015, 1).empty()) {
        GTEST_SKIP() << "another process listens on port 27015";
    }
    IPCWinSock server;
    std::thread serving([&] { server.initialize(nullptr, nullptr, {}, 0); });
    EXPECT_EQ(listening_address(27015), "0100007F");
    IPCWinSock client;
    {
        Watchdog watchdog(15, [&] { peertest::poke_tcp("127.0.0.1", 27015); });
        client.initialize(nullptr, nullptr, {{"type", "CLIENT"}}, 0);
        serving.join();
    }
    EXPECT_TRUE(server.is_initialized());
    EXPECT_EQ(server.get_role(), 1);
    EXPECT_TRUE(client.is_initialized());
    EXPECT_EQ(client.get_role(), 0);
}

TEST(SocketServer, SecondServerOnABusyPortReportsBind) {
    const int port = peertest::free_loopback_port();
    IPCWinSock first;
    std::thread serving([&] { first.initialize(nullptr, nullptr, {{"port", std::to_string(port)}}, 0); });
    // The first server must hold the port before the second tries it, or the two could change
    // places.
    ASSERT_FALSE(listening_address(port).empty());
    IPCWinSock second;
    testing::internal::CaptureStdout();
    // Called directly, not through initialize(), because it returns a status; role 1 is the
    // server.
    EXPECT_EQ(second.initialize_socket(1, "127.0.0.1", std::to_string(port)), 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("bind failed with error: ", 0), 0U) << printed;
    EXPECT_FALSE(second.is_initialized());
    // The first server still waits for a client, and without this connection the join would never
    // end.
    peertest::poke_tcp("127.0.0.1", port);
    serving.join();
}

TEST(SocketClient, ConnectionFailuresPrintTheirLineAndLeaveItUninitialized) {
    // Nothing listens on a port just found free, so connecting to it is refused.
    const int closedPort = peertest::free_loopback_port();
    struct Case {
        std::string name;
        IPCOptions options;
        std::string printedPrefix;
    };
    // The last row shows that an overlong value is cut in the message: of its 300 digits, 80 are
    // printed.
    const std::vector<Case> cases = {
        {"nobody_listens",
         {{"type", "client"}, {"port", std::to_string(closedPort)}},
         "Unable to connect to server.\n"},
        {"unknown_service", {{"type", "client"}, {"port", "no-such-service-orvik"}}, "getaddrinfo failed: "},
        // Numbers outside 1-65535 are refused before the resolver, which would wrap them.
        {"port_beyond_65535", {{"type", "client"}, {"port", "99999999"}}, "Invalid port: 99999999\n"},
        {"port_65536", {{"type", "client"}, {"port", "65536"}}, "Invalid port: 65536\n"},
        {"port_zero", {{"type", "client"}, {"port", "0"}}, "Invalid port: 0\n"},
        {"negative_port", {{"type", "client"}, {"port", "-1"}}, "Invalid port: -1\n"},
        {"long_port",
         {{"type", "client"}, {"port", std::string(300, '7')}},
         "Invalid port: " + std::string(80, '7') + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IPCWinSock ipc;
        testing::internal::CaptureStdout();
        // Unlike IPCWinPipe, this transport does not throw from initialize(); the printed line and
        // is_initialized() are the signs of failure.
        ipc.initialize(nullptr, nullptr, c.options, 0);
        const std::string printed = testing::internal::GetCapturedStdout();
        // Matched as a prefix, because the resolver's own explanation follows and varies between
        // systems.
        EXPECT_EQ(printed.rfind(c.printedPrefix, 0), 0U) << printed;
        EXPECT_FALSE(ipc.is_initialized());
        EXPECT_EQ(ipc.send_bytes("a", 1, 0), 1);
        std::array<char, 4> buffer{};
        std::uint32_t capacity = buffer.size();
        int received = 0;
        EXPECT_EQ(ipc.receive_bytes(buffer.data(), &capacity, &received, 0), 1);
    }
}

// Leading zeros do not count, so "00000000065535" is valid despite its length. Signs, trailing
// blanks and mixtures such as "8o" are refused, while "http" passes as a service name. 4294967377
// is 2^32 + 81 and would look like port 81 if it were cut to 32 bits.
TEST(SocketPorts, NumbersFromOneTo65535AndServiceNamesAreValid) {
    const struct {
        std::string port;
        bool valid;
    } cases[] = {
        {"1", true},           {"80", true},   {"65535", true}, {"080", true},    {"00000000065535", true},
        {"http", true},        {"0", false},   {"000", false},  {"65536", false}, {"99999999", false},
        {"-1", false},         {"+80", false}, {"8o", false},   {"80 ", false},   {"", false},
        {"4294967377", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IPCWinSock::is_valid_port(c.port), c.valid) << "\"" << c.port << "\"";
    }
}

// The constructor that connects has no later moment to report a failure, so it throws where
// initialize() would just return.
TEST(SocketClient, ConstructorWithArgumentsThrowsWhenItCannotConnect) {
    const int closedPort = peertest::free_loopback_port();
    testing::internal::CaptureStdout();
    try {
        IPCWinSock ipc(0, "127.0.0.1", std::to_string(closedPort));
        // Ends the capture before the test is given up, so that it does not stay open for the
        // tests that follow.
        testing::internal::GetCapturedStdout();
        FAIL() << "no exception";
    } catch (const OrvikMesh::OrvikException& e) {
        // The reason is printed on stdout as with initialize(); the exception carries only the
        // general text compared below.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unable to connect to server.\n");
        EXPECT_EQ(e.get_code(), OrvikMesh::OrvikErrorCode::ERR_GENERAL);
        EXPECT_STREQ(e.what(),
                     "An error occured during the intialization. The send and receive methods of the "
                     "IPCObject cannot be used until initialization succeeds.\n\t\t"
                     "OrvikErrorCode::ERR_GENERAL occured in \n\t\t"
                     "common/utility/ipc/ipcwinsock:17 in\n\t\tIPCWinSock method of class IPCWinSock");
    }
}

} // namespace ipcwinsock_test
