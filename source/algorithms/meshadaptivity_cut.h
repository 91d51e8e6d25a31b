// Cutting a 2-D element along a straight line into a submesh, and the segment/edge kernels behind it.
// Part of the mesh adaptivity family of source/algorithms/meshadaptivity.h.
//
// Failures are OrvikException with the file "source/algorithms/meshadaptivity", an empty class name and
// the operation's name.
#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "source/topology/edgetopology.h"
#include "source/topology/mesh.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

// Crossing types of a cut line with an element edge.
inline constexpr std::uint16_t kNoIntersection = 0;
inline constexpr std::uint16_t kParallelOverlapIntersection = 1;
inline constexpr std::uint16_t kInteriorIntersection = 2;
inline constexpr std::uint16_t kNodeIntersection = 3;
inline constexpr std::uint16_t kFirstNodeIntersection = 4;
inline constexpr std::uint16_t kSecondNodeIntersection = 5;

// One crossing of a cut line with an element edge: `crossing` (the crossing type and the crossing
// point; the point is empty for type 1), `edge` (one of the element's cached edges) and `node` (the
// node crossed, type 3 only, else null). Crossing types: 1 the edge lies on the line, 2 the line
// crosses the edge strictly between its ends, 3 the line passes through an end node of the edge.
// Ordered by `crossing` (type, then the point lexicographically, exact comparison), so a set holds
// one entry per (type, point): a line through a corner keeps the entry of the first edge (in the
// element's edge order) at that corner.
template <class MeshT>
struct IntersectionInfo {
    std::pair<std::uint16_t, std::vector<double>> crossing{kNoIntersection, {}};
    EdgeTopology* edge = nullptr;
    NodeTopology* node = nullptr;

    bool operator<(const IntersectionInfo& other) const { return crossing < other.crossing; }
};

// intersect_line_with_edge(A, B, P0, P1, point) -> 0, 1, 2, 4 or 5
//   The unbounded line through A and B against the edge P0-P1, in the x-y plane, with tol = the node
//   tolerance (for lengths and for the edge parameter alike): edge parallel to the line, 1 when P0 is
//   on it, else 0; otherwise the crossing parameter t along the edge: tol < t < 1 - tol gives 2 and the
//   point P0 + t (P1 - P0) (all components of P0 and P1); |t| < tol gives 4 and P0; |t - 1| < tol gives
//   5 and P1; else 0. `point` is written only when a point is found. Throws
//   ERR_PARAMETER_INVALID_VALUE for a point with fewer than two coordinates, or when A and B coincide in
//   x and y (the line has no direction).
std::uint16_t intersect_line_with_edge(const std::vector<double>& lineStart,
                                       const std::vector<double>& lineEnd,
                                       const std::vector<double>& edgeStart,
                                       const std::vector<double>& edgeEnd, std::vector<double>& intersection);

// get_edge_intersections(element, A, B) -> std::set<IntersectionInfo>
//   The kernel over the element's edges in order (between the edge's end nodes); kernel results 4 and
//   5 are stored as type 3 with the node crossed, 0 is skipped. An equal entry already in the set wins.
template <class ElementT, class MeshT = Mesh<NodeTopology, ElementT>>
std::set<IntersectionInfo<MeshT>> get_edge_intersections(ElementT* element,
                                                         const std::vector<double>& lineStart,
                                                         const std::vector<double>& lineEnd);

// create_submesh(element, crossings, allowBoundarySteiner, areaFactor) -> MeshT
//   A new 2-D mesh of T2D3N triangles (nodes x, y) covering the linear 2-D element: the element's
//   outline with the crossing points inserted, and with two crossings the cut from one crossing to the
//   other through their midpoint as two constrained segments, triangulated (triangulate_planar_graph:
//   minimum angle 28.6 degrees, maximum area areaFactor x (longest element edge)^2, boundary points
//   added only when allowBoundarySteiner). Every triangle takes the element's domain. The triangles on
//   the two sides of the cut are then separated (insert_cracks over the pairs of triangles holding the
//   cut's lines): the midpoint, and any point the triangulator put on the cut, is duplicated; the two
//   crossings are the crack tips and are not. Triangulation numbers are kept; the crack's new nodes
//   follow at the end of the node list with the next numbers. No crossing, or a single crossing
//   through a corner, gives an empty mesh; a single crossing inside an edge gives a submesh with that
//   point on the outline and no cut. The element and its mesh are not changed.
//   Throws ERR_GENERAL "This method only works for linear elements."; ERR_LOGIC_GENERAL "Did not expect
//   three interesection for a line in a 2D element. Check the element <number>" for three or more
//   crossings; ERR_NOT_IMPLEMENTED "The case of parallel overlapping intersection needs to be
//   implemented." for a single crossing of type 1. Exceptions of the triangulator, the face pairing and
//   the crack insertion pass through.
template <class ElementT, class MeshT = Mesh<NodeTopology, ElementT>>
MeshT create_submesh(ElementT* element, const std::set<IntersectionInfo<MeshT>>& crossings,
                     bool allowBoundarySteiner, double areaFactor);

// segment_intersects_edge(S0, S1, E0, E1, intersections) -> 0 none, 1 overlap, 2 crossing
//   3-D segment S0-S1 against edge E0-E1 (three coordinates each), tolerance 1e-14. The end points
//   lying on the other segment (is_on_segment: S0, S1 on the edge, then E0, E1 on the segment) are
//   appended to `intersections`; exactly two of them: 1. Otherwise the closest points of the two lines
//   (parameters mua on the segment, mub on the edge); both in [0, 1] and the points within 1e-14 of
//   each other: the segment's point is appended and 2; else 0. Throws ERR_GENERAL "Edge too short to
//   compute intersection", "Segment too short to compute intersection" or "Denominator too small to
//   compute intersection" (parallel lines, e.g. identical segments).
std::uint16_t segment_intersects_edge(const std::vector<double>& segmentStart,
                                      const std::vector<double>& segmentEnd,
                                      const std::vector<double>& edgeStart,
                                      const std::vector<double>& edgeEnd,
                                      std::vector<std::vector<double>>& intersections);

} // namespace OrvikMesh
