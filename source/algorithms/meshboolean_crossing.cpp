// Exact crossing test of two triangles of one surface (see meshboolean_crossing.h).

#include "source/algorithms/meshboolean_crossing.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/intersections.h>

#include <cstddef>
#include <vector>

namespace OrvikMesh {

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point = Kernel::Point_3;

std::array<Point, 3> points_of(const CrossingTriangle& triangle) {
    std::array<Point, 3> points;
    for (std::size_t k = 0; k < 3; ++k) {
        points[k] = Point(triangle[k][0], triangle[k][1], triangle[k][2]);
    }
    return points;
}

} // namespace

bool triangles_cross(const CrossingTriangle& s, const CrossingTriangle& t,
                     const std::array<int, 3>& sharedInT) {
    const std::array<Point, 3> p = points_of(s);
    const std::array<Point, 3> q = points_of(t);
    if (CGAL::collinear(p[0], p[1], p[2]) || CGAL::collinear(q[0], q[1], q[2])) {
        return false;
    }
    std::vector<std::size_t> sharedS;
    std::vector<std::size_t> sharedT;
    std::vector<std::size_t> restS;
    std::array<bool, 3> usedT{false, false, false};
    for (std::size_t i = 0; i < 3; ++i) {
        if (sharedInT[i] >= 0) {
            sharedS.push_back(i);
            sharedT.push_back(static_cast<std::size_t>(sharedInT[i]));
            usedT[static_cast<std::size_t>(sharedInT[i])] = true;
        } else {
            restS.push_back(i);
        }
    }
    std::vector<std::size_t> restT;
    for (std::size_t j = 0; j < 3; ++j) {
        if (!usedT[j]) {
            restT.push_back(j);
        }
    }
    switch (sharedS.size()) {
    case 0:
        return CGAL::do_intersect(Kernel::Triangle_3(p[0], p[1], p[2]), Kernel::Triangle_3(q[0], q[1], q[2]));
    case 1: {
        // The common corner aside, they meet exactly where the side of one opposite that corner meets the
        // other.
        const Kernel::Segment_3 sideS(p[restS[0]], p[restS[1]]);
        const Kernel::Segment_3 sideT(q[restT[0]], q[restT[1]]);
        return CGAL::do_intersect(sideS, Kernel::Triangle_3(q[0], q[1], q[2])) ||
               CGAL::do_intersect(sideT, Kernel::Triangle_3(p[0], p[1], p[2]));
    }
    case 2: {
        const Point& u = p[sharedS[0]];
        const Point& v = p[sharedS[1]];
        const Point& a = p[restS[0]];
        const Point& b = q[restT[0]];
        return CGAL::orientation(u, v, a, b) == CGAL::COPLANAR &&
               CGAL::coplanar_orientation(u, v, a, b) == CGAL::POSITIVE;
    }
    default:
        return true;
    }
}

} // namespace OrvikMesh
