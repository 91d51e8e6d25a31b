/*
 * Walks one cursor through each text in step, alternating between single characters and whole
 * digit runs, until the first difference decides. compare_digit_runs moves both cursors by
 * reference, so the walk resumes just past equal runs. Texts that still tie are compared again
 * from their starts by byte_order.
 */
#include "source/misc/naturalsort.h"

#include <cstring>

namespace {

bool is_digit(signed char c) {
    return c >= '0' && c <= '9';
}

// Compares the digit runs starting at l and r by value and moves both cursors past their runs.
int compare_digit_runs(const char*& l, const char*& r) {
    // A run of only zeros ends up empty here, so "0" and "000" tie.
    while (*l == '0') {
        ++l;
    }
    while (*r == '0') {
        ++r;
    }
    const char* lStart = l;
    const char* rStart = r;
    while (is_digit(static_cast<signed char>(*l))) {
        ++l;
    }
    while (is_digit(static_cast<signed char>(*r))) {
        ++r;
    }
    const auto lLength = l - lStart;
    const auto rLength = r - rStart;
    if (lLength != rLength) {
        return lLength < rLength ? -1 : 1; // without leading zeros, more digits is larger
    }
    // At equal length, digit order is numeric order, so no conversion can overflow.
    const int order = std::memcmp(lStart, rStart, static_cast<std::size_t>(lLength));
    return (order > 0) - (order < 0);
}

int byte_order(const char* l, const char* r) {
    const int order = std::strcmp(l, r); // compares as unsigned char
    return (order > 0) - (order < 0);
}

} // namespace

int natural_compare_cstr(const char* l, const char* r) {
    const char* const lText = l;
    const char* const rText = r;
    bool numberMode = false;
    while (*l != '\0' && *r != '\0') {
        if (!numberMode) {
            while (*l != '\0' && *r != '\0') {
                // Plain char may be unsigned; the cast puts bytes above 127 before ASCII on every
                // platform.
                const auto a = static_cast<signed char>(*l);
                const auto b = static_cast<signed char>(*r);
                const bool aDigit = is_digit(a);
                const bool bDigit = is_digit(b);
                if (aDigit && bDigit) {
                    numberMode = true;
                    break;
                }
                // Tested before the codes are subtracted: "a1" precedes "a-" although '-' has the
                // smaller code.
                if (aDigit) {
                    return -1;
                }
                if (bDigit) {
                    return 1;
                }
                const int difference = static_cast<int>(a) - static_cast<int>(b);
                if (difference != 0) {
                    return difference;
                }
                ++l;
                ++r;
            }
        } else {
            const int order = compare_digit_runs(l, r);
            if (order != 0) {
                return order;
            }
            numberMode = false;
        }
    }
    if (*r != '\0') {
        return -1;
    }
    if (*l != '\0') {
        return 1;
    }
    // Both cursors are at their ends, hence the saved starts: "x01" against "x1" gives -1.
    return byte_order(lText, rText);
}
