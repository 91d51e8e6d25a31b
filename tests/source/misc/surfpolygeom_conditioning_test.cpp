// Tests of SurfPolyGeom: the conditioning of the polygon surface (end caps onto the box, short sides
// collapsed, long sides split, narrowing, renumbering and reversal).

#include "source/misc/surfpolygeomfixtures.h"

#include "support/exceptiontext.h"
#include "support/scratchdir.h"
#include "support/testpaths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace surfpolygeom_conditioning_test {

using namespace SurfPolyGeomTest;

// ---------------------------------------------------------------------------------------------------
// Conditioning

TEST(TowConditioning, SegmentStatisticsCoverEverySideOfEveryPolygon) {
    // The box: 24 sides, 8 of length 2 and 16 of length 1.
    const SurfPolyGeom tow = read_text(box_tow().text());
    double m = 0;
    double s = 0;
    tow.get_segment_length_statistics(m, s);
    EXPECT_DOUBLE_EQ(m, 32.0 / 24.0);
    const double expected = std::sqrt((8 * (2 - m) * (2 - m) + 16 * (1 - m) * (1 - m)) / 24.0);
    EXPECT_DOUBLE_EQ(s, expected);
}

// A polygon of `count` nodes on the circle of radius 1 about centre in the plane with unit normal n.
std::vector<Coord> ring(const Coord& centre, const Coord& n, int count) {
    Coord u = std::fabs(n[2]) < 0.9 ? Coord{-n[1], n[0], 0} : Coord{0, -n[2], n[1]};
    normalize(u);
    const Coord v = cross_product(n, u);
    std::vector<Coord> points;
    for (int i = 0; i < count; ++i) {
        const double a = 2 * std::numbers::pi * i / count;
        points.push_back(add_vec(centre, add_vec(scale_vec(u, std::cos(a)), scale_vec(v, std::sin(a)))));
    }
    return points;
}

SurfPolyGeom single_polygon(const std::vector<Coord>& points) {
    TowText t;
    t.nodes = points;
    t.polygons.emplace_back();
    for (std::size_t i = 0; i < points.size(); ++i) {
        t.polygons.back().push_back(static_cast<int>(i));
    }
    t.medials = {words({0, 0, 0})};
    return read_text(t.text());
}

TEST(TowConditioning, EndCapsOfMoreThanTenNodesGoToTheNearerBoxFace) {
    const Coord boxMin{0, 0, 0};
    const Coord boxMax{4, 4, 4};
    const double s = std::sqrt(1 - 0.81 * 0.81);
    struct Case {
        const char* name;
        Coord centre;
        Coord normal;
        int count;
        int axis; // -1: unchanged
        double target;
    };
    const Case cases[] = {
        {"ten nodes are no end cap", {0.1, 2, 2}, {1, 0, 0}, 10, -1, 0},
        {"eleven nodes near the minimum", {0.1, 2, 2}, {1, 0, 0}, 11, 0, 0},
        {"near the maximum along y", {2, 3.7, 2}, {0, -1, 0}, 12, 1, 4},
        {"tilted, normal component 0.81", {2, 2, 0.2}, {0, s, 0.81}, 12, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SurfPolyGeom tow = single_polygon(ring(c.centre, c.normal, c.count));
        const auto before = polygon_coords(tow);
        tow.adjust_nodes_to_lie_on_extent(boxMin, boxMax);
        const auto after = polygon_coords(tow);
        for (std::size_t i = 0; i < before[0].size(); ++i) {
            Coord expected = before[0][i];
            if (c.axis >= 0) {
                expected[c.axis] = c.target;
            }
            EXPECT_EQ(after[0][i], expected);
        }
    }
    // Node 0 exactly halfway between the faces: the maximum face.
    std::vector<Coord> halfway = ring({2, 2, 2}, {1, 0, 0}, 11);
    SurfPolyGeom tow = single_polygon(halfway);
    tow.adjust_nodes_to_lie_on_extent(boxMin, boxMax);
    const auto flattened = polygon_coords(tow);
    for (const auto& p : flattened[0]) {
        EXPECT_EQ(p[0], 4.0);
    }
}

TEST(TowConditioning, EndCapWithoutAClipAxisFails) {
    const double s = std::sqrt(1 - 0.79 * 0.79);
    std::vector<Coord> line;
    for (int i = 0; i < 11; ++i) {
        line.push_back({double(i), 0, 0});
    }
    const std::vector<std::vector<Coord>> caps = {
        ring({2, 2, 2}, {0, s, 0.79}, 11), // largest component 0.79
        ring({2, 2, 2}, {1 / std::sqrt(3.0), 1 / std::sqrt(3.0), 1 / std::sqrt(3.0)}, 16), // diagonal
        line,                                                                              // no normal at all
    };
    for (const auto& cap : caps) {
        SurfPolyGeom tow = single_polygon(cap);
        EXPECT_TRUE(throws_exactly(
            [&] {
                tow.adjust_nodes_to_lie_on_extent({0, 0, 0}, {4, 4, 4});
            },
            OrvikErrorCode::ERR_GENERAL, "misc/surfpolygeom", "class OrvikMesh::SurfPolyGeom",
            "adjust_nodes_to_lie_on_extent", 200,
            "Something went wrong while detecting clip plane for the polygons."));
    }
}

// A rectilinear 16-gon on the square [0,8]^2 (perimeter 32, mean side exactly 2) whose first side runs
// from (0,0) to (first,0).
SurfPolyGeom sixteen_gon(double first) {
    std::vector<Coord> p = {{0, 0, 0}, {first, 0, 0}, {2, 0, 0}, {4, 0, 0}, {6, 0, 0}, {8, 0, 0},
                            {8, 2, 0}, {8, 4, 0},     {8, 6, 0}, {8, 8, 0}, {6, 8, 0}, {4, 8, 0},
                            {2, 8, 0}, {0, 8, 0},     {0, 6, 0}, {0, 4, 0}};
    return single_polygon(p);
}

TEST(TowConditioning, CollapseThresholdIsAFactorOfTheMeanSide) {
    // 0.5 = 0.25 x mean: kept.
    SurfPolyGeom atThreshold = sixteen_gon(0.5);
    atThreshold.collapse_short_segments(0.25);
    EXPECT_EQ(atThreshold.get_mesh().get_num_nodes(), 16u);
    EXPECT_EQ(atThreshold.get_mesh().get_first_element()->get_num_nodes(), 16u);

    // 0.25 < 0.25 x mean: collapsed; both ends lie on the one large polygon, so the first node stays.
    SurfPolyGeom shorter = sixteen_gon(0.25);
    shorter.collapse_short_segments(0.25);
    EXPECT_EQ(shorter.get_mesh().get_num_nodes(), 15u);
    const auto after = polygon_coords(shorter)[0];
    ASSERT_EQ(after.size(), 15u);
    EXPECT_EQ(after[0], (Coord{0, 0, 0}));
    EXPECT_EQ(after[1], (Coord{2, 0, 0}));
    EXPECT_FALSE(shorter.get_mesh().vectors_built());
    EXPECT_FALSE(shorter.get_mesh().parents_updated());
}

TEST(TowConditioning, CollapsedTriangleIsRemovedAndItsNeighbourLosesTheNode) {
    TowText t;
    // a, b (0.25 apart), c above, e and f below; triangle a b c and quadrilateral b a e f.
    t.nodes = {{0, 0, 0}, {0.25, 0, 0}, {0.125, 2, 0}, {-1, -2, 0}, {1.25, -2, 0}};
    t.polygons = {{0, 1, 2}, {1, 0, 3, 4}};
    t.medials = {words({0, 0, 0})};
    SurfPolyGeom tow = read_text(t.text());
    NodeTopology* a = tow.get_mesh().get_node(0);
    tow.collapse_short_segments(0.25);
    const auto& mesh = tow.get_mesh();
    ASSERT_EQ(mesh.get_num_elements(), 1u);
    ASSERT_EQ(mesh.get_num_nodes(), 4u);
    const auto& left = mesh.get_first_element()->get_connectivity();
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0], a);
    EXPECT_EQ(left[1]->get_coords(), (Coord{-1, -2, 0}));
    EXPECT_EQ(left[2]->get_coords(), (Coord{1.25, -2, 0}));
}

// A closed tube of radius 1 along x: rings of 12 nodes at the given x (at least two), joined by
// quadrilaterals, with 12-node end caps in the first and last ring. With `reversed`, every polygon lists
// its nodes the other way round (the quadrilaterals then start with a side along the tube, as the
// generator's do).
TowText tube_of_rings(const std::vector<double>& xs, bool reversed = false) {
    const int n = 12;
    const int rings = static_cast<int>(xs.size());
    TowText t;
    for (double x : xs) {
        for (const auto& p : ring({x, 0, 0}, {1, 0, 0}, n)) {
            t.nodes.push_back(p);
        }
    }
    std::vector<int> cap0;
    std::vector<int> cap1;
    for (int i = 0; i < n; ++i) {
        cap0.push_back(n - 1 - i);
        cap1.push_back((rings - 1) * n + i);
    }
    t.polygons.push_back(cap0);
    for (int r = 0; r + 1 < rings; ++r) {
        for (int i = 0; i < n; ++i) {
            const int j = (i + 1) % n;
            t.polygons.push_back({r * n + i, r * n + j, (r + 1) * n + j, (r + 1) * n + i});
        }
    }
    t.polygons.push_back(cap1);
    if (reversed) {
        for (auto& polygon : t.polygons) {
            std::reverse(polygon.begin(), polygon.end());
        }
    }
    t.medials = {words({xs.front(), 0, 0}), words({xs.back(), 0, 0})};
    return t;
}

// A ring of nodes only 0.05 behind the first cap: the short sides between cap and ring run both ways in
// the quadrilaterals.
TowText tube_with_short_ring() {
    return tube_of_rings({0, 0.05, 4});
}

// The volume enclosed by the polygons (each a fan from its first node), in absolute value.
double enclosed_volume(const SurfPolyGeom& tow) {
    double volume = 0;
    for (const auto& element : tow.get_mesh().get_elements()) {
        const auto& c = element->get_connectivity();
        for (std::size_t i = 1; i + 1 < c.size(); ++i) {
            volume +=
                dot_product(c[0]->get_coords(), cross_product(c[i]->get_coords(), c[i + 1]->get_coords())) /
                6.0;
        }
    }
    return std::fabs(volume);
}

// Still closed: every side in exactly two polygons, once in each direction.
void expect_closed(const SurfPolyGeom& tow) {
    std::map<std::pair<const NodeTopology*, const NodeTopology*>, int> directed;
    for (const auto& e : tow.get_mesh().get_elements()) {
        const auto& c = e->get_connectivity();
        for (std::size_t i = 0; i < c.size(); ++i) {
            ++directed[{c[i], c[(i + 1) % c.size()]}];
        }
    }
    for (const auto& [side, count] : directed) {
        EXPECT_EQ(count, 1);
        EXPECT_EQ(directed.count({side.second, side.first}), 1u);
    }
}

TEST(TowConditioning, CollapseKeepsTheEndCapNodeWhicheverEndItIs) {
    const TowText t = tube_with_short_ring();
    SurfPolyGeom tow = read_text(t.text());
    std::set<const NodeTopology*> capNodes;
    for (int i = 0; i < 12; ++i) {
        capNodes.insert(tow.get_mesh().get_node(i));
    }
    tow.collapse_short_segments(0.25);
    const auto& mesh = tow.get_mesh();
    EXPECT_EQ(mesh.get_num_nodes(), 24u);
    EXPECT_EQ(mesh.get_num_elements(), 14u); // two caps and one ring of quadrilaterals
    std::size_t capNodesLeft = 0;
    for (const auto& node : mesh.get_nodes()) {
        capNodesLeft += capNodes.count(node.get());
        EXPECT_NE(node->get_coords()[0], 0.05);
    }
    EXPECT_EQ(capNodesLeft, 12u);
    expect_closed(tow);
}

TEST(TowConditioning, CollapseOfCloselySpacedRingsKeepsTheTube) {
    // Rings 0.05 apart along a tube of radius 1 (sides of about 0.52 around): every side along the tube
    // is below a quarter of the mean side, and the first side of every quadrilateral runs along it. A node
    // that has taken another's place stays, so each ring merges with a neighbour and the tube keeps its
    // section; were the kept nodes collapsed in turn, whole rings would slide to the far cap one after
    // another and leave a line of nodes.
    std::vector<double> xs;
    for (int i = 0; i <= 40; ++i) {
        xs.push_back(0.05 * i);
    }
    SurfPolyGeom tow = read_text(tube_of_rings(xs, true).text());
    const double before = enclosed_volume(tow);
    std::vector<Coord> original;
    for (const auto& node : tow.get_mesh().get_nodes()) {
        original.push_back(node->get_coords());
    }
    double mean = 0;
    double deviation = 0;
    tow.get_segment_length_statistics(mean, deviation);
    ASSERT_LT(0.05, 0.25 * mean);
    tow.collapse_short_segments(0.25);
    const auto& mesh = tow.get_mesh();
    EXPECT_LT(mesh.get_num_nodes(), 41u * 12u);
    EXPECT_GT(enclosed_volume(tow), 0.95 * before);
    // Every node removed was replaced by one less than the threshold away.
    std::size_t farFromAll = 0;
    for (const Coord& p : original) {
        double nearest = 1e300;
        for (const auto& node : mesh.get_nodes()) {
            nearest = std::min(nearest, distance(p, node->get_coords()));
        }
        farFromAll += nearest < 0.25 * mean ? 0 : 1;
    }
    EXPECT_EQ(farFromAll, 0u);
    // Both caps keep all their nodes, and so do several rings between them.
    std::map<double, int> perRing;
    for (const auto& node : mesh.get_nodes()) {
        ++perRing[node->get_coords()[0]];
    }
    int fullRings = 0;
    for (const auto& [x, count] : perRing) {
        fullRings += count == 12 ? 1 : 0;
    }
    EXPECT_EQ(perRing[0.0], 12);
    EXPECT_EQ(perRing[2.0], 12);
    EXPECT_GE(fullRings, 6);
    expect_closed(tow);
}

// Two polygons sharing the side P = (0,0,0) -> Q = (L,0,0), each closed by a zigzag of six unit sides,
// and seven unit squares far away: 40 unit sides and the long side twice. L is chosen so that
// L = ratio x mean side length.
TowText shared_long_side(double ratio) {
    const int unitSides = 40;
    const double length = ratio * unitSides / (unitSides + 2 - 2 * ratio);
    const int k = 6;
    const double h = std::sqrt(1 - (length / k) * (length / k));
    TowText t;
    t.nodes = {{0, 0, 0}, {length, 0, 0}};
    std::vector<int> above = {0, 1};
    std::vector<int> below = {1, 0};
    for (int i = 1; i < k; ++i) {
        const double up = (i % 2) ? h : 0.0;
        t.nodes.push_back({length - i * length / k, up, 0});
        above.push_back(static_cast<int>(t.nodes.size()) - 1);
        t.nodes.push_back({i * length / k, -up, 0});
        below.push_back(static_cast<int>(t.nodes.size()) - 1);
    }
    t.polygons = {above, below};
    for (int q = 0; q < 7; ++q) {
        const int first = static_cast<int>(t.nodes.size());
        const double z = 10.0 + q;
        t.nodes.insert(t.nodes.end(), {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}});
        t.polygons.push_back({first, first + 1, first + 2, first + 3});
    }
    t.medials = {words({0, 0, 0})};
    return t;
}

TEST(TowConditioning, LongSidesAreSplitIntoPiecesOfAboutTheMeanLength) {
    struct Case {
        const char* name;
        double ratio;
        int newNodes;
    };
    const Case cases[] = {
        {"1.4 x mean: above the threshold, but one piece", 1.4, 0},
        {"3.4 x mean: three pieces", 3.4, 2},
        {"3.6 x mean: four pieces", 3.6, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SurfPolyGeom tow = read_text(shared_long_side(c.ratio).text());
        double m = 0;
        double s = 0;
        tow.get_segment_length_statistics(m, s);
        const NodeTopology* p = tow.get_mesh().get_node(0);
        const NodeTopology* q = tow.get_mesh().get_node(1);
        const double length = q->get_coords()[0];
        ASSERT_GT(length, m + 4 * s);
        ASSERT_NEAR(length / m, c.ratio, 1e-12);
        const std::size_t nodesBefore = tow.get_mesh().get_num_nodes();
        tow.refine_long_segments(4);
        EXPECT_EQ(tow.get_mesh().get_num_nodes(), nodesBefore + c.newNodes);
        const auto& above = tow.get_mesh().get_first_element()->get_connectivity();
        const auto& below = (*std::next(tow.get_mesh().get_elements().begin()))->get_connectivity();
        ASSERT_EQ(above.size(), 7u + c.newNodes);
        ASSERT_EQ(below.size(), 7u + c.newNodes);
        EXPECT_EQ(above[0], p);
        EXPECT_EQ(above[c.newNodes + 1], q);
        EXPECT_EQ(below[0], q);
        EXPECT_EQ(below[c.newNodes + 1], p);
        for (int i = 1; i <= c.newNodes; ++i) {
            EXPECT_EQ(above[i], below[c.newNodes + 1 - i]); // the same nodes, in matching order
            EXPECT_NEAR(above[i]->get_coords()[0], length * i / (c.newNodes + 1), 1e-12);
            EXPECT_EQ(above[i]->get_coords()[1], 0.0);
        }
        for (auto it = std::next(tow.get_mesh().get_elements().begin(), 2);
             it != tow.get_mesh().get_elements().end(); ++it) {
            EXPECT_EQ((*it)->get_num_nodes(), 4u); // unit squares untouched
        }
    }
}

TEST(TowConditioning, ClosingSideIsSplitBetweenTheLastNodeAndTheFirst) {
    // The fixture of the previous test with the first polygon's list rotated so that the long side
    // P-Q is its closing side (Q, zigzag ..., P).
    TowText t = shared_long_side(3.6);
    std::vector<int>& above = t.polygons[0];
    std::rotate(above.begin(), above.begin() + 1, above.end()); // 1, zigzag..., 0
    SurfPolyGeom tow = read_text(t.text());
    tow.refine_long_segments(4);
    const auto& c = tow.get_mesh().get_first_element()->get_connectivity();
    ASSERT_EQ(c.size(), 10u);
    EXPECT_EQ(c[6], tow.get_mesh().get_node(0)); // P, then the new nodes towards Q
    EXPECT_LT(c[7]->get_coords()[0], c[8]->get_coords()[0]);
    EXPECT_LT(c[8]->get_coords()[0], c[9]->get_coords()[0]);
    EXPECT_EQ(c[9]->get_coords()[1], 0.0);
}

TEST(TowConditioning, ShrinkMovesNodesTowardsTheMedialMeanExceptOnTheBounds) {
    TowText t;
    t.nodes = {{0, 0, 0}, {1, 2, 0}, {0, 4, 0}, {-1, 3, 0}, {0, 4 + 1e-13, 1}};
    t.polygons = {{0, 1, 2, 3}, {1, 2, 4}};
    t.medials = {words({0, 1, 0}), words({0, 3, 0})}; // mean y = 2
    SurfPolyGeom tow = read_text(t.text());
    tow.shrink_towards_medial(0, -5, 5, 0.03);
    tow.shrink_towards_medial(1, 0, 4, 0.03);
    const auto& mesh = tow.get_mesh();
    EXPECT_NEAR(mesh.get_node(1)->get_coords()[0], 0.97, 1e-15);
    EXPECT_NEAR(mesh.get_node(3)->get_coords()[0], -0.97, 1e-15);
    EXPECT_EQ(mesh.get_node(0)->get_coords()[1], 0.0);       // on the minimum
    EXPECT_EQ(mesh.get_node(2)->get_coords()[1], 4.0);       // on the maximum
    EXPECT_EQ(mesh.get_node(4)->get_coords()[1], 4 + 1e-13); // within the tolerance of the maximum
    EXPECT_NEAR(mesh.get_node(3)->get_coords()[1], 3 - 0.03, 1e-15);
    EXPECT_EQ(mesh.get_node(1)->get_coords()[1], 2.0); // at the medial mean
    EXPECT_EQ(tow.get_medials(), (std::vector<Coord>{{0, 1, 0}, {0, 3, 0}}));
    EXPECT_THROW(tow.shrink_towards_medial(3, 0, 1, 0.1), OrvikException);
}

TEST(TowConditioning, RefreshRenumbersAndReverseTogglesTheFlag) {
    SurfPolyGeom tow = read_text(box_tow().text());
    auto& mesh = tow.get_mesh();
    (void)mesh.get_first_element()->get_edges();
    tow.refresh_mesh();
    EXPECT_FALSE(mesh.vectors_built());
    std::uint32_t k = 0;
    for (const auto& e : mesh.get_elements()) {
        EXPECT_EQ(e->get_local_number(), k);
        EXPECT_EQ(e->get_number(), k++);
    }
    const std::vector<NodeTopology*> before = mesh.get_first_element()->get_connectivity();
    tow.reverse_element_connectivity();
    EXPECT_TRUE(tow.polygons_reversed());
    EXPECT_EQ(mesh.get_first_element()->get_connectivity(),
              (std::vector<NodeTopology*>(before.rbegin(), before.rend())));
    EXPECT_EQ(mesh.get_first_element()->get_type(), GeomType::POLYGON);
    tow.reverse_element_connectivity();
    EXPECT_TRUE(tow.get_polygons_read());
    EXPECT_EQ(mesh.get_first_element()->get_connectivity(), before);
}

} // namespace surfpolygeom_conditioning_test
