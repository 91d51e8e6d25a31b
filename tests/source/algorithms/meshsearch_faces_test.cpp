// Mesh searches for external and unmatched faces, adjacency and element pairs: structured grids
// against independently counted face tuples, small meshes and sets, order independence, node-set
// counting.
#include "common/platform/parallel.h"
#include "source/algorithms/internal/meshsearch.h"
#include "source/algorithms/meshsearch.h"

#include "meshsearch_fixtures.h"
#include "source/topology/mesh.h"
#include "support/exceptiontext.h"
#include "support/gridmeshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>

namespace meshsearch_faces_test {

using namespace OrvikMesh;
using OrvikTest::MeshSearch;
using OrvikTest::throws_orvik;
using OrvikTest::tuple_of;
using Coord = OrvikTest::MeshSearchCoord;
using NodeSet = OrvikTest::MeshSearchNodeSet;
using Tuple = OrvikTest::MeshSearchTuple;

constexpr const char* kFile = OrvikTest::kMeshSearchFile;

TYPED_TEST_SUITE(MeshSearch, OrvikTest::MeshSearchForms);

std::set<Tuple> tuples_of(const std::set<FaceTopology*>& faces) {
    std::set<Tuple> result;
    for (const FaceTopology* f : faces) {
        EXPECT_TRUE(result.insert(tuple_of(f)).second) << "a face tuple occurs twice";
    }
    return result;
}

// ---- External faces ---------------------------------------------------------------------------------

// The boundary quadrilaterals of an n x n x n lattice, as sorted lattice indices.
std::set<Tuple> cube_surface_quads(int n) {
    std::set<Tuple> result;
    for (int axis = 0; axis < 3; ++axis) {
        for (const int side : {0, n}) {
            for (int a = 0; a < n; ++a) {
                for (int b = 0; b < n; ++b) {
                    Tuple t;
                    static const int offsets[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
                    for (const auto& [da, db] : offsets) {
                        std::array<int, 3> ijk{};
                        ijk[axis] = side;
                        ijk[(axis + 1) % 3] = a + da;
                        ijk[(axis + 2) % 3] = b + db;
                        t.push_back(static_cast<std::uint32_t>(
                            OrvikTest::lattice_index(ijk[0], ijk[1], ijk[2], n, n)));
                    }
                    std::sort(t.begin(), t.end());
                    result.insert(t);
                }
            }
        }
    }
    return result;
}

// The plain search's external faces (it reads the face caches), in element order and each element's
// face-table order.
template <class MeshT>
std::vector<FaceTopology*> external_faces_in_element_order(MeshT& mesh) {
    const std::set<FaceTopology*> external = get_external_faces(mesh);
    std::vector<FaceTopology*> inOrder;
    for (auto& element : mesh.get_elements()) {
        for (auto& face : element->get_faces()) {
            if (external.count(face.get()) != 0) {
                inOrder.push_back(face.get());
            }
        }
    }
    return inOrder;
}

// Faces of tetrahedra met exactly once, from the three-node subsets of each tetrahedron.
template <class MeshT>
std::set<Tuple> tet_faces_met_once(const MeshT& mesh) {
    std::map<Tuple, int> count;
    for (const auto& e : mesh.get_elements()) {
        const auto& c = e->get_connectivity();
        for (int skip = 0; skip < 4; ++skip) {
            Tuple t;
            for (int k = 0; k < 4; ++k) {
                if (k != skip) {
                    t.push_back(c[k]->get_number());
                }
            }
            std::sort(t.begin(), t.end());
            ++count[t];
        }
    }
    std::set<Tuple> once;
    for (const auto& [t, k] : count) {
        if (k == 1) {
            once.insert(t);
        }
    }
    return once;
}

TYPED_TEST(MeshSearch, ExternalFacesOfGridsMatchIndependentCounts) {
    for (const int n : {1, 2, 3}) {
        SCOPED_TRACE("n = " + std::to_string(n));
        TypeParam hexes;
        OrvikTest::make_hex_grid(hexes, n, n, n);
        const auto hexFaces = tuples_of(get_external_faces(hexes));
        EXPECT_EQ(hexFaces.size(), static_cast<std::size_t>(6 * n * n));
        EXPECT_EQ(hexFaces, cube_surface_quads(n));

        TypeParam tets;
        OrvikTest::make_tet_grid(tets, n, n, n);
        const auto tetFaces = tuples_of(get_external_faces(tets));
        EXPECT_EQ(tetFaces.size(), static_cast<std::size_t>(12 * n * n));
        EXPECT_EQ(tetFaces, tet_faces_met_once(tets));
    }
}

TYPED_TEST(MeshSearch, ExternalFacesOfSmallMeshesAndSets) {
    TypeParam mesh;
    auto* a = mesh.add_node(Coord{0, 0, 0});
    auto* b = mesh.add_node(Coord{1, 0, 0});
    auto* c = mesh.add_node(Coord{0, 1, 0});
    auto* d = mesh.add_node(Coord{0, 0, 1});
    auto* e = mesh.add_node(Coord{0, 0, -1});
    auto* f = mesh.add_node(Coord{1, 1, 1});
    auto* first = mesh.add_element();
    first->initialize(GeomType::T3D4N, {a, b, c, d}, false, false);
    EXPECT_EQ(get_external_faces(mesh).size(), 4u);
    auto* second = mesh.add_element();
    second->initialize(GeomType::T3D4N, {a, c, b, e}, false, false);
    const auto external = get_external_faces(mesh);
    EXPECT_EQ(external.size(), 6u);
    for (const FaceTopology* face : external) {
        const NodeSet nodes(face->get_connectivity().begin(), face->get_connectivity().end());
        EXPECT_NE(nodes, (NodeSet{a, b, c})) << "the shared face is interior";
    }
    // A third element on the shared face: met three times, still not external.
    mesh.add_element()->initialize(GeomType::T3D4N, {a, b, c, f}, false, false);
    EXPECT_EQ(get_external_faces(mesh).size(), 9u);

    // Set form: both copies of the shared face cancel, one copy alone is external.
    const auto shared = first->get_shared_face(second);
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_TRUE(get_external_faces(std::set<FaceTopology*>{shared[0], shared[1]}).empty());
    EXPECT_EQ(get_external_faces(std::set<FaceTopology*>{shared[0]}), (std::set<FaceTopology*>{shared[0]}));
    EXPECT_TRUE(get_external_faces(std::set<FaceTopology*>{}).empty());
}

TYPED_TEST(MeshSearch, UnmatchedUniqueAndFacesOfElements) {
    TypeParam mesh;
    OrvikTest::make_hex_grid(mesh, 2, 1, 1);
    using ElementT = typename TypeParam::ElementType;
    const std::set<ElementT*> both{mesh.get_first_element(), mesh.get_last_element()};
    const auto faces = get_faces_of_elements(both);
    EXPECT_EQ(faces.size(), 12u);
    EXPECT_EQ(get_nodes_of_faces(faces).size(), 12u);
    // The shared face x = 0.5 cancels; the other ten stay.
    const auto unmatched = get_unmatched_faces(faces);
    EXPECT_EQ(unmatched.size(), 10u);
    for (const FaceTopology* f : unmatched) {
        EXPECT_NE(f->get_centroid()[0], 0.5);
    }
    EXPECT_EQ(get_unique_faces(mesh).size(), 11u);
    // An interior coordinate plane holds both face objects of the shared face, in mesh order.
    const std::vector<FaceTopology*> onPlane = get_faces_on_plane(mesh, 0, 0.5, 1e-9);
    ASSERT_EQ(onPlane.size(), 2u);
    const auto holds = [](ElementT* element, const FaceTopology* face) {
        for (const auto& f : element->get_faces()) {
            if (f.get() == face) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(holds(mesh.get_first_element(), onPlane[0]));
    EXPECT_TRUE(holds(mesh.get_last_element(), onPlane[1]));
}

// Faces whose centroids lie 0.6 tolerances apart in a row, each with nodes of its own: the faces kept do
// not depend on which face comes first (a set ordered by the tolerant comparison kept the faces at 0 and
// 1.2 tolerances, or only the one at 0.6, by their addresses).
TEST(MeshSearchFaces, UnmatchedFacesDoNotDependOnTheOrderOfTheFaces) {
    const double t = NodeTopology::get_tolerance();
    const std::vector<double> xs{0.0, 0.6 * t, 1.2 * t};
    std::vector<std::size_t> order{0, 1, 2};
    do {
        std::vector<NodeTopology> nodes;
        nodes.reserve(6);
        std::vector<FaceTopology> faces;
        faces.reserve(3);
        for (const std::size_t i : order) {
            nodes.emplace_back(Coord{xs[i], 0.0});
            nodes.emplace_back(Coord{xs[i], 2.0});
            faces.emplace_back(FACE_LINE_2N,
                               std::vector<NodeTopology*>{&nodes[nodes.size() - 2], &nodes.back()});
        }
        std::set<FaceTopology*> byAddress;
        for (FaceTopology& f : faces) {
            byAddress.insert(&f);
        }
        std::vector<double> kept;
        for (const FaceTopology* f : get_unmatched_faces(byAddress)) {
            kept.push_back(f->get_centroid()[0]);
        }
        EXPECT_EQ(kept, (std::vector<double>{0.0, 1.2 * t})) << order[0] << order[1] << order[2];
    } while (std::next_permutation(order.begin(), order.end()));
}

// Three triangles of their own, each with one side whose centroid lies 0.6 tolerances from the next
// one's: the chain gives two faces whatever the order of the triangles in the mesh (a set ordered by the
// tolerant comparison gave one when the middle triangle came first).
TYPED_TEST(MeshSearch, UniqueFacesDoNotDependOnTheOrderOfTheElements) {
    const double t = NodeTopology::get_tolerance();
    const std::vector<double> xs{0.0, 0.6 * t, 1.2 * t};
    std::vector<std::size_t> order{0, 1, 2};
    do {
        TypeParam mesh;
        for (const std::size_t i : order) {
            auto* low = mesh.add_node(Coord{xs[i], 0.0});
            auto* high = mesh.add_node(Coord{xs[i], 2.0});
            auto* apex = mesh.add_node(Coord{-10.0 * static_cast<double>(i + 1), 1.0});
            mesh.add_element()->initialize(GeomType::T2D3N, {low, high, apex}, false, false);
        }
        EXPECT_EQ(get_unique_faces(mesh).size(), 2u + 6u) << order[0] << order[1] << order[2];
    } while (std::next_permutation(order.begin(), order.end()));
}

TYPED_TEST(MeshSearch, AdjacencyAndElementPairs) {
    TypeParam mesh;
    OrvikTest::make_hex_grid(mesh, 3, 1, 1);
    using ElementT = typename TypeParam::ElementType;
    std::vector<ElementT*> e;
    for (auto& element : mesh.get_elements()) {
        e.push_back(element.get());
    }
    EXPECT_FALSE(mesh.parents_updated());
    EXPECT_EQ(get_adjacent_elements(mesh, e[1]), (std::set<ElementT*>{e[0], e[2]}));
    EXPECT_TRUE(mesh.parents_updated());
    EXPECT_EQ(get_adjacent_elements(mesh, e[0]), (std::set<ElementT*>{e[1]}));

    // Both face objects of each shared face are given; they count once.
    const auto interior = [&](double x) {
        std::vector<FaceTopology*> faces;
        for (FaceTopology* f : get_faces_on_plane(mesh, 0, x, 1e-9)) {
            faces.push_back(f);
        }
        return faces;
    };
    std::vector<FaceTopology*> two = interior(1.0 / 3.0);
    const auto more = interior(2.0 / 3.0);
    two.insert(two.end(), more.begin(), more.end());
    const auto pairs = get_element_pairs_for_faces(mesh, two);
    EXPECT_EQ(pairs, (std::set<std::pair<ElementT*, ElementT*>>{{e[0], e[1]}, {e[1], e[2]}}));

    const auto boundary = interior(0.0);
    EXPECT_TRUE(
        throws_orvik([&] { get_element_pairs_for_faces(mesh, boundary); }, OrvikErrorCode::ERR_GENERAL,
                     "Less than two elements shared a single face. Maybe a face was given that was on the "
                     "boundary.",
                     kFile, "get_element_pairs_for_faces"));
    // A copy of the middle element makes three holders of its faces.
    mesh.add_element()->initialize(GeomType::H3D8N, e[1]->get_connectivity(), false, false);
    EXPECT_TRUE(
        throws_orvik([&] { get_element_pairs_for_faces(mesh, two); }, OrvikErrorCode::ERR_GENERAL,
                     "More than two elements shared a single face. Maybe CZ elements were used, but this "
                     "method does not support this case.",
                     kFile, "get_element_pairs_for_faces"));
}

// The flat count of node sets: lists are one node set when they hold the same node objects as often,
// in any order.
TEST(NodeSetCounter, ListsMetOnce) {
    std::vector<NodeTopology> nodes(5, NodeTopology(Coord{0, 0, 0}));
    NodeTopology* p[5];
    for (int i = 0; i < 5; ++i) {
        p[i] = &nodes[static_cast<std::size_t>(i)];
    }
    using Lists = std::vector<std::vector<unsigned int>>; // positions into p
    const struct {
        const char* name;
        Lists lists;
        std::vector<unsigned char> once;
    } cases[] = {
        {"nothing", {}, {}},
        {"one list", {{0, 1, 2}}, {1}},
        {"same nodes in another order", {{0, 1, 2}, {2, 0, 1}, {3, 4}}, {0, 0, 1}},
        {"met three times", {{1, 2}, {2, 1}, {1, 2}, {1, 3}}, {0, 0, 0, 1}},
        {"a subset is another set", {{0, 1}, {0, 1, 2}}, {1, 1}},
        {"repeats count", {{0, 0, 1}, {0, 1, 1}, {1, 0, 0}}, {0, 1, 0}},
        {"empty lists", {{}, {}, {4}}, {0, 0, 1}},
        {"lengths change after lists of one length",
         {{0, 1}, {1, 0}, {2, 3}, {2, 3, 4}, {4, 3, 2}, {3}},
         {0, 0, 1, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<NodeTopology*> all(p, p + 5);
        OrvikMesh::detail::NodeSetCounter counter;
        counter.reserve(c.lists.size(), 0);
        for (const auto& list : c.lists) {
            counter.add(all, list);
        }
        EXPECT_EQ(counter.size(), c.lists.size());
        EXPECT_EQ(counter.take_met_once(), c.once);
        // The keyed count of short lists, the lists as the sides of one element.
        OrvikMesh::detail::ShortNodeSetCounter keyed;
        keyed.reserve(c.lists.size(), 0);
        ASSERT_TRUE(keyed.add_sides(all, c.lists));
        EXPECT_EQ(keyed.size(), c.lists.size());
        EXPECT_EQ(keyed.take_met_once(), c.once);
    }
}

// The keyed count agrees with the full one on many lists over many nodes (the tables start small, so
// keys share probe runs and both tables grow), and refuses what it cannot key without adding any list
// of that element.
TEST(NodeSetCounter, ShortListsKeyedAsTheFullCount) {
    std::vector<NodeTopology> nodes(300, NodeTopology(std::vector<double>{0, 0, 0}));
    std::vector<NodeTopology*> all;
    for (NodeTopology& n : nodes) {
        all.push_back(&n);
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<unsigned int> pick(0, 299);
    std::uniform_int_distribution<unsigned int> length(1, 3);
    std::vector<std::vector<unsigned int>> lists;
    for (int k = 0; k < 3000; ++k) {
        std::vector<unsigned int> list(length(random));
        for (unsigned int& position : list) {
            position = pick(random) % 40; // few nodes: many lists meet again
        }
        if (k % 3 == 0) {
            for (unsigned int& position : list) {
                position = pick(random); // more nodes than the first node table holds
            }
        }
        lists.push_back(list);
        if (k % 5 == 0) { // the same set in another order
            std::reverse(list.begin(), list.end());
            lists.push_back(list);
        }
    }
    OrvikMesh::detail::NodeSetCounter full;
    OrvikMesh::detail::ShortNodeSetCounter keyed;
    keyed.reserve(0, 0);
    for (std::size_t k = 0; k < lists.size(); k += 4) {
        const std::vector<std::vector<unsigned int>> sides(
            lists.begin() + static_cast<std::ptrdiff_t>(k),
            lists.begin() + static_cast<std::ptrdiff_t>(std::min(lists.size(), k + 4)));
        for (const auto& list : sides) {
            full.add(all, list);
        }
        ASSERT_TRUE(keyed.add_sides(all, sides));
    }
    const std::vector<unsigned char> once = full.take_met_once();
    EXPECT_GT(std::count(once.begin(), once.end(), 1), 100);
    EXPECT_GT(std::count(once.begin(), once.end(), 0), 1000);
    EXPECT_EQ(keyed.take_met_once(), once);

    OrvikMesh::detail::ShortNodeSetCounter refusing;
    ASSERT_TRUE(refusing.add_sides(all, {{0, 1, 2}}));
    EXPECT_FALSE(refusing.add_sides(all, {{0, 1, 2}, {0, 1, 2, 3}}));
    std::vector<NodeTopology*> withNull = {all[0], nullptr, all[2]};
    EXPECT_FALSE(refusing.add_sides(withNull, {{0, 2}}));
    EXPECT_EQ(refusing.size(), 1u);
    EXPECT_EQ(refusing.take_met_once(), std::vector<unsigned char>{1});
}

TYPED_TEST(MeshSearch, ExternalElementFacesAreTheExternalFacesInElementOrder) {
    TypeParam mesh;
    OrvikTest::make_tet_grid(mesh, 2, 1, 1);
    {
        // Faces of three nodes alone (counted by keys), then with a block of another type.
        TypeParam tets;
        OrvikTest::make_tet_grid(tets, 2, 1, 1);
        OrvikMesh::detail::ElementSideTables<FaceGeomType> tables;
        const auto fast = OrvikMesh::detail::external_element_faces(tets, tables);
        const std::vector<FaceTopology*> inOrder = external_faces_in_element_order(tets);
        ASSERT_EQ(fast.size(), inOrder.size());
        EXPECT_EQ(fast.size(), 2u * 2u * (2u + 2u + 1u));
        for (std::size_t k = 0; k < fast.size(); ++k) {
            EXPECT_EQ(fast[k].element->get_faces()[fast[k].face].get(), inOrder[k]);
        }
    }
    OrvikTest::make_hex_grid(mesh, 1, 2, 1); // a second, separate block of another type
    OrvikMesh::detail::ElementSideTables<FaceGeomType> tables;
    const auto fast = OrvikMesh::detail::external_element_faces(mesh, tables);
    const std::vector<FaceTopology*> inOrder = external_faces_in_element_order(mesh);
    ASSERT_EQ(fast.size(), inOrder.size());
    EXPECT_EQ(fast.size(), 2u * 2u * (2u + 2u + 1u) + 2u * (2u + 2u + 1u));
    for (std::size_t k = 0; k < fast.size(); ++k) {
        FaceTopology* face = fast[k].element->get_faces()[fast[k].face].get();
        EXPECT_EQ(face, inOrder[k]);
        EXPECT_EQ(fast[k].type, face->get_type());
        std::vector<NodeTopology*> nodes;
        for (const unsigned int position : *fast[k].positions) {
            nodes.push_back(fast[k].element->get_connectivity()[position]);
        }
        EXPECT_EQ(nodes, face->get_connectivity());
    }
}

// On a mesh large enough for the threaded count, the external faces are those the serial count's flags
// give, in element and face order: tetrahedra only, with repeated elements (faces met three times), and
// with a block of hexahedra, which the threaded count leaves to the serial one.
TYPED_TEST(MeshSearch, ExternalElementFacesOfALargeMeshFollowTheSerialCount) {
    using OrvikMesh::detail::ElementSideTables;
    const struct {
        const char* name;
        std::function<void(TypeParam&)> make;
        bool everyPlace; // faces met once at every place of the tetrahedra's face table
    } cases[] = {
        {"tetrahedra", [](TypeParam& m) { OrvikTest::make_tet_grid(m, 24, 24, 20); }, false},
        {"tetrahedra, every seventh repeated",
         [](TypeParam& m) {
             OrvikTest::make_tet_grid(m, 24, 24, 20);
             std::vector<std::vector<NodeTopology*>> copies;
             std::size_t k = 0;
             for (const auto& element : m.get_elements()) {
                 if (k++ % 7 == 0) {
                     copies.push_back(element->get_connectivity());
                 }
             }
             for (const auto& nodes : copies) {
                 m.add_element()->initialize(GeomType::T3D4N, nodes, false, false);
             }
         },
         false},
        {"tetrahedra, corners turned (a face met once at every place of the face table)",
         [](TypeParam& m) {
             OrvikTest::make_tet_grid(m, 24, 24, 20);
             // The twelve even permutations of the corners in turn.
             static const unsigned int kEven[12][4] = {
                 {0, 1, 2, 3}, {1, 2, 0, 3}, {2, 0, 1, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0},
                 {0, 2, 3, 1}, {0, 3, 1, 2}, {1, 3, 2, 0}, {3, 1, 0, 2}, {2, 1, 3, 0}, {3, 0, 2, 1}};
             std::size_t k = 0;
             for (const auto& element : m.get_elements()) {
                 const std::vector<NodeTopology*> nodes = element->get_connectivity();
                 const unsigned int* p = kEven[k++ % 12];
                 element->initialize(GeomType::T3D4N, {nodes[p[0]], nodes[p[1]], nodes[p[2]], nodes[p[3]]},
                                     false, false);
             }
         },
         true},
        {"tetrahedra and hexahedra",
         [](TypeParam& m) {
             OrvikTest::make_tet_grid(m, 24, 24, 20);
             OrvikTest::make_hex_grid(m, 2, 2, 1);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TypeParam mesh;
        c.make(mesh);
        ElementSideTables<FaceGeomType> serialTables;
        const std::vector<unsigned char> flags = [&] {
            const OrvikPlatform::ScopedThreadBudget oneThread(1);
            return OrvikMesh::detail::sides_met_once(mesh, serialTables);
        }();
        const OrvikPlatform::ScopedThreadBudget budget(4);
        ASSERT_GE(flags.size(), 2 * OrvikPlatform::min_part_items());
        std::vector<std::pair<const void*, unsigned int>> expected;
        std::size_t i = 0;
        for (const auto& element : mesh.get_elements()) {
            const auto& table = serialTables.of(element->get_type(), element->get_num_nodes());
            for (unsigned int f = 0; f < table.positions.size(); ++f, ++i) {
                if (flags[i] != 0) {
                    expected.emplace_back(element.get(), f);
                }
            }
        }
        ElementSideTables<FaceGeomType> tables;
        const auto faces = OrvikMesh::detail::external_element_faces(mesh, tables);
        std::vector<std::pair<const void*, unsigned int>> found;
        for (const auto& face : faces) {
            found.emplace_back(face.element, face.face);
            const auto& table = tables.of(face.element->get_type(), face.element->get_num_nodes());
            EXPECT_EQ(face.type, table.types[face.face]);
            EXPECT_EQ(*face.positions, table.positions[face.face]);
        }
        EXPECT_GT(expected.size(), 1000u);
        std::array<std::size_t, 4> atPlace{};
        for (const auto& [element, face] : expected) {
            atPlace[std::min(face, 3u)] += 1;
        }
        if (c.everyPlace) {
            EXPECT_EQ(std::count(atPlace.begin(), atPlace.end(), std::size_t{0}), 0);
        }
        EXPECT_EQ(found, expected);
    }
}

// The threaded count of sides met once (parts of one side) gives the serial count's result: faces and
// edges of tetrahedra, sides met three times (repeated elements), fewer elements than threads, and
// meshes it leaves to the serial count (two element types, sides of four nodes).
TYPED_TEST(MeshSearch, SidesMetOnceSideBySideAsOneAfterAnother) {
    using OrvikMesh::detail::ElementSideTables;
    using OrvikMesh::detail::sides_met_once;
    const auto repeat_elements = [](TypeParam& mesh, std::size_t every) {
        std::vector<std::pair<GeomType, std::vector<NodeTopology*>>> copies;
        std::size_t k = 0;
        for (const auto& element : mesh.get_elements()) {
            if (k++ % every == 0) {
                copies.emplace_back(element->get_type(), element->get_connectivity());
            }
        }
        for (auto& [type, nodes] : copies) {
            std::reverse(nodes.begin(), nodes.end());
            mesh.add_element()->initialize(type, nodes, false, false);
        }
    };
    const struct {
        const char* name;
        std::function<void(TypeParam&)> make;
    } cases[] = {
        {"tetrahedra", [](TypeParam& m) { OrvikTest::make_tet_grid(m, 4, 3, 2); }},
        {"one tetrahedron", [](TypeParam& m) { OrvikTest::make_tet_grid(m, 1, 1, 1); }},
        {"tetrahedra repeated",
         [&repeat_elements](TypeParam& m) {
             OrvikTest::make_tet_grid(m, 3, 3, 3);
             repeat_elements(m, 5);
         }},
        {"separate tetrahedra (more distinct sides than the threaded tables hold)",
         [](TypeParam& m) {
             for (int k = 0; k < 200; ++k) {
                 std::vector<NodeTopology*> corners;
                 for (const auto& c : {Coord{0, 0, 0}, Coord{1, 0, 0}, Coord{0, 1, 0}, Coord{0, 0, 1}}) {
                     corners.push_back(m.add_node(Coord{c[0] + 2.0 * k, c[1], c[2]}));
                 }
                 m.add_element()->initialize(GeomType::T3D4N, corners, false, false);
             }
         }},
        {"tetrahedra with a repeated corner (sides that hold a node twice)",
         [](TypeParam& m) {
             OrvikTest::make_tet_grid(m, 2, 2, 2);
             std::vector<NodeTopology*> corners;
             for (const auto& element : m.get_elements()) {
                 corners = element->get_connectivity();
                 break;
             }
             // Twice the same degenerate tetrahedron, corners in another order: its sides are met twice.
             for (const auto& nodes :
                  {std::vector<NodeTopology*>{corners[0], corners[0], corners[1], corners[2]},
                   std::vector<NodeTopology*>{corners[2], corners[0], corners[1], corners[0]},
                   std::vector<NodeTopology*>{corners[3], corners[3], corners[3], corners[1]}}) {
                 m.add_element()->initialize(GeomType::T3D4N, nodes, false, false);
             }
         }},
        {"hexahedra", [](TypeParam& m) { OrvikTest::make_hex_grid(m, 3, 2, 2); }},
        {"tetrahedra and hexahedra",
         [](TypeParam& m) {
             OrvikTest::make_tet_grid(m, 2, 2, 1);
             OrvikTest::make_hex_grid(m, 1, 2, 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TypeParam mesh;
        c.make(mesh);
        const auto count_with = [&mesh](std::size_t threads, auto& tables) {
            const OrvikPlatform::ScopedThreadBudget budget(threads, 1);
            return sides_met_once(mesh, tables);
        };
        ElementSideTables<FaceGeomType> faceTables;
        const std::vector<unsigned char> faces = count_with(1, faceTables);
        EXPECT_EQ(count_with(4, faceTables), faces);
        ElementSideTables<EdgeGeomType> edgeTables;
        const std::vector<unsigned char> edges = count_with(1, edgeTables);
        EXPECT_EQ(count_with(4, edgeTables), edges);
        EXPECT_GT(std::count(faces.begin(), faces.end(), 1), 0);
    }
}

} // namespace meshsearch_faces_test
