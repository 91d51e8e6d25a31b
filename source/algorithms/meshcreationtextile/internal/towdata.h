// Internals of the tow data of the textile pipeline (namespace OrvikMesh::detail; bodies in
// meshcreationtextile/towdata.cpp): the steps the stage's own source, the run and the tests call, apart
// from the stage's header meshcreationtextile/towdata.h.
#pragma once

#include "source/algorithms/meshcreationtextile/towdata.h"

namespace OrvikMesh {

namespace detail {

// Sum of the absolute volumes of the T3D4N elements of a mesh.
template <class MeshT>
double absolute_tet_volume(const MeshT& mesh);

// The same sum over TetGen's tetrahedra, in their order (the order of the elements of the mesh made of
// them), each volume computed as absolute_tet_volume computes it, from the same coordinates.
double absolute_tet_volume_of(const TetOutput& tets);

// Sum of the areas of the T2D3N elements of a mesh (line elements are skipped).
template <class MeshT>
double triangle_area(const MeshT& mesh);

// Replaces the fractions outside the in-band run by the values at its ends; false when the run is
// shorter than half the stations.
bool correct_fiber_fraction_ends(std::vector<double>& f);

// The end caps of a tow whose surface's triangles are T2D3N: `lower` and `upper` are the least and
// greatest node coordinate along `axis` (the tow direction), the planes of the faces of the tow's box
// that hold its caps; `lowerPoints` and `upperPoints` the nodes of the cap triangles in these planes, in
// element order, a node once per triangle. A cap triangle is one whose centroid lies within
// kCapPlaneTolerance x (upper - lower) of the plane, as the matrix stage takes the caps out of the faces
// (the caps are flattened onto the faces; one turned with its tow lies off by rounding).
struct TowEndCaps {
    int axis = 0;
    double lower = 0.0;
    double upper = 0.0;
    std::vector<std::array<double, 3>> lowerPoints;
    std::vector<std::array<double, 3>> upperPoints;
};
template <class MeshT>
TowEndCaps tow_end_caps(const MeshT& surface, int axis);

// The side of x of the plane through point with normal `normal` (three components each): the sign of
// (x - point) . normal, +1, 0 or -1, exact for the double values given (interval arithmetic, exact
// rationals where the intervals leave the sign open).
int side_of_plane(const std::array<double, 3>& x, const std::vector<double>& point,
                  const std::vector<double>& normal);

// True when the plane through point with normal `normal` cuts through the cap whose triangles have the
// nodes capPoints: some lie strictly on one side and some strictly on the other (side_of_plane). A plane
// that touches the cap at nodes or along an edge, holds it or misses it does not cut it.
bool plane_cuts_end_cap(const std::vector<std::array<double, 3>>& capPoints, const std::vector<double>& point,
                        const std::vector<double>& normal);

// Moves every node of the section along direction (of unit length) onto the plane through point normal
// to it: x becomes x - ((x - point) . direction) direction. A plane loop keeps its shape in the
// projection; its area is multiplied by |cos| of the angle between its plane's normal and direction.
template <class MeshT>
void project_section_along(MeshT& section, const std::vector<double>& point,
                           const std::vector<double>& direction);

// The cross-section of a tow at one station of its path: the cut of the tow surface by the plane
// through point normal to tangent, its crossing points joined by the surface edges they lie on
// (slice_triangle_surface_loops), segments shorter than the node tolerance contracted; of its connected
// pieces the one whose centre is nearest point (the lower domain id on ties), which must be one closed
// loop: at least three nodes, each in exactly two line elements. Throws ERR_GENERAL when the plane
// misses the surface and ERR_VALUE_GENERAL when the piece is not a closed loop, both naming the tow
// file, the station and its path parameter.
StandardMesh tow_section(const StandardMesh& surface, const std::vector<double>& point,
                         const std::vector<double>& tangent, const std::string& towFile, std::size_t station,
                         double t);
// The same from a slicer of the tow surface, for the many stations of one tow.
StandardMesh tow_section(const TriangleSurfaceSlicer<NodeTopology, ElementTopology>& surface,
                         const std::vector<double>& point, const std::vector<double>& tangent,
                         const std::string& towFile, std::size_t station, double t);

// The loop whose measures the station at point (path tangent `tangent`, of unit length) takes: the
// tow's section normal to the path (tow_section), or, where that plane cuts an end cap of caps
// (plane_cuts_end_cap), the section in the plane through point parallel to the cap (the point's
// coordinate along the tow direction held within the tow's box; in the cap's plane this is the cap's
// outline) moved along tangent onto the plane normal to the path through point (project_section_along).
// Throws what tow_section throws.
StandardMesh station_section(const TriangleSurfaceSlicer<NodeTopology, ElementTopology>& surface,
                             const TowEndCaps& caps, const std::vector<double>& point,
                             const std::vector<double>& tangent, const std::string& towFile,
                             std::size_t station, double t);

} // namespace detail

} // namespace OrvikMesh
