// Exact intersection points for the tests of the intersection search: the point where a line meets a
// plane, or where three planes meet, computed with CGAL's exact constructions from the double
// coordinates given. Compiled once in exactpoints.cpp (CGAL's exact kernel is costly to compile).
#pragma once

#include "kerf/vec3.h"

#include <array>
#include <optional>
#include <utility>

namespace OrvikKerfTest {

// Each coordinate of an exact point as the closed interval between the nearest doubles on either side
// (both the same double when the coordinate is one).
using CoordinateIntervals = std::array<std::pair<double, double>, 3>;

// The point where the line through line[0] and line[1] meets the plane through the three points of
// plane; nullopt when they do not meet in one point.
std::optional<CoordinateIntervals> exactLinePlanePoint(const std::array<OrvikKerf::Vec3<double>, 2>& line,
                                                       const std::array<OrvikKerf::Vec3<double>, 3>& plane);

// The point where the three planes meet, each through its three points; nullopt when they do not meet
// in one point.
std::optional<CoordinateIntervals>
exactPlanesPoint(const std::array<std::array<OrvikKerf::Vec3<double>, 3>, 3>& planes);

} // namespace OrvikKerfTest
