// Randomised robustness runs of the triangulator: star polygons with and without Y at angles up to 33
// degrees and three scales, and fibre cross-sections (split outlines with markers, then the matrix around
// the fibres as holes). Fixed seeds; each failure names its trial.

#include "source/algorithms/triangle.h"
#include "triangle_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace triangle_slowtest {

using namespace TriangleTest;

// Drives the triangulator with generated outlines and checks properties of each result, since no
// expected mesh is stored. Both tests draw every shape from one seeded generator, so a trial's
// input depends on all the draws before it, and adding or removing a draw changes the later
// trials. Each shape is run under several switch texts, with a new output record per run. This
// helper adds signed areas, so a clockwise triangle would lower the sum instead of hiding in it.
double total_area(const triangulateio& out) {
    double total = 0.0;
    for (int t = 0; t < out.numberoftriangles; ++t) {
        const int* c = out.trianglelist + 3 * t;
        total += 0.5 * cross(out_point(out, c[0]), out_point(out, c[1]), out_point(out, c[2]));
    }
    return total;
}

TEST(TriangulateRandom, StarPolygons) {
    const unsigned seed = 20240611;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int trial = 0; trial < 300; ++trial) {
        // The draw stays below 1, so n runs from 5 to 64.
        const int n = 5 + static_cast<int>(u(rng) * 60);
        std::vector<Pt> loop;
        for (int i = 0; i < n; ++i) {
            // Jitter covers only 0.8 of each slot, so the angles strictly increase and neighbours
            // stay at least 0.2 slots apart. The outline therefore runs counter-clockwise and
            // cannot cross itself, whatever the radii.
            const double t = 2 * std::numbers::pi * (i + 0.8 * u(rng)) / n;
            const double r = 0.3 + 0.7 * u(rng);
            loop.push_back({r * std::cos(t), r * std::sin(t)});
        }
        Graph star;
        star.add_loop(loop, 1, 1);
        double sharpest = 360.0; // smallest interior corner angle of the (counter-clockwise) outline
        for (int i = 0; i < n; ++i) {
            const Pt& p = loop[i];
            const Pt& prev = loop[(i + n - 1) % n];
            const Pt& next = loop[(i + 1) % n];
            const double ux = next[0] - p[0], uy = next[1] - p[1], vx = prev[0] - p[0], vy = prev[1] - p[1];
            // atan2 gives a reflex corner as a negative angle, which the next line lifts by 360.
            // With next along (1, 0) and prev along (0, -1) it gives -90, so the corner counts as
            // 270 and not as the sharpest.
            double corner = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy) * 180.0 / std::numbers::pi;
            sharpest = std::min(sharpest, corner < 0.0 ? corner + 360.0 : corner);
        }
        for (double scale : {1.0, 1e-3, 1e-6}) {
            Graph g = star.scaled(scale);
            // Every third trial has no area bound, while the angle alternates by parity, so all
            // four combinations recur every six trials. The bound comes from the scaled graph and
            // shrinks with it.
            const double maxArea = trial % 3 == 0 ? -1.0 : 1.4 * g.mean_segment() * g.mean_segment();
            const double angle = trial % 2 == 0 ? 28.6 : 33.0;
            for (const char* letters : {"AQpYezD", "AQpezD"}) {
                const std::string sw = switches_with(letters, angle, maxArea);
                SCOPED_TRACE("seed " + std::to_string(seed) + " trial " + std::to_string(trial) + " scale " +
                             std::to_string(scale) + " " + sw);
                Output out;
                ASSERT_NO_THROW(run(sw, g, out));
                if (std::string(letters).find('Y') != std::string::npos) {
                    expect_y_invariants(g, out.io, scale);
                } else {
                    // The tolerance is relative because at scale 1e-6 the whole area is around
                    // 1e-12, far below any fixed tolerance that suits unit scale.
                    EXPECT_NEAR(total_area(out.io), g.area, 1e-9 * g.area);
                    if (sharpest >= 60.0) { // sharper corners keep small angles next to them
                        EXPECT_GE(measure(out.io).minAngle, angle);
                    }
                }
            }
        }
    }
}

TEST(TriangulateRandom, FibreSections) {
    const unsigned seed = 7;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int trial = 0; trial < 60; ++trial) {
        Graph g;
        // Marker 100 keeps the square apart from the fibres, whose markers are 1 to 6 and serve as
        // indices below.
        g.add_loop(subdivided_path({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0.1, true), 100, 1);
        std::vector<std::array<double, 3>> fibres; // x, y, r
        // Rejected positions use up attempts, so a section may hold fewer than six fibres, but the
        // first is always accepted.
        for (int attempt = 0; attempt < 40 && fibres.size() < 6; ++attempt) {
            const double r = 0.05 + 0.1 * u(rng);
            // Keeps the circle at least 0.01 inside the square: for r = 0.1, x lies between 0.11
            // and 0.89.
            const double x = r + 0.01 + (1 - 2 * r - 0.02) * u(rng);
            const double y = r + 0.01 + (1 - 2 * r - 0.02) * u(rng);
            bool apart = true;
            for (const auto& f : fibres) {
                apart = apart && std::hypot(f[0] - x, f[1] - y) > f[2] + r + 0.01;
            }
            if (apart) {
                fibres.push_back({x, y, r});
                // The size is read after the push, so marker k belongs to fibres[k - 1].
                g.add_loop(ellipse({x, y}, r, r, ellipse_points(r, r, 0.05)), static_cast<int>(fibres.size()),
                           0);
            }
        }
        const double maxArea = std::numbers::pi * 0.05 * 0.05 / 5.0;
        for (double angle : {28.6, 33.0}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " trial " + std::to_string(trial) + " q" +
                         std::to_string(angle));
            // Boundary extraction: outlines split, every piece with its outline's marker.
            Output split;
            ASSERT_NO_THROW(run(switches_with("AQpezD", angle, maxArea), g, split));
            EXPECT_GE(measure(split.io).minAngle, angle);
            EXPECT_NEAR(total_area(split.io), 1.0, 1e-9);
            for (int e = 0; e < split.io.numberofedges; ++e) {
                const int s = containing_segment(g, out_point(split.io, split.io.edgelist[2 * e]),
                                                 out_point(split.io, split.io.edgelist[2 * e + 1]));
                // An edge inside the domain lies on no segment and must carry 0.
                EXPECT_EQ(split.io.edgemarkerlist[e], s < 0 ? 0 : g.markers[s]) << "edge " << e;
            }
            // The matrix around the fibres, which are holes, with fixed outlines.
            Graph matrix = g;
            double fibreArea = 0.0;
            for (int s = 0; s < g.num_segments(); ++s) {
                if (g.markers[s] != 100) {
                    const Pt a = g.point(g.segments[2 * s]);
                    const Pt b = g.point(g.segments[2 * s + 1]);
                    const Pt c = {fibres[g.markers[s] - 1][0], fibres[g.markers[s] - 1][1]};
                    // Sums a fan of triangles from the centre, giving the polygon's area. Using pi
                    // r^2 would overstate it, as the outline's chords lie inside the circle, and
                    // the area check would fail.
                    fibreArea += 0.5 * cross(c, a, b);
                }
            }
            for (const auto& f : fibres) {
                matrix.holes.insert(matrix.holes.end(), {f[0], f[1]});
            }
            matrix.area = 1.0 - fibreArea;
            Output out;
            ASSERT_NO_THROW(run(switches_with("AQpYezD", angle, maxArea), matrix, out));
            expect_y_invariants(matrix, out.io, 1.0);
        }
    }
}

} // namespace triangle_slowtest
