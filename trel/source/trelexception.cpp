/*
 * Builds the single text that a MsgException carries. A throw site hands its code, comments and
 * location to throw_msg_exception, where each location field set in the place wins over the site's
 * own value. The constructor then has build_message produce the code name and location, and
 * appends the comments itself. class_name_of and msg_source_file_name prepare the class and file
 * strings beforehand, so the exception stores them exactly as given.
 */
#include "trel/source/trelexception.h"

#include <array>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace TRELNativeInterface {

namespace {
// Indexed directly by the numeric code, so the order must follow MsgErrorCode: ERR_PART_MISMATCH
// is 13 and sits at index 13. Slot 0 has no enumerator and serves as the fallback name.
constexpr std::array<std::string_view, 25> kCodeNames = {
    "ERR_UNKNOWN",
    "ERR_NOT_IMPLEMENTED",
    "ERR_PART_ID_OUT_OF_BOUND",
    "ERR_NODE_ID_OUT_OF_BOUND",
    "ERR_ELEMENT_ID_OUT_OF_BOUND",
    "ERR_DATA_ID_OUT_OF_BOUND",
    "ERR_GROUP_ID_OUT_OF_BOUND",
    "ERR_COULDNT_OPEN_STREAM",
    "ERR_STREAM_ALREADY_CLOSED",
    "ERR_HEADER_NOT_WRITTEN",
    "ERR_HEADER_ALREADY_WRITTEN",
    "ERR_FILE_FORMAT_MISMATCH",
    "ERR_PART_ALREADY_WRITTEN",
    "ERR_PART_MISMATCH",
    "ERR_PART_WAS_NOT_WRITTEN",
    "ERR_LOOKUP_TABLE_CORRUPT",
    "ERR_META_FILE_ALREADY_HAS_ENTRY",
    "ERR_META_INVALID",
    "ERR_META_INVALID_TIMESTEP",
    "ERR_META_BAD_TIME_REF",
    "ERR_USED_WRONG_DATA_READ_METHOD",
    "ERR_PARAMETERS_DIFF_SIZE",
    "ERR_PARAMETER_WRONG_SIZE",
    "ERR_INTERFACE",
    "ERR_NO_MPI",
};
} // namespace

std::string_view msg_error_code_name(MsgErrorCode code) noexcept {
    const auto value = static_cast<std::int32_t>(code);
    // The enum has a fixed 32-bit underlying type and can hold any such value, so the range is
    // checked before indexing. A new code needs a table entry and a higher limit here.
    if (value < 1 || value > 24) {
        return kCodeNames[0];
    }
    return kCodeNames[static_cast<std::size_t>(value)];
}

MsgException::MsgException(MsgErrorCode code, std::string file, std::string className,
                           std::string functionName, int line, std::string comments)
    : m_code(code) {
    // build_message reads m_code, which the initializer list has already set.
    m_message = build_message(std::move(file), std::move(className), std::move(functionName), line);
    m_message += "\n\nComments: ";
    m_message += comments;
    m_message += "\n";
}

MsgException::MsgException(MsgErrorCode code, std::string file, std::string functionName, int line,
                           std::string comments)
    : MsgException(code, std::move(file), std::string(), std::move(functionName), line, std::move(comments)) {
}

std::string MsgException::build_message(std::string file, std::string className, std::string functionName,
                                        int line) const {
    std::string text(msg_error_code_name(m_code));
    text += " occured in \n\t\t";
    text += file;
    text += ":";
    text += std::to_string(line);
    text += " in \n\t\t";
    if (className.empty()) {
        text += " function ";
        text += functionName;
    } else {
        text += functionName;
        text += " method of ";
        text += className;
    }
    return text;
}

std::string class_name_of(const std::type_info& type) {
    int status = 0;
    // The demangler returns a buffer from malloc, so it must be released with free, not delete. If
    // demangling fails, the raw type name is used instead.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    std::string name = (status == 0 && demangled) ? std::string(demangled.get()) : std::string(type.name());
    return "class " + name;
}

std::string msg_source_file_name(std::string_view file) {
    // Repeats until no relative prefix is left: "./../src/a.cpp" becomes "../src/a.cpp", then
    // "src/a.cpp".
    while (file.starts_with("../") || file.starts_with("./")) {
        file.remove_prefix(file.find('/') + 1);
    }
    const auto slash = file.find_last_of('/');
    const auto dot = file.find_last_of('.');
    // The last dot counts as an extension only after the last slash, so "a.b/file" stays whole
    // while "a.b/file.cpp" becomes "a.b/file".
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        file = file.substr(0, dot);
    }
    return std::string(file);
}

void throw_msg_exception(MsgErrorCode code, std::string comments, std::string_view siteFile,
                         const char* siteFunction, int siteLine, MsgThrowPlace place) {
    throw MsgException(code, place.file ? std::move(*place.file) : msg_source_file_name(siteFile),
                       place.className ? std::move(*place.className) : std::string(),
                       place.function ? std::move(*place.function) : std::string(siteFunction),
                       place.line ? *place.line : siteLine, std::move(comments));
}

} // namespace TRELNativeInterface
