#include "kerf/mesh/boolproblem.h"

#include "kerf/box3.h"
#include "kerf/isct/isctproblem.h"
#include "kerf/isct/trianglecontact.h"
#include "kerf/mesh/topocache.h"
#include "kerf/mesh/unionfind.h"
#include "kerf/orientation.h"
#include "kerf/random.h"
#include "kerf/report.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace OrvikKerf {

namespace {

// A classifier's answer: by the operand and inside bits, or for a coincident triangle by its facing
// (BOOL_ON_SAME, BOOL_ON_OPPOSITE) and operand.
TriCode classifyBy(std::uint8_t boolFlags, const TriCode (&byBits)[4], const TriCode (&same)[2],
                   const TriCode (&opposite)[2]) {
    if ((boolFlags & BOOL_ON_SAME) != 0) {
        return same[boolFlags & BOOL_OPERAND];
    }
    if ((boolFlags & BOOL_ON_OPPOSITE) != 0) {
        return opposite[boolFlags & BOOL_OPERAND];
    }
    return byBits[boolFlags & 3u];
}

constexpr std::uint8_t BOOL_ON_OTHER = BOOL_ON_SAME | BOOL_ON_OPPOSITE;

} // namespace

TriCode classifyUnion(std::uint8_t boolFlags) {
    return classifyBy(boolFlags, {TRI_KEEP, TRI_KEEP, TRI_DELETE, TRI_DELETE}, {TRI_KEEP, TRI_DELETE},
                      {TRI_DELETE, TRI_DELETE});
}

TriCode classifyDifference(std::uint8_t boolFlags) {
    return classifyBy(boolFlags, {TRI_KEEP, TRI_DELETE, TRI_DELETE, TRI_FLIP}, {TRI_DELETE, TRI_DELETE},
                      {TRI_KEEP, TRI_DELETE});
}

TriCode classifyIntersection(std::uint8_t boolFlags) {
    return classifyBy(boolFlags, {TRI_DELETE, TRI_DELETE, TRI_KEEP, TRI_KEEP}, {TRI_KEEP, TRI_DELETE},
                      {TRI_DELETE, TRI_DELETE});
}

TriCode classifyXor(std::uint8_t boolFlags) {
    return classifyBy(boolFlags, {TRI_KEEP, TRI_KEEP, TRI_FLIP, TRI_FLIP}, {TRI_DELETE, TRI_DELETE},
                      {TRI_DELETE, TRI_DELETE});
}

TriCode classifySecondOfPair(std::uint8_t boolFlags) {
    return (boolFlags & BOOL_OPERAND) != 0 ? TRI_KEEP : TRI_DELETE;
}

namespace {

using Point = Vec3<double>;

// The half of the turn about the edge from p to q, counted counter-clockwise (about q - p) from the
// half-plane through r, that the half-plane through z lies in: 0 for [0, pi), 1 for [pi, 2 pi). `side`
// is orientation3(p, q, r, z). Exact.
int halfAbout(const BoundedPoint& p, const BoundedPoint& q, const BoundedPoint& r, const BoundedPoint& z,
              int side) {
    if (side != 0) {
        return side > 0 ? 0 : 1;
    }
    return sideInPlane(p, q, r, z) > 0 ? 0 : 1;
}

// Half-planes about the edge from p to q compared by their angle counter-clockwise from the half-plane
// through r: -1, 0 or +1 as the one through x comes before, with or after the one through y, given the
// halves they lie in (halfAbout). Exact.
int compareAbout(const BoundedPoint& p, const BoundedPoint& q, const BoundedPoint& x, int halfX,
                 const BoundedPoint& y, int halfY) {
    if (halfX != halfY) {
        return halfX < halfY ? -1 : 1;
    }
    // In one half, y follows x when it turns counter-clockwise from it (by less than pi).
    return -orientation3(p, q, x, y);
}

// Whether, at the edge from p to q where two triangles of each operand meet, the operand whose
// triangles' third corners are r and end passes through the other, whose third corners are x0 and x1:
// the other's two half-planes lie on different sides of ours. True when it cannot be told (a third
// corner on another's half-plane), as the flood always assumed. Decided on the exact points of the
// split, not on their rounded coordinates: where the operands meet at a small angle, rounding alone can
// turn a crossing into a touch. Reversing the edge (p and q swapped) turns every half-plane's order
// about it around, which leaves the answer as it is.
bool operandsCrossAt(const BoundedPoint& p, const BoundedPoint& q, const BoundedPoint& r,
                     const BoundedPoint& end, const BoundedPoint& x0, const BoundedPoint& x1) {
    // Each of theirs strictly between our two half-planes (counter-clockwise from the first), or
    // strictly outside; on one of ours it cannot be told.
    // The halves of r and of the end are found once; in one half with r, x follows r by the turn
    // orientation3(p, q, r, x) that gave x's half.
    bool inside[2] = {false, false};
    const int halfR = halfAbout(p, q, r, r, 0);
    const int halfEnd = halfAbout(p, q, r, end, orientation3(p, q, r, end));
    const BoundedPoint* theirs[2] = {&x0, &x1};
    for (int k = 0; k < 2; ++k) {
        const BoundedPoint& x = *theirs[k];
        const int sideX = orientation3(p, q, r, x);
        const int halfX = halfAbout(p, q, r, x, sideX);
        const int fromFirst = halfR != halfX ? (halfR < halfX ? -1 : 1) : -sideX;
        if (fromFirst == 0) {
            return true;
        }
        const int toEnd = compareAbout(p, q, x, halfX, end, halfEnd);
        if (toEnd == 0) {
            return true;
        }
        inside[k] = fromFirst < 0 && toEnd < 0;
    }
    return inside[0] != inside[1];
}

// An exact point as three rational coordinates.
using RationalPoint = std::array<mpq_class, 3>;

RationalPoint rationalOf(const ExactPoint& p) {
    RationalPoint r;
    for (int k = 0; k < 3; ++k) {
        r[k] = mpq_class(p[k], p[3]);
        r[k].canonicalize();
    }
    return r;
}

RationalPoint minus(const RationalPoint& a, const RationalPoint& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

RationalPoint crossOf(const RationalPoint& a, const RationalPoint& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

int signOf(const mpq_class& x) {
    return sgn(x);
}

int dotSign(const RationalPoint& a, const RationalPoint& b) {
    return signOf(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
}

// Whether, at the edge (i, j) of the two operands, the operand of triangles `ours` passes through the
// other (`theirs`): the other's two half-planes lie on different sides of ours. True when it cannot
// be told (not two triangles of each, or a third corner on another's half-plane), as the flood always
// assumed. Decided exactly on each triangle's own exact corners as the split built it (cornerOf:
// triangle and vertex to the exact point), not on their rounded coordinates: where the operands meet
// at a small angle, rounding alone can turn a crossing into a touch. Where points of distinct exact
// positions rounded to one vertex, the triangles at the edge were built on different exact ends: each
// triangle's half-plane is taken as the direction, across the edge's line (that of ours[0]), in which
// its own plane runs towards its own third corner, so that every triangle is seen as its problem
// built it.
template <class V, class T, class CornerOf>
bool operandsCrossAtOwnCorners(const Mesh<V, T>& mesh, std::uint32_t i, std::uint32_t j,
                               const std::vector<std::uint32_t>& ours,
                               const std::vector<std::uint32_t>& theirs, const CornerOf& cornerOf) {
    if (ours.size() != 2 || theirs.size() != 2) {
        return true;
    }
    const auto apexOf = [&](std::uint32_t t) {
        for (const std::uint32_t c : mesh.triangles[t].corners) {
            if (c != i && c != j) {
                return c;
            }
        }
        return i;
    };
    const RationalPoint axis = minus(rationalOf(cornerOf(ours[0], j)), rationalOf(cornerOf(ours[0], i)));
    // The half-plane of triangle t: in its own plane, across the axis, towards its third corner.
    // Zero when its plane holds the axis's direction or its third corner lies on its edge.
    const auto halfPlane = [&](std::uint32_t t) -> std::optional<RationalPoint> {
        const RationalPoint p = rationalOf(cornerOf(t, i));
        const RationalPoint q = rationalOf(cornerOf(t, j));
        const RationalPoint r = rationalOf(cornerOf(t, apexOf(t)));
        const RationalPoint toApex = minus(r, p);
        RationalPoint h = crossOf(crossOf(minus(q, p), toApex), axis);
        const int towards = dotSign(h, toApex);
        if (towards == 0) {
            return std::nullopt;
        }
        if (towards < 0) {
            for (mpq_class& x : h) {
                x = -x;
            }
        }
        return h;
    };
    const auto hr = halfPlane(ours[0]);
    const auto hEnd = halfPlane(ours[1]);
    if (!hr || !hEnd) {
        return true;
    }
    // The turn about the axis from u to v: +1 counter-clockwise (by less than pi), -1 clockwise, 0 when
    // they are one direction or opposite ones.
    const auto turn = [&axis](const RationalPoint& u, const RationalPoint& v) {
        return dotSign(axis, crossOf(u, v));
    };
    // The half of the turn, counter-clockwise from hr, that h lies in: 0 for [0, pi), 1 for [pi, 2 pi).
    const auto halfOf = [&](const RationalPoint& h, int side) {
        if (side != 0) {
            return side > 0 ? 0 : 1;
        }
        return dotSign(*hr, h) > 0 ? 0 : 1;
    };
    const int halfEnd = halfOf(*hEnd, turn(*hr, *hEnd));
    // Each of theirs strictly between our two half-planes (counter-clockwise from the first), or
    // strictly outside; on one of ours it cannot be told.
    bool inside[2] = {false, false};
    for (int k = 0; k < 2; ++k) {
        const auto hx = halfPlane(theirs[k]);
        if (!hx) {
            return true;
        }
        const int sideX = turn(*hr, *hx);
        const int halfX = halfOf(*hx, sideX);
        const int fromFirst = halfX != 0 ? -1 : -sideX;
        if (fromFirst == 0) {
            return true;
        }
        const int toEnd = halfX != halfEnd ? (halfX < halfEnd ? -1 : 1) : -turn(*hx, *hEnd);
        if (toEnd == 0) {
            return true;
        }
        inside[k] = fromFirst < 0 && toEnd < 0;
    }
    return inside[0] != inside[1];
}

// For every triangle, whether it lies on a triangle of the other operand with the same three
// vertices, and how: BOOL_ON_SAME when the two run their corners in the same cyclic order,
// BOOL_ON_OPPOSITE when not, 0 otherwise. Pairs are matched in triangle order. Only triangles whose
// corners both operands use can be such a pair.
template <class Tri>
std::vector<std::uint8_t> coincidentMarks(const std::vector<Tri>& triangles, std::size_t vertexCount) {
    std::vector<std::uint8_t> marks(triangles.size(), 0);
    std::vector<std::uint8_t> usedBy(vertexCount, 0); // bit 0: first operand, bit 1: second
    for (const Tri& tri : triangles) {
        for (const std::uint32_t c : tri.corners) {
            usedBy[c] |= static_cast<std::uint8_t>(1u << (tri.triangleData.boolFlags & BOOL_OPERAND));
        }
    }
    // Those triangles by their sorted corners, then index: equal corner sets stand together.
    std::vector<std::pair<std::array<std::uint32_t, 3>, std::uint32_t>> byCorners;
    for (std::uint32_t t = 0; t < triangles.size(); ++t) {
        std::array<std::uint32_t, 3> key = triangles[t].corners;
        if (usedBy[key[0]] == 3 && usedBy[key[1]] == 3 && usedBy[key[2]] == 3) {
            std::sort(key.begin(), key.end());
            byCorners.emplace_back(key, t);
        }
    }
    std::sort(byCorners.begin(), byCorners.end());
    for (std::size_t begin = 0; begin < byCorners.size();) {
        std::size_t end = begin + 1;
        while (end < byCorners.size() && byCorners[end].first == byCorners[begin].first) {
            ++end;
        }
        for (std::size_t i = begin; i < end; ++i) {
            for (std::size_t j = i + 1; j < end; ++j) {
                const std::uint32_t ti = byCorners[i].second;
                const std::uint32_t tj = byCorners[j].second;
                const auto& a = triangles[ti];
                const auto& b = triangles[tj];
                if (marks[ti] != 0 || marks[tj] != 0 ||
                    ((a.triangleData.boolFlags ^ b.triangleData.boolFlags) & BOOL_OPERAND) == 0) {
                    continue;
                }
                // Same cyclic order: b's corners are a rotation of a's.
                bool same = false;
                for (int r = 0; r < 3; ++r) {
                    same = same || (b.corners[0] == a.corners[r] && b.corners[1] == a.corners[(r + 1) % 3]);
                }
                marks[ti] = marks[tj] = same ? BOOL_ON_SAME : BOOL_ON_OPPOSITE;
            }
        }
        begin = end;
    }
    return marks;
}

} // namespace

namespace {

using ExactPredicates = CGAL::Exact_predicates_inexact_constructions_kernel;
using PredicatePoint = ExactPredicates::Point_3;

PredicatePoint predicatePoint(const Point& p) {
    return PredicatePoint(p.x, p.y, p.z);
}

// Exact: does p, which lies in the plane of the triangle (q0, q1, q2) (corners not on one line), lie in
// the closed triangle?
bool inClosedTriangle(const PredicatePoint& q0, const PredicatePoint& q1, const PredicatePoint& q2,
                      const PredicatePoint& p) {
    return CGAL::coplanar_orientation(q0, q1, q2, p) != CGAL::NEGATIVE &&
           CGAL::coplanar_orientation(q1, q2, q0, p) != CGAL::NEGATIVE &&
           CGAL::coplanar_orientation(q2, q0, q1, p) != CGAL::NEGATIVE;
}

// The three corners sorted, as the key of a triangle's vertex set.
std::array<std::uint32_t, 3> sortedCorners(const std::array<std::uint32_t, 3>& corners) {
    std::array<std::uint32_t, 3> key = corners;
    std::sort(key.begin(), key.end());
    return key;
}

template <class V, class T>
std::vector<bool> usedVertices(const Mesh<V, T>& mesh) {
    std::vector<bool> used(mesh.vertices.size(), false);
    for (const auto& tri : mesh.triangles) {
        for (std::uint32_t corner : tri.corners) {
            used[corner] = true;
        }
    }
    return used;
}

// Appends second onto first, the glued vertices of second (glue, as glueCoincidentVertices gives it)
// replaced by their vertices of first; the other vertices of second are appended in order. Without
// glued vertices the same as appendDisjoint.
template <class V, class T>
void appendGlued(Mesh<V, T>& first, const Mesh<V, T>& second, const std::vector<std::uint32_t>& glue) {
    std::vector<std::uint32_t> index(second.vertices.size());
    first.vertices.reserve(first.vertices.size() + second.vertices.size());
    for (std::uint32_t v = 0; v < second.vertices.size(); ++v) {
        if (glue[v] != INVALID_INDEX) {
            index[v] = glue[v];
        } else {
            index[v] = static_cast<std::uint32_t>(first.vertices.size());
            first.vertices.push_back(second.vertices[v]);
        }
    }
    first.triangles.reserve(first.triangles.size() + second.triangles.size());
    for (const auto& source : second.triangles) {
        auto tri = source;
        for (std::uint32_t& corner : tri.corners) {
            corner = index[corner];
        }
        first.triangles.push_back(tri);
    }
}

} // namespace

template <class V, class T>
std::vector<std::uint32_t> glueCoincidentVertices(const Mesh<V, T>& first, const Mesh<V, T>& second) {
    std::vector<std::uint32_t> glue(second.vertices.size(), INVALID_INDEX);
    if (first.triangles.empty() || second.triangles.empty()) {
        return glue;
    }
    const std::vector<bool> usedFirst = usedVertices(first);
    const std::vector<bool> usedSecond = usedVertices(second);
    // The used vertices of first by position (compared exactly), then index.
    using Key = std::array<double, 3>;
    const auto keyOf = [](const Point& p) { return Key{p.x, p.y, p.z}; };
    std::vector<std::pair<Key, std::uint32_t>> byPosition;
    for (std::uint32_t v = 0; v < first.vertices.size(); ++v) {
        if (usedFirst[v]) {
            byPosition.emplace_back(keyOf(first.vertices[v].position), v);
        }
    }
    std::sort(byPosition.begin(), byPosition.end());
    // The used vertices of second at one position each, in index order, to find repeated positions.
    std::vector<Key> secondKeys;
    for (std::uint32_t v = 0; v < second.vertices.size(); ++v) {
        if (usedSecond[v]) {
            secondKeys.push_back(keyOf(second.vertices[v].position));
        }
    }
    std::sort(secondKeys.begin(), secondKeys.end());
    const auto countIn = [](const std::vector<Key>& keys, const Key& key) {
        const auto range = std::equal_range(keys.begin(), keys.end(), key);
        return range.second - range.first;
    };

    // Pairs: identical positions, each the only used vertex of its mesh there.
    std::vector<std::uint32_t> candidate(second.vertices.size(), INVALID_INDEX);
    bool anyCandidate = false;
    for (std::uint32_t v = 0; v < second.vertices.size(); ++v) {
        if (!usedSecond[v]) {
            continue;
        }
        const Key key = keyOf(second.vertices[v].position);
        const auto range =
            std::equal_range(byPosition.begin(), byPosition.end(), std::make_pair(key, std::uint32_t{0}),
                             [](const auto& x, const auto& y) { return x.first < y.first; });
        if (range.second - range.first != 1 || countIn(secondKeys, key) != 1) {
            continue;
        }
        candidate[v] = range.first->second;
        anyCandidate = true;
    }
    if (!anyCandidate) {
        return glue;
    }
    // Only the corners of triangles that become coincident are glued.
    std::vector<std::array<std::uint32_t, 3>> firstKeys;
    firstKeys.reserve(first.triangles.size());
    for (const auto& tri : first.triangles) {
        firstKeys.push_back(sortedCorners(tri.corners));
    }
    std::sort(firstKeys.begin(), firstKeys.end());
    for (const auto& tri : second.triangles) {
        std::array<std::uint32_t, 3> mapped{};
        bool all = true;
        for (int k = 0; k < 3; ++k) {
            mapped[k] = candidate[tri.corners[k]];
            all = all && mapped[k] != INVALID_INDEX;
        }
        if (!all || !std::binary_search(firstKeys.begin(), firstKeys.end(), sortedCorners(mapped))) {
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            glue[tri.corners[k]] = mapped[k];
        }
    }
    return glue;
}

template std::vector<std::uint32_t> glueCoincidentVertices(const Mesh<KerfVertex, KerfTriangle>&,
                                                           const Mesh<KerfVertex, KerfTriangle>&);

template <class V, class T>
Mesh<V, T>::BoolProblem::BoolProblem(Mesh& target) : mesh(&target) {}

template <class V, class T>
Mesh<V, T>::BoolProblem::BoolProblem(Mesh& second, const BoolProblem& first)
    : mesh(&second), edgeGraph(first.edgeGraph), inputVertexCount(first.inputVertexCount),
      inputTriangles(first.inputTriangles), sharedEdgeApexes(first.sharedEdgeApexes),
      splitPoints(first.splitPoints) {
    second = *first.mesh;
}

template <class V, class T>
Mesh<V, T>::BoolProblem::~BoolProblem() = default;

template <class V, class T>
void Mesh<V, T>::BoolProblem::prepare(Mesh& other, SplitRounding rounding) {
    forEachTriangle(*mesh, [](T& data, V&, V&, V&) { data.boolFlags = 0; });
    forEachTriangle(other, [](T& data, V&, V&, V&) { data.boolFlags = 1; });
    appendGlued(*mesh, other, glueCoincidentVertices(*mesh, other));
    // The second operand now lives on in the merged mesh: its own lists are handed back.
    std::vector<V>().swap(other.vertices);
    std::vector<Tri>().swap(other.triangles);
    inputTriangles = mesh->triangles;
    // The exact split keeps the input vertices in their places and order, but for second-operand
    // vertices it drops for first-operand ones at the same place: the input triangles follow it.
    {
        std::vector<std::uint32_t> vertexMap;
        splitBetweenOperands(*mesh, &vertexMap, &splitPoints, &cornerPoints, rounding);
        inputVertexCount = 0;
        for (const std::uint32_t now : vertexMap) {
            inputVertexCount = std::max(inputVertexCount, now + 1);
        }
        for (Tri& tri : inputTriangles) {
            for (std::uint32_t& corner : tri.corners) {
                corner = vertexMap[corner];
            }
        }
    }
    markSplitMesh();
}

template <class V, class T>
void Mesh<V, T>::BoolProblem::markSplitMesh() {
    auto& triangles = mesh->triangles;
    const auto triangleCount = static_cast<std::uint32_t>(triangles.size());

    // Marked on its own: the mesh is its own input.
    const bool afterPrepare = !inputTriangles.empty();
    if (!afterPrepare) {
        inputVertexCount = static_cast<std::uint32_t>(mesh->vertices.size());
        inputTriangles = triangles;
    }
    // Coincident triangles are answered by their facing; they take no part in components and flood.
    const std::vector<std::uint8_t> coincidentMark = coincidentMarks(triangles, mesh->vertices.size());
    const auto coincident = [&coincidentMark](std::uint32_t t) { return coincidentMark[t] != 0; };
    const auto operandOf = [&triangles](std::uint32_t t) -> std::uint8_t {
        return triangles[t].triangleData.boolFlags & BOOL_OPERAND;
    };

    // The exact point of a vertex, bounded: the one the split rounded it from, else its own coordinates.
    const auto exactOf = [this](std::uint32_t v) {
        if (const ExactPoint* exact = splitPoints.of(v)) {
            return BoundedPoint(*exact);
        }
        return BoundedPoint(mesh->vertices[v].position);
    };
    // The exact point of vertex v as triangle t was built on, where it is not the vertex's own: null
    // for the vertex's own (exactOf).
    const auto ownCorner = [this, &triangles](std::uint32_t t, std::uint32_t v) -> const ExactPoint* {
        for (int k = 0; k < 3; ++k) {
            if (triangles[t].corners[k] == v) {
                return cornerPoints.of(t, k);
            }
        }
        return nullptr;
    };
    // The same, bounded.
    const auto pointOf = [&](std::uint32_t t, std::uint32_t v) -> BoundedPoint {
        if (const ExactPoint* own = ownCorner(t, v)) {
            return BoundedPoint(*own);
        }
        return exactOf(v);
    };
    // The same, as an exact point of its own.
    const auto cornerOf = [&](std::uint32_t t, std::uint32_t v) -> ExactPoint {
        if (const ExactPoint* own = ownCorner(t, v)) {
            return *own;
        }
        if (const ExactPoint* exact = splitPoints.of(v)) {
            return *exact;
        }
        return exactPointOf(mesh->vertices[v].position);
    };
    // The third corner of triangle t along the edge (i, j).
    const auto apexOf = [&triangles](std::uint32_t t, std::uint32_t i, std::uint32_t j) {
        for (const std::uint32_t c : triangles[t].corners) {
            if (c != i && c != j) {
                return c;
            }
        }
        return i;
    };

    // Intersection edges: triangles of both operands meet there. Whether the operands cross there is
    // decided once per edge, on its entry from the lower vertex; the entry from the higher one, visited
    // later, copies it.
    edgeGraph = PackedEdgeGraph<BoolEdata>(*mesh);
    forEachEdge(edgeGraph, [&](std::uint32_t i, std::uint32_t j, PackedEdgeGraph<BoolEdata>::Entry& entry) {
        entry.edgeData.isIntersection = false;
        entry.edgeData.operandsCross = true;
        const auto ids = edgeGraph.triangles(entry);
        for (std::size_t k = 1; k < ids.size(); ++k) {
            if (triangles[ids[k]].triangleData.boolFlags != triangles[ids[0]].triangleData.boolFlags) {
                entry.edgeData.isIntersection = true;
                break;
            }
        }
        if (!entry.edgeData.isIntersection) {
            return;
        }
        if (j < i) {
            entry.edgeData.operandsCross = edgeGraph.entry(j, i).edgeData.operandsCross;
            return;
        }
        // Where the operands only touch along the edge (the split keeps exact contacts), the mark does
        // not change across it. Not two triangles of each operand: it cannot be told.
        std::uint32_t first[2];
        std::uint32_t second[2];
        std::size_t firstCount = 0;
        std::size_t secondCount = 0;
        for (const std::uint32_t id : ids) {
            if (coincident(id)) {
                continue;
            }
            if (operandOf(id) == 0) {
                if (firstCount < 2) {
                    first[firstCount] = id;
                }
                ++firstCount;
            } else {
                if (secondCount < 2) {
                    second[secondCount] = id;
                }
                ++secondCount;
            }
        }
        if (firstCount != 2 || secondCount != 2) {
            return;
        }
        // Each triangle's corners as the split built it: they differ from triangle to triangle only where
        // distinct exact points rounded to one vertex.
        const std::uint32_t at[4] = {first[0], first[1], second[0], second[1]};
        bool alike = true;
        for (const std::uint32_t t : at) {
            for (const std::uint32_t v : {i, j}) {
                const ExactPoint* own = ownCorner(t, v);
                const ExactPoint* reference = ownCorner(at[0], v);
                alike = alike && (own == reference ||
                                  (own != nullptr && reference != nullptr && samePoint(*own, *reference)));
            }
        }
        entry.edgeData.builtAlike = alike;
        if (alike) {
            const BoundedPoint p = pointOf(at[0], i);
            const BoundedPoint q = pointOf(at[0], j);
            const BoundedPoint a0 = pointOf(first[0], apexOf(first[0], i, j));
            const BoundedPoint a1 = pointOf(first[1], apexOf(first[1], i, j));
            const BoundedPoint b0 = pointOf(second[0], apexOf(second[0], i, j));
            const BoundedPoint b1 = pointOf(second[1], apexOf(second[1], i, j));
            entry.edgeData.operandsCross =
                operandsCrossAt(p, q, a0, a1, b0, b1) && operandsCrossAt(p, q, b0, b1, a0, a1);
            return;
        }
        const std::vector<std::uint32_t> ours{first[0], first[1]};
        const std::vector<std::uint32_t> theirs{second[0], second[1]};
        entry.edgeData.operandsCross = operandsCrossAtOwnCorners(*mesh, i, j, ours, theirs, cornerOf) &&
                                       operandsCrossAtOwnCorners(*mesh, i, j, theirs, ours, cornerOf);
    });

    // Stretches of curve: curve edges with two triangles of each operand, joined at vertices with no
    // other curve edge. An edge built on different exact ends takes the answer its stretch's edges
    // built alike agree on; a stretch that ends at a vertex with no other curve edge is a touch (no mark
    // can change across it there).
    {
        std::vector<std::array<std::uint32_t, 2>> curve; // (i, j), i < j, in graph order
        // The number of curve edges at each vertex (only 1 and 2 are asked: it stops at 3).
        std::vector<std::uint8_t> curveDegree(mesh->vertices.size(), 0);
        forEachEdge(edgeGraph,
                    [&](std::uint32_t i, std::uint32_t j, PackedEdgeGraph<BoolEdata>::Entry& entry) {
                        if (!entry.edgeData.isIntersection) {
                            return;
                        }
                        curveDegree[i] = static_cast<std::uint8_t>(std::min(curveDegree[i] + 1, 3));
                        const auto ids = edgeGraph.triangles(entry);
                        std::size_t firstCount = 0;
                        std::size_t secondCount = 0;
                        for (const std::uint32_t id : ids) {
                            if (!coincident(id)) {
                                ++(operandOf(id) == 0 ? firstCount : secondCount);
                            }
                        }
                        if (i < j && firstCount == 2 && secondCount == 2 && ids.size() == 4) {
                            curve.push_back({i, j});
                        }
                    });
        // Graph order is vertex order, and each vertex's entries are in order of their other vertex.
        std::sort(curve.begin(), curve.end());
        const auto idOf = [&curve](std::uint32_t i, std::uint32_t j) -> std::uint32_t {
            const std::array<std::uint32_t, 2> key{std::min(i, j), std::max(i, j)};
            const auto it = std::lower_bound(curve.begin(), curve.end(), key);
            return it != curve.end() && *it == key ? static_cast<std::uint32_t>(it - curve.begin())
                                                   : INVALID_INDEX;
        };
        UnionFind stretches(static_cast<std::uint32_t>(curve.size()));
        for (std::uint32_t v = 0; v < curveDegree.size(); ++v) {
            if (curveDegree[v] != 2) {
                continue;
            }
            std::uint32_t ends[2] = {INVALID_INDEX, INVALID_INDEX};
            int n = 0;
            for (const auto& entry : edgeGraph[v]) {
                if (entry.edgeData.isIntersection && n < 2) {
                    ends[n++] = idOf(v, entry.otherVertex);
                }
            }
            if (ends[0] != INVALID_INDEX && ends[1] != INVALID_INDEX) {
                stretches.unite(ends[0], ends[1]);
            }
        }
        // Per stretch: 0 no edge built alike, 1 all cross, 2 all touch, 3 they differ.
        std::vector<std::uint8_t> verdict(curve.size(), 0);
        std::vector<bool> dangling(curve.size(), false);
        for (std::uint32_t e = 0; e < curve.size(); ++e) {
            if (curveDegree[curve[e][0]] == 1 || curveDegree[curve[e][1]] == 1) {
                dangling[stretches.find(e)] = true;
            }
        }
        for (std::uint32_t e = 0; e < curve.size(); ++e) {
            const BoolEdata& data = edgeGraph.entry(curve[e][0], curve[e][1]).edgeData;
            if (data.builtAlike) {
                verdict[stretches.find(e)] |= data.operandsCross ? 1 : 2;
            }
        }
        for (std::uint32_t e = 0; e < curve.size(); ++e) {
            BoolEdata& data = edgeGraph.entry(curve[e][0], curve[e][1]).edgeData;
            const std::uint32_t stretch = stretches.find(e);
            if (dangling[stretch]) {
                data.operandsCross = false;
            } else if (!data.builtAlike && (verdict[stretch] == 1 || verdict[stretch] == 2)) {
                data.operandsCross = verdict[stretch] == 1;
            }
            edgeGraph.entry(curve[e][1], curve[e][0]).edgeData.operandsCross = data.operandsCross;
        }
    }

    // The input vertices both operands use, and the third corners of the input triangles along the
    // edges between two of them.
    std::vector<bool> inputShared(inputVertexCount, false);
    {
        std::vector<std::uint8_t> inputUsedBy(inputVertexCount, 0);
        for (const Tri& tri : inputTriangles) {
            for (std::uint32_t corner : tri.corners) {
                inputUsedBy[corner] |=
                    static_cast<std::uint8_t>(1u << (tri.triangleData.boolFlags & BOOL_OPERAND));
            }
        }
        for (std::uint32_t v = 0; v < inputVertexCount; ++v) {
            inputShared[v] = inputUsedBy[v] == 3;
        }
    }
    sharedEdgeApexes.clear();
    for (const Tri& tri : inputTriangles) {
        const auto& c = tri.corners;
        for (int k = 0; k < 3; ++k) {
            if (inputShared[c[k]] && inputShared[c[(k + 1) % 3]]) {
                sharedEdgeApexes.push_back(
                    {c[k], c[(k + 1) % 3],
                     static_cast<std::uint32_t>(tri.triangleData.boolFlags & BOOL_OPERAND), c[(k + 2) % 3]});
            }
        }
    }
    std::sort(sharedEdgeApexes.begin(), sharedEdgeApexes.end());

    // An edge the operands share since the merge (both ends input vertices of both operands; or, marked
    // on its own, beside a coincident triangle): no component extends across it.
    const auto sharedEdge = [&](std::uint32_t i, std::uint32_t j,
                                const PackedEdgeGraph<BoolEdata>::Entry& entry) {
        if (!entry.edgeData.isIntersection) {
            return false;
        }
        if (afterPrepare && i < inputVertexCount && j < inputVertexCount && inputShared[i] &&
            inputShared[j]) {
            return true;
        }
        for (std::uint32_t t : edgeGraph.triangles(entry)) {
            if (coincident(t)) {
                return true;
            }
        }
        return false;
    };

    // Components: triangles of one operand joined through their edges and the curves' edges.
    UnionFind sets(triangleCount);
    forEachEdge(edgeGraph, [&](std::uint32_t i, std::uint32_t j, PackedEdgeGraph<BoolEdata>::Entry& entry) {
        if (sharedEdge(i, j, entry)) {
            return;
        }
        const auto ids = edgeGraph.triangles(entry);
        for (std::uint32_t bit : {1u, 0u}) {
            std::uint32_t first = INVALID_INDEX;
            for (std::uint32_t id : ids) {
                if (coincident(id) || (entry.edgeData.isIntersection && operandOf(id) != bit)) {
                    continue;
                }
                if (first == INVALID_INDEX) {
                    first = id;
                } else {
                    sets.unite(first, id);
                }
            }
            if (!entry.edgeData.isIntersection) {
                break; // one group: all the entry's triangles
            }
        }
    });
    std::vector<std::uint32_t> componentOf(triangleCount, INVALID_INDEX);
    std::vector<std::vector<std::uint32_t>> components;
    for (std::uint32_t t = 0; t < triangleCount; ++t) {
        if (coincident(t)) {
            continue;
        }
        const std::uint32_t root = sets.find(t);
        if (componentOf[root] == INVALID_INDEX) {
            componentOf[root] = static_cast<std::uint32_t>(components.size());
            components.emplace_back();
        }
        componentOf[t] = componentOf[root];
        components[componentOf[t]].push_back(t);
    }

    // Marking: one decided triangle per component, the rest by flooding.
    std::vector<bool> visited(triangleCount, false);
    std::deque<std::uint32_t> queue;
    for (const std::vector<std::uint32_t>& component : components) {
        const std::uint8_t operand = operandOf(component[0]);
        std::uint32_t chosen = INVALID_INDEX;
        std::optional<bool> inside;
        // 1. At an edge the operands share.
        for (std::size_t n = 0; n < component.size() && !inside; ++n) {
            const std::uint32_t t = component[n];
            const auto& c = triangles[t].corners;
            for (int k = 0; k < 3 && !inside; ++k) {
                const std::uint32_t a = c[k];
                const std::uint32_t b = c[(k + 1) % 3];
                if (a >= inputVertexCount || b >= inputVertexCount || !inputShared[a] || !inputShared[b] ||
                    !sharedEdge(a, b, edgeGraph.entry(a, b))) {
                    continue;
                }
                const std::uint32_t apex = inputApex(a, b, operand);
                if (apex != INVALID_INDEX) {
                    inside = insideNearSharedEdge(a, b, apex, operand);
                    chosen = t;
                }
            }
        }
        // 2. At an input vertex of this operand alone.
        if (!inside) {
            // The SEED_VERTICES lowest such vertices (fewer if there are fewer), increasing: kept
            // sorted while the corners pass.
            std::array<std::uint32_t, SEED_VERTICES> seeds{};
            std::size_t seedCount = 0;
            for (std::uint32_t t : component) {
                for (std::uint32_t corner : triangles[t].corners) {
                    if (corner >= inputVertexCount || inputShared[corner] ||
                        (seedCount == seeds.size() && corner >= seeds.back())) {
                        continue;
                    }
                    const auto at = std::lower_bound(seeds.begin(), seeds.begin() + seedCount, corner);
                    if (at != seeds.begin() + seedCount && *at == corner) {
                        continue;
                    }
                    seedCount = std::min(seedCount + 1, seeds.size());
                    std::move_backward(at, seeds.begin() + seedCount - 1, seeds.begin() + seedCount);
                    *at = corner;
                }
            }
            for (std::size_t n = 0; n < seedCount && !inside; ++n) {
                inside = insideOtherOperand(seeds[n], operand);
                if (inside) {
                    for (std::uint32_t t : component) {
                        const auto& c = triangles[t].corners;
                        if (c[0] == seeds[n] || c[1] == seeds[n] || c[2] == seeds[n]) {
                            chosen = t;
                            break;
                        }
                    }
                }
            }
        }
        // 3. Rays, then the exact segment test from the centroids (thin pieces of the split beside
        // every ray), from a bounded number of triangles.
        if (!inside) {
            const std::vector<std::uint32_t> order = seedOrder(component);
            const std::size_t tried = std::min(order.size(), static_cast<std::size_t>(RAY_SEED_TRIANGLES));
            for (std::size_t n = 0; n < tried && !inside; ++n) {
                inside = insideByClearRay(order[n], operand);
                chosen = order[n];
            }
            for (std::size_t n = 0; n < tried && !inside; ++n) {
                inside = insideBySegment(order[n], operand);
                chosen = order[n];
            }
        }
        if (!inside) {
            KERF_RAISE("no clear ray decides whether a component lies inside the other operand");
        }

        if (*inside) {
            triangles[chosen].triangleData.boolFlags |= BOOL_INSIDE;
        }
        visited[chosen] = true;
        queue.push_back(chosen);
        while (!queue.empty()) {
            const std::uint32_t c = queue.front();
            queue.pop_front();
            const auto corners = triangles[c].corners;
            for (int k = 0; k < 3; ++k) {
                const PackedEdgeGraph<BoolEdata>::Entry& entry =
                    edgeGraph.entry(corners[k], corners[(k + 1) % 3]);
                if (sharedEdge(corners[k], corners[(k + 1) % 3], entry)) {
                    continue;
                }
                std::uint8_t signal = triangles[c].triangleData.boolFlags & BOOL_INSIDE;
                if (entry.edgeData.isIntersection && entry.edgeData.operandsCross) {
                    signal ^= BOOL_INSIDE;
                }
                for (std::uint32_t t : edgeGraph.triangles(entry)) {
                    if (visited[t] || coincident(t) || operandOf(t) != operand) {
                        continue;
                    }
                    triangles[t].triangleData.boolFlags |= signal;
                    visited[t] = true;
                    queue.push_back(t);
                }
            }
        }
    }
    for (std::uint32_t t = 0; t < triangleCount; ++t) {
        triangles[t].triangleData.boolFlags |= coincidentMark[t];
    }
}

template <class V, class T>
std::uint32_t Mesh<V, T>::BoolProblem::inputApex(std::uint32_t a, std::uint32_t b,
                                                 std::uint8_t operand) const {
    const std::array<std::uint32_t, 4> key{a, b, static_cast<std::uint32_t>(operand & BOOL_OPERAND), 0};
    const auto it = std::lower_bound(sharedEdgeApexes.begin(), sharedEdgeApexes.end(), key);
    if (it != sharedEdgeApexes.end() && (*it)[0] == a && (*it)[1] == b && (*it)[2] == key[2]) {
        return (*it)[3];
    }
    return INVALID_INDEX;
}

template <class V, class T>
std::optional<bool> Mesh<V, T>::BoolProblem::insideNearSharedEdge(std::uint32_t a, std::uint32_t b,
                                                                  std::uint32_t c,
                                                                  std::uint8_t operand) const {
    const std::uint8_t other = (operand & BOOL_OPERAND) ^ BOOL_OPERAND;
    const std::uint32_t y1 = inputApex(a, b, other);
    const std::uint32_t y2 = inputApex(b, a, other);
    if (y1 == INVALID_INDEX || y2 == INVALID_INDEX || c == y1 || c == y2) {
        return std::nullopt;
    }
    const auto at = [this](std::uint32_t v) -> const Point& { return mesh->vertices[v].position; };
    // The other operand's triangles (a, b, y1) and (b, a, y2) face outward: inside lies behind them.
    const int s1 = orientationSign(at(a), at(b), at(y1), at(c));
    const int s2 = orientationSign(at(b), at(a), at(y2), at(c));
    if (s1 == 0 || s2 == 0) {
        return std::nullopt;
    }
    const int bend = orientationSign(at(a), at(b), at(y1), at(y2));
    if (bend < 0) {
        return s1 < 0 && s2 < 0; // a convex edge: inside behind both
    }
    if (bend > 0) {
        return s1 < 0 || s2 < 0; // a reflex edge: inside behind either
    }
    // The two in one plane: flat when c lies on the same side of both.
    if (s1 != s2) {
        return std::nullopt;
    }
    return s1 < 0;
}

template <class V, class T>
std::optional<bool> Mesh<V, T>::BoolProblem::insideOtherOperand(std::uint32_t v, std::uint8_t operand) {
    return insideOtherOperandAt(mesh->vertices[v].position, operand);
}

template <class V, class T>
std::optional<bool> Mesh<V, T>::BoolProblem::insideBySegment(std::uint32_t i, std::uint8_t operand) {
    const auto& c = mesh->triangles[i].corners;
    const Point centroid =
        (mesh->vertices[c[0]].position + mesh->vertices[c[1]].position + mesh->vertices[c[2]].position) / 3.0;
    return insideOtherOperandAt(centroid, operand);
}

template <class V, class T>
std::optional<bool> Mesh<V, T>::BoolProblem::insideOtherOperandAt(const Point& point, std::uint8_t operand) {
    const auto at = [this](std::uint32_t v) -> const Point& { return mesh->vertices[v].position; };
    const std::uint8_t mine = operand & BOOL_OPERAND;
    std::vector<const Tri*> others;
    Box3 box;
    for (const Tri& tri : inputTriangles) {
        if ((tri.triangleData.boolFlags & BOOL_OPERAND) == mine) {
            continue;
        }
        others.push_back(&tri);
        for (std::uint32_t corner : tri.corners) {
            box = boxUnion(box, Box3(at(corner), at(corner)));
        }
    }
    if (others.empty()) {
        return false;
    }
    const PredicatePoint origin = predicatePoint(point);
    const Point extent = box.high - box.low;
    const double span = std::max({extent.x, extent.y, extent.z, 1.0});
    for (int attempt = 0; attempt < SEGMENTS_PER_VERTEX; ++attempt) {
        // The far end: beyond the box in +x, off the point's line along x by a drawn thousandth of the
        // box at most in y and z, so that the segment's box is thin and few triangles need a test.
        const double z = point.z + randomInRange(-1e-3 * span, 1e-3 * span);
        const double y = point.y + randomInRange(-1e-3 * span, 1e-3 * span);
        const double x = std::max(box.high.x, point.x) + randomInRange(span, 2.0 * span);
        const PredicatePoint far(x, y, z);
        // A triangle whose box misses the segment's (compared exactly, on the doubles) has no point in
        // common with it.
        const Box3 reach(componentMin(point, Point(x, y, z)), componentMax(point, Point(x, y, z)));
        int winding = 0;
        bool clear = true;
        for (const Tri* tri : others) {
            const auto& c = tri->corners;
            if (!boxesOverlap(reach, Box3(componentMin(componentMin(at(c[0]), at(c[1])), at(c[2])),
                                          componentMax(componentMax(at(c[0]), at(c[1])), at(c[2]))))) {
                continue;
            }
            const PredicatePoint q0 = predicatePoint(at(tri->corners[0]));
            const PredicatePoint q1 = predicatePoint(at(tri->corners[1]));
            const PredicatePoint q2 = predicatePoint(at(tri->corners[2]));
            if (CGAL::collinear(q0, q1, q2)) {
                continue; // no area: the segment cannot pass through it alone
            }
            const CGAL::Orientation atOrigin = CGAL::orientation(q0, q1, q2, origin);
            const CGAL::Orientation atFar = CGAL::orientation(q0, q1, q2, far);
            if (atOrigin == CGAL::COPLANAR) {
                if (inClosedTriangle(q0, q1, q2, origin)) {
                    return std::nullopt; // the point lies on the other operand
                }
                continue;
            }
            if (atFar == CGAL::COPLANAR) {
                clear = false;
                break;
            }
            if (atOrigin == atFar) {
                continue;
            }
            const CGAL::Orientation s0 = CGAL::orientation(origin, far, q0, q1);
            const CGAL::Orientation s1 = CGAL::orientation(origin, far, q1, q2);
            const CGAL::Orientation s2 = CGAL::orientation(origin, far, q2, q0);
            const bool anyPositive = s0 == CGAL::POSITIVE || s1 == CGAL::POSITIVE || s2 == CGAL::POSITIVE;
            const bool anyNegative = s0 == CGAL::NEGATIVE || s1 == CGAL::NEGATIVE || s2 == CGAL::NEGATIVE;
            if (anyPositive && anyNegative) {
                continue; // passes beside the triangle
            }
            if (s0 == CGAL::COPLANAR || s1 == CGAL::COPLANAR || s2 == CGAL::COPLANAR) {
                clear = false; // through an edge or a corner
                break;
            }
            // Through the inside of the triangle: leaving the operand when the origin lies behind it.
            winding += atOrigin == CGAL::NEGATIVE ? 1 : -1;
        }
        if (clear) {
            return winding > 0;
        }
    }
    return std::nullopt;
}

template <class V, class T>
std::vector<std::uint32_t>
Mesh<V, T>::BoolProblem::seedOrder(const std::vector<std::uint32_t>& component) const {
    std::vector<std::pair<double, std::uint32_t>> order;
    order.reserve(component.size());
    for (std::uint32_t t : component) {
        const auto& c = mesh->triangles[t].corners;
        const Point& p0 = mesh->vertices[c[0]].position;
        const double twiceArea =
            length(cross(mesh->vertices[c[1]].position - p0, mesh->vertices[c[2]].position - p0));
        // An overflowing product (NaN) counts as no area, which keeps the order strict.
        order.emplace_back(twiceArea >= 0.0 ? twiceArea : 0.0, t);
    }
    // Decreasing area, then increasing index: a strict order (areas are compared exactly).
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.first > b.first || (a.first == b.first && a.second < b.second);
    });
    std::vector<std::uint32_t> result;
    result.reserve(order.size());
    for (const auto& entry : order) {
        result.push_back(entry.second);
    }
    return result;
}

template <class V, class T>
RayVerdict Mesh<V, T>::BoolProblem::castRay(const Ray& ray, std::uint8_t operand) const {
    RayVerdict verdict;
    const Point through = ray.origin + ray.direction;
    if (through == ray.origin) {
        return verdict; // the direction vanished in the rounding (coordinates far beyond its length)
    }
    for (const Tri& tri : mesh->triangles) {
        if ((tri.triangleData.boolFlags & 1u) == (operand & 1u)) {
            continue;
        }
        const Point& p0 = mesh->vertices[tri.corners[0]].position;
        const Point& p1 = mesh->vertices[tri.corners[1]].position;
        const Point& p2 = mesh->vertices[tri.corners[2]].position;
        const RayMeeting meeting = rayMeeting(ray.origin, through, p0, p1, p2);
        if (meeting.kind == RayMeeting::Crosses) {
            verdict.winding += meeting.facing;
        } else if (meeting.kind != RayMeeting::Misses) {
            // Through an edge or a corner (shared with other triangles), from a point on the triangle,
            // or along its plane: this ray decides nothing.
            verdict.clear = false;
            return verdict;
        }
    }
    verdict.clear = true;
    return verdict;
}

template <class V, class T>
std::optional<bool> Mesh<V, T>::BoolProblem::insideByClearRay(std::uint32_t i, std::uint8_t operand) {
    const auto& c = mesh->triangles[i].corners;
    const Point origin =
        (mesh->vertices[c[0]].position + mesh->vertices[c[1]].position + mesh->vertices[c[2]].position) / 3.0;
    for (int attempt = 0; attempt < RAYS_PER_TRIANGLE; ++attempt) {
        Ray ray;
        ray.origin = origin;
        ray.direction.z = randomInRange(0.5, 1.5);
        ray.direction.y = randomInRange(0.5, 1.5);
        ray.direction.x = randomInRange(0.5, 1.5);
        const RayVerdict verdict = castRay(ray, operand);
        if (verdict.clear) {
            return verdict.winding > 0;
        }
    }
    return std::nullopt;
}

template <class V, class T>
bool Mesh<V, T>::BoolProblem::isTriangleInside(std::uint32_t i, std::uint8_t operand) {
    const std::optional<bool> inside = insideByClearRay(i, operand);
    if (!inside) {
        KERF_RAISE("no clear ray decides whether a component lies inside the other operand");
    }
    return *inside;
}

template <class V, class T>
void Mesh<V, T>::BoolProblem::applyTriangleCodes(TriClassifier classifier) {
    // On the lists directly: kept and flipped triangles in order; a vertex leaves when its last triangle
    // does (one that no triangle used stays).
    auto& triangles = mesh->triangles;
    auto& vertices = mesh->vertices;
    std::vector<bool> usedBefore(vertices.size(), false);
    std::vector<bool> usedAfter(vertices.size(), false);
    std::size_t write = 0;
    for (std::size_t read = 0; read < triangles.size(); ++read) {
        Tri tri = triangles[read];
        for (const std::uint32_t c : tri.corners) {
            usedBefore[c] = true;
        }
        const TriCode code = classifier(tri.triangleData.boolFlags);
        if (code == TRI_DELETE) {
            continue;
        }
        if (code == TRI_FLIP) {
            std::swap(tri.corners[0], tri.corners[1]);
        }
        for (const std::uint32_t c : tri.corners) {
            usedAfter[c] = true;
        }
        triangles[write++] = tri;
    }
    triangles.resize(write);
    std::vector<std::uint32_t> renumber(vertices.size(), INVALID_INDEX);
    std::uint32_t next = 0;
    for (std::size_t v = 0; v < vertices.size(); ++v) {
        if (usedAfter[v] || !usedBefore[v]) {
            renumber[v] = next;
            vertices[next++] = vertices[v];
        }
    }
    vertices.resize(next);
    for (Tri& tri : triangles) {
        for (std::uint32_t& c : tri.corners) {
            c = renumber[c];
        }
    }
}

template <class V, class T>
void Mesh<V, T>::unionWith(Mesh& other, SplitRounding rounding) {
    BoolProblem problem(*this);
    problem.prepare(other, rounding);
    problem.applyTriangleCodes(classifyUnion);
}

template <class V, class T>
void Mesh<V, T>::differenceWith(Mesh& other, SplitRounding rounding) {
    BoolProblem problem(*this);
    problem.prepare(other, rounding);
    problem.applyTriangleCodes(classifyDifference);
}

template <class V, class T>
void Mesh<V, T>::intersectionWith(Mesh& other, SplitRounding rounding) {
    BoolProblem problem(*this);
    problem.prepare(other, rounding);
    problem.applyTriangleCodes(classifyIntersection);
}

template <class V, class T>
void Mesh<V, T>::xorWith(Mesh& other, SplitRounding rounding) {
    BoolProblem problem(*this);
    problem.prepare(other, rounding);
    problem.applyTriangleCodes(classifyXor);
}

template <class V, class T>
void Mesh<V, T>::differencePairWith(Mesh& other, SplitRounding rounding) {
    BoolProblem first(*this);
    first.prepare(other, rounding);
    BoolProblem second(other, first);
    first.applyTriangleCodes(classifyDifference);
    second.applyTriangleCodes(classifySecondOfPair);
}

template class Mesh<KerfVertex, KerfTriangle>::BoolProblem;
template void Mesh<KerfVertex, KerfTriangle>::unionWith(Mesh&, SplitRounding);
template void Mesh<KerfVertex, KerfTriangle>::differenceWith(Mesh&, SplitRounding);
template void Mesh<KerfVertex, KerfTriangle>::intersectionWith(Mesh&, SplitRounding);
template void Mesh<KerfVertex, KerfTriangle>::xorWith(Mesh&, SplitRounding);
template void Mesh<KerfVertex, KerfTriangle>::differencePairWith(Mesh&, SplitRounding);

} // namespace OrvikKerf
