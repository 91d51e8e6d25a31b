// The nearly coincident operands of the boolean tests and the check of their answers: every operation
// through the entry functions against CGAL's corefinement, exact to rounding, or refused only where the
// exact answer does not survive rounding to doubles.
#pragma once

#include "kerf/booleanfixtures.h"
#include "kerf/cgalreference.h"
#include "kerf/roundingchecks.h"
#include "kerf/splitchecks.h"

#include "kerf/kerf.h"
#include "kerf/report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace OrvikKerfTest {

namespace nearcoincident {

using namespace OrvikKerf;

using Operation = BooleanOperation;

// The volumes of the exact results are rounded once: they agree with CGAL's to far below this.
inline constexpr double VOLUME_BOUND = 1e-11;

// One step of the quantization grid of operands whose largest coordinate magnitude lies in [1, 2).
inline const double GRID_STEP = std::ldexp(1.0, -28);

// The unit cube whose top face holds a fifth vertex 1e-10 from its edge at y = 1: the face is a fan of
// four triangles about it, one of them a sliver 1e-10 high.
inline KerfMesh cubeWithSliver() {
    KerfMesh mesh = cube();
    // The cube's top face: its two triangles, replaced by the fan.
    std::vector<KerfMesh::Tri> kept;
    for (const KerfMesh::Tri& tri : mesh.triangles) {
        bool top = true;
        for (const std::uint32_t c : tri.corners) {
            top = top && mesh.vertices[c].position.z == 1.0;
        }
        if (!top) {
            kept.push_back(tri);
        }
    }
    mesh.triangles = kept;
    const auto at = [&mesh](double x, double y) {
        for (std::uint32_t v = 0; v < mesh.vertices.size(); ++v) {
            const Point& p = mesh.vertices[v].position;
            if (p.x == x && p.y == y && p.z == 1.0) {
                return v;
            }
        }
        return INVALID_INDEX;
    };
    const auto s = static_cast<std::uint32_t>(mesh.vertices.size());
    mesh.vertices.push_back(KerfVertex{Point(0.5, 1.0 - 1e-10, 1.0)});
    const std::uint32_t ring[4] = {at(0, 0), at(1, 0), at(1, 1), at(0, 1)};
    for (int k = 0; k < 4; ++k) {
        mesh.triangles.push_back(KerfMesh::Tri{{}, {ring[k], ring[(k + 1) % 4], s}});
    }
    return mesh;
}

// CGAL's volume of the operation's result (the symmetric difference as union less intersection).
inline double cgalVolume(Operation operation, const KerfMesh& a, const KerfMesh& b) {
    const auto volumeOf = [&](CgalOperation cgal) {
        const std::optional<CgalBoolean> result = cgalBoolean(cgal, a, b);
        EXPECT_TRUE(result.has_value());
        return result ? result->volume : 0.0;
    };
    switch (operation) {
    case Operation::Union:
        return volumeOf(CgalOperation::Union);
    case Operation::Difference:
    case Operation::Pair:
        return volumeOf(CgalOperation::Difference);
    case Operation::Intersection:
        return volumeOf(CgalOperation::Intersection);
    case Operation::Xor:
        return volumeOf(CgalOperation::Union) - volumeOf(CgalOperation::Intersection);
    }
    return 0.0;
}

// Closed and outward, no two triangles meeting beyond what they share; manifold unless the two parts
// of a symmetric difference meet along the curves where the operands cross.
inline void expectSoundSolid(const KerfMesh& mesh, bool manifold) {
    EXPECT_TRUE(mesh.isClosedSurface());
    if (manifold) {
        EXPECT_TRUE(isClosedEdgeManifold(mesh));
    }
    EXPECT_GE(exactVolume(mesh), 0.0);
    // CGAL's test where the surface loads into a Surface_mesh; where parts meet at a vertex or along an
    // edge, the exact pair test (slower).
    if (const std::optional<bool> selfIntersects = cgalSelfIntersects(mesh)) {
        EXPECT_FALSE(*selfIntersects);
    } else {
        EXPECT_EQ(crossingTriangles(mesh), std::vector<std::string>());
    }
}

inline std::string angleText(double angle) {
    std::ostringstream text;
    text << angle << " rad";
    return text.str();
}

// Every operation on every pair: sound, CGAL's volume to rounding, the pair's second result the second
// operand's volume; or refused (KerfError naming the function and a point) where CGAL's exact answer,
// rounded, is not sound either.
inline void expectExactAnswers(const std::vector<SolidPair>& pairs) {
    const Operation operations[] = {Operation::Union, Operation::Difference, Operation::Intersection,
                                    Operation::Xor, Operation::Pair};
    for (const SolidPair& pair : pairs) {
        for (const Operation operation : operations) {
            SCOPED_TRACE(pair.name + ", " + booleanOperationName(operation));
            std::pair<KerfMesh, KerfMesh> results;
            try {
                results = runBooleanEntry(operation, pair.a, pair.b);
            } catch (const KerfError& error) {
                EXPECT_FALSE(cgalRoundedResultIsSound(operation, pair.a, pair.b)) << error.what();
                EXPECT_NE(std::string(error.what()).find("() made a result that"), std::string::npos);
                EXPECT_NE(std::string(error.what()).find(" at ("), std::string::npos);
                continue;
            }
            const auto& [first, second] = results;
            expectSoundSolid(first, operation != Operation::Xor);
            EXPECT_NEAR(exactVolume(first), cgalVolume(operation, pair.a, pair.b), VOLUME_BOUND);
            if (operation == Operation::Pair) {
                // The second operand split along the curves: the same solid.
                expectSoundSolid(second, true);
                EXPECT_NEAR(exactVolume(second), exactVolume(pair.b), VOLUME_BOUND);
            }
        }
    }
}

} // namespace nearcoincident

} // namespace OrvikKerfTest
