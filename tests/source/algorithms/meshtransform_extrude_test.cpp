// Extrusion of 2-D meshes along a path: node and element layout of the linear sweep, offsets, the
// quadratic sweep over three layers (wedges and hexahedra of a quadratic disc sector), element counts and
// volumes (area times path height), domains, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "source/algorithms/meshcreation_structured.h"
#include "source/algorithms/meshtransform.h"
#include "source/algorithms/meshtransform_extrude.h"
#include "tests/support/elementmeasures.h"
#include "tests/support/exceptiontext.h"
#include "tests/support/meshlistings.h"

using namespace OrvikMesh;

namespace meshtransform_extrude_test {

using Coords = std::vector<double>;
using OrvikTest::connectivity_numbers;
using OrvikTest::node_coords;
// Only the file is shared here. The function name is given with each check, because refusals are
// reported under the general function or under the linear or quadratic sweep.
const char* const kFile = "source/algorithms/meshtransform";

template <class MeshT>
double total_area(const MeshT& mesh) {
    // Areas are signed, so an inverted element would lower the sum instead of being hidden by it.
    double area = 0.0;
    for (const auto& e : mesh.get_elements()) {
        area += OrvikTest::signed_area(*e);
    }
    return area;
}

// Every solid has a positive volume; returns their sum.
template <class MeshT>
double total_volume(const MeshT& mesh) {
    double volume = 0.0;
    for (const auto& e : mesh.get_elements()) {
        // The sign check sits inside the sum because an inverted solid could otherwise be balanced
        // by an error elsewhere. A failure is recorded and the summing goes on.
        const double v = OrvikTest::signed_volume(*e);
        EXPECT_GT(v, 0.0);
        volume += v;
    }
    return volume;
}

template <class MeshT>
class ExtrudeBothForms : public ::testing::Test {};
using MeshForms = ::testing::Types<StandardMesh, FMMesh>;
TYPED_TEST_SUITE(ExtrudeBothForms, MeshForms);

// Fixes the numbering other code may rely on: layer by layer, with nodes and elements in the order
// of the flat grid within each layer. The uneven spacing in x, y and z would expose swapped axes
// or layers.
TYPED_TEST(ExtrudeBothForms, LinearGridGivesHexahedraLayerByLayer) {
    TypeParam grid;
    make_grid_mesh(grid, {0.0, 0.5, 2.0}, {0.0, 1.0, 1.5}, false);
    const std::vector<double> z = {0.0, 1.0, 2.5};
    TypeParam solid = extrude_2D_meshalong_path(grid, z);
    // 3 x 3 grid nodes on three levels give 27, and 4 quads in two gaps give 8 solids.
    ASSERT_EQ(solid.get_num_nodes(), 27u);
    ASSERT_EQ(solid.get_num_elements(), 8u);
    const auto flat = node_coords(grid);
    const auto coords = node_coords(solid);
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t i = 0; i < 9; ++i) {
            EXPECT_EQ(coords[9 * k + i], (Coords{flat[i][0], flat[i][1], z[k]}))
                << "layer " << k << " node " << i;
        }
    }
    const auto quads = connectivity_numbers(grid);
    const auto solids = connectivity_numbers(solid);
    for (std::size_t k = 0; k < 2; ++k) {
        for (std::size_t j = 0; j < 4; ++j) {
            // A solid lists the ring of its quad on the lower level, then the same ring on the
            // upper one. Grid node 4 thus appears in the first layer of solids as 4 and 9 + 4 =
            // 13.
            std::vector<unsigned> want;
            for (const unsigned layer : {unsigned(k), unsigned(k + 1)}) {
                for (const unsigned n : quads[j]) {
                    want.push_back(9 * layer + n);
                }
            }
            EXPECT_EQ(solids[4 * k + j], want) << "element " << 4 * k + j;
        }
    }
    std::uint32_t number = 0;
    for (const auto& e : solid.get_elements()) {
        EXPECT_EQ(e->get_type(), GeomType::H3D8N);
        EXPECT_EQ(e->get_number(), number++);
        EXPECT_TRUE(e->get_orientations().empty());
    }
    // The grid covers 2 x 1.5 = 3, so the expected volume is 3 x 2.5 = 7.5.
    EXPECT_NEAR(total_volume(solid), total_area(grid) * 2.5, 1e-12);
}

TEST(Extrude, OffsetsShearTheLayersAndKeepTheVolume) {
    StandardMesh triangle;
    NodeTopology* a = triangle.add_node(Coords{0.0, 0.0});
    NodeTopology* b = triangle.add_node(Coords{2.0, 0.0});
    NodeTopology* c = triangle.add_node(Coords{0.0, 1.0});
    triangle.add_element()->initialize(GeomType::T2D3N, {a, b, c}, false, false);
    // The arguments after the mesh are the z values, then the x and the y offsets, one per level.
    // The upper level moves by 1 in x, so the corner at (2, 0) appears there as (3, 0, 1).
    StandardMesh wedge = extrude_2D_meshalong_path(triangle, {0.0, 1.0}, {0.0, 1.0}, {0.0, 0.0});
    EXPECT_EQ(node_coords(wedge),
              (std::vector<Coords>{{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 0, 1}, {3, 0, 1}, {1, 1, 1}}));
    ASSERT_EQ(wedge.get_num_elements(), 1u);
    EXPECT_EQ(wedge.get_first_element()->get_type(), GeomType::W3D6N);
    EXPECT_EQ(connectivity_numbers(wedge), (std::vector<std::vector<unsigned>>{{0, 1, 2, 3, 4, 5}}));

    // A winding path: shifts in x and y per layer; every solid keeps area x height.
    StandardMesh grid;
    make_grid_mesh(grid, {0.0, 1.0, 2.0, 3.0}, {0.0, 0.5, 2.0}, false);
    const std::vector<double> z = {0.0, 0.5, 1.5, 2.0, 4.0};
    // Each level is a shifted copy of the same grid, so a horizontal cut through a sheared solid
    // keeps its area and the volume depends on height alone: 6 x 4 = 24.
    StandardMesh solid =
        extrude_2D_meshalong_path(grid, z, {0.0, 0.3, -0.2, 0.0, 1.0}, {0.0, 0.1, 0.4, -0.5, 0.0});
    EXPECT_EQ(solid.get_num_elements(), 6u * 4u);
    EXPECT_NEAR(total_volume(solid), total_area(grid) * 4.0, 1e-12);

    // The one-list form equals the four-list form with zero offsets.
    StandardMesh plain = extrude_2D_meshalong_path(grid, z);
    StandardMesh zeros = extrude_2D_meshalong_path(grid, z, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0});
    EXPECT_EQ(node_coords(plain), node_coords(zeros));
    EXPECT_EQ(connectivity_numbers(plain), connectivity_numbers(zeros));
}

TEST(Extrude, DropsFreeNodesKeepsDomainsAndHandlesOneLayer) {
    StandardMesh mesh;
    // Added first so that leaving it out shifts the numbers of all the nodes after it: a is node 1
    // in the input but the first node of the solid.
    mesh.add_node(Coords{9.0, 9.0}); // belongs to no element
    NodeTopology* a = mesh.add_node(Coords{0.0, 0.0});
    NodeTopology* b = mesh.add_node(Coords{1.0, 0.0});
    NodeTopology* c = mesh.add_node(Coords{1.0, 1.0});
    NodeTopology* d = mesh.add_node(Coords{0.0, 1.0});
    mesh.add_element()->initialize(GeomType::T2D3N, {a, b, c}, false, false);
    mesh.add_element()->initialize(GeomType::T2D3N, {a, c, d}, false, false);
    // Only the second triangle gets a domain; the first keeps 0, so the expected pattern 0, 3
    // shows both the copying and the element order in each layer.
    mesh.get_last_element()->set_domain(3);
    StandardMesh solid = extrude_2D_meshalong_path(mesh, {0.0, 1.0, 2.0});
    // Four attached nodes on three levels; counting the free one would give 15.
    EXPECT_EQ(solid.get_num_nodes(), 12u);
    for (const auto& n : solid.get_nodes()) {
        EXPECT_NE(n->get_coord(0), 9.0);
    }
    std::vector<std::uint16_t> domains;
    for (const auto& e : solid.get_elements()) {
        domains.push_back(e->get_domain());
    }
    EXPECT_EQ(domains, (std::vector<std::uint16_t>{0, 3, 0, 3}));
    EXPECT_NEAR(total_volume(solid), 2.0, 1e-14);
    // The input was renumbered by the linear sweep.
    EXPECT_EQ(a->get_number(), 1u);

    // Solids need two levels, so one z value yields the attached nodes alone and is no error.
    StandardMesh single = extrude_2D_meshalong_path(mesh, {5.0});
    EXPECT_EQ(single.get_num_nodes(), 4u);
    EXPECT_EQ(single.get_num_elements(), 0u);
}

TEST(Extrude, QuadraticDiscSectorGivesQuadraticWedgesAndHexahedra) {
    // Nr = 2, Nc = 3: 3 T2D6N and 3 Q2D8N; 10 corner nodes, 6 arc and 8 radial midside nodes.
    StandardMesh disc;
    make_circle_mesh(disc, 1.0, 90.0, 2u, 3u, true);
    const std::size_t attached = disc.get_num_nodes();
    // One centre node plus two rings of 4 nodes, because three angular cells over an open sector
    // have four boundaries. That makes 9 corners, and 9 + 6 + 8 = 23 nodes in all.
    const std::size_t corners = 1 + 2 * 4;
    ASSERT_EQ(attached, corners + 6 + 8);
    // The quadratic sweep uses three z values per layer and shares the last with the next one: 0,
    // 0.5, 1 and then 1, 2, 3. Five values therefore make two layers, and 6 flat elements become
    // 12 solids.
    const std::vector<double> z = {0.0, 0.5, 1.0, 2.0, 3.0};
    StandardMesh solid = extrude_2D_meshalong_path(disc, z);
    // Levels 0, 2 and 4 carry all the nodes; levels 1 and 3 carry only those above corners, since
    // a solid has midside nodes there on its vertical edges only: 3 x 23 + 2 x 9 = 87.
    EXPECT_EQ(solid.get_num_nodes(), 3 * attached + 2 * corners);
    ASSERT_EQ(solid.get_num_elements(), 12u);
    std::size_t wedges = 0;
    double volume = 0.0;
    for (const auto& e : solid.get_elements()) {
        wedges += e->get_type() == GeomType::W3D15N ? 1 : 0;
        EXPECT_TRUE(e->get_type() == GeomType::W3D15N || e->get_type() == GeomType::H3D20N);
        EXPECT_GT(OrvikTest::signed_volume(*e), 0.0);
        volume += OrvikTest::signed_volume(*e);
        EXPECT_EQ(e->get_number(), 0u); // not renumbered
        // The vertical midside nodes lie halfway up (z 0.5 and 2.0 are the middles of their layers).
        const auto& nodes = e->get_connectivity();
        // The connectivity holds the lower ring, the vertical midside nodes, then the upper ring:
        // 6 + 3 + 6 for a wedge, 8 + 4 + 8 for a hexahedron. Corners sit at the even places of a
        // ring. For k = 1 in a wedge the vertical edge is made of nodes 2, 7 and 11.
        const std::size_t ring = e->get_type() == GeomType::W3D15N ? 6 : 8;
        for (std::size_t k = 0; k < ring / 2; ++k) {
            const auto& low = nodes[2 * k]->get_coords();
            const auto& mid = nodes[ring + k]->get_coords();
            const auto& high = nodes[ring + ring / 2 + 2 * k]->get_coords();
            EXPECT_EQ(mid[0], low[0]);
            EXPECT_EQ(mid[1], low[1]);
            EXPECT_EQ(high[0], low[0]);
            EXPECT_DOUBLE_EQ(mid[2], (low[2] + high[2]) / 2.0);
        }
    }
    EXPECT_EQ(wedges, 6u);
    // Volume of the corner polyhedra: the corner polygons of the sector times the height 3.
    double cornerArea = 0.0;
    for (const auto& e : disc.get_elements()) {
        StandardMesh::ElementType corner;
        // A temporary element over the corner nodes of the disc, never added to a mesh. It
        // supplies the straight-sided area that matches the volume measured on corner polyhedra.
        corner.initialize(get_linearized_type(e->get_type()), e->get_corner_nodes(), false, false);
        cornerArea += OrvikTest::signed_area(corner);
    }
    EXPECT_NEAR(volume, cornerArea * 3.0, 1e-12);
}

TYPED_TEST(ExtrudeBothForms, QuadraticGridPutsEveryMidsideNodeInTheMiddle) {
    TypeParam grid;
    make_grid_mesh(grid, {0.0, 0.5, 1.0, 1.5, 2.0}, {0.0, 0.25, 0.5}, true);
    grid.get_first_element()->set_domain(7);
    TypeParam solid = extrude_2D_meshalong_path(grid, {0.0, 0.5, 1.0});
    // Two eight-node cells side by side have 13 nodes, 6 of them corners. The end levels take all
    // 13 and the middle level the 6.
    EXPECT_EQ(solid.get_num_nodes(), 13u + 6u + 13u);
    ASSERT_EQ(solid.get_num_elements(), 2u);
    EXPECT_EQ(solid.get_first_element()->get_domain(), 7);
    for (const auto& e : solid.get_elements()) {
        EXPECT_EQ(e->get_type(), GeomType::H3D20N);
        // Exact zero is possible because the grid and z values are multiples of powers of two,
        // whose midpoints are computed without rounding.
        EXPECT_EQ(OrvikTest::midside_offset(*e), 0.0);
    }
    EXPECT_NEAR(total_volume(solid), 1.0, 1e-14);

    // One T2D6N through three values: 6 + 3 + 6 nodes and one W3D15N.
    TypeParam six;
    std::vector<NodeTopology*> n;
    // Corners and midside nodes alternate around the triangle, the order that the ring checks
    // above also depend on.
    for (const Coords& c : std::vector<Coords>{{0, 0}, {0.5, 0}, {1, 0}, {0.5, 0.5}, {0, 1}, {0, 0.5}}) {
        n.push_back(six.add_node(c));
    }
    six.add_element()->initialize(GeomType::T2D6N, n, false, false);
    TypeParam wedge = extrude_2D_meshalong_path(six, {0.0, 1.0, 2.0});
    EXPECT_EQ(wedge.get_num_nodes(), 15u);
    ASSERT_EQ(wedge.get_num_elements(), 1u);
    EXPECT_EQ(wedge.get_first_element()->get_type(), GeomType::W3D15N);
    EXPECT_EQ(OrvikTest::midside_offset(*wedge.get_first_element()), 0.0);
    // The triangle has area 0.5 and the height is 2.
    EXPECT_NEAR(OrvikTest::signed_volume(*wedge.get_first_element()), 1.0, 1e-15);

    // A single z value: the attached nodes and no element.
    TypeParam flat = extrude_2D_meshalong_path(six, {4.0});
    EXPECT_EQ(flat.get_num_nodes(), 6u);
    EXPECT_EQ(flat.get_num_elements(), 0u);
}

TEST(Extrude, Refusals) {
    // The two checks on an empty mesh and on missing elements are reported by the general function
    // itself, before a sweep is chosen.
    StandardMesh empty;
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] {
            extrude_2D_meshalong_path(empty, {0.0, 1.0});
        },
        OrvikErrorCode::ERR_LOGIC_GENERAL, "The mesh is empty.", kFile, "extrude_2D_meshalong_path"));
    StandardMesh nodesOnly;
    nodesOnly.add_node(Coords{0.0, 0.0});
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] {
            extrude_2D_meshalong_path(nodesOnly, {0.0, 1.0});
        },
        OrvikErrorCode::ERR_LOGIC_GENERAL, "The mesh has no elements.", kFile, "extrude_2D_meshalong_path"));

    StandardMesh linear;
    make_grid_mesh(linear, {0.0, 1.0}, {0.0, 1.0}, false);
    StandardMesh quadratic;
    make_grid_mesh(quadratic, {0.0, 0.5, 1.0}, {0.0, 0.5, 1.0}, true);
    StandardMesh solidNodes;
    make_grid_mesh(solidNodes, {0.0, 1.0}, {0.0, 1.0}, false);
    // Only the last node gets a third coordinate, so looking at the first node alone would miss
    // it.
    solidNodes.get_last_node()->get_coords().push_back(0.0);
    StandardMesh mixed;
    make_grid_mesh(mixed, {0.0, 1.0}, {0.0, 1.0}, false);
    {
        std::vector<NodeTopology*> n;
        for (const Coords& c : std::vector<Coords>{{2, 0}, {2.5, 0}, {3, 0}, {2.5, 0.5}, {2, 1}, {2, 0.5}}) {
            n.push_back(mixed.add_node(c));
        }
        // The linear quad stays element 0 and this quadratic triangle becomes element 1. The call
        // ends up in the linear sweep, which has to check each element and not just the first.
        mixed.add_element()->initialize(GeomType::T2D6N, n, false, false);
    }
    struct Case {
        const char* name;
        // Points to a mesh declared above and does not own it. Several cases share one mesh, so a
        // refusal that altered it would disturb the next case.
        StandardMesh* mesh;
        std::vector<double> z, dx, dy;
        OrvikErrorCode code;
        const char* function;
        std::string message;
    };
    // The cases fix more than the texts. Only the y offsets are short in the second one, so both
    // lists must be checked. An empty z list also has an even count, yet must be reported as
    // empty, so that check comes before the parity check. The type number in the message for mixed
    // orders is the value of T2D6N, and renumbering the enumeration would change it.
    const std::vector<Case> cases = {
        {"no z value",
         &linear,
         {},
         {},
         {},
         OrvikErrorCode::ERR_PARAMETER_WRONG_SIZE,
         "extrude_2D_meshalong_path_linear",
         "ExtrusionZCoordVals must not be empty."},
        {"short offsets",
         &linear,
         {0, 1, 2},
         {0, 0, 0},
         {0, 0},
         OrvikErrorCode::ERR_PARAMETER_WRONG_SIZE,
         "extrude_2D_meshalong_path_linear",
         "The offset lists must hold a value for every z value."},
        {"a node with three coordinates",
         &solidNodes,
         {0, 1},
         {0, 0},
         {0, 0},
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
         "extrude_2D_meshalong_path_linear",
         "The mesh to extrude must be 2D."},
        {"mixed orders",
         &mixed,
         {0, 1},
         {0, 0},
         {0, 0},
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
         "extrude_2D_meshalong_path_linear",
         "Element 1 of type 25 cannot be extruded with the linear sweep."},
        {"even count, quadratic",
         &quadratic,
         {0, 1, 2, 3},
         {0, 0, 0, 0},
         {0, 0, 0, 0},
         OrvikErrorCode::ERR_PARAMETER_WRONG_SIZE,
         "extrude_2D_meshalong_path_quadratic",
         "ExtrusionZCoordVals must have odd number of values"},
        {"no z value, quadratic",
         &quadratic,
         {},
         {},
         {},
         OrvikErrorCode::ERR_PARAMETER_WRONG_SIZE,
         "extrude_2D_meshalong_path_quadratic",
         "ExtrusionZCoordVals must not be empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = node_coords(*c.mesh);
        EXPECT_TRUE(OrvikTest::throws_orvik([&] { extrude_2D_meshalong_path(*c.mesh, c.z, c.dx, c.dy); },
                                            c.code, c.message, kFile, c.function));
        // Only coordinates are compared, so this does not promise that node numbers stay as they
        // were.
        EXPECT_EQ(node_coords(*c.mesh), before);
    }
    // Calls the quadratic sweep directly, because the general function sends this linear mesh to
    // the other one. The z values and offsets are valid, which leaves the element type as the one
    // reason to refuse.
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] {
            extrude_2D_meshalong_path_quadratic(linear, {0, 1, 2}, {0, 0, 0}, {0, 0, 0});
        },
        OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
        "Element 0 of type 22 cannot be extruded with the quadratic sweep.", kFile,
        "extrude_2D_meshalong_path_quadratic"));
}

} // namespace meshtransform_extrude_test
