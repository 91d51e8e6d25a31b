// Where two triangles meet (kerf/isct/trianglecontact.h): a table of pairs, each decided exactly and
// named by features (vertex k, edge k opposite corner k, face), from both sides; the overlap polygons of
// triangles in one plane with their pieces.
#include "kerf/isct/trianglecontact.h"
#include "kerf/orientation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace trianglecontact_test {

using namespace OrvikKerf;
using Point = Vec3<double>;
using Kind = TriangleContact::Kind;

// Short builders that let the expected features in the table read like the strings printed when a
// comparison fails.
TriangleFeature V(int k) {
    return {FeatureKind::Vertex, static_cast<std::uint8_t>(k)};
}
TriangleFeature E(int k) {
    return {FeatureKind::Edge, static_cast<std::uint8_t>(k)};
}
const TriangleFeature F{FeatureKind::Face, 0};

std::string text(const TriangleFeature& f) {
    // Indexed by the enumerator's value, so this order has to follow FeatureKind: vertex, edge,
    // face. A face prints no index because a triangle has only one.
    const char* kinds[] = {"V", "E", "F"};
    return std::string(kinds[static_cast<int>(f.kind)]) +
           (f.kind == FeatureKind::Face ? "" : std::to_string(f.index));
}

// Sorting makes the comparison independent of where a list starts and which way it runs, while a
// missing or repeated point still shows. The turning direction of a polygon is thus not covered
// here; expectPiecesCoverPolygon checks it by the sign of the area.
std::string text(const std::vector<ContactPoint>& points) {
    std::vector<std::string> parts;
    for (const ContactPoint& p : points) {
        parts.push_back("(" + text(p.first) + "," + text(p.second) + ")");
    }
    std::sort(parts.begin(), parts.end());
    std::string out;
    for (const std::string& part : parts) {
        out += part;
    }
    return out;
}

// The contact's points (Point, Segment: its ends; Overlap: the polygon).
std::vector<ContactPoint> pointsOf(const TriangleContact& contact) {
    switch (contact.kind) {
    case Kind::None:
        return {};
    case Kind::Point:
        return {contact.ends[0]};
    case Kind::Segment:
        return {contact.ends[0], contact.ends[1]};
    case Kind::Overlap:
        return contact.polygon;
    }
    // Reached only by a value outside the four kinds handled above.
    return {};
}

// In a contact point, first names a feature of the first triangle passed and second one of the
// second. Exchanging the arguments of triangleContact must therefore exchange the two names in
// each point.
std::vector<ContactPoint> swapped(const std::vector<ContactPoint>& points) {
    std::vector<ContactPoint> out;
    for (const ContactPoint& p : points) {
        out.push_back({p.second, p.first});
    }
    return out;
}

// Twice the signed area of a polygon of points seen along the axis.
double twiceArea(const std::vector<Point>& polygon, int axis) {
    // Taking the other two axes in cyclic order keeps counter-clockwise positive for each choice
    // of axis: axis 2 gives x and y, axis 0 gives y and z, axis 1 gives z and x. For (0,0), (2,0),
    // (0,2) along axis 2 the sum is 0 + 4 + 0 = 4, twice the area of 2.
    const int u = (axis + 1) % 3;
    const int v = (axis + 2) % 3;
    double sum = 0.0;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const Point& p = polygon[i];
        const Point& q = polygon[(i + 1) % polygon.size()];
        sum += p[u] * q[v] - q[u] * p[v];
    }
    return sum;
}

// The overlap's pieces: each turns counter-clockwise seen along the axis, and together they cover
// the polygon.
void expectPiecesCoverPolygon(const TriangleContact& contact, const TriangleCorners& a,
                              const TriangleCorners& b) {
    // A contact point holds only features, so its coordinates are computed from both triangles. a
    // and b must come in the same order as in the call that produced the contact, or the features
    // would be looked up on the wrong triangle.
    std::vector<Point> polygon;
    for (const ContactPoint& p : contact.polygon) {
        polygon.push_back(roundedPoint(contactPointOf(a, b, p, contact.axis)));
    }
    const double area = twiceArea(polygon, contact.axis);
    // Required also when the triangles face opposite ways: the polygon turns counter-clockwise
    // along contact.axis, however the input corners turn.
    EXPECT_GT(area, 0.0);
    double pieces = 0.0;
    for (const auto& piece : contact.pieces) {
        const double part =
            twiceArea({polygon[piece[0]], polygon[piece[1]], polygon[piece[2]]}, contact.axis);
        // Checked piece by piece, since a flat piece adds nothing to the sum and would go
        // unnoticed there.
        EXPECT_GT(part, 0.0);
        pieces += part;
    }
    // The tolerance is relative to the area because the corners were rounded to doubles before
    // this sum.
    EXPECT_NEAR(pieces, area, 1e-12 * area);
    // A polygon of n corners splits into n - 2 triangles between its own corners: one for 3
    // corners, four for 6.
    EXPECT_EQ(contact.pieces.size(), contact.polygon.size() - 2);
}

TEST(TriangleContact, PairsMeetAsTheirFeaturesSay) {
    // The first triangle: (0,0,0), (2,0,0), (0,2,0), facing +z. Edge 0 is the long side x + y = 2,
    // edge 1 the side x = 0, edge 2 the side y = 0.
    const TriangleCorners a{Point(0, 0, 0), Point(2, 0, 0), Point(0, 2, 0)};
    // Expected points pair a feature of a with one of b. In the row with an edge through the face,
    // b's edge 2 crosses z = 0 at (0.5, 0.5), inside a, giving {F, E(2)}. From there the cut runs
    // towards b's corner (3, 0.5) and leaves a where x + y = 2, at (1.5, 0.5), giving {E(0), F}.
    const struct {
        const char* name;
        TriangleCorners b;
        Kind kind;
        std::vector<ContactPoint> points;
        // Compared for Overlap rows only, so the other rows leave it out.
        bool sameFacing = false;
    } rows[] = {
        {"far apart", {Point(5, 5, 5), Point(6, 5, 5), Point(5, 6, 5)}, Kind::None, {}},
        {"parallel above", {Point(0, 0, 1), Point(2, 0, 1), Point(0, 2, 1)}, Kind::None, {}},
        {"boxes overlap, planes apart",
         {Point(0.5, 0.5, 0.1), Point(1, 0.5, 0.3), Point(0.5, 1, 0.2)},
         Kind::None,
         {}},
        {"an edge through the face, a corner out in the plane",
         {Point(0.5, 0.5, -1), Point(0.5, 0.5, 1), Point(3, 0.5, 0)},
         Kind::Segment,
         {{F, E(2)}, {E(0), F}}},
        {"a vertex on the face",
         {Point(0.5, 0.5, 0), Point(0.5, 0, 1), Point(0, 0.5, 1)},
         Kind::Point,
         {{F, V(0)}}},
        {"a vertex on an edge",
         {Point(1, 0, 0), Point(1, 1, 1), Point(0, 1, 1)},
         Kind::Point,
         {{E(2), V(0)}}},
        {"a vertex on a vertex",
         {Point(0, 0, 0), Point(-1, 0, 1), Point(0, -1, 1)},
         Kind::Point,
         {{V(0), V(0)}}},
        {"an edge through an edge",
         {Point(1, -1, 1), Point(1, 1, -1), Point(5, 5, 5)},
         Kind::Segment,
         {{E(2), E(2)}, {E(0), F}}},
        {"an edge lying on the face",
         {Point(0.5, 0.5, 0), Point(1, 0.5, 0), Point(0.75, 0.5, 1)},
         Kind::Segment,
         {{F, V(0)}, {F, V(1)}}},
        {"in one plane, a corner of the other inside",
         {Point(-1, 0.5, 0), Point(1, 0.5, 0), Point(-1, 2.5, 0)},
         Kind::Overlap,
         {{E(1), E(2)}, {F, V(1)}, {E(1), E(0)}},
         true},
        {"in one plane, long sides on one line, facing alike",
         {Point(0.5, -0.5, 0), Point(2.5, -0.5, 0), Point(0.5, 1.5, 0)},
         Kind::Overlap,
         {{E(0), V(2)}, {E(2), E(1)}, {V(1), E(0)}},
         true},
        {"in one plane, long sides on one line, facing away",
         {Point(0.5, -0.5, 0), Point(0.5, 1.5, 0), Point(2.5, -0.5, 0)},
         Kind::Overlap,
         {{E(0), V(1)}, {E(2), E(2)}, {V(1), E(0)}},
         false},
        {"in one plane, along the long side from the other side",
         {Point(2, 0, 0), Point(2, 2, 0), Point(0, 2, 0)},
         Kind::Segment,
         {{V(1), V(0)}, {V(2), V(2)}}},
        {"the same triangle",
         {Point(0, 0, 0), Point(2, 0, 0), Point(0, 2, 0)},
         Kind::Overlap,
         {{V(0), V(0)}, {V(1), V(1)}, {V(2), V(2)}},
         true},
        {"in one plane, inside",
         {Point(0.25, 0.25, 0), Point(0.75, 0.25, 0), Point(0.25, 0.75, 0)},
         Kind::Overlap,
         {{F, V(0)}, {F, V(1)}, {F, V(2)}},
         true},
        {"in one plane, one corner in common",
         {Point(2, 0, 0), Point(3, 0, 0), Point(2, -1, 0)},
         Kind::Point,
         {{V(1), V(0)}}},
        {"in one plane, along part of a side",
         {Point(1, 0, 0), Point(3, 0, 0), Point(2, -1, 0)},
         Kind::Segment,
         {{E(2), V(0)}, {V(1), E(2)}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const TriangleContact contact = triangleContact(a, row.b);
        EXPECT_EQ(contact.kind, row.kind);
        EXPECT_EQ(text(pointsOf(contact)), text(row.points));
        // From the other side: the same points with the features swapped.
        const TriangleContact back = triangleContact(row.b, a);
        EXPECT_EQ(back.kind, row.kind);
        EXPECT_EQ(text(pointsOf(back)), text(swapped(row.points)));
        if (row.kind == Kind::Overlap) {
            EXPECT_EQ(contact.sameFacing, row.sameFacing);
            // Facing alike is symmetric, so unlike the features it is not swapped.
            EXPECT_EQ(back.sameFacing, row.sameFacing);
            expectPiecesCoverPolygon(contact, a, row.b);
            expectPiecesCoverPolygon(back, row.b, a);
        }
        // Every point named lies on both features, exactly.
        for (const ContactPoint& p : pointsOf(contact)) {
            const ExactPoint x = contactPointOf(a, row.b, p, contact.axis);
            // Ends the test before a point whose fourth component is zero gets rounded.
            ASSERT_NE(sgn(x[3]), 0);
            const Point r = roundedPoint(x);
            // Triangle a lies in z = 0, so each contact point with it must have z = 0 whatever the
            // second triangle is.
            EXPECT_NEAR(r.z, 0.0, 1e-15);
        }
    }
}

TEST(TriangleContact, OverlapPolygonsWithPointsOnTheirSides) {
    // Corners of each on the sides of the other: the polygon keeps every such point, and its pieces
    // have area (no piece along a side's points).
    const TriangleCorners a{Point(0, 0, 0), Point(4, 0, 0), Point(0, 4, 0)};
    // (2, 0) lies on a's edge 2, (2, 2) on edge 0 because 2 + 2 = 4, and (0, 2) on edge 1. The
    // overlap is b itself: three points and a single piece with all of the area.
    const TriangleCorners b{Point(2, 0, 0), Point(2, 2, 0), Point(0, 2, 0)}; // corners on a's sides
    const TriangleContact contact = triangleContact(a, b);
    ASSERT_EQ(contact.kind, Kind::Overlap);
    EXPECT_EQ(text(contact.polygon), text({{E(2), V(0)}, {E(0), V(1)}, {E(1), V(2)}}));
    expectPiecesCoverPolygon(contact, a, b);
    // A tilted plane: the polygon is seen along the axis the plane shows area along.
    const TriangleCorners c{Point(0, 0, 0), Point(4, 0, 1), Point(0, 4, 3)};
    // Both triangles lie in z = x/4 + 3y/4: (1, 1) gives 1, (3, 0) gives 0.75 and (0, 3) gives
    // 2.25. These values are exact in binary, so the planes coincide exactly; a rounded coordinate
    // could turn the overlap into a crossing.
    const TriangleCorners d{Point(1, 1, 1), Point(3, 0, 0.75), Point(0, 3, 2.25)};
    const TriangleContact tilted = triangleContact(c, d);
    ASSERT_EQ(tilted.kind, Kind::Overlap);
    expectPiecesCoverPolygon(tilted, c, d);
}

TEST(TriangleContact, HelpersDecideExactly) {
    EXPECT_TRUE(hasArea({Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0)}));
    EXPECT_FALSE(hasArea({Point(0, 0, 0), Point(1, 1, 1), Point(2, 2, 2)}));
    // Two equal corners leave no area. 0.1, 0.2 and 0.3 are rounded in binary, but alike in both
    // corners, so the exact difference is still zero.
    EXPECT_FALSE(hasArea({Point(0.1, 0.2, 0.3), Point(0.1, 0.2, 0.3), Point(1, 0, 0)}));
    // A triangle so thin that its normal's components underflow to tiny values still has area.
    EXPECT_TRUE(hasArea({Point(0, 0, 0), Point(1, 0, 0), Point(0.5, 1e-300, 0)}));
    // Positive when the fourth point lies on the side from which the first three turn
    // counter-clockwise, here above z = 0; a fourth point in their plane gives 0.
    EXPECT_EQ(orientationSign(Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0), Point(0, 0, 1)), 1);
    EXPECT_EQ(orientationSign(Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0), Point(0.3, 0.3, 0)), 0);
    // The z values 9, 7 and 5 play no part: seen along axis 2, only (0,0), (1,0), (0,1) count, and
    // they turn counter-clockwise.
    EXPECT_EQ(orientationSeenAlong(Point(0, 0, 9), Point(1, 0, 7), Point(0, 1, 5), 2), 1);
    // The line along y = 0 divides the plane, and the point (0, 1, 0) lies at positive y: y = 2
    // gives 1, y = -2 gives -1 and y = 0 gives 0. x = 3 is past the end of the segment, so the
    // whole line counts, not just the part between the first two points.
    EXPECT_EQ(sideInPlane(Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0), Point(3, 2, 0)), 1);
    EXPECT_EQ(sideInPlane(Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0), Point(3, -2, 0)), -1);
    EXPECT_EQ(sideInPlane(Point(0, 0, 0), Point(1, 0, 0), Point(0, 1, 0), Point(3, 0, 0)), 0);
    EXPECT_TRUE(footBetween(Point(0, 0, 0), Point(2, 0, 0), Point(1, 1e-300, 0)));
    // The foot of (2, 5) falls on the end (2, 0) itself, and ends do not count as between. The
    // distance from the line plays no part.
    EXPECT_FALSE(footBetween(Point(0, 0, 0), Point(2, 0, 0), Point(2, 5, 0)));
    // Edge 0 is opposite corner 0, so it holds corners 1 and 2 but not 0. Edges 0 and 1 share only
    // a corner, so neither holds the other. The order of the arguments matters: a face holds an
    // edge, but a vertex never holds one.
    EXPECT_TRUE(featureHolds(E(0), V(1)));
    EXPECT_TRUE(featureHolds(E(0), V(2)));
    EXPECT_FALSE(featureHolds(E(0), V(0)));
    EXPECT_FALSE(featureHolds(E(0), E(1)));
    EXPECT_TRUE(featureHolds(F, E(2)));
    EXPECT_FALSE(featureHolds(V(1), E(0)));
}

} // namespace trianglecontact_test
