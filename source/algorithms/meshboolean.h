// Surface booleans of mesh-library surfaces through the exact boolean engine (kerf), namespace
// OrvikMesh: conversion of a closed triangle surface to and from the engine's exchange record, the
// difference A − B, the two-sided difference that also splits B along the curve where it crosses A,
// and the collapse of short edges that the two results share.
//
// What every operation expects of a surface (A, B): a Mesh whose elements are all linear triangles
// (T2D3N) over nodes with three coordinates, closed and outward-oriented for the booleans. Converting
// a surface renumbers it (MeshBase::renumber: nodes 0, 1, 2, ... then elements 0, 1, 2, ... in list
// order), so the caller's mesh is renumbered as a side effect; vertex i of the record is the node
// numbered i, triangle j the element numbered j, with the connectivity order (the orientation) kept
// both ways.
//
// Templates over the mesh form, instantiated for StandardMesh and FMMesh.
//
// What every operation shares: failures are OrvikException with code ERR_GENERAL, the file
// "source/algorithms/meshboolean", an empty class name and the operation's name, unless its comment says
// otherwise.
//
// Single-threaded: the engine's state is process-wide, so two booleans must never run at once.
#pragma once

#include <cstddef>
#include <map>
#include <memory>

#include "kerf/kerf.h"
#include "source/topology/edgetopology.h"
#include "source/topology/mesh.h"

namespace OrvikMesh {

// Edges of B (records made by ElementTopology::get_edges_shared) mapped to the edge of A that joins
// the same two points. Ordered by the identity of the B records: nothing in its order follows the
// geometry. An edge shared by two B triangles occurs twice (one record from each triangle, the two
// running in opposite directions), both mapped to the same A record.
using BtoAEdgeMap = std::map<std::shared_ptr<EdgeTopology>, std::shared_ptr<EdgeTopology>>;

// The surface as a new exchange record owning its arrays (release it with
// OrvikKerf::releaseKerfSurfaceMesh). Renumbers the mesh after its checks; a refused mesh is left as it
// was. Refuses (ERR_GENERAL): "The surface mesh for a boolean operation has no nodes." / "... has no
// elements." (real lines); "The surface mesh must be composed of linear triangle surface elements for
// a boolean operation." (line 156); "The surface mesh must be 3D for boolean operations." (line 158;
// every node is checked, not only the first).
template <class MeshT>
OrvikKerf::KerfSurfaceMesh get_kerf_mesh(MeshT& mesh);

// Empties the mesh (lookup vectors, parent lists and groups included) and refills it from the record:
// one node per vertex (numbered 0, 1, 2, ... in order, coordinates bit for bit) and one T2D3N element
// per triangle, in order, with the record's corner order and no orientations. The new elements keep
// the numbers of a default element (0) until the next renumbering; the lookup vectors are left not
// built. The record is only read. A record with a null array behind a nonzero count or a corner index
// not below vertex_count is refused (ERR_GENERAL) before the mesh is touched.
template <class MeshT>
void set_mesh_from_kerf_mesh(const OrvikKerf::KerfSurfaceMesh& record, MeshT& mesh);

// result = A − B. A and B are renumbered; result is emptied and refilled as by
// set_mesh_from_kerf_mesh (it may be A or B itself). Both operands are first checked as get_kerf_mesh
// checks them, before either is converted, so a refused operand leaves both meshes untouched. A failure
// inside the engine (an operand the engine refuses as open or inward, exhausted perturbation attempts,
// no clear inside test, ...) arrives with the engine's report as the message; the engine's records are
// released on every path.
template <class MeshT>
void surface_diff(MeshT& surfaceA, MeshT& surfaceB, MeshT& result);

// A becomes A − B, B becomes B split along the curve where it crosses A (all its triangles kept, none
// flipped): both carry identical nodes wherever they touch. Both are refilled as by
// set_mesh_from_kerf_mesh. With collapse set, collapse_short_mapped_edges(A, B, 0.1) follows.
// Refuses operands and passes on the engine's failures as surface_diff does. Throws "The difference
// boolean operations may have resulted in bad mesh for surface A." (line 123) / "... for surface B."
// (line 125) when that result of the engine is not a closed surface enclosing a positive volume (every
// directed side met once and its reverse once, no triangle with a repeated corner, the enclosed
// volume's sign decided exactly); A − B may be empty (A inside B). A and B then keep their renumbered
// content. How many vertices a result has is no fault: every crossing of the two surfaces adds some.
template <class MeshT>
void surface_diff_compatible(MeshT& surfaceA, MeshT& surfaceB, bool collapse);

// The two results surface_diff_compatible takes, as engine records: A − B and B split along the curve.
struct DifferencePair {
    OrvikKerf::OwnedKerfRecord difference;
    OrvikKerf::OwnedKerfRecord splitB;
};

// The first half of surface_diff_compatible: the operands checked and renumbered, the engine's pair
// computed and both results checked, with its refusals. Nothing else of A or B changes, so a caller can
// change the operands and try again after a refusal.
template <class MeshT>
DifferencePair difference_pair_of(MeshT& surfaceA, MeshT& surfaceB);

// The second half of surface_diff_compatible: A and B refilled from the pair (as by
// set_mesh_from_kerf_mesh), then, with collapse set, collapse_short_mapped_edges(A, B, 0.1).
template <class MeshT>
void take_difference_pair(const DifferencePair& pair, MeshT& surfaceA, MeshT& surfaceB, bool collapse);

// Maps every edge record of B whose two end nodes lie at exactly the coordinates of two nodes of A that
// an A edge joins, to that A edge's record (the record of the last A element in list order that has the
// edge). Twins are paired by identical coordinates, not within a tolerance: the two results of one
// difference carry their common points bit for bit, and points a rounding apart are distinct. Only
// nodes that some element uses take part. B may hold nodes without a twin in A. Every node of both
// meshes must have three coordinates (ERR_PARAMETER_INVALID_VALUE "Coord sizes do not match."). Two used
// nodes of A at identical coordinates: A is written to "ProblemMeshDuringMapping.vtk" in the working
// directory, "Duplicate node at: x, y, z" (default stream formatting) goes to standard output, and
// "When adjusting nodes, surfaceA had nodes that were too close together given the tolernace.
// Considering tightening the tolerance or fixing surfaceA." is thrown (line 303). Distinct points
// however close (a rounding apart) are no fault.
template <class MeshT>
BtoAEdgeMap get_edge_map_for_mesh_pair(MeshT& surfaceA, MeshT& surfaceB);

// Mean, population standard deviation, smallest and largest of the lengths of every element's edges
// (ElementTopology::get_edges, element by element in list order; an edge of two elements counts twice).
// Throws ERR_GENERAL "The mesh has no elements to take edge length statistics of." for a mesh without
// elements.
template <class MeshT>
void get_edge_length_statistics(MeshT& mesh, double& mean, double& standardDeviation, double& minimum,
                                double& maximum);

// A triangle whose twice area over its longest side squared (its height over that side) is at most this
// is a needle. The fill refuses 1e-12 as no area and TetGen aborts on thinner ones; the bound stands
// well above that, so that no rounding of the fill's own area brings a triangle handed on as wider than
// a needle under the fill's bound. Shared by the collapse of short shared edges and the overlap removal
// between tows.
inline constexpr double kNeedleThinness = 1e-10;

// Collapses, in A and in B alike, every edge the two surfaces share (get_edge_map_for_mesh_pair) whose
// length in B is strictly below factor × the mean edge length of B. The mapped edges are visited once
// each, in the order of the list positions of their A end nodes (lower, then higher; the node numbers
// after a renumbering). In A the edge record's second node goes onto its first; in B the twin of that
// second node goes onto the twin of the first, so both surfaces keep the same surviving points and stay
// conforming. A collapse that would, in either surface, break the link condition (the two end nodes
// must have exactly the two opposite corners of the edge's two triangles as common neighbours, and no
// common link edge) or turn a remaining triangle's normal by more than 90 degrees (or make it vanish) is
// skipped in both. When the collapses done this way leave
//  - a moved triangle crossing (or folded onto) another triangle of its surface, or a triangle of the
//    other surface, that it did not cross as they came in (a thin piece folded over: a sliver moved by
//    a tiny amount hardly turns, yet lands on the far side of its neighbour; between the surfaces,
//    corners at identical coordinates are shared and a face both carry is where they touch),
//  - a moved triangle a needle (twice its area at most 1e-10 of its longest side squared; the fill
//    refuses 1e-12 as no area) and thinner than it came in, or
//  - the two surfaces together crossing, overlapping about a common edge, or touching along an edge
//    alone (four of their triangles at it once the faces both carry are set aside: a strip of common
//    faces collapsed to a line, which no mesher can fill around; find_first_crossing of
//    meshboolean_crossing.h),
// both surfaces start again from their triangles as they came in and go through the same visits, this
// time deferring every collapse that would do one of these about the points it moves (exact
// predicates, on the triangles it moves and those about the surviving point in both surfaces; what was
// there before the collapse does not count against it) until the other visits are done; the deferred
// ones are then tried again in order for as long as one goes through, and those left are skipped.
// Results that the first way leaves without any of these are exactly those of
// the first way. Triangles that a collapse makes degenerate are removed at the end;
// collapsed nodes stay in the node lists without elements, so node counts do not change. Afterwards both
// surfaces are checked closed, and both meshes' parent lists are dropped (marked out of date), so none names
// a removed element. Needs both meshes' lookup vectors not built: throws ERR_LOGIC_GENERAL "Cannot
// remove an object when storing vectors." when either has them built (before anything changes); throws
// "Surface A is not closed after collapsing short shared edges." (or B) when a surface ends up open.
// Returns how many shared edges were collapsed and how many short ones were skipped.
struct CollapseCounts {
    std::size_t collapsed = 0;
    std::size_t skipped = 0;
};
template <class MeshT>
CollapseCounts collapse_short_mapped_edges(MeshT& surfaceA, MeshT& surfaceB, double factor);

} // namespace OrvikMesh
