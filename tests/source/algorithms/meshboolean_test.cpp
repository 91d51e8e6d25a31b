// Surface boolean adaptor: record conversions (refusals, bit-exact round trip), the shared-edge map,
// edge length statistics and the collapse of short shared edges, over both mesh forms where the mesh
// form matters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "source/algorithms/meshboolean.h"
#include "source/algorithms/meshboolean_crossing.h"
#include "support/exceptiontext.h"
#include "support/gridmeshes.h"
#include "support/meshlistings.h"
#include "support/scratchdir.h"
#include "support/streamcapture.h"

using namespace OrvikMesh;

namespace meshboolean_test {

using Coords = std::vector<double>;
using OrvikTest::node_list;
constexpr const char* kFile = "source/algorithms/meshboolean";

// Local numbers of the nodes of every element, element by element.
template <class MeshT>
std::vector<std::vector<std::uint32_t>> connectivity_numbers(const MeshT& mesh) {
    std::vector<std::vector<std::uint32_t>> rows;
    for (const auto& e : mesh.get_elements()) {
        std::vector<std::uint32_t> row;
        for (const NodeTopology* n : e->get_connectivity()) {
            row.push_back(n->get_number());
        }
        rows.push_back(row);
    }
    return rows;
}

template <class MeshT>
std::vector<std::uint32_t> numbers_of(const MeshT& mesh) {
    std::vector<std::uint32_t> numbers;
    for (const auto& n : mesh.get_nodes()) {
        numbers.push_back(n->get_number());
    }
    for (const auto& e : mesh.get_elements()) {
        numbers.push_back(e->get_number());
    }
    return numbers;
}

template <class MeshT>
void add_triangles(MeshT& mesh, const std::vector<NodeTopology*>& nodes,
                   const std::vector<std::array<int, 3>>& triangles) {
    for (const auto& t : triangles) {
        OrvikTest::add_element(mesh, GeomType::T2D3N, {nodes[t[0]], nodes[t[1]], nodes[t[2]]});
    }
}

// A closed, outward bipyramid over an equator of points at the given angles (degrees, increasing) on the
// unit circle in z = 0, apexes at z = +-1. Nodes: equator points 0..n-1, top n, bottom n + 1.
template <class MeshT>
void make_bipyramid(MeshT& mesh, const std::vector<double>& anglesDegrees, bool reverseElementOrder = false) {
    std::vector<Coords> coords;
    for (const double a : anglesDegrees) {
        const double r = a * std::acos(-1.0) / 180.0;
        coords.push_back({std::cos(r), std::sin(r), 0.0});
    }
    coords.push_back({0.0, 0.0, 1.0});
    coords.push_back({0.0, 0.0, -1.0});
    const auto nodes = OrvikTest::add_nodes(mesh, coords);
    const int n = static_cast<int>(anglesDegrees.size());
    std::vector<std::array<int, 3>> triangles;
    for (int i = 0; i < n; ++i) {
        triangles.push_back({i, (i + 1) % n, n});
    }
    for (int i = 0; i < n; ++i) {
        triangles.push_back({(i + 1) % n, i, n + 1});
    }
    if (reverseElementOrder) {
        std::reverse(triangles.begin(), triangles.end());
    }
    add_triangles(mesh, nodes, triangles);
}

// Whether every directed side of the mesh's triangles is met once and its reverse once.
template <class MeshT>
bool closed(const MeshT& mesh) {
    std::map<std::pair<const NodeTopology*, const NodeTopology*>, int> sides;
    for (const auto& e : mesh.get_elements()) {
        const auto& c = e->get_connectivity();
        for (std::size_t k = 0; k < c.size(); ++k) {
            ++sides[{c[k], c[(k + 1) % c.size()]}];
        }
    }
    for (const auto& [side, count] : sides) {
        if (count != 1 || sides.count({side.second, side.first}) == 0) {
            return false;
        }
    }
    return true;
}

template <class MeshT>
std::set<const NodeTopology*> used_nodes(const MeshT& mesh) {
    std::set<const NodeTopology*> used;
    for (const auto& e : mesh.get_elements()) {
        used.insert(e->get_connectivity().begin(), e->get_connectivity().end());
    }
    return used;
}

template <class MeshT>
class MeshBooleanForms : public testing::Test {};
using MeshForms = testing::Types<StandardMesh, FMMesh>;
TYPED_TEST_SUITE(MeshBooleanForms, MeshForms);

// ---- get_kerf_mesh refusals ------------------------------------------------------------------------------

TYPED_TEST(MeshBooleanForms, RefusedSurfacesAreLeftUntouched) {
    struct Case {
        const char* name;
        std::function<void(TypeParam&)> build;
        std::string message;
        bool fixedLine;
    };
    const std::vector<Case> cases = {
        {"one quadrilateral",
         [](TypeParam& m) {
             const auto n = OrvikTest::add_nodes(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
             OrvikTest::add_element(m, GeomType::Q2D4N, n);
         },
         "The surface mesh must be composed of linear triangle surface elements for a boolean operation.",
         true},
        {"a triangle after a quadrilateral",
         [](TypeParam& m) {
             const auto n = OrvikTest::add_nodes(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
             OrvikTest::add_element(m, GeomType::T2D3N, {n[0], n[1], n[2]});
             OrvikTest::add_element(m, GeomType::Q2D4N, n);
         },
         "The surface mesh must be composed of linear triangle surface elements for a boolean operation.",
         true},
        {"two coordinates",
         [](TypeParam& m) {
             const auto n = OrvikTest::add_nodes(m, {{0, 0}, {1, 0}, {0, 1}});
             OrvikTest::add_element(m, GeomType::T2D3N, n);
         },
         "The surface mesh must be 3D for boolean operations.", true},
        {"a later node with two coordinates",
         [](TypeParam& m) {
             const auto n = OrvikTest::add_nodes(m, {{0, 0, 0}, {1, 0, 0}, {0, 1}});
             OrvikTest::add_element(m, GeomType::T2D3N, n);
         },
         "The surface mesh must be 3D for boolean operations.", true},
        {"no nodes", [](TypeParam&) {}, "The surface mesh for a boolean operation has no nodes.", false},
        {"no elements",
         [](TypeParam& m) {
             OrvikTest::add_nodes(m, {{0, 0, 0}});
         },
         "The surface mesh for a boolean operation has no elements.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TypeParam mesh;
        c.build(mesh);
        std::uint32_t k = 7;
        for (auto& n : mesh.get_nodes()) {
            n->set_number(k);
            n->set_local_number(k++);
        }
        for (auto& e : mesh.get_elements()) {
            e->set_number(k);
            e->set_local_number(k++);
        }
        const auto before = numbers_of(mesh);
        const OrvikException e =
            OrvikTest::thrown_by([&] { OrvikKerf::OwnedKerfRecord r(get_kerf_mesh(mesh)); });
        EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_GENERAL);
        EXPECT_TRUE(OrvikTest::has_text(e, c.message, "ERR_GENERAL", kFile, "", "get_kerf_mesh"));
        if (c.fixedLine) {
            const std::string line = c.message.find("3D") != std::string::npos ? ":158 in" : ":156 in";
            EXPECT_NE(std::string(e.what()).find(line), std::string::npos) << e.what();
        }
        EXPECT_EQ(numbers_of(mesh), before);
    }
}

// ---- conversions both ways
// ---------------------------------------------------------------------------------

TYPED_TEST(MeshBooleanForms, RecordRoundTripIsBitExact) {
    // Coordinates without a short decimal form, signed zeros, subnormals and extremes; the triangles in
    // an order and orientation that no renumbering would give by accident.
    const std::vector<Coords> coords = {{1.0 / 3.0, 0.1, -0.0},
                                        {std::numeric_limits<double>::denorm_min(), 2.0 / 3.0, 1e300},
                                        {-std::numeric_limits<double>::max(), 0.0, 7.0},
                                        {std::nextafter(1.0, 2.0), -1.0 / 7.0, 3.0e-310}};
    const std::vector<std::array<int, 3>> triangles = {{2, 1, 0}, {0, 3, 2}, {3, 1, 2}, {1, 3, 0}};
    TypeParam mesh;
    add_triangles(mesh, OrvikTest::add_nodes(mesh, coords), triangles);
    OrvikKerf::OwnedKerfRecord record(get_kerf_mesh(mesh));
    const auto& r = record.get();
    ASSERT_EQ(r.vertex_count, 4u);
    ASSERT_EQ(r.triangle_count, 4u);
    EXPECT_EQ(numbers_of(mesh), (std::vector<std::uint32_t>{0, 1, 2, 3, 0, 1, 2, 3}));
    for (std::size_t i = 0; i < coords.size(); ++i) {
        EXPECT_EQ(std::memcmp(r.vertex_coords + 3 * i, coords[i].data(), 3 * sizeof(double)), 0) << i;
    }
    for (std::size_t j = 0; j < triangles.size(); ++j) {
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(r.triangle_indices[3 * j + k], static_cast<std::uint32_t>(triangles[j][k]));
        }
    }

    // Back into a mesh that holds something else and has its lookup vectors built.
    TypeParam target;
    add_triangles(target, OrvikTest::add_nodes(target, {{9, 9, 9}, {8, 8, 8}, {7, 7, 7}}), {{0, 1, 2}});
    target.renumber();
    target.build_vectors();
    set_mesh_from_kerf_mesh(r, target);
    EXPECT_FALSE(target.vectors_built());
    ASSERT_EQ(target.get_num_nodes(), 4u);
    ASSERT_EQ(target.get_num_elements(), 4u);
    std::size_t i = 0;
    for (const auto& n : target.get_nodes()) {
        EXPECT_EQ(n->get_number(), i);
        ASSERT_EQ(n->get_dimension(), 3u);
        EXPECT_EQ(std::memcmp(n->get_coords().data(), coords[i].data(), 3 * sizeof(double)), 0) << i;
        ++i;
    }
    std::vector<std::vector<std::uint32_t>> expected;
    for (const auto& t : triangles) {
        expected.push_back({static_cast<std::uint32_t>(t[0]), static_cast<std::uint32_t>(t[1]),
                            static_cast<std::uint32_t>(t[2])});
    }
    EXPECT_EQ(connectivity_numbers(target), expected);
    for (const auto& e : target.get_elements()) {
        EXPECT_EQ(e->get_type(), GeomType::T2D3N);
        EXPECT_TRUE(e->get_orientations().empty());
    }
}

TEST(MeshBoolean, MalformedRecordsAreRefusedBeforeTheMeshChanges) {
    std::vector<std::uint32_t> indices = {0, 1, 3};
    std::vector<double> xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    struct Case {
        const char* name;
        OrvikKerf::KerfSurfaceMesh record;
        std::string textPart;
    };
    const std::vector<Case> cases = {
        {"index equal to the vertex count", {1, 3, indices.data(), xyz.data()}, "refers to vertex 3 of 3"},
        {"no coordinates behind a count", {1, 3, indices.data(), nullptr}, "no array behind a nonzero count"},
        {"no indices behind a count", {1, 3, nullptr, xyz.data()}, "no array behind a nonzero count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandardMesh mesh;
        make_bipyramid(mesh, {0, 120, 240});
        OrvikTest::expect_orvik_error([&] { set_mesh_from_kerf_mesh(c.record, mesh); },
                                      OrvikErrorCode::ERR_GENERAL, {c.textPart, kFile});
        EXPECT_EQ(mesh.get_num_nodes(), 5u);
        EXPECT_EQ(mesh.get_num_elements(), 6u);
    }
}

// ---- statistics
// ---------------------------------------------------------------------------------------------

TEST(MeshBoolean, EdgeLengthStatistics) {
    StandardMesh mesh;
    // A 3-4-5 triangle and a copy of its side 3: lengths 3, 4, 5, 3, 3, 3*sqrt(2).
    const auto n = OrvikTest::add_nodes(mesh, {{0, 0, 0}, {3, 0, 0}, {3, 4, 0}, {0, 3, 0}});
    add_triangles(mesh, n, {{0, 1, 2}, {0, 1, 3}});
    double mean = 0, deviation = 0, minimum = 0, maximum = 0;
    get_edge_length_statistics(mesh, mean, deviation, minimum, maximum);
    const std::vector<double> lengths = {3, 4, 5, 3, 3 * std::sqrt(2.0), 3};
    double expectedMean = 0;
    for (double l : lengths) {
        expectedMean += l / lengths.size();
    }
    double variance = 0;
    for (double l : lengths) {
        variance += (l - expectedMean) * (l - expectedMean) / lengths.size();
    }
    EXPECT_NEAR(mean, expectedMean, 1e-14);
    EXPECT_NEAR(deviation, std::sqrt(variance), 1e-14);
    EXPECT_EQ(minimum, 3.0);
    EXPECT_EQ(maximum, 5.0);

    StandardMesh empty;
    OrvikTest::add_nodes(empty, {{0, 0, 0}});
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { get_edge_length_statistics(empty, mean, deviation, minimum, maximum); },
        OrvikErrorCode::ERR_GENERAL, "The mesh has no elements to take edge length statistics of.", kFile,
        "get_edge_length_statistics"));
}

// ---- the shared-edge map
// ------------------------------------------------------------------------------------

TEST(MeshBoolean, EdgeMapOfSurfacePairs) {
    {
        SCOPED_TRACE("disjoint surfaces");
        StandardMesh a, b;
        make_bipyramid(a, {0, 120, 240});
        make_bipyramid(b, {0, 120, 240});
        for (auto& n : b.get_nodes()) {
            n->get_coords()[0] += 5.0;
        }
        EXPECT_TRUE(get_edge_map_for_mesh_pair(a, b).empty());
    }
    {
        SCOPED_TRACE("equal surfaces, B's elements in reverse order");
        StandardMesh a, b;
        make_bipyramid(a, {0, 100, 200, 280});
        make_bipyramid(b, {0, 100, 200, 280}, true);
        const BtoAEdgeMap map = get_edge_map_for_mesh_pair(a, b);
        EXPECT_EQ(map.size(), 3 * b.get_num_elements()); // every record of every B triangle
        std::set<EdgeTopology*> targets;
        for (const auto& [edgeB, edgeA] : map) {
            const auto& nb = edgeB->get_connectivity();
            const auto& na = edgeA->get_connectivity();
            const bool same =
                (nb[0]->get_coords() == na[0]->get_coords() && nb[1]->get_coords() == na[1]->get_coords()) ||
                (nb[0]->get_coords() == na[1]->get_coords() && nb[1]->get_coords() == na[0]->get_coords());
            EXPECT_TRUE(same);
            targets.insert(edgeA.get());
        }
        EXPECT_EQ(targets.size(), 12u); // each undirected edge has one A record
    }
    {
        // B: a tetrahedron with two corners on A's equator points 0 and 1, at identical coordinates or
        // moved off them (twins are paired by identical coordinates: points a rounding apart are
        // distinct, however close).
        const struct {
            const char* name;
            double offset; // added to x of the first corner and taken from y of the second
            std::size_t mapped;
        } rows[] = {{"identical coordinates", 0.0, 2u},
                    {"half the node tolerance apart", 0.5 * NodeTopology::get_tolerance(), 0u},
                    {"one rounding apart", std::numeric_limits<double>::denorm_min(), 0u}};
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string("B touches A along one edge, ") + row.name);
            StandardMesh a, b;
            make_bipyramid(a, {0, 120, 240});
            const auto nodesA = node_list(a);
            const Coords p0 = nodesA[0]->get_coords();
            const Coords p1 = nodesA[1]->get_coords();
            const Coords q0{row.offset == 0.0 ? p0[0] : std::nextafter(p0[0] + row.offset, 2.0), p0[1],
                            p0[2]};
            const Coords q1{p1[0], row.offset == 0.0 ? p1[1] : std::nextafter(p1[1] - row.offset, -2.0),
                            p1[2]};
            const auto n = OrvikTest::add_nodes(b, {q0, q1, {2, 2, 0.5}, {2, 2, -0.5}});
            add_triangles(b, n, {{0, 1, 2}, {1, 0, 3}, {0, 2, 3}, {1, 3, 2}});
            const BtoAEdgeMap map = get_edge_map_for_mesh_pair(a, b);
            ASSERT_EQ(map.size(), row.mapped); // the edge's record in each of its two B triangles
            for (const auto& [edgeB, edgeA] : map) {
                const std::set<NodeTopology*> ends(edgeA->get_connectivity().begin(),
                                                   edgeA->get_connectivity().end());
                EXPECT_EQ(ends, (std::set<NodeTopology*>{nodesA[0], nodesA[1]}));
            }
        }
    }
}

// A holds two bipyramids whose top apexes are two nodes, at the same point or apart; a B like either
// of them has twins for its used nodes. Only two used nodes at identical coordinates are refused: A is
// written, the point printed, and the mapping refused. Nodes a rounding apart, or an unused node at
// the point of a used one, are no fault.
TEST(MeshBoolean, OnlyNodesOfAAtOnePointAreWrittenReportedAndRefused) {
    const double t = 0.5 * NodeTopology::get_tolerance();
    const struct {
        const char* name;
        Coords secondApex; // where the second bipyramid's top apex lies (the first's is at (0, 0, 1))
        bool unusedNode;   // an unused node at (0, 0, -1), the first's bottom apex
        bool refused;
    } rows[] = {
        {"two used nodes at one point", {0, 0, 1}, false, true},
        {"two used nodes half a node tolerance apart", {t, -t, 1.0 + t}, false, false},
        {"two used nodes one rounding apart", {0, 0, std::nextafter(1.0, 2.0)}, false, false},
        {"an unused node at the point of a used one", {0, 0, 3}, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OrvikTest::ScratchDir dir;
        OrvikTest::WorkingDirGuard guard(dir.path());
        StandardMesh a, b;
        make_bipyramid(a, {0, 120, 240});
        make_bipyramid(b, {0, 120, 240});
        // The second bipyramid: equator at z = 2 (clear of the first), top apex where the row says,
        // bottom apex below the equator at (0, 0, 1.5).
        std::vector<Coords> second;
        for (const double angle : {0.0, 120.0, 240.0}) {
            const double r = angle * std::acos(-1.0) / 180.0;
            second.push_back({std::cos(r) + 3.0, std::sin(r), 2.0});
        }
        const auto n =
            OrvikTest::add_nodes(a, {second[0], second[1], second[2], row.secondApex, {3, 0, 1.5}});
        add_triangles(a, n, {{0, 1, 3}, {1, 2, 3}, {2, 0, 3}, {1, 0, 4}, {2, 1, 4}, {0, 2, 4}});
        if (row.unusedNode) {
            a.add_node(Coords{0, 0, -1});
        }
        OrvikTest::StreamCapture out(std::cout);
        if (!row.refused) {
            EXPECT_EQ(get_edge_map_for_mesh_pair(a, b).size(), 3 * b.get_num_elements());
            EXPECT_EQ(out.text(), "");
            EXPECT_FALSE(std::filesystem::exists(dir.path() / "ProblemMeshDuringMapping.vtk"));
            continue;
        }
        EXPECT_TRUE(OrvikTest::throws_orvik(
            [&] { get_edge_map_for_mesh_pair(a, b); }, OrvikErrorCode::ERR_GENERAL,
            "When adjusting nodes, surfaceA had nodes that were too close together given the tolernace.  "
            "Considering tightening the tolerance or fixing surfaceA.",
            kFile, "get_edge_map_for_mesh_pair"));
        EXPECT_EQ(out.text(), "Duplicate node at: 0, 0, 1\n");
        std::ifstream file(dir.path() / "ProblemMeshDuringMapping.vtk");
        ASSERT_TRUE(file.good());
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_EQ(text.str().rfind("# vtk DataFile Version 2.0\n", 0), 0u);
        EXPECT_NE(text.str().find("POINTS 10 "), std::string::npos);
    }
}

// ---- the collapse
// --------------------------------------------------------------------------------------------

// The factor whose threshold (factor x B's mean edge length) is exactly `length`, when one exists.
double factor_for_threshold(StandardMesh& b, double length) {
    double mean = 0, deviation = 0, minimum = 0, maximum = 0;
    get_edge_length_statistics(b, mean, deviation, minimum, maximum);
    double factor = length / mean;
    for (int step = 0; step < 8 && factor * mean != length; ++step) {
        factor = std::nextafter(factor, factor * mean < length ? 2.0 : 0.0);
    }
    EXPECT_EQ(factor * mean, length);
    return factor;
}

TEST(MeshBoolean, ShortSharedEdgeCollapsesAtTheThresholdFromBelowOnly) {
    // Hexagonal bipyramids A and B at the same points (B's elements in reverse order); the equator side
    // from 0 to 5 degrees is the only short edge.
    const std::vector<double> angles = {0, 5, 120, 180, 240, 300};
    StandardMesh a, b;
    make_bipyramid(a, angles);
    make_bipyramid(b, angles, true);
    const double shortLength = distance(node_list(b)[0]->get_coords(), node_list(b)[1]->get_coords());
    const double factor = factor_for_threshold(b, shortLength);

    // Exactly at the threshold: kept.
    CollapseCounts counts = collapse_short_mapped_edges(a, b, factor);
    EXPECT_EQ(counts.collapsed, 0u);
    EXPECT_EQ(counts.skipped, 0u);
    EXPECT_EQ(a.get_num_elements(), 12u);
    EXPECT_EQ(b.get_num_elements(), 12u);

    // Slightly above: the edge collapses in both, two triangles leave each, no node leaves.
    counts = collapse_short_mapped_edges(a, b, std::nextafter(factor, 2.0));
    EXPECT_EQ(counts.collapsed, 1u);
    EXPECT_EQ(counts.skipped, 0u);
    EXPECT_EQ(a.get_num_elements(), 10u);
    EXPECT_EQ(b.get_num_elements(), 10u);
    EXPECT_EQ(a.get_num_nodes(), 8u);
    EXPECT_EQ(b.get_num_nodes(), 8u);
    EXPECT_TRUE(closed(a));
    EXPECT_TRUE(closed(b));
    EXPECT_FALSE(a.parents_updated());
    EXPECT_FALSE(b.parents_updated());
    // The same point survives in both.
    const auto usedA = used_nodes(a);
    const auto usedB = used_nodes(b);
    ASSERT_EQ(usedA.size(), 7u);
    ASSERT_EQ(usedB.size(), 7u);
    std::set<Coords> pointsA, pointsB;
    for (const NodeTopology* n : usedA) {
        pointsA.insert(n->get_coords());
    }
    for (const NodeTopology* n : usedB) {
        pointsB.insert(n->get_coords());
    }
    EXPECT_EQ(pointsA, pointsB);
    // Every parent query now rebuilds the lists first: none names a removed element.
    a.update_parents();
    for (const auto& n : a.get_nodes()) {
        for (const auto* e : a.get_parent_elements_of_node(n.get())) {
            EXPECT_EQ(e->get_type(), GeomType::T2D3N);
        }
    }
}

TEST(MeshBoolean, CollapsesThatWouldBreakTheSurfaceAreSkippedInBoth) {
    {
        SCOPED_TRACE("tetrahedron: the link condition fails");
        StandardMesh a, b;
        for (StandardMesh* m : {&a, &b}) {
            const auto n = OrvikTest::add_nodes(*m, {{0, 0, 0}, {0.01, 0, 0}, {0, 1, 0}, {0, 0, 1}});
            add_triangles(*m, n, {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
        }
        const CollapseCounts counts = collapse_short_mapped_edges(a, b, 0.5);
        EXPECT_EQ(counts.collapsed, 0u);
        EXPECT_GE(counts.skipped, 1u);
        EXPECT_EQ(a.get_num_elements(), 4u);
        EXPECT_EQ(b.get_num_elements(), 4u);
    }
    {
        SCOPED_TRACE("a remaining triangle would turn over");
        // A bipyramid over a crooked equator of five points; the side from point 0 to point 1 is the
        // only short one (0.11 of the mean; every other side is above 0.52 of it). Its record in A is
        // that of the last triangle holding it, (1, 0, bottom): point 0 would go onto point 1, which
        // turns the triangle (4, 0, top) over (its normal by more than 90 degrees).
        StandardMesh a, b;
        for (StandardMesh* m : {&a, &b}) {
            const auto n = OrvikTest::add_nodes(*m, {{0.52, -0.47, 0.18},
                                                     {0.4, -0.57, 0.19},
                                                     {-1.15, 0.77, -0.21},
                                                     {-1.03, -0.65, 0.46},
                                                     {0.76, -0.9, -0.37},
                                                     {0, 0, 1},
                                                     {0, 0, -1}});
            std::vector<std::array<int, 3>> triangles;
            for (int i = 0; i < 5; ++i) {
                triangles.push_back({i, (i + 1) % 5, 5});
            }
            for (int i = 0; i < 5; ++i) {
                triangles.push_back({(i + 1) % 5, i, 6});
            }
            add_triangles(*m, n, triangles);
        }
        const CollapseCounts counts = collapse_short_mapped_edges(a, b, 0.2);
        EXPECT_EQ(counts.collapsed, 0u);
        EXPECT_EQ(counts.skipped, 1u);
        EXPECT_EQ(a.get_num_elements(), 10u);
        EXPECT_EQ(b.get_num_elements(), 10u);
    }
    {
        SCOPED_TRACE("a remaining triangle would become a needle");
        // A pyramid over a flat, convex base in z = 0 whose triangulation has three inner points: Q (1)
        // and, beside it, K (2) and R (3), 0.05 apart (the only short side). K lies 1e-13 off the line
        // from P (0) through Q. The side's record in A is that of the last triangle holding it, (K, R, X),
        // so R would go onto K: the triangle (P, Q, R) would become (P, Q, K), a needle (twice its area
        // below 1e-13 of its longest side squared) that the fill refuses as having no area. It turns no
        // triangle over and crosses nothing.
        StandardMesh a, b;
        for (StandardMesh* m : {&a, &b}) {
            const auto n = OrvikTest::add_nodes(*m, {{0, 0, 0},
                                                     {1, 0, 0},
                                                     {1.1, 1e-13, 0},
                                                     {1.1, 0.05, 0},
                                                     {1.3, 0.03, 0},
                                                     {1.2, -0.3, 0},
                                                     {0.9, -0.3, 0},
                                                     {1.2, 0.4, 0},
                                                     {0.8, 0.4, 0},
                                                     {0.65, 0.05, 1}});
            add_triangles(*m, n,
                          {{0, 1, 6},
                           {0, 3, 1},
                           {1, 2, 6},
                           {1, 3, 2},
                           {2, 5, 6},
                           {2, 4, 5},
                           {2, 3, 4},
                           {3, 7, 4},
                           {3, 8, 7},
                           {3, 0, 8},
                           {0, 6, 9},
                           {6, 5, 9},
                           {5, 4, 9},
                           {4, 7, 9},
                           {7, 8, 9},
                           {8, 0, 9}});
        }
        const CollapseCounts counts = collapse_short_mapped_edges(a, b, 0.1);
        EXPECT_EQ(counts.collapsed, 0u);
        EXPECT_EQ(counts.skipped, 1u);
        EXPECT_EQ(a.get_num_elements(), 16u);
        EXPECT_EQ(b.get_num_elements(), 16u);
        EXPECT_TRUE(closed(a));
        EXPECT_TRUE(closed(b));
    }
}

// The exact crossing test of two triangles of one surface, by the corners they share.
TEST(MeshBoolean, TrianglesCrossOnlyBeyondTheCornersTheyShare) {
    const CrossingTriangle base{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
    struct Case {
        const char* name;
        CrossingTriangle other;
        std::array<int, 3> sharedInOther;
        bool cross;
    };
    const Case cases[] = {
        {"edge shared, other side of it", {{{1, 0, 0}, {0, 0, 0}, {0.5, -1, 0}}}, {1, 0, -1}, false},
        {"edge shared, folded onto it", {{{1, 0, 0}, {0, 0, 0}, {0.2, 0.2, 0}}}, {1, 0, -1}, true},
        {"edge shared, folded to 1e-12 off its plane",
         {{{1, 0, 0}, {0, 0, 0}, {0.2, 0.2, 1e-12}}},
         {1, 0, -1},
         false},
        {"corner shared, the other side passes through",
         {{{0, 0, 0}, {0.3, 0.3, -1}, {0.3, 0.3, 1}}},
         {0, -1, -1},
         true},
        {"corner shared, the other stands apart", {{{0, 0, 0}, {-1, 0, 1}, {-1, 1, 1}}}, {0, -1, -1}, false},
        {"nothing shared, crossing", {{{0.2, 0.2, -1}, {0.2, 0.2, 1}, {0.3, -1, 0}}}, {-1, -1, -1}, true},
        {"nothing shared, touching at a point of a side",
         {{{0.5, 0, 0}, {0.5, -1, 1}, {0.5, -1, -1}}},
         {-1, -1, -1},
         true},
        {"nothing shared, apart", {{{2, 2, 2}, {3, 2, 2}, {2, 3, 2}}}, {-1, -1, -1}, false},
        {"a triangle without area is passed over",
         {{{0.1, 0.1, -1}, {0.1, 0.1, 0}, {0.1, 0.1, 1}}},
         {-1, -1, -1},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(triangles_cross(base, c.other, c.sharedInOther), c.cross);
        std::array<int, 3> reverse{-1, -1, -1};
        for (int i = 0; i < 3; ++i) {
            if (c.sharedInOther[i] >= 0) {
                reverse[c.sharedInOther[i]] = i;
            }
        }
        EXPECT_EQ(triangles_cross(c.other, base, reverse), c.cross);
    }
}

// ---- crossings among several surfaces, enclosed volume
// -------------------------------------------------------------------------

using Solid = std::pair<std::vector<CrossingPoint>, std::vector<std::array<int, 3>>>;

// The unit cube at `origin` (12 outward triangles); with `otherDiagonal`, its face z = origin z is
// split by its other diagonal.
Solid cube_solid(const CrossingPoint& origin, bool otherDiagonal = false) {
    std::vector<CrossingPoint> points;
    for (int k = 0; k < 8; ++k) {
        points.push_back({origin[0] + (k & 1), origin[1] + ((k >> 1) & 1), origin[2] + ((k >> 2) & 1)});
    }
    std::vector<std::array<int, 3>> triangles = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6},
                                                 {0, 1, 5}, {0, 5, 4}, {2, 6, 7}, {2, 7, 3},
                                                 {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    if (otherDiagonal) {
        triangles[0] = {0, 2, 1};
        triangles[1] = {2, 3, 1};
    }
    return {points, triangles};
}

// Two pyramids on one square base (0, 0, 0), (1, 0, 0), (1, 1, h), (0, 1, 0), the lower (apex at
// z = -1) splitting it by the diagonal from (1, 0, 0) to (0, 1, 0), the upper (apex at z = 1) by the
// other: with h > 0 a thin gap opens between them (they touch along the base's sides), with h < 0 the
// upper dips into the lower although no two of their triangles cross.
std::pair<Solid, Solid> pyramids_on_a_bent_base(double h) {
    const std::vector<CrossingPoint> base{{0, 0, 0}, {1, 0, 0}, {1, 1, h}, {0, 1, 0}};
    Solid lower{base, {{0, 1, 3}, {1, 2, 3}, {0, 4, 1}, {1, 4, 2}, {2, 4, 3}, {3, 4, 0}}};
    lower.first.push_back({0.5, 0.5, -1});
    Solid upper{base, {{0, 2, 1}, {0, 3, 2}, {0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}}};
    upper.first.push_back({0.5, 0.5, 1});
    return {lower, upper};
}

std::vector<SurfaceTriangle> triangles_of(const std::vector<Solid>& solids) {
    std::vector<SurfaceTriangle> all;
    for (std::size_t s = 0; s < solids.size(); ++s) {
        for (const auto& t : solids[s].second) {
            SurfaceTriangle triangle;
            triangle.surface = s;
            for (std::size_t k = 0; k < 3; ++k) {
                triangle.corners[k] = solids[s].first[static_cast<std::size_t>(t[k])];
            }
            all.push_back(triangle);
        }
    }
    return all;
}

// Closed, outward surfaces together: touching on a common face, along an edge or at a point is no
// crossing; crossing faces, a common face split two ways (lying over each other) and two surfaces whose
// wedges about a common edge overlap without any of their triangles crossing are.
TEST(MeshBoolean, FirstCrossingAmongSurfacesSeesOverlapsOnly) {
    const auto bent = [](double h) {
        const auto pair = pyramids_on_a_bent_base(h);
        return std::vector<Solid>{pair.first, pair.second};
    };
    const struct {
        const char* name;
        std::vector<Solid> solids;
        bool crossing;
        std::size_t surfaceFirst;
        std::size_t surfaceSecond;
    } rows[] = {
        {"one cube", {cube_solid({0, 0, 0})}, false, 0, 0},
        {"cubes on a common face, split alike", {cube_solid({0, 0, -1}), cube_solid({0, 0, 0})}, false, 0, 0},
        {"cubes along a common edge", {cube_solid({0, 0, 0}), cube_solid({1, 1, 0})}, false, 0, 0},
        {"cubes at a common corner", {cube_solid({0, 0, 0}), cube_solid({1, 1, 1})}, false, 0, 0},
        {"cubes apart", {cube_solid({0, 0, 0}), cube_solid({1.5, 0, 0})}, false, 0, 0},
        {"cubes on a common face, split two ways",
         {cube_solid({0, 0, -1}), cube_solid({0, 0, 0}, true)},
         true,
         0,
         1},
        {"cubes overlapping by half", {cube_solid({0, 0, 0}), cube_solid({0.5, 0.25, 0.25})}, true, 0, 1},
        {"a cube and another inside it touching its face",
         {cube_solid({0, 0, 0}), Solid{{{0.2, 0.2, 0}, {0.8, 0.2, 0}, {0.5, 0.8, 0}, {0.5, 0.5, 0.5}},
                                       {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}}}},
         true,
         0,
         1},
        {"pyramids with a gap between them", bent(0.1), false, 0, 0},
        {"pyramids dipping into each other", bent(-0.1), true, 0, 1},
        {"pyramids dipping into each other by 1e-15", bent(-1e-15), true, 0, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<SurfaceTriangle> triangles = triangles_of(row.solids);
        const std::optional<SurfaceCrossing> crossing = find_first_crossing(triangles);
        ASSERT_EQ(crossing.has_value(), row.crossing);
        if (crossing) {
            EXPECT_LT(crossing->first, crossing->second);
            EXPECT_EQ(triangles[crossing->first].surface, row.surfaceFirst);
            EXPECT_EQ(triangles[crossing->second].surface, row.surfaceSecond);
        }
    }
    // A face listed twice within one surface crosses it.
    Solid doubled = cube_solid({0, 0, 0});
    doubled.second.push_back(doubled.second.front());
    EXPECT_TRUE(find_first_crossing(triangles_of({doubled})).has_value());
}

// The sign of the enclosed volume, decided exactly: a cube and its reverse, a flat closed surface (two
// triangles back to back) and nothing.
TEST(MeshBoolean, EnclosedVolumeSignIsExact) {
    const auto sign = [](const Solid& solid) {
        std::vector<double> coords;
        for (const CrossingPoint& p : solid.first) {
            coords.insert(coords.end(), p.begin(), p.end());
        }
        std::vector<std::uint32_t> indices;
        for (const auto& t : solid.second) {
            for (const int k : t) {
                indices.push_back(static_cast<std::uint32_t>(k));
            }
        }
        return enclosed_volume_sign(coords.data(), indices.data(), solid.second.size());
    };
    Solid cube = cube_solid({1e8, -3, 0.1});
    EXPECT_EQ(sign(cube), 1);
    for (auto& t : cube.second) {
        std::swap(t[1], t[2]);
    }
    EXPECT_EQ(sign(cube), -1);
    const Solid flat{{{0, 0, 0}, {1, 0.1, 0.3}, {0.3, 1, 1e-17}}, {{0, 1, 2}, {0, 2, 1}}};
    EXPECT_EQ(sign(flat), 0);
    EXPECT_EQ(sign(Solid{}), 0);
}

TEST(MeshBoolean, CollapseRefusesMeshesWithLookupVectors) {
    StandardMesh a, b;
    make_bipyramid(a, {0, 5, 120, 240});
    make_bipyramid(b, {0, 5, 120, 240});
    b.renumber();
    b.build_vectors();
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { collapse_short_mapped_edges(a, b, 0.5); }, OrvikErrorCode::ERR_LOGIC_GENERAL,
        "Cannot remove an object when storing vectors.", kFile, "collapse_short_mapped_edges"));
    EXPECT_EQ(a.get_num_elements(), 8u);
    EXPECT_EQ(b.get_num_elements(), 8u);
    EXPECT_FALSE(a.parents_updated());
}

} // namespace meshboolean_test
