// The overlap removal between tows on generated cells whose crossing tows interpenetrate: two and four
// tows per direction, 10 %, 30 % and 50 % of the tow thickness, in the file's frame and at the run's
// scale; the table of every depth from 0.02 to 0.2 with both sections (and twill and basket cells at
// three depths; cells crimped at 45 degrees); every check of the removal's results (overlap_checks.h: tows
// that cross nowhere and that TetGen fills, one by one and with the matrix around them); and two runs on the
// same cell writing byte-identical files.
#include "overlap_checks.h"

namespace meshcreationtextile_overlap_slowtest {

using namespace OrvikOverlapTest;

// The generator's tow thickness is 0.4: 10 % is 0.04, 30 % is 0.12, 50 % is 0.2. Four tows per
// direction need the larger cell to keep the tows' side clearance. The 24 x 31 cells and the 4 x 4 cell
// at 30 % at the run's scale have short shared edges beside slivers, whose collapse in visit order
// folded a thin piece over. In the file's frame at 30 % (the last three rows) the side line of a tow
// lies exactly in the plane of a section of the crossing tow: the engine's difference folded at such a
// contact, and the collapse of short shared edges left needles (triangles of zero area to the fill).
const CellRun kCells[] = {
    {"2 x 2, 10 %, file frame", "--points-around 12 --points-along 13 --interpenetration 0.04", false},
    {"2 x 2, 30 %, run's scale", "--points-around 16 --points-along 21 --interpenetration 0.12", true},
    {"2 x 2, 30 %, lens sections, run's scale",
     "--points-around 16 --points-along 21 --section lens --interpenetration 0.12", true},
    {"4 x 4, 10 %, file frame",
     "--tows-per-direction 4 --cell-size 8 --points-around 12 --points-along 25 --interpenetration 0.04",
     false},
    {"4 x 4, 10 %, run's scale",
     "--tows-per-direction 4 --cell-size 8 --points-around 12 --points-along 25 --interpenetration 0.04",
     true},
    {"2 x 2, 30 %, coarse, file frame", "--points-around 12 --points-along 13 --interpenetration 0.12",
     false},
    {"2 x 2, 30 %, coarse, run's scale", "--points-around 12 --points-along 13 --interpenetration 0.12",
     true},
    {"2 x 2, 30 %, 24 x 31 points, run's scale",
     "--points-around 24 --points-along 31 --interpenetration 0.12", true},
    {"2 x 2, 50 %, lens sections, 24 x 31 points, run's scale",
     "--points-around 24 --points-along 31 --section lens --interpenetration 0.2", true},
    {"4 x 4, 30 %, run's scale",
     "--tows-per-direction 4 --cell-size 8 --points-around 16 --points-along 41 --interpenetration 0.12",
     true},
    {"2 x 2, 30 %, file frame", "--points-around 16 --points-along 21 --interpenetration 0.12", false},
    {"4 x 4, 30 %, file frame",
     "--tows-per-direction 4 --cell-size 8 --points-around 16 --points-along 41 --interpenetration 0.12",
     false},
    {"2 x 2, 30 %, lens sections, file frame",
     "--points-around 16 --points-along 21 --section lens --interpenetration 0.12", false},
};

class GeneratedCells : public ::testing::TestWithParam<CellRun> {};

// A run's name as a test name: every character other than a letter or digit becomes '_'.
std::string cell_run_test_name(const ::testing::TestParamInfo<CellRun>& info) {
    std::string name;
    for (const char c : std::string(info.param.name)) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

TEST_P(GeneratedCells, OverlapRemovalLeavesDisjointConformingTows) {
    OrvikTest::ScratchDir dir;
    check_cell_run(GetParam(), dir.path() / "cell");
}

INSTANTIATE_TEST_SUITE_P(TowOverlapRemoval, GeneratedCells, ::testing::ValuesIn(kCells), cell_run_test_name);

// The table of depths: every --interpenetration from 0.02 to 0.2 in steps of 0.02 (5 % to 50 % of the
// tow thickness), two and four tows per direction, elliptical and lens sections, in the file's frame and
// at the run's scale; twill and basket cells at three of those depths; two cells crimped at 45 degrees.
// Each run must end with tows that cross nowhere (the removal's own exact test and CGAL's), that TetGen
// fills one by one, and around which it fills the matrix of the cell.
std::vector<CellRun> depth_table() {
    std::vector<CellRun> runs;
    for (const std::string depth :
         {"0.02", "0.04", "0.06", "0.08", "0.10", "0.12", "0.14", "0.16", "0.18", "0.20"}) {
        for (const int tows : {2, 4}) {
            for (const std::string section : {"ellipse", "lens"}) {
                for (const bool runScale : {false, true}) {
                    const std::string size =
                        tows == 2 ? "" : "--tows-per-direction 4 --cell-size 8 --points-along 41 ";
                    runs.push_back(
                        CellRun{std::to_string(tows) + "x" + std::to_string(tows) + " depth " + depth + " " +
                                    section + (runScale ? " run frame" : " file frame"),
                                size + "--section " + section + " --interpenetration " + depth, runScale});
                }
            }
        }
    }
    // Twill 2/2 and basket 2x2 cells (four tows per direction) at three depths, both sections, both
    // frames: the whole sweep of depths passed once, at about 13 s a run.
    for (const std::string pattern : {"twill", "basket"}) {
        for (const std::string depth : {"0.04", "0.12", "0.20"}) {
            for (const std::string section : {"ellipse", "lens"}) {
                for (const bool runScale : {false, true}) {
                    runs.push_back(CellRun{pattern + " 4x4 depth " + depth + " " + section +
                                               (runScale ? " run frame" : " file frame"),
                                           "--pattern " + pattern +
                                               " --tows-per-direction 4 --cell-size 8 --points-along 41 "
                                               "--section " +
                                               section + " --interpenetration " + depth,
                                           runScale});
                }
            }
        }
    }
    // Plain cells of four tows per direction crimped at 45 degrees, 50 % of the thickness deep: the path
    // turns within one station, where the crossing tows' sides lie; coordinates near 0 computed apart
    // differ there by units in the last place of the cell, not of their own.
    runs.push_back(CellRun{"4x4 crimp 45 depth 0.20 ellipse file frame",
                           "--tows-per-direction 4 --cell-size 8 --points-along 41 --crimp-angle 45 "
                           "--section ellipse --interpenetration 0.20",
                           false});
    runs.push_back(CellRun{"4x4 crimp 45 depth 0.20 lens run frame",
                           "--tows-per-direction 4 --cell-size 8 --points-along 41 --crimp-angle 45 "
                           "--section lens --interpenetration 0.20",
                           true});
    // In the file's frame the tips of the lens sections lie on the side lines of the crossing tows, a few
    // units in the last place apart on two axes.
    for (const std::string points : {"41", "81"}) {
        runs.push_back(CellRun{"4x4 crimp 45 depth 0.20 lens " + points + " points file frame",
                               "--tows-per-direction 4 --cell-size 8 --points-along " + points +
                                   " --crimp-angle 45 --section lens --interpenetration 0.20",
                               false});
    }
    return runs;
}

class DepthTable : public ::testing::TestWithParam<CellRun> {};

TEST_P(DepthTable, OverlapRemovalLeavesTowsThatDoNotCrossAndFill) {
    OrvikTest::ScratchDir dir;
    check_cell_run(GetParam(), dir.path() / "cell");
}

INSTANTIATE_TEST_SUITE_P(TowOverlapRemoval, DepthTable, ::testing::ValuesIn(depth_table()),
                         cell_run_test_name);

// Cells whose crossing tows' stations lie a unit in the last place apart, as other makers' cells place
// them: plain (two and four tows per direction), twill 2/2 and basket 2x2 cells (four per direction),
// elliptical and lens sections, at 10 % and 30 % of the tow thickness, the crossing tows' points in the
// planes of the stations moved one unit in the last place either way (shift_shared_stations), in the
// file's frame (the run's scaling rounds the coordinates anew). The difference leaves needles there
// (height a unit in the last place over a side of ordinary length), which the generated cells, whose
// stations coincide or lie several units apart, rarely show; every tow must come out without one and fill,
// with every other check of the removal.
std::vector<CellRun> shifted_stations_table() {
    std::vector<CellRun> runs;
    const struct {
        const char* name;
        const char* arguments;
    } cells[] = {
        {"plain 2x2", ""},
        {"plain 4x4", "--tows-per-direction 4 --cell-size 8 --points-along 41 "},
        {"twill 4x4", "--pattern twill --tows-per-direction 4 --cell-size 8 --points-along 41 "},
        {"basket 4x4", "--pattern basket --tows-per-direction 4 --cell-size 8 --points-along 41 "},
    };
    for (const auto& cell : cells) {
        for (const std::string section : {"ellipse", "lens"}) {
            for (const std::string depth : {"0.04", "0.12"}) {
                for (const int shift : {-1, 1}) {
                    runs.push_back(CellRun{
                        std::string(cell.name) + " depth " + depth + " " + section +
                            (shift < 0 ? " stations 1 ulp below" : " stations 1 ulp above"),
                        cell.arguments + std::string("--section ") + section + " --interpenetration " + depth,
                        false, shift});
                }
            }
        }
    }
    return runs;
}

class ShiftedStations : public ::testing::TestWithParam<CellRun> {};

TEST_P(ShiftedStations, OverlapRemovalLeavesNoNeedleAndEveryTowFills) {
    OrvikTest::ScratchDir dir;
    check_cell_run(GetParam(), dir.path() / "cell");
}

INSTANTIATE_TEST_SUITE_P(TowOverlapRemoval, ShiftedStations, ::testing::ValuesIn(shifted_stations_table()),
                         cell_run_test_name);

// Two runs on the same cell, in two folders, write the same files byte for byte.
TEST(TowOverlapRemoval, TwoRunsWriteIdenticalFiles) {
    OrvikTest::ScratchDir dir;
    const CellRun cell{"4 x 4, 10 %, run's scale",
                       "--tows-per-direction 4 --cell-size 8 --points-around 12 --points-along 25 "
                       "--interpenetration 0.04",
                       true};
    const std::vector<std::string> first = check_cell_run(cell, dir.path() / "first");
    const std::vector<std::string> second = check_cell_run(cell, dir.path() / "second");
    ASSERT_EQ(first.size(), 8u);
    EXPECT_TRUE(first == second);
}

} // namespace meshcreationtextile_overlap_slowtest
