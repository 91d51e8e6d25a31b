// GroupReader: reads a native group file (.trelg, layout in trelgroupwriter.h): the group names at
// open, and on request the record of one group in one part.
//
// Throws MsgException: ERR_COULDNT_OPEN_STREAM; ERR_FILE_FORMAT_MISMATCH (version not 7, truncated
// file, negative counts or lengths, counts the rest of the file cannot hold); ERR_PART_ID_OUT_OF_BOUND
// (part not in the file, or the reader closed); ERR_GROUP_ID_OUT_OF_BOUND (name not in that kind's list);
// ERR_LOOKUP_TABLE_CORRUPT (no record for that group and part, an offset outside the file, or a record
// whose part id or name differs from the one asked for).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "trel/source/trelbasereader.h"

namespace TRELNativeInterface {

class GroupReader : public BaseReader {
public:
    GroupReader() = default;
    ~GroupReader() override = default;

    // Reads the header and both offset tables; earlier names, maps and tables are replaced.
    void read_header_info() override;

    // The node group names and the element group names, in file order.
    void get_group_names(std::vector<std::string>& nodeGroups, std::vector<std::string>& elemGroups) const;

    // The record of a node (element) group in a part: its ids replace ids, its flag goes to localNumbering.
    void read_part_node_group(std::int32_t partId, std::string groupName, std::vector<std::uint64_t>& ids,
                              bool& localNumbering);
    void read_part_elem_group(std::int32_t partId, std::string groupName, std::vector<std::uint64_t>& ids,
                              bool& localNumbering);

    // Seeks to the record of groupName in partId and checks its part id and name; the read position is
    // then at the record's flag.
    void move_to_group_info(std::int32_t partId, const std::string& groupName,
                            const std::map<std::string, int>& groupMap,
                            const std::vector<std::vector<std::int64_t>>& offsets);

private:
    void read_group(const char* fn, std::int32_t partId, const std::string& groupName,
                    std::vector<std::uint64_t>& ids, bool& localNumbering,
                    const std::map<std::string, int>& groupMap,
                    const std::vector<std::vector<std::int64_t>>& offsets);
    void read_table(std::vector<std::vector<std::int64_t>>& table, std::size_t rows);

    std::vector<std::string> nodeGroupNames;
    std::vector<std::string> elemGroupNames;
    std::map<std::string, int> nodeGroupMap;
    std::map<std::string, int> elemGroupMap;
    std::vector<std::vector<std::int64_t>> nodeOffsets;
    std::vector<std::vector<std::int64_t>> elemOffsets;
};

} // namespace TRELNativeInterface
