// Slow tests of the matrix stage: medium-size plain-weave cells from scripts/weave_cell.py through the tow
// surface stage and the matrix stage with the run's settings give a valid matrix mesh that fills the box
// around the tows and shares their nodes, with face meshes that agree along the box edges.

#include "matrix_fixtures.h"

#include "support/scratchdir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace textile_matrix_slowtest {

using namespace OrvikTextileTest;

TEST(MatrixMeshSlow, MediumPlainWeaveCellsGiveAValidConformingMatrix) {
    struct Case {
        const char* name;
        const char* arguments;
        std::size_t tows;
    };
    const Case cases[] = {
        {"generator defaults (16 around, 21 along)", "", 4},
        {"four tows per direction, lens sections", "--tows-per-direction 4 --cell-size 8 --section lens", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OrvikTest::ScratchDir dir;
        const std::vector<std::string> files = weave(dir.path() / "cell", c.arguments);
        ASSERT_EQ(files.size(), c.tows);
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
        expect_valid_matrix_mesh(matrix, tows, lower, upper);
        expect_faces_match_along_box_edges(six_faces(lower, upper, tows, params), lower, upper);
    }
}

} // namespace textile_matrix_slowtest
