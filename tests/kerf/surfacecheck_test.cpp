// The checks of a surface (kerf/surfacecheck.h): unused vertices, faces listed twice, edges of more
// than two triangles, pinched vertices, the closed-surface test, contacts of a surface with itself,
// the enclosed volume's sign and the shells' nesting, decided exactly on the input coordinates; and the
// filtered exact orientation (kerf/orientation.h) they rest on.
#include "kerf/booleanfixtures.h"
#include "kerf/cgalreference.h"

#include "kerf/orientation.h"
#include "kerf/surfacecheck.h"

#include "support/testpaths.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace surfacecheck_test {

using namespace OrvikKerf;
using namespace OrvikKerfTest;

// The mesh with the triangle (a, b, c) added over three new vertices.
KerfMesh withTriangle(KerfMesh mesh, const Point& a, const Point& b, const Point& c) {
    const auto n = static_cast<std::uint32_t>(mesh.vertices.size());
    for (const Point& p : {a, b, c}) {
        mesh.vertices.push_back(KerfVertex{p});
    }
    mesh.triangles.push_back(KerfMesh::Tri{{}, {n, n + 1, n + 2}});
    return mesh;
}

// The mesh with the vertex `from` replaced by `to` in every triangle (`from` left unused).
KerfMesh merged(KerfMesh mesh, std::uint32_t from, std::uint32_t to) {
    for (KerfMesh::Tri& tri : mesh.triangles) {
        for (std::uint32_t& corner : tri.corners) {
            corner = corner == from ? to : corner;
        }
    }
    return mesh;
}

TEST(SurfaceCheck, FaultsOfSurfacesAreFoundWithAPoint) {
    const std::string folder = OrvikTest::test_data_dir() + "/kerf/";
    KerfMesh repeated = cube();
    repeated.triangles.push_back(repeated.triangles[3]);
    KerfMesh sheet = cube();
    sheet = withTriangle(sheet, {3, 0, 0}, {4, 0, 0}, {3, 1, 0});
    sheet.triangles.push_back(KerfMesh::Tri{{}, {8, 10, 9}});
    KerfMesh fin = cube();
    fin.vertices.push_back(KerfVertex{Point(0.5, -1.0, -1.0)});
    fin.triangles.push_back(KerfMesh::Tri{{}, {0, 1, 8}});
    // Two triangles along the edge (0,0,0)-(1,0,0), both on the side y > 0 in the plane z = 0.
    const KerfMesh folded = meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.2, 0.3, 0}}, {{0, 1, 2}, {1, 0, 3}});
    // The same two, one of them tilted out of the plane: no contact.
    const KerfMesh tilted =
        meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.2, 0.3, 1e-300}}, {{0, 1, 2}, {1, 0, 3}});
    const KerfMesh sliver = offSurface(folder + "sliver_tow.off");
    ASSERT_FALSE(sliver.triangles.empty());
    const struct {
        const char* name;
        KerfMesh mesh;
        const char* nonManifold; // the fault's text, or null
        bool closed;
        const char* contact; // the fault's text (its start), or null
        Point point;         // where the fault is (when there is one)
    } rows[] = {
        {"cube", cube(), nullptr, true, nullptr, {}},
        {"icosphere", icosphere({0.1, 0.2, 0.3}, 1.0, 2), nullptr, true, nullptr, {}},
        {"subdivided box (coplanar triangles side by side)", subdividedBox(4), nullptr, true, nullptr, {}},
        {"tow", towPrism(0, 2.0, 0.5, 0.15, 0.1, 0.0, 11, 8), nullptr, true, nullptr, {}},
        // Slivers about 1.5 grid steps thin: their grid images fold, the surface does not.
        {"tow with slivers left by a boolean", sliver, nullptr, true, nullptr, {}},
        {"nested cubes",
         joined(scaled(cube(), 3.0), translated(cube(), {1, 1, 1})),
         nullptr,
         true,
         nullptr,
         {}},
        // Their distance overflows the doubles: the grid of the candidates has one cell.
        {"cubes 3e308 apart",
         joined(translated(scaled(cube(), 1e307), {-1.5e308, 0, 0}),
                translated(scaled(cube(), 1e307), {1.4e308, 0, 0})),
         nullptr,
         true,
         nullptr,
         {}},
        {"overlapping cubes",
         joined(cube(), cube({0.5, 0.25, 0.25})),
         nullptr,
         true,
         "an edge meeting a triangle",
         {}},
        {"cubes touching in a face",
         joined(cube(), cube({1.0, 0.25, 0.25})),
         nullptr,
         true,
         "an edge meeting a triangle",
         {}},
        {"cubes touching in a face, same corners",
         joined(cube(), cube({1.0, 0.0, 0.0})),
         nullptr,
         true,
         "an edge meeting a triangle in its plane",
         {}},
        {"cubes touching in an edge",
         joined(cube(), cube({1.0, 1.0, 0.5})),
         nullptr,
         true,
         "an edge meeting a triangle",
         {}},
        {"a face listed twice", repeated, "a face listed twice", false, nullptr, {1.0, 1.0 / 3.0, 2.0 / 3.0}},
        {"a two-sided sheet",
         sheet,
         "a face listed twice, once each way (a two-sided sheet)",
         true,
         nullptr,
         {10.0 / 3.0, 1.0 / 3.0, 0.0}},
        {"an edge of three triangles", fin, "an edge used by 3 triangles", false, nullptr, {0.5, 0.0, 0.0}},
        {"neighbours folded onto each other",
         folded,
         nullptr,
         false,
         "two triangles folded onto each other",
         {0.5, 0.0, 0.0}},
        {"neighbours, one tilted", tilted, nullptr, false, nullptr, {}},
        // Two cubes using one vertex (the first's corner (1, 1, 1) is the second's first corner).
        {"two cubes sharing a vertex",
         merged(joined(cube(), cube({1, 1, 1})), 8, 7),
         "a vertex joining 2 separate fans of triangles",
         true,
         nullptr,
         {1, 1, 1}},
        // Two open squares, each a fan about its centre vertex, sharing a corner.
        {"two open squares sharing a corner",
         meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {1, 2, 0}, {2, 2, 0}},
                {{0, 1, 3}, {0, 3, 2}, {3, 4, 6}, {3, 6, 5}}),
         "a vertex joining 2 separate fans of triangles",
         false,
         nullptr,
         {1, 1, 0}},
        {"an open square",
         meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 3}, {0, 3, 2}}),
         nullptr,
         false,
         nullptr,
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const SurfaceCheck check(row.mesh);
        EXPECT_EQ(check.closed(), row.mesh.isClosedSurface());
        EXPECT_EQ(check.closed(), row.closed);
        const std::optional<SurfaceFault> nonManifold = check.nonManifoldFault();
        ASSERT_EQ(nonManifold.has_value(), row.nonManifold != nullptr);
        if (nonManifold) {
            EXPECT_EQ(faultText(*nonManifold), row.nonManifold);
            EXPECT_EQ(pointText(nonManifold->point), pointText(row.point));
            continue;
        }
        const std::optional<SurfaceFault> contact = check.selfContact();
        // CGAL's exact test agrees where it can read the mesh.
        if (const std::optional<bool> cgal = cgalSelfIntersects(row.mesh)) {
            EXPECT_EQ(*cgal, contact.has_value());
        }
        ASSERT_EQ(contact.has_value(), row.contact != nullptr);
        if (contact) {
            // Touching shapes meet in edges lying in the other's faces and in edges crossing them: the
            // first met names the fault.
            EXPECT_EQ(faultText(*contact).rfind(row.contact, 0), 0u) << faultText(*contact);
            if (std::string(row.contact) == "two triangles folded onto each other") {
                EXPECT_EQ(pointText(contact->point), pointText(row.point));
            }
        }
    }
}

// The octahedron |x| + |y| + |z| <= 1, faces outward.
KerfMesh octahedron() {
    std::vector<Corners> faces;
    for (std::uint32_t f = 0; f < 8; ++f) {
        // Corners 0/1: -x/+x, 2/3: -y/+y, 4/5: -z/+z; the face of the octant of signs (sx, sy, sz).
        const std::uint32_t x = f & 1u;
        const std::uint32_t y = 2 + ((f >> 1) & 1u);
        const std::uint32_t z = 4 + ((f >> 2) & 1u);
        const bool odd = (((f & 1u) + ((f >> 1) & 1u) + ((f >> 2) & 1u)) % 2) == 1;
        faces.push_back(odd ? Corners{x, y, z} : Corners{x, z, y});
    }
    return meshOf({{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}}, faces);
}

// A cube of side 0.1 with its first corner at `origin`, outward or inward.
KerfMesh smallCube(const Point& origin, bool outward) {
    const KerfMesh small = translated(scaled(cube(), 0.1), origin);
    return outward ? small : flipped(small);
}

TEST(SurfaceCheck, VolumeSignsAreExactAtAnyMagnitude) {
    EXPECT_EQ(SurfaceCheck(octahedron()).volumeSign(), 1);
    EXPECT_EQ(SurfaceCheck(flipped(octahedron())).volumeSign(), -1);
    // Far from the origin, products overflow or underflow: the sum is taken exactly.
    for (const double s : {1e-300, 1e-160, 1.0, 1e150, 1e300}) {
        SCOPED_TRACE(s);
        const KerfMesh far = translated(scaled(cube(), s), {3 * s, -2 * s, 7 * s});
        EXPECT_EQ(SurfaceCheck(far).volumeSign(), 1);
        EXPECT_EQ(SurfaceCheck(flipped(far)).volumeSign(), -1);
    }
    // A cube of side 1e-6 at 1e8 (a few dozen units in the last place of its coordinates).
    const KerfMesh speck = translated(scaled(cube(), 1e-6), {1e8, 1e8, 1e8});
    EXPECT_EQ(SurfaceCheck(speck).volumeSign(), 1);
    EXPECT_EQ(SurfaceCheck(flipped(speck)).volumeSign(), -1);
    // An outward cube with an inward void of half its volume, and one of its volume exactly.
    const KerfMesh big = scaled(cube(), 2.0);
    EXPECT_EQ(SurfaceCheck(joined(big, flipped(translated(scaled(cube(), std::cbrt(4.0)), {0.1, 0.1, 0.1}))))
                  .volumeSign(),
              1);
    EXPECT_EQ(SurfaceCheck(joined(big, flipped(translated(big, {5, 0, 0})))).volumeSign(), 0);
    // A two-sided sheet encloses nothing.
    EXPECT_EQ(SurfaceCheck(meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 1}})).volumeSign(),
              0);
}

TEST(SurfaceCheck, ShellsMustFaceTheWayTheirPlaceDemands) {
    const KerfMesh outer = scaled(cube(), 5.0);
    const KerfMesh voidShell = flipped(translated(scaled(cube(), 3.0), {1, 1, 1}));
    const KerfMesh island = translated(cube(), {2, 2, 2});
    using Kind = SurfaceFault::Kind;
    const struct {
        const char* name;
        KerfMesh mesh;
        std::optional<Kind> kind;
        std::size_t count; // the shells around the faulty one
        Point point;       // the first corner of its first triangle
    } rows[] = {
        {"one cube", cube(), std::nullopt, 0, {}},
        {"two disjoint cubes", joined(cube(), cube({3, 0, 0})), std::nullopt, 0, {}},
        {"a void", joined(outer, voidShell), std::nullopt, 0, {}},
        {"an island in a void", joined(joined(outer, voidShell), island), std::nullopt, 0, {}},
        // Flipped, a cube's first triangle starts at its corner (0, 0, 1).
        {"an inward cube alone", flipped(cube()), Kind::InwardShellOutside, 0, {0, 0, 1}},
        {"an inward cube beside an outward one",
         joined(cube(), flipped(cube({3, 0, 0}))),
         Kind::InwardShellOutside,
         0,
         {3, 0, 1}},
        {"an outward cube inside an outward cube",
         joined(outer, translated(cube(), {2, 2, 2})),
         Kind::OutwardShellInside,
         1,
         {2, 2, 2}},
        {"the outward cube listed first",
         joined(translated(cube(), {2, 2, 2}), outer),
         Kind::OutwardShellInside,
         1,
         {2, 2, 2}},
        {"an inward island in a void",
         joined(joined(outer, voidShell), flipped(island)),
         Kind::InwardShellOutside,
         2,
         {2, 2, 3}},
        {"an outward void", joined(outer, flipped(voidShell)), Kind::OutwardShellInside, 1, {1, 1, 1}},
        // The octahedron's box holds a cube outside it; rays from the small cubes' first corners run
        // through the octahedron's corner (1, 0, 0) or along its edges: the ray is moved off them.
        {"a cube in the octahedron's box, outside it",
         joined(octahedron(), smallCube({0.6, 0.6, 0.3}, true)),
         std::nullopt,
         0,
         {}},
        {"a void through whose corner a ray passes the octahedron's corners",
         joined(octahedron(), smallCube({-0.5, 0, 0}, false)),
         std::nullopt,
         0,
         {}},
        {"an outward cube there",
         joined(octahedron(), smallCube({-0.5, 0, 0}, true)),
         Kind::OutwardShellInside,
         1,
         {-0.5, 0, 0}},
        {"a void whose ray runs along the octahedron's edges",
         joined(octahedron(), smallCube({-0.5, 0.1, 0}, false)),
         std::nullopt,
         0,
         {}},
        {"an outward cube there",
         joined(octahedron(), smallCube({-0.5, 0.1, 0}, true)),
         Kind::OutwardShellInside,
         1,
         {-0.5, 0.1, 0}},
        {"outside, its ray along the octahedron's edges",
         joined(octahedron(), smallCube({-0.5, 0.65, 0}, true)),
         std::nullopt,
         0,
         {}},
        {"below, its ray through a face's plane",
         joined(octahedron(), smallCube({-0.5, 0.25, -0.5}, false)),
         Kind::InwardShellOutside,
         0,
         {-0.5, 0.25, -0.4}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const SurfaceCheck check(row.mesh);
        ASSERT_TRUE(check.closed());
        ASSERT_FALSE(check.nonManifoldFault());
        ASSERT_FALSE(check.selfContact());
        const std::optional<SurfaceFault> fault = check.shellFault();
        ASSERT_EQ(fault.has_value(), row.kind.has_value());
        if (fault) {
            EXPECT_EQ(fault->kind, *row.kind);
            EXPECT_EQ(fault->count, row.count);
            EXPECT_EQ(pointText(fault->point), pointText(row.point));
        }
    }
    EXPECT_EQ(faultText(SurfaceFault{Kind::OutwardShellInside, 1, {}}),
              "an outward shell inside 1 other shell (a void must face inward)");
    EXPECT_EQ(faultText(SurfaceFault{Kind::InwardShellOutside, 0, {}}),
              "an inward shell inside no other shell (a solid must face outward)");
    EXPECT_EQ(faultText(SurfaceFault{Kind::InwardShellOutside, 2, {}}),
              "an inward shell inside 2 other shells (a solid must face outward)");
}

// Small cubes whose first corners lie on the lines along x through the icosphere's vertices (rays
// through corners) and at random places: inside it exactly when the convex sphere has every corner of
// the cube behind each face's plane. An outward cube inside is a fault, one outside is none.
TEST(SurfaceCheck, ShellNestingAgreesWithTheConvexTest) {
    const KerfMesh sphere = icosphere({0.1, -0.2, 0.05}, 1.0, 1);
    std::mt19937 generator(11);
    std::uniform_real_distribution<double> uniform(-1.1, 1.1);
    std::vector<Point> corners;
    for (const KerfVertex& v : sphere.vertices) {
        corners.push_back(Point(0.1 + uniform(generator), v.position.y, v.position.z));
    }
    for (int i = 0; i < 150; ++i) {
        corners.push_back(Point(0.1, -0.2, 0.05) +
                          Point(uniform(generator), uniform(generator), uniform(generator)));
    }
    const double side = 1e-3;
    int inside = 0;
    int outside = 0;
    for (const Point& corner : corners) {
        const KerfMesh small = translated(scaled(cube(), side), corner);
        // Every corner of the small cube strictly inside (all faces' planes behind it) or strictly
        // outside one plane each, and no contact: else skipped.
        int in = 0;
        bool onPlane = false;
        for (const KerfVertex& v : small.vertices) {
            bool behindAll = true;
            for (const KerfMesh::Tri& tri : sphere.triangles) {
                const int sign = orientationSign(sphere.vertices[tri.corners[0]].position,
                                                 sphere.vertices[tri.corners[1]].position,
                                                 sphere.vertices[tri.corners[2]].position, v.position);
                onPlane = onPlane || sign == 0;
                behindAll = behindAll && sign < 0;
            }
            in += behindAll ? 1 : 0;
        }
        const KerfMesh both = joined(sphere, small);
        const SurfaceCheck check(both);
        if (onPlane || (in != 0 && in != 8) || check.selfContact()) {
            continue;
        }
        SCOPED_TRACE(pointText(corner));
        const std::optional<SurfaceFault> fault = check.shellFault();
        EXPECT_EQ(fault.has_value(), in == 8);
        (in == 8 ? inside : outside) += 1;
        // Inward, the small cube is a void inside and a fault outside.
        const KerfMesh withVoid = joined(sphere, flipped(small));
        EXPECT_EQ(SurfaceCheck(withVoid).shellFault().has_value(), in != 8);
    }
    EXPECT_GT(inside, 20);
    EXPECT_GT(outside, 20);
}

TEST(SurfaceCheck, ContactPointsLieWhereTheSurfacesMeet) {
    // An edge of the second cube pierces the first's face x = 1 at (1, 0.5, 0.5) exactly.
    KerfMesh mesh = cube();
    mesh = withTriangle(mesh, {0.5, 0.5, 0.5}, {1.5, 0.5, 0.5}, {1.5, 0.5, 3.0});
    const std::optional<SurfaceFault> contact = SurfaceCheck(mesh).selfContact();
    ASSERT_TRUE(contact.has_value());
    EXPECT_NEAR(contact->point.x, 1.0, 1e-15);
    EXPECT_GE(contact->point.y, 0.0);
    EXPECT_LE(contact->point.y, 1.0);
    EXPECT_GE(contact->point.z, 0.0);
    EXPECT_LE(contact->point.z, 1.0);
    EXPECT_EQ(pointText({1.0, 0.5, 2.0 / 3.0}), "(1, 0.5, 0.666666667)");
}

TEST(SurfaceCheck, UnusedVerticesAreDroppedKeepingTheOthersOrder) {
    KerfMesh mesh = cube();
    mesh.vertices.insert(mesh.vertices.begin() + 3, KerfVertex{Point(1e12, 0, 0)});
    for (KerfMesh::Tri& tri : mesh.triangles) {
        for (std::uint32_t& corner : tri.corners) {
            corner += corner >= 3 ? 1 : 0;
        }
    }
    mesh.vertices.push_back(KerfVertex{Point(-1e12, 0, 0)});
    const std::vector<std::uint32_t> kept = dropUnusedVertices(mesh);
    EXPECT_EQ(kept, (std::vector<std::uint32_t>{0, 1, 2, 4, 5, 6, 7, 8}));
    EXPECT_EQ(meshText(mesh), meshText(cube()));
}

// ---- The filtered exact orientation ----

int cgalSign(const Point& p, const Point& q, const Point& r, const Point& s) {
    using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
    return static_cast<int>(CGAL::orientation(Kernel::Point_3(p.x, p.y, p.z), Kernel::Point_3(q.x, q.y, q.z),
                                              Kernel::Point_3(r.x, r.y, r.z),
                                              Kernel::Point_3(s.x, s.y, s.z)));
}

TEST(Orientation, SignsAgreeWithCgalOnGeneralAndDegeneratePoints) {
    // The sign follows the right-hand rule.
    EXPECT_EQ(orientationSign({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}), 1);
    EXPECT_EQ(orientationSign({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}), -1);
    EXPECT_EQ(orientationSign({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.7, 0}), 0);
    std::mt19937 generator(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const auto random = [&](double scale) {
        return Point(scale * uniform(generator), scale * uniform(generator), scale * uniform(generator));
    };
    int undecided = 0;
    for (int i = 0; i < 2000; ++i) {
        // 40 binary orders about 1, and points so small that products underflow or so large that they
        // overflow.
        const double scale = i % 50 == 0 ? 1e-110 : (i % 50 == 1 ? 1e110 : std::ldexp(1.0, (i % 40) - 20));
        const Point p = random(scale);
        const Point q = random(scale);
        const Point r = random(scale);
        // General points, points in the plane (rounded), and one unit in the last place off it.
        const double t = uniform(generator);
        const double u = uniform(generator);
        const Point inPlane = p + t * (q - p) + u * (r - p);
        const Point nearPlane(std::nextafter(inPlane.x, 2 * scale), inPlane.y, inPlane.z);
        for (const Point& s : {random(scale), inPlane, nearPlane}) {
            EXPECT_EQ(orientationSign(p, q, r, s), cgalSign(p, q, r, s));
            const int filtered = orientationFilter(p, q, r, s);
            if (filtered == ORIENTATION_UNDECIDED) {
                ++undecided;
            } else {
                EXPECT_EQ(filtered, cgalSign(p, q, r, s));
            }
        }
    }
    // The filter decides the general points but for the tiny and the huge ones.
    EXPECT_LT(undecided, 2 * 2000 + 2 * 40 + 20);
}

} // namespace surfacecheck_test
