// The conversions between linear and quadratic elements (make_mesh_quadratic in its two halves,
// make_mesh_linear). Their refusals name the family's source, "source/algorithms/meshmanipulation", with
// the lines they have always reported.
#include "source/algorithms/internal/meshmanipulation_quadratic.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/math/rotation/rotation.h"
#include "common/platform/parallel.h"
#include "common/utility/orvikexception.h"
#include "source/algorithms/internal/meshmanipulation.h"
#include "source/algorithms/meshsearch.h"
#include "source/misc/hashmix.h"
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
// many boundary faces: the table starts with room for a third more before it grows). The look-ups
// land at random in a table of tens of megabytes on a large mesh: prefetch asks for an edge's home slot ahead
// of its look-up, so that a pass over the elements can wait for the slots of several elements at once instead
// of one after another.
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

    // Where the probe for the key starts (the library's table mixer, source/misc/hashmix.h).
    std::size_t home(std::uintptr_t a, std::uintptr_t b) const {
        const std::uint64_t h =
            mix_bits(static_cast<std::uint64_t>(a) ^ mix_bits(static_cast<std::uint64_t>(b)));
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
        std::vector<Slot> old(2 * m_slots.size());
        old.swap(m_slots);
        for (const Slot& slot : old) {
            if (slot.first != 0) {
                m_slots[position(slot.first, slot.second)] = slot;
            }
        }
    }

    std::vector<Slot> m_slots;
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
                                                                 : mesh.get_num_nodes() + numElements) {}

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
    std::vector<Bucket> m_buckets;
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

// The reading half of the conversion as steps on the state they share (plan_mesh_quadratic describes
// the result). One pass over the list in order meets every element's edges: an edge met for the first
// time gets the next position and a midside node at its midpoint. A list of two parts or more
// (OrvikPlatform::parts_for) is passed in two halves side by side, each half with an index of its own:
// the first half's pass makes the nodes as a single pass would, the second half's notes its edges in the
// order it first meets them; those are then looked up in the first half's index, and the ones the first
// half did not meet get the next positions and their nodes in that order: the nodes and positions of a
// single pass.
template <class NodeT, class ElementT>
class QuadraticPlanner {
public:
    using MeshT = Mesh<NodeT, ElementT>;
    using Plan = QuadraticPlan<NodeT, ElementT>;
    using ElementIterator = decltype(std::declval<const MeshT&>().get_elements().begin());

    explicit QuadraticPlanner(const MeshT& mesh)
        : m_mesh(mesh), m_numElements(mesh.get_num_elements()), m_numNodes(mesh.get_num_nodes()),
          m_secondFirst(OrvikPlatform::parts_for(m_numElements, 2) >= 2 ? m_numElements / 2 : m_numElements),
          m_secondStretch(mesh.get_elements().end()) {}

    // Whether the list is passed in two halves side by side.
    bool in_halves() const { return m_secondFirst < m_numElements; }

    // Refuses what make_mesh_quadratic refuses before any change; counts the midside positions (in all,
    // per chunk, before the second half). The edge indexes are made beside it.
    void check_elements();

    // The plan's lists and the room of its nodes.
    void take_room();

    // The pass over the whole list.
    void pass_list();

    // The passes over the two halves side by side.
    void pass_halves();

    // The positions in the first half's index of the edges the second half noted.
    void look_up_second_edges();

    // The edges the second half met first get the next positions and their nodes; then the second half's
    // refusal, if any, is thrown, as a single pass would meet it.
    void number_second_edges();

    // The second half's midside positions rewritten from its own numbering of its edges to the plan's.
    void rewrite_second_positions();

    Plan take_plan() { return std::move(m_plan); }

private:
    using Edge = std::pair<const NodeTopology*, const NodeTopology*>;

    // What the pass writes per element, advanced as it goes, and its scratch lists.
    struct PassOutput {
        GeomType* types;
        std::uint32_t* midsides;
        std::vector<std::uint32_t> edgeNodes; // the positions of the element's table edges
        std::vector<std::uint32_t> numbers;   // its corners' number_of
    };

    void check_list();
    void make_second_index();
    void pass_second_half();
    void make_node(const Edge& edge);
    template <class Made>
    void pass_stretch(ElementIterator first, ElementIterator last, MidsideEdgeIndex& index,
                      std::uint32_t& count, PassOutput output, const Made& made);
    template <class Made>
    void plan_element(ElementT& element, MidsideEdgeIndex& index, std::uint32_t& count, PassOutput& output,
                      const Made& made);
    void ask_for_edges(const ElementT& element, const MidsideEdgeIndex& index);
    static void ask_for_corners(const ElementT& element);
    [[noreturn]] static void refuse_unfilled(const ElementT& element);
    static void check_room(std::uint32_t count);

    // How far ahead the passes ask for the memory of what they look up.
    static constexpr std::size_t kAhead = 8;

    const MeshT& m_mesh;
    const std::size_t m_numElements;
    const std::size_t m_numNodes;
    const std::size_t m_secondFirst; // the second half's first element (the list's end: one pass)
    // Every linear type of the mesh is in it once the checks are done: the passes only read it then.
    QuadraticTableCache m_tables;
    Plan m_plan;
    std::size_t m_numMidsides = 0;
    bool m_elementsInListOrder = true;
    ElementIterator m_secondStretch;
    std::size_t m_secondMidsides = 0; // the midside positions before the second half
    // The edge indexes, keyed by the corners' numbers; the second half's goes once its pass is done.
    std::optional<MidsideEdgeIndex> m_index;
    std::optional<MidsideEdgeIndex> m_secondIndex;
    std::exception_ptr m_secondIndexFailure;
    std::uint32_t m_numMade = 0;
    std::vector<Edge> m_secondEdges; // in the order the second half first met them
    std::vector<std::uint32_t> m_secondPositions;
    std::exception_ptr m_secondFailure;
    // Held while the plan's threads run: the node tolerance cannot change beside them.
    const NodeToleranceReaders m_toleranceReaders;
};

template <class NodeT, class ElementT>
void QuadraticPlanner<NodeT, ElementT>::check_elements() {
    if (!in_halves()) {
        check_list();
        m_index.emplace(m_mesh, m_numElements);
        return;
    }
    // A failure to make the first half's index is thrown after the checks', as made one after the
    // other; the second half's is that half's failure.
    OrvikPlatform::parallel_for(3, [this](std::size_t part) {
        if (part == 0) {
            check_list();
        } else if (part == 1) {
            m_index.emplace(m_mesh, m_numElements);
        } else {
            make_second_index();
        }
    });
}

template <class NodeT, class ElementT>
void QuadraticPlanner<NodeT, ElementT>::check_list() {
    m_plan.chunkStarts.reserve((m_numElements + kQuadraticChunk - 1) / kQuadraticChunk);
    std::size_t elementIndex = 0;
    for (auto it = m_mesh.get_elements().begin(); it != m_mesh.get_elements().end(); ++it, ++elementIndex) {
        if (elementIndex == m_secondFirst) {
            m_secondStretch = it;
            m_secondMidsides = m_numMidsides;
        }
        if (elementIndex % kQuadraticChunk == 0) {
            m_plan.chunkStarts.push_back({m_numMidsides});
        }
        const ElementT& element = **it;
        m_elementsInListOrder =
            m_elementsInListOrder && numbered_at(element, static_cast<std::uint32_t>(elementIndex));
        const GeomType type = element.get_type();
        const GeomType linear = get_linearized_type(type);
        if (linear != GeomType{} && linear != type) {
            ORVIK_THROW(OrvikErrorCode::ERR_GENERAL,
                        "A linear edge is expected to have 2 nodes, but one had more.  Make sure all "
                        "elements are linear before the method call.",
                        .file = kConversionFile, .function = "make_mesh_quadratic", .line = 100);
        }
        m_numMidsides += m_tables.get(type).midsideNodeIndices.size();
        check_element_layout(element, "make_mesh_quadratic", kLineOfQuadraticLayout);
    }
}

template <class NodeT, class ElementT>
void QuadraticPlanner<NodeT, ElementT>::make_second_index() {
    try {
        m_secondIndex.emplace(m_mesh, m_numElements - m_secondFirst);
    } catch (...) {
        m_secondIndexFailure = std::current_exception();
    }
}

template <class NodeT, class ElementT>
void QuadraticPlanner<NodeT, ElementT>::take_room() {
    m_plan.types = std::vector<GeomType>(m_numElements);
    m_plan.midsides = std::vector<std::uint32_t>(m_numMidsides);
    // A mesh of tetrahedra has about as many edges as nodes and elements together and half its boundary
    // faces more: room for an eighth of the elements more, so that the list is not moved once it is
    // nearly full.
    m_plan.midsideNodes.reserve(m_numNodes + m_numElements + m_numElements / 8);
    m_plan.numberedInListOrder = m_elementsInListOrder && m_index->in_list_order();
}

template <class NodeT, class ElementT>
void QuadraticPlanner<NodeT, ElementT>::make_node(const Edge& edge) {
    // Numbered as the position it takes once appended after the mesh's nodes (what the conversion's
    // renumbering gives it).
    NodeT* node = m_plan.midsideNodes.create(midpoint(edge.first->get_coords(), edge.second->get_coords()));
    const auto number = static_cast<std::uint32_t>(m_numNodes + m_plan.midsideNodes.size() - 1);
    node->set_number(number);
    node->set_local_number(number);
}

template <class NodeT, class ElementT>
void QuadraticPlanner<NodeT, ElementT>::pass_list() {
    pass_stretch(m_mesh.get_elements().begin(), m_mesh.get_elements().end(), *m_index, m_numMade,
                 {m_plan.types.data(), m_plan.midsides.data(), {}, {}},
                 [this](const NodeTopology* a, const NodeTopology* b) {
                     make_node({a, b});
                 });
}

template <class NodeT, class ElementT>
void QuadraticPlanner<NodeT, ElementT>::pass_halves() {
    OrvikPlatform::parallel_for(2, [this](std::size_t part) {
        if (part == 0) {
            pass_stretch(m_mesh.get_elements().begin(), m_secondStretch, *m_index, m_numMade,
                         {m_plan.types.data(), m_plan.midsides.data(), {}, {}},
                         [this](const NodeTopology* a, const NodeTopology* b) {
                             make_node({a, b});
                         });
        } else {
            pass_second_half();
        }
    });
}

template <class NodeT, class ElementT>
void QuadraticPlanner<NodeT, ElementT>::pass_second_half() {
    try {
        if (m_secondIndexFailure) {
            std::rethrow_exception(m_secondIndexFailure);
        }
        const std::size_t numSecond = m_numElements - m_secondFirst;
        m_secondEdges.reserve(numSecond + numSecond / 2);
        std::uint32_t count = 0;
        pass_stretch(
            m_secondStretch, m_mesh.get_elements().end(), *m_secondIndex, count,
            {m_plan.types.data() + m_secondFirst, m_plan.midsides.data() + m_secondMidsides, {}, {}},
            [this](const NodeTopology* a, const NodeTopology* b) { m_secondEdges.emplace_back(a, b); });
    } catch (...) {
        m_secondFailure = std::current_exception();
    }
    // Not needed once the pass is done: a large mesh's index is tens of megabytes.
    m_secondIndex.reset();
}

// The pass over the elements from `first` to `last` in list order (plan_element per element). The
// element kAhead places further on has its buckets (or its edges' address table slots) and its corners'
// coordinates asked for before this element's look-ups, the one 2 * kAhead places further on its corner
// nodes, whose numbers choose the buckets.
template <class NodeT, class ElementT>
template <class Made>
void QuadraticPlanner<NodeT, ElementT>::pass_stretch(ElementIterator first, ElementIterator last,
                                                     MidsideEdgeIndex& index, std::uint32_t& count,
                                                     PassOutput output, const Made& made) {
    auto ahead = first;
    auto farAhead = first;
    for (std::size_t k = 0; k < 2 * kAhead && farAhead != last; ++k, ++farAhead) {
        ask_for_corners(**farAhead);
    }
    for (std::size_t k = 0; k < kAhead && ahead != last; ++k, ++ahead) {
        ask_for_edges(**ahead, index);
    }
    for (; first != last; ++first) {
        if (farAhead != last) {
            ask_for_corners(**farAhead);
            ++farAhead;
        }
        if (ahead != last) {
            ask_for_edges(**ahead, index);
            ++ahead;
        }
        plan_element(**first, index, count, output, made);
    }
}

// Per element: first the position of every edge not met before in `index` (edges of the type's edge
// table in order, then any midside position of the partner still without a node, as for the two-sided
// types), the next position `count` for a new edge, for which `made(a, b)` is called; then its type and
// its midside positions. Refuses an element with a null corner before any of its midside nodes is made
// (a new edge's midpoint reads both ends).
template <class NodeT, class ElementT>
template <class Made>
void QuadraticPlanner<NodeT, ElementT>::plan_element(ElementT& element, MidsideEdgeIndex& index,
                                                     std::uint32_t& count, PassOutput& output,
                                                     const Made& made) {
    const GeomType type = element.get_type();
    const QuadraticTables& t = m_tables.get(type);
    const std::vector<NodeTopology*>& conn = element.get_connectivity();
    output.numbers.clear();
    for (const NodeTopology* node : conn) {
        output.numbers.push_back(index.number_of(node));
    }
    if (has_edge_table(type) && !t.edgeEndsKnown) {
        element.get_edges(); // refuses the type as the edge table lookup does
    }
    if (std::find(conn.begin(), conn.end(), nullptr) != conn.end()) {
        refuse_unfilled(element);
    }
    const auto meet = [&](unsigned int p, unsigned int q) {
        check_room(count);
        bool added = false;
        const std::uint32_t k =
            index.find_or_add(conn[p], output.numbers[p], conn[q], output.numbers[q], count, added);
        if (added) {
            made(conn[p], conn[q]);
            ++count;
        }
        return k;
    };
    // The midside positions on the table's edges reuse their nodes (the table would give the same).
    output.edgeNodes.clear();
    if (has_edge_table(type)) {
        for (const auto& [p, q] : t.edgeEnds) {
            output.edgeNodes.push_back(meet(p, q));
        }
    }
    for (std::size_t m = 0; m < t.midsideNodeIndices.size(); ++m) {
        const std::size_t edge = t.edgeOfMidside[m];
        *output.midsides++ = edge < output.edgeNodes.size()
                                 ? output.edgeNodes[edge]
                                 : meet(t.linearNodePairs[m].first, t.linearNodePairs[m].second);
    }
    if (!t.fillsEveryPosition) {
        refuse_unfilled(element);
    }
    *output.types++ = t.quadraticType;
}

template <class NodeT, class ElementT>
void QuadraticPlanner<NodeT, ElementT>::ask_for_edges(const ElementT& element,
                                                      const MidsideEdgeIndex& index) {
    const GeomType type = element.get_type();
    if (!has_edge_table(type)) {
        return;
    }
    const std::vector<NodeTopology*>& conn = element.get_connectivity();
    bool allNumbered = true;
    for (const NodeTopology* node : conn) {
        if (node != nullptr) {
            __builtin_prefetch(node->get_coords().data());
        }
        const std::uint32_t n = index.number_of(node);
        if (n == MidsideEdgeIndex::kUnnumbered) {
            allNumbered = false;
        } else {
            index.prefetch_bucket(n);
        }
    }
    if (!allNumbered) {
        for (const auto& [p, q] : m_tables.get(type).edgeEnds) {
            index.prefetch_address(conn[p], conn[q]);
        }
    }
}

template <class NodeT, class ElementT>
void QuadraticPlanner<NodeT, ElementT>::ask_for_corners(const ElementT& element) {
    for (const NodeTopology* node : element.get_connectivity()) {
        __builtin_prefetch(node);
    }
}

// Refuses an element whose quadratic node list would hold a null node (a null corner, or a position of
// its quadratic type that neither a corner nor a midside node fills).
template <class NodeT, class ElementT>
void QuadraticPlanner<NodeT, ElementT>::refuse_unfilled(const ElementT& element) {
    ORVIK_THROW(OrvikErrorCode::ERR_GENERAL,
                "A null value was not set for the quadratic connectivity for element " +
                    std::to_string(element.get_number()),
                .file = kConversionFile, .function = "make_mesh_quadratic", .line = 150);
}

// Refuses a conversion whose next position would not fit.
template <class NodeT, class ElementT>
void QuadraticPlanner<NodeT, ElementT>::check_room(std::uint32_t count) {
    if (count == std::numeric_limits<std::uint32_t>::max()) {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "Too many midside nodes for one conversion.",
                    .file = kConversionFile, .function = "make_mesh_quadratic",
                    .line = kLineOfTooManyMidsides);
    }
}

// As in the pass, the edge kAhead places further on has its look-up's bucket (or address table slot)
// asked for before this edge's look-up, the one 2 * kAhead further on its ends, whose numbers choose the
// bucket. The first half's index is only read here.
template <class NodeT, class ElementT>
void QuadraticPlanner<NodeT, ElementT>::look_up_second_edges() {
    m_secondPositions.resize(m_secondEdges.size());
    OrvikPlatform::parallel_for_items(m_secondEdges.size(), [this](std::size_t first, std::size_t last) {
        const MidsideEdgeIndex& index = *m_index;
        for (std::size_t i = first; i < last; ++i) {
            if (i + 2 * kAhead < last) {
                __builtin_prefetch(m_secondEdges[i + 2 * kAhead].first);
                __builtin_prefetch(m_secondEdges[i + 2 * kAhead].second);
            }
            if (i + kAhead < last) {
                index.prefetch_edge(m_secondEdges[i + kAhead].first, m_secondEdges[i + kAhead].second);
            }
            const auto [a, b] = m_secondEdges[i];
            m_secondPositions[i] = index.find(a, index.number_of(a), b, index.number_of(b));
        }
    });
}

// Nothing looks these edges up again: the second half's edges are distinct. The ends' coordinates, which
// the midpoints read, are asked for ahead, and the ends before that.
template <class NodeT, class ElementT>
void QuadraticPlanner<NodeT, ElementT>::number_second_edges() {
    const std::size_t numSecond = m_secondEdges.size();
    const auto is_new = [this](std::size_t i) { return m_secondPositions[i] == MidsideEdgeIndex::kNotFound; };
    for (std::size_t i = 0; i < numSecond; ++i) {
        if (i + 2 * kAhead < numSecond && is_new(i + 2 * kAhead)) {
            __builtin_prefetch(m_secondEdges[i + 2 * kAhead].first);
            __builtin_prefetch(m_secondEdges[i + 2 * kAhead].second);
        }
        if (i + kAhead < numSecond && is_new(i + kAhead)) {
            __builtin_prefetch(m_secondEdges[i + kAhead].first->get_coords().data());
            __builtin_prefetch(m_secondEdges[i + kAhead].second->get_coords().data());
        }
        if (is_new(i)) {
            check_room(m_numMade);
            make_node(m_secondEdges[i]);
            m_secondPositions[i] = m_numMade++;
        }
    }
    if (m_secondFailure) {
        std::rethrow_exception(m_secondFailure);
    }
}

template <class NodeT, class ElementT>
void QuadraticPlanner<NodeT, ElementT>::rewrite_second_positions() {
    std::uint32_t* const positions = m_plan.midsides.data() + m_secondMidsides;
    OrvikPlatform::parallel_for_items(m_numMidsides - m_secondMidsides,
                                      [this, positions](std::size_t first, std::size_t last) {
                                          for (std::size_t i = first; i < last; ++i) {
                                              positions[i] = m_secondPositions[positions[i]];
                                          }
                                      });
}

} // namespace detail

template <class NodeT, class ElementT>
detail::QuadraticPlan<NodeT, ElementT> detail::plan_mesh_quadratic(const Mesh<NodeT, ElementT>& mesh) {
    QuadraticPlanner<NodeT, ElementT> planner(mesh);
    planner.check_elements();
    planner.take_room();
    if (!planner.in_halves()) {
        planner.pass_list();
    } else {
        planner.pass_halves();
        planner.look_up_second_edges();
        planner.number_second_edges();
        planner.rewrite_second_positions();
    }
    return planner.take_plan();
}

namespace detail {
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
// place. Stops at the first element that initialize refuses (its exception passes on).
// What a part of the rebuild replaced: the node lists without room for the quadratic nodes and the
// per-node orientations. Freed by the thread that called the conversion once every part is done: freed
// on the parts' threads, each list would wait for the lock of the allocator's arena it came from, which
// the other threads use meanwhile (on the large cell that tripled the conversion's time, 0.29 to 0.94 s).
// A part that runs on the calling thread frees what it replaces at once (no list is given).
struct RetiredLists {
    std::vector<std::vector<NodeTopology*>> nodeLists;
    std::vector<std::vector<Rotation>> orientations;
};

template <class ElementIterator>
void rebuild_quadratic(ElementIterator element, std::size_t count, const GeomType* types,
                       const std::uint32_t* midside, NodeTopology* const* midsideNodes,
                       RetiredLists* retired) {
    QuadraticTableCache tables;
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
        if (retired != nullptr && conn.capacity() < t.numQuadraticNodes) {
            retired->nodeLists.push_back(std::move((*element)->get_connectivity()));
        }
        (*element)->initialize(types[k], quadraticConn, false, false);
        if (perNode) {
            if (retired != nullptr) {
                retired->orientations.push_back(std::move((*element)->get_orientations()));
            }
            (*element)->get_orientations() = std::move(*nextExtended++);
        }
    }
}

// Where a part of the rebuild starts: its first element (by iterator and by list position) and the
// midside positions before it.
template <class ElementIterator>
struct RebuildPart {
    ElementIterator first;
    std::size_t firstElement = 0;
    std::size_t count = 0;
    std::size_t firstMidside = 0;
};

// The list cut into `parts` parts of whole chunks (the plan counted where each chunk starts in its
// list of midside positions): only the list's links are followed, no element is read.
template <class NodeT, class ElementT>
std::vector<RebuildPart<typename Mesh<NodeT, ElementT>::ElementIterator>>
rebuild_parts(Mesh<NodeT, ElementT>& mesh, const QuadraticPlan<NodeT, ElementT>& plan, std::size_t parts) {
    const std::size_t numElements = mesh.get_num_elements();
    const std::size_t numChunks = plan.chunkStarts.size();
    std::vector<RebuildPart<typename Mesh<NodeT, ElementT>::ElementIterator>> result(parts);
    auto it = mesh.get_elements().begin();
    std::size_t k = 0;
    for (std::size_t p = 0; p < parts; ++p) {
        const OrvikPlatform::PartRange chunks = OrvikPlatform::part_range(numChunks, parts, p);
        const std::size_t first = chunks.begin * kQuadraticChunk;
        for (; k < first; ++k) {
            ++it;
        }
        // (An empty list has no chunk.)
        const std::size_t midsidesBefore =
            chunks.begin < numChunks ? plan.chunkStarts[chunks.begin].midsidesBefore : 0;
        result[p] = {it, first, std::min(chunks.end * kQuadraticChunk, numElements) - first, midsidesBefore};
    }
    return result;
}

// Hands the plan's nodes to the mesh and rebuilds every element, in parts of the list side by side on a
// large mesh: each part starts at its own offsets into the plan, so the result is the one of a single
// pass whoever rebuilds which part. The first part hands the nodes over before it rebuilds (the elements
// do not refer to the list of nodes); when that fails (out of memory), the elements are made linear
// again, as before the call, so that none names a node that goes with the plan, and its failure is
// thrown; otherwise the first refusal in element order.
template <class NodeT, class ElementT>
void rebuild_elements(Mesh<NodeT, ElementT>& mesh, QuadraticPlan<NodeT, ElementT>& plan,
                      NodeTopology* const* midsideNodes) {
    const std::size_t numElements = mesh.get_num_elements();
    // Chunk by chunk, taken in turn by the threads, on a list of two parts or more.
    const std::size_t parts =
        OrvikPlatform::parts_for(numElements) > 1 ? std::max<std::size_t>(1, plan.chunkStarts.size()) : 1;
    const auto ranges = rebuild_parts(mesh, plan, parts);
    std::exception_ptr adoptFailure;
    std::exception_ptr rebuildFailure;
    // The parts' threads hold the node tolerance as it is while they run.
    const NodeToleranceReaders toleranceReaders;
    // Parts on the calling thread free what they replace at once; the others keep it for this thread.
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<RetiredLists> retired(parts);
    try {
        OrvikPlatform::parallel_for(parts, [&](std::size_t p) {
            if (p == 0) {
                try {
                    mesh.adopt_nodes(plan.midsideNodes);
                } catch (...) {
                    adoptFailure = std::current_exception();
                    return;
                }
            }
            const auto& range = ranges[p];
            rebuild_quadratic(range.first, range.count, plan.types.data() + range.firstElement,
                              plan.midsides.data() + range.firstMidside, midsideNodes,
                              std::this_thread::get_id() == caller ? nullptr : &retired[p]);
        });
    } catch (...) {
        rebuildFailure = std::current_exception();
    }
    retired.clear();
    if (adoptFailure) {
        for (auto& element : mesh.get_elements()) {
            if (!element->is_linear() &&
                element->get_num_nodes() == static_cast<unsigned int>(get_num_nodes(element->get_type()))) {
                element->linearize();
            }
        }
        std::rethrow_exception(adoptFailure);
    }
    if (rebuildFailure) {
        std::rethrow_exception(rebuildFailure);
    }
}

} // namespace detail

template <class NodeT, class ElementT>
void detail::apply_mesh_quadratic(Mesh<NodeT, ElementT>& mesh, detail::QuadraticPlan<NodeT, ElementT> plan) {
    {
        // The plan's nodes by position, taken before the mesh takes them over.
        std::vector<NodeTopology*> midsideNodes;
        midsideNodes.reserve(plan.midsideNodes.size());
        for (std::size_t k = 0; k < plan.midsideNodes.size(); ++k) {
            midsideNodes.push_back(plan.midsideNodes.node(k));
        }
        rebuild_elements(mesh, plan, midsideNodes.data());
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
        const MeshT& mesh);                                                                                  \
    template void detail::apply_mesh_quadratic(                                                              \
        MeshT& mesh, detail::QuadraticPlan<NodeTopology, typename MeshT::ElementType> plan);                 \
    template void make_mesh_linear(MeshT& mesh);

ORVIK_INSTANTIATE_MESH_MANIPULATION_QUADRATIC(StandardMesh)
ORVIK_INSTANTIATE_MESH_MANIPULATION_QUADRATIC(FMMesh)

#undef ORVIK_INSTANTIATE_MESH_MANIPULATION_QUADRATIC

} // namespace OrvikMesh
