// Surface booleans of mesh-library surfaces through the engine: surface_diff against the engine's own
// difference on the same records, surface_diff_compatible on crossing tow-like prisms against CGAL's
// exact difference (closed, outward, volumes, identical nodes where B lies on A, the collapse keeping
// both closed and conforming), the same files from two processes, and engine failures arriving as
// OrvikException without anything left allocated.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kerf/booleanfixtures.h"
#include "kerf/cgalreference.h"
#include "source/algorithms/kerfmesh_of_surface.h"
#include "source/algorithms/meshboolean.h"
#include "source/algorithms/meshio_off.h"
#include "source/algorithms/meshio_vtk.h"
#include "support/childprocess.h"
#include "support/exceptiontext.h"
#include "support/scratchdir.h"
#include "support/testpaths.h"
#include "support/textfiles.h"

using namespace OrvikMesh;

namespace meshboolean_engine_test {

using OrvikKerf::KerfMesh;
using OrvikKerfTest::SolidPair;
using OrvikTest::kerf_mesh_of;
using OrvikTest::read_text;
using OrvikTest::used_nodes;
using Point3 = std::array<double, 3>;

constexpr const char* kFile = "source/algorithms/meshboolean";

// The engine fixture as a mesh-library surface: vertex i is node i, triangle j element j.
StandardMesh surface_of(const KerfMesh& mesh) {
    StandardMesh surface;
    std::vector<NodeTopology*> nodes;
    for (const auto& v : mesh.vertices) {
        nodes.push_back(surface.add_node(std::vector<double>{v.position.x, v.position.y, v.position.z}));
    }
    for (const auto& t : mesh.triangles) {
        surface.add_element()->initialize(
            GeomType::T2D3N, {nodes[t.corners[0]], nodes[t.corners[1]], nodes[t.corners[2]]}, false, false);
    }
    return surface;
}

// The general-position pairs of the engine's tests: each crosses the other along closed curves.
std::vector<SolidPair> crossing_pairs() {
    using namespace OrvikKerfTest;
    return {
        {"cube - offset cube", cube(), cube({0.31, 0.27, 0.43})},
        {"cube - icosphere", cube(), icosphere({0.9, 0.6, 0.55}, 0.45, 2)},
        {"two icospheres", icosphere({0, 0, 0}, 1.0, 2), icosphere({0.7, 0.3, 0.2}, 0.8, 2)},
        {"crossing tow-like prisms", towPrism(0, 2.0, 0.5, 0.15, 0.1, 0.0, 11, 8),
         towPrism(1, 2.0, 0.5, 0.15, 0.1, 0.12, 11, 8)},
    };
}

Point3 point_of(const NodeTopology* n) {
    return {n->get_coord(0), n->get_coord(1), n->get_coord(2)};
}

double signed_volume(const StandardMesh& mesh) {
    double volume = 0.0;
    for (const auto& e : mesh.get_elements()) {
        const Point3 a = point_of(e->get_connectivity()[0]);
        const Point3 b = point_of(e->get_connectivity()[1]);
        const Point3 c = point_of(e->get_connectivity()[2]);
        volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                   a[2] * (b[0] * c[1] - b[1] * c[0])) /
                  6.0;
    }
    return volume;
}

double area(const StandardMesh& mesh) {
    double total = 0.0;
    for (const auto& e : mesh.get_elements()) {
        const Point3 a = point_of(e->get_connectivity()[0]);
        const Point3 b = point_of(e->get_connectivity()[1]);
        const Point3 c = point_of(e->get_connectivity()[2]);
        const Point3 u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const Point3 v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const Point3 n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        total += 0.5 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    }
    return total;
}

// Every directed side met once and its reverse once.
bool closed(const StandardMesh& mesh) {
    std::map<std::pair<const NodeTopology*, const NodeTopology*>, int> sides;
    for (const auto& e : mesh.get_elements()) {
        const auto& c = e->get_connectivity();
        for (std::size_t k = 0; k < 3; ++k) {
            ++sides[{c[k], c[(k + 1) % 3]}];
        }
    }
    for (const auto& [side, count] : sides) {
        if (count != 1 || sides.count({side.second, side.first}) == 0) {
            return false;
        }
    }
    return true;
}

// Distance from p to the triangle (a, b, c): the closest point by its Voronoi region.
double distance_to_triangle(const Point3& p, const Point3& a, const Point3& b, const Point3& c) {
    const auto sub = [](const Point3& x, const Point3& y) {
        return Point3{x[0] - y[0], x[1] - y[1], x[2] - y[2]};
    };
    const auto dot = [](const Point3& x, const Point3& y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    const auto at = [](const Point3& o, const Point3& u, double s, const Point3& v, double t) {
        return Point3{o[0] + s * u[0] + t * v[0], o[1] + s * u[1] + t * v[1], o[2] + s * u[2] + t * v[2]};
    };
    const Point3 ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    Point3 q;
    const double d1 = dot(ab, ap), d2 = dot(ac, ap);
    const Point3 bp = sub(p, b);
    const double d3 = dot(ab, bp), d4 = dot(ac, bp);
    const Point3 cp = sub(p, c);
    const double d5 = dot(ab, cp), d6 = dot(ac, cp);
    const double vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
    if (d1 <= 0 && d2 <= 0) {
        q = a;
    } else if (d3 >= 0 && d4 <= d3) {
        q = b;
    } else if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        q = at(a, ab, d1 / (d1 - d3), ac, 0.0);
    } else if (d6 >= 0 && d5 <= d6) {
        q = c;
    } else if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        q = at(a, ab, 0.0, ac, d2 / (d2 - d6));
    } else if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        q = at(b, sub(c, b), w, ac, 0.0);
    } else {
        const double denom = 1.0 / (va + vb + vc);
        q = at(a, ab, vb * denom, ac, vc * denom);
    }
    const Point3 d = sub(p, q);
    return std::sqrt(dot(d, d));
}

double distance_to_surface(const Point3& p, const StandardMesh& mesh) {
    double best = std::numeric_limits<double>::infinity();
    for (const auto& e : mesh.get_elements()) {
        const auto& c = e->get_connectivity();
        best = std::min(best, distance_to_triangle(p, point_of(c[0]), point_of(c[1]), point_of(c[2])));
    }
    return best;
}

// Every used node of `later` lying on `earlier` must be a node of `earlier` at identical coordinates;
// returns how many lie on it.
int expect_twins_on(const StandardMesh& earlier, const StandardMesh& later) {
    std::set<Point3> points;
    for (const NodeTopology* n : used_nodes(earlier)) {
        points.insert(point_of(n));
    }
    int twins = 0;
    for (const NodeTopology* n : used_nodes(later)) {
        if (distance_to_surface(point_of(n), earlier) <= NodeTopology::get_tolerance()) {
            ++twins;
            EXPECT_EQ(points.count(point_of(n)), 1u);
        }
    }
    return twins;
}

// CGAL's exact A − B (the compiled reference of the boolean tests), its volume rounded once.
std::optional<double> cgal_difference_volume(const KerfMesh& a, const KerfMesh& b) {
    const std::optional<OrvikKerfTest::CgalBoolean> difference =
        OrvikKerfTest::cgalBoolean(OrvikKerfTest::CgalOperation::Difference, a, b);
    if (!difference) {
        return std::nullopt;
    }
    return difference->volume;
}

// The largest coordinate magnitude's grid exponent e (the engine's grid step is 2^(e - 29)).
int grid_exponent(const KerfMesh& a, const KerfMesh& b) {
    double largest = 0.0;
    for (const KerfMesh* m : {&a, &b}) {
        for (const auto& v : m->vertices) {
            largest = std::max(
                {largest, std::fabs(v.position.x), std::fabs(v.position.y), std::fabs(v.position.z)});
        }
    }
    int e = 0;
    std::frexp(largest, &e);
    return e;
}

// ---- surface_diff
// ---------------------------------------------------------------------------------------------

TEST(MeshBooleanEngine, SurfaceDiffEqualsTheEngineDifferenceOfTheRecords) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    for (double s : {1e-3, 1.0, 1e3}) {
        for (const SolidPair& unscaled : crossing_pairs()) {
            SCOPED_TRACE(unscaled.name + ", scale " + std::to_string(s));
            const KerfMesh a = OrvikKerfTest::scaled(unscaled.a, s);
            const KerfMesh b = OrvikKerfTest::scaled(unscaled.b, s);
            OrvikKerf::OwnedKerfRecord ra = OrvikKerfTest::storedRecord(a);
            OrvikKerf::OwnedKerfRecord rb = OrvikKerfTest::storedRecord(b);
            OrvikKerf::OwnedKerfRecord expected;
            OrvikKerf::booleanDifference(ra.get(), rb.get(), expected.get());

            StandardMesh surfaceA = surface_of(a), surfaceB = surface_of(b), result;
            surface_diff(surfaceA, surfaceB, result);
            ASSERT_EQ(result.get_num_nodes(), expected.get().vertex_count);
            ASSERT_EQ(result.get_num_elements(), expected.get().triangle_count);
            std::size_t i = 0;
            for (const auto& n : result.get_nodes()) {
                EXPECT_EQ(std::memcmp(n->get_coords().data(), expected.get().vertex_coords + 3 * i,
                                      3 * sizeof(double)),
                          0)
                    << "node " << i;
                ++i;
            }
            std::size_t j = 0;
            for (const auto& e : result.get_elements()) {
                for (std::size_t k = 0; k < 3; ++k) {
                    EXPECT_EQ(e->get_connectivity()[k]->get_number(),
                              expected.get().triangle_indices[3 * j + k]);
                }
                ++j;
            }
        }
    }
}

// ---- surface_diff_compatible
// ----------------------------------------------------------------------------------

TEST(MeshBooleanEngine, CompatibleDifferenceOfCrossingTows) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    const SolidPair tows = crossing_pairs()[3];
    for (double s : {1e-3, 1.0}) {
        SCOPED_TRACE("scale " + std::to_string(s));
        const KerfMesh a = OrvikKerfTest::scaled(tows.a, s);
        const KerfMesh b = OrvikKerfTest::scaled(tows.b, s);
        const std::optional<double> cgalVolume = cgal_difference_volume(a, b);
        ASSERT_TRUE(cgalVolume.has_value());
        StandardMesh surfaceA = surface_of(a), surfaceB = surface_of(b);
        const double volumeB = signed_volume(surfaceB);
        // The bound of the engine's tests: the perturbation's reach times the areas.
        const double bound = 2e-5 * std::ldexp(1.0, grid_exponent(a, b)) * (area(surfaceA) + area(surfaceB));

        surface_diff_compatible(surfaceA, surfaceB, false);
        EXPECT_TRUE(closed(surfaceA));
        EXPECT_TRUE(closed(surfaceB));
        EXPECT_GT(signed_volume(surfaceA), 0.0);
        EXPECT_LE(std::fabs(signed_volume(surfaceA) - *cgalVolume), bound);
        EXPECT_LE(std::fabs(signed_volume(surfaceB) - volumeB), bound);
        for (const StandardMesh* m : {&surfaceA, &surfaceB}) {
            for (const auto& e : m->get_elements()) {
                EXPECT_EQ(e->get_type(), GeomType::T2D3N);
            }
        }
        // Every B node on A has an A node at identical coordinates.
        EXPECT_GT(expect_twins_on(surfaceA, surfaceB), 0);

        // The collapse: both stay closed and conforming; only skipped short shared edges remain short.
        double meanB = 0, deviationB = 0, minimumB = 0, maximumB = 0;
        get_edge_length_statistics(surfaceB, meanB, deviationB, minimumB, maximumB);
        const double threshold = 0.1 * meanB;
        const auto shortShared = [&](StandardMesh& ma, StandardMesh& mb) {
            std::set<std::pair<Point3, Point3>> pairs;
            for (const auto& [edgeB, edgeA] : get_edge_map_for_mesh_pair(ma, mb)) {
                if (edgeB->get_length() < threshold) {
                    pairs.insert(std::minmax(point_of(edgeA->get_connectivity()[0]),
                                             point_of(edgeA->get_connectivity()[1])));
                }
            }
            return pairs;
        };
        const auto shortBefore = shortShared(surfaceA, surfaceB);
        const std::size_t elementsA = surfaceA.get_num_elements();
        const std::size_t nodesA = surfaceA.get_num_nodes();
        const std::size_t nodesB = surfaceB.get_num_nodes();
        const CollapseCounts counts = collapse_short_mapped_edges(surfaceA, surfaceB, 0.1);
        EXPECT_GT(counts.collapsed, 0u);
        EXPECT_EQ(counts.collapsed + counts.skipped, shortBefore.size());
        EXPECT_EQ(surfaceA.get_num_elements(), elementsA - 2 * counts.collapsed);
        EXPECT_EQ(surfaceA.get_num_nodes(), nodesA);
        EXPECT_EQ(surfaceB.get_num_nodes(), nodesB);
        EXPECT_TRUE(closed(surfaceA));
        EXPECT_TRUE(closed(surfaceB));
        EXPECT_FALSE(surfaceA.parents_updated());
        EXPECT_FALSE(surfaceB.parents_updated());
        std::size_t remainingOld = 0;
        for (const auto& pair : shortShared(surfaceA, surfaceB)) {
            remainingOld += shortBefore.count(pair);
        }
        EXPECT_LE(remainingOld, counts.skipped);
        // Conforming: the points both use are the same, and each side of A between two of them that
        // lies on B is a side of B.
        std::set<Point3> usedA, usedB;
        for (const NodeTopology* n : used_nodes(surfaceA)) {
            usedA.insert(point_of(n));
        }
        for (const NodeTopology* n : used_nodes(surfaceB)) {
            usedB.insert(point_of(n));
        }
        std::set<std::pair<Point3, Point3>> sidesB;
        for (const auto& e : surfaceB.get_elements()) {
            const auto& c = e->get_connectivity();
            for (std::size_t k = 0; k < 3; ++k) {
                sidesB.insert(std::minmax(point_of(c[k]), point_of(c[(k + 1) % 3])));
            }
        }
        int sharedSides = 0;
        for (const auto& e : surfaceA.get_elements()) {
            const auto& c = e->get_connectivity();
            for (std::size_t k = 0; k < 3; ++k) {
                const Point3 p = point_of(c[k]), q = point_of(c[(k + 1) % 3]);
                if (usedB.count(p) == 0 || usedB.count(q) == 0) {
                    continue;
                }
                const Point3 mid{0.5 * (p[0] + q[0]), 0.5 * (p[1] + q[1]), 0.5 * (p[2] + q[2])};
                if (distance_to_surface(mid, surfaceB) <= 1e-9 * s) {
                    ++sharedSides;
                    EXPECT_EQ(sidesB.count(std::minmax(p, q)), 1u);
                }
            }
        }
        EXPECT_GT(sharedSides, 0);
    }
}

// A cube of side 1 at `origin` whose every face is divided into 2 x 2 squares of two triangles each: 48
// outward triangles on 26 points.
KerfMesh subdivided_cube(const Point3& origin) {
    std::map<Point3, std::uint32_t> index;
    KerfMesh mesh;
    const auto vertex = [&](const Point3& p) {
        const auto [entry, added] = index.emplace(p, static_cast<std::uint32_t>(mesh.vertices.size()));
        if (added) {
            OrvikKerf::KerfVertex v;
            v.position = OrvikKerf::Vec3<double>(p[0], p[1], p[2]);
            mesh.vertices.push_back(v);
        }
        return entry->second;
    };
    for (int a = 0; a < 3; ++a) {
        const int u = (a + 1) % 3;
        const int v = (a + 2) % 3;
        for (const int side : {0, 1}) {
            const auto at = [&](int i, int j) {
                Point3 p = origin;
                p[a] += side;
                p[u] += 0.5 * i;
                p[v] += 0.5 * j;
                return vertex(p);
            };
            for (int i = 0; i < 2; ++i) {
                for (int j = 0; j < 2; ++j) {
                    // Counter-clockwise seen from +a (u, v, a right-handed): outward on the upper side.
                    std::array<std::uint32_t, 4> quad{at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
                    if (side == 0) {
                        std::reverse(quad.begin(), quad.end());
                    }
                    for (const auto& corners : {std::array<std::uint32_t, 3>{quad[0], quad[1], quad[2]},
                                                std::array<std::uint32_t, 3>{quad[0], quad[2], quad[3]}}) {
                        OrvikKerf::KerfMesh::Tri tri;
                        for (std::size_t k = 0; k < 3; ++k) {
                            tri.corners[k] = corners[k];
                        }
                        mesh.triangles.push_back(tri);
                    }
                }
            }
        }
    }
    return mesh;
}

// Differences whose results carry more points than both operands together (every crossing of the two
// surfaces adds points): two subdivided cubes, the second moved off the first. The results are taken
// as they are correct (closed, outward, A − B with CGAL's volume, B with its own, twins where B lies
// on A), with and without the collapse of short shared edges; no count of points refuses them.
TEST(MeshBooleanEngine, CompatibleDifferenceTakesResultsWithMorePointsThanBothOperands) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    const KerfMesh a = subdivided_cube({0, 0, 0});
    ASSERT_EQ(a.triangles.size(), 48u);
    ASSERT_EQ(a.vertices.size(), 26u);
    const struct {
        const char* name;
        Point3 offset;
    } rows[] = {{"offset 0.2 along the diagonal", {0.2, 0.2, 0.2}},
                {"offset 0.2 in x and y, 0.1 in z", {0.2, 0.2, 0.1}},
                {"offset 0.2, 0.3, 0.45", {0.2, 0.3, 0.45}}};
    for (const auto& row : rows) {
        for (const bool collapse : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (collapse ? ", collapsed" : ""));
            const KerfMesh b = subdivided_cube(row.offset);
            // The case is one the count of points refused: A − B has more points than A and B together.
            {
                OrvikKerf::OwnedKerfRecord ra = OrvikKerfTest::storedRecord(a);
                OrvikKerf::OwnedKerfRecord rb = OrvikKerfTest::storedRecord(b);
                OrvikKerf::OwnedKerfRecord resultA, resultB;
                OrvikKerf::booleanDifferencePair(ra.get(), rb.get(), resultA.get(), resultB.get());
                EXPECT_GT(resultA.get().vertex_count, a.vertices.size() + b.vertices.size());
            }
            const std::optional<double> cgalVolume = cgal_difference_volume(a, b);
            ASSERT_TRUE(cgalVolume.has_value());
            StandardMesh surfaceA = surface_of(a), surfaceB = surface_of(b);
            const double bound =
                2e-5 * std::ldexp(1.0, grid_exponent(a, b)) * (area(surfaceA) + area(surfaceB));
            ASSERT_NO_THROW(surface_diff_compatible(surfaceA, surfaceB, collapse));
            EXPECT_TRUE(closed(surfaceA));
            EXPECT_TRUE(closed(surfaceB));
            EXPECT_LE(std::fabs(signed_volume(surfaceA) - *cgalVolume), bound);
            EXPECT_LE(std::fabs(signed_volume(surfaceB) - 1.0), bound);
            EXPECT_GT(expect_twins_on(surfaceA, surfaceB), 0);
        }
    }
}

// Two tows of a generated plain-weave cell (weave_cell.py --points-around 12 --points-along 7
// --interpenetration 0.12, in the file's frame) as the compatible difference leaves them: the first minus
// the crossing one, and the crossing one split along their common curve; neither crosses itself. Taken
// in the order of the visits, the short shared edges next to a sliver of the first tow fold it over: a
// collapse moves a thin triangle onto the far side of its neighbour (it turns by less than 90 degrees,
// so the normal test lets it through), no later collapse undoes it, and the first tow came out crossing
// itself (TetGen refuses such a surface). Both must come out closed, free of crossings, with their
// volumes, and with identical points wherever the crossing tow's points lie on the first.
TEST(MeshBooleanEngine, CollapseLeavesNoThinPieceFoldedOver) {
    const std::string folder = OrvikTest::test_data_dir() + "/meshboolean/";
    StandardMesh a, b;
    read_off_file(a, folder + "fold_tow.off");
    read_off_file(b, folder + "fold_crossing_tow.off");
    ASSERT_EQ(OrvikKerfTest::cgalSelfIntersects(kerf_mesh_of(a)), std::optional<bool>(false));
    ASSERT_EQ(OrvikKerfTest::cgalSelfIntersects(kerf_mesh_of(b)), std::optional<bool>(false));
    const double volumeA = signed_volume(a);
    const double volumeB = signed_volume(b);

    const CollapseCounts counts = collapse_short_mapped_edges(a, b, 0.1);
    EXPECT_GT(counts.collapsed, 0u);
    EXPECT_GT(counts.skipped, 0u);
    EXPECT_TRUE(closed(a));
    EXPECT_TRUE(closed(b));
    EXPECT_EQ(OrvikKerfTest::cgalSelfIntersects(kerf_mesh_of(a)), std::optional<bool>(false));
    EXPECT_EQ(OrvikKerfTest::cgalSelfIntersects(kerf_mesh_of(b)), std::optional<bool>(false));
    EXPECT_NEAR(signed_volume(a), volumeA, 1e-3 * volumeA);
    EXPECT_NEAR(signed_volume(b), volumeB, 1e-3 * volumeB);
    // Every point of B that lies on A is a point of A, at identical coordinates.
    EXPECT_GT(expect_twins_on(a, b), 0);
}

// Two tows of generated plain-weave cells (weave_cell.py, in the file's frame: the second minus the
// fourth, and the fourth split along their common curve) as the compatible difference leaves them:
// touching along faces they both carry, crossing nowhere. Taken in the order of the visits, the
// collapses of short shared edges left them crossing each other, or touching along an edge alone (a
// strip of common faces collapsed to a line; the space around them cannot be filled), and the overlap
// removal then refused the cell. Both must come out closed, neither crossing itself, and the two together
// a solid where they touch (every edge in two triangles once their common faces are set aside; touching
// at a point is no fault) that crosses itself nowhere.
TEST(MeshBooleanEngine, CollapseKeepsTheTwoSurfacesFromCrossingOrTouchingAlongALine) {
    const struct {
        const char* name;
        const char* first;
        const char* second;
    } rows[] = {
        {"--points-around 12 --points-along 13 --interpenetration 0.02: crossing", "touching_tow.off",
         "touching_crossing_tow.off"},
        {"--section lens --interpenetration 0.04: a line", "line_contact_tow.off",
         "line_contact_crossing_tow.off"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string folder = OrvikTest::test_data_dir() + "/meshboolean/";
        StandardMesh a, b;
        read_off_file(a, folder + row.first);
        read_off_file(b, folder + row.second);
        const auto together = [&] {
            return OrvikTest::kerf_mesh_together(std::vector<const StandardMesh*>{&a, &b});
        };
        ASSERT_TRUE(OrvikKerfTest::isClosedEdgeManifold(together()));
        ASSERT_EQ(OrvikKerfTest::cgalSelfIntersects(together()), std::optional<bool>(false));
        const double volumeA = signed_volume(a);
        const double volumeB = signed_volume(b);

        const CollapseCounts counts = collapse_short_mapped_edges(a, b, 0.1);
        EXPECT_GT(counts.collapsed, 0u);
        EXPECT_TRUE(closed(a));
        EXPECT_TRUE(closed(b));
        EXPECT_EQ(OrvikKerfTest::cgalSelfIntersects(kerf_mesh_of(a)), std::optional<bool>(false));
        EXPECT_EQ(OrvikKerfTest::cgalSelfIntersects(kerf_mesh_of(b)), std::optional<bool>(false));
        EXPECT_TRUE(OrvikKerfTest::isClosedEdgeManifold(together()));
        // (No answer when they touch at a point alone, which CGAL's surface cannot hold.)
        EXPECT_NE(OrvikKerfTest::cgalSelfIntersects(together()), std::optional<bool>(true));
        EXPECT_NEAR(signed_volume(a), volumeA, 1e-3 * volumeA);
        EXPECT_NEAR(signed_volume(b), volumeB, 1e-3 * volumeB);
        EXPECT_GT(expect_twins_on(a, b), 0);
    }
}

// The compatible difference with the collapse, written as two VTK files; returns their texts.
std::string compatible_run_files(const std::string& directory) {
    StandardMesh a = surface_of(crossing_pairs()[3].a);
    StandardMesh b = surface_of(crossing_pairs()[3].b);
    surface_diff_compatible(a, b, true);
    write_VTK_mesh_file(a, directory + "/A.vtk", false, false);
    write_VTK_mesh_file(b, directory + "/B.vtk", false, false);
    return read_text(directory + "/A.vtk") + "--\n" + read_text(directory + "/B.vtk");
}

constexpr const char* kRunVariable = "ORVIK_MESHBOOLEAN_RUN";

// In a child run of this program (before main): writes the files into its working directory and
// their text into the file the variable names.
[[maybe_unused]] const bool childRan = OrvikTest::child_text_job(
    kRunVariable, [] { return compatible_run_files(std::filesystem::current_path().string()); });

TEST(MeshBooleanEngine, TwoProcessesWriteTheSameFiles) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    const std::string here = dir.make_dir("here").string();
    const std::string first = compatible_run_files(here);
    EXPECT_EQ(compatible_run_files(here), first);
    const OrvikTest::ChildText other = OrvikTest::text_from_child(kRunVariable, dir.make_dir("child"));
    ASSERT_TRUE(other.process.exited(0)) << other.process.describe();
    EXPECT_EQ(other.text, first);
}

// ---- engine failures
// ------------------------------------------------------------------------------------------

TEST(MeshBooleanEngine, EngineFailuresArriveAsOrvikExceptionWithNothingLeftAllocated) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard guard(dir.path());
    // A cube without one triangle is open: the engine refuses it.
    KerfMesh open = OrvikKerfTest::cube();
    open.triangles.pop_back();
    const KerfMesh box = OrvikKerfTest::cube({0.31, 0.27, 0.43});
    const auto runDiff = [&] {
        StandardMesh a = surface_of(open), b = surface_of(box), result;
        surface_diff(a, b, result);
    };
    const auto runCompatible = [&] {
        StandardMesh a = surface_of(box), b = surface_of(open);
        surface_diff_compatible(a, b, true);
    };
    std::streambuf* errors = std::cerr.rdbuf(nullptr);
    const OrvikException diffError = OrvikTest::thrown_by(runDiff);
    const OrvikException compatibleError = OrvikTest::thrown_by(runCompatible);
    std::cerr.rdbuf(errors);
    std::cerr.clear();
    for (const auto& [error, function] : {std::make_pair(diffError, "surface_diff"),
                                          std::make_pair(compatibleError, "surface_diff_compatible")}) {
        SCOPED_TRACE(function);
        EXPECT_EQ(error.get_code(), OrvikErrorCode::ERR_GENERAL);
        const std::string text = error.what();
        EXPECT_EQ(text.rfind("error at kerf/kerf, line #", 0), 0u) << text;
        EXPECT_NE(text.find("\n\t\tOrvikErrorCode::ERR_GENERAL occured in \n\t\t" + std::string(kFile) + ":"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(" in\n\t\t function " + std::string(function)), std::string::npos) << text;
    }

    // Nothing stays allocated: after warm-up runs (the first opens the error log; further ones fill
    // glibc's per-thread caches of freed blocks, which mallinfo counts as in use, to their fixed
    // bound), further failing runs leave the heap in use as it was. How many runs the caches take to
    // fill depends on the binary's heap layout (up to about forty seen, a block now and then after
    // quiet stretches of up to twenty runs), so the warm-up goes on until the heap in use has not
    // changed for sixty-four runs; a leak never settles, and after the cap the runs below still see it
    // grow.
    std::cerr.rdbuf(nullptr);
    const auto failQuietly = [](const auto& run) {
        try {
            run();
        } catch (const OrvikException&) {
        }
    };
    std::size_t settled = mallinfo2().uordblks;
    for (int run = 0, unchanged = 0; run < 1024 && unchanged < 64; ++run) {
        failQuietly(runDiff);
        failQuietly(runCompatible);
        const std::size_t inUse = mallinfo2().uordblks;
        unchanged = inUse == settled ? unchanged + 1 : 0;
        settled = inUse;
    }
    const std::size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 3; ++i) {
        failQuietly(runDiff);
        failQuietly(runCompatible);
    }
    const std::size_t after = mallinfo2().uordblks;
    std::cerr.rdbuf(errors);
    std::cerr.clear();
    EXPECT_EQ(after, before);

    // A refused operand of the mesh library's own checks leaves both meshes and the result untouched.
    StandardMesh a = surface_of(box), b, result = surface_of(box);
    b.add_node(std::vector<double>{0.0, 0.0, 0.0});
    EXPECT_TRUE(OrvikTest::throws_orvik([&] { surface_diff(a, b, result); }, OrvikErrorCode::ERR_GENERAL,
                                        "The surface mesh for a boolean operation has no elements.", kFile,
                                        "get_kerf_mesh"));
    EXPECT_EQ(result.get_num_elements(), box.triangles.size());
}

} // namespace meshboolean_engine_test
