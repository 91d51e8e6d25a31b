// The mesh container: moves of a mesh, and the pooled objects and list entries a mesh hands on (moved,
// absorbed, copied) outliving the mesh they came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "source/topology/topologyfixtures.h"

using namespace OrvikMesh;

namespace {

using OrvikTest::add_triangle;
using OrvikTest::make_square;
using OrvikTest::MeshContainer;
TYPED_TEST_SUITE(MeshContainer, OrvikTest::MeshForms);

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

// Nodes made in a batch apart from the mesh join it in the batch's order with their pool, which the mesh
// keeps (the batch may die first); a batch that is never adopted frees its nodes with their pool.
TYPED_TEST(MeshContainer, BatchNodesJoinTheMeshWithTheirPool) {
    TypeParam mesh;
    make_square(mesh);
    const std::size_t before = mesh.get_num_nodes();
    std::vector<NodeTopology*> made;
    {
        typename TypeParam::NodeBatch batch;
        for (int i = 0; i < 300; ++i) {
            made.push_back(batch.create(std::vector<double>{double(i), 2.0}));
        }
        EXPECT_EQ(batch.size(), 300u);
        EXPECT_EQ(mesh.get_num_nodes(), before);
        mesh.adopt_nodes(batch);
        EXPECT_TRUE(batch.empty());
        typename TypeParam::NodeBatch dropped;
        dropped.create(std::vector<double>{9.0, 9.0});
    }
    ASSERT_EQ(mesh.get_num_nodes(), before + 300u);
    auto it = mesh.nodes_begin();
    std::advance(it, static_cast<std::ptrdiff_t>(before));
    for (NodeTopology* node : made) {
        ASSERT_EQ(it->get(), node);
        ++it;
    }
    TypeParam moved(std::move(mesh));
    EXPECT_EQ(made.back()->get_coord(0), 299.0);
    moved.remove_nodes({made.front()});
    EXPECT_EQ(moved.get_num_nodes(), before + 299u);
}

// Elements made in batches apart from the mesh (here on threads of their own) join it in the batches'
// order with their pools, which the mesh keeps; a mesh with lookup vectors finds them by local number
// once renumbered; a batch that is never adopted frees its elements with their pool.
TYPED_TEST(MeshContainer, BatchElementsJoinTheMeshWithTheirPools) {
    TypeParam mesh;
    make_square(mesh);
    mesh.build_vectors();
    NodeTopology* const a = mesh.get_first_node();
    NodeTopology* const b = mesh.get_last_node();
    const std::size_t before = mesh.get_num_elements();
    constexpr int kPerBatch = 300;
    std::vector<std::vector<typename TypeParam::ElementType*>> made(2);
    {
        std::vector<typename TypeParam::ElementBatch> batches(2);
        {
            std::vector<std::jthread> threads;
            for (std::size_t k = 0; k < batches.size(); ++k) {
                threads.emplace_back([&, k] {
                    for (int i = 0; i < kPerBatch; ++i) {
                        auto* element = batches[k].create();
                        element->initialize(GeomType::T2D3N, {i % 2 == 0 ? a : b, b, a}, false, false);
                        element->set_domain(static_cast<std::uint16_t>(k));
                        made[k].push_back(element);
                    }
                });
            }
        }
        EXPECT_EQ(batches[0].size(), std::size_t{kPerBatch});
        EXPECT_EQ(batches[1].element(7), made[1][7]);
        EXPECT_EQ(mesh.get_num_elements(), before);
        for (auto& batch : batches) {
            mesh.adopt_elements(batch);
            EXPECT_EQ(batch.size(), 0u);
        }
        typename TypeParam::ElementBatch dropped;
        dropped.create()->initialize(GeomType::T2D3N, {a, b, a}, false, false);
    }
    ASSERT_EQ(mesh.get_num_elements(), before + 2 * kPerBatch);
    auto it = mesh.elements_begin();
    std::advance(it, static_cast<std::ptrdiff_t>(before));
    for (const auto& batch : made) {
        for (auto* element : batch) {
            ASSERT_EQ(it->get(), element);
            ++it;
        }
    }
    EXPECT_EQ(mesh.get_element(static_cast<std::uint32_t>(before + kPerBatch)), made[1][0]);
    mesh.renumber();
    EXPECT_EQ(made[1][0]->get_number(), before + kPerBatch);
    TypeParam moved(std::move(mesh));
    EXPECT_EQ(made[1].back()->get_domain(), 1);
    EXPECT_EQ(made[0][1]->get_connectivity().front(), b);
    moved.remove_element(std::prev(moved.elements_end()));
    EXPECT_EQ(moved.get_num_elements(), before + 2 * kPerBatch - 1);
}

// Absorbing several meshes at once gives the lists, numbers and objects of absorbing them in turn; the
// absorbed meshes are left empty, their objects live on in the absorbing mesh.
TYPED_TEST(MeshContainer, AbsorbingSeveralMeshesIsAbsorbingThemInTurn) {
    const auto make_parts = [](std::vector<TypeParam>& parts) {
        for (int k = 0; k < 3; ++k) {
            TypeParam& part = parts.emplace_back();
            make_square(part);
            for (auto& n : part.get_nodes()) {
                n->get_coords()[0] += 2.0 * k;
            }
        }
    };
    const auto summary = [](const TypeParam& mesh) {
        std::vector<double> values;
        for (const auto& n : mesh.get_nodes()) {
            values.push_back(n->get_coord(0));
            values.push_back(n->get_number());
            values.push_back(n->get_local_number());
        }
        for (const auto& e : mesh.get_elements()) {
            values.push_back(e->get_number());
            values.push_back(e->get_local_number());
            for (const NodeTopology* n : e->get_connectivity()) {
                values.push_back(n->get_number());
            }
        }
        return values;
    };
    TypeParam inTurn;
    TypeParam atOnce;
    make_square(inTurn);
    make_square(atOnce);
    std::vector<TypeParam> turnParts;
    std::vector<TypeParam> onceParts;
    make_parts(turnParts);
    make_parts(onceParts);
    for (TypeParam& part : turnParts) {
        inTurn.absorb_mesh(part);
    }
    atOnce.update_parents();
    atOnce.build_vectors();
    atOnce.absorb_meshes(onceParts);
    EXPECT_EQ(summary(atOnce), summary(inTurn));
    EXPECT_EQ(atOnce.get_num_nodes(), 16u);
    EXPECT_FALSE(atOnce.parents_updated());
    EXPECT_FALSE(atOnce.vectors_built());
    for (const TypeParam& part : onceParts) {
        EXPECT_EQ(part.get_num_nodes(), 0u);
        EXPECT_EQ(part.get_num_elements(), 0u);
    }
}

} // namespace
