// Mesh searches by box, plane, line and nearest coordinate, extremes, and the volume a closed surface
// encloses: random meshes checked against brute force, the tolerances and rules at the edges, a table
// of closed surfaces. External and unmatched faces, adjacency and element pairs are in
// meshsearch_faces_test.cpp.
#include "source/algorithms/meshsearch.h"

#include "meshsearch_fixtures.h"
#include "source/topology/mesh.h"
#include "support/exceptiontext.h"
#include "support/gridmeshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace meshsearch_test {

using namespace OrvikMesh;
using OrvikTest::MeshSearch;
using OrvikTest::throws_orvik;
using OrvikTest::tuple_of;
using Coord = OrvikTest::MeshSearchCoord;
using NodeSet = OrvikTest::MeshSearchNodeSet;
using Tuple = OrvikTest::MeshSearchTuple;

constexpr const char* kFile = OrvikTest::kMeshSearchFile;

TYPED_TEST_SUITE(MeshSearch, OrvikTest::MeshSearchForms);

Coord mean_of(const std::vector<NodeTopology*>& nodes) {
    Coord c(nodes.front()->get_dimension(), 0.0);
    for (const NodeTopology* n : nodes) {
        for (std::size_t i = 0; i < c.size(); ++i) {
            c[i] += n->get_coord(static_cast<unsigned>(i)) / static_cast<double>(nodes.size());
        }
    }
    return c;
}

bool brute_in_box(const Coord& c, const Coord& a, const Coord& b, double t) {
    for (std::size_t i = 0; i < c.size(); ++i) {
        const double lo = std::min(a[i], b[i]) - t;
        const double hi = std::max(a[i], b[i]) + t;
        if (c[i] < lo || c[i] > hi) {
            return false;
        }
    }
    return true;
}

// ---- Random meshes against brute force --------------------------------------------------------------

TYPED_TEST(MeshSearch, BoxesAgreeWithBruteForce) {
    for (const unsigned dim : {2u, 3u}) {
        TypeParam mesh;
        OrvikTest::make_random_mesh(mesh, dim, 300, 200, 7 + dim);
        const double t = NodeTopology::get_tolerance();
        struct Case {
            const char* name;
            Coord a, b;
        } cases[] = {
            {"lattice box", {0.25, 0.25, 0.25}, {0.75, 0.75, 0.75}},
            {"corners reversed", {0.75, 0.25, 0.75}, {0.25, 0.75, 0.25}},
            {"whole unit box", {0, 0, 0}, {1, 1, 1}},
            {"thin slab on a lattice plane", {0, 0.5, 0}, {1, 0.5, 1}},
            {"off the mesh", {2, 2, 2}, {3, 3, 3}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", dimension " + std::to_string(dim));
            const Coord a(c.a.begin(), c.a.begin() + dim);
            const Coord b(c.b.begin(), c.b.begin() + dim);
            for (const bool inside : {true, false}) {
                NodeSet expectedNodes;
                for (auto& n : mesh.get_nodes()) {
                    if (brute_in_box(n->get_coords(), a, b, t) == inside) {
                        expectedNodes.insert(n.get());
                    }
                }
                std::set<typename TypeParam::ElementType*> expectedElements;
                for (auto& e : mesh.get_elements()) {
                    if (brute_in_box(mean_of(e->get_connectivity()), a, b, t) == inside) {
                        expectedElements.insert(e.get());
                    }
                }
                EXPECT_EQ(get_nodes_using_box(mesh, a, b, inside), expectedNodes);
                EXPECT_EQ(get_elements_using_box(mesh, a, b, inside), expectedElements);
                // The iterator forms keep mesh order.
                const auto its = get_node_iterators_using_box(mesh, a, b, inside);
                EXPECT_TRUE(std::is_sorted(its.begin(), its.end(), [](auto x, auto y) {
                    return (*x)->get_number() < (*y)->get_number();
                }));
            }
        }
    }
}

TYPED_TEST(MeshSearch, PlanesLinesAndExtremesAgreeWithBruteForce) {
    for (const unsigned dim : {2u, 3u}) {
        TypeParam mesh;
        OrvikTest::make_random_mesh(mesh, dim, 400, 150, 21 + dim);
        const double t = NodeTopology::get_tolerance();
        SCOPED_TRACE("dimension " + std::to_string(dim));

        // Coordinate planes.
        for (int direction = 0; direction < static_cast<int>(dim); ++direction) {
            for (const double value : {0.0, 0.25, 0.5, 1.0, 0.3}) {
                SCOPED_TRACE("direction " + std::to_string(direction) + ", value " + std::to_string(value));
                NodeSet expected;
                for (auto& n : mesh.get_nodes()) {
                    if (std::fabs(n->get_coord(direction) - value) < t) {
                        expected.insert(n.get());
                    }
                }
                EXPECT_EQ(to_regular_node_set(get_nodes_on_plane(mesh, direction, value)), expected);
                const double slab = 0.05;
                std::set<typename TypeParam::ElementType*> elements;
                std::set<Tuple> faces;
                for (auto& e : mesh.get_elements()) {
                    if (std::fabs(mean_of(e->get_connectivity())[direction] - value) < slab) {
                        elements.insert(e.get());
                    }
                    for (auto& f : e->get_faces()) {
                        if (std::fabs(mean_of(f->get_connectivity())[direction] - value) < slab) {
                            faces.insert(tuple_of(f.get()));
                        }
                    }
                }
                EXPECT_EQ(get_elements_on_plane(mesh, direction, value, slab), elements);
                std::set<Tuple> found;
                for (const FaceTopology* f : get_faces_on_plane(mesh, direction, value, slab)) {
                    found.insert(tuple_of(f));
                }
                EXPECT_EQ(found, faces);
            }
        }

        // The plane of three points: x = y (diagonal) holds the lattice nodes with equal x and y.
        if (dim == 3) {
            NodeSet expected;
            for (auto& n : mesh.get_nodes()) {
                const double off = std::fabs(n->get_coord(0) - n->get_coord(1));
                ASSERT_TRUE(off == 0.0 || off > 1e-4) << "ambiguous random node";
                if (off == 0.0) {
                    expected.insert(n.get());
                }
            }
            EXPECT_EQ(
                to_regular_node_set(get_nodes_on_plane(mesh, Coord{0, 0, 0}, Coord{1, 1, 0}, Coord{0, 0, 1})),
                expected);
        }

        // Lattice lines along x.
        for (const double y : {0.0, 0.25, 0.75}) {
            const Coord start = dim == 3 ? Coord{0, y, 0.5} : Coord{0, y};
            const Coord end = dim == 3 ? Coord{1, y, 0.5} : Coord{1, y};
            std::vector<NodeTopology*> expected;
            std::set<double> params;
            for (auto& n : mesh.get_nodes()) {
                const Coord& c = n->get_coords();
                bool onLine = std::fabs(c[1] - y) <= t && c[0] > -t && c[0] < 1 + t;
                if (dim == 3) {
                    onLine = onLine && std::fabs(c[2] - 0.5) <= t;
                }
                if (onLine) {
                    expected.push_back(n.get());
                    params.insert(c[0]);
                }
            }
            EXPECT_EQ(get_nodes_on_line(mesh, start, end), expected) << "y " << y;
            EXPECT_EQ(get_normalized_coords_on_line(mesh, start, end),
                      std::vector<double>(params.begin(), params.end()));
        }

        // Nearest node: the first of the nearest in mesh order.
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> unit(-0.2, 1.2);
        for (int q = 0; q < 50; ++q) {
            Coord query(dim);
            for (double& v : query) {
                v = unit(rng);
            }
            NodeTopology* best = nullptr;
            double bestDistance = 1e300;
            for (auto& n : mesh.get_nodes()) {
                const double d = distance(n->get_coords(), query);
                if (d < bestDistance) {
                    bestDistance = d;
                    best = n.get();
                }
            }
            EXPECT_EQ(get_node_nearest_coord(mesh, query), best);
        }

        // Extremes.
        Coord lo(dim, 1e300), hi(dim, -1e300);
        for (auto& n : mesh.get_nodes()) {
            for (unsigned i = 0; i < dim; ++i) {
                lo[i] = std::min(lo[i], n->get_coord(i));
                hi[i] = std::max(hi[i], n->get_coord(i));
            }
        }
        EXPECT_EQ(get_min_coords(mesh), lo);
        EXPECT_EQ(get_max_coords(mesh), hi);
        NodeSet all;
        for (auto& n : mesh.get_nodes()) {
            all.insert(n.get());
        }
        EXPECT_EQ(get_min_coords(dim, all.begin(), all.end()), lo);
        EXPECT_EQ(get_max_coords(dim, all.begin(), all.end()), hi);
    }
}

// ---- Tolerances and rules at the edges ------------------------------------------------------------

TYPED_TEST(MeshSearch, TolerancesFromBothSides) {
    TypeParam mesh;
    const double t = NodeTopology::get_tolerance();
    // x of each node relative to the box face / plane x = 1.
    auto* onFace = mesh.add_node(Coord{1.0, 0.5, 0.5});
    auto* withinTolerance = mesh.add_node(Coord{1.0 + 0.5 * t, 0.5, 0.5});
    auto* exactlyTolerance = mesh.add_node(Coord{1.0 + t, 0.5, 0.5});
    auto* beyond = mesh.add_node(Coord{1.0 + 4 * t, 0.5, 0.5});
    mesh.renumber();
    EXPECT_EQ(get_nodes_using_box(mesh, {0, 0, 0}, {1, 1, 1}, true),
              (NodeSet{onFace, withinTolerance, exactlyTolerance}));
    EXPECT_EQ(get_nodes_using_box(mesh, {0, 0, 0}, {1, 1, 1}, false), (NodeSet{beyond}));
    // The plane test is strict: a node at exactly the tolerance is off the plane.
    EXPECT_EQ(to_regular_node_set(get_nodes_on_plane(mesh, 0, 1.0)), (NodeSet{onFace, withinTolerance}));

    // A second node at onFace's place with the same local number is one member of the plane set.
    auto* twin = mesh.add_node(Coord{1.0, 0.5, 0.5});
    twin->set_local_number(onFace->get_local_number());
    EXPECT_EQ(get_nodes_on_plane(mesh, 0, 1.0).size(), 2u);
    EXPECT_EQ(get_nodes_on_plane(mesh, 0, 1.0).count(onFace), 1u);

    // Segment from (0, 0.5, 0.5) to (1, 0.5, 0.5), length 1: beyond the end by less than the tolerance
    // times the length is on it, by more is not.
    EXPECT_EQ(get_nodes_on_line(mesh, {0, 0.5, 0.5}, {1, 0.5, 0.5}),
              (std::vector<NodeTopology*>{onFace, withinTolerance, twin}));
    EXPECT_THROW(get_nodes_on_line(mesh, {0, 0.5, 0.5}, {0, 0.5, 0.5}), OrvikException);
}

TYPED_TEST(MeshSearch, NormalizedCoordsMergeWithin1e12) {
    TypeParam mesh;
    mesh.add_node(Coord{0.5, 0, 0});
    mesh.add_node(Coord{0.5 + 5e-13, 0, 0});
    mesh.add_node(Coord{0.25, 0, 0});
    mesh.add_node(Coord{0, 0, 0});
    mesh.add_node(Coord{0.5, 1e-11, 0}); // off the line by more than 1e-12
    EXPECT_EQ(get_normalized_coords_on_line(mesh, {0, 0, 0}, {2, 0, 0}),
              (std::vector<double>{0, 0.125, 0.25}));
}

// Values closer than 1e-12 to a neighbour but not to each other: the result must not depend on the
// order of the nodes (a set ordered by the tolerant comparison kept one value or two).
TYPED_TEST(MeshSearch, NormalizedCoordsDoNotDependOnNodeOrder) {
    const std::vector<double> xs{0.9e-12, 0.0, 1.8e-12};
    std::vector<std::size_t> order{0, 1, 2};
    do {
        TypeParam mesh;
        for (const std::size_t i : order) {
            mesh.add_node(Coord{xs[i], 0, 0});
        }
        EXPECT_EQ(get_normalized_coords_on_line(mesh, {0, 0, 0}, {1, 0, 0}),
                  (std::vector<double>{0.0, 1.8e-12}))
            << order[0] << order[1] << order[2];
    } while (std::next_permutation(order.begin(), order.end()));
}

TYPED_TEST(MeshSearch, NearestNodeTiesAndDimensionWarning) {
    TypeParam tie;
    auto* first = tie.add_node(Coord{1, 0, 0});
    tie.add_node(Coord{-1, 0, 0});
    EXPECT_EQ(get_node_nearest_coord(tie, Coord{0, 0, 0}), first);

    TypeParam mesh;
    auto* a = mesh.add_node(Coord{1, 0, 5});
    mesh.add_node(Coord{-1, 0, 0});
    testing::internal::CaptureStdout();
    EXPECT_EQ(get_node_nearest_coord(mesh, Coord{0.9, 0}), a); // x and y only: z of a is ignored
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "!!!WARNING!!! - Mesh::get_node_nearest_coord():\nInput coordinate dimensionality does not match "
        "mesh.\nComparing lowest dimension coordinates only.\n");
}

TYPED_TEST(MeshSearch, RimsOfPlanesAndBoxes) {
    // 3-D: the bounding box edges of a 3 x 3 x 3 hexahedral grid hold 12 * 2 + 8 lattice nodes.
    TypeParam grid;
    OrvikTest::make_hex_grid(grid, 3, 3, 3);
    const NodeSet edges = get_bounding_box_edge_nodes(grid);
    EXPECT_EQ(edges.size(), 32u);
    for (const NodeTopology* n : edges) {
        int onBounds = 0;
        for (unsigned i = 0; i < 3; ++i) {
            onBounds += (n->get_coord(i) == 0.0 || n->get_coord(i) == 1.0) ? 1 : 0;
        }
        EXPECT_GE(onBounds, 2);
    }
    // Each face of the bounding box holds 9 faces of the grid, one object each.
    EXPECT_EQ(get_bounding_box_faces(grid).size(), 54u);
    // Of the plane z = 0 (16 nodes), the rim holds 12.
    EXPECT_EQ(get_edge_nodes_on_plane(grid, 2u, 0.0).size(), 12u);
    EXPECT_TRUE(get_edge_nodes_on_plane(grid, 2u, 0.3).empty());

    // 2-D: the two ends of the plane's line of nodes; bounding box faces on x and y only.
    TypeParam planar;
    std::vector<NodeTopology*> n;
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 3; ++i) {
            n.push_back(planar.add_node(Coord{0.5 * i, 1.0 * j}));
        }
    }
    for (int i = 0; i < 2; ++i) {
        planar.add_element()->initialize(GeomType::Q2D4N, {n[i], n[i + 1], n[i + 4], n[i + 3]}, false, false);
    }
    planar.renumber();
    EXPECT_EQ(get_edge_nodes_on_plane(planar, 1u, 0.0), (NodeSet{n[0], n[2]}));
    EXPECT_EQ(get_bounding_box_faces(planar).size(), 6u);

    // 1-D: no other axis, so no rim.
    TypeParam line;
    line.add_node(Coord{0.0});
    line.add_node(Coord{1.0});
    EXPECT_TRUE(get_edge_nodes_on_plane(line, 0u, 0.0).empty());
    EXPECT_THROW(get_bounding_box_edge_nodes(planar), OrvikException);
}

TYPED_TEST(MeshSearch, EmptyMeshesAndBadDirections) {
    TypeParam empty;
    EXPECT_TRUE(get_nodes_using_box(empty, {0, 0, 0}, {1, 1, 1}, true).empty());
    EXPECT_TRUE(get_elements_using_box(empty, {0, 0, 0}, {1, 1, 1}, false).empty());
    EXPECT_TRUE(get_nodes_on_plane(empty, 2, 0.0).empty());
    EXPECT_TRUE(get_edge_nodes_on_plane(empty, 2u, 0.0).empty());
    EXPECT_TRUE(get_bounding_box_edge_nodes(empty).empty());
    EXPECT_TRUE(get_bounding_box_faces(empty).empty());
    EXPECT_TRUE(get_external_faces(empty).empty());
    EXPECT_TRUE(get_unique_faces(empty).empty());
    EXPECT_TRUE(get_nodes_on_line(empty, {0, 0, 0}, {1, 0, 0}).empty());
    EXPECT_THROW(get_node_nearest_coord(empty, {0, 0, 0}), OrvikException);
    EXPECT_THROW(get_min_coords(empty), OrvikException);
    EXPECT_THROW(get_max_coords(std::set<FaceTopology*>{}), OrvikException);
    NodeSet none;
    EXPECT_THROW(get_min_coords(3, none.begin(), none.end()), OrvikException);

    TypeParam mesh;
    OrvikTest::make_hex_grid(mesh, 1, 1, 1);
    const std::string direction = "Direction index exceeded dimensionality of nodes.";
    EXPECT_TRUE(throws_orvik([&] { get_nodes_on_plane(mesh, 3, 0.0); },
                             OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, direction, kFile,
                             "get_nodes_on_plane"));
    EXPECT_THROW(get_nodes_on_plane(empty, -1, 0.0), OrvikException);
    EXPECT_THROW(get_elements_on_plane(mesh, -1, 0.0, 0.1), OrvikException);
    EXPECT_THROW(get_faces_on_plane(mesh, 3, 0.0, 0.1), OrvikException);
    EXPECT_TRUE(throws_orvik(
        [&] {
            get_elements_using_box(mesh, {0, 0}, {1, 1, 1}, true);
        },
        OrvikErrorCode::ERR_PARAMETERS_DIFF_SIZE, "Dimensionality mismatch.", kFile,
        "get_element_iterators_using_box"));
}

// ---- Enclosed volume ------------------------------------------------------------------------------

// The surface of the box [o, o + h]^3 as six quadrilaterals facing out (or in), or the tetrahedron
// with corners o, o + h e_x, o + h e_y, o + h e_z as four triangles facing out.
template <class MeshT>
MeshT closed_surface(bool tetrahedron, double o, double h, bool inward) {
    MeshT mesh;
    std::vector<NodeTopology*> n;
    const auto corner = [&](double x, double y, double z) {
        n.push_back(mesh.add_node(std::make_unique<NodeTopology>(Coord{o + h * x, o + h * y, o + h * z})));
    };
    std::vector<std::vector<int>> faces;
    if (tetrahedron) {
        corner(0, 0, 0), corner(1, 0, 0), corner(0, 1, 0), corner(0, 0, 1);
        faces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    } else {
        for (int i = 0; i < 8; ++i) { // bit 0 x, bit 1 y, bit 2 z
            corner(i & 1, (i >> 1) & 1, (i >> 2) & 1);
        }
        faces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    }
    for (std::vector<int>& face : faces) {
        if (inward) {
            std::reverse(face.begin(), face.end());
        }
        std::vector<NodeTopology*> nodes;
        for (const int k : face) {
            nodes.push_back(n[static_cast<std::size_t>(k)]);
        }
        mesh.add_element()->initialize(face.size() == 3 ? GeomType::T2D3N : GeomType::Q2D4N, nodes, false,
                                       false);
    }
    mesh.renumber();
    return mesh;
}

// The sum runs about the centre of the nodes' box: a small surface far from the origin keeps every
// digit (with dyadic sizes the sums are exact), where a sum about the origin would cancel them away.
TYPED_TEST(MeshSearch, EnclosedVolumeOfClosedSurfaces) {
    const double h = 1.0 / 1024;
    struct Case {
        const char* name;
        bool tetrahedron;
        double origin;
        double size;
        bool inward;
        double volume;
    };
    const std::vector<Case> cases = {
        {"unit cube", false, 0.0, 1.0, false, 1.0},
        {"unit cube facing in", false, 0.0, 1.0, true, -1.0},
        {"tetrahedron", true, 0.0, 1.0, false, 1.0 / 6.0},
        {"tetrahedron far from the origin", true, 1e6, 1.0, false, 1.0 / 6.0},
        {"small cube far from the origin", false, 1e6, h, false, h * h * h},
        {"small cube far from the origin, facing in", false, -1e6, h, true, -h * h * h},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TypeParam mesh = closed_surface<TypeParam>(c.tetrahedron, c.origin, c.size, c.inward);
        EXPECT_EQ(get_enclosed_volume(mesh), c.volume);
        // The plain-array form of the same surface gives the same value.
        std::vector<double> points;
        for (const auto& node : mesh.get_nodes()) {
            points.insert(points.end(), node->get_coords().begin(), node->get_coords().end());
        }
        std::vector<int> facetNodes;
        std::vector<std::size_t> facetStart{0};
        for (const auto& element : mesh.get_elements()) {
            for (const NodeTopology* node : element->get_connectivity()) {
                facetNodes.push_back(static_cast<int>(node->get_number()));
            }
            facetStart.push_back(facetNodes.size());
        }
        EXPECT_EQ(get_enclosed_volume(points, facetNodes, facetStart), c.volume);
    }

    EXPECT_EQ(get_enclosed_volume(TypeParam()), 0.0);
    // Only elements that bound a volume as fans, on nodes with three coordinates.
    TypeParam quadratic;
    std::vector<NodeTopology*> n;
    for (int i = 0; i < 6; ++i) {
        n.push_back(quadratic.add_node(std::make_unique<NodeTopology>(Coord{1.0 * i, 1.0 * (i % 2), 0.0})));
    }
    quadratic.add_element()->initialize(GeomType::T2D6N, n, false, false);
    quadratic.renumber();
    EXPECT_TRUE(throws_orvik([&] { get_enclosed_volume(quadratic); },
                             OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                             "The enclosed volume needs a surface of linear triangles, quadrilaterals or "
                             "polygons; element 0 has type 25.",
                             kFile, "get_enclosed_volume"));
    TypeParam flat = closed_surface<TypeParam>(true, 0.0, 1.0, false);
    flat.get_nodes().back()->get_coords().resize(2);
    EXPECT_TRUE(throws_orvik([&] { get_enclosed_volume(flat); }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                             "The enclosed volume needs nodes with three coordinates; node 3 has 2.", kFile,
                             "get_enclosed_volume"));
}

TYPED_TEST(MeshSearch, RemovalsAndTheirRefusal) {
    TypeParam mesh;
    OrvikTest::make_hex_grid(mesh, 4, 1, 1);
    mesh.build_vectors();
    EXPECT_THROW(remove_elements_using_box(mesh, {0, 0, 0}, {0.5, 1, 1}, true), OrvikException);
    EXPECT_THROW(remove_elements_on_plane(mesh, 0, 0.125, 0.01), OrvikException);
    EXPECT_EQ(mesh.get_num_elements(), 4u);
    mesh.clear_vectors();
    // Centroids at x = 0.125, 0.375, 0.625, 0.875.
    remove_elements_using_box(mesh, {0, 0, 0}, {0.5, 1, 1}, true);
    EXPECT_EQ(mesh.get_num_elements(), 2u);
    remove_elements_on_plane(mesh, 0, 0.875, 1e-9);
    ASSERT_EQ(mesh.get_num_elements(), 1u);
    EXPECT_DOUBLE_EQ(mesh.get_first_element()->get_centroid()[0], 0.625);
    EXPECT_THROW(remove_elements_on_plane(mesh, 5, 0.0, 1e-9), OrvikException);
    EXPECT_EQ(mesh.get_num_elements(), 1u);
}

} // namespace meshsearch_test
