// Removal of the overlaps between the tows of one unit cell (namespace OrvikMesh): wherever two tows'
// bounding boxes overlap, the tow earlier in the list loses what lies inside the later one, and the later
// one is split along the curve where the two meet, so that both carry identical nodes there. Works on the
// triangle surfaces of the tow surface stage; the textile run does not call it. Body in
// meshcreationtextile/overlap.cpp.
//
//   remove_tow_overlap(tows)
//     Every tow must have a closed surface of linear triangles (T2D3N) over nodes with three coordinates.
//     1. Every tow whose surface encloses a negative signed volume is reversed
//        (SurfPolyGeom::reverse_element_connectivity, which toggles the polygons-read flag), so that all
//        tows enter the differences facing outwards.
//     2. For i = 0 .. n-1 in list order: prints "Removing overlap for tow: <file i>"; for every later
//        tow j whose bounding box (get_min_coords / get_max_coords of the current meshes, recomputed for
//        every pair) overlaps tow i's with positive volume (boxes_overlap; boxes that only touch do not
//        count), prints "  Conducting diff between <file i> and <file j>.", notes both node counts,
//        drops the nodes without elements from both surfaces (those an earlier collapse left), runs
//        surface_diff_compatible(surface i, surface j, true) (i becomes i - j, j is split along the curve
//        and keeps its volume, short shared edges collapsed in both) and prints
//        "  Nodes in surface A changed from <old> to <new>" when tow i's node count changed, then
//        "  Nodes in surface B changed from <old> to <new>" when tow j's did (counts of the meshes' node
//        lists, nodes left without elements by the collapse included). Then tow i's surface is written
//        as legacy VTK (write_VTK_mesh_file, no partitions, no orientations) to its file name with
//        "_AfterDiff.vtk" appended; a tow is not changed after its own iteration, so the file holds its
//        final surface, in the element order of step 1.
//     3. Every tow whose flag is clear is reversed, so every tow leaves with the flag set (the node order
//        of its tow file).
//     Every line goes to standard output, ended and flushed. An empty list prints and writes nothing.
//     Throws OrvikException (file source/algorithms/meshcreationtextile):
//       ERR_PARAMETER_INVALID_VALUE "Tow <file> has no surface: its mesh has no nodes or no elements."
//         before anything is printed or changed;
//       ERR_GENERAL "The difference of tow <file i> and tow <file j> left tow <file i> without
//         triangles." when a difference removes all of tow i (the tows keep their changes, step 3 does
//         not run).
//     Failures of surface_diff_compatible (an operand that is not closed or not triangles, the engine's
//     failures) and of write_VTK_mesh_file pass unchanged; the tows then keep every change made until
//     then, with the orientation of step 1 (step 3 does not run).
#pragma once

#include <vector>

#include "source/misc/surfpolygeom.h"

namespace OrvikMesh {

// Makes the tows' surfaces free of mutual overlap (see above).
void remove_tow_overlap(std::vector<SurfPolyGeom>& tows);

} // namespace OrvikMesh
