// Exact sign tests on double coordinates (namespace OrvikMesh): where a point lies against the sphere
// through three others, how the normals of two triangles turn, whether a segment meets a triangle, and
// the triangles of a set that cut or touch one another. The orientation of four points and the turn of
// three points in a plane are OrvikKerf::orientationSign and OrvikKerf::turnSign (kerf/orientation.h).
// Each is decided by CGAL's exact-predicates kernel on the coordinates as they stand: no tolerance, and
// rounding never flips a sign, however flat or small the figure. Use them wherever a sign decides
// validity, inside or outside, or the side of a plane; sums of many terms (volumes, areas) may stay in
// doubles. The CGAL headers are read only by exactpredicates.cpp.
//
// Points are arrays of three doubles (x, y, z); nothing is copied or kept. Signs are -1, 0 or +1. The
// tests are thread-safe and throw nothing, except where a line says.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace OrvikMesh {

// Where d lies against the smallest sphere through a, b and c (the sphere whose centre lies in their
// plane): +1 inside it, 0 on it, -1 outside. For four points in or near one plane this is the Delaunay
// test of the pair of triangles (a, b, c) and (b, a, d): +1 when their common side a-b is the wrong
// diagonal of the quadrilateral. Three points on one line have no such sphere: 0.
int side_of_diametral_sphere(const double* a, const double* b, const double* c, const double* d);

// The sign of n . m, where n = (a1 - a0) x (a2 - a0) and m = (b1 - b0) x (b2 - b0) are the right-hand
// normals of the triangles (a0, a1, a2) and (b0, b1, b2): +1 when they turn the same way within less than
// a right angle, -1 when by more, 0 when at a right angle or when either triangle has no area. Decided
// on exact numbers, however thin the triangles.
int normals_dot_sign(const double* a0, const double* a1, const double* a2, const double* b0, const double* b1,
                     const double* b2);

// True when the closed segment p-q and the closed triangle (a, b, c) have a point in common (touching
// included). A triangle whose corners lie on one line meets no segment (false).
bool segment_meets_triangle(const double* p, const double* q, const double* a, const double* b,
                            const double* c);

// The triangles of a set that cut or touch another triangle of the set anywhere but at the corners they
// share: the positions (indices into `triangles`) in increasing order, each once; empty when no two
// triangles meet that way. Triangle t is the points triangles[t][0..2] of `points` (x, y, z each);
// triangles share a corner when they name the same point index, not when two indices hold equal
// coordinates (those meet, and count). Two triangles sharing an edge count when they fold onto each
// other (one plane, the same side of the edge); two triangles on the same three points always count. A
// triangle whose corners lie on one line is passed over. Throws ERR_PARAMETER_INVALID_VALUE for a point
// index outside `points`. Runs in about n log n for n triangles plus the pairs whose boxes meet.
std::vector<std::size_t> crossing_triangles(std::span<const double> points,
                                            std::span<const std::array<int, 3>> triangles);

} // namespace OrvikMesh
