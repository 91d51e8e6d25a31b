// The booleans of operands that nearly or exactly touch, through the entry functions, against CGAL's
// corefinement: cubes turned by 1e-3 to 1e-7 rad, boxes sharing face planes, grazing tubes, contacts at
// a vertex or a face. Every result is closed, outward, crosses itself nowhere (CGAL's exact tests) and
// has CGAL's volume to rounding; the two results of the difference pair do not cross each other.
#include "kerf/booleanfixtures.h"
#include "kerf/cgalreference.h"

#include "kerf/kerf.h"
#include "kerf/mesh/boolproblem.h"
#include "kerf/report.h"

#include "splitchecks.h"
#include "support/sanitizers.h"
#include "support/scratchdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace booleans_contacts_test {

using namespace OrvikKerf;
using namespace OrvikKerfTest;

// The box from low to high, as the unit cube's corners map to it.
KerfMesh box(const Point& low, const Point& high) {
    KerfMesh mesh = cube();
    for (KerfVertex& v : mesh.vertices) {
        for (int k = 0; k < 3; ++k) {
            v.position[k] = v.position[k] == 0.0 ? low[k] : high[k];
        }
    }
    return mesh;
}

using Operation = BooleanOperation;

CgalOperation cgalOperationOf(Operation operation) {
    switch (operation) {
    case Operation::Union:
        return CgalOperation::Union;
    case Operation::Intersection:
        return CgalOperation::Intersection;
    default:
        return CgalOperation::Difference;
    }
}

// Closed and outward, no two triangles meet beyond what they share (CGAL's exact constructions; a
// vertex two parts of a solid share counts as shared), and CGAL's self-intersection test agrees where
// the surface loads into a Surface_mesh (it does not when two parts meet at a vertex).
// The sanitized program checks only that it is closed and outward (see the test below).
void expectSoundSolid(const KerfMesh& mesh) {
    EXPECT_TRUE(isClosedEdgeManifold(mesh));
    EXPECT_GE(exactVolume(mesh), 0.0);
    if (OrvikTest::kSanitized) {
        return;
    }
    EXPECT_EQ(crossingTriangles(mesh), std::vector<std::string>());
    const std::optional<bool> selfIntersects = cgalSelfIntersects(mesh);
    if (selfIntersects) {
        EXPECT_FALSE(*selfIntersects);
    }
}

// Slow (10 to 15 s: four operations on each of 13 pairs, each result checked with CGAL's corefinement,
// self-intersection test and exact crossing test). The three turns move the cube's faces by at most
// about 9e-4, 9e-6 and 9e-8 against the engine's grid step of 2^-28 (about 4e-9) for these coordinates:
// far beyond the search's perturbation of 16 steps, some two thousand steps, and some twenty steps, where
// the turned faces lie within the perturbation of the cube's and the decisions fall to the exact
// arithmetic; one angle tests one of these. The sanitized program (OrvikTest::kSanitized) turns the
// cubes by 1e-7 rad only, the turn that takes the exact decisions most often, and checks that every
// result is closed and outward with the volume expected of the second result of the difference pair,
// without CGAL: there the test is after memory faults and undefined behaviour in the engine, and CGAL's
// exact arithmetic (an allocation per number) took nearly all of its three minutes.
TEST(KerfContacts, NearlyAndExactlyTouchingOperands) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    const Point centre(0.5, 0.5, 0.5);
    // An axis along (1, 1, 1) that misses the cube's diagonal: no corner stays in place.
    const Point offDiagonal(0.513, 0.493, 0.5);
    std::vector<SolidPair> pairs;
    const std::vector<double> angles =
        OrvikTest::kSanitized ? std::vector<double>{1e-7} : std::vector<double>{1e-3, 1e-5, 1e-7};
    for (const double angle : angles) {
        std::ostringstream text;
        text << angle << " rad";
        const std::string turn = text.str();
        pairs.push_back(
            {"a cube turned " + turn + " about z", cube(), turned(cube(), {0, 0, 1}, angle, centre)});
        pairs.push_back({"a cube turned " + turn + " about (1, 1, 1)", cube(),
                         turned(cube(), {1, 1, 1}, angle, offDiagonal)});
    }
    pairs.push_back({"a cube turned 1e-3 rad about its diagonal (two corners shared)", cube(),
                     turned(cube(), {1, 1, 1}, 1e-3, centre)});
    KerfMesh nudged = cube(); // the corner (1, 1, 1) a unit in the last place further along x
    for (KerfVertex& v : nudged.vertices) {
        if (v.position == Point(1, 1, 1)) {
            v.position.x = std::nextafter(1.0, 2.0);
        }
    }
    pairs.push_back({"a cube with a corner a unit in the last place out", cube(), nudged});
    pairs.push_back({"boxes sharing a face plane", cube(), box({0.5, 0.3, 0.0}, {1.5, 1.3, 0.6})});
    pairs.push_back({"boxes sharing two face planes", cube(), box({0.5, 0.3, 0.0}, {1.5, 1.3, 1.0})});
    pairs.push_back({"cubes sharing a face", cube(), cube({1, 0, 0})});
    pairs.push_back({"straight tubes grazing by 1e-4", towPrism(0, 2.0, 0.5, 0.15, 0.0, 0.0, 16, 24),
                     towPrism(1, 2.0, 0.5, 0.15, 0.0, 0.3 - 1e-4, 16, 24)});
    pairs.push_back({"waving tubes grazing by 2e-3", towPrism(0, 2.0, 0.5, 0.15, 0.1, 0.0, 16, 24),
                     towPrism(1, 2.0, 0.5, 0.15, 0.1, 0.3 - 2e-3, 16, 24)});
    pairs.push_back(
        {"a sphere touching a face from inside with a vertex", cube(), icosphere({0.9, 0.6, 0.55}, 0.45, 2)});
    for (const SolidPair& pair : pairs) {
        // Exact answers, rounded once: CGAL's volume to rounding.
        const double bound = 64.0 * std::numeric_limits<double>::epsilon() *
                             largestCoordinate(joined(pair.a, pair.b)) *
                             (surfaceArea(pair.a) + surfaceArea(pair.b));
        for (const Operation operation :
             {Operation::Difference, Operation::Union, Operation::Intersection, Operation::Pair}) {
            SCOPED_TRACE(pair.name + ", " + booleanOperationName(operation));
            const auto [first, second] = runBooleanEntry(operation, pair.a, pair.b);
            expectSoundSolid(first);
            if (!OrvikTest::kSanitized) {
                const std::optional<CgalBoolean> cgal =
                    cgalBoolean(cgalOperationOf(operation), pair.a, pair.b);
                ASSERT_TRUE(cgal.has_value());
                EXPECT_NEAR(exactVolume(first), cgal->volume, bound);
            }
            if (operation == Operation::Pair) {
                expectSoundSolid(second);
                EXPECT_NEAR(exactVolume(second), exactVolume(pair.b), bound);
                if (OrvikTest::kSanitized) {
                    continue;
                }
                // The two results together: they share the curves' points and the pieces of the
                // second inside the first (the same triangles, flipped); nothing else meets.
                std::vector<std::string> faults;
                for (const std::string& fault : crossingTriangles(weld(joined(first, second)))) {
                    if (fault.find("are the same") == std::string::npos) {
                        faults.push_back(fault);
                    }
                }
                EXPECT_EQ(faults, std::vector<std::string>());
            }
        }
    }
}

} // namespace booleans_contacts_test
