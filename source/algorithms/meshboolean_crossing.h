// Exact tests on triangle surfaces given by their double coordinates, decided with CGAL's
// exact-predicates kernel on the coordinates as they stand (nothing rounded): whether two triangles cross,
// the first crossing among the triangles of several surfaces, and the sign of the volume a closed
// surface encloses. Used by the surface booleans (meshboolean.h: the collapse of short shared edges, the
// check of the engine's results) and by the overlap removal between tows; kept in a file of its own so
// that only this file compiles CGAL's intersection tests. Nothing here throws but std::bad_alloc.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace OrvikMesh {

using CrossingPoint = std::array<double, 3>;
using CrossingTriangle = std::array<CrossingPoint, 3>;

// Whether triangles s and t meet anywhere but at the corners they share. sharedInT[i] is the corner of t
// that is corner i of s (the same point of the surface), or -1; the caller finds them (by node within a
// surface, by identical coordinates between two). With no shared corner, any common point counts
// (touching included); with one, a common point other than that corner; with two (an edge), the two
// lying in one plane on the same side of the edge (folded onto each other); with three, always. A
// triangle whose corners lie on one line is passed over: false.
bool triangles_cross(const CrossingTriangle& s, const CrossingTriangle& t,
                     const std::array<int, 3>& sharedInT);

// The corners of t at coordinates identical to those of s's corners, as triangles_cross takes them
// (sharedInT[i]: the corner of t equal to corner i of s, or -1).
std::array<int, 3> corners_shared_by_coordinates(const CrossingTriangle& s, const CrossingTriangle& t);

// A point where s and t meet other than their shared corners (the crossing of a side of one with the
// other, rounded; the centroid of s when the two lie folded onto each other). For reports only.
CrossingPoint crossing_point(const CrossingTriangle& s, const CrossingTriangle& t,
                             const std::array<int, 3>& sharedInT);

// A triangle of one of several surfaces.
struct SurfaceTriangle {
    CrossingTriangle corners;
    std::size_t surface = 0;
};

// Two triangles (positions in the list) that cross, and a point where they do.
struct SurfaceCrossing {
    std::size_t first = 0;
    std::size_t second = 0;
    CrossingPoint point{};
};

// The crossing among the triangles of the list that comes first in the order of (first, second), with
// first < second; none when no two cross. The surfaces are closed and outward. Corners at identical
// coordinates count as shared, within a surface and between two (surfaces that touch carry the same
// points there). Two triangles at the same three points are a contact when they belong to different
// surfaces (surfaces that touch share those faces) and a crossing within one surface (a face listed
// twice). Otherwise as triangles_cross; triangles whose boxes are apart are never tested (CGAL's box
// intersection). Two surfaces that share an edge (its two points) can also overlap there without any
// two of their triangles crossing: where each has exactly one triangle running each way along the
// edge, the wedges they enclose about it must not overlap (sharing a bounding face is touching). Such
// an overlap is reported as the two surfaces' triangles running from the edge's lexicographically
// lower point to its higher one, at the edge's midpoint.
std::optional<SurfaceCrossing> find_first_crossing(const std::vector<SurfaceTriangle>& triangles);

// The sign (-1, 0 or +1) of the volume that the triangles enclose: the sum of the signed volumes of the
// tetrahedra they span with a fixed point, computed exactly (an interval sum first, the exact sum only
// when the interval holds zero). coords holds x, y, z per vertex, indices three vertex indices per
// triangle (all below the vertex count; the caller checks). For a closed surface the sum does not depend
// on the fixed point; for an empty list it is 0.
int enclosed_volume_sign(const double* coords, const std::uint32_t* indices, std::size_t triangleCount);

} // namespace OrvikMesh
