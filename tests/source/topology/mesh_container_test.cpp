// The mesh container: ownership, append/absorb, renumbering, partition sort and cut, lookup vectors,
// parent lists, groups, and the refusals while lookup vectors exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "source/topology/mesh.h"

using namespace OrvikMesh;

namespace {

template <class MeshT>
typename MeshT::ElementType* add_triangle(MeshT& mesh, NodeTopology* a, NodeTopology* b, NodeTopology* c) {
    auto* e = mesh.add_element();
    e->initialize(GeomType::T2D3N, {a, b, c}, false, false);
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

template <class MeshT>
class MeshContainer : public ::testing::Test {};
using MeshForms =
    ::testing::Types<Mesh<NodeTopology, ElementTopology>, Mesh<NodeTopology, FMElementTopology>>;
TYPED_TEST_SUITE(MeshContainer, MeshForms);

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

TYPED_TEST(MeshContainer, SortByPartitionIsStableAndUnsigned) {
    TypeParam mesh;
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
    EXPECT_EQ(nodes.size(), 3u);
    std::uint32_t k = 0;
    for (auto* n : nodes) {
        EXPECT_EQ(n->get_local_number(), k++);
    }
}

TYPED_TEST(MeshContainer, RemoveNodesAndElements) {
    TypeParam mesh;
    make_square(mesh);
    std::set<NodeTopology*> last2 = {std::next(mesh.nodes_begin(), 2)->get(), mesh.get_last_node()};
    mesh.build_vectors();
    EXPECT_THROW(mesh.remove_nodes(last2), OrvikException);
    EXPECT_EQ(mesh.get_num_nodes(), 4u);
    mesh.clear_vectors();
    mesh.remove_nodes(last2);
    EXPECT_EQ(mesh.get_num_nodes(), 2u);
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
    mesh.get_first_node()->set_local_number(1);
    try {
        mesh.build_vectors();
        FAIL();
    } catch (const OrvikException& e) {
        EXPECT_NE(
            std::string(e.what()).find(
                "Something was wrong with the local numbering the resulted in null nodes in the vector."),
            std::string::npos);
        EXPECT_NE(std::string(e.what()).find("build_vectors method of class OrvikMesh::Mesh<"),
                  std::string::npos);
    }
    EXPECT_FALSE(mesh.vectors_built());
    EXPECT_THROW(mesh.get_node(0), OrvikException);
    // An out-of-range local number is refused the same way, without writing outside the vector.
    mesh.get_first_node()->set_local_number(1000);
    EXPECT_THROW(mesh.build_vectors(), OrvikException);
    EXPECT_FALSE(mesh.vectors_built());
}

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
    EXPECT_EQ(parents, (std::vector<typename TypeParam::ElementType*>{second, first}));

    add_triangle(mesh, b, mesh.get_first_node(), mesh.get_last_node());
    EXPECT_FALSE(mesh.parents_updated());
    EXPECT_EQ(
        std::distance(mesh.get_parent_elements_of_node(b).begin(), mesh.get_parent_elements_of_node(b).end()),
        2);

    // Removing an element takes it out of the lists; removing a node drops its entry.
    mesh.update_parents();
    mesh.remove_element(mesh.elements_begin());
    for (auto* e : mesh.get_parent_elements_of_node(b)) {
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
        add_triangle(mesh, ring[(i * 5) % 12], ring[(i * 5 + 1) % 12], i == 4 ? outside : ring[0]);
    }
    std::map<NodeTopology*, std::vector<typename TypeParam::ElementType*>> expected;
    for (NodeTopology* n : ring) {
        expected[n];
    }
    for (auto& e : mesh.get_elements()) {
        for (NodeTopology* n : e->get_connectivity()) {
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
    mesh.adjust_parents_for_node_removal(n0, n1);
    std::vector<typename TypeParam::ElementType*> merged(mesh.get_parent_elements_of_node(n1).begin(),
                                                         mesh.get_parent_elements_of_node(n1).end());
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_TRUE(std::is_sorted(merged.rbegin(), merged.rend()));
}

TYPED_TEST(MeshContainer, Groups) {
    TypeParam mesh;
    make_square(mesh);
    EXPECT_TRUE(mesh.add_node_group("Domain2"));
    EXPECT_FALSE(mesh.add_node_group("Domain2"));
    mesh.add_element_group("Domain10");
    mesh.add_element_group("Domain2");
    EXPECT_EQ(mesh.get_element_group_names(), (std::vector<std::string>{"Domain10", "Domain2"}));
    try {
        mesh.add_node_to_group("missing", mesh.get_first_node());
        FAIL();
    } catch (const OrvikException& e) {
        EXPECT_NE(std::string(e.what()).find("Group missing does not exist."), std::string::npos);
    }
    EXPECT_TRUE(mesh.get_node_group("created").empty());
    EXPECT_EQ(mesh.get_node_group_names().size(), 2u);

    // Equal coordinates and local numbers make one member; different local numbers two.
    auto* p = mesh.add_node(std::vector<double>{5, 5});
    auto* q = mesh.add_node(std::vector<double>{5, 5});
    p->set_local_number(9);
    q->set_local_number(9);
    mesh.add_node_to_group("Domain2", p);
    mesh.add_node_to_group("Domain2", q);
    EXPECT_EQ(mesh.get_node_group("Domain2").size(), 1u);
    q->set_local_number(10);
    mesh.add_node_to_group("Domain2", q);
    EXPECT_EQ(mesh.get_node_group("Domain2").size(), 2u);
    EXPECT_TRUE(mesh.remove_element_group("Domain10"));
    EXPECT_FALSE(mesh.remove_element_group("Domain10"));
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
    EXPECT_EQ(mesh.remove_unattached_nodes(2), 3u);
    ASSERT_EQ(mesh.get_num_nodes(), 6u);
    EXPECT_EQ(std::next(mesh.nodes_begin(), 4)->get(), loose[0]);
    EXPECT_EQ(mesh.get_last_node(), loose[1]);
    EXPECT_TRUE(mesh.get_node_group("g").empty());
    EXPECT_EQ(mesh.remove_unattached_nodes(0), 2u);
}

TYPED_TEST(MeshContainer, MoveTransfersEverything) {
    TypeParam mesh;
    make_square(mesh);
    mesh.build_vectors();
    mesh.add_node_group("g");
    TypeParam moved(std::move(mesh));
    EXPECT_EQ(moved.get_num_nodes(), 4u);
    EXPECT_TRUE(moved.vectors_built());
    EXPECT_EQ(moved.get_node_group_names().size(), 1u);
    EXPECT_EQ(mesh.get_num_nodes(), 0u); // NOLINT(bugprone-use-after-move)
    EXPECT_FALSE(mesh.vectors_built());
}

// Objects made in a pool keep their addresses and values while the pool grows over many chunks,
// a destroyed object's slot serves a later object (except under AddressSanitizer, which keeps freed
// slots poisoned), and a constructor that throws leaves the pool usable.
TEST(ObjectPoolTest, ObjectsStayPutAndSlotsAreReused) {
    struct Item {
        explicit Item(int v) : value(v), coords(3, double(v)) {
            if (v < 0) {
                throw std::runtime_error("negative");
            }
        }
        int value;
        std::vector<double> coords;
    };
    ObjectPool<Item> pool;
    std::vector<Item*> items;
    for (int i = 0; i < 20000; ++i) {
        items.push_back(pool.create(i));
    }
    EXPECT_EQ(std::set<Item*>(items.begin(), items.end()).size(), items.size());
    for (int i = 0; i < 20000; ++i) {
        ASSERT_EQ(items[i]->value, i);
        ASSERT_EQ(items[i]->coords, std::vector<double>(3, double(i)));
    }
    const std::size_t capacity = pool.capacity();
    EXPECT_GE(capacity, 20000u);
    EXPECT_THROW(pool.create(-1), std::runtime_error);
    Item* reused = items[123];
    pool.destroy(items[123]);
    Item* again = pool.create(7);
    EXPECT_EQ(again->value, 7);
#if !defined(ORVIK_POOL_ASAN)
    EXPECT_EQ(again, reused);
#else
    (void)reused;
#endif
    items[123] = again;
    for (Item* item : items) {
        pool.destroy(item);
    }
}

// Containers on an entry arena: a move takes the arena along (entries stay put), copies and arrays
// take the heap and outlive the arena, and objects of every size class or above them come back intact.
TEST(ObjectPoolTest, ArenaContainersMoveWithTheArenaAndCopiesTakeTheHeap) {
    using IntList = std::list<int, PoolAllocator<int>>;
    IntList copy;
    std::vector<int, PoolAllocator<int>> array;
    {
        auto arena = std::make_unique<EntryArena>();
        IntList list{PoolAllocator<int>(arena.get())};
        for (int i = 0; i < 5000; ++i) {
            list.push_back(i);
        }
        const int* third = &*std::next(list.begin(), 2);
        IntList moved;
        moved = std::move(list);
        EXPECT_EQ(moved.get_allocator().arena(), arena.get());
        EXPECT_EQ(&*std::next(moved.begin(), 2), third);
        const IntList constructed(moved);
        EXPECT_EQ(constructed.get_allocator().arena(), nullptr);
        copy = moved;
        array =
            std::vector<int, PoolAllocator<int>>(moved.begin(), moved.end(), PoolAllocator<int>(arena.get()));
        // Sizes across the classes and above them.
        std::map<int, std::string, std::less<int>, PoolAllocator<std::pair<const int, std::string>>> texts{
            PoolAllocator<std::pair<const int, std::string>>(arena.get())};
        using Big = std::array<double, 40>;
        std::list<Big, PoolAllocator<Big>> bigs{PoolAllocator<Big>(arena.get())};
        for (int i = 0; i < 300; ++i) {
            texts.emplace(i, std::string(std::size_t(i % 50), 'x'));
            bigs.push_back(Big{});
            bigs.back().fill(double(i));
        }
        for (int i = 0; i < 300; i += 2) {
            texts.erase(i);
        }
        for (int i = 300; i < 450; ++i) {
            texts.emplace(i, std::string(std::size_t(i % 50), 'y'));
        }
        ASSERT_EQ(texts.size(), 300u);
        EXPECT_EQ(texts.at(449), std::string(49, 'y'));
        EXPECT_EQ(texts.at(299), std::string(49, 'x'));
        EXPECT_EQ(bigs.back()[39], 299.0);
        moved.clear();
        EXPECT_EQ(array.get_allocator().arena(), arena.get());
        array = std::vector<int, PoolAllocator<int>>(array.begin(), array.end()); // onto the heap
    }
    ASSERT_EQ(copy.size(), 5000u);
    EXPECT_EQ(copy.back(), 4999);
    ASSERT_EQ(array.size(), 5000u);
    EXPECT_EQ(array[4321], 4321);
}

// A mesh moved from works on with entries of its own; the mesh moved to keeps its entries and parent
// lists when the one it came from and a mesh it absorbed are gone.
TYPED_TEST(MeshContainer, EntriesSurviveMovesAndAbsorbedMeshes) {
    TypeParam kept;
    {
        TypeParam source;
        make_square(source);
        source.update_parents();
        kept = std::move(source);
        make_square(source); // NOLINT(bugprone-use-after-move)
        source.update_parents();
        EXPECT_EQ(std::distance(source.get_parent_elements_of_node(source.get_first_node()).begin(),
                                source.get_parent_elements_of_node(source.get_first_node()).end()),
                  1);
        TypeParam absorbed;
        make_square(absorbed);
        absorbed.update_parents();
        kept.absorb_mesh(source);
        kept.absorb_mesh(absorbed);
        EXPECT_EQ(source.get_num_nodes(), 0u);
        EXPECT_EQ(absorbed.get_num_elements(), 0u);
        make_square(absorbed);
    }
    ASSERT_EQ(kept.get_num_nodes(), 12u);
    ASSERT_EQ(kept.get_num_elements(), 6u);
    kept.update_parents();
    std::size_t entries = 0;
    std::uint32_t index = 0;
    for (auto& n : kept.get_nodes()) {
        ASSERT_EQ(n->get_local_number(), index++);
        for (auto* e : kept.get_parent_elements_of_node(n.get())) {
            const auto& c = e->get_connectivity();
            EXPECT_NE(std::find(c.begin(), c.end(), n.get()), c.end());
        }
        entries += static_cast<std::size_t>(std::distance(kept.get_parent_elements_of_node(n.get()).begin(),
                                                          kept.get_parent_elements_of_node(n.get()).end()));
    }
    EXPECT_EQ(entries, 18u);
    TypeParam last(std::move(kept));
    EXPECT_EQ(last.get_num_nodes(), 12u);
    EXPECT_EQ(last.get_last_node()->get_coord(0), 1.0);
}

// Pool objects and heap objects mix in one mesh; the objects an absorbing mesh takes over outlive
// the mesh they came from (and its pools), through moves, removals and copies of the mesh.
TYPED_TEST(MeshContainer, PooledObjectsOutliveTheMeshTheyCameFrom) {
    TypeParam target;
    make_square(target);
    NodeTopology* heapNode = target.add_node(std::make_unique<NodeTopology>(std::vector<double>{7, 7}));
    auto* heapElement = target.add_element(std::make_unique<typename TypeParam::ElementType>());
    heapElement->initialize(GeomType::T2D3N, {target.get_first_node(), heapNode, target.get_last_node()},
                            false, false);
    std::vector<NodeTopology*> moved;
    {
        TypeParam source;
        for (int i = 0; i < 500; ++i) {
            moved.push_back(source.add_node(std::vector<double>{double(i), 1.0}));
        }
        for (int i = 0; i + 2 < 500; i += 3) {
            add_triangle(source, moved[i], moved[i + 1], moved[i + 2]);
        }
        target.absorb_mesh(source);
        // The emptied source makes new objects in its pools and dies with them.
        make_square(source);
    }
    TypeParam moveTarget;
    moveTarget = std::move(target);
    for (int i = 0; i < 500; ++i) {
        ASSERT_EQ(moved[i]->get_coord(0), double(i));
    }
    ASSERT_EQ(moveTarget.get_num_nodes(), 505u);
    ASSERT_EQ(moveTarget.get_num_elements(), 169u);
    EXPECT_EQ(heapNode->get_coord(1), 7.0);
    // Remove a heap element, a pooled element and their nodes' neighbours; copy the rest.
    for (auto it = moveTarget.elements_begin(); it != moveTarget.elements_end();) {
        const bool drop = it->get() == heapElement || (*it)->get_connectivity().front() == moved[3];
        it = drop ? moveTarget.remove_element(it) : std::next(it);
    }
    moveTarget.remove_nodes({heapNode, moved[499]});
    EXPECT_EQ(moveTarget.get_num_elements(), 167u);
    EXPECT_EQ(moveTarget.get_num_nodes(), 503u);
    TypeParam copy;
    copy.append_mesh(moveTarget);
    moveTarget.clear();
    ASSERT_EQ(copy.get_num_nodes(), 503u);
    EXPECT_EQ(copy.get_last_node()->get_coord(0), 498.0);
    EXPECT_EQ(copy.get_last_element()->get_connectivity().back()->get_coord(0), 497.0);
}

} // namespace

// Every member of both mesh forms must compile.
template class OrvikMesh::Mesh<OrvikMesh::NodeTopology, OrvikMesh::ElementTopology>;
template class OrvikMesh::Mesh<OrvikMesh::NodeTopology, OrvikMesh::FMElementTopology>;
