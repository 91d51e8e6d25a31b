// Tests of the fibre/matrix cross-section mesher. A table of cross-sections (square periodic cells with
// circular fibres, at two scales) is meshed and every result is checked by invariants: quadratic
// triangles of positive area, matrix before fibres, the cell's area kept, outline nodes on their
// circles, periodic sides that copy their partners node for node, conforming fibre outlines, no
// coincident nodes and no triangle above the area limit. Then the caller's area bound, the debug files,
// the helpers, and a table of malformed input (argument and file forms) that must throw coded errors.

#include "source/algorithms/meshcreationfibermatrix.h"

#include "common/utility/orvikexception.h"
#include "source/topology/geomtypes.h"
#include "source/topology/mesh.h"
#include "support/exceptiontext.h"
#include "support/fibermatrixcells.h"
#include "support/scratchdir.h"
#include "support/textfiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace OrvikMesh;
using namespace OrvikTest;

namespace meshcreationfibermatrix_test {

namespace fs = std::filesystem;

// Random layouts checked in the default run (the slow run checks more).
constexpr std::uint32_t kFastRandomLayouts = 200;

TEST(FiberMatrixMesh, CrossSectionTableKeepsTheInvariants) {
    for (const CrossSection& c : cross_section_table()) {
        const CrossSection before = c;
        const StandardMesh mesh = mesh_of(c, 0.0);
        check_invariants(c, mesh, area_limit_of(c));
        // The caller's lists are not changed.
        EXPECT_EQ(c.node_coords, before.node_coords) << c.name;
        EXPECT_EQ(c.boundary_segments, before.boundary_segments) << c.name;
        EXPECT_EQ(c.segment_markers, before.segment_markers) << c.name;
    }
}

// Next to the segments the triangulator leaves triangles whose refinement point would encroach a segment;
// these layouts (many of them had such a triangle above the limit before the mesher split segments) must
// keep every invariant, the area limit on the whole mesh included.
TEST(FiberMatrixMesh, RandomLayoutsKeepTheInvariants) {
    for (std::uint32_t seed = 1; seed <= kFastRandomLayouts; ++seed) {
        const CrossSection c = random_cell(seed);
        check_invariants(c, mesh_of(c, 0.0), area_limit_of(c));
        if (HasFailure()) {
            return; // the first failing layout is enough to reproduce
        }
    }
}

// Node coordinates and element connectivities by number, to compare two results.
std::pair<CoordList, std::vector<std::vector<std::uint32_t>>> canonical(const StandardMesh& mesh) {
    CoordList coords;
    for (const auto& n : mesh.get_nodes()) {
        coords.push_back(n->get_coords());
    }
    std::vector<std::vector<std::uint32_t>> elements;
    for (const auto& e : mesh.get_elements()) {
        std::vector<std::uint32_t> row{e->get_domain()};
        for (const NodeTopology* n : e->get_connectivity()) {
            row.push_back(n->get_number());
        }
        elements.push_back(row);
    }
    return {coords, elements};
}

TEST(FiberMatrixMesh, CallersAreaBoundOnlyTightensTheLimit) {
    const CrossSection c = square_cell("one centred fibre", {{0.5, 0.5, 0.3, 24}}, 1.0);
    const double limit = area_limit_of(c);
    const auto reference = canonical(mesh_of(c, 0.0));
    // 0, -1, the limit itself and anything above it give the limit pi r^2 / 20.
    for (const double max_area : {-1.0, limit, 1.5 * limit, 100.0}) {
        EXPECT_EQ(canonical(mesh_of(c, max_area)), reference) << "max_area " << max_area;
    }
    // Just below the limit and well below it, the caller's value holds.
    for (const double max_area : {0.999 * limit, 0.25 * limit}) {
        const StandardMesh mesh = mesh_of(c, max_area);
        check_invariants(c, mesh, max_area);
    }
    EXPECT_GT(mesh_of(c, 0.25 * limit).get_num_elements(), 2 * reference.second.size());
}

TEST(FiberMatrixMesh, BothMeshFormsGiveTheSameMesh) {
    const CrossSection c = square_cell(
        "three fibres", {{0.27, 0.3, 0.18, 20}, {0.72, 0.35, 0.18, 20}, {0.5, 0.76, 0.11, 16}}, 1.0);
    FMMesh fm;
    create_fiber_matrix_mesh(fm, c.node_coords, c.boundary_segments, c.segment_markers,
                             c.periodic_marker_pairs, c.periodic_offsets, c.fiber_centers, c.fiber_radii,
                             c.internal_coords, 0.0, 28.6);
    const StandardMesh standard = mesh_of(c, 0.0);
    ASSERT_EQ(fm.get_num_nodes(), standard.get_num_nodes());
    ASSERT_EQ(fm.get_num_elements(), standard.get_num_elements());
    auto n = standard.get_nodes().begin();
    for (const auto& node : fm.get_nodes()) {
        EXPECT_EQ(node->get_coords(), (*n++)->get_coords());
    }
}

// A fibre may cross a periodic side where its copies across the pairs make it whole: the cell is meshed
// with the fibre's parts on either side, the sides copying each other node for node; the parts of each
// fibre add up to its circle.
TEST(FiberMatrixMesh, FibresCrossingPeriodicSidesAreMeshedWhole) {
    for (const CrossSection& unit : crossing_cells()) {
        for (const double scale : {1.0, 1e-3}) {
            SCOPED_TRACE(unit.name + ", scale " + std::to_string(scale));
            CrossSection c = unit;
            for (CoordList* points :
                 {&c.node_coords, &c.periodic_offsets, &c.fiber_centers, &c.internal_coords}) {
                for (auto& p : *points) {
                    p[0] *= scale;
                    p[1] *= scale;
                }
            }
            for (double& r : c.fiber_radii) {
                r *= scale;
            }
            c.size = scale;
            const StandardMesh mesh = mesh_of(c, 0.0);
            ASSERT_GT(mesh.get_num_elements(), 0u);
            double area[2] = {0.0, 0.0};
            for (const auto& e : mesh.get_elements()) {
                ASSERT_EQ(e->get_type(), GeomType::T2D6N);
                const double a = corner_area(*e);
                EXPECT_GT(a, 0.0) << "element " << e->get_number();
                area[e->get_domain() == 1 ? 1 : 0] += a;
            }
            const double cell = scale * scale;
            EXPECT_NEAR(area[0] + area[1], cell, 1e-9 * cell);
            // Each listed fibre's parts make one circle, less what the inscribed polygons of at least 12
            // sides lose (under 5 %): a copy counts once, by its centre moved into the cell.
            double circles = 0.0;
            std::set<std::pair<long long, long long>> counted;
            for (std::size_t f = 0; f < c.fiber_radii.size(); ++f) {
                const double r = c.fiber_radii[f];
                const auto key =
                    std::make_pair(std::llround(1e9 * std::remainder(c.fiber_centers[f][0], scale) / scale),
                                   std::llround(1e9 * std::remainder(c.fiber_centers[f][1], scale) / scale));
                if (counted.insert(key).second) {
                    circles += std::numbers::pi * r * r;
                }
            }
            EXPECT_LE(area[1], circles);
            EXPECT_GE(area[1], 0.95 * circles);
            EXPECT_EQ(coincident_nodes(mesh, 1e-9 * scale), "");
            const double tol = 1e-12 * scale;
            for (int axis = 0; axis < 2; ++axis) {
                const auto sideA = nodes_on_line(mesh, axis, 0.0, tol);
                const auto sideB = nodes_on_line(mesh, axis, scale, tol);
                ASSERT_EQ(sideA.size(), sideB.size()) << "axis " << axis;
                for (std::size_t i = 0; i < sideA.size(); ++i) {
                    EXPECT_NEAR(sideB[i][1 - axis], sideA[i][1 - axis], tol)
                        << "axis " << axis << ", node " << i;
                }
            }
        }
    }
}

// ---- file form and debug files ----------------------------------------------------------------------------

// Sets the debug flag for one scope.
class DebugFlag {
public:
    explicit DebugFlag(bool on) : m_saved(MeshCreationFiberMatrix::get_output_debug_flag()) {
        MeshCreationFiberMatrix::set_output_debug_flag(on);
    }
    ~DebugFlag() { MeshCreationFiberMatrix::set_output_debug_flag(m_saved); }
    DebugFlag(const DebugFlag&) = delete;
    DebugFlag& operator=(const DebugFlag&) = delete;

private:
    bool m_saved;
};

TEST(FiberMatrixMesh, FileFormMeshesWithTheDefaultsAndDebugFilesFollowTheFlag) {
    const CrossSection c = square_cell(
        "three fibres", {{0.27, 0.3, 0.18, 20}, {0.72, 0.35, 0.18, 20}, {0.5, 0.76, 0.11, 16}}, 1.0);
    const std::set<std::string> debugFiles = {"0_ExternalInput.vtk",
                                              "1_1_MeshToGetBoundary.vtk",
                                              "1_2_ExtractedBoundaryMesh.vtk",
                                              "2_1_MeshToGetBoundary.vtk",
                                              "2_2_ExtractedBoundaryMesh.vtk",
                                              "3_AdjustedBoundaries.vtk",
                                              "4_TotalBoundary.vtk",
                                              "4_2_InternalCoords.txt",
                                              "5_MatrixMesh.vtk",
                                              "6_FiberMesh.vtk"};
    EXPECT_FALSE(MeshCreationFiberMatrix::get_output_debug_flag()) << "the flag starts false";
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug flag set" : "debug flag clear");
        OrvikTest::ScratchDir scratch;
        const fs::path input = scratch.write_file("section.txt", input_file_text(c));
        const fs::path run = scratch.make_dir("run");
        const OrvikTest::WorkingDirGuard inRun(run);
        const DebugFlag flag(debug);

        StandardMesh fromFile;
        create_fiber_matrix_mesh(fromFile, input.string());
        // The file form is the argument form with max_area -1 and min_angle 28.6.
        EXPECT_EQ(canonical(fromFile), canonical(mesh_of(c, -1.0, 28.6)));
        check_invariants(c, fromFile, area_limit_of(c));

        EXPECT_EQ(files_in(run), debug ? debugFiles : std::set<std::string>{});
        if (debug) {
            EXPECT_EQ(OrvikTest::read_text(run / "4_2_InternalCoords.txt"),
                      "x_coord,y_coord\n0.27, 0.3\n0.72, 0.35\n0.5, 0.76\n");
            // The input as line elements: one per segment.
            EXPECT_NE(OrvikTest::read_text(run / "0_ExternalInput.vtk").find("CELLS 60 180"),
                      std::string::npos);
        }
    }
}

// Files whose numbers are written with few digits are checked exactly where the numbers decide (sides,
// gaps) and at their precision only where a rounded number cannot be exact (outline points on their
// circles, periodic offsets against their sides):
//   one decimal: a fibre of radius 0.3 in the centre of the unit cell, outlined by the four points of its
//     circle on the axes, 0.2 clear of every side;
//   eight digits: the 24-gon of radius 0.3 whose left-to-right offset is written 1.00000001, within the
//     precision of its sides; the right side is then the left side's copy moved by 1, as the sides stand.
TEST(FiberMatrixMesh, FilesOfFewDigitsMesh) {
    const std::string oneDecimal = "8\n0 0\n1 0\n1 1\n0 1\n0.8 0.5\n0.5 0.8\n0.2 0.5\n0.5 0.2\n"
                                   "8\n0 1\n1 2\n2 3\n3 0\n4 5\n5 6\n6 7\n7 4\n"
                                   "8\n-1 -2 -3 -4 1 1 1 1\n"
                                   "2\n-4 -2\n-1 -3\n1 0\n0 1\n"
                                   "1\n0.5 0.5\n0.3\n0.5 0.5\n";
    const CrossSection diamond = square_cell("one decimal", {{0.5, 0.5, 0.3, 4}}, 1.0);
    const CrossSection polygon = square_cell("eight digits", {{0.5, 0.5, 0.3, 24}}, 1.0);
    std::ostringstream eightDigits;
    {
        eightDigits.precision(8);
        std::istringstream in(input_file_text(polygon));
        std::vector<std::string> words;
        for (std::string word; in >> word;) {
            words.push_back(word);
        }
        // The first offset follows the two pairs, after the points, segments and markers.
        const std::size_t firstOffset = 1 + 2 * polygon.node_coords.size() + 1 +
                                        2 * polygon.boundary_segments.size() + 1 +
                                        polygon.segment_markers.size() + 1 + 4;
        ASSERT_EQ(words.at(firstOffset), "1");
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (i == firstOffset) {
                eightDigits << "1.00000001\n";
            } else if (words[i].find('.') != std::string::npos || words[i].find('e') != std::string::npos) {
                eightDigits << std::stod(words[i]) << "\n";
            } else {
                eightDigits << words[i] << "\n";
            }
        }
    }
    OrvikTest::ScratchDir scratch;
    for (const auto& [c, text] :
         {std::make_pair(diamond, oneDecimal), std::make_pair(polygon, eightDigits.str())}) {
        SCOPED_TRACE(c.name);
        const std::string file = scratch.write_file("section.txt", text).string();
        StandardMesh mesh;
        ASSERT_NO_THROW(create_fiber_matrix_mesh(mesh, file));
        check_invariants(c, mesh, area_limit_of(c));
    }
}

// The debug files show the caller's lengths, also where the mesher works on the cell scaled by a power
// of two (a cell of micrometres).
TEST(FiberMatrixMesh, DebugFilesOfAScaledCellShowTheCallersLengths) {
    const CrossSection c = square_cell("micrometres", {{0.5, 0.5, 0.25, 16}}, 1e-6);
    OrvikTest::ScratchDir scratch;
    const fs::path run = scratch.make_dir("run");
    const OrvikTest::WorkingDirGuard inRun(run);
    const DebugFlag flag(true);
    const StandardMesh mesh = mesh_of(c, 0.0);
    check_invariants(c, mesh, area_limit_of(c));
    EXPECT_EQ(OrvikTest::read_text(run / "4_2_InternalCoords.txt"), "x_coord,y_coord\n5e-07, 5e-07\n");
    const std::string vtkText = OrvikTest::read_text(run / "6_FiberMesh.vtk");
    EXPECT_NE(vtkText.find("e-07"), std::string::npos);
    EXPECT_EQ(vtkText.find("e+"), std::string::npos);
}

// ---- helpers
// ------------------------------------------------------------------------------------------------

TEST(FiberMatrixMesh, SegmentMeshAndColourHelpers) {
    const StandardMesh segments = create_segment_mesh({{0, 0}, {1, 0}, {1, 1}, {0, 1}},
                                                      {{0, 1}, {1, 2}, {2, 3}, {3, 0}}, {-1, -99, 2, 0});
    ASSERT_EQ(segments.get_num_elements(), 4u);
    std::vector<int> domains;
    for (const auto& e : segments.get_elements()) {
        EXPECT_EQ(e->get_type(), GeomType::L1D2N);
        domains.push_back(e->get_domain());
    }
    EXPECT_EQ(domains, (std::vector<int>{99, 1, 0, 0}));

    const CrossSection c = square_cell("one centred fibre", {{0.5, 0.5, 0.3, 24}}, 1.0);
    const StandardMesh mesh = mesh_of(c, 0.0);
    const std::size_t nodes = mesh.get_num_nodes();
    const auto colors = get_element_colors(mesh, nodes + 1);
    const auto vertices = get_triangle_vertices(mesh, nodes + 1);
    ASSERT_EQ(colors.size(), mesh.get_num_elements());
    ASSERT_EQ(vertices.size(), mesh.get_num_elements());
    std::size_t i = 0;
    for (const auto& e : mesh.get_elements()) {
        const std::vector<double> expected =
            e->get_domain() == 1 ? std::vector<double>{0, 0, 1, 1} : std::vector<double>{1, 0, 0, 0.5};
        EXPECT_EQ(colors[i], expected);
        ASSERT_EQ(vertices[i].size(), 6u);
        for (std::size_t k = 0; k < 6; ++k) {
            EXPECT_EQ(vertices[i][k], e->get_connectivity()[k]->get_coords());
        }
        ++i;
    }
    // A mesh with exactly as many nodes as the limit, or more, gives nothing.
    EXPECT_TRUE(get_element_colors(mesh, nodes).empty());
    EXPECT_TRUE(get_triangle_vertices(mesh, nodes).empty());
    EXPECT_TRUE(get_element_colors(mesh, 1).empty());
}

// ---- malformed input
// ----------------------------------------------------------------------------------------

TEST(FiberMatrixMesh, MalformedArgumentsAreRefusedBeforeAnyWork) {
    const CrossSection good = square_cell("one fibre", {{0.5, 0.5, 0.3, 12}}, 1.0);
    struct Case {
        const char* name;
        std::function<void(CrossSection&)> spoil;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"marker missing", [](CrossSection& c) { c.segment_markers.pop_back(); },
         "There are 15 segment markers for 16 segments"},
        {"offset missing", [](CrossSection& c) { c.periodic_offsets.pop_back(); },
         "1 periodic offsets for 2"},
        {"radius missing", [](CrossSection& c) { c.fiber_radii.clear(); }, "0 radii"},
        {"interior point extra",
         [](CrossSection& c) {
             c.internal_coords.push_back({0.1, 0.1});
         },
         "2 interior points"},
        {"no fibre",
         [](CrossSection& c) {
             c.fiber_centers.clear();
             c.fiber_radii.clear();
             c.internal_coords.clear();
         },
         "No fibre is given"},
        {"zero radius", [](CrossSection& c) { c.fiber_radii[0] = 0.0; }, "Fibre 0 has the radius 0"},
        {"radius NaN", [](CrossSection& c) { c.fiber_radii[0] = std::nan(""); },
         "Fibre 0 has the radius nan"},
        {"index past the points", [](CrossSection& c) { c.boundary_segments[5][1] = 16; },
         "Segment 5 names point 16, but there are 16 points."},
        {"negative index", [](CrossSection& c) { c.boundary_segments[0][0] = -1; },
         "Segment 0 names point -1"},
        {"segment of three", [](CrossSection& c) { c.boundary_segments[2].push_back(3); },
         "Segment 2 has 3 entries"},
        {"marker 0", [](CrossSection& c) { c.segment_markers[1] = 0; }, "Segment 1 has the marker 0"},
        {"marker naming no fibre", [](CrossSection& c) { c.segment_markers[6] = 2; },
         "Segment 6 has the marker 2, which names fibre 1, but there are 1 fibres."},
        {"point of one coordinate", [](CrossSection& c) { c.node_coords[3] = {0.0}; },
         "Point 3 has 1 coordinates instead of 2."},
        {"infinite point", [](CrossSection& c) { c.node_coords[3][1] = INFINITY; },
         "Point 3 has a coordinate that is not finite."},
        {"pair of one", [](CrossSection& c) { c.periodic_marker_pairs[1] = {-1}; }, "Periodic pair 1 has 1"},
        {"centre of three", [](CrossSection& c) { c.fiber_centers[0].push_back(0.0); },
         "Fibre centre 0 has 3"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CrossSection c = good;
        k.spoil(c);
        OrvikTest::expect_orvik_error([&] { mesh_of(c, 0.0); }, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                                      {k.text, "function create_fiber_matrix_mesh"});
    }
    // The output mesh must be empty.
    StandardMesh used;
    used.add_node(std::vector<double>{0.0, 0.0});
    OrvikTest::expect_orvik_error(
        [&] {
            create_fiber_matrix_mesh(used, good.node_coords, good.boundary_segments, good.segment_markers,
                                     good.periodic_marker_pairs, good.periodic_offsets, good.fiber_centers,
                                     good.fiber_radii, good.internal_coords, 0.0, 28.6);
        },
        OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, {"The output mesh must be empty, but it holds 1 nodes"});
    EXPECT_EQ(used.get_num_elements(), 0u);
}

TEST(FiberMatrixMesh, MalformedFilesGiveCodedErrors) {
    const CrossSection good = square_cell("one fibre", {{0.5, 0.5, 0.3, 6}}, 1.0);
    const std::string text = input_file_text(good);
    // "10\n0 0\n..." : the first token is the point count.
    const auto replace_first = [&](const std::string& from, const std::string& to) {
        std::string t = text;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    struct Case {
        const char* name;
        std::string text;
        OrvikErrorCode code;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"empty file", "", OrvikErrorCode::ERR_GENERAL_PROBLEM_IN_FILE,
         "the file ends before the point count."},
        {"truncated", text.substr(0, text.size() / 2), OrvikErrorCode::ERR_GENERAL_PROBLEM_IN_FILE,
         "the file ends before"},
        {"no interior point", text.substr(0, text.rfind("0.5 0.5")),
         OrvikErrorCode::ERR_GENERAL_PROBLEM_IN_FILE, "the file ends before fibre interior point 0."},
        {"a word for a number", replace_first("\n1 0\n", "\none 0\n"),
         OrvikErrorCode::ERR_GENERAL_PROBLEM_IN_FILE, "point 1: expected a number, found \"one\"."},
        {"a fraction for an index", replace_first("\n10\n0 1\n", "\n10\n0.5 1\n"),
         OrvikErrorCode::ERR_GENERAL_PROBLEM_IN_FILE, "segment 0: expected an integer, found \"0.5\"."},
        {"negative count", "-3\n", OrvikErrorCode::ERR_GENERAL_PROBLEM_IN_FILE,
         "the point count: expected a count (an integer of at least 0), found \"-3\"."},
        {"count beyond the file", "100000000000 0 0\n", OrvikErrorCode::ERR_GENERAL_PROBLEM_IN_FILE,
         "the point count: 100000000000 items of 2 numbers cannot fit in the rest of the file."},
        {"more markers than segments", replace_first("\n10\n-1 ", "\n11\n-1 "),
         OrvikErrorCode::ERR_GENERAL_PROBLEM_IN_FILE,
         "the marker count 11 differs from the segment count 10."},
        {"text after the end", text + "7\n", OrvikErrorCode::ERR_GENERAL_PROBLEM_IN_FILE,
         "more text after the last fibre interior point: found \"7\"."},
        {"infinite coordinate", replace_first("\n1 0\n", "\ninf 0\n"),
         OrvikErrorCode::ERR_GENERAL_PROBLEM_IN_FILE, "point 1: expected a finite number, found \"inf\"."},
        {"index past the points", replace_first("\n10\n0 1\n", "\n10\n0 10\n"),
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "Segment 0 names point 10, but there are 10 points."},
        {"marker naming no fibre", replace_first("\n-1 -2 -3 -4 1", "\n-1 -2 -3 -4 3"),
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "Segment 4 has the marker 3"},
    };
    OrvikTest::ScratchDir scratch;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const fs::path file = scratch.write_file("section.txt", k.text);
        StandardMesh mesh;
        OrvikTest::expect_orvik_error(
            [&] { create_fiber_matrix_mesh(mesh, file.string()); }, k.code,
            {"File " + file.string() + ": ", k.message, "function create_fiber_matrix_mesh"});
        EXPECT_EQ(mesh.get_num_elements(), 0u);
    }
    // A missing file.
    StandardMesh mesh;
    const std::string missing = (scratch.path() / "missing.txt").string();
    EXPECT_TRUE(
        OrvikTest::throws_orvik([&] { create_fiber_matrix_mesh(mesh, missing); },
                                OrvikErrorCode::ERR_COULDNT_OPEN_STREAM, "Cannot find file " + missing,
                                "source/algorithms/meshcreationfibermatrix", "create_fiber_matrix_mesh"));
}

TEST(FiberMatrixMesh, EmptyMatrixTriangulationThrowsTheReportedError) {
    // A cross-section that is all fibre: the fibre's outline is the cell's outline, so its hole leaves
    // no matrix triangle.
    CrossSection c;
    c.node_coords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    c.boundary_segments = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
    c.segment_markers = {1, 1, 1, 1};
    c.fiber_centers = {{0.5, 0.5}};
    c.fiber_radii = {std::sqrt(0.5)};
    c.internal_coords = {{0.5, 0.5}};
    StandardMesh mesh;
    try {
        create_refined_quadratic_mesh(mesh, c.node_coords, c.boundary_segments, c.segment_markers,
                                      c.fiber_centers, c.fiber_radii, c.internal_coords, 0.01, 28.6);
        ADD_FAILURE() << "nothing thrown";
    } catch (const OrvikException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Something caused the matrix mesh fail in triangle.  If this continues to happen, call "
                  "MeshCreationFiberMatrix::set_output_debug_flag(bool) before creating the mesh to get more "
                  "information.\n\t\tOrvikErrorCode::ERR_GENERAL occured in \n\t\t"
                  "algorithms/meshcreationfibermatrix:519 in\n\t\t function create_refined_quadratic_mesh");
    }
    EXPECT_EQ(mesh.get_num_elements(), 0u) << "no fibre mesh is made";
}

// Two fibres a few units in the last place apart, their boundary refined twice as the mesher does it
// (the new fibre points put back on their circles in between): where the refinement's split points round
// onto vertices, the triangulator ends with its error, never with a signal (its refinement read a face
// that was not there). The mesher itself refuses such gaps before any work.
TEST(FiberMatrixMesh, BoundaryRefinementOfFibresUnitsApartEndsInAnError) {
    for (const double gap : {4.4e-16, 1.1e-15, 2.2e-15}) {
        SCOPED_TRACE("gap " + std::to_string(gap));
        CrossSection c = square_cell("", {{0.3, 0.5, 0.2, 24}, {0.7 + gap, 0.5, 0.2, 24}}, 1.0);
        const auto refine_twice = [&c] {
            for (int iteration = 1; iteration <= 2; ++iteration) {
                extract_fiber_matrix_boundary(c.node_coords, c.boundary_segments, c.segment_markers,
                                              c.periodic_marker_pairs, c.periodic_offsets, iteration,
                                              area_limit_of(c), 28.6);
                for (std::size_t s = 0; s < c.boundary_segments.size(); ++s) {
                    if (c.segment_markers[s] <= 0) {
                        continue;
                    }
                    const auto f = static_cast<std::size_t>(c.segment_markers[s] - 1);
                    for (const int index : c.boundary_segments[s]) {
                        auto& p = c.node_coords[static_cast<std::size_t>(index)];
                        const double dx = p[0] - c.fiber_centers[f][0];
                        const double dy = p[1] - c.fiber_centers[f][1];
                        const double length = std::sqrt(dx * dx + dy * dy);
                        p = {c.fiber_centers[f][0] + c.fiber_radii[f] * dx / length,
                             c.fiber_centers[f][1] + c.fiber_radii[f] * dy / length};
                    }
                }
            }
        };
        testing::internal::CaptureStderr();
        try {
            refine_twice();
        } catch (const OrvikException& e) {
            EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_GENERAL);
            EXPECT_NE(std::string(e.what()).find("A critical error occurred in Triangle."),
                      std::string::npos);
        }
        testing::internal::GetCapturedStderr();
    }
}

TEST(FiberMatrixMesh, BoundaryExtractionCopiesSideAOntoSideB) {
    // A unit square whose left side (marker -4) is copied onto the right side (-2); the right side's own
    // points (here an extra one at (1, 0.3)) are dropped.
    CoordList points = {{0, 0}, {1, 0}, {1, 0.3}, {1, 1}, {0, 1}, {0.5, 0.5}, {0.6, 0.5}, {0.55, 0.6}};
    Pairs segments = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {5, 6}, {6, 7}, {7, 5}};
    std::vector<int> markers = {-1, -2, -2, -3, -4, 1, 1, 1};
    extract_fiber_matrix_boundary(points, segments, markers, {{-4, -2}}, {{1.0, 0.0}}, 1, 0.01, 28.6);
    ASSERT_EQ(segments.size(), markers.size());
    std::vector<std::pair<double, double>> left;
    std::vector<std::pair<double, double>> right;
    for (std::size_t s = 0; s < segments.size(); ++s) {
        const auto& a = points[static_cast<std::size_t>(segments[s][0])];
        const auto& b = points[static_cast<std::size_t>(segments[s][1])];
        ASSERT_NE(markers[s], 0);
        if (markers[s] == -4) {
            left.emplace_back(std::min(a[1], b[1]), std::max(a[1], b[1]));
            EXPECT_EQ(a[0], 0.0);
            EXPECT_EQ(b[0], 0.0);
        } else if (markers[s] == -2) {
            right.emplace_back(std::min(a[1], b[1]), std::max(a[1], b[1]));
            EXPECT_EQ(a[0], 1.0);
            EXPECT_EQ(b[0], 1.0);
            // The copy runs the other way: downwards when the left side runs upwards.
        }
    }
    std::sort(left.begin(), left.end());
    std::sort(right.begin(), right.end());
    EXPECT_GT(left.size(), 1u) << "the left side was split";
    EXPECT_EQ(left, right);
    for (const auto& p : points) {
        EXPECT_FALSE(p[0] == 1.0 && p[1] == 0.3) << "a point of side b survived";
    }
    // No point is left unused or doubled.
    std::vector<int> uses(points.size(), 0);
    for (const auto& s : segments) {
        ++uses[static_cast<std::size_t>(s[0])];
        ++uses[static_cast<std::size_t>(s[1])];
    }
    for (std::size_t i = 0; i < uses.size(); ++i) {
        EXPECT_EQ(uses[i], 2) << "point " << i << " is not on one closed loop";
    }
}

} // namespace meshcreationfibermatrix_test
