/*
 * Measures how well a fitted function matches sample points and finds the point of its graph near
 * a given point, using only the virtual eval that a derived fit supplies. The closest-point search
 * scans equally spaced parameters for the nearest sample, then halves an interval beside it. No
 * state is kept between calls.
 */
#include "common/math/curvefit/curvefit.h"

#include "common/utility/orvikexception.h"

#include <cmath>
#include <cstdint>

namespace OrvikMath {

double CurveFit::residual_norm(const std::vector<double>& x, const std::vector<double>& y) const {
    // Extra entries of y are ignored, and an empty x gives 0.
    if (y.size() < x.size()) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "The residual needs a value for every abscissa.");
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double r = eval(x[i]) - y[i];
        sum += r * r;
    }
    return std::sqrt(sum);
}

std::vector<double> CurveFit::closest_point(const std::vector<double>& point, double xMin, double xMax,
                                            unsigned int numSamples) const {
    if (point.size() < 2) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "The point must have at least two coordinates.");
    }
    if (numSamples < 2) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "At least two samples are required.");
    }
    if (xMax < xMin) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "The upper end of the range lies below its lower end.");
    }
    auto distanceAt = [this, &point](double t) { return point_distance(point, t, eval(t)); };

    // Scan: the earliest of equal distances stays the best.
    double best = xMin;
    double dBest = distanceAt(xMin);
    // The samples include both ends, so there is one step fewer than samples: 0 to 1 with 5
    // samples gives dx = 0.25.
    const double dx = (xMax - xMin) / static_cast<double>(static_cast<std::uint32_t>(numSamples - 1u));
    for (double x = xMin + dx; xMax >= x; x += dx) {
        const double d = distanceAt(x);
        if (d < dBest) {
            best = x;
            dBest = d;
        }
        if (!(x + dx > x)) {
            break; // the step no longer moves the parameter (zero range or a step below rounding)
        }
    }

    // Bracket on the side of the nearer neighbour, then halve it, moving the farther end.
    double leftLim = best;
    double rightLim = best + dx;
    // With best = 0.5 and dx = 0.25, a larger distance at 0.75 than at 0.25 selects [0.25, 0.5]. A
    // tie keeps the right side.
    if (distanceAt(best + dx) > distanceAt(best - dx)) {
        leftLim = best - dx;
        rightLim = best;
    }
    double dL = distanceAt(leftLim);
    double dR = distanceAt(rightLim);
    // Starts above the threshold so that the interval width alone decides whether the first
    // halving runs.
    double diff = 1.0;
    while (diff > 1e-6 && rightLim - leftLim > 1e-4) {
        const double midPoint = (leftLim + rightLim) / 2.0;
        if (!(leftLim < midPoint && midPoint < rightLim)) {
            break; // the interval cannot be halved any further at this magnitude
        }
        const double dM = distanceAt(midPoint);
        // Only the replaced end takes a new distance, so a halving costs one evaluation. Equal
        // distances move the left end.
        if (dR > dL) {
            rightLim = midPoint;
            dR = dM;
        } else {
            leftLim = midPoint;
            dL = dM;
        }
        diff = std::abs(dL - dR);
    }
    const double t = (leftLim + rightLim) / 2.0;
    return {t, eval(t)};
}

double CurveFit::point_distance(const std::vector<double>& point, const double& x, const double& y) const {
    if (point.size() < 2) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "The point must have at least two coordinates.");
    }
    const double dx = point[0] - x;
    const double dy = point[1] - y;
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace OrvikMath
