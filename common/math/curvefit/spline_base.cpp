/*
 * Fits a piecewise cubic or linear curve through points and evaluates it, with a small band solver
 * for the cubic case. A cubic fit writes one equation per knot into a tridiagonal matrix, solves
 * it for the quadratic coefficients and derives the cubic and linear ones from them. Evaluation
 * first looks up the piece that holds x, then applies that piece's polynomial or, beyond the end
 * knots, the stored extrapolation. Fitting and reading build their results in locals and move them
 * into the members at the end, so the five lists keep equal lengths.
 */
#include "common/math/curvefit/spline_base.h"

#include "common/utility/orvikexception.h"

#include <algorithm>
#include <istream>
#include <limits>
#include <ostream>

// Throws with the given code when a precondition fails; the message names the condition.
#define SPLINE_REQUIRE(condition, code, sentence)                                                            \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            ORVIK_THROW(code, std::string(sentence) + " [" #condition "]");                                  \
        }                                                                                                    \
    } while (false)

namespace OrvikMath::detail {

// ---------------------------------------------------------------------------------------------
// BandMatrix

BandMatrix::BandMatrix(int dim, int n_u, int n_l) {
    resize(dim, n_u, n_l);
}

void BandMatrix::resize(int dim, int n_u, int n_l) {
    SPLINE_REQUIRE(dim > 0, ERR_PARAMETER_INVALID_VALUE, "A band matrix needs at least one row.");
    SPLINE_REQUIRE(n_u >= 0, ERR_PARAMETER_INVALID_VALUE, "The number of upper bands cannot be negative.");
    SPLINE_REQUIRE(n_l >= 0, ERR_PARAMETER_INVALID_VALUE, "The number of lower bands cannot be negative.");
    // Each side gets one band more than requested: upper band 0 is the main diagonal, while lower
    // band 0 is spare room for the inverse diagonal that decompose saves.
    m_upper_bands.resize(static_cast<std::size_t>(n_u) + 1);
    m_lower_bands.resize(static_cast<std::size_t>(n_l) + 1);
    for (auto& band : m_upper_bands) {
        band.resize(static_cast<std::size_t>(dim), 0.0);
    }
    for (auto& band : m_lower_bands) {
        band.resize(static_cast<std::size_t>(dim), 0.0);
    }
}

int BandMatrix::dim() const {
    return m_upper_bands.empty() ? 0 : static_cast<int>(m_upper_bands.front().size());
}

int BandMatrix::num_upper() const {
    // Gives -1 for a default-constructed matrix, which has no bands at all, not even a diagonal.
    return static_cast<int>(m_upper_bands.size()) - 1;
}

int BandMatrix::num_lower() const {
    return static_cast<int>(m_lower_bands.size()) - 1;
}

double& BandMatrix::operator()(int i, int j) {
    SPLINE_REQUIRE((i >= 0) && (i < dim()) && (j >= 0) && (j < dim()), ERR_PARAMETER_INVALID_VALUE,
                   "Band matrix index out of range.");
    // The sign of k selects the side and its size the band; the position inside a band is the row.
    // Element (2, 1) has k = -1 and is m_lower_bands[1][2]; element (2, 3) has k = 1 and is
    // m_upper_bands[1][2].
    const int k = j - i;
    SPLINE_REQUIRE((-num_lower() <= k) && (k <= num_upper()), ERR_PARAMETER_INVALID_VALUE,
                   "Band matrix element outside the bands.");
    const auto row = static_cast<std::size_t>(i);
    return k >= 0 ? m_upper_bands[static_cast<std::size_t>(k)][row]
                  : m_lower_bands[static_cast<std::size_t>(-k)][row];
}

double BandMatrix::operator()(int i, int j) const {
    // The non-const overload only checks and looks up, so casting const away here modifies
    // nothing.
    return const_cast<BandMatrix&>(*this)(i, j);
}

double& BandMatrix::inverse_diagonal(int i) {
    SPLINE_REQUIRE((i >= 0) && (i < dim()), ERR_PARAMETER_INVALID_VALUE, "Band matrix row out of range.");
    return m_lower_bands[0][static_cast<std::size_t>(i)];
}

double BandMatrix::inverse_diagonal(int i) const {
    return const_cast<BandMatrix&>(*this).inverse_diagonal(i);
}

void BandMatrix::decompose() {
    const int n = dim();
    BandMatrix& a = *this;
    // Row scaling: every row is divided by its diagonal element, whose inverse is kept.
    for (int i = 0; i < n; ++i) {
        SPLINE_REQUIRE(a(i, i) != 0.0, ERR_FACTORIZATION, "Zero pivot while scaling a band matrix row.");
        const double d = 1.0 / a(i, i);
        // Saved before the row is scaled, because solve_lower must later multiply the right-hand
        // side by the same factor.
        inverse_diagonal(i) = d;
        const int jFirst = std::max(0, i - num_lower());
        const int jLast = std::min(n - 1, i + num_upper());
        for (int j = jFirst; j <= jLast; ++j) {
            a(i, j) *= d;
        }
        // Set outright because the product of a number and its rounded inverse can miss 1.0 by a
        // last digit, as 49 * (1.0 / 49) does.
        a(i, i) = 1.0;
    }
    // Gaussian elimination without pivoting; the multipliers form the unit lower factor.
    for (int k = 0; k < n; ++k) {
        // Rows further down have no element in column k, so the work grows with the number of rows
        // times the band widths rather than with the cube of the rows.
        const int iLast = std::min(n - 1, k + num_lower());
        for (int i = k + 1; i <= iLast; ++i) {
            // Scaling made every diagonal element 1, but the eliminations of earlier columns may
            // have changed this one since.
            SPLINE_REQUIRE(a(k, k) != 0.0, ERR_FACTORIZATION, "Zero pivot while decomposing a band matrix.");
            const double m = -a(i, k) / a(k, k);
            // The eliminated element would be zero, so its place holds the multiplier for
            // solve_lower. With a(0, 1) = a(1, 0) = 0.25 and ones on the diagonal, m is -0.25,
            // 0.25 is stored here, and a(1, 1) becomes 1 - 0.25 * 0.25 = 0.9375.
            a(i, k) = -m;
            const int jLast = std::min(n - 1, k + num_upper());
            for (int j = k + 1; j <= jLast; ++j) {
                // Since i and j both lie beyond k and within its bands, (i, j) is inside the bands
                // as well: elimination creates no element that the matrix cannot store.
                a(i, j) += m * a(k, j);
            }
        }
    }
}

std::vector<double> BandMatrix::solve_lower(const std::vector<double>& b) const {
    SPLINE_REQUIRE(this->dim() == (int)b.size(), ERR_PARAMETER_INVALID_VALUE,
                   "The right-hand side must have one entry per matrix row.");
    const int n = dim();
    const BandMatrix& a = *this;
    std::vector<double> y(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int j = std::max(0, i - num_lower()); j < i; ++j) {
            sum += a(i, j) * y[static_cast<std::size_t>(j)];
        }
        // Applies the row scale to b. No division follows, because the lower factor has ones on
        // its diagonal that are not stored; the stored diagonal belongs to the upper factor.
        y[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(i)] * inverse_diagonal(i) - sum;
    }
    return y;
}

std::vector<double> BandMatrix::solve_upper(const std::vector<double>& b) const {
    SPLINE_REQUIRE(this->dim() == (int)b.size(), ERR_PARAMETER_INVALID_VALUE,
                   "The right-hand side must have one entry per matrix row.");
    const int n = dim();
    const BandMatrix& a = *this;
    std::vector<double> x(static_cast<std::size_t>(n), 0.0);
    // Runs from the last row upwards, as row i needs the unknowns to its right; the last row has
    // none.
    for (int i = n - 1; i >= 0; --i) {
        double sum = 0.0;
        const int jLast = std::min(n - 1, i + num_upper());
        for (int j = i + 1; j <= jLast; ++j) {
            sum += a(i, j) * x[static_cast<std::size_t>(j)];
        }
        x[static_cast<std::size_t>(i)] = (b[static_cast<std::size_t>(i)] - sum) / a(i, i);
    }
    return x;
}

std::vector<double> BandMatrix::solve(const std::vector<double>& b, bool alreadyDecomposed) {
    // Checked ahead of decompose so that a right-hand side of the wrong length leaves the matrix
    // undecomposed.
    SPLINE_REQUIRE(this->dim() == (int)b.size(), ERR_PARAMETER_INVALID_VALUE,
                   "The right-hand side must have one entry per matrix row.");
    if (!alreadyDecomposed) {
        decompose();
    }
    return solve_upper(solve_lower(b));
}

// ---------------------------------------------------------------------------------------------
// SplineBase

void SplineBase::set_boundary_conditions(int leftType, double leftValue, int rightType, double rightValue,
                                         bool forceLinearExtrapolation) {
    // read_data fills m_x as well, so a spline that was read refuses new end conditions just like
    // a fitted one.
    SPLINE_REQUIRE(m_x.size() == 0, ERR_GENERAL, "End conditions can be set only before the first fit.");
    SPLINE_REQUIRE(leftType == FirstDerivative || leftType == SecondDerivative, ERR_GENERAL,
                   "Unknown end-condition code at the left end.");
    SPLINE_REQUIRE(rightType == FirstDerivative || rightType == SecondDerivative, ERR_GENERAL,
                   "Unknown end-condition code at the right end.");
    m_left_type = leftType;
    m_left_value = leftValue;
    m_right_type = rightType;
    m_right_value = rightValue;
    m_force_linear_extrapolation = forceLinearExtrapolation;
}

void SplineBase::fit_points(const std::vector<double>& x, const std::vector<double>& y, bool cubic) {
    // Every check comes before the first change, so a refused fit keeps the earlier one.
    SPLINE_REQUIRE(x.size() == y.size(), ERR_GENERAL, "A spline needs as many values as knots.");
    SPLINE_REQUIRE(x.size() > 2, ERR_GENERAL, "A spline needs at least three points.");
    for (std::size_t i = 0; i + 1 < x.size(); ++i) {
        SPLINE_REQUIRE(x[i] < x[i + 1], ERR_GENERAL, "The knots of a spline must be strictly increasing.");
    }
    const int n = static_cast<int>(x.size());
    const auto last = static_cast<std::size_t>(n - 1);
    // Width h(i) and slope s(i) of the piece from knot i to knot i + 1; both need i < last. The
    // strictly increasing knots keep the divisor above zero.
    auto h = [&x](std::size_t i) { return x[i + 1] - x[i]; };
    auto s = [&x, &y](std::size_t i) { return (y[i + 1] - y[i]) / (x[i + 1] - x[i]); };

    std::vector<double> a(x.size(), 0.0);
    std::vector<double> b(x.size(), 0.0);
    std::vector<double> c(x.size(), 0.0);
    if (cubic) {
        // Tridiagonal system for b_i, half the second derivative at knot i.
        BandMatrix matrix(n, 1, 1);
        std::vector<double> rhs(x.size(), 0.0);
        for (int i = 1; i < n - 1; ++i) {
            const auto u = static_cast<std::size_t>(i);
            // Row i makes the slopes of the two pieces meeting at knot i equal. For x = 0, 1, 2
            // and y = 0, 1, 0, row 1 is 1/3, 4/3, 1/3 with right-hand side -1 - 1 = -2; natural
            // ends give b_0 = b_2 = 0, hence b_1 = -1.5.
            matrix(i, i - 1) = 1.0 / 3.0 * h(u - 1);
            matrix(i, i) = 2.0 / 3.0 * (x[u + 1] - x[u - 1]);
            matrix(i, i + 1) = 1.0 / 3.0 * h(u);
            rhs[u] = s(u) - s(u - 1);
        }
        if (m_left_type == SecondDerivative) {
            // The equation is 2 b_0 = f'', so a prescribed second derivative of 4 yields b_0 = 2.
            matrix(0, 0) = 2.0;
            matrix(0, 1) = 0.0;
            rhs[0] = m_left_value;
        } else {
            SPLINE_REQUIRE(m_left_type == FirstDerivative, ERR_GENERAL, "Unknown end-condition code.");
            // Comes from setting c_0, as computed below, equal to the wanted slope and multiplying
            // by 3.
            matrix(0, 0) = 2.0 * h(0);
            matrix(0, 1) = 1.0 * h(0);
            rhs[0] = 3.0 * (s(0) - m_left_value);
        }
        if (m_right_type == SecondDerivative) {
            matrix(n - 1, n - 1) = 2.0;
            matrix(n - 1, n - 2) = 0.0;
            rhs[last] = m_right_value;
        } else {
            SPLINE_REQUIRE(m_right_type == FirstDerivative, ERR_GENERAL, "Unknown end-condition code.");
            // The mirrored condition: the slope of the last piece at its right end equals the
            // wanted value.
            matrix(n - 1, n - 1) = 2.0 * h(last - 1);
            matrix(n - 1, n - 2) = 1.0 * h(last - 1);
            rhs[last] = 3.0 * (m_right_value - s(last - 1));
        }
        // In each row the diagonal outweighs the other elements together, which is why elimination
        // without pivoting suits this system.
        b = matrix.solve(rhs, false);
        for (std::size_t i = 0; i < last; ++i) {
            // a_i takes b_i to b_(i+1) across the piece, and c_i makes the piece end at y_(i+1).
            // In the example above a_0 = -0.5 and c_0 = 1 + 0.5 = 1.5, so f(1) = -0.5 + 0 + 1.5 =
            // 1.
            a[i] = 1.0 / 3.0 * (b[i + 1] - b[i]) / h(i);
            c[i] = s(i) - 1.0 / 3.0 * (2.0 * b[i] + b[i + 1]) * h(i);
        }
    } else {
        for (std::size_t i = 0; i < last; ++i) {
            // a and b stay zero, so the cubic formulas reduce to straight lines and the end
            // conditions have no influence.
            c[i] = s(i);
        }
    }

    // Extrapolation: left with b_0 and c_0, right with the slope of the last piece at its end.
    m_b0 = m_force_linear_extrapolation ? 0.0 : b[0];
    m_c0 = c[0];
    const double hLast = h(last - 1);
    a[last] = 0.0;
    // The derivative of the last piece at h = hLast, so the curve leaves the last knot without a
    // kink. In the example, 3 * 0.5 + 2 * (-1.5) + 0 = -1.5.
    c[last] = 3.0 * a[last - 1] * hLast * hLast + 2.0 * b[last - 1] * hLast + c[last - 1];
    if (m_force_linear_extrapolation) {
        // Must follow the coefficient loop, which needs the solved b[last] for the last piece.
        b[last] = 0.0;
    }

    m_x = x;
    m_y = y;
    m_a = std::move(a);
    m_b = std::move(b);
    m_c = std::move(c);
}

std::size_t SplineBase::piece_of(double x) const {
    SPLINE_REQUIRE(!m_x.empty(), ERR_GENERAL, "The spline must be fitted or read before it is evaluated.");
    // With knots 0, 1, 2, x = 1 gives piece 0, x = 1.5 piece 1 and x = 5 piece 2, the last knot
    // itself. A NaN compares false with every knot and ends on piece 0.
    const auto it = std::lower_bound(m_x.begin(), m_x.end(), x);
    const auto position = static_cast<std::size_t>(it - m_x.begin());
    return position > 0 ? position - 1 : 0;
}

double SplineBase::evaluate(double x) const {
    return evaluate_on_piece(piece_of(x), x);
}

double SplineBase::evaluate_on_piece(std::size_t piece, double x) const {
    const std::size_t last = m_x.size() - 1;
    // Also the right distance for extrapolation: piece_of returns 0 left of the knots, making h
    // negative, and the last knot right of them.
    const double h = x - m_x[piece];
    if (x < m_x[0]) {
        return (m_b0 * h + m_c0) * h + m_y[0];
    }
    if (x > m_x[last]) {
        return (m_b[last] * h + m_c[last]) * h + m_y[last];
    }
    return ((m_a[piece] * h + m_b[piece]) * h + m_c[piece]) * h + m_y[piece];
}

double SplineBase::derivative(double x) const {
    // Throws on an empty spline before m_x.size() - 1 could wrap around.
    const std::size_t idx = piece_of(x);
    const std::size_t last = m_x.size() - 1;
    const double h = x - m_x[idx];
    if (x < m_x[0]) {
        return 2.0 * m_b0 * h + m_c0;
    }
    if (x > m_x[last]) {
        return 2.0 * m_b[last] * h + m_c[last];
    }
    // Horner form of 3 a h^2 + 2 b h + c. The example above gives (3 * (-0.5) * 0.5 + 0) * 0.5 +
    // 1.5 = 1.125 at x = 0.5.
    return (3.0 * m_a[idx] * h + 2.0 * m_b[idx]) * h + m_c[idx];
}

void SplineBase::write_data(std::ostream& out) const {
    out << static_cast<std::uint64_t>(m_x.size());
    for (std::size_t i = 0; i < m_x.size(); ++i) {
        out << '\t' << m_x[i] << '\t' << m_y[i];
    }
    for (std::size_t i = 0; i < m_x.size(); ++i) {
        out << '\t' << m_a[i] << '\t' << m_b[i] << '\t' << m_c[i];
    }
    // Written separately because m_b0 differs from b_0 when linear extrapolation is forced on a
    // curved end.
    out << '\t' << m_b0 << '\t' << m_c0 << std::endl;
}

std::string SplineBase::read_data(std::istream& in) {
    // The count is read as a word of digits: the stream's unsigned parsing would turn "-4" into a
    // huge count.
    std::string word;
    // digits10 is 19 for this type, and any number of 19 digits fits, so the stoull below can
    // neither overflow nor meet a non-digit.
    if (!(in >> word) || word.find_first_not_of("0123456789") != std::string::npos ||
        word.size() > std::numeric_limits<std::uint64_t>::digits10) {
        return "Could not read the number of knots" +
               (word.empty() ? std::string() : " from '" + word + "'") + ".";
    }
    const std::uint64_t count = std::stoull(word);
    if (count < 3) {
        return "A spline needs at least three knots, but the data has " + std::to_string(count) + ".";
    }
    // The lists grow as values arrive, so a count larger than the data fails at the stream's end
    // instead of allocating for it up front.
    SplineBase read;
    for (std::uint64_t i = 0; i < count; ++i) {
        double x = 0.0;
        double y = 0.0;
        if (!(in >> x >> y)) {
            return "Could not read knot " + std::to_string(i) + " of " + std::to_string(count) + ".";
        }
        // Negated rather than written as >=, so that a NaN is refused along with a repeated or
        // falling knot.
        if (i > 0 && !(read.m_x.back() < x)) {
            return "The knots must be strictly increasing, but knot " + std::to_string(i) + " is not.";
        }
        read.m_x.push_back(x);
        read.m_y.push_back(y);
    }
    for (std::uint64_t i = 0; i < count; ++i) {
        double a = 0.0;
        double b = 0.0;
        double c = 0.0;
        if (!(in >> a >> b >> c)) {
            return "Could not read the coefficients of knot " + std::to_string(i) + " of " +
                   std::to_string(count) + ".";
        }
        read.m_a.push_back(a);
        read.m_b.push_back(b);
        read.m_c.push_back(c);
    }
    if (!(in >> read.m_b0 >> read.m_c0)) {
        return "Could not read the coefficients of the left extrapolation.";
    }
    // Moved one by one, since read carries default end conditions that would overwrite those of
    // this spline if it were assigned whole.
    m_x = std::move(read.m_x);
    m_y = std::move(read.m_y);
    m_a = std::move(read.m_a);
    m_b = std::move(read.m_b);
    m_c = std::move(read.m_c);
    m_b0 = read.m_b0;
    m_c0 = read.m_c0;
    return {};
}

} // namespace OrvikMath::detail
