// Shared helpers of the triangulator tests: a planar straight-line graph with the area of its domain,
// loop and path builders, a self-releasing output record, and the invariant and bound checks.
#pragma once

#include "source/algorithms/triangle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace TriangleTest {

using Pt = std::array<double, 2>;

// A planar straight-line graph and the area of the domain it bounds.
struct Graph {
    std::vector<double> points;  // x, y per point
    std::vector<int> segments;   // two zero-based indices per segment
    std::vector<int> markers;    // one per segment
    std::vector<double> holes;   // x, y per hole
    std::vector<double> regions; // x, y, attribute, area per region
    double area = 0.0;           // expected area of the domain

    int num_points() const { return static_cast<int>(points.size() / 2); }
    int num_segments() const { return static_cast<int>(segments.size() / 2); }
    Pt point(int i) const { return {points[2 * i], points[2 * i + 1]}; }

    int add_point(const Pt& p) {
        points.insert(points.end(), {p[0], p[1]});
        return num_points() - 1;
    }
    void add_segment(int a, int b, int marker) {
        segments.insert(segments.end(), {a, b});
        markers.push_back(marker);
    }
    // A closed loop through the points; counts toward the area as an outline (+1), a hole rim (-1) or an
    // inner boundary that stays part of the domain (0).
    void add_loop(const std::vector<Pt>& loop, int marker, int areaSign) {
        const int first = num_points();
        for (const Pt& p : loop) {
            add_point(p);
        }
        const int n = static_cast<int>(loop.size());
        double twiceArea = 0.0;
        for (int i = 0; i < n; ++i) {
            add_segment(first + i, first + (i + 1) % n, marker);
            const Pt& p = loop[i];
            const Pt& q = loop[(i + 1) % n];
            twiceArea += p[0] * q[1] - q[0] * p[1];
        }
        area += areaSign * 0.5 * std::abs(twiceArea);
    }
    void add_polyline(const std::vector<Pt>& line, int marker) {
        int previous = add_point(line.front());
        for (std::size_t i = 1; i < line.size(); ++i) {
            const int next = add_point(line[i]);
            add_segment(previous, next, marker);
            previous = next;
        }
    }
    void add_region(const Pt& p, double attribute) {
        regions.insert(regions.end(), {p[0], p[1], attribute, -1.0});
    }

    double longest_segment() const {
        double longest = 0.0;
        for (int s = 0; s < num_segments(); ++s) {
            const Pt a = point(segments[2 * s]);
            const Pt b = point(segments[2 * s + 1]);
            longest = std::max(longest, std::hypot(b[0] - a[0], b[1] - a[1]));
        }
        return longest;
    }
    double mean_segment() const {
        double total = 0.0;
        for (int s = 0; s < num_segments(); ++s) {
            const Pt a = point(segments[2 * s]);
            const Pt b = point(segments[2 * s + 1]);
            total += std::hypot(b[0] - a[0], b[1] - a[1]);
        }
        return total / num_segments();
    }

    Graph scaled(double s) const {
        Graph g = *this;
        for (double& v : g.points) {
            v *= s;
        }
        for (double& v : g.holes) {
            v *= s;
        }
        for (std::size_t r = 0; r < g.regions.size(); r += 4) {
            g.regions[r] *= s;
            g.regions[r + 1] *= s;
        }
        g.area *= s * s;
        return g;
    }
};

// Points along the straight path through the corners, every piece at most h long.
inline std::vector<Pt> subdivided_path(const std::vector<Pt>& corners, double h, bool closed) {
    std::vector<Pt> path;
    const std::size_t n = corners.size();
    const std::size_t pieces = closed ? n : n - 1;
    for (std::size_t i = 0; i < pieces; ++i) {
        const Pt& a = corners[i];
        const Pt& b = corners[(i + 1) % n];
        const int steps =
            std::max(1, static_cast<int>(std::ceil(std::hypot(b[0] - a[0], b[1] - a[1]) / h - 1e-9)));
        for (int k = 0; k < steps; ++k) {
            const double t = static_cast<double>(k) / steps;
            path.push_back({a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])});
        }
    }
    if (!closed) {
        path.push_back(corners.back());
    }
    return path;
}

inline std::vector<Pt> ellipse(const Pt& centre, double rx, double ry, int n) {
    std::vector<Pt> loop;
    for (int i = 0; i < n; ++i) {
        const double t = 2.0 * std::numbers::pi * i / n;
        loop.push_back({centre[0] + rx * std::cos(t), centre[1] + ry * std::sin(t)});
    }
    return loop;
}

// Number of points on an ellipse so that its pieces are at most h long.
inline int ellipse_points(double rx, double ry, double h) {
    const double perimeter = std::numbers::pi * (3 * (rx + ry) - std::sqrt((3 * rx + ry) * (rx + 3 * ry)));
    return std::max(8, static_cast<int>(std::ceil(1.05 * perimeter / h)));
}

// ---- Running the triangulator ------------------------------------------------------------------------

// An output record released on destruction.
struct Output {
    triangulateio io;
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { release_triangle_output(&io); }
};

inline std::string area_text(double area) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15f", area);
    return text;
}

inline void run(const std::string& switches, Graph& g, Output& out) {
    triangulateio in;
    in.pointlist = g.points.data();
    in.numberofpoints = g.num_points();
    in.segmentlist = g.segments.empty() ? nullptr : g.segments.data();
    in.segmentmarkerlist = g.markers.empty() ? nullptr : g.markers.data();
    in.numberofsegments = g.num_segments();
    in.holelist = g.holes.empty() ? nullptr : g.holes.data();
    in.numberofholes = static_cast<int>(g.holes.size() / 2);
    in.regionlist = g.regions.empty() ? nullptr : g.regions.data();
    in.numberofregions = static_cast<int>(g.regions.size() / 4);
    std::vector<char> text(switches.begin(), switches.end());
    text.push_back('\0');
    triangulate(text.data(), &in, &out.io, nullptr);
}

inline Pt out_point(const triangulateio& out, int i) {
    return {out.pointlist[2 * i], out.pointlist[2 * i + 1]};
}

inline double cross(const Pt& a, const Pt& b, const Pt& c) {
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

inline std::pair<int, int> sorted_pair(int a, int b) {
    return {std::min(a, b), std::max(a, b)};
}

inline std::set<std::pair<int, int>> triangle_edges(const triangulateio& out) {
    std::set<std::pair<int, int>> edges;
    for (int t = 0; t < out.numberoftriangles; ++t) {
        const int* c = out.trianglelist + 3 * t;
        for (int k = 0; k < 3; ++k) {
            edges.insert(sorted_pair(c[k], c[(k + 1) % 3]));
        }
    }
    return edges;
}

// Smallest angle of a triangle in degrees.
inline double min_angle(const Pt& a, const Pt& b, const Pt& c) {
    const Pt corners[3] = {a, b, c};
    double smallest = 180.0;
    for (int k = 0; k < 3; ++k) {
        const Pt& p = corners[k];
        const Pt& q = corners[(k + 1) % 3];
        const Pt& r = corners[(k + 2) % 3];
        const double ux = q[0] - p[0], uy = q[1] - p[1], vx = r[0] - p[0], vy = r[1] - p[1];
        const double angle =
            std::atan2(std::abs(ux * vy - uy * vx), ux * vx + uy * vy) * 180.0 / std::numbers::pi;
        smallest = std::min(smallest, angle);
    }
    return smallest;
}

// The invariants every p-triangulation with Y keeps; `scale` is the length scale of the graph.
inline void expect_y_invariants(const Graph& g, const triangulateio& out, double scale) {
    const int n = g.num_points();
    ASSERT_GE(out.numberofpoints, n);
    ASSERT_EQ(out.numberofcorners, 3);
    // Input points keep their indices and coordinates.
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(out_point(out, i), g.point(i)) << "input point " << i;
    }
    // Counter-clockwise triangles whose areas add up to the domain's.
    double total = 0.0;
    for (int t = 0; t < out.numberoftriangles; ++t) {
        const int* c = out.trianglelist + 3 * t;
        for (int k = 0; k < 3; ++k) {
            ASSERT_GE(c[k], 0);
            ASSERT_LT(c[k], out.numberofpoints);
        }
        const double twice = cross(out_point(out, c[0]), out_point(out, c[1]), out_point(out, c[2]));
        ASSERT_GT(twice, 0.0) << "triangle " << t << " is not counter-clockwise";
        total += 0.5 * twice;
    }
    EXPECT_NEAR(total, g.area, 1e-12 * g.area) << "triangle areas do not add up to the domain";
    // No new point on any segment.
    for (int k = n; k < out.numberofpoints; ++k) {
        const Pt p = out_point(out, k);
        for (int s = 0; s < g.num_segments(); ++s) {
            const Pt a = g.point(g.segments[2 * s]);
            const Pt b = g.point(g.segments[2 * s + 1]);
            const double length = std::hypot(b[0] - a[0], b[1] - a[1]);
            const double t =
                ((p[0] - a[0]) * (b[0] - a[0]) + (p[1] - a[1]) * (b[1] - a[1])) / (length * length);
            const double distance = std::abs(cross(a, b, p)) / length;
            ASSERT_FALSE(t > -1e-12 && t < 1 + 1e-12 && distance < 1e-9 * scale)
                << "new point " << k << " lies on segment " << s;
        }
    }
    // Every segment is an edge of the triangulation, and the edge list holds each triangle edge once.
    const std::set<std::pair<int, int>> edges = triangle_edges(out);
    for (int s = 0; s < g.num_segments(); ++s) {
        EXPECT_TRUE(edges.count(sorted_pair(g.segments[2 * s], g.segments[2 * s + 1])))
            << "segment " << s << " is not an edge";
    }
    std::set<std::pair<int, int>> listed;
    for (int e = 0; e < out.numberofedges; ++e) {
        EXPECT_TRUE(listed.insert(sorted_pair(out.edgelist[2 * e], out.edgelist[2 * e + 1])).second)
            << "edge " << e << " listed twice";
    }
    EXPECT_EQ(listed, edges);
}

struct Bounds {
    double minAngle = 180.0; // smallest angle of any triangle, degrees
    double maxArea = 0.0;    // largest triangle area
};

inline Bounds measure(const triangulateio& out) {
    Bounds b;
    for (int t = 0; t < out.numberoftriangles; ++t) {
        const int* c = out.trianglelist + 3 * t;
        const Pt p0 = out_point(out, c[0]), p1 = out_point(out, c[1]), p2 = out_point(out, c[2]);
        b.minAngle = std::min(b.minAngle, min_angle(p0, p1, p2));
        b.maxArea = std::max(b.maxArea, 0.5 * cross(p0, p1, p2));
    }
    return b;
}

inline std::string switches_with(const std::string& letters, double minAngle, double maxArea) {
    char text[128];
    std::snprintf(text, sizeof text, "%sq%g", letters.c_str(), minAngle);
    std::string result = text;
    if (maxArea > 0.0) {
        result += "a" + area_text(maxArea);
    }
    return result;
}

// The input segment that contains the output edge (a, b), or -1.
inline int containing_segment(const Graph& g, const Pt& a, const Pt& b) {
    for (int s = 0; s < g.num_segments(); ++s) {
        const Pt p = g.point(g.segments[2 * s]);
        const Pt q = g.point(g.segments[2 * s + 1]);
        const double length = std::hypot(q[0] - p[0], q[1] - p[1]);
        const auto on = [&](const Pt& x) {
            const double t =
                ((x[0] - p[0]) * (q[0] - p[0]) + (x[1] - p[1]) * (q[1] - p[1])) / (length * length);
            return t > -1e-9 && t < 1 + 1e-9 && std::abs(cross(p, q, x)) / length < 1e-9;
        };
        if (on(a) && on(b)) {
            return s;
        }
    }
    return -1;
}

} // namespace TriangleTest
