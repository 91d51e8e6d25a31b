// The split of two operands along their intersection curve by CGAL's corefinement, for the reference
// (cgalreference.h).
#include "kerf/cgalreference.h"
#include "kerf/cgalsurfaces.h"

// CGAL's corefinement draws GCC's maybe-uninitialized warning from its own code.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <CGAL/Polygon_mesh_processing/corefinement.h>

#include <cstdint>
#include <map>
#include <vector>

namespace OrvikKerfTest {

namespace {

using OrvikKerf::KerfMesh;

// Exact points in lexicographic order (an exact comparison: a strict order).
struct ExactLess {
    bool operator()(const ExactKernel::Point_3& p, const ExactKernel::Point_3& q) const {
        return CGAL::compare_xyz(p, q) == CGAL::SMALLER;
    }
};

} // namespace

std::optional<KerfMesh> cgalSplitPair(const KerfMesh& a, const KerfMesh& b) {
    std::optional<ExactSurface> first = exactSurfaceOf(a);
    std::optional<ExactSurface> second = exactSurfaceOf(b);
    if (!first || !second) {
        return std::nullopt;
    }
    CGAL::Polygon_mesh_processing::corefine(*first, *second);
    std::vector<ExactKernel::Point_3> firstPoints;
    std::vector<ExactKernel::Point_3> secondPoints;
    KerfMesh merged = roundedMesh(*first, &firstPoints);
    const KerfMesh other = roundedMesh(*second, &secondPoints);
    std::map<ExactKernel::Point_3, std::uint32_t, ExactLess> firstIndex;
    for (std::size_t v = 0; v < firstPoints.size(); ++v) {
        firstIndex.emplace(firstPoints[v], static_cast<std::uint32_t>(v));
    }
    std::vector<std::uint32_t> map(other.vertices.size());
    for (std::size_t v = 0; v < other.vertices.size(); ++v) {
        const auto found = firstIndex.find(secondPoints[v]);
        if (found != firstIndex.end()) {
            map[v] = found->second;
        } else {
            map[v] = static_cast<std::uint32_t>(merged.vertices.size());
            merged.vertices.push_back(other.vertices[v]);
        }
    }
    for (KerfMesh::Tri tri : other.triangles) {
        for (std::uint32_t& corner : tri.corners) {
            corner = map[corner];
        }
        tri.triangleData.boolFlags = 1;
        merged.triangles.push_back(tri);
    }
    return merged;
}

} // namespace OrvikKerfTest
