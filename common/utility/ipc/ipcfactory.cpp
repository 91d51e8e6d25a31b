/*
 * Each call hands the caller sole ownership of a fresh object, still to be initialized, or null,
 * so the result must be tested before use.
 */
#include "common/utility/ipc/ipcfactory.h"

#include "common/utility/ipc/ipcwinpipe.h"
#include "common/utility/ipc/ipcwinsock.h"

#include <iostream>

std::unique_ptr<IPC> IPCFactory::create(IPCType kind) {
    switch (kind) {
    case IPCType::IPCMPI:
        std::cout
            << "This executable was not compiled with MPI, so the factory cannot create the type IPCMPI."
            << std::endl;
        return nullptr;
    case IPCType::IPCSharedMemory:
        std::cout << "Shared memory IPC has not been implemented yet." << std::endl;
        return nullptr;
    case IPCType::IPCWinSock:
        return std::make_unique<IPCWinSock>();
    case IPCType::IPCWinPipe:
        return std::make_unique<IPCWinPipe>();
    }
    // Every case returns, so only a value cast from outside the enumerators, such as 7, gets here.
    std::cout << "The IPCType of " << static_cast<int>(kind) << " is not recognized." << std::endl;
    return nullptr;
}
