// MetaReader: reads the JSON meta file (.trelx) of a native file set into its time steps and hands
// out readers for the binary companions of a step. TimeStepMeta is one time step. MetaReader also
// holds the state that the meta writer (trelmetawriter.h) shares.
//
// The document: {"analysis": {"name": string, "timesteps": [step, ...]}}; a step is
// {"id": int32, "time": number, "mesh": string, "orientation": string,
//  "data": {"file": string, "arrays": [{"type": DataType text, "name": string}, ...]},
//  "groups": [string, ...]}. File names are relative to the meta file's directory. A step without
// "mesh", "orientation" or "groups" takes them from the step before it; "data" is never inherited.
//
// read_meta_file throws MsgException: ERR_COULDNT_OPEN_STREAM (no file), ERR_META_INVALID (not JSON,
// arrays and objects nested deeper than kMaxNesting levels, or "analysis", its "name" or "timesteps"
// missing or of the wrong JSON type),
// ERR_META_INVALID_TIMESTEP (a step that is not an object, lacks "id" or "time", has an "id" outside
// int32 or of another type, a non-number "time", no "mesh" while the step before it has no mesh file
// (or no step comes before it), malformed "data", an array entry without "type" or "name", a value of
// the wrong JSON type). "mesh": "" is accepted and leaves the step without a mesh file, as an empty
// "orientation" or data "file" leaves it without that file: its reader getter returns an empty
// pointer, and callers that need the mesh refuse the step. The reader getters pass on the failures of
// opening the companion (trelbasereader.h);
// get_data_reader also refuses, with ERR_META_INVALID_TIMESTEP naming the meta file, the step id, the
// data file and the first difference, a step whose "arrays" disagree with the data file's header
// (another count, or another type or name at some position).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "trel/source/treldatareader.h"
#include "trel/source/trelmeshreader.h"
#include "trel/source/treltypes.h"

namespace TRELNativeInterface {

struct TimeStepMeta {
    int id = 0;
    double time = 0.0; // finite
    std::string meshFile;
    std::string orientFile;
    std::string dataFile;
    std::vector<DataType> dataTypes;    // per array of the data file, in the file's order
    std::vector<std::string> dataNames; // same length and order as dataTypes
    std::vector<std::string> groupFiles;
};

class MetaReader {
public:
    // Deepest nesting of arrays and objects read_meta_file accepts (a meta file needs six).
    static constexpr std::size_t kMaxNesting = 32;

    MetaReader() = default;

    // Empties the analysis name, the steps and their index, the meta file path and its directory.
    virtual void clear();

    // Fills the step's array types and names from its data file (directory + "/" + dataFile); nothing
    // when the step names no data file. Passes on the data reader's failures.
    static void load_data_arrays(TimeStepMeta& step, std::string directory);

    // Empties the reader, then reads and checks the meta file at path.
    void read_meta_file(std::string path);

    // Readers opened on the step's files in the meta file's directory; empty when the step id is unknown
    // or the step names no such file. The data reader's arrays are checked against the step's (above).
    std::shared_ptr<MeshReader> get_mesh_reader(int stepId);
    std::shared_ptr<DataReader> get_orient_reader(int stepId);
    std::shared_ptr<DataReader> get_data_reader(int stepId);
    // The step's group file names as stored (not joined to the directory); empty for an unknown id.
    std::vector<std::string> get_group_files(int stepId) const;
    // Ids and times of all steps in file order (a repeated id is listed each time).
    std::vector<int> get_step_ids() const;
    std::vector<double> get_step_times() const;
    // Every (type, name) pair of the data arrays of all steps, once each.
    std::set<std::pair<DataType, std::string>> get_common_data_outputs() const;

    const std::string& get_analysis_name() const { return analysisName; }
    const std::string& get_directory() const { return directory; }

protected:
    const TimeStepMeta* find_step(int stepId) const;

    std::string analysisName;
    std::map<int, std::size_t> stepIndex; // step id -> position in steps (the last step with that id)
    std::vector<TimeStepMeta> steps;
    std::string metaFilePath;
    std::string directory;
};

} // namespace TRELNativeInterface
