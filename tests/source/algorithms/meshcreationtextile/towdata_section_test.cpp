// Tests of the section of a tow at a station (tilted planes through an elliptic tube, open cuts), tow
// volumes, the end correction of the fibre fractions, the end caps of a tow and the planes that cut them
// (decided exactly), sections moved onto the plane normal to the path, and the domain centres of the
// textile pipeline.

#include "source/algorithms/meshcreationtextile/internal/towdata.h"
#include "source/algorithms/meshcreationtextile/towdata.h"

#include "loop_fixture.h"
#include "source/algorithms/internal/meshcreation.h"
#include "source/algorithms/meshcreation.h"
#include "support/exceptiontext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace meshcreationtextile_towsection_test {

using OrvikMesh::FMMesh;
using OrvikMesh::GeomType;
using OrvikMesh::NodeTopology;
using OrvikMesh::OrvikErrorCode;
using OrvikMesh::OrvikException;
using OrvikMesh::StandardMesh;
using OrvikMesh::SurfPolyGeom;
using Coord = std::vector<double>;
constexpr double kPi = std::numbers::pi;

using OrvikTextileTest::make_loop;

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
    OrvikTest::expect_orvik_error(
        [&] {
            OrvikMesh::detail::tow_section(tube, {1.5, 0.0, 0.0}, {1.0, 0.0, 0.0}, "open.qyv", 3, 0.25);
        },
        OrvikErrorCode::ERR_VALUE_GENERAL,
        {"The section of tow open.qyv at station 3 (path parameter 0.25) is not a closed loop: its point "
         "(1.5, ",
         "lies in 1 line elements, not 2."});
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

TEST(EndCapSections, SideOfAPlaneIsExact) {
    // The two near cases lie within 1e-20 of the plane; summing the double products (x - p)_k n_k in
    // order gives about 1e-19 of the other sign for both.
    struct Case {
        const char* name;
        std::array<double, 3> x;
        Coord point;
        Coord normal;
        int side;
    };
    const Case cases[] = {
        {"clearly above", {1, 0, 0}, {0, 0, 0}, {1, 0, 0}, 1},
        {"clearly below", {0, 2, 0}, {0, 3, 0}, {0, 0.5, 0.5}, -1},
        {"on the plane", {0.1, 0.2, 0.3}, {0.1, 0.2, 0.3}, {0.6, 0.8, 0}, 0},
        {"in the plane, off the point", {0, 3, -4}, {0, 0, 0}, {1, 0, 0}, 0},
        {"1.1e-20 above (the double sum says below)",
         {0.0010518480721965155, 0.0020257587110650253, 0.006240597909853958},
         {0.00211116408192653, 0.00032676495965794697, 0.004692751192567387},
         {0.8485713582828205, 0.5290809483453823, 0.0},
         1},
        {"4.2e-21 below (the double sum says above)",
         {0.003083651851348142, 0.0030377051974795136, 0.003913996672671923},
         {0.0047188914209014875, 0.0008534828540764539, 0.0027916038482148466},
         {0.8005146544532435, 0.5993131802368474, 0.0},
         -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OrvikMesh::detail::side_of_plane(c.x, c.point, c.normal), c.side) << c.name;
    }
}

TEST(EndCapSections, APlaneCutsACapWhenCapNodesLieStrictlyOnBothSides) {
    // The square cap x = 0, |y| <= 1, |z| <= 1 (its four corners and centre, as its triangles list them).
    const std::vector<std::array<double, 3>> square = {
        {0, -1, -1}, {0, 1, -1}, {0, 1, 1}, {0, -1, 1}, {0, 0, 0}};
    // A cap whose first node lies 1.1e-20 above the plane of the near case below, the others well below.
    const std::array<double, 3> near = {0.0010518480721965155, 0.0020257587110650253, 0.006240597909853958};
    const std::vector<std::array<double, 3>> sliver = {
        near, {near[0], near[1] - 0.001, near[2]}, {near[0], near[1] - 0.001, near[2] + 0.001}};
    struct Case {
        const char* name;
        const std::vector<std::array<double, 3>>* cap;
        Coord point;
        Coord normal;
        bool cuts;
    };
    const Case cases[] = {
        {"tilted plane through the centre", &square, {0, 0, 0}, {0.8, 0.6, 0}, true},
        {"tilted plane through a point beside the cap, reaching it",
         &square,
         {0.3, 0, 0},
         {0.8, 0.6, 0},
         true},
        {"touching at a corner", &square, {0, 1, 1}, {1, 1, 1}, false},
        {"along an edge", &square, {0, 1, 0}, {1, 1, 0}, false},
        {"holding the cap", &square, {0, 5, 5}, {1, 0, 0}, false},
        {"missing the cap", &square, {2, 0, 0}, {0.8, 0.6, 0}, false},
        {"a cap without points", nullptr, {0, 0, 0}, {0.8, 0.6, 0}, false},
        {"one node 1.1e-20 beyond the plane",
         &sliver,
         {0.00211116408192653, 0.00032676495965794697, 0.004692751192567387},
         {0.8485713582828205, 0.5290809483453823, 0.0},
         true},
    };
    for (const Case& c : cases) {
        const std::vector<std::array<double, 3>> none;
        EXPECT_EQ(OrvikMesh::detail::plane_cuts_end_cap(c.cap ? *c.cap : none, c.point, c.normal), c.cuts)
            << c.name;
    }
}

TEST(EndCapSections, CapsAreTheTrianglesInTheFacesOfTheTowBox) {
    // The closed tube of elliptic_tube with its ends closed by fans from the axis: x from 0 to 3, so a
    // triangle belongs to a cap when its centroid lies within 3e-6 of the face. One node of the first
    // ring is moved off the face along x: its two fan triangles move by a third of that.
    const int around = 12;
    struct Case {
        const char* name;
        double offset;
        std::size_t lowerTriangles;
    };
    const Case cases[] = {
        {"flat", 0.0, around},
        {"off by rounding (a turn of the tow)", 1e-20, around},
        {"centroids just inside the bound", 3 * 2.9e-6, around},
        {"centroids just outside the bound", 3 * 3.1e-6, around - 2},
    };
    for (const Case& c : cases) {
        StandardMesh tube = elliptic_tube(4, around, 0.4, 0.2, 1.0);
        std::vector<NodeTopology*> ring;
        for (const auto& node : tube.get_nodes()) {
            ring.push_back(node.get());
        }
        NodeTopology* first = tube.add_node(Coord{0.0, 0.0, 0.0});
        NodeTopology* last = tube.add_node(Coord{3.0, 0.0, 0.0});
        for (int k = 0; k < around; ++k) {
            tube.add_element()->initialize(GeomType::T2D3N, {first, ring[(k + 1) % around], ring[k]}, false,
                                           false);
            tube.add_element()->initialize(GeomType::T2D3N,
                                           {last, ring[3 * around + k], ring[3 * around + (k + 1) % around]},
                                           false, false);
        }
        ring[5]->get_coords()[0] = c.offset;
        const OrvikMesh::detail::TowEndCaps caps = OrvikMesh::detail::tow_end_caps(tube, 0);
        EXPECT_EQ(caps.lower, 0.0) << c.name;
        EXPECT_EQ(caps.upper, 3.0) << c.name;
        EXPECT_EQ(caps.lowerPoints.size(), 3u * c.lowerTriangles) << c.name;
        EXPECT_EQ(caps.upperPoints.size(), 3u * around) << c.name;
    }
}

TEST(EndCapSections, ASectionMovedAlongTheTangentKeepsItsShapeInThePlaneNormalToIt) {
    // The rectangle |y| <= 0.3, |z| <= 0.1 in the plane x = 0, moved along the path tangent
    // (cos 30, sin 30, 0) onto the plane normal to it through (0.5, 0.2, 0): every node lies in that
    // plane, the sides along z keep their length, those along y shrink by cos 30 degrees.
    const double c = std::cos(kPi / 6);
    const double s = std::sin(kPi / 6);
    const Coord point = {0.5, 0.2, 0.0};
    const Coord tangent = {c, s, 0.0};
    auto loop = make_loop<FMMesh>({{0, -0.3, -0.1}, {0, 0.3, -0.1}, {0, 0.3, 0.1}, {0, -0.3, 0.1}});
    OrvikMesh::detail::project_section_along(loop, point, tangent);
    std::vector<Coord> x;
    for (const auto& node : loop.get_nodes()) {
        x.push_back(node->get_coords());
        EXPECT_NEAR(dot_product(subtract_vec(x.back(), point), tangent), 0.0, 1e-15);
    }
    ASSERT_EQ(x.size(), 4u);
    EXPECT_NEAR(distance(x[0], x[1]), 0.6 * c, 1e-15);
    EXPECT_NEAR(distance(x[1], x[2]), 0.2, 1e-15);
    EXPECT_NEAR(distance(x[2], x[3]), 0.6 * c, 1e-15);
    EXPECT_NEAR(distance(x[3], x[0]), 0.2, 1e-15);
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

} // namespace meshcreationtextile_towsection_test
