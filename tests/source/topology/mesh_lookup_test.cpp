// The mesh container: renumbering, partition sort and contents, removal, the lookup vectors and the
// refusals while they exist.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "source/topology/topologyfixtures.h"

using namespace OrvikMesh;

namespace {

using OrvikTest::add_triangle;
using OrvikTest::make_square;
using OrvikTest::MeshContainer;
// Checks how the owning node and element lists of a mesh relate to the index vectors built from
// them. build_vectors places each object at its local number, so get_node and get_element work
// only between that call and clear_vectors, renumber or clear. While the vectors exist, removals
// throw and change nothing, so callers clear first, remove, then renumber and rebuild. Sorting and
// part selection work on the lists through the partition id of the nodes.
TYPED_TEST_SUITE(MeshContainer, OrvikTest::MeshForms);

TYPED_TEST(MeshContainer, SortByPartitionIsStableAndUnsigned) {
    TypeParam mesh;
    // 40000 does not fit a signed 16-bit integer: read as signed it would be -25536 and sort to
    // the front instead of the end.
    const std::uint16_t ids[] = {3, 1, 3, 1, 40000};
    std::vector<NodeTopology*> nodes;
    for (int i = 0; i < 5; ++i) {
        nodes.push_back(mesh.add_node(std::vector<double>{double(i)}));
        nodes.back()->set_partition(ids[i]);
    }
    mesh.sort_by_partition();
    std::vector<NodeTopology*> order;
    for (auto& n : mesh.get_nodes()) {
        order.push_back(n.get());
    }
    // The sorted ids are 1, 1, 3, 3, 40000. Equal ids keep their insertion order, so nodes 1 and 3
    // come before 0 and 2.
    EXPECT_EQ(order, (std::vector<NodeTopology*>{nodes[1], nodes[3], nodes[0], nodes[2], nodes[4]}));
    // Sorted already: unchanged.
    mesh.sort_by_partition();
    order.clear();
    for (auto& n : mesh.get_nodes()) {
        order.push_back(n.get());
    }
    EXPECT_EQ(order, (std::vector<NodeTopology*>{nodes[1], nodes[3], nodes[0], nodes[2], nodes[4]}));
}

TYPED_TEST(MeshContainer, PartContentsFollowNodes) {
    TypeParam mesh;
    make_square(mesh);
    // Node 3 (1,1) alone is in part 1: only the second element touches it.
    auto it = std::next(mesh.nodes_begin(), 3);
    (*it)->set_partition(1);
    const auto [nodes, elements] = mesh.get_part_contents(1);
    EXPECT_EQ(elements.size(), 1u);
    EXPECT_EQ(*elements.begin(), mesh.get_last_element());
    // The part takes in whole elements: all three corners of the touching triangle are returned,
    // though two of them are not in part 1 themselves.
    EXPECT_EQ(nodes.size(), 3u);
    std::uint32_t k = 0;
    for (auto* n : nodes) {
        // The call itself writes local numbers, counting from 0 in the order of the returned
        // nodes. Node 3 had local number 3 and now has one below 3, so the numbering of the whole
        // mesh needs a renumber before vectors are built again.
        EXPECT_EQ(n->get_local_number(), k++);
    }
}

TYPED_TEST(MeshContainer, RemoveNodesAndElements) {
    TypeParam mesh;
    make_square(mesh);
    std::set<NodeTopology*> last2 = {std::next(mesh.nodes_begin(), 2)->get(), mesh.get_last_node()};
    mesh.build_vectors();
    EXPECT_THROW(mesh.remove_nodes(last2), OrvikException);
    // The refusal comes before the first node is taken out, so the mesh is not left half reduced.
    EXPECT_EQ(mesh.get_num_nodes(), 4u);
    mesh.clear_vectors();
    mesh.remove_nodes(last2);
    EXPECT_EQ(mesh.get_num_nodes(), 2u);
    // remove_nodes leaves the elements alone, so the second one is still in the list. The returned
    // iterator is the one after the removed element, which lets a loop remove while it walks.
    auto next = mesh.remove_element(std::next(mesh.elements_begin()));
    EXPECT_EQ(next, mesh.elements_end());
}

TYPED_TEST(MeshContainer, LookupVectors) {
    TypeParam mesh;
    make_square(mesh);
    EXPECT_THROW(mesh.get_node(0), OrvikException);
    mesh.build_vectors();
    EXPECT_EQ(mesh.get_node(3), mesh.get_last_node());
    EXPECT_EQ(mesh.get_element(1), mesh.get_last_element());
    // Four nodes give the valid indices 0 to 3; 4 is the first one past the end and throws.
    EXPECT_THROW(mesh.get_node(4), OrvikException);

    // Removal is refused while the vectors exist.
    try {
        mesh.remove_element(mesh.elements_begin());
        FAIL();
    } catch (const OrvikException& e) {
        EXPECT_NE(std::string(e.what()).find("Cannot remove an object when storing vectors."),
                  std::string::npos);
    }
    EXPECT_EQ(mesh.get_num_elements(), 2u);

    // The owning form of add_node extends the vector; the coordinate form does not.
    auto* added = mesh.add_node(std::make_unique<NodeTopology>(std::vector<double>{2, 2}));
    EXPECT_EQ(mesh.get_node(4), added);
    mesh.add_node(std::vector<double>{3, 3});
    // The list now holds six nodes but the vector only five entries, 0 to 4, so the newest node
    // cannot be looked up yet.
    EXPECT_THROW(mesh.get_node(5), OrvikException);

    // Renumbering clears the stale vectors; rebuilding picks everything up.
    mesh.renumber();
    EXPECT_FALSE(mesh.vectors_built());
    mesh.build_vectors();
    EXPECT_EQ(mesh.get_node(5), mesh.get_last_node());
    mesh.clear_vectors();
    mesh.remove_element(mesh.elements_begin());
    EXPECT_EQ(mesh.get_num_elements(), 1u);

    mesh.clear();
    EXPECT_FALSE(mesh.vectors_built());
    mesh.add_node(std::vector<double>{0, 0});
    mesh.renumber();
    mesh.build_vectors();
    EXPECT_EQ(mesh.get_node(0), mesh.get_first_node());
}

TYPED_TEST(MeshContainer, FailedBuildLeavesVectorsCleared) {
    TypeParam mesh;
    make_square(mesh);
    // The local numbers are now 1, 1, 2, 3: two nodes claim slot 1 and slot 0 stays null, which
    // the build detects.
    mesh.get_first_node()->set_local_number(1);
    try {
        mesh.build_vectors();
        FAIL();
    } catch (const OrvikException& e) {
        EXPECT_NE(
            std::string(e.what()).find(
                "Something was wrong with the local numbering the resulted in null nodes in the vector."),
            std::string::npos);
        // The match stops at the opening bracket because the template arguments that follow differ
        // between the mesh forms.
        EXPECT_NE(std::string(e.what()).find("build_vectors method of class OrvikMesh::Mesh<"),
                  std::string::npos);
    }
    EXPECT_FALSE(mesh.vectors_built());
    // Lookup throws as if no build had been tried, so a caller that catches the error cannot get a
    // null node from a partly filled vector.
    EXPECT_THROW(mesh.get_node(0), OrvikException);
    // An out-of-range local number is refused the same way, without writing outside the vector.
    mesh.get_first_node()->set_local_number(1000);
    EXPECT_THROW(mesh.build_vectors(), OrvikException);
    EXPECT_FALSE(mesh.vectors_built());
}

TYPED_TEST(MeshContainer, RemoveUnattachedNodesKeepsTheFirstFew) {
    TypeParam mesh;
    make_square(mesh);
    std::vector<NodeTopology*> loose;
    for (int i = 0; i < 5; ++i) {
        loose.push_back(mesh.add_node(std::vector<double>{10.0 + i, 0}));
    }
    mesh.renumber();
    mesh.add_node_group("g");
    mesh.add_node_to_group("g", loose[4]);
    mesh.build_vectors();
    EXPECT_THROW(mesh.remove_unattached_nodes(2), OrvikException);
    EXPECT_EQ(mesh.get_num_nodes(), 9u);
    mesh.clear_vectors();
    // The argument is how many unattached nodes to keep, in list order, and the result is how many
    // were removed: 5 - 2 = 3. The square's four nodes belong to elements and do not count towards
    // the two.
    EXPECT_EQ(mesh.remove_unattached_nodes(2), 3u);
    ASSERT_EQ(mesh.get_num_nodes(), 6u);
    EXPECT_EQ(std::next(mesh.nodes_begin(), 4)->get(), loose[0]);
    EXPECT_EQ(mesh.get_last_node(), loose[1]);
    // loose[4] was among the removed nodes, so its group has to drop it too or it would hold a
    // dangling pointer.
    EXPECT_TRUE(mesh.get_node_group("g").empty());
    EXPECT_EQ(mesh.remove_unattached_nodes(0), 2u);
}

} // namespace
