// Tests of the internal shortcuts of the matrix stage for the unit-cell faces against the plain operations
// they stand for, and of the rims of the tows in a face graph: the pairing of the points of two face graphs,
// the translation of a face mesh onto the opposite face (refused across domains or when a triangle turns
// over), and the one triangulation that caps across the box take.

#include "matrix_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace textile_matrix_faceinternals_test {

using namespace OrvikTextileTest;

// A face graph by hand: the points, the segments as index pairs, the holes.
OrvikMesh::detail::UnitCellFaceGraph face_graph(const std::vector<std::vector<double>>& points,
                                                const std::vector<std::vector<int>>& segments,
                                                const std::vector<std::vector<double>>& holes = {}) {
    OrvikMesh::detail::UnitCellFaceGraph graph;
    graph.axes = {0, 1};
    graph.points = points;
    graph.segments = segments;
    graph.holes = holes;
    graph.maxArea = 0.02;
    return graph;
}

// The points of two face graphs pair up when each point of the first has exactly one point of the second
// within the tolerance in both coordinates, taken by no other, and the segments join the paired points
// (in any order, either way round); otherwise there is no pairing.
TEST(MatrixStageShortcuts, FaceGraphsPairPointForPoint) {
    // A unit square with a triangle inside.
    const std::vector<std::vector<double>> points = {{0.2, 0.2}, {0.6, 0.2}, {0.4, 0.5}, {0, 0},
                                                     {1, 0},     {1, 1},     {0, 1}};
    const std::vector<std::vector<int>> segments = {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 6}, {6, 3}};
    const double tol = 1e-12;
    struct Case {
        const char* name;
        std::vector<std::vector<double>> points;
        std::vector<std::vector<int>> segments;
        std::vector<int> partner; // empty: no pairing
    };
    const std::vector<Case> cases = {
        {"the same graph", points, segments, {0, 1, 2, 3, 4, 5, 6}},
        {"points and segments in another order, segments reversed",
         {{0, 1}, {0.4, 0.5}, {1, 0}, {0.2, 0.2}, {1, 1}, {0, 0}, {0.6, 0.2}},
         {{0, 4}, {5, 0}, {2, 5}, {4, 2}, {6, 3}, {1, 6}, {3, 1}},
         {3, 6, 1, 5, 2, 4, 0}},
        {"a point moved by the tolerance",
         {{0.2 + 1e-12, 0.2}, {0.6, 0.2}, {0.4, 0.5 - 1e-12}, {0, 0}, {1, 0}, {1, 1}, {0, 1}},
         segments,
         {0, 1, 2, 3, 4, 5, 6}},
        {"a point moved beyond the tolerance",
         {{0.2 + 3e-12, 0.2}, {0.6, 0.2}, {0.4, 0.5}, {0, 0}, {1, 0}, {1, 1}, {0, 1}},
         segments,
         {}},
        {"two points within the tolerance of one",
         {{0.2, 0.2}, {0.2, 0.2 + 5e-13}, {0.4, 0.5}, {0, 0}, {1, 0}, {1, 1}, {0, 1}},
         segments,
         {}},
        {"a segment joining other points",
         points,
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 3}},
         {}},
        {"a point fewer",
         {{0.2, 0.2}, {0.6, 0.2}, {0, 0}, {1, 0}, {1, 1}, {0, 1}},
         {{0, 1}, {1, 0}, {0, 1}, {2, 3}, {3, 4}, {4, 5}, {5, 2}},
         {}},
        {"a segment fewer", points, {{0, 1}, {1, 2}, {3, 4}, {4, 5}, {5, 6}, {6, 3}}, {}},
    };
    const auto first = face_graph(points, segments);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto second = face_graph(c.points, c.segments);
        EXPECT_EQ(OrvikMesh::detail::pair_face_graph_points(first, second, tol), c.partner);
    }
}

// The translate of a face mesh onto a second graph: refused when the graphs leave different domains (a
// rim that is a hole in one face only) or when a triangle turns over on the moved points.
TEST(MatrixStageShortcuts, FaceTranslateNeedsTheSameDomain) {
    const std::vector<std::vector<double>> points = {{0.3, 0.3}, {0.7, 0.3}, {0.7, 0.7}, {0.3, 0.7},
                                                     {0, 0},     {1, 0},     {1, 1},     {0, 1}};
    const std::vector<std::vector<int>> segments = {{0, 1}, {1, 2}, {2, 3}, {3, 0},
                                                    {4, 5}, {5, 6}, {6, 7}, {7, 4}};
    const auto withHole = face_graph(points, segments, {{0.5, 0.5}});
    const auto withoutHole = face_graph(points, segments);
    const StandardMesh mesh = OrvikMesh::detail::triangulate_unit_cell_face(withHole);
    ASSERT_GT(mesh.get_num_elements(), 0u);

    const StandardMesh same =
        OrvikMesh::detail::unit_cell_face_translate(mesh, withHole, withHole, 1e-12, 1.0);
    EXPECT_EQ(same.get_num_elements(), mesh.get_num_elements());
    EXPECT_EQ(OrvikMesh::detail::unit_cell_face_translate(mesh, withHole, withoutHole, 1e-12, 1.0)
                  .get_num_elements(),
              0u);
    // A lone point of a 4 x 4 face moved across the bottom side, within a tolerance made that large: the
    // points still pair, but the triangle on that side turns over.
    auto lone = face_graph({{2, 0.5}, {0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{1, 2}, {2, 3}, {3, 4}, {4, 1}});
    lone.maxArea = 100.0;
    auto across = lone;
    across.points[0] = {2, -0.1};
    const StandardMesh fan = OrvikMesh::detail::triangulate_unit_cell_face(lone);
    ASSERT_EQ(OrvikMesh::detail::pair_face_graph_points(lone, across, 0.7),
              (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(OrvikMesh::detail::unit_cell_face_translate(fan, lone, lone, 0.7, 16.0).get_num_elements(),
              fan.get_num_elements());
    EXPECT_EQ(OrvikMesh::detail::unit_cell_face_translate(fan, lone, across, 0.7, 16.0).get_num_elements(),
              0u);
}

// The triangles of the tow lying in the plane axis = along, each as its corners' positions, sorted.
std::set<std::array<Point, 3>> cap_triangles(const SurfPolyGeom& tow, int axis, double along) {
    std::set<std::array<Point, 3>> result;
    for (const auto& element : tow.get_mesh().get_elements()) {
        const auto& n = element->get_connectivity();
        if (std::all_of(n.begin(), n.end(),
                        [&](const NodeTopology* node) { return node->get_coord(axis) == along; })) {
            result.insert(sorted_triangle(point_of(n[0]), point_of(n[1]), point_of(n[2])));
        }
    }
    return result;
}

// The same triangles moved by `shift` along the axis.
std::set<std::array<Point, 3>> moved_triangles(const std::set<std::array<Point, 3>>& triangles, int axis,
                                               double shift) {
    std::set<std::array<Point, 3>> result;
    for (auto t : triangles) {
        for (Point& p : t) {
            p[static_cast<std::size_t>(axis)] += shift;
        }
        result.insert(sorted_triangle(t[0], t[1], t[2]));
    }
    return result;
}

// Replaces the prism tow's cap at axis = along (a fan from its centre node) by a fan from one rim node,
// facing the same way, without the centre node.
void fan_cap_from_rim(SurfPolyGeom& tow, const PrismTow& prism, double along) {
    auto& mesh = tow.get_mesh();
    const int axis = prism.axis;
    const std::size_t u = axis == 0 ? 1 : 0;
    const std::size_t v = axis == 2 ? 1 : 2;
    NodeTopology* centre = nullptr;
    std::vector<NodeTopology*> rim;
    double facing = 0.0;
    for (auto it = mesh.elements_begin(); it != mesh.elements_end();) {
        const auto n = (*it)->get_connectivity();
        if (!std::all_of(n.begin(), n.end(),
                         [&](const NodeTopology* node) { return node->get_coord(axis) == along; })) {
            ++it;
            continue;
        }
        facing = OrvikMesh::detail::twice_area_in_plane(n[0], n[1], n[2], u, v);
        for (NodeTopology* node : n) {
            const bool isCentre =
                node->get_coord(u) == prism.centre[0] && node->get_coord(v) == prism.centre[1];
            if (isCentre) {
                centre = node;
            } else if (std::find(rim.begin(), rim.end(), node) == rim.end()) {
                rim.push_back(node);
            }
        }
        it = mesh.remove_element(it);
    }
    ASSERT_NE(centre, nullptr);
    for (auto it = mesh.nodes_begin(); it != mesh.nodes_end();) {
        it = it->get() == centre ? mesh.remove_node(it) : std::next(it);
    }
    const auto angle = [&](const NodeTopology* node) {
        return std::atan2(node->get_coord(v) - prism.centre[1], node->get_coord(u) - prism.centre[0]);
    };
    std::sort(rim.begin(), rim.end(),
              [&](const NodeTopology* a, const NodeTopology* b) { return angle(a) < angle(b); });
    for (std::size_t k = 1; k + 1 < rim.size(); ++k) {
        std::vector<NodeTopology*> nodes{rim[0], rim[k], rim[k + 1]};
        if (OrvikMesh::detail::twice_area_in_plane(nodes[0], nodes[1], nodes[2], u, v) * facing < 0.0) {
            std::swap(nodes[1], nodes[2]);
        }
        mesh.add_element()->initialize(GeomType::T2D3N, nodes, false, false);
    }
    tow.refresh_mesh();
}

// Every edge of the surface lies in exactly two triangles.
bool closed_surface(const SurfPolyGeom& tow) {
    std::map<std::pair<Point, Point>, int> uses;
    for (const auto& element : tow.get_mesh().get_elements()) {
        const auto& n = element->get_connectivity();
        for (std::size_t k = 0; k < n.size(); ++k) {
            Point a = point_of(n[k]);
            Point b = point_of(n[(k + 1) % n.size()]);
            uses[{std::min(a, b), std::max(a, b)}] += 1;
        }
    }
    return std::all_of(uses.begin(), uses.end(), [](const auto& entry) { return entry.second == 2; });
}

// A cap in an upper face of the tows' box takes the triangulation of the lower cap with the same outline:
// caps alike stay as they are, a cap triangulated otherwise becomes the lower one moved across (its own rim
// nodes, facing outwards, the surface closed and its volume kept), and a cap whose outline does not repeat
// is left alone.
TEST(MatrixStageShortcuts, CapsAcrossTheBoxTakeOneTriangulation) {
    enum class Variant { alike, fannedFromRim, outlineMoved };
    for (const Variant variant : {Variant::alike, Variant::fannedFromRim, Variant::outlineMoved}) {
        SCOPED_TRACE(static_cast<int>(variant));
        const std::vector<PrismTow> prisms = crossed_prisms();
        std::vector<SurfPolyGeom> tows = make_tows(prisms);
        const PrismTow& a = prisms[0];
        if (variant != Variant::alike) {
            fan_cap_from_rim(tows[0], a, a.to);
        }
        if (variant == Variant::outlineMoved) {
            for (auto& node : tows[0].get_mesh().get_nodes()) {
                if (node->get_coord(0) == a.to) {
                    std::vector<double> c = node->get_coords();
                    c[1] += 0.01;
                    node->set_coords(c);
                }
            }
        }
        const std::vector<Point> nodesBefore = [&] {
            std::vector<Point> p;
            for (const auto& node : tows[0].get_mesh().get_nodes()) {
                p.push_back(point_of(node.get()));
            }
            return p;
        }();
        const auto upperBefore = cap_triangles(tows[0], 0, a.to);
        const double volume = enclosed_volume(tows[0].get_mesh());

        OrvikMesh::detail::match_caps_across_box(tows, 1e-12);

        const auto lowerCap = cap_triangles(tows[0], 0, a.from);
        const auto upperCap = cap_triangles(tows[0], 0, a.to);
        EXPECT_TRUE(closed_surface(tows[0]));
        EXPECT_NEAR(enclosed_volume(tows[0].get_mesh()), volume, 1e-12 * volume);
        if (variant == Variant::fannedFromRim) {
            EXPECT_EQ(upperCap, moved_triangles(lowerCap, 0, a.to - a.from));
            EXPECT_NE(upperCap, upperBefore);
        } else {
            EXPECT_EQ(upperCap, upperBefore);
            std::vector<Point> nodesAfter;
            for (const auto& node : tows[0].get_mesh().get_nodes()) {
                nodesAfter.push_back(point_of(node.get()));
            }
            EXPECT_EQ(nodesAfter, nodesBefore);
        }
        // The outward facing: the volume keeps its sign.
        double signedSum = 0.0;
        for (const auto& element : tows[0].get_mesh().get_elements()) {
            const auto& n = element->get_connectivity();
            signedSum += signed_volume6(Point{0, 0, 0}, point_of(n[0]), point_of(n[1]), point_of(n[2]));
        }
        EXPECT_GT(signedSum, 0.0);
    }
}

// The rim of a tow in a face graph: nodes within the node tolerance of each other are one point, the
// points in coordinate order, the segments by point numbers; none of it depends on the order of the
// edges. Three nodes 0.6 tolerances apart along y gave one or two points in the order of the edges when
// a set ordered by the tolerant comparison collected them.
TEST(MatrixStageShortcuts, FaceRimDoesNotDependOnTheOrderOfItsEdges) {
    const double t = OrvikMesh::NodeTopology::get_tolerance();
    OrvikMesh::NodeTopology a({0.0, 1.0, 0.0}), b({0.0, 1.0 + 0.6 * t, 0.0}), c({0.0, 1.0 + 1.2 * t, 0.0}),
        d({0.0, 2.0, 1.0});
    OrvikMesh::FaceTopology ad(OrvikMesh::FACE_LINE_2N, {&a, &d}), bd(OrvikMesh::FACE_LINE_2N, {&b, &d}),
        cd(OrvikMesh::FACE_LINE_2N, {&c, &d});
    std::vector<OrvikMesh::FaceTopology*> edges = {&ad, &bd, &cd};
    std::sort(edges.begin(), edges.end());
    do {
        std::vector<std::vector<double>> points = {{7.0, 7.0}};
        std::vector<std::vector<int>> segments = {{0, 0}};
        OrvikMesh::detail::add_face_rim(edges, {1, 2}, points, segments);
        EXPECT_EQ(points, (std::vector<std::vector<double>>{
                              {7.0, 7.0}, {1.0, 0.0}, {1.0 + 1.2 * t, 0.0}, {2.0, 1.0}}));
        EXPECT_EQ(segments, (std::vector<std::vector<int>>{{0, 0}, {1, 3}, {1, 3}, {2, 3}}));
    } while (std::next_permutation(edges.begin(), edges.end()));
}

} // namespace textile_matrix_faceinternals_test
