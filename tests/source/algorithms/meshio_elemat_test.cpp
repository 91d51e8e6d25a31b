// Element material files: the exact layout against a committed file, round trips of domain ids,
// records with gaps and steps, and a table of malformed files.
#include "source/algorithms/meshio_elemat.h"

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "meshio_text_fixtures.h"
#include "support/exceptiontext.h"
#include "support/scratchdir.h"

using namespace OrvikMesh;
using namespace MeshIoTest;

// Builds meshes whose elements differ only in their domain, writes them as element material text,
// reads text back and compares the domains in list order. A record holds first position, last
// position, step and domain, and a record starting with -1 ends the list. Before a round trip
// reads anything, the domains are overwritten with a value the pattern lacks, so a match can only
// come from the text. The failure tests also pin the message, the function named in it and, for
// some errors, a fixed source line number.
extern template void OrvikMesh::write_elemat_file(const StandardMesh&, const std::string&);
extern template void OrvikMesh::write_elemat_file(const FMMesh&, const std::string&);
extern template void OrvikMesh::read_elemat_file(StandardMesh&, const std::string&);
extern template void OrvikMesh::read_elemat_file(FMMesh&, const std::string&);

namespace meshio_elemat_test {

// n linear triangles on one node triple; only their positions and domains matter here.
template <class MeshT>
MeshT triangles_with_domains(const std::vector<std::uint16_t>& domains) {
    // The elements may share one node triple because nothing here looks at geometry. The result
    // has one element per entry of domains, in the same order, so an index into domains is also a
    // position in the mesh.
    MeshT mesh;
    std::vector<NodeTopology*> nodes = {mesh.add_node(std::vector<double>{0, 0}),
                                        mesh.add_node(std::vector<double>{1, 0}),
                                        mesh.add_node(std::vector<double>{0, 1})};
    for (const std::uint16_t d : domains) {
        auto* e = mesh.add_element();
        e->initialize(GeomType::T2D3N, nodes, false, false);
        e->set_domain(d);
    }
    mesh.renumber();
    return mesh;
}

template <class MeshT>
std::vector<std::uint16_t> domains_of(const MeshT& mesh) {
    std::vector<std::uint16_t> result;
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
        result.push_back((*it)->get_domain());
    }
    return result;
}

template <class MeshT>
void set_all_domains(MeshT& mesh, std::uint16_t value) {
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
        (*it)->set_domain(value);
    }
}

template <class MeshT>
class ElematFile : public ::testing::Test {};
TYPED_TEST_SUITE(ElematFile, MeshForms);

TYPED_TEST(ElematFile, RunsOfDomainsMatchTheCommittedFileAndReadBack) {
    OrvikTest::ScratchDir dir;
    TypeParam mesh = triangles_with_domains<TypeParam>({1, 1, 2, 2, 1});
    const std::string path = (dir.path() / "m.elemat").string();
    write_elemat_file(mesh, path);
    EXPECT_EQ(read_text(path), read_text(golden_path("five_elements.elemat")));
    // 9 is not among the written domains, so an element that the reader missed would show up in
    // the comparison.
    set_all_domains(mesh, 9);
    read_elemat_file(mesh, path);
    EXPECT_EQ(domains_of(mesh), (std::vector<std::uint16_t>{1, 1, 2, 2, 1}));
}

TYPED_TEST(ElematFile, RoundTripOfDomainPatterns) {
    // The patterns cover a single element, one long run, runs of length one, both ends of the
    // 16-bit range, and a domain (3) that returns after other runs and so needs a second record.
    const std::vector<std::vector<std::uint16_t>> patterns = {
        {0}, {0, 0, 0, 0}, {7, 8, 9}, {65535, 0, 65535}, {3, 3, 1, 1, 1, 2, 3, 3}};
    for (const auto& pattern : patterns) {
        SCOPED_TRACE(::testing::PrintToString(pattern));
        TypeParam mesh = triangles_with_domains<TypeParam>(pattern);
        // One stream serves both directions: the reader starts at the beginning of what the writer
        // has just put in.
        std::stringstream text;
        write_elemat(mesh, text);
        set_all_domains(mesh, 4);
        read_elemat(mesh, text, "p.elemat");
        EXPECT_EQ(domains_of(mesh), pattern);
    }
}

TEST(ElematWriter, OneDomainGivesOneRecord) {
    StandardMesh mesh = triangles_with_domains<StandardMesh>({0, 0, 0});
    std::ostringstream out;
    write_elemat(mesh, out);
    // The last position is inclusive: three elements give 0 to 2 with step 1 and domain 0. The
    // terminator is padded with zeros to four values.
    EXPECT_EQ(out.str(), "selectElementMaterial\n0 2 1 0\n-1 0 0 0\n");
}

// Records name positions: gaps keep their domains and a step skips elements.
TEST(ElematReader, RecordsApplyToTheirPositions) {
    StandardMesh mesh = triangles_with_domains<StandardMesh>(std::vector<std::uint16_t>(10, 0));
    // The first record sets positions 0 and 1 to 3. The second runs from 4 to 8 in steps of 2, so
    // 4, 6 and 8 become 5. The third starts and ends at 9, so its step of 7 has no effect.
    // Positions 2, 3, 5 and 7 keep 0. A tab parts values as well as a blank does, and text after
    // the terminator is not an error.
    std::istringstream in(
        "selectElementMaterial\n0 1 1 3\n4 8 2 5\n9\t9 7 6\n-1 0 0 0\nanything after the end");
    read_elemat(mesh, in, "g.elemat");
    EXPECT_EQ(domains_of(mesh), (std::vector<std::uint16_t>{3, 3, 0, 0, 5, 0, 5, 0, 5, 6}));
}

TEST(ElematReader, MalformedFilesAreRefusedNamingTheFile) {
    const auto problem = OrvikErrorCode::ERR_GENERAL_PROBLEM_IN_FILE;
    const std::string header = "selectElementMaterial\n";
    // Each case is read into five elements, so 4 is the highest valid position and "0 5 1 1" goes
    // one too far. 4294967296 is 2^32 and 65536 is 2^16, each the first value beyond its unsigned
    // range. A file with only the terminator is expected to fail at the same source line as
    // records out of order.
    const struct {
        const char* name;
        std::string text;
        int line; // the fixed source line of the header and order messages, 0 for the others
    } cases[] = {
        {"empty", "", 166},
        {"trailing_blank_in_header", "selectElementMaterial \n0 4 1 1\n-1 0 0 0\n", 166},
        {"other_header", "selectelementmaterial\n0 4 1 1\n-1 0 0 0\n", 166},
        {"only_the_terminator", header + "-1 0 0 0\n", 173},
        {"overlapping_records", header + "0 2 1 1\n2 4 1 2\n-1 0 0 0\n", 173},
        {"records_out_of_order", header + "3 4 1 1\n0 2 1 2\n-1 0 0 0\n", 173},
        {"missing_terminator", header + "0 4 1 1\n", 0},
        {"truncated_record", header + "0 4 1\n", 0},
        {"truncated_terminator", header + "0 4 1 1\n-1 0\n", 0},
        {"value_not_a_number", header + "0 four 1 1\n-1 0 0 0\n", 0},
        {"value_beyond_32_bits", header + "0 4294967296 1 1\n-1 0 0 0\n", 0},
        {"step_zero", header + "0 4 0 1\n-1 0 0 0\n", 0},
        {"negative_step", header + "0 4 -1 1\n-1 0 0 0\n", 0},
        {"last_below_first", header + "3 1 1 1\n-1 0 0 0\n", 0},
        {"more_elements_than_the_mesh", header + "0 5 1 1\n-1 0 0 0\n", 0},
        {"material_beyond_16_bits", header + "0 4 1 65536\n-1 0 0 0\n", 0},
        {"negative_material", header + "0 4 1 -2\n-1 0 0 0\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new mesh for each case is needed because a read that fails can leave the domains of
        // earlier records behind.
        StandardMesh mesh = triangles_with_domains<StandardMesh>({0, 0, 0, 0, 0});
        std::istringstream in(c.text);
        const std::string name = std::string(c.name) + ".elemat";
        // The exception is caught here rather than handed to a helper, since the line check below
        // needs the object itself.
        try {
            read_elemat(mesh, in, name);
            ADD_FAILURE() << "nothing thrown";
        } catch (const OrvikException& e) {
            EXPECT_EQ(e.get_code(), problem) << e.what();
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("function read_elemat_file"), std::string::npos) << e.what();
            if (c.line != 0) {
                EXPECT_TRUE(carries_line(e, c.line)) << e.what();
            }
        }
    }
}

TEST(ElematReader, HeaderAndOrderMessages) {
    StandardMesh mesh = triangles_with_domains<StandardMesh>({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    std::istringstream header("selectElementMaterial \n");
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { read_elemat(mesh, header, "h.elemat"); }, OrvikErrorCode::ERR_GENERAL_PROBLEM_IN_FILE,
        "h.elemat does not appear to be a .elemat file.", "source/algorithms/meshio", "read_elemat_file"));
    // 5 is not above 5; the first record's domains stay set.
    std::istringstream order("selectElementMaterial\n0 5 1 1\n5 9 1 2\n-1 0 0 0\n");
    // Records are counted from 0 in the message, so record 1 is the second one, "5 9 1 2". Its
    // first position would have to be at least 6.
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { read_elemat(mesh, order, "o.elemat"); }, OrvikErrorCode::ERR_GENERAL_PROBLEM_IN_FILE,
        "The current implementation requires that elements are listed in order. File o.elemat, record 1: the "
        "first position 5 is not above the previous last position 5.",
        "source/algorithms/meshio", "read_elemat_file"));
    // Positions 0 to 5 were set before the second record was refused, and the failed read does not
    // roll them back.
    EXPECT_EQ(domains_of(mesh), (std::vector<std::uint16_t>{1, 1, 1, 1, 1, 1, 0, 0, 0, 0}));
}

TEST(ElematFiles, OpeningFailuresAndAMeshWithoutElements) {
    OrvikTest::ScratchDir dir;
    // The folder named no is never created, so the same path fails for writing and for reading,
    // each with its own message.
    const std::string missing = (dir.path() / "no" / "m.elemat").string();
    StandardMesh mesh = triangles_with_domains<StandardMesh>({1});
    try {
        write_elemat_file(mesh, missing);
        ADD_FAILURE() << "nothing thrown";
    } catch (const OrvikException& e) {
        EXPECT_TRUE(OrvikTest::has_text(e, "Could not create file " + missing, "ERR_COULDNT_OPEN_STREAM",
                                        "source/algorithms/meshio", "", "write_elemat_file"));
        EXPECT_TRUE(carries_line(e, 439)) << e.what();
    }
    try {
        read_elemat_file(mesh, missing);
        ADD_FAILURE() << "nothing thrown";
    } catch (const OrvikException& e) {
        EXPECT_TRUE(OrvikTest::has_text(e, "Cannot find file " + missing, "ERR_COULDNT_OPEN_STREAM",
                                        "source/algorithms/meshio", "", "read_elemat_file"));
        EXPECT_TRUE(carries_line(e, 161)) << e.what();
    }

    // Refused before the file is created.
    StandardMesh nodesOnly;
    // A node alone makes the mesh non-empty while leaving it without elements for a record to
    // name.
    nodesOnly.add_node(std::vector<double>{0, 0});
    const std::string path = (dir.path() / "nodes.elemat").string();
    OrvikTest::expect_orvik_error([&] { write_elemat_file(nodesOnly, path); },
                                  OrvikErrorCode::ERR_LOGIC_GENERAL, {});
    // Had the file been opened before the check, an empty one would be left here. The stream
    // version below has to refuse just as early, before its header line.
    EXPECT_FALSE(std::filesystem::exists(path));
    std::ostringstream out;
    EXPECT_THROW(write_elemat(nodesOnly, out), OrvikException);
    EXPECT_EQ(out.str(), "");
}

} // namespace meshio_elemat_test
