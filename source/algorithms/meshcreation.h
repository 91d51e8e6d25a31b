// Mesh creation through the 2-D triangulator and TetGen: free functions (namespace OrvikMesh, mesh first)
// that turn planar straight-line graphs and planar polygons into triangles, closed surfaces and point sets
// into tetrahedra, and element faces into surface meshes. The templates take either mesh form
// (StandardMesh, FMMesh). Angles are degrees, areas and volumes are in the units of the coordinates.
//
// What every function shares: failures throw OrvikException; a fatal error of the triangulator arrives
// through triexit as ERR_GENERAL "A critical error occurred in Triangle.". The 2-D triangulation uses the
// triangulator of source/algorithms/triangle.h; the tetrahedralization TetGen 1.5.0, reached only through
// source/algorithms/tetgenwrapper.h (create_mesh_from_tetgen_output is declared there). The internals
// (the checked TetGen run, the pool of fills side by side) are in internal/meshcreation.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "source/algorithms/triangle.h"
#include "source/misc/comparators.h"
#include "source/topology/facetopology.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

// One regional attribute per output triangle, in output order.
using TriAttributes = std::vector<double>;

// ---- 2-D triangulation ------------------------------------------------------------------------------------

// The switch text "AQp" + ("Y" unless allowBoundarySteiner) + "ezDq" + minAngle (default stream format,
// 6 significant digits: 10 -> "10", 12.7 -> "12.7") + ("a" + maxArea in fixed notation with 15
// decimals, only when maxArea > 0). The text is never shortened, whatever its length.
std::string triangle_switches(bool allowBoundarySteiner, double maxArea, double minAngle);

// Triangulates the graph (x, y = entries 0, 1 of each point, hole and region seed; segments join the
// zero-based point indices in entries 0, 1; region i carries Attributes[i]) with the switches of
// triangle_switches into `out`, whose ten output arrays the caller then owns and releases with
// release_triangle_output. Input points keep their indices; new points follow. Marker lists are empty or one
// per point/segment. Throws ERR_VALUE_GENERAL "AttributeCoords and Attributes are not same size!" (function
// triangle_kernel, line 1130) and ERR_PARAMETER_WRONG_SIZE for a point, segment or seed with fewer
// than two entries or a marker list of the wrong length; in these cases `out` is left untouched.
void triangle_kernel(triangulateio& out, const std::vector<std::vector<double>>& points,
                     const std::vector<std::int32_t>& pointMarkers,
                     const std::vector<std::vector<int>>& segments,
                     const std::vector<std::int32_t>& segmentMarkers,
                     const std::vector<std::vector<double>>& holes,
                     const std::vector<std::vector<double>>& AttributeCoords,
                     const std::vector<double>& Attributes, bool allowBoundarySteiner, double maxArea,
                     double minAngle);

// The same without point markers.
void triangle_kernel(triangulateio& out, const std::vector<std::vector<double>>& points,
                     const std::vector<std::vector<int>>& segments,
                     const std::vector<std::int32_t>& segmentMarkers,
                     const std::vector<std::vector<double>>& holes,
                     const std::vector<std::vector<double>>& AttributeCoords,
                     const std::vector<double>& Attributes, bool allowBoundarySteiner, double maxArea,
                     double minAngle);

// The same for a polygon given as indices into `coords` (three coordinates each), with the maximum
// area 0.5 x the square of the mean side length. New points are appended to `coords`; each triangle is
// three indices into `coords`. Throws what triangulate_polygon throws, and ERR_PARAMETER_INVALID_VALUE for an
// index outside `coords`.
std::vector<std::vector<int>> triangulate_planar_polygon(std::vector<std::vector<double>>& coords,
                                                         const std::vector<int>& polygon);

// The templates below are instantiated for StandardMesh and FMMesh, tetrahedralize_surface_mesh for every
// pair of them. The structured generators and the step-down strips of this family are declared in
// meshcreation_structured.h and meshcreation_stepdown.h.

// Appends one node per output point (coordinates x, y) and one element per output triangle (T2D3N for
// 3 corners, T2D6N for 6) to the mesh; with triangle attributes, element j gets the domain
// int32(truncated attribute j) and entry j of the returned list is attribute j (else 0). Neither
// renumbers nor releases `out`. Throws ERR_VALUE_GENERAL for a record that is not a zero-based
// triangulation (null lists behind counts, corner indices out of range, other corner counts, an
// attribute that is not finite or beyond int32).
template <class MeshT>
TriAttributes create_mesh_from_triangle_output(MeshT& mesh, const triangulateio& out);

// triangle_kernel + create_mesh_from_triangle_output into the mesh (after what it holds), releases the
// record, renumbers the whole mesh (nodes, then elements, 0, 1, 2, ... in list order).
template <class MeshT>
TriAttributes triangulate_planar_graph(MeshT& mesh, const std::vector<std::vector<double>>& points,
                                       const std::vector<std::vector<int>>& segments,
                                       const std::vector<std::vector<double>>& holes,
                                       const std::vector<std::vector<double>>& AttributeCoords,
                                       const std::vector<double>& Attributes, bool allowBoundarySteiner,
                                       double maxArea, double minAngle);

// Triangulates the planar polygon given by its edges (two node pointers each, nodes of `mesh` with
// three coordinates) without adding points on the edges (minimum angle 10; maximum area 1.4 x the
// square of the mean edge length with useAreaBound, else none). Appends the new interior nodes
// (MeshBase::add_node) and T2D3N triangles (Mesh::add_element) whose right-hand normal is
// axis3 = (first node - centroid) x (second node - centroid) of the first edge. Sets the local numbers
// of the polygon's distinct nodes to 0, 1, ... in the order the edges first name them (so the result
// does not depend on where the nodes lie in memory) and renumbers nothing else. With
// writeDebugFiles it writes "PolygonTri_Before.vtk" and "PolygonTri_After.vtk" to the working
// directory. Throws ERR_PARAMETER_INVALID_VALUE for fewer than three distinct nodes, an edge without
// two nodes, or a first edge in line with the centroid (no plane frame); ERR_PARAMETER_WRONG_SIZE for
// a node without three coordinates.
template <class MeshT>
void triangulate_polygon(MeshT& mesh, const std::vector<std::vector<NodeTopology*>>& polygonEdges,
                         bool writeDebugFiles, bool useAreaBound);

// Appends a copy of every distinct face node (coordinates and numbers kept) and one surface element per
// face (get_surface_element_type of the face type, nodes re-pointed to the copies), then renumbers the
// mesh. The faces are not changed. Throws ERR_NOT_IMPLEMENTED "Type not implemented." for a face type
// without a surface element, before anything is added.
template <class MeshT>
void create_mesh_from_faces(MeshT& mesh, std::set<FaceTopology*, ConnHashComparison<FaceTopology>> faces);

// Renumbers the surface, checks it and fills the volume it encloses with T3D4N elements on new nodes,
// which the target absorbs (appended, target renumbered). No point is added on the surface: its
// triangles are faces of the tetrahedra and its nodes come out as the first new nodes, in order.
// maxVolume, minDihedral (degrees) and maxRadiusEdgeRatio apply when > 0, maxSteinerPoints when >= 0.
// The surface must be closed: linear triangles, quadrilaterals or polygons whose nodes carry three
// finite coordinates, every node in an element, no element with a repeated node or zero area, no two
// elements on the same nodes, every edge in exactly two elements, not flat, not self-intersecting.
// A surface that is not throws ERR_PARAMETER_INVALID_VALUE (ERR_PARAMETER_WRONG_SIZE for a node
// without three coordinates) naming the fault. The checks before TetGen are the cheap ones (closed,
// manifold, no duplicate or zero-area element, not flat); TetGen then fills the surface in a child
// process, so that an assertion abort or a crash inside it arrives as ERR_GENERAL "TetGen ended
// abnormally (signal ...)." instead of ending the program (see tetgenwrapper.h). A fill is accepted
// when every tetrahedron has positive volume and their volumes sum to the volume the surface
// encloses (relative 1e-9; when the elements do not all face one way, only the signs are checked).
// The signs are decided exactly (kerf/orientation.h), the sum in doubles. A fill that fails (TetGen's
// error, a signal, no tetrahedra, a fill not accepted) is followed by the self-intersection
// diagnosis (find_self_intersections, in this process): when that lists triangles,
// ERR_PARAMETER_INVALID_VALUE "The surface intersects itself: <n> of its triangles cut or touch
// others (the first on nodes a, b, c)."; otherwise the fill's own ERR_GENERAL stands. The target is
// unchanged when anything throws.
template <class TargetMeshT, class SurfaceMeshT>
void tetrahedralize_surface_mesh(TargetMeshT& target, SurfaceMeshT& surface, double maxVolume,
                                 double minDihedral, double maxRadiusEdgeRatio,
                                 std::int32_t maxSteinerPoints);

// Appends the Delaunay tetrahedralization of the nodes (T3D4N on new nodes; coincident points give one
// node) to the mesh, which is renumbered. Throws ERR_PARAMETER_INVALID_VALUE for fewer than four
// nodes, coordinates that are not finite, or points that lie in one plane; ERR_GENERAL when the fill fails,
// as for tetrahedralize_surface_mesh.
template <class MeshT>
void tetrahedralize_points(MeshT& mesh, const std::set<NodeTopology*>& nodes);

} // namespace OrvikMesh
