#include "common/math/curvefit/spatialfit.h"

#include "source/misc/orvikexception.h"

#include <cmath>
#include <limits>

namespace OrvikMath {

std::vector<double> SpatialFit::initialize(const std::vector<std::vector<double>>& points) {
    if (points.size() < 3) {
        ORVIK_THROW_CLASS(ERR_GENERAL, "More than three points are required.");
    }
    const std::size_t numCoords = points.front().size();
    if (numCoords == 0 || numCoords > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        ORVIK_THROW_CLASS(ERR_PARAMETER_INVALID_VALUE, "The points must have at least one coordinate.");
    }
    std::vector<double> t = MultivariateCurveFit::initialize(transpose_points(points));
    dimension = static_cast<std::int32_t>(numCoords);
    variableIndices.clear(); // the fields they named are gone
    return t;
}

std::vector<std::vector<double>>
SpatialFit::transpose_points(const std::vector<std::vector<double>>& points) {
    if (points.empty()) {
        return {};
    }
    const std::size_t numCoords = points.front().size();
    std::vector<std::vector<double>> lists(numCoords, std::vector<double>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (points[i].size() < numCoords) {
            ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                        "Point " + std::to_string(i) + " has fewer coordinates than the first point.");
        }
        for (std::size_t j = 0; j < numCoords; ++j) {
            lists[j][i] = points[i][j];
        }
    }
    return lists;
}

void SpatialFit::add_scalar_to_fit(const std::string& name, const std::vector<double>& values) {
    if (!is_initialized()) {
        ORVIK_THROW(ERR_GENERAL, "The object must be initialized first.");
    }
    const std::uint64_t index = get_num_variables();
    add_variable(values);
    variableIndices[name] = index;
}

std::vector<double> SpatialFit::get_point(double t) const {
    std::vector<double> point(static_cast<std::size_t>(dimension));
    for (int i = 0; i < dimension; ++i) {
        point[static_cast<std::size_t>(i)] = eval_variable(t, i);
    }
    return point;
}

std::vector<double> SpatialFit::get_tangent(double t) const {
    if (!is_initialized()) {
        ORVIK_THROW(ERR_GENERAL, "The object must be initialized first.");
    }
    std::vector<double> tangent(static_cast<std::size_t>(dimension));
    double sum = 0.0;
    for (int i = 0; i < dimension; ++i) {
        const double d = eval_derivative_variable(t, i);
        tangent[static_cast<std::size_t>(i)] = d;
        sum += d * d;
    }
    if (!(sum > 0.0)) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                    "The tangent of the curve has no direction at t = " + std::to_string(t) + ".");
    }
    const double length = std::sqrt(sum);
    for (double& d : tangent) {
        d /= length;
    }
    return tangent;
}

double SpatialFit::get_value(double t, const std::string& name) const {
    return eval_variable(t, static_cast<int>(get_index(name)));
}

double SpatialFit::closest_parameter(const std::vector<double>& point, double tolerance) const {
    if (!is_initialized()) {
        ORVIK_THROW(ERR_GENERAL, "The object must be initialized first.");
    }
    auto distanceAt = [this, &point](double t) { return distance(point, get_point(t)); };

    // Sampling: the parameter is accumulated, so the last pass ends just below 1 and t = 1 itself
    // is not sampled; the earliest of equal distances stays the best.
    constexpr int numSamples = 100;
    const double step = 1.0 / static_cast<double>(numSamples - 1);
    double best = 0.0;
    double dBest = distanceAt(0.0);
    for (double t = step; t <= 1.0; t += step) {
        const double d = distanceAt(t);
        if (dBest > d) {
            best = t;
            dBest = d;
        }
    }

    // Bracket on the side of the nearer neighbour (outside [0, 1] the curve extrapolates).
    double low = best;
    double high = best + step;
    if (distanceAt(best + step) > distanceAt(best - step)) {
        low = best - step;
        high = best;
    }
    double dLow = distanceAt(low);
    double dHigh = distanceAt(high);

    // Bisection, moving the farther end, until the end distances or the ends themselves agree.
    double delta = 1.0;
    while (delta > tolerance && (high - low) > tolerance) {
        const double middle = (low + high) / 2.0;
        if (!(low < middle && middle < high)) {
            break; // the interval cannot be halved any further (tolerance at or below rounding)
        }
        const double dMiddle = distanceAt(middle);
        if (dHigh > dLow) {
            high = middle;
            dHigh = dMiddle;
        } else {
            low = middle;
            dLow = dMiddle;
        }
        delta = std::abs(dLow - dHigh);
    }
    return (low + high) / 2.0;
}

std::uint64_t SpatialFit::get_index(const std::string& name) const {
    const auto found = variableIndices.find(name);
    if (found == variableIndices.end()) {
        ORVIK_THROW(ERR_GENERAL, "The variable " + name + " was not found.");
    }
    return found->second;
}

double SpatialFit::distance(const std::vector<double>& a, const std::vector<double>& b) {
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

} // namespace OrvikMath
