// The exact orientation tests on double coordinates, the one implementation of each for the boolean
// engine (its checks, its split, its classification) and for the mesh library (fills, tow surfaces,
// the matrix, the cross-sections).
//
// In space: the sign of det(q - p, r - p, s - p), positive when s lies on the side the triangle
// (p, q, r) faces (its normal by the right-hand rule), negative behind it, 0 in its plane. The double
// evaluation decides when its value exceeds Shewchuk's error bound of that evaluation (the first stage
// of his orient3d) and that bound lies far above the range where products underflow; otherwise CGAL's
// exact predicate (Epick's orientation) answers.
//
// In a plane: the turn of three points, CGAL's exact predicate (Epick's orientation, whose own filter
// decides most inputs in doubles).
//
// The signs are exact for every finite input: no tolerance, and rounding never flips one however flat
// or small the figure. Nothing is kept; the tests are thread-safe and throw nothing.
#pragma once

#include "kerf/vec3.h"

namespace OrvikKerf {

// +1, -1 or 0 as above.
int orientationSign(const Vec3<double>& p, const Vec3<double>& q, const Vec3<double>& r,
                    const Vec3<double>& s);

// The same for points given as arrays of three doubles (x, y, z), the mesh library's form.
int orientationSign(const double* p, const double* q, const double* r, const double* s);

// The double evaluation alone: +1 or -1 when it decides (always the exact sign), ORIENTATION_UNDECIDED
// when its value lies within the error bound (then orientationSign asks the exact predicate).
inline constexpr int ORIENTATION_UNDECIDED = 2;
int orientationFilter(const Vec3<double>& p, const Vec3<double>& q, const Vec3<double>& r,
                      const Vec3<double>& s);

// The turn of three points of a plane given as arrays of two doubles (u, v): the sign of
// (b - a) x (c - a), +1 when (a, b, c) turn counter-clockwise (positive area), -1 clockwise, 0 when the
// three lie on one line.
int turnSign(const double* a, const double* b, const double* c);

} // namespace OrvikKerf
