// Two runs started together in one folder, as two processes: the textile run twice, the textile run
// beside the one-tow front end on a tow of the folder, and the front end twice. One finishes, the other
// refuses with status 1 and a message naming the folder, and the folder then holds exactly what the
// finishing run leaves when it runs alone, byte for byte (for the textile run: all 11 native sets of the
// example cell, 3 of the joined mesh and 2 per tow, each read back). Runs that happen not to meet (one
// ended before the other started) are started again, a few times at most.

#include "source/algorithms/meshio_trel.h"
#include "source/misc/folderlock.h"
#include "source/topology/mesh.h"

#include "support/childprocess.h"
#include "support/scratchdir.h"
#include "support/testpaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tworuns_reliabilitytest {

namespace fs = std::filesystem;
using Snapshot = std::map<std::string, std::string>;

const fs::path kExampleDir = fs::path(OrvikTest::source_dir()) / "examples";
const std::vector<std::string> kExampleTows = {"tow1.qyv", "tow2.qyv", "tow3.qyv", "tow4.qyv"};

// Every entry of the folder: a file's bytes, or the kind of anything else.
Snapshot snapshot(const fs::path& dir) {
    Snapshot entries;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && !entry.is_symlink()) {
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

// Leaves only the tow files in the folder.
void clear_outputs(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().extension() != ".qyv") {
            fs::remove_all(entry.path());
        }
    }
}

// The first entry where two snapshots differ, for a failure message.
std::string first_difference(const Snapshot& actual, const Snapshot& expected) {
    for (const auto& [name, bytes] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end()) {
            return name + " is missing";
        }
        if (found->second != bytes) {
            return name + " differs";
        }
    }
    for (const auto& [name, bytes] : actual) {
        if (expected.count(name) == 0) {
            return name + " should not be there";
        }
    }
    return "none";
}

struct Program {
    const char* name;
    std::string path;
    std::vector<std::string> arguments;
};

OrvikTest::ProcessResult run(const Program& program, const fs::path& dir) {
    return OrvikTest::run_process(program.path, program.arguments, OrvikTest::ProcessOptions{dir, {}});
}

TEST(TwoRunsInOneFolder, OneFinishesTheOtherRefusesAndTouchesNothing) {
    OrvikTest::ScratchDir scratch;
    const fs::path dir = scratch.path();
    for (const std::string& tow : kExampleTows) {
        fs::copy_file(kExampleDir / tow, dir / tow);
    }
    const std::string folder = fs::canonical(dir).string();
    const Program textile{"textile run", OrvikTest::textile_mesh_program(), {}};
    const Program front{
        "one-tow front end", OrvikTest::tetrahedralize_program(), {"-f", (dir / "tow1.qyv").string()}};

    // What each leaves alone, in this same folder (the front end's table names the tow by its path).
    std::map<std::string, Snapshot> alone;
    for (const Program* p : {&textile, &front}) {
        const OrvikTest::ProcessResult r = run(*p, dir);
        ASSERT_TRUE(r.exited(0)) << p->name << ": " << r.describe();
        alone[p->name] = snapshot(dir);
        clear_outputs(dir);
    }

    struct Pair {
        const Program* first;
        const Program* second;
    };
    const Pair pairs[] = {{&textile, &textile}, {&textile, &front}, {&front, &front}};
    constexpr int kAttempts = 5;
    for (const Pair& pair : pairs) {
        const std::string name = std::string(pair.first->name) + " and " + pair.second->name;
        bool met = false;
        for (int attempt = 0; attempt < kAttempts && !met; ++attempt) {
            clear_outputs(dir);
            OrvikTest::ProcessResult results[2];
            std::latch start(2);
            std::thread other([&] {
                start.arrive_and_wait();
                results[1] = run(*pair.second, dir);
            });
            start.arrive_and_wait();
            results[0] = run(*pair.first, dir);
            other.join();

            const bool firstRefused = results[0].exited(1);
            const bool secondRefused = results[1].exited(1);
            for (int i = 0; i < 2; ++i) {
                ASSERT_TRUE(results[i].exited(0) || results[i].exited(1))
                    << name << ", run " << i << ": " << results[i].describe();
            }
            ASSERT_FALSE(firstRefused && secondRefused) << name << ": both refused\n"
                                                        << results[0].err << results[1].err;
            if (!firstRefused && !secondRefused) {
                // They did not meet: one ended before the other took the lock. Run after run, the same
                // program leaves what it leaves alone.
                if (pair.first == pair.second) {
                    EXPECT_EQ(snapshot(dir), alone[pair.first->name]) << name << ", one after the other";
                }
                continue;
            }
            met = true;
            const int refused = firstRefused ? 0 : 1;
            const Program& finished = refused == 0 ? *pair.second : *pair.first;
            EXPECT_NE(
                results[refused].err.find("error: Another run is working in the folder " + folder + " "),
                std::string::npos)
                << name << "\n"
                << results[refused].err;
            EXPECT_EQ(results[refused].out, "") << name;
            const Snapshot after = snapshot(dir);
            EXPECT_EQ(after, alone[finished.name])
                << name << ": the folder is not what " << finished.name
                << " leaves alone; first difference: " << first_difference(after, alone[finished.name]);

            if (&finished == &textile) {
                std::vector<std::string> sets;
                for (const auto& [file, bytes] : after) {
                    if (fs::path(file).extension() == ".trelx") {
                        sets.push_back(file);
                    }
                }
                EXPECT_EQ(sets.size(), 11u) << name;
                for (const std::string& set : sets) {
                    OrvikMesh::FMMesh mesh;
                    EXPECT_NO_THROW(OrvikMesh::read_trel_partition(mesh, (dir / set).string(), 0, 0))
                        << name << ": " << set;
                    EXPECT_GT(mesh.get_num_elements(), 0u) << name << ": " << set;
                }
            }
        }
        EXPECT_TRUE(met) << name << ": the two runs never met in " << kAttempts << " attempts";
    }
}

} // namespace tworuns_reliabilitytest
