// The unit cell of the textile run (namespace OrvikMesh; bodies in meshcreationtextile/cellbox.cpp): the
// box the matrix fills around the tows, made once by unit_cell_box and handed to the stages that mesh
// its faces and volume.
//
// One rule places the tows and makes the cell, with g = thicknessGapFraction and o the thickness axis:
// the tow stack is unitCellThickness / (1 + g) high and starts half a gap, g / 2 of that height, above
// 0 along o and at 0 in the fabric plane (tow_stack_placement, used by the tow surface stage); the cell
// is the stack's box widened along o by g times the stack's height, half below and half above
// (unit_cell_box). A run's cell is thus unitCellThickness thick along o, starts at 0 on every axis and
// spans the tows in the fabric plane, where the tow caps lie in its faces.
#pragma once

#include <vector>

#include "source/algorithms/meshcreationtextile/textilemeshparameters.h"
#include "source/misc/surfpolygeom.h"

namespace OrvikMesh {

// The box of one unit cell: lower and upper corner, three coordinates each, and the thickness axis.
struct UnitCellBox {
    std::vector<double> lower;
    std::vector<double> upper;
    int thicknessAxis = 2;
};

// How the tow surface stage places a tow stack: scale every coordinate by scaleFactor about the origin,
// then move the stack's lowest corner to the origin and further by offset along the thickness axis.
struct TowStackPlacement {
    double scaleFactor = 1.0;
    double offset = 0.0;
};

// Takes: the height of the tow stack along the thickness axis as read (positive and finite; the caller
// checks) and the run's settings (unitCellThickness, thicknessGapFraction).
// Returns: the placement that makes the stack unitCellThickness / (1 + g) high, half a gap above 0.
TowStackPlacement tow_stack_placement(double stackHeight, const TextileMeshParameters& params);

// Takes: the placed tows (their surfaces as the matrix stage receives them) and the run's settings
// (outOfPlaneDirection as the tow surface stage left it, thicknessGapFraction).
// Returns: the cell box, the tows' joint box (every node of every tow) widened along the thickness axis
// by thicknessGapFraction times its height, half below and half above; the other axes as the tows span
// them.
// Refuses: ERR_PARAMETER_INVALID_VALUE "No tows were given; the unit-cell box is derived from them." for
// an empty list or tows without nodes, "The out of plane direction must be 0, 1 or 2, not <n>." for
// another axis; ERR_PARAMETER_WRONG_SIZE "The tow surface nodes need three coordinates each." for a node
// with another number of coordinates.
// Writes: nothing.
UnitCellBox unit_cell_box(const std::vector<SurfPolyGeom>& tows, const TextileMeshParameters& params);

} // namespace OrvikMesh
