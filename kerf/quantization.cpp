/*
 * Snaps coordinates to a power-of-two grid whose two factors sit in one shared object.
 * setQuantizationScale replaces both after its checks; quantize scales up with one, cuts off the
 * fraction and scales back with the other, so a new scale changes the grid of later calls.
 */
#include "kerf/quantization.h"

#include "kerf/report.h"

#include <cmath>
#include <cstdint>
#include <sstream>

namespace OrvikKerf {

namespace {

struct Grid {
    double magnify = 1.0;
    double shrink = 1.0;
};

Grid& grid() {
    static Grid factors;
    return factors;
}

std::string numberText(double x) {
    std::ostringstream out;
    out.precision(17);
    out << x;
    return out.str();
}

} // namespace

double magnify() {
    return grid().magnify;
}

double shrink() {
    return grid().shrink;
}

void setQuantizationScale(double maxMag) {
    if (!std::isfinite(maxMag)) {
        KERF_RAISE("setQuantizationScale() was given a magnitude that is not finite: " + numberText(maxMag));
    }
    if (maxMag != 0.0 && std::fabs(maxMag) < MIN_QUANTIZATION_MAGNITUDE) {
        KERF_RAISE("setQuantizationScale() was given a magnitude below 2^-40: " + numberText(maxMag));
    }
    int exponent = 0;
    std::frexp(maxMag, &exponent); // 0 gives exponent 0
    // 5000 is about 0.61 * 2^13, so magnify is 2^16. Scaled values stay below 2^29, which leaves
    // quantize room for inputs up to four times maxMag.
    grid().magnify = std::ldexp(1.0, 29 - exponent);
    grid().shrink = std::ldexp(1.0, exponent - 29);
}

double quantize(double x) {
    const double scaled = x * grid().magnify;
    // The truncation below is defined only for values inside the 32-bit range (NaN fails the test).
    if (!(std::fabs(scaled) < 2147483648.0)) {
        KERF_RAISE("quantize() was given a value outside the grid's 32-bit range: " + numberText(x));
    }
    // With both factors 1.0, 2.7 becomes 2 and -2.7 becomes -2.
    return grid().shrink * static_cast<double>(static_cast<std::int32_t>(scaled));
}

} // namespace OrvikKerf
