// The intersection points of the search against an independent exact computation (CGAL's exact
// constructions): for pairs of closed surfaces in general position at several scales, the first attempt
// succeeds, every segment is closed, and every copy of every marker lies within 3 units in the last place
// of the exact point of its edge and triangle, or of its three triangles, at the quantized positions the
// search used.
#include "kerf/isct/isctproblem.h"
#include "kerf/random.h"

#include "exactpoints.h"
#include "isctfixtures.h"
#include "meshfixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/testpaths.h"

namespace isctexact_test {

using namespace OrvikKerf;
using namespace OrvikKerfTest;

// The three corners of a triangle at the quantized positions.
std::array<Vec3<double>, 3> cornersOf(const IsctProblem& problem, const TopoTri* t) {
    return {problem.quantizedPosition(t->vertices[0]), problem.quantizedPosition(t->vertices[1]),
            problem.quantizedPosition(t->vertices[2])};
}

// The number of steps from value to the nearest double on either side of the exact number (0 when
// value is one of them), given the interval between those two doubles.
int ulpsFrom(double value, const std::pair<double, double>& bounds) {
    int steps = 0;
    double x = value;
    while (steps < 1000 && (x < bounds.first || x > bounds.second)) {
        x = std::nextafter(x, x < bounds.first ? bounds.first : bounds.second);
        ++steps;
    }
    return steps;
}

// The exact point of a marker at the quantized positions (exactpoints.h), each coordinate as the
// interval between its nearest doubles.
CoordinateIntervals exactPointOf(const IsctProblem& problem, const GluePointMarker& marker) {
    if (marker.isEdgeTri) {
        const std::optional<CoordinateIntervals> point =
            exactLinePlanePoint({problem.quantizedPosition(marker.edge->vertices[0]),
                                 problem.quantizedPosition(marker.edge->vertices[1])},
                                cornersOf(problem, marker.tris[0]));
        EXPECT_TRUE(point.has_value()) << "the edge's line does not cross the plane in one point";
        return point.value_or(CoordinateIntervals{});
    }
    const std::optional<CoordinateIntervals> point =
        exactPlanesPoint({cornersOf(problem, marker.tris[0]), cornersOf(problem, marker.tris[1]),
                          cornersOf(problem, marker.tris[2])});
    EXPECT_TRUE(point.has_value()) << "the three planes do not meet in one point";
    return point.value_or(CoordinateIntervals{});
}

struct Pair {
    const char* name;
    std::function<KerfMesh()> make;
};

TEST(IsctExact, PointsOfGeneralPositionPairsAreWithinThreeUlps) {
    const std::vector<Pair> pairs = {
        {"cube and offset cube",
         [] {
             return joined(cube(), cube({0.43, 0.29, 0.17}));
         }},
        {"cube and icosphere",
         [] {
             return joined(cube(), icosphere({0.9, 0.45, 0.55}, 0.5, 2));
         }},
        {"crossing tows",
         [] {
             return joined(towPrism(0, 2.0, 0.5, 0.15, 0.1, 0.0, 11, 8),
                           towPrism(1, 2.0, 0.5, 0.15, 0.1, 0.12, 11, 8));
         }},
        {"tows through a sphere",
         [] {
             return joined(joined(towPrism(0, 2.0, 0.5, 0.15, 0.1, 0.0, 11, 8),
                                  towPrism(1, 2.0, 0.5, 0.15, 0.1, 0.12, 11, 8)),
                           icosphere({0.05, -0.1, 0.07}, 0.4, 2));
         }},
    };
    for (const double scale : {1e-3, 1.0, 1e3}) {
        for (const Pair& pair : pairs) {
            SCOPED_TRACE(std::string(pair.name) + " at scale " + std::to_string(scale));
            KerfMesh mesh = scaled(pair.make(), scale);
            seedRandom();
            IsctProblem problem(mesh);
            problem.findAllIntersections();
            EXPECT_EQ(problem.attemptsMade(), 1u);
            ASSERT_GT(problem.gluePoints.size(), 0u);

            problem.triangleProblems.forEach([](TriangleProblem* p) {
                for (const IsctEdgeType* segment : p->isctEdges) {
                    EXPECT_NE(segment->ends[0], nullptr);
                    EXPECT_NE(segment->ends[1], nullptr);
                }
            });

            int triples = 0;
            int worst = 0;
            problem.gluePoints.forEach([&](GluePointMarker* marker) {
                triples += marker->isEdgeTri ? 0 : 1;
                EXPECT_EQ(marker->copies.size(), marker->isEdgeTri ? 1 + marker->edge->triangles.size() : 3u);
                const CoordinateIntervals exact = exactPointOf(problem, *marker);
                for (const IsctVertType* copy : marker->copies) {
                    const int ulps =
                        std::max({ulpsFrom(copy->position.x, exact[0]), ulpsFrom(copy->position.y, exact[1]),
                                  ulpsFrom(copy->position.z, exact[2])});
                    worst = std::max(worst, ulps);
                    EXPECT_LE(ulps, 3) << OrvikKerfTest::exact(copy->position);
                }
            });
            EXPECT_LE(worst, 3);
            if (std::string(pair.name) == "tows through a sphere") {
                EXPECT_GT(triples, 0); // the sphere passes where the tows cross
            }
        }
    }
}

// Every copy of every marker within 3 ulp of its exact point; the number of markers.
std::uint32_t expectExactPoints(IsctProblem& problem) {
    problem.gluePoints.forEach([&](GluePointMarker* marker) {
        const CoordinateIntervals exact = exactPointOf(problem, *marker);
        for (const IsctVertType* copy : marker->copies) {
            EXPECT_LE(std::max({ulpsFrom(copy->position.x, exact[0]), ulpsFrom(copy->position.y, exact[1]),
                                ulpsFrom(copy->position.z, exact[2])}),
                      3);
        }
    });
    return problem.gluePoints.size();
}

// The tows of the example cell, as the tow files give them (planar end caps fanned into triangles): the
// four apart have no intersection; with the wefts lifted into the warps they cross.
TEST(IsctExact, TowsOfTheExampleCell) {
    const std::string dir = OrvikTest::source_dir() + "/examples/";
    std::vector<KerfMesh> tows;
    for (const char* name : {"tow1.qyv", "tow2.qyv", "tow3.qyv", "tow4.qyv"}) {
        tows.push_back(towFileSurface(dir + name));
        ASSERT_EQ(tows.back().triangles.size(), 12u * 12u * 2u + 2u * 10u) << name;
    }
    {
        KerfMesh cell = joined(joined(tows[0], tows[1]), joined(tows[2], tows[3]));
        seedRandom();
        IsctProblem problem(cell);
        problem.findAllIntersections();
        EXPECT_EQ(problem.gluePoints.size(), 0u);
    }
    for (const double lift : {0.2, -0.2}) {
        SCOPED_TRACE(lift);
        KerfMesh cell = joined(joined(tows[0], tows[1]),
                               joined(translated(tows[2], {0, lift, 0}), translated(tows[3], {0, lift, 0})));
        seedRandom();
        IsctProblem problem(cell);
        problem.findAllIntersections();
        EXPECT_GE(problem.attemptsMade(), 1u);
        EXPECT_GT(expectExactPoints(problem), 0u);
        problem.triangleProblems.forEach([](TriangleProblem* p) {
            for (const IsctEdgeType* segment : p->isctEdges) {
                EXPECT_NE(segment->ends[1], nullptr);
            }
        });
    }
}

} // namespace isctexact_test
