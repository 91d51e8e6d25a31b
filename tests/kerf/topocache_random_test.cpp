// The topology cache over random edit sequences, against a recount of every link from an independent
// model.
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

namespace topocache_random_test {

using namespace OrvikKerf;
using namespace TopoCacheTest;
using OrvikKerfTest::Corners;
using OrvikKerfTest::Point;

// ---- Random edit sequences against a model ----

// What the cache should hold, kept apart from it: each live triangle with its vertices in order,
// each vertex and triangle with the mesh position it should have and the identity stored in its
// mesh record (a vertex's x coordinate, a triangle's flags), and the vertices allowed to have no
// triangles (those no triangle ever used).
struct Model {
    // Keyed by the cache's own record addresses, so the checks also demand that a live record
    // keeps its address through every edit and commit. Vertex order matters: a flip changes
    // nothing else here.
    std::map<TopoTri*, std::array<TopoVert*, 3>> triangles;
    // Covers every live vertex, bare ones included. Between commits an entry stays fixed;
    // commitMatchesModel rewrites it with the vertex's new position.
    std::map<TopoVert*, std::uint32_t> vertexIndex;
    // Unlike the index, the identity never changes while the vertex lives, so after a commit it
    // shows whether the mesh record moved along with its vertex.
    std::map<TopoVert*, double> vertexId;
    std::map<TopoTri*, std::uint32_t> triangleIndex;
    std::map<TopoTri*, std::uint8_t> triangleId;
    // A vertex leaves this set when its first triangle is linked and never returns, so losing its
    // last triangle later must free it.
    std::set<TopoVert*> bare;
};

using Pair = std::pair<TopoVert*, TopoVert*>;

// Orders the two ends so that an edge walked from a to b and one walked from b to a get the same
// key.
Pair pairOf(TopoVert* a, TopoVert* b) {
    return a < b ? Pair(a, b) : Pair(b, a);
}

// Used where the order of a link list is left open. Duplicates survive the sort, so a triangle
// linked twice still differs from one linked once.
template <class T>
std::vector<T> sorted(std::vector<T> list) {
    std::sort(list.begin(), list.end());
    return list;
}

// Compares every link of the cache with a recount from the model; returns false on the first fault
// (with a failure that names it).
bool linksMatchModel(TopoCache& cache, const Model& model) {
    const KerfMesh& mesh = *cache.mesh;
    // Bare vertices must be live although no triangle leads to them, so they are put in first; the
    // loop below adds the used ones.
    std::set<TopoVert*> expectedVerts(model.bare.begin(), model.bare.end());
    std::map<Pair, std::vector<TopoTri*>> expectedEdges;
    std::map<TopoVert*, std::vector<TopoTri*>> trianglesOf;
    for (const auto& [t, v] : model.triangles) {
        for (int k = 0; k < 3; ++k) {
            expectedVerts.insert(v[k]);
            trianglesOf[v[k]].push_back(t);
            // Edge k lies opposite vertex k: k = 0 gives (v[1], v[2]), k = 1 gives (v[2], v[0])
            // and k = 2 gives (v[0], v[1]).
            expectedEdges[pairOf(v[(k + 1) % 3], v[(k + 2) % 3])].push_back(t);
        }
    }

    const std::vector<TopoTri*> tris = liveOf(cache.trianglePool);
    const std::vector<TopoVert*> verts = liveOf(cache.vertexPool);
    const std::vector<TopoEdge*> edges = liveOf(cache.edgePool);
    const std::set<TopoVert*> liveVerts(verts.begin(), verts.end());
    // Membership is tested on the address alone, so a link to a freed edge or vertex can be
    // reported without reading through it.
    const std::set<TopoEdge*> liveEdges(edges.begin(), edges.end());

    // With equal counts, finding each live triangle in the model below is enough to show that the
    // two sets are the same.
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
        // Compared in order, not sorted: a triangle whose winding is wrong has the right three
        // vertices and must still fail.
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
            // The liveness test has to come first, since the second half reads the edge's ends.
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
        // emplace refuses a key that is already there, which means a second edge was made for a
        // pair instead of the first being reused.
        if (!edgeOfPair.emplace(pair, e).second) {
            ADD_FAILURE() << "two live edges join the same vertices";
            return false;
        }
        const auto found = expectedEdges.find(pair);
        // A pair missing from the recount is an edge that outlived its last triangle. There is no
        // limit of two triangles per edge; the lists only have to agree.
        if (found == expectedEdges.end() || sorted(listOf(e->triangles)) != sorted(found->second)) {
            ADD_FAILURE() << "edge triangles differ from the recount: " << *e;
            return false;
        }
    }
    // Every live edge has by now matched a distinct expected pair, so a difference in size can
    // only mean that an expected edge is missing.
    if (edgeOfPair.size() != expectedEdges.size()) {
        ADD_FAILURE() << "live edges " << edgeOfPair.size() << ", expected " << expectedEdges.size();
        return false;
    }
    for (TopoVert* v : verts) {
        // Collected from the live edges, whose ends were checked against the model above, so a
        // wrong list here is the vertex's own fault.
        std::vector<TopoEdge*> expectedVertEdges;
        for (TopoEdge* e : edges) {
            if (e->vertices[0] == v || e->vertices[1] == v) {
                expectedVertEdges.push_back(e);
            }
        }
        // A bare vertex has no entry and is expected to have an empty triangle list, not to be
        // skipped.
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
    // Sorted by former index, a record's rank is its expected new position. If the vertices at 0,
    // 2 and 5 of six are live, they go to 0, 1 and 2, and the map reads 0, INVALID, 1, INVALID,
    // INVALID, 2.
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

    // Checked before the loops, which index the mesh by rank and rely on every rank being in
    // range.
    if (mesh.vertices.size() != verts.size() || mesh.triangles.size() != tris.size()) {
        ADD_FAILURE() << "mesh sizes " << mesh.vertices.size() << ", " << mesh.triangles.size()
                      << "; expected " << verts.size() << ", " << tris.size();
        return false;
    }
    if (maps.vertexMap.size() != oldVertexCount || maps.triangleMap.size() != oldTriangleCount) {
        ADD_FAILURE() << "map sizes differ from the former mesh sizes";
        return false;
    }
    // Entries the loop does not reach keep INVALID_INDEX, the answer expected for records that
    // were removed.
    std::vector<std::uint32_t> expectedVertexMap(oldVertexCount, INVALID_INDEX);
    for (std::uint32_t rank = 0; rank < verts.size(); ++rank) {
        const auto [old, v] = verts[rank];
        expectedVertexMap[old] = rank;
        // The loop runs over a copy of the indices, so the model can be updated on the way. After
        // a failure it is left half updated, and the caller must stop.
        model.vertexIndex[v] = rank;
        // The exact comparison of doubles is sound because identities are small whole numbers that
        // are copied, never computed with.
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
            // Needs the vertex loop to have finished: model.vertexIndex now gives new positions,
            // which is what the committed corners must name.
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

// All choices come from the caller's generator, so the seed fixes the start mesh as well as the
// edits.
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
        // The position is left at its default here, because the test overwrites every vertex
        // position with an identity.
        mesh.vertices.emplace_back();
    }
    return mesh;
}

TEST(KerfTopoCache, RandomEditSequencesMatchARecount) {
    const std::uint32_t firstSeed = 20261213;
    for (std::uint32_t seed = firstSeed; seed < firstSeed + 100; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // A fresh generator per seed lets a failing sequence be replayed alone. Taking remainders
        // of its raw output, instead of using a standard distribution, keeps the sequence the same
        // across standard libraries.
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
            // Nothing has moved yet, so the identity written into the record equals its index.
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
                // Read from the mesh corners rather than from t->vertices; copying the cache's own
                // links would make the first check pass whatever they held.
                v[k] = vertexAt(cache, mesh.triangles[t->index].corners[k]);
            }
            model.triangles[t] = v;
        }
        ASSERT_TRUE(linksMatchModel(cache, model));

        for (int step = 0; step < 60; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            // Out of ten draws, three delete, two flip, four add and one commits. With no
            // triangles left, a delete or flip draw falls through to adding one.
            const std::uint32_t op = random() % 10;
            std::vector<TopoTri*> tris = liveOf(cache.trianglePool);
            // The order must not depend on addresses, which vary between runs; sorting by index
            // makes the same draw pick the same triangle each time.
            std::sort(tris.begin(), tris.end(), [&model](TopoTri* a, TopoTri* b) {
                return model.triangleIndex.at(a) < model.triangleIndex.at(b);
            });
            if (op < 3 && !tris.empty()) { // delete
                TopoTri* t = tris[random() % tris.size()];
                cache.deleteTriangle(t);
                // A copy, since the erase below destroys the model's entry. From here on t serves
                // only as a key and is not read through.
                const auto v = model.triangles.at(t);
                model.triangles.erase(t);
                model.triangleIndex.erase(t);
                model.triangleId.erase(t);
                for (TopoVert* corner : v) {
                    bool used = false;
                    for (const auto& [other, w] : model.triangles) {
                        used = used || std::find(w.begin(), w.end(), corner) != w.end();
                    }
                    // The corner had a triangle until now, so it cannot be bare, and the cache
                    // must have freed it with its last one.
                    if (!used) {
                        model.vertexIndex.erase(corner);
                        model.vertexId.erase(corner);
                    }
                }
            } else if (op < 5 && !tris.empty()) { // flip
                TopoTri* t = tris[random() % tris.size()];
                cache.flipTriangle(t);
                // (a, b, c) becomes (b, a, c). As edges are checked by the vertex they face, the
                // cache must swap its first two edges as well.
                std::swap(model.triangles.at(t)[0], model.triangles.at(t)[1]);
            } else if (op < 9) { // a linked new triangle over live vertices, some of them new
                std::vector<std::pair<std::uint32_t, TopoVert*>> byIndex;
                for (const auto& [v, index] : model.vertexIndex) {
                    byIndex.emplace_back(index, v);
                }
                // The map iterates by address, so the candidates are sorted by index to keep the
                // draws repeatable.
                std::sort(byIndex.begin(), byIndex.end());
                std::array<TopoVert*, 3> v{};
                for (int k = 0; k < 3; ++k) {
                    TopoVert* chosen = nullptr;
                    for (int attempt = 0; attempt < 4 && chosen == nullptr && !byIndex.empty(); ++attempt) {
                        TopoVert* candidate = byIndex[random() % byIndex.size()].second;
                        // Searches only the k corners already chosen; reaching the end of that
                        // range means the candidate is new to this triangle, which keeps its three
                        // corners distinct.
                        if (std::find(v.begin(), v.begin() + k, candidate) == v.begin() + k) {
                            chosen = candidate;
                        }
                    }
                    // Taken when four draws gave no distinct live vertex, and otherwise one time
                    // in five, so the mesh keeps growing new vertices even when old ones would do.
                    if (chosen == nullptr || random() % 5 == 0) {
                        chosen = cache.newVertex();
                        // newVertex must already have added the mesh record at this index, because
                        // the identity is written straight into it.
                        mesh.vertices[chosen->index].position = {nextVertexId, 0.5, -0.5};
                        model.vertexIndex[chosen] = chosen->index;
                        model.vertexId[chosen] = nextVertexId;
                        nextVertexId += 1.0;
                        byIndex.emplace_back(chosen->index, chosen);
                    }
                    v[k] = chosen;
                }
                // Nothing stops the three vertices from repeating a live triangle or crowding an
                // edge, so duplicate faces and edges of many triangles get exercised too.
                TopoTri* t = linkNewTriangle(cache, v[0], v[1], v[2], nextTriangleId);
                model.triangles[t] = v;
                model.triangleIndex[t] = t->index;
                model.triangleId[t] = nextTriangleId++;
                for (TopoVert* corner : v) {
                    model.bare.erase(corner);
                }
            } else { // commit
                // Taken before the commit, since the maps are indexed by former positions and must
                // have one entry for each former record.
                const std::size_t oldVertexCount = mesh.vertices.size();
                const std::size_t oldTriangleCount = mesh.triangles.size();
                const TopoCommitMaps maps = cache.commitChanges();
                ASSERT_TRUE(commitMatchesModel(cache, model, maps, oldVertexCount, oldTriangleCount));
                // A commit with nothing changed leaves mesh and indices as they were.
                const MeshShape before = shapeOf(mesh);
                // The model already holds the new positions, so this call passes only if both maps
                // send every record to itself.
                const TopoCommitMaps again = cache.commitChanges();
                ASSERT_TRUE(
                    commitMatchesModel(cache, model, again, mesh.vertices.size(), mesh.triangles.size()));
                EXPECT_EQ(shapeOf(mesh).points, before.points);
                EXPECT_EQ(shapeOf(mesh).corners, before.corners);
            }
            ASSERT_TRUE(linksMatchModel(cache, model));
        }
        // Sequences rarely end on a commit, so one is made here to check the last pending edits.
        // The sizes are stored first because the commit runs inside the argument list below, where
        // evaluation order is not fixed.
        const std::size_t oldVertexCount = mesh.vertices.size();
        const std::size_t oldTriangleCount = mesh.triangles.size();
        ASSERT_TRUE(
            commitMatchesModel(cache, model, cache.commitChanges(), oldVertexCount, oldTriangleCount));
        // The links must also hold after compaction, now with the indices the model learned from
        // the last commit.
        ASSERT_TRUE(linksMatchModel(cache, model));
    }
}

} // namespace topocache_random_test
