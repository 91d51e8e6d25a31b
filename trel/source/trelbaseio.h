// BaseIO: the part bookkeeping shared by every binary reader and writer of the native file library,
// and the library's small free helpers contains, get_directory and safe_getline.
//
// Binary conventions of the native files (.trelm, .treld, .trelo, .trelg): little-endian, field by
// field, no padding; int32, int64 and float64 fields; the file begins with the int32 format version 7;
// a string is an int32 byte count followed by the bytes. A part lookup table holds one
// {int32 part id, int64 offset} entry per part in the file's part order; offsets count from the data
// start (the position right after the header) and are -1 for a part without a block. Every part block
// begins with its int32 part id.
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <vector>

namespace TRELNativeInterface {

// The native binary format version written first in every file.
inline constexpr std::int32_t kFormatVersion = 7;

class BaseIO {
public:
    BaseIO() = default;
    BaseIO(const BaseIO&) = delete;
    BaseIO& operator=(const BaseIO&) = delete;
    // Resets the bookkeeping with BaseIO::close (not a derived close).
    virtual ~BaseIO();

    // Sets numParts to 0, empties partIDs and partIDMap, sets dataStart to 0. Touches no stream.
    virtual void close();

    // The file's part count and part ids in file order (empty when closed).
    std::int32_t get_num_parts() const { return numParts; }
    const std::vector<std::int32_t>& get_part_ids() const { return partIDs; }

protected:
    std::int32_t numParts = 0;
    std::vector<std::int32_t> partIDs;
    std::map<std::int32_t, std::int32_t> partIDMap; // part id -> index in partIDs and every lookup table
    std::streampos dataStart = 0;
};

// True when some element of values equals value.
bool contains(const std::vector<std::int32_t>& values, std::int32_t value);

// The text before the last '/' or '\\' of path; "." when there is none ("/x" gives "").
std::string get_directory(const std::string& path);

// Removes a file (or a link, not its target) left at path by an earlier writer; whatever else stands
// there (a directory) is not a writer's to remove and stays, so that opening the path then fails and
// says so. Never throws.
void remove_left_file(const std::string& path) noexcept;

// Reads one line ending at LF, CR or CR LF (the terminator is consumed, never stored). At the end of
// input with an empty line sets only eofbit. Returns the stream.
std::istream& safe_getline(std::istream& in, std::string& line);

} // namespace TRELNativeInterface
