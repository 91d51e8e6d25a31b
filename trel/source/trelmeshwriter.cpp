/*
 * Writes a mesh file front to back and fills in at the end what was unknown at the start. The
 * header reserves two offset tables, blocks are appended in the caller's order, and the start of
 * each finished block is remembered next to its part id. Closing turns those positions into
 * offsets and overwrites the tables. The header has to come first, since the block writers take
 * the part list and dimension from it.
 */
#include "trel/source/trelmeshwriter.h"

#include <iostream>
#include <map>
#include <string>

namespace TRELNativeInterface {

MeshWriter::~MeshWriter() {
    try {
        // While this destructor runs, the call reaches MeshWriter::close and patches the tables;
        // the base destructor could no longer reach this override.
        close();
    } catch (const std::exception& error) {
        std::cerr << "error: closing a mesh file failed: " << error.what() << std::flush;
    }
}

void MeshWriter::write_header_info(std::int64_t nodeCount, std::int64_t elemCount, std::int32_t dimension,
                                   std::vector<std::int32_t> domainIDs, std::int32_t partitionsTotal,
                                   std::vector<std::int32_t> parts) {
    write_format_version();
    numNodes = nodeCount;
    numElems = elemCount;
    dim = dimension;
    numPartitionsTotal = partitionsTotal;
    const std::int32_t partCount = checked_count(parts.size(), "write_header_info");
    const std::int32_t domainCount = checked_count(domainIDs.size(), "write_header_info");
    partIDs = parts;
    numParts = partCount;
    partIDMap.clear();
    // Parts {5, 7} give 5 -> 0 and 7 -> 1; a repeated id keeps its last index.
    for (std::size_t i = 0; i < partIDs.size(); ++i) {
        partIDMap[partIDs[i]] = static_cast<std::int32_t>(i);
    }
    write_int64(numNodes);
    write_int64(numElems);
    write_int32(dim);
    write_int32(domainCount);
    for (const auto domain : domainIDs) {
        write_int32(domain);
    }
    write_int32(numPartitionsTotal);
    write_int32(numParts);
    // Both table positions are kept because close seeks back to them. The position after the
    // second table is the zero point of all offsets.
    nodalTableStart = write_part_lookup_table(partIDs, {});
    elemTableStart = write_part_lookup_table(partIDs, {});
    dataStart = outStream.tellp();
}

// Callers pass the written list of their own block kind, so a part can have one nodal and one
// element block but not two of either.
void MeshWriter::common_error_checks(std::int32_t partId, const std::vector<std::int32_t>& writtenParts) {
    if (!contains(partIDs, partId)) {
        TREL_THROW(ERR_PART_ID_OUT_OF_BOUND, "", .className = class_name_of(*this), .line = 174);
    }
    if (contains(writtenParts, partId)) {
        TREL_THROW(ERR_PART_ALREADY_WRITTEN, "", .className = class_name_of(*this), .line = 177);
    }
    if (!outStream.is_open()) {
        TREL_THROW(ERR_STREAM_ALREADY_CLOSED, "", .className = class_name_of(*this), .line = 180);
    }
}

void MeshWriter::write_part_nodal(std::int32_t partId, const std::vector<std::int64_t>& ids,
                                  const std::vector<std::int32_t>& partitions,
                                  const std::vector<std::vector<double>>& coords) {
    common_error_checks(partId, writtenNodalParts);
    if (ids.size() != partitions.size() || ids.size() != coords.size()) {
        TREL_THROW(ERR_PARAMETERS_DIFF_SIZE, "", .className = class_name_of(*this), .line = 55);
    }
    const std::int32_t count = checked_count(ids.size(), "write_part_nodal");
    // A negative dimension counts as no coordinates; converted directly it would become a huge
    // size.
    const std::size_t numCoords = dim > 0 ? static_cast<std::size_t>(dim) : 0;
    for (const auto& nodeCoords : coords) {
        // Longer lists pass and their tail is ignored: with dimension 2, {1, 2, 3} is written as
        // 1, 2.
        if (nodeCoords.size() < numCoords) {
            TREL_THROW(ERR_PARAMETER_WRONG_SIZE,
                       coordinate_count_text(static_cast<std::int64_t>(nodeCoords.size())),
                       .className = class_name_of(*this));
        }
    }
    // Taken before the part id, where the offset must lead, and before the block writer starts
    // gathering bytes that the stream position does not yet count.
    const std::streampos blockStart = outStream.tellp();
    detail::LeBlockWriter block(outStream);
    block.put(partId);
    block.put(count);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        block.put(ids[i]);
        block.put(partitions[i]);
        block.put_array(coords[i].data(), numCoords);
    }
    // Recorded after the records are put, so a throw on the way leaves the part's offset at -1.
    // Index i of both lists is the same block.
    writtenNodalParts.push_back(partId);
    nodalPartStarts.push_back(blockStart);
}

void MeshWriter::write_part_element(std::int32_t partId, const std::vector<std::int64_t>& ids,
                                    const std::vector<std::int32_t>& partitions,
                                    const std::vector<std::int32_t>& domains,
                                    const std::vector<ElemGeomType>& types,
                                    const std::vector<std::vector<std::int32_t>>& connectivity) {
    common_error_checks(partId, writtenElemParts);
    if (ids.size() != types.size() || ids.size() != connectivity.size() || ids.size() != partitions.size() ||
        ids.size() != domains.size()) {
        TREL_THROW(ERR_PARAMETERS_DIFF_SIZE, "", .className = class_name_of(*this), .line = 89);
    }
    const std::int32_t count = checked_count(ids.size(), "write_part_element");
    for (std::size_t i = 0; i < ids.size(); ++i) {
        // The file stores the type but no connectivity length, so nine entries for a ten-node type
        // would put the reader 4 bytes off from there on.
        check_element(static_cast<std::int32_t>(types[i]), static_cast<std::int64_t>(connectivity[i].size()),
                      "write_part_element");
    }
    const std::streampos blockStart = outStream.tellp();
    detail::LeBlockWriter block(outStream);
    block.put(partId);
    block.put(count);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        block.put(ids[i]);
        block.put(partitions[i]);
        block.put(domains[i]);
        block.put(static_cast<std::int32_t>(types[i]));
        block.put_array(connectivity[i].data(), connectivity[i].size());
    }
    writtenElemParts.push_back(partId);
    elemPartStarts.push_back(blockStart);
}

void MeshWriter::write_part_nodal(std::int32_t partId, const NodePartData& data) {
    write_part_nodal(partId, data.ids, data.partitions, data.coords);
}

void MeshWriter::write_part_element(std::int32_t partId, const ElementPartData& data) {
    write_part_element(partId, data.ids, data.partitions, data.domains, data.types, data.connectivity);
}

void MeshWriter::close() {
    if (outStream.is_open()) {
        rewrite_table(nodalTableStart, writtenNodalParts, nodalPartStarts);
        rewrite_table(elemTableStart, writtenElemParts, elemPartStarts);
    }
    nodalTableStart = 0;
    elemTableStart = 0;
    numNodes = 0;
    numElems = 0;
    dim = 0;
    numPartitionsTotal = 0;
    writtenNodalParts.clear();
    writtenElemParts.clear();
    nodalPartStarts.clear();
    elemPartStarts.clear();
    // Comes last because it can throw for failed writes; the fields above are already reset by
    // then.
    BaseWriter::close();
}

// An unknown code yields a negative node count, tested first so that it is not reported as a
// length mismatch.
void MeshWriter::check_element(std::int32_t typeCode, std::int64_t nodeCount, const char* function) {
    const std::int32_t expected = get_num_nodes_of_code(typeCode);
    if (expected < 0) {
        TREL_THROW(ERR_NOT_IMPLEMENTED,
                   "Element type code " + std::to_string(typeCode) + " has no node count.",
                   .className = class_name_of(*this), .function = function);
    }
    if (expected != nodeCount) {
        TREL_THROW(ERR_PARAMETER_WRONG_SIZE,
                   "An element of type " + std::to_string(typeCode) + " has " + std::to_string(nodeCount) +
                       " connectivity entries, expected " + std::to_string(expected) + ".",
                   .className = class_name_of(*this), .function = function);
    }
}

std::string MeshWriter::coordinate_count_text(std::int64_t numCoords) const {
    return "A node has " + std::to_string(numCoords) + " coordinates, the mesh dimension is " +
           std::to_string(dim) + ".";
}

// Overwrites a placeholder count, then returns to the end. For a block at 100 the count sits at
// 104; five 36-byte nodes end at 288, where writing resumes. Gathered bytes must have reached the
// stream first, or the saved end would be too low.
std::streampos MeshWriter::patch_count(std::streampos countPosition, std::int32_t count) {
    const std::streampos endPosition = outStream.tellp();
    outStream.seekp(countPosition);
    write_int32(count);
    outStream.seekp(endPosition);
    return endPosition;
}

// Puts block positions, kept in writing order, into header order. With header parts {1, 2, 3}, a
// data start of 500 and blocks for 3 at 500 and 1 at 800, the offsets are {300, -1, 0}.
void MeshWriter::rewrite_table(std::streampos tableStart, const std::vector<std::int32_t>& writtenParts,
                               const std::vector<std::streampos>& partStarts) {
    std::map<std::int32_t, std::size_t> written;
    for (std::size_t i = 0; i < writtenParts.size(); ++i) {
        written[writtenParts[i]] = i;
    }
    std::vector<std::int64_t> offsets(partIDs.size(), -1);
    for (std::size_t i = 0; i < partIDs.size(); ++i) {
        const auto found = written.find(partIDs[i]);
        if (found != written.end()) {
            offsets[i] = static_cast<std::int64_t>(partStarts[found->second] - dataStart);
        }
    }
    // The part list is the one the header was written with, so the new table covers the
    // placeholders exactly and leaves the bytes after it alone.
    outStream.seekp(tableStart);
    write_part_lookup_table(partIDs, offsets);
}

} // namespace TRELNativeInterface
