/*
 * Thin helpers over the standard streams, std::filesystem and the platform layer. The tests and
 * make_directory report failure as false, while the two open functions throw. Both functions that
 * open a file for reading ask is_directory first, because opening alone does not rule a directory
 * out.
 */
#include "common/utility/pathutils.h"

#include "common/platform/platform.h"
#include "common/utility/orvikexception.h"

#include <filesystem>
#include <iostream>

namespace {

bool is_directory(const std::string& path) {
    // The error_code overload keeps a missing or unreachable path from throwing; it simply gives
    // false.
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

} // namespace

std::string get_directory_of_path(const std::string& path) {
    const auto separator = path.find_last_of("/\\");
    if (separator == std::string::npos) {
        return ".";
    }
    if (separator == 0) {
        return path.substr(0, 1);
    }
    return path.substr(0, separator);
}

void close_stream(std::fstream* stream) {
    if (stream == nullptr) {
        return;
    }
    // The addresses are compared as base class pointers, the types of std::cout and std::cin;
    // deleting either object would destroy a stream the whole program shares.
    if (static_cast<std::ostream*>(stream) == &std::cout || static_cast<std::istream*>(stream) == &std::cin) {
        return;
    }
    if (stream->is_open()) {
        stream->close();
    }
    delete stream; // NOLINT(cppcoreguidelines-owning-memory): the caller hands over ownership
}

bool file_exists(const std::string& path) {
    if (is_directory(path)) {
        return false;
    }
    std::ifstream in(path);
    // Nothing has been read yet, so an empty file still counts as existing.
    const bool good = in.good();
    in.close();
    return good;
}

bool find_file(const std::string& name) {
    return !OrvikPlatform::search_file(name, ".", 260).empty();
}

bool make_directory(const std::string& path) {
    return OrvikPlatform::make_dir(path) == 0;
}

std::unique_ptr<std::ofstream> open_output_stream(const std::string& path) {
    auto stream = std::make_unique<std::ofstream>();
    OrvikPlatform::open_output(*stream, path, std::ios::out | std::ios::trunc);
    if (!stream->is_open()) {
        // The unique_ptr frees the unopened stream as the exception leaves.
        ORVIK_THROW(ERR_COULDNT_OPEN_STREAM, "");
    }
    return stream;
}

std::unique_ptr<std::ifstream> open_input_stream(const std::string& path) {
    // On POSIX systems a directory can be opened read-only, and the failure would show only at the
    // first read.
    if (is_directory(path)) {
        ORVIK_THROW(ERR_COULDNT_OPEN_STREAM, "");
    }
    auto stream = std::make_unique<std::ifstream>(path, std::ios::in | std::ios::binary);
    if (!stream->is_open()) {
        ORVIK_THROW(ERR_COULDNT_OPEN_STREAM, "");
    }
    return stream;
}
