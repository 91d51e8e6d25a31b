#include "trel/source/trelbasereader.h"

namespace TRELNativeInterface {

namespace {
constexpr const char* kFile = "trel/source/trelbasereader";
}

void BaseReader::close() {
    if (inStream.is_open()) {
        inStream.close();
    }
    inStream.clear();
    filePath.clear();
    fileSize = 0;
    BaseIO::close();
}

void BaseReader::open(std::string path) {
    if (inStream.is_open()) {
        close();
    }
    inStream.clear();
    inStream.open(path, std::ios::in | std::ios::binary);
    if (!inStream.is_open()) {
        inStream.clear();
        throw MsgException(MsgErrorCode::ERR_COULDNT_OPEN_STREAM, kFile, class_name_of(*this), "open", 13,
                           "Was trying to open " + path);
    }
    filePath = path;
    inStream.seekg(0, std::ios::end);
    const std::streamoff end = inStream.tellg();
    fileSize = end > 0 ? static_cast<std::int64_t>(end) : 0;
    inStream.clear();
    inStream.seekg(0, std::ios::beg);
    read_header_info();
    dataStart = inStream.tellg();
}

void BaseReader::read_header_info() {
    std::int32_t version = -1;
    const bool complete = detail::read_le(inStream, version);
    if (version != kFormatVersion) {
        throw MsgException(MsgErrorCode::ERR_FILE_FORMAT_MISMATCH, kFile, class_name_of(*this),
                           "read_header_info", 67,
                           complete ? filePath + ": format version " + std::to_string(version) +
                                          ", expected " + std::to_string(kFormatVersion)
                                    : filePath + ": the file is too short to hold the format version");
    }
}

void BaseReader::move_to_partition(std::int32_t partId, const std::vector<std::int64_t>& offsets) {
    const auto found = partIDMap.find(partId);
    if (found == partIDMap.end()) {
        throw MsgException(MsgErrorCode::ERR_PART_ID_OUT_OF_BOUND, kFile, class_name_of(*this),
                           "move_to_partition", __LINE__, "");
    }
    const auto index = static_cast<std::size_t>(found->second);
    if (index >= offsets.size()) {
        throw_corrupt("move_to_partition", "the lookup table has no entry for part " + std::to_string(partId),
                      __LINE__);
    }
    emptyRecordBudget = kMaxEmptyRecords;
    inStream.clear();
    check_block_offset(offsets[index], 4, "move_to_partition", "the block of part " + std::to_string(partId));
    inStream.seekg(dataStart + static_cast<std::streamoff>(offsets[index]));
    std::int32_t stored = 0;
    if (!detail::read_le(inStream, stored)) {
        throw_truncated("move_to_partition", "the part id of a block");
    }
    if (stored != partId) {
        throw MsgException(
            MsgErrorCode::ERR_LOOKUP_TABLE_CORRUPT, kFile, class_name_of(*this), "move_to_partition", 58,
            filePath + ": the block at offset " + std::to_string(offsets[index]) + " begins with part id " +
                std::to_string(stored) + ", expected " + std::to_string(partId));
    }
}

void BaseReader::read_part_lookup_table(std::vector<std::int64_t>& offsets) {
    check_count(numParts, 12, "read_part_lookup_table", "part lookup table");
    const auto count = static_cast<std::size_t>(numParts);
    partIDs.resize(count);
    offsets.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        partIDs[i] = read_int32("read_part_lookup_table", "a part id of the lookup table");
        offsets[i] = read_int64("read_part_lookup_table", "an offset of the lookup table");
    }
    for (std::size_t i = 0; i < count; ++i) {
        partIDMap[partIDs[i]] = static_cast<std::int32_t>(i);
    }
}

std::string BaseReader::read_name() {
    const std::int32_t length = read_int32("read_name", "a string length");
    check_count(length, 1, "read_name", "string length");
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (length > 0 && !inStream.read(bytes.data(), length)) {
        throw_truncated("read_name", "a string");
    }
    const auto zero = bytes.find('\0');
    if (zero != std::string::npos) {
        bytes.resize(zero);
    }
    return bytes;
}

void BaseReader::read_float64s(double* out, std::size_t count, const char* function, const char* what) {
    constexpr std::size_t kChunk = 256;
    unsigned char bytes[kChunk * 8];
    while (count > 0) {
        const std::size_t n = count < kChunk ? count : kChunk;
        if (!inStream.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(8 * n))) {
            throw_truncated(function, what);
        }
        for (std::size_t i = 0; i < n; ++i) {
            out[i] = detail::decode_le<double>(bytes + 8 * i);
        }
        out += n;
        count -= n;
    }
}

std::int64_t BaseReader::remaining_bytes() {
    const std::streamoff position = inStream.tellg();
    if (position < 0 || position > fileSize) {
        return 0;
    }
    return fileSize - static_cast<std::int64_t>(position);
}

void BaseReader::check_count(std::int64_t count, std::int64_t bytesEach, const char* function,
                             const char* what) {
    if (count < 0) {
        throw_format(function, std::string(what) + " " + std::to_string(count) + " is negative", __LINE__);
    }
    if (bytesEach <= 0) {
        if (count > emptyRecordBudget) {
            throw_format(function,
                         std::string(what) + " " + std::to_string(count) + " exceeds the limit of " +
                             std::to_string(kMaxEmptyRecords) + " records without content",
                         __LINE__);
        }
        emptyRecordBudget -= count;
        return;
    }
    const std::int64_t remaining = remaining_bytes();
    if (count > remaining / bytesEach) {
        throw_format(function,
                     std::string(what) + " " + std::to_string(count) + " needs at least " +
                         std::to_string(bytesEach) + " bytes each, but only " + std::to_string(remaining) +
                         " bytes remain",
                     __LINE__);
    }
}

void BaseReader::check_block_offset(std::int64_t offset, std::int64_t minBytes, const char* function,
                                    const std::string& what) {
    if (offset < 0) {
        throw_corrupt(function, what + " is missing (offset " + std::to_string(offset) + ")", __LINE__);
    }
    const std::int64_t start = static_cast<std::int64_t>(static_cast<std::streamoff>(dataStart));
    if (start < 0 || offset > fileSize - start || fileSize - start - offset < minBytes) {
        throw_corrupt(function,
                      what + " at offset " + std::to_string(offset) + " lies beyond the end of the file (" +
                          std::to_string(fileSize) + " bytes)",
                      __LINE__);
    }
}

void BaseReader::throw_truncated(const char* function, const char* what) {
    throw MsgException(MsgErrorCode::ERR_FILE_FORMAT_MISMATCH, kFile, class_name_of(*this), function,
                       __LINE__, filePath + ": the file ends inside " + what);
}

void BaseReader::throw_format(const char* function, const std::string& what, int line) {
    throw MsgException(MsgErrorCode::ERR_FILE_FORMAT_MISMATCH, kFile, class_name_of(*this), function, line,
                       filePath + ": " + what);
}

void BaseReader::throw_corrupt(const char* function, const std::string& what, int line) {
    throw MsgException(MsgErrorCode::ERR_LOOKUP_TABLE_CORRUPT, kFile, class_name_of(*this), function, line,
                       filePath + ": " + what);
}

} // namespace TRELNativeInterface
