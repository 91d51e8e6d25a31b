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

// The range forms of get_max_coords and get_min_coords below call detail::range_extreme.
#include "source/algorithms/internal/meshsearch.h"

namespace OrvikMesh {

// Tolerant "less" of two values: a comes before b only when b exceeds a by more than `tolerance`.
// It is no strict weak order (values within the tolerance of a third need not be within it of each
// other), so it only compares neighbours of an exactly sorted sequence; never order a container by it.
struct DoubleSorterTolerance {
    explicit DoubleSorterTolerance(double tolerance = 1e-12) : tolerance(tolerance) {}
    bool operator()(double a, double b) const { return a < b - tolerance; }
    double tolerance;
};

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

    // Whether every node's number and local number are its position in the list (as renumber()
    // leaves them).
    bool in_list_order() const { return m_inListOrder; }

private:
    std::vector<const NodeTopology*> m_byNumber; // per number, its numbered node or null
    std::size_t m_count = 0;
    bool m_inListOrder = true;
};

} // namespace OrvikMesh
