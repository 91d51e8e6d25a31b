// Box3: the boolean engine's axis-aligned box, two Vec3<double> corners `low` and `high`.
//
// The default box is empty: low = (+DBL_MAX, +DBL_MAX, +DBL_MAX) and high = (-DBL_MAX, -DBL_MAX,
// -DBL_MAX), so that its union with any box is that box and it overlaps nothing.
#pragma once

#include "kerf/vec3.h"

#include <cfloat>

namespace OrvikKerf {

struct Box3 {
    Vec3<double> low;
    Vec3<double> high;

    Box3() : low(DBL_MAX, DBL_MAX, DBL_MAX), high(-DBL_MAX, -DBL_MAX, -DBL_MAX) {}
    Box3(const Vec3<double>& low_, const Vec3<double>& high_) : low(low_), high(high_) {}
};

// The box with low = componentMin(a.low, b.low) and high = componentMax(a.high, b.high).
inline Box3 boxUnion(const Box3& a, const Box3& b) {
    return Box3(componentMin(a.low, b.low), componentMax(a.high, b.high));
}

// True when on each of x, y and z (in that order, stopping at the first axis that fails)
// a.low <= b.high and a.high >= b.low: closed intervals, so boxes that only touch overlap.
inline bool boxesOverlap(const Box3& a, const Box3& b) {
    for (int axis = 0; axis < 3; ++axis) {
        if (!(a.low[axis] <= b.high[axis] && a.high[axis] >= b.low[axis])) {
            return false;
        }
    }
    return true;
}

} // namespace OrvikKerf
