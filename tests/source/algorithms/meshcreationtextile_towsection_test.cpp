// Tests of the section of a tow at a station (tilted planes through an elliptic tube, open cuts), tow
// volumes, the end correction of the fibre fractions, sections that cross an end cap and the measures
// the end stations take then, and the domain centres of the textile pipeline.

#include "source/algorithms/meshcreationtextile_towdata.h"

#include "source/algorithms/meshcreation.h"
#include "support/exceptiontext.h"
#include "textile_loop_fixture.h"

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

TEST(EndCapSections, ALoopCrossesACapWhenItRunsPartlyInTheCapPlane) {
    // Loops in planes near the cap faces x = 0 and x = 4 of a tow along x (tolerance 1e-6).
    struct Case {
        const char* name;
        std::vector<Coord> loop;
        bool crosses;
    };
    const Case cases[] = {
        {"half section closed across the cap at x = 0",
         {{0, -1, 0}, {0.5, 0, 0}, {0, 1, 0}, {0, 0, 0}},
         true},
        {"the same at x = 4, within the tolerance", {{4, -1, 0}, {3.5, 0, 0}, {4 - 1e-7, 1, 0}}, true},
        {"the whole loop in the cap plane", {{0, -1, -1}, {0, 1, -1}, {0, 1, 1}, {0, -1, 1}}, false},
        {"touching the cap plane at one node", {{0, 0, 0}, {0.5, 1, 0}, {1, 0, 0}, {0.5, -1, 0}}, false},
        {"inside the tow", {{1, 0, 0}, {1.5, 1, 0}, {2, 0, 0}, {1.5, -1, 0}}, false},
        {"in the plane only beyond the tolerance", {{1e-5, -1, 0}, {0.5, 0, 0}, {1e-5, 1, 0}}, false},
    };
    for (const Case& c : cases) {
        const auto loop = make_loop<StandardMesh>(c.loop);
        EXPECT_EQ(OrvikMesh::detail::section_crosses_end_cap(loop, 0, 0.0, 4.0, 1e-6), c.crosses) << c.name;
    }
}

TEST(EndCapSections, LeadingAndTrailingCrossingStationsTakeTheNearestWholeSection) {
    const auto stations = [](std::size_t n) {
        OrvikMesh::TowStations s;
        for (std::size_t i = 0; i < n; ++i) {
            const double v = static_cast<double>(i + 1);
            for (auto* list : {&s.x, &s.y, &s.z, &s.s, &s.naturalAspectRatio, &s.ellipticalRotation,
                               &s.ellipticalVariance, &s.minBoundaryAngle, &s.area, &s.fiberVf}) {
                list->push_back(v);
            }
        }
        return s;
    };
    struct Case {
        const char* name;
        std::vector<bool> crosses;
        std::vector<double> measures; // each of the six measures
    };
    const Case cases[] = {
        {"first and last", {true, false, false, false, true}, {2, 2, 3, 4, 4}},
        {"two at the start", {true, true, false, false, false}, {3, 3, 3, 4, 5}},
        {"an inner crossing stays", {false, false, true, false, false}, {1, 2, 3, 4, 5}},
        {"none", {false, false, false, false, false}, {1, 2, 3, 4, 5}},
        {"all", {true, true, true, true, true}, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        OrvikMesh::TowStations s = stations(c.crosses.size());
        OrvikMesh::detail::take_whole_end_sections(s, c.crosses);
        for (const auto* list : {&s.naturalAspectRatio, &s.ellipticalRotation, &s.ellipticalVariance,
                                 &s.minBoundaryAngle, &s.area, &s.fiberVf}) {
            EXPECT_EQ(*list, c.measures) << c.name;
        }
        for (const auto* list : {&s.x, &s.y, &s.z, &s.s}) {
            EXPECT_EQ(*list, (std::vector<double>{1, 2, 3, 4, 5})) << c.name << ": path point and s stay";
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

} // namespace meshcreationtextile_towsection_test
