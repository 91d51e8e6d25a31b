// Exact sign tests on double coordinates (see exactpredicates.h).

#include "source/algorithms/exactpredicates.h"

#include "common/utility/orvikexception.h"
#include "source/algorithms/meshboolean_crossing.h"

#include <CGAL/Bbox_3.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Mpzf.h>
#include <CGAL/box_intersection_d.h>
#include <CGAL/intersections.h>

#include <algorithm>
#include <string>

namespace OrvikMesh {

namespace {

using ExactKernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using ExactPoint3 = ExactKernel::Point_3;

ExactPoint3 exact_point(const double* p) {
    return ExactPoint3(p[0], p[1], p[2]);
}

// The box of one triangle, its id the triangle's position (the search reports each pair once, and
// orders boxes of equal extent by id, so no order depends on memory addresses).
class TriangleBox : public CGAL::Box_intersection_d::Box_d<double, 3, CGAL::Box_intersection_d::ID_NONE> {
public:
    using Base = CGAL::Box_intersection_d::Box_d<double, 3, CGAL::Box_intersection_d::ID_NONE>;
    TriangleBox(const CGAL::Bbox_3& box, std::size_t index) : Base(box), m_index(index) {}
    // ID_NONE leaves the base class without an id, so the box search takes it from here. It must
    // differ between boxes, and the pair callback uses it as an index into the triangles.
    std::size_t id() const { return m_index; }

private:
    std::size_t m_index;
};

} // namespace

int side_of_diametral_sphere(const double* a, const double* b, const double* c, const double* d) {
    const ExactPoint3 pa = exact_point(a);
    const ExactPoint3 pb = exact_point(b);
    const ExactPoint3 pc = exact_point(c);
    // Must come before the sphere test, which needs the plane of the three points. A result of 0
    // can therefore mean either on the sphere or no sphere.
    if (CGAL::collinear(pa, pb, pc)) {
        return 0;
    }
    // Example: (0,0,0), (2,0,0) and (0,2,0) give the centre (1,1,0) and a squared radius of 2. The
    // point (1,1,1) is at squared distance 1 and yields 1; (1,1,2) is at 4 and yields -1.
    const CGAL::Bounded_side side = CGAL::side_of_bounded_sphere(pa, pb, pc, exact_point(d));
    return side == CGAL::ON_BOUNDED_SIDE ? 1 : (side == CGAL::ON_UNBOUNDED_SIDE ? -1 : 0);
}

int normals_dot_sign(const double* a0, const double* a1, const double* a2, const double* b0, const double* b1,
                     const double* b2) {
    // Sums and products of doubles are exact in CGAL's Mpzf; the degree-four sign needs no division.
    using Exact = CGAL::Mpzf;
    const auto normal = [](const double* p, const double* q, const double* r) {
        // Each coordinate is converted before the subtraction. Subtracting in doubles first would
        // already round: 1e20 - 1 gives 1e20 again.
        const Exact u[3] = {Exact(q[0]) - Exact(p[0]), Exact(q[1]) - Exact(p[1]), Exact(q[2]) - Exact(p[2])};
        const Exact v[3] = {Exact(r[0]) - Exact(p[0]), Exact(r[1]) - Exact(p[1]), Exact(r[2]) - Exact(p[2])};
        return std::array<Exact, 3>{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                    u[0] * v[1] - u[1] * v[0]};
    };
    const std::array<Exact, 3> n = normal(a0, a1, a2);
    const std::array<Exact, 3> m = normal(b0, b1, b2);
    // A triangle without area has a normal of exact zeros, so the sum is exactly 0 and needs no
    // test of its own. Swapping two corners of one triangle negates its normal and so the sign.
    const Exact dot = n[0] * m[0] + n[1] * m[1] + n[2] * m[2];
    const Exact zero(0.0);
    return dot > zero ? 1 : (dot < zero ? -1 : 0);
}

bool segment_meets_triangle(const double* p, const double* q, const double* a, const double* b,
                            const double* c) {
    const ExactPoint3 pa = exact_point(a);
    const ExactPoint3 pb = exact_point(b);
    const ExactPoint3 pc = exact_point(c);
    // The intersection tests of CGAL expect a triangle with area, so a degenerate one is answered
    // here.
    if (CGAL::collinear(pa, pb, pc)) {
        return false;
    }
    const ExactPoint3 pp = exact_point(p);
    const ExactPoint3 pq = exact_point(q);
    // A segment of zero length is degenerate for the segment test and is asked as a point instead.
    // With the triangle (0,0,0), (1,0,0), (0,1,0), the point (0.2,0.2,0) gives true and
    // (0.2,0.2,1) false.
    if (pp == pq) {
        return CGAL::do_intersect(ExactKernel::Triangle_3(pa, pb, pc), pp);
    }
    return CGAL::do_intersect(ExactKernel::Segment_3(pp, pq), ExactKernel::Triangle_3(pa, pb, pc));
}

// Works in two phases: a box search finds the candidate pairs, then triangles_cross decides each
// one. Results are kept as flags per triangle and read out at the end, so the list is increasing
// and free of duplicates in whatever order the pairs arrive.
std::vector<std::size_t> crossing_triangles(std::span<const double> points,
                                            std::span<const std::array<int, 3>> triangles) {
    // An incomplete last triple is no point: 8 values make 2 points, so index 2 is refused.
    const std::size_t numPoints = points.size() / 3;
    std::vector<TriangleBox> boxes;
    boxes.reserve(triangles.size());
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        CGAL::Bbox_3 box;
        for (const int v : triangles[t]) {
            // Every index is checked before the search starts, which lets corners read the points
            // without checking again.
            if (v < 0 || static_cast<std::size_t>(v) >= numPoints) {
                ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Triangle " + std::to_string(t) + " names point " +
                                                             std::to_string(v) +
                                                             ", which is not in the set.");
            }
            const double* p = points.data() + 3 * static_cast<std::size_t>(v);
            box += CGAL::Bbox_3(p[0], p[1], p[2], p[0], p[1], p[2]);
        }
        // The search may reorder the boxes, so each carries its triangle's index rather than
        // relying on its position.
        boxes.emplace_back(box, t);
    }
    const auto corners = [&](std::size_t t) {
        CrossingTriangle triangle;
        for (std::size_t k = 0; k < 3; ++k) {
            const double* p = points.data() + 3 * static_cast<std::size_t>(triangles[t][k]);
            triangle[k] = {p[0], p[1], p[2]};
        }
        return triangle;
    };
    std::vector<char> crossing(triangles.size(), 0);
    // Boxes that touch are reported too (closed boxes): a touch is a meeting.
    CGAL::box_self_intersection_d(boxes.begin(), boxes.end(),
                                  [&](const TriangleBox& x, const TriangleBox& y) {
                                      const std::size_t s = x.id();
                                      const std::size_t t = y.id();
                                      // Both flags must be set to skip the pair. With only one
                                      // set, the test can still flag the other triangle.
                                      if (crossing[s] != 0 && crossing[t] != 0) {
                                          return;
                                      }
                                      // Maps each corner of s to the corner of t with the same
                                      // point index, or -1 for none. For s = (4,7,9) and t =
                                      // (9,4,2) it becomes {1, -1, 0}. The direction matters: the
                                      // positions are those of s, the values those of t.
                                      std::array<int, 3> sharedInT{-1, -1, -1};
                                      for (std::size_t i = 0; i < 3; ++i) {
                                          for (std::size_t j = 0; j < 3; ++j) {
                                              if (triangles[s][i] == triangles[t][j]) {
                                                  sharedInT[i] = static_cast<int>(j);
                                              }
                                          }
                                      }
                                      if (triangles_cross(corners(s), corners(t), sharedInT)) {
                                          crossing[s] = 1;
                                          crossing[t] = 1;
                                      }
                                  });
    std::vector<std::size_t> found;
    for (std::size_t t = 0; t < crossing.size(); ++t) {
        if (crossing[t] != 0) {
            found.push_back(t);
        }
    }
    return found;
}

} // namespace OrvikMesh
