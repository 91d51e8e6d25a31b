// The exact crossing search of a finished engine mesh: two triangles may share a vertex (and meet
// nowhere else) or an edge (and meet nowhere else); any other point they have in common is a crossing,
// and so is a triangle without area. Decided exactly on the mesh's own double coordinates
// (kerf/isct/trianglecontact.h), without quantization or perturbation: triangles that touch, lie in
// one plane over each other or meet at two distinct vertices with equal coordinates are all found.
//
// Pairs are found through a bounding-volume tree over the triangles' boxes (closed), so a mesh of n
// triangles costs about n log n plus a few exact tests per pair of neighbours.
//
// The tree draws pivots from the engine's generator (kerf/random.h). Nothing is reported or thrown
// but the consistency checks of the tree and the contact test.
#pragma once

#include "kerf/mesh/mesh.h"
#include "kerf/vec3.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace OrvikKerf {

// Where a mesh crosses itself: two triangle indices (first < second; equal for a triangle without
// area) and a point where they meet beyond what they share, rounded to doubles.
struct MeshCrossing {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    Vec3<double> point{0.0, 0.0, 0.0};
};

struct CrossingSearch {
    // When not empty, one flag per triangle: only pairs with at least one flagged triangle are tested
    // (and only flagged triangles for area).
    std::vector<bool> examined;
    // Two triangles with the same three vertices and a different operand (bit 0 of boolFlags) are not a
    // crossing: the split of two operands leaves such coincident pieces where the operands overlap in
    // a plane.
    bool coincidentOperandsAllowed = false;
};

// The crossing of the lowest pair (by the lower index, then the higher) when there is one.
std::optional<MeshCrossing> findCrossing(const KerfMesh& mesh, const CrossingSearch& search = {});

// An edge that is not run exactly once each way by the triangles (the surface is open or more than
// two triangles meet there): the middle of the lowest such edge (by its lower vertex index, then the
// higher). With `manifold` false, an edge fails only when it is not run as often one way as the other
// (the surface is open there): a closed surface may then meet itself along an edge, as a symmetric
// difference does along the curves where its two operands cross.
std::optional<Vec3<double>> findUnpairedEdge(const KerfMesh& mesh, bool manifold = true);

} // namespace OrvikKerf
