// Where two exact triangles meet (exactkernel.h): CGAL's triangle intersection, computed in the exact
// kernel beneath Epeck. The values are the same exact numbers either way; the lazy kernel's own
// intersection would also instantiate its interval-filtered twin, which doubles the compile cost.
#include "kerf/exactkernel.h"

// CGAL's code draws GCC's maybe-uninitialized warning from its own headers (at lower optimisation).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace OrvikKerfTest {

namespace {

using Exact = ExactKernel::Exact_kernel;

ExactKernel::Point_3 lazyPointOf(const Exact::Point_3& p) {
    return ExactKernel::Point_3(ExactKernel::FT(p.x()), ExactKernel::FT(p.y()), ExactKernel::FT(p.z()));
}

} // namespace

std::optional<ExactTriangleMeeting> exactTriangleMeeting(const ExactKernel::Triangle_3& a,
                                                         const ExactKernel::Triangle_3& b) {
    const auto result = CGAL::intersection(CGAL::exact(a), CGAL::exact(b));
    if (!result) {
        return std::nullopt;
    }
    ExactTriangleMeeting meeting;
    if (const Exact::Point_3* point = boost::get<Exact::Point_3>(&*result)) {
        meeting.point = lazyPointOf(*point);
    } else if (const Exact::Segment_3* segment = boost::get<Exact::Segment_3>(&*result)) {
        meeting.segment =
            ExactKernel::Segment_3(lazyPointOf(segment->source()), lazyPointOf(segment->target()));
    }
    return meeting;
}

} // namespace OrvikKerfTest
