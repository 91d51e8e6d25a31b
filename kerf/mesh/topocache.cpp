/*
 * Builds a pointer-linked view of a mesh's vertices, edges and triangles, lets callers edit it,
 * and writes the outcome back to the mesh's lists. New vertices and triangles enter those lists at
 * once, while removals only take records out of the pools, so the lists keep stale entries until a
 * commit. Each record's index ties it to its mesh entry in the meantime. The commit treats the
 * pools as the truth: what they still hold survives, and the rest is squeezed out.
 */
#include "kerf/mesh/topocache.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace OrvikKerf {

TopoCache::TopoCache(KerfMesh& target) : vertexPool(10), edgePool(10), trianglePool(10), mesh(&target) {
    const std::size_t vertexCount = mesh->vertices.size();
    std::vector<TopoVert*> verts(vertexCount);
    for (std::size_t i = 0; i < vertexCount; ++i) {
        verts[i] = vertexPool.create();
        verts[i]->index = static_cast<std::uint32_t>(i);
    }

    // Edge prototypes, listed at their lower-numbered end.
    std::vector<ShortVec<TopoEdgePrototype, 8>> prototypes(vertexCount);
    // Finds the prototype by a linear search of the list of a, or adds it. Callers pass the
    // smaller index as a, so both directions of an edge meet in one prototype.
    auto prototypeOf = [&prototypes](std::uint32_t a, std::uint32_t b) -> TopoEdgePrototype& {
        for (TopoEdgePrototype& prototype : prototypes[a]) {
            if (prototype.otherVertex == b) {
                return prototype;
            }
        }
        TopoEdgePrototype prototype;
        prototype.otherVertex = b;
        return prototypes[a].pushBack(prototype);
    };

    for (std::size_t i = 0; i < mesh->triangles.size(); ++i) {
        TopoTri* tri = trianglePool.create();
        tri->index = static_cast<std::uint32_t>(i);
        const auto& corners = mesh->triangles[i].corners;
        for (int k = 0; k < 3; ++k) {
            TopoVert* vertex = verts[corners[k]];
            tri->vertices[k] = vertex;
            vertex->triangles.pushBack(tri);
        }
        // Only this copy is sorted, so the triangle keeps its orientation. Corners (7, 2, 5) give
        // 2, 5, 7 and thus the edges 2-5, 2-7 and 5-7, each listed at its lower end.
        std::array<std::uint32_t, 3> sorted = corners;
        std::sort(sorted.begin(), sorted.end());
        prototypeOf(sorted[0], sorted[1]).triangles.pushBack(tri);
        prototypeOf(sorted[0], sorted[2]).triangles.pushBack(tri);
        prototypeOf(sorted[1], sorted[2]).triangles.pushBack(tri);
    }

    for (std::size_t i = 0; i < vertexCount; ++i) {
        for (const TopoEdgePrototype& prototype : prototypes[i]) {
            TopoEdge* edge = edgePool.create();
            edge->vertices = {verts[i], verts[prototype.otherVertex]};
            verts[i]->edges.pushBack(edge);
            verts[prototype.otherVertex]->edges.pushBack(edge);
            for (TopoTri* tri : prototype.triangles) {
                edge->triangles.pushBack(tri);
                // The vertex that is on neither end of the edge gives the slot. In a triangle (7,
                // 2, 5) the edge 2-7 leaves out 5 at k = 2 and becomes edges[2]. Distinct corners
                // ensure that the three edges fill three different slots.
                for (int k = 0; k < 3; ++k) {
                    if (tri->vertices[k] != edge->vertices[0] && tri->vertices[k] != edge->vertices[1]) {
                        tri->edges[k] = edge;
                        break;
                    }
                }
            }
        }
    }
}

TopoCache::~TopoCache() = default;

// The mesh entry comes first and is taken back if the pool throws, so list and pool stay in step.
// Growing the list may move it, so references into mesh->vertices do not outlast this call.
TopoVert* TopoCache::newVertex() {
    mesh->vertices.emplace_back();
    TopoVert* vertex = nullptr;
    try {
        vertex = vertexPool.create();
    } catch (...) {
        mesh->vertices.pop_back();
        throw;
    }
    vertex->index = static_cast<std::uint32_t>(mesh->vertices.size() - 1);
    return vertex;
}

TopoEdge* TopoCache::newEdge() {
    return edgePool.create();
}

TopoTri* TopoCache::newTriangle() {
    mesh->triangles.emplace_back();
    TopoTri* triangle = nullptr;
    try {
        triangle = trianglePool.create();
    } catch (...) {
        mesh->triangles.pop_back();
        throw;
    }
    triangle->index = static_cast<std::uint32_t>(mesh->triangles.size() - 1);
    return triangle;
}

void TopoCache::freeVertex(TopoVert* vertex) {
    vertexPool.destroy(vertex);
}

void TopoCache::freeEdge(TopoEdge* edge) {
    edgePool.destroy(edge);
}

void TopoCache::freeTriangle(TopoTri* triangle) {
    trianglePool.destroy(triangle);
}

// Needs all three vertices and edges linked. The triangle leaves every list before any list is
// tested for emptiness, and edges go before vertices because removing an edge still reaches into
// the edge lists of its ends.
void TopoCache::deleteTriangle(TopoTri* triangle) {
    for (int k = 0; k < 3; ++k) {
        triangle->vertices[k]->triangles.eraseValue(triangle);
        triangle->edges[k]->triangles.eraseValue(triangle);
    }
    for (int k = 0; k < 3; ++k) {
        TopoEdge* edge = triangle->edges[k];
        if (edge->triangles.size() == 0) {
            edge->vertices[0]->edges.eraseValue(edge);
            edge->vertices[1]->edges.eraseValue(edge);
            freeEdge(edge);
        }
    }
    for (int k = 0; k < 3; ++k) {
        TopoVert* vertex = triangle->vertices[k];
        if (vertex->triangles.size() == 0) {
            freeVertex(vertex);
        }
    }
    freeTriangle(triangle);
}

// With vertices (a, b, c) the edges are (bc, ca, ab); after the swap they are (b, a, c) and (ca,
// bc, ab), so each edge still faces its vertex. The neighbours' lists hold the same triangle and
// need no change.
void TopoCache::flipTriangle(TopoTri* triangle) {
    std::swap(triangle->vertices[0], triangle->vertices[1]);
    std::swap(triangle->edges[0], triangle->edges[1]);
    auto& corners = mesh->triangles[triangle->index].corners;
    std::swap(corners[0], corners[1]);
}

TopoCommitMaps TopoCache::commitChanges() {
    auto& vertices = mesh->vertices;
    auto& triangles = mesh->triangles;
    const std::size_t vertexCount = vertices.size();
    const std::size_t triangleCount = triangles.size();

    std::vector<bool> liveVerts(vertexCount, false);
    vertexPool.forEach([&liveVerts](TopoVert* vertex) { liveVerts[vertex->index] = true; });
    std::vector<bool> liveTris(triangleCount, false);
    // Corners are written with the old vertex numbers here, and translated once vertexMap is
    // complete. This must precede the renumbering of the vertex records below.
    trianglePool.forEach([&liveTris, &triangles](TopoTri* tri) {
        liveTris[tri->index] = true;
        for (int k = 0; k < 3; ++k) {
            triangles[tri->index].corners[k] = tri->vertices[k]->index;
        }
    });

    TopoCommitMaps maps;
    maps.vertexMap.assign(vertexCount, INVALID_INDEX);
    std::size_t write = 0;
    // write never passes read, so copying forward in place overwrites no entry still to be read.
    // If vertex 1 of four was freed, the map becomes 0, INVALID_INDEX, 1, 2 and a live triangle
    // (0, 2, 3) ends as (0, 1, 2).
    for (std::size_t read = 0; read < vertexCount; ++read) {
        if (liveVerts[read]) {
            maps.vertexMap[read] = static_cast<std::uint32_t>(write);
            if (write != read) {
                vertices[write] = vertices[read];
            }
            ++write;
        }
    }
    vertices.resize(write);
    // The old index is the key into the map, so each record is translated exactly once per commit.
    vertexPool.forEach([&maps](TopoVert* vertex) { vertex->index = maps.vertexMap[vertex->index]; });

    maps.triangleMap.assign(triangleCount, INVALID_INDEX);
    write = 0;
    for (std::size_t read = 0; read < triangleCount; ++read) {
        if (liveTris[read]) {
            maps.triangleMap[read] = static_cast<std::uint32_t>(write);
            if (write != read) {
                triangles[write] = triangles[read];
            }
            // Only surviving triangles are translated; removed ones may still name removed
            // vertices.
            for (std::uint32_t& corner : triangles[write].corners) {
                corner = maps.vertexMap[corner];
            }
            ++write;
        }
    }
    triangles.resize(write);
    trianglePool.forEach([&maps](TopoTri* tri) { tri->index = maps.triangleMap[tri->index]; });
    return maps;
}

namespace {

// As const void* the pointer prints as an address, and the record behind it is not read.
const void* identity(const void* record) {
    return record;
}

// "<identity>(<index>);" of a vertex; a missing vertex (an edge not linked yet) shows "-" as index.
void writeVertexLink(std::ostream& out, const TopoVert* vertex) {
    out << identity(vertex) << "(";
    if (vertex != nullptr) {
        out << vertex->index;
    } else {
        out << "-";
    }
    out << ");";
}

} // namespace

std::ostream& operator<<(std::ostream& out, const TopoVert& vertex) {
    out << "ref(" << vertex.index << ") "
        << "e(" << vertex.edges.size() << "):";
    for (const TopoEdge* edge : vertex.edges) {
        out << identity(edge) << ";";
    }
    out << " "
        << "t(" << vertex.triangles.size() << "):";
    for (const TopoTri* tri : vertex.triangles) {
        out << identity(tri) << ";";
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, const TopoEdge& edge) {
    out << "v(2):";
    for (const TopoVert* vertex : edge.vertices) {
        writeVertexLink(out, vertex);
    }
    out << " "
        << "t(" << edge.triangles.size() << "):";
    for (const TopoTri* tri : edge.triangles) {
        out << identity(tri) << ";";
    }
    return out;
}

// Edges are printed by address alone and vertices through writeVertexLink, so a triangle whose
// links are still null can be printed too.
std::ostream& operator<<(std::ostream& out, const TopoTri& triangle) {
    out << "ref(" << triangle.index << ") "
        << "v(3):";
    for (const TopoVert* vertex : triangle.vertices) {
        writeVertexLink(out, vertex);
    }
    out << " "
        << "e(3):";
    for (const TopoEdge* edge : triangle.edges) {
        out << identity(edge) << ";";
    }
    return out;
}

} // namespace OrvikKerf
