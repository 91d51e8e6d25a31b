// Boundary topology and periodic node pairs: exact pair counts and offsets on boxes of hexahedra and
// tetrahedra, the constraint offsets, partitions. The refusals, the pair set, the constraint records and
// the debug pair mesh: boundarytopology_checks_test.cpp.
#include "source/topology/boundarytopology.h"

#include "source/algorithms/meshsearch.h"
#include "source/topology/topologyfixtures.h"
#include "support/gridmeshes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace boundarytopology_test {

using namespace OrvikMesh;
using Coord = std::vector<double>;
using OrvikTest::Periodic;
TYPED_TEST_SUITE(Periodic, OrvikTest::MeshForms);

// The exact pairs of a box lattice: each boundary node on a lower face with its partner on the upper
// face of the same axis, as sorted (number, number) and the axis.
std::size_t expected_pair_count(int nx, int ny, int nz) {
    return static_cast<std::size_t>((ny + 1) * (nz + 1) + (nx + 1) * (nz + 1) + (nx + 1) * (ny + 1));
}

// Checks every pair: the two nodes differ by exactly the box length along one axis, nothing along the
// others; counts the pairs per axis.
void check_pairs(const PeriodicNodePairSet& pairs, const Coord& lengths, int nx, int ny, int nz) {
    std::array<std::size_t, 3> perAxis{};
    for (const PeriodicNodePair& p : pairs) {
        const Eigen::Vector3d d = p.get_second_node()->get_coord() - p.get_first_node()->get_coord();
        int axis = -1;
        for (int k = 0; k < 3; ++k) {
            if (d[k] != 0.0) {
                ASSERT_EQ(axis, -1) << "offset along two axes";
                axis = k;
            }
        }
        ASSERT_NE(axis, -1);
        EXPECT_EQ(std::fabs(d[axis]), lengths[axis]);
        ++perAxis[axis];
    }
    EXPECT_EQ(perAxis[0], static_cast<std::size_t>((ny + 1) * (nz + 1)));
    EXPECT_EQ(perAxis[1], static_cast<std::size_t>((nx + 1) * (nz + 1)));
    EXPECT_EQ(perAxis[2], static_cast<std::size_t>((nx + 1) * (ny + 1)));
}

TYPED_TEST(Periodic, BoxesPairEveryBoundaryNodeWithItsPartner) {
    struct Case {
        const char* name;
        bool tets;
        int nx, ny, nz;
        Coord lengths;
    } cases[] = {
        {"unit cube of hexahedra, two layers", false, 2, 2, 2, {1, 1, 1}},
        {"unit cube of hexahedra, uneven counts", false, 3, 1, 2, {1, 1, 1}},
        {"box of hexahedra", false, 2, 3, 2, {2, 1, 3}},
        {"unit cube of tetrahedra", true, 2, 2, 2, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TypeParam mesh;
        if (c.tets) {
            OrvikTest::make_tet_grid(mesh, c.nx, c.ny, c.nz, c.lengths[0], c.lengths[1], c.lengths[2]);
        } else {
            OrvikTest::make_hex_grid(mesh, c.nx, c.ny, c.nz, c.lengths[0], c.lengths[1], c.lengths[2]);
        }
        BoundaryTopology<TypeParam> boundary(get_external_faces(mesh));
        const std::size_t faces = boundary.get_num_elements();
        EXPECT_EQ(faces,
                  static_cast<std::size_t>((c.tets ? 4 : 2) * (c.nx * c.ny + c.ny * c.nz + c.nx * c.nz)));
        const auto pairs = boundary.get_periodic_node_pairs_for_partition(0);
        EXPECT_EQ(pairs.size(), expected_pair_count(c.nx, c.ny, c.nz));
        check_pairs(pairs, c.lengths, c.nx, c.ny, c.nz);
        for (const auto& f : boundary.get_elements()) {
            EXPECT_TRUE(f->is_matched());
        }
        // Every face is matched now: a second call finds nothing.
        EXPECT_TRUE(boundary.get_periodic_node_pairs_for_partition(0).empty());
    }
}

TYPED_TEST(Periodic, ConstraintsCarryUnitOffsets) {
    TypeParam mesh;
    OrvikTest::make_hex_grid(mesh, 2, 2, 2);
    BoundaryTopology<TypeParam> boundary(get_external_faces(mesh));
    const auto mpcs = boundary.get_mpcs_for_partition(0);
    EXPECT_EQ(mpcs.size(), expected_pair_count(2, 2, 2));
    for (const MultiPointConstraint& m : mpcs) {
        EXPECT_GT(m.get_larger_node_number(), m.get_smaller_node_number());
        // Lattice numbering: a larger number lies farther along the axis, so the offset is +1.
        EXPECT_DOUBLE_EQ(m.get_offset().norm(), 1.0);
        EXPECT_DOUBLE_EQ(m.get_offset().sum(), 1.0);
    }
}

TYPED_TEST(Periodic, PartitionsSplitTheWork) {
    TypeParam mesh;
    OrvikTest::make_hex_grid(mesh, 2, 2, 2);
    for (auto& n : mesh.get_nodes()) {
        n->set_partition(n->get_coord(0) < 0.25 ? 1 : 0);
    }
    BoundaryTopology<TypeParam> full(get_external_faces(mesh));
    const auto all = full.get_periodic_node_pairs_for_partition(0);

    BoundaryTopology<TypeParam> split(get_external_faces(mesh));
    const auto first = split.get_periodic_node_pairs_for_partition(1);
    EXPECT_FALSE(first.empty());
    EXPECT_LT(first.size(), all.size());
    // Every node of the face x = 0 (all in partition 1) is paired in the first call.
    std::size_t fromLowX = 0;
    for (const PeriodicNodePair& p : first) {
        fromLowX +=
            (p.get_first_node()->get_coord()[0] == 0.0 && p.get_second_node()->get_coord()[0] == 1.0) ? 1 : 0;
    }
    EXPECT_EQ(fromLowX, 9u);
    const auto rest = split.get_periodic_node_pairs_for_partition(0);
    std::set<std::pair<std::uint32_t, std::uint32_t>> joined;
    for (const auto* set : {&first, &rest}) {
        for (const PeriodicNodePair& p : *set) {
            const auto a = p.get_first_node()->get_number();
            const auto b = p.get_second_node()->get_number();
            joined.emplace(std::min(a, b), std::max(a, b));
        }
    }
    std::set<std::pair<std::uint32_t, std::uint32_t>> expected;
    for (const PeriodicNodePair& p : all) {
        const auto a = p.get_first_node()->get_number();
        const auto b = p.get_second_node()->get_number();
        expected.emplace(std::min(a, b), std::max(a, b));
    }
    EXPECT_EQ(joined, expected);
}

} // namespace boundarytopology_test
