/*
 * Holds the transport-independent part of IPC: it turns receiveTimeout into a millisecond count or
 * a fixed deadline, and wraps the virtual receive_bytes so that a failure status becomes an
 * exception.
 */
#include "common/utility/ipc/ipc.h"

#include "common/utility/orvikexception.h"

#include <climits>

using OrvikMesh::OrvikErrorCode;
using OrvikMesh::OrvikException;

IPC::~IPC() = default;

int IPC::receive_timeout_ms() const {
    const auto ms = receiveTimeout.count();
    if (ms <= 0) {
        return -1;
    }
    // Clamped before the cast, since a longer timeout would not fit an int.
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

std::optional<std::chrono::steady_clock::time_point> IPC::receive_deadline() const {
    if (receiveTimeout.count() <= 0) {
        return std::nullopt;
    }
    // Computed once per message: calling this again for each piece would extend the limit.
    return std::chrono::steady_clock::now() + receiveTimeout;
}

int IPC::receive(char** buffer, int* count, int tag) {
    const std::string file = "common/utility/ipc/ipc";
    if (!initialized) {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "IPC tried to communicate before it was initialized.",
                    .file = file, .className = OrvikMesh::class_name_of(*this), .function = "receive",
                    .line = 58);
    }
    // A negative count becomes capacity 0; cast directly, -1 would claim 4294967295 bytes.
    std::uint32_t capacity = *count > 0 ? static_cast<std::uint32_t>(*count) : 0U;
    int received = 0;
    if (receive_bytes(*buffer, &capacity, &received, tag) != 0) {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "Failed to receive bytes in IPC.", .file = file,
                    .className = OrvikMesh::class_name_of(*this), .function = "receive", .line = 62);
    }
    return received;
}
