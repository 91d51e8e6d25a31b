// MsgException: the exception of the native finite-element file library, with its codes MsgErrorCode.
//
// The library reports every failure by throwing MsgException; it has no other error channel and never
// catches its own exceptions. The text is built once by the constructor:
//   "<code name> occured in \n\t\t<file>:<line> in \n\t\t<function> method of <class>\n\nComments:
//   <comments>\n"
// or, for a free function (empty class name), " function <function>" in place of
// "<function> method of <class>". A code outside 1..24 prints as "ERR_UNKNOWN".
//
// Throw sites pass the repository-relative path of their source without extension
// ("trel/source/trelmeshwriter"), the run-time class of the object ("class TRELNativeInterface::MeshWriter",
// see class_name_of), the bare function name and the line.
#pragma once

#include <cstdint>
#include <exception>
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
    // A failure in a free function: as above with an empty class name.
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

} // namespace TRELNativeInterface
