// Fixtures and invariant checks of the matrix stage tests (matrix_test.cpp and
// matrix_slowtest.cpp): elliptic prism tows read through the tow reader and unit cells written by
// scripts/weave_cell.py (both by tow_fixture.h), the run's settings, the unit-cell box of a tow list,
// and the checks of a matrix mesh (positive tetrahedra, volume balance with the tows, boundary faces on
// the box or the tows, tow nodes shared) and of face meshes (identical nodes along shared box edges).
#pragma once

#include "source/algorithms/meshcreationtextile/internal/matrix.h"
#include "source/algorithms/meshcreationtextile/internal/towsurface.h"
#include "source/algorithms/meshcreationtextile/matrix.h"
#include "source/algorithms/meshcreationtextile/run.h"
#include "source/algorithms/meshcreationtextile/towsurface.h"
#include "source/algorithms/meshsearch.h"

#include "source/misc/fileutils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/testpaths.h"
#include "support/textfiles.h"
#include "tow_fixture.h"

namespace OrvikTextileTest {

namespace fs = std::filesystem;
using OrvikMesh::FMMesh;
using OrvikMesh::GeomType;
using OrvikMesh::NodeTopology;
using OrvikMesh::StandardMesh;
using OrvikMesh::SurfPolyGeom;
using OrvikMesh::TextileMeshParameters;
using Coord = std::vector<double>;
using Point = std::array<double, 3>;
using OrvikTest::read_text;

// ---- Tows -------------------------------------------------------------------------------------------

// An elliptic prism along `axis` from `from` to `to`: `around` nodes on each of `sections` rings
// (centre c and radii r on the other two axes, in increasing axis order), flat caps fanned from a centre
// node, sides split into triangles; every triangle faces outwards. Written as ".qyv" text with 3-node
// polygons, read back under the name `name` and turned into T2D3N triangles, as the tow surface stage
// leaves a tow.
struct PrismTow {
    std::string name;
    int axis = 0;
    std::array<double, 2> centre{};
    std::array<double, 2> radii{};
    double from = 0.0;
    double to = 1.0;
    int around = 12;
    int sections = 2;
    int material = 1;

    // The cross-section's area (the inscribed polygon's) times the length.
    double volume() const {
        return 0.5 * around * radii[0] * radii[1] * std::sin(2.0 * std::numbers::pi / around) * (to - from);
    }
};

inline Point prism_point(const PrismTow& p, double along, double a, double b) {
    Point q{};
    const int first = p.axis == 0 ? 1 : 0;
    const int second = p.axis == 2 ? 1 : 2;
    q[static_cast<std::size_t>(p.axis)] = along;
    q[static_cast<std::size_t>(first)] = a;
    q[static_cast<std::size_t>(second)] = b;
    return q;
}

inline SurfPolyGeom make_prism_tow(const PrismTow& p) {
    std::vector<Point> nodes;
    std::vector<std::array<int, 3>> triangles;
    for (int s = 0; s < p.sections; ++s) {
        const double along = p.from + (p.to - p.from) * s / (p.sections - 1);
        for (int k = 0; k < p.around; ++k) {
            const double t = 2.0 * std::numbers::pi * k / p.around;
            nodes.push_back(prism_point(p, along, p.centre[0] + p.radii[0] * std::cos(t),
                                        p.centre[1] + p.radii[1] * std::sin(t)));
        }
    }
    const int startCentre = static_cast<int>(nodes.size());
    nodes.push_back(prism_point(p, p.from, p.centre[0], p.centre[1]));
    nodes.push_back(prism_point(p, p.to, p.centre[0], p.centre[1]));
    // The rings run counter-clockwise about +axis in the (first, second) plane only for axis 0 and 2;
    // for axis 1 the pair (x, z) runs clockwise about +y.
    const bool ccw = p.axis != 1;
    const auto add = [&](int a, int b, int c) {
        triangles.push_back(ccw ? std::array<int, 3>{a, b, c} : std::array<int, 3>{a, c, b});
    };
    for (int s = 0; s + 1 < p.sections; ++s) {
        for (int k = 0; k < p.around; ++k) {
            const int a = s * p.around + k;
            const int b = s * p.around + (k + 1) % p.around;
            const int c = a + p.around;
            const int d = b + p.around;
            add(a, b, d);
            add(a, d, c);
        }
    }
    const int last = (p.sections - 1) * p.around;
    for (int k = 0; k < p.around; ++k) {
        add(startCentre, (k + 1) % p.around, k);
        add(startCentre + 1, last + k, last + (k + 1) % p.around);
    }
    const std::vector<Point> medials = {prism_point(p, p.from, p.centre[0], p.centre[1]),
                                        prism_point(p, p.to, p.centre[0], p.centre[1])};
    return tow_from_triangles(p.name, nodes, triangles, medials, p.material);
}

// Two crossing prisms stacked across z (A along x at z = 1, B along y at z = 2), which fill the unit
// cell [0, 3] x [0, 3] in the fabric plane with their caps and touch nothing else. (With 4 and 3
// sections instead of 7, TetGen 1.5.0 fails an internal assertion while recovering the matrix surface,
// although that surface is closed and free of intersections.)
inline std::vector<PrismTow> crossed_prisms(double scale = 1.0) {
    PrismTow a{"A.qyv", 0, {1.5 * scale, 1.0 * scale}, {0.6 * scale, 0.4 * scale}, 0.0, 3.0 * scale, 12,
               7,       1};
    PrismTow b{"B.qyv", 1, {1.5 * scale, 2.0 * scale}, {0.6 * scale, 0.4 * scale}, 0.0, 3.0 * scale, 14,
               7,       2};
    return {a, b};
}

inline std::vector<SurfPolyGeom> make_tows(const std::vector<PrismTow>& prisms) {
    std::vector<SurfPolyGeom> tows;
    for (const PrismTow& p : prisms) {
        tows.push_back(make_prism_tow(p));
    }
    return tows;
}

// ---- Settings of a run ---------------------------------------------------------------------------------

// The run's settings (the intermediate and tow output flags off).
inline TextileMeshParameters run_parameters() {
    TextileMeshParameters params = OrvikMesh::textile_run_parameters();
    params.writeIntermediateFiles = false;
    params.writeSurfaceVTK = false;
    params.writeVolumeVTK = false;
    params.writeTowTRELFiles = false;
    params.writeQuadraticTowTRELFiles = false;
    return params;
}

// Settings of the prism cell: thickness along z, six element sizes across the box height.
inline TextileMeshParameters prism_parameters() {
    TextileMeshParameters params;
    params.outOfPlaneDirection = 2;
    params.thicknessGapFraction = 0.1;
    params.elementsThroughThickness = 6;
    params.maxTetVolume = 0.05;
    params.minDihedralAngle = 14.0;
    params.maxRadiusEdgeRatio = 1.2;
    return params;
}

// ---- Geometry -------------------------------------------------------------------------------------------

inline Point point_of(const NodeTopology* node) {
    const auto& c = node->get_coords();
    return {c.at(0), c.at(1), c.at(2)};
}

inline double signed_volume6(const Point& a, const Point& b, const Point& c, const Point& d) {
    const Point u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const Point v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const Point w{d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) +
           u[2] * (v[0] * w[1] - v[1] * w[0]);
}

// The volume a closed triangle surface encloses (divergence theorem; sign by orientation, returned
// as its magnitude).
template <class MeshT>
double enclosed_volume(const MeshT& surface) {
    double sum = 0.0;
    const Point origin{0.0, 0.0, 0.0};
    for (const auto& element : surface.get_elements()) {
        const auto& n = element->get_connectivity();
        sum += signed_volume6(origin, point_of(n[0]), point_of(n[1]), point_of(n[2]));
    }
    return std::fabs(sum) / 6.0;
}

// The unit-cell box the run hands to the matrix stage (OrvikMesh::unit_cell_box) for tows whose
// thickness axis is o and a matrix gap fraction g.
inline void unit_cell_box(const std::vector<SurfPolyGeom>& tows, int o, double g, Coord& lower,
                          Coord& upper) {
    TextileMeshParameters params;
    params.outOfPlaneDirection = o;
    params.thicknessGapFraction = g;
    const OrvikMesh::UnitCellBox box = OrvikMesh::unit_cell_box(tows, params);
    lower = box.lower;
    upper = box.upper;
}

// Index (2 * axis + side) of the box plane all the points lie on within tol, or -1.
inline int box_plane_of(const std::vector<Point>& points, const Coord& lower, const Coord& upper,
                        double tol) {
    for (int k = 0; k < 3; ++k) {
        for (int side = 0; side < 2; ++side) {
            const double value = side == 0 ? lower[k] : upper[k];
            const bool all = std::all_of(points.begin(), points.end(),
                                         [&](const Point& p) { return std::fabs(p[k] - value) <= tol; });
            if (all) {
                return 2 * k + side;
            }
        }
    }
    return -1;
}

inline std::array<Point, 3> sorted_triangle(Point a, Point b, Point c) {
    std::array<Point, 3> t{a, b, c};
    std::sort(t.begin(), t.end());
    return t;
}

// ---- Matrix mesh invariants ---------------------------------------------------------------------------

// Checks the matrix mesh against the tows it was built around and the box:
// - every element is a T3D4N of domain 0 with positive volume (VTK node order);
// - the matrix volume plus the tows' enclosed volumes equals the box volume (relative tolerance);
// - every boundary face lies on a box face or is a tow surface triangle;
// - every tow node on a side triangle (not only on caps) is a matrix node.
template <class MeshT>
void expect_valid_matrix_mesh(const MeshT& matrix, const std::vector<SurfPolyGeom>& tows, const Coord& lower,
                              const Coord& upper, double relativeVolumeTolerance = 1e-9) {
    ASSERT_GT(matrix.get_num_elements(), 0u);
    double matrixVolume = 0.0;
    std::size_t bad = 0;
    for (const auto& element : matrix.get_elements()) {
        ASSERT_EQ(element->get_type(), GeomType::T3D4N);
        EXPECT_EQ(element->get_domain(), 0u);
        const auto& n = element->get_connectivity();
        const double v6 = signed_volume6(point_of(n[0]), point_of(n[1]), point_of(n[2]), point_of(n[3]));
        if (!(v6 > 0.0)) {
            ++bad;
        }
        matrixVolume += v6 / 6.0;
    }
    EXPECT_EQ(bad, 0u) << "tetrahedra without positive volume";

    const double boxVolume = (upper[0] - lower[0]) * (upper[1] - lower[1]) * (upper[2] - lower[2]);
    double towVolume = 0.0;
    for (const SurfPolyGeom& tow : tows) {
        towVolume += enclosed_volume(tow.get_mesh());
    }
    EXPECT_NEAR((matrixVolume + towVolume) / boxVolume, 1.0, relativeVolumeTolerance)
        << "matrix " << matrixVolume << " tows " << towVolume << " box " << boxVolume;

    // Tow triangles and the nodes of tow side triangles.
    const double size = std::max({upper[0] - lower[0], upper[1] - lower[1], upper[2] - lower[2]});
    const double planeTol = 1e-9 * size;
    std::set<std::array<Point, 3>> towTriangles;
    std::set<Point> towSideNodes;
    for (const SurfPolyGeom& tow : tows) {
        for (const auto& element : tow.get_mesh().get_elements()) {
            const auto& n = element->get_connectivity();
            const std::vector<Point> corners{point_of(n[0]), point_of(n[1]), point_of(n[2])};
            towTriangles.insert(sorted_triangle(corners[0], corners[1], corners[2]));
            if (box_plane_of(corners, lower, upper, planeTol) < 0) {
                towSideNodes.insert(corners.begin(), corners.end());
            }
        }
    }

    std::size_t stray = 0;
    std::size_t onTows = 0;
    for (const OrvikMesh::FaceTopology* face : OrvikMesh::get_external_faces(matrix)) {
        const auto& n = face->get_connectivity();
        ASSERT_EQ(n.size(), 3u);
        const std::vector<Point> corners{point_of(n[0]), point_of(n[1]), point_of(n[2])};
        if (towTriangles.count(sorted_triangle(corners[0], corners[1], corners[2])) != 0) {
            ++onTows;
        } else if (box_plane_of(corners, lower, upper, planeTol) < 0) {
            if (stray++ < 3) {
                ADD_FAILURE() << "boundary face off the box and the tows at (" << corners[0][0] << ", "
                              << corners[0][1] << ", " << corners[0][2] << ")";
            }
        }
    }
    EXPECT_EQ(stray, 0u);
    EXPECT_GT(onTows, 0u);

    std::set<Point> matrixNodes;
    for (const auto& node : matrix.get_nodes()) {
        matrixNodes.insert(point_of(node.get()));
    }
    std::size_t missing = 0;
    for (const Point& p : towSideNodes) {
        if (matrixNodes.count(p) == 0 && missing++ < 3) {
            ADD_FAILURE() << "tow node (" << p[0] << ", " << p[1] << ", " << p[2] << ") is not a matrix node";
        }
    }
    EXPECT_EQ(missing, 0u);
}

// ---- Face meshes ----------------------------------------------------------------------------------------

// The six face meshes of the box, in the matrix stage's order (x, y, z lower, then x, y, z upper).
inline std::vector<StandardMesh> six_faces(const Coord& lower, const Coord& upper,
                                           const std::vector<SurfPolyGeom>& tows,
                                           TextileMeshParameters& params) {
    std::vector<StandardMesh> faces;
    for (int side = 0; side < 2; ++side) {
        for (int d = 0; d < 3; ++d) {
            faces.push_back(OrvikMesh::create_unit_cell_face_mesh(lower, upper, tows, d,
                                                                  side == 0 ? lower[d] : upper[d], params));
        }
    }
    return faces;
}

// The node positions of the mesh on the box edge where coordinate a = va and coordinate b = vb (exact).
inline std::set<Point> nodes_on_box_edge(const StandardMesh& mesh, int a, double va, int b, double vb) {
    std::set<Point> result;
    for (const auto& node : mesh.get_nodes()) {
        const Point p = point_of(node.get());
        if (p[a] == va && p[b] == vb) {
            result.insert(p);
        }
    }
    return result;
}

// Faces that share a box edge put the same nodes on it (at least its two corners), and opposite faces
// divide their parallel edges alike.
inline void expect_faces_match_along_box_edges(const std::vector<StandardMesh>& faces, const Coord& lower,
                                               const Coord& upper) {
    ASSERT_EQ(faces.size(), 6u);
    const auto face = [&](int axis, int side) -> const StandardMesh& { return faces[3 * side + axis]; };
    const auto value = [&](int axis, int side) { return side == 0 ? lower[axis] : upper[axis]; };
    for (int a = 0; a < 3; ++a) {
        for (int b = a + 1; b < 3; ++b) {
            std::size_t count = 0;
            for (int sa = 0; sa < 2; ++sa) {
                for (int sb = 0; sb < 2; ++sb) {
                    const auto onA = nodes_on_box_edge(face(a, sa), a, value(a, sa), b, value(b, sb));
                    const auto onB = nodes_on_box_edge(face(b, sb), a, value(a, sa), b, value(b, sb));
                    EXPECT_GE(onA.size(), 2u) << "edge " << a << b << " sides " << sa << sb;
                    EXPECT_EQ(onA, onB) << "faces " << a << "/" << sa << " and " << b << "/" << sb;
                    if (sa == 0 && sb == 0) {
                        count = onA.size();
                    } else {
                        EXPECT_EQ(onA.size(), count) << "parallel edges of axes " << a << b;
                    }
                }
            }
        }
    }
}

// Sum of the triangle areas of a face mesh.
inline double mesh_area(const StandardMesh& mesh) {
    double area = 0.0;
    for (const auto& element : mesh.get_elements()) {
        const auto& n = element->get_connectivity();
        const Point a = point_of(n[0]);
        const Point b = point_of(n[1]);
        const Point c = point_of(n[2]);
        const Point u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const Point v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const Point w{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        area += 0.5 * std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    }
    return area;
}

// ---- Legacy VTK files -------------------------------------------------------------------------------------

struct VtkContents {
    std::vector<Point> points;
    std::vector<int> domains;
};

inline VtkContents read_vtk(const fs::path& path) {
    VtkContents result;
    std::ifstream in(path);
    std::string word;
    while (in >> word) {
        if (word == "POINTS") {
            std::size_t n = 0;
            in >> n >> word;
            result.points.resize(n);
            for (auto& p : result.points) {
                in >> p[0] >> p[1] >> p[2];
            }
        } else if (word == "DomainIDs") {
            in >> word >> word >> word >> word; // int 1 LOOKUP_TABLE default
            int d = 0;
            while (in >> d) {
                result.domains.push_back(d);
            }
        }
    }
    return result;
}

} // namespace OrvikTextileTest
