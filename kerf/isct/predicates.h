// Exact geometric predicates of the intersection search: does an edge cross a triangle, do three
// triangles share a point, and where.
//
// Inputs are points on the quantization grid (kerf/quantization.h): every coordinate is shrink()
// times an integer k with |k| < 2^30, and the caller has set the grid so that the mesh's largest
// magnitude is below 2^29 grid units (room for the perturbation). The grid must stay as it was when
// the points were quantized while the predicates run; they read it and never change it.
//
// Empty means no common point at all, neither inside nor on the boundary, judged at the exact common
// point P of the edge's line and the triangle's plane (or of the three planes). Every emptiness test
// first runs a floating-point filter against an error bound; only when the filter cannot decide, the
// exact test on fixed-width integers (kerf/isct/wideint.h) answers. Neither allocates.
//
// Degenerate configurations are not errors here: the exact tests answer as stated below and add 1 to
// degeneracyCount, and the caller (the intersection search) throws the attempt away and perturbs.
//   edge-triangle: P does not exist (edge parallel to the plane, or a degenerate edge or triangle):
//                  empty, one degeneracy. P on the triangle's boundary or at an endpoint of the edge
//                  (and nowhere outside): not empty, one degeneracy. P outside through one test while
//                  on a boundary line for another: empty, no degeneracy.
//   triangle triple: the planes do not meet in one point (two parallel, or three through one line):
//                  empty, one degeneracy. P on the boundary of a triangle (and outside none): not
//                  empty, one degeneracy.
// The answers of the exact tests in a degenerate case are the ones above and nothing more: a caller
// that needs the geometric truth of a degenerate configuration must perturb and ask again.
//
// The point functions use GMP integers (which allocate) and are meant only for configurations whose
// emptiness test answered false, so that P exists; the result is within 3 units in the last place of
// the exact point. The ...Approx variants compute the same quantities in plain double arithmetic,
// with no filter, no exact test and no counting; the intersection search does not use them.
//
// Failure: a coordinate off the 31-bit range of grid integers fails the consistency check of
// quantizeToInt (report, then KerfError) in the exact tests and the point functions; nothing else
// reports or throws.
//
// Single-threaded: the counters and the grid are process-wide and unguarded.
#pragma once

#include "kerf/vec3.h"

namespace OrvikKerf {

// One triangle and one edge: the triangle's corners t0, t1, t2, then the edge's endpoints e0, e1.
struct EdgeTriangleInput {
    Vec3<double> tri[3];
    Vec3<double> edge[2];
};

// Three triangles: tri[i][j] is corner j of triangle i, in the triangle's own order.
struct TriangleTripleInput {
    Vec3<double> tri[3][3];
};

// Degenerate configurations met by the exact tests since the caller last set it to 0.
extern int degeneracyCount;

// How often a filter left the answer undecided and the exact test ran (never reset).
extern int exactCount;

// True when the edge does not meet the triangle (closed segment against closed triangle). The filter
// decides; when it cannot, exactCount grows by 1 and edgeTriangleExact answers (and may count a
// degeneracy).
bool edgeTriangleEmpty(const EdgeTriangleInput& input);

// True when the three triangles have no common point; filter, then exact test, as edgeTriangleEmpty.
bool triangleTripleEmpty(const TriangleTripleInput& input);

// The floating-point filters: +1 certainly empty, -1 certainly not empty, 0 undecided. A decided
// answer always agrees with the exact test. They count nothing.
int edgeTriangleFilter(const EdgeTriangleInput& input);
int triangleTripleFilter(const TriangleTripleInput& input);

// The exact tests on the grid integers of the input: true when empty. Degenerate configurations are
// answered as stated at the top and add 1 to degeneracyCount. They do not touch exactCount.
bool edgeTriangleExact(const EdgeTriangleInput& input);
bool triangleTripleExact(const TriangleTripleInput& input);

// The point where the edge's line crosses the triangle's plane, computed exactly and rounded to
// doubles (within 3 units in the last place). Only for inputs whose emptiness test answered false.
Vec3<double> edgeTrianglePoint(const EdgeTriangleInput& input);

// The common point of the three triangles' planes, as edgeTrianglePoint.
Vec3<double> triangleTriplePoint(const TriangleTripleInput& input);

// Plain double variants on the given coordinates (no filter, exact test or counting; w = 0 is not
// treated specially): the empty tests negate P when its w is negative and answer true when any of the
// inner products is negative; the point functions return (P.x / P.w, P.y / P.w, P.z / P.w).
bool edgeTriangleEmptyApprox(const EdgeTriangleInput& input);
bool triangleTripleEmptyApprox(const TriangleTripleInput& input);
Vec3<double> edgeTrianglePointApprox(const EdgeTriangleInput& input);
Vec3<double> triangleTriplePointApprox(const TriangleTripleInput& input);

} // namespace OrvikKerf
