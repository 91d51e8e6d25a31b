// The mend of the exact split's rounding: each new point of the split is its exact point rounded once
// to the nearest doubles, and where the exact arrangement holds pieces thinner than a unit in the last
// place, points rounded that way can make pieces cross each other (a point on one side of a rounding
// boundary, its neighbour a hair away on the other). Where they do, the new points of the two crossing
// pieces are rounded instead, on some axes, to the other double next to their exact coordinate (each
// coordinate stays one of the two doubles around the exact one; no two points are joined), the first
// choice that leaves the pieces at those points crossing nothing. When no such choice of at most a few
// of the two pieces' coordinates does, every combination of the two doubles on each axis is tried for
// the new points of the two pieces and of the triangles that share a vertex with them (a bounded
// number of coordinates), the first that leaves every triangle at those points crossing nothing taken.
// What cannot be mended so is left for the callers' check of the result, which refuses it.
#pragma once

#include "kerf/isct/splitpoints.h"
#include "kerf/mesh/mesh.h"

#include <vector>

namespace OrvikKerf {

// The most coordinates one mend chooses among (the first ones, by vertex and axis), and the most of
// them it rounds the other way at once.
inline constexpr std::size_t ROUNDING_MEND_OPTIONS = 12;
inline constexpr std::size_t ROUNDING_MEND_CHANGES = 3;
// The most coordinates the wider search combines (every one of the 2^n combinations is tried).
inline constexpr std::size_t ROUNDING_MEND_WIDE_OPTIONS = 14;

// Mends the crossings of the split pieces (triangles with madeBySplit; pieces of the two operands on
// the same three vertices do not cross) by rounding new points the other way. `exactOf` holds, per
// vertex, the exact point it was rounded from, or null for a vertex that keeps its coordinates (an
// input vertex). Returns the number of crossings mended. The engine's generator is left as it was.
std::size_t mendCrossingRoundings(KerfMesh& mesh, const std::vector<const ExactPoint*>& exactOf);

} // namespace OrvikKerf
