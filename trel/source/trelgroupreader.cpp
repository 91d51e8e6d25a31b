/*
 * Finds group records through offset tables held in memory. Reading the header fills the name
 * lists, the maps from name to row and from part id to column, and one offset table each for node
 * and element groups. A later request looks up row and column, seeks to the stored offset,
 * confirms that the record belongs to the requested part and group, and then reads its flag and
 * ids. Node and element requests share this path and differ only in the map and table they pass,
 * which must be of the same kind.
 */
#include "trel/source/trelgroupreader.h"

namespace TRELNativeInterface {

namespace {
// A group name as messages quote it: in double quotes, at most its first 80 bytes (names come from
// the file and may be as long as it).
std::string quoted(const std::string& name) {
    // A 100-byte name appears as its first 80 bytes in quotes, followed by "... (100 bytes)".
    return name.size() <= 80
               ? "\"" + name + "\""
               : "\"" + name.substr(0, 80) + "\"... (" + std::to_string(name.size()) + " bytes)";
}

// Smallest record: part id, name length, flag, count.
constexpr std::int64_t kMinRecordBytes = 4 + 4 + 1 + 8;
} // namespace

// Reads the fields in exactly the order GroupWriter::write_header_info writes them. The stream is
// read sequentially here, so a change of order or width must be made on both sides.
void GroupReader::read_header_info() {
    const char* fn = "read_header_info";
    BaseReader::read_header_info();
    // Names are appended and maps are filled by key below, so entries of a previously read file
    // would survive without this reset.
    nodeGroupNames.clear();
    elemGroupNames.clear();
    nodeGroupMap.clear();
    elemGroupMap.clear();
    nodeOffsets.clear();
    elemOffsets.clear();
    partIDs.clear();
    partIDMap.clear();

    numParts = read_int32(fn, "the part count");
    const std::int32_t nodeGroupCount = read_int32(fn, "the node group count");
    const std::int32_t elemGroupCount = read_int32(fn, "the element group count");
    // The counts come from the file and are checked before they size any container. The 4 is the
    // least one entry occupies: a part id, or the length field of an empty name.
    check_count(numParts, 4, fn, "part count");
    check_count(nodeGroupCount, 4, fn, "node group count");
    check_count(elemGroupCount, 4, fn, "element group count");
    partIDs.resize(static_cast<std::size_t>(numParts));
    for (auto& id : partIDs) {
        id = read_int32(fn, "a part id");
    }
    for (std::size_t i = 0; i < partIDs.size(); ++i) {
        // If a part id occurs twice, the later column wins, as it does in the writer's map; group
        // names below behave the same way.
        partIDMap[partIDs[i]] = static_cast<std::int32_t>(i);
    }
    nodeGroupNames.reserve(static_cast<std::size_t>(nodeGroupCount));
    for (std::int32_t i = 0; i < nodeGroupCount; ++i) {
        nodeGroupNames.push_back(read_name());
    }
    elemGroupNames.reserve(static_cast<std::size_t>(elemGroupCount));
    for (std::int32_t i = 0; i < elemGroupCount; ++i) {
        elemGroupNames.push_back(read_name());
    }
    for (std::size_t i = 0; i < nodeGroupNames.size(); ++i) {
        nodeGroupMap[nodeGroupNames[i]] = static_cast<int>(i);
    }
    for (std::size_t i = 0; i < elemGroupNames.size(); ++i) {
        elemGroupMap[elemGroupNames[i]] = static_cast<int>(i);
    }
    // Both tables together: (node + element groups) x parts entries of 8 bytes.
    const std::int64_t groups = static_cast<std::int64_t>(nodeGroupCount) + elemGroupCount;
    // Dividing the remaining bytes avoids a product that could overflow. With 2 parts and 40 bytes
    // left, 40 / 8 / 2 allows 2 groups, so 3 groups, which need 48 bytes, are rejected. The test
    // for numParts > 0 prevents division by zero; without parts the tables hold no entries.
    if (numParts > 0 && groups > remaining_bytes() / 8 / numParts) {
        TREL_THROW(ERR_FILE_FORMAT_MISMATCH,
                   in_file("offset tables of " + std::to_string(groups) + " groups x " +
                           std::to_string(numParts) + " parts do not fit in the rest of the file"),
                   .className = class_name_of(*this), .function = fn);
    }
    read_table(nodeOffsets, nodeGroupNames.size());
    read_table(elemOffsets, elemGroupNames.size());
}

void GroupReader::read_table(std::vector<std::vector<std::int64_t>>& table, std::size_t rows) {
    // Each row gets one column per part id, so partIDs must be filled before this call. The
    // entries are then read row by row, group after group.
    table.assign(rows, std::vector<std::int64_t>(partIDs.size(), -1));
    for (auto& row : table) {
        for (auto& offset : row) {
            offset = read_int64("read_header_info", "a group offset table");
        }
    }
}

void GroupReader::get_group_names(std::vector<std::string>& nodeGroups,
                                  std::vector<std::string>& elemGroups) const {
    nodeGroups = nodeGroupNames;
    elemGroups = elemGroupNames;
}

void GroupReader::read_part_node_group(std::int32_t partId, std::string groupName,
                                       std::vector<std::uint64_t>& ids, bool& localNumbering) {
    read_group("read_part_node_group", partId, groupName, ids, localNumbering, nodeGroupMap, nodeOffsets);
}

void GroupReader::read_part_elem_group(std::int32_t partId, std::string groupName,
                                       std::vector<std::uint64_t>& ids, bool& localNumbering) {
    read_group("read_part_elem_group", partId, groupName, ids, localNumbering, elemGroupMap, elemOffsets);
}

// Leaves the stream just behind the record's name, which is where read_group continues. Both
// lookups finish before the stream is touched, so an unknown part or group does not move the read
// position.
void GroupReader::move_to_group_info(std::int32_t partId, const std::string& groupName,
                                     const std::map<std::string, int>& groupMap,
                                     const std::vector<std::vector<std::int64_t>>& offsets) {
    const char* fn = "move_to_group_info";
    const auto part = partIDMap.find(partId);
    if (part == partIDMap.end()) {
        TREL_THROW(ERR_PART_ID_OUT_OF_BOUND, "", .className = class_name_of(*this), .function = fn);
    }
    const auto group = groupMap.find(groupName);
    if (group == groupMap.end()) {
        TREL_THROW(ERR_GROUP_ID_OUT_OF_BOUND, "", .className = class_name_of(*this), .function = fn);
    }
    // The row comes from groupMap and the column from partIDMap. The checked at() throws
    // std::out_of_range if a caller pairs a map with a table that is too small for it.
    const std::int64_t offset =
        offsets.at(static_cast<std::size_t>(group->second)).at(static_cast<std::size_t>(part->second));
    emptyRecordBudget = kMaxEmptyRecords;
    // An earlier read that hit the end of the file leaves failure flags set, and seekg would then
    // do nothing.
    inStream.clear();
    // Checked before seeking, since a group without a record in this part has the entry -1. The
    // minimum size makes sure that at least the fixed fields of a record can follow.
    check_block_offset(offset, kMinRecordBytes, fn,
                       "the record of group " + quoted(groupName) + " in part " + std::to_string(partId));
    // Table entries count from the start of the data area, not from the start of the file.
    inStream.seekg(dataStart + static_cast<std::streamoff>(offset));
    // The record repeats its part id and name, so a wrong table entry is noticed here instead of
    // returning the ids of another group.
    const std::int32_t storedPart = read_int32(fn, "the part id of a group record");
    if (storedPart != partId) {
        TREL_THROW(ERR_LOOKUP_TABLE_CORRUPT,
                   filePath + ": the record at offset " + std::to_string(offset) + " belongs to part " +
                       std::to_string(storedPart) + ", expected " + std::to_string(partId),
                   .className = class_name_of(*this), .function = fn);
    }
    const std::string storedName = read_name();
    if (storedName != groupName) {
        TREL_THROW(ERR_LOOKUP_TABLE_CORRUPT,
                   filePath + ": the record at offset " + std::to_string(offset) + " belongs to group " +
                       quoted(storedName) + ", expected " + quoted(groupName),
                   .className = class_name_of(*this), .function = fn);
    }
}

void GroupReader::read_group(const char* fn, std::int32_t partId, const std::string& groupName,
                             std::vector<std::uint64_t>& ids, bool& localNumbering,
                             const std::map<std::string, int>& groupMap,
                             const std::vector<std::vector<std::int64_t>>& offsets) {
    move_to_group_info(partId, groupName, groupMap, offsets);
    const auto flag = read_value<std::uint8_t>(fn, "the numbering flag of a group record");
    const auto count = read_value<std::uint64_t>(fn, "the id count of a group record");
    // Compares against the remaining bytes divided by 8, because count * 8 could wrap for a huge
    // count. With 20 bytes left, at most 2 ids are accepted. This also bounds the allocation
    // below.
    if (count > static_cast<std::uint64_t>(remaining_bytes() / 8)) {
        TREL_THROW(ERR_FILE_FORMAT_MISMATCH,
                   in_file("group " + quoted(groupName) + " in part " + std::to_string(partId) + " claims " +
                           std::to_string(count) + " ids, more than the rest of the file holds"),
                   .className = class_name_of(*this), .function = fn);
    }
    // The ids are collected in a local vector, so the caller's ids and localNumbering stay
    // unchanged if a read throws.
    std::vector<std::uint64_t> values(static_cast<std::size_t>(count));
    for (auto& value : values) {
        value = read_value<std::uint64_t>(fn, "the ids of a group record");
    }
    ids = std::move(values);
    localNumbering = flag != 0;
}

} // namespace TRELNativeInterface
