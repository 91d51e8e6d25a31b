// Helpers of the boolean tests: owned exchange records, records to meshes and back, the pairs of
// solids the tests run over, and the flips of a mesh.
#pragma once

#include "kerf/isctfixtures.h"
#include "kerf/kerf.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace OrvikKerfTest {

// The mesh stored in a new exchange record, owned.
inline OrvikKerf::OwnedKerfRecord storedRecord(const KerfMesh& mesh) {
    OrvikKerf::OwnedKerfRecord record;
    OrvikKerf::storeKerfMesh(mesh, record.get());
    return record;
}

// The record's triangles and vertices as an engine mesh, unchecked.
inline KerfMesh meshOfRecord(const OrvikKerf::KerfSurfaceMesh& record) {
    KerfMesh mesh;
    for (std::uint32_t v = 0; v < record.vertex_count; ++v) {
        OrvikKerf::KerfVertex vertex;
        vertex.position = Point(record.vertex_coords[3 * v], record.vertex_coords[3 * v + 1],
                                record.vertex_coords[3 * v + 2]);
        mesh.vertices.push_back(vertex);
    }
    for (std::uint32_t t = 0; t < record.triangle_count; ++t) {
        KerfMesh::Tri tri;
        for (int k = 0; k < 3; ++k) {
            tri.corners[k] = record.triangle_indices[3 * t + k];
        }
        mesh.triangles.push_back(tri);
    }
    return mesh;
}

// Every triangle reversed (its first two corners swapped).
inline KerfMesh flipped(KerfMesh mesh) {
    for (KerfMesh::Tri& tri : mesh.triangles) {
        std::swap(tri.corners[0], tri.corners[1]);
    }
    return mesh;
}

// The two meshes' corners and positions, written exactly, triangle by triangle and vertex by vertex.
inline std::string meshText(const KerfMesh& mesh) {
    std::string text;
    for (const KerfMesh::Tri& tri : mesh.triangles) {
        text += std::to_string(tri.corners[0]) + " " + std::to_string(tri.corners[1]) + " " +
                std::to_string(tri.corners[2]) + "\n";
    }
    for (const OrvikKerf::KerfVertex& v : mesh.vertices) {
        text += exact(v.position) + "\n";
    }
    return text;
}

// A named pair of operands.
struct SolidPair {
    std::string name;
    KerfMesh a;
    KerfMesh b;
};

// A big cube around a small sphere; a sphere beside a cube.
inline SolidPair nestedPair(double s) {
    return {"sphere inside cube", scaled(translated(scaled(cube(), 2.0), {-1, -1, -1}), s),
            scaled(icosphere({0.1, -0.05, 0.02}, 0.6, 2), s)};
}

// The mesh turned about the z axis by the given angle (degrees).
inline KerfMesh turnedAboutZ(KerfMesh mesh, double degrees) {
    const double angle = degrees * std::acos(-1.0) / 180.0;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    for (OrvikKerf::KerfVertex& v : mesh.vertices) {
        const Point p = v.position;
        v.position = Point(c * p.x - s * p.y, s * p.x + c * p.y, p.z);
    }
    return mesh;
}

// The general-position pairs: each crosses the other along closed curves.
inline std::vector<SolidPair> crossingPairs() {
    return {
        {"cube - offset cube", cube(), cube({0.31, 0.27, 0.43})},
        // The sphere's top vertex stands 0.01 above the cube's top face: at 0.55 it lay on that face
        // exactly (a contact the exact split keeps as a shared vertex, tried on its own elsewhere).
        {"cube - icosphere", cube(), icosphere({0.9, 0.6, 0.56}, 0.45, 2)},
        {"two icospheres", icosphere({0, 0, 0}, 1.0, 2), icosphere({0.7, 0.3, 0.2}, 0.8, 2)},
        {"crossing tow-like prisms", towPrism(0, 2.0, 0.5, 0.15, 0.1, 0.0, 11, 8),
         towPrism(1, 2.0, 0.5, 0.15, 0.1, 0.12, 11, 8)},
        {"tow-like prisms crossing at 45 degrees", towPrism(0, 2.0, 0.5, 0.15, 0.1, 0.0, 11, 8),
         turnedAboutZ(towPrism(0, 2.0, 0.5, 0.15, 0.1, 0.12, 11, 8), 45.0)},
        {"tow-like prisms crossing at 20 degrees", towPrism(0, 2.0, 0.5, 0.15, 0.1, 0.0, 11, 16),
         turnedAboutZ(towPrism(0, 2.0, 0.5, 0.15, 0.1, 0.12, 11, 16), 20.0)},
    };
}

} // namespace OrvikKerfTest
