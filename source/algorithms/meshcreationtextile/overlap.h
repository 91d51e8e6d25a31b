// Removal of the overlaps between the tows of one unit cell (namespace OrvikMesh; body in
// meshcreationtextile/overlap.cpp). Works on the triangle surfaces of the tow surface stage; the textile
// run does not call it.
#pragma once

#include <cstddef>
#include <vector>

#include "source/misc/surfpolygeom.h"

namespace OrvikMesh {

// Makes the tows' surfaces free of mutual overlap: wherever two tows' bounding boxes overlap, the tow
// earlier in the list loses what lies inside the later one, and the later one is split along the curve
// where the two meet, so that both carry identical nodes there.
// Takes: tows whose surfaces are closed, of linear triangles (T2D3N) over nodes with three coordinates.
// An empty list prints and writes nothing.
// Does, in order:
//   1. Every tow whose surface encloses a negative signed volume is reversed
//      (SurfPolyGeom::reverse_element_connectivity, which toggles the polygons-read flag), so that all
//      tows enter the differences facing outwards.
//   2. For i = 0 .. n-1 in list order, for every later tow j whose bounding box (get_min_coords /
//      get_max_coords of the current meshes, recomputed for every pair) overlaps tow i's with positive
//      volume (boxes_overlap; boxes that only touch do not count): drops the nodes without elements from
//      both surfaces (those an earlier collapse left) and runs surface_diff_compatible(surface i,
//      surface j, true) (i becomes i - j, j is split along the curve and keeps its volume, short shared
//      edges collapsed in both). Then the diagonals of tow i's flat creases are turned
//      (flip_flat_crease_diagonals(tows, i)). A tow is not changed after its own iteration.
//   3. The tows are tested together for crossings, exactly (find_first_crossing of
//      meshboolean_crossing.h over the triangles of all tows: corners at identical coordinates are
//      shared, a face two tows both carry is where they touch).
//   4. Every tow whose polygons-read flag is clear is reversed, so every tow leaves with the flag set
//      (the node order of its tow file).
// Refuses (file source/algorithms/meshcreationtextile): ERR_PARAMETER_INVALID_VALUE "Tow <file> has no
// surface: its mesh has no nodes or no elements." before anything is printed or changed; ERR_GENERAL
// "The difference of tow <file i> and tow <file j> left tow <file i> without triangles." when a
// difference removes all of tow i; ERR_GENERAL "Tows <file a> and <file b> cross each other after the
// overlap removal, near (x, y, z)." (or "Tow <file a> crosses itself ...") when step 3 finds a crossing:
// the pair of triangles first in the order of the tows and their elements, and a point where they cross
// (default stream formatting), after every "_AfterDiff.vtk" file has been written. The failures of
// surface_diff_compatible (an operand that is not closed or not triangles, the engine's failures) and of
// write_VTK_mesh_file pass unchanged. After a failure the tows keep every change made until then, with
// the orientation of step 1 (step 4 does not run).
// Writes (standard output, each line ended and flushed): per i "Removing overlap for tow: <file i>"; per
// pair "  Conducting diff between <file i> and <file j>.", then "  Nodes in surface A changed from <old>
// to <new>" when tow i's node count changed and "  Nodes in surface B changed from <old> to <new>" when
// tow j's did (counts of the meshes' node lists, nodes left without elements by the collapse included).
// After tow i's iteration its surface goes, as legacy VTK (write_VTK_mesh_file, no partitions, no
// orientations), to its file name with "_AfterDiff.vtk" appended: its final surface, in the element
// order of step 1.
void remove_tow_overlap(std::vector<SurfPolyGeom>& tows);

// Turns the wrong diagonals of tow `index`'s flat creases; returns how many it turned. The split's new
// points lie in the plane of the input triangle they belong to only up to their rounding, so that two
// triangles cut from one input triangle meet at a crease a few units in the last place from flat. Where
// the common side of such a pair is the wrong diagonal of its four corners (the fourth corner inside
// the smallest sphere through the other three, side_of_diametral_sphere), the tetrahedron on the four
// corners is a sliver whose circumcentre lies far off on the other side of the surface: a mesher keeps
// it, and TetGen's refinement then aborts walking to that centre.
// Does: the pair (a, b, c), (b, a, d) becomes (c, a, d), (d, b, c) when all of these hold: both
// triangles are linear (T2D3N); each fourth corner lies within 16 units in the last place of the tow's
// largest coordinate magnitude from the other triangle's plane (in doubles) but not exactly in it
// (orientation_3d); a-b is the wrong diagonal and c-d is not (exact); the quadrilateral is convex (c and
// d on either side of a-b, a and b on either side of c-d, exact); c-d is no side of the tow yet; a-b is
// no side of another tow (both ends at identical coordinates: the tows keep meeting along it); and
// neither new triangle crosses the other, another triangle of the tow or a triangle of another tow
// (exact, corners at identical coordinates shared). Creases are visited from the triangles' sides in
// element order, and the four sides around a turned diagonal again; at most four turns per triangle.
// Nodes and element order stay; the turned elements are initialized anew (no orientations allocated)
// and the mesh's derived data cleared. A tow with an element that is not a linear triangle or a node
// without three coordinates is left as it is (0).
std::size_t flip_flat_crease_diagonals(std::vector<SurfPolyGeom>& tows, std::size_t index);

} // namespace OrvikMesh
