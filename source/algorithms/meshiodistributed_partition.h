// Partitioning a mesh for writing in parts (namespace OrvikMesh).
//
// partition_geometric(mesh, nx, ny, nz) -> std::vector<std::uint32_t>
//   Cuts the mesh into a block grid of nx x ny x nz parts. The bounding box of the nodes is divided
//   into nx, ny, nz equal cells along x, y, z (linspace of the box's extremes); part (ix, iy, iz) has
//   id (ix * ny + iy) * nz + iz and its centre in the middle of its cell. Every node takes the id of the
//   nearest centre (Euclidean distance, searched in a NodeKDTree of the centres; between equidistant
//   centres the tree decides). Every element takes the id that most of its connectivity entries
//   carry, the lowest id among equal counts (an element without nodes takes 0). Then both lists are
//   sorted stably by partition id and the mesh is renumbered (numbers and local numbers = list
//   positions; a Mesh drops its lookup vectors). Returns the node count of every part, indexed by id.
//   Nodes with fewer than three coordinates count as 0 on the missing axes, so a 2-D mesh is cut by
//   nx x ny x 1. Time O(n log(nx ny nz)).
//   Throws OrvikException (file "source/algorithms/meshiodistributed") ERR_PARAMETER_INVALID_VALUE, the
//   mesh unchanged, when a part count is 0,
//   when nx * ny * nz exceeds 65536 (part ids are 16-bit partition ids) and when the mesh has no node.
//
// partition_metis(mesh, numParts)
//   Graph partitioning is not provided: always throws ERR_GENERAL "TODO: need to implement this."
//   (file source/algorithms/meshiodistributed, line 86) and changes nothing.
#pragma once

#include <cstdint>
#include <vector>

namespace OrvikMesh {

// Both are instantiated for StandardMesh and FMMesh.
template <class MeshT>
std::vector<std::uint32_t> partition_geometric(MeshT& mesh, std::uint32_t nx, std::uint32_t ny,
                                               std::uint32_t nz);

template <class MeshT>
void partition_metis(MeshT& mesh, int numParts);

} // namespace OrvikMesh
