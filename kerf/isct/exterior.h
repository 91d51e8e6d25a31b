// The exterior algebra of homogeneous 4-space in which the exact predicates compute points, lines and
// planes: Grade1 (a point (x, y, z) is (x, y, z, 1); basis e0, e1, e2, e3, the last component is w),
// Grade2 (a line; basis e01, e02, e03, e12, e13, e23) and Grade3 (a plane; basis e012, e013, e023,
// e123).
//
// The elements come in four arithmetic kinds, chosen by the component type:
//   double         the floating-point values of the filters;
//   Bound          nonnegative doubles bounding the magnitude of the matching double computation:
//                  every minus sign of a formula becomes a plus and the duals only reorder;
//   WideInt<L>     the exact fixed-width values of the exact tests; the width of every result, and of
//                  the products and partial sums it is made of, is given at the call site as template
//                  arguments (join<P, R>(a, b): products of P limbs, result of R limbs);
//   mpz_class      GMP's arbitrary-precision integers, for the exact coordinates of returned points.
//
// Formulas (a, b grade 1; B grade 2; c grade 1):
//   join(a, b) = (a0 b1 - b0 a1, a0 b2 - b0 a2, a0 b3 - b0 a3, a1 b2 - b1 a2, a1 b3 - b1 a3, a2 b3 - b2 a3)
//   join(B, c) = ((B0 c2 - B1 c1) + B3 c0, (B0 c3 - B2 c1) + B4 c0, (B1 c3 - B2 c2) + B5 c0,
//                 (B3 c3 - B4 c2) + B5 c1)
//   dual of 4 components (x3, -x2, x1, -x0), reverse dual (-x3, x2, -x1, x0);
//   dual and reverse dual of Grade2 (x5, -x4, x3, x2, -x1, x0)
//   meet(x, y) = reverseDual(join(dual(x), dual(y)))   (Grade2 with Grade3 -> Grade1, two Grade3 -> Grade2)
//   inner(x, y) = sum of the products of equal-index components
// Evaluation order: in the double and bound kinds each join component exactly as written (difference
// first, then the sum) and inner products from index 0 upward one term at a time; in the WideInt kind
// sums of four products are grouped (p0 + p1) + (p2 + p3) and sums of six
// ((p0 + p1) + (p2 + p3)) + (p4 + p5). The filters' error bounds depend on that order.
//
// Points enter from Vec3 (fromVec3) in every kind; the fixed-width and GMP kinds take the grid integers
// of the coordinates (quantizeToInt, on the grid of setQuantizationScale). Points leave to Vec3
// (toVec3) from the double and GMP kinds.
#pragma once

#include "kerf/isct/wideint.h"
#include "kerf/vec3.h"

#include <gmpxx.h>

#include <cmath>
#include <type_traits>

namespace OrvikKerf {

// A component of the bound kind: a nonnegative double.
struct Bound {
    double value;

    friend bool operator==(const Bound&, const Bound&) = default;
};

template <class S>
struct Grade1 {
    S v[4];

    S& operator[](int i) { return v[i]; }
    const S& operator[](int i) const { return v[i]; }
};

template <class S>
struct Grade2 {
    S v[6];

    S& operator[](int i) { return v[i]; }
    const S& operator[](int i) const { return v[i]; }
};

template <class S>
struct Grade3 {
    S v[4];

    S& operator[](int i) { return v[i]; }
    const S& operator[](int i) const { return v[i]; }
};

namespace detail {

// Scalar arithmetic of one kind: mul, sub (the minus of the formulas), add, neg (the signs of the duals).
template <class S>
struct KindArith;

template <>
struct KindArith<double> {
    static double mul(double a, double b) { return a * b; }
    static double sub(double a, double b) { return a - b; }
    static double add(double a, double b) { return a + b; }
    static double neg(double a) { return -a; }
};

template <>
struct KindArith<Bound> {
    static Bound mul(Bound a, Bound b) { return {a.value * b.value}; }
    static Bound sub(Bound a, Bound b) { return {a.value + b.value}; }
    static Bound add(Bound a, Bound b) { return {a.value + b.value}; }
    static Bound neg(Bound a) { return a; }
};

template <>
struct KindArith<mpz_class> {
    static mpz_class mul(const mpz_class& a, const mpz_class& b) { return a * b; }
    static mpz_class sub(const mpz_class& a, const mpz_class& b) { return a - b; }
    static mpz_class add(const mpz_class& a, const mpz_class& b) { return a + b; }
    static mpz_class neg(const mpz_class& a) { return -a; }
};

template <int N>
struct KindArith<WideInt<N>> {
    static WideInt<N> neg(const WideInt<N>& a) { return negate(a); }
};

// WideInt arithmetic with products of P limbs and differences and sums of R limbs.
template <int P, int R>
struct WideArith {
    template <int A, int B>
    static WideInt<P> mul(const WideInt<A>& a, const WideInt<B>& b) {
        return multiply<P>(a, b);
    }
    static WideInt<R> sub(const WideInt<P>& a, const WideInt<P>& b) { return subtract<R>(a, b); }
    static WideInt<R> add(const WideInt<R>& a, const WideInt<R>& b) { return OrvikKerf::add<R>(a, b); }
};

template <class S>
inline constexpr bool isPlainKind =
    std::is_same_v<S, double> || std::is_same_v<S, Bound> || std::is_same_v<S, mpz_class>;

template <class Ar, class A, class B>
auto joinOneOne(const Grade1<A>& a, const Grade1<B>& b) {
    using Out = decltype(Ar::sub(Ar::mul(a[0], b[1]), Ar::mul(b[0], a[1])));
    Grade2<Out> out;
    out[0] = Ar::sub(Ar::mul(a[0], b[1]), Ar::mul(b[0], a[1]));
    out[1] = Ar::sub(Ar::mul(a[0], b[2]), Ar::mul(b[0], a[2]));
    out[2] = Ar::sub(Ar::mul(a[0], b[3]), Ar::mul(b[0], a[3]));
    out[3] = Ar::sub(Ar::mul(a[1], b[2]), Ar::mul(b[1], a[2]));
    out[4] = Ar::sub(Ar::mul(a[1], b[3]), Ar::mul(b[1], a[3]));
    out[5] = Ar::sub(Ar::mul(a[2], b[3]), Ar::mul(b[2], a[3]));
    return out;
}

template <class Ar, class A, class B>
auto joinTwoOne(const Grade2<A>& x, const Grade1<B>& c) {
    using Out = decltype(Ar::add(Ar::sub(Ar::mul(x[0], c[2]), Ar::mul(x[1], c[1])), Ar::mul(x[3], c[0])));
    Grade3<Out> out;
    out[0] = Ar::add(Ar::sub(Ar::mul(x[0], c[2]), Ar::mul(x[1], c[1])), Ar::mul(x[3], c[0]));
    out[1] = Ar::add(Ar::sub(Ar::mul(x[0], c[3]), Ar::mul(x[2], c[1])), Ar::mul(x[4], c[0]));
    out[2] = Ar::add(Ar::sub(Ar::mul(x[1], c[3]), Ar::mul(x[2], c[2])), Ar::mul(x[5], c[0]));
    out[3] = Ar::add(Ar::sub(Ar::mul(x[3], c[3]), Ar::mul(x[4], c[2])), Ar::mul(x[5], c[1]));
    return out;
}

} // namespace detail

// ---- Duals (every kind; Bound only reorders) ----------------------------------------------------

// Grade1 -> Grade3: (x3, -x2, x1, -x0).
template <class S>
Grade3<S> dual(const Grade1<S>& x) {
    using Ar = detail::KindArith<S>;
    return {{x[3], Ar::neg(x[2]), x[1], Ar::neg(x[0])}};
}

// Grade3 -> Grade1: (x3, -x2, x1, -x0).
template <class S>
Grade1<S> dual(const Grade3<S>& x) {
    using Ar = detail::KindArith<S>;
    return {{x[3], Ar::neg(x[2]), x[1], Ar::neg(x[0])}};
}

// Grade2 -> Grade2: (x5, -x4, x3, x2, -x1, x0).
template <class S>
Grade2<S> dual(const Grade2<S>& x) {
    using Ar = detail::KindArith<S>;
    return {{x[5], Ar::neg(x[4]), x[3], x[2], Ar::neg(x[1]), x[0]}};
}

// Grade1 -> Grade3: (-x3, x2, -x1, x0).
template <class S>
Grade3<S> reverseDual(const Grade1<S>& x) {
    using Ar = detail::KindArith<S>;
    return {{Ar::neg(x[3]), x[2], Ar::neg(x[1]), x[0]}};
}

// Grade3 -> Grade1: (-x3, x2, -x1, x0).
template <class S>
Grade1<S> reverseDual(const Grade3<S>& x) {
    using Ar = detail::KindArith<S>;
    return {{Ar::neg(x[3]), x[2], Ar::neg(x[1]), x[0]}};
}

// Grade2 -> Grade2: the same as the dual.
template <class S>
Grade2<S> reverseDual(const Grade2<S>& x) {
    return dual(x);
}

// ---- double, Bound and mpz_class kinds ------------------------------------------------------------

// The line through two points.
template <class S>
requires(detail::isPlainKind<S>) Grade2<S> join(const Grade1<S>& a, const Grade1<S>& b) {
    return detail::joinOneOne<detail::KindArith<S>>(a, b);
}

// The plane through a line and a point.
template <class S>
requires(detail::isPlainKind<S>) Grade3<S> join(const Grade2<S>& x, const Grade1<S>& c) {
    return detail::joinTwoOne<detail::KindArith<S>>(x, c);
}

// The point where a line meets a plane (w = 0 when they are parallel).
template <class S>
requires(detail::isPlainKind<S>) Grade1<S> meet(const Grade2<S>& line, const Grade3<S>& plane) {
    const Grade2<S> lhs_dual = dual(line);
    const Grade1<S> rhs_dual = dual(plane);
    const Grade3<S> out_dual = join(lhs_dual, rhs_dual);
    return reverseDual(out_dual);
}

// The line where two planes meet (zero when they are parallel).
template <class S>
requires(detail::isPlainKind<S>) Grade2<S> meet(const Grade3<S>& a, const Grade3<S>& b) {
    const Grade1<S> lhs_dual = dual(a);
    const Grade1<S> rhs_dual = dual(b);
    const Grade2<S> out_dual = join(lhs_dual, rhs_dual);
    return reverseDual(out_dual);
}

// Inner products (double and bound kinds), summed from index 0 upward.
template <class S, template <class> class G>
requires(std::is_same_v<S, double> || std::is_same_v<S, Bound>) S inner(const G<S>& a, const G<S>& b) {
    using Ar = detail::KindArith<S>;
    constexpr int n = sizeof(a.v) / sizeof(a.v[0]);
    S sum = Ar::mul(a[0], b[0]);
    for (int i = 1; i < n; ++i) {
        sum = Ar::add(sum, Ar::mul(a[i], b[i]));
    }
    return sum;
}

// Every component negated (double kind).
inline Grade1<double> negate(const Grade1<double>& x) {
    return {{-x[0], -x[1], -x[2], -x[3]}};
}

// The bound element of a double point: the magnitude of every component.
inline Grade1<Bound> boundOf(const Grade1<double>& x) {
    return {{{std::fabs(x[0])}, {std::fabs(x[1])}, {std::fabs(x[2])}, {std::fabs(x[3])}}};
}

// ---- WideInt kind: widths given per quantity ------------------------------------------------------

// The line through two points: products of P limbs, differences of R limbs.
template <int P, int R, int A, int B>
Grade2<WideInt<R>> join(const Grade1<WideInt<A>>& a, const Grade1<WideInt<B>>& b) {
    return detail::joinOneOne<detail::WideArith<P, R>>(a, b);
}

// The plane through a line and a point: products, differences and sums of R limbs.
template <int R, int A, int B>
Grade3<WideInt<R>> join(const Grade2<WideInt<A>>& x, const Grade1<WideInt<B>>& c) {
    return detail::joinTwoOne<detail::WideArith<R, R>>(x, c);
}

// The point where a line meets a plane: its join of the duals has every value in R limbs.
template <int R, int A, int B>
Grade1<WideInt<R>> meet(const Grade2<WideInt<A>>& line, const Grade3<WideInt<B>>& plane) {
    const Grade2<WideInt<A>> lhs_dual = dual(line);
    const Grade1<WideInt<B>> rhs_dual = dual(plane);
    const Grade3<WideInt<R>> out_dual = join<R>(lhs_dual, rhs_dual);
    return reverseDual(out_dual);
}

// The line where two planes meet: products of P limbs, differences of R limbs.
template <int P, int R, int A, int B>
Grade2<WideInt<R>> meet(const Grade3<WideInt<A>>& a, const Grade3<WideInt<B>>& b) {
    const Grade1<WideInt<A>> lhs_dual = dual(a);
    const Grade1<WideInt<B>> rhs_dual = dual(b);
    const Grade2<WideInt<R>> out_dual = join<P, R>(lhs_dual, rhs_dual);
    return reverseDual(out_dual);
}

// Inner product of two Grade2: products of P limbs, sums of R limbs grouped
// ((p0 + p1) + (p2 + p3)) + (p4 + p5).
template <int P, int R, int A, int B>
WideInt<R> inner(const Grade2<WideInt<A>>& a, const Grade2<WideInt<B>>& b) {
    const WideInt<R> s01 = add<R>(multiply<P>(a[0], b[0]), multiply<P>(a[1], b[1]));
    const WideInt<R> s23 = add<R>(multiply<P>(a[2], b[2]), multiply<P>(a[3], b[3]));
    const WideInt<R> s45 = add<R>(multiply<P>(a[4], b[4]), multiply<P>(a[5], b[5]));
    return add<R>(add<R>(s01, s23), s45);
}

// Inner product of two four-component elements: products of P limbs, sums of R limbs grouped
// (p0 + p1) + (p2 + p3).
template <int P, int R, int A, int B, template <class> class G>
requires(std::is_same_v<G<int>, Grade1<int>> ||
         std::is_same_v<G<int>, Grade3<int>>) WideInt<R> inner(const G<WideInt<A>>& a,
                                                               const G<WideInt<B>>& b) {
    const WideInt<R> s01 = add<R>(multiply<P>(a[0], b[0]), multiply<P>(a[1], b[1]));
    const WideInt<R> s23 = add<R>(multiply<P>(a[2], b[2]), multiply<P>(a[3], b[3]));
    return add<R>(s01, s23);
}

// Every component negated (WideInt kind).
template <int N>
Grade1<WideInt<N>> negate(const Grade1<WideInt<N>>& x) {
    return {{negate(x[0]), negate(x[1]), negate(x[2]), negate(x[3])}};
}

// ---- Points: to and from Vec3 ----------------------------------------------------------------------

// The grid integer of a coordinate on the quantization grid: x * magnify() truncated toward zero
// (exact for grid values, magnify() being a power of two). The exact tests are sized for grid
// integers of magnitude below 2^30: a coordinate outside fails the consistency check (report, then
// KerfError), as does one whose scaled value is not a number.
std::int32_t quantizeToInt(double x);

// The Grade1 element (x, y, z, 1) of a point in kind S: double; Bound (|x|, |y|, |z|, 1); WideInt<1>
// and mpz_class the grid integers (quantizeToInt) of the coordinates, which may throw as stated there.
template <class S>
Grade1<S> fromVec3(const Vec3<double>& p);

template <>
inline Grade1<double> fromVec3<double>(const Vec3<double>& p) {
    return {{p.x, p.y, p.z, 1.0}};
}

template <>
inline Grade1<Bound> fromVec3<Bound>(const Vec3<double>& p) {
    return {{{std::fabs(p.x)}, {std::fabs(p.y)}, {std::fabs(p.z)}, {1.0}}};
}

template <>
inline Grade1<WideInt<1>> fromVec3<WideInt<1>>(const Vec3<double>& p) {
    return {{WideInt<1>(quantizeToInt(p.x)), WideInt<1>(quantizeToInt(p.y)), WideInt<1>(quantizeToInt(p.z)),
             WideInt<1>(1)}};
}

template <>
inline Grade1<mpz_class> fromVec3<mpz_class>(const Vec3<double>& p) {
    return {{quantizeToInt(p.x), quantizeToInt(p.y), quantizeToInt(p.z), 1}};
}

// The point of a double element: (x / w, y / w, z / w) (infinite or NaN when w is 0).
inline Vec3<double> toVec3(const Grade1<double>& a) {
    return Vec3<double>(a[0] / a[3], a[1] / a[3], a[2] / a[3]);
}

// The point of an element of grid integers, in coordinates: every component converted to double by
// truncation toward zero, x, y and z divided by w, then multiplied by shrink(). Within 3 units in the
// last place of the exact point (both conversions truncate toward zero, the division rounds once,
// shrink() is a power of two). w must not be 0.
Vec3<double> toVec3(const Grade1<mpz_class>& a);

} // namespace OrvikKerf
