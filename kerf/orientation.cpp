/*
 * Tells on which side of a plane or line a point lies from the sign of a determinant. In space a
 * double evaluation runs first, with a bound on its rounding error, and CGAL's exact predicate is
 * asked when the value does not clear that bound; in the plane CGAL is asked directly. The filter
 * never answers 0, so a zero sign comes from the exact predicate.
 */
#include "kerf/orientation.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <cmath>

namespace OrvikKerf {

int orientationFilter(const Vec3<double>& p, const Vec3<double>& q, const Vec3<double>& r,
                      const Vec3<double>& s) {
    const double ux = q.x - p.x;
    const double uy = q.y - p.y;
    const double uz = q.z - p.z;
    const double vx = r.x - p.x;
    const double vy = r.y - p.y;
    const double vz = r.z - p.z;
    const double wx = s.x - p.x;
    const double wy = s.y - p.y;
    const double wz = s.z - p.z;
    // Shewchuk's order of evaluation (orient3dfast, p in the role of his fourth point) and its bound.
    const double vxwy = vx * wy;
    const double vywx = vy * wx;
    const double wxuy = wx * uy;
    const double wyux = wy * ux;
    const double uxvy = ux * vy;
    const double uyvx = uy * vx;
    // det(u, v, w) expanded along the z components; with u, v, w the unit x, y and z axes it gives
    // 1.
    const double det = uz * (vxwy - vywx) + vz * (wxuy - wyux) + wz * (uxvy - uyvx);
    // The same sum with every term made positive: it measures the size of the terms, not of their
    // result, so when they nearly cancel in det the bound outweighs it.
    const double permanent = (std::fabs(vxwy) + std::fabs(vywx)) * std::fabs(uz) +
                             (std::fabs(wxuy) + std::fabs(wyux)) * std::fabs(vz) +
                             (std::fabs(uxvy) + std::fabs(uyvx)) * std::fabs(wz);
    constexpr double EPSILON = 0x1p-53;
    constexpr double BOUND_FACTOR = (7.0 + 56.0 * EPSILON) * EPSILON;
    const double bound = BOUND_FACTOR * permanent;
    // The bound is relative: where it is so small that values underflow, the exact predicate decides.
    if (!(bound >= 0x1p-900)) {
        // Four points of equal z arrive here, since permanent and bound are then 0. The negated
        // comparison also sends a NaN bound this way.
        return ORIENTATION_UNDECIDED;
    }
    if (det > bound) {
        return 1;
    }
    if (-det > bound) {
        return -1;
    }
    return ORIENTATION_UNDECIDED;
}

int orientationSign(const Vec3<double>& p, const Vec3<double>& q, const Vec3<double>& r,
                    const Vec3<double>& s) {
    const int decided = orientationFilter(p, q, r, s);
    if (decided != ORIENTATION_UNDECIDED) {
        return decided;
    }
    using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
    // The points keep the filter's order, since swapping two of them would flip the sign.
    const CGAL::Orientation sign =
        CGAL::orientation(Kernel::Point_3(p.x, p.y, p.z), Kernel::Point_3(q.x, q.y, q.z),
                          Kernel::Point_3(r.x, r.y, r.z), Kernel::Point_3(s.x, s.y, s.z));
    return sign == CGAL::POSITIVE ? 1 : (sign == CGAL::NEGATIVE ? -1 : 0);
}

int orientationSign(const double* p, const double* q, const double* r, const double* s) {
    return orientationSign(Vec3<double>(p[0], p[1], p[2]), Vec3<double>(q[0], q[1], q[2]),
                           Vec3<double>(r[0], r[1], r[2]), Vec3<double>(s[0], s[1], s[2]));
}

int turnSign(const double* a, const double* b, const double* c) {
    using Point = CGAL::Exact_predicates_inexact_constructions_kernel::Point_2;
    const CGAL::Orientation sign = CGAL::orientation(Point(a[0], a[1]), Point(b[0], b[1]), Point(c[0], c[1]));
    return sign == CGAL::POSITIVE ? 1 : (sign == CGAL::NEGATIVE ? -1 : 0);
}

} // namespace OrvikKerf
