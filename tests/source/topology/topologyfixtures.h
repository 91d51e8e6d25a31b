// The typed fixtures of the topology tests whose suites span several files (mesh_*_test.cpp,
// boundarytopology*_test.cpp, elementdomains*_test.cpp), over the two mesh forms, and a square of two
// triangles to start from.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "source/topology/meshforms.h"

namespace OrvikTest {

// One fixture type per suite for every file (a fixture per file would be a different class to Google
// Test, which refuses a suite whose tests come from two fixtures).
template <class MeshT>
class MeshContainer : public ::testing::Test {};
template <class MeshT>
class Periodic : public ::testing::Test {};
template <class MeshT>
class ElementDomains : public ::testing::Test {};
using MeshForms = ::testing::Types<OrvikMesh::StandardMesh, OrvikMesh::FMMesh>;

template <class MeshT>
typename MeshT::ElementType* add_triangle(MeshT& mesh, OrvikMesh::NodeTopology* a, OrvikMesh::NodeTopology* b,
                                          OrvikMesh::NodeTopology* c) {
    auto* e = mesh.add_element();
    e->initialize(OrvikMesh::GeomType::T2D3N, {a, b, c}, false, false);
    return e;
}

// Two triangles over a unit square: nodes 0..3, elements 0 (0,1,2) and 1 (1,3,2).
template <class MeshT>
void make_square(MeshT& mesh) {
    auto* a = mesh.add_node(std::vector<double>{0, 0});
    auto* b = mesh.add_node(std::vector<double>{1, 0});
    auto* c = mesh.add_node(std::vector<double>{0, 1});
    auto* d = mesh.add_node(std::vector<double>{1, 1});
    add_triangle(mesh, a, b, c);
    add_triangle(mesh, b, d, c);
    mesh.renumber();
}

} // namespace OrvikTest
