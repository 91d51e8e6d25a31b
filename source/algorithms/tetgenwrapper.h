// The one place that includes TetGen 1.5.0 (Debian's libtet, built as a library). TETLIBRARY must be
// defined before <tetgen.h> so that the library's error path throws its int code instead of ending the
// process. tetgen.h defines short macros (REAL, fastlookup, setvertices, ...), so include this header only
// in translation units that call TetGen directly; everything else reaches TetGen through meshcreation.h.
// The child processes TetGen runs in (run_in_tetgen_process, TetGenServer, TetGenProcess) are in
// internal/tetgenwrapper.h; a source file that includes either header is compiled on its own.
#pragma once

#ifndef TETLIBRARY
#define TETLIBRARY
#endif
#include <tetgen.h>

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>

namespace OrvikMesh {

// TetGen's defaults, then: plc 1, object POLY, quality 1, nobisect 1 (no Steiner point on the surface),
// nomergefacet 1, nomergevertex 1, quiet 1, epsilon 1e-7; fixedvolume 1 and maxvolume when
// maxVolume > 0; minratio when maxRadiusEdgeRatio > 0; mindihedral (degrees) when minDihedral > 0;
// steinerleft when maxSteinerPoints >= 0. The p switch's facet angle tolerance keeps the library's
// value (1.5.0 has no second tolerance).
tetgenbehavior make_surface_tetgen_flags(double maxVolume, double minDihedral, double maxRadiusEdgeRatio,
                                         std::int32_t maxSteinerPoints);

// TetGen's defaults with object NODES, nobisect 1 and quiet 1 (plain Delaunay tetrahedralization).
tetgenbehavior make_point_tetgen_flags();

// Calls tetrahedralize(flags, in, out) in a child process of its own (detail::run_in_tetgen_process of
// internal/tetgenwrapper.h), so that TetGen cannot end the calling process, and fills the fields of `out`
// that run_in_tetgen_process lists. Throws OrvikException ERR_GENERAL "TetGen failed with error <n>:
// <reason>." for TetGen's int error n and the runner's ERR_GENERAL errors. Does not check the result.
void run_tetgen(tetgenbehavior& flags, tetgenio& in, tetgenio& out);

// A new mesh with one node per output point (three coordinates, in order) and one T3D4N element per
// output tetrahedron (the first four indices of each, whatever numberofcorners says); nothing
// renumbered. Reads numberofpoints, pointlist, numberoftetrahedra and tetrahedronlist of a zero-based
// record. Throws ERR_GENERAL for a null list behind a count or an index out of range.
// Instantiated for StandardMesh and FMMesh.
template <class MeshT>
MeshT create_mesh_from_tetgen_output(const tetgenio& out);

} // namespace OrvikMesh
