// IPCWinPipe client against a server that never takes it: the connection attempt gives up after
// 10 seconds with the time-out error.
#include "common/utility/ipc/ipcwinpipe.h"
#include "common/utility/ipc/peerprocess.h"
#include "common/utility/orvikexception.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

namespace {

TEST(PipeClientSlow, BusyServerMakesTheClientTimeOut) {
    const std::string name = peertest::unique_pipe_name("busy-slow");
    const std::string path = IPCWinPipe::socket_path_for(name);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(addr.sun_path));
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // A server with room for one waiting client that never accepts; the first client fills it.
    const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    const int waiting = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    ASSERT_EQ(::connect(waiting, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);

    IPCWinPipe client;
    try {
        client.initialize(nullptr, nullptr, {{"type", "client"}, {"name", name}}, 0);
        ADD_FAILURE() << "no exception";
    } catch (const OrvikMesh::OrvikException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Could not open pipe, and timeout failed.\n\t\tOrvikErrorCode::ERR_GENERAL "
                  "occured in \n\t\tcommon/utility/ipc/ipcwinpipe:69 in\n\t\tinitialize_pipe "
                  "method of class IPCWinPipe");
    }
    EXPECT_FALSE(client.is_initialized());
    ::close(waiting);
    ::close(listener);
    ::unlink(path.c_str());
}

} // namespace
