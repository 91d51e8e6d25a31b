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
//      edges collapsed in both), first on tow j's coordinates within 4 units in the last place (of the
//      two tows' largest coordinate magnitude) of a coordinate tow i uses on the same axis taken as that
//      coordinate, and a node then within that reach of a node of tow i on every axis taken as that node's
//      point, but for nodes at points another tow has and nodes with another node of tow j within the
//      reach (the exact difference of stations a unit in the last place apart holds slivers no rounding to
//      doubles keeps from crossing); where that is refused, tow
//      j is put back and the difference run on the tows as they stand. Then tow i's needle triangles are
//      mended (mend_needle_triangles(tows, i), which may change the later tows alike where they touch tow i)
//      and the diagonals of its flat creases are turned (flip_flat_crease_diagonals(tows, i)). A tow is
//      not changed after its own iteration.
//   3. The tows are tested together for crossings, exactly (find_first_crossing of
//      meshboolean_crossing.h over the triangles of all tows: corners at identical coordinates are
//      shared, a face two tows both carry is where they touch), and every triangle for a needle (its
//      height at most 1e-10 of its longest side; see mend_needle_triangles).
//   4. Every tow whose polygons-read flag is clear is reversed, so every tow leaves with the flag set
//      (the node order of its tow file).
// Refuses (file source/algorithms/meshcreationtextile): ERR_PARAMETER_INVALID_VALUE "Tow <file> has no
// surface: its mesh has no nodes or no elements." before anything is printed or changed; ERR_GENERAL
// "The difference of tow <file i> and tow <file j> left tow <file i> without triangles." when a
// difference removes all of tow i; ERR_GENERAL "Tows <file a> and <file b> cross each other after the
// overlap removal, near (x, y, z)." (or "Tow <file a> crosses itself ...") when step 3 finds a crossing:
// the pair of triangles first in the order of the tows and their elements, and a point where they cross
// (default stream formatting), after every "_AfterDiff.vtk" file has been written; ERR_GENERAL "Tow
// <file> has a needle triangle after the overlap removal, near (x, y, z): its height is <h> of its
// longest side." when step 3 finds no crossing but a needle (the first in the same order), likewise.
// The failures of mend_needle_triangles (a needle no mend fixes), of surface_diff_compatible (an
// operand that is not closed or not triangles, the engine's failures) and of write_VTK_mesh_file pass
// unchanged. After a failure the tows keep every change made until then, with
// the orientation of step 1 (step 4 does not run).
// Writes (standard output, each line ended and flushed): per i "Removing overlap for tow: <file i>"; per
// pair "  Conducting diff between <file i> and <file j>.", then "  Coordinates of <file j> within 4 units
// in the last place of <file i>'s taken as those: <count>" when the difference on tow j's coordinates
// so taken went through (the count of coordinates moved), then "  Nodes in surface A changed from <old>
// to <new>" when tow i's node count changed and "  Nodes in surface B changed from <old> to <new>" when
// tow j's did (counts of the meshes' node lists, nodes left without elements by the collapse included).
// After tow i's iteration its surface goes, as legacy VTK (write_VTK_mesh_file, no partitions, no
// orientations), to its file name with "_AfterDiff.vtk" appended: its final surface, in the element
// order of step 1.
// Leaves: the nodes that the collapses left without elements stay in the tows' node lists (the counts
// printed include them); a caller that fills a tow drops them first (remove_unattached_nodes), since
// the fill refuses a node that belongs to no element.
void remove_tow_overlap(std::vector<SurfPolyGeom>& tows);

// Mends the needle triangles of tow `index`: triangles whose height is at most 1e-10 of their longest
// side (twice the area over the longest side squared), which the difference leaves where two tows'
// points lie a unit or a few in the last place apart (4e-15 of a side of 0.1 at x = 3.8). The fill
// refuses a triangle at 1e-12 as having no area and TetGen aborts on such; the bound keeps a margin
// above that. Returns how many mends were made.
// Does, for each needle (a, b, c) of the tow with a-b its longest side, the first of these that goes
// through: the flip of a-b (its apex c, lying next to that side, splits the neighbour (b, a, d) across it:
// (c, a, d) and (d, b, c)); the collapse of c onto the nearer of a and b, or of that one onto c; then the
// same with the farther; then the collapse of the needle's cluster onto each of its nodes in turn (in the
// order of the tow's nodes). The cluster: the ends of the needle's shortest side and, again and again,
// every node joined to one in it by a side no longer than 16 units in the last place of the tow's largest
// coordinate magnitude on every axis and the other end of the shortest side of every needle about it with
// one end in it (at most twelve nodes). Its other nodes are collapsed onto the kept one one after another
// (each time the first left that can be collapsed), alike in the later tows that carry them; then, for as
// long as a triangle so made in any tow is a needle whose shortest side has one end at the kept point, the
// other end is collapsed onto it in that tow (and alike in the later ones; at most eight more). Three or
// more points a few units in the last place apart, where every single collapse leaves the next pair of
// them as a needle, become one point at once. A later tow that carries the changed side or node (both ends
// at identical coordinates: the tows touch there) is changed alike (a flip only where it carries both
// faces as well), so that the two keep identical nodes where they touch; a tow before `index` is never
// changed, and a mend that would change it is not taken. A mend goes through when every triangle it makes
// is no needle, is turned by less than a right angle (a flip: from the wider triangle of the pair), a
// collapse keeps every surface from pinching (the two end nodes have exactly the two opposite corners as
// common neighbours, at each collapse of a cluster) and no triangle it makes crosses any triangle of any
// tow (exact, as the final test of remove_tow_overlap decides: corners at identical coordinates shared, a
// face two tows both carry is where they touch). The tows stay closed; each changed tow is checked to
// enclose a positive volume (exact). Nodes and the element order stay; changed elements are initialized
// anew (no orientations allocated), collapsed ones removed, and the meshes' lookup vectors and derived
// data cleared; a collapsed node stays without elements. A set of tows with an element that is not a
// linear triangle or a node without three coordinates is left as it is (0).
// Refuses (ERR_GENERAL, file source/algorithms/meshcreationtextile): "Tow <file> has a needle triangle
// near (x, y, z) that no flip of its longest side and no collapse of a short side mends without a
// crossing or another needle (tows <file> and <other file> ...)." naming the tow and every tow with a
// node at one of its corners; "Mending the needle triangles of tow <file> turned it inside out.". The
// mends made until then stay in the working copy only: the meshes are unchanged when it throws.
std::size_t mend_needle_triangles(std::vector<SurfPolyGeom>& tows, std::size_t index);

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
// (OrvikKerf::orientationSign); a-b is the wrong diagonal and c-d is not (exact); the quadrilateral is convex
// (c and d on either side of a-b, a and b on either side of c-d, exact); neither new triangle is a needle
// (see mend_needle_triangles); c-d is no side of the tow yet; a-b is no side of another tow (both ends at
// identical coordinates: the tows keep meeting along it); and neither new triangle crosses the other, another
// triangle of the tow or a triangle of another tow (exact, corners at identical coordinates shared). Creases
// are visited from the triangles' sides in element order, and the four sides around a turned diagonal again;
// at most four turns per triangle. Nodes and element order stay; the turned elements are initialized anew (no
// orientations allocated) and the mesh's derived data cleared. A tow with an element that is not a linear
// triangle or a node without three coordinates is left as it is (0).
std::size_t flip_flat_crease_diagonals(std::vector<SurfPolyGeom>& tows, std::size_t index);

} // namespace OrvikMesh
