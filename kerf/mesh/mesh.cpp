/*
 * Builds, copies, converts and joins triangle meshes held as a vertex list and a triangle list,
 * and tests whether their surface is closed. Triangles refer to vertices by index, so both lists
 * must be carried over together and in order. Joining shifts the indices of the added triangles,
 * while the closed test reads the indices alone and ignores positions.
 */
#include "kerf/mesh/mesh.h"

#include "kerf/mesh/packededgegraph.h"

#include <utility>

namespace OrvikKerf {

template <class V, class T>
Mesh<V, T>::Mesh() = default;

template <class V, class T>
Mesh<V, T>::Mesh(const FlatMesh<V, T>& flat) : vertices(flat.vertices) {
    triangles.resize(flat.triangles.size());
    for (std::size_t i = 0; i < flat.triangles.size(); ++i) {
        triangles[i].triangleData = flat.triangles[i].triangleData;
        triangles[i].corners = flat.triangles[i].corners;
    }
}

template <class V, class T>
Mesh<V, T>::Mesh(const Mesh& other) = default;

template <class V, class T>
Mesh<V, T>::Mesh(Mesh&& other) noexcept = default;

template <class V, class T>
Mesh<V, T>& Mesh<V, T>::operator=(const Mesh& other) {
    // Self-assignment leaves both lists untouched.
    if (this != &other) {
        triangles = other.triangles;
        vertices = other.vertices;
    }
    return *this;
}

template <class V, class T>
Mesh<V, T>& Mesh<V, T>::operator=(Mesh&& other) noexcept {
    if (this != &other) {
        triangles = std::move(other.triangles);
        vertices = std::move(other.vertices);
    }
    return *this;
}

template <class V, class T>
Mesh<V, T>::~Mesh() = default;

template <class V, class T>
FlatMesh<V, T> Mesh<V, T>::flatCopy() const {
    FlatMesh<V, T> flat;
    flat.vertices = vertices;
    flat.triangles.resize(triangles.size());
    for (std::size_t i = 0; i < triangles.size(); ++i) {
        flat.triangles[i].corners = triangles[i].corners;
        flat.triangles[i].triangleData = triangles[i].triangleData;
    }
    return flat;
}

// Vertices at equal positions are not merged, so the two parts share no edge afterwards. Appending
// a mesh to itself doubles it.
template <class V, class T>
void Mesh<V, T>::appendDisjoint(const Mesh& other) {
    // Sizes first and index loops: other may be this mesh, whose lists grow while being read.
    const auto shift = static_cast<std::uint32_t>(vertices.size());
    const std::size_t otherVertexCount = other.vertices.size();
    const std::size_t otherTriangleCount = other.triangles.size();
    vertices.reserve(vertices.size() + otherVertexCount);
    triangles.reserve(triangles.size() + otherTriangleCount);
    for (std::size_t i = 0; i < otherVertexCount; ++i) {
        vertices.push_back(other.vertices[i]);
    }
    for (std::size_t i = 0; i < otherTriangleCount; ++i) {
        // Works on a copy, so other keeps its own indices. With 8 vertices present beforehand,
        // corners (0, 1, 2) become (8, 9, 10).
        Tri tri = other.triangles[i];
        for (std::uint32_t& corner : tri.corners) {
            corner += shift;
        }
        triangles.push_back(tri);
    }
}

// Closed means that each edge is run equally often in both directions. Two triangles running 0->1
// and 1->0 leave 0 at (0, 1); two both running 0->1 leave 2 there and -2 at (1, 0). Four balanced
// triangles along one edge also pass, as does a mesh without triangles.
template <class V, class T>
bool Mesh<V, T>::isClosedSurface() const {
    // Every pair of corners of a triangle has its entry, each counter starting at 0.
    PackedEdgeGraph<int> graph(*this);
    // The counter of (i, j) ends as the number of triangles running i->j minus those running j->i.
    for (const Tri& tri : triangles) {
        const std::uint32_t a = tri.corners[0];
        const std::uint32_t b = tri.corners[1];
        const std::uint32_t c = tri.corners[2];
        graph.entry(a, b).edgeData += 1;
        graph.entry(b, c).edgeData += 1;
        graph.entry(c, a).edgeData += 1;
        graph.entry(b, a).edgeData -= 1;
        graph.entry(c, b).edgeData -= 1;
        graph.entry(a, c).edgeData -= 1;
    }
    bool closed = true;
    forEachEdge(graph, [&closed](std::uint32_t, std::uint32_t, const PackedEdgeGraph<int>::Entry& entry) {
        if (entry.edgeData != 0) {
            closed = false;
        }
    });
    return closed;
}

// The member templates are defined in this source file, so another vertex or triangle type needs
// its own instantiation here to link.
template class Mesh<KerfVertex, KerfTriangle>;

} // namespace OrvikKerf
