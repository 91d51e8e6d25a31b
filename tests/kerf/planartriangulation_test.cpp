// The in-plane triangulation alone: a table of planar graphs, each either triangulated over exactly
// its points (counter-clockwise triangles, every point a corner, every segment an edge or a chain of
// edges through the points on it, the inside of the segments covered once) or refused by its point
// count (a crossing needs a point more; a merged or lost point gives fewer). Repeated runs, malformed
// records and the test switch: planartriangulation_records_test.cpp.
#include "kerf/isct/planartriangulation.h"

#include <gtest/gtest.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace OrvikKerf;
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point2 = Kernel::Point_2;

enum class Outcome { Triangulated, PointAdded, PointMergedOrLost };

struct Graph {
    const char* name;
    std::vector<std::pair<double, double>> points;
    std::vector<int> pointMarkers; // empty: all 1
    std::vector<std::pair<int, int>> segments;
    std::vector<int> segmentMarkers; // empty: all 1
    Outcome outcome;
    double area;                                    // of the domain, for a triangulated graph
    std::vector<std::vector<int>> expectedSegments; // the output chains, pieces in order: (a, b, marker)
};

TriangulateIO inputOf(const Graph& graph) {
    TriangulateIO in;
    in.numberofpoints = static_cast<int>(graph.points.size());
    for (std::size_t i = 0; i < graph.points.size(); ++i) {
        in.pointlist.push_back(graph.points[i].first);
        in.pointlist.push_back(graph.points[i].second);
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

Point2 pointOf(const TriangulateIO& io, int i) {
    return Point2(io.pointlist[2 * static_cast<std::size_t>(i)],
                  io.pointlist[2 * static_cast<std::size_t>(i) + 1]);
}

// The checks of a triangulated graph, independent of the adapter's own walk.
void expectTriangulated(const Graph& graph, const TriangulateIO& in, const TriangulateIO& out) {
    EXPECT_EQ(out.numberofpoints, in.numberofpoints);
    EXPECT_EQ(out.pointlist, in.pointlist);
    EXPECT_EQ(out.pointmarkerlist, in.pointmarkerlist);
    ASSERT_EQ(out.trianglelist.size(), 3 * static_cast<std::size_t>(out.numberoftriangles));

    // Counter-clockwise triangles over the input points, each point a corner; the area.
    std::set<int> corners;
    std::map<std::pair<int, int>, int> directed; // directed edge -> count
    double area = 0.0;
    for (int t = 0; t < out.numberoftriangles; ++t) {
        const int* v = &out.trianglelist[3 * static_cast<std::size_t>(t)];
        for (int k = 0; k < 3; ++k) {
            ASSERT_GE(v[k], 0);
            ASSERT_LT(v[k], in.numberofpoints);
            corners.insert(v[k]);
            ++directed[{v[k], v[(k + 1) % 3]}];
        }
        EXPECT_EQ(CGAL::orientation(pointOf(in, v[0]), pointOf(in, v[1]), pointOf(in, v[2])), CGAL::LEFT_TURN)
            << "triangle " << t;
        area += CGAL::area(pointOf(in, v[0]), pointOf(in, v[1]), pointOf(in, v[2]));
    }
    EXPECT_EQ(static_cast<int>(corners.size()), in.numberofpoints);
    EXPECT_NEAR(area, graph.area, 1e-12 * graph.area);
    // Conforming: no directed edge twice (no overlap), every edge run once in each direction except on
    // the boundary, whose edges are segment pieces.
    for (const auto& [edge, count] : directed) {
        EXPECT_EQ(count, 1) << edge.first << "->" << edge.second;
    }

    // Every segment: the points on it, in order along it, joined by triangle edges.
    for (const auto& [a, b] : graph.segments) {
        const Point2 pa = pointOf(in, a);
        const Point2 pb = pointOf(in, b);
        std::vector<int> chain = {a};
        for (int i = 0; i < in.numberofpoints; ++i) {
            if (i != a && i != b && CGAL::collinear(pa, pb, pointOf(in, i)) &&
                CGAL::collinear_are_strictly_ordered_along_line(pa, pointOf(in, i), pb)) {
                chain.push_back(i);
            }
        }
        std::sort(chain.begin() + 1, chain.end(), [&](int i, int j) {
            return CGAL::collinear_are_strictly_ordered_along_line(pa, pointOf(in, i), pointOf(in, j));
        });
        chain.push_back(b);
        for (std::size_t k = 0; k + 1 < chain.size(); ++k) {
            const bool present =
                directed.count({chain[k], chain[k + 1]}) + directed.count({chain[k + 1], chain[k]}) > 0;
            EXPECT_TRUE(present) << "segment " << a << "-" << b << " lacks the piece " << chain[k] << "-"
                                 << chain[k + 1];
        }
    }
    // Boundary edges (run one way only) are pieces of segments.
    std::set<std::pair<int, int>> pieces;
    for (std::size_t j = 0; j < out.segmentmarkerlist.size(); ++j) {
        pieces.insert(std::minmax(out.segmentlist[2 * j], out.segmentlist[2 * j + 1]));
    }
    for (const auto& [edge, count] : directed) {
        if (directed.count({edge.second, edge.first}) == 0) {
            EXPECT_TRUE(pieces.count(std::minmax(edge.first, edge.second)) > 0)
                << "boundary edge " << edge.first << "-" << edge.second << " is no segment";
        }
    }

    // The output segments: each input segment's chain with its marker.
    std::vector<std::vector<int>> segments;
    for (std::size_t j = 0; j < out.segmentmarkerlist.size(); ++j) {
        segments.push_back({out.segmentlist[2 * j], out.segmentlist[2 * j + 1], out.segmentmarkerlist[j]});
    }
    EXPECT_EQ(out.numberofsegments, static_cast<int>(segments.size()));
    if (!graph.expectedSegments.empty()) {
        EXPECT_EQ(segments, graph.expectedSegments);
    }
}

TEST(PlanarTriangulation, GraphsAreTriangulatedOverExactlyTheirPointsOrRefused) {
    // The triangle (0,0), (4,0), (0,4) (area 8) with its sides as segments 0-1, 1-2, 2-0.
    const std::vector<std::pair<double, double>> corners = {{0, 0}, {4, 0}, {0, 4}};
    const std::vector<std::pair<int, int>> sides = {{0, 1}, {1, 2}, {2, 0}};
    const auto with = [](std::vector<std::pair<double, double>> a, std::vector<std::pair<double, double>> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const auto plus = [](std::vector<std::pair<int, int>> a, std::vector<std::pair<int, int>> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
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
        out.numberoftriangles = 99; // replaced
        triangulatePlanarGraph(in, out);
        switch (graph.outcome) {
        case Outcome::Triangulated:
            expectTriangulated(graph, in, out);
            break;
        case Outcome::PointAdded:
            EXPECT_EQ(out.numberofpoints, in.numberofpoints + 1);
            EXPECT_EQ(out.numberoftriangles, 0);
            EXPECT_TRUE(out.trianglelist.empty());
            break;
        case Outcome::PointMergedOrLost:
            EXPECT_LT(out.numberofpoints, in.numberofpoints);
            break;
        }
    }
}

} // namespace
