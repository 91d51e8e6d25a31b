// Structured generators: grid meshes (linear and quadratic node orders), disc sectors, the pyramid, the
// refused 3-D grid and the surface mesh of a TetGen input record, over both mesh forms. Results are checked
// by exact node and element orders where the layout is fixed, and by invariants (positive elements, area,
// midside nodes at the middle of their corners) on larger cases.

// Only the input record of TetGen is built here (through the wrapper, the one place that includes TetGen);
// nothing calls the library.
#include "source/algorithms/tetgenwrapper.h"

#include "source/algorithms/meshcreation_structured.h"
#include "source/topology/mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/elementmeasures.h"
#include "tests/support/exceptiontext.h"
#include "tests/support/meshlistings.h"

namespace OrvikMesh {
// These declarations stop the templates from being instantiated here, so the tests link against
// the instantiations built elsewhere. Each signature, down to the reference-to-const flags and
// counts, has to match the header's template, or the declaration names no template at all.
extern template void make_grid_mesh(StandardMesh&, const std::vector<double>&, const std::vector<double>&,
                                    const bool&);
extern template void make_grid_mesh(FMMesh&, const std::vector<double>&, const std::vector<double>&,
                                    const bool&);
extern template void make_circle_mesh(StandardMesh&, const double&, const double&, const std::uint32_t&,
                                      const std::uint32_t&, const bool&);
extern template void make_circle_mesh(FMMesh&, const double&, const double&, const std::uint32_t&,
                                      const std::uint32_t&, const bool&);
extern template void make_3D_grid_mesh(StandardMesh&, int, int, int);
extern template void make_3D_grid_mesh(FMMesh&, int, int, int);
extern template void make_pyramid_mesh(StandardMesh&, bool);
extern template void make_pyramid_mesh(FMMesh&, bool);
// The mesh type appears only in the return type and cannot be deduced from the record, so it is
// spelled out here. Calls further down that pass only the record rely on a default mesh type.
extern template StandardMesh create_surface_mesh_from_tetgen_input<StandardMesh, tetgenio>(tetgenio&);
extern template FMMesh create_surface_mesh_from_tetgen_input<FMMesh, tetgenio>(tetgenio&);
} // namespace OrvikMesh

using namespace OrvikMesh;

namespace meshcreation_structured_test {

using Coords = std::vector<double>;
using OrvikTest::connectivity_numbers;
using OrvikTest::node_coords;
// Passed to throws_orvik as the expected source of a refusal. Errors raised in a deeper layer need
// their own path, as the two-vertex record near the end shows.
const char* const kFile = "source/algorithms/meshcreation";

// Compares two coordinate lists component by component. A tolerance of 0.0 demands exact equality.
// The ASSERT lines keep the indexing below in range, but they leave only this helper: the calling
// test carries on after a size mismatch.
void expect_coords_near(const std::vector<Coords>& got, const std::vector<Coords>& want, double tol) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].size(), want[i].size()) << "node " << i;
        for (std::size_t k = 0; k < got[i].size(); ++k) {
            EXPECT_NEAR(got[i][k], want[i][k], tol) << "node " << i << " component " << k;
        }
    }
}

// Holds no state. It exists so that each TYPED_TEST below runs once per mesh form, with TypeParam
// as the mesh class.
template <class MeshT>
class StructuredBothForms : public ::testing::Test {};
using MeshForms = ::testing::Types<StandardMesh, FMMesh>;
TYPED_TEST_SUITE(StructuredBothForms, MeshForms);

// ---- grids -------------------------------------------------------------------------------------------

TYPED_TEST(StructuredBothForms, LinearGridRunsAlongTheFirstCoordinate) {
    TypeParam mesh;
    make_grid_mesh(mesh, {0.0, 1.0, 2.0}, {0.0, 1.0}, false);
    expect_coords_near(node_coords(mesh), {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}, 0.0);
    // With three x values, the node at column i and row j has number i + 3j. Cell 0 therefore
    // takes 0 and 1 from the lower row, then 4 and 3 from the upper one, which runs
    // counter-clockwise.
    EXPECT_EQ(connectivity_numbers(mesh), (std::vector<std::vector<unsigned>>{{0, 1, 4, 3}, {1, 2, 5, 4}}));
    for (const auto& e : mesh.get_elements()) {
        EXPECT_EQ(e->get_type(), GeomType::Q2D4N);
        EXPECT_TRUE(e->get_orientations().empty());
    }
    EXPECT_TRUE(mesh.numbered_in_list_order());
}

TYPED_TEST(StructuredBothForms, QuadraticGridRunsAlongTheSecondCoordinate) {
    TypeParam mesh;
    make_grid_mesh(mesh, {0.0, 0.5, 1.0}, {0.0, 0.5, 1.0}, true);
    // Here y varies fastest, unlike in the linear grid. The outer columns hold three nodes each (0
    // to 2 and 5 to 7) and the middle column only two (3 and 4), because an eight-node
    // quadrilateral has no node at its centre (0.5, 0.5).
    expect_coords_near(node_coords(mesh),
                       {{0, 0}, {0, 0.5}, {0, 1}, {0.5, 0}, {0.5, 1}, {1, 0}, {1, 0.5}, {1, 1}}, 0.0);
    // Corners and midside nodes alternate counter-clockwise from (0, 0): corner 0, midside 3 at
    // (0.5, 0), corner 5 at (1, 0), midside 6 at (1, 0.5), and so on back to midside 1 at (0,
    // 0.5).
    EXPECT_EQ(connectivity_numbers(mesh), (std::vector<std::vector<unsigned>>{{0, 3, 5, 6, 7, 4, 2, 1}}));
    EXPECT_EQ(mesh.get_first_element()->get_type(), GeomType::Q2D8N);
    EXPECT_TRUE(mesh.numbered_in_list_order());
}

TEST(GridMesh, UnevenGridsCoverTheirRectangleWithPositiveElements) {
    struct Case {
        const char* name;
        bool quadratic;
        std::vector<double> x, y;
        std::size_t nodes, elements;
    };
    // A linear grid has one node per value pair, so 4 x 3 gives 12 nodes and 3 x 2 = 6 cells. A
    // quadratic cell spans two intervals each way and omits its centre: 5 x 7 gives 35 - 6 = 29
    // nodes, and 3 x 5 gives 15 - 2 = 13.
    const std::vector<Case> cases = {
        {"linear 4 x 3 uneven", false, {0.0, 0.1, 0.7, 2.0}, {-1.0, 0.25, 3.0}, 12, 6},
        // m = 3: two column pairs of 3m + 2 = 11 nodes and a last column of 2m + 1 = 7. Cells of different
        // sizes, each odd value in the middle of its neighbours.
        {"quadratic 5 x 7 uneven",
         true,
         {0.0, 0.25, 0.5, 1.25, 2.0},
         {0, 0.1, 0.2, 0.6, 1.0, 1.75, 2.5},
         29,
         6},
        {"quadratic one column of cells", true, {1.0, 1.5, 2.0}, {0, 1, 2, 3, 4}, 13, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandardMesh mesh;
        make_grid_mesh(mesh, c.x, c.y, c.quadratic);
        EXPECT_EQ(mesh.get_num_nodes(), c.nodes);
        ASSERT_EQ(mesh.get_num_elements(), c.elements);
        double area = 0.0;
        for (const auto& e : mesh.get_elements()) {
            EXPECT_GT(OrvikTest::signed_area(*e), 0.0);
            // Compared without a tolerance, so a new quadratic case must put every odd-indexed
            // value midway between its neighbours, as 1.25 lies between 0.5 and 2.0. The linear
            // case goes through the same check and must give zero too.
            EXPECT_EQ(OrvikTest::midside_offset(*e), 0.0);
            area += OrvikTest::signed_area(*e);
        }
        // The expected areas are 2 x 4 = 8, 2 x 2.5 = 5 and 1 x 4 = 4. The sum alone could hide an
        // inverted cell behind an oversized one, which is why each element's sign is checked as
        // well.
        EXPECT_NEAR(area, (c.x.back() - c.x.front()) * (c.y.back() - c.y.front()), 1e-12);
        // Conforming: every edge in one or two elements.
        for (const auto& [edge, uses] : OrvikTest::count_edge_uses(mesh.get_elements())) {
            EXPECT_TRUE(uses == 1 || uses == 2);
        }
    }
}

TEST(GridMesh, AppendsAfterExistingNodesAndRenumbersTheWholeMesh) {
    StandardMesh mesh;
    NodeTopology* existing = mesh.add_node(Coords{5.0, 5.0});
    // A stale number that the generator has to overwrite. If only the new nodes were renumbered,
    // 77 would survive and the final check of list order would fail.
    existing->set_number(77);
    make_grid_mesh(mesh, {0.0, 1.0}, {0.0, 1.0}, false);
    ASSERT_EQ(mesh.get_num_nodes(), 5u);
    EXPECT_EQ(mesh.get_first_node(), existing);
    EXPECT_EQ(existing->get_coords(), (Coords{5.0, 5.0}));
    // The old node becomes number 0 and shifts the grid's own numbers by one, so the cell that
    // would read 0, 1, 3, 2 in an empty mesh reads 1, 2, 4, 3.
    EXPECT_EQ(connectivity_numbers(mesh), (std::vector<std::vector<unsigned>>{{1, 2, 4, 3}}));
    EXPECT_TRUE(mesh.numbered_in_list_order());
}

TEST(GridMesh, CountLimits) {
    StandardMesh mesh;
    // The two parity refusals differ in which list is even: four x values here, two y values in
    // the next call. Together they show that each direction is checked, not just the first.
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] {
            make_grid_mesh(mesh, {0.0, 1.0, 2.0, 3.0}, {0.0, 1.0, 2.0}, true);
        },
        OrvikErrorCode::ERR_PARAMETER_WRONG_SIZE,
        "Coord1Vals and Coord2Vals must have odd number of values for quadratic meshes", kFile,
        "make_grid_mesh"));
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] {
            make_grid_mesh(mesh, {0.0, 1.0, 2.0}, {0.0, 1.0}, true);
        },
        OrvikErrorCode::ERR_PARAMETER_WRONG_SIZE,
        "Coord1Vals and Coord2Vals must have odd number of values for quadratic "
        "meshes",
        kFile, "make_grid_mesh"));
    // The linear form has no parity rule, so this call reaches the separate rule that neither list
    // may be empty.
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] {
            make_grid_mesh(mesh, {}, {0.0, 1.0}, false);
        },
        OrvikErrorCode::ERR_PARAMETER_WRONG_SIZE,
        "Coord1Vals and Coord2Vals must each hold at least one value.", kFile, "make_grid_mesh"));
    // All three refused calls used this same mesh, so a count of zero shows that the lists are
    // checked before any node is added.
    EXPECT_EQ(mesh.get_num_nodes(), 0u);

    // The linear form takes even counts; a single value gives a row of nodes and no element.
    make_grid_mesh(mesh, {0.0, 1.0, 2.0, 3.0}, {0.0, 1.0}, false);
    EXPECT_EQ(mesh.get_num_elements(), 3u);
    StandardMesh row;
    make_grid_mesh(row, {0.0, 1.0, 2.0}, {4.0}, false);
    EXPECT_EQ(row.get_num_nodes(), 3u);
    EXPECT_EQ(row.get_num_elements(), 0u);
    StandardMesh column;
    // One value is an odd count, so the quadratic form accepts it. There is no pair of columns to
    // fill, and only the last column of 2m + 1 = 3 nodes remains (m = 1), with no element.
    make_grid_mesh(column, {4.0}, {0.0, 1.0, 2.0}, true);
    EXPECT_EQ(column.get_num_nodes(), 3u);
    EXPECT_EQ(column.get_num_elements(), 0u);
}

// ---- discs -------------------------------------------------------------------------------------------

TYPED_TEST(StructuredBothForms, QuarterDiscNodeAndElementOrder) {
    const double s = std::sqrt(0.5);
    TypeParam linear;
    make_circle_mesh(linear, 1.0, 90.0, 2u, 2u, false);
    // The centre comes first, then each ring from the inside out with one node more than there are
    // sectors: 1 + 2 x 3 = 7 nodes. The tolerance leaves room for rounding in the sine and cosine
    // at 45 and 90 degrees.
    expect_coords_near(node_coords(linear),
                       {{0, 0}, {0.5, 0}, {0.5 * s, 0.5 * s}, {0, 0.5}, {1, 0}, {s, s}, {0, 1}}, 1e-15);
    EXPECT_EQ(connectivity_numbers(linear),
              (std::vector<std::vector<unsigned>>{{0, 1, 2}, {0, 2, 3}, {1, 4, 5, 2}, {2, 5, 6, 3}}));
    EXPECT_TRUE(linear.numbered_in_list_order());

    TypeParam quadratic;
    make_circle_mesh(quadratic, 1.0, 90.0, 2u, 2u, true);
    ASSERT_EQ(quadratic.get_num_nodes(), 17u); // 7 corners, 4 arc and 6 radial midside nodes
    // Corners 0..6, arc midsides 7..10 (ring 1: 7, 8; ring 2: 9, 10), radial 11..16 (ring 0-1: 11..13).
    EXPECT_EQ(connectivity_numbers(quadratic),
              (std::vector<std::vector<unsigned>>{{0, 11, 1, 7, 2, 12},
                                                  {0, 12, 2, 8, 3, 13},
                                                  {1, 14, 4, 9, 5, 15, 2, 7},
                                                  {2, 15, 5, 10, 6, 16, 3, 8}}));
    const std::vector<GeomType> types = {GeomType::T2D6N, GeomType::T2D6N, GeomType::Q2D8N, GeomType::Q2D8N};
    std::size_t k = 0;
    for (const auto& e : quadratic.get_elements()) {
        EXPECT_EQ(e->get_type(), types[k++]);
        EXPECT_GT(OrvikTest::signed_area(*e), 0.0);
    }
    const auto coords = node_coords(quadratic);
    const double c = std::cos(std::numbers::pi / 8), sn = std::sin(std::numbers::pi / 8);
    // Arc midside nodes lie on the circle and not on the chord: node 7 is at radius 0.5 and 22.5
    // degrees, node 10 at radius 1 and 67.5 degrees, hence the swapped sine and cosine. Radial
    // ones halve their edge, at radius 0.25 for node 11 and 0.75 for node 16.
    expect_coords_near({coords[7], coords[10], coords[11], coords[16]},
                       {{0.5 * c, 0.5 * sn}, {sn, c}, {0.25, 0}, {0, 0.75}}, 1e-15);
}

TEST(CircleMesh, FullDiscAreaMatchesItsPolygonAndLeavesTheSeamUnmerged) {
    const double r = 2.0;
    const std::uint32_t nr = 4, nc = 64;
    for (const bool quadratic : {false, true}) {
        SCOPED_TRACE(quadratic ? "quadratic" : "linear");
        StandardMesh mesh;
        make_circle_mesh(mesh, r, 360.0, nr, nc, quadratic);
        // One triangle and nr - 1 = 3 quadrilaterals per sector: 64 x 4 = 256 elements, of which
        // 64 are triangles. The braces widen the product to size_t.
        EXPECT_EQ(mesh.get_num_elements(), std::size_t{nc} * nr);
        double area = 0.0;
        std::size_t triangles = 0;
        for (const auto& e : mesh.get_elements()) {
            const double a = OrvikTest::signed_area(*e);
            EXPECT_GT(a, 0.0);
            area += a;
            triangles += e->get_num_nodes() == (quadratic ? 6u : 3u) ? 1 : 0;
        }
        EXPECT_EQ(triangles, nc);
        // The boundary is the regular polygon through the outer nodes (2 nc of them with midside nodes).
        const double sides = quadratic ? 2.0 * nc : nc;
        // A regular polygon with N corners on radius r has area N/2 r^2 sin(2 pi / N). For 64
        // sides and r = 2 that is about 12.546, against 12.566 for the disc.
        EXPECT_NEAR(area, sides / 2.0 * r * r * std::sin(2.0 * std::numbers::pi / sides), 1e-12);
        // ... which falls short of the disc by about pi r^2 (2 pi / sides)^2 / 6.
        const double shortfall = std::numbers::pi * r * r - area;
        EXPECT_GT(shortfall, 0.0);
        // The estimate is the first term of the sine series. The next term has the opposite sign,
        // so the true shortfall lies slightly below it and the factor 1.01 is only slack. For 64
        // sides it is about 0.020.
        EXPECT_LT(shortfall,
                  1.01 * std::numbers::pi * r * r * std::pow(2.0 * std::numbers::pi / sides, 2) / 6.0);
        // Counts the nodes at (r, 0). The radial line at 0 degrees and the one at 360 degrees each
        // bring their own node there, so a closed disc has two coincident nodes along the seam,
        // and code that needs a connected ring must merge them itself.
        std::size_t atStart = 0;
        for (const auto& n : mesh.get_nodes()) {
            atStart += std::abs(n->get_coord(0) - r) < 1e-12 && std::abs(n->get_coord(1)) < 1e-12 ? 1 : 0;
        }
        EXPECT_EQ(atStart, 2u);
    }
}

TEST(CircleMesh, RefusesBadArgumentsBeforeAddingAnything) {
    const double nan = std::nan("");
    struct Case {
        double radius, theta;
        std::uint32_t nr, nc;
        const char* message;
    };
    // Rows with several bad arguments fix the order of the checks: radius before the rest, radial
    // count before circumferential. The NaN row needs a test that fails unless the radius is
    // greater than zero, since a plain "radius <= 0" is false for NaN.
    const std::vector<Case> cases = {
        {0.0, 90.0, 1, 1, "Bad radius."},
        {-1.0, 90.0, 1, 1, "Bad radius."},
        {nan, 90.0, 1, 1, "Bad radius."},
        {0.0, -10.0, 0, 0, "Bad radius."}, // the radius first
        {1.0, -10.0, 1, 1, "Bad theta."},
        {1.0, 0.0, 1, 1, "Bad theta."},
        {1.0, 90.0, 0, 1, "Bad number of radial elements."},
        {1.0, 90.0, 0, 0, "Bad number of radial elements."},
        {1.0, 90.0, 1, 0, "Bad number of circumferential elements."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        StandardMesh mesh;
        EXPECT_TRUE(OrvikTest::throws_orvik(
            [&] { make_circle_mesh(mesh, c.radius, c.theta, c.nr, c.nc, false); },
            OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, c.message, kFile, "make_circle_mesh"));
        EXPECT_EQ(mesh.get_num_nodes(), 0u);
    }
    // The angle is not limited to a full turn.
    StandardMesh wide;
    // Five sectors of 90 degrees with a single ring give five triangles, the fifth lying over the
    // first. The generator accepts that overlap.
    make_circle_mesh(wide, 1.0, 450.0, 1u, 5u, false);
    EXPECT_EQ(wide.get_num_elements(), 5u);
}

// ---- the 3-D grid and the pyramid --------------------------------------------------------------------

TEST(Grid3DMesh, IsRefusedWithoutTouchingTheMesh) {
    StandardMesh mesh;
    // A node put in beforehand lets the counts below tell "left alone" apart from "cleared".
    mesh.add_node(Coords{1.0, 2.0, 3.0});
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { make_3D_grid_mesh(mesh, 2, 2, 2); }, OrvikErrorCode::ERR_NOT_IMPLEMENTED,
        "This was a work in process, not even close to finished.", kFile, "make_3D_grid_mesh"));
    EXPECT_EQ(mesh.get_num_nodes(), 1u);
    EXPECT_EQ(mesh.get_num_elements(), 0u);
}

TYPED_TEST(StructuredBothForms, PyramidOfBothOrders) {
    for (const bool quadratic : {false, true}) {
        SCOPED_TRACE(quadratic ? "quadratic" : "linear");
        TypeParam mesh;
        make_pyramid_mesh(mesh, quadratic);
        ASSERT_EQ(mesh.get_num_elements(), 1u);
        const auto& element = *mesh.get_first_element();
        EXPECT_EQ(element.get_type(), quadratic ? GeomType::P3D13N : GeomType::P3D5N);
        EXPECT_EQ(mesh.get_num_nodes(), quadratic ? 13u : 5u);
        for (const auto& n : mesh.get_nodes()) {
            // The pyramid generator does not renumber, unlike the grid and disc generators, so all
            // nodes share number 0 and cannot be told apart by number until the caller renumbers
            // the mesh.
            EXPECT_EQ(n->get_number(), 0u);
            EXPECT_EQ(n->get_dimension(), 3u);
        }
        EXPECT_EQ(element.get_number(), 0u);
        // Base 2 x 2, height 1.
        EXPECT_NEAR(OrvikTest::signed_volume(element), 4.0 / 3.0, 1e-15);
        EXPECT_EQ(OrvikTest::midside_offset(element), 0.0);
    }
}

// ---- surface mesh of a TetGen input record -----------------------------------------------------------

// Fills a record with points and one facet per polygon (vertex lists as given).
void fill_record(tetgenio& in, const std::vector<Coords>& points,
                 const std::vector<std::vector<int>>& polygons) {
    // The arrays are allocated with new[] because the record owns them and its destructor releases
    // them with delete[]. Fill a record only once: a second call would overwrite the pointers and
    // leak the first arrays.
    in.numberofpoints = static_cast<int>(points.size());
    in.pointlist = new REAL[3 * points.size()];
    for (std::size_t i = 0; i < points.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            in.pointlist[3 * i + k] = points[i][k];
        }
    }
    in.numberoffacets = static_cast<int>(polygons.size());
    in.facetlist = new tetgenio::facet[polygons.size()];
    for (std::size_t f = 0; f < polygons.size(); ++f) {
        tetgenio::facet& facet = in.facetlist[f];
        // The init calls clear the counts and pointers of the facet, and below those of the
        // polygon. Without them the hole list would stay indeterminate, and the record's
        // destructor would act on it.
        tetgenio::init(&facet);
        facet.numberofpolygons = 1;
        facet.polygonlist = new tetgenio::polygon[1];
        tetgenio::polygon& polygon = facet.polygonlist[0];
        tetgenio::init(&polygon);
        polygon.numberofvertices = static_cast<int>(polygons[f].size());
        // An empty polygon still gets a valid zero-length array, so the "no vertices" case is
        // recognised by its count and not by a null pointer.
        polygon.vertexlist = new int[polygons[f].size()];
        for (std::size_t v = 0; v < polygons[f].size(); ++v) {
            polygon.vertexlist[v] = polygons[f][v];
        }
    }
}

// Seven points in the plane z = 0, with valid indices 0 to 6. The expected error texts below quote
// the count 7, so they change with this list.
const std::vector<Coords> kHexagonPoints = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0},  {0, 1, 0},
                                            {2, 0, 0}, {2, 1, 0}, {3, 0.5, 0}};

TYPED_TEST(StructuredBothForms, TetgenRecordGivesTrianglesAndQuadrilaterals) {
    tetgenio in;
    // The third polygon has six vertices and is the one left out, so four facets give three
    // elements and the last triangle becomes the third element.
    fill_record(in, kHexagonPoints, {{0, 1, 2}, {1, 4, 5, 2}, {0, 1, 4, 6, 5, 3}, {0, 2, 3}});
    in.firstnumber = 1; // not read: indices are taken as 0-based
    // The capture has to be closed by GetCapturedStdout before another can start. It wraps just
    // the conversion, and the exact comparison also proves that the notice is printed once.
    testing::internal::CaptureStdout();
    TypeParam mesh = create_surface_mesh_from_tetgen_input<TypeParam>(in);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Skipping a polygon with more than 4 points for surface mesh.\n");
    expect_coords_near(node_coords(mesh), kHexagonPoints, 0.0);
    ASSERT_EQ(mesh.get_num_elements(), 3u);
    std::vector<std::vector<NodeTopology*>> want;
    std::vector<NodeTopology*> nodes;
    for (auto& n : mesh.get_nodes()) {
        nodes.push_back(n.get());
    }
    // Compared by node pointer, because every node still has number 0 at this point. The list
    // relies on the mesh keeping the nodes in the order of the record's points.
    want = {{nodes[0], nodes[1], nodes[2]},
            {nodes[1], nodes[4], nodes[5], nodes[2]},
            {nodes[0], nodes[2], nodes[3]}};
    const std::vector<GeomType> types = {GeomType::T2D3N, GeomType::Q2D4N, GeomType::T2D3N};
    std::size_t k = 0;
    for (const auto& e : mesh.get_elements()) {
        EXPECT_EQ(e->get_type(), types[k]);
        EXPECT_EQ(e->get_connectivity(), want[k]);
        ++k;
    }
    for (const auto& n : mesh.get_nodes()) {
        EXPECT_EQ(n->get_number(), 0u); // not renumbered
    }
}

TEST(TetgenInputSurface, RefusesMalformedRecords) {
    // File and function belong to each case because not every refusal comes from the converter
    // itself. A polygon with two vertices passes its checks and is refused only when the element
    // is initialised.
    struct Case {
        const char* name;
        std::vector<std::vector<int>> polygons;
        const char* file;
        const char* function;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"index past the points",
         {{0, 1, 7}},
         kFile,
         "create_surface_mesh_from_tetgen_input",
         "Polygon 0 of facet 0 of the TetGen input record names vertex 7, outside the 7 points."},
        {"negative index",
         {{0, 1, 2}, {-1, 1, 2}},
         kFile,
         "create_surface_mesh_from_tetgen_input",
         "Polygon 0 of facet 1 of the TetGen input record names vertex -1, outside the 7 points."},
        {"no vertices",
         {{}},
         kFile,
         "create_surface_mesh_from_tetgen_input",
         "Polygon 0 of facet 0 of the TetGen input record has no vertices."},
        {"two vertices",
         {{0, 1}},
         "source/topology/elementtopology",
         "initialize",
         "Connectivity size does not match expected size for type."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tetgenio in;
        fill_record(in, kHexagonPoints, c.polygons);
        EXPECT_TRUE(OrvikTest::throws_orvik([&] { create_surface_mesh_from_tetgen_input(in); },
                                            OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, c.message, c.file,
                                            c.function));
    }
    tetgenio noPoints;
    // The constructor leaves the point list null, so the count alone promises data. This must be
    // refused before the list is read, whereas the untouched record below, with count zero and no
    // list, is valid and gives an empty mesh.
    noPoints.numberofpoints = 3; // a count without a list
    EXPECT_TRUE(OrvikTest::throws_orvik([&] { create_surface_mesh_from_tetgen_input(noPoints); },
                                        OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                                        "The TetGen input record holds no point list behind its point count.",
                                        kFile, "create_surface_mesh_from_tetgen_input"));
    tetgenio empty;
    EXPECT_EQ(create_surface_mesh_from_tetgen_input(empty).get_num_nodes(), 0u);
}

} // namespace meshcreation_structured_test
