// Measures of elements for tests of mesh generators: signed areas of 2-D elements, volumes of 3-D
// elements (of their linear partner, through the faces of the type's face table), midside placement,
// and a count of how many elements hold each element edge (for conformity checks).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "source/topology/elementtopology.h"
#include "source/topology/geomtypes.h"
#include "source/topology/nodetopology.h"

namespace OrvikTest {

// Shoelace area of the element's ring in the x-y plane, positive when the ring runs counter-clockwise.
// Quadratic 2-D elements use every ring node (corner and midside alternate), linear ones their corners.
inline double signed_area(const OrvikMesh::ElementTopology& element) {
    const auto& nodes = element.get_connectivity();
    double twice = 0.0;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const auto& a = nodes[k]->get_coords();
        const auto& b = nodes[(k + 1) % nodes.size()]->get_coords();
        twice += a[0] * b[1] - b[0] * a[1];
    }
    return twice / 2.0;
}

// Volume of the element's linear partner: the divergence theorem over its faces (each fanned into
// triangles from its first corner). Positive when the faces point outward, i.e. the node order is right.
inline double signed_volume(const OrvikMesh::ElementTopology& element) {
    using namespace OrvikMesh;
    const std::vector<NodeTopology*> corners =
        element.get_type() == GeomType::P3D13N || element.get_type() == GeomType::P3D5N
            ? std::vector<NodeTopology*>(element.get_connectivity().begin(),
                                         element.get_connectivity().begin() + 5)
            : element.get_corner_nodes();
    const GeomType linear =
        element.get_type() == GeomType::P3D13N ? GeomType::P3D5N : get_linearized_type(element.get_type());
    std::vector<FaceGeomType> types;
    std::vector<std::vector<unsigned int>> faces;
    get_face_info(linear, static_cast<unsigned int>(corners.size()), types, faces);
    double sixTimes = 0.0;
    for (const auto& face : faces) {
        const auto& p0 = corners[face[0]]->get_coords();
        for (std::size_t k = 1; k + 1 < face.size(); ++k) {
            const auto& p1 = corners[face[k]]->get_coords();
            const auto& p2 = corners[face[k + 1]]->get_coords();
            sixTimes += p0[0] * (p1[1] * p2[2] - p1[2] * p2[1]) - p0[1] * (p1[0] * p2[2] - p1[2] * p2[0]) +
                        p0[2] * (p1[0] * p2[1] - p1[1] * p2[0]);
        }
    }
    return sixTimes / 6.0;
}

// Largest distance of a midside node of a quadratic element from the midpoint of the two corners it
// sits between (0 for a linear element).
inline double midside_offset(const OrvikMesh::ElementTopology& element) {
    using namespace OrvikMesh;
    if (element.is_linear()) {
        return 0.0;
    }
    std::vector<unsigned int> midsides;
    std::vector<std::pair<unsigned int, unsigned int>> pairs;
    get_quadratic_indices_of_midside_nodes(get_linearized_type(element.get_type()), midsides, pairs);
    const auto& nodes = element.get_connectivity();
    double worst = 0.0;
    for (std::size_t k = 0; k < midsides.size(); ++k) {
        const auto& m = nodes[midsides[k]]->get_coords();
        const auto& a = nodes[pairs[k].first]->get_coords();
        const auto& b = nodes[pairs[k].second]->get_coords();
        double sq = 0.0;
        for (std::size_t i = 0; i < m.size(); ++i) {
            const double d = m[i] - (a[i] + b[i]) / 2.0;
            sq += d * d;
        }
        worst = std::max(worst, std::sqrt(sq));
    }
    return worst;
}

// For every edge (its two end nodes, unordered) of the elements, the number of elements holding it.
template <class ElementRange>
std::map<std::pair<const OrvikMesh::NodeTopology*, const OrvikMesh::NodeTopology*>, int>
count_edge_uses(const ElementRange& elements) {
    std::map<std::pair<const OrvikMesh::NodeTopology*, const OrvikMesh::NodeTopology*>, int> uses;
    for (const auto& element : elements) {
        for (const auto& edge : element->get_edges()) {
            const auto& nodes = edge->get_connectivity();
            const OrvikMesh::NodeTopology* a = nodes.front();
            const OrvikMesh::NodeTopology* b = nodes.back();
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    }
    return uses;
}

} // namespace OrvikTest
