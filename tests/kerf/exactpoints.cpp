// Exact intersection points for the tests of the intersection search (exactpoints.h).
#include "kerf/exactpoints.h"

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/intersections.h>

namespace OrvikKerfTest {

namespace {

using Exact = CGAL::Exact_predicates_exact_constructions_kernel;

// Doubles enter the exact kernel without rounding, the intersections are built there, and the
// coordinates leave as intervals of doubles that enclose the exact values. Both searches share
// these helpers and give nullopt unless the meeting is a single point.
Exact::Point_3 exactPoint(const OrvikKerf::Vec3<double>& p) {
    return Exact::Point_3(p.x, p.y, p.z);
}

Exact::Plane_3 planeThrough(const std::array<OrvikKerf::Vec3<double>, 3>& points) {
    return Exact::Plane_3(exactPoint(points[0]), exactPoint(points[1]), exactPoint(points[2]));
}

// CGAL::exact forces the lazy number to be evaluated first, so the interval comes from the exact
// value and not from the wider one gathered along the construction.
CoordinateIntervals intervalsOf(const Exact::Point_3& point) {
    return {CGAL::to_interval(CGAL::exact(point.x())), CGAL::to_interval(CGAL::exact(point.y())),
            CGAL::to_interval(CGAL::exact(point.z()))};
}

} // namespace

std::optional<CoordinateIntervals> exactLinePlanePoint(const std::array<OrvikKerf::Vec3<double>, 2>& line,
                                                       const std::array<OrvikKerf::Vec3<double>, 3>& plane) {
    const Exact::Line_3 exactLine(exactPoint(line[0]), exactPoint(line[1]));
    const auto result = CGAL::intersection(exactLine, planeThrough(plane));
    // A line parallel to the plane gives no result, and a line within it gives a Line_3; both
    // leave the pointer null.
    const Exact::Point_3* point = result ? boost::get<Exact::Point_3>(&*result) : nullptr;
    if (point == nullptr) {
        return std::nullopt;
    }
    return intervalsOf(*point);
}

std::optional<CoordinateIntervals>
exactPlanesPoint(const std::array<std::array<OrvikKerf::Vec3<double>, 3>, 3>& planes) {
    const auto result =
        CGAL::intersection(planeThrough(planes[0]), planeThrough(planes[1]), planeThrough(planes[2]));
    // The planes x = 0, y = 0 and z = 0 give the origin; with z = 0 in place of y = 0 they share a
    // line, and the pointer is null.
    const Exact::Point_3* point = result ? boost::get<Exact::Point_3>(&*result) : nullptr;
    if (point == nullptr) {
        return std::nullopt;
    }
    return intervalsOf(*point);
}

} // namespace OrvikKerfTest
