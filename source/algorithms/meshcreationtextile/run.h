// The textile run (namespace OrvikMesh; bodies in meshcreationtextile/run.cpp): the driver that takes the
// ".qyv" tow files of one unit cell through every stage of the pipeline to the linear, quadratic and
// partitioned native file sets.
//
//   create_textile_mesh(baseName, towFiles, params) -> the joined mesh (quadratic, partitioned)
//     Tow surfaces (create_tow_surface_meshes), matrix volume (create_matrix_mesh), tow volumes
//     (create_tow_volume_meshes), all moved into one mesh (matrix first, domain 0; tow i domain i + 1);
//     node tolerance 1e-13 (left in force) and duplicate nodes merged, so the mesh is conforming; the
//     tow geometry released. With writeIntermediateFiles the external faces go to "<baseName>_Boundary"
//     (legacy VTK, no extension). Prints "Finished making linear textile mesh.", writes the set
//     "<baseName>_Linear" (write_textile_trel_files), makes the mesh quadratic, writes
//     "<baseName>_Quadratic", prints "Finished making quadratic textile mesh.", partitions it
//     (numPartitionsX x Y x Z) and writes "<baseName>", prints "Finished partitioning textile mesh.".
//     The boundary file, the line and the linear set are written on a thread beside the reading half of
//     the quadratic conversion (detail::write_linear_and_make_quadratic); their printing and failure
//     reach the caller as if they had come first.
//     The TetGen fills (matrix, every tow and every tow's path fit) run side by side in two pools
//     (detail::TetFillPool: the matrix fill alone in one, the tows' in the other, together one child
//     per processor at most; the pools are made before the tow surfaces, so that their fill servers,
//     which fork the children, are as small as the run then is): the matrix's is submitted when its
//     surface is ready, the tows' right after it; the tow stage runs on a thread of its own
//     (detail::OrderedWork) while this one takes the matrix fill; each result is taken where the stage
//     needs it, so outputs, progress lines and failures are those of the stages run one after another.
//     Before anything is read or written: throws ERR_PARAMETER_INVALID_VALUE for an empty file list or
//     a partition count below 1, then removes the meta files of every set the run will write
//     (textile_set_meta_files), so that a failed run leaves no earlier set that looks like its result;
//     something other than a file in the place of one (a directory) throws ERR_COULDNT_OPEN_STREAM
//     naming it. Every stage's failure passes through (the sets finished before it stay).
//
//   textile_set_meta_files(baseName, towFiles, params) -> the ".trelx" names of those sets: per tow
//     "<tow>.trelx" (writeTowTRELFiles) and "<tow>_Quadratic.trelx" (writeQuadraticTowTRELFiles; plain
//     "<tow>.trelx" when only the quadratic set is written), then "<baseName>_Linear.trelx",
//     "<baseName>_Quadratic.trelx" and "<baseName>.trelx".
//
//   textile_run_parameters() -> the settings of the run: fiberVolumeFraction 0.7, outOfPlaneDirection 1,
//     unitCellThickness 0.001, thicknessGapFraction 0.1, towShrinkFraction 0.03, maxTetVolume 5e-6,
//     minDihedralAngle 14, maxRadiusEdgeRatio 1.2, elementsThroughThickness 10, one partition along
//     each axis, all five output flags set.
//
//   run_textile_mesh()
//     The program's run: the ".qyv" files of the working directory (extension compared without regard
//     to case, natural order of the names; a ".qyv" entry that is no regular file nor a link to one
//     stops the run, see require_files_with_extension) through create_textile_mesh with
//     textile_run_parameters() and the base name "TextileMesh"; the mesh is then released. The run
//     holds the working directory's lock (FolderLock, source/misc/folderlock.h) from before it removes
//     or writes anything until it ends, so a second run in the same directory refuses instead of
//     destroying this one's files. Fails up front, before any file is written:
//     ERR_PARAMETER_INVALID_VALUE "No .qyv tow files were found in the directory <dir>.", the lock's
//     refusal ERR_COULDNT_OPEN_STREAM "Another run is working in the folder <dir> (...)" and
//     ERR_COULDNT_OPEN_STREAM "The output directory <dir> cannot be written (<reason>)." (<dir> the
//     absolute path of the working directory).
#pragma once

#include <string>
#include <vector>

#include "source/algorithms/meshcreationtextile/textilemeshparameters.h"
#include "source/topology/mesh.h"

namespace OrvikMesh {

// The meta files (".trelx") of the native file sets a run writes (see above).
std::vector<std::string> textile_set_meta_files(const std::string& baseName,
                                                const std::vector<std::string>& towFiles,
                                                const TextileMeshParameters& params);

// Removes the meta files of the sets the run is about to write, so that a run that fails half-way
// leaves no set of an earlier run that could be read back as its own result. Throws
// ERR_COULDNT_OPEN_STREAM naming the path when one cannot be removed or something other than a file
// (a directory) stands in its place.
void remove_stale_textile_sets(const std::vector<std::string>& metaFiles);

// The whole pipeline on the tow files (see above).
FMMesh create_textile_mesh(const std::string& baseName, std::vector<std::string> towFiles,
                           TextileMeshParameters& params);

// The settings of the program's run (see above).
TextileMeshParameters textile_run_parameters();

// The program's run in the working directory (see above).
void run_textile_mesh();

} // namespace OrvikMesh
