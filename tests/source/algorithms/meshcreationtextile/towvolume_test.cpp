// Tests of the tow volume stage, run in-process on the example cell in a scratch working directory:
// progress lines, domains, the cross-section table, which files each output flag writes and under which
// names (a tow file in a folder writes into the working directory; the quadratic tow set beside the
// linear one when both flags are set), a tow surface that is not closed, a tow file that cannot be
// written, a later tow's failed fill or path fit while the earlier tows are finished and written beside
// it, and the pooled fills' meshes against the stage's own.

#include "stage_fixture.h"

#include "source/algorithms/internal/meshcreation.h"
#include "source/algorithms/meshcreationtextile/internal/towvolume.h"
#include "source/algorithms/meshcreationtextile/towwrites.h"
#include "support/exceptiontext.h"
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
using namespace textile_stage_fixture;
using OrvikMesh::FMMesh;
using OrvikMesh::GeomType;
using OrvikMesh::StandardMesh;
using OrvikMesh::SurfPolyGeom;
using OrvikMesh::TextileMeshParameters;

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
        OrvikTest::expect_orvik_error(
            [&] {
                OrvikMesh::detail::create_tow_volume_meshes(
                    stage.tows, stage.params, open == Open::BothFills ? nullptr : &fills, std::cout);
            },
            OrvikMesh::OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, {},
            [](const OrvikMesh::OrvikException& e) {
                EXPECT_EQ(std::string(e.what()).rfind("Tow cell/tow2.qyv: ", 0), 0u) << e.what();
            });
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
        OrvikTest::expect_orvik_error(
            [&] { OrvikMesh::detail::create_tow_volume_meshes(stage.tows, stage.params, nullptr, progress); },
            OrvikMesh::OrvikErrorCode::ERR_COULDNT_OPEN_STREAM, {},
            [&](const OrvikMesh::OrvikException& e) {
                EXPECT_EQ(std::string(e.what()).rfind("Could not create file " + blocked + "\n", 0), 0u)
                    << e.what();
            });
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
        // An earlier tow's failed write comes first; else the failing tow's fill names it.
        const std::string expectedStart = c.blockedTow != 0
                                              ? "Could not create file " + blocked + "\n"
                                              : "Tow cell/tow" + std::to_string(c.failingTow) + ".qyv: ";
        OrvikTest::expect_orvik_error(
            [&] { OrvikMesh::detail::create_tow_volume_meshes(stage.tows, stage.params, &fills, progress); },
            c.blockedTow != 0 ? OrvikMesh::OrvikErrorCode::ERR_COULDNT_OPEN_STREAM
                              : OrvikMesh::OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
            {},
            [&](const OrvikMesh::OrvikException& e) {
                EXPECT_EQ(std::string(e.what()).rfind(expectedStart, 0), 0u) << e.what();
            });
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
        pooled = OrvikMesh::detail::create_tow_volume_meshes(stage.tows, stage.params, &fills, std::cout);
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

} // namespace textile_stages_test
