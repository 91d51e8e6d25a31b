// Downsampling of tetrahedral meshes: the first stages of coarsening a tetrahedral mesh whose external
// boundary is the faces of its bounding box plus inner surfaces (for example the walls of cavities).
// Part of the mesh manipulation family of source/algorithms/meshmanipulation.h; its stages before the
// clean-up are reachable on their own through internal/meshmanipulation_downsample.h.
//
// What every function shares: failures are OrvikException with the file
// "source/algorithms/meshmanipulation", an empty class name and "downsample_tet_mesh" as function name.
#pragma once

#include <cstdint>
#include <optional>

#include "source/topology/mesh.h"

namespace OrvikMesh {

// Never returns: coarsens the mesh in stages 1 to 6 and throws at stage 7.
//   1. Builds the mesh's lookup vectors when they are not built (they stay built).
//   2. Keeps trunc(fraction x the number of distinct nodes of the external faces) boundary nodes: all
//      nodes on the twelve edges of the bounding box, plus a random pick of external-face nodes, no
//      two picked nodes closer than `spacing` in any coordinate (pick_spaced_random_nodes; candidates
//      in local-number order, shuffled with `seed`, or with the clock when no seed is given, so a seed
//      repeats the pick on the same mesh).
//   3. Tetrahedralizes the kept points afresh (Delaunay, tetrahedralize_points).
//   4. Writes the inner surfaces (the external faces that do not lie on the bounding box) as a surface
//      mesh to "RefinedSurface.vtk" in the working directory.
//   5. Removes every new tetrahedron whose centroid lies more than `spacing` beyond the inner surface,
//      measured as the signed distance from the plane of the inner face with the nearest centroid
//      (nanoflann KD-tree, exact search), positive on the side of that face's normal (for element
//      faces: out of the material). Without inner surfaces no tetrahedron is removed here.
//   6. Removes every tetrahedron left without a neighbour.
//   7. Throws ERR_GENERAL "Need to finish implementation to clean up bad elements. Or abandon this
//      algorithm.": the clean-up of badly shaped tetrahedra is not done, and the coarse mesh is
//      discarded.
// Takes a spacing, a length in the units of the coordinates (>= 0), and a fraction, a share (finite).
// The mesh needs three-dimensional nodes and consistent local numbers; apart from its lookup vectors
// (and face caches) it is not changed. Throws ERR_PARAMETER_INVALID_VALUE for a negative or non-finite
// spacing or a non-finite fraction; ERR_GENERAL "Too coarse of a mesh was requested." when fewer
// boundary nodes are to be kept than there are nodes on the box edges (before any tetrahedralization
// and before the debug file). Exceptions of TetGen (fewer than four or coplanar kept points), of the
// VTK writer ("Could not create file RefinedSurface.vtk") and of the mesh operations pass through.
// Writes "RefinedSurface.vtk" (stage 4).
template <class NodeT, class ElementT>
Mesh<NodeT, ElementT> downsample_tet_mesh(Mesh<NodeT, ElementT>& mesh, const double& spacing,
                                          const double& fraction,
                                          std::optional<std::uint64_t> seed = std::nullopt);

} // namespace OrvikMesh
