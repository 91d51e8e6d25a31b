#include "common/utility/ipc/ipc.h"

#include "common/utility/orvikexception.h"

using OrvikMesh::OrvikErrorCode;
using OrvikMesh::OrvikException;

IPC::~IPC() = default;

int IPC::receive(char** buffer, int* count, int tag) {
    const std::string file = "common/utility/ipc/ipc";
    if (!initialized) {
        throw OrvikException(OrvikErrorCode::ERR_GENERAL, file, OrvikMesh::class_name_of(*this), "receive",
                             58, "IPC tried to communicate before it was initialized.");
    }
    std::uint32_t capacity = *count > 0 ? static_cast<std::uint32_t>(*count) : 0U;
    int received = 0;
    if (receive_bytes(*buffer, &capacity, &received, tag) != 0) {
        throw OrvikException(OrvikErrorCode::ERR_GENERAL, file, OrvikMesh::class_name_of(*this), "receive",
                             62, "Failed to receive bytes in IPC.");
    }
    return received;
}
