// Spatial fit: points and tangents against an independent natural cubic spline, the closest
// parameter on a straight curve, named fields and the refusals.
#include "common/math/curvefit/internal/spatialfit.h"

#include "curvefit_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>
#include <vector>

using curvefit_test::expect_orvik_error;
using curvefit_test::near_reference;
using OrvikMath::SpatialFit;
using OrvikMesh::OrvikErrorCode;

namespace {

// Points (0,0,0), (1,0,0), (2,0,0), (3,0,0): the curve x = 3t along the x axis.
SpatialFit straight_line() {
    SpatialFit fit;
    fit.initialize({{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {2.0, 0.0, 0.0}, {3.0, 0.0, 0.0}});
    return fit;
}

} // namespace

TEST(SpatialFit, AgreesWithIndependentNaturalSplines) {
    const auto cases = curvefit_test::read_spatial_reference();
    ASSERT_EQ(cases.size(), 6u);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.points.size() << " points of " << c.points[0].size() << " coordinates");
        SpatialFit fit;
        const std::vector<double> t = fit.initialize(c.points);
        ASSERT_EQ(t.size(), c.points.size());
        EXPECT_EQ(t.front(), 0.0);
        EXPECT_EQ(t.back(), 1.0);
        EXPECT_EQ(fit.get_dimension(), static_cast<int>(c.points[0].size()));
        for (const auto& q : c.queries) {
            const std::vector<double> point = fit.get_point(q.t);
            const std::vector<double> tangent = fit.get_tangent(q.t);
            // ASSERT rather than EXPECT: the loop indexes the reference lists by the size of
            // point, so a wrong size has to end the test first.
            ASSERT_EQ(point.size(), q.point.size());
            ASSERT_EQ(tangent.size(), q.tangent.size());
            for (std::size_t i = 0; i < point.size(); ++i) {
                EXPECT_TRUE(near_reference(point[i], q.point[i])) << "t = " << q.t << " coordinate " << i;
                EXPECT_TRUE(near_reference(tangent[i], q.tangent[i])) << "t = " << q.t << " tangent " << i;
            }
        }
    }
}

TEST(SpatialFit, StraightLinePointsAndTangent) {
    SpatialFit fit;
    EXPECT_FALSE(fit.is_initialized());
    const std::vector<double> t =
        fit.initialize({{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {2.0, 0.0, 0.0}, {3.0, 0.0, 0.0}});
    EXPECT_TRUE(fit.is_initialized());
    EXPECT_EQ(t, (std::vector<double>{0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0}));
    EXPECT_EQ(fit.get_point(0.0), (std::vector<double>{0.0, 0.0, 0.0}));
    const std::vector<double> end = fit.get_point(1.0);
    EXPECT_NEAR(end[0], 3.0, 1e-15);
    EXPECT_EQ(end[1], 0.0);
    const std::vector<double> tangent = fit.get_tangent(0.5);
    // The curve is x = 3t, whose derivative is 3; the expected 1.0 shows that get_tangent scales
    // the derivative to unit length.
    EXPECT_NEAR(tangent[0], 1.0, 1e-15);
    EXPECT_EQ(tangent[1], 0.0);
    EXPECT_EQ(tangent[2], 0.0);
}

TEST(SpatialFit, ClosestParameterExamples) {
    const SpatialFit fit = straight_line();
    // The search samples the curve in steps of 1/99 and then halves one step next to the best
    // sample, so it reaches at most one step beyond either end. For x = -1 the best sample is t =
    // 0 and the chosen interval is [-1/99, 0]; the result closes in on -1/99, although the
    // extended line passes through the point at t = -1/3.
    const struct {
        std::vector<double> point;
        double expected;
        double within;
    } cases[] = {
        {{1.5, 0.0, 0.0}, 0.5, 1e-7},
        {{1.5, 1.0, 0.0}, 0.5, 1e-4}, // the distance is flat near the minimum: the bisection stops early
        {{-1.0, 0.0, 0.0}, -0.5 / 99.0, 0.5 / 99.0},      // between -1/99 and 0
        {{4.0, 0.0, 0.0}, 1.0 + 1.0 / 99.0, 0.05 / 99.0}, // about 1.0101
        {{0.0, 0.0, 0.0}, 0.0, 1e-7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "(" << c.point[0] << ", " << c.point[1] << ", " << c.point[2] << ")");
        EXPECT_NEAR(fit.closest_parameter(c.point, 1e-7), c.expected, c.within);
    }
    // Off the axis the distance near t = 0.5 is about 1 + 4.5 * dt * dt, so an interval about 8e-5
    // wide already has end distances only 3e-8 apart. That is below the tolerance of 1e-7, and the
    // halving stops before reaching 0.5.
    const double offAxis = fit.closest_parameter({1.5, 1.0, 0.0}, 1e-7);
    EXPECT_NE(offAxis, 0.5);
    EXPECT_NEAR(fit.closest_parameter({-1.0, 0.0, 0.0}, 1e-7), -0.0101, 1e-4);
    // A tolerance below rounding still ends.
    EXPECT_NEAR(fit.closest_parameter({1.5, 0.0, 0.0}, 0.0), 0.5, 1e-12);
}

TEST(SpatialFit, NamedFields) {
    SpatialFit fit = straight_line();
    fit.add_scalar_to_fit("Area", {1.0, 2.0, 3.0, 4.0});
    fit.add_scalar_to_fit("FiberVf", {0.5, 0.5, 0.5, 0.5});
    EXPECT_EQ(fit.get_index("Area"), 3u);
    EXPECT_EQ(fit.get_index("FiberVf"), 4u);
    EXPECT_NEAR(fit.get_value(1.0 / 3.0, "Area"), 2.0, 1e-15);
    EXPECT_NEAR(fit.get_value(0.9, "FiberVf"), 0.5, 1e-15);
    // Field names are matched with their case, unlike the keywords of the text block.
    expect_orvik_error([&] { (void)fit.get_value(0.5, "area"); }, OrvikErrorCode::ERR_GENERAL,
                       {"The variable area was not found.", "function get_index"});

    // The same name again refers to the new values; the old variable stays without a name.
    fit.add_scalar_to_fit("Area", {10.0, 20.0, 30.0, 40.0});
    // Three coordinates, the first Area and FiberVf fill indices 0 to 4, so the new values go to
    // 5. An index obtained before the second call still refers to the old values.
    EXPECT_EQ(fit.get_index("Area"), 5u);
    EXPECT_EQ(fit.get_num_variables(), 6u);
    EXPECT_NEAR(fit.get_value(1.0 / 3.0, "Area"), 20.0, 1e-14);

    // Refused values record no name.
    expect_orvik_error(
        [&] {
            fit.add_scalar_to_fit("Short", {1.0, 2.0});
        },
        OrvikErrorCode::ERR_GENERAL, {"must match"});
    // The values have to be accepted before the name is recorded; otherwise the name would point
    // to a variable that does not exist.
    EXPECT_ANY_THROW((void)fit.get_index("Short"));
    EXPECT_EQ(fit.get_num_variables(), 6u);

    // A new initialize forgets the names along with their variables.
    fit.initialize({{0.0, 0.0}, {1.0, 1.0}, {2.0, 0.0}});
    EXPECT_EQ(fit.get_num_variables(), 2u);
    EXPECT_ANY_THROW((void)fit.get_index("Area"));
    EXPECT_EQ(fit.get_point(0.5).size(), 2u);
}

TEST(SpatialFit, Refusals) {
    SpatialFit fresh;
    expect_orvik_error(
        [&] {
            fresh.add_scalar_to_fit("Area", {1.0, 2.0, 3.0});
        },
        OrvikErrorCode::ERR_GENERAL, {"The object must be initialized first.", "function add_scalar_to_fit"});
    expect_orvik_error([&] { (void)fresh.closest_parameter({}, 1e-7); }, OrvikErrorCode::ERR_GENERAL,
                       {"must be initialized first"});
    expect_orvik_error([&] { (void)fresh.get_tangent(0.5); }, OrvikErrorCode::ERR_GENERAL,
                       {"must be initialized first"});

    // The number of coordinates comes from the first point: three empty points pass the count
    // check and fail there, and in the last row point 1, counted from zero, has one coordinate
    // where the first has two.
    const struct {
        const char* name;
        std::vector<std::vector<double>> points;
        OrvikErrorCode code;
        const char* message;
    } cases[] = {
        {"two points",
         {{0.0, 0.0}, {1.0, 1.0}},
         OrvikErrorCode::ERR_GENERAL,
         "More than three points are required."},
        {"no point", {}, OrvikErrorCode::ERR_GENERAL, "More than three points are required."},
        {"no coordinates",
         {{}, {}, {}},
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
         "at least one coordinate"},
        {"a short point",
         {{0.0, 0.0}, {1.0}, {2.0, 2.0}},
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
         "Point 1 has fewer coordinates"},
    };
    SpatialFit fit = straight_line();
    // The field is there so that the checks after each refusal cover names as well as coordinates:
    // three coordinates and Area make four variables.
    fit.add_scalar_to_fit("Area", {1.0, 2.0, 3.0, 4.0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_orvik_error([&] { fit.initialize(c.points); }, c.code, {c.message});
        EXPECT_EQ(fit.get_dimension(), 3);
        EXPECT_EQ(fit.get_num_variables(), 4u);
        EXPECT_NEAR(fit.get_value(1.0, "Area"), 4.0, 1e-14);
    }
    expect_orvik_error(
        [&] {
            fit.initialize({{0.0}, {1.0}});
        },
        OrvikErrorCode::ERR_GENERAL, {"initialize method of class OrvikMath::SpatialFit"});

    // Longer points are cut to the first point's coordinates.
    SpatialFit cut;
    cut.initialize({{0.0, 0.0}, {1.0, 2.0, 9.0}, {2.0, 0.0, 9.0, 9.0}});
    EXPECT_EQ(cut.get_dimension(), 2);
    EXPECT_EQ(cut.get_num_variables(), 2u);

    // A point of another dimension fails in the distance.
    expect_orvik_error(
        [&] {
            (void)fit.closest_parameter({1.0, 0.0}, 1e-7);
        },
        OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, {"Coord sizes must match."});

    // A curve that stands still has no tangent direction.
    SpatialFit still;
    // All three points coincide, so the derivative is zero and cannot be scaled to unit length.
    still.initialize({{1.0, 1.0}, {1.0, 1.0}, {1.0, 1.0}});
    expect_orvik_error([&] { (void)still.get_tangent(0.5); }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                       {"no direction"});
}

TEST(SpatialFit, Distance) {
    EXPECT_EQ(SpatialFit::distance({0.0, 0.0}, {3.0, 4.0}), 5.0);
    EXPECT_EQ(SpatialFit::distance({}, {}), 0.0);
    expect_orvik_error(
        [] {
            (void)SpatialFit::distance({0.0, 0.0}, {0.0, 0.0, 0.0});
        },
        OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, {"Coord sizes must match.", "function distance"});
}

TEST(SpatialFit, TransposePoints) {
    // Turns a list of points into one list per coordinate, the form in which MultivariateCurveFit
    // takes its variables. The first point sets the number of lists, so the 7.0 is dropped.
    EXPECT_EQ(SpatialFit::transpose_points({{1.0, 2.0}, {3.0, 4.0}, {5.0, 6.0, 7.0}}),
              (std::vector<std::vector<double>>{{1.0, 3.0, 5.0}, {2.0, 4.0, 6.0}}));
    EXPECT_TRUE(SpatialFit::transpose_points({}).empty());
}

TEST(SpatialFit, CopiesAreIndependent) {
    SpatialFit a = straight_line();
    a.add_scalar_to_fit("Area", {1.0, 2.0, 3.0, 4.0});
    const SpatialFit b = a;
    a.initialize({{5.0}, {6.0}, {8.0}});
    EXPECT_EQ(b.get_dimension(), 3);
    EXPECT_NEAR(b.get_value(1.0, "Area"), 4.0, 1e-14);
    std::ostringstream out;
    b.write(out); // the base text block holds the coordinates and the fields
    EXPECT_NE(out.str().find("NumVars\t4"), std::string::npos);
}

namespace {

// The nearest-parameter search written out plainly (every distance through get_point and distance),
// against which the prepared search is checked bit for bit.
double plain_closest_parameter(const SpatialFit& fit, const std::vector<double>& point, double tolerance) {
    const auto distanceAt = [&](double t) { return SpatialFit::distance(point, fit.get_point(t)); };
    const double step = 1.0 / 99.0;
    double best = 0.0;
    double dBest = distanceAt(0.0);
    // t is built by repeated addition, and the rounding of each sum is part of the result.
    // Computing i * step instead could give slightly different samples, and the exact comparisons
    // with the prepared search could fail.
    for (double t = step; t <= 1.0; t += step) {
        const double d = distanceAt(t);
        // The strict comparison keeps the first of several equal distances. A NaN distance never
        // wins, so best stays at 0 if all distances are NaN.
        if (dBest > d) {
            best = t;
            dBest = d;
        }
    }
    double low = best;
    double high = best + step;
    // The neighbour with the smaller distance decides the side; on a tie the right-hand interval
    // is kept. When best is 0 or the last sample, one neighbour lies outside [0, 1] and the
    // curve's extension is evaluated there.
    if (distanceAt(best + step) > distanceAt(best - step)) {
        low = best - step;
        high = best;
    }
    double dLow = distanceAt(low);
    double dHigh = distanceAt(high);
    double delta = 1.0;
    while (delta > tolerance && (high - low) > tolerance) {
        const double middle = (low + high) / 2.0;
        // With a tolerance of 0 the interval can shrink until low and high are adjacent doubles;
        // the middle then rounds to one of them and halving makes no more progress, so without
        // this exit the loop could run forever.
        if (!(low < middle && middle < high)) {
            break;
        }
        const double dMiddle = distanceAt(middle);
        // Drops the half next to the farther end and keeps the distance already known at the other
        // end, so each round needs one new evaluation. With equal distances the left half goes.
        if (dHigh > dLow) {
            high = middle;
            dHigh = dMiddle;
        } else {
            low = middle;
            dLow = dMiddle;
        }
        // If the distances are NaN, delta becomes NaN and the loop condition fails after one
        // round. Starting from [0, 1/99], that round moves low to 0.5/99, and the result is
        // 0.75/99, an ordinary number.
        delta = std::abs(dLow - dHigh);
    }
    return (low + high) / 2.0;
}

} // namespace

TEST(SpatialFit, PreparedSearchGivesThePlainSearchResultsExactly) {
    // A wavy path in space (some points nearest its ends, some beyond them, some far off) and a plane
    // path; tolerances from the run's 1e-7 down to zero.
    std::vector<std::vector<double>> wave;
    for (int i = 0; i < 31; ++i) {
        const double s = i / 30.0;
        wave.push_back({8.0 * s, 0.3 * std::sin(6.0 * s), 0.1 * std::cos(11.0 * s) + 0.02 * i});
    }
    const std::vector<std::vector<double>> plane = {{0.0, 0.0}, {1.0, 0.5}, {2.0, 0.0}, {3.0, -0.5}};
    for (const auto& points : {wave, plane}) {
        SpatialFit fit;
        fit.initialize(points);
        const OrvikMath::detail::ClosestParameterSearch search(fit);
        EXPECT_EQ(search.get_num_samples(), 100u);
        const std::size_t dim = points.front().size();
        int checked = 0;
        // 67 values of i, 5 of j and 3 tolerances make 1005 comparisons for each path. The first
        // coordinate runs from -1.0 to 8.9, beyond both ends of the wave, which spans 0 to 8.
        for (int i = -20; i <= 180; i += 3) {
            for (int j = -4; j <= 4; j += 2) {
                std::vector<double> point(dim);
                point[0] = 0.05 * i;
                point[1] = 0.13 * j;
                if (dim == 3) {
                    point[2] = 0.07 * (j - i % 5);
                }
                for (const double tolerance : {1e-7, 1e-4, 0.0}) {
                    const double expected = plain_closest_parameter(fit, point, tolerance);
                    ASSERT_EQ(search.find(point, tolerance), expected) << "point " << i << ", " << j;
                    ASSERT_EQ(fit.closest_parameter(point, tolerance), expected);
                    ++checked;
                }
            }
        }
        EXPECT_GT(checked, 500);
    }

    // Points the sampling pass sees at equal distances from several samples: the centre of a circle
    // through the path and points half-way between the samples of a straight path (where the
    // earliest of the equal distances must win), points beyond the finite range of the squares and
    // points with a coordinate that is not a number.
    // (One knot per sample: the samples lie on the circle up to rounding, and so do their distances.)
    std::vector<std::vector<double>> circle;
    for (int i = 0; i < 100; ++i) {
        // The arc covers three quarters of a circle, so its ends do not meet, and 100 points put
        // the knots at i/99, the same spacing as the samples.
        const double angle = 1.5 * std::numbers::pi * i / 99.0;
        circle.push_back({2.0 * std::cos(angle), 2.0 * std::sin(angle), 0.5});
    }
    std::vector<std::vector<double>> straight;
    for (int i = 0; i < 12; ++i) {
        straight.push_back({0.75 * i, 0.0, 0.0});
    }
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& points : {circle, straight}) {
        SpatialFit fit;
        fit.initialize(points);
        const OrvikMath::detail::ClosestParameterSearch search(fit);
        // The first two points lie on the axis of the circle, one in its plane and one 3.5 below
        // it, and are equally far from every knot of the arc. With 1e200 the square overflows to
        // infinity, so the samples tie there too.
        std::vector<std::vector<double>> queries = {
            {0.0, 0.0, 0.5},      {0.0, 0.0, -3.0}, {0.0, 0.0, 1e200}, {1e200, 0.0, 0.0},
            {-1e300, 1e300, 0.0}, {nan, 0.0, 0.0},  {0.0, inf, 0.0}};
        for (int k = 0; k < 99; ++k) {
            const double x = 8.25 * (k + 0.5) / 99.0; // half-way between samples along the line
            queries.push_back({x, 0.0, 0.0});
            queries.push_back({x, 1e-3 * (k % 7), -0.4 * (k % 3)});
        }
        for (const auto& point : queries) {
            for (const double tolerance : {1e-7, 0.0}) {
                const double expected = plain_closest_parameter(fit, point, tolerance);
                const double found = search.find(point, tolerance);
                // NaN is unequal to itself, so ASSERT_EQ would fail even where both searches
                // return it.
                if (std::isnan(expected)) {
                    ASSERT_TRUE(std::isnan(found));
                } else {
                    ASSERT_EQ(found, expected) << point[0] << ", " << point[1] << ", " << point[2];
                }
            }
        }
    }

    SpatialFit fresh;
    expect_orvik_error([&] { OrvikMath::detail::ClosestParameterSearch unused(fresh); },
                       OrvikErrorCode::ERR_GENERAL, {"must be initialized first"});
    const SpatialFit line = straight_line();
    const OrvikMath::detail::ClosestParameterSearch search(line);
    // A point with two coordinates against a curve in three is refused with the same text and
    // function name that distance itself gives.
    expect_orvik_error(
        [&] {
            (void)search.find({1.0, 0.0}, 1e-7);
        },
        OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, {"Coord sizes must match.", "function distance"});
}
