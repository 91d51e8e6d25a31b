// Whether two triangles of one surface cross each other, decided with exact predicates (CGAL's
// exact-predicates kernel on the double coordinates as they stand). Used by the collapse of short
// shared edges (meshboolean.h) to keep a collapse from folding a surface over; kept in a file of its
// own so that only this file compiles CGAL's intersection tests.
#pragma once

#include <array>

namespace OrvikMesh {

using CrossingTriangle = std::array<std::array<double, 3>, 3>;

// Whether triangles s and t meet anywhere but at the corners they share. sharedInT[i] is the corner of t
// that is corner i of s (the same node of the surface), or -1; the caller finds them by node, not by
// coordinates. With no shared corner, any common point counts (touching included); with one, a common
// point other than that corner; with two (an edge), the two lying in one plane on the same side of the
// edge (folded onto each other); with three, always. A triangle whose corners lie on one line is passed
// over: false.
bool triangles_cross(const CrossingTriangle& s, const CrossingTriangle& t,
                     const std::array<int, 3>& sharedInT);

} // namespace OrvikMesh
