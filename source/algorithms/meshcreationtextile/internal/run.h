// Internals of the textile run of the textile pipeline (namespace OrvikMesh::detail; bodies in
// meshcreationtextile/run.cpp): the steps the stage's own source, the run and the tests call, apart
// from the stage's header meshcreationtextile/run.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/platform/sidetask.h"
#include "source/algorithms/meshcreationtextile/run.h"
#include "source/algorithms/meshcreationtextile/towwrites.h"
#include "source/topology/mesh.h"
#include "trel/source/trelmetareader.h"

namespace OrvikMesh {

namespace detail {

// How write_linear_and_make_quadratic writes the boundary file and the linear set: the set written
// ahead into a staging folder beside the boundary file and moved into place after it (sideBySide, the
// run's way), or one after the other in place (oneAfterAnother). The files, lines and failures are the
// same.
enum class LinearWrites { sideBySide, oneAfterAnother };

// The run's steps after the merge, as one after the other: with writeBoundary the external faces
// of the mesh to "<baseName>_Boundary" (legacy VTK, no extension, no partitions or orientations),
// "Finished making linear textile mesh." on std::cout, the native set "<baseName>_Linear"
// (write_textile_trel_files), make_mesh_quadratic. The first three run on threads beside
// plan_mesh_quadratic; apply_mesh_quadratic follows once they are done. Their failure is thrown
// before the plan's; after either, the mesh is still linear. A failed boundary file leaves no line and
// no file of the set (nor changes one of an earlier run); a failed set comes after the line and the
// complete boundary file, and leaves what the set's writer leaves in place.
void write_linear_and_make_quadratic(FMMesh& mesh, const std::string& baseName, bool writeBoundary,
                                     LinearWrites writes = LinearWrites::sideBySide);

// The run's last steps on the quadratic mesh, as one after the other: the native set
// "<baseName>_Quadratic" (write_textile_trel_files), the line "Finished making quadratic textile mesh.",
// partition_geometric into numPartitionsX x Y x Z parts, the set "<baseName>" and the line "Finished
// partitioning textile mesh.". With one part, a mesh whose nodes and elements all lie in partition 0 and a
// base name without a folder, the partitioned set holds the quadratic set's bytes under its own names: its
// companions are copied (StagedSetCopy) beside the partitioning and put in place in its turn, or, when that
// cannot be done as writing would leave them, written. Files, lines and failures are those of the steps
// in turn; after a failure of the quadratic set or the partitioning nothing of the partitioned set is
// written. The mesh is left as partition_geometric leaves it.
void write_quadratic_and_partitioned(FMMesh& mesh, const std::string& baseName, std::uint32_t numPartitionsX,
                                     std::uint32_t numPartitionsY, std::uint32_t numPartitionsZ);

// A second native set with the bytes of a finished one-part set: the companions of the set `fromBaseName`
// (as its meta file names them) copied side by side beside the caller (a SideTask running a parallel_for
// over the companions, common/platform), into a staging folder
// (TowStagingFolder) under the names of the set `toBaseName`, in the working directory (both base names
// without a folder). Nothing is put in place before commit(); the copies and the folder go with the object
// (its destructor waits for the copies).
class StagedSetCopy {
public:
    StagedSetCopy(const std::string& fromBaseName, const std::string& toBaseName);
    ~StagedSetCopy();
    StagedSetCopy(const StagedSetCopy&) = delete;
    StagedSetCopy& operator=(const StagedSetCopy&) = delete;

    // Waits for the copies, moves them into place in the order the writer creates them (mesh,
    // orientation, group, data file; move_staged_files) and writes the set's meta file naming them, as
    // the writer's would. Returns: true when the set is in place; false when the copies could not be
    // made or moved as writing would leave them, or the meta file could not be written: then no meta
    // file stands at the set's name and the caller writes the set, which replaces whatever was moved.
    // Only the first call can succeed.
    bool commit();

private:
    std::string m_toBaseName;
    std::string m_analysis;
    std::unique_ptr<TRELNativeInterface::TimeStepMeta> m_step; // the set's step, under its own names
    std::unique_ptr<TowStagingFolder> m_folder;
    std::vector<std::string> m_files;                  // the copies' names, in the order they are moved
    std::vector<unsigned char> m_copied;               // per copy, set by the copy's thread
    std::unique_ptr<OrvikPlatform::SideTask> m_copies; // declared last: waited for before the folder goes
};

} // namespace detail

} // namespace OrvikMesh
