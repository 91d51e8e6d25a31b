// The exact points of the boolean split: the input's own coordinates (doubles, taken exactly) as
// homogeneous integers, the constructions of the points where the two operands meet, their exact
// comparisons, and the one rounding of each point to doubles.
//
// An ExactPoint is (X, Y, Z, W) in GMP integers, standing for (X / W, Y / W, Z / W); W = 0 marks a
// construction without a point (a line parallel to a plane). The point of a double coordinate triple
// has W a power of two, so that every coordinate is taken exactly, whatever its exponent. The
// constructions are those of the exterior algebra (kerf/isct/exterior.h) on such points and are exact;
// nothing here depends on the quantization grid.
//
// Rounding: roundedPoint rounds each coordinate of the exact point once, to the nearest double (ties
// to even), so equal exact points round to equal doubles, and a < b exactly implies round(a) <= round(b).
//
// The functions allocate (GMP); they report nothing and throw nothing but std::bad_alloc.
#pragma once

#include "kerf/isct/exterior.h"
#include "kerf/vec3.h"

#include <gmpxx.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace OrvikKerf {

using ExactPoint = Grade1<mpz_class>;

// The exact points a split rounded its new vertices from, kept for those vertices only (they follow
// the vertices it found, so they are one run of indices): entry i belongs to vertex first + i, W = 0 for
// a vertex whose coordinates are its exact point. Every vertex outside the run has its coordinates as
// its exact point.
struct SplitPoints {
    std::uint32_t first = 0;
    std::vector<ExactPoint> points;

    // The exact point vertex v was rounded from; null when v's coordinates are its exact point.
    const ExactPoint* of(std::uint32_t v) const;
};

// The exact corners of the split's pieces where they are not their vertices' exact points (distinct
// exact points that round to one vertex may each have built pieces): triangle t's corners are
// sets[slot[t]] (W = 0 for a corner that is its vertex's point), or every corner is its vertex's point
// (slot[t] is INVALID_SLOT, or slot is empty: no triangle has such a corner). Kept sparse: a vertex's own
// point is the rule, and a set of three exact points costs far more than the triangle.
struct PieceCorners {
    static constexpr std::uint32_t INVALID_SLOT = 0xffffffffu;
    std::vector<std::uint32_t> slot;
    std::vector<std::array<ExactPoint, 3>> sets;

    // The exact point of corner k of triangle t; null when it is its vertex's point.
    const ExactPoint* of(std::uint32_t t, int k) const;
    // Sets the corners of triangle t (one of triangleCount), at least one of them its own (W nonzero).
    void assign(std::uint32_t t, std::array<ExactPoint, 3> corners, std::size_t triangleCount);
};

// The point of a double coordinate triple, exactly: W is the power of two that makes X, Y and Z the
// smallest integers (1 when all coordinates are integers).
ExactPoint exactPointOf(const Vec3<double>& p);

// n / d rounded to the nearest double, ties to even; d must not be 0. A quotient beyond the double
// range gives an infinity of its sign; one below it rounds through the subnormal numbers.
double roundedQuotient(const mpz_class& n, const mpz_class& d);

// The point rounded once per coordinate (W must not be 0).
Vec3<double> roundedPoint(const ExactPoint& p);

// Where the line through e0 and e1 meets the plane through t0, t1 and t2 (W = 0 when they are
// parallel, or the line or the plane is degenerate).
ExactPoint lineMeetsPlane(const ExactPoint& e0, const ExactPoint& e1, const ExactPoint& t0,
                          const ExactPoint& t1, const ExactPoint& t2);

// Where the line through e0 and e1 meets the line through f0 and f1, both in one plane that is not
// parallel to the coordinate axis `axis` (0, 1 or 2): the first line met with the plane through the
// second line parallel to that axis (W = 0 when the lines are parallel).
ExactPoint lineMeetsLineInPlane(const ExactPoint& e0, const ExactPoint& e1, const ExactPoint& f0,
                                const ExactPoint& f1, int axis);

// The sign of p[axis] / p.W - q[axis] / q.W (both W nonzero).
int compareCoordinate(const ExactPoint& p, const ExactPoint& q, int axis);

// The orientation of p, q, r seen along the coordinate axis `axis` (the other two coordinates, in the
// order axis + 1, axis + 2 modulo 3): +1 counter-clockwise, -1 clockwise, 0 collinear. Every W nonzero.
int orientationAlong(const ExactPoint& p, const ExactPoint& q, const ExactPoint& r, int axis);

// The orientation of p, q, r, s: +1 when s lies on the side of the plane through p, q, r towards which
// (q - p) x (r - p) points, -1 on the other side, 0 in the plane. Every W nonzero.
int orientation3(const ExactPoint& p, const ExactPoint& q, const ExactPoint& r, const ExactPoint& s);

// For p, q, r, s in one plane (r not on the line through p and q): +1 when s lies on r's side of the
// line through p and q, -1 on the other side, 0 on the line. Every W nonzero.
int sideInPlane(const ExactPoint& p, const ExactPoint& q, const ExactPoint& r, const ExactPoint& s);

// Whether the two points are the same point (every W nonzero).
bool samePoint(const ExactPoint& p, const ExactPoint& q);

// A point for tests that meet it many times: an exact point (W nonzero) with intervals holding its
// coordinates, bounded once, so that the tests below filter without touching its integers. Made from a
// point of the split (referred to: it must outlive this) or from a double coordinate triple, whose
// intervals are the coordinates themselves and whose exact point is made only when a test needs it.
class BoundedPoint {
public:
    explicit BoundedPoint(const ExactPoint& exact);
    explicit BoundedPoint(const Vec3<double>& p);
    BoundedPoint(const BoundedPoint&) = delete;
    BoundedPoint& operator=(const BoundedPoint&) = delete;

    // The exact point (made on first use for a double triple).
    const ExactPoint& exact() const;
    // Whether the intervals hold the coordinates (false for integers beyond 2^1000).
    bool bounded() const { return m_bounded; }
    // Lower and upper bounds of coordinate `axis`.
    const std::pair<double, double>& bounds(int axis) const { return m_bounds[axis]; }

private:
    const ExactPoint* m_exact = nullptr;
    Vec3<double> m_position;
    mutable ExactPoint m_made;
    mutable bool m_isMade = false;
    std::array<std::pair<double, double>, 3> m_bounds{};
    bool m_bounded = false;
};

// orientationAlong, orientation3 and sideInPlane on bounded points: the same exact answers, their
// intervals tried first.
int orientationAlong(const BoundedPoint& p, const BoundedPoint& q, const BoundedPoint& r, int axis);
int orientation3(const BoundedPoint& p, const BoundedPoint& q, const BoundedPoint& r, const BoundedPoint& s);
int sideInPlane(const BoundedPoint& p, const BoundedPoint& q, const BoundedPoint& r, const BoundedPoint& s);

} // namespace OrvikKerf
