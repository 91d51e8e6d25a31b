// The CGAL reference's own measures (cgalreference.h): exact volume, area and the closed edge-manifold
// test, without CGAL. CGAL's operations are compiled apart, as each is long to compile: the booleans and
// the corefinement (cgalboolean.cpp), the split and the exact copies (cgalsplitpair.cpp), the
// self-intersection test (cgalselfintersection.cpp) and the distances (cgaldistance.cpp); the reference
// is compiled into every test program that checks booleans against CGAL.
#include "kerf/cgalreference.h"

#include "kerf/meshfixtures.h"

#include <gmpxx.h>

#include <map>
#include <utility>

namespace OrvikKerfTest {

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
