// Coincident and nearly coincident operands through the entry functions (the same cube, sphere and
// subdivided box, moved by 1e-9 or turned by 1e-7 rad) against CGAL's corefinement, and the pieces of
// the classification that answer them: the gluing of vertices at identical coordinates, the marks of
// coincident triangles and the exact decisions of a component (at a shared edge, at a vertex of one operand).
#include "kerf/booleanfixtures.h"
#include "kerf/cgalreference.h"
#include "kerf/roundingchecks.h"
#include "kerf/splitchecks.h"

#include "kerf/kerf.h"
#include "kerf/mesh/boolproblem.h"
#include "kerf/random.h"
#include "kerf/report.h"

#include "support/scratchdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace booleans_coincident_test {

using namespace OrvikKerf;
using namespace OrvikKerfTest;
using BoolProblem = KerfMesh::BoolProblem;

using Operation = BooleanOperation;

// CGAL's volumes of the union, the difference and the intersection of a pair, each computed once.
struct CgalVolumes {
    double united = 0.0;
    double difference = 0.0;
    double common = 0.0;

    CgalVolumes(const KerfMesh& a, const KerfMesh& b) {
        const auto volumeOf = [&](CgalOperation cgal) {
            const std::optional<CgalBoolean> result = cgalBoolean(cgal, a, b);
            EXPECT_TRUE(result.has_value());
            return result ? result->volume : 0.0;
        };
        united = volumeOf(CgalOperation::Union);
        difference = volumeOf(CgalOperation::Difference);
        common = volumeOf(CgalOperation::Intersection);
    }

    // The operation's result (the symmetric difference as union less intersection).
    double of(Operation operation) const {
        switch (operation) {
        case Operation::Union:
            return united;
        case Operation::Difference:
        case Operation::Pair:
            return difference;
        case Operation::Intersection:
            return common;
        case Operation::Xor:
            return united - common;
        }
        return 0.0;
    }
};

// The engine's volumes against the exact ones: its results are exact, rounded once.
constexpr double VOLUME_BOUND = 1e-11;

TEST(KerfCoincident, IdenticalAndNearlyCoincidentOperandsAreAnswered) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    const struct {
        const char* name;
        KerfMesh mesh;
    } shapes[] = {
        {"cube", cube()},
        {"icosphere", icosphere({0.1, 0.2, 0.3}, 1.0, 2)},
        {"subdivided box", subdividedBox(4)},
    };
    const Operation operations[] = {Operation::Union, Operation::Difference, Operation::Intersection,
                                    Operation::Xor, Operation::Pair};
    for (const auto& shape : shapes) {
        const KerfMesh& a = shape.mesh;
        const struct {
            const char* name;
            KerfMesh b;
        } cases[] = {
            {"identical", a},
            {"moved by 1e-9 along x", translated(a, {1e-9, 0.0, 0.0})},
            {"moved by 1e-9 along (1, 1, 1)", translated(a, {1e-9, 1e-9, 1e-9})},
            {"turned by 1e-7 rad about z", turnedAbout(a, {0.0, 0.0, 1.0}, 1e-7)},
            {"turned by 1e-7 rad about (1, 1, 1)", turnedAbout(a, {1.0, 1.0, 1.0}, 1e-7)},
        };
        for (const auto& row : cases) {
            const double bound = VOLUME_BOUND;
            const CgalVolumes cgal(a, row.b);
            for (Operation operation : operations) {
                SCOPED_TRACE(std::string(shape.name) + ", " + row.name + ", " +
                             booleanOperationName(operation));
                std::pair<KerfMesh, KerfMesh> results;
                try {
                    results = runBooleanEntry(operation, a, row.b);
                } catch (const KerfError& error) {
                    // Refused only where the exact answer does not survive rounding to doubles.
                    EXPECT_FALSE(cgalRoundedResultIsSound(operation, a, row.b)) << error.what();
                    EXPECT_NE(std::string(error.what()).find("() made a result that"), std::string::npos);
                    continue;
                }
                const auto& [first, second] = results;
                // The symmetric difference's two parts meet along the curves where the operands cross.
                EXPECT_TRUE(operation == Operation::Xor ? first.isClosedSurface()
                                                        : isClosedEdgeManifold(first));
                EXPECT_NEAR(exactVolume(first), cgal.of(operation), bound);
                // CGAL's test where the surface loads into a Surface_mesh; where parts meet at a vertex
                // or along an edge, the exact pair test (slower).
                if (const std::optional<bool> selfIntersects = cgalSelfIntersects(first)) {
                    EXPECT_FALSE(*selfIntersects);
                } else {
                    EXPECT_EQ(crossingTriangles(first), std::vector<std::string>());
                }
                // A u A = A, A n A = A with A's own vertices and triangles; A - A and A xor A are empty.
                const bool keepsA = operation == Operation::Union || operation == Operation::Intersection;
                const bool identical = std::string(row.name) == "identical";
                if (identical) {
                    EXPECT_EQ(meshText(first), keepsA ? meshText(a) : std::string());
                    EXPECT_EQ(first.triangles.size(), keepsA ? a.triangles.size() : 0u);
                }
                if (operation == Operation::Pair) {
                    // The second operand split along the curves (not at all when identical).
                    EXPECT_TRUE(isClosedEdgeManifold(second));
                    if (identical) {
                        EXPECT_EQ(second.triangles.size(), row.b.triangles.size());
                    }
                    EXPECT_NEAR(exactVolume(second), exactVolume(row.b), bound);
                }
            }
        }
    }
}

// Operands that share faces exactly, in part, triangle for triangle: stacked cubes (their coincident
// faces face each other), a cube in the tower of two cubes on it (its five lower faces coincide with
// the tower's, facing the same way), and a cube and the same cube with one corner pulled out (all
// triangles away from that corner coincide). Faces that share a plane without sharing their triangles
// are not among them: the search's perturbation still decides those.
TEST(KerfCoincident, OperandsSharingTrianglesGiveExactVolumes) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    // Two unit cubes on each other, welded, without the faces between them (the first's top, the
    // second's bottom).
    KerfMesh tower = weld(joined(cube(), cube({0.0, 0.0, 1.0})));
    tower.triangles.erase(tower.triangles.begin() + 12 + 8, tower.triangles.begin() + 12 + 10);
    tower.triangles.erase(tower.triangles.begin() + 10, tower.triangles.begin() + 12);
    KerfMesh pulled = cube();
    pulled.vertices[7].position = Point(1.5, 1.5, 1.5); // the corner (1, 1, 1)
    const double pulledVolume = exactVolume(pulled);
    const struct {
        const char* name;
        KerfMesh a;
        KerfMesh b;
        double volumes[4]; // union, difference, intersection, symmetric difference
    } rows[] = {
        {"stacked cubes", cube(), cube({0.0, 0.0, 1.0}), {2.0, 1.0, 0.0, 2.0}},
        {"cube in the tower of two", cube(), tower, {2.0, 0.0, 1.0, 1.0}},
        {"tower of two less the cube in it", tower, cube(), {2.0, 1.0, 1.0, 1.0}},
        {"cube and the cube with a corner pulled out",
         cube(),
         pulled,
         {pulledVolume, 0.0, 1.0, pulledVolume - 1.0}},
    };
    const Operation operations[] = {Operation::Union, Operation::Difference, Operation::Intersection,
                                    Operation::Xor};
    for (const auto& row : rows) {
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(std::string(row.name) + ", " + booleanOperationName(operations[k]));
            const auto [first, second] = runBooleanEntry(operations[k], row.a, row.b);
            EXPECT_TRUE(isClosedEdgeManifold(first));
            EXPECT_NEAR(exactVolume(first), row.volumes[k], 1e-12);
            if (!first.triangles.empty()) {
                EXPECT_EQ(cgalSelfIntersects(first), std::optional<bool>(false));
            }
        }
    }
}

// ---- Gluing ----

TEST(KerfCoincident, VerticesAreGluedOnlyIntoCoincidentTriangles) {
    // The grid of magnitude 1: one step is 2^-28.
    const double step = std::ldexp(1.0, -28);
    const KerfMesh a = cube();
    const auto allGlued = [](const std::vector<std::uint32_t>& glue) {
        for (std::uint32_t v = 0; v < glue.size(); ++v) {
            if (glue[v] != v) {
                return false;
            }
        }
        return true;
    };
    const auto noneGlued = [](const std::vector<std::uint32_t>& glue) {
        for (std::uint32_t g : glue) {
            if (g != INVALID_INDEX) {
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(allGlued(glueCoincidentVertices(a, a)));
    // Identical coordinates only: one grid step, or one unit in the last place, apart is not glued.
    EXPECT_TRUE(noneGlued(glueCoincidentVertices(a, translated(a, {step, 0.0, 0.0}))));
    EXPECT_TRUE(noneGlued(glueCoincidentVertices(a, translated(a, {0.0, 0.0, -0x1p-53}))));
    // The same corners, but the second cube's faces cut along the other diagonals: no triangle
    // coincides, nothing is glued.
    KerfMesh otherDiagonals = a;
    for (std::size_t t = 0; t < otherDiagonals.triangles.size(); t += 2) {
        auto& first = otherDiagonals.triangles[t].corners;      // (q0, q1, q2)
        auto& second = otherDiagonals.triangles[t + 1].corners; // (q0, q2, q3)
        const std::array<std::uint32_t, 4> quad{first[0], first[1], first[2], second[2]};
        first = {quad[0], quad[1], quad[3]};
        second = {quad[1], quad[2], quad[3]};
    }
    EXPECT_TRUE(noneGlued(glueCoincidentVertices(a, otherDiagonals)));
    // A second vertex of the first mesh at the same position: the pair is not unique.
    KerfMesh crowded = a;
    crowded.vertices.push_back(KerfVertex{Point(1.0, 1.0, 1.0)});
    crowded.vertices.push_back(KerfVertex{Point(2.0, 2.0, 2.0)});
    crowded.vertices.push_back(KerfVertex{Point(2.0, 3.0, 2.0)});
    const auto n = static_cast<std::uint32_t>(crowded.vertices.size());
    crowded.triangles.push_back(KerfMesh::Tri{{}, {n - 3, n - 2, n - 1}});
    const std::vector<std::uint32_t> glue = glueCoincidentVertices(crowded, a);
    EXPECT_EQ(glue[7], INVALID_INDEX); // the corner (1, 1, 1)
    EXPECT_EQ(glue[0], 0u);            // the faces away from it still coincide
}

// ---- Marks of coincident triangles and exact decisions ----

// The unit cube as the second operand (boolFlags 1) after the triangles of the first.
KerfMesh withCubeAsSecond(KerfMesh first) {
    KerfMesh box = cube();
    for (KerfMesh::Tri& tri : box.triangles) {
        tri.triangleData.boolFlags = 1;
    }
    first.appendDisjoint(box);
    return first;
}

TEST(KerfCoincident, AVertexIsInsideTheOtherOperandExactly) {
    // Triangles of the first operand with a corner inside the cube, outside it, on a face, on an edge.
    KerfMesh mesh = withCubeAsSecond(meshOf({{0.5, 0.5, 0.5},
                                             {1.5, 0.5, 0.5},
                                             {0.5, 0.5, 1.0},
                                             {0.5, 1.0, 1.0},
                                             {0.5, 0.5, std::nextafter(1.0, 0.0)},
                                             {3, 3, 3},
                                             {4, 3, 3}},
                                            {{0, 5, 6}, {1, 5, 6}, {2, 5, 6}, {3, 5, 6}, {4, 5, 6}}));
    BoolProblem problem(mesh);
    problem.markSplitMesh();
    seedRandom();
    EXPECT_EQ(problem.insideOtherOperand(0, 0), std::optional<bool>(true));
    EXPECT_EQ(problem.insideOtherOperand(1, 0), std::optional<bool>(false));
    EXPECT_EQ(problem.insideOtherOperand(2, 0), std::nullopt);              // on the top face
    EXPECT_EQ(problem.insideOtherOperand(3, 0), std::nullopt);              // on the edge of the top face
    EXPECT_EQ(problem.insideOtherOperand(4, 0), std::optional<bool>(true)); // one unit below the top
}

TEST(KerfCoincident, ATriangleAtASharedEdgeIsDecidedByTheWedge) {
    // The cube's edge from (1, 0, 1) to (1, 1, 1) (vertices 5 and 7) and triangles of the first operand
    // along it, their third corner inside the cube's wedge there, outside it, in the plane of its top.
    // The first operand's vertices are the cube's, then one apex each.
    KerfMesh box = cube();
    KerfMesh first = box;
    first.triangles.clear();
    const std::vector<Point> apexes = {{0.5, 0.5, 0.5}, {1.5, 0.5, 0.5}, {0.5, 0.5, 1.5}, {0.5, 0.5, 1.0}};
    for (const Point& apex : apexes) {
        const auto n = static_cast<std::uint32_t>(first.vertices.size());
        first.vertices.push_back(KerfVertex{apex});
        first.triangles.push_back(KerfMesh::Tri{{}, {5, 7, n}});
    }
    // The merged mesh shares the cube's vertices: the second operand's triangles use them.
    KerfMesh mesh = first;
    for (KerfMesh::Tri tri : box.triangles) {
        tri.triangleData.boolFlags = 1;
        mesh.triangles.push_back(tri);
    }
    BoolProblem problem(mesh);
    problem.markSplitMesh();
    const std::uint32_t base = 8;
    EXPECT_EQ(problem.insideNearSharedEdge(5, 7, base, 0), std::optional<bool>(true));
    EXPECT_EQ(problem.insideNearSharedEdge(5, 7, base + 1, 0), std::optional<bool>(false));
    EXPECT_EQ(problem.insideNearSharedEdge(5, 7, base + 2, 0), std::optional<bool>(false));
    EXPECT_EQ(problem.insideNearSharedEdge(5, 7, base + 3, 0), std::nullopt); // in the top's plane
    // From the cube's side the first operand has one triangle along the edge only: no wedge.
    EXPECT_EQ(problem.insideNearSharedEdge(5, 7, 4, 1), std::nullopt);
}

TEST(KerfCoincident, CoincidentTrianglesAreMarkedByTheirCornerOrder) {
    // A cube and the same cube as the second operand, on the same vertices; then the second with its
    // top face turned over (as it would face the lid of a box on top of it).
    KerfMesh welded = weld(withCubeAsSecond(cube()));
    ASSERT_EQ(welded.vertices.size(), 8u);
    BoolProblem weldedProblem(welded);
    weldedProblem.markSplitMesh();
    for (const KerfMesh::Tri& tri : welded.triangles) {
        EXPECT_EQ(tri.triangleData.boolFlags & (BOOL_ON_SAME | BOOL_ON_OPPOSITE | BOOL_INSIDE), BOOL_ON_SAME);
    }
    KerfMesh turned = welded;
    for (std::size_t t = 12 + 10; t < 24; ++t) { // the second cube's +z face
        std::swap(turned.triangles[t].corners[0], turned.triangles[t].corners[1]);
    }
    for (KerfMesh::Tri& tri : turned.triangles) {
        tri.triangleData.boolFlags &= BOOL_OPERAND;
    }
    BoolProblem turnedProblem(turned);
    turnedProblem.markSplitMesh();
    for (std::size_t t = 0; t < 24; ++t) {
        const bool top = t % 12 >= 10;
        EXPECT_EQ(turned.triangles[t].triangleData.boolFlags & (BOOL_ON_SAME | BOOL_ON_OPPOSITE),
                  top ? BOOL_ON_OPPOSITE : BOOL_ON_SAME)
            << t;
    }
}

} // namespace booleans_coincident_test
