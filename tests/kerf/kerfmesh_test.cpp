// The engine mesh and its exchange record: release, load and store (bit-exact round trip, the empty
// record's report, the refusals of records that cannot be loaded faithfully), copies and assignment,
// the disjoint append, the closed-surface test, the edge graph (and its packed form) and the record
// hooks.
#include "kerf/kerf.h"
#include "kerf/mesh/edgegraph.h"
#include "kerf/mesh/mesh.h"
#include "kerf/mesh/packededgegraph.h"
#include "kerf/report.h"

#include "kerf/meshfixtures.h"
#include "support/scratchdir.h"
#include "support/streamcapture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace kerfmesh_test {

using namespace OrvikKerf;
using OrvikKerfTest::Corners;
using OrvikKerfTest::Point;

// A record holding copies of the given lists in new[] arrays (release with releaseKerfSurfaceMesh).
KerfSurfaceMesh recordOf(const std::vector<std::uint32_t>& indices, const std::vector<double>& coords) {
    // The counts come from integer division, so 12 indices give 4 triangles and 12 coordinates
    // give 4 vertices; both lists are expected to have a length divisible by three. The returned
    // record is a plain struct that frees nothing itself, so each caller either wraps it in an
    // OwnedKerfRecord or releases it by hand.
    KerfSurfaceMesh record;
    record.triangle_count = static_cast<std::uint32_t>(indices.size() / 3);
    record.vertex_count = static_cast<std::uint32_t>(coords.size() / 3);
    record.triangle_indices = new std::uint32_t[indices.size()];
    record.vertex_coords = new double[coords.size()];
    std::copy(indices.begin(), indices.end(), record.triangle_indices);
    std::copy(coords.begin(), coords.end(), record.vertex_coords);
    return record;
}

std::vector<double> tetrahedronCoords() {
    // Vertex v takes the places 3v to 3v + 2, so vertex 2 is (0, 1, 0). These are the corners of
    // the tetrahedron() fixture, flattened to the layout of a record.
    return {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
}
std::vector<std::uint32_t> tetrahedronIndices() {
    // Every edge is run once in each direction, which makes the surface closed: (0, 2, 1) runs 1
    // to 0 and (0, 1, 3) runs 0 to 1. Triangle 3 is (1, 2, 3), the only one that does not touch
    // vertex 0.
    return {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
}

TEST(KerfRecord, ReleaseFreesBothArraysAndZeroesTheCounts) {
    KerfSurfaceMesh record = recordOf(tetrahedronIndices(), tetrahedronCoords());
    releaseKerfSurfaceMesh(record);
    EXPECT_EQ(record.triangle_count, 0u);
    EXPECT_EQ(record.vertex_count, 0u);
    EXPECT_EQ(record.triangle_indices, nullptr);
    EXPECT_EQ(record.vertex_coords, nullptr);
    releaseKerfSurfaceMesh(record); // a second release is harmless
    EXPECT_EQ(record.triangle_count, 0u);
}

// An owner releases its record once (the sanitized build sees a leak or a double release): a move
// hands the arrays over, an assignment releases what the target held, release gives the record up.
TEST(KerfRecord, OwnerReleasesOnceAndHandsOver) {
    OwnedKerfRecord first(recordOf(tetrahedronIndices(), tetrahedronCoords()));
    // The address is kept before the move so that the later comparison can tell a handover of the
    // array from a copy with equal contents.
    const std::uint32_t* indices = first.get().triangle_indices;
    OwnedKerfRecord second(std::move(first));
    EXPECT_EQ(first.get().triangle_indices, nullptr);
    EXPECT_EQ(first.get().vertex_coords, nullptr);
    EXPECT_EQ(first.get().triangle_count, 0u);
    EXPECT_EQ(second.get().triangle_indices, indices);
    EXPECT_EQ(second.get().vertex_count, 4u);

    // At this point second still holds the tetrahedron, so the assignment has an old pair of
    // arrays to release before it takes the single triangle.
    second = OwnedKerfRecord(recordOf({0, 1, 2}, {0, 0, 0, 1, 0, 0, 0, 1, 0}));
    EXPECT_EQ(second.get().triangle_count, 1u);
    // The target is an owner already emptied by a move, which must remain usable as the target of
    // an assignment.
    first = std::move(second);
    // From here the arrays belong to given alone. The owner goes out of scope with null pointers
    // and frees nothing, so the explicit release at the end of the test is required.
    KerfSurfaceMesh given = first.release();
    EXPECT_EQ(first.get().triangle_indices, nullptr);
    EXPECT_EQ(first.get().vertex_count, 0u);
    EXPECT_EQ(given.vertex_count, 3u);
    releaseKerfSurfaceMesh(given);
}

// Coordinates with infinite decimal expansions, signed zeros, subnormals and the extremes of the
// double range come back with every bit; the counts and indices come back as given.
TEST(KerfRecord, StoreAfterLoadGivesTheRecordBackBitForBit) {
    // The 15 values make 5 vertices. They are chosen only for their bit patterns and describe no
    // sensible shape; all of them are finite, because loading refuses anything else.
    const std::vector<double> coords = {
        0.1,
        1.0 / 3.0,
        -2.0 / 3.0, // no finite decimal form
        -0.0,
        0.0,
        std::numeric_limits<double>::denorm_min(), // signed zeros, subnormal
        -DBL_MIN,
        DBL_MIN / 3.0,
        std::nextafter(DBL_MIN, 0.0), // around the normal range
        DBL_MAX,
        -DBL_MAX,
        M_PI, // extremes
        1e-300,
        -7.000000000000001,
        123456789.123456789,
    };
    // Each triangle has three different corners and the largest index is 4, one below the vertex
    // count, so the record passes the checks of loadKerfMesh. All five vertices are used.
    const std::vector<std::uint32_t> indices = {0, 1, 2, 4, 3, 2, 3, 4, 1, 0, 4, 2};
    OwnedKerfRecord ownedInput(recordOf(indices, coords));
    const KerfSurfaceMesh& input = ownedInput.get();

    KerfMesh mesh;
    loadKerfMesh(input, mesh);
    ASSERT_EQ(mesh.vertices.size(), 5u);
    ASSERT_EQ(mesh.triangles.size(), 4u);
    for (std::size_t t = 0; t < 4; ++t) {
        // Triangle t is read from the flat list at 3t, 3t + 1 and 3t + 2, so t = 1 must give (4,
        // 3, 2). The record has no per-triangle data, hence the flags start at 0.
        EXPECT_EQ(mesh.triangles[t].corners,
                  (Corners{indices[3 * t], indices[3 * t + 1], indices[3 * t + 2]}));
        EXPECT_EQ(mesh.triangles[t].triangleData.boolFlags, 0);
    }

    // The output sits in an owner so that the stored arrays are released even when one of the
    // ASSERT lines below leaves the test early.
    OwnedKerfRecord ownedOutput;
    KerfSurfaceMesh& output = ownedOutput.get();
    storeKerfMesh(mesh, output);
    ASSERT_EQ(output.triangle_count, input.triangle_count);
    ASSERT_EQ(output.vertex_count, input.vertex_count);
    // The length is in bytes: 12 indices of 4 bytes each are 48 bytes.
    EXPECT_EQ(std::memcmp(output.triangle_indices, input.triangle_indices, indices.size() * 4), 0);
    for (std::size_t i = 0; i < coords.size(); ++i) {
        // The bits are compared instead of the values because -0.0 == 0.0 holds, so a lost sign
        // would pass an ordinary comparison.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(output.vertex_coords[i]),
                  std::bit_cast<std::uint64_t>(coords[i]))
            << "coordinate " << i << " (" << coords[i] << ") came back as " << output.vertex_coords[i];
    }
}

TEST(KerfRecord, StoreOfAnEmptyMeshGivesAnEmptyRecord) {
    OwnedKerfRecord owned;
    KerfSurfaceMesh& output = owned.get();
    storeKerfMesh(KerfMesh(), output);
    EXPECT_EQ(output.triangle_count, 0u);
    EXPECT_EQ(output.vertex_count, 0u);
}

// A record with no triangles or no vertices is reported and loads as a mesh without vertices and
// triangles (whatever the target held before); nothing is thrown, no array is read.
TEST(KerfRecord, EmptyRecordIsReportedAndLoadsEmpty) {
    // The order of these two matters: locals are destroyed in reverse, so the working directory
    // guard ends before the scratch directory it points to.
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard cwd(dir.path());
    struct Case {
        const char* name;
        KerfSurfaceMesh record;
    };
    // These arrays live on the stack, so the records below are left without an owner: releasing
    // them would call delete[] on memory that did not come from new[].
    std::uint32_t indices[3] = {0, 1, 2};
    double coords[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const Case cases[] = {
        {"0 triangles, 3 vertices", {0, 3, nullptr, coords}},
        {"1 triangle, 0 vertices", {1, 0, indices, nullptr}},
        {"0 triangles, 0 vertices, no arrays", {0, 0, nullptr, nullptr}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The target starts with 4 vertices and 4 triangles, so finding it empty afterwards shows
        // that loading cleared it. The angle 7.0 differs from the default 5.0, so a reset of the
        // settings would show as well.
        KerfMesh mesh = OrvikKerfTest::tetrahedron();
        mesh.minAngle = 7.0;
        // A new capture for each case keeps the reports apart. The expected text includes the line
        // number of the report, so it has to change whenever that number does.
        OrvikTest::StreamCapture capture(std::cerr);
        loadKerfMesh(c.record, mesh);
        EXPECT_EQ(capture.text(), "error at kerf/kerf, line #120: empty mesh input to Kerf routine.\n");
        EXPECT_TRUE(mesh.vertices.empty());
        EXPECT_TRUE(mesh.triangles.empty());
        EXPECT_EQ(mesh.minAngle, 7.0); // the settings are not the record's
    }
}

// Records that cannot be loaded faithfully: each is reported, throws KerfError with the report and
// leaves the target empty. Under the sanitizer build the refusals also show that nothing leaks.
TEST(KerfRecord, RefusalsReportThrowAndLeaveTheTargetEmpty) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard cwd(dir.path());
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<std::uint32_t> indices;
        std::vector<double> coords;
        // A null entry becomes an empty std::function, which the loop tests before calling. The
        // hook is needed because recordOf allocates both arrays, so a missing one can only be
        // produced afterwards.
        std::function<void(KerfSurfaceMesh&)> spoil; // applied after the record is made
        std::string message;
        int line; // 0: any line
    };
    const std::string outOfRange = "mesh input to Kerf routine has an out of range reference to a vertex.";
    const std::vector<double> tetra = tetrahedronCoords();
    // With 4 vertices, index 4 is the smallest that must be refused. 4294967295 would slip through
    // a 32-bit test of index + 1 against the count, as the sum wraps to 0. In the third case the
    // repeated corner comes in triangle 0 and the bad index 9 in triangle 1, yet the range is
    // reported, so all indices are range checked before any corners are compared.
    const Case cases[] = {
        {"largest index equals the vertex count", {0, 1, 2, 0, 4, 1}, tetra, nullptr, outOfRange, 139},
        {"index with all bits set", {0, 1, 2, 4294967295u, 1, 2}, tetra, nullptr, outOfRange, 139},
        {"out of range beats a repeated corner", {1, 1, 2, 0, 1, 9}, tetra, nullptr, outOfRange, 139},
        {"first and second corner equal",
         {0, 1, 2, 3, 3, 1},
         tetra,
         nullptr,
         "mesh input to Kerf routine has a triangle with a repeated vertex: triangle 1 (3, 3, 1).",
         0},
        {"second and third corner equal",
         {0, 2, 2, 3, 1, 1},
         tetra,
         nullptr,
         "mesh input to Kerf routine has a triangle with a repeated vertex: triangle 0 (0, 2, 2).",
         0},
        {"first and third corner equal",
         {0, 1, 2, 1, 3, 1},
         tetra,
         nullptr,
         "mesh input to Kerf routine has a triangle with a repeated vertex: triangle 1 (1, 3, 1).",
         0},
        {"all corners equal",
         {0, 0, 0},
         tetra,
         nullptr,
         "mesh input to Kerf routine has a triangle with a repeated vertex: triangle 0 (0, 0, 0).",
         0},
        {"NaN coordinate",
         tetrahedronIndices(),
         {0, 0, 0, 1, 0, 0, 0, nan, 0, 0, 0, 1},
         nullptr,
         "mesh input to Kerf routine has a coordinate that is not finite: vertex 2, y = nan.",
         0},
        {"infinite coordinate",
         tetrahedronIndices(),
         {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, inf},
         nullptr,
         "mesh input to Kerf routine has a coordinate that is not finite: vertex 3, z = inf.",
         0},
        {"negative infinite coordinate",
         tetrahedronIndices(),
         {-inf, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1},
         nullptr,
         "mesh input to Kerf routine has a coordinate that is not finite: vertex 0, x = -inf.",
         0},
        {"no index array behind 4 triangles", tetrahedronIndices(), tetra,
         [](KerfSurfaceMesh& r) {
             // The array is freed before its pointer is cleared, since the owner can no longer
             // reach it afterwards. The triangle count stays 4, which makes the record contradict
             // itself instead of being merely empty.
             delete[] r.triangle_indices;
             r.triangle_indices = nullptr;
         },
         "mesh input to Kerf routine has no triangle index array for its 4 triangles.", 0},
        {"no coordinate array behind 4 vertices", tetrahedronIndices(), tetra,
         [](KerfSurfaceMesh& r) {
             // Only the coordinates go; the index array stays in the record and is released by its
             // owner at the end of the case.
             delete[] r.vertex_coords;
             r.vertex_coords = nullptr;
         },
         "mesh input to Kerf routine has no coordinate array for its 4 vertices.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The owner outlives the try block, so the arrays are released although loadKerfMesh
        // leaves by an exception.
        OwnedKerfRecord owned(recordOf(c.indices, c.coords));
        KerfSurfaceMesh& record = owned.get();
        if (c.spoil) {
            c.spoil(record);
        }
        // The target starts with the 8 vertices and 12 triangles of a cube, so the checks after
        // the catch would notice a refusal that left old content behind.
        KerfMesh mesh = OrvikKerfTest::cube();
        OrvikTest::StreamCapture capture(std::cerr);
        try {
            loadKerfMesh(record, mesh);
            // Reached only when nothing was thrown. The failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "the record was loaded";
        } catch (const KerfError& e) {
            const std::string report = std::string(e.what());
            EXPECT_EQ(e.source(), "kerf/kerf");
            if (c.line != 0) {
                EXPECT_EQ(e.line(), c.line);
            }
            // The expected text is built from the exception's own line number, so the two must
            // agree even in the cases that accept any line. The stream must hold the same text
            // once, followed by a newline.
            EXPECT_EQ(report, "error at kerf/kerf, line #" + std::to_string(e.line()) + ": " + c.message);
            EXPECT_EQ(capture.text(), report + "\n");
        }
        EXPECT_TRUE(mesh.vertices.empty());
        EXPECT_TRUE(mesh.triangles.empty());
    }
}

TEST(KerfRecord, LargestIndexJustBelowTheVertexCountLoads) {
    // The largest index is 3 with 4 vertices, the counterpart of the refused index 4 above. The
    // two triangles share the edge between 0 and 3 and leave the surface open, so loading does not
    // depend on a closed mesh.
    OwnedKerfRecord owned(recordOf({0, 1, 3, 3, 2, 0}, tetrahedronCoords()));
    const KerfSurfaceMesh& record = owned.get();
    KerfMesh mesh;
    loadKerfMesh(record, mesh);
    EXPECT_EQ(mesh.vertices.size(), 4u);
    ASSERT_EQ(mesh.triangles.size(), 2u);
    EXPECT_EQ(mesh.triangles[1].corners, (Corners{3, 2, 0}));
    EXPECT_EQ(mesh.vertices[3].position, Point(0, 0, 1));
}

// ---- The engine mesh ----

TEST(KerfMesh, SettingsCopiesAndAssignment) {
    // The defaults are pinned first because the assignment checks below rely on them: 170.0 there
    // means that the target kept its own setting.
    KerfMesh fresh;
    EXPECT_EQ(fresh.maxEdgeLength, 1.0);
    EXPECT_EQ(fresh.minEdgeLength, 0.3);
    EXPECT_EQ(fresh.minAngle, 5.0);
    EXPECT_EQ(fresh.maxAngle, 170.0);
    EXPECT_TRUE(fresh.vertices.empty());
    EXPECT_TRUE(fresh.triangles.empty());

    KerfMesh tetra = OrvikKerfTest::tetrahedron();
    tetra.maxAngle = 120.0;
    // A flag on one triangle in the middle of the list shows whether a copy carries the triangle
    // data along with the corners.
    tetra.triangles[2].triangleData.boolFlags = 3;

    const KerfMesh copy(tetra); // construction copies everything
    EXPECT_EQ(copy.maxAngle, 120.0);
    EXPECT_EQ(copy.triangles.size(), 4u);
    EXPECT_EQ(copy.triangles[2].triangleData.boolFlags, 3);

    KerfMesh assigned;
    // The value differs from the 0.3 that tetra holds, so an assignment that copied the settings
    // would be noticed.
    assigned.minEdgeLength = 0.25;
    assigned = tetra; // the lists only; the settings stay
    EXPECT_EQ(assigned.minEdgeLength, 0.25);
    EXPECT_EQ(assigned.maxAngle, 170.0);
    EXPECT_EQ(assigned.triangles.size(), 4u);
    EXPECT_EQ(assigned.vertices[3].position, Point(0, 0, 1));
    assigned = assigned; // self-assignment changes nothing
    EXPECT_EQ(assigned.triangles.size(), 4u);

    KerfMesh moved;
    moved.minAngle = 1.0;
    // Assigning from a temporary follows the same rule as assigning from a named mesh: the lists
    // arrive, while the target keeps its 1.0 against the temporary's 5.0.
    moved = KerfMesh(tetra);
    EXPECT_EQ(moved.minAngle, 1.0);
    EXPECT_EQ(moved.triangles[2].triangleData.boolFlags, 3);
}

TEST(KerfMesh, FlatCopyAndBack) {
    KerfMesh tetra = OrvikKerfTest::tetrahedron();
    tetra.triangles[1].triangleData.boolFlags = 2;
    const FlatKerfMesh flat = tetra.flatCopy();
    ASSERT_EQ(flat.vertices.size(), 4u);
    ASSERT_EQ(flat.triangles.size(), 4u);
    EXPECT_EQ(flat.triangles[3].corners, (Corners{1, 2, 3}));
    EXPECT_EQ(flat.triangles[1].triangleData.boolFlags, 2);
    // The way back is compared field by field for corners, flags and positions; the settings take
    // no part in this check.
    const KerfMesh back(flat);
    for (std::size_t t = 0; t < 4; ++t) {
        EXPECT_EQ(back.triangles[t].corners, tetra.triangles[t].corners);
        EXPECT_EQ(back.triangles[t].triangleData.boolFlags, tetra.triangles[t].triangleData.boolFlags);
    }
    for (std::size_t v = 0; v < 4; ++v) {
        EXPECT_EQ(back.vertices[v].position, tetra.vertices[v].position);
    }
}

TEST(KerfMesh, AppendDisjointShiftsTheAppendedCorners) {
    struct Case {
        const char* name;
        bool self;
    };
    for (const Case c : {Case{"another mesh", false}, Case{"the mesh itself", true}}) {
        SCOPED_TRACE(c.name);
        KerfMesh first = OrvikKerfTest::meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
        first.triangles[0].triangleData.boolFlags = 1;
        const KerfMesh original = first;
        // The appended corners move up by the 3 vertices already present, so (0, 1, 2) becomes (3,
        // 4, 5). When the mesh is appended to itself, the source lists grow while they are being
        // read, so the append must neither run on over its own additions nor keep references into
        // storage that was reallocated.
        first.appendDisjoint(c.self ? first : original);
        ASSERT_EQ(first.vertices.size(), 6u);
        ASSERT_EQ(first.triangles.size(), 2u);
        EXPECT_EQ(first.triangles[0].corners, (Corners{0, 1, 2}));
        EXPECT_EQ(first.triangles[1].corners, (Corners{3, 4, 5}));
        EXPECT_EQ(first.triangles[1].triangleData.boolFlags, 1);
        EXPECT_EQ(first.vertices[4].position, Point(1, 0, 0));
    }
    KerfMesh tetra = OrvikKerfTest::tetrahedron();
    // The sums are 4 + 8 vertices and 4 + 12 triangles. Vertex 4 is the first one of the cube, at
    // its lowest corner. The cube starts at x = 5, clear of the tetrahedron, so the volumes simply
    // add up.
    tetra.appendDisjoint(OrvikKerfTest::cube({5, 0, 0}));
    EXPECT_EQ(tetra.vertices.size(), 12u);
    EXPECT_EQ(tetra.triangles.size(), 16u);
    EXPECT_EQ(tetra.vertices[4].position, Point(5, 0, 0));
    EXPECT_NEAR(OrvikKerfTest::signedVolume(tetra), 1.0 + 1.0 / 6.0, 1e-12);
    KerfMesh empty;
    tetra.appendDisjoint(empty);
    EXPECT_EQ(tetra.triangles.size(), 16u);
}

TEST(KerfMesh, FixturesAreOutward) {
    // Three of the triangles touch the origin and contribute 0, so only (1, 2, 3) counts and the
    // tolerance can be tight. For the shifted cube larger terms have to cancel, which calls for
    // more room.
    EXPECT_NEAR(OrvikKerfTest::signedVolume(OrvikKerfTest::tetrahedron()), 1.0 / 6.0, 1e-15);
    EXPECT_NEAR(OrvikKerfTest::signedVolume(OrvikKerfTest::cube({2, -3, 4})), 1.0, 1e-12);
    const KerfMesh both = OrvikKerfTest::twoCubesSharingAnEdge();
    // Two cubes have 16 vertices, and welding the two ends of the shared edge removes 2 of them.
    EXPECT_EQ(both.vertices.size(), 14u);
    EXPECT_NEAR(OrvikKerfTest::signedVolume(both), 2.0, 1e-12);
    // The torus approaches 2 pi^2 R r^2 = 6 pi^2 from below as the grid gets finer.
    const double torusVolume = OrvikKerfTest::signedVolume(OrvikKerfTest::torus(64, 32));
    EXPECT_GT(torusVolume, 0.98 * 6 * M_PI * M_PI);
    EXPECT_LT(torusVolume, 6 * M_PI * M_PI);
}

TEST(KerfMesh, IsClosedSurface) {
    auto without = [](KerfMesh mesh, std::size_t t) {
        // The mesh is taken by value, so the change stays in the copy. The cast is there because
        // iterator offsets are signed.
        mesh.triangles.erase(mesh.triangles.begin() + static_cast<std::ptrdiff_t>(t));
        return mesh;
    };
    auto reversed = [](KerfMesh mesh, std::size_t t) {
        // Swapping two corners turns all three edges around: (1, 2, 3) runs 1 to 2, 2 to 3 and 3
        // to 1, while (1, 3, 2) runs 1 to 3, 3 to 2 and 2 to 1.
        std::swap(mesh.triangles[t].corners[1], mesh.triangles[t].corners[2]);
        return mesh;
    };
    // Adds copies of triangle t: as it runs, and (when reverse) one running the other way.
    auto withCopiesOf = [](KerfMesh mesh, std::size_t t, bool same, bool reverse) {
        // The triangle is copied out first, because push_back may reallocate the list and leave a
        // reference into it dangling.
        KerfMesh::Tri tri = mesh.triangles[t];
        if (same) {
            mesh.triangles.push_back(tri);
        }
        if (reverse) {
            std::swap(tri.corners[0], tri.corners[1]);
            mesh.triangles.push_back(tri);
        }
        return mesh;
    };
    using OrvikKerfTest::cube;
    using OrvikKerfTest::tetrahedron;
    struct Case {
        const char* name;
        KerfMesh mesh;
        bool closed;
    };
    // The expected values follow one rule: each edge is run equally often in both directions. A
    // doubled cube triangle gives 2 against 1 and fails; adding its reverse too gives 2 against 2
    // and passes. Triangle 2 of the two cubes is (1, 3, 7); reversing it turns the 2 against 2 on
    // the shared edge into 1 against 3. A mesh without triangles has no edge to break the rule.
    const Case cases[] = {
        {"tetrahedron", tetrahedron(), true},
        {"cube", cube(), true},
        {"two cubes sharing one edge (four triangles on it)", OrvikKerfTest::twoCubesSharingAnEdge(), true},
        {"two separate cubes",
         [] {
             KerfMesh m = cube();
             m.appendDisjoint(cube({3, 0, 0}));
             return m;
         }(),
         true},
        {"tetrahedron without a triangle", without(tetrahedron(), 1), false},
        {"tetrahedron with a reversed triangle", reversed(tetrahedron(), 3), false},
        {"cube without a triangle", without(cube(), 7), false},
        {"cube with a reversed triangle", reversed(cube(), 0), false},
        {"cube with a triangle twice", withCopiesOf(cube(), 4, true, false), false},
        {"cube with a reversed copy of a triangle added", withCopiesOf(cube(), 4, false, true), false},
        {"cube with a copy and a reversed copy of a triangle added", withCopiesOf(cube(), 4, true, true),
         true},
        {"two cubes sharing an edge, one triangle on it reversed",
         reversed(OrvikKerfTest::twoCubesSharingAnEdge(), 2), false},
        {"torus", OrvikKerfTest::torus(12, 7), true},
        {"torus without a triangle", without(OrvikKerfTest::torus(12, 7), 40), false},
        {"a single triangle", OrvikKerfTest::meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}), false},
        {"no triangles", KerfMesh(), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.mesh.isClosedSurface(), c.closed) << c.name;
    }
}

// The shared edge of the two cubes is one pair of entries listing all four triangles.
TEST(KerfEdgeGraph, EdgeSharedByFourTriangles) {
    const KerfMesh both = OrvikKerfTest::twoCubesSharingAnEdge();
    // The lookups below go by index, so the positions are checked first. Vertices 0 and 4 of the
    // second cube lie at these points and were welded into 3 and 7.
    ASSERT_EQ(both.vertices[3].position, Point(1, 1, 0));
    ASSERT_EQ(both.vertices[7].position, Point(1, 1, 1));
    EdgeGraph<int> graph = buildEdgeGraph<int>(both);
    const auto& up = edgeEntry(graph, 3, 7).triangleIds;
    const auto& down = edgeEntry(graph, 7, 3).triangleIds;
    ASSERT_EQ(up.size(), 4u);
    ASSERT_EQ(down.size(), 4u);
    for (std::uint32_t k = 0; k < 4; ++k) {
        // An entry lists the triangles on the edge whichever way they run along it, so both
        // directions hold the same four although two triangles run each way.
        EXPECT_EQ(up[k], down[k]);
        EXPECT_TRUE(k == 0 || up[k - 1] < up[k]) << "triangles in index order";
    }
    // Welding keeps the triangle order, so ids 0 to 11 belong to the first cube and 12 to 23 to
    // the second. As the ids ascend, checking the third covers the fourth.
    EXPECT_GE(up[2], 12u); // two of them from the second cube
}

// The entries and their order for two triangles (0, 1, 2) and (2, 1, 3) sharing the edge {1, 2}.
TEST(KerfEdgeGraph, BuildOrderAndLookup) {
    const KerfMesh mesh = OrvikKerfTest::meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {5, 5, 5}},
                                                {{0, 1, 2}, {2, 1, 3}});
    EdgeGraph<int> graph = buildEdgeGraph<int>(mesh);
    // There is one list for each vertex of the mesh, including vertex 4, which no triangle uses.
    ASSERT_EQ(graph.size(), 5u);
    struct Row {
        std::uint32_t i;
        std::uint32_t other;
        std::vector<std::uint32_t> triangles;
    };
    // Triangle (a, b, c) adds (a, b), (b, a), (a, c), (c, a), (b, c), (c, b) in turn.
    const std::vector<Row> expected = {
        {0, 1, {0}}, {0, 2, {0}},                 //
        {1, 0, {0}}, {1, 2, {0, 1}}, {1, 3, {1}}, //
        {2, 0, {0}}, {2, 1, {0, 1}}, {2, 3, {1}}, //
        {3, 2, {1}}, {3, 1, {1}},                 // vertex 4 is used by no triangle
    };
    // The visit goes through the vertices in order and through each list in the order its entries
    // were added. Vertex 3 therefore has 2 before 1: triangle (2, 1, 3) adds (3, 2) before (3, 1).
    std::vector<Row> seen;
    forEachEdge(graph, [&seen](std::uint32_t i, std::uint32_t other, EGraphEntry<int>& entry) {
        seen.push_back(
            {i, other, std::vector<std::uint32_t>(entry.triangleIds.begin(), entry.triangleIds.end())});
        EXPECT_EQ(entry.edgeData, 0);
    });
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t r = 0; r < expected.size(); ++r) {
        EXPECT_EQ(seen[r].i, expected[r].i) << "row " << r;
        EXPECT_EQ(seen[r].other, expected[r].other) << "row " << r;
        EXPECT_EQ(seen[r].triangles, expected[r].triangles) << "row " << r;
    }

    // Lookup finds the existing entry; an absent pair is appended empty to the first vertex's list.
    EXPECT_EQ(edgeEntry(graph, 2, 1).triangleIds.size(), 2u);
    // The size is read before the lookup, since edgeEntry changes the graph when the pair is
    // absent.
    EXPECT_EQ(graph[4].size(), 0u);
    EGraphEntry<int>& fresh = edgeEntry(graph, 4, 0);
    EXPECT_EQ(fresh.otherVertex, 0u);
    EXPECT_EQ(fresh.triangleIds.size(), 0u);
    fresh.edgeData = 7;
    EXPECT_EQ(graph[4].size(), 1u);
    // Reading back 7 shows that the second lookup found the entry just made; a newly appended one
    // would hold 0.
    EXPECT_EQ(edgeEntry(graph, 4, 0).edgeData, 7);
    EXPECT_EQ(graph[0].size(), 2u); // the reverse entry is not made
}

// A vertex with many neighbours: its list grows past its inline room and keeps every entry.
TEST(KerfEdgeGraph, FanAroundOneVertex) {
    std::vector<Point> points{{0, 0, 0}};
    std::vector<Corners> triangles;
    const std::uint32_t n = 20;
    for (std::uint32_t k = 0; k < n; ++k) {
        // Vertex k + 1 lies at the angle 0.3k. The last angle is 19 * 0.3 = 5.7, short of a full
        // turn, so the fan keeps a gap between its last and first spokes.
        points.push_back({std::cos(k * 0.3), std::sin(k * 0.3), 0});
    }
    for (std::uint32_t k = 1; k < n; ++k) {
        triangles.push_back({0, k, k + 1});
    }
    const KerfMesh fan = OrvikKerfTest::meshOf(points, triangles);
    EdgeGraph<int> graph = buildEdgeGraph<int>(fan);
    ASSERT_EQ(graph[0].size(), n);
    for (std::uint32_t k = 1; k <= n; ++k) {
        // Triangle (0, 1, 2) adds the neighbours 1 and 2 and each later triangle adds one more, so
        // neighbour k stands at place k - 1.
        EXPECT_EQ(graph[0][k - 1].otherVertex, k);
        // The outer spokes 1 and 20 border one triangle and the others two: spoke 5 lies in (0, 4,
        // 5) and (0, 5, 6).
        const std::uint32_t expected = (k == 1 || k == n) ? 1u : 2u;
        EXPECT_EQ(edgeEntry(graph, 0, k).triangleIds.size(), expected) << k;
    }
    EXPECT_FALSE(fan.isClosedSurface());
}

// The packed graph lists the entries of buildEdgeGraph in the same order, each with the same
// triangles; a missing pair is the one empty entry. Meshes: two triangles and an unused vertex, a fan
// whose centre has more neighbours than a short list holds, an edge of four triangles, a torus, a
// triangle with a repeated corner.
TEST(KerfEdgeGraph, PackedGraphListsTheSameEntriesInTheSameOrder) {
    std::vector<Point> fanPoints{{0, 0, 0}};
    std::vector<Corners> fanTriangles;
    for (std::uint32_t k = 1; k <= 20; ++k) {
        fanPoints.push_back({std::cos(k * 0.3), std::sin(k * 0.3), 0});
        // The first rim point has no predecessor to form a triangle with, so 20 points give 19
        // triangles.
        if (k > 1) {
            fanTriangles.push_back({0, k - 1, k});
        }
    }
    // The meshes are built directly, not through a record, which is how the triangle (0, 1, 1)
    // gets in; loadKerfMesh would refuse it. The expected lists come from buildEdgeGraph, so no
    // order has to be written out by hand here.
    const struct {
        const char* name;
        KerfMesh mesh;
    } cases[] = {
        {"two triangles", OrvikKerfTest::meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {5, 5, 5}},
                                                {{0, 1, 2}, {2, 1, 3}})},
        {"fan", OrvikKerfTest::meshOf(fanPoints, fanTriangles)},
        {"two cubes along an edge", OrvikKerfTest::twoCubesSharingAnEdge()},
        {"torus", OrvikKerfTest::torus(12, 8)},
        {"repeated corner", OrvikKerfTest::meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 1, 1}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EdgeGraph<int> graph = buildEdgeGraph<int>(c.mesh);
        PackedEdgeGraph<int> packed(c.mesh);
        ASSERT_EQ(packed.size(), graph.size());
        // Each entry adds two pairs, its vertex with the triangles and then its neighbour with an
        // empty list. The edge from 1 to 2 with triangles 0 and 1 becomes {1, {0, 1}}, {2, {}}, so
        // one comparison covers both vertices, the triangles and the order.
        std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> expected;
        std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> seen;
        forEachEdge(graph, [&](std::uint32_t i, std::uint32_t j, EGraphEntry<int>& entry) {
            expected.push_back(
                {i, std::vector<std::uint32_t>(entry.triangleIds.begin(), entry.triangleIds.end())});
            expected.push_back({j, {}});
        });
        forEachEdge(packed, [&](std::uint32_t i, std::uint32_t j, PackedEdgeGraph<int>::Entry& entry) {
            const auto triangles = packed.triangles(entry);
            seen.push_back({i, std::vector<std::uint32_t>(triangles.begin(), triangles.end())});
            seen.push_back({j, {}});
            EXPECT_EQ(entry.edgeData, 0);
            // The addresses are compared because the lookup must return the stored entry itself;
            // with a copy, edge data written through it would be lost.
            EXPECT_EQ(&packed.entry(i, j), &entry);
        });
        EXPECT_EQ(seen, expected);
        for (std::uint32_t v = 0; v < graph.size(); ++v) {
            ASSERT_EQ(packed[v].size(), graph[v].size());
        }
        // The vertex count is one past the last index, so no triangle can have made this pair in
        // any of the meshes.
        PackedEdgeGraph<int>::Entry& missing =
            packed.entry(0, static_cast<std::uint32_t>(c.mesh.vertices.size()));
        EXPECT_EQ(packed.triangles(missing).size(), 0u);
        EXPECT_EQ(missing.edgeData, 0);
    }
}

TEST(KerfMesh, ForEachTriangleVisitsInListOrderWithCornerVertices) {
    // The points are chosen so that x + 2y equals the vertex index: (1, 1) gives 3. The recorded
    // numbers can thus be read directly as corner indices.
    KerfMesh mesh =
        OrvikKerfTest::meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {3, 2, 1}});
    std::vector<std::vector<double>> seen;
    forEachTriangle(mesh, [&seen](KerfTriangle& data, KerfVertex& a, KerfVertex& b, KerfVertex& c) {
        // The flag is written before the row is added, so the triangles get 1 and 2 in visiting
        // order; finding them in the mesh afterwards shows that the callback received references.
        data.boolFlags = static_cast<std::uint8_t>(seen.size() + 1);
        seen.push_back({a.position.x + 2 * a.position.y, b.position.x + 2 * b.position.y,
                        c.position.x + 2 * c.position.y});
    });
    EXPECT_EQ(seen, (std::vector<std::vector<double>>{{0, 1, 2}, {3, 2, 1}}));
    EXPECT_EQ(mesh.triangles[0].triangleData.boolFlags, 1);
    EXPECT_EQ(mesh.triangles[1].triangleData.boolFlags, 2);
    // Through a const mesh the callback receives const references, so this call also checks that
    // the read-only form compiles.
    const KerfMesh& constant = mesh;
    int count = 0;
    forEachTriangle(constant, [&count](const KerfTriangle&, const KerfVertex&, const KerfVertex&,
                                       const KerfVertex&) { ++count; });
    EXPECT_EQ(count, 2);
}

TEST(KerfMesh, RecordHooks) {
    KerfVertex a;
    EXPECT_EQ(a.position, Point(0, 0, 0));
    KerfVertex b;
    b.position = {1, 2, 3};
    KerfVertex made;
    // The position differs from both ends and from their midpoint (0.5, 1, 1.5), so a hook that
    // wrote any of these would be noticed.
    made.position = {0.5, 0.25, -1};
    const KerfTriangleVertices tri = {&a, &b, &b};
    made.setEdgePointData(a, b);
    made.setEdgeTrianglePointData(a, b, tri);
    made.setTriplePointData(tri, tri, tri);
    EXPECT_EQ(made.position, Point(0.5, 0.25, -1));

    KerfTriangle parent;
    parent.boolFlags = 3;
    KerfTriangle child;
    EXPECT_EQ(child.boolFlags, 0);
    // The child starts with 0, so the 3 can only have come from the parent; the two corner sets
    // passed along do not alter it.
    child.setSubdivisionData(parent, tri, tri);
    EXPECT_EQ(child.boolFlags, 3);
}

} // namespace kerfmesh_test
