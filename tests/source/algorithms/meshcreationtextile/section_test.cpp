// Tests of the cross-section shape measures of the textile pipeline: the projection frame, the natural
// aspect ratio, the conic-to-ellipse formulas and the ellipse fit, and the minimum boundary angle, each
// with its degenerate inputs.

#include "source/algorithms/meshcreationtextile/section.h"

#include "loop_fixture.h"
#include "source/topology/mesh.h"
#include "support/exceptiontext.h"

#include <Eigen/LU>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace meshcreationtextile_section_test {

using OrvikMesh::FMMesh;
using OrvikMesh::GeomType;
using OrvikMesh::NodeTopology;
using OrvikMesh::OrvikErrorCode;
using OrvikMesh::OrvikException;
using OrvikMesh::StandardMesh;
using Coord = std::vector<double>;
constexpr double kPi = std::numbers::pi;

using OrvikTextileTest::make_loop;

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
    OrvikTest::expect_orvik_error(
        [&] {
            OrvikMesh::project_to_plane(twoD, {0.0, 0.0, 1.0});
        },
        OrvikErrorCode::ERR_GENERAL, {":829 in"},
        [](const OrvikException& e) {
            EXPECT_TRUE(OrvikTest::has_text(e, "Only valid for 3D slice.", "ERR_GENERAL",
                                            "algorithms/meshcreationtextile", "", "project_to_plane"));
        });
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
        SCOPED_TRACE("a degenerate section of " + std::to_string(points.size()) + " points");
        OrvikTest::expect_orvik_error(
            [&] { OrvikMesh::natural_aspect_ratio_of_section(projection_of(points)); },
            OrvikErrorCode::ERR_VALUE_GENERAL, {"Degenerate tow cross-section"});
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
        SCOPED_TRACE("a degenerate section of " + std::to_string(points.size()) + " points");
        OrvikTest::expect_orvik_error([&] { OrvikMesh::fit_cross_section_ellipse(projection_of(points)); },
                                      OrvikErrorCode::ERR_VALUE_GENERAL, {});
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
        SCOPED_TRACE(loop == &open ? "open loop" : "collapsed loop");
        OrvikTest::expect_orvik_error([&] { OrvikMesh::get_min_boundary_angle(*loop); },
                                      OrvikErrorCode::ERR_VALUE_GENERAL, {});
    }
}

} // namespace meshcreationtextile_section_test
