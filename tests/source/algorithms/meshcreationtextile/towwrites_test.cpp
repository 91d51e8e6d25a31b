// Tests of the tow stage's files through OrderedWork on the example cell's tow meshes: a tow's finishing
// step runs ahead of its writes, and a failed step stops that tow's files and the later tows'. Then the
// files written ahead into the gate's staging folder: moved into place they are the files, lines and
// failures of the files written in place, also where something stands at a file's name; a gate closed
// after they were written leaves none of them and no staging folder.

#include "stage_fixture.h"

#include "common/platform/orderedwork.h"
#include "source/algorithms/meshcreationtextile/internal/towvolume.h"
#include "source/algorithms/meshcreationtextile/towwrites.h"

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace textile_towwrites_test {

namespace fs = std::filesystem;
using namespace textile_stage_fixture;
using OrvikMesh::FMMesh;
using OrvikMesh::GeomType;
using OrvikMesh::StandardMesh;
using OrvikMesh::SurfPolyGeom;
using OrvikMesh::TextileMeshParameters;

// The tow stage's files through OrderedWork: a tow's finishing step (compute) beside the earlier tows'
// files (commit, write_tow_files, in tow order).
void push_tow(OrvikPlatform::OrderedWork& work, FMMesh& mesh, const std::string& name,
              const TextileMeshParameters& params, std::function<void()> finish = {}) {
    work.push(
        [finish = std::move(finish)](std::ostream&) {
            if (finish) {
                finish();
            }
        },
        [&mesh, name, &params](std::ostream& printed) {
            OrvikMesh::detail::write_tow_files(mesh, name, params, printed);
        });
}

// A tow's finishing step runs before its writes; a step that fails is the tow's failure as a failed
// write is: nothing of that tow printed or written, and no later tow's files.
TEST(TowOrderedWork, FinishingStepRunsBeforeTheWritesAndItsFailureStopsThem) {
    ExampleTowStage stage;
    std::vector<FMMesh> meshes = stage.quiet_tow_meshes();
    stage.params.writeVolumeVTK = true;
    for (const bool secondFails : {false, true}) {
        SCOPED_TRACE(secondFails);
        for (const char* name : {"a.vtk", "b.vtk", "c.vtk"}) {
            fs::remove(stage.scratch.path() / name);
        }
        std::ostringstream progress;
        bool bFinishedBeforeItsFile = false;
        {
            OrvikPlatform::OrderedWork queue(2);
            push_tow(queue, meshes[0], "a", stage.params, [] {});
            push_tow(queue, meshes[1], "b", stage.params, [&] {
                bFinishedBeforeItsFile = !fs::exists(stage.scratch.path() / "b.vtk");
                if (secondFails) {
                    throw std::runtime_error("finishing step failed");
                }
            });
            push_tow(queue, meshes[2], "c", stage.params);
            queue.take_next(progress);
            if (secondFails) {
                EXPECT_THROW(queue.take_next(progress), std::runtime_error);
            } else {
                queue.take_next(progress);
                queue.take_next(progress);
            }
        }
        const std::string written = "  Writing tow mesh to a VTK file.\n\n";
        EXPECT_EQ(progress.str(), secondFails ? written : written + written + written);
        EXPECT_TRUE(bFinishedBeforeItsFile);
        EXPECT_TRUE(fs::exists(stage.scratch.path() / "a.vtk"));
        EXPECT_EQ(fs::exists(stage.scratch.path() / "b.vtk"), !secondFails);
        EXPECT_EQ(fs::exists(stage.scratch.path() / "c.vtk"), !secondFails);
    }
}

// The finishing steps run ahead of the writes: a later tow's failed step leaves the earlier tows' files
// and lines as they are, and stops that tow's and the later tows' files.
TEST(TowOrderedWork, LaterStepFailureLeavesTheEarlierTurnsWritten) {
    ExampleTowStage stage;
    std::vector<FMMesh> meshes = stage.quiet_tow_meshes();
    stage.params.writeVolumeVTK = true;
    std::ostringstream progress;
    {
        OrvikPlatform::OrderedWork queue(2);
        push_tow(queue, meshes[0], "a", stage.params);
        push_tow(queue, meshes[1], "b", stage.params, [] {});
        push_tow(queue, meshes[2], "c", stage.params,
                 [] { throw std::runtime_error("finishing step failed"); });
        push_tow(queue, meshes[3], "d", stage.params);
        queue.take_next(progress);
        queue.take_next(progress);
        EXPECT_THROW(queue.take_next(progress), std::runtime_error);
    }
    const std::string written = "  Writing tow mesh to a VTK file.\n\n";
    EXPECT_EQ(progress.str(), written + written);
    EXPECT_EQ(files_in(stage.scratch.path()),
              (std::set<std::string>{"cell", "TowAreas.txt", "a.vtk", "b.vtk"}));
}

// ---------------------------------------------------------------------------------------------------------
// Files written ahead into the staging folder.

constexpr const char* kStaging = OrvikMesh::detail::TowStagingFolder::kName;

// What a tow stage run left: its lines, its failure's message and the files.
struct StageOutcome {
    std::string progress;
    std::string failure;
    std::map<std::string, std::string> files;
    std::size_t meshes = 0;
};

// How the stage's gate is handled: opened before the stage (files written in place), or staged and, once
// the last tow's files are in the staging folder, opened or closed.
enum class Gate { openFirst, stagedThenOpened, stagedThenClosed };

// What the cases put at a name before the stage runs.
struct PutAt {
    std::string name;
    Obstacle obstacle;
};

// Runs the tow stage of the example cell with every tow output on, the obstacles put first.
StageOutcome run_tow_stage(Gate gate, const std::vector<PutAt>& obstacles) {
    ExampleTowStage stage;
    stage.params.writeVolumeVTK = true;
    stage.params.writeTowTRELFiles = true;
    stage.params.writeQuadraticTowTRELFiles = true;
    for (const PutAt& put : obstacles) {
        put_obstacle(stage.scratch.path() / put.name, put.obstacle);
    }
    StageOutcome outcome;
    std::ostringstream progress;
    {
        OrvikMesh::detail::TowWriteGate writes(gate == Gate::openFirst
                                                   ? OrvikMesh::detail::TowWriteGate::Files::direct
                                                   : OrvikMesh::detail::TowWriteGate::Files::staged);
        if (gate == Gate::openFirst) {
            writes.open();
        } else {
            EXPECT_NE(writes.staging_folder(), nullptr);
        }
        std::vector<FMMesh> meshes;
        std::exception_ptr failure;
        std::thread towStage([&] {
            try {
                meshes = OrvikMesh::detail::create_tow_volume_meshes(stage.tows, stage.params, nullptr,
                                                                     progress, &writes);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        if (gate != Gate::openFirst) {
            // The last file the stage writes ahead.
            const fs::path last = stage.scratch.path() / kStaging / "tow4_Quadratic.trelx";
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
            while (!fs::exists(last) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(fs::exists(last));
            EXPECT_FALSE(fs::exists(stage.scratch.path() / "tow4_Quadratic.trelm"))
                << "written in place before the gate opened";
            if (gate == Gate::stagedThenOpened) {
                writes.open();
            } else {
                writes.close();
            }
        }
        towStage.join();
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& e) {
                outcome.failure = e.what();
            }
        }
        outcome.meshes = meshes.size();
    }
    outcome.progress = progress.str();
    outcome.files = snapshot(stage.scratch.path());
    return outcome;
}

// The files written ahead and moved into place are those written in place, with the same lines and the
// same failure where something stands at a file's name: a folder, empty or not, where the VTK file, a
// set's mesh, data or meta file goes (no writer removes a folder), a link (the writers replace it), an
// earlier file with other permissions (written over in place). No staging folder is left.
TEST(TowStagedFiles, MovedIntoPlaceTheyAreTheFilesWrittenInPlace) {
    const struct {
        std::string name;
        std::vector<PutAt> obstacles;
        bool fails; // the stage fails at a file
    } cases[] = {
        {"nothing in the way", {}, false},
        {"links and earlier files",
         {{"tow1.vtk", Obstacle::danglingLink},
          {"tow2_Quadratic.trelm", Obstacle::danglingLink},
          {"tow4.vtk", Obstacle::privateFile},
          {"tow1.trelo", Obstacle::privateFile}},
         false},
        {"a folder at a VTK file", {{"tow1.vtk", Obstacle::emptyFolder}}, true},
        {"a folder at a mesh file", {{"tow2.trelm", Obstacle::emptyFolder}}, true},
        {"a full folder at a data file", {{"tow2.treld", Obstacle::fullFolder}}, true},
        {"an empty folder at a data file", {{"tow3_Quadratic.treld", Obstacle::emptyFolder}}, true},
        {"a folder at a meta file", {{"tow3_Quadratic.trelx", Obstacle::emptyFolder}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StageOutcome inPlace = run_tow_stage(Gate::openFirst, c.obstacles);
        const StageOutcome staged = run_tow_stage(Gate::stagedThenOpened, c.obstacles);
        EXPECT_EQ(inPlace.failure.empty(), !c.fails) << inPlace.failure;
        EXPECT_EQ(staged.failure, inPlace.failure);
        EXPECT_EQ(staged.progress, inPlace.progress);
        EXPECT_EQ(staged.meshes, inPlace.meshes);
        EXPECT_EQ(staged.files.count(kStaging), 0u);
        EXPECT_EQ(staged.files.size(), inPlace.files.size());
        for (const auto& [path, entry] : inPlace.files) {
            const auto found = staged.files.find(path);
            ASSERT_NE(found, staged.files.end()) << path;
            EXPECT_TRUE(found->second == entry) << path;
        }
        if (c.obstacles.empty()) {
            EXPECT_EQ(inPlace.failure, "");
            EXPECT_EQ(inPlace.meshes, 4u);
            EXPECT_EQ(inPlace.files.count("tow4_Quadratic.trelx"), 1u);
        }
    }
}

// A gate closed after every tow's files were written ahead (the matrix stage failed) leaves none of
// them, no table and no staging folder.
TEST(TowStagedFiles, ClosedGateLeavesNothingOfTheStagedFiles) {
    const StageOutcome closed = run_tow_stage(Gate::stagedThenClosed, {});
    EXPECT_EQ(closed.failure, "");
    EXPECT_EQ(closed.meshes, 0u);
    EXPECT_TRUE(closed.files.empty()) << closed.files.begin()->first;
    EXPECT_EQ(closed.progress.find("Writing tow mesh"), std::string::npos) << closed.progress;
}

// A staging folder a killed run left goes with what is in it; a file or a link at its name stays, and the
// gate then writes in place.
TEST(TowStagedFiles, StaleStagingFolderIsRemovedAndOtherEntriesStay) {
    OrvikTest::ScratchDir scratch;
    OrvikTest::WorkingDirGuard cwd(scratch.path());
    fs::create_directories(fs::path(kStaging) / "inner");
    std::ofstream(fs::path(kStaging) / "inner" / "tow1.trelm") << "left";
    OrvikMesh::detail::remove_stale_tow_staging_folder();
    EXPECT_FALSE(fs::exists(fs::symlink_status(kStaging)));

    fs::create_directory("elsewhere");
    for (const bool link : {false, true}) {
        if (link) {
            fs::remove(kStaging);
            fs::create_directory_symlink("elsewhere", kStaging);
        } else {
            std::ofstream(kStaging) << "a file";
        }
        OrvikMesh::detail::remove_stale_tow_staging_folder();
        EXPECT_TRUE(fs::exists(fs::symlink_status(kStaging))) << link;
        OrvikMesh::detail::TowWriteGate writes(OrvikMesh::detail::TowWriteGate::Files::staged);
        EXPECT_EQ(writes.staging_folder(), nullptr) << link;
    }
    EXPECT_TRUE(fs::is_directory("elsewhere"));
}

} // namespace textile_towwrites_test
