// The conversions between linear and quadratic elements (make_mesh_quadratic in its two halves,
// make_mesh_linear). Their refusals name the family's source, "source/algorithms/meshmanipulation", with
// the lines they have always reported.
#include "source/algorithms/internal/meshmanipulation_quadratic.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/math/rotation/rotation.h"
#include "common/platform/prefault.h"
#include "common/platform/zeroedpages.h"
#include "common/utility/orvikexception.h"
#include "source/algorithms/internal/meshmanipulation.h"
#include "source/misc/utility.h"
#include "source/topology/internal/geomtypes.h"
#include "source/topology/mesh.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

namespace detail {

namespace {

// The refusals name the family's source file and fixed lines, the places they have always reported.
constexpr const char* kConversionFile = "source/algorithms/meshmanipulation";
constexpr int kLineOfUnplacedMidside = 569;
constexpr int kLineOfQuadraticLayout = 1050;
constexpr int kLineOfTooManyMidsides = 1123;
constexpr int kLineOfLinearLayout = 1691;

} // namespace

// Tables of one linear type for the quadratic conversion. linearNodePairs are the corner pairs of
// linearNodePairIndices as positions in the linear element (the corner at quadratic position p is
// linear node k where linearNodeIndices[k] == p). edgeEnds are the two end positions of each edge of
// the type's edge table (empty without one).
struct QuadraticTables {
    GeomType quadraticType{};
    std::size_t numQuadraticNodes = 0;
    std::vector<unsigned int> linearNodeIndices;
    std::vector<unsigned int> midsideNodeIndices;
    std::vector<std::pair<unsigned int, unsigned int>> linearNodePairIndices;
    std::vector<std::pair<unsigned int, unsigned int>> linearNodePairs;
    std::vector<std::pair<unsigned int, unsigned int>> edgeEnds;
    bool edgeEndsKnown = false;
    // Per midside position, the edge of edgeEnds between the same two corners (either order), or kNoEdge.
    static constexpr std::size_t kNoEdge = ~std::size_t{0};
    std::vector<std::size_t> edgeOfMidside;
    // Whether the corner and midside positions together name every node position of the quadratic type.
    bool fillsEveryPosition = false;
};

// The tables of each linear type met, built on first request.
class QuadraticTableCache {
public:
    // Throws as get_quadratic_type for a type without a quadratic partner.
    const QuadraticTables& get(GeomType linearType) {
        std::unique_ptr<QuadraticTables>& slot = m_byType[static_cast<std::uint8_t>(linearType)];
        if (!slot) {
            slot = build(linearType);
        }
        return *slot;
    }

private:
    static std::unique_ptr<QuadraticTables> build(GeomType linearType) {
        auto tables = std::make_unique<QuadraticTables>();
        tables->quadraticType = get_quadratic_type(linearType);
        tables->numQuadraticNodes = static_cast<std::size_t>(get_num_nodes(tables->quadraticType));
        tables->linearNodeIndices = get_quadratic_indices_of_linear_nodes(linearType);
        get_quadratic_indices_of_midside_nodes(linearType, tables->midsideNodeIndices,
                                               tables->linearNodePairIndices);
        const auto linear_position = [&](unsigned int quadraticPosition) {
            const auto& corners = tables->linearNodeIndices;
            const auto found = std::find(corners.begin(), corners.end(), quadraticPosition);
            if (found == corners.end()) {
                ORVIK_THROW(ERR_GENERAL,
                            "A midside node of type " + geom_type_to_string(linearType) +
                                " is not placed between two corners.",
                            .file = kConversionFile, .function = "operator()",
                            .line = kLineOfUnplacedMidside);
            }
            return static_cast<unsigned int>(found - corners.begin());
        };
        for (const auto& [p, q] : tables->linearNodePairIndices) {
            tables->linearNodePairs.emplace_back(linear_position(p), linear_position(q));
        }
        const detail::ElementSides& sides = detail::element_sides(linearType);
        if (sides.hasEdges) {
            tables->edgeEndsKnown = true;
            for (const auto& edge : sides.edgePositions) {
                tables->edgeEnds.emplace_back(edge.front(), edge.back());
            }
        }
        for (const auto& [p, q] : tables->linearNodePairs) {
            std::size_t edge = QuadraticTables::kNoEdge;
            for (std::size_t j = 0; j < tables->edgeEnds.size() && edge == QuadraticTables::kNoEdge; ++j) {
                const auto [a, b] = tables->edgeEnds[j];
                if ((a == p && b == q) || (a == q && b == p)) {
                    edge = j;
                }
            }
            tables->edgeOfMidside.push_back(edge);
        }
        std::vector<bool> filled(tables->numQuadraticNodes, false);
        for (const auto& positions : {tables->linearNodeIndices, tables->midsideNodeIndices}) {
            for (const unsigned int p : positions) {
                if (p < filled.size()) {
                    filled[p] = true;
                }
            }
        }
        tables->fillsEveryPosition = std::find(filled.begin(), filled.end(), false) == filled.end();
        return tables;
    }

    std::array<std::unique_ptr<QuadraticTables>, 256> m_byType;
};

// The midside node of each element edge met so far (its position in the plan's node batch), keyed by
// the edge's two end nodes in either order: an open-addressing table of node addresses (0 marks a free
// slot; nodes are never null), at most three quarters full. expectedEdges sizes the first allocation (a
// mesh of simplices has about as many distinct edges as nodes and elements together, a few more with
// many boundary faces: the table starts with room for a third more before it grows). The slots lie in
// zeroed pages of their own, which the kernel may back with huge pages: the look-ups land at random in
// a table of tens of megabytes on a large mesh, and with ordinary pages most of them also miss the
// address translation caches. prefetch asks for an edge's home slot ahead of its look-up, so that a
// pass over the elements can wait for the slots of several elements at once instead of one after
// another.
class MidsideNodeTable {
public:
    explicit MidsideNodeTable(std::size_t expectedEdges)
        : m_slots(std::max<std::size_t>(64, expectedEdges + 3 * expectedEdges / 4)) {}

    // The position stored for the edge a-b. A new edge gets `next` (and `added` is set); a known one
    // keeps its position (and `added` is cleared).
    std::uint32_t find_or_add(const NodeTopology* a, const NodeTopology* b, std::uint32_t next, bool& added) {
        std::uintptr_t x = reinterpret_cast<std::uintptr_t>(a);
        std::uintptr_t y = reinterpret_cast<std::uintptr_t>(b);
        if (y < x) {
            std::swap(x, y);
        }
        if (4 * (m_size + 1) > 3 * m_slots.size()) {
            grow();
        }
        Slot& slot = m_slots[position(x, y)];
        added = slot.first == 0;
        if (added) {
            slot = Slot{x, y, next};
            ++m_size;
        }
        return slot.index;
    }

    // The position stored for the edge a-b, or kNotFound.
    static constexpr std::uint32_t kNotFound = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t find(const NodeTopology* a, const NodeTopology* b) const {
        std::uintptr_t x = reinterpret_cast<std::uintptr_t>(a);
        std::uintptr_t y = reinterpret_cast<std::uintptr_t>(b);
        if (y < x) {
            std::swap(x, y);
        }
        const Slot& slot = m_slots[position(x, y)];
        return slot.first == 0 ? kNotFound : slot.index;
    }

    void prefetch(const NodeTopology* a, const NodeTopology* b) const {
        std::uintptr_t x = reinterpret_cast<std::uintptr_t>(a);
        std::uintptr_t y = reinterpret_cast<std::uintptr_t>(b);
        if (y < x) {
            std::swap(x, y);
        }
        __builtin_prefetch(&m_slots[home(x, y)]);
    }

private:
    // All zero bytes: a free slot.
    struct Slot {
        std::uintptr_t first;
        std::uintptr_t second;
        std::uint32_t index;
    };

    // Where the probe for the key starts.
    std::size_t home(std::uintptr_t a, std::uintptr_t b) const {
        const auto x = static_cast<std::uint64_t>(a);
        const auto y = static_cast<std::uint64_t>(b);
        std::uint64_t h = x * 0x9e3779b97f4a7c15ULL ^ (y + 0x632be59bd9b4e019ULL) * 0xc2b2ae3d27d4eb4fULL;
        h ^= h >> 32;
        h *= 0xd6e8feb86659fd93ULL;
        h ^= h >> 32;
        return static_cast<std::size_t>((static_cast<unsigned __int128>(h) * m_slots.size()) >> 64);
    }

    // The slot holding the key, or the free slot where it belongs.
    std::size_t position(std::uintptr_t a, std::uintptr_t b) const {
        std::size_t i = home(a, b);
        while (m_slots[i].first != 0 && (m_slots[i].first != a || m_slots[i].second != b)) {
            if (++i == m_slots.size()) {
                i = 0;
            }
        }
        return i;
    }

    void grow() {
        OrvikPlatform::ZeroedArray<Slot> old(2 * m_slots.size());
        old.swap(m_slots);
        for (const Slot& slot : old) {
            if (slot.first != 0) {
                m_slots[position(slot.first, slot.second)] = slot;
            }
        }
    }

    OrvikPlatform::ZeroedArray<Slot> m_slots;
    std::size_t m_size = 0;
};

// The midside node of each element edge met so far (its position in the plan's node batch). An edge
// between two numbered nodes (a node whose number is its own among the mesh's nodes: the first node of
// the list with that number, as every node is after a renumbering) is kept with its lower-numbered end,
// in a bucket of two cache lines per number holding (other end's number + 1, position) pairs, 0 marking
// a free pair. Consecutive elements share nodes, so their look-ups land in few buckets and mostly in
// ones met shortly before (on the textile cells more than half of them in a bucket met within the last
// 64 elements), while the address table's slots of their edges lie anywhere in a table twice as large
// as the buckets. An edge with an unnumbered end, and an edge that finds its lower end's bucket full
// (a node with more than 16 higher-numbered neighbours: about one edge in a thousand on the textile
// cells), is kept in the address table; a bucket only fills, so an edge found in neither is new.
class MidsideEdgeIndex {
public:
    static constexpr std::uint32_t kUnnumbered = NumberedNodes::kNone;

    // numElements sizes the address table (it grows as needed): with every node numbered only the
    // edges beyond full buckets go there, otherwise about as many edges as nodes and elements together.
    template <class MeshT>
    MidsideEdgeIndex(const MeshT& mesh, std::size_t numElements)
        : m_numbered(mesh), m_buckets(m_numbered.end()),
          m_byAddress(m_numbered.count() == mesh.get_num_nodes() ? (mesh.get_num_nodes() + numElements) / 64
                                                                 : mesh.get_num_nodes() + numElements) {
        // With every number taken (as after a renumbering) nearly every number is the lower end of an
        // edge, so every page of the buckets is written: asked for at once.
        if (m_numbered.count() == m_numbered.end()) {
            OrvikPlatform::prefault_pages(m_buckets.data(), m_buckets.size() * sizeof(Bucket));
        }
    }

    // The node's number when it is numbered, else kUnnumbered (null included).
    std::uint32_t number_of(const NodeTopology* node) const { return m_numbered.number_of(node); }

    // Whether the mesh's nodes were numbered by their list positions (NumberedNodes::in_list_order).
    bool in_list_order() const { return m_numbered.in_list_order(); }

    // The position stored for the edge a-b (na, nb their number_of). A new edge gets `next` (and
    // `added` is set); a known one keeps its position (and `added` is cleared).
    std::uint32_t find_or_add(const NodeTopology* a, std::uint32_t na, const NodeTopology* b,
                              std::uint32_t nb, std::uint32_t next, bool& added) {
        if (na != kUnnumbered && nb != kUnnumbered) {
            if (nb < na) {
                std::swap(na, nb);
            }
            Bucket& bucket = m_buckets[na];
            const std::uint32_t key = nb + 1;
            for (Pair& pair : bucket.pairs) {
                if (pair.other == key) {
                    added = false;
                    return pair.position;
                }
                if (pair.other == 0) {
                    pair = Pair{key, next};
                    added = true;
                    return next;
                }
            }
        }
        return m_byAddress.find_or_add(a, b, next, added);
    }

    // The position stored for the edge a-b (na, nb their number_of), or kNotFound; only reads, so
    // several threads may look up at once while nothing is added.
    static constexpr std::uint32_t kNotFound = MidsideNodeTable::kNotFound;
    std::uint32_t find(const NodeTopology* a, std::uint32_t na, const NodeTopology* b,
                       std::uint32_t nb) const {
        if (na != kUnnumbered && nb != kUnnumbered) {
            if (nb < na) {
                std::swap(na, nb);
            }
            const std::uint32_t key = nb + 1;
            for (const Pair& pair : m_buckets[na].pairs) {
                if (pair.other == key) {
                    return pair.position;
                }
                if (pair.other == 0) {
                    return kNotFound; // a bucket with room holds every edge of its node that was added
                }
            }
        }
        return m_byAddress.find(a, b);
    }

    // Asks for the bucket of a numbered node (the edges it is the lower end of).
    void prefetch_bucket(std::uint32_t n) const {
        const Bucket* bucket = &m_buckets[n];
        __builtin_prefetch(bucket);
        __builtin_prefetch(reinterpret_cast<const char*>(bucket) + 64);
    }

    // Asks for the address table's slot of the edge a-b.
    void prefetch_address(const NodeTopology* a, const NodeTopology* b) const { m_byAddress.prefetch(a, b); }

    // Asks for where find_or_add looks the edge a-b up first: its lower end's bucket when both ends are
    // numbered, else its address table slot.
    void prefetch_edge(const NodeTopology* a, const NodeTopology* b) const {
        const std::uint32_t na = number_of(a);
        const std::uint32_t nb = number_of(b);
        if (na != kUnnumbered && nb != kUnnumbered) {
            prefetch_bucket(std::min(na, nb));
        } else {
            prefetch_address(a, b);
        }
    }

private:
    struct Pair {
        std::uint32_t other; // the higher end's number + 1; 0: free
        std::uint32_t position;
    };
    struct Bucket {
        Pair pairs[16];
    };

    NumberedNodes m_numbered;
    OrvikPlatform::ZeroedArray<Bucket> m_buckets;
    MidsideNodeTable m_byAddress;
};

// Whether an element holds one orientation per node.
template <class ElementT>
bool has_per_node_orientations(const ElementT& element) {
    return element.get_orientations().size() >= 2;
}

// Refuses an element whose node list or orientation count does not fit its type.
template <class ElementT>
void check_element_layout(const ElementT& element, const char* function, int line) {
    const std::size_t numNodes = element.get_connectivity().size();
    const std::size_t numOrientations = element.get_orientations().size();
    if (element.get_type() != GeomType::POLYGON &&
        numNodes != static_cast<std::size_t>(get_num_nodes(element.get_type()))) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                    "Element " + std::to_string(element.get_number()) + " of type " +
                        geom_type_to_string(element.get_type()) + " has " + std::to_string(numNodes) +
                        " nodes.",
                    .file = kConversionFile, .function = function, .line = line);
    }
    if (numOrientations > 1 && numOrientations != numNodes) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                    "Element " + std::to_string(element.get_number()) + " has " +
                        std::to_string(numOrientations) + " orientations for " + std::to_string(numNodes) +
                        " nodes.",
                    .file = kConversionFile, .function = function, .line = line);
    }
}

// The two-sided (cohesive) types have no edge table; their midside nodes come from the midside table.
inline bool has_edge_table(GeomType linearType) {
    return linearType != C2D4N && linearType != C3D8N;
}

// Positions of the corner nodes of a quadratic type, in the order of its linear partner: for the
// partners of the linear types taken from the same table that make_mesh_quadratic uses (so the two
// conversions are exact inverses, two-sided types included), otherwise get_linearized_permutation (which
// refuses types without a linear form with ERR_NOT_IMPLEMENTED).
inline std::vector<unsigned int> linear_corner_positions(GeomType quadraticType) {
    const GeomType linear = get_linearized_type(quadraticType);
    switch (linear) {
    case T2D3N:
    case Q2D4N:
    case C2D4N:
    case T3D4N:
    case P3D5N:
    case W3D6N:
    case H3D8N:
    case C3D8N:
        if (get_quadratic_type(linear) == quadraticType) {
            return get_quadratic_indices_of_linear_nodes(linear);
        }
        break;
    default:
        break;
    }
    return get_linearized_permutation(quadraticType);
}

} // namespace detail

template <class NodeT, class ElementT>
detail::QuadraticPlan<NodeT, ElementT> detail::plan_mesh_quadratic(const Mesh<NodeT, ElementT>& mesh,
                                                                   std::size_t sideBySideFrom) {
    detail::QuadraticTableCache tables;

    // Checks: every element linear, with a quadratic partner and a consistent layout. Counted on the
    // way: the midside positions.
    using ElementIterator = decltype(mesh.get_elements().begin());
    std::vector<typename detail::QuadraticPlan<NodeT, ElementT>::ChunkStart> chunkStarts;
    chunkStarts.reserve((mesh.get_num_elements() + detail::kQuadraticChunk - 1) / detail::kQuadraticChunk);
    std::size_t numMidsides = 0;
    std::size_t elementIndex = 0;
    bool elementsInListOrder = true;
    // Where the node pass's second stretch starts on a large mesh (see below): the element half-way
    // and the midside positions before it.
    const std::size_t numElements = mesh.get_num_elements();
    const bool twoStretches = numElements >= std::max<std::size_t>(2, sideBySideFrom);
    const std::size_t secondFirst = twoStretches ? numElements / 2 : numElements;
    ElementIterator secondStretch = mesh.get_elements().end();
    std::size_t secondMidsides = 0;
    // At most as many edges as the first half's elements meet (their edge tables, then their midside
    // positions): the room of the list the first half's edges are noted in (see below).
    std::size_t firstMeetings = 0;
    // On a large mesh the indexes of the two halves' node passes (below; they read only the nodes'
    // numbers) are made on threads of their own beside the checks and the lists. A failure to make the
    // first half's is taken after theirs, as made one after another; the second half's is that half's
    // failure.
    std::optional<detail::MidsideEdgeIndex> index;
    std::exception_ptr indexFailure;
    const auto make_index = [&index, &indexFailure, &mesh, numElements] {
        try {
            index.emplace(mesh, numElements);
        } catch (...) {
            indexFailure = std::current_exception();
        }
    };
    std::optional<detail::MidsideEdgeIndex> secondIndex;
    std::exception_ptr secondIndexFailure;
    const auto make_second_index = [&secondIndex, &secondIndexFailure, &mesh, numElements, secondFirst] {
        try {
            secondIndex.emplace(mesh, numElements - secondFirst);
        } catch (...) {
            secondIndexFailure = std::current_exception();
        }
    };
    // Waits for an index made on its thread (or makes it here when its thread could not be started) and
    // throws the failure to make it.
    const auto take_index = [](std::jthread& work, const auto& make, const std::exception_ptr& failure) {
        if (work.joinable()) {
            work.join();
        } else {
            make();
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
    };
    std::jthread indexWork;
    std::jthread secondIndexWork;
    if (twoStretches) {
        try {
            indexWork = std::jthread(make_index);
            secondIndexWork = std::jthread(make_second_index);
        } catch (const std::system_error&) {
        }
    }
    for (auto it = mesh.get_elements().begin(); it != mesh.get_elements().end(); ++it, ++elementIndex) {
        if (elementIndex == secondFirst) {
            secondStretch = it;
            secondMidsides = numMidsides;
        }
        if (elementIndex % detail::kQuadraticChunk == 0) {
            chunkStarts.push_back({numMidsides});
        }
        const auto& element = *it;
        elementsInListOrder =
            elementsInListOrder && numbered_at(*element, static_cast<std::uint32_t>(elementIndex));
        const GeomType type = element->get_type();
        const GeomType linear = get_linearized_type(type);
        if (linear != GeomType{} && linear != type) {
            ORVIK_THROW(OrvikErrorCode::ERR_GENERAL,
                        "A linear edge is expected to have 2 nodes, but one had more.  Make sure all "
                        "elements are linear before the method call.",
                        .file = kConversionFile, .function = "make_mesh_quadratic", .line = 100);
        }
        const detail::QuadraticTables& t = tables.get(type);
        numMidsides += t.midsideNodeIndices.size();
        if (twoStretches && elementIndex < secondFirst) {
            firstMeetings +=
                t.midsideNodeIndices.size() + (detail::has_edge_table(type) ? t.edgeEnds.size() : 0);
        }
        detail::check_element_layout(*element, "make_mesh_quadratic", kLineOfQuadraticLayout);
    }

    // One pass over the elements: first the midside node of every edge not met before (edges of the
    // type's edge table in order, then any midside position of the partner still without a node, as
    // for the two-sided types), then the element's midside positions. The nodes come in the order of
    // a pass that meets all edges first.
    detail::QuadraticPlan<NodeT, ElementT> plan;
    plan.chunkStarts = std::move(chunkStarts);
    // Both lists are written in full: their pages (huge ones where the system offers them) are asked
    // for at once.
    plan.types = OrvikPlatform::ZeroedArray<GeomType>(numElements);
    OrvikPlatform::prefault_pages(plan.types.data(), numElements * sizeof(GeomType));
    plan.midsides = OrvikPlatform::ZeroedArray<std::uint32_t>(numMidsides);
    // A mesh of tetrahedra has about as many edges as nodes and elements together and half its
    // boundary faces more: room for an eighth of the elements more, so that the list is not moved
    // once it is nearly full (what it does not use is never touched).
    // On a large mesh the nodes' pool takes that room from the system at once
    // (NodeBatch::reserve_from_system).
    constexpr std::size_t kElementsForSystemNodes = 100000;
    const std::size_t midsideRoom = mesh.get_num_nodes() + numElements + numElements / 8;
    if (numElements >= kElementsForSystemNodes) {
        plan.midsideNodes.reserve_from_system(midsideRoom);
    } else {
        plan.midsideNodes.reserve(midsideRoom);
    }
    // The midside positions' pages are asked for on a thread of their own on a large mesh, beside what
    // follows (the passes may write the list meanwhile: asking for a page never changes what it holds),
    // once the plan's memory is mapped (a mapping waits while pages are being asked for). Joined before
    // the plan goes.
    std::jthread midsidePages;
    if (twoStretches) {
        try {
            midsidePages = std::jthread([data = plan.midsides.data(), numMidsides] {
                OrvikPlatform::prefault_pages(data, numMidsides * sizeof(std::uint32_t));
            });
        } catch (const std::system_error&) {
        }
    }
    if (!midsidePages.joinable()) {
        OrvikPlatform::prefault_pages(plan.midsides.data(), numMidsides * sizeof(std::uint32_t));
    }
    // The node pass (below) numbers the edges in an index keyed by the corners' numbers: the first
    // meeting of an edge gives it the next position.
    take_index(indexWork, make_index, indexFailure);
    detail::MidsideEdgeIndex& midsideNodes = *index;
    plan.numberedInListOrder = elementsInListOrder && midsideNodes.in_list_order();
    // Each midside node gets the number and local number of the position it takes once appended after
    // the mesh's nodes (what the conversion's renumbering gives it).
    const std::size_t numNodes = mesh.get_num_nodes();
    const auto make_midside_node = [&plan, numNodes](const NodeTopology* a, const NodeTopology* b) {
        NodeT* node = plan.midsideNodes.create(midpoint(a->get_coords(), b->get_coords()));
        const auto number = static_cast<std::uint32_t>(numNodes + plan.midsideNodes.size() - 1);
        node->set_number(number);
        node->set_local_number(number);
    };
    // Held while the plan's threads run (declared before the node passes', so it goes after their
    // joins): the node tolerance cannot change beside them, as for every worker thread of a conversion.
    const NodeToleranceReaders toleranceReaders;
    // Refuses an element whose quadratic node list would hold a null node (a null corner, or a position
    // of its quadratic type that neither a corner nor a midside node fills).
    const auto refuse_unfilled = [](const ElementT& element) {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL,
                    "A null value was not set for the quadratic connectivity for element " +
                        std::to_string(element.get_number()),
                    .file = kConversionFile, .function = "make_mesh_quadratic", .line = 150);
    };
    // The position of the edge a-b (na, nb their number_of) in `index`; an edge not met before gets
    // `count`, which then grows, and `made(a, b)` is called for it.
    // Refuses a conversion whose next position would not fit.
    const auto check_room = [](std::uint32_t count) {
        if (count == std::numeric_limits<std::uint32_t>::max()) {
            ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "Too many midside nodes for one conversion.",
                        .file = kConversionFile, .function = "make_mesh_quadratic",
                        .line = kLineOfTooManyMidsides);
        }
    };
    const auto meet_edge = [&check_room](detail::MidsideEdgeIndex& index, std::uint32_t& count,
                                         const auto& made, const NodeTopology* a, std::uint32_t na,
                                         const NodeTopology* b, std::uint32_t nb) {
        check_room(count);
        bool added = false;
        const std::uint32_t k = index.find_or_add(a, na, b, nb, count, added);
        if (added) {
            made(a, b);
            ++count;
        }
        return k;
    };
    // How far ahead the passes over the elements and over the second half's edges ask for the memory
    // of what they look up (see there).
    constexpr std::size_t kAhead = 8;
    // The node pass over the elements from `first` to `last`, in list order: per element, first the
    // position of every edge not met before in `index` (edges of the type's edge table in order, then any
    // midside position of the partner still without a node, as for the two-sided types), the next
    // position `count` for a new edge, for which `made(a, b)` is called; then its type into `types` and
    // its midside positions into `midsides` (both advanced). Throws the refusals described at the
    // declaration for the first element refused.
    const auto plan_stretch = [&tables, &refuse_unfilled,
                               &meet_edge](ElementIterator first, ElementIterator last,
                                           detail::MidsideEdgeIndex& index, std::uint32_t& count,
                                           GeomType* types, std::uint32_t* midsides, const auto& made) {
        const auto midside_node = [&](const NodeTopology* a, std::uint32_t na, const NodeTopology* b,
                                      std::uint32_t nb) {
            return meet_edge(index, count, made, a, na, b, nb);
        };
        // The element kAhead places further on has its buckets (or its edges' address table slots) and
        // its corners' coordinates (a new edge's midpoint reads them) asked for before this element's
        // look-ups, and the one 2 * kAhead places further on its corner nodes, whose numbers choose the
        // buckets.
        const auto prefetch_edges = [&tables, &index](const ElementT& element) {
            const GeomType type = element.get_type();
            if (detail::has_edge_table(type)) {
                const std::vector<NodeTopology*>& conn = element.get_connectivity();
                bool allNumbered = true;
                for (const NodeTopology* node : conn) {
                    if (node != nullptr) {
                        __builtin_prefetch(node->get_coords().data());
                    }
                    const std::uint32_t n = index.number_of(node);
                    if (n == detail::MidsideEdgeIndex::kUnnumbered) {
                        allNumbered = false;
                    } else {
                        index.prefetch_bucket(n);
                    }
                }
                if (!allNumbered) {
                    for (const auto& [p, q] : tables.get(type).edgeEnds) {
                        index.prefetch_address(conn[p], conn[q]);
                    }
                }
            }
        };
        const auto prefetch_corners = [](const ElementT& element) {
            for (const NodeTopology* node : element.get_connectivity()) {
                __builtin_prefetch(node);
            }
        };
        auto ahead = first;
        auto farAhead = first;
        for (std::size_t k = 0; k < 2 * kAhead && farAhead != last; ++k, ++farAhead) {
            prefetch_corners(**farAhead);
        }
        for (std::size_t k = 0; k < kAhead && ahead != last; ++k, ++ahead) {
            prefetch_edges(**ahead);
        }
        // The positions of the midside nodes of the element's table edges, reused for the midside
        // positions on those edges (the table would give the same nodes).
        std::vector<std::uint32_t> edgeNodes;
        // The element's corners' number_of.
        std::vector<std::uint32_t> numbers;
        for (; first != last; ++first) {
            if (farAhead != last) {
                prefetch_corners(**farAhead);
                ++farAhead;
            }
            if (ahead != last) {
                prefetch_edges(**ahead);
                ++ahead;
            }
            const auto& element = *first;
            const GeomType type = element->get_type();
            const detail::QuadraticTables& t = tables.get(type);
            const std::vector<NodeTopology*>& conn = element->get_connectivity();
            numbers.clear();
            for (const NodeTopology* node : conn) {
                numbers.push_back(index.number_of(node));
            }
            edgeNodes.clear();
            if (detail::has_edge_table(type) && !t.edgeEndsKnown) {
                element->get_edges(); // refuses the type as the edge table lookup does
            }
            // An element with a null corner is refused before any of its midside nodes is made: a new
            // edge's midpoint reads both ends' coordinates.
            if (std::find(conn.begin(), conn.end(), nullptr) != conn.end()) {
                refuse_unfilled(*element);
            }
            if (detail::has_edge_table(type)) {
                for (const auto& [p, q] : t.edgeEnds) {
                    edgeNodes.push_back(midside_node(conn[p], numbers[p], conn[q], numbers[q]));
                }
            }
            for (std::size_t m = 0; m < t.midsideNodeIndices.size(); ++m) {
                const std::size_t edge = t.edgeOfMidside[m];
                if (edge < edgeNodes.size()) {
                    *midsides++ = edgeNodes[edge];
                } else {
                    const auto [p, q] = t.linearNodePairs[m];
                    *midsides++ = midside_node(conn[p], numbers[p], conn[q], numbers[q]);
                }
            }
            if (!t.fillsEveryPosition) {
                refuse_unfilled(*element);
            }
            *types++ = t.quadraticType;
        }
    };
    std::uint32_t numMade = 0;
    if (!twoStretches) {
        plan_stretch(mesh.get_elements().begin(), mesh.get_elements().end(), midsideNodes, numMade,
                     plan.types.data(), plan.midsides.data(), make_midside_node);
    } else {
        // On a large mesh the second half of the list is passed over on a thread of its own, in an index
        // of its own: its edges get positions of their own in the order it first meets them, and it keeps
        // their ends. This thread passes over the first half, then meets those edges in that order in its
        // index (making the nodes of those it did not meet) and rewrites the second half's positions to
        // theirs: an edge first met in the second half is met here in the order a single pass would first
        // meet it, so the nodes and positions are a single pass's. A refusal in the second half is thrown
        // once the first half has none, after the edges met before it (as a single pass meets them).
        struct SecondStretch {
            std::vector<std::pair<const NodeTopology*, const NodeTopology*>> edges; // in the order first met
            std::uint32_t count = 0;
            std::exception_ptr failure;
        } second;
        // Taken here: the list outlives the thread (a worker's heap would keep its memory).
        second.edges.reserve(numElements - secondFirst + (numElements - secondFirst) / 2);
        // The pages of the nodes' pool this thread will make nodes in (about as many as the mesh has
        // nodes and elements), backed by the second stretch's thread once its pass is done: this thread
        // makes the second stretch's nodes then.
        const std::span<std::byte> nodePages =
            plan.midsideNodes.reserved_pages(mesh.get_num_nodes() + numElements);
        const auto pass_second = [&] {
            try {
                take_index(secondIndexWork, make_second_index, secondIndexFailure);
                plan_stretch(secondStretch, mesh.get_elements().end(), *secondIndex, second.count,
                             plan.types.data() + secondFirst, plan.midsides.data() + secondMidsides,
                             [&second](const NodeTopology* a, const NodeTopology* b) {
                                 second.edges.emplace_back(a, b);
                             });
                OrvikPlatform::prefault_pages(nodePages.data(), nodePages.size());
            } catch (...) {
                second.failure = std::current_exception();
            }
            // Its index is not needed once its pass is done: it goes at once (a large mesh's is tens of
            // megabytes, which the rest of the plan would otherwise hold beside its own).
            secondIndex.reset();
        };
        // A second stretch whose thread cannot be started is passed here, after the first.
        std::jthread secondWork;
        try {
            secondWork = std::jthread(pass_second);
        } catch (const std::system_error&) {
        }
        // The first half is passed on a thread of its own too, noting its edges in a list with room for
        // every edge it can meet (so that the list never moves), while this thread makes their nodes in
        // the order noted, as far as they are noted: the midpoints' reads and the nodes' memory are then
        // this thread's work beside the pass, instead of within it. The pass publishes how many edges it
        // has noted, with kPassDone added once it has ended, and wakes this thread every kWakeEvery edges
        // and at its end; this thread sleeps when it has made every node noted so far. (The pass refuses a
        // count that would not fit before noting the edge, so the nodes made here need no check of their
        // own.) Without that thread this one passes over the first half itself, making the nodes as it
        // meets the edges.
        constexpr std::size_t kPassDone = std::size_t{1} << 63;
        constexpr std::size_t kWakeEvery = 4096;
        struct FirstStretch {
            std::vector<std::pair<const NodeTopology*, const NodeTopology*>> edges;
            std::atomic<std::size_t> state{0};
            std::exception_ptr failure;
        } first;
        first.edges.reserve(firstMeetings);
        // This thread reads the noted edges through the list's storage, taken before the pass starts (the
        // list never moves): the pass's appends change the list object, which this thread never touches.
        const std::pair<const NodeTopology*, const NodeTopology*>* const notedEdges = first.edges.data();
        const auto pass_first = [&] {
            try {
                std::uint32_t count = 0;
                plan_stretch(mesh.get_elements().begin(), secondStretch, midsideNodes, count,
                             plan.types.data(), plan.midsides.data(),
                             [&first](const NodeTopology* a, const NodeTopology* b) {
                                 first.edges.emplace_back(a, b);
                                 first.state.store(first.edges.size(), std::memory_order_release);
                                 if (first.edges.size() % kWakeEvery == 0) {
                                     first.state.notify_one();
                                 }
                             });
            } catch (...) {
                first.failure = std::current_exception();
            }
            first.state.store(first.edges.size() | kPassDone, std::memory_order_release);
            first.state.notify_one();
        };
        std::jthread firstWork;
        try {
            firstWork = std::jthread(pass_first);
        } catch (const std::system_error&) {
        }
        if (firstWork.joinable()) {
            std::size_t made = 0;
            for (;;) {
                const std::size_t state = first.state.load(std::memory_order_acquire);
                const std::size_t noted = state & ~kPassDone;
                if (made == noted) {
                    if ((state & kPassDone) != 0) {
                        break;
                    }
                    first.state.wait(state, std::memory_order_acquire);
                    continue;
                }
                for (; made < noted; ++made) {
                    if (made + 2 * kAhead < noted) {
                        __builtin_prefetch(notedEdges[made + 2 * kAhead].first);
                        __builtin_prefetch(notedEdges[made + 2 * kAhead].second);
                    }
                    if (made + kAhead < noted) {
                        __builtin_prefetch(notedEdges[made + kAhead].first->get_coords().data());
                        __builtin_prefetch(notedEdges[made + kAhead].second->get_coords().data());
                    }
                    make_midside_node(notedEdges[made].first, notedEdges[made].second);
                    ++numMade;
                }
            }
            firstWork.join();
            if (first.failure) {
                std::rethrow_exception(first.failure);
            }
        } else {
            plan_stretch(mesh.get_elements().begin(), secondStretch, midsideNodes, numMade, plan.types.data(),
                         plan.midsides.data(), make_midside_node);
        }
        if (secondWork.joinable()) {
            secondWork.join();
        } else {
            pass_second();
        }
        // The first half's index is only read from here on: the second half's edges are looked up in
        // it on a few threads, each over a stretch of them. As in the pass, the edge kAhead places
        // further on has its look-up's bucket (or address table slot) asked for before this edge's
        // look-up, the one 2 * kAhead further on its ends, whose numbers choose the bucket.
        const std::size_t numSecond = second.edges.size();
        std::vector<std::uint32_t> positions(numSecond);
        const auto look_up = [&](std::size_t first, std::size_t last) {
            for (std::size_t i = first; i < last; ++i) {
                if (i + 2 * kAhead < last) {
                    __builtin_prefetch(second.edges[i + 2 * kAhead].first);
                    __builtin_prefetch(second.edges[i + 2 * kAhead].second);
                }
                if (i + kAhead < last) {
                    midsideNodes.prefetch_edge(second.edges[i + kAhead].first,
                                               second.edges[i + kAhead].second);
                }
                const auto [a, b] = second.edges[i];
                positions[i] = midsideNodes.find(a, midsideNodes.number_of(a), b, midsideNodes.number_of(b));
            }
        };
        {
            constexpr std::size_t kLookUpThreads = 4;
            const std::size_t share = (numSecond + kLookUpThreads - 1) / kLookUpThreads;
            // Joined before the positions are read; a stretch whose thread cannot be started is looked
            // up here.
            std::array<std::jthread, kLookUpThreads - 1> lookUps;
            for (std::size_t t = 1; t < kLookUpThreads; ++t) {
                const std::size_t first = std::min(numSecond, t * share);
                const std::size_t last = std::min(numSecond, first + share);
                try {
                    lookUps[t - 1] = std::jthread(look_up, first, last);
                } catch (const std::system_error&) {
                    look_up(first, last);
                }
            }
            look_up(0, std::min(numSecond, share));
        }
        // Then, in the order a single pass first meets them, the edges the first half did not meet get
        // the next positions and their nodes (their ends' coordinates, which the midpoints read, asked
        // for ahead, and their ends before that). Nothing looks them up again: the second half's edges
        // are distinct.
        for (std::size_t i = 0; i < numSecond; ++i) {
            if (i + 2 * kAhead < numSecond &&
                positions[i + 2 * kAhead] == detail::MidsideEdgeIndex::kNotFound) {
                __builtin_prefetch(second.edges[i + 2 * kAhead].first);
                __builtin_prefetch(second.edges[i + 2 * kAhead].second);
            }
            if (i + kAhead < numSecond && positions[i + kAhead] == detail::MidsideEdgeIndex::kNotFound) {
                __builtin_prefetch(second.edges[i + kAhead].first->get_coords().data());
                __builtin_prefetch(second.edges[i + kAhead].second->get_coords().data());
            }
            if (positions[i] == detail::MidsideEdgeIndex::kNotFound) {
                check_room(numMade);
                make_midside_node(second.edges[i].first, second.edges[i].second);
                positions[i] = numMade++;
            }
        }
        if (second.failure) {
            std::rethrow_exception(second.failure);
        }
        for (std::size_t i = secondMidsides; i < numMidsides; ++i) {
            plan.midsides[i] = positions[plan.midsides[i]];
        }
    }
    return plan;
}

namespace detail {

// What a chunk of the conversion rebuilt on another thread replaced (see rebuild_quadratic).
struct RetiredLists {
    std::vector<std::vector<NodeTopology*>> nodeLists;
    std::vector<std::vector<Rotation>> orientations;
};

// The quadratic orientations of an element with one orientation per node (of a linear type whose tables
// `t` are): the corners keep theirs, each midside node gets the average of its edge's ends'.
void extend_element_orientations(const QuadraticTables& t, const std::vector<Rotation>& orientations,
                                 std::vector<Rotation>& quadratic) {
    quadratic.resize(t.numQuadraticNodes);
    for (std::size_t i = 0; i < orientations.size(); ++i) {
        quadratic[t.linearNodeIndices[i]] = orientations[i];
    }
    for (std::size_t m = 0; m < t.midsideNodeIndices.size(); ++m) {
        const auto [p, q] = t.linearNodePairIndices[m];
        quadratic[t.midsideNodeIndices[m]].set_average(quadratic[p], quadratic[q]);
    }
}

// Rebuilds `count` elements of the list from `element` on in their quadratic types: the i-th gets
// types[i], its corners at the type's corner positions, at its midside positions the nodes
// midsideNodes[*midside++] and, when it holds one orientation per node, its orientations extended (a
// single orientation stays as it is). A node list with room for the quadratic nodes is rewritten in
// place. With `retired` given, the replaced node lists and orientations are moved there instead of being
// freed. Stops at the first element that initialize refuses (its exception passes on).
template <class ElementIterator>
void rebuild_quadratic(ElementIterator element, std::size_t count, const GeomType* types,
                       const std::uint32_t* midside, NodeTopology* const* midsideNodes,
                       QuadraticTableCache& tables, RetiredLists* retired) {
    // The per-node orientations are extended first, all of them, then the elements rebuilt: each kind
    // of list is taken from the heap in one run (the node lists after the orientations), not the two
    // kinds in turn, which leaves the heap less cut up when the lists they replace go.
    std::vector<std::vector<Rotation>> extended;
    {
        ElementIterator e = element;
        for (std::size_t k = 0; k < count; ++k, ++e) {
            if (has_per_node_orientations(**e)) {
                extended.emplace_back();
                extend_element_orientations(tables.get((*e)->get_type()), (*e)->get_orientations(),
                                            extended.back());
            }
        }
    }
    std::vector<Rotation>* nextExtended = extended.data();
    std::vector<NodeTopology*> quadraticConn;
    for (std::size_t k = 0; k < count; ++k, ++element) {
        const QuadraticTables& t = tables.get((*element)->get_type());
        const std::vector<NodeTopology*>& conn = (*element)->get_connectivity();
        quadraticConn.resize(t.numQuadraticNodes);
        for (std::size_t i = 0; i < conn.size(); ++i) {
            quadraticConn[t.linearNodeIndices[i]] = conn[i];
        }
        for (const unsigned int position : t.midsideNodeIndices) {
            quadraticConn[position] = midsideNodes[*midside++];
        }
        const bool perNode = has_per_node_orientations(**element);
        // A node list with room for the quadratic nodes is rewritten where it stands (nothing allocated
        // or freed); another is replaced.
        if (retired != nullptr && conn.capacity() < t.numQuadraticNodes) {
            // Room for the rest of the elements once the first list is replaced (none is taken for
            // elements whose lists all have their room).
            if (retired->nodeLists.empty()) {
                retired->nodeLists.reserve(count - k);
            }
            retired->nodeLists.push_back(std::move((*element)->get_connectivity()));
        }
        (*element)->initialize(types[k], quadraticConn, false, false);
        if (perNode) {
            if (retired != nullptr) {
                if (retired->orientations.empty()) {
                    retired->orientations.reserve(count - k);
                }
                retired->orientations.push_back(std::move((*element)->get_orientations()));
            }
            (*element)->get_orientations() = std::move(*nextExtended++);
        }
    }
}

} // namespace detail

template <class NodeT, class ElementT>
void detail::apply_mesh_quadratic(Mesh<NodeT, ElementT>& mesh, detail::QuadraticPlan<NodeT, ElementT> plan) {
    using ElementIterator = typename Mesh<NodeT, ElementT>::ElementIterator;
    const std::size_t numElements = mesh.get_num_elements();
    // On a large mesh the elements are rebuilt in chunks of the list, taken in turn by this thread and a
    // few others; each chunk starts at its own offsets into the plan, so the result is the one of a
    // single pass whoever rebuilds which chunk.
    constexpr std::size_t kElementsForAThread = 20000;
    // Nothing else runs beside the conversion in the textile run; the tetrahedra's node lists are
    // rewritten where they stand, so the threads take little memory of their own but the extended
    // orientations, which the elements keep.
    constexpr std::size_t kMaxThreads = 5;
    constexpr std::size_t kElementsPerChunk = detail::kQuadraticChunk;
    const std::size_t numThreads = std::min(kMaxThreads, numElements / kElementsForAThread);
    // The plan's nodes by position, taken before the mesh takes them over.
    const std::size_t numMidsideNodes = plan.midsideNodes.size();
    // Written in full: its pages asked for at once.
    const OrvikPlatform::ZeroedArray<NodeTopology*> midsideNodes(numMidsideNodes);
    OrvikPlatform::prefault_pages(midsideNodes.data(), numMidsideNodes * sizeof(NodeTopology*));
    for (std::size_t k = 0; k < numMidsideNodes; ++k) {
        midsideNodes[k] = plan.midsideNodes.node(k);
    }
    if (numThreads == 0) {
        // Appended with their pool, as the coordinate form of add_node appends: the parent flag and the
        // lookup vectors are seen to below.
        mesh.adopt_nodes(plan.midsideNodes);
        detail::QuadraticTableCache tables;
        detail::rebuild_quadratic(mesh.get_elements().begin(), numElements, plan.types.data(),
                                  plan.midsides.data(), midsideNodes.data(), tables, nullptr);
    } else {
        struct Chunk {
            ElementIterator first;
            std::size_t firstElement = 0;
            std::size_t count = 0;
            std::size_t firstMidside = 0;
            std::exception_ptr failure;
            // The node lists and orientations that a chunk rebuilt on another thread replaced, freed on
            // this thread: freed there, each would wait for the lock of the allocator's arena they came
            // from, which this thread and the others use meanwhile.
            detail::RetiredLists retired;
        };
        const std::size_t numChunks = (numElements + kElementsPerChunk - 1) / kElementsPerChunk;
        std::vector<Chunk> chunks(numChunks);
        {
            // Where each chunk starts in the plan's lists, as the plan counted it: only the list's
            // links are followed here, no element is read.
            std::size_t k = 0;
            for (auto it = mesh.get_elements().begin(); it != mesh.get_elements().end(); ++it, ++k) {
                if (k % kElementsPerChunk == 0) {
                    Chunk& chunk = chunks[k / kElementsPerChunk];
                    chunk.first = it;
                    chunk.firstElement = k;
                    chunk.count = std::min(kElementsPerChunk, numElements - k);
                    chunk.firstMidside = plan.chunkStarts[k / kElementsPerChunk].midsidesBefore;
                }
            }
        }
        std::atomic<std::size_t> nextChunk{0};
        // Takes chunks until none is left; `retire` keeps what they replace.
        const auto rebuild_chunks = [&chunks, &nextChunk, &plan, &midsideNodes](bool retire) {
            detail::QuadraticTableCache tables;
            for (std::size_t c = nextChunk++; c < chunks.size(); c = nextChunk++) {
                Chunk& chunk = chunks[c];
                try {
                    detail::rebuild_quadratic(chunk.first, chunk.count,
                                              plan.types.data() + chunk.firstElement,
                                              plan.midsides.data() + chunk.firstMidside, midsideNodes.data(),
                                              tables, retire ? &chunk.retired : nullptr);
                } catch (...) {
                    chunk.failure = std::current_exception();
                }
            }
        };
        // The first thread hands the plan's nodes to the mesh (the elements do not refer to the list
        // of nodes) before it takes chunks. A thread that cannot be started leaves its chunks to the
        // others (this one takes chunks until none is left), and the hand-over to this thread.
        std::exception_ptr adoptFailure;
        const auto adopt = [&mesh, &plan, &adoptFailure] {
            try {
                mesh.adopt_nodes(plan.midsideNodes);
            } catch (...) {
                adoptFailure = std::current_exception();
            }
        };
        // The chunks' threads hold the node tolerance as it is for their life: declared before them, the
        // guard goes after every thread is joined.
        const NodeToleranceReaders toleranceReaders;
        // Declared after everything the threads use, so that every thread is joined before that goes,
        // on every path.
        std::vector<std::jthread> threads;
        threads.reserve(numThreads);
        try {
            threads.emplace_back([&adopt, &rebuild_chunks] {
                adopt();
                rebuild_chunks(true);
            });
            for (std::size_t i = 1; i < numThreads; ++i) {
                threads.emplace_back(rebuild_chunks, true);
            }
        } catch (const std::system_error&) {
            if (threads.empty()) {
                adopt();
            }
        }
        rebuild_chunks(false);
        for (std::jthread& thread : threads) {
            thread.join();
        }
        for (Chunk& chunk : chunks) {
            chunk.retired = {};
        }
        if (adoptFailure) {
            // Not every midside node is the mesh's (out of memory): the elements are made linear again,
            // as before the call, so that none names a node that goes with the plan; the nodes handed
            // over stay, unattached.
            for (auto& element : mesh.get_elements()) {
                if (!element->is_linear() &&
                    element->get_num_nodes() ==
                        static_cast<unsigned int>(get_num_nodes(element->get_type()))) {
                    element->linearize();
                }
            }
            std::rethrow_exception(adoptFailure);
        }
        // The first refusal in element order, as a single pass would meet it.
        for (const Chunk& chunk : chunks) {
            if (chunk.failure) {
                std::rethrow_exception(chunk.failure);
            }
        }
    }

    const bool vectorsWereBuilt = mesh.vectors_built();
    const bool parentsWereUpdated = mesh.parents_updated();
    if (plan.numberedInListOrder) {
        // Every node and element has the number of its list position already (the midside nodes got
        // theirs when made): only the lookup vectors are dropped, as the renumbering drops them.
        mesh.clear_vectors();
    } else {
        mesh.renumber();
    }
    detail::replace_nodes_in_groups(mesh, {}, true);
    if (parentsWereUpdated) {
        mesh.update_parents();
    }
    if (vectorsWereBuilt) {
        mesh.build_vectors();
    }
}

template <class NodeT, class ElementT>
void make_mesh_quadratic(Mesh<NodeT, ElementT>& mesh) {
    detail::apply_mesh_quadratic(mesh, detail::plan_mesh_quadratic(mesh));
}

template <class NodeT, class ElementT>
void make_mesh_linear(Mesh<NodeT, ElementT>& mesh) {
    const auto needs_linearizing = [](GeomType type) {
        return !is_linear(type) && type != GeomType::POLYGON;
    };
    std::map<GeomType, std::vector<unsigned int>> corners;
    for (auto& element : mesh.get_elements()) {
        const GeomType type = element->get_type();
        if (needs_linearizing(type)) {
            if (corners.find(type) == corners.end()) {
                corners.emplace(type, detail::linear_corner_positions(type));
            }
            detail::check_element_layout(*element, "make_mesh_linear", detail::kLineOfLinearLayout);
        }
    }
    const bool vectorsWereBuilt = mesh.vectors_built();
    mesh.clear_vectors();
    for (auto& element : mesh.get_elements()) {
        const GeomType type = element->get_type();
        if (!needs_linearizing(type)) {
            continue;
        }
        const std::vector<unsigned int>& positions = corners.at(type);
        std::vector<NodeTopology*> linearConn;
        linearConn.reserve(positions.size());
        for (const unsigned int p : positions) {
            linearConn.push_back(element->get_connectivity()[p]);
        }
        std::vector<Rotation>& orientations = element->get_orientations();
        if (orientations.size() > 1) {
            std::vector<Rotation> kept;
            kept.reserve(positions.size());
            for (const unsigned int p : positions) {
                kept.push_back(orientations[p]);
            }
            orientations = std::move(kept);
        }
        element->initialize(get_linearized_type(type), linearConn, false, false);
    }
    mesh.update_parents();
    remove_unattached_nodes(mesh, 0);
    mesh.renumber();
    detail::replace_nodes_in_groups(mesh, {}, true);
    if (vectorsWereBuilt) {
        mesh.build_vectors();
    }
}

// ---- instantiations for the two mesh forms -------------------------------------------------------------

#define ORVIK_INSTANTIATE_MESH_MANIPULATION_QUADRATIC(MeshT)                                                 \
    template void make_mesh_quadratic(MeshT& mesh);                                                          \
    template detail::QuadraticPlan<NodeTopology, typename MeshT::ElementType> detail::plan_mesh_quadratic(   \
        const MeshT& mesh, std::size_t sideBySideFrom);                                                      \
    template void detail::apply_mesh_quadratic(                                                              \
        MeshT& mesh, detail::QuadraticPlan<NodeTopology, typename MeshT::ElementType> plan);                 \
    template void make_mesh_linear(MeshT& mesh);

ORVIK_INSTANTIATE_MESH_MANIPULATION_QUADRATIC(StandardMesh)
ORVIK_INSTANTIATE_MESH_MANIPULATION_QUADRATIC(FMMesh)

#undef ORVIK_INSTANTIATE_MESH_MANIPULATION_QUADRATIC

} // namespace OrvikMesh
