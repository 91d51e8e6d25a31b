// Tests of the tow stage's files through OrderedWork on the example cell's tow meshes: a tow's finishing
// step runs ahead of its writes, and a failed step stops that tow's files and the later tows'.

#include "stage_fixture.h"

#include "source/algorithms/meshcreationtextile/orderedwork.h"
#include "source/algorithms/meshcreationtextile/towwrites.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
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

// The tow stage's files through OrderedWork: a tow's finishing step (compute) beside the earlier tows'
// files (commit, write_tow_files, in tow order).
void push_tow(OrvikMesh::detail::OrderedWork& work, FMMesh& mesh, const std::string& name,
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
            OrvikMesh::detail::OrderedWork queue(2);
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
        OrvikMesh::detail::OrderedWork queue(2);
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

} // namespace textile_towwrites_test
