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
//     Calls tetrahedralize(flags, in, out) and turns TetGen's int error into OrvikException ERR_GENERAL
//     naming the code. Does not check the result.
//   create_mesh_from_tetgen_output<MeshT>(out) -> MeshT
//     A new mesh with one node per output point (three coordinates, in order) and one T3D4N element per
//     output tetrahedron (the first four indices of each, whatever numberofcorners says); nothing
//     renumbered. Reads numberofpoints, pointlist, numberoftetrahedra and tetrahedronlist of a zero-based
//     record. Throws ERR_GENERAL for a null list behind a count or an index out of range.
#pragma once

#ifndef TETLIBRARY
#define TETLIBRARY
#endif
#include <tetgen.h>

#include <cstdint>
#include <string>

#include "source/algorithms/meshcreation.h"
#include "source/misc/orvikexception.h"

namespace OrvikMesh {

tetgenbehavior make_surface_tetgen_flags(double maxVolume, double minDihedral, double maxRadiusEdgeRatio,
                                         std::int32_t maxSteinerPoints);

tetgenbehavior make_point_tetgen_flags();

void run_tetgen(tetgenbehavior& flags, tetgenio& in, tetgenio& out);

template <class MeshT>
MeshT create_mesh_from_tetgen_output(const tetgenio& out) {
    if (out.numberofpoints < 0 || out.numberoftetrahedra < 0 ||
        (out.numberofpoints > 0 && out.pointlist == nullptr) ||
        (out.numberoftetrahedra > 0 && out.tetrahedronlist == nullptr)) {
        ORVIK_THROW(ERR_GENERAL, "The TetGen output record holds no lists behind its counts.");
    }
    if (out.numberoftetrahedra > 0 && out.numberofcorners < 4) {
        ORVIK_THROW(ERR_GENERAL, "The TetGen output record has fewer than four corners per tetrahedron.");
    }
    if (out.numberofcorners == 4 || out.numberoftetrahedra == 0) {
        return detail::make_tet_mesh<MeshT>(out.numberofpoints, out.pointlist, out.numberoftetrahedra,
                                            out.tetrahedronlist);
    }
    // Second-order output: keep the four corners of each tetrahedron.
    std::vector<int> corners;
    corners.reserve(4 * static_cast<std::size_t>(out.numberoftetrahedra));
    for (int k = 0; k < out.numberoftetrahedra; ++k) {
        const int* t = out.tetrahedronlist + static_cast<std::size_t>(k) * out.numberofcorners;
        corners.insert(corners.end(), t, t + 4);
    }
    return detail::make_tet_mesh<MeshT>(out.numberofpoints, out.pointlist, out.numberoftetrahedra,
                                        corners.data());
}

} // namespace OrvikMesh
