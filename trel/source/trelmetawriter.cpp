/*
 * Collects time steps, hands out writers for their binary files and writes the JSON meta file that
 * ties them together. A step has to be started before a file writer can be asked for, and each
 * such request goes to the step started last. The unfinished flag says that the meta file on disk
 * may lag behind the steps; a successful write clears it, and the destructor acts on it. Starting
 * a further step or calling finish reopens all companions named so far, so their writers must have
 * completed them by then.
 */
#include "trel/source/trelmetawriter.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <fcntl.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <unistd.h>

#include "trel/source/trelgroupreader.h"

namespace TRELNativeInterface {

// The number of exceptions in flight is kept, not just whether there is one, because a writer may
// be made during unwinding. With 1 at construction, 1 at destruction means a normal exit and 2
// means an exception is leaving the writer's scope.
MetaWriter::MetaWriter() : uncaughtAtConstruction(std::uncaught_exceptions()) {}

MetaWriter::MetaWriter(std::string metaPath, std::string analysis)
    : uncaughtAtConstruction(std::uncaught_exceptions()) {
    // These members belong to MetaReader, so they cannot stand in the initializer list. The
    // directory is taken from metaFilePath because metaPath has been moved from.
    metaFilePath = std::move(metaPath);
    directory = TRELNativeInterface::get_directory(metaFilePath);
    analysisName = std::move(analysis);
}

MetaWriter::~MetaWriter() {
    if (!unfinished) {
        return; // no step, or the meta file already describes every step and writer
    }
    if (std::uncaught_exceptions() > uncaughtAtConstruction) {
        // An exception is on its way out of the writer's scope: the set was not finished, and the
        // exception tells the caller.
        remove_meta_file();
        return;
    }
    // Destroyed after its steps without finish: the meta file is written now. A failure cannot be
    // thrown from here; it is told on standard error and no meta file is left.
    std::string failure;
    // Destructors are noexcept by default, so an exception leaving here would end the program.
    // That is why both the write and the warning have a catch-all.
    try {
        write_meta_file();
        return;
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown failure";
    }
    // An earlier start_new_time_step may have written a meta file that lacks the latest changes;
    // it goes too.
    remove_meta_file();
    try {
        std::cerr << "warning: the native file set " << metaFilePath << " was never finished (" << failure
                  << "); no meta file is left for it." << std::endl;
    } catch (...) {
    }
}

// The path can be empty here: a writer made without one can still start its first step and so
// become unfinished.
void MetaWriter::remove_meta_file() noexcept {
    if (metaFilePath.empty()) {
        return;
    }
    // Only a file goes; whatever else stands at the path (a directory) is not the writer's.
    remove_left_file(metaFilePath);
}

// If this throws, unfinished stays true. The destructor then removes the meta file when the
// exception unwinds through the writer's scope, or tries the write again when it was caught
// inside.
void MetaWriter::finish() {
    write_meta_file();
}

void MetaWriter::start_new_time_step(int id, double stepTime) {
    const char* fn = "start_new_time_step";
    // Checked before anything changes, since JSON has no form for NaN or infinity.
    if (!std::isfinite(stepTime)) {
        TREL_THROW(ERR_META_INVALID_TIMESTEP,
                   "The time of step " + std::to_string(id) + " is not a finite number.",
                   .className = class_name_of(*this), .function = fn);
    }
    // Written before the new step is added, so the file covers the steps so far. Each write checks
    // all of them again: ten different steps and a finish make 1 + 2 + ... + 10 = 55 step checks.
    if (stepStarted) {
        write_meta_file();
    }
    // A known id with exactly the same time selects that step again, so more files can be added to
    // it. After (1, 0.5) and (2, 1.0), a call with (1, 0.5) goes back to the first step, while (1,
    // 0.6) throws and leaves step 2 current.
    const auto found = stepIndex.find(id);
    if (found == stepIndex.end()) {
        TimeStepMeta step;
        step.id = id;
        step.time = stepTime;
        steps.push_back(step);
        stepIndex[id] = steps.size() - 1;
    } else if (steps[found->second].time != stepTime) {
        TREL_THROW(ERR_META_FILE_ALREADY_HAS_ENTRY, "", .className = class_name_of(*this), .function = fn);
    }
    stepStarted = true;
    unfinished = true;
    // A position is kept rather than a pointer, because adding steps may move them in memory.
    currentStep = stepIndex.at(id);
}

// The caller passes its own name so that the exception points at the method used. The returned
// reference holds only until another step is added. The range test catches a position left over
// after the steps were emptied.
TimeStepMeta& MetaWriter::current_step(const char* function) {
    if (!stepStarted || currentStep >= steps.size()) {
        TREL_THROW(ERR_META_INVALID_TIMESTEP, "No time step was started.", .className = class_name_of(*this),
                   .function = function);
    }
    return steps[currentStep];
}

// The writer getters call this before they record a name, so a writer without a path fails with
// the step unchanged.
std::string MetaWriter::companion_path(const std::string& fileName, const char* function) const {
    if (metaFilePath.empty()) {
        TREL_THROW(ERR_COULDNT_OPEN_STREAM,
                   "The meta writer has no meta file path, so " + fileName + " has no place.",
                   .className = class_name_of(*this), .function = function);
    }
    return directory + "/" + fileName;
}

std::shared_ptr<MeshWriter> MetaWriter::get_mesh_writer(std::string fileName) {
    const char* fn = "get_mesh_writer";
    TimeStepMeta& step = current_step(fn);
    const std::string filePath = companion_path(fileName, fn);
    if (!step.meshFile.empty()) {
        TREL_THROW(ERR_META_FILE_ALREADY_HAS_ENTRY, "", .className = class_name_of(*this), .function = fn);
    }
    // The name is recorded before the file is opened. If opening throws, the step keeps the name
    // and a second request for a mesh is refused.
    step.meshFile = fileName;
    unfinished = true;
    auto writer = std::make_shared<MeshWriter>();
    writer->open(filePath, false);
    return writer;
}

std::shared_ptr<DataWriter> MetaWriter::get_orient_writer(std::string fileName) {
    const char* fn = "get_orient_writer";
    TimeStepMeta& step = current_step(fn);
    const std::string filePath = companion_path(fileName, fn);
    if (!step.orientFile.empty()) {
        TREL_THROW(ERR_META_FILE_ALREADY_HAS_ENTRY, "", .className = class_name_of(*this), .function = fn);
    }
    step.orientFile = fileName;
    unfinished = true;
    remove_left_file(filePath); // a file from an earlier run must not pass for this one
    return std::make_shared<DataWriter>(filePath);
}

std::shared_ptr<DataWriter> MetaWriter::get_data_writer(std::string fileName) {
    const char* fn = "get_data_writer";
    TimeStepMeta& step = current_step(fn);
    const std::string filePath = companion_path(fileName, fn);
    if (!step.dataFile.empty()) {
        TREL_THROW(ERR_META_FILE_ALREADY_HAS_ENTRY, "", .className = class_name_of(*this), .function = fn);
    }
    step.dataFile = fileName;
    unfinished = true;
    // As with the orientation file, a leftover at this name could otherwise satisfy the check in
    // write_meta_file.
    remove_left_file(filePath);
    return std::make_shared<DataWriter>(filePath);
}

// A step may have several group files, so each call appends a name and none is refused as already
// present.
std::shared_ptr<GroupWriter> MetaWriter::get_group_writer(std::string fileName) {
    const char* fn = "get_group_writer";
    TimeStepMeta& step = current_step(fn);
    const std::string filePath = companion_path(fileName, fn);
    step.groupFiles.push_back(fileName);
    unfinished = true;
    auto writer = std::make_shared<GroupWriter>();
    writer->open(filePath, false);
    return writer;
}

// The index is a position, not an id: with ids 10 and 20, index 1 gives step 20. The reference
// allows changes, which reach the meta file at the next write.
TimeStepMeta& MetaWriter::get_time_step(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= steps.size()) {
        TREL_THROW(ERR_META_INVALID_TIMESTEP, "No time step at position " + std::to_string(index) + ".",
                   .className = class_name_of(*this));
    }
    return steps[static_cast<std::size_t>(index)];
}

// Changes only the names in memory. The files must stand under the new names before the next
// write_meta_file, which opens them. The prefix is added on every call, so "a_" applied twice
// turns "x" into "a_a_x".
void MetaWriter::prefix_file_names(std::string prefix) {
    for (auto& step : steps) {
        for (auto* name : {&step.meshFile, &step.orientFile, &step.dataFile}) {
            // An empty name means that there is no such file and must stay empty.
            if (!name->empty()) {
                *name = prefix + *name;
            }
        }
        for (auto& group : step.groupFiles) {
            group = prefix + group;
        }
    }
}

// The files on disk and the type and name lists stay. The lists are not printed, because "arrays"
// is written only beside a data file name.
void MetaWriter::clear_data_files() {
    for (auto& step : steps) {
        step.dataFile.clear();
    }
}

// Works in the order check, build, print, replace. The meta file's own path is touched only by the
// rename near the end, so a failure before it leaves an existing meta file as it was.
void MetaWriter::write_meta_file() {
    const char* fn = "write_meta_file";
    const std::string className = class_name_of(*this);
    if (metaFilePath.empty()) {
        TREL_THROW(ERR_COULDNT_OPEN_STREAM, "The meta writer has no meta file path.", .className = className,
                   .function = fn);
    }

    // Every companion must be there and finished before the meta file may name it.
    for (auto& step : steps) {
        // Checked again because get_time_step hands out steps that can be changed.
        if (!std::isfinite(step.time)) {
            TREL_THROW(ERR_META_INVALID_TIMESTEP,
                       "The time of step " + std::to_string(step.id) + " is not a finite number.",
                       .className = className, .function = fn);
        }
        if (!step.meshFile.empty()) {
            MeshReader reader;
            reader.open(directory + "/" + step.meshFile);
        }
        if (!step.orientFile.empty()) {
            DataReader reader;
            reader.open(directory + "/" + step.orientFile);
        }
        // Opens the data file and takes the array types and names from its header, so it has to
        // run before the JSON is built from them.
        load_data_arrays(step, directory);
        for (const auto& group : step.groupFiles) {
            GroupReader reader;
            reader.open(directory + "/" + group);
        }
    }

    using rapidjson::Value;
    rapidjson::Document document;
    document.SetObject();
    auto& allocator = document.GetAllocator();
    // Copies the characters into the document's allocator, by length, so the values do not depend
    // on the strings they came from.
    auto text = [&](const std::string& s) {
        return Value(s.c_str(), static_cast<rapidjson::SizeType>(s.size()), allocator);
    };
    Value analysis(rapidjson::kObjectType);
    analysis.AddMember("name", text(analysisName), allocator);
    const auto typeNames = get_data_type_name_map();
    Value timesteps(rapidjson::kArrayType);
    for (const auto& step : steps) {
        Value item(rapidjson::kObjectType);
        item.AddMember("id", Value(step.id), allocator);
        item.AddMember("time", Value(step.time), allocator);
        // An absent key has a meaning when read back: read_meta_file gives the step the mesh of
        // the step before it. The same holds for "orientation" and "groups" below.
        if (!step.meshFile.empty()) {
            item.AddMember("mesh", text(step.meshFile), allocator);
        }
        if (!step.orientFile.empty()) {
            item.AddMember("orientation", text(step.orientFile), allocator);
        }
        if (!step.dataFile.empty()) {
            Value data(rapidjson::kObjectType);
            data.AddMember("file", text(step.dataFile), allocator);
            Value arrays(rapidjson::kArrayType);
            for (std::size_t i = 0; i < step.dataTypes.size(); ++i) {
                Value array(rapidjson::kObjectType);
                const auto typeName = typeNames.find(step.dataTypes[i]);
                array.AddMember("type", text(typeName != typeNames.end() ? typeName->second : std::string()),
                                allocator);
                array.AddMember("name", text(i < step.dataNames.size() ? step.dataNames[i] : std::string()),
                                allocator);
                arrays.PushBack(array, allocator);
            }
            data.AddMember("arrays", arrays, allocator);
            item.AddMember("data", data, allocator);
        }
        if (!step.groupFiles.empty()) {
            Value groups(rapidjson::kArrayType);
            for (const auto& group : step.groupFiles) {
                groups.PushBack(text(group), allocator);
            }
            item.AddMember("groups", groups, allocator);
        }
        // AddMember and PushBack move the value and leave its source null, so each value is filled
        // completely before it is handed to its parent.
        timesteps.PushBack(item, allocator);
    }
    analysis.AddMember("timesteps", timesteps, allocator);
    document.AddMember("analysis", analysis, allocator);

    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    if (!document.Accept(writer)) {
        TREL_THROW(ERR_META_INVALID_TIMESTEP, "The meta document could not be printed.",
                   .className = className, .function = fn);
    }

    // Replace the meta file in one step, so that no reader ever sees half of it. The temporary file is
    // made new (whatever a killed writer left at its name goes first; a link is removed, not followed),
    // and the rename replaces whatever stands at the meta file's name, a link included.
    const std::string temporary = metaFilePath + ".tmp" + std::to_string(::getpid());
    const auto reason = [](int error) {
        return error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string();
    };
    {
        ::unlink(temporary.c_str());
        // O_EXCL makes this fail if anything still stands at the name, which is why the result of
        // the unlink needs no check.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            // Saved at once, because building the message may change errno.
            const int error = errno;
            TREL_THROW(ERR_COULDNT_OPEN_STREAM,
                       "Could not write the meta file " + metaFilePath + ": its temporary file " + temporary +
                           " cannot be created" + reason(error) + ".",
                       .className = className, .function = fn);
        }
        int error = 0;
        const char* text = buffer.GetString();
        std::size_t left = buffer.GetSize();
        // A write may take only part of the text: of 10000 bytes, 4096 may go out first, leaving
        // 5904 for the next pass. An interrupted call is simply repeated.
        while (left > 0) {
            const ssize_t written = ::write(fd, text, left);
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                // A return of 0 sets no errno, so EIO stands in; otherwise the loop would end as
                // if all had been written.
                error = written < 0 ? errno : EIO;
                break;
            }
            text += written;
            left -= static_cast<std::size_t>(written);
        }
        // Some file systems report a failed write only at close. An earlier error is kept, as it
        // is the cause.
        if (::close(fd) != 0 && error == 0) {
            error = errno;
        }
        if (error != 0) {
            ::unlink(temporary.c_str());
            TREL_THROW(ERR_STREAM_ALREADY_CLOSED,
                       "Writing the meta file " + metaFilePath + " failed" + reason(error) +
                           "; no meta file was written.",
                       .className = className, .function = fn);
        }
    }
    std::error_code renameError;
    // The error_code form does not throw on a file system error, so the temporary file can be
    // removed and the failure reported as a TREL exception. The removal has its own code, to keep
    // the rename's reason for the message.
    std::filesystem::rename(temporary, metaFilePath, renameError);
    if (renameError) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        TREL_THROW(ERR_COULDNT_OPEN_STREAM,
                   "Could not write the meta file " + metaFilePath + ": " + renameError.message() + ".",
                   .className = className, .function = fn);
    }
    // Reached only after the rename succeeded; every failure above leaves the flag set for the
    // destructor.
    unfinished = false;
}

} // namespace TRELNativeInterface
