// The tow files of the textile tow stage, written in tow order once the stages before it have succeeded,
// or written ahead into a staging folder while those stages run and moved into place then; the staging
// folder and the moves serve the run's later files written ahead too (namespace OrvikMesh::detail; bodies
// in meshcreationtextile/towwrites.cpp).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <fstream>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "source/algorithms/meshcreationtextile/textilemeshparameters.h"
#include "source/topology/mesh.h"

namespace OrvikMesh::detail {

// The companions a set's writer creates beside its meta file (".trelx"), by extension, in the order it
// creates them.
inline constexpr const char* kSetCompanionExtensions[] = {".trelm", ".trelo", ".trelg", ".treld"};

// The files of one finished tow, in the working directory.
// Takes: the tow's volume mesh (renumbered here; nothing else in it changes), the base name of its files
// and the settings' output flags. Returns: nothing.
// Refuses: nothing of its own; the writers' failures pass through.
// Writes: with writeVolumeVTK the line "  Writing tow mesh to a VTK file." and "<baseName>.vtk" (partition
// ids and local material axes); with writeTowTRELFiles "  Writing tow mesh to a TREL file." and the set
// "<baseName>"; with writeQuadraticTowTRELFiles the same line and a quadratic copy as the set "<baseName>"
// or, when the linear set is written too, "<baseName>_Quadratic"; then an empty line. Lines go to
// `progress`.
void write_tow_files(FMMesh& towMesh, const std::string& baseName, const TextileMeshParameters& params,
                     std::ostream& progress);

// The folder in the working directory the tow stage writes its files into ahead of time: a hidden name no
// run writes otherwise, made new (mkdir: never a folder or link that was there already, so never followed
// through a link). Removed with whatever is left in it when destroyed (a link put in its place is removed,
// not followed). When it cannot be made (something stands at the name, the directory is not writable),
// usable() is false and the files are written in place.
class TowStagingFolder {
public:
    static constexpr const char* kName = ".orvik_textile_tow_staging";

    TowStagingFolder();
    ~TowStagingFolder();
    TowStagingFolder(const TowStagingFolder&) = delete;
    TowStagingFolder& operator=(const TowStagingFolder&) = delete;

    bool usable() const { return m_made; }
    // The folder's path relative to the working directory.
    std::string path() const { return kName; }

private:
    bool m_made = false;
};

// Removes a staging folder a killed run left in the working directory (a folder at
// TowStagingFolder::kName, with its contents; anything else at that name, a link included, stays, and the
// run then writes its tow files in place). Call only while holding the directory's lock. Never throws.
void remove_stale_tow_staging_folder() noexcept;

// Moves files written ahead into `folder` into the working directory, in the order given, each onto its
// own name. Returns false when one of them is not in the folder, or cannot be moved as writing it in place
// would replace what stands at its name (only nothing, a link, or a regular file of one name with the
// staged file's owner, group and permissions can be: writing keeps such a file's inode, owner and
// permissions, which the moved file then has too); then nothing is moved. Also false when a move fails
// (the files before it stay moved).
bool move_staged_files(const std::string& folder, const std::vector<std::string>& files);

// Copies the finished file `source` to `folder`/`name`, made new there (never opened through a link;
// permissions 0666 less the umask, as the writers create their files), the bytes copied in the kernel.
// Returns false, with no file left at that name, when the copy cannot be made. Never throws.
bool stage_file_copy(const std::string& source, const std::string& folder, const std::string& name) noexcept;

// The files of one tow written ahead by stage_tow_files: per output the flags ask for (the VTK file, the
// linear set, the quadratic set, in that order), the files written for it, in the order its writer
// creates them (a set: ".trelm", ".trelo", ".trelg", ".treld" as written, then ".trelx"). An output
// without files was not staged and is written in place when committed.
struct StagedTowFiles {
    std::string folder;
    std::vector<std::vector<std::string>> outputs;
};

// The files of one finished tow, as write_tow_files writes them, written into `folder` instead of the
// working directory (a set's meta file names its companions by file name alone, so it stays right when
// moved). Takes: as write_tow_files; the tow's mesh is renumbered as there. Returns: the files written
// per output. Refuses: nothing; an output whose writing fails is left out with the outputs after it (they
// are written in place when committed, meeting the failure there). Writes: no line; the quadratic set
// from a quadratic copy made and freed here. Memory: at most one tow's copy and the writers' buffers,
// handed back to the system when done (OrvikPlatform::release_free_heap).
StagedTowFiles stage_tow_files(FMMesh& towMesh, const std::string& baseName,
                               const TextileMeshParameters& params, const std::string& folder);

// The files of one finished tow put in place: as write_tow_files (the same lines to `progress`, the same
// files, the same failures at the same point), with each output written ahead moved into place by
// rename, its files in the order they were written. An output not staged, or one whose files cannot be
// moved onto what stands at their names as writing would replace it (nothing, a link, or a regular file
// of one name with the staged file's owner and permissions), is written in place as write_tow_files
// writes it.
void commit_tow_files(FMMesh& towMesh, const std::string& baseName, const TextileMeshParameters& params,
                      const StagedTowFiles& staged, std::ostream& progress);

// A native set of the run ("<name>", as write_textile_trel_files writes it) written ahead into `folder`
// (a TowStagingFolder) beside the outputs before it, and put in place by commit_textile_set only once
// they have succeeded. Takes: the mesh (renumbered by the writer as in place: a mesh numbered as after
// renumber() is not written to). Returns: the files written, in the order the writer created them; none
// when the writing failed (the set is then written in place when committed, meeting the failure there).
// Refuses: nothing. Writes: no line.
std::vector<std::string> stage_textile_set(FMMesh& mesh, const std::string& name, const std::string& folder);

// The set put in place as write_textile_trel_files(mesh, name) writes it (the same files, the same failure
// at the same point): the files staged in `folder` moved into place by rename in their order; when none
// were staged, or they cannot be moved onto what stands at their names as writing would replace it,
// written in place.
void commit_textile_set(FMMesh& mesh, const std::string& name, const std::string& folder,
                        const std::vector<std::string>& staged);

// Holds the tow stage's table and files back until the stages before it have succeeded, so that a run
// that fails there leaves no file of the tow stage. The run calls open() once those stages are done, or
// close() when one failed; until then the stage computes and queues its tows but writes nothing in place
// (with staged files, only into the gate's staging folder). Only the first of open() and close()
// counts. Safe to call from any thread.
class TowWriteGate {
public:
    // How the tow files are written: in place once the gate opens (direct), or written ahead into a
    // TowStagingFolder, made by the gate and removed with it, and moved into place once it opens (staged).
    enum class Files { direct, staged };

    explicit TowWriteGate(Files files = Files::direct);
    ~TowWriteGate();
    TowWriteGate(const TowWriteGate&) = delete;
    TowWriteGate& operator=(const TowWriteGate&) = delete;

    // The folder the tows' files may be written into ahead of the gate's opening; null with direct files,
    // or when the folder could not be made.
    const std::string* staging_folder() const { return m_stagingPath.empty() ? nullptr : &m_stagingPath; }

    // Lets the writes begin. Writes: creates (empties) "TowAreas.txt" in the working directory. When the
    // table cannot be created, its failure (ERR_COULDNT_OPEN_STREAM "Could not create file TowAreas.txt")
    // is kept for wait() and nothing is written.
    void open();
    // Nothing is ever written; wait() returns false.
    void close();
    // Returns: true once opened, false once closed (waits for either). Refuses: rethrows the table's
    // failure kept by open().
    bool wait();
    // Returns: whether close() came first (does not wait).
    bool closed();
    // The table the tows' blocks are appended to; valid after wait() returned true.
    std::ofstream& table() { return m_table; }
    // Closes the table. Refuses: ERR_GENERAL "Could not write file TowAreas.txt" when a write to it
    // failed.
    void close_table();

private:
    enum class State { waiting, opened, closed };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::waiting;
    std::exception_ptr m_tableFailure;
    std::ofstream m_table;
    std::unique_ptr<TowStagingFolder> m_staging;
    std::string m_stagingPath;
};

} // namespace OrvikMesh::detail
