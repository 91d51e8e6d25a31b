// The engine's entry functions: the exact rows (disjoint, nested) and the crossing pairs through the
// whole engine against CGAL's corefinement, degenerate pairs, resolveMeshIntersections, the refusals
// and reports of the entry functions, isSolid, and the same records in two runs and two processes.
#include "kerf/booleanfixtures.h"
#include "kerf/cgalreference.h"

#include "kerf/isct/isctproblem.h"
#include "kerf/kerf.h"
#include "kerf/mesh/boolproblem.h"
#include "kerf/quantization.h"
#include "kerf/random.h"
#include "kerf/report.h"

#include "splitchecks.h"
#include "support/childprocess.h"
#include "support/scratchdir.h"
#include "support/streamcapture.h"
#include "support/testpaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <limits>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace booleans_entry_test {

using namespace OrvikKerf;
using namespace OrvikKerfTest;
using BoolProblem = KerfMesh::BoolProblem;

using Operation = BooleanOperation;

std::optional<CgalOperation> cgalOperationOf(Operation operation) {
    switch (operation) {
    case Operation::Difference:
    case Operation::Pair:
        return CgalOperation::Difference;
    case Operation::Union:
        return CgalOperation::Union;
    case Operation::Intersection:
        return CgalOperation::Intersection;
    case Operation::Xor:
        return std::nullopt;
    }
    return std::nullopt;
}

TEST(KerfEntry, SolidsThatDoNotCrossGiveTheirInputsExactly) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    for (double s : {1e-3, 1.0, 1e3}) {
        const KerfMesh box = scaled(translated(scaled(cube(), 2.0), {-1, -1, -1}), s);
        const KerfMesh sphere = scaled(icosphere({0.1, -0.05, 0.02}, 0.6, 2), s);
        const KerfMesh farSphere = scaled(icosphere({3.0, 0.2, 0.1}, 0.8, 1), s);
        const KerfMesh bigSphere = scaled(icosphere({0.05, 0.02, -0.03}, 3.0, 2), s);
        const KerfMesh none;
        // Each row: the pair, and per operation the expected first result (as parts of the inputs).
        struct Expected {
            Operation operation;
            KerfMesh first;
            KerfMesh second; // the pair's second result
        };
        const auto both = [](const KerfMesh& x, const KerfMesh& y) { return joined(x, y); };
        const struct {
            const char* name;
            KerfMesh a;
            KerfMesh b;
            std::vector<Expected> expected;
        } rows[] = {
            {"disjoint",
             box,
             farSphere,
             {{Operation::Difference, box, none},
              {Operation::Union, both(box, farSphere), none},
              {Operation::Intersection, none, none},
              {Operation::Pair, box, farSphere},
              {Operation::Xor, both(box, farSphere), none}}},
            {"B strictly inside A",
             box,
             sphere,
             {{Operation::Difference, both(box, flipped(sphere)), none},
              {Operation::Union, box, none},
              {Operation::Intersection, sphere, none},
              {Operation::Pair, both(box, flipped(sphere)), sphere},
              {Operation::Xor, both(box, flipped(sphere)), none}}},
            {"A inside B",
             box,
             bigSphere,
             {{Operation::Difference, none, none},
              {Operation::Union, bigSphere, none},
              {Operation::Intersection, box, none},
              {Operation::Pair, none, bigSphere},
              {Operation::Xor, both(flipped(box), bigSphere), none}}},
        };
        for (const auto& row : rows) {
            for (const Expected& expected : row.expected) {
                SCOPED_TRACE(std::string(row.name) + ", " + booleanOperationName(expected.operation) +
                             ", scale " + std::to_string(s));
                const auto [first, second] = runBooleanEntry(expected.operation, row.a, row.b);
                // The inputs' vertices and triangles bit for bit (flips as expected).
                EXPECT_EQ(meshText(first), meshText(expected.first));
                if (expected.operation == Operation::Pair) {
                    EXPECT_EQ(meshText(second), meshText(expected.second));
                }
                const double volume = exactVolume(first);
                const double volumeExpected = exactVolume(expected.first);
                EXPECT_LE(std::fabs(volume - volumeExpected), 1e-9 * std::fabs(volumeExpected));
                const std::optional<CgalOperation> reference = cgalOperationOf(expected.operation);
                if (reference) {
                    const std::optional<CgalBoolean> cgal = cgalBoolean(*reference, row.a, row.b);
                    ASSERT_TRUE(cgal.has_value());
                    EXPECT_LE(std::fabs(volume - cgal->volume), 1e-9 * std::fabs(cgal->volume));
                }
            }
        }
    }
}

// ---- Degenerate pairs ----

TEST(KerfEntry, DegeneratePairsThrowOrGiveClosedSolidsOfTheRightVolume) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    // Unit cubes; volumes of difference, union, intersection.
    const struct {
        const char* name;
        Point offset;
        double volumes[3];
    } rows[] = {
        {"cubes offset by (0.5, 0.5, 0.5)", {0.5, 0.5, 0.5}, {0.875, 1.875, 0.125}},
        {"coplanar faces", {0.5, 0.3, 0.0}, {0.65, 1.65, 0.35}},
        {"shared face", {1.0, 0.0, 0.0}, {1.0, 2.0, 0.0}},
        {"shared edge", {1.0, 1.0, 0.0}, {1.0, 2.0, 0.0}},
        {"shared vertex", {1.0, 1.0, 1.0}, {1.0, 2.0, 0.0}},
        {"A - A", {0.0, 0.0, 0.0}, {0.0, 1.0, 1.0}},
    };
    const Operation operations[] = {Operation::Difference, Operation::Union, Operation::Intersection,
                                    Operation::Pair};
    for (double s : {1.0, 5000.0}) {
        for (const auto& row : rows) {
            const KerfMesh a = scaled(cube(), s);
            const KerfMesh b = scaled(cube(row.offset), s);
            // The perturbation's reach at this magnitude (attempts beyond the first): 2e-5 * 2^e.
            int e = 0;
            std::frexp(std::max(2.0 * s, 1.0), &e);
            const double bound = 2e-5 * std::ldexp(1.0, e) * (surfaceArea(a) + surfaceArea(b));
            for (Operation operation : operations) {
                SCOPED_TRACE(std::string(row.name) + ", " + booleanOperationName(operation) + ", magnitude " +
                             std::to_string(s));
                OrvikTest::StreamCapture capture(std::cerr);
                try {
                    const auto [first, second] = runBooleanEntry(operation, a, b);
                    EXPECT_TRUE(isClosedEdgeManifold(first));
                    const int column = operation == Operation::Union          ? 1
                                       : operation == Operation::Intersection ? 2
                                                                              : 0;
                    EXPECT_LE(std::fabs(exactVolume(first) - row.volumes[column] * s * s * s), bound);
                    if (operation == Operation::Pair) {
                        EXPECT_TRUE(isClosedEdgeManifold(second));
                        EXPECT_LE(std::fabs(exactVolume(second) - s * s * s), bound);
                    }
                } catch (const KerfError& e) {
                    EXPECT_NE(capture.text().find(e.what()), std::string::npos);
                }
            }
        }
    }
}

// ---- Pairs that cross, through the whole engine ----

// The vertex positions of a mesh, compared exactly.
std::set<std::tuple<double, double, double>> positionsOf(const KerfMesh& mesh) {
    std::set<std::tuple<double, double, double>> positions;
    for (const KerfVertex& v : mesh.vertices) {
        positions.emplace(v.position.x, v.position.y, v.position.z);
    }
    return positions;
}

TEST(KerfEntry, CrossingPairsAgreeWithCgal) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    for (double s : {1e-3, 1.0, 1e3}) {
        for (const SolidPair& unscaled : crossingPairs()) {
            const KerfMesh a = scaled(unscaled.a, s);
            const KerfMesh b = scaled(unscaled.b, s);
            // The search as the operation runs it: its first successful attempt and its grid.
            seedRandom();
            KerfMesh merged = joined(a, b);
            IsctProblem search(merged);
            search.findAllIntersections();
            const int e = std::ilogb(shrink()) + 29;
            const double delta = (search.attemptsMade() == 1 ? 1e-7 : 2e-5) * std::ldexp(1.0, e);
            const double areas = surfaceArea(a) + surfaceArea(b);
            const auto inputPositions = positionsOf(merged);
            for (Operation operation :
                 {Operation::Difference, Operation::Union, Operation::Intersection, Operation::Pair}) {
                SCOPED_TRACE(unscaled.name + ", " + booleanOperationName(operation) + ", scale " +
                             std::to_string(s) + ", attempt " + std::to_string(search.attemptsMade()));
                const auto [first, second] = runBooleanEntry(operation, a, b);
                const std::optional<CgalBoolean> cgal = cgalBoolean(*cgalOperationOf(operation), a, b);
                ASSERT_TRUE(cgal.has_value());
                EXPECT_TRUE(isClosedEdgeManifold(first));
                const double volume = exactVolume(first);
                EXPECT_GT(volume, 0.0);
                EXPECT_EQ(cgalSelfIntersects(first), std::optional<bool>(false));
                EXPECT_LE(std::fabs(volume - cgal->volume), delta * areas);
                EXPECT_LE(farthestVertexDistance(first, cgal->mesh), 6 * delta);
                EXPECT_LE(farthestVertexDistance(cgal->mesh, first), 6 * delta);
                if (operation == Operation::Pair) {
                    // B's area to 1e-8 relative. Known exception: the cube's faces meet at right angles,
                    // and the curve's points, computed on positions perturbed within delta, stand off
                    // B's faces by up to delta; in the face across the edge that moves area to first
                    // order (1.8e-8 of it here, none when the points are put back on B's faces). For it
                    // the bound is the perturbation's: delta times the length of B's edges.
                    const bool rightAngled = unscaled.name == "cube - offset cube";
                    EXPECT_NEAR(surfaceArea(second), surfaceArea(b),
                                rightAngled ? delta * 12.0 * s : 1e-8 * surfaceArea(b));
                    EXPECT_TRUE(isClosedEdgeManifold(second));
                    const auto secondPositions = positionsOf(second);
                    int curvePoints = 0;
                    for (const auto& p : positionsOf(first)) {
                        if (inputPositions.count(p) == 0) {
                            ++curvePoints;
                            EXPECT_EQ(secondPositions.count(p), 1u);
                        }
                    }
                    EXPECT_GT(curvePoints, 0);
                }
            }
        }
    }
}

TEST(KerfEntry, TowsOfTheExampleCellAgreeWithCgal) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    // The tows as the tow files give them (planar end caps fanned into triangles), the wefts lifted
    // into the warps: each warp less each weft, and the pair.
    const std::string folder = OrvikTest::source_dir() + "/examples/";
    std::vector<KerfMesh> tows;
    for (const char* name : {"tow1.qyv", "tow2.qyv", "tow3.qyv", "tow4.qyv"}) {
        tows.push_back(towFileSurface(folder + name));
        ASSERT_FALSE(tows.back().triangles.empty()) << name;
    }
    int crossings = 0;
    for (int warp : {0, 1}) {
        for (int weft : {2, 3}) {
            const KerfMesh a = tows[warp];
            const KerfMesh b = translated(tows[weft], {0, 0.2, 0});
            seedRandom();
            KerfMesh merged = joined(a, b);
            IsctProblem search(merged);
            search.findAllIntersections();
            const int e = std::ilogb(shrink()) + 29;
            const double delta = (search.attemptsMade() == 1 ? 1e-7 : 2e-5) * std::ldexp(1.0, e);
            SCOPED_TRACE("tow " + std::to_string(warp + 1) + " less tow " + std::to_string(weft + 1) +
                         ", attempt " + std::to_string(search.attemptsMade()));
            const auto [first, second] = runBooleanEntry(Operation::Pair, a, b);
            const std::optional<CgalBoolean> cgal = cgalBoolean(CgalOperation::Difference, a, b);
            ASSERT_TRUE(cgal.has_value());
            EXPECT_TRUE(isClosedEdgeManifold(first));
            EXPECT_TRUE(isClosedEdgeManifold(second));
            EXPECT_EQ(cgalSelfIntersects(first), std::optional<bool>(false));
            EXPECT_LE(std::fabs(exactVolume(first) - cgal->volume),
                      delta * (surfaceArea(a) + surfaceArea(b)));
            EXPECT_LE(farthestVertexDistance(first, cgal->mesh), 6 * delta);
            EXPECT_LE(farthestVertexDistance(cgal->mesh, first), 6 * delta);
            crossings += exactVolume(first) < exactVolume(a) ? 1 : 0;
        }
    }
    EXPECT_EQ(crossings, 2); // each warp crosses one of the lifted wefts
}

// The difference pair of two tows saved from the overlap removal (tests/data/kerf/<name>_tow.off, less
// <name>_crossing_tow.off) is answered, both results closed manifolds crossing nowhere (CGAL's test).
void expectPairAnsweredSoundly(const std::string& name) {
    const std::string folder = OrvikTest::test_data_dir() + "/kerf/";
    const KerfMesh a = offSurface(folder + name + "_tow.off");
    const KerfMesh b = offSurface(folder + name + "_crossing_tow.off");
    ASSERT_FALSE(a.triangles.empty());
    ASSERT_FALSE(b.triangles.empty());
    std::pair<KerfMesh, KerfMesh> results;
    ASSERT_NO_THROW(results = runBooleanEntry(Operation::Pair, a, b));
    EXPECT_TRUE(isClosedEdgeManifold(results.first));
    EXPECT_TRUE(isClosedEdgeManifold(results.second));
    EXPECT_EQ(cgalSelfIntersects(results.first), std::optional<bool>(false));
    EXPECT_EQ(cgalSelfIntersects(results.second), std::optional<bool>(false));
}

TEST(KerfEntry, PiecesThatNoFewRoundingsPartAreMendedByEveryCombination) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    // Two elliptic tows of a 4x4 cell in the file's frame, the first as the overlap removal had left it
    // (14 % interpenetration): the split's rounded pieces cross near (0.2, -0.066, 4.344), and no choice
    // of at most three of the two pieces' coordinates rounded the other way parts them (the pair was
    // refused as crossing itself). One combination of the two doubles about the exact coordinates of
    // the new points there and at their neighbours does.
    expectPairAnsweredSoundly("rounding");
}

TEST(KerfEntry, CrossingsAtTheCurvesCloseUpWherePointsAUnitInTheLastPlaceApartMeet) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    // Pairs of tows of 4x4 cells as the overlap removal left them, whose pair was refused as not a
    // closed manifold: around a vertex of the intersection curve the marking found the operands
    // crossing along one curve edge and only touching along the other, so the inside marks did not
    // close up around it.
    struct Row {
        const char* name;
        const char* what;
    };
    const Row rows[] = {
        // A new point a unit in the last place from an input vertex rounds onto it: the other operand's
        // pieces there were built on the new point's exact position, the vertex's own on its
        // coordinates; read from its two ends, the curve edge between them gave two answers.
        {"marking_vertex_cluster", "pieces built on different exact points at one vertex"},
        // A thin cap next to the curve, its tip a few units in the last place from its side (the
        // split once turned the diagonal of such caps, and the crossing there read as a touch).
        {"marking_flipped_cap", "a thin cap beside the curve"},
        // New points a unit in the last place apart are the two ends of a curve edge that leads
        // nowhere: the operands only touch along it.
        {"marking_spur", "a curve edge ending at a vertex with no other curve edge"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        expectPairAnsweredSoundly(row.name);
    }
}

TEST(KerfEntry, PiecesCancelledDownToTheLastTriangleOfAVertexLeaveNoCopyOnIt) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    // Two lens tows of a twill 4x4 cell (20 % interpenetration, file frame) with the later tow's
    // coordinates within a few units in the last place of the earlier's taken as the earlier's: pieces
    // cancelled in pairs take the last triangles of a new vertex, which is freed; the copy of the
    // intersection point that stood for it kept its address, and the split read a freed vertex (a
    // crash).
    expectPairAnsweredSoundly("cancelled_vertex");
}

// Each operation on two tows is answered closed and crossing nowhere, with CGAL's volume and vertices
// within 8e-7 per unit of the operands' area and 4.8e-6 (bounds kept from the engine's former offsets;
// the exact split agrees far closer); the pair's second result is closed, and with
// `secondCrossesNowhere` crosses nowhere too.
void expectOperationsAsCgal(const KerfMesh& a, const KerfMesh& b, std::initializer_list<Operation> operations,
                            bool secondCrossesNowhere) {
    for (Operation operation : operations) {
        SCOPED_TRACE(booleanOperationName(operation));
        const auto [first, second] = runBooleanEntry(operation, a, b);
        const std::optional<CgalBoolean> cgal = cgalBoolean(*cgalOperationOf(operation), a, b);
        ASSERT_TRUE(cgal.has_value());
        EXPECT_TRUE(isClosedEdgeManifold(first));
        EXPECT_EQ(cgalSelfIntersects(first), std::optional<bool>(false));
        const double delta = 1e-7 * 8.0;
        EXPECT_LE(std::fabs(exactVolume(first) - cgal->volume), delta * (surfaceArea(a) + surfaceArea(b)));
        EXPECT_LE(farthestVertexDistance(first, cgal->mesh), 6 * delta);
        EXPECT_LE(farthestVertexDistance(cgal->mesh, first), 6 * delta);
        if (operation == Operation::Pair) {
            EXPECT_TRUE(isClosedEdgeManifold(second));
            if (secondCrossesNowhere) {
                EXPECT_EQ(cgalSelfIntersects(second), std::optional<bool>(false));
            }
        }
    }
}

TEST(KerfEntry, ThinSliversOfAnOperandAreNotSplitAgainstTheirNeighbours) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    // A tow left by an earlier difference with slivers about 1.5 grid steps thin, far from the tow it
    // is cut by. The attempts' offsets (16 grid steps and more) fold the slivers over, and an edge of
    // the tow then seems to pierce a triangle of the same tow; split there, the result held doubled
    // pieces and was open.
    const std::string folder = OrvikTest::test_data_dir() + "/kerf/";
    const KerfMesh a = offSurface(folder + "sliver_tow.off");
    const KerfMesh b = offSurface(folder + "sliver_crossing_tow.off");
    ASSERT_FALSE(a.triangles.empty());
    ASSERT_FALSE(b.triangles.empty());
    ASSERT_EQ(cgalSelfIntersects(a), std::optional<bool>(false));
    expectOperationsAsCgal(
        a, b, {Operation::Difference, Operation::Pair, Operation::Union, Operation::Intersection}, false);
}

// Two tows of a generated weave cell in the file's frame: the side line of the crossing tow (x = 2.2)
// lies in the plane of a section of the first tow, so edges of each cross edges of the other in that
// plane. The tows' faces also lie a unit in the last place apart (z = 0.2 and the double below it)
// and cross there at a small angle: the exact arrangement holds points less than a unit in the last
// place of x apart, which the nearest doubles put on both sides of a rounding boundary, so that pieces
// crossed (the split rounds some of them the other way), and rounded triangulations that turned
// pieces over exactly (the marking then left the result open). Every operation is answered, closed,
// with CGAL's volume.
TEST(KerfEntry, ExactContactOfASideLineWithASectionPlane) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    const std::string folder = OrvikTest::test_data_dir() + "/kerf/";
    const KerfMesh a = offSurface(folder + "contact_tow.off");
    const KerfMesh b = offSurface(folder + "contact_crossing_tow.off");
    ASSERT_FALSE(a.triangles.empty());
    ASSERT_FALSE(b.triangles.empty());
    ASSERT_EQ(cgalSelfIntersects(a), std::optional<bool>(false));
    ASSERT_EQ(cgalSelfIntersects(b), std::optional<bool>(false));
    expectOperationsAsCgal(
        a, b, {Operation::Pair, Operation::Difference, Operation::Union, Operation::Intersection}, true);
}

// On the same pair the split used to leave a fold near (2.2, 0.075, 1.64): the new points are the
// crossings of the perturbed surfaces, while the tows' own vertices return to their places, so a piece
// of a triangle of the first tow thinner than the offsets (the curve runs within a few grid steps of the
// section's edge) ended up on the other side of that edge, over its neighbour, and two pieces of the
// crossing tow cut through it. TetGen refuses such a surface. The exact split rounds each new point
// once and folds nothing there: neither result intersects itself.
TEST(KerfEntry, ExactContactOfASideLineWithASectionPlaneLeavesNoFold) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    const std::string folder = OrvikTest::test_data_dir() + "/kerf/";
    const KerfMesh a = offSurface(folder + "contact_tow.off");
    const KerfMesh b = offSurface(folder + "contact_crossing_tow.off");
    ASSERT_FALSE(a.triangles.empty());
    ASSERT_FALSE(b.triangles.empty());
    const auto [first, second] = runBooleanEntry(Operation::Pair, a, b);
    EXPECT_EQ(cgalSelfIntersects(first), std::optional<bool>(false));
    EXPECT_EQ(cgalSelfIntersects(second), std::optional<bool>(false));
}

TEST(KerfEntry, ResolveMeshIntersectionsJoinsAndSplits) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    // Disjoint surfaces: both, none split, the second's indices shifted by the first's vertex count.
    const KerfMesh box = cube();
    const KerfMesh sphere = icosphere({3.0, 0.2, 0.1}, 0.8, 1);
    OwnedKerfRecord first = storedRecord(box);
    OwnedKerfRecord second = storedRecord(sphere);
    OwnedKerfRecord result;
    resolveMeshIntersections(first.get(), second.get(), result.get());
    EXPECT_EQ(meshText(meshOfRecord(result.get())), meshText(joined(box, sphere)));
    // Crossing surfaces: the old vertices in place, new ones after them, each operand's part closed.
    const KerfMesh other = icosphere({0.9, 0.6, 0.55}, 0.45, 2);
    OwnedKerfRecord crossing = storedRecord(other);
    OwnedKerfRecord split;
    resolveMeshIntersections(first.get(), crossing.get(), split.get());
    const KerfMesh mesh = meshOfRecord(split.get());
    const KerfMesh both = joined(box, other);
    ASSERT_GT(mesh.vertices.size(), both.vertices.size());
    ASSERT_GT(mesh.triangles.size(), both.triangles.size());
    for (std::size_t v = 0; v < both.vertices.size(); ++v) {
        EXPECT_EQ(exact(mesh.vertices[v].position), exact(both.vertices[v].position));
    }
    EXPECT_TRUE(mesh.isClosedSurface());
    EXPECT_EQ(cgalSelfIntersects(mesh), std::nullopt); // the curves' edges carry four triangles
    // Split exactly (neither input crosses itself): no two triangles meet beyond what they share.
    EXPECT_EQ(crossingTriangles(mesh), std::vector<std::string>());
}

// ---- Refusals and reports of the entry functions ----

const std::vector<BooleanEntryFunction> ENTRY_FUNCTIONS = booleanEntryFunctions();

// Every refusal of a malformed operand, the load's included, names the function and the operand; the
// load's keeps its own text after them. With both operands spoilt the first is named.
TEST(KerfEntry, MalformedOperandsAreRefused) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    const KerfMesh good = cube();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string load = "() was given a record it cannot load as its ";
    const struct {
        const char* name;
        std::function<void(KerfSurfaceMesh&)> spoil; // applied to a record of the unit cube
        std::string message;                         // the report after "<function>" and "<which> operand"
        bool both = false;                           // spoils the other operand too
    } rows[] = {
        {"index out of range", [](KerfSurfaceMesh& r) { r.triangle_indices[4] = 8; },
         load + "@ operand: mesh input to Kerf routine has an out of range reference to a vertex."},
        {"repeated corner", [](KerfSurfaceMesh& r) { r.triangle_indices[1] = r.triangle_indices[0]; },
         load + "@ operand: mesh input to Kerf routine has a triangle with a repeated vertex: triangle 0 (0, "
                "0, 6)."},
        {"NaN", [nan](KerfSurfaceMesh& r) { r.vertex_coords[5] = nan; },
         load +
             "@ operand: mesh input to Kerf routine has a coordinate that is not finite: vertex 1, z = nan."},
        {"NaN in both", [nan](KerfSurfaceMesh& r) { r.vertex_coords[5] = nan; },
         load +
             "@ operand: mesh input to Kerf routine has a coordinate that is not finite: vertex 1, z = nan.",
         true},
        {"no index array",
         [](KerfSurfaceMesh& r) {
             delete[] r.triangle_indices;
             r.triangle_indices = nullptr;
         },
         load + "@ operand: mesh input to Kerf routine has no triangle index array for its 12 triangles."},
        {"no coordinate array",
         [](KerfSurfaceMesh& r) {
             delete[] r.vertex_coords;
             r.vertex_coords = nullptr;
         },
         load + "@ operand: mesh input to Kerf routine has no coordinate array for its 8 vertices."},
        {"open", [](KerfSurfaceMesh& r) { r.triangle_count -= 1; },
         "() was given a non-closed mesh as its @ operand."},
        {"inward",
         [](KerfSurfaceMesh& r) {
             for (std::uint32_t t = 0; t < r.triangle_count; ++t) {
                 std::swap(r.triangle_indices[3 * t], r.triangle_indices[3 * t + 1]);
             }
         },
         "() was given a mesh that encloses no positive volume (inward or flat) as its @ operand."},
    };
    for (const auto& entry : ENTRY_FUNCTIONS) {
        for (const auto& row : rows) {
            for (int which = 0; which < 2; ++which) {
                SCOPED_TRACE(std::string(entry.name) + ", " + row.name +
                             (which == 0 ? ", first" : ", second"));
                OwnedKerfRecord spoilt = storedRecord(good);
                OwnedKerfRecord other = storedRecord(translated(good, {0.0, 0.0, 5.0}));
                row.spoil(spoilt.get());
                if (row.both) {
                    row.spoil(other.get());
                }
                OwnedKerfRecord out;
                OrvikTest::StreamCapture capture(std::cerr);
                try {
                    entry.call_with(which, spoilt.get(), other.get(), out.get());
                    ADD_FAILURE() << "nothing thrown";
                } catch (const KerfError& e) {
                    const std::string what = e.what();
                    std::string message = std::string(entry.name) + row.message;
                    message.replace(message.find('@'), 1, which == 0 || row.both ? "first" : "second");
                    EXPECT_EQ(what, "error at kerf/kerf, line #" + std::to_string(e.line()) + ": " + message);
                    EXPECT_EQ(capture.text(), what + "\n");
                }
                EXPECT_EQ(out.get().triangle_indices, nullptr);
                EXPECT_EQ(out.get().vertex_coords, nullptr);
                EXPECT_EQ(out.get().triangle_count, 0u);
            }
        }
    }
    // isSolid, of one record, names itself.
    OwnedKerfRecord spoilt = storedRecord(good);
    spoilt.get().vertex_coords[5] = nan;
    OrvikTest::StreamCapture capture(std::cerr);
    try {
        isSolid(spoilt.get());
        ADD_FAILURE() << "nothing thrown";
    } catch (const KerfError& e) {
        const std::string what = e.what();
        EXPECT_EQ(
            what.substr(what.find(": ") + 2),
            "isSolid() was given a record it cannot load: mesh input to Kerf routine has a coordinate that "
            "is not finite: vertex 1, z = nan.");
    }
}

// The booleans decide exactly on the operands' own coordinates, at any magnitude: a pair of cubes scaled
// to 1e-13 (below the quantization grid's least magnitude, 2^-40) or to 1e12 gives the scaled volumes.
TEST(KerfEntry, BooleansOfAnyMagnitude) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    for (const double s : {1e-13, 1e12}) {
        const KerfMesh a = scaled(cube(), s);
        const KerfMesh b = scaled(cube({0.5, 0.25, 0.125}), s);
        // Difference, union, intersection of the unit cubes.
        const struct {
            Operation operation;
            double volume;
        } rows[] = {{Operation::Difference, 1.0 - 0.5 * 0.75 * 0.875},
                    {Operation::Union, 2.0 - 0.5 * 0.75 * 0.875},
                    {Operation::Intersection, 0.5 * 0.75 * 0.875}};
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(booleanOperationName(row.operation)) + ", scale " + std::to_string(s));
            const auto [first, second] = runBooleanEntry(row.operation, a, b);
            EXPECT_TRUE(isClosedEdgeManifold(first));
            const double expected = row.volume * s * s * s;
            EXPECT_NEAR(exactVolume(first), expected, 1e-12 * expected);
        }
    }
}

TEST(KerfEntry, EmptyOperandsAreReportedAndCountAsEmpty) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    const KerfMesh box = cube();
    const KerfMesh none;
    const std::string emptyReport = "error at kerf/kerf, line #120: empty mesh input to Kerf routine.\n";
    const struct {
        Operation operation;
        bool aEmpty;
        bool bEmpty;
        KerfMesh first;
        KerfMesh second;
    } rows[] = {
        {Operation::Union, true, false, box, none},         {Operation::Union, false, true, box, none},
        {Operation::Difference, true, false, none, none},   {Operation::Difference, false, true, box, none},
        {Operation::Intersection, true, false, none, none}, {Operation::Xor, true, false, box, none},
        {Operation::Pair, true, false, none, box},          {Operation::Pair, false, true, box, none},
        {Operation::Union, true, true, none, none},         {Operation::Pair, true, true, none, none},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(booleanOperationName(row.operation)) + (row.aEmpty ? ", A empty" : "") +
                     (row.bEmpty ? ", B empty" : ""));
        OrvikTest::StreamCapture capture(std::cerr);
        const auto [first, second] =
            runBooleanEntry(row.operation, row.aEmpty ? none : box, row.bEmpty ? none : box);
        EXPECT_EQ(meshText(first), meshText(row.first));
        EXPECT_EQ(meshText(second), meshText(row.second));
        EXPECT_EQ(capture.text(), (row.aEmpty ? emptyReport : "") + (row.bEmpty ? emptyReport : ""));
    }
}

TEST(KerfEntry, IsSolidReportsEachFaultOnce) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    KerfMesh open = cube();
    open.triangles.pop_back();
    const KerfMesh crossing = joined(cube(), cube({0.31, 0.27, 0.43}));
    KerfMesh crossingOpen = crossing;
    crossingOpen.triangles.pop_back();
    const std::string selfIntersecting =
        "error at kerf/kerf, line #188: isSolid() was given a self-intersecting mesh\n";
    const std::string notClosed = "error at kerf/kerf, line #193: isSolid() was given a non-closed mesh\n";
    const struct {
        const char* name;
        KerfMesh mesh;
        bool solid;
        std::string reports;
    } rows[] = {
        {"cube", cube(), true, ""},
        {"sphere", icosphere({0, 0, 0}, 1.0, 2), true, ""},
        {"tow", towPrism(0, 2.0, 0.5, 0.15, 0.1, 0.0, 11, 8), true, ""},
        {"two disjoint cubes", joined(cube(), cube({3, 0, 0})), true, ""},
        // Triangles side by side in one plane are no intersection (the unperturbed search counts them
        // as degenerate).
        {"subdivided box", subdividedBox(3), true, ""},
        {"inward cube", flipped(cube()), true, ""},
        {"open cube", open, false, notClosed},
        {"two crossing cubes", crossing, false, selfIntersecting},
        {"two crossing cubes, open", crossingOpen, false, selfIntersecting + notClosed},
        {"empty", KerfMesh(), false, "error at kerf/kerf, line #120: empty mesh input to Kerf routine.\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OwnedKerfRecord record = storedRecord(row.mesh);
        OrvikTest::StreamCapture capture(std::cerr);
        EXPECT_EQ(isSolid(record.get()), row.solid);
        EXPECT_EQ(capture.text(), row.reports);
    }
}

// ---- Same records in two runs and two processes ----

std::string repeatedRun() {
    std::string text;
    for (const SolidPair& pair : {nestedPair(1.0), crossingPairs()[3]}) {
        for (Operation operation : {Operation::Difference, Operation::Union, Operation::Pair}) {
            const auto [first, second] = runBooleanEntry(operation, pair.a, pair.b);
            text += meshText(first) + "--\n" + meshText(second) + "==\n";
        }
    }
    return text;
}

constexpr const char* RUN_VARIABLE = "ORVIK_KERF_BOOLEAN_RUN";

// In a child run of this program (before main): writes the records to the file the variable names.
[[maybe_unused]] const bool childRan = OrvikTest::child_text_job(RUN_VARIABLE, &repeatedRun);

TEST(KerfEntry, SameRecordsInTwoRunsAndTwoProcesses) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    const std::string first = repeatedRun();
    // Whatever ran before, a call starts from the same generator state.
    for (int i = 0; i < 17; ++i) {
        randomDraw();
    }
    EXPECT_EQ(repeatedRun(), first);

    const OrvikTest::ChildText other = OrvikTest::text_from_child(RUN_VARIABLE);
    ASSERT_TRUE(other.process.exited(0)) << other.process.describe();
    EXPECT_EQ(other.text, first);
}

} // namespace booleans_entry_test
