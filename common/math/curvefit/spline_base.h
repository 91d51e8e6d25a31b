// Numerical core of the curve fits: a square band matrix with an in-place LU decomposition
// (no pivoting) and a one-dimensional cubic or piecewise-linear spline through points with
// strictly increasing abscissae.
//
// These classes live in OrvikMath::detail: Spline (spline.h) holds them, and evaluations that read
// a fit's splines directly (the nearest-parameter search, the tow fields) use them. Every misuse is a
// violated precondition; it is checked in every build type and throws OrvikMesh::OrvikException
// with an empty class name and a message that names the violated condition:
//   - ERR_PARAMETER_INVALID_VALUE: band sizes, indices and right-hand-side lengths;
//   - ERR_FACTORIZATION: a zero pivot met by BandMatrix::decompose;
//   - ERR_GENERAL: spline input (fewer than three points, lists of unequal length, knots not
//     strictly increasing, an unknown end-condition code, end conditions changed after a fit) and
//     evaluating a spline that holds no knots.
// A call that throws leaves the object as it was, except BandMatrix::decompose, which leaves a
// partly decomposed matrix behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace OrvikMath::detail {

// End condition of a spline end; the int code is what SplineBase stores.
enum SplineBoundaryType : int {
    FirstDerivative = 1,  // the end's value is the slope f'(x) there
    SecondDerivative = 2, // the end's value is the second derivative f''(x) there
};

// Square band matrix of dim() rows with num_upper() bands above and num_lower() bands below the
// main diagonal. Element (i, j) exists only for -num_lower() <= j - i <= num_upper().
class BandMatrix {
public:
    BandMatrix() = default;
    // An all-zero matrix; see resize.
    BandMatrix(int dim, int n_u, int n_l);

    // Requires dim > 0, n_u >= 0 and n_l >= 0. Entries that are new are 0.0.
    void resize(int dim, int n_u, int n_l);
    // The number of rows (0 for a default-constructed matrix).
    int dim() const;
    int num_upper() const;
    int num_lower() const;

    // Element (i, j); requires 0 <= i, j < dim() and (i, j) inside the bands.
    double& operator()(int i, int j);
    double operator()(int i, int j) const;
    // The saved 1 / a(i, i) of row i written by decompose; requires 0 <= i < dim().
    double& inverse_diagonal(int i);
    double inverse_diagonal(int i) const;

    // In-place LU decomposition of the row-scaled matrix, no pivoting: the unit lower factor is
    // stored below the diagonal, the upper factor on and above it, the row scales in
    // inverse_diagonal. Decomposing twice decomposes the factors again (a misuse).
    void decompose();
    // Forward and back substitution on a decomposed matrix; b must have dim() entries.
    std::vector<double> solve_lower(const std::vector<double>& b) const;
    std::vector<double> solve_upper(const std::vector<double>& b) const;
    // Solves A x = b, decomposing first unless alreadyDecomposed. The matrix stays decomposed,
    // so later right-hand sides pass alreadyDecomposed = true.
    std::vector<double> solve(const std::vector<double>& b, bool alreadyDecomposed = false);

private:
    // Band k (0 = main diagonal) holds element (i, i + k) at position i.
    std::vector<std::vector<double>> m_upper_bands;
    // Band k >= 1 holds element (i, i - k) at position i; band 0 holds the inverse diagonal.
    std::vector<std::vector<double>> m_lower_bands;
};

// Cubic (or piecewise-linear) spline f(x) through (x_i, y_i), x strictly increasing. On the piece
// x_i <= x <= x_(i+1), with h = x - x_i: f(x) = ((a_i h + b_i) h + c_i) h + y_i. Outside the knots
// it extrapolates with (b h + c) h + y around the end knot; the natural spline (the default end
// conditions) has b = 0 at both ends, so its extrapolation is linear.
class SplineBase {
public:
    // Empty, both ends SecondDerivative with value 0 (natural spline), no forced linear
    // extrapolation.
    SplineBase() = default;

    // Allowed only before the first fit; the end-condition codes must be 1 or 2.
    void set_boundary_conditions(int leftType, double leftValue, int rightType, double rightValue,
                                 bool forceLinearExtrapolation = false);

    // Fits the spline through (x_i, y_i): cubic, or piecewise linear when cubic is false. Requires
    // equally long lists of at least three points with strictly increasing x (a NaN fails).
    // Replaces earlier knots and coefficients and keeps the end conditions.
    void fit_points(const std::vector<double>& x, const std::vector<double>& y, bool cubic = true);

    // f(x) and f'(x) anywhere on the real line; a knot x_k, k >= 1, is evaluated on the piece to
    // its left. Requires a fitted (or read) spline.
    double evaluate(double x) const;
    double derivative(double x) const;

    // The piece evaluate uses at x: the position of the first knot not below x, less one (0 at or
    // left of the first knot). Requires a fitted (or read) spline.
    std::size_t piece_of(double x) const;
    // evaluate(x) on the given piece, which must be piece_of(x): splines over the same knots (the
    // variables of one curve fit) find the piece once for all of them. The same bits as evaluate.
    double evaluate_on_piece(std::size_t piece, double x) const;

    // One text line of 5n + 3 tab-separated fields: n; x_i, y_i for every knot; a_i, b_i, c_i for
    // every knot; b0, c0. Written under the stream's settings, followed by a line feed and a flush.
    void write_data(std::ostream& out) const;
    // Reads what write_data writes (any white space between fields). Checks the stream after every
    // value, a knot count of at least three and strictly increasing knots. Returns an empty text on
    // success, which replaces the knots and coefficients (the end conditions stay); otherwise
    // returns what is wrong and leaves the spline unchanged.
    std::string read_data(std::istream& in);

    // The knots and coefficients (each one entry per knot; empty before a fit).
    const std::vector<double>& knots() const { return m_x; }
    const std::vector<double>& values() const { return m_y; }
    const std::vector<double>& cubic_coefficients() const { return m_a; }
    const std::vector<double>& quadratic_coefficients() const { return m_b; }
    const std::vector<double>& linear_coefficients() const { return m_c; }
    // Coefficients of the extrapolation left of the first knot.
    double left_quadratic_coefficient() const { return m_b0; }
    double left_linear_coefficient() const { return m_c0; }

private:
    std::vector<double> m_x;
    std::vector<double> m_y;
    std::vector<double> m_a;
    std::vector<double> m_b;
    std::vector<double> m_c;
    double m_b0 = 0.0;
    double m_c0 = 0.0;
    int m_left_type = SecondDerivative;
    int m_right_type = SecondDerivative;
    double m_left_value = 0.0;
    double m_right_value = 0.0;
    bool m_force_linear_extrapolation = false;
};

} // namespace OrvikMath::detail
