// The overlap removal between tows (remove_tow_overlap) on small prisms: an empty list, a single tow in
// each orientation, boxes that only touch, three mutually crossing tows, a difference that cuts a tow's
// end off so that a later pair is no longer differenced, refused tows; the diagonals of flat creases; and
// on the smallest generated cell whose crossing tows interpenetrate. The full table of generated cells is in
// the slow tests.
#include "overlap_checks.h"

#include "source/algorithms/meshboolean.h"
#include "source/algorithms/meshio_off.h"
#include "support/exceptiontext.h"
#include "support/testpaths.h"
#include "support/textfiles.h"

namespace meshcreationtextile_overlap_test {

using namespace OrvikOverlapTest;
using OrvikTextileTest::make_prism_tow;
using OrvikTextileTest::make_tows;
using OrvikTextileTest::PrismTow;

namespace fs = std::filesystem;
using OrvikTest::files_in;

// Each element's node pointers, in order.
std::vector<std::vector<NodeTopology*>> connectivities(const SurfPolyGeom& tow) {
    std::vector<std::vector<NodeTopology*>> all;
    for (const auto& e : tow.get_mesh().get_elements()) {
        all.push_back(e->get_connectivity());
    }
    return all;
}

// A prism along x through the centre (y, z) = (1.5, 1), 3 long; the others cross or touch it.
PrismTow along_x(const std::string& name) {
    return PrismTow{name, 0, {1.5, 1.0}, {0.6, 0.4}, 0.0, 3.0, 12, 7, 1};
}

TEST(TowOverlapRemoval, EmptyListPrintsAndWritesNothing) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard here(dir.path());
    std::vector<SurfPolyGeom> tows;
    OrvikTest::StreamCapture out(std::cout);
    OrvikMesh::remove_tow_overlap(tows);
    EXPECT_EQ(out.text(), "");
    EXPECT_TRUE(files_in(dir.path()).empty());
}

// One tow: its line and its file, no difference; it leaves with the flag set and the element order of
// its tow file, whichever way it entered. The file shows the outward order in every case (the file's
// order reversed for a tow file listed inward).
TEST(TowOverlapRemoval, SingleTowInEachOrientation) {
    enum class Entry { FileOrderOutward, ReversedOnceFromOutward, FileOrderInward };
    std::string outwardFile;
    for (const Entry entry :
         {Entry::FileOrderOutward, Entry::ReversedOnceFromOutward, Entry::FileOrderInward}) {
        SCOPED_TRACE(static_cast<int>(entry));
        OrvikTest::ScratchDir dir;
        OrvikTest::WorkingDirGuard here(dir.path());
        std::vector<SurfPolyGeom> tows;
        tows.push_back(make_prism_tow(along_x("A.qyv")));
        if (entry == Entry::FileOrderInward) {
            // A tow file that lists its polygons inward: the order read is the file's, flag set.
            OrvikMesh::reverse_element_connectivity(tows[0].get_mesh());
        }
        const auto fileOrder = connectivities(tows[0]);
        if (entry == Entry::ReversedOnceFromOutward) {
            tows[0].reverse_element_connectivity();
            ASSERT_FALSE(tows[0].get_polygons_read());
        }
        OrvikTest::StreamCapture out(std::cout);
        OrvikMesh::remove_tow_overlap(tows);
        EXPECT_EQ(out.text(), "Removing overlap for tow: A.qyv\n");
        EXPECT_EQ(files_in(dir.path()), std::set<std::string>{"A.qyv_AfterDiff.vtk"});
        EXPECT_TRUE(tows[0].get_polygons_read());
        EXPECT_EQ(connectivities(tows[0]), fileOrder);
        const std::string text = OrvikTextileTest::read_text(dir.path() / "A.qyv_AfterDiff.vtk");
        if (outwardFile.empty()) {
            outwardFile = text;
        } else {
            EXPECT_TRUE(text == outwardFile) << "the file shows the outward order";
        }
    }
}

// Boxes that share a face, an edge or a corner only: no difference, both tows unchanged.
TEST(TowOverlapRemoval, TowsWhoseBoxesOnlyTouchAreNotDifferenced) {
    // The first prism's box is [0, 3] x [0.9, 2.1] x [0.6, 1.4].
    const struct {
        const char* name;
        std::array<double, 2> centre;
    } rows[] = {{"face", {1.5, 1.0}}, {"edge", {2.7, 1.0}}, {"corner", {2.7, 1.8}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OrvikTest::ScratchDir dir;
        OrvikTest::WorkingDirGuard here(dir.path());
        PrismTow second{"B.qyv", 0, row.centre, {0.6, 0.4}, 3.0, 6.0, 12, 7, 2};
        std::vector<SurfPolyGeom> tows = make_tows({along_x("A.qyv"), second});
        const auto before0 = connectivities(tows[0]);
        const auto before1 = connectivities(tows[1]);
        const std::size_t nodes0 = tows[0].get_mesh().get_num_nodes();
        const std::size_t nodes1 = tows[1].get_mesh().get_num_nodes();
        OrvikTest::StreamCapture out(std::cout);
        OrvikMesh::remove_tow_overlap(tows);
        EXPECT_EQ(out.text(), "Removing overlap for tow: A.qyv\nRemoving overlap for tow: B.qyv\n");
        EXPECT_EQ(files_in(dir.path()),
                  (std::set<std::string>{"A.qyv_AfterDiff.vtk", "B.qyv_AfterDiff.vtk"}));
        EXPECT_EQ(connectivities(tows[0]), before0);
        EXPECT_EQ(connectivities(tows[1]), before1);
        EXPECT_EQ(tows[0].get_mesh().get_num_nodes(), nodes0);
        EXPECT_EQ(tows[1].get_mesh().get_num_nodes(), nodes1);
    }
}

// Three prisms along x, y and z, each pressing into the others (no tow passes through another): the
// differences (0, 1), (0, 2), (1, 2). The first is [0, 3] x [0.9, 2.1] x [0.6, 1.4]; the second runs
// along y 0.1 deep into its top; the third stands along z, 0.15 deep into the first's side, its top
// inside the second.
TEST(TowOverlapRemoval, ThreeMutuallyCrossingTowsAreDifferencedInListOrder) {
    OrvikTest::ScratchDir dir;
    std::vector<SurfPolyGeom> tows = make_tows({
        along_x("T0.qyv"),
        PrismTow{"T1.qyv", 1, {1.5, 1.7}, {0.6, 0.4}, 0.0, 3.0, 14, 7, 2},
        PrismTow{"T2.qyv", 2, {1.5, 2.45}, {0.3, 0.5}, 0.0, 1.7, 13, 7, 3},
    });
    check_removal(tows, dir.path(), {{0, 1}, {0, 2}, {1, 2}});
}

// A fat tow across the end of the first cuts that end off; the first tow's box, taken again after that
// difference, no longer reaches the third tow (standing along z, its top inside the second), which only
// the second one is differenced with.
TEST(TowOverlapRemoval, BoxesAreTakenAfterTheEarlierDifferences) {
    OrvikTest::ScratchDir dir;
    std::vector<SurfPolyGeom> tows = make_tows({
        along_x("T0.qyv"),
        PrismTow{"T1.qyv", 1, {3.0, 1.0}, {1.0, 1.0}, 0.0, 3.0, 16, 7, 2},
        PrismTow{"T2.qyv", 2, {2.7, 1.5}, {0.2, 0.2}, -0.5, 1.0, 12, 7, 3},
    });
    ASSERT_TRUE(boxes_overlap(tows[0], tows[2]));
    check_removal(tows, dir.path(), {{0, 1}, {1, 2}});
}

// A tow without nodes or elements is refused, naming its file, before anything is printed or changed.
TEST(TowOverlapRemoval, TowsWithoutSurfaceAreRefusedBeforeAnyChange) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard here(dir.path());
    std::vector<SurfPolyGeom> tows = make_tows({along_x("A.qyv")});
    tows[0].reverse_element_connectivity(); // flag clear: step 1 or 3 would change it
    const auto before = connectivities(tows[0]);
    tows.emplace_back();
    OrvikTest::StreamCapture out(std::cout);
    EXPECT_TRUE(OrvikTest::throws_orvik([&] { OrvikMesh::remove_tow_overlap(tows); },
                                        OrvikMesh::OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                                        "Tow  has no surface: its mesh has no nodes or no elements.",
                                        "source/algorithms/meshcreationtextile", "remove_tow_overlap"));
    EXPECT_EQ(out.text(), "");
    EXPECT_TRUE(files_in(dir.path()).empty());
    EXPECT_FALSE(tows[0].get_polygons_read());
    EXPECT_EQ(connectivities(tows[0]), before);
}

// A node with two coordinates is not read past its end: the orientation step leaves that tow alone and
// the difference refuses it.
TEST(TowOverlapRemoval, ANodeWithTwoCoordinatesIsRefusedByTheDifference) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard here(dir.path());
    std::vector<SurfPolyGeom> tows =
        make_tows({along_x("A.qyv"), PrismTow{"B.qyv", 1, {1.5, 1.5}, {0.4, 0.4}, 0.0, 3.0, 12, 7, 2}});
    tows[1].get_mesh().get_nodes().back()->get_coords().resize(2);
    OrvikTest::StreamCapture out(std::cout);
    OrvikTest::expect_orvik_error([&] { OrvikMesh::remove_tow_overlap(tows); },
                                  OrvikMesh::OrvikErrorCode::ERR_GENERAL,
                                  {"The surface mesh must be 3D for boolean operations."});
}

// A tow wholly inside a later one loses everything: refused naming both files.
TEST(TowOverlapRemoval, ATowLeftWithoutTrianglesIsAnError) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard here(dir.path());
    std::vector<SurfPolyGeom> tows = make_tows({
        PrismTow{"Inner.qyv", 0, {1.5, 1.0}, {0.3, 0.2}, 1.0, 2.0, 12, 4, 1},
        PrismTow{"Outer.qyv", 0, {1.5, 1.0}, {0.9, 0.7}, 0.5, 2.5, 12, 4, 2},
    });
    OrvikTest::StreamCapture out(std::cout);
    OrvikTest::expect_orvik_error([&] { OrvikMesh::remove_tow_overlap(tows); },
                                  OrvikMesh::OrvikErrorCode::ERR_GENERAL, {"Inner.qyv", "Outer.qyv"});
    EXPECT_FALSE(fs::exists(dir.path() / "Inner.qyv_AfterDiff.vtk"));
}

// Two prisms end to end: their boxes only touch, so they are not differenced, but their caps (12 and
// 14 points around, fanned from one centre) lie over each other in the plane x = 3. The exact test of
// all tows at the end refuses them, naming both files and a point in that plane, after every tow's
// file was written.
TEST(TowOverlapRemoval, TowsThatStillCrossAreAnError) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard here(dir.path());
    std::vector<SurfPolyGeom> tows =
        make_tows({along_x("A.qyv"), PrismTow{"B.qyv", 0, {1.5, 1.0}, {0.6, 0.4}, 3.0, 6.0, 14, 7, 2}});
    OrvikTest::StreamCapture out(std::cout);
    OrvikTest::expect_orvik_error(
        [&] { OrvikMesh::remove_tow_overlap(tows); }, OrvikMesh::OrvikErrorCode::ERR_GENERAL, {},
        [](const OrvikMesh::OrvikException& e) {
            const std::string text = e.what();
            EXPECT_EQ(
                text.rfind("Tows A.qyv and B.qyv cross each other after the overlap removal, near (3, ", 0),
                0u)
                << text;
            EXPECT_TRUE(OrvikTest::has_text(e, text.substr(0, text.find(").") + 2), "ERR_GENERAL",
                                            "source/algorithms/meshcreationtextile", "",
                                            "remove_tow_overlap"))
                << text;
        });
    EXPECT_EQ(out.text(), "Removing overlap for tow: A.qyv\nRemoving overlap for tow: B.qyv\n");
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"A.qyv_AfterDiff.vtk", "B.qyv_AfterDiff.vtk"}));
}

// A closed tow of six triangles: the quadrilateral's two triangles (a, b, c) and (b, a, d), facing out,
// and four triangles to an apex on the inner side.
SurfPolyGeom crease_tow(const std::array<Point, 4>& quad, const Point& apex) {
    SurfPolyGeom tow;
    auto& mesh = tow.get_mesh();
    std::vector<NodeTopology*> n;
    for (const Point& p : quad) {
        n.push_back(mesh.add_node(std::vector<double>(p.begin(), p.end())));
    }
    n.push_back(mesh.add_node(std::vector<double>(apex.begin(), apex.end())));
    // a = 0, b = 1, c = 2, d = 3; the outline runs b -> c -> a -> d -> b.
    const std::vector<std::array<int, 3>> triangles = {{0, 1, 2}, {1, 0, 3}, {2, 1, 4},
                                                       {0, 2, 4}, {3, 0, 4}, {1, 3, 4}};
    for (const auto& t : triangles) {
        mesh.add_element()->initialize(GeomType::T2D3N, {n[t[0]], n[t[1]], n[t[2]]}, false, false);
    }
    mesh.renumber();
    return tow;
}

// Whether some triangle of the tow has a side from p to q (either way).
bool has_side(const SurfPolyGeom& tow, const Point& p, const Point& q) {
    for (const auto& e : tow.get_mesh().get_elements()) {
        const auto& c = e->get_connectivity();
        for (std::size_t k = 0; k < 3; ++k) {
            const Point u = point_of(c[k]), v = point_of(c[(k + 1) % 3]);
            if ((u == p && v == q) || (u == q && v == p)) {
                return true;
            }
        }
    }
    return false;
}

// The diagonals of flat creases: a pair of triangles flat up to rounding whose common side is the wrong
// diagonal is turned (the tow corners of the exact-predicates test, where TetGen aborted, and a rhombus
// 1e-16 off flat on either side); an exactly flat pair, a real crease, a right diagonal and a side
// another tow shares are kept. The tow stays closed, outward and of the same volume sign.
TEST(TowOverlapRemoval, FlatCreasesTakeTheirRightDiagonal) {
    const Point t399{0.01181818181818182, 0.0042307400783595465, 0.0007369108286718792};
    const Point t915{0.011625574398274911, 0.004430774005357545, 0.0007223307627140512};
    const Point t914{0.011628718869464733, 0.004378671324160659, 0.0007195740450694074};
    const Point t400{0.01181818181818182, 0.004545454545454544, 0.0007562095463068263};
    // The outward normal of (399, 915, 914) points to about -z of the quadrilateral's frame: the apex
    // lies 3e-4 along the other way from the centre.
    const auto apex_below = [](const std::array<Point, 4>& q, double depth) {
        const Point u{q[1][0] - q[0][0], q[1][1] - q[0][1], q[1][2] - q[0][2]};
        const Point v{q[2][0] - q[0][0], q[2][1] - q[0][1], q[2][2] - q[0][2]};
        Point n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        Point apex;
        for (int k = 0; k < 3; ++k) {
            apex[k] = (q[0][k] + q[1][k] + q[2][k] + q[3][k]) / 4.0 - depth * n[k] / length;
        }
        return apex;
    };
    struct Case {
        const char* name;
        std::array<Point, 4> quad; // (a, b, c), (b, a, d)
        double depth;
        bool sharedSide; // another tow has the side a-b
        std::size_t flips;
    };
    const Point p0{0, 0, 0}, p1{2, -1, 0}, p2{4, 0, 0}, p3{2, 1, 0};
    const std::vector<Case> cases = {
        {"tow corners, wrong diagonal", {t399, t915, t914, t400}, 3e-4, false, 1},
        {"tow corners, wrong diagonal, side shared", {t399, t915, t914, t400}, 3e-4, true, 0},
        {"tow corners, right diagonal", {t400, t914, t399, t915}, 3e-4, false, 0},
        {"rhombus, exactly flat", {p0, p2, p3, p1}, 1.0, false, 0},
        {"rhombus, 1e-16 above", {p0, p2, Point{2, 1, 1e-16}, p1}, 1.0, false, 1},
        {"rhombus, 1e-16 below", {p0, p2, Point{2, 1, -1e-16}, p1}, 1.0, false, 1},
        {"rhombus, a real crease", {p0, p2, Point{2, 1, 1e-3}, p1}, 1.0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SurfPolyGeom> tows;
        tows.push_back(crease_tow(c.quad, apex_below(c.quad, c.depth)));
        if (c.sharedSide) {
            // Another tow with a triangle on the side b -> a, outside the first.
            tows.push_back(crease_tow(
                {c.quad[1], c.quad[0], apex_below(c.quad, -c.depth), apex_below(c.quad, -2 * c.depth)},
                apex_below(c.quad, -3 * c.depth)));
        }
        ASSERT_GT(signed_volume(tows[0].get_mesh()), 0.0);
        EXPECT_EQ(OrvikMesh::flip_flat_crease_diagonals(tows, 0), c.flips);
        const auto& [qa, qb, qc, qd] = c.quad;
        EXPECT_EQ(has_side(tows[0], qa, qb), c.flips == 0);
        EXPECT_EQ(has_side(tows[0], qc, qd), c.flips == 1);
        EXPECT_TRUE(closed_triangles(tows[0].get_mesh()));
        EXPECT_GT(signed_volume(tows[0].get_mesh()), 0.0);
        EXPECT_EQ(tows[0].get_mesh().get_num_nodes(), 5u);
    }
}

// The library's fill of the tow without its unused nodes: the error it raises, or nothing.
std::optional<std::string> fill_error(const SurfaceMesh& mesh) {
    StandardMesh surface = compact_copy(mesh);
    StandardMesh volume;
    try {
        OrvikTest::StreamCapture quiet(std::cout);
        OrvikMesh::tetrahedralize_surface_mesh(volume, surface, 0.0, 0.0, 0.0, -1);
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

// The mends of needles on the six-triangle tow of crease_tow (a = origin, b = (4, 0, 0), d = (2, -2, 0),
// apex below): c a unit or so in the last place off the side a-b near its middle is mended by turning
// a-b (c then splits (b, a, d)); c that close to a, by collapsing c onto a (which also takes the needle
// (a, c, apex) away), leaving a tetrahedron. A later tow that carries the two faces at a-b (touching the
// first there from above) is turned alike; an earlier one that carries them is never changed, so that
// the needle cannot be mended and the mend is refused, with both meshes as they were.
TEST(TowOverlapRemoval, NeedlesAreMendedInEveryTowThatCarriesThem) {
    const Point a{0, 0, 0}, b{4, 0, 0}, d{2, -2, 0}, below{2, -0.5, -1}, above{2, -0.5, 1};
    const Point nearSide{2, 1e-15, 0};       // height 1e-15 over a side of 4
    const Point nearCorner{1e-15, 1e-15, 0}; // 1.4e-15 from a
    struct Case {
        const char* name;
        Point c;
        int sharing;       // -1: no second tow; 0: the second tow comes first; 1: it comes after
        std::size_t mends; // 0: refused
        bool turned;       // c-d a side afterwards (else c collapsed onto a)
    };
    const std::vector<Case> cases = {
        {"c next to the side a-b", nearSide, -1, 1, true},
        {"c next to the corner a", nearCorner, -1, 1, false},
        {"c next to a-b, faces shared with a later tow", nearSide, 1, 1, true},
        {"c next to a-b, faces shared with an earlier tow", nearSide, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SurfPolyGeom> tows;
        tows.push_back(crease_tow({a, b, c.c, d}, below));
        if (c.sharing >= 0) {
            // The faces (b, a, c) and (a, b, d): the first tow's two, running the other way, closed above.
            SurfPolyGeom second = crease_tow({b, a, c.c, d}, above);
            tows.insert(c.sharing == 0 ? tows.begin() : tows.end(), std::move(second));
        }
        const std::size_t index = c.sharing == 0 ? 1 : 0;
        std::vector<std::vector<std::vector<NodeTopology*>>> before;
        for (const SurfPolyGeom& tow : tows) {
            ASSERT_GT(signed_volume(tow.get_mesh()), 0.0);
            ASSERT_LT(thinnest(tow.get_mesh()), 1e-14);
            before.push_back(connectivities(tow));
        }
        if (c.mends == 0) {
            OrvikTest::expect_orvik_error([&] { OrvikMesh::mend_needle_triangles(tows, index); },
                                          OrvikMesh::OrvikErrorCode::ERR_GENERAL,
                                          {"has a needle triangle near (2, "});
            for (std::size_t t = 0; t < tows.size(); ++t) {
                EXPECT_EQ(connectivities(tows[t]), before[t]) << "tow " << t << " as it was";
            }
            continue;
        }
        EXPECT_EQ(OrvikMesh::mend_needle_triangles(tows, index), c.mends);
        for (const SurfPolyGeom& tow : tows) {
            EXPECT_GT(thinnest(tow.get_mesh()), 1e-10);
            EXPECT_TRUE(closed_triangles(tow.get_mesh()));
            EXPECT_GT(signed_volume(tow.get_mesh()), 0.0);
            EXPECT_EQ(tow.get_mesh().get_num_nodes(), 5u) << "nodes stay";
            EXPECT_EQ(has_side(tow, c.c, d), c.turned);
            EXPECT_NE(has_side(tow, a, b), c.turned);
        }
        EXPECT_EQ(tows[0].get_mesh().get_num_elements(), c.turned ? 6u : 4u);
        const std::optional<std::string> error = fill_error(tows[0].get_mesh());
        EXPECT_FALSE(error.has_value()) << *error;
    }
}

// A tetrahedron (a, p, q, d) whose corner p is three points a few units in the last place apart (p,
// then one 4e-16 off along z and one along y): a tiny triangle on them and a needle to each of a, q
// and d. Every single collapse of two of the three leaves the third with them as a needle, and every
// turn of a needle's longest side makes another; the cluster becomes one point at once, leaving the
// tetrahedron (its corner at one of the three), closed, outward, without needles, and it fills.
TEST(TowOverlapRemoval, ClusterOfThreePointsAFewUnitsInTheLastPlaceApartBecomesOnePoint) {
    const double e = 4e-16;
    const std::vector<Point> nodes = {{0, 0, 0}, {1, 0, 0}, {1, 0, e}, {1, e, 0}, {0, 1, 0}, {0, 0, 1}};
    // a = 0, p1 = 1, p2 = 2, p3 = 3, q = 4, d = 5: the faces (a, q, p), (a, p, d), (p, q, d), (a, d, q)
    // with p split, the tiny triangle and the needles at a, q and d.
    const std::vector<std::array<int, 3>> triangles = {{0, 4, 1}, {0, 2, 5}, {3, 4, 5}, {0, 5, 4},
                                                       {1, 3, 2}, {0, 1, 2}, {4, 3, 1}, {5, 2, 3}};
    std::vector<SurfPolyGeom> tows;
    tows.push_back(
        OrvikTextileTest::tow_from_triangles("cluster.qyv", nodes, triangles, {nodes[0], nodes[1]}));
    ASSERT_GT(signed_volume(tows[0].get_mesh()), 0.0);
    ASSERT_LT(thinnest(tows[0].get_mesh()), 1e-14);

    EXPECT_EQ(OrvikMesh::mend_needle_triangles(tows, 0), 1u);
    const SurfaceMesh& mesh = tows[0].get_mesh();
    EXPECT_EQ(mesh.get_num_elements(), 4u);
    EXPECT_EQ(mesh.get_num_nodes(), 6u) << "nodes stay";
    EXPECT_GT(thinnest(mesh), 1e-10);
    EXPECT_TRUE(closed_triangles(mesh));
    EXPECT_GT(signed_volume(mesh), 0.0);
    const std::optional<std::string> error = fill_error(mesh);
    EXPECT_FALSE(error.has_value()) << *error;
}

// A tow read from an OFF surface of tests/data/overlap, named `name` (as a tow file read from a text
// holding the same nodes, at their exact coordinates, and triangles).
SurfPolyGeom tow_from_off(const std::string& file, const std::string& name) {
    StandardMesh surface;
    OrvikMesh::read_off_file(surface, OrvikTest::test_data_dir() + "/overlap/" + file);
    surface.renumber();
    std::vector<Point> nodes;
    for (const auto& n : surface.get_nodes()) {
        nodes.push_back(point_of(n.get()));
    }
    std::vector<std::array<int, 3>> triangles;
    for (const auto& e : surface.get_elements()) {
        const auto& c = e->get_connectivity();
        triangles.push_back({static_cast<int>(c[0]->get_number()), static_cast<int>(c[1]->get_number()),
                             static_cast<int>(c[2]->get_number())});
    }
    return OrvikTextileTest::tow_from_triangles(name, nodes, triangles, {nodes.front(), nodes.back()});
}

// Two tows of a plain-weave cell of another generator, in the cell file's own frame: the first as an
// earlier difference left it, with part of a ring in the plane x = 3.8000000000000003, and a crossing
// tow with a line of points in x = 3.7999999999999998, the adjacent double. Their compatible
// difference (as the overlap removal takes it) leaves in the first a needle: a point of the crossing
// tow a unit in the last place (in x) off the first's ring side of 0.1 (height 4.3e-15 of that side),
// which the fill refuses as having no area and TetGen aborts on. The mend turns the side (the point
// splits the neighbour across it); both tows come out without needles, closed, outward, crossing
// nowhere, with identical points where they touch, and fill. The whole removal on the pair ends the
// same way.
TEST(TowOverlapRemoval, NeedleOfPointsAUnitInTheLastPlaceApartIsMended) {
    std::vector<SurfPolyGeom> tows;
    tows.push_back(tow_from_off("needle_tow.off", "needle_tow.qyv"));
    tows.push_back(tow_from_off("needle_crossing_tow.off", "needle_crossing_tow.qyv"));
    ASSERT_GT(signed_volume(tows[0].get_mesh()), 0.0);
    ASSERT_GT(signed_volume(tows[1].get_mesh()), 0.0);
    OrvikMesh::surface_diff_compatible(tows[0].get_mesh(), tows[1].get_mesh(), true);
    EXPECT_LT(thinnest(tows[0].get_mesh()), 1e-14) << "the difference leaves the needle";
    const std::optional<std::string> refused = fill_error(tows[0].get_mesh());
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->find("has zero area"), std::string::npos) << *refused;

    EXPECT_GT(OrvikMesh::mend_needle_triangles(tows, 0), 0u);
    for (const SurfPolyGeom& tow : tows) {
        SCOPED_TRACE(tow.get_file_name());
        EXPECT_GT(thinnest(tow.get_mesh()), 1e-10);
        EXPECT_TRUE(closed_triangles(tow.get_mesh()));
        EXPECT_GT(signed_volume(tow.get_mesh()), 0.0);
        const std::optional<std::string> error = fill_error(tow.get_mesh());
        EXPECT_FALSE(error.has_value()) << *error;
    }
    const KerfMesh together = OrvikTest::kerf_mesh_together(surfaces_of(tows));
    EXPECT_TRUE(OrvikKerfTest::isClosedEdgeManifold(together));
    EXPECT_NE(OrvikKerfTest::cgalSelfIntersects(together), std::optional<bool>(true)) << "the tows cross";
    const TwinCount twins = count_twins(tows[0].get_mesh(), tows[1].get_mesh(), 1e-9);
    EXPECT_GT(twins.onEarlier, 0u);
    EXPECT_EQ(twins.withoutTwin, 0u);

    OrvikTest::ScratchDir dir;
    std::vector<SurfPolyGeom> pair;
    pair.push_back(tow_from_off("needle_tow.off", "needle_tow.qyv"));
    pair.push_back(tow_from_off("needle_crossing_tow.off", "needle_crossing_tow.qyv"));
    check_removal(pair, dir.path());
    for (const SurfPolyGeom& tow : pair) {
        EXPECT_GT(thinnest(tow.get_mesh()), 1e-10) << tow.get_file_name();
    }
}

// Two lens tows of a plain cell of four tows per direction (weave_cell.py --tows-per-direction 4
// --cell-size 8 --points-along 41 --section lens --interpenetration 0.12, file frame) whose shared
// stations the maker placed a unit in the last place apart: the later tow's lie in x =
// 0.19999999999999996, the earlier's in x = 0.2 (the earlier as the removal had cut it by the tows before
// it). Their exact difference holds slivers an ulp thin that no rounding to doubles keeps from crossing,
// and the engine refuses it. The removal takes the later tow's coordinates within 4 units in the last
// place of the earlier's as the earlier's (the engine then answers the common plane exactly), says so,
// and hands back tows that are closed, cross nowhere and fill.
TEST(TowOverlapRemoval, StationsAUnitInTheLastPlaceApartAreTakenAsOne) {
    std::vector<SurfPolyGeom> tows;
    tows.push_back(tow_from_off("station_tow.off", "station_tow.qyv"));
    tows.push_back(tow_from_off("station_crossing_tow.off", "station_crossing_tow.qyv"));
    ASSERT_GT(signed_volume(tows[0].get_mesh()), 0.0);
    ASSERT_GT(signed_volume(tows[1].get_mesh()), 0.0);
    {
        OrvikTest::ScratchDir dir;
        OrvikTest::WorkingDirGuard guard(dir.path());
        OrvikTest::StreamCapture quiet(std::cerr);
        std::string refusal;
        try {
            OrvikMesh::surface_diff_compatible(tows[0].get_mesh(), tows[1].get_mesh(), true);
        } catch (const OrvikMesh::OrvikException& e) {
            refusal = e.what();
        }
        EXPECT_NE(refusal.find("made a result that crosses itself"), std::string::npos)
            << "the tows as they stand: " << refusal;
    }

    // The later tow's nodes in the plane an ulp below the earlier's.
    const auto nodes_below = [](const SurfPolyGeom& tow) {
        std::size_t count = 0;
        for (const auto& node : tow.get_mesh().get_nodes()) {
            count += node->get_coords()[0] == 0.19999999999999996 ? 1 : 0;
        }
        return count;
    };
    ASSERT_GT(nodes_below(tows[1]), 0u);

    OrvikTest::ScratchDir dir;
    check_removal(tows, dir.path());
    EXPECT_EQ(nodes_below(tows[1]), 0u) << "the later tow's station taken as the earlier's";
    for (const SurfPolyGeom& tow : tows) {
        EXPECT_GT(thinnest(tow.get_mesh()), 1e-10) << tow.get_file_name();
    }
}

// Two lens tows of a plain cell crimped at 45 degrees (weave_cell.py --tows-per-direction 4 --cell-size 8
// --points-along 81 --crimp-angle 45 --section lens --interpenetration 0.20, file frame), the earlier as
// the removal had cut it: the later tow's section in z = 5 has its tip at (4.2, -0.1, 5), where the
// earlier tow's side line passes at (4.2, -0.09999999999999995, 4.999999999999998). The earlier tow uses
// both -0.1 and 5 - 2 ulp but not at one point, so taking coordinates axis by axis leaves the two tips
// apart, and the exact difference crosses itself once rounded. The removal takes a point of the later
// tow within 4 units in the last place of one of the earlier's on every axis as that point.
TEST(TowOverlapRemoval, PointsAFewUnitsInTheLastPlaceApartAreTakenAsOne) {
    std::vector<SurfPolyGeom> tows;
    tows.push_back(tow_from_off("tip_tow.off", "tip_tow.qyv"));
    tows.push_back(tow_from_off("tip_crossing_tow.off", "tip_crossing_tow.qyv"));
    ASSERT_GT(signed_volume(tows[0].get_mesh()), 0.0);
    ASSERT_GT(signed_volume(tows[1].get_mesh()), 0.0);
    const Point earlierTip{4.2, -0.09999999999999995, 4.999999999999998};
    const Point laterTip{4.2, -0.1, 5.0};
    const auto has = [](const SurfPolyGeom& tow, const Point& p) {
        for (const auto& node : tow.get_mesh().get_nodes()) {
            if (point_of(node.get()) == p) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(has(tows[0], earlierTip));
    ASSERT_TRUE(has(tows[1], laterTip));

    OrvikTest::ScratchDir dir;
    check_removal(tows, dir.path());
    EXPECT_FALSE(has(tows[1], laterTip));
    EXPECT_TRUE(has(tows[1], earlierTip));
    for (const SurfPolyGeom& tow : tows) {
        EXPECT_GT(thinnest(tow.get_mesh()), 1e-10) << tow.get_file_name();
    }
}

// A tow as the removal left it before its flat creases were turned: the second tow of the plain cell of
// four tows per direction with lens sections, 50 % of the thickness deep (weave_cell.py
// --tows-per-direction 4 --cell-size 8 --points-along 41 --section lens --interpenetration 0.20), at
// the run's scale. Pairs of triangles cut from one input triangle meet a few units in the last place
// from flat across the wrong diagonal; TetGen's refinement aborts walking to the far circumcentre of the
// sliver on their corners. With the diagonals turned the tow stays closed, outward and free of
// crossings, and fills.
TEST(TowOverlapRemoval, TurnedCreaseDiagonalsLetTetGenFillATowItAbortedOn) {
    std::vector<SurfPolyGeom> tows;
    tows.push_back(tow_from_off("crease_tow.off", "crease_tow.qyv"));
    const double volume = signed_volume(tows[0].get_mesh());
    ASSERT_GT(volume, 0.0);
    const std::optional<std::string> aborted = fill_error(tows[0].get_mesh());
    ASSERT_TRUE(aborted.has_value()) << "TetGen fills the tow as it is";
    EXPECT_NE(aborted->find("TetGen ended abnormally"), std::string::npos) << *aborted;

    EXPECT_GT(OrvikMesh::flip_flat_crease_diagonals(tows, 0), 0u);
    EXPECT_TRUE(closed_triangles(tows[0].get_mesh()));
    EXPECT_NEAR(signed_volume(tows[0].get_mesh()), volume, 1e-12 * volume);
    EXPECT_EQ(OrvikKerfTest::cgalSelfIntersects(kerf_mesh_of(tows[0].get_mesh())),
              std::optional<bool>(false));
    const std::optional<std::string> error = fill_error(tows[0].get_mesh());
    EXPECT_FALSE(error.has_value()) << *error;
}

// The smallest generated cell whose crossing tows interpenetrate (10 % of the thickness), at the run's
// scale, coarse surfaces.
TEST(TowOverlapRemoval, GeneratedCellOfTwoTowsPerDirection) {
    OrvikTest::ScratchDir dir;
    check_cell_run(
        {"2 x 2, 10 %, run's scale", "--points-around 12 --points-along 13 --interpenetration 0.04", true},
        dir.path() / "cell");
}

} // namespace meshcreationtextile_overlap_test
