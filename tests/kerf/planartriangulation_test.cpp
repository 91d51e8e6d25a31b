// The in-plane triangulation alone: a table of planar graphs, each either triangulated over exactly
// its points (counter-clockwise triangles, every point a corner, every segment an edge or a chain of
// edges through the points on it, the inside of the segments covered once) or refused by its point
// count (a crossing needs a point more; a merged or lost point gives fewer). Repeated runs, malformed
// records and the test switch: planartriangulation_records_test.cpp.
#include "kerf/isct/planartriangulation.h"

#include "kerf/planartriangulationchecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace planartriangulation_test {

using namespace OrvikKerf;
using PlanarTriangulationTest::expectTriangulated;
using PlanarTriangulationTest::Graph;
using PlanarTriangulationTest::Outcome;

// Flattens a table row into the record the triangulation reads: two coordinates for each point,
// two point indices for each segment, and one marker for each of either. The counts are taken from
// the row's own lists, so they agree with the lengths of the coordinate and index lists.
TriangulateIO inputOf(const Graph& graph) {
    TriangulateIO in;
    in.numberofpoints = static_cast<int>(graph.points.size());
    for (std::size_t i = 0; i < graph.points.size(); ++i) {
        in.pointlist.push_back(graph.points[i].first);
        in.pointlist.push_back(graph.points[i].second);
        // A row without point markers gets 1 for each point. A list that is given needs an entry
        // for every point, since it is read by the point's index; the segment markers below follow
        // the same rule.
        in.pointmarkerlist.push_back(graph.pointMarkers.empty() ? 1 : graph.pointMarkers[i]);
    }
    in.numberofsegments = static_cast<int>(graph.segments.size());
    for (std::size_t j = 0; j < graph.segments.size(); ++j) {
        in.segmentlist.push_back(graph.segments[j].first);
        in.segmentlist.push_back(graph.segments[j].second);
        in.segmentmarkerlist.push_back(graph.segmentMarkers.empty() ? 1 : graph.segmentMarkers[j]);
    }
    return in;
}

// Each row holds a name, points, point markers, segments, segment markers, the outcome, the area
// and the expected output segments as start, end and marker. The area and the expected segments
// are read only for triangulated rows, so refused rows carry 0.0 and an empty list there; an empty
// list in a triangulated row skips the comparison.
TEST(PlanarTriangulation, GraphsAreTriangulatedOverExactlyTheirPointsOrRefused) {
    // The triangle (0,0), (4,0), (0,4) (area 8) with its sides as segments 0-1, 1-2, 2-0.
    const std::vector<std::pair<double, double>> corners = {{0, 0}, {4, 0}, {0, 4}};
    const std::vector<std::pair<int, int>> sides = {{0, 1}, {1, 2}, {2, 0}};
    // Appended points are numbered from 3, after the three corners. The lists are taken by value,
    // so the shared corners stay unchanged for the next row.
    const auto with = [](std::vector<std::pair<double, double>> a, std::vector<std::pair<double, double>> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The order matters: segment markers are matched by position, and the expected pieces are
    // compared in sequence, those of the first segment first.
    const auto plus = [](std::vector<std::pair<int, int>> a, std::vector<std::pair<int, int>> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Expected pieces run from a segment's start to its end, whatever the numbering of the points
    // between. With point 3 at (3, 0) and point 4 at (1, 0), side 0-1 becomes 0-4, 4-3, 3-1. Where
    // segments overlap, the shared piece appears once for each: 0-2 with marker 1 and 1-3 with
    // marker 2 both give 1-2. The concave outline has area 10: the 4 by 4 square less a notch of
    // base 4 and height 3, 16 - 6.
    const std::vector<Graph> graphs = {
        {"the triangle alone",
         corners,
         {},
         sides,
         {},
         Outcome::Triangulated,
         8.0,
         {{0, 1, 1}, {1, 2, 1}, {2, 0, 1}}},
        {"inner points and an inner segment",
         with(corners, {{1, 1}, {2, 0.5}, {0.5, 2.5}}),
         {1, 1, 1, 0, 0, 0},
         plus(sides, {{3, 4}}),
         {1, 1, 1, 0},
         Outcome::Triangulated,
         8.0,
         {{0, 1, 1}, {1, 2, 1}, {2, 0, 1}, {3, 4, 0}}},
        {"a segment from a corner to a side point through an inner point",
         with(corners, {{2, 2}, {1, 1}}),
         {},
         plus({{0, 1}, {1, 3}, {3, 2}, {2, 0}}, {{0, 3}}),
         {1, 1, 1, 1, 0},
         Outcome::Triangulated,
         8.0,
         {{0, 1, 1}, {1, 3, 1}, {3, 2, 1}, {2, 0, 1}, {0, 4, 0}, {4, 3, 0}}},
        {"a point on a segment",
         with(corners, {{2, 0}}),
         {},
         sides,
         {},
         Outcome::Triangulated,
         8.0,
         {{0, 3, 1}, {3, 1, 1}, {1, 2, 1}, {2, 0, 1}}},
        {"two points on a side, given out of order",
         with(corners, {{3, 0}, {1, 0}}),
         {},
         sides,
         {},
         Outcome::Triangulated,
         8.0,
         {{0, 4, 1}, {4, 3, 1}, {3, 1, 1}, {1, 2, 1}, {2, 0, 1}}},
        {"collinear overlapping segments",
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {1.5, 2}},
         {},
         {{0, 2}, {1, 3}, {3, 4}, {4, 0}},
         {1, 2, 3, 4},
         Outcome::Triangulated,
         3.0,
         {{0, 1, 1}, {1, 2, 1}, {1, 2, 2}, {2, 3, 2}, {3, 4, 3}, {4, 0, 4}}},
        {"a concave outline keeps its notch out",
         {{0, 0}, {4, 0}, {4, 4}, {2, 1}, {0, 4}},
         {},
         {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}},
         {},
         Outcome::Triangulated,
         10.0,
         {}},
        {"two crossing segments",
         {{0, 0}, {2, 0}, {2, 2}, {0, 2}},
         {},
         {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}, {1, 3}},
         {},
         Outcome::PointAdded,
         0.0,
         {}},
        {"an inner segment crossing a side",
         with(corners, {{1, 1}, {5, 1}}),
         {},
         plus(sides, {{3, 4}}),
         {},
         Outcome::PointAdded,
         0.0,
         {}},
        {"a duplicate point",
         with(corners, {{1, 1}, {1, 1}}),
         {},
         sides,
         {},
         Outcome::PointMergedOrLost,
         0.0,
         {}},
        {"a duplicate corner",
         with(corners, {{4, 0}}),
         {},
         plus(sides, {{3, 2}}),
         {},
         Outcome::PointMergedOrLost,
         0.0,
         {}},
        {"a point outside the outline",
         with(corners, {{5, 5}}),
         {},
         sides,
         {},
         Outcome::PointMergedOrLost,
         0.0,
         {}},
        {"all points on one line",
         {{0, 0}, {1, 1}, {2, 2}},
         {},
         {{0, 1}, {1, 2}, {2, 0}},
         {},
         Outcome::PointMergedOrLost,
         0.0,
         {}},
    };
    for (const Graph& graph : graphs) {
        SCOPED_TRACE(graph.name);
        const TriangulateIO in = inputOf(graph);
        TriangulateIO out;
        // A stale count that the call has to overwrite: in the rows with a crossing it must come
        // back as 0.
        out.numberoftriangles = 99; // replaced
        triangulatePlanarGraph(in, out);
        switch (graph.outcome) {
        case Outcome::Triangulated:
            // A failed ASSERT inside this helper leaves only the helper, so the remaining rows
            // still run.
            expectTriangulated(graph, in, out);
            break;
        case Outcome::PointAdded:
            // Both of these rows have a single crossing, at (1, 1) and at (3, 1), and are refused
            // with one point more and no triangles.
            EXPECT_EQ(out.numberofpoints, in.numberofpoints + 1);
            EXPECT_EQ(out.numberoftriangles, 0);
            EXPECT_TRUE(out.trianglelist.empty());
            break;
        case Outcome::PointMergedOrLost:
            EXPECT_LT(out.numberofpoints, in.numberofpoints);
            // Only the point count tells this refusal; the number of triangles is not checked
            // here, so these rows settle nothing about it.
            break;
        }
    }
}

} // namespace planartriangulation_test
