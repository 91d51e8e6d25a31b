// The mesh model as the native file library sees it: iterators that hand the nodes and elements of a
// mesh to TRELNativeInterface::MeshWriter, and two helpers of the native file-set writer.
//
// What the two iterators share: each wraps a const iterator It over the nodes or elements of a mesh:
// a list of owning pointers (the node or element list of a Mesh: the object is taken from the
// unique_ptr) or a container of plain pointers (the node or element set of one part, std::set or a
// pointer-sorted std::vector). They only read the mesh. Results are valid while the wrapped iterator
// is dereferenceable and the mesh is unchanged; the iterators never test for the end position.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "source/topology/geomtypes.h"
#include "source/topology/nodetopology.h"
#include "trel/source/treldatametadata.h"
#include "trel/source/trelexception.h"
#include "trel/source/treliteratoradapters.h"
#include "trel/source/treltypes.h"

namespace OrvikMesh {

// A node iterator: get_id = node number (32 bits, zero-extended), get_partition = partition id
// (0..65535), get_num_coords = coordinate count, get_coords = the node's own coordinate storage.
template <class It>
class TRELNodeIterator : public TRELNativeInterface::NodeIteratorAdapter<It> {
    using Base = TRELNativeInterface::NodeIteratorAdapter<It>;

public:
    explicit TRELNodeIterator(It iterator) : Base(iterator) {}
    TRELNodeIterator(const TRELNodeIterator& other) : Base(other) {}
    TRELNodeIterator& operator=(const TRELNodeIterator& other) {
        Base::operator=(other);
        return *this;
    }
    ~TRELNodeIterator() = default;

    std::int64_t get_id() override { return static_cast<std::int64_t>(node().get_number()); }
    std::int32_t get_partition() override { return static_cast<std::uint16_t>(node().get_partition()); }
    std::int32_t get_num_coords() override { return static_cast<std::int32_t>(node().get_dimension()); }
    const double* get_coords() override { return node().get_coords().data(); }

private:
    // A list entry is a unique_ptr, a set or vector entry a plain pointer: ** reaches the node in both.
    const NodeTopology& node() const { return **this->it; }
};

// An element iterator: get_id, get_partition, get_domain (unsigned 16 bits), get_geom_type,
// get_num_nodes, get_connectivity.
template <class It>
class TRELElementIterator : public TRELNativeInterface::ElementIteratorAdapter<It> {
    using Base = TRELNativeInterface::ElementIteratorAdapter<It>;

public:
    explicit TRELElementIterator(It iterator) : Base(iterator) {}
    // An iterator over [iterator, end) that, as it advances, asks for the memory of the elements a few
    // places ahead (the element, its node list, the nodes), so that a pass over a large mesh, whose
    // nodes lie far apart, waits for several elements at once; what it reports is the same as without
    // the end. A copy keeps the range.
    TRELElementIterator(It iterator, It end) : Base(iterator), rangeEnd(end), lookahead(true) {
        nearAhead = iterator;
        for (int i = 0; i < kAhead && nearAhead != end; ++i) {
            ++nearAhead;
        }
        middleAhead = nearAhead;
        for (int i = 0; i < kAhead && middleAhead != end; ++i) {
            ++middleAhead;
        }
        farAhead = middleAhead;
        for (int i = 0; i < kAhead && farAhead != end; ++i) {
            ++farAhead;
        }
    }
    // Takes the position (and range) of other; the connectivity buffer is not shared.
    TRELElementIterator(const TRELElementIterator& other)
        : Base(other), rangeEnd(other.rangeEnd), nearAhead(other.nearAhead), middleAhead(other.middleAhead),
          farAhead(other.farAhead), lookahead(other.lookahead) {}
    TRELElementIterator& operator=(const TRELElementIterator& other) {
        Base::operator=(other);
        rangeEnd = other.rangeEnd;
        nearAhead = other.nearAhead;
        middleAhead = other.middleAhead;
        farAhead = other.farAhead;
        lookahead = other.lookahead;
        return *this;
    }
    ~TRELElementIterator() = default;

    // Advances the wrapped iterator (and, with a range, the look-ahead).
    TRELElementIterator& operator++() {
        Base::operator++();
        if (lookahead) {
            advance_lookahead();
        }
        return *this;
    }

    std::int64_t get_id() override { return static_cast<std::int64_t>(element().get_number()); }
    std::int32_t get_partition() override { return static_cast<std::uint16_t>(element().get_partition()); }
    std::int32_t get_domain() override { return static_cast<std::uint16_t>(element().get_domain()); }

    // The element's GeomType code unchanged for the eighteen codes the native files know (12, 13, 21,
    // 22, 24, 25, 26, 28, 31, 32, 33, 35, 38, 41, 42, 43, 45, 48). Throws
    // TRELNativeInterface::MsgException ERR_NOT_IMPLEMENTED (function "get_geom_type", line 99, empty
    // comments) for every other code (Q3D4N, Q3D8N, POLYGON, 0).
    TRELNativeInterface::ElemGeomType get_geom_type() override {
        const GeomType type = element().get_type();
        switch (type) {
        case L1D2N:
        case L1D3N:
        case T2D3N:
        case Q2D4N:
        case C2D4N:
        case T2D6N:
        case Q2D8N:
        case C2D6N:
        case T3D4N:
        case W3D6N:
        case H3D8N:
        case P3D5N:
        case C3D8N:
        case T3D10N:
        case W3D15N:
        case H3D20N:
        case P3D13N:
        case C3D16N:
            return static_cast<TRELNativeInterface::ElemGeomType>(static_cast<std::int32_t>(type));
        default:
            TREL_THROW(ERR_NOT_IMPLEMENTED, "", .className = TRELNativeInterface::class_name_of(*this),
                       .line = 99);
        }
    }

    std::int32_t get_num_nodes() override { return static_cast<std::int32_t>(element().get_num_nodes()); }

    // The local numbers of the element's nodes in connectivity order, in a buffer owned by the iterator
    // and valid until its next call or its destruction. The buffer grows only when an element has more
    // nodes than any before it; a copy of an iterator starts without a buffer and never shares one.
    const std::int32_t* get_connectivity() override {
        fill_connectivity();
        return buffer.get();
    }

    // Fills the buffer with the local numbers of the current element's nodes, growing it when needed.
    void fill_connectivity() {
        const auto& connectivity = element().get_connectivity();
        const auto n = static_cast<std::int32_t>(connectivity.size());
        if (n > capacity) {
            buffer.reset();
            capacity = 0;
            buffer = std::make_unique<std::int32_t[]>(static_cast<std::size_t>(n));
            capacity = n;
        }
        for (std::int32_t i = 0; i < n; ++i) {
            buffer[static_cast<std::size_t>(i)] =
                static_cast<std::int32_t>(connectivity[static_cast<std::size_t>(i)]->get_local_number());
        }
    }

    // Slots of the connectivity buffer (0 until the first connectivity request).
    std::int32_t get_buffer_capacity() const { return capacity; }

private:
    const auto& element() const { return **this->it; }

    // Three stages kAhead elements apart, each reading only what the one before asked for: the
    // element farthest ahead, the node list of the middle one, the nodes of the nearest one.
    void advance_lookahead() {
        for (It* ahead : {&nearAhead, &middleAhead, &farAhead}) {
            if (*ahead != rangeEnd) {
                ++*ahead;
            }
        }
        if (farAhead != rangeEnd) {
            const char* object = reinterpret_cast<const char*>(&**farAhead);
            __builtin_prefetch(object);
            __builtin_prefetch(object + 63);
        }
        if (middleAhead != rangeEnd) {
            const auto& connectivity = (**middleAhead).get_connectivity();
            if (!connectivity.empty()) {
                __builtin_prefetch(connectivity.data());
                __builtin_prefetch(&connectivity.back());
            }
        }
        if (nearAhead != rangeEnd) {
            for (const NodeTopology* node : (**nearAhead).get_connectivity()) {
                __builtin_prefetch(&node->get_local_number());
            }
        }
    }

    static constexpr int kAhead = 4;
    It rangeEnd{};
    It nearAhead{};
    It middleAhead{};
    It farAhead{};
    bool lookahead = false;
    std::int32_t capacity = 0;
    std::unique_ptr<std::int32_t[]> buffer;
};

// The largest node partition id (unsigned 16 bits) plus one; 1 for a mesh that was never partitioned
// or has no nodes. Element partition ids are not looked at.
template <class MeshT>
int get_num_partitions(const MeshT& mesh) {
    int largest = 0;
    for (const auto& node : mesh.get_nodes()) {
        largest = std::max(largest, static_cast<int>(static_cast<std::uint16_t>(node->get_partition())));
    }
    return largest + 1;
}

// The descriptor of the orientation array of a native file set: id 0, DataType "Orientation", four
// components "b0".."b3" (the quaternion w, x, y, z) named "Quaterions".
inline TRELNativeInterface::DataMetaData get_orientation_meta() {
    return TRELNativeInterface::DataMetaData(0, TRELNativeInterface::DataType::Orientation, 4, "Quaterions",
                                             {"b0", "b1", "b2", "b3"});
}

} // namespace OrvikMesh
