// Nearly coincident operands through the entry functions against CGAL's corefinement: copies of a cube
// moved by a few steps of the engine's quantization grid, turned by 5e-8 to 3e-6 rad about a corner or
// a point of a face, cubes a hair apart or overlapping by a thin slab, and a cube with a sliver on its
// top face moved across the sliver's edge. Only identical coordinates make a vertex of one operand a
// vertex of the other: every answer is the exact one, rounded once, however thin it is. (Spheres turned
// about a point of their surface: booleans_nearcoincident_slowtest.cpp.)
#include "kerf/nearcoincident.h"

#include "support/scratchdir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace booleans_nearcoincident_test {

using namespace OrvikKerf;
using namespace OrvikKerfTest;
using namespace OrvikKerfTest::nearcoincident;

std::vector<SolidPair> nearlyCoincidentCubes() {
    std::vector<SolidPair> pairs;
    for (const int steps : {1, 63, 64, 65, 129}) {
        pairs.push_back({"a cube and its copy moved " + std::to_string(steps) + " grid steps along x", cube(),
                         translated(cube(), {steps * GRID_STEP, 0.0, 0.0})});
    }
    pairs.push_back({"a cube and its copy moved 64 grid steps along (1, 1, 1)", cube(),
                     translated(cube(), {64 * GRID_STEP, 64 * GRID_STEP, 64 * GRID_STEP})});
    const Point corner(1.0, 1.0, 1.0);
    const Point onFace(0.6, 0.3, 1.0);
    for (const double angle : {5e-8, 3e-7, 3e-6}) {
        pairs.push_back({"a cube turned " + angleText(angle) + " about its corner", cube(),
                         turned(cube(), {1.0, 2.0, 3.0}, angle, corner)});
        pairs.push_back({"a cube turned " + angleText(angle) + " about a point of its top", cube(),
                         turned(cube(), {2.0, -1.0, 0.5}, angle, onFace)});
    }
    pairs.push_back({"two unit cubes 1e-8 apart", cube(), cube({1.0 + 1e-8, 0.0, 0.0})});
    pairs.push_back({"two unit cubes overlapping by a 2e-7 slab", cube(), cube({1.0 - 2e-7, 0.0, 0.0})});
    pairs.push_back({"a cube with a sliver 1e-10 from an edge moved 1e-9 across it", cubeWithSliver(),
                     translated(cubeWithSliver(), {0.0, 1e-9, 0.0})});
    return pairs;
}

TEST(KerfNearlyCoincident, CubesAreAnsweredExactly) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    expectExactAnswers(nearlyCoincidentCubes());
}

// Cubes a hair apart stay two solids: the union is not fused into one, the intersection is empty.
TEST(KerfNearlyCoincident, CubesAHairApartStayApart) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    const KerfMesh a = cube();
    const KerfMesh b = cube({1.0 + 1e-8, 0.0, 0.0});
    const auto [united, unused] = runBooleanEntry(Operation::Union, a, b);
    EXPECT_EQ(united.triangles.size(), a.triangles.size() + b.triangles.size());
    EXPECT_EQ(united.vertices.size(), a.vertices.size() + b.vertices.size());
    const auto [common, none] = runBooleanEntry(Operation::Intersection, a, b);
    EXPECT_TRUE(common.triangles.empty());
}

} // namespace booleans_nearcoincident_test
