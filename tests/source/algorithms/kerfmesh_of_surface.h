// A project surface mesh as an engine mesh, for checks against CGAL's reference in the tests of the
// booleans and of the overlap removal between tows.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "kerf/mesh/mesh.h"
#include "source/topology/mesh.h"

namespace OrvikTest {

// The nodes some element uses, in node-list order.
template <typename MeshT>
std::vector<const OrvikMesh::NodeTopology*> used_nodes(const MeshT& mesh) {
    std::set<const OrvikMesh::NodeTopology*> used;
    for (const auto& e : mesh.get_elements()) {
        used.insert(e->get_connectivity().begin(), e->get_connectivity().end());
    }
    std::vector<const OrvikMesh::NodeTopology*> nodes;
    for (const auto& n : mesh.get_nodes()) {
        if (used.count(n.get()) != 0) {
            nodes.push_back(n.get());
        }
    }
    return nodes;
}

// The surface as an engine mesh: the used nodes in node-list order, the elements in order with their
// corner order kept.
template <typename MeshT>
OrvikKerf::KerfMesh kerf_mesh_of(const MeshT& mesh) {
    OrvikKerf::KerfMesh out;
    std::map<const OrvikMesh::NodeTopology*, std::uint32_t> index;
    for (const OrvikMesh::NodeTopology* n : used_nodes(mesh)) {
        index[n] = static_cast<std::uint32_t>(out.vertices.size());
        OrvikKerf::KerfVertex v;
        v.position = OrvikKerf::Vec3<double>(n->get_coord(0), n->get_coord(1), n->get_coord(2));
        out.vertices.push_back(v);
    }
    for (const auto& e : mesh.get_elements()) {
        OrvikKerf::KerfMesh::Tri tri;
        for (std::size_t k = 0; k < 3; ++k) {
            tri.corners[k] = index.at(e->get_connectivity()[k]);
        }
        out.triangles.push_back(tri);
    }
    return out;
}

} // namespace OrvikTest
