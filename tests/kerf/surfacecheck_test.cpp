// The checks of a surface (kerf/surfacecheck.h): unused vertices, faces listed twice, edges of more
// than two triangles, the closed-surface test and contacts of a surface with itself, decided exactly on
// the input coordinates; and the filtered exact orientation (kerf/orientation.h) they rest on.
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
