// Every mesh writer replaces a symbolic link at its file's path by the file it writes: the link's
// target, elsewhere, keeps its bytes (a dangling link's target is not made), and the file holds
// exactly what the writer writes where no link stood. One table over the writers (legacy VTK, plt,
// elemat, orientation and orientation contours, Abaqus, the native set with data and groups), each
// through a link to a file and through a dangling one.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "source/algorithms/meshio.h"
#include "source/algorithms/meshiodistributed_trel.h"
#include "source/topology/mesh.h"
#include "support/scratchdir.h"
#include "support/textfiles.h"

using namespace OrvikMesh;

namespace meshio_links_test {

namespace fs = std::filesystem;

// One tetrahedron with a node group and an element group.
StandardMesh one_tetrahedron() {
    StandardMesh mesh;
    std::vector<NodeTopology*> nodes = {
        mesh.add_node(std::vector<double>{0, 0, 0}), mesh.add_node(std::vector<double>{1, 0, 0}),
        mesh.add_node(std::vector<double>{0, 1, 0}), mesh.add_node(std::vector<double>{0, 0, 1.0 / 3.0})};
    auto* element = mesh.add_element();
    element->initialize(GeomType::T3D4N, nodes, false, false);
    element->set_domain(2);
    mesh.renumber();
    mesh.add_node_group("corner");
    mesh.add_element_group("all");
    mesh.add_node_to_group("corner", nodes[0]);
    mesh.add_element_to_group("all", element);
    return mesh;
}

struct Writer {
    const char* name;
    std::vector<std::string> files; // the files it writes in its folder
    std::function<void(const fs::path& folder)> write;
};

std::vector<Writer> writers() {
    return {
        {"legacy VTK",
         {"m.vtk"},
         [](const fs::path& f) {
             StandardMesh mesh = one_tetrahedron();
             write_VTK_mesh_file(mesh, (f / "m.vtk").string(), true, true);
         }},
        {"plt",
         {"m.plt"},
         [](const fs::path& f) {
             StandardMesh mesh = one_tetrahedron();
             write_plt_mesh_file(mesh, (f / "m.plt").string(), true);
         }},
        {"elemat",
         {"m.elemat"},
         [](const fs::path& f) { write_elemat_file(one_tetrahedron(), (f / "m.elemat").string()); }},
        {"orientation",
         {"m.orient"},
         [](const fs::path& f) {
             StandardMesh mesh = one_tetrahedron();
             write_orientation_file(mesh, (f / "m.orient").string());
         }},
        {"orientation contours",
         {"m.contour"},
         [](const fs::path& f) {
             write_orientation_contour_file(one_tetrahedron(), (f / "m.contour").string());
         }},
        {"Abaqus (nodes only: the writer knows no element type yet)",
         {"m.inp"},
         [](const fs::path& f) {
             StandardMesh mesh;
             mesh.add_node(std::vector<double>{0, 0, 0});
             mesh.add_node(std::vector<double>{1.0 / 3.0, 0, 0});
             write_Abaqus_file(mesh, (f / "m.inp").string());
         }},
        {"native set",
         {"m.trelx", "m.trelm", "m.trelg", "m.treld"},
         [](const fs::path& f) {
             StandardMesh mesh = one_tetrahedron();
             const std::vector<TRELNativeInterface::DataMetaData> meta = {
                 TRELNativeInterface::DataMetaData(0, TRELNativeInterface::DataType::Element, 1, "v", {"v"})};
             write_trel_files(
                 mesh, (f / "m").string(), meta,
                 [](int, ElementTopology*, std::vector<double>& values) { values.push_back(0.5); }, {});
         }},
    };
}

TEST(MeshWritersAndLinks, EachWriterReplacesALinkInsteadOfWritingThroughIt) {
    for (const Writer& w : writers()) {
        OrvikTest::ScratchDir scratch;
        const fs::path clean = scratch.make_dir("clean");
        const fs::path linked = scratch.make_dir("linked");
        const fs::path elsewhere = scratch.make_dir("elsewhere");
        w.write(clean);
        // Half the names link to a file elsewhere, the others dangle into that folder.
        std::map<std::string, bool> dangling;
        for (std::size_t i = 0; i < w.files.size(); ++i) {
            const std::string& file = w.files[i];
            dangling[file] = i % 2 == 1;
            if (!dangling[file]) {
                scratch.write_file("elsewhere/" + file, "not the writer's");
            }
            fs::create_symlink(elsewhere / file, linked / file);
        }
        w.write(linked);
        for (const std::string& file : w.files) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(linked / file))) << w.name << ": " << file;
            EXPECT_EQ(OrvikTest::read_text((linked / file).string()),
                      OrvikTest::read_text((clean / file).string()))
                << w.name << ": " << file;
            if (dangling[file]) {
                EXPECT_FALSE(fs::exists(elsewhere / file))
                    << w.name << ": " << file << " made through the link";
            } else {
                EXPECT_EQ(OrvikTest::read_text((elsewhere / file).string()), "not the writer's")
                    << w.name << ": " << file;
            }
        }
    }
}

} // namespace meshio_links_test
