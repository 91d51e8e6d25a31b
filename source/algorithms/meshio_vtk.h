// Legacy VTK files (inspection and debug output of the whole system), namespace OrvikMesh. Part of the
// mesh input and output family gathered by source/algorithms/meshio.h.
//
//   write_VTK_mesh_file(mesh, path, writePartitions, writeOrientations)
//     Writes the whole mesh as a legacy ASCII VTK unstructured grid ("# vtk DataFile Version 2.0",
//     title "Mesh from OrvikMesh utility"), without the VTK library. The mesh is any MeshBase over
//     NodeTopology and an element type derived from ElementTopology (Mesh, FMMesh, bare MeshBase).
//     Side effect: the mesh is renumbered (MeshBase::renumber: nodes, then elements, 0, 1, 2, ... in
//     list order; a Mesh also drops its lookup vectors), and the cell lines use those numbers.
//     Layout: POINTS (x y z; 2-D and 1-D nodes padded with the literal "0.0"), CELLS in VTK node order,
//     CELL_TYPES, CELL_DATA with "SCALARS DomainIDs int 1"; with writeOrientations the local material
//     axes "VECTORS LocalMaterialX/Y/Z float" (Y when the first node has at least 2 coordinates, Z at
//     least 3): for an element with orientations, Rotation::rotate_vector of the global axis x, y or z
//     with its first orientation (column i of its direction-cosine matrix; for the tow orientations,
//     built from the transpose of the tow frame, the fibre direction, the in-plane normal and the third
//     axis), for an element without, 0 0 0; with
//     writePartitions the element and node partition ids ("SCALARS PartitionIDs int 1", POINT_DATA).
//     Numbers use the stream's default formatting (six significant digits).
//     Checked before the file is touched or the mesh renumbered: every node has 1 to 3 coordinates,
//     every element's nodes belong to the mesh (ERR_PARAMETER_INVALID_VALUE otherwise), every element
//     type has a VTK cell type and node order, matching the element's node count (the geometry-type
//     tables' ERR_NOT_IMPLEMENTED, or ERR_PARAMETER_INVALID_VALUE for a count mismatch).
//     Throws ERR_COULDNT_OPEN_STREAM "Could not create file <path>" (function write_VTK_mesh_file,
//     file source/algorithms/meshio, line 500) when the file cannot be created, the mesh unrenumbered;
//     ERR_GENERAL "Could not write file <path>" when writing fails.
#pragma once

#include <string>

namespace OrvikMesh {

// Instantiated for StandardMesh, FMMesh and the bare MeshBase over NodeTopology with ElementTopology and
// with FMElementTopology.
template <class MeshT>
void write_VTK_mesh_file(MeshT& mesh, const std::string& path, bool writePartitions, bool writeOrientations);

} // namespace OrvikMesh
