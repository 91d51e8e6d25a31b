#include "kerf/isct/exterior.h"

#include "kerf/quantization.h"
#include "kerf/report.h"

namespace OrvikKerf {

namespace {

// Grid integers of the exact tests stay below 2^30 in magnitude: the widths of every fixed-width
// quantity are derived from 31-bit coordinates.
constexpr double GRID_INTEGER_LIMIT = 1073741824.0;

} // namespace

std::int32_t quantizeToInt(double x) {
    const double gridValue = x * magnify();
    KERF_ENSURE(std::fabs(gridValue) < GRID_INTEGER_LIMIT);
    return static_cast<std::int32_t>(gridValue);
}

Vec3<double> toVec3(const Grade1<mpz_class>& a) {
    const double x = a[0].get_d();
    const double y = a[1].get_d();
    const double z = a[2].get_d();
    const double w = a[3].get_d();
    const double scale = shrink();
    return Vec3<double>((x / w) * scale, (y / w) * scale, (z / w) * scale);
}

} // namespace OrvikKerf
