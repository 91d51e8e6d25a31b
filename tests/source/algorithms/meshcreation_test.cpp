// Tests of the triangle wrapper (switch text, kernel, conversion of a triangulation record, planar graph
// driver) and of polygon triangulation in 3-D (mesh and coordinate forms, surface meshes from faces).
// Meshes are checked by invariants: input nodes kept, area kept, no point added on an outline, orientation.

#include "source/algorithms/internal/meshcreation.h"
#include "source/algorithms/meshcreation.h"

#include "common/utility/orvikexception.h"
#include "source/topology/mesh.h"
#include "support/exceptiontext.h"
#include "support/gridmeshes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace OrvikMesh {
// The library instantiates every template for both mesh forms; these use those instantiations.
extern template TriAttributes create_mesh_from_triangle_output<StandardMesh>(StandardMesh&,
                                                                             const triangulateio&);
extern template TriAttributes create_mesh_from_triangle_output<FMMesh>(FMMesh&, const triangulateio&);
// Region points and region attributes travel as two separate lists matched by position. The
// attribute of a region becomes the domain of its elements, as the tests below check.
extern template TriAttributes triangulate_planar_graph<StandardMesh>(
    StandardMesh&, const std::vector<std::vector<double>>&, const std::vector<std::vector<int>>&,
    const std::vector<std::vector<double>>&, const std::vector<std::vector<double>>&,
    const std::vector<double>&, bool, double, double);
extern template TriAttributes triangulate_planar_graph<FMMesh>(
    FMMesh&, const std::vector<std::vector<double>>&, const std::vector<std::vector<int>>&,
    const std::vector<std::vector<double>>&, const std::vector<std::vector<double>>&,
    const std::vector<double>&, bool, double, double);
extern template void
triangulate_polygon<StandardMesh>(StandardMesh&, const std::vector<std::vector<NodeTopology*>>&, bool, bool);
extern template void triangulate_polygon<FMMesh>(FMMesh&, const std::vector<std::vector<NodeTopology*>>&,
                                                 bool, bool);
extern template void
create_mesh_from_faces<StandardMesh>(StandardMesh&,
                                     std::set<FaceTopology*, ConnHashComparison<FaceTopology>>);
extern template void
create_mesh_from_faces<FMMesh>(FMMesh&, std::set<FaceTopology*, ConnHashComparison<FaceTopology>>);
} // namespace OrvikMesh

using namespace OrvikMesh;

namespace meshcreation_test {

using Coords = std::vector<std::vector<double>>;

using OrvikTest::thrown_by;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Signed area of a 2-D triangle (positive when counter-clockwise).
double signed_area_2d(const ElementTopology& e) {
    // Reads the first three nodes only, so it suits three-node triangles. In a six-node triangle
    // the second node is a midside node, and the result would cover just part of the element.
    const auto& a = e.get_connectivity()[0]->get_coords();
    const auto& b = e.get_connectivity()[1]->get_coords();
    const auto& c = e.get_connectivity()[2]->get_coords();
    return 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]));
}

// Vector area (half the cross product) of a 3-D triangle.
std::vector<double> vector_area(const ElementTopology& e) {
    // The direction is the triangle's normal by the right-hand rule and the length is its area, so
    // the dot product with a unit normal gives a signed area that can be summed over a planar
    // mesh.
    const auto& c = e.get_connectivity();
    std::vector<double> n = cross_product(subtract_vec(c[1]->get_coords(), c[0]->get_coords()),
                                          subtract_vec(c[2]->get_coords(), c[0]->get_coords()));
    for (double& v : n) {
        v *= 0.5;
    }
    return n;
}

// Distance from a point to the segment ab (any dimension).
double distance_to_segment(const std::vector<double>& p, const std::vector<double>& a,
                           const std::vector<double>& b) {
    const std::vector<double> ab = subtract_vec(b, a);
    // The clamp keeps the foot of the perpendicular on the segment. For p = (3, 1), a = (0, 0) and
    // b = (2, 0) the raw value is 6/4 = 1.5, which becomes 1, and the distance is measured to b.
    // The points a and b must differ, or this divides zero by zero.
    const double t = std::clamp(dot_product(subtract_vec(p, a), ab) / dot_product(ab, ab), 0.0, 1.0);
    std::vector<double> q = a;
    for (std::size_t i = 0; i < q.size(); ++i) {
        q[i] += t * ab[i];
    }
    return distance(p, q);
}

// The unit square as a planar graph: 4 corners and 4 sides.
const Coords kSquare = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
// Zero-based index pairs that run counter-clockwise and end where they began. The outline has to
// be closed for its inside to be triangulated.
const std::vector<std::vector<int>> kSquareSides = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};

// ---- switch text
// --------------------------------------------------------------------------------------------

TEST(TriangleSwitches, TextsAreExact) {
    struct Case {
        const char* name;
        bool allowBoundarySteiner;
        double maxArea;
        double minAngle;
        std::string expected;
    };
    // The area bound is appended only when it is positive, so -1.0 and 0.0 both leave it out. It
    // is written in fixed notation with 15 decimals, whereas the angle keeps the default six
    // significant digits. The Y switch appears exactly when points on the outline are not allowed.
    const Case cases[] = {
        {"q10, no area bound, Y", false, -1.0, 10.0, "AQpYezDq10"},
        {"q28.6, zero area is no bound, no Y", true, 0.0, 28.6, "AQpezDq28.6"},
        {"q12.7 with area 0.5", false, 0.5, 12.7, "AQpYezDq12.7a0.500000000000000"},
        {"small area in fixed notation", false, 0.00005, 10.0, "AQpYezDq10a0.000050000000000"},
        {"face mesh bound for h = 1e-4", false, 0.5 * 1e-4 * 1e-4, 12.7, "AQpYezDq12.7a0.000000005000000"},
        {"six significant digits of the angle", false, -1.0, 20.123456789, "AQpYezDq20.1235"},
        // 69 characters: longer than Triangle's customary 50-character buffer, and kept whole.
        {"huge area is not cut", false, 1e40, 10.0,
         "AQpYezDq10a10000000000000000303786028427003666890752.000000000000000"},
        {"tiny angle in exponent form", false, -1.0, 1e-7, "AQpYezDq1e-07"},
        // The longest bound a double gives (325 characters) is kept whole as well.
        {"largest area is not cut", false, std::numeric_limits<double>::max(), 10.0,
         "AQpYezDq10a"
         "179769313486231570814527423731704356798070567525844996598917476803157260780028538760589558"
         "632766878171540458953514382464234321326889464182768467546703537516986049910576551282076245"
         "490090389328944075868508455133942304583236903222948165808559332123348274797826204144723168"
         "738177180919299881250404026184124858368.000000000000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(triangle_switches(c.allowBoundarySteiner, c.maxArea, c.minAngle), c.expected) << c.name;
    }
}

// ---- kernel
// -------------------------------------------------------------------------------------------------

TEST(TriangleKernel, SquareKeepsInputPointsAndArea) {
    struct Case {
        const char* name;
        bool allowBoundarySteiner;
        double maxArea;
    };
    // The last case sends a very long switch text through the triangulator itself, and the result
    // must match that of a run without a bound.
    const Case cases[] = {
        {"Y without area bound", false, -1.0},
        {"refined to area 0.02 with points on the outline allowed", true, 0.02},
        {"area bound far beyond the square", false, 1e40},
    };
    for (const Case& c : cases) {
        triangulateio out;
        triangle_kernel(out, kSquare, kSquareSides, {}, {}, {}, {}, c.allowBoundarySteiner, c.maxArea, 20.0);
        // Releases the arrays in the record at the end of each pass, including when the ASSERT
        // below leaves the test early.
        const OrvikMesh::detail::TriangleOutputGuard release(out);
        ASSERT_GE(out.numberofpoints, 4) << c.name;
        for (int i = 0; i < 4; ++i) {
            // Exact comparison: the input points must come first in the output, in their order and
            // unchanged. Callers depend on this to relate triangle corners to their own points.
            EXPECT_EQ(out.pointlist[2 * i], kSquare[i][0]) << c.name;
            EXPECT_EQ(out.pointlist[2 * i + 1], kSquare[i][1]) << c.name;
        }
        EXPECT_EQ(out.numberofcorners, 3) << c.name;
        EXPECT_NE(out.triangleattributelist, nullptr) << c.name; // the A switch
        EXPECT_NE(out.edgelist, nullptr) << c.name;              // the e switch
        double area = 0.0;
        for (int t = 0; t < out.numberoftriangles; ++t) {
            const int* corner = out.trianglelist + 3 * t;
            const double* a = out.pointlist + 2 * corner[0];
            const double* b = out.pointlist + 2 * corner[1];
            const double* d = out.pointlist + 2 * corner[2];
            // Half the cross product of two edge vectors, positive for counter-clockwise corners.
            // With every term positive, a sum of 1 means that the triangles fill the square
            // without an inverted one.
            const double signedArea = 0.5 * ((b[0] - a[0]) * (d[1] - a[1]) - (d[0] - a[0]) * (b[1] - a[1]));
            EXPECT_GT(signedArea, 0.0) << c.name;
            // Only the refined case has a bound worth checking per triangle: -1.0 stands for no
            // bound, and 1e40 is far larger than the square.
            if (c.allowBoundarySteiner) {
                EXPECT_LE(signedArea, c.maxArea) << c.name;
            }
            area += signedArea;
        }
        EXPECT_NEAR(area, 1.0, 1e-12) << c.name;
        // Without refinement the diagonal gives two triangles with angles of 45 and 90 degrees,
        // which already meet the 20 degree minimum, so four points are enough. An area limit of
        // 0.02 needs at least 50 triangles and therefore new points.
        EXPECT_EQ(out.numberofpoints > 4, c.allowBoundarySteiner) << c.name;
    }
}

TEST(TriangleKernel, AttributeMismatchThrowsBeforeTriangulating) {
    triangulateio out;
    // Stack arrays that serve as recognisable values, to show whether the kernel writes to the
    // record. For that reason no release guard is used here: it would try to free memory that was
    // never allocated.
    double sentinelPoints[2] = {0, 0};
    int sentinelTriangles[3] = {0, 0, 0};
    out.pointlist = sentinelPoints;
    out.trianglelist = sentinelTriangles;
    out.numberofpoints = 77;
    const OrvikException e = thrown_by([&] {
        // One region point but no attribute to go with it. The two lists must have equal length,
        // since they are paired by position.
        triangle_kernel(out, kSquare, kSquareSides, {}, {}, {{0.5, 0.5}}, {}, false, -1.0, 10.0);
    });
    EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_VALUE_GENERAL);
    const std::string text = e.what();
    EXPECT_TRUE(contains(text, "AttributeCoords and Attributes are not same size!")) << text;
    // The expected text includes the position number reported with the error, so this check has to
    // change whenever that number does.
    EXPECT_TRUE(contains(text, "source/algorithms/meshcreation:1130")) << text;
    EXPECT_TRUE(contains(text, " function triangle_kernel")) << text;
    // The output record is untouched.
    EXPECT_EQ(out.pointlist, sentinelPoints);
    EXPECT_EQ(out.trianglelist, sentinelTriangles);
    EXPECT_EQ(out.numberofpoints, 77);
}

TEST(TriangleKernel, FatalTriangulatorErrorsArriveThroughTriexit) {
    struct Case {
        const char* name;
        Coords points;
        std::vector<std::vector<int>> segments;
        double minAngle;
    };
    // Each case makes Triangle itself give up, not the checks on the arguments: too few points, no
    // triangle to start from, or a switch it cannot read. Triangle ends such runs by calling
    // triexit, which must throw here, since ending the process would end the whole test run.
    const Case cases[] = {
        {"two points", {{0, 0}, {1, 0}}, {{0, 1}}, 10.0},
        {"all points identical", {{2, 2}, {2, 2}, {2, 2}}, {}, 10.0},
        {"negative angle is a bad switch", kSquare, kSquareSides, -5.0},
    };
    for (const Case& c : cases) {
        triangulateio out;
        const OrvikException e = thrown_by(
            [&] { triangle_kernel(out, c.points, c.segments, {}, {}, {}, {}, false, -1.0, c.minAngle); });
        // Created after the exception, so the kernel must leave the record in a state that can be
        // released even when the triangulator stopped half-way.
        const OrvikMesh::detail::TriangleOutputGuard release(out);
        EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_GENERAL) << c.name;
        EXPECT_TRUE(contains(e.what(), "A critical error occurred in Triangle.")) << c.name;
        EXPECT_TRUE(contains(e.what(), "triexit")) << c.name;
    }
}

TEST(TriangleKernel, MalformedArgumentsThrowWrongSize) {
    struct Case {
        const char* name;
        Coords points;
        std::vector<std::int32_t> pointMarkers;
        std::vector<std::vector<int>> segments;
        std::vector<std::int32_t> segmentMarkers;
        Coords holes;
    };
    // Each case damages one list and leaves the others well formed. These calls use the longer
    // form of the kernel, which also takes markers for points and segments.
    const Case cases[] = {
        {"point with one coordinate", {{0, 0}, {1}, {1, 1}}, {}, {}, {}, {}},
        {"fewer point markers than points", kSquare, {1, 2}, kSquareSides, {}, {}},
        {"segment with one index", kSquare, {}, {{0, 1}, {2}}, {}, {}},
        {"more segment markers than segments", kSquare, {}, kSquareSides, {1, 1, 1, 1, 1}, {}},
        {"hole with one coordinate", kSquare, {}, kSquareSides, {}, {{0.5}}},
    };
    for (const Case& c : cases) {
        triangulateio out;
        const OrvikException e = thrown_by([&] {
            triangle_kernel(out, c.points, c.pointMarkers, c.segments, c.segmentMarkers, c.holes, {}, {},
                            false, -1.0, 10.0);
        });
        EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_PARAMETER_WRONG_SIZE) << c.name;
        // The record has received no arrays when a size check fails, so there is nothing to
        // release and no guard is needed.
        EXPECT_EQ(out.pointlist, nullptr) << c.name;
    }
}

// ---- conversion of an output record
// -------------------------------------------------------------------------

template <class MeshT>
class MeshCreationForms : public ::testing::Test {};
using MeshForms = ::testing::Types<StandardMesh, FMMesh>;
TYPED_TEST_SUITE(MeshCreationForms, MeshForms);

TYPED_TEST(MeshCreationForms, RegionAttributesBecomeDomains) {
    // The unit square cut by the segment x = 0.5 into two regions: attribute 2.7 left, -0.5 right.
    const Coords points = {{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0.5, 1}, {0, 1}};
    // The last segment, from node 1 at (0.5, 0) to node 4 at (0.5, 1), divides the square. Region
    // attributes spread from their seed point until they meet a segment, so without it both seeds
    // would lie in one region.
    const std::vector<std::vector<int>> segments = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {1, 4}};
    triangulateio out;
    triangle_kernel(out, points, segments, {}, {}, {{0.25, 0.5}, {0.75, 0.5}}, {2.7, -0.5}, false, -1.0,
                    10.0);
    const OrvikMesh::detail::TriangleOutputGuard release(out);
    TypeParam mesh;
    const TriAttributes attributes = create_mesh_from_triangle_output(mesh, out);
    ASSERT_EQ(attributes.size(), static_cast<std::size_t>(out.numberoftriangles));
    ASSERT_EQ(mesh.get_num_elements(), attributes.size());
    ASSERT_EQ(mesh.get_num_nodes(), static_cast<std::size_t>(out.numberofpoints));
    std::size_t j = 0;
    for (const auto& element : mesh.get_elements()) {
        EXPECT_EQ(element->get_type(), GeomType::T2D3N);
        EXPECT_EQ(element->get_connectivity()[0]->get_dimension(), 2u);
        // No triangle crosses the dividing segment, so the centroid's x coordinate is enough to
        // tell the region.
        const bool left = element->get_centroid()[0] < 0.5;
        EXPECT_EQ(attributes[j], left ? 2.7 : -0.5);
        // The domain is the attribute truncated toward zero: 2.7 gives 2 and -0.5 gives 0, where
        // rounding down would give -1. The returned attributes keep the full value, so fractional
        // ones are not lost.
        EXPECT_EQ(element->get_domain(), left ? 2 : 0);
        EXPECT_GT(signed_area_2d(*element), 0.0);
        ++j;
    }
}

TYPED_TEST(MeshCreationForms, SixCornerRecordsAndRecordsWithoutAttributes) {
    // One quadratic triangle: corners 0, 1, 2 and midside nodes 3, 4, 5, in the element's node order.
    double points[12] = {0, 0, 1, 0, 0, 1, 0.5, 0, 0.5, 0.5, 0, 0.5};
    // Corner and midside nodes alternate: corner 0, midside 3 between 0 and 1, corner 1, and so
    // on. The conversion takes the indices in the order of the record, which is why node 1 of the
    // element is later expected at (0.5, 0).
    int corners[6] = {0, 3, 1, 4, 2, 5};
    triangulateio out;
    // The record only borrows these stack arrays, so it must not be handed to the release guard.
    out.pointlist = points;
    out.numberofpoints = 6;
    out.trianglelist = corners;
    out.numberoftriangles = 1;
    out.numberofcorners = 6;
    TypeParam mesh;
    const TriAttributes attributes = create_mesh_from_triangle_output(mesh, out);
    // With no attribute list in the record, each triangle still gets an entry of 0.0, so the
    // result has one value per element in either case.
    EXPECT_EQ(attributes, TriAttributes{0.0});
    ASSERT_EQ(mesh.get_num_elements(), 1u);
    EXPECT_EQ(mesh.get_first_element()->get_type(), GeomType::T2D6N);
    EXPECT_EQ(mesh.get_first_element()->get_domain(), 0);
    EXPECT_EQ(mesh.get_first_element()->get_connectivity()[1]->get_coords(), (std::vector<double>{0.5, 0}));

    // A corner index past the points is refused before anything is added.
    corners[5] = 6;
    TypeParam other;
    EXPECT_EQ(thrown_by([&] { create_mesh_from_triangle_output(other, out); }).get_code(),
              OrvikErrorCode::ERR_VALUE_GENERAL);
    EXPECT_EQ(other.get_num_nodes(), 0u);
}

TYPED_TEST(MeshCreationForms, PlanarGraphAppendsAndRenumbersTheWholeMesh) {
    TypeParam mesh;
    NodeTopology* oldNode = mesh.add_node(std::vector<double>{5.0, 5.0});
    // Deliberately odd numbers for the node and, below, the element. They must be replaced by
    // positions counted from 0, which shows that the renumbering covers the whole mesh and not
    // just the part that was added.
    oldNode->set_number(40);
    oldNode->set_local_number(41);
    auto* oldElement = mesh.add_element();
    // A degenerate line with the same node at both ends is enough, since it is there only to
    // occupy the first place in the element list.
    oldElement->initialize(GeomType::L1D2N, {oldNode, oldNode}, false, false);
    oldElement->set_number(17);

    const TriAttributes attributes =
        triangulate_planar_graph(mesh, kSquare, kSquareSides, {}, {{0.5, 0.5}}, {3.0}, false, 0.05, 20.0);
    EXPECT_EQ(mesh.get_first_node(), oldNode);
    EXPECT_EQ(mesh.get_first_element(), oldElement);
    std::uint32_t k = 0;
    for (const auto& node : mesh.get_nodes()) {
        EXPECT_EQ(node->get_number(), k);
        EXPECT_EQ(node->get_local_number(), k);
        ++k;
    }
    k = 0;
    double area = 0.0;
    for (const auto& element : mesh.get_elements()) {
        EXPECT_EQ(element->get_number(), k);
        // Element 0 is the old line. It has neither the new domain nor a third node for the area
        // function to read, so it is left out of both checks.
        if (k > 0) {
            EXPECT_EQ(element->get_domain(), 3);
            area += signed_area_2d(*element);
        }
        ++k;
    }
    // The attributes returned cover only the triangles of this call, hence one fewer than the
    // elements of the mesh.
    EXPECT_EQ(attributes.size() + 1, mesh.get_num_elements());
    EXPECT_NEAR(area, 1.0, 1e-12);
    // The input points follow the old node, at their input positions.
    auto it = std::next(mesh.get_nodes().begin());
    // Stepping past the old node, the next four nodes must be the corners in input order. Any
    // points added for the area bound come after them.
    for (const auto& p : kSquare) {
        EXPECT_EQ((*it++)->get_coords(), p);
    }
}

// ---- polygon triangulation
// ----------------------------------------------------------------------------------

// A polygon of mesh nodes and the edges that close it in list order.
using OrvikTest::add_nodes;

// Joins each node to the next, and the modulo closes the ring: four nodes give the pairs 0-1, 1-2,
// 2-3 and 3-0. The direction of the pairs is that of the list, which decides which way the
// triangles face.
std::vector<std::vector<NodeTopology*>> ring_edges(const std::vector<NodeTopology*>& nodes) {
    std::vector<std::vector<NodeTopology*>> edges;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        edges.push_back({nodes[i], nodes[(i + 1) % nodes.size()]});
    }
    return edges;
}

// The normal of the local frame of a polygon: (first - centroid) x (second - centroid).
std::vector<double> frame_normal(const std::vector<std::vector<double>>& ring) {
    // The centroid here is the mean of the corners, not of the area. Reversing the ring flips the
    // normal, and the first two points must not lie on a line with the centroid, since the cross
    // product would then be zero and have no direction.
    std::vector<double> c(3, 0.0);
    for (const auto& p : ring) {
        for (int i = 0; i < 3; ++i) {
            c[i] += p[i] / static_cast<double>(ring.size());
        }
    }
    std::vector<double> n = cross_product(subtract_vec(ring[0], c), subtract_vec(ring[1], c));
    normalize(n);
    return n;
}

TYPED_TEST(MeshCreationForms, UnitSquareInPlaneZ5NeedsNoNewNode) {
    for (const bool useAreaBound : {false, true}) {
        TypeParam mesh;
        const Coords square = {{0, 0, 5}, {1, 0, 5}, {1, 1, 5}, {0, 1, 5}};
        const std::vector<NodeTopology*> nodes = add_nodes(mesh, square);
        for (NodeTopology* n : nodes) {
            // A stale local number. The triangulation must assign its own, which the check at the
            // end of this test reads back.
            n->set_local_number(99);
        }
        // The ring starts at the third corner, so the order the edges name the nodes differs from both
        // the creation order and (usually) the address order.
        const std::vector<NodeTopology*> ring = {nodes[2], nodes[3], nodes[0], nodes[1]};
        triangulate_polygon(mesh, ring_edges(ring), false, useAreaBound);
        // The two halves of the square have area 0.5 each, and the count must stay at four nodes
        // with the area bound on as well as off.
        EXPECT_EQ(mesh.get_num_nodes(), 4u) << useAreaBound;
        ASSERT_EQ(mesh.get_num_elements(), 2u) << useAreaBound;
        double area = 0.0;
        for (const auto& e : mesh.get_elements()) {
            EXPECT_EQ(e->get_type(), GeomType::T2D3N);
            const std::vector<double> a = vector_area(*e);
            EXPECT_GT(a[2], 0.0); // along axis3 = +z for this ring
            area += a[2];
        }
        EXPECT_NEAR(area, 1.0, 1e-14);
        // The corner nodes are numbered 0..3 in the order the edges first name them, whatever their
        // addresses, so the triangulation is the same from run to run.
        std::uint32_t k = 0;
        // Expected local numbers follow the ring: the third corner created gets 0, the fourth 1,
        // then the first 2 and the second 3.
        for (NodeTopology* n : ring) {
            EXPECT_EQ(n->get_local_number(), k++);
        }
    }
}

// The quadrilaterals of a tow's side (a grid on a twisted, tapering tube, each ring starting at another
// corner) and a few pentagons: taken through a memo, every polygon gets the triangulator's own triangles
// on the same nodes in the same order, and most quadrilaterals come from shapes met before.
TYPED_TEST(MeshCreationForms, QuadrilateralsFromTheMemoAreTheTriangulatorsOwn) {
    constexpr int kAround = 24;
    constexpr int kAlong = 30;
    Coords grid;
    for (int j = 0; j < kAlong; ++j) {
        for (int i = 0; i < kAround; ++i) {
            // The 0.01 j term twists the tube from ring to ring and r makes it taper, so the
            // quadrilaterals are similar without being identical. This gives the memo both
            // repeated shapes and new ones.
            const double t = 2 * std::numbers::pi * i / kAround + 0.01 * j;
            const double r = 0.5 + 0.1 * std::sin(0.2 * j);
            grid.push_back({r * std::cos(t), 0.4 * r * std::sin(t), 0.13 * j + 0.01 * std::cos(t)});
        }
    }
    // Only the index around the tube wraps, so i + 1 = 24 leads back to column 0. The index along
    // it must stay below kAlong.
    const auto at = [](int i, int j) { return static_cast<std::size_t>(j * kAround + i % kAround); };
    std::vector<std::vector<std::size_t>> polygons;
    for (int j = 0; j + 1 < kAlong; ++j) {
        for (int i = 0; i < kAround; ++i) {
            std::vector<std::size_t> quad = {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)};
            // Neighbouring quadrilaterals start at different corners and about one in five runs
            // the other way round. A remembered result must therefore be mapped to the corner
            // order of the polygon at hand, not just copied.
            std::rotate(quad.begin(), quad.begin() + (i + j) % 4, quad.end());
            if ((i + 2 * j) % 5 == 0) {
                std::reverse(quad.begin(), quad.end());
            }
            polygons.push_back(quad);
        }
    }
    // Five-sided polygons fall outside a memo of quadrilaterals, yet the remembering function has
    // to give the same result for them as well.
    polygons.push_back({at(0, 0), at(1, 0), at(2, 0), at(2, 1), at(0, 1)});
    polygons.push_back({at(5, 3), at(6, 3), at(6, 4), at(5, 5), at(5, 4)});

    TypeParam plain;
    TypeParam remembered;
    const std::vector<NodeTopology*> plainNodes = add_nodes(plain, grid);
    const std::vector<NodeTopology*> rememberedNodes = add_nodes(remembered, grid);
    // One memo serves all the polygons. Creating it inside the loop would leave nothing to
    // remember from one polygon to the next.
    QuadrilateralMemo memo;
    for (const std::vector<std::size_t>& polygon : polygons) {
        std::vector<NodeTopology*> a;
        std::vector<NodeTopology*> b;
        for (const std::size_t k : polygon) {
            a.push_back(plainNodes[k]);
            b.push_back(rememberedNodes[k]);
        }
        triangulate_polygon(plain, ring_edges(a), false, true);
        detail::triangulate_polygon_remembering(remembered, ring_edges(b), false, true, &memo);
    }
    // Equal counts are required before the two element lists are walked side by side, because the
    // loop below tests only the end of the first list.
    ASSERT_EQ(plain.get_num_nodes(), remembered.get_num_nodes());
    ASSERT_EQ(plain.get_num_elements(), remembered.get_num_elements());
    // The two meshes hold different node objects, so pointers cannot be compared directly. These
    // maps turn each grid node into its index in the grid, which is common to both.
    std::map<const NodeTopology*, std::size_t> plainIndex;
    std::map<const NodeTopology*, std::size_t> rememberedIndex;
    for (std::size_t k = 0; k < grid.size(); ++k) {
        plainIndex[plainNodes[k]] = k;
        rememberedIndex[rememberedNodes[k]] = k;
    }
    auto p = plain.get_elements().begin();
    auto r = remembered.get_elements().begin();
    std::size_t differing = 0;
    for (; p != plain.get_elements().end(); ++p, ++r) {
        std::vector<std::size_t> pc;
        std::vector<std::size_t> rc;
        for (const NodeTopology* n : (*p)->get_connectivity()) {
            // A node that is not in the grid was added by the triangulation. All such nodes share
            // the value grid.size() = 720, so the comparison says that both meshes have a new node
            // in that place, but not which one.
            pc.push_back(plainIndex.count(n) != 0 ? plainIndex.at(n) : grid.size());
        }
        for (const NodeTopology* n : (*r)->get_connectivity()) {
            rc.push_back(rememberedIndex.count(n) != 0 ? rememberedIndex.at(n) : grid.size());
        }
        differing += pc == rc ? 0 : 1;
    }
    EXPECT_EQ(differing, 0u);
    EXPECT_GT(memo.size(), 0u);
    // There are 29 x 24 = 696 quadrilaterals and 2 pentagons, so the limit is 698 / 4 = 174
    // entries. Staying below it shows that results are reused and not stored once per polygon.
    EXPECT_LT(memo.size(), polygons.size() / 4);
}

// The plane through (1, 2, 3) spanned by the orthonormal u and v: the point s u + t v.
std::vector<double> in_tilted_plane(double s, double t) {
    // The two directions are perpendicular (-1 + 1 + 0 = 0) and are scaled to length 1 below, so
    // lengths, angles and areas in s and t carry over to space unchanged.
    std::vector<double> u = {1, 1, 0};
    std::vector<double> v = {-1, 1, 2};
    normalize(u);
    normalize(v);
    return {1 + s * u[0] + t * v[0], 2 + s * u[1] + t * v[1], 3 + s * u[2] + t * v[2]};
}

// A 10 x 4 rectangle in the tilted plane with a point every 1 along its sides (28 edges of length 1, so
// the area bound is 1.4 and the triangles between the long sides, of area 2, must be refined).
Coords tilted_strip() {
    // Each loop stops one step short of its far corner, which the next loop supplies as its first
    // point, so no corner appears twice: 10 + 4 + 10 + 4 = 28 points. A repeated corner would give
    // an edge of length zero.
    Coords ring;
    for (int i = 0; i < 10; ++i) {
        ring.push_back(in_tilted_plane(i, 0));
    }
    for (int i = 0; i < 4; ++i) {
        ring.push_back(in_tilted_plane(10, i));
    }
    for (int i = 10; i > 0; --i) {
        ring.push_back(in_tilted_plane(i, 4));
    }
    for (int i = 4; i > 0; --i) {
        ring.push_back(in_tilted_plane(0, i));
    }
    return ring;
}

TYPED_TEST(MeshCreationForms, LongTiltedPolygonGetsInteriorNodesInItsPlane) {
    TypeParam mesh;
    const Coords ring = tilted_strip();
    const std::vector<NodeTopology*> nodes = add_nodes(mesh, ring);
    triangulate_polygon(mesh, ring_edges(nodes), false, true);
    ASSERT_GT(mesh.get_num_nodes(), ring.size());

    const std::vector<double> normal = frame_normal(ring);
    const std::set<NodeTopology*> outline(nodes.begin(), nodes.end());
    for (const auto& node : mesh.get_nodes()) {
        // The distance from the polygon's plane, measured from one of its corners along the unit
        // normal. New nodes are found in two dimensions and mapped back to space, and this check
        // would expose an error in that mapping.
        const double off = dot_product(subtract_vec(node->get_coords(), ring[0]), normal);
        EXPECT_LT(std::abs(off), 1e-12);
        // Only added nodes are tested. One lying on an outline edge would split that edge, and a
        // neighbouring polygon that shares the edge would no longer fit.
        if (outline.count(node.get()) == 0) {
            for (std::size_t i = 0; i < ring.size(); ++i) {
                EXPECT_GT(distance_to_segment(node->get_coords(), ring[i], ring[(i + 1) % ring.size()]),
                          1e-9);
            }
        }
    }
    // Area kept, every triangle facing along the frame normal, every outline edge an edge of a triangle.
    double area = 0.0;
    std::set<std::pair<NodeTopology*, NodeTopology*>> triangleEdges;
    for (const auto& e : mesh.get_elements()) {
        const double a = dot_product(vector_area(*e), normal);
        EXPECT_GT(a, 0.0);
        area += a;
        const auto& c = e->get_connectivity();
        for (int i = 0; i < 3; ++i) {
            // Ordering the two pointers makes the key independent of direction, so an edge is
            // found whichever way its triangle runs.
            triangleEdges.insert(std::minmax(c[i], c[(i + 1) % 3]));
        }
    }
    EXPECT_NEAR(area, 10.0 * 4.0, 1e-12);
    // A split outline edge would be present only as its pieces and would be missing here, so this
    // also confirms that the outline has kept its 28 edges.
    for (const auto& edge : ring_edges(nodes)) {
        EXPECT_EQ(triangleEdges.count(std::minmax(edge[0], edge[1])), 1u);
    }
}

TEST(PolygonTriangulation, DebugFilesAreWritten) {
    // Files left by an earlier run would make the check pass without anything being written. The
    // names are fixed and relative to the working directory, so runs sharing a directory can
    // disturb each other.
    std::remove("PolygonTri_Before.vtk");
    std::remove("PolygonTri_After.vtk");
    StandardMesh mesh;
    const std::vector<NodeTopology*> nodes = add_nodes(mesh, tilted_strip());
    triangulate_polygon(mesh, ring_edges(nodes), true, true);
    for (const char* name : {"PolygonTri_Before.vtk", "PolygonTri_After.vtk"}) {
        std::FILE* f = std::fopen(name, "r");
        EXPECT_NE(f, nullptr) << name;
        if (f != nullptr) {
            std::fclose(f);
        }
        std::remove(name);
    }
}

TEST(PolygonTriangulation, InvalidPolygonsThrow) {
    StandardMesh mesh;
    const std::vector<NodeTopology*> square = add_nodes(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    // p0, p1 on the x axis and a centroid (0.5, 0, 0) on the same line.
    const std::vector<NodeTopology*> inLine = add_nodes(mesh, {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {-1, -1, 0}});
    // A node with two coordinates in a mesh whose other nodes have three. It has its own error
    // code, WRONG_SIZE, unlike the faults of shape in the other cases.
    NodeTopology* flat = mesh.add_node(std::vector<double>{0.5, 2.0});
    struct Case {
        const char* name;
        std::vector<std::vector<NodeTopology*>> edges;
        OrvikErrorCode code;
    };
    // The second case closes its ring but has only two distinct nodes, so it encloses no area. In
    // the fourth the first two corners and the centroid lie on one line, which leaves the local
    // frame without a normal.
    const Case cases[] = {
        {"no edges", {}, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE},
        {"two distinct nodes",
         {{square[0], square[1]}, {square[1], square[0]}},
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE},
        {"edge with one node",
         {{square[0], square[1]}, {square[1]}, {square[2], square[0]}},
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE},
        {"centroid on the first edge's line", ring_edges(inLine),
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE},
        {"node with two coordinates", ring_edges({square[0], square[1], flat}),
         OrvikErrorCode::ERR_PARAMETER_WRONG_SIZE},
    };
    for (const Case& c : cases) {
        // The mesh is shared by all cases, so each one compares against its own starting count
        // instead of against zero.
        const std::size_t elementsBefore = mesh.get_num_elements();
        EXPECT_EQ(thrown_by([&] { triangulate_polygon(mesh, c.edges, false, true); }).get_code(), c.code)
            << c.name;
        EXPECT_EQ(mesh.get_num_elements(), elementsBefore) << c.name;
    }
}

TEST(PlanarPolygon, PentagonByIndicesMapsBackToItsEntries) {
    // A regular pentagon of circumradius 1 in the tilted plane at indices 7, 3, 9, 1, 4 of ten points.
    // The area bound 0.5 x side^2 = 0.69 asks for its centre as a new point.
    Coords coords(10, std::vector<double>{-9.0, -9.0, -9.0});
    // Scattered, unordered indices among ten points: code that returned positions within the
    // polygon (0 to 4) instead of entries of the coordinate list would be caught. The other five
    // points stay at the filler position.
    const std::vector<int> polygon = {7, 3, 9, 1, 4};
    for (int k = 0; k < 5; ++k) {
        const double a = 2.0 * std::numbers::pi * k / 5.0;
        coords[polygon[k]] = in_tilted_plane(std::cos(a), std::sin(a));
    }
    const Coords before = coords;
    const std::vector<std::vector<int>> triangles = triangulate_planar_polygon(coords, polygon);
    // New points are appended to the caller's list. This check also keeps the comparison of the
    // first ten entries below within bounds.
    ASSERT_GT(coords.size(), 10u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), coords.begin()));

    const std::set<int> entries(polygon.begin(), polygon.end());
    std::set<int> used;
    // Built from the polygon's first two corners, entries 7 and 3, about its centre, so it points
    // the way the triangles are expected to face.
    std::vector<double> normal = cross_product(subtract_vec(coords[7], in_tilted_plane(0, 0)),
                                               subtract_vec(coords[3], in_tilted_plane(0, 0)));
    normalize(normal);
    double area = 0.0;
    for (const auto& t : triangles) {
        ASSERT_EQ(t.size(), 3u);
        for (const int i : t) {
            ASSERT_GE(i, 0);
            ASSERT_LT(static_cast<std::size_t>(i), coords.size());
            // An index is allowed if it names one of the five corners or an added point. The five
            // filler points below 10 must not be used.
            EXPECT_TRUE(i >= 10 || entries.count(i) == 1) << i;
            used.insert(i);
        }
        const std::vector<double> n =
            cross_product(subtract_vec(coords[t[1]], coords[t[0]]), subtract_vec(coords[t[2]], coords[t[0]]));
        EXPECT_GT(dot_product(n, normal), 0.0);
        area += 0.5 * magnitude(n);
    }
    EXPECT_EQ(used.count(10), 1u); // the first new point has index 10
    // The highest index used is the last point in the list, so no unused point is left at its end.
    EXPECT_EQ(*used.rbegin(), static_cast<int>(coords.size()) - 1);
    // Five triangles around the centre, each with two sides of length 1 and an angle of 72 degrees
    // between them: 5 x 0.5 x sin(72 degrees), about 2.378.
    EXPECT_NEAR(area, 2.5 * std::sin(2.0 * std::numbers::pi / 5.0), 1e-12);
    for (std::size_t i = 10; i < coords.size(); ++i) {
        EXPECT_NEAR(dot_product(subtract_vec(coords[i], in_tilted_plane(0, 0)), normal), 0.0, 1e-12);
    }
    EXPECT_LT(distance(coords[10], in_tilted_plane(0, 0)), 1e-12); // the centre

    Coords small = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    EXPECT_EQ(thrown_by([&] {
                  // Index 3 is the first one past the three points. The call must fail without
                  // adding to the list.
                  triangulate_planar_polygon(small, {0, 1, 3});
              }).get_code(),
              OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE);
    EXPECT_EQ(small.size(), 3u);
}

// ---- surface meshes from faces
// ------------------------------------------------------------------------------

TYPED_TEST(MeshCreationForms, FacesBecomeSurfaceElementsOnSharedCopies) {
    struct Case {
        const char* name;
        GeomType type;
        Coords coords;
        GeomType surfaceType;
    };
    const Case cases[] = {
        {"two faces of a tetrahedron",
         GeomType::T3D4N,
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
         GeomType::T2D3N},
        {"two faces of a hexahedron",
         GeomType::H3D8N,
         {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
         GeomType::Q2D4N},
    };
    for (const Case& c : cases) {
        // The source is a StandardMesh in both runs of this typed test. Only the mesh that
        // receives the surface elements varies.
        StandardMesh source;
        const std::vector<NodeTopology*> nodes = add_nodes(source, c.coords);
        auto* element = source.add_element();
        element->initialize(c.type, nodes, false, false);
        source.renumber();
        auto& faces = element->get_faces();
        // Pick two faces that share an edge (exactly two common nodes).
        FaceTopology* first = faces[0].get();
        FaceTopology* second = nullptr;
        for (std::size_t f = 1; f < faces.size() && second == nullptr; ++f) {
            // Two faces of a tetrahedron always share an edge, but opposite faces of a hexahedron
            // have no node in common, so the second face has to be searched for.
            if (first->get_common_nodes(faces[f].get()).size() == 2) {
                second = faces[f].get();
            }
        }
        ASSERT_NE(second, nullptr) << c.name;
        std::set<FaceTopology*, ConnHashComparison<FaceTopology>> set = {first, second};
        std::set<NodeTopology*> faceNodes(first->get_connectivity().begin(), first->get_connectivity().end());
        faceNodes.insert(second->get_connectivity().begin(), second->get_connectivity().end());

        TypeParam mesh;
        create_mesh_from_faces(mesh, set);
        // The shared edge counts once: 3 + 3 - 2 = 4 nodes for the tetrahedron and 4 + 4 - 2 = 6
        // for the hexahedron.
        EXPECT_EQ(mesh.get_num_nodes(), faceNodes.size()) << c.name;
        ASSERT_EQ(mesh.get_num_elements(), 2u) << c.name;
        std::uint32_t k = 0;
        for (const auto& n : mesh.get_nodes()) {
            EXPECT_EQ(n->get_number(), k++) << c.name;
            EXPECT_EQ(faceNodes.count(n.get()), 0u) << c.name; // copies, not the face nodes
        }
        // Both elements use the same copies of the two shared nodes, at the faces' coordinates.
        std::set<NodeTopology*> used;
        // Elements are made in the order in which the set iterates, which depends on its
        // comparison and need not be first, then second. Walking the set alongside the elements
        // pairs each one with its face.
        auto faceIt = set.begin();
        for (const auto& e : mesh.get_elements()) {
            EXPECT_EQ(e->get_type(), c.surfaceType) << c.name;
            const auto& conn = e->get_connectivity();
            for (std::size_t i = 0; i < conn.size(); ++i) {
                // Compares position by position, so the order of nodes within a face, and with it
                // the direction the element faces, must be kept.
                EXPECT_EQ(conn[i]->get_coords(), (*faceIt)->get_connectivity()[i]->get_coords()) << c.name;
                used.insert(conn[i]);
            }
            ++faceIt;
        }
        // If each element had its own copies of the edge nodes, this would count 6 instead of 4
        // for the tetrahedron and 8 instead of 6 for the hexahedron, and the surface would come
        // apart along the shared edge.
        EXPECT_EQ(used.size(), faceNodes.size()) << c.name;
    }

    // A face type without a surface element: nothing is added.
    StandardMesh source;
    const std::vector<NodeTopology*> nodes = add_nodes(source, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    // The cast makes a face type that has no surface counterpart, while the three nodes are valid,
    // so the type is the only thing that can be refused.
    FaceTopology odd(static_cast<FaceGeomType>(99), nodes);
    TypeParam mesh;
    EXPECT_EQ(thrown_by([&] {
                  create_mesh_from_faces(mesh,
                                         std::set<FaceTopology*, ConnHashComparison<FaceTopology>>{&odd});
              }).get_code(),
              OrvikErrorCode::ERR_NOT_IMPLEMENTED);
    // The zero node count shows that the type is rejected before any of the face's nodes have been
    // copied into the mesh.
    EXPECT_EQ(mesh.get_num_nodes(), 0u);
    EXPECT_EQ(mesh.get_num_elements(), 0u);
}

} // namespace meshcreation_test
