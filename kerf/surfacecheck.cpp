#include "kerf/surfacecheck.h"

#include "kerf/box3.h"
#include "kerf/isct/trianglecontact.h"
#include "kerf/mesh/unionfind.h"
#include "kerf/orientation.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Mpzf.h>
#include <CGAL/intersections.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <sstream>
#include <utility>

namespace OrvikKerf {

namespace {

using CheckKernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using CheckPoint = CheckKernel::Point_3;

CheckPoint checkPoint(const Vec3<double>& p) {
    return CheckPoint(p.x, p.y, p.z);
}

Vec3<double> meshPoint(const CheckPoint& p) {
    return Vec3<double>(p.x(), p.y(), p.z());
}

// The corner of the triangle that is neither a nor b.
std::uint32_t thirdCorner(const std::array<std::uint32_t, 3>& corners, std::uint32_t a, std::uint32_t b) {
    for (std::uint32_t corner : corners) {
        if (corner != a && corner != b) {
            return corner;
        }
    }
    return corners[0];
}

// A filter of the fold test: false only when the triangles (a, b, x) and (b, a, y) are certainly not
// folded onto each other. Folded, they lie in one plane with x and y on one side of the line (a, b): the
// normals of (a, b, x) and (a, b, y) are parallel and point the same way. The double products decide
// only when the angle between those normals exceeds 60 degrees and both triangles are far from
// degenerate (sine of their angle at a above 1e-6), where their rounding errors (a few units in the
// last place of the lengths' products) cannot reach the margin.
bool mayBeFolded(const Vec3<double>& a, const Vec3<double>& b, const Vec3<double>& x, const Vec3<double>& y) {
    const Vec3<double> side = b - a;
    const Vec3<double> nx = cross(side, x - a);
    const Vec3<double> ny = cross(side, y - a);
    const double lx = length(nx);
    const double ly = length(ny);
    const double sideLength = length(side);
    if (!(lx > 1e-6 * sideLength * length(x - a)) || !(ly > 1e-6 * sideLength * length(y - a))) {
        return true;
    }
    return dot(nx, ny) > 0.5 * lx * ly;
}

// Exact: do the triangles (a, b, x) and (b, a, y) lie in one plane, x and y on one side of (a, b)?
bool folded(const KerfMesh& mesh, std::uint32_t a, std::uint32_t b, std::uint32_t x, std::uint32_t y) {
    const auto& v = mesh.vertices;
    if (x == y || !mayBeFolded(v[a].position, v[b].position, v[x].position, v[y].position)) {
        return false;
    }
    const CheckPoint p0 = checkPoint(v[a].position);
    const CheckPoint p1 = checkPoint(v[b].position);
    const CheckPoint px = checkPoint(v[x].position);
    const CheckPoint py = checkPoint(v[y].position);
    return !CGAL::collinear(p0, p1, px) && !CGAL::collinear(p0, p1, py) &&
           CGAL::orientation(p0, p1, px, py) == CGAL::COPLANAR &&
           CGAL::coplanar_orientation(p0, p1, px, py) == CGAL::POSITIVE;
}

// Where a segment lying in a triangle's plane meets the triangle (an approximate point, for the
// report): an end inside it, else where the segment crosses one of its sides, else its midpoint.
Vec3<double> coplanarContact(const CheckPoint& e0, const CheckPoint& e1, const CheckKernel::Triangle_3& tri) {
    for (const CheckPoint& end : {e0, e1}) {
        if (tri.has_on(end)) {
            return meshPoint(end);
        }
    }
    const CheckKernel::Segment_3 edge(e0, e1);
    for (int k = 0; k < 3; ++k) {
        const CheckKernel::Segment_3 side(tri.vertex(k), tri.vertex((k + 1) % 3));
        if (const auto found = CGAL::intersection(edge, side)) {
            if (const CheckPoint* point = boost::get<CheckPoint>(&*found)) {
                return meshPoint(*point);
            }
        }
    }
    return meshPoint(CGAL::midpoint(e0, e1));
}

// Where the segment (e0, e1), which reaches the plane of (q0, q1, q2) at one point, crosses it (rounded,
// for the report).
Vec3<double> planeCrossing(const Vec3<double>& q0, const Vec3<double>& q1, const Vec3<double>& q2,
                           const Vec3<double>& e0, const Vec3<double>& e1) {
    const Vec3<double> normal = cross(q1 - q0, q2 - q0);
    const double h0 = dot(normal, e0 - q0);
    const double h1 = dot(normal, e1 - q0);
    if (!(h0 != h1)) {
        return e0;
    }
    return e0 + (h0 / (h0 - h1)) * (e1 - e0);
}

// A triangle's plane as the side test of its points reads it: the rounded normal (q1 - q0) x (q2 - q0),
// q0, and the product of the 1-norms of the two rounded differences.
struct PlaneOf {
    Vec3<double> normal;
    Vec3<double> origin;
    double scale = 0.0;

    PlaneOf() = default;
    PlaneOf(const Vec3<double>& q0, const Vec3<double>& q1, const Vec3<double>& q2)
        : normal(cross(q1 - q0, q2 - q0)), origin(q0), scale(norm1(q1 - q0) * norm1(q2 - q0)) {}

    static double norm1(const Vec3<double>& v) { return std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z); }
};

// The side of point p of the plane of (q0, q1, q2) as far as the double value normal . (p - q0) tells:
// +1 or -1 (the exact sign) when the value exceeds 32 units of 2^-53 of the product of the 1-norms of
// the three differences, which bounds its rounding errors (those of the differences, of the cross
// product and of the dot product, each a few units relative to that product); else
// ORIENTATION_UNDECIDED (orientationSign(q0, q1, q2, p) decides).
int sideFilter(const PlaneOf& plane, const Vec3<double>& p) {
    const Vec3<double> w = p - plane.origin;
    const double value = dot(plane.normal, w);
    const double bound = 32.0 * 0x1p-53 * plane.scale * PlaneOf::norm1(w);
    if (!(bound >= 0x1p-900)) {
        return ORIENTATION_UNDECIDED; // values may underflow: the exact predicate decides
    }
    if (value > bound) {
        return 1;
    }
    if (-value > bound) {
        return -1;
    }
    return ORIENTATION_UNDECIDED;
}

// Exact: the contact of the closed segment (e0, e1) with the closed triangle (q0, q1, q2), which has
// area, given the filtered sides of e0 and e1 of the triangle's plane (sideFilter); nullopt for none.
// The exact predicates run only where the filters leave the answer open: the segment misses when both
// ends lie strictly on one side of the plane, or when its line passes a side of the triangle on the
// outside (two of the orientations of the line with the three sides have opposite signs); it lies in
// the plane when both ends do.
std::optional<SurfaceFault> edgeTriangleContact(const Vec3<double>& e0, const Vec3<double>& e1,
                                                const Vec3<double>& q0, const Vec3<double>& q1,
                                                const Vec3<double>& q2, int side0, int side1) {
    if (side0 == side1 && side0 != ORIENTATION_UNDECIDED) {
        return std::nullopt; // both ends strictly on one side of the plane
    }
    const std::array<std::array<const Vec3<double>*, 2>, 3> sides{{{&q0, &q1}, {&q1, &q2}, {&q2, &q0}}};
    std::array<int, 3> signs{};
    bool positive = false;
    bool negative = false;
    for (int k = 0; k < 3; ++k) {
        signs[k] = orientationFilter(e0, e1, *sides[k][0], *sides[k][1]);
        positive = positive || signs[k] == 1;
        negative = negative || signs[k] == -1;
    }
    if (positive && negative) {
        return std::nullopt; // the line passes the triangle
    }
    if (side0 == ORIENTATION_UNDECIDED) {
        side0 = orientationSign(q0, q1, q2, e0);
    }
    if (side1 == ORIENTATION_UNDECIDED) {
        side1 = orientationSign(q0, q1, q2, e1);
    }
    if (side0 == side1 && side0 != 0) {
        return std::nullopt;
    }
    if (side0 == 0 && side1 == 0) {
        const CheckKernel::Triangle_3 triangle(checkPoint(q0), checkPoint(q1), checkPoint(q2));
        const bool meets =
            e0 == e1 ? triangle.has_on(checkPoint(e0))
                     : CGAL::do_intersect(CheckKernel::Segment_3(checkPoint(e0), checkPoint(e1)), triangle);
        if (!meets) {
            return std::nullopt;
        }
        return SurfaceFault{SurfaceFault::Kind::EdgeInTrianglePlane, 0,
                            coplanarContact(checkPoint(e0), checkPoint(e1), triangle)};
    }
    // The segment reaches the plane at one point: in the closed triangle unless its line passes a side.
    for (int k = 0; k < 3 && !(positive && negative); ++k) {
        if (signs[k] == ORIENTATION_UNDECIDED) {
            signs[k] = orientationSign(e0, e1, *sides[k][0], *sides[k][1]);
            positive = positive || signs[k] == 1;
            negative = negative || signs[k] == -1;
        }
    }
    if (positive && negative) {
        return std::nullopt;
    }
    return SurfaceFault{SurfaceFault::Kind::EdgeMeetsTriangle, 0, planeCrossing(q0, q1, q2, e0, e1)};
}

// A box's membership of a cell of the grid of forOverlappingBoxes: the box and the lowest cell it spans,
// so that the pairs of a cell are told apart from the cell's own entries alone.
struct CellMember {
    std::uint32_t box;
    std::array<std::uint32_t, 3> low;
};

// Lists cellPairs reuses from cell to cell: the members' boxes side by side (low x, y, z, high x, y, z),
// the axes on which each starts in the cell (bits 0 to 2), the members by their low ends on the sweep's
// axis.
struct CellScratch {
    std::vector<double> near;
    std::vector<unsigned> startsHere;
    std::vector<std::pair<double, std::uint32_t>> byLow;
};

// Member m's box side by side at near (low x, y, z, high x, y, z); returns the axes on which m starts
// in the cell `at` (bits 0 to 2).
unsigned placeSideBySide(const Box3& box, const CellMember& m, const std::array<std::uint64_t, 3>& at,
                         double* near) {
    for (int axis = 0; axis < 3; ++axis) {
        near[axis] = box.low[axis];
        near[3 + axis] = box.high[axis];
    }
    return (m.low[0] == at[0] ? 1u : 0u) | (m.low[1] == at[1] ? 2u : 0u) | (m.low[2] == at[2] ? 4u : 0u);
}

// Whether two members placed side by side (boxes a and b, start axes startsA and startsB) are a pair of
// the cell: a member lies in every cell from its lowest one on, so their first common cell is this one
// when on every axis one of them starts here; and their boxes overlap. Every comparison is made.
bool meetInCell(const double* a, unsigned startsA, const double* b, unsigned startsB) {
    return ((startsA | startsB) == 7u) & (a[0] <= b[3]) & (a[3] >= b[0]) & (a[1] <= b[4]) & (a[4] >= b[1]) &
           (a[2] <= b[5]) & (a[5] >= b[2]);
}

// The pairs (i, j), i < j, that the cell `at` offers among its members [begin, end), listed in box
// order: boxes that overlap and whose first common cell is this one, in the order of i, then j. A few
// members are paired directly. More are swept along the axis on which their boxes are shortest in sum
// (sorted by their low ends there, a box meets only the boxes that start before it ends), so that long
// thin boxes crowding a cell are not all paired with each other; the pairs found are sorted back into
// box order. Returns whether the cell offers a pair.
bool cellPairs(const std::vector<Box3>& boxes, const CellMember* begin, const CellMember* end,
               const std::array<std::uint64_t, 3>& at, CellScratch& scratch,
               std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs) {
    pairs.clear();
    const auto offered = [&](const CellMember& a, const CellMember& b) {
        return std::max(a.low[0], b.low[0]) == at[0] && std::max(a.low[1], b.low[1]) == at[1] &&
               std::max(a.low[2], b.low[2]) == at[2] && boxesOverlap(boxes[a.box], boxes[b.box]);
    };
    const auto count = static_cast<std::uint32_t>(end - begin);
    constexpr std::uint32_t pairedDirectly = 24;
    if (count <= pairedDirectly) {
        // The members' boxes side by side (the same answer as offered).
        std::array<double, 6 * pairedDirectly> near;
        std::array<unsigned, pairedDirectly> startsHere;
        for (std::uint32_t k = 0; k < count; ++k) {
            startsHere[k] = placeSideBySide(boxes[begin[k].box], begin[k], at, near.data() + 6 * k);
        }
        for (std::uint32_t m = 0; m < count; ++m) {
            const double* a = near.data() + 6 * m;
            for (std::uint32_t n = m + 1; n < count; ++n) {
                if (meetInCell(a, startsHere[m], near.data() + 6 * n, startsHere[n])) {
                    pairs.emplace_back(begin[m].box, begin[n].box);
                }
            }
        }
        return !pairs.empty();
    }
    bool ordered = true; // every box low <= high on every axis (no NaN)
    std::array<double, 3> lengths{0.0, 0.0, 0.0};
    for (std::uint32_t k = 0; k < count && ordered; ++k) {
        const Box3& box = boxes[begin[k].box];
        for (int axis = 0; axis < 3; ++axis) {
            ordered = ordered && box.low[axis] <= box.high[axis];
            lengths[axis] += box.high[axis] - box.low[axis];
        }
    }
    if (!ordered) {
        for (std::uint32_t m = 0; m < count; ++m) {
            for (std::uint32_t n = m + 1; n < count; ++n) {
                if (offered(begin[m], begin[n])) {
                    pairs.emplace_back(begin[m].box, begin[n].box);
                }
            }
        }
        return !pairs.empty();
    }
    int axis = 0;
    for (int k = 1; k < 3; ++k) {
        if (lengths[k] < lengths[axis]) {
            axis = k;
        }
    }
    // By low end on the axis, ties by member order; a member's boxes and start axes side by side.
    std::vector<double>& near = scratch.near;
    std::vector<unsigned>& startsHere = scratch.startsHere;
    std::vector<std::pair<double, std::uint32_t>>& byLow = scratch.byLow;
    near.resize(6 * static_cast<std::size_t>(count));
    startsHere.resize(count);
    byLow.resize(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        const Box3& box = boxes[begin[k].box];
        startsHere[k] = placeSideBySide(box, begin[k], at, near.data() + 6 * k);
        byLow[k] = {box.low[axis], k};
    }
    std::sort(byLow.begin(), byLow.end());
    for (std::uint32_t m = 0; m < count; ++m) {
        const std::uint32_t x = byLow[m].second;
        const double* a = near.data() + 6 * x;
        const double reach = a[3 + axis];
        for (std::uint32_t n = m + 1; n < count && byLow[n].first <= reach; ++n) {
            const std::uint32_t y = byLow[n].second;
            if (meetInCell(a, startsHere[x], near.data() + 6 * y, startsHere[y])) {
                const std::uint32_t i = begin[x].box;
                const std::uint32_t j = begin[y].box;
                pairs.emplace_back(std::min(i, j), std::max(i, j));
            }
        }
    }
    std::sort(pairs.begin(), pairs.end());
    return !pairs.empty();
}

// Calls action(i, j) (i < j) for every pair of boxes that overlap (closed intervals), each pair once,
// until it returns false. A uniform grid of cells, the mean box size on a side (coarser while the grid
// would have more than 8 cells per box), lists each box that spans at most 512 cells in every cell it
// spans; a pair is offered by the lowest cell both span, a cell's pairs in box order (cellPairs). A box
// spanning more cells (few, unless the boxes are of wildly unequal sizes) is tested against every box.
// Deterministic, draws nothing.
template <class Action>
void forOverlappingBoxes(const std::vector<Box3>& boxes, Action action) {
    const std::size_t count = boxes.size();
    if (count < 2) {
        return;
    }
    Box3 all;
    double sizes = 0.0;
    for (const Box3& box : boxes) {
        all = boxUnion(all, box);
        const Vec3<double> extent = box.high - box.low;
        sizes += std::max({extent.x, extent.y, extent.z});
    }
    const Vec3<double> extent = all.high - all.low;
    double cell = sizes / static_cast<double>(count);
    const double largest = std::max({extent.x, extent.y, extent.z});
    if (!(cell > 0.0) || !std::isfinite(cell)) {
        cell = largest > 0.0 ? largest : 1.0;
    }
    std::array<std::uint64_t, 3> dims{};
    // The cells along each axis, counted in double first (a far outlier must not overflow them).
    const double limit = 8.0 * static_cast<double>(count) + 8.0;
    const auto cellsAlong = [&](int axis) {
        const double along = std::floor(extent[axis] / cell) + 1.0;
        return std::isfinite(along) ? along : 1.0;
    };
    if (!std::isfinite(largest)) {
        cell = largest; // the extent overflows: one cell
    }
    while (!(cellsAlong(0) * cellsAlong(1) * cellsAlong(2) <= limit)) {
        cell *= 2.0;
    }
    for (int axis = 0; axis < 3; ++axis) {
        dims[axis] = static_cast<std::uint64_t>(cellsAlong(axis));
    }
    const auto cellOf = [&](const Vec3<double>& p, int axis) -> std::uint64_t {
        const double k = std::floor((p[axis] - all.low[axis]) / cell);
        if (!(k >= 1.0)) {
            return 0; // also for an overflowing extent (not a number)
        }
        return k >= static_cast<double>(dims[axis] - 1) ? dims[axis] - 1 : static_cast<std::uint64_t>(k);
    };
    const auto cellIndex = [&](std::uint64_t x, std::uint64_t y, std::uint64_t z) {
        return (z * dims[1] + y) * dims[0] + x;
    };
    const std::uint64_t cells = dims[0] * dims[1] * dims[2];
    std::vector<std::uint32_t> first(cells + 1, 0);
    std::vector<std::uint32_t> large;
    std::vector<std::array<std::uint64_t, 6>> ranges(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto& r = ranges[i];
        for (int axis = 0; axis < 3; ++axis) {
            r[axis] = cellOf(boxes[i].low, axis);
            r[3 + axis] = cellOf(boxes[i].high, axis);
        }
        const std::uint64_t spanned = (r[3] - r[0] + 1) * (r[4] - r[1] + 1) * (r[5] - r[2] + 1);
        if (spanned > 512) {
            large.push_back(i);
            r[0] = 1; // marks the box as large: no cells
            r[3] = 0;
            continue;
        }
        for (std::uint64_t z = r[2]; z <= r[5]; ++z) {
            for (std::uint64_t y = r[1]; y <= r[4]; ++y) {
                for (std::uint64_t x = r[0]; x <= r[3]; ++x) {
                    ++first[cellIndex(x, y, z) + 1];
                }
            }
        }
    }
    for (std::uint64_t c = 0; c < cells; ++c) {
        first[c + 1] += first[c];
    }
    std::vector<CellMember> members(first[cells]);
    {
        std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto& r = ranges[i];
            const CellMember member{i,
                                    {static_cast<std::uint32_t>(r[0]), static_cast<std::uint32_t>(r[1]),
                                     static_cast<std::uint32_t>(r[2])}};
            for (std::uint64_t z = r[2]; z <= r[5]; ++z) {
                for (std::uint64_t y = r[1]; y <= r[4]; ++y) {
                    for (std::uint64_t x = r[0]; x <= r[3]; ++x) {
                        members[fill[cellIndex(x, y, z)]++] = member;
                    }
                }
            }
        }
    }
    // The cells in index order (z, then y, then x); a cell's pairs (i, j), i < j, in the order of i, then j.
    CellScratch scratch;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    std::uint64_t c = 0;
    for (std::uint64_t z = 0; z < dims[2]; ++z) {
        for (std::uint64_t y = 0; y < dims[1]; ++y) {
            for (std::uint64_t x = 0; x < dims[0]; ++x, ++c) {
                const std::array<std::uint64_t, 3> at{x, y, z};
                if (!cellPairs(boxes, members.data() + first[c], members.data() + first[c + 1], at, scratch,
                               pairs)) {
                    continue;
                }
                for (const auto& [i, j] : pairs) {
                    if (!action(i, j)) {
                        return;
                    }
                }
            }
        }
    }
    for (std::size_t n = 0; n < large.size(); ++n) {
        const std::uint32_t i = large[n];
        for (std::uint32_t j = 0; j < count; ++j) {
            // Two large boxes: offered once, by the earlier in the list.
            const bool earlierLarge = std::binary_search(large.begin(), large.begin() + n, j);
            if (j == i || earlierLarge || !boxesOverlap(boxes[i], boxes[j])) {
                continue;
            }
            if (!action(std::min(i, j), std::max(i, j))) {
                return;
            }
        }
    }
}

// The fault of face `repeated`, which repeats the vertices of the earlier face `original`.
SurfaceFault repeatedFaceFault(const KerfMesh& mesh, std::uint32_t original, std::uint32_t repeated) {
    const auto& vertices = mesh.vertices;
    const auto& a = mesh.triangles[original].corners;
    const auto& b = mesh.triangles[repeated].corners;
    bool sameWay = false;
    for (int k = 0; k < 3; ++k) {
        if (a[k] == b[0]) {
            sameWay = a[(k + 1) % 3] == b[1];
        }
    }
    const Vec3<double> centroid =
        (vertices[b[0]].position + vertices[b[1]].position + vertices[b[2]].position) / 3.0;
    return SurfaceFault{sameWay ? SurfaceFault::Kind::FaceListedTwice : SurfaceFault::Kind::TwoSidedSheet, 0,
                        centroid};
}

// The sign of the sum over `triangles` of det(a - o, b - o, c - o), (a, b, c) a triangle's corners and
// o the first corner of the first triangle: six times the volume a closed surface encloses. The double
// sum decides when it exceeds a bound of its rounding errors: each term evaluated as orientationFilter
// evaluates it errs by at most (7 + 56 u) u times its permanent (u = 2^-53), the n - 1 additions by at
// most (n - 1) u (1 + O(n u)) times the sum of the terms' magnitudes, itself at most the sum of the
// permanents; 2 (n + 8) u times the permanents' double sum covers both with room for its own rounding
// (for n < 2^40). Where that bound is not finite or so small that products may underflow, the sum is
// taken exactly (CGAL's Mpzf: exact sums and products of doubles).
int volumeSignOf(const KerfMesh& mesh, const std::vector<std::uint32_t>& triangles) {
    if (triangles.empty()) {
        return 0;
    }
    const auto at = [&mesh](std::uint32_t v) -> const Vec3<double>& { return mesh.vertices[v].position; };
    const Vec3<double> o = at(mesh.triangles[triangles[0]].corners[0]);
    double sum = 0.0;
    double permanents = 0.0;
    for (const std::uint32_t t : triangles) {
        const auto& c = mesh.triangles[t].corners;
        const Vec3<double> u = at(c[0]) - o;
        const Vec3<double> v = at(c[1]) - o;
        const Vec3<double> w = at(c[2]) - o;
        const double vxwy = v.x * w.y;
        const double vywx = v.y * w.x;
        const double wxuy = w.x * u.y;
        const double wyux = w.y * u.x;
        const double uxvy = u.x * v.y;
        const double uyvx = u.y * v.x;
        sum += u.z * (vxwy - vywx) + v.z * (wxuy - wyux) + w.z * (uxvy - uyvx);
        permanents += (std::fabs(vxwy) + std::fabs(vywx)) * std::fabs(u.z) +
                      (std::fabs(wxuy) + std::fabs(wyux)) * std::fabs(v.z) +
                      (std::fabs(uxvy) + std::fabs(uyvx)) * std::fabs(w.z);
    }
    const double bound = 2.0 * (static_cast<double>(triangles.size()) + 8.0) * 0x1p-53 * permanents;
    if (bound >= 0x1p-900 && std::isfinite(bound) && std::isfinite(sum)) {
        if (sum > bound) {
            return 1;
        }
        if (-sum > bound) {
            return -1;
        }
    }
    using Exact = CGAL::Mpzf;
    Exact total(0.0);
    const Exact ox(o.x);
    const Exact oy(o.y);
    const Exact oz(o.z);
    for (const std::uint32_t t : triangles) {
        const auto& c = mesh.triangles[t].corners;
        const Exact ux = Exact(at(c[0]).x) - ox;
        const Exact uy = Exact(at(c[0]).y) - oy;
        const Exact uz = Exact(at(c[0]).z) - oz;
        const Exact vx = Exact(at(c[1]).x) - ox;
        const Exact vy = Exact(at(c[1]).y) - oy;
        const Exact vz = Exact(at(c[1]).z) - oz;
        const Exact wx = Exact(at(c[2]).x) - ox;
        const Exact wy = Exact(at(c[2]).y) - oy;
        const Exact wz = Exact(at(c[2]).z) - oz;
        total = total + uz * (vx * wy - vy * wx) + vz * (wx * uy - wy * ux) + wz * (ux * vy - uy * vx);
    }
    return total.sign() > 0 ? 1 : (total.sign() < 0 ? -1 : 0);
}

// The exact sign of the orientation of (a, b, p) seen along x (coordinates y, z), with p moved to
// (p.y + e, p.z + e^2) for an infinitesimal e > 0: +1 when p lies left of the line from a to b, -1 right
// of it; 0 only when a and b coincide in (y, z). The move decides where p lies on the line: the term of
// e, -(b.z - a.z), first, then the term of e^2, (b.y - a.y).
int movedSide(const Vec3<double>& a, const Vec3<double>& b, const Vec3<double>& p) {
    const int side = orientationSeenAlong(a, b, p, 0);
    if (side != 0) {
        return side;
    }
    if (b.z != a.z) {
        return b.z > a.z ? -1 : 1;
    }
    if (b.y != a.y) {
        return b.y > a.y ? 1 : -1;
    }
    return 0;
}

// Exact: does the ray from p along +x, moved to (p.y + e, p.z + e^2) for an infinitesimal e > 0, cross
// the triangle (a, b, c)? Moved so, the ray passes no edge and no corner of any triangle, and misses
// every triangle parallel to it: it crosses a triangle when p's image lies inside the triangle's image
// in the (y, z) plane (the three moved sides agree) and the triangle's plane lies ahead of p along +x.
bool movedRayCrosses(const Vec3<double>& p, const Vec3<double>& a, const Vec3<double>& b,
                     const Vec3<double>& c) {
    if (std::max({a.x, b.x, c.x}) < p.x || p.y < std::min({a.y, b.y, c.y}) ||
        p.y > std::max({a.y, b.y, c.y}) || p.z < std::min({a.z, b.z, c.z}) ||
        p.z > std::max({a.z, b.z, c.z})) {
        return false;
    }
    const int side = movedSide(a, b, p);
    if (side == 0 || movedSide(b, c, p) != side || movedSide(c, a, p) != side) {
        return false;
    }
    // side is the sign of the normal's x component n.x, n = (b - a) x (c - a); the plane lies ahead when
    // n . (p - a) has the other sign. For p in the plane the move decides: n . (0, e, e^2) = n.y e + n.z e^2.
    int height = orientationSign(a, b, c, p);
    if (height == 0) {
        height = orientationSeenAlong(a, b, c, 1); // n.y
    }
    if (height == 0) {
        height = orientationSeenAlong(a, b, c, 2); // n.z
    }
    return height == -side;
}

// Exact: does the closed shell of `triangles` enclose p, which it does not pass through? The moved ray
// from p crosses it an odd number of times.
bool shellEncloses(const KerfMesh& mesh, const std::vector<std::uint32_t>& triangles, const Vec3<double>& p) {
    bool inside = false;
    for (const std::uint32_t t : triangles) {
        const auto& c = mesh.triangles[t].corners;
        if (movedRayCrosses(p, mesh.vertices[c[0]].position, mesh.vertices[c[1]].position,
                            mesh.vertices[c[2]].position)) {
            inside = !inside;
        }
    }
    return inside;
}

// Whether box `inner` lies in the closed box `outer`.
bool boxWithin(const Box3& inner, const Box3& outer) {
    for (int axis = 0; axis < 3; ++axis) {
        if (!(outer.low[axis] <= inner.low[axis] && inner.high[axis] <= outer.high[axis])) {
            return false;
        }
    }
    return true;
}

// "no other shell", "1 other shell", "3 other shells".
std::string otherShellsText(std::size_t count) {
    if (count == 0) {
        return "no other shell";
    }
    return std::to_string(count) + (count == 1 ? " other shell" : " other shells");
}

} // namespace

std::string faultText(const SurfaceFault& fault) {
    switch (fault.kind) {
    case SurfaceFault::Kind::FaceListedTwice:
        return "a face listed twice";
    case SurfaceFault::Kind::TwoSidedSheet:
        return "a face listed twice, once each way (a two-sided sheet)";
    case SurfaceFault::Kind::CrowdedEdge:
        return "an edge used by " + std::to_string(fault.count) + " triangles";
    case SurfaceFault::Kind::FoldedNeighbours:
        return "two triangles folded onto each other";
    case SurfaceFault::Kind::EdgeMeetsTriangle:
        return "an edge meeting a triangle";
    case SurfaceFault::Kind::EdgeInTrianglePlane:
        return "an edge meeting a triangle in its plane";
    case SurfaceFault::Kind::PinchedVertex:
        return "a vertex joining " + std::to_string(fault.count) + " separate fans of triangles";
    case SurfaceFault::Kind::OutwardShellInside:
        return "an outward shell inside " + otherShellsText(fault.count) + " (a void must face inward)";
    case SurfaceFault::Kind::InwardShellOutside:
        return "an inward shell inside " + otherShellsText(fault.count) + " (a solid must face outward)";
    case SurfaceFault::Kind::FlatShell:
        return "a closed shell enclosing no volume";
    }
    return "";
}

std::string pointText(const Vec3<double>& point) {
    std::ostringstream text;
    text << std::setprecision(9) << "(" << point.x << ", " << point.y << ", " << point.z << ")";
    return text.str();
}

std::vector<std::uint32_t> dropUnusedVertices(KerfMesh& mesh) {
    std::vector<bool> used(mesh.vertices.size(), false);
    for (const KerfMesh::Tri& tri : mesh.triangles) {
        for (std::uint32_t corner : tri.corners) {
            used[corner] = true;
        }
    }
    std::vector<std::uint32_t> kept;
    std::vector<std::uint32_t> index(mesh.vertices.size(), INVALID_INDEX);
    for (std::uint32_t v = 0; v < mesh.vertices.size(); ++v) {
        if (used[v]) {
            index[v] = static_cast<std::uint32_t>(kept.size());
            mesh.vertices[kept.size()] = mesh.vertices[v];
            kept.push_back(v);
        }
    }
    mesh.vertices.resize(kept.size());
    for (KerfMesh::Tri& tri : mesh.triangles) {
        for (std::uint32_t& corner : tri.corners) {
            corner = index[corner];
        }
    }
    return kept;
}

SurfaceCheck::SurfaceCheck(const KerfMesh& mesh) : m_mesh(mesh) {
    const std::size_t vertexCount = mesh.vertices.size();
    m_first.assign(vertexCount + 1, 0);
    for (const KerfMesh::Tri& tri : mesh.triangles) {
        for (int k = 0; k < 3; ++k) {
            ++m_first[std::min(tri.corners[k], tri.corners[(k + 1) % 3]) + 1];
        }
    }
    for (std::size_t v = 0; v < vertexCount; ++v) {
        m_first[v + 1] += m_first[v];
    }
    m_sides.resize(m_first[vertexCount]);
    std::vector<std::uint32_t> fill(m_first.begin(), m_first.end() - 1);
    for (std::uint32_t t = 0; t < mesh.triangles.size(); ++t) {
        const auto& c = mesh.triangles[t].corners;
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = c[k];
            const std::uint32_t b = c[(k + 1) % 3];
            m_sides[fill[std::min(a, b)]++] = {std::max(a, b), t, a < b};
        }
    }
    for (std::size_t v = 0; v < vertexCount; ++v) {
        std::sort(m_sides.begin() + m_first[v], m_sides.begin() + m_first[v + 1],
                  [](const Side& x, const Side& y) {
                      return x.higher < y.higher || (x.higher == y.higher && x.triangle < y.triangle);
                  });
    }
}

template <class Action>
void SurfaceCheck::forEachEdge(Action action) const {
    for (std::uint32_t v = 0; v + 1 < m_first.size(); ++v) {
        for (std::uint32_t k = m_first[v]; k < m_first[v + 1];) {
            std::uint32_t end = k + 1;
            while (end < m_first[v + 1] && m_sides[end].higher == m_sides[k].higher) {
                ++end;
            }
            if (!action(v, m_sides[k].higher, k, end)) {
                return;
            }
            k = end;
        }
    }
}

bool SurfaceCheck::closed() const {
    bool balanced = true;
    forEachEdge([&](std::uint32_t, std::uint32_t, std::uint32_t begin, std::uint32_t end) {
        int runs = 0;
        for (std::uint32_t k = begin; k < end; ++k) {
            runs += m_sides[k].forward ? 1 : -1;
        }
        balanced = runs == 0;
        return balanced;
    });
    return balanced;
}

std::optional<SurfaceFault> SurfaceCheck::nonManifoldFault() const {
    const KerfMesh& mesh = m_mesh;
    const auto& triangles = mesh.triangles;
    // Faces listed twice: two triangles along one edge with one third corner have the same vertices.
    // The repeat of lowest index wins.
    std::uint32_t repeated = INVALID_INDEX;
    std::uint32_t original = INVALID_INDEX;
    forEachEdge([&](std::uint32_t a, std::uint32_t b, std::uint32_t begin, std::uint32_t end) {
        for (std::uint32_t i = begin; i < end; ++i) {
            const std::uint32_t t = m_sides[i].triangle;
            const std::uint32_t x = thirdCorner(triangles[t].corners, a, b);
            for (std::uint32_t j = i + 1; j < end; ++j) {
                const std::uint32_t u = m_sides[j].triangle;
                if (thirdCorner(triangles[u].corners, a, b) == x && u < repeated) {
                    repeated = u; // the sides are in triangle order: t < u
                    original = t;
                }
            }
        }
        return true;
    });
    if (repeated != INVALID_INDEX) {
        return repeatedFaceFault(mesh, original, repeated);
    }
    // Edges used by more than two triangles: the lowest (lower end, higher end).
    std::optional<SurfaceFault> fault;
    forEachEdge([&](std::uint32_t a, std::uint32_t b, std::uint32_t begin, std::uint32_t end) {
        if (end - begin > 2) {
            fault = SurfaceFault{SurfaceFault::Kind::CrowdedEdge, end - begin,
                                 (mesh.vertices[a].position + mesh.vertices[b].position) / 2.0};
            return false;
        }
        return true;
    });
    if (fault) {
        return fault;
    }
    return pinchedVertex();
}

std::optional<SurfaceFault> SurfaceCheck::pinchedVertex() const {
    // The corners (triangle t, corner k as 3 t + k) around a vertex fall into fans: two triangles along
    // an edge join their corners at both its ends.
    const auto& triangles = m_mesh.triangles;
    UnionFind fans(static_cast<std::uint32_t>(3 * triangles.size()));
    const auto cornerOf = [&triangles](std::uint32_t t, std::uint32_t v) {
        const auto& c = triangles[t].corners;
        return 3 * t + (c[0] == v ? 0u : (c[1] == v ? 1u : 2u));
    };
    forEachEdge([&](std::uint32_t a, std::uint32_t b, std::uint32_t begin, std::uint32_t end) {
        for (std::uint32_t k = begin + 1; k < end; ++k) {
            const std::uint32_t t = m_sides[begin].triangle;
            const std::uint32_t u = m_sides[k].triangle;
            fans.unite(cornerOf(t, a), cornerOf(u, a));
            fans.unite(cornerOf(t, b), cornerOf(u, b));
        }
        return true;
    });
    std::vector<std::uint32_t> fanCount(m_mesh.vertices.size(), 0);
    for (std::uint32_t corner = 0; corner < 3 * triangles.size(); ++corner) {
        if (fans.find(corner) == corner) {
            ++fanCount[triangles[corner / 3].corners[corner % 3]];
        }
    }
    for (std::uint32_t v = 0; v < fanCount.size(); ++v) {
        if (fanCount[v] > 1) {
            return SurfaceFault{SurfaceFault::Kind::PinchedVertex, fanCount[v], m_mesh.vertices[v].position};
        }
    }
    return std::nullopt;
}

std::vector<std::uint32_t> SurfaceCheck::shellOfTriangles() const {
    const auto& triangles = m_mesh.triangles;
    UnionFind shells(static_cast<std::uint32_t>(triangles.size()));
    forEachEdge([&](std::uint32_t, std::uint32_t, std::uint32_t begin, std::uint32_t end) {
        for (std::uint32_t k = begin + 1; k < end; ++k) {
            shells.unite(m_sides[begin].triangle, m_sides[k].triangle);
        }
        return true;
    });
    std::vector<std::uint32_t> shellOfRoot(triangles.size(), INVALID_INDEX);
    std::vector<std::uint32_t> shellOf(triangles.size());
    std::uint32_t count = 0;
    for (std::uint32_t t = 0; t < triangles.size(); ++t) {
        std::uint32_t& shell = shellOfRoot[shells.find(t)];
        if (shell == INVALID_INDEX) {
            shell = count++;
        }
        shellOf[t] = shell;
    }
    return shellOf;
}

int SurfaceCheck::volumeSign() const {
    std::vector<std::uint32_t> all(m_mesh.triangles.size());
    for (std::uint32_t t = 0; t < all.size(); ++t) {
        all[t] = t;
    }
    return volumeSignOf(m_mesh, all);
}

std::optional<SurfaceFault> SurfaceCheck::shellFault() const {
    const KerfMesh& mesh = m_mesh;
    const std::vector<std::uint32_t> shellOf = shellOfTriangles();
    std::vector<std::vector<std::uint32_t>> members;
    std::vector<Box3> boxes;
    for (std::uint32_t t = 0; t < shellOf.size(); ++t) {
        if (shellOf[t] == members.size()) {
            members.emplace_back();
            boxes.emplace_back();
        }
        members[shellOf[t]].push_back(t);
        for (const std::uint32_t corner : mesh.triangles[t].corners) {
            const Vec3<double>& p = mesh.vertices[corner].position;
            boxes[shellOf[t]] = boxUnion(boxes[shellOf[t]], Box3(p, p));
        }
    }
    // A shell's first corner, and how many other shells enclose it: a vertex of a shell lies inside
    // another exactly when the whole shell does (shells neither touch nor cross), and then its box lies
    // in the other's. The pairs of overlapping boxes come from the grid of the contact search, so that
    // many shells side by side cost no more than their number.
    const auto cornerOf = [&](std::size_t shell) -> const Vec3<double>& {
        return mesh.vertices[mesh.triangles[members[shell][0]].corners[0]].position;
    };
    std::vector<std::size_t> depth(members.size(), 0);
    forOverlappingBoxes(boxes, [&](std::uint32_t i, std::uint32_t j) {
        for (const auto& [inner, outer] : {std::pair(i, j), std::pair(j, i)}) {
            if (boxWithin(boxes[inner], boxes[outer]) &&
                shellEncloses(mesh, members[outer], cornerOf(inner))) {
                ++depth[inner];
            }
        }
        return true;
    });
    for (std::size_t shell = 0; shell < members.size(); ++shell) {
        const int sign = volumeSignOf(mesh, members[shell]);
        if (sign == 0) {
            return SurfaceFault{SurfaceFault::Kind::FlatShell, 0, cornerOf(shell)};
        }
        if ((sign > 0) != (depth[shell] % 2 == 0)) {
            return SurfaceFault{sign > 0 ? SurfaceFault::Kind::OutwardShellInside
                                         : SurfaceFault::Kind::InwardShellOutside,
                                depth[shell], cornerOf(shell)};
        }
    }
    return std::nullopt;
}

std::optional<SurfaceFault> SurfaceCheck::selfContact() const {
    const KerfMesh& mesh = m_mesh;
    if (mesh.triangles.empty()) {
        return std::nullopt;
    }
    const auto& triangles = mesh.triangles;
    const auto at = [&mesh](std::uint32_t v) -> const Vec3<double>& { return mesh.vertices[v].position; };

    // Folded neighbours, and the owner of every edge: the first triangle along it, which tests it.
    std::vector<std::uint8_t> owned(triangles.size(), 0); // bit k: side k (corner k to k + 1)
    std::optional<SurfaceFault> fault;
    forEachEdge([&](std::uint32_t a, std::uint32_t b, std::uint32_t begin, std::uint32_t end) {
        if (end - begin == 2) {
            const std::uint32_t x = thirdCorner(triangles[m_sides[begin].triangle].corners, a, b);
            const std::uint32_t y = thirdCorner(triangles[m_sides[begin + 1].triangle].corners, a, b);
            if (folded(mesh, a, b, x, y)) {
                fault = SurfaceFault{SurfaceFault::Kind::FoldedNeighbours, 0, (at(a) + at(b)) / 2.0};
                return false;
            }
        }
        const std::uint32_t owner = m_sides[begin].triangle;
        const auto& c = triangles[owner].corners;
        for (int k = 0; k < 3; ++k) {
            if ((c[k] == a && c[(k + 1) % 3] == b) || (c[k] == b && c[(k + 1) % 3] == a)) {
                owned[owner] |= static_cast<std::uint8_t>(1u << k);
            }
        }
        return true;
    });
    if (fault) {
        return fault;
    }

    // Pairs of triangles whose boxes overlap: each tests the edges it owns against the other, when they
    // share no vertex with it.
    std::vector<Box3> boxes;
    boxes.reserve(triangles.size());
    for (std::uint32_t t = 0; t < triangles.size(); ++t) {
        const auto& c = triangles[t].corners;
        boxes.emplace_back(componentMin(componentMin(at(c[0]), at(c[1])), at(c[2])),
                           componentMax(componentMax(at(c[0]), at(c[1])), at(c[2])));
    }
    std::vector<std::int8_t> flat(triangles.size(), -1); // unknown, then 0 or 1
    const auto hasArea = [&](std::uint32_t t) {
        if (flat[t] < 0) {
            const auto& c = triangles[t].corners;
            flat[t] =
                CGAL::collinear(checkPoint(at(c[0])), checkPoint(at(c[1])), checkPoint(at(c[2]))) ? 1 : 0;
        }
        return flat[t] == 0;
    };
    std::vector<PlaneOf> planes(triangles.size());
    for (std::uint32_t t = 0; t < triangles.size(); ++t) {
        const auto& c = triangles[t].corners;
        planes[t] = PlaneOf(at(c[0]), at(c[1]), at(c[2]));
    }
    // The edges of t in `edgeMask` (bit k: from corner k to corner k + 1) against u; the sides of t's
    // corners of u's plane are filtered once.
    const auto testEdges = [&](std::uint32_t t, std::uint32_t u, unsigned edgeMask) {
        const auto& c = triangles[t].corners;
        const auto& d = triangles[u].corners;
        std::array<int, 3> side{3, 3, 3}; // 3: not filtered yet
        const auto sideOfCorner = [&](int k) {
            if (side[k] == 3) {
                side[k] = sideFilter(planes[u], at(c[k]));
            }
            return side[k];
        };
        for (int k = 0; k < 3; ++k) {
            if ((edgeMask & (1u << k)) == 0) {
                continue;
            }
            const Vec3<double>& a = at(c[k]);
            const Vec3<double>& b = at(c[(k + 1) % 3]);
            if (!boxesOverlap(Box3(componentMin(a, b), componentMax(a, b)), boxes[u])) {
                continue;
            }
            const int sideA = sideOfCorner(k);
            const int sideB = sideOfCorner((k + 1) % 3);
            if ((sideA == sideB && sideA != ORIENTATION_UNDECIDED) || !hasArea(u)) {
                continue;
            }
            if (std::optional<SurfaceFault> contact =
                    edgeTriangleContact(a, b, at(d[0]), at(d[1]), at(d[2]), sideA, sideB)) {
                fault = contact;
                return false;
            }
        }
        return true;
    };
    // The owned edges of a triangle that do not touch the other: bit k unless corner k or k + 1 is
    // shared (bit k of `shared`).
    const auto untouched = [](unsigned ownedMask, unsigned shared) {
        const unsigned touched = shared | ((shared >> 1) | (shared << 2)); // corner k + 1 touches edge k
        return ownedMask & ~touched & 7u;
    };
    forOverlappingBoxes(boxes, [&](std::uint32_t t, std::uint32_t u) {
        const auto& c = triangles[t].corners;
        const auto& d = triangles[u].corners;
        unsigned sharedT = 0;
        unsigned sharedU = 0;
        for (int k = 0; k < 3; ++k) {
            for (int m = 0; m < 3; ++m) {
                if (c[k] == d[m]) {
                    sharedT |= 1u << k;
                    sharedU |= 1u << m;
                }
            }
        }
        const unsigned edgesT = untouched(owned[t], sharedT);
        const unsigned edgesU = untouched(owned[u], sharedU);
        return (edgesT == 0 || testEdges(t, u, edgesT)) && (edgesU == 0 || testEdges(u, t, edgesU));
    });
    return fault;
}

} // namespace OrvikKerf
