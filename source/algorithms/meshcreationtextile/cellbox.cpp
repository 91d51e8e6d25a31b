// The unit cell of the textile run (see meshcreationtextile/cellbox.h).
#include "source/algorithms/meshcreationtextile/cellbox.h"

#include <cstddef>
#include <limits>
#include <string>

#include "common/utility/orvikexception.h"

namespace OrvikMesh {

// Both functions apply one gap rule from opposite ends: this one shrinks and lifts the stack to
// leave room for the gap, and unit_cell_box adds that gap back around the placed tows. With
// unitCellThickness 1.1, gap fraction 0.1 and stackHeight 2, scaleFactor is 0.5 and offset 0.05;
// the stack then spans 0.05 to 1.05, which unit_cell_box widens to 0 to 1.1.
TowStackPlacement tow_stack_placement(double stackHeight, const TextileMeshParameters& params) {
    const double g = params.thicknessGapFraction;
    TowStackPlacement placement;
    placement.scaleFactor = params.unitCellThickness / ((1.0 + g) * stackHeight);
    placement.offset = params.unitCellThickness / (1.0 + g) * g / 2.0;
    return placement;
}

UnitCellBox unit_cell_box(const std::vector<SurfPolyGeom>& tows, const TextileMeshParameters& params) {
    if (tows.empty()) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                    "No tows were given; the unit-cell box is derived from them.");
    }
    const int o = params.outOfPlaneDirection;
    // Checked before o is used as an index into the corners below.
    if (o < 0 || o > 2) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                    "The out of plane direction must be 0, 1 or 2, not " + std::to_string(o) + ".");
    }
    UnitCellBox box;
    box.thicknessAxis = o;
    // Inverted infinite bounds let the first node set both corners, wherever it lies.
    box.lower.assign(3, std::numeric_limits<double>::infinity());
    box.upper.assign(3, -std::numeric_limits<double>::infinity());
    bool anyNode = false;
    for (const SurfPolyGeom& tow : tows) {
        for (const auto& node : tow.get_mesh().get_nodes()) {
            const std::vector<double>& c = node->get_coords();
            if (c.size() != 3) {
                ORVIK_THROW(ERR_PARAMETER_WRONG_SIZE, "The tow surface nodes need three coordinates each.");
            }
            anyNode = true;
            for (std::size_t k = 0; k < 3; ++k) {
                if (c[k] < box.lower[k]) {
                    box.lower[k] = c[k];
                }
                if (c[k] > box.upper[k]) {
                    box.upper[k] = c[k];
                }
            }
        }
    }
    // Tows whose meshes hold no nodes pass the first check but would leave the bounds infinite.
    if (!anyNode) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                    "No tows were given; the unit-cell box is derived from them.");
    }
    // Taken once before either bound moves, so both margins come from the unwidened height.
    const double stackHeight = box.upper[o] - box.lower[o];
    box.lower[o] -= stackHeight * params.thicknessGapFraction / 2.0;
    box.upper[o] += stackHeight * params.thicknessGapFraction / 2.0;
    return box;
}

} // namespace OrvikMesh
