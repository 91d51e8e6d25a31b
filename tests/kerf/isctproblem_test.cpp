// The intersection search: the shapes of what it finds in the cases that matter (no contact, vertex
// contacts, an edge shared by two triangles piercing a third, three triangles meeting in one point),
// the perturbation attempts (amplitudes per attempt, exhausted attempts with the perturbation off, success
// on coplanar faces at several magnitudes), detection only, reset, the diagnostic texts, and the same
// orders in two runs of one process and of two processes.
#include "kerf/isct/isctproblem.h"
#include "kerf/isct/predicates.h"
#include "kerf/quantization.h"
#include "kerf/random.h"
#include "kerf/report.h"

#include "isctfixtures.h"
#include "meshfixtures.h"
#include "support/childprocess.h"
#include "support/scratchdir.h"
#include "support/streamcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace isctproblem_test {

using namespace OrvikKerf;
using namespace OrvikKerfTest;

// Turns the perturbation off while alive.
class PerturbationOff {
public:
    PerturbationOff() { IsctProblem::setPerturbationForTesting(false); }
    ~PerturbationOff() { IsctProblem::setPerturbationForTesting(true); }
    PerturbationOff(const PerturbationOff&) = delete;
    PerturbationOff& operator=(const PerturbationOff&) = delete;
};

std::vector<GluePointMarker*> markersOf(IsctProblem& problem) {
    std::vector<GluePointMarker*> markers;
    problem.gluePoints.forEach([&markers](GluePointMarker* m) { markers.push_back(m); });
    return markers;
}

std::map<std::uint32_t, TriangleProblem*> problemsByTriangle(IsctProblem& problem) {
    std::map<std::uint32_t, TriangleProblem*> problems;
    problem.triangleProblems.forEach([&problems](TriangleProblem* p) { problems[p->the_tri->index] = p; });
    return problems;
}

bool contains(const ShortVec<IsctVertType*, 1>& list, const IsctVertType* v) {
    for (const IsctVertType* w : list) {
        if (w == v) {
            return true;
        }
    }
    return false;
}

// What holds after every successful search: each segment has both ends and is in the edge lists of
// its ends; each problem sits in its triangle's aux; each copy belongs to the marker that lists it.
void expectClosedAndLinked(IsctProblem& problem) {
    problem.triangleProblems.forEach([&problem](TriangleProblem* p) {
        ASSERT_NE(p->the_tri, nullptr);
        EXPECT_EQ(p->the_tri->aux, p);
        for (IsctEdgeType* segment : p->isctEdges) {
            ASSERT_NE(segment->ends[0], nullptr);
            ASSERT_NE(segment->ends[1], nullptr) << "open segment in t" << p->the_tri->index;
            for (GenericVertType* end : segment->ends) {
                bool listed = false;
                for (GenericEdgeType* e : end->edges) {
                    listed = listed || e == segment;
                }
                EXPECT_TRUE(listed);
            }
        }
        for (IsctVertType* v : p->isctVerts) {
            ASSERT_NE(v->glue, nullptr);
            bool listed = false;
            for (IsctVertType* copy : v->glue->copies) {
                listed = listed || copy == v;
            }
            EXPECT_TRUE(listed);
        }
    });
}

struct MeshRecords {
    std::vector<std::string> vertices;
    std::vector<std::string> triangles;
    bool operator==(const MeshRecords&) const = default;
};

MeshRecords recordsOf(const KerfMesh& mesh) {
    MeshRecords records;
    for (const KerfVertex& v : mesh.vertices) {
        records.vertices.push_back(exact(v.position));
    }
    for (const KerfMesh::Tri& t : mesh.triangles) {
        records.triangles.push_back(std::to_string(t.corners[0]) + " " + std::to_string(t.corners[1]) + " " +
                                    std::to_string(t.corners[2]) + " " +
                                    std::to_string(t.triangleData.boolFlags));
    }
    return records;
}

// ---- The cases that matter, as one table ----

// Two tetrahedra sharing the vertex 0 and nothing else, their boxes touching there; and a third one
// sharing an edge with the first.
KerfMesh vertexContactsMesh() {
    return meshOf(
        {{0, 0, 0},
         {1, 0, 0},
         {0, 1, 0},
         {0, 0, 1},
         {-1, -0.3, -0.2},
         {-0.2, -1, -0.3},
         {-0.3, -0.2, -1},
         {1, 1, 1}},
        {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}, {0, 4, 5}, {0, 5, 6}, {0, 6, 4}, {4, 6, 5}, {1, 7, 2}});
}

struct EdgeCase {
    const char* name;
    std::function<KerfMesh()> make;
    std::function<void(IsctProblem&)> check;
};

void expectNothingFound(IsctProblem& problem) {
    EXPECT_EQ(problem.gluePoints.size(), 0u);
    EXPECT_EQ(problem.triangleProblems.size(), 0u);
    EXPECT_EQ(problem.isctVertPool.size(), 0u);
    EXPECT_EQ(problem.isctEdgePool.size(), 0u);
}

void checkSharedEdgePiercing(IsctProblem& problem) {
    const auto markers = markersOf(problem);
    ASSERT_EQ(markers.size(), 1u);
    const GluePointMarker* marker = markers[0];
    EXPECT_TRUE(marker->isEdgeTri);
    EXPECT_EQ(marker->edge->vertices[0]->index, 0u);
    EXPECT_EQ(marker->edge->vertices[1]->index, 1u);
    EXPECT_EQ(marker->tris[0]->index, 2u);
    ASSERT_EQ(marker->copies.size(), 3u);
    const auto owners = ownersOfCopies(problem);
    // The first copy inside the pierced triangle, then one on the side of each triangle along the edge.
    EXPECT_EQ(owners.at(marker->copies[0])->the_tri->index, 2u);
    EXPECT_FALSE(marker->copies[0]->onBoundary);
    std::set<std::uint32_t> sideOwners;
    for (std::uint32_t k = 1; k < 3; ++k) {
        const IsctVertType* copy = marker->copies[k];
        const TriangleProblem* owner = owners.at(copy);
        sideOwners.insert(owner->the_tri->index);
        EXPECT_TRUE(copy->onBoundary);
        EXPECT_EQ(copy->position, marker->copies[0]->position);
        int sides = 0;
        for (const OrigEdgeType* side : owner->origEdges) {
            if (contains(side->interior, copy)) {
                ++sides;
                EXPECT_EQ(side->meshEdge, marker->edge);
            }
        }
        EXPECT_EQ(sides, 1);
        // Its segment runs to the pierced triangle and ends in the corner both triangles share.
        ASSERT_EQ(owner->isctEdges.size(), 1u);
        EXPECT_EQ(owner->isctEdges[0]->otherTri->index, 2u);
        EXPECT_EQ(owner->isctEdges[0]->ends[0], copy);
        EXPECT_EQ(owner->isctEdges[0]->ends[1]->meshVertex, commonVertex(owner->the_tri, marker->tris[0]));
    }
    EXPECT_EQ(sideOwners, (std::set<std::uint32_t>{0, 1}));
    // The pierced triangle: two segments from the inner copy to its corners c and d.
    const auto problems = problemsByTriangle(problem);
    const TriangleProblem* pierced = problems.at(2);
    ASSERT_EQ(pierced->isctEdges.size(), 2u);
    for (const IsctEdgeType* segment : pierced->isctEdges) {
        EXPECT_EQ(segment->ends[0], marker->copies[0]);
        EXPECT_EQ(segment->ends[1]->meshVertex, commonVertex(pierced->the_tri, segment->otherTri));
        EXPECT_NE(dynamic_cast<const OrigVertType*>(segment->ends[1]), nullptr);
    }
}

void checkThreeTriangles(IsctProblem& problem) {
    const auto owners = ownersOfCopies(problem);
    int edgeMarkers = 0;
    std::vector<const GluePointMarker*> triples;
    problem.gluePoints.forEach([&](GluePointMarker* m) {
        if (m->isEdgeTri) {
            ++edgeMarkers;
            EXPECT_EQ(m->copies.size(), 2u); // each edge has one triangle
        } else {
            triples.push_back(m);
        }
    });
    EXPECT_EQ(edgeMarkers, 6); // two ends of each pair's segment
    ASSERT_EQ(triples.size(), 1u);
    const GluePointMarker* triple = triples[0];
    EXPECT_EQ(triple->tris[0]->index, 0u); // listed from the triangle of lowest index
    ASSERT_EQ(triple->copies.size(), 3u);
    std::set<std::uint32_t> copyOwners;
    for (const IsctVertType* copy : triple->copies) {
        const TriangleProblem* owner = owners.at(copy);
        copyOwners.insert(owner->the_tri->index);
        EXPECT_FALSE(copy->onBoundary);
        // In the interior of the owner's two segments, towards each other triangle, and of nothing else.
        ASSERT_EQ(owner->isctEdges.size(), 2u);
        for (const IsctEdgeType* segment : owner->isctEdges) {
            EXPECT_TRUE(contains(segment->interior, copy));
            EXPECT_NE(segment->otherTri, owner->the_tri);
        }
        EXPECT_EQ(copy->edges.size(), 2u);
        for (const OrigEdgeType* side : owner->origEdges) {
            EXPECT_FALSE(contains(side->interior, copy));
        }
    }
    EXPECT_EQ(copyOwners, (std::set<std::uint32_t>{0, 1, 2}));
}

TEST(IsctProblem, EdgeCases) {
    const std::vector<EdgeCase> cases = {
        {"disjoint closed surfaces",
         [] {
             return joined(joined(cube(), icosphere({3, 0.5, 0.5}, 1.0, 1)),
                           translated(tetrahedron(), {-3, 0.2, 0.1}));
         },
         expectNothingFound},
        {"cube and a cube beside it",
         [] {
             return joined(cube(), cube({1.5, 0.2, 0.1}));
         },
         expectNothingFound},
        {"vertex contacts", vertexContactsMesh, expectNothingFound},
        {"shared edge piercing a triangle", sharedEdgePiercingMesh, checkSharedEdgePiercing},
        {"three triangles meeting in a point", threeTrianglesMesh, checkThreeTriangles},
    };
    for (const double scale : {1e-3, 1.0, 1e3}) {
        for (const EdgeCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            KerfMesh mesh = scaled(c.make(), scale);
            const MeshRecords before = recordsOf(mesh);
            {
                seedRandom();
                IsctProblem problem(mesh);
                problem.findAllIntersections();
                EXPECT_EQ(problem.attemptsMade(), 1u);
                expectClosedAndLinked(problem);
                c.check(problem);
            }
            EXPECT_EQ(recordsOf(mesh), before); // the search never changes the mesh
        }
    }
}

TEST(IsctProblem, MeshWithoutTrianglesHasNoIntersections) {
    for (const KerfMesh& mesh : {KerfMesh(), meshOf({{0, 0, 0}, {1, 2, 3}}, {})}) {
        KerfMesh copy = mesh;
        IsctProblem problem(copy);
        problem.findAllIntersections();
        EXPECT_EQ(problem.attemptsMade(), 1u);
        expectNothingFound(problem);
        OrvikTest::StreamCapture out(std::cout);
        EXPECT_FALSE(copy.hasSelfIntersections());
        EXPECT_EQ(out.text(), "");
    }
}

// ---- Construction and perturbation ----

// The quantized position of each vertex present at construction: slot n is the n-th vertex of the pool
// (the last mesh vertex first), the vertex's aux points at it.
TEST(IsctProblem, ConstructionQuantizesEveryVertexIntoItsSlot) {
    KerfMesh mesh = scaled(joined(cube(), tetrahedron()), 3.7);
    IsctProblem problem(mesh);
    EXPECT_EQ(magnify(), std::ldexp(1.0, 29 - 2)); // largest magnitude 3.7
    ASSERT_EQ(problem.quantizedCoords.size(), mesh.vertices.size());
    std::uint32_t slot = 0;
    problem.vertexPool.forEach([&](TopoVert* v) {
        EXPECT_EQ(v->index, mesh.vertices.size() - 1 - slot);
        EXPECT_EQ(v->aux, &problem.quantizedCoords[slot]);
        const Point& p = mesh.vertices[v->index].position;
        EXPECT_EQ(problem.quantizedPosition(v), Point(quantize(p.x), quantize(p.y), quantize(p.z)));
        ++slot;
    });
    problem.trianglePool.forEach([](TopoTri* t) { EXPECT_EQ(t->aux, nullptr); });
}

TEST(IsctProblem, AmplitudesOfTheAttempts) {
    const std::vector<std::int32_t> expected = {16, 64, 256, 1024, 4096, 4096, 4096, 4096};
    ASSERT_EQ(IsctProblem::MAX_ATTEMPTS, expected.size());
    for (std::uint32_t attempt = 1; attempt <= IsctProblem::MAX_ATTEMPTS; ++attempt) {
        EXPECT_EQ(IsctProblem::perturbationSteps(attempt), expected[attempt - 1]) << attempt;
    }
}

// Two unit cubes whose top and bottom faces overlap in their planes.
KerfMesh coplanarCubes(double magnitude) {
    return scaled(joined(cube(), cube({0.5, 0.5, 0})), magnitude / 1.5);
}

const double MAGNITUDES[] = {1e-3, 1.0, 1e3, 5000.0, 1e6};

// Every attempt starts from the unperturbed positions: its offsets are whole grid steps within its
// amplitude, and not all zero.
TEST(IsctProblem, OffsetsOfEachAttemptStayWithinItsAmplitude) {
    for (const double magnitude : MAGNITUDES) {
        SCOPED_TRACE(magnitude);
        KerfMesh mesh = coplanarCubes(magnitude);
        IsctProblem problem(mesh);
        for (std::uint32_t attempt = 1; attempt <= IsctProblem::MAX_ATTEMPTS; ++attempt) {
            problem.perturbPositions(attempt);
            const double amplitude = IsctProblem::perturbationSteps(attempt);
            double largest = 0.0;
            bool allZero = true;
            problem.vertexPool.forEach([&](TopoVert* v) {
                const Point& p = mesh.vertices[v->index].position;
                const Point q = problem.quantizedPosition(v);
                const Point base(quantize(p.x), quantize(p.y), quantize(p.z));
                for (int axis = 0; axis < 3; ++axis) {
                    const double steps = (q[axis] - base[axis]) * magnify();
                    EXPECT_EQ(steps, std::trunc(steps));
                    largest = std::max(largest, std::fabs(steps));
                    allZero = allZero && steps == 0.0;
                }
            });
            EXPECT_LE(largest, amplitude) << "attempt " << attempt;
            EXPECT_GT(largest, amplitude / 4) << "attempt " << attempt; // the amplitude is used
            EXPECT_FALSE(allZero) << "attempt " << attempt;
        }
    }
}

TEST(IsctProblem, CoplanarFacesSucceedWithinTheAttempts) {
    for (const double magnitude : MAGNITUDES) {
        SCOPED_TRACE(magnitude);
        KerfMesh mesh = coplanarCubes(magnitude);
        seedRandom();
        IsctProblem problem(mesh);
        problem.findAllIntersections();
        EXPECT_GE(problem.attemptsMade(), 1u);
        EXPECT_LE(problem.attemptsMade(), IsctProblem::MAX_ATTEMPTS);
        EXPECT_GT(problem.gluePoints.size(), 0u);
        expectClosedAndLinked(problem);
    }
}

// With the perturbation off, coplanar faces stay degenerate: every attempt fails, the engine error is
// reported and KerfError thrown; the next search in the process works.
TEST(IsctProblem, ExhaustedAttemptsReportAndThrow) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard cwd(dir.path());
    for (const double magnitude : MAGNITUDES) {
        SCOPED_TRACE(magnitude);
        KerfMesh mesh = coplanarCubes(magnitude);
        const MeshRecords before = recordsOf(mesh);
        {
            PerturbationOff off;
            OrvikTest::StreamCapture err(std::cerr);
            IsctProblem problem(mesh);
            try {
                problem.findAllIntersections();
                ADD_FAILURE() << "nothing thrown";
            } catch (const KerfError& e) {
                const std::string text = e.what();
                EXPECT_EQ(e.source(), "kerf/isct/isctproblem");
                EXPECT_EQ(text, "error at kerf/isct/isctproblem, line #" + std::to_string(e.line()) +
                                    ": Ran out of tries to perturb the mesh");
                EXPECT_EQ(err.text(), text + "\n");
            }
            EXPECT_EQ(problem.attemptsMade(), 0u);
            EXPECT_EQ(problem.gluePoints.size(), 0u);
            EXPECT_EQ(problem.triangleProblems.size(), 0u);
        }
        EXPECT_EQ(recordsOf(mesh), before);

        // The next operation works.
        seedRandom();
        IsctProblem again(mesh);
        again.findAllIntersections();
        EXPECT_GE(again.attemptsMade(), 1u);
        expectClosedAndLinked(again);
    }
}

// A failed attempt is discarded by the reset: empty pools, no problem left in a triangle's aux; the
// positions stay.
TEST(IsctProblem, ResetDiscardsTheAttempt) {
    KerfMesh mesh = joined(cube(), cube({0.5, 0.4, 0.3}));
    seedRandom();
    IsctProblem problem(mesh);
    problem.findAllIntersections();
    ASSERT_GT(problem.gluePoints.size(), 0u);
    const std::vector<Point> positions = problem.quantizedCoords;
    problem.resetProblem();
    EXPECT_EQ(problem.gluePoints.size(), 0u);
    EXPECT_EQ(problem.triangleProblems.size(), 0u);
    EXPECT_EQ(problem.isctVertPool.size(), 0u);
    EXPECT_EQ(problem.origVertPool.size(), 0u);
    EXPECT_EQ(problem.isctEdgePool.size(), 0u);
    EXPECT_EQ(problem.origEdgePool.size(), 0u);
    problem.trianglePool.forEach([](TopoTri* t) { EXPECT_EQ(t->aux, nullptr); });
    EXPECT_EQ(problem.quantizedCoords, positions);
    // A new attempt on the same positions finds the same.
    const std::string first = [&] {
        EXPECT_TRUE(problem.tryFindIntersections());
        return dumpIntersections(problem);
    }();
    problem.resetProblem();
    EXPECT_TRUE(problem.tryFindIntersections());
    EXPECT_EQ(dumpIntersections(problem), first);
}

// ---- Tests on triangles ----

TEST(IsctProblem, CommonVertexAndCulling) {
    // t0 = (0, 1, 2), t1 = (3, 2, 1) share 1 and 2 (t0's order finds 1 first); t2 = (4, 5, 6) shares none.
    KerfMesh mesh = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.5}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}},
                           {{0, 1, 2}, {3, 2, 1}, {4, 5, 6}});
    IsctProblem problem(mesh);
    std::map<std::uint32_t, TopoTri*> tris;
    problem.trianglePool.forEach([&tris](TopoTri* t) { tris[t->index] = t; });
    EXPECT_EQ(commonVertex(tris[0], tris[1])->index, 1u);
    EXPECT_EQ(commonVertex(tris[1], tris[0])->index, 2u);
    EXPECT_EQ(commonVertex(tris[0], tris[2]), nullptr);
    problem.edgePool.forEach([&](TopoEdge* e) {
        const bool touchesT2 = e->vertices[0]->index >= 4;
        EXPECT_EQ(hasCommonVertex(e, tris[2]), touchesT2);
        // An edge touching a triangle in a vertex is never counted, whatever the geometry.
        if (hasCommonVertex(e, tris[0])) {
            EXPECT_FALSE(problem.testEdgeTriangle(e, tris[0]));
        }
    });
}

// ---- Detection only ----

TEST(IsctProblem, HasSelfIntersections) {
    const std::string line = "This self-intersection might be spurious. Degeneracies were detected.\n";
    struct Case {
        const char* name;
        KerfMesh mesh;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"cube", cube(), false},
        {"icosphere", icosphere({0.1, 0.2, 0.3}, 2.0, 2), false},
        {"tow", towPrism(0, 2.0, 0.5, 0.15, 0.1, 0.0, 11, 8), false},
        {"disjoint pieces", joined(cube(), cube({2, 0, 0})), false},
        {"crossing cubes", joined(cube(), cube({0.5, 0.4, 0.3})), true},
        {"crossing tows",
         joined(towPrism(0, 2.0, 0.5, 0.15, 0.1, 0.0, 11, 8), towPrism(1, 2.0, 0.5, 0.15, 0.1, 0.12, 11, 8)),
         true},
        {"a cube through a sphere",
         joined(scaled(cube({-0.5, -0.5, -0.5}), 3.0), icosphere({0, 0, 0}, 1.8, 2)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KerfMesh mesh = c.mesh;
        const MeshRecords before = recordsOf(mesh);
        OrvikTest::StreamCapture out(std::cout);
        EXPECT_EQ(mesh.hasSelfIntersections(), c.expected);
        EXPECT_EQ(out.text(), c.expected ? line : "");
        EXPECT_EQ(recordsOf(mesh), before);
    }
}

// Degenerate contact on the unperturbed positions (a vertex of one cube in the face of another) is
// reported as a possible self-intersection.
TEST(IsctProblem, DegeneracyCountsAsPossibleSelfIntersection) {
    KerfMesh mesh = joined(cube(), cube({1, 0.25, 0.25}));
    OrvikTest::StreamCapture out(std::cout);
    EXPECT_TRUE(mesh.hasSelfIntersections());
    EXPECT_EQ(out.text(), "This self-intersection might be spurious. Degeneracies were detected.\n");
}

// ---- Diagnostic texts ----

// A segment left open between triangles that share no vertex: the block in the error log (nothing on
// standard output), then the failed check "vert"; a problem without its triangle fails "the_tri".
TEST(IsctProblem, OpenSegmentWithoutCommonVertexIsDiagnosed) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard cwd(dir.path());
    KerfMesh mesh = meshOf({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5, 0.5, -1}, {0.6, 0.4, 1}, {3, 3, 1}},
                           {{0, 1, 2}, {3, 4, 5}});
    IsctProblem problem(mesh);
    std::map<std::uint32_t, TopoTri*> tris;
    problem.trianglePool.forEach([&tris](TopoTri* t) { tris[t->index] = t; });
    degeneracyCount = 0;
    TriangleProblem* p = problem.triangleProblemOf(tris[0]);
    EXPECT_EQ(problem.triangleProblemOf(tris[0]), p);
    GluePointMarker* marker = problem.newGluePoint();
    marker->isEdgeTri = true;
    TopoEdge* piercing = tris[1]->edges[2]; // from vertex 3 to vertex 4
    ASSERT_EQ(piercing->vertices[0]->index, 3u);
    IsctVertType* v = p->addPiercingPoint(problem, piercing, marker);
    ASSERT_EQ(p->isctEdges.size(), 1u);
    const IsctEdgeType* segment = p->isctEdges[0];

    std::ostringstream expected;
    expected << "the  edge is " << static_cast<const void*>(v) << ",  " << static_cast<const void*>(nullptr)
             << "\n";
    expected << "   1\n";
    expected << "the   tri is " << static_cast<const void*>(tris[0]) << ": " << *tris[0] << "\n";
    expected << "other tri is " << static_cast<const void*>(tris[1]) << ": " << *tris[1] << "\n";
    expected << "coordinates for triangles\nthe tri\n";
    for (const TopoTri* t : {tris[0], tris[1]}) {
        for (const TopoVert* vertex : t->vertices) {
            expected << problem.quantizedPosition(vertex) << "\n";
        }
    }
    expected << "degen count:" << degeneracyCount << "\n";
    expected << "exact count: " << exactCount << "\n";
    EXPECT_EQ(segment->otherTri, tris[1]);

    OrvikTest::StreamCapture out(std::cout);
    OrvikTest::StreamCapture err(std::cerr);
    OrvikTest::StreamCapture log(kerfErrorLog());
    try {
        p->closeOpenEdges(problem);
        ADD_FAILURE() << "nothing thrown";
    } catch (const KerfError& e) {
        EXPECT_EQ(std::string(e.what()), "ENSURE FAILED at kerf/isct/triangleproblem, line #" +
                                             std::to_string(e.line()) + ":\n    vert");
        expected << e.what() << "\n";
    }
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(log.text(), expected.str());

    TriangleProblem empty;
    try {
        empty.isValid();
        ADD_FAILURE() << "nothing thrown";
    } catch (const KerfError& e) {
        EXPECT_EQ(std::string(e.what()), "ENSURE FAILED at kerf/isct/triangleproblem, line #" +
                                             std::to_string(e.line()) + ":\n    the_tri");
    }
}

// ---- Orders ----

// Meshes for the order checks: crossing tows and a cube through a sphere.
KerfMesh orderMesh() {
    return joined(
        joined(towPrism(0, 2.0, 0.5, 0.15, 0.1, 0.0, 11, 8), towPrism(1, 2.0, 0.5, 0.15, 0.1, 0.12, 11, 8)),
        joined(scaled(cube({-0.5, -0.5, -0.5}), 0.6), icosphere({0.1, 0.05, 0.0}, 0.38, 2)));
}

std::string searchDump() {
    KerfMesh mesh = orderMesh();
    seedRandom();
    IsctProblem problem(mesh);
    problem.findAllIntersections();
    return dumpIntersections(problem);
}

constexpr const char* DUMP_VARIABLE = "ORVIK_KERF_ISCT_DUMP";

// In a child run of this program (before main): writes the dump to the file the variable names.
[[maybe_unused]] const bool childDumped = OrvikTest::child_text_job(DUMP_VARIABLE, &searchDump);

TEST(IsctProblem, SameOrdersInTwoRunsAndTwoProcesses) {
    const std::string first = searchDump();
    EXPECT_GT(first.size(), 1000u);
    EXPECT_EQ(searchDump(), first);

    const OrvikTest::ChildText other = OrvikTest::text_from_child(DUMP_VARIABLE);
    ASSERT_TRUE(other.process.exited(0)) << other.process.describe();
    EXPECT_EQ(other.text, first);
}

} // namespace isctproblem_test
