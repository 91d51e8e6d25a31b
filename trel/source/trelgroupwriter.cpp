/*
 * Writes the header with placeholder offset tables, appends records behind it, and fills in the
 * tables at the end. write_header_info remembers where both tables and the data area begin;
 * write_group notes each record's offset in memory only, and close seeks back to write the final
 * values. Until close has run, the tables in the file therefore still say that no record exists.
 * Node and element groups share write_group and differ only in the map and table passed to it.
 */
#include "trel/source/trelgroupwriter.h"

#include <iostream>

namespace TRELNativeInterface {

GroupWriter::~GroupWriter() {
    // An exception leaving a destructor would end the program, so a failure can only be reported
    // here. Callers that must react to a failed write should call close themselves.
    try {
        close();
    } catch (const std::exception& error) {
        std::cerr << "error: closing a group file failed: " << error.what() << std::flush;
    }
}

void GroupWriter::write_header_info(std::vector<std::int32_t> partIds, std::vector<std::string> nodeGroups,
                                    std::vector<std::string> elemGroups) {
    const char* fn = "write_header_info";
    if (headerWritten) {
        TREL_THROW(ERR_HEADER_ALREADY_WRITTEN, "", .className = class_name_of(*this), .function = fn);
    }
    if (!outStream.is_open()) {
        TREL_THROW(ERR_STREAM_ALREADY_CLOSED, "", .className = class_name_of(*this), .function = fn);
    }
    // All three sizes are converted before the first write, so a rejected count leaves the file
    // without a partial header.
    const std::int32_t partCount = checked_count(partIds.size(), fn);
    const std::int32_t nodeGroupCount = checked_count(nodeGroups.size(), fn);
    const std::int32_t elemGroupCount = checked_count(elemGroups.size(), fn);
    write_format_version();
    numParts = partCount;
    partIDs = std::move(partIds);
    nodeGroupNames = std::move(nodeGroups);
    elemGroupNames = std::move(elemGroups);
    write_int32(numParts);
    write_int32(nodeGroupCount);
    write_int32(elemGroupCount);
    for (const auto id : partIDs) {
        write_int32(id);
    }
    partIDMap.clear();
    for (std::size_t i = 0; i < partIDs.size(); ++i) {
        // For a repeated part id the later column wins; the column of the earlier one keeps -1.
        partIDMap[partIDs[i]] = static_cast<std::int32_t>(i);
    }
    for (const auto& name : nodeGroupNames) {
        write_name(name);
    }
    for (const auto& name : elemGroupNames) {
        write_name(name);
    }
    nodeGroupMap.clear();
    elemGroupMap.clear();
    for (std::size_t i = 0; i < nodeGroupNames.size(); ++i) {
        nodeGroupMap[nodeGroupNames[i]] = static_cast<int>(i);
    }
    for (std::size_t i = 0; i < elemGroupNames.size(); ++i) {
        elemGroupMap[elemGroupNames[i]] = static_cast<int>(i);
    }
    // Positions are taken immediately before each table is written, because close returns to them.
    nodeTablePos = outStream.tellp();
    // The offset -1 marks a missing record, since 0 is valid: the first record begins exactly at
    // dataStart.
    nodeOffsets.assign(nodeGroupNames.size(), std::vector<std::int64_t>(partIDs.size(), -1));
    write_table(nodeOffsets);
    elemTablePos = outStream.tellp();
    elemOffsets.assign(elemGroupNames.size(), std::vector<std::int64_t>(partIDs.size(), -1));
    write_table(elemOffsets);
    dataStart = outStream.tellp();
    // Set last, because close relies on the table positions and write_group on dataStart once this
    // is true.
    headerWritten = true;
}

void GroupWriter::write_part_node_group(std::int32_t partId, std::string groupName,
                                        std::vector<std::uint64_t> ids, bool localNumbering) {
    write_group("write_part_node_group", partId, groupName, ids, localNumbering, nodeGroupMap, nodeOffsets);
}

void GroupWriter::write_part_elem_group(std::int32_t partId, std::string groupName,
                                        std::vector<std::uint64_t> ids, bool localNumbering) {
    write_group("write_part_elem_group", partId, groupName, ids, localNumbering, elemGroupMap, elemOffsets);
}

void GroupWriter::write_group(const char* function, std::int32_t partId, const std::string& groupName,
                              const std::vector<std::uint64_t>& ids, bool localNumbering,
                              const std::map<std::string, int>& groupMap,
                              std::vector<std::vector<std::int64_t>>& offsets) {
    if (!headerWritten) {
        TREL_THROW(ERR_HEADER_NOT_WRITTEN, "", .className = class_name_of(*this), .function = function);
    }
    if (!outStream.is_open()) {
        TREL_THROW(ERR_STREAM_ALREADY_CLOSED, "", .className = class_name_of(*this), .function = function);
    }
    const auto part = partIDMap.find(partId);
    if (part == partIDMap.end()) {
        TREL_THROW(ERR_PART_ID_OUT_OF_BOUND, "", .className = class_name_of(*this), .function = function);
    }
    const auto group = groupMap.find(groupName);
    if (group == groupMap.end()) {
        TREL_THROW(ERR_GROUP_ID_OUT_OF_BOUND, "", .className = class_name_of(*this), .function = function);
    }
    // A reference into the table, so the assignment below is what close later writes to the file.
    // It also serves as the duplicate check: any offset from 0 up means this group already has a
    // record in this part.
    auto& entry = offsets[static_cast<std::size_t>(group->second)][static_cast<std::size_t>(part->second)];
    if (entry >= 0) {
        TREL_THROW(ERR_PART_ALREADY_WRITTEN, "", .className = class_name_of(*this), .function = function);
    }
    // The name length is tested before the entry is set, so a name that is too long neither marks
    // the record as present nor writes part of it.
    checked_count(groupName.size(), function);
    // Must be taken before the first field is written, since the reader expects the part id at
    // this offset. If dataStart is 200 and the stream stands at 260, the entry is 60.
    entry = static_cast<std::int64_t>(outStream.tellp() - dataStart);
    write_int32(partId);
    write_name(groupName);
    write_value<std::uint8_t>(localNumbering ? 1 : 0);
    // The count is written as 64 bits ahead of the ids, so the reader can check it against the
    // file size before allocating.
    write_value<std::uint64_t>(ids.size());
    detail::LeBlockWriter block(outStream);
    block.put_array(ids.data(), ids.size());
}

// Writes row by row without any size of its own. Patching in place works because the table
// dimensions stay fixed after the header, so the second pass covers exactly the same bytes.
void GroupWriter::write_table(const std::vector<std::vector<std::int64_t>>& table) {
    for (const auto& row : table) {
        for (const auto offset : row) {
            write_int64(offset);
        }
    }
}

void GroupWriter::close() {
    // Without a header there are no table positions to return to, so a file that was only opened
    // is closed as it is.
    if (outStream.is_open() && headerWritten) {
        outStream.seekp(nodeTablePos);
        write_table(nodeOffsets);
        outStream.seekp(elemTablePos);
        write_table(elemOffsets);
    }
    // The state is reset before the base class closes the file, so it is cleared even if that call
    // throws. A repeated close then skips the table rewrite.
    headerWritten = false;
    nodeGroupNames.clear();
    elemGroupNames.clear();
    nodeGroupMap.clear();
    elemGroupMap.clear();
    nodeOffsets.clear();
    elemOffsets.clear();
    nodeTablePos = 0;
    elemTablePos = 0;
    BaseWriter::close();
}

} // namespace TRELNativeInterface
