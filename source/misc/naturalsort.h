// Natural order of texts, the order of every sorted file listing: digit runs compare by their
// numeric value, so "Tow2" comes before "Tow10". All nine pairings of std::string, char* and const
// char* forward to natural_compare_cstr; pointers must not be null.
#pragma once

#include <string>

// Compares two zero-terminated texts (neither pointer may be null), reading each up to its first zero
// byte. Returns a negative value when l sorts first, a positive one when r does, 0 only when the texts
// are byte-for-byte equal; throws nothing. The rules:
// - outside digit runs, characters compare by their code taken as signed 8-bit values, and the
//   difference of the first unequal pair is returned ("a" against "c" gives -2), so upper case
//   sorts before lower case; a digit sorts before any non-digit (-1 or +1);
// - two digit runs compare by value, of any length and without wrapping; leading zeros do not
//   count; unequal values give -1 or +1;
// - a text that is a prefix of the other sorts first (-1 or +1);
// - texts that are equivalent by these rules (they differ only in leading zeros, "x01" and "x1")
//   are ordered by their bytes as unsigned values (-1 or +1), so the order is total: a sorted
//   listing never depends on the order the entries came in.
int natural_compare_cstr(const char* l, const char* r);

// natural_compare_cstr on the two texts, in any pairing of std::string, char* and const char*.
inline int natural_compare(const std::string& l, const std::string& r) {
    return natural_compare_cstr(l.c_str(), r.c_str());
}
inline int natural_compare(const std::string& l, char* r) {
    return natural_compare_cstr(l.c_str(), r);
}
inline int natural_compare(const std::string& l, const char* r) {
    return natural_compare_cstr(l.c_str(), r);
}
inline int natural_compare(char* l, const std::string& r) {
    return natural_compare_cstr(l, r.c_str());
}
inline int natural_compare(char* l, char* r) {
    return natural_compare_cstr(l, r);
}
inline int natural_compare(char* l, const char* r) {
    return natural_compare_cstr(l, r);
}
inline int natural_compare(const char* l, const std::string& r) {
    return natural_compare_cstr(l, r.c_str());
}
inline int natural_compare(const char* l, char* r) {
    return natural_compare_cstr(l, r);
}
inline int natural_compare(const char* l, const char* r) {
    return natural_compare_cstr(l, r);
}

// Strict total order: true when natural_compare(l, r) is negative.
struct NaturalLess {
    bool operator()(const std::string& l, const std::string& r) const { return natural_compare(l, r) < 0; }
};
