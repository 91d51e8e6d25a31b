// The reference for the tests of the engine's booleans: CGAL's corefinement booleans on exact copies
// (Surface_mesh over Epeck) of the same surfaces, and CGAL's measures of the engine's results (exact
// volume, self-intersection, distances between surfaces). Bodies in cgalboolean.cpp, cgalsplitpair.cpp,
// cgalselfintersection.cpp, cgaldistance.cpp and cgalreference.cpp (one of CGAL's operations in each,
// as each is long to compile); cgalreference_test.cpp checks the reference itself on surfaces whose
// booleans are known.
#pragma once

#include "kerf/mesh/mesh.h"

#include <optional>

namespace OrvikKerfTest {

enum class CgalOperation { Difference, Union, Intersection };

// CGAL's boolean of a and b (corefine_and_compute_difference, _union, _intersection on
// Surface_mesh<Epeck::Point_3> copies), rounded to doubles; nullopt when CGAL refuses the operands or
// cannot represent the result.
struct CgalBoolean {
    OrvikKerf::KerfMesh mesh;
    double volume = 0.0; // the exact result's volume, rounded once
};
std::optional<CgalBoolean> cgalBoolean(CgalOperation operation, const OrvikKerf::KerfMesh& a,
                                       const OrvikKerf::KerfMesh& b);

// Both operands split along their intersection curve by CGAL (corefine on Epeck copies), rounded to
// doubles and merged into one mesh as the classification expects it: a's triangles (boolFlags 0),
// then b's (boolFlags 1), every point of the curve one vertex shared by the triangles of both.
// nullopt when CGAL refuses the operands.
std::optional<OrvikKerf::KerfMesh> cgalSplitPair(const OrvikKerf::KerfMesh& a, const OrvikKerf::KerfMesh& b);

// The volume the triangles enclose, computed exactly and rounded once.
double exactVolume(const OrvikKerf::KerfMesh& mesh);

// The surface area, summed in double.
double surfaceArea(const OrvikKerf::KerfMesh& mesh);

// Whether the mesh loads into a Surface_mesh (every edge in at most two triangles of opposite
// directions, no vertex joining two fans): nullopt when it does not; otherwise CGAL's
// does_self_intersect over Epick, which decides with exact predicates.
std::optional<bool> cgalSelfIntersects(const OrvikKerf::KerfMesh& mesh);

// The largest distance from a vertex of `from` to the surface of `to` (a triangle soup; 0 when `from`
// has no vertices, infinity when `to` has no triangles).
double farthestVertexDistance(const OrvikKerf::KerfMesh& from, const OrvikKerf::KerfMesh& to);

// Every edge is run once in each direction and by no more triangles (closed and edge-manifold).
bool isClosedEdgeManifold(const OrvikKerf::KerfMesh& mesh);

} // namespace OrvikKerfTest
