// Coordinate and vector helpers of the mesh library, at global scope: element-wise sums and
// differences, dot and cross products, lengths and distances, unit vectors, means and spreads of
// value lists, evenly spaced values, the tolerant lexicographic order of coordinates, small
// coordinate constructors, and hash_vector, the order-dependent 64-bit hash of node lists.
//
// A coordinate is a std::vector<double> of one to three values (x, y, z); a fixed vector is a
// std::array<double,3>, a projected point a std::array<double,2>; a matrix is a list of rows.
// Inputs are taken by constant reference, results returned by value (normalize works in place).
//
// Failures: the functions that combine two coordinates check their sizes before any arithmetic and
// throw OrvikMesh::OrvikException with ERR_PARAMETER_INVALID_VALUE, an empty class name and the
// function's own name; normalize refuses a zero-length vector the same way. Empty lists are not
// refused: their means are 0/0 (not-a-number). bias_vector and concat_vectors report on standard
// output instead of throwing.
#pragma once

#include "common/utility/orvikexception.h"
#include "common/utility/stringutils.h"

#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <locale>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

// a + b element by element. Sizes differ: throws "Coord sizes must match.".
template <class V>
V add_vec(const V& a, const V& b) {
    if (a.size() != b.size()) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Coord sizes must match.");
    }
    V result = a;
    for (std::size_t i = 0; i < result.size(); ++i) {
        result[i] += b[i];
    }
    return result;
}

// a - b element by element. Sizes differ: throws "Coord sizes must match.".
template <class V>
V subtract_vec(const V& a, const V& b) {
    if (a.size() != b.size()) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Coord sizes must match.");
    }
    V result = a;
    for (std::size_t i = 0; i < result.size(); ++i) {
        result[i] -= b[i];
    }
    return result;
}

// v with every value multiplied by s.
template <class V>
V scale_vec(const V& v, double s) {
    V result = v;
    for (auto& value : result) {
        value *= s;
    }
    return result;
}

// a x b of two three-component vectors (both std::vector<double> or both std::array<double,3>).
// Either size not 3: throws "Coord sizes must be 3.".
template <class V>
V cross_product(const V& a, const V& b) {
    if (a.size() != 3 || b.size() != 3) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Coord sizes must be 3.");
    }
    V result = a;
    result[0] = a[1] * b[2] - a[2] * b[1];
    result[1] = a[2] * b[0] - a[0] * b[2];
    result[2] = a[0] * b[1] - a[1] * b[0];
    return result;
}

// Euclidean length: the square root of the sum of the squares, summed in index order.
template <class V>
double magnitude(const V& v) {
    double sum = 0.0;
    for (const double value : v) {
        sum += value * value;
    }
    return std::sqrt(sum);
}

// Divides v in place by its magnitude (computed once). A vector of length zero has no direction:
// throws ERR_PARAMETER_INVALID_VALUE "Cannot normalize a vector of zero length." and leaves v as
// it was.
template <class V>
void normalize(V& v) {
    const double length = magnitude(v);
    if (length == 0.0) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Cannot normalize a vector of zero length.");
    }
    for (auto& value : v) {
        value /= length;
    }
}

// Component-wise mean of fixed-size points (std::array<double,N>); all zero for an empty list.
template <class P>
P mean_coord(const std::vector<P>& points) {
    P result{};
    if (points.empty()) {
        return result;
    }
    for (const auto& point : points) {
        for (std::size_t i = 0; i < result.size(); ++i) {
            result[i] += point[i];
        }
    }
    const double count = static_cast<double>(points.size());
    for (auto& value : result) {
        value /= count;
    }
    return result;
}

// Decimal text of an integer ("4000000000" for 4000000000u), written through a string stream with
// default formatting in the "C" locale. (The text of a double is to_string(const double&) of
// stringutils.h.)
template <std::integral T>
std::string to_string(const T& value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << +value;
    return out.str();
}

namespace orvik_detail {

// 64-bit FNV-1a over the eight little-endian bytes of w.
constexpr std::uint64_t fnv1a_64(std::uint64_t w) noexcept {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (int byte = 0; byte < 8; ++byte) {
        h ^= (w >> (8 * byte)) & 0xffULL;
        h *= 0x100000001b3ULL;
    }
    return h;
}

// A pointer by its address, a signed integer by sign extension, an unsigned one by zero extension.
template <class E>
std::uint64_t widen_for_hash(const E& e) noexcept {
    if constexpr (std::is_pointer_v<E>) {
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(e));
    } else if constexpr (std::is_signed_v<E>) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(e));
    } else {
        return static_cast<std::uint64_t>(e);
    }
}

} // namespace orvik_detail

// Hash of a list of node pointers or integers, the same on every platform: seed = element count;
// for each element in order, seed ^= fnv1a_64(widened element) + 0x9e3779b9 + (seed << 6) +
// (seed >> 2), all modulo 2^64. Depends on the order of the elements, so node lists are sorted
// (by pointer value) before hashing. Pointer hashes hold within one run only. The empty list
// gives 0; the unsigned int list {0} gives 0xa8c7f832c651b3bf.
template <class E>
requires(std::is_pointer_v<E> || std::is_integral_v<E>) std::size_t
    hash_vector(const std::vector<E>& values) {
    static_assert(sizeof(std::size_t) == 8, "hash values are 64 bits wide");
    std::uint64_t seed = values.size();
    for (const E& e : values) {
        const std::uint64_t h = orvik_detail::fnv1a_64(orvik_detail::widen_for_hash(e));
        seed ^= h + 0x9e3779b9ULL + (seed << 6) + (seed >> 2);
    }
    return static_cast<std::size_t>(seed);
}

// (a + b) * 0.5 by add_vec and scale_vec. Sizes differ: add_vec throws "Coord sizes must match.".
std::vector<double> midpoint(const std::vector<double>& a, const std::vector<double>& b);

// Sum of a[i] * b[i] from 0.0 in index order. Sizes differ: throws "Coord sizes must match.".
double dot_product(const std::vector<double>& a, const std::vector<double>& b);

// Euclidean distance, summed from 0.0 in index order. Sizes differ: throws "Coord sizes must match.".
double distance(const std::vector<double>& a, const std::vector<double>& b);

// Arithmetic mean (not-a-number for an empty list).
double mean(const std::vector<double>& values);

// Population standard deviation: sqrt(sum (x - mean)^2 / count).
double standard_deviation(const std::vector<double>& values);

// Mean of every value of every inner list.
double mean_of_all(const std::vector<std::vector<double>>& lists);

// Tolerant lexicographic "a before b" with tolerance t: the first component whose values differ by
// t or more decides (a_i < b_i - t); components within t (|a_i - b_i| < t) pass to the next one.
// Coordinates within t in every component are equivalent, and so are coordinates whose first
// undecided component differs by exactly t. Sizes differ: throws "Coord sizes do not match.";
// size outside 1..3: throws "Coord must be of size 1-3".
bool compare_coords(const std::vector<double>& a, const std::vector<double>& b, double tolerance);

// Exact lexicographic "a before b": the first component in which they differ decides; values that are
// not numbers come after all numbers and are alike, -0 and +0 are alike. A strict weak order (unlike
// compare_coords), for ordered containers of coordinates. Sizes as compare_coords: sizes differ: throws
// "Coord sizes do not match."; size outside 1..3: throws "Coord must be of size 1-3".
bool exact_coords_before(const std::vector<double>& a, const std::vector<double>& b);

// The tolerant coordinate order made a strict order, over a list of points: along each component the
// values, sorted exactly, are cut into runs (a value more than `tolerance` above the first value of its
// run starts the next run, so values that differ by rounding noise share a run and a run never spans more
// than the tolerance; values that are not numbers form the last run); the points are ordered by their
// runs component after component, then exactly (exact_coords_before), then by their position in the
// list. Returns the positions in that order. It depends on the values only, not on the order of the list
// (except among exactly equal points). Points of different sizes or of a size outside 1..3 throw as
// compare_coords does.
std::vector<std::uint32_t> coordinate_run_order(const std::vector<std::vector<double>>& points,
                                                double tolerance);

// The same order on plain arrays of dim (1 to 3; larger counts as 3) components, unchecked: for hot
// loops over coordinates kept side by side.
inline bool compare_coords(const double* a, const double* b, unsigned int dim, double t) {
    switch (dim) {
    case 1:
        return a[0] < b[0] - t;
    case 2:
        return a[0] < b[0] - t || (std::fabs(a[0] - b[0]) < t && a[1] < b[1] - t);
    default:
        return a[0] < b[0] - t || (std::fabs(a[0] - b[0]) < t && a[1] < b[1] - t) ||
               (std::fabs(a[0] - b[0]) < t && std::fabs(a[1] - b[1]) < t && a[2] < b[2] - t);
    }
}

// One value per row: sum over j of row[j] * v[j] from 0.0. A row whose width differs from the size
// of v throws "Coord sizes must match.". No rows give an empty result.
std::vector<double> STL_matrix_vector_multiply(const std::vector<std::vector<double>>& matrix,
                                               const std::vector<double>& v);

// 1.0 when i == j, else 0.0.
double kronecker_delta(int i, int j);

// n + 1 values from start to end: entry i < n is start + (end - start) * (i / n), the last is end
// exactly; n == 0 gives {end}. A negative n throws ERR_PARAMETER_INVALID_VALUE
// "Interval count must not be negative.".
std::vector<double> linspace(double start, double end, int n);

// n + 1 points from start to end, component by component over the components of start; the last
// point is a copy of end. end shorter than start throws "Coord sizes must match."; a negative n
// throws as the value form.
std::vector<std::vector<double>> linspace(const std::vector<double>& start, const std::vector<double>& end,
                                          int n);

// A coordinate vector of the given components, in that order (1, 2 or 3 entries).
std::vector<double> make_coord(double x);
std::vector<double> make_coord(double x, double y);
std::vector<double> make_coord(double x, double y, double z);

// The four points {x0, y0}, {x1, y1}, {x2, y2}, {x3, y3} in that order.
std::vector<std::vector<double>> quad_corner_coords(double x0, double y0, double x1, double y1, double x2,
                                                    double y2, double x3, double y3);

// Biased copy of values: with a the first and b the last value, every interior x becomes
// x + f (x - a)(b - x) / (b - a) (evaluated in the documented four steps); f > 0 moves values of an
// increasing list towards its end. f outside [-1, 1] prints "!!!ERROR!!! ..." lines and returns
// the values unchanged; an empty list prints its own error lines and returns the empty list.
std::vector<double> bias_vector(double BiasFactor, const std::vector<double>& values);

// The parts joined in order; a part whose first value lies within 1e-16 of the current last value
// loses that first value. Every position where the result stops being monotonic (in the direction
// of its first two values) prints a "!!!WARNING!!! - concat_vectors() - " line pair. No parts give
// an empty result; empty parts add nothing.
std::vector<double> concat_vectors(const std::vector<std::vector<double>>& parts);

// Decimal text of value, with a leading minus sign when negative.
std::string int_to_string(int value);
