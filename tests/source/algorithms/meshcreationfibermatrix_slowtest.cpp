// The fibre/matrix mesher on many random periodic layouts, at two scales: every invariant of the meshed
// cell, the area limit next to the segments included. The default run checks the first layouts only.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/fibermatrixcells.h"

using namespace OrvikTest;

namespace {

// Each point of the cell and of its fibres moved by the factor; the layout otherwise unchanged.
CrossSection scaled(CrossSection c, double factor) {
    const auto scale_all = [factor](CoordList& points) {
        for (auto& p : points) {
            p[0] *= factor;
            p[1] *= factor;
        }
    };
    scale_all(c.node_coords);
    scale_all(c.periodic_offsets);
    scale_all(c.fiber_centers);
    scale_all(c.internal_coords);
    for (double& r : c.fiber_radii) {
        r *= factor;
    }
    c.size *= factor;
    c.name += " (scale " + std::to_string(factor) + ")";
    return c;
}

TEST(FiberMatrixMeshSlow, ManyRandomLayoutsKeepTheInvariants) {
    for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
        for (const double factor : {1.0, 1e-3}) {
            const CrossSection c = factor == 1.0 ? random_cell(seed) : scaled(random_cell(seed), factor);
            check_invariants(c, mesh_of(c, 0.0), area_limit_of(c));
            if (HasFailure()) {
                return; // the first failing layout is enough to reproduce
            }
        }
    }
}

} // namespace
