// The topology cache: the links it builds, deletion, flips, linked new triangles and the commit that
// compacts the mesh, checked on small meshes and over random edit sequences against a recount of
// every link from an independent model; and its diagnostic texts.
#include "kerf/mesh/topocache.h"

#include "kerf/meshfixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace OrvikKerf;
using OrvikKerfTest::Corners;
using OrvikKerfTest::Point;

template <class T>
std::vector<T*> liveOf(ObjectPool<T>& pool) {
    std::vector<T*> live;
    pool.forEach([&live](T* record) { live.push_back(record); });
    return live;
}

TopoVert* vertexAt(TopoCache& cache, std::uint32_t index) {
    TopoVert* found = nullptr;
    cache.vertexPool.forEach([&](TopoVert* v) {
        if (v->index == index) {
            found = v;
        }
    });
    return found;
}

TopoTri* triangleAt(TopoCache& cache, std::uint32_t index) {
    TopoTri* found = nullptr;
    cache.trianglePool.forEach([&](TopoTri* t) {
        if (t->index == index) {
            found = t;
        }
    });
    return found;
}

// The live edge joining a and b (either order), or null.
TopoEdge* edgeBetween(TopoVert* a, TopoVert* b) {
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
TopoTri* linkNewTriangle(TopoCache& cache, TopoVert* a, TopoVert* b, TopoVert* c, std::uint8_t flags) {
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
KerfMesh twoTriangles(bool isolated) {
    std::vector<Point> points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    if (isolated) {
        points.push_back({9, 9, 9});
    }
    return OrvikKerfTest::meshOf(points, {{0, 1, 2}, {2, 1, 3}});
}

TEST(KerfTopoCache, BuildLinksTwoTrianglesSharingAnEdge) {
    KerfMesh mesh = twoTriangles(true);
    TopoCache cache(mesh);
    EXPECT_EQ(cache.mesh, &mesh);
    EXPECT_EQ(cache.vertexPool.size(), 5u);
    EXPECT_EQ(cache.edgePool.size(), 5u);
    EXPECT_EQ(cache.trianglePool.size(), 2u);

    std::vector<TopoVert*> v(5);
    for (std::uint32_t i = 0; i < 5; ++i) {
        v[i] = vertexAt(cache, i);
        ASSERT_NE(v[i], nullptr);
        EXPECT_EQ(v[i]->aux, nullptr);
    }
    TopoTri* t0 = triangleAt(cache, 0);
    TopoTri* t1 = triangleAt(cache, 1);
    ASSERT_NE(t0, nullptr);
    ASSERT_NE(t1, nullptr);

    // Edges in order of their lower end, then of first use; lower end first. The pool walks newest first.
    const std::vector<TopoEdge*> edges = liveOf(cache.edgePool);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> ends = {
        {2, 3}, {1, 3}, {1, 2}, {0, 2}, {0, 1}};
    ASSERT_EQ(edges.size(), ends.size());
    for (std::size_t k = 0; k < ends.size(); ++k) {
        EXPECT_EQ(edges[k]->vertices[0]->index, ends[k].first) << k;
        EXPECT_EQ(edges[k]->vertices[1]->index, ends[k].second) << k;
        EXPECT_EQ(edges[k]->aux, nullptr);
    }
    TopoEdge* e01 = edges[4];
    TopoEdge* e02 = edges[3];
    TopoEdge* e12 = edges[2];
    TopoEdge* e13 = edges[1];
    TopoEdge* e23 = edges[0];

    EXPECT_EQ(listOf(v[1]->triangles), (std::vector<TopoTri*>{t0, t1}));
    EXPECT_EQ(listOf(v[1]->edges), (std::vector<TopoEdge*>{e01, e12, e13}));
    EXPECT_EQ(listOf(v[2]->edges), (std::vector<TopoEdge*>{e02, e12, e23}));
    EXPECT_EQ(listOf(e12->triangles), (std::vector<TopoTri*>{t0, t1}));
    EXPECT_EQ(listOf(e13->triangles), (std::vector<TopoTri*>{t1}));
    EXPECT_EQ(v[4]->triangles.size(), 0u); // the unused vertex has its record, without links
    EXPECT_EQ(v[4]->edges.size(), 0u);

    // Vertices in corner order; edge k opposite vertex k.
    EXPECT_EQ(t0->vertices, (std::array<TopoVert*, 3>{v[0], v[1], v[2]}));
    EXPECT_EQ(t0->edges, (std::array<TopoEdge*, 3>{e12, e02, e01}));
    EXPECT_EQ(t1->vertices, (std::array<TopoVert*, 3>{v[2], v[1], v[3]}));
    EXPECT_EQ(t1->edges, (std::array<TopoEdge*, 3>{e13, e23, e12}));
    EXPECT_EQ(t0->aux, nullptr);
}

TEST(KerfTopoCache, EdgeOfThreeTrianglesIsOneRecord) {
    KerfMesh mesh = OrvikKerfTest::meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}},
                                          {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}});
    TopoCache cache(mesh);
    EXPECT_EQ(cache.edgePool.size(), 7u);
    TopoEdge* shared = edgeBetween(vertexAt(cache, 0), vertexAt(cache, 1));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(listOf(shared->triangles),
              (std::vector<TopoTri*>{triangleAt(cache, 0), triangleAt(cache, 1), triangleAt(cache, 2)}));
    EXPECT_EQ(triangleAt(cache, 1)->edges[2], shared);
    EXPECT_EQ(triangleAt(cache, 2)->edges[2], shared);
}

// A larger closed surface: every edge between two triangles, six of each around every vertex,
// V - E + F = 0; deleting every triangle frees everything and the commit empties the mesh.
TEST(KerfTopoCache, TorusBuildsAndDeletesCompletely) {
    KerfMesh mesh = OrvikKerfTest::torus(24, 12);
    TopoCache cache(mesh);
    EXPECT_EQ(cache.vertexPool.size(), 288u);
    EXPECT_EQ(cache.edgePool.size(), 864u);
    EXPECT_EQ(cache.trianglePool.size(), 576u);
    cache.edgePool.forEach([](TopoEdge* e) {
        ASSERT_EQ(e->triangles.size(), 2u);
        EXPECT_LT(e->vertices[0]->index, e->vertices[1]->index);
    });
    cache.vertexPool.forEach([](TopoVert* v) {
        EXPECT_EQ(v->triangles.size(), 6u);
        EXPECT_EQ(v->edges.size(), 6u);
    });
    std::vector<TopoTri*> tris = liveOf(cache.trianglePool);
    std::shuffle(tris.begin(), tris.end(), std::mt19937(7));
    for (std::size_t k = 0; k < tris.size(); ++k) {
        cache.deleteTriangle(tris[k]);
        if (k == tris.size() / 2) {
            cache.commitChanges();
            EXPECT_FALSE(mesh.isClosedSurface());
        }
    }
    EXPECT_EQ(cache.vertexPool.size(), 0u);
    EXPECT_EQ(cache.edgePool.size(), 0u);
    cache.commitChanges();
    EXPECT_TRUE(mesh.vertices.empty());
    EXPECT_TRUE(mesh.triangles.empty());
}

// ---- Small edit cases, as a table over the two-triangle mesh ----

struct MeshShape {
    std::vector<Point> points;
    std::vector<Corners> corners;
};

MeshShape shapeOf(const KerfMesh& mesh) {
    MeshShape shape;
    for (const KerfVertex& v : mesh.vertices) {
        shape.points.push_back(v.position);
    }
    for (const KerfMesh::Tri& t : mesh.triangles) {
        shape.corners.push_back(t.corners);
    }
    return shape;
}

TEST(KerfTopoCache, EditsAndCommits) {
    struct Case {
        const char* name;
        bool isolated;
        void (*edit)(TopoCache&);
        std::uint32_t vertices; // live records after the edit
        std::uint32_t edges;
        std::uint32_t triangles;
        MeshShape after; // the mesh after the commit
        std::vector<std::uint32_t> vertexMap;
        std::vector<std::uint32_t> triangleMap;
    };
    const std::uint32_t X = INVALID_INDEX;
    const Point p0{0, 0, 0}, p1{1, 0, 0}, p2{0, 1, 0}, p3{1, 1, 0}, p4{9, 9, 9};
    const Case cases[] = {
        {"nothing changed",
         true,
         [](TopoCache&) {},
         5,
         5,
         2,
         {{p0, p1, p2, p3, p4}, {{0, 1, 2}, {2, 1, 3}}},
         {0, 1, 2, 3, 4},
         {0, 1}},
        {"both triangles deleted",
         false,
         [](TopoCache& c) {
             c.deleteTriangle(triangleAt(c, 0));
             c.deleteTriangle(triangleAt(c, 1));
         },
         0,
         0,
         0,
         {{}, {}},
         {X, X, X, X},
         {X, X}},
        {"both triangles deleted, the unused vertex stays",
         true,
         [](TopoCache& c) {
             c.deleteTriangle(triangleAt(c, 1));
             c.deleteTriangle(triangleAt(c, 0));
         },
         1,
         0,
         0,
         {{p4}, {}},
         {X, X, X, X, 0},
         {X, X}},
        {"first triangle deleted: the shared edge and vertices stay",
         true,
         [](TopoCache& c) { c.deleteTriangle(triangleAt(c, 0)); },
         4,
         3,
         1,
         {{p1, p2, p3, p4}, {{1, 0, 2}}},
         {X, 0, 1, 2, 3},
         {X, 0}},
        {"flipped",
         false,
         [](TopoCache& c) { c.flipTriangle(triangleAt(c, 1)); },
         4,
         5,
         2,
         {{p0, p1, p2, p3}, {{0, 1, 2}, {1, 2, 3}}},
         {0, 1, 2, 3},
         {0, 1}},
        {"flipped twice",
         false,
         [](TopoCache& c) {
             c.flipTriangle(triangleAt(c, 0));
             c.flipTriangle(triangleAt(c, 0));
         },
         4,
         5,
         2,
         {{p0, p1, p2, p3}, {{0, 1, 2}, {2, 1, 3}}},
         {0, 1, 2, 3},
         {0, 1}},
        {"new triangle linked and deleted again: its new vertex goes, the shared ones stay",
         false,
         [](TopoCache& c) {
             TopoVert* extra = c.newVertex();
             c.mesh->vertices[extra->index].position = {2, 2, 0};
             TopoTri* t = linkNewTriangle(c, vertexAt(c, 1), extra, vertexAt(c, 3), 1);
             EXPECT_EQ(t->index, 2u);
             EXPECT_EQ(c.edgePool.size(), 7u);
             c.deleteTriangle(t);
         },
         4,
         5,
         2,
         {{p0, p1, p2, p3}, {{0, 1, 2}, {2, 1, 3}}},
         {0, 1, 2, 3, X},
         {0, 1, X}},
        {"record corners spoiled: the commit writes them from the topology",
         false,
         [](TopoCache& c) {
             c.mesh->triangles[1].corners = {0, 0, 0};
         },
         4,
         5,
         2,
         {{p0, p1, p2, p3}, {{0, 1, 2}, {2, 1, 3}}},
         {0, 1, 2, 3},
         {0, 1}},
        {"new triangle replaces the first",
         false,
         [](TopoCache& c) {
             TopoTri* old = triangleAt(c, 0);
             linkNewTriangle(c, vertexAt(c, 0), vertexAt(c, 3), vertexAt(c, 2), 2);
             c.deleteTriangle(old);
         },
         4,
         5,
         2,
         {{p0, p1, p2, p3}, {{2, 1, 3}, {0, 3, 2}}},
         {0, 1, 2, 3},
         {X, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KerfMesh mesh = twoTriangles(c.isolated);
        TopoCache cache(mesh);
        c.edit(cache);
        EXPECT_EQ(cache.vertexPool.size(), c.vertices);
        EXPECT_EQ(cache.edgePool.size(), c.edges);
        EXPECT_EQ(cache.trianglePool.size(), c.triangles);
        const TopoCommitMaps maps = cache.commitChanges();
        const MeshShape after = shapeOf(mesh);
        EXPECT_EQ(after.points, c.after.points);
        EXPECT_EQ(after.corners, c.after.corners);
        EXPECT_EQ(maps.vertexMap, c.vertexMap);
        EXPECT_EQ(maps.triangleMap, c.triangleMap);
        // The records follow their mesh entries, and a second commit changes nothing.
        for (TopoTri* t : liveOf(cache.trianglePool)) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(mesh.triangles[t->index].corners[k], t->vertices[k]->index);
            }
        }
        const TopoCommitMaps again = cache.commitChanges();
        EXPECT_EQ(shapeOf(mesh).points, c.after.points);
        EXPECT_EQ(shapeOf(mesh).corners, c.after.corners);
        for (std::size_t i = 0; i < again.vertexMap.size(); ++i) {
            EXPECT_EQ(again.vertexMap[i], i);
        }
        EXPECT_EQ(again.vertexMap.size(), c.after.points.size());
        EXPECT_EQ(again.triangleMap.size(), c.after.corners.size());
    }
}

TEST(KerfTopoCache, FlipSwapsTheFirstTwoVerticesAndEdges) {
    KerfMesh mesh = twoTriangles(false);
    TopoCache cache(mesh);
    TopoTri* t = triangleAt(cache, 0);
    const auto vertices = t->vertices;
    const auto edges = t->edges;
    cache.flipTriangle(t);
    EXPECT_EQ(t->vertices, (std::array<TopoVert*, 3>{vertices[1], vertices[0], vertices[2]}));
    EXPECT_EQ(t->edges, (std::array<TopoEdge*, 3>{edges[1], edges[0], edges[2]}));
    EXPECT_EQ(mesh.triangles[0].corners, (Corners{1, 0, 2})); // the record at once, before any commit
}

TEST(KerfTopoCache, NewRecordsAppendToTheMesh) {
    KerfMesh mesh = twoTriangles(false);
    mesh.vertices[3].position = {4, 4, 4};
    TopoCache cache(mesh);
    TopoVert* v = cache.newVertex();
    EXPECT_EQ(v->index, 4u);
    ASSERT_EQ(mesh.vertices.size(), 5u);
    EXPECT_EQ(mesh.vertices[4].position, Point(0, 0, 0));
    EXPECT_EQ(v->triangles.size(), 0u);
    EXPECT_EQ(v->edges.size(), 0u);
    EXPECT_EQ(v->aux, nullptr);
    TopoTri* t = cache.newTriangle();
    EXPECT_EQ(t->index, 2u);
    ASSERT_EQ(mesh.triangles.size(), 3u);
    EXPECT_EQ(mesh.triangles[2].corners, (Corners{0, 0, 0}));
    EXPECT_EQ(mesh.triangles[2].triangleData.boolFlags, 0);
    EXPECT_EQ(t->vertices[0], nullptr);
    TopoEdge* e = cache.newEdge();
    EXPECT_EQ(e->vertices[0], nullptr);
    EXPECT_EQ(e->triangles.size(), 0u);
    EXPECT_EQ(cache.edgePool.size(), 6u);
    // Records freed unlinked just leave their pools.
    cache.freeEdge(e);
    cache.freeTriangle(t);
    cache.freeVertex(v);
    EXPECT_EQ(cache.edgePool.size(), 5u);
    EXPECT_EQ(cache.trianglePool.size(), 2u);
    EXPECT_EQ(cache.vertexPool.size(), 4u);
    cache.commitChanges();
    EXPECT_EQ(mesh.vertices.size(), 4u);
    EXPECT_EQ(mesh.triangles.size(), 2u);
    EXPECT_EQ(mesh.vertices[3].position, Point(4, 4, 4));
}

TEST(KerfTopoCache, DiagnosticTexts) {
    KerfMesh mesh = twoTriangles(false);
    TopoCache cache(mesh);
    TopoTri* t = triangleAt(cache, 1);
    auto id = [](const void* p) {
        std::ostringstream text;
        text << p;
        return text.str();
    };
    TopoVert* v1 = t->vertices[1];
    std::ostringstream vertexText;
    vertexText << *v1;
    std::string expected = "ref(1) e(3):";
    for (TopoEdge* e : v1->edges) {
        expected += id(e) + ";";
    }
    expected += " t(2):" + id(triangleAt(cache, 0)) + ";" + id(t) + ";";
    EXPECT_EQ(vertexText.str(), expected);

    TopoEdge* e = t->edges[2]; // the shared edge {1, 2}
    std::ostringstream edgeText;
    edgeText << *e;
    EXPECT_EQ(edgeText.str(), "v(2):" + id(e->vertices[0]) + "(1);" + id(e->vertices[1]) +
                                  "(2); t(2):" + id(triangleAt(cache, 0)) + ";" + id(t) + ";");

    std::ostringstream triangleText;
    triangleText << *t;
    EXPECT_EQ(triangleText.str(), "ref(1) v(3):" + id(t->vertices[0]) + "(2);" + id(t->vertices[1]) + "(1);" +
                                      id(t->vertices[2]) + "(3); e(3):" + id(t->edges[0]) + ";" +
                                      id(t->edges[1]) + ";" + id(t->edges[2]) + ";");

    // An edge not linked yet prints its missing ends without failing.
    std::ostringstream fresh;
    fresh << *cache.newEdge();
    EXPECT_EQ(fresh.str(), "v(2):" + id(nullptr) + "(-);" + id(nullptr) + "(-); t(0):");
}

// ---- Random edit sequences against a model ----

// What the cache should hold, kept apart from it: each live triangle with its vertices in order,
// each vertex and triangle with the mesh position it should have and the identity stored in its
// mesh record (a vertex's x coordinate, a triangle's flags), and the vertices allowed to have no
// triangles (those no triangle ever used).
struct Model {
    std::map<TopoTri*, std::array<TopoVert*, 3>> triangles;
    std::map<TopoVert*, std::uint32_t> vertexIndex;
    std::map<TopoVert*, double> vertexId;
    std::map<TopoTri*, std::uint32_t> triangleIndex;
    std::map<TopoTri*, std::uint8_t> triangleId;
    std::set<TopoVert*> bare;
};

using Pair = std::pair<TopoVert*, TopoVert*>;

Pair pairOf(TopoVert* a, TopoVert* b) {
    return a < b ? Pair(a, b) : Pair(b, a);
}

template <class T>
std::vector<T> sorted(std::vector<T> list) {
    std::sort(list.begin(), list.end());
    return list;
}

// Compares every link of the cache with a recount from the model; returns false on the first fault
// (with a failure that names it).
bool linksMatchModel(TopoCache& cache, const Model& model) {
    const KerfMesh& mesh = *cache.mesh;
    std::set<TopoVert*> expectedVerts(model.bare.begin(), model.bare.end());
    std::map<Pair, std::vector<TopoTri*>> expectedEdges;
    std::map<TopoVert*, std::vector<TopoTri*>> trianglesOf;
    for (const auto& [t, v] : model.triangles) {
        for (int k = 0; k < 3; ++k) {
            expectedVerts.insert(v[k]);
            trianglesOf[v[k]].push_back(t);
            expectedEdges[pairOf(v[(k + 1) % 3], v[(k + 2) % 3])].push_back(t);
        }
    }

    const std::vector<TopoTri*> tris = liveOf(cache.trianglePool);
    const std::vector<TopoVert*> verts = liveOf(cache.vertexPool);
    const std::vector<TopoEdge*> edges = liveOf(cache.edgePool);
    const std::set<TopoVert*> liveVerts(verts.begin(), verts.end());
    const std::set<TopoEdge*> liveEdges(edges.begin(), edges.end());

    if (tris.size() != model.triangles.size()) {
        ADD_FAILURE() << "live triangles " << tris.size() << ", expected " << model.triangles.size();
        return false;
    }
    if (liveVerts != expectedVerts) {
        ADD_FAILURE() << "live vertices " << liveVerts.size() << ", expected " << expectedVerts.size();
        return false;
    }
    for (TopoTri* t : tris) {
        const auto found = model.triangles.find(t);
        if (found == model.triangles.end()) {
            ADD_FAILURE() << "a live triangle the model does not have";
            return false;
        }
        if (t->vertices != found->second) {
            ADD_FAILURE() << "triangle vertices differ: " << *t;
            return false;
        }
        if (t->index != model.triangleIndex.at(t) || t->index >= mesh.triangles.size()) {
            ADD_FAILURE() << "triangle index " << t->index << ", expected " << model.triangleIndex.at(t);
            return false;
        }
        for (int k = 0; k < 3; ++k) {
            TopoEdge* e = t->edges[k];
            if (liveEdges.count(e) == 0 || pairOf(e->vertices[0], e->vertices[1]) !=
                                               pairOf(t->vertices[(k + 1) % 3], t->vertices[(k + 2) % 3])) {
                ADD_FAILURE() << "edge " << k << " of a triangle is not the live edge opposite its vertex "
                              << k;
                return false;
            }
        }
    }
    std::map<Pair, TopoEdge*> edgeOfPair;
    for (TopoEdge* e : edges) {
        if (liveVerts.count(e->vertices[0]) == 0 || liveVerts.count(e->vertices[1]) == 0) {
            ADD_FAILURE() << "an edge ends at a freed vertex";
            return false;
        }
        const Pair pair = pairOf(e->vertices[0], e->vertices[1]);
        if (!edgeOfPair.emplace(pair, e).second) {
            ADD_FAILURE() << "two live edges join the same vertices";
            return false;
        }
        const auto found = expectedEdges.find(pair);
        if (found == expectedEdges.end() || sorted(listOf(e->triangles)) != sorted(found->second)) {
            ADD_FAILURE() << "edge triangles differ from the recount: " << *e;
            return false;
        }
    }
    if (edgeOfPair.size() != expectedEdges.size()) {
        ADD_FAILURE() << "live edges " << edgeOfPair.size() << ", expected " << expectedEdges.size();
        return false;
    }
    for (TopoVert* v : verts) {
        std::vector<TopoEdge*> expectedVertEdges;
        for (TopoEdge* e : edges) {
            if (e->vertices[0] == v || e->vertices[1] == v) {
                expectedVertEdges.push_back(e);
            }
        }
        const auto found = trianglesOf.find(v);
        const std::vector<TopoTri*> expectedTris =
            found == trianglesOf.end() ? std::vector<TopoTri*>() : found->second;
        if (sorted(listOf(v->triangles)) != sorted(expectedTris) ||
            sorted(listOf(v->edges)) != sorted(expectedVertEdges)) {
            ADD_FAILURE() << "vertex links differ from the recount: " << *v;
            return false;
        }
        if (v->index != model.vertexIndex.at(v) || v->index >= mesh.vertices.size()) {
            ADD_FAILURE() << "vertex index " << v->index << ", expected " << model.vertexIndex.at(v);
            return false;
        }
    }
    return true;
}

// After a commit: the mesh holds exactly the live records, in their former relative order, each
// corner naming the vertex of the model's triangle; the maps say where each old record went; the
// model learns the new positions.
bool commitMatchesModel(TopoCache& cache, Model& model, const TopoCommitMaps& maps,
                        std::size_t oldVertexCount, std::size_t oldTriangleCount) {
    const KerfMesh& mesh = *cache.mesh;
    std::vector<std::pair<std::uint32_t, TopoVert*>> verts;
    for (const auto& [v, index] : model.vertexIndex) {
        verts.emplace_back(index, v);
    }
    std::sort(verts.begin(), verts.end());
    std::vector<std::pair<std::uint32_t, TopoTri*>> tris;
    for (const auto& [t, index] : model.triangleIndex) {
        tris.emplace_back(index, t);
    }
    std::sort(tris.begin(), tris.end());

    if (mesh.vertices.size() != verts.size() || mesh.triangles.size() != tris.size()) {
        ADD_FAILURE() << "mesh sizes " << mesh.vertices.size() << ", " << mesh.triangles.size()
                      << "; expected " << verts.size() << ", " << tris.size();
        return false;
    }
    if (maps.vertexMap.size() != oldVertexCount || maps.triangleMap.size() != oldTriangleCount) {
        ADD_FAILURE() << "map sizes differ from the former mesh sizes";
        return false;
    }
    std::vector<std::uint32_t> expectedVertexMap(oldVertexCount, INVALID_INDEX);
    for (std::uint32_t rank = 0; rank < verts.size(); ++rank) {
        const auto [old, v] = verts[rank];
        expectedVertexMap[old] = rank;
        model.vertexIndex[v] = rank;
        if (v->index != rank || mesh.vertices[rank].position.x != model.vertexId.at(v)) {
            ADD_FAILURE() << "vertex from " << old << " should be at " << rank;
            return false;
        }
    }
    std::vector<std::uint32_t> expectedTriangleMap(oldTriangleCount, INVALID_INDEX);
    for (std::uint32_t rank = 0; rank < tris.size(); ++rank) {
        const auto [old, t] = tris[rank];
        expectedTriangleMap[old] = rank;
        model.triangleIndex[t] = rank;
        const KerfMesh::Tri& record = mesh.triangles[rank];
        if (t->index != rank || record.triangleData.boolFlags != model.triangleId.at(t)) {
            ADD_FAILURE() << "triangle from " << old << " should be at " << rank;
            return false;
        }
        for (int k = 0; k < 3; ++k) {
            if (record.corners[k] != model.vertexIndex.at(model.triangles.at(t)[k])) {
                ADD_FAILURE() << "corner " << k << " of triangle " << rank << " does not name its vertex";
                return false;
            }
        }
    }
    if (maps.vertexMap != expectedVertexMap || maps.triangleMap != expectedTriangleMap) {
        ADD_FAILURE() << "the commit maps differ";
        return false;
    }
    return true;
}

KerfMesh startMesh(std::mt19937& random) {
    KerfMesh mesh;
    switch (random() % 4) {
    case 0:
        mesh = OrvikKerfTest::tetrahedron();
        break;
    case 1:
        mesh = OrvikKerfTest::cube();
        break;
    case 2:
        mesh = OrvikKerfTest::twoCubesSharingAnEdge();
        break;
    default: {
        // A fan of six triangles around vertex 0 with an edge shared by three triangles.
        mesh = OrvikKerfTest::meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
                                     {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}, {0, 1, 5}, {1, 0, 3}});
    }
    }
    const std::uint32_t extra = random() % 3; // vertices no triangle uses
    for (std::uint32_t i = 0; i < extra; ++i) {
        mesh.vertices.emplace_back();
    }
    return mesh;
}

TEST(KerfTopoCache, RandomEditSequencesMatchARecount) {
    const std::uint32_t firstSeed = 20261213;
    for (std::uint32_t seed = firstSeed; seed < firstSeed + 100; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        KerfMesh mesh = startMesh(random);
        // Every vertex and triangle record carries its identity.
        for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
            mesh.vertices[i].position = {static_cast<double>(i), 0.5, -0.5};
        }
        for (std::size_t i = 0; i < mesh.triangles.size(); ++i) {
            mesh.triangles[i].triangleData.boolFlags = static_cast<std::uint8_t>(i);
        }
        double nextVertexId = static_cast<double>(mesh.vertices.size());
        std::uint8_t nextTriangleId = static_cast<std::uint8_t>(mesh.triangles.size());

        TopoCache cache(mesh);
        Model model;
        for (TopoVert* v : liveOf(cache.vertexPool)) {
            model.vertexIndex[v] = v->index;
            model.vertexId[v] = v->index;
            if (v->triangles.size() == 0) {
                model.bare.insert(v);
            }
        }
        for (TopoTri* t : liveOf(cache.trianglePool)) {
            model.triangleIndex[t] = t->index;
            model.triangleId[t] = static_cast<std::uint8_t>(t->index);
            std::array<TopoVert*, 3> v{};
            for (int k = 0; k < 3; ++k) {
                v[k] = vertexAt(cache, mesh.triangles[t->index].corners[k]);
            }
            model.triangles[t] = v;
        }
        ASSERT_TRUE(linksMatchModel(cache, model));

        for (int step = 0; step < 60; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const std::uint32_t op = random() % 10;
            std::vector<TopoTri*> tris = liveOf(cache.trianglePool);
            std::sort(tris.begin(), tris.end(), [&model](TopoTri* a, TopoTri* b) {
                return model.triangleIndex.at(a) < model.triangleIndex.at(b);
            });
            if (op < 3 && !tris.empty()) { // delete
                TopoTri* t = tris[random() % tris.size()];
                cache.deleteTriangle(t);
                const auto v = model.triangles.at(t);
                model.triangles.erase(t);
                model.triangleIndex.erase(t);
                model.triangleId.erase(t);
                for (TopoVert* corner : v) {
                    bool used = false;
                    for (const auto& [other, w] : model.triangles) {
                        used = used || std::find(w.begin(), w.end(), corner) != w.end();
                    }
                    if (!used) {
                        model.vertexIndex.erase(corner);
                        model.vertexId.erase(corner);
                    }
                }
            } else if (op < 5 && !tris.empty()) { // flip
                TopoTri* t = tris[random() % tris.size()];
                cache.flipTriangle(t);
                std::swap(model.triangles.at(t)[0], model.triangles.at(t)[1]);
            } else if (op < 9) { // a linked new triangle over live vertices, some of them new
                std::vector<std::pair<std::uint32_t, TopoVert*>> byIndex;
                for (const auto& [v, index] : model.vertexIndex) {
                    byIndex.emplace_back(index, v);
                }
                std::sort(byIndex.begin(), byIndex.end());
                std::array<TopoVert*, 3> v{};
                for (int k = 0; k < 3; ++k) {
                    TopoVert* chosen = nullptr;
                    for (int attempt = 0; attempt < 4 && chosen == nullptr && !byIndex.empty(); ++attempt) {
                        TopoVert* candidate = byIndex[random() % byIndex.size()].second;
                        if (std::find(v.begin(), v.begin() + k, candidate) == v.begin() + k) {
                            chosen = candidate;
                        }
                    }
                    if (chosen == nullptr || random() % 5 == 0) {
                        chosen = cache.newVertex();
                        mesh.vertices[chosen->index].position = {nextVertexId, 0.5, -0.5};
                        model.vertexIndex[chosen] = chosen->index;
                        model.vertexId[chosen] = nextVertexId;
                        nextVertexId += 1.0;
                        byIndex.emplace_back(chosen->index, chosen);
                    }
                    v[k] = chosen;
                }
                TopoTri* t = linkNewTriangle(cache, v[0], v[1], v[2], nextTriangleId);
                model.triangles[t] = v;
                model.triangleIndex[t] = t->index;
                model.triangleId[t] = nextTriangleId++;
                for (TopoVert* corner : v) {
                    model.bare.erase(corner);
                }
            } else { // commit
                const std::size_t oldVertexCount = mesh.vertices.size();
                const std::size_t oldTriangleCount = mesh.triangles.size();
                const TopoCommitMaps maps = cache.commitChanges();
                ASSERT_TRUE(commitMatchesModel(cache, model, maps, oldVertexCount, oldTriangleCount));
                // A commit with nothing changed leaves mesh and indices as they were.
                const MeshShape before = shapeOf(mesh);
                const TopoCommitMaps again = cache.commitChanges();
                ASSERT_TRUE(
                    commitMatchesModel(cache, model, again, mesh.vertices.size(), mesh.triangles.size()));
                EXPECT_EQ(shapeOf(mesh).points, before.points);
                EXPECT_EQ(shapeOf(mesh).corners, before.corners);
            }
            ASSERT_TRUE(linksMatchModel(cache, model));
        }
        const std::size_t oldVertexCount = mesh.vertices.size();
        const std::size_t oldTriangleCount = mesh.triangles.size();
        ASSERT_TRUE(
            commitMatchesModel(cache, model, cache.commitChanges(), oldVertexCount, oldTriangleCount));
        ASSERT_TRUE(linksMatchModel(cache, model));
    }
}

} // namespace
