// Tests of the orientation and tow values the textile pipeline gives tow elements (straight tows along
// x, y and z, values from the fit, an elliptical variance held at zero, the same values as one search per
// element node, a crimped tow) and of
// the tow data files it writes.

#include "source/algorithms/meshcreationtextile/towdata.h"

#include "source/algorithms/meshio_trel.h"
#include "source/algorithms/meshsearch.h"
#include "source/algorithms/meshtransform.h"
#include "support/exceptiontext.h"
#include "support/scratchdir.h"
#include "trel/source/treldatareader.h"
#include "trel/source/trelmetareader.h"

#include <gtest/gtest.h>

#include <Eigen/Core>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace meshcreationtextile_towfields_test {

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

TEST(AssignOrientationAndFiberData, EllipticalVarianceIsNeverBelowZero) {
    // A straight path along x whose elliptical variance is 0 at the first two points and 1 beyond (an
    // end section sampled on an exact ellipse beside plain cuts): the fit dips below zero between the
    // first two points. Elements there take zero; the others, and the other values, take the fit's.
    const std::vector<Coord> points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}};
    const OrvikMath::SpatialFit fit =
        fit_with_tow_fields(points, [](int f, int i) { return f == 3 ? (i < 2 ? 0.0 : 1.0) : 1.0 + f; });
    double dip = 0.0;
    for (int i = 0; i <= 100; ++i) {
        dip = std::min(dip, fit.get_value(i / 100.0, "EllipticalVariance"));
    }
    ASSERT_LT(dip, -0.01) << "the fixture's fit does not dip below zero";
    std::size_t belowZero = 0;
    for (const double x : {0.1, 0.5, 0.9, 1.5, 2.5, 3.5}) {
        FMMesh mesh = tets_near({x, -0.05, -0.05});
        OrvikMesh::assign_orientation_and_fiber_data(mesh, fit);
        for (const auto& e : mesh.get_elements()) {
            const double tc = fit.closest_parameter(e->get_centroid(), 1e-7);
            const double fitted = fit.get_value(tc, "EllipticalVariance");
            belowZero += fitted < 0.0 ? 1 : 0;
            EXPECT_EQ(e->get_elliptical_variance(), std::max(fitted, 0.0)) << x;
            EXPECT_EQ(e->get_natural_aspect_ratio(), fit.get_value(tc, "NaturalAspectRatio")) << x;
            EXPECT_EQ(e->get_area(), fit.get_value(tc, "Area")) << x;
        }
    }
    EXPECT_GT(belowZero, 0u);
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
        SCOPED_TRACE("data id " + std::to_string(id));
        OrvikTest::expect_orvik_error(
            [&] { OrvikMesh::textile_data_callback(id, element); }, OrvikErrorCode::ERR_GENERAL, {":759 in"},
            [](const OrvikException& e) {
                EXPECT_TRUE(OrvikTest::has_text(e,
                                                "Something went wrong when writing the area and volume "
                                                "fractions.  The data ID is not recognized.",
                                                "ERR_GENERAL", "algorithms/meshcreationtextile", "",
                                                "operator ()"));
            });
    }
    EXPECT_EQ(OrvikMesh::textile_data_callback(5, element), std::vector<double>{0.0});
}

} // namespace meshcreationtextile_towfields_test
