// Exact tests on triangle surfaces (see meshboolean_crossing.h).

#include "source/algorithms/meshboolean_crossing.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Interval_nt.h>
#include <CGAL/Mpzf.h>
#include <CGAL/box_intersection_d.h>
#include <CGAL/intersections.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <utility>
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

std::size_t shared_count(const std::array<int, 3>& sharedInT) {
    return static_cast<std::size_t>(
        std::count_if(sharedInT.begin(), sharedInT.end(), [](int k) { return k >= 0; }));
}

// A point of the intersection object that is not one of the excluded corners (a segment gives its
// midpoint).
template <class Result>
std::optional<CrossingPoint> point_of_result(const Result& result, const std::vector<Point>& excluded) {
    if (!result) {
        return std::nullopt;
    }
    if (const Point* p = boost::get<Point>(&*result)) {
        if (std::find(excluded.begin(), excluded.end(), *p) != excluded.end()) {
            return std::nullopt;
        }
        return CrossingPoint{CGAL::to_double(p->x()), CGAL::to_double(p->y()), CGAL::to_double(p->z())};
    }
    if (const Kernel::Segment_3* s = boost::get<Kernel::Segment_3>(&*result)) {
        const Point m = CGAL::midpoint(s->source(), s->target());
        return CrossingPoint{CGAL::to_double(m.x()), CGAL::to_double(m.y()), CGAL::to_double(m.z())};
    }
    return std::nullopt;
}

// Whether the half-planes bounded by the line (p, q) through a and through b are the same.
bool same_half_plane(const Point& p, const Point& q, const Point& a, const Point& b) {
    return CGAL::orientation(p, q, a, b) == CGAL::COPLANAR &&
           CGAL::coplanar_orientation(p, q, a, b) == CGAL::POSITIVE;
}

// Whether the half-plane bounded by the line (p, q) through y lies strictly inside the wedge that a
// closed, outward surface encloses at its edge (p, q): between its face (p, q, x1), which runs from p to
// q, and its face (q, p, x2). A surface folded onto itself there (x2 in the half-plane of x1) has no
// wedge to speak of: false (the crossing test of its two faces reports the fold).
bool inside_wedge(const Point& p, const Point& q, const Point& x1, const Point& x2, const Point& y) {
    // Positive: on the outer side of the face.
    const CGAL::Orientation outsideFirst = CGAL::orientation(p, q, x1, y);
    const CGAL::Orientation outsideSecond = CGAL::orientation(q, p, x2, y);
    switch (CGAL::orientation(p, q, x1, x2)) {
    case CGAL::NEGATIVE: // less than a half turn: inside both faces
        return outsideFirst == CGAL::NEGATIVE && outsideSecond == CGAL::NEGATIVE;
    case CGAL::POSITIVE: // more than a half turn: inside either face
        return outsideFirst == CGAL::NEGATIVE || outsideSecond == CGAL::NEGATIVE;
    default:
        if (CGAL::coplanar_orientation(p, q, x1, x2) == CGAL::NEGATIVE) {
            return outsideFirst == CGAL::NEGATIVE; // flat: a half turn
        }
        return false;
    }
}

// Whether the wedges of two closed, outward surfaces at their common edge (p, q) overlap: x1 and y1 are
// the third corners of their faces running from p to q, x2 and y2 of those running from q to p. Open
// wedges overlap when a bounding half-plane of one lies strictly inside the other, or when they are the
// same wedge; wedges that only share a bounding half-plane (surfaces touching along a common face) do
// not.
bool wedges_overlap(const Point& p, const Point& q, const Point& x1, const Point& x2, const Point& y1,
                    const Point& y2) {
    return inside_wedge(p, q, x1, x2, y1) || inside_wedge(p, q, x1, x2, y2) ||
           inside_wedge(p, q, y1, y2, x1) || inside_wedge(p, q, y1, y2, x2) ||
           (same_half_plane(p, q, x1, y1) && same_half_plane(p, q, x2, y2));
}

Point point_of(const CrossingPoint& x) {
    return Point(x[0], x[1], x[2]);
}

// The first pair of triangles (lower position first) of two different surfaces that overlap next to a
// common edge without crossing: wedges_overlap at an edge where each of the two surfaces has exactly
// one triangle running each way. The pair named is the two triangles running from the edge's lower
// point to its higher one (lexicographic coordinates), with the edge's midpoint.
std::optional<SurfaceCrossing> first_wedge_overlap(const std::vector<SurfaceTriangle>& triangles) {
    // Per edge (its two points, lower first): the triangles at it, with whether each runs from the
    // lower point to the higher.
    std::map<std::pair<CrossingPoint, CrossingPoint>, std::vector<std::pair<std::size_t, bool>>> edges;
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        const auto& c = triangles[i].corners;
        for (std::size_t k = 0; k < 3; ++k) {
            const CrossingPoint& from = c[k];
            const CrossingPoint& to = c[(k + 1) % 3];
            if (from == to) {
                continue;
            }
            const bool up = from < to;
            edges[up ? std::make_pair(from, to) : std::make_pair(to, from)].emplace_back(i, up);
        }
    }
    std::optional<SurfaceCrossing> first;
    for (const auto& [edge, around] : edges) {
        // Per surface: the triangle running up and the one running down, when it has one of each only.
        std::map<std::size_t, std::array<std::vector<std::size_t>, 2>> bySurface;
        for (const auto& [index, up] : around) {
            bySurface[triangles[index].surface][up ? 0 : 1].push_back(index);
        }
        if (bySurface.size() < 2) {
            continue;
        }
        const Point p = point_of(edge.first);
        const Point q = point_of(edge.second);
        const auto thirdCorner = [&](std::size_t index) {
            const auto& c = triangles[index].corners;
            for (const CrossingPoint& x : c) {
                if (x != edge.first && x != edge.second) {
                    return point_of(x);
                }
            }
            return point_of(c[0]);
        };
        for (auto x = bySurface.begin(); x != bySurface.end(); ++x) {
            if (x->second[0].size() != 1 || x->second[1].size() != 1) {
                continue;
            }
            for (auto y = std::next(x); y != bySurface.end(); ++y) {
                if (y->second[0].size() != 1 || y->second[1].size() != 1) {
                    continue;
                }
                const std::size_t xUp = x->second[0][0];
                const std::size_t yUp = y->second[0][0];
                const std::pair<std::size_t, std::size_t> pair = std::minmax(xUp, yUp);
                if (first && pair >= std::make_pair(first->first, first->second)) {
                    continue;
                }
                if (wedges_overlap(p, q, thirdCorner(xUp), thirdCorner(x->second[1][0]), thirdCorner(yUp),
                                   thirdCorner(y->second[1][0]))) {
                    CrossingPoint middle{};
                    for (std::size_t d = 0; d < 3; ++d) {
                        middle[d] = 0.5 * edge.first[d] + 0.5 * edge.second[d];
                    }
                    first = SurfaceCrossing{pair.first, pair.second, middle};
                }
            }
        }
    }
    return first;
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

std::array<int, 3> corners_shared_by_coordinates(const CrossingTriangle& s, const CrossingTriangle& t) {
    std::array<int, 3> shared{-1, -1, -1};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            if (s[i] == t[j]) {
                shared[i] = static_cast<int>(j);
            }
        }
    }
    return shared;
}

CrossingPoint crossing_point(const CrossingTriangle& s, const CrossingTriangle& t,
                             const std::array<int, 3>& sharedInT) {
    const std::array<Point, 3> p = points_of(s);
    const std::array<Point, 3> q = points_of(t);
    std::vector<Point> shared;
    for (std::size_t i = 0; i < 3; ++i) {
        if (sharedInT[i] >= 0) {
            shared.push_back(p[i]);
        }
    }
    const Kernel::Triangle_3 triangleS(p[0], p[1], p[2]);
    const Kernel::Triangle_3 triangleT(q[0], q[1], q[2]);
    if (!triangleS.is_degenerate() && !triangleT.is_degenerate()) {
        for (std::size_t k = 0; k < 3; ++k) {
            const Kernel::Segment_3 sideS(p[k], p[(k + 1) % 3]);
            const Kernel::Segment_3 sideT(q[k], q[(k + 1) % 3]);
            if (const auto point = point_of_result(CGAL::intersection(sideS, triangleT), shared)) {
                return *point;
            }
            if (const auto point = point_of_result(CGAL::intersection(sideT, triangleS), shared)) {
                return *point;
            }
        }
    }
    CrossingPoint centroid{};
    for (std::size_t d = 0; d < 3; ++d) {
        centroid[d] = (s[0][d] + s[1][d] + s[2][d]) / 3.0;
    }
    return centroid;
}

std::optional<SurfaceCrossing> find_first_crossing(const std::vector<SurfaceTriangle>& triangles) {
    using Box = CGAL::Box_intersection_d::Box_with_handle_d<double, 3, const SurfaceTriangle*>;
    std::vector<Box> boxes;
    boxes.reserve(triangles.size());
    for (const SurfaceTriangle& triangle : triangles) {
        const auto& c = triangle.corners;
        CGAL::Bbox_3 box(c[0][0], c[0][1], c[0][2], c[0][0], c[0][1], c[0][2]);
        for (std::size_t k = 1; k < 3; ++k) {
            box += CGAL::Bbox_3(c[k][0], c[k][1], c[k][2], c[k][0], c[k][1], c[k][2]);
        }
        boxes.emplace_back(box, &triangle);
    }
    std::optional<std::pair<std::size_t, std::size_t>> first;
    const SurfaceTriangle* base = triangles.data();
    const auto test = [&](const Box& x, const Box& y) {
        std::size_t i = static_cast<std::size_t>(x.handle() - base);
        std::size_t j = static_cast<std::size_t>(y.handle() - base);
        if (i > j) {
            std::swap(i, j);
        }
        if (first && std::make_pair(i, j) >= *first) {
            return;
        }
        const SurfaceTriangle& s = triangles[i];
        const SurfaceTriangle& t = triangles[j];
        const std::array<int, 3> shared = corners_shared_by_coordinates(s.corners, t.corners);
        if (shared_count(shared) == 3 && s.surface != t.surface) {
            return; // the same face of two surfaces that touch there
        }
        if (triangles_cross(s.corners, t.corners, shared)) {
            first = std::make_pair(i, j);
        }
    };
    CGAL::box_self_intersection_d(boxes.begin(), boxes.end(), test);
    const std::optional<SurfaceCrossing> atEdge = first_wedge_overlap(triangles);
    if (atEdge && (!first || std::make_pair(atEdge->first, atEdge->second) < *first)) {
        return atEdge;
    }
    if (!first) {
        return std::nullopt;
    }
    const SurfaceTriangle& s = triangles[first->first];
    const SurfaceTriangle& t = triangles[first->second];
    return SurfaceCrossing{
        first->first, first->second,
        crossing_point(s.corners, t.corners, corners_shared_by_coordinates(s.corners, t.corners))};
}

int enclosed_volume_sign(const double* coords, const std::uint32_t* indices, std::size_t triangleCount) {
    if (triangleCount == 0) {
        return 0;
    }
    // About the first corner of the first triangle, which keeps the interval sum tight.
    const double* origin = coords + 3 * static_cast<std::size_t>(indices[0]);
    {
        using Interval = CGAL::Interval_nt<true>;
        Interval sum(0.0);
        for (std::size_t t = 0; t < triangleCount; ++t) {
            std::array<std::array<Interval, 3>, 3> r;
            for (std::size_t k = 0; k < 3; ++k) {
                const double* x = coords + 3 * static_cast<std::size_t>(indices[3 * t + k]);
                for (std::size_t d = 0; d < 3; ++d) {
                    r[k][d] = Interval(x[d]) - Interval(origin[d]);
                }
            }
            sum += r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                   r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                   r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
        }
        if (sum.inf() > 0.0) {
            return 1;
        }
        if (sum.sup() < 0.0) {
            return -1;
        }
    }
    CGAL::Mpzf sum(0.0);
    for (std::size_t t = 0; t < triangleCount; ++t) {
        std::array<std::array<CGAL::Mpzf, 3>, 3> r;
        for (std::size_t k = 0; k < 3; ++k) {
            const double* x = coords + 3 * static_cast<std::size_t>(indices[3 * t + k]);
            for (std::size_t d = 0; d < 3; ++d) {
                r[k][d] = CGAL::Mpzf(x[d]) - CGAL::Mpzf(origin[d]);
            }
        }
        sum = sum + r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
              r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
              r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    }
    return static_cast<int>(sum.sign());
}

} // namespace OrvikMesh
