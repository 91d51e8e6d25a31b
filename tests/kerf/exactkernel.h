// CGAL's exact kernel (Epeck) for the exact crossing test of the split checks (splitchecks.h), with the
// conversion from the engine's doubles. The test's two exact operations are compiled apart, as each is
// long to compile: do_intersect in splitchecks.cpp, the triangle intersection in exacttriangles.cpp.
#pragma once

#include "kerf/vec3.h"

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>

#include <optional>

namespace OrvikKerfTest {

using ExactKernel = CGAL::Exact_predicates_exact_constructions_kernel;

inline ExactKernel::Point_3 exactPointOf(const OrvikKerf::Vec3<double>& p) {
    return ExactKernel::Point_3(p.x, p.y, p.z);
}

// Where two exact triangles meet (CGAL::intersection): the point or the segment, neither when they meet
// in a triangle or a polygon; nullopt when they do not meet. In exacttriangles.cpp.
struct ExactTriangleMeeting {
    std::optional<ExactKernel::Point_3> point;
    std::optional<ExactKernel::Segment_3> segment;
};
std::optional<ExactTriangleMeeting> exactTriangleMeeting(const ExactKernel::Triangle_3& a,
                                                         const ExactKernel::Triangle_3& b);

} // namespace OrvikKerfTest
