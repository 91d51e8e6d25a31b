// Mesh creation through the 2-D triangulator and TetGen: free functions (namespace OrvikMesh, mesh first)
// that turn planar straight-line graphs and planar polygons into triangles, closed surfaces and point sets
// into tetrahedra, and element faces into surface meshes. The templates take either mesh form
// (StandardMesh, FMMesh). Angles are degrees, areas and volumes are in the units of the coordinates.
// Failures throw OrvikException; a fatal error of the triangulator arrives through triexit as ERR_GENERAL
// "A critical error occurred in Triangle.".
//
// 2-D triangulation (the triangulator of source/algorithms/triangle.h):
//   triangle_switches(allowBoundarySteiner, maxArea, minAngle)
//     The switch text "AQp" + ("Y" unless allowBoundarySteiner) + "ezDq" + minAngle (default stream format,
//     6 significant digits: 10 -> "10", 12.7 -> "12.7") + ("a" + maxArea in fixed notation with 15
//     decimals, only when maxArea > 0). The text is never shortened, whatever its length.
//   triangle_kernel(out, points, [pointMarkers,] segments, segmentMarkers, holes, AttributeCoords,
//                   Attributes, allowBoundarySteiner, maxArea, minAngle)
//     Triangulates the graph (x, y = entries 0, 1 of each point, hole and region seed; segments join the
//     zero-based point indices in entries 0, 1; region i carries Attributes[i]) with the switches above
//     into `out`, whose ten output arrays the caller then owns and releases with release_triangle_output.
//     Input points keep their indices; new points follow. Marker lists are empty or one per point/segment.
//     Throws ERR_VALUE_GENERAL "AttributeCoords and Attributes are not same size!" (function
//     triangle_kernel, line 1130) and ERR_PARAMETER_WRONG_SIZE for a point, segment or seed with fewer
//     than two entries or a marker list of the wrong length; in these cases `out` is left untouched.
//   create_mesh_from_triangle_output(mesh, out) -> TriAttributes
//     Appends one node per output point (coordinates x, y) and one element per output triangle (T2D3N for
//     3 corners, T2D6N for 6) to the mesh; with triangle attributes, element j gets the domain
//     int32(truncated attribute j) and entry j of the returned list is attribute j (else 0). Neither
//     renumbers nor releases `out`. Throws ERR_VALUE_GENERAL for a record that is not a zero-based
//     triangulation (null lists behind counts, corner indices out of range, other corner counts, an
//     attribute that is not finite or beyond int32).
//   triangulate_planar_graph(mesh, points, segments, holes, AttributeCoords, Attributes,
//                            allowBoundarySteiner, maxArea, minAngle) -> TriAttributes
//     triangle_kernel + create_mesh_from_triangle_output into the mesh (after what it holds), releases the
//     record, renumbers the whole mesh (nodes, then elements, 0, 1, 2, ... in list order).
//
// Planar polygons in 3-D:
//   triangulate_polygon(mesh, polygonEdges, writeDebugFiles, useAreaBound)
//     Triangulates the planar polygon given by its edges (two node pointers each, nodes of `mesh` with
//     three coordinates) without adding points on the edges (minimum angle 10; maximum area 1.4 x the
//     square of the mean edge length with useAreaBound, else none). Appends the new interior nodes
//     (MeshBase::add_node) and T2D3N triangles (Mesh::add_element) whose right-hand normal is
//     axis3 = (first node - centroid) x (second node - centroid) of the first edge. Sets the local numbers
//     of the polygon's distinct nodes to 0, 1, ... in the order the edges first name them (so the result
//     does not depend on where the nodes lie in memory) and renumbers nothing else. With
//     writeDebugFiles it writes "PolygonTri_Before.vtk" and "PolygonTri_After.vtk" to the working
//     directory. Throws ERR_PARAMETER_INVALID_VALUE for fewer than three distinct nodes, an edge without
//     two nodes, or a first edge in line with the centroid (no plane frame); ERR_PARAMETER_WRONG_SIZE for
//     a node without three coordinates.
//   triangulate_planar_polygon(coords, polygon) -> triangles
//     The same for a polygon given as indices into `coords` (three coordinates each), with the maximum
//     area 0.5 x the square of the mean side length. New points are appended to `coords`; each triangle is
//     three indices into `coords`. Throws as above, and ERR_PARAMETER_INVALID_VALUE for an index outside
//     `coords`.
//   create_mesh_from_faces(mesh, faces)
//     Appends a copy of every distinct face node (coordinates and numbers kept) and one surface element per
//     face (get_surface_element_type of the face type, nodes re-pointed to the copies), then renumbers the
//     mesh. The faces are not changed. Throws ERR_NOT_IMPLEMENTED "Type not implemented." for a face type
//     without a surface element, before anything is added.
//
// Tetrahedralization (TetGen 1.5.0; the library is reached only through source/algorithms/tetgenwrapper.h):
//   tetrahedralize_surface_mesh(target, surface, maxVolume, minDihedral, maxRadiusEdgeRatio,
//                               maxSteinerPoints)
//     Renumbers the surface, checks it and fills the volume it encloses with T3D4N elements on new nodes,
//     which the target absorbs (appended, target renumbered). No point is added on the surface: its
//     triangles are faces of the tetrahedra and its nodes come out as the first new nodes, in order.
//     maxVolume, minDihedral (degrees) and maxRadiusEdgeRatio apply when > 0, maxSteinerPoints when >= 0.
//     The surface must be closed: linear triangles, quadrilaterals or polygons whose nodes carry three
//     finite coordinates, every node in an element, no element with a repeated node or zero area, no two
//     elements on the same nodes, every edge in exactly two elements, not flat, not self-intersecting.
//     A surface that is not throws ERR_PARAMETER_INVALID_VALUE (ERR_PARAMETER_WRONG_SIZE for a node
//     without three coordinates) naming the fault. The checks before TetGen are the cheap ones (closed,
//     manifold, no duplicate or zero-area element, not flat); TetGen then fills the surface in a child
//     process, so that an assertion abort or a crash inside it arrives as ERR_GENERAL "TetGen ended
//     abnormally (signal ...)." instead of ending the program (see tetgenwrapper.h). A fill is accepted
//     when every tetrahedron has positive volume and their volumes sum to the volume the surface
//     encloses (relative 1e-9; when the elements do not all face one way, only the signs are checked).
//     The signs are decided exactly (exactpredicates.h), the sum in doubles. A fill that fails (TetGen's
//     error, a signal, no tetrahedra, a fill not accepted) is followed by the self-intersection
//     diagnosis (find_self_intersections, in this process): when that lists triangles,
//     ERR_PARAMETER_INVALID_VALUE "The surface intersects itself: <n> of its triangles cut or touch
//     others (the first on nodes a, b, c)."; otherwise the fill's own ERR_GENERAL stands. The target is
//     unchanged when anything throws.
//   tetrahedralize_points(mesh, nodes)
//     Appends the Delaunay tetrahedralization of the nodes (T3D4N on new nodes; coincident points give one
//     node) to the mesh, which is renumbered. Throws ERR_PARAMETER_INVALID_VALUE for fewer than four
//     nodes, coordinates that are not finite, or points that lie in one plane; ERR_GENERAL as above.
//   create_mesh_from_tetgen_output<MeshT>(out): see tetgenwrapper.h.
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

std::string triangle_switches(bool allowBoundarySteiner, double maxArea, double minAngle);

void triangle_kernel(triangulateio& out, const std::vector<std::vector<double>>& points,
                     const std::vector<std::int32_t>& pointMarkers,
                     const std::vector<std::vector<int>>& segments,
                     const std::vector<std::int32_t>& segmentMarkers,
                     const std::vector<std::vector<double>>& holes,
                     const std::vector<std::vector<double>>& AttributeCoords,
                     const std::vector<double>& Attributes, bool allowBoundarySteiner, double maxArea,
                     double minAngle);

void triangle_kernel(triangulateio& out, const std::vector<std::vector<double>>& points,
                     const std::vector<std::vector<int>>& segments,
                     const std::vector<std::int32_t>& segmentMarkers,
                     const std::vector<std::vector<double>>& holes,
                     const std::vector<std::vector<double>>& AttributeCoords,
                     const std::vector<double>& Attributes, bool allowBoundarySteiner, double maxArea,
                     double minAngle);

std::vector<std::vector<int>> triangulate_planar_polygon(std::vector<std::vector<double>>& coords,
                                                         const std::vector<int>& polygon);

namespace detail {

// Releases the output arrays of a triangulation record when the scope ends, exceptions included.
class TriangleOutputGuard {
public:
    explicit TriangleOutputGuard(triangulateio& out) : m_out(out) {}
    ~TriangleOutputGuard() { release_triangle_output(&m_out); }
    TriangleOutputGuard(const TriangleOutputGuard&) = delete;
    TriangleOutputGuard& operator=(const TriangleOutputGuard&) = delete;

private:
    triangulateio& m_out;
};

// Checks that `out` is a zero-based triangulation record that create_mesh_from_triangle_output can read.
void check_triangle_output(const triangulateio& out);

// The domain id of a regional attribute: truncated toward zero to int32, then stored as the element's
// 16-bit domain. Throws ERR_VALUE_GENERAL for a value that is not finite or lies beyond int32.
std::uint16_t domain_of_attribute(double attribute, int triangle);

// The local frame of a planar polygon: rows axis1, axis2, axis3 of a rotation, from the centroid and the
// first two points. Throws ERR_PARAMETER_INVALID_VALUE when the two points and the centroid are in line.
std::vector<std::vector<double>> polygon_frame(const std::vector<double>& centroid,
                                               const std::vector<double>& first,
                                               const std::vector<double>& second);

// Throws ERR_PARAMETER_WRONG_SIZE when a coordinate vector has fewer than three entries.
void check_three_coords(const std::vector<double>& coords, const char* what, std::size_t index);

// Plain-array form of a surface handed to TetGen: the point indices of facet f, in ring order, are
// facetNodes[facetStart[f] .. facetStart[f + 1]).
struct TetInput {
    std::vector<double> points;             // x, y, z per point
    std::vector<int> facetNodes;            // the point indices of every facet, one facet after another
    std::vector<std::size_t> facetStart{0}; // one entry per facet and one more
    std::vector<std::uint32_t> facetNumber; // number of the element each facet comes from

    std::size_t num_facets() const { return facetNumber.size(); }
    std::span<const int> facet(std::size_t f) const {
        return std::span<const int>(facetNodes).subspan(facetStart[f], facetStart[f + 1] - facetStart[f]);
    }
};

// Points (x, y, z each) and tetrahedra (four point indices each) returned by TetGen.
struct TetOutput {
    std::unique_ptr<double[]> points;
    std::unique_ptr<int[]> tetrahedra;
    int numPoints = 0;
    int numTetrahedra = 0;
};

// Checks that the facets bound a volume TetGen can fill, runs TetGen with the surface settings and
// accepts or diagnoses its fill (see tetrahedralize_surface_mesh).
TetOutput tetrahedralize_plc(const TetInput& input, double maxVolume, double minDihedral,
                             double maxRadiusEdgeRatio, std::int32_t maxSteinerPoints,
                             bool acceptFlat = false);

// Accepts a fill of the facets when every tetrahedron has positive volume and their volumes sum to the
// volume the facets enclose (relative 1e-9); throws ERR_GENERAL "TetGen's result is not a valid fill:
// ..." otherwise. The sign of each tetrahedron is its exact orientation (orientation_3d), so that a
// nearly flat positive one is never refused for rounding; the volumes are summed in doubles. The enclosed
// volume is the divergence sum over the facets (each a fan from its first node, about the centre of the
// points' box) in absolute value, so the facets may face out or in as long as they face one way; when they do
// not (an edge running the same way in its two facets), only the signs are checked. The facets must have
// passed the surface checks of tetrahedralize_plc. With acceptFlat, tetrahedra whose corners lie exactly in
// one plane pass (only negative ones fail): for fills that only measure the enclosed volume, where TetGen's
// rare flat tetrahedron between coplanar surface triangles adds nothing; the volumes must still sum to the
// enclosed one.
void check_fill_volume(const TetInput& input, const TetOutput& output, bool acceptFlat = false);

// The self-intersection diagnosis of the facets (no check before it, no meshing; in this process): the
// triangles, as three point indices each, that cut or touch others anywhere but at the points they share,
// decided exactly (crossing_triangles of exactpredicates.h), in facet order; empty when none does. A
// triangle facet is itself; a polygon facet is cut into triangles by ear clipping in its projection on
// the coordinate plane it faces most (a fan of what is left when no ear is found), so the triangles of a
// simple polygon never count against each other. Throws ERR_PARAMETER_INVALID_VALUE
// for a facet node outside the points.
std::vector<std::array<int, 3>> find_self_intersections(const TetInput& input);

// The settings of one surface fill (see tetrahedralize_surface_mesh).
struct FillSettings {
    double maxVolume = -1.0;
    double minDihedral = -1.0;
    double maxRadiusEdgeRatio = -1.0;
    std::int32_t maxSteinerPoints = -1;
    bool acceptFlat = false; // see check_fill_volume
};

// Surface fills that run side by side: each fill is a TetGen run in a child process of its own, forked by
// the pool's fill server (detail::TetGenServer, forked when the pool is made: make the pool while the
// caller is small), at most maxChildren at once (0: one per processor of this process while the caller waits
// in take, one fewer while it works elsewhere, so its own work keeps a processor; callerThreads threads of
// the caller that work beside the fills, 1 by default, keep that many processors while it works and all
// but one while it waits: children forked beyond the processors would take turns with the caller's
// threads, whose work the run waits for, not run sooner themselves). submit builds the fill's
// input (makeInput runs at once, in the caller), checks the surface and queues the fill; queued fills start
// as children end, the lowest `order` first (ties by submission). take returns the fill of a ticket, waiting
// for it (and meanwhile collecting children that end and starting queued fills), exactly as
// tetrahedralize_plc would: a failure of makeInput or of the surface checks is thrown as it was raised; a
// fill that fails or is not accepted (check_fill_volume) is diagnosed then, once (crossing_triangles keeps
// what the diagnosis listed). The caller decides the order in which results are taken, so everything after a
// take happens in the same order whatever the children's timing. Each ticket is taken once. Destroying the
// pool ends (SIGKILL) and reaps every child still running. One thread.
class TetFillPool {
public:
    using Ticket = std::size_t;

    explicit TetFillPool(std::size_t maxChildren = 0, std::size_t callerThreads = 1);
    ~TetFillPool();
    TetFillPool(const TetFillPool&) = delete;
    TetFillPool& operator=(const TetFillPool&) = delete;

    Ticket submit(const std::function<TetInput()>& makeInput, const FillSettings& settings,
                  std::size_t order);
    TetOutput take(Ticket ticket);

    std::size_t max_children() const;
    // Children started and not yet collected.
    std::size_t running() const;
    // The triangles (three point indices of the fill's input each) that the diagnosis of the ticket's
    // failed fill found crossing, as find_self_intersections lists them; empty for a ticket not taken,
    // not diagnosed (accepted, or refused by the surface checks) or whose surface does not cross itself.
    std::vector<std::array<int, 3>> crossing_triangles(Ticket ticket) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Checks the point set (see tetrahedralize_points) and runs TetGen's Delaunay tetrahedralization.
TetOutput tetrahedralize_point_list(const std::vector<double>& points);

// A mesh of the tetrahedra: one node per point (in order) and one T3D4N element per tetrahedron (in
// order); nothing renumbered. The indices must lie below numPoints.
template <class MeshT>
MeshT make_tet_mesh(int numPoints, const double* pointList, int numTetrahedra, const int* tetrahedronList);

} // namespace detail

// The templates below (and make_tet_mesh, surface_tet_input, surface_tet_input_keeping_numbers and
// absorb_fill) are instantiated for StandardMesh and FMMesh, tetrahedralize_surface_mesh for every pair of
// them. The structured generators and the step-down strips of this family are declared in
// meshcreation_structured.h and meshcreation_stepdown.h.
template <class MeshT>
TriAttributes create_mesh_from_triangle_output(MeshT& mesh, const triangulateio& out);

template <class MeshT>
TriAttributes triangulate_planar_graph(MeshT& mesh, const std::vector<std::vector<double>>& points,
                                       const std::vector<std::vector<int>>& segments,
                                       const std::vector<std::vector<double>>& holes,
                                       const std::vector<std::vector<double>>& AttributeCoords,
                                       const std::vector<double>& Attributes, bool allowBoundarySteiner,
                                       double maxArea, double minAngle);

template <class MeshT>
void triangulate_polygon(MeshT& mesh, const std::vector<std::vector<NodeTopology*>>& polygonEdges,
                         bool writeDebugFiles, bool useAreaBound);

template <class MeshT>
void create_mesh_from_faces(MeshT& mesh, std::set<FaceTopology*, ConnHashComparison<FaceTopology>> faces);

namespace detail {

// The TetGen input of a closed surface, as tetrahedralize_surface_mesh builds it: renumbers the surface,
// then takes its nodes (in order) and elements. Throws what tetrahedralize_surface_mesh throws for a
// node without three coordinates, an element of another type or a node from elsewhere (reported as
// that function's); the surface checks come later, in tetrahedralize_plc.
template <class SurfaceMeshT>
TetInput surface_tet_input(SurfaceMeshT& surface);

// surface_tet_input of a surface whose numbers (nodes and elements, number and local number) are put
// back afterwards: the input of a fill that is started before the surface's turn comes.
template <class SurfaceMeshT>
TetInput surface_tet_input_keeping_numbers(SurfaceMeshT& surface);

// Appends a fill's tetrahedra to the target as tetrahedralize_surface_mesh does.
template <class TargetMeshT>
void absorb_fill(TargetMeshT& target, const TetOutput& output);

} // namespace detail

template <class TargetMeshT, class SurfaceMeshT>
void tetrahedralize_surface_mesh(TargetMeshT& target, SurfaceMeshT& surface, double maxVolume,
                                 double minDihedral, double maxRadiusEdgeRatio,
                                 std::int32_t maxSteinerPoints);

template <class MeshT>
void tetrahedralize_points(MeshT& mesh, const std::set<NodeTopology*>& nodes);

} // namespace OrvikMesh
