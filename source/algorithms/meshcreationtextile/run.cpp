// The textile run (see meshcreationtextile/run.h).
#include "source/algorithms/meshcreationtextile/run.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "common/platform/orderedwork.h"
#include "common/platform/parallel.h"
#include "common/platform/sidetask.h"
#include "common/utility/orvikexception.h"
#include "source/algorithms/internal/meshcreation.h"
#include "source/algorithms/internal/meshmanipulation_quadratic.h"
#include "source/algorithms/meshcreationtextile/cellbox.h"
#include "source/algorithms/meshcreationtextile/internal/matrix.h"
#include "source/algorithms/meshcreationtextile/internal/run.h"
#include "source/algorithms/meshcreationtextile/internal/towsurface.h"
#include "source/algorithms/meshcreationtextile/internal/towvolume.h"
#include "source/algorithms/meshcreationtextile/matrix.h"
#include "source/algorithms/meshcreationtextile/outofmemory.h"
#include "source/algorithms/meshcreationtextile/towdata.h"
#include "source/algorithms/meshcreationtextile/towsurface.h"
#include "source/algorithms/meshcreationtextile/towvolume.h"
#include "source/algorithms/meshcreationtextile/towwrites.h"
#include "source/algorithms/meshio.h"
#include "source/algorithms/meshiodistributed_partition.h"
#include "source/algorithms/meshmanipulation.h"
#include "source/misc/fileutils.h"
#include "source/misc/folderlock.h"
#include "source/misc/stagetimer.h"
#include "source/topology/nodetopology.h"
#include "trel/source/trelmetawriter.h"

namespace OrvikMesh {

namespace {

// Removes the companions of the set whose meta file is `metaFile` ("<name>.trelx": "<name>.trelm",
// ".trelo", ".trelg", ".treld") that are files or links (a link goes, its target stays); anything else at
// such a name (a directory) stays for the set's writer to meet. Throws ERR_COULDNT_OPEN_STREAM naming the
// path when one cannot be removed.
void remove_stale_companions(const std::string& metaFile) {
    namespace fs = std::filesystem;
    const std::string name = metaFile.substr(0, metaFile.size() - std::string_view(".trelx").size());
    for (const char* extension : detail::kSetCompanionExtensions) {
        const std::string companion = name + extension;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(companion, error);
        if (!fs::is_regular_file(status) && !fs::is_symlink(status)) {
            continue;
        }
        if (!fs::remove(companion, error) && error) {
            ORVIK_THROW(ERR_COULDNT_OPEN_STREAM, "Could not remove the file " + companion +
                                                     " of an earlier run (" + error.message() + ").");
        }
    }
}

// The run's stages as its report of a lack of memory names them ("out of memory while <stage>").
constexpr const char* kStartStage = "starting the tetrahedral meshing processes";
constexpr const char* kSurfaceStage = "making the tow surfaces";
constexpr const char* kMatrixStage = "meshing the matrix";
constexpr const char* kTowStage = "meshing the tows";
constexpr const char* kJoinStage = "joining the matrix and the tows";
constexpr const char* kLinearWritesStage = "writing the linear mesh";
constexpr const char* kQuadraticStage = "making the mesh quadratic";
constexpr const char* kQuadraticWritesStage = "writing the quadratic mesh";
constexpr const char* kPartitionStage = "partitioning the mesh";
constexpr const char* kPartitionedWritesStage = "writing the partitioned mesh";

} // namespace

// The meta files (".trelx") of the native file sets a run writes: per tow (in the working directory,
// named by the tow file's name without folder and extension) the linear and quadratic sets its flags
// ask for, then "<baseName>_Linear", "<baseName>_Quadratic" and "<baseName>".
std::vector<std::string> textile_set_meta_files(const std::string& baseName,
                                                const std::vector<std::string>& towFiles,
                                                const TextileMeshParameters& params) {
    std::vector<std::string> metaFiles;
    for (const std::string& towFile : towFiles) {
        const std::string towBase = get_file_base_name(towFile);
        if (params.writeTowTRELFiles) {
            metaFiles.push_back(towBase + ".trelx");
        }
        if (params.writeQuadraticTowTRELFiles) {
            metaFiles.push_back(towBase + (params.writeTowTRELFiles ? "_Quadratic" : "") + ".trelx");
        }
    }
    for (const char* suffix : {"_Linear", "_Quadratic", ""}) {
        metaFiles.push_back(baseName + suffix + ".trelx");
    }
    return metaFiles;
}

// Removes the meta files of the sets the run is about to write, and their companions, so that a run
// that fails half-way leaves no set of an earlier run that could be read back as its own result, nor
// companions that look current beside it. Throws ERR_COULDNT_OPEN_STREAM naming the path when one cannot
// be removed or something other than a file (a directory) stands in the place of a meta file.
void remove_stale_textile_sets(const std::vector<std::string>& metaFiles) {
    namespace fs = std::filesystem;
    for (const std::string& metaFile : metaFiles) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(metaFile, error);
        if (!fs::exists(status)) {
            continue;
        }
        if (!fs::is_regular_file(status) && !fs::is_symlink(status)) {
            ORVIK_THROW(ERR_COULDNT_OPEN_STREAM,
                        "The meta file " + fs::absolute(metaFile, error).string() +
                            " of a file set this run writes cannot be written: " +
                            (fs::is_directory(status) ? "a directory" : "something other than a file") +
                            " has that name.");
        }
        if (!fs::remove(metaFile, error) && error) {
            ORVIK_THROW(ERR_COULDNT_OPEN_STREAM, "Could not remove the meta file " + metaFile +
                                                     " of an earlier run (" + error.message() + ").");
        }
    }
    // The meta files are gone first: no set of an earlier run can be read any more while its companions
    // go.
    for (const std::string& metaFile : metaFiles) {
        remove_stale_companions(metaFile);
    }
}

namespace {

// Takes: the run's base name, tow files and settings. Refuses, before anything is read or written:
// ERR_PARAMETER_INVALID_VALUE "No tow files were given." and "Every partition count must be at least
// 1."; then removes the meta files of every set the run will write (remove_stale_textile_sets, whose
// refusals pass through).
void prepare_textile_run(const std::string& baseName, const std::vector<std::string>& towFiles,
                         const TextileMeshParameters& params) {
    if (towFiles.empty()) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "No tow files were given.",
                    .function = "create_textile_mesh");
    }
    if (params.numPartitionsX < 1 || params.numPartitionsY < 1 || params.numPartitionsZ < 1) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Every partition count must be at least 1.",
                    .function = "create_textile_mesh");
    }
    remove_stale_textile_sets(textile_set_meta_files(baseName, towFiles, params));
}

// Takes: the placed tow surfaces, their cell and the two fill pools. Returns: the matrix volume
// (domain 0) followed by the tows' volumes in tow order (tow i domain i + 1), not yet merged.
// The matrix fill is submitted as soon as its surface is ready, the tows' fills right after it (the
// matrix stage does not change the tow surfaces' nodes or triangles; started earlier, they would
// compete with the matrix stage, which the matrix fill waits for). The tow stage computes on a thread of
// its own while this one takes the matrix fill, and writes its tows' files into the gate's staging
// folder; its progress lines, table and files in place wait (TowWriteGate) until the matrix fill has been
// taken and accepted, so that a failed matrix stage leaves nothing of the tow stage (the staging folder
// goes with the gate) and the lines, failures and files are those of the stages run one after the other;
// the tow files are then moved into place while the fill's tetrahedra are taken into the mesh (which
// fails only on a record TetGen cannot make, or for lack of memory). Taking the matrix fill reads of the
// tows only their file names, which the tow stage does not change.
// Refuses: the matrix stage's failure first, then the tow stage's. Writes: the two stages' files.
FMMesh mesh_matrix_and_tows(std::vector<SurfPolyGeom>& towSurfaces, const UnitCellBox& cellBox,
                            TextileMeshParameters& params, detail::TetFillPool& matrixFills,
                            detail::TetFillPool& towFillPool) {
    detail::MatrixFill matrixFill = in_stage(
        kMatrixStage, [&] { return detail::submit_matrix_fill(towSurfaces, cellBox, params, matrixFills); });
    const detail::TowFills towFills =
        in_stage(kTowStage, [&] { return detail::submit_tow_fills(towFillPool, towSurfaces, params); });
    std::ostringstream towProgress;
    std::vector<FMMesh> towVolumeMeshes;
    std::exception_ptr towFailure;
    FMMesh textileMesh;
    // The tow files are written into a staging folder while the matrix fill runs and moved into place
    // once it has been accepted; the folder goes with the gate.
    detail::TowWriteGate towWrites(detail::TowWriteGate::Files::staged);
    {
        const NodeToleranceReaders towStageReaders; // the stage reads the node tolerance: it stays as it is
        OrvikPlatform::OrderedWork towStage(1, OrvikPlatform::OrderedWork::Streams::held);
        // Its failure comes back unchanged from finish(), whose stage guard names it.
        towStage.push([&](std::ostream&) {
            towVolumeMeshes =
                detail::create_tow_volume_meshes(towSurfaces, params, &towFills, towProgress, &towWrites);
        });
        mark_stage("matrix volume");
        try {
            // The joined mesh is made quadratic once it is written: the tetrahedra's node lists get the
            // room of a quadratic tetrahedron now, and the conversion rewrites them where they stand.
            in_stage(kMatrixStage, [&] {
                detail::take_matrix_fill(
                    textileMesh, matrixFill, towSurfaces, [&towWrites] { towWrites.open(); },
                    static_cast<std::size_t>(get_num_nodes(get_quadratic_type(GeomType::T3D4N))));
            });
        } catch (...) {
            towWrites.close();
            throw;
        }
        matrixFill = detail::MatrixFill{};
        mark_stage("tow stage wait");
        try {
            in_stage(kTowStage, [&] { towStage.finish(); });
        } catch (...) {
            towFailure = std::current_exception();
        }
    }
    std::cout << towProgress.str() << std::flush;
    if (towFailure) {
        std::rethrow_exception(towFailure);
    }
    mark_stage("merge");
    // The tows' meshes follow the matrix in their order; the joined mesh is renumbered once, not once
    // per tow.
    in_stage(kJoinStage, [&] { textileMesh.absorb_meshes(towVolumeMeshes); });
    return textileMesh;
}

} // namespace

FMMesh create_textile_mesh(const std::string& baseName, std::vector<std::string> towFiles,
                           TextileMeshParameters& params) {
    // Set before anything reads it, so that no run depends on what the caller, or an earlier run, left.
    const ScopedNodeTolerance runTolerance(kTextileRunNodeTolerance);
    prepare_textile_run(baseName, towFiles, params);
    // The pools' fill servers are forked now, while this process is still small (see tetgenwrapper.h).
    // The matrix fill, the longest, has a pool of its own; the tows' fills run beside its child and the
    // tow stage's three threads (its own and its ordered work's two), which keep their processors.
    constexpr std::size_t kBesideTowFills = 4;
    // Memory that runs out in a stage is reported as that stage's failure (in_stage).
    detail::TetFillPool matrixFills = in_stage(kStartStage, [] { return detail::TetFillPool(1); });
    detail::TetFillPool towFillPool =
        in_stage(kStartStage, [] { return detail::TetFillPool(0, kBesideTowFills); });
    mark_stage("tow surfaces");
    std::vector<SurfPolyGeom> towSurfaces =
        in_stage(kSurfaceStage, [&] { return create_tow_surface_meshes(std::move(towFiles), params); });
    const UnitCellBox cellBox = in_stage(kSurfaceStage, [&] { return unit_cell_box(towSurfaces, params); });
    FMMesh textileMesh = mesh_matrix_and_tows(towSurfaces, cellBox, params, matrixFills, towFillPool);
    // Nothing reads the tow surfaces any more: they are destroyed on a thread of their own beside the
    // work that follows.
    const OrvikPlatform::SideTask releaseSurfaces([surfaces = std::make_shared<std::vector<SurfPolyGeom>>(
                                                       std::move(towSurfaces))] { surfaces->clear(); });
    // One node per position: the tows' side nodes are the matrix's. The finer tolerance holds for the
    // rest of the run; no threads read it at this point.
    const ScopedNodeTolerance joinTolerance(kTextileJoinNodeTolerance);
    in_stage(kJoinStage, [&] { merge_duplicate_nodes(textileMesh); });
    // The boundary file, the line and the linear set are written beside the reading half of the
    // quadratic conversion (see write_linear_and_make_quadratic).
    // The stages within these two (the quadratic conversion, the partitioning, the partitioned set) name
    // themselves when memory runs out.
    in_stage(kLinearWritesStage, [&] {
        detail::write_linear_and_make_quadratic(textileMesh, baseName, params.writeIntermediateFiles);
    });
    in_stage(kQuadraticWritesStage, [&] {
        detail::write_quadratic_and_partitioned(textileMesh, baseName,
                                                static_cast<std::uint32_t>(params.numPartitionsX),
                                                static_cast<std::uint32_t>(params.numPartitionsY),
                                                static_cast<std::uint32_t>(params.numPartitionsZ));
    });
    mark_stage(nullptr);
    return textileMesh;
}

TextileMeshParameters textile_run_parameters() {
    TextileMeshParameters params;
    params.fiberVolumeFraction = 0.7;
    params.outOfPlaneDirection = 1;
    params.unitCellThickness = 0.001;
    params.thicknessGapFraction = 0.1;
    params.towShrinkFraction = 0.03;
    params.maxTetVolume = 5e-6;
    params.minDihedralAngle = 14.0;
    params.maxRadiusEdgeRatio = 1.2;
    params.elementsThroughThickness = 10;
    params.numPartitionsX = 1;
    params.numPartitionsY = 1;
    params.numPartitionsZ = 1;
    params.writeIntermediateFiles = true;
    params.writeSurfaceVTK = true;
    params.writeVolumeVTK = true;
    params.writeTowTRELFiles = true;
    params.writeQuadraticTowTRELFiles = true;
    return params;
}

namespace detail {

void write_linear_and_make_quadratic(FMMesh& mesh, const std::string& baseName, bool writeBoundary,
                                     LinearWrites writes) {
    const std::string linearName = baseName + "_Linear";
    const auto write_boundary = [&mesh, &baseName] {
        write_external_face_file(mesh, baseName + "_Boundary");
    };
    const auto print_finished = [] { std::cout << "Finished making linear textile mesh." << std::endl; };
    mark_stage("quadratic plan");
    // The plan keys the edges by the node numbers, which the linear set's writing renumbers: done
    // here first, that renumbering changes no number while the plan reads them (the merge of
    // duplicate nodes left gaps in the numbers). Beside the plan, the boundary file only reads the mesh,
    // and so does the set's writer but for its renumbering, which finds every number in place and only
    // marks the lookup vectors unbuilt (a flag neither the plan nor the boundary file reads).
    mesh.renumber();
    // With the boundary file, the linear set is written ahead into a staging folder beside it and
    // moved into place once the boundary file is written (the line printed first), so that a failed
    // boundary file still leaves no file of the set; without the folder, one after the other.
    std::unique_ptr<TowStagingFolder> staging;
    if (writeBoundary && writes == LinearWrites::sideBySide) {
        staging = std::make_unique<TowStagingFolder>();
        if (!staging->usable()) {
            staging.reset();
        }
    }
    std::vector<std::string> stagedSet;
    QuadraticPlan<NodeTopology, FMElementTopology> plan;
    std::exception_ptr planFailure;
    {
        const NodeToleranceReaders linearWritesReaders; // the writes read the node tolerance: it stays
        OrvikPlatform::OrderedWork linearWrites(staging ? 2 : 1, OrvikPlatform::OrderedWork::Streams::held);
        if (staging) {
            linearWrites.push([&write_boundary](std::ostream&) { write_boundary(); });
            linearWrites.push(
                [&mesh, &linearName, &staging, &stagedSet](std::ostream&) {
                    stagedSet = stage_textile_set(mesh, linearName, staging->path());
                },
                [&](std::ostream&) {
                    print_finished();
                    commit_textile_set(mesh, linearName, staging->path(), stagedSet);
                });
        } else {
            linearWrites.push([&](std::ostream&) {
                if (writeBoundary) {
                    write_boundary();
                }
                print_finished();
                write_textile_trel_files(mesh, linearName);
            });
        }
        try {
            plan = in_stage(kQuadraticStage, [&mesh] { return plan_mesh_quadratic(mesh); });
        } catch (...) {
            planFailure = std::current_exception();
        }
        mark_stage("linear writes wait");
        linearWrites.finish();
    }
    if (planFailure) {
        std::rethrow_exception(planFailure);
    }
    mark_stage("quadratic conversion");
    in_stage(kQuadraticStage, [&] { apply_mesh_quadratic(mesh, std::move(plan)); });
}

namespace {

// Whether every node and element of the mesh lies in partition 0.
bool all_in_partition_zero(const FMMesh& mesh) {
    for (const auto& node : mesh.get_nodes()) {
        if (node->get_partition() != 0) {
            return false;
        }
    }
    for (const auto& element : mesh.get_elements()) {
        if (element->get_partition() != 0) {
            return false;
        }
    }
    return true;
}

// The name a companion of the set `from` takes in the set `to`: `to` followed by the companion's
// extension; empty when the companion is not named `from` followed by an extension.
std::string companion_in(const std::string& companion, const std::string& from, const std::string& to) {
    if (companion.size() <= from.size() + 1 || companion.compare(0, from.size(), from) != 0 ||
        companion[from.size()] != '.' || companion.find_first_of("/\\", from.size()) != std::string::npos) {
        return {};
    }
    return to + companion.substr(from.size());
}

// Reads the steps of a meta file.
class SetMetaReader : public TRELNativeInterface::MetaReader {
public:
    const std::vector<TRELNativeInterface::TimeStepMeta>& all_steps() const { return steps; }
};

// Writes the meta file "<baseName>.trelx" describing one step, as the set's writer does. A failure is
// thrown out of the meta writer's scope, so that it leaves no meta file and prints nothing.
void write_set_meta(const std::string& baseName, const std::string& analysis,
                    const TRELNativeInterface::TimeStepMeta& step) {
    TRELNativeInterface::MetaWriter meta(baseName + ".trelx", analysis);
    meta.start_new_time_step(step.id, step.time);
    TRELNativeInterface::TimeStepMeta& written = meta.get_time_step(0);
    written.meshFile = step.meshFile;
    written.orientFile = step.orientFile;
    written.dataFile = step.dataFile;
    written.groupFiles = step.groupFiles;
    meta.finish();
}

} // namespace

StagedSetCopy::StagedSetCopy(const std::string& fromBaseName, const std::string& toBaseName)
    : m_toBaseName(toBaseName) {
    SetMetaReader from;
    try {
        from.read_meta_file(fromBaseName + ".trelx");
    } catch (...) {
        return;
    }
    if (from.all_steps().size() != 1) {
        return;
    }
    const TRELNativeInterface::TimeStepMeta& step = from.all_steps().front();
    auto renamed = std::make_unique<TRELNativeInterface::TimeStepMeta>(step);
    std::vector<std::string> sources;
    // The writer's order of its companions: mesh, orientation, groups, data.
    std::vector<std::string*> names = {&renamed->meshFile, &renamed->orientFile};
    for (std::string& group : renamed->groupFiles) {
        names.push_back(&group);
    }
    names.push_back(&renamed->dataFile);
    for (std::string* name : names) {
        if (name->empty()) {
            continue;
        }
        const std::string target = companion_in(*name, fromBaseName, toBaseName);
        if (target.empty()) {
            return;
        }
        sources.push_back(*name);
        *name = target;
        m_files.push_back(target);
    }
    if (m_files.empty() || renamed->meshFile.empty()) {
        m_files.clear();
        return;
    }
    m_folder = std::make_unique<TowStagingFolder>();
    if (!m_folder->usable()) {
        m_files.clear();
        return;
    }
    m_analysis = from.get_analysis_name();
    m_step = std::move(renamed);
    m_copied.assign(m_files.size(), 0);
    try {
        m_copies = std::make_unique<OrvikPlatform::SideTask>([this, sources] {
            OrvikPlatform::parallel_for(m_files.size(), [&](std::size_t i) {
                m_copied[i] = stage_file_copy(sources[i], m_folder->path(), m_files[i]) ? 1 : 0;
            });
        });
    } catch (...) {
        // The copies cannot be begun: the set is written instead.
        m_copies.reset();
        m_step.reset();
    }
}

StagedSetCopy::~StagedSetCopy() = default;

bool StagedSetCopy::commit() {
    if (m_copies) {
        // A copy that failed left its flag unset.
        (void)m_copies->wait();
    }
    if (!m_step || std::find(m_copied.begin(), m_copied.end(), 0) != m_copied.end() ||
        !move_staged_files(m_folder->path(), m_files)) {
        m_step.reset();
        return false;
    }
    const std::unique_ptr<TRELNativeInterface::TimeStepMeta> step = std::move(m_step);
    try {
        write_set_meta(m_toBaseName, m_analysis, *step);
    } catch (...) {
        return false;
    }
    return true;
}

void write_quadratic_and_partitioned(FMMesh& mesh, const std::string& baseName, std::uint32_t numPartitionsX,
                                     std::uint32_t numPartitionsY, std::uint32_t numPartitionsZ) {
    mark_stage("write quadratic");
    const std::string quadraticName = baseName + "_Quadratic";
    const bool onePart = numPartitionsX == 1 && numPartitionsY == 1 && numPartitionsZ == 1;
    // With one part, whether every partition id is 0 already is found on a thread beside the quadratic
    // set's writing: the writer reads the mesh and writes its numbers, never a partition id, and the
    // walk reads only the ids.
    bool allInPartitionZero = false;
    {
        const OrvikPlatform::SideTask zeroCheck(onePart ? std::function<void()>([&mesh, &allInPartitionZero] {
            allInPartitionZero = all_in_partition_zero(mesh);
        })
                                                        : std::function<void()>());
        write_textile_trel_files(mesh, quadraticName);
    }
    std::cout << "Finished making quadratic textile mesh." << std::endl;
    mark_stage("partitioning");
    // With one part the partitioning moves nothing and keeps the numbers the quadratic set's writer
    // gave: when every partition id is 0 already, the partitioned set is the quadratic set's bytes
    // under its own names. They are copied beside the partitioning and put in place in its turn.
    std::unique_ptr<StagedSetCopy> copy;
    if (onePart && allInPartitionZero && baseName.find_first_of("/\\") == std::string::npos) {
        try {
            copy = std::make_unique<StagedSetCopy>(quadraticName, baseName);
        } catch (...) {
            // Whatever keeps the copy from being prepared, the set is written instead.
        }
    }
    if (onePart && allInPartitionZero && mesh.get_num_nodes() > 0) {
        // What partition_geometric does with one part when every id is 0 already: it sets no id and
        // renumbers in list order, which the quadratic set's writer has done (a set of one part: every
        // node in partition 0); only the lookup vectors are left to drop, as a renumbering does.
        mesh.clear_vectors();
    } else {
        in_stage(kPartitionStage,
                 [&] { partition_geometric(mesh, numPartitionsX, numPartitionsY, numPartitionsZ); });
    }
    mark_stage("write partitioned");
    const bool copied = copy && copy->commit();
    // The staging folder goes first: copies left in it would hold the room the writing may need.
    copy.reset();
    if (!copied) {
        in_stage(kPartitionedWritesStage, [&] { write_textile_trel_files(mesh, baseName); });
    }
    std::cout << "Finished partitioning textile mesh." << std::endl;
}

// Throws unless a file can be created in the directory: creates and removes a probe file of a name
// no run writes. Whatever a killed run left at that name goes first (a link is removed, not followed),
// and the probe is made new, never opened through a link.
void check_directory_writable(const std::filesystem::path& directory) {
    const std::string probe = (directory / ".orvik_textile_write_probe").string();
    const int removeError = ::unlink(probe.c_str()) == 0 ? 0 : errno;
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno == EEXIST && removeError != ENOENT ? removeError : errno;
        ORVIK_THROW(ERR_COULDNT_OPEN_STREAM, "The output directory " + directory.string() +
                                                 " cannot be written (" + std::strerror(error) + ").");
    }
    ::close(fd);
    ::unlink(probe.c_str());
}

} // namespace detail

void run_textile_mesh() {
    TextileMeshParameters params = textile_run_parameters();
    const std::filesystem::path directory = std::filesystem::current_path();
    // A ".qyv" entry that cannot be read as a file (a directory, a FIFO, a dangling link) stops the run
    // instead of leaving a tow out.
    std::vector<std::string> towFiles = require_files_with_extension(directory.string(), ".qyv", false);
    if (towFiles.empty()) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                    "No .qyv tow files were found in the directory " + directory.string() + ".");
    }
    // One run per folder: the lock is held until the run ends, before anything is removed or written.
    const FolderLock lock(directory.string());
    detail::check_directory_writable(directory);
    detail::remove_stale_tow_staging_folder();
    create_textile_mesh("TextileMesh", towFiles, params);
}

} // namespace OrvikMesh
