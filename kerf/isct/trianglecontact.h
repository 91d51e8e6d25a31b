// Where two triangles meet, decided exactly on their own double coordinates: the building block of
// the boolean split between two operands (kerf/isct/operandsplit.cpp) and of the crossing search of
// finished meshes (kerf/isct/crossings.h).
//
// A triangle's features are its three vertices, its three edges (edge k runs from corner k + 1 to
// corner k + 2, modulo 3, opposite corner k) and its face (the inside). Every point of a triangle lies
// in the relative interior of exactly one of them, so a point where two triangles meet is named,
// exactly and without coordinates, by one feature of each (a ContactPoint): an edge of one through the
// face of the other is the ordinary crossing point; an edge through an edge, a vertex on a face, an
// edge or a vertex are the exact contacts. Names from different pairs of triangles agree whenever the
// triangles share the features (a common edge, a common vertex).
//
// The answer (triangleContact):
// - None: the triangles have no point in common.
// - Point: they meet in one point (they touch).
// - Segment: they meet in a segment between two points; for triangles in different planes this is
//   the segment of the line where the planes meet that both cover.
// - Overlap: they lie in one plane and cover a region with area together: the convex polygon of the
//   points where their boundaries meet or enter each other, counter-clockwise seen along `axis`
//   (a coordinate axis not parallel to the plane), every polygon point listed (also those where the
//   boundary runs straight on), with a triangulation of it into `pieces` (none without area). The
//   triangulation depends only on the two triangles, so the same pair gives the same pieces to both.
// All decisions are signs of orientation determinants of the input coordinates, evaluated exactly
// (orientationSign of kerf/orientation.h in space, CGAL's exact predicates in a plane), or of exact
// constructions (kerf/isct/splitpoints.h) for the order of the overlap polygon. A triangle without
// area (collinear corners) is outside what is decided here: the callers refuse such triangles first
// (hasArea).
#pragma once

#include "kerf/box3.h"
#include "kerf/isct/splitpoints.h"
#include "kerf/vec3.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace OrvikKerf {

using TriangleCorners = std::array<Vec3<double>, 3>;

enum class FeatureKind : std::uint8_t { Vertex = 0, Edge = 1, Face = 2 };

// A feature of a triangle: vertex k, edge k (opposite corner k) or the face (index 0).
struct TriangleFeature {
    FeatureKind kind = FeatureKind::Face;
    std::uint8_t index = 0;
    friend bool operator==(const TriangleFeature&, const TriangleFeature&) = default;
};

// A point where two triangles meet: the feature of the first and the feature of the second whose
// relative interiors hold it.
struct ContactPoint {
    TriangleFeature first;
    TriangleFeature second;
    friend bool operator==(const ContactPoint&, const ContactPoint&) = default;
};

struct TriangleContact {
    enum class Kind : std::uint8_t { None, Point, Segment, Overlap };
    Kind kind = Kind::None;
    // Point: ends[0]; Segment: both.
    std::array<ContactPoint, 2> ends{};
    // Overlap: the polygon, its triangulation (indices into the polygon, counter-clockwise seen along
    // axis), whether the two triangles face the same way, and the axis.
    std::vector<ContactPoint> polygon;
    std::vector<std::array<std::uint8_t, 3>> pieces;
    bool sameFacing = false;
    int axis = 0;
};

// The box of the corners.
inline Box3 boxOfCorners(const TriangleCorners& c) {
    return Box3(componentMin(componentMin(c[0], c[1]), c[2]), componentMax(componentMax(c[0], c[1]), c[2]));
}

// Exactly: whether the triangle's corners are not collinear.
bool hasArea(const TriangleCorners& corners);

// An axis along which the triangle shows area (the largest component of its normal first, decided
// exactly) and the sign of its orientation seen along it (+1 counter-clockwise in the coordinates
// axis + 1, axis + 2); (-1, 0) for a triangle without area.
std::pair<int, int> triangleView(const TriangleCorners& corners);

// Where the two triangles meet (both with area).
TriangleContact triangleContact(const TriangleCorners& a, const TriangleCorners& b);

// The exact point of a contact point of a and b. `axis` is only read for an edge of each in one
// plane (it must not be parallel to that plane; the Overlap's axis serves).
ExactPoint contactPointOf(const TriangleCorners& a, const TriangleCorners& b, const ContactPoint& point,
                          int axis);

// The orientation of p, q, r seen along the coordinate axis: the sign of the turn in the coordinates
// axis + 1, axis + 2 (modulo 3), exactly.
int orientationSeenAlong(const Vec3<double>& p, const Vec3<double>& q, const Vec3<double>& r, int axis);

// For p, q, r, s in one plane (r not on the line through p and q): +1 when s lies on r's side of
// that line, -1 on the other side, 0 on the line; exactly.
int sideInPlane(const Vec3<double>& p, const Vec3<double>& q, const Vec3<double>& r, const Vec3<double>& s);

// Exactly: whether the foot of d on the line through a and b lies strictly between a and b.
bool footBetween(const Vec3<double>& a, const Vec3<double>& b, const Vec3<double>& d);

// Whether the point lies on the closed feature (the feature and its boundary): a vertex on itself, an
// edge on itself and its two ends, the face on everything.
bool featureHolds(const TriangleFeature& closed, const TriangleFeature& feature);

} // namespace OrvikKerf
