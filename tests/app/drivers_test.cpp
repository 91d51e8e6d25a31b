// The drivers' program orvik_driver, run in a scratch folder per case: each driver must exit 0, print
// exactly its lines and leave exactly its files (inputs included), and what it writes must read back as
// the mesh it describes. Failing drivers exit 1 with "error: " and the cause on standard error. Also the
// two surface operations of the drivers (the cube surface, quadrilateral splitting) on their own.

#include "app/drivers.h"

#include "support/childprocess.h"
#include "support/elementmeasures.h"
#include "support/fibermatrixcells.h"
#include "support/python.h"
#include "support/scratchdir.h"
#include "support/testpaths.h"
#include "support/textfiles.h"

#include "source/algorithms/meshcreation_structured.h"
#include "source/algorithms/meshio_trel.h"
#include "source/algorithms/meshiodistributed_partition.h"
#include "source/algorithms/meshiodistributed_trel.h"
#include "source/algorithms/meshsearch.h"
#include "source/algorithms/meshtransform.h"
#include "source/algorithms/meshtransform_extrude.h"
#include "source/misc/utility.h"
#include "trel/source/trelmetareader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace drivers_test {

namespace fs = std::filesystem;
using namespace OrvikMesh;
using OrvikTest::files_in;
using OrvikTest::read_text;

// ---- running the program ------------------------------------------------------------------------------

// Runs the program in dir with the arguments; its two streams are collected, so nothing but what the
// driver writes lands in dir.
OrvikTest::ProcessResult run_driver(const fs::path& dir, const std::vector<std::string>& arguments) {
    return OrvikTest::run_process(OrvikTest::driver_program(), arguments, OrvikTest::ProcessOptions{dir, {}});
}

// ---- legacy VTK files ---------------------------------------------------------------------------------

struct VtkGrid {
    // Cells hold zero-based indices into points. The types and domains run parallel to cells, so
    // entry c of all three describes the same cell. A file without a DomainIDs array leaves
    // domains empty.
    std::vector<std::array<double, 3>> points;
    std::vector<std::vector<std::size_t>> cells;
    std::vector<int> types;
    std::vector<int> domains;
};

// Scans the file word by word and reacts to four section keywords; other words are stepped over
// one at a time, so headers and unrelated text need no handling. A file that cannot be opened or
// lacks a section gives an empty grid or an empty vector, so a caller has to check sizes before it
// relies on the contents.
VtkGrid read_vtk(const fs::path& file) {
    std::ifstream in(file);
    VtkGrid grid;
    std::string word;
    while (in >> word) {
        if (word == "POINTS") {
            // The word after the count is the coordinate type of the POINTS line, such as
            // "double". It has to be consumed here, or the first coordinate read would fail on it.
            std::size_t n = 0;
            in >> n >> word;
            grid.points.resize(n);
            for (auto& p : grid.points) {
                in >> p[0] >> p[1] >> p[2];
            }
        } else if (word == "CELLS") {
            std::size_t n = 0;
            // The second number of the CELLS line is the length of the whole integer list. It is
            // read to get past it and then not used, because each cell starts with its own corner
            // count: "4 0 1 5 4" gives a cell of four indices.
            std::size_t size = 0;
            in >> n >> size;
            grid.cells.resize(n);
            for (auto& cell : grid.cells) {
                std::size_t count = 0;
                in >> count;
                cell.resize(count);
                for (auto& id : cell) {
                    in >> id;
                }
            }
        } else if (word == "CELL_TYPES") {
            std::size_t n = 0;
            in >> n;
            grid.types.resize(n);
            for (int& t : grid.types) {
                in >> t;
            }
        } else if (word == "DomainIDs") {
            in >> word >> word >> word >> word; // "int 1 LOOKUP_TABLE default"
            // The length comes from the cells already read, since the four words skipped above
            // carry no count. The CELLS section therefore has to come before DomainIDs in the
            // file; with the order reversed no value would be read.
            grid.domains.resize(grid.cells.size());
            for (int& d : grid.domains) {
                in >> d;
            }
        }
    }
    // Running out of words sets the end and fail flags, which is how the loop normally finishes.
    // The bad flag is raised by a real read error, so that is the one tested here.
    EXPECT_FALSE(in.bad()) << file;
    return grid;
}

// The number the VTK file format gives a three-node linear triangle.
constexpr int kVtkTriangle = 5;

// True when the triangles form a closed surface whose triangles agree in orientation: every directed
// edge occurs once and its reverse once.
bool closed_and_consistent(const VtkGrid& grid) {
    // Counts the edges with their direction. Two neighbours that agree run their common edge in
    // opposite directions: (0, 1, 2) holds 2->0 and (0, 2, 3) holds 0->2. If the second were
    // flipped to (0, 3, 2), both would hold 2->0 and the count would become 2.
    std::map<std::pair<std::size_t, std::size_t>, int> directed;
    for (const auto& cell : grid.cells) {
        for (std::size_t k = 0; k < 3; ++k) {
            ++directed[{cell[k], cell[(k + 1) % 3]}];
        }
    }
    for (const auto& [edge, count] : directed) {
        const auto reverse = directed.find({edge.second, edge.first});
        // A count above one means a flipped neighbour or a doubled triangle, and a missing reverse
        // means a hole. A grid without cells has no edge to reject and passes, which is why the
        // callers also check a cell count or a volume.
        if (count != 1 || reverse == directed.end() || reverse->second != 1) {
            return false;
        }
    }
    return true;
}

// Divergence sum over the triangles: positive when they face outward.
double enclosed_volume(const VtkGrid& grid) {
    // Adds a . (b x c) for each triangle, which is six times the signed volume of the tetrahedron
    // it forms with the origin. On a closed surface the parts outside the body cancel, so the
    // place of the origin does not matter. An inward surface gives the same size with a minus
    // sign.
    double sixTimes = 0.0;
    for (const auto& cell : grid.cells) {
        const auto& a = grid.points.at(cell[0]);
        const auto& b = grid.points.at(cell[1]);
        const auto& c = grid.points.at(cell[2]);
        sixTimes += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                    a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    return sixTimes / 6.0;
}

// Sums half the length of the cross product of two edge vectors, which is the triangle's area
// whichever way it faces. The grid has to consist of triangles, because the first three corners of
// a cell are the ones used.
double surface_area(const VtkGrid& grid) {
    double area = 0.0;
    for (const auto& cell : grid.cells) {
        const auto& a = grid.points.at(cell[0]);
        const auto& b = grid.points.at(cell[1]);
        const auto& c = grid.points.at(cell[2]);
        const std::array<double, 3> u = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const std::array<double, 3> v = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const double x = u[1] * v[2] - u[2] * v[1];
        const double y = u[2] * v[0] - u[0] * v[2];
        const double z = u[0] * v[1] - u[1] * v[0];
        area += std::sqrt(x * x + y * y + z * z) / 2.0;
    }
    return area;
}

// How far the engine may move a difference's volume at the operands' magnitude: its perturbation reaches
// 2e-5 of the power of two above twice the largest coordinate magnitude, over both operands' areas.
double difference_volume_bound(const VtkGrid& a, const VtkGrid& b) {
    double magnitude = 0.0;
    for (const VtkGrid* grid : {&a, &b}) {
        for (const auto& p : grid->points) {
            for (const double c : p) {
                magnitude = std::max(magnitude, std::fabs(c));
            }
        }
    }
    // frexp writes a number as m * 2^e with m in [0.5, 1), so 2^e is the power of two strictly
    // above it. For the two cubes the largest coordinate is 1.2: doubled it is 2.4, e is 2 and the
    // reach is 2e-5 * 4 = 8e-5. With areas 6 + 6 the bound is 9.6e-4. The floor of 1.0 keeps 2^e
    // at 2 or more for small operands.
    int e = 0;
    std::frexp(std::max(2.0 * magnitude, 1.0), &e);
    return 2e-5 * std::ldexp(1.0, e) * (surface_area(a) + surface_area(b));
}

// ---- input fixtures -----------------------------------------------------------------------------------

// A block of hexahedra (linear or quadratic) over [x0, x0 + 1] x [0, 1] x [0, 1], n cells per side.
StandardMesh block(double x0, int n, bool quadratic) {
    // A quadratic element spans two grid intervals, because its midside nodes sit on the lines in
    // between. With n = 6 there are 12 intervals and 13 lines per side but still 6 elements.
    const int intervals = quadratic ? 2 * n : n;
    std::vector<double> x = linspace(x0, x0 + 1.0, intervals);
    // These values are used twice: as the y lines of the flat grid and as the path along which it
    // is extruded. That is what makes the block as deep as it is high, with the same number of
    // cells in both directions.
    const std::vector<double> yz = linspace(0.0, 1.0, intervals);
    StandardMesh grid;
    make_grid_mesh(grid, x, yz, quadratic);
    return extrude_2D_meshalong_path(grid, yz);
}

// The base is a path without an extension, and the set appears as the two files that set_files
// names. Dots inside the base belong to the name: "cell.v2" becomes "cell.v2.trelx".
void write_set(StandardMesh mesh, const fs::path& base) {
    write_trel_files(mesh, base.string());
}

// Reads every part of a set and returns the meshes, part by part.
std::vector<StandardMesh> read_all_parts(const fs::path& meta) {
    // The meta file tells which part ids exist, and each id is then loaded by its own call into a
    // mesh created in place at the end of the vector. Index 0 selects the first mesh of the set,
    // both for the reader here and in the last argument of read_trel_partition.
    TRELNativeInterface::MetaReader reader;
    reader.read_meta_file(meta.string());
    const auto mesh = reader.get_mesh_reader(0);
    std::vector<StandardMesh> parts;
    for (const std::int32_t id : mesh->get_part_ids()) {
        parts.emplace_back();
        read_trel_partition(parts.back(), meta.string(), id, 0);
    }
    return parts;
}

// Takes the number from the meta reader without loading any part into a mesh, so a wrong partition
// count shows up separately from wrong part contents.
std::size_t part_count(const fs::path& meta) {
    TRELNativeInterface::MetaReader reader;
    reader.read_meta_file(meta.string());
    return static_cast<std::size_t>(reader.get_mesh_reader(0)->get_num_parts());
}

// An OFF sphere: an octahedron refined `levels` times, its points pushed onto the sphere, faces outward.
std::string off_sphere(const std::array<double, 3>& centre, double radius, int levels) {
    // Starts from six points on the unit sphere and eight faces. Each level splits a face into
    // four, so the face count is 8 * 4^levels: 8, 32, 128, 512. The point counts that go with them
    // are 6, 18, 66, 258. Radius and centre are applied when the text is written, which lets the
    // refinement work on the unit sphere throughout.
    std::vector<std::array<double, 3>> points = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                                 {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
    std::vector<std::array<std::size_t, 3>> faces = {{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                                     {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    for (int level = 0; level < levels; ++level) {
        // Remembers the midpoint made for an edge during this level. Two faces share each edge,
        // and without the map each would add its own copy of the midpoint; the surface would then
        // look right but be open along every split edge, since neighbours are matched by index.
        std::map<std::pair<std::size_t, std::size_t>, std::size_t> middles;
        const auto middle = [&](std::size_t a, std::size_t b) {
            // The smaller index goes first because the two faces at an edge run it in opposite
            // directions; (2, 4) and (4, 2) have to find the same entry.
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            const auto found = middles.find(key);
            if (found != middles.end()) {
                return found->second;
            }
            std::array<double, 3> m;
            double length = 0.0;
            for (int i = 0; i < 3; ++i) {
                m[i] = (points[a][i] + points[b][i]) / 2.0;
                length += m[i] * m[i];
            }
            for (double& c : m) {
                // At this point length is still the sum of squares, so the root is taken here.
                // Dividing by it pushes the midpoint of the chord out to distance 1 from the
                // origin.
                c /= std::sqrt(length);
            }
            points.push_back(m);
            middles.emplace(key, points.size() - 1);
            return points.size() - 1;
        };
        std::vector<std::array<std::size_t, 3>> finer;
        for (const auto& f : faces) {
            const std::size_t ab = middle(f[0], f[1]);
            const std::size_t bc = middle(f[1], f[2]);
            const std::size_t ca = middle(f[2], f[0]);
            // Three corner triangles and the one in the middle, all listed in the turning
            // direction of the parent face. This is what keeps the refined sphere facing outward
            // like the octahedron it came from.
            finer.push_back({f[0], ab, ca});
            finer.push_back({ab, f[1], bc});
            finer.push_back({ca, bc, f[2]});
            finer.push_back({ab, bc, ca});
        }
        faces = finer;
    }
    std::ostringstream off;
    // Seventeen significant digits are enough for a double to come back from text unchanged, so a
    // shared point keeps one exact position for the program that reads the file.
    off.precision(17);
    off << "OFF\n" << points.size() << " " << faces.size() << " 0\n";
    for (const auto& p : points) {
        off << centre[0] + radius * p[0] << " " << centre[1] + radius * p[1] << " "
            << centre[2] + radius * p[2] << "\n";
    }
    for (const auto& f : faces) {
        off << "3 " << f[0] << " " << f[1] << " " << f[2] << "\n";
    }
    return off.str();
}

std::string fiber_matrix_input() {
    return OrvikTest::input_file_text(OrvikTest::square_cell("one fibre", {{0.5, 0.5, 0.3, 24}}, 1.0));
}

// ---- the table of drivers -----------------------------------------------------------------------------

std::set<std::string> set_files(const std::string& base) {
    // The pair of files that make up a plain set. The tow and matrix sets carry further files,
    // which matrix_mesh_files lists by hand.
    return {base + ".trelx", base + ".trelm"};
}

std::set<std::string> joined(std::initializer_list<std::set<std::string>> sets) {
    std::set<std::string> all;
    for (const auto& s : sets) {
        all.insert(s.begin(), s.end());
    }
    return all;
}

// One row of the table that EachWritesExactlyItsFilesAndLines works through. The inputs step runs
// before the program; the exit status, both streams and the folder listing are compared next, and
// check looks inside the files last. The function in check may be null, but the one in inputs is
// called without a test and has to be set.
struct DriverCase {
    std::string driver;
    // Fills the run folder (the scratch folder holds it as "run").
    std::function<void(const OrvikTest::ScratchDir&)> inputs;
    std::set<std::string> files; // what the run folder holds afterwards, inputs included
    std::string lines;           // standard output
    // Checks of what was written, in the run folder.
    std::function<void(const fs::path&)> check;
};

// Stands in for drivers that need nothing prepared, since the inputs member is called
// unconditionally and an empty std::function would throw.
void no_inputs(const OrvikTest::ScratchDir&) {}

void check_cube(const VtkGrid& cube, double shift) {
    // Six sides of 2 x 2 squares with two triangles each make 48 cells. The points are the 3 x 3 x
    // 3 grid without its centre, 27 - 1 = 26, so a node left unmerged along an edge of the cube
    // would raise the count.
    EXPECT_EQ(cube.cells.size(), 48u);
    EXPECT_EQ(cube.points.size(), 26u);
    EXPECT_TRUE(std::all_of(cube.types.begin(), cube.types.end(), [](int t) { return t == kVtkTriangle; }));
    EXPECT_TRUE(closed_and_consistent(cube));
    EXPECT_NEAR(enclosed_volume(cube), 1.0, 1e-12);
    // every point on the grid of [shift, shift + 1]^3 with spacing 0.5, and on the cube's boundary
    const auto grid_index = [shift](double c) { return std::lround((c - shift) / 0.5); };
    for (const auto& p : cube.points) {
        bool onBoundary = false;
        for (const double c : p) {
            const long k = grid_index(c);
            EXPECT_NEAR(c, shift + 0.5 * static_cast<double>(k), 1e-12);
            EXPECT_TRUE(k >= 0 && k <= 2) << c;
            onBoundary = onBoundary || k != 1;
        }
        EXPECT_TRUE(onBoundary);
    }
}

// Holds eleven of the twelve drivers. The remaining one, test_matrix_mesh, depends on tow files
// and has its own test further down. The expected text and file sets are exact, so a driver that
// gains a message or an output needs its row changed with it.
std::vector<DriverCase> driver_cases() {
    std::vector<DriverCase> cases;

    cases.push_back(
        {"test_fiber_matrix_mesh",
         [](const OrvikTest::ScratchDir& s) { s.write_file("run/Test.txt", fiber_matrix_input()); },
         {"Test.txt", "Test_Refined.vtk"},
         "",
         [](const fs::path& run) {
             const VtkGrid mesh = read_vtk(run / "Test_Refined.vtk");
             // The mesher decides how many triangles it makes, so a lower bound is tested here;
             // the element type and the domains are tested exactly.
             EXPECT_GT(mesh.cells.size(), 20u);
             // quadratic triangles, matrix (0) first, then the fibre (1)
             EXPECT_TRUE(std::all_of(mesh.types.begin(), mesh.types.end(), [](int t) { return t == 22; }));
             EXPECT_TRUE(std::is_sorted(mesh.domains.begin(), mesh.domains.end()));
             EXPECT_EQ(std::set<int>(mesh.domains.begin(), mesh.domains.end()), (std::set<int>{0, 1}));
         }});

    cases.push_back({"test_trel_round_trip", no_inputs,
                     joined({set_files("TrelTest"),
                             {"TrelTest.vtk", "TrelTestPartition0.vtk", "TrelTestPartition1.vtk",
                              "TrelTestPartition2.vtk", "TrelTestPartition3.vtk"}}),
                     "", [](const fs::path& run) {
                         // 4 x 4 x 1 H3D20N in four parts; every element lies in a part, and each part file
                         // holds what its part of the set holds.
                         EXPECT_EQ(part_count(run / "TrelTest.trelx"), 4u);
                         // Gathers element numbers over the four parts. Reaching 16 distinct
                         // numbers shows that no element of the 4 x 4 x 1 mesh was lost by the
                         // partitioning or the round trip.
                         std::set<std::uint32_t> elements;
                         for (int p = 0; p < 4; ++p) {
                             StandardMesh part;
                             read_trel_partition(part, (run / "TrelTest.trelx").string(), p, 0);
                             const VtkGrid file =
                                 read_vtk(run / ("TrelTestPartition" + std::to_string(p) + ".vtk"));
                             EXPECT_EQ(file.cells.size(), part.get_num_elements()) << p;
                             EXPECT_EQ(file.points.size(), part.get_num_nodes()) << p;
                             for (const auto& e : part.get_elements()) {
                                 EXPECT_EQ(e->get_type(), GeomType::H3D20N);
                                 elements.insert(e->get_number());
                             }
                         }
                         EXPECT_EQ(elements.size(), 16u);
                         EXPECT_EQ(read_vtk(run / "TrelTest.vtk").cells.size(), 16u);
                     }});

    // Two one-part sets of 2 x 2 x 2 hexahedra sharing the face x = 1.
    cases.push_back({"combine_trel_partitions",
                     [](const OrvikTest::ScratchDir& s) {
                         // The names also fix the order in which the driver has to report the
                         // sets: the expected output lists left before right.
                         write_set(block(0.0, 2, false), s.path() / "run" / "left");
                         write_set(block(1.0, 2, false), s.path() / "run" / "right");
                     },
                     joined({set_files("left"), set_files("right"), set_files("CombinedMesh")}),
                     "Combining: left.trelx\nCombining: right.trelx\n",
                     [](const fs::path& run) {
                         StandardMesh combined;
                         read_trel_partition(combined, (run / "CombinedMesh.trelx").string(), 0, 0);
                         EXPECT_EQ(combined.get_num_elements(), 16u);
                         // Each block has 3 x 3 x 3 = 27 nodes, and the 3 x 3 nodes of the common
                         // face must survive once, leaving 45. A driver that only put the meshes
                         // side by side would give 54 nodes with the same element count and
                         // volume.
                         EXPECT_EQ(combined.get_num_nodes(), 27u + 27u - 9u); // the shared face merged
                         double volume = 0.0;
                         for (const auto& e : combined.get_elements()) {
                             volume += OrvikTest::signed_volume(*e);
                         }
                         EXPECT_NEAR(volume, 2.0, 1e-12);
                     }});

    // The name of a set is everything before ".trelx", dots included.
    cases.push_back(
        {"convert_trel_mesh_to_quadratic",
         [](const OrvikTest::ScratchDir& s) {
             write_set(block(0.0, 2, false), s.path() / "run" / "cell.v2");
             write_set(block(0.0, 1, false), s.path() / "run" / "one");
         },
         joined({set_files("cell.v2"), set_files("one"), set_files("cell.v2_Quadratic"),
                 set_files("one_Quadratic")}),
         "Converting to quadratic: cell.v2.trelx\nFinished reading mesh.\nFinished making mesh "
         "quadratic.\nConverting to quadratic: one.trelx\nFinished reading mesh.\nFinished making "
         "mesh quadratic.\n",
         [](const fs::path& run) {
             // The counts are those of the linear input, 2 x 2 x 2 = 8 and 1, because the
             // conversion adds nodes and must leave the number of elements alone. The unit volume
             // shows that the added nodes have not bent the shape.
             for (const auto& [name, count] :
                  {std::pair<std::string, std::size_t>{"cell.v2", 8}, {"one", 1}}) {
                 StandardMesh mesh;
                 read_trel_partition(mesh, (run / (name + "_Quadratic.trelx")).string(), 0, 0);
                 EXPECT_EQ(mesh.get_num_elements(), count) << name;
                 double volume = 0.0;
                 for (const auto& e : mesh.get_elements()) {
                     EXPECT_EQ(e->get_type(), GeomType::H3D20N) << name;
                     EXPECT_LT(OrvikTest::midside_offset(*e), 1e-12) << name;
                     volume += OrvikTest::signed_volume(*e);
                 }
                 EXPECT_NEAR(volume, 1.0, 1e-12) << name;
             }
         }});

    // 6 x 6 x 6 quadratic hexahedra cut into up to 12 x 12 x 5 parts.
    cases.push_back(
        {"partition_trel_mesh",
         [](const OrvikTest::ScratchDir& s) { write_set(block(0.0, 6, true), s.path() / "run" / "Q"); },
         joined({set_files("Q"), set_files("Q_Partitioned")}),
         "Partitioning: Q.trelx\nFinished reading mesh.\n",
         [](const fs::path& run) {
             const std::vector<StandardMesh> parts = read_all_parts(run / "Q_Partitioned.trelx");
             // The cutting grid has 12 * 12 * 5 = 720 boxes, which caps the number of parts. How
             // many of them receive an element depends on the partitioner, so the lower bound is
             // loose.
             EXPECT_GT(parts.size(), 100u);
             EXPECT_LE(parts.size(), 720u);
             std::set<std::uint32_t> elements;
             for (const StandardMesh& part : parts) {
                 for (const auto& e : part.get_elements()) {
                     EXPECT_EQ(e->get_type(), GeomType::H3D20N);
                     elements.insert(e->get_number());
                 }
             }
             EXPECT_EQ(elements.size(), 216u);
             // With 216 distinct unsigned numbers and 215 as the largest, the numbers must be
             // exactly 0 to 215. Elements therefore kept a gapless global numbering instead of
             // restarting in each part.
             EXPECT_EQ(*elements.rbegin(), 215u);
         }});

    // The folder is a sibling of the run folder; other extensions and sub-folders are not listed.
    cases.push_back({"list_qyv_files",
                     [](const OrvikTest::ScratchDir& s) {
                         // This is a folder although its name ends in ".qyv", so a listing that
                         // looked at names alone would include it. The path has no "run/" in
                         // front, which places 12_TowMoved2 beside the run folder; the run folder
                         // itself has to stay empty.
                         s.make_dir("12_TowMoved2/sub.qyv");
                         // The names are picked for the sorting: plain text order would put tow10
                         // before tow2, while the expected output counts 1, 2, 10. The extension
                         // in capitals has to be accepted and printed as it is.
                         for (const char* name : {"tow10.qyv", "tow2.qyv", "tow1.QYV", "notes.txt"}) {
                             s.write_file(std::string("12_TowMoved2/") + name);
                         }
                     },
                     {},
                     "1 tow1.QYV\n2 tow2.qyv\n3 tow10.qyv\n",
                     nullptr});

    cases.push_back({"test_cube_difference",
                     no_inputs,
                     {"Cube1.vtk", "Cube2.vtk", "cubeDiff.vtk"},
                     "",
                     [](const fs::path& run) {
                         const VtkGrid cube1 = read_vtk(run / "Cube1.vtk");
                         const VtkGrid cube2 = read_vtk(run / "Cube2.vtk");
                         check_cube(cube1, 0.0);
                         check_cube(cube2, 0.2);
                         const VtkGrid difference = read_vtk(run / "cubeDiff.vtk");
                         EXPECT_TRUE(closed_and_consistent(difference));
                         // The second cube is moved by 0.2 along each axis, so the overlap is a
                         // cube of side 0.8 with volume 0.512 and 0.488 must remain. The tolerance
                         // comes from the operands as they were written, since the engine may
                         // shift surfaces slightly.
                         EXPECT_NEAR(enclosed_volume(difference), 1.0 - 0.8 * 0.8 * 0.8,
                                     difference_volume_bound(cube1, cube2));
                     }});

    cases.push_back({"test_ball_difference",
                     [](const OrvikTest::ScratchDir& s) {
                         s.write_file("run/ballA.off", off_sphere({0.0, 0.0, 0.0}, 1.0, 3));
                         s.write_file("run/ballB.off", off_sphere({0.7, 0.3, 0.1}, 0.6, 3));
                     },
                     {"ballA.off", "ballB.off", "ballA.vtk", "ballB.vtk", "ballDiff.vtk"},
                     "",
                     [](const fs::path& run) {
                         const VtkGrid a = read_vtk(run / "ballA.vtk");
                         const VtkGrid b = read_vtk(run / "ballB.vtk");
                         // Eight octahedron faces refined three times give 8 * 4^3 = 512
                         // triangles, so the reader and the VTK output dropped none.
                         EXPECT_EQ(a.cells.size(), 512u);
                         const VtkGrid difference = read_vtk(run / "ballDiff.vtk");
                         EXPECT_TRUE(closed_and_consistent(difference));
                         // B sticks out of A: A less B keeps more than A's volume less B's.
                         const double volume = enclosed_volume(difference);
                         // No exact volume is at hand for two faceted balls, so it is held between
                         // two bounds. The centres are about 0.77 apart: the balls overlap, which
                         // makes the result smaller than A, and B reaches to about 1.37 from A's
                         // centre, which leaves part of B outside A.
                         EXPECT_LT(volume, enclosed_volume(a));
                         EXPECT_GT(volume, enclosed_volume(a) - enclosed_volume(b));
                     }});

    // This driver prints nothing and writes nothing, so the test amounts to exit status 0, two
    // empty streams and an empty folder.
    cases.push_back({"test_periodic_boundary", no_inputs, {}, "", nullptr});

    cases.push_back({"test_transition_mesh", no_inputs, {"TransitionMesh.vtk"}, "", [](const fs::path& run) {
                         const VtkGrid mesh = read_vtk(run / "TransitionMesh.vtk");
                         // Counts cells by domain and then by VTK type, so one lookup answers how
                         // many cells of a kind a region holds. The .at() calls below throw if the
                         // file has fewer domain or type entries than cells.
                         std::map<int, std::map<int, std::size_t>> typesByDomain;
                         for (std::size_t c = 0; c < mesh.cells.size(); ++c) {
                             ++typesByDomain[mesh.domains.at(c)][mesh.types.at(c)];
                         }
                         // 20 x 20 x 5 and 6 x 6 x 2 quadratic hexahedra; quadratic pyramids and
                         // tetrahedra between them.
                         EXPECT_EQ(typesByDomain[0], (std::map<int, std::size_t>{{25, 2000}}));
                         EXPECT_EQ(typesByDomain[2], (std::map<int, std::size_t>{{25, 72}}));
                         EXPECT_EQ(typesByDomain[1].count(25), 0u);
                         // Type 27 is VTK's quadratic pyramid. One pyramid sits on each square of
                         // the two facing grids, 400 on the fine side and 36 on the coarse one,
                         // 436 together.
                         EXPECT_EQ(typesByDomain[1][27], 20u * 20u + 6u * 6u);
                         EXPECT_GT(typesByDomain[1][24], 0u);
                         // The lookups with [] above create an entry for any domain that is
                         // absent, so the size cannot be below three here. What this line rules
                         // out is a fourth domain.
                         EXPECT_EQ(typesByDomain.size(), 3u);
                         // coincident nodes merged: no point is written twice
                         std::set<std::array<double, 3>> distinct(mesh.points.begin(), mesh.points.end());
                         EXPECT_EQ(distinct.size(), mesh.points.size());
                     }});

    cases.push_back({"test_grid_mesh_output", no_inputs,
                     joined({set_files("GridMesh"),
                             {"GridMesh.vtk", "GridMesh.plt", "GridMesh.elemat", "GridMesh.orient"}}),
                     "", [](const fs::path& run) {
                         StandardMesh grid;
                         read_trel_partition(grid, (run / "GridMesh.trelx").string(), 0, 0);
                         EXPECT_EQ(grid.get_num_elements(), 128u);
                         for (const auto& e : grid.get_elements()) {
                             EXPECT_EQ(e->get_type(), GeomType::H3D8N);
                             EXPECT_EQ(e->get_domain(), 1u);
                             // turned about z by 90 degrees: still right-handed
                             EXPECT_GT(OrvikTest::signed_volume(*e), 0.0);
                         }
                         // the grid's first node (-1, -1, 0) turned to (1, -1, 0)
                         const auto& first = grid.get_first_node()->get_coords();
                         // A quarter turn about z sends (x, y) to (-y, x), which takes (-1, -1) to
                         // (1, -1). A turn in the wrong direction would give (-1, 1) and fail in
                         // both coordinates.
                         EXPECT_NEAR(first[0], 1.0, 1e-12);
                         EXPECT_NEAR(first[1], -1.0, 1e-12);
                         EXPECT_NEAR(first[2], 0.0, 1e-12);
                         EXPECT_EQ(read_vtk(run / "GridMesh.vtk").cells.size(), 128u);
                     }});

    return cases;
}

TEST(Drivers, EachWritesExactlyItsFilesAndLines) {
    for (const DriverCase& c : driver_cases()) {
        SCOPED_TRACE(c.driver);
        // A new folder for each row, because the listing is compared exactly and files left by an
        // earlier driver would count as extra output.
        OrvikTest::ScratchDir scratch;
        const fs::path run = scratch.make_dir("run");
        c.inputs(scratch);
        const OrvikTest::ProcessResult result = run_driver(run, {c.driver});
        // A failed ASSERT leaves the whole test function, so the rows after a driver with a wrong
        // status are not run. Streaming the error text shows the cause without starting the
        // program again by hand.
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, c.lines);
        EXPECT_EQ(files_in(run), c.files);
        if (c.check) {
            c.check(run);
        }
    }
}

// ---- test_matrix_mesh on tow cells ---------------------------------------------------------------------

// The progress lines of the tow surface stage, the tow volume stage (tow native sets on) and the matrix
// stage for the tow files (bare names, natural order).
std::string matrix_mesh_lines(const std::vector<std::string>& tows) {
    // The separate loops mirror the stages: the boundary adjustment goes over all tows first, then
    // the surfaces, then the volumes. The area table is reported once between the last two, so its
    // line stands outside the loops.
    std::string text;
    for (const auto& tow : tows) {
        text += "Adjusting nodes on boundary for tow file: " + tow + "\n";
    }
    for (const auto& tow : tows) {
        text += "Processing tow file: " + tow + "\n  Creating surface mesh for the tow.\n";
    }
    text += "Writing tow cross section area to: TowAreas.txt\n";
    for (const auto& tow : tows) {
        text += "Processing tow file: " + tow +
                "\n  Creating volume mesh for the tow.\n"
                "  Determining a fit for the tow path and local fiber volume fraction.\n"
                "  Assigning orientation and fiber volume fraction data.\n"
                "  Writing tow mesh to a TREL file.\n\n";
    }
    return text + "Extracting surface meshes of tows.\n"
                  "Building compatible surface meshes for unit cell boundaries.\n"
                  "Creating surface mesh for the matrix part of the unit cell.\n"
                  "Creating volume mesh for matrix.\n";
}

std::set<std::string> matrix_mesh_files(const std::vector<std::string>& tows) {
    std::set<std::string> files = {"TowAreas.txt", "MatrixMesh.trelx", "MatrixMesh.trelm",
                                   "MatrixMesh.treld"};
    for (const auto& tow : tows) {
        // Cuts the four characters of ".qyv", turning "tow1.qyv" into "tow1". The names passed in
        // must therefore have an extension of exactly that length.
        const std::string stem = tow.substr(0, tow.size() - 4);
        // Seven files belong to a tow, its input included, and four are shared by the cell. The
        // example cell with four tows thus ends with 4 * 7 + 4 = 32 files.
        files.insert({tow, stem + "_Surface.vtk", stem + "_Surface_Medials.txt", stem + ".trelx",
                      stem + ".trelm", stem + ".trelo", stem + ".treld"});
    }
    return files;
}

// The matrix set holds tetrahedra of domain 0 that, with the tows' own sets, fill the box of all their
// nodes; it carries the seven tow arrays.
void check_matrix_mesh(const fs::path& run, const std::vector<std::string>& tows) {
    StandardMesh matrix;
    read_trel_partition(matrix, (run / "MatrixMesh.trelx").string(), 0, 0);
    ASSERT_GT(matrix.get_num_elements(), 0u);
    // The bounds start inverted and far out, so the first node replaces both of them. They then
    // grow over the nodes of the matrix and the tows alike.
    std::array<double, 3> low = {1e300, 1e300, 1e300};
    std::array<double, 3> high = {-1e300, -1e300, -1e300};
    double volume = 0.0;
    // Applied to the matrix and afterwards to each tow mesh, adding to the same volume and the
    // same bounds. The box test at the end is meaningful only after every mesh has gone through
    // here.
    const auto add = [&](const StandardMesh& mesh) {
        for (const auto& e : mesh.get_elements()) {
            EXPECT_EQ(e->get_type(), GeomType::T3D4N);
            const double v = OrvikTest::signed_volume(*e);
            // Each element is checked by itself before it is added, since an inverted tetrahedron
            // would lower the sum and could hide an overlap elsewhere.
            EXPECT_GT(v, 0.0);
            volume += v;
        }
        for (const auto& n : mesh.get_nodes()) {
            for (int i = 0; i < 3; ++i) {
                low[i] = std::min(low[i], n->get_coords()[i]);
                high[i] = std::max(high[i], n->get_coords()[i]);
            }
        }
    };
    add(matrix);
    for (const auto& e : matrix.get_elements()) {
        EXPECT_EQ(e->get_domain(), 0u);
    }
    for (const auto& tow : tows) {
        StandardMesh towMesh;
        read_trel_partition(towMesh, (run / (tow.substr(0, tow.size() - 4) + ".trelx")).string(), 0, 0);
        add(towMesh);
    }
    const double box = (high[0] - low[0]) * (high[1] - low[1]) * (high[2] - low[2]);
    // The parts have to add up to the box that encloses them. A gap between a tow and the matrix
    // makes the sum too small and an overlap makes it too large. The tolerance is relative to the
    // box, so it suits both cell sizes.
    EXPECT_NEAR(volume, box, 1e-9 * box);

    TRELNativeInterface::MetaReader meta;
    meta.read_meta_file((run / "MatrixMesh.trelx").string());
    EXPECT_EQ(meta.get_common_data_outputs().size(), 7u);
}

TEST(Drivers, MatrixMeshOnTowCells) {
    struct Cell {
        std::string name;
        std::vector<std::string> generatorOptions; // empty: the committed example cell
        std::vector<std::string> tows;
    };
    const std::vector<Cell> cells = {
        {"example cell", {}, {"tow1.qyv", "tow2.qyv", "tow3.qyv", "tow4.qyv"}},
        {"four lens tows per direction",
         {"--tows-per-direction", "4", "--section", "lens", "--cell-size", "8"},
         {"tow1.qyv", "tow2.qyv", "tow3.qyv", "tow4.qyv", "tow5.qyv", "tow6.qyv", "tow7.qyv", "tow8.qyv"}},
    };
    for (const Cell& cell : cells) {
        SCOPED_TRACE(cell.name);
        OrvikTest::ScratchDir scratch;
        const fs::path run = scratch.make_dir("run");
        // Without options the committed tow files are copied in; otherwise the generator writes
        // straight into the run folder. It may leave nothing but the tow files there, because the
        // listing after the run is compared exactly.
        if (cell.generatorOptions.empty()) {
            for (const auto& tow : cell.tows) {
                fs::copy_file(fs::path(OrvikTest::source_dir()) / "examples" / tow, run / tow);
            }
        } else {
            std::vector<std::string> arguments = {OrvikTest::source_dir() + "/scripts/weave_cell.py", "-o",
                                                  run.string()};
            arguments.insert(arguments.end(), cell.generatorOptions.begin(), cell.generatorOptions.end());
            ASSERT_EQ(OrvikTest::run_python(arguments, true), 0);
        }
        const OrvikTest::ProcessResult result = run_driver(run, {"test_matrix_mesh"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out, matrix_mesh_lines(cell.tows));
        EXPECT_EQ(files_in(run), matrix_mesh_files(cell.tows));
        check_matrix_mesh(run, cell.tows);
    }
}

// ---- failures, folders without sets, the program's arguments ------------------------------------------

// A set of 2 x 2 x 1 parts.
void write_four_part_set(const fs::path& base) {
    StandardMesh mesh = block(0.0, 2, false);
    // The cut into 2 * 2 * 1 = 4 parts has to come before the writing, so that the set is stored
    // with the count of 4 that the failing drivers report.
    partition_geometric(mesh, 2, 2, 1);
    write_trel_files(mesh, base.string());
}

TEST(Drivers, FailuresExitOneWithTheCause) {
    struct Failure {
        std::string name;
        std::string driver;
        std::function<void(const OrvikTest::ScratchDir&)> inputs;
        std::string cause;           // text the message holds
        std::set<std::string> files; // the run folder afterwards
    };
    // Puts a usable set beside the one with four parts. The expected output is empty and no result
    // file appears, so a driver has to examine all the sets before it announces or converts the
    // first.
    const auto oneAndFourParts = [](const OrvikTest::ScratchDir& s) {
        write_set(block(0.0, 1, false), s.path() / "run" / "a");
        write_four_part_set(s.path() / "run" / "many");
    };
    const std::set<std::string> oneAndFourPartFiles = joined({set_files("a"), set_files("many")});
    const std::vector<Failure> failures = {
        {"no input file", "test_fiber_matrix_mesh", no_inputs, "Cannot find file Test.txt", {}},
        {"a malformed input file",
         "test_fiber_matrix_mesh",
         [](const OrvikTest::ScratchDir& s) { s.write_file("run/Test.txt", "4\n0 0\n1 x\n"); },
         "Test.txt",
         {"Test.txt"}},
        {"second ball missing",
         "test_ball_difference",
         [](const OrvikTest::ScratchDir& s) {
             // Supplies the first ball alone. The expected listing has no ballA.vtk, so the driver
             // must have read both inputs before it writes anything.
             s.write_file("run/ballA.off", off_sphere({0, 0, 0}, 1.0, 1));
         },
         "Cannot find file ballB.off",
         {"ballA.off"}},
        {"a set of four parts among the sets to combine", "combine_trel_partitions", oneAndFourParts,
         "many.trelx holds 4 parts; this driver reads sets of one part only.", oneAndFourPartFiles},
        {"a set of four parts among the sets to convert", "convert_trel_mesh_to_quadratic", oneAndFourParts,
         "many.trelx holds 4 parts; this driver reads sets of one part only.", oneAndFourPartFiles},
        {"a set of four parts among the sets to partition", "partition_trel_mesh", oneAndFourParts,
         "many.trelx holds 4 parts; this driver reads sets of one part only.", oneAndFourPartFiles},
        {"a meta file that is no JSON",
         "convert_trel_mesh_to_quadratic",
         [](const OrvikTest::ScratchDir& s) { s.write_file("run/broken.trelx", "not a meta file"); },
         "broken.trelx",
         {"broken.trelx"}},
        {"no tow files", "test_matrix_mesh", no_inputs, "No .qyv tow files were found in the directory", {}},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        OrvikTest::ScratchDir scratch;
        const fs::path run = scratch.make_dir("run");
        f.inputs(scratch);
        const OrvikTest::ProcessResult result = run_driver(run, {f.driver});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        // Searching backwards from position 0 can match only at the very start, so this tests that
        // the message begins with "error: " without scanning the rest of the text.
        EXPECT_EQ(result.err.rfind("error: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(f.cause), std::string::npos) << result.err;
        EXPECT_EQ(files_in(run), f.files);
    }
}

// The OFF text with the last two corners of every face swapped (the surface turned inside out).
std::string turned_inside_out(const std::string& off) {
    std::istringstream in(off);
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string first;
        std::size_t a = 0, b = 0, c = 0;
        // A line counts as a face when its first word is exactly "3" and three whole numbers
        // follow. The header, the counts and the points are copied as they are. As an example, "3
        // 0 6 8" becomes "3 0 8 6", which reverses the triangle's facing. Point lines starting
        // with the bare word "3" must not occur in the input, or they could be taken for faces.
        if (words >> first && first == "3" && words >> a >> b >> c) {
            out << "3 " << a << " " << c << " " << b << "\n";
        } else {
            out << line << "\n";
        }
    }
    return out.str();
}

// The two OFF surfaces in one (the second's faces after the first's, its corners shifted), and as many
// unused points as given after them.
std::string joined_off(const std::string& first, const std::string& second,
                       const std::vector<std::array<double, 3>>& unused = {}) {
    // Appends one surface to the shared lists. Points stay as lines of text, so their digits reach
    // the joined file unchanged, while face corners are parsed because they have to be moved by
    // shift. The leading corner count is read to step over it; the faces are taken to be
    // triangles.
    const auto read = [](const std::string& text, std::vector<std::string>& points,
                         std::vector<std::array<std::size_t, 3>>& faces, std::size_t shift) {
        std::istringstream in(text);
        std::string header;
        std::size_t pointCount = 0, faceCount = 0, edgeCount = 0;
        in >> header >> pointCount >> faceCount >> edgeCount;
        // Drops the line end left behind by the counts. Otherwise the first getline would return
        // an empty line as point 0 and the last point would be read as a face.
        in.ignore();
        for (std::size_t i = 0; i < pointCount; ++i) {
            std::string line;
            std::getline(in, line);
            points.push_back(line);
        }
        for (std::size_t i = 0; i < faceCount; ++i) {
            std::size_t corners = 0;
            std::array<std::size_t, 3> face{};
            in >> corners >> face[0] >> face[1] >> face[2];
            faces.push_back({face[0] + shift, face[1] + shift, face[2] + shift});
        }
    };
    std::vector<std::string> points;
    std::vector<std::array<std::size_t, 3>> faces;
    read(first, points, faces, 0);
    // The shift is passed by value, so it is the number of points of the first surface, fixed
    // before this call adds more. If the first has 66 points, corner 0 of the second becomes 66.
    read(second, points, faces, points.size());
    std::ostringstream off;
    off.precision(17);
    // The unused points go after the points of both surfaces and are included in the count. Placed
    // anywhere earlier, they would move the indices that the faces refer to.
    off << "OFF\n" << points.size() + unused.size() << " " << faces.size() << " 0\n";
    for (const std::string& p : points) {
        off << p << "\n";
    }
    for (const auto& p : unused) {
        off << p[0] << " " << p[1] << " " << p[2] << "\n";
    }
    for (const auto& f : faces) {
        off << "3 " << f[0] << " " << f[1] << " " << f[2] << "\n";
    }
    return off.str();
}

// Operands the boolean engine refuses: an inward ball, and a record of two balls that cross each
// other. The program exits with status 1 and the engine's report (written to standard error and the
// engine's log before the program's line); nothing reaches standard output; the files written before
// the difference stay.
TEST(Drivers, BallDifferenceRefusesAnInwardOrSelfCrossingBall) {
    // Each row replaces the second operand and keeps a sound first one. The two balls in one
    // record have centres about 0.32 apart with radii 0.5 and 0.4; that is less than the sum and
    // more than the difference of the radii, so their surfaces do cross and neither ball lies
    // inside the other.
    const struct {
        const char* name;
        std::string ballB;
        const char* refusal;
    } rows[] = {
        {"inward", turned_inside_out(off_sphere({0.5, 0, 0}, 0.5, 2)),
         "encloses no positive volume (inward or flat) as its second operand"},
        {"two balls crossing in one record",
         joined_off(off_sphere({0.5, 0, 0}, 0.5, 2), off_sphere({0.8, 0.1, 0}, 0.4, 2)),
         "a mesh that crosses itself as its second operand: an edge meeting a triangle at ("},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OrvikTest::ScratchDir scratch;
        const fs::path run = scratch.make_dir("run");
        scratch.write_file("run/ballA.off", off_sphere({0, 0, 0}, 1.0, 2));
        scratch.write_file("run/ballB.off", row.ballB);
        const OrvikTest::ProcessResult result = run_driver(run, {"test_ball_difference"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        // The line break in front of "error:" is part of the test: the engine's own report has to
        // come earlier on standard error, and the program's line has to start a new line after it.
        EXPECT_NE(result.err.find("\nerror: error at kerf/kerf"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(row.refusal), std::string::npos) << result.err;
        // Both operands were written as VTK files before the engine refused them, and the engine
        // added its log. The absence of ballDiff.vtk shows that no result was written.
        EXPECT_EQ(files_in(run), (std::set<std::string>{"ballA.off", "ballB.off", "ballA.vtk", "ballB.vtk",
                                                        "error_log.txt"}));
    }
}

// A point of ballA.off that no face uses, far away, neither sets the engine's grid nor enters its
// search: the difference is that of the ball without it, and nothing reaches standard output.
TEST(Drivers, BallDifferenceIgnoresAnUnusedFarPoint) {
    OrvikTest::ScratchDir scratch;
    const fs::path plain = scratch.make_dir("plain");
    const fs::path padded = scratch.make_dir("padded");
    const std::string ballA = off_sphere({0, 0, 0}, 1.0, 3);
    const std::string ballB = off_sphere({0.7, 0.3, 0.1}, 0.6, 3);
    scratch.write_file("plain/ballA.off", ballA);
    scratch.write_file("plain/ballB.off", ballB);
    // Joins ball A with a surface of no points and no faces, just to append the far point. If that
    // point counted, the scale rule in difference_volume_bound would give 2e-5 * 2^41, about
    // 4.4e7, which would swamp a ball of radius 1.
    scratch.write_file("padded/ballA.off", joined_off(ballA, "OFF\n0 0 0\n", {{1e12, 0.0, 0.0}}));
    scratch.write_file("padded/ballB.off", ballB);
    for (const fs::path& run : {plain, padded}) {
        const OrvikTest::ProcessResult result = run_driver(run, {"test_ball_difference"});
        ASSERT_TRUE(result.exited(0)) << result.describe();
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
    }
    const VtkGrid expected = read_vtk(plain / "ballDiff.vtk");
    const VtkGrid difference = read_vtk(padded / "ballDiff.vtk");
    EXPECT_TRUE(closed_and_consistent(difference));
    EXPECT_EQ(difference.cells.size(), expected.cells.size());
    EXPECT_NEAR(enclosed_volume(difference), enclosed_volume(expected), 1e-12);
}

// The cube surface does not depend on where its nodes happen to lie in memory: two runs, each in its own
// process, write the same bytes.
TEST(Drivers, CubeDifferenceWritesTheSameFilesEveryRun) {
    OrvikTest::ScratchDir scratch;
    const fs::path first = scratch.make_dir("first");
    const fs::path second = scratch.make_dir("second");
    for (const fs::path& dir : {first, second}) {
        const OrvikTest::ProcessResult run = run_driver(dir, {"test_cube_difference"});
        ASSERT_TRUE(run.exited(0)) << run.describe();
    }
    for (const char* name : {"Cube1.vtk", "Cube2.vtk", "cubeDiff.vtk"}) {
        // Comparing inside EXPECT_TRUE keeps a failure down to the file's name; EXPECT_EQ would
        // print both files in full.
        EXPECT_TRUE(read_text(first / name) == read_text(second / name)) << name;
    }
}

TEST(Drivers, FoldersWithoutSetsGetNothing) {
    for (const char* driver :
         {"combine_trel_partitions", "convert_trel_mesh_to_quadratic", "partition_trel_mesh"}) {
        SCOPED_TRACE(driver);
        OrvikTest::ScratchDir scratch;
        const fs::path run = scratch.make_dir("run");
        scratch.write_file("run/notes.txt", "no sets here");
        // A folder that carries the extension of a set. The drivers have to skip it without an
        // error, so the name alone cannot decide what counts as a set.
        scratch.make_dir("run/folder.trelx");
        const OrvikTest::ProcessResult result = run_driver(run, {driver});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(files_in(run), (std::set<std::string>{"folder.trelx", "notes.txt"}));
    }
}

TEST(Drivers, WithoutAKnownNameTheProgramListsTheDrivers) {
    // The expected text is built from the same table the program uses, so a new driver changes the
    // list in one place. The count below still has to be raised by hand, as a reminder to give the
    // driver a test.
    std::string usage = "usage: orvik_driver <driver>, one of:\n";
    for (const Driver& d : drivers()) {
        usage += std::string(d.name) + "\n";
    }
    EXPECT_EQ(drivers().size(), 12u);
    OrvikTest::ScratchDir scratch;
    const fs::path run = scratch.make_dir("run");
    // Near misses of a real name: its beginning, other capitals, a trailing space, and the right
    // name followed by a second argument. The match has to be exact and the name has to be the
    // sole argument.
    const std::vector<std::vector<std::string>> argumentLists = {{},
                                                                 {"--help"},
                                                                 {"test_cube"},
                                                                 {"Test_Cube_Difference"},
                                                                 {"test_cube_difference "},
                                                                 {"test_cube_difference", "extra"}};
    for (const std::vector<std::string>& arguments : argumentLists) {
        SCOPED_TRACE(testing::PrintToString(arguments));
        const OrvikTest::ProcessResult result = run_driver(run, arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, usage);
        EXPECT_TRUE(files_in(run).empty());
    }
}

// ---- the cube surface and the splitting of quadrilaterals ---------------------------------------------

template <class MeshT>
class DriverSurfaces : public ::testing::Test {};
using MeshForms = ::testing::Types<StandardMesh, FMMesh>;
// Runs each test below once for either mesh class, with TypeParam naming the class in use. The
// functions under test are therefore exercised with both.
TYPED_TEST_SUITE(DriverSurfaces, MeshForms);

TYPED_TEST(DriverSurfaces, CubeSurfaceIsClosedOutwardAndTheSameEveryTime) {
    TypeParam cube = create_cube_surface_mesh<TypeParam>();
    ASSERT_EQ(cube.get_num_elements(), 48u);
    EXPECT_EQ(cube.get_num_nodes(), 26u);
    EXPECT_DOUBLE_EQ(get_enclosed_volume(cube), 1.0);
    for (const auto& e : cube.get_elements()) {
        EXPECT_EQ(e->get_type(), GeomType::T2D3N);
        EXPECT_TRUE(e->get_orientations().empty());
    }
    // On a closed surface each edge belongs to two triangles. The positive volume above adds that
    // the surface as a whole faces outward, which the edge counts cannot tell.
    const auto uses = OrvikTest::count_edge_uses(cube.get_elements());
    EXPECT_TRUE(std::all_of(uses.begin(), uses.end(), [](const auto& u) { return u.second == 2; }));
    // The nodes must be numbered 0 to 25 in the order in which the mesh stores them.
    std::uint32_t k = 0;
    for (const auto& n : cube.get_nodes()) {
        EXPECT_EQ(n->get_number(), k++);
    }

    const TypeParam again = create_cube_surface_mesh<TypeParam>();
    auto a = cube.get_elements().begin();
    for (const auto& e : again.get_elements()) {
        // The two cubes own different node objects, so corners are compared by coordinates. The
        // comparison is exact and keeps the order of elements and corners, because the same cube
        // with its triangles in another order would already change the written file.
        std::vector<std::vector<double>> first;
        std::vector<std::vector<double>> second;
        for (std::size_t i = 0; i < 3; ++i) {
            first.push_back((*a)->get_connectivity()[i]->get_coords());
            second.push_back(e->get_connectivity()[i]->get_coords());
        }
        EXPECT_EQ(first, second);
        ++a;
    }
}

TYPED_TEST(DriverSurfaces, QuadrilateralsSplitInTwoTrianglesAppendedInOrder) {
    TypeParam mesh;
    std::vector<NodeTopology*> n;
    for (int i = 0; i < 8; ++i) {
        // Lays out two rows of four points: node i is at (i % 4, i / 4), with whole-number
        // division choosing the row. Nodes 0 to 3 have y = 0 and nodes 4 to 7 have y = 1, so node
        // 6 is at (2, 1).
        n.push_back(mesh.add_node(std::make_unique<NodeTopology>(
            std::vector<double>{static_cast<double>(i % 4), static_cast<double>(i / 4), 0.0})));
    }
    const auto add = [&mesh](GeomType type, std::vector<NodeTopology*> nodes, std::uint16_t domain) {
        auto* e = mesh.add_element();
        e->initialize(type, nodes, false, false);
        e->set_domain(domain);
        return e;
    };
    auto* q1 = add(GeomType::Q2D4N, {n[0], n[1], n[5], n[4]}, 3);
    for (int i = 0; i < 4; ++i) { // one orientation per node, each about z by 10 i degrees
        q1->get_orientations().push_back(Rotation(std::vector<double>{0, 0, 1}, 10.0 * i));
    }
    add(GeomType::T2D3N, {n[1], n[2], n[6]}, 5);
    auto* q2 = add(GeomType::Q2D4N, {n[2], n[3], n[7], n[6]}, 4);
    // One orientation for the whole element, in contrast to the four on the first quadrilateral.
    // It has no corner to follow and must reach both halves unchanged.
    q2->get_orientations().push_back(Rotation(std::vector<double>{1, 0, 0}, 30.0));
    // An element of a type that must be passed over, although it has four nodes like a
    // quadrilateral. Its nodes lie in one plane, which does no harm here because just its type,
    // nodes, domain and orientations are compared.
    add(GeomType::T3D4N, {n[0], n[1], n[2], n[4]}, 6);
    add(GeomType::POLYGON, {n[1], n[2], n[6], n[5]}, 7);
    const auto angleOf = [](const Rotation& r) { return r.get_quaternion(); };

    triangulate_quad_elements(mesh);

    struct Expected {
        GeomType type;
        std::vector<NodeTopology*> nodes;
        std::uint16_t domain;
        std::vector<std::array<double, 4>> orientations;
    };
    const auto z = [&angleOf](double degrees) {
        return angleOf(Rotation(std::vector<double>{0, 0, 1}, degrees));
    };
    const auto x30 = angleOf(Rotation(std::vector<double>{1, 0, 0}, 30.0));
    // A quadrilateral (a, b, c, d) becomes (a, b, c) in its old place and (c, d, a) at the end of
    // the mesh. The second halves follow in the order of their quadrilaterals, so five elements
    // grow to eight. Orientations given per node go with their corners: 0, 10, 20, 30 degrees turn
    // into 0, 10, 20 and 20, 30, 0.
    const std::vector<Expected> expected = {
        {GeomType::T2D3N, {n[0], n[1], n[5]}, 3, {z(0), z(10), z(20)}},
        {GeomType::T2D3N, {n[1], n[2], n[6]}, 5, {}},
        {GeomType::T2D3N, {n[2], n[3], n[7]}, 4, {x30}},
        {GeomType::T3D4N, {n[0], n[1], n[2], n[4]}, 6, {}},
        {GeomType::T2D3N, {n[1], n[2], n[6]}, 7, {}},
        {GeomType::T2D3N, {n[5], n[4], n[0]}, 3, {z(20), z(30), z(0)}},
        {GeomType::T2D3N, {n[7], n[6], n[2]}, 4, {x30}},
        {GeomType::T2D3N, {n[6], n[5], n[1]}, 7, {}},
    };
    ASSERT_EQ(mesh.get_num_elements(), expected.size());
    std::size_t k = 0;
    for (const auto& e : mesh.get_elements()) {
        SCOPED_TRACE("element " + std::to_string(k));
        EXPECT_EQ(e->get_type(), expected[k].type);
        // Compares node pointers, so the triangles must use the existing nodes of the mesh; copies
        // at the same coordinates would fail.
        EXPECT_EQ(e->get_connectivity(), expected[k].nodes);
        EXPECT_EQ(e->get_domain(), expected[k].domain);
        std::vector<std::array<double, 4>> orientations;
        for (const Rotation& r : e->get_orientations()) {
            orientations.push_back(angleOf(r));
        }
        EXPECT_EQ(orientations, expected[k].orientations);
        ++k;
    }

    // A mesh of triangles only is left as it is.
    const std::size_t before = mesh.get_num_elements();
    TypeParam triangles;
    // The comparisons act as 0 or 1 and give the corners (0, 0), (1, 0) and (0, 1).
    for (int i = 0; i < 3; ++i) {
        triangles.add_node(
            std::make_unique<NodeTopology>(std::vector<double>{1.0 * (i == 1), 1.0 * (i == 2), 0.0}));
    }
    std::vector<NodeTopology*> corners;
    for (const auto& node : triangles.get_nodes()) {
        corners.push_back(node.get());
    }
    triangles.add_element()->initialize(GeomType::T2D3N, corners, false, false);
    triangulate_quad_elements(triangles);
    ASSERT_EQ(triangles.get_num_elements(), 1u);
    EXPECT_EQ(triangles.get_first_element()->get_connectivity(), corners);
    // The second call worked on a different mesh, so the one split earlier must still have its
    // eight elements.
    EXPECT_EQ(mesh.get_num_elements(), before);
}

} // namespace drivers_test
