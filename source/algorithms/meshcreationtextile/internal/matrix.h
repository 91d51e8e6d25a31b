// Internals of the matrix stage of the textile pipeline (namespace OrvikMesh::detail; bodies in
// meshcreationtextile/matrix.cpp): the steps the stage's own source, the run and the tests call, apart
// from the stage's header meshcreationtextile/matrix.h.
#pragma once

#include <functional>
#include <memory>

#include "source/algorithms/meshcreationtextile/matrix.h"

namespace OrvikMesh {

namespace detail {

class TetFillPool;

// The zero-area bound of the face triangles, relative to the square of the longest side.
inline constexpr double kFaceZeroAreaTolerance = 1e-12;
// Relative to the box's extent along the face normal: the distance within which a tow triangle's
// centroid lies in the face (a cap; the matrix stage removes caps with the same bound) and an edge's
// centroid lies in it.
inline constexpr double kCapPlaneTolerance = 1e-6;
inline constexpr double kEdgePlaneTolerance = 1e-8;
// More intervals than this on one side of a face means an element size out of all proportion.
inline constexpr double kMaxFaceSideIntervals = 1e7;
// Relative to the area of a face: how far the domains of two faces may differ in area when the one is
// meshed as the translate of the other (rounding only; a rim that is a hole in one face alone differs by
// the area it encloses).
inline constexpr double kFaceDomainAreaTolerance = 1e-9;

// The in-plane axes (u, v) of the box face normal to `direction` (0, 1 or 2).
std::vector<unsigned int> face_in_plane_axes(int direction);

// Equal intervals of a box side of the given length for the element size h: the number of whole sizes
// that fit, and at least one, so that a side shorter than h keeps both its corners. Throws
// ERR_PARAMETER_INVALID_VALUE for more than kMaxFaceSideIntervals.
int face_side_intervals(double length, double h);

// True for a triangle (first two coordinates of each corner) of zero area: twice its area is at most
// kFaceZeroAreaTolerance times the square of its longest side. The test does not depend on the scale.
bool is_degenerate_face_triangle(const std::vector<double>& a, const std::vector<double>& b,
                                 const std::vector<double>& c);

// True when no face of any element of the mesh can have its centroid within `tolerance` of the plane
// coordinate `direction` = value, so that get_faces_on_plane would find nothing: every element has all
// its nodes on one side of the plane, farther than twice the tolerance (plus a rounding allowance) from
// it. False when in doubt (an element without nodes, a node without that coordinate, a coordinate that
// is not a number). The test reads only the coordinates and builds no face objects.
template <class MeshT>
bool mesh_clear_of_plane(const MeshT& mesh, int direction, double value, double tolerance);

// Removes the nodes of the mesh that no element uses, as Mesh::remove_unattached_nodes(0) does, without
// building the parent lists. A node counts as used when an element names that very node (by address).
// A mesh with node groups goes through remove_unattached_nodes, which also updates the groups. Marks the
// parent lists out of date when it removes a node; refused like every removal while the lookup vectors
// are built.
template <class MeshT>
void remove_nodes_without_elements(MeshT& mesh);

// "(x, y, z)": the node's coordinates in the stream's default formatting.
std::string point_text(const NodeTopology* node);

// Where a matrix surface element comes from: the tow file of domain i + 1, else the box face it lies in
// ("the unit-cell face x = 0.25", the box plane nearest its centroid).
template <class ElementT>
std::string matrix_surface_source(const ElementT& element, const std::vector<SurfPolyGeom>& tows,
                                  const std::vector<double>& lower, const std::vector<double>& upper);

// Checks that every edge of the matrix surface lies in exactly two of its elements. Returns an empty
// text for a closed surface, else a description of the fault that names the sources of the elements at
// fault (tow files by domain, box faces by position) and the first faulty edge in element order.
template <class MeshT>
std::string describe_matrix_surface_fault(const MeshT& surface, const std::vector<SurfPolyGeom>& tows,
                                          const std::vector<double>& lower, const std::vector<double>& upper);

// Appends the nodes of the edges (line faces) to `points` as their coordinates on `axes`, nodes that
// coincide within the node tolerance once (coincident_point_classes, in coordinate order), and the edges
// (their two end nodes) to `segments` as point numbers, in the order of those numbers. Neither the points
// nor the segments depend on the order of the edges or on where they lie in memory.
void add_face_rim(const std::vector<FaceTopology*>& edges, const std::vector<unsigned int>& axes,
                  std::vector<std::vector<double>>& points, std::vector<std::vector<int>>& segments);

// The planar graph of one unit-cell face in its in-plane axes (u, v), as Triangle receives it: the rim
// points of the tows first, then the outer loop.
struct UnitCellFaceGraph {
    std::vector<unsigned int> axes; // (u, v)
    std::vector<std::vector<double>> points;
    std::vector<std::vector<int>> segments;
    std::vector<std::vector<double>> holes;
    double maxArea = 0.0;
};

// The 2-D mesh of a face graph: triangulated without points on any segment (minimum angle 12.7 degrees,
// the graph's area bound), triangles of zero area dropped. Node i is point i of the graph for every point
// of the graph.
StandardMesh triangulate_unit_cell_face(const UnitCellFaceGraph& graph);

// Pairs the points of two face graphs: entry i is the point of `second` within `tol` of point i of
// `first` in both coordinates. Empty unless every point has exactly one such partner, no point is the
// partner of two, and the segments of `first` join the partners of what the segments of `second` join
// (either way round, in any order).
std::vector<int> pair_face_graph_points(const UnitCellFaceGraph& first, const UnitCellFaceGraph& second,
                                        double tol);

// The 2-D mesh of the face of graph `second` made from the 2-D mesh of the face of graph `first`, when
// the two graphs describe one outline: the same triangles and added points, the points of `first` moved
// onto their partners in `second`. Empty when the graphs do not pair up, leave domains of different
// area (a rim that is a hole in one face only), or when a triangle would turn over or lose its area on
// the moved points.
StandardMesh unit_cell_face_translate(const StandardMesh& firstMesh, const UnitCellFaceGraph& first,
                                      const UnitCellFaceGraph& second, double tol, double faceArea);

// The three pairs of opposite faces of the box, normal to x, y and z, their triangulations side by side.
// Takes: the box corners (three entries each, checked by the caller), the tows and the settings.
// Returns: the pairs in direction order, each the pair create_unit_cell_face_mesh_pair makes for that
// direction, whatever the threads' timing.
// Refuses: what the pairs made one after another would refuse first (the six face graphs are made one
// after another before the triangulations, the last pair's first when they read only the tows'
// coordinates, so that its triangulation, on a woven cell the longest, begins first; the pairs before a
// graph that fails are still triangulated, and their failures come first).
// Writes: with writeIntermediateFiles, "BoundaryMesh.vtk" of the z pair's upper face: the file the pairs
// made one after another leave with the file asked for the last only (its lower face's file, replaced
// by the upper face's, is not written).
// `first`, when given, runs on the calling thread before any graph but the last pair's is made, while
// that pair is triangulated when it could be begun ahead; it may read the tows but not change them, and
// its failure comes before any of the pairs'.
// `beside`, when given, runs on the calling thread while the pairs are triangulated (after the graphs,
// which it must not change, and before anything is written); its failure comes first, and the
// triangulations are waited for before it leaves the call.
std::vector<std::pair<StandardMesh, StandardMesh>>
unit_cell_face_mesh_pairs(const std::vector<double>& lowerCorner, const std::vector<double>& upperCorner,
                          const std::vector<SurfPolyGeom>& tows, const TextileMeshParameters& params,
                          const std::function<void()>& beside = {}, const std::function<void()>& first = {});

} // namespace detail
namespace detail {

struct TetInput;

// The fill input surface_tet_input takes of the matrix surface that the stage makes of the tow sides and
// the unit-cell faces: the tow sides' triangles turned over (reverse_element_connectivity), the faces
// absorbed after them, coincident nodes merged at `tolerance` (merge_duplicate_nodes) and the nodes
// without elements removed, computed from the two meshes as they stand, without making that surface
// and without changing them. The points are the surface's nodes in list order, the facets its elements
// in list order. Returns false, leaving `input` as it was, when the parts are not what the stage makes
// (a node without exactly three coordinates, an element of a type a fill cannot take, an element
// naming a node that is not of its own mesh): the stage then makes the surface and takes its input from
// it, as it did before.
bool matrix_surface_tet_input(const StandardMesh& towSides, const StandardMesh& faces, double tolerance,
                              TetInput& input);

// The tow sides' share of matrix_surface_tet_input, made from the tow sides alone so that it can be made
// while the faces are still being made: their points, which of them survive the merge (a point's fate
// depends only on the points before it, and the tow sides' come first) and the corners of their
// triangles turned over. The tow sides must stay as they are until the input is made from it; a part
// moved from holds nothing (destroy it or assign to it). Throws what the merge's search throws
// (matrix_surface_tet_input throws it then).
class TowSidesTetPart {
public:
    TowSidesTetPart(const StandardMesh& towSides, double tolerance);
    ~TowSidesTetPart();
    TowSidesTetPart(TowSidesTetPart&&) noexcept;
    TowSidesTetPart& operator=(TowSidesTetPart&&) noexcept;
    TowSidesTetPart(const TowSidesTetPart&) = delete;
    TowSidesTetPart& operator=(const TowSidesTetPart&) = delete;

    struct Part; // in matrix.cpp
    struct Data; // in matrix.cpp
    const Data& data() const { return *m_data; }

private:
    std::unique_ptr<Data> m_data;
};

// matrix_surface_tet_input(towSides, faces, tolerance, input) of the tow sides the part was made of, at
// the part's tolerance.
bool matrix_surface_tet_input(const TowSidesTetPart& towSides, const StandardMesh& faces, TetInput& input);

// The matrix stage up to its fill and the fill's ticket: what taking the fill needs (the surface the fill
// was built from and the box, to name the tows whose triangles cross when the fill fails).
struct MatrixFill {
    StandardMesh surface;
    std::vector<double> lower;
    std::vector<double> upper;
    TetFillPool* pool = nullptr;
    std::size_t ticket = 0; // TetFillPool ticket
};

// create_matrix_mesh up to the fill, which it submits to `fills` (order 0) and does not wait for: every
// line, file and failure of create_matrix_mesh before the fill, in the cell `box` (unit_cell_box of the
// same tows and settings, made once by the run).
MatrixFill submit_matrix_fill(std::vector<SurfPolyGeom>& tows, const UnitCellBox& box,
                              TextileMeshParameters& params, TetFillPool& fills);

// The rest of create_matrix_mesh: takes the fill (waiting for it), names the crossing tows when it fails
// on a surface that crosses itself, and appends the tetrahedra (domain 0) to matrixVolumeMesh. `tows`
// as given to submit_matrix_fill (only their file names are read). whenFilled, when given, is called once
// the fill has been taken and accepted, before its tetrahedra are taken into the mesh (which fails only
// on a record TetGen cannot make, or for lack of memory). nodeRoom as for absorb_fill: each tetrahedron's
// node list has room for that many nodes. Instantiated for StandardMesh and FMMesh.
template <class MeshT>
void take_matrix_fill(MeshT& matrixVolumeMesh, MatrixFill& fill, const std::vector<SurfPolyGeom>& tows,
                      const std::function<void()>& whenFilled = {}, std::size_t nodeRoom = 4);

} // namespace detail

} // namespace OrvikMesh
