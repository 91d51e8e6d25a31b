// MeshReader: reads a native mesh file (.trelm, layout in trelmeshwriter.h) part by part.
//
// open (BaseReader::open) reads the header and both lookup tables; each read call seeks to one part's
// block and returns it as parallel lists, so reads are independent and may come in any order.
//
// Throws MsgException: ERR_COULDNT_OPEN_STREAM, ERR_FILE_FORMAT_MISMATCH (version not 7; a truncated
// file; a negative count, dimension or length; a count the rest of the file cannot hold; an element type
// code that is not one of the 23 types), ERR_LOOKUP_TABLE_CORRUPT (the two tables list different parts;
// a part without a block of the kind asked for; an offset outside the file; a block that does not begin
// with its part id), ERR_PART_ID_OUT_OF_BOUND (part not in the file, or the reader closed),
// ERR_STREAM_ALREADY_CLOSED. A failed read leaves the output lists emptied or untouched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trel/source/trelbasereader.h"
#include "trel/source/trelmeshpartdata.h"
#include "trel/source/treltypes.h"

namespace TRELNativeInterface {

class MeshReader : public BaseReader {
public:
    MeshReader() = default;
    ~MeshReader() override = default;

    // Version, counts, dimension, domain ids, total partition count, part count and both lookup tables.
    void read_header_info() override;

    // ERR_PART_ID_OUT_OF_BOUND when partId is not in the file, else ERR_STREAM_ALREADY_CLOSED when closed.
    void common_error_checks(std::int32_t partId);

    // The nodal block of partId: ids, partitions and dimension coordinates per node.
    void read_part_nodal(std::int32_t partId, std::vector<std::int64_t>& ids,
                         std::vector<std::int32_t>& partitions, std::vector<std::vector<double>>& coords);
    NodePartData read_part_nodal(std::int32_t partId);

    // The element block of partId; each connectivity has the node count of its type.
    void read_part_element(std::int32_t partId, std::vector<std::int64_t>& ids,
                           std::vector<std::int32_t>& partitions, std::vector<std::int32_t>& domains,
                           std::vector<ElemGeomType>& types,
                           std::vector<std::vector<std::int32_t>>& connectivity);
    ElementPartData read_part_element(std::int32_t partId);

    // The node count and element count stored in the part's blocks, and the header's dimension.
    void get_part_info(std::int32_t partId, std::int32_t& numPartNodes, std::int32_t& numPartElems,
                       std::int32_t& dimension);

    // BaseReader::close, then empties the tables and zeroes the header values (the domain list stays).
    void close() override;

    std::int64_t get_num_nodes() const { return numNodes; }
    std::int64_t get_num_elements() const { return numElems; }
    std::int32_t get_dimension() const { return dim; }
    const std::vector<std::int32_t>& get_domain_ids() const { return domainIDs; }
    std::int32_t get_num_partitions_total() const { return numPartitionsTotal; }

private:
    std::int32_t read_block_count(std::int64_t bytesEach, const char* function, const char* what);

    std::int64_t numNodes = 0;
    std::int64_t numElems = 0;
    std::int32_t dim = 0;
    std::vector<std::int32_t> domainIDs;
    std::int32_t numPartitionsTotal = 0;
    std::vector<std::int64_t> nodalOffsets;
    std::vector<std::int64_t> elemOffsets;
};

} // namespace TRELNativeInterface
