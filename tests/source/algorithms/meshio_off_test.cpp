// OFF surface reader: a tetrahedron surface, numbering when appending, and a table of malformed files.
#include "source/algorithms/meshio_off.h"

#include <algorithm>
#include <sstream>

#include <gtest/gtest.h>

#include "meshio_text_fixtures.h"
#include "support/exceptiontext.h"
#include "support/scratchdir.h"

using namespace OrvikMesh;
using namespace MeshIoTest;

// Feeds OFF text to the surface reader, from a scratch file or a string stream, and checks the
// nodes and triangles it appends to the mesh. The text is a skipped first line, a line of counts,
// the vertices, then faces that each start with their vertex count. Reading adds to whatever the
// mesh holds, and a failed read keeps what was added before the error. Most failure tests
// therefore start with an empty mesh and expect the file's name in the message.
extern template void OrvikMesh::read_off_file(StandardMesh&, const std::string&);
extern template void OrvikMesh::read_off_file(FMMesh&, const std::string&);

namespace {

// The surface of the unit tetrahedron, faces oriented outwards.
const std::string kTetrahedron = "OFF\n"
                                 "4 4 6\n"
                                 "0 0 0\n"
                                 "1 0 0\n"
                                 "0 1 0\n"
                                 "0 0 1\n"
                                 "3 0 2 1\n"
                                 "3 0 1 3\n"
                                 "3 1 2 3\n"
                                 "3 0 3 2\n";

template <class MeshT>
class OffFile : public ::testing::Test {};
TYPED_TEST_SUITE(OffFile, MeshForms);

TYPED_TEST(OffFile, ReadsATetrahedronSurface) {
    OrvikTest::ScratchDir dir;
    TypeParam mesh;
    read_off_file(mesh, dir.write_file("tet.off", kTetrahedron).string());
    ASSERT_EQ(mesh.get_num_nodes(), 4u);
    ASSERT_EQ(mesh.get_num_elements(), 4u);
    const std::vector<std::vector<double>> coords = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::uint32_t i = 0;
    for (auto it = mesh.nodes_begin(); it != mesh.nodes_end(); ++it, ++i) {
        // In a mesh that was empty before, number, local number and list position all agree, for
        // nodes here and for elements below.
        EXPECT_EQ((*it)->get_number(), i);
        EXPECT_EQ((*it)->get_local_number(), i);
        EXPECT_EQ((*it)->get_coords(), coords[i]);
    }
    i = 0;
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it, ++i) {
        EXPECT_EQ((*it)->get_number(), i);
        EXPECT_EQ((*it)->get_local_number(), i);
        EXPECT_EQ((*it)->get_type(), GeomType::T2D3N);
        EXPECT_TRUE((*it)->get_orientations().empty());
    }
    // These are the face lines of the text without their leading 3. The order of the indices must
    // survive, since it carries the outward orientation of each face.
    EXPECT_EQ(connectivity_of(mesh),
              (std::vector<std::vector<unsigned int>>{{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}}));
}

TEST(OffReader, TheFirstLineIsSkippedWhateverItHolds) {
    StandardMesh mesh;
    // The counts on the first line are not read; those on the second are.
    std::istringstream in("1 1 0\n3 1 3\n0 0 0\n+1 0 0\n0 1.5e0 0\n3 2 1 0\n");
    read_off(mesh, in, "a.off");
    EXPECT_EQ(mesh.get_num_nodes(), 3u);
    ASSERT_EQ(mesh.get_num_elements(), 1u);
    // The face is listed as 2 1 0 and must not be sorted or turned.
    EXPECT_EQ(mesh.get_first_element()->get_local_connectivity(), (std::vector<unsigned int>{2, 1, 0}));
    EXPECT_EQ(mesh.get_last_node()->get_coords(), (std::vector<double>{0, 1.5, 0}));
}

TEST(OffReader, NumberingRestartsForEveryFile) {
    StandardMesh mesh;
    // Both passes read the same text into one mesh, so it ends with two separate sets of four
    // nodes and four faces.
    for (int k = 0; k < 2; ++k) {
        std::istringstream in(kTetrahedron);
        read_off(mesh, in, "tet.off");
    }
    ASSERT_EQ(mesh.get_num_nodes(), 8u);
    ASSERT_EQ(mesh.get_num_elements(), 8u);
    // The last of eight nodes has number 3, not 7: numbers repeat after a second read, so they do
    // not identify a node in the combined mesh.
    EXPECT_EQ(mesh.get_last_node()->get_number(), 3u);
    EXPECT_EQ(mesh.get_last_element()->get_number(), 3u);
    // The second file's faces use the second file's vertices.
    for (NodeTopology* n : mesh.get_last_element()->get_connectivity()) {
        // Nodes are compared by address because their numbers are ambiguous here. The first four
        // list entries came from the first read, so the search starts at the fifth.
        EXPECT_TRUE(std::find_if(std::next(mesh.nodes_begin(), 4), mesh.nodes_end(),
                                 [n](const auto& p) { return p.get() == n; }) != mesh.nodes_end());
    }
}

TEST(OffReader, MalformedFilesAreRefusedNamingTheFile) {
    const auto problem = OrvikErrorCode::ERR_GENERAL_PROBLEM_IN_FILE;
    // A complete start for the face cases: three vertices and one announced face, to which each
    // case adds its own face line. Valid indices are 0 to 2, so the index 3 is already out of
    // range.
    const std::string vertices = "OFF\n3 1 3\n0 0 0\n1 0 0\n0 1 0\n";
    // A face with a vertex count other than 3 has its own error code, even when that count is
    // huge; the other defects share the general file error. Two cases announce four billion
    // vertices or faces but supply only a few, and must end in the same file error as any
    // truncated text.
    const struct {
        const char* name;
        std::string text;
        OrvikErrorCode code;
    } cases[] = {
        {"empty", "", problem},
        {"header_only", "OFF\n", problem},
        {"counts_not_numbers", "OFF\nfour 4 6\n", problem},
        {"negative_vertex_count", "OFF\n-4 4 6\n", problem},
        {"truncated_vertices", "OFF\n4 4 6\n0 0 0\n1 0", problem},
        {"vertex_count_claims_more_than_the_file_holds", "OFF\n4000000000 0 0\n0 0 0\n", problem},
        {"coordinate_not_a_number", "OFF\n1 0 0\n0 zero 0\n", problem},
        {"coordinate_not_finite", "OFF\n1 0 0\n0 nan 0\n", problem},
        {"index_equal_to_vertex_count", vertices + "3 0 1 3\n", problem},
        {"negative_index", vertices + "3 0 -1 2\n", problem},
        {"truncated_face", vertices + "3 0 1", problem},
        {"colour_after_the_face", vertices + "3 0 1 2 255 0 0\n", problem},
        {"face_count_claims_more_than_the_file_holds", "OFF\n3 4000000000 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
         problem},
        {"quadrilateral_face", "OFF\n4 1 4\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n4 0 1 2 3\n",
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE},
        {"huge_face_vertex_count", vertices + "4000000000 0 1 2\n",
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandardMesh mesh;
        std::istringstream in(c.text);
        const std::string name = std::string(c.name) + ".off";
        OrvikTest::expect_orvik_error([&] { read_off(mesh, in, name); }, c.code,
                                      {name, "function read_off_file"});
    }
}

TEST(OffReader, AQuadrilateralGivesTheConnectivitySizeErrorAndKeepsTheFacesBefore) {
    StandardMesh mesh;
    // The first face is a valid triangle and the second has four vertices. Faces are counted from
    // 0, so the message calls the second one face 1.
    std::istringstream in("OFF\n4 2 5\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2\n4 0 1 2 3\n");
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { read_off(mesh, in, "q.off"); }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
        "Connectivity size does not match expected size for type. File q.off, "
        "face 1: 4 vertices, only triangles are supported.",
        "source/algorithms/meshio", "read_off_file"));
    // All four vertices are read before the faces, so they stay in the mesh together with the
    // triangle that preceded the error.
    EXPECT_EQ(mesh.get_num_nodes(), 4u);
    EXPECT_EQ(mesh.get_num_elements(), 1u);
}

TEST(OffReader, AMissingFileIsNamed) {
    OrvikTest::ScratchDir dir;
    // The scratch folder exists but no file of this name is written to it, so opening is the step
    // that fails.
    const std::string missing = (dir.path() / "none.off").string();
    StandardMesh mesh;
    try {
        read_off_file(mesh, missing);
        ADD_FAILURE() << "nothing thrown";
    } catch (const OrvikException& e) {
        EXPECT_TRUE(OrvikTest::has_text(e, "Cannot find file " + missing, "ERR_COULDNT_OPEN_STREAM",
                                        "source/algorithms/meshio", "", "read_off_file"));
        EXPECT_TRUE(carries_line(e, 238)) << e.what();
    }
}

} // namespace
