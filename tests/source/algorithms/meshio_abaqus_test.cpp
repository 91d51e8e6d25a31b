// Abaqus input writer: a node-only mesh against a committed file, the element-set layout, the refusal
// of elements (no Abaqus element types are defined) and of foreign group members, and opening failures.
#include "source/algorithms/internal/meshio_abaqus.h"
#include "source/algorithms/meshio_abaqus.h"

#include <sstream>

#include <gtest/gtest.h>

#include "meshio_text_fixtures.h"
#include "support/exceptiontext.h"
#include "support/scratchdir.h"

using namespace OrvikMesh;
using namespace MeshIoTest;

// Runs the Abaqus writer on small meshes built in memory and checks the text it leaves, the error
// it throws and the node numbers afterwards. The typed tests write real files in a scratch folder
// for each mesh form; the element-set and foreign-member tests write to a string stream. Node
// numbers show how far a write got, because nodes_only and the element test start from numbers
// that renumbering must change.
extern template void OrvikMesh::write_Abaqus_file(StandardMesh&, const std::string&);
extern template void OrvikMesh::write_Abaqus_file(FMMesh&, const std::string&);

namespace {

// Nodes of two and three coordinates with zeros of both signs, a small, a repeating and a large value,
// numbered out of list order; two empty element groups.
template <class MeshT>
MeshT nodes_only() {
    MeshT mesh;
    const std::vector<std::vector<double>> coords = {
        {0.0, 0.0}, {1.5, 2.0}, {-0.0, 1e-7, 1.0 / 3.0}, {-2.25, 1e6, 123456789.0}};
    std::uint32_t number = 50;
    for (const auto& x : coords) {
        // The nodes get 50, 49, 48 and 47 in list order, so finding 0 to 3 after a write proves
        // that the writer renumbered them.
        mesh.add_node(x)->set_number(number--);
    }
    mesh.add_element_group("fibres");
    mesh.add_element_group("Empty");
    return mesh;
}

template <class MeshT>
class AbaqusFile : public ::testing::Test {};
TYPED_TEST_SUITE(AbaqusFile, MeshForms);

TYPED_TEST(AbaqusFile, NodeOnlyMeshMatchesTheCommittedFile) {
    OrvikTest::ScratchDir dir;
    TypeParam mesh = nodes_only<TypeParam>();
    const std::string path = (dir.path() / "m.inp").string();
    write_Abaqus_file(mesh, path);
    EXPECT_EQ(read_text(path), read_text(golden_path("nodes_only.inp")));
    // The mesh stays renumbered.
    EXPECT_EQ(mesh.get_first_node()->get_number(), 0u);
    EXPECT_EQ(mesh.get_last_node()->get_number(), 3u);
}

TYPED_TEST(AbaqusFile, AMeshWithAnElementIsRefusedLeavingAnEmptyFile) {
    OrvikTest::ScratchDir dir;
    TypeParam mesh = build_mesh<TypeParam>(mesh_cases().front()); // one tetrahedron
    mesh.get_first_node()->set_number(9);
    const std::string path = (dir.path() / "e.inp").string();
    // The error names get_Abaqus_element_type as its origin, so write_Abaqus_file has to let it
    // pass through unchanged.
    EXPECT_TRUE(OrvikTest::throws_orvik([&] { write_Abaqus_file(mesh, path); },
                                        OrvikErrorCode::ERR_NOT_IMPLEMENTED, "TODO",
                                        "source/topology/geomtypes", "get_Abaqus_element_type"));
    EXPECT_EQ(read_text(path), "");
    EXPECT_EQ(mesh.get_first_node()->get_number(), 0u);
}

TEST(AbaqusWriter, ElementSetsHoldEightIdsPerLine) {
    // The header opens with a line break and nothing follows the last id. Ids on one line are
    // parted by a comma and a tab, lines by a comma and a line break: 8 ids fill one line without
    // a closing comma, and 17 break after 8 and after 16.
    const struct {
        std::size_t count;
        const char* text;
    } cases[] = {
        {0, "\n*ELSET, ELSET=g"},
        {1, "\n*ELSET, ELSET=g\n1"},
        {8, "\n*ELSET, ELSET=g\n1,\t2,\t3,\t4,\t5,\t6,\t7,\t8"},
        {10, "\n*ELSET, ELSET=g\n1,\t2,\t3,\t4,\t5,\t6,\t7,\t8,\n9,\t10"},
        {17, "\n*ELSET, ELSET=g\n1,\t2,\t3,\t4,\t5,\t6,\t7,\t8,\n9,\t10,\t11,\t12,\t13,\t14,\t15,\t16,\n17"},
    };
    for (const auto& c : cases) {
        std::vector<std::uint64_t> ids;
        for (std::size_t k = 1; k <= c.count; ++k) {
            ids.push_back(k);
        }
        std::ostringstream out;
        OrvikMesh::detail::write_Abaqus_element_set(out, "g", ids);
        EXPECT_EQ(out.str(), c.text) << c.count << " ids";
    }
}

TEST(AbaqusWriter, AGroupMemberOutsideTheMeshIsRefusedBeforeWriting) {
    StandardMesh other = build_mesh<StandardMesh>(mesh_cases().front());
    StandardMesh mesh = nodes_only<StandardMesh>();
    // The element belongs to other, which is declared first and so outlives mesh.
    mesh.add_element_to_group("fibres", other.get_first_element());
    std::ostringstream out;
    OrvikTest::expect_orvik_error([&] { write_Abaqus(mesh, out); }, OrvikErrorCode::ERR_LOGIC_GENERAL,
                                  {"fibres"});
    EXPECT_EQ(out.str(), "");
}

TEST(AbaqusFiles, AFileThatCannotBeCreatedLeavesTheMeshUntouched) {
    OrvikTest::ScratchDir dir;
    const std::string missing = (dir.path() / "no" / "m.inp").string();
    StandardMesh mesh = nodes_only<StandardMesh>();
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { write_Abaqus_file(mesh, missing); }, OrvikErrorCode::ERR_COULDNT_OPEN_STREAM,
        "Could not create file " + missing, "source/algorithms/meshio", "write_Abaqus_file"));
    // 50 is the number from nodes_only: a failed opening comes before renumbering, whereas a
    // refused element comes after it.
    EXPECT_EQ(mesh.get_first_node()->get_number(), 50u);
}

} // namespace
