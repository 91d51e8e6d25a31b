// Checks of a mesh after its split at the intersections, independent of the engine: the exact test
// that no two triangles cross (CGAL's exact constructions), the closedness of each operand's part,
// triangle areas.
#pragma once

#include "kerf/mesh/mesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace OrvikKerfTest {

// The pairs of triangles that have more in common than a shared vertex or a shared edge, and the
// degenerate or repeated triangles, each described in one line; empty when there are none. Pairs are
// culled by their bounding boxes (closed), then decided exactly.
// Compiled once in splitchecks.cpp (CGAL's exact kernel is costly to compile).
std::vector<std::string> crossingTriangles(const OrvikKerf::KerfMesh& mesh);

// The triangles whose boolFlags bit 0 equals operand, as a mesh over all the vertices.
inline OrvikKerf::KerfMesh operandPart(const OrvikKerf::KerfMesh& mesh, std::uint8_t operand) {
    OrvikKerf::KerfMesh part;
    part.vertices = mesh.vertices;
    for (const OrvikKerf::KerfMesh::Tri& tri : mesh.triangles) {
        if ((tri.triangleData.boolFlags & 1u) == operand) {
            part.triangles.push_back(tri);
        }
    }
    return part;
}

// Sets bit 0 of boolFlags on every triangle of the mesh (the second operand's mark).
inline OrvikKerf::KerfMesh markedAsSecond(OrvikKerf::KerfMesh mesh) {
    for (OrvikKerf::KerfMesh::Tri& tri : mesh.triangles) {
        tri.triangleData.boolFlags = 1;
    }
    return mesh;
}

inline double triangleArea(const OrvikKerf::Vec3<double>& a, const OrvikKerf::Vec3<double>& b,
                           const OrvikKerf::Vec3<double>& c) {
    return 0.5 * OrvikKerf::length(OrvikKerf::cross(b - a, c - a));
}

inline OrvikKerf::Vec3<double> triangleNormal(const OrvikKerf::Vec3<double>& a,
                                              const OrvikKerf::Vec3<double>& b,
                                              const OrvikKerf::Vec3<double>& c) {
    return OrvikKerf::cross(b - a, c - a);
}

} // namespace OrvikKerfTest
