// Internals of the mesh input and output family (meshio.h): the shared pieces of the text mesh formats
// (plt, OFF, elemat, orientation and Abaqus files): the exception every one of them throws, the opening
// of their files, and a checked token reader.
//
// Everything here is in namespace OrvikMesh::detail and serves the format source files meshio_*.cpp;
// callers use the format headers. Every exception carries the file name "source/algorithms/meshio" (the mesh
// input and output family), an empty class name and the public operation's name.
//
// TokenReader reads white-space separated tokens from a stream and converts them with checks: a
// token that is not exactly one number of the wanted kind, a number out of the type's range, a
// token longer than 64 characters, a stream error and the end of the input before a wanted item all
// throw ERR_GENERAL_PROBLEM_IN_FILE with a message that names the file (the name given to the
// reader), the item being read and what was found. It never allocates more than one bounded token. It
// counts the lines it reads past, so that a refusal can name the line of the file a token stands on.
#pragma once

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <istream>
#include <limits>
#include <streambuf>
#include <string>
#include <system_error>
#include <utility>

#include "common/platform/platform.h"
#include "common/utility/orvikexception.h"

namespace OrvikMesh::detail {

// Opens path for writing as text, truncating; a symbolic link at path is replaced by the new file, its
// target never written (OrvikPlatform::open_output). Throws ERR_COULDNT_OPEN_STREAM "Could not create file
// <path>" with the given function and line when it cannot be opened.
inline std::ofstream open_text_output(const std::string& path, const char* function, int line) {
    std::ofstream out;
    OrvikPlatform::open_output(out, path, std::ios::out | std::ios::trunc);
    if (!out.is_open() || !out.good()) {
        ORVIK_THROW(OrvikErrorCode::ERR_COULDNT_OPEN_STREAM, "Could not create file " + path,
                    .file = "source/algorithms/meshio", .function = function, .line = line);
    }
    return out;
}

// Opens path for reading as text. Throws ERR_COULDNT_OPEN_STREAM with `prefix` followed by the path
// when the stream is not good, is bad or the file is not open.
inline std::ifstream open_text_input(const std::string& path, const char* function, int line,
                                     const std::string& prefix = "Cannot find file ") {
    std::ifstream in(path);
    if (!in.good() || in.bad() || !in.is_open()) {
        ORVIK_THROW(OrvikErrorCode::ERR_COULDNT_OPEN_STREAM, prefix + path,
                    .file = "source/algorithms/meshio", .function = function, .line = line);
    }
    return in;
}

// Flushes and closes a written file; a stream that failed on the way (a full disk, a device error)
// throws ERR_GENERAL "Writing file <path> failed." so that an incomplete file is never reported as
// written.
inline void close_text_output(std::ofstream& out, const std::string& path, const char* function, int line) {
    out.flush();
    const bool ok = out.good();
    out.close();
    if (!ok || out.fail()) {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "Writing file " + path + " failed.",
                    .file = "source/algorithms/meshio", .function = function, .line = line);
    }
}

class TokenReader {
public:
    static constexpr std::streamsize kMaxToken = 64;

    // `name` is the file named in messages, `function` the operation reported in exceptions.
    TokenReader(std::istream& in, std::string name, const char* function)
        : m_in(in), m_name(std::move(name)), m_function(function) {}

    const std::string& name() const { return m_name; }
    const char* function() const { return m_function; }
    // The line (from 1) the last token read by next() starts on; 0 before the first.
    std::uint64_t token_line() const { return m_tokenLine; }

    // ERR_GENERAL_PROBLEM_IN_FILE "File <name>: <message>".
    [[noreturn]] void fail(int line, const std::string& message) const {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL_PROBLEM_IN_FILE, "File " + m_name + ": " + message,
                    .file = "source/algorithms/meshio", .function = m_function, .line = line);
    }

    // The current line without its line end, cut after kMaxLine characters (the rest of a longer line is
    // consumed and dropped). False, with an empty line, when the input ends before the line starts.
    // Throws on a stream error.
    static constexpr std::size_t kMaxLine = 1024;
    bool try_read_line(std::string& line) {
        line.clear();
        char c = 0;
        bool any = false;
        while (m_in.get(c)) {
            any = true;
            if (c == '\n') {
                ++m_line;
                break;
            }
            if (line.size() < kMaxLine) {
                line.push_back(c);
            }
        }
        check_not_bad();
        if (m_in.eof()) {
            m_in.clear(m_in.rdstate() & ~std::ios::failbit);
        }
        return any;
    }

    // As try_read_line; throws when the input ends before the line starts.
    std::string read_line(const std::string& what) {
        std::string line;
        if (!try_read_line(line)) {
            fail(__LINE__, "the file ends before " + what + ".");
        }
        return line;
    }

    // The next token. Throws when the input ends or fails before one, or the token is too long.
    std::string next(const std::string& what) {
        std::string token;
        skip_space();
        m_tokenLine = m_line;
        m_in >> std::setw(kMaxToken + 1) >> token;
        if (m_in.fail()) {
            check_not_bad();
            fail(__LINE__, "the file ends before " + what + ".");
        }
        if (token.size() > static_cast<std::size_t>(kMaxToken)) {
            fail(__LINE__,
                 what + ": a token of more than " + std::to_string(kMaxToken) + " characters was found.");
        }
        return token;
    }

    // True when only white space is left. Throws on a stream error.
    bool at_end() {
        skip_space();
        if (m_in.eof()) {
            m_in.clear(m_in.rdstate() & ~std::ios::failbit);
            return true;
        }
        check_not_bad();
        return false;
    }

    // Throws "<what>" (e.g. "more text after the last element") when anything but white space is left.
    void expect_end(const std::string& what) {
        if (!at_end()) {
            const std::string token = next("the end");
            fail(__LINE__, what + ": found \"" + token + "\".");
        }
    }

    std::uint32_t read_uint32(const std::string& what) {
        return parse_integer<std::uint32_t>(what, "an unsigned integer");
    }
    std::int32_t read_int32(const std::string& what) {
        return parse_integer<std::int32_t>(what, "an integer");
    }

    // A decimal floating-point number ("nan" and "inf" forms included).
    double read_double(const std::string& what) {
        const std::string token = next(what);
        double value = 0.0;
        if (!parse_double(token, value)) {
            fail(__LINE__, what + ": expected a number, found \"" + token + "\".");
        }
        return value;
    }

    // As read_double, refusing infinite values and NaN.
    double read_finite_double(const std::string& what) {
        const double value = read_double(what);
        if (!std::isfinite(value)) {
            fail(__LINE__, what + ": expected a finite number.");
        }
        return value;
    }

    // A finite decimal floating-point number: a token that is not one (an infinity, a not-a-number, a
    // value beyond the range of a double included) throws "<what>: expected a finite number, found
    // "<token>" (line <n>)." with the line of the file the token stands on.
    double read_finite_double_naming_line(const std::string& what) {
        const std::string token = next(what);
        double value = 0.0;
        if (!parse_double(token, value) || !std::isfinite(value)) {
            fail(__LINE__, what + ": expected a finite number, found \"" + token + "\" (line " +
                               std::to_string(m_tokenLine) + ").");
        }
        return value;
    }

private:
    // Whether the whole token is one decimal floating-point number ("nan" and "inf" forms included, a
    // value beyond the range of a double not), stored in `value`.
    static bool parse_double(const std::string& token, double& value) {
        const char* first = number_start(token);
        const char* last = token.data() + token.size();
        const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
        return first != last && ec == std::errc() && ptr == last;
    }

    // Where std::from_chars, which takes no sign '+', starts on a number token: after one leading '+';
    // at the end for "+-", which is no number.
    static const char* number_start(const std::string& token) {
        const char* first = token.data();
        const char* last = token.data() + token.size();
        if (first != last && *first == '+') {
            ++first;
            if (first != last && *first == '-') {
                first = last;
            }
        }
        return first;
    }

    // Reads past white space (as the stream's extraction skips it: the classic locale's), counting the
    // line ends; sets eofbit when the input ends.
    void skip_space() {
        std::streambuf* const buffer = m_in.good() ? m_in.rdbuf() : nullptr;
        if (buffer == nullptr) {
            return;
        }
        using Traits = std::streambuf::traits_type;
        int c = buffer->sgetc();
        while (c != Traits::eof() && std::isspace(c) != 0) {
            if (c == '\n') {
                ++m_line;
            }
            c = buffer->snextc();
        }
        if (c == Traits::eof()) {
            m_in.setstate(std::ios::eofbit);
        }
    }

    void check_not_bad() const {
        if (m_in.bad()) {
            fail(__LINE__, "the stream failed while reading.");
        }
    }

    template <class Int>
    Int parse_integer(const std::string& what, const char* kind) {
        const std::string token = next(what);
        const char* first = number_start(token);
        const char* last = token.data() + token.size();
        Int value = 0;
        const auto [ptr, ec] = std::from_chars(first, last, value, 10);
        if (first == last || ec != std::errc() || ptr != last) {
            fail(__LINE__,
                 what + ": expected " + kind + " from " + std::to_string(std::numeric_limits<Int>::min()) +
                     " to " + std::to_string(std::numeric_limits<Int>::max()) + ", found \"" + token + "\".");
        }
        return value;
    }

    std::istream& m_in;
    std::string m_name;
    const char* m_function;
    std::uint64_t m_line = 1;
    std::uint64_t m_tokenLine = 0;
};

// The mesh model's refusal of a node count that no element type has, followed by the file and item.
[[noreturn]] inline void refuse_connectivity_size(const TokenReader& reader, const std::string& item,
                                                  int line) {
    ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                "Connectivity size does not match expected size for type. File " + reader.name() + ", " +
                    item + ".",
                .file = "source/algorithms/meshio", .function = reader.function(), .line = line);
}

} // namespace OrvikMesh::detail
