// Conversion of mesh elements to VTK cell objects (VTK 9).
//
// get_VTK_cell(element, pointIndex, cellType)
//   Returns a new VTK cell for the element (the caller shares its ownership through the smart
//   pointer) and writes its VTK cell type number into cellType. Point i of the cell is the element
//   node at connectivity position order[i]; each point id is the index that pointIndex gives for that
//   node's number (NodeTopology::get_number). Works for ElementTopology and everything derived from it
//   (FMElementTopology).
//
//   element type  VTK cell class          VTK type  point i is connectivity position
//   T2D3N         vtkTriangle              5        i
//   Q2D4N         vtkQuad                  9        i
//   T2D6N         vtkQuadraticTriangle    22        0, 2, 4, 1, 3, 5
//   Q2D8N         vtkQuadraticQuad        23        0, 2, 4, 6, 1, 3, 5, 7
//   T3D4N         vtkTetra                10        i
//   W3D6N         vtkWedge                13        0, 2, 1, 3, 5, 4
//   H3D8N         vtkHexahedron           12        i
//   T3D10N        vtkQuadraticTetra       24        i
//   H3D20N        vtkQuadraticHexahedron  25        0, 2, 4, 6, 12, 14, 16, 18, 1, 3, 5, 7,
//                                                   13, 15, 17, 19, 8, 9, 10, 11
//   C2D4N         vtkQuad                  9        0, 1, 3, 2          (cohesive, drawn as a quad)
//   C2D6N         vtkPolygon               7        0, 1, 2, 5, 4, 3    (cohesive, drawn as a hexagon)
//   C3D8N         vtkHexahedron           12        i                   (cohesive, drawn as a hex)
//   The cell types and node orders of the ordinary types are those of the geometry-type tables
//   (get_VTK_element_type, get_VTK_permutation); the cohesive rows are drawings of this converter.
//
//   cellType is set to -1 on entry and keeps that value when the call throws.
//   Throws OrvikException (empty class name, function "get_VTK_cell"):
//     ERR_NOT_IMPLEMENTED "No conversion to VTK for type: <code>" (file source/vtk_helpers/vtkhelpers,
//       line 185) for every other type (lines, pyramids, the 15-node wedge, POLYGON, ...);
//     ERR_PARAMETER_INVALID_VALUE when the element holds a different number of nodes than its type
//       has, or when a node's number has no entry in pointIndex (the cell would point at a wrong
//       point otherwise).
#pragma once

#include <map>

#include <vtkCell.h>
#include <vtkSmartPointer.h>

#include "source/topology/elementtopology.h"

namespace OrvikMesh {

vtkSmartPointer<vtkCell> get_VTK_cell(const ElementTopology& element, const std::map<int, int>& pointIndex,
                                      int& cellType);

} // namespace OrvikMesh
