/*
 * Turns a JSON meta file into a vector of time steps with an id index beside it, and opens readers
 * on the binary files those steps name. Reading is one pass that checks each value before using it
 * and throws at the first bad one. Values a step leaves out are filled in from the step before it
 * while reading, so later lookups need no search backwards. The getters by id go through find_step
 * and the index, while the listing methods walk the vector in file order. File names are joined to
 * the directory taken from the meta file's path, so steps and directory must be filled before a
 * getter can open anything.
 */
#include "trel/source/trelmetareader.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "trel/source/trelbaseio.h"

namespace TRELNativeInterface {

namespace {

std::string text_of(const rapidjson::Value& value) {
    return std::string(value.GetString(), value.GetStringLength());
}

// The deepest nesting of arrays and objects in a JSON text; brackets inside strings do not count.
std::size_t nesting_depth(const std::string& text) {
    // For {"a":[{"b":"]"}]} the depth runs 1, 2, 3 and back to 0, so 3 is returned; the ] inside
    // the string is passed over. The scan is a plain loop without recursion and accepts text that
    // is not valid JSON, since it runs before the parser.
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Only reached with something open: the counter is unsigned, and a stray closing
            // bracket at depth 0 would wrap it round, so that text like ]][ would be reported as
            // too deep rather than as bad JSON.
            --depth;
        }
    }
    return deepest;
}
} // namespace

// stepIndex holds positions in steps, so both must be emptied together; an id left in the index
// would make the at() in find_step throw.
void MetaReader::clear() {
    analysisName.clear();
    stepIndex.clear();
    steps.clear();
    metaFilePath.clear();
    directory.clear();
}

// The data file's own header is the source here. write_meta_file calls this for each step before
// printing, so the "arrays" it writes come from the finished files. The ids, component counts and
// component names are needed only to make the call and are dropped.
void MetaReader::load_data_arrays(TimeStepMeta& step, std::string dir) {
    if (step.dataFile.empty()) {
        return;
    }
    DataReader reader;
    reader.open(dir + "/" + step.dataFile);
    std::vector<int> ids;
    std::vector<int> components;
    std::vector<std::vector<std::string>> componentNames;
    reader.get_data_info(ids, step.dataTypes, components, step.dataNames, componentNames);
}

// The path is taken by value, so clear() cannot empty it even when the caller passes this reader's
// own metaFilePath. Steps are stored one by one as they pass the checks: a failure at position 3
// leaves steps 0 to 2 in the reader.
void MetaReader::read_meta_file(std::string path) {
    const char* fn = "read_meta_file";
    clear();
    metaFilePath = path;
    directory = TRELNativeInterface::get_directory(path);
    const std::string className = class_name_of(*this);

    // The path and directory are already set when opening fails, while the name and steps are
    // empty.
    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        TREL_THROW(ERR_COULDNT_OPEN_STREAM, "Was trying to open " + path, .className = className,
                   .function = fn);
    }
    // The extra parentheses round the first argument are needed; without them the line would
    // declare a function. Binary mode keeps the error offset below equal to the byte offset in the
    // file.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();

    // The comments of a failure of the whole file and of one time step.
    const auto invalid = [&](const std::string& what) { return path + ": " + what; };
    // The parser gets a C string and would stop at the first zero byte, silently ignoring whatever
    // follows it.
    if (text.find('\0') != std::string::npos) {
        TREL_THROW(ERR_META_INVALID, invalid("a zero byte in the text"), .className = className,
                   .function = fn);
    }
    // A meta file nests six levels deep; far deeper nesting is refused before parsing, and the parser
    // keeps its stack on the heap, so no document can exhaust the call stack.
    if (nesting_depth(text) > kMaxNesting) {
        TREL_THROW(
            ERR_META_INVALID,
            invalid("arrays and objects nested deeper than " + std::to_string(kMaxNesting) + " levels"),
            .className = className, .function = fn);
    }
    // The document owns every value used below, including those string_member points to, so
    // text_of copies what the steps keep.
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag>(text.c_str()); // standard JSON: no byte-order mark
    if (document.HasParseError()) {
        TREL_THROW(ERR_META_INVALID,
                   invalid(std::string("not valid JSON (") +
                           rapidjson::GetParseError_En(document.GetParseError()) + " at offset " +
                           std::to_string(document.GetErrorOffset()) + ")"),
                   .className = className, .function = fn);
    }
    // RapidJSON asserts when a member is looked up in a non-object or when operator[] names an
    // absent one. Type and presence are therefore tested first, in this order, here and for each
    // member below.
    if (!document.IsObject() || !document.HasMember("analysis") || !document["analysis"].IsObject()) {
        TREL_THROW(ERR_META_INVALID, invalid("no \"analysis\" object at the top level"),
                   .className = className, .function = fn);
    }
    const auto& analysis = document["analysis"];
    if (!analysis.HasMember("name") || !analysis["name"].IsString()) {
        TREL_THROW(ERR_META_INVALID, invalid("\"analysis\" has no \"name\" string"), .className = className,
                   .function = fn);
    }
    analysisName = text_of(analysis["name"]);
    if (!analysis.HasMember("timesteps") || !analysis["timesteps"].IsArray()) {
        TREL_THROW(ERR_META_INVALID, invalid("\"analysis\" has no \"timesteps\" array"),
                   .className = className, .function = fn);
    }
    auto nameToType = get_name_data_type_map();

    // Counts from 0 and serves the messages, because the id of a faulty step may be absent or
    // unusable.
    std::size_t position = 0;
    for (const auto& item : analysis["timesteps"].GetArray()) {
        const auto bad = [&](const std::string& what) {
            return path + ": time step " + std::to_string(position) + ": " + what;
        };
        if (!item.IsObject()) {
            TREL_THROW(ERR_META_INVALID_TIMESTEP, bad("not an object"), .className = className,
                       .function = fn);
        }
        // Separates three cases: null for an absent key, an exception for a value of another type
        // (JSON null included), and a pointer otherwise. Callers can thus tell "mesh": "" from no
        // "mesh" at all.
        auto string_member = [&](const rapidjson::Value& object, const char* key) -> const rapidjson::Value* {
            if (!object.HasMember(key)) {
                return nullptr;
            }
            if (!object[key].IsString()) {
                TREL_THROW(ERR_META_INVALID_TIMESTEP, bad(std::string("\"") + key + "\" is not a string"),
                           .className = className, .function = fn);
            }
            return &object[key];
        };
        // Points into steps, which may reallocate at the push_back below, so it is taken anew on
        // each pass. The new step is built apart and stored only once it is complete.
        const TimeStepMeta* previous = steps.empty() ? nullptr : &steps.back();
        TimeStepMeta step;
        if (!item.HasMember("id")) {
            TREL_THROW(ERR_META_INVALID_TIMESTEP, bad("no \"id\""), .className = className, .function = fn);
        }
        // Refuses 1.0, which is parsed as a double, and 2147483648, which is one past the largest
        // int32.
        if (!item["id"].IsInt()) {
            TREL_THROW(ERR_META_INVALID_TIMESTEP, bad("\"id\" is not an integer in the int32 range"),
                       .className = className, .function = fn);
        }
        step.id = item["id"].GetInt();
        if (!item.HasMember("time")) {
            TREL_THROW(ERR_META_INVALID_TIMESTEP, bad("no \"time\""), .className = className, .function = fn);
        }
        if (!item["time"].IsNumber()) {
            TREL_THROW(ERR_META_INVALID_TIMESTEP, bad("\"time\" is not a number"), .className = className,
                       .function = fn);
        }
        // Whole numbers pass too: 1 becomes 1.0. The parse flags in use refuse NaN, Infinity and
        // numbers too big for a double, which keeps the time finite.
        step.time = item["time"].GetDouble();
        if (const auto* mesh = string_member(item, "mesh")) {
            // An empty name is a step without a mesh file: get_mesh_reader hands out none for it, and
            // a later step without "mesh" has none to take over.
            step.meshFile = text_of(*mesh);
        } else if (previous != nullptr && !previous->meshFile.empty()) {
            // The step before has already been resolved, so one look back is enough: if step 0
            // names "a" and steps 1 and 2 name nothing, step 1 takes "a" from step 0 and step 2
            // takes it from step 1.
            step.meshFile = previous->meshFile;
        } else {
            TREL_THROW(ERR_META_INVALID_TIMESTEP, bad("no \"mesh\", and no earlier step names one"),
                       .className = className, .function = fn);
        }
        // Unlike the mesh, an orientation may be absent altogether. An empty string ends the
        // inheritance: this step and the following ones have none until a step names one again.
        if (const auto* orientation = string_member(item, "orientation")) {
            step.orientFile = text_of(*orientation);
        } else if (previous != nullptr && !previous->orientFile.empty()) {
            step.orientFile = previous->orientFile;
        }
        if (item.HasMember("data")) {
            const auto& data = item["data"];
            if (!data.IsObject()) {
                TREL_THROW(ERR_META_INVALID_TIMESTEP, bad("\"data\" is not an object"),
                           .className = className, .function = fn);
            }
            const auto* file = string_member(data, "file");
            if (file == nullptr) {
                TREL_THROW(ERR_META_INVALID_TIMESTEP, bad("\"data\" has no \"file\""), .className = className,
                           .function = fn);
            }
            step.dataFile = text_of(*file);
            if (!data.HasMember("arrays")) {
                TREL_THROW(ERR_META_INVALID_TIMESTEP, bad("\"data\" has no \"arrays\""),
                           .className = className, .function = fn);
            }
            if (!data["arrays"].IsArray()) {
                TREL_THROW(ERR_META_INVALID_TIMESTEP, bad("\"arrays\" is not an array"),
                           .className = className, .function = fn);
            }
            // Each entry adds one type and one name, which keeps the two lists the same length.
            for (const auto& array : data["arrays"].GetArray()) {
                if (!array.IsObject()) {
                    TREL_THROW(ERR_META_INVALID_TIMESTEP, bad("an entry of \"arrays\" is not an object"),
                               .className = className, .function = fn);
                }
                const auto* type = string_member(array, "type");
                if (type == nullptr) {
                    TREL_THROW(ERR_META_INVALID_TIMESTEP, bad("an array without \"type\""),
                               .className = className, .function = fn);
                }
                const auto* name = string_member(array, "name");
                if (name == nullptr) {
                    TREL_THROW(ERR_META_INVALID_TIMESTEP, bad("an array without \"name\""),
                               .className = className, .function = fn);
                }
                // An unknown type text is not refused here. The value 0 is stored in its place,
                // and the comparison with the data file's header in get_data_reader decides about
                // it.
                const auto known = nameToType.find(text_of(*type));
                step.dataTypes.push_back(known != nameToType.end() ? known->second
                                                                   : static_cast<DataType>(0));
                step.dataNames.push_back(text_of(*name));
            }
        }
        // An empty array counts as given: the step has no groups, and a next step without the key
        // finds none to take over. Without the key the whole list is copied, never merged.
        if (item.HasMember("groups")) {
            if (!item["groups"].IsArray()) {
                TREL_THROW(ERR_META_INVALID_TIMESTEP, bad("\"groups\" is not an array"),
                           .className = className, .function = fn);
            }
            for (const auto& group : item["groups"].GetArray()) {
                if (!group.IsString()) {
                    TREL_THROW(ERR_META_INVALID_TIMESTEP, bad("an entry of \"groups\" is not a string"),
                               .className = className, .function = fn);
                }
                step.groupFiles.push_back(text_of(group));
            }
        } else if (previous != nullptr && !previous->groupFiles.empty()) {
            step.groupFiles = previous->groupFiles;
        }
        steps.push_back(std::move(step));
        // The id is read from the stored element because step has been moved from. A repeated id
        // overwrites its entry: ids 1, 2, 1 give three steps, with id 1 leading to position 2.
        stepIndex[steps.back().id] = steps.size() - 1;
        ++position;
    }
}

// The pointer leads into steps and holds only until a step is added or the steps are cleared.
const TimeStepMeta* MetaReader::find_step(int stepId) const {
    const auto found = stepIndex.find(stepId);
    return found == stepIndex.end() ? nullptr : &steps.at(found->second);
}

std::shared_ptr<MeshReader> MetaReader::get_mesh_reader(int stepId) {
    const TimeStepMeta* step = find_step(stepId);
    if (step == nullptr || step->meshFile.empty()) {
        return nullptr;
    }
    auto reader = std::make_shared<MeshReader>();
    reader->open(directory + "/" + step->meshFile);
    return reader;
}

// Orientations are read with a DataReader, but the meta file lists no arrays for them, so there is
// nothing to compare as in get_data_reader.
std::shared_ptr<DataReader> MetaReader::get_orient_reader(int stepId) {
    const TimeStepMeta* step = find_step(stepId);
    if (step == nullptr || step->orientFile.empty()) {
        return nullptr;
    }
    auto reader = std::make_shared<DataReader>();
    reader->open(directory + "/" + step->orientFile);
    return reader;
}

std::shared_ptr<DataReader> MetaReader::get_data_reader(int stepId) {
    const TimeStepMeta* step = find_step(stepId);
    if (step == nullptr || step->dataFile.empty()) {
        return nullptr;
    }
    const std::string path = directory + "/" + step->dataFile;
    auto reader = std::make_shared<DataReader>();
    reader->open(path);
    // The meta file's "arrays" describe the data file; a list that disagrees with the file's own header
    // (another count, type or name at some position) would send its reader after arrays that are not
    // there, or of another kind.
    std::vector<int> ids;
    std::vector<DataType> types;
    std::vector<int> components;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> componentNames;
    reader->get_data_info(ids, types, components, names, componentNames);
    // Called only once a difference is found. A type without a known name is shown by its number.
    const auto describe = [&](std::size_t i, const std::vector<DataType>& t,
                              const std::vector<std::string>& n) {
        const auto typeNames = get_data_type_name_map();
        const auto typeName = typeNames.find(t[i]);
        return "array " + std::to_string(i) + " " +
               (typeName != typeNames.end() ? typeName->second : std::to_string(static_cast<int>(t[i]))) +
               " \"" + n[i] + "\"";
    };
    // The smaller length keeps every index below valid in both lists. Counts are compared first,
    // so 2 listed against 3 held is reported as such and no position is looked at.
    const std::size_t listed = std::min(step->dataTypes.size(), step->dataNames.size());
    std::string disagreement;
    if (listed != types.size()) {
        disagreement =
            "lists " + std::to_string(listed) + " arrays, the file holds " + std::to_string(types.size());
    } else {
        // The loop ends at the first difference, because the message is then no longer empty.
        for (std::size_t i = 0; i < listed && disagreement.empty(); ++i) {
            if (step->dataTypes[i] != types[i] || step->dataNames[i] != names[i]) {
                disagreement = "lists " + describe(i, step->dataTypes, step->dataNames) +
                               ", the file holds " + describe(i, types, names);
            }
        }
    }
    if (!disagreement.empty()) {
        TREL_THROW(ERR_META_INVALID_TIMESTEP,
                   metaFilePath + ": the time step with id " + std::to_string(stepId) +
                       ": \"arrays\" disagrees with the data file " + path + ": it " + disagreement + ".",
                   .className = class_name_of(*this), .function = "get_data_reader");
    }
    return reader;
}

std::vector<std::string> MetaReader::get_group_files(int stepId) const {
    const TimeStepMeta* step = find_step(stepId);
    return step == nullptr ? std::vector<std::string>() : step->groupFiles;
}

std::vector<int> MetaReader::get_step_ids() const {
    std::vector<int> ids;
    for (const auto& step : steps) {
        ids.push_back(step.id);
    }
    return ids;
}

std::vector<double> MetaReader::get_step_times() const {
    std::vector<double> times;
    for (const auto& step : steps) {
        times.push_back(step.time);
    }
    return times;
}

// This is a union, not an intersection: if step 0 has array a and step 1 has a and b of the same
// type, both are returned. The set orders them by type, then by name.
std::set<std::pair<DataType, std::string>> MetaReader::get_common_data_outputs() const {
    std::set<std::pair<DataType, std::string>> outputs;
    for (const auto& step : steps) {
        for (std::size_t i = 0; i < step.dataTypes.size() && i < step.dataNames.size(); ++i) {
            outputs.emplace(step.dataTypes[i], step.dataNames[i]);
        }
    }
    return outputs;
}

} // namespace TRELNativeInterface
