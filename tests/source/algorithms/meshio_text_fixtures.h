// Small meshes and file helpers shared by the tests of the text mesh formats (plt, OFF, elemat,
// orientation and Abaqus files).
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/utility/orvikexception.h"
#include "source/topology/mesh.h"
#include "support/testpaths.h"
#include "support/textfiles.h"

namespace MeshIoTest {

using OrvikMesh::FMMesh;
using OrvikMesh::GeomType;
using OrvikMesh::NodeTopology;
using OrvikMesh::StandardMesh;

using MeshForms = ::testing::Types<StandardMesh, FMMesh>;

// Committed files live in the meshio folder of the test data directory; the name is appended as
// given, extension included.
inline std::string golden_path(const std::string& name) {
    return OrvikTest::test_data_dir() + "/meshio/" + name;
}

using OrvikTest::read_text;

// One tiny mesh: coordinates, and per element its type and node positions (into the coordinate list).
struct MeshCase {
    // More than a label: quadratic_triangle() finds its case by this name, and the round trip
    // builds its file name from it.
    std::string name;
    // The length of an inner list is the dimension of the node; the cases use 1, 2 and 3.
    std::vector<std::vector<double>> coords;
    std::vector<std::pair<GeomType, std::vector<unsigned int>>> elements;
};

// Adds the nodes first and keeps their pointers by position, so that the positions of an element
// can be turned into nodes. Positions are not checked against the list and must lie within coords.
// The final renumber makes numbers and local numbers follow list order, on which connectivity_of
// relies.
template <class MeshT>
MeshT build_mesh(const MeshCase& c) {
    MeshT mesh;
    std::vector<NodeTopology*> nodes;
    for (const auto& x : c.coords) {
        nodes.push_back(mesh.add_node(x));
    }
    for (const auto& [type, positions] : c.elements) {
        std::vector<NodeTopology*> connectivity;
        for (const unsigned int p : positions) {
            connectivity.push_back(nodes[p]);
        }
        mesh.add_element()->initialize(type, connectivity, false, false);
    }
    mesh.renumber();
    return mesh;
}

// Coordinates with infinite decimal expansions, so that lost digits show.
inline const double kThird = 1.0 / 3.0;
inline const double kSeventh = 1.0 / 7.0;

// Builds the list anew on each call. Tests take front() as the single tetrahedron, so that entry
// has to stay first.
inline std::vector<MeshCase> mesh_cases() {
    const std::vector<std::vector<double>> tetNodes = {
        {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {kThird, kThird, -kSeventh}};
    std::vector<std::vector<double>> quadTet = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Appends one midpoint per edge at positions 4 to 9. The list grows while it is read, but the
    // edges refer to the corners 0 to 3 only. Edge {1, 2}, for example, gives (0.5, 0.5, 0) at
    // position 5.
    for (const auto& [a, b] :
         std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}}) {
        quadTet.push_back({(quadTet[a][0] + quadTet[b][0]) / 2, (quadTet[a][1] + quadTet[b][1]) / 2,
                           (quadTet[a][2] + quadTet[b][2]) / 2});
    }
    std::vector<std::vector<double>> hex;
    // Two layers of four corners, bottom first, so positions 0 to 3 lie at z = 0 and 4 to 7 at z =
    // 2/3.
    for (const double z : {0.0, 2.0 / 3.0}) {
        for (const auto& xy : std::vector<std::vector<double>>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
            hex.push_back({xy[0] * kSeventh, xy[1], z});
        }
    }
    std::vector<std::vector<double>> wedge = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                                              {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    // The four tetrahedron nodes come first and the wedge, moved by 2 in x, takes positions 4 to
    // 9; the two elements share no node.
    std::vector<std::vector<double>> mixed(tetNodes.begin(), tetNodes.begin() + 4);
    for (const auto& x : wedge) {
        mixed.push_back({x[0] + 2, x[1], x[2]});
    }
    // In the case of two tetrahedra the second lists the shared face as 0, 2, 1 because node 4
    // lies below it at z = -1/7. With this order both have positive volume.
    return {
        {"tet", {tetNodes.begin(), tetNodes.begin() + 4}, {{GeomType::T3D4N, {0, 1, 2, 3}}}},
        {"two_tets_sharing_a_face",
         tetNodes,
         {{GeomType::T3D4N, {0, 1, 2, 3}}, {GeomType::T3D4N, {0, 2, 1, 4}}}},
        {"hex", hex, {{GeomType::H3D8N, {0, 1, 2, 3, 4, 5, 6, 7}}}},
        {"wedge", wedge, {{GeomType::W3D6N, {0, 1, 2, 3, 4, 5}}}},
        {"quadratic_tet", quadTet, {{GeomType::T3D10N, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}}},
        {"mixed", mixed, {{GeomType::T3D4N, {0, 1, 2, 3}}, {GeomType::W3D6N, {4, 5, 6, 7, 8, 9}}}},
        {"quad_2d", {{0, 0}, {kThird, 0}, {kThird, 2.5}, {0, 2.5}}, {{GeomType::Q2D4N, {0, 1, 2, 3}}}},
        {"quadratic_triangle_2d",
         {{0, 0}, {0.5, 0}, {1, 0}, {0.5, 0.5}, {0, 1}, {0, 0.5}},
         {{GeomType::T2D6N, {0, 1, 2, 3, 4, 5}}}},
        {"line_1d", {{-kThird}, {12.25}}, {{GeomType::L1D2N, {0, 1}}}},
    };
}

// Element positions' node positions (local numbers of a renumbered mesh), element by element.
template <class MeshT>
std::vector<std::vector<unsigned int>> connectivity_of(const MeshT& mesh) {
    std::vector<std::vector<unsigned int>> result;
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
        result.push_back((*it)->get_local_connectivity());
    }
    return result;
}

// True when the exception text holds the file and line "source/algorithms/meshio:<line> in".
inline bool carries_line(const std::exception& e, int line) {
    return std::string(e.what()).find("source/algorithms/meshio:" + std::to_string(line) + " in") !=
           std::string::npos;
}

} // namespace MeshIoTest
