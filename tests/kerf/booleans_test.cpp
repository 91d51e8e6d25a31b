// The boolean classification: classifiers, the ray test with its ambiguity rules, the seed order,
// keeping/deleting/flipping, the marks of nested solids and of crossing pairs split by CGAL. The
// engine's entry functions: booleans_entry_test.cpp.
#include "kerf/booleanfixtures.h"
#include "kerf/cgalreference.h"

#include "kerf/isct/isctproblem.h"
#include "kerf/kerf.h"
#include "kerf/mesh/boolproblem.h"
#include "kerf/quantization.h"
#include "kerf/random.h"
#include "kerf/report.h"

#include "support/scratchdir.h"
#include "support/streamcapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace booleans_test {

using namespace OrvikKerf;
using namespace OrvikKerfTest;
using BoolProblem = KerfMesh::BoolProblem;

// ---- Classifiers ----

TEST(KerfBoolean, ClassifiersFollowTheirTable) {
    // boolFlags 0, 1, 2, 3, then coincident triangles facing the same way (first, second operand) and
    // facing each other (first, second).
    const std::uint8_t flags[8] = {
        0, 1, 2, 3, BOOL_ON_SAME, BOOL_ON_SAME | 1, BOOL_ON_OPPOSITE, BOOL_ON_OPPOSITE | 1};
    const TriCode K = TRI_KEEP;
    const TriCode D = TRI_DELETE;
    const TriCode F = TRI_FLIP;
    const struct {
        const char* name;
        TriClassifier classify;
        TriCode codes[8];
    } rows[] = {
        {"union", classifyUnion, {K, K, D, D, K, D, D, D}},
        {"difference", classifyDifference, {K, D, D, F, D, D, K, D}},
        {"intersection", classifyIntersection, {D, D, K, K, K, D, D, D}},
        {"symmetric difference", classifyXor, {K, K, F, F, D, D, D, D}},
        {"second of the pair", classifySecondOfPair, {D, K, D, K, D, K, D, K}},
    };
    for (const auto& row : rows) {
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(row.classify(flags[k]), row.codes[k]) << row.name << " flags " << int(flags[k]);
        }
    }
}

// ---- The ray test ----

// The unit cube as the second operand (boolFlags 1) and one triangle of the first.
KerfMesh cubeAsSecondOperand() {
    KerfMesh mesh = meshOf({{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}, {{0, 1, 2}});
    KerfMesh box = cube();
    for (KerfMesh::Tri& tri : box.triangles) {
        tri.triangleData.boolFlags = 1;
    }
    mesh.appendDisjoint(box);
    return mesh;
}

TEST(KerfBoolean, RaysCountHitsAndDiscardAmbiguousOnes) {
    KerfMesh mesh = cubeAsSecondOperand();
    BoolProblem problem(mesh);
    // The top face z = 1 is split along its diagonal x = y. Every meeting is decided exactly: only a ray
    // exactly through an edge or a corner, starting on a triangle or running in its plane is ambiguous.
    const struct {
        const char* name;
        Point origin;
        Point direction;
        bool clear;
        int winding;
    } rows[] = {
        {"inside", {0.3, 0.4, 0.45}, {1.0, 1.1, 1.2}, true, 1},
        {"outside, through the cube", {-1.0, 0.3, 0.4}, {1.0, 0.05, 0.07}, true, 0},
        {"outside, away from it", {2.0, 2.0, 2.0}, {1.0, 1.0, 1.0}, true, 0},
        {"through the diagonal of the top face", {0.3, 0.3, 0.5}, {0.01, 0.01, 1.0}, false, 0},
        {"1e-9 beside the diagonal (0.7e-9 off it)", {0.3 + 1e-9, 0.3, 0.5}, {0.01, 0.01, 1.0}, true, 1},
        {"a unit in the last place beside the diagonal",
         {0.30000000000000004, 0.3, 0.5},
         {0.01, 0.01, 1.0},
         true,
         1},
        {"4e-9 beside the diagonal (2.8e-9 off it)", {0.3 + 4e-9, 0.3, 0.5}, {0.01, 0.01, 1.0}, true, 1},
        {"through a corner", {0.5, 0.5, 0.5}, {1.0, 1.0, 1.0}, false, 0},
        {"starting on the top face", {0.3, 0.4, 1.0}, {0.1, 0.2, 1.0}, false, 0},
        {"starting 1e-9 above the top face", {0.3, 0.4, 1.0 + 1e-9}, {0.1, 0.2, 1.0}, true, 0},
        {"starting 1e-15 below the top face", {0.3, 0.4, 1.0 - 1e-15}, {0.1, 0.2, 1.0}, true, 1},
        {"starting 4e-9 above the top face", {0.3, 0.4, 1.0 + 4e-9}, {0.1, 0.2, 1.0}, true, 0},
        {"starting 4e-9 below the top face", {0.3, 0.4, 1.0 - 4e-9}, {0.1, 0.2, 1.0}, true, 1},
        {"in the plane of the top face", {-1.0, 0.3, 1.0}, {1.0, 0.1, 0.0}, false, 0},
        {"1e-10 off the plane of the top face", {-1.0, 0.3, 1.0}, {1.0, 0.1, 1e-10}, true, 0},
        {"1e-7 off the plane of the top face", {-1.0, 0.3, 1.0}, {1.0, 0.1, 1e-7}, true, 0},
        {"along the planes of the faces it passes", {-1.0, 0.3, 0.5}, {1.0, 0.0, 0.0}, true, 0},
    };
    for (const auto& row : rows) {
        const RayVerdict verdict = problem.castRay(Ray{row.origin, row.direction}, 0);
        EXPECT_EQ(verdict.clear, row.clear) << row.name;
        if (row.clear) {
            EXPECT_EQ(verdict.winding, row.winding) << row.name;
        }
    }
    // The operand byte selects the other operand: rays of the second operand see the first's triangle.
    EXPECT_EQ(problem.castRay(Ray{{5.2, 5.2, 4.0}, {0.0, 0.05, 1.0}}, 1).winding, 1);
    EXPECT_EQ(problem.castRay(Ray{{5.2, 5.2, 4.0}, {0.0, 0.05, 1.0}}, 0).winding, 0);
}

TEST(KerfBoolean, InsideTestDrawsItsDirectionsFromTheEngineGenerator) {
    KerfMesh mesh = cubeAsSecondOperand();
    // A triangle of the first operand inside the cube, another outside.
    mesh.vertices.push_back(KerfVertex{{0.2, 0.3, 0.4}});
    mesh.vertices.push_back(KerfVertex{{0.6, 0.3, 0.4}});
    mesh.vertices.push_back(KerfVertex{{0.2, 0.7, 0.45}});
    const auto n = static_cast<std::uint32_t>(mesh.vertices.size());
    KerfMesh::Tri inner;
    inner.corners = {n - 3, n - 2, n - 1};
    mesh.triangles.push_back(inner);
    BoolProblem problem(mesh);
    seedRandom();
    EXPECT_TRUE(problem.isTriangleInside(static_cast<std::uint32_t>(mesh.triangles.size() - 1), 0));
    EXPECT_FALSE(problem.isTriangleInside(0, 0));
    // A ray uses three draws, z first: the generator moved by six draws.
    seedRandom();
    for (int i = 0; i < 6; ++i) {
        randomDraw();
    }
    const std::uint32_t next = randomDraw();
    seedRandom();
    problem.isTriangleInside(0, 0);
    problem.isTriangleInside(0, 0);
    EXPECT_EQ(randomDraw(), next);
}

TEST(KerfBoolean, NoClearRayIsReportedAndThrown) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    // The first operand's triangle lies on a face of the second: every ray starts on it.
    KerfMesh mesh = cube();
    for (KerfMesh::Tri& tri : mesh.triangles) {
        tri.triangleData.boolFlags = 1;
    }
    mesh.appendDisjoint(meshOf({{0.1, 0.2, 1.0}, {0.6, 0.2, 1.0}, {0.1, 0.7, 1.0}}, {{0, 1, 2}}));
    BoolProblem problem(mesh);
    const auto last = static_cast<std::uint32_t>(mesh.triangles.size() - 1);
    seedRandom();
    EXPECT_EQ(problem.insideByClearRay(last, 0), std::nullopt);
    OrvikTest::StreamCapture capture(std::cerr);
    try {
        problem.isTriangleInside(last, 0);
        ADD_FAILURE() << "nothing thrown";
    } catch (const KerfError& e) {
        EXPECT_EQ(std::string(e.what()), "error at kerf/mesh/boolproblem, line #" + std::to_string(e.line()) +
                                             ": no clear ray decides whether a component lies inside the "
                                             "other operand");
        EXPECT_EQ(capture.text(), std::string(e.what()) + "\n");
    }
}

TEST(KerfBoolean, SeedOrderPutsTheLargestEarliestTriangleFirst) {
    // Triangles 0 and 2 have equal area (the largest), 1 is smaller, 3 has none.
    KerfMesh mesh = meshOf({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 2}, {3, 0, 0}},
                           {{0, 1, 2}, {0, 3, 4}, {0, 2, 5}, {0, 3, 6}});
    BoolProblem problem(mesh);
    EXPECT_EQ(problem.seedOrder({0, 1, 2, 3}), (std::vector<std::uint32_t>{0, 2, 1, 3}));
    EXPECT_EQ(problem.seedOrder({1, 2, 3}), (std::vector<std::uint32_t>{2, 1, 3}));
    // A component of triangles without area keeps its order: its first triangle is tried first.
    KerfMesh flat = meshOf({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {{0, 1, 2}, {1, 2, 3}, {0, 2, 3}});
    BoolProblem flatProblem(flat);
    EXPECT_EQ(flatProblem.seedOrder({0, 1, 2}), (std::vector<std::uint32_t>{0, 1, 2}));
}

// ---- Keeping, deleting, flipping ----

TEST(KerfBoolean, ApplyTriangleCodesKeepsDeletesFlipsAndCompacts) {
    // Four triangles with boolFlags 0, 1, 2, 3 over six vertices.
    const KerfMesh source = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}},
                                   {{0, 1, 2}, {1, 4, 2}, {0, 3, 1}, {1, 3, 5}});
    const TriClassifier classifiers[] = {classifyUnion, classifyDifference, classifyIntersection, classifyXor,
                                         classifySecondOfPair};
    for (TriClassifier classify : classifiers) {
        KerfMesh mesh = source;
        for (std::uint8_t t = 0; t < 4; ++t) {
            mesh.triangles[t].triangleData.boolFlags = t;
        }
        // The model: kept and flipped triangles in order, vertices renumbered in order of use.
        KerfMesh expected;
        std::vector<std::uint32_t> used(source.vertices.size(), INVALID_INDEX);
        std::vector<bool> isUsed(source.vertices.size(), false);
        for (std::uint8_t t = 0; t < 4; ++t) {
            if (classify(t) != TRI_DELETE) {
                for (std::uint32_t c : source.triangles[t].corners) {
                    isUsed[c] = true;
                }
            }
        }
        for (std::size_t v = 0; v < source.vertices.size(); ++v) {
            if (isUsed[v]) {
                used[v] = static_cast<std::uint32_t>(expected.vertices.size());
                expected.vertices.push_back(source.vertices[v]);
            }
        }
        for (std::uint8_t t = 0; t < 4; ++t) {
            if (classify(t) == TRI_DELETE) {
                continue;
            }
            KerfMesh::Tri tri = source.triangles[t];
            for (std::uint32_t& c : tri.corners) {
                c = used[c];
            }
            if (classify(t) == TRI_FLIP) {
                std::swap(tri.corners[0], tri.corners[1]);
            }
            expected.triangles.push_back(tri);
        }
        BoolProblem problem(mesh);
        problem.applyTriangleCodes(classify);
        EXPECT_EQ(meshText(mesh), meshText(expected));
        for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
            EXPECT_NE(classify(mesh.triangles[t].triangleData.boolFlags), TRI_DELETE);
        }
    }
}

TEST(KerfBoolean, PrepareMarksNestedSolidsAndTakesInTheOtherMesh) {
    SolidPair pair = nestedPair(1.0);
    KerfMesh other = pair.b;
    BoolProblem problem(pair.a);
    seedRandom();
    problem.prepare(other);
    // The merged mesh holds the second operand; its own lists are released.
    EXPECT_TRUE(other.vertices.empty());
    EXPECT_TRUE(other.triangles.empty());
    EXPECT_EQ(other.vertices.capacity() + other.triangles.capacity(), 0u);
    ASSERT_EQ(pair.a.triangles.size(), 12 + pair.b.triangles.size());
    for (std::size_t t = 0; t < pair.a.triangles.size(); ++t) {
        EXPECT_EQ(pair.a.triangles[t].triangleData.boolFlags, t < 12 ? 0 : 3) << t;
    }
    // No two operands share an edge: no intersection edge.
    forEachEdge(problem.edgeGraph,
                [](std::uint32_t, std::uint32_t, const PackedEdgeGraph<BoolEdata>::Entry& entry) {
                    EXPECT_FALSE(entry.edgeData.isIntersection);
                });

    // The copying constructor: the second mesh becomes the first problem's mesh, marks included.
    KerfMesh second = scaled(cube(), 7.0);
    BoolProblem copy(second, problem);
    EXPECT_EQ(meshText(second), meshText(pair.a));
    for (std::size_t t = 0; t < second.triangles.size(); ++t) {
        EXPECT_EQ(second.triangles[t].triangleData.boolFlags, pair.a.triangles[t].triangleData.boolFlags);
    }
    EXPECT_EQ(copy.mesh, &second);
    ASSERT_EQ(copy.edgeGraph.size(), problem.edgeGraph.size());
    for (std::size_t v = 0; v < copy.edgeGraph.size(); ++v) {
        ASSERT_EQ(copy.edgeGraph[v].size(), problem.edgeGraph[v].size());
        for (std::size_t k = 0; k < copy.edgeGraph[v].size(); ++k) {
            EXPECT_EQ(copy.edgeGraph[v][k].otherVertex, problem.edgeGraph[v][k].otherVertex);
        }
    }
}

TEST(KerfBoolean, MarksOfCrossingPairsSplitAlongTheirCurves) {
    // The split here is CGAL's (corefine), so that the marks, the flood across intersection edges and
    // the keeping, deleting and flipping are checked on their own against CGAL's booleans.
    for (const SolidPair& pair : crossingPairs()) {
        SCOPED_TRACE(pair.name);
        const std::optional<KerfMesh> split = cgalSplitPair(pair.a, pair.b);
        ASSERT_TRUE(split.has_value());
        const struct {
            TriClassifier classify;
            std::optional<CgalOperation> reference;
        } rows[] = {{classifyDifference, CgalOperation::Difference},
                    {classifyUnion, CgalOperation::Union},
                    {classifyIntersection, CgalOperation::Intersection},
                    {classifyXor, std::nullopt}};
        for (const auto& row : rows) {
            KerfMesh mesh = *split;
            BoolProblem problem(mesh);
            seedRandom();
            problem.markSplitMesh();
            int intersectionEdges = 0;
            forEachEdge(problem.edgeGraph,
                        [&](std::uint32_t, std::uint32_t, const PackedEdgeGraph<BoolEdata>::Entry& e) {
                            intersectionEdges += e.edgeData.isIntersection ? 1 : 0;
                        });
            EXPECT_GT(intersectionEdges, 0);
            KerfMesh second;
            BoolProblem pairProblem(second, problem);
            problem.applyTriangleCodes(row.classify);
            pairProblem.applyTriangleCodes(classifySecondOfPair);
            // The symmetric difference meets itself along the curves (four triangles at each edge).
            EXPECT_TRUE(row.reference ? isClosedEdgeManifold(mesh) : mesh.isClosedSurface());
            const double volume = exactVolume(mesh);
            if (row.reference) {
                const std::optional<CgalBoolean> cgal = cgalBoolean(*row.reference, pair.a, pair.b);
                ASSERT_TRUE(cgal.has_value());
                EXPECT_NEAR(volume, cgal->volume, 1e-12 * exactVolume(pair.a));
            } else {
                // The symmetric difference encloses the union less the intersection.
                const double unionVolume = cgalBoolean(CgalOperation::Union, pair.a, pair.b)->volume;
                const double intersectionVolume =
                    cgalBoolean(CgalOperation::Intersection, pair.a, pair.b)->volume;
                EXPECT_NEAR(volume, unionVolume - intersectionVolume, 1e-12 * exactVolume(pair.a));
            }
            // The second operand, split: all of its area, closed.
            EXPECT_NEAR(surfaceArea(second), surfaceArea(pair.b), 1e-12 * surfaceArea(pair.b));
            EXPECT_TRUE(isClosedEdgeManifold(second));
        }
    }
}

} // namespace booleans_test
