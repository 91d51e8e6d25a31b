// Mapping a structured (radial, angular) grid onto a disc inside a square: the documented node positions,
// the repair of the elements collapsed at the centre (linear and quadratic grids, node groups, per-node
// orientations), area preservation without inverted elements, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "source/algorithms/meshcreation_structured.h"
#include "source/algorithms/meshtransform.h"
#include "source/algorithms/meshtransform_circle.h"
#include "tests/support/elementmeasures.h"
#include "tests/support/exceptiontext.h"
#include "tests/support/meshlistings.h"

using namespace OrvikMesh;

namespace meshtransform_circle_test {

using Coords = std::vector<double>;
using OrvikTest::node_coords;
// The place and function that the thrown exceptions must report. They are compared through
// throws_orvik, so moving or renaming the mapping function means changing these strings too.
const char* const kFile = "source/algorithms/meshtransform";
const char* const kFunction = "map_to_circle_to_square";

// The node of the mesh at the coordinates (exactly), or null.
template <class MeshT>
NodeTopology* node_at(const MeshT& mesh, const Coords& where) {
    // Vectors compare equal only when both their lengths and all their values match, so this suits
    // grid values that are stored unrounded. Look nodes up before the mapping moves them, and keep
    // the pointer: the mesh still owns the node. With several nodes at one place the first is
    // returned.
    for (const auto& n : mesh.get_nodes()) {
        if (n->get_coords() == where) {
            return n.get();
        }
    }
    return nullptr;
}

void expect_near(const Coords& got, const Coords& want, double tol, const std::string& what) {
    // A size mismatch leaves this helper before the loop could index past the end, but the calling
    // test carries on.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t k = 0; k < got.size(); ++k) {
        // A tolerance of 0.0 demands equal values; callers use it where no rounding may enter.
        EXPECT_NEAR(got[k], want[k], tol) << what << " component " << k;
    }
}

std::vector<double> even_values(double from, double to, int intervals) {
    std::vector<double> values;
    for (int i = 0; i <= intervals; ++i) {
        // Multiplying before dividing keeps the arithmetic in double although i and intervals are
        // integers. Both ends are included, so 16 intervals give 17 values: 0, 0.0625, ... 1 for
        // the range 0 to 1. The count must be positive, since 0 would divide zero by zero.
        values.push_back(from + (to - from) * i / intervals);
    }
    return values;
}

template <class MeshT>
class CircleMapBothForms : public ::testing::Test {};
using MeshForms = ::testing::Types<StandardMesh, FMMesh>;
TYPED_TEST_SUITE(CircleMapBothForms, MeshForms);

TYPED_TEST(CircleMapBothForms, DocumentedNodePositions) {
    // Radial positions 0.5, 1 (the circle) and 2 (the square), angular positions 0 .. 1 over 0 .. 90 degrees.
    TypeParam mesh;
    make_grid_mesh(mesh, {0.5, 1.0, 2.0}, {0.0, 0.5, 1.0}, false);
    // The four nodes are picked by their grid position (radius, angle) now, because afterwards the
    // same pointers hold the mapped x and y.
    NodeTopology* onCircle = node_at(mesh, {1.0, 0.5});
    NodeTopology* inside = node_at(mesh, {0.5, 1.0});
    NodeTopology* onEdge = node_at(mesh, {2.0, 0.0});
    NodeTopology* atCorner = node_at(mesh, {2.0, 0.5});
    map_to_circle_to_square(mesh, 2.0, 1.0, 90.0, 0.0);
    const double s = std::sqrt(0.5);
    expect_near(onCircle->get_coords(), {s, s}, 1e-15, "radius 1 at 45 degrees");
    expect_near(inside->get_coords(), {0.0, 0.5}, 1e-15, "radius 0.5 at 90 degrees");
    expect_near(onEdge->get_coords(), {2.0, 0.0}, 0.0, "the right edge of the square");
    // An angular value of 0.5 means 45 degrees, where the ray meets the square of half side 2 at
    // its corner. The node therefore ends 2 sqrt(2) from the centre, although its radial value is
    // 2.
    expect_near(atCorner->get_coords(), {2.0, 2.0}, 1e-14, "the corner of the square");
    for (const auto& e : mesh.get_elements()) {
        EXPECT_GT(OrvikTest::signed_area(*e), 0.0);
    }
}

// Both nodes have radius 1, inside the circle of 3, so plain polar coordinates are expected.
// Scaling y - ymin instead would give 10 and 100 degrees and fail here. Neither node is at the
// centre, which is what lets a mesh with three coordinates pass without the refusal tested at the
// end of the file.
TEST(CircleMap, KeepsTheThirdCoordinateAndScalesTheSecondItself) {
    StandardMesh mesh;
    NodeTopology* a = mesh.add_node(Coords{1.0, 2.0, 7.0});
    NodeTopology* b = mesh.add_node(Coords{1.0, 4.0, -3.0});
    // y extent 2: theta = 10 + y * 90 / 2, so 100 and 190 degrees (y itself, not y - ymin, is scaled).
    map_to_circle_to_square(mesh, 4.0, 3.0, 100.0, 10.0);
    // Degrees to radians, pi / 180.
    const double r = 0.017453292519943295;
    expect_near(a->get_coords(), {std::cos(100 * r), std::sin(100 * r), 7.0}, 1e-15, "a");
    expect_near(b->get_coords(), {std::cos(190 * r), std::sin(190 * r), -3.0}, 1e-15, "b");
}

TEST(CircleMap, AngleOutsideOneTurnStillFindsItsSquareEdge) {
    // theta = -90 + y * 90 runs from -90 to 0 degrees: the node at y = 0 belongs on the bottom edge.
    StandardMesh mesh;
    make_grid_mesh(mesh, {0.5, 1.0, 2.0}, {0.0, 1.0}, false);
    NodeTopology* bottom = node_at(mesh, {2.0, 0.0});
    NodeTopology* right = node_at(mesh, {2.0, 1.0});
    map_to_circle_to_square(mesh, 2.0, 1.0, 0.0, -90.0);
    // The cosine of -90 degrees is not exactly zero in floating point, hence a small tolerance
    // instead of equality.
    expect_near(bottom->get_coords(), {0.0, -2.0}, 1e-15, "bottom edge");
    expect_near(right->get_coords(), {2.0, 0.0}, 1e-15, "right edge");
    for (const auto& e : mesh.get_elements()) {
        EXPECT_GT(OrvikTest::signed_area(*e), 0.0);
    }
}

// A full turn of a grid whose radial positions run 0 .. 2 with the circle at 1: the outer nodes lie on the
// square (its corners among them: 16 or 8 angular cells), so the elements cover the square exactly; the
// centre elements become triangles around one node at the origin.
TEST(CircleMap, FullTurnCoversTheSquareWithPositiveElementsAroundOneCentreNode) {
    struct Case {
        const char* name;
        bool quadratic;
        std::vector<double> x;
        // 17 values make 16 cells of 22.5 degrees, so a node falls on each diagonal at 45, 135,
        // 225 and 315 degrees. Without those nodes the outer polygon would cut the corners and the
        // total area would stay below 16.
        int angularValues;
        GeomType centreType;
        std::size_t centreNodes; // nodes of a centre triangle
    };
    const std::vector<Case> cases = {
        {"linear", false, {0.0, 0.5, 1.0, 1.5, 2.0}, 17, GeomType::T2D3N, 3},
        {"quadratic", true, {0.0, 0.5, 1.0, 1.5, 2.0}, 17, GeomType::T2D6N, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandardMesh mesh;
        make_grid_mesh(mesh, c.x, even_values(0.0, 1.0, c.angularValues - 1), c.quadratic);
        const std::size_t elements = mesh.get_num_elements();
        std::size_t axisNodes = 0;
        // The group collects the nodes that will merge. After the mapping it must hold the
        // surviving centre node once, not removed nodes or repeats.
        mesh.add_node_group("axis");
        for (const auto& n : mesh.get_nodes()) {
            if (n->get_coord(0) == 0.0) {
                mesh.add_node_to_group("axis", n.get());
                ++axisNodes;
            }
        }
        for (const auto& e : mesh.get_elements()) {
            // Gives each element one orientation per node, so the repair has to shorten this list
            // together with the connectivity.
            e->allocate_orientations(false);
        }
        const std::size_t nodes = mesh.get_num_nodes();
        // Built on purpose before the mapping, which must drop them because it changes nodes and
        // elements.
        mesh.build_vectors();

        map_to_circle_to_square(mesh, 2.0, 1.0, 360.0, 0.0);

        EXPECT_FALSE(mesh.vectors_built());
        // Only the axis nodes merge. The first and last angular rows land on the same ray but stay
        // separate nodes. The linear grid goes from 85 nodes to 85 - 17 + 1 = 69, the quadratic
        // one from 69 to 53.
        EXPECT_EQ(mesh.get_num_nodes(), nodes - axisNodes + 1);
        ASSERT_EQ(mesh.get_num_elements(), elements);
        std::set<const NodeTopology*> live;
        NodeTopology* centre = nullptr;
        for (const auto& n : mesh.get_nodes()) {
            live.insert(n.get());
            if (std::abs(n->get_coord(0)) < 1e-12 && std::abs(n->get_coord(1)) < 1e-12) {
                EXPECT_EQ(centre, nullptr) << "a second node at the centre";
                centre = n.get();
            }
        }
        ASSERT_NE(centre, nullptr);
        EXPECT_EQ(mesh.get_node_group("axis"), (StandardMesh::NodeGroup{centre}));

        double area = 0.0, innerArea = 0.0;
        std::size_t triangles = 0;
        for (const auto& e : mesh.get_elements()) {
            const double a = OrvikTest::signed_area(*e);
            EXPECT_GT(a, 0.0);
            area += a;
            // An element counts as inside only if all its nodes lie within the circle; the margin
            // admits ring nodes whose radius was rounded slightly above 1.
            bool inner = true;
            for (const NodeTopology* n : e->get_connectivity()) {
                EXPECT_EQ(live.count(n), 1u) << "an element refers to a removed node";
                inner = inner && std::hypot(n->get_coord(0), n->get_coord(1)) <= 1.0 + 1e-12;
            }
            innerArea += inner ? a : 0.0;
            EXPECT_EQ(e->get_orientations().size(), e->get_num_nodes());
            if (e->has_node(centre)) {
                ++triangles;
                // A four-node cell has two nodes on the axis and keeps 3 after merging them; an
                // eight-node cell has three there, one of them a midside node, and keeps 6.
                EXPECT_EQ(e->get_type(), c.centreType);
                EXPECT_EQ(e->get_num_nodes(), c.centreNodes);
                EXPECT_EQ(e->get_connectivity().front(), centre);
            }
        }
        // A quadratic element spans two angular intervals, so 16 intervals give 8 centre triangles
        // instead of 16.
        EXPECT_EQ(triangles, static_cast<std::size_t>((c.angularValues - 1) / (c.quadratic ? 2 : 1)));
        EXPECT_NEAR(area, 16.0, 1e-12);
        // Inside the circle: the polygon through the 16 ring nodes of radius 1 (quadratic rings add their
        // 8 midside nodes on the same polygon), close to the disc's area.
        const double polygon = 8.0 * std::sin(2.0 * std::numbers::pi / 16.0);
        EXPECT_NEAR(innerArea, polygon, 1e-12);
        const double shortfall = std::numbers::pi - innerArea; // about pi (2 pi / 16)^2 / 6
        EXPECT_GT(shortfall, 0.0);
        // The polygon area is about 3.0615, which leaves a shortfall of about 0.0801. The leading
        // term of the series gives about 0.0807, and the factor 1.01 adds a little room above it.
        EXPECT_LT(shortfall, 1.01 * std::numbers::pi * std::pow(2.0 * std::numbers::pi / 16.0, 2) / 6.0);
    }
}

TEST(CircleMap, RefusalsLeaveTheMeshAsItWas) {
    struct Case {
        const char* name;
        std::vector<Coords> nodes;
        std::vector<std::vector<int>> triangles;
        double outer, circle;
        OrvikErrorCode code;
        std::string message;
    };
    // In the first and third cases node 0 is acceptable and node 1 is the cause, so the final
    // comparison also shows that node 0 was not moved before the refusal. In the third, radius 0.5
    // lies inside the circle, while 1.5 falls in the band between circle and square, which has no
    // width when both sizes are 1.
    const std::vector<Case> cases = {
        {"a node of one coordinate",
         {{1.0, 0.0}, {1.0}, {1.0, 1.0}},
         {},
         2.0,
         1.0,
         OrvikErrorCode::ERR_GENERAL,
         "Mesh must be at least 2D."},
        {"no extent in the angle",
         {{1.0, 0.5}, {2.0, 0.5}},
         {},
         2.0,
         1.0,
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
         "The mesh has no extent in its second coordinate."},
        {"square and circle of one size",
         {{0.5, 0.0}, {1.5, 1.0}},
         {},
         1.0,
         1.0,
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
         "Mapping node 1 gives a coordinate that is not a finite number."},
        // Nodes 0 and 1 both go to the centre: a triangle cannot lose a side.
        {"collapsed triangle",
         {{0.0, 0.0}, {0.0, 1.0}, {1.0, 0.0}},
         {{0, 2, 1}},
         2.0,
         1.0,
         OrvikErrorCode::ERR_GENERAL,
         "Element 0 collapses at the centre of the circle in a way that cannot be repaired."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandardMesh mesh;
        std::vector<NodeTopology*> nodes;
        for (const Coords& coords : c.nodes) {
            nodes.push_back(mesh.add_node(coords));
        }
        for (const auto& t : c.triangles) {
            mesh.add_element()->initialize(GeomType::T2D3N, {nodes[t[0]], nodes[t[1]], nodes[t[2]]}, false,
                                           false);
        }
        EXPECT_TRUE(
            OrvikTest::throws_orvik([&] { map_to_circle_to_square(mesh, c.outer, c.circle, 90.0, 0.0); },
                                    c.code, c.message, kFile, kFunction));
        // Compares the number, order and exact values of the nodes, so even a move that was undone
        // with rounding would show.
        EXPECT_EQ(node_coords(mesh), c.nodes);
    }
}

// Unlike the refusals above, this one comes after the nodes have moved, and the new coordinates
// remain. A caller that catches the exception must not take the mesh for unchanged.
TEST(CircleMap, ThreeDimensionalMeshWithACentreNodeIsMappedThenRefused) {
    StandardMesh mesh;
    NodeTopology* axis = mesh.add_node(Coords{0.0, 0.0, 5.0});
    NodeTopology* other = mesh.add_node(Coords{1.0, 1.0, 5.0});
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { map_to_circle_to_square(mesh, 2.0, 1.0, 90.0, 0.0); }, OrvikErrorCode::ERR_GENERAL,
        "There are probably some messed up elements near the center of the circle. The short algorithm to "
        "fix the "
        "elements has not been implemented for 3D yet, so check the mesh or implement the fix.",
        kFile, kFunction));
    // Radius 0 gives exactly zero at whatever angle, so no tolerance is needed. The other node has
    // radius 1 at 90 degrees, where the cosine is rounded.
    expect_near(axis->get_coords(), {0.0, 0.0, 5.0}, 0.0, "axis node");
    expect_near(other->get_coords(), {0.0, 1.0, 5.0}, 1e-15, "moved node");

    // A mesh without nodes is accepted and left empty; it does not run into the refusal for a
    // missing angular extent.
    StandardMesh empty;
    map_to_circle_to_square(empty, 2.0, 1.0, 90.0, 0.0);
    EXPECT_EQ(empty.get_num_nodes(), 0u);
}

} // namespace meshtransform_circle_test
