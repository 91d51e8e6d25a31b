#include "kerf/isct/trianglecontact.h"

#include "kerf/orientation.h"
#include "kerf/report.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace OrvikKerf {

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;

// The turn of p, q, r seen along the coordinate axis (coordinates axis + 1 and axis + 2): +1 left.
int turnAlong(const Vec3<double>& p, const Vec3<double>& q, const Vec3<double>& r, int axis) {
    const int u = (axis + 1) % 3;
    const int v = (axis + 2) % 3;
    const double pu[2] = {p[u], p[v]};
    const double qu[2] = {q[u], q[v]};
    const double ru[2] = {r[u], r[v]};
    return turnSign(pu, qu, ru);
}

// An axis along which the triangle shows area (the largest component of its normal first), and the
// sign of its orientation seen along it. Axis -1 for a triangle without area.
std::pair<int, int> viewOf(const TriangleCorners& t) {
    const Vec3<double> normal = cross(t[1] - t[0], t[2] - t[0]);
    int axes[3] = {0, 1, 2};
    std::stable_sort(axes, axes + 3,
                     [&normal](int i, int j) { return std::fabs(normal[i]) > std::fabs(normal[j]); });
    for (const int axis : axes) {
        const int facing = turnAlong(t[0], t[1], t[2], axis);
        if (facing != 0) {
            return {axis, facing};
        }
    }
    return {-1, 0};
}

// The feature of a triangle whose relative interior holds a point, from the point's side of the
// three edges (edge m: positive inside, zero on its line); none when the point is outside.
std::optional<TriangleFeature> featureFromSides(const int (&side)[3]) {
    int zeros = 0;
    int zeroSum = 0;
    int lastZero = 0;
    for (int m = 0; m < 3; ++m) {
        if (side[m] < 0) {
            return std::nullopt;
        }
        if (side[m] == 0) {
            ++zeros;
            zeroSum += m;
            lastZero = m;
        }
    }
    switch (zeros) {
    case 0:
        return TriangleFeature{FeatureKind::Face, 0};
    case 1:
        return TriangleFeature{FeatureKind::Edge, static_cast<std::uint8_t>(lastZero)};
    case 2:
        // The two edges meet at the corner opposite neither: 3 minus their indices.
        return TriangleFeature{FeatureKind::Vertex, static_cast<std::uint8_t>(3 - zeroSum)};
    default:
        return std::nullopt; // only a triangle without area
    }
}

// Where a point of the triangle's plane lies in the triangle, seen along axis (facing: the
// triangle's orientation seen so).
std::optional<TriangleFeature> locateInPlane(const TriangleCorners& t, const Vec3<double>& x, int axis,
                                             int facing) {
    int side[3];
    for (int m = 0; m < 3; ++m) {
        side[m] = facing * turnAlong(t[(m + 1) % 3], t[(m + 2) % 3], x, axis);
    }
    return featureFromSides(side);
}

// Where the segment from p to q, which crosses the triangle's plane strictly, crosses the triangle;
// direction +1 when p lies on the negative side of the plane (orientationSign of the corners).
std::optional<TriangleFeature> locateCrossing(const TriangleCorners& t, const Vec3<double>& p,
                                              const Vec3<double>& q, int direction) {
    int side[3];
    for (int m = 0; m < 3; ++m) {
        side[m] = direction * orientationSign(t[(m + 1) % 3], t[(m + 2) % 3], p, q);
    }
    return featureFromSides(side);
}

TriangleFeature vertexFeature(int k) {
    return {FeatureKind::Vertex, static_cast<std::uint8_t>(k)};
}

TriangleFeature edgeFeature(int k) {
    return {FeatureKind::Edge, static_cast<std::uint8_t>(k)};
}

// The distinct contact points found, in the order found.
class PointList {
public:
    void add(const ContactPoint& point) {
        if (std::find(m_points.begin(), m_points.end(), point) == m_points.end()) {
            m_points.push_back(point);
        }
    }
    std::vector<ContactPoint>& points() { return m_points; }

private:
    std::vector<ContactPoint> m_points;
};

// Whether every point of the ring but `skip` (-1: none) lies on one line (seen along axis).
bool allCollinear(const std::vector<ExactPoint>& points, const std::vector<std::uint8_t>& ring, int skip,
                  int axis) {
    std::vector<std::uint8_t> rest;
    for (std::size_t i = 0; i < ring.size(); ++i) {
        if (static_cast<int>(i) != skip) {
            rest.push_back(ring[i]);
        }
    }
    for (std::size_t i = 2; i < rest.size(); ++i) {
        if (orientationAlong(points[rest[0]], points[rest[1]], points[rest[i]], axis) != 0) {
            return false;
        }
    }
    return true;
}

// The two triangles in one plane.
TriangleContact coplanarContact(const TriangleCorners& a, const TriangleCorners& b) {
    const auto [axis, facingA] = viewOf(a);
    const int facingB = turnAlong(b[0], b[1], b[2], axis);
    PointList found;
    for (int i = 0; i < 3; ++i) {
        if (const auto at = locateInPlane(b, a[i], axis, facingB)) {
            found.add({vertexFeature(i), *at});
        }
    }
    for (int j = 0; j < 3; ++j) {
        if (const auto at = locateInPlane(a, b[j], axis, facingA)) {
            found.add({*at, vertexFeature(j)});
        }
    }
    for (int k = 0; k < 3; ++k) {
        const Vec3<double>& p = a[(k + 1) % 3];
        const Vec3<double>& q = a[(k + 2) % 3];
        for (int m = 0; m < 3; ++m) {
            const Vec3<double>& r = b[(m + 1) % 3];
            const Vec3<double>& s = b[(m + 2) % 3];
            if (turnAlong(p, q, r, axis) * turnAlong(p, q, s, axis) < 0 &&
                turnAlong(r, s, p, axis) * turnAlong(r, s, q, axis) < 0) {
                found.add({edgeFeature(k), edgeFeature(m)});
            }
        }
    }

    TriangleContact contact;
    contact.axis = axis;
    std::vector<ContactPoint>& points = found.points();
    if (points.empty()) {
        return contact;
    }
    if (points.size() == 1) {
        contact.kind = TriangleContact::Kind::Point;
        contact.ends[0] = points[0];
        return contact;
    }
    std::vector<ExactPoint> exact;
    exact.reserve(points.size());
    for (const ContactPoint& point : points) {
        exact.push_back(contactPointOf(a, b, point, axis));
    }
    std::vector<std::uint8_t> ring;
    for (std::size_t i = 0; i < points.size(); ++i) {
        ring.push_back(static_cast<std::uint8_t>(i));
    }
    if (allCollinear(exact, ring, -1, axis)) {
        // A segment: its two extreme points, along a coordinate on which the line is not constant.
        const int u = (axis + 1) % 3;
        const int coordinate = compareCoordinate(exact[0], exact[1], u) != 0 ? u : (axis + 2) % 3;
        std::size_t low = 0;
        std::size_t high = 0;
        for (std::size_t i = 1; i < exact.size(); ++i) {
            if (compareCoordinate(exact[i], exact[low], coordinate) < 0) {
                low = i;
            }
            if (compareCoordinate(exact[i], exact[high], coordinate) > 0) {
                high = i;
            }
        }
        contact.kind = TriangleContact::Kind::Segment;
        contact.ends = {points[low], points[high]};
        return contact;
    }

    // Counter-clockwise order about the lowest point (lexicographic in the two coordinates seen).
    const int u = (axis + 1) % 3;
    const int v = (axis + 2) % 3;
    const auto lexicographicLess = [&exact, u, v](std::uint8_t i, std::uint8_t j) {
        const int cu = compareCoordinate(exact[i], exact[j], u);
        return cu < 0 || (cu == 0 && compareCoordinate(exact[i], exact[j], v) < 0);
    };
    const std::uint8_t lowest = *std::min_element(ring.begin(), ring.end(), lexicographicLess);
    std::vector<std::uint8_t> rest;
    for (const std::uint8_t i : ring) {
        if (i != lowest) {
            rest.push_back(i);
        }
    }
    // By angle about the lowest point; on one ray from it, the nearer first.
    std::sort(rest.begin(), rest.end(), [&](std::uint8_t i, std::uint8_t j) {
        const int turn = orientationAlong(exact[lowest], exact[i], exact[j], axis);
        return turn > 0 || (turn == 0 && lexicographicLess(i, j));
    });
    // The points on the last ray are walked back towards the lowest point: the farther first.
    std::size_t lastRay = rest.size() - 1;
    while (lastRay > 0 &&
           orientationAlong(exact[lowest], exact[rest[lastRay - 1]], exact[rest.back()], axis) == 0) {
        --lastRay;
    }
    std::reverse(rest.begin() + static_cast<std::ptrdiff_t>(lastRay), rest.end());
    ring.clear();
    ring.push_back(lowest);
    ring.insert(ring.end(), rest.begin(), rest.end());

    contact.kind = TriangleContact::Kind::Overlap;
    contact.sameFacing = facingA == facingB;
    contact.axis = axis;
    for (const std::uint8_t i : ring) {
        contact.polygon.push_back(points[i]);
    }
    // Renumber to the polygon's order, then cut ears: a corner that turns left and whose removal leaves
    // a polygon with area.
    std::vector<ExactPoint> ordered;
    for (const std::uint8_t i : ring) {
        ordered.push_back(exact[i]);
    }
    std::vector<std::uint8_t> left;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        left.push_back(static_cast<std::uint8_t>(i));
    }
    while (left.size() > 3) {
        bool cut = false;
        const std::size_t n = left.size();
        for (std::size_t i = 0; i < n && !cut; ++i) {
            const std::uint8_t previous = left[(i + n - 1) % n];
            const std::uint8_t corner = left[i];
            const std::uint8_t next = left[(i + 1) % n];
            if (orientationAlong(ordered[previous], ordered[corner], ordered[next], axis) <= 0 ||
                allCollinear(ordered, left, static_cast<int>(i), axis)) {
                continue;
            }
            contact.pieces.push_back({previous, corner, next});
            left.erase(left.begin() + static_cast<std::ptrdiff_t>(i));
            cut = true;
        }
        KERF_ENSURE_TEXT(cut, "an ear of the overlap polygon");
    }
    KERF_ENSURE_TEXT(orientationAlong(ordered[left[0]], ordered[left[1]], ordered[left[2]], axis) > 0,
                     "the last piece of the overlap polygon has area");
    contact.pieces.push_back({left[0], left[1], left[2]});
    return contact;
}

} // namespace

int orientationSeenAlong(const Vec3<double>& p, const Vec3<double>& q, const Vec3<double>& r, int axis) {
    return turnAlong(p, q, r, axis);
}

int sideInPlane(const Vec3<double>& p, const Vec3<double>& q, const Vec3<double>& r, const Vec3<double>& s) {
    return static_cast<int>(
        CGAL::coplanar_orientation(Kernel::Point_3(p.x, p.y, p.z), Kernel::Point_3(q.x, q.y, q.z),
                                   Kernel::Point_3(r.x, r.y, r.z), Kernel::Point_3(s.x, s.y, s.z)));
}

bool footBetween(const Vec3<double>& a, const Vec3<double>& b, const Vec3<double>& d) {
    const Kernel::Point_3 pa(a.x, a.y, a.z);
    const Kernel::Point_3 pb(b.x, b.y, b.z);
    const Kernel::Point_3 pd(d.x, d.y, d.z);
    return CGAL::angle(pd, pa, pb) == CGAL::ACUTE && CGAL::angle(pd, pb, pa) == CGAL::ACUTE;
}

bool hasArea(const TriangleCorners& corners) {
    return viewOf(corners).first >= 0;
}

std::pair<int, int> triangleView(const TriangleCorners& corners) {
    return viewOf(corners);
}

bool featureHolds(const TriangleFeature& closed, const TriangleFeature& feature) {
    switch (closed.kind) {
    case FeatureKind::Vertex:
        return feature == closed;
    case FeatureKind::Edge:
        return feature == closed || (feature.kind == FeatureKind::Vertex && feature.index != closed.index);
    case FeatureKind::Face:
        return true;
    }
    return false;
}

TriangleContact triangleContact(const TriangleCorners& a, const TriangleCorners& b) {
    int sideOfB[3];
    int sideOfA[3];
    for (int j = 0; j < 3; ++j) {
        sideOfB[j] = orientationSign(a[0], a[1], a[2], b[j]);
    }
    const auto oneSide = [](const int(&side)[3]) {
        return (side[0] > 0 && side[1] > 0 && side[2] > 0) || (side[0] < 0 && side[1] < 0 && side[2] < 0);
    };
    if (oneSide(sideOfB)) {
        return {};
    }
    for (int i = 0; i < 3; ++i) {
        sideOfA[i] = orientationSign(b[0], b[1], b[2], a[i]);
    }
    if (oneSide(sideOfA)) {
        return {};
    }
    if (sideOfB[0] == 0 && sideOfB[1] == 0 && sideOfB[2] == 0) {
        return coplanarContact(a, b);
    }

    // Different planes: the points where each triangle's boundary meets the other's plane, kept when
    // they lie in the other triangle.
    PointList found;
    std::pair<int, int> viewA{-1, 0};
    std::pair<int, int> viewB{-1, 0};
    for (int i = 0; i < 3; ++i) {
        if (sideOfA[i] == 0) {
            if (viewB.first < 0) {
                viewB = viewOf(b);
            }
            if (const auto at = locateInPlane(b, a[i], viewB.first, viewB.second)) {
                found.add({vertexFeature(i), *at});
            }
        }
    }
    for (int k = 0; k < 3; ++k) {
        const int s = (k + 1) % 3;
        const int e = (k + 2) % 3;
        if (sideOfA[s] * sideOfA[e] < 0) {
            if (const auto at = locateCrossing(b, a[s], a[e], sideOfA[s] < 0 ? 1 : -1)) {
                found.add({edgeFeature(k), *at});
            }
        }
    }
    for (int j = 0; j < 3; ++j) {
        if (sideOfB[j] == 0) {
            if (viewA.first < 0) {
                viewA = viewOf(a);
            }
            if (const auto at = locateInPlane(a, b[j], viewA.first, viewA.second)) {
                found.add({*at, vertexFeature(j)});
            }
        }
    }
    for (int m = 0; m < 3; ++m) {
        const int s = (m + 1) % 3;
        const int e = (m + 2) % 3;
        if (sideOfB[s] * sideOfB[e] < 0) {
            if (const auto at = locateCrossing(a, b[s], b[e], sideOfB[s] < 0 ? 1 : -1)) {
                found.add({*at, edgeFeature(m)});
            }
        }
    }
    const std::vector<ContactPoint>& points = found.points();
    TriangleContact contact;
    KERF_ENSURE_TEXT(points.size() <= 2, "two triangles in different planes meet in at most two points");
    if (points.size() == 1) {
        contact.kind = TriangleContact::Kind::Point;
        contact.ends[0] = points[0];
    } else if (points.size() == 2) {
        contact.kind = TriangleContact::Kind::Segment;
        contact.ends = {points[0], points[1]};
    }
    return contact;
}

ExactPoint contactPointOf(const TriangleCorners& a, const TriangleCorners& b, const ContactPoint& point,
                          int axis) {
    if (point.first.kind == FeatureKind::Vertex) {
        return exactPointOf(a[point.first.index]);
    }
    if (point.second.kind == FeatureKind::Vertex) {
        return exactPointOf(b[point.second.index]);
    }
    const auto edgeEnds = [](const TriangleCorners& t, int k) {
        return std::pair<ExactPoint, ExactPoint>(exactPointOf(t[(k + 1) % 3]), exactPointOf(t[(k + 2) % 3]));
    };
    const auto corners = [](const TriangleCorners& t) {
        return std::array<ExactPoint, 3>{exactPointOf(t[0]), exactPointOf(t[1]), exactPointOf(t[2])};
    };
    if (point.first.kind == FeatureKind::Edge && point.second.kind == FeatureKind::Face) {
        const auto [e0, e1] = edgeEnds(a, point.first.index);
        const auto t = corners(b);
        return lineMeetsPlane(e0, e1, t[0], t[1], t[2]);
    }
    if (point.first.kind == FeatureKind::Face && point.second.kind == FeatureKind::Edge) {
        const auto [e0, e1] = edgeEnds(b, point.second.index);
        const auto t = corners(a);
        return lineMeetsPlane(e0, e1, t[0], t[1], t[2]);
    }
    KERF_ENSURE_TEXT(point.first.kind == FeatureKind::Edge && point.second.kind == FeatureKind::Edge,
                     "a contact point lies on a boundary of one of the triangles");
    const auto [e0, e1] = edgeEnds(a, point.first.index);
    const auto [f0, f1] = edgeEnds(b, point.second.index);
    // The edge of a through the plane of b, or the edge of b through the plane of a; in one plane, the
    // two lines.
    const auto tb = corners(b);
    ExactPoint x = lineMeetsPlane(e0, e1, tb[0], tb[1], tb[2]);
    if (sgn(x[3]) != 0) {
        return x;
    }
    const auto ta = corners(a);
    x = lineMeetsPlane(f0, f1, ta[0], ta[1], ta[2]);
    if (sgn(x[3]) != 0) {
        return x;
    }
    return lineMeetsLineInPlane(e0, e1, f0, f1, axis);
}

} // namespace OrvikKerf
