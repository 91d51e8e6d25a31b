// Tests of the tow surface stage of the textile pipeline (create_tow_surface_meshes and its variant
// without modification) on unit cells written at test time by scripts/weave_cell.py: every tow becomes a
// closed, edge-manifold, outward-oriented triangle surface enclosing the scaled (and narrowed) volume of
// its file, the end caps lie on the unit-cell faces, the tows fill the cell in the fabric plane and the
// stack lies in its band across the thickness; the orientation cases of outOfPlaneDirection, medial
// points listed towards decreasing coordinates, the surface and medial outputs, the debug files, the
// progress lines, unmatched edges and reversal; and the defaults of TextileMeshParameters.

#include "source/algorithms/meshcreationtextile.h"
#include "source/algorithms/meshcreationtextile/internal/towsurface.h"

#include "source/misc/fileutils.h"
#include "support/exceptiontext.h"
#include "support/scratchdir.h"
#include "support/testpaths.h"
#include "support/textfiles.h"
#include "tow_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace textile_towsurface_test {

namespace fs = std::filesystem;
using OrvikMesh::ElementTopology;
using OrvikMesh::FMElementTopology;
using OrvikMesh::GeomType;
using OrvikMesh::NodeTopology;
using OrvikMesh::OrvikErrorCode;
using OrvikMesh::OrvikException;
using OrvikMesh::SurfPolyGeom;
using OrvikMesh::TextileMeshParameters;
using Coord = std::vector<double>;
using OrvikTest::lines_of;
using OrvikTest::read_text;
using OrvikTextileTest::weave;

// ---------------------------------------------------------------------------------------------------
// Fixtures

std::vector<std::string> tow_files(const fs::path& dir) {
    return get_files_with_extension(dir.string(), ".qyv", true);
}

SurfPolyGeom read_tow(const std::string& path) {
    SurfPolyGeom tow;
    tow.read_qyv_file(path);
    return tow;
}

// Area of a planar polygon (Newell).
double polygon_area(const std::vector<const NodeTopology*>& nodes) {
    Coord n{0, 0, 0};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        n = add_vec(n, cross_product(nodes[i]->get_coords(), nodes[(i + 1) % nodes.size()]->get_coords()));
    }
    return 0.5 * magnitude(n);
}

// Area of the first end cap (polygon of more than 10 nodes) of a tow as read.
double cap_area(const SurfPolyGeom& tow) {
    for (const auto& e : tow.get_mesh().get_elements()) {
        if (e->get_num_nodes() > 10) {
            return polygon_area({e->get_connectivity().begin(), e->get_connectivity().end()});
        }
    }
    return 0.0;
}

struct SurfaceReport {
    std::size_t nonTriangles = 0;
    std::size_t edgesNotInTwo = 0;   // undirected edges in other than exactly two triangles
    std::size_t edgesNotOpposed = 0; // directed edges without exactly one opposite partner
    std::size_t unusedNodes = 0;
    std::size_t domain1000 = 0;
    double volume = 0.0; // signed; positive for outward normals
};

template <class MeshT>
SurfaceReport inspect(const MeshT& mesh) {
    SurfaceReport r;
    std::map<std::pair<const NodeTopology*, const NodeTopology*>, int> directed;
    std::map<std::pair<const NodeTopology*, const NodeTopology*>, int> undirected;
    std::set<const NodeTopology*> used;
    const Coord ref = mesh.get_first_node()->get_coords();
    for (const auto& e : mesh.get_elements()) {
        r.domain1000 += e->get_domain() == 1000;
        const auto& c = e->get_connectivity();
        if (e->get_type() != GeomType::T2D3N || c.size() != 3) {
            ++r.nonTriangles;
            continue;
        }
        const Coord a = subtract_vec(c[0]->get_coords(), ref);
        const Coord b = subtract_vec(c[1]->get_coords(), ref);
        const Coord d = subtract_vec(c[2]->get_coords(), ref);
        r.volume += dot_product(a, cross_product(b, d)) / 6.0;
        for (int i = 0; i < 3; ++i) {
            const NodeTopology* p = c[i];
            const NodeTopology* q = c[(i + 1) % 3];
            used.insert(p);
            ++directed[{p, q}];
            ++undirected[{std::min(p, q), std::max(p, q)}];
        }
    }
    for (const auto& [edge, count] : undirected) {
        r.edgesNotInTwo += count != 2;
    }
    for (const auto& [edge, count] : directed) {
        const auto opposite = directed.find({edge.second, edge.first});
        r.edgesNotOpposed += count != 1 || opposite == directed.end() || opposite->second != 1;
    }
    r.unusedNodes = mesh.get_num_nodes() - used.size();
    return r;
}

// Total area of the triangles whose three nodes lie on the plane coordinate[axis] = value.
double area_on_plane(const SurfPolyGeom& tow, int axis, double value, double tolerance) {
    double area = 0.0;
    for (const auto& e : tow.get_mesh().get_elements()) {
        const auto& c = e->get_connectivity();
        if (std::all_of(c.begin(), c.end(), [&](const NodeTopology* n) {
                return std::fabs(n->get_coords()[axis] - value) <= tolerance;
            })) {
            area += polygon_area({c.begin(), c.end()});
        }
    }
    return area;
}

TextileMeshParameters run_values() {
    TextileMeshParameters p;
    p.fiberVolumeFraction = 0.7;
    p.outOfPlaneDirection = 1;
    p.unitCellThickness = 0.001;
    p.thicknessGapFraction = 0.1;
    p.towShrinkFraction = 0.03;
    p.maxTetVolume = 5e-6;
    p.elementsThroughThickness = 10;
    p.numPartitionsX = 1;
    p.numPartitionsY = 1;
    p.numPartitionsZ = 1;
    p.writeIntermediateFiles = false;
    p.writeSurfaceVTK = true;
    return p;
}

// What `make` returns, with what it printed in `output` (also when it throws).
template <class Make>
auto printing_into(std::string& output, const Make& make) {
    testing::internal::CaptureStdout();
    try {
        auto result = make();
        output = testing::internal::GetCapturedStdout();
        return result;
    } catch (...) {
        output = testing::internal::GetCapturedStdout();
        throw;
    }
}

// Runs the stage and returns its tows with the standard output it printed.
std::vector<SurfPolyGeom> run_stage(const std::vector<std::string>& files, TextileMeshParameters& params,
                                    std::string& output, bool modify = true) {
    return printing_into(output, [&] {
        return modify ? OrvikMesh::create_tow_surface_meshes(files, params)
                      : OrvikMesh::create_tow_surface_meshes_no_modification(files, params);
    });
}

// ---------------------------------------------------------------------------------------------------
// The stage on whole cells

struct CellCase {
    const char* name;
    const char* arguments;
    double cellSize;
    double shrink;
};

const CellCase kCells[] = {
    {"run values: wefts (material 2) narrowed along x", "--points-around 12 --points-along 13", 4.0, 0.03},
    {"warps (material 3) narrowed along y, lens sections, ids from 0, an undefined medial",
     "--points-around 14 --points-along 9 --section lens --first-id 0 --ind-medial --warp-material 3 "
     "--weft-material 1",
     4.0, 0.03},
    {"four tows per direction, no narrowing",
     "--tows-per-direction 4 --cell-size 8 --points-around 12 --points-along 17", 8.0, 0.0},
};

TEST(TowSurfaceStage, EveryTowBecomesAClosedOutwardTriangleSurfaceOfTheScaledVolume) {
    for (const auto& cell : kCells) {
        SCOPED_TRACE(cell.name);
        OrvikTest::ScratchDir scratch;
        const fs::path dir = scratch.make_dir("cell");
        ASSERT_NO_FATAL_FAILURE(weave(dir, cell.arguments));
        const std::vector<std::string> files = tow_files(dir);
        ASSERT_GE(files.size(), 4u);

        // What the files hold, before the stage.
        std::vector<double> fileVolume;
        std::vector<double> fileCap;
        std::vector<int> materials;
        std::vector<SurfPolyGeom> asRead;
        for (const auto& f : files) {
            asRead.push_back(read_tow(f));
            fileCap.push_back(cap_area(asRead.back()));
            fileVolume.push_back(fileCap.back() * cell.cellSize);
            materials.push_back(asRead.back().get_material_id());
        }
        Coord fileMin;
        Coord fileMax;
        OrvikMesh::get_tows_bounding_box(asRead, fileMin, fileMax);
        const double stack = fileMax[1] - fileMin[1];

        TextileMeshParameters params = run_values();
        params.towShrinkFraction = cell.shrink;
        std::string output;
        const std::vector<SurfPolyGeom> tows = run_stage(files, params, output);
        ASSERT_EQ(tows.size(), files.size());
        EXPECT_EQ(params.outOfPlaneDirection, 2);

        // The tows as placed and the cell the run makes around them (unit_cell_box, as the matrix
        // stage receives it): the cell is as thick as asked and starts at the origin, the tows are
        // scaled alike along every axis, and the matrix layers below and above the stack are equal and
        // together thicknessGapFraction of the stack's height.
        Coord boxMin;
        Coord boxMax;
        OrvikMesh::get_tows_bounding_box(tows, boxMin, boxMax);
        const OrvikMesh::UnitCellBox unitCell = OrvikMesh::unit_cell_box(tows, params);
        const double height = boxMax[2] - boxMin[2];
        const double s = height / stack;
        const double length = cell.cellSize * s;
        const double tol = 1e-12 * length;
        EXPECT_EQ(unitCell.thicknessAxis, 2);
        EXPECT_NEAR(unitCell.upper[2] - unitCell.lower[2], params.unitCellThickness, tol);
        EXPECT_NEAR(unitCell.upper[2] - unitCell.lower[2], (1 + params.thicknessGapFraction) * height, tol);
        EXPECT_NEAR(boxMin[2] - unitCell.lower[2], unitCell.upper[2] - boxMax[2], tol);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(unitCell.lower[k], 0.0, tol) << k;
        }
        EXPECT_NEAR(unitCell.upper[0], length, tol);
        EXPECT_NEAR(unitCell.upper[1], length, tol);
        EXPECT_NEAR(boxMin[0], 0.0, tol);
        EXPECT_NEAR(boxMin[1], 0.0, tol);
        EXPECT_NEAR(boxMax[0], length, tol);
        EXPECT_NEAR(boxMax[1], length, tol);

        for (std::size_t i = 0; i < tows.size(); ++i) {
            SCOPED_TRACE(files[i]);
            const SurfPolyGeom& tow = tows[i];
            const SurfaceReport r = inspect(tow.get_mesh());
            EXPECT_EQ(r.nonTriangles, 0u);
            EXPECT_EQ(r.edgesNotInTwo, 0u);
            EXPECT_EQ(r.edgesNotOpposed, 0u);
            EXPECT_EQ(r.unusedNodes, 0u);
            EXPECT_EQ(r.domain1000, 0u);
            const double narrowing = (materials[i] != 1 && cell.shrink > 0) ? 1 - cell.shrink : 1.0;
            const double expectedVolume = fileVolume[i] * s * s * s * narrowing;
            EXPECT_NEAR(r.volume, expectedVolume, 1e-9 * expectedVolume);

            // Warps (along x in the files) stay along x; wefts (along z) now run along y.
            const int direction = asRead[i].get_tow_direction() == 0 ? 0 : 1;
            EXPECT_EQ(tow.get_tow_direction(), direction);
            const double capArea = fileCap[i] * s * s * narrowing;
            EXPECT_NEAR(area_on_plane(tow, direction, 0.0, tol), capArea, 1e-9 * capArea);
            EXPECT_NEAR(area_on_plane(tow, direction, length, tol), capArea, 1e-9 * capArea);

            // Medial points moved with the tow: the first and last lie in the end caps.
            ASSERT_EQ(tow.get_medials().size(), asRead[i].get_medials().size());
            EXPECT_NEAR(tow.get_medials().front()[direction], 0.0, tol);
            EXPECT_NEAR(tow.get_medials().back()[direction], length, tol);
            Coord towMin(3, std::numeric_limits<double>::infinity());
            Coord towMax(3, -std::numeric_limits<double>::infinity());
            for (const auto& node : tow.get_mesh().get_nodes()) {
                for (int k = 0; k < 3; ++k) {
                    towMin[k] = std::min(towMin[k], node->get_coords()[k]);
                    towMax[k] = std::max(towMax[k], node->get_coords()[k]);
                }
            }
            for (const Coord& m : tow.get_medials()) {
                for (int k = 0; k < 3; ++k) {
                    EXPECT_GE(m[k], towMin[k] - tol);
                    EXPECT_LE(m[k], towMax[k] + tol);
                }
            }

            // Outputs next to the tow file.
            const std::string prefix = files[i].substr(0, files[i].size() - 4);
            EXPECT_TRUE(fs::exists(prefix + "_Surface.vtk"));
            const auto listing = lines_of(read_text(prefix + "_Surface_Medials.txt"));
            ASSERT_EQ(listing.size(), tow.get_medials().size() + 1);
            EXPECT_EQ(listing[0], "x_coord,y_coord,z_coord");
            for (std::size_t k = 0; k < tow.get_medials().size(); ++k) {
                const Coord& p = tow.get_medials()[k];
                std::ostringstream expected;
                expected << p[0] << ',' << p[1] << ',' << p[2];
                EXPECT_EQ(listing[k + 1], expected.str());
            }
        }

        // Progress lines, in order.
        std::vector<std::string> expected;
        for (const auto& f : files) {
            expected.push_back("Adjusting nodes on boundary for tow file: " + f);
        }
        for (const auto& f : files) {
            expected.push_back("Processing tow file: " + f);
            expected.push_back("  Creating surface mesh for the tow.");
        }
        EXPECT_EQ(lines_of(output), expected);
    }
}

TEST(TowSurfaceStage, MedialListingUsesSixSignificantDigits) {
    OrvikTest::ScratchDir scratch;
    SurfPolyGeom tow;
    tow.get_medials() = {{1.0 / 3.0, 1234567.0, 1e-7}, {0, -2.5, 100}};
    const std::string path = (scratch.path() / "M_Surface_Medials.txt").string();
    OrvikMesh::write_tow_medials_file(tow, path);
    EXPECT_EQ(read_text(path), "x_coord,y_coord,z_coord\n0.333333,1.23457e+06,1e-07\n0,-2.5,100\n");
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { OrvikMesh::write_tow_medials_file(tow, scratch.path().string()); },
        OrvikErrorCode::ERR_COULDNT_OPEN_STREAM, "Could not create file " + scratch.path().string(),
        "source/algorithms/meshcreationtextile", "write_tow_medials_file"));
}

// With medial points listed towards decreasing coordinates the tow keeps its true direction, so its
// narrowing goes across the tow, exactly as with the points in increasing order.
TEST(TowSurfaceStage, MedialPointsListedBackwardsShapeTheTowTheSameWay) {
    OrvikTest::ScratchDir scratch;
    const fs::path forward = scratch.make_dir("forward");
    const fs::path backward = scratch.make_dir("backward");
    ASSERT_NO_FATAL_FAILURE(
        weave(forward, "--points-around 12 --points-along 13 --warp-material 2 --weft-material 2"));
    for (const auto& f : tow_files(forward)) {
        const std::string text = read_text(f);
        const auto marker = text.find("*Medials:");
        auto lines = lines_of(text.substr(marker));
        std::reverse(lines.begin() + 2, lines.end());
        std::string reversed = text.substr(0, marker);
        for (const auto& line : lines) {
            reversed += line + "\n";
        }
        std::ofstream(backward / fs::path(f).filename()) << reversed;
    }
    TextileMeshParameters a = run_values();
    TextileMeshParameters b = run_values();
    a.writeSurfaceVTK = b.writeSurfaceVTK = false;
    std::string output;
    const auto towsA = run_stage(tow_files(forward), a, output);
    const auto towsB = run_stage(tow_files(backward), b, output);
    ASSERT_EQ(towsA.size(), towsB.size());
    for (std::size_t i = 0; i < towsA.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(towsA[i].get_tow_direction(), towsB[i].get_tow_direction());
        const auto& na = towsA[i].get_mesh().get_nodes();
        const auto& nb = towsB[i].get_mesh().get_nodes();
        ASSERT_EQ(na.size(), nb.size());
        for (auto p = na.begin(), q = nb.begin(); p != na.end(); ++p, ++q) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR((*p)->get_coords()[k], (*q)->get_coords()[k], 1e-15);
            }
        }
    }
}

TEST(TowSurfaceStage, OutOfPlaneDirections) {
    OrvikTest::ScratchDir scratch;
    const fs::path dir = scratch.make_dir("cell");
    ASSERT_NO_FATAL_FAILURE(weave(dir, "--points-around 12 --points-along 9"));
    const auto files = tow_files(dir);

    // 2: the tows keep their orientation and the record its value; the stack height is along z.
    {
        TextileMeshParameters p = run_values();
        p.outOfPlaneDirection = 2;
        p.towShrinkFraction = 0;
        std::string output;
        const auto tows = run_stage(files, p, output);
        EXPECT_EQ(p.outOfPlaneDirection, 2);
        EXPECT_EQ(tows[0].get_tow_direction(), 0);
        EXPECT_EQ(tows[2].get_tow_direction(), 2);
        Coord lo;
        Coord hi;
        OrvikMesh::get_tows_bounding_box(tows, lo, hi);
        const double height = 0.001 / 1.1;
        EXPECT_NEAR(lo[2], height * 0.05, 1e-15);
        EXPECT_NEAR(hi[2], height * 1.05, 1e-15);
        EXPECT_NEAR(hi[0], height, 1e-15); // the cell is 4 x 4 in x and z: x scales like z
        EXPECT_NEAR(lo[1], 0.0, 1e-15);
    }
    // 0: fails after every file was read and every end cap flattened, before any tow is processed.
    {
        TextileMeshParameters p = run_values();
        p.outOfPlaneDirection = 0;
        std::string output;
        EXPECT_TRUE(OrvikTest::throws_orvik(
            [&] { run_stage(files, p, output); }, OrvikErrorCode::ERR_GENERAL,
            "Unexpected out of plane direction, need to implement rotation for x-axis.",
            "algorithms/meshcreationtextile", "create_tow_surface_meshes"));
        try {
            run_stage(files, p, output);
        } catch (const OrvikException& e) {
            EXPECT_NE(std::string(e.what()).find("algorithms/meshcreationtextile:346 in"), std::string::npos);
        }
        const auto lines = lines_of(output);
        ASSERT_EQ(lines.size(), files.size());
        EXPECT_EQ(lines.back(), "Adjusting nodes on boundary for tow file: " + files.back());
        EXPECT_EQ(p.outOfPlaneDirection, 0);
    }
    // Outside 0..2, and no tow at all: refused.
    {
        TextileMeshParameters p = run_values();
        p.outOfPlaneDirection = 3;
        std::string output;
        EXPECT_THROW(run_stage(files, p, output), OrvikException);
        p.outOfPlaneDirection = 1;
        EXPECT_THROW(run_stage({}, p, output), OrvikException);
    }
}

// The scale factor comes from the stack height along the out-of-plane axis before the rotation: a
// stack 4 high along y with thickness 0.001 and gap 0.1 is scaled by 0.001 / 4.4.
TEST(TowSurfaceStage, ScaleFactorComesFromTheStackHeightBeforeRotation) {
    OrvikTest::ScratchDir scratch;
    const fs::path dir = scratch.make_dir("tall");
    ASSERT_NO_FATAL_FAILURE(
        weave(dir, "--points-around 12 --points-along 13 --crimp-amplitude 1.8 --tow-thickness 0.4"));
    TextileMeshParameters p = run_values();
    p.writeSurfaceVTK = false;
    std::string output;
    const auto tows = run_stage(tow_files(dir), p, output);
    Coord lo;
    Coord hi;
    OrvikMesh::get_tows_bounding_box(tows, lo, hi);
    EXPECT_NEAR(hi[0] - lo[0], 4.0 * 0.001 / 4.4, 1e-15);
    EXPECT_NEAR(hi[2] - lo[2], 0.001 / 1.1, 1e-15);
    EXPECT_NEAR(lo[2], 0.001 * 0.1 / 1.1 / 2, 1e-15);
}

// A prism of length 1 along x whose end caps are regular n-gons of unit side (every side of length 1).
std::string prism_text(int n) {
    const double radius = 0.5 / std::sin(std::numbers::pi / n);
    std::ostringstream out;
    out.precision(17);
    out << "*Tow P *MaterialId 2\n*Nodes " << 2 * n << "\n";
    for (int ring = 0; ring < 2; ++ring) {
        for (int i = 0; i < n; ++i) {
            const double a = 2 * std::numbers::pi * i / n;
            out << ring * n + i << ' ' << ring * 1.0 << ' ' << radius * std::cos(a) << ' '
                << radius * std::sin(a) << "\n";
        }
    }
    out << "*Polygons " << n + 2 << "\n0 " << n;
    for (int i = n - 1; i >= 0; --i) {
        out << ' ' << i;
    }
    out << "\n";
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        out << i + 1 << " 4 " << i << ' ' << j << ' ' << n + j << ' ' << n + i << "\n";
    }
    out << n + 1 << ' ' << n;
    for (int i = 0; i < n; ++i) {
        out << ' ' << n + i;
    }
    out << "\n*Medials:\n2\n0 0 0 0\n1 1 0 0\n";
    return out.str();
}

TEST(TowSurfaceStage, DebugFilesOfLargePolygonsOnlyAboveTwentyNodes) {
    for (const int n : {20, 21}) {
        SCOPED_TRACE(n);
        OrvikTest::ScratchDir scratch;
        const std::string file = scratch.write_file("P.qyv", prism_text(n)).string();
        const OrvikTest::WorkingDirGuard cwd(scratch.path());
        TextileMeshParameters p = run_values();
        p.writeIntermediateFiles = true;
        p.writeSurfaceVTK = false;
        std::string output;
        const auto tows = run_stage({file}, p, output, false);
        EXPECT_TRUE(fs::exists("BeforeSubMesh.vtk"));
        EXPECT_EQ(fs::exists("PolygonTri_Before.vtk"), n > 20);
        EXPECT_EQ(fs::exists("PolygonTri_After.vtk"), n > 20);
        const SurfaceReport r = inspect(tows[0].get_mesh());
        EXPECT_EQ(r.nonTriangles + r.edgesNotInTwo + r.edgesNotOpposed, 0u);
        const double area = n / (4 * std::tan(std::numbers::pi / n));
        EXPECT_NEAR(r.volume, area, 1e-9 * area);
    }
}

// ---------------------------------------------------------------------------------------------------
// The tows side by side against the tows one after another

// A tow that the stage's placement leaves where it is: a prism along x from 0 to 3 with a regular
// n-gon section around (0, centreY, centreZ), in three rings of n nodes. `flat` > 0 adds a polygon of
// that many new nodes on one line inside the prism, which the triangulation cannot take; -1 makes a
// coordinate of the middle ring not a number, which the reader refuses. Coordinates are written with
// 17 digits, so the file holds exactly the doubles of `nodes`.
struct PlacedTow {
    std::vector<Coord> nodes;
    std::vector<std::vector<int>> polygons;
};

PlacedTow placed_prism(int n, double centreY, double centreZ, int flat) {
    PlacedTow tow;
    const double radius = 0.5 / std::sin(std::numbers::pi / n);
    for (int ring = 0; ring < 3; ++ring) {
        for (int i = 0; i < n; ++i) {
            const double a = 2 * std::numbers::pi * i / n;
            tow.nodes.push_back({1.5 * ring, centreY + radius * std::cos(a), centreZ + radius * std::sin(a)});
        }
    }
    std::vector<int> cap;
    for (int i = n - 1; i >= 0; --i) {
        cap.push_back(i);
    }
    tow.polygons.push_back(cap);
    for (int ring = 0; ring < 2; ++ring) {
        for (int i = 0; i < n; ++i) {
            const int j = (i + 1) % n;
            tow.polygons.push_back({ring * n + i, ring * n + j, (ring + 1) * n + j, (ring + 1) * n + i});
        }
    }
    cap.clear();
    for (int i = 0; i < n; ++i) {
        cap.push_back(2 * n + i);
    }
    tow.polygons.push_back(cap);
    if (flat < 0) {
        tow.nodes[static_cast<std::size_t>(n)][1] = std::numeric_limits<double>::quiet_NaN();
    }
    std::vector<int> line;
    for (int k = 0; k < flat; ++k) {
        line.push_back(static_cast<int>(tow.nodes.size()));
        tow.nodes.push_back({0.25 + 0.6 * k, centreY, centreZ});
    }
    if (flat > 0) {
        tow.polygons.push_back(line);
    }
    return tow;
}

std::string qyv_text(const PlacedTow& tow) {
    std::ostringstream out;
    out.precision(17);
    out << "*Tow P *MaterialId 2\n*Nodes " << tow.nodes.size() << "\n";
    for (std::size_t i = 0; i < tow.nodes.size(); ++i) {
        out << i << ' ' << tow.nodes[i][0] << ' ' << tow.nodes[i][1] << ' ' << tow.nodes[i][2] << "\n";
    }
    out << "*Polygons " << tow.polygons.size() << "\n";
    for (std::size_t j = 0; j < tow.polygons.size(); ++j) {
        out << j << ' ' << tow.polygons[j].size();
        for (const int k : tow.polygons[j]) {
            out << ' ' << k;
        }
        out << "\n";
    }
    const Coord& centre = tow.nodes.front();
    out << "*Medials:\n2\n0 0 " << centre[1] << ' ' << centre[2] << "\n1 3 " << centre[1] << ' ' << centre[2]
        << "\n";
    return out.str();
}

// Everything a stage run leaves: its lines, its failure and the files of its folder.
struct StageOutcome {
    std::vector<std::string> lines;
    std::string failure;
    std::map<std::string, std::string> files;
};

// How the tows are made: by the stage (side by side, as many helpers as the machine gives it), by the
// stage's side-by-side step alone with two helpers and the last tow on the calling thread (whatever the
// machine), or one after another (the variant without modification).
enum class Making { stage, twoHelpersAndThisThread, oneAfterAnother };

// The side-by-side step on the tow files as read, with two helpers and the last tow on this thread.
void make_side_by_side_here(const std::vector<std::string>& names, TextileMeshParameters& params,
                            std::string& output) {
    printing_into(output, [&] {
        std::vector<SurfPolyGeom> tows(names.size());
        for (std::size_t t = 0; t < names.size(); ++t) {
            tows[t].read_qyv_file(names[t]);
        }
        OrvikMesh::detail::create_tow_surfaces_side_by_side(tows, params, 2, "create_tow_surface_meshes",
                                                            400);
        return tows;
    });
}

// Runs the stage in `dir` on the tow files named there.
StageOutcome run_in(const fs::path& dir, const std::vector<std::string>& names, TextileMeshParameters params,
                    Making making) {
    StageOutcome outcome;
    const OrvikTest::WorkingDirGuard cwd(dir);
    std::string output;
    try {
        if (making == Making::twoHelpersAndThisThread) {
            make_side_by_side_here(names, params, output);
        } else {
            run_stage(names, params, output, making == Making::stage);
        }
    } catch (const std::exception& e) {
        outcome.failure = e.what();
    }
    for (const std::string& line : lines_of(output)) {
        if (line.rfind("Adjusting nodes on boundary", 0) != 0) {
            outcome.lines.push_back(line);
        }
    }
    for (const auto& entry : fs::directory_iterator(dir)) {
        outcome.files[entry.path().filename().string()] = read_text(entry.path());
    }
    return outcome;
}

TEST(TowSurfaceStage, TowsSideBySideLeaveWhatTowsOneAfterAnotherLeave) {
    // The tows of the stage are made side by side; its lines, files and failure must be those of the
    // variant without modification, which makes them one after another, on tows that the stage's
    // placement leaves unchanged. Flat polygons make the triangulation of a tow fail. The debug files
    // every tow writes under one name must end as the last tow's (the triangulation files as the last
    // tow's with a polygon of more than 20 sides), and a folder where a tow's file goes must fail the
    // stage in that tow's turn.
    struct Case {
        const char* name;
        std::vector<int> flat;  // per tow
        std::vector<int> sides; // per tow; none: 24 each
        const char* folderAt;   // a folder stands at this name in both runs; null: none
    };
    const Case cases[] = {
        {"every tow made", {0, 0, 0, 0, 0, 0, 0}, {}, nullptr},
        {"the second and the fifth tow fail", {0, 4, 0, 0, 5, 0, 0}, {}, nullptr},
        {"the first tow fails", {4, 0, 0, 0, 0, 0, 0}, {}, nullptr},
        {"the last tow fails", {0, 0, 0, 0, 0, 0, 4}, {}, nullptr},
        {"the third and the fifth tow file cannot be read", {0, 4, -1, 0, -1, 0, 0}, {}, nullptr},
        {"the last tows without a large polygon",
         {0, 0, 0, 0, 0, 0, 0},
         {24, 24, 24, 22, 12, 12, 12},
         nullptr},
        {"a tow without a large polygon fails after one with",
         {0, 0, 0, 4, 0, 0, 0},
         {24, 12, 12, 12, 24, 24, 24},
         nullptr},
        {"a folder at the fourth tow's surface file", {0, 0, 0, 0, 0, 0, 0}, {}, "tow4_Surface.vtk"},
        {"a folder at the last tow's medial listing", {0, 0, 0, 0, 0, 0, 0}, {}, "tow7_Surface_Medials.txt"},
        {"a folder at the polygons' debug file", {0, 0, 0, 0, 0, 0, 0}, {}, "BeforeSubMesh.vtk"},
        {"a folder at a triangulation debug file", {0, 0, 0, 0, 0, 0, 0}, {}, "PolygonTri_After.vtk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PlacedTow> tows;
        for (std::size_t t = 0; t < c.flat.size(); ++t) {
            const int sides = c.sides.empty() ? 24 : c.sides[t];
            tows.push_back(placed_prism(sides, 4.0 * static_cast<double>(t), 0.0, c.flat[t]));
        }
        // The joint box from 0: the stage then moves nothing.
        Coord lowest(3, std::numeric_limits<double>::infinity());
        for (const PlacedTow& tow : tows) {
            for (const Coord& node : tow.nodes) {
                for (int i = 0; i < 3; ++i) {
                    lowest[i] = std::min(lowest[i], node[i]);
                }
            }
        }
        double height = 0.0;
        for (PlacedTow& tow : tows) {
            for (Coord& node : tow.nodes) {
                for (int i = 0; i < 3; ++i) {
                    node[i] -= lowest[i];
                }
                height = std::max(height, node[2]);
            }
        }
        TextileMeshParameters p = run_values();
        p.outOfPlaneDirection = 2;
        p.thicknessGapFraction = 0.0;
        p.unitCellThickness = height; // scale factor 1
        p.towShrinkFraction = 0.0;
        p.writeIntermediateFiles = true;
        p.writeSurfaceVTK = true;

        OrvikTest::ScratchDir scratch;
        const fs::path sideBySide = scratch.make_dir("side-by-side");
        const fs::path sideBySideHere = scratch.make_dir("side-by-side-here");
        const fs::path oneAfterAnother = scratch.make_dir("one-after-another");
        std::vector<std::string> names;
        for (std::size_t t = 0; t < tows.size(); ++t) {
            names.push_back("tow" + std::to_string(t + 1) + ".qyv");
            for (const fs::path& dir : {sideBySide, sideBySideHere, oneAfterAnother}) {
                std::ofstream(dir / names.back()) << qyv_text(tows[t]);
            }
        }
        for (const fs::path& dir : {sideBySide, sideBySideHere, oneAfterAnother}) {
            if (c.folderAt != nullptr) {
                fs::create_directory(dir / c.folderAt);
            }
        }
        const StageOutcome sequential = run_in(oneAfterAnother, names, p, Making::oneAfterAnother);
        for (const auto& [making, dir] : {std::pair(Making::stage, sideBySide),
                                          std::pair(Making::twoHelpersAndThisThread, sideBySideHere)}) {
            SCOPED_TRACE(making == Making::stage ? "the stage" : "two helpers and this thread");
            const StageOutcome stage = run_in(dir, names, p, making);

            const bool fails = std::any_of(c.flat.begin(), c.flat.end(), [](int k) { return k != 0; }) ||
                               c.folderAt != nullptr;
            EXPECT_EQ(stage.failure.empty(), !fails) << stage.failure;
            EXPECT_EQ(stage.failure, sequential.failure);
            EXPECT_EQ(stage.lines, sequential.lines);
            const bool read = std::none_of(c.flat.begin(), c.flat.end(), [](int k) { return k < 0; });
            if (c.folderAt == nullptr) {
                EXPECT_EQ(stage.files.count("PolygonTri_After.vtk") != 0, read);
            }
            EXPECT_EQ(stage.failure.find("Malformed tow file tow3.qyv") != std::string::npos, !read);
            ASSERT_EQ(stage.files.size(), sequential.files.size());
            for (const auto& [name, text] : sequential.files) {
                SCOPED_TRACE(name);
                ASSERT_TRUE(stage.files.count(name) != 0);
                EXPECT_TRUE(stage.files.at(name) == text);
            }
        }
    }
}

TEST(TowSurfaceStage, VariantWithoutModificationKeepsTheFrameOfTheFile) {
    OrvikTest::ScratchDir scratch;
    const fs::path dir = scratch.make_dir("cell");
    ASSERT_NO_FATAL_FAILURE(weave(dir, "--points-around 12 --points-along 9"));
    const std::string file = tow_files(dir)[2];
    const SurfPolyGeom asRead = read_tow(file);
    TextileMeshParameters p = run_values();
    std::string output;
    const auto tows = run_stage({file}, p, output, false);
    EXPECT_EQ(p.outOfPlaneDirection, 1);
    EXPECT_EQ(lines_of(output), (std::vector<std::string>{"Processing tow file: " + file,
                                                          "  Creating surface mesh for the tow."}));
    Coord lo, hi, readLo, readHi;
    OrvikMesh::get_tows_bounding_box(tows, lo, hi);
    std::vector<SurfPolyGeom> original;
    original.push_back(read_tow(file));
    OrvikMesh::get_tows_bounding_box(original, readLo, readHi);
    EXPECT_EQ(lo, readLo);
    EXPECT_EQ(hi, readHi);
    EXPECT_EQ(tows[0].get_medials(), asRead.get_medials());
    EXPECT_EQ(tows[0].get_tow_direction(), 2);
    const SurfaceReport r = inspect(tows[0].get_mesh());
    EXPECT_EQ(r.nonTriangles + r.edgesNotInTwo + r.edgesNotOpposed, 0u);
    const double volume = cap_area(asRead) * 4.0;
    EXPECT_NEAR(r.volume, volume, 1e-9 * volume);
    const auto listing = lines_of(read_text(file.substr(0, file.size() - 4) + "_Surface_Medials.txt"));
    ASSERT_EQ(listing.size(), 10u);
    EXPECT_EQ(listing[1], "1,0,0"); // the first section centre of the weft at x = 1, as read
}

// ---------------------------------------------------------------------------------------------------
// Shared operations

// An open box: [0,1]^3 without its top face.
std::string open_box_text() {
    return "*Tow B *MaterialId 1\n*Nodes 8\n"
           "1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 0 0 1\n6 1 0 1\n7 1 1 1\n8 0 1 1\n"
           "*Polygons 5\n1 4 0 3 2 1\n2 4 0 1 5 4\n3 4 1 2 6 5\n4 4 2 3 7 6\n5 4 3 0 4 7\n"
           "*Medials:\n2\n1 0.5 0.5 0\n2 0.5 0.5 1\n";
}

TEST(TowSurfaceStage, OpenSidesAreMarkedInTheSurfaceFile) {
    OrvikTest::ScratchDir scratch;
    const std::string file = scratch.write_file("B.qyv", open_box_text()).string();
    TextileMeshParameters p = run_values();
    std::string output;
    auto tows = run_stage({file}, p, output, false);
    auto& mesh = tows[0].get_mesh();
    const SurfaceReport r = inspect(mesh);
    EXPECT_EQ(r.nonTriangles, 0u);
    EXPECT_EQ(r.domain1000, 4u); // the four triangles along the open rim
    const auto open = OrvikMesh::get_unmatched_edges(mesh);
    ASSERT_EQ(open.size(), 4u);
    for (const auto* edge : open) {
        EXPECT_EQ(edge->get_connectivity()[0]->get_coords()[2], 1.0);
        EXPECT_EQ(edge->get_connectivity()[1]->get_coords()[2], 1.0);
    }
    const std::string vtk = read_text(scratch.path() / "B_Surface.vtk");
    std::size_t marks = 0;
    for (auto at = vtk.find("\n1000\n"); at != std::string::npos; at = vtk.find("\n1000\n", at + 1)) {
        ++marks;
    }
    EXPECT_EQ(marks, 4u);
}

template <class ElementT>
class SharedOperations : public ::testing::Test {};
using ElementForms = ::testing::Types<ElementTopology, FMElementTopology>;
TYPED_TEST_SUITE(SharedOperations, ElementForms);

// Two triangles sharing the edge (1, 2) of the unit square, then a tetrahedron's closed surface.
TYPED_TEST(SharedOperations, UnmatchedEdgesAndReversal) {
    using MeshT = OrvikMesh::Mesh<NodeTopology, TypeParam>;
    MeshT mesh;
    std::vector<NodeTopology*> n;
    for (const Coord& c : std::vector<Coord>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}) {
        n.push_back(mesh.add_node(c));
    }
    const auto add = [&](std::vector<NodeTopology*> nodes) {
        auto* e = mesh.add_element();
        e->initialize(GeomType::T2D3N, nodes, false, false);
        return e;
    };
    auto* first = add({n[0], n[1], n[2]});
    auto* second = add({n[1], n[0], n[3]});
    auto open = OrvikMesh::get_unmatched_edges(mesh);
    EXPECT_EQ(open.size(), 4u);
    EXPECT_EQ(first->get_domain(), 1000);
    EXPECT_EQ(second->get_domain(), 1000);

    first->set_domain(0);
    second->set_domain(0);
    add({n[0], n[2], n[3]});
    add({n[1], n[3], n[2]});
    EXPECT_TRUE(OrvikMesh::get_unmatched_edges(mesh).empty());
    for (const auto& e : mesh.get_elements()) {
        EXPECT_EQ(e->get_domain(), 0);
    }
    const double before = inspect(mesh).volume;
    EXPECT_NEAR(std::fabs(before), 1.0 / 6.0, 1e-15);
    OrvikMesh::reverse_element_connectivity(mesh);
    EXPECT_EQ(first->get_connectivity(), (std::vector<NodeTopology*>{n[2], n[1], n[0]}));
    EXPECT_EQ(first->get_type(), GeomType::T2D3N);
    EXPECT_NEAR(inspect(mesh).volume, -before, 1e-15);
}

TEST(TextileMeshParameters, ConstructorDefaults) {
    const TextileMeshParameters p;
    EXPECT_EQ(p.fiberVolumeFraction, 0.6);
    EXPECT_EQ(p.outOfPlaneDirection, 1);
    EXPECT_EQ(p.unitCellThickness, 0.00525);
    EXPECT_EQ(p.thicknessGapFraction, 0.1);
    EXPECT_EQ(p.towShrinkFraction, 0.03);
    EXPECT_EQ(p.maxTetVolume, 0.001);
    EXPECT_EQ(p.minDihedralAngle, 14.0);
    EXPECT_EQ(p.maxRadiusEdgeRatio, 1.2);
    EXPECT_EQ(p.elementsThroughThickness, 60);
    EXPECT_EQ(p.numPartitionsX, 2);
    EXPECT_EQ(p.numPartitionsY, 2);
    EXPECT_EQ(p.numPartitionsZ, 1);
    EXPECT_FALSE(p.writeIntermediateFiles);
    EXPECT_FALSE(p.writeSurfaceVTK);
    EXPECT_FALSE(p.writeVolumeVTK);
    EXPECT_FALSE(p.writeTowTRELFiles);
    EXPECT_FALSE(p.writeQuadraticTowTRELFiles);
}

} // namespace textile_towsurface_test
