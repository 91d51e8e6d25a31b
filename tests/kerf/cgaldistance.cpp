// The distances between surfaces of the CGAL reference (cgalreference.h): an AABB tree of triangles over
// Epick.
#include "kerf/cgalreference.h"

#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace OrvikKerfTest {

// Puts the triangles of `to` in an AABB tree and asks it once per vertex of `from` for the nearest
// point, keeping the largest distance. The measure is one-sided: it samples the vertices of `from`
// alone, so neither the inside of its triangles nor a part of `to` far from `from` counts, and
// swapping the arguments can change the result.
double farthestVertexDistance(const OrvikKerf::KerfMesh& from, const OrvikKerf::KerfMesh& to) {
    if (from.vertices.empty()) {
        return 0.0;
    }
    // Tested after the empty `from`, so two empty meshes give 0, not infinity; the tree below
    // needs a triangle to measure to.
    if (to.triangles.empty()) {
        return std::numeric_limits<double>::infinity();
    }
    using InexactKernel = CGAL::Exact_predicates_inexact_constructions_kernel;
    using Triangle = InexactKernel::Triangle_3;
    using Primitive = CGAL::AABB_triangle_primitive<InexactKernel, std::vector<Triangle>::const_iterator>;
    using Tree = CGAL::AABB_tree<CGAL::AABB_traits<InexactKernel, Primitive>>;
    std::vector<Triangle> triangles;
    const auto point = [&to](std::uint32_t i) {
        const OrvikKerf::Vec3<double>& p = to.vertices[i].position;
        return InexactKernel::Point_3(p.x, p.y, p.z);
    };
    for (const OrvikKerf::KerfMesh::Tri& tri : to.triangles) {
        triangles.emplace_back(point(tri.corners[0]), point(tri.corners[1]), point(tri.corners[2]));
    }
    // The tree's primitives hold iterators into `triangles`, so the vector must be full by now and
    // must not grow while the tree is in use.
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

} // namespace OrvikKerfTest
