// Band matrix LU solver and the spline core: solutions against known vectors, the shapes of
// fitted splines, extrapolation, and the refused inputs.
#include "common/math/curvefit/spline_base.h"

#include "curvefit_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

using curvefit_test::expect_orvik_error;
using OrvikMath::detail::BandMatrix;
using OrvikMath::detail::FirstDerivative;
using OrvikMath::detail::SecondDerivative;
using OrvikMath::detail::SplineBase;
using OrvikMesh::OrvikErrorCode;

namespace {

// A diagonally dominant random band matrix, filled through operator().
BandMatrix random_band_matrix(int n, int nu, int nl, std::mt19937& rng) {
    std::uniform_real_distribution<double> entry(-1.0, 1.0);
    BandMatrix a(n, nu, nl);
    for (int i = 0; i < n; ++i) {
        for (int j = std::max(0, i - nl); j <= std::min(n - 1, i + nu); ++j) {
            // Off the diagonal a row has at most nu + nl entries of magnitude up to 1, while the
            // diagonal is at least 3 + nu + nl. With that dominance no pivot comes near zero in
            // the elimination, so the solutions can be checked tightly.
            a(i, j) = (i == j) ? 4.0 + nu + nl + entry(rng) : entry(rng);
        }
    }
    return a;
}

std::vector<double> multiply(const BandMatrix& a, const std::vector<double>& x) {
    const int n = a.dim();
    std::vector<double> b(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
        // Stays within the bands because access outside them is refused. The matrix has to be the
        // undecomposed one, since decomposition overwrites the entries.
        for (int j = std::max(0, i - a.num_lower()); j <= std::min(n - 1, i + a.num_upper()); ++j) {
            b[static_cast<std::size_t>(i)] += a(i, j) * x[static_cast<std::size_t>(j)];
        }
    }
    return b;
}

} // namespace

TEST(BandMatrix, NewMatrixIsZeroWithItsBandCounts) {
    const BandMatrix a(5, 2, 1);
    EXPECT_EQ(a.dim(), 5);
    EXPECT_EQ(a.num_upper(), 2);
    EXPECT_EQ(a.num_lower(), 1);
    for (int i = 0; i < 5; ++i) {
        for (int j = std::max(0, i - 1); j <= std::min(4, i + 2); ++j) {
            EXPECT_EQ(a(i, j), 0.0) << i << "," << j;
        }
    }
    EXPECT_EQ(BandMatrix().dim(), 0);
}

TEST(BandMatrix, DiagonalSolveScalesByInverseDiagonal) {
    BandMatrix a(3, 0, 0);
    a(0, 0) = 2.0;
    a(1, 1) = -4.0;
    a(2, 2) = 0.5;
    // 1 / 2, 2 / -4 and 3 / 0.5 are exact in binary, hence the exact comparison. Solving
    // decomposes the matrix first, and the inverse diagonal read below, -0.25 for the entry -4,
    // comes from that step.
    const std::vector<double> x = a.solve({1.0, 2.0, 3.0});
    EXPECT_EQ(x, (std::vector<double>{0.5, -0.5, 6.0}));
    EXPECT_EQ(a.inverse_diagonal(1), -0.25);
}

TEST(BandMatrix, SolvesBandSystemsAndReusesTheDecomposition) {
    struct Case {
        int n, nu, nl;
    };
    // A fixed seed lets a failure be repeated. The generator is shared, so each case depends on
    // the draws of those before it, and a reordered list gives other matrices.
    const unsigned seed = 7;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-10.0, 10.0);
    // The cases go from a single entry without bands to lower bands only and unequal counts on the
    // two sides, so that swapped use of nu and nl shows up.
    for (const Case c : {Case{1, 0, 0}, Case{6, 1, 1}, Case{9, 2, 1}, Case{8, 0, 3}, Case{40, 3, 2}}) {
        SCOPED_TRACE(testing::Message()
                     << "n=" << c.n << " nu=" << c.nu << " nl=" << c.nl << " seed=" << seed);
        BandMatrix a = random_band_matrix(c.n, c.nu, c.nl, rng);
        // Solving replaces a by its factors, so the right-hand sides are computed from this copy.
        const BandMatrix original = a;
        std::vector<double> x1(static_cast<std::size_t>(c.n));
        std::vector<double> x2(static_cast<std::size_t>(c.n));
        for (std::size_t i = 0; i < x1.size(); ++i) {
            x1[i] = value(rng);
            x2[i] = value(rng);
        }
        const std::vector<double> solved1 = a.solve(multiply(original, x1), false);
        const BandMatrix decomposed = a;
        // The flag says that a already holds its factors. Decomposing them again would treat the
        // factors as a new matrix and give wrong solutions.
        const std::vector<double> solved2 = a.solve(multiply(original, x2), true);
        for (std::size_t i = 0; i < x1.size(); ++i) {
            EXPECT_NEAR(solved1[i], x1[i], 1e-12 * 10.0);
            EXPECT_NEAR(solved2[i], x2[i], 1e-12 * 10.0);
        }
        // Solving again with the flag set leaves the factors untouched.
        for (int i = 0; i < c.n; ++i) {
            for (int j = std::max(0, i - c.nl); j <= std::min(c.n - 1, i + c.nu); ++j) {
                EXPECT_EQ(a(i, j), decomposed(i, j));
            }
        }
    }
}

TEST(BandMatrix, RefusesMisuse) {
    // One upper band, no lower band, and a(2, 2) left at zero: that entry is the pivot decompose
    // fails on in the last row. The short right-hand side is expected to report a parameter error,
    // so its length has to be checked before decomposition reaches the zero pivot.
    BandMatrix a(3, 1, 0);
    a(0, 0) = 1.0;
    a(1, 1) = 1.0;
    const struct {
        const char* name;
        std::function<void()> call;
        OrvikErrorCode code;
        const char* condition;
    } cases[] = {
        {"zero rows", [] { BandMatrix(0, 1, 1); }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "dim > 0"},
        {"negative upper bands", [] { BandMatrix(3, -1, 1); }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
         "n_u >= 0"},
        {"negative lower bands", [] { BandMatrix(3, 1, -1); }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
         "n_l >= 0"},
        {"row past the end", [&a] { a(3, 2) = 1.0; }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
         "i < dim()"},
        {"negative column", [&a] { a(0, -1) = 1.0; }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "j >= 0"},
        {"below the bands", [&a] { a(1, 0) = 1.0; }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
         "k <= num_upper()"},
        {"above the bands", [&a] { a(0, 2) = 1.0; }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
         "k <= num_upper()"},
        {"inverse diagonal past the end", [&a] { a.inverse_diagonal(3) = 1.0; },
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "i < dim()"},
        {"short right-hand side",
         [&a] {
             a.solve({1.0, 2.0});
         },
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "b.size()"},
        {"short right-hand side, lower", [&a] { a.solve_lower({1.0}); },
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "b.size()"},
        {"zero pivot", [&a] { a.decompose(); }, OrvikErrorCode::ERR_FACTORIZATION, "!= 0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_orvik_error(c.call, c.code, {c.condition, "function "});
    }
}

TEST(SplineBase, ThreePointsGiveTheNaturalCubic) {
    SplineBase s;
    // The spacings are 1 and 2 and the slopes 1 and -1, so the second derivative at the middle
    // knot is 6 * (-1 - 1) / (2 * (1 + 2)) = -2. That gives b = {0, -1, 0}, a = {-1/3, 1/6, 0} and
    // c starting with 4/3 and 1/3.
    s.fit_points({0.0, 1.0, 3.0}, {1.0, 2.0, 0.0});
    const auto& a = s.cubic_coefficients();
    const auto& b = s.quadratic_coefficients();
    const auto& c = s.linear_coefficients();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0], 0.0);
    EXPECT_EQ(b[2], 0.0);
    EXPECT_EQ(a[2], 0.0);
    // Value, slope and second derivative of the left piece at x_1 equal those of the right one.
    const double h = 1.0;
    EXPECT_NEAR(((a[0] * h + b[0]) * h + c[0]) * h + 1.0, 2.0, 1e-15);
    EXPECT_NEAR((3.0 * a[0] * h + 2.0 * b[0]) * h + c[0], c[1], 1e-15);
    EXPECT_NEAR(6.0 * a[0] * h + 2.0 * b[0], 2.0 * b[1], 1e-15);
    // Natural ends: the second derivative vanishes at both ends.
    EXPECT_NEAR(6.0 * a[1] * 2.0 + 2.0 * b[1], 0.0, 1e-15);
}

TEST(SplineBase, StraightLineHasOnlyLinearTerms) {
    const std::vector<double> x{-1.0, 0.5, 0.75, 4.0};
    std::vector<double> y;
    for (double v : x) {
        y.push_back(2.5 * v - 1.0);
    }
    for (bool cubic : {true, false}) {
        SCOPED_TRACE(cubic ? "cubic" : "linear");
        SplineBase s;
        s.fit_points(x, y, cubic);
        for (std::size_t i = 0; i < x.size(); ++i) {
            EXPECT_NEAR(s.cubic_coefficients()[i], 0.0, 1e-14);
            EXPECT_NEAR(s.quadratic_coefficients()[i], 0.0, 1e-14);
            // The loop includes the last knot, whose linear term is the slope used beyond the
            // data: 2.5 * 10 - 1 = 24.
            EXPECT_NEAR(s.linear_coefficients()[i], 2.5, 1e-14);
        }
        EXPECT_NEAR(s.evaluate(10.0), 24.0, 1e-12);
        EXPECT_NEAR(s.evaluate(-3.0), -8.5, 1e-12);
    }
}

TEST(SplineBase, KnotsAreEvaluatedOnTheirLeftPiece) {
    const std::vector<double> x{0.1, 0.4, 1.3, 2.0};
    const std::vector<double> y{1.0 / 3.0, -0.7, 0.2, 1.9};
    SplineBase s;
    s.fit_points(x, y);
    EXPECT_EQ(s.evaluate(x[0]), y[0]); // exact at the first knot
    const auto& a = s.cubic_coefficients();
    const auto& b = s.quadratic_coefficients();
    const auto& c = s.linear_coefficients();
    // From the second knot on, a knot belongs to the piece on its left, so its value is the
    // polynomial at the end of that piece and may differ from y in the last bits. Exact equality
    // with the same nesting of the terms can catch a change of piece or of evaluation order.
    for (std::size_t k = 1; k < x.size(); ++k) {
        const double h = x[k] - x[k - 1];
        const double leftEnd = ((a[k - 1] * h + b[k - 1]) * h + c[k - 1]) * h + y[k - 1];
        EXPECT_EQ(s.evaluate(x[k]), leftEnd) << "knot " << k;
        EXPECT_NEAR(s.evaluate(x[k]), y[k], 1e-14);
    }
    // Natural ends: the extrapolation continues the end tangents.
    EXPECT_NEAR(s.evaluate(x[3] + 2.0), y[3] + 2.0 * s.derivative(x[3]), 1e-13);
    EXPECT_NEAR(s.evaluate(x[0] - 1.5), y[0] - 1.5 * s.derivative(x[0]), 1e-13);
    EXPECT_EQ(s.derivative(x[3] + 5.0), s.derivative(x[3] + 1.0));
    EXPECT_EQ(s.derivative(x[0] - 5.0), s.derivative(x[0] - 1.0));
}

TEST(SplineBase, ClampedEndsExtrapolateAlongParabolasUnlessForcedLinear) {
    const std::vector<double> x{0.0, 1.0, 2.0, 3.5};
    const std::vector<double> y{0.0, 1.0, 0.0, 2.0};
    SplineBase clamped;
    // End conditions have to be set before fit_points; once knots are held,
    // set_boundary_conditions refuses.
    clamped.set_boundary_conditions(FirstDerivative, 1.5, FirstDerivative, -0.5);
    clamped.fit_points(x, y);
    EXPECT_NEAR(clamped.derivative(0.0), 1.5, 1e-12);
    EXPECT_NEAR(clamped.derivative(3.5), -0.5, 1e-12);
    EXPECT_NE(clamped.derivative(4.0), clamped.derivative(5.0)); // parabola outside
    EXPECT_NE(clamped.derivative(-1.0), clamped.derivative(-2.0));

    SplineBase linear;
    // The last argument forces straight extensions: at 5.5, two beyond the last knot, the value is
    // 2.0 - 0.5 * 2.0 = 1.0.
    linear.set_boundary_conditions(FirstDerivative, 1.5, FirstDerivative, -0.5, true);
    linear.fit_points(x, y);
    EXPECT_EQ(linear.derivative(4.0), linear.derivative(9.0));
    EXPECT_EQ(linear.derivative(-1.0), linear.derivative(-7.0));
    EXPECT_NEAR(linear.derivative(-1.0), 1.5, 1e-12);
    EXPECT_NEAR(linear.evaluate(5.5), 2.0 - 0.5 * 2.0, 1e-12);

    SplineBase secondDerivative;
    secondDerivative.set_boundary_conditions(SecondDerivative, 2.0, SecondDerivative, -1.0);
    secondDerivative.fit_points(x, y);
    // The quadratic coefficient is half the second derivative: 2.0 gives 1.0 at the left end and
    // -1.0 gives -0.5 at the right.
    EXPECT_NEAR(secondDerivative.quadratic_coefficients()[0], 1.0, 1e-14);
    EXPECT_NEAR(secondDerivative.quadratic_coefficients()[3], -0.5, 1e-14);
}

TEST(SplineBase, PiecewiseLinearSlopes) {
    SplineBase s;
    // The slopes are 2 / 1 = 2 and -1 / 2 = -0.5 and continue outside the knots, so at 5 the value
    // is 1 - 0.5 * 2 = 0.
    s.fit_points({0.0, 1.0, 3.0}, {0.0, 2.0, 1.0}, false);
    EXPECT_EQ(s.derivative(0.25), 2.0);
    EXPECT_EQ(s.derivative(0.75), 2.0);
    EXPECT_EQ(s.derivative(1.0), 2.0); // a knot takes the slope of the interval to its left
    EXPECT_EQ(s.derivative(2.0), -0.5);
    EXPECT_EQ(s.derivative(-4.0), 2.0);
    EXPECT_EQ(s.derivative(8.0), -0.5);
    EXPECT_EQ(s.evaluate(5.0), 0.0);
}

TEST(SplineBase, RefusedInputKeepsTheEarlierFit) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The knots must increase strictly, as equal ones give an interval of width zero. The
    // condition is stated as what must hold, x[i] < x[i + 1], so a NaN fails it because ordered
    // comparisons with NaN are false; refusing on x[i] >= x[i + 1] would let NaN through.
    const struct {
        const char* name;
        std::vector<double> x, y;
        const char* condition;
    } cases[] = {
        {"two points", {0.0, 1.0}, {0.0, 1.0}, "x.size() > 2"},
        {"unequal lengths", {0.0, 1.0, 2.0}, {0.0, 1.0}, "x.size() == y.size()"},
        {"repeated knot", {0.0, 1.0, 1.0, 2.0}, {0.0, 1.0, 2.0, 3.0}, "x[i] < x[i + 1]"},
        {"decreasing knot", {0.0, 2.0, 1.0}, {0.0, 1.0, 2.0}, "x[i] < x[i + 1]"},
        {"NaN knot", {0.0, nan, 2.0}, {0.0, 1.0, 2.0}, "x[i] < x[i + 1]"},
        {"empty", {}, {}, "x.size() > 2"},
    };
    SplineBase s;
    s.fit_points({0.0, 1.0, 2.0}, {5.0, 6.0, 8.0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_orvik_error([&] { s.fit_points(c.x, c.y); }, OrvikErrorCode::ERR_GENERAL, {c.condition});
        EXPECT_EQ(s.knots(), (std::vector<double>{0.0, 1.0, 2.0}));
        // The first knot reproduces its value exactly, so this can reveal changed values even when
        // the knots are unchanged.
        EXPECT_EQ(s.evaluate(0.0), 5.0);
    }
}

TEST(SplineBase, RefusesBadEndConditionsAndEmptyEvaluation) {
    // The kind at the other end is valid in both calls, so the message has to come from the end it
    // names.
    expect_orvik_error([] { SplineBase().set_boundary_conditions(0, 0.0, 2, 0.0); },
                       OrvikErrorCode::ERR_GENERAL, {"left end"});
    expect_orvik_error([] { SplineBase().set_boundary_conditions(2, 0.0, 3, 0.0); },
                       OrvikErrorCode::ERR_GENERAL, {"right end"});
    SplineBase fitted;
    fitted.fit_points({0.0, 1.0, 2.0}, {0.0, 1.0, 0.0});
    expect_orvik_error([&] { fitted.set_boundary_conditions(1, 0.0, 1, 0.0); }, OrvikErrorCode::ERR_GENERAL,
                       {"m_x.size() == 0"});
    // A default-constructed spline has no piece to evaluate, so both calls throw instead of
    // returning a number.
    expect_orvik_error([] { (void)SplineBase().evaluate(0.0); }, OrvikErrorCode::ERR_GENERAL,
                       {"fitted or read"});
    expect_orvik_error([] { (void)SplineBase().derivative(0.0); }, OrvikErrorCode::ERR_GENERAL,
                       {"fitted or read"});
}
