#include "source/misc/naturalsort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

int sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(NaturalSort, CompareTable) {
    struct Case {
        const char* l;
        const char* r;
        int expected; // exact value where the text mode gives a character difference, else the sign
        bool exact;
    };
    const Case cases[] = {
        {"a2", "a10", -1, false},
        {"a1", "a1b", -1, false}, // prefix first
        {"a", "a0", -1, false},
        {"a1", "a.", -1, false}, // digit before non-digit, though '.' has the smaller code
        {"a ", "a1", 1, false},
        {"a", "c", -2, true},        // character difference
        {"B", "a", 'B' - 'a', true}, // upper case before lower case
        {"", "", 0, true},
        {"", "a", -1, false},
        {"abc", "abc", 0, true},
        {"Tow007.qyv", "Tow7.qyv", -1, false}, // equal values: byte order ('0' < '7')
        {"x01", "x1", -1, false},
        {"x001", "x01", -1, false},
        {"x0", "x00", -1, false},
        {"x00y", "x0y", -1, false},      // 'y' after '0' at the first differing byte
        {"x3000000000", "x1", 1, false}, // runs beyond 32 bits compare by value
        {"x4294967296", "x4294967295", 1, false},
        {"x4294967296", "x0", 1, false}, // would wrap to 0 in 32 bits
        {"x18446744073709551616", "x18446744073709551615", 1, false},
        {"x99999999999999999999999", "x100000000000000000000000", -1, false},
        {"x000000000000000000000012", "x13", -1, false},
        {"a10b2", "a10b10", -1, false},
        {"a10b", "a9c", 1, false},
        {"1", "a", -1, false},
        {"\xe4", "a", static_cast<signed char>('\xe4') - 'a', true}, // bytes read as signed values
    };
    for (const auto& c : cases) {
        const int forward = natural_compare(c.l, c.r);
        const int backward = natural_compare(c.r, c.l);
        if (c.exact) {
            EXPECT_EQ(forward, c.expected) << c.l << " vs " << c.r;
            EXPECT_EQ(backward, -c.expected) << c.r << " vs " << c.l;
        } else {
            EXPECT_EQ(sign(forward), c.expected) << c.l << " vs " << c.r;
            EXPECT_EQ(sign(backward), -c.expected) << c.r << " vs " << c.l;
        }
    }
}

TEST(NaturalSort, AllNinePairingsAgree) {
    std::string ls = "a2";
    std::string rs = "a10";
    char* lm = ls.data();
    char* rm = rs.data();
    const char* lc = "a2";
    const char* rc = "a10";
    const int results[] = {
        natural_compare(ls, rs), natural_compare(ls, rm), natural_compare(ls, rc),
        natural_compare(lm, rs), natural_compare(lm, rm), natural_compare(lm, rc),
        natural_compare(lc, rs), natural_compare(lc, rm), natural_compare(lc, rc),
    };
    for (const int r : results) {
        EXPECT_LT(r, 0);
    }
    // A standard string is read up to its first zero byte.
    EXPECT_EQ(natural_compare(std::string("ab\0c", 4), "ab"), 0);
    EXPECT_TRUE(NaturalLess()("a2", "a10"));
    EXPECT_FALSE(NaturalLess()("a10", "a2"));
    EXPECT_FALSE(NaturalLess()("a2", "a2"));
}

TEST(NaturalSort, SortedOrderDoesNotDependOnInputOrder) {
    const std::vector<std::string> sorted = {
        "Tow001.qyv", "Tow01.qyv",         "Tow1.qyv",
        "Tow2.qyv",   "Tow02a.qyv",        "Tow2a.qyv",
        "Tow10.qyv",  "Tow4294967296.qyv", "Tow18446744073709551617.qyv",
        "Tow_b.qyv",  "tow1.qyv",
    };
    std::mt19937 random(12345);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::string> shuffled = sorted;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        std::sort(shuffled.begin(), shuffled.end(), NaturalLess());
        EXPECT_EQ(shuffled, sorted) << "round " << round << " (seed 12345)";
    }
}

} // namespace
