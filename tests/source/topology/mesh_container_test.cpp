// The mesh container: an empty mesh, append (copies) and absorb (moves), and what an absorbed mesh
// keeps. The other container tests: mesh_lookup_test.cpp, mesh_parents_test.cpp, mesh_moves_test.cpp,
// mesh_objectpool_test.cpp; every member of both forms is compiled in mesh_forms_test.cpp.
#include <gtest/gtest.h>

#include <iterator>
#include <set>

#include "source/topology/topologyfixtures.h"

using namespace OrvikMesh;

namespace {

using OrvikTest::add_triangle;
using OrvikTest::make_square;
using OrvikTest::MeshContainer;
TYPED_TEST_SUITE(MeshContainer, OrvikTest::MeshForms);

TYPED_TEST(MeshContainer, EmptyMesh) {
    TypeParam mesh;
    EXPECT_EQ(mesh.get_first_node(), nullptr);
    EXPECT_EQ(mesh.get_last_element(), nullptr);
    mesh.renumber();
    const auto part = mesh.get_part_contents(0);
    EXPECT_TRUE(part.first.empty());
    EXPECT_TRUE(part.second.empty());
    mesh.build_vectors();
    EXPECT_TRUE(mesh.vectors_built());
}

TYPED_TEST(MeshContainer, AppendCopiesAndAbsorbMoves) {
    TypeParam a, b;
    make_square(a);
    make_square(b);
    b.get_first_element()->set_domain(4);
    b.get_first_element()->set_partition(2);
    b.get_first_element()->allocate_orientations(true);
    a.append_mesh(b);
    ASSERT_EQ(a.get_num_nodes(), 8u);
    ASSERT_EQ(a.get_num_elements(), 4u);
    EXPECT_EQ(b.get_num_nodes(), 4u);
    auto it = std::next(a.elements_begin(), 2);
    EXPECT_EQ((*it)->get_domain(), 4);
    EXPECT_EQ((*it)->get_partition(), 2);
    EXPECT_EQ((*it)->get_orientations().size(), 1u);
    std::set<NodeTopology*> aNodes;
    for (auto& n : a.get_nodes()) {
        aNodes.insert(n.get());
    }
    for (auto& e : a.get_elements()) {
        for (auto* n : e->get_connectivity()) {
            EXPECT_TRUE(aNodes.count(n)) << "copied element names a node of the other mesh";
        }
    }
    EXPECT_EQ(a.get_last_node()->get_number(), 7u);

    NodeTopology* kept = b.get_first_node();
    a.absorb_mesh(b);
    EXPECT_EQ(b.get_num_nodes(), 0u);
    EXPECT_EQ(b.get_num_elements(), 0u);
    EXPECT_EQ(kept->get_number(), 8u);
    EXPECT_EQ(a.get_num_nodes(), 12u);

    TypeParam empty;
    a.append_mesh(empty);
    EXPECT_EQ(a.get_num_nodes(), 12u);

    // A node of neither mesh stays as it is in the copy.
    TypeParam third, source;
    NodeTopology* outside = third.add_node(std::vector<double>{5, 5});
    make_square(source);
    add_triangle(source, source.get_first_node(), outside, source.get_last_node());
    TypeParam copy;
    copy.append_mesh(source);
    const auto& conn = copy.get_last_element()->get_connectivity();
    EXPECT_EQ(conn[0], copy.get_first_node());
    EXPECT_EQ(conn[1], outside);
    EXPECT_EQ(conn[2], copy.get_last_node());
}

// A mesh whose nodes and elements were absorbed by another keeps nothing that points at them: its
// lookup vectors, parent lists and groups would otherwise hand out objects the other mesh now owns
// (and destroys). Both the vectors-built and the parents-updated state are given up.
TYPED_TEST(MeshContainer, AbsorbedMeshKeepsNoPointersToTheMovedObjects) {
    TypeParam target, source;
    make_square(target);
    make_square(source);
    source.build_vectors();
    source.update_parents();
    source.add_node_group("nodes");
    source.add_node_to_group("nodes", source.get_first_node());
    source.add_element_group("elements");
    source.add_element_to_group("elements", source.get_first_element());
    NodeTopology* moved = source.get_first_node();

    target.absorb_mesh(source);
    EXPECT_EQ(source.get_num_nodes(), 0u);
    EXPECT_FALSE(source.vectors_built());
    EXPECT_FALSE(source.parents_updated());
    EXPECT_THROW(source.get_node(0), OrvikException);
    EXPECT_THROW(source.get_element(0), OrvikException);
    EXPECT_THROW(source.get_parent_elements_of_node(moved), OrvikException);
    EXPECT_TRUE(source.get_node_group("nodes").empty());
    EXPECT_TRUE(source.get_element_group("elements").empty());

    // The emptied mesh is usable again: new objects get fresh vectors and parent lists.
    make_square(source);
    source.build_vectors();
    EXPECT_EQ(source.get_node(3), source.get_last_node());
    source.update_parents();
    EXPECT_TRUE(source.parents_updated());

    // The receiving mesh holds the moved objects, renumbered after its own.
    EXPECT_EQ(target.get_num_nodes(), 8u);
    EXPECT_EQ(moved->get_local_number(), 4u);
    target.build_vectors();
    EXPECT_EQ(target.get_node(4), moved);

    // Absorbing a mesh into itself changes nothing.
    target.absorb_mesh(target);
    EXPECT_EQ(target.get_num_nodes(), 8u);
    EXPECT_EQ(target.get_node(4), moved);
}

} // namespace
