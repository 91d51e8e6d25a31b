// The checks of a triangulated graph for the in-plane triangulation's table test
// (planartriangulationchecks.h): counter-clockwise triangles over exactly the input points, the area,
// conformity, every segment a chain of edges through the points on it, with CGAL's predicates.
#include "kerf/planartriangulationchecks.h"

#include <gtest/gtest.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace PlanarTriangulationTest {

using OrvikKerf::TriangulateIO;

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point2 = Kernel::Point_2;

Point2 pointOf(const TriangulateIO& io, int i) {
    return Point2(io.pointlist[2 * static_cast<std::size_t>(i)],
                  io.pointlist[2 * static_cast<std::size_t>(i) + 1]);
}

} // namespace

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

} // namespace PlanarTriangulationTest
