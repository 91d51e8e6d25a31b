// IPCWinPipe against a real peer (peer.py) over a local message socket, in both roles: one message
// per write, messages at and above the buffer sizes, option parsing, refusals and closed peers.
#include "common/utility/ipc/ipcwinpipe.h"
#include "common/utility/ipc/peerprocess.h"
#include "common/utility/orvikexception.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>

using peertest::PeerProcess;
using peertest::to_hex;
using peertest::Watchdog;

namespace ipcwinpipe_test {

// Fills the space behind a receive buffer, where any changed byte betrays a write past the stated
// capacity.
constexpr char kGuard = '\x5A';

// Builds the complete what() text for a failure in the given method. The reported line is part of
// the comparison, so moving a throw in the transport's source changes what these tests must
// expect.
std::string exception_text(const std::string& function, int line, const std::string& message) {
    return message + "\n\t\tOrvikErrorCode::ERR_GENERAL occured in \n\t\tcommon/utility/ipc/ipcwinpipe:" +
           std::to_string(line) + " in\n\t\t" + function + " method of class IPCWinPipe";
}

// Connects `ipc` (buffer size buffsize) in the given role to a fresh peer running `actions`.
std::unique_ptr<PeerProcess> connect_with_peer(IPCWinPipe& ipc, bool cppIsServer, const std::string& buffsize,
                                               const std::vector<std::string>& actions) {
    // A fresh name for each connection keeps tests, and runs side by side, from meeting on the
    // same socket file.
    const std::string name = peertest::unique_pipe_name("peer");
    const std::string path = IPCWinPipe::socket_path_for(name);
    std::unique_ptr<PeerProcess> peer;
    if (cppIsServer) {
        // The peer must be running before initialize() is called below, since a server's
        // initialize() returns only once a client has come.
        std::vector<std::string> args = {"pipe-client", path, "-"};
        args.insert(args.end(), actions.begin(), actions.end());
        peer = std::make_unique<PeerProcess>(args);
        // Killing the peer would not by itself release a server that still waits for its first
        // client, so the path is poked as well.
        Watchdog watchdog(15, [&] {
            peer->kill();
            peertest::poke_pipe(path);
        });
        // No "type" is given: the server role is the default.
        ipc.initialize(nullptr, nullptr, {{"name", name}, {"buffsize", buffsize}}, 0);
        return peer;
    }
    // Must live until the ready file has been read, so it is declared outside the condition below.
    peertest::TempDir dir;
    std::vector<std::string> args = {"pipe-server", path, dir.file("ready")};
    args.insert(args.end(), actions.begin(), actions.end());
    peer = std::make_unique<PeerProcess>(args);
    // A client does not wait for a name that nobody serves, it fails at once; so the peer first
    // reports that it is listening. If the report does not come within 15 seconds, ipc stays
    // uninitialized and the caller's assertion stops the test.
    if (peertest::wait_for_file(dir.file("ready"), 15) == "ready") {
        // The role is written in capitals here and in small letters elsewhere: its case does not
        // matter.
        ipc.initialize(nullptr, nullptr, {{"type", "CLIENT"}, {"name", name}, {"buffsize", buffsize}}, 0);
    }
    return peer;
}

// The parameter is true when the transport under test is the server and the peer the client, false
// for the reverse.
class PipeExchange : public ::testing::TestWithParam<bool> {};

// Two limits are at work. The buffsize option, 2056, caps what one send may carry, while the
// capacity passed to receive_bytes, 1024, caps what one read may store. The payloads sit at or
// just above them: 1024 and 1503 bytes to read, 2056 and 2057 to send.
TEST_P(PipeExchange, MessagesAtAndAboveTheBufferSizes) {
    const bool cppIsServer = GetParam();
    const std::string atBuffsize(2056, 'b');
    const std::string fitsReader(1024, 'r');
    const std::string aboveReader = std::string(1500, 'x') + "END";
    IPCWinPipe ipc;
    auto peer =
        connect_with_peer(ipc, cppIsServer, "2056",
                          {"msg:" + to_hex("one\ntwo\n"), "msg:" + to_hex(fitsReader),
                           "msg:" + to_hex(aboveReader), "msg:" + to_hex("after"), "recv", "recv", "recv"});
    ASSERT_TRUE(ipc.is_initialized());
    EXPECT_EQ(ipc.get_role(), cppIsServer ? 1 : 0);
    EXPECT_EQ(ipc.get_buffsize(), 2056U);
    // A dead peer closes its socket, which ends a read that would otherwise block for good.
    Watchdog watchdog(15, [&] { peer->kill(); });

    std::vector<std::string> messages;
    // Reads one message into a buffer with 64 guard bytes behind the stated capacity and appends
    // it to messages. The length starts at -1 so that a call which never sets it is noticed, and
    // is raised to 0 before the cast, which would turn -1 into a huge size.
    const auto receive = [&]() {
        std::array<char, 1024 + 64> storage{};
        storage.fill(kGuard);
        std::uint32_t capacity = 1024;
        int received = -1;
        EXPECT_EQ(ipc.receive_bytes(storage.data(), &capacity, &received, 0), 0);
        EXPECT_EQ(capacity, 1024U);
        for (std::size_t i = 1024; i < storage.size(); ++i) {
            EXPECT_EQ(storage[i], kGuard) << "written past the buffer at " << i;
        }
        messages.emplace_back(storage.data(), static_cast<std::size_t>(std::max(received, 0)));
    };
    // The first two messages fit the buffer, so both roles read them alike. The second fills it to
    // the last byte.
    receive();
    receive();
    EXPECT_EQ(messages, (std::vector<std::string>{"one\ntwo\n", fitsReader}));
    if (cppIsServer) {
        // A server reads whole messages only: the long one is refused and dropped whole.
        std::array<char, 1024> buffer{};
        std::uint32_t capacity = buffer.size();
        int received = 0;
        try {
            ipc.receive_bytes(buffer.data(), &capacity, &received, 0);
            ADD_FAILURE() << "no exception";
        } catch (const OrvikMesh::OrvikException& e) {
            EXPECT_EQ(std::string(e.what()), exception_text("receive_bytes", 142, "ReadFile failed."));
        }
        // The refusal concerns one message, not the connection: reading goes on with the message
        // that follows it.
        EXPECT_TRUE(ipc.is_initialized());
        receive();
        EXPECT_EQ(messages.back(), "after");
    } else {
        // A client gets the long message in pieces of at most the buffer size.
        receive();
        receive();
        // The 1503 bytes arrive as 1024 and then 479. The indexes 2 and 3 follow the two messages
        // read before.
        EXPECT_EQ(messages[2] + messages[3], aboveReader);
        EXPECT_EQ(messages[2].size(), 1024U);
        receive();
        EXPECT_EQ(messages.back(), "after");
    }

    // Exactly the buffer size is still accepted; one byte more is refused below with an exception.
    EXPECT_EQ(ipc.send_bytes(atBuffsize.data(), static_cast<int>(atBuffsize.size()), 0), 0);
    const std::string tooLong(2057, 'c');
    try {
        ipc.send_bytes(tooLong.data(), static_cast<int>(tooLong.size()), 0);
        ADD_FAILURE() << "no exception";
    } catch (const OrvikMesh::OrvikException& e) {
        EXPECT_EQ(
            std::string(e.what()),
            exception_text("send_bytes", 108, "Tried to send more bytes than the pipe buffer could hold."));
    }
    EXPECT_EQ(ipc.send_bytes("x", 1, 0), 0);
    // A newline inside a message has no meaning to the transport, so this arrives as one message
    // of 9 bytes.
    EXPECT_EQ(ipc.send_bytes("last\nline", 9, 0), 0);
    // The peer's output is complete only once it has ended, so this comes before the lines are
    // compared.
    ASSERT_TRUE(peer->wait());
    // Nothing of the refused message reached the peer: the next message read is "x".
    const std::vector<std::string> expected = {"recv " + to_hex(atBuffsize), "recv " + to_hex("x"),
                                               "recv " + to_hex("last\nline")};
    EXPECT_EQ(peer->output_lines(), expected);
}

// Writing to a closed socket raises SIGPIPE by default, which would end the whole test process;
// reaching the checks after the send shows that it was held back.
TEST_P(PipeExchange, ClosedPeerMakesReadAndWriteFailWithoutSigpipe) {
    IPCWinPipe ipc;
    auto peer = connect_with_peer(ipc, GetParam(), "4096", {"close"});
    ASSERT_TRUE(ipc.is_initialized());
    // The peer must be gone before the send further down, which could otherwise still succeed.
    ASSERT_TRUE(peer->wait());
    std::array<char, 16> buffer{};
    std::uint32_t capacity = buffer.size();
    int received = 0;
    // The second round shows that the end of the stream is lasting: another read fails the same
    // way and does not block.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            ipc.receive_bytes(buffer.data(), &capacity, &received, 0);
            ADD_FAILURE() << "no exception";
        } catch (const OrvikMesh::OrvikException& e) {
            EXPECT_EQ(std::string(e.what()), exception_text("receive_bytes", 142, "ReadFile failed."));
        }
        EXPECT_TRUE(ipc.at_end_of_stream());
    }
    try {
        ipc.send_bytes("gone", 4, 0);
        ADD_FAILURE() << "no exception";
    } catch (const OrvikMesh::OrvikException& e) {
        EXPECT_EQ(std::string(e.what()), exception_text("send_bytes", 120, "WriteFile failed."));
    }
    // A closed peer leaves this transport initialized, unlike IPCWinSock, which drops its
    // connection on such a failure. Callers learn of the end from at_end_of_stream().
    EXPECT_TRUE(ipc.is_initialized());
}

TEST_P(PipeExchange, EndOfStreamIsToldApartFromAnEmptyMessage) {
    // An empty message fails the read but is no end of the stream; the half-closed peer's end is, once
    // the message it sent before has been read.
    IPCWinPipe ipc;
    // After "shutdown" the peer has ended its sending side but stays alive in "wait_eof", so the
    // end of the stream is seen without the peer's process having exited.
    auto peer =
        connect_with_peer(ipc, GetParam(), "4096", {"msg:", "msg:" + to_hex("ok"), "shutdown", "wait_eof"});
    ASSERT_TRUE(ipc.is_initialized());
    Watchdog watchdog(15, [&] { peer->kill(); });
    // Turns both outcomes into text, the exception's message or "message " and the payload, so
    // each step below is a single comparison.
    const auto receive = [&]() -> std::string {
        std::array<char, 16> buffer{};
        std::uint32_t capacity = buffer.size();
        int received = 0;
        try {
            ipc.receive_bytes(buffer.data(), &capacity, &received, 0);
        } catch (const OrvikMesh::OrvikException& e) {
            return e.what();
        }
        return "message " + std::string(buffer.data(), static_cast<std::size_t>(received));
    };
    // An empty message and the end of the stream fail with this same text, which is why
    // at_end_of_stream() is checked after each read.
    const std::string readFailed = exception_text("receive_bytes", 142, "ReadFile failed.");
    // Whether or not "ok" and the end have come yet, the empty message is read as one.
    EXPECT_EQ(receive(), readFailed);
    EXPECT_FALSE(ipc.at_end_of_stream());
    EXPECT_EQ(receive(), "message ok");
    EXPECT_FALSE(ipc.at_end_of_stream());
    EXPECT_EQ(receive(), readFailed);
    EXPECT_TRUE(ipc.at_end_of_stream());
    EXPECT_TRUE(ipc.is_initialized());
}

INSTANTIATE_TEST_SUITE_P(BothRoles, PipeExchange, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "CppServer" : "CppClient"; });

// A value with anything but digits, or with none, is ignored as a whole in favour of 1000000:
// "12k" does not become 12. A leading zero makes the number octal, so "010" gives 8.
TEST(PipeOptions, BuffsizeIsReadOnlyFromDigits) {
    struct Case {
        std::string value;
        std::uint32_t expected;
    };
    const std::vector<Case> cases = {{"4096", 4096U}, {"0x100", 1000000U}, {"12k", 1000000U},
                                     {"", 1000000U},  {"010", 8U},         {"-5", 1000000U}};
    for (const auto& c : cases) {
        SCOPED_TRACE("buffsize '" + c.value + "'");
        IPCWinPipe ipc;
        // A client on a name nobody serves fails at once, after storing role and buffer size.
        try {
            ipc.initialize(
                nullptr, nullptr,
                {{"type", "client"}, {"buffsize", c.value}, {"name", peertest::unique_pipe_name("none")}}, 0);
            // Reached only if something did serve the unique name; the checks after the handler
            // look at the values stored before the failure.
            ADD_FAILURE() << "no exception";
        } catch (const OrvikMesh::OrvikException& e) {
            EXPECT_EQ(std::string(e.what()), exception_text("initialize_pipe", 65, "Could not open pipe."));
        }
        EXPECT_EQ(ipc.get_buffsize(), c.expected);
        EXPECT_EQ(ipc.get_role(), 0);
        EXPECT_FALSE(ipc.is_initialized());
    }
}

// Before initialization both calls return status 1, where a failure on an open pipe throws.
TEST(PipeOptions, UninitializedTransportRefusesWithStatus1) {
    IPCWinPipe ipc;
    std::array<char, 4> buffer{};
    std::uint32_t capacity = buffer.size();
    int received = 0;
    EXPECT_EQ(ipc.send_bytes("a", 1, 0), 1);
    EXPECT_EQ(ipc.receive_bytes(buffer.data(), &capacity, &received, 0), 1);
}

TEST(PipeNames, SocketPathsStayInThePrivateDirectory) {
    const std::string plain = IPCWinPipe::socket_path_for("\\\\.\\pipe\\ipcpipe");
    const std::filesystem::path dir = std::filesystem::path(plain).parent_path();
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(std::filesystem::path(plain).filename(), "pipe-ipcpipe");
    // The directory is open to its owner alone (mode 0700), so other users cannot reach the
    // sockets in it.
    EXPECT_EQ(std::filesystem::status(dir).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    struct Case {
        std::string name;
        std::string file;
    };
    // Letters, digits, dots, dashes and underscores stay; a slash becomes %2F and a space %20. So
    // "../../etc/passwd" turns into one odd file name with no step into another directory, and an
    // empty name still gives a usable file.
    const std::vector<Case> cases = {
        {"\\\\.\\PIPE\\Data", "pipe-Data"},
        {"plain-name_1.x", "pipe-plain-name_1.x"},
        {"../../etc/passwd", "pipe-..%2F..%2Fetc%2Fpasswd"},
        {"a b", "pipe-a%20b"},
        {"", "pipe-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path path = IPCWinPipe::socket_path_for(c.name);
        // Compared with the directory of the plain name, so a name that climbed out of it would
        // fail here.
        EXPECT_EQ(path.parent_path(), dir);
        EXPECT_EQ(path.filename(), c.file);
    }
    // A socket address has a small fixed space for the path, so names of 300 characters must be
    // shortened. These two differ only in their last character, so cutting off the tail would make
    // them collide.
    const std::string longA = IPCWinPipe::socket_path_for(std::string(300, 'a'));
    const std::string longB = IPCWinPipe::socket_path_for(std::string(299, 'a') + "b");
    // Strictly less, because the terminating zero needs a place too.
    EXPECT_LT(longA.size(), sizeof(sockaddr_un{}.sun_path));
    EXPECT_NE(longA, longB);
    EXPECT_EQ(std::filesystem::path(longA).parent_path(), dir);
}

TEST(PipeServer, NoOptionsServesTheDefaultNameWithLargeBuffers) {
    const std::string path = IPCWinPipe::socket_path_for("\\\\.\\pipe\\ipcpipe");
    // The default name is shared with other processes of the same user, so a socket file already
    // there may belong to a running server and is left alone.
    if (std::filesystem::exists(path)) {
        GTEST_SKIP() << "another process serves the default pipe name";
    }
    IPCWinPipe server;
    // A server's initialize() blocks until its client comes, so it needs a thread of its own while
    // the client is set up here.
    std::thread serving([&] { server.initialize(nullptr, nullptr, {}, 0); });
    // Gives the server up to about 10 seconds (1000 times 10 ms) to create its socket file.
    for (int attempt = 0; attempt < 1000 && !std::filesystem::exists(path); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    IPCWinPipe client;
    {
        Watchdog watchdog(15, [&] { peertest::poke_pipe(path); });
        client.initialize(nullptr, nullptr, {{"type", "client"}}, 0);
        // The server's state is read only after the join, when its thread no longer changes it.
        serving.join();
    }
    ASSERT_TRUE(server.is_initialized());
    EXPECT_EQ(server.get_role(), 1);
    // With no option given, the buffer size is the same 1000000 that an unusable value leads to;
    // the 150000 bytes sent below are therefore within the limit.
    EXPECT_EQ(server.get_buffsize(), 1000000U);
    EXPECT_FALSE(std::filesystem::exists(path)) << "a served name is removed once its client came";
    // One message per write, also for a message far above the reader's usual size.
    const std::string large(150000, 'm');
    EXPECT_EQ(client.send_bytes(large.data(), static_cast<int>(large.size()), 0), 0);
    EXPECT_EQ(client.send_bytes("small", 5, 0), 0);
    std::vector<char> buffer(200000);
    std::uint32_t capacity = static_cast<std::uint32_t>(buffer.size());
    int received = 0;
    ASSERT_EQ(server.receive_bytes(buffer.data(), &capacity, &received, 0), 0);
    EXPECT_EQ(received, 150000);
    ASSERT_EQ(server.receive_bytes(buffer.data(), &capacity, &received, 0), 0);
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(received)), "small");
}

TEST(PipeServer, LeftOverSocketFileOfAnEndedServerIsReplaced) {
    const std::string name = peertest::unique_pipe_name("stale");
    const std::string path = IPCWinPipe::socket_path_for(name);
    {
        // A server that ended without removing its file.
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        // Binding creates the file, and closing the descriptor does not remove it. The path stays
        // behind with nobody listening, and a plain second bind to it would fail.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        ::close(fd);
    }
    // Makes sure there is something to replace; without the file the test would prove nothing.
    ASSERT_TRUE(std::filesystem::exists(path));
    // The peer starts while the old file is still in place, so it has to reach the new server, not
    // the dead path.
    PeerProcess peer({"pipe-client", path, "-", "msg:" + to_hex("fresh")});
    IPCWinPipe server;
    {
        Watchdog watchdog(15, [&] {
            peer.kill();
            peertest::poke_pipe(path);
        });
        server.initialize(nullptr, nullptr, {{"name", name}}, 0);
    }
    ASSERT_TRUE(server.is_initialized());
    std::array<char, 16> buffer{};
    std::uint32_t capacity = buffer.size();
    int received = 0;
    ASSERT_EQ(server.receive_bytes(buffer.data(), &capacity, &received, 0), 0);
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(received)), "fresh");
    EXPECT_TRUE(peer.wait());
}

// The counterpart of the left-over file: here the socket file exists too, but a server is waiting
// behind it, so it must not be replaced.
TEST(PipeServer, NameInUseByALiveServerIsRefused) {
    const std::string name = peertest::unique_pipe_name("busy");
    const std::string path = IPCWinPipe::socket_path_for(name);
    IPCWinPipe first;
    std::thread serving([&] { first.initialize(nullptr, nullptr, {{"name", name}}, 0); });
    for (int attempt = 0; attempt < 1000 && !std::filesystem::exists(path); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    IPCWinPipe second;
    try {
        // Called on this thread without a watchdog, because a refused server throws at once
        // instead of waiting for a client.
        second.initialize(nullptr, nullptr, {{"name", name}}, 0);
        ADD_FAILURE() << "no exception";
    } catch (const OrvikMesh::OrvikException& e) {
        EXPECT_EQ(std::string(e.what()), exception_text("initialize_pipe", 87, "CreateNamedPipe failed."));
    }
    EXPECT_FALSE(second.is_initialized());
    // The refused second server left the first one undisturbed: it still gets the real client.
    EXPECT_TRUE(std::filesystem::exists(path));
    // The first server is still blocked in its thread. This client lets its initialize() return,
    // without which the join would not end.
    IPCWinPipe client;
    {
        Watchdog watchdog(15, [&] { peertest::poke_pipe(path); });
        client.initialize(nullptr, nullptr, {{"type", "client"}, {"name", name}}, 0);
        serving.join();
    }
    ASSERT_TRUE(first.is_initialized());
    EXPECT_EQ(client.send_bytes("hi", 2, 0), 0);
    std::array<char, 4> buffer{};
    std::uint32_t capacity = buffer.size();
    int received = 0;
    ASSERT_EQ(first.receive_bytes(buffer.data(), &capacity, &received, 0), 0);
    EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(received)), "hi");
}

} // namespace ipcwinpipe_test
