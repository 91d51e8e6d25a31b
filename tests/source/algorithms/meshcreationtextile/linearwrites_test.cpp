// Tests of the textile run's ordered work (OrvikPlatform::OrderedWork, tested in tests/common/platform):
// the node tolerance held beside it, and write_linear_and_make_quadratic (the boundary file, the progress
// line and the linear set written beside the planning of the quadratic conversion). Fixture: a block of
// tetrahedra for the run's steps.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include "stage_fixture.h"

#include "common/platform/orderedwork.h"
#include "common/utility/orvikexception.h"
#include "source/algorithms/meshcreationtextile/internal/run.h"
#include "source/algorithms/meshcreationtextile/run.h"
#include "source/algorithms/meshcreationtextile/towwrites.h"
#include "source/algorithms/meshmanipulation.h"
#include "support/gridmeshes.h"
#include "support/scratchdir.h"
#include "support/taggedstreams.h"
#include "trel/source/trelexception.h"

namespace {

using OrvikMesh::OrvikErrorCode;
using OrvikMesh::OrvikException;
using OrvikPlatform::OrderedWork;
using OrvikTest::TaggedStreams;

// The failure of a call as "<type>|<text>" (empty without one).
template <class F>
std::string failure_of(F&& f) {
    try {
        f();
    } catch (const OrvikException& e) {
        return "OrvikException " + std::to_string(static_cast<int>(e.get_code())) + "|" + e.what();
    } catch (const TRELNativeInterface::MsgException& e) {
        return "MsgException " + std::to_string(static_cast<int>(e.get_code())) + "|" + e.what();
    } catch (const std::exception& e) {
        return std::string(typeid(e).name()) + "|" + e.what();
    } catch (int code) {
        return "int|" + std::to_string(code);
    }
    return {};
}

// While ordered work lives beside the node tolerance's readers guard (as the textile stages hold it), its
// workers read the node tolerance: a different value is refused and the value stays; the same value is
// accepted; once the guard is gone the value can change again.
TEST(OrderedWork, NodeToleranceCannotChangeWhileTheWorkLives) {
    const double before = OrvikMesh::NodeTopology::get_tolerance();
    {
        const OrvikMesh::NodeToleranceReaders readers;
        OrderedWork work(2);
        work.push([](std::ostream&) {});
        EXPECT_EQ(failure_of([&] { OrvikMesh::NodeTopology::set_tolerance(before * 10.0); }).substr(0, 17),
                  "OrvikException 1|");
        EXPECT_EQ(OrvikMesh::NodeTopology::get_tolerance(), before);
        EXPECT_EQ(failure_of([&] { OrvikMesh::NodeTopology::set_tolerance(before); }), "");
        work.finish();
    }
    EXPECT_EQ(failure_of([&] { OrvikMesh::NodeTopology::set_tolerance(before * 10.0); }), "");
    OrvikMesh::NodeTopology::set_tolerance(before);
}

// The run's steps after the merge on a block of tetrahedra: the files and the line of the steps in turn,
// and the mesh made quadratic as make_mesh_quadratic makes it; a failing boundary file or linear set is
// thrown as it was thrown (the boundary's before the line is printed, the set's after it), nothing later
// is written and the mesh stays linear.
TEST(OrderedWorkHeld, RunStepsAfterTheMergeAreThoseInTurn) {
    const auto make_block = [](OrvikMesh::FMMesh& mesh) {
        OrvikTest::make_tet_grid(mesh, 3, 2, 2);
        mesh.renumber();
    };
    namespace fs = std::filesystem;
    const struct {
        const char* name;
        const char* directoryInTheWay; // an output's name taken by a directory
        bool writeBoundary;
        std::string output;
        std::string failurePrefix;
        std::vector<std::string> files; // written by the steps
    } cases[] = {
        {"all written",
         nullptr,
         true,
         "[out]Finished making linear textile mesh.\n#",
         "",
         {"Cell_Boundary", "Cell_Linear.trelx", "Cell_Linear.trelm", "Cell_Linear.treld"}},
        {"without the boundary",
         nullptr,
         false,
         "[out]Finished making linear textile mesh.\n#",
         "",
         {"Cell_Linear.trelx", "Cell_Linear.trelm"}},
        {"boundary refused",
         "Cell_Boundary",
         true,
         "",
         "OrvikException 7|Could not create file Cell_Boundary",
         {}},
        {"linear set refused",
         "Cell_Linear.trelm",
         true,
         "[out]Finished making linear textile mesh.\n#",
         "MsgException 7|ERR_COULDNT_OPEN_STREAM",
         {"Cell_Boundary"}},
    };
    for (const auto& c : cases) {
        OrvikTest::ScratchDir dir;
        OrvikTest::WorkingDirGuard cwd(dir.path());
        if (c.directoryInTheWay != nullptr) {
            fs::create_directory(c.directoryInTheWay);
        }
        OrvikMesh::FMMesh mesh;
        make_block(mesh);
        const std::size_t linearNodes = mesh.get_num_nodes();
        std::string failure;
        std::string output;
        {
            TaggedStreams streams;
            failure = failure_of(
                [&] { OrvikMesh::detail::write_linear_and_make_quadratic(mesh, "Cell", c.writeBoundary); });
            output = streams.text();
        }
        EXPECT_EQ(output, c.output) << c.name;
        EXPECT_EQ(failure.substr(0, c.failurePrefix.size()), c.failurePrefix) << c.name << ": " << failure;
        for (const std::string& file : c.files) {
            EXPECT_TRUE(fs::is_regular_file(file)) << c.name << ": " << file;
        }
        if (!c.failurePrefix.empty()) {
            EXPECT_EQ(mesh.get_num_nodes(), linearNodes) << c.name;
            EXPECT_EQ(mesh.get_first_element()->get_type(), OrvikMesh::T3D4N) << c.name;
            EXPECT_FALSE(fs::exists("Cell_Linear.trelx") && c.files.empty()) << c.name;
            continue;
        }
        OrvikMesh::FMMesh expected;
        make_block(expected);
        OrvikMesh::make_mesh_quadratic(expected);
        ASSERT_EQ(mesh.get_num_nodes(), expected.get_num_nodes()) << c.name;
        auto it = expected.get_nodes().begin();
        for (const auto& node : mesh.get_nodes()) {
            EXPECT_EQ(node->get_coords(), (*it)->get_coords()) << c.name;
            EXPECT_EQ(node->get_number(), (*it)->get_number()) << c.name;
            ++it;
        }
        auto jt = expected.get_elements().begin();
        for (const auto& element : mesh.get_elements()) {
            ASSERT_EQ(element->get_type(), (*jt)->get_type()) << c.name;
            for (std::size_t k = 0; k < element->get_connectivity().size(); ++k) {
                EXPECT_EQ(element->get_connectivity()[k]->get_number(),
                          (*jt)->get_connectivity()[k]->get_number())
                    << c.name;
            }
            ++jt;
        }
    }
}

// The linear set written ahead beside the boundary file and moved into place after it leaves what the two
// written one after the other leave: the same files (bytes, permissions, links), lines, failure and mesh,
// and no staging folder, with something in the way of each output in turn: a folder at the boundary file
// (no line, no file of the set, an earlier set's file left as it was), a folder at the set's mesh, data
// or meta file, a link or an earlier file of other permissions at the set's files, a file at the staging
// folder's name (then written one after the other). Without the boundary file, and on a block large
// enough for the threaded face count and the set's threaded writing, nothing in the way.
TEST(OrderedWorkHeld, LinearSetBesideTheBoundaryLeavesWhatOneAfterAnotherLeaves) {
    namespace fs = std::filesystem;
    using OrvikMesh::detail::LinearWrites;
    using textile_stage_fixture::Obstacle;
    constexpr const char* kStaging = OrvikMesh::detail::TowStagingFolder::kName;
    struct Outcome {
        std::string output;
        std::string failure;
        std::map<std::string, std::string> files;
        std::string mesh; // per element its type and its nodes' numbers
    };
    const auto run = [](LinearWrites writes, const std::vector<std::pair<std::string, Obstacle>>& obstacles,
                        bool writeBoundary, int cells) {
        OrvikTest::ScratchDir dir;
        OrvikTest::WorkingDirGuard cwd(dir.path());
        for (const auto& [name, obstacle] : obstacles) {
            textile_stage_fixture::put_obstacle(dir.path() / name, obstacle);
        }
        OrvikMesh::FMMesh mesh;
        OrvikTest::make_tet_grid(mesh, cells, cells, cells);
        mesh.renumber();
        Outcome outcome;
        {
            TaggedStreams streams;
            outcome.failure = failure_of([&] {
                OrvikMesh::detail::write_linear_and_make_quadratic(mesh, "Cell", writeBoundary, writes);
            });
            outcome.output = streams.text();
        }
        for (std::size_t at = outcome.failure.find(dir.path().string()); at != std::string::npos;
             at = outcome.failure.find(dir.path().string())) {
            outcome.failure.replace(at, dir.path().string().size(), "<dir>");
        }
        outcome.files = textile_stage_fixture::snapshot(dir.path());
        for (const auto& element : mesh.get_elements()) {
            outcome.mesh += std::to_string(static_cast<int>(element->get_type()));
            for (const OrvikMesh::NodeTopology* node : element->get_connectivity()) {
                outcome.mesh += " " + std::to_string(node->get_number());
            }
            outcome.mesh += "\n";
        }
        return outcome;
    };
    const struct {
        const char* name;
        std::vector<std::pair<std::string, Obstacle>> obstacles;
        bool writeBoundary;
        int cells; // of the block of tetrahedra along each axis
        const char* failurePrefix;
        bool setWritten; // a meta file Cell_Linear.trelx
    } cases[] = {
        {"nothing in the way", {}, true, 3, "", true},
        {"boundary refused, an earlier set's file",
         {{"Cell_Boundary", Obstacle::emptyFolder}, {"Cell_Linear.trelm", Obstacle::privateFile}},
         true,
         3,
         "OrvikException 7|Could not create file Cell_Boundary",
         false},
        {"a folder at the set's mesh file",
         {{"Cell_Linear.trelm", Obstacle::emptyFolder}},
         true,
         3,
         "MsgException 7|ERR_COULDNT_OPEN_STREAM",
         false},
        {"a full folder at the set's data file",
         {{"Cell_Linear.treld", Obstacle::fullFolder}},
         true,
         3,
         "MsgException",
         false},
        {"a folder at the set's meta file",
         {{"Cell_Linear.trelx", Obstacle::emptyFolder}},
         true,
         3,
         "Msg",
         false},
        {"links and earlier files",
         {{"Cell_Linear.trelm", Obstacle::danglingLink}, {"Cell_Linear.treld", Obstacle::privateFile}},
         true,
         3,
         "",
         true},
        {"a file at the staging folder's name", {{kStaging, Obstacle::privateFile}}, true, 3, "", true},
        {"without the boundary", {}, false, 3, "", true},
        {"a large block", {}, true, 24, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome serial = run(LinearWrites::oneAfterAnother, c.obstacles, c.writeBoundary, c.cells);
        const Outcome beside = run(LinearWrites::sideBySide, c.obstacles, c.writeBoundary, c.cells);
        EXPECT_EQ(serial.failure.substr(0, std::string(c.failurePrefix).size()), c.failurePrefix)
            << serial.failure;
        const auto meta = serial.files.find("Cell_Linear.trelx");
        EXPECT_EQ(meta != serial.files.end() && meta->second.find(" folder") == std::string::npos,
                  c.setWritten);
        EXPECT_EQ(beside.failure, serial.failure);
        EXPECT_EQ(beside.output, serial.output);
        EXPECT_TRUE(beside.mesh == serial.mesh);
        EXPECT_EQ(beside.files.size(), serial.files.size());
        for (const auto& [path, entry] : serial.files) {
            const auto found = beside.files.find(path);
            ASSERT_NE(found, beside.files.end()) << path;
            EXPECT_TRUE(found->second == entry) << path;
        }
        EXPECT_EQ(beside.files.count(kStaging),
                  c.obstacles.empty() || c.obstacles[0].first != kStaging ? 0u : 1u);
    }
}

} // namespace