// Tests of the tow path fit of the textile pipeline on closed prism tows built here: stations, arc length,
// constant fibre volume fraction, the "TowAreas.txt" block, medials outside the box, a station whose plane
// misses the tow. The shape measures are tested in meshcreationtextile_section_test.cpp, the section at a
// station, tow volumes, fibre fractions and domain centres in meshcreationtextile_towsection_test.cpp, the
// orientation and tow values given to tow elements in meshcreationtextile_towfields_test.cpp.

#include "source/algorithms/meshcreationtextile_towdata.h"

#include "source/algorithms/meshsearch.h"
#include "source/algorithms/meshtransform.h"
#include "support/exceptiontext.h"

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
constexpr double kPi = std::numbers::pi;

// ---------------------------------------------------------------------------------------------------
// Tow path fit

// A closed tow surface of T2D3N triangles: rings of `around` points of the ellipse with semi-axes
// (ry, rz) in the planes x = x_i, joined by triangles, each end closed by a fan from its centre, read
// through the tow reader as `name` with the given medial points.
SurfPolyGeom make_prism_tow(const std::string& name, const std::vector<double>& ringX, int around, double ry,
                            double rz, const std::vector<Coord>& medials, int material = 2) {
    std::vector<Coord> nodes;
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
    std::ostringstream text;
    text.precision(17);
    text << "*Tow t *MaterialId " << material << "\n*Nodes " << nodes.size() << "\n";
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        text << i << " " << nodes[i][0] << " " << nodes[i][1] << " " << nodes[i][2] << "\n";
    }
    text << "*Polygons " << triangles.size() << "\n";
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        text << i << " 3 " << triangles[i][0] << " " << triangles[i][1] << " " << triangles[i][2] << "\n";
    }
    text << "*Medials:\n" << medials.size() << "\n";
    for (std::size_t i = 0; i < medials.size(); ++i) {
        text << i << " " << medials[i][0] << " " << medials[i][1] << " " << medials[i][2] << "\n";
    }
    SurfPolyGeom tow;
    std::istringstream in(text.str());
    tow.read_qyv_stream(in, name);
    for (auto& e : tow.get_mesh().get_elements()) {
        e->initialize(GeomType::T2D3N, e->get_connectivity(), false, false);
    }
    tow.refresh_mesh();
    return tow;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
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

TEST(CalculateSpatialFit, EndStationsWhosePlanesCrossTheCapsTakeTheNearestWholeSection) {
    // A prism sheared along y (rising 0.25 per unit of x) between caps in the planes x = 0 and x = 4,
    // medial points on its axis from cap to cap: the planes normal to the path at the end stations are
    // tilted against the caps and meet only half the tow, closed by a line across the cap. Those
    // stations take the measures of the next station inward; the table keeps what they measured.
    const int around = 16;
    std::vector<Coord> medials;
    for (int i = 0; i <= 4; ++i) {
        medials.push_back({double(i), 0.25 * i, 0});
    }
    SurfPolyGeom tow = make_prism_tow("Sheared.qyv", {0.0, 1.0, 2.0, 3.0, 4.0}, around, 0.3, 0.15, medials);
    for (const auto& node : tow.get_mesh().get_nodes()) {
        node->get_coords()[1] += 0.25 * node->get_coords()[0];
    }
    std::ostringstream table;
    const OrvikMath::SpatialFit fit = OrvikMesh::calculate_spatial_fit(tow, 0.7, table);
    for (const char* name : {"NaturalAspectRatio", "EllipticalRotation", "EllipticalVariance", "Area",
                             "FiberVf", "MinBoundaryAngle"}) {
        const double first = fit.get_value(0.25, name);
        const double last = fit.get_value(0.75, name);
        EXPECT_NEAR(fit.get_value(0.0, name), first, 1e-12 * std::abs(first) + 1e-15) << name;
        EXPECT_NEAR(fit.get_value(1.0, name), last, 1e-12 * std::abs(last) + 1e-15) << name;
    }
    // No field strays below zero where elements beyond the end stations evaluate it.
    for (int i = -2; i <= 102; ++i) {
        const double t = i / 100.0;
        EXPECT_GT(fit.get_value(t, "NaturalAspectRatio"), 0.0) << t;
        EXPECT_GT(fit.get_value(t, "Area"), 0.0) << t;
        EXPECT_GT(fit.get_value(t, "MinBoundaryAngle"), 0.0) << t;
        EXPECT_GE(fit.get_value(t, "EllipticalVariance"), 0.0) << t;
    }
    // The section across the tow is sheared: wider than the 16-gon of the rings by 1 / cos of the tilt.
    const double polygonArea = 0.5 * around * 0.3 * 0.15 * std::sin(2.0 * kPi / around);
    EXPECT_NEAR(fit.get_value(0.0, "Area"), polygonArea / std::sqrt(1.0 + 0.25 * 0.25), 1e-3 * polygonArea);
    const auto areas = fields_of(lines_of(table.str()).at(0));
    ASSERT_EQ(areas.size(), 4u + 5u + 1u);
    EXPECT_NEAR(std::stod(areas[4]) / std::stod(areas[5]), 0.5, 0.05);
    EXPECT_NEAR(std::stod(areas[8]) / std::stod(areas[7]), 0.5, 0.05);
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
    try {
        OrvikMesh::calculate_spatial_fit(three, 0.7, table);
        FAIL() << "three medial points were fitted";
    } catch (const OrvikException& e) {
        EXPECT_TRUE(OrvikTest::has_text(e,
                                        "Not enought medials for the tow were found within the bounds.  "
                                        "Something is wrong with the .qyv file.",
                                        "ERR_GENERAL", "algorithms/meshcreationtextile", "",
                                        "get_medials_in_extent"));
    }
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
    try {
        OrvikMesh::calculate_spatial_fit(left, 0.7, table);
        FAIL() << "an empty section was measured";
    } catch (const OrvikException& e) {
        const std::string text = e.what();
        EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_GENERAL);
        EXPECT_NE(text.find("gap.qyv"), std::string::npos) << text;
        EXPECT_NE(text.find("station 0"), std::string::npos) << text;
    }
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
