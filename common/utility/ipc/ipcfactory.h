// IPCFactory: turns a transport kind into a new, unconnected transport (ipc.h). It holds no state
// and never throws; its refusals are a line on standard output and a null result.
#pragma once

#include "common/utility/ipc/ipc.h"

#include <memory>

enum class IPCType : int {
    IPCMPI = 0,          // none: this build has no MPI transport
    IPCSharedMemory = 1, // none: not implemented
    IPCWinSock = 2,      // a new IPCWinSock
    IPCWinPipe = 3,      // a new IPCWinPipe
};

class IPCFactory {
public:
    // A new uninitialized transport of the kind. IPCMPI prints "This executable was not compiled
    // with MPI, so the factory cannot create the type IPCMPI.", IPCSharedMemory prints "Shared memory
    // IPC has not been implemented yet.", any other unknown value v prints "The IPCType of <v> is not
    // recognized."; each returns null.
    static std::unique_ptr<IPC> create(IPCType kind);
};
