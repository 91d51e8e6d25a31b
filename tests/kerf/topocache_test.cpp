// The topology cache: the links it builds, deletion, flips, linked new triangles and the commit that
// compacts the mesh, checked on small meshes; and its diagnostic texts. Random edit sequences against
// an independent model: topocache_random_test.cpp.
#include "kerf/mesh/topocache.h"

#include "kerf/topocachefixtures.h"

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

namespace topocache_test {

using namespace OrvikKerf;
using namespace TopoCacheTest;
using OrvikKerfTest::Corners;
using OrvikKerfTest::Point;

// Triangles (0, 1, 2) and (2, 1, 3) have six sides, of which {1, 2} occurs twice, so five edges
// are expected; vertex 4 adds a record but no links. Links are compared by pointer, so a second
// record for the same edge or vertex would fail even with the right indices.
TEST(KerfTopoCache, BuildLinksTwoTrianglesSharingAnEdge) {
    KerfMesh mesh = twoTriangles(true);
    TopoCache cache(mesh);
    EXPECT_EQ(cache.mesh, &mesh);
    EXPECT_EQ(cache.vertexPool.size(), 5u);
    EXPECT_EQ(cache.edgePool.size(), 5u);
    EXPECT_EQ(cache.trianglePool.size(), 2u);

    std::vector<TopoVert*> v(5);
    for (std::uint32_t i = 0; i < 5; ++i) {
        // vertexAt searches by the stored index, so the walking order of the vertex pool does not
        // matter here. The ASSERT keeps a missing record from being dereferenced below.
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
    // The first edge built, {0, 1}, is the last one walked and so sits at 4, while the last one
    // built, {2, 3}, sits at 0.
    TopoEdge* e01 = edges[4];
    TopoEdge* e02 = edges[3];
    TopoEdge* e12 = edges[2];
    TopoEdge* e13 = edges[1];
    TopoEdge* e23 = edges[0];

    // Order counts in these comparisons: triangles by index, edges as they were created. Vertex 1
    // lies in both triangles and ends {0, 1}, {1, 2} and {1, 3}. A build that links the same
    // records in another order fails here.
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
    // With vertices (2, 1, 3), the edge opposite 2 is {1, 3}, opposite 1 is {2, 3} and opposite 3
    // is the shared {1, 2}. The triangle keeps the mesh's corner order although each edge stores
    // its lower end first.
    EXPECT_EQ(t1->edges, (std::array<TopoEdge*, 3>{e13, e23, e12}));
    EXPECT_EQ(t0->aux, nullptr);
}

// Nine sides with {0, 1} used three times leave 9 - 2 = 7 edges. The middle triangle runs along it
// from 1 to 0, so matching must ignore direction, and the edge's triangle list must take more than
// two entries.
TEST(KerfTopoCache, EdgeOfThreeTrianglesIsOneRecord) {
    KerfMesh mesh = OrvikKerfTest::meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}},
                                          {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}});
    TopoCache cache(mesh);
    EXPECT_EQ(cache.edgePool.size(), 7u);
    TopoEdge* shared = edgeBetween(vertexAt(cache, 0), vertexAt(cache, 1));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(listOf(shared->triangles),
              (std::vector<TopoTri*>{triangleAt(cache, 0), triangleAt(cache, 1), triangleAt(cache, 2)}));
    // Vertices 0 and 1 are the first two corners of each triangle, in either order, so the shared
    // edge is opposite corner 2 and sits in slot 2.
    EXPECT_EQ(triangleAt(cache, 1)->edges[2], shared);
    EXPECT_EQ(triangleAt(cache, 2)->edges[2], shared);
}

// A larger closed surface: every edge between two triangles, six of each around every vertex,
// V - E + F = 0; deleting every triangle frees everything and the commit empties the mesh.
TEST(KerfTopoCache, TorusBuildsAndDeletesCompletely) {
    // 24 * 12 = 288 vertices with two triangles for each give 576. Their 1728 sides pair up into
    // 864 edges.
    KerfMesh mesh = OrvikKerfTest::torus(24, 12);
    TopoCache cache(mesh);
    EXPECT_EQ(cache.vertexPool.size(), 288u);
    EXPECT_EQ(cache.edgePool.size(), 864u);
    EXPECT_EQ(cache.trianglePool.size(), 576u);
    cache.edgePool.forEach([](TopoEdge* e) {
        // An ASSERT inside the lambda leaves only that call: the walk goes on with the next edge
        // and the test continues.
        ASSERT_EQ(e->triangles.size(), 2u);
        EXPECT_LT(e->vertices[0]->index, e->vertices[1]->index);
    });
    cache.vertexPool.forEach([](TopoVert* v) {
        EXPECT_EQ(v->triangles.size(), 6u);
        EXPECT_EQ(v->edges.size(), 6u);
    });
    // The records are gathered before any deletion, so the pool is not changed while it is walked.
    // The fixed seed repeats the same order on each run. These pointers are used again after the
    // commit in the loop, so a commit has to leave live triangle records at their addresses.
    std::vector<TopoTri*> tris = liveOf(cache.trianglePool);
    std::shuffle(tris.begin(), tris.end(), std::mt19937(7));
    for (std::size_t k = 0; k < tris.size(); ++k) {
        cache.deleteTriangle(tris[k]);
        // The commit comes at k = 288, after 289 deletions. The 287 triangles left have 861 sides,
        // an odd number that cannot pair up two to an edge, so the surface is open whatever the
        // shuffle picked. The remaining deletions then run on renumbered records.
        if (k == tris.size() / 2) {
            cache.commitChanges();
            EXPECT_FALSE(mesh.isClosedSurface());
        }
    }
    // The test frees no vertex or edge itself: each goes with the last triangle that used it. The
    // pools are therefore empty before the final commit, which only has the mesh arrays left to
    // shrink.
    EXPECT_EQ(cache.vertexPool.size(), 0u);
    EXPECT_EQ(cache.edgePool.size(), 0u);
    cache.commitChanges();
    EXPECT_TRUE(mesh.vertices.empty());
    EXPECT_TRUE(mesh.triangles.empty());
}

// Each row edits its own two-triangle mesh. Pool counts are compared before the commit, mesh and
// maps after it, which separates what an edit does at once from what waits for the compaction.
TEST(KerfTopoCache, EditsAndCommits) {
    struct Case {
        const char* name;
        bool isolated;
        // A plain function pointer, so the rows' lambdas cannot capture; they find their records
        // through the cache passed in.
        void (*edit)(TopoCache&);
        std::uint32_t vertices; // live records after the edit
        std::uint32_t edges;
        std::uint32_t triangles;
        MeshShape after; // the mesh after the commit
        // Indexed by the index before the commit; the value is the index after it, or
        // INVALID_INDEX where the entry is gone. Entries appended by the edit count too, so a
        // fifth vertex added and deleted again gives {0, 1, 2, 3, X}.
        std::vector<std::uint32_t> vertexMap;
        std::vector<std::uint32_t> triangleMap;
    };
    const std::uint32_t X = INVALID_INDEX;
    const Point p0{0, 0, 0}, p1{1, 0, 0}, p2{0, 1, 0}, p3{1, 1, 0}, p4{9, 9, 9};
    // Survivors keep their order and close the gaps. Deleting triangle 0 frees vertex 0 with edges
    // {0, 1} and {0, 2}; vertices 1 to 4 each move down by one, and the corners (2, 1, 3) become
    // (1, 0, 2).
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
             // Deleted in the opposite order from the row above, with the same outcome for
             // vertices 0 to 3. Vertex 4 has no triangle to lose, so no deletion frees it; it
             // moves from index 4 to 0.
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
             // Triangle (1, 4, 3) reuses edge {1, 3} and adds {3, 4} and {1, 4}, so five edges
             // become seven. Its deletion leaves both new edges and vertex 4 without a triangle
             // and they go, while {1, 3} is still held by triangle 1.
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
             // Only the mesh entry changes, not the cache's links. Corners written straight into
             // the mesh while a cache is in use are therefore lost at the commit.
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
             // The old triangle goes last, so that vertex 0 and edge {0, 2} already have a second
             // user. Deleted first, it would take vertex 0 with it and vertexAt would find nothing
             // to link. Edge {0, 3} comes and {0, 1} goes, which keeps the count at five.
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
        // With no gaps left, each index maps to itself. The loop is bounded by the map's own size
        // and would pass on an empty map, hence the size checks after it.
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
    // Copies, because the flip rewrites the triangle's own arrays.
    const auto vertices = t->vertices;
    const auto edges = t->edges;
    cache.flipTriangle(t);
    EXPECT_EQ(t->vertices, (std::array<TopoVert*, 3>{vertices[1], vertices[0], vertices[2]}));
    // Swapping both pairs keeps edge k opposite vertex k: (0, 1, 2) with {1, 2}, {0, 2}, {0, 1}
    // becomes (1, 0, 2) with {0, 2}, {1, 2}, {0, 1}.
    EXPECT_EQ(t->edges, (std::array<TopoEdge*, 3>{edges[1], edges[0], edges[2]}));
    EXPECT_EQ(mesh.triangles[0].corners, (Corners{1, 0, 2})); // the record at once, before any commit
}

TEST(KerfTopoCache, NewRecordsAppendToTheMesh) {
    KerfMesh mesh = twoTriangles(false);
    // Marks the last original vertex, so the final check can tell that the commit dropped the
    // appended entry and not this one.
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
    // Entries without a live record are dropped, which takes the mesh back from 5 vertices to 4
    // and from 3 triangles to 2.
    cache.commitChanges();
    EXPECT_EQ(mesh.vertices.size(), 4u);
    EXPECT_EQ(mesh.triangles.size(), 2u);
    EXPECT_EQ(mesh.vertices[3].position, Point(4, 4, 4));
}

TEST(KerfTopoCache, DiagnosticTexts) {
    KerfMesh mesh = twoTriangles(false);
    TopoCache cache(mesh);
    TopoTri* t = triangleAt(cache, 1);
    // Addresses change between runs and their format between standard libraries, so the expected
    // text prints them through a stream as well, null included.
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
    // The number after each vertex address is its mesh index, here 2, 1, 3 in corner order; edges
    // show their address alone.
    EXPECT_EQ(triangleText.str(), "ref(1) v(3):" + id(t->vertices[0]) + "(2);" + id(t->vertices[1]) + "(1);" +
                                      id(t->vertices[2]) + "(3); e(3):" + id(t->edges[0]) + ";" +
                                      id(t->edges[1]) + ";" + id(t->edges[2]) + ";");

    // An edge not linked yet prints its missing ends without failing.
    std::ostringstream fresh;
    // A dash stands where a linked end would show its index.
    fresh << *cache.newEdge();
    EXPECT_EQ(fresh.str(), "v(2):" + id(nullptr) + "(-);" + id(nullptr) + "(-); t(0):");
}

} // namespace topocache_test
