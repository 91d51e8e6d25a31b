// MeshWriter: writes a native mesh file (.trelm) part by part.
//
// Layout (little-endian, no padding):
//   int32 version 7 | int64 node count | int64 element count | int32 dimension | int32 D | int32[D] domain
//   ids | int32 total partition count | int32 P | nodal lookup table (P x {int32 part id, int64 offset})
//   | element lookup table (same) | data area.
// Nodal block: int32 part id, int32 N, N x {int64 id, int32 partition, float64[dimension] coordinates}.
// Element block: int32 part id, int32 M, M x {int64 id, int32 partition, int32 domain, int32 type,
//   int32[node count of the type] connectivity}.
// Offsets count from the data start; -1 until close, and for a part without a block of that kind.
//
// Use: open (BaseWriter::open), write_header_info once, at most one nodal and one element block per
// part in any order, close (also run by the destructor, which never throws).
//
// Throws MsgException: ERR_PART_ID_OUT_OF_BOUND (part not in the header, or no header yet),
// ERR_PART_ALREADY_WRITTEN, ERR_STREAM_ALREADY_CLOSED (block checks: writer closed; close: a write
// failed), ERR_PARAMETERS_DIFF_SIZE (list lengths differ), ERR_PARAMETER_WRONG_SIZE (a node with fewer
// coordinates than the dimension, or from an adapter a coordinate count other than the dimension; an
// element whose connectivity length is not the node count of its type), ERR_NOT_IMPLEMENTED (an element
// type code that has no node count). Such a file could not be read back, so it is refused; the list
// writers refuse before writing anything, the adapter writers leave the block unfinished and unrecorded.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <ostream>
#include <string>
#include <vector>

#include "common/platform/parallel.h"
#include "trel/source/trelbasewriter.h"
#include "trel/source/treliteratoradapters.h"
#include "trel/source/trelmeshpartdata.h"
#include "trel/source/treltypes.h"

namespace TRELNativeInterface {

class MeshWriter : public BaseWriter {
public:
    MeshWriter() = default;
    // Runs close; a failure is written to standard error, never thrown.
    ~MeshWriter() override;

    // Writes the header and both lookup tables (all offsets -1) and records the part ids and the data
    // start. Checks nothing.
    void write_header_info(std::int64_t numNodes, std::int64_t numElems, std::int32_t dim,
                           std::vector<std::int32_t> domainIDs, std::int32_t numPartitionsTotal,
                           std::vector<std::int32_t> partIDs);

    // The nodal block of partId from the nodes [begin, end) of an adapter derived from NodeIteratorAdapter.
    template <class NodeIt>
    void write_part_nodal(std::int32_t partId, NodeIt begin, NodeIt end);

    // The element block of partId from [begin, end) of an adapter derived from ElementIteratorAdapter.
    template <class ElemIt>
    void write_part_element(std::int32_t partId, ElemIt begin, ElemIt end);

    // The element block of partId from the ranges [begin, end) of such adapters, one after another: the
    // bytes write_part_element(partId, begin, end) writes for their concatenation, a failure included
    // (the records before the failing element and its fields up to the failure written, the same
    // exception, the block unrecorded). The ranges are put together in memory side by side
    // (OrvikPlatform::parallel_for, this thread among those that take them), OrvikPlatform::held_parts()
    // ranges at a time, each in a buffer of `count` * kRecordBytes bytes taken on this thread (a
    // range's buffer grows on its thread only for records longer than that), and written in their
    // order. The adapters must allow being used on several threads at once, each range's on one.
    template <class ElemIt>
    struct ElementRange {
        ElemIt begin;
        ElemIt end;
        std::size_t count; // the elements in [begin, end)
    };
    static constexpr std::size_t kRecordBytes = 64; // a ten-node tetrahedron's record is 60 bytes
    template <class ElemIt>
    void write_part_element(std::int32_t partId, const std::vector<ElementRange<ElemIt>>& ranges);
    // The nodal block of partId from the ranges [begin, end) of adapters derived from
    // NodeIteratorAdapter, one after another, put together side by side as the element ranges above
    // (each buffer of `count` * kNodeRecordBytes bytes): the bytes and failure of write_part_nodal over
    // their concatenation.
    template <class NodeIt>
    using NodeRange = ElementRange<NodeIt>;
    static constexpr std::size_t kNodeRecordBytes = 36; // a node of three coordinates
    template <class NodeIt>
    void write_part_nodal(std::int32_t partId, const std::vector<NodeRange<NodeIt>>& ranges);

    // The nodal block of partId from parallel lists; the first dim coordinates of each node are written.
    void write_part_nodal(std::int32_t partId, const std::vector<std::int64_t>& ids,
                          const std::vector<std::int32_t>& partitions,
                          const std::vector<std::vector<double>>& coords);
    // The element block of partId from parallel lists.
    void write_part_element(std::int32_t partId, const std::vector<std::int64_t>& ids,
                            const std::vector<std::int32_t>& partitions,
                            const std::vector<std::int32_t>& domains, const std::vector<ElemGeomType>& types,
                            const std::vector<std::vector<std::int32_t>>& connectivity);
    void write_part_nodal(std::int32_t partId, const NodePartData& data);
    void write_part_element(std::int32_t partId, const ElementPartData& data);

    // Checks run before every block: partId in the header, not yet written for this block kind, stream open.
    void common_error_checks(std::int32_t partId, const std::vector<std::int32_t>& writtenParts);

    // Patches both lookup tables when open, resets the writer and closes the file (BaseWriter::close,
    // which reports failed writes). A writer that was never opened closes silently and stays reusable.
    void close() override;

private:
    // Puts the element records of [element, end) into the block, counting them; throws at the first
    // element refused (its fields before the type put).
    template <class ElemIt>
    void put_elements(detail::LeBlockWriter& block, ElemIt element, ElemIt end, std::int32_t& count);
    // Puts the node records of [node, end) into the block, counting them; throws at the first node
    // refused (nothing of it put).
    template <class NodeIt>
    void put_nodes(detail::LeBlockWriter& block, NodeIt node, NodeIt end, std::int32_t& count);
    // A block of partId (nodal: writtenParts and partStarts of that kind) from the records of the
    // ranges, put(block, begin, end, count) putting one range's: gathered side by side
    // OrvikPlatform::held_parts() ranges at a time, each in a buffer of count * recordBytes bytes taken on
    // this thread, and written to the file in their order. The first failure in range order is thrown, with
    // the records before it written and the block unrecorded.
    template <class It, class Put>
    void write_block_in_ranges(std::int32_t partId, std::vector<std::int32_t>& writtenParts,
                               std::vector<std::streampos>& partStarts,
                               const std::vector<ElementRange<It>>& ranges, std::size_t recordBytes,
                               const Put& put);
    // The node count of a type code; throws for an unknown code or a connectivity of another length.
    void check_element(std::int32_t typeCode, std::int64_t numNodes, const char* function);
    // The comments of a node whose coordinate count is not the mesh dimension.
    std::string coordinate_count_text(std::int64_t numCoords) const;
    void rewrite_table(std::streampos tableStart, const std::vector<std::int32_t>& writtenParts,
                       const std::vector<std::streampos>& partStarts);
    std::streampos patch_count(std::streampos countPosition, std::int32_t count);

    std::streampos nodalTableStart = 0;
    std::streampos elemTableStart = 0;
    std::int64_t numNodes = 0;
    std::int64_t numElems = 0;
    std::int32_t dim = 0;
    std::int32_t numPartitionsTotal = 0;
    std::vector<std::int32_t> writtenNodalParts;
    std::vector<std::int32_t> writtenElemParts;
    std::vector<std::streampos> nodalPartStarts;
    std::vector<std::streampos> elemPartStarts;
};

template <class NodeIt>
void MeshWriter::write_part_nodal(std::int32_t partId, NodeIt begin, NodeIt end) {
    common_error_checks(partId, writtenNodalParts);
    const std::streampos blockStart = outStream.tellp();
    write_int32(partId);
    const std::streampos countPosition = outStream.tellp();
    write_int32(0);
    std::int32_t count = 0;
    {
        // Records are gathered and written in large pieces; on a failure what was gathered still goes
        // to the file first, as if every field had been written on its own.
        detail::LeBlockWriter block(outStream);
        put_nodes(block, begin, end, count);
    }
    patch_count(countPosition, count);
    writtenNodalParts.push_back(partId);
    nodalPartStarts.push_back(blockStart);
}

template <class NodeIt>
void MeshWriter::write_part_nodal(std::int32_t partId, const std::vector<NodeRange<NodeIt>>& ranges) {
    write_block_in_ranges(partId, writtenNodalParts, nodalPartStarts, ranges, kNodeRecordBytes,
                          [this](detail::LeBlockWriter& block, NodeIt begin, NodeIt end,
                                 std::int32_t& written) { put_nodes(block, begin, end, written); });
}

template <class NodeIt>
void MeshWriter::put_nodes(detail::LeBlockWriter& block, NodeIt node, NodeIt end, std::int32_t& count) {
    for (; node != end; ++node) {
        const std::int64_t id = node.get_id();
        const std::int32_t partition = node.get_partition();
        const std::int32_t numCoords = node.get_num_coords();
        if (numCoords != dim) {
            TREL_THROW(ERR_PARAMETER_WRONG_SIZE, coordinate_count_text(numCoords),
                       .className = class_name_of(*this), .function = "write_part_nodal");
        }
        block.put(id);
        block.put(partition);
        if (numCoords > 0) {
            block.put_array(node.get_coords(), static_cast<std::size_t>(numCoords));
        }
        ++count;
    }
}

template <class ElemIt>
void MeshWriter::write_part_element(std::int32_t partId, ElemIt begin, ElemIt end) {
    common_error_checks(partId, writtenElemParts);
    const std::streampos blockStart = outStream.tellp();
    write_int32(partId);
    const std::streampos countPosition = outStream.tellp();
    write_int32(0);
    std::int32_t count = 0;
    {
        detail::LeBlockWriter block(outStream);
        put_elements(block, begin, end, count);
    }
    patch_count(countPosition, count);
    writtenElemParts.push_back(partId);
    elemPartStarts.push_back(blockStart);
}

template <class ElemIt>
void MeshWriter::write_part_element(std::int32_t partId, const std::vector<ElementRange<ElemIt>>& ranges) {
    write_block_in_ranges(partId, writtenElemParts, elemPartStarts, ranges, kRecordBytes,
                          [this](detail::LeBlockWriter& block, ElemIt begin, ElemIt end,
                                 std::int32_t& written) { put_elements(block, begin, end, written); });
}

template <class It, class Put>
void MeshWriter::write_block_in_ranges(std::int32_t partId, std::vector<std::int32_t>& writtenParts,
                                       std::vector<std::streampos>& partStarts,
                                       const std::vector<ElementRange<It>>& ranges, std::size_t recordBytes,
                                       const Put& put) {
    common_error_checks(partId, writtenParts);
    const std::streampos blockStart = outStream.tellp();
    write_int32(partId);
    const std::streampos countPosition = outStream.tellp();
    write_int32(0);
    // A range's records, those before a failure and the failure.
    struct Gathered {
        std::string bytes;
        std::int32_t count = 0;
        std::exception_ptr failure;
    };
    // A window of ranges at a time (OrvikPlatform::held_parts): the memory gathering takes is one buffer
    // per range of the window.
    const std::size_t window = OrvikPlatform::held_parts();
    std::vector<Gathered> gathered(std::min(window, ranges.size()));
    std::int32_t count = 0;
    for (std::size_t first = 0; first < ranges.size(); first += window) {
        const std::size_t last = std::min(ranges.size(), first + window);
        for (std::size_t k = first; k < last; ++k) {
            Gathered& g = gathered[k - first];
            g.bytes.clear();
            g.bytes.reserve(ranges[k].count * recordBytes);
            g.count = 0;
            g.failure = nullptr;
        }
        OrvikPlatform::parallel_for(last - first, [&](std::size_t part) {
            const std::size_t k = first + part;
            Gathered& g = gathered[part];
            try {
                detail::StringAppendBuffer buffer(g.bytes);
                std::ostream stream(&buffer);
                detail::LeBlockWriter block(stream);
                put(block, ranges[k].begin, ranges[k].end, g.count);
            } catch (...) {
                g.failure = std::current_exception();
            }
        });
        for (std::size_t k = first; k < last; ++k) {
            const Gathered& g = gathered[k - first];
            outStream.write(g.bytes.data(), static_cast<std::streamsize>(g.bytes.size()));
            count += g.count;
            if (g.failure) {
                std::rethrow_exception(g.failure);
            }
        }
    }
    patch_count(countPosition, count);
    writtenParts.push_back(partId);
    partStarts.push_back(blockStart);
}

template <class ElemIt>
void MeshWriter::put_elements(detail::LeBlockWriter& block, ElemIt element, ElemIt end, std::int32_t& count) {
    // The node count of the last type seen, so the type table is searched once per type change.
    std::int32_t lastType = 0;
    std::int32_t lastNumNodes = -1;
    for (; element != end; ++element) {
        block.put(element.get_id());
        block.put(element.get_partition());
        block.put(element.get_domain());
        const auto type = static_cast<std::int32_t>(element.get_geom_type());
        const std::int32_t numNodes = element.get_num_nodes();
        if (lastNumNodes < 0 || type != lastType || numNodes != lastNumNodes) {
            check_element(type, numNodes, "write_part_element");
            lastType = type;
            lastNumNodes = numNodes;
        }
        block.put(type);
        const std::int32_t* connectivity = element.get_connectivity();
        block.put_array(connectivity, static_cast<std::size_t>(numNodes > 0 ? numNodes : 0));
        ++count;
    }
}

} // namespace TRELNativeInterface
