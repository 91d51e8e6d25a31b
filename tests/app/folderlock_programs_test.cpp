// One run per folder, program by program: while the folder's lock is held (here by the test itself),
// the textile run, the one-tow front end on a tow of that folder and every driver that writes native
// sets exit with status 1 and a message naming the folder, and leave every file of the folder as it
// was, byte for byte: the meta files of an earlier run, which a run removes first, included. A driver
// that writes no native set runs as before; the front end locks the tow's folder, not the one it was
// started in.

#include "source/misc/folderlock.h"

#include "support/childprocess.h"
#include "support/scratchdir.h"
#include "support/testpaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace folderlock_programs_test {

namespace fs = std::filesystem;

const fs::path kExampleDir = fs::path(OrvikTest::source_dir()) / "examples";

// Every entry of the folder: a file's bytes, a link's target, or the kind of anything else.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink()) {
            entries[name] = "link to " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            entries[name] = bytes.str();
        } else {
            entries[name] = "not a file";
        }
    }
    return entries;
}

// A folder as an earlier run left it: the example's tows, the meta files a run removes before it
// writes, a set's companion and a side file.
void make_earlier_run(const OrvikTest::ScratchDir& scratch) {
    for (const char* tow : {"tow1.qyv", "tow2.qyv", "tow3.qyv", "tow4.qyv"}) {
        fs::copy_file(kExampleDir / tow, scratch.path() / tow);
    }
    for (const char* name :
         {"TextileMesh.trelx", "TextileMesh_Linear.trelx", "tow1.trelx", "tow1_Quadratic.trelx",
          "TrelTest.trelx", "GridMesh.trelx", "MatrixMesh.trelx"}) {
        scratch.write_file(name, std::string("{\"earlier\": \"") + name + "\"}");
    }
    scratch.write_file("TextileMesh.trelm", "a companion of an earlier run");
    scratch.write_file("TowAreas.txt", "an earlier table");
}

struct Program {
    const char* name;
    std::string program;
    std::vector<std::string> arguments; // "{tow}" stands for the absolute path of tow1.qyv
};

std::vector<Program> programs_that_write_sets() {
    std::vector<Program> programs = {
        {"textile run", OrvikTest::textile_mesh_program(), {}},
        {"one-tow front end", OrvikTest::tetrahedralize_program(), {"-f", "{tow}"}},
    };
    for (const char* driver :
         {"test_trel_round_trip", "combine_trel_partitions", "convert_trel_mesh_to_quadratic",
          "partition_trel_mesh", "test_grid_mesh_output", "test_matrix_mesh"}) {
        programs.push_back({driver, OrvikTest::driver_program(), {driver}});
    }
    return programs;
}

std::vector<std::string> with_tow(std::vector<std::string> arguments, const fs::path& tow) {
    for (std::string& argument : arguments) {
        if (argument == "{tow}") {
            argument = tow.string();
        }
    }
    return arguments;
}

TEST(FolderLockPrograms, EveryProgramThatWritesSetsRefusesAFolderInUseAndTouchesNothing) {
    for (const Program& p : programs_that_write_sets()) {
        OrvikTest::ScratchDir scratch;
        make_earlier_run(scratch);
        const std::string folder = fs::canonical(scratch.path()).string();
        const OrvikMesh::FolderLock held(scratch.path().string());
        const std::map<std::string, std::string> before = snapshot(scratch.path());

        const OrvikTest::ProcessResult r =
            OrvikTest::run_process(p.program, with_tow(p.arguments, scratch.path() / "tow1.qyv"),
                                   OrvikTest::ProcessOptions{scratch.path(), {}});
        EXPECT_TRUE(r.exited(1)) << p.name << ": " << r.describe();
        EXPECT_EQ(r.err.rfind("error: Another run is working in the folder " + folder +
                                  " (it holds the lock file " + folder +
                                  "/.orvik.lock); this run stops before it writes anything.",
                              0),
                  0u)
            << p.name << "\n"
            << r.err;
        EXPECT_EQ(r.out, "") << p.name;
        EXPECT_EQ(snapshot(scratch.path()), before) << p.name << ": the folder changed";
    }
}

TEST(FolderLockPrograms, LockOfAnotherFolderOrADriverWithoutSetsIsNoHindrance) {
    // A driver that writes no native set runs while the folder is locked.
    {
        OrvikTest::ScratchDir scratch;
        const OrvikMesh::FolderLock held(scratch.path().string());
        const OrvikTest::ProcessResult r =
            OrvikTest::run_process(OrvikTest::driver_program(), {"test_cube_difference"},
                                   OrvikTest::ProcessOptions{scratch.path(), {}});
        EXPECT_TRUE(r.exited(0)) << r.describe();
        EXPECT_TRUE(fs::is_regular_file(scratch.path() / "cubeDiff.vtk"));
    }
    // The front end started in a locked folder meshes a tow of another one: the tow's folder is locked,
    // and left without a lock file afterwards.
    OrvikTest::ScratchDir started;
    OrvikTest::ScratchDir towFolder;
    fs::copy_file(kExampleDir / "tow1.qyv", towFolder.path() / "tow1.qyv");
    const OrvikMesh::FolderLock held(started.path().string());
    const OrvikTest::ProcessResult r = OrvikTest::run_process(
        OrvikTest::tetrahedralize_program(), {"-f", (towFolder.path() / "tow1.qyv").string()},
        OrvikTest::ProcessOptions{started.path(), {}});
    EXPECT_TRUE(r.exited(0)) << r.describe();
    EXPECT_TRUE(fs::is_regular_file(towFolder.path() / "TowAreas.txt"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(towFolder.path() / OrvikMesh::FolderLock::kFileName)));
}

} // namespace folderlock_programs_test
