// Internals of mesh creation (meshcreation.h), namespace OrvikMesh::detail: the triangulation record's
// guard and checks, the plain-array TetGen input and output, the checked TetGen run with its acceptance
// and self-intersection diagnosis, the pool of surface fills that run side by side, and the steps of
// tetrahedralize_surface_mesh. Included by the family's source files, by the textile stages that fill
// tow and matrix volumes through the pool, and by tests.
#pragma once

#include "source/algorithms/meshcreation.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "source/algorithms/triangle.h"

class tetgenio;

namespace OrvikMesh {

namespace detail {

// Releases the output arrays of a triangulation record when the scope ends, exceptions included.
class TriangleOutputGuard {
public:
    explicit TriangleOutputGuard(triangulateio& out) : m_out(out) {}
    ~TriangleOutputGuard() { release_triangle_output(&m_out); }
    TriangleOutputGuard(const TriangleOutputGuard&) = delete;
    TriangleOutputGuard& operator=(const TriangleOutputGuard&) = delete;

private:
    triangulateio& m_out;
};

// Checks that `out` is a zero-based triangulation record that create_mesh_from_triangle_output can read.
void check_triangle_output(const triangulateio& out);

// The domain id of a regional attribute: truncated toward zero to int32, then stored as the element's
// 16-bit domain. Throws ERR_VALUE_GENERAL for a value that is not finite or lies beyond int32.
std::uint16_t domain_of_attribute(double attribute, int triangle);

// The local frame of a planar polygon: rows axis1, axis2, axis3 of a rotation, from the centroid and the
// first two points. Throws ERR_PARAMETER_INVALID_VALUE when the two points and the centroid are in line.
std::vector<std::vector<double>> polygon_frame(const std::vector<double>& centroid,
                                               const std::vector<double>& first,
                                               const std::vector<double>& second);

// triangulate_polygon, with the triangles of a quadrilateral taken from `memo` (when not null) where it
// knows them (see QuadrilateralMemo): the same elements, without triangulating every quadrilateral anew.
template <class MeshT>
void triangulate_polygon_remembering(MeshT& mesh, const std::vector<std::vector<NodeTopology*>>& polygonEdges,
                                     bool writeDebugFiles, bool useAreaBound, QuadrilateralMemo* memo);

// Throws ERR_PARAMETER_WRONG_SIZE when a coordinate vector has fewer than three entries.
void check_three_coords(const std::vector<double>& coords, const char* what, std::size_t index);

// Plain-array form of a surface handed to TetGen: the point indices of facet f, in ring order, are
// facetNodes[facetStart[f] .. facetStart[f + 1]).
struct TetInput {
    std::vector<double> points;             // x, y, z per point
    std::vector<int> facetNodes;            // the point indices of every facet, one facet after another
    std::vector<std::size_t> facetStart{0}; // one entry per facet and one more
    std::vector<std::uint32_t> facetNumber; // number of the element each facet comes from

    std::size_t num_facets() const { return facetNumber.size(); }
    std::span<const int> facet(std::size_t f) const {
        return std::span<const int>(facetNodes).subspan(facetStart[f], facetStart[f + 1] - facetStart[f]);
    }
};

// Puts the surface into TetGen's input record as every fill gives it: the points numbered from 0, one
// facet of one polygon per facet, every facet marker 0. The record must be empty.
void fill_plc(tetgenio& in, const TetInput& input);

// Points (x, y, z each) and tetrahedra (four point indices each) returned by TetGen.
struct TetOutput {
    std::unique_ptr<double[]> points;
    std::unique_ptr<int[]> tetrahedra;
    int numPoints = 0;
    int numTetrahedra = 0;
};

// Checks that the facets bound a volume TetGen can fill, runs TetGen with the surface settings and
// accepts or diagnoses its fill (see tetrahedralize_surface_mesh).
TetOutput tetrahedralize_plc(const TetInput& input, double maxVolume, double minDihedral,
                             double maxRadiusEdgeRatio, std::int32_t maxSteinerPoints,
                             bool acceptFlat = false);

// Accepts a fill of the facets when every tetrahedron has positive volume and their volumes sum to the
// volume the facets enclose (relative 1e-9); throws ERR_GENERAL "TetGen's result is not a valid fill:
// ..." otherwise. The sign of each tetrahedron is its exact orientation (OrvikKerf::orientationSign), so that
// a nearly flat positive one is never refused for rounding; the volumes are summed in doubles. The enclosed
// volume is the divergence sum over the facets (each a fan from its first node, about the centre of the
// points' box) in absolute value, so the facets may face out or in as long as they face one way; when they do
// not (an edge running the same way in its two facets), only the signs are checked. The facets must have
// passed the surface checks of tetrahedralize_plc. With acceptFlat, tetrahedra whose corners lie exactly in
// one plane pass (only negative ones fail): for fills that only measure the enclosed volume, where TetGen's
// rare flat tetrahedron between coplanar surface triangles adds nothing; the volumes must still sum to the
// enclosed one. A fill large enough to cut into parts (OrvikPlatform::parts_for) has its signs and
// volumes computed in parts side by side, a block at a time, and the volumes summed in list order as one
// pass sums them: the same verdict, sum and texts.
void check_fill_volume(const TetInput& input, const TetOutput& output, bool acceptFlat = false);

// The self-intersection diagnosis of the facets (no check before it, no meshing; in this process): the
// triangles, as three point indices each, that cut or touch others anywhere but at the points they share,
// decided exactly (crossing_triangles of exactpredicates.h), in facet order; empty when none does. A
// triangle facet is itself; a polygon facet is cut into triangles by ear clipping in its projection on
// the coordinate plane it faces most (a fan of what is left when no ear is found), so the triangles of a
// simple polygon never count against each other. Throws ERR_PARAMETER_INVALID_VALUE
// for a facet node outside the points.
std::vector<std::array<int, 3>> find_self_intersections(const TetInput& input);

// The settings of one surface fill (see tetrahedralize_surface_mesh).
struct FillSettings {
    double maxVolume = -1.0;
    double minDihedral = -1.0;
    double maxRadiusEdgeRatio = -1.0;
    std::int32_t maxSteinerPoints = -1;
    bool acceptFlat = false; // see check_fill_volume
};

// Surface fills that run side by side: each fill is a TetGen run in a child process of its own, forked by
// the pool's fill server (detail::TetGenServer, forked when the pool is made: make the pool while the
// caller is small), at most maxChildren at once (0: one per processor of this process while the caller waits
// in take, one fewer while it works elsewhere, so its own work keeps a processor; callerThreads threads of
// the caller that work beside the fills, 1 by default, keep that many processors while it works and all
// but one while it waits: children forked beyond the processors would take turns with the caller's
// threads, whose work the run waits for, not run sooner themselves). submit builds the fill's
// input (makeInput runs at once, in the caller), queues the fill (its child starts at once when there is
// room) and then checks the surface (a refused surface's child is ended); queued fills start
// as children end, the lowest `order` first (ties by submission). take returns the fill of a ticket, waiting
// for it (and meanwhile collecting children that end and starting queued fills), exactly as
// tetrahedralize_plc would: a failure of makeInput or of the surface checks is thrown as it was raised; a
// fill that fails or is not accepted (check_fill_volume) is diagnosed then, once (crossing_triangles keeps
// what the diagnosis listed). The caller decides the order in which results are taken, so everything after a
// take happens in the same order whatever the children's timing. Each ticket is taken once. Destroying the
// pool ends (SIGKILL) and reaps every child still running. One thread.
class TetFillPool {
public:
    using Ticket = std::size_t;

    explicit TetFillPool(std::size_t maxChildren = 0, std::size_t callerThreads = 1);
    ~TetFillPool();
    TetFillPool(const TetFillPool&) = delete;
    TetFillPool& operator=(const TetFillPool&) = delete;

    Ticket submit(const std::function<TetInput()>& makeInput, const FillSettings& settings,
                  std::size_t order);
    TetOutput take(Ticket ticket);

    std::size_t max_children() const;
    // Children started and not yet collected.
    std::size_t running() const;
    // The triangles (three point indices of the fill's input each) that the diagnosis of the ticket's
    // failed fill found crossing, as find_self_intersections lists them; empty for a ticket not taken,
    // not diagnosed (accepted, or refused by the surface checks) or whose surface does not cross itself.
    std::vector<std::array<int, 3>> crossing_triangles(Ticket ticket) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Checks the point set (see tetrahedralize_points) and runs TetGen's Delaunay tetrahedralization.
TetOutput tetrahedralize_point_list(const std::vector<double>& points);

// A mesh of the tetrahedra: one node per point (in order) and one T3D4N element per tetrahedron (in
// order); nothing renumbered. The indices must lie below numPoints. A fill large enough to cut into parts
// (OrvikPlatform::parts_for) has its elements made in slices side by side (the same mesh: the nodes and
// the lists come out as those of one pass on one thread).
template <class MeshT>
MeshT make_tet_mesh(int numPoints, const double* pointList, int numTetrahedra, const int* tetrahedronList);

} // namespace detail

namespace detail {

// The TetGen input of a closed surface, as tetrahedralize_surface_mesh builds it: renumbers the surface,
// then takes its nodes (in order) and elements. Throws what tetrahedralize_surface_mesh throws for a
// node without three coordinates, an element of another type or a node from elsewhere (reported as
// that function's); the surface checks come later, in tetrahedralize_plc.
template <class SurfaceMeshT>
TetInput surface_tet_input(SurfaceMeshT& surface);

// surface_tet_input of a surface whose numbers (nodes and elements, number and local number) are put
// back afterwards: the input of a fill that is started before the surface's turn comes.
template <class SurfaceMeshT>
TetInput surface_tet_input_keeping_numbers(SurfaceMeshT& surface);

// Appends a fill's tetrahedra to the target as tetrahedralize_surface_mesh does (in slices as
// make_tet_mesh). In a fill taken in slices each new element's node list has room for nodeRoom nodes (at
// least its four): a caller that makes the mesh quadratic next gives the quadratic tetrahedron's ten, so
// that the conversion rewrites each list where it stands instead of allocating a new one and freeing the
// old. A fill taken in one pass has lists of four.
template <class TargetMeshT>
void absorb_fill(TargetMeshT& target, const TetOutput& output, std::size_t nodeRoom = 4);

} // namespace detail

} // namespace OrvikMesh
