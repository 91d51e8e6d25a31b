// Tests of the unit-cell face meshes of the matrix stage of the textile pipeline
// (create_unit_cell_face_mesh: cap holes bounded by the rim nodes, side divisions from the box alone and at
// least one per side, shared box edges, fixed tow points, zero-area test independent of the scale, errors,
// debug file) on two crossed elliptic prisms. The matrix volume mesh is tested in matrix_test.cpp.

#include "matrix_fixtures.h"

#include "support/exceptiontext.h"
#include "support/scratchdir.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace textile_unitcellface_test {

using namespace OrvikTextileTest;
using OrvikMesh::OrvikErrorCode;
using OrvikMesh::OrvikException;

// True when the point (u, v) lies strictly inside the convex counter-clockwise ring.
bool inside_ring(const std::vector<std::array<double, 2>>& ring, double u, double v) {
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const auto& a = ring[i];
        const auto& b = ring[(i + 1) % ring.size()];
        if ((b[0] - a[0]) * (v - a[1]) - (b[1] - a[1]) * (u - a[0]) <= 0.0) {
            return false;
        }
    }
    return true;
}

// The in-plane ring of a prism's cap, counter-clockwise in the face's (u, v).
std::vector<std::array<double, 2>> cap_ring(const PrismTow& p) {
    std::vector<std::array<double, 2>> ring;
    for (int k = 0; k < p.around; ++k) {
        const double t = 2.0 * std::numbers::pi * k / p.around;
        ring.push_back({p.centre[0] + p.radii[0] * std::cos(t), p.centre[1] + p.radii[1] * std::sin(t)});
    }
    return ring;
}

// ---------------------------------------------------------------------------------------------------------
// Unit-cell faces

// Each face of the prism cell: nodes in the plane, T2D3N of domain 0, area of the face less the caps in
// it, every cap rim node present, no triangle inside a cap, the sides divided into trunc(length / h).
TEST(UnitCellFaceMesh, FacesOfThePrismCellHaveCapHolesAndEvenSides) {
    const std::vector<PrismTow> prisms = crossed_prisms();
    const std::vector<SurfPolyGeom> tows = make_tows(prisms);
    TextileMeshParameters params = prism_parameters();
    Coord lower;
    Coord upper;
    unit_cell_box(tows, 2, params.thicknessGapFraction, lower, upper);
    const double h = (upper[2] - lower[2]) / params.elementsThroughThickness;

    for (int side = 0; side < 2; ++side) {
        for (int d = 0; d < 3; ++d) {
            SCOPED_TRACE("direction " + std::to_string(d) + (side == 0 ? " lower" : " upper"));
            const double plane = side == 0 ? lower[d] : upper[d];
            const StandardMesh face =
                OrvikMesh::create_unit_cell_face_mesh(lower, upper, tows, d, plane, params);
            const std::vector<unsigned> uv = OrvikMesh::detail::face_in_plane_axes(d);
            for (const auto& node : face.get_nodes()) {
                ASSERT_EQ(node->get_coords().size(), 3u);
                EXPECT_EQ(node->get_coord(d), plane);
            }
            for (const auto& element : face.get_elements()) {
                EXPECT_EQ(element->get_type(), GeomType::T2D3N);
                EXPECT_EQ(element->get_domain(), 0u);
            }
            // The prism crossing this face (A crosses x faces, B crosses y faces; none reaches z).
            const PrismTow* capped = d == 2 ? nullptr : &prisms[static_cast<std::size_t>(d)];
            const double faceArea = (upper[uv[0]] - lower[uv[0]]) * (upper[uv[1]] - lower[uv[1]]);
            const double capArea = capped == nullptr ? 0.0 : capped->volume() / (capped->to - capped->from);
            EXPECT_NEAR(mesh_area(face) / (faceArea - capArea), 1.0, 1e-12);

            std::set<Point> faceNodes;
            for (const auto& node : face.get_nodes()) {
                faceNodes.insert(point_of(node.get()));
            }
            if (capped != nullptr) {
                const auto ring = cap_ring(*capped);
                for (const auto& rim : ring) {
                    Point p{};
                    p[d] = plane;
                    p[uv[0]] = rim[0];
                    p[uv[1]] = rim[1];
                    EXPECT_EQ(faceNodes.count(p), 1u) << "rim node " << rim[0] << ", " << rim[1];
                }
                std::vector<double> c;
                for (const auto& element : face.get_elements()) {
                    element->get_centroid(c);
                    EXPECT_FALSE(inside_ring(ring, c[uv[0]], c[uv[1]])) << "triangle inside the cap";
                }
            }
            // Side divisions: nodes on the side v = lower[v].
            const int nu = static_cast<int>(std::trunc((upper[uv[0]] - lower[uv[0]]) / h));
            std::size_t onSide = 0;
            for (const Point& p : faceNodes) {
                onSide += p[uv[1]] == lower[uv[1]] ? 1 : 0;
            }
            EXPECT_EQ(onSide, static_cast<std::size_t>(nu + 1));
        }
    }
}

TEST(UnitCellFaceMesh, FacesSharingABoxEdgePutTheSameNodesOnIt) {
    const std::vector<SurfPolyGeom> tows = make_tows(crossed_prisms());
    TextileMeshParameters params = prism_parameters();
    Coord lower;
    Coord upper;
    unit_cell_box(tows, 2, params.thicknessGapFraction, lower, upper);
    expect_faces_match_along_box_edges(six_faces(lower, upper, tows, params), lower, upper);
}

// The node positions of a mesh, in list order.
std::vector<Point> node_positions(const StandardMesh& mesh) {
    std::vector<Point> result;
    for (const auto& node : mesh.get_nodes()) {
        result.push_back(point_of(node.get()));
    }
    return result;
}

// The node numbers of every element, in list order.
std::vector<std::vector<std::uint32_t>> element_nodes(const StandardMesh& mesh) {
    std::vector<std::vector<std::uint32_t>> result;
    for (const auto& element : mesh.get_elements()) {
        result.emplace_back();
        for (const NodeTopology* node : element->get_connectivity()) {
            result.back().push_back(node->get_number());
        }
    }
    return result;
}

// Moves the nodes of the tow's cap at coordinate `along` of its axis by `steps` units in the last place of
// each in-plane coordinate (alternating in sign from node to node), or by `offset` along the first
// in-plane axis: the caps of a tow that a rotation and scaling left one rounding apart, or a tow that
// does not repeat across the cell.
void move_cap(SurfPolyGeom& tow, int axis, double along, int steps, double offset) {
    int k = 0;
    for (auto& node : tow.get_mesh().get_nodes()) {
        std::vector<double> c = node->get_coords();
        if (c[static_cast<std::size_t>(axis)] != along) {
            continue;
        }
        for (std::size_t i = 0; i < 3; ++i) {
            if (static_cast<int>(i) == axis) {
                continue;
            }
            const double direction = (k + static_cast<int>(i)) % 2 == 0 ? 1.0 : -1.0;
            for (int s = 0; s < steps; ++s) {
                c[i] = std::nextafter(c[i], direction * 1e300);
            }
        }
        c[axis == 0 ? 1u : 0u] += offset;
        node->set_coords(c);
        ++k;
    }
}

// Opposite faces are meshed together: where their outlines are the same (caps that repeat across the
// cell exactly, or within a rounding of their coordinates) the upper face is the lower one moved across
// the cell, node for node, with its own rim nodes; where they are not (a tow whose caps do not repeat),
// each face is the one create_unit_cell_face_mesh makes on its own, and nothing fails. The lower face is
// always the single face's mesh.
TEST(UnitCellFaceMesh, OppositeFacesAreMeshedAlikeWhereTheirOutlinesRepeat) {
    struct Case {
        const char* name;
        int steps;     // units in the last place by which the upper caps move
        double offset; // in-plane shift of the upper caps
        bool alike;    // opposite faces x and y are expected to match
    };
    const Case cases[] = {
        {"caps repeat exactly", 0, 0.0, true},
        {"caps repeat within a rounding", 2, 0.0, true},
        {"caps do not repeat", 0, 0.05, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<PrismTow> prisms = crossed_prisms();
        std::vector<SurfPolyGeom> tows = make_tows(prisms);
        for (std::size_t t = 0; t < tows.size(); ++t) {
            move_cap(tows[t], prisms[t].axis, prisms[t].to, c.steps, c.offset);
        }
        TextileMeshParameters params = prism_parameters();
        Coord lower;
        Coord upper;
        unit_cell_box(tows, 2, params.thicknessGapFraction, lower, upper);
        for (int d = 0; d < 3; ++d) {
            SCOPED_TRACE("direction " + std::to_string(d));
            const auto [lowerFace, upperFace] =
                OrvikMesh::create_unit_cell_face_mesh_pair(lower, upper, tows, d, params);
            const StandardMesh lowerAlone =
                OrvikMesh::create_unit_cell_face_mesh(lower, upper, tows, d, lower[d], params);
            const StandardMesh upperAlone =
                OrvikMesh::create_unit_cell_face_mesh(lower, upper, tows, d, upper[d], params);
            EXPECT_EQ(node_positions(lowerFace), node_positions(lowerAlone));
            EXPECT_EQ(element_nodes(lowerFace), element_nodes(lowerAlone));
            const bool alike = c.alike || d == 2; // no tow reaches the faces normal to z
            if (!alike) {
                EXPECT_EQ(node_positions(upperFace), node_positions(upperAlone));
                EXPECT_EQ(element_nodes(upperFace), element_nodes(upperAlone));
                continue;
            }
            // The same triangles on the same node numbers, each node moved across the cell: exactly for
            // the points Triangle adds and the outer loop, within the rounding for the rim nodes, which
            // are the upper caps' own.
            EXPECT_EQ(element_nodes(upperFace), element_nodes(lowerFace));
            const std::vector<Point> a = node_positions(lowerFace);
            const std::vector<Point> b = node_positions(upperFace);
            ASSERT_EQ(a.size(), b.size());
            std::set<Point> upperTowNodes;
            for (const auto& node : tows[static_cast<std::size_t>(std::min(d, 1))].get_mesh().get_nodes()) {
                upperTowNodes.insert(point_of(node.get()));
            }
            std::size_t rimNodes = 0;
            for (std::size_t i = 0; i < a.size(); ++i) {
                EXPECT_EQ(b[i][d], upper[d]);
                for (int k = 0; k < 3; ++k) {
                    if (k != d) {
                        EXPECT_NEAR(b[i][k], a[i][k], 1e-14) << "node " << i;
                    }
                }
                const bool exact =
                    b[i][(d + 1) % 3] == a[i][(d + 1) % 3] && b[i][(d + 2) % 3] == a[i][(d + 2) % 3];
                if (!exact) {
                    ++rimNodes;
                    EXPECT_EQ(upperTowNodes.count(b[i]), 1u) << "node " << i << " moved but is no tow node";
                }
            }
            EXPECT_EQ(rimNodes > 0, c.steps > 0 && d < 2);
            // The lone upper face, meshed from its own rounded rims, differs from the pair's.
            if (c.steps > 0 && d < 2) {
                EXPECT_NE(element_nodes(upperAlone), element_nodes(upperFace));
            }
        }
    }
}

// The three pairs are triangulated side by side: each is the pair made on its own for its direction,
// node for node and triangle for triangle, whatever the threads' timing (made several times over), with
// opposite faces alike and apart. Without a gap the tows' tops lie in the z faces, whose pair is then not
// begun ahead of the others.
TEST(UnitCellFaceMesh, PairsMadeSideBySideAreThePairsMadeOneByOne) {
    for (const auto& [offset, gap] : {std::pair{0.0, -1.0}, std::pair{0.05, -1.0}, std::pair{0.0, 0.0}}) {
        SCOPED_TRACE("upper caps shifted by " + std::to_string(offset) + (gap == 0.0 ? ", no gap" : ""));
        const std::vector<PrismTow> prisms = crossed_prisms();
        std::vector<SurfPolyGeom> tows = make_tows(prisms);
        for (std::size_t t = 0; t < tows.size(); ++t) {
            move_cap(tows[t], prisms[t].axis, prisms[t].to, 0, offset);
        }
        TextileMeshParameters params = prism_parameters();
        if (gap >= 0.0) {
            params.thicknessGapFraction = gap;
        }
        Coord lower;
        Coord upper;
        unit_cell_box(tows, 2, params.thicknessGapFraction, lower, upper);
        std::vector<std::pair<StandardMesh, StandardMesh>> alone;
        for (int d = 0; d < 3; ++d) {
            alone.push_back(OrvikMesh::create_unit_cell_face_mesh_pair(lower, upper, tows, d, params));
        }
        for (int round = 0; round < 4; ++round) {
            // Odd rounds run work beside the triangulations on the calling thread, the last two work
            // before the graphs; the work before comes first.
            int besideRuns = 0;
            int firstRuns = 0;
            const std::vector<std::pair<StandardMesh, StandardMesh>> pairs =
                OrvikMesh::detail::unit_cell_face_mesh_pairs(
                    lower, upper, tows, params,
                    round % 2 == 0 ? std::function<void()>()
                                   : [&] {
                                         EXPECT_EQ(firstRuns, round / 2);
                                         ++besideRuns;
                                     },
                    round < 2 ? std::function<void()>() : [&] { ++firstRuns; });
            EXPECT_EQ(besideRuns, round % 2);
            EXPECT_EQ(firstRuns, round / 2);
            ASSERT_EQ(pairs.size(), 3u);
            for (std::size_t d = 0; d < 3; ++d) {
                SCOPED_TRACE("direction " + std::to_string(d));
                EXPECT_EQ(node_positions(pairs[d].first), node_positions(alone[d].first));
                EXPECT_EQ(element_nodes(pairs[d].first), element_nodes(alone[d].first));
                EXPECT_EQ(node_positions(pairs[d].second), node_positions(alone[d].second));
                EXPECT_EQ(element_nodes(pairs[d].second), element_nodes(alone[d].second));
            }
        }
    }
}

// Work beside the triangulations that fails: its failure comes first, over a graph that fails too; work
// before the graphs that fails comes before both.
TEST(UnitCellFaceMesh, FailureBesideThePairsComesFirst) {
    std::vector<SurfPolyGeom> tows = make_tows(crossed_prisms());
    for (const bool firstFails : {false, true}) {
        for (const int elementsThroughThickness : {prism_parameters().elementsThroughThickness, 0}) {
            TextileMeshParameters params = prism_parameters();
            params.elementsThroughThickness = elementsThroughThickness; // 0: every graph refuses
            Coord lower;
            Coord upper;
            unit_cell_box(tows, 2, params.thicknessGapFraction, lower, upper);
            std::string error;
            try {
                OrvikMesh::detail::unit_cell_face_mesh_pairs(
                    lower, upper, tows, params,
                    [] { ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "The work beside failed."); },
                    [firstFails] {
                        if (firstFails) {
                            ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "The work before failed.");
                        }
                    });
            } catch (const OrvikException& e) {
                error = e.what();
            }
            EXPECT_EQ(error.substr(0, error.find('\n')),
                      firstFails ? "The work before failed." : "The work beside failed.")
                << elementsThroughThickness;
        }
    }
}

// The interval count of a side is the whole number of element sizes in it, at least one.
TEST(UnitCellFaceMesh, SideIntervalsAreTruncatedAndAtLeastOne) {
    struct Case {
        const char* name;
        double length;
        int intervals;
    };
    const double h = 0.1;
    const Case cases[] = {
        {"half an element size", 0.05, 1},
        {"just under one size", 0.0999, 1},
        {"one size", 0.1, 1},
        {"2.7 sizes (truncated)", 0.27, 2},
        {"ten sizes", 1.0, 10},
        {"10.999 sizes", 1.0999, 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OrvikMesh::detail::face_side_intervals(c.length, h), c.intervals) << c.name;
    }
    EXPECT_THROW(OrvikMesh::detail::face_side_intervals(1.0, 1e-9), OrvikException);
}

// A box thinner than the element size along y: every face keeps its four corners, the faces still cover
// the box and agree along every edge.
TEST(UnitCellFaceMesh, ABoxSideShorterThanTheElementSizeKeepsItsCorners) {
    const Coord lower{0.0, 0.0, 0.0};
    const Coord upper{1.0, 0.05, 1.0};
    TextileMeshParameters params;
    params.outOfPlaneDirection = 2;
    params.elementsThroughThickness = 10; // h = 0.1 > 0.05
    const std::vector<SurfPolyGeom> noTows;
    const std::vector<StandardMesh> faces = six_faces(lower, upper, noTows, params);
    const double areas[3] = {0.05, 1.0, 0.05}; // faces normal to x, y, z
    for (int f = 0; f < 6; ++f) {
        EXPECT_NEAR(mesh_area(faces[static_cast<std::size_t>(f)]), areas[f % 3], 1e-14) << "face " << f;
    }
    expect_faces_match_along_box_edges(faces, lower, upper);
    // The y side of the z = 0 face is one interval: its two corners and nothing between them.
    EXPECT_EQ(nodes_on_box_edge(faces[2], 0, 0.0, 2, 0.0).size(), 2u);
}

// Zero area is judged relative to the triangle's own longest side, so the answer does not change with
// the scale, and thin but real slivers stay.
TEST(UnitCellFaceMesh, ZeroAreaTestIsRelativeToTheTriangle) {
    struct Case {
        const char* name;
        Coord a, b, c;
        bool degenerate;
    };
    const Case cases[] = {
        {"collinear", {0, 0}, {1, 0}, {2, 0}, true},
        {"two corners coincide", {0, 0}, {1, 0}, {1, 0}, true},
        {"all corners coincide", {0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}, true},
        // Twice the area 1e-13 against a longest side of 1: inside the bound 1e-12.
        {"height 1e-13", {0, 0}, {1, 0}, {0.5, 1e-13}, true},
        // Twice the area 1e-11: outside the bound.
        {"height 1e-11", {0, 0}, {1, 0}, {0.5, 1e-11}, false},
        // A sliver of the run's scale (sides 1e-4, height 5e-7), which an absolute 1e-8 test on the side
        // lengths would have taken for degenerate.
        {"run-scale sliver", {0, 0}, {1e-4, 0}, {5e-5, 5e-7}, false},
        {"unit right triangle", {0, 0}, {1, 0}, {0, 1}, false},
    };
    for (const Case& c : cases) {
        for (const double scale : {1.0, 1e-6, 1e6}) {
            const auto s = [scale](Coord p) {
                for (double& x : p) {
                    x *= scale;
                }
                return p;
            };
            EXPECT_EQ(OrvikMesh::detail::is_degenerate_face_triangle(s(c.a), s(c.b), s(c.c)), c.degenerate)
                << c.name << " at scale " << scale;
        }
    }
}

// The prism cell shrunk to 1e-7: no triangle is lost (areas still add up) and the faces still agree.
TEST(UnitCellFaceMesh, TinyCellKeepsEveryTriangle) {
    const double scale = 1e-7;
    const std::vector<PrismTow> prisms = crossed_prisms(scale);
    const std::vector<SurfPolyGeom> tows = make_tows(prisms);
    TextileMeshParameters params = prism_parameters();
    Coord lower;
    Coord upper;
    unit_cell_box(tows, 2, params.thicknessGapFraction, lower, upper);
    const std::vector<StandardMesh> faces = six_faces(lower, upper, tows, params);
    for (int f = 0; f < 6; ++f) {
        const int d = f % 3;
        const std::vector<unsigned> uv = OrvikMesh::detail::face_in_plane_axes(d);
        const double faceArea = (upper[uv[0]] - lower[uv[0]]) * (upper[uv[1]] - lower[uv[1]]);
        const double capArea = d == 2 ? 0.0 : prisms[static_cast<std::size_t>(d)].volume() / (3.0 * scale);
        EXPECT_NEAR(mesh_area(faces[static_cast<std::size_t>(f)]) / (faceArea - capArea), 1.0, 1e-9)
            << "face " << f;
    }
    expect_faces_match_along_box_edges(faces, lower, upper);
}

// A tow that touches a face in one node only gives the face a fixed node there.
TEST(UnitCellFaceMesh, ATowNodeInTheFaceBecomesAFaceNode) {
    // A tetrahedron with its apex on z = 0.
    std::vector<SurfPolyGeom> tows;
    tows.push_back(tow_from_triangles("T.qyv",
                                      {{1.0, 1.0, 0.0}, {0.5, 0.5, 0.5}, {1.5, 0.5, 0.5}, {1.0, 1.5, 0.5}},
                                      {{0, 2, 1}, {0, 3, 2}, {0, 1, 3}, {1, 2, 3}}, {{0, 0, 0}, {1, 0, 0}}));
    TextileMeshParameters params;
    params.outOfPlaneDirection = 2;
    params.elementsThroughThickness = 3;
    const StandardMesh face =
        OrvikMesh::create_unit_cell_face_mesh({0, 0, 0}, {2, 2, 1}, tows, 2, 0.0, params);
    bool found = false;
    for (const auto& node : face.get_nodes()) {
        found = found || point_of(node.get()) == Point{1.0, 1.0, 0.0};
    }
    EXPECT_TRUE(found);
    EXPECT_NEAR(mesh_area(face), 4.0, 1e-12);
}

TEST(UnitCellFaceMesh, RefusesInputsWithoutAMeaning) {
    struct Case {
        const char* name;
        Coord lower, upper;
        int direction;
        int outOfPlane;
        int elementsThroughThickness;
        OrvikErrorCode code;
    };
    const Coord l{0, 0, 0};
    const Coord u{1, 1, 1};
    const Case cases[] = {
        {"direction 3", l, u, 3, 2, 4, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE},
        {"direction -1", l, u, -1, 2, 4, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE},
        {"out of plane direction 3", l, u, 0, 3, 4, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE},
        {"no elements through the thickness", l, u, 0, 2, 0, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE},
        {"flat box", l, {1, 1, 0}, 0, 2, 4, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE},
        {"inverted box", l, {1, -1, 1}, 0, 2, 4, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE},
        {"two-coordinate corners", {0, 0}, {1, 1}, 0, 2, 4, OrvikErrorCode::ERR_PARAMETER_WRONG_SIZE},
    };
    const std::vector<SurfPolyGeom> noTows;
    for (const Case& c : cases) {
        TextileMeshParameters params;
        params.outOfPlaneDirection = c.outOfPlane;
        params.elementsThroughThickness = c.elementsThroughThickness;
        SCOPED_TRACE(c.name);
        OrvikTest::expect_orvik_error(
            [&] {
                OrvikMesh::create_unit_cell_face_mesh(c.lower, c.upper, noTows, c.direction, 0.0, params);
            },
            c.code, {});
    }
}

// With the intermediate-files flag the face goes to "BoundaryMesh.vtk" in its two in-plane coordinates;
// without it nothing is written.
TEST(UnitCellFaceMesh, DebugFileHoldsTheTwoDimensionalFace) {
    const std::vector<SurfPolyGeom> tows = make_tows(crossed_prisms());
    TextileMeshParameters params = prism_parameters();
    Coord lower;
    Coord upper;
    unit_cell_box(tows, 2, params.thicknessGapFraction, lower, upper);
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard cwd(dir.path());

    OrvikMesh::create_unit_cell_face_mesh(lower, upper, tows, 0, upper[0], params);
    EXPECT_TRUE(fs::is_empty(dir.path()));

    params.writeIntermediateFiles = true;
    const StandardMesh face = OrvikMesh::create_unit_cell_face_mesh(lower, upper, tows, 0, upper[0], params);
    const VtkContents written = read_vtk(dir.path() / "BoundaryMesh.vtk");
    ASSERT_EQ(written.points.size(), face.get_num_nodes());
    ASSERT_EQ(written.domains.size(), face.get_num_elements());
    std::size_t i = 0;
    for (const auto& node : face.get_nodes()) {
        const Point p = written.points[i++];
        EXPECT_EQ(p[2], 0.0);
        // The writer keeps six significant digits.
        EXPECT_NEAR(p[0], node->get_coord(1), 1e-5 * std::fabs(node->get_coord(1)));
        EXPECT_NEAR(p[1], node->get_coord(2), 1e-5 * std::fabs(node->get_coord(2)));
    }
}

} // namespace textile_unitcellface_test
