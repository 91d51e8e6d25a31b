// The mesh container: the parent lists of the nodes and the node and element groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "source/topology/topologyfixtures.h"

using namespace OrvikMesh;

namespace {

using OrvikTest::add_triangle;
using OrvikTest::make_square;
using OrvikTest::MeshContainer;
// Checks two kinds of data a mesh derives from or keeps beside its lists: the elements around each
// node, and named groups. update_parents builds the parent lists from the element connectivity and
// must run before they are read or merged. Adding an element only marks them out of date, while
// removing one edits them in place. Groups need no such step, but adding to a group requires that
// it exists, whereas reading one creates it.
TYPED_TEST_SUITE(MeshContainer, OrvikTest::MeshForms);

TYPED_TEST(MeshContainer, ParentLists) {
    TypeParam mesh;
    make_square(mesh);
    auto* b = std::next(mesh.nodes_begin(), 1)->get();
    EXPECT_THROW(mesh.get_parent_elements_of_node(b), OrvikException);
    mesh.update_parents();
    EXPECT_TRUE(mesh.parents_updated());
    auto* first = mesh.get_first_element();
    auto* second = mesh.get_last_element();
    std::vector<typename TypeParam::ElementType*> parents(mesh.get_parent_elements_of_node(b).begin(),
                                                          mesh.get_parent_elements_of_node(b).end());
    // Node b is a corner of both triangles. The list runs from the latest element to the earliest,
    // so the second comes first.
    EXPECT_EQ(parents, (std::vector<typename TypeParam::ElementType*>{second, first}));

    add_triangle(mesh, b, mesh.get_first_node(), mesh.get_last_node());
    EXPECT_FALSE(mesh.parents_updated());
    // The new triangle also has b as a corner, yet the old list of two stays readable. Callers
    // that need current lists must check parents_updated, since reading an outdated one does not
    // throw.
    EXPECT_EQ(
        std::distance(mesh.get_parent_elements_of_node(b).begin(), mesh.get_parent_elements_of_node(b).end()),
        2);

    // Removing an element takes it out of the lists; removing a node drops its entry.
    mesh.update_parents();
    mesh.remove_element(mesh.elements_begin());
    for (auto* e : mesh.get_parent_elements_of_node(b)) {
        // first now points to a removed element, so it may be compared but not dereferenced.
        EXPECT_NE(e, first);
    }
    mesh.remove_element_if([&](const auto& e) { return e.get() == second; });
    for (auto* e : mesh.get_parent_elements_of_node(b)) {
        EXPECT_NE(e, second);
    }
}

// The parent lists of a fan of triangles, one of which also names a node of another mesh, against a
// plain build: every node (the other mesh's too) lists its elements in reverse mesh order.
TYPED_TEST(MeshContainer, ParentListsMatchAPlainBuild) {
    TypeParam mesh;
    TypeParam other;
    NodeTopology* outside = other.add_node(std::vector<double>{9, 9});
    std::vector<NodeTopology*> ring;
    for (int i = 0; i < 12; ++i) {
        ring.push_back(mesh.add_node(std::vector<double>{double(i), double(i % 3)}));
    }
    for (int i = 0; i < 11; ++i) {
        // Some triangles name ring[0] twice: i = 0 gives nodes 0, 1, 0 and i = 7 gives 11, 0, 0.
        // The parent list has one entry per mention, so ring[0] gets 12 entries from 10 elements.
        // For i = 4 the corners are 8, 9 and the outside node.
        add_triangle(mesh, ring[(i * 5) % 12], ring[(i * 5 + 1) % 12], i == 4 ? outside : ring[0]);
    }
    std::map<NodeTopology*, std::vector<typename TypeParam::ElementType*>> expected;
    for (NodeTopology* n : ring) {
        expected[n];
    }
    for (auto& e : mesh.get_elements()) {
        for (NodeTopology* n : e->get_connectivity()) {
            // Inserting at the front while walking forwards yields the reverse mesh order that
            // update_parents must reproduce.
            expected[n].insert(expected[n].begin(), e.get());
        }
    }
    mesh.update_parents();
    for (const auto& [node, elements] : expected) {
        const auto& list = mesh.get_parent_elements_of_node(node);
        EXPECT_EQ(std::vector<typename TypeParam::ElementType*>(list.begin(), list.end()), elements);
    }
}

TYPED_TEST(MeshContainer, AdjustParentsMergesLists) {
    TypeParam mesh;
    auto* n0 = mesh.add_node(std::vector<double>{0, 0});
    auto* n1 = mesh.add_node(std::vector<double>{1, 0});
    auto* n2 = mesh.add_node(std::vector<double>{0, 1});
    auto* n3 = mesh.add_node(std::vector<double>{1, 1});
    auto* e1 = add_triangle(mesh, n0, n2, n3);
    auto* e2 = add_triangle(mesh, n0, n1, n2);
    auto* e3 = add_triangle(mesh, n1, n3, n2);
    (void)e1;
    (void)e2;
    (void)e3;
    EXPECT_THROW(mesh.adjust_parents_for_node_removal(n0, n1), OrvikException);
    mesh.update_parents();
    // The first node hands its elements to the second. n0 has e1 and e2, n1 has e2 and e3; the
    // shared e2 is kept once, hence three entries.
    mesh.adjust_parents_for_node_removal(n0, n1);
    std::vector<typename TypeParam::ElementType*> merged(mesh.get_parent_elements_of_node(n1).begin(),
                                                         mesh.get_parent_elements_of_node(n1).end());
    ASSERT_EQ(merged.size(), 3u);
    // Reading backwards must give ascending pointers, so the merged list is in descending order of
    // address.
    EXPECT_TRUE(std::is_sorted(merged.rbegin(), merged.rend()));
}

TYPED_TEST(MeshContainer, Groups) {
    TypeParam mesh;
    make_square(mesh);
    EXPECT_TRUE(mesh.add_node_group("Domain2"));
    EXPECT_FALSE(mesh.add_node_group("Domain2"));
    mesh.add_element_group("Domain10");
    mesh.add_element_group("Domain2");
    // Character order puts Domain10 first, as '1' precedes '2'; an order by the number in the name
    // would reverse them.
    EXPECT_EQ(mesh.get_element_group_names(), (std::vector<std::string>{"Domain10", "Domain2"}));
    try {
        mesh.add_node_to_group("missing", mesh.get_first_node());
        FAIL();
    } catch (const OrvikException& e) {
        EXPECT_NE(std::string(e.what()).find("Group missing does not exist."), std::string::npos);
    }
    EXPECT_TRUE(mesh.get_node_group("created").empty());
    // The two names are Domain2 and created: the read above made a group, while the failed add to
    // missing did not.
    EXPECT_EQ(mesh.get_node_group_names().size(), 2u);

    // Equal coordinates and local numbers make one member; different local numbers two.
    auto* p = mesh.add_node(std::vector<double>{5, 5});
    auto* q = mesh.add_node(std::vector<double>{5, 5});
    p->set_local_number(9);
    q->set_local_number(9);
    mesh.add_node_to_group("Domain2", p);
    mesh.add_node_to_group("Domain2", q);
    EXPECT_EQ(mesh.get_node_group("Domain2").size(), 1u);
    // Membership goes by a node's coordinates and current local number, not its address, so the
    // same q that matched p at 9 counts as a new member at 10.
    q->set_local_number(10);
    mesh.add_node_to_group("Domain2", q);
    EXPECT_EQ(mesh.get_node_group("Domain2").size(), 2u);
    EXPECT_TRUE(mesh.remove_element_group("Domain10"));
    EXPECT_FALSE(mesh.remove_element_group("Domain10"));
}

} // namespace
