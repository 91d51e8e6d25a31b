// The exact points of the boolean split (kerf/isct/splitpoints.h): doubles taken exactly as homogeneous
// integers, the one rounding to the nearest double, the constructions and the exact comparisons.
#include "kerf/isct/splitpoints.h"

#include <gtest/gtest.h>

#include <gmpxx.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace splitpoints_test {

using namespace OrvikKerf;
using Point = Vec3<double>;

// The exact rational value of a double.
mpq_class rationalOf(double x) {
    mpq_class q(x); // exact: GMP converts a double without rounding
    return q;
}

// The exact coordinate k of a homogeneous point.
mpq_class coordinateOf(const ExactPoint& p, int k) {
    mpq_class q(p[k], p[3]);
    q.canonicalize();
    return q;
}

TEST(SplitPoints, DoublesAreTakenExactlyWithAPowerOfTwoWeight) {
    const std::vector<Point> points = {
        {0.0, 0.0, 0.0},
        {1.0, -2.0, 3.0},
        {0.1, -0.25, 1e-17},
        {1e300, -1e-300, 3.5},
        {std::ldexp(1.0, -1074), 0.0, -0.0},
        {std::nextafter(1.0, 2.0), std::nextafter(1.0, 0.0), -123456.789},
    };
    for (const Point& p : points) {
        SCOPED_TRACE(std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z));
        const ExactPoint exact = exactPointOf(p);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(coordinateOf(exact, k), rationalOf(p[k]));
        }
        // The weight is the least power of two that makes the coordinates integers.
        EXPECT_GT(sgn(exact[3]), 0);
        EXPECT_EQ(mpz_popcount(exact[3].get_mpz_t()), 1u);
        if (exact[3] != 1) {
            bool someOdd = false;
            for (int k = 0; k < 3; ++k) {
                someOdd = someOdd || mpz_odd_p(exact[k].get_mpz_t()) != 0;
            }
            EXPECT_TRUE(someOdd);
        }
        // Rounding a double's exact point gives the double back.
        const Point back = roundedPoint(exact);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(back[k], p[k]);
        }
    }
}

TEST(SplitPoints, QuotientsRoundToTheNearestDoubleTiesToEven) {
    const mpz_class two53 = mpz_class(1) << 53;
    const struct {
        const char* name;
        mpz_class n;
        mpz_class d;
        double expected;
    } rows[] = {
        {"one third", 1, 3, 1.0 / 3.0},
        {"minus two thirds", -2, 3, -2.0 / 3.0},
        {"two thirds over minus one", 2, -3, -2.0 / 3.0},
        {"a tenth", 1, 10, 0.1},
        {"zero", 0, 7, 0.0},
        {"2^53 + 1: halfway, to the even 2^53", two53 + 1, 1, 9007199254740992.0},
        {"2^53 + 3: halfway, to the even 2^53 + 4", two53 + 3, 1, 9007199254740996.0},
        {"(2^53 + 1) / 2: halfway, to the even 2^52", two53 + 1, 2, 4503599627370496.0},
        {"just above halfway rounds up", (two53 + 1) * 4 + 1, 4, 9007199254740994.0},
        {"the least subnormal", 1, mpz_class(1) << 1074, std::ldexp(1.0, -1074)},
        {"half the least subnormal: to zero (even)", 1, mpz_class(1) << 1075, 0.0},
        {"beyond the doubles", mpz_class(1) << 1100, 1, std::numeric_limits<double>::infinity()},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(roundedQuotient(row.n, row.d), row.expected) << row.name;
    }
}

TEST(SplitPoints, RoundingIsNearestOnRandomQuotients) {
    std::mt19937_64 generator(7);
    for (int i = 0; i < 2000; ++i) {
        mpz_class n;
        mpz_class d;
        mpz_set_ui(n.get_mpz_t(), generator());
        n <<= static_cast<mp_bitcnt_t>(generator() % 200);
        n += generator();
        mpz_set_ui(d.get_mpz_t(), generator() | 1u);
        d <<= static_cast<mp_bitcnt_t>(generator() % 150);
        if (generator() % 2 == 0) {
            n = -n;
        }
        const double r = roundedQuotient(n, d);
        ASSERT_TRUE(std::isfinite(r));
        const mpq_class q(n, d);
        const mpq_class error = abs(q - rationalOf(r));
        // No double is nearer: neither neighbour.
        for (const double neighbour : {std::nextafter(r, std::numeric_limits<double>::infinity()),
                                       std::nextafter(r, -std::numeric_limits<double>::infinity())}) {
            EXPECT_LE(error, abs(q - rationalOf(neighbour))) << i;
        }
    }
}

TEST(SplitPoints, ConstructionsAndComparisonsAreExact) {
    const auto at = [](double x, double y, double z) { return exactPointOf(Point(x, y, z)); };
    // The edge through (0.25, 0.25, +-1) and the plane z = 0; reversed corners change nothing.
    const ExactPoint crossing =
        lineMeetsPlane(at(0.25, 0.25, -1), at(0.25, 0.25, 1), at(0, 0, 0), at(1, 0, 0), at(0, 1, 0));
    EXPECT_EQ(roundedPoint(crossing), Point(0.25, 0.25, 0.0));
    EXPECT_TRUE(samePoint(crossing, lineMeetsPlane(at(0.25, 0.25, 1), at(0.25, 0.25, -1), at(0, 1, 0),
                                                   at(1, 0, 0), at(0, 0, 0))));
    // A line parallel to the plane has no point.
    EXPECT_EQ(sgn(lineMeetsPlane(at(0, 0, 1), at(1, 0, 1), at(0, 0, 0), at(1, 0, 0), at(0, 1, 0))[3]), 0);
    // A third is not a double: the point keeps it exactly, rounding gives the nearest doubles.
    const ExactPoint third = lineMeetsPlane(at(0, 0, 0), at(3, 3, 3), at(1, 0, 0), at(0, 1, 0), at(0, 0, 1));
    EXPECT_EQ(coordinateOf(third, 0), mpq_class(1, 3));
    EXPECT_EQ(roundedPoint(third).y, 1.0 / 3.0);
    // Two lines in the plane z = 0.5, met through the plane of the second parallel to z.
    const ExactPoint cross2 =
        lineMeetsLineInPlane(at(0, 0, 0.5), at(3, 1, 0.5), at(0, 1, 0.5), at(3, 0, 0.5), 2);
    EXPECT_EQ(coordinateOf(cross2, 0), mpq_class(3, 2));
    EXPECT_EQ(coordinateOf(cross2, 1), mpq_class(1, 2));
    EXPECT_EQ(coordinateOf(cross2, 2), mpq_class(1, 2));
    // Comparisons of exact points that round to the same double.
    const ExactPoint a = lineMeetsPlane(at(0, 0, 0), at(3, 3, 3), at(1, 0, 0), at(0, 1, 0), at(0, 0, 1));
    const ExactPoint b = exactPointOf(Point(1.0 / 3.0, 0, 0));
    EXPECT_EQ(compareCoordinate(a, b, 0), mpq_class(1, 3) < rationalOf(1.0 / 3.0) ? -1 : 1);
    EXPECT_EQ(compareCoordinate(a, a, 1), 0);
    EXPECT_FALSE(samePoint(a, b));
    // Orientation seen along z, and along x of the same points lifted.
    EXPECT_EQ(orientationAlong(at(0, 0, 0), at(1, 0, 0), at(0, 1, 0), 2), 1);
    EXPECT_EQ(orientationAlong(at(0, 0, 0), at(0, 1, 0), at(1, 0, 0), 2), -1);
    EXPECT_EQ(orientationAlong(at(0, 0, 0), at(1, 1, 0), at(2, 2, 0), 2), 0);
    EXPECT_EQ(orientationAlong(at(5, 0, 0), at(5, 1, 0), at(5, 0, 1), 0), 1);
    // On a point whose weight is no power of two: (1/3, 1/3) lies right of the way from (0, 1) to (1, 0)
    // seen along z (below the line x + y = 1): a clockwise turn.
    EXPECT_EQ(orientationAlong(at(0, 1, 0), at(1, 0, 0), third, 2), -1);
}

} // namespace splitpoints_test
