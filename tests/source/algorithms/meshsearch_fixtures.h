// The fixture and helpers the mesh search test files share: the typed suite over both mesh forms, the
// coordinate and tuple types, a face's sorted node numbers.
#pragma once

#include "source/topology/mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

namespace OrvikTest {

// The searches over both mesh forms (typed tests of the suite MeshSearch).
template <class MeshT>
class MeshSearch : public ::testing::Test {};
using MeshSearchForms = ::testing::Types<OrvikMesh::StandardMesh, OrvikMesh::FMMesh>;

using MeshSearchCoord = std::vector<double>;
using MeshSearchNodeSet = std::set<OrvikMesh::NodeTopology*>;
using MeshSearchTuple = std::vector<std::uint32_t>;

// The file the searches' exceptions name.
inline constexpr const char* kMeshSearchFile = "source/algorithms/meshsearch";

// Sorted node numbers of a face.
inline MeshSearchTuple tuple_of(const OrvikMesh::FaceTopology* f) {
    MeshSearchTuple t;
    for (const OrvikMesh::NodeTopology* n : f->get_connectivity()) {
        t.push_back(n->get_number());
    }
    std::sort(t.begin(), t.end());
    return t;
}

} // namespace OrvikTest
