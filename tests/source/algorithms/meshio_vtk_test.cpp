// Legacy VTK mesh writer: golden files of a small mixed mesh (linear and quadratic cells, a polygon
// and a line, domains, partitions, orientations on and off), a read-back through VTK's own Python
// reader, and the layout rules for empty, 2-D and 1-D meshes, renumbering and failures.
#include "common/platform/parallel.h"
#include "source/algorithms/internal/meshio_vtk.h"
#include "source/algorithms/meshio.h"

#include "source/topology/mesh.h"
#include "support/exceptiontext.h"
#include "support/gridmeshes.h"
#include "support/python.h"
#include "support/scratchdir.h"
#include "support/testpaths.h"
#include "support/textfiles.h"

#include <gtest/gtest.h>

#include <Eigen/Core>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <limits>
#include <locale>
#include <map>
#include <numbers>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace meshio_vtk_test {

using namespace OrvikMesh;
using Coord = std::vector<double>;
using OrvikTest::read_text;

// Adds an element of the type over new nodes at the given coordinates.
template <class MeshT>
typename MeshT::ElementType* add_cell(MeshT& mesh, GeomType type, const std::vector<Coord>& coords) {
    std::vector<NodeTopology*> nodes;
    for (const Coord& c : coords) {
        nodes.push_back(mesh.add_node(c));
    }
    auto* e = mesh.add_element();
    e->initialize(type, nodes, false, false);
    return e;
}

// The mixed fixture: a linear tetrahedron, a 20-node hexahedron, a 6-node triangle, a 10-node
// tetrahedron, a line and a pentagon, with thirds in some coordinates (infinite decimal expansions),
// domains, element and node partitions (one of them above 32767), and orientations on four elements.
template <class MeshT>
void make_mixed_mesh(MeshT& mesh) {
    const double third = 1.0 / 3.0;
    auto* tet = add_cell(mesh, T3D4N, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    tet->allocate_orientations(true);

    // Hexahedron [2, 3] x [0, 1] x [0, 1]: first ring at z = 0 with corners and midsides interleaved,
    // the joining midsides, then the second ring at z = 1.
    std::vector<Coord> hex;
    const std::vector<std::pair<double, double>> ring = {{2, 0}, {2.5, 0}, {3, 0}, {3, 0.5},
                                                         {3, 1}, {2.5, 1}, {2, 1}, {2, 0.5}};
    for (const auto& [x, y] : ring) {
        hex.push_back({x, y, 0});
    }
    for (int k = 0; k < 8; k += 2) {
        hex.push_back({ring[k].first, ring[k].second, 0.5});
    }
    for (const auto& [x, y] : ring) {
        hex.push_back({x, y, 1});
    }
    auto* quadHex = add_cell(mesh, H3D20N, hex);
    quadHex->allocate_orientations(false);
    for (Rotation& r : quadHex->get_orientations()) {
        r = Rotation(CoordinateAxis::Z, 90.0);
    }
    quadHex->set_domain(3);
    quadHex->set_partition(1);

    auto* tri =
        add_cell(mesh, T2D6N, {{0, 2, 0}, {0.5, 2, 0}, {1, 2, 0}, {0.5, 2.5, 0}, {0, 3, 0}, {0, 2.5, 0}});
    tri->set_domain(1);
    tri->set_partition(2);

    // 10-node tetrahedron: corners, then midsides of 0-1, 1-2, 2-0, 0-3, 1-3, 2-3.
    const std::vector<Coord> corners = {{4, 0, 0}, {5, 0, 0}, {4, third, 0}, {4, 0, 1}};
    std::vector<Coord> tet10 = corners;
    static const int edges[6][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}};
    for (const auto& [a, b] : edges) {
        tet10.push_back(midpoint(corners[a], corners[b]));
    }
    auto* quadTet = add_cell(mesh, T3D10N, tet10);
    quadTet->get_orientations().push_back(Rotation(Coord{1, 1, 1}, 120.0));
    quadTet->set_domain(12);
    quadTet->set_partition(40000);

    auto* line = add_cell(mesh, L1D2N, {{5, 5, 5}, {6, third, 0.1}});
    line->set_domain(2);

    auto* pentagon =
        add_cell(mesh, POLYGON, {{0, 0, 4}, {1, 0, 4}, {1.5, 1, 4}, {0.5, 2 * third, 4}, {-0.5, 1, 4}});
    pentagon->get_orientations().push_back(Rotation(CoordinateAxis::X, 30.0));
    pentagon->set_domain(5);

    int k = 0;
    for (auto& n : mesh.get_nodes()) {
        n->set_partition(static_cast<std::uint16_t>(k % 3 == 0 ? 0 : (k % 3 == 1 ? 1 : 40000)));
        n->set_number(1000 + k); // overwritten by the writer's renumbering
        ++k;
    }
}

std::filesystem::path golden(const std::string& name) {
    return std::filesystem::path(OrvikTest::test_data_dir()) / "vtk" / name;
}

template <class MeshT>
class LegacyVtk : public ::testing::Test {};
using MeshForms = ::testing::Types<StandardMesh, FMMesh>;
TYPED_TEST_SUITE(LegacyVtk, MeshForms);

struct FlagCase {
    const char* golden;
    bool partitions;
    bool orientations;
};
const FlagCase kFlagCases[] = {
    {"mixed_plain.vtk", false, false},
    {"mixed_partitions.vtk", true, false},
    {"mixed_orientations.vtk", false, true},
    {"mixed_full.vtk", true, true},
};

TYPED_TEST(LegacyVtk, MixedMeshMatchesGoldenFiles) {
    const OrvikTest::ScratchDir dir;
    for (const auto& c : kFlagCases) {
        SCOPED_TRACE(c.golden);
        TypeParam mesh;
        make_mixed_mesh(mesh);
        const auto path = dir.path() / c.golden;
        write_VTK_mesh_file(mesh, path.string(), c.partitions, c.orientations);
        if (std::getenv("ORVIK_UPDATE_GOLDEN") != nullptr) {
            std::filesystem::copy_file(path, golden(c.golden),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        EXPECT_EQ(read_text(path), read_text(golden(c.golden)));
        // The writer renumbered the mesh in list order.
        std::uint32_t k = 0;
        for (auto& n : mesh.get_nodes()) {
            EXPECT_EQ(n->get_number(), k);
            EXPECT_EQ(n->get_local_number(), k);
            ++k;
        }
        k = 0;
        for (auto& e : mesh.get_elements()) {
            EXPECT_EQ(e->get_number(), k++);
        }
    }
}

// What VTK's reader found, parsed from the dump script's text.
struct VtkDump {
    std::vector<Coord> points;
    std::vector<int> types;
    std::vector<std::vector<long>> cells;
    std::map<std::string, std::vector<std::vector<double>>> cellData;
    std::map<std::string, std::vector<std::vector<double>>> pointData;
};

VtkDump parse_dump(const std::filesystem::path& path) {
    VtkDump dump;
    std::ifstream in(path);
    std::string word;
    std::size_t count = 0;
    in >> word >> count;
    dump.points.resize(count, Coord(3));
    for (auto& p : dump.points) {
        in >> p[0] >> p[1] >> p[2];
    }
    in >> word >> count;
    for (std::size_t i = 0; i < count; ++i) {
        int type = 0;
        std::size_t n = 0;
        in >> type >> n;
        std::vector<long> ids(n);
        for (long& id : ids) {
            in >> id;
        }
        dump.types.push_back(type);
        dump.cells.push_back(ids);
    }
    std::string name;
    int components = 0;
    while (in >> word >> name >> components) {
        auto& target = word == "celldata" ? dump.cellData[name] : dump.pointData[name];
        const std::size_t rows = word == "celldata" ? dump.types.size() : dump.points.size();
        target.assign(rows, std::vector<double>(components));
        for (auto& row : target) {
            for (double& v : row) {
                in >> v;
            }
        }
    }
    return dump;
}

// Runs VTK's Python reader over the file. Returns false (with the reason) when Python or its vtk
// module is missing, so that the caller skips; any other failure of the script fails the test.
bool dump_with_vtk(const std::filesystem::path& vtkFile, const std::filesystem::path& dumpFile,
                   std::string& why) {
    const std::string script = OrvikTest::source_dir() + "/tests/source/algorithms/dump_legacy_vtk.py";
    const int code = OrvikTest::run_python({script, vtkFile.string(), dumpFile.string()});
    if (code == 2 || code == 127) {
        why = "the VTK Python reader is not available (exit status " + std::to_string(code) + ")";
        return false;
    }
    EXPECT_EQ(code, 0) << "the VTK Python reader failed on " << vtkFile;
    return true;
}

TEST(LegacyVtkReadBack, IndependentReaderFindsPointsCellsAndData) {
    const OrvikTest::ScratchDir dir;
    StandardMesh mesh;
    make_mixed_mesh(mesh);
    const auto vtkFile = dir.path() / "mixed.vtk";
    write_VTK_mesh_file(mesh, vtkFile.string(), true, true);
    std::string why;
    if (!dump_with_vtk(vtkFile, dir.path() / "dump.txt", why)) {
        GTEST_SKIP() << why;
    }
    VtkDump dump = parse_dump(dir.path() / "dump.txt");

    // Points: six significant digits of every coordinate, in node-list order.
    ASSERT_EQ(dump.points.size(), mesh.get_num_nodes());
    std::vector<NodeTopology*> nodes;
    for (auto& n : mesh.get_nodes()) {
        nodes.push_back(n.get());
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        for (unsigned k = 0; k < 3; ++k) {
            EXPECT_NEAR(dump.points[i][k], nodes[i]->get_coord(k),
                        5e-6 * std::max(1.0, std::fabs(dump.points[i][k])))
                << "point " << i;
        }
    }

    // Cell types: tetra, quadratic hexahedron, quadratic triangle, quadratic tetra, line, polygon.
    EXPECT_EQ(dump.types, (std::vector<int>{10, 25, 22, 24, 3, 7}));
    ASSERT_EQ(dump.cells.size(), 6u);
    // Linear cells, the line and the polygon keep the connectivity order.
    EXPECT_EQ(dump.cells[0], (std::vector<long>{0, 1, 2, 3}));
    EXPECT_EQ(dump.cells[4], (std::vector<long>{40, 41}));
    EXPECT_EQ(dump.cells[5], (std::vector<long>{42, 43, 44, 45, 46}));
    // Quadratic cells in VTK's order, checked by geometry: each midside point is the midpoint of the
    // VTK edge it belongs to.
    const auto expect_midsides = [&](std::size_t cell, const std::vector<std::pair<int, int>>& edges) {
        const auto& ids = dump.cells[cell];
        const std::size_t corners = ids.size() - edges.size();
        for (std::size_t m = 0; m < edges.size(); ++m) {
            const Coord& a = dump.points[ids[edges[m].first]];
            const Coord& b = dump.points[ids[edges[m].second]];
            const Coord& mid = dump.points[ids[corners + m]];
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(mid[k], 0.5 * (a[k] + b[k]), 1e-5) << "cell " << cell << ", midside " << m;
            }
        }
    };
    expect_midsides(
        1, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}});
    expect_midsides(2, {{0, 1}, {1, 2}, {2, 0}});
    expect_midsides(3, {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}});
    // The hexahedron's corners: bottom face first, its normal (right-hand) pointing into the cell.
    const auto& h = dump.cells[1];
    EXPECT_EQ(dump.points[h[0]], (Coord{2, 0, 0}));
    EXPECT_EQ(dump.points[h[2]], (Coord{3, 1, 0}));
    EXPECT_EQ(dump.points[h[4]], (Coord{2, 0, 1}));

    // Cell data.
    using Rows = std::vector<std::vector<double>>;
    EXPECT_EQ(dump.cellData["DomainIDs"], (Rows{{0}, {3}, {1}, {12}, {2}, {5}}));
    EXPECT_EQ(dump.cellData["PartitionIDs"], (Rows{{0}, {1}, {2}, {40000}, {0}, {0}}));
    // Local material axes: rotate_vector of the global x, y and z axes (M e, the columns of the
    // direction-cosine matrix M, which maps global components to local ones): identity; 90 degrees
    // about z (x to -y, y to x); none (zero); 120 degrees about (1, 1, 1) (x to z, y to x, z to y);
    // none; 30 degrees about x (y to (0, c, -s), z to (0, s, c)).
    const double c30 = std::cos(std::numbers::pi / 6), s30 = std::sin(std::numbers::pi / 6);
    const Rows expectedX = {{1, 0, 0}, {0, -1, 0}, {0, 0, 0}, {0, 0, 1}, {0, 0, 0}, {1, 0, 0}};
    const Rows expectedY = {{0, 1, 0}, {1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, c30, -s30}};
    const Rows expectedZ = {{0, 0, 1}, {0, 0, 1}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, s30, c30}};
    const std::vector<std::pair<std::string, Rows>> axes = {
        {"LocalMaterialX", expectedX}, {"LocalMaterialY", expectedY}, {"LocalMaterialZ", expectedZ}};
    for (const auto& [name, expected] : axes) {
        const Rows& found = dump.cellData[name];
        ASSERT_EQ(found.size(), expected.size()) << name;
        for (std::size_t i = 0; i < found.size(); ++i) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(found[i][k], expected[i][k], 1e-6) << name << " cell " << i;
            }
        }
    }
    // Point data: the node partition ids.
    const Rows& pointPartitions = dump.pointData["PartitionIDs"];
    ASSERT_EQ(pointPartitions.size(), nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(pointPartitions[i][0], nodes[i]->get_partition()) << "point " << i;
    }
}

TYPED_TEST(LegacyVtk, EmptyMeshesAndLowDimensions) {
    const OrvikTest::ScratchDir dir;
    const auto path = (dir.path() / "m.vtk").string();
    const std::string head =
        "# vtk DataFile Version 2.0\nMesh from OrvikMesh utility\nASCII\nDATASET UNSTRUCTURED_GRID\n";
    TypeParam empty;
    write_VTK_mesh_file(empty, path, true, true);
    EXPECT_EQ(read_text(path), head + "POINTS 0 double\nCELLS 0 0\nCELL_TYPES 0\nCELL_DATA 0\n"
                                      "SCALARS DomainIDs int 1\nLOOKUP_TABLE default\n"
                                      "VECTORS LocalMaterialX float\n"
                                      "SCALARS PartitionIDs int 1\nLOOKUP_TABLE default\nPOINT_DATA 0\n"
                                      "SCALARS PartitionIDs int 1\nLOOKUP_TABLE default\n");

    // 2-D: nodes numbered 7, 3, 5 are written as 0, 1, 2; the padding is the literal 0.0; X and Y axes.
    TypeParam planar;
    auto* tri = add_cell(planar, T2D3N, {{1.5, -2}, {0.5, 0}, {0, 1e-7}});
    int k = 0;
    for (const int number : {7, 3, 5}) {
        std::next(planar.nodes_begin(), k++)->get()->set_number(number);
    }
    tri->allocate_orientations(true);
    write_VTK_mesh_file(planar, path, false, true);
    EXPECT_EQ(read_text(path),
              head + "POINTS 3 double\n1.5 -2 0.0\n0.5 0 0.0\n0 1e-07 0.0\nCELLS 1 4\n3  0 1 2\n"
                     "CELL_TYPES 1\n5\nCELL_DATA 1\nSCALARS DomainIDs int 1\nLOOKUP_TABLE default\n0\n"
                     "VECTORS LocalMaterialX float\n1 0 0 \n"
                     "VECTORS LocalMaterialY float\n0 1 0 \n");

    // 1-D: the X axis only; a second call overwrites the file.
    TypeParam line;
    add_cell(line, L1D2N, {{1234567.0}, {2.0}});
    write_VTK_mesh_file(line, path, false, true);
    EXPECT_EQ(read_text(path),
              head + "POINTS 2 double\n1.23457e+06 0.0 0.0\n2 0.0 0.0\nCELLS 1 3\n2  0 1\n"
                     "CELL_TYPES 1\n3\nCELL_DATA 1\nSCALARS DomainIDs int 1\nLOOKUP_TABLE default\n0\n"
                     "VECTORS LocalMaterialX float\n0 0 0 \n");
}

TYPED_TEST(LegacyVtk, RefusalsLeaveFileAndNumbersAlone) {
    const OrvikTest::ScratchDir dir;
    TypeParam mesh;
    add_cell(mesh, T3D4N, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    mesh.get_first_node()->set_number(9);

    const std::string missing = (dir.path() / "no" / "such" / "dir.vtk").string();
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { write_VTK_mesh_file(mesh, missing, false, false); }, OrvikErrorCode::ERR_COULDNT_OPEN_STREAM,
        "Could not create file " + missing, "source/algorithms/meshio", "write_VTK_mesh_file"));
    try {
        write_VTK_mesh_file(mesh, missing, false, false);
    } catch (const OrvikException& e) {
        EXPECT_NE(std::string(e.what()).find("source/algorithms/meshio:500 in"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(mesh.get_first_node()->get_number(), 9u);

    // A type without a VTK cell, and a node outside the mesh: refused before the file is created.
    const auto path = dir.path() / "refused.vtk";
    TypeParam twoSided;
    add_cell(twoSided, C2D4N, {{0, 0}, {1, 0}, {1, 0}, {0, 0}});
    EXPECT_THROW(write_VTK_mesh_file(twoSided, path.string(), false, false), OrvikException);
    NodeTopology stranger(Coord{5, 5, 5});
    mesh.get_first_element()->get_connectivity()[3] = &stranger;
    EXPECT_THROW(write_VTK_mesh_file(mesh, path.string(), false, false), OrvikException);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(mesh.get_first_node()->get_number(), 9u);
}

// The file of meshes joined without joining them: the bytes of the file written of the appended mesh
// (append_mesh), across chunks of formatting; refused as write_VTK_mesh_file refuses the file.
TYPED_TEST(LegacyVtk, JoinedMeshesAreTheFileOfTheAppendedMesh) {
    const OrvikTest::ScratchDir dir;
    TypeParam mixed;
    make_mixed_mesh(mixed);
    mixed.renumber();
    TypeParam strip; // two rows of triangles, more than a chunk of items
    for (int i = 0; i < 20000; ++i) {
        const double x = i;
        auto* e = add_cell(strip, T2D3N, {{x, 0, 0}, {x + 1, 0, 0}, {x, 1.0 / 3.0, 0}});
        e->set_domain(static_cast<std::uint16_t>(i % 7));
    }
    strip.renumber();
    TypeParam empty;
    const std::vector<std::vector<const TypeParam*>> lists = {
        {&mixed}, {&strip, &mixed}, {&empty, &mixed, &empty, &strip}, {&empty}, {}};
    for (std::size_t l = 0; l < lists.size(); ++l) {
        TypeParam joined;
        for (const TypeParam* mesh : lists[l]) {
            joined.append_mesh(*mesh);
        }
        const auto expected = dir.path() / "expected.vtk";
        write_VTK_mesh_file(joined, expected.string(), false, false);
        const auto path = dir.path() / "joined.vtk";
        ASSERT_TRUE(detail::write_VTK_joined_meshes_file(lists[l], path.string())) << l;
        EXPECT_TRUE(read_text(path) == read_text(expected)) << l;
    }

    // The file refused as write_VTK_mesh_file refuses it (a folder has its name).
    const auto folder = dir.path() / "folder.vtk";
    std::filesystem::create_directory(folder);
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { detail::write_VTK_joined_meshes_file(lists[1], folder.string()); },
        OrvikErrorCode::ERR_COULDNT_OPEN_STREAM, "Could not create file " + folder.string(),
        "source/algorithms/meshio", "write_VTK_mesh_file"));

    // Not joined: a mesh whose nodes are not numbered in list order, or that the checks refuse; no file.
    const auto refused = dir.path() / "refused.vtk";
    strip.get_first_node()->set_number(7);
    EXPECT_FALSE(detail::write_VTK_joined_meshes_file(lists[1], refused.string()));
    strip.renumber();
    NodeTopology stranger(Coord{5, 5, 5});
    strip.get_first_element()->get_connectivity()[2] = &stranger;
    EXPECT_FALSE(detail::write_VTK_joined_meshes_file(lists[1], refused.string()));
    EXPECT_FALSE(std::filesystem::exists(refused));
}

// The file of cells given as lists: the bytes of the file written of the mesh of those cells (every
// element of domain 0), across chunks of formatting, cells whose types reorder their nodes included;
// refused as write_VTK_mesh_file refuses the file; not written (false, no file) where making or checking
// that mesh could refuse.
TYPED_TEST(LegacyVtk, CellsFileIsTheFileOfTheMeshOfThoseCells) {
    const OrvikTest::ScratchDir dir;
    TypeParam mesh;
    make_mixed_mesh(mesh);
    for (auto it = mesh.elements_begin(); it != mesh.elements_end();) {
        it = (*it)->get_type() == GeomType::POLYGON ? mesh.remove_element(it) : std::next(it);
    }
    for (int i = 0; i < 40000; ++i) { // more than two chunks of items
        const double x = i;
        add_cell(mesh, T2D3N, {{x, 0, 0}, {x + 1, 0, 0}, {x, 1.0 / 3.0, 0}});
    }
    for (const auto& element : mesh.get_elements()) {
        element->set_domain(0);
    }
    mesh.renumber();
    std::vector<const NodeTopology*> points;
    for (const auto& node : mesh.get_nodes()) {
        points.push_back(node.get());
    }
    std::vector<GeomType> types;
    std::vector<std::uint32_t> starts = {0};
    std::vector<std::uint32_t> cellPoints;
    for (const auto& element : mesh.get_elements()) {
        types.push_back(element->get_type());
        for (const NodeTopology* node : element->get_connectivity()) {
            cellPoints.push_back(node->get_number());
        }
        starts.push_back(static_cast<std::uint32_t>(cellPoints.size()));
    }
    const auto expected = dir.path() / "expected.vtk";
    write_VTK_mesh_file(mesh, expected.string(), false, false);
    const auto path = dir.path() / "cells.vtk";
    ASSERT_TRUE(detail::write_VTK_cells_file(points, types, starts, cellPoints, path.string()));
    EXPECT_TRUE(read_text(path) == read_text(expected));

    const auto folder = dir.path() / "folder.vtk";
    std::filesystem::create_directory(folder);
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { detail::write_VTK_cells_file(points, types, starts, cellPoints, folder.string()); },
        OrvikErrorCode::ERR_COULDNT_OPEN_STREAM, "Could not create file " + folder.string(),
        "source/algorithms/meshio", "write_VTK_mesh_file"));

    const auto refused = dir.path() / "refused.vtk";
    const auto refuses = [&](const char* what, std::vector<const NodeTopology*> p, std::vector<GeomType> t,
                             std::vector<std::uint32_t> st, std::vector<std::uint32_t> c) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(detail::write_VTK_cells_file(p, t, st, c, refused.string()));
        EXPECT_FALSE(std::filesystem::exists(refused));
    };
    const NodeTopology fourCoordinates(Coord{0, 0, 0, 0});
    const NodeTopology a(Coord{0, 0, 0});
    const NodeTopology b(Coord{1, 0, 0});
    const NodeTopology c(Coord{0, 1, 0});
    refuses("a polygon", {&a, &b, &c}, {GeomType::POLYGON}, {0, 3}, {0, 1, 2});
    refuses("a triangle of two nodes", {&a, &b, &c}, {T2D3N}, {0, 2}, {0, 1});
    refuses("a position outside the points", {&a, &b, &c}, {T2D3N}, {0, 3}, {0, 1, 3});
    refuses("a point of four coordinates", {&a, &b, &fourCoordinates}, {T2D3N}, {0, 3}, {0, 1, 2});
    refuses("no point", {&a, &b, nullptr}, {T2D3N}, {0, 3}, {0, 1, 2});
    refuses("starts that do not fit the types", {&a, &b, &c}, {T2D3N, T2D3N}, {0, 3}, {0, 1, 2});
    refuses("starts that do not fit the positions", {&a, &b, &c}, {T2D3N}, {0, 3}, {0, 1, 2, 0});
}

// The bare container is written the same way.
TEST(LegacyVtk, BareMeshBase) {
    const OrvikTest::ScratchDir dir;
    MeshBase<NodeTopology, ElementTopology> bare;
    StandardMesh full;
    make_mixed_mesh(bare);
    make_mixed_mesh(full);
    write_VTK_mesh_file(bare, (dir.path() / "bare.vtk").string(), true, true);
    write_VTK_mesh_file(full, (dir.path() / "full.vtk").string(), true, true);
    EXPECT_EQ(read_text(dir.path() / "bare.vtk"), read_text(dir.path() / "full.vtk"));
}

// The writer's text block formats numbers as the stream's default formatting does, across many
// flushes of its block (and with pieces of text longer than the block).
TEST(LegacyVtkText, NumbersAsTheStreamWritesThemAcrossBlocks) {
    const double values[] = {0.0,
                             -0.0,
                             1.0 / 3.0,
                             -2.0 / 7.0,
                             0.1,
                             1e-300,
                             5e-324,
                             1.7976931348623157e308,
                             999999.5,
                             9999995.0,
                             1234567.0,
                             123456.5,
                             0.0001,
                             0.00001,
                             9.999995e-5,
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN(),
                             -std::numeric_limits<double>::quiet_NaN()};
    std::ostringstream expected;
    expected.imbue(std::locale::classic());
    std::ostringstream actual;
    {
        OrvikMesh::detail::VTKTextBlock text(actual);
        const std::string longText(100000, 'x');
        for (int round = 0; round < 3000; ++round) {
            for (const double v : values) {
                const double scaled = v * (1.0 + round * 1e-3);
                expected << scaled << ' ';
                text.put_real(scaled).put(' ');
            }
            expected << round << ' ' << 4294967295u << ' ' << static_cast<std::uint16_t>(65535) << '\n';
            text.put_integer(round).put(' ').put_integer(4294967295u).put(' ');
            text.put_integer(static_cast<std::uint16_t>(65535)).put('\n');
            if (round % 1000 == 999) {
                expected << longText;
                text.put(longText);
            }
        }
        text.flush();
    }
    ASSERT_GT(actual.str().size(), std::size_t{4} << 16);
    EXPECT_EQ(actual.str(), expected.str());
}

// A long mesh (tens of thousands of points and cells, many blocks of text, mixed cell types,
// orientations on some elements, partitions): the file is the plain stream text of the layout.
TEST(LegacyVtkText, LongMeshIsThePlainStreamText) {
    const OrvikTest::ScratchDir dir;
    FMMesh mesh;
    OrvikTest::make_tet_grid(mesh, 14, 14, 14, 1.0 / 3.0, 2.0 / 7.0, 0.1);
    int k = 0;
    for (auto& e : mesh.get_elements()) {
        ++k;
        e->set_domain(static_cast<std::uint16_t>(k % 5));
        e->set_partition(static_cast<std::uint16_t>(k % 3));
        if (k % 4 != 0) {
            e->allocate_orientations(true);
            e->get_orientations()[0] = Rotation(std::vector<double>{0.3, -1.0, 0.2}, 0.37 * k);
        }
    }
    // Some quadratic triangles among the tetrahedra: a second cell type with a node order.
    for (int t = 0; t < 3000; ++t) {
        std::vector<NodeTopology*> nodes;
        for (int j = 0; j < 6; ++j) {
            nodes.push_back(mesh.add_node(Coord{t * 1e-3 + j, -t / 9.0, 1e5 + j}));
            nodes.back()->set_partition(static_cast<std::uint16_t>(j));
        }
        mesh.add_element()->initialize(T2D6N, nodes, false, false);
    }
    ASSERT_GT(mesh.get_num_nodes(), 16384u);
    ASSERT_GT(mesh.get_num_elements(), 16384u);

    mesh.renumber();
    std::ostringstream plain;
    plain.imbue(std::locale::classic());
    plain << "# vtk DataFile Version 2.0\nMesh from OrvikMesh utility\nASCII\nDATASET UNSTRUCTURED_GRID\n";
    plain << "POINTS " << mesh.get_num_nodes() << " double\n";
    for (const auto& n : mesh.get_nodes()) {
        plain << n->get_coord(0) << ' ' << n->get_coord(1) << ' ' << n->get_coord(2) << '\n';
    }
    std::size_t listSize = 0;
    for (const auto& e : mesh.get_elements()) {
        listSize += 1 + e->get_num_nodes();
    }
    plain << "CELLS " << mesh.get_num_elements() << ' ' << listSize << '\n';
    for (const auto& e : mesh.get_elements()) {
        const auto order = get_VTK_permutation(e->get_type(), true);
        plain << e->get_num_nodes() << ' ';
        for (std::size_t i = 0; i < e->get_num_nodes(); ++i) {
            plain << ' ' << e->get_connectivity()[order.empty() ? i : order[i]]->get_number();
        }
        plain << '\n';
    }
    plain << "CELL_TYPES " << mesh.get_num_elements() << '\n';
    for (const auto& e : mesh.get_elements()) {
        plain << get_VTK_element_type(e->get_type()) << '\n';
    }
    plain << "CELL_DATA " << mesh.get_num_elements() << "\nSCALARS DomainIDs int 1\nLOOKUP_TABLE default\n";
    for (const auto& e : mesh.get_elements()) {
        plain << e->get_domain() << '\n';
    }
    for (int axis = 0; axis < 3; ++axis) {
        plain << "VECTORS LocalMaterial"
              << "XYZ"[axis] << " float\n";
        Eigen::VectorXd globalAxis = Eigen::VectorXd::Zero(3);
        globalAxis[axis] = 1.0;
        for (const auto& e : mesh.get_elements()) {
            Eigen::VectorXd v = Eigen::VectorXd::Zero(3);
            if (!e->get_orientations().empty()) {
                e->get_orientations()[0].rotate_vector(globalAxis, v);
            }
            plain << v[0] << ' ' << v[1] << ' ' << v[2] << " \n";
        }
    }
    plain << "SCALARS PartitionIDs int 1\nLOOKUP_TABLE default\n";
    for (const auto& e : mesh.get_elements()) {
        plain << e->get_partition() << '\n';
    }
    plain << "POINT_DATA " << mesh.get_num_nodes() << "\nSCALARS PartitionIDs int 1\nLOOKUP_TABLE default\n";
    for (const auto& n : mesh.get_nodes()) {
        plain << n->get_partition() << '\n';
    }

    const auto path = dir.path() / "long.vtk";
    write_VTK_mesh_file(mesh, path.string(), true, true);
    EXPECT_EQ(read_text(path), plain.str());

    // The sections formatted side by side in chunks (rounds of four chunks, the last round cut short, a
    // chunk ending inside a block of text): the same text.
    for (const std::size_t chunkItems : {std::size_t{1000}, std::size_t{4999}, std::size_t{7}}) {
        const OrvikPlatform::ScopedThreadBudget budget(4, chunkItems);
        std::ostringstream text;
        detail::write_VTK_mesh_text(mesh, text, true, true);
        EXPECT_TRUE(text.str() == plain.str()) << chunkItems;
    }
}

// Items formatted side by side: the text is in item order whatever the chunks, and a failure is the one
// of the first failing item, thrown after the chunks before it were written.
TEST(LegacyVtkText, ItemsSideBySideKeepTheirOrderAndFirstFailure) {
    struct NoState {};
    for (const std::size_t chunkItems :
         {std::size_t{1}, std::size_t{3}, std::size_t{10}, std::size_t{1000}}) {
        SCOPED_TRACE(chunkItems);
        const OrvikPlatform::ScopedThreadBudget budget(4, chunkItems);
        const auto put = [](std::size_t i, detail::VTKTextBlock& block, NoState&) {
            block.put_integer(i).put(i % 2 == 0 ? ",\n" : ";\n");
        };
        std::ostringstream expected;
        for (std::size_t i = 0; i < 500; ++i) {
            expected << i << (i % 2 == 0 ? ",\n" : ";\n");
        }
        std::ostringstream out;
        {
            detail::VTKTextBlock text(out);
            detail::put_VTK_items<NoState>(text, 500, put);
            text.flush();
        }
        EXPECT_EQ(out.str(), expected.str());

        for (const std::size_t firstFailing : {std::size_t{0}, std::size_t{37}, std::size_t{499}}) {
            std::ostringstream failed;
            std::string message;
            try {
                detail::VTKTextBlock text(failed);
                detail::put_VTK_items<NoState>(
                    text, 500, [&](std::size_t i, detail::VTKTextBlock& block, NoState& state) {
                        if (i == firstFailing || i == firstFailing + 5 || i == 499) {
                            throw std::runtime_error(std::to_string(i));
                        }
                        put(i, block, state);
                    });
            } catch (const std::runtime_error& e) {
                message = e.what();
            }
            EXPECT_EQ(message, std::to_string(firstFailing));
        }
    }
}

// The direct six-digit formatting against the stream, on random bit patterns, values of every scale,
// rounding ties at six digits with their neighbours, and powers of ten.
TEST(LegacyVtkText, RealFormattingMatchesTheStreamEverywhere) {
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    int mismatches = 0;
    const auto check = [&](double v) {
        stream.str("");
        stream << v;
        char buffer[32];
        const std::string direct(buffer, OrvikMesh::detail::format_VTK_real(v, buffer));
        if (direct != stream.str() && ++mismatches <= 10) {
            ADD_FAILURE() << std::setprecision(17) << v << ": " << direct << " instead of " << stream.str();
        }
    };
    std::mt19937_64 random(2024);
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t bits = random();
        double v = 0.0;
        std::memcpy(&v, &bits, sizeof v);
        check(v);
    }
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 50000; ++i) {
        const double v = unit(random);
        for (const double scale : {1.0, 1e-5, 1e-4, 1e5, 1e6, 123.456, 1e-15, 9.9e21}) {
            check(v * scale);
        }
        check(std::round(v * 1e6) / 1e6);
    }
    for (int e = -20; e <= 24; ++e) {
        for (int m = 100000; m < 1000000; m += 997) {
            for (const double v : {(m + 0.5) * std::pow(10.0, e - 5), m * std::pow(10.0, e - 5)}) {
                for (const double w : {v, std::nextafter(v, 0.0), std::nextafter(v, 1e300), -v}) {
                    check(w);
                }
            }
        }
    }
    for (int e = -330; e <= 308; ++e) {
        const double p = std::pow(10.0, e);
        for (const double v :
             {p, std::nextafter(p, 0.0), std::nextafter(p, 1e308), p * 9.999995, p * 9.9999949}) {
            check(v);
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// The pointer set of the node check: members found, others (and null) not, with many collisions.
TEST(LegacyVtkText, PointerSetMembership) {
    std::vector<double> storage(5000);
    OrvikMesh::detail::VTKPointerSet set(2500);
    for (std::size_t i = 0; i < storage.size(); i += 2) {
        set.insert(&storage[i]);
        set.insert(&storage[i]); // again: no second slot
    }
    for (std::size_t i = 0; i < storage.size(); ++i) {
        EXPECT_EQ(set.contains(&storage[i]), i % 2 == 0) << i;
    }
    EXPECT_FALSE(set.contains(nullptr));
}

} // namespace meshio_vtk_test
