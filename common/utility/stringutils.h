// String and token conversions: verbosity levels and time units with their texts, ASCII case
// mapping and case-insensitive equality, digit tests and base-0 unsigned parsing, axis words,
// slices, number lists and blank-joined lines of token vectors (the words of one line, keyword
// first), closing a file stream held through std::ostream, and the full-precision text of a double.
//
// All functions are free functions at global scope and keep no state. Character classification
// and case mapping work byte by byte as the C library does in the "C" locale: only A-Z and a-z
// change case, only 0-9 are digits, every other byte (including 128-255) is left as it is.
// Failures throw OrvikMesh::OrvikException with an empty class name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

enum class VerboseLevel : int { None = 0, Basic = 1, Debug = 2 };

enum class TimeUnit : int { Seconds = 0, Minutes = 1, Hours = 2 };

// "None", "Basic" or "Debug" in any case -> the level. Anything else throws ERR_PARAMETER_GENERAL
// "Could not convert string to VerboseLevel".
VerboseLevel str_to_vl(std::string text);

// "None", "Basic", "Debug"; the empty text for any other value.
std::string vl_to_str(VerboseLevel level);

// The level of a token line "keyword [level]": the keyword alone gives None, a second token is
// read by str_to_vl (its exception passes through). Three or more tokens throw ERR_GENERAL
// "More tokens than expected were given on line starting with: <keyword>"; an empty vector throws
// ERR_PARAMETER_INVALID_VALUE "No tokens were given.".
VerboseLevel get_vl_from_tokens(const std::vector<std::string>& tokens);

// "seconds", "minutes", "hours"; "Undefined Time Unit" for any other value.
std::string time_unit_to_str(TimeUnit unit);

// In-place ASCII case mapping; other bytes are unchanged.
void to_upper(std::string& text);
void to_lower(std::string& text);

// True when a and b are equal ignoring the case of ASCII letters, both read up to their first
// zero byte (OrvikPlatform::stricmp).
bool equals_ignore_case(const std::string& a, const std::string& b);

// True when text is not empty and every byte is one of 0-9.
bool is_all_digits(const std::string& text);

// Base-0 unsigned parsing ("0x" hexadecimal, leading "0" octal, else decimal; leading white space
// and a sign allowed; stops at the first unfitting character; no number gives 0). A value beyond
// the result type gives its largest value; a leading minus negates within the type. Never throws.
std::uint64_t str_to_ull(const std::string& text);
std::uint32_t str_to_ul(const std::string& text);

// Axis index of an axis word: "x"/"y"/"z" in any case give 0/1/2, and so does a digits-only text
// whose base-0 value is at most 2 ("00" is 0, "010" is octal 8 and refused). Everything else
// throws ERR_GENERAL "Could not convert axis string.".
int str_to_axis(const std::string& text);

// The tokens at positions start..end, both included; empty when start > end. end at or beyond the
// number of tokens throws ERR_PARAMETER_INVALID_VALUE "End index exceeds size.".
std::vector<std::string> sub_vec(const std::vector<std::string>& tokens, const std::uint32_t& start,
                                 const std::uint32_t& end);

// The C library's atof of each token ("C" locale); a token without a number gives 0.0.
std::vector<double> tokens_to_doubles(const std::vector<std::string>& tokens);

// The tokens joined with one blank between neighbours (empty tokens keep their blank); no tokens
// give the empty text.
std::string join_tokens(const std::vector<std::string>& tokens);

// Closes the std::ofstream that stream points to (a failed close only sets its failure bit); the
// object is neither deleted nor reset. A stream that is no std::ofstream, or null, throws
// ERR_GENERAL "Could not cast ASCII stream.".
void close_ascii_stream_helper(std::ostream* stream);

// The value with 17 significant digits in the general format ("%.17g", "C" locale): 0.1 gives
// "0.10000000000000001", 1.0 gives "1", 1e21 gives "1e+21".
std::string to_string(const double& value);

// How messages quote a word taken from outside input: in double quotes, cut after its first `limit`
// bytes; a longer word is followed by "... (<n> bytes)". Control bytes (below 0x20, and 0x7f) are
// written as \x and two lower-case hexadecimal digits, so a quoted word never breaks a message's line
// nor hides bytes: "abc" gives "\"abc\"", "a\0b\n" gives "\"a\\x00b\\x0a\"".
std::string quote_word(const std::string& word, std::size_t limit = 80);
