// Mesh searches: free function templates (namespace OrvikMesh, mesh first) that select nodes,
// elements and element faces of a Mesh by a geometric criterion, and the topological face searches.
//
// Geometric selections (linear scans in mesh order; no spatial index):
//   box:      get_element_iterators_using_box, get_node_iterators_using_box, get_elements_using_box,
//             get_nodes_using_box, remove_elements_using_box
//   plane:    get_nodes_on_plane, get_elements_on_plane, get_faces_on_plane (coordinate plane or the
//             plane of three points), remove_elements_on_plane, get_edge_nodes_on_plane
//   box rims: get_bounding_box_edge_nodes, get_bounding_box_faces
//   line:     get_nodes_on_line, get_normalized_coords_on_line
//   nearest:  get_node_nearest_coord
//   extremes: get_min_coords, get_max_coords (mesh, node range, face set)
//   volume:   get_enclosed_volume (closed surface mesh, or the same as plain arrays)
// Topological searches: get_external_faces, get_unmatched_faces, get_unique_faces,
// get_faces_of_elements, get_nodes_of_faces, get_adjacent_elements, get_element_pairs_for_faces.
// Nodes by number: NumberedNodes.
//
// Conventions:
// - A node's position is its coordinates, an element's its centroid, a face's its centroid. An
//   element or face without nodes has no position and is never selected by a geometric test.
// - The tolerance, where none is passed, is the node tolerance (NodeTopology::get_tolerance) read when
//   the function runs; get_normalized_coords_on_line uses 1e-12.
// - Element faces are the faces each element caches (ElementTopology::get_faces); asking for them
//   builds the caches. A face shared by two elements exists once in each, with equal connectivity
//   hash. Returned face pointers stay valid while the element lives and its cache is not dropped.
// - Direction indexes: 0 x, 1 y, 2 z. Sets of pointers are in address order unless a comparator is
//   named; vector results keep mesh order. Nothing here changes a coordinate or a number.
// - Empty input: selections on an empty mesh, set or range give empty results; the extremes of
//   nothing and the nearest node of an empty mesh throw ERR_GENERAL.
// - The mesh templates are instantiated for StandardMesh and FMMesh; the searches that take the mesh
//   by non-const reference and leave it as it is (plane, box rims, line, nearest, unique faces, element
//   pairs) also for const meshes.
//
// Thrown codes: ERR_PARAMETERS_DIFF_SIZE "Dimensionality mismatch." (box corners of different sizes,
// or fewer components than a candidate); ERR_PARAMETER_INVALID_VALUE "Direction index exceeded
// dimensionality of nodes." (a direction that is negative or not below a candidate's dimension);
// ERR_GENERAL for get_element_pairs_for_faces (see there) and empty extremes; the removals pass on
// Mesh's refusal while its lookup vectors are built (ERR_LOGIC_GENERAL); the vector helpers' size
// errors and zero-length directions (a line whose start and end coincide) pass through.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/utility/orvikexception.h"
#include "source/misc/comparators.h"
#include "source/topology/facetopology.h"
#include "source/topology/geomtypes.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

// Tolerant "less" of two values: a comes before b only when b exceeds a by more than `tolerance`.
// It is no strict weak order (values within the tolerance of a third need not be within it of each
// other), so it only compares neighbours of an exactly sorted sequence; never order a container by it.
struct DoubleSorterTolerance {
    explicit DoubleSorterTolerance(double tolerance = 1e-12) : tolerance(tolerance) {}
    bool operator()(double a, double b) const { return a < b - tolerance; }
    double tolerance;
};

namespace detail {

// Component-wise extreme (larger when takeMax) of the leading components of c into result.
void update_extreme(std::vector<double>& result, const std::vector<double>& c, std::size_t count,
                    bool takeMax);

template <class NodeIterator>
std::vector<double> range_extreme(unsigned dimension, NodeIterator first, NodeIterator last, bool takeMax,
                                  const char* function, int line) {
    if (first == last) {
        ORVIK_THROW(ERR_GENERAL, "There are no nodes to take the extreme coordinates of.",
                    .function = function, .line = line);
    }
    std::vector<double> result;
    bool started = false;
    for (; first != last; ++first) {
        const auto& c = (*first)->get_coords();
        if (c.size() < dimension) {
            ORVIK_THROW(OrvikErrorCode::ERR_PARAMETERS_DIFF_SIZE, "Dimensionality mismatch.",
                        .function = function, .line = line);
        }
        if (!started) {
            result.assign(c.begin(), c.begin() + dimension);
            started = true;
        } else {
            update_extreme(result, c, dimension, takeMax);
        }
    }
    return result;
}

} // namespace detail

// ---- Boxes --------------------------------------------------------------------------------------

// Iterators (mesh order) of the elements whose centroid is in the box spanned by the two corners
// (component-wise in any order, widened by the node tolerance, bounds inclusive) when `inside` is
// true, of the others when false. Elements without nodes count as outside.
template <class MeshT>
std::vector<typename MeshT::ElementIterator>
get_element_iterators_using_box(MeshT& mesh, const std::vector<double>& corner1,
                                const std::vector<double>& corner2, bool inside);

// The same for nodes, on their coordinates.
template <class MeshT>
std::vector<typename MeshT::NodeIterator>
get_node_iterators_using_box(MeshT& mesh, const std::vector<double>& corner1,
                             const std::vector<double>& corner2, bool inside);

template <class MeshT>
std::set<typename MeshT::ElementType*> get_elements_using_box(MeshT& mesh, const std::vector<double>& corner1,
                                                              const std::vector<double>& corner2,
                                                              bool inside);

template <class MeshT>
std::set<NodeTopology*> get_nodes_using_box(MeshT& mesh, const std::vector<double>& corner1,
                                            const std::vector<double>& corner2, bool inside);

// Removes (Mesh::remove_element, mesh order) every element get_element_iterators_using_box selects.
// Refused, with nothing removed, while the mesh's lookup vectors are built.
template <class MeshT>
void remove_elements_using_box(MeshT& mesh, const std::vector<double>& corner1,
                               const std::vector<double>& corner2, bool inside);

// ---- Planes -------------------------------------------------------------------------------------

// Removes every element whose centroid component `direction` differs from `value` by less than
// `tolerance` (through Mesh::remove_element_if). The direction is checked against every element
// before anything is removed.
template <class MeshT>
void remove_elements_on_plane(MeshT& mesh, const int& direction, const double& value,
                              const double& tolerance);

// Nodes whose coordinate `direction` differs from `value` by less than the node tolerance, as a set
// ordered by exact coordinates and local number (ObjectComparisonWithNumber: nodes at exactly one place
// with equal local numbers appear once, the first in mesh order). Throws for a direction that is negative or
// not below the dimension of the first node; an empty mesh gives an empty set.
template <class MeshT>
std::set<NodeTopology*, ObjectComparisonWithNumber<NodeTopology>>
get_nodes_on_plane(MeshT& mesh, const int& direction, const double& value);

// Nodes that lie in the plane of the three points (is_coplanar with the node's coordinates first).
template <class MeshT>
std::set<NodeTopology*, ObjectComparisonWithNumber<NodeTopology>>
get_nodes_on_plane(MeshT& mesh, const std::vector<double>& p1, const std::vector<double>& p2,
                   const std::vector<double>& p3);

// Elements whose centroid component `direction` differs from `value` by less than `tolerance`.
template <class MeshT>
std::set<typename MeshT::ElementType*> get_elements_on_plane(MeshT& mesh, const int& direction,
                                                             const double& value, const double& tolerance);

// Elements whose centroid lies in the plane of the three points (is_coplanar).
template <class MeshT>
std::set<typename MeshT::ElementType*> get_elements_on_plane(MeshT& mesh, const std::vector<double>& p1,
                                                             const std::vector<double>& p2,
                                                             const std::vector<double>& p3);

// Element faces whose centroid component `direction` differs from `value` by less than `tolerance`;
// both face objects of a face shared by two elements qualify. In mesh order: elements in list order,
// each element's faces in its face order (never in the order of their addresses).
template <class MeshT>
std::vector<FaceTopology*> get_faces_on_plane(MeshT& mesh, const int& direction, const double& value,
                                              const double& tolerance);

// Element faces whose centroid lies in the plane of the three points (is_coplanar), in mesh order.
template <class MeshT>
std::vector<FaceTopology*> get_faces_on_plane(MeshT& mesh, const std::vector<double>& p1,
                                              const std::vector<double>& p2, const std::vector<double>& p3);

// ---- Extremes -----------------------------------------------------------------------------------

// Component-wise maximum of all node coordinates (the first node's size). Throws ERR_GENERAL on a
// mesh without nodes.
template <class MeshT>
std::vector<double> get_max_coords(const MeshT& mesh);

template <class MeshT>
std::vector<double> get_min_coords(const MeshT& mesh);

// Over the first `dimension` components of the nodes of [first, last) (iterators over node pointers).
// Throws ERR_GENERAL for an empty range, "Dimensionality mismatch." for a node with fewer components.
template <class NodeIterator>
std::vector<double> get_max_coords(unsigned dimension, NodeIterator first, NodeIterator last) {
    return detail::range_extreme(dimension, first, last, true, __func__, __LINE__);
}

template <class NodeIterator>
std::vector<double> get_min_coords(unsigned dimension, NodeIterator first, NodeIterator last) {
    return detail::range_extreme(dimension, first, last, false, __func__, __LINE__);
}

// Over every node of every face of the set (the first node's size). Throws ERR_GENERAL when the
// faces hold no node.
std::vector<double> get_max_coords(const std::set<FaceTopology*>& faces);

std::vector<double> get_min_coords(const std::set<FaceTopology*>& faces);

// ---- Enclosed volume ------------------------------------------------------------------------------

// The signed volume a closed surface encloses: positive when its elements face outward (their nodes
// counter-clockwise seen from outside), negative when they face inward. Every element counts as the
// fan of triangles from its first node; each triangle adds the triple product a . (b x c) of its
// corners taken relative to the centre of the bounding box of all nodes of the mesh (so that a
// surface far from the origin loses no digits to cancellation), summed in element order and divided
// by 6 at the end. 0 for a mesh without elements. Throws ERR_PARAMETER_INVALID_VALUE for an element
// that is no linear triangle, quadrilateral or polygon and for a node with fewer than three
// coordinates. For a surface that is not closed the sum depends on the centre.
template <class MeshT>
double get_enclosed_volume(const MeshT& surface);

// The same sum for a surface as plain arrays: `points` holds x, y, z per point (the box is that of
// every point), the point indices of facet f are facetNodes[facetStart[f] .. facetStart[f + 1]). The
// indices are not checked.
double get_enclosed_volume(std::span<const double> points, std::span<const int> facetNodes,
                           std::span<const std::size_t> facetStart);

// ---- Rims of planes and boxes ---------------------------------------------------------------------

// The nodes of get_nodes_on_plane(direction, value) that lie within the node tolerance of the least
// or greatest coordinate, along one of the other axes, of that plane's nodes: in 3-D the nodes on the
// plane's bounding lines, in 2-D the two ends of the plane's node line, in 1-D none. Empty when no
// node lies on the plane.
template <class MeshT>
std::set<NodeTopology*> get_edge_nodes_on_plane(MeshT& mesh, const unsigned int& direction,
                                                const double& value);

// The nodes on the twelve edges of the mesh's bounding box. Needs three-dimensional nodes (throws
// ERR_PARAMETER_INVALID_VALUE otherwise); an empty mesh gives an empty set.
template <class MeshT>
std::set<NodeTopology*> get_bounding_box_edge_nodes(MeshT& mesh);

// The element faces whose centroid lies within the node tolerance of a plane of the mesh's bounding
// box (x and y planes, and z planes for three-dimensional nodes). Empty for a mesh without nodes.
template <class MeshT>
std::set<FaceTopology*> get_bounding_box_faces(MeshT& mesh);

// ---- Lines and nearest node -----------------------------------------------------------------------

// Nodes (mesh order) on the segment start-end: line parameter s strictly inside (-t, 1 + t) and
// distance from the line at most t, t the node tolerance. Start and end must differ (a zero-length
// segment throws ERR_PARAMETER_INVALID_VALUE); node and point sizes must agree.
template <class MeshT>
std::vector<NodeTopology*> get_nodes_on_line(MeshT& mesh, const std::vector<double>& start,
                                             const std::vector<double>& end);

// The line parameters of the nodes on the segment (line test with the fixed tolerance 1e-12),
// ascending, values within 1e-12 of a smaller one dropped.
template <class MeshT>
std::vector<double> get_normalized_coords_on_line(MeshT& mesh, const std::vector<double>& start,
                                                  const std::vector<double>& end);

// The node nearest to the coordinate (Euclidean distance over the components both have; the first in
// mesh order among equally near nodes). A coordinate whose size differs from the first node's
// dimension prints a three-line warning and compares the common components. Throws ERR_GENERAL on a
// mesh without nodes.
template <class MeshT>
NodeTopology* get_node_nearest_coord(MeshT& mesh, const std::vector<double>& coord);

// The same nodes in a set ordered by address.
std::set<NodeTopology*>
to_regular_node_set(const std::set<NodeTopology*, ObjectComparisonWithNumber<NodeTopology>>& nodes);

// ---- External faces and face pairing ----------------------------------------------------------------

namespace detail {

// Finds the node lists whose node set no other list holds (the same node objects, each as often, in
// any order: the key of ConnHashComparison) without building an edge or face object per list. Each
// list is kept as its sorted node addresses in one flat array; the lists are sorted by a hash of those
// addresses, and lists of equal hash are compared in full. While every list has one length (the faces
// of a mesh of one element type), the lists' places in the flat array follow from their numbers and
// are stored only once a list of another length comes.
class NodeSetCounter {
public:
    void reserve(std::size_t lists, std::size_t nodes) {
        m_entries.reserve(lists);
        m_addresses.reserve(nodes);
    }

    // Adds the list nodes[positions[0]], nodes[positions[1]], ... as list number size().
    template <class NodeVector>
    void add(const NodeVector& nodes, const std::vector<unsigned int>& positions) {
        const std::size_t offset = m_addresses.size();
        for (const unsigned int p : positions) {
            m_addresses.push_back(reinterpret_cast<std::uintptr_t>(nodes[p]));
        }
        const auto first = m_addresses.begin() + static_cast<std::ptrdiff_t>(offset);
        std::sort(first, m_addresses.end());
        std::uint64_t hash = 0x9E3779B97F4A7C15ULL;
        for (auto it = first; it != m_addresses.end(); ++it) {
            hash = (hash ^ static_cast<std::uint64_t>(*it)) * 0xFF51AFD7ED558CCDULL;
            hash ^= hash >> 29;
        }
        if (m_entries.empty()) {
            m_length = positions.size();
        } else if (m_uniform && positions.size() != m_length) {
            m_uniform = false;
            m_offsets.reserve(m_entries.capacity() + 1);
            for (std::size_t k = 0; k <= m_entries.size(); ++k) {
                m_offsets.push_back(k * m_length);
            }
        }
        m_entries.push_back({hash, m_entries.size()});
        if (!m_uniform) {
            m_offsets.push_back(m_addresses.size());
        }
    }

    std::size_t size() const { return m_entries.size(); }

    // Per list in the order added: 1 when no other list holds its node set, else 0. Leaves the counter
    // in an unspecified state.
    std::vector<unsigned char> take_met_once();

private:
    struct Entry {
        std::uint64_t hash;
        std::size_t list;
    };
    // List k holds m_addresses[first(k), first(k + 1)).
    std::size_t first(std::size_t list) const { return m_uniform ? list * m_length : m_offsets[list]; }

    std::vector<Entry> m_entries;
    bool m_uniform = true;              // every list so far of length m_length
    std::size_t m_length = 0;           // the length of the first list
    std::vector<std::size_t> m_offsets; // first(k) for k = 0 .. size(), once not uniform
    std::vector<std::uintptr_t> m_addresses;
};

// The count of NodeSetCounter for lists of at most three nodes, in less memory and without a sort:
// each node object gets a number (1, 2, ... in the order first met), a list becomes one 64-bit key of
// its sorted numbers (21 bits each, 0 for an empty place), and the keys are counted in an
// open-addressing table that holds, per distinct key, the first list with it and whether another list
// had it too. A key is equal exactly when the node sets are, so no list is compared in full. add_sides
// refuses (returns false) an element whose lists it cannot key (a longer list, a null node, more than
// 2^21 - 1 distinct nodes, more than 2^31 lists): the caller then counts with NodeSetCounter.
class ShortNodeSetCounter {
public:
    static constexpr std::size_t kMaxLength = 3;

    // Sizes the tables for about `lists` lists over about `nodes` distinct nodes (they grow as needed).
    void reserve(std::size_t lists, std::size_t nodes);

    // Adds the lists nodes[positions[0]], nodes[positions[1]], ... of every entry of `sides`, as list
    // numbers size(), size() + 1, ...; on a refusal nothing of the element is added.
    template <class NodeVector>
    bool add_sides(const NodeVector& nodes, const std::vector<std::vector<unsigned int>>& sides) {
        if (m_lists + sides.size() > kMaxLists) {
            return false;
        }
        // The numbers of the element's nodes, looked up once each for a short node list.
        constexpr std::size_t kMaxNodes = 32;
        std::uint32_t numbers[kMaxNodes];
        const bool once = nodes.size() <= kMaxNodes;
        for (std::size_t i = 0; once && i < nodes.size(); ++i) {
            numbers[i] = number_of(reinterpret_cast<std::uintptr_t>(nodes[i]));
            if (numbers[i] == 0) {
                return false;
            }
        }
        std::uint64_t* keys = m_sideKeys.data();
        if (m_sideKeys.size() < sides.size()) {
            m_sideKeys.resize(sides.size());
            keys = m_sideKeys.data();
        }
        for (std::size_t s = 0; s < sides.size(); ++s) {
            const std::vector<unsigned int>& positions = sides[s];
            if (positions.size() > kMaxLength) {
                return false;
            }
            std::uint64_t n[kMaxLength] = {0, 0, 0};
            for (std::size_t i = 0; i < positions.size(); ++i) {
                n[i] = once ? numbers[positions[i]]
                            : number_of(reinterpret_cast<std::uintptr_t>(nodes[positions[i]]));
                if (n[i] == 0) {
                    return false;
                }
            }
            if (n[1] < n[0]) {
                std::swap(n[0], n[1]);
            }
            if (n[2] < n[1]) {
                std::swap(n[1], n[2]);
            }
            if (n[1] < n[0]) {
                std::swap(n[0], n[1]);
            }
            keys[s] = n[0] | n[1] << kBits | n[2] << (2 * kBits);
        }
        for (std::size_t s = 0; s < sides.size(); ++s) {
            count(keys[s], static_cast<std::uint32_t>(m_lists++));
        }
        return true;
    }

    std::size_t size() const { return m_lists; }

    // As NodeSetCounter::take_met_once. Leaves the counter in an unspecified state.
    std::vector<unsigned char> take_met_once();

private:
    static constexpr unsigned kBits = 21;
    static constexpr std::uint32_t kMaxNumber = (std::uint32_t{1} << kBits) - 1;
    static constexpr std::size_t kMaxLists = std::size_t{1} << 31;
    static constexpr std::uint32_t kMetAgain = std::uint32_t{1} << 31;
    static constexpr std::uint64_t kNoKey = ~std::uint64_t{0}; // a key never has its top bit
    static constexpr std::size_t kPending = 16;                // keys waiting for their prefetched slot

    struct NodeSlot {
        std::uintptr_t node = 0;
        std::uint32_t number = 0;
    };
    // Three words, so that a slot costs 12 bytes.
    struct KeySlot {
        std::uint32_t low = 0xFFFFFFFFu;
        std::uint32_t high = 0xFFFFFFFFu;
        std::uint32_t list = 0; // the first list with the key; kMetAgain set once another had it
        std::uint64_t key() const { return std::uint64_t{high} << 32 | low; }
    };
    struct Pending {
        std::uint64_t key;
        std::uint32_t list;
    };

    // The node's number, given on first sight; 0 for a null node and when the numbers have run out.
    std::uint32_t number_of(std::uintptr_t node);
    // Counts the key once its slot has been asked for, kPending keys later.
    void count(std::uint64_t key, std::uint32_t list) {
        if (m_pendingSize == kPending) {
            const Pending& oldest = m_pending[m_pendingFirst];
            insert(oldest.key, oldest.list);
            m_pendingFirst = (m_pendingFirst + 1) % kPending;
            --m_pendingSize;
        }
        if (4 * (m_keys + m_pendingSize + 1) > 3 * m_keySlots.size()) {
            grow_keys();
        }
        __builtin_prefetch(&m_keySlots[key_home(key)]);
        m_pending[(m_pendingFirst + m_pendingSize) % kPending] = Pending{key, list};
        ++m_pendingSize;
    }
    void insert(std::uint64_t key, std::uint32_t list);
    // The slot holding the key, or the empty slot where it belongs.
    std::size_t slot_of(std::uint64_t key) const;
    std::size_t key_home(std::uint64_t key) const;
    void grow_keys();
    void grow_nodes();

    std::vector<NodeSlot> m_nodeSlots; // a power of two, at most half full
    std::uint32_t m_nodes = 0;
    std::vector<KeySlot> m_keySlots;       // at most three quarters full
    std::vector<std::uint64_t> m_sideKeys; // the keys of one element's sides
    std::size_t m_keys = 0;
    std::size_t m_lists = 0;
    Pending m_pending[kPending] = {};
    std::size_t m_pendingFirst = 0;
    std::size_t m_pendingSize = 0;
};

// The edge or face table (get_edge_info / get_face_info) of each element type met, looked up once per
// type (and, for polygons, per node count) instead of once per element. SideT is EdgeGeomType or
// FaceGeomType. The lookups' refusals pass through unchanged.
template <class SideT>
class ElementSideTables {
public:
    struct Table {
        std::vector<SideT> types;
        std::vector<std::vector<unsigned int>> positions;
    };

    const Table& of(GeomType type, unsigned int numNodes) {
        const unsigned int key = type == GeomType::POLYGON ? numNodes : 0;
        if (m_last < m_keys.size() && m_keys[m_last] == std::make_pair(type, key)) {
            return m_tables[m_last];
        }
        for (std::size_t i = 0; i < m_keys.size(); ++i) {
            if (m_keys[i] == std::make_pair(type, key)) {
                m_last = i;
                return m_tables[i];
            }
        }
        Table table;
        if constexpr (std::is_same_v<SideT, EdgeGeomType>) {
            get_edge_info(type, numNodes, table.types, table.positions);
        } else {
            static_assert(std::is_same_v<SideT, FaceGeomType>, "sides are edges or faces");
            get_face_info(type, numNodes, table.types, table.positions);
        }
        table.positions.resize(std::min(table.positions.size(), table.types.size()));
        m_keys.emplace_back(type, key);
        m_tables.push_back(std::move(table));
        m_last = m_tables.size() - 1;
        return m_tables.back();
    }

private:
    std::vector<std::pair<GeomType, unsigned int>> m_keys;
    std::deque<Table> m_tables; // references to its tables stay valid as it grows
    std::size_t m_last = 0;
};

// Reserves room in the counter for every edge or face (per the tables) of every element of the mesh.
template <class MeshT, class SideT>
void reserve_sides(NodeSetCounter& counter, const MeshT& mesh, ElementSideTables<SideT>& tables) {
    std::size_t lists = 0;
    std::size_t nodes = 0;
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
        const auto& table = tables.of((*it)->get_type(), (*it)->get_num_nodes());
        lists += table.positions.size();
        for (const auto& positions : table.positions) {
            nodes += positions.size();
        }
    }
    counter.reserve(lists, nodes);
}

// One face of an element, by its place in the element's face table.
template <class ElementT>
struct ElementFace {
    ElementT* element;
    unsigned int face;
    FaceGeomType type;
    const std::vector<unsigned int>* positions; // within the element; owned by the tables passed in
};

// The element faces met exactly once in the mesh (the faces get_external_faces returns), from the
// connectivities and the face tables: in element order and, within an element, in face-table order.
// Builds no face cache. `tables` must outlive the result.
template <class MeshT>
std::vector<ElementFace<typename MeshT::ElementType>>
external_element_faces(const MeshT& mesh, ElementSideTables<FaceGeomType>& tables);

} // namespace detail

// The element faces whose node set occurs exactly once in the mesh (the external faces). Faces met
// twice or more are interior. Builds every element's face cache.
template <class MeshT>
std::set<FaceTopology*> get_external_faces(const MeshT& mesh);

// The faces of the set whose node set occurs exactly once in it.
std::set<FaceTopology*> get_external_faces(std::set<FaceTopology*> faces);

// Coincident faces (centroids in one class of coincident_point_classes with the node tolerance) with
// the same nodes cancel in pairs; a face coinciding with a kept face but holding other nodes is dropped.
// The faces are taken in the order of their centroids (coincident_point_classes' order; faces of exactly
// equal centroids in the given order, addresses for the set form). The faces kept, in the order of their
// centroids' classes.
std::vector<FaceTopology*> get_unmatched_faces(const std::vector<FaceTopology*>& faces);
std::vector<FaceTopology*> get_unmatched_faces(const std::set<FaceTopology*>& faces);

// One element face per class of coincident centroids (coincident_point_classes with the node
// tolerance; the face first met in mesh order), as an address-ordered set.
template <class MeshT>
std::set<FaceTopology*> get_unique_faces(MeshT& mesh);

// Every cached face of every given element.
template <class ElementT>
std::set<FaceTopology*> get_faces_of_elements(std::set<ElementT*> elements);

// Every node of every given face.
std::set<NodeTopology*> get_nodes_of_faces(const std::set<FaceTopology*>& faces);

// The elements adjacent to `element` (ElementTopology::is_adjacent_to), found through the parent
// lists, which are rebuilt first when not up to date. The element itself is never in the result.
template <class MeshT>
std::set<typename MeshT::ElementType*> get_adjacent_elements(MeshT& mesh,
                                                             typename MeshT::ElementType* element);

// For each of the given faces (faces whose centroids coincide count once: one per class of
// coincident_point_classes with the node tolerance), the two elements that hold it, in mesh order. An
// element face is held at the first class (in coordinate order) whose first face's centroid lies within
// the node tolerance of its own in every coordinate. Throws ERR_GENERAL "More than two elements shared a
// single face. ..." or "Less than two elements shared a single face. ..." for the first offending class
// in coordinate order; faces no element holds are skipped. Nothing is returned after a throw. Centroids
// of different sizes throw ERR_PARAMETER_INVALID_VALUE "Coord sizes do not match.".
template <class MeshT>
std::set<std::pair<typename MeshT::ElementType*, typename MeshT::ElementType*>>
get_element_pairs_for_faces(MeshT& mesh, const std::vector<FaceTopology*>& faces);

// The mesh's nodes found by their numbers where these identify them, for passes that keep per-node
// data in vectors indexed by number instead of in tables keyed by address. A node is numbered when it
// is the first node of the mesh's list with its number and that number is below a little more than the
// node count (after removals a mesh keeps the numbers of its last renumbering); after renumber() every
// node is. number_of gives kNone for any other node, null and nodes of other meshes included, which the
// caller then handles by address. Reads the numbers once, at construction: a renumbering afterwards
// makes the answers stale.
class NumberedNodes {
public:
    static constexpr std::uint32_t kNone = ~std::uint32_t{0};

    template <class MeshT>
    explicit NumberedNodes(const MeshT& mesh);

    // The node's number when it is numbered, else kNone.
    std::uint32_t number_of(const NodeTopology* node) const {
        if (node == nullptr) {
            return kNone;
        }
        const std::uint32_t n = node->get_number();
        return n < m_byNumber.size() && m_byNumber[n] == node ? n : kNone;
    }

    // One more than the largest number of a numbered node (0 without any): the size of a vector
    // indexed by number.
    std::size_t end() const { return m_byNumber.size(); }

    // How many nodes are numbered.
    std::size_t count() const { return m_count; }

private:
    std::vector<const NodeTopology*> m_byNumber; // per number, its numbered node or null
    std::size_t m_count = 0;
};

} // namespace OrvikMesh
