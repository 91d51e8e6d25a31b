// The split of two operands along their intersection curve by CGAL's corefinement, for the reference
// (cgalreference.h), and the exact copies of the engine's meshes (cgalsurfaces.h), which the split uses
// most. The corefinement itself is compiled with the booleans (cgalCorefine in cgalboolean.cpp).
#include "kerf/cgalreference.h"
#include "kerf/cgalsurfacecopy.h"
#include "kerf/cgalsurfaces.h"

#include <cstdint>
#include <map>
#include <vector>

namespace OrvikKerfTest {

namespace {

using OrvikKerf::KerfMesh;

// Exact points in lexicographic order (an exact comparison: a strict order).
struct ExactLess {
    // Points with equal exact coordinates are equivalent under this order, which lets
    // cgalSplitPair find a vertex of one operand among those of the other without a tolerance.
    bool operator()(const ExactKernel::Point_3& p, const ExactKernel::Point_3& q) const {
        return CGAL::compare_xyz(p, q) == CGAL::SMALLER;
    }
};

} // namespace

std::optional<ExactSurface> exactSurfaceOf(const OrvikKerf::KerfMesh& mesh) {
    return surfaceCopyOf<ExactKernel::Point_3>(mesh);
}

OrvikKerf::KerfMesh roundedMesh(const ExactSurface& surface, std::vector<ExactKernel::Point_3>* points) {
    OrvikKerf::KerfMesh mesh;
    // Surface_mesh indices can have gaps after removals, so the corners are looked up here instead
    // of using the surface's own numbers.
    std::map<ExactSurface::Vertex_index, std::uint32_t> index;
    for (const auto v : surface.vertices()) {
        index.emplace(v, static_cast<std::uint32_t>(mesh.vertices.size()));
        const ExactKernel::Point_3& p = surface.point(v);
        OrvikKerf::KerfVertex vertex;
        vertex.position =
            OrvikKerf::Vec3<double>(CGAL::to_double(p.x()), CGAL::to_double(p.y()), CGAL::to_double(p.z()));
        mesh.vertices.push_back(vertex);
        // Pushed in step with mesh.vertices: if `points` starts empty, points[i] is the exact
        // position of vertex i.
        if (points != nullptr) {
            points->push_back(p);
        }
    }
    for (const auto f : surface.faces()) {
        OrvikKerf::KerfMesh::Tri tri;
        int k = 0;
        for (const auto v : CGAL::vertices_around_face(surface.halfedge(f), surface)) {
            if (k < 3) {
                tri.corners[k] = index.at(v);
            }
            // Counts past three on purpose: a face of four vertices ends with k = 4 and is left
            // out below instead of being cut to a triangle.
            ++k;
        }
        if (k == 3) {
            mesh.triangles.push_back(tri);
        }
    }
    return mesh;
}

std::optional<KerfMesh> cgalSplitPair(const KerfMesh& a, const KerfMesh& b) {
    std::optional<ExactSurface> first = exactSurfaceOf(a);
    std::optional<ExactSurface> second = exactSurfaceOf(b);
    if (!first || !second) {
        return std::nullopt;
    }
    // Has to come before the rounding, since it adds the curve's vertices to both surfaces.
    cgalCorefine(*first, *second);
    std::vector<ExactKernel::Point_3> firstPoints;
    std::vector<ExactKernel::Point_3> secondPoints;
    KerfMesh merged = roundedMesh(*first, &firstPoints);
    const KerfMesh other = roundedMesh(*second, &secondPoints);
    // Keyed by exact points, not rounded ones: two different points that round to the same doubles
    // stay two vertices. Of equal points within the first operand, emplace keeps the lowest index.
    std::map<ExactKernel::Point_3, std::uint32_t, ExactLess> firstIndex;
    for (std::size_t v = 0; v < firstPoints.size(); ++v) {
        firstIndex.emplace(firstPoints[v], static_cast<std::uint32_t>(v));
    }
    // From an index in `other` to one in `merged`. If `merged` has 10 vertices, the first
    // unmatched vertex becomes 10 and the next 11, while a matched one takes the index it has in
    // the first operand.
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
        // Set once the triangles are apart from the first operand's, as the shared vertices no
        // longer tell which operand a triangle came from.
        tri.triangleData.boolFlags = 1;
        merged.triangles.push_back(tri);
    }
    return merged;
}

} // namespace OrvikKerfTest
