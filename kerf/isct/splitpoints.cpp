#include "kerf/isct/splitpoints.h"

#include <CGAL/Interval_nt.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>

namespace OrvikKerf {

namespace {

// The exponent of the last bit of x's significand: x = m * 2^k with m an odd integer (x != 0).
int lastBitExponent(double x) {
    int exponent = 0;
    const double significand = std::frexp(std::fabs(x), &exponent);                 // 0.5 <= significand < 1
    const auto bits = static_cast<unsigned long long>(std::ldexp(significand, 53)); // exact
    return exponent - 53 + __builtin_ctzll(bits);
}

// x * 2^shift, an integer for the shifts exactPointOf chooses.
mpz_class scaledInteger(double x, int shift) {
    if (x == 0.0) {
        return 0;
    }
    int exponent = 0;
    const double significand = std::frexp(x, &exponent);
    mpz_class m;
    mpz_set_d(m.get_mpz_t(), std::ldexp(significand, 53)); // an integer of at most 53 bits, exact
    const int total = exponent - 53 + shift;
    if (total >= 0) {
        mpz_mul_2exp(m.get_mpz_t(), m.get_mpz_t(), static_cast<mp_bitcnt_t>(total));
    } else {
        mpz_tdiv_q_2exp(m.get_mpz_t(), m.get_mpz_t(), static_cast<mp_bitcnt_t>(-total)); // no bits lost
    }
    return m;
}

// a * 2^k for k >= 0.
mpz_class shifted(const mpz_class& a, long k) {
    mpz_class out;
    mpz_mul_2exp(out.get_mpz_t(), a.get_mpz_t(), static_cast<mp_bitcnt_t>(k));
    return out;
}

} // namespace

const ExactPoint* SplitPoints::of(std::uint32_t v) const {
    if (v < first || v - first >= points.size() || points[v - first][3] == 0) {
        return nullptr;
    }
    return &points[v - first];
}

const ExactPoint* PieceCorners::of(std::uint32_t t, int k) const {
    if (t >= slot.size() || slot[t] == INVALID_SLOT || sets[slot[t]][k][3] == 0) {
        return nullptr;
    }
    return &sets[slot[t]][k];
}

void PieceCorners::assign(std::uint32_t t, std::array<ExactPoint, 3> corners, std::size_t triangleCount) {
    slot.resize(std::max(slot.size(), triangleCount), INVALID_SLOT);
    slot[t] = static_cast<std::uint32_t>(sets.size());
    sets.push_back(std::move(corners));
}

ExactPoint exactPointOf(const Vec3<double>& p) {
    int shift = 0;
    for (int k = 0; k < 3; ++k) {
        if (p[k] != 0.0) {
            shift = std::max(shift, -lastBitExponent(p[k]));
        }
    }
    ExactPoint out;
    for (int k = 0; k < 3; ++k) {
        out[k] = scaledInteger(p[k], shift);
    }
    out[3] = shifted(mpz_class(1), shift);
    return out;
}

double roundedQuotient(const mpz_class& n, const mpz_class& d) {
    if (sgn(n) == 0) {
        return 0.0;
    }
    const bool negative = (sgn(n) < 0) != (sgn(d) < 0);
    const mpz_class a = abs(n);
    const mpz_class b = abs(d);
    const long la = static_cast<long>(mpz_sizeinbase(a.get_mpz_t(), 2));
    const long lb = static_cast<long>(mpz_sizeinbase(b.get_mpz_t(), 2));
    // The binary exponent of a / b: la - lb - 1 or la - lb.
    long exponent = la - lb;
    const bool atLeast = exponent >= 0 ? a >= shifted(b, exponent) : shifted(a, -exponent) >= b;
    if (!atLeast) {
        --exponent;
    }
    // The last bit kept: 53 significant bits, or the smallest subnormal.
    const long lastBit = std::max(exponent - 52, -1074L);
    const mpz_class numerator = lastBit < 0 ? shifted(a, -lastBit) : a;
    const mpz_class denominator = lastBit > 0 ? shifted(b, lastBit) : b;
    mpz_class q;
    mpz_class r;
    mpz_tdiv_qr(q.get_mpz_t(), r.get_mpz_t(), numerator.get_mpz_t(), denominator.get_mpz_t());
    const int half = cmp(shifted(r, 1), denominator);
    if (half > 0 || (half == 0 && mpz_odd_p(q.get_mpz_t()) != 0)) {
        q += 1;
    }
    // q has at most 54 bits (2^53 after rounding up): exact as a double; ldexp is exact below the
    // overflow threshold.
    const double value = std::ldexp(q.get_d(), static_cast<int>(std::clamp(lastBit, -2000L, 2000L)));
    return negative ? -value : value;
}

Vec3<double> roundedPoint(const ExactPoint& p) {
    return Vec3<double>(roundedQuotient(p[0], p[3]), roundedQuotient(p[1], p[3]),
                        roundedQuotient(p[2], p[3]));
}

ExactPoint lineMeetsPlane(const ExactPoint& e0, const ExactPoint& e1, const ExactPoint& t0,
                          const ExactPoint& t1, const ExactPoint& t2) {
    return meet(join(e0, e1), join(join(t0, t1), t2));
}

ExactPoint lineMeetsLineInPlane(const ExactPoint& e0, const ExactPoint& e1, const ExactPoint& f0,
                                const ExactPoint& f1, int axis) {
    // The point at infinity along the axis: the plane through f0, f1 and it is parallel to the axis.
    ExactPoint direction;
    for (int k = 0; k < 4; ++k) {
        direction[k] = k == axis ? 1 : 0;
    }
    return meet(join(e0, e1), join(join(f0, f1), direction));
}

int compareCoordinate(const ExactPoint& p, const ExactPoint& q, int axis) {
    // p[axis] / p.W - q[axis] / q.W has the sign of (p[axis] q.W - q[axis] p.W) times sign(p.W q.W).
    const mpz_class difference = p[axis] * q[3] - q[axis] * p[3];
    return sgn(difference) * sgn(p[3]) * sgn(q[3]);
}

namespace {

// Bounds of the integer x as two doubles: mpz_get_d truncates toward zero, so x lies between that
// double and the next one away from zero (on it when x has at most 53 bits). False beyond 2^1000.
bool boundsOf(const mpz_class& x, std::pair<double, double>& bounds) {
    const std::size_t bits = mpz_sizeinbase(x.get_mpz_t(), 2);
    if (bits > 1000) {
        return false;
    }
    const double t = mpz_get_d(x.get_mpz_t());
    if (bits <= 53) {
        bounds = {t, t};
    } else if (t >= 0.0) {
        bounds = {t, std::nextafter(t, HUGE_VAL)};
    } else {
        bounds = {std::nextafter(t, -HUGE_VAL), t};
    }
    return true;
}

// Bounds of the integers of the points (integers[k][c]: coordinate c of point k, W last); false when
// one lies beyond 2^1000 or a W may be 0.
template <std::size_t N>
bool integerBoundsOf(const std::array<const ExactPoint*, N>& points,
                     std::array<std::array<std::pair<double, double>, 4>, N>& integers) {
    for (std::size_t k = 0; k < N; ++k) {
        for (int c = 0; c < 4; ++c) {
            if (!boundsOf((*points[k])[c], integers[k][c])) {
                return false;
            }
        }
        if (!(integers[k][3].first > 0.0 || integers[k][3].second < 0.0)) {
            return false;
        }
    }
    return true;
}

// The sign of a determinant whose interval is `det`: nullopt when the interval holds 0 or is not
// finite. The intervals hold the exact values, so a sign they decide is the exact sign.
std::optional<int> signOf(const CGAL::Interval_nt<false>& det) {
    if (!std::isfinite(det.inf()) || !std::isfinite(det.sup())) {
        return std::nullopt;
    }
    if (det.inf() > 0.0) {
        return 1;
    }
    if (det.sup() < 0.0) {
        return -1;
    }
    return std::nullopt; // zero only the exact determinant can tell
}

// The sign of det [q - p, r - p, s - p] for the points' coordinates X / W, ..., as interval arithmetic
// (CGAL's, rounding outward) bounds it; nullopt when the bounds do not decide it.
std::optional<int> orientationByIntervals(const ExactPoint& p, const ExactPoint& q, const ExactPoint& r,
                                          const ExactPoint& s) {
    using Interval = CGAL::Interval_nt<false>;
    std::array<std::array<std::pair<double, double>, 4>, 4> integers;
    if (!integerBoundsOf<4>({&p, &q, &r, &s}, integers)) {
        return std::nullopt;
    }
    const CGAL::Protect_FPU_rounding<true> outward;
    std::array<std::array<Interval, 3>, 4> at;
    for (int k = 0; k < 4; ++k) {
        const Interval w(integers[k][3]);
        for (int axis = 0; axis < 3; ++axis) {
            at[k][axis] = Interval(integers[k][axis]) / w;
        }
    }
    std::array<std::array<Interval, 3>, 3> rows;
    for (int k = 0; k < 3; ++k) {
        for (int axis = 0; axis < 3; ++axis) {
            rows[k][axis] = at[k + 1][axis] - at[0][axis];
        }
    }
    return signOf(rows[0][0] * (rows[1][1] * rows[2][2] - rows[1][2] * rows[2][1]) -
                  rows[0][1] * (rows[1][0] * rows[2][2] - rows[1][2] * rows[2][0]) +
                  rows[0][2] * (rows[1][0] * rows[2][1] - rows[1][1] * rows[2][0]));
}

// The orientation of p, q, r seen along the axis, the sign of (q - p) x (r - p) in the coordinates
// axis + 1, axis + 2, as interval arithmetic bounds it; nullopt when the bounds do not decide it.
std::optional<int> orientationAlongByIntervals(const ExactPoint& p, const ExactPoint& q, const ExactPoint& r,
                                               int axis) {
    using Interval = CGAL::Interval_nt<false>;
    std::array<std::array<std::pair<double, double>, 4>, 3> integers;
    if (!integerBoundsOf<3>({&p, &q, &r}, integers)) {
        return std::nullopt;
    }
    const int u = (axis + 1) % 3;
    const int v = (axis + 2) % 3;
    const CGAL::Protect_FPU_rounding<true> outward;
    std::array<std::array<Interval, 2>, 3> at;
    for (int k = 0; k < 3; ++k) {
        const Interval w(integers[k][3]);
        at[k][0] = Interval(integers[k][u]) / w;
        at[k][1] = Interval(integers[k][v]) / w;
    }
    return signOf((at[1][0] - at[0][0]) * (at[2][1] - at[0][1]) -
                  (at[1][1] - at[0][1]) * (at[2][0] - at[0][0]));
}

// The orientation of p, q, r seen along the axis exactly, from the integers.
int exactOrientationAlong(const ExactPoint& p, const ExactPoint& q, const ExactPoint& r, int axis) {
    const int u = (axis + 1) % 3;
    const int v = (axis + 2) % 3;
    // det [[pu, pv, pw], [qu, qv, qw], [ru, rv, rw]], then the signs of the three W.
    const mpz_class det = p[u] * (q[v] * r[3] - r[v] * q[3]) - p[v] * (q[u] * r[3] - r[u] * q[3]) +
                          p[3] * (q[u] * r[v] - r[u] * q[v]);
    return sgn(det) * sgn(p[3]) * sgn(q[3]) * sgn(r[3]);
}

// The sign of det [q - p, r - p, s - p] exactly, from the integers.
int exactOrientation3(const ExactPoint& p, const ExactPoint& q, const ExactPoint& r, const ExactPoint& s) {
    // det [[p], [q], [r], [s]] (rows X, Y, Z, W) by the 2 x 2 minors of the first two rows and of the
    // last two; it is -det [q - p, r - p, s - p] times the four W.
    const auto minor = [](const ExactPoint& a, const ExactPoint& b, int i, int j) {
        return mpz_class(a[i] * b[j] - a[j] * b[i]);
    };
    const mpz_class det = minor(p, q, 0, 1) * minor(r, s, 2, 3) - minor(p, q, 0, 2) * minor(r, s, 1, 3) +
                          minor(p, q, 0, 3) * minor(r, s, 1, 2) + minor(p, q, 1, 2) * minor(r, s, 0, 3) -
                          minor(p, q, 1, 3) * minor(r, s, 0, 2) + minor(p, q, 2, 3) * minor(r, s, 0, 1);
    return -sgn(det) * sgn(p[3]) * sgn(q[3]) * sgn(r[3]) * sgn(s[3]);
}

// sideInPlane for either kind of point (orientationAlong taken for that kind): seen along an axis the
// plane is not parallel to, the two turns agree or not as in the plane.
template <class P>
int sideInPlaneAlongAxes(const P& p, const P& q, const P& r, const P& s) {
    for (int axis = 0; axis < 3; ++axis) {
        const int turn = orientationAlong(p, q, r, axis);
        if (turn != 0) {
            return turn * orientationAlong(p, q, s, axis);
        }
    }
    return 0;
}

} // namespace

int orientationAlong(const ExactPoint& p, const ExactPoint& q, const ExactPoint& r, int axis) {
    if (const std::optional<int> side = orientationAlongByIntervals(p, q, r, axis)) {
        return *side;
    }
    return exactOrientationAlong(p, q, r, axis);
}

int orientation3(const ExactPoint& p, const ExactPoint& q, const ExactPoint& r, const ExactPoint& s) {
    if (const std::optional<int> side = orientationByIntervals(p, q, r, s)) {
        return *side;
    }
    return exactOrientation3(p, q, r, s);
}

int sideInPlane(const ExactPoint& p, const ExactPoint& q, const ExactPoint& r, const ExactPoint& s) {
    return sideInPlaneAlongAxes(p, q, r, s);
}

BoundedPoint::BoundedPoint(const ExactPoint& exact) : m_exact(&exact) {
    std::array<std::pair<double, double>, 4> integers;
    for (int c = 0; c < 4; ++c) {
        if (!boundsOf(exact[c], integers[c])) {
            return;
        }
    }
    if (!(integers[3].first > 0.0 || integers[3].second < 0.0)) {
        return;
    }
    using Interval = CGAL::Interval_nt<false>;
    const CGAL::Protect_FPU_rounding<true> outward;
    const Interval w(integers[3]);
    for (int axis = 0; axis < 3; ++axis) {
        const Interval at = Interval(integers[axis]) / w;
        m_bounds[axis] = {at.inf(), at.sup()};
    }
    m_bounded = true;
}

BoundedPoint::BoundedPoint(const Vec3<double>& p) : m_position(p), m_bounded(true) {
    for (int axis = 0; axis < 3; ++axis) {
        m_bounds[axis] = {p[axis], p[axis]};
    }
}

const ExactPoint& BoundedPoint::exact() const {
    if (m_exact != nullptr) {
        return *m_exact;
    }
    if (!m_isMade) {
        m_made = exactPointOf(m_position);
        m_isMade = true;
    }
    return m_made;
}

int orientationAlong(const BoundedPoint& p, const BoundedPoint& q, const BoundedPoint& r, int axis) {
    if (p.bounded() && q.bounded() && r.bounded()) {
        using Interval = CGAL::Interval_nt<false>;
        const int u = (axis + 1) % 3;
        const int v = (axis + 2) % 3;
        const CGAL::Protect_FPU_rounding<true> outward;
        const Interval pu(p.bounds(u));
        const Interval pv(p.bounds(v));
        if (const std::optional<int> side =
                signOf((Interval(q.bounds(u)) - pu) * (Interval(r.bounds(v)) - pv) -
                       (Interval(q.bounds(v)) - pv) * (Interval(r.bounds(u)) - pu))) {
            return *side;
        }
    }
    return exactOrientationAlong(p.exact(), q.exact(), r.exact(), axis);
}

int orientation3(const BoundedPoint& p, const BoundedPoint& q, const BoundedPoint& r, const BoundedPoint& s) {
    if (p.bounded() && q.bounded() && r.bounded() && s.bounded()) {
        using Interval = CGAL::Interval_nt<false>;
        const CGAL::Protect_FPU_rounding<true> outward;
        const BoundedPoint* ends[3] = {&q, &r, &s};
        std::array<std::array<Interval, 3>, 3> rows;
        for (int k = 0; k < 3; ++k) {
            for (int axis = 0; axis < 3; ++axis) {
                rows[k][axis] = Interval(ends[k]->bounds(axis)) - Interval(p.bounds(axis));
            }
        }
        if (const std::optional<int> side =
                signOf(rows[0][0] * (rows[1][1] * rows[2][2] - rows[1][2] * rows[2][1]) -
                       rows[0][1] * (rows[1][0] * rows[2][2] - rows[1][2] * rows[2][0]) +
                       rows[0][2] * (rows[1][0] * rows[2][1] - rows[1][1] * rows[2][0]))) {
            return *side;
        }
    }
    return exactOrientation3(p.exact(), q.exact(), r.exact(), s.exact());
}

int sideInPlane(const BoundedPoint& p, const BoundedPoint& q, const BoundedPoint& r, const BoundedPoint& s) {
    return sideInPlaneAlongAxes(p, q, r, s);
}

bool samePoint(const ExactPoint& p, const ExactPoint& q) {
    for (int k = 0; k < 3; ++k) {
        if (p[k] * q[3] != q[k] * p[3]) {
            return false;
        }
    }
    return true;
}

} // namespace OrvikKerf
