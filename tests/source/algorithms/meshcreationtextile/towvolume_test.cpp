// Tests of the tow volume stage and of create_textile_mesh, run in-process on the example cell in a
// scratch working directory: progress lines, domains, the cross-section table, which files each output
// flag writes and under which names (a tow file in a folder writes into the working directory; the
// quadratic tow set beside the linear one when both flags are set), a tow surface that is not closed, a
// tow file that cannot be written, a later tow's failed fill or path fit while the earlier tows are
// finished and written beside it, the pooled fills' meshes against the stage's own, the tow file queue's
// finishing steps ahead of its writes, and a run with every output flag off, partitioned 2 x 2 x 1.

#include "source/algorithms/meshcreation.h"
#include "source/algorithms/meshcreationtextile.h"
#include "source/algorithms/meshcreationtextile/run.h"
#include "source/algorithms/meshcreationtextile/towwrites.h"

#include "source/algorithms/meshio_trel.h"
#include "support/scratchdir.h"
#include "support/testpaths.h"
#include "trel/source/trelmeshreader.h"
#include "trel/source/trelmetareader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace textile_stages_test {

namespace fs = std::filesystem;
using OrvikMesh::FMMesh;
using OrvikMesh::GeomType;
using OrvikMesh::StandardMesh;
using OrvikMesh::SurfPolyGeom;
using OrvikMesh::TextileMeshParameters;

const fs::path kExampleDir = fs::path(OrvikTest::source_dir()) / "examples";

// Captures standard output for its lifetime.
class CaptureStdout {
public:
    CaptureStdout() : m_previous(std::cout.rdbuf(m_buffer.rdbuf())) {}
    ~CaptureStdout() { std::cout.rdbuf(m_previous); }
    CaptureStdout(const CaptureStdout&) = delete;
    CaptureStdout& operator=(const CaptureStdout&) = delete;
    std::string text() const { return m_buffer.str(); }

private:
    std::ostringstream m_buffer;
    std::streambuf* m_previous;
};

// Restores the process-wide node tolerance, which the stages change.
class ToleranceGuard {
public:
    ToleranceGuard() : m_tolerance(OrvikMesh::NodeTopology::get_tolerance()) {}
    ~ToleranceGuard() { OrvikMesh::NodeTopology::set_tolerance(m_tolerance); }
    ToleranceGuard(const ToleranceGuard&) = delete;
    ToleranceGuard& operator=(const ToleranceGuard&) = delete;

private:
    double m_tolerance;
};

TextileMeshParameters quiet_run_parameters() {
    TextileMeshParameters params = OrvikMesh::textile_run_parameters();
    params.writeIntermediateFiles = false;
    params.writeSurfaceVTK = false;
    params.writeVolumeVTK = false;
    params.writeTowTRELFiles = false;
    params.writeQuadraticTowTRELFiles = false;
    return params;
}

std::set<std::string> files_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::size_t count_lines(const fs::path& path) {
    std::ifstream in(path);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) {
        ++lines;
    }
    return lines;
}

GeomType first_type_of_set(const fs::path& meta) {
    StandardMesh mesh;
    OrvikMesh::read_trel_partition(mesh, meta.string(), 0, 0);
    return mesh.get_elements().front()->get_type();
}

// The example tows, copied into `cell` under the working directory and read from there (the tow file
// names hold the folder), through the tow surface stage.
std::vector<SurfPolyGeom> example_tow_surfaces(const fs::path& work, TextileMeshParameters& params) {
    fs::create_directories(work / "cell");
    std::vector<std::string> files;
    for (const char* tow : {"tow1.qyv", "tow2.qyv", "tow3.qyv", "tow4.qyv"}) {
        fs::copy_file(kExampleDir / tow, work / "cell" / tow);
        files.push_back(std::string("cell/") + tow);
    }
    CaptureStdout quiet;
    return OrvikMesh::create_tow_surface_meshes(files, params);
}

// The example tows through the tow surface stage in a scratch working directory, with the node
// tolerance restored afterwards: the start of every tow stage case.
struct ExampleTowStage {
    ToleranceGuard tolerance;
    OrvikTest::ScratchDir scratch;
    OrvikTest::WorkingDirGuard cwd{scratch.path()};
    TextileMeshParameters params = quiet_run_parameters();
    std::vector<SurfPolyGeom> tows = example_tow_surfaces(scratch.path(), params);

    // The tows' meshes made by the stage with its progress lines kept off the test's output.
    std::vector<FMMesh> quiet_tow_meshes() {
        CaptureStdout quiet;
        return OrvikMesh::create_tow_volume_meshes(tows, params);
    }
};

// The first two lines the stage prints for tow t of the example cell.
std::string tow_start_lines(int t) {
    return "Processing tow file: cell/tow" + std::to_string(t) +
           ".qyv\n"
           "  Creating volume mesh for the tow.\n";
}

TEST(TowVolumeMeshes, OutputsOfEachFlagAndTheirNames) {
    struct Case {
        const char* name;
        bool vtk, linear, quadratic;
        std::set<std::string> extraFiles; // beside "cell" and "TowAreas.txt", for tow1 (the others alike)
        GeomType setType;                 // of the set named "tow1", when there is one
    };
    const Case cases[] = {
        {"no output flag", false, false, false, {}, GeomType::T3D4N},
        {"VTK only", true, false, false, {"tow1.vtk"}, GeomType::T3D4N},
        {"linear set",
         false,
         true,
         false,
         {"tow1.trelx", "tow1.trelm", "tow1.trelo", "tow1.treld"},
         GeomType::T3D4N},
        {"quadratic set alone takes the tow's name",
         false,
         false,
         true,
         {"tow1.trelx", "tow1.trelm", "tow1.trelo", "tow1.treld"},
         GeomType::T3D10N},
        {"both sets, the quadratic one beside the linear one",
         false,
         true,
         true,
         {"tow1.trelx", "tow1.trelm", "tow1.trelo", "tow1.treld", "tow1_Quadratic.trelx",
          "tow1_Quadratic.trelm", "tow1_Quadratic.trelo", "tow1_Quadratic.treld"},
         GeomType::T3D4N},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExampleTowStage stage;
        stage.params.writeVolumeVTK = c.vtk;
        stage.params.writeTowTRELFiles = c.linear;
        stage.params.writeQuadraticTowTRELFiles = c.quadratic;

        CaptureStdout out;
        const std::vector<FMMesh> meshes = OrvikMesh::create_tow_volume_meshes(stage.tows, stage.params);
        std::string expected = "Writing tow cross section area to: TowAreas.txt\n";
        for (int t = 1; t <= 4; ++t) {
            expected += tow_start_lines(t) +
                        "  Determining a fit for the tow path and local fiber volume fraction.\n"
                        "  Assigning orientation and fiber volume fraction data.\n";
            expected += c.vtk ? "  Writing tow mesh to a VTK file.\n" : "";
            expected += c.linear ? "  Writing tow mesh to a TREL file.\n" : "";
            expected += c.quadratic ? "  Writing tow mesh to a TREL file.\n" : "";
            expected += "\n";
        }
        EXPECT_EQ(out.text(), expected);

        std::set<std::string> files = {"cell", "TowAreas.txt"};
        for (const std::string& f : c.extraFiles) {
            for (int t = 1; t <= 4; ++t) {
                std::string name = f;
                name.replace(0, 4, "tow" + std::to_string(t));
                files.insert(name);
            }
        }
        EXPECT_EQ(files_in(stage.scratch.path()), files);
        EXPECT_EQ(count_lines(stage.scratch.path() / "TowAreas.txt"), 32u);
        if (files.count("tow1.trelx") != 0) {
            EXPECT_EQ(first_type_of_set(stage.scratch.path() / "tow1.trelx"), c.setType);
        }
        if (files.count("tow1_Quadratic.trelx") != 0) {
            EXPECT_EQ(first_type_of_set(stage.scratch.path() / "tow1_Quadratic.trelx"), GeomType::T3D10N);
        }

        // Domains i + 1, linear tetrahedra with one orientation per node and tow values.
        ASSERT_EQ(meshes.size(), 4u);
        for (std::size_t i = 0; i < meshes.size(); ++i) {
            ASSERT_GT(meshes[i].get_num_elements(), 0u);
            for (const auto& e : meshes[i].get_elements()) {
                ASSERT_EQ(e->get_domain(), i + 1);
                ASSERT_EQ(e->get_type(), GeomType::T3D4N);
                ASSERT_EQ(e->get_orientations().size(), 4u);
                ASSERT_GT(e->get_fiber_vf(), 0.0);
                ASSERT_GT(e->get_area(), 0.0);
            }
        }
    }
}

// A tow whose fill fails is named, whether its volume fill fails (the stage on its own, and the run's
// fills taken from a pool) or only the path fit's coarse fill does.
TEST(TowVolumeMeshes, OpenTowSurfaceNamesTheTow) {
    enum class Open { BothFills, PooledBothFills, PooledPathFitOnly };
    for (const Open open : {Open::BothFills, Open::PooledBothFills, Open::PooledPathFitOnly}) {
        SCOPED_TRACE(static_cast<int>(open));
        ExampleTowStage stage;
        auto& surface = stage.tows[1].get_mesh();
        OrvikMesh::detail::TetFillPool pool;
        OrvikMesh::detail::TowFills fills;
        if (open == Open::BothFills || open == Open::PooledBothFills) {
            surface.remove_element(surface.get_elements().begin());
        }
        if (open != Open::BothFills) {
            fills = OrvikMesh::detail::submit_tow_fills(pool, stage.tows, stage.params);
        }
        if (open == Open::PooledPathFitOnly) {
            // The volume fill took the closed surface when it was submitted; the path fit's fill takes
            // the open one (the stage takes the volume fill first, then the path fit's).
            surface.remove_element(surface.get_elements().begin());
            const OrvikMesh::detail::FillSettings coarse{-1.0, 1.0, 10.0, 10, true};
            fills.tickets[1][1] = pool.submit(
                [&] { return OrvikMesh::detail::surface_tet_input_keeping_numbers(surface); }, coarse, 4);
        }
        CaptureStdout out;
        try {
            OrvikMesh::create_tow_volume_meshes(stage.tows, stage.params,
                                                open == Open::BothFills ? nullptr : &fills);
            FAIL() << "an open tow surface was filled";
        } catch (const OrvikMesh::OrvikException& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Tow cell/tow2.qyv: ", 0), 0u) << e.what();
        }
        // The first tow's block was written before the failure.
        EXPECT_EQ(count_lines(stage.scratch.path() / "TowAreas.txt"), 8u);
    }
}

// The tow files are written beside the next tows' work: a tow whose file cannot be written still ends
// the stage as if the tows were done one after the other. Its failure comes before a later tow's, the
// lines stop at its write, the table keeps the blocks up to its tow and no later tow's file is written.
TEST(TowVolumeMeshes, FailedTowWriteEndsTheStageAtItsTow) {
    struct Case {
        const char* name;
        int blockedTow; // its VTK file's name is taken by a directory
        int openTow;    // 0: none; else its surface loses a triangle
    };
    const Case cases[] = {
        {"second tow's file", 2, 0},
        {"second tow's file, the third tow's surface open", 2, 3},
        {"first tow's file, the second tow's surface open", 1, 2},
        {"last tow's file", 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExampleTowStage stage;
        stage.params.writeVolumeVTK = true;
        const std::string blocked = "tow" + std::to_string(c.blockedTow) + ".vtk";
        fs::create_directory(stage.scratch.path() / blocked);
        if (c.openTow != 0) {
            auto& surface = stage.tows[static_cast<std::size_t>(c.openTow - 1)].get_mesh();
            surface.remove_element(surface.get_elements().begin());
        }

        std::ostringstream progress;
        try {
            OrvikMesh::create_tow_volume_meshes(stage.tows, stage.params, nullptr, progress);
            ADD_FAILURE() << "a tow file that cannot be created was written";
        } catch (const OrvikMesh::OrvikException& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Could not create file " + blocked + "\n", 0), 0u)
                << e.what();
        }
        std::string expected = "Writing tow cross section area to: TowAreas.txt\n";
        std::set<std::string> files = {"cell", "TowAreas.txt", blocked};
        for (int t = 1; t <= c.blockedTow; ++t) {
            expected += tow_start_lines(t) +
                        "  Determining a fit for the tow path and local fiber volume fraction.\n"
                        "  Assigning orientation and fiber volume fraction data.\n"
                        "  Writing tow mesh to a VTK file.\n";
            if (t < c.blockedTow) {
                expected += "\n";
                files.insert("tow" + std::to_string(t) + ".vtk");
            }
        }
        EXPECT_EQ(progress.str(), expected);
        EXPECT_EQ(files_in(stage.scratch.path()), files);
        EXPECT_EQ(count_lines(stage.scratch.path() / "TowAreas.txt"),
                  8u * static_cast<std::size_t>(c.blockedTow));
    }
}

// With the run's fills taken from a pool, each tow's orientations and files are done beside the next
// tows' fills and path fits. A later tow whose volume fill or path fit fails
// still ends the stage as the tows done one after the other would: an earlier tow's failed write comes
// first, the lines stop at the failing step, the table keeps the blocks of the tows before it and no
// file of that tow or a later one is written.
TEST(TowVolumeMeshes, LaterTowFailureEndsTheStageAtItsStep) {
    enum class Fails { VolumeFill, PathFit };
    struct Case {
        const char* name;
        int failingTow;
        Fails step;
        int blockedTow; // 0: none; else its VTK file's name is taken by a directory
    };
    const Case cases[] = {
        {"third tow's volume fill", 3, Fails::VolumeFill, 0},
        {"third tow's path fit", 3, Fails::PathFit, 0},
        {"last tow's path fit", 4, Fails::PathFit, 0},
        {"second tow's path fit after the first tow's failed write", 2, Fails::PathFit, 1},
        {"fourth tow's volume fill after the second tow's failed write", 4, Fails::VolumeFill, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExampleTowStage stage;
        stage.params.writeVolumeVTK = true;
        std::set<std::string> files = {"cell", "TowAreas.txt"};
        std::string blocked;
        if (c.blockedTow != 0) {
            blocked = "tow" + std::to_string(c.blockedTow) + ".vtk";
            fs::create_directory(stage.scratch.path() / blocked);
            files.insert(blocked);
        }
        const std::size_t failing = static_cast<std::size_t>(c.failingTow - 1);
        auto& surface = stage.tows[failing].get_mesh();
        OrvikMesh::detail::TetFillPool pool;
        if (c.step == Fails::VolumeFill) {
            surface.remove_element(surface.get_elements().begin());
        }
        OrvikMesh::detail::TowFills fills =
            OrvikMesh::detail::submit_tow_fills(pool, stage.tows, stage.params);
        if (c.step == Fails::PathFit) {
            // The volume fill took the closed surface; the path fit's fill takes the open one.
            surface.remove_element(surface.get_elements().begin());
            const OrvikMesh::detail::FillSettings coarse{-1.0, 1.0, 10.0, 10, true};
            fills.tickets[failing][1] =
                pool.submit([&] { return OrvikMesh::detail::surface_tet_input_keeping_numbers(surface); },
                            coarse, 2 + 2 * failing);
        }

        std::ostringstream progress;
        try {
            OrvikMesh::create_tow_volume_meshes(stage.tows, stage.params, &fills, progress);
            ADD_FAILURE() << "the stage ended without a failure";
        } catch (const OrvikMesh::OrvikException& e) {
            const std::string expectedStart = c.blockedTow != 0
                                                  ? "Could not create file " + blocked + "\n"
                                                  : "Tow cell/tow" + std::to_string(c.failingTow) + ".qyv: ";
            EXPECT_EQ(std::string(e.what()).rfind(expectedStart, 0), 0u) << e.what();
        }
        const int lastTow = c.blockedTow != 0 ? c.blockedTow : c.failingTow;
        std::string expected = "Writing tow cross section area to: TowAreas.txt\n";
        for (int t = 1; t <= lastTow; ++t) {
            expected += tow_start_lines(t);
            if (t == c.failingTow && c.step == Fails::VolumeFill) {
                break;
            }
            expected += "  Determining a fit for the tow path and local fiber volume fraction.\n";
            if (t == c.failingTow) {
                break;
            }
            expected += "  Assigning orientation and fiber volume fraction data.\n"
                        "  Writing tow mesh to a VTK file.\n";
            if (t == c.blockedTow) {
                break;
            }
            expected += "\n";
            files.insert("tow" + std::to_string(t) + ".vtk");
        }
        EXPECT_EQ(progress.str(), expected);
        EXPECT_EQ(files_in(stage.scratch.path()), files);
        EXPECT_EQ(count_lines(stage.scratch.path() / "TowAreas.txt"),
                  8u * static_cast<std::size_t>(c.blockedTow != 0 ? c.blockedTow : c.failingTow - 1));
    }
}

// With the fills taken from a pool, each tow's volume fill is taken into its mesh beside the stage; the
// meshes are those of the stage run on its own: the same nodes, corners, orientations, tow values and
// domains in the same order.
TEST(TowVolumeMeshes, PooledFillsGiveTheMeshesOfTheStageOnItsOwn) {
    ExampleTowStage stage;
    std::vector<FMMesh> alone;
    std::vector<FMMesh> pooled;
    {
        CaptureStdout quiet;
        alone = OrvikMesh::create_tow_volume_meshes(stage.tows, stage.params);
        OrvikMesh::detail::TetFillPool pool;
        const OrvikMesh::detail::TowFills fills =
            OrvikMesh::detail::submit_tow_fills(pool, stage.tows, stage.params);
        pooled = OrvikMesh::create_tow_volume_meshes(stage.tows, stage.params, &fills);
    }
    ASSERT_EQ(pooled.size(), alone.size());
    for (std::size_t t = 0; t < alone.size(); ++t) {
        SCOPED_TRACE(t);
        ASSERT_EQ(pooled[t].get_num_nodes(), alone[t].get_num_nodes());
        ASSERT_EQ(pooled[t].get_num_elements(), alone[t].get_num_elements());
        auto node = pooled[t].get_nodes().begin();
        for (const auto& expected : alone[t].get_nodes()) {
            ASSERT_EQ((*node)->get_coords(), expected->get_coords());
            ASSERT_EQ((*node)->get_number(), expected->get_number());
            ++node;
        }
        auto element = pooled[t].get_elements().begin();
        for (const auto& expected : alone[t].get_elements()) {
            const auto& e = **element++;
            ASSERT_EQ(e.get_number(), expected->get_number());
            ASSERT_EQ(e.get_domain(), expected->get_domain());
            ASSERT_EQ(e.get_type(), expected->get_type());
            ASSERT_EQ(e.get_connectivity().size(), expected->get_connectivity().size());
            for (std::size_t c = 0; c < e.get_connectivity().size(); ++c) {
                ASSERT_EQ(e.get_connectivity()[c]->get_number(),
                          expected->get_connectivity()[c]->get_number());
            }
            ASSERT_EQ(e.get_orientations().size(), expected->get_orientations().size());
            for (std::size_t o = 0; o < e.get_orientations().size(); ++o) {
                ASSERT_TRUE(e.get_orientations()[o].get_DCM() == expected->get_orientations()[o].get_DCM());
            }
            ASSERT_EQ(e.get_fiber_vf(), expected->get_fiber_vf());
            ASSERT_EQ(e.get_area(), expected->get_area());
            ASSERT_EQ(e.get_parametric_tow_coord(), expected->get_parametric_tow_coord());
        }
    }
}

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

TEST(CreateTextileMesh, WithoutOutputFlagsWritesTheThreeSetsAndTheTable) {
    ToleranceGuard tolerance;
    OrvikTest::ScratchDir scratch;
    OrvikTest::WorkingDirGuard cwd(scratch.path());
    std::vector<std::string> files;
    for (const char* tow : {"tow1.qyv", "tow2.qyv", "tow3.qyv", "tow4.qyv"}) {
        fs::copy_file(kExampleDir / tow, scratch.path() / tow);
        files.push_back(tow);
    }
    TextileMeshParameters params = quiet_run_parameters();
    params.numPartitionsX = 2;
    params.numPartitionsY = 2;
    params.numPartitionsZ = 1;
    FMMesh mesh;
    {
        CaptureStdout out;
        mesh = OrvikMesh::create_textile_mesh("Cell", files, params);
        const std::string text = out.text();
        const auto linear = text.find("Finished making linear textile mesh.\n");
        const auto quadratic = text.find("Finished making quadratic textile mesh.\n");
        const auto partitioned = text.find("Finished partitioning textile mesh.\n");
        ASSERT_NE(linear, std::string::npos);
        EXPECT_LT(linear, quadratic);
        EXPECT_LT(quadratic, partitioned);
        EXPECT_EQ(partitioned + std::string("Finished partitioning textile mesh.\n").size(), text.size());
    }
    EXPECT_EQ(params.outOfPlaneDirection, 2);
    EXPECT_EQ(OrvikMesh::NodeTopology::get_tolerance(), 1e-13);
    EXPECT_EQ(mesh.get_elements().front()->get_type(), GeomType::T3D10N);
    std::set<std::string> expected = {"tow1.qyv", "tow2.qyv", "tow3.qyv", "tow4.qyv", "TowAreas.txt"};
    for (const std::string set : {"Cell_Linear", "Cell_Quadratic", "Cell"}) {
        for (const char* companion : {".trelx", ".trelm", ".trelo", ".treld"}) {
            expected.insert(set + companion);
        }
    }
    EXPECT_EQ(files_in(scratch.path()), expected);

    // The partitioned set has 2 x 2 x 1 parts; the others one.
    for (const auto& [set, parts] : {std::pair<std::string, int>{"Cell_Quadratic", 1}, {"Cell", 4}}) {
        TRELNativeInterface::MetaReader meta;
        meta.read_meta_file((scratch.path() / (set + ".trelx")).string());
        EXPECT_EQ(meta.get_mesh_reader(0)->get_num_partitions_total(), parts) << set;
    }
}

TEST(CreateTextileMesh, RefusesEmptyListsAndPartitionCounts) {
    TextileMeshParameters params = quiet_run_parameters();
    EXPECT_THROW(OrvikMesh::create_textile_mesh("x", {}, params), OrvikMesh::OrvikException);
    params.numPartitionsY = 0;
    EXPECT_THROW(OrvikMesh::create_textile_mesh("x", {"tow1.qyv"}, params), OrvikMesh::OrvikException);
}

} // namespace textile_stages_test
