// Checks of the overlap removal between tows (overlap_test.cpp and _slowtest.cpp):
// tow surfaces as engine meshes for CGAL's reference, closed and outward surfaces, the volume bound of
// the engine's booleans, identical nodes where a later tow lies on an earlier one, the tows together
// free of crossings and of needles, the fill of every tow and of the matrix around them by TetGen, and
// the lines the removal prints.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kerf/cgalreference.h"
#include "matrix_fixtures.h"
#include "source/algorithms/kerfmesh_of_surface.h"
#include "source/algorithms/meshcreation.h"
#include "source/algorithms/meshcreationtextile/matrix.h"
#include "source/algorithms/meshcreationtextile/overlap.h"
#include "source/algorithms/meshcreationtextile/towsurface.h"
#include "source/misc/geometry.h"
#include "support/scratchdir.h"
#include "support/streamcapture.h"
#include "support/textfiles.h"

namespace OrvikOverlapTest {

using OrvikKerf::KerfMesh;
using OrvikMesh::ElementTopology;
using OrvikMesh::GeomType;
using OrvikMesh::NodeTopology;
using OrvikMesh::StandardMesh;
using OrvikMesh::SurfPolyGeom;
using OrvikTextileTest::Point;
using OrvikTextileTest::point_of;

using SurfaceMesh = SurfPolyGeom::SurfaceMesh;

using OrvikTest::kerf_mesh_of;
using OrvikTest::used_nodes;

// The surface without its unused nodes, as a new mesh of T2D3N elements.
inline StandardMesh compact_copy(const SurfaceMesh& mesh) {
    StandardMesh copy;
    std::map<const NodeTopology*, NodeTopology*> twin;
    for (const NodeTopology* n : used_nodes(mesh)) {
        twin[n] = copy.add_node(n->get_coords());
    }
    for (const auto& e : mesh.get_elements()) {
        std::vector<NodeTopology*> nodes;
        for (NodeTopology* n : e->get_connectivity()) {
            nodes.push_back(twin.at(n));
        }
        copy.add_element()->initialize(GeomType::T2D3N, nodes, false, false);
    }
    copy.renumber();
    return copy;
}

// Signed volume the elements enclose.
inline double signed_volume(const SurfaceMesh& mesh) {
    double sum = 0.0;
    const Point origin{0.0, 0.0, 0.0};
    for (const auto& e : mesh.get_elements()) {
        const auto& n = e->get_connectivity();
        sum += OrvikTextileTest::signed_volume6(origin, point_of(n[0]), point_of(n[1]), point_of(n[2]));
    }
    return sum / 6.0;
}

// The thinnest triangle of the surface: twice its area over its longest side squared, that is its height
// over its longest side (the fill refuses 1e-12 as no area; the removal hands back none at 1e-10).
inline double thinnest(const SurfaceMesh& mesh) {
    double least = std::numeric_limits<double>::infinity();
    for (const auto& e : mesh.get_elements()) {
        const auto& c = e->get_connectivity();
        const Point a = point_of(c[0]), b = point_of(c[1]), d = point_of(c[2]);
        const Point u{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v{d[0] - a[0], d[1] - a[1], d[2] - a[2]};
        const Point n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        double longest = 0.0;
        for (const auto& [p, q] : {std::pair{a, b}, std::pair{b, d}, std::pair{d, a}}) {
            longest = std::max(longest, (q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) +
                                            (q[2] - p[2]) * (q[2] - p[2]));
        }
        least = std::min(least, std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / longest);
    }
    return least;
}

// Every directed side met once and its reverse once, all elements linear triangles.
inline bool closed_triangles(const SurfaceMesh& mesh) {
    std::map<std::pair<const NodeTopology*, const NodeTopology*>, int> sides;
    for (const auto& e : mesh.get_elements()) {
        if (e->get_type() != GeomType::T2D3N) {
            return false;
        }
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
    return !mesh.get_elements().empty();
}

// The bound of the engine's booleans on a pair: 2e-5 x 2^e x (area A + area B), e the binary exponent of
// the largest coordinate magnitude (the reach of the perturbation times the areas).
inline double engine_bound(const KerfMesh& a, const KerfMesh& b) {
    double largest = 0.0;
    for (const KerfMesh* m : {&a, &b}) {
        for (const auto& v : m->vertices) {
            largest = std::max(
                {largest, std::fabs(v.position.x), std::fabs(v.position.y), std::fabs(v.position.z)});
        }
    }
    int e = 0;
    std::frexp(largest, &e);
    return 2e-5 * std::ldexp(1.0, e) * (OrvikKerfTest::surfaceArea(a) + OrvikKerfTest::surfaceArea(b));
}

// Distance from p to the triangle (a, b, c), by the closest point's Voronoi region.
inline double distance_to_triangle(const Point& p, const Point& a, const Point& b, const Point& c) {
    const auto sub = [](const Point& x, const Point& y) {
        return Point{x[0] - y[0], x[1] - y[1], x[2] - y[2]};
    };
    const auto dot = [](const Point& x, const Point& y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    const auto at = [](const Point& o, const Point& u, double s) {
        return Point{o[0] + s * u[0], o[1] + s * u[1], o[2] + s * u[2]};
    };
    const Point ab = sub(b, a), ac = sub(c, a), ap = sub(p, a), bp = sub(p, b), cp = sub(p, c);
    const double d1 = dot(ab, ap), d2 = dot(ac, ap), d3 = dot(ab, bp), d4 = dot(ac, bp), d5 = dot(ab, cp),
                 d6 = dot(ac, cp);
    const double vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
    Point q;
    if (d1 <= 0 && d2 <= 0) {
        q = a;
    } else if (d3 >= 0 && d4 <= d3) {
        q = b;
    } else if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        q = at(a, ab, d1 / (d1 - d3));
    } else if (d6 >= 0 && d5 <= d6) {
        q = c;
    } else if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        q = at(a, ac, d2 / (d2 - d6));
    } else if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        q = at(b, sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6)));
    } else {
        const double denom = 1.0 / (va + vb + vc);
        q = at(at(a, ab, vb * denom), ac, vc * denom);
    }
    const Point d = sub(p, q);
    return std::sqrt(dot(d, d));
}

// How many used nodes of `later` lie within `reach` of the surface of `earlier`, and how many of those
// have no node of `earlier` at identical coordinates.
struct TwinCount {
    std::size_t onEarlier = 0;
    std::size_t withoutTwin = 0;
};
inline TwinCount count_twins(const SurfaceMesh& earlier, const SurfaceMesh& later, double reach) {
    std::set<Point> points;
    for (const NodeTopology* n : used_nodes(earlier)) {
        points.insert(point_of(n));
    }
    std::vector<std::array<Point, 3>> triangles;
    Point low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300};
    for (const auto& e : earlier.get_elements()) {
        const auto& c = e->get_connectivity();
        triangles.push_back({point_of(c[0]), point_of(c[1]), point_of(c[2])});
    }
    for (const Point& p : points) {
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], p[k]);
            high[k] = std::max(high[k], p[k]);
        }
    }
    TwinCount count;
    for (const NodeTopology* n : used_nodes(later)) {
        const Point p = point_of(n);
        bool inBox = true;
        for (int k = 0; k < 3; ++k) {
            inBox = inBox && p[k] >= low[k] - reach && p[k] <= high[k] + reach;
        }
        if (!inBox) {
            continue;
        }
        double best = std::numeric_limits<double>::infinity();
        for (const auto& t : triangles) {
            best = std::min(best, distance_to_triangle(p, t[0], t[1], t[2]));
            if (best <= reach) {
                break;
            }
        }
        if (best <= reach) {
            ++count.onEarlier;
            count.withoutTwin += points.count(p) == 0 ? 1 : 0;
        }
    }
    return count;
}

// The tows' surfaces, for the helpers over several surfaces.
inline std::vector<const SurfaceMesh*> surfaces_of(const std::vector<SurfPolyGeom>& tows) {
    std::vector<const SurfaceMesh*> surfaces;
    for (const SurfPolyGeom& tow : tows) {
        surfaces.push_back(&tow.get_mesh());
    }
    return surfaces;
}

// Whether the two tows' bounding boxes overlap with positive volume.
inline bool boxes_overlap(const SurfPolyGeom& a, const SurfPolyGeom& b) {
    return ::boxes_overlap(OrvikMesh::get_min_coords(a.get_mesh()), OrvikMesh::get_max_coords(a.get_mesh()),
                           OrvikMesh::get_min_coords(b.get_mesh()), OrvikMesh::get_max_coords(b.get_mesh()));
}

using OrvikTest::lines_of;

// Checks the removal's lines against the pairs expected to be differenced (in order) and the node counts
// the tows had on entry and have at the end: every pair's "Conducting diff" line, then the node-change
// lines, each starting from the count the tow had then (after the line of a difference on B's coordinates
// taken as A's, where there is one), and the counts they end at are the final ones.
// `bothChange`: every difference changes both node counts (tows that really cross).
inline void expect_lines(const std::vector<std::string>& lines, const std::vector<SurfPolyGeom>& tows,
                         const std::vector<std::pair<std::size_t, std::size_t>>& pairs,
                         std::vector<std::size_t> counts, bool bothChange) {
    std::size_t at = 0;
    std::size_t pair = 0;
    const auto next = [&]() -> std::string {
        return at < lines.size() ? lines[at++] : std::string("<no line>");
    };
    for (std::size_t i = 0; i < tows.size(); ++i) {
        EXPECT_EQ(next(), "Removing overlap for tow: " + tows[i].get_file_name());
        while (pair < pairs.size() && pairs[pair].first == i) {
            const std::size_t j = pairs[pair].second;
            ++pair;
            EXPECT_EQ(next(), "  Conducting diff between " + tows[i].get_file_name() + " and " +
                                  tows[j].get_file_name() + ".");
            // A difference on B's coordinates taken as A's says so.
            const std::string retried = "  Coordinates of " + tows[j].get_file_name() +
                                        " within 4 units in the last place of " + tows[i].get_file_name() +
                                        "'s taken as those: ";
            if (at < lines.size() && lines[at].rfind(retried, 0) == 0) {
                ++at;
            }
            for (const auto& [label, tow] : {std::pair<const char*, std::size_t>{"A", i}, {"B", j}}) {
                const std::string head = std::string("  Nodes in surface ") + label + " changed from " +
                                         std::to_string(counts[tow]) + " to ";
                if (at < lines.size() && lines[at].rfind(head, 0) == 0) {
                    counts[tow] = std::stoul(lines[at].substr(head.size()));
                    EXPECT_EQ(lines[at], head + std::to_string(counts[tow]));
                    ++at;
                } else {
                    EXPECT_FALSE(bothChange) << "no change line for surface " << label << " at line " << at;
                }
            }
        }
    }
    EXPECT_EQ(pair, pairs.size());
    EXPECT_EQ(at, lines.size()) << "lines left over";
    for (std::size_t i = 0; i < tows.size(); ++i) {
        EXPECT_EQ(tows[i].get_mesh().get_num_nodes(), counts[i]) << tows[i].get_file_name();
    }
}

} // namespace OrvikOverlapTest

namespace OrvikOverlapTest {

// Runs the removal on the tows in `dir` (the working directory while it runs) and checks it: the lines
// (the pairs differenced are `pairs`, or when empty those whose boxes overlap on entry), one
// "_AfterDiff.vtk" file per tow, closed outward tows with the flag set, each tow's volume that of CGAL's
// difference of its entry surface and the later tows it was differenced with (later tows keep theirs),
// no needle (a triangle whose height is at most 1e-10 of its longest side), no pair with a common volume
// beyond the engine's bound, twins for the nodes of a later tow lying on an earlier one, the tows
// together a solid without crossings where they touch (CGAL), and a TetGen fill of every tow. Returns the
// files' texts in tow order.
inline std::vector<std::string> check_removal(std::vector<SurfPolyGeom>& tows,
                                              const std::filesystem::path& dir,
                                              std::vector<std::pair<std::size_t, std::size_t>> pairs = {},
                                              bool bothChange = true) {
    namespace fs = std::filesystem;
    const std::size_t n = tows.size();
    std::vector<KerfMesh> before;
    std::vector<std::size_t> counts;
    double extent = 0.0;
    for (const SurfPolyGeom& tow : tows) {
        EXPECT_GT(signed_volume(tow.get_mesh()), 0.0) << "outward tows on entry";
        before.push_back(kerf_mesh_of(tow.get_mesh()));
        counts.push_back(tow.get_mesh().get_num_nodes());
        const auto low = OrvikMesh::get_min_coords(tow.get_mesh());
        const auto high = OrvikMesh::get_max_coords(tow.get_mesh());
        for (int k = 0; k < 3; ++k) {
            extent = std::max(extent, high[k] - low[k]);
        }
    }
    if (pairs.empty()) {
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = i + 1; j < n; ++j) {
                if (boxes_overlap(tows[i], tows[j])) {
                    pairs.emplace_back(i, j);
                }
            }
        }
    }
    EXPECT_FALSE(pairs.empty());

    std::string printed;
    {
        OrvikTest::WorkingDirGuard here(dir);
        OrvikTest::StreamCapture out(std::cout);
        OrvikMesh::remove_tow_overlap(tows);
        printed = out.text();
    }
    expect_lines(lines_of(printed), tows, pairs, counts, bothChange);

    std::size_t written = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        written += name.size() > 14 && name.substr(name.size() - 14) == "_AfterDiff.vtk" ? 1 : 0;
    }
    EXPECT_EQ(written, n);
    std::vector<std::string> texts;
    for (const SurfPolyGeom& tow : tows) {
        const fs::path file(tow.get_file_name() + "_AfterDiff.vtk");
        texts.push_back(OrvikTextileTest::read_text(file.is_absolute() ? file : dir / file));
        EXPECT_FALSE(texts.back().empty()) << tow.get_file_name();
    }

    std::vector<KerfMesh> after;
    for (const SurfPolyGeom& tow : tows) {
        SCOPED_TRACE(tow.get_file_name());
        EXPECT_TRUE(tow.get_polygons_read());
        EXPECT_TRUE(closed_triangles(tow.get_mesh()));
        EXPECT_GT(signed_volume(tow.get_mesh()), 0.0);
        EXPECT_GT(thinnest(tow.get_mesh()), 1e-10) << "a needle";
        after.push_back(kerf_mesh_of(tow.get_mesh()));
    }

    // The expected volumes: a tow loses what lies inside the later tows its box overlaps (those keep
    // theirs in the cells here: later tows overlap no tow after them), and the bounds add up per pair.
    std::vector<double> bound(n, 0.0);
    std::vector<std::optional<KerfMesh>> expected(before.begin(), before.end());
    for (const auto& [i, j] : pairs) {
        const double b = engine_bound(before[i], before[j]);
        bound[i] += b;
        bound[j] += b;
        if (expected[i]) {
            const auto difference =
                OrvikKerfTest::cgalBoolean(OrvikKerfTest::CgalOperation::Difference, *expected[i], before[j]);
            expected[i] = difference ? std::optional<KerfMesh>(difference->mesh) : std::nullopt;
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(tows[i].get_file_name());
        const bool later =
            std::none_of(pairs.begin(), pairs.end(), [i](const auto& p) { return p.first == i; });
        const double volume = OrvikKerfTest::exactVolume(after[i]);
        if (later) {
            EXPECT_LE(std::fabs(volume - OrvikKerfTest::exactVolume(before[i])), bound[i]);
        } else {
            EXPECT_LT(volume, OrvikKerfTest::exactVolume(before[i]));
        }
        if (!expected[i].has_value()) {
            ADD_FAILURE() << "CGAL refused the reference difference";
            continue;
        }
        EXPECT_LE(std::fabs(volume - OrvikKerfTest::exactVolume(*expected[i])), bound[i]);
    }

    // Pairwise: no volume in common beyond the bound; later nodes lying on an earlier tow have twins.
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            SCOPED_TRACE(tows[i].get_file_name() + " and " + tows[j].get_file_name());
            if (!boxes_overlap(tows[i], tows[j])) {
                continue; // boxes apart or touching: nothing in common
            }
            const auto common =
                OrvikKerfTest::cgalBoolean(OrvikKerfTest::CgalOperation::Intersection, after[i], after[j]);
            if (!common.has_value()) {
                ADD_FAILURE() << "CGAL refused the intersection";
                continue;
            }
            EXPECT_LE(common->volume, engine_bound(after[i], after[j]));
            if (std::find(pairs.begin(), pairs.end(), std::make_pair(i, j)) != pairs.end()) {
                const TwinCount twins = count_twins(tows[i].get_mesh(), tows[j].get_mesh(), 1e-9 * extent);
                EXPECT_GT(twins.onEarlier, 0u);
                EXPECT_EQ(twins.withoutTwin, 0u);
            }
        }
    }

    // The tows together cross nowhere, neither one another nor themselves (CGAL's self-intersection test,
    // exact predicates, on all of them as one surface without the faces where they touch).
    {
        const KerfMesh together = OrvikTest::kerf_mesh_together(surfaces_of(tows));
        EXPECT_TRUE(OrvikKerfTest::isClosedEdgeManifold(together))
            << "the tows together are no solid: they touch along an edge alone";
        // Tows that touch at a point alone join two fans there, which CGAL's surface cannot hold; the
        // removal's own test and the fill of the matrix around them decide those.
        EXPECT_NE(OrvikKerfTest::cgalSelfIntersects(together), std::optional<bool>(true)) << "the tows cross";
    }

    // Every tow, its unused nodes aside, fills through TetGen to the volume it encloses.
    for (const SurfPolyGeom& tow : tows) {
        SCOPED_TRACE(tow.get_file_name());
        StandardMesh surface = compact_copy(tow.get_mesh());
        const double enclosed = signed_volume(surface);
        StandardMesh volume;
        try {
            OrvikTest::StreamCapture quiet(std::cout);
            OrvikMesh::tetrahedralize_surface_mesh(volume, surface, 0.0, 0.0, 0.0, -1);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "TetGen: " << e.what();
            continue;
        }
        double sum = 0.0;
        for (const auto& e : volume.get_elements()) {
            const auto& c = e->get_connectivity();
            sum += OrvikTextileTest::signed_volume6(point_of(c[0]), point_of(c[1]), point_of(c[2]),
                                                    point_of(c[3])) /
                   6.0;
        }
        EXPECT_NEAR(sum, enclosed, 1e-9 * enclosed);
    }
    return texts;
}

// TetGen fills the tows together as the matrix stage fills the space around them: the matrix of the
// cell (create_matrix_mesh) around the tows without the faces where two touch (no matrix lies between
// them, and the matrix surface must be a manifold), every tetrahedron of positive volume, and the matrix
// with the whole tows filling the box. Takes those faces out of the tows.
inline void expect_matrix_fills(std::vector<SurfPolyGeom>& tows, OrvikMesh::TextileMeshParameters params,
                                const std::filesystem::path& dir) {
    std::vector<double> towVolumes;
    for (const SurfPolyGeom& tow : tows) {
        towVolumes.push_back(signed_volume(tow.get_mesh()));
    }
    const std::set<OrvikTest::FacePoints> contact = OrvikTest::common_faces(surfaces_of(tows));
    for (SurfPolyGeom& tow : tows) {
        tow.get_mesh().clear_vectors();
        tow.get_mesh().remove_element_if(
            [&](const auto& e) { return contact.count(OrvikTest::face_points(*e)) != 0; });
        tow.get_mesh().clear_derived_data();
    }
    params.writeIntermediateFiles = false;
    // The run's bound on the tetrahedron volume never acts at the run's scale; in the file's frame it
    // would ask for millions of tetrahedra.
    params.maxTetVolume = -1.0;
    StandardMesh matrix;
    try {
        OrvikTest::WorkingDirGuard here(dir);
        OrvikTest::StreamCapture quiet(std::cout);
        OrvikMesh::ScopedNodeTolerance keep(NodeTopology::get_tolerance());
        OrvikMesh::create_matrix_mesh(matrix, tows, params);
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the matrix around the tows: " << e.what();
        return;
    }
    // The box, the joint box of the tows widened along the thickness as the matrix stage widens it.
    std::vector<double> lower{1e300, 1e300, 1e300}, upper{-1e300, -1e300, -1e300};
    for (const SurfPolyGeom& tow : tows) {
        const auto low = OrvikMesh::get_min_coords(tow.get_mesh());
        const auto high = OrvikMesh::get_max_coords(tow.get_mesh());
        for (int k = 0; k < 3; ++k) {
            lower[k] = std::min(lower[k], low[k]);
            upper[k] = std::max(upper[k], high[k]);
        }
    }
    const int o = params.outOfPlaneDirection;
    const double height = upper[o] - lower[o];
    lower[o] -= height * params.thicknessGapFraction / 2.0;
    upper[o] += height * params.thicknessGapFraction / 2.0;
    double matrixVolume = 0.0;
    std::size_t flat = 0;
    for (const auto& e : matrix.get_elements()) {
        const auto& c = e->get_connectivity();
        const double v6 =
            OrvikTextileTest::signed_volume6(point_of(c[0]), point_of(c[1]), point_of(c[2]), point_of(c[3]));
        flat += v6 > 0.0 ? 0 : 1;
        matrixVolume += v6 / 6.0;
    }
    EXPECT_EQ(flat, 0u) << "matrix tetrahedra without positive volume";
    double towVolume = 0.0;
    for (const double v : towVolumes) {
        towVolume += v;
    }
    const double boxVolume = (upper[0] - lower[0]) * (upper[1] - lower[1]) * (upper[2] - lower[2]);
    EXPECT_NEAR((matrixVolume + towVolume) / boxVolume, 1.0, 1e-9)
        << "matrix " << matrixVolume << " tows " << towVolume << " box " << boxVolume;
}

// One generated cell through the tow surface stage and the overlap removal, with every check of the
// removal's results and the matrix around the tows; returns the texts of the "_AfterDiff.vtk" files in
// tow order.
struct CellRun {
    std::string name;
    std::string weaveArguments;
    bool runScale = true; // the surface stage's placement and scaling; else the file's frame
    int ulpShift = 0;     // see shift_shared_stations
};

// Google Test shows a run by its name and the generator's arguments.
inline void PrintTo(const CellRun& run, std::ostream* out) {
    *out << run.name << " (" << run.weaveArguments << (run.runScale ? ", run's scale" : ", file frame");
    if (run.ulpShift != 0) {
        *out << ", shared stations moved " << run.ulpShift << " ulp";
    }
    *out << ")";
}

// A tow file as whitespace-separated tokens (the reader ignores line structure), for shift_shared_stations.
struct TowTokens {
    std::vector<std::string> tokens;
    std::size_t first = 0; // the token of the first node's number
    std::size_t count = 0;
    int along = 0; // 0: x, 2: z (the larger of the tow's extents in the fabric plane)
    std::string& coordinate(std::size_t n, int d) { return tokens[first + 4 * n + 1 + d]; }
    double value(std::size_t n, int d) const { return std::stod(tokens[first + 4 * n + 1 + d]); }
};

inline TowTokens tow_tokens(const std::string& file) {
    TowTokens tow;
    std::istringstream in(OrvikTextileTest::read_text(file));
    for (std::string token; in >> token;) {
        tow.tokens.push_back(token);
    }
    const auto at = std::find(tow.tokens.begin(), tow.tokens.end(), "*Nodes");
    if (at == tow.tokens.end() || at + 1 == tow.tokens.end()) {
        ADD_FAILURE() << file << ": no *Nodes";
        return tow;
    }
    tow.first = static_cast<std::size_t>(at - tow.tokens.begin()) + 2;
    tow.count = std::stoul(*(at + 1));
    std::array<double, 3> low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300};
    for (std::size_t n = 0; n < tow.count; ++n) {
        for (const int d : {0, 2}) {
            low[d] = std::min(low[d], tow.value(n, d));
            high[d] = std::max(high[d], tow.value(n, d));
        }
    }
    tow.along = high[0] - low[0] > high[2] - low[2] ? 0 : 2;
    return tow;
}

// Moves the points of every tow that lie in a plane of the crossing tows' stations off it by `shift`
// units in the last place (towards +infinity for a positive shift): a tow along z (its extent in z the
// larger) has its x coordinates that equal the x of a point of a tow along x moved, a tow along x its z
// coordinates that equal the z of a point of a tow along z, the cell's bounds (where the caps lie)
// excepted. Tows of other makers place the stations of crossing tows that way: a weft's line of points
// a unit in the last place beside a warp's ring. Whole lines and rings move alike, so every side polygon
// stays a parallelogram and planar. Rewrites the files in place, nodes at 17 digits.
inline void shift_shared_stations(const std::vector<std::string>& files, int shift) {
    std::vector<TowTokens> tows;
    std::array<std::set<double>, 3> stations; // the coordinates along them of the tows along x and z
    std::array<double, 3> low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300};
    for (const std::string& file : files) {
        tows.push_back(tow_tokens(file));
        const TowTokens& tow = tows.back();
        for (std::size_t n = 0; n < tow.count; ++n) {
            stations[tow.along].insert(tow.value(n, tow.along));
            for (const int d : {0, 2}) {
                low[d] = std::min(low[d], tow.value(n, d));
                high[d] = std::max(high[d], tow.value(n, d));
            }
        }
    }
    for (std::size_t t = 0; t < tows.size(); ++t) {
        TowTokens& tow = tows[t];
        const int d = 2 - tow.along; // across the tow in the fabric plane: the crossing tows' stations
        for (std::size_t n = 0; n < tow.count; ++n) {
            double x = tow.value(n, d);
            if (stations[d].count(x) == 0 || x == low[d] || x == high[d]) {
                continue;
            }
            for (int k = 0; k < std::abs(shift); ++k) {
                x = std::nextafter(x, shift > 0 ? 1e300 : -1e300);
            }
            std::ostringstream text;
            text.precision(17);
            text << x;
            tow.coordinate(n, d) = text.str();
        }
        std::ostringstream out;
        for (std::size_t k = 0; k < tow.tokens.size(); ++k) {
            out << tow.tokens[k] << (k + 1 < tow.tokens.size() ? " " : "\n");
        }
        std::ofstream(files[t]) << out.str();
    }
}

inline std::vector<std::string> check_cell_run(const CellRun& run, const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    const std::vector<std::string> files = OrvikTextileTest::weave(dir, run.weaveArguments);
    if (files.empty()) {
        ADD_FAILURE() << "no cell";
        return {};
    }
    if (run.ulpShift != 0) {
        shift_shared_stations(files, run.ulpShift);
    }
    OrvikMesh::TextileMeshParameters params = OrvikTextileTest::run_parameters();
    std::vector<SurfPolyGeom> tows;
    {
        OrvikTest::StreamCapture quiet(std::cout);
        tows = run.runScale ? OrvikMesh::create_tow_surface_meshes(files, params)
                            : OrvikMesh::create_tow_surface_meshes_no_modification(files, params);
    }
    for (const SurfPolyGeom& tow : tows) {
        EXPECT_TRUE(tow.get_polygons_read());
    }
    std::vector<std::string> texts = check_removal(tows, dir);
    if (::testing::Test::HasFailure()) {
        return texts;
    }
    expect_matrix_fills(tows, params, dir);
    return texts;
}

} // namespace OrvikOverlapTest
