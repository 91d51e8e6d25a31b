// GroupWriter: writes a native group file (.trelg): named node and element groups, part by part.
//
// Layout (little-endian): int32 version 7 | int32 numParts | int32 numNodeGroups | int32 numElemGroups |
// int32[numParts] part ids | numNodeGroups strings | numElemGroups strings | node offset table
// (numNodeGroups x numParts int64, row per group) | element offset table (same) | records.
// Record: int32 part id | string group name | uint8 local-numbering flag | uint64 count | uint64[count] ids.
// Table entries are record position minus data start, -1 for a (group, part) without record.
//
// Use: open (BaseWriter::open), write_header_info once, each (group, part) record at most once in any
// order, close. Destroying an open writer closes it too (tables patched, groups kept); the destructor
// never throws and writes a failure to standard error.
//
// Throws MsgException: ERR_HEADER_ALREADY_WRITTEN, ERR_HEADER_NOT_WRITTEN, ERR_STREAM_ALREADY_CLOSED
// (closed writer; at close, a failed write), ERR_PART_ID_OUT_OF_BOUND, ERR_GROUP_ID_OUT_OF_BOUND,
// ERR_PART_ALREADY_WRITTEN; every check runs before anything of the call is written.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "trel/source/trelbasewriter.h"

namespace TRELNativeInterface {

class GroupWriter : public BaseWriter {
public:
    GroupWriter() = default;
    ~GroupWriter() override;

    // Writes the header and both offset tables (all -1).
    void write_header_info(std::vector<std::int32_t> partIds, std::vector<std::string> nodeGroups,
                           std::vector<std::string> elemGroups);

    // Appends the record of one node (element) group in one part.
    void write_part_node_group(std::int32_t partId, std::string groupName, std::vector<std::uint64_t> ids,
                               bool localNumbering);
    void write_part_elem_group(std::int32_t partId, std::string groupName, std::vector<std::uint64_t> ids,
                               bool localNumbering);

    // Rewrites both offset tables when open, resets the writer and closes the file (reports failed writes).
    void close() override;

private:
    void write_group(const char* function, std::int32_t partId, const std::string& groupName,
                     const std::vector<std::uint64_t>& ids, bool localNumbering,
                     const std::map<std::string, int>& groupMap,
                     std::vector<std::vector<std::int64_t>>& offsets);
    void write_table(const std::vector<std::vector<std::int64_t>>& table);

    bool headerWritten = false;
    std::vector<std::string> nodeGroupNames;
    std::vector<std::string> elemGroupNames;
    std::map<std::string, int> nodeGroupMap;
    std::map<std::string, int> elemGroupMap;
    std::vector<std::vector<std::int64_t>> nodeOffsets;
    std::vector<std::vector<std::int64_t>> elemOffsets;
    std::streampos nodeTablePos = 0;
    std::streampos elemTablePos = 0;
};

} // namespace TRELNativeInterface
