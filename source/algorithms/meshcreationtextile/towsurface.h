// The tow surface stage of the textile pipeline (namespace OrvikMesh): the ".qyv" tow files of one unit
// cell read, placed in the cell and turned into triangle surfaces, and the small operations the later
// stages share with it. Bodies in meshcreationtextile/towsurface.cpp; the mesh templates are instantiated
// for StandardMesh and FMMesh. Internals: meshcreationtextile/internal/towsurface.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "source/algorithms/meshcreationtextile/textilemeshparameters.h"
#include "source/misc/surfpolygeom.h"
#include "source/topology/mesh.h"

namespace OrvikMesh {

class EdgeTopology;

// Domain given to the surface elements that bear an open side.
inline constexpr std::uint16_t kUnmatchedEdgeDomain = 1000;

// The open sides of a surface.
// Returns: the edges lying in exactly one element, in element order: each side of an element whose edge
// no other element shares, as the element's cached EdgeTopology object (valid until its connectivity
// changes). A closed surface gives an empty list.
// Refuses: nothing of its own. Writes: every element with such a side gets domain kUnmatchedEdgeDomain;
// a closed surface keeps its domains.
template <class MeshT>
std::vector<EdgeTopology*> get_unmatched_edges(MeshT& mesh);

// Reverses every element's node list (a triangle's normal flips), re-initialising it with its own type
// and without orientations. Refuses: nothing. Writes: nothing.
template <class MeshT>
void reverse_element_connectivity(MeshT& mesh);

// The tows' joint box.
// Returns, in minCoords and maxCoords: the component-wise minimum and maximum of the node coordinates of
// all tows, three entries each (+inf and -inf when there is no node). Refuses: nothing. Writes: nothing.
// The unit cell around placed tows is unit_cell_box (meshcreationtextile/cellbox.h).
void get_tows_bounding_box(const std::vector<SurfPolyGeom>& tows, std::vector<double>& minCoords,
                           std::vector<double>& maxCoords);

// Writes the medial listing of the tow to `path`: "x_coord,y_coord,z_coord", then one line "x,y,z" per
// medial point in the stream's default formatting (6 significant digits).
// Refuses: ERR_COULDNT_OPEN_STREAM "Could not create file <path>" and ERR_GENERAL "Could not write file
// <path>".
void write_tow_medials_file(const SurfPolyGeom& tow, const std::string& path);

// The tow surface stage.
// Takes: the tow files (read with SurfPolyGeom::read_qyv_file) and the settings; outOfPlaneDirection 1
// becomes 2.
// Returns: one SurfPolyGeom per file, in list order: the end caps flattened onto the nearer face of the
// tows' joint box; the thickness axis turned onto z (outOfPlaneDirection 1: every tow rotated by -90
// degrees about x; 2: nothing); all tows scaled together and moved as tow_stack_placement says
// (meshcreationtextile/cellbox.h), so the joint box starts at 0 in the fabric plane and the stack sits in
// the cell unit_cell_box makes. Then, tow by tow: sides shorter than 0.25 x the mean side collapsed,
// sides longer than mean + 4 standard deviations split, renumbered, and every polygon replaced by T2D3N
// triangles of the same orientation (no new node on a polygon side, so neighbouring polygons stay
// conforming). Then, when towShrinkFraction > 0, every tow of material id other than 1 narrowed along
// the lowest axis that is neither the thickness axis nor its tow direction
// (SurfPolyGeom::shrink_towards_medial, bounded by the joint box). Last, every end cap in an upper face
// of the joint box whose rim is, node for node within the node tolerance in the face's two axes, the rim
// of a cap in the opposite lower face takes that cap's triangulation moved across the box (its own rim
// nodes, new interior nodes, its own facing), so that a cell whose tows repeat across it has caps that
// match node for node and triangle for triangle; other caps stay as triangulated. The medial points
// follow every rotation, scaling and translation of their tow.
// Refuses (file algorithms/meshcreationtextile, empty class name): ERR_GENERAL "Unexpected out of plane
// direction, need to implement rotation for x-axis." (line 346) when outOfPlaneDirection is 0 (after
// reading and flattening, before scaling), and "Bad element in surface." (line 400) for a polygon of
// fewer than 3 nodes; ERR_PARAMETER_INVALID_VALUE for an empty file list, an outOfPlaneDirection outside
// 0..2, and a tow stack without height along the thickness axis. The reader's, the conditioning's, the
// triangulation's and the writers' failures pass through: the first failing tow's, in list order.
// Writes (standard output): "Adjusting nodes on boundary for tow file: <file>" per tow, then per tow
// "Processing tow file: <file>" and "  Creating surface mesh for the tow."; with writeIntermediateFiles
// "BeforeSubMesh.vtk" (per tow, overwritten) and, for polygons of more than 20 nodes,
// "PolygonTri_Before.vtk" / "PolygonTri_After.vtk" in the working directory; with writeSurfaceVTK, next
// to each tow file (its name without the last 4 characters, "<prefix>"), "<prefix>_Surface.vtk" (legacy
// VTK; elements at open sides carry domain 1000) and "<prefix>_Surface_Medials.txt"
// (write_tow_medials_file). The reading and the per-tow work run on a few threads of the stage's own,
// the tows side by side; the lines, the files and the failure are those of the tows one after another.
std::vector<SurfPolyGeom> create_tow_surface_meshes(std::vector<std::string> towFiles,
                                                    TextileMeshParameters& params);

// Reading and the per-tow work of create_tow_surface_meshes only (side collapse and split,
// triangulation, outputs): no box, no flattening, rotation, scaling, translation or narrowing; params is
// not changed. Refuses and writes as create_tow_surface_meshes for those steps; "Bad element in surface."
// carries the function's own name and line 491.
std::vector<SurfPolyGeom> create_tow_surface_meshes_no_modification(std::vector<std::string> towFiles,
                                                                    TextileMeshParameters& params);

} // namespace OrvikMesh
