/*
 * Supplies arithmetic on plain lists of doubles: products, distances and averages, exact and
 * tolerant ordering of points, and evenly spaced, biased or joined sequences. The functions keep
 * no state between calls and return their results by value, so they can be called in any order.
 * Those that pair two lists compare sizes before reading components, and a mismatch ends in an
 * exception; bias_vector and concat_vectors instead report on standard output and still return a
 * list. Both ordering functions rest on one comparison that also places values that are not
 * numbers, so the sorts built on it stay well defined.
 */
#include "source/misc/utility.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <numeric>

std::vector<double> midpoint(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) {
        return add_vec(a, b); // refuses the sizes
    }
    // scale_vec(add_vec(a, b), 0.5), each value summed and halved in one step, in one vector.
    std::vector<double> result;
    result.reserve(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        result.push_back((a[i] + b[i]) * 0.5);
    }
    return result;
}

double dot_product(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Coord sizes must match.");
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum += a[i] * b[i];
    }
    return sum;
}

// The squares are summed without scaling, so a single difference above about 1.3e154 already gives
// infinity. Two empty lists are at distance 0.
double distance(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Coord sizes must match.");
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = a[i] - b[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

// An empty list divides 0 by 0 and gives not-a-number rather than an error; standard_deviation
// inherits this.
double mean(const std::vector<double>& values) {
    double sum = 0.0;
    for (const double value : values) {
        sum += value;
    }
    return sum / static_cast<double>(values.size());
}

// Population form: the divisor is the number of values, not one less. For {2, 4} the mean is 3,
// the squares sum to 2 and the result is sqrt(2 / 2) = 1; a single finite value gives 0.
double standard_deviation(const std::vector<double>& values) {
    const double m = mean(values);
    double sum = 0.0;
    for (const double value : values) {
        sum += (value - m) * (value - m);
    }
    return std::sqrt(sum / static_cast<double>(values.size()));
}

// Each value weighs the same, whatever the length of its list: {{1, 2, 3}, {6}} gives 12 / 4 = 3,
// not the 4 that averaging the two list means would give. Empty inner lists add nothing.
double mean_of_all(const std::vector<std::vector<double>>& lists) {
    double sum = 0.0;
    std::size_t count = 0;
    for (const auto& list : lists) {
        for (const double value : list) {
            sum += value;
        }
        count += list.size();
    }
    return sum / static_cast<double>(count);
}

bool compare_coords(const std::vector<double>& a, const std::vector<double>& b, double tolerance) {
    if (a.size() != b.size()) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Coord sizes do not match.");
    }
    if (a.empty() || a.size() > 3) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Coord must be of size 1-3");
    }
    // The pointer overload receives one length for both arrays, so the sizes have to be proved
    // equal before this call.
    return compare_coords(a.data(), b.data(), static_cast<unsigned int>(a.size()), tolerance);
}

namespace {

// Throws unless a and b are coordinate lists of one size of 1 to 3 components.
void check_comparable(std::size_t a, std::size_t b, const char* function) {
    // The caller passes its own name so that the error names that function instead of this helper.
    if (a != b) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Coord sizes do not match.", .function = function);
    }
    if (a == 0 || a > 3) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Coord must be of size 1-3", .function = function);
    }
}

// Exact order of values, values that are not numbers last (all alike).
bool value_before(double a, double b) {
    // A plain a < b is false both ways against a not-a-number, which would make it look equal to
    // every value and break the ordering std::sort needs.
    return std::isnan(a) ? false : std::isnan(b) || a < b;
}

} // namespace

// The first differing component decides, so {1, 5} comes before {2, 0}. Equal points give false
// both ways, as a sort comparator must.
bool exact_coords_before(const std::vector<double>& a, const std::vector<double>& b) {
    check_comparable(a.size(), b.size(), "exact_coords_before");
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (value_before(a[i], b[i])) {
            return true;
        }
        if (value_before(b[i], a[i])) {
            return false;
        }
    }
    return false;
}

// Returns positions into points, sorted by tolerance run per component, then by exact value, then
// by position. Comparing points pairwise within a tolerance is not transitive and cannot drive a
// sort; fixed run numbers can.
std::vector<std::uint32_t> coordinate_run_order(const std::vector<std::vector<double>>& points,
                                                double tolerance) {
    const std::size_t n = points.size();
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    if (n == 0) {
        return order;
    }
    const std::size_t dim = points.front().size();
    for (const auto& p : points) {
        check_comparable(p.size(), dim, "coordinate_run_order");
    }
    if (n > 0xfffffffeu) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Too many points to order.");
    }
    // The runs of each component.
    std::vector<std::uint32_t> runs(n * dim);
    std::vector<std::uint32_t> byValue(n);
    for (std::size_t a = 0; a < dim; ++a) {
        std::iota(byValue.begin(), byValue.end(), 0u);
        std::stable_sort(byValue.begin(), byValue.end(), [&](std::uint32_t i, std::uint32_t j) {
            return value_before(points[i][a], points[j][a]);
        });
        // A run is measured from its first value, not from the previous one. With tolerance 0.1,
        // the values 0, 0.06 and 0.12 get runs 0, 0 and 1, because 0 < 0.12 - 0.1. Values that are
        // not numbers sort last and share one run of their own.
        std::uint32_t run = 0;
        double runStart = points[byValue.front()][a];
        for (const std::uint32_t i : byValue) {
            const double v = points[i][a];
            // The test of the tolerant coordinate order (compare_coords): v is beyond the run's start.
            if (std::isnan(v) ? !std::isnan(runStart) : runStart < v - tolerance) {
                ++run;
                runStart = v;
            }
            runs[i * dim + a] = run;
        }
    }
    std::sort(order.begin(), order.end(), [&](std::uint32_t i, std::uint32_t j) {
        for (std::size_t a = 0; a < dim; ++a) {
            if (runs[i * dim + a] != runs[j * dim + a]) {
                return runs[i * dim + a] < runs[j * dim + a];
            }
        }
        for (std::size_t a = 0; a < dim; ++a) {
            if (value_before(points[i][a], points[j][a])) {
                return true;
            }
            if (value_before(points[j][a], points[i][a])) {
                return false;
            }
        }
        // Identical points fall back to their input position, which makes the result repeatable
        // although std::sort is not stable.
        return i < j;
    });
    return order;
}

std::vector<double> STL_matrix_vector_multiply(const std::vector<std::vector<double>>& matrix,
                                               const std::vector<double>& v) {
    // Every row is checked, not only the first: a narrower row would be read past its end.
    for (const auto& row : matrix) {
        if (row.size() != v.size()) {
            ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Coord sizes must match.");
        }
    }
    std::vector<double> result;
    result.reserve(matrix.size());
    for (const auto& row : matrix) {
        double sum = 0.0;
        for (std::size_t j = 0; j < v.size(); ++j) {
            sum += row[j] * v[j];
        }
        result.push_back(sum);
    }
    return result;
}

double kronecker_delta(int i, int j) {
    return i == j ? 1.0 : 0.0;
}

// n counts intervals, so n + 1 values come back: linspace(0, 1, 4) gives 0, 0.25, 0.5, 0.75, 1.
// With n = 0 the loop, and its division by n, is skipped and only end remains.
std::vector<double> linspace(double start, double end, int n) {
    if (n < 0) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Interval count must not be negative.");
    }
    std::vector<double> values(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i < n; ++i) {
        const double q = static_cast<double>(i) / static_cast<double>(n);
        values[static_cast<std::size_t>(i)] = start + (end - start) * q;
    }
    // Stored directly so that the last value equals end exactly, free of rounding.
    values.back() = end;
    return values;
}

std::vector<std::vector<double>> linspace(const std::vector<double>& start, const std::vector<double>& end,
                                          int n) {
    if (n < 0) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Interval count must not be negative.");
    }
    // The loop reads end at every index of start, so end must have at least as many components.
    if (end.size() < start.size()) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Coord sizes must match.");
    }
    std::vector<std::vector<double>> points;
    points.reserve(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i < n; ++i) {
        const double q = static_cast<double>(i) / static_cast<double>(n);
        std::vector<double> point(start.size());
        for (std::size_t k = 0; k < start.size(); ++k) {
            point[k] = start[k] + (end[k] - start[k]) * q;
        }
        points.push_back(std::move(point));
    }
    points.push_back(end);
    return points;
}

std::vector<double> make_coord(double x) {
    return {x};
}

std::vector<double> make_coord(double x, double y) {
    return {x, y};
}

std::vector<double> make_coord(double x, double y, double z) {
    return {x, y, z};
}

std::vector<std::vector<double>> quad_corner_coords(double x0, double y0, double x1, double y1, double x2,
                                                    double y2, double x3, double y3) {
    return {{x0, y0}, {x1, y1}, {x2, y2}, {x3, y3}};
}

std::vector<double> bias_vector(double BiasFactor, const std::vector<double>& values) {
    const double f = BiasFactor;
    // An out-of-range factor yields the input unchanged plus a printed message; nothing is thrown.
    if (f > 1.0 || f < -1.0) {
        std::cout << "!!!ERROR!!! bias_vector() : Input value for BiasFactor must be between in range [-1,1]."
                  << std::endl
                  << "                            Returning unmodified vector." << std::endl;
        return values;
    }
    if (values.empty()) {
        std::cout << "!!!ERROR!!! bias_vector() : Cannot bias an empty vector!" << std::endl
                  << "                            Returning empty vector." << std::endl;
        return values;
    }
    std::vector<double> result = values;
    const double a = values.front();
    const double b = values.back();
    // Maps the inner values through a quadratic that fixes both ends and has slope 1 + f at a and
    // 1 - f at b, hence the limit of 1 on |f|: beyond it the values could turn back. For {0, 5,
    // 10} and f = 0.5, g = -0.05, p = -1.25 and c = 1.5, so 5 becomes 6.25.
    for (std::size_t i = 1; i + 1 < result.size(); ++i) {
        const double x = result[i];
        const double g = -f / (b - a);
        const double p = g * (x * x - a * a);
        const double c = ((b - a) + f * a + f * b) / (b - a);
        result[i] = a + (p + c * (x - a));
    }
    return result;
}

std::vector<double> concat_vectors(const std::vector<std::vector<double>>& parts) {
    std::vector<double> result;
    if (parts.empty()) {
        return result;
    }
    result = parts.front();
    for (std::size_t p = 1; p < parts.size(); ++p) {
        const auto& part = parts[p];
        if (part.empty()) {
            continue;
        }
        auto first = part.begin();
        // Drops a joint value shared by neighbouring parts: {0, 1} and {1, 2} give {0, 1, 2}. From
        // magnitude 0.5 upwards doubles lie further apart than 1e-16, so there only equal values
        // match.
        if (!result.empty() && std::fabs(result.back() - part.front()) < 1e-16) {
            ++first;
        }
        result.insert(result.end(), first, part.end());
    }
    if (result.size() < 2) {
        return result;
    }
    // The first two values set the expected direction, and equal ones count as decreasing. Equal
    // neighbours later on pass; each step the wrong way prints a warning, but the list is returned
    // as joined.
    const bool increasing = result[1] > result[0];
    for (std::size_t i = 1; i < result.size(); ++i) {
        if ((increasing && result[i - 1] > result[i]) || (!increasing && result[i] > result[i - 1])) {
            std::cout << "!!!WARNING!!! - concat_vectors() - " << std::endl
                      << "Values in result vector are not all monitonically increasing or decreasing."
                      << std::endl;
        }
    }
    return result;
}

std::string int_to_string(int value) {
    std::ostringstream out;
    // A new stream takes the global locale, which may group digits, turning 1234567 into
    // "1,234,567"; the classic locale prevents that.
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}
