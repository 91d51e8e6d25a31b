// The tow volume stage of the textile pipeline (namespace OrvikMesh; bodies in
// meshcreationtextile/towvolume.cpp): every tow's closed surface filled with tetrahedra, its path fitted
// and its elements given orientations and tow values. The stage computes its tows side by side and
// prints, appends and writes in tow order. Its failures name the file
// source/algorithms/meshcreationtextile_run, where the stage began. Internals (the pooled fills, the
// stage as the run calls it): meshcreationtextile/internal/towvolume.h.
#pragma once

#include <vector>

#include "source/algorithms/meshcreationtextile/textilemeshparameters.h"
#include "source/misc/surfpolygeom.h"
#include "source/topology/mesh.h"

namespace OrvikMesh {

// The tow volume stage.
// Takes: the tow surfaces of the tow surface stage (renumbered where a fill needs it) and the settings
// (maxTetVolume, minDihedralAngle, maxRadiusEdgeRatio, fiberVolumeFraction and the output flags). The
// fills run here (the run takes them from a pool instead and holds the writes back: the internal
// detail::create_tow_volume_meshes).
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
std::vector<FMMesh> create_tow_volume_meshes(std::vector<SurfPolyGeom>& tows, TextileMeshParameters& params);

} // namespace OrvikMesh
