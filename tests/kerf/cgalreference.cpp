// The CGAL reference of the boolean tests (cgalreference.h): CGAL's booleans and measures on copies of
// the engine's meshes. Compiled into every test program that checks booleans against CGAL.
#include "kerf/cgalreference.h"

// CGAL's self-intersection test draws GCC's maybe-uninitialized warning from its own code.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "kerf/meshfixtures.h"

#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/corefinement.h>
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>

#include <gmpxx.h>

#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace OrvikKerfTest {

namespace {

using ExactKernel = CGAL::Exact_predicates_exact_constructions_kernel;
using InexactKernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using ExactSurface = CGAL::Surface_mesh<ExactKernel::Point_3>;
using InexactSurface = CGAL::Surface_mesh<InexactKernel::Point_3>;
namespace PMP = CGAL::Polygon_mesh_processing;

// The mesh as a Surface_mesh over the kernel K; nullopt when a triangle cannot be added (an edge
// run twice in one direction, a vertex joining two fans).
template <class Surface, class Kernel>
std::optional<Surface> surfaceOf(const OrvikKerf::KerfMesh& mesh) {
    Surface surface;
    std::vector<typename Surface::Vertex_index> vertices;
    vertices.reserve(mesh.vertices.size());
    for (const OrvikKerf::KerfVertex& v : mesh.vertices) {
        vertices.push_back(
            surface.add_vertex(typename Kernel::Point_3(v.position.x, v.position.y, v.position.z)));
    }
    for (const KerfMesh::Tri& tri : mesh.triangles) {
        const auto face =
            surface.add_face(vertices[tri.corners[0]], vertices[tri.corners[1]], vertices[tri.corners[2]]);
        if (face == Surface::null_face()) {
            return std::nullopt;
        }
    }
    return surface;
}

// The exact surface rounded to doubles, vertices in the surface's order; their exact points are
// appended to `points` when given.
KerfMesh roundedMesh(const ExactSurface& surface, std::vector<ExactKernel::Point_3>* points = nullptr) {
    KerfMesh mesh;
    std::map<ExactSurface::Vertex_index, std::uint32_t> index;
    for (const auto v : surface.vertices()) {
        index.emplace(v, static_cast<std::uint32_t>(mesh.vertices.size()));
        const ExactKernel::Point_3& p = surface.point(v);
        OrvikKerf::KerfVertex vertex;
        vertex.position = Point(CGAL::to_double(p.x()), CGAL::to_double(p.y()), CGAL::to_double(p.z()));
        mesh.vertices.push_back(vertex);
        if (points != nullptr) {
            points->push_back(p);
        }
    }
    for (const auto f : surface.faces()) {
        KerfMesh::Tri tri;
        int k = 0;
        for (const auto v : CGAL::vertices_around_face(surface.halfedge(f), surface)) {
            if (k < 3) {
                tri.corners[k] = index.at(v);
            }
            ++k;
        }
        if (k == 3) {
            mesh.triangles.push_back(tri);
        }
    }
    return mesh;
}

// Exact points in lexicographic order (an exact comparison: a strict order).
struct ExactLess {
    bool operator()(const ExactKernel::Point_3& p, const ExactKernel::Point_3& q) const {
        return CGAL::compare_xyz(p, q) == CGAL::SMALLER;
    }
};

} // namespace

std::optional<CgalBoolean> cgalBoolean(CgalOperation operation, const KerfMesh& a, const KerfMesh& b) {
    // An empty operand: the booleans' meaning, without CGAL.
    if (a.triangles.empty() || b.triangles.empty()) {
        CgalBoolean result;
        const bool keepA = !a.triangles.empty() && operation != CgalOperation::Intersection;
        const bool keepB = !b.triangles.empty() && operation == CgalOperation::Union;
        result.mesh = keepA ? a : (keepB ? b : KerfMesh());
        result.volume = exactVolume(result.mesh);
        return result;
    }
    std::optional<ExactSurface> first = surfaceOf<ExactSurface, ExactKernel>(a);
    std::optional<ExactSurface> second = surfaceOf<ExactSurface, ExactKernel>(b);
    if (!first || !second) {
        return std::nullopt;
    }
    ExactSurface out;
    bool done = false;
    switch (operation) {
    case CgalOperation::Difference:
        done = PMP::corefine_and_compute_difference(*first, *second, out);
        break;
    case CgalOperation::Union:
        done = PMP::corefine_and_compute_union(*first, *second, out);
        break;
    case CgalOperation::Intersection:
        done = PMP::corefine_and_compute_intersection(*first, *second, out);
        break;
    }
    if (!done) {
        return std::nullopt;
    }
    CgalBoolean result;
    result.volume = out.number_of_faces() > 0 ? CGAL::to_double(PMP::volume(out)) : 0.0;
    result.mesh = roundedMesh(out);
    return result;
}

std::optional<KerfMesh> cgalSplitPair(const KerfMesh& a, const KerfMesh& b) {
    std::optional<ExactSurface> first = surfaceOf<ExactSurface, ExactKernel>(a);
    std::optional<ExactSurface> second = surfaceOf<ExactSurface, ExactKernel>(b);
    if (!first || !second) {
        return std::nullopt;
    }
    PMP::corefine(*first, *second);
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

double exactVolume(const KerfMesh& mesh) {
    mpq_class sum = 0;
    for (const KerfMesh::Tri& tri : mesh.triangles) {
        mpq_class p[3][3];
        for (int k = 0; k < 3; ++k) {
            const Point& q = mesh.vertices[tri.corners[k]].position;
            p[k][0] = q.x;
            p[k][1] = q.y;
            p[k][2] = q.z;
        }
        sum += p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) -
               p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
               p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0]);
    }
    sum /= 6;
    return sum.get_d();
}

double surfaceArea(const KerfMesh& mesh) {
    double area = 0.0;
    for (const KerfMesh::Tri& tri : mesh.triangles) {
        const Point& p0 = mesh.vertices[tri.corners[0]].position;
        area += 0.5 * OrvikKerf::length(OrvikKerf::cross(mesh.vertices[tri.corners[1]].position - p0,
                                                         mesh.vertices[tri.corners[2]].position - p0));
    }
    return area;
}

std::optional<bool> cgalSelfIntersects(const KerfMesh& mesh) {
    std::optional<InexactSurface> surface = surfaceOf<InexactSurface, InexactKernel>(mesh);
    if (!surface) {
        return std::nullopt;
    }
    return PMP::does_self_intersect(*surface);
}

double farthestVertexDistance(const KerfMesh& from, const KerfMesh& to) {
    if (from.vertices.empty()) {
        return 0.0;
    }
    if (to.triangles.empty()) {
        return std::numeric_limits<double>::infinity();
    }
    using Triangle = InexactKernel::Triangle_3;
    using Primitive = CGAL::AABB_triangle_primitive<InexactKernel, std::vector<Triangle>::const_iterator>;
    using Tree = CGAL::AABB_tree<CGAL::AABB_traits<InexactKernel, Primitive>>;
    std::vector<Triangle> triangles;
    const auto point = [&to](std::uint32_t i) {
        const Point& p = to.vertices[i].position;
        return InexactKernel::Point_3(p.x, p.y, p.z);
    };
    for (const KerfMesh::Tri& tri : to.triangles) {
        triangles.emplace_back(point(tri.corners[0]), point(tri.corners[1]), point(tri.corners[2]));
    }
    Tree tree(triangles.begin(), triangles.end());
    tree.accelerate_distance_queries();
    double farthest = 0.0;
    for (const OrvikKerf::KerfVertex& v : from.vertices) {
        const double d = std::sqrt(
            tree.squared_distance(InexactKernel::Point_3(v.position.x, v.position.y, v.position.z)));
        farthest = std::max(farthest, d);
    }
    return farthest;
}

bool isClosedEdgeManifold(const KerfMesh& mesh) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> runs;
    for (const KerfMesh::Tri& tri : mesh.triangles) {
        for (int k = 0; k < 3; ++k) {
            ++runs[{tri.corners[k], tri.corners[(k + 1) % 3]}];
        }
    }
    for (const auto& [edge, count] : runs) {
        const auto back = runs.find({edge.second, edge.first});
        if (count != 1 || back == runs.end() || back->second != 1) {
            return false;
        }
    }
    return true;
}

} // namespace OrvikKerfTest
