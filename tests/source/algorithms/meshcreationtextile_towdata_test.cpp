// Tests of the tow data of the textile pipeline: the cross-section shape measures (projection frame,
// natural aspect ratio, the conic-to-ellipse formulas and the ellipse fit, the minimum boundary angle,
// each with its degenerate inputs), the tow path fit on closed prism tows built here (stations, arc
// length, constant fibre volume fraction, the "TowAreas.txt" block, medials outside the box, a station
// whose plane misses the tow) with the end correction of the fibre fractions, and the orientation and
// tow values given to tow elements (straight tows along x, y and z, values from the fit).

#include "source/algorithms/meshcreationtextile_towdata.h"
#include "source/algorithms/meshcreationtextile_section.h"

#include "source/algorithms/meshcreation.h"
#include "source/algorithms/meshio_trel.h"
#include "source/algorithms/meshsearch.h"
#include "source/algorithms/meshtransform.h"
#include "support/exceptiontext.h"
#include "support/scratchdir.h"
#include "trel/source/treldatareader.h"
#include "trel/source/trelmetareader.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using OrvikMesh::FMMesh;
using OrvikMesh::GeomType;
using OrvikMesh::NodeTopology;
using OrvikMesh::OrvikErrorCode;
using OrvikMesh::OrvikException;
using OrvikMesh::StandardMesh;
using OrvikMesh::SurfPolyGeom;
using Coord = std::vector<double>;
constexpr double kPi = std::numbers::pi;

// A closed loop of line elements through the points, in order (three coordinates each).
template <class MeshT = StandardMesh>
MeshT make_loop(const std::vector<Coord>& points, bool closed = true) {
    MeshT mesh;
    std::vector<NodeTopology*> nodes;
    for (const Coord& p : points) {
        nodes.push_back(mesh.add_node(p));
    }
    const std::size_t count = closed ? points.size() : points.size() - 1;
    for (std::size_t i = 0; i < count; ++i) {
        mesh.add_element()->initialize(GeomType::L1D2N, {nodes[i], nodes[(i + 1) % points.size()]}, false,
                                       false);
    }
    mesh.renumber();
    return mesh;
}

// n points on the ellipse with semi-axes (a, b) turned by `angle`, centred at (cx, cy), evenly spaced
// in the ellipse parameter, in the plane z = zPlane.
std::vector<Coord> ellipse_points(int n, double a, double b, double angle = 0.0, double cx = 0.0,
                                  double cy = 0.0, double zPlane = 0.0) {
    std::vector<Coord> points;
    for (int i = 0; i < n; ++i) {
        const double t = 2.0 * kPi * i / n;
        const double u = a * std::cos(t);
        const double v = b * std::sin(t);
        points.push_back({cx + u * std::cos(angle) - v * std::sin(angle),
                          cy + u * std::sin(angle) + v * std::cos(angle), zPlane});
    }
    return points;
}

OrvikMesh::SectionProjection projection_of(const std::vector<Coord>& points) {
    return OrvikMesh::project_to_plane(make_loop(points), {0.0, 0.0, 1.0});
}

// ---------------------------------------------------------------------------------------------------
// Projection

TEST(ProjectToPlane, FrameOfANormalAlongZ) {
    const auto proj =
        OrvikMesh::project_to_plane(make_loop({{1, 2, 3}, {4, 5, 3}, {0, 7, 3}}), {0.0, 0.0, 1.0});
    EXPECT_EQ(proj.rotation.row(0), Eigen::RowVector3d(0, -1, 0));
    EXPECT_EQ(proj.rotation.row(1), Eigen::RowVector3d(1, 0, 0));
    EXPECT_EQ(proj.rotation.row(2), Eigen::RowVector3d(0, 0, 1));
    ASSERT_EQ(proj.points.size(), 3u);
    EXPECT_EQ(proj.points[0], (std::array<double, 2>{-2, 1}));
    EXPECT_EQ(proj.points[1], (std::array<double, 2>{-5, 4}));
    EXPECT_DOUBLE_EQ(proj.planeOffset, 3.0);
    EXPECT_DOUBLE_EQ(proj.centroid[0], -14.0 / 3.0);
    EXPECT_DOUBLE_EQ(proj.centroid[1], 5.0 / 3.0);
    // Population covariance of the first coordinates -2, -5, -7.
    const double mx = -14.0 / 3.0;
    const double var = ((-2 - mx) * (-2 - mx) + (-5 - mx) * (-5 - mx) + (-7 - mx) * (-7 - mx)) / 3.0;
    EXPECT_NEAR(proj.covariance(0, 0), var, 1e-12);
}

TEST(ProjectToPlane, FrameIsRightHandedAndOrthonormalForAnyNormal) {
    for (const Coord& raw :
         {Coord{1, 0, 0}, Coord{0, 1, 0}, Coord{1, 1, 1}, Coord{-0.3, 0.9, 0.1}, Coord{0, -1, 1e-9}}) {
        Coord n = raw;
        normalize(n);
        const auto proj = OrvikMesh::project_to_plane(make_loop({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), n);
        const Eigen::Matrix3d r = proj.rotation;
        EXPECT_TRUE((r * r.transpose()).isIdentity(1e-12)) << raw[0] << " " << raw[1] << " " << raw[2];
        EXPECT_NEAR(r.determinant(), 1.0, 1e-12);
        EXPECT_NEAR(r(2, 0), n[0], 1e-15);
    }
}

TEST(ProjectToPlane, RefusesWhatItCannotProject) {
    StandardMesh twoD;
    twoD.add_node({0.0, 0.0});
    try {
        OrvikMesh::project_to_plane(twoD, {0.0, 0.0, 1.0});
        FAIL() << "a 2-D section was projected";
    } catch (const OrvikException& e) {
        EXPECT_TRUE(OrvikTest::has_text(e, "Only valid for 3D slice.", "ERR_GENERAL",
                                        "algorithms/meshcreationtextile", "", "project_to_plane"));
        EXPECT_NE(std::string(e.what()).find(":829 in"), std::string::npos);
    }
    StandardMesh empty;
    EXPECT_THROW(OrvikMesh::project_to_plane(empty, {0.0, 0.0, 1.0}), OrvikException);
    EXPECT_THROW(OrvikMesh::project_to_plane(make_loop({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), {0.0, 0.0, 0.0}),
                 OrvikException);
}

// ---------------------------------------------------------------------------------------------------
// Natural aspect ratio

TEST(NaturalAspectRatio, CircleEllipseAndDegenerateSections) {
    EXPECT_NEAR(OrvikMesh::natural_aspect_ratio_of_section(projection_of(ellipse_points(24, 1.0, 1.0))), 1.0,
                1e-12);
    EXPECT_NEAR(
        OrvikMesh::natural_aspect_ratio_of_section(projection_of(ellipse_points(24, 2.0, 1.0, 0.7, 3, -1))),
        0.25, 1e-12);
    // Degenerate: collinear points, two points, one repeated point.
    const std::vector<std::vector<Coord>> degenerate = {{{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}},
                                                        {{0, 0, 0}, {1, 0, 0}},
                                                        {{1, 1, 0}, {1, 1, 0}, {1, 1, 0}}};
    for (const auto& points : degenerate) {
        try {
            OrvikMesh::natural_aspect_ratio_of_section(projection_of(points));
            FAIL() << "a degenerate section of " << points.size() << " points gave a ratio";
        } catch (const OrvikException& e) {
            EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_VALUE_GENERAL);
            EXPECT_NE(std::string(e.what()).find("Degenerate tow cross-section"), std::string::npos);
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Conic to ellipse and the ellipse fit

// The conic coefficients (a, b, c, d, f, g) of the ellipse with semi-axes (p, q), turned by angle, centred
// at (x0, y0): a x^2 + 2b xy + c y^2 + 2d x + 2f y + g = 0, scaled so that a > 0.
std::array<double, 6> conic_of(double p, double q, double angle, double x0, double y0) {
    const double cs = std::cos(angle);
    const double sn = std::sin(angle);
    const double A = cs * cs / (p * p) + sn * sn / (q * q);
    const double B = cs * sn * (1.0 / (p * p) - 1.0 / (q * q));
    const double C = sn * sn / (p * p) + cs * cs / (q * q);
    const double D = -(A * x0 + B * y0);
    const double F = -(B * x0 + C * y0);
    const double G = A * x0 * x0 + 2 * B * x0 * y0 + C * y0 * y0 - 1.0;
    return {A, B, C, D, F, G};
}

TEST(ConicToEllipse, ReferenceCases) {
    struct Case {
        const char* name;
        std::array<double, 6> coefficients;
        double x0, y0, first, second, angle;
    };
    const auto rotated = conic_of(2.0, 1.0, 0.3, 0.5, -0.2);
    std::array<double, 6> rotatedNegated{};
    for (int i = 0; i < 6; ++i) {
        rotatedNegated[i] = -rotated[i];
    }
    const Case cases[] = {
        {"axis-aligned", {0.25, 0, 1, 0, 0, -1}, 0, 0, 2, 1, 0},
        {"axis-aligned negated", {-0.25, 0, -1, 0, 0, 1}, 0, 0, 1, 2, kPi / 2},
        {"turned and moved", rotated, 0.5, -0.2, 2, 1, 0.3},
        {"turned and moved, negated", rotatedNegated, 0.5, -0.2, 1, 2, 0.3 + kPi / 2},
    };
    for (const Case& c : cases) {
        OrvikMesh::SectionEllipse e;
        const auto& k = c.coefficients;
        OrvikMesh::conic_to_ellipse(e, k[0], k[1], k[2], k[3], k[4], k[5]);
        EXPECT_NEAR(e.centre[0], c.x0, 1e-12) << c.name;
        EXPECT_NEAR(e.centre[1], c.y0, 1e-12) << c.name;
        EXPECT_NEAR(e.firstSemiAxis, c.first, 1e-12) << c.name;
        EXPECT_NEAR(e.secondSemiAxis, c.second, 1e-12) << c.name;
        EXPECT_NEAR(e.angle, c.angle, 1e-12) << c.name;
    }
}

TEST(FitCrossSectionEllipse, RecoversEllipsesOfTowSizeInATiltedPlane) {
    // Sections a millimetre across, far from the origin and in a tilted plane, as the tows of a run are.
    Coord normal{0.3, -0.2, 0.9};
    normalize(normal);
    for (const double scale : {1.0, 1e-3}) {
        const auto planar = ellipse_points(40, 2.0 * scale, 1.0 * scale, 0.3, 7.0 * scale, -3.0 * scale);
        // Place the section coordinates in the plane through the origin with that normal.
        StandardMesh probe = make_loop({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        const auto frame = OrvikMesh::project_to_plane(probe, normal).rotation;
        std::vector<Coord> spatial;
        for (const Coord& p : planar) {
            const Eigen::Vector3d x = frame.transpose() * Eigen::Vector3d(p[0], p[1], 5.0 * scale);
            spatial.push_back({x[0], x[1], x[2]});
        }
        const auto proj = OrvikMesh::project_to_plane(make_loop(spatial), normal);
        const auto e = OrvikMesh::fit_cross_section_ellipse(proj);
        // The first semi-axis is the major one, the angle its direction.
        EXPECT_NEAR(e.firstSemiAxis, 2.0 * scale, 1e-9 * scale) << scale;
        EXPECT_NEAR(e.secondSemiAxis, 1.0 * scale, 1e-9 * scale) << scale;
        EXPECT_NEAR(e.angle, 0.3, 1e-9) << scale;
        EXPECT_NEAR(e.centre[0], 7.0 * scale, 1e-9 * scale);
        EXPECT_NEAR(e.centre[1], -3.0 * scale, 1e-9 * scale);
        // The centre in space lies in the section plane at the mapped centre.
        const Eigen::Vector3d back =
            frame.transpose() * Eigen::Vector3d(7.0 * scale, -3.0 * scale, 5.0 * scale);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(e.centreInSpace[k], back[k], 1e-9 * scale);
        }
        EXPECT_LT(e.residual, 1e-9);
    }
}

TEST(FitCrossSectionEllipse, PolygonSectionGivesFiniteFitWithResidual) {
    // A section of line pieces between ellipse points and the midpoints of the chords, slightly off the
    // ellipse: not one conic, so the fit has a positive residual.
    std::vector<Coord> points;
    const auto ring = ellipse_points(12, 0.8e-3, 0.2e-3, 0.0, 1e-3, 2e-3);
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Coord& a = ring[i];
        const Coord& b = ring[(i + 1) % ring.size()];
        points.push_back(a);
        points.push_back({(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, 0.0});
    }
    const auto e = OrvikMesh::fit_cross_section_ellipse(projection_of(points));
    EXPECT_GT(e.residual, 0.0);
    EXPECT_TRUE(std::isfinite(e.residual));
    EXPECT_NEAR(std::max(e.firstSemiAxis, e.secondSemiAxis), 0.8e-3, 0.05e-3);
    EXPECT_NEAR(std::min(e.firstSemiAxis, e.secondSemiAxis), 0.2e-3, 0.03e-3);
}

TEST(FitCrossSectionEllipse, DegenerateSectionsAreErrors) {
    const std::vector<std::vector<Coord>> degenerate = {
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},                       // four points: many conics
        {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 0}, {5, 5, 0}}, // a line
        {{2, 2, 0}, {2, 2, 0}, {2, 2, 0}, {2, 2, 0}, {2, 2, 0}},            // one point
    };
    for (const auto& points : degenerate) {
        try {
            OrvikMesh::fit_cross_section_ellipse(projection_of(points));
            FAIL() << "a degenerate section of " << points.size() << " points was fitted";
        } catch (const OrvikException& e) {
            EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_VALUE_GENERAL) << e.what();
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Minimum boundary angle

TEST(MinBoundaryAngle, SquareTriangleAndEmptyLoop) {
    auto square = make_loop({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    EXPECT_NEAR(OrvikMesh::get_min_boundary_angle(square), kPi / 2, 1e-12);
    auto triangle = make_loop({{0, 0, 0}, {std::sqrt(3.0), 0, 0}, {0, 1, 0}}); // 90, 30, 60 degrees
    EXPECT_NEAR(OrvikMesh::get_min_boundary_angle(triangle), kPi / 6, 1e-12);
    StandardMesh empty;
    EXPECT_EQ(OrvikMesh::get_min_boundary_angle(empty), 100.0);
    // A straight run of three nodes in a loop has the angle pi there; acos is kept in range.
    auto withStraight = make_loop({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}});
    EXPECT_NEAR(OrvikMesh::get_min_boundary_angle(withStraight), kPi / 4, 1e-12);
}

TEST(MinBoundaryAngle, OpenOrCollapsedLoopsAreErrors) {
    auto open = make_loop({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, false);
    auto collapsed = make_loop({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    for (StandardMesh* loop : {&open, &collapsed}) {
        try {
            OrvikMesh::get_min_boundary_angle(*loop);
            FAIL() << "no error";
        } catch (const OrvikException& e) {
            EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_VALUE_GENERAL) << e.what();
        }
    }
}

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

// ---------------------------------------------------------------------------------------------------
// The section at a station

// The open tube along x of an ellipse with semi-axes ry (along y) and rz (along z): `rings` rings of
// `around` nodes, dx apart from x = 0, each quadrilateral split into two triangles. The triangles are
// listed in a fixed scrambled order (stride 211 through the natural order), as a triangulated tow
// surface lists them, not ring by ring.
StandardMesh elliptic_tube(int rings, int around, double ry, double rz, double dx) {
    StandardMesh tube;
    std::vector<NodeTopology*> nodes;
    for (int r = 0; r < rings; ++r) {
        for (int k = 0; k < around; ++k) {
            const double t = 2.0 * kPi * k / around;
            nodes.push_back(tube.add_node(Coord{r * dx, ry * std::cos(t), rz * std::sin(t)}));
        }
    }
    std::vector<std::vector<NodeTopology*>> triangles;
    for (int r = 0; r + 1 < rings; ++r) {
        for (int k = 0; k < around; ++k) {
            NodeTopology* a0 = nodes[static_cast<std::size_t>(r * around + k)];
            NodeTopology* a1 = nodes[static_cast<std::size_t>(r * around + (k + 1) % around)];
            NodeTopology* b0 = nodes[static_cast<std::size_t>((r + 1) * around + k)];
            NodeTopology* b1 = nodes[static_cast<std::size_t>((r + 1) * around + (k + 1) % around)];
            triangles.push_back({a0, b0, b1});
            triangles.push_back({a0, b1, a1});
        }
    }
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        tube.add_element()->initialize(GeomType::T2D3N, triangles[(i * 211) % triangles.size()], false,
                                       false);
    }
    return tube;
}

// The area of a closed loop of line elements projected on the (y, z) plane, walking it from its first
// node (each node in exactly two elements).
double loop_area_yz(StandardMesh& loop) {
    loop.update_parents();
    NodeTopology* start = loop.get_first_node();
    NodeTopology* previous = nullptr;
    NodeTopology* current = start;
    double twiceArea = 0.0;
    do {
        NodeTopology* next = nullptr;
        for (const auto* e : loop.get_parent_elements_of_node(current)) {
            NodeTopology* other =
                e->get_connectivity()[0] == current ? e->get_connectivity()[1] : e->get_connectivity()[0];
            if (other != previous) {
                next = other;
                break;
            }
        }
        const Coord& a = current->get_coords();
        const Coord& b = next->get_coords();
        twiceArea += a[1] * b[2] - b[1] * a[2];
        previous = current;
        current = next;
    } while (current != start);
    return std::abs(twiceArea) / 2.0;
}

// Planes through the centres of the rings of a tow-sized elliptic tube, tilted from x = const by a
// few tolerances to a few hundred across the section: every cut is one closed loop around the ring,
// of the ring polygon's area. With a merge of the crossing points by distance through a set ordered
// by the tolerant comparison, 10 and 15 of the 40 cuts at 3e-9 and 1e-8 came out open.
TEST(TowSection, TiltedPlanesThroughTheRingsOfAnEllipticTubeGiveClosedLoops) {
    const OrvikMesh::ScopedNodeTolerance tolerance(1e-12);
    const int around = 32;
    const double ry = 1.275e-3;
    const double rz = 2e-4;
    const double dx = 1.6e-4;
    const StandardMesh tube = elliptic_tube(42, around, ry, rz, dx);
    const double polygonArea = 0.5 * around * ry * rz * std::sin(2.0 * kPi / around);
    for (const double eps : {0.0, 3e-9, 1e-8, -1e-7, 1e-6}) {
        for (int i = 1; i <= 40; ++i) {
            const std::string name = "tilt " + std::to_string(eps) + ", ring " + std::to_string(i);
            StandardMesh section;
            ASSERT_NO_THROW(section = OrvikMesh::detail::tow_section(tube, {i * dx, 0.0, 0.0},
                                                                     {1.0, 0.0, eps}, "tube.qyv",
                                                                     static_cast<std::size_t>(i), i / 41.0))
                << name;
            EXPECT_GE(section.get_num_nodes(), static_cast<std::size_t>(around)) << name;
            EXPECT_EQ(section.get_num_elements(), section.get_num_nodes()) << name;
            EXPECT_NEAR(loop_area_yz(section), polygonArea, 1e-9 * polygonArea) << name;
        }
    }
}

// A cut that is not a closed loop is refused before anything is measured, naming tow, station and a
// point where it is open; a cut that touches a vertex only is no loop either.
TEST(TowSection, OpenCutsAreRefused) {
    // A tube of twelve-gons with a slit along its length: the two triangles between the nodes at 330
    // and 360 degrees are taken out of every band, so a cut between rings is a polyline with two ends.
    StandardMesh tube = elliptic_tube(4, 12, 0.3, 0.2, 1.0);
    const std::size_t before = tube.get_num_elements();
    tube.remove_element_if([](const auto& e) {
        const Coord c = e->get_centroid();
        return c[1] > 0.25 && c[2] < 0.0;
    });
    ASSERT_EQ(tube.get_num_elements(), before - 6);
    try {
        OrvikMesh::detail::tow_section(tube, {1.5, 0.0, 0.0}, {1.0, 0.0, 0.0}, "open.qyv", 3, 0.25);
        FAIL() << "an open cut was accepted";
    } catch (const OrvikException& e) {
        const std::string text = e.what();
        EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_VALUE_GENERAL);
        EXPECT_NE(text.find("The section of tow open.qyv at station 3 (path parameter 0.25) is not a closed "
                            "loop: its point (1.5, "),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("lies in 1 line elements, not 2."), std::string::npos) << text;
    }
}

TEST(TowVolume, ElementVolumesCountWithoutTheirSign) {
    // One tetrahedron of each orientation: the volume is the sum of their absolute volumes.
    StandardMesh mesh;
    std::vector<NodeTopology*> n;
    for (const Coord& p : {Coord{0, 0, 0}, Coord{1, 0, 0}, Coord{0, 1, 0}, Coord{0, 0, 1}, Coord{0, 0, -2}}) {
        n.push_back(mesh.add_node(p));
    }
    mesh.add_element()->initialize(GeomType::T3D4N, {n[0], n[1], n[2], n[3]}, false, false); // +1/6
    mesh.add_element()->initialize(GeomType::T3D4N, {n[0], n[1], n[2], n[4]}, false, false); // -2/6
    EXPECT_DOUBLE_EQ(OrvikMesh::detail::absolute_tet_volume(mesh), 0.5);
}

TEST(TowVolume, SumOverTetGenListsEqualsTheSumOverTheirMesh) {
    // Irregular points and tetrahedra of both orientations: the two sums agree bit for bit.
    OrvikMesh::detail::TetOutput tets;
    tets.numPoints = 7;
    tets.points = std::make_unique<double[]>(21);
    for (int i = 0; i < 21; ++i) {
        tets.points[i] = std::sin(1.7 * i + 0.3) * (1.0 + 0.01 * i);
    }
    const int corners[] = {0, 1, 2, 3, 1, 0, 2, 4, 2, 3, 5, 6, 6, 5, 4, 0, 3, 1, 6, 2};
    tets.numTetrahedra = 5;
    tets.tetrahedra = std::make_unique<int[]>(20);
    std::copy(std::begin(corners), std::end(corners), tets.tetrahedra.get());
    const StandardMesh mesh = OrvikMesh::detail::make_tet_mesh<StandardMesh>(
        tets.numPoints, tets.points.get(), tets.numTetrahedra, tets.tetrahedra.get());
    const double volume = OrvikMesh::detail::absolute_tet_volume_of(tets);
    EXPECT_GT(volume, 0.0);
    EXPECT_EQ(volume, OrvikMesh::detail::absolute_tet_volume(mesh));

    tets.tetrahedra[19] = 7;
    OrvikTest::expect_orvik_error([&] { (void)OrvikMesh::detail::absolute_tet_volume_of(tets); },
                                  OrvikErrorCode::ERR_GENERAL,
                                  {"tetrahedron 4 with a point index out of range"});
}

TEST(FiberFractionEndCorrection, Cases) {
    struct Case {
        const char* name;
        std::vector<double> values;
        std::vector<double> corrected;
        bool ok;
    };
    const double c = 0.875;
    const Case cases[] = {
        {"trailing outlier takes the last in-band value", {1, 5, 1, 1, 1, 5}, {1, 5, 1, 1, 1, 1}, true},
        {"leading and trailing outliers", {3, 1, 1.1, 0.9, 1, 3}, {1, 1, 1.1, 0.9, 1, 1}, true},
        {"exactly constant", {c, c, c, c}, {c, c, c, c}, true},
        {"constant up to rounding",
         {c, c * (1 + 2e-16), c * (1 - 2e-16), c * (1 + 4e-16)},
         {c, c * (1 + 2e-16), c * (1 - 2e-16), c * (1 + 4e-16)},
         true},
        // m = 5, d = 4.33: only the two leading values are in band.
        {"in-band run too short", {5, 5, 0, 10, 0, 10, 0, 10}, {}, false},
    };
    for (const Case& k : cases) {
        std::vector<double> f = k.values;
        EXPECT_EQ(OrvikMesh::detail::correct_fiber_fraction_ends(f), k.ok) << k.name;
        if (k.ok) {
            EXPECT_EQ(f, k.corrected) << k.name;
        }
    }
}

TEST(DomainCenters, MeanOfElementCentroidsPerDomain) {
    auto mesh = make_loop({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    auto it = mesh.get_elements().begin();
    (*it++)->set_domain(3); // centroid (1, 0, 0)
    (*it++)->set_domain(1); // (2, 1, 0)
    (*it++)->set_domain(3); // (1, 2, 0)
    (*it++)->set_domain(1); // (0, 1, 0)
    const auto centres = OrvikMesh::get_domain_centers(mesh);
    ASSERT_EQ(centres.size(), 2u);
    EXPECT_EQ(centres[0].first, 1);
    EXPECT_EQ(centres[0].second, (Coord{1, 1, 0}));
    EXPECT_EQ(centres[1].first, 3);
    EXPECT_EQ(centres[1].second, (Coord{1, 1, 0}));
    // Equally near: the stable order keeps the lower domain first.
    auto sorted = centres;
    std::stable_sort(sorted.begin(), sorted.end(), OrvikMesh::nearest_domain_less({0, 0, 0}));
    EXPECT_EQ(sorted.front().first, 1);
}

// ---------------------------------------------------------------------------------------------------
// Orientation and tow values

// A fit through the points with the seven tow fields; field f has the value value(f, i) at point i.
OrvikMath::SpatialFit fit_with_tow_fields(const std::vector<Coord>& points,
                                          const std::function<double(int, int)>& value) {
    OrvikMath::SpatialFit fit;
    fit.initialize(points);
    const char* names[] = {"ParametricTowCoord",
                           "NaturalAspectRatio",
                           "EllipticalRotation",
                           "EllipticalVariance",
                           "Area",
                           "FiberVf",
                           "MinBoundaryAngle"};
    for (int f = 0; f < 7; ++f) {
        std::vector<double> values;
        for (int i = 0; i < static_cast<int>(points.size()); ++i) {
            values.push_back(value(f, i));
        }
        fit.add_scalar_to_fit(names[f], values);
    }
    return fit;
}

// A fit through five points from `start` along `direction` with the seven fields: values 0.25 k + field.
OrvikMath::SpatialFit straight_fit(const Coord& start, const Coord& direction) {
    std::vector<Coord> points;
    for (int i = 0; i < 5; ++i) {
        points.push_back(add_vec(start, scale_vec(direction, i)));
    }
    return fit_with_tow_fields(points, [](int f, int i) { return 0.25 * i + f; });
}

FMMesh tets_near(const Coord& origin) {
    FMMesh mesh;
    std::vector<NodeTopology*> n;
    for (const Coord& d :
         {Coord{0, 0, 0}, Coord{0.1, 0, 0}, Coord{0, 0.1, 0}, Coord{0, 0, 0.1}, Coord{0.1, 0.1, 0.1}}) {
        n.push_back(mesh.add_node(add_vec(origin, d)));
    }
    mesh.add_element()->initialize(GeomType::T3D4N, {n[0], n[1], n[2], n[3]}, false, false);
    mesh.add_element()->initialize(GeomType::T3D4N, {n[1], n[2], n[3], n[4]}, true, true); // one stored
    mesh.renumber();
    return mesh;
}

TEST(AssignOrientationAndFiberData, StraightTowsAlongTheAxes) {
    const double h = std::sqrt(0.5);
    struct Case {
        const char* name;
        Coord direction;
        Coord localY;
        Coord localZ;
        std::array<double, 4> quaternion;
    };
    const Case cases[] = {
        // The frame is the global one: the identity.
        {"along x", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0, 0}},
        // local y = z x y = -x, local z = y x -x = z: a turn of 90 degrees about z.
        {"along y", {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {h, 0, 0, -h}},
        // Parallel to z: the y axis is the reference, local y = y x z = x, local z = z x x = y.
        {"along z", {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0.5, 0.5, 0.5, 0.5}},
    };
    for (const Case& c : cases) {
        FMMesh mesh = tets_near({0.5, 0.5, 0.5});
        const auto fit = straight_fit({0, 0, 0}, c.direction);
        OrvikMesh::assign_orientation_and_fiber_data(mesh, fit);
        for (const auto& e : mesh.get_elements()) {
            // The first element gets one orientation per node; the second keeps its single one.
            ASSERT_EQ(e->get_orientations().size(), e.get() == mesh.get_elements().front().get() ? 4u : 1u);
            for (const auto& r : e->get_orientations()) {
                const auto q = r.get_quaternion();
                for (int k = 0; k < 4; ++k) {
                    EXPECT_NEAR(q[k], c.quaternion[k], 1e-12) << c.name << " component " << k;
                }
                // The rotation turns the global axes into the tow direction, the in-plane normal and
                // the third axis.
                const Coord axes[3] = {c.direction, c.localY, c.localZ};
                for (int a = 0; a < 3; ++a) {
                    Eigen::VectorXd globalAxis = Eigen::VectorXd::Zero(3);
                    globalAxis[a] = 1.0;
                    Eigen::VectorXd turned;
                    r.rotate_vector(globalAxis, turned);
                    for (int k = 0; k < 3; ++k) {
                        EXPECT_NEAR(turned[k], axes[a][static_cast<std::size_t>(k)], 1e-12)
                            << c.name << " axis " << a;
                    }
                }
            }
            // The values at the centroid's nearest path parameter (0.125 of the path = 0.5 along it).
            const double tc = fit.closest_parameter(e->get_centroid(), 1e-7);
            EXPECT_DOUBLE_EQ(e->get_parametric_tow_coord(), fit.get_value(tc, "ParametricTowCoord"))
                << c.name;
            EXPECT_DOUBLE_EQ(e->get_fiber_vf(), fit.get_value(tc, "FiberVf")) << c.name;
            EXPECT_DOUBLE_EQ(e->get_min_boundary_angle(), fit.get_value(tc, "MinBoundaryAngle")) << c.name;
            EXPECT_NEAR(e->get_area() - e->get_parametric_tow_coord(), 4.0, 1e-12) << c.name;
        }
    }
}

// The orientation and values written out plainly, one nearest-parameter search per element node.
void plain_orientation_and_fiber_data(FMMesh& towMesh, const OrvikMath::SpatialFit& fit) {
    const Coord globalZ{0.0, 0.0, 1.0};
    const Coord globalY{0.0, 1.0, 0.0};
    for (auto& e : towMesh.get_elements()) {
        e->allocate_orientations(false);
        const auto conn = e->get_connectivity();
        for (std::size_t i = 0; i < conn.size(); ++i) {
            const Coord f = fit.get_tangent(fit.closest_parameter(conn[i]->get_coords(), 1e-7));
            Coord y = cross_product(globalZ, f);
            if (magnitude(y) < 1e-8) {
                y = cross_product(globalY, f);
            }
            normalize(y);
            Coord z = cross_product(f, y);
            normalize(z);
            Eigen::MatrixXd m(3, 3);
            for (int c = 0; c < 3; ++c) {
                m(0, c) = f[c];
                m(1, c) = y[c];
                m(2, c) = z[c];
            }
            Rotation r(Eigen::MatrixXd(m.transpose()));
            r.normalize();
            e->get_orientation(static_cast<unsigned int>(i)) = r;
        }
        const double tc = fit.closest_parameter(e->get_centroid(), 1e-7);
        e->set_parametric_tow_coord(fit.get_value(tc, "ParametricTowCoord"));
        e->set_natural_aspect_ratio(fit.get_value(tc, "NaturalAspectRatio"));
        e->set_elliptical_rotation(fit.get_value(tc, "EllipticalRotation"));
        e->set_elliptical_variance(fit.get_value(tc, "EllipticalVariance"));
        e->set_area(fit.get_value(tc, "Area"));
        e->set_fiber_vf(fit.get_value(tc, "FiberVf"));
        e->set_min_boundary_angle(fit.get_value(tc, "MinBoundaryAngle"));
    }
}

// A block of tetrahedra (six per cube of a 3 x 2 x 2 grid) around a curved tow path; shared nodes.
FMMesh tet_block() {
    FMMesh mesh;
    constexpr int nx = 4, ny = 3, nz = 3;
    std::vector<NodeTopology*> grid;
    for (int k = 0; k < nz; ++k) {
        for (int j = 0; j < ny; ++j) {
            for (int i = 0; i < nx; ++i) {
                grid.push_back(mesh.add_node(Coord{0.7 * i, 0.2 * j - 0.2, 0.15 * k - 0.1}));
            }
        }
    }
    const auto at = [&](int i, int j, int k) {
        return grid[static_cast<std::size_t>((k * ny + j) * nx + i)];
    };
    for (int k = 0; k + 1 < nz; ++k) {
        for (int j = 0; j + 1 < ny; ++j) {
            for (int i = 0; i + 1 < nx; ++i) {
                NodeTopology* c[8] = {
                    at(i, j, k),     at(i + 1, j, k),     at(i + 1, j + 1, k),     at(i, j + 1, k),
                    at(i, j, k + 1), at(i + 1, j, k + 1), at(i + 1, j + 1, k + 1), at(i, j + 1, k + 1)};
                const int tets[6][4] = {{0, 1, 2, 6}, {0, 2, 3, 6}, {0, 3, 7, 6},
                                        {0, 7, 4, 6}, {0, 4, 5, 6}, {0, 5, 1, 6}};
                for (const auto& t : tets) {
                    mesh.add_element()->initialize(GeomType::T3D4N, {c[t[0]], c[t[1]], c[t[2]], c[t[3]]},
                                                   false, false);
                }
            }
        }
    }
    mesh.renumber();
    return mesh;
}

TEST(AssignOrientationAndFiberData, SameAsOneSearchPerElementNode) {
    // A curved path (rising to the z axis direction at one end, so both reference axes occur) with
    // fields that vary along it.
    std::vector<Coord> points;
    for (int i = 0; i < 9; ++i) {
        const double s = i / 8.0;
        points.push_back({2.1 * s, 0.1 * std::sin(3.0 * s), 0.05 * s + (i == 8 ? 2.0 : 0.0)});
    }
    const OrvikMath::SpatialFit fit =
        fit_with_tow_fields(points, [](int f, int i) { return std::cos(0.7 * i + f) + f; });

    // Numbered nodes; nodes whose numbers do not tell them apart (all 0); one element with a single
    // stored orientation.
    for (const char* layout : {"numbered", "unnumbered", "single orientation"}) {
        SCOPED_TRACE(layout);
        FMMesh fast = tet_block();
        FMMesh plain = tet_block();
        for (FMMesh* mesh : {&fast, &plain}) {
            if (std::string(layout) == "unnumbered") {
                for (auto& node : mesh->get_nodes()) {
                    node->set_number(0);
                }
            }
            if (std::string(layout) == "single orientation") {
                mesh->get_elements().front()->allocate_orientations(true);
            }
        }
        OrvikMesh::assign_orientation_and_fiber_data(fast, fit);
        plain_orientation_and_fiber_data(plain, fit);
        auto p = plain.get_elements().begin();
        for (const auto& e : fast.get_elements()) {
            const auto& other = **p++;
            ASSERT_EQ(e->get_orientations().size(), other.get_orientations().size());
            for (std::size_t i = 0; i < e->get_orientations().size(); ++i) {
                EXPECT_EQ(e->get_orientations()[i].get_quaternion(),
                          other.get_orientations()[i].get_quaternion());
            }
            EXPECT_EQ(e->get_parametric_tow_coord(), other.get_parametric_tow_coord());
            EXPECT_EQ(e->get_natural_aspect_ratio(), other.get_natural_aspect_ratio());
            EXPECT_EQ(e->get_elliptical_rotation(), other.get_elliptical_rotation());
            EXPECT_EQ(e->get_elliptical_variance(), other.get_elliptical_variance());
            EXPECT_EQ(e->get_area(), other.get_area());
            EXPECT_EQ(e->get_fiber_vf(), other.get_fiber_vf());
            EXPECT_EQ(e->get_min_boundary_angle(), other.get_min_boundary_angle());
        }
    }

    // The fit's failures pass through: a fit without the fields, a fit not yet made.
    FMMesh mesh = tet_block();
    OrvikMath::SpatialFit bare;
    bare.initialize(points);
    OrvikTest::expect_orvik_error([&] { OrvikMesh::assign_orientation_and_fiber_data(mesh, bare); },
                                  OrvikErrorCode::ERR_GENERAL,
                                  {"The variable ParametricTowCoord was not found."});
    OrvikTest::expect_orvik_error(
        [&] { OrvikMesh::assign_orientation_and_fiber_data(mesh, OrvikMath::SpatialFit()); },
        OrvikErrorCode::ERR_GENERAL, {"must be initialized first", "function closest_parameter"});
}

// A crimped tow in the (x, z) plane: at every node, rotate_vector of the global x axis is the path
// tangent at the node's nearest path parameter, and that of the global y axis lies in the fabric plane
// (x, y). With the rotation of the frame itself instead of its transpose, the first axis would be
// the tangent mirrored in x (the crimp angle turned twice).
TEST(AssignOrientationAndFiberData, CrimpedTowTurnsTheXAxisIntoThePathTangent) {
    std::vector<Coord> points;
    for (int i = 0; i < 9; ++i) {
        const double s = i / 8.0;
        points.push_back({2.1 * s, 0.0, 0.3 * std::sin(2.0 * kPi * s)});
    }
    const OrvikMath::SpatialFit fit = fit_with_tow_fields(points, [](int f, int i) { return 0.1 * i + f; });
    FMMesh mesh = tet_block();
    OrvikMesh::assign_orientation_and_fiber_data(mesh, fit);
    Eigen::VectorXd globalX = Eigen::VectorXd::Zero(3);
    globalX[0] = 1.0;
    Eigen::VectorXd globalY = Eigen::VectorXd::Zero(3);
    globalY[1] = 1.0;
    double largestCrimp = 0.0;
    for (const auto& e : mesh.get_elements()) {
        for (std::size_t i = 0; i < e->get_num_nodes(); ++i) {
            const Coord tangent =
                fit.get_tangent(fit.closest_parameter(e->get_connectivity()[i]->get_coords(), 1e-7));
            largestCrimp = std::max(largestCrimp, std::abs(tangent[2]));
            Eigen::VectorXd x;
            Eigen::VectorXd y;
            e->get_orientations()[i].rotate_vector(globalX, x);
            e->get_orientations()[i].rotate_vector(globalY, y);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(x[k], tangent[static_cast<std::size_t>(k)], 1e-12) << "node " << i;
            }
            EXPECT_NEAR(y[2], 0.0, 1e-12);
            EXPECT_NEAR(y.dot(x), 0.0, 1e-12);
        }
    }
    EXPECT_GT(largestCrimp, 0.3); // the nodes see crimp angles of some 20 degrees and more
}

// ---------------------------------------------------------------------------------------------------
// The native set of a textile mesh

TEST(WriteTextileTrelFiles, SevenElementArraysInIdOrder) {
    OrvikTest::ScratchDir scratch;
    FMMesh mesh = tets_near({0, 0, 0});
    auto& tow = *mesh.get_elements().front();
    tow.set_domain(1);
    tow.set_parametric_tow_coord(0.25);
    tow.set_natural_aspect_ratio(0.5);
    tow.set_elliptical_rotation(1.5);
    tow.set_elliptical_variance(1e-9);
    tow.set_area(3e-7);
    tow.set_fiber_vf(0.7);
    tow.set_min_boundary_angle(0.9);
    tow.allocate_orientations(false);
    tow.get_orientation(0) = Rotation(0.5, 0.5, 0.5, 0.5);
    // The second element stands for the matrix: no tow values were given, so it writes zeros.
    mesh.get_elements().back()->get_orientations().clear();

    const std::string base = (scratch.path() / "set").string();
    OrvikMesh::write_textile_trel_files(mesh, base);
    TRELNativeInterface::MetaReader meta;
    meta.read_meta_file(base + ".trelx");
    const auto data = meta.get_data_reader(0);
    ASSERT_TRUE(data);
    const auto arrays = data->get_data_meta();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"TowParametricCoord", "S"},    {"NaturalAspectRatio", "AR"}, {"EllipticalRotation", "Theta"},
        {"EllipticalVariance", "EVAR"}, {"CrossSectionArea", "A"},    {"FiberVf", "Vf"},
        {"MinBoundaryAngle", "Theta"}};
    ASSERT_EQ(arrays.size(), expected.size());
    const std::vector<double> towValues = {0.25, 0.5, 1.5, 1e-9, 3e-7, 0.7, 0.9};
    for (std::size_t a = 0; a < arrays.size(); ++a) {
        EXPECT_EQ(arrays[a].id, static_cast<int>(a));
        EXPECT_EQ(arrays[a].type, TRELNativeInterface::DataType::Element);
        EXPECT_EQ(arrays[a].name, expected[a].first);
        EXPECT_EQ(arrays[a].componentNames, std::vector<std::string>{expected[a].second});
        std::vector<std::vector<double>> values;
        data->read_part_unique_data(0, arrays[a].id, values);
        EXPECT_EQ(values, (std::vector<std::vector<double>>{{towValues[a]}, {0.0}})) << arrays[a].name;
    }
    // The set reads back with the orientations of the tow element.
    FMMesh back;
    OrvikMesh::read_trel_partition(back, base + ".trelx", 0, 0);
    ASSERT_EQ(back.get_num_elements(), 2u);
    EXPECT_EQ(back.get_elements().front()->get_orientations().size(), 4u);
    EXPECT_EQ(back.get_elements().front()->get_orientation(0).get_quaternion(),
              (std::array<double, 4>{0.5, 0.5, 0.5, 0.5}));
    EXPECT_EQ(back.get_elements().front()->get_domain(), 1);
}

TEST(WriteTextileTrelFiles, UnknownDataIdIsRefused) {
    OrvikMesh::FMElementTopology element;
    for (const int id : {-1, 7}) {
        try {
            OrvikMesh::textile_data_callback(id, element);
            FAIL() << "data id " << id << " was accepted";
        } catch (const OrvikException& e) {
            EXPECT_TRUE(
                OrvikTest::has_text(e,
                                    "Something went wrong when writing the area and volume fractions.  "
                                    "The data ID is not recognized.",
                                    "ERR_GENERAL", "algorithms/meshcreationtextile", "", "operator ()"));
            EXPECT_NE(std::string(e.what()).find(":759 in"), std::string::npos);
        }
    }
    EXPECT_EQ(OrvikMesh::textile_data_callback(5, element), std::vector<double>{0.0});
}

} // namespace
