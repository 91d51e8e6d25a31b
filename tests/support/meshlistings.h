// What a mesh holds as plain lists, in the mesh's order, for comparisons in tests: its node pointers,
// its node coordinates, and each element's nodes by their local numbers.
#pragma once

#include "source/topology/nodetopology.h"

#include <vector>

namespace OrvikTest {

template <class MeshT>
std::vector<OrvikMesh::NodeTopology*> node_list(const MeshT& mesh) {
    std::vector<OrvikMesh::NodeTopology*> nodes;
    for (const auto& n : mesh.get_nodes()) {
        nodes.push_back(n.get());
    }
    return nodes;
}

template <class MeshT>
std::vector<std::vector<double>> node_coords(const MeshT& mesh) {
    std::vector<std::vector<double>> coords;
    for (const auto& n : mesh.get_nodes()) {
        coords.push_back(n->get_coords());
    }
    return coords;
}

// The local numbers of each element's nodes, element by element.
template <class MeshT>
std::vector<std::vector<unsigned>> connectivity_numbers(const MeshT& mesh) {
    std::vector<std::vector<unsigned>> rows;
    for (const auto& e : mesh.get_elements()) {
        std::vector<unsigned> numbers;
        for (const OrvikMesh::NodeTopology* n : e->get_connectivity()) {
            numbers.push_back(n->get_local_number());
        }
        rows.push_back(numbers);
    }
    return rows;
}

} // namespace OrvikTest
