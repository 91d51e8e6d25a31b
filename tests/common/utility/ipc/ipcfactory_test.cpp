// The transport factory's kinds and refusals, and IPC::receive's two failures.
#include "common/utility/ipc/ipcfactory.h"
#include "common/utility/ipc/ipcwinpipe.h"
#include "common/utility/ipc/ipcwinsock.h"
#include "common/utility/ipc/peerprocess.h"
#include "common/utility/orvikexception.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// The kinds are plain integers cast to IPCType, so that 7 and -1 can be tried as well. A refusal
// is one line on stdout and a null pointer, not an exception.
TEST(IPCFactory, KindsAndRefusals) {
    struct Case {
        int kind;
        std::string printed; // empty: a transport is made
    };
    const std::vector<Case> cases = {
        {0, "This executable was not compiled with MPI, so the factory cannot create the type IPCMPI.\n"},
        {1, "Shared memory IPC has not been implemented yet.\n"},
        {2, ""},
        {3, ""},
        {7, "The IPCType of 7 is not recognized.\n"},
        {-1, "The IPCType of -1 is not recognized.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        testing::internal::CaptureStdout();
        const std::unique_ptr<IPC> ipc = IPCFactory::create(static_cast<IPCType>(c.kind));
        // Compared for the kinds that succeed too: their expected text is empty, so making a
        // transport must print nothing.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        if (!c.printed.empty()) {
            EXPECT_EQ(ipc, nullptr);
            continue;
        }
        ASSERT_NE(ipc, nullptr);
        EXPECT_FALSE(ipc->is_initialized());
        // Both casts are checked for each transport: kind 2 must be an IPCWinSock and no
        // IPCWinPipe, kind 3 the reverse.
        EXPECT_EQ(c.kind == 2, dynamic_cast<IPCWinSock*>(ipc.get()) != nullptr);
        EXPECT_EQ(c.kind == 3, dynamic_cast<IPCWinPipe*>(ipc.get()) != nullptr);
    }
}

// Builds the complete what() text, which is compared character by character. The reported line is
// part of it: 58 for a transport not yet initialized, 62 for a failed receive.
std::string receive_text(int line, const std::string& message, const std::string& cls) {
    return message + "\n\t\tOrvikErrorCode::ERR_GENERAL occured in \n\t\tcommon/utility/ipc/ipc:" +
           std::to_string(line) + " in\n\t\treceive method of class " + cls;
}

TEST(IPCReceive, UninitializedTransportThrowsWithoutTouchingTheBuffer) {
    for (IPCType kind : {IPCType::IPCWinSock, IPCType::IPCWinPipe}) {
        const std::unique_ptr<IPC> ipc = IPCFactory::create(kind);
        std::array<char, 8> storage{};
        // A visible filler makes any write to the buffer show up, including a write of zeros.
        storage.fill('#');
        char* buffer = storage.data();
        int count = static_cast<int>(storage.size());
        try {
            ipc->receive(&buffer, &count, 0);
            ADD_FAILURE() << "no exception";
        } catch (const OrvikMesh::OrvikException& e) {
            const std::string cls = kind == IPCType::IPCWinSock ? "IPCWinSock" : "IPCWinPipe";
            EXPECT_EQ(std::string(e.what()),
                      receive_text(58, "IPC tried to communicate before it was initialized.", cls));
        }
        EXPECT_EQ(std::string(storage.data(), storage.size()), "########");
        EXPECT_EQ(count, 8);
    }
}

TEST(IPCReceive, ReceivesAMessageAndReportsATransportFailure) {
    // The port is picked first because the peer and the server both need its number. The peer is
    // started before initialize(), which returns only after a client has connected.
    const int port = peertest::free_loopback_port();
    peertest::PeerProcess peer(
        {"tcp-client", "127.0.0.1:" + std::to_string(port), "-", "msg:" + peertest::to_hex("abc"), "close"});
    IPCWinSock ipc;
    {
        // If initialize() is still waiting after 15 seconds, the peer is killed and a connection
        // made to the port, so that the wait ends and the test can fail instead of hanging.
        peertest::Watchdog watchdog(15, [&] {
            peer.kill();
            peertest::poke_tcp("127.0.0.1", port);
        });
        ipc.initialize(nullptr, nullptr, {{"port", std::to_string(port)}}, 0);
    }
    ASSERT_TRUE(ipc.is_initialized());
    std::array<char, 8> storage{};
    char* buffer = storage.data();
    int count = static_cast<int>(storage.size());
    // The result is the payload length, 3; count keeps the capacity of 8 and can be passed again
    // unchanged.
    EXPECT_EQ(ipc.receive(&buffer, &count, 0), 3);
    EXPECT_EQ(std::string(storage.data(), 3), "abc");
    EXPECT_EQ(count, 8);
    testing::internal::CaptureStdout();
    try {
        // The peer closes after its one message, so this call meets the end of the stream where
        // the next length would start. The 0 in the printed line is what a socket read gives on an
        // orderly close.
        ipc.receive(&buffer, &count, 0);
        ADD_FAILURE() << "no exception";
    } catch (const OrvikMesh::OrvikException& e) {
        EXPECT_EQ(std::string(e.what()), receive_text(62, "Failed to receive bytes in IPC.", "IPCWinSock"));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Receive int failed: 0\n");
    // The failure ended the connection: the next attempt is refused up front.
    EXPECT_THROW(ipc.receive(&buffer, &count, 0), OrvikMesh::OrvikException);
    EXPECT_TRUE(peer.wait());
}

} // namespace
