// The one place that includes TetGen 1.5.0 (Debian's libtet, built as a library). TETLIBRARY must be
// defined before <tetgen.h> so that the library's error path throws its int code instead of ending the
// process. tetgen.h defines short macros (REAL, fastlookup, setvertices, ...), so include this header only
// in translation units that call TetGen directly; everything else reaches TetGen through meshcreation.h.
//
//   make_surface_tetgen_flags(maxVolume, minDihedral, maxRadiusEdgeRatio, maxSteinerPoints)
//     TetGen's defaults, then: plc 1, object POLY, quality 1, nobisect 1 (no Steiner point on the surface),
//     nomergefacet 1, nomergevertex 1, quiet 1, epsilon 1e-7; fixedvolume 1 and maxvolume when
//     maxVolume > 0; minratio when maxRadiusEdgeRatio > 0; mindihedral (degrees) when minDihedral > 0;
//     steinerleft when maxSteinerPoints >= 0. The p switch's facet angle tolerance keeps the library's
//     value (1.5.0 has no second tolerance).
//   make_point_tetgen_flags()
//     TetGen's defaults with object NODES, nobisect 1 and quiet 1 (plain Delaunay tetrahedralization).
//   run_tetgen(flags, in, out)
//     Calls tetrahedralize(flags, in, out) in a child process of its own (detail::run_in_tetgen_process),
//     so that TetGen cannot end the calling process, and fills the fields of `out` listed there. Throws
//     OrvikException ERR_GENERAL "TetGen failed with error <n>: <reason>." for TetGen's int error n and the
//     runner's ERR_GENERAL errors. Does not check the result.
//   create_mesh_from_tetgen_output<MeshT>(out) -> MeshT
//     A new mesh with one node per output point (three coordinates, in order) and one T3D4N element per
//     output tetrahedron (the first four indices of each, whatever numberofcorners says); nothing
//     renumbered. Reads numberofpoints, pointlist, numberoftetrahedra and tetrahedronlist of a zero-based
//     record. Throws ERR_GENERAL for a null list behind a count or an index out of range.
//   detail::run_in_tetgen_process(work, out) -> int
//     Forks a child process that calls work(record) on a fresh record, sends the record back through a
//     pipe and exits; returns what work returned. The parent copies into `out` (array-new, so `out`
//     releases them; lists `out` held there before are released): firstnumber, numberofpoints, pointlist,
//     numberofpointattributes, pointattributelist, pointmarkerlist, numberoftetrahedra, numberofcorners,
//     tetrahedronlist, numberoftrifaces, trifacelist, trifacemarkerlist (a list the child had null stays
//     null); its other fields are left as they were. The child keeps the standard output and error
//     streams (TetGen prints its own diagnosis there; the parent flushes both before the fork, the child
//     writes unbuffered), closes the other files it inherited and writes no core file. The child is always
//     waited for. `out` is unchanged when it throws OrvikException ERR_GENERAL:
//       "TetGen failed with error <n>: <reason>." when work threw TetGen's int n (0..99; else "TetGen failed
//       with an unknown error code."); "TetGen ran out of memory." for std::bad_alloc in the child;
//       "TetGen ended abnormally (signal <n>: <description>)." when the child died by a signal (an
//       assertion abort gives "signal 6: Aborted"); "TetGen ended abnormally (exit status <n>)." for another
//       exit status, or with "an unexpected exception in its process" for any other exception in work, or
//       with "its result could not be sent";
//       "TetGen ended abnormally: <fault>." when the child exited normally but its record was missing,
//       incomplete or inconsistent; "TetGen could not be started: ..." when no pipe or process was had.
//     Work runs only in the child: what it changes in memory is lost with the child.
#pragma once

#ifndef TETLIBRARY
#define TETLIBRARY
#endif
#include <tetgen.h>

#include <cstdint>
#include <functional>
#include <string>

namespace OrvikMesh {

tetgenbehavior make_surface_tetgen_flags(double maxVolume, double minDihedral, double maxRadiusEdgeRatio,
                                         std::int32_t maxSteinerPoints);

tetgenbehavior make_point_tetgen_flags();

void run_tetgen(tetgenbehavior& flags, tetgenio& in, tetgenio& out);

namespace detail {

int run_in_tetgen_process(const std::function<int(tetgenio&)>& work, tetgenio& out);

// One TetGen child under way: run_in_tetgen_process in two halves, so that several children can run at
// once. The constructor forks the child (throws as run_in_tetgen_process does when it cannot); fd() is
// the read end of its pipe, readable once the child has finished its work and begun to send (or has
// ended); finish(out) reads the record, reaps the child and returns or throws as run_in_tetgen_process
// does, once. A process destroyed unfinished ends its child (SIGKILL) and reaps it.
class TetGenProcess {
public:
    explicit TetGenProcess(const std::function<int(tetgenio&)>& work);
    ~TetGenProcess();
    TetGenProcess(const TetGenProcess&) = delete;
    TetGenProcess& operator=(const TetGenProcess&) = delete;

    int fd() const { return m_fd; }
    int finish(tetgenio& out);

private:
    int m_pid = -1;
    int m_fd = -1;
};

} // namespace detail

// Instantiated for StandardMesh and FMMesh.
template <class MeshT>
MeshT create_mesh_from_tetgen_output(const tetgenio& out);

} // namespace OrvikMesh
