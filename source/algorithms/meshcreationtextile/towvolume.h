// The tow volume stage of the textile pipeline (namespace OrvikMesh; bodies in
// meshcreationtextile/towvolume.cpp): every tow's closed surface filled with tetrahedra, its path fitted
// and its elements given orientations and tow values. Its failures name the file
// source/algorithms/meshcreationtextile_run, where the stage began.
//
//   create_tow_volume_meshes(tows, params) -> one FMMesh per tow, in tow order
//     Prints "Writing tow cross section area to: TowAreas.txt" and creates (empties) "TowAreas.txt" in
//     the working directory; then per tow i: "Processing tow file: <file>", "  Creating volume mesh for
//     the tow." (TetGen fills the tow's closed surface with maxTetVolume, minDihedralAngle,
//     maxRadiusEdgeRatio, no Steiner limit and no point on the surface), "  Determining a fit for the
//     tow path and local fiber volume fraction." (calculate_spatial_fit appends the tow's block to
//     "TowAreas.txt"), "  Assigning orientation and fiber volume fraction data." (orientations and the
//     seven tow values), domain i + 1 on every element; with writeVolumeVTK "  Writing tow mesh to a
//     VTK file." and "<base>.vtk" (partition ids and local material axes), with writeTowTRELFiles
//     "  Writing tow mesh to a TREL file." and the set "<base>", with writeQuadraticTowTRELFiles the
//     same line and a quadratic copy as the set "<base>" or, when the linear set is written too,
//     "<base>_Quadratic" (so neither replaces the other); then an empty line. <base> is the tow file's
//     name without folder and extension; every file goes to the working directory. Lines are flushed.
//     Throws ERR_COULDNT_OPEN_STREAM "Could not create file TowAreas.txt" when the table cannot be
//     created; a tow surface TetGen refuses (open, not a manifold, ...) throws the wrapper's error with
//     "Tow <file>: " in front of its message. The failures of the fit and of the writers pass through;
//     "TowAreas.txt" keeps the blocks of the tows finished before a failure.
//   create_tow_volume_meshes(tows, params, fills)
//     The same, with each tow's volume fill and path-fit fill taken from the pool fills (see
//     detail::submit_tow_fills) instead of run there; null: as above.
//   create_tow_volume_meshes(tows, params, fills, progress)
//     The same, the progress lines written (and flushed) to the stream `progress`.
#pragma once

#include <array>
#include <cstddef>
#include <iosfwd>
#include <vector>

#include "source/algorithms/meshcreationtextile/textilemeshparameters.h"
#include "source/misc/surfpolygeom.h"
#include "source/topology/mesh.h"

namespace OrvikMesh {

namespace detail {
class TetFillPool;
class TowWriteGate;
struct TowFills;
} // namespace detail

// The tow volume stage, fills taken from `fills` when set (see above).
std::vector<FMMesh> create_tow_volume_meshes(std::vector<SurfPolyGeom>& tows, TextileMeshParameters& params,
                                             const detail::TowFills* fills);

// The same with the progress lines written to `progress` instead of standard output.
std::vector<FMMesh> create_tow_volume_meshes(std::vector<SurfPolyGeom>& tows, TextileMeshParameters& params,
                                             const detail::TowFills* fills, std::ostream& progress);

std::vector<FMMesh> create_tow_volume_meshes(std::vector<SurfPolyGeom>& tows, TextileMeshParameters& params);

// The same with the table and the tows' files held back until `writes` is opened: the stage computes
// its tows meanwhile and writes nothing. When `writes` is closed instead, the stage ends, writing and
// printing nothing, and returns no mesh; its table's failure is the stage's first.
std::vector<FMMesh> create_tow_volume_meshes(std::vector<SurfPolyGeom>& tows, TextileMeshParameters& params,
                                             const detail::TowFills* fills, std::ostream& progress,
                                             detail::TowWriteGate& writes);

} // namespace OrvikMesh
