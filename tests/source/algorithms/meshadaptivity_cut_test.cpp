// Cutting 2-D elements along a line: the line/edge kernel at and near edge ends, the crossings of an
// element's edges, submeshes that tile the cut element with the cut as edges and open along it, the
// element's domain on every triangle, the refusals, and the 3-D segment/edge kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "source/algorithms/meshadaptivity_cut.h"
#include "tests/support/elementmeasures.h"
#include "tests/support/exceptiontext.h"

using namespace OrvikMesh;

namespace meshadaptivity_cut_test {

using Coords = std::vector<double>;
// Each throws_orvik check below passes this as the expected source location. It carries no file
// extension.
const char* const kFile = "source/algorithms/meshadaptivity";

// A mesh holding one element of the type over the given corner points.
template <class MeshT>
typename MeshT::ElementType* add_element(MeshT& mesh, GeomType type, const std::vector<Coords>& points) {
    // The nodes are created in the order of the points, so the connectivity and the numbering of
    // the element's edges follow that order. The tests rely on this when they compare with
    // get_connectivity()[0] or edges[0].
    std::vector<NodeTopology*> nodes;
    for (const Coords& p : points) {
        nodes.push_back(mesh.add_node(p));
    }
    auto* e = mesh.add_element();
    e->initialize(type, nodes, false, false);
    mesh.renumber();
    return e;
}

// The corners run counter-clockwise from the lower left. For square(2, 3, 2) they are (2,3),
// (4,3), (4,5), (2,5). Corners 0 and 2 are therefore opposite, and edges[0] is the bottom edge.
std::vector<Coords> square(double x0, double y0, double size) {
    return {{x0, y0}, {x0 + size, y0}, {x0 + size, y0 + size}, {x0, y0 + size}};
}

// Points a and b only give the direction of an unbounded line, while p0 and p1 bound the edge.
// That is why the line through (-5,1) and (-4,1) still overlaps an edge running from x = 0 to x =
// 2.
TEST(IntersectLineWithEdge, CrossingTypesAtAndNearTheEdgeEnds) {
    struct Case {
        const char* name;
        Coords a, b, p0, p1;
        // Expected codes: 0 for no meeting, 1 for a parallel overlap, 2 for a point inside the
        // edge, 4 for its first node p0 and 5 for its second node p1.
        std::uint16_t type;
        Coords point; // expected point (empty: none written)
    };
    // The parameter runs from 0 at p0 to 1 at p1. The cases bracket the end tolerance between
    // 1e-13, which snaps to the node, and 1e-11, which stays inside. Swapping p0 and p1 turns code
    // 5 into 4 for the same place.
    const std::vector<Case> cases = {
        {"interior crossing", {0.5, -1}, {0.5, 1}, {0, 0}, {2, 0}, 2, {0.5, 0}},
        {"through the second node", {0, 0}, {1, 1}, {2, 0}, {1, 1}, 5, {1, 1}},
        {"through the first node", {0, 0}, {1, 1}, {1, 1}, {2, 0}, 4, {1, 1}},
        {"parameter 1e-13 counts as the first node", {1e-13, -1}, {1e-13, 1}, {0, 0}, {1, 0}, 4, {0, 0}},
        {"parameter 1 - 1e-13 counts as the second node",
         {1 - 1e-13, -1},
         {1 - 1e-13, 1},
         {0, 0},
         {1, 0},
         5,
         {1, 0}},
        {"parameter 1e-11 is inside", {1e-11, -1}, {1e-11, 1}, {0, 0}, {1, 0}, 2, {1e-11, 0}},
        {"line beyond the edge", {3, -1}, {3, 1}, {0, 0}, {2, 0}, 0, {}},
        {"parallel and overlapping", {-5, 1}, {-4, 1}, {0, 1}, {2, 1}, 1, {}},
        {"parallel and apart", {-5, 2}, {-4, 2}, {0, 1}, {2, 1}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh vector per case, so that an empty result proves the call wrote no point for
        // codes 0 and 1.
        Coords point;
        EXPECT_EQ(intersect_line_with_edge(c.a, c.b, c.p0, c.p1, point), c.type);
        // This must stop the test on a mismatch, because the loop below indexes the expected point
        // by the size of the computed one.
        ASSERT_EQ(point.size(), c.point.size());
        for (std::size_t i = 0; i < point.size(); ++i) {
            // The tolerance is tighter than the snapping distance. With the line at x = 1e-13 the
            // result has to be the node position 0, as the unsnapped 1e-13 would fail here.
            EXPECT_NEAR(point[i], c.point[i], 1e-15);
        }
    }
    Coords point;
    // Two equal points give a zero direction, so there is no line to intersect.
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] {
            intersect_line_with_edge({1, 1}, {1, 1}, {0, 0}, {2, 0}, point);
        },
        OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "The cut line needs two distinct points.", kFile,
        "intersect_line_with_edge"));
}

TEST(GetEdgeIntersections, OneEntryPerCrossingPoint) {
    StandardMesh mesh;
    auto* quad = add_element(mesh, Q2D4N, square(0, 0, 1));
    const auto& edges = quad->get_edges();

    const auto through = get_edge_intersections(quad, {0.5, -1}, {0.5, 2});
    ASSERT_EQ(through.size(), 2u);
    // An entry's crossing pairs the kind of meeting (first) with its point (second). An interior
    // crossing names the edge it lies on and leaves node null.
    EXPECT_EQ(through.begin()->crossing.first, kInteriorIntersection);
    EXPECT_EQ(through.begin()->crossing.second, (Coords{0.5, 0}));
    EXPECT_EQ(through.begin()->edge, edges[0].get());
    EXPECT_EQ(through.begin()->node, nullptr);
    // The set is ordered, and the crossing on the bottom edge comes before the one on the top
    // edge. Later tests use begin() and std::next in the same way.
    EXPECT_EQ(std::next(through.begin())->crossing.second, (Coords{0.5, 1}));

    // The diagonal meets four edges at two corners: one entry per corner, from the first edge there.
    const auto diagonal = get_edge_intersections(quad, {0, 0}, {1, 1});
    ASSERT_EQ(diagonal.size(), 2u);
    const auto& lower = *diagonal.begin();
    const auto& upper = *std::next(diagonal.begin());
    EXPECT_EQ(lower.crossing.first, kNodeIntersection);
    EXPECT_EQ(lower.node, quad->get_connectivity()[0]);
    // Corner 0 belongs to the first and last edges, corner 2 to the second and third. The entry
    // kept is the one from the lower edge index, hence edges[0] here and edges[1] for the upper
    // corner.
    EXPECT_EQ(lower.edge, edges[0].get());
    EXPECT_EQ(upper.node, quad->get_connectivity()[2]);
    EXPECT_EQ(upper.edge, edges[1].get());

    // The line y = -x touches the square only at (0,0), where two edges meet, so a single entry
    // remains. The line x = 2 passes the square by.
    EXPECT_EQ(get_edge_intersections(quad, {0, 0}, {1, -1}).size(), 1u);
    EXPECT_TRUE(get_edge_intersections(quad, {2, 0}, {2, 1}).empty());

    // Along an edge of a triangle: the overlapping edge and its two end nodes.
    StandardMesh triangleMesh;
    auto* triangle = add_element(triangleMesh, T2D3N, {{0, 0}, {1, 0}, {0, 1}});
    const auto along = get_edge_intersections(triangle, {-1, 0}, {2, 0});
    ASSERT_EQ(along.size(), 3u);
    // The overlap entry sorts ahead of the two node entries and has no point, since the meeting is
    // a whole edge. The Refusals test depends on this position when it picks the entry out with
    // begin().
    EXPECT_EQ(along.begin()->crossing.first, kParallelOverlapIntersection);
    EXPECT_TRUE(along.begin()->crossing.second.empty());
}

// The element edges (end coordinates) of every element of the mesh whose two ends lie on the line
// x = c (vertical cut) or y = x (diagonal), grouped by the side of the element's centroid.
struct CutSides {
    // Left is where side() in measure_sides is positive, which is to the left when looking from a
    // to b.
    double lengthLeft = 0.0;
    double lengthRight = 0.0;
    double areaLeft = 0.0;
    double areaRight = 0.0;
};

template <class MeshT>
CutSides measure_sides(MeshT& mesh, const Coords& a, const Coords& b) {
    // The cross product of b - a and p - a, positive to the left of the line. For a = (0.4,-1), b
    // = (0.4,2) and p = (0,0) it is 0 * 1 - 3 * (-0.4) = 1.2. The value grows with the length of b
    // - a, so the 1e-12 limits below are not plain distances.
    const auto side = [&](const Coords& p) {
        return (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]);
    };
    CutSides sides;
    for (const auto& e : mesh.get_elements()) {
        const double s = side(e->get_centroid());
        const double area = OrvikTest::signed_area(*e);
        // A positive signed area means the nodes run counter-clockwise. It also keeps an inverted
        // triangle from cancelling area in the sums.
        EXPECT_GT(area, 0.0);
        (s > 0 ? sides.areaLeft : sides.areaRight) += area;
        for (const auto& edge : e->get_edges()) {
            const Coords& p = edge->get_connectivity().front()->get_coords();
            const Coords& q = edge->get_connectivity().back()->get_coords();
            // No edge crosses the cut line.
            EXPECT_FALSE((side(p) < -1e-12 && side(q) > 1e-12) || (side(p) > 1e-12 && side(q) < -1e-12))
                << "edge crosses the cut";
            // An edge on the line is counted once for each element that owns it and is credited to
            // that element's side. Each side's sum reaches the full cut length only if its
            // triangles line the cut without a gap.
            if (std::fabs(side(p)) < 1e-12 && std::fabs(side(q)) < 1e-12) {
                (s > 0 ? sides.lengthLeft : sides.lengthRight) += distance(p, q);
            }
        }
    }
    return sides;
}

template <class MeshT>
class CreateSubmesh : public ::testing::Test {};
using MeshForms = ::testing::Types<StandardMesh, FMMesh>;
TYPED_TEST_SUITE(CreateSubmesh, MeshForms);

TYPED_TEST(CreateSubmesh, TilesTheElementWithTheCutAsEdgesAndOpensAlongIt) {
    struct Case {
        const char* name;
        std::vector<Coords> outline;
        GeomType type;
        Coords a, b;
        double area, cutLength;
    };
    // Both corner cuts have this length: the unit square's diagonal, and the way from (0,0) to the
    // middle (1,1) of the triangle's longest edge.
    const double s2 = std::sqrt(2.0);
    const std::vector<Case> cases = {
        {"square, through two opposite edges", square(0, 0, 1), Q2D4N, {0.4, -1}, {0.4, 2}, 1.0, 1.0},
        {"square away from the origin", square(2, 3, 2), Q2D4N, {3.3, 0}, {3.3, 1}, 4.0, 2.0},
        {"square, corner to corner", square(0, 0, 1), Q2D4N, {0, 0}, {1, 1}, 1.0, s2},
        {"triangle, corner to opposite edge", {{0, 0}, {2, 0}, {0, 2}}, T2D3N, {0, 0}, {1, 1}, 2.0, s2},
    };
    for (const bool allowBoundarySteiner : {false, true}) {
        for (const double areaFactor : {0.5, 0.02}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.name) + (allowBoundarySteiner ? ", boundary points" : "") +
                             ", area factor " + std::to_string(areaFactor));
                TypeParam mesh;
                auto* element = add_element(mesh, c.type, c.outline);
                // A nonzero domain, so that the check on the submesh triangles can tell an
                // inherited value from the 0 of a new element.
                element->set_domain(7);
                // This is a copy, not a reference, so the comparison at the end would notice a
                // change made by create_submesh.
                const auto before = element->get_connectivity();
                const auto crossings = get_edge_intersections(element, c.a, c.b);
                ASSERT_EQ(crossings.size(), 2u);
                TypeParam sub = create_submesh(element, crossings, allowBoundarySteiner, areaFactor);
                ASSERT_GT(sub.get_num_elements(), 1u);

                // The submesh tiles the element; the cut runs along triangle edges on both sides.
                const CutSides sides = measure_sides(sub, c.a, c.b);
                EXPECT_NEAR(sides.areaLeft + sides.areaRight, c.area, 1e-12);
                EXPECT_NEAR(sides.lengthLeft, c.cutLength, 1e-12);
                EXPECT_NEAR(sides.lengthRight, c.cutLength, 1e-12);

                // Opened: the two sides share only the crossings (the crack tips).
                std::set<const NodeTopology*> left;
                // Nodes are compared by address, not by place. An opened cut has two nodes at the
                // same coordinates, one per side, and comparing coordinates would wrongly count
                // them as shared.
                std::set<const NodeTopology*> shared;
                const auto side = [&](const Coords& p) {
                    return (c.b[0] - c.a[0]) * (p[1] - c.a[1]) - (c.b[1] - c.a[1]) * (p[0] - c.a[0]);
                };
                for (const auto& e : sub.get_elements()) {
                    if (side(e->get_centroid()) > 0) {
                        left.insert(e->get_connectivity().begin(), e->get_connectivity().end());
                    }
                }
                // A second pass is needed because the left set must be complete before nodes of
                // the right side are looked up in it.
                for (const auto& e : sub.get_elements()) {
                    if (side(e->get_centroid()) < 0) {
                        for (const NodeTopology* n : e->get_connectivity()) {
                            if (left.count(n) != 0) {
                                shared.insert(n);
                            }
                        }
                    }
                }
                std::set<Coords> sharedCoords;
                for (const NodeTopology* n : shared) {
                    sharedCoords.insert(n->get_coords());
                }
                std::set<Coords> crossingPoints;
                for (const auto& info : crossings) {
                    crossingPoints.insert({info.crossing.second[0], info.crossing.second[1]});
                }
                // Sets of doubles compare exactly, so the nodes at the crack tips must carry the
                // very coordinates stored in the crossings, without rounding differences.
                EXPECT_EQ(sharedCoords, crossingPoints);

                // The element's domain on every triangle; numbers 0.. in list order; the input unchanged.
                std::uint32_t number = 0;
                for (const auto& n : sub.get_nodes()) {
                    EXPECT_EQ(n->get_number(), number++);
                }
                for (const auto& e : sub.get_elements()) {
                    EXPECT_EQ(e->get_domain(), 7);
                    EXPECT_EQ(e->get_type(), T2D3N);
                }
                EXPECT_EQ(element->get_connectivity(), before);
                // The input mesh still holds just its outline nodes, so the points added for the
                // cut went into the submesh alone.
                EXPECT_EQ(mesh.get_num_nodes(), c.outline.size());
            }
        }
    }
}

TEST(CreateSubmesh, OneCrossingInsideAnEdgeRemeshesWithoutACut) {
    StandardMesh mesh;
    auto* element = add_element(mesh, Q2D4N, square(0, 0, 1));
    auto crossings = get_edge_intersections(element, {0.25, -1}, {0.25, 2});
    // Dropping the upper crossing leaves only (0.25, 0) on the bottom edge. One point cannot
    // define a cut through the element.
    crossings.erase(std::next(crossings.begin()));
    StandardMesh sub = create_submesh(element, crossings, false, 0.5);
    double area = 0.0;
    bool hasCrossing = false;
    for (const auto& e : sub.get_elements()) {
        area += OrvikTest::signed_area(*e);
    }
    std::set<Coords> places;
    for (const auto& n : sub.get_nodes()) {
        hasCrossing = hasCrossing || n->get_coords() == Coords{0.25, 0};
        // Nodes at equal coordinates collapse into one entry, so a smaller count than the number
        // of nodes would reveal an opened cut.
        places.insert(n->get_coords());
    }
    EXPECT_NEAR(area, 1.0, 1e-12);
    EXPECT_TRUE(hasCrossing);
    EXPECT_EQ(places.size(), sub.get_num_nodes()) << "no node was duplicated";
}

TEST(CreateSubmesh, NoCrossingOrATouchedCornerGivesAnEmptyMesh) {
    StandardMesh mesh;
    auto* element = add_element(mesh, Q2D4N, square(0, 0, 1));
    EXPECT_EQ(create_submesh(element, {}, false, 0.5).get_num_nodes(), 0u);
    // The one crossing is an existing corner, so unlike a crossing inside an edge it adds no point
    // to the outline.
    const auto touch = get_edge_intersections(element, {0, 0}, {1, -1});
    ASSERT_EQ(touch.size(), 1u);
    const StandardMesh sub = create_submesh(element, touch, false, 0.5);
    EXPECT_EQ(sub.get_num_nodes(), 0u);
    EXPECT_EQ(sub.get_num_elements(), 0u);
}

TEST(CreateSubmesh, Refusals) {
    StandardMesh mesh;
    auto* triangle = add_element(mesh, T2D3N, {{0, 0}, {1, 0}, {0, 1}});
    // The error text quotes the element number, so a distinctive value shows that the message
    // names the right element.
    triangle->set_number(42);
    const auto along = get_edge_intersections(triangle, {-1, 0}, {2, 0});
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { create_submesh(triangle, along, false, 0.5); }, OrvikErrorCode::ERR_LOGIC_GENERAL,
        "Did not expect three interesection for a line in a 2D element. Check the element 42", kFile,
        "create_submesh"));

    // The overlap entry alone gets past the refusal of three crossings and reaches the separate
    // one for parallel overlaps.
    std::set<IntersectionInfo<StandardMesh>> overlap;
    overlap.insert(*along.begin());
    ASSERT_EQ(overlap.begin()->crossing.first, kParallelOverlapIntersection);
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { create_submesh(triangle, overlap, false, 0.5); }, OrvikErrorCode::ERR_NOT_IMPLEMENTED,
        "The case of parallel overlapping intersection needs to be implemented.", kFile, "create_submesh"));

    // The crossings passed below are empty, which for a linear element gives an empty mesh. The
    // exception therefore shows that the element type is checked first.
    StandardMesh quadraticMesh;
    auto* quadratic =
        add_element(quadraticMesh, T2D6N, {{0, 0}, {0.5, 0}, {1, 0}, {0.5, 0.5}, {0, 1}, {0, 0.5}});
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { create_submesh(quadratic, {}, false, 0.5); }, OrvikErrorCode::ERR_GENERAL,
        "This method only works for linear elements.", kFile, "create_submesh"));
}

TEST(SegmentIntersectsEdge, CrossingsOverlapsAndSharedEnds) {
    struct Case {
        const char* name;
        Coords s0, s1, e0, e1;
        // Expected codes: 0 for no meeting, 1 for a collinear overlap or a shared end point, 2 for
        // a crossing, including an edge that starts on the segment.
        std::uint16_t result;
        std::vector<Coords> points;
    };
    // In the collinear case the segment covers x from 0 to 2 and the edge from 1 to 3, so the
    // overlap is bounded by 2 and 1, reported in that order. Where an end of the edge lies on the
    // segment, the same point is reported twice.
    const std::vector<Case> cases = {
        {"crossing", {0, 0, 0}, {2, 0, 0}, {1, -1, 0}, {1, 1, 0}, 2, {{1, 0, 0}}},
        {"collinear overlap", {0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}, 1, {{2, 0, 0}, {1, 0, 0}}},
        {"edge starts on the segment", {0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 2, 0}, 2, {{1, 0, 0}, {1, 0, 0}}},
        {"shared end point", {0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {2, 2, 0}, 1, {{2, 0, 0}, {2, 0, 0}}},
        {"skew lines", {0, 0, 0}, {2, 0, 0}, {1, -1, 1}, {1, 1, 1}, 0, {}},
        {"crossing beyond the edge", {0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 2, 0}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Coords> points;
        EXPECT_EQ(segment_intersects_edge(c.s0, c.s1, c.e0, c.e1, points), c.result);
        // The comparison is exact and covers order and repeats, so callers' expectations about
        // doubled points are pinned here too.
        EXPECT_EQ(points, c.points);
    }
    std::vector<Coords> points;
    const auto refuse = [&](const Coords& s0, const Coords& s1, const Coords& e0, const Coords& e1,
                            const std::string& message) {
        EXPECT_TRUE(OrvikTest::throws_orvik([&] { segment_intersects_edge(s0, s1, e0, e1, points); },
                                            OrvikErrorCode::ERR_GENERAL, message, kFile,
                                            "segment_intersects_edge"));
    };
    // Identical segments are refused, although the partial collinear overlap above is handled. The
    // next two calls tell a zero-length edge from a zero-length segment by the message.
    refuse({0, 0, 0}, {2, 0, 0}, {0, 0, 0}, {2, 0, 0}, "Denominator too small to compute intersection");
    refuse({0, 0, 0}, {2, 0, 0}, {5, 5, 5}, {5, 5, 5}, "Edge too short to compute intersection");
    refuse({5, 5, 5}, {5, 5, 5}, {0, 0, 0}, {2, 0, 0}, "Segment too short to compute intersection");
}

} // namespace meshadaptivity_cut_test
