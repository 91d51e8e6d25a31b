// Tests of the tow mesher's command-line front end. In the process: the parser's table (statuses and
// texts of failures, help and version; the options read) and the fixed parameter table. As a program,
// in a scratch folder with standard input not a terminal, on a tow file of a generated unit cell: the
// files each option writes, a relative path with a directory part, and the failures (status 1, the
// message on standard error, no console pause).

#include "app/commandline.h"

#include "common/utility/orvikexception.h"

#include "support/exceptiontext.h"
#include "support/scratchdir.h"
#include "support/testpaths.h"
#include "support/textfiles.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace OrvikMesh;

namespace commandline_test {

namespace fs = std::filesystem;
using OrvikTest::files_in;
using OrvikTest::read_text;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct Parsed {
    std::optional<int> status;
    CommandLineOptions options;
    std::string out;
    std::string err;
};

Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "orvik_tetrahedralize");
    std::vector<const char*> argv;
    for (const auto& a : args) {
        argv.push_back(a.c_str());
    }
    Parsed parsed;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    parsed.status = parse_command_line(static_cast<int>(argv.size()), argv.data(), parsed.options);
    parsed.out = testing::internal::GetCapturedStdout();
    parsed.err = testing::internal::GetCapturedStderr();
    return parsed;
}

TEST(CommandLine, ParserStatusesAndTexts) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* stream; // "out" or "err": where the text goes
        std::vector<std::string> texts;
    };
    const std::vector<Case> cases = {
        {"no arguments", {}, 1, "err", {"Required argument missing: file", "Brief USAGE", "-f <string>"}},
        {"version", {"--version"}, 0, "out", {"version: 1.0"}},
        {"help",
         {"-h"},
         0,
         "out",
         {"KOVA_Tetrahedralize takes a directory with .qyv files within it and", "--file <string>",
          "(required)  .qyv file to tetrahedralize.", "--surface-vtk", "--write-intermediate-files",
          "--volume-vtk", "--max-element-volume <double>", "the refinemnt of the surface"}},
        {"a word for the volume",
         {"-f", "tow.qyv", "-m", "abc"},
         1,
         "err",
         {"Couldn't read argument value from string 'abc'"}},
        {"an empty volume",
         {"-f", "tow.qyv", "-m", ""},
         1,
         "err",
         {"Argument: -m (--max-element-volume)", "Couldn't read argument value from string ''"}},
        {"a volume of two numbers",
         {"-f", "tow.qyv", "-m", "1 2"},
         1,
         "err",
         {"More than one valid value parsed from string '1 2'"}},
        {"file given twice", {"-f", "a.qyv", "--file", "b.qyv"}, 1, "err", {"Argument already set!"}},
        {"unknown option", {"-f", "a.qyv", "--bogus"}, 1, "err", {"Couldn't find match for argument"}},
        {"file without its value", {"-f"}, 1, "err", {"Missing a value for this argument!"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const Parsed p = parse(k.args);
        ASSERT_TRUE(p.status.has_value());
        EXPECT_EQ(*p.status, k.status);
        const std::string& text = std::string(k.stream) == "out" ? p.out : p.err;
        const std::string& other = std::string(k.stream) == "out" ? p.err : p.out;
        for (const auto& part : k.texts) {
            EXPECT_TRUE(contains(text, part)) << "\"" << part << "\" is not in: " << text;
        }
        EXPECT_EQ(other, "");
    }
}

TEST(CommandLine, OptionsAndTheFixedParameterTable) {
    struct Case {
        std::vector<std::string> args;
        bool surface;
        bool intermediate;
        bool volume;
        double maxVolume;
    };
    const std::vector<Case> cases = {
        {{"-f", "dir/tow.qyv"}, false, false, true, 0.0},
        {{"-f", "dir/tow.qyv", "-v"}, false, false, false, 0.0},
        {{"-f", "dir/tow.qyv", "-s"}, true, false, true, 0.0},
        {{"-f", "dir/tow.qyv", "-i"}, false, true, true, 0.0},
        {{"-f", "dir/tow.qyv", "-m", "1e-9"}, false, false, true, 1e-9},
        {{"--max-element-volume", "0.25", "--volume-vtk", "--surface-vtk", "--write-intermediate-files",
          "--file", "dir/tow.qyv"},
         true,
         true,
         false,
         0.25},
    };
    for (const Case& k : cases) {
        std::string name;
        for (const auto& a : k.args) {
            name += a + " ";
        }
        SCOPED_TRACE(name);
        const Parsed p = parse(k.args);
        ASSERT_FALSE(p.status.has_value()) << p.err;
        EXPECT_EQ(p.out + p.err, "");
        EXPECT_EQ(p.options.file, "dir/tow.qyv");
        const TextileMeshParameters params = command_line_parameters(p.options);
        EXPECT_EQ(params.fiberVolumeFraction, 0.7);
        EXPECT_EQ(params.outOfPlaneDirection, 1);
        EXPECT_EQ(params.unitCellThickness, 0.001);
        EXPECT_EQ(params.thicknessGapFraction, 0.1);
        EXPECT_EQ(params.towShrinkFraction, 0.03);
        EXPECT_EQ(params.maxTetVolume, k.maxVolume);
        EXPECT_EQ(params.minDihedralAngle, 14.0);
        EXPECT_EQ(params.maxRadiusEdgeRatio, 1.1);
        EXPECT_EQ(params.elementsThroughThickness, 10);
        EXPECT_EQ(params.numPartitionsX, 1);
        EXPECT_EQ(params.numPartitionsY, 1);
        EXPECT_EQ(params.numPartitionsZ, 1);
        EXPECT_EQ(params.writeIntermediateFiles, k.intermediate);
        EXPECT_EQ(params.writeSurfaceVTK, k.surface);
        EXPECT_EQ(params.writeVolumeVTK, k.volume);
        EXPECT_FALSE(params.writeTowTRELFiles);
        EXPECT_FALSE(params.writeQuadraticTowTRELFiles);
    }
}

// The volume limit may allow at most 5e7 tetrahedra in the tow: the smallest value allowed passes, the
// double just below it is refused with a message naming it; 0 and negative values mean no limit.
TEST(CommandLine, VolumeLimitAllowsAtMostFiftyMillionTetrahedra) {
    const double towVolume = 1.933803848600349; // the first tow of the generated example cell
    const double smallest = smallest_max_element_volume(towVolume);
    EXPECT_EQ(smallest, towVolume / 5e7);
    EXPECT_EQ(smallest_max_element_volume(-towVolume), smallest) << "an inward surface has the same volume";
    for (const double allowed : {0.0, -1.0, smallest, 2 * smallest, 1.0}) {
        SCOPED_TRACE(allowed);
        EXPECT_NO_THROW(check_max_element_volume(allowed, towVolume, "tow.qyv"));
    }
    for (const double refused : {std::nextafter(smallest, 0.0), 1e-12, 5e-324}) {
        SCOPED_TRACE(refused);
        std::ostringstream printed;
        printed.precision(17);
        printed << smallest;
        OrvikTest::expect_orvik_error(
            [&] { check_max_element_volume(refused, towVolume, "tow.qyv"); },
            OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
            {" would allow more than 50000000 tetrahedra in the volume "
             "1.933803848600349 of the tow tow.qyv; the smallest value allowed is " +
             printed.str() + " (or 0 for no limit)."});
    }
}

// ---- the program
// --------------------------------------------------------------------------------------------

std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the program in `dir` with standard input from /dev/null; its output is kept in `logDir`.
RunResult run_front_end(const fs::path& dir, const fs::path& logDir, const std::string& arguments) {
    const fs::path out = logDir / "stdout.txt";
    const fs::path err = logDir / "stderr.txt";
    const std::string command = "cd " + quoted(dir.string()) + " && " +
                                quoted(OrvikTest::tetrahedralize_program()) + " " + arguments +
                                " < /dev/null > " + quoted(out.string()) + " 2> " + quoted(err.string());
    const int raw = std::system(command.c_str());
    RunResult result;
    result.status = (raw != -1 && WIFEXITED(raw)) ? WEXITSTATUS(raw) : -1;
    result.out = read_text(out);
    result.err = read_text(err);
    return result;
}

// A scratch folder holding "cell/tow1.qyv" (the first tow of a generated plain-weave cell) and a
// folder for the logs.
class FrontEndRun : public testing::Test {
protected:
    void SetUp() override {
        m_cell = m_scratch.make_dir("cell");
        m_logs = m_scratch.make_dir("logs");
        const fs::path generated = m_scratch.make_dir("generated");
        const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        const std::string command = python + " " +
                                    quoted(OrvikTest::source_dir() + "/scripts/weave_cell.py") + " -o " +
                                    quoted(generated.string()) + " > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        fs::copy_file(generated / "tow1.qyv", m_cell / "tow1.qyv");
        fs::remove_all(generated);
    }

    fs::path tow() const { return m_cell / "tow1.qyv"; }

    // The progress lines of a run on the tow file (its path as the program names it).
    static std::string expected_stdout(const std::string& towPath, bool volumeVTK) {
        return "Processing tow file: " + towPath + "\n  Creating surface mesh for the tow.\n" +
               "Writing tow cross section area to: TowAreas.txt\n" + "Processing tow file: " + towPath +
               "\n  Creating volume mesh for the tow.\n"
               "  Determining a fit for the tow path and local fiber volume fraction.\n"
               "  Assigning orientation and fiber volume fraction data.\n" +
               (volumeVTK ? "  Writing tow mesh to a VTK file.\n" : "") + "\n";
    }

    // The cell count of a legacy VTK file ("CELLS <count> <size>").
    static long cell_count(const fs::path& vtk) {
        const std::string text = read_text(vtk);
        const auto at = text.find("\nCELLS ");
        return at == std::string::npos ? -1 : std::stol(text.substr(at + 7));
    }

    OrvikTest::ScratchDir m_scratch;
    fs::path m_cell;
    fs::path m_logs;
};

TEST_F(FrontEndRun, ParserOutcomesEndTheProgramWithTheirStatus) {
    // No arguments: the parser's text, status 1, nothing written.
    RunResult r = run_front_end(m_cell, m_logs, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "Required argument missing: file")) << r.err;
    EXPECT_EQ(r.out, "");
    // Version: "1.0", status 0, nothing written.
    r = run_front_end(m_cell, m_logs, "--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.out, "version: 1.0")) << r.out;
    EXPECT_EQ(r.err, "");
    // A volume that is not a number, and an empty one.
    for (const std::string volume : {"abc", ""}) {
        r = run_front_end(m_cell, m_logs, "-f tow1.qyv -m " + quoted(volume));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(contains(r.err, "PARSE ERROR")) << r.err;
        EXPECT_TRUE(contains(r.err, "Couldn't read argument value from string " + quoted(volume))) << r.err;
    }
    EXPECT_EQ(files_in(m_cell), (std::set<std::string>{"tow1.qyv"}));
    // A volume limit that would allow more than 5e7 tetrahedra in the tow: refused before anything is
    // filled or written, naming the smallest value allowed.
    r = run_front_end(m_cell, m_logs, "-f tow1.qyv -m 1e-12");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(
        r.err.rfind("error: The maximum element volume 1e-12 would allow more than 50000000 tetrahedra in "
                    "the volume ",
                    0),
        0u)
        << r.err;
    EXPECT_TRUE(contains(r.err, "; the smallest value allowed is ")) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(files_in(m_cell), (std::set<std::string>{"tow1.qyv"}));
}

TEST_F(FrontEndRun, EachOptionWritesItsFiles) {
    // The file alone, by its absolute path from elsewhere: the volume VTK file and the area table in
    // the tow's folder, no surface; TetGen without a volume limit.
    RunResult r = run_front_end(m_logs, m_logs, "-f " + quoted(tow().string()));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected_stdout(tow().string(), true));
    EXPECT_EQ(files_in(m_cell), (std::set<std::string>{"tow1.qyv", "TowAreas.txt", "tow1.vtk"}));
    EXPECT_EQ(read_text(m_cell / "TowAreas.txt").rfind(tow().string() + ",Material,1,Areas,", 0), 0u);
    const long unlimited = cell_count(m_cell / "tow1.vtk");
    EXPECT_GT(unlimited, 0);

    // A volume limit reaches the tetrahedral mesher: more, smaller tetrahedra.
    r = run_front_end(m_cell, m_logs, "-f tow1.qyv -m 0.002");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(cell_count(m_cell / "tow1.vtk"), unlimited);

    // "-v" turns the volume VTK file off.
    fs::remove(m_cell / "tow1.vtk");
    fs::remove(m_cell / "TowAreas.txt");
    r = run_front_end(m_cell, m_logs, "-f tow1.qyv -v");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected_stdout(tow().string(), false));
    EXPECT_EQ(files_in(m_cell), (std::set<std::string>{"tow1.qyv", "TowAreas.txt"}));

    // "-s" adds the surface and its medial listing beside the tow file.
    r = run_front_end(m_cell, m_logs, "-f tow1.qyv -s -v");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files_in(m_cell), (std::set<std::string>{"tow1.qyv", "TowAreas.txt", "tow1_Surface.vtk",
                                                       "tow1_Surface_Medials.txt"}));

    // "-i" adds the stages' debug files.
    r = run_front_end(m_cell, m_logs, "-f tow1.qyv -i -v");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files_in(m_cell).count("BeforeSubMesh.vtk"), 1u);
}

TEST_F(FrontEndRun, RelativePathWithADirectoryPart) {
    // Started in the scratch folder, "cell/tow1.qyv" names the tow; the outputs go to "cell".
    const RunResult r = run_front_end(m_scratch.path(), m_logs, "-f cell/tow1.qyv");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected_stdout(tow().string(), true));
    EXPECT_EQ(files_in(m_cell), (std::set<std::string>{"tow1.qyv", "TowAreas.txt", "tow1.vtk"}));
    EXPECT_EQ(files_in(m_scratch.path()), (std::set<std::string>{"cell", "logs"}));
}

TEST_F(FrontEndRun, FailuresPrintTheErrorAndEndWithStatusOneWithoutWaiting) {
    // A missing tow file.
    RunResult r = run_front_end(m_scratch.path(), m_logs, "-f cell/missing.qyv");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("error: Cannot find file " + (m_cell / "missing.qyv").string() + "\n", 0), 0u)
        << r.err;
    EXPECT_FALSE(contains(r.out, "Press Enter")) << "the console pause waited: " << r.out;
    EXPECT_EQ(files_in(m_cell), (std::set<std::string>{"tow1.qyv"}));
    // A folder that does not exist: the change of directory fails.
    r = run_front_end(m_scratch.path(), m_logs, "-f nowhere/tow1.qyv");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("error: Cannot change the working directory to " +
                              (m_scratch.path() / "nowhere").string() + " (No such file or directory).",
                          0),
              0u)
        << r.err;
    EXPECT_FALSE(contains(r.out, "Press Enter"));
    // A tow file that is no tow file: the reader's error.
    OrvikTest::ScratchDir other;
    other.write_file("bad.qyv", "*Tow bad *MaterialId 1\n*Nodes 2\n1 0 0 zero\n");
    r = run_front_end(m_scratch.path(), m_logs, "-f " + quoted((other.path() / "bad.qyv").string()));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << r.err;
    EXPECT_TRUE(contains(r.err, "bad.qyv")) << r.err;
}

} // namespace commandline_test
