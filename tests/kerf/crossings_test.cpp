// The exact crossing search of finished meshes and the unpaired-edge test (kerf/isct/crossings.h): a
// table of small meshes that cross themselves, touch, fold onto a neighbour or are sound.
#include "kerf/isct/crossings.h"

#include "meshfixtures.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace crossings_test {

using namespace OrvikKerf;
using namespace OrvikKerfTest;

KerfMesh moved(KerfMesh mesh, const Point& offset) {
    for (KerfVertex& v : mesh.vertices) {
        v.position += offset;
    }
    return mesh;
}

KerfMesh both(const KerfMesh& a, const KerfMesh& b) {
    KerfMesh mesh = a;
    mesh.appendDisjoint(b);
    return mesh;
}

TEST(MeshCrossings, FoundWhereTrianglesMeetBeyondWhatTheyShare) {
    const KerfMesh sheetFolded =
        meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, 0.8, 0}}, {{0, 1, 2}, {1, 0, 3}});
    const KerfMesh sheetFlat =
        meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, -0.8, 0}}, {{0, 1, 2}, {1, 0, 3}});
    const struct {
        const char* name;
        KerfMesh mesh;
        bool crosses;
    } rows[] = {
        {"a closed cube", cube(), false},
        {"two cubes apart", both(cube(), cube({2, 0, 0})), false},
        {"two cubes through each other", both(cube(), cube({0.5, 0.5, 0.5})), true},
        {"two cubes touching at a corner, one vertex each", both(cube(), cube({1, 1, 1})), true},
        {"two cubes sharing a corner vertex", weld(both(cube(), cube({1, 1, 1}))), false},
        {"two cubes sharing an edge", twoCubesSharingAnEdge(), false},
        {"two cubes against each other, separate vertices", both(cube(), cube({1, 0, 0})), true},
        {"a sheet folded onto its neighbour", sheetFolded, true},
        {"a sheet flat across its edge", sheetFlat, false},
        {"a triangle without area", meshOf({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {{0, 1, 2}}), true},
        {"the same triangle twice", meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {1, 2, 0}}), true},
        {"a cube and a far sphere-like tetrahedron", both(cube(), moved(tetrahedron(), {3, 3, 3})), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<MeshCrossing> crossing = findCrossing(row.mesh);
        EXPECT_EQ(crossing.has_value(), row.crosses);
        if (crossing) {
            EXPECT_LE(crossing->first, crossing->second);
            EXPECT_LT(crossing->second, row.mesh.triangles.size());
        }
    }
}

TEST(MeshCrossings, TheExaminedTrianglesAndCoincidentOperands) {
    // Two cubes through each other: examining only the first cube's triangles still finds it, since
    // every pair with one examined triangle is tested; examining none of the crossing ones does not.
    const KerfMesh crossing = both(cube(), cube({0.5, 0.5, 0.5}));
    CrossingSearch firstOnly;
    firstOnly.examined.assign(crossing.triangles.size(), false);
    for (std::size_t t = 0; t < 12; ++t) {
        firstOnly.examined[t] = true;
    }
    EXPECT_TRUE(findCrossing(crossing, firstOnly).has_value());
    CrossingSearch none;
    none.examined.assign(crossing.triangles.size(), false);
    EXPECT_FALSE(findCrossing(crossing, none).has_value());

    // A triangle of each operand with the same three vertices: a crossing, unless coincident pieces
    // of the two operands are allowed; of one operand it always is one.
    KerfMesh coincident = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 1}});
    coincident.triangles[1].triangleData.boolFlags = 1;
    EXPECT_TRUE(findCrossing(coincident).has_value());
    CrossingSearch allowed;
    allowed.coincidentOperandsAllowed = true;
    EXPECT_FALSE(findCrossing(coincident, allowed).has_value());
    coincident.triangles[1].triangleData.boolFlags = 0;
    EXPECT_TRUE(findCrossing(coincident, allowed).has_value());
}

TEST(MeshCrossings, UnpairedEdges) {
    const struct {
        const char* name;
        KerfMesh mesh;
        bool unpaired;
        bool unbalanced; // as a surface that may meet itself along edges (manifold false)
    } rows[] = {
        {"a closed cube", cube(), false, false},
        {"an open cube",
         [] {
             KerfMesh m = cube();
             m.triangles.pop_back();
             return m;
         }(),
         true, true},
        {"an edge of four triangles", twoCubesSharingAnEdge(), true, false},
        {"an edge run twice one way",
         [] {
             KerfMesh m = cube();
             std::swap(m.triangles[0].corners[0], m.triangles[0].corners[1]);
             return m;
         }(),
         true, true},
        {"no triangles", KerfMesh(), false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(findUnpairedEdge(row.mesh).has_value(), row.unpaired);
        EXPECT_EQ(findUnpairedEdge(row.mesh, false).has_value(), row.unbalanced);
    }
}

} // namespace crossings_test
