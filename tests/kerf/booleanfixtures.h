// Helpers of the boolean tests: owned exchange records, records to meshes and back, the pairs of
// solids the tests run over, and the flips of a mesh.
#pragma once

#include "kerf/isctfixtures.h"
#include "kerf/kerf.h"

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

} // namespace OrvikKerfTest
