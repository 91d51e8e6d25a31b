// MsgException: the exception of the native finite-element file library, with its codes MsgErrorCode.
//
// The library reports every failure by throwing MsgException; it has no other error channel and never
// catches its own exceptions. The text is built once by the constructor:
//   "<code name> occured in \n\t\t<file>:<line> in \n\t\t<function> method of <class>\n\nComments:
//   <comments>\n"
// or, for a free function (empty class name), " function <function>" in place of
// "<function> method of <class>". A code outside 1..24 prints as "ERR_UNKNOWN".
//
// Every throw site uses the one macro TREL_THROW (see its comment at the end of this file): it reports the
// repository-relative path of the site's source without extension ("trel/source/trelmeshwriter"), the
// run-time class of the object where one is named ("class TRELNativeInterface::MeshWriter", see
// class_name_of), the function name and the line.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

namespace TRELNativeInterface {

enum class MsgErrorCode : std::int32_t {
    ERR_NOT_IMPLEMENTED = 1,
    ERR_PART_ID_OUT_OF_BOUND = 2,
    ERR_NODE_ID_OUT_OF_BOUND = 3,
    ERR_ELEMENT_ID_OUT_OF_BOUND = 4,
    ERR_DATA_ID_OUT_OF_BOUND = 5,
    ERR_GROUP_ID_OUT_OF_BOUND = 6,
    ERR_COULDNT_OPEN_STREAM = 7,
    ERR_STREAM_ALREADY_CLOSED = 8,
    ERR_HEADER_NOT_WRITTEN = 9,
    ERR_HEADER_ALREADY_WRITTEN = 10,
    ERR_FILE_FORMAT_MISMATCH = 11,
    ERR_PART_ALREADY_WRITTEN = 12,
    ERR_PART_MISMATCH = 13,
    ERR_PART_WAS_NOT_WRITTEN = 14,
    ERR_LOOKUP_TABLE_CORRUPT = 15,
    ERR_META_FILE_ALREADY_HAS_ENTRY = 16,
    ERR_META_INVALID = 17,
    ERR_META_INVALID_TIMESTEP = 18,
    ERR_META_BAD_TIME_REF = 19,
    ERR_USED_WRONG_DATA_READ_METHOD = 20,
    ERR_PARAMETERS_DIFF_SIZE = 21,
    ERR_PARAMETER_WRONG_SIZE = 22,
    ERR_INTERFACE = 23,
    ERR_NO_MPI = 24,
};

// The enumerator name of a code ("ERR_PART_ID_OUT_OF_BOUND"); "ERR_UNKNOWN" for any other value.
std::string_view msg_error_code_name(MsgErrorCode code) noexcept;

class MsgException : public std::exception {
public:
    // A failure inside a class: className is the object's run-time class (class_name_of(*this)).
    MsgException(MsgErrorCode code, std::string file, std::string className, std::string functionName,
                 int line, std::string comments);
    // A failure in a free function: the same with an empty class name.
    MsgException(MsgErrorCode code, std::string file, std::string functionName, int line,
                 std::string comments);
    ~MsgException() override = default;

    // The complete text; valid while the exception lives.
    const char* what() const noexcept override { return m_message.c_str(); }

    MsgErrorCode get_code() const noexcept { return m_code; }

    // The text up to (not including) "\n\nComments: ", for the stored code.
    std::string build_message(std::string file, std::string className, std::string functionName,
                              int line) const;

private:
    MsgErrorCode m_code;
    std::string m_message;
};

// "class " followed by the demangled name of a type ("class TRELNativeInterface::MeshReader").
std::string class_name_of(const std::type_info& type);

template <class T>
std::string class_name_of(const T& object) {
    return class_name_of(typeid(object));
}

// "trel/source/trelmeshwriter.cpp" -> "trel/source/trelmeshwriter": the form exception texts use for file
// names (a leading "../" or "./" that a compiler cache leaves on the path is dropped too).
std::string msg_source_file_name(std::string_view file);

// What a throw site reports about itself where it differs from the site itself: a file, a class name
// ("class Namespace::Type", class_name_of), a function name or a line. Unset fields take the site's own
// (see TREL_THROW).
struct MsgThrowPlace {
    std::optional<std::string> file = std::nullopt;
    std::optional<std::string> className = std::nullopt;
    std::optional<std::string> function = std::nullopt;
    std::optional<int> line = std::nullopt;
};

// Throws the MsgException of TREL_THROW: file from the site's __FILE__ (msg_source_file_name), no class
// (a free function's text), the site's function and line, each replaced by the field of place that is set.
[[noreturn]] void throw_msg_exception(MsgErrorCode code, std::string comments, std::string_view siteFile,
                                      const char* siteFunction, int siteLine, MsgThrowPlace place);

} // namespace TRELNativeInterface

// TREL_THROW(code, comments [, .file = ..., .className = ..., .function = ..., .line = ...])
// Throws MsgException with the code (an enumerator name such as ERR_PART_MISMATCH, or any expression of
// type MsgErrorCode) and the comments, reporting the throwing source file, no class name, the enclosing
// function and the line of the macro's name. The optional designated fields (in this order) replace what
// is reported: .className = class_name_of(*this) for members, which report their run-time type; the name
// of the operation where a shared check or a lambda throws on its behalf (.function = fn); a fixed file or
// line where a documented one is reported.
#define TREL_THROW(code, comments, ...)                                                                      \
    ::TRELNativeInterface::throw_msg_exception(                                                              \
        [&]() -> ::TRELNativeInterface::MsgErrorCode {                                                       \
            using enum ::TRELNativeInterface::MsgErrorCode;                                                  \
            return (code);                                                                                   \
        }(),                                                                                                 \
        (comments), __FILE__, __func__, __LINE__, ::TRELNativeInterface::MsgThrowPlace{__VA_ARGS__})
