// Whether an exact boolean answer survives its rounding to doubles: CGAL's exact result of the
// operation, rounded once per coordinate, checked for triangles that meet beyond what they share or
// have no area. Where it does not survive, the engine may refuse the operation instead of answering.
#pragma once

#include "kerf/booleanfixtures.h"
#include "kerf/cgalreference.h"
#include "kerf/splitchecks.h"

#include <optional>

namespace OrvikKerfTest {

// CGAL's rounded result of the operation is sound (nullopt-free and without faults); the symmetric
// difference by its two differences, the pair by its first result.
inline bool cgalRoundedResultIsSound(BooleanOperation operation, const KerfMesh& a, const KerfMesh& b) {
    const auto sound = [](CgalOperation cgal, const KerfMesh& x, const KerfMesh& y) {
        const std::optional<CgalBoolean> result = cgalBoolean(cgal, x, y);
        if (!result) {
            return false;
        }
        // CGAL's test (degenerate faces count as crossings) where the surface loads into a
        // Surface_mesh, else the exact pair test (slower).
        if (const std::optional<bool> selfIntersects = cgalSelfIntersects(result->mesh)) {
            return !*selfIntersects;
        }
        return crossingTriangles(result->mesh).empty();
    };
    switch (operation) {
    case BooleanOperation::Union:
        return sound(CgalOperation::Union, a, b);
    case BooleanOperation::Intersection:
        return sound(CgalOperation::Intersection, a, b);
    case BooleanOperation::Difference:
    case BooleanOperation::Pair:
        return sound(CgalOperation::Difference, a, b);
    case BooleanOperation::Xor:
        return sound(CgalOperation::Difference, a, b) && sound(CgalOperation::Difference, b, a);
    }
    return false;
}

} // namespace OrvikKerfTest
