// The in-plane triangulation alone: the same triangles in every run, malformed records reported as
// failed checks, and the test switch.
#include "kerf/isct/planartriangulation.h"
#include "kerf/report.h"

#include "support/scratchdir.h"
#include "support/streamcapture.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

namespace planartriangulation_records_test {

using namespace OrvikKerf;

// The same graph gives the same triangles in the same order every time.
TEST(PlanarTriangulation, SameGraphSameTriangles) {
    TriangulateIO in;
    in.numberofpoints = 7;
    in.pointlist = {0, 0, 4, 0, 0, 4, 1, 1, 2, 0.5, 0.5, 2.5, 2, 0};
    in.pointmarkerlist = {1, 1, 1, 0, 0, 0, 1};
    in.numberofsegments = 4;
    in.segmentlist = {0, 1, 1, 2, 2, 0, 3, 4};
    in.segmentmarkerlist = {1, 1, 1, 0};
    TriangulateIO first;
    triangulatePlanarGraph(in, first);
    for (int run = 0; run < 3; ++run) {
        TriangulateIO again;
        triangulatePlanarGraph(in, again);
        EXPECT_EQ(again.trianglelist, first.trianglelist);
        EXPECT_EQ(again.segmentlist, first.segmentlist);
    }
}

// A malformed record is a failed check, not a crash; the test switch answers as a crossing.
TEST(PlanarTriangulation, MalformedRecordsAndTheTestSwitch) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard cwd(dir.path());
    OrvikTest::StreamCapture err(std::cerr);
    TriangulateIO in;
    in.numberofpoints = 3;
    in.pointlist = {0, 0, 1, 0, 0, 1};
    in.pointmarkerlist = {1, 1, 1};
    in.numberofsegments = 3;
    in.segmentlist = {0, 1, 1, 2, 2, 3}; // 3 is no point
    in.segmentmarkerlist = {1, 1, 1};
    TriangulateIO out;
    EXPECT_THROW(triangulatePlanarGraph(in, out), KerfError);
    in.segmentlist = {0, 1, 1, 2, 2, 0};
    in.pointmarkerlist = {1, 1}; // one marker short
    EXPECT_THROW(triangulatePlanarGraph(in, out), KerfError);
    EXPECT_NE(err.text().find("ENSURE FAILED at kerf/isct/planartriangulation"), std::string::npos);
    in.pointmarkerlist = {1, 1, 1};
    triangulatePlanarGraph(in, out);
    EXPECT_EQ(out.numberofpoints, 3);
    EXPECT_EQ(out.numberoftriangles, 1);

    setPlanarTriangulationFailureForTesting(true);
    triangulatePlanarGraph(in, out);
    setPlanarTriangulationFailureForTesting(false);
    EXPECT_EQ(out.numberofpoints, 4);
    EXPECT_EQ(out.numberoftriangles, 0);
    triangulatePlanarGraph(in, out);
    EXPECT_EQ(out.numberofpoints, 3);
}

} // namespace planartriangulation_records_test
