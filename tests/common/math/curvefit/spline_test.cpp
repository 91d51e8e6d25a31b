// Spline curve fit: agreement with an independent natural cubic spline, range-checked evaluation,
// the text block (golden file, bit-exact round trip, malformed blocks), residual and closest point.
#include "common/math/curvefit/spline.h"

#include "curvefit_test_support.h"
#include "support/testpaths.h"
#include "support/textfiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

using curvefit_test::expect_orvik_error;
using curvefit_test::near_reference;
using OrvikMath::Spline;
using OrvikMesh::OrvikErrorCode;
using testing::HasSubstr;

namespace spline_test {

// x and y with infinite decimal expansions, so that a lost digit shows in a round trip.
Spline small_fixture() {
    // Several tests depend on the exact text these numbers produce: the leading count 4, a range
    // line holding just 0, and the field 0.33333333333333331. Changing a knot or value here also
    // means changing the golden file and the patterns that the malformed-block test searches for.
    Spline s;
    s.initialize({0.0, 1.0 / 3.0, 1.0, 2.0 + 1.0 / 7.0}, {0.1, 1.0 / 7.0, -2.0 / 3.0, 3.0});
    return s;
}

std::string written(const Spline& s) {
    // The text block doubles as a snapshot of a spline's state, so tests detect an unwanted change
    // by comparing two of these strings.
    std::ostringstream out;
    s.write(out);
    return out.str();
}

// Compares bit patterns instead of using ==, so 0.0 and -0.0 count as different, and a NaN matches
// a NaN with the same bits.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    // The loop indexes b with a's length, so the sizes have to agree before it runs.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) {
            return false;
        }
    }
    return true;
}

TEST(Spline, AgreesWithIndependentNaturalSpline) {
    const auto cases = curvefit_test::read_spline_reference();
    // Without this count, an empty reference list would let the loop below run zero times and the
    // test pass without comparing anything.
    ASSERT_EQ(cases.size(), 12u);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "spline of " << c.x.size() << " knots");
        Spline s;
        s.initialize(c.x, c.y, true);
        // Exact equality is intended: the range ends must be the first and last knot themselves,
        // with no rounding.
        EXPECT_EQ(s.get_min_x(), c.x.front());
        EXPECT_EQ(s.get_max_x(), c.x.back());
        for (const auto& q : c.queries) {
            EXPECT_TRUE(near_reference(s.eval(q.x), q.value)) << "value at x = " << q.x;
            EXPECT_TRUE(near_reference(s.eval_derivative(q.x), q.slope)) << "slope at x = " << q.x;
        }
    }
}

TEST(Spline, EvalTrustedAcceptsTheClosedRangeOnly) {
    Spline s;
    s.initialize({-0.5, 0.0, 0.5}, {1.0, 0.0, 1.0});
    // Both ends belong to the range, and the checked call must return exactly what plain eval
    // returns there.
    EXPECT_EQ(s.eval_trusted(-0.5), s.eval(-0.5));
    EXPECT_EQ(s.eval_trusted(0.5), s.eval(0.5));
    // NaN compares false with both bounds, so it must come through the range check as a NaN
    // result. A check rewritten as "throw unless min <= x <= max" would throw here and fail the
    // test.
    EXPECT_TRUE(std::isnan(s.eval_trusted(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_NO_THROW((void)s.eval(7.0)); // plain eval extrapolates
    // nextafter gives the closest double beyond each end, so the range check may have no
    // tolerance. std::to_string prints six decimals, which makes the value just above 0.5 appear
    // in the expected message as 0.500000.
    for (double x : {std::nextafter(0.5, 1.0), std::nextafter(-0.5, -1.0), 0.75}) {
        SCOPED_TRACE(x);
        expect_orvik_error([&] { (void)s.eval_trusted(x); }, OrvikErrorCode::ERR_GENERAL,
                           {"The value of x = " + std::to_string(x) +
                                " is outside the range of values used to create the spline.  Either use eval "
                                "instead of eval_trusted or initialize with a larger range of x values.",
                            "eval_trusted method of class OrvikMath::Spline"});
    }
    // Spells out the number as a literal, so the six-decimal format is checked without going
    // through the same std::to_string call.
    expect_orvik_error([&] { (void)s.eval_trusted(-0.75); }, OrvikErrorCode::ERR_GENERAL,
                       {"x = -0.750000 is"});
}

TEST(Spline, RefusedInitializeKeepsTheEarlierFit) {
    Spline s = small_fixture();
    const std::string before = written(s);
    expect_orvik_error(
        [&] {
            // The order breaks only at the last knot, after two good ones. An implementation that
            // stored knots while checking them would already have damaged the earlier fit.
            s.initialize({0.0, 1.0, 0.5}, {1.0, 2.0, 3.0});
        },
        OrvikErrorCode::ERR_GENERAL, {"strictly increasing"});
    expect_orvik_error(
        [&] {
            s.initialize({0.0, 1.0}, {1.0, 2.0});
        },
        OrvikErrorCode::ERR_GENERAL, {"at least three points"});
    // One comparison after both refusals is enough, because a change made by either of them would
    // still show in the text.
    EXPECT_EQ(written(s), before);
    // A default-constructed spline holds no fit, so evaluating it must throw instead of returning
    // a number.
    expect_orvik_error([] { (void)Spline().eval(0.0); }, OrvikErrorCode::ERR_GENERAL, {"fitted or read"});
    EXPECT_FALSE(Spline().is_initialized());
    EXPECT_TRUE(s.is_initialized());
}

TEST(Spline, TextBlockMatchesGoldenFile) {
    const std::string text = written(small_fixture());
    EXPECT_EQ(text, OrvikTest::read_text(OrvikTest::test_data_dir() + "/curvefit/spline_block.txt"));

    // Five lines; the knot line has 5n + 3 tab-separated fields and starts with n.
    std::istringstream lines(text);
    // There is room for six lines although five are expected. A surplus line then raises the count
    // to 6 and fails the check, where five slots would have hidden it.
    std::vector<std::string> line(6);
    int count = 0;
    while (count < 6 && std::getline(lines, line[static_cast<std::size_t>(count)])) {
        ++count;
    }
    // The checks below index fixed lines, so a wrong count has to stop the test here.
    ASSERT_EQ(count, 5);
    EXPECT_EQ(line[0], "StartSplineData");
    EXPECT_EQ(line[4], "EndSplineData");
    // With n = 4 the line has 5 * 4 + 3 = 23 fields, hence 22 tabs between them and none at the
    // end.
    EXPECT_EQ(std::count(line[3].begin(), line[3].end(), '\t'), 5 * 4 + 3 - 1);
    EXPECT_EQ(line[3].substr(0, 2), "4\t");
}

TEST(Spline, TextBlockRoundTripIsBitExactAndRestoresStreamSettings) {
    const auto cases = curvefit_test::read_spline_reference();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "spline of " << c.x.size() << " knots");
        Spline original;
        original.initialize(c.x, c.y);
        std::stringstream stream;
        stream << std::fixed << std::setprecision(2); // the caller's settings do not limit the block
        original.write(stream);
        // write needs more digits than the two set above, so it has to change the stream's format
        // and then put back both the precision and the fixed flag.
        EXPECT_EQ(stream.precision(), 2);
        EXPECT_EQ(stream.flags() & std::ios::floatfield, std::ios::fixed);
        Spline copy;
        copy.read(stream);
        EXPECT_TRUE(copy.is_initialized());
        const auto& a = original.get_data();
        const auto& b = copy.get_data();
        EXPECT_TRUE(same_bits(a.knots(), b.knots()));
        EXPECT_TRUE(same_bits(a.values(), b.values()));
        EXPECT_TRUE(same_bits(a.cubic_coefficients(), b.cubic_coefficients()));
        EXPECT_TRUE(same_bits(a.quadratic_coefficients(), b.quadratic_coefficients()));
        EXPECT_TRUE(same_bits(a.linear_coefficients(), b.linear_coefficients()));
        // The scalars are gathered into two temporary vectors so that they go through the same
        // bitwise comparison as the arrays.
        EXPECT_TRUE(same_bits({a.left_quadratic_coefficient(), a.left_linear_coefficient(),
                               original.get_min_x(), original.get_max_x()},
                              {b.left_quadratic_coefficient(), b.left_linear_coefficient(), copy.get_min_x(),
                               copy.get_max_x()}));
        EXPECT_EQ(written(copy), written(original));
    }
}

TEST(Spline, ReaderAcceptsAnyCaseAndAnyWhiteSpace) {
    std::string text = written(small_fixture());
    // The lengths 15 and 13 are those of the two markers, and each replacement is equally long, so
    // only the letter case changes.
    text.replace(text.find("StartSplineData"), 15, "sTARTsPLINEdATA");
    text.replace(text.find("EndSplineData"), 13, "ENDSPLINEDATA");
    // Every field of the knot line now stands on a line of its own, so a reader that took the
    // block line by line would fail here.
    std::replace(text.begin(), text.end(), '\t', '\n');
    std::istringstream in("  \n" + text);
    Spline s;
    s.read(in);
    // Writing again gives the normal form, which shows that neither the letter case nor the
    // spacing of the input was kept.
    EXPECT_EQ(written(s), written(small_fixture()));
}

TEST(Spline, ReadReplacesAnEarlierSpline) {
    Spline s;
    // The earlier spline has five knots and the block has four, so any array that was appended to
    // or not shortened would show.
    s.initialize({0.0, 1.0, 2.0, 3.0, 4.0}, {1.0, 2.0, 3.0, 4.0, 5.0});
    std::istringstream in(written(small_fixture()));
    s.read(in);
    EXPECT_EQ(written(s), written(small_fixture()));
    EXPECT_EQ(s.get_data().knots().size(), 4u);
}

TEST(Spline, MalformedBlocksAreRefusedAndChangeNothing) {
    const std::string good = written(small_fixture());
    // If the pattern is missing, find returns npos and std::string::replace throws
    // std::out_of_range. An outdated pattern therefore fails the test instead of quietly feeding
    // in the good block. Only the first occurrence is replaced.
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // The two huge counts fail at different stages. 1000000000000 fits in 64 bits, so it is read
    // as a count and the refusal comes from the data that does not follow. 99999999999999999999
    // exceeds 2^64, about 1.8e19, so reading the count itself fails.
    const struct {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        {"wrong start marker", replaced("StartSplineData", "StartSpline"),
         "Expected to see StartSplineData, but did not.  Are you sure this was written by a spline object?"},
        {"empty stream", "", "Expected to see StartSplineData"},
        {"missing end marker", good.substr(0, good.find("EndSplineData")),
         "Expected to see EndSplineData, but did not.  Are you sure this was written by a spline object?"},
        {"wrong end marker", replaced("EndSplineData", "EndSpline"), "Expected to see EndSplineData"},
        {"range not a number", replaced("\n0\n", "\nzero\n"), "range of x values"},
        {"two knots", replaced("\n4\t", "\n2\t"), "at least three knots, but the data has 2"},
        {"negative count", replaced("\n4\t", "\n-4\t"), "Could not read the number of knots from '-4'."},
        {"count not a number", replaced("\n4\t", "\nfour\t"), "number of knots"},
        {"count larger than the data", replaced("\n4\t", "\n1000000000000\t"),
         "Could not read the spline data"},
        {"count beyond 64 bits", replaced("\n4\t", "\n99999999999999999999\t"), "number of knots"},
        {"cut in the knots", good.substr(0, good.find("\n4\t") + 12), "Could not read knot"},
        {"cut in the coefficients", good.substr(0, good.size() - 40), "Could not read"},
        {"knots not increasing", replaced("\t0.33333333333333331\t", "\t-1\t"),
         "strictly increasing, but knot 1 is not"},
        {"text in the coefficients", replaced("-3.4480473965287044\t0\t", "-3.4480473965287044\tx\t"),
         "Could not read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Spline s;
        // The target starts with a fit of its own, so a partly applied read would show as a
        // difference from the text taken next.
        s.initialize({-1.0, 0.0, 1.0}, {2.0, 0.0, 2.0});
        const std::string before = written(s);
        std::istringstream in(c.text);
        expect_orvik_error([&] { s.read(in); }, OrvikErrorCode::ERR_GENERAL,
                           {c.message, "read method of class OrvikMath::Spline"});
        EXPECT_EQ(written(s), before);
        // The same block is also read into an unfitted spline, which must stay unfitted. The error
        // code and message were checked above, so any exception will do here.
        Spline fresh;
        // The first stream has already been partly consumed, so the second attempt needs a new
        // one.
        std::istringstream again(c.text);
        EXPECT_ANY_THROW(fresh.read(again));
        EXPECT_FALSE(fresh.is_initialized());
    }
}

TEST(Spline, ResidualNorm) {
    const Spline s = small_fixture();
    // The spline passes through its own knots, so only rounding error is left in the residual.
    EXPECT_NEAR(s.residual_norm({0.0, 1.0 / 3.0, 1.0, 2.0 + 1.0 / 7.0}, {0.1, 1.0 / 7.0, -2.0 / 3.0, 3.0}),
                0.0, 1e-15);
    // The fit is 0.1 at x = 0 and -2/3 at x = 1, so the differences are 3 and -4 and the norm is
    // sqrt(9 + 16) = 5. The surplus value 99 must not count.
    EXPECT_NEAR(s.residual_norm({0.0, 1.0}, {3.1, -4.0 - 2.0 / 3.0, 99.0}), 5.0, 1e-14);
    EXPECT_EQ(s.residual_norm({}, {}), 0.0);
    // Extra values are tolerated, as above, but an abscissa without a value is refused.
    expect_orvik_error(
        [&] {
            (void)s.residual_norm({0.0, 1.0}, {0.1});
        },
        OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, {"value for every abscissa"});
}

TEST(Spline, ClosestPoint) {
    // f(x) = x on [0, 4]: the nearest graph point to (a, b) is at t = (a + b) / 2.
    Spline line;
    // A natural cubic spline through collinear points is the line itself, uneven knot spacing
    // included, so the expected answers can be worked out by hand.
    line.initialize({0.0, 1.0, 2.0, 4.0}, {0.0, 1.0, 2.0, 4.0});
    // 41 samples over [0, 4] are 0.1 apart, and the exact answer is (3 + 1) / 2 = 2.
    const std::vector<double> found = line.closest_point({3.0, 1.0}, 0.0, 4.0, 41);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_NEAR(found[0], 2.0, 1e-3); // the halving stops where the distance is flat
    // The second entry must be the spline evaluated at the returned abscissa, bit for bit, and not
    // a separately refined value.
    EXPECT_EQ(found[1], line.eval(found[0]));

    // A point on the graph at a sampled parameter: the bracket keeps that end and halves towards
    // it until it is narrower than 1e-4; the result is the middle of the last bracket.
    const std::vector<double> onGraph = line.closest_point({1.0, 1.0}, 0.0, 4.0, 5);
    EXPECT_GT(onGraph[0], 1.0);
    EXPECT_LT(onGraph[0], 1.0 + 1e-4);

    // The nearest sample at an end: the result may lie outside the range by less than a step.
    const std::vector<double> beyond = line.closest_point({-3.0, -3.0}, 0.0, 4.0, 5);
    // Five samples over [0, 4] make the step 1. On the extended line the nearest point would be at
    // t = -3, but the search stays within one step of xMin, so the result lies between -1 and 0.
    EXPECT_LT(beyond[0], 0.0);
    EXPECT_GT(beyond[0], -1.0);

    // Two samples: xMin and xMin + dx = xMax are scanned.
    EXPECT_NEAR(line.closest_point({4.0, 4.0}, 0.0, 4.0, 2)[0], 4.0, 1e-4);
    // A range of one point does not stall the scan.
    EXPECT_NEAR(line.closest_point({9.0, 9.0}, 2.0, 2.0, 10)[0], 2.0, 1e-12);
    // Extra point entries are ignored.
    EXPECT_EQ(line.closest_point({3.0, 1.0, 77.0}, 0.0, 4.0, 41), found);
    // From (0, 0) to (3, 4) the distance is 5. Counting the third coordinate would give sqrt(50)
    // instead.
    EXPECT_EQ(line.point_distance({0.0, 0.0, 5.0}, 3.0, 4.0), 5.0);
}

TEST(Spline, ClosestPointRefusesBadArguments) {
    Spline line;
    // The spline is properly fitted, so each refusal below can only come from the arguments.
    line.initialize({0.0, 1.0, 2.0}, {0.0, 1.0, 2.0});
    const struct {
        const char* name;
        std::vector<double> point;
        // Only xMin above xMax is refused; equal ends are a valid range, as the previous test
        // shows.
        double xMin, xMax;
        unsigned numSamples;
        const char* message;
    } cases[] = {
        {"one sample", {1.0, 1.0}, 0.0, 2.0, 1, "At least two samples"},
        {"no sample", {1.0, 1.0}, 0.0, 2.0, 0, "At least two samples"},
        {"short point", {1.0}, 0.0, 2.0, 10, "at least two coordinates"},
        {"reversed range", {1.0, 1.0}, 2.0, 0.0, 10, "lies below"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_orvik_error([&] { (void)line.closest_point(c.point, c.xMin, c.xMax, c.numSamples); },
                           OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                           {c.message, "function closest_point"});
    }
    // point_distance has to check the length of the point itself, since it can be called without
    // going through closest_point.
    expect_orvik_error([&] { (void)line.point_distance({1.0}, 0.0, 0.0); },
                       OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, {"at least two coordinates"});
}

TEST(Spline, CopiesAreIndependent) {
    Spline a = small_fixture();
    const Spline b = a;
    // The refit changes both the number of knots and the values, so storage shared between a and b
    // would show in b's text.
    a.initialize({0.0, 1.0, 2.0}, {0.0, 0.0, 0.0});
    EXPECT_EQ(written(b), written(small_fixture()));
    // A call through the CurveFit reference must reach the same evaluation as a direct call on the
    // spline.
    const OrvikMath::CurveFit& fit = b;
    EXPECT_EQ(fit.eval(0.5), b.eval(0.5));
}

} // namespace spline_test
