// One well-shaped element of each type, as node coordinates in the type's node order, for tests of
// element conversions: the corners of a unit element of the linear partner (oriented as the node
// numbering of geomtypes.h asks: 2-D rings counter-clockwise about +z, the first ring of a 3-D
// element with its right-hand normal towards the second), moved by a caller's map, and every midside
// node exactly at the midpoint of the two corners it sits between.
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "source/topology/geomtypes.h"
#include "source/topology/nodetopology.h"

namespace OrvikTest {

using Coords = std::vector<double>;

// Corners of the unit element of a linear type (3 coordinates each, 2-D types in z = 0).
inline std::vector<Coords> unit_corners(OrvikMesh::GeomType type) {
    using OrvikMesh::GeomType;
    switch (type) {
    case GeomType::T2D3N:
        return {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    case GeomType::Q2D4N:
        return {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    case GeomType::C2D4N: // sides 0-1 and 2-3, both running along +x
        return {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    case GeomType::T3D4N:
        return {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    case GeomType::W3D6N:
        return {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    case GeomType::H3D8N:
    case GeomType::C3D8N:
        return {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    case GeomType::P3D5N:
        return {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 1}};
    default:
        throw std::logic_error("no unit corners for type " + OrvikMesh::geom_type_to_string(type));
    }
}

// Node coordinates of an element of the type: corners moved by place, midsides at their midpoints.
inline std::vector<Coords> element_node_coords(OrvikMesh::GeomType type,
                                               const std::function<Coords(const Coords&)>& place = {}) {
    using OrvikMesh::GeomType;
    const auto move = [&](std::vector<Coords> corners) {
        if (place) {
            for (Coords& c : corners) {
                c = place(c);
            }
        }
        return corners;
    };
    if (type == GeomType::C2D6N) { // sides 0, 1, 2 and 3, 4, 5 along +x, middles at the midpoints
        std::vector<Coords> c = move({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
        const auto mid = [](const Coords& a, const Coords& b) {
            return Coords{0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), 0.5 * (a[2] + b[2])};
        };
        return {c[0], mid(c[0], c[1]), c[1], c[2], mid(c[2], c[3]), c[3]};
    }
    if (OrvikMesh::is_linear(type)) {
        return move(unit_corners(type));
    }
    const GeomType linear = OrvikMesh::get_linearized_type(type);
    const std::vector<Coords> corners = move(unit_corners(linear));
    std::vector<Coords> result(static_cast<std::size_t>(OrvikMesh::get_num_nodes(type)));
    const std::vector<unsigned int> cornerPositions =
        OrvikMesh::get_quadratic_indices_of_linear_nodes(linear);
    for (std::size_t k = 0; k < corners.size(); ++k) {
        result[cornerPositions[k]] = corners[k];
    }
    std::vector<unsigned int> midsides;
    std::vector<std::pair<unsigned int, unsigned int>> pairs;
    OrvikMesh::get_quadratic_indices_of_midside_nodes(linear, midsides, pairs);
    for (std::size_t m = 0; m < midsides.size(); ++m) {
        const Coords& a = result[pairs[m].first];
        const Coords& b = result[pairs[m].second];
        result[midsides[m]] = {0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), 0.5 * (a[2] + b[2])};
    }
    return result;
}

// Adds an element of the type at the coordinates to the mesh, reusing the node already made at equal
// coordinates (nodes maps coordinates to the nodes made so far).
template <class MeshT>
typename MeshT::ElementType* add_shaped_element(MeshT& mesh,
                                                std::map<Coords, OrvikMesh::NodeTopology*>& nodes,
                                                OrvikMesh::GeomType type, const std::vector<Coords>& coords) {
    std::vector<OrvikMesh::NodeTopology*> connectivity;
    for (const Coords& c : coords) {
        auto found = nodes.find(c);
        if (found == nodes.end()) {
            found = nodes.emplace(c, mesh.add_node(c)).first;
        }
        connectivity.push_back(found->second);
    }
    auto* element = mesh.add_element();
    element->initialize(type, connectivity, false, false);
    return element;
}

} // namespace OrvikTest
