// The CGAL reference's measures (cgalreference.h): exact volume, area, CGAL's self-intersection test and
// distances between surfaces; and the Surface_mesh copies (cgalsurfaces.h). CGAL's booleans and split
// are compiled apart (cgalboolean.cpp, cgalsplitpair.cpp), as each is long to compile; the reference is
// compiled into every test program that checks booleans against CGAL.
#include "kerf/cgalreference.h"

// CGAL's self-intersection test draws GCC's maybe-uninitialized warning from its own code.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "kerf/cgalsurfaces.h"
#include "kerf/meshfixtures.h"

#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>

#include <gmpxx.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace OrvikKerfTest {

namespace {

template <class Surface, class Kernel>
std::optional<Surface> surfaceOf(const KerfMesh& mesh) {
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

} // namespace

std::optional<ExactSurface> exactSurfaceOf(const KerfMesh& mesh) {
    return surfaceOf<ExactSurface, ExactKernel>(mesh);
}

std::optional<InexactSurface> inexactSurfaceOf(const KerfMesh& mesh) {
    return surfaceOf<InexactSurface, InexactKernel>(mesh);
}

KerfMesh roundedMesh(const ExactSurface& surface, std::vector<ExactKernel::Point_3>* points) {
    KerfMesh mesh;
    std::map<ExactSurface::Vertex_index, std::uint32_t> index;
    for (const auto v : surface.vertices()) {
        index.emplace(v, static_cast<std::uint32_t>(mesh.vertices.size()));
        const ExactKernel::Point_3& p = surface.point(v);
        OrvikKerf::KerfVertex vertex;
        vertex.position =
            OrvikKerf::Vec3<double>(CGAL::to_double(p.x()), CGAL::to_double(p.y()), CGAL::to_double(p.z()));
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
    std::optional<InexactSurface> surface = inexactSurfaceOf(mesh);
    if (!surface) {
        return std::nullopt;
    }
    return CGAL::Polygon_mesh_processing::does_self_intersect(*surface);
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
