// Tests of the tow file queue of the tow stage on the example cell's tow meshes: a turn's finishing steps
// run ahead of its writes, and a failed step stops that turn's files and the later turns'.

#include "stage_fixture.h"

#include "source/algorithms/meshcreationtextile/towwrites.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace textile_towwrites_test {

namespace fs = std::filesystem;
using namespace textile_stage_fixture;
using OrvikMesh::FMMesh;
using OrvikMesh::GeomType;
using OrvikMesh::StandardMesh;
using OrvikMesh::SurfPolyGeom;
using OrvikMesh::TextileMeshParameters;

// A turn's finishing step runs on the queue's thread before its writes; a step that fails is the turn's
// failure as a failed write is: nothing of that tow printed or written, and no later tow's files.
TEST(TowFileQueue, FinishingStepRunsBeforeTheWritesAndItsFailureStopsThem) {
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
            OrvikMesh::detail::TowFileQueue queue;
            queue.push(meshes[0], "a", stage.params, [] {});
            queue.push(meshes[1], "b", stage.params, [&] {
                bFinishedBeforeItsFile = !fs::exists(stage.scratch.path() / "b.vtk");
                if (secondFails) {
                    throw std::runtime_error("finishing step failed");
                }
            });
            queue.push(meshes[2], "c", stage.params);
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

// The finishing steps run ahead of the writes: a later turn's failed step leaves the earlier turns'
// files and lines as they are, and stops that turn's and the later turns' files.
TEST(TowFileQueue, LaterStepFailureLeavesTheEarlierTurnsWritten) {
    ExampleTowStage stage;
    std::vector<FMMesh> meshes = stage.quiet_tow_meshes();
    stage.params.writeVolumeVTK = true;
    std::ostringstream progress;
    {
        OrvikMesh::detail::TowFileQueue queue;
        queue.push(meshes[0], "a", stage.params);
        queue.push(meshes[1], "b", stage.params, [] {});
        queue.push(meshes[2], "c", stage.params, [] { throw std::runtime_error("finishing step failed"); });
        queue.push(meshes[3], "d", stage.params);
        queue.take_next(progress);
        queue.take_next(progress);
        EXPECT_THROW(queue.take_next(progress), std::runtime_error);
    }
    const std::string written = "  Writing tow mesh to a VTK file.\n\n";
    EXPECT_EQ(progress.str(), written + written);
    EXPECT_EQ(files_in(stage.scratch.path()),
              (std::set<std::string>{"cell", "TowAreas.txt", "a.vtk", "b.vtk"}));
}

} // namespace textile_towwrites_test
