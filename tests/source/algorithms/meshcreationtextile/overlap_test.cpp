// The overlap removal between tows (remove_tow_overlap) on small prisms: an empty list, a single tow in
// each orientation, boxes that only touch, three mutually crossing tows, a difference that cuts a tow's
// end off so that a later pair is no longer differenced, refused tows; and on the smallest generated
// cell whose crossing tows interpenetrate. The full table of generated cells is in the slow tests.
#include "overlap_checks.h"

#include "support/exceptiontext.h"

namespace meshcreationtextile_overlap_test {

using namespace OrvikOverlapTest;
using OrvikTextileTest::make_prism_tow;
using OrvikTextileTest::make_tows;
using OrvikTextileTest::PrismTow;

namespace fs = std::filesystem;

// Each element's node pointers, in order.
std::vector<std::vector<NodeTopology*>> connectivities(const SurfPolyGeom& tow) {
    std::vector<std::vector<NodeTopology*>> all;
    for (const auto& e : tow.get_mesh().get_elements()) {
        all.push_back(e->get_connectivity());
    }
    return all;
}

std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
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
        EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"A.qyv_AfterDiff.vtk"});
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
                  (std::vector<std::string>{"A.qyv_AfterDiff.vtk", "B.qyv_AfterDiff.vtk"}));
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
    try {
        OrvikMesh::remove_tow_overlap(tows);
        ADD_FAILURE() << "no exception";
    } catch (const OrvikMesh::OrvikException& e) {
        EXPECT_TRUE(OrvikTest::has_text(e, "Tow  has no surface: its mesh has no nodes or no elements.",
                                        "ERR_PARAMETER_INVALID_VALUE",
                                        "source/algorithms/meshcreationtextile", "", "remove_tow_overlap"));
    }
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
    try {
        OrvikMesh::remove_tow_overlap(tows);
        ADD_FAILURE() << "no exception";
    } catch (const OrvikMesh::OrvikException& e) {
        EXPECT_NE(std::string(e.what()).find("The surface mesh must be 3D for boolean operations."),
                  std::string::npos)
            << e.what();
    }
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
    try {
        OrvikMesh::remove_tow_overlap(tows);
        ADD_FAILURE() << "no exception";
    } catch (const OrvikMesh::OrvikException& e) {
        EXPECT_NE(std::string(e.what()).find("Inner.qyv"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Outer.qyv"), std::string::npos) << e.what();
    }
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
    try {
        OrvikMesh::remove_tow_overlap(tows);
        ADD_FAILURE() << "no exception";
    } catch (const OrvikMesh::OrvikException& e) {
        EXPECT_EQ(e.get_code(), OrvikMesh::OrvikErrorCode::ERR_GENERAL);
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("Tows A.qyv and B.qyv cross each other after the overlap removal, near (3, ", 0),
                  0u)
            << text;
        EXPECT_TRUE(OrvikTest::has_text(e, text.substr(0, text.find(").") + 2), "ERR_GENERAL",
                                        "source/algorithms/meshcreationtextile", "", "remove_tow_overlap"))
            << text;
    }
    EXPECT_EQ(out.text(), "Removing overlap for tow: A.qyv\nRemoving overlap for tow: B.qyv\n");
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"A.qyv_AfterDiff.vtk", "B.qyv_AfterDiff.vtk"}));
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
