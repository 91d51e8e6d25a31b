// Node merging and element-order conversion of meshes, in place:
//
//  - merge_duplicate_nodes (whole mesh, or only among the members of a node set),
//    merge_duplicate_nodes_between_groups and merge_duplicate_nodes_watching: two nodes coincide when
//    every coordinate of one lies within the node tolerance (NodeTopology::get_tolerance) of the other's.
//    Nodes are visited in list order; a node that coincides with an earlier surviving node is merged
//    into the earliest such node (its elements are redirected to it and it leaves the mesh), otherwise
//    it survives. So of every group of coincident nodes the first in list order survives, and a chain
//    of nodes each within the tolerance of the next, but not of the first, merges by the same rule
//    whatever the positions. The candidates are found in a hash grid of tolerance-sized cells, never in
//    a container ordered by the tolerant comparison (which is no strict weak order and can miss a
//    stored twin). Survivors keep their list position and numbers; no node is renumbered. Every node
//    group that listed a removed node lists its survivor instead.
//  - remove_unattached_nodes: removes the nodes that no element uses (optionally keeping the first few),
//    and takes them out of the node groups.
//  - make_mesh_quadratic / make_mesh_linear: add a node at the midpoint of every distinct element edge
//    and rebuild each element in the quadratic node order of its type, or drop the midside nodes again.
//
// Common contract:
//  - Merging and node removal need the mesh's lookup vectors not built: when there is something to
//    remove and they are built, ERR_LOGIC_GENERAL "Cannot remove an object when storing vectors." is
//    thrown before anything is changed. The parent lists are rebuilt first when they are not up to date;
//    after a removal they are marked out of date (the next parent query must rebuild them).
//  - All checks run before the mesh is changed: a call that throws leaves the mesh as it was (apart
//    from rebuilt parent lists).
//  - Cost: about linear in the number of nodes for the merges (a few hash probes per node), O(n log n)
//    for the conversions; node pointers of survivors stay valid,
//    pointers to removed nodes die.
//
// Failures are OrvikException with the file "source/algorithms/meshmanipulation", an empty class name
// and the operation's name.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/math/rotation/rotation.h"
#include "common/utility/orvikexception.h"
#include "source/misc/comparators.h"
#include "source/misc/utility.h"
#include "source/topology/geomtypes.h"
#include "source/topology/mesh.h"

namespace OrvikMesh {

namespace detail {

// Nodes to leave the mesh, each with the node that takes its place in elements and groups (null for a
// node that is only dropped).
template <class NodeT, class ElementT>
using NodeRemovals = std::vector<std::pair<typename Mesh<NodeT, ElementT>::NodeIterator, NodeT*>>;

// Rebuilds every node group in which a key of `replacement` occurs: such a member is replaced by its
// mapped node, or dropped when that is null. With `resortAll` every group is rebuilt, which restores
// the group order after a renumbering (coincident members are ordered by local number).
template <class NodeT, class ElementT>
void replace_nodes_in_groups(Mesh<NodeT, ElementT>& mesh,
                             const std::unordered_map<NodeT*, NodeT*>& replacement, bool resortAll) {
    using NodeGroup = typename Mesh<NodeT, ElementT>::NodeGroup;
    for (const std::string& name : mesh.get_node_group_names()) {
        NodeGroup& group = mesh.get_node_group(name);
        bool touched = resortAll;
        for (auto it = group.begin(); !touched && it != group.end(); ++it) {
            touched = replacement.count(*it) != 0;
        }
        if (!touched) {
            continue;
        }
        NodeGroup rebuilt;
        for (NodeT* member : group) {
            const auto found = replacement.find(member);
            if (found == replacement.end()) {
                rebuilt.insert(member);
            } else if (found->second != nullptr) {
                rebuilt.insert(found->second);
            }
        }
        group = std::move(rebuilt);
    }
}

// Carries out a planned removal: redirects the parent elements of every removed node to its survivor,
// updates the node groups and removes the nodes. The parent lists must be up to date and exact for the
// removed nodes. Refuses (before any change) while the lookup vectors are built.
template <class NodeT, class ElementT>
void apply_node_removals(Mesh<NodeT, ElementT>& mesh, const NodeRemovals<NodeT, ElementT>& removals,
                         const char* function, int line) {
    if (removals.empty()) {
        return;
    }
    if (mesh.vectors_built()) {
        ORVIK_THROW(OrvikErrorCode::ERR_LOGIC_GENERAL, "Cannot remove an object when storing vectors.",
                    .function = function, .line = line);
    }
    std::unordered_map<NodeT*, NodeT*> replacement;
    replacement.reserve(removals.size());
    for (const auto& [it, survivor] : removals) {
        NodeT* removed = it->get();
        replacement.emplace(removed, survivor);
        if (survivor == nullptr) {
            continue;
        }
        for (ElementT* element : mesh.get_parent_elements_of_node(removed)) {
            element->replace_node(removed, survivor);
        }
    }
    replace_nodes_in_groups(mesh, replacement, false);
    for (const auto& entry : removals) {
        mesh.remove_node(entry.first);
    }
}

// Finds, among points added so far, the earliest one within the tolerance of a probe: every
// coordinate of it lies in [probe - tolerance, probe + tolerance] (the node tolerance's meaning for
// coincidence). The points live in the caller's array, point k at coords + k * dim, which must outlive
// the index; they are added by their position k, and "earliest" means the smallest position. A hash
// grid of cells at least four tolerances wide (and at least 2^-30 of the points' extent) holds them,
// so a probe looks at no more than two cells per axis and finds every point within its window, with no
// ordering of points by a tolerant comparison. Coordinates that are not numbers never coincide.
// Throws ERR_PARAMETER_INVALID_VALUE for a dimension outside 1..3 and for 2^32 - 1 points or more.
class CoincidentPointIndex {
public:
    static constexpr std::uint32_t kNone = 0xffffffffu;

    CoincidentPointIndex(const double* coords, std::size_t count, unsigned int dim, double tolerance);

    // The smallest added position whose point lies within the tolerance of `point` (dim
    // coordinates), or kNone.
    std::uint32_t find_first_within(const double* point) const;

    // Adds the point at position k (each position once).
    void add(std::uint32_t k);

private:
    using Cell = std::array<std::int32_t, 3>;
    struct Slot {
        Cell cell{0, 0, 0};
        std::uint32_t head = kNone; // the last point added to the cell; m_next leads to the others
    };

    std::int32_t cell_of(double value, unsigned int axis) const;
    std::size_t slot_of(const Cell& cell) const;

    const double* m_coords;
    unsigned int m_dim;
    double m_tolerance;
    double m_origin[3] = {0.0, 0.0, 0.0};
    double m_cellSize = 1.0;
    bool m_oneCell = false;
    std::vector<std::uint32_t> m_next;
    std::vector<Slot> m_slots;
};

// Throws ERR_PARAMETER_INVALID_VALUE unless a node has `dim` coordinates ("Coord sizes do not match.").
inline void check_node_dimension(std::size_t size, std::size_t dim, const char* function, int line) {
    if (size != dim) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "Coord sizes do not match.",
                    .function = function, .line = line);
    }
}

// The merge walk shared by the whole-mesh, node-set and watching forms: members in list order; a member
// within the node tolerance of an earlier surviving member is merged into the earliest such member,
// otherwise it survives. `visit` sees every node before its membership test; only nodes for which
// `isMember` holds take part. Members must share one coordinate count of 1 to 3 (checked when there
// are two or more, before anything changes).
template <class NodeT, class ElementT, class IsMember, class Visit>
std::uint32_t merge_coincident_nodes(Mesh<NodeT, ElementT>& mesh, IsMember&& isMember, Visit&& visit,
                                     const char* function, int line) {
    if (!mesh.parents_updated()) {
        mesh.update_parents();
    }
    using NodeIterator = typename Mesh<NodeT, ElementT>::NodeIterator;
    std::vector<NodeIterator> members;
    std::vector<double> coords;
    std::size_t dim = 0;
    for (auto it = mesh.nodes_begin(); it != mesh.nodes_end(); ++it) {
        NodeT* node = it->get();
        visit(node);
        if (!isMember(node)) {
            continue;
        }
        const std::vector<double>& x = node->get_coords();
        if (members.empty()) {
            dim = x.size();
        } else {
            check_node_dimension(x.size(), dim, function, line);
        }
        members.push_back(it);
        coords.insert(coords.end(), x.begin(), x.end());
    }
    NodeRemovals<NodeT, ElementT> removals;
    if (members.size() >= 2) {
        if (dim < 1 || dim > 3) {
            ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "Coord must be of size 1-3",
                        .function = function, .line = line);
        }
        CoincidentPointIndex index(coords.data(), members.size(), static_cast<unsigned int>(dim),
                                   NodeTopology::get_tolerance());
        for (std::uint32_t k = 0; k < members.size(); ++k) {
            const std::uint32_t survivor = index.find_first_within(&coords[std::size_t{k} * dim]);
            if (survivor == CoincidentPointIndex::kNone) {
                index.add(k);
            } else {
                removals.emplace_back(members[k], members[survivor]->get());
            }
        }
    }
    apply_node_removals(mesh, removals, function, line);
    return static_cast<std::uint32_t>(removals.size());
}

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
                ORVIK_THROW(ERR_GENERAL, "A midside node of type " + geom_type_to_string(linearType) +
                                             " is not placed between two corners.");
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
        return tables;
    }

    std::array<std::unique_ptr<QuadraticTables>, 256> m_byType;
};

// The midside node of each element edge met so far, keyed by the edge's two end nodes in either
// order: an open-addressing table of node addresses (nodes are never null), at most three quarters
// full. expectedEdges sizes the first allocation (a mesh of simplices has about as many distinct edges
// as nodes and elements together); the table grows past it.
class MidsideNodeTable {
public:
    explicit MidsideNodeTable(std::size_t expectedEdges) {
        std::size_t capacity = 64;
        while (3 * capacity < 4 * expectedEdges) {
            capacity *= 2;
        }
        m_slots.assign(capacity, Slot{});
    }

    // The entry of the edge a-b: the stored midside node, or a null entry for the caller to fill.
    NodeTopology*& find_or_add(NodeTopology* a, NodeTopology* b) {
        if (b < a) {
            std::swap(a, b);
        }
        if (4 * (m_size + 1) > 3 * m_slots.size()) {
            grow();
        }
        Slot& slot = m_slots[position(a, b)];
        if (slot.first == nullptr) {
            slot.first = a;
            slot.second = b;
            ++m_size;
        }
        return slot.node;
    }

private:
    struct Slot {
        NodeTopology* first = nullptr;
        NodeTopology* second = nullptr;
        NodeTopology* node = nullptr;
    };

    // The slot holding the key, or the empty slot where it belongs.
    std::size_t position(const NodeTopology* a, const NodeTopology* b) const {
        const auto x = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(a));
        const auto y = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(b));
        std::uint64_t h = x * 0x9e3779b97f4a7c15ULL ^ (y + 0x632be59bd9b4e019ULL) * 0xc2b2ae3d27d4eb4fULL;
        h ^= h >> 32;
        h *= 0xd6e8feb86659fd93ULL;
        h ^= h >> 32;
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = static_cast<std::size_t>(h) & mask;
        while (m_slots[i].first != nullptr && (m_slots[i].first != a || m_slots[i].second != b)) {
            i = (i + 1) & mask;
        }
        return i;
    }

    void grow() {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        for (const Slot& slot : old) {
            if (slot.first != nullptr) {
                m_slots[position(slot.first, slot.second)] = slot;
            }
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_size = 0;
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
                    .function = function, .line = line);
    }
    if (numOrientations > 1 && numOrientations != numNodes) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                    "Element " + std::to_string(element.get_number()) + " has " +
                        std::to_string(numOrientations) + " orientations for " + std::to_string(numNodes) +
                        " nodes.",
                    .function = function, .line = line);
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

// Merges all coincident nodes of the mesh. Returns the number of nodes removed.
template <class NodeT, class ElementT>
std::uint32_t merge_duplicate_nodes(Mesh<NodeT, ElementT>& mesh) {
    return detail::merge_coincident_nodes(
        mesh, [](NodeT*) { return true; }, [](NodeT*) {}, "merge_duplicate_nodes", __LINE__);
}

// Merges coincident nodes among the members of a node set only; other nodes are neither merged nor
// merged into. A node is a member when nodeSet.find finds it: for a node group (ordered by
// ObjectComparisonWithNumber) any node at the position of a member with the same local number, for a
// set ordered by address the node itself. Returns the number of nodes removed. The set may be one of
// the mesh's own node groups.
template <class NodeT, class ElementT, class Compare, class Alloc>
std::uint32_t merge_duplicate_nodes(Mesh<NodeT, ElementT>& mesh,
                                    const std::set<NodeT*, Compare, Alloc>& nodeSet) {
    return detail::merge_coincident_nodes(
        mesh, [&nodeSet](NodeT* node) { return nodeSet.find(node) != nodeSet.end(); }, [](NodeT*) {},
        "merge_duplicate_nodes", __LINE__);
}

// Every mesh node of node group 2 that coincides with a node of node group 1 is merged into that node
// (of the group-1 members within the tolerance of it, the first in the group's order). Group-1 members that
// coincide with each other are not merged unless one of them is also in group 2; a node of both groups that
// is itself the group-1 node of its position stays. A group that does not exist is created empty (and nothing
// is merged). Afterwards the groups list the survivors in place of the removed nodes.
template <class NodeT, class ElementT>
void merge_duplicate_nodes_between_groups(Mesh<NodeT, ElementT>& mesh, std::string group1Name,
                                          std::string group2Name) {
    if (!mesh.parents_updated()) {
        mesh.update_parents();
    }
    const auto nodeGroup1 = mesh.get_node_group(group1Name);
    const auto nodeGroup2 = mesh.get_node_group(group2Name);
    detail::NodeRemovals<NodeT, ElementT> removals;
    if (!nodeGroup1.empty()) {
        // Group 1 in the group's order: of its members within the tolerance of a node, the first wins.
        const std::vector<NodeT*> group1(nodeGroup1.begin(), nodeGroup1.end());
        const std::size_t dim = group1.front()->get_coords().size();
        std::vector<double> coords;
        coords.reserve(group1.size() * dim);
        for (NodeT* member : group1) {
            detail::check_node_dimension(member->get_coords().size(), dim,
                                         "merge_duplicate_nodes_between_groups", __LINE__);
            coords.insert(coords.end(), member->get_coords().begin(), member->get_coords().end());
        }
        if (dim < 1 || dim > 3) {
            ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "Coord must be of size 1-3",
                        .function = "merge_duplicate_nodes_between_groups");
        }
        detail::CoincidentPointIndex index(coords.data(), group1.size(), static_cast<unsigned int>(dim),
                                           NodeTopology::get_tolerance());
        for (std::uint32_t k = 0; k < group1.size(); ++k) {
            index.add(k);
        }
        for (auto it = mesh.nodes_begin(); it != mesh.nodes_end(); ++it) {
            NodeT* node = it->get();
            detail::check_node_dimension(node->get_coords().size(), dim,
                                         "merge_duplicate_nodes_between_groups", __LINE__);
            const std::uint32_t found = index.find_first_within(node->get_coords().data());
            if (found == detail::CoincidentPointIndex::kNone || group1[found] == node) {
                continue;
            }
            if (nodeGroup2.find(node) == nodeGroup2.end()) {
                continue;
            }
            removals.emplace_back(it, group1[found]);
        }
    }
    detail::apply_node_removals(mesh, removals, "merge_duplicate_nodes_between_groups", __LINE__);
}

// The whole-mesh merge that writes "A node watch." and a newline to standard output before the
// coincidence test of every node of the watched set (compared by address). Returns the number of
// nodes removed.
template <class NodeT, class ElementT>
std::uint32_t merge_duplicate_nodes_watching(Mesh<NodeT, ElementT>& mesh, std::set<NodeT*> watchedNodes) {
    return detail::merge_coincident_nodes(
        mesh, [](NodeT*) { return true; },
        [&watchedNodes](NodeT* node) {
            if (watchedNodes.count(node) != 0) {
                std::cout << "A node watch.\n";
            }
        },
        "merge_duplicate_nodes_watching", __LINE__);
}

// Removes every node without parent elements except the first keepCount of them in list order (a
// count of 0 or less keeps none) and drops the removed nodes from the node groups. Returns the number
// removed. Refuses as the merges do while the lookup vectors are built and a node would be removed.
template <class NodeT, class ElementT>
std::uint32_t remove_unattached_nodes(Mesh<NodeT, ElementT>& mesh, const std::int32_t& keepCount) {
    return mesh.remove_unattached_nodes(keepCount);
}

// Makes every element quadratic in place: one new node per distinct element edge (edges are their two
// end nodes, in either direction) at the exact midpoint (a + b) * 0.5 of its ends, appended to the node
// list in the order first met (elements in list order, edges in the order of the type's edge table);
// each element is rebuilt with the quadratic partner of its type (T2D3N, Q2D4N, C2D4N, T3D4N, P3D5N,
// W3D6N, H3D8N, C3D8N) with its corners at the partner's corner positions. Per-node orientations are
// extended: a midside node gets the normalised, sign-aligned average of its two corners' orientations;
// a single element orientation is kept as it is. Tow values of FMElementTopology elements stay.
// Then the mesh is renumbered (old nodes first in their list order, then the new nodes, then the
// elements); node groups keep their members; parent lists that were up to date are rebuilt and lookup
// vectors that were built are rebuilt, so neither is left stale.
// Throws, before any change: ERR_GENERAL (line 100) "A linear edge is expected to have 2 nodes, but one
// had more.  Make sure all elements are linear before the method call." for a quadratic element;
// ERR_NOT_IMPLEMENTED "Quadratic mapping not implemented for type <code>" for a type without a
// quadratic partner; ERR_PARAMETER_INVALID_VALUE for an element whose node or orientation count does not
// fit its type.
template <class NodeT, class ElementT>
void make_mesh_quadratic(Mesh<NodeT, ElementT>& mesh) {
    static const std::string kFile = "source/algorithms/meshmanipulation";
    detail::QuadraticTableCache tables;

    // Checks: every element linear, with a quadratic partner and a consistent layout.
    for (auto& element : mesh.get_elements()) {
        const GeomType type = element->get_type();
        const GeomType linear = get_linearized_type(type);
        if (linear != GeomType{} && linear != type) {
            ORVIK_THROW(OrvikErrorCode::ERR_GENERAL,
                        "A linear edge is expected to have 2 nodes, but one had more.  Make sure all "
                        "elements are linear before the method call.",
                        .file = kFile, .function = "make_mesh_quadratic", .line = 100);
        }
        tables.get(type);
        detail::check_element_layout(*element, "make_mesh_quadratic", __LINE__);
    }

    // One pass over the elements: first the midside node of every edge not met before (edges of the
    // type's edge table in order, then any midside position of the partner still without a node, as
    // for the two-sided types), then the element rebuilt in its quadratic type. Rebuilding an element
    // creates no node, so the nodes come in the order of a pass that meets all edges first.
    detail::MidsideNodeTable midsideNodes(mesh.get_num_nodes() + mesh.get_num_elements());
    const auto midside_node = [&](NodeTopology* a, NodeTopology* b) {
        NodeTopology*& entry = midsideNodes.find_or_add(a, b);
        if (entry == nullptr) {
            entry = mesh.add_node(midpoint(a->get_coords(), b->get_coords()));
        }
        return entry;
    };
    std::vector<NodeTopology*> quadraticConn;
    for (auto& element : mesh.get_elements()) {
        const GeomType type = element->get_type();
        const detail::QuadraticTables& t = tables.get(type);
        const std::vector<NodeTopology*>& conn = element->get_connectivity();
        if (detail::has_edge_table(type)) {
            if (!t.edgeEndsKnown) {
                element->get_edges(); // refuses the type as the edge table lookup does
            }
            for (const auto& [p, q] : t.edgeEnds) {
                midside_node(conn[p], conn[q]);
            }
        }
        quadraticConn.assign(t.numQuadraticNodes, nullptr);
        for (std::size_t i = 0; i < conn.size(); ++i) {
            quadraticConn[t.linearNodeIndices[i]] = conn[i];
        }
        for (std::size_t m = 0; m < t.midsideNodeIndices.size(); ++m) {
            const auto [p, q] = t.linearNodePairs[m];
            quadraticConn[t.midsideNodeIndices[m]] = midside_node(conn[p], conn[q]);
        }
        for (const NodeTopology* node : quadraticConn) {
            if (node == nullptr) {
                ORVIK_THROW(OrvikErrorCode::ERR_GENERAL,
                            "A null value was not set for the quadratic connectivity for element " +
                                std::to_string(element->get_number()),
                            .file = kFile, .function = "make_mesh_quadratic", .line = 150);
            }
        }
        // Per-node orientations are extended; a single one stays as it is (initialize keeps it).
        std::vector<Rotation> quadraticOrientations;
        if (detail::has_per_node_orientations(*element)) {
            const std::vector<Rotation>& orientations = element->get_orientations();
            quadraticOrientations.resize(t.numQuadraticNodes);
            for (std::size_t i = 0; i < conn.size(); ++i) {
                quadraticOrientations[t.linearNodeIndices[i]] = orientations[i];
            }
            for (std::size_t m = 0; m < t.midsideNodeIndices.size(); ++m) {
                const auto [p, q] = t.linearNodePairIndices[m];
                quadraticOrientations[t.midsideNodeIndices[m]].set_average(quadraticOrientations[p],
                                                                           quadraticOrientations[q]);
            }
        }
        element->initialize(t.quadraticType, quadraticConn, false, false);
        if (!quadraticOrientations.empty()) {
            element->get_orientations() = std::move(quadraticOrientations);
        }
    }

    const bool vectorsWereBuilt = mesh.vectors_built();
    const bool parentsWereUpdated = mesh.parents_updated();
    mesh.renumber();
    detail::replace_nodes_in_groups(mesh, {}, true);
    if (parentsWereUpdated) {
        mesh.update_parents();
    }
    if (vectorsWereBuilt) {
        mesh.build_vectors();
    }
}

// Makes every quadratic element linear in place (the linear partner of its type, its corner nodes in
// the partner's order; with per-node orientations only the corners' orientations stay), removes the
// nodes no element uses any more (and drops them from the node groups) and renumbers the mesh (nodes,
// then elements, in list order). Linear elements and polygons are left as they are. The parent lists
// are rebuilt; lookup vectors that were built are rebuilt after the renumbering.
// Throws, before any change: ERR_NOT_IMPLEMENTED for a quadratic type without a linear form (Q3D8N),
// ERR_PARAMETER_INVALID_VALUE for an element whose node or orientation count does not fit its type.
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
            detail::check_element_layout(*element, "make_mesh_linear", __LINE__);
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

} // namespace OrvikMesh

// Downsampling of tetrahedral meshes lives in a header of its own.
#include "source/algorithms/meshmanipulation_downsample.h"
