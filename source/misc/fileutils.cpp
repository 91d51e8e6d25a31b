/*
 * Scans directories for files of one extension and offers small path, word and log helpers. Both
 * public listings go through list_with_extension, which matches names, classifies each match
 * through kind_of_non_file and sorts the files. They differ in what happens to a matching entry
 * that is not a file: get_files_with_extension drops it, require_files_with_extension collects it
 * and throws. Directories are joined to the names only after sorting, so the order rests on the
 * bare names.
 */
#include "source/misc/fileutils.h"

#include "common/platform/platform.h"
#include "common/utility/orvikexception.h"
#include "common/utility/stringutils.h"

#include <algorithm>
#include <filesystem>
#include <locale>
#include <sstream>
#include <system_error>
#include <utility>

namespace {

namespace fs = std::filesystem;

// A leading dot counts as the start of an extension, unlike in std::filesystem's own extension(),
// so a file named just ".qyv" matches too. A name ending in a dot gives ".".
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

// What an entry is when it is not a regular file nor a link to one: "a directory", "a link to a
// FIFO", "a dangling link", ...; empty for a file.
std::string kind_of_non_file(const fs::directory_entry& entry) {
    const auto kind = [](fs::file_type type) -> std::string {
        switch (type) {
        case fs::file_type::directory:
            return "a directory";
        case fs::file_type::fifo:
            return "a FIFO";
        case fs::file_type::socket:
            return "a socket";
        case fs::file_type::block:
        case fs::file_type::character:
            return "a device";
        default:
            return "something other than a file";
        }
    };
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link shows up as a link here and its target
    // is examined separately below.
    const fs::file_status own = entry.symlink_status(ec);
    if (ec) {
        return "cannot be examined: " + ec.message();
    }
    if (own.type() == fs::file_type::regular) {
        return "";
    }
    if (own.type() != fs::file_type::symlink) {
        return kind(own.type());
    }
    const fs::file_status target = entry.status(ec);
    // Tested before ec, because a missing target can set ec as well and would otherwise be
    // reported as a link that cannot be followed.
    if (target.type() == fs::file_type::not_found) {
        return "a dangling link";
    }
    if (ec) {
        return "a link that cannot be followed: " + ec.message();
    }
    return target.type() == fs::file_type::regular ? "" : "a link to " + kind(target.type());
}

// The entries of the directory with the extension, bare names in natural order; the others (not
// regular files nor links to one) as well, each with what it is, when others is not null.
std::vector<std::string> list_with_extension(const std::string& directory, const std::string& extension,
                                             std::vector<std::pair<std::string, std::string>>* others) {
    const fs::path dir(directory);
    std::error_code ec;
    const fs::file_status status = fs::status(dir, ec);
    // The type is tested before ec for the same reason as in kind_of_non_file: a missing directory
    // is an empty list, not an error.
    if (status.type() == fs::file_type::not_found) {
        return {};
    }
    if (ec) {
        ORVIK_THROW(ERR_COULDNT_OPEN_STREAM, unreadable(directory, ec),
                    .function = "get_files_with_extension");
    }
    if (status.type() != fs::file_type::directory) {
        ORVIK_THROW(ERR_COULDNT_OPEN_STREAM,
                    unreadable(directory, std::make_error_code(std::errc::not_a_directory)),
                    .function = "get_files_with_extension");
    }

    std::vector<std::string> names;
    fs::directory_iterator it(dir, ec);
    if (ec == std::errc::no_such_file_or_directory) {
        return {}; // removed since the status was taken
    }
    // An error while opening skips the loop and an error while advancing ends it. Both reach the
    // throw below, so a partly read directory is never returned as if it were complete.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        // The name is tested first, so entries with another extension are never examined and
        // cannot cause a refusal.
        if (!equals_ignore_case(extension_of(name), extension)) {
            continue;
        }
        const std::string kind = kind_of_non_file(entry);
        if (kind.empty()) {
            names.push_back(name);
        } else if (others != nullptr) {
            others->emplace_back(name, kind);
        }
    }
    if (ec) {
        ORVIK_THROW(ERR_COULDNT_OPEN_STREAM, unreadable(directory, ec),
                    .function = "get_files_with_extension");
    }
    // Directory iteration has no specified order, so the sort alone makes the result repeatable.
    std::sort(names.begin(), names.end(), NaturalLess());
    return names;
}

std::vector<std::string> with_directory(const std::string& directory, std::vector<std::string> names,
                                        bool fullPath) {
    if (fullPath) {
        for (std::string& name : names) {
            name = (fs::path(directory) / name).string();
        }
    }
    return names;
}

} // namespace

std::vector<std::string> get_files_with_extension(const std::string& directory, const std::string& extension,
                                                  bool fullPath) {
    return with_directory(directory, list_with_extension(directory, extension, nullptr), fullPath);
}

std::vector<std::string> require_files_with_extension(const std::string& directory,
                                                      const std::string& extension, bool fullPath) {
    std::vector<std::pair<std::string, std::string>> others;
    std::vector<std::string> names = list_with_extension(directory, extension, &others);
    if (!others.empty()) {
        // The collected entries are still in iteration order; taking the smallest name makes the
        // message the same on each run over the same entries.
        const auto first = std::min_element(others.begin(), others.end(), [](const auto& a, const auto& b) {
            return NaturalLess()(a.first, b.first);
        });
        ORVIK_THROW(ERR_COULDNT_OPEN_STREAM, "The entry " + (fs::path(directory) / first->first).string() +
                                                 " has the extension " + extension +
                                                 " but is not a regular file (" + first->second +
                                                 "); move it away or put a file in its place.");
    }
    return with_directory(directory, std::move(names), fullPath);
}

std::string get_parent_directory(const std::string& path) {
    return fs::path(path).parent_path().string();
}

// Traced for "dir/Tow1.qyv": start is 4 and dot is 8, giving the four characters "Tow1". In
// "a.b/c" the dot at 1 lies before start 4 and belongs to a directory, so the name runs to the
// end. A path ending in a separator gives an empty name.
std::string get_file_base_name(const std::string& fileName) {
    const auto separator = fileName.find_last_of("/\\");
    const std::size_t start = separator == std::string::npos ? 0 : separator + 1;
    const auto dot = fileName.rfind('.');
    const std::size_t end = (dot == std::string::npos || dot < start) ? fileName.size() : dot;
    return fileName.substr(start, end - start);
}

std::vector<std::string> split_into_words(const std::string& text) {
    std::istringstream in(text);
    // The classic locale fixes which characters count as white space, whatever global locale the
    // program has set.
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
