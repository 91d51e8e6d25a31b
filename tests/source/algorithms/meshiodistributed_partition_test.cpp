// Geometric partitioning: part ids of nodes by nearest block centre, of elements by the majority of
// their nodes, the order and numbering afterwards, the counts returned, the refusals at the limits of
// the part counts, and the graph partitioning entry that is not provided.
#include "source/algorithms/meshiodistributed_partition.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/topology/mesh.h"
#include "support/exceptiontext.h"
#include "support/gridmeshes.h"

using namespace OrvikMesh;

// These declarations keep the compiler from instantiating the templates here, so the program must
// hold explicit instantiations for both mesh types in some other translation unit, or the tests
// fail to link.
extern template std::vector<std::uint32_t> OrvikMesh::partition_geometric(StandardMesh&, std::uint32_t,
                                                                          std::uint32_t, std::uint32_t);
extern template std::vector<std::uint32_t> OrvikMesh::partition_geometric(FMMesh&, std::uint32_t,
                                                                          std::uint32_t, std::uint32_t);
extern template void OrvikMesh::partition_metis(StandardMesh&, int);
extern template void OrvikMesh::partition_metis(FMMesh&, int);

namespace meshiodistributed_partition_test {

using MeshForms = ::testing::Types<StandardMesh, FMMesh>;

template <class MeshT>
class PartitionGeometric : public ::testing::Test {};
TYPED_TEST_SUITE(PartitionGeometric, MeshForms);

template <class MeshT>
NodeTopology* node_at(MeshT& mesh, double x, double y = 0.0, double z = 0.0) {
    return mesh.add_node(std::vector<double>{x, y, z});
}

TYPED_TEST(PartitionGeometric, OnePartHoldsEverything) {
    TypeParam mesh;
    OrvikTest::make_hex_grid(mesh, 2, 2, 2); // nodes at 0, 0.5 and 1 along each axis
    const auto counts = partition_geometric(mesh, 1, 1, 1);
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{27}));
    for (const auto& n : mesh.get_nodes()) {
        EXPECT_EQ(n->get_partition(), 0);
    }
    for (const auto& e : mesh.get_elements()) {
        EXPECT_EQ(e->get_partition(), 0);
    }

    // After a cut into parts, one part again: every id back to 0, the lists in their order, numbered by
    // position.
    partition_geometric(mesh, 2, 2, 2);
    // Raw pointers record the order that the cut into 8 parts left behind. Numbers could not serve
    // for this, since the next call writes them anew.
    std::vector<const NodeTopology*> nodes;
    for (const auto& n : mesh.get_nodes()) {
        nodes.push_back(n.get());
    }
    // Spoils one node number and one local element number, so the checks below pass only if a call
    // with a single part renumbers too. Values left from the cut before would otherwise already be
    // right.
    mesh.get_first_node()->set_number(99);
    mesh.get_last_element()->set_local_number(99);
    EXPECT_EQ(partition_geometric(mesh, 1, 1, 1), (std::vector<std::uint32_t>{27}));
    std::uint32_t i = 0;
    for (const auto& n : mesh.get_nodes()) {
        EXPECT_EQ(n.get(), nodes[i]);
        EXPECT_EQ(n->get_partition(), 0);
        EXPECT_EQ(n->get_number(), i);
        EXPECT_EQ(n->get_local_number(), i);
        ++i;
    }
    i = 0;
    for (const auto& e : mesh.get_elements()) {
        EXPECT_EQ(e->get_partition(), 0);
        EXPECT_EQ(e->get_number(), i);
        EXPECT_EQ(e->get_local_number(), i);
        ++i;
    }
}

TYPED_TEST(PartitionGeometric, TwoPartsAlongXSplitAtTheMiddle) {
    TypeParam mesh;
    OrvikTest::make_hex_grid(mesh, 5, 1, 1); // x = 0, 0.2, ..., 1: none at the middle
    const auto counts = partition_geometric(mesh, 2, 1, 1);
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{12, 12}));
    for (const auto& n : mesh.get_nodes()) {
        EXPECT_EQ(n->get_partition(), n->get_coord(0) < 0.5 ? 0 : 1) << n->get_coord(0);
    }
    // The middle hex has two nodes on each side: the lower id wins.
    for (const auto& e : mesh.get_elements()) {
        // The middle hex has its centroid at 0.5, where rounding could tip a comparison with 0.5
        // either way. The limit 0.51 puts it with part 0, and the next centroid, 0.7, is well
        // beyond it.
        EXPECT_EQ(e->get_partition(), e->get_centroid()[0] < 0.51 ? 0 : 1) << e->get_centroid()[0];
    }
}

TYPED_TEST(PartitionGeometric, PartIdsRunXOutermostZInnermost) {
    TypeParam mesh;
    OrvikTest::make_hex_grid(mesh, 3, 3, 3); // nodes at thirds: none on a cell border of a 2 x 2 x 2 grid
    partition_geometric(mesh, 2, 2, 2);
    for (const auto& n : mesh.get_nodes()) {
        const int ix = n->get_coord(0) > 0.5 ? 1 : 0;
        const int iy = n->get_coord(1) > 0.5 ? 1 : 0;
        const int iz = n->get_coord(2) > 0.5 ? 1 : 0;
        // With two parts per axis this is ix * 4 + iy * 2 + iz: a node at (1, 1/3, 2/3) has ix =
        // 1, iy = 0, iz = 1 and belongs to part 5. The axes carry different weights, so swapping
        // two of them would show.
        EXPECT_EQ(n->get_partition(), (ix * 2 + iy) * 2 + iz);
    }
}

TYPED_TEST(PartitionGeometric, ElementsTakeTheMajorityAndTheLowestIdOnATie) {
    // Four parts along x over [0, 1] (centres 0.125, 0.375, 0.625, 0.875); two lone nodes span the box.
    TypeParam mesh;
    // These two nodes belong to no element. They stretch the box to [0, 1] in x; without them it
    // would run from 0.05 to 0.90 and the centres would shift.
    node_at(mesh, 0.0);
    node_at(mesh, 1.0, 1.0, 1.0);
    NodeTopology* p1a = node_at(mesh, 0.35, 0.1);
    NodeTopology* p1b = node_at(mesh, 0.40, 0.2, 0.3);
    NodeTopology* p3a = node_at(mesh, 0.85, 0.1);
    NodeTopology* p3b = node_at(mesh, 0.90, 0.2, 0.4);
    NodeTopology* p3c = node_at(mesh, 0.88, 0.6, 0.2);
    NodeTopology* p0 = node_at(mesh, 0.05, 0.6, 0.9);
    // The nodes of part 3 come first in the connectivity, so taking the part met first would give
    // 3. The tie of two against two must give 1.
    auto* twoTwo = mesh.add_element();
    twoTwo->initialize(T3D4N, {p3a, p3b, p1a, p1b}, false, false);
    auto* threeOne = mesh.add_element();
    threeOne->initialize(T3D4N, {p1a, p3a, p3b, p3c}, false, false);
    // One node each from parts 3, 1 and 0: the tie goes to part 0 although its node comes last.
    auto* threeWay = mesh.add_element();
    threeWay->initialize(T2D3N, {p3a, p1a, p0}, false, false);
    // Part 3 has two entries but only one distinct node. Counting distinct nodes would make a tie
    // of one against one and give part 1.
    auto* repeated = mesh.add_element();
    repeated->initialize(T2D3N, {p3a, p3a, p1a}, false, false); // each entry counts
    const auto counts = partition_geometric(mesh, 4, 1, 1);
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{2, 2, 0, 4}));
    EXPECT_EQ(twoTwo->get_partition(), 1);
    EXPECT_EQ(threeOne->get_partition(), 3);
    EXPECT_EQ(threeWay->get_partition(), 0);
    EXPECT_EQ(repeated->get_partition(), 3);
}

TYPED_TEST(PartitionGeometric, CentreWithoutNodesKeepsACountOfZero) {
    TypeParam mesh;
    node_at(mesh, 0.0);
    node_at(mesh, 0.1);
    node_at(mesh, 1.0);
    auto* e = mesh.add_element();
    e->initialize(L1D2N, {mesh.get_first_node(), mesh.get_last_node()}, false, false);
    const auto counts = partition_geometric(mesh, 4, 1, 1);
    // The nodes at 0 and 0.1 are nearest to the centre 0.125, the one at 1 to 0.875. Empty parts
    // keep their places, so the index into the counts is still the part id.
    EXPECT_EQ(counts, (std::vector<std::uint32_t>{2, 0, 0, 1}));
    EXPECT_EQ(e->get_partition(), 0);
}

TYPED_TEST(PartitionGeometric, ListsAreGroupedByPartStablyAndRenumbered) {
    TypeParam mesh;
    OrvikTest::make_tet_grid(mesh, 3, 2, 3, 3.0, 2.0, 3.0);
    // Reverse the node list so that sorting has work to do.
    std::vector<NodeTopology*> before;
    for (auto& n : mesh.get_nodes()) {
        before.push_back(n.get());
    }
    // The list and its copy of pointers are reversed alike, so before stays the node order that
    // the call receives.
    mesh.get_nodes().reverse();
    std::reverse(before.begin(), before.end());
    std::vector<typename TypeParam::ElementType*> elementsBefore;
    for (auto& e : mesh.get_elements()) {
        elementsBefore.push_back(e.get());
    }
    // The vectors are built on purpose: they hold the order from before the sort, and the check
    // after the call shows that they no longer count as built.
    mesh.build_vectors();
    partition_geometric(mesh, 2, 1, 2);
    EXPECT_FALSE(mesh.vectors_built());

    // A stable sort by other means: the map walks the part ids upwards, and push_back keeps the
    // order from before the call within each part. The ids are read from the mesh after the call,
    // so this test is about order and numbering, not about which part a node gets.
    std::map<std::uint16_t, std::vector<NodeTopology*>> expectedNodes;
    for (NodeTopology* n : before) {
        expectedNodes[n->get_partition()].push_back(n);
    }
    std::vector<NodeTopology*> expectedOrder;
    for (const auto& [part, nodes] : expectedNodes) {
        expectedOrder.insert(expectedOrder.end(), nodes.begin(), nodes.end());
    }
    std::vector<NodeTopology*> after;
    std::uint32_t i = 0;
    for (auto& n : mesh.get_nodes()) {
        after.push_back(n.get());
        EXPECT_EQ(n->get_number(), i);
        EXPECT_EQ(n->get_local_number(), i++);
    }
    EXPECT_EQ(after, expectedOrder);

    std::map<std::uint16_t, std::vector<typename TypeParam::ElementType*>> expectedElements;
    for (auto* e : elementsBefore) {
        expectedElements[e->get_partition()].push_back(e);
    }
    std::vector<typename TypeParam::ElementType*> expectedElementOrder;
    for (const auto& [part, elements] : expectedElements) {
        expectedElementOrder.insert(expectedElementOrder.end(), elements.begin(), elements.end());
    }
    std::vector<typename TypeParam::ElementType*> elementsAfter;
    i = 0;
    for (auto& e : mesh.get_elements()) {
        elementsAfter.push_back(e.get());
        EXPECT_EQ(e->get_number(), i++);
    }
    EXPECT_EQ(elementsAfter, expectedElementOrder);
    // Each of the 2 x 1 x 2 parts must hold nodes; with a single part in use the order checks
    // above would say little.
    EXPECT_EQ(expectedNodes.size(), 4u);
}

TYPED_TEST(PartitionGeometric, TwoDimensionalMeshIsCutInThePlane) {
    TypeParam mesh;
    NodeTopology* a = mesh.add_node(std::vector<double>{0.0, 0.0});
    NodeTopology* b = mesh.add_node(std::vector<double>{1.0, 0.0});
    NodeTopology* c = mesh.add_node(std::vector<double>{0.0, 1.0});
    NodeTopology* d = mesh.add_node(std::vector<double>{1.0, 1.0});
    mesh.add_element()->initialize(T2D3N, {a, b, d}, false, false);
    mesh.add_element()->initialize(T2D3N, {a, d, c}, false, false);
    // With one part along z the id is ix * 2 + iy: c at (0, 1) gets 1 and b at (1, 0) gets 2. Each
    // corner is alone in its cell.
    EXPECT_EQ(partition_geometric(mesh, 2, 2, 1), (std::vector<std::uint32_t>{1, 1, 1, 1}));
    EXPECT_EQ(a->get_partition(), 0);
    EXPECT_EQ(c->get_partition(), 1);
    EXPECT_EQ(b->get_partition(), 2);
    EXPECT_EQ(d->get_partition(), 3);
}

TYPED_TEST(PartitionGeometric, PartCountsAtTheirLimits) {
    TypeParam mesh;
    OrvikTest::make_hex_grid(mesh, 2, 1, 1);
    for (auto& n : mesh.get_nodes()) {
        // Part id 9 is a marker: a refused call that had already started to write ids would
        // replace it.
        n->set_partition(9);
    }
    struct Case {
        std::uint32_t nx, ny, nz;
        const char* message;
    };
    // One count alone passes the limit at 65537, while 256 x 257 = 65792 passes it only as a
    // product, with either count in range by itself.
    const Case refused[] = {
        {0, 1, 1, "Part counts must be at least 1; got 0 x 1 x 1."},
        {2, 0, 3, "Part counts must be at least 1; got 2 x 0 x 3."},
        {1, 1, 0, "Part counts must be at least 1; got 1 x 1 x 0."},
        {65537, 1, 1, "65537 x 1 x 1 parts do not fit 16-bit partition ids (at most 65536)."},
        {256, 257, 1, "256 x 257 x 1 parts do not fit 16-bit partition ids (at most 65536)."},
        // 2^16 x 2^16 x 1 wraps to 0 in 32 bits.
        {65536, 65536, 1, "65536 x 65536 x 1 parts do not fit 16-bit partition ids (at most 65536)."},
    };
    for (const Case& c : refused) {
        EXPECT_TRUE(OrvikTest::throws_orvik([&] { partition_geometric(mesh, c.nx, c.ny, c.nz); },
                                            OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, c.message,
                                            "source/algorithms/meshiodistributed", "partition_geometric"))
            << c.message;
        EXPECT_EQ(mesh.get_first_node()->get_partition(), 9) << "the mesh is unchanged";
    }
    // Just inside: 65536 parts (ids 0..65535), here along y.
    const auto counts = partition_geometric(mesh, 1, 65536, 1);
    EXPECT_EQ(counts.size(), 65536u);
    // The nodes have y = 0 or y = 1 only, so just the first and the last part are filled and their
    // counts add up to the whole mesh. The last node in the list has the highest id because the
    // list is sorted by part.
    EXPECT_EQ(mesh.get_last_node()->get_partition(), 65535);
    EXPECT_EQ(counts[0] + counts[65535], mesh.get_num_nodes());

    TypeParam empty;
    EXPECT_TRUE(OrvikTest::throws_orvik([&] { partition_geometric(empty, 1, 1, 1); },
                                        OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                                        "A mesh without nodes cannot be partitioned.",
                                        "source/algorithms/meshiodistributed", "partition_geometric"));
}

TYPED_TEST(PartitionGeometric, GraphPartitioningIsNotProvided) {
    TypeParam mesh;
    OrvikTest::make_hex_grid(mesh, 1, 1, 1);
    try {
        partition_metis(mesh, 4);
        ADD_FAILURE() << "nothing thrown";
    } catch (const OrvikException& e) {
        EXPECT_TRUE(OrvikTest::has_text(e, "TODO: need to implement this.", "ERR_GENERAL",
                                        "source/algorithms/meshiodistributed", "", "partition_metis"));
        EXPECT_NE(std::string(e.what()).find("meshiodistributed:86 in"), std::string::npos);
    }
}

} // namespace meshiodistributed_partition_test
