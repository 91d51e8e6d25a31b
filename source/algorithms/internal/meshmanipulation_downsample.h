// Internals of the downsampling of tetrahedral meshes (meshmanipulation_downsample.h), for its
// source file and tests.
#pragma once

#include "source/algorithms/meshmanipulation_downsample.h"

#include <cstdint>
#include <optional>

#include "source/topology/mesh.h"

namespace OrvikMesh {

namespace detail {

// Stages 1 to 6 of downsample_tet_mesh, with the same checks, failures and written file; returns the
// coarse tetrahedral mesh as it stands before stage 7 (elements T3D4N, none inverted, renumbered; nodes
// left without elements removed). It may still hold badly shaped tetrahedra, flat slivers between
// cospherical points among them, and tetrahedra near the inner surfaces that reach into the cavities.
template <class NodeT, class ElementT>
Mesh<NodeT, ElementT> downsample_tet_mesh_before_cleanup(Mesh<NodeT, ElementT>& mesh, const double& spacing,
                                                         const double& fraction,
                                                         std::optional<std::uint64_t> seed);

} // namespace detail

} // namespace OrvikMesh
