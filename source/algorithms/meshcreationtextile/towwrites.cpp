// The tow files of the textile tow stage (see meshcreationtextile/towwrites.h).
#include "source/algorithms/meshcreationtextile/towwrites.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <ostream>
#include <sstream>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/platform/memory.h"
#include "common/platform/parallel.h"
#include "common/platform/platform.h"
#include "common/utility/orvikexception.h"
#include "source/algorithms/meshcreationtextile/towdata.h"
#include "source/algorithms/meshio.h"
#include "source/algorithms/meshmanipulation.h"

namespace OrvikMesh::detail {

namespace {

// The file and lines the table's failures name (they began in the run's file).
constexpr const char* kRunFile = "source/algorithms/meshcreationtextile_run";
constexpr int kTableCreateLine = 94;
constexpr int kTableWriteLine = 188;

} // namespace

TowWriteGate::TowWriteGate(Files files) {
    if (files == Files::staged) {
        m_staging = std::make_unique<TowStagingFolder>();
        if (m_staging->usable()) {
            m_stagingPath = m_staging->path();
        }
    }
}

TowWriteGate::~TowWriteGate() = default;

void TowWriteGate::open() {
    std::exception_ptr failure;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state != State::waiting) {
            return;
        }
        OrvikPlatform::open_output(m_table, "TowAreas.txt", std::ios::out | std::ios::trunc);
        if (!m_table) {
            try {
                ORVIK_THROW(ERR_COULDNT_OPEN_STREAM, "Could not create file TowAreas.txt", .file = kRunFile,
                            .line = kTableCreateLine);
            } catch (...) {
                m_tableFailure = std::current_exception();
            }
        }
        m_state = State::opened;
    }
    m_changed.notify_all();
}

void TowWriteGate::close() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state != State::waiting) {
            return;
        }
        m_state = State::closed;
    }
    m_changed.notify_all();
}

bool TowWriteGate::wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_state != State::waiting; });
    if (m_tableFailure) {
        std::rethrow_exception(m_tableFailure);
    }
    return m_state == State::opened;
}

bool TowWriteGate::closed() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_state == State::closed;
}

void TowWriteGate::close_table() {
    m_table.close();
    if (!m_table) {
        ORVIK_THROW(ERR_GENERAL, "Could not write file TowAreas.txt", .file = kRunFile,
                    .line = kTableWriteLine);
    }
}

namespace {

// The outputs of a tow the flags ask for, in the order they are written.
enum class TowOutput { vtk, linearSet, quadraticSet };

std::vector<TowOutput> tow_outputs(const TextileMeshParameters& params) {
    std::vector<TowOutput> outputs;
    if (params.writeVolumeVTK) {
        outputs.push_back(TowOutput::vtk);
    }
    if (params.writeTowTRELFiles) {
        outputs.push_back(TowOutput::linearSet);
    }
    if (params.writeQuadraticTowTRELFiles) {
        outputs.push_back(TowOutput::quadraticSet);
    }
    return outputs;
}

const char* output_line(TowOutput output) {
    return output == TowOutput::vtk ? "  Writing tow mesh to a VTK file."
                                    : "  Writing tow mesh to a TREL file.";
}

// The output's name: the VTK file's, or the set's base name.
std::string output_name(TowOutput output, const std::string& baseName, const TextileMeshParameters& params) {
    switch (output) {
    case TowOutput::vtk:
        return baseName + ".vtk";
    case TowOutput::linearSet:
        return baseName;
    case TowOutput::quadraticSet:
        break;
    }
    return params.writeTowTRELFiles ? baseName + "_Quadratic" : baseName;
}

// Writes the output at `path` (its name, in place or behind a folder). The tow files are mostly written
// beside the matrix fill's child: every file on this thread alone, so that they take no processor from it.
void write_output(FMMesh& towMesh, TowOutput output, const std::string& path) {
    const OrvikPlatform::ScopedThisThreadAlone alone;
    switch (output) {
    case TowOutput::vtk:
        write_VTK_mesh_file(towMesh, path, true, true);
        return;
    case TowOutput::linearSet:
        write_textile_trel_files(towMesh, path);
        return;
    case TowOutput::quadraticSet:
        break;
    }
    FMMesh quadraticMesh;
    quadraticMesh.append_mesh(towMesh);
    make_mesh_quadratic(quadraticMesh);
    write_textile_trel_files(quadraticMesh, path);
}

// The files of an output written into `folder`, in the order its writer creates them.
std::vector<std::string> written_files(TowOutput output, const std::string& name, const std::string& folder) {
    if (output == TowOutput::vtk) {
        return {name};
    }
    std::vector<std::string> files;
    for (const char* companion : kSetCompanionExtensions) {
        struct stat status {};
        if (::lstat((folder + "/" + name + companion).c_str(), &status) == 0) {
            files.push_back(name + companion);
        }
    }
    files.push_back(name + ".trelx");
    return files;
}

// Whether moving the staged file onto `target` leaves what writing `target` in place would: nothing
// stands there, or a link (the writers replace a link, never write through it), or a regular file of one
// name with the staged file's owner, group and permissions (which writing would keep).
bool movable_onto(const std::string& target, const struct stat& staged) {
    struct stat status {};
    if (::lstat(target.c_str(), &status) != 0) {
        return errno == ENOENT;
    }
    if (S_ISLNK(status.st_mode)) {
        return true;
    }
    return S_ISREG(status.st_mode) && status.st_nlink == 1 && status.st_mode == staged.st_mode &&
           status.st_uid == staged.st_uid && status.st_gid == staged.st_gid;
}

} // namespace

bool move_staged_files(const std::string& folder, const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        struct stat staged {};
        if (::lstat((folder + "/" + file).c_str(), &staged) != 0 || !S_ISREG(staged.st_mode) ||
            !movable_onto(file, staged)) {
            return false;
        }
    }
    for (const std::string& file : files) {
        if (std::rename((folder + "/" + file).c_str(), file.c_str()) != 0) {
            return false;
        }
    }
    return true;
}

bool stage_file_copy(const std::string& source, const std::string& folder, const std::string& name) noexcept {
    std::string target;
    try {
        target = folder + "/" + name;
    } catch (const std::bad_alloc&) {
        return false; // no memory for the name: the set is written in place instead
    }
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    struct stat status {};
    bool copied = ::fstat(in, &status) == 0 && S_ISREG(status.st_mode);
    const int out =
        copied ? ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666) : -1;
    if (out < 0) {
        ::close(in);
        return false;
    }
    auto left = static_cast<std::size_t>(status.st_size);
    while (copied && left > 0) {
        const ssize_t done = ::copy_file_range(in, nullptr, out, nullptr, left, 0);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        copied = done > 0;
        left -= copied ? static_cast<std::size_t>(done) : 0;
    }
    // The source must have ended where it was measured.
    char extra = 0;
    copied = copied && ::read(in, &extra, 1) == 0;
    copied = (::close(out) == 0) && copied;
    ::close(in);
    if (!copied) {
        ::unlink(target.c_str());
    }
    return copied;
}

TowStagingFolder::TowStagingFolder() : m_made(::mkdir(kName, 0700) == 0) {}

TowStagingFolder::~TowStagingFolder() {
    if (m_made) {
        // The walk through the folder takes memory, which may have run out (the run is failing for it):
        // the folder then stays, for the next run to remove, instead of ending the process.
        try {
            std::error_code ignored;
            std::filesystem::remove_all(kName, ignored);
        } catch (const std::bad_alloc&) {
        }
    }
}

void remove_stale_tow_staging_folder() noexcept {
    try {
        std::error_code error;
        if (std::filesystem::is_directory(std::filesystem::symlink_status(TowStagingFolder::kName, error))) {
            std::filesystem::remove_all(TowStagingFolder::kName, error);
        }
    } catch (const std::bad_alloc&) {
        // No memory for the walk: the folder stays; the run writes its files in place if it cannot make
        // its own (TowStagingFolder).
    }
}

void write_tow_files(FMMesh& towMesh, const std::string& baseName, const TextileMeshParameters& params,
                     std::ostream& progress) {
    commit_tow_files(towMesh, baseName, params, StagedTowFiles{}, progress);
}

StagedTowFiles stage_tow_files(FMMesh& towMesh, const std::string& baseName,
                               const TextileMeshParameters& params, const std::string& folder) {
    const std::vector<TowOutput> outputs = tow_outputs(params);
    StagedTowFiles staged{folder, std::vector<std::vector<std::string>>(outputs.size())};
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const std::string name = output_name(outputs[i], baseName, params);
        try {
            write_output(towMesh, outputs[i], folder + "/" + name);
        } catch (...) {
            break; // this output and the ones after it are written in place
        }
        staged.outputs[i] = written_files(outputs[i], name, folder);
    }
    OrvikPlatform::release_free_heap(); // see common/platform/memory.h
    return staged;
}

void commit_tow_files(FMMesh& towMesh, const std::string& baseName, const TextileMeshParameters& params,
                      const StagedTowFiles& staged, std::ostream& progress) {
    const std::vector<TowOutput> outputs = tow_outputs(params);
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        progress << output_line(outputs[i]) << std::endl;
        const std::string name = output_name(outputs[i], baseName, params);
        const bool moved = i < staged.outputs.size() && !staged.outputs[i].empty() &&
                           move_staged_files(staged.folder, staged.outputs[i]);
        if (!moved) {
            write_output(towMesh, outputs[i], name);
        }
    }
    progress << std::endl;
}

std::vector<std::string> stage_textile_set(FMMesh& mesh, const std::string& name, const std::string& folder) {
    try {
        write_textile_trel_files(mesh, folder + "/" + name);
    } catch (...) {
        return {};
    }
    return written_files(TowOutput::linearSet, name, folder);
}

void commit_textile_set(FMMesh& mesh, const std::string& name, const std::string& folder,
                        const std::vector<std::string>& staged) {
    if (staged.empty() || !move_staged_files(folder, staged)) {
        write_textile_trel_files(mesh, name);
    }
}

} // namespace OrvikMesh::detail
