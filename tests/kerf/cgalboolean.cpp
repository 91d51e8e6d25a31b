// CGAL's booleans of the reference (cgalreference.h): the corefinement booleans on exact copies, and
// the corefinement alone for the split (cgalsplitpair.cpp), through the same instantiation.
#include "kerf/cgalreference.h"
#include "kerf/cgalsurfaces.h"

// CGAL's corefinement draws GCC's maybe-uninitialized warning from its own code.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/measure.h>

#include <array>

namespace OrvikKerfTest {

namespace PMP = CGAL::Polygon_mesh_processing;

void cgalCorefine(ExactSurface& a, ExactSurface& b) {
    const std::array<boost::optional<ExactSurface*>, 4> noOutput;
    PMP::corefine_and_compute_boolean_operations(a, b, noOutput);
}

bool cgalSurfaceBoolean(CgalOperation operation, ExactSurface& a, ExactSurface& b, ExactSurface& out) {
    switch (operation) {
    case CgalOperation::Difference:
        return PMP::corefine_and_compute_difference(a, b, out);
    case CgalOperation::Union:
        return PMP::corefine_and_compute_union(a, b, out);
    case CgalOperation::Intersection:
        return PMP::corefine_and_compute_intersection(a, b, out);
    }
    return false;
}

std::optional<CgalBoolean> cgalBoolean(CgalOperation operation, const OrvikKerf::KerfMesh& a,
                                       const OrvikKerf::KerfMesh& b) {
    // An empty operand: the booleans' meaning, without CGAL.
    if (a.triangles.empty() || b.triangles.empty()) {
        CgalBoolean result;
        const bool keepA = !a.triangles.empty() && operation != CgalOperation::Intersection;
        const bool keepB = !b.triangles.empty() && operation == CgalOperation::Union;
        result.mesh = keepA ? a : (keepB ? b : OrvikKerf::KerfMesh());
        result.volume = exactVolume(result.mesh);
        return result;
    }
    std::optional<ExactSurface> first = exactSurfaceOf(a);
    std::optional<ExactSurface> second = exactSurfaceOf(b);
    if (!first || !second) {
        return std::nullopt;
    }
    ExactSurface out;
    const bool done = cgalSurfaceBoolean(operation, *first, *second, out);
    if (!done) {
        return std::nullopt;
    }
    CgalBoolean result;
    result.volume = out.number_of_faces() > 0 ? CGAL::to_double(PMP::volume(out)) : 0.0;
    result.mesh = roundedMesh(out);
    return result;
}

} // namespace OrvikKerfTest
