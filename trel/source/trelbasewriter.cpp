#include "trel/source/trelbasewriter.h"

#include <cerrno>
#include <cstring>
#include <limits>

namespace TRELNativeInterface {

namespace {
constexpr const char* kFile = "trel/source/trelbasewriter";
}

void BaseWriter::close() {
    bool failed = outStream.fail();
    if (outStream.is_open()) {
        outStream.flush();
        failed = failed || outStream.fail();
        outStream.close();
        failed = failed || outStream.fail();
    }
    outStream.clear();
    const std::string path = filePath;
    filePath.clear();
    BaseIO::close();
    if (failed) {
        throw MsgException(
            MsgErrorCode::ERR_STREAM_ALREADY_CLOSED, kFile, class_name_of(*this), "close", __LINE__,
            path.empty()
                ? std::string("Data was written to a stream that was not open.")
                : "Writing " + path + " failed (disk full or stream closed); the file is incomplete.");
    }
}

void BaseWriter::open(std::string path, bool keepContents) {
    if (outStream.is_open()) {
        throw MsgException(MsgErrorCode::ERR_COULDNT_OPEN_STREAM, kFile, class_name_of(*this), "open", 13,
                           "Was trying to open " + path + " while " + filePath + " is still open");
    }
    outStream.clear();
    const auto mode = keepContents ? (std::ios::in | std::ios::out | std::ios::binary)
                                   : (std::ios::out | std::ios::trunc | std::ios::binary);
    errno = 0;
    outStream.open(path, mode);
    if (outStream.is_open()) {
        filePath = path;
        return;
    }
    const int error = errno;
    outStream.clear();
    throw MsgException(MsgErrorCode::ERR_COULDNT_OPEN_STREAM, kFile, class_name_of(*this), "open", 13,
                       std::string(keepContents ? "Was trying to open " : "Could not create ") + path +
                           (error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string()));
}

void BaseWriter::write_format_version() {
    write_int32(kFormatVersion);
}

std::streampos BaseWriter::write_part_lookup_table(const std::vector<std::int32_t>& ids,
                                                   const std::vector<std::int64_t>& offsets) {
    if (!offsets.empty() && offsets.size() != ids.size()) {
        throw MsgException(MsgErrorCode::ERR_PARAMETERS_DIFF_SIZE, kFile, class_name_of(*this),
                           "write_part_lookup_table", 32, "");
    }
    const std::streampos start = outStream.tellp();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        write_int32(ids[i]);
        write_int64(offsets.empty() ? std::int64_t{-1} : offsets[i]);
    }
    return start;
}

void BaseWriter::write_name(const std::string& name) {
    const std::int32_t length = checked_count(name.size(), "write_name");
    write_int32(length);
    outStream.write(name.data(), length);
}

std::int32_t BaseWriter::checked_count(std::size_t size, const char* function) {
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        throw MsgException(MsgErrorCode::ERR_PARAMETER_WRONG_SIZE, kFile, class_name_of(*this), function,
                           __LINE__, std::to_string(size) + " entries do not fit an int32 count");
    }
    return static_cast<std::int32_t>(size);
}

} // namespace TRELNativeInterface
