#include "common/math/curvefit/internal/spatialfit.h"

#include "common/utility/orvikexception.h"
#include "source/misc/utility.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace OrvikMath {

std::vector<double> SpatialFit::initialize(const std::vector<std::vector<double>>& points) {
    if (points.size() < 3) {
        ORVIK_THROW(ERR_GENERAL, "More than three points are required.",
                    .className = ::OrvikMesh::class_name_of(*this));
    }
    const std::size_t numCoords = points.front().size();
    if (numCoords == 0 || numCoords > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "The points must have at least one coordinate.",
                    .className = ::OrvikMesh::class_name_of(*this));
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
    return detail::ClosestParameterSearch(*this).find(point, tolerance);
}

std::uint64_t SpatialFit::get_index(const std::string& name) const {
    const auto found = variableIndices.find(name);
    if (found == variableIndices.end()) {
        ORVIK_THROW(ERR_GENERAL, "The variable " + name + " was not found.");
    }
    return found->second;
}

double SpatialFit::distance(const std::vector<double>& a, const std::vector<double>& b) {
    return ::distance(a, b);
}

// ---- the closest-parameter search ------------------------------------------------------------------

namespace detail {

namespace {

// The sampling pass: 100 samples t = s, 2s, ... with s = 1/99, accumulated (so t = 1 itself is not
// sampled), after t = 0.
constexpr int kNumSamples = 100;

// Room for the sample distances of one search on the stack (the pass takes at most kNumSamples + 1).
constexpr std::size_t kMaxSamples = 128;

} // namespace

ClosestParameterSearch::ClosestParameterSearch(const SpatialFit& fit) {
    if (!fit.is_initialized()) {
        ORVIK_THROW(ERR_GENERAL, "The object must be initialized first.");
    }
    m_dimension = static_cast<std::size_t>(fit.get_dimension());
    m_coordinates.reserve(m_dimension);
    for (std::size_t j = 0; j < m_dimension; ++j) {
        m_coordinates.push_back(&fit.get_spline(static_cast<int>(j)).get_data());
    }
    m_knots = &m_coordinates.front()->knots();
    for (const SplineBase* coordinate : m_coordinates) {
        if (coordinate->knots() != *m_knots) {
            m_knots = nullptr;
            break;
        }
    }
    const double step = 1.0 / static_cast<double>(kNumSamples - 1);
    m_t.reserve(kNumSamples + 1);
    m_t.push_back(0.0);
    for (double t = step; t <= 1.0; t += step) {
        m_t.push_back(t);
    }
    const std::size_t n = m_t.size();
    m_samples.resize(m_dimension * n);
    for (std::size_t j = 0; j < m_dimension; ++j) {
        for (std::size_t i = 0; i < n; ++i) {
            m_samples[j * n + i] = m_coordinates[j]->evaluate(m_t[i]);
        }
    }
    if (m_dimension != 3 ||
        !std::all_of(m_samples.begin(), m_samples.end(), [](double x) { return std::isfinite(x); })) {
        return;
    }
    for (std::size_t first = 0; first < n; first += kBlockSize) {
        const std::size_t end = std::min(n, first + kBlockSize);
        SampleBlock block{};
        for (std::size_t k = 0; k < 3; ++k) {
            double sum = 0.0;
            for (std::size_t i = first; i < end; ++i) {
                sum += m_samples[k * n + i];
            }
            block.centre[k] = sum / static_cast<double>(end - first);
        }
        double radius = 0.0;
        for (std::size_t i = first; i < end; ++i) {
            double squared = 0.0;
            for (std::size_t k = 0; k < 3; ++k) {
                const double d = m_samples[k * n + i] - block.centre[k];
                squared += d * d;
            }
            radius = std::max(radius, std::sqrt(squared));
        }
        // Widened far beyond the rounding of the sums above: no sample lies outside the sphere.
        block.radius = radius * (1.0 + 1e-9);
        if (!std::isfinite(block.radius)) {
            m_blocks.clear();
            return;
        }
        m_blocks.push_back(block);
    }
}

double ClosestParameterSearch::distance_at(const double* point, double t) const {
    double sum = 0.0;
    for (std::size_t j = 0; j < m_dimension; ++j) {
        const double d = point[j] - m_coordinates[j]->evaluate(t);
        sum += d * d;
    }
    return std::sqrt(sum);
}

double ClosestParameterSearch::distance_on_piece(const double* point, double t, std::size_t piece) const {
    double sum = 0.0;
    for (std::size_t j = 0; j < m_dimension; ++j) {
        const double d = point[j] - m_coordinates[j]->evaluate_on_piece(piece, t);
        sum += d * d;
    }
    return std::sqrt(sum);
}

void ClosestParameterSearch::nearest_sample(const double* point, std::size_t& index, double& distance) const {
    // The pass over every sample takes the earliest sample of the least distance sqrt(s_i), s_i the
    // sum of squares. sqrt is monotonic, so that sample is the earliest i whose sqrt(s_i) equals
    // sqrt(m), m the least s_i; such an s_i lies within a few units in the last place of m. A block
    // is passed over only when its sphere shows every s_i in it to exceed m by far more than that,
    // so the samples compared are the same candidates.
    const std::size_t n = m_t.size();
    const double* xs = m_samples.data();
    const double* ys = xs + n;
    const double* zs = ys + n;
    std::array<double, kMaxSamples> squares{};
    std::array<double, kMaxSamples / kBlockSize + 1> nearestOfBlock{};
    std::array<bool, kMaxSamples / kBlockSize + 1> visited{};
    const std::size_t numBlocks = m_blocks.size();
    std::size_t start = 0;
    for (std::size_t b = 0; b < numBlocks; ++b) {
        const SampleBlock& block = m_blocks[b];
        const double dx = point[0] - block.centre[0];
        const double dy = point[1] - block.centre[1];
        const double dz = point[2] - block.centre[2];
        const double toCentre = std::sqrt(dx * dx + dy * dy + dz * dz);
        // The gap between the point and the sphere, less a margin far above the rounding of toCentre.
        const double gap = toCentre - block.radius - 1e-9 * (toCentre + block.radius);
        nearestOfBlock[b] = gap > 0.0 ? gap * gap : 0.0;
        if (nearestOfBlock[b] < nearestOfBlock[start]) {
            start = b;
        }
    }
    double least = std::numeric_limits<double>::infinity();
    std::size_t leastIndex = n;
    const auto visit = [&](std::size_t b) {
        visited[b] = true;
        const std::size_t end = std::min(n, (b + 1) * kBlockSize);
        for (std::size_t i = b * kBlockSize; i < end; ++i) {
            const double dx = point[0] - xs[i];
            const double dy = point[1] - ys[i];
            const double dz = point[2] - zs[i];
            const double s = ((0.0 + dx * dx) + dy * dy) + dz * dz;
            squares[i] = s;
            if (s < least || (s == least && i < leastIndex)) {
                least = s;
                leastIndex = i;
            }
        }
    };
    visit(start);
    for (std::size_t b = 0; b < numBlocks; ++b) {
        if (b != start && !(nearestOfBlock[b] > least * (1.0 + 1e-9))) {
            visit(b);
        }
    }
    const double leastDistance = std::sqrt(least);
    index = leastIndex;
    for (std::size_t i = 0; i < leastIndex; ++i) {
        if (visited[i / kBlockSize] && squares[i] <= least * (1.0 + 1e-12) &&
            std::sqrt(squares[i]) == leastDistance) {
            index = i;
            break;
        }
    }
    distance = leastDistance;
}

double ClosestParameterSearch::find(const std::vector<double>& point, double tolerance) const {
    return find(point.data(), point.size(), tolerance);
}

double ClosestParameterSearch::find(const double* point, std::size_t size, double tolerance) const {
    if (size != m_dimension) {
        // The error closest_parameter has always given for such a point: that of the distance.
        (void)SpatialFit::distance(std::vector<double>(point, point + size),
                                   std::vector<double>(m_dimension));
    }
    const std::size_t n = m_t.size();
    const double step = 1.0 / static_cast<double>(kNumSamples - 1);

    // Sampling: distances to every sample point (the sums in coordinate order, as in distance), then
    // the earliest of equal distances stays the best.
    std::size_t bestIndex = 0;
    double dBest = 0.0;
    if (!m_blocks.empty() && std::isfinite(point[0]) && std::isfinite(point[1]) && std::isfinite(point[2])) {
        nearest_sample(point, bestIndex, dBest);
    } else {
        std::array<double, kMaxSamples> distances{};
        for (std::size_t i = 0; i < n; ++i) {
            double sum = 0.0;
            for (std::size_t j = 0; j < m_dimension; ++j) {
                const double d = point[j] - m_samples[j * n + i];
                sum += d * d;
            }
            distances[i] = std::sqrt(sum);
        }
        dBest = distances[0];
        for (std::size_t i = 1; i < n; ++i) {
            if (dBest > distances[i]) {
                bestIndex = i;
                dBest = distances[i];
            }
        }
    }
    const double best = m_t[bestIndex];

    // Bracket on the side of the nearer neighbour (outside [0, 1] the curve extrapolates). The end
    // distances are those just computed: the same parameters give the same distances.
    const double dAbove = distance_at(point, best + step);
    const double dBelow = distance_at(point, best - step);
    double low = best;
    double high = best + step;
    double dLow = dBest;
    double dHigh = dAbove;
    if (dAbove > dBelow) {
        low = best - step;
        high = best;
        dLow = dBelow;
        dHigh = dBest;
    }

    // Bisection, moving the farther end, until the end distances or the ends themselves agree. With
    // shared knots the piece of a middle lies between those of the ends (the knots not below a
    // middle start between the ends' first knots not below them), so it is looked up there, once for
    // every coordinate.
    std::size_t lowPosition = 0;
    std::size_t highPosition = 0;
    if (m_knots != nullptr) {
        lowPosition = static_cast<std::size_t>(std::lower_bound(m_knots->begin(), m_knots->end(), low) -
                                               m_knots->begin());
        highPosition = static_cast<std::size_t>(std::lower_bound(m_knots->begin(), m_knots->end(), high) -
                                                m_knots->begin());
    }
    double delta = 1.0;
    while (delta > tolerance && (high - low) > tolerance) {
        const double middle = (low + high) / 2.0;
        if (!(low < middle && middle < high)) {
            break; // the interval cannot be halved any further (tolerance at or below rounding)
        }
        double dMiddle = 0.0;
        std::size_t position = 0;
        if (m_knots != nullptr) {
            const auto knots = m_knots->begin();
            position = static_cast<std::size_t>(
                std::lower_bound(knots + static_cast<std::ptrdiff_t>(lowPosition),
                                 knots + static_cast<std::ptrdiff_t>(highPosition), middle) -
                knots);
            dMiddle = distance_on_piece(point, middle, position > 0 ? position - 1 : 0);
        } else {
            dMiddle = distance_at(point, middle);
        }
        if (dHigh > dLow) {
            high = middle;
            dHigh = dMiddle;
            highPosition = position;
        } else {
            low = middle;
            dLow = dMiddle;
            lowPosition = position;
        }
        delta = std::abs(dLow - dHigh);
    }
    return (low + high) / 2.0;
}

} // namespace detail

} // namespace OrvikMath
