// Conversion of elements to VTK cells: the point order and cell class of every converted type, the
// converted cells checked against VTK's own edge and face definitions, and the refusals.
#include "source/vtk_helpers/vtkhelpers.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <vtkCell.h>
#include <vtkPoints.h>

#include "support/elementshapes.h"
#include "support/exceptiontext.h"

using namespace OrvikMesh;
using OrvikTest::throws_orvik;

namespace {

// Nodes owned by the test, numbered firstNumber, firstNumber + 1, ... in connectivity order.
struct OwnedNodes {
    // Each node sits behind its own pointer, so its address stays the same when this vector grows
    // or the struct is moved.
    std::vector<std::unique_ptr<NodeTopology>> owned;
    // Non-owning view of owned, in the same order. Elements are initialised from these addresses,
    // so in each test the OwnedNodes is declared before the element and outlives it.
    std::vector<NodeTopology*> pointers;
};

// Three coordinates with firstNumber 4 give nodes 4, 5 and 6. The numbers are what the point maps
// of the tests use as keys.
OwnedNodes make_nodes(const std::vector<OrvikTest::Coords>& coords, std::uint32_t firstNumber) {
    OwnedNodes nodes;
    for (std::size_t i = 0; i < coords.size(); ++i) {
        nodes.owned.push_back(std::make_unique<NodeTopology>(coords[i]));
        nodes.owned.back()->set_number(firstNumber + static_cast<std::uint32_t>(i));
        nodes.pointers.push_back(nodes.owned.back().get());
    }
    return nodes;
}

// The points lie in a row on the x axis, (0,0,0), (1,0,0), and so on, so an element built on them
// has no area or volume. They serve the tests that look at numbering and refusals, not those that
// measure geometry.
std::vector<OrvikTest::Coords> dummy_coords(std::size_t n) {
    std::vector<OrvikTest::Coords> coords;
    for (std::size_t i = 0; i < n; ++i) {
        coords.push_back({static_cast<double>(i), 0.0, 0.0});
    }
    return coords;
}

// One row of the expected conversion. The length of order is also the number of nodes the first
// test creates for the type, so it must equal the node count of that type.
struct ConversionCase {
    const char* name;
    GeomType type;
    int vtkType;
    const char* vtkClass;
    std::vector<unsigned int> order; // point i of the cell is connectivity entry order[i]
};

// The quadratic plane types and the 20-node hexahedron alternate corners and mid-side nodes in
// their connectivity, while VTK wants the corners first: the quadratic triangle takes 0, 2, 4 and
// then 1, 3, 5. The wedge swaps two nodes in each triangle, which turns its faces outward. The
// cohesive plane types list their second row in the same direction as the first, so it is taken
// backwards to make the points go round the outline.
const std::vector<ConversionCase>& conversion_cases() {
    // Built once and shared by both element forms, so the returned reference stays valid for the
    // whole run.
    static const std::vector<ConversionCase> cases = {
        {"triangle", GeomType::T2D3N, 5, "vtkTriangle", {0, 1, 2}},
        {"quad", GeomType::Q2D4N, 9, "vtkQuad", {0, 1, 2, 3}},
        {"quadratic_triangle", GeomType::T2D6N, 22, "vtkQuadraticTriangle", {0, 2, 4, 1, 3, 5}},
        {"quadratic_quad", GeomType::Q2D8N, 23, "vtkQuadraticQuad", {0, 2, 4, 6, 1, 3, 5, 7}},
        {"tetra", GeomType::T3D4N, 10, "vtkTetra", {0, 1, 2, 3}},
        {"wedge", GeomType::W3D6N, 13, "vtkWedge", {0, 2, 1, 3, 5, 4}},
        {"hexahedron", GeomType::H3D8N, 12, "vtkHexahedron", {0, 1, 2, 3, 4, 5, 6, 7}},
        {"quadratic_tetra", GeomType::T3D10N, 24, "vtkQuadraticTetra", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"quadratic_hexahedron", GeomType::H3D20N, 25, "vtkQuadraticHexahedron", {0,  2,  4, 6, 12, 14, 16,
                                                                                  18, 1,  3, 5, 7,  13, 15,
                                                                                  17, 19, 8, 9, 10, 11}},
        {"cohesive_quad", GeomType::C2D4N, 9, "vtkQuad", {0, 1, 3, 2}},
        {"cohesive_6_node", GeomType::C2D6N, 7, "vtkPolygon", {0, 1, 2, 5, 4, 3}},
        {"cohesive_hexahedron", GeomType::C3D8N, 12, "vtkHexahedron", {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    return cases;
}

// An empty fixture that only carries the element type. Each TYPED_TEST below runs once per type in
// ElementForms, with TypeParam naming it, so both forms must meet the same expectations.
template <class ElementT>
class VtkCellConversion : public ::testing::Test {};
using ElementForms = ::testing::Types<ElementTopology, FMElementTopology>;
TYPED_TEST_SUITE(VtkCellConversion, ElementForms);

TYPED_TEST(VtkCellConversion, EveryConvertedTypeGetsItsClassTypeAndPointOrder) {
    for (const ConversionCase& c : conversion_cases()) {
        SCOPED_TRACE(c.name);
        // Numbering from 100 keeps node numbers apart from connectivity positions, which start at
        // 0.
        OwnedNodes nodes = make_nodes(dummy_coords(c.order.size()), 100);
        TypeParam element;
        element.initialize(c.type, nodes.pointers, false, false);
        // Point indices unrelated to the node numbers and positions.
        std::map<int, int> pointIndex;
        for (const NodeTopology* n : nodes.pointers) {
            // Nodes 100, 101 and 102 map to points 703, 710 and 717. A conversion that stored the
            // node number or the connectivity position instead of looking up the index would fail
            // the comparison below.
            pointIndex[static_cast<int>(n->get_number())] = 7 * static_cast<int>(n->get_number()) + 3;
        }
        // No case has type 99, so the check below fails if the call leaves the output untouched.
        int cellType = 99;
        const vtkSmartPointer<vtkCell> cell = get_VTK_cell(element, pointIndex, cellType);
        // The lines below dereference the cell, so a null one has to end the test here.
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cellType, c.vtkType);
        EXPECT_EQ(cell->GetCellType(), c.vtkType);
        EXPECT_STREQ(cell->GetClassName(), c.vtkClass);
        // The loop reads one id per entry of order, so a wrong count must stop the test before it.
        ASSERT_EQ(cell->GetNumberOfPoints(), static_cast<vtkIdType>(c.order.size()));
        // For the wedge, point 1 is connectivity entry 2, which is node 102, so its expected id is
        // 7 * 102 + 3 = 717.
        for (std::size_t i = 0; i < c.order.size(); ++i) {
            EXPECT_EQ(cell->GetPointId(static_cast<vtkIdType>(i)),
                      7 * (100 + static_cast<int>(c.order[i])) + 3)
                << "point " << i;
        }
    }
}

// Component axis of the polygon's normal by Newell's method, whichever axis is passed; 2 gives z.
// Each edge adds one product, and for a plane polygon the resulting vector is twice the area long.
// The unit square (0,0), (1,0), (1,1), (0,1) gives z = 2; listed the other way round it gives -2.
double newell_z(const std::vector<std::array<double, 3>>& pts, int axis) {
    const int a = (axis + 1) % 3;
    const int b = (axis + 2) % 3;
    double n = 0.0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const auto& p = pts[i];
        // The modulo joins the last point to the first, so the outline is closed without repeating
        // a point.
        const auto& q = pts[(i + 1) % pts.size()];
        n += (p[a] - q[a]) * (p[b] + q[b]);
    }
    return n;
}

// Not scaled to unit length, because the callers use only the sign of a component or of a dot
// product.
std::array<double, 3> newell_normal(const std::vector<std::array<double, 3>>& pts) {
    return {newell_z(pts, 0), newell_z(pts, 1), newell_z(pts, 2)};
}

// The mean of the points, not the centre of area or volume. That is enough for a reference point
// inside a convex cell.
std::array<double, 3> centroid(const std::vector<std::array<double, 3>>& pts) {
    std::array<double, 3> c = {0.0, 0.0, 0.0};
    for (const auto& p : pts) {
        for (int i = 0; i < 3; ++i) {
            c[i] += p[i] / static_cast<double>(pts.size());
        }
    }
    return c;
}

// Corner count of a VTK cell type: quadratic cells list their corners first.
vtkIdType corner_count(vtkCell* cell) {
    // Mid-side points have to be left out because they follow the corners: walking all six points
    // of a quadratic triangle in order would not trace its outline. The default serves the linear
    // cells and the polygon, whose points are all corners.
    switch (cell->GetCellType()) {
    case 21: // quadratic edge
        return 2;
    case 22: // quadratic triangle
        return 3;
    case 23: // quadratic quad
    case 24: // quadratic tetra
        return 4;
    case 25: // quadratic hexahedron
        return 8;
    default:
        return cell->GetNumberOfPoints();
    }
}

// The cell's ids are used as indices into points, so the cell must have been converted with a map
// onto that same point set. The coordinates are copied out, so the result does not depend on the
// cell afterwards.
std::vector<std::array<double, 3>> corner_points(vtkCell* cell, vtkPoints* points) {
    std::vector<std::array<double, 3>> result;
    for (vtkIdType i = 0; i < corner_count(cell); ++i) {
        std::array<double, 3> p{};
        points->GetPoint(cell->GetPointId(i), p.data());
        result.push_back(p);
    }
    return result;
}

// The element shapes of the fixtures face +z in 2-D and are not inverted in 3-D; the converted cells
// must be too, by VTK's own definitions of the edges and faces of each cell class.
TYPED_TEST(VtkCellConversion, ConvertedCellsMeetVtkEdgeAndFaceDefinitions) {
    for (const ConversionCase& c : conversion_cases()) {
        SCOPED_TRACE(c.name);
        // InsertNextPoint hands out ids from 0 upwards, so numbering the nodes from 0 makes node
        // number, map value and point id agree.
        OwnedNodes nodes = make_nodes(OrvikTest::element_node_coords(c.type), 0);
        TypeParam element;
        element.initialize(c.type, nodes.pointers, false, false);
        std::map<int, int> pointIndex;
        auto points = vtkSmartPointer<vtkPoints>::New();
        for (const NodeTopology* n : nodes.pointers) {
            pointIndex[static_cast<int>(n->get_number())] = static_cast<int>(n->get_number());
            points->InsertNextPoint(n->get_coords().data());
        }
        int cellType = -1;
        const vtkSmartPointer<vtkCell> cell = get_VTK_cell(element, pointIndex, cellType);
        for (int e = 0; e < cell->GetNumberOfEdges(); ++e) {
            // The edge belongs to the cell, which reuses the object for the next GetEdge call, so
            // its points are read within this turn.
            vtkCell* edge = cell->GetEdge(e);
            // A linear edge has only its two ends and nothing to check. A quadratic one holds the
            // ends as points 0 and 1 and the mid-side point as 2.
            if (edge->GetNumberOfPoints() != 3) {
                continue;
            }
            double a[3], b[3], m[3];
            points->GetPoint(edge->GetPointId(0), a);
            points->GetPoint(edge->GetPointId(1), b);
            points->GetPoint(edge->GetPointId(2), m);
            for (int i = 0; i < 3; ++i) {
                // A mid-side node placed on the wrong edge shows up here. Edge 0 of the quadratic
                // triangle joins points 0 and 1 with point 3 between them; these are connectivity
                // entries 0, 2 and 1.
                EXPECT_DOUBLE_EQ(m[i], 0.5 * (a[i] + b[i])) << "edge " << e << " component " << i;
            }
        }
        const auto cellCorners = corner_points(cell, points);
        // Plane cells have no faces for the loop below, so their orientation is checked through
        // the normal of the whole cell.
        if (cell->GetCellDimension() == 2) {
            EXPECT_GT(newell_normal(cellCorners)[2], 0.0);
            continue;
        }
        const auto middle = centroid(cellCorners);
        for (int f = 0; f < cell->GetNumberOfFaces(); ++f) {
            const auto face = corner_points(cell->GetFace(f), points);
            const auto n = newell_normal(face);
            const auto fc = centroid(face);
            // Dot product of the face normal with the direction from the cell's middle to the
            // face's middle. VTK orders the points of each face so that the normal points out of
            // the cell; an inverted cell gives a negative value.
            const double outward =
                n[0] * (fc[0] - middle[0]) + n[1] * (fc[1] - middle[1]) + n[2] * (fc[2] - middle[2]);
            EXPECT_GT(outward, 0.0) << "face " << f;
        }
    }
}

// code is the type's number as text, which ends the expected message. numNodes sets both the nodes
// created and the entries of the point map.
struct RefusedCase {
    GeomType type;
    std::size_t numNodes;
    const char* code;
};

TYPED_TEST(VtkCellConversion, TypesWithoutConversionAreRefusedAtTheirFixedLine) {
    // The last row is the zero value of the enum with no nodes at all.
    const std::vector<RefusedCase> cases = {
        {GeomType::L1D2N, 2, "12"},   {GeomType::L1D3N, 3, "13"},   {GeomType::P3D5N, 5, "35"},
        {GeomType::W3D15N, 15, "42"}, {GeomType::P3D13N, 13, "45"}, {GeomType::POLYGON, 5, "2"},
        {GeomType::C3D16N, 16, "48"}, {GeomType::Q3D4N, 4, "36"},   {GeomType{}, 0, "0"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.code);
        OwnedNodes nodes = make_nodes(dummy_coords(c.numNodes), 0);
        TypeParam element;
        element.initialize(c.type, nodes.pointers, false, false);
        // The map covers each node, so a missing point index cannot be the cause of the refusal.
        std::map<int, int> pointIndex;
        for (std::size_t i = 0; i < c.numNodes; ++i) {
            pointIndex[static_cast<int>(i)] = static_cast<int>(i);
        }
        int cellType = 99;
        EXPECT_TRUE(throws_orvik([&] { get_VTK_cell(element, pointIndex, cellType); },
                                 OrvikErrorCode::ERR_NOT_IMPLEMENTED,
                                 std::string("No conversion to VTK for type: ") + c.code,
                                 "source/vtk_helpers/vtkhelpers", "get_VTK_cell"));
        // The output was 99 before the call, so -1 shows that it is set even when the call throws.
        EXPECT_EQ(cellType, -1);
        // The second call is made only to read the exception text; whether it throws was settled
        // above. The text contains the place of the throw in the source, so an edit that moves
        // that statement has to be followed here.
        try {
            get_VTK_cell(element, pointIndex, cellType);
        } catch (const OrvikException& e) {
            EXPECT_NE(std::string(e.what()).find("vtkhelpers:185 in"), std::string::npos) << e.what();
        }
    }
}

TYPED_TEST(VtkCellConversion, InconsistentElementsAndMissingPointsAreRefused) {
    // A node whose number the map lacks would otherwise become point 0.
    {
        OwnedNodes nodes = make_nodes(dummy_coords(3), 4);
        TypeParam element;
        element.initialize(GeomType::T2D3N, nodes.pointers, false, false);
        // The nodes are 4, 5 and 6, and only 5 is left out, so the message must name the middle
        // node.
        const std::map<int, int> pointIndex = {{4, 0}, {6, 1}};
        int cellType = 99;
        EXPECT_TRUE(throws_orvik([&] { get_VTK_cell(element, pointIndex, cellType); },
                                 OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                                 "Node number 5 of the element has no point index.",
                                 "source/vtk_helpers/vtkhelpers", "get_VTK_cell"));
        EXPECT_EQ(cellType, -1);
    }
    // Three nodes under a six-node type (initialize refuses, but leaves them set).
    {
        OwnedNodes nodes = make_nodes(dummy_coords(3), 0);
        TypeParam element;
        EXPECT_THROW(element.initialize(GeomType::T2D6N, nodes.pointers, false, false), OrvikException);
        // All three nodes have an index, so the refusal can only come from the node count.
        const std::map<int, int> pointIndex = {{0, 0}, {1, 1}, {2, 2}};
        int cellType = 99;
        EXPECT_TRUE(throws_orvik([&] { get_VTK_cell(element, pointIndex, cellType); },
                                 OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                                 "Element of type 25 holds 3 nodes; its type has 6.",
                                 "source/vtk_helpers/vtkhelpers", "get_VTK_cell"));
        EXPECT_EQ(cellType, -1);
    }
}

} // namespace
