// End-to-end tests of the textile run: the program runs in a scratch directory on the committed
// example cell (four tows of a plain weave) and must exit 0, print the progress lines in order, leave
// exactly the listed files, and write three native file sets that read back as a conforming, gap-free
// tetrahedral mesh of the box with the tow data (see textile_run_checks.h). Its failures: arguments
// (the program takes none), a malformed tow file, a directory without tow files and an output
// directory that cannot be written end with status 1 and a message naming the cause; a cell whose tows
// cross is refused with one message naming the tows and a point, and nothing else on standard error.

#include "textile_run_checks.h"

#include "source/algorithms/meshio_trel.h"
#include "support/scratchdir.h"
#include "support/testpaths.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace textile_run_test {

namespace fs = std::filesystem;
using namespace TextileRunCheck;

TEST(TextileRun, ExampleCellEndToEnd) {
    OrvikTest::ScratchDir scratch;
    const fs::path run = scratch.make_dir("run");
    const fs::path logs = scratch.make_dir("logs");
    copy_example_cell(run);

    const RunResult result = run_program(run, logs);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, expected_stdout(kExampleTows));
    EXPECT_EQ(files_in(run), expected_files(kExampleTows, false));

    // "TowAreas.txt": one block of eight lines per tow, in tow order.
    const std::string table = read_text(run / "TowAreas.txt");
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 8 * static_cast<long>(kExampleTows.size()));
    EXPECT_EQ(table.rfind("tow1.qyv,Material,1,Areas,", 0), 0u);
    EXPECT_NE(table.find("\ntow4.qyv,Material,2,Areas,"), std::string::npos);

    const StandardMesh linear = check_mesh_set(run / "TextileMesh_Linear.trelx", false, 4);
    check_tow_data(run, run / "TextileMesh_Linear.trelx", linear, kExampleTows, 0.7);
    const StandardMesh quadratic = check_mesh_set(run / "TextileMesh_Quadratic.trelx", true, 4);
    check_tow_data(run, run / "TextileMesh_Quadratic.trelx", quadratic, kExampleTows, 0.7);
    const StandardMesh partitioned = check_mesh_set(run / "TextileMesh.trelx", true, 4);
    check_tow_data(run, run / "TextileMesh.trelx", partitioned, kExampleTows, 0.7);
    EXPECT_EQ(linear.get_num_elements(), quadratic.get_num_elements());
    EXPECT_EQ(quadratic.get_num_nodes(), partitioned.get_num_nodes());

    // The tow's own sets hold its elements: the linear one and the quadratic copy beside it.
    for (std::size_t t = 0; t < kExampleTows.size(); ++t) {
        StandardMesh towLinear;
        StandardMesh towQuadratic;
        OrvikMesh::read_trel_partition(towLinear, (run / (stem_of(kExampleTows[t]) + ".trelx")).string(), 0,
                                       0);
        OrvikMesh::read_trel_partition(
            towQuadratic, (run / (stem_of(kExampleTows[t]) + "_Quadratic.trelx")).string(), 0, 0);
        std::size_t inDomain = 0;
        for (const auto& e : linear.get_elements()) {
            inDomain += e->get_domain() == t + 1 ? 1 : 0;
        }
        EXPECT_EQ(towLinear.get_num_elements(), inDomain) << kExampleTows[t];
        EXPECT_EQ(towQuadratic.get_num_elements(), inDomain) << kExampleTows[t];
        EXPECT_EQ(towLinear.get_elements().front()->get_type(), GeomType::T3D4N);
        EXPECT_EQ(towQuadratic.get_elements().front()->get_type(), GeomType::T3D10N);
    }

    // A second run in the folder that holds the first run's outputs writes the same bytes (nothing
    // depends on where the run's objects happen to lie in memory).
    std::map<std::string, std::string> firstRun;
    for (const std::string& name : files_in(run)) {
        firstRun[name] = read_text(run / name);
    }
    const RunResult again = run_program(run, logs);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, result.out);
    EXPECT_EQ(files_in(run), expected_files(kExampleTows, false));
    for (const auto& [name, bytes] : firstRun) {
        EXPECT_TRUE(read_text(run / name) == bytes) << name << " differs after a second run";
    }
}

// The program takes no arguments: any argument, --help included, gets one usage line on standard error
// and status 1 before a file is read or written (the outputs of an earlier run stay as they were).
TEST(TextileRun, ArgumentsAreRefusedBeforeAnyFileIsTouched) {
    OrvikTest::ScratchDir scratch;
    const fs::path run = scratch.make_dir("run");
    const fs::path logs = scratch.make_dir("logs");
    copy_example_cell(run);
    scratch.write_file("run/TextileMesh.trelx", "an earlier run's output");
    const auto before = files_in(run);
    for (const std::string arguments : {"--help", "-h", "TextileMesh", "one two"}) {
        const RunResult result = run_program(run, logs, arguments);
        EXPECT_EQ(result.status, 1) << arguments;
        EXPECT_EQ(result.out, "") << arguments;
        EXPECT_EQ(result.err.rfind("usage: orvik_textile_mesh (no arguments", 0), 0u) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_EQ(files_in(run), before) << arguments;
        EXPECT_EQ(read_text(run / "TextileMesh.trelx"), "an earlier run's output") << arguments;
    }
}

TEST(TextileRun, FailuresEndWithStatusOneAndNameTheCause) {
    // A malformed tow file among good ones: the reader names it.
    {
        OrvikTest::ScratchDir scratch;
        const fs::path run = scratch.make_dir("run");
        const fs::path logs = scratch.make_dir("logs");
        copy_example_cell(run);
        scratch.write_file("run/tow4.qyv", "*Tow tow4 *MaterialId 2\n*Nodes 3\n1 0.0 zero 1.0\n");
        const RunResult result = run_program(run, logs);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err.rfind("error: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find("tow4.qyv"), std::string::npos) << result.err;
        EXPECT_EQ(files_in(run).count("TextileMesh.trelx"), 0u);
    }
    // A directory without tow files: the message names the directory.
    {
        OrvikTest::ScratchDir scratch;
        const fs::path run = scratch.make_dir("run");
        const fs::path logs = scratch.make_dir("logs");
        scratch.write_file("run/notes.txt", "no tows here");
        const RunResult result = run_program(run, logs);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err.rfind("error: No .qyv tow files were found in the directory " +
                                       fs::canonical(run).string() + ".",
                                   0),
                  0u)
            << result.err;
        EXPECT_EQ(files_in(run), (std::set<std::string>{"notes.txt"}));
    }
}

// A plain weave whose crossing tows overlap by half their thickness: the run refuses it with one
// message that names the tows and a point where they cross, and nothing else reaches standard error (on
// this cell TetGen's fill of the matrix dies with the C library's "free(): invalid pointer", which the
// run printed before the fill's output was captured).
TEST(TextileRun, CrossingTowsAreRefusedWithOneMessageAndNothingElse) {
    OrvikTest::ScratchDir scratch;
    const fs::path run = scratch.make_dir("run");
    const fs::path logs = scratch.make_dir("logs");
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    const std::string generate = python + " " + quoted(OrvikTest::source_dir() + "/scripts/weave_cell.py") +
                                 " --output-dir " + quoted(run.string()) +
                                 " --interpenetration 0.2 --points-around 16 --points-along 25 > " +
                                 quoted((logs / "generator.txt").string()) + " 2>&1";
    ASSERT_EQ(std::system(generate.c_str()), 0) << read_text(logs / "generator.txt");

    const RunResult result = run_program(run, logs);
    EXPECT_EQ(result.status, 1);
    const std::string last = "Creating volume mesh for matrix.\n";
    ASSERT_GE(result.out.size(), last.size()) << result.out;
    EXPECT_EQ(result.out.substr(result.out.size() - last.size()), last) << result.out;
    EXPECT_EQ(result.err.rfind("error: The matrix surface intersects itself: ", 0), 0u) << result.err;
    EXPECT_NE(
        result.err.find("triangles cut or touch others, on the triangles of tow file tow1.qyv, tow file "
                        "tow2.qyv, tow file tow3.qyv and tow file tow4.qyv; they cross near ("),
        std::string::npos)
        << result.err;
    // The message and its place (three lines), nothing before or after.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 4) << result.err;
    EXPECT_EQ(result.err.find("error: ", 1), std::string::npos) << result.err;
}

TEST(TextileRun, OutputDirectoryThatCannotBeWritten) {
    // The directory is read-only; root, who may write anyway, runs the program as "nobody".
    const std::optional<std::string> unprivileged = TextileRunCheck::unprivileged_prefix();
    if (!unprivileged) {
        GTEST_SKIP() << "running as root without setpriv: cannot drop the right to write";
    }
    const std::string prefix = *unprivileged;
    OrvikTest::ScratchDir scratch;
    const fs::path run = scratch.make_dir("run");
    const fs::path logs = scratch.make_dir("logs");
    copy_example_cell(run);
    const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(scratch.path(), readOnly | fs::perms::owner_write);
    fs::permissions(run, readOnly);
    fs::permissions(logs, fs::perms::all);
    for (const auto& tow : kExampleTows) {
        fs::permissions(run / tow, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    const RunResult result = run_program(run, logs, "", prefix);
    fs::permissions(run, fs::perms::owner_all);
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_EQ(result.err.rfind(
                  "error: The output directory " + fs::canonical(run).string() + " cannot be written", 0),
              0u)
        << result.err;
    EXPECT_NE(result.err.find("Permission denied"), std::string::npos) << result.err;
    EXPECT_EQ(files_in(run).size(), kExampleTows.size());
}

} // namespace textile_run_test
