/*
 * Opens a native file, measures it, and gives derived readers checked access to its fields. The
 * order matters: open takes the file size before the virtual read_header_info runs, because the
 * count checks compare against it, and takes the data start after it, because block offsets count
 * from there. The part lookup table fills partIDMap, which move_to_partition uses to turn a part
 * id into an offset, seek there and confirm the id. The read position of the one stream is shared
 * state, so fields must be read in file order.
 */
#include "trel/source/trelbasereader.h"

namespace TRELNativeInterface {

void BaseReader::close() {
    if (inStream.is_open()) {
        inStream.close();
    }
    // The error flags outlive the closed file, so they are cleared here as well as before the next
    // open.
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
        TREL_THROW(ERR_COULDNT_OPEN_STREAM, "Was trying to open " + path, .className = class_name_of(*this),
                   .line = 13);
    }
    filePath = path;
    // The size is the position at the end of the file. A failed tellg gives -1, which becomes 0,
    // so a count of records with content then passes only if it is zero.
    inStream.seekg(0, std::ios::end);
    const std::streamoff end = inStream.tellg();
    fileSize = end > 0 ? static_cast<std::int64_t>(end) : 0;
    inStream.clear();
    inStream.seekg(0, std::ios::beg);
    // Virtual call: a derived reader consumes its whole header here, and whatever position it
    // leaves behind becomes the data start.
    read_header_info();
    dataStart = inStream.tellg();
}

void BaseReader::read_header_info() {
    // A short read leaves the -1 in place, which differs from the format version, so a truncated
    // file reaches the same throw and complete only selects the message.
    std::int32_t version = -1;
    const bool complete = detail::read_le(inStream, version);
    if (version != kFormatVersion) {
        TREL_THROW(ERR_FILE_FORMAT_MISMATCH,
                   complete ? filePath + ": format version " + std::to_string(version) + ", expected " +
                                  std::to_string(kFormatVersion)
                            : filePath + ": the file is too short to hold the format version",
                   .className = class_name_of(*this), .line = 67);
    }
}

void BaseReader::move_to_partition(std::int32_t partId, const std::vector<std::int64_t>& offsets) {
    const auto found = partIDMap.find(partId);
    if (found == partIDMap.end()) {
        TREL_THROW(ERR_PART_ID_OUT_OF_BOUND, "", .className = class_name_of(*this));
    }
    const auto index = static_cast<std::size_t>(found->second);
    // The index comes from partIDMap but offsets is the caller's table, so their lengths have to
    // be compared before indexing.
    if (index >= offsets.size()) {
        TREL_THROW(ERR_LOOKUP_TABLE_CORRUPT,
                   in_file("the lookup table has no entry for part " + std::to_string(partId)),
                   .className = class_name_of(*this));
    }
    emptyRecordBudget = kMaxEmptyRecords;
    // An earlier read that hit the end of the file leaves failbit set, and both tellg and seekg
    // would fail until it is cleared.
    inStream.clear();
    // The 4 bytes are the int32 part id that begins every block, the least a block can hold.
    check_block_offset(offsets[index], 4, "move_to_partition", "the block of part " + std::to_string(partId));
    inStream.seekg(dataStart + static_cast<std::streamoff>(offsets[index]));
    std::int32_t stored = 0;
    if (!detail::read_le(inStream, stored)) {
        TREL_THROW(ERR_FILE_FORMAT_MISMATCH, in_file("the file ends inside the part id of a block"),
                   .className = class_name_of(*this));
    }
    if (stored != partId) {
        TREL_THROW(ERR_LOOKUP_TABLE_CORRUPT,
                   filePath + ": the block at offset " + std::to_string(offsets[index]) +
                       " begins with part id " + std::to_string(stored) + ", expected " +
                       std::to_string(partId),
                   .className = class_name_of(*this), .line = 58);
    }
}

void BaseReader::read_part_lookup_table(std::vector<std::int64_t>& offsets) {
    // An entry takes 12 bytes, 4 for the id and 8 for the offset. numParts must already be set;
    // with 120 bytes left, 10 parts pass and 11 throw before either vector is resized.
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
    // Checked before the string is allocated, so a corrupt length cannot ask for more memory than
    // the file has bytes left.
    check_count(length, 1, "read_name", "string length");
    std::string bytes(static_cast<std::size_t>(length), '\0');
    if (length > 0 && !inStream.read(bytes.data(), length)) {
        TREL_THROW(ERR_FILE_FORMAT_MISMATCH, in_file("the file ends inside a string"),
                   .className = class_name_of(*this));
    }
    // All length bytes have been consumed by now, so cutting the text does not shift the next
    // field: a length of 4 with the bytes a, b, zero, c returns "ab" and reading goes on after c.
    const auto zero = bytes.find('\0');
    if (zero != std::string::npos) {
        bytes.resize(zero);
    }
    return bytes;
}

// Decodes through a fixed buffer of 256 values, so 600 values take reads of 256, 256 and 88. When
// a later chunk fails, the values of the earlier chunks are already in out.
void BaseReader::read_float64s(double* out, std::size_t count, const char* function, const char* what) {
    constexpr std::size_t kChunk = 256;
    unsigned char bytes[kChunk * 8];
    while (count > 0) {
        const std::size_t n = count < kChunk ? count : kChunk;
        if (!inStream.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(8 * n))) {
            TREL_THROW(ERR_FILE_FORMAT_MISMATCH, in_file(std::string("the file ends inside ") + what),
                       .className = class_name_of(*this), .function = function);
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
    // tellg gives -1 on a failed stream; answering 0 makes the callers' checks refuse instead of
    // computing with a negative position.
    if (position < 0 || position > fileSize) {
        return 0;
    }
    return fileSize - static_cast<std::int64_t>(position);
}

void BaseReader::check_count(std::int64_t count, std::int64_t bytesEach, const char* function,
                             const char* what) {
    if (count < 0) {
        TREL_THROW(ERR_FILE_FORMAT_MISMATCH,
                   in_file(std::string(what) + " " + std::to_string(count) + " is negative"),
                   .className = class_name_of(*this), .function = function);
    }
    // Records without bytes cannot be measured against the file size. Each accepted count is
    // deducted from the shared budget, so several counts add up: after 1,000,000 of the 1,048,576,
    // a further 50,000 is refused.
    if (bytesEach <= 0) {
        if (count > emptyRecordBudget) {
            TREL_THROW(ERR_FILE_FORMAT_MISMATCH,
                       in_file(std::string(what) + " " + std::to_string(count) + " exceeds the limit of " +
                               std::to_string(kMaxEmptyRecords) + " records without content"),
                       .className = class_name_of(*this), .function = function);
        }
        emptyRecordBudget -= count;
        return;
    }
    const std::int64_t remaining = remaining_bytes();
    // Dividing avoids the overflow that count * bytesEach could cause with a huge count. The
    // quotient rounds down: 100 bytes left at 12 each allow 8 records, and 9 are refused.
    if (count > remaining / bytesEach) {
        TREL_THROW(ERR_FILE_FORMAT_MISMATCH,
                   in_file(std::string(what) + " " + std::to_string(count) + " needs at least " +
                           std::to_string(bytesEach) + " bytes each, but only " + std::to_string(remaining) +
                           " bytes remain"),
                   .className = class_name_of(*this), .function = function);
    }
}

void BaseReader::check_block_offset(std::int64_t offset, std::int64_t minBytes, const char* function,
                                    const std::string& what) {
    if (offset < 0) {
        TREL_THROW(ERR_LOOKUP_TABLE_CORRUPT,
                   in_file(what + " is missing (offset " + std::to_string(offset) + ")"),
                   .className = class_name_of(*this), .function = function);
    }
    const std::int64_t start = static_cast<std::int64_t>(static_cast<std::streamoff>(dataStart));
    // Only subtracts, since adding a huge offset to start could overflow. With a file of 1000
    // bytes, a data start of 100 and minBytes 4, offset 896 leaves exactly 4 bytes and passes,
    // while 897 is refused.
    if (start < 0 || offset > fileSize - start || fileSize - start - offset < minBytes) {
        TREL_THROW(ERR_LOOKUP_TABLE_CORRUPT,
                   in_file(what + " at offset " + std::to_string(offset) +
                           " lies beyond the end of the file (" + std::to_string(fileSize) + " bytes)"),
                   .className = class_name_of(*this), .function = function);
    }
}

std::string BaseReader::in_file(const std::string& what) const {
    return filePath + ": " + what;
}

} // namespace TRELNativeInterface
