// The CGAL reference's own check (cgalreference.h, bodies in cgalreference.cpp) on surfaces whose
// booleans are known: two axis-aligned boxes, exactly.
#include "kerf/cgalreference.h"

#include "kerf/meshfixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace OrvikKerfTest {

namespace {

// A box of the given corners, outward (the unit cube stretched and moved).
KerfMesh box(const Point& low, const Point& high) {
    KerfMesh mesh = cube();
    for (OrvikKerf::KerfVertex& v : mesh.vertices) {
        for (int k = 0; k < 3; ++k) {
            v.position[k] = low[k] + v.position[k] * (high[k] - low[k]);
        }
    }
    return mesh;
}

TEST(CgalReference, BooleansOfTwoBoxesAreExact) {
    // [0,2]^3 and [1,3] x [1,3] x [0.5,1.5]: overlap 1 x 1 x 1.
    const KerfMesh a = box({0, 0, 0}, {2, 2, 2});
    const KerfMesh b = box({1, 1, 0.5}, {3, 3, 1.5});
    EXPECT_EQ(exactVolume(a), 8.0);
    EXPECT_EQ(exactVolume(b), 4.0);
    EXPECT_DOUBLE_EQ(surfaceArea(a), 24.0);
    const struct {
        CgalOperation operation;
        double volume;
    } rows[] = {
        {CgalOperation::Difference, 7.0}, {CgalOperation::Union, 11.0}, {CgalOperation::Intersection, 1.0}};
    for (const auto& row : rows) {
        const std::optional<CgalBoolean> result = cgalBoolean(row.operation, a, b);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->volume, row.volume);
        EXPECT_EQ(exactVolume(result->mesh), row.volume);
        EXPECT_TRUE(isClosedEdgeManifold(result->mesh));
        EXPECT_EQ(cgalSelfIntersects(result->mesh), std::optional<bool>(false));
    }
    // Empty operands.
    EXPECT_EQ(cgalBoolean(CgalOperation::Union, KerfMesh(), b)->volume, 4.0);
    EXPECT_EQ(cgalBoolean(CgalOperation::Difference, KerfMesh(), b)->volume, 0.0);
    EXPECT_EQ(cgalBoolean(CgalOperation::Difference, a, KerfMesh())->volume, 8.0);
}

TEST(CgalReference, MeasuresOfTheResults) {
    const KerfMesh a = box({0, 0, 0}, {2, 2, 2});
    // Distances: the corner (-0.25, 0, 0) of the longer box lies 0.25 from the first box's surface.
    const KerfMesh moved = box({-0.25, 0, 0}, {2, 2, 2});
    EXPECT_DOUBLE_EQ(farthestVertexDistance(moved, a), 0.25);
    EXPECT_EQ(farthestVertexDistance(a, a), 0.0);
    EXPECT_EQ(farthestVertexDistance(KerfMesh(), a), 0.0);
    EXPECT_TRUE(std::isinf(farthestVertexDistance(a, KerfMesh())));
    // Two boxes in one mesh that cross: self-intersecting; an edge used twice one way: not loadable.
    KerfMesh crossing = a;
    crossing.appendDisjoint(box({1, 1, 1}, {3, 3, 3}));
    EXPECT_EQ(cgalSelfIntersects(crossing), std::optional<bool>(true));
    EXPECT_EQ(cgalSelfIntersects(a), std::optional<bool>(false));
    KerfMesh doubled = a;
    doubled.triangles.push_back(doubled.triangles[0]);
    EXPECT_EQ(cgalSelfIntersects(doubled), std::nullopt);
    EXPECT_FALSE(isClosedEdgeManifold(doubled));
    KerfMesh open = a;
    open.triangles.pop_back();
    EXPECT_FALSE(isClosedEdgeManifold(open));
}

} // namespace

} // namespace OrvikKerfTest
