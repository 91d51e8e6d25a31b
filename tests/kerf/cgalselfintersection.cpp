// CGAL's self-intersection test of the reference (cgalreference.h), on an inexact copy (Epick, whose
// predicates are exact).
#include "kerf/cgalreference.h"
#include "kerf/cgalsurfacecopy.h"

// CGAL's self-intersection test draws GCC's maybe-uninitialized warning from its own code.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>

namespace OrvikKerfTest {

std::optional<bool> cgalSelfIntersects(const OrvikKerf::KerfMesh& mesh) {
    using InexactKernel = CGAL::Exact_predicates_inexact_constructions_kernel;
    std::optional<CGAL::Surface_mesh<InexactKernel::Point_3>> surface =
        surfaceCopyOf<InexactKernel::Point_3>(mesh);
    if (!surface) {
        return std::nullopt;
    }
    return CGAL::Polygon_mesh_processing::does_self_intersect(*surface);
}

} // namespace OrvikKerfTest
