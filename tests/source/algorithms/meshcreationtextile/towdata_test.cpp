// Tests of the tow path fit of the textile pipeline on closed prism tows built here: stations, arc length,
// constant fibre volume fraction, the "TowAreas.txt" block, medials outside the box, a station whose plane
// misses the tow. The shape measures are tested in section_test.cpp, the section at a
// station, tow volumes, fibre fractions and domain centres in towdata_section_test.cpp, the
// orientation and tow values given to tow elements in towdata_fields_test.cpp.

#include "source/algorithms/meshcreationtextile/internal/towdata.h"
#include "source/algorithms/meshcreationtextile/towdata.h"

#include "source/algorithms/meshsearch.h"
#include "source/algorithms/meshtransform.h"
#include "support/exceptiontext.h"
#include "support/textfiles.h"
#include "tow_fixture.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace meshcreationtextile_towdata_test {

using OrvikMesh::FMMesh;
using OrvikMesh::GeomType;
using OrvikMesh::NodeTopology;
using OrvikMesh::OrvikErrorCode;
using OrvikMesh::OrvikException;
using OrvikMesh::StandardMesh;
using OrvikMesh::SurfPolyGeom;
using Coord = std::vector<double>;
using Point = std::array<double, 3>;
using OrvikTest::lines_of;
constexpr double kPi = std::numbers::pi;

// ---------------------------------------------------------------------------------------------------
// Tow path fit

// A closed tow surface of T2D3N triangles: rings of `around` points of the ellipse with semi-axes
// (ry, rz) in the planes x = x_i, joined by triangles, each end closed by a fan from its centre, read
// through the tow reader as `name` with the given medial points.
SurfPolyGeom make_prism_tow(const std::string& name, const std::vector<double>& ringX, int around, double ry,
                            double rz, const std::vector<Coord>& medials, int material = 2) {
    std::vector<Point> nodes;
    for (double x : ringX) {
        for (int k = 0; k < around; ++k) {
            const double t = 2.0 * kPi * k / around;
            nodes.push_back({x, ry * std::cos(t), rz * std::sin(t)});
        }
    }
    const int first = static_cast<int>(nodes.size());
    nodes.push_back({ringX.front(), 0.0, 0.0});
    nodes.push_back({ringX.back(), 0.0, 0.0});
    std::vector<std::array<int, 3>> triangles;
    const int rings = static_cast<int>(ringX.size());
    for (int r = 0; r + 1 < rings; ++r) {
        for (int k = 0; k < around; ++k) {
            const int a0 = r * around + k;
            const int a1 = r * around + (k + 1) % around;
            const int b0 = a0 + around;
            const int b1 = a1 + around;
            triangles.push_back({a0, b0, b1});
            triangles.push_back({a0, b1, a1});
        }
    }
    for (int k = 0; k < around; ++k) {
        triangles.push_back({first, (k + 1) % around, k});
        const int last = (rings - 1) * around;
        triangles.push_back({first + 1, last + k, last + (k + 1) % around});
    }
    std::vector<Point> medialPoints;
    for (const Coord& m : medials) {
        medialPoints.push_back({m[0], m[1], m[2]});
    }
    return OrvikTextileTest::tow_from_triangles(name, nodes, triangles, medialPoints, material);
}

std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    for (char c : line) {
        if (c == ',') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(field);
    return fields;
}

TEST(CalculateSpatialFit, StraightTowOfConstantSection) {
    // A prism along x from 0 to 4 of an elliptical 16-gon section (semi-axes 0.3 and 0.15); five medial
    // points from x = 0.4 to 3.6 on its axis: the path is 3.2 long, the tow 4, so every station has the
    // fibre fraction 0.7 x 4 / 3.2 = 0.875, with only rounding between stations.
    const int around = 16;
    SurfPolyGeom tow = make_prism_tow("Tow7.qyv", {0.0, 1.0, 2.0, 3.0, 4.0}, around, 0.3, 0.15,
                                      {{0.4, 0, 0}, {1.2, 0, 0}, {2.0, 0, 0}, {2.8, 0, 0}, {3.6, 0, 0}}, 3);
    std::ostringstream table;
    const OrvikMath::SpatialFit fit = OrvikMesh::calculate_spatial_fit(tow, 0.7, table);

    // The exact area of the 16-gon.
    const double polygonArea = 0.5 * around * 0.3 * 0.15 * std::sin(2.0 * kPi / around);
    for (int i = 0; i <= 8; ++i) {
        const double t = i / 8.0;
        EXPECT_NEAR(fit.get_value(t, "ParametricTowCoord"), t, 1e-9) << t;
        EXPECT_NEAR(fit.get_value(t, "Area"), polygonArea, 1e-12) << t;
        EXPECT_NEAR(fit.get_value(t, "FiberVf"), 0.875, 1e-9) << t;
        const double ratio = fit.get_value(t, "NaturalAspectRatio");
        EXPECT_GT(ratio, 0.2);
        EXPECT_LT(ratio, 0.3);
        // The major axis (y) lies along the second section axis (axis2 = y for a normal along x).
        EXPECT_NEAR(fit.get_value(t, "EllipticalRotation"), kPi / 2, 1e-9);
        EXPECT_GE(fit.get_value(t, "EllipticalVariance"), 0.0);
    }
    // The smallest interior angle of the 16-gon of the section (at the ends of the major axis).
    double expectedAngle = 10.0;
    for (int k = 0; k < around; ++k) {
        const auto p = [&](int j) {
            const double t = 2.0 * kPi * ((j + around) % around) / around;
            return Coord{0.0, 0.3 * std::cos(t), 0.15 * std::sin(t)};
        };
        const Coord a = subtract_vec(p(k - 1), p(k));
        const Coord b = subtract_vec(p(k + 1), p(k));
        expectedAngle = std::min(expectedAngle, std::acos(dot_product(a, b) / magnitude(a) / magnitude(b)));
    }
    EXPECT_NEAR(fit.get_value(0.5, "MinBoundaryAngle"), expectedAngle, 1e-9);

    // The table block: eight lines, n + 4 fields before the final comma, the labels in place.
    const auto lines = lines_of(table.str());
    ASSERT_EQ(lines.size(), 8u);
    const char* labels[] = {"X Coords",
                            "Y Coords",
                            "Z Coords",
                            "s (parametric coord)",
                            "Natural Aspect Ratio",
                            "Elliptical Variance",
                            "Min Boundary Angle"};
    for (std::size_t l = 0; l < lines.size(); ++l) {
        const auto fields = fields_of(lines[l]);
        ASSERT_EQ(fields.size(), 4u + 5u + 1u) << lines[l]; // four labels, five values, the empty tail
        EXPECT_EQ(fields.back(), "") << "line " << l << " does not end with a comma";
        if (l == 0) {
            EXPECT_EQ(fields[0], "Tow7.qyv");
            EXPECT_EQ(fields[1], "Material");
            EXPECT_EQ(fields[2], "3");
            EXPECT_EQ(fields[3], "Areas");
        } else {
            EXPECT_EQ(fields[0] + fields[1] + fields[2], "");
            EXPECT_EQ(fields[3], labels[l - 1]);
        }
    }
    EXPECT_EQ(fields_of(lines[1])[4], "0.4");
    EXPECT_EQ(fields_of(lines[1])[8], "3.6");
    EXPECT_EQ(fields_of(lines[4])[4], "0");
    EXPECT_EQ(fields_of(lines[4])[6], "0.5");
    EXPECT_EQ(fields_of(lines[4])[8], "1");
}

TEST(CalculateSpatialFit, EndStationsInThePlanesOfTheCapsMeasureTheWholeSection) {
    // Medial points from cap to cap of a straight prism: the planes of the first and last stations are
    // the planes of the end caps, whose fans lie in them. The section there is the ring around the cap,
    // as at every other station (before, the fan's inner edges joined the loop and the fit was refused
    // as "not a closed loop").
    const int around = 16;
    SurfPolyGeom tow = make_prism_tow("Caps.qyv", {0.0, 1.0, 2.0, 3.0, 4.0}, around, 0.3, 0.15,
                                      {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
    std::ostringstream table;
    OrvikMath::SpatialFit fit;
    ASSERT_NO_THROW(fit = OrvikMesh::calculate_spatial_fit(tow, 0.7, table));
    const double polygonArea = 0.5 * around * 0.3 * 0.15 * std::sin(2.0 * kPi / around);
    const auto areas = fields_of(lines_of(table.str()).at(0));
    ASSERT_EQ(areas.size(), 4u + 5u + 1u);
    for (std::size_t i = 4; i < 9; ++i) {
        EXPECT_NEAR(std::stod(areas[i]), polygonArea, 1e-5 * polygonArea) << "station " << i - 4;
    }
    for (const double t : {0.0, 0.5, 1.0}) {
        EXPECT_NEAR(fit.get_value(t, "Area"), polygonArea, 1e-12) << t;
        EXPECT_NEAR(fit.get_value(t, "NaturalAspectRatio"), fit.get_value(0.5, "NaturalAspectRatio"), 1e-9)
            << t;
        EXPECT_NEAR(fit.get_value(t, "MinBoundaryAngle"), fit.get_value(0.5, "MinBoundaryAngle"), 1e-9) << t;
    }
}

// The areas of the table's first line, one per station.
std::vector<double> table_areas(const std::string& table) {
    const auto fields = fields_of(lines_of(table).at(0));
    std::vector<double> areas;
    for (std::size_t i = 4; i + 1 < fields.size(); ++i) {
        areas.push_back(std::stod(fields[i]));
    }
    return areas;
}

// The smallest interior angle of the polygon through the points (y, z) in order.
double min_polygon_angle(const std::vector<std::array<double, 2>>& p) {
    double smallest = 10.0;
    const std::size_t n = p.size();
    for (std::size_t k = 0; k < n; ++k) {
        const auto& a = p[(k + n - 1) % n];
        const auto& b = p[k];
        const auto& c = p[(k + 1) % n];
        const double u[2] = {a[0] - b[0], a[1] - b[1]};
        const double v[2] = {c[0] - b[0], c[1] - b[1]};
        smallest = std::min(smallest, std::acos((u[0] * v[0] + u[1] * v[1]) / std::hypot(u[0], u[1]) /
                                                std::hypot(v[0], v[1])));
    }
    return smallest;
}

TEST(CalculateSpatialFit, EndStationsWhosePlanesCrossTheCapsMeasureTheSectionNormalToThePath) {
    // A prism sheared along y (rising 0.25 per unit of x) between caps in the planes x = 0 and x = 4,
    // medial points on its axis from cap to cap. The planes normal to the path at the end stations are
    // tilted against the caps and would meet only half the tow, closed by a line across the cap. The
    // tow is an oblique prism: its section normal to the path is the ring (the cap) moved along the
    // path onto that plane, at the ends as everywhere, of the ring's area times cos theta (tan theta =
    // 0.25), and the table lists the values the fit takes. The same with the nodes of the first cap
    // off its face by rounding (as a tow turned onto the cell's axes has them).
    const int around = 16;
    std::vector<Coord> medials;
    for (int i = 0; i <= 4; ++i) {
        medials.push_back({double(i), 0.25 * i, 0});
    }
    for (const bool offFace : {false, true}) {
        SCOPED_TRACE(offFace ? "first cap off its face by rounding" : "flat caps");
        SurfPolyGeom tow =
            make_prism_tow("Sheared.qyv", {0.0, 1.0, 2.0, 3.0, 4.0}, around, 0.3, 0.15, medials);
        int capNode = 0;
        for (const auto& node : tow.get_mesh().get_nodes()) {
            std::vector<double>& x = node->get_coords();
            if (offFace && x[0] == 0.0) {
                x[0] = (capNode++ % 3 - 1) * 2e-17;
            }
            x[1] += 0.25 * x[0];
        }
        std::ostringstream table;
        const OrvikMath::SpatialFit fit = OrvikMesh::calculate_spatial_fit(tow, 0.7, table);
        const double cosine = 1.0 / std::sqrt(1.0 + 0.25 * 0.25);
        const double polygonArea = 0.5 * around * 0.3 * 0.15 * std::sin(2.0 * kPi / around);
        // The ring projected: an even sampling of the ellipse with semi-axes 0.3 cos theta and 0.15.
        std::vector<std::array<double, 2>> projectedRing;
        for (int k = 0; k < around; ++k) {
            const double t = 2.0 * kPi * k / around;
            projectedRing.push_back({0.3 * cosine * std::cos(t), 0.15 * std::sin(t)});
        }
        const double ratio = std::pow(0.15 / (0.3 * cosine), 2);
        const std::vector<double> areas = table_areas(table.str());
        ASSERT_EQ(areas.size(), 5u);
        for (int i = 0; i <= 4; ++i) {
            const double t = i / 4.0;
            EXPECT_NEAR(fit.get_value(t, "Area"), polygonArea * cosine, 1e-9 * polygonArea)
                << "station " << i;
            EXPECT_NEAR(areas[i], fit.get_value(t, "Area"), 1e-5 * polygonArea) << "station " << i;
            EXPECT_NEAR(fit.get_value(t, "MinBoundaryAngle"), min_polygon_angle(projectedRing), 1e-9)
                << "station " << i;
            // The major axis (across the path in the plane of the shear) lies along the first section axis.
            EXPECT_NEAR(fit.get_value(t, "EllipticalRotation"), 0.0, 1e-6) << "station " << i;
            EXPECT_NEAR(fit.get_value(t, "FiberVf"), fit.get_value(0.5, "FiberVf"), 1e-9) << "station " << i;
        }
        for (const double t : {0.0, 1.0}) {
            EXPECT_NEAR(fit.get_value(t, "NaturalAspectRatio"), ratio, 1e-9) << t;
            EXPECT_NEAR(fit.get_value(t, "EllipticalVariance"), 0.0, 1e-12) << t;
        }
        // No field strays below zero where elements beyond the end stations evaluate it. The elliptical
        // variance is checked between the end stations only: the ends, samples of an exact ellipse, have
        // none, the plain cuts between them a little (their crossing points on the triangles' diagonals lie
        // inside the ellipse), and the fit continues that slope beyond the ends.
        for (int i = -2; i <= 102; ++i) {
            const double t = i / 100.0;
            EXPECT_GT(fit.get_value(t, "NaturalAspectRatio"), 0.0) << t;
            EXPECT_GT(fit.get_value(t, "Area"), 0.0) << t;
            EXPECT_GT(fit.get_value(t, "MinBoundaryAngle"), 0.0) << t;
            if (i >= 0 && i <= 100) {
                EXPECT_GE(fit.get_value(t, "EllipticalVariance"), 0.0) << t;
            }
        }
    }
}

// Natural aspect ratio (smaller over larger eigenvalue of the covariance) of points (y, z).
double aspect_ratio(const std::vector<std::array<double, 2>>& p) {
    double my = 0.0, mz = 0.0;
    for (const auto& q : p) {
        my += q[0] / p.size();
        mz += q[1] / p.size();
    }
    double syy = 0.0, szz = 0.0, syz = 0.0;
    for (const auto& q : p) {
        syy += (q[0] - my) * (q[0] - my);
        szz += (q[1] - mz) * (q[1] - mz);
        syz += (q[0] - my) * (q[1] - mz);
    }
    const double mean = (syy + szz) / 2.0;
    const double half = std::sqrt((syy - szz) * (syy - szz) / 4.0 + syz * syz);
    return (mean - half) / (mean + half);
}

TEST(CalculateSpatialFit, CrimpedTowMeasuresItsSectionNormalToThePathAtEveryStation) {
    // A tow of constant elliptic section in the planes x = const (24 nodes around, semi-axes 0.3 along y
    // and 0.5 along z), its centre on the path y = A sin(2 pi x / 4) from x = 0 to 4 (65 rings), with
    // the crimp angle theta0 (tan theta0 = 2 pi A / 4) at both ends and in the middle; medial points
    // every 0.1 on the path. Where the path rises at theta the tow is locally a prism sheared by
    // tan theta: its section normal to the path is the x = const section moved along the path onto
    // that plane, of the same extent along z, cos theta times as wide, of area A0 cos theta. The planes
    // normal to the path at the stations within 0.3 sin theta cos theta of an end cut through the cap:
    // the end ones at 15 degrees, the first two and last two at 30 and 45.
    // The nodes lie on a grid of 2^-12, on which the volumes of the tetrahedra of the tow's fill come out
    // exact in doubles (between nodes of neighbouring rings some are within rounding of flat).
    const int around = 24;
    const double ry = 0.3;
    const double rz = 0.5;
    const auto on_grid = [](double v) { return std::round(v * 4096.0) / 4096.0; };
    const std::pair<double, int> crimps[] = {{15.0, 1}, {30.0, 2}, {45.0, 2}}; // angle, cut caps at each end
    for (const auto& [degrees, cutCaps] : crimps) {
        SCOPED_TRACE(testing::Message() << "crimp angle " << degrees << " degrees");
        const double slope = std::tan(degrees * kPi / 180.0);
        const double amplitude = slope * 4.0 / (2.0 * kPi);
        const auto path = [&](double x) { return amplitude * std::sin(2.0 * kPi * x / 4.0); };
        const auto pathSlope = [&](double x) { return slope * std::cos(2.0 * kPi * x / 4.0); };
        std::vector<double> rings;
        for (int r = 0; r <= 64; ++r) {
            rings.push_back(r / 16.0);
        }
        std::vector<Coord> medials;
        for (int i = 0; i <= 40; ++i) {
            medials.push_back({i * 0.1, path(i * 0.1), 0.0});
        }
        SurfPolyGeom tow = make_prism_tow("Crimped.qyv", rings, around, ry, rz, medials);
        std::vector<std::array<double, 2>> cap; // the nodes of the first ring, (y, z)
        for (const auto& node : tow.get_mesh().get_nodes()) {
            std::vector<double>& x = node->get_coords();
            x[1] = on_grid(x[1] + path(x[0]));
            x[2] = on_grid(x[2]);
            if (x[0] == 0.0 && cap.size() < static_cast<std::size_t>(around)) {
                cap.push_back({x[1], x[2]});
            }
        }
        ASSERT_EQ(cap.size(), static_cast<std::size_t>(around));
        double capArea = 0.0;
        for (int k = 0; k < around; ++k) {
            const auto& a = cap[static_cast<std::size_t>(k)];
            const auto& b = cap[static_cast<std::size_t>((k + 1) % around)];
            capArea += (a[0] * b[1] - b[0] * a[1]) / 2.0;
        }

        std::ostringstream table;
        const OrvikMath::SpatialFit fit = OrvikMesh::calculate_spatial_fit(tow, 0.7, table);
        const std::vector<double> areas = table_areas(table.str());
        ASSERT_EQ(areas.size(), medials.size());
        const OrvikMesh::detail::TowEndCaps caps = OrvikMesh::detail::tow_end_caps(tow.get_mesh(), 0);
        std::vector<bool> cut;
        for (std::size_t i = 0; i < medials.size(); ++i) {
            const double t = static_cast<double>(i) / 40.0;
            cut.push_back(OrvikMesh::detail::plane_cuts_end_cap(caps.lowerPoints, fit.get_point(t),
                                                                fit.get_tangent(t)) ||
                          OrvikMesh::detail::plane_cuts_end_cap(caps.upperPoints, fit.get_point(t),
                                                                fit.get_tangent(t)));
        }
        std::vector<bool> expectedCut(medials.size(), false);
        std::fill_n(expectedCut.begin(), cutCaps, true);
        std::fill_n(expectedCut.rbegin(), cutCaps, true);
        EXPECT_EQ(cut, expectedCut) << "the stations whose planes cut a cap";
        for (std::size_t i = 0; i < medials.size(); ++i) {
            const double t = static_cast<double>(i) / 40.0;
            const double expected = capArea / std::sqrt(1.0 + std::pow(pathSlope(medials[i][0]), 2));
            const double area = fit.get_value(t, "Area");
            EXPECT_NEAR(area, expected, 0.02 * expected) << "station " << i;
            EXPECT_NEAR(areas[i], area, 1e-5 * area) << "station " << i << ": table and fit differ";
        }
        // FiberVf: the fibre area over the section's area, then the end correction: the stations before
        // the first and after the last whose fraction lies within one standard deviation of the mean take
        // that station's fraction. The ends hold the tow's largest fractions (with the middle): outside.
        const double fiberArea = fit.get_value(0.5, "FiberVf") * fit.get_value(0.5, "Area");
        std::vector<double> fraction;
        for (std::size_t i = 0; i < medials.size(); ++i) {
            fraction.push_back(fiberArea / fit.get_value(static_cast<double>(i) / 40.0, "Area"));
        }
        double mean = 0.0;
        for (const double f : fraction) {
            mean += f / fraction.size();
        }
        double variance = 0.0;
        for (const double f : fraction) {
            variance += (f - mean) * (f - mean) / fraction.size();
        }
        std::vector<std::size_t> inBand;
        for (std::size_t i = 0; i < fraction.size(); ++i) {
            if (std::abs(fraction[i] - mean) <= std::sqrt(variance)) {
                inBand.push_back(i);
            }
        }
        ASSERT_FALSE(inBand.empty());
        const std::size_t first = inBand.front();
        const std::size_t last = inBand.back();
        EXPECT_GT(first, 0u);
        EXPECT_LT(last, fraction.size() - 1);
        for (std::size_t i = 0; i < fraction.size(); ++i) {
            const std::size_t from = std::clamp(i, first, last);
            EXPECT_NEAR(fit.get_value(static_cast<double>(i) / 40.0, "FiberVf"), fraction[from], 1e-9)
                << "station " << i;
        }

        // The end sections: the cap moved onto the plane normal to the path, (y cos theta0, z).
        const double cosine = std::cos(degrees * kPi / 180.0);
        std::vector<std::array<double, 2>> projectedCap;
        for (const auto& q : cap) {
            projectedCap.push_back({q[0] * cosine, q[1]});
        }
        for (const double t : {0.0, 1.0}) {
            EXPECT_NEAR(fit.get_value(t, "NaturalAspectRatio"), aspect_ratio(projectedCap), 1e-3) << t;
            // The major axis (z) lies along the second section axis.
            EXPECT_NEAR(fit.get_value(t, "EllipticalRotation"), kPi / 2, 1e-3) << t;
            EXPECT_NEAR(fit.get_value(t, "MinBoundaryAngle"), min_polygon_angle(projectedCap), 1e-3) << t;
        }
    }
}

TEST(CalculateSpatialFit, MedialsOutsideTheTowBoxAreNotUsed) {
    // Two of six medial points lie beyond the ends of the tow: four stations remain. With three inside,
    // the fit is refused.
    const std::vector<double> rings{0.0, 1.0, 2.0};
    SurfPolyGeom four =
        make_prism_tow("four.qyv", rings, 12, 0.3, 0.2,
                       {{-0.5, 0, 0}, {0.0, 0, 0.1}, {0.5, 0, 0}, {1.5, 0, 0}, {2.0, 0, 0.1}, {2.5, 0, 0}});
    const auto inside = OrvikMesh::get_medials_in_extent(OrvikMesh::get_min_coords(four.get_mesh()),
                                                         OrvikMesh::get_max_coords(four.get_mesh()), four);
    ASSERT_EQ(inside.size(), 4u); // the points on the end faces count as inside
    EXPECT_EQ(inside.front(), (Coord{0.0, 0, 0.1}));

    SurfPolyGeom three = make_prism_tow("three.qyv", rings, 12, 0.3, 0.2,
                                        {{-0.5, 0, 0}, {0.5, 0, 0}, {1.0, 0, 0}, {1.5, 0, 0}, {2.5, 0, 0}});
    std::ostringstream table;
    EXPECT_TRUE(OrvikTest::throws_orvik([&] { OrvikMesh::calculate_spatial_fit(three, 0.7, table); },
                                        OrvikErrorCode::ERR_GENERAL,
                                        "Not enought medials for the tow were found within the bounds.  "
                                        "Something is wrong with the .qyv file.",
                                        "algorithms/meshcreationtextile", "get_medials_in_extent"));
    EXPECT_EQ(table.str(), "");
}

TEST(CalculateSpatialFit, StationWhosePlaneMissesTheTowIsAnErrorNamingTowAndStation) {
    // A tow of two separate prisms (x in [0, 1] and [3, 4]) with its medial line in the gap between them:
    // the plane at the first station cuts nothing. No block is written.
    SurfPolyGeom left = make_prism_tow("gap.qyv", {0.0, 1.0}, 12, 0.3, 0.2,
                                       {{1.5, 0, 0}, {1.75, 0, 0}, {2.0, 0, 0}, {2.25, 0, 0}, {2.5, 0, 0}});
    SurfPolyGeom right =
        make_prism_tow("right.qyv", {3.0, 4.0}, 12, 0.3, 0.2, {{3, 0, 0}, {3.5, 0, 0}, {4, 0, 0}});
    left.get_mesh().absorb_mesh(right.get_mesh());
    std::ostringstream table;
    OrvikTest::expect_orvik_error([&] { OrvikMesh::calculate_spatial_fit(left, 0.7, table); },
                                  OrvikErrorCode::ERR_GENERAL, {"gap.qyv", "station 0"});
    EXPECT_EQ(table.str(), "");
}

TEST(CalculateSpatialFit, SecondLoopOfTheCutIsIgnored) {
    // Two parallel prisms (axes y = 0 and y = 1) form one tow; the medial line runs along the first, so
    // every station plane cuts two loops and the one around the path point is measured: its area is one
    // section's, and the fibre fraction uses the volume of both (0.7 x 2 x 4 / 3.2 = 1.75).
    const int around = 12;
    const std::vector<Coord> medials = {{0.4, 0, 0}, {1.2, 0, 0}, {2.0, 0, 0}, {2.8, 0, 0}, {3.6, 0, 0}};
    SurfPolyGeom tow = make_prism_tow("pair.qyv", {0.0, 2.0, 4.0}, around, 0.3, 0.15, medials);
    SurfPolyGeom other = make_prism_tow("other.qyv", {0.0, 2.0, 4.0}, around, 0.3, 0.15, medials);
    OrvikMesh::translate_mesh(other.get_mesh(), {0.0, 1.0, 0.0});
    tow.get_mesh().absorb_mesh(other.get_mesh());
    std::ostringstream table;
    const OrvikMath::SpatialFit fit = OrvikMesh::calculate_spatial_fit(tow, 0.7, table);
    const double polygonArea = 0.5 * around * 0.3 * 0.15 * std::sin(2.0 * kPi / around);
    EXPECT_NEAR(fit.get_value(0.5, "Area"), polygonArea, 1e-12);
    EXPECT_NEAR(fit.get_value(0.5, "FiberVf"), 1.75, 1e-9);
}

} // namespace meshcreationtextile_towdata_test
