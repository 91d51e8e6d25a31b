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
//     least 3): for an element with orientations, row i of the direction-cosine matrix of its first
//     orientation (local axis i in global coordinates), for an element without, 0 0 0; with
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

#include <cstdint>
#include <fstream>
#include <locale>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

#include <Eigen/Dense>

#include "common/math/rotation/rotation.h"
#include "source/algorithms/meshio_text.h"
#include "source/misc/orvikexception.h"
#include "source/topology/geomtypes.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

namespace detail {

// Refuses, before anything is written, a mesh that the legacy VTK layout cannot hold.
template <class MeshT>
void check_VTK_mesh(const MeshT& mesh) {
    std::unordered_set<const NodeTopology*> nodes;
    nodes.reserve(mesh.get_num_nodes());
    std::size_t position = 0;
    for (const auto& n : mesh.get_nodes()) {
        const unsigned int dim = n->get_dimension();
        if (dim < 1 || dim > 3) {
            meshio_throw(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "write_VTK_mesh_file", __LINE__,
                         "Node at position " + std::to_string(position) + " has " + std::to_string(dim) +
                             " coordinates; a VTK point needs 1 to 3.");
        }
        nodes.insert(n.get());
        ++position;
    }
    position = 0;
    for (const auto& e : mesh.get_elements()) {
        get_VTK_element_type(e->get_type());
        const std::vector<unsigned int> order = get_VTK_permutation(e->get_type(), true);
        if (!order.empty() && order.size() != e->get_num_nodes()) {
            meshio_throw(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "write_VTK_mesh_file", __LINE__,
                         "Element at position " + std::to_string(position) + " has " +
                             std::to_string(e->get_num_nodes()) + " nodes; its type needs " +
                             std::to_string(order.size()) + ".");
        }
        for (const NodeTopology* n : e->get_connectivity()) {
            if (nodes.count(n) == 0) {
                meshio_throw(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "write_VTK_mesh_file", __LINE__,
                             "Element at position " + std::to_string(position) +
                                 " names a node that is not in the mesh.");
            }
        }
        ++position;
    }
}

inline void write_VTK_vector(std::ostream& out, const Eigen::Vector3d& v) {
    out << v[0] << ' ' << v[1] << ' ' << v[2] << ' ' << '\n';
}

} // namespace detail

template <class MeshT>
void write_VTK_mesh_file(MeshT& mesh, const std::string& path, bool writePartitions, bool writeOrientations) {
    detail::check_VTK_mesh(mesh);
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out) {
        detail::meshio_throw(OrvikErrorCode::ERR_COULDNT_OPEN_STREAM, "write_VTK_mesh_file", 500,
                             "Could not create file " + path);
    }
    out.imbue(std::locale::classic());
    mesh.renumber();

    const std::size_t numNodes = mesh.get_num_nodes();
    const std::size_t numElements = mesh.get_num_elements();
    out << "# vtk DataFile Version 2.0\n"
        << "Mesh from OrvikMesh utility\n"
        << "ASCII\n"
        << "DATASET UNSTRUCTURED_GRID\n"
        << "POINTS " << numNodes << " double\n";
    for (const auto& n : mesh.get_nodes()) {
        const auto& c = n->get_coords();
        switch (c.size()) {
        case 3:
            out << c[0] << ' ' << c[1] << ' ' << c[2] << '\n';
            break;
        case 2:
            out << c[0] << ' ' << c[1] << " 0.0\n";
            break;
        default:
            out << c[0] << " 0.0 0.0\n";
            break;
        }
    }

    std::int32_t cellListSize = 0;
    for (const auto& e : mesh.get_elements()) {
        cellListSize += static_cast<std::int32_t>(1 + e->get_num_nodes());
    }
    out << "CELLS " << numElements << ' ' << cellListSize << '\n';
    for (const auto& e : mesh.get_elements()) {
        const auto& conn = e->get_connectivity();
        const std::vector<unsigned int> order = get_VTK_permutation(e->get_type(), true);
        out << e->get_num_nodes() << ' ';
        for (std::size_t i = 0; i < conn.size(); ++i) {
            const NodeTopology* n = order.empty() ? conn[i] : conn[order[i]];
            out << ' ' << n->get_number();
        }
        out << '\n';
    }

    out << "CELL_TYPES " << numElements << '\n';
    for (const auto& e : mesh.get_elements()) {
        out << get_VTK_element_type(e->get_type()) << '\n';
    }

    out << "CELL_DATA " << numElements << '\n'
        << "SCALARS DomainIDs int 1\n"
        << "LOOKUP_TABLE default\n";
    for (const auto& e : mesh.get_elements()) {
        out << static_cast<std::uint16_t>(e->get_domain()) << '\n';
    }

    if (writeOrientations) {
        const NodeTopology* first = mesh.get_first_node();
        const unsigned int axes = first == nullptr ? 1 : first->get_dimension();
        static const char* const names[3] = {"LocalMaterialX", "LocalMaterialY", "LocalMaterialZ"};
        for (unsigned int axis = 0; axis < 3 && (axis == 0 || axis < axes); ++axis) {
            out << "VECTORS " << names[axis] << " float\n";
            for (const auto& e : mesh.get_elements()) {
                const auto& orientations = e->get_orientations();
                if (orientations.empty()) {
                    detail::write_VTK_vector(out, Eigen::Vector3d::Zero());
                } else {
                    detail::write_VTK_vector(out, orientations.front().get_DCM().row(axis).transpose());
                }
            }
        }
    }

    if (writePartitions) {
        out << "SCALARS PartitionIDs int 1\n"
            << "LOOKUP_TABLE default\n";
        for (const auto& e : mesh.get_elements()) {
            out << static_cast<std::uint16_t>(e->get_partition()) << '\n';
        }
        out << "POINT_DATA " << numNodes << '\n'
            << "SCALARS PartitionIDs int 1\n"
            << "LOOKUP_TABLE default\n";
        for (const auto& n : mesh.get_nodes()) {
            out << static_cast<std::uint16_t>(n->get_partition()) << '\n';
        }
    }

    out.close();
    if (!out) {
        detail::meshio_throw(OrvikErrorCode::ERR_GENERAL, "write_VTK_mesh_file", __LINE__,
                             "Could not write file " + path);
    }
}

} // namespace OrvikMesh
