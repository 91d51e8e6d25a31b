// OrvikException: the coded exception of the mesh library, the mathematics library, the utilities,
// the script reader and its transports. The native file library has its own (MsgException).
//
// The full text is built once in the constructor from the code, source file, class name, function
// name, line and message; what() hands it out unchanged and never throws.
//
// Every throw site uses the one macro ORVIK_THROW (see its comment at the end of this file). The file
// is the repository-relative path of the source without its extension, the line the real one, unless
// the site names a fixed place.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

namespace OrvikMesh {

enum class OrvikErrorCode : std::int8_t {
    ERR_GENERAL = 1,
    ERR_NOT_IMPLEMENTED = 2,
    ERR_ASSSERT = 3,
    ERR_IND_OUT_OF_BOUND = 4,
    ERR_LOGIC_GENERAL = 5,
    ERR_INVALID_COMMAND = 6,
    ERR_COULDNT_OPEN_STREAM = 7,
    ERR_COULD_NOT_READ_STREAM = 8,
    ERR_STREAM_NOT_OPEN = 9,
    ERR_STREAM_ALREADY_CLOSED = 10,
    ERR_NUMBERING_WRONG_IN_FILE = 11,
    ERR_GENERAL_PROBLEM_IN_FILE = 12,
    ERR_VALUE_GENERAL = 13,
    ERR_PARAMETER_GENERAL = 14,
    ERR_PARAMETERS_DIFF_SIZE = 15,
    ERR_PARAMETER_WRONG_SIZE = 16,
    ERR_PARAMETER_INVALID_VALUE = 17,
    ERR_FACTORIZATION = 18,
    ERR_METIS_ERROR_INPUT = 19,
    ERR_METIS_ERROR_MEMORY = 20,
    ERR_METIS_ERROR = 21,
};

// The member name of a code ("ERR_GENERAL"); "ERR_UNKNOWN" for a value outside 1..21.
std::string_view error_code_name(OrvikErrorCode code) noexcept;

class OrvikException : public std::exception {
public:
    OrvikException(OrvikErrorCode code, std::string file, std::string className, std::string functionName,
                   int line, std::string message);
    ~OrvikException() override = default;

    const char* what() const noexcept override { return m_text.c_str(); }

    OrvikErrorCode get_code() const noexcept { return m_code; }

    // The finished text for the stored code (see the constructor).
    std::string build_message(std::string file, std::string className, std::string functionName, int line,
                              std::string message) const;

private:
    OrvikErrorCode m_code;
    std::string m_text;
};

// "source/misc/utility.h" -> "source/misc/utility": the form exception texts use for file names.
std::string source_file_name(std::string_view file);

// "class " followed by the demangled name of a type ("class OrvikMath::SpatialFit").
std::string class_name_of(const std::type_info& type);

template <class T>
std::string class_name_of(const T& object) {
    return class_name_of(typeid(object));
}

// What a throw site reports about itself where it differs from the site itself: a file, a class name
// ("class Namespace::Type", class_name_of), a function name or a line. Unset fields take the site's
// own (see ORVIK_THROW).
struct ThrowPlace {
    std::optional<std::string> file = std::nullopt;
    std::optional<std::string> className = std::nullopt;
    std::optional<std::string> function = std::nullopt;
    std::optional<int> line = std::nullopt;
};

// Throws the OrvikException of ORVIK_THROW: file from the site's __FILE__ (source_file_name), no class,
// the site's function and line, each replaced by the field of place that is set.
[[noreturn]] void throw_orvik_exception(OrvikErrorCode code, std::string message, std::string_view siteFile,
                                        const char* siteFunction, int siteLine, ThrowPlace place);

} // namespace OrvikMesh

// ORVIK_THROW(code, message [, .file = ..., .className = ..., .function = ..., .line = ...])
// Throws OrvikException with the code (an enumerator name such as ERR_GENERAL, or any expression of type
// OrvikErrorCode) and the message, reporting the throwing source file, no class name, the enclosing
// function and the line of the macro's name. The optional designated fields (in this order) replace
// what is reported: .className = class_name_of(*this) for members that report their run-time type, a
// fixed file, function or line where a caller's place or a documented one is reported.
#define ORVIK_THROW(code, message, ...)                                                                      \
    ::OrvikMesh::throw_orvik_exception(                                                                      \
        [&]() -> ::OrvikMesh::OrvikErrorCode {                                                               \
            using enum ::OrvikMesh::OrvikErrorCode;                                                          \
            return (code);                                                                                   \
        }(),                                                                                                 \
        (message), __FILE__, __func__, __LINE__, ::OrvikMesh::ThrowPlace{__VA_ARGS__})
