// Internals of the tow surface stage of the textile pipeline (namespace OrvikMesh::detail; bodies in
// meshcreationtextile/towsurface.cpp): the steps the stage's own source, the run and the tests call, apart
// from the stage's header meshcreationtextile/towsurface.h.
#pragma once

#include "source/algorithms/meshcreationtextile/towsurface.h"

namespace OrvikMesh {

namespace detail {

// The faces met once in the volume mesh (those get_external_faces returns) as surface elements of
// `target`: per face one element of the face's surface element type on the face's nodes in the face's
// order, in the order of the volume elements and, within an element, of its face table. The face nodes
// are copied (coordinates, numbers and partition) in the order the faces first name them; the target is
// then renumbered. Nothing depends on where nodes lie in memory, so runs repeat exactly. Builds no face
// cache. A face without a surface element type throws before anything is added.
template <class TargetMeshT, class MeshT>
void create_external_face_mesh(TargetMeshT& target, const MeshT& mesh);

// Twice the signed area of the triangle in the axes (u, v).
double twice_area_in_plane(const NodeTopology* a, const NodeTopology* b, const NodeTopology* c, std::size_t u,
                           std::size_t v);

// The exact sign of that area (orientation_2d of exactpredicates.h): +1 counter-clockwise in (u, v), -1
// clockwise, 0 on one line. What decides which way a triangle faces or whether it turned over.
int turn_in_plane(const NodeTopology* a, const NodeTopology* b, const NodeTopology* c, std::size_t u,
                  std::size_t v);

// Gives every end cap in an upper face of the tows' joint box the triangulation of the cap in the
// opposite lower face whose rim is the same outline, so that a cell whose tows repeat across it has
// opposite faces that match node for node, caps included. `tol` bounds the in-plane distance of paired
// rim nodes; caps that find no partner stay as they are.
void match_caps_across_box(std::vector<SurfPolyGeom>& tows, double tol);

} // namespace detail

} // namespace OrvikMesh
