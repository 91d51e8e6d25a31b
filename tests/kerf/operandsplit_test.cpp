// The exact split between the two operands of a boolean (Mesh::splitAtIntersections(true),
// kerf/isct/operandsplit.cpp): general pairs at three scales against CGAL's corefinement of the same
// pair (the new vertices are the exact crossing points rounded once, on the operands' faces), and exact
// contacts, which become shared vertices, shared edges and coincident pieces.
#include "kerf/booleanfixtures.h"
#include "kerf/cgalreference.h"

#include "kerf/isct/crossings.h"
#include "kerf/report.h"

#include "splitchecks.h"
#include "support/sanitizers.h"
#include "support/streamcapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace operandsplit_test {

using namespace OrvikKerf;
using namespace OrvikKerfTest;

// The first operand's triangles (boolFlags 0) and the second's (1), split between the operands.
KerfMesh splitPair(const KerfMesh& a, const KerfMesh& b) {
    KerfMesh mesh = joined(a, markedAsSecond(b));
    mesh.splitAtIntersections(true);
    return mesh;
}

// The crossings of a split mesh by CGAL's exact test, but the coincident pieces of the two operands
// (the same three vertices), which the split makes where the operands overlap in a plane.
std::vector<std::string> crossingsBeyondCoincidentPieces(const KerfMesh& mesh) {
    std::vector<std::string> faults;
    for (const std::string& fault : crossingTriangles(mesh)) {
        if (fault.find("are the same") == std::string::npos) {
            faults.push_back(fault);
        }
    }
    return faults;
}

// The vertices the mesh's triangles use, as a mesh without triangles.
KerfMesh usedVertices(const KerfMesh& mesh) {
    std::vector<bool> used(mesh.vertices.size(), false);
    for (const auto& tri : mesh.triangles) {
        for (const std::uint32_t c : tri.corners) {
            used[c] = true;
        }
    }
    KerfMesh out;
    for (std::size_t v = 0; v < used.size(); ++v) {
        if (used[v]) {
            out.vertices.push_back(mesh.vertices[v]);
        }
    }
    return out;
}

// Each operand's part is closed and the engine's own crossing search finds no two triangles that cross
// (coincident pieces of the two operands aside).
void expectClosedUncrossedSplit(const KerfMesh& split) {
    EXPECT_TRUE(isClosedEdgeManifold(operandPart(split, 0)));
    EXPECT_TRUE(isClosedEdgeManifold(operandPart(split, 1)));
    CrossingSearch search;
    search.coincidentOperandsAllowed = true;
    EXPECT_FALSE(findCrossing(split, search).has_value());
}

// As expectClosedUncrossedSplit, and CGAL's exact test finds no crossing either (coincident pieces
// aside), and every vertex of a part lies on that operand's input surface to rounding.
void expectSoundSplit(const KerfMesh& split, const KerfMesh& a, const KerfMesh& b) {
    expectClosedUncrossedSplit(split);
    EXPECT_EQ(crossingsBeyondCoincidentPieces(split), std::vector<std::string>());
    const double reach = 8.0 * std::numeric_limits<double>::epsilon() * largestCoordinate(split);
    EXPECT_LE(farthestVertexDistance(usedVertices(operandPart(split, 0)), a), reach);
    EXPECT_LE(farthestVertexDistance(usedVertices(operandPart(split, 1)), b), reach);
}

// Slow (10 to 15 s: six pairs at three scales, each split checked with CGAL's corefinement and exact
// crossing test). The scales 1e-3 and 1e3 (not powers of two, so every coordinate's digits change) show
// that the grid, which follows the pair's largest coordinate, and the rounding of the new points hold at
// other magnitudes; at scale 1 alone a grid or a bound fixed to unit sizes passes. The sanitized program
// (OrvikTest::kSanitized) splits each pair at scale 1 only and checks the split with the engine's own
// crossing search, without CGAL: there the test is after memory faults and undefined behaviour in the
// split, which one scale reaches, and CGAL's exact arithmetic (an allocation per number) took nearly all
// of its four minutes.
TEST(OperandSplit, GeneralPairsMeetAtTheExactPointsRoundedOnce) {
    const std::vector<double> scales =
        OrvikTest::kSanitized ? std::vector<double>{1.0} : std::vector<double>{1e-3, 1.0, 1e3};
    for (const double s : scales) {
        for (const SolidPair& unscaled : crossingPairs()) {
            const KerfMesh a = scaled(unscaled.a, s);
            const KerfMesh b = scaled(unscaled.b, s);
            SCOPED_TRACE(unscaled.name + ", scale " + std::to_string(s));
            const KerfMesh split = splitPair(a, b);
            if (OrvikTest::kSanitized) {
                expectClosedUncrossedSplit(split);
            } else {
                expectSoundSplit(split, a, b);
            }
            // The vertices that were there keep their places and order; the new ones are CGAL's
            // corefinement points, each within rounding (CGAL's conversion to doubles takes its interval
            // approximation, not the nearest double; the exact rounding is splitpoints_test's).
            const std::size_t old = a.vertices.size() + b.vertices.size();
            ASSERT_GT(split.vertices.size(), old);
            const KerfMesh both = joined(a, b);
            for (std::size_t v = 0; v < old; ++v) {
                EXPECT_EQ(exact(split.vertices[v].position), exact(both.vertices[v].position));
            }
            if (OrvikTest::kSanitized) {
                continue;
            }
            const std::optional<KerfMesh> cgal = cgalSplitPair(a, b);
            ASSERT_TRUE(cgal.has_value());
            ASSERT_EQ(cgal->vertices.size(), split.vertices.size());
            std::set<std::tuple<double, double, double>> inputs;
            for (const KerfVertex& v : both.vertices) {
                inputs.emplace(v.position.x, v.position.y, v.position.z);
            }
            std::vector<Point> theirs;
            for (const KerfVertex& v : cgal->vertices) {
                if (inputs.count({v.position.x, v.position.y, v.position.z}) == 0) {
                    theirs.push_back(v.position);
                }
            }
            // Within a few units in the last place of the pair's largest coordinate (CGAL's interval
            // is as wide as that, also about a small coordinate).
            const double close = 4.0 * std::numeric_limits<double>::epsilon() * largestCoordinate(both);
            const auto near = [close](const Point& p, const Point& q) {
                return std::fabs(p.x - q.x) <= close && std::fabs(p.y - q.y) <= close &&
                       std::fabs(p.z - q.z) <= close;
            };
            for (std::size_t v = old; v < split.vertices.size(); ++v) {
                const Point& p = split.vertices[v].position;
                EXPECT_TRUE(std::any_of(theirs.begin(), theirs.end(), [&](const Point& q) {
                    return near(p, q);
                })) << exact(p);
            }
        }
    }
}

TEST(OperandSplit, ExactContactsBecomeSharedVerticesEdgesAndCoincidentPieces) {
    // A box over a face of the other and partly beyond it (a shared face plane), with sides through the
    // other's corners.
    const KerfMesh box = [] {
        KerfMesh m = cube();
        for (KerfVertex& v : m.vertices) {
            v.position = Point(v.position.x == 0.0 ? 0.5 : 1.5, v.position.y == 0.0 ? 0.25 : 1.25,
                               v.position.z == 0.0 ? 0.0 : 0.5);
        }
        return m;
    }();
    // A tetrahedron standing on the cube's top face with one corner, from outside.
    const KerfMesh standing = meshOf({{0.5, 0.5, 1.0}, {0.2, 0.3, 1.7}, {0.8, 0.3, 1.7}, {0.5, 0.8, 1.7}},
                                     {{0, 2, 1}, {0, 3, 2}, {0, 1, 3}, {1, 2, 3}});
    // A tetrahedron lying on the top face with one edge, from outside.
    const KerfMesh lying = meshOf({{0.2, 0.5, 1.0}, {0.8, 0.5, 1.0}, {0.5, 0.3, 1.6}, {0.5, 0.8, 1.6}},
                                  {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
    const struct {
        const char* name;
        KerfMesh b;
        int welded;          // vertices of the second operand taken as the first's
        int coincident;      // triangles of the first with a coincident one of the second
        bool touches = true; // the second's vertices enter the first's triangles
    } rows[] = {
        {"a box sharing the bottom face plane", box, 0, 2},
        {"the same cube", cube(), 8, 12},
        {"a cube at a corner", cube({1, 1, 1}), 1, 0},
        {"a cube along an edge", cube({1, 1, 0}), 2, 0},
        {"a cube against a face", cube({1, 0, 0}), 4, 2},
        {"a tetrahedron standing on a corner", standing, 0, 0},
        {"a tetrahedron lying on an edge", lying, 0, 0},
    };
    const KerfMesh a = cube();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const KerfMesh split = splitPair(a, row.b);
        expectSoundSplit(split, a, row.b);
        EXPECT_EQ(split.vertices.size() + static_cast<std::size_t>(row.welded) >=
                      a.vertices.size() + row.b.vertices.size(),
                  true);
        // Vertices at one place are one vertex.
        std::map<std::tuple<double, double, double>, int> at;
        for (const KerfVertex& v : split.vertices) {
            ++at[{v.position.x, v.position.y, v.position.z}];
        }
        for (const auto& [position, count] : at) {
            EXPECT_EQ(count, 1);
        }
        // Coincident triangles: the first operand's ones lying on the second's.
        std::set<std::array<std::uint32_t, 3>> second;
        for (const auto& tri : operandPart(split, 1).triangles) {
            auto key = tri.corners;
            std::sort(key.begin(), key.end());
            second.insert(key);
        }
        int coincident = 0;
        for (const auto& tri : operandPart(split, 0).triangles) {
            auto key = tri.corners;
            std::sort(key.begin(), key.end());
            coincident += second.count(key) != 0 ? 1 : 0;
        }
        if (row.coincident > 0) {
            EXPECT_GE(coincident, row.coincident);
        } else {
            EXPECT_EQ(coincident, 0);
        }
        // Some vertex is used by both operands' triangles.
        std::vector<int> usedBy(split.vertices.size(), 0);
        for (const auto& tri : split.triangles) {
            for (const std::uint32_t c : tri.corners) {
                usedBy[c] |= 1 << (tri.triangleData.boolFlags & 1u);
            }
        }
        EXPECT_TRUE(std::count(usedBy.begin(), usedBy.end(), 3) > 0);
    }
}

TEST(OperandSplit, RoundingThatTurnsAThinPieceOverIsMended) {
    // A cube and the same cube turned 1e-5 rad about its diagonal: a crossing point of the exact
    // arrangement lies within units in the last place of a side of its triangle, so that rounding puts
    // it on that side; the split takes the point into the triangle across that side.
    const KerfMesh a = cube();
    KerfMesh b = cube();
    const double angle = 1e-5;
    const Point axis = Point(1, 1, 1) / std::sqrt(3.0);
    const Point centre(0.5, 0.5, 0.5);
    for (KerfVertex& v : b.vertices) {
        const Point p = v.position - centre;
        v.position = centre + std::cos(angle) * p + std::sin(angle) * cross(axis, p) +
                     (1.0 - std::cos(angle)) * dot(axis, p) * axis;
    }
    const KerfMesh split = splitPair(a, b);
    expectSoundSplit(split, a, b);
}

TEST(OperandSplit, VerticesAUnitInTheLastPlaceApartStayTwo) {
    // The cube and the cube with its corner (1, 1, 1) one unit in the last place further along x: the
    // two corners stay two vertices (the seven others, at identical coordinates, are one each).
    const KerfMesh a = cube();
    KerfMesh b = cube();
    const Point corner(1, 1, 1);
    const Point moved(std::nextafter(1.0, 2.0), 1, 1);
    for (KerfVertex& v : b.vertices) {
        if (v.position == corner) {
            v.position = moved;
        }
    }
    const KerfMesh split = splitPair(a, b);
    expectSoundSplit(split, a, b);
    std::map<std::tuple<double, double, double>, int> usedBy; // bit 0: first operand, bit 1: second
    for (const auto& tri : split.triangles) {
        for (const std::uint32_t c : tri.corners) {
            const Point& p = split.vertices[c].position;
            usedBy[{p.x, p.y, p.z}] |= 1 << (tri.triangleData.boolFlags & 1u);
        }
    }
    // The first's corner lies on the second's edges along y = 1 and z = 1 and is a vertex of both; the
    // second's corner is its own.
    EXPECT_EQ((usedBy[{corner.x, corner.y, corner.z}]), 3);
    EXPECT_EQ((usedBy[{moved.x, moved.y, moved.z}]), 2);
}

TEST(OperandSplit, ACornerCutOffByPointsThatRoundTogetherIsLeftOut) {
    // A thin tetrahedron whose top face (p0, p1, p2) is a unit in the last place wide at p0 and p2,
    // less a box whose face x = 0.5 cuts off its corner p1: that face meets the top face's sides p0-p1
    // and p1-p2 at (0.5, 1, 0) and (0.5, 1 + half a unit in the last place, 0), two exact points that
    // round to the same doubles and so are one vertex, on both sides next to p1. No piece of the top
    // face has area at p1: its triangulation leaves the corner out (the tetrahedron's two faces at p1
    // meet along the side from it to that vertex). The difference and the pair come out closed.
    const double above = std::nextafter(1.0, 2.0);
    const KerfMesh a = meshOf({{0, 1, 0}, {1, 1, 0}, {0, above, 0}, {0, 1, -0.9}},
                              {{0, 1, 2}, {1, 0, 3}, {2, 1, 3}, {0, 2, 3}});
    KerfMesh b = cube(); // stretched to [0.5, 2] x [0, 2] x [-2, 1]
    for (KerfVertex& v : b.vertices) {
        v.position = Point(0.5 + 1.5 * v.position.x, 2 * v.position.y, -2 + 3 * v.position.z);
    }
    for (const BooleanOperation operation : {BooleanOperation::Difference, BooleanOperation::Pair}) {
        SCOPED_TRACE(booleanOperationName(operation));
        std::pair<KerfMesh, KerfMesh> results;
        ASSERT_NO_THROW(results = runBooleanEntry(operation, a, b));
        EXPECT_TRUE(isClosedEdgeManifold(results.first));
        const auto corner = std::find_if(results.first.vertices.begin(), results.first.vertices.end(),
                                         [](const KerfVertex& v) { return v.position == Point(0.5, 1, 0); });
        EXPECT_NE(corner, results.first.vertices.end());
        if (operation == BooleanOperation::Pair) {
            EXPECT_TRUE(isClosedEdgeManifold(results.second));
        }
    }
}

TEST(OperandSplit, ThinPiecesOnBothSidesOfAnEdgeThatRoundTogetherCancel) {
    // A prism whose ridge runs along z at (3, 0), its two side faces falling away from it, cut from
    // below it by the box face y = 2^-56: the face meets the two diagonals of the side faces (both
    // ending at the ridge's top corner) at (3 - 2^-56, 2^-56, 1 - 2^-56) and (3 + 2^-56, 2^-56,
    // 1 - 2^-56), distinct exact points that round to the same doubles (3, 2^-56, 1), one vertex. The
    // thin pieces between that vertex and the ridge, one in each side face, then come out on the same
    // three vertices facing apart (likewise at the bottom corner); they cancel, and the difference and
    // the pair come out closed manifolds.
    const double y = std::ldexp(1.0, -56);
    const KerfMesh prism =
        meshOf({{2, 1, 0}, {3, 0, 0}, {4, 1, 0}, {2, 1, 1}, {3, 0, 1}, {4, 1, 1}},
               {{0, 2, 1}, {3, 4, 5}, {0, 1, 4}, {0, 4, 3}, {1, 2, 4}, {2, 5, 4}, {0, 3, 5}, {0, 5, 2}});
    KerfMesh box = cube(); // stretched to [0, 6] x [-2, y] x [-1, 2]
    for (KerfVertex& v : box.vertices) {
        v.position = Point(6 * v.position.x, v.position.y > 0.5 ? y : -2.0, -1 + 3 * v.position.z);
    }
    const KerfMesh& slab = box;
    for (const auto& [a, b] : {std::pair{&slab, &prism}, std::pair{&prism, &slab}}) {
        for (const BooleanOperation operation : {BooleanOperation::Difference, BooleanOperation::Pair}) {
            SCOPED_TRACE(booleanOperationName(operation));
            std::pair<KerfMesh, KerfMesh> results;
            ASSERT_NO_THROW(results = runBooleanEntry(operation, *a, *b));
            EXPECT_TRUE(isClosedEdgeManifold(results.first));
            if (operation == BooleanOperation::Pair) {
                EXPECT_TRUE(isClosedEdgeManifold(results.second));
            }
        }
    }
}

TEST(OperandSplit, TrianglesWithoutAreaAreRefused) {
    KerfMesh flat = cube({3, 3, 3});
    flat.vertices.push_back(KerfVertex{{3.5, 3.5, 3.5}});
    flat.vertices.push_back(KerfVertex{{3.6, 3.6, 3.6}});
    flat.vertices.push_back(KerfVertex{{3.7, 3.7, 3.7}});
    const auto n = static_cast<std::uint32_t>(flat.vertices.size());
    KerfMesh::Tri tri;
    tri.corners = {n - 3, n - 2, n - 1};
    flat.triangles.push_back(tri);
    KerfMesh mesh = joined(cube(), markedAsSecond(flat));
    const KerfMesh before = mesh;
    OrvikTest::StreamCapture capture(std::cerr);
    EXPECT_THROW(mesh.splitAtIntersections(true), KerfError);
    EXPECT_NE(capture.text().find("a triangle without area"), std::string::npos);
    EXPECT_EQ(meshText(mesh), meshText(before));
}

} // namespace operandsplit_test
