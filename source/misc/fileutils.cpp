#include "source/misc/fileutils.h"

#include "common/platform/platform.h"
#include "common/utility/orvikexception.h"
#include "common/utility/stringutils.h"

#include <algorithm>
#include <filesystem>
#include <locale>
#include <sstream>
#include <system_error>

namespace {

namespace fs = std::filesystem;

std::string extension_of(const std::string& name) {
    if (name == "." || name == "..") {
        return "";
    }
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string unreadable(const std::string& directory, const std::error_code& ec) {
    return "Could not read directory " + directory + " (" + ec.message() + ")";
}

} // namespace

std::vector<std::string> get_files_with_extension(const std::string& directory, const std::string& extension,
                                                  bool fullPath) {
    const fs::path dir(directory);
    std::error_code ec;
    const fs::file_status status = fs::status(dir, ec);
    if (status.type() == fs::file_type::not_found) {
        return {};
    }
    if (ec) {
        ORVIK_THROW(ERR_COULDNT_OPEN_STREAM, unreadable(directory, ec));
    }
    if (status.type() != fs::file_type::directory) {
        ORVIK_THROW(ERR_COULDNT_OPEN_STREAM,
                    unreadable(directory, std::make_error_code(std::errc::not_a_directory)));
    }

    std::vector<std::string> names;
    fs::directory_iterator it(dir, ec);
    if (ec == std::errc::no_such_file_or_directory) {
        return {}; // removed since the status was taken
    }
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        if (!equals_ignore_case(extension_of(name), extension)) {
            continue;
        }
        std::error_code typeError;
        if (!entry.is_regular_file(typeError)) {
            continue; // directories, dangling links and other entries are no files to read
        }
        names.push_back(fullPath ? entry.path().string() : name);
    }
    if (ec) {
        ORVIK_THROW(ERR_COULDNT_OPEN_STREAM, unreadable(directory, ec));
    }
    std::sort(names.begin(), names.end(), NaturalLess());
    return names;
}

std::string get_parent_directory(const std::string& path) {
    return fs::path(path).parent_path().string();
}

std::string get_file_base_name(const std::string& fileName) {
    const auto separator = fileName.find_last_of("/\\");
    const std::size_t start = separator == std::string::npos ? 0 : separator + 1;
    const auto dot = fileName.rfind('.');
    const std::size_t end = (dot == std::string::npos || dot < start) ? fileName.size() : dot;
    return fileName.substr(start, end - start);
}

std::vector<std::string> split_into_words(const std::string& text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

bool append_to_log(const std::string& text) {
    return OrvikPlatform::append_shared("OrvikmeshLog.txt", text);
}
