/*
 * Resets the part bookkeeping that readers and writers share, and implements the helpers for
 * paths, leftover files and text lines. The close here touches only the bookkeeping, so a derived
 * close deals with its own stream first and then calls it.
 */
#include "trel/source/trelbaseio.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace TRELNativeInterface {

BaseIO::~BaseIO() {
    BaseIO::close();
}

void BaseIO::close() {
    numParts = 0;
    partIDs.clear();
    partIDMap.clear();
    dataStart = 0;
}

bool contains(const std::vector<std::int32_t>& values, std::int32_t value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

void remove_left_file(const std::string& path) noexcept {
    std::error_code error;
    // Looks at the link itself, so a link to a directory counts as a link and is removed, while a
    // real directory stays.
    const auto status = std::filesystem::symlink_status(path, error);
    if (!error && (std::filesystem::is_regular_file(status) || std::filesystem::is_symlink(status))) {
        std::filesystem::remove(path, error);
    }
}

std::string get_directory(const std::string& path) {
    const auto pos = path.find_last_of("/\\");
    if (pos == std::string::npos) {
        return ".";
    }
    return path.substr(0, pos);
}

std::istream& safe_getline(std::istream& in, std::string& line) {
    line.clear();
    const std::istream::sentry sentry(in, true);
    std::streambuf* buffer = in.rdbuf();
    if (!sentry || buffer == nullptr) {
        return in;
    }
    for (;;) {
        const int c = buffer->sbumpc();
        if (c == '\n') {
            return in;
        }
        if (c == '\r') {
            if (buffer->sgetc() == '\n') {
                buffer->sbumpc();
            }
            return in;
        }
        // A last line without a terminator is returned with no state set: for "ab" the first call
        // gives "ab", and the next finds nothing and sets eofbit.
        if (c == std::streambuf::traits_type::eof()) {
            if (line.empty()) {
                in.setstate(std::ios::eofbit);
            }
            return in;
        }
        line += static_cast<char>(c);
    }
}

} // namespace TRELNativeInterface
