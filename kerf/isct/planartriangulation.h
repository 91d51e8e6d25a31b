// The in-plane triangulation of the retriangulation (TriangleProblem::triangulateInPlane): the
// constrained triangulation of a planar straight-line graph whose points are all given and must all
// stay, the engine's own adapter over CGAL's constrained Delaunay triangulation. It does what a call
// of the Triangle library with the switches "pzQYY" does on the graphs the engine hands it: points
// numbered from zero, nothing printed, no point ever added (neither on a segment nor anywhere else).
//
// Input (`in`): `numberofpoints` points, two coordinates each in `pointlist`, one marker each in
// `pointmarkerlist`; `numberofsegments` segments, two point numbers each in `segmentlist`, one marker
// each in `segmentmarkerlist`. No point attributes, holes, regions or input triangles.
//
// Output (`out`, its lists replaced):
// - `trianglelist`, `numberoftriangles`: the triangles of the domain, three point numbers each,
//   counter-clockwise. The domain is what remains of the triangulation of all points once every
//   triangle reachable from the outside without crossing a segment is dropped (the convex hull is not
//   kept): for a closed polygon of segments, its inside.
// - `pointlist`, `pointmarkerlist`: the input's points and markers, under their input numbers.
// - `segmentlist`, `segmentmarkerlist`, `numberofsegments`: every input segment (in input order) as
//   the chain of triangle edges it runs along: one piece when no other point lies on it, else one
//   piece between each two consecutive points on it; each piece carries its segment's marker.
// - `numberofpoints`: the number of points of the result. It equals in.numberofpoints exactly when
//   the triangulation has every input point as a corner and needed no point more; the caller's check
//   of that equality is its failure test. Otherwise:
//     * two segments that cross (at a point that is not an input point) would need a point more:
//       numberofpoints = in.numberofpoints + 1, and no triangles or segments are given;
//     * a point equal to an earlier one is merged into it, and a point outside every triangle of the
//       domain is missing: numberofpoints is the number of input points that are corners of output
//       triangles (less than in.numberofpoints).
//   Segments between a point and its merged duplicate are skipped.
// Orientation and collinearity are decided exactly (CGAL's exact predicates); no coordinate is ever
// constructed.
//
// Errors: a malformed record (list sizes that do not match the counts, a segment point number out of
// range) is a failed consistency check, and an error inside CGAL an engine error; both report (source
// "kerf/isct/planartriangulation") and throw KerfError.
//
// Test-only: setPlanarTriangulationFailureForTesting(true) makes every call answer as if two segments
// crossed (process-wide, until set back).
#pragma once

#include <gmpxx.h>

#include <vector>

namespace OrvikKerf {

// The input and output record of the in-plane triangulation, with the field names of Triangle's
// record; the lists own their memory.
struct TriangulateIO {
    std::vector<double> pointlist;    // two coordinates per point
    std::vector<int> pointmarkerlist; // one marker per point
    int numberofpoints = 0;
    int numberofpointattributes = 0;    // always 0
    std::vector<int> segmentlist;       // two point numbers per segment
    std::vector<int> segmentmarkerlist; // one marker per segment
    int numberofsegments = 0;
    std::vector<int> trianglelist; // three point numbers per triangle
    int numberoftriangles = 0;
};

// Triangulates the planar straight-line graph of `in` into `out` (input and output as this header's
// opening comment lists them).
void triangulatePlanarGraph(const TriangulateIO& in, TriangulateIO& out);

// The same on exact coordinates (two per point, x then y, rationals) in place of `in.pointlist`, which
// is copied to the output as it stands: for a graph whose points, rounded to doubles, no longer show it
// as it is (a point on a segment it does not lie on, two points at one place). Orientation,
// collinearity and the in-circle test are decided on the exact values (CGAL's exact constructions
// kernel); the answers and failures are those above.
void triangulatePlanarGraphExactly(const TriangulateIO& in, const std::vector<mpq_class>& coordinates,
                                   TriangulateIO& out);

// Test-only: while true, every call answers as if two segments crossed.
void setPlanarTriangulationFailureForTesting(bool failing);

} // namespace OrvikKerf
