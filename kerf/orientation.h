// The exact orientation of four points given by double coordinates, for the checks and the
// classification of the booleans: the sign of det(q - p, r - p, s - p), positive when s lies on the side
// the triangle (p, q, r) faces (its normal by the right-hand rule), negative behind it, 0 in its plane.
// The double evaluation decides when its value exceeds Shewchuk's error bound of that evaluation (the
// first stage of his orient3d) and that bound lies far above the range where products underflow;
// otherwise CGAL's exact predicate (Epick's orientation) answers. The sign is exact for every finite
// input.
#pragma once

#include "kerf/vec3.h"

namespace OrvikKerf {

// +1, -1 or 0 as above.
int orientationSign(const Vec3<double>& p, const Vec3<double>& q, const Vec3<double>& r,
                    const Vec3<double>& s);

// The double evaluation alone: +1 or -1 when it decides (always the exact sign), ORIENTATION_UNDECIDED
// when its value lies within the error bound (then orientationSign asks the exact predicate).
inline constexpr int ORIENTATION_UNDECIDED = 2;
int orientationFilter(const Vec3<double>& p, const Vec3<double>& q, const Vec3<double>& r,
                      const Vec3<double>& s);

} // namespace OrvikKerf
