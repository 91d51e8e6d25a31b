// Tests of the exact sign tests: nearly flat tetrahedra and nearly collinear triples whose double
// products round to the wrong sign take their exact sign; a fill holding such a tetrahedron is judged by
// it (accepted when it is positive, refused when negative); the diametral sphere's side; the crossing search
// over tables of small triangle pairs; and the self-intersection diagnosis of surfaces with non-convex
// polygon facets.

#include "source/algorithms/exactpredicates.h"

#include "common/utility/orvikexception.h"
#include "kerf/orientation.h"
#include "source/algorithms/internal/meshcreation.h"
#include "source/algorithms/meshcreation.h"
#include "support/exceptiontext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace exactpredicates_test {

using namespace OrvikMesh;
using Point = std::array<double, 3>;
using Point2 = std::array<double, 2>;

// ((b - a) x (c - a)) . (d - a) in doubles, in the order a fill check without exact signs computes it.
double double_triple_product(const Point& a, const Point& b, const Point& c, const Point& d) {
    const Point u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const Point v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const Point w{d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    return u[0] * (v[1] * w[2] - v[2] * w[1]) + u[1] * (v[2] * w[0] - v[0] * w[2]) +
           u[2] * (v[0] * w[1] - v[1] * w[0]);
}

double double_cross(const Point2& a, const Point2& b, const Point2& c) {
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// Four points near the plane z = 0.3 x + 0.7 y + 0.1 going around a quadrilateral, so that the
// tetrahedron (a, b, c, d) is a sliver. The plane's points have no exact binary form: a, b, c are
// rounded points of the plane, and d, the rounded point (0.2, 1.3, 1.07), was moved by a few units in
// the last place until the exact orientation and the double triple product disagreed (searched with
// Python's exact fractions). 17 digits: the doubles exactly.
const Point kSliverA{0.10000000000000001, 0.20000000000000001, 0.27000000000000002};
const Point kSliverB{1.3, 0.10000000000000001, 0.56000000000000005};
const Point kSliverC{1.1000000000000001, 1.2, 1.27};
// Exact product +5.69e-18, in doubles -5.55e-17: positive, though the double product says inverted.
const Point kSliverPositiveD{0.20000000000000001, 1.3000000000000007, 1.0700000000000005};
// Exact product -8.74e-18, in doubles +5.55e-17: inverted, though the double product says positive.
const Point kSliverNegativeD{0.19999999999999968, 1.2999999999999907, 1.0699999999999934};

TEST(ExactPredicates, NearlyFlatTetrahedraTakeTheirExactSign) {
    struct Case {
        const char* name;
        std::array<Point, 4> corners;
        int sign;
    };
    const std::vector<Case> cases = {
        {"sliver, positive", {kSliverA, kSliverB, kSliverC, kSliverPositiveD}, 1},
        {"sliver, positive, two corners swapped", {kSliverB, kSliverA, kSliverC, kSliverPositiveD}, -1},
        {"sliver, negative", {kSliverA, kSliverB, kSliverC, kSliverNegativeD}, -1},
        {"sliver, negative, turned", {kSliverA, kSliverB, kSliverNegativeD, kSliverC}, 1},
        {"corners of a square", {Point{0, 0, 0}, Point{1, 0, 0}, Point{1, 1, 0}, Point{0, 1, 0}}, 0},
        {"unit corner", {Point{0, 0, 0}, Point{1, 0, 0}, Point{0, 1, 0}, Point{0, 0, 1}}, 1},
    };
    for (const Case& c : cases) {
        const auto& [a, b, d, e] = c.corners;
        EXPECT_EQ(OrvikKerf::orientationSign(a.data(), b.data(), d.data(), e.data()), c.sign) << c.name;
    }
    // The slivers are the fault the exact sign mends: the double product has the other sign.
    EXPECT_LT(double_triple_product(kSliverA, kSliverB, kSliverC, kSliverPositiveD), 0.0);
    EXPECT_GT(double_triple_product(kSliverA, kSliverB, kSliverC, kSliverNegativeD), 0.0);
}

TEST(ExactPredicates, NearlyCollinearTriplesTakeTheirExactTurn) {
    // Points near the line through (0.1, 0.3) and (17.3, 8.9), moved by units in the last place until
    // the exact turn and the double cross product disagreed (searched as the slivers were).
    struct Case {
        const char* name;
        std::array<Point2, 3> corners;
        int sign;
        double doubleCross; // the sign the double cross product gives
    };
    const std::vector<Case> cases = {
        {"counter-clockwise, doubles say clockwise",
         {Point2{0.099999999999999992, 0.29999999999999977}, Point2{17.300000000000015, 8.9000000000000039},
          Point2{9.1000000000000423, 4.8000000000000194}},
         1,
         -1.0},
        {"clockwise, doubles say counter-clockwise",
         {Point2{0.10000000000000002, 0.30000000000000021}, Point2{17.300000000000008, 8.9000000000000021},
          Point2{9.1000000000000227, 4.8000000000000105}},
         -1,
         1.0},
        {"on one line", {Point2{0, 0}, Point2{0.5, 0.25}, Point2{2, 1}}, 0, 0.0},
    };
    for (const Case& c : cases) {
        const auto& [a, b, d] = c.corners;
        EXPECT_EQ(OrvikKerf::turnSign(a.data(), b.data(), d.data()), c.sign) << c.name;
        EXPECT_EQ(OrvikKerf::turnSign(b.data(), a.data(), d.data()), -c.sign) << c.name;
        const double product = double_cross(a, b, d);
        EXPECT_TRUE(c.doubleCross == 0.0 ? product == 0.0 : product * c.doubleCross > 0.0)
            << c.name << ": " << product;
    }
}

TEST(ExactPredicates, NormalsOfANeedleAndAWideTriangleCompareByTheirExactSign) {
    // The needles are the nearly collinear triples above, in the plane z = 0: the double cross product
    // gives their normal the wrong way along z, the exact product the right one.
    using P = std::array<double, 3>;
    const P up[3] = {P{0, 0, 0}, P{1, 0, 0}, P{0, 1, 0}};   // normal +z
    const P side[3] = {P{0, 0, 0}, P{1, 0, 0}, P{0, 0, 1}}; // normal -y: a right angle to +z
    const P needleUp[3] = {P{0.099999999999999992, 0.29999999999999977, 0},
                           P{17.300000000000015, 8.9000000000000039, 0},
                           P{9.1000000000000423, 4.8000000000000194, 0}}; // exactly +z, doubles -z
    const P needleDown[3] = {P{0.10000000000000002, 0.30000000000000021, 0},
                             P{17.300000000000008, 8.9000000000000021, 0},
                             P{9.1000000000000227, 4.8000000000000105, 0}}; // exactly -z, doubles +z
    const P flat[3] = {P{0, 0, 0}, P{0.5, 0.25, 0}, P{2, 1, 0}};            // no area
    const struct {
        const char* name;
        const P* a;
        const P* b;
        int sign;
    } cases[] = {
        {"the same triangle", up, up, 1},         {"at a right angle", up, side, 0},
        {"needle turning up", up, needleUp, 1},   {"needle turning down", up, needleDown, -1},
        {"a triangle without area", up, flat, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normals_dot_sign(c.a[0].data(), c.a[1].data(), c.a[2].data(), c.b[0].data(), c.b[1].data(),
                                   c.b[2].data()),
                  c.sign)
            << c.name;
        // Reversing one triangle's turn reverses the sign.
        EXPECT_EQ(normals_dot_sign(c.a[0].data(), c.a[1].data(), c.a[2].data(), c.b[1].data(), c.b[0].data(),
                                   c.b[2].data()),
                  -c.sign)
            << c.name;
    }
}

TEST(ExactPredicates, DiametralSphereDecidesTheDiagonalOfANearlyFlatQuadrilateral) {
    // The smallest sphere through (0, 0, 0), (1, 0, 0) and (0, 1, 0): centre (0.5, 0.5, 0), radius
    // squared 0.5. And four corners of a tow surface after the overlap removal: 399 and 400 from the tow
    // file, 915 and 914 new points of the split rounded once, all four in one input triangle's plane up
    // to that rounding (1e-20 off at coordinates of 1e-2). The triangles (399, 915, 914) and
    // (915, 399, 400) had the wrong diagonal: the sliver between them, inside the tow, had its
    // circumcentre 3e11 away on the other side, and TetGen's refinement ended in an assertion abort.
    const Point t399{0.01181818181818182, 0.0042307400783595465, 0.0007369108286718792};
    const Point t915{0.011625574398274911, 0.004430774005357545, 0.0007223307627140512};
    const Point t914{0.011628718869464733, 0.004378671324160659, 0.0007195740450694074};
    const Point t400{0.01181818181818182, 0.004545454545454544, 0.0007562095463068263};
    struct Case {
        const char* name;
        std::array<Point, 4> points;
        int side;
    };
    const std::vector<Case> cases = {
        {"inside, in the plane", {Point{0, 0, 0}, Point{1, 0, 0}, Point{0, 1, 0}, Point{0.9, 0.9, 0}}, 1},
        {"on the sphere", {Point{0, 0, 0}, Point{1, 0, 0}, Point{0, 1, 0}, Point{1, 1, 0}}, 0},
        {"on the circle's axis, above",
         {Point{0, 0, 0}, Point{1, 0, 0}, Point{0, 1, 0}, Point{0.5, 0.5, 0.5}},
         1},
        {"just off the sphere by 2^-60, which doubles cannot see",
         {Point{0, 0, 0}, Point{1, 0, 0}, Point{0, 1, 0}, Point{1, 1, 0x1p-30}},
         -1},
        {"outside", {Point{0, 0, 0}, Point{1, 0, 0}, Point{0, 1, 0}, Point{1.1, 1.1, 0}}, -1},
        {"three points on one line", {Point{0, 0, 0}, Point{1, 1, 1}, Point{2, 2, 2}, Point{1, 0, 0}}, 0},
        {"tow corners, wrong diagonal", {t399, t915, t914, t400}, 1},
        {"tow corners, the other diagonal", {t400, t914, t399, t915}, -1},
    };
    for (const Case& c : cases) {
        const auto& [a, b, d, e] = c.points;
        EXPECT_EQ(side_of_diametral_sphere(a.data(), b.data(), d.data(), e.data()), c.side) << c.name;
        EXPECT_EQ(side_of_diametral_sphere(d.data(), a.data(), b.data(), e.data()), c.side) << c.name;
    }
}

// The sliver filled around: apexes P above and Q below the plane; each face of the sliver carries a
// tetrahedron to the apex on its outer side. The surface is the bipyramid over the sliver's outline
// (eight triangles facing out); the fill is the sliver and the four tetrahedra on its faces.
struct SliverFill {
    detail::TetInput input;
    detail::TetOutput output;
};

SliverFill sliver_fill(const Point& d) {
    const std::vector<Point> points = {
        kSliverA, kSliverB, kSliverC, d, Point{0.7, 0.7, 2.5}, Point{0.7, 0.7, -1.5}};
    const std::vector<std::array<int, 3>> surface = {{2, 3, 4}, {1, 2, 4}, {2, 5, 3}, {0, 3, 5},
                                                     {0, 4, 3}, {0, 1, 4}, {1, 5, 2}, {0, 5, 1}};
    const std::vector<std::array<int, 4>> tetrahedra = {
        {0, 1, 2, 3}, {1, 2, 3, 4}, {0, 3, 2, 5}, {0, 1, 3, 4}, {0, 2, 1, 5}};
    SliverFill fill;
    for (const Point& p : points) {
        fill.input.points.insert(fill.input.points.end(), p.begin(), p.end());
    }
    for (const auto& t : surface) {
        fill.input.facetNodes.insert(fill.input.facetNodes.end(), t.begin(), t.end());
        fill.input.facetStart.push_back(fill.input.facetNodes.size());
        fill.input.facetNumber.push_back(static_cast<std::uint32_t>(fill.input.facetNumber.size()));
    }
    fill.output.numPoints = static_cast<int>(points.size());
    fill.output.points = std::make_unique<double[]>(fill.input.points.size());
    std::copy(fill.input.points.begin(), fill.input.points.end(), fill.output.points.get());
    fill.output.numTetrahedra = static_cast<int>(tetrahedra.size());
    fill.output.tetrahedra = std::make_unique<int[]>(4 * tetrahedra.size());
    for (std::size_t k = 0; k < tetrahedra.size(); ++k) {
        std::copy(tetrahedra[k].begin(), tetrahedra[k].end(), fill.output.tetrahedra.get() + 4 * k);
    }
    return fill;
}

TEST(ExactPredicates, FillHoldingANearlyFlatTetrahedronIsJudgedByItsExactSign) {
    const SliverFill positive = sliver_fill(kSliverPositiveD);
    EXPECT_NO_THROW(detail::check_fill_volume(positive.input, positive.output));
    const SliverFill negative = sliver_fill(kSliverNegativeD);
    const OrvikException e =
        OrvikTest::thrown_by([&] { detail::check_fill_volume(negative.input, negative.output); });
    EXPECT_NE(std::string(e.what()).find("TetGen's result is not a valid fill: 1 of its 5 tetrahedra have a "
                                         "volume that is not positive."),
              std::string::npos)
        << e.what();
}

// ---- the crossing search

TEST(CrossingTriangles, SmallTablesOfTriangles) {
    struct Case {
        const char* name;
        std::vector<Point> points;
        std::vector<std::array<int, 3>> triangles;
        std::vector<std::size_t> crossing;
    };
    // The base triangle 0 1 2 in the plane z = 0.
    const std::vector<Point> base = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    const auto with = [&](std::vector<Point> more) {
        std::vector<Point> points = base;
        points.insert(points.end(), more.begin(), more.end());
        return points;
    };
    const std::vector<Case> cases = {
        {"apart", with({{0, 0, 1}, {2, 0, 1}, {0, 2, 1}}), {{0, 1, 2}, {3, 4, 5}}, {}},
        {"one cuts through the other",
         with({{0.5, 0.5, -1}, {0.5, 0.5, 1}, {3, 3, 0.5}}),
         {{0, 1, 2}, {3, 4, 5}},
         {0, 1}},
        {"touching at a point of their own",
         with({{0, 0, 0}, {-1, 0, 1}, {0, -1, 1}}),
         {{0, 1, 2}, {3, 4, 5}},
         {0, 1}},
        {"a shared corner, apart otherwise", with({{-1, 0, 1}, {0, -1, 1}}), {{0, 1, 2}, {0, 3, 4}}, {}},
        {"a shared corner, the far side through the other",
         with({{1, 0.5, -1}, {1, 0.5, 1}}),
         {{0, 1, 2}, {0, 3, 4}},
         {0, 1}},
        {"a shared edge, folded open", with({{1, 1, 1}}), {{0, 1, 2}, {0, 3, 1}}, {}},
        {"a shared edge, flat", with({{1, -1, 0}}), {{0, 1, 2}, {0, 3, 1}}, {}},
        {"a shared edge, folded onto each other", with({{1, 0.5, 0}}), {{0, 1, 2}, {0, 3, 1}}, {0, 1}},
        {"a triangle on one line is passed over",
         with({{-1, 1, 0}, {3, 1, 0}, {1, 1, 0}}),
         {{0, 1, 2}, {3, 4, 5}},
         {}},
        {"two of three cross",
         with({{0.5, 0.5, -1}, {0.5, 0.5, 1}, {3, 3, 0.5}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}}),
         {{6, 7, 8}, {0, 1, 2}, {3, 4, 5}},
         {1, 2}},
    };
    for (const Case& c : cases) {
        std::vector<double> points;
        for (const Point& p : c.points) {
            points.insert(points.end(), p.begin(), p.end());
        }
        EXPECT_EQ(crossing_triangles(points, c.triangles), c.crossing) << c.name;
    }
    const std::vector<double> three = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<std::array<int, 3>> beyond = {{0, 1, 3}};
    OrvikTest::expect_orvik_error([&] { (void)crossing_triangles(three, beyond); },
                                  OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                                  {"Triangle 0 names point 3, which is not in the set."});
}

// A prism over an L whose ends are six-node facets listed from the corner (2, 1) of the notch: a fan
// from there would leave the L and fold over itself, the facet's own triangles do not. With a box
// through one arm, the diagnosis lists triangles of both.
TEST(CrossingTriangles, PolygonFacetsAreCutIntoTheirOwnTriangles) {
    const std::vector<std::array<double, 2>> outline = {{2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}, {2, 0}};
    detail::TetInput prism;
    for (const double z : {0.0, 1.0}) {
        for (const auto& p : outline) {
            prism.points.insert(prism.points.end(), {p[0], p[1], z});
        }
    }
    const auto add_facet = [](detail::TetInput& input, std::vector<int> nodes) {
        input.facetNodes.insert(input.facetNodes.end(), nodes.begin(), nodes.end());
        input.facetStart.push_back(input.facetNodes.size());
        input.facetNumber.push_back(static_cast<std::uint32_t>(input.facetNumber.size()));
    };
    add_facet(prism, {0, 5, 4, 3, 2, 1});   // bottom, facing down
    add_facet(prism, {6, 7, 8, 9, 10, 11}); // top, facing up
    for (int i = 0; i < 6; ++i) {
        const int j = (i + 1) % 6;
        add_facet(prism, {i, j, 6 + j, 6 + i});
    }
    EXPECT_TRUE(detail::find_self_intersections(prism).empty());

    detail::TetInput crossed = prism;
    const int first = static_cast<int>(crossed.points.size() / 3);
    for (int k = 0; k < 8; ++k) {
        // The box [0.25, 0.75] x [1.5, 2.5] x [0.25, 0.75] through the end of the upper arm.
        crossed.points.insert(crossed.points.end(),
                              {(k & 1) ? 0.75 : 0.25, (k & 2) ? 2.5 : 1.5, (k & 4) ? 0.75 : 0.25});
    }
    for (const std::array<int, 4>& q : {std::array<int, 4>{0, 2, 3, 1},
                                        {4, 5, 7, 6},
                                        {0, 1, 5, 4},
                                        {2, 6, 7, 3},
                                        {0, 4, 6, 2},
                                        {1, 3, 7, 5}}) {
        add_facet(crossed, {first + q[0], first + q[1], first + q[2], first + q[3]});
    }
    const std::vector<std::array<int, 3>> listed = detail::find_self_intersections(crossed);
    ASSERT_FALSE(listed.empty());
    const auto ofPrism = [](const std::array<int, 3>& t) { return t[0] < 12; };
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), ofPrism));
    EXPECT_FALSE(std::all_of(listed.begin(), listed.end(), ofPrism));
}

} // namespace exactpredicates_test
