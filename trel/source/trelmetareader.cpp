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
constexpr const char* kFile = "trel/source/trelmetareader";

std::string text_of(const rapidjson::Value& value) {
    return std::string(value.GetString(), value.GetStringLength());
}

// The deepest nesting of arrays and objects in a JSON text; brackets inside strings do not count.
std::size_t nesting_depth(const std::string& text) {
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
            --depth;
        }
    }
    return deepest;
}
} // namespace

void MetaReader::clear() {
    analysisName.clear();
    stepIndex.clear();
    steps.clear();
    metaFilePath.clear();
    directory.clear();
}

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

void MetaReader::read_meta_file(std::string path) {
    const char* fn = "read_meta_file";
    clear();
    metaFilePath = path;
    directory = TRELNativeInterface::get_directory(path);
    const std::string className = class_name_of(*this);

    std::ifstream in(path, std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        throw MsgException(MsgErrorCode::ERR_COULDNT_OPEN_STREAM, kFile, className, fn, __LINE__,
                           "Was trying to open " + path);
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();

    auto invalid = [&](const std::string& what) {
        return MsgException(MsgErrorCode::ERR_META_INVALID, kFile, className, fn, __LINE__,
                            path + ": " + what);
    };
    if (text.find('\0') != std::string::npos) {
        throw invalid("a zero byte in the text");
    }
    // A meta file nests six levels deep; far deeper nesting is refused before parsing, and the parser
    // keeps its stack on the heap, so no document can exhaust the call stack.
    if (nesting_depth(text) > kMaxNesting) {
        throw invalid("arrays and objects nested deeper than " + std::to_string(kMaxNesting) + " levels");
    }
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag>(text.c_str()); // standard JSON: no byte-order mark
    if (document.HasParseError()) {
        throw invalid(std::string("not valid JSON (") +
                      rapidjson::GetParseError_En(document.GetParseError()) + " at offset " +
                      std::to_string(document.GetErrorOffset()) + ")");
    }
    if (!document.IsObject() || !document.HasMember("analysis") || !document["analysis"].IsObject()) {
        throw invalid("no \"analysis\" object at the top level");
    }
    const auto& analysis = document["analysis"];
    if (!analysis.HasMember("name") || !analysis["name"].IsString()) {
        throw invalid("\"analysis\" has no \"name\" string");
    }
    analysisName = text_of(analysis["name"]);
    if (!analysis.HasMember("timesteps") || !analysis["timesteps"].IsArray()) {
        throw invalid("\"analysis\" has no \"timesteps\" array");
    }
    auto nameToType = get_name_data_type_map();

    std::size_t position = 0;
    for (const auto& item : analysis["timesteps"].GetArray()) {
        auto bad = [&](const std::string& what) {
            return MsgException(MsgErrorCode::ERR_META_INVALID_TIMESTEP, kFile, className, fn, __LINE__,
                                path + ": time step " + std::to_string(position) + ": " + what);
        };
        if (!item.IsObject()) {
            throw bad("not an object");
        }
        auto string_member = [&](const rapidjson::Value& object, const char* key) -> const rapidjson::Value* {
            if (!object.HasMember(key)) {
                return nullptr;
            }
            if (!object[key].IsString()) {
                throw bad(std::string("\"") + key + "\" is not a string");
            }
            return &object[key];
        };
        const TimeStepMeta* previous = steps.empty() ? nullptr : &steps.back();
        TimeStepMeta step;
        if (!item.HasMember("id")) {
            throw bad("no \"id\"");
        }
        if (!item["id"].IsInt()) {
            throw bad("\"id\" is not an integer in the int32 range");
        }
        step.id = item["id"].GetInt();
        if (!item.HasMember("time")) {
            throw bad("no \"time\"");
        }
        if (!item["time"].IsNumber()) {
            throw bad("\"time\" is not a number");
        }
        step.time = item["time"].GetDouble();
        if (const auto* mesh = string_member(item, "mesh")) {
            step.meshFile = text_of(*mesh);
        } else if (previous != nullptr && !previous->meshFile.empty()) {
            step.meshFile = previous->meshFile;
        } else {
            throw bad("no \"mesh\", and no earlier step names one");
        }
        if (const auto* orientation = string_member(item, "orientation")) {
            step.orientFile = text_of(*orientation);
        } else if (previous != nullptr && !previous->orientFile.empty()) {
            step.orientFile = previous->orientFile;
        }
        if (item.HasMember("data")) {
            const auto& data = item["data"];
            if (!data.IsObject()) {
                throw bad("\"data\" is not an object");
            }
            const auto* file = string_member(data, "file");
            if (file == nullptr) {
                throw bad("\"data\" has no \"file\"");
            }
            step.dataFile = text_of(*file);
            if (!data.HasMember("arrays")) {
                throw bad("\"data\" has no \"arrays\"");
            }
            if (!data["arrays"].IsArray()) {
                throw bad("\"arrays\" is not an array");
            }
            for (const auto& array : data["arrays"].GetArray()) {
                if (!array.IsObject()) {
                    throw bad("an entry of \"arrays\" is not an object");
                }
                const auto* type = string_member(array, "type");
                if (type == nullptr) {
                    throw bad("an array without \"type\"");
                }
                const auto* name = string_member(array, "name");
                if (name == nullptr) {
                    throw bad("an array without \"name\"");
                }
                const auto known = nameToType.find(text_of(*type));
                step.dataTypes.push_back(known != nameToType.end() ? known->second
                                                                   : static_cast<DataType>(0));
                step.dataNames.push_back(text_of(*name));
            }
        }
        if (item.HasMember("groups")) {
            if (!item["groups"].IsArray()) {
                throw bad("\"groups\" is not an array");
            }
            for (const auto& group : item["groups"].GetArray()) {
                if (!group.IsString()) {
                    throw bad("an entry of \"groups\" is not a string");
                }
                step.groupFiles.push_back(text_of(group));
            }
        } else if (previous != nullptr && !previous->groupFiles.empty()) {
            step.groupFiles = previous->groupFiles;
        }
        steps.push_back(std::move(step));
        stepIndex[steps.back().id] = steps.size() - 1;
        ++position;
    }
}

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
    auto reader = std::make_shared<DataReader>();
    reader->open(directory + "/" + step->dataFile);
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
