// Geometric predicates, coordinate transforms and the spaced random pick of nodes.
#include "source/misc/geometry.h"

#include "support/exceptiontext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>

namespace geometry_test {

using OrvikMesh::NodeTopology;
using OrvikMesh::OrvikErrorCode;
using OrvikTest::throws_orvik;
using Coord = std::vector<double>;
using CoordList = std::vector<Coord>;

// The source path expected in the exceptions whose full text is checked below.
constexpr const char* kFile = "source/misc/geometry";

TEST(Geometry, BoxCornersFollowTheBitOrder) {
    // In the corner's index, bit 0 picks the maximum of y, bit 1 that of x and bit 2 that of z.
    // Index 5 (binary 101) therefore has y and z at the maximum and x at the minimum: {0, 2, 3}.
    EXPECT_EQ(
        get_box_corners({0, 0, 0}, {1, 2, 3}),
        (CoordList{{0, 0, 0}, {0, 2, 0}, {1, 0, 0}, {1, 2, 0}, {0, 0, 3}, {0, 2, 3}, {1, 0, 3}, {1, 2, 3}}));
    EXPECT_TRUE(throws_orvik(
        [] {
            get_box_corners({0, 0}, {1, 1});
        },
        OrvikErrorCode::ERR_GENERAL, "This method is only implemented for 3D", kFile, "get_box_corners"));
    EXPECT_TRUE(throws_orvik(
        [] {
            // Only the second corner is short here, so checking the first alone would not be
            // enough.
            get_box_corners({0, 0, 0}, {1, 1});
        },
        OrvikErrorCode::ERR_GENERAL, "This method is only implemented for 3D", kFile, "get_box_corners"));
}

TEST(Geometry, BoxOverlapNeedsPositiveVolume) {
    struct Case {
        const char* name;
        Coord minB, maxB;
        bool overlaps;
    } cases[] = {
        {"touching face", {1, 0, 0}, {2, 1, 1}, false},
        {"touching corner", {1, 1, 1}, {2, 2, 2}, false},
        {"half inside", {0.5, 0.5, 0.5}, {1.5, 1.5, 1.5}, true},
        {"contained", {0.2, 0.2, 0.2}, {0.3, 0.3, 0.3}, true},
        {"apart", {3, 3, 3}, {4, 4, 4}, false},
        {"flat box inside", {0.2, 0.2, 0.5}, {0.3, 0.3, 0.5}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixed box is the unit cube. Boxes that share just a face or a corner have a common
        // volume of zero, as does the flat box, whose z runs from 0.5 to 0.5.
        EXPECT_EQ(boxes_overlap({0, 0, 0}, {1, 1, 1}, c.minB, c.maxB), c.overlaps);
    }
    // The error is expected from get_box_corners although boxes_overlap is called: the overlap
    // test leaves the dimension check to it.
    EXPECT_TRUE(throws_orvik(
        [] {
            boxes_overlap({0, 0}, {1, 1}, {0, 0}, {1, 1});
        },
        OrvikErrorCode::ERR_GENERAL, "This method is only implemented for 3D", kFile, "get_box_corners"));
}

TEST(Geometry, PointInBoxIsInclusive) {
    EXPECT_TRUE(is_in_box({1, 1}, {0, 0}, {1, 1}));
    EXPECT_TRUE(is_in_box({0, 0.5}, {0, 0}, {1, 1}));
    // 1e-15 is a few steps of double precision at 1, so the sum really exceeds 1; the test allows
    // no tolerance.
    EXPECT_FALSE(is_in_box({1 + 1e-15, 0.5}, {0, 0}, {1, 1}));
    // A point without coordinates has none that could lie outside.
    EXPECT_TRUE(is_in_box({}, {0, 0}, {1, 1}));
    EXPECT_THROW(is_in_box({0.5, 0.5, 0.5}, {0, 0}, {1, 1}), OrvikMesh::OrvikException);
}

TEST(Geometry, PointsOnLinesAndSegments) {
    struct Case {
        const char* name;
        Coord node, start, end;
        bool onLine;
    } lines[] = {
        {"beyond the end", {2, 2, 2}, {0, 0, 0}, {1, 1, 1}, true},
        {"at start", {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, true},
        {"off", {0, 0, 1}, {0, 0, 0}, {1, 1, 1}, false},
        {"behind start", {-3, -3, -3}, {0, 0, 0}, {1, 1, 1}, true},
        {"2-D points", {4, 2}, {0, 0}, {2, 1}, true},
    };
    for (const auto& c : lines) {
        SCOPED_TRACE(c.name);
        // The line is unbounded: points beyond the end and behind the start count as on it.
        EXPECT_EQ(is_on_line(c.node, c.start, c.end), c.onLine);
    }
    // A line whose two points coincide has no direction.
    EXPECT_THROW(is_on_line({1, 0, 0}, {0, 0, 0}, {0, 0, 0}), OrvikMesh::OrvikException);

    struct SegmentCase {
        const char* name;
        Coord node;
        bool onSegment;
    } segments[] = {
        {"inside the tolerance (5e-8 of the length)", {1, 1e-7, 0}, true},
        {"outside the tolerance (1.1e-6 of the length)", {1, 2.2e-6, 0}, false},
        {"farther than the end", {3, 0, 0}, false},
        {"behind the start", {-1, 0, 0}, false},
        {"end point", {2, 0, 0}, true},
        {"start point", {0, 0, 0}, true},
        {"middle", {1, 0, 0}, true},
    };
    for (const auto& c : segments) {
        SCOPED_TRACE(c.name);
        // The points at x = 3 and x = -1 lie exactly on the line through the ends, so only a check
        // against the segment's extent can refuse them.
        EXPECT_EQ(is_on_segment(c.node, {0, 0, 0}, {2, 0, 0}, 1e-6), c.onSegment);
    }
    // A segment whose ends coincide holds its end point only.
    EXPECT_TRUE(is_on_segment({1, 1, 1}, {1, 1, 1}, {1, 1, 1}, 1e-6));
    // Off by 1e-9, far less than the tolerance of 1e-6, and still refused: with a length of zero
    // the tolerance gives no room around the point.
    EXPECT_FALSE(is_on_segment({1, 1, 1 + 1e-9}, {1, 1, 1}, {1, 1, 1}, 1e-6));
}

TEST(Geometry, PlanesAndCoplanarity) {
    EXPECT_TRUE(is_on_plane({3, 4, 5}, {0, 0, 5}, {0, 0, 1}, 1e-14));
    EXPECT_FALSE(is_on_plane({3, 4, 4}, {0, 0, 5}, {0, 0, 1}, 1e-14));
    // Together with the point below the plane this needs the absolute distance; a signed one would
    // accept one of the two.
    EXPECT_FALSE(is_on_plane({3, 4, 6}, {0, 0, 5}, {0, 0, 1}, 1e-14));
    // The normal is not normalised: the tolerance scales with its length.
    EXPECT_TRUE(is_on_plane({0, 0, 5.4}, {0, 0, 5}, {0, 0, 2}, 1.0));
    // The measure is 0.6 x 2 = 1.2, above 1. With a normal of unit length the same point would
    // pass at 0.6, and the point at 5.4 gives 0.4 x 2 = 0.8.
    EXPECT_FALSE(is_on_plane({0, 0, 5.6}, {0, 0, 5}, {0, 0, 2}, 1.0));

    const Coord a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0};
    // A 2-D point is accepted beside 3-D corners and counts as lying in their plane z = 0.
    EXPECT_TRUE(is_coplanar({1, 1}, a, b, c));
    EXPECT_FALSE(is_coplanar({1, 1, 1}, a, b, c));
    EXPECT_TRUE(is_coplanar({0, 0, 0}, a, b, c)); // the corner a itself
    EXPECT_TRUE(is_coplanar({5, 0, 0}, a, b, c)); // on the line through a and b
    // Just inside (3.5e-7) and just outside (3.5e-6) the 1e-6 bound.
    EXPECT_FALSE(is_coplanar({1, 0, 5e-7}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}));
    // The 3.5e-7 is the height 5e-7 divided by the distance from a, about 1.414. The bound thus
    // applies to a ratio, not to the height itself.
    EXPECT_TRUE(is_coplanar({1, 1, 5e-7}, a, b, c));
    EXPECT_FALSE(is_coplanar({1, 1, 5e-6}, a, b, c));
    // Two equal corners span no plane, so there is no normal to measure against.
    EXPECT_THROW(is_coplanar({1, 1, 0}, a, a, c), OrvikMesh::OrvikException);
}

TEST(Geometry, SegmentAgainstPlane) {
    const Coord origin{0, 0, 0}, up{0, 0, 1};
    struct Case {
        const char* name;
        Coord p0, p1;
        bool includeEnds;
        bool hits;
        Coord hit;
    } cases[] = {
        {"through", {0, 0, -1}, {0, 0, 1}, false, true, {0, 0, 0}},
        {"oblique", {1, 2, -1}, {3, 2, 3}, false, true, {1.5, 2, 0}},
        {"starts on it, ends included", {0, 0, 0}, {0, 0, 1}, true, true, {0, 0, 0}},
        {"starts on it, ends excluded", {0, 0, 0}, {0, 0, 1}, false, false, {0, 0, 0}},
        {"ends on it, ends excluded", {0, 0, 1}, {0, 0, 0}, false, false, {0, 0, 0}},
        {"short of it", {0, 0, 1}, {0, 0, 2}, true, false, {9, 9, 9}},
        {"parallel off it", {0, 0, 1}, {1, 0, 1}, true, false, {9, 9, 9}},
        {"lying in it", {0, 0, 0}, {1, 0, 0}, true, false, {9, 9, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The value 9 marks the output as untouched: the cases short of the plane, parallel to it
        // and lying in it must leave it so.
        Coord hit{9, 9, 9};
        // The result decides, not the point: with an end on the plane and ends excluded the call
        // returns false, yet the point has been written. In the oblique case z goes from -1 to 3,
        // so the plane is met at a quarter of the way and x = 1 + 0.25 x 2 = 1.5.
        EXPECT_EQ(intersect_segment_with_plane(c.p0, c.p1, origin, up, c.includeEnds, hit), c.hits);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(hit[i], c.hit[i], 1e-15);
            EXPECT_FALSE(std::isnan(hit[i]));
        }
    }
}

TEST(Geometry, RotateScaleTranslate) {
    CoordList coords{{1, 0, 0}};
    // The axis has length 2 and the result still has length 1, so just the direction of the axis
    // matters. The angle is in degrees.
    rotate_coords(coords, {0, 0, 2}, 90);
    // The cosine of 90 degrees is not exactly zero in double precision, hence the tolerance.
    EXPECT_NEAR(coords[0][0], 0.0, 1e-15);
    EXPECT_EQ(coords[0][1], 1.0);
    EXPECT_EQ(coords[0][2], 0.0);

    CoordList planar{{1, 0}, {0, 2}};
    // 2-D points turn in their own plane about z: (0, 2) goes to (-2, 0).
    rotate_coords(planar, {0, 0, 1}, 90);
    EXPECT_NEAR(planar[0][0], 0.0, 1e-15);
    EXPECT_NEAR(planar[0][1], 1.0, 1e-15);
    EXPECT_NEAR(planar[1][0], -2.0, 1e-15);

    // Right-hand rule about x: y goes to z.
    CoordList aboutX{{0, 1, 0}};
    rotate_coords(aboutX, {3, 0, 0}, 90);
    EXPECT_NEAR(aboutX[0][1], 0.0, 1e-15);
    EXPECT_NEAR(aboutX[0][2], 1.0, 1e-15);

    CoordList mixed{{1, 0, 0}, {1, 0}};
    // One list may not mix 2-D and 3-D points.
    EXPECT_THROW(rotate_coords(mixed, {0, 0, 1}, 30), OrvikMesh::OrvikException);
    CoordList any{{1, 0, 0}};
    // An axis of length zero gives no direction to turn about.
    EXPECT_THROW(rotate_coords(any, {0, 0, 0}, 30), OrvikMesh::OrvikException);
    CoordList empty;
    rotate_coords(empty, {0, 0, 1}, 30);
    EXPECT_TRUE(empty.empty());

    CoordList scaled{{1, 2, 0}, {1, 2, 10}};
    // Scales coordinate 2 by 0.5 about the fixed value 10: 0 becomes 10 + (0 - 10) x 0.5 = 5,
    // while 10 stays where it is.
    scale_coords(scaled, 0.5, 2, 10);
    EXPECT_EQ(scaled, (CoordList{{1, 2, 5}, {1, 2, 10}}));
    // Coordinates count from 0, so 3 is past the last one of a 3-D point.
    EXPECT_THROW(scale_coords(scaled, 0.5, 3, 10), OrvikMesh::OrvikException);

    CoordList moved{{1, 2, 3}, {0, 0}};
    // A 2-D point takes the first two components of the shift and ignores the third.
    translate_coords(moved, {1, 1, 1});
    EXPECT_EQ(moved, (CoordList{{2, 3, 4}, {1, 1}}));
    // The reverse is refused: the shift has no third component for the 3-D point in the list.
    EXPECT_THROW(translate_coords(moved, {1, 1}), OrvikMesh::OrvikException);
}

// Supplies nodes with known positions, so that the spacing of a pick can be checked from x alone.
class SpacedNodes : public ::testing::Test {
protected:
    // A row of nodes along x at 0, 1, ..., n - 1 (spacing 1).
    void make_row(int n) {
        for (int i = 0; i < n; ++i) {
            owned.push_back(std::make_unique<NodeTopology>(Coord{static_cast<double>(i), 0.0, 0.0}));
            nodes.insert(owned.back().get());
        }
    }
    // Owns the nodes; the set below holds plain pointers to them, so nothing may be taken out of
    // here while the set is in use.
    std::vector<std::unique_ptr<NodeTopology>> owned;
    // Ordered by address, not by x, so the order in which the nodes are offered can differ between
    // runs. The expectations must hold for any order.
    std::set<NodeTopology*> nodes;
};

TEST_F(SpacedNodes, CountsAndSpacing) {
    make_row(20);
    struct Case {
        const char* name;
        std::size_t count;
        double distance;
        // The count is an upper limit. With distance 100 the first node rules out all the others,
        // leaving 1; with 0.5 no node rules out another, so asking for 50 yields all 20.
        std::size_t expected;
    } cases[] = {
        {"distance beyond the spread", 5, 100.0, 1},
        {"three of far apart nodes", 3, 0.5, 3},
        {"count one", 1, 0.5, 1},
        {"count zero", 0, 0.5, 0},
        {"more than the range holds", 50, 0.5, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::uint64_t seed = 0; seed < 5; ++seed) {
            const auto picked =
                pick_spaced_random_nodes(nodes.begin(), nodes.end(), c.count, c.distance, seed);
            EXPECT_EQ(picked.size(), c.expected) << "seed " << seed;
            for (const NodeTopology* a : picked) {
                // The set's key is a pointer to a non-const node; the cast serves the lookup and
                // changes nothing.
                EXPECT_EQ(nodes.count(const_cast<NodeTopology*>(a)), 1u);
                for (const NodeTopology* b : picked) {
                    if (a != b) {
                        // Strictly greater, since a node at exactly the given distance is ruled
                        // out too.
                        EXPECT_GT(std::fabs(a->get_coord(0) - b->get_coord(0)), c.distance)
                            << "seed " << seed;
                    }
                }
            }
        }
    }
}

TEST_F(SpacedNodes, BoxBoundIsInclusiveAndSeedRepeats) {
    make_row(10);
    // Spacing exactly 1 with distance 1: neighbours are inside the closed box, so at most every second
    // node is taken.
    for (std::uint64_t seed = 0; seed < 10; ++seed) {
        const auto picked = pick_spaced_random_nodes(nodes.begin(), nodes.end(), 10, 1.0, seed);
        EXPECT_LE(picked.size(), 5u);
        // Each node taken rules out itself and at most two neighbours, so three picks cover at
        // most 9 of the 10 nodes and a fourth is always possible. Taking 1, 4, 7 and 9 reaches
        // this minimum.
        EXPECT_GE(picked.size(), 4u);
        // The same range and seed must give the same pick, so a failure can be repeated from the
        // seed in the message.
        const auto again = pick_spaced_random_nodes(nodes.begin(), nodes.end(), 10, 1.0, seed);
        EXPECT_EQ(picked, again) << "seed " << seed;
    }
    std::set<NodeTopology*> none;
    EXPECT_TRUE(pick_spaced_random_nodes(none.begin(), none.end(), 3, 1.0).empty());
    // A negative distance is an error, not a spacing of zero.
    EXPECT_THROW(pick_spaced_random_nodes(nodes.begin(), nodes.end(), 3, -1.0), OrvikMesh::OrvikException);
}

} // namespace geometry_test
