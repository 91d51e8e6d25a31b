// MetaWriter: collects the time steps of a native file set, hands out the binary writers for the files
// of the current step and writes the JSON meta file (.trelx; document in trelmetareader.h) with
// RapidJSON's PrettyWriter (four-blank indentation, "time" 0 printed 0.0, no line end at the end).
//
// Use: start_new_time_step, then get_mesh_writer / get_orient_writer / get_data_writer /
// get_group_writer for that step, then the next step, ..., and last finish(), once every companion is
// complete; or let the writer go out of scope after the last step, which writes the meta file too. The
// meta file is written at every start_new_time_step after the first, by finish and by the destructor,
// each time with all steps; finish reports a failure by throwing (the library's own writers call it).
// Companion names are stored as given and opened at directory + "/" + name. A meta file never names a
// companion that is missing or unfinished (write_meta_file).
//
// What every member shares: failures throw MsgException; every message about the meta file names it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "trel/source/treldatawriter.h"
#include "trel/source/trelgroupwriter.h"
#include "trel/source/trelmeshwriter.h"
#include "trel/source/trelmetareader.h"

namespace TRELNativeInterface {

class MetaWriter : public MetaReader {
public:
    // No meta file path: every writer request and write is refused until a path is known.
    MetaWriter();
    MetaWriter(std::string metaPath, std::string analysis);
    MetaWriter(const MetaWriter&) = delete;
    MetaWriter& operator=(const MetaWriter&) = delete;

    // Never throws. When a step was started or a writer handed out since the meta file was last
    // written: with no exception on its way out of the writer's scope (std::uncaught_exceptions against
    // the count at construction, so a writer used inside a destructor during unwinding counts as not
    // unwinding), it writes the meta file, and if that fails (a companion missing or unfinished, the
    // file cannot be written) it says so on standard error ("warning: the native file set <path> was
    // never finished (<cause>); no meta file is left for it.") and removes the meta file; while an
    // exception is on its way, it removes the meta file, so no set that was not finished is left
    // looking complete, and prints nothing (the exception tells the cause). Otherwise (no step, or
    // nothing new since finish) it leaves the file as it is.
    ~MetaWriter();

    // Writes the meta file when a step was started before (throwing what write_meta_file throws), then
    // adds step id (or selects the existing step with that id and the same time) and makes it current.
    // Throws ERR_META_INVALID_TIMESTEP for a time that is not finite, ERR_META_FILE_ALREADY_HAS_ENTRY
    // for a step id restarted with another time.
    void start_new_time_step(int id, double time);

    // Records the current step's mesh file and returns a MeshWriter opened (truncating) on it. Throws
    // ERR_META_INVALID_TIMESTEP before any time step, ERR_META_FILE_ALREADY_HAS_ENTRY for a second mesh
    // file in one step, ERR_COULDNT_OPEN_STREAM without a meta file path or when the file cannot be
    // created.
    std::shared_ptr<MeshWriter> get_mesh_writer(std::string fileName);
    // Record the current step's orientation or data file and return an unopened DataWriter for it; an
    // orientation or data file (or a link) left at that path from an earlier run is removed, so a
    // finalisation that never happens cannot leave a stale file to be described (anything else there, a
    // directory, stays, and the writer's opening refuses it). Refusals as get_mesh_writer's (a second
    // orientation or data file in one step).
    std::shared_ptr<DataWriter> get_orient_writer(std::string fileName);
    std::shared_ptr<DataWriter> get_data_writer(std::string fileName);
    // Appends a group file to the current step and returns a GroupWriter opened (truncating) on it.
    // Throws ERR_META_INVALID_TIMESTEP before any time step, ERR_COULDNT_OPEN_STREAM as get_mesh_writer.
    std::shared_ptr<GroupWriter> get_group_writer(std::string fileName);

    // The step at a position of the list (not an id). Throws ERR_META_INVALID_TIMESTEP for a position
    // out of range.
    TimeStepMeta& get_time_step(int index);
    // Puts prefix in front of every non-empty file name of every step.
    void prefix_file_names(std::string prefix);
    // Empties the data file name of every step.
    void clear_data_files();
    // Checks every companion, builds the document from all steps and replaces the meta file. First
    // opens every companion of every step (mesh, orientation, data and group files must exist with a
    // valid header; the data file's array list is read from it), and only then replaces the meta file,
    // through a temporary file of its own made in the same folder and renamed over it (a link at the
    // meta file's name is replaced, never followed). The file then describes the set as it stands:
    // until the next step or writer, the destructor leaves it. Throws the companion readers' failures,
    // ERR_META_INVALID_TIMESTEP (a step time that is not finite), ERR_COULDNT_OPEN_STREAM (no meta file
    // path, a file that cannot be created or replaced, e.g. a directory of that name) and
    // ERR_STREAM_ALREADY_CLOSED (writing failed, e.g. a full disk).
    void write_meta_file();
    // Ends the set once every companion is complete: writes the meta file (write_meta_file), after which
    // the destructor leaves it alone. Throws what write_meta_file throws; the set then stays unfinished
    // and the destructor tries once more.
    void finish();

private:
    TimeStepMeta& current_step(const char* function);
    std::string companion_path(const std::string& fileName, const char* function) const;
    void remove_meta_file() noexcept;

    bool stepStarted = false;
    std::size_t currentStep = 0;
    // A step was started or a writer handed out since the meta file was last written.
    bool unfinished = false;
    int uncaughtAtConstruction = 0;
};

} // namespace TRELNativeInterface
