// Box3 union and overlap, and the ray-triangle test.
#include "kerf/box3.h"
#include "kerf/ray.h"
#include "kerf/report.h"

#include "support/scratchdir.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

namespace {

using OrvikKerf::Box3;
using OrvikKerf::Ray;
using V = OrvikKerf::Vec3<double>;

// A box without points has its limits swapped to the extremes, low at DBL_MAX and high at
// -DBL_MAX. The union with it, in either order, must give back the other box unchanged, so a union
// over many boxes can start from a default one. It overlaps nothing, not even itself.
TEST(KerfBox3, DefaultBoxIsEmpty) {
    const Box3 empty;
    EXPECT_EQ(empty.low, V(DBL_MAX, DBL_MAX, DBL_MAX));
    EXPECT_EQ(empty.high, V(-DBL_MAX, -DBL_MAX, -DBL_MAX));
    const Box3 b(V(-1, 0, 2), V(3, 0.5, 2));
    const Box3 u = OrvikKerf::boxUnion(empty, b);
    EXPECT_EQ(u.low, b.low);
    EXPECT_EQ(u.high, b.high);
    const Box3 v = OrvikKerf::boxUnion(b, empty);
    EXPECT_EQ(v.low, b.low);
    EXPECT_EQ(v.high, b.high);
    EXPECT_FALSE(OrvikKerf::boxesOverlap(empty, b));
    EXPECT_FALSE(OrvikKerf::boxesOverlap(b, empty));
    EXPECT_FALSE(OrvikKerf::boxesOverlap(empty, empty));
    // The limits of this box lie just inside the double range, while its width of 2e308 would
    // overflow to infinity. The empty box must still count as apart from it: its low of DBL_MAX,
    // about 1.8e308, exceeds 1e308.
    const Box3 huge(V(-1e308, -1e308, -1e308), V(1e308, 1e308, 1e308));
    EXPECT_FALSE(OrvikKerf::boxesOverlap(empty, huge));
    EXPECT_FALSE(OrvikKerf::boxesOverlap(huge, empty));
}

TEST(KerfBox3, UnionAndOverlap) {
    const Box3 a(V(0, 0, 0), V(1, 1, 1));
    // Each axis takes its limits separately: in x the low comes from the second box and the high
    // from a, in y the reverse, and in z both come from a, since 0.5 to 0.75 lies within 0 to 1.
    const Box3 u = OrvikKerf::boxUnion(a, Box3(V(-1, 0.5, 0.5), V(0.5, 3, 0.75)));
    EXPECT_EQ(u.low, V(-1, 0, 0));
    EXPECT_EQ(u.high, V(1, 3, 1));

    // Boxes are closed, so one shared coordinate is enough to overlap, even for a box that is a
    // single point. There is no tolerance: a gap of 1e-300 in y already separates them.
    const struct {
        const char* name;
        Box3 b;
        bool overlap;
    } cases[] = {
        {"inside", Box3(V(0.25, 0.25, 0.25), V(0.5, 0.5, 0.5)), true},
        {"around", Box3(V(-1, -1, -1), V(2, 2, 2)), true},
        {"crossing", Box3(V(0.5, -1, 0.5), V(0.75, 2, 3)), true},
        {"touching a face", Box3(V(1, 0, 0), V(2, 1, 1)), true},
        {"touching an edge", Box3(V(1, 1, -1), V(2, 2, 0.5)), true},
        {"touching a corner", Box3(V(-1, -1, -1), V(0, 0, 0)), true},
        {"a point on the face", Box3(V(1, 0.5, 0.5), V(1, 0.5, 0.5)), true},
        {"apart in x", Box3(V(1.0000001, 0, 0), V(2, 1, 1)), false},
        {"apart in y", Box3(V(0, -2, 0), V(1, -1e-300, 1)), false},
        {"apart in z only", Box3(V(0, 0, 1.5), V(1, 1, 2)), false},
    };
    for (const auto& c : cases) {
        // Overlap is symmetric, so each row is asked in both orders.
        EXPECT_EQ(OrvikKerf::boxesOverlap(a, c.b), c.overlap) << c.name;
        EXPECT_EQ(OrvikKerf::boxesOverlap(c.b, a), c.overlap) << c.name;
    }
}

TEST(KerfRay, HitsAndMisses) {
    const V q0(0, 0, 0), q1(1, 0, 0), q2(0, 1, 0);
    // t counts multiples of the direction, not length: from z = 1 the direction -2 arrives at t =
    // 0.5. bary holds the weights of q0, q1, q2; the slanted ray reaches (0.25, 0.5, 0) at t = 2,
    // hence 0.25, 0.25, 0.5. Edges and corners are hits, but a start on the triangle (t = 0) is
    // not. The inputs are binary fractions, so results are compared exactly.
    const struct {
        const char* name;
        Ray ray;
        bool hit;
        double t;
        V bary;
    } cases[] = {
        {"straight down", {V(0.25, 0.25, 1), V(0, 0, -1)}, true, 1.0, V(0.5, 0.25, 0.25)},
        {"longer direction", {V(0.25, 0.25, 1), V(0, 0, -2)}, true, 0.5, V(0.5, 0.25, 0.25)},
        {"from below", {V(0.25, 0.25, -2), V(0, 0, 1)}, true, 2.0, V(0.5, 0.25, 0.25)},
        {"reversed direction", {V(0.25, 0.25, 1), V(0, 0, 1)}, false, 0, V()},
        {"in the plane", {V(-1, 0.25, 0), V(1, 0, 0)}, false, 0, V()},
        {"on a corner", {V(1, 0, 1), V(0, 0, -1)}, true, 1.0, V(0, 1, 0)},
        {"on an edge", {V(0.5, 0.5, 1), V(0, 0, -1)}, true, 1.0, V(0, 0.5, 0.5)},
        {"origin inside the triangle", {V(0.25, 0.25, 0), V(0, 0, -1)}, false, 0, V()},
        {"beside the triangle", {V(0.75, 0.75, 1), V(0, 0, -1)}, false, 0, V()},
        {"slanted", {V(0, 0, 2), V(0.125, 0.25, -1)}, true, 2.0, V(0.25, 0.25, 0.5)},
    };
    for (const auto& c : cases) {
        // No expected weight is -7, so a write to bary on a miss would show.
        double t = -7.0;
        V bary(-7, -7, -7);
        ASSERT_EQ(OrvikKerf::rayHitsTriangle(c.ray, q0, q1, q2, &t, &bary), c.hit) << c.name;
        if (c.hit) {
            EXPECT_EQ(t, c.t) << c.name;
            EXPECT_EQ(bary, c.bary) << c.name;
            // The other orientation hits at the same point, the coordinates following the corners.
            double tr = 0;
            V br;
            // Swapping q1 and q2 turns the triangle over and exchanges the last two weights: the
            // slanted row now gives 0.25, 0.5, 0.25.
            ASSERT_TRUE(OrvikKerf::rayHitsTriangle(c.ray, q0, q2, q1, &tr, &br)) << c.name;
            EXPECT_EQ(tr, c.t) << c.name;
            EXPECT_EQ(br, V(c.bary.x, c.bary.z, c.bary.y)) << c.name;
        } else {
            EXPECT_EQ(bary, V(-7, -7, -7)) << c.name;
        }
    }
}

TEST(KerfRay, TriangleWithoutAreaIsPassedByUnlessInOnePlaneWithTheRay) {
    using OrvikKerf::RayMeeting;
    // Corners on one line (the x axis), and all three at one point.
    const struct {
        const char* name;
        // The ray is given by two points here: through is a second point on it, not a direction.
        V origin, through, q0, q1, q2;
        RayMeeting::Kind kind;
    } cases[] = {
        {"line, ray across above it", V(0.5, -1, 1), V(0.5, 1, 1), V(0, 0, 0), V(1, 0, 0), V(2, 0, 0),
         RayMeeting::Misses},
        {"line, ray 1e-300 beside it", V(0.5, -1, 1e-300), V(0.5, 1, 1e-300), V(0, 0, 0), V(1, 0, 0),
         V(2, 0, 0), RayMeeting::Misses},
        {"line, ray through it", V(0.5, -1, 0), V(0.5, 1, 0), V(0, 0, 0), V(1, 0, 0), V(2, 0, 0),
         RayMeeting::AlongPlane},
        // Any line lies in one plane with a point: nothing is decided.
        {"point, ray beside it", V(0.5, -1, 1), V(0.5, 1, 1), V(1, 0, 0), V(1, 0, 0), V(1, 0, 0),
         RayMeeting::AlongPlane},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OrvikKerf::rayMeeting(c.origin, c.through, c.q0, c.q1, c.q2).kind, c.kind) << c.name;
    }
}

// The ray meets the midpoint of the edge from (1, 0, 0) to (0, 1, 0). Both triangles report it, so
// a caller that counts hits would count this crossing twice.
TEST(KerfRay, SharedEdgeHitsBothTriangles) {
    const Ray ray{V(0.5, 0.5, 1), V(0, 0, -1)};
    double t = 0;
    V bary;
    EXPECT_TRUE(OrvikKerf::rayHitsTriangle(ray, V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), &t, &bary));
    EXPECT_TRUE(OrvikKerf::rayHitsTriangle(ray, V(1, 0, 0), V(1, 1, 0), V(0, 1, 0), &t, &bary));
    // The second call has overwritten both outputs, so these are the second triangle's values: its
    // corner (1, 1, 0) lies opposite the shared edge and has weight 0.
    EXPECT_EQ(t, 1.0);
    EXPECT_EQ(bary, V(0.5, 0, 0.5));
}

TEST(KerfRay, MissingOutputsAreFailedChecks) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard cwd(dir.path());
    const Ray ray{V(0.25, 0.25, 1), V(0, 0, -1)};
    double t = 0;
    V bary;
    // Returns the text of the failed condition, which follows a colon, a line break and four
    // spaces, six characters in all. The line number in the message is left open.
    const auto conditionOf = [&](double* tOut, V* baryOut) {
        try {
            OrvikKerf::rayHitsTriangle(ray, V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), tOut, baryOut);
        } catch (const OrvikKerf::KerfError& e) {
            EXPECT_EQ(e.source(), "kerf/ray");
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("ENSURE FAILED at kerf/ray, line #", 0), 0u) << text;
            return text.substr(text.find(":\n    ") + 6);
        }
        // Reached only when the call returns normally; this text matches no expected condition, so
        // the comparison fails readably.
        return std::string("nothing thrown");
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(conditionOf(nullptr, &bary), "t");
    EXPECT_EQ(conditionOf(&t, nullptr), "bary");
    // With both outputs missing, t is the one reported: it is checked before bary.
    EXPECT_EQ(conditionOf(nullptr, nullptr), "t");
    testing::internal::GetCapturedStderr();
    // The engine goes on working.
    EXPECT_TRUE(OrvikKerf::rayHitsTriangle(ray, V(0, 0, 0), V(1, 0, 0), V(0, 1, 0), &t, &bary));
}

} // namespace
