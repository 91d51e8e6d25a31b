// BaseReader: the base of every binary reader of the native file library. It owns an input file
// stream and reads the format version, part lookup tables and strings, and seeks to part blocks.
//
// Everything read from a file is checked before it is used: a read past the end of the file, a
// negative count or length, or a count whose records cannot fit in the rest of the file throws
// MsgException ERR_FILE_FORMAT_MISMATCH; an offset outside the file, an offset of -1 (a part without a
// block) or a block that does not begin with the expected id throws ERR_LOOKUP_TABLE_CORRUPT. The
// comments of these exceptions name the file and what is wrong. No buffer is sized from the file
// before its size has been checked against the bytes that remain.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "trel/source/internal/trelbinary.h" // detail::read_le: the field templates below
#include "trel/source/trelbaseio.h"
#include "trel/source/trelexception.h"

namespace TRELNativeInterface {

class BaseReader : public BaseIO {
public:
    BaseReader() = default;
    ~BaseReader() override = default;

    // Closes the stream, then BaseIO::close.
    void close() override;

    // Opens path for binary input, runs read_header_info (the derived one) and records the read
    // position after it as the data start. Throws ERR_COULDNT_OPEN_STREAM ("Was trying to open " + path)
    // when the file cannot be opened, and whatever the header reader throws (the stream then stays open
    // and the data start keeps its old value). An open reader is closed first.
    virtual void open(std::string path);

    // Reads the format version; anything but 7 (also a file too short to hold it) throws
    // ERR_FILE_FORMAT_MISMATCH. Derived readers call it first and then read their own fields.
    virtual void read_header_info();

    // Seeks to the block of partId through one lookup table's offsets and checks that the block begins
    // with partId; afterwards the read position is right behind that id. Throws ERR_PART_ID_OUT_OF_BOUND
    // for a part not in the file, ERR_LOOKUP_TABLE_CORRUPT for an offset of -1 or outside the file or a
    // block that begins with another id.
    void move_to_partition(std::int32_t partId, const std::vector<std::int64_t>& offsets);

    // Reads numParts lookup-table entries into partIDs and offsets and maps each id to its index in
    // partIDMap (for a repeated id the last entry wins; the map is not emptied first).
    void read_part_lookup_table(std::vector<std::int64_t>& offsets);

    // Reads an int32 count n and n bytes; returns the bytes up to the first zero byte among them.
    std::string read_name();

    bool is_open() const { return inStream.is_open(); }
    // Path given to the last open (empty when closed).
    const std::string& get_file_path() const { return filePath; }

protected:
    // One little-endian field; the end of the file throws ERR_FILE_FORMAT_MISMATCH naming what.
    template <detail::BinaryField T>
    T read_value(const char* function, const char* what) {
        T value{};
        if (!detail::read_le(inStream, value)) {
            TREL_THROW(ERR_FILE_FORMAT_MISMATCH, in_file(std::string("the file ends inside ") + what),
                       .className = class_name_of(*this), .function = function);
        }
        return value;
    }
    std::int32_t read_int32(const char* function, const char* what) {
        return read_value<std::int32_t>(function, what);
    }
    std::int64_t read_int64(const char* function, const char* what) {
        return read_value<std::int64_t>(function, what);
    }
    double read_float64(const char* function, const char* what) { return read_value<double>(function, what); }
    // count float64 values into out.
    void read_float64s(double* out, std::size_t count, const char* function, const char* what);

    // Bytes between the read position and the end of the file.
    std::int64_t remaining_bytes();
    // Refuses (ERR_FILE_FORMAT_MISMATCH) a negative count and a count of records of bytesEach bytes
    // that the rest of the file cannot hold. Records of no bytes draw on a budget of
    // kMaxEmptyRecords per read operation (reset by move_to_partition), so no count allocates
    // without bound.
    void check_count(std::int64_t count, std::int64_t bytesEach, const char* function, const char* what);
    // Refuses (ERR_LOOKUP_TABLE_CORRUPT) an offset of -1 or one whose block of at least minBytes bytes
    // would not lie inside the file.
    void check_block_offset(std::int64_t offset, std::int64_t minBytes, const char* function,
                            const std::string& what);
    // "<path>: <what>": the comments of a failure that concerns the file's contents.
    std::string in_file(const std::string& what) const;

    static constexpr std::int64_t kMaxEmptyRecords = std::int64_t{1} << 20;

    std::ifstream inStream;
    std::string filePath;
    std::int64_t fileSize = 0;
    std::int64_t emptyRecordBudget = kMaxEmptyRecords;
};

} // namespace TRELNativeInterface
