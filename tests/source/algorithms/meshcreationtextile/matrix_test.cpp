// Tests of the matrix volume mesh of the textile pipeline (create_matrix_mesh: valid tetrahedra that fill
// the box around the tows and share the tow nodes, progress lines, domains, node tolerance, debug files,
// and the open-surface error naming the tow or face at fault). Fixtures: two crossed elliptic prisms, and
// a small plain-weave cell from scripts/weave_cell.py through the tow surface stage. The unit-cell face
// meshes are tested in matrix_unitcellface_test.cpp.

#include "matrix_fixtures.h"

#include "source/algorithms/meshcreationtextile/towwrites.h"
#include "source/algorithms/meshmanipulation.h"
#include "support/exceptiontext.h"
#include "support/scratchdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace textile_matrix_test {

using namespace OrvikTextileTest;
using OrvikMesh::OrvikErrorCode;
using OrvikMesh::OrvikException;

// ---------------------------------------------------------------------------------------------------------
// Matrix volume mesh

template <class MeshT>
class MatrixMeshForms : public testing::Test {};
using MeshForms = testing::Types<FMMesh, StandardMesh>;
TYPED_TEST_SUITE(MatrixMeshForms, MeshForms);

// The prism cell: a valid matrix mesh around both tows, appended after what the mesh held, with the
// stage's progress lines, the tow domains and the caller's node tolerance given back (the stage joins its
// surface at its own); no file without the flag.
TYPED_TEST(MatrixMeshForms, PrismCellGivesAValidConformingMatrix) {
    std::vector<SurfPolyGeom> tows = make_tows(crossed_prisms());
    TextileMeshParameters params = prism_parameters();
    Coord lower;
    Coord upper;
    unit_cell_box(tows, 2, params.thicknessGapFraction, lower, upper);
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard cwd(dir.path());
    OrvikMesh::ScopedNodeTolerance tolerance(1e-10);

    TypeParam matrix;
    testing::internal::CaptureStdout();
    OrvikMesh::create_matrix_mesh(matrix, tows, params);
    const std::string output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(output, "Extracting surface meshes of tows.\n"
                      "Building compatible surface meshes for unit cell boundaries.\n"
                      "Creating surface mesh for the matrix part of the unit cell.\n"
                      "Creating volume mesh for matrix.\n");
    expect_valid_matrix_mesh(matrix, tows, lower, upper);
    EXPECT_EQ(NodeTopology::get_tolerance(), 1e-10);
    for (std::size_t i = 0; i < tows.size(); ++i) {
        for (const auto& element : tows[i].get_mesh().get_elements()) {
            ASSERT_EQ(element->get_domain(), i + 1);
        }
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // A second run appends its tetrahedra after the first's.
    const std::size_t elements = matrix.get_num_elements();
    const std::size_t nodes = matrix.get_num_nodes();
    testing::internal::CaptureStdout();
    OrvikMesh::create_matrix_mesh(matrix, tows, params);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(matrix.get_num_elements(), 2 * elements);
    EXPECT_EQ(matrix.get_num_nodes(), 2 * nodes);
}

// With the intermediate-files flag: the stage's debug files; the face meshes show the open cap rims
// (domain 1000), the closed matrix surface shows none.
TEST(MatrixMesh, DebugFilesShowTheStages) {
    std::vector<SurfPolyGeom> tows = make_tows(crossed_prisms());
    TextileMeshParameters params = prism_parameters();
    params.writeIntermediateFiles = true;
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard cwd(dir.path());
    FMMesh matrix;
    testing::internal::CaptureStdout();
    OrvikMesh::create_matrix_mesh(matrix, tows, params);
    testing::internal::GetCapturedStdout();

    for (const char* name :
         {"TowSurfaces.vtk", "BoundaryMesh.vtk", "MatrixBoundary.vtk", "TowSurfacesWithoutEndCaps.vtk",
          "SurfaceMeshBeforeDuplicateRemoval.vtk", "MatrixSurfaceMesh.vtk"}) {
        EXPECT_TRUE(fs::exists(dir.path() / name)) << name;
    }
    const auto domains = [&](const char* name) {
        const auto d = read_vtk(dir.path() / name).domains;
        return std::set<int>(d.begin(), d.end());
    };
    EXPECT_EQ(domains("TowSurfaces.vtk"), (std::set<int>{1, 2}));
    EXPECT_EQ(domains("MatrixBoundary.vtk"), (std::set<int>{0, 1000}));
    EXPECT_EQ(domains("MatrixSurfaceMesh.vtk"), (std::set<int>{0, 1, 2}));
    // The tows lost their four caps: 12 + 14 fan triangles each end.
    const auto before = read_vtk(dir.path() / "TowSurfaces.vtk").domains.size();
    const auto after = read_vtk(dir.path() / "TowSurfacesWithoutEndCaps.vtk").domains.size();
    EXPECT_EQ(before - after, 2u * 12u + 2u * 14u);
    // The last face written is the upper z face, in its in-plane coordinates: the file that face writes
    // on its own.
    for (const Point& p : read_vtk(dir.path() / "BoundaryMesh.vtk").points) {
        ASSERT_EQ(p[2], 0.0);
    }
    Coord lower;
    Coord upper;
    unit_cell_box(tows, params.outOfPlaneDirection, params.thicknessGapFraction, lower, upper);
    OrvikTest::ScratchDir alone;
    OrvikTest::WorkingDirGuard cwdAlone(alone.path());
    OrvikMesh::create_unit_cell_face_mesh(lower, upper, tows, 2, upper[2], params);
    EXPECT_EQ(read_text(alone.path() / "BoundaryMesh.vtk"), read_text(dir.path() / "BoundaryMesh.vtk"));
}

// A debug file that cannot be written (a folder has its name) ends the stage in its turn, whatever work
// is done beside it: its refusal comes first, the files and lines before it are there, none after it.
TEST(MatrixMesh, DebugFileThatCannotBeWrittenFailsInItsTurn) {
    const std::vector<std::string> files = {"TowSurfaces.vtk",
                                            "BoundaryMesh.vtk",
                                            "MatrixBoundary.vtk",
                                            "TowSurfacesWithoutEndCaps.vtk",
                                            "SurfaceMeshBeforeDuplicateRemoval.vtk",
                                            "MatrixSurfaceMesh.vtk"};
    // The lines printed before each file's turn ends the stage.
    const std::string lines[] = {"Extracting surface meshes of tows.\n",
                                 "Building compatible surface meshes for unit cell boundaries.\n",
                                 "Creating surface mesh for the matrix part of the unit cell.\n"};
    const std::size_t linesBefore[] = {1, 2, 2, 3, 3, 3};
    for (std::size_t blocked = 0; blocked < files.size(); ++blocked) {
        std::vector<SurfPolyGeom> tows = make_tows(crossed_prisms());
        TextileMeshParameters params = prism_parameters();
        params.writeIntermediateFiles = true;
        OrvikTest::ScratchDir dir;
        OrvikTest::WorkingDirGuard cwd(dir.path());
        fs::create_directory(dir.path() / files[blocked]);
        FMMesh matrix;
        std::string error;
        testing::internal::CaptureStdout();
        try {
            OrvikMesh::create_matrix_mesh(matrix, tows, params);
        } catch (const OrvikException& e) {
            error = e.what();
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(error.substr(0, error.find('\n')), "Could not create file " + files[blocked]);
        std::string expected;
        for (std::size_t k = 0; k < linesBefore[blocked]; ++k) {
            expected += lines[k];
        }
        EXPECT_EQ(out, expected) << files[blocked];
        for (std::size_t k = 0; k < files.size(); ++k) {
            EXPECT_EQ(fs::is_regular_file(dir.path() / files[k]), k < blocked)
                << files[blocked] << " blocked: " << files[k];
        }
        EXPECT_EQ(matrix.get_num_elements(), 0u) << files[blocked];
    }
}

// A tow surface with a hole: the stage stops before TetGen, names that tow file only, leaves the target
// mesh as it was and (asked for) still writes the matrix surface with its open triangles marked.
TEST(MatrixMesh, AnOpenTowSurfaceIsNamed) {
    std::vector<SurfPolyGeom> tows = make_tows(crossed_prisms());
    // B's second triangle lies between its first two rings and does not touch the first cap: its three
    // edges are shared with side triangles of B only.
    auto& mesh = tows[1].get_mesh();
    mesh.remove_element(std::next(mesh.elements_begin()));
    TextileMeshParameters params = prism_parameters();
    params.writeIntermediateFiles = true;
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard cwd(dir.path());
    FMMesh matrix;
    testing::internal::CaptureStdout();
    OrvikTest::expect_orvik_error(
        [&] { OrvikMesh::create_matrix_mesh(matrix, tows, params); }, OrvikErrorCode::ERR_GENERAL,
        {"The matrix surface is not closed: 3 edges lie in only one triangle, on the triangles of tow file "
         "B.qyv; the edge from (",
         "source/algorithms/meshcreationtextile_matrix"},
        [](const OrvikException& e) {
            EXPECT_EQ(std::string(e.what()).find("A.qyv"), std::string::npos) << e.what();
        });
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output.find("Creating volume mesh for matrix."), std::string::npos);
    EXPECT_EQ(matrix.get_num_elements(), 0u);
    EXPECT_EQ(matrix.get_num_nodes(), 0u);
    const auto d = read_vtk(dir.path() / "MatrixSurfaceMesh.vtk").domains;
    EXPECT_NE(std::find(d.begin(), d.end(), 1000), d.end());
}

// Two tows that overlap: the matrix surface crosses itself, and the error names both tow files and a
// point where their surfaces cross (inside both prisms' reach), not only TetGen's node numbers.
TEST(MatrixMesh, CrossingTowsAreNamedWithAPointNearTheCrossing) {
    std::vector<PrismTow> prisms = crossed_prisms();
    prisms[1].centre[1] = 1.3; // B (along y) sinks into A (along x): z in [0.9, 1.7] against [0.6, 1.4]
    std::vector<SurfPolyGeom> tows = make_tows(prisms);
    TextileMeshParameters params = prism_parameters();
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard cwd(dir.path());
    FMMesh matrix;
    testing::internal::CaptureStdout();
    OrvikTest::expect_orvik_error(
        [&] { OrvikMesh::create_matrix_mesh(matrix, tows, params); },
        OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
        {"on the triangles of tow file A.qyv and tow file B.qyv; they cross near ("},
        [](const OrvikException& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("The matrix surface intersects itself: ", 0), 0u) << text;
            const std::size_t open = text.find("near (");
            ASSERT_NE(open, std::string::npos) << text;
            std::istringstream numbers(text.substr(open + 6));
            double x = 0.0, y = 0.0, z = 0.0;
            char comma = 0;
            numbers >> x >> comma >> y >> comma >> z;
            ASSERT_TRUE(numbers) << text;
            // On A's surface (y - 1.5)^2 / 0.36 + (z - 1)^2 / 0.16 = 1 and on B's (x - 1.5)^2 / 0.36 +
            // (z - 1.3)^2 / 0.16 = 1, up to the polygons' chords; z where both reach.
            EXPECT_GE(z, 0.85) << text;
            EXPECT_LE(z, 1.45) << text;
            EXPECT_NEAR(std::pow(y - 1.5, 2) / 0.36 + std::pow(z - 1.0, 2) / 0.16, 1.0, 0.1) << text;
            EXPECT_NEAR(std::pow(x - 1.5, 2) / 0.36 + std::pow(z - 1.3, 2) / 0.16, 1.0, 0.1) << text;
        });
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(matrix.get_num_elements(), 0u);
}

// A triangle of the face at coordinate `axis` = value none of whose nodes lies on the face's rim, so that
// its neighbours all belong to the same face.
StandardMesh::ElementIterator interior_triangle(StandardMesh& surface, int axis, double value,
                                                const Coord& lower, const Coord& upper) {
    for (auto it = surface.elements_begin(); it != surface.elements_end(); ++it) {
        bool interior = true;
        for (const NodeTopology* node : (*it)->get_connectivity()) {
            const Point p = point_of(node);
            interior = interior && p[axis] == value;
            for (int k = 0; k < 3; ++k) {
                interior = interior && (k == axis || (p[k] != lower[k] && p[k] != upper[k]));
            }
        }
        if (interior) {
            return it;
        }
    }
    ADD_FAILURE() << "no interior triangle on that face";
    return surface.elements_end();
}

// The fault description names box faces by position and counts edges in more than two triangles.
TEST(MatrixMesh, SurfaceFaultsNameTheirSources) {
    const Coord lower{0, 0, 0};
    const Coord upper{1, 2, 1};
    TextileMeshParameters params;
    params.outOfPlaneDirection = 2;
    params.elementsThroughThickness = 6;
    const std::vector<SurfPolyGeom> noTows;
    const auto closed_box = [&] {
        StandardMesh surface;
        for (StandardMesh& face : six_faces(lower, upper, noTows, params)) {
            surface.absorb_mesh(face);
        }
        OrvikMesh::merge_duplicate_nodes(surface);
        return surface;
    };
    {
        const StandardMesh surface = closed_box();
        EXPECT_EQ(OrvikMesh::detail::describe_matrix_surface_fault(surface, noTows, lower, upper), "");
    }
    {
        StandardMesh surface = closed_box();
        const auto hole = interior_triangle(surface, 2, 1.0, lower, upper);
        ASSERT_NE(hole, surface.elements_end());
        surface.remove_element(hole);
        const std::string text =
            OrvikMesh::detail::describe_matrix_surface_fault(surface, noTows, lower, upper);
        EXPECT_NE(text.find("The matrix surface is not closed: 3 edges lie in only one triangle, on the "
                            "triangles of the unit-cell face z = 1; the edge from ("),
                  std::string::npos)
            << text;
    }
    {
        StandardMesh surface = closed_box();
        const auto twin = interior_triangle(surface, 0, 0.0, lower, upper);
        ASSERT_NE(twin, surface.elements_end());
        const std::vector<NodeTopology*> nodes = (*twin)->get_connectivity();
        surface.add_element()->initialize(GeomType::T2D3N, nodes, false, false);
        const std::string text =
            OrvikMesh::detail::describe_matrix_surface_fault(surface, noTows, lower, upper);
        EXPECT_NE(
            text.find("The matrix surface is not closed: 3 edges lie in more than two triangles, on the "
                      "triangles of the unit-cell face x = 0; the edge from ("),
            std::string::npos)
            << text;
    }
}

TEST(MatrixMesh, RefusesAnEmptyTowList) {
    std::vector<SurfPolyGeom> noTows;
    TextileMeshParameters params = prism_parameters();
    FMMesh matrix;
    testing::internal::CaptureStdout();
    OrvikTest::expect_orvik_error([&] { OrvikMesh::create_matrix_mesh(matrix, noTows, params); },
                                  OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, {});
    testing::internal::GetCapturedStdout();
}

// ---------------------------------------------------------------------------------------------------------
// A generated plain-weave cell through the tow surface stage with the run's settings

TEST(MatrixMesh, SmallPlainWeaveCellGivesAValidConformingMatrix) {
    OrvikTest::ScratchDir dir;
    const std::vector<std::string> files = weave(dir.path() / "cell", "--points-around 12 --points-along 13");
    ASSERT_EQ(files.size(), 4u);
    OrvikTest::WorkingDirGuard cwd(dir.path());
    TextileMeshParameters params = run_parameters();
    testing::internal::CaptureStdout();
    std::vector<SurfPolyGeom> tows = OrvikMesh::create_tow_surface_meshes(files, params);
    FMMesh matrix;
    OrvikMesh::create_matrix_mesh(matrix, tows, params);
    testing::internal::GetCapturedStdout();

    Coord lower;
    Coord upper;
    unit_cell_box(tows, params.outOfPlaneDirection, params.thicknessGapFraction, lower, upper);
    EXPECT_NEAR(lower[2], 0.0, 1e-15);
    EXPECT_NEAR(upper[2], params.unitCellThickness, 1e-15);
    expect_valid_matrix_mesh(matrix, tows, lower, upper);
    expect_faces_match_along_box_edges(six_faces(lower, upper, tows, params), lower, upper);
}

// ---------------------------------------------------------------------------------------------------------
// The run: the tow stage works while TetGen fills the matrix, but its lines and its failure come after
// the matrix stage's, and a failing matrix fill ends the run before them, as when the stages ran one after
// the other. In both cells "TowAreas.txt", the first file of the tow stage, is a folder.

TEST(MatrixMesh, RunKeepsTheMatrixStageFirstWhileTheTowStageWorksBesideIt) {
    const struct {
        std::string weaveArguments;
        std::string error;     // a part of the message
        std::string lastLines; // the end of standard output
    } cases[] = {
        {"--points-around 12 --points-along 9", "Could not create file TowAreas.txt",
         "Creating volume mesh for matrix.\nWriting tow cross section area to: TowAreas.txt\n"},
        {"--points-around 12 --points-along 9 --interpenetration 0.1",
         "The matrix surface intersects itself: ", "Creating volume mesh for matrix.\n"},
    };
    for (const auto& c : cases) {
        OrvikTest::ScratchDir dir;
        const std::vector<std::string> files = weave(dir.path() / "cell", c.weaveArguments);
        ASSERT_EQ(files.size(), 4u) << c.weaveArguments;
        OrvikTest::WorkingDirGuard cwd(dir.path());
        fs::create_directory(dir.path() / "TowAreas.txt");
        TextileMeshParameters params = run_parameters();
        std::string error;
        testing::internal::CaptureStdout();
        try {
            OrvikMesh::create_textile_mesh("Cell", files, params);
        } catch (const OrvikException& e) {
            error = e.what();
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(error.find(c.error), std::string::npos) << c.weaveArguments << ": " << error;
        ASSERT_GE(out.size(), c.lastLines.size()) << out;
        EXPECT_EQ(out.substr(out.size() - c.lastLines.size()), c.lastLines) << c.weaveArguments << ":\n"
                                                                            << out;
    }
}

// A failing matrix stage leaves no output of the tow stage, which works beside it: no table, no tow VTK
// volume file and no tow file set, with every output flag of the program's run on. The crossing tows
// make the matrix surface cut itself; a lone tow leaves it open where the tow meets no other. Nor is the
// staging folder the tow files are written into ahead of time left.
TEST(MatrixMesh, FailedMatrixStageLeavesNoFileOfTheTowStage) {
    const struct {
        std::string name;
        std::string weaveArguments;
        std::size_t keptTows; // the first tow files kept for the run
    } cases[] = {
        {"crossing tows", "--points-around 12 --points-along 9 --interpenetration 0.1", 4},
        {"a lone tow", "--points-around 12 --points-along 9", 1},
    };
    for (const auto& c : cases) {
        OrvikTest::ScratchDir dir;
        std::vector<std::string> files = weave(dir.path() / "cell", c.weaveArguments);
        ASSERT_EQ(files.size(), 4u) << c.name;
        files.resize(c.keptTows);
        OrvikTest::WorkingDirGuard cwd(dir.path());
        TextileMeshParameters params = OrvikMesh::textile_run_parameters();
        std::string error;
        testing::internal::CaptureStdout();
        try {
            OrvikMesh::create_textile_mesh("Cell", files, params);
        } catch (const OrvikException& e) {
            error = e.what();
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(error.find("The matrix surface intersects itself: "), std::string::npos)
            << c.name << ": " << error;
        for (const char* towStageLine :
             {"Writing tow cross section area", "Creating volume mesh for the tow."}) {
            EXPECT_EQ(out.find(towStageLine), std::string::npos) << c.name << ":\n" << out;
        }
        EXPECT_FALSE(fs::exists(dir.path() / "TowAreas.txt")) << c.name;
        EXPECT_FALSE(fs::exists(dir.path() / OrvikMesh::detail::TowStagingFolder::kName)) << c.name;
        for (const std::string& file : files) {
            const std::string base = fs::path(file).stem().string();
            for (const std::string& output : {base + ".vtk", base + ".trelx", base + "_Quadratic.trelx"}) {
                EXPECT_FALSE(fs::exists(dir.path() / output)) << c.name << ": " << output;
            }
        }
    }
}

} // namespace textile_matrix_test
