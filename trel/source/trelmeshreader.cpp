/*
 * Decodes a native mesh file, testing a stored count against the bytes it needs before sizing a
 * list by it. Reading the header fills the part map, the dimension and one offset list per block
 * kind. A part read then checks part and stream, seeks through the matching offsets and decodes
 * the records field by field. The reads share one stream position, so each starts with its own
 * seek and calls on one reader must not overlap.
 */
#include "trel/source/trelmeshreader.h"

namespace TRELNativeInterface {

namespace {
// Smallest element record: id, partition, domain, type.
constexpr std::int64_t kMinElementBytes = 8 + 4 + 4 + 4;
} // namespace

// Fields are consumed in file order, so a change here needs the same change in
// MeshWriter::write_header_info.
void MeshReader::read_header_info() {
    BaseReader::read_header_info();
    const char* fn = "read_header_info";
    numNodes = read_int64(fn, "the node count");
    numElems = read_int64(fn, "the element count");
    dim = read_int32(fn, "the dimension");
    // A dimension of -2, say, would make the node record size in read_part_nodal 12 - 16 = -4
    // bytes.
    if (numNodes < 0 || numElems < 0 || dim < 0) {
        TREL_THROW(ERR_FILE_FORMAT_MISMATCH,
                   in_file("negative node count, element count or dimension (" + std::to_string(numNodes) +
                           ", " + std::to_string(numElems) + ", " + std::to_string(dim) + ")"),
                   .className = class_name_of(*this), .function = fn);
    }
    const std::int32_t domainCount = read_int32(fn, "the domain count");
    check_count(domainCount, 4, fn, "domain count");
    domainIDs.assign(static_cast<std::size_t>(domainCount), 0);
    for (auto& domain : domainIDs) {
        domain = read_int32(fn, "a domain id");
    }
    numPartitionsTotal = read_int32(fn, "the total partition count");
    if (numPartitionsTotal < 0) {
        TREL_THROW(ERR_FILE_FORMAT_MISMATCH,
                   in_file("negative total partition count " + std::to_string(numPartitionsTotal)),
                   .className = class_name_of(*this), .function = fn);
    }
    numParts = read_int32(fn, "the part count");
    // A part takes 24 bytes: a 4-byte id and an 8-byte offset in each of the two tables.
    check_count(numParts, 24, fn, "part count");
    partIDMap.clear();
    read_part_lookup_table(nodalOffsets);
    // The second table read replaces partIDs, hence the copy. The comparison covers order too: {1,
    // 2} against {2, 1} is refused, so one part index serves both offset lists.
    const std::vector<std::int32_t> nodalParts = partIDs;
    partIDMap.clear();
    read_part_lookup_table(elemOffsets);
    if (nodalParts != partIDs) {
        TREL_THROW(ERR_LOOKUP_TABLE_CORRUPT,
                   in_file("the nodal and element lookup tables list different parts"),
                   .className = class_name_of(*this), .function = fn);
    }
}

void MeshReader::common_error_checks(std::int32_t partId) {
    if (partIDMap.find(partId) == partIDMap.end()) {
        TREL_THROW(ERR_PART_ID_OUT_OF_BOUND, "", .className = class_name_of(*this), .line = 120);
    }
    if (!inStream.is_open()) {
        TREL_THROW(ERR_STREAM_ALREADY_CLOSED, "", .className = class_name_of(*this), .line = 123);
    }
}

// Expects the stream just past the block's part id. Callers size lists from the result, so a
// corrupt count has to fail here and not in a huge allocation.
std::int32_t MeshReader::read_block_count(std::int64_t bytesEach, const char* function, const char* what) {
    const std::int32_t count = read_int32(function, what);
    check_count(count, bytesEach, function, what);
    return count;
}

void MeshReader::read_part_nodal(std::int32_t partId, std::vector<std::int64_t>& ids,
                                 std::vector<std::int32_t>& partitions,
                                 std::vector<std::vector<double>>& coords) {
    const char* fn = "read_part_nodal";
    common_error_checks(partId);
    // Checks and seek precede the clears, so a part refused by them leaves the caller's lists as
    // they were.
    move_to_partition(partId, nodalOffsets);
    ids.clear();
    partitions.clear();
    coords.clear();
    // An 8-byte id, a 4-byte partition and 8 bytes per coordinate: 36 bytes in three dimensions.
    // The cast widens dim first, as the product could overflow 32 bits.
    const std::int32_t count = read_block_count(12 + 8 * static_cast<std::int64_t>(dim), fn, "node count");
    const auto n = static_cast<std::size_t>(count);
    const auto d = static_cast<std::size_t>(dim);
    ids.resize(n);
    partitions.resize(n);
    coords.resize(n); // n > 0 bounds d by the file size, checked above
    for (auto& nodeCoords : coords) {
        nodeCoords.assign(d, 0.0);
    }
    for (std::size_t i = 0; i < n; ++i) {
        ids[i] = read_int64(fn, "a node id");
        partitions[i] = read_int32(fn, "a node partition");
        // With dimension 0 the record ends after the partition and the coordinate lists stay
        // empty.
        if (d > 0) {
            read_float64s(coords[i].data(), d, fn, "node coordinates");
        }
    }
}

NodePartData MeshReader::read_part_nodal(std::int32_t partId) {
    NodePartData data;
    read_part_nodal(partId, data.ids, data.partitions, data.coords);
    return data;
}

void MeshReader::read_part_element(std::int32_t partId, std::vector<std::int64_t>& ids,
                                   std::vector<std::int32_t>& partitions, std::vector<std::int32_t>& domains,
                                   std::vector<ElemGeomType>& types,
                                   std::vector<std::vector<std::int32_t>>& connectivity) {
    const char* fn = "read_part_element";
    common_error_checks(partId);
    move_to_partition(partId, elemOffsets);
    ids.clear();
    partitions.clear();
    domains.clear();
    types.clear();
    connectivity.clear();
    // Record length varies with the element type, so the count is tested against the 20 bytes all
    // records share: 100 elements need at least 2000 bytes.
    const std::int32_t count = read_block_count(kMinElementBytes, fn, "element count");
    const auto m = static_cast<std::size_t>(count);
    ids.resize(m);
    partitions.resize(m);
    domains.resize(m);
    types.resize(m);
    connectivity.resize(m);
    const auto connMap = get_conn_map();
    for (std::size_t i = 0; i < m; ++i) {
        ids[i] = read_int64(fn, "an element id");
        partitions[i] = read_int32(fn, "an element partition");
        domains[i] = read_int32(fn, "an element domain");
        const std::int32_t code = read_int32(fn, "an element type");
        const auto found = connMap.find(static_cast<ElemGeomType>(code));
        // No connectivity length is stored, so after an unknown code the start of the next record
        // cannot be found.
        if (found == connMap.end()) {
            TREL_THROW(ERR_FILE_FORMAT_MISMATCH,
                       in_file("element " + std::to_string(i) + " of part " + std::to_string(partId) +
                               " has the unknown type code " + std::to_string(code)),
                       .className = class_name_of(*this), .function = fn);
        }
        types[i] = found->first;
        // A ten-node element needs 40 more bytes, tested before its list is sized.
        check_count(found->second, 4, fn, "connectivity");
        connectivity[i].resize(static_cast<std::size_t>(found->second));
        for (auto& node : connectivity[i]) {
            node = read_int32(fn, "an element connectivity");
        }
    }
}

ElementPartData MeshReader::read_part_element(std::int32_t partId) {
    ElementPartData data;
    read_part_element(partId, data.ids, data.partitions, data.domains, data.types, data.connectivity);
    return data;
}

void MeshReader::get_part_info(std::int32_t partId, std::int32_t& numPartNodes, std::int32_t& numPartElems,
                               std::int32_t& dimension) {
    const char* fn = "get_part_info";
    common_error_checks(partId);
    move_to_partition(partId, nodalOffsets);
    const std::int32_t nodes = read_block_count(12 + 8 * static_cast<std::int64_t>(dim), fn, "node count");
    // The blocks of a part need not be adjacent, so the element count takes its own seek.
    move_to_partition(partId, elemOffsets);
    const std::int32_t elems = read_block_count(kMinElementBytes, fn, "element count");
    // Assigned after both reads succeed, so a failure leaves the caller's values unchanged.
    numPartNodes = nodes;
    numPartElems = elems;
    dimension = dim;
}

void MeshReader::close() {
    BaseReader::close();
    // Without these resets the getters would go on reporting the counts of the closed file.
    nodalOffsets.clear();
    elemOffsets.clear();
    numNodes = 0;
    numElems = 0;
    dim = 0;
    numPartitionsTotal = 0;
}

} // namespace TRELNativeInterface
