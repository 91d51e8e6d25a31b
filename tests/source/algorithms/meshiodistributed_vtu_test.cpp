// Partitioned VTU output of a mesh with analysis results: read back by an independent reader (Python
// VTK, skipped when it is missing), the file naming, the piece contents and averages, skipped arrays,
// and the refusals with what they leave on disk.
#include "source/algorithms/meshiodistributed.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLPUnstructuredGridReader.h>
#include <vtkXMLUnstructuredGridReader.h>

#include "source/topology/mesh.h"
#include "support/elementshapes.h"
#include "support/exceptiontext.h"
#include "support/python.h"
#include "support/scratchdir.h"
#include "support/testpaths.h"
#include "support/textfiles.h"

using namespace OrvikMesh;
using OrvikTest::add_shaped_element;
using OrvikTest::Coords;
using OrvikTest::files_in;
using OrvikTest::read_text;
using OrvikTest::throws_orvik;

// Instantiates the writer for both mesh types in this test program, which needs the template's
// definition to be visible through the included header.
template std::string OrvikMesh::write_analysis_vtu_files(const StandardMesh&, std::string,
                                                         const std::vector<int>&, const std::vector<int>&,
                                                         const std::vector<int>&,
                                                         const std::vector<std::string>&,
                                                         const std::vector<std::string>&, const std::string&,
                                                         const int&, const int&);
template std::string OrvikMesh::write_analysis_vtu_files(const FMMesh&, std::string, const std::vector<int>&,
                                                         const std::vector<int>&, const std::vector<int>&,
                                                         const std::vector<std::string>&,
                                                         const std::vector<std::string>&, const std::string&,
                                                         const int&, const int&);

namespace meshiodistributed_vtu_test {

using AnalysisMeshForms = ::testing::Types<StandardMesh, FMMesh>;

// One data array of a call.
struct DataSpec {
    // Kind and format are plain integers rather than enumerators, so that a test can also pass
    // unknown values, such as kind 3 or -1 and format 2.
    int kind;
    int format;
    int components;
    std::string name;
    std::string path;
};

// Turns one row per array into the five parallel lists the writer takes. Each row adds one entry
// to each list, so the lists have equal length and keep the order of specs; a test of unequal
// lists has to call the writer directly. The value -1 for timeStep or part leaves the matching _t
// or _p out of the file names.
template <class MeshT>
std::string write_vtu(const MeshT& mesh, const std::string& base, const std::vector<DataSpec>& specs,
                      const std::string& prefix, int timeStep = -1, int part = -1) {
    std::vector<int> kinds, formats, components;
    std::vector<std::string> names, paths;
    for (const DataSpec& s : specs) {
        kinds.push_back(s.kind);
        formats.push_back(s.format);
        components.push_back(s.components);
        names.push_back(s.name);
        paths.push_back(s.path);
    }
    return write_analysis_vtu_files(mesh, base, kinds, formats, components, names, paths, prefix, timeStep,
                                    part);
}

// The returned smart pointer takes its own reference to the grid, so the grid outlives the reader,
// which is released at the end of this function. A file that cannot be read is not turned into a
// failure here; the caller has to check what the grid holds.
vtkSmartPointer<vtkUnstructuredGrid> read_piece(const std::filesystem::path& path) {
    auto reader = vtkSmartPointer<vtkXMLUnstructuredGridReader>::New();
    reader->SetFileName(path.string().c_str());
    reader->Update();
    return reader->GetOutput();
}

// ---- Data values of the fixtures (infinite decimal expansions, so that lost digits show) ----------

double nodal_value(std::uint32_t node, int component) {
    // Used both to write the data files and to work out the expected values, so the two cannot
    // drift apart. Node 3, component 1 gives 3/7 + 1/3 + 1 = 1.76190...
    return node / 7.0 + component / 3.0 + 1.0;
}
double element_value(std::uint32_t element, int component) {
    // Element values fall with the component while nodal values rise. Element 2, component 1 gives
    // 2/11 + 2 - 1/9 = 2.07070...
    return element / 11.0 + 2.0 - component / 9.0;
}
double element_node_value(std::uint32_t element, std::size_t position, int component) {
    // The factor 10 keeps the elements apart: positions go up to 19 in the quadratic hexahedron,
    // which adds at most 19/3 = 6.33..., so no two elements share a value and a mean taken over
    // the wrong elements shows. Element 1, position 2, component 1 gives 10 + 2/3 - 1/7 =
    // 10.5238...
    return element * 10.0 + static_cast<double>(position) / 3.0 - component / 7.0;
}

template <class MeshT>
std::string nodal_file(const MeshT& mesh, int components) {
    std::ostringstream out;
    // Seventeen significant digits are enough for a double to survive the way through text
    // unchanged, which the comparisons later rely on. The first line is the header, which has to
    // come before the records; a file without one is refused.
    out << std::setprecision(17) << "Nodal results\n";
    for (const auto& n : mesh.get_nodes()) {
        out << n->get_number();
        for (int j = 0; j < components; ++j) {
            out << ' ' << nodal_value(n->get_number(), j);
        }
        out << '\n';
    }
    return out.str();
}

template <class MeshT>
std::string element_file(const MeshT& mesh, int components) {
    std::ostringstream out;
    // The comment line ahead of the header must not be taken for the header itself; if it were,
    // the words of the real header would be read as the first values. A record holds just the
    // values, so its place in the file says which element it belongs to.
    out << std::setprecision(17) << "// element results follow\nElement results\n";
    for (const auto& e : mesh.get_elements()) {
        for (int j = 0; j < components; ++j) {
            out << (j == 0 ? "" : " ") << element_value(e->get_number(), j);
        }
        out << '\n';
    }
    return out.str();
}

template <class MeshT>
std::string element_node_file(const MeshT& mesh, int components) {
    std::ostringstream out;
    out << std::setprecision(17) << "Element node results\n";
    for (const auto& e : mesh.get_elements()) {
        // A record starts with the element number and the material number, here the domain,
        // followed by the values node by node with the components of one node together. Two
        // components on a linear tetrahedron make 2 + 4 x 2 = 10 entries.
        out << e->get_number() << ' ' << e->get_domain();
        for (std::size_t n = 0; n < e->get_num_nodes(); ++n) {
            for (int j = 0; j < components; ++j) {
                out << ' ' << element_node_value(e->get_number(), n, j);
            }
        }
        out << '\n';
    }
    return out.str();
}

// ---- The mesh of three domains --------------------------------------------------------------------

// Moves unit corners to their place: shifted by (dx, dy, dz), scaled by 1/3, offset by 0.1.
std::function<Coords(const Coords&)> placed_at(double dx, double dy, double dz) {
    // The shift is added before the scaling so that a corner shared by two shapes comes out as the
    // same double from either side: corner 1 with shift 0 and corner 0 with shift 1 both give 0.1
    // + 1/3. Nodes are looked up by exact coordinates, so a rounding difference would split them.
    // The shifts are captured by value since the returned function outlives this call.
    return [=](const Coords& c) {
        return Coords{0.1 + (c[0] + dx) / 3.0, 0.1 + (c[1] + dy) / 3.0, 0.1 + (c[2] + dz) / 3.0};
    };
}

// Domain 0: a linear tetrahedron and a quadratic one on its apex. Domain 2: a linear hexahedron
// sharing a corner with each tetrahedron, a quadratic hexahedron beside it and a wedge on top.
// Domain 5: linear and quadratic triangles and quadrilaterals in the plane z = 0.1 - 1/3, facing +z.
// Elements of the domains alternate in the element list; the mesh is renumbered.
template <class MeshT>
MeshT three_domain_mesh() {
    MeshT mesh;
    // Maps coordinates to the node already made there, so that elements added later reuse it and
    // neighbours are really connected. It is needed only while the mesh is built.
    std::map<Coords, NodeTopology*> nodes;
    const auto add = [&](GeomType type, std::uint16_t domain, double dx, double dy, double dz) {
        add_shaped_element(mesh, nodes, type, OrvikTest::element_node_coords(type, placed_at(dx, dy, dz)))
            ->set_domain(domain);
    };
    add(GeomType::T3D4N, 0, 0, 0, 0);
    add(GeomType::H3D8N, 2, 1, 0, 0);
    add(GeomType::T2D3N, 5, 0, 0, -1);
    add(GeomType::T3D10N, 0, 0, 0, 1); // on top of the linear tetrahedron, sharing its apex
    add(GeomType::H3D20N, 2, 2, 0, 0);
    add(GeomType::T2D6N, 5, 1, 0, -1);
    add(GeomType::W3D6N, 2, 1, 0, 1);
    add(GeomType::Q2D4N, 5, 2, 0, -1);
    add(GeomType::Q2D8N, 5, 3, 0, -1);
    // The writer refuses a mesh whose nodes and elements are not numbered by their place in the
    // lists.
    mesh.renumber();
    return mesh;
}

int expected_vtk_type(GeomType type) {
    // The numbers are VTK's cell type ids, written out here instead of taken from the conversion
    // under test, so a wrong conversion cannot confirm itself. A type without a case gives -1,
    // which is no VTK cell type and makes the comparison fail.
    switch (type) {
    case GeomType::T2D3N:
        return 5;
    case GeomType::Q2D4N:
        return 9;
    case GeomType::T2D6N:
        return 22;
    case GeomType::Q2D8N:
        return 23;
    case GeomType::T3D4N:
        return 10;
    case GeomType::W3D6N:
        return 13;
    case GeomType::H3D8N:
        return 12;
    case GeomType::T3D10N:
        return 24;
    case GeomType::H3D20N:
        return 25;
    default:
        return -1;
    }
}

// ---- The independent reader's dump ----------------------------------------------------------------

struct DumpPiece {
    std::string source;
    std::string pointType;
    // Names with their component counts, in file order. That order tells which value in a row of
    // points or cells belongs to which array.
    std::vector<std::pair<std::string, int>> pointArrays, cellArrays;
    std::vector<std::vector<double>> points; // x, y, z, then the point values
    struct Cell {
        int type = 0;
        // Coordinates instead of point indices, so a cell can be compared with an element without
        // knowing the order of the points in the piece.
        std::vector<Coords> points;
        std::vector<double> values;
    };
    std::vector<Cell> cells;
};

struct Dump {
    // The value -1 means that no such line was read, so a dump that is empty or cut short fails
    // the comparison instead of passing for an empty grid.
    int summaryPieces = -1;
    long summaryCells = -1;
    long summaryPoints = -1;
    std::vector<DumpPiece> pieces;
    std::vector<std::string> fails;
};

// Gives the number of array values in a row: Temperature 1, Displacement 3 and Strain 2 make 6, so
// a point row holds 3 + 6 = 9 numbers.
int total_components(const std::vector<std::pair<std::string, int>>& arrays) {
    int n = 0;
    for (const auto& a : arrays) {
        n += a.second;
    }
    return n;
}

// Reads the dump line by line, with the first word choosing the branch. A piece line opens a new
// entry, and the points, arrays and cells after it go to the last entry, so the dump must name a
// piece before its contents. Lines with an unknown first word are passed over. If the file cannot
// be opened, the loop does not run and the caller gets the defaults of Dump.
Dump parse_dump(const std::filesystem::path& path) {
    Dump dump;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "summary_pieces") {
            words >> dump.summaryPieces;
        } else if (key == "summary_totals") {
            words >> dump.summaryCells >> dump.summaryPoints;
        } else if (key == "piece") {
            // The index is read only to reach the source name behind it; pieces are kept in the
            // order of their lines.
            int index = 0;
            dump.pieces.emplace_back();
            words >> index >> dump.pieces.back().source;
        } else if (key == "points") {
            long count = 0;
            words >> count >> dump.pieces.back().pointType;
        } else if (key == "pointarray" || key == "cellarray") {
            std::string name;
            int components = 0;
            words >> name >> components;
            (key == "pointarray" ? dump.pieces.back().pointArrays : dump.pieces.back().cellArrays)
                .emplace_back(name, components);
        } else if (key == "point") {
            std::vector<double> values;
            std::string token;
            // Words are taken as text and converted with strtod, which also accepts nan and inf.
            // Such a value then reaches the comparison and fails there, where reading doubles from
            // the stream could stop short and lose the rest of the row.
            while (words >> token) {
                values.push_back(std::strtod(token.c_str(), nullptr));
            }
            dump.pieces.back().points.push_back(values);
        } else if (key == "cell") {
            DumpPiece::Cell cell;
            int npts = 0;
            words >> cell.type >> npts;
            // The point count marks where the coordinates stop: a linear tetrahedron has 4 x 3 =
            // 12 of them, and what remains in the line are the values of the cell arrays.
            for (int p = 0; p < npts; ++p) {
                std::string x, y, z;
                words >> x >> y >> z;
                cell.points.push_back({std::strtod(x.c_str(), nullptr), std::strtod(y.c_str(), nullptr),
                                       std::strtod(z.c_str(), nullptr)});
            }
            std::string token;
            while (words >> token) {
                cell.values.push_back(std::strtod(token.c_str(), nullptr));
            }
            dump.pieces.back().cells.push_back(cell);
        } else if (key == "fail") {
            dump.fails.push_back(line);
        }
    }
    return dump;
}

bool python_vtk_available() {
    // Exit status 0 means that the interpreter started and found the module; otherwise the
    // read-back test is skipped rather than failed.
    return OrvikTest::run_python({"-c", "import vtk"}, true) == 0;
}

template <class MeshT>
class AnalysisVtuReadBack : public ::testing::Test {};
TYPED_TEST_SUITE(AnalysisVtuReadBack, AnalysisMeshForms);

// Points, cell types, VTK node orders, one piece per domain and every value, as Debian's Python VTK
// reads them.
TYPED_TEST(AnalysisVtuReadBack, IndependentReaderSeesTheMeshPiecesOrdersAndValues) {
    if (!python_vtk_available()) {
        GTEST_SKIP() << OrvikTest::python3() << " with the vtk module is not available";
    }
    OrvikTest::ScratchDir dir;
    const TypeParam mesh = three_domain_mesh<TypeParam>();
    dir.write_file("temperature.txt", nodal_file(mesh, 1));
    dir.write_file("displacement.txt", nodal_file(mesh, 2));
    dir.write_file("strain.txt", element_node_file(mesh, 2));
    dir.write_file("stress.txt", element_file(mesh, 1));
    dir.write_file("flux.txt", element_file(mesh, 2));
    const auto in = [&](const char* name) { return (dir.path() / name).string(); };
    // Listed out of output order: arrays are grouped by where they go, in list order within a group.
    const std::vector<DataSpec> specs = {
        {ElementData, Text, 1, "Stress", in("stress.txt")},
        {NodalByElementData, Text, 2, "Strain", in("strain.txt")},
        {NodalData, Text, 1, "Temperature", in("temperature.txt")},
        {ElementData, Text, 2, "Flux", in("flux.txt")},
        {NodalData, Text, 2, "Displacement", in("displacement.txt")},
    };
    const std::filesystem::path out = dir.make_dir("out");
    // The name comes back without the prefix. The prefix is joined to the file name as text, so
    // the slash at its end is what puts the files into the directory.
    ASSERT_EQ(write_vtu(mesh, "Mesh", specs, out.string() + "/"), "Mesh.pvtu");

    const std::filesystem::path dumpPath = dir.path() / "dump.txt";
    const std::string script = OrvikTest::source_dir() + "/tests/source/algorithms/read_pvtu.py";
    // Only the summary is handed over, so the pieces have to be found through the names in it. Any
    // exit status other than 0 ends the test, as there may be no complete dump to read.
    ASSERT_EQ(OrvikTest::run_python({script, (out / "Mesh.pvtu").string(), dumpPath.string()}), 0) << script;
    const Dump dump = parse_dump(dumpPath);
    for (const std::string& fail : dump.fails) {
        ADD_FAILURE() << fail;
    }

    // Pieces are numbered in ascending order of domain, not by the domain number: domain 5 is
    // piece 2.
    const std::vector<std::uint16_t> domains = {0, 2, 5};
    EXPECT_EQ(dump.summaryPieces, 3);
    EXPECT_EQ(dump.summaryCells, static_cast<long>(mesh.get_num_elements()));
    ASSERT_EQ(dump.pieces.size(), domains.size());
    long totalPoints = 0;
    for (std::size_t i = 0; i < domains.size(); ++i) {
        SCOPED_TRACE("piece " + std::to_string(i));
        const DumpPiece& piece = dump.pieces[i];
        const std::uint16_t d = domains[i];
        EXPECT_EQ(piece.source, "Mesh_" + std::to_string(i) + ".vtu");
        EXPECT_EQ(piece.pointType, "double");
        // Strain stands second in specs but comes after the two nodal arrays. Displacement was
        // given 2 components and has 3, with a zero added, whereas Strain, also a pair but
        // averaged from element-node values, keeps 2.
        EXPECT_EQ(piece.pointArrays, (std::vector<std::pair<std::string, int>>{
                                         {"Temperature", 1}, {"Displacement", 3}, {"Strain", 2}}));
        // MaterialNumber is added by the writer ahead of the arrays asked for. Flux is widened
        // from 2 components to 3 like Displacement.
        EXPECT_EQ(piece.cellArrays, (std::vector<std::pair<std::string, int>>{
                                        {"MaterialNumber", 1}, {"Stress", 1}, {"Flux", 3}}));

        // The domain's elements in list order, and the per-piece mean of the element-node values.
        std::vector<const typename TypeParam::ElementType*> elements;
        std::map<const NodeTopology*, std::vector<double>> strainSum;
        std::map<const NodeTopology*, int> strainCount;
        for (const auto& e : mesh.get_elements()) {
            if (e->get_domain() != d) {
                continue;
            }
            elements.push_back(e.get());
            for (std::size_t n = 0; n < e->get_num_nodes(); ++n) {
                // The first visit of a node creates its entry and resize fills it with zeros; on
                // later visits the size is already 2 and the sums stay. Only elements of this
                // domain are added, so a node on the border of two domains has a separate mean in
                // each piece.
                auto& sum = strainSum[e->get_connectivity()[n]];
                sum.resize(2, 0.0);
                for (int j = 0; j < 2; ++j) {
                    sum[static_cast<std::size_t>(j)] += element_node_value(e->get_number(), n, j);
                }
                ++strainCount[e->get_connectivity()[n]];
            }
        }

        // strainSum has one key for each node used by the domain, so its size is the number of
        // points the piece must have.
        ASSERT_EQ(piece.points.size(), strainSum.size());
        totalPoints += static_cast<long>(piece.points.size());
        // Points are matched to nodes by coordinates because the order of points in a piece is not
        // laid down here. The lookup is exact, so coordinates that lost digits on the way through
        // the file would find no node.
        std::map<Coords, const NodeTopology*> nodeAt;
        for (const auto& [node, sum] : strainSum) {
            nodeAt[node->get_coords()] = node;
        }
        for (const auto& p : piece.points) {
            ASSERT_EQ(p.size(), 3u + static_cast<std::size_t>(total_components(piece.pointArrays)));
            const auto found = nodeAt.find(Coords(p.begin(), p.begin() + 3));
            ASSERT_NE(found, nodeAt.end()) << "a point that is no node of the domain";
            const NodeTopology* node = found->second;
            const std::uint32_t k = node->get_number();
            // Follows the order of the point arrays: Temperature, the two given components of
            // Displacement with the added zero, then the two means of Strain. The first three
            // numbers of p are the coordinates, hence the offset 3 in the loop.
            const std::vector<double> expected = {nodal_value(k, 0),
                                                  nodal_value(k, 0),
                                                  nodal_value(k, 1),
                                                  0.0,
                                                  strainSum.at(node)[0] / strainCount.at(node),
                                                  strainSum.at(node)[1] / strainCount.at(node)};
            for (std::size_t j = 0; j < expected.size(); ++j) {
                // The means need the small tolerance of this check, a few units in the last place,
                // because adding the elements in another order may round differently.
                EXPECT_DOUBLE_EQ(p[3 + j], expected[j]) << "node " << k << " value " << j;
            }
        }

        ASSERT_EQ(piece.cells.size(), elements.size());
        for (std::size_t j = 0; j < elements.size(); ++j) {
            // Cells must follow the element list within the domain, so cell j is compared with the
            // element at place j among those gathered above.
            const auto* e = elements[j];
            const DumpPiece::Cell& cell = piece.cells[j];
            EXPECT_EQ(cell.type, expected_vtk_type(e->get_type())) << "cell " << j;
            std::vector<Coords> expectedPoints;
            for (const NodeTopology* n : e->get_connectivity()) {
                expectedPoints.push_back(n->get_coords());
            }
            std::vector<Coords> actualPoints = cell.points;
            // Both sides are sorted, so this compares which points the cell uses and not their
            // order, which may differ between the mesh and VTK for the same shape.
            std::sort(expectedPoints.begin(), expectedPoints.end());
            std::sort(actualPoints.begin(), actualPoints.end());
            EXPECT_EQ(actualPoints, expectedPoints) << "cell " << j;
            const std::uint32_t m = e->get_number();
            // MaterialNumber carries the domain, followed by Stress and the widened Flux. The
            // files of Stress and Flux use the same formula, so Stress and the first component of
            // Flux are both element_value(m, 0).
            EXPECT_EQ(cell.values, (std::vector<double>{static_cast<double>(d), element_value(m, 0),
                                                        element_value(m, 0), element_value(m, 1), 0.0}))
                << "cell " << j;
        }
    }
    // A node shared by domains is counted once in each piece that uses it, so this total can
    // exceed the number of nodes in the mesh.
    EXPECT_EQ(dump.summaryPoints, totalPoints);
}

// ---- Naming, piece contents and skipped arrays (read back with VTK's C++ readers) -----------------

template <class MeshT>
class AnalysisVtu : public ::testing::Test {};
TYPED_TEST_SUITE(AnalysisVtu, AnalysisMeshForms);

// Two tetrahedra of domain 3 sharing one corner (one piece, 7 nodes).
template <class MeshT>
MeshT one_domain_mesh() {
    MeshT mesh;
    std::map<Coords, NodeTopology*> nodes;
    // The second tetrahedron starts where the first one ends along x, and the common corner is one
    // node: 4 + 4 - 1 = 7.
    for (const double dx : {0.0, 1.0}) {
        add_shaped_element(mesh, nodes, GeomType::T3D4N,
                           OrvikTest::element_node_coords(GeomType::T3D4N, placed_at(dx, 0, 0)))
            ->set_domain(3);
    }
    mesh.renumber();
    return mesh;
}

TYPED_TEST(AnalysisVtu, OneDomainGivesOnlyTheSummaryAndPieceZero) {
    OrvikTest::ScratchDir dir;
    const TypeParam mesh = one_domain_mesh<TypeParam>();
    EXPECT_EQ(write_vtu(mesh, "R", {}, dir.path().string() + "/"), "R.pvtu");
    // The piece is numbered 0 although its domain is 3; the domain shows only in MaterialNumber,
    // checked below.
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"R.pvtu", "R_0.vtu"}));
    EXPECT_NE(read_text(dir.path() / "R.pvtu").find("Source=\"R_0.vtu\""), std::string::npos);
    const auto grid = read_piece(dir.path() / "R_0.vtu");
    EXPECT_EQ(grid->GetNumberOfCells(), 2);
    EXPECT_EQ(grid->GetNumberOfPoints(), 7);
    EXPECT_EQ(grid->GetPoints()->GetDataType(), VTK_DOUBLE);
    ASSERT_NE(grid->GetCellData()->GetArray("MaterialNumber"), nullptr);
    EXPECT_EQ(grid->GetCellData()->GetArray("MaterialNumber")->GetTuple1(1), 3.0);
    EXPECT_EQ(grid->GetPointData()->GetNumberOfArrays(), 0);
}

TYPED_TEST(AnalysisVtu, FileNamesCarryTimeStepPartAndPrefix) {
    struct Case {
        int timeStep;
        int part;
        const char* prefix; // relative to the scratch directory; "" writes into it
        const char* summary;
    };
    // A time step or part of 0 is a real value and appears in the name, as in Result_t0 and
    // Result_p0; -1 leaves it out. Where both are given, the time step comes first.
    const std::vector<Case> cases = {
        {3, 1, "", "Result_t3_p1"}, {-1, 4, "", "Result_p4"},   {-1, -1, "", "Result"},
        {0, -1, "", "Result_t0"},   {-1, -1, "out/", "Result"}, {-1, 0, "run_", "Result_p0"},
    };
    const TypeParam mesh = three_domain_mesh<TypeParam>();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.prefix) + c.summary);
        // Each case gets a fresh directory, so files from an earlier case cannot satisfy the
        // checks of this one.
        OrvikTest::ScratchDir dir;
        dir.make_dir("out");
        const std::string prefix = dir.path().string() + "/" + c.prefix;
        const std::string base = c.summary;
        EXPECT_EQ(write_vtu(mesh, "Result", {}, prefix, c.timeStep, c.part), base + ".pvtu");
        const std::string summary = read_text(prefix + base + ".pvtu");
        for (int i = 0; i < 3; ++i) {
            // A piece is named relative to the summary. The directory in a prefix is therefore
            // absent from Source, while the beginning of a file name stays: out/ gives
            // Result_0.vtu and run_ gives run_Result_p0_0.vtu.
            const std::string piece = std::string(c.prefix == std::string("run_") ? "run_" : "") + base +
                                      "_" + std::to_string(i) + ".vtu";
            EXPECT_TRUE(std::filesystem::is_regular_file(prefix + base + "_" + std::to_string(i) + ".vtu"))
                << i;
            EXPECT_NE(summary.find("Source=\"" + piece + "\""), std::string::npos) << piece << "\n"
                                                                                   << summary;
        }
        // The summary and its pieces read back as one grid.
        auto reader = vtkSmartPointer<vtkXMLPUnstructuredGridReader>::New();
        reader->SetFileName((prefix + base + ".pvtu").c_str());
        reader->Update();
        EXPECT_EQ(reader->GetOutput()->GetNumberOfCells(), static_cast<vtkIdType>(mesh.get_num_elements()));
    }
}

// Domain 0: two triangles sharing the edge (1, 2); domain 1: one triangle at node 2. 2-D coordinates.
template <class MeshT>
MeshT averaging_mesh() {
    MeshT mesh;
    std::vector<NodeTopology*> n;
    for (const Coords& c : std::vector<Coords>{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {-1, 1}}) {
        n.push_back(mesh.add_node(c));
    }
    // The third triangle shares nodes 0 and 2 with the first one, so both nodes lie in two domains
    // and have to appear in both pieces.
    const std::vector<std::vector<NodeTopology*>> triangles = {
        {n[0], n[1], n[2]}, {n[1], n[3], n[2]}, {n[0], n[2], n[4]}};
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        auto* e = mesh.add_element();
        e->initialize(GeomType::T2D3N, triangles[t], false, false);
        e->set_domain(t < 2 ? 0 : 1);
    }
    mesh.renumber();
    return mesh;
}

TYPED_TEST(AnalysisVtu, PieceMeansElementNodeValuesAndWidensPairs) {
    OrvikTest::ScratchDir dir;
    const TypeParam mesh = averaging_mesh<TypeParam>();
    // Element 0 gives its nodes 1, element 1 gives 3, element 2 gives 10 (one value per node).
    const auto nbe = dir.write_file("nbe.txt", "header\n0 7 1 1 1\n1 7 3 3 3\n2 8 10 10 10\n");
    // Node k holds 2k + 1 and 2k + 2, which the checks of Pair work out again from the node.
    const auto nodal = dir.write_file("nodal.txt", "header\n0 1 2\n1 3 4\n2 5 6\n3 7 8\n4 9 10\n");
    // One record per element without an index: element m holds m + 1 and its negative.
    const auto element = dir.write_file("element.txt", "header\n1 -1\n2 -2\n3 -3\n");
    const std::vector<DataSpec> specs = {
        {NodalByElementData, Text, 1, "Mean", nbe.string()},
        {NodalData, Text, 2, "Pair", nodal.string()},
        {ElementData, Text, 2, "CellPair", element.string()},
    };
    ASSERT_EQ(write_vtu(mesh, "A", specs, dir.path().string() + "/"), "A.pvtu");
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto grid = read_piece(dir.path() / ("A_" + std::to_string(i) + ".vtu"));
        vtkDataArray* mean = grid->GetPointData()->GetArray("Mean");
        vtkDataArray* pair = grid->GetPointData()->GetArray("Pair");
        vtkDataArray* cellPair = grid->GetCellData()->GetArray("CellPair");
        // GetArray gives null for a name it does not know, so the pointers are checked before
        // their first use.
        ASSERT_TRUE(mean != nullptr && pair != nullptr && cellPair != nullptr);
        EXPECT_EQ(mean->GetNumberOfComponents(), 1);
        EXPECT_EQ(pair->GetNumberOfComponents(), 3);
        EXPECT_EQ(cellPair->GetNumberOfComponents(), 3);
        for (vtkIdType p = 0; p < grid->GetNumberOfPoints(); ++p) {
            double xyz[3];
            grid->GetPoint(p, xyz);
            EXPECT_EQ(xyz[2], 0.0);
            // Finds the node from its position, since the order of points in the piece is not
            // assumed. The order of the conditions matters: (0, 0) and (1, 0) are settled first,
            // after which x = 0 leaves only (0, 1) and x = 1 only (1, 1). Comparing with == works
            // because these whole numbers are exact in a double.
            const int node = xyz[0] == 0 && xyz[1] == 0   ? 0
                             : xyz[0] == 1 && xyz[1] == 0 ? 1
                             : xyz[0] == 0                ? 2
                             : xyz[0] == 1                ? 3
                                                          : 4;
            // Node 2 lies in both pieces: the mean of 1 and 3 in piece 0, 10 in piece 1.
            const std::map<int, double> expected =
                i == 0 ? std::map<int, double>{{0, 1.0}, {1, 2.0}, {2, 2.0}, {3, 3.0}}
                       : std::map<int, double>{{0, 10.0}, {2, 10.0}, {4, 10.0}};
            ASSERT_EQ(expected.count(node), 1u) << "point " << p;
            // Node 1 takes 1 from element 0 and 3 from element 1, which makes 2 in piece 0. Node 0
            // has 1 in piece 0 and 10 in piece 1, because values from another domain do not enter
            // a mean.
            EXPECT_EQ(mean->GetTuple1(p), expected.at(node)) << "node " << node;
            EXPECT_EQ(pair->GetComponent(p, 0), 2.0 * node + 1) << "node " << node;
            EXPECT_EQ(pair->GetComponent(p, 1), 2.0 * node + 2) << "node " << node;
            EXPECT_EQ(pair->GetComponent(p, 2), 0.0) << "node " << node;
        }
        for (vtkIdType j = 0; j < grid->GetNumberOfCells(); ++j) {
            // Cell j of piece 0 is element j, while the only cell of piece 1 is element 2, so m is
            // 1 and 2 in the first piece and 3 in the second.
            const double m = static_cast<double>(i == 0 ? j : 2) + 1.0;
            EXPECT_EQ(cellPair->GetComponent(j, 0), m);
            EXPECT_EQ(cellPair->GetComponent(j, 1), -m);
            EXPECT_EQ(cellPair->GetComponent(j, 2), 0.0);
        }
    }
}

TYPED_TEST(AnalysisVtu, UnknownKindsAndFormatsAreSkippedAndAnEmptyMeshWritesNothing) {
    OrvikTest::ScratchDir dir;
    const std::string missing = (dir.path() / "missing.txt").string();
    // These rows name a file that does not exist, so the call can succeed only if skipped arrays
    // are dropped before their files are opened.
    const std::vector<DataSpec> skipped = {
        {3, Text, 1, "KindThree", missing},
        {NodalData, 2, 1, "FormatTwo", missing},
        {-1, OrvikBinary, 1, "KindMinusOne", missing},
    };
    const TypeParam mesh = one_domain_mesh<TypeParam>();
    ASSERT_EQ(write_vtu(mesh, "S", skipped, dir.path().string() + "/"), "S.pvtu");
    const auto grid = read_piece(dir.path() / "S_0.vtu");
    EXPECT_EQ(grid->GetPointData()->GetNumberOfArrays(), 0);
    // The one cell array left is MaterialNumber, which the writer adds without being asked.
    EXPECT_EQ(grid->GetCellData()->GetNumberOfArrays(), 1);

    OrvikTest::ScratchDir empty;
    TypeParam none;
    // The kind and format are valid here and the file is missing, so the empty mesh has to be
    // dealt with before any data is read.
    EXPECT_EQ(write_vtu(none, "E", {{NodalData, Text, 1, "T", missing}}, empty.path().string() + "/"), "");
    EXPECT_TRUE(files_in(empty.path()).empty());
}

// ---- Refusals ----------------------------------------------------------------------------------

const std::string kHead = "Error! Mesh::write_analysis_vtu_files: ";

struct DataFault {
    const char* name;
    int kind;
    int format;
    const char* text; // the data file; nullptr: no file
    OrvikErrorCode code;
    const char* message; // after kHead; "<path>" stands for the file's path
    const char* file;    // file and line the exception names ("" line: any)
    const char* line;
};

// Works on its own copy of the text and replaces the first marker only, whose length is 6. A
// message without a marker, as in the rows for the binary format, comes back unchanged.
std::string with_path(std::string text, const std::string& path) {
    const std::size_t at = text.find("<path>");
    if (at != std::string::npos) {
        text.replace(at, 6, path);
    }
    return text;
}

// For the mesh of one_domain_mesh: 7 nodes, 2 tetrahedra.
const std::vector<DataFault>& data_faults() {
    // Records count from 0, and the mesh calls for 7 nodal or 2 element records. In
    // nodal_truncated record 4 has its index but no value; in element_node_too_few_values record 1
    // has three values for the four corners of a tetrahedron. element_node_wrong_element repeats
    // element 0 where 1 is due. Rows with a line number pin the place that the exception reports,
    // so moving code in that source file changes them.
    static const std::vector<DataFault> faults = {
        {"nodal_without_header", NodalData, Text, "// only a comment\n\n", OrvikErrorCode::ERR_GENERAL,
         "Something wrong opening <path>", "source/algorithms/meshiodistributed", "501"},
        {"element_node_without_header", NodalByElementData, Text, "", OrvikErrorCode::ERR_GENERAL,
         "Something wrong opening <path>", "source/algorithms/meshiodistributed", "537"},
        {"element_node_wrong_element", NodalByElementData, Text, "h\n0 3 1 1 1 1\n0 3 1 1 1 1\n",
         OrvikErrorCode::ERR_GENERAL, "Something wrong opening <path>", "source/algorithms/meshiodistributed",
         "554"},
        {"element_without_header", ElementData, Text, "/* nothing */\n", OrvikErrorCode::ERR_GENERAL,
         "Something wrong opening <path>", "source/algorithms/meshiodistributed", "586"},
        {"nodal_binary", NodalData, OrvikBinary, nullptr, OrvikErrorCode::ERR_NOT_IMPLEMENTED,
         "NodalData OrvikBinary not implementej yet.", "source/algorithms/meshiodistributed", "520"},
        {"element_node_binary", NodalByElementData, OrvikBinary, nullptr, OrvikErrorCode::ERR_NOT_IMPLEMENTED,
         "NodalByElementData OrvikBinary not implemented yet.", "source/algorithms/meshiodistributed", "570"},
        {"element_binary", ElementData, OrvikBinary, nullptr, OrvikErrorCode::ERR_NOT_IMPLEMENTED,
         "ElementData OrvikBinary not implemented yet.", "source/algorithms/meshiodistributed", "602"},
        // Malformed files: each names the file, the record and what is wrong.
        {"header_only_last_line", NodalData, Text, "header", OrvikErrorCode::ERR_GENERAL,
         "Malformed data file <path>: it ends in record 0 of 7 before its node index.",
         "source/algorithms/meshiodistributed_vtu", ""},
        {"header_only_with_newline", ElementData, Text, "header\n", OrvikErrorCode::ERR_GENERAL,
         "Malformed data file <path>: it ends in record 0 of 2 before its value.",
         "source/algorithms/meshiodistributed_vtu", ""},
        {"nodal_truncated", NodalData, Text, "h\n0 1\n1 1\n2 1\n3 1\n4\n", OrvikErrorCode::ERR_GENERAL,
         "Malformed data file <path>: it ends in record 4 of 7 before its value.",
         "source/algorithms/meshiodistributed_vtu", ""},
        {"nodal_extra_record", NodalData, Text, "h\n0 1\n1 1\n2 1\n3 1\n4 1\n5 1\n6 1\n7 1\n",
         OrvikErrorCode::ERR_GENERAL,
         "Malformed data file <path>: it holds more than the expected 7 records.",
         "source/algorithms/meshiodistributed_vtu", ""},
        {"nodal_index_not_integer", NodalData, Text, "h\n0 1\n1.5 1\n2 1\n3 1\n4 1\n5 1\n6 1\n",
         OrvikErrorCode::ERR_GENERAL,
         "Malformed data file <path>: node index \"1.5\" is not an integer (record 1).",
         "source/algorithms/meshiodistributed_vtu", ""},
        {"element_value_not_a_number", ElementData, Text, "h\n1.0\nabc\n", OrvikErrorCode::ERR_GENERAL,
         "Malformed data file <path>: value \"abc\" is not a finite number (record 1).",
         "source/algorithms/meshiodistributed_vtu", ""},
        {"element_value_out_of_range", ElementData, Text, "h\n1e999\n2\n", OrvikErrorCode::ERR_GENERAL,
         "Malformed data file <path>: value \"1e999\" is not a finite number (record 0).",
         "source/algorithms/meshiodistributed_vtu", ""},
        {"element_value_nan", ElementData, Text, "h\n1\nnan\n", OrvikErrorCode::ERR_GENERAL,
         "Malformed data file <path>: value \"nan\" is not a finite number (record 1).",
         "source/algorithms/meshiodistributed_vtu", ""},
        {"element_node_material_not_integer", NodalByElementData, Text, "h\n0 x 1 1 1 1\n1 3 1 1 1 1\n",
         OrvikErrorCode::ERR_GENERAL,
         "Malformed data file <path>: material number \"x\" is not an integer (record 0).",
         "source/algorithms/meshiodistributed_vtu", ""},
        {"element_node_too_few_values", NodalByElementData, Text, "h\n0 3 1 1 1 1\n1 3 1 1 1\n",
         OrvikErrorCode::ERR_GENERAL,
         "Malformed data file <path>: it ends in record 1 of 2 before its value.",
         "source/algorithms/meshiodistributed_vtu", ""},
    };
    return faults;
}

TYPED_TEST(AnalysisVtu, FaultyDataIsRefusedBeforeAnythingIsWritten) {
    const TypeParam mesh = one_domain_mesh<TypeParam>();
    for (const DataFault& f : data_faults()) {
        SCOPED_TRACE(f.name);
        OrvikTest::ScratchDir dir;
        const std::filesystem::path out = dir.make_dir("out");
        // The path is passed on even if no file is written there. The rows for the binary format
        // rely on this: they must be refused for their format and not for a missing file.
        std::string path = (dir.path() / "data.txt").string();
        if (f.text != nullptr) {
            dir.write_file("data.txt", f.text);
        }
        const std::vector<DataSpec> specs = {{f.kind, f.format, 1, "Values", path}};
        EXPECT_TRUE(throws_orvik([&] { write_vtu(mesh, "F", specs, out.string() + "/"); }, f.code,
                                 kHead + with_path(f.message, path), f.file, "write_analysis_vtu_files"));
        // The line number needs a second call, as the check above is given only the file and the
        // function.
        if (*f.line != '\0') {
            try {
                write_vtu(mesh, "F", specs, out.string() + "/");
            } catch (const OrvikException& e) {
                EXPECT_NE(std::string(e.what()).find(std::string(f.file) + ":" + f.line + " in"),
                          std::string::npos)
                    << e.what();
            }
        }
        // The data file lies beside out and not in it, so the listing shows only what the writer
        // made. It is empty only if the data is read and checked before the first output file is
        // created.
        EXPECT_TRUE(files_in(out).empty());
    }
}

TYPED_TEST(AnalysisVtu, MissingDataFileFailsInTheScriptReader) {
    OrvikTest::ScratchDir dir;
    const TypeParam mesh = one_domain_mesh<TypeParam>();
    const std::vector<DataSpec> specs = {{NodalData, Text, 1, "T", (dir.path() / "absent.txt").string()}};
    // A missing file has another error code than the malformed ones in data_faults, so callers can
    // tell the two apart.
    OrvikTest::expect_orvik_error([&] { write_vtu(mesh, "F", specs, dir.path().string() + "/"); },
                                  OrvikErrorCode::ERR_COULDNT_OPEN_STREAM, {});
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{}));
}

TYPED_TEST(AnalysisVtu, ElementWithoutConversionWritesNoPieceAndNoSummary) {
    OrvikTest::ScratchDir dir;
    TypeParam mesh = one_domain_mesh<TypeParam>();
    // Starts as a new map, so the elements added here share no nodes with the two tetrahedra
    // already in the mesh.
    std::map<Coords, NodeTopology*> nodes;
    // Domain 0 converts; domain 7, last in domain order, holds a pyramid.
    add_shaped_element(mesh, nodes, GeomType::T3D4N,
                       OrvikTest::element_node_coords(GeomType::T3D4N, placed_at(5, 0, 0)))
        ->set_domain(0);
    add_shaped_element(mesh, nodes, GeomType::P3D5N,
                       OrvikTest::element_node_coords(GeomType::P3D5N, placed_at(7, 0, 0)))
        ->set_domain(7);
    // Nodes and elements were added after the first numbering. Without new numbers the call could
    // be refused for the numbering and not reach the pyramid.
    mesh.renumber();
    EXPECT_TRUE(throws_orvik([&] { write_vtu(mesh, "C", {}, dir.path().string() + "/"); },
                             OrvikErrorCode::ERR_NOT_IMPLEMENTED, "No conversion to VTK for type: 35",
                             "source/vtk_helpers/vtkhelpers", "get_VTK_cell"));
    // Domains 0 and 3 can be converted and come before domain 7, so an empty directory shows that
    // no piece is written until all of them have been converted.
    EXPECT_TRUE(files_in(dir.path()).empty());
}

TYPED_TEST(AnalysisVtu, FailedWriteLeavesNoSummary) {
    const TypeParam mesh = three_domain_mesh<TypeParam>();
    {
        SCOPED_TRACE("prefix in a missing directory");
        OrvikTest::ScratchDir dir;
        const std::string prefix = (dir.path() / "absent").string() + "/";
        // The error names W_1.vtu although piece 0 would fail in the same way, so the order in
        // which the pieces are tried is part of this expectation.
        OrvikTest::expect_orvik_error([&] { write_vtu(mesh, "W", {}, prefix); },
                                      OrvikErrorCode::ERR_COULDNT_OPEN_STREAM,
                                      {"Could not create file " + prefix + "W_1.vtu"});
        EXPECT_TRUE(files_in(dir.path()).empty());
    }
    // A piece that cannot be written (its name taken by a directory): the summary of an earlier
    // complete run is gone too, so no summary names a stale or missing piece.
    for (const char* blocked : {"W_1.vtu", "W_2.vtu", "W_0.vtu"}) {
        SCOPED_TRACE(blocked);
        OrvikTest::ScratchDir dir;
        const std::string prefix = dir.path().string() + "/";
        // The first run has to succeed and leave a summary; otherwise its absence after the second
        // run would prove nothing.
        ASSERT_EQ(write_vtu(mesh, "W", {}, prefix), "W.pvtu");
        std::filesystem::remove(dir.path() / blocked);
        // A directory cannot be opened as a file for writing, whatever rights the user running the
        // tests has, which a write-protected file would not ensure.
        dir.make_dir(blocked);
        OrvikTest::expect_orvik_error([&] { write_vtu(mesh, "W", {}, prefix); },
                                      OrvikErrorCode::ERR_COULDNT_OPEN_STREAM, {prefix + blocked});
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "W.pvtu"));
    }
}

TYPED_TEST(AnalysisVtu, CallerErrorsAreRefused) {
    OrvikTest::ScratchDir dir;
    const std::string prefix = dir.path().string() + "/";
    const std::string nodal = (dir.path() / "absent_nodal.txt").string();
    const std::string element = (dir.path() / "absent_element.txt").string();
    {
        SCOPED_TRACE("lists of different lengths");
        const TypeParam mesh = one_domain_mesh<TypeParam>();
        // Calls the writer itself, since write_vtu cannot build lists of different lengths. Only
        // the kinds have two entries, and the message gives the length of each list.
        EXPECT_TRUE(throws_orvik(
            [&] {
                write_analysis_vtu_files(mesh, "X", {NodalData, NodalData}, {Text}, {1}, {"A"}, {nodal},
                                         prefix, -1, -1);
            },
            OrvikErrorCode::ERR_PARAMETER_WRONG_SIZE,
            "The data lists differ in length: 1 paths, 2 kinds, 1 formats, 1 component counts, 1 names.",
            "source/algorithms/meshiodistributed_vtu", "write_analysis_vtu_files"));
    }
    struct Case {
        const char* name;
        std::vector<DataSpec> specs;
        const char* message;
    };
    // Nodal arrays and averaged element-node arrays both end up in the point data, so their names
    // must differ from one another. MaterialNumber is taken in the cell data because the writer
    // adds an array of that name itself.
    const std::vector<Case> cases = {
        {"no components",
         {{NodalData, Text, 0, "A", nodal}},
         "Data array \"A\" has 0 components; it needs at least 1."},
        {"one name twice in the point data",
         {{NodalData, Text, 1, "A", nodal}, {NodalByElementData, Text, 1, "A", nodal}},
         "Two result arrays of the point data are named \"A\"."},
        {"cell data named MaterialNumber",
         {{ElementData, Text, 1, "MaterialNumber", element}},
         "Two result arrays of the cell data are named \"MaterialNumber\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TypeParam mesh = one_domain_mesh<TypeParam>();
        // Refused before any file is read: the files named need not exist.
        std::vector<DataSpec> specs = c.specs;
        EXPECT_TRUE(throws_orvik([&] { write_vtu(mesh, "X", specs, prefix); },
                                 OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, c.message,
                                 "source/algorithms/meshiodistributed_vtu", "write_analysis_vtu_files"));
    }
    {
        SCOPED_TRACE("mesh not numbered by list position");
        TypeParam mesh = one_domain_mesh<TypeParam>();
        (*mesh.nodes_begin())->set_number(9);
        EXPECT_TRUE(throws_orvik([&] { write_vtu(mesh, "X", {}, prefix); },
                                 OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                                 "Node at list position 0 has number 9; renumber the mesh first.",
                                 "source/algorithms/meshiodistributed_vtu", "write_analysis_vtu_files"));
        // Puts the node numbers right again, so that the element number changed next is the only
        // one out of place.
        mesh.renumber();
        (*mesh.elements_begin())->set_number(1);
        EXPECT_TRUE(throws_orvik([&] { write_vtu(mesh, "X", {}, prefix); },
                                 OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                                 "Element at list position 0 has number 1; renumber the mesh first.",
                                 "source/algorithms/meshiodistributed_vtu", "write_analysis_vtu_files"));
    }
    {
        SCOPED_TRACE("element with a node of another mesh");
        TypeParam mesh = one_domain_mesh<TypeParam>();
        // This node has three coordinates like those of the mesh but was not added to it, so its
        // absence from the node list is what the refusal must be about.
        NodeTopology stranger({9.0, 9.0, 9.0});
        (*mesh.elements_begin())->get_connectivity()[0] = &stranger;
        EXPECT_TRUE(throws_orvik([&] { write_vtu(mesh, "X", {}, prefix); },
                                 OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                                 "Element 0 names a node that is not in the mesh.",
                                 "source/algorithms/meshiodistributed_vtu", "write_analysis_vtu_files"));
    }
    {
        SCOPED_TRACE("nodes of different dimensions");
        TypeParam mesh = one_domain_mesh<TypeParam>();
        (*std::next(mesh.nodes_begin()))->set_coords({1.0, 2.0});
        // The first node sets the dimension for the others. The second one, cut down to two
        // coordinates, is reported by its number, 1.
        EXPECT_TRUE(throws_orvik([&] { write_vtu(mesh, "X", {}, prefix); },
                                 OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                                 "Node 1 has 2 coordinates; the first node has 3.",
                                 "source/algorithms/meshiodistributed_vtu", "write_analysis_vtu_files"));
    }
    // The calls above share one directory, so this single check covers them together: no refusal
    // may leave a file behind.
    EXPECT_TRUE(files_in(dir.path()).empty());
}

} // namespace meshiodistributed_vtu_test
