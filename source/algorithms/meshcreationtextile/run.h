// The textile run (namespace OrvikMesh; bodies in meshcreationtextile/run.cpp): the driver that takes the
// ".qyv" tow files of one unit cell through every stage of the pipeline (tow surfaces, cell box, matrix,
// tow volumes) to the linear, quadratic and partitioned native file sets. The stages compute; the run
// prints, writes and fails in the order of the stages. Internals: meshcreationtextile/internal/run.h.
#pragma once

#include <string>
#include <vector>

#include "source/algorithms/meshcreationtextile/textilemeshparameters.h"
#include "source/topology/mesh.h"

namespace OrvikMesh {

// The node tolerance (NodeTopology::get_tolerance) during a run of create_textile_mesh: set at its start
// to kTextileRunNodeTolerance, whatever the caller's value, for the tow surface, matrix and tow volume
// stages (the matrix stage joins its surface at its own tolerance, also 1e-12); from the merge of the
// joined mesh to the end of the run (its writes, the quadratic conversion and the partitioning),
// kTextileJoinNodeTolerance. Both are set by scoped guards: every run starts from the same state, and the
// caller's value is in force again when the run returns or throws.
inline constexpr double kTextileRunNodeTolerance = 1e-12;
inline constexpr double kTextileJoinNodeTolerance = 1e-13;

// The meta files (".trelx") of the native file sets a run writes.
// Takes: the run's base name, its tow files and settings.
// Returns: per tow (named by the tow file's name without folder and extension, in the working
// directory) "<tow>.trelx" when writeTowTRELFiles is set and "<tow>_Quadratic.trelx" when
// writeQuadraticTowTRELFiles is set (plain "<tow>.trelx" when only the quadratic set is written); then
// "<baseName>_Linear.trelx", "<baseName>_Quadratic.trelx" and "<baseName>.trelx".
// Refuses: nothing. Writes: nothing.
std::vector<std::string> textile_set_meta_files(const std::string& baseName,
                                                const std::vector<std::string>& towFiles,
                                                const TextileMeshParameters& params);

// Removes the meta files of the sets the run is about to write, then their companions, so that a run
// that fails half-way leaves no set of an earlier run that could be read back as its own result, nor
// the companions of one looking current.
// Takes: the meta file names (textile_set_meta_files). Returns: nothing.
// Refuses: ERR_COULDNT_OPEN_STREAM naming the path when one cannot be removed or something other than a
// file (a directory) stands in the place of a meta file ("The meta file <path> of a file set this run
// writes cannot be written: a directory has that name.").
// Writes: removes those of the meta files that exist (a link itself, never its target); then, per meta
// file "<name>.trelx", the companions "<name>.trelm", "<name>.trelo", "<name>.trelg" and
// "<name>.treld" that are files or links, whether or not a meta file stood beside them (an unfinished
// set of an earlier run has none). Nothing else: other names, and a directory at a companion's name,
// stay.
void remove_stale_textile_sets(const std::vector<std::string>& metaFiles);

// The whole pipeline on the tow files.
// Takes: the base name of the joined sets, the tow files (in the order of the tows' domains) and the
// settings (outOfPlaneDirection 1 becomes 2, as the tow surface stage leaves it).
// Returns: the joined mesh, quadratic and partitioned: the matrix first (domain 0), then tow i (domain
// i + 1), duplicate nodes merged with the node tolerance kTextileJoinNodeTolerance, so the mesh conforms.
// The caller's node tolerance is restored (see kTextileRunNodeTolerance).
// Refuses, before anything is read or written: ERR_GENERAL "The node tolerance cannot change while worker
// threads read it." when called while a NodeToleranceReaders guard is alive and the tolerance in force is
// not kTextileRunNodeTolerance; ERR_PARAMETER_INVALID_VALUE "No tow files were given."
// and "Every partition count must be at least 1." (function create_textile_mesh); then
// remove_stale_textile_sets' refusals. Every stage's failure passes through, in the order of the stages:
// a failed stage leaves no output of a later one (the sets finished before it stay). A stage that runs
// out of memory (std::bad_alloc, TetGen's or the triangulator's report of it) fails with OutOfMemory
// "out of memory while <stage>" (meshcreationtextile/outofmemory.h).
// Writes (working directory and standard output): the outputs of create_tow_surface_meshes,
// create_matrix_mesh and create_tow_volume_meshes, in that order; with writeIntermediateFiles the
// external faces as "<baseName>_Boundary" (legacy VTK, no extension); "Finished making linear textile
// mesh." and the set "<baseName>_Linear" (write_textile_trel_files); "<baseName>_Quadratic" and
// "Finished making quadratic textile mesh."; after partitioning (numPartitionsX x Y x Z) "<baseName>"
// and "Finished partitioning textile mesh.".
// Threads: the TetGen fills (matrix, each tow, each tow's path fit) run side by side in two pools, at
// most one child per processor; the tow stage computes beside the matrix fill and writes only once the
// matrix stage has succeeded; the linear writes run beside the reading half of the quadratic conversion.
// The node tolerance is set before each threaded part and does not change while it runs.
FMMesh create_textile_mesh(const std::string& baseName, std::vector<std::string> towFiles,
                           TextileMeshParameters& params);

// The settings of the program's run.
// Returns: fiberVolumeFraction 0.7, outOfPlaneDirection 1, unitCellThickness 0.001,
// thicknessGapFraction 0.1, towShrinkFraction 0.03, maxTetVolume 5e-6, minDihedralAngle 14,
// maxRadiusEdgeRatio 1.2, elementsThroughThickness 10, one partition along each axis, all five output
// flags set. Refuses: nothing. Writes: nothing.
TextileMeshParameters textile_run_parameters();

// The program's run in the working directory: its ".qyv" files (extension compared without regard to
// case, natural order of the names) through create_textile_mesh with textile_run_parameters() and the
// base name "TextileMesh"; the mesh is then released.
// Refuses, before any file is written (<dir> the absolute path of the working directory):
// ERR_PARAMETER_INVALID_VALUE "No .qyv tow files were found in the directory <dir>."; a ".qyv" entry
// that is no regular file nor a link to one (require_files_with_extension); the folder lock's refusal
// ERR_COULDNT_OPEN_STREAM "Another run is working in the folder <dir> (...)"; ERR_COULDNT_OPEN_STREAM
// "The output directory <dir> cannot be written (<reason>).". Then create_textile_mesh's refusals.
// Writes: what create_textile_mesh writes; first removes the tow stage's staging folder a killed run
// left (detail::remove_stale_tow_staging_folder). The run holds the working directory's lock (FolderLock,
// source/misc/folderlock.h) from before it removes or writes anything until it ends, so a second run in
// the same directory refuses instead of destroying this one's files.
void run_textile_mesh();

} // namespace OrvikMesh
