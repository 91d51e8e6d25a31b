// Operands the entry functions refuse beyond a malformed record (booleans_entry_test.cpp): a record of
// two overlapping cubes, an edge of three triangles, a face listed twice, a two-sided sheet, two cubes
// using one vertex, two cubes touching in a corner, as either operand of every entry function; shells
// facing the wrong way for their nesting, refused by the booleans, and shells nested or apart the
// right way, taken; and vertices no triangle uses, which change no result.
#include "kerf/booleanfixtures.h"
#include "kerf/cgalreference.h"

#include "kerf/kerf.h"
#include "kerf/report.h"
#include "kerf/surfacecheck.h"

#include "support/scratchdir.h"
#include "support/streamcapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace booleans_operands_test {

using namespace OrvikKerf;
using namespace OrvikKerfTest;

const std::vector<BooleanEntryFunction> ENTRY_FUNCTIONS = [] {
    std::vector<BooleanEntryFunction> entries = booleanEntryFunctions();
    entries.push_back({"resolveMeshIntersections", resolveMeshIntersections});
    return entries;
}();

// The bad operands: a unit cube spoilt, each in its own way, and the fault the refusal names.
struct BadOperand {
    const char* name;
    KerfMesh mesh;
    std::string fault;  // the refusal's text after "() was given "
    Point point;        // the point it names
    std::string detail; // when given, the fault's words before the point
};

// The mesh with the vertex `from` replaced by `to` in every triangle (`from` left unused).
KerfMesh merged(KerfMesh mesh, std::uint32_t from, std::uint32_t to) {
    for (KerfMesh::Tri& tri : mesh.triangles) {
        for (std::uint32_t& corner : tri.corners) {
            corner = corner == from ? to : corner;
        }
    }
    return mesh;
}

std::vector<BadOperand> badOperands() {
    KerfMesh fin = cube();
    fin.vertices.push_back(KerfVertex{Point(0.5, -1.0, -1.0)});
    fin.triangles.push_back(KerfMesh::Tri{{}, {0, 1, 8}}); // a fin on the edge (0,0,0)-(1,0,0)
    KerfMesh repeated = cube();
    repeated.triangles.push_back(repeated.triangles[3]);
    KerfMesh sheet = cube();
    for (const Point& p : {Point(3, 0, 0), Point(4, 0, 0), Point(3, 1, 0)}) {
        sheet.vertices.push_back(KerfVertex{p});
    }
    sheet.triangles.push_back(KerfMesh::Tri{{}, {8, 9, 10}});
    sheet.triangles.push_back(KerfMesh::Tri{{}, {8, 10, 9}});
    return {
        {"two overlapping cubes in one record", joined(cube(), cube({0.31, 0.27, 0.43})),
         "a mesh that crosses itself", Point(), ""},
        {"an edge of three triangles", fin, "a mesh that is not a manifold surface", Point(0.5, 0.0, 0.0),
         ""},
        {"a face listed twice", repeated, "a mesh that is not a manifold surface",
         Point(1.0, 1.0 / 3.0, 2.0 / 3.0), ""},
        {"a two-sided sheet", sheet, "a mesh that is not a manifold surface",
         Point(10.0 / 3.0, 1.0 / 3.0, 0.0), ""},
        // The first cube's corner (1, 1, 1) is the second's first corner.
        {"two cubes using one vertex", merged(joined(cube(), cube({1, 1, 1})), 8, 7),
         "a mesh that is not a manifold surface", Point(1, 1, 1),
         "a vertex joining 2 separate fans of triangles"},
        // The same with a vertex each: the corners touch.
        {"two cubes touching in a corner, a vertex each", joined(cube(), cube({1, 1, 1})),
         "a mesh that crosses itself", Point(1, 1, 1), ""},
    };
}

// Calls the entry function with `spoilt` as its operand `which` (0 the first) and `other` as the other,
// into `out`; returns the text of the refusal (empty, a failure added, when nothing is thrown), having
// checked that the refusal is the only report.
std::string refusalOf(const BooleanEntryFunction& entry, int which, const KerfMesh& spoilt,
                      const KerfMesh& other, OwnedKerfRecord& out) {
    OwnedKerfRecord spoiltRecord = storedRecord(spoilt);
    OwnedKerfRecord otherRecord = storedRecord(other);
    OrvikTest::StreamCapture capture(std::cerr);
    try {
        entry.call_with(which, spoiltRecord.get(), otherRecord.get(), out.get());
        ADD_FAILURE() << "nothing thrown";
    } catch (const KerfError& e) {
        const std::string what = e.what();
        EXPECT_EQ(capture.text(), what + "\n");
        return what;
    }
    return {};
}

TEST(KerfOperands, EveryEntryFunctionRefusesABadOperandNamingItAndAPoint) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    const KerfMesh good = icosphere({0.9, 0.6, 0.55}, 0.45, 2);
    for (const auto& entry : ENTRY_FUNCTIONS) {
        for (const BadOperand& bad : badOperands()) {
            for (int which = 0; which < 2; ++which) {
                SCOPED_TRACE(std::string(entry.name) + ", " + bad.name +
                             (which == 0 ? ", first" : ", second"));
                OwnedKerfRecord out;
                const std::string what = refusalOf(entry, which, bad.mesh, good, out);
                if (!what.empty()) {
                    const std::string expected = std::string(entry.name) + "() was given " + bad.fault +
                                                 " as its " + (which == 0 ? "first" : "second") +
                                                 " operand: ";
                    EXPECT_NE(what.find(expected), std::string::npos) << what;
                    if (!bad.detail.empty()) {
                        EXPECT_NE(what.find(expected + bad.detail + " at " + pointText(bad.point) + "."),
                                  std::string::npos)
                            << what;
                    } else if (bad.point != Point()) {
                        EXPECT_NE(what.find(" at " + pointText(bad.point) + "."), std::string::npos) << what;
                    } else {
                        EXPECT_NE(what.find(" at ("), std::string::npos) << what;
                    }
                }
                EXPECT_EQ(out.get().triangle_indices, nullptr);
                EXPECT_EQ(out.get().triangle_count, 0u);
            }
        }
    }
}

TEST(KerfOperands, BothBadOperandsAreRefusedFirstOperandFirst) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    const std::vector<BadOperand> bad = badOperands();
    OwnedKerfRecord first = storedRecord(bad[1].mesh);
    OwnedKerfRecord second = storedRecord(bad[0].mesh);
    OwnedKerfRecord out;
    OrvikTest::StreamCapture capture(std::cerr);
    try {
        booleanDifference(first.get(), second.get(), out.get());
        ADD_FAILURE() << "nothing thrown";
    } catch (const KerfError& e) {
        EXPECT_NE(std::string(e.what()).find("not a manifold surface as its first operand"),
                  std::string::npos);
        EXPECT_EQ(capture.text(), std::string(e.what()) + "\n");
    }
}

TEST(KerfOperands, IsSolidReportsASurfaceThatIsNotManifold) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    for (const BadOperand& bad : badOperands()) {
        SCOPED_TRACE(bad.name);
        OwnedKerfRecord record = storedRecord(bad.mesh);
        OrvikTest::StreamCapture capture(std::cerr);
        EXPECT_FALSE(isSolid(record.get()));
        if (bad.fault == "a mesh that crosses itself") {
            EXPECT_NE(capture.text().find("isSolid() was given a self-intersecting mesh"), std::string::npos);
        } else {
            EXPECT_NE(capture.text().find("isSolid() was given a mesh that is not a manifold surface: "),
                      std::string::npos)
                << capture.text();
        }
    }
}

// Operands whose shells face the wrong way for their nesting, refused by the booleans as either
// operand with the shell's fault and its first corner; resolveMeshIntersections, which takes open and
// inward surfaces, takes them.
TEST(KerfOperands, BooleansRefuseAShellFacingTheWrongWay) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    const KerfMesh outer = scaled(cube(), 5.0);
    const KerfMesh voidShell = flipped(translated(scaled(cube(), 3.0), {1, 1, 1}));
    const KerfMesh good = icosphere({0.9, 0.6, 0.55}, 0.45, 2);
    const struct {
        const char* name;
        KerfMesh mesh;
        std::string fault; // the fault's words and point
    } rows[] = {
        {"an outward cube inside an outward cube", joined(outer, translated(cube(), {2, 2, 2})),
         "an outward shell inside 1 other shell (a void must face inward) at (2, 2, 2)."},
        {"the inner cube listed first", joined(translated(cube(), {2, 2, 2}), outer),
         "an outward shell inside 1 other shell (a void must face inward) at (2, 2, 2)."},
        // Flipped, a cube's first triangle starts at its corner (0, 0, 1).
        {"an inward cube beside a larger outward one", joined(outer, flipped(cube({7, 0, 0}))),
         "an inward shell inside no other shell (a solid must face outward) at (7, 0, 1)."},
        {"an inward island in a void",
         joined(joined(outer, voidShell), flipped(translated(cube(), {2, 2, 2}))),
         "an inward shell inside 2 other shells (a solid must face outward) at (2, 2, 3)."},
    };
    for (const auto& row : rows) {
        for (const auto& entry : booleanEntryFunctions()) {
            for (int which = 0; which < 2; ++which) {
                SCOPED_TRACE(std::string(entry.name) + ", " + row.name +
                             (which == 0 ? ", first" : ", second"));
                OwnedKerfRecord out;
                const std::string what = refusalOf(entry, which, row.mesh, good, out);
                if (!what.empty()) {
                    const std::string expected =
                        std::string(entry.name) +
                        "() was given a mesh with a shell facing the wrong way as its " +
                        (which == 0 ? "first" : "second") + " operand: " + row.fault;
                    EXPECT_EQ(what.substr(what.find(": ") + 2), expected);
                }
                EXPECT_EQ(out.get().triangle_indices, nullptr);
            }
        }
        SCOPED_TRACE(std::string("resolveMeshIntersections, ") + row.name);
        OwnedKerfRecord first = storedRecord(row.mesh);
        OwnedKerfRecord second = storedRecord(good);
        OwnedKerfRecord out;
        resolveMeshIntersections(first.get(), second.get(), out.get());
        EXPECT_EQ(out.get().triangle_count, row.mesh.triangles.size() + good.triangles.size());
    }
}

// Operands of several shells, each facing the way its place demands (apart, a void, an island in a
// void, a cube in the box of an octahedron but outside it, a void in the octahedron that a ray from its
// corner leaves through the octahedron's corner), with a second solid crossing them or apart: every
// boolean, either way round, gives a closed surface of the volume the operands' volumes (vA, vB) and
// that of their intersection (vI) make.
TEST(KerfOperands, ShellsNestedOrApartTheRightWayAreTaken) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    const KerfMesh outer = scaled(cube(), 5.0);
    const KerfMesh voidShell = flipped(translated(scaled(cube(), 3.0), {1, 1, 1}));
    const KerfMesh octahedron =
        meshOf({{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}},
               {{1, 3, 5}, {0, 5, 3}, {1, 4, 3}, {0, 3, 4}, {1, 5, 2}, {0, 2, 5}, {1, 2, 4}, {0, 4, 2}});
    const KerfMesh speck = translated(scaled(cube(), 0.1), {-0.5, 0, 0});
    const struct {
        const char* name;
        KerfMesh a;
        KerfMesh b;
        double vA;
        double vB;
        double vI;
    } rows[] = {
        {"two cubes apart", joined(cube(), cube({3, 0, 0})), cube({0.5, 0.25, 0.125}), 2.0, 1.0,
         0.5 * 0.75 * 0.875},
        {"a cube with a void", joined(scaled(cube(), 3.0), flipped(cube({1, 1, 1}))), cube({2.5, 1.2, 1.3}),
         26.0, 1.0, 0.5},
        {"an island in a void", joined(joined(outer, voidShell), translated(cube(), {2, 2, 2})),
         cube({2.5, 2.2, 2.3}), 99.0, 1.0, 0.5 * 0.8 * 0.7},
        {"a cube in the octahedron's box, outside it",
         joined(octahedron, translated(scaled(cube(), 0.1), {0.6, 0.6, 0.3})), cube({5, 0, 0}),
         4.0 / 3.0 + 1e-3, 1.0, 0.0},
        {"a void in the octahedron", joined(octahedron, flipped(speck)), cube({5, 0, 0}), 4.0 / 3.0 - 1e-3,
         1.0, 0.0},
    };
    const BooleanOperation operations[] = {BooleanOperation::Union, BooleanOperation::Difference,
                                           BooleanOperation::Intersection, BooleanOperation::Xor,
                                           BooleanOperation::Pair};
    for (const auto& row : rows) {
        for (const BooleanOperation operation : operations) {
            for (int which = 0; which < 2; ++which) {
                SCOPED_TRACE(std::string(row.name) + ", " + booleanOperationName(operation) +
                             (which == 0 ? ", first" : ", second"));
                const double mine = which == 0 ? row.vA : row.vB;
                const double theirs = which == 0 ? row.vB : row.vA;
                double expected = 0.0;
                switch (operation) {
                case BooleanOperation::Union:
                    expected = mine + theirs - row.vI;
                    break;
                case BooleanOperation::Difference:
                case BooleanOperation::Pair:
                    expected = mine - row.vI;
                    break;
                case BooleanOperation::Intersection:
                    expected = row.vI;
                    break;
                case BooleanOperation::Xor:
                    expected = mine + theirs - 2.0 * row.vI;
                    break;
                }
                const auto [first, second] = which == 0 ? runBooleanEntry(operation, row.a, row.b)
                                                        : runBooleanEntry(operation, row.b, row.a);
                if (operation != BooleanOperation::Xor) {
                    EXPECT_TRUE(isClosedEdgeManifold(first));
                }
                EXPECT_NEAR(exactVolume(first), expected, 1e-12 * (mine + theirs));
            }
        }
    }
}

// Unused vertices far away (where they would set the quantization grid) and close by change no result:
// the results are those of the operands without them, bit for bit; resolveMeshIntersections keeps them
// in their places.
TEST(KerfOperands, UnusedVerticesChangeNoResult) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    const KerfMesh a = icosphere({0.0, 0.0, 0.0}, 1.0, 2);
    const KerfMesh b = icosphere({0.7, 0.3, 0.1}, 0.6, 2);
    // a with a vertex at 1e12 before its others and one at the origin after them.
    KerfMesh padded = a;
    padded.vertices.insert(padded.vertices.begin(), KerfVertex{Point(1e12, 0.0, 0.0)});
    for (KerfMesh::Tri& tri : padded.triangles) {
        for (std::uint32_t& corner : tri.corners) {
            ++corner;
        }
    }
    padded.vertices.push_back(KerfVertex{Point(0.0, 0.0, 0.0)});
    for (const auto& entry : ENTRY_FUNCTIONS) {
        for (int which = 0; which < 2; ++which) {
            SCOPED_TRACE(std::string(entry.name) + (which == 0 ? ", first" : ", second"));
            const auto run = [&](const KerfMesh& x, const KerfMesh& y) {
                OwnedKerfRecord first = storedRecord(which == 0 ? x : y);
                OwnedKerfRecord second = storedRecord(which == 0 ? y : x);
                OwnedKerfRecord out;
                entry.call(first.get(), second.get(), out.get());
                return meshOfRecord(out.get());
            };
            const KerfMesh plain = run(a, b);
            const KerfMesh result = run(padded, b);
            if (std::string(entry.name) != "resolveMeshIntersections") {
                EXPECT_EQ(meshText(result), meshText(plain));
                continue;
            }
            // The record's numbering: the padded operand's vertices in their places (the unused ones
            // unused), then the other's, then the new ones.
            ASSERT_EQ(result.vertices.size(), plain.vertices.size() + 2);
            const std::uint32_t offset = which == 0 ? 0 : static_cast<std::uint32_t>(b.vertices.size());
            EXPECT_EQ(exact(result.vertices[offset].position), exact(Point(1e12, 0.0, 0.0)));
            EXPECT_EQ(exact(result.vertices[offset + a.vertices.size() + 1].position), exact(Point()));
            KerfMesh compact = result;
            dropUnusedVertices(compact);
            EXPECT_EQ(meshText(compact), meshText(plain));
        }
    }
}

} // namespace booleans_operands_test
