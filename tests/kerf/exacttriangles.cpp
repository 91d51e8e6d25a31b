// Where two exact triangles meet (exactkernel.h): CGAL's exact triangle intersection.
#include "kerf/exactkernel.h"

// CGAL's code draws GCC's maybe-uninitialized warning from its own headers (at lower optimisation).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace OrvikKerfTest {

std::optional<ExactTriangleMeeting> exactTriangleMeeting(const ExactKernel::Triangle_3& a,
                                                         const ExactKernel::Triangle_3& b) {
    const auto result = CGAL::intersection(a, b);
    if (!result) {
        return std::nullopt;
    }
    ExactTriangleMeeting meeting;
    if (const ExactKernel::Point_3* point = boost::get<ExactKernel::Point_3>(&*result)) {
        meeting.point = *point;
    } else if (const ExactKernel::Segment_3* segment = boost::get<ExactKernel::Segment_3>(&*result)) {
        meeting.segment = *segment;
    }
    return meeting;
}

} // namespace OrvikKerfTest
