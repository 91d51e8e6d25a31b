// Tests of the 2-D triangulator behind `triangulate`: invariants under Y (no point on a segment, every
// segment an edge, area kept, counter-clockwise triangles, input indices kept) over polygons, faces with
// holes and region graphs at two scales; angle and area bounds; segment splitting with inherited markers;
// regional attributes and holes; switch handling; and the fatal paths through triexit.

#include "common/utility/orvikexception.h"
#include "source/algorithms/triangle.h"
#include "triangle_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

using OrvikMesh::OrvikErrorCode;
using OrvikMesh::OrvikException;

namespace triangle_test {

using namespace TriangleTest;

// ---- Fixtures (unit scale; h is the longest boundary piece) ---------------------------------------------

Graph square(double h) { // unit square
    Graph g;
    g.add_loop(subdivided_path({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, h, true), 1, 1);
    return g;
}

Graph l_shape(double h) { // 2 x 2 L with a reflex corner at (1, 1)
    Graph g;
    g.add_loop(subdivided_path({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, h, true), 1, 1);
    return g;
}

Graph star(double h) { // eight spikes, outer radius 1, inner 0.6 (tip angle about 54 degrees)
    std::vector<Pt> corners;
    for (int i = 0; i < 16; ++i) {
        const double r = i % 2 == 0 ? 1.0 : 0.6;
        const double t = std::numbers::pi * i / 8;
        corners.push_back({r * std::cos(t), r * std::sin(t)});
    }
    Graph g;
    g.add_loop(subdivided_path(corners, h, true), 1, 1);
    return g;
}

Graph thin_ellipse(double h) { // 2 x 0.16 ellipse: a long thin polygon
    Graph g;
    g.add_loop(ellipse({0, 0}, 1.0, 0.08, ellipse_points(1.0, 0.08, h)), 1, 1);
    return g;
}

Graph face_with_holes(double h) { // unit face with two elliptic holes
    Graph g;
    g.add_loop(subdivided_path({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, h, true), 1, 1);
    g.add_loop(ellipse({0.3, 0.5}, 0.12, 0.25, ellipse_points(0.12, 0.25, h)), 2, -1);
    g.add_loop(ellipse({0.72, 0.5}, 0.15, 0.3, ellipse_points(0.15, 0.3, h)), 3, -1);
    g.holes = {0.3, 0.5, 0.72, 0.5};
    return g;
}

Graph two_regions(double h) { // 2 x 1 rectangle split by an internal polyline into two regions
    Graph g;
    g.add_loop(subdivided_path({{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}}, h, true), 1, 1);
    // The splitting line joins the outline's points (1, 0) and (1, 1) through a kink at (1.2, 0.5).
    const std::vector<Pt> line = subdivided_path({{1, 0}, {1.2, 0.5}, {1, 1}}, h, false);
    int previous = -1;
    for (std::size_t i = 0; i < line.size(); ++i) {
        int index = -1;
        for (int k = 0; k < g.num_points(); ++k) {
            if (g.point(k) == line[i]) {
                index = k;
            }
        }
        if (index < 0) {
            index = g.add_point(line[i]);
        }
        if (previous >= 0) {
            g.add_segment(previous, index, 4);
        }
        previous = index;
    }
    g.add_region({0.5, 0.5}, 1.0);
    g.add_region({1.5, 0.5}, 2.0);
    return g;
}

Graph fibre_section(double h) { // unit square with three fibre outlines inside, one of them a hole
    Graph g;
    g.add_loop(subdivided_path({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, h, true), 1, 1);
    g.add_loop(ellipse({0.3, 0.3}, 0.18, 0.18, ellipse_points(0.18, 0.18, h)), 2, 0);
    g.add_loop(ellipse({0.7, 0.35}, 0.15, 0.15, ellipse_points(0.15, 0.15, h)), 3, 0);
    g.add_loop(ellipse({0.5, 0.75}, 0.2, 0.12, ellipse_points(0.2, 0.12, h)), 4, -1);
    g.holes = {0.5, 0.75};
    g.add_region({0.3, 0.3}, 1.0);
    g.add_region({0.7, 0.35}, 2.0);
    return g;
}

struct Fixture {
    const char* name;
    Graph (*make)(double h);
};

const Fixture kFixtures[] = {
    {"square", square},
    {"L-shape", l_shape},
    {"star", star},
    {"thin ellipse", thin_ellipse},
    {"face with holes", face_with_holes},
    {"two regions", two_regions},
    {"fibre section", fibre_section},
};

const double kScales[] = {1.0, 1e-3};
const double kAngles[] = {10.0, 12.7, 28.6};

// Under Y the triangulation keeps every segment whole and the domain exactly, with or without bounds.
TEST(Triangulate, KeepsSegmentsAndDomainUnderY) {
    for (const Fixture& f : kFixtures) {
        for (double scale : kScales) {
            for (double angle : kAngles) {
                for (double areaFactor : {-1.0, 0.05, 1.4}) { // none, fine, the polygon wrapper's 1.4 mean^2
                    Graph g = f.make(0.1).scaled(scale);
                    const double maxArea = areaFactor * g.mean_segment() * g.mean_segment();
                    const std::string sw = switches_with("AQpYezD", angle, maxArea);
                    SCOPED_TRACE(std::string(f.name) + " scale " + std::to_string(scale) + " " + sw);
                    Output out;
                    run(sw, g, out);
                    expect_y_invariants(g, out.io, scale);
                }
            }
        }
    }
}

// A triangle on a fixed boundary piece of length L that cannot be split has an apex angle of at least 45
// degrees (its circumcentre would encroach the piece otherwise), so its area is at most (1 + sqrt 2) / 4
// L^2 < 0.61 L^2. With every boundary piece that short for the area bound, both bounds hold everywhere.
TEST(Triangulate, MeetsAngleAndAreaBoundsWhenTheBoundaryAllows) {
    for (const Fixture& f : kFixtures) {
        for (double scale : kScales) {
            for (double angle : kAngles) {
                for (const char* letters : {"AQpYezD", "AQpezD"}) {
                    for (double h : {0.04, 0.06}) {
                        Graph g = f.make(h).scaled(scale);
                        const double maxArea = 0.61 * g.longest_segment() * g.longest_segment();
                        const std::string sw = switches_with(letters, angle, maxArea);
                        SCOPED_TRACE(std::string(f.name) + " scale " + std::to_string(scale) + " " + sw);
                        Output out;
                        run(sw, g, out);
                        const Bounds b = measure(out.io);
                        EXPECT_GE(b.minAngle, angle);
                        EXPECT_LE(b.maxArea, maxArea);
                        EXPECT_GT(out.io.numberofpoints, g.num_points()); // the area bound needed new points
                    }
                }
            }
        }
    }
}

// Each bound tested from both sides on one triangle: legs 1 with a 29 or 28 degree apex against q28.6,
// and (0,0), (1,0), (0.5,0.8) of area 0.4 against a0.41 and a0.39.
TEST(Triangulate, BoundsAreTestedFromBothSides) {
    const auto apex = [](double degrees) {
        const double half = 0.5 * degrees * std::numbers::pi / 180.0;
        Graph g;
        g.add_loop({{0, 0}, {2 * std::sin(half), 0}, {std::sin(half), std::cos(half)}}, 1, 1);
        return g;
    };
    Graph area;
    area.add_loop({{0, 0}, {1, 0}, {0.5, 0.8}}, 1, 1);
    struct Case {
        const char* name;
        Graph graph;
        const char* switches;
        bool refined;
    } cases[] = {
        {"apex 29 against q28.6", apex(29.0), "pzQq28.6", false},
        {"apex 28 against q28.6", apex(28.0), "pzQq28.6", true},
        {"apex 28 with Y stays: its refinement point encroaches a fixed side", apex(28.0), "pzQYq28.6",
         false},
        {"area 0.4 against a0.41", area, "pzQa0.41", false},
        {"area 0.4 against a0.39", area, "pzQa0.39", true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Output out;
        run(c.switches, c.graph, out);
        EXPECT_EQ(out.io.numberofpoints > 3, c.refined);
        EXPECT_EQ(out.io.numberoftriangles > 1, c.refined);
    }
    Output outArea;
    run("pzQa0.39", area, outArea);
    EXPECT_LE(measure(outArea.io).maxArea, 0.39);
}

// Without Y, segments are split and every piece carries its segment's marker.
TEST(Triangulate, SplitsSegmentsWithoutYAndPiecesInheritMarkers) {
    for (double scale : kScales) {
        for (double angle : kAngles) {
            Graph g = fibre_section(0.3).scaled(scale); // coarse outlines, markers 1 to 4
            const double maxArea = 0.002 * scale * scale;
            const std::string sw = switches_with("AQpezD", angle, maxArea);
            SCOPED_TRACE("scale " + std::to_string(scale) + " " + sw);
            Output out;
            run(sw, g, out);
            const triangulateio& o = out.io;
            for (int i = 0; i < g.num_points(); ++i) {
                ASSERT_EQ(out_point(o, i), g.point(i));
            }
            double total = 0.0;
            for (int t = 0; t < o.numberoftriangles; ++t) {
                const int* c = o.trianglelist + 3 * t;
                total += 0.5 * cross(out_point(o, c[0]), out_point(o, c[1]), out_point(o, c[2]));
            }
            EXPECT_NEAR(total, g.area, 1e-9 * g.area);
            EXPECT_GE(measure(o).minAngle, angle);
            EXPECT_LE(measure(o).maxArea, maxArea);

            std::vector<double> covered(g.num_segments(), 0.0);
            int piecesOnSegments = 0;
            for (int e = 0; e < o.numberofedges; ++e) {
                const Pt a = out_point(o, o.edgelist[2 * e]);
                const Pt b = out_point(o, o.edgelist[2 * e + 1]);
                const int s = containing_segment(g, a, b);
                if (s < 0) {
                    EXPECT_EQ(o.edgemarkerlist[e], 0) << "edge " << e << " lies on no segment";
                    continue;
                }
                ++piecesOnSegments;
                EXPECT_EQ(o.edgemarkerlist[e], g.markers[s]) << "edge " << e << " on segment " << s;
                covered[s] += std::hypot(b[0] - a[0], b[1] - a[1]);
            }
            for (int s = 0; s < g.num_segments(); ++s) {
                const Pt p = g.point(g.segments[2 * s]);
                const Pt q = g.point(g.segments[2 * s + 1]);
                EXPECT_NEAR(covered[s], std::hypot(q[0] - p[0], q[1] - p[1]), 1e-9 * scale)
                    << "segment " << s;
            }
            EXPECT_GT(piecesOnSegments, g.num_segments()) << "no segment was split";
            // The output segments are exactly these pieces, with the same markers.
            EXPECT_EQ(o.numberofsegments, piecesOnSegments);
            for (int s = 0; s < o.numberofsegments; ++s) {
                const int found = containing_segment(g, out_point(o, o.segmentlist[2 * s]),
                                                     out_point(o, o.segmentlist[2 * s + 1]));
                ASSERT_GE(found, 0);
                EXPECT_EQ(o.segmentmarkerlist[s], g.markers[found]);
            }
            // A new point on a segment carries the segment's marker.
            for (int k = g.num_points(); k < o.numberofpoints; ++k) {
                const Pt p = out_point(o, k);
                const int s = containing_segment(g, p, p);
                EXPECT_EQ(o.pointmarkerlist[k], s >= 0 ? g.markers[s] : 0) << "point " << k;
            }
        }
    }
}

// Regional attributes flood their part of the domain; holes remove theirs; seeds off the domain are ignored.
TEST(Triangulate, RegionalAttributesAndHoles) {
    // 3 x 1 box holding three 0.5 squares: A a region, B a hole, C a region seeded twice.
    const auto box = [](double x0) {
        return std::vector<Pt>{{x0, 0.25}, {x0 + 0.5, 0.25}, {x0 + 0.5, 0.75}, {x0, 0.75}};
    };
    Graph g;
    g.add_loop(subdivided_path({{0, 0}, {3, 0}, {3, 1}, {0, 1}}, 0.25, true), 1, 1);
    g.add_loop(subdivided_path(box(0.25), 0.25, true), 2, 0);
    g.add_loop(subdivided_path(box(1.25), 0.25, true), 3, -1);
    g.add_loop(subdivided_path(box(2.25), 0.25, true), 4, 0);
    g.holes = {1.5, 0.5, -1.0, -1.0}; // the second lies outside the domain
    g.add_region({0.1, 0.1}, -0.5);
    g.add_region({0.5, 0.5}, 2.7);
    g.add_region({2.5, 0.5}, 5.0);
    g.add_region({2.6, 0.4}, 6.0); // the later seed of one region wins
    g.add_region({1.5, 0.5}, 9.0); // in the hole: ignored
    g.add_region({5.0, 5.0}, 9.0); // outside: ignored
    const auto inside = [](const Pt& c, double x0) {
        return c[0] > x0 && c[0] < x0 + 0.5 && c[1] > 0.25 && c[1] < 0.75;
    };
    for (const char* sw : {"AQpYezDq28.6a0.01", "AQpezDq28.6a0.01", "AQpz"}) {
        SCOPED_TRACE(sw);
        Output out;
        run(sw, g, out);
        const triangulateio& o = out.io;
        ASSERT_EQ(o.numberoftriangleattributes, 1);
        ASSERT_NE(o.triangleattributelist, nullptr);
        double total = 0.0;
        for (int t = 0; t < o.numberoftriangles; ++t) {
            const int* c = o.trianglelist + 3 * t;
            const Pt p0 = out_point(o, c[0]), p1 = out_point(o, c[1]), p2 = out_point(o, c[2]);
            total += 0.5 * cross(p0, p1, p2);
            const Pt centroid = {(p0[0] + p1[0] + p2[0]) / 3, (p0[1] + p1[1] + p2[1]) / 3};
            ASSERT_FALSE(inside(centroid, 1.25)) << "triangle " << t << " in the hole";
            const double expected = inside(centroid, 0.25) ? 2.7 : inside(centroid, 2.25) ? 6.0 : -0.5;
            EXPECT_EQ(o.triangleattributelist[t], expected) << "triangle " << t;
        }
        EXPECT_NEAR(total, 3.0 - 0.25, 1e-12 * 3.0);
    }
    // Without regions every triangle gets 0; without A there is no attribute list.
    Graph plain = g;
    plain.regions.clear();
    Output zero;
    run("AQpz", plain, zero);
    ASSERT_EQ(zero.io.numberoftriangleattributes, 1);
    for (int t = 0; t < zero.io.numberoftriangles; ++t) {
        EXPECT_EQ(zero.io.triangleattributelist[t], 0.0);
    }
    Output none;
    run("Qpz", g, none);
    EXPECT_EQ(none.io.numberoftriangleattributes, 0);
    EXPECT_EQ(none.io.triangleattributelist, nullptr);
}

std::string captured_run(const std::string& sw, Graph& g, Output& out) {
    testing::internal::CaptureStdout();
    try {
        run(sw, g, out);
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

TEST(Triangulate, SwitchesShapeTheOutput) {
    // One-based numbering without z.
    Graph square4;
    square4.add_loop({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0, 1);
    Graph oneBased = square4;
    for (int& index : oneBased.segments) {
        ++index;
    }
    Output one;
    run("pQe", oneBased, one);
    ASSERT_EQ(one.io.numberoftriangles, 2);
    const int* first = std::min_element(one.io.trianglelist, one.io.trianglelist + 6);
    const int* last = std::max_element(one.io.trianglelist, one.io.trianglelist + 6);
    EXPECT_EQ(*first, 1);
    EXPECT_EQ(*last, 4);
    EXPECT_EQ(one.io.numberofedges, 5);
    EXPECT_EQ(*std::min_element(one.io.edgelist, one.io.edgelist + 10), 1);
    // Boundary pieces with marker 0 get 1 on the domain boundary; the diagonal gets 0.
    EXPECT_EQ(std::count(one.io.edgemarkerlist, one.io.edgemarkerlist + 5, 1), 4);

    // The switch texts the triangle wrapper builds, and q without a number (20 degrees). The tiny area
    // bound against a coarse fixed boundary cannot keep the angle bound next to it.
    const std::pair<const char*, double> texts[] = {{"AQpYezDq10", 10.0},
                                                    {"AQpezDq28.6", 28.6},
                                                    {"AQpYezDq12.7a0.500000000000000", 12.7},
                                                    {"AQpYezDq12.7a0.000050000000000", 0.0},
                                                    {"pzQq", 20.0}};
    for (const auto& [sw, angle] : texts) {
        SCOPED_TRACE(sw);
        Graph g = square(0.25);
        Output out;
        run(sw, g, out);
        EXPECT_GT(out.io.numberoftriangles, 0);
        EXPECT_GE(measure(out.io).minAngle, angle);
    }

    // Without e there is no edge list; without A no attributes.
    Output noEdges;
    run("pzQ", square4, noEdges);
    EXPECT_EQ(noEdges.io.numberofedges, 0);
    EXPECT_EQ(noEdges.io.edgelist, nullptr);
    EXPECT_EQ(noEdges.io.numberofcorners, 3);
    EXPECT_EQ(noEdges.io.numberofsegments, 4);

    // Without p the convex hull is triangulated and segments are ignored.
    Graph lShape = l_shape(1.0);
    Output hull;
    run("zQ", lShape, hull);
    double total = 0.0;
    for (int t = 0; t < hull.io.numberoftriangles; ++t) {
        const int* c = hull.io.trianglelist + 3 * t;
        total += 0.5 * cross(out_point(hull.io, c[0]), out_point(hull.io, c[1]), out_point(hull.io, c[2]));
    }
    EXPECT_NEAR(total, 3.5, 1e-12);
    EXPECT_EQ(hull.io.numberofsegments, 0);

    // Crossing segments meet at a new vertex.
    Graph crossing = square4;
    crossing.add_segment(0, 2, 7);
    crossing.add_segment(1, 3, 7);
    Output crossed;
    run("pzQ", crossing, crossed);
    ASSERT_EQ(crossed.io.numberofpoints, 5);
    EXPECT_EQ(out_point(crossed.io, 4), (Pt{0.5, 0.5}));
    EXPECT_EQ(crossed.io.numberoftriangles, 4);
    EXPECT_EQ(crossed.io.pointmarkerlist[4], 7);
}

TEST(Triangulate, ToleratesDuplicatesAndBadSegments) {
    Graph g;
    g.add_loop({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1, 1);
    const int duplicate = g.add_point({1, 0}); // point 4 duplicates point 1
    g.add_segment(0, 99, 1);                   // out of range
    g.add_segment(1, duplicate, 1);            // both ends at one vertex
    g.add_segment(duplicate, 2, 1);            // repeats side 1-2 through the duplicate
    for (const char* sw : {"pzeQ", "pzeQYq28.6a0.01", "pze"}) {
        SCOPED_TRACE(sw);
        Output out;
        const std::string printed = captured_run(sw, g, out);
        EXPECT_EQ(printed.empty(), std::string(sw).find('Q') != std::string::npos) << printed;
        ASSERT_GE(out.io.numberofpoints, 5);
        EXPECT_EQ(out_point(out.io, duplicate), (Pt{1, 0}));
        EXPECT_EQ(
            std::count(out.io.trianglelist, out.io.trianglelist + 3 * out.io.numberoftriangles, duplicate),
            0);
        Graph outline = g;
        outline.segments.resize(8);
        outline.markers.resize(4);
        expect_y_invariants(outline, out.io, 1.0);
    }
}

TEST(Triangulate, DegenerateButValidInput) {
    // Collinear points: no triangle, no error.
    Graph line;
    line.points = {0, 0, 1, 0, 2, 0};
    Output out;
    run("pzeQ", line, out);
    EXPECT_EQ(out.io.numberofpoints, 3);
    EXPECT_EQ(out.io.numberoftriangles, 0);
    EXPECT_EQ(out.io.numberofedges, 0);
    // Points only under p: nothing is enclosed by segments, so nothing is triangulated.
    Graph cloud;
    cloud.points = {0, 0, 1, 0, 1, 1, 0, 1};
    Output loose;
    run("pzQ", cloud, loose);
    EXPECT_EQ(loose.io.numberoftriangles, 0);
    EXPECT_EQ(loose.io.numberofpoints, 4);
}

TEST(Triangulate, ReleaseFreesAndClears) {
    Graph g = square(0.5);
    Output out;
    run("AQpezq20a0.1", g, out);
    ASSERT_NE(out.io.pointlist, nullptr);
    release_triangle_output(&out.io);
    EXPECT_EQ(out.io.pointlist, nullptr);
    EXPECT_EQ(out.io.pointmarkerlist, nullptr);
    EXPECT_EQ(out.io.trianglelist, nullptr);
    EXPECT_EQ(out.io.triangleattributelist, nullptr);
    EXPECT_EQ(out.io.segmentlist, nullptr);
    EXPECT_EQ(out.io.segmentmarkerlist, nullptr);
    EXPECT_EQ(out.io.edgelist, nullptr);
    EXPECT_EQ(out.io.edgemarkerlist, nullptr);
    EXPECT_EQ(out.io.numberofpoints, 0);
    EXPECT_EQ(out.io.numberoftriangles, 0);
    EXPECT_EQ(out.io.numberofedges, 0);
    release_triangle_output(&out.io); // a second release is harmless
    release_triangle_output(nullptr);
}

void expect_triexit(const std::function<void()>& call) {
    try {
        call();
        ADD_FAILURE() << "no exception";
    } catch (const OrvikException& e) {
        EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_GENERAL);
        const std::string text = e.what();
        EXPECT_NE(text.find("A critical error occurred in Triangle."), std::string::npos) << text;
        EXPECT_NE(text.find("source/algorithms/triangle:1412"), std::string::npos) << text;
        EXPECT_NE(text.find("function triexit"), std::string::npos) << text;
    }
}

TEST(Triangulate, FatalInputGoesThroughTriexit) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<double> points;
        std::vector<int> segments;
        const char* switches;
        const char* printed; // part of the error text
    } cases[] = {
        {"two points", {0, 0, 1, 0}, {}, "pzQ", "at least three"},
        {"all points identical", {0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, {}, "pzQ", "all identical"},
        {"unknown letter", {0, 0, 1, 0, 0, 1}, {}, "pzQc", "Unknown switch"},
        {"voronoi letter", {0, 0, 1, 0, 0, 1}, {}, "pzQv", "Unknown switch"},
        {"two decimal points", {0, 0, 1, 0, 0, 1}, {}, "pzQq1.2.3", "Invalid number"},
        {"lone point", {0, 0, 1, 0, 0, 1}, {}, "pzQa.", "Invalid number"},
        {"area without number", {0, 0, 1, 0, 0, 1}, {}, "pzQa", "maximum area"},
        {"zero area", {0, 0, 1, 0, 0, 1}, {}, "pzQa0.0", "greater than zero"},
        {"angle 60", {0, 0, 1, 0, 0, 1}, {}, "pzQq60", "less than 60"},
        {"coordinate not a number", {0, 0, 1, 0, nan, 1}, {}, "pzQ", "not finite"},
        {"refinement beyond its cap (q50 never finishes)",
         {0, 0, 1, 0, 1, 1, 0, 1},
         {0, 1, 1, 2, 2, 3, 3, 0},
         "pzQq50",
         "Refinement did not finish"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Graph g;
        g.points = c.points;
        g.segments = c.segments;
        Output out;
        out.io.numberofpoints = -7; // must stay untouched
        // The cause goes to standard error; standard output stays the caller's.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        expect_triexit([&] { run(c.switches, g, out); });
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_NE(printed.find("Error:  "), std::string::npos) << printed;
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        EXPECT_EQ(out.io.numberofpoints, -7);
        EXPECT_EQ(out.io.pointlist, nullptr);
    }
}

TEST(Triangulate, FatalRecordsGoThroughTriexit) {
    Graph g = square(1.0);
    triangulateio in;
    in.pointlist = g.points.data();
    in.numberofpoints = g.num_points();
    Output out;
    char sw[] = "pzQ";
    testing::internal::CaptureStderr();
    expect_triexit([&] { triangulate(nullptr, &in, &out.io, nullptr); });
    expect_triexit([&] { triangulate(sw, nullptr, &out.io, nullptr); });
    expect_triexit([&] { triangulate(sw, &in, nullptr, nullptr); });
    in.numberofsegments = -1;
    expect_triexit([&] { triangulate(sw, &in, &out.io, nullptr); });
    in.numberofsegments = 2; // no list behind the count
    expect_triexit([&] { triangulate(sw, &in, &out.io, nullptr); });
    testing::internal::GetCapturedStderr();
    EXPECT_THROW(triexit(3), OrvikException);
}

// The translate of a graph by (dx, dy): points, holes and region seeds moved, everything else kept. The
// graph is first moved onto the values its translate can hold exactly (each coordinate c becomes
// (c + d) - d), so that the two graphs are exact translates of each other.
std::pair<Graph, Graph> exact_translates(Graph g, double dx, double dy) {
    const auto snap = [](double& c, double d) {
        const double moved = c + d;
        c = moved - d;
        EXPECT_EQ(c + d, moved) << "the fixture has no exact translate";
    };
    const auto shift = [&](std::vector<double>& list, std::size_t stride) {
        for (std::size_t i = 0; i + 1 < list.size(); i += stride) {
            snap(list[i], dx);
            snap(list[i + 1], dy);
        }
    };
    shift(g.points, 2);
    shift(g.holes, 2);
    shift(g.regions, 4);
    Graph moved = g;
    const auto move = [&](std::vector<double>& list, std::size_t stride) {
        for (std::size_t i = 0; i + 1 < list.size(); i += stride) {
            list[i] += dx;
            list[i + 1] += dy;
        }
    };
    move(moved.points, 2);
    move(moved.holes, 2);
    move(moved.regions, 4);
    return {g, moved};
}

template <class T>
std::vector<T> as_list(const T* list, int count) {
    return list == nullptr ? std::vector<T>() : std::vector<T>(list, list + count);
}

// Runs the graph and its exact translate by (dx, dy) and compares the two outputs.
void expect_translated_output(const Graph& base, const std::string& sw, double dx, double dy) {
    auto [g, moved] = exact_translates(base, dx, dy);
    Output out;
    Output outMoved;
    run(sw, g, out);
    run(sw, moved, outMoved);
    const triangulateio& a = out.io;
    const triangulateio& b = outMoved.io;
    ASSERT_EQ(a.numberofpoints, b.numberofpoints);
    ASSERT_EQ(a.numberoftriangles, b.numberoftriangles);
    EXPECT_EQ(as_list(a.trianglelist, 3 * a.numberoftriangles),
              as_list(b.trianglelist, 3 * b.numberoftriangles));
    EXPECT_EQ(as_list(a.triangleattributelist, a.numberoftriangles),
              as_list(b.triangleattributelist, b.numberoftriangles));
    ASSERT_EQ(a.numberofedges, b.numberofedges);
    EXPECT_EQ(as_list(a.edgelist, 2 * a.numberofedges), as_list(b.edgelist, 2 * b.numberofedges));
    EXPECT_EQ(as_list(a.edgemarkerlist, a.numberofedges), as_list(b.edgemarkerlist, b.numberofedges));
    ASSERT_EQ(a.numberofsegments, b.numberofsegments);
    EXPECT_EQ(as_list(a.segmentlist, 2 * a.numberofsegments), as_list(b.segmentlist, 2 * b.numberofsegments));
    EXPECT_EQ(as_list(a.pointmarkerlist, a.numberofpoints), as_list(b.pointmarkerlist, b.numberofpoints));
    std::size_t moves = 0;
    for (int k = 0; k < a.numberofpoints; ++k) {
        const Pt p = out_point(a, k);
        const Pt q = out_point(b, k);
        if (k < g.num_points()) {
            ASSERT_EQ(q, moved.point(k)) << "input point " << k;
            continue;
        }
        // One rounding of the translation, at the size of the translated value.
        const double tx = 4.0 * std::numeric_limits<double>::epsilon() * (std::abs(p[0]) + std::abs(dx));
        const double ty = 4.0 * std::numeric_limits<double>::epsilon() * (std::abs(p[1]) + std::abs(dy));
        if ((std::abs(q[0] - (p[0] + dx)) > tx || std::abs(q[1] - (p[1] + dy)) > ty) && moves++ < 3) {
            ADD_FAILURE() << "new point " << k << " at (" << p[0] << ", " << p[1] << ") moves to ("
                          << q[0] - dx << ", " << q[1] - dy << ")";
        }
    }
    EXPECT_EQ(moves, 0u);
}

// A graph and its translate give the same triangles, edges, segments, markers and attributes on the same
// point numbers, and the same new points moved by the translation (up to its rounding): the result does
// not depend on where the graph lies. Offsets far from the graph's size (1e3 against 1e-3) are the case
// of a unit-cell face far from the origin.
TEST(Triangulate, TranslatedGraphsGiveTranslatedTriangulations) {
    const double kOffsets[] = {1.0, 1e3, -7.25};
    for (const Fixture& f : kFixtures) {
        for (double scale : kScales) {
            for (const char* letters : {"AQpYez", "AQpYezD", "AQpezD"}) {
                for (double angle : {0.0, 12.7, 28.6}) {
                    const Graph base = f.make(0.1).scaled(scale);
                    const double maxArea =
                        angle > 0.0 ? 0.3 * base.mean_segment() * base.mean_segment() : 0.0;
                    const std::string sw =
                        angle > 0.0 ? switches_with(letters, angle, maxArea) : std::string(letters);
                    if (angle == 0.0 && std::string(letters) != "AQpYez") {
                        continue;
                    }
                    for (double offset : kOffsets) {
                        const double dx = offset;
                        const double dy = -0.5 * offset;
                        SCOPED_TRACE(std::string(f.name) + " scale " + std::to_string(scale) + " " + sw +
                                     " offset " + std::to_string(offset));
                        expect_translated_output(base, sw, dx, dy);
                    }
                }
            }
        }
    }
}

// Fibre outlines are regular polygons: the circumcentre of every triangle inscribed in one is the centre,
// which often lies on a diagonal. Under Y it must still be inserted, or the fibre stays unrefined.
TEST(Triangulate, RefinesRegularPolygonsUnderY) {
    for (int n : {12, 16, 24, 48}) {
        for (double angle : kAngles) {
            Graph g;
            g.add_loop(ellipse({0.5, 0.5}, 1.0, 1.0, n), 1, 1);
            const double maxArea = std::numbers::pi / 20.0; // the fibre meshes' bound
            const std::string sw = switches_with("AQpYezD", angle, maxArea);
            SCOPED_TRACE(std::to_string(n) + " sides " + sw);
            Output out;
            run(sw, g, out);
            expect_y_invariants(g, out.io, 1.0);
            ASSERT_GT(out.io.numberofpoints, n);
            if (0.61 * g.longest_segment() * g.longest_segment() <= maxArea) {
                const Bounds b = measure(out.io);
                EXPECT_GE(b.minAngle, angle);
                EXPECT_LE(b.maxArea, maxArea);
            }
        }
    }
}

// Refinement well beyond the guaranteed angle still finishes under its cap on long thin domains.
TEST(Triangulate, LongStripsFinishUnderTheCap) {
    for (double length : {10.0, 100.0}) {
        for (const char* letters : {"pzeQ", "pzeQY"}) {
            Graph g;
            g.add_loop({{0, 0}, {length, 0}, {length, 0.1}, {0, 0.1}}, 1, 1);
            const std::string sw = std::string(letters) + "q33";
            SCOPED_TRACE(sw + " length " + std::to_string(length));
            Output out;
            run(sw, g, out);
            if (std::string(letters).find('Y') == std::string::npos) {
                EXPECT_GE(measure(out.io).minAngle, 33.0);
            } else {
                expect_y_invariants(g, out.io, 1.0);
            }
        }
    }
}

// ---- The quadrilateral memo ----------------------------------------------------------------------------

// One quadrilateral: four points and a segment list.
struct Quad {
    std::array<double, 8> points;
    std::array<int, 8> segments;
};

// The triangulator's input of a quadrilateral held by `g` (which must outlive it).
triangulateio quadrilateral_input(Graph& g, const std::array<double, 8>& points,
                                  const std::array<int, 8>& segments) {
    g.points.assign(points.begin(), points.end());
    g.segments.assign(segments.begin(), segments.end());
    triangulateio in;
    in.pointlist = g.points.data();
    in.numberofpoints = 4;
    in.segmentlist = g.segments.data();
    in.numberofsegments = 4;
    return in;
}

// The memo answers for a quadrilateral exactly as the triangulator does (the same two triangles, corners
// in the same order, in the same order, and no new point), or leaves it to the triangulator. One memo
// serves every case in turn, so most answers come from shapes met before: shapes that differ only in a
// predicate the key must hold (the fourth point just inside or outside the circle, exact rectangles,
// points in the other order along an axis, reflex corners) follow one another. The cases it must leave:
// crossing sides, three points in line, segments that do not close a ring, triangles the bounds call bad
// (the shape remembered, the triangles too large for a tighter bound), other switches.
TEST(QuadrilateralMemo, AnswersAsTheTriangulatorDoes) {
    std::mt19937 random(20261217);
    const auto uniform = [&random](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    const std::array<std::array<int, 8>, 5> kRings = {{
        {0, 1, 1, 2, 2, 3, 3, 0}, // in order
        {1, 0, 2, 1, 3, 2, 0, 3}, // every segment turned
        {2, 3, 3, 0, 0, 1, 1, 2}, // starting elsewhere
        {0, 1, 2, 3, 1, 2, 3, 0}, // listed out of ring order
        {0, 3, 3, 2, 2, 1, 1, 0}, // the other way round
    }};
    // Corners of a rectangle w x h turned by t and moved by (dx, dy), each moved by up to `jitter`.
    const auto rectangle = [&](double w, double h, double t, double dx, double dy, double jitter) {
        const std::array<Pt, 4> corners = {{{0, 0}, {w, 0}, {w, h}, {0, h}}};
        Quad q{};
        for (std::size_t i = 0; i < 4; ++i) {
            const double x = corners[i][0] + (jitter > 0.0 ? uniform(-jitter, jitter) : 0.0);
            const double y = corners[i][1] + (jitter > 0.0 ? uniform(-jitter, jitter) : 0.0);
            q.points[2 * i] = dx + x * std::cos(t) - y * std::sin(t);
            q.points[2 * i + 1] = dy + x * std::sin(t) + y * std::cos(t);
        }
        return q;
    };
    enum class Expect { either, triangulator };
    struct Case {
        std::string name;
        Quad quad;
        Expect expect;
    };
    std::vector<Case> cases;
    for (int k = 0; k < 4000; ++k) {
        const auto ring = kRings[static_cast<std::size_t>(k) % kRings.size()];
        const double scale = k % 3 == 0 ? 1e-4 : (k % 3 == 1 ? 1.0 : 250.0);
        const double far = k % 7 == 0 ? 1e5 : 0.0;
        Quad q{};
        std::string name;
        switch (k % 8) {
        case 0: // the sides of a tow: near-rectangles of a few proportions, turned a little
        case 1:
            q = rectangle(scale * uniform(0.8, 1.6), scale, uniform(-0.2, 0.2), far, -far, 1e-3 * scale);
            name = "near-rectangle";
            break;
        case 2: // exact rectangles: the four points on one circle
            q = rectangle(scale * (1 + k % 5), scale, (k / 8) % 2 == 0 ? 0.0 : std::numbers::pi / 2, far, far,
                          0.0);
            name = "rectangle";
            break;
        case 3: // the fourth point just off the circle through the other three, either side
            q = rectangle(scale * 1.5, scale, 0.0, far, 0.0, 0.0);
            q.points[6] += ((k / 8) % 2 == 0 ? 1 : -1) * scale * 1e-12 * (1 + (k / 16) % 4);
            name = "near-cocircular";
            break;
        case 4: { // any convex or reflex quadrilateral
            for (double& v : q.points) {
                v = far + scale * uniform(-1, 1);
            }
            name = "random";
            break;
        }
        case 5: // a reflex corner: the third point pushed inside the triangle of the others
            q = rectangle(scale * 2, scale * 2, uniform(0, 6), 0.0, far, 0.0);
            q.points[4] = 0.5 * (q.points[0] + q.points[4]) + scale * uniform(-0.2, 0.2);
            q.points[5] = 0.5 * (q.points[1] + q.points[5]) + scale * uniform(-0.2, 0.2);
            name = "reflex";
            break;
        case 6: // thin: a triangle below the angle bound
            q = rectangle(scale * uniform(8, 30), scale, uniform(-1, 1), far, far, 0.0);
            name = "thin";
            break;
        default: // sides crossing (a bow tie), or three points in line
            q = rectangle(scale * 2, scale, 0.0, far, 0.0, 0.0);
            if (k % 16 == 7) {
                std::swap(q.points[4], q.points[6]);
                std::swap(q.points[5], q.points[7]);
                cases.push_back({"bow tie", {q.points, ring}, Expect::triangulator});
            } else {
                q.points = {far, 0, far + scale, 0, far + 2 * scale, 0, far + scale, scale};
                cases.push_back({"three in line", {q.points, ring}, Expect::triangulator});
            }
            continue;
        }
        cases.push_back({name, {q.points, ring}, Expect::either});
    }
    // Segments that do not close one ring.
    const Quad square = rectangle(1, 1, 0.3, 0, 0, 0.0);
    for (const std::array<int, 8>& open :
         {std::array<int, 8>{0, 1, 1, 2, 2, 3, 3, 1}, std::array<int, 8>{0, 1, 1, 0, 2, 3, 3, 2},
          std::array<int, 8>{0, 1, 1, 2, 2, 3, 3, 4}, std::array<int, 8>{0, 1, 1, 2, 2, 3, 3, 3}}) {
        cases.push_back({"open ring", {square.points, open}, Expect::triangulator});
    }

    QuadrilateralMemo memo;
    std::size_t answered = 0;
    std::size_t fromMemory = 0;
    std::size_t mismatches = 0;
    // Last, a tight area bound: shapes remembered from the earlier passes whose triangles are now too
    // large, which the refinement splits.
    const std::pair<const char*, double> kSwitches[] = {{"AQpYezD", 1.4}, {"pYzQ", 1.4}, {"AQpYezD", 0.2}};
    for (const auto& [letters, areaFactor] : kSwitches) {
        for (const Case& c : cases) {
            Graph g;
            const triangulateio in = quadrilateral_input(g, c.quad.points, c.quad.segments);
            const double side = std::hypot(g.points[2] - g.points[0], g.points[3] - g.points[1]);
            const std::string sw = switches_with(letters, 10.0, areaFactor * side * side);
            std::array<int, 6> corners{};
            const std::size_t shapes = memo.size();
            const int known = memo.triangles(sw.c_str(), in, corners);
            if (c.expect == Expect::triangulator) {
                EXPECT_EQ(known, 0) << c.name;
            }
            if (known == 0) {
                continue;
            }
            ++answered;
            fromMemory += memo.size() == shapes ? 1 : 0;
            ASSERT_EQ(known, 2) << c.name;
            Output out;
            run(sw, g, out);
            const std::vector<int> full(out.io.trianglelist,
                                        out.io.trianglelist + 3 * out.io.numberoftriangles);
            if (out.io.numberofpoints != 4 || full != std::vector<int>(corners.begin(), corners.end())) {
                if (mismatches++ < 5) {
                    ADD_FAILURE() << c.name << " " << sw
                                  << ": the memo's triangles differ from the triangulator's";
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0u);
    // Most are answered, and most of those from shapes met before.
    EXPECT_GT(answered, cases.size());
    EXPECT_GT(fromMemory, answered / 2);

    // Switches the memo does not answer for: without p, Y or z.
    Graph g;
    const triangulateio in = quadrilateral_input(g, square.points, kRings[0]);
    std::array<int, 6> corners{};
    for (const char* sw : {"AQYezq10", "AQpezq10", "AQpYeq10"}) {
        EXPECT_EQ(memo.triangles(sw, in, corners), 0) << sw;
    }
    EXPECT_EQ(memo.triangles("AQpYezq10", in, corners), 2);
}

} // namespace triangle_test
