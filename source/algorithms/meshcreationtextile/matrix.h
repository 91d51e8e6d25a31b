// The matrix stage of the textile pipeline (namespace OrvikMesh; bodies in meshcreationtextile/matrix.cpp,
// the mesh templates instantiated for StandardMesh and FMMesh): the triangle meshes of the six faces of
// the unit-cell box, which conform to the tow end caps lying in them and to each other along the box
// edges, and the tetrahedral mesh of the matrix (the space inside the box that no tow occupies).
//
//   create_unit_cell_face_mesh(lowerCorner, upperCorner, tows, direction, planeValue, params)
//       -> StandardMesh
//     The face of the box [lowerCorner, upperCorner] (three entries each) normal to axis `direction`
//     (0 x, 1 y, 2 z) at coordinate planeValue, triangulated in its in-plane axes (u, v) = (y, z), (x, z),
//     (x, y) for direction 0, 1, 2:
//     - every tow cap lying in the face (tow surface triangles whose centroid is within 1e-6 x the box's
//       extent along `direction` of the plane) is a hole bounded by the cap's rim edges, node for node;
//       where a tow has no cap in the face, its edges lying once in the face (centroid within 1e-8 x
//       that extent) are fixed segments, and failing those its nodes in the face (within the node
//       tolerance) are fixed points;
//     - with the element size h = (upperCorner[o] - lowerCorner[o]) / elementsThroughThickness
//       (o = outOfPlaneDirection), each side of the face is divided into max(1, trunc(length / h)) equal
//       intervals by linspace over the box alone, so two faces that share a box edge carry the same
//       nodes on it, and a side shorter than h keeps both its corners;
//     - no node is added on a cap rim or on the outer sides (Triangle's "Y"); minimum angle 12.7 degrees
//       and area bound 0.5 h^2 away from them.
//     Input points come first (rim nodes per tow in coordinate order, then the outer loop counter-
//     clockwise from the (lower u, lower v) corner), then the points Triangle adds; the rim segments go to
//     Triangle in the order of their point numbers. Triangles of zero
//     area (twice the area at most 1e-12 x the longest side squared: the zero-area test of the TetGen
//     wrapper) are dropped; slivers of any size are kept. The result holds three-coordinate nodes and
//     T2D3N elements of domain 0, numbered in list order. With writeIntermediateFiles the 2-D mesh is
//     written to "BoundaryMesh.vtk" in the working directory (each face overwrites it).
//     Throws ERR_PARAMETER_WRONG_SIZE for corners without three entries; ERR_PARAMETER_INVALID_VALUE
//     for a direction or outOfPlaneDirection outside 0..2, elementsThroughThickness below 1, a box
//     without extent (or an element size that is not positive and finite) and a side needing more than
//     10^7 intervals; Triangle's failures (ERR_GENERAL "A critical error occurred in Triangle.") and
//     the writer's pass through.
//
//   create_unit_cell_face_mesh_pair(lowerCorner, upperCorner, tows, direction, params)
//       -> (lower face, upper face)
//     The two faces of the box normal to `direction`, at lowerCorner[direction] and upperCorner[direction].
//     The lower face is the mesh create_unit_cell_face_mesh makes. When the upper face's outline is the
//     same (its points pair with the lower face's within the node tolerance in both in-plane axes, its
//     segments join the paired points, it leaves a domain of the same area, and no triangle turns over
//     on its points), the upper face is the lower one moved across the box: the same triangles on the
//     same node numbers and the same added points, with the upper face's own rim points. Every node of one
//     face then has a node of the other at the same in-plane position (exactly, or within the node
//     tolerance for rim nodes). Otherwise the upper face is meshed on its own, as create_unit_cell_face_mesh
//     does. With writeIntermediateFiles "BoundaryMesh.vtk" holds the upper face's 2-D mesh. Throws as
//     create_unit_cell_face_mesh.
//
//   create_matrix_mesh(matrixVolumeMesh, tows, params)
//     Appends the T3D4N tetrahedra of the matrix, domain 0, to matrixVolumeMesh (renumbered). The box is
//     unit_cell_box(tows, params) (meshcreationtextile/cellbox.h), whose refusals pass through. Opposite faces are meshed as pairs (create_unit_cell_face_mesh_pair) and joined in the order
//     lower x, y, z, upper x, y, z. The matrix surface is the tows' side surfaces (a copy; caps removed,
//     reversed so that they face the matrix) and the six face meshes, merged into one node per position with
//     the node tolerance 1e-12 (left in force afterwards), so every tow side node is a matrix node. Nodes
//     left without a triangle (the interior nodes of the removed caps) are dropped. TetGen fills the surface
//     with maxTetVolume, minDihedralAngle, maxRadiusEdgeRatio and no Steiner limit; no point is added on
//     the surface. Each tow's own surface elements get domain i + 1 (i its position in the list).
//     Progress on standard output: "Extracting surface meshes of tows.", "Building compatible surface
//     meshes for unit cell boundaries.", "Creating surface mesh for the matrix part of the unit cell.",
//     "Creating volume mesh for matrix.". With writeIntermediateFiles it writes "TowSurfaces.vtk",
//     "MatrixBoundary.vtk", "TowSurfacesWithoutEndCaps.vtk", "SurfaceMeshBeforeDuplicateRemoval.vtk" and
//     "MatrixSurfaceMesh.vtk" (open-edge triangles with domain 1000) to the working directory.
//     Throws ERR_PARAMETER_INVALID_VALUE for an empty tow list and the face stage's errors; ERR_GENERAL
//     when the merged matrix surface is not closed or not a manifold: the message names the tow files
//     and box faces whose triangles bear the faulty edges, and the first such edge ("MatrixSurfaceMesh.vtk"
//     is still written first when asked for); ERR_PARAMETER_INVALID_VALUE when the fill fails on a
//     surface that crosses itself: "The matrix surface intersects itself: <n> triangles cut or touch
//     others, on the triangles of <tow files and box faces>; they cross near (x, y, z)." Other failures
//     of TetGen pass through (see tetrahedralize_surface_mesh). matrixVolumeMesh is unchanged when anything
//     throws.
//   create_matrix_mesh(matrixVolumeMesh, tows, params, fills)
//     The same, with the fill submitted to the pool `fills` (order 0, ahead of everything else) and taken
//     at once, so that it runs beside the fills the pool holds (the tows'); null: as above.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "source/algorithms/meshcreationtextile/cellbox.h"
#include "source/algorithms/meshcreationtextile/textilemeshparameters.h"
#include "source/misc/surfpolygeom.h"
#include "source/topology/mesh.h"

namespace OrvikMesh {

namespace detail {

class TetFillPool;

// The zero-area bound of the face triangles, relative to the square of the longest side.
inline constexpr double kFaceZeroAreaTolerance = 1e-12;
// Relative to the box's extent along the face normal: the distance within which a tow triangle's
// centroid lies in the face (a cap; the matrix stage removes caps with the same bound) and an edge's
// centroid lies in it.
inline constexpr double kCapPlaneTolerance = 1e-6;
inline constexpr double kEdgePlaneTolerance = 1e-8;
// More intervals than this on one side of a face means an element size out of all proportion.
inline constexpr double kMaxFaceSideIntervals = 1e7;
// Relative to the area of a face: how far the domains of two faces may differ in area when the one is
// meshed as the translate of the other (rounding only; a rim that is a hole in one face alone differs by
// the area it encloses).
inline constexpr double kFaceDomainAreaTolerance = 1e-9;

// The in-plane axes (u, v) of the box face normal to `direction` (0, 1 or 2).
std::vector<unsigned int> face_in_plane_axes(int direction);

// Equal intervals of a box side of the given length for the element size h: the number of whole sizes
// that fit, and at least one, so that a side shorter than h keeps both its corners. Throws
// ERR_PARAMETER_INVALID_VALUE for more than kMaxFaceSideIntervals.
int face_side_intervals(double length, double h);

// True for a triangle (first two coordinates of each corner) of zero area: twice its area is at most
// kFaceZeroAreaTolerance times the square of its longest side. The test does not depend on the scale.
bool is_degenerate_face_triangle(const std::vector<double>& a, const std::vector<double>& b,
                                 const std::vector<double>& c);

// True when no face of any element of the mesh can have its centroid within `tolerance` of the plane
// coordinate `direction` = value, so that get_faces_on_plane would find nothing: every element has all
// its nodes on one side of the plane, farther than twice the tolerance (plus a rounding allowance) from
// it. False when in doubt (an element without nodes, a node without that coordinate, a coordinate that
// is not a number). The test reads only the coordinates and builds no face objects.
template <class MeshT>
bool mesh_clear_of_plane(const MeshT& mesh, int direction, double value, double tolerance);

// Removes the nodes of the mesh that no element uses, as Mesh::remove_unattached_nodes(0) does, without
// building the parent lists. A node counts as used when an element names that very node (by address).
// A mesh with node groups goes through remove_unattached_nodes, which also updates the groups. Marks the
// parent lists out of date when it removes a node; refused like every removal while the lookup vectors
// are built.
template <class MeshT>
void remove_nodes_without_elements(MeshT& mesh);

// "(x, y, z)": the node's coordinates in the stream's default formatting.
std::string point_text(const NodeTopology* node);

// Where a matrix surface element comes from: the tow file of domain i + 1, else the box face it lies in
// ("the unit-cell face x = 0.25", the box plane nearest its centroid).
template <class ElementT>
std::string matrix_surface_source(const ElementT& element, const std::vector<SurfPolyGeom>& tows,
                                  const std::vector<double>& lower, const std::vector<double>& upper);

// Checks that every edge of the matrix surface lies in exactly two of its elements. Returns an empty
// text for a closed surface, else a description of the fault that names the sources of the elements at
// fault (tow files by domain, box faces by position) and the first faulty edge in element order.
template <class MeshT>
std::string describe_matrix_surface_fault(const MeshT& surface, const std::vector<SurfPolyGeom>& tows,
                                          const std::vector<double>& lower, const std::vector<double>& upper);

// Appends the nodes of the edges (line faces) to `points` as their coordinates on `axes`, nodes that
// coincide within the node tolerance once (coincident_point_classes, in coordinate order), and the edges
// (their two end nodes) to `segments` as point numbers, in the order of those numbers. Neither the points
// nor the segments depend on the order of the edges or on where they lie in memory.
void add_face_rim(const std::vector<FaceTopology*>& edges, const std::vector<unsigned int>& axes,
                  std::vector<std::vector<double>>& points, std::vector<std::vector<int>>& segments);

// The planar graph of one unit-cell face in its in-plane axes (u, v), as Triangle receives it: the rim
// points of the tows first, then the outer loop.
struct UnitCellFaceGraph {
    std::vector<unsigned int> axes; // (u, v)
    std::vector<std::vector<double>> points;
    std::vector<std::vector<int>> segments;
    std::vector<std::vector<double>> holes;
    double maxArea = 0.0;
};

// The 2-D mesh of a face graph: triangulated without points on any segment (minimum angle 12.7 degrees,
// the graph's area bound), triangles of zero area dropped. Node i is point i of the graph for every point
// of the graph.
StandardMesh triangulate_unit_cell_face(const UnitCellFaceGraph& graph);

// Pairs the points of two face graphs: entry i is the point of `second` within `tol` of point i of
// `first` in both coordinates. Empty unless every point has exactly one such partner, no point is the
// partner of two, and the segments of `first` join the partners of what the segments of `second` join
// (either way round, in any order).
std::vector<int> pair_face_graph_points(const UnitCellFaceGraph& first, const UnitCellFaceGraph& second,
                                        double tol);

// The 2-D mesh of the face of graph `second` made from the 2-D mesh of the face of graph `first`, when
// the two graphs describe one outline: the same triangles and added points, the points of `first` moved
// onto their partners in `second`. Empty when the graphs do not pair up, leave domains of different
// area (a rim that is a hole in one face only), or when a triangle would turn over or lose its area on
// the moved points.
StandardMesh unit_cell_face_translate(const StandardMesh& firstMesh, const UnitCellFaceGraph& first,
                                      const UnitCellFaceGraph& second, double tol, double faceArea);

} // namespace detail

// The face of the unit-cell box normal to `direction` at planeValue (see above).
StandardMesh create_unit_cell_face_mesh(std::vector<double> lowerCorner, std::vector<double> upperCorner,
                                        const std::vector<SurfPolyGeom>& tows, const int& direction,
                                        const double& planeValue, TextileMeshParameters& params);

// The two opposite faces normal to `direction`, the upper one the lower moved across when they pair (see
// above).
std::pair<StandardMesh, StandardMesh> create_unit_cell_face_mesh_pair(std::vector<double> lowerCorner,
                                                                      std::vector<double> upperCorner,
                                                                      const std::vector<SurfPolyGeom>& tows,
                                                                      const int& direction,
                                                                      TextileMeshParameters& params);

namespace detail {

// The matrix stage up to its fill and the fill's ticket: what taking the fill needs (the surface the fill
// was built from and the box, to name the tows whose triangles cross when the fill fails).
struct MatrixFill {
    StandardMesh surface;
    std::vector<double> lower;
    std::vector<double> upper;
    TetFillPool* pool = nullptr;
    std::size_t ticket = 0; // TetFillPool ticket
};

// create_matrix_mesh up to the fill, which it submits to `fills` (order 0) and does not wait for: every
// line, file and failure of create_matrix_mesh before the fill, in the cell `box` (unit_cell_box of the
// same tows and settings, made once by the run).
MatrixFill submit_matrix_fill(std::vector<SurfPolyGeom>& tows, const UnitCellBox& box,
                              TextileMeshParameters& params, TetFillPool& fills);

// The rest of create_matrix_mesh: takes the fill (waiting for it), names the crossing tows when it fails
// on a surface that crosses itself, and appends the tetrahedra (domain 0) to matrixVolumeMesh. `tows`
// as given to submit_matrix_fill (only their file names are read). Instantiated for StandardMesh and FMMesh.
template <class MeshT>
void take_matrix_fill(MeshT& matrixVolumeMesh, MatrixFill& fill, const std::vector<SurfPolyGeom>& tows);

} // namespace detail

// The matrix volume mesh appended to matrixVolumeMesh, its fill taken from `fills` when set (see above).
// Instantiated for StandardMesh and FMMesh.
template <class MeshT>
void create_matrix_mesh(MeshT& matrixVolumeMesh, std::vector<SurfPolyGeom>& tows,
                        TextileMeshParameters& params, detail::TetFillPool* fills);

template <class MeshT>
void create_matrix_mesh(MeshT& matrixVolumeMesh, std::vector<SurfPolyGeom>& tows,
                        TextileMeshParameters& params);

} // namespace OrvikMesh
