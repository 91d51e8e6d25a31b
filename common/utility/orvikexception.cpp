/*
 * Builds the one text an OrvikException carries. throw_orvik_exception first settles the place to
 * report, field by field, from the overrides or the throw site; the constructor then passes those
 * parts to build_message, which looks up the code's name in a constant table and joins everything
 * into a text of several lines. source_file_name and class_name_of bring file and type names into
 * the form that text uses.
 */
#include "common/utility/orvikexception.h"

#include <array>
#include <cxxabi.h>
#include <memory>

namespace OrvikMesh {

namespace {
// The index is the numeric value of the code, so the order must follow OrvikErrorCode; slot 0
// matches no enumerator and is the fallback. A new code needs an entry here, a larger array size
// and a higher bound in error_code_name.
constexpr std::array<std::string_view, 22> kCodeNames = {
    "ERR_UNKNOWN",
    "ERR_GENERAL",
    "ERR_NOT_IMPLEMENTED",
    "ERR_ASSSERT",
    "ERR_IND_OUT_OF_BOUND",
    "ERR_LOGIC_GENERAL",
    "ERR_INVALID_COMMAND",
    "ERR_COULDNT_OPEN_STREAM",
    "ERR_COULD_NOT_READ_STREAM",
    "ERR_STREAM_NOT_OPEN",
    "ERR_STREAM_ALREADY_CLOSED",
    "ERR_NUMBERING_WRONG_IN_FILE",
    "ERR_GENERAL_PROBLEM_IN_FILE",
    "ERR_VALUE_GENERAL",
    "ERR_PARAMETER_GENERAL",
    "ERR_PARAMETERS_DIFF_SIZE",
    "ERR_PARAMETER_WRONG_SIZE",
    "ERR_PARAMETER_INVALID_VALUE",
    "ERR_FACTORIZATION",
    "ERR_METIS_ERROR_INPUT",
    "ERR_METIS_ERROR_MEMORY",
    "ERR_METIS_ERROR",
};
} // namespace

std::string_view error_code_name(OrvikErrorCode code) noexcept {
    const int value = static_cast<int>(code);
    // A cast can put a value such as -1 into the enum, which would turn into a huge index below.
    if (value < 1 || value > 21) {
        return kCodeNames[0];
    }
    return kCodeNames[static_cast<std::size_t>(value)];
}

OrvikException::OrvikException(OrvikErrorCode code, std::string file, std::string className,
                               std::string functionName, int line, std::string message)
    : m_code(code) {
    // build_message reads m_code, so the code has to be stored before this call.
    m_text = build_message(std::move(file), std::move(className), std::move(functionName), line,
                           std::move(message));
}

std::string OrvikException::build_message(std::string file, std::string className, std::string functionName,
                                          int line, std::string message) const {
    std::string text;
    if (!message.empty()) {
        text += message;
        text += "\n\t\t";
    }
    text += "OrvikErrorCode::";
    text += error_code_name(m_code);
    text += " occured in \n\t\t";
    text += file;
    text += ":";
    text += std::to_string(line);
    text += " in\n\t\t";
    // With a class the text ends like "open method of class A", without one like " function open".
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

std::string source_file_name(std::string_view file) {
    // A compiler cache with a base directory hands the compiler paths relative to the build directory
    // ("../source/misc/utility.cpp"), which the build's prefix map does not catch.
    while (file.starts_with("../") || file.starts_with("./")) {
        // Drops one leading component per round: "../../a/b.cpp" becomes "../a/b.cpp", then
        // "a/b.cpp".
        file.remove_prefix(file.find('/') + 1);
    }
    const auto slash = file.find_last_of('/');
    const auto dot = file.find_last_of('.');
    // Only a dot after the last slash starts an extension, so "a.b/c" stays whole.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        file = file.substr(0, dot);
    }
    return std::string(file);
}

void throw_orvik_exception(OrvikErrorCode code, std::string message, std::string_view siteFile,
                           const char* siteFunction, int siteLine, ThrowPlace place) {
    // A field set to an empty string still counts as set and replaces the site's value.
    throw OrvikException(code, place.file ? std::move(*place.file) : source_file_name(siteFile),
                         place.className ? std::move(*place.className) : std::string(),
                         place.function ? std::move(*place.function) : std::string(siteFunction),
                         place.line.value_or(siteLine), std::move(message));
}

std::string class_name_of(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return std::string("class ") + (status == 0 && demangled ? demangled.get() : type.name());
}

} // namespace OrvikMesh
