// A loop of line elements through given points: the section outline the textile section tests feed to
// the shape measures and the station sections.
#pragma once

#include "source/topology/mesh.h"

#include <cstddef>
#include <vector>

namespace OrvikTextileTest {

// Line elements through the points in order (three coordinates each), closing back to the first point
// when `closed`.
template <class MeshT = OrvikMesh::StandardMesh>
MeshT make_loop(const std::vector<std::vector<double>>& points, bool closed = true) {
    MeshT mesh;
    std::vector<OrvikMesh::NodeTopology*> nodes;
    for (const auto& p : points) {
        nodes.push_back(mesh.add_node(p));
    }
    const std::size_t count = closed ? points.size() : points.size() - 1;
    for (std::size_t i = 0; i < count; ++i) {
        mesh.add_element()->initialize(OrvikMesh::GeomType::L1D2N, {nodes[i], nodes[(i + 1) % points.size()]},
                                       false, false);
    }
    mesh.renumber();
    return mesh;
}

} // namespace OrvikTextileTest
