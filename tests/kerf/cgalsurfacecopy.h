// A copy of one of the engine's meshes as a CGAL Surface_mesh over any kernel's points, for the CGAL
// reference (cgalreference.h): the exact copies (cgalsurfaces.h) and the inexact ones of the
// self-intersection test (cgalselfintersection.cpp). Only Surface_mesh.h is included: each user brings
// its kernel.
#pragma once

#include "kerf/mesh/mesh.h"

#include <CGAL/Surface_mesh.h>

#include <optional>
#include <vector>

namespace OrvikKerfTest {

// The mesh as a Surface_mesh<Point>; nullopt when a triangle cannot be added (an edge run twice in one
// direction, a vertex joining two fans).
template <class Point>
std::optional<CGAL::Surface_mesh<Point>> surfaceCopyOf(const OrvikKerf::KerfMesh& mesh) {
    using Surface = CGAL::Surface_mesh<Point>;
    Surface surface;
    std::vector<typename Surface::Vertex_index> vertices;
    vertices.reserve(mesh.vertices.size());
    for (const OrvikKerf::KerfVertex& v : mesh.vertices) {
        vertices.push_back(surface.add_vertex(Point(v.position.x, v.position.y, v.position.z)));
    }
    for (const OrvikKerf::KerfMesh::Tri& tri : mesh.triangles) {
        const auto face =
            surface.add_face(vertices[tri.corners[0]], vertices[tri.corners[1]], vertices[tri.corners[2]]);
        if (face == Surface::null_face()) {
            return std::nullopt;
        }
    }
    return surface;
}

} // namespace OrvikKerfTest
