// Slicing triangle surfaces by a plane: single-triangle cases, refusals, and closed tubes and boxes cut
// into closed loops whose area is the section's, over both mesh forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "source/algorithms/meshadaptivity.h"
#include "source/algorithms/meshmanipulation.h"

using namespace OrvikMesh;

namespace meshadaptivity_test {

using Coords = std::vector<double>;

template <class MeshT>
typename MeshT::ElementType* add_triangle(MeshT& mesh, NodeTopology* a, NodeTopology* b, NodeTopology* c) {
    auto* e = mesh.add_element();
    e->initialize(T2D3N, {a, b, c}, false, false);
    return e;
}

// A triangle and a quadrilateral sharing its corners: a surface that is not all triangles.
template <class MeshT>
void add_triangle_and_quad(MeshT& mesh) {
    auto* a = mesh.add_node(Coords{0, 0, -1});
    auto* b = mesh.add_node(Coords{1, 0, 1});
    auto* c = mesh.add_node(Coords{0, 1, 1});
    add_triangle(mesh, a, b, c);
    auto* quad = mesh.add_element();
    quad->initialize(Q2D4N, {a, b, c, mesh.add_node(Coords{1, 1, 1})}, false, false);
}

// A closed prism tube about the z axis: n nodes per ring (radius r, ring i at angle 2 pi i / n, all
// rings aligned), rings at z = k h for k = 0 .. m, each side quadrilateral cut into two triangles, and
// both ends closed by a fan around a centre node. Every plane section between the ends is an affine
// image of the regular n-gon.
template <class MeshT>
void make_tube(MeshT& mesh, int n, int m, double r, double h) {
    std::vector<std::vector<NodeTopology*>> rings(static_cast<std::size_t>(m + 1));
    for (int k = 0; k <= m; ++k) {
        for (int i = 0; i < n; ++i) {
            const double phi = 2.0 * M_PI * i / n;
            rings[k].push_back(mesh.add_node(Coords{r * std::cos(phi), r * std::sin(phi), k * h}));
        }
    }
    for (int k = 0; k < m; ++k) {
        for (int i = 0; i < n; ++i) {
            const int j = (i + 1) % n;
            add_triangle(mesh, rings[k][i], rings[k][j], rings[k + 1][j]);
            add_triangle(mesh, rings[k][i], rings[k + 1][j], rings[k + 1][i]);
        }
    }
    auto* bottom = mesh.add_node(Coords{0, 0, 0});
    auto* top = mesh.add_node(Coords{0, 0, m * h});
    for (int i = 0; i < n; ++i) {
        const int j = (i + 1) % n;
        add_triangle(mesh, bottom, rings[0][j], rings[0][i]);
        add_triangle(mesh, top, rings[m][i], rings[m][j]);
    }
    mesh.renumber();
}

// The unit cube's surface, each face cut into two triangles.
template <class MeshT>
void make_box(MeshT& mesh) {
    std::vector<NodeTopology*> c;
    for (int k = 0; k < 8; ++k) {
        c.push_back(mesh.add_node(Coords{double(k & 1), double((k >> 1) & 1), double((k >> 2) & 1)}));
    }
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces) {
        add_triangle(mesh, c[f[0]], c[f[1]], c[f[2]]);
        add_triangle(mesh, c[f[0]], c[f[2]], c[f[3]]);
    }
    mesh.renumber();
}

struct LoopSummary {
    std::size_t loops = 0;
    std::vector<double> areas; // one per loop
    std::string fault;         // empty when every node joins exactly two segments
};

// Walks the closed loops of a merged line mesh and measures each by its vector area.
template <class MeshT>
LoopSummary summarize_loops(MeshT& section) {
    LoopSummary summary;
    std::map<NodeTopology*, std::vector<NodeTopology*>> neighbours;
    for (const auto& e : section.get_elements()) {
        NodeTopology* a = e->get_connectivity()[0];
        NodeTopology* b = e->get_connectivity()[1];
        if (a == b) {
            summary.fault = "zero-length segment";
            return summary;
        }
        neighbours[a].push_back(b);
        neighbours[b].push_back(a);
    }
    for (const auto& n : section.get_nodes()) {
        if (neighbours[n.get()].size() != 2) {
            summary.fault = "a node joins " + std::to_string(neighbours[n.get()].size()) + " segments";
            return summary;
        }
    }
    std::set<NodeTopology*> visited;
    for (const auto& [start, unused] : neighbours) {
        if (visited.count(start) != 0) {
            continue;
        }
        Coords area{0, 0, 0};
        NodeTopology* previous = nullptr;
        NodeTopology* current = start;
        do {
            visited.insert(current);
            const auto& nb = neighbours[current];
            NodeTopology* next = nb[0] != previous ? nb[0] : nb[1];
            area = add_vec(area, cross_product(current->get_coords(), next->get_coords()));
            previous = current;
            current = next;
        } while (current != start);
        ++summary.loops;
        summary.areas.push_back(0.5 * magnitude(area));
    }
    return summary;
}

template <class MeshT>
class SliceSurface : public ::testing::Test {};
using MeshForms = ::testing::Types<StandardMesh, FMMesh>;
TYPED_TEST_SUITE(SliceSurface, MeshForms);

// One triangle (0,0,0), (1,0,0), (0,1,0) lifted per case, cut by the plane z = 0.
TYPED_TEST(SliceSurface, SingleTriangleCases) {
    struct Case {
        const char* name;
        std::vector<double> z; // z of the three corners
        std::size_t nodes;
        std::vector<std::vector<Coords>> segments;
    };
    const std::vector<Case> cases = {
        {"in the plane",
         {0, 0, 0},
         3,
         {{{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 0}}}},
        {"edge 1-2 in the plane", {1, 0, 0}, 2, {{{1, 0, 0}, {0, 1, 0}}}},
        {"touching at vertex 0", {0, 1, 2}, 1, {}},
        {"vertex 0 on the plane, opposite edge crossing", {0, -1, 1}, 2, {{{0, 0, 0}, {0.5, 0.5, 0}}}},
        {"vertex 2 on the plane, opposite edge crossing", {-1, 3, 0}, 2, {{{0, 1, 0}, {0.25, 0, 0}}}},
        {"crossing edges 0-1 and 2-0", {-1, 1, 1}, 2, {{{0.5, 0, 0}, {0, 0.5, 0}}}},
        {"off the plane", {1, 2, 3}, 0, {}},
        {"within the on-plane tolerance", {0.5e-14, -0.5e-14, 1}, 2, {{{0, 0, 0.5e-14}, {1, 0, -0.5e-14}}}},
    };
    for (const auto& cs : cases) {
        TypeParam mesh;
        auto* a = mesh.add_node(Coords{0, 0, cs.z[0]});
        auto* b = mesh.add_node(Coords{1, 0, cs.z[1]});
        auto* c = mesh.add_node(Coords{0, 1, cs.z[2]});
        add_triangle(mesh, a, b, c);
        const TypeParam section = slice_triangle_surface_mesh(mesh, Coords{0, 0, 0}, Coords{0, 0, 1});
        EXPECT_EQ(section.get_num_nodes(), cs.nodes) << cs.name;
        ASSERT_EQ(section.get_num_elements(), cs.segments.size()) << cs.name;
        std::size_t s = 0;
        for (const auto& e : section.get_elements()) {
            EXPECT_EQ(e->get_type(), L1D2N) << cs.name;
            for (int k = 0; k < 2; ++k) {
                const Coords& got = e->get_connectivity()[k]->get_coords();
                for (int i = 0; i < 3; ++i) {
                    EXPECT_NEAR(got[i], cs.segments[s][k][i], 1e-15)
                        << cs.name << " segment " << s << " end " << k;
                }
            }
            ++s;
        }
    }
}

TYPED_TEST(SliceSurface, ResultIsFreshAndInputUntouched) {
    TypeParam mesh;
    make_box(mesh);
    const TypeParam section = slice_triangle_surface_mesh(mesh, Coords{0.5, 0.5, 0.3}, Coords{0, 0, 2});
    // Eight crossed side triangles, one segment each, with their own nodes.
    EXPECT_EQ(section.get_num_elements(), 8u);
    EXPECT_EQ(section.get_num_nodes(), 16u);
    for (const auto& n : section.get_nodes()) {
        EXPECT_EQ(n->get_number(), 0u);
        EXPECT_EQ(n->get_local_number(), 0u);
        EXPECT_EQ(n->get_partition(), 0u);
        EXPECT_DOUBLE_EQ(n->get_coords()[2], 0.3);
    }
    for (const auto& e : section.get_elements()) {
        EXPECT_EQ(e->get_number(), 0u);
        EXPECT_EQ(e->get_domain(), 0u);
        EXPECT_TRUE(e->get_orientations().empty());
    }
    EXPECT_EQ(mesh.get_num_nodes(), 8u);
    EXPECT_EQ(mesh.get_num_elements(), 12u);
    EXPECT_EQ(mesh.get_last_node()->get_number(), 7u);

    // The two triangles of a crossed edge give bit-identical points: a merge with tolerance 0 pairs
    // them all, and the loop is the unit square.
    TypeParam merged = slice_triangle_surface_mesh(mesh, Coords{0.5, 0.5, 0.3}, Coords{0, 0, 2});
    {
        // |a - b| < denorm_min holds only for equal values: an exact comparison.
        const ScopedNodeTolerance exact(std::numeric_limits<double>::denorm_min());
        EXPECT_EQ(merge_duplicate_nodes(merged), 8u);
    }
    const LoopSummary loops = summarize_loops(merged);
    ASSERT_TRUE(loops.fault.empty()) << loops.fault;
    ASSERT_EQ(loops.loops, 1u);
    EXPECT_NEAR(loops.areas[0], 1.0, 1e-15);
}

// A closed tube cut by planes between rings, through a ring of nodes, and obliquely through a single
// node: after merging, one closed loop whose area is the section's.
TYPED_TEST(SliceSurface, ClosedTubeGivesClosedLoopsOfTheSectionArea) {
    const int n = 12;
    const int m = 6;
    const double r = 1.0;
    const double h = 0.5;
    const double polygonArea = 0.5 * n * r * r * std::sin(2.0 * M_PI / n);
    const double tilt = 10.0 * M_PI / 180.0;
    struct Case {
        const char* name;
        Coords point;
        Coords normal;
        double area;
    };
    const std::vector<Case> cases = {
        {"between rings", {0, 0, 1.3}, {0, 0, 1}, polygonArea},
        {"through ring 3", {0, 0, 3 * h}, {0, 0, 1}, polygonArea},
        {"through ring 3, normal of length 7", {0.2, -0.1, 3 * h}, {0, 0, -7}, polygonArea},
        {"oblique through the node (r, 0) of ring 3",
         {r, 0, 3 * h},
         {std::sin(tilt), 0, std::cos(tilt)},
         polygonArea / std::cos(tilt)},
        {"oblique through the node at 90 degrees of ring 2",
         {r * std::cos(M_PI / 2), r * std::sin(M_PI / 2), 2 * h},
         {0, std::sin(tilt), std::cos(tilt)},
         polygonArea / std::cos(tilt)},
        {"oblique between nodes", {0.1, 0.2, 1.7}, {0.1, -0.2, 1.0}, polygonArea * std::sqrt(1.05)},
    };
    TypeParam tube;
    make_tube(tube, n, m, r, h);
    for (const auto& cs : cases) {
        TypeParam section = slice_triangle_surface_mesh(tube, cs.point, cs.normal);
        merge_duplicate_nodes(section);
        remove_unattached_nodes(section, 0);
        const LoopSummary loops = summarize_loops(section);
        ASSERT_TRUE(loops.fault.empty()) << cs.name << ": " << loops.fault;
        ASSERT_EQ(loops.loops, 1u) << cs.name;
        EXPECT_NEAR(loops.areas[0], cs.area, 1e-12) << cs.name;
        EXPECT_EQ(section.get_num_nodes(), section.get_num_elements()) << cs.name;
    }
}

// The crossing point of an edge is computed from its ends in an order given by the nodes themselves
// (number, then coordinates), not by where they lie in memory: a copy of a tube whose nodes are
// allocated in the opposite order, carrying the same numbers, gives the same bits at every tilt; so
// does a copy whose nodes all carry number 0 (the coordinates decide).
TYPED_TEST(SliceSurface, CrossingPointsDoNotDependOnNodeAddresses) {
    TypeParam tube;
    make_tube(tube, 17, 9, 1.3, 0.37);
    for (const bool keepNumbers : {true, false}) {
        TypeParam reversed;
        std::map<const NodeTopology*, NodeTopology*> copyOf;
        const auto& nodes = tube.get_nodes();
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
            NodeTopology* copy = reversed.add_node((*it)->get_coords());
            copy->set_number(keepNumbers ? (*it)->get_number() : 0);
            copyOf[it->get()] = copy;
        }
        if (!keepNumbers) {
            for (const auto& node : nodes) {
                node->set_number(0);
            }
        }
        for (const auto& e : tube.get_elements()) {
            const auto& c = e->get_connectivity();
            add_triangle(reversed, copyOf[c[0]], copyOf[c[1]], copyOf[c[2]]);
        }
        for (int k = 0; k < 40; ++k) {
            const double a = 0.05 * k;
            const Coords point{0.01 * k, -0.02 * k, 0.3 + 0.07 * k};
            const Coords normal{std::sin(a) * 0.3, std::cos(3 * a) * 0.2, 1.0};
            for (const bool loops : {false, true}) {
                const TypeParam one = loops ? slice_triangle_surface_loops(tube, point, normal)
                                            : slice_triangle_surface_mesh(tube, point, normal);
                const TypeParam other = loops ? slice_triangle_surface_loops(reversed, point, normal)
                                              : slice_triangle_surface_mesh(reversed, point, normal);
                std::multiset<Coords> first;
                std::multiset<Coords> second;
                for (const auto& n : one.get_nodes()) {
                    first.insert(n->get_coords());
                }
                for (const auto& n : other.get_nodes()) {
                    second.insert(n->get_coords());
                }
                ASSERT_EQ(first, second)
                    << "plane " << k << (loops ? " (loops)" : "") << (keepNumbers ? "" : ", all numbers 0");
            }
        }
        tube.renumber();
    }
}

TYPED_TEST(SliceSurface, Refusals) {
    TypeParam mesh;
    add_triangle_and_quad(mesh);
    try {
        slice_triangle_surface_mesh(mesh, Coords{0, 0, 0}, Coords{0, 0, 1});
        FAIL() << "no exception";
    } catch (const OrvikException& ex) {
        EXPECT_EQ(ex.get_code(), OrvikErrorCode::ERR_GENERAL);
        EXPECT_EQ(
            std::string(ex.what()).rfind("This algorithm only works on triangular surface meshes.\n\t\t", 0),
            0u);
        EXPECT_NE(std::string(ex.what()).find("source/algorithms/meshadaptivity:"), std::string::npos);
        EXPECT_NE(std::string(ex.what()).find(" function slice_triangle_surface_mesh"), std::string::npos);
    }
    EXPECT_THROW(slice_triangle_surface_mesh(mesh, Coords{0, 0, 0}, Coords{0, 0, 0}), OrvikException);

    TypeParam triangle;
    add_triangle(triangle, triangle.add_node(Coords{0, 0, -1}), triangle.add_node(Coords{1, 0, 1}),
                 triangle.add_node(Coords{0, 1, 1}));
    EXPECT_THROW(slice_triangle_surface_mesh(triangle, Coords{0, 0}, Coords{0, 0, 1}), OrvikException);

    const TypeParam empty;
    const TypeParam section = slice_triangle_surface_mesh(empty, Coords{0, 0, 0}, Coords{0, 0, 1});
    EXPECT_EQ(section.get_num_nodes(), 0u);
    EXPECT_EQ(section.get_num_elements(), 0u);
}

// The cut as a plain record: node coordinates in list order, each line element as the list positions
// of its two nodes.
template <class MeshT>
std::pair<std::vector<Coords>, std::vector<std::pair<std::size_t, std::size_t>>>
cut_record(const MeshT& cut) {
    std::map<const NodeTopology*, std::size_t> position;
    std::vector<Coords> coords;
    for (const auto& n : cut.get_nodes()) {
        position[n.get()] = coords.size();
        coords.push_back(n->get_coords());
    }
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    for (const auto& e : cut.get_elements()) {
        lines.emplace_back(position.at(e->get_connectivity()[0]), position.at(e->get_connectivity()[1]));
    }
    return {coords, lines};
}

// The slicer's cut is the plain cut, node for node and element for element in the same order, for
// planes that hold end caps (flat pieces in the plane), pass through rings of nodes, pass within and
// just beyond the on-plane tolerance of a ring, touch the tube at one node, cross it obliquely or miss
// it; on a tube near the origin and one far from it (larger rounding errors), with normals of several
// lengths. A plane that cannot reach a triangle leaves it out; the plane through a ring visits a small
// part of the tube.
TYPED_TEST(SliceSurface, SlicerCutsAsThePlainCut) {
    const int n = 13;
    const int m = 40;
    const double r = 0.7;
    const double h = 0.25;
    for (const Coords& shift : {Coords{0, 0, 0}, Coords{1000.0, -2000.0, 500.0}}) {
        TypeParam tube;
        make_tube(tube, n, m, r, h);
        for (const auto& node : tube.get_nodes()) {
            Coords x = node->get_coords();
            for (std::size_t k = 0; k < 3; ++k) {
                x[k] += shift[k];
            }
            node->set_coords(x);
        }
        const TriangleSurfaceSlicer<NodeTopology, typename TypeParam::ElementType> slicer(tube);
        const auto at = [&](double x, double y, double z) {
            return Coords{shift[0] + x, shift[1] + y, shift[2] + z};
        };
        const double tilt = 0.3;
        std::vector<std::pair<Coords, Coords>> planes = {
            {at(0, 0, 0), {0, 0, 1}},
            {at(0.1, 0.2, m * h), {0, 0, -3}},
            {at(0, 0, 3 * h), {0, 0, 1}},
            {at(0, 0, 3 * h + 5e-15), {0, 0, 1}},
            {at(0, 0, 3 * h + 2e-14), {0, 0, 1}},
            {at(0, 0, 3 * h - 9e-15), {0, 0, 1e-3}},
            {at(r, 0, 5 * h), {std::sin(tilt), 0, std::cos(tilt)}},
            {at(r, 0, 5 * h), {1, 0, 0}},
            {at(0.1, 0.2, 1.7), {0.1, -0.2, 1.0}},
            {at(0, 0, 4.1), {0.9, 0.3, 0.1}},
            {at(0, 0, -1), {0, 0, 1}},
            {at(0, 0, 2), {0, 0, 7}},
        };
        for (int k = 0; k < 25; ++k) {
            const double a = 0.13 * k;
            planes.push_back(
                {at(0.01 * k, -0.02 * k, 0.2 + 0.4 * k), {std::sin(a), std::cos(3 * a) * 0.5, 1.0}});
        }
        for (std::size_t p = 0; p < planes.size(); ++p) {
            const auto& [point, normal] = planes[p];
            EXPECT_EQ(cut_record(slicer.loops(point, normal)),
                      cut_record(slice_triangle_surface_loops(tube, point, normal)))
                << "plane " << p << (shift[0] != 0.0 ? " (shifted tube)" : "");
        }
        EXPECT_TRUE(slicer.candidates(at(0, 0, -1), {0, 0, 1}).empty());
        const std::vector<std::size_t> ring = slicer.candidates(at(0, 0, 3 * h), {0, 0, 1});
        EXPECT_TRUE(std::is_sorted(ring.begin(), ring.end()));
        EXPECT_GE(ring.size(), static_cast<std::size_t>(4 * n));
        EXPECT_LT(ring.size(), tube.get_num_elements() / 4);
    }
}

// A surface the slicer cannot index gives the plain cut and the plain failures.
TYPED_TEST(SliceSurface, SlicerOfOtherSurfacesCutsPlainly) {
    TypeParam mesh;
    add_triangle_and_quad(mesh);
    const TriangleSurfaceSlicer<NodeTopology, typename TypeParam::ElementType> withQuad(mesh);
    EXPECT_EQ(withQuad.candidates(Coords{0, 0, 50}, Coords{0, 0, 1}).size(), 2u);
    try {
        withQuad.loops(Coords{0, 0, 50}, Coords{0, 0, 1});
        FAIL() << "no exception";
    } catch (const OrvikException& ex) {
        EXPECT_EQ(
            std::string(ex.what()).rfind("This algorithm only works on triangular surface meshes.\n\t\t", 0),
            0u);
        EXPECT_NE(std::string(ex.what()).find(" function slice_triangle_surface_loops"), std::string::npos);
    }

    TypeParam triangle;
    add_triangle(triangle, triangle.add_node(Coords{0, 0, -1}), triangle.add_node(Coords{1, 0, 1}),
                 triangle.add_node(Coords{0, 1, 1}));
    const TriangleSurfaceSlicer<NodeTopology, typename TypeParam::ElementType> slicer(triangle);
    EXPECT_THROW(slicer.loops(Coords{0, 0}, Coords{0, 0, 1}), OrvikException);
    EXPECT_THROW(slicer.loops(Coords{0, 0, 0}, Coords{0, 0, 0}), OrvikException);
    EXPECT_EQ(cut_record(slicer.loops(Coords{0, 0, 0}, Coords{0, 0, 1})),
              cut_record(slice_triangle_surface_loops(triangle, Coords{0, 0, 0}, Coords{0, 0, 1})));

    const TypeParam empty;
    const TriangleSurfaceSlicer<NodeTopology, typename TypeParam::ElementType> none(empty);
    EXPECT_EQ(none.loops(Coords{0, 0, 0}, Coords{0, 0, 1}).get_num_nodes(), 0u);
}

} // namespace meshadaptivity_test
