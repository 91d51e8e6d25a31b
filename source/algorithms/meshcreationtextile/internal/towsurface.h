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

// Writes to `path` the legacy VTK file of the faces met once in the volume mesh, the bytes
// write_VTK_mesh_file(target, path, false, false) writes of the face mesh create_external_face_mesh(target,
// mesh) makes, without making it where the writer's text can be had from the faces themselves (else the
// face mesh is made and written). Throws what making that face mesh and writing it throw.
template <class MeshT>
void write_external_face_file(const MeshT& mesh, const std::string& path);

// Twice the signed area of the triangle in the axes (u, v).
double twice_area_in_plane(const NodeTopology* a, const NodeTopology* b, const NodeTopology* c, std::size_t u,
                           std::size_t v);

// The exact sign of that area (OrvikKerf::turnSign): +1 counter-clockwise in (u, v), -1
// clockwise, 0 on one line. What decides which way a triangle faces or whether it turned over.
int turn_in_plane(const NodeTopology* a, const NodeTopology* b, const NodeTopology* c, std::size_t u,
                  std::size_t v);

// Gives every end cap in an upper face of the tows' joint box the triangulation of the cap in the
// opposite lower face whose rim is the same outline, so that a cell whose tows repeat across it has
// opposite faces that match node for node, caps included. `tol` bounds the in-plane distance of paired
// rim nodes; caps that find no partner stay as they are.
void match_caps_across_box(std::vector<SurfPolyGeom>& tows, double tol);

// Step 9 of the tow surface stage (what create_tow_surface does) for every tow, in place, the tows side by
// side: up to `threads` helper threads (OrvikPlatform::OrderedWork: at most the thread budget less one)
// make the surfaces of all tows but the last, which the calling thread makes meanwhile; each writes its tow's
// surface files ahead into a staging folder. The calling thread then prints the lines and puts the files in
// place in tow order, as create_tow_surface one tow after the other does. Of the debug files every tow writes
// under one name
// ("BeforeSubMesh.vtk", "PolygonTri_Before.vtk", "PolygonTri_After.vtk"), the first tow's are written in its
// turn and of the later tows' only those that would stand last. A tow with a coordinate that is not finite
// is made on the calling thread in its turn. A tow whose making failed fails in its turn as it would one
// after another: conditioning writes nothing before it fails; a failed triangulation comes after
// "BeforeSubMesh.vtk", and the conditioned polygons triangulated again with the debug files give the files
// and the failure of that order. `function` and `badElementLine` name the stage in the "Bad element in
// surface." failure. Takes: tows read and placed, not yet made. Writes: as create_tow_surface per tow (the
// staging folder, TowStagingFolder of towwrites.h, goes with the files of the tows after a failure).
void create_tow_surfaces_side_by_side(std::vector<SurfPolyGeom>& tows, const TextileMeshParameters& params,
                                      std::size_t threads, const char* function, int badElementLine);

} // namespace detail

} // namespace OrvikMesh
