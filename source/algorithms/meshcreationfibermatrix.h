// The fibre/matrix cross-section mesher (namespace OrvikMesh): a quadratic 2-D triangle mesh of a
// cross-section in which circular fibres lie in a matrix. The templates take either mesh form
// (StandardMesh, FMMesh) and are instantiated for both in meshcreationfibermatrix.cpp; the geometry
// checks are in meshcreationfibermatrix_checks.cpp (CGAL's exact predicates), declared in
// internal/meshcreationfibermatrix.h.
//
// The cross-section is a planar straight-line graph in the x-y plane:
//   node_coords        the points, two coordinates each (x, y);
//   boundary_segments  two 0-based point indices per segment;
//   segment_markers    one per segment: k > 0 puts the segment on the outline of fibre k - 1; a negative
//                      value names a part of the outer boundary; 0 is refused (boundary extraction keeps
//                      only edges with a marker);
//   periodic_marker_pairs, periodic_offsets
//                      (a, b) with its translation: the boundary with marker b is replaced by the copy of
//                      the boundary with marker a moved by the offset (a marker named by several pairs
//                      belongs to the last of them);
//   fiber_centers, fiber_radii, internal_coords
//                      one circle centre, radius and point inside the outline per fibre;
//   max_area           the caller's bound on triangle areas (0 or less: none of its own);
//   min_angle          the smallest angle, in degrees, of the quality triangulation.
// Lengths and areas are in the units of the coordinates.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "source/topology/mesh.h"

namespace OrvikMesh {

// Debug files: MeshCreationFiberMatrix::set_output_debug_flag(true) makes every later run write the
// numbered debug files the functions name into the working directory, in this order: "0_ExternalInput.vtk",
// the two files of iteration 1 and of iteration 2, "3_AdjustedBoundaries.vtk", then the four files of the
// final mesh (rewritten by every meshing after a split, so that they show the last one). The flag is
// process-wide, false at start. A file that cannot be created throws ERR_COULDNT_OPEN_STREAM. Failures of the
// triangulator (ERR_GENERAL "A critical error occurred in Triangle.") pass to the caller.
class MeshCreationFiberMatrix {
public:
    // Turns the numbered debug files of the mesher on or off for the rest of the process.
    static void set_output_debug_flag(bool flag);
    static bool get_output_debug_flag();

private:
    static std::atomic<bool> s_outputDebugFiles;
};

// Fills the empty mesh with T2D6N elements: the matrix (domain 0) first, then the fibres (domain 1),
// sharing their nodes along every fibre outline. Every outline node of fibre f, midside nodes
// included, lies on f's circle; each side b of a periodic pair is the copy of side a moved by the
// offset, node for node; no two nodes coincide (node tolerance); no corner triangle has an area above
// the limit A = pi * r^2 / 20 (r the smallest radius), lowered to max_area when 0 < max_area < A. The
// boundary is refined twice (extract_fiber_matrix_boundary, the new fibre nodes moved onto their
// circles) and then meshed (create_refined_quadratic_mesh). That meshing adds no point on a segment, so
// next to the boundary a triangle can stay above A (its refinement point would encroach a segment or
// lie beyond one): the segments blocking such a triangle are then split in two (a fibre segment at the
// middle of its arc, on the circle; a periodic side together with its partner, the copy keeping its
// offset) and the cross-section is meshed again, at most 40 times; after that it throws ERR_GENERAL
// "The cross-section mesh still has a triangle above the area limit ...". The caller's lists are not
// changed.
// Checks its input before any work and throws ERR_PARAMETER_INVALID_VALUE naming the item: a point,
// offset, centre or interior point without exactly two finite coordinates, a segment or pair without
// exactly two entries, a segment index naming no point, a marker count other than the segment count,
// an offset count other than the pair count, centre, radius and interior point counts that differ,
// no fibre, a radius that is not finite and positive, a marker 0, a positive marker naming no fibre,
// a mesh that is not empty; then the geometry, as check_fiber_matrix_geometry does with 17 digits;
// then its work: when it would make more than kMaxFiberMatrixTriangles triangles, counted as
// kFiberMatrixTrianglesPerAreaLimit per area limit A of the cell's area plus
// kFiberMatrixTrianglesPerNarrowGap * sqrt(2 R / w) along every narrow gap of width w between two fibres
// or between a fibre and a side, it refuses: naming the narrowest gap, its two features and its width
// when the gaps make most of them, otherwise A, the smallest radius and what was counted.
// The mesher works on the cell scaled by a power of two (exact in doubles) when its area limit lies
// outside [2^-12, 2^4), so that its tolerances are relative to the cell: a cell meshes alike at any
// scale. A periodic offset that misses the points where side b meets other segments by more than the
// node tolerance (within the input's precision) is replaced by the step from side a's point to the
// first of them. Before it returns, every corner triangle is checked to have a positive area (exact
// orientation); otherwise it throws ERR_GENERAL "The cross-section mesh has a triangle of no positive
// area ..." and the mesh stays empty.
template <class MeshT>
void create_fiber_matrix_mesh(MeshT& mesh, const std::vector<std::vector<double>>& node_coords,
                              const std::vector<std::vector<int>>& boundary_segments,
                              const std::vector<int>& segment_markers,
                              const std::vector<std::vector<int>>& periodic_marker_pairs,
                              const std::vector<std::vector<double>>& periodic_offsets,
                              const std::vector<std::vector<double>>& fiber_centers,
                              const std::vector<double>& fiber_radii,
                              const std::vector<std::vector<double>>& internal_coords, double max_area,
                              double min_angle);

// Reads the graph from a text file and meshes it with max_area -1 and min_angle 28.6. The file holds
// white-space separated numbers, in order: N, N points (x y); S, S segments (i j); M (= S), M markers;
// P, P pairs (a b), P offsets (dx dy); F, F centres (x y), F radii, F interior points (x y). Throws
// ERR_COULDNT_OPEN_STREAM "Cannot find file <path>" when the file cannot be opened and
// ERR_GENERAL_PROBLEM_IN_FILE "File <path>: ..." naming the item for a token that is not a number of
// the wanted kind, a negative count or one larger than the rest of the file can hold, M other than S,
// a file that ends early and text after the last interior point. The checks of the argument form
// follow, with "File <path>: " before their message; the geometry is checked at the precision of the
// file's numbers: digits is the most significant digits any of its real numbers is written with.
template <class MeshT>
void create_fiber_matrix_mesh(MeshT& mesh, const std::string& fileName);

// The most triangles the mesher makes in one cross-section; it refuses a cross-section for which it
// would make more, before any work.
inline constexpr double kMaxFiberMatrixTriangles = 1e7;

// The triangles the mesher makes per area limit A of the cell's area: its quality triangulations make
// about 1.52 times the fewest triangles that cover the cell without one above A (1.52 measured for one
// fibre of radius 0.01 and of 0.003 in the unit cell: 96,994 triangles for 63,662 area limits and
// 1,078,440 for 707,355); the boundary of a cell of few triangles makes more.
inline constexpr double kFiberMatrixTrianglesPerAreaLimit = 1.6;

// The triangles the mesher makes along a narrow gap of width w between two fibres or between a fibre
// and a side, per sqrt(2 R / w), R the radius of curvature across the gap (r1 r2 / (r1 + r2) for two
// circles, r for a circle and a side): the quality triangulation grades down to the local width, which
// grows as w + x^2 / (2 R) along the gap, so the triangles it adds grow as the integral of 1 / width.
// Measured: 28 to 31 for gaps of 1e-6 to 1e-10 between two fibres of radius 0.2 (1,325,044 triangles
// at 1e-10) and between one and a periodic side in the unit cell.
inline constexpr double kFiberMatrixTrianglesPerNarrowGap = 32.0;

// The mesher's checks of the geometry, after those of the input's shape (as the mesher's, the empty
// mesh aside). Throws ERR_PARAMETER_INVALID_VALUE at the first of these faults, naming the fibre,
// segment, point or pair:
//   a segment of no length;
//   a fibre without outline segments;
//   an outline point of a fibre that does not lie on its circle (the radius does not match);
//   two segments that meet other than at an end both share (fibres that overlap, a fibre that crosses
//     a side between the ends of the side's segments, an outline that crosses itself);
//   an outline of the cell (the segments with a negative marker) that is not made of closed loops;
//   a fibre whose outline lies outside the cell;
//   two fibres whose circles overlap or touch, or one inside the other;
//   a periodic pair that pairs a marker with itself, names a fibre's marker or a marker no segment has,
//     or whose offset does not move its first side onto its second (the second side's points where
//     other segments meet it must be points of the moved first side, and every point of each side must
//     lie on the other side moved, within the precision t);
//   a circle that touches a side, that crosses a side no periodic pair copies, or that crosses a
//     periodic side without a fibre of the same radius (within t) at its centre moved by the pair's
//     offset (within t; the copy that makes it whole), or that lies outside the cell;
//   a fibre whose outline, closed by the sides inside its circle, is not made of closed loops;
//   an interior point that is not inside its fibre's outline.
// So a fibre lies inside the cell, or crosses a periodic side whole: its outline inside the cell is an
// arc whose ends are points of the side, and its copy across the pair holds the rest of its circle.
// Sides, crossings, insides and outsides, touching and overlapping circles and circles against sides are
// decided exactly on the numbers as given (CGAL's exact predicates, distances against radii in exact
// rationals). The tolerance t serves only where a rounded number cannot be exact: an outline point
// against its circle, and a periodic offset against its sides. t is the input's precision:
// t = (2 * 10^(1 - digits) + 64 * 2^-52) * M, M the largest magnitude of any coordinate, offset,
// centre, radius or interior point, digits the significant digits the numbers were written with (17
// for doubles computed in memory): it is a few units in the last written digit of M, and covers the
// rounding of points computed on their circles.
void check_fiber_matrix_geometry(const std::vector<std::vector<double>>& node_coords,
                                 const std::vector<std::vector<int>>& boundary_segments,
                                 const std::vector<int>& segment_markers,
                                 const std::vector<std::vector<int>>& periodic_marker_pairs,
                                 const std::vector<std::vector<double>>& periodic_offsets,
                                 const std::vector<std::vector<double>>& fiber_centers,
                                 const std::vector<double>& fiber_radii,
                                 const std::vector<std::vector<double>>& internal_coords, int digits = 17);

// fiber_matrix_triangles_asked(node_coords, boundary_segments, segment_markers, fiber_radii, max_area)
//   -> the area inside the cell's outline (the segments with a negative marker, which must form closed
//   loops) over the mesher's area limit A (pi r^2 / 20 of the smallest radius, or max_area when it is
//   positive and smaller): the fewest triangles that can cover the cell without one above A. The mesher
//   makes kFiberMatrixTrianglesPerAreaLimit times as many, and more along narrow gaps; its bound counts
//   those. Throws ERR_PARAMETER_INVALID_VALUE for a graph of the wrong
//   shape, no radius, a radius that is not finite and positive, or an outline that is not closed.
double fiber_matrix_triangles_asked(const std::vector<std::vector<double>>& node_coords,
                                    const std::vector<std::vector<int>>& boundary_segments,
                                    const std::vector<int>& segment_markers,
                                    const std::vector<double>& fiber_radii, double max_area);

// Replaces the graph by its boundary as a quality triangulation (split segments allowed, area_limit,
// min_angle) splits it: the triangulation's edges with a nonzero marker, each side b of a periodic
// pair replaced by the copy of side a (running the other way), unused points dropped, coincident
// points merged, points numbered in the order of the boundary mesh. With the debug flag it writes
// "<iteration>_1_MeshToGetBoundary.vtk" and "<iteration>_2_ExtractedBoundaryMesh.vtk". Throws
// ERR_PARAMETER_INVALID_VALUE for a graph, pair or offset list of the wrong shape (as the mesher refuses it).
void extract_fiber_matrix_boundary(std::vector<std::vector<double>>& node_coords,
                                   std::vector<std::vector<int>>& boundary_segments,
                                   std::vector<int>& segment_markers,
                                   const std::vector<std::vector<int>>& periodic_marker_pairs,
                                   const std::vector<std::vector<double>>& periodic_offsets, int iteration,
                                   double area_limit, double min_angle);

// Meshes the matrix (holes at internal_coords) and then the fibres (holes at the centroids of the
// matrix elements) without new points on the segments, makes both quadratic, moves the nodes of every
// fibre outline face onto its circle, and joins the two in the empty mesh (matrix first, coincident
// nodes merged). With the debug flag it writes "4_TotalBoundary.vtk", "4_2_InternalCoords.txt",
// "5_MatrixMesh.vtk" and "6_FiberMesh.vtk". Throws, with file algorithms/meshcreationfibermatrix and
// line 519, ERR_GENERAL "Something caused the matrix mesh fail in triangle.  If this continues to
// happen, call MeshCreationFiberMatrix::set_output_debug_flag(bool) before creating the mesh to get
// more information." when the matrix triangulation has no triangle (no fibre mesh is made then), and
// ERR_PARAMETER_INVALID_VALUE for input of the wrong shape, as the mesher.
template <class MeshT>
void create_refined_quadratic_mesh(MeshT& mesh, const std::vector<std::vector<double>>& node_coords,
                                   const std::vector<std::vector<int>>& boundary_segments,
                                   const std::vector<int>& segment_markers,
                                   const std::vector<std::vector<double>>& fiber_centers,
                                   const std::vector<double>& fiber_radii,
                                   const std::vector<std::vector<double>>& internal_coords, double area_limit,
                                   double min_angle);

// One node per point and one L1D2N element per segment, in order; a segment with a negative marker
// gets domain marker + 100, the others domain 0. Used for the debug files. Throws
// ERR_PARAMETER_INVALID_VALUE for a segment naming no point or a marker count other than the segment
// count.
StandardMesh create_segment_mesh(const std::vector<std::vector<double>>& node_coords,
                                 const std::vector<std::vector<int>>& boundary_segments,
                                 const std::vector<int>& segment_markers);

// get_element_colors(mesh, nodeLimit) -> one (red, green, blue, opacity) per element, in list order:
//   (0, 0, 1, 1) for domain 1 and (1, 0, 0, 0.5) for any other; empty when the mesh has nodeLimit
//   nodes or more.
template <class MeshT>
std::vector<std::vector<double>> get_element_colors(const MeshT& mesh, std::size_t nodeLimit);

// get_triangle_vertices(mesh, nodeLimit) -> per element, the coordinates of its nodes in connectivity
//   order; empty when the mesh has nodeLimit nodes or more.
template <class MeshT>
std::vector<std::vector<std::vector<double>>> get_triangle_vertices(const MeshT& mesh, std::size_t nodeLimit);

} // namespace OrvikMesh
