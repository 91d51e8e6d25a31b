// Transition mesh from faces on a plane of constant z to a uniform grid of quadrilaterals (namespace
// OrvikMesh; part of the mesh transform family of source/algorithms/meshtransform.h).
//
// Failures are OrvikException with the file "source/algorithms/meshtransform", an empty class name and
// the function name "extrude_faces_on_z_plane_to_uniform_grid".
#pragma once

#include <cstdint>
#include <set>

#include "source/topology/facetopology.h"
#include "source/topology/mesh.h"

namespace OrvikMesh {

// extrude_faces_on_z_plane_to_uniform_grid<MeshT>(faces, numXCells, numYCells, height) -> MeshT
//   Fills the slab between the faces (triangles and quadrilaterals, linear or quadratic, lying on the
//   plane z = z0 of the first node of the first face, together tiling their bounding rectangle) and a
//   numXCells x numYCells grid of equal cells over the same rectangle at z0 + direction x height. The
//   faces are taken in the order of their centroids (coincident_point_classes with the node tolerance:
//   coordinate order, never the addresses of the set); "first" means first in that order. The
//   direction is +1 when the first face's normal (right-handed over its nodes 0, 1 and last) points to
//   +z, else -1.
//     - Every face quadrilateral is the base of a P3D5N pyramid whose apex stands above the face
//       centroid at the length s of the face's first edge (height / 3 when s > height); the base takes
//       the face's node order, reversed when that face's normal points away from the grid.
//     - Every grid cell is the base of a P3D5N pyramid pointing towards the faces, of height the
//       cell's x size (height / 3 when larger than the height).
//     - When the tallest face pyramid and the grid pyramids together would reach beyond 0.9 x height,
//       every pyramid taller than 0.45 x height is lowered to 0.45 x height, so the two layers of
//       pyramids never meet and the surface handed to TetGen never intersects itself.
//     - The rest is filled with T3D4N tetrahedra (TetGen: maximum volume cell^3 / 2, minimum dihedral
//       angle 14 degrees, radius-edge ratio 1.6) inside the closed surface of the face triangles, the
//       pyramids' side triangles and four side walls. Each wall is triangulated from its own edge
//       nodes (minimum angle 28.6 degrees, maximum area cell^2 / 2, no point added on its outline; its
//       vertical edges carry trunc(height / cell) intervals), cell being the x extent / numXCells.
//     - Coincident nodes are merged and the mesh is renumbered; quadratic faces make the whole mesh
//       quadratic (P3D13N and T3D10N).
//   Elements: face pyramids (face order), grid pyramids (grid order), tetrahedra (TetGen order);
//   every element has positive volume, no domain and no orientations. All nodes are new; the faces
//   and their nodes are not changed. The faces' nodes on opposite sides of the rectangle need not
//   match.
//   Throws ERR_PARAMETER_INVALID_VALUE for an empty face set, a null face, a cell count below 1, a
//   height that is not a positive finite number, or a face node without three coordinates; and
//   "One of the faces provided did not lie on the z=0 plane." for a face whose centroid differs from
//   z0 by more than the node tolerance (whatever z0 is). Throws ERR_GENERAL "This algorithms is only
//   designed to handle quad or triangle faces, but something else was encountered." for a face that is
//   not a triangle or quadrilateral of the first face's order. All checks run before anything is
//   built. Exceptions of the triangulator, TetGen and the mesh operations pass through.
template <class MeshT = StandardMesh>
MeshT extrude_faces_on_z_plane_to_uniform_grid(const std::set<FaceTopology*>& faces,
                                               const std::int32_t& numXCells, const std::int32_t& numYCells,
                                               const double& height);

} // namespace OrvikMesh
