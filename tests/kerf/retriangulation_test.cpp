// The retriangulation of intersected triangles, step by step: the split of sides and segments at their
// points (a table of hand-made edges), the in-plane graph of a triangle problem (points, segments,
// markers, projection), the pieces and their orientation, one new vertex per marker, the parent's own
// edges, the consistency checks and the diagnostic of a failed in-plane triangulation.
#include "kerf/isct/edgecache.h"
#include "kerf/isct/isctproblem.h"
#include "kerf/isct/planartriangulation.h"
#include "kerf/random.h"
#include "kerf/report.h"

#include "isctfixtures.h"
#include "meshfixtures.h"
#include "splitchecks.h"
#include "support/scratchdir.h"
#include "support/streamcapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace retriangulation_test {

using namespace OrvikKerf;
using namespace OrvikKerfTest;

std::map<std::uint32_t, TriangleProblem*> problemsByTriangle(IsctProblem& problem) {
    std::map<std::uint32_t, TriangleProblem*> problems;
    problem.triangleProblems.forEach([&problems](TriangleProblem* p) { problems[p->the_tri->index] = p; });
    return problems;
}

template <class T, std::uint32_t N>
bool listed(const ShortVec<T, N>& list, const void* item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// ---- Splitting an edge at its points ----

struct SplitCase {
    const char* name;
    Point from;
    Point to;
    std::vector<Point> points;      // the interior points, in the order they are added
    std::vector<int> expectedOrder; // the chain's interior points by their position in `points`
};

TEST(Retriangulation, SplitEdgeChainsThePointsAlongTheDominantAxis) {
    const std::vector<SplitCase> cases = {
        {"no point", {0, 0, 0}, {4, 0.5, 0.1}, {}, {}},
        {"one point", {0, 0, 0}, {4, 0.5, 0.1}, {{2, 0.25, 0.05}}, {0}},
        {"along +x, added out of order",
         {0, 0, 0},
         {4, 0.5, 0.1},
         {{3, 0, 0}, {1, 0, 0}, {2, 0, 0}},
         {1, 2, 0}},
        {"along -x", {4, 0.5, 0.1}, {0, 0, 0}, {{1, 0, 0}, {3, 0, 0}, {2, 0, 0}}, {1, 2, 0}},
        {"along -y", {0.1, 4, 0}, {0, -1, 0.2}, {{0, 0, 0}, {0, 2, 0}}, {1, 0}},
        {"along +z", {0, 0, -3}, {0.5, 0.2, 3}, {{0, 0, 2}, {0, 0, -2}}, {1, 0}},
        // |x| = |y| > |z|: y decides (ties go to the later axis); x would give the other order.
        {"x and y tie: y", {0, 0, 0}, {1, 1, 0}, {{0.2, 0.6, 0}, {0.5, 0.3, 0}}, {1, 0}},
        // |y| = |z| > |x|: z decides.
        {"y and z tie: z", {0, 0, 0}, {0, 1, 1}, {{0, 0.2, 0.6}, {0, 0.5, 0.3}}, {1, 0}},
        // All equal: z decides.
        {"all tie: z", {0, 0, 0}, {1, 1, 1}, {{0.7, 0.7, 0.2}, {0.2, 0.2, 0.6}}, {0, 1}},
        // Equal keys keep the order in which the points were added.
        {"equal keys by creation", {0, 0, 0}, {4, 0, 0}, {{2, 0.1, 0}, {1, 0, 0}, {2, -0.1, 0}}, {1, 0, 2}},
    };
    KerfMesh mesh = tetrahedron();
    IsctProblem owner(mesh);
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        OrigVertType* a = owner.origVertPool.create();
        OrigVertType* b = owner.origVertPool.create();
        a->position = c.from;
        b->position = c.to;
        IsctEdgeType* g = owner.isctEdgePool.create();
        g->ends = {a, b};
        g->onBoundary = true;
        a->edges.pushBack(g);
        b->edges.pushBack(g);
        std::vector<IsctVertType*> points;
        for (const Point& p : c.points) {
            IsctVertType* v = owner.isctVertPool.create();
            v->position = p;
            g->interior.pushBack(v);
            v->edges.pushBack(g);
            points.push_back(v);
        }
        const std::uint32_t splitBefore = owner.splitEdgePool.size();
        const std::uint32_t segmentsBefore = owner.isctEdgePool.size();

        ShortVec<GenericEdgeType*, 8> list;
        TriangleProblem problem;
        problem.splitEdge(owner, g, list);

        if (c.points.empty()) {
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0], g);
            EXPECT_EQ(owner.isctEdgePool.size(), segmentsBefore);
            continue;
        }
        // The chain a, the points in the expected order, b; each piece a split edge with g's flag,
        // listed by both its ends; g released and gone from every list.
        std::vector<GenericVertType*> chain = {a};
        for (const int i : c.expectedOrder) {
            chain.push_back(points[static_cast<std::size_t>(i)]);
        }
        chain.push_back(b);
        ASSERT_EQ(list.size(), chain.size() - 1);
        for (std::uint32_t k = 0; k < list.size(); ++k) {
            EXPECT_NE(dynamic_cast<SplitEdgeType*>(list[k]), nullptr);
            EXPECT_EQ(list[k]->ends[0], chain[k]);
            EXPECT_EQ(list[k]->ends[1], chain[k + 1]);
            EXPECT_TRUE(list[k]->onBoundary);
            EXPECT_EQ(list[k]->interior.size(), 0u);
            EXPECT_TRUE(listed(chain[k]->edges, list[k]));
            EXPECT_TRUE(listed(chain[k + 1]->edges, list[k]));
        }
        EXPECT_EQ(owner.splitEdgePool.size(), splitBefore + list.size());
        EXPECT_EQ(owner.isctEdgePool.size(), segmentsBefore - 1);
        for (const GenericVertType* v : chain) {
            EXPECT_FALSE(listed(v->edges, g));
        }
        EXPECT_EQ(a->edges.size(), 1u);
        EXPECT_EQ(b->edges.size(), 1u);
        for (const IsctVertType* v : points) {
            EXPECT_EQ(v->edges.size(), 2u);
        }
    }
}

// ---- Fixtures: triangles that cross ----

// T (triangle 0, nearly in z = 0) and a large U (triangle 1, nearly in x = 1): two sides of T pierce
// U, so T is crossed by one segment from side to side and U holds it inside.
KerfMesh oneCrossingMesh() {
    return meshOf({{0.1, 0.05, 0.02},
                   {4.05, -0.1, -0.03},
                   {-0.08, 3.9, 0.04},
                   {1.02, -5, -5},
                   {1.07, 10, -4.1},
                   {0.95, 2.1, 8.3}},
                  {{0, 1, 2}, {3, 4, 5}});
}

// T and two large triangles nearly in x = 1 and x = 2.5: sides 0 and 2 of T each carry two points.
KerfMesh twoPointsOnASideMesh() {
    return meshOf({{0.1, 0.05, 0.02},
                   {4.05, -0.1, -0.03},
                   {-0.08, 3.9, 0.04},
                   {1.02, -5, -5},
                   {1.07, 10, -4.1},
                   {0.95, 2.1, 8.3},
                   {2.52, -5, -5.2},
                   {2.44, 10, -4.3},
                   {2.55, 2.3, 8.1}},
                  {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}});
}

// Two triangles sharing vertex 0 that cross: an edge of the second pierces the first, and both
// segments end at the shared vertex.
KerfMesh sharedVertexCrossingMesh() {
    return meshOf({{0, 0, 0}, {2, 0.1, 0.05}, {0.1, 2, -0.05}, {0.7, 0.8, -1}, {0.75, 0.7, 1.1}},
                  {{0, 1, 2}, {0, 3, 4}});
}

Vec3<double> normalOfPoints(const GenericVertType* a, const GenericVertType* b, const GenericVertType* c) {
    return triangleNormal(a->position, b->position, c->position);
}

// The in-plane graph of a problem: its points, segments and markers; its triangulation, whose
// triangles turn as the parent.
struct GraphShape {
    std::uint32_t points;
    std::uint32_t segments;
    std::vector<int> pointMarkers;
    std::vector<int> segmentMarkers;
    int pieces;
};

void expectGraph(IsctProblem& owner, TriangleProblem* p, const GraphShape& shape) {
    SCOPED_TRACE("triangle " + std::to_string(p->the_tri->index));
    const Vec3<double> parentNormal = normalOfPoints(p->origVerts[0], p->origVerts[1], p->origVerts[2]);
    std::vector<OrigEdgeType*> sides(p->origEdges.begin(), p->origEdges.end());
    const InPlaneGraph graph = p->inPlaneGraph(owner);
    EXPECT_EQ(graph.points.size(), shape.points);
    EXPECT_EQ(graph.segments.size(), shape.segments);
    EXPECT_EQ(graph.in.numberofpoints, static_cast<int>(shape.points));
    EXPECT_EQ(graph.in.numberofsegments, static_cast<int>(shape.segments));
    EXPECT_EQ(graph.in.pointmarkerlist, shape.pointMarkers);
    EXPECT_EQ(graph.in.segmentmarkerlist, shape.segmentMarkers);
    for (std::uint32_t i = 0; i < graph.points.size(); ++i) {
        EXPECT_EQ(graph.points[i]->localIndex, i);
    }
    for (std::uint32_t j = 0; j < graph.segments.size(); ++j) {
        EXPECT_EQ(graph.segments[j]->localIndex, j);
        EXPECT_EQ(graph.segments[j]->interior.size(), 0u);
    }
    // Slots cleared; a side that was split is gone from its corners' lists.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(p->origEdges[k], nullptr);
    }
    for (const IsctEdgeType* segment : p->isctEdges) {
        EXPECT_EQ(segment, nullptr);
    }
    for (const OrigEdgeType* side : sides) {
        if (!listed(graph.segments, side)) {
            for (const OrigVertType* corner : p->origVerts) {
                EXPECT_FALSE(listed(corner->edges, side));
            }
        }
    }
    TriangulateIO out;
    triangulatePlanarGraph(graph.in, out);
    EXPECT_EQ(out.numberofpoints, graph.in.numberofpoints);
    EXPECT_EQ(out.numberoftriangles, shape.pieces);
    for (int t = 0; t < out.numberoftriangles; ++t) {
        const auto at = [&](int k) {
            return graph.points[static_cast<std::uint32_t>(out.trianglelist[3 * t + k])];
        };
        EXPECT_GT(dot(normalOfPoints(at(0), at(1), at(2)), parentNormal), 0.0) << "piece " << t;
    }
}

struct EdgeCase {
    const char* name;
    std::function<KerfMesh()> make;
    std::function<void(IsctProblem&)> check;
};

TEST(Retriangulation, EdgeCases) {
    const std::vector<EdgeCase> cases = {
        {"one crossing segment: the graphs", oneCrossingMesh,
         [](IsctProblem& owner) {
             auto problems = problemsByTriangle(owner);
             ASSERT_EQ(problems.size(), 2u);
             // T: three corners and two side points (all on the boundary); sides 0 and 2 split in
             // two, side 1 whole, the segment inside; three pieces.
             expectGraph(owner, problems[0], {5, 6, {1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 0}, 3});
             // U: the two points inside; its sides whole and the segment; five pieces.
             expectGraph(owner, problems[1], {5, 4, {1, 1, 1, 0, 0}, {1, 1, 1, 0}, 5});
         }},
        {"one crossing segment: the pieces", oneCrossingMesh,
         [](IsctProblem& owner) {
             auto problems = problemsByTriangle(owner);
             TriangleProblem* t = problems[0];
             TopoEdge* wholeSide = t->the_tri->edges[1];
             const std::uint32_t vertices = static_cast<std::uint32_t>(owner.mesh->vertices.size());
             const std::uint32_t triangles = static_cast<std::uint32_t>(owner.mesh->triangles.size());
             owner.mesh->triangles[1].triangleData.boolFlags = 1; // read when U's pieces are made
             owner.retriangulateAll();
             EXPECT_EQ(owner.mesh->vertices.size(), vertices + 2u);
             EXPECT_EQ(owner.mesh->triangles.size(), triangles + 8u);
             EXPECT_EQ(problems[0]->pieces.size(), 3u);
             EXPECT_EQ(problems[1]->pieces.size(), 5u);
             // The side between two corners of T is still T's own edge, now used by one piece.
             int users = 0;
             for (const GenericTriType* piece : t->pieces) {
                 for (const TopoEdge* e : piece->meshTri->edges) {
                     users += e == wholeSide ? 1 : 0;
                 }
             }
             EXPECT_EQ(users, 1);
             ASSERT_EQ(wholeSide->triangles.size(), 1u);
             // Each piece's mesh record: corners of its vertices, triangle data of the parent.
             for (const auto& [index, p] : problems) {
                 for (const GenericTriType* piece : p->pieces) {
                     const KerfMesh::Tri& record = owner.mesh->triangles[piece->meshTri->index];
                     for (int k = 0; k < 3; ++k) {
                         EXPECT_EQ(record.corners[k], piece->vertices[k]->meshVertex->index);
                         EXPECT_EQ(piece->meshTri->vertices[k], piece->vertices[k]->meshVertex);
                     }
                     EXPECT_EQ(record.triangleData.boolFlags, index == 0 ? 0 : 1);
                 }
             }
             owner.commitChanges();
             EXPECT_EQ(owner.mesh->triangles.size(), 8u);
         }},
        {"two points on a side", twoPointsOnASideMesh,
         [](IsctProblem& owner) {
             TriangleProblem* t = problemsByTriangle(owner)[0];
             for (const int side : {0, 2}) {
                 SCOPED_TRACE("side " + std::to_string(side));
                 OrigEdgeType* g = t->origEdges[side];
                 ASSERT_EQ(g->interior.size(), 2u);
                 const Point from = g->ends[0]->position;
                 const Point to = g->ends[1]->position;
                 ShortVec<GenericEdgeType*, 8> list;
                 t->splitEdge(owner, g, list);
                 ASSERT_EQ(list.size(), 3u);
                 EXPECT_EQ(list[0]->ends[0]->position, from);
                 EXPECT_EQ(list[2]->ends[1]->position, to);
                 // Each step goes on towards the second end.
                 for (std::uint32_t k = 0; k < 3; ++k) {
                     EXPECT_GT(dot(list[k]->ends[1]->position - list[k]->ends[0]->position, to - from), 0.0);
                 }
                 EXPECT_EQ(list[0]->ends[1], list[1]->ends[0]);
                 EXPECT_EQ(list[1]->ends[1], list[2]->ends[0]);
             }
         }},
        {"a triple point splits its segments", threeTrianglesMesh,
         [](IsctProblem& owner) {
             GluePointMarker* triple = nullptr;
             owner.gluePoints.forEach([&triple](GluePointMarker* m) {
                 if (!m->isEdgeTri) {
                     triple = m;
                 }
             });
             ASSERT_NE(triple, nullptr);
             ASSERT_EQ(triple->copies.size(), 3u);
             for (const auto& [index, p] : problemsByTriangle(owner)) {
                 const InPlaneGraph graph = p->inPlaneGraph(owner);
                 for (const IsctVertType* copy : triple->copies) {
                     if (!listed(graph.points, copy)) {
                         continue;
                     }
                     // Both segments through the copy are split there: four split edges end at it.
                     EXPECT_EQ(copy->edges.size(), 4u);
                     for (const GenericEdgeType* e : copy->edges) {
                         EXPECT_NE(dynamic_cast<const SplitEdgeType*>(e), nullptr);
                         EXPECT_FALSE(e->onBoundary);
                         EXPECT_TRUE(listed(graph.segments, e));
                     }
                 }
             }
         }},
        {"one vertex per marker", threeTrianglesMesh,
         [](IsctProblem& owner) {
             const std::uint32_t vertices = static_cast<std::uint32_t>(owner.mesh->vertices.size());
             const std::uint32_t markers = owner.gluePoints.size();
             std::vector<GluePointMarker*> order;
             owner.gluePoints.forEach([&order](GluePointMarker* m) { order.push_back(m); });
             owner.retriangulateAll();
             ASSERT_EQ(owner.mesh->vertices.size(), vertices + markers);
             std::set<const TopoVert*> made;
             for (std::uint32_t n = 0; n < order.size(); ++n) {
                 const TopoVert* v = order[n]->copies[0]->meshVertex;
                 ASSERT_NE(v, nullptr);
                 // Appended in pool order, at the first copy's position.
                 EXPECT_EQ(v->index, vertices + n);
                 EXPECT_EQ(owner.mesh->vertices[v->index].position, order[n]->copies[0]->position);
                 for (const IsctVertType* copy : order[n]->copies) {
                     EXPECT_EQ(copy->meshVertex, v);
                 }
                 made.insert(v);
             }
             EXPECT_EQ(made.size(), markers);
             // Every piece that uses a copy refers to its marker's vertex.
             owner.triangleProblems.forEach([](TriangleProblem* p) {
                 for (const GenericTriType* piece : p->pieces) {
                     for (int k = 0; k < 3; ++k) {
                         EXPECT_EQ(piece->meshTri->vertices[k], piece->vertices[k]->meshVertex);
                     }
                 }
             });
         }},
        {"an edge shared by two triangles pierces a third", sharedEdgePiercingMesh,
         [](IsctProblem& owner) {
             ASSERT_EQ(owner.gluePoints.size(), 1u);
             owner.retriangulateAll();
             owner.commitChanges();
             // One new vertex (5): the pierced triangle is split into three pieces around it, each
             // of the two triangles along the edge into two; every piece uses it.
             const KerfMesh& mesh = *owner.mesh;
             ASSERT_EQ(mesh.vertices.size(), 6u);
             int users = 0;
             for (const KerfMesh::Tri& tri : mesh.triangles) {
                 users += std::count(tri.corners.begin(), tri.corners.end(), 5u) > 0 ? 1 : 0;
             }
             EXPECT_EQ(mesh.triangles.size(), 2u + 2u + 3u);
             EXPECT_EQ(users, 7);
             EXPECT_TRUE(crossingTriangles(mesh).empty());
         }},
        {"two triangles sharing a vertex cross", sharedVertexCrossingMesh,
         [](IsctProblem& owner) {
             ASSERT_EQ(owner.gluePoints.size(), 1u);
             auto problems = problemsByTriangle(owner);
             // Each segment runs from the point to the shared corner.
             for (const auto& [index, p] : problems) {
                 ASSERT_EQ(p->isctEdges.size(), 1u);
                 EXPECT_EQ(p->isctEdges[0]->ends[1], p->origVerts[0]);
             }
             owner.retriangulateAll();
             EXPECT_EQ(problems[0]->pieces.size(), 3u); // around the point inside
             EXPECT_EQ(problems[1]->pieces.size(), 2u); // on either side of the segment
             owner.commitChanges();
             const KerfMesh& mesh = *owner.mesh;
             EXPECT_EQ(mesh.vertices.size(), 6u);
             EXPECT_EQ(mesh.triangles.size(), 5u);
             EXPECT_TRUE(crossingTriangles(mesh).empty());
         }},
    };
    for (const double scale : {1e-3, 1.0, 1e3}) {
        for (const EdgeCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            KerfMesh mesh = scaled(c.make(), scale);
            seedRandom();
            IsctProblem problem(mesh);
            problem.findAllIntersections();
            c.check(problem);
        }
    }
}

// The old vertices keep their own positions (not the quantized ones), the new ones are the first
// copies' positions, and a mesh that meets nothing comes back bit for bit.
TEST(Retriangulation, SplitKeepsOldVerticesAndLeavesAMeshWithoutContactAsItWas) {
    for (const double scale : {1e-3, 1.0, 1e3}) {
        SCOPED_TRACE(scale);
        const KerfMesh original = scaled(oneCrossingMesh(), scale);
        KerfMesh mesh = original;
        seedRandom();
        mesh.splitAtIntersections();
        ASSERT_EQ(mesh.vertices.size(), original.vertices.size() + 2);
        for (std::size_t i = 0; i < original.vertices.size(); ++i) {
            EXPECT_EQ(exact(mesh.vertices[i].position), exact(original.vertices[i].position));
        }
        EXPECT_EQ(mesh.triangles.size(), 8u);
        EXPECT_TRUE(crossingTriangles(mesh).empty());

        for (const KerfMesh& apart : {joined(cube(), markedAsSecond(cube({1.5, 0.2, 0.1}))), torus(12, 8),
                                      joined(towPrism(0, 2.0, 0.5, 0.15, 0.1, 0.0, 11, 8),
                                             towPrism(1, 2.0, 0.5, 0.15, 0.1, 0.8, 11, 8)),
                                      KerfMesh()}) {
            KerfMesh untouched = scaled(apart, scale);
            const FlatKerfMesh before = untouched.flatCopy();
            seedRandom();
            untouched.splitAtIntersections();
            ASSERT_EQ(untouched.vertices.size(), before.vertices.size());
            ASSERT_EQ(untouched.triangles.size(), before.triangles.size());
            for (std::size_t i = 0; i < before.vertices.size(); ++i) {
                EXPECT_EQ(exact(untouched.vertices[i].position), exact(before.vertices[i].position));
            }
            for (std::size_t i = 0; i < before.triangles.size(); ++i) {
                EXPECT_EQ(untouched.triangles[i].corners, before.triangles[i].corners);
                EXPECT_EQ(untouched.triangles[i].triangleData.boolFlags,
                          before.triangles[i].triangleData.boolFlags);
            }
        }
    }
}

// Turns the in-plane triangulation's failure on while alive.
class InPlaneFailure {
public:
    InPlaneFailure() { setPlanarTriangulationFailureForTesting(true); }
    ~InPlaneFailure() { setPlanarTriangulationFailureForTesting(false); }
    InPlaneFailure(const InPlaneFailure&) = delete;
    InPlaneFailure& operator=(const InPlaneFailure&) = delete;
};

// A failed in-plane triangulation writes its diagnostic lines to the error log (nothing to standard
// output), then reaches the caller of the split as KerfError with the check's report; the mesh is left
// as it was and the next split works.
TEST(Retriangulation, InPlaneFailureReachesTheCallerAfterItsDiagnostic) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard cwd(dir.path());
    const KerfMesh original = oneCrossingMesh();
    KerfMesh mesh = original;
    {
        InPlaneFailure failing;
        OrvikTest::StreamCapture out(std::cout);
        OrvikTest::StreamCapture err(std::cerr);
        OrvikTest::StreamCapture log(kerfErrorLog());
        seedRandom();
        std::string report;
        try {
            mesh.splitAtIntersections();
            ADD_FAILURE() << "nothing thrown";
        } catch (const KerfError& e) {
            report = std::string(e.what()) + "\n";
            EXPECT_EQ(e.source(), "kerf/isct/retriangulation");
            EXPECT_EQ(std::string(e.what()), "ENSURE FAILED at kerf/isct/retriangulation, line #" +
                                                 std::to_string(e.line()) +
                                                 ":\n    out.numberofpoints == in.numberofpoints");
            EXPECT_EQ(err.text(), std::string(e.what()) + "\n");
        }
        // The first problem triangulated (the newest: T, triangle 0): five points (the corners, the
        // points on sides 0 and 2), six segments (side 0 split at 3, side 1, side 2 split at 4, the
        // segment inside).
        EXPECT_EQ(out.text(), "");
        // The log holds the diagnostic, then the report.
        ASSERT_GE(log.text().size(), report.size());
        EXPECT_EQ(log.text().substr(log.text().size() - report.size()), report);
        const std::string text = log.text().substr(0, log.text().size() - report.size());
        const std::vector<std::string> starts = {
            "out.numberofpoints: 6\n",
            "points.size(): 5\n",
            "dumping out the points' coordinates\n",
            "  [",
            "  0\n",
            "dumping out the segments\n",
            "  1; 3 (1) \n  3; 2 (1) \n  2; 0 (1) \n  0; 4 (1) \n  4; 1 (1) \n"
            "  3; 4 (0) \n",
            "dumping out the solved for triangles now...\n"};
        std::size_t at = 0;
        for (const std::string& piece : starts) {
            const std::size_t found = text.find(piece, at);
            ASSERT_NE(found, std::string::npos) << "missing: " << piece << "\nin:\n" << text;
            at = found + piece.size();
        }
        EXPECT_EQ(at, text.size()) << text; // no triangles, nothing after
        std::size_t lines = std::count(text.begin(), text.end(), '\n');
        EXPECT_EQ(lines, 3u + 5u + 1u + 6u + 1u);
    }
    EXPECT_EQ(mesh.vertices.size(), original.vertices.size());
    ASSERT_EQ(mesh.triangles.size(), original.triangles.size());
    for (std::size_t i = 0; i < original.triangles.size(); ++i) {
        EXPECT_EQ(mesh.triangles[i].corners, original.triangles[i].corners);
    }

    seedRandom();
    mesh.splitAtIntersections();
    EXPECT_EQ(mesh.triangles.size(), 8u);
}

// A segment moved so that it crosses a side of its triangle: the real triangulation refuses it, with
// the diagnostic and the check.
TEST(Retriangulation, CrossingSegmentsInThePlaneFailTheCheck) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard cwd(dir.path());
    KerfMesh mesh = oneCrossingMesh();
    seedRandom();
    IsctProblem problem(mesh);
    problem.findAllIntersections();
    TriangleProblem* u = problemsByTriangle(problem)[1];
    ASSERT_EQ(u->isctVerts.size(), 2u);
    u->isctVerts[1]->position = Point(1.0, 30.0, 0.0); // far beyond U's sides
    OrvikTest::StreamCapture out(std::cout);
    OrvikTest::StreamCapture err(std::cerr);
    OrvikTest::StreamCapture log(kerfErrorLog());
    EXPECT_THROW(problem.retriangulateAll(), KerfError);
    EXPECT_EQ(out.text(), "");
    EXPECT_NE(log.text().find("out.numberofpoints: 6\npoints.size(): 5\n"), std::string::npos) << log.text();
    EXPECT_NE(err.text().find("out.numberofpoints == in.numberofpoints"), std::string::npos);
}

// The other consistency checks, each a report and KerfError.
TEST(Retriangulation, ConsistencyChecks) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard cwd(dir.path());
    OrvikTest::StreamCapture err(std::cerr);
    KerfMesh mesh = oneCrossingMesh();
    seedRandom();
    IsctProblem problem(mesh);
    problem.findAllIntersections();
    const auto expectCheck = [&err](const std::function<void()>& action, const std::string& text,
                                    const std::string& source) {
        try {
            action();
            ADD_FAILURE() << "nothing thrown for " << text;
        } catch (const KerfError& e) {
            EXPECT_EQ(e.source(), source);
            EXPECT_EQ(std::string(e.what()), "ENSURE FAILED at " + source + ", line #" +
                                                 std::to_string(e.line()) + ":\n    " + text);
        }
    };
    // Releasing a split edge: "oe".
    GenericVertType* a = problem.origVertPool.create();
    GenericVertType* b = problem.origVertPool.create();
    SplitEdgeType* split = problem.newSplitEdge(a, b, false);
    EXPECT_TRUE(listed(a->edges, split));
    expectCheck([&] { problem.releaseEdge(split); }, "oe", "kerf/isct/retriangulation");
    // A marker without copies: "glue->copies.size() > 0".
    GluePointMarker* empty = problem.newGluePoint();
    expectCheck([&] { problem.makeConcreteVertex(empty); }, "glue->copies.size() > 0",
                "kerf/isct/retriangulation");
    // A piece side between two corners that is no edge of the given parent: "e".
    TriangleProblem* t = problemsByTriangle(problem)[0];
    TriangleProblem* u = problemsByTriangle(problem)[1];
    GenericTriType* piece = problem.newGenericTri(t->origVerts[0], t->origVerts[1], t->origVerts[2]);
    EdgeCache cache(problem);
    EXPECT_EQ(cache.triangleEdge(piece, 0, t->the_tri), t->the_tri->edges[0]);
    expectCheck([&] { cache.triangleEdge(piece, 0, u->the_tri); }, "e", "kerf/isct/edgecache");
}

// The edge cache makes each edge once, whatever the order of its ends, and finds only what it made.
TEST(Retriangulation, EdgeCacheMakesEachEdgeOnce) {
    KerfMesh mesh = tetrahedron();
    IsctProblem problem(mesh);
    TopoVert* v = problem.newVertex();
    TopoVert* w = problem.newVertex();
    EdgeCache cache(problem);
    ASSERT_EQ(cache.entries.size(), 6u);
    TopoEdge* e = cache.getEdge(w, v);
    EXPECT_EQ(e->vertices[0], w);
    EXPECT_EQ(e->vertices[1], v);
    EXPECT_EQ(cache.getEdge(v, w), e);
    EXPECT_TRUE(listed(v->edges, e));
    EXPECT_TRUE(listed(w->edges, e));
    EXPECT_EQ(v->edges.size(), 1u);
    ASSERT_EQ(cache.entries[v->index].size(), 1u);
    EXPECT_EQ(cache.entries[v->index][0].otherVertex, w->index);

    IsctVertType* p = problem.isctVertPool.create();
    IsctVertType* q = problem.isctVertPool.create();
    p->meshVertex = v;
    q->meshVertex = w;
    SplitEdgeType* g = problem.newSplitEdge(q, p, false);
    EXPECT_EQ(cache.findEdge(g), e);
    q->meshVertex = v;
    EXPECT_EQ(cache.findEdge(g), nullptr); // v-v was never made
    q->meshVertex = nullptr;
    EXPECT_EQ(cache.findEdge(g), nullptr);
}

} // namespace retriangulation_test
