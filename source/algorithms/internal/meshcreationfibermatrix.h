// Internals of the fibre/matrix cross-section mesher (meshcreationfibermatrix.h): its geometry checks,
// defined in meshcreationfibermatrix_checks.cpp, a translation unit of their own because they use
// CGAL's exact predicates and rationals. Included by the mesher's source file and its tests only. The
// mesher and check_fiber_matrix_geometry call them after the checks of the input's shape (sizes,
// indices, markers, finite numbers), which they rely on.
//
// Decisions are exact: which side of a segment a point lies on, whether two segments meet, whether a
// point lies inside the cell or inside a fibre's outline (CGAL's exact predicates on the doubles as
// given), and every comparison of a distance with a radius or a tolerance (in exact rationals). Where a
// tolerance is needed, it is the input's precision (fiber_matrix_precision).
#pragma once

#include <string>
#include <vector>

namespace OrvikMesh::detail {

// The cross-section as the mesher takes it (see meshcreationfibermatrix.h for the meaning of each list).
struct FiberMatrixSection {
    const std::vector<std::vector<double>>& node_coords;
    const std::vector<std::vector<int>>& boundary_segments;
    const std::vector<int>& segment_markers;
    const std::vector<std::vector<int>>& periodic_marker_pairs;
    const std::vector<std::vector<double>>& periodic_offsets;
    const std::vector<std::vector<double>>& fiber_centers;
    const std::vector<double>& fiber_radii;
    const std::vector<std::vector<double>>& internal_coords;
};

// The input's precision t for numbers written with `digits` significant digits (1 to 17):
//   t = (2 * 10^(1 - digits) + 64 * 2^-52) * M,
// M the largest magnitude of any coordinate, offset, centre, radius or interior point, and `digits` the
// significant decimal digits the numbers were written with (17 for doubles handed over in memory; for
// a file the most digits any of its real numbers has). Numbers rounded to `digits` digits are each
// within 5 * 10^-digits * M of their true value, so a point that lay on its circle before rounding lies
// within t of it after; 64 ulps of M cover the rounding of computing points on circles in doubles.
// Throws nothing.
double fiber_matrix_precision(const FiberMatrixSection& section, int digits);

// Checks the geometry (the list is in meshcreationfibermatrix.h, at check_fiber_matrix_geometry) and
// throws ERR_PARAMETER_INVALID_VALUE, from `function` and with `context` before the message, at the
// first fault found in the order listed there.
void check_fiber_matrix_section(const FiberMatrixSection& section, int digits, const std::string& context,
                                const char* function);

// The area inside the cell's outline (the segments with a negative marker, which must form closed
// loops: throws as check_fiber_matrix_section otherwise): the sum of the areas its loops enclose.
double fiber_matrix_cell_area(const FiberMatrixSection& section, const std::string& context,
                              const char* function);

// A narrow place of a cross-section: the width of the matrix between two fibres or between a fibre and
// a side it does not cross, or the height of the cap a fibre cuts off a side it crosses; `radius` is the
// radius of curvature across it (r1 r2 / (r1 + r2) for two circles, r for a circle and a side), `between`
// names the two features ("fibres 0 and 1", "fibre 0 and the segment 3 of the outline (marker -4)").
// The quality triangulation grades down to the width there: the triangles it adds grow as
// sqrt(2 radius / width).
struct FiberMatrixNarrowGap {
    double width;
    double radius;
    std::string between;
};

// The narrow places of a checked cross-section (check_fiber_matrix_section passed): every gap between two
// circles, and between a circle and a side, narrower than the smaller radius, in the order of the
// fibres. Throws nothing for checked input.
std::vector<FiberMatrixNarrowGap> fiber_matrix_narrow_gaps(const FiberMatrixSection& section);

// The triangles the mesher makes in a cross-section whose geometry is checked, with the area limit
// areaLimit: kFiberMatrixTrianglesPerAreaLimit per area limit of the cell's area (fromArea), and
// kFiberMatrixTrianglesPerNarrowGap * sqrt(2 R / width) along each narrow gap (fromGaps; the gap that
// makes the most is `widest`, with fromWidest of them). Throws as fiber_matrix_cell_area.
struct FiberMatrixTriangleCount {
    double cellArea = 0.0;
    double fromArea = 0.0;
    double fromGaps = 0.0;
    double fromWidest = 0.0;
    FiberMatrixNarrowGap widest{0.0, 0.0, ""};

    double total() const { return fromArea + fromGaps; }
};

FiberMatrixTriangleCount fiber_matrix_triangles_made(const FiberMatrixSection& section, double areaLimit,
                                                     const std::string& context, const char* function);

// The number of significant decimal digits of a number's text ("0.500" 3, "1e-3" 1, "-12.50" 4, "0" 1),
// at most 17.
int significant_digits(const std::string& number);

} // namespace OrvikMesh::detail
