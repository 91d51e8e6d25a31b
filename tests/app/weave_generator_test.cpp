// Tests of the unit-cell generator scripts/weave_cell.py: the tow files it writes (counts, cap
// sizes, materials, references), the cells it refuses, its own check of tampered files, and the
// committed example cell (it passes the check and is what the documented command writes).

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/python.h"
#include "support/scratchdir.h"
#include "support/testpaths.h"
#include "support/textfiles.h"

namespace fs = std::filesystem;

namespace weave_generator_test {

const std::string kSourceDir = OrvikTest::source_dir();
const std::string kScript = kSourceDir + "/scripts/weave_cell.py";

using OrvikTest::python3;
using OrvikTest::read_text;
using OrvikTest::ScratchDir;

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

struct RunResult {
    int status = -1;
    std::string output; // standard output and standard error together
};

// Runs the script with the given arguments; output goes to a log in `dir`.
RunResult run_script(const std::string& arguments, const fs::path& dir) {
    const fs::path log = dir / "script.log";
    const std::string command =
        python3() + " " + quoted(kScript) + " " + arguments + " > " + quoted(log.string()) + " 2>&1";
    const int raw = std::system(command.c_str());
    RunResult result;
    result.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    result.output = read_text(log);
    return result;
}

bool python_available() {
    return std::system((python3() + " -c '' > /dev/null 2>&1").c_str()) == 0;
}

std::vector<std::string> qyv_files(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() == ".qyv") {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Just enough of the tow file to count: the token layout the textile run reads.
struct TowFile {
    std::vector<std::string> header; // three words
    int material = 0;
    std::string nodeKeyword;
    std::vector<std::vector<std::string>> nodes; // id x y z
    std::string polygonKeyword;
    std::vector<std::vector<unsigned>> polygons;   // node positions
    std::vector<std::vector<std::string>> medials; // id c1 c2 c3
};

TowFile parse_tow_file(const fs::path& path) {
    std::ifstream in(path);
    TowFile tow;
    std::string word;
    for (int i = 0; i < 3 && in >> word; ++i) {
        tow.header.push_back(word);
    }
    std::size_t count = 0;
    in >> tow.material >> tow.nodeKeyword >> count;
    for (std::size_t k = 0; k < count && in; ++k) {
        std::vector<std::string> node(4);
        in >> node[0] >> node[1] >> node[2] >> node[3];
        tow.nodes.push_back(node);
    }
    in >> tow.polygonKeyword >> count;
    for (std::size_t k = 0; k < count && in; ++k) {
        int id = 0;
        std::size_t size = 0;
        in >> id >> size;
        std::vector<unsigned> polygon(size);
        for (auto& ref : polygon) {
            in >> ref;
        }
        tow.polygons.push_back(polygon);
    }
    while (in >> word && word != "*Medials:") {
    }
    in >> count;
    for (std::size_t k = 0; k < count && in; ++k) {
        std::vector<std::string> medial(4);
        in >> medial[0] >> medial[1] >> medial[2] >> medial[3];
        tow.medials.push_back(medial);
    }
    if (!in) {
        throw std::runtime_error("truncated tow file " + path.string());
    }
    return tow;
}

void write_tow_file(const TowFile& tow, const fs::path& path) {
    std::ofstream out(path);
    out << tow.header[0] << ' ' << tow.header[1] << ' ' << tow.header[2] << ' ' << tow.material << '\n';
    out << tow.nodeKeyword << ' ' << tow.nodes.size() << '\n';
    for (const auto& n : tow.nodes) {
        out << n[0] << ' ' << n[1] << ' ' << n[2] << ' ' << n[3] << '\n';
    }
    out << tow.polygonKeyword << ' ' << tow.polygons.size() << '\n';
    for (std::size_t k = 0; k < tow.polygons.size(); ++k) {
        out << k << ' ' << tow.polygons[k].size();
        for (unsigned ref : tow.polygons[k]) {
            out << ' ' << ref;
        }
        out << '\n';
    }
    out << "*Medials:\n" << tow.medials.size() << '\n';
    for (const auto& m : tow.medials) {
        out << m[0] << ' ' << m[1] << ' ' << m[2] << ' ' << m[3] << '\n';
    }
}

class WeaveGenerator : public ::testing::Test {
protected:
    void SetUp() override {
        if (!python_available()) {
            GTEST_SKIP() << "python3 is not available";
        }
    }
};

struct CellCase {
    const char* name;
    const char* arguments;
    int towsPerDirection;
    int around;
    int along;
    int medialsWritten; // including dropped undefined points
};

const CellCase kCellCases[] = {
    {"small ellipse cell", "--points-around 12 --points-along 13", 2, 12, 13, 13},
    {"odd section count, lens, ids from 0, an undefined medial",
     "--points-around 11 --points-along 13 --section lens --first-id 0 --ind-medial", 2, 11, 13, 14},
    {"four tows per direction", "--tows-per-direction 4 --cell-size 8 --points-around 12 --points-along 25",
     4, 12, 25, 25},
    {"straight runs over the crossings", "--points-around 12 --points-along 25 --straight-fraction 0.5", 2,
     12, 25, 25},
    {"plain, 45-degree crimp", "--points-around 11 --points-along 21 --crimp-angle 45", 2, 11, 21, 21},
    {"twill", "--pattern twill --tows-per-direction 4 --cell-size 8 --points-around 11 --points-along 17", 4,
     11, 17, 17},
    {"twill, lens, 45-degree crimp",
     "--pattern twill --tows-per-direction 4 --cell-size 8 --section lens --points-around 11 --points-along "
     "17 "
     "--crimp-angle 45",
     4, 11, 17, 17},
    {"basket, lens",
     "--pattern basket --tows-per-direction 4 --cell-size 8 --section lens --points-around 11 --points-along "
     "17",
     4, 11, 17, 17},
    {"basket, 45-degree crimp",
     "--pattern basket --tows-per-direction 4 --cell-size 8 --points-around 11 --points-along 17 "
     "--crimp-angle 45",
     4, 11, 17, 17},
};

TEST_F(WeaveGenerator, WritesClosedTowsOfTheAskedSize) {
    for (const auto& c : kCellCases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const fs::path out = dir.path() / "cell";
        const RunResult run = run_script(
            std::string(c.arguments) + " --check --output-dir " + quoted(out.string()), dir.path());
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("check passed"), std::string::npos) << run.output;

        const int towCount = 2 * c.towsPerDirection;
        const std::vector<std::string> names = qyv_files(out);
        ASSERT_EQ(static_cast<int>(names.size()), towCount);
        for (int t = 0; t < towCount; ++t) {
            const std::string name = "tow" + std::to_string(t + 1) + ".qyv";
            SCOPED_TRACE(name);
            ASSERT_TRUE(fs::exists(out / name));
            const TowFile tow = parse_tow_file(out / name);
            // Warps come first (material 1), then wefts (material 2).
            EXPECT_EQ(tow.material, t < c.towsPerDirection ? 1 : 2);
            EXPECT_EQ(tow.nodes.size(), static_cast<std::size_t>(c.around * c.along));
            ASSERT_EQ(tow.polygons.size(), static_cast<std::size_t>(c.around * (c.along - 1) + 2));
            int caps = 0;
            for (const auto& polygon : tow.polygons) {
                if (polygon.size() > 10) {
                    ++caps;
                    EXPECT_EQ(polygon.size(), static_cast<std::size_t>(c.around));
                } else {
                    EXPECT_EQ(polygon.size(), 4u);
                }
                for (unsigned ref : polygon) {
                    EXPECT_LT(ref, tow.nodes.size());
                }
            }
            EXPECT_EQ(caps, 2);
            EXPECT_EQ(tow.medials.size(), static_cast<std::size_t>(c.medialsWritten));
        }
    }
}

// With --straight-fraction 0.5 every half wave of the crimp runs straight over its middle half: in the
// cell of size 4 with two tows per direction the first warp's crest is at x = 1, so its medial points
// from x = 0.5 to 1.5 all lie at the crimp amplitude (0.3) exactly, those of the trough from 2.5 to 3.5
// at -0.3, and the others in between.
TEST_F(WeaveGenerator, StraightFractionFlattensTheCrests) {
    ScratchDir dir;
    const fs::path out = dir.path() / "cell";
    const RunResult run = run_script(
        "--points-around 12 --points-along 25 --straight-fraction 0.5 --output-dir " + quoted(out.string()),
        dir.path());
    ASSERT_EQ(run.status, 0) << run.output;
    const TowFile warp = parse_tow_file(out / "tow1.qyv");
    ASSERT_EQ(warp.medials.size(), 25u);
    int onCrest = 0;
    int inTrough = 0;
    for (const auto& m : warp.medials) {
        const double x = std::stod(m[1]);
        const double y = std::stod(m[2]);
        if (x >= 0.5 - 1e-12 && x <= 1.5 + 1e-12) {
            EXPECT_EQ(y, 0.3) << "x = " << x;
            ++onCrest;
        } else if (x >= 2.5 - 1e-12 && x <= 3.5 + 1e-12) {
            EXPECT_EQ(y, -0.3) << "x = " << x;
            ++inTrough;
        } else {
            EXPECT_LT(std::abs(y), 0.3) << "x = " << x;
        }
    }
    EXPECT_EQ(onCrest, 7);
    EXPECT_EQ(inTrough, 7);
}

// With --interpenetration d the crimp amplitude is (t - d) / 2: at the centre of the crossing of the first
// warp (crest at x = 1, z = 0.5 in the cell of size 4) with the first weft (trough there) the warp's
// lowest section point lies d below the weft's highest one. The cell passes its own check (crossing tows
// may overlap, tows running the same way keep the gap); --verify finds the overlap unless told to allow
// it.
TEST_F(WeaveGenerator, InterpenetrationLetsCrossingTowsOverlapByTheDepth) {
    for (const double depth : {0.04, 0.12}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        ScratchDir dir;
        const fs::path out = dir.path() / "cell";
        std::ostringstream arguments;
        arguments << "--points-around 12 --points-along 13 --interpenetration " << depth
                  << " --check --output-dir " << quoted(out.string());
        const RunResult run = run_script(arguments.str(), dir.path());
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("crossing tows overlap"), std::string::npos) << run.output;

        const TowFile warp = parse_tow_file(out / "tow1.qyv");
        const TowFile weft = parse_tow_file(out / "tow3.qyv");
        // Lowest node of the warp's section at x = 1 and highest of the weft's at z = 1 (their centres).
        double warpLow = 1e300;
        for (const auto& n : warp.nodes) {
            if (std::abs(std::stod(n[1]) - 1.0) < 1e-12) {
                warpLow = std::min(warpLow, std::stod(n[2]));
            }
        }
        double weftHigh = -1e300;
        for (const auto& n : weft.nodes) {
            if (std::abs(std::stod(n[3]) - 1.0) < 1e-12) {
                weftHigh = std::max(weftHigh, std::stod(n[2]));
            }
        }
        EXPECT_NEAR(weftHigh - warpLow, depth, 1e-12);

        const RunResult strict = run_script("--verify " + quoted(out.string()), dir.path());
        EXPECT_EQ(strict.status, 1) << strict.output;
        EXPECT_NE(strict.output.find("less than the gap"), std::string::npos) << strict.output;
        const RunResult allowed =
            run_script("--interpenetration 1 --verify " + quoted(out.string()), dir.path());
        EXPECT_EQ(allowed.status, 0) << allowed.output;
    }
}

// Which warp passes over which weft: the warps' medial points at the middle of every crossing (x at
// (i + 0.5) x spacing) lie at +A or -A exactly (A the crimp amplitude 0.3), the wefts' at the same
// crossings (z at (j + 0.5) x spacing) at the opposite level. Row j lists warp j's crossings with
// wefts 0, 1, 2, 3: 'O' over, 'U' under. Twill 2/2: over two, under two, one crossing further on from
// warp to warp (so the wefts too go over two and under two); basket 2x2: pairs over pairs.
struct WeaveCase {
    const char* pattern;
    const char* rows[4];
};

const WeaveCase kWeaveCases[] = {
    {"plain", {"OUOU", "UOUO", "OUOU", "UOUO"}},
    {"twill", {"OOUU", "UOOU", "UUOO", "OUUO"}},
    {"basket", {"OOUU", "OOUU", "UUOO", "UUOO"}},
};

// The y of a tow's medial point at coordinate `along` on its own axis (1: x, 3: z in the file's node
// and medial lines), or NaN when no medial point lies there.
double medial_height_at(const TowFile& tow, int axis, double along) {
    for (const auto& m : tow.medials) {
        if (std::abs(std::stod(m[axis]) - along) < 1e-12) {
            return std::stod(m[2]);
        }
    }
    return std::nan("");
}

TEST_F(WeaveGenerator, TowsCrossOverAndUnderAsTheWeaveSays) {
    for (const auto& c : kWeaveCases) {
        SCOPED_TRACE(c.pattern);
        ScratchDir dir;
        const fs::path out = dir.path() / "cell";
        // 17 sections along 8: one at every crossing's middle.
        const RunResult run = run_script(std::string("--pattern ") + c.pattern +
                                             " --tows-per-direction 4 --cell-size 8 --points-around 11"
                                             " --points-along 17 --output-dir " +
                                             quoted(out.string()),
                                         dir.path());
        ASSERT_EQ(run.status, 0) << run.output;
        for (int j = 0; j < 4; ++j) {
            const TowFile warp = parse_tow_file(out / ("tow" + std::to_string(j + 1) + ".qyv"));
            std::string row;
            for (int i = 0; i < 4; ++i) {
                const TowFile weft = parse_tow_file(out / ("tow" + std::to_string(i + 5) + ".qyv"));
                const double warpY = medial_height_at(warp, 1, 2.0 * i + 1.0);
                const double weftY = medial_height_at(weft, 3, 2.0 * j + 1.0);
                EXPECT_EQ(std::abs(warpY), 0.3) << "warp " << j << " at weft " << i;
                EXPECT_EQ(weftY, -warpY) << "weft " << i << " at warp " << j;
                row += warpY > 0.0 ? 'O' : 'U';
            }
            EXPECT_EQ(row, c.rows[j]) << "warp " << j;
        }
    }
}

// --crimp-angle a: the path turns between over and under along y = +-A sin((s - m) tan(a) / A) about
// the turn's middle m (steepest there, at the angle a) and lies at +-A exactly outside the turn, whose
// length is pi A / tan(a). The first warp of the plain cell of size 4 rises through x = 0 and 4 and
// falls through x = 2; that of the twill cell of size 8 (over wefts 0 and 1) rises through 0 and 8 and
// falls through 4.
struct AngleCase {
    const char* name;
    const char* arguments;
    double degrees;
    std::vector<std::pair<double, double>> turns; // middle, +1 rising or -1 falling
};

TEST_F(WeaveGenerator, CrimpAngleIsTheSteepestSlopeOfThePath) {
    const std::vector<AngleCase> cases = {
        {"plain, 45 degrees",
         "--crimp-angle 45 --points-along 41",
         45.0,
         {{0.0, 1.0}, {2.0, -1.0}, {4.0, 1.0}}},
        {"plain, 30 degrees",
         "--crimp-angle 30 --points-along 41",
         30.0,
         {{0.0, 1.0}, {2.0, -1.0}, {4.0, 1.0}}},
        {"twill, 45 degrees",
         "--pattern twill --tows-per-direction 4 --cell-size 8 --crimp-angle 45 --points-along 49",
         45.0,
         {{0.0, 1.0}, {4.0, -1.0}, {8.0, 1.0}}},
    };
    const double amplitude = 0.3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const fs::path out = dir.path() / "cell";
        const RunResult run =
            run_script(std::string(c.arguments) + " --points-around 11 --output-dir " + quoted(out.string()),
                       dir.path());
        ASSERT_EQ(run.status, 0) << run.output;
        const double slope = std::tan(c.degrees * std::numbers::pi / 180.0);
        const double halfTurn = std::numbers::pi * amplitude / slope / 2.0;
        const TowFile warp = parse_tow_file(out / "tow1.qyv");
        int inTurns = 0;
        for (const auto& m : warp.medials) {
            const double x = std::stod(m[1]);
            const double y = std::stod(m[2]);
            bool inTurn = false;
            for (const auto& [middle, direction] : c.turns) {
                if (std::abs(x - middle) < halfTurn) {
                    inTurn = true;
                    EXPECT_NEAR(y, direction * amplitude * std::sin((x - middle) * slope / amplitude), 1e-12)
                        << "x = " << x;
                }
            }
            if (inTurn) {
                ++inTurns;
            } else {
                EXPECT_EQ(std::abs(y), amplitude) << "x = " << x;
            }
        }
        EXPECT_GE(inTurns, 10);
    }
}

struct RefusalCase {
    const char* name;
    const char* arguments;
    const char* message; // part of the error text
};

const RefusalCase kRefusalCases[] = {
    {"tows side by side touch", "--tow-width 1.98", "tows touch side by side"},
    {"crossing tows touch", "--crimp-amplitude 0.2", "tows touch where they cross"},
    {"clearance found only on the surfaces", "--crimp-amplitude 0.25 --points-around 12 --points-along 13",
     "less than the gap"},
    {"too coarse along the path: surfaces intersect", "--points-around 11 --points-along 5",
     "less than the gap"},
    {"end caps of 10 nodes", "--points-around 10", "points around must be at least 11"},
    {"three medial points", "--points-along 3", "points along must be at least 4"},
    {"odd tow count per direction", "--tows-per-direction 3", "must be even"},
    {"negative gap", "--gap -1", "gap must be a positive number"},
    {"a path that is all straight run", "--straight-fraction 1",
     "straight fraction must be at least 0 and below 1"},
    {"a negative straight run", "--straight-fraction -0.1",
     "straight fraction must be at least 0 and below 1"},
    {"not a number", "--cell-size nan", "cell size must be a positive number"},
    {"file name prefix with a path", "--name-prefix ../x", "name prefix"},
    {"negative interpenetration", "--interpenetration -0.1", "interpenetration must be zero or positive"},
    {"interpenetration through the whole tow", "--interpenetration 0.4",
     "interpenetration 0.4 must be smaller than the tow thickness 0.4"},
    {"interpenetration and a crimp amplitude", "--interpenetration 0.1 --crimp-amplitude 0.3",
     "give either --crimp-amplitude or --interpenetration"},
    {"interpenetrating tows still keep their side clearance", "--interpenetration 0.1 --tow-width 1.98",
     "tows touch side by side"},
    {"twill of two tows per direction", "--pattern twill",
     "must be a multiple of 4 for a periodic twill weave"},
    {"basket of six tows per direction", "--pattern basket --tows-per-direction 6 --cell-size 12",
     "must be a multiple of 4 for a periodic basket weave"},
    {"a crimp angle below that of a turn over the whole spacing", "--crimp-angle 20",
     "crimp angle 20 is below 25.2316 degrees"},
    {"a crimp angle of 90 degrees", "--crimp-angle 90", "crimp angle must be above 0 and below 90 degrees"},
    {"a crimp angle and a straight fraction", "--crimp-angle 45 --straight-fraction 0.2",
     "give either --crimp-angle or --straight-fraction"},
    {"a crimp angle without crimp", "--crimp-angle 45 --crimp-amplitude 0",
     "a crimp angle needs a positive crimp amplitude"},
};

TEST_F(WeaveGenerator, RefusesCellsWhoseTowsTouchAndBadParameters) {
    for (const auto& c : kRefusalCases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const fs::path out = dir.path() / "cell";
        const RunResult run =
            run_script(std::string(c.arguments) + " --output-dir " + quoted(out.string()), dir.path());
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("error: "), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(out)) << "nothing may be written for a refused cell";
    }
}

TEST_F(WeaveGenerator, KeepsForeignTowFilesAndWritesNothing) {
    ScratchDir dir;
    std::ofstream(dir.path() / "tow5.qyv") << "left from a larger cell\n";
    const RunResult run = run_script(
        "--points-around 12 --points-along 13 --output-dir " + quoted(dir.path().string()), dir.path());
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("tow5.qyv"), std::string::npos) << run.output;
    EXPECT_EQ(qyv_files(dir.path()), std::vector<std::string>{"tow5.qyv"});
    EXPECT_EQ(read_text(dir.path() / "tow5.qyv"), "left from a larger cell\n");
}

// Each case breaks one property of a valid tow file; the check must name it.
struct TamperCase {
    const char* name;
    void (*tamper)(TowFile&);
    const char* message;
};

const TamperCase kTamperCases[] = {
    {"one side polygon missing (open surface)", [](TowFile& t) { t.polygons.erase(t.polygons.begin() + 1); },
     "not closed"},
    {"one polygon turned inside out",
     [](TowFile& t) { std::reverse(t.polygons[3].begin(), t.polygons[3].end()); }, "same direction"},
    {"all polygons facing in",
     [](TowFile& t) {
         for (auto& p : t.polygons) {
             std::reverse(p.begin(), p.end());
         }
     },
     "face out of the tow"},
    {"medial points listed backwards", [](TowFile& t) { std::reverse(t.medials.begin(), t.medials.end()); },
     "direction of increasing"},
    {"a medial point outside the tow", [](TowFile& t) { t.medials[5][2] = "3.5"; }, "outside the tow"},
    {"an end-cap node off the cell face", [](TowFile& t) { t.nodes[t.polygons[0][2]][1] = "0.001"; },
     "not planar"},
};

TEST_F(WeaveGenerator, CheckFindsTamperedTowFiles) {
    ScratchDir master;
    const RunResult made = run_script(
        "--points-around 12 --points-along 13 --output-dir " + quoted(master.path().string()), master.path());
    ASSERT_EQ(made.status, 0) << made.output;
    const RunResult clean = run_script("--verify " + quoted(master.path().string()), master.path());
    ASSERT_EQ(clean.status, 0) << clean.output;
    for (const auto& c : kTamperCases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        for (const std::string& name : qyv_files(master.path())) {
            fs::copy_file(master.path() / name, dir.path() / name);
        }
        TowFile tow = parse_tow_file(dir.path() / "tow1.qyv");
        c.tamper(tow);
        write_tow_file(tow, dir.path() / "tow1.qyv");
        const RunResult run = run_script("--verify " + quoted(dir.path().string()), dir.path());
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

TEST_F(WeaveGenerator, ExampleCellPassesTheCheck) {
    ScratchDir dir;
    const RunResult run = run_script("--verify " + quoted(kSourceDir + "/examples"), dir.path());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(qyv_files(kSourceDir + "/examples"),
              (std::vector<std::string>{"tow1.qyv", "tow2.qyv", "tow3.qyv", "tow4.qyv"}));
}

// Each committed example file against the one in `dir`.
void expect_example_files(const fs::path& dir) {
    for (const std::string name : {"tow1.qyv", "tow2.qyv", "tow3.qyv", "tow4.qyv"}) {
        SCOPED_TRACE(name);
        std::istringstream expected(read_text(kSourceDir + "/examples/" + name));
        std::istringstream actual(read_text(dir / name));
        std::string a;
        std::string b;
        std::size_t token = 0;
        while (expected >> a) {
            ASSERT_TRUE(actual >> b) << "generated file ends early at token " << token;
            if (a != b) {
                char* endA = nullptr;
                char* endB = nullptr;
                const double x = std::strtod(a.c_str(), &endA);
                const double y = std::strtod(b.c_str(), &endB);
                ASSERT_TRUE(*endA == '\0' && *endB == '\0' && std::abs(x - y) <= 1e-12 * (1.0 + std::abs(x)))
                    << "token " << token << ": committed " << a << ", generated " << b;
            }
            ++token;
        }
        EXPECT_FALSE(actual >> b) << "generated file is longer than the committed one";
    }
}

// The committed example is what the command in examples/README.md writes, with the plain weave by
// default or asked for by name: same tokens, numbers equal to rounding (the last bits of sin and cos
// may differ between platforms).
TEST_F(WeaveGenerator, ExampleCellMatchesItsDocumentedCommand) {
    const std::string readme = read_text(kSourceDir + "/examples/README.md");
    const std::string start = "python3 scripts/weave_cell.py --output-dir examples ";
    const std::size_t at = readme.find(start);
    ASSERT_NE(at, std::string::npos) << "examples/README.md does not show the command";
    const std::string options = readme.substr(at + start.size(), readme.find('\n', at) - at - start.size());

    for (const std::string pattern : {"", " --pattern plain"}) {
        SCOPED_TRACE("options " + options + pattern);
        ScratchDir dir;
        const RunResult run =
            run_script(options + pattern + " --output-dir " + quoted(dir.path().string()), dir.path());
        ASSERT_EQ(run.status, 0) << run.output;
        expect_example_files(dir.path());
    }
}

} // namespace weave_generator_test
