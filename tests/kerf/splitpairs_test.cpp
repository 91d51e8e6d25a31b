// The split of whole meshes at their intersections (Mesh::splitAtIntersections): pairs of closed
// surfaces in general position at several scales, checked independently of the engine (exact pair
// tests with CGAL), and the split's promises on what it leaves alone.
#include "kerf/isct/isctproblem.h"
#include "kerf/isct/planartriangulation.h"
#include "kerf/quantization.h"
#include "kerf/random.h"
#include "kerf/report.h"

#include "isctfixtures.h"
#include "meshfixtures.h"
#include "splitchecks.h"
#include "support/childprocess.h"
#include "support/sanitizers.h"
#include "support/streamcapture.h"
#include "support/testpaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace splitpairs_test {

using namespace OrvikKerf;
using namespace OrvikKerfTest;

struct Pair {
    const char* name;
    std::function<KerfMesh()> first;
    std::function<KerfMesh()> second;
};

const std::vector<Pair>& generalPositionPairs() {
    static const std::vector<Pair> pairs = {
        {"cube and offset cube", [] { return cube(); },
         [] {
             return cube({0.43, 0.29, 0.17});
         }},
        {"cube and icosphere", [] { return cube(); },
         [] {
             return icosphere({0.9, 0.45, 0.55}, 0.5, 2);
         }},
        {"crossing tows", [] { return towPrism(0, 2.0, 0.5, 0.15, 0.1, 0.0, 11, 8); },
         [] { return towPrism(1, 2.0, 0.5, 0.15, 0.1, 0.12, 11, 8); }},
        {"tows through a sphere",
         [] {
             return joined(towPrism(0, 2.0, 0.5, 0.15, 0.1, 0.0, 11, 8),
                           towPrism(1, 2.0, 0.5, 0.15, 0.1, 0.12, 11, 8));
         },
         [] {
             return icosphere({0.05, -0.1, 0.07}, 0.4, 2);
         }},
    };
    return pairs;
}

// Bit-exact text of every record of a mesh.
std::vector<std::string> recordsOf(const KerfMesh& mesh) {
    std::vector<std::string> records;
    for (const KerfVertex& v : mesh.vertices) {
        records.push_back(exact(v.position));
    }
    for (const KerfMesh::Tri& t : mesh.triangles) {
        records.push_back(std::to_string(t.corners[0]) + " " + std::to_string(t.corners[1]) + " " +
                          std::to_string(t.corners[2]) + " " + std::to_string(t.triangleData.boolFlags));
    }
    return records;
}

// What one parent and its pieces measure.
struct ParentAreas {
    std::uint32_t parent;
    double parentArea;    // at the mesh's own positions
    double perimeter;     // at the mesh's own positions
    double piecesArea;    // the pieces at the positions of the split mesh
    double problemArea;   // the parent at the search's quantized positions
    double problemPieces; // the pieces at the positions the triangulation used
    bool oriented;        // every piece turns as its parent (at the search's positions)
    Vec3<double> normal;  // the parent's normal at the search's positions
};

// Slow (10 to 15 s: four pairs at three scales, split in steps and at once, each split checked with
// CGAL's exact crossing test). The scales 1e-3 and 1e3 (not powers of two, so every coordinate's digits
// change) show that the grid, which follows the pair's largest coordinate, the pieces' areas and the
// markers hold at other magnitudes; at scale 1 alone a grid or a bound fixed to unit sizes passes. The
// sanitized program (OrvikTest::kSanitized) splits each pair at scale 1 only and leaves CGAL's crossing
// test out: there the test is after memory faults and undefined behaviour in the split, which one scale
// reaches, and CGAL's exact arithmetic (an allocation per number) took nearly all of its two and a half
// minutes.
TEST(SplitAtIntersections, GeneralPositionPairs) {
    const std::vector<double> scales =
        OrvikTest::kSanitized ? std::vector<double>{1.0} : std::vector<double>{1e-3, 1.0, 1e3};
    for (const double scale : scales) {
        for (const Pair& pair : generalPositionPairs()) {
            SCOPED_TRACE(std::string(pair.name) + " at scale " + std::to_string(scale));
            const KerfMesh original =
                joined(scaled(pair.first(), scale), markedAsSecond(scaled(pair.second(), scale)));

            ASSERT_TRUE(operandPart(original, 0).isClosedSurface());
            ASSERT_TRUE(operandPart(original, 1).isClosedSurface());

            // The steps one by one, to see the markers and each parent's pieces.
            KerfMesh stepped = original;
            std::vector<ParentAreas> areas;
            std::uint32_t markers = 0;
            {
                seedRandom();
                IsctProblem problem(stepped);
                problem.findAllIntersections();
                markers = problem.gluePoints.size();
                problem.triangleProblems.forEach([&](TriangleProblem* p) {
                    const auto& c = original.triangles[p->the_tri->index].corners;
                    ParentAreas entry{
                        p->the_tri->index,
                        triangleArea(original.vertices[c[0]].position, original.vertices[c[1]].position,
                                     original.vertices[c[2]].position),
                        length(original.vertices[c[1]].position - original.vertices[c[0]].position) +
                            length(original.vertices[c[2]].position - original.vertices[c[1]].position) +
                            length(original.vertices[c[0]].position - original.vertices[c[2]].position),
                        0.0,
                        triangleArea(problem.quantizedPosition(p->the_tri->vertices[0]),
                                     problem.quantizedPosition(p->the_tri->vertices[1]),
                                     problem.quantizedPosition(p->the_tri->vertices[2])),
                        0.0,
                        true,
                        triangleNormal(problem.quantizedPosition(p->the_tri->vertices[0]),
                                       problem.quantizedPosition(p->the_tri->vertices[1]),
                                       problem.quantizedPosition(p->the_tri->vertices[2]))};
                    areas.push_back(entry);
                });
                problem.retriangulateAll();
                std::size_t next = 0;
                problem.triangleProblems.forEach([&](TriangleProblem* p) {
                    ParentAreas& entry = areas[next++];
                    const Vec3<double> parentNormal = entry.normal; // the parent has left the topology
                    EXPECT_GT(p->pieces.size(), 0u);
                    for (const GenericTriType* piece : p->pieces) {
                        const auto& v = piece->vertices;
                        entry.problemPieces += triangleArea(v[0]->position, v[1]->position, v[2]->position);
                        entry.oriented = entry.oriented &&
                                         dot(triangleNormal(v[0]->position, v[1]->position, v[2]->position),
                                             parentNormal) > 0.0;
                        const auto& corners = stepped.triangles[piece->meshTri->index].corners;
                        entry.piecesArea += triangleArea(stepped.vertices[corners[0]].position,
                                                         stepped.vertices[corners[1]].position,
                                                         stepped.vertices[corners[2]].position);
                    }
                });
                problem.commitChanges();
            }

            KerfMesh mesh = original;
            seedRandom();
            mesh.splitAtIntersections();
            EXPECT_EQ(recordsOf(mesh), recordsOf(stepped)) << "the split differs from its steps";

            EXPECT_GT(markers, 0u);
            EXPECT_EQ(mesh.vertices.size(), original.vertices.size() + markers);
            for (std::size_t i = 0; i < original.vertices.size(); ++i) {
                ASSERT_EQ(exact(mesh.vertices[i].position), exact(original.vertices[i].position))
                    << "vertex " << i;
            }
            EXPECT_TRUE(operandPart(mesh, 0).isClosedSurface());
            EXPECT_TRUE(operandPart(mesh, 1).isClosedSurface());
            if (!OrvikTest::kSanitized) {
                const std::vector<std::string> faults = crossingTriangles(mesh);
                EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();
            }

            // The pieces tile their parent in the geometry the split computed with (the search's quantized,
            // perturbed positions). In the split mesh the old vertices keep their own positions while
            // the new ones lie on the perturbed geometry, at most 17 grid steps per coordinate off
            // (16 of perturbation, 1 of quantization): the area differs by at most that much times
            // the perimeter.
            const double maxShift = 17.0 * std::sqrt(3.0) * shrink();
            double worst = 0.0;
            double worstInMesh = 0.0;
            for (const ParentAreas& entry : areas) {
                SCOPED_TRACE("parent " + std::to_string(entry.parent));
                EXPECT_TRUE(entry.oriented);
                EXPECT_NEAR(entry.problemPieces, entry.problemArea, 1e-8 * entry.problemArea);
                EXPECT_NEAR(entry.piecesArea, entry.parentArea, entry.perimeter * maxShift);
                worst =
                    std::max(worst, std::fabs(entry.problemPieces - entry.problemArea) / entry.problemArea);
                worstInMesh = std::max(worstInMesh, std::fabs(entry.piecesArea - entry.parentArea) /
                                                        (entry.perimeter * maxShift));
            }
            std::cout << pair.name << " at " << scale << ": " << markers << " markers, " << areas.size()
                      << " parents, largest relative area difference " << worst << ", in the split mesh "
                      << worstInMesh << " of the bound\n";
        }
    }
}

// The tows of the example cell as their files give them (planar end caps fanned into triangles), the
// wefts lifted into the warps. Warps and wefts also touch where they reach the cell's faces, at
// positions a few units in the last place apart, far below the grid step: such contacts are decided
// on the quantized, perturbed positions, so the split promises no crossing there, not at the old
// vertices' own positions. Checked: the split equals its steps, warps and wefts each stay closed, one
// new vertex per marker, and with the old vertices at the positions the search used no two triangles
// cross.
TEST(SplitAtIntersections, TowsOfTheExampleCell) {
    const std::string dir = OrvikTest::source_dir() + "/examples/";
    std::vector<KerfMesh> tows;
    for (const char* name : {"tow1.qyv", "tow2.qyv", "tow3.qyv", "tow4.qyv"}) {
        tows.push_back(towFileSurface(dir + name));
        ASSERT_TRUE(tows.back().isClosedSurface()) << name;
    }
    for (const double lift : {0.2, -0.2}) {
        SCOPED_TRACE(lift);
        const KerfMesh original = joined(
            joined(tows[0], tows[1]),
            markedAsSecond(joined(translated(tows[2], {0, lift, 0}), translated(tows[3], {0, lift, 0}))));
        KerfMesh stepped = original;
        std::vector<Vec3<double>> searched(original.vertices.size());
        std::uint32_t markers = 0;
        {
            seedRandom();
            IsctProblem problem(stepped);
            problem.findAllIntersections();
            markers = problem.gluePoints.size();
            problem.vertexPool.forEach(
                [&](TopoVert* v) { searched[v->index] = problem.quantizedPosition(v); });
            problem.retriangulateAll();
            problem.commitChanges();
        }
        KerfMesh mesh = original;
        seedRandom();
        mesh.splitAtIntersections();
        EXPECT_EQ(recordsOf(mesh), recordsOf(stepped)) << "the split differs from its steps";
        EXPECT_GT(markers, 0u);
        EXPECT_EQ(mesh.vertices.size(), original.vertices.size() + markers);
        EXPECT_TRUE(operandPart(mesh, 0).isClosedSurface());
        EXPECT_TRUE(operandPart(mesh, 1).isClosedSurface());
        for (std::size_t i = 0; i < searched.size(); ++i) {
            stepped.vertices[i].position = searched[i];
        }
        const std::vector<std::string> faults = crossingTriangles(stepped);
        EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();
    }
}

// ---- Orders ----

// The split of crossing tows with a cube through a sphere, as text (exact positions, corners, flags).
std::string splitDump() {
    KerfMesh mesh = joined(
        joined(towPrism(0, 2.0, 0.5, 0.15, 0.1, 0.0, 11, 8), towPrism(1, 2.0, 0.5, 0.15, 0.1, 0.12, 11, 8)),
        markedAsSecond(joined(scaled(cube({-0.5, -0.5, -0.5}), 0.6), icosphere({0.1, 0.05, 0.0}, 0.38, 2))));
    seedRandom();
    mesh.splitAtIntersections();
    std::string text;
    for (const std::string& record : recordsOf(mesh)) {
        text += record + "\n";
    }
    return text;
}

constexpr const char* SPLIT_DUMP_VARIABLE = "ORVIK_KERF_SPLIT_DUMP";

// In a child run of this program (before main): writes the dump to the file the variable names.
[[maybe_unused]] const bool childSplitDumped = OrvikTest::child_text_job(SPLIT_DUMP_VARIABLE, &splitDump);

// No order of the split depends on memory addresses: the same records in two runs and in another
// process (whose addresses differ).
TEST(SplitAtIntersections, SameSplitInTwoRunsAndTwoProcesses) {
    const std::string first = splitDump();
    EXPECT_GT(first.size(), 10000u);
    EXPECT_EQ(splitDump(), first);

    const OrvikTest::ChildText other = OrvikTest::text_from_child(SPLIT_DUMP_VARIABLE);
    ASSERT_TRUE(other.process.exited(0)) << other.process.describe();
    EXPECT_EQ(other.text, first);
}

// The exact crossing check itself: what it must report and what it must let pass, for each way two
// triangles can meet (apart, in a shared vertex, along a shared edge, or more than that).
TEST(SplitChecks, CrossingTrianglesVerdicts) {
    struct Case {
        const char* name;
        KerfMesh mesh;
        const char* fault; // a part of the one expected line; nullptr when none is expected
    };
    const std::vector<Case> cases = {
        {"apart",
         meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, {{0, 1, 2}, {3, 4, 5}}),
         nullptr},
        {"crossing without a shared vertex",
         meshOf({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.5, 0.5, -1}, {0.6, 0.5, 1}, {0.5, 0.6, 1}},
                {{0, 1, 2}, {3, 4, 5}}),
         "intersect"},
        {"a shared vertex only",
         meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 1}, {0, -1, 1}}, {{0, 1, 2}, {0, 3, 4}}), nullptr},
        {"a shared vertex and a crossing",
         meshOf({{0, 0, 0}, {2, 0.1, 0.05}, {0.1, 2, -0.05}, {0.7, 0.8, -1}, {0.75, 0.7, 1.1}},
                {{0, 1, 2}, {0, 3, 4}}),
         "meet in more than their shared vertex"},
        {"a shared edge only",
         meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, -1, 0.2}}, {{0, 1, 2}, {1, 0, 3}}), nullptr},
        {"a shared edge, folded onto each other",
         meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, 0.5, 0}}, {{0, 1, 2}, {1, 0, 3}}),
         "meet in more than their shared edge"},
        {"the same corners", meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 1}}),
         "are the same"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> faults = crossingTriangles(c.mesh);
        if (c.fault == nullptr) {
            EXPECT_TRUE(faults.empty()) << faults.front();
        } else {
            ASSERT_EQ(faults.size(), 1u);
            EXPECT_NE(faults.front().find(c.fault), std::string::npos) << faults.front();
        }
    }
}

} // namespace splitpairs_test
