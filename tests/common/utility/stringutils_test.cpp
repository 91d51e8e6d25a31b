/*
 * Pins down the exact results and error reports of a set of string helpers: level and unit names,
 * case mapping, number parsing, token lists, double formatting, stream closing and word quoting.
 * Most tests walk a table of inputs and expected outputs, usually streaming the row's input into
 * the failure message so that the failing row can be found. Error cases go through throws_orvik,
 * which is handed a callable and the expected code, message, file and function, so rewording a
 * message or moving a throw to another function means editing the expectation here. The tests
 * share no mutable state and depend on no order.
 */
#include "common/utility/stringutils.h"

#include "support/exceptiontext.h"
#include "support/scratchdir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>

namespace stringutils_test {

using OrvikMesh::OrvikErrorCode;
using OrvikTest::throws_orvik;
using Tokens = std::vector<std::string>;

// The file part of the expected error location; it carries no extension, and a renamed source file
// has to be followed here.
constexpr const char* kFile = "common/utility/stringutils";

TEST(StringUtils, VerboseLevelTexts) {
    struct Case {
        const char* text;
        VerboseLevel level;
    };
    const Case cases[] = {{"None", VerboseLevel::None},   {"none", VerboseLevel::None},
                          {"basic", VerboseLevel::Basic}, {"BASIC", VerboseLevel::Basic},
                          {"debug", VerboseLevel::Debug}, {"DEBUG", VerboseLevel::Debug},
                          {"Debug", VerboseLevel::Debug}};
    for (const auto& c : cases) {
        EXPECT_EQ(str_to_vl(c.text), c.level) << c.text;
    }
    // Matching is on the whole text: a trailing blank or one extra letter is enough to be
    // rejected, and empty text is an error instead of a default.
    for (const char* bad : {"", "Verbose", "Debug ", "Nonee"}) {
        EXPECT_TRUE(throws_orvik([&] { str_to_vl(bad); }, OrvikErrorCode::ERR_PARAMETER_GENERAL,
                                 "Could not convert string to VerboseLevel", kFile, "str_to_vl"))
            << '"' << bad << '"';
    }
    EXPECT_EQ(vl_to_str(VerboseLevel::None), "None");
    EXPECT_EQ(vl_to_str(VerboseLevel::Basic), "Basic");
    EXPECT_EQ(vl_to_str(VerboseLevel::Debug), "Debug");
    // The reverse direction does not throw: a value without a name gives empty text.
    EXPECT_EQ(vl_to_str(static_cast<VerboseLevel>(3)), "");
}

TEST(StringUtils, VerboseLevelFromTokens) {
    // The first token is the keyword and the second the level, so a keyword standing alone means
    // None.
    EXPECT_EQ(get_vl_from_tokens({"verbose"}), VerboseLevel::None);
    EXPECT_EQ(get_vl_from_tokens({"verbose", "basic"}), VerboseLevel::Basic);
    // The conversion error comes through unchanged, which is why the expected function is
    // str_to_vl and not get_vl_from_tokens.
    EXPECT_TRUE(throws_orvik(
        [] {
            get_vl_from_tokens({"verbose", "loud"});
        },
        OrvikErrorCode::ERR_PARAMETER_GENERAL, "Could not convert string to VerboseLevel", kFile,
        "str_to_vl"));
    // Too many tokens is reported with the first token, here "a", to identify the offending input
    // line; an empty list has no such token and gets its own code and message.
    EXPECT_TRUE(throws_orvik(
        [] {
            get_vl_from_tokens({"a", "b", "c"});
        },
        OrvikErrorCode::ERR_GENERAL, "More tokens than expected were given on line starting with: a", kFile,
        "get_vl_from_tokens"));
    EXPECT_TRUE(throws_orvik([] { get_vl_from_tokens({}); }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                             "No tokens were given.", kFile, "get_vl_from_tokens"));
}

TEST(StringUtils, TimeUnitTexts) {
    EXPECT_EQ(time_unit_to_str(TimeUnit::Seconds), "seconds");
    EXPECT_EQ(time_unit_to_str(TimeUnit::Minutes), "minutes");
    EXPECT_EQ(time_unit_to_str(TimeUnit::Hours), "hours");
    // Values on both sides of the named range fall back to a fixed text and do not throw.
    EXPECT_EQ(time_unit_to_str(static_cast<TimeUnit>(3)), "Undefined Time Unit");
    EXPECT_EQ(time_unit_to_str(static_cast<TimeUnit>(-1)), "Undefined Time Unit");
}

TEST(StringUtils, CaseMappingTouchesAsciiLettersOnly) {
    struct Case {
        std::string text;
        std::string upper;
        std::string lower;
    };
    // The characters @ [ ` { are the direct ASCII neighbours of A, Z, a and z, so a range check
    // that is off by one would alter them. The strings with a zero byte pass their length
    // explicitly, because construction from a plain literal would stop at that byte.
    const Case cases[] = {
        {"", "", ""},
        {"abcXYZ", "ABCXYZ", "abcxyz"},
        {"a1-b_2.c@[`{", "A1-B_2.C@[`{", "a1-b_2.c@[`{"},
        {"\xe4\xf6\xfc\xc4 z\xff", "\xe4\xf6\xfc\xc4 Z\xff",
         "\xe4\xf6\xfc\xc4 z\xff"}, // bytes above 127 stay
        {std::string("a\0b", 3), std::string("A\0B", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        std::string up = c.text;
        to_upper(up);
        EXPECT_EQ(up, c.upper) << c.text;
        std::string low = c.text;
        to_lower(low);
        EXPECT_EQ(low, c.lower) << c.text;
    }
}

TEST(StringUtils, EqualsIgnoreCase) {
    struct Case {
        std::string a;
        std::string b;
        bool equal;
    };
    // The bytes e4 and c4 differ by 0x20, just as an ASCII letter pair does, so they would compare
    // equal if the folding were not limited to ASCII.
    const Case cases[] = {
        {"", "", true},
        {".qyv", ".QYV", true},
        {"StartSplineData", "startsplinedata", true},
        {"abc", "abd", false},
        {"abc", "ab", false},
        {"\xe4", "\xc4", false},               // no folding above 127
        {std::string("ab\0x", 4), "AB", true}, // compared up to the first zero byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(equals_ignore_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
        // Swapped operands must agree, which matters for rows of unequal length such as "abc" and
        // "ab".
        EXPECT_EQ(equals_ignore_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
    }
}

TEST(StringUtils, DigitsAndUnsignedParsing) {
    struct DigitCase {
        const char* text;
        bool digits;
    };
    const DigitCase digitCases[] = {{"", false},   {"0123", true}, {"-1", false},
                                    {" 1", false}, {"1.0", false}, {"12a", false}};
    for (const auto& c : digitCases) {
        EXPECT_EQ(is_all_digits(c.text), c.digits) << '"' << c.text << '"';
    }

    struct NumberCase {
        const char* text;
        std::uint64_t ull;
        std::uint32_t ul;
    };
    // The prefix picks the base, so "010" is octal 8. Text without a number gives 0 and is not an
    // error. Values too large saturate: 4294967296 is one above the 32-bit maximum and becomes
    // 4294967295 in str_to_ul, while str_to_ull still holds it. "-1" ends at the maximum of both
    // widths.
    const NumberCase numberCases[] = {
        {"0x1F", 31, 31},
        {"010", 8, 8},
        {"abc", 0, 0},
        {"  12", 12, 12},
        {"-1", UINT64_MAX, 4294967295u},
        {"4294967296", 4294967296ull, 4294967295u},
        {"18446744073709551616", UINT64_MAX, 4294967295u},
    };
    for (const auto& c : numberCases) {
        EXPECT_EQ(str_to_ull(c.text), c.ull) << c.text;
        EXPECT_EQ(str_to_ul(c.text), c.ul) << c.text;
    }
}

TEST(StringUtils, AxisWords) {
    struct Case {
        const char* text;
        int axis;
    };
    const Case good[] = {{"x", 0}, {"X", 0}, {"y", 1}, {"Y", 1},  {"z", 2}, {"Z", 2},
                         {"0", 0}, {"1", 1}, {"2", 2}, {"00", 0}, {"02", 2}};
    for (const auto& c : good) {
        EXPECT_EQ(str_to_axis(c.text), c.axis) << c.text;
    }
    // Signs, blanks and the 0x prefix are refused here although str_to_ull reads such forms, so
    // "0x1" is not axis 1. "4294967296" would turn into axis 0 if it were cut to 32 bits.
    for (const char* bad : {"3", "", " 1", "+1", "-0", "0x1", "010", "w", "xy", "1.0", "4294967296"}) {
        EXPECT_TRUE(throws_orvik([&] { str_to_axis(bad); }, OrvikErrorCode::ERR_GENERAL,
                                 "Could not convert axis string.", kFile, "str_to_axis"))
            << '"' << bad << '"';
    }
}

TEST(StringUtils, SubVec) {
    const Tokens abc = {"a", "b", "c"};
    struct Case {
        std::uint32_t start;
        std::uint32_t end;
        Tokens expected;
    };
    // The end index is inclusive: 0..2 takes three elements and 1..1 takes one. A start beyond the
    // end gives an empty result, even when the start itself lies outside the vector, as in 5..2.
    const Case cases[] = {{0, 2, {"a", "b", "c"}}, {1, 1, {"b"}}, {2, 1, {}}, {5, 2, {}}};
    for (const auto& c : cases) {
        EXPECT_EQ(sub_vec(abc, c.start, c.end), c.expected) << c.start << ".." << c.end;
    }
    // With three elements, 3 is the first invalid end. The largest 32-bit value guards the bounds
    // check against computing end + 1, which would wrap to 0 and pass.
    for (const std::uint32_t end : {3u, 4294967295u}) {
        EXPECT_TRUE(throws_orvik([&] { sub_vec(abc, 0, end); }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                                 "End index exceeds size.", kFile, "sub_vec"))
            << end;
    }
    // An inclusive end of 0 already needs one element, so an empty vector has no valid range.
    EXPECT_TRUE(throws_orvik([] { sub_vec({}, 0, 0); }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                             "End index exceeds size.", kFile, "sub_vec"));
}

TEST(StringUtils, TokensToDoublesAndJoin) {
    // Conversion is lenient: leading blanks are skipped, trailing letters ignored, and "x" becomes
    // 0 without an error, so the result keeps one number per token.
    EXPECT_EQ(tokens_to_doubles({"1e3", " 5", "5abc", "x", "-2.5"}),
              (std::vector<double>{1000, 5, 5, 0, -2.5}));
    EXPECT_TRUE(tokens_to_doubles({}).empty());

    struct Case {
        Tokens tokens;
        std::string joined;
    };
    // Empty tokens keep their separator, hence the two blanks in "a  b". An empty list and a list
    // holding one empty token both join to empty text, so joining cannot be undone.
    const Case cases[] = {
        {{}, ""}, {{"one"}, "one"}, {{"a", "b"}, "a b"}, {{"a", "", "b"}, "a  b"}, {{""}, ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(join_tokens(c.tokens), c.joined) << '[' << c.joined << ']';
    }
}

TEST(StringUtils, DoubleTextHasSeventeenDigits) {
    struct Case {
        double value;
        const char* text;
    };
    // Seventeen significant digits are enough to read the same double back, at the price of 0.1
    // showing its rounding error. Trailing zeros are dropped. The exponent form starts below
    // 0.0001 and from 1e17 on, where the integer would need eighteen digits.
    const Case cases[] = {
        {0.1, "0.10000000000000001"},
        {1.0, "1"},
        {1e21, "1e+21"},
        {3.0, "3"},
        {0.25, "0.25"},
        {-0.5, "-0.5"},
        {1e-5, "1.0000000000000001e-05"},
        {1e16, "10000000000000000"},
        {1e17, "1e+17"},
        {0.0001, "0.0001"},
        {0.0, "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_string(c.value), c.text);
    }
}

TEST(StringUtils, CloseAsciiStreamHelper) {
    // Declared before the stream so that it is destroyed after it.
    const OrvikTest::ScratchDir dir;
    std::ofstream file(dir.path() / "out.txt");
    ASSERT_TRUE(file.is_open());
    close_ascii_stream_helper(&file);
    EXPECT_FALSE(file.is_open());
    EXPECT_FALSE(file.fail());
    close_ascii_stream_helper(&file); // closing again only sets the failure bit
    EXPECT_TRUE(file.fail());

    // Only file streams can be closed this way; a string stream, std::cout and a null pointer end
    // in the same error.
    std::ostringstream text;
    EXPECT_TRUE(throws_orvik([&] { close_ascii_stream_helper(&text); }, OrvikErrorCode::ERR_GENERAL,
                             "Could not cast ASCII stream.", kFile, "close_ascii_stream_helper"));
    EXPECT_TRUE(throws_orvik([] { close_ascii_stream_helper(&std::cout); }, OrvikErrorCode::ERR_GENERAL,
                             "Could not cast ASCII stream.", kFile, "close_ascii_stream_helper"));
    EXPECT_TRUE(throws_orvik([] { close_ascii_stream_helper(nullptr); }, OrvikErrorCode::ERR_GENERAL,
                             "Could not cast ASCII stream.", kFile, "close_ascii_stream_helper"));
}

} // namespace stringutils_test

// Stands outside the namespace above, so its aliases and kFile are not visible here.
TEST(StringUtils, QuoteWordKeepsAtMostTheFirstBytesAndEscapesControlBytes) {
    const struct {
        std::string word;
        std::size_t limit;
        std::string expected;
    } cases[] = {
        {"", 80, "\"\""},
        {"abc", 80, "\"abc\""},
        {std::string(80, 'w'), 80, "\"" + std::string(80, 'w') + "\""},
        {std::string(81, 'w'), 80, "\"" + std::string(80, 'w') + "\"... (81 bytes)"},
        {std::string(1 << 20, 'w'), 80, "\"" + std::string(80, 'w') + "\"... (1048576 bytes)"},
        {"abcdef", 3, "\"abc\"... (6 bytes)"},
        // Control bytes are escaped; the limit counts the word's own bytes.
        {std::string("a\0b", 3), 80, "\"a\\x00b\""},
        {"\x01\x1f \x7f~\x80\xff", 80, "\"\\x01\\x1f \\x7f~\x80\xff\""},
        {"\x1b[31mred\r\n", 80, "\"\\x1b[31mred\\x0d\\x0a\""},
        {std::string(100, '\0'), 2, "\"\\x00\\x00\"... (100 bytes)"},
    };
    for (const auto& c : cases) {
        // Prints the size instead of the word, which may be a megabyte long or hold control bytes.
        EXPECT_EQ(quote_word(c.word, c.limit), c.expected) << c.word.size() << " bytes, limit " << c.limit;
    }
}
