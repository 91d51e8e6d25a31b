// The mesh library's 2-D constrained quality triangulator: the record `triangulateio`, the entry point
// `triangulate` driven by a switch text, `release_triangle_output` for output records, the fatal-error
// hook `triexit`, and `QuadrilateralMemo` (the triangles of quadrilaterals, by shape; see there). The
// interface is deliberately C-like (plain arrays, counts, the system allocator) so that the triangle wrapper
// can fill records and read results field by field. Coordinates are in any unit; angles are in degrees; areas
// are in squared coordinate units.
//
// `triangulate(switches, in, out, vorout)`
//   Triangulates what `in` describes as the switch letters ask and fills `out`. `vorout` is not used (no
//   Voronoi output) and may be null. Switch letters (any order, repeats allowed, nothing else accepted):
//     p    triangulate the planar straight-line graph of points, segments and holes. The domain is every
//          triangle that cannot be reached from outside the convex hull, nor from a hole point, without
//          crossing a segment. Crossing segments meet at a new vertex. Without p, the convex hull of the
//          points is triangulated and segments, holes and regions are not read.
//     Y    no new vertex on any segment (no segment is ever split, inside the domain or on its boundary).
//          Refinement then leaves a triangle as it is where its refinement point would fall outside the
//          domain or too close to a segment, so the bounds of q and a hold only away from the segments.
//     q#   refine until no triangle has an angle below # degrees (0 <= # < 60; "q" alone means 20).
//          Termination is certain up to about 20.7 degrees; above that (up to 33 in practice) refinement
//          runs under a cap on inserted vertices and exceeding it is fatal.
//     a#   refine until no triangle has an area above # (# > 0).
//     D    conforming Delaunay: without Y, segments are split until none is encroached.
//     A    one regional attribute per triangle (see regionlist).
//     e    output the edge list.
//     z    indices start at 0 (input segments and all output lists); without z they start at 1.
//     Q    quiet: print nothing but the text of a fatal error.
//   Numbers after q and a are digits and at most one decimal point (no sign, no exponent).
//   The result does not depend on where the graph lies: the work is done in coordinates relative to the
//   lower corner of the input points, so a graph and its exact translate (the same points in the same
//   order, moved; the same segments, holes, regions and switches) give the same triangles, edges,
//   segments and markers, and the same new points moved by the translation up to its rounding.
//
//   Fields read from `in`: numberofpoints (>= 3) and pointlist (x, y per point); pointmarkerlist (may be
//   null). With p: numberofsegments and segmentlist (two indices per segment), segmentmarkerlist (may be
//   null: markers 0), numberofholes and holelist (x, y per hole). With A and p: numberofregions and
//   regionlist (x, y, attribute, area per region; the area entry is not read). Point attributes are not
//   read. A segment with an index out of range or with both ends at one vertex is skipped with a warning;
//   a duplicate point is kept in the output at its index but no triangle uses it. A hole or region point
//   outside the domain is ignored; regions flood their part of the domain across non-segment edges in
//   list order (a later region overrides an earlier one); triangles no region reaches get attribute 0.
//
//   `out` receives (every array newly allocated with malloc, or null when empty or not asked for; whatever
//   the ten output pointers held before is neither read nor freed):
//     pointlist, numberofpoints: every input point at its input index, then the new vertices that a
//       triangle uses. pointmarkerlist: the input marker when nonzero, otherwise the marker of a segment
//       through the point, otherwise 1 on the domain boundary, otherwise 0.
//     trianglelist, numberoftriangles, numberofcorners (= 3): corners counter-clockwise.
//     triangleattributelist, numberoftriangleattributes (= 1 with A, else null and 0).
//     segmentlist, segmentmarkerlist, numberofsegments (with p): every piece of a segment that borders the
//       domain, with the marker of the first input segment (in list order) that has a nonzero marker and
//       contains the piece, otherwise 1 on the domain boundary, otherwise 0.
//     edgelist, edgemarkerlist, numberofedges (with e): every edge of the triangulation once, markers as
//       for segments (0 for an edge that lies on no segment).
//     pointattributelist, neighborlist, trianglearealist, holelist, regionlist, normlist: null, with
//       numberofpointattributes, numberofholes and numberofregions 0.
//   Fatal errors (all reach `triexit` after the error text is printed on standard error, so they throw
//   OrvikMesh::OrvikException ERR_GENERAL "A critical error occurred in Triangle."): a null record or
//   switch text, a letter outside the list, a bad number, fewer than three points, all points identical,
//   a negative count or a null list behind a positive count, a coordinate that is not finite, refinement
//   that exceeds its cap, a refinement point that rounds onto a vertex or off its conflict zone (features a
//   few units in the last place apart), lack of memory and any failure inside the geometry library. `out` is
//   left untouched on a fatal error. For lack of memory the exception carries the heap's std::bad_alloc
//   as its nested cause (std::nested_exception), so a caller can tell it from a failed triangulation.
//
// `release_triangle_output(out)`
//   Frees the ten output arrays of `out` with free (pointlist, pointattributelist, pointmarkerlist,
//   trianglelist, triangleattributelist, neighborlist, segmentlist, segmentmarkerlist, edgelist,
//   edgemarkerlist), sets them to null and their counts to 0. A null `out` is ignored.
//
// `triexit(status)`
//   The fatal-error hook: ignores its status and throws OrvikMesh::OrvikException ERR_GENERAL
//   "A critical error occurred in Triangle." (function "triexit"). Never returns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

struct triangulateio {
    double* pointlist = nullptr;
    double* pointattributelist = nullptr;
    int* pointmarkerlist = nullptr;
    int numberofpoints = 0;
    int numberofpointattributes = 0;

    int* trianglelist = nullptr;
    double* triangleattributelist = nullptr;
    double* trianglearealist = nullptr;
    int* neighborlist = nullptr;
    int numberoftriangles = 0;
    int numberofcorners = 0;
    int numberoftriangleattributes = 0;

    int* segmentlist = nullptr;
    int* segmentmarkerlist = nullptr;
    int numberofsegments = 0;

    double* holelist = nullptr;
    int numberofholes = 0;

    double* regionlist = nullptr;
    int numberofregions = 0;

    int* edgelist = nullptr;
    int* edgemarkerlist = nullptr;
    double* normlist = nullptr;
    int numberofedges = 0;
};

void triangulate(char* triswitches, triangulateio* in, triangulateio* out, triangulateio* vorout);

void release_triangle_output(triangulateio* out);

[[noreturn]] void triexit(int status);

// What `triangulate` makes of a closed quadrilateral, remembered by the shape of its graph. A graph of
// four points in general position (no three in line) closed by four segments into a simple polygon is
// triangulated the same way by every graph of the same shape: the points' order along each axis, the
// side of every line through two of them on which the others lie, and whether the fourth lies inside
// the circle through the other three (each as the triangulator decides it, on the points taken relative
// to their lower corner) and the same segment list. Where no new point is made, the result is two
// triangles that only the refinement could change, and the refinement leaves them as they are when
// neither is bad by the switches' bounds. One memo serves one thread; it grows by one small entry per
// shape met.
class QuadrilateralMemo {
public:
    // For `in` with exactly four points and four segments (no holes, no regions) and switches with p, Y
    // and z: when `triangulate(switches, in, out, nullptr)` gives two triangles and no point beyond the
    // four, writes them to `corners` (three zero-based point indices each, as it lists them) and returns
    // 2; otherwise returns 0 (for any other record or switches too), and the caller triangulates in
    // full. A graph of a shape not met before is triangulated here once. Throws as `triangulate` does
    // for what it refuses (through `triexit`).
    int triangles(const char* switches, const triangulateio& in, std::array<int, 6>& corners);

    // How many shapes are remembered.
    std::size_t size() const { return m_known.size(); }

private:
    std::unordered_map<std::uint64_t, std::array<std::int8_t, 6>> m_known;
};
