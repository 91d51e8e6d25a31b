// The tow volume stage of the textile pipeline (namespace OrvikMesh; bodies in
// meshcreationtextile/towvolume.cpp): every tow's closed surface filled with tetrahedra, its path fitted
// and its elements given orientations and tow values. The stage computes its tows side by side and
// prints, appends and writes in tow order. Its failures name the file
// source/algorithms/meshcreationtextile_run, where the stage began. Internals (the pooled fills):
// meshcreationtextile/internal/towvolume.h.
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

// The tow volume stage.
// Takes: the tow surfaces of the tow surface stage (renumbered where a fill needs it) and the settings
// (maxTetVolume, minDihedralAngle, maxRadiusEdgeRatio, fiberVolumeFraction and the output flags); with
// `fills` set, each tow's volume fill and path-fit fill are taken from the pool (detail::submit_tow_fills)
// instead of run here; null: run here.
// Returns: one FMMesh per tow, in tow order: TetGen's fill of the tow's closed surface (maxTetVolume,
// minDihedralAngle, maxRadiusEdgeRatio, no Steiner limit, no point on the surface), orientations and the
// seven tow values (assign_orientation_and_fiber_data), domain i + 1 on every element of tow i.
// Refuses: ERR_COULDNT_OPEN_STREAM "Could not create file TowAreas.txt" when the table cannot be
// created; a tow surface TetGen refuses (open, not a manifold, ...) throws the wrapper's error with
// "Tow <file>: " in front of its message. The failures of the fit and of the writers pass through; the
// stage ends at the failing tow as if the tows had been done one after another: "TowAreas.txt" keeps
// the blocks of the tows finished before it, and no later tow's block or file follows.
// Writes (standard output, flushed): "Writing tow cross section area to: TowAreas.txt", then creates
// (empties) "TowAreas.txt" in the working directory; per tow: "Processing tow file: <file>", "  Creating
// volume mesh for the tow.", "  Determining a fit for the tow path and local fiber volume fraction."
// (the tow's block appended to "TowAreas.txt", see calculate_spatial_fit), "  Assigning orientation and
// fiber volume fraction data.", then the tow's files (detail::write_tow_files: "<base>.vtk" with
// writeVolumeVTK, the set "<base>" with writeTowTRELFiles, the quadratic set "<base>" or
// "<base>_Quadratic" with writeQuadraticTowTRELFiles, each with its line) and an empty line. <base> is
// the tow file's name without folder and extension.
std::vector<FMMesh> create_tow_volume_meshes(std::vector<SurfPolyGeom>& tows, TextileMeshParameters& params,
                                             const detail::TowFills* fills);

// The tow volume stage with the fills run here; as create_tow_volume_meshes(tows, params, nullptr).
std::vector<FMMesh> create_tow_volume_meshes(std::vector<SurfPolyGeom>& tows, TextileMeshParameters& params);

// The tow volume stage with its progress lines written (and flushed) to `progress` instead of standard
// output; otherwise as create_tow_volume_meshes(tows, params, fills).
std::vector<FMMesh> create_tow_volume_meshes(std::vector<SurfPolyGeom>& tows, TextileMeshParameters& params,
                                             const detail::TowFills* fills, std::ostream& progress);

// The tow volume stage with its table and files held back until `writes` is opened (the run opens it
// once the matrix stage has succeeded): the stage computes its tows meanwhile and writes nothing in
// place; when the gate has a staging folder, each finished tow's files are written into it meanwhile
// (detail::stage_tow_files, one tow at a time) and moved into place once the gate opens
// (detail::commit_tow_files).
// Returns: as create_tow_volume_meshes(tows, params, fills); no mesh when `writes` is closed instead: the
// stage then ends, writing and printing nothing. Refuses: as create_tow_volume_meshes(tows, params,
// fills); the table's failure (kept by the gate) is the stage's first. Writes: the lines of
// create_tow_volume_meshes(tows, params, fills) to `progress` and, once the gate is open, the table to
// the gate's table and the tows' files.
std::vector<FMMesh> create_tow_volume_meshes(std::vector<SurfPolyGeom>& tows, TextileMeshParameters& params,
                                             const detail::TowFills* fills, std::ostream& progress,
                                             detail::TowWriteGate& writes);

} // namespace OrvikMesh
