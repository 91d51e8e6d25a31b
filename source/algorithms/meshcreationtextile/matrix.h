// The matrix stage of the textile pipeline (namespace OrvikMesh; bodies in meshcreationtextile/matrix.cpp,
// the mesh templates instantiated for StandardMesh and FMMesh): the triangle meshes of the six faces of
// the unit-cell box, which conform to the tow end caps lying in them and to each other along the box
// edges, and the tetrahedral mesh of the matrix (the space inside the box that no tow occupies). The box
// is the run's cell (unit_cell_box, meshcreationtextile/cellbox.h). Internals (the face graphs, the
// surface checks, the fill submitted and taken apart): meshcreationtextile/internal/matrix.h.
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
} // namespace detail

// One face of the unit-cell box.
// Takes: the box [lowerCorner, upperCorner] (three entries each), the tows, the face's normal axis
// `direction` (0 x, 1 y, 2 z) and its coordinate planeValue; of the settings outOfPlaneDirection (o),
// elementsThroughThickness and writeIntermediateFiles.
// Returns: the face triangulated in its in-plane axes (u, v) = (y, z), (x, z), (x, y) for direction 0, 1,
// 2:
// - every tow cap lying in the face (tow surface triangles whose centroid is within 1e-6 x the box's
//   extent along `direction` of the plane) is a hole bounded by the cap's rim edges, node for node; where
//   a tow has no cap in the face, its edges lying once in the face (centroid within 1e-8 x that extent)
//   are fixed segments, and failing those its nodes in the face (within the node tolerance) are fixed
//   points;
// - with the element size h = (upperCorner[o] - lowerCorner[o]) / elementsThroughThickness, each side of
//   the face is divided into max(1, trunc(length / h)) equal intervals by linspace over the box alone, so
//   two faces that share a box edge carry the same nodes on it, and a side shorter than h keeps both its
//   corners;
// - no node is added on a cap rim or on the outer sides (Triangle's "Y"); minimum angle 12.7 degrees and
//   area bound 0.5 h^2 away from them.
// Input points come first (rim nodes per tow in coordinate order, then the outer loop counter-clockwise
// from the (lower u, lower v) corner), then the points Triangle adds; the rim segments go to Triangle in
// the order of their point numbers. Triangles of zero area (twice the area at most 1e-12 x the longest
// side squared: the zero-area test of the TetGen wrapper) are dropped; slivers of any size are kept. The
// result holds three-coordinate nodes and T2D3N elements of domain 0, numbered in list order.
// Refuses: ERR_PARAMETER_WRONG_SIZE for corners without three entries; ERR_PARAMETER_INVALID_VALUE for a
// direction or outOfPlaneDirection outside 0..2, elementsThroughThickness below 1, a box without extent
// (or an element size that is not positive and finite) and a side needing more than 10^7 intervals;
// Triangle's failures (ERR_GENERAL "A critical error occurred in Triangle.") and the writer's pass
// through.
// Writes: with writeIntermediateFiles the 2-D mesh to "BoundaryMesh.vtk" in the working directory (each
// face overwrites it).
StandardMesh create_unit_cell_face_mesh(std::vector<double> lowerCorner, std::vector<double> upperCorner,
                                        const std::vector<SurfPolyGeom>& tows, const int& direction,
                                        const double& planeValue, TextileMeshParameters& params);

// The two opposite faces of the box normal to `direction`.
// Takes: as create_unit_cell_face_mesh, without the plane: the faces lie at lowerCorner[direction] and
// upperCorner[direction].
// Returns: (lower face, upper face). The lower face is the mesh create_unit_cell_face_mesh makes. When
// the upper face's outline is the same (its points pair with the lower face's within the node tolerance
// in both in-plane axes, its segments join the paired points, it leaves a domain of the same area, and no
// triangle turns over on its points), the upper face is the lower one moved across the box: the same
// triangles on the same node numbers and the same added points, with the upper face's own rim points.
// Every node of one face then has a node of the other at the same in-plane position (exactly, or within
// the node tolerance for rim nodes). Otherwise the upper face is meshed on its own, as
// create_unit_cell_face_mesh does.
// Refuses: as create_unit_cell_face_mesh.
// Writes: with writeIntermediateFiles "BoundaryMesh.vtk", which then holds the upper face's 2-D mesh.
std::pair<StandardMesh, StandardMesh> create_unit_cell_face_mesh_pair(std::vector<double> lowerCorner,
                                                                      std::vector<double> upperCorner,
                                                                      const std::vector<SurfPolyGeom>& tows,
                                                                      const int& direction,
                                                                      TextileMeshParameters& params);

// The matrix volume mesh. Instantiated for StandardMesh and FMMesh.
// Takes: the mesh to append to, the placed tows (each tow's own surface elements get domain i + 1, i
// its position in the list) and the settings; with `fills` set, the fill is submitted to that pool
// (order 0, ahead of everything else) and taken at once, so that it runs beside the fills the pool holds
// (the tows'); null: a pool of its own.
// Returns: in matrixVolumeMesh (renumbered) the T3D4N tetrahedra of the matrix, domain 0, appended. The
// box is unit_cell_box(tows, params). Opposite faces are meshed as pairs
// (create_unit_cell_face_mesh_pair) and joined in the order lower x, y, z, upper x, y, z. The matrix
// surface is the tows' side surfaces (a copy; caps removed, reversed so that they face the matrix) and
// the six face meshes, merged into one node per position with the node tolerance 1e-12 (set for that
// merge and the rest of the surface's making; the caller's value is in force again when the stage returns
// or throws), so every tow side node is a matrix node. Nodes left without a triangle (the interior nodes
// of the removed caps) are dropped. TetGen fills the surface with maxTetVolume, minDihedralAngle,
// maxRadiusEdgeRatio and no Steiner limit; no point is added on the surface.
// Refuses: ERR_PARAMETER_INVALID_VALUE for an empty tow list, unit_cell_box's refusals and the face
// stage's errors; ERR_GENERAL when the merged matrix surface is not closed or not a manifold: the message
// names the tow files and box faces whose triangles bear the faulty edges, and the first such edge
// ("MatrixSurfaceMesh.vtk" is still written first when asked for); ERR_PARAMETER_INVALID_VALUE when the
// fill fails on a surface that crosses itself: "The matrix surface intersects itself: <n> triangles cut
// or touch others, on the triangles of <tow files and box faces>; they cross near (x, y, z)." Other
// failures of TetGen pass through (see tetrahedralize_surface_mesh). matrixVolumeMesh is unchanged when
// anything throws.
// Writes (standard output): "Extracting surface meshes of tows.", "Building compatible surface meshes
// for unit cell boundaries.", "Creating surface mesh for the matrix part of the unit cell.", "Creating
// volume mesh for matrix."; with writeIntermediateFiles "TowSurfaces.vtk", "MatrixBoundary.vtk",
// "TowSurfacesWithoutEndCaps.vtk", "SurfaceMeshBeforeDuplicateRemoval.vtk" and "MatrixSurfaceMesh.vtk"
// (open-edge triangles with domain 1000) in the working directory, and the faces' "BoundaryMesh.vtk".
template <class MeshT>
void create_matrix_mesh(MeshT& matrixVolumeMesh, std::vector<SurfPolyGeom>& tows,
                        TextileMeshParameters& params, detail::TetFillPool* fills);

// The matrix volume mesh with a pool of its own: create_matrix_mesh(matrixVolumeMesh, tows, params,
// nullptr).
template <class MeshT>
void create_matrix_mesh(MeshT& matrixVolumeMesh, std::vector<SurfPolyGeom>& tows,
                        TextileMeshParameters& params);

} // namespace OrvikMesh
