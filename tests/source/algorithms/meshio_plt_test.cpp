// Plt mesh files: the exact layout against a committed file, the coordinate notation at its
// thresholds, round trips over one small mesh per element type, and malformed files.
#include "source/algorithms/internal/meshio_plt.h"
#include "source/algorithms/meshio_plt.h"

#include <cmath>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "meshio_text_fixtures.h"
#include "support/exceptiontext.h"
#include "support/scratchdir.h"

using namespace OrvikMesh;
using namespace MeshIoTest;
using OrvikTest::throws_orvik;

// Extern template declarations stop this test from instantiating the functions itself, so the
// linker has to find explicit instantiations for both mesh forms elsewhere. A signature that
// drifts from the library's shows up as a compile or link error.
extern template void OrvikMesh::write_plt_mesh_file(StandardMesh&, const std::string&, bool);
extern template void OrvikMesh::write_plt_mesh_file(FMMesh&, const std::string&, bool);
extern template void OrvikMesh::read_plt_mesh_file(StandardMesh&, const std::string&);
extern template void OrvikMesh::read_plt_mesh_file(FMMesh&, const std::string&);

namespace {

// Empty typed fixture: a TYPED_TEST on it runs once with StandardMesh and once with FMMesh, and
// TypeParam names the form under test.
template <class MeshT>
class PltFile : public ::testing::Test {};
TYPED_TEST_SUITE(PltFile, MeshForms);

// Searches by name, so the order of mesh_cases() does not matter here, but renaming that case
// makes this throw and the calling test fail. It returns a copy because the vector from
// mesh_cases() is a temporary that dies with the loop; a reference into it would dangle.
MeshCase quadratic_triangle() {
    for (const MeshCase& c : mesh_cases()) {
        if (c.name == "quadratic_triangle_2d") {
            return c;
        }
    }
    // Reached when no case carries the name. Throwing fails the test at once instead of comparing
    // the committed file with some other mesh.
    throw std::logic_error("fixture missing");
}

// build_mesh leaves the nodes numbered 0 to 5, so one number is disturbed on purpose. Were the
// writer to skip its renumbering, the first node line would begin with 40 and the text comparison
// would fail.
TYPED_TEST(PltFile, QuadraticTriangleMatchesTheCommittedFile) {
    OrvikTest::ScratchDir dir;
    TypeParam mesh = build_mesh<TypeParam>(quadratic_triangle());
    // Numbers out of list order: the writer renumbers before it writes.
    (*mesh.nodes_begin())->set_number(40);
    const std::string path = (dir.path() / "t.plt").string();
    write_plt_mesh_file(mesh, path, true);
    // The whole text is compared, so a change in separators, digits or line order fails here even
    // if the reader would still accept the file.
    EXPECT_EQ(read_text(path), read_text(golden_path("quadratic_triangle.plt")));
    // The renumbering acts on the caller's mesh and not on a copy: the 40 set above has become 0
    // after the call.
    EXPECT_EQ((*mesh.nodes_begin())->get_number(), 0u);
}

// Ties the reader to the committed file directly. A mistake made alike in writer and reader would
// cancel out in a round trip but not here.
TYPED_TEST(PltFile, ReadingTheCommittedFileGivesTheMesh) {
    TypeParam mesh;
    read_plt_mesh_file(mesh, golden_path("quadratic_triangle.plt"));
    // ASSERT and not EXPECT, because the first and last node and the first element are
    // dereferenced below and must exist.
    ASSERT_EQ(mesh.get_num_nodes(), 6u);
    ASSERT_EQ(mesh.get_num_elements(), 1u);
    std::uint32_t i = 0;
    // The mesh was empty and the file numbers its nodes from 0, so number, local number and list
    // position have to agree for each node.
    for (auto it = mesh.nodes_begin(); it != mesh.nodes_end(); ++it, ++i) {
        EXPECT_EQ((*it)->get_number(), i);
        EXPECT_EQ((*it)->get_local_number(), i);
    }
    // The two ends of the list pin the node order: the first corner at (0, 0) and the last midside
    // node at (0, 0.5). Exact comparison is fine since 0 and 0.5 survive the written digits
    // unchanged.
    EXPECT_EQ(mesh.get_first_node()->get_coords(), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(mesh.get_last_node()->get_coords(), (std::vector<double>{0.0, 0.5}));
    const auto& element = *mesh.get_first_element();
    // An element line carries a node count and no type name, so the type follows from count and
    // dimension: 6 nodes in dimension 2 give T2D6N.
    EXPECT_EQ(element.get_type(), GeomType::T2D6N);
    // An element read from this file has no orientation storage, which must show as an empty list
    // and not as identity rotations.
    EXPECT_TRUE(element.get_orientations().empty());
    EXPECT_EQ(element.get_local_connectivity(), (std::vector<unsigned int>{0, 1, 2, 3, 4, 5}));
}

TEST(PltCoordinates, NotationOnBothSidesOfEachThreshold) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.0"},
        {-0.0, "0.0"},
        {1e-13, "0.0"}, // below 1e-12
        {-1e-13, "0.0"},
        {0.99e-12, "0.0"},
        {1e-12, "1.00000000e-12"}, // the lower bound of the scientific range
        {0.005, "5.00000000e-03"},
        {0.00123, "1.23000000e-03"},
        {-0.0099, "-9.90000000e-03"},
        {0.01, "0.01000000"}, // the lower bound of the fixed range
        {0.5, "0.50000000"},
        {2.5, "2.50000000"},
        {-12.25, "-12.25000000"},
        {1.0 / 3.0, "0.33333333"},
    };
    for (const auto& c : cases) {
        // A new stream for each value keeps formatting flags left by one value, such as
        // scientific, from reaching the next one.
        std::ostringstream out;
        out.precision(8);
        OrvikMesh::detail::write_plt_coordinate(out, c.value);
        EXPECT_EQ(out.str(), c.text) << "value " << c.value;
    }
    // Comparisons with NaN are false, so a threshold test can easily send it into the wrong
    // branch. It must stay visible as "nan" and never turn into "0.0". A substring is enough
    // because libraries may print a sign in front.
    std::ostringstream nan;
    nan.precision(8);
    OrvikMesh::detail::write_plt_coordinate(nan, std::numeric_limits<double>::quiet_NaN());
    EXPECT_NE(nan.str().find("nan"), std::string::npos) << nan.str();
}

// Each mesh case written with renumbering and read back into an empty mesh of the other form keeps its
// node numbers, coordinates (to the 8 written digits), element types and connectivity.
TYPED_TEST(PltFile, RoundTripOverElementTypes) {
    // Adding a case to mesh_cases() extends this test by itself; the trace names the case in
    // failures inside the loop.
    for (const MeshCase& c : mesh_cases()) {
        SCOPED_TRACE(c.name);
        TypeParam mesh = build_mesh<TypeParam>(c);
        // One string stream serves both directions: the writer fills it and the reader takes the
        // text from its start. No file is involved, and the name handed to the reader serves to
        // label its error messages.
        std::stringstream text;
        write_plt_mesh(mesh, text, true);
        // The target has the same mesh form as the source, so each form is read back through its
        // own instantiation.
        TypeParam back;
        read_plt_mesh(back, text, c.name + ".plt");
        // Counts are asserted first because the iterators of both meshes advance together below,
        // and the end is tested on one side only.
        ASSERT_EQ(back.get_num_nodes(), mesh.get_num_nodes());
        ASSERT_EQ(back.get_num_elements(), mesh.get_num_elements());
        auto b = back.nodes_begin();
        for (auto a = mesh.nodes_begin(); a != mesh.nodes_end(); ++a, ++b) {
            EXPECT_EQ((*b)->get_number(), (*a)->get_number());
            ASSERT_EQ((*b)->get_dimension(), (*a)->get_dimension());
            for (unsigned int d = 0; d < (*a)->get_dimension(); ++d) {
                // The allowed error is half a unit of the last written digit. For 1/3 the file
                // holds 0.33333333, off by about 3.3e-9 and under the 5e-9 allowed. Below 0.01 the
                // error scales with the value, and the extra 1e-12 covers values written as "0.0".
                const double x = (*a)->get_coord(d);
                // Fixed notation keeps 8 decimals; scientific 9 significant digits.
                const double bound = std::fabs(x) >= 0.01 ? 0.5e-8 : 0.5e-8 * std::fabs(x) + 1e-12;
                EXPECT_NEAR((*b)->get_coord(d), x, bound);
            }
        }
        auto e = back.elements_begin();
        for (auto a = mesh.elements_begin(); a != mesh.elements_end(); ++a, ++e) {
            EXPECT_EQ((*e)->get_type(), (*a)->get_type());
            EXPECT_EQ((*e)->get_number(), (*a)->get_number());
        }
        // Compares local numbers, which equal list positions in both meshes here: the source was
        // renumbered and the target was filled from empty in file order.
        EXPECT_EQ(connectivity_of(back), connectivity_of(mesh));
    }
}

// Without renumbering, node lines carry numbers and element lines local numbers as they stand.
TEST(PltWriter, WithoutRenumberingNumbersStayAsTheyAre) {
    // Relies on the tetrahedron being the first entry of mesh_cases(); putting another case in
    // front changes the expected text below.
    StandardMesh mesh = build_mesh<StandardMesh>(mesh_cases().front()); // one tetrahedron
    std::uint32_t k = 0;
    // Changes the numbers alone. The local numbers stay at the 0 to 3 that build_mesh gave them,
    // so the two can be told apart in the output.
    for (auto it = mesh.nodes_begin(); it != mesh.nodes_end(); ++it, ++k) {
        (*it)->set_number(10 + k);
    }
    std::ostringstream out;
    write_plt_mesh(mesh, out, false);
    // The first line holds node count, element count and dimension. The node lines start with 10
    // to 13, while the element line (id 0, 4 nodes) lists 0 1 2 3, which are the untouched local
    // numbers.
    EXPECT_EQ(out.str(), "4\t1\t3\n"
                         "10\t0.0\t0.0\t0.0\n"
                         "11\t1.00000000\t0.0\t0.0\n"
                         "12\t0.0\t1.00000000\t0.0\n"
                         "13\t0.0\t0.0\t1.00000000\n"
                         "0\t4\t0\t1\t2\t3\n");
    // With the flag off the writer must leave the mesh alone, so the first node still has 10.
    EXPECT_EQ(mesh.get_first_node()->get_number(), 10u);
}

// Reading adds to what the mesh holds. The node added first stays, and the three from the file
// bring the count to four.
TEST(PltReader, AppendsToAMeshThatHoldsNodes) {
    StandardMesh mesh;
    mesh.add_node(std::vector<double>{9.0, 9.0});
    // The ids 7, 8, 9 neither start at 0 nor match positions, and the element lists them
    // backwards. A reader that took references as positions would fail or pick the wrong nodes.
    std::istringstream text("3\t1\t2\n7\t0\t0\n8\t1\t0\n9\t0\t1\n5\t3\t9\t8\t7\n");
    read_plt_mesh(mesh, text, "a.plt");
    ASSERT_EQ(mesh.get_num_nodes(), 4u);
    const auto& element = *mesh.get_first_element();
    EXPECT_EQ(element.get_number(), 5u);
    EXPECT_EQ(element.get_type(), GeomType::T2D3N);
    // Node references go through the ids of the node lines.
    EXPECT_EQ(element.get_connectivity()[0]->get_number(), 9u);
    // Local numbers count the nodes of the file, not those of the mesh: id 9 stands on the third
    // node line and gets 2, although the mesh holds four nodes by then.
    EXPECT_EQ(element.get_connectivity()[0]->get_local_number(), 2u);
    // The third reference is id 7, whose line gives the origin; the order of the element line is
    // kept.
    EXPECT_EQ(element.get_connectivity()[2]->get_coords(), (std::vector<double>{0.0, 0.0}));
}

TEST(PltReader, MalformedFilesAreRefusedNamingTheFile) {
    // Two codes are told apart: unusable file content, and an element node count for which the
    // dimension has no element type.
    const auto problem = OrvikErrorCode::ERR_GENERAL_PROBLEM_IN_FILE;
    const auto size = OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE;
    // A valid start that promises three nodes and one element. Cases append their own element
    // line, so a second element line is already surplus text.
    const std::string nodes = "3 1 2\n0 0 0\n1 1 0\n2 0 1\n";
    // The large counts sit on two sides of a limit: 4294967296 is 2^32 and does not fit 32 bits,
    // whereas 4000000000 does. As a node count the latter passes the range check and must fail
    // when the text runs out; as an element's node count it is refused like 7, before its
    // references are looked for.
    const struct {
        const char* name;
        std::string text;
        OrvikErrorCode code;
    } cases[] = {
        {"empty", "", problem},
        {"counts_not_numbers", "a\tb\tc\n", problem},
        {"negative_count", "-1 0 2\n", problem},
        {"count_beyond_32_bits", "4294967296 0 2\n", problem},
        {"dimension_zero", "1 0 0\n0\n", problem},
        {"dimension_four", "1 0 4\n0 1 2 3 4\n", problem},
        {"truncated_node", "2 0 2\n0 0.0 0.0\n1 0.5", problem},
        {"coordinate_not_a_number", "1 0 2\n0 abc 0.0\n", problem},
        {"coordinate_with_trailing_letters", "1 0 2\n0 1.5x 0.0\n", problem},
        {"coordinate_out_of_range", "1 0 2\n0 1e999 0.0\n", problem},
        {"duplicate_node_id", "2 0 2\n0 0 0\n0 1 1\n", problem},
        {"node_count_claims_more_than_the_file_holds", "4000000000 0 3\n0 0 0 0\n", problem},
        {"unknown_node_id", nodes + "0 3 0 1 7\n", problem},
        {"truncated_element", nodes + "0 3 0 1", problem},
        {"element_id_not_a_number", nodes + "x 3 0 1 2\n", problem},
        {"text_after_the_last_element", nodes + "0 3 0 1 2\n0 3 0 1 2\n", problem},
        {"overlong_token", "1 0 2\n0 " + std::string(100, '1') + " 0\n", problem},
        {"seven_nodes_in_2d", nodes + "0 7 0 1 2 0 1 2 0\n", size},
        {"huge_node_count", nodes + "0 4000000000 0 1 2\n", size},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandardMesh mesh;
        std::istringstream in(c.text);
        const std::string name = std::string(c.name) + ".plt";
        // The message must name the file given by the caller, and the function it names is
        // read_plt_mesh_file even though the stream form is called here.
        OrvikTest::expect_orvik_error([&] { read_plt_mesh(mesh, in, name); }, c.code,
                                      {name, "function read_plt_mesh_file"});
    }
}

// A node coordinate must be a finite number; the refusal names the file, the node line, the coordinate,
// the token and the line of the file it stands on (counted also where line ends are not where the layout
// puts them).
TEST(PltReader, CoordinatesThatAreNotFiniteAreRefusedNamingTheLine) {
    const struct {
        const char* token;
        std::string text;
        const char* item;
        int line; // of the file
    } cases[] = {
        {"nan", "2 0 2\n0 0 0\n1 nan 0\n", "node line 1, coordinate 0", 3},
        {"NaN", "2 0 2\n0 0 0\n1 0 NaN\n", "node line 1, coordinate 1", 3},
        {"inf", "2 0 2\n0 inf 0\n1 0 0\n", "node line 0, coordinate 0", 2},
        {"-inf", "2 0 2\n0 0 0\n\n\n1 0 -inf\n", "node line 1, coordinate 1", 5},
        {"+infinity", "2 0 2\n0 0 +infinity\n1 0 0\n", "node line 0, coordinate 1", 2},
        {"1e400", "2 0 2\n0 0 0\n1 1e400 0\n", "node line 1, coordinate 0", 3},
        {"-1e309", "2 0 2 0 0 0 1 0\n-1e309\n", "node line 1, coordinate 1", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        StandardMesh mesh;
        std::istringstream in(c.text);
        // The token is quoted as written, so "NaN" keeps its capitals. 1e400 and -1e309 lie beyond
        // the largest double, about 1.8e308, and get the same message as a literal infinity.
        EXPECT_TRUE(throws_orvik(
            [&] { read_plt_mesh(mesh, in, "x.plt"); }, OrvikErrorCode::ERR_GENERAL_PROBLEM_IN_FILE,
            std::string("File x.plt: ") + c.item + ": expected a finite number, found \"" + c.token +
                "\" (line " + std::to_string(c.line) + ").",
            "source/algorithms/meshio", "read_plt_mesh_file"));
    }
}

TEST(PltReader, WrongNodeCountGivesTheConnectivitySizeErrorAndKeepsWhatWasRead) {
    StandardMesh mesh;
    std::istringstream in("3 2 2\n0 0 0\n1 1 0\n2 0 1\n0 3 0 1 2\n1 7 0 1 2 0 1 2 0\n");
    EXPECT_TRUE(
        throws_orvik([&] { read_plt_mesh(mesh, in, "x.plt"); }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                     "Connectivity size does not match expected size for type. File x.plt, element line 1: "
                     "no element type has 7 nodes in dimension 2.",
                     "source/algorithms/meshio", "read_plt_mesh_file"));
    EXPECT_EQ(mesh.get_num_nodes(), 3u);
    EXPECT_EQ(mesh.get_num_elements(), 1u);
}

TEST(PltFiles, OpeningFailuresAndRefusedMeshes) {
    OrvikTest::ScratchDir dir;
    // The directory "no" does not exist, so the same path fails both for creating the file and for
    // finding it.
    const std::string missing = (dir.path() / "no" / "such.plt").string();
    StandardMesh mesh = build_mesh<StandardMesh>(mesh_cases().front());
    // Written as try and catch because the exception is checked twice, for its text and for the
    // line number in its message. ADD_FAILURE catches the case where nothing is thrown.
    try {
        write_plt_mesh_file(mesh, missing, true);
        ADD_FAILURE() << "nothing thrown";
    } catch (const OrvikException& e) {
        EXPECT_TRUE(OrvikTest::has_text(e, "Could not create file " + missing, "ERR_COULDNT_OPEN_STREAM",
                                        "source/algorithms/meshio", "", "write_plt_mesh_file"));
        // The message has to carry the number 394; the checks further down pin 120 and 397 in the
        // same way. Whoever changes a reported number has to change it here too.
        EXPECT_TRUE(carries_line(e, 394)) << e.what();
    }
    try {
        read_plt_mesh_file(mesh, missing);
        ADD_FAILURE() << "nothing thrown";
    } catch (const OrvikException& e) {
        EXPECT_TRUE(OrvikTest::has_text(e, "Cannot find file " + missing, "ERR_COULDNT_OPEN_STREAM",
                                        "source/algorithms/meshio", "", "read_plt_mesh_file"));
        EXPECT_TRUE(carries_line(e, 120)) << e.what();
    }

    // A mesh without nodes is refused after the file was created, which stays empty.
    StandardMesh empty;
    const std::string emptyPath = (dir.path() / "empty.plt").string();
    try {
        write_plt_mesh_file(empty, emptyPath, true);
        ADD_FAILURE() << "nothing thrown";
    } catch (const OrvikException& e) {
        EXPECT_TRUE(OrvikTest::has_text(e, "Cannot write empty mesh", "ERR_LOGIC_GENERAL",
                                        "source/algorithms/meshio", "", "write_plt_mesh_file"));
        EXPECT_TRUE(carries_line(e, 397)) << e.what();
    }
    EXPECT_EQ(read_text(emptyPath), "");

    // Nodes of different coordinate counts cannot share one dimension line.
    StandardMesh ragged;
    // The mesh itself accepts nodes of three and of two coordinates, so the check falls to the
    // writer.
    ragged.add_node(std::vector<double>{0.0, 0.0, 0.0});
    ragged.add_node(std::vector<double>{1.0, 1.0});
    std::ostringstream out;
    // EXPECT_THROW checks the type alone. The inner handler looks at the code and must rethrow, or
    // the macro would report that nothing was thrown.
    EXPECT_THROW(
        {
            try {
                write_plt_mesh(ragged, out, true);
            } catch (const OrvikException& e) {
                EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE);
                throw;
            }
        },
        OrvikException);
    // The refusal comes before the header line, so the stream gets no output at all.
    EXPECT_EQ(out.str(), "");
}

// On Linux /dev/full opens normally and fails writes with "no space left". A mesh this small may
// sit in the stream's buffer until flush or close, so the writer has to look at the stream state
// after that point to notice.
TEST(PltFiles, AFailedWriteIsReported) {
    StandardMesh mesh = build_mesh<StandardMesh>(mesh_cases().front());
    EXPECT_TRUE(throws_orvik([&] { write_plt_mesh_file(mesh, "/dev/full", true); },
                             OrvikErrorCode::ERR_GENERAL, "Writing file /dev/full failed.",
                             "source/algorithms/meshio", "write_plt_mesh_file"));
}

} // namespace
