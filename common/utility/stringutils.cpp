/*
 * Converts between text and the small values that token lines carry: verbosity levels, axis
 * indices, unsigned numbers and doubles. The functions share no state and build on each other:
 * get_vl_from_tokens hands its second token to str_to_vl, which, like str_to_axis, matches words
 * through equals_ignore_case. Level and axis words that match nothing throw, whereas the
 * enum-to-text functions return a fallback text and the number parsers return a value.
 */
#include "common/utility/stringutils.h"

#include "common/platform/platform.h"
#include "common/utility/orvikexception.h"

#include <cstdlib>
#include <fstream>
#include <locale>
#include <sstream>

VerboseLevel str_to_vl(std::string text) {
    if (equals_ignore_case(text, "None")) {
        return VerboseLevel::None;
    }
    if (equals_ignore_case(text, "Basic")) {
        return VerboseLevel::Basic;
    }
    if (equals_ignore_case(text, "Debug")) {
        return VerboseLevel::Debug;
    }
    ORVIK_THROW(ERR_PARAMETER_GENERAL, "Could not convert string to VerboseLevel");
}

std::string vl_to_str(VerboseLevel level) {
    switch (level) {
    case VerboseLevel::None:
        return "None";
    case VerboseLevel::Basic:
        return "Basic";
    case VerboseLevel::Debug:
        return "Debug";
    }
    return "";
}

VerboseLevel get_vl_from_tokens(const std::vector<std::string>& tokens) {
    if (tokens.empty()) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "No tokens were given.");
    }
    if (tokens.size() == 1) {
        return VerboseLevel::None;
    }
    if (tokens.size() == 2) {
        return str_to_vl(tokens[1]);
    }
    ORVIK_THROW(ERR_GENERAL, "More tokens than expected were given on line starting with: " + tokens[0]);
}

std::string time_unit_to_str(TimeUnit unit) {
    switch (unit) {
    case TimeUnit::Seconds:
        return "seconds";
    case TimeUnit::Minutes:
        return "minutes";
    case TimeUnit::Hours:
        return "hours";
    }
    return "Undefined Time Unit";
}

void to_upper(std::string& text) {
    for (char& c : text) {
        // For 'b' the arithmetic is 98 - 97 + 65 = 66, which is 'B'. Bytes from 128 up fail the
        // range test whether char is signed or not.
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
}

void to_lower(std::string& text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
}

bool equals_ignore_case(const std::string& a, const std::string& b) {
    return OrvikPlatform::stricmp(a.c_str(), b.c_str()) == 0;
}

bool is_all_digits(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

std::uint64_t str_to_ull(const std::string& text) {
    return OrvikPlatform::strtoull64(text);
}

std::uint32_t str_to_ul(const std::string& text) {
    return OrvikPlatform::strtoul32(text);
}

int str_to_axis(const std::string& text) {
    if (equals_ignore_case(text, "x")) {
        return 0;
    }
    if (equals_ignore_case(text, "y")) {
        return 1;
    }
    if (equals_ignore_case(text, "z")) {
        return 2;
    }
    // The digit test must come first: str_to_ul gives 0 for text without a number, so a word such
    // as "w" would otherwise pass as axis 0.
    if (is_all_digits(text)) {
        const std::uint32_t value = str_to_ul(text);
        // "3" falls through to the throw. So does "4294967296", because str_to_ul caps it at the
        // largest value instead of wrapping it to 0.
        if (value <= 2) {
            return static_cast<int>(value);
        }
    }
    ORVIK_THROW(ERR_GENERAL, "Could not convert axis string.");
}

std::vector<std::string> sub_vec(const std::vector<std::string>& tokens, const std::uint32_t& start,
                                 const std::uint32_t& end) {
    // Tested before the order of start and end, so an empty token list throws for every pair of
    // indices, even when start > end.
    if (end >= tokens.size()) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "End index exceeds size.");
    }
    std::vector<std::string> result;
    if (start > end) {
        return result;
    }
    // Both ends count: start 1 and end 3 give 3 tokens.
    result.reserve(end - start + 1);
    for (std::size_t i = start; i <= end; ++i) {
        result.push_back(tokens[i]);
    }
    return result;
}

std::vector<double> tokens_to_doubles(const std::vector<std::string>& tokens) {
    std::vector<double> values;
    values.reserve(tokens.size());
    for (const auto& token : tokens) {
        values.push_back(std::atof(token.c_str()));
    }
    return values;
}

std::string join_tokens(const std::vector<std::string>& tokens) {
    std::string line;
    for (const auto& token : tokens) {
        line += token;
        line += ' ';
    }
    // Each token added a blank, so one is left over at the end. Without tokens the line is empty,
    // and pop_back on an empty string is undefined.
    if (!line.empty()) {
        line.pop_back();
    }
    return line;
}

void close_ascii_stream_helper(std::ostream* stream) {
    // A dynamic_cast of a null pointer yields null, so the one test below covers both a null
    // stream and one of another type.
    auto* file = dynamic_cast<std::ofstream*>(stream);
    if (file == nullptr) {
        ORVIK_THROW(ERR_GENERAL, "Could not cast ASCII stream.");
    }
    file->close();
}

std::string to_string(const double& value) {
    std::ostringstream out;
    // A new stream takes the global locale, which could bring in a decimal comma or digit
    // grouping.
    out.imbue(std::locale::classic());
    // 17 significant digits are enough for any finite double to be read back unchanged.
    out.precision(17);
    out << value;
    return out.str();
}

std::string quote_word(const std::string& word, std::size_t limit) {
    // Control bytes (NUL, line ends, escape sequences) would break or forge the message's lines: each is
    // shown as \x and two hexadecimal digits.
    static constexpr char kHex[] = "0123456789abcdef";
    std::string quoted = "\"";
    for (std::size_t i = 0; i < word.size() && i < limit; ++i) {
        // Where char is signed, bytes from 0x80 up would be negative, pass the < 0x20 test and
        // index kHex out of range.
        const auto byte = static_cast<unsigned char>(word[i]);
        if (byte < 0x20 || byte == 0x7f) {
            quoted += "\\x";
            quoted += kHex[byte >> 4];
            quoted += kHex[byte & 0xf];
        } else {
            quoted += static_cast<char>(byte);
        }
    }
    quoted += "\"";
    // The limit counts input bytes, not output characters, as an escaped byte takes four. With
    // limit 80, a word of 80 bytes gets no suffix and one of 100 ends in "... (100 bytes)".
    if (word.size() > limit) {
        quoted += "... (" + std::to_string(word.size()) + " bytes)";
    }
    return quoted;
}
