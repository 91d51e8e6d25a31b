#include "source/vtk_helpers/vtkhelpers.h"

#include <numeric>
#include <string>
#include <vector>

#include <vtkCellType.h>
#include <vtkHexahedron.h>
#include <vtkIdList.h>
#include <vtkPoints.h>
#include <vtkPolygon.h>
#include <vtkQuad.h>
#include <vtkQuadraticHexahedron.h>
#include <vtkQuadraticQuad.h>
#include <vtkQuadraticTetra.h>
#include <vtkQuadraticTriangle.h>
#include <vtkTetra.h>
#include <vtkTriangle.h>
#include <vtkWedge.h>

#include "common/utility/orvikexception.h"
#include "source/topology/geomtypes.h"

namespace OrvikMesh {

namespace {

// The VTK cell type of an element and the connectivity position of each cell point.
struct CellLayout {
    int vtkType = -1;
    std::vector<unsigned int> order;
};

std::vector<unsigned int> identity_order(unsigned int n) {
    std::vector<unsigned int> order(n);
    std::iota(order.begin(), order.end(), 0U);
    return order;
}

// False for a type without a conversion. The ordinary types take their VTK type and node order from
// the geometry-type tables. Cohesive elements have no VTK counterpart and are drawn as plain cells:
//   C2D4N  sides 0-1 and 2-3 run the same way, so the quadrilateral ring is 0, 1, 3, 2;
//   C2D6N  sides 0, 1, 2 and 3, 4, 5 (end, middle, end) likewise give the hexagon 0, 1, 2, 5, 4, 3;
//   C3D8N  quadrilateral sides 0..3 and 4..7 with 4 + i facing i: the hexahedron's own order.
bool find_layout(GeomType type, CellLayout& layout) {
    switch (type) {
    case GeomType::T2D3N:
    case GeomType::Q2D4N:
    case GeomType::T2D6N:
    case GeomType::Q2D8N:
    case GeomType::T3D4N:
    case GeomType::W3D6N:
    case GeomType::H3D8N:
    case GeomType::T3D10N:
    case GeomType::H3D20N:
        layout.vtkType = get_VTK_element_type(type);
        layout.order = get_VTK_permutation(type, true);
        return true;
    case GeomType::C2D4N:
        layout.vtkType = VTK_QUAD;
        layout.order = {0, 1, 3, 2};
        return true;
    case GeomType::C2D6N:
        layout.vtkType = VTK_POLYGON;
        layout.order = {0, 1, 2, 5, 4, 3};
        return true;
    case GeomType::C3D8N:
        layout.vtkType = VTK_HEXAHEDRON;
        layout.order = identity_order(8);
        return true;
    default:
        return false;
    }
}

vtkSmartPointer<vtkCell> make_cell(int vtkType, unsigned int numPoints) {
    vtkSmartPointer<vtkCell> cell;
    switch (vtkType) {
    case VTK_TRIANGLE:
        cell = vtkSmartPointer<vtkTriangle>::New();
        break;
    case VTK_QUAD:
        cell = vtkSmartPointer<vtkQuad>::New();
        break;
    case VTK_QUADRATIC_TRIANGLE:
        cell = vtkSmartPointer<vtkQuadraticTriangle>::New();
        break;
    case VTK_QUADRATIC_QUAD:
        cell = vtkSmartPointer<vtkQuadraticQuad>::New();
        break;
    case VTK_TETRA:
        cell = vtkSmartPointer<vtkTetra>::New();
        break;
    case VTK_WEDGE:
        cell = vtkSmartPointer<vtkWedge>::New();
        break;
    case VTK_HEXAHEDRON:
        cell = vtkSmartPointer<vtkHexahedron>::New();
        break;
    case VTK_QUADRATIC_TETRA:
        cell = vtkSmartPointer<vtkQuadraticTetra>::New();
        break;
    case VTK_QUADRATIC_HEXAHEDRON:
        cell = vtkSmartPointer<vtkQuadraticHexahedron>::New();
        break;
    case VTK_POLYGON:
        cell = vtkSmartPointer<vtkPolygon>::New();
        break;
    default:
        ORVIK_THROW(ERR_LOGIC_GENERAL, "No VTK cell class for VTK type " + std::to_string(vtkType) + ".");
    }
    // A polygon starts empty; every cell keeps as many (zero) points as point ids.
    cell->GetPointIds()->SetNumberOfIds(numPoints);
    cell->GetPoints()->SetNumberOfPoints(numPoints);
    return cell;
}

} // namespace

vtkSmartPointer<vtkCell> get_VTK_cell(const ElementTopology& element, const std::map<int, int>& pointIndex,
                                      int& cellType) {
    cellType = -1;
    CellLayout layout;
    if (!find_layout(element.get_type(), layout)) {
        ORVIK_THROW(OrvikErrorCode::ERR_NOT_IMPLEMENTED,
                    "No conversion to VTK for type: " + geom_type_to_string(element.get_type()),
                    .file = "source/vtk_helpers/vtkhelpers", .function = "get_VTK_cell", .line = 185);
    }
    const auto& connectivity = element.get_connectivity();
    if (connectivity.size() != layout.order.size()) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                    "Element of type " + geom_type_to_string(element.get_type()) + " holds " +
                        std::to_string(connectivity.size()) + " nodes; its type has " +
                        std::to_string(layout.order.size()) + ".");
    }
    vtkSmartPointer<vtkCell> cell = make_cell(layout.vtkType, static_cast<unsigned int>(layout.order.size()));
    for (std::size_t i = 0; i < layout.order.size(); ++i) {
        const int number = static_cast<int>(connectivity[layout.order[i]]->get_number());
        const auto found = pointIndex.find(number);
        if (found == pointIndex.end()) {
            ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                        "Node number " + std::to_string(number) + " of the element has no point index.");
        }
        cell->GetPointIds()->SetId(static_cast<vtkIdType>(i), found->second);
    }
    cellType = layout.vtkType;
    return cell;
}

} // namespace OrvikMesh
