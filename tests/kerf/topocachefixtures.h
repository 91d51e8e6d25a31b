// Helpers of the topology cache's tests (topocache_test.cpp, topocache_random_test.cpp): the live
// records of a pool, records by index, linked new triangles, small meshes and the shape of a mesh.
#pragma once

#include "kerf/mesh/topocache.h"

#include "kerf/meshfixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace TopoCacheTest {

using namespace OrvikKerf;
using OrvikKerfTest::Corners;
using OrvikKerfTest::Point;

template <class T>
std::vector<T*> liveOf(ObjectPool<T>& pool) {
    std::vector<T*> live;
    pool.forEach([&live](T* record) { live.push_back(record); });
    return live;
}

inline TopoVert* vertexAt(TopoCache& cache, std::uint32_t index) {
    TopoVert* found = nullptr;
    cache.vertexPool.forEach([&](TopoVert* v) {
        if (v->index == index) {
            found = v;
        }
    });
    return found;
}

inline TopoTri* triangleAt(TopoCache& cache, std::uint32_t index) {
    TopoTri* found = nullptr;
    cache.trianglePool.forEach([&](TopoTri* t) {
        if (t->index == index) {
            found = t;
        }
    });
    return found;
}

// The live edge joining a and b (either order), or null.
inline TopoEdge* edgeBetween(TopoVert* a, TopoVert* b) {
    for (TopoEdge* e : a->edges) {
        if ((e->vertices[0] == a && e->vertices[1] == b) || (e->vertices[0] == b && e->vertices[1] == a)) {
            return e;
        }
    }
    return nullptr;
}

template <class T, std::uint32_t N>
std::vector<T> listOf(const ShortVec<T, N>& list) {
    return std::vector<T>(list.begin(), list.end());
}

// Adds the triangle (a, b, c) to mesh and cache as the retriangulation does: a new mesh record with
// its corners and flags, linked to its vertices and to existing edges, new edges where there are none.
inline TopoTri* linkNewTriangle(TopoCache& cache, TopoVert* a, TopoVert* b, TopoVert* c, std::uint8_t flags) {
    TopoTri* t = cache.newTriangle();
    const std::array<TopoVert*, 3> v = {a, b, c};
    auto& record = cache.mesh->triangles[t->index];
    record.triangleData.boolFlags = flags;
    for (int k = 0; k < 3; ++k) {
        t->vertices[k] = v[k];
        v[k]->triangles.pushBack(t);
        record.corners[k] = v[k]->index;
    }
    for (int k = 0; k < 3; ++k) {
        TopoVert* p = v[(k + 1) % 3];
        TopoVert* q = v[(k + 2) % 3];
        TopoEdge* e = edgeBetween(p, q);
        if (e == nullptr) {
            e = cache.newEdge();
            e->vertices = {p, q};
            p->edges.pushBack(e);
            q->edges.pushBack(e);
        }
        e->triangles.pushBack(t);
        t->edges[k] = e;
    }
    return t;
}

// Two triangles (0, 1, 2) and (2, 1, 3) sharing the edge {1, 2}, and with `isolated` a vertex 4 that
// no triangle uses.
inline KerfMesh twoTriangles(bool isolated) {
    std::vector<Point> points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    if (isolated) {
        points.push_back({9, 9, 9});
    }
    return OrvikKerfTest::meshOf(points, {{0, 1, 2}, {2, 1, 3}});
}

// ---- Small edit cases, as a table over the two-triangle mesh ----

struct MeshShape {
    std::vector<Point> points;
    std::vector<Corners> corners;
};

inline MeshShape shapeOf(const KerfMesh& mesh) {
    MeshShape shape;
    for (const KerfVertex& v : mesh.vertices) {
        shape.points.push_back(v.position);
    }
    for (const KerfMesh::Tri& t : mesh.triangles) {
        shape.corners.push_back(t.corners);
    }
    return shape;
}

} // namespace TopoCacheTest
