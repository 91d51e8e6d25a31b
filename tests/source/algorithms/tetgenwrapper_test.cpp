// Tests of tetrahedralization through TetGen: the behaviour settings, closed surfaces of both target mesh
// forms (a tetrahedron, a box, a tow-like tube built by polygon triangulation, the box minus the tube, a
// Schoenhardt prism), point sets, the conversion of an output record, and the refusal of surfaces TetGen
// cannot fill. Results are checked by invariants: positive tetrahedra, enclosed volume, boundary faces equal
// to the input triangles, input nodes first and in order.

#include "source/algorithms/tetgenwrapper.h"

#include "common/platform/parallel.h"
#include "common/utility/orvikexception.h"
#include "source/algorithms/internal/meshcreation.h"
#include "source/algorithms/meshcreation.h"
#include "source/algorithms/meshmanipulation.h"
#include "source/topology/mesh.h"
#include "support/childprocess.h"
#include "support/exceptiontext.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace OrvikMesh {
// The library instantiates every template for both mesh forms; these use those instantiations.
extern template void tetrahedralize_surface_mesh<StandardMesh, StandardMesh>(StandardMesh&, StandardMesh&,
                                                                             double, double, double,
                                                                             std::int32_t);
extern template void tetrahedralize_surface_mesh<FMMesh, StandardMesh>(FMMesh&, StandardMesh&, double, double,
                                                                       double, std::int32_t);
extern template void tetrahedralize_points<StandardMesh>(StandardMesh&, const std::set<NodeTopology*>&);
extern template void tetrahedralize_points<FMMesh>(FMMesh&, const std::set<NodeTopology*>&);
extern template StandardMesh create_mesh_from_tetgen_output<StandardMesh>(const tetgenio&);
extern template FMMesh create_mesh_from_tetgen_output<FMMesh>(const tetgenio&);
} // namespace OrvikMesh

using namespace OrvikMesh;

namespace tetgenwrapper_test {

using Coord = std::vector<double>;

using OrvikTest::thrown_by;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

ElementTopology* add_triangle(StandardMesh& mesh, NodeTopology* a, NodeTopology* b, NodeTopology* c,
                              std::uint16_t domain = 0) {
    auto* e = mesh.add_element();
    e->initialize(GeomType::T2D3N, {a, b, c}, false, false);
    e->set_domain(domain);
    return e;
}

// The box [lo, hi] as 8 nodes and 12 outward triangles; returns the corners (bit 0 x, bit 1 y, bit 2 z).
std::vector<NodeTopology*> add_box(StandardMesh& mesh, const Coord& lo, const Coord& hi,
                                   bool triangles = true) {
    std::vector<NodeTopology*> c;
    for (int k = 0; k < 8; ++k) {
        c.push_back(
            mesh.add_node(Coord{k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1], k & 4 ? hi[2] : lo[2]}));
    }
    if (triangles) {
        const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                 {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (const auto& q : quads) {
            add_triangle(mesh, c[q[0]], c[q[1]], c[q[2]]);
            add_triangle(mesh, c[q[0]], c[q[2]], c[q[3]]);
        }
    }
    return c;
}

StandardMesh box_surface(const Coord& lo, const Coord& hi) {
    StandardMesh mesh;
    add_box(mesh, lo, hi);
    return mesh;
}

// The volume enclosed by a consistently oriented closed triangle surface (divergence theorem).
double enclosed_volume(const StandardMesh& surface) {
    double volume = 0.0;
    for (const auto& e : surface.get_elements()) {
        const auto& c = e->get_connectivity();
        volume +=
            dot_product(c[0]->get_coords(), cross_product(c[1]->get_coords(), c[2]->get_coords())) / 6.0;
    }
    return volume;
}

double tet_volume(const ElementTopology& e) {
    const auto& c = e.get_connectivity();
    const Coord& a = c[0]->get_coords();
    return dot_product(
               cross_product(subtract_vec(c[1]->get_coords(), a), subtract_vec(c[2]->get_coords(), a)),
               subtract_vec(c[3]->get_coords(), a)) /
           6.0;
}

std::array<std::uint32_t, 3> sorted_triple(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    std::array<std::uint32_t, 3> t = {a, b, c};
    std::sort(t.begin(), t.end());
    return t;
}

// Checks what a tetrahedralization of `surface` appended to `target` after `nodesBefore` nodes and
// `elementsBefore` elements: numbering, input nodes first and in order, positive T3D4N elements of the
// enclosed volume within the volume bound, and boundary faces equal to the surface triangles.
template <class MeshT>
void expect_fills_surface(const MeshT& target, std::size_t nodesBefore, std::size_t elementsBefore,
                          const StandardMesh& surface, double expectedVolume, double maxVolume,
                          const char* name) {
    std::vector<const NodeTopology*> nodes;
    std::uint32_t k = 0;
    for (const auto& n : target.get_nodes()) {
        EXPECT_EQ(n->get_number(), k) << name;
        EXPECT_EQ(n->get_local_number(), k++) << name;
        nodes.push_back(n.get());
    }
    ASSERT_GE(nodes.size(), nodesBefore + surface.get_num_nodes()) << name;
    std::size_t i = nodesBefore;
    for (const auto& n : surface.get_nodes()) {
        EXPECT_EQ(nodes[i++]->get_coords(), n->get_coords()) << name;
    }
    double volume = 0.0;
    std::map<std::array<std::uint32_t, 3>, int> faceCount;
    std::size_t e = 0;
    k = 0;
    for (const auto& element : target.get_elements()) {
        EXPECT_EQ(element->get_number(), k++) << name;
        if (e++ < elementsBefore) {
            continue;
        }
        ASSERT_EQ(element->get_type(), GeomType::T3D4N) << name;
        const double v = tet_volume(*element);
        EXPECT_GT(v, 0.0) << name;
        if (maxVolume > 0.0) {
            EXPECT_LE(v, maxVolume * (1.0 + 1e-9)) << name;
        }
        volume += v;
        const auto& c = element->get_connectivity();
        for (const auto& f : {std::array<int, 3>{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}}) {
            ++faceCount[sorted_triple(c[f[0]]->get_number(), c[f[1]]->get_number(), c[f[2]]->get_number())];
        }
    }
    EXPECT_NEAR(volume, expectedVolume, 1e-9 * expectedVolume) << name;
    std::set<std::array<std::uint32_t, 3>> boundary;
    for (const auto& [face, count] : faceCount) {
        EXPECT_LE(count, 2) << name;
        if (count == 1) {
            boundary.insert(sorted_triple(face[0] - static_cast<std::uint32_t>(nodesBefore),
                                          face[1] - static_cast<std::uint32_t>(nodesBefore),
                                          face[2] - static_cast<std::uint32_t>(nodesBefore)));
        }
    }
    std::set<std::array<std::uint32_t, 3>> input;
    for (const auto& element : surface.get_elements()) {
        const auto& c = element->get_connectivity();
        input.insert(sorted_triple(c[0]->get_number(), c[1]->get_number(), c[2]->get_number()));
    }
    EXPECT_EQ(boundary, input) << name;
}

// ---- behaviour settings
// -------------------------------------------------------------------------------------

TEST(TetGenFlags, SurfaceSettingsApplyOnlyWhenAsked) {
    struct Case {
        const char* name;
        double maxVolume, minDihedral, maxRadiusEdgeRatio;
        std::int32_t maxSteinerPoints;
        int fixedvolume;
        double maxvolume, mindihedral, minratio;
        int steinerleft;
    };
    const tetgenbehavior defaults;
    const Case cases[] = {
        {"nothing set", -1.0, 0.0, 0.0, -1, 0, defaults.maxvolume, 0.0, 2.0, -1},
        {"pipeline tow", 5e-6, 14.0, 1.2, -1, 1, 5e-6, 14.0, 1.2, -1},
        {"spatial fit", -1.0, 1.0, 10.0, 10, 0, defaults.maxvolume, 1.0, 10.0, 10},
        {"no Steiner points", 0.0, -3.0, -1.0, 0, 0, defaults.maxvolume, 0.0, 2.0, 0},
    };
    for (const Case& c : cases) {
        const tetgenbehavior f =
            make_surface_tetgen_flags(c.maxVolume, c.minDihedral, c.maxRadiusEdgeRatio, c.maxSteinerPoints);
        EXPECT_EQ(f.plc, 1) << c.name;
        EXPECT_EQ(f.object, tetgenbehavior::POLY) << c.name;
        EXPECT_EQ(f.quality, 1) << c.name;
        EXPECT_EQ(f.nobisect, 1) << c.name;
        EXPECT_EQ(f.nomergefacet, 1) << c.name;
        EXPECT_EQ(f.nomergevertex, 1) << c.name;
        EXPECT_EQ(f.quiet, 1) << c.name;
        EXPECT_EQ(f.epsilon, 1.0e-7) << c.name;
        EXPECT_EQ(f.facet_ang_tol, defaults.facet_ang_tol) << c.name;
        EXPECT_EQ(f.diagnose, 0) << c.name;
        EXPECT_EQ(f.fixedvolume, c.fixedvolume) << c.name;
        EXPECT_EQ(f.maxvolume, c.maxvolume) << c.name;
        EXPECT_EQ(f.mindihedral, c.mindihedral) << c.name;
        EXPECT_EQ(f.minratio, c.minratio) << c.name;
        EXPECT_EQ(f.steinerleft, c.steinerleft) << c.name;
    }
    EXPECT_EQ(defaults.maxvolume, -1.0);

    const tetgenbehavior p = make_point_tetgen_flags();
    EXPECT_EQ(p.object, tetgenbehavior::NODES);
    EXPECT_EQ(p.plc, 0);
    EXPECT_EQ(p.quality, 0);
    EXPECT_EQ(p.nobisect, 1);
    EXPECT_EQ(p.quiet, 1);
}

// ---- closed surfaces
// ----------------------------------------------------------------------------------------

template <class MeshT>
class Tetrahedralize : public ::testing::Test {};
using MeshForms = ::testing::Types<StandardMesh, FMMesh>;
TYPED_TEST_SUITE(Tetrahedralize, MeshForms);

TYPED_TEST(Tetrahedralize, SingleTetrahedronComesBackExactly) {
    StandardMesh surface;
    std::vector<NodeTopology*> n;
    for (const Coord& c : {Coord{0, 0, 0}, Coord{1, 0, 0}, Coord{0, 1, 0}, Coord{0, 0, 1}}) {
        n.push_back(surface.add_node(c));
        n.back()->set_number(100 - static_cast<std::uint32_t>(n.size())); // renumbered by the call
    }
    add_triangle(surface, n[0], n[2], n[1]);
    add_triangle(surface, n[0], n[1], n[3]);
    add_triangle(surface, n[1], n[2], n[3]);
    add_triangle(surface, n[0], n[3], n[2]);
    TypeParam target;
    tetrahedralize_surface_mesh(target, surface, -1.0, 14.0, 1.2, -1);
    ASSERT_EQ(target.get_num_nodes(), 4u);
    ASSERT_EQ(target.get_num_elements(), 1u);
    std::uint32_t k = 0;
    for (const auto& node : surface.get_nodes()) {
        EXPECT_EQ(node->get_number(), k++);
    }
    expect_fills_surface(target, 0, 0, surface, 1.0 / 6.0, -1.0, "tetrahedron");
}

TYPED_TEST(Tetrahedralize, BoxesAndTwoCallsOnOneTarget) {
    // The volume bound cannot be met here: with the surface preserved, every interior point that
    // refinement would add encroaches one of the box's large triangles, so TetGen keeps 6 tetrahedra.
    TypeParam target;
    StandardMesh first = box_surface({0, 0, 0}, {1, 2, 3});
    tetrahedralize_surface_mesh(target, first, 0.05, 14.0, 1.2, -1);
    expect_fills_surface(target, 0, 0, first, 6.0, -1.0, "first box");
    const std::size_t nodes = target.get_num_nodes();
    const std::size_t elements = target.get_num_elements();

    StandardMesh second = box_surface({5, 0, 0}, {6, 1, 1});
    tetrahedralize_surface_mesh(target, second, -1.0, 0.0, 0.0, -1);
    expect_fills_surface(target, nodes, elements, second, 1.0, -1.0, "second box");
}

// A tow-like unit cell of edge L = 1: an elliptic tube along z through the box (cross-section of m points
// about (0.5, 0.5) with semi-axes 0.3 and 0.15, in `layers` layers), built as tow files are: side quads and
// end caps as polygons triangulated by triangulate_polygon, the box faces z = 0 and z = 1 meshed around the
// tube's end rings by triangulate_planar_graph. Element domains: 1 tube side, 2 tube cap, 3 box face.
struct UnitCell {
    StandardMesh all;
    double tubeVolume = 0.0;
};

UnitCell make_unit_cell(int m, int layers) {
    UnitCell cell;
    StandardMesh& all = cell.all;
    const double a = 0.3, b = 0.15, cx = 0.5, cy = 0.5;
    std::vector<std::vector<NodeTopology*>> rings(static_cast<std::size_t>(layers) + 1);
    for (int k = 0; k <= layers; ++k) {
        for (int i = 0; i < m; ++i) {
            const double t = 2.0 * std::numbers::pi * i / m;
            rings[k].push_back(all.add_node(
                Coord{cx + a * std::cos(t), cy + b * std::sin(t), static_cast<double>(k) / layers}));
        }
    }
    cell.tubeVolume = 0.5 * m * a * b * std::sin(2.0 * std::numbers::pi / m);

    // Polygons in the order that makes their right-hand normals point out of the tube.
    const auto add_polygon = [&](const std::vector<NodeTopology*>& nodes, std::uint16_t domain) {
        auto* e = all.add_element();
        e->initialize(GeomType::POLYGON, nodes, false, false);
        e->set_domain(domain);
    };
    for (int k = 0; k < layers; ++k) {
        for (int i = 0; i < m; ++i) {
            const int j = (i + 1) % m;
            add_polygon({rings[k][i], rings[k][j], rings[k + 1][j], rings[k + 1][i]}, 1);
        }
    }
    add_polygon(std::vector<NodeTopology*>(rings.front().rbegin(), rings.front().rend()), 2);
    add_polygon(rings.back(), 2);

    std::vector<ElementTopology*> polygons;
    for (const auto& e : all.get_elements()) {
        polygons.push_back(e.get());
    }
    for (ElementTopology* polygon : polygons) {
        const auto& conn = polygon->get_connectivity();
        std::vector<std::vector<NodeTopology*>> edges;
        for (std::size_t i = 0; i < conn.size(); ++i) {
            edges.push_back({conn[i], conn[(i + 1) % conn.size()]});
        }
        const std::size_t before = all.get_num_elements();
        triangulate_polygon(all, edges, false, true);
        auto it = all.get_elements().begin();
        std::advance(it, before);
        for (; it != all.get_elements().end(); ++it) {
            (*it)->set_domain(polygon->get_domain());
        }
        all.remove_element(std::find_if(all.get_elements().begin(), all.get_elements().end(),
                                        [&](const auto& e) { return e.get() == polygon; }));
    }

    // The box: its z faces around the tube's end rings (no point on their outlines), its other faces as
    // two triangles each.
    const std::vector<NodeTopology*> corners = add_box(all, {0, 0, 0}, {1, 1, 1}, false);
    std::vector<std::vector<double>> points = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::vector<std::vector<int>> segments = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
    for (int i = 0; i < m; ++i) {
        points.push_back({rings[0][i]->get_coord(0), rings[0][i]->get_coord(1)});
        segments.push_back({4 + i, 4 + (i + 1) % m});
    }
    StandardMesh face;
    triangulate_planar_graph(face, points, segments, {{cx, cy}}, {}, {}, false, 0.02, 20.0);
    for (const int level : {0, 1}) {
        std::vector<NodeTopology*> map;
        for (const auto& n : face.get_nodes()) {
            const std::size_t i = map.size();
            if (i < 4) {
                const int corner[4] = {0, 1, 3, 2};
                map.push_back(corners[corner[i] + 4 * level]);
            } else if (i < 4 + static_cast<std::size_t>(m)) {
                map.push_back((level == 0 ? rings.front() : rings.back())[i - 4]);
            } else {
                map.push_back(
                    all.add_node(Coord{n->get_coord(0), n->get_coord(1), static_cast<double>(level)}));
            }
        }
        for (const auto& t : face.get_elements()) {
            const auto& c = t->get_connectivity();
            add_triangle(all, map[c[0]->get_number()], map[c[1]->get_number()], map[c[2]->get_number()], 3);
        }
    }
    const int sides[4][4] = {{0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : sides) {
        add_triangle(all, corners[q[0]], corners[q[1]], corners[q[2]], 3);
        add_triangle(all, corners[q[0]], corners[q[2]], corners[q[3]], 3);
    }
    return cell;
}

// A surface of copies of the elements of `all` with one of the domains, and of their nodes (in list order).
StandardMesh surface_of(const StandardMesh& all, const std::set<int>& domains) {
    std::set<const NodeTopology*> used;
    for (const auto& e : all.get_elements()) {
        if (domains.count(e->get_domain()) != 0) {
            used.insert(e->get_connectivity().begin(), e->get_connectivity().end());
        }
    }
    StandardMesh surface;
    std::map<const NodeTopology*, NodeTopology*> copies;
    for (const auto& n : all.get_nodes()) {
        if (used.count(n.get()) != 0) {
            copies[n.get()] = surface.add_node(n->get_coords());
        }
    }
    for (const auto& e : all.get_elements()) {
        if (domains.count(e->get_domain()) != 0) {
            const auto& c = e->get_connectivity();
            add_triangle(surface, copies.at(c[0]), copies.at(c[1]), copies.at(c[2]));
        }
    }
    return surface;
}

TEST(PolygonTriangulation, TowLikePrismIsAClosedSurfaceAroundItsVolume) {
    const UnitCell cell = make_unit_cell(24, 4);
    const StandardMesh tow = surface_of(cell.all, {1, 2});
    EXPECT_GT(tow.get_num_nodes(), 24u * 5u); // the caps got interior nodes
    // Every edge in exactly two triangles, once in each direction (a consistently oriented 2-manifold).
    std::map<std::pair<const NodeTopology*, const NodeTopology*>, int> directed;
    for (const auto& e : tow.get_elements()) {
        ASSERT_EQ(e->get_type(), GeomType::T2D3N);
        const auto& c = e->get_connectivity();
        for (int i = 0; i < 3; ++i) {
            ++directed[{c[i], c[(i + 1) % 3]}];
        }
    }
    for (const auto& [edge, count] : directed) {
        EXPECT_EQ(count, 1);
        EXPECT_EQ(directed.count({edge.second, edge.first}), 1u);
    }
    // Outward normals: the signed enclosed volume is the prism's.
    EXPECT_NEAR(enclosed_volume(tow), cell.tubeVolume, 1e-12);
}

TYPED_TEST(Tetrahedralize, TubeAndBoxMinusTubeFillTheUnitCell) {
    const UnitCell cell = make_unit_cell(24, 4);
    StandardMesh tow = surface_of(cell.all, {1, 2});
    StandardMesh matrix = surface_of(cell.all, {1, 3});
    const double maxVolume = 2e-3;

    TypeParam target;
    tetrahedralize_surface_mesh(target, tow, maxVolume, 14.0, 1.2, -1);
    expect_fills_surface(target, 0, 0, tow, cell.tubeVolume, maxVolume, "tube");
    const std::size_t nodes = target.get_num_nodes();
    const std::size_t elements = target.get_num_elements();
    EXPECT_GT(elements, static_cast<std::size_t>(cell.tubeVolume / maxVolume));
    tetrahedralize_surface_mesh(target, matrix, maxVolume, 14.0, 1.2, -1);
    // The box's side faces are two triangles each, so the bound cannot hold next to them (see above).
    expect_fills_surface(target, nodes, elements, matrix, 1.0 - cell.tubeVolume, -1.0, "box minus tube");

    double total = 0.0;
    for (const auto& e : target.get_elements()) {
        total += tet_volume(*e);
    }
    EXPECT_NEAR(total, 1.0, 1e-9);
}

TYPED_TEST(Tetrahedralize, SchoenhardtPrismNeedsInteriorPoints) {
    // Two equilateral triangles at z = 0 and z = 1, the top one turned by 30 degrees, with each side quad
    // split along the diagonal that folds inwards: no tetrahedralization exists without added points.
    StandardMesh surface;
    std::vector<NodeTopology*> bottom, top;
    for (int i = 0; i < 3; ++i) {
        const double t = 2.0 * std::numbers::pi * i / 3.0;
        const double s = t + std::numbers::pi / 6.0;
        bottom.push_back(surface.add_node(Coord{std::cos(t), std::sin(t), 0.0}));
        top.push_back(surface.add_node(Coord{std::cos(s), std::sin(s), 1.0}));
    }
    add_triangle(surface, bottom[0], bottom[2], bottom[1]);
    add_triangle(surface, top[0], top[1], top[2]);
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        add_triangle(surface, bottom[i], bottom[j], top[j]);
        add_triangle(surface, bottom[i], top[j], top[i]);
    }
    const double volume = enclosed_volume(surface);
    ASSERT_GT(volume, 0.0);
    TypeParam target;
    tetrahedralize_surface_mesh(target, surface, -1.0, 0.0, 0.0, -1);
    EXPECT_GT(target.get_num_nodes(), 6u);
    expect_fills_surface(target, 0, 0, surface, volume, -1.0, "Schoenhardt prism");
}

// ---- surfaces TetGen cannot fill
// ----------------------------------------------------------------------------

// The unit box with a node e at (0.5, h, 1) on its top face, fanned into four triangles: the triangle on
// the edge y = 0 has height h against its longest side 1.
StandardMesh box_with_sliver(double h) {
    StandardMesh mesh;
    const std::vector<NodeTopology*> c = add_box(mesh, {0, 0, 0}, {1, 1, 1}, false);
    NodeTopology* e = mesh.add_node(Coord{0.5, h, 1.0});
    const int quads[5][4] = {{0, 2, 3, 1}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
        add_triangle(mesh, c[q[0]], c[q[1]], c[q[2]]);
        add_triangle(mesh, c[q[0]], c[q[2]], c[q[3]]);
    }
    add_triangle(mesh, c[4], c[5], e);
    add_triangle(mesh, c[5], c[7], e);
    add_triangle(mesh, c[7], c[6], e);
    add_triangle(mesh, c[6], c[4], e);
    return mesh;
}

// A tetrahedron with apex height h over the base triangle (0,0,0), (1,0,0), (0,1,0).
StandardMesh thin_tetrahedron(double h) {
    StandardMesh mesh;
    NodeTopology* a = mesh.add_node(Coord{0, 0, 0});
    NodeTopology* b = mesh.add_node(Coord{1, 0, 0});
    NodeTopology* c = mesh.add_node(Coord{0, 1, 0});
    NodeTopology* d = mesh.add_node(Coord{0.3, 0.3, h});
    add_triangle(mesh, a, c, b);
    add_triangle(mesh, a, b, d);
    add_triangle(mesh, b, c, d);
    add_triangle(mesh, a, d, c);
    return mesh;
}

TEST(TetrahedralizeThresholds, ZeroAreaAndFlatnessFromBothSides) {
    struct Case {
        const char* name;
        StandardMesh surface;
        double volume; // 0: refused
        const char* fault;
    };
    Case cases[] = {
        {"triangle of relative height 1e-9 (kept)", box_with_sliver(1e-9), 1.0, ""},
        {"triangle of relative height 1e-13 (zero area)", box_with_sliver(1e-13), 0.0, "has zero area"},
        {"tetrahedron of relative height 7e-10 (kept)", thin_tetrahedron(1e-9), 1e-9 / 6.0, ""},
        {"tetrahedron of relative height 7e-14 (flat)", thin_tetrahedron(1e-13), 0.0, "lie in one plane"},
    };
    for (Case& c : cases) {
        StandardMesh target;
        if (c.volume > 0.0) {
            tetrahedralize_surface_mesh(target, c.surface, -1.0, 0.0, 0.0, -1);
            expect_fills_surface(target, 0, 0, c.surface, c.volume, -1.0, c.name);
        } else {
            const OrvikException e =
                thrown_by([&] { tetrahedralize_surface_mesh(target, c.surface, -1.0, 0.0, 0.0, -1); });
            EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE) << c.name;
            EXPECT_TRUE(contains(e.what(), c.fault)) << c.name << ": " << e.what();
        }
    }
}

namespace {

std::string node_list(const std::vector<int>& nodes) {
    std::string text;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(nodes[i]);
    }
    return text;
}

// The topological surface checks written out plainly (facets one after the other, ordered maps of the
// node lists and the edges): the message of the first fault, or empty.
std::string plain_surface_fault(const std::vector<double>& points,
                                const std::vector<std::vector<int>>& facets) {
    const int numPoints = static_cast<int>(points.size() / 3);
    std::vector<bool> used(static_cast<std::size_t>(numPoints), false);
    std::map<std::vector<int>, std::size_t> facetOfNodes;
    std::map<std::pair<int, int>, int> edgeCount;
    for (std::size_t f = 0; f < facets.size(); ++f) {
        const std::vector<int>& facet = facets[f];
        const std::string element = "Surface element " + std::to_string(f);
        if (facet.size() < 3) {
            return element + " has fewer than three nodes.";
        }
        for (const int v : facet) {
            if (v < 0 || v >= numPoints) {
                return element + " uses a node that is not in the surface.";
            }
        }
        std::vector<int> sorted = facet;
        std::sort(sorted.begin(), sorted.end());
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
            return element + " uses a node twice (nodes " + node_list(facet) + ").";
        }
        for (const int v : facet) {
            used[static_cast<std::size_t>(v)] = true;
        }
        // Zero area only for three points on a line (the cases below make no other).
        const auto p = [&](int v, int k) { return points[3 * static_cast<std::size_t>(v) + k]; };
        if (facet.size() == 3) {
            double cross[3];
            for (int k = 0; k < 3; ++k) {
                const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
                cross[k] = (p(facet[1], k1) - p(facet[0], k1)) * (p(facet[2], k2) - p(facet[0], k2)) -
                           (p(facet[1], k2) - p(facet[0], k2)) * (p(facet[2], k1) - p(facet[0], k1));
            }
            if (cross[0] == 0.0 && cross[1] == 0.0 && cross[2] == 0.0) {
                return element + " has zero area (nodes " + node_list(facet) + ").";
            }
        }
        const auto [found, inserted] = facetOfNodes.emplace(sorted, f);
        if (!inserted) {
            return "Surface elements " + std::to_string(found->second) + " and " + std::to_string(f) +
                   " lie on the same nodes (" + node_list(facet) + "): the surface holds a duplicate.";
        }
        for (std::size_t i = 0; i < facet.size(); ++i) {
            const int a = facet[i];
            const int b = facet[(i + 1) % facet.size()];
            ++edgeCount[{std::min(a, b), std::max(a, b)}];
        }
    }
    for (int i = 0; i < numPoints; ++i) {
        if (!used[static_cast<std::size_t>(i)]) {
            return "Surface node " + std::to_string(i) + " belongs to no surface element.";
        }
    }
    for (const auto& [edge, count] : edgeCount) {
        if (count != 2) {
            return std::string(count == 1 ? "The surface is open" : "The surface is not a manifold") +
                   ": the edge between nodes " + std::to_string(edge.first) + " and " +
                   std::to_string(edge.second) + " lies in " + std::to_string(count) +
                   (count == 1 ? " surface element" : " surface elements") +
                   "; every edge must lie in exactly two.";
        }
    }
    return {};
}

} // namespace

TEST(TetrahedralizeChecks, FirstFaultAsAPassOverTheFacetsMeetsIt) {
    // A box (8 corners, 12 triangles, then two quadrilaterals' worth of extra points: the middle of the
    // edge 0-1 and a spare point), changed by a few random edits each; every surface the edits leave
    // faulty must be refused with the fault the plain pass meets first.
    const std::vector<double> boxPoints = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1,   1, 0, 0,   0,   1,
                                           1, 0, 1, 0, 1, 1, 1, 1, 1, 0.5, 0, 0, 0.5, 0.5, 2};
    const std::vector<std::vector<int>> boxFacets = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6},
                                                     {0, 1, 5}, {0, 5, 4}, {2, 6, 7}, {2, 7, 3},
                                                     {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    std::mt19937 random(12345);
    const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    int refused = 0;
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<std::vector<int>> facets = boxFacets;
        // Points 8 and 9 are used by a closing fan on the top unless an edit says otherwise.
        facets[2] = {4, 5, 9};
        facets[3] = {5, 7, 9};
        facets.push_back({7, 6, 9});
        facets.push_back({6, 4, 9});
        facets[4] = {0, 8, 5}; // the bottom edge 0-1 runs through point 8
        facets.push_back({8, 1, 5});
        facets[1] = {0, 3, 8};
        facets.push_back({8, 3, 1});
        const int edits = 1 + static_cast<int>(pick(3));
        for (int e = 0; e < edits; ++e) {
            const std::size_t f = pick(facets.size());
            switch (pick(7)) {
            case 0: // a copy of a facet, its ring turned
                facets.insert(facets.begin() + static_cast<long>(pick(facets.size() + 1)),
                              {facets[f][1], facets[f][2], facets[f][0]});
                break;
            case 1: // a facet removed
                facets.erase(facets.begin() + static_cast<long>(f));
                break;
            case 2: // a node of a facet replaced
                facets[f][pick(3)] = static_cast<int>(pick(10));
                break;
            case 3: // a facet on three points of a line
                facets.insert(facets.begin() + static_cast<long>(f), {0, 8, 1});
                break;
            case 4: // a facet too short or out of range
                facets[f] = pick(2) == 0 ? std::vector<int>{0, 1} : std::vector<int>{0, 1, 10};
                break;
            case 5: // a quadrilateral copy of two facets' nodes
                facets.push_back({0, 2, 3, 8});
                break;
            default: // the reversed copy of a facet
                facets.push_back({facets[f][2], facets[f][1], facets[f][0]});
                break;
            }
            if (facets.empty()) {
                facets.push_back({0, 1, 2});
            }
        }
        const std::string expected = plain_surface_fault(boxPoints, facets);
        if (expected.empty()) {
            continue;
        }
        OrvikMesh::detail::TetInput input;
        input.points = boxPoints;
        for (std::size_t f = 0; f < facets.size(); ++f) {
            input.facetNodes.insert(input.facetNodes.end(), facets[f].begin(), facets[f].end());
            input.facetStart.push_back(input.facetNodes.size());
            input.facetNumber.push_back(static_cast<std::uint32_t>(f));
        }
        const OrvikException e =
            thrown_by([&] { (void)OrvikMesh::detail::tetrahedralize_plc(input, -1.0, 0.0, 0.0, -1); });
        EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE) << expected;
        ASSERT_TRUE(contains(e.what(), expected))
            << "trial " << trial << ": expected " << expected << "\n got " << e.what();
        ++refused;
    }
    EXPECT_GT(refused, 300);
}

TYPED_TEST(Tetrahedralize, InvalidSurfacesThrowAndLeaveTheTargetAlone) {
    struct Case {
        const char* name;
        StandardMesh surface;
        OrvikErrorCode code;
        const char* fault;
    };
    const StandardMesh other = box_surface({0, 0, 0}, {1, 1, 1});
    std::vector<Case> cases;
    const auto add = [&](const char* name, StandardMesh surface, const char* fault,
                         OrvikErrorCode code = OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE) {
        cases.push_back({name, std::move(surface), code, fault});
    };
    {
        StandardMesh s = box_surface({0, 0, 0}, {1, 1, 1});
        s.remove_element(std::prev(s.get_elements().end()));
        add("open: one triangle missing", std::move(s), "The surface is open: the edge between nodes");
    }
    {
        StandardMesh s = box_surface({0, 0, 0}, {1, 1, 1});
        const auto& c = s.get_first_element()->get_connectivity();
        add_triangle(s, c[0], c[1], c[2]);
        add("duplicated triangle", std::move(s), "Surface elements 0 and 12 lie on the same nodes");
    }
    {
        StandardMesh s = box_surface({0, 0, 0}, {1, 1, 1});
        add_box(s, {0.5, 0.5, 0.5}, {1.5, 1.5, 1.5});
        add("overlapping boxes", std::move(s), "The surface intersects itself");
    }
    {
        StandardMesh s = box_surface({0, 0, 0}, {1, 1, 1});
        add_box(s, {1, 0, 0}, {2, 1, 1});
        add("boxes touching on a face with their own nodes", std::move(s), "The surface intersects itself");
    }
    {
        // Two tetrahedra that share only the edge between nodes 0 and 1.
        StandardMesh s = thin_tetrahedron(1.0);
        auto it = s.get_nodes().begin();
        NodeTopology* a = (it++)->get();
        NodeTopology* b = it->get();
        NodeTopology* c = s.add_node(Coord{0.5, -1, -0.5});
        NodeTopology* d = s.add_node(Coord{0.5, -1, 0.5});
        add_triangle(s, a, b, c);
        add_triangle(s, a, d, b);
        add_triangle(s, b, d, c);
        add_triangle(s, a, c, d);
        add("two tetrahedra on one edge", std::move(s),
            "is not a manifold: the edge between nodes 0 and 1 lies in 4");
    }
    {
        StandardMesh s = box_surface({0, 0, 0}, {1, 1, 1});
        NodeTopology* n = s.get_first_node();
        s.get_first_element()->initialize(GeomType::T2D3N, {n, n, s.get_last_node()}, false, false);
        add("triangle using a node twice", std::move(s), "uses a node twice");
    }
    add("all nodes in one plane", thin_tetrahedron(0.0), "lie in one plane");
    {
        StandardMesh s = box_surface({0, 0, 0}, {1, 1, 1});
        s.add_node(Coord{0.5, 0.5, 1.0}); // on the top face: TetGen would crash on it
        add("node in no element", std::move(s), "Surface node 8 belongs to no surface element");
    }
    {
        StandardMesh s = box_surface({0, 0, 0}, {1, 1, 1});
        auto& c = s.get_first_element()->get_connectivity();
        s.get_first_element()->initialize(GeomType::T2D3N, {c[0], c[1], other.get_last_node()}, false, false);
        add("node of another mesh", std::move(s), "uses a node that is not in the surface mesh");
    }
    {
        StandardMesh s = thin_tetrahedron(1.0);
        std::vector<NodeTopology*> all;
        for (const auto& n : s.get_nodes()) {
            all.push_back(n.get());
        }
        s.add_element()->initialize(GeomType::T3D4N, all, false, false);
        add("tetrahedron among the triangles", std::move(s), "only linear triangles");
    }
    {
        StandardMesh s = box_surface({0, 0, 0}, {1, 1, 1});
        s.get_first_node()->set_coords({0.0, 0.0});
        add("node with two coordinates", std::move(s), "does not have three coordinates",
            OrvikErrorCode::ERR_PARAMETER_WRONG_SIZE);
    }
    {
        StandardMesh s = box_surface({0, 0, 0}, {1, 1, 1});
        s.get_last_node()->get_coord(2) = std::numeric_limits<double>::quiet_NaN();
        add("coordinate not a number", std::move(s), "Surface node 7 has a coordinate that is not finite");
    }
    add("no elements", StandardMesh(), "no elements");

    for (Case& c : cases) {
        TypeParam target;
        target.add_node(Coord{9, 9, 9});
        const OrvikException e =
            thrown_by([&] { tetrahedralize_surface_mesh(target, c.surface, 0.1, 14.0, 1.2, -1); });
        EXPECT_EQ(e.get_code(), c.code) << c.name;
        EXPECT_TRUE(contains(e.what(), c.fault)) << c.name << ": " << e.what();
        EXPECT_EQ(target.get_num_nodes(), 1u) << c.name;
        EXPECT_EQ(target.get_num_elements(), 0u) << c.name;
    }
}

// The input built without renumbering the surface is the input of the renumbered surface, and the
// surface keeps its numbers; surfaces the renumbering path refuses give its error.
TEST(TetrahedralizeChecks, InputKeepingNumbersIsTheInputOfTheRenumberedSurface) {
    const StandardMesh other = box_surface({0, 0, 0}, {1, 1, 1});
    std::vector<std::pair<const char*, StandardMesh>> cases;
    cases.emplace_back("box", box_surface({0, 0, 0}, {1, 2, 3}));
    {
        StandardMesh s = box_surface({0, 0, 0}, {1, 1, 1});
        s.add_node(Coord{0.5, 0.5, 1.0});
        cases.emplace_back("node in no element", std::move(s));
    }
    {
        StandardMesh s = box_surface({0, 0, 0}, {1, 1, 1});
        auto& c = s.get_first_element()->get_connectivity();
        s.get_first_element()->initialize(GeomType::T2D3N, {c[0], c[1], other.get_last_node()}, false, false);
        cases.emplace_back("node of another mesh", std::move(s));
    }
    {
        StandardMesh s = thin_tetrahedron(1.0);
        std::vector<NodeTopology*> all;
        for (const auto& n : s.get_nodes()) {
            all.push_back(n.get());
        }
        s.add_element()->initialize(GeomType::T3D4N, all, false, false);
        cases.emplace_back("tetrahedron among the triangles", std::move(s));
    }
    {
        StandardMesh s = box_surface({0, 0, 0}, {1, 1, 1});
        s.get_last_node()->set_coords({0.0, 0.0});
        cases.emplace_back("node with two coordinates", std::move(s));
    }
    for (auto& [name, surface] : cases) {
        // Numbers that are not the list positions.
        std::vector<std::array<std::uint32_t, 4>> numbers;
        std::uint32_t k = 0;
        for (const auto& node : surface.get_nodes()) {
            node->set_number(1000 - 3 * k);
            node->set_local_number(7 + k++);
            numbers.push_back({node->get_number(), node->get_local_number(), 0, 0});
        }
        for (const auto& element : surface.get_elements()) {
            element->set_number(500 + 2 * k);
            element->set_local_number(k++);
            numbers.push_back({element->get_number(), element->get_local_number(), 1, 0});
        }
        std::optional<OrvikMesh::detail::TetInput> kept;
        std::string keptError;
        try {
            kept = OrvikMesh::detail::surface_tet_input_keeping_numbers(surface);
        } catch (const OrvikException& e) {
            keptError = e.what();
        }
        std::size_t i = 0;
        for (const auto& node : surface.get_nodes()) {
            EXPECT_EQ(node->get_number(), numbers[i][0]) << name;
            EXPECT_EQ(node->get_local_number(), numbers[i++][1]) << name;
        }
        for (const auto& element : surface.get_elements()) {
            EXPECT_EQ(element->get_number(), numbers[i][0]) << name;
            EXPECT_EQ(element->get_local_number(), numbers[i++][1]) << name;
        }
        try {
            const OrvikMesh::detail::TetInput renumbered = OrvikMesh::detail::surface_tet_input(surface);
            ASSERT_TRUE(kept) << name << ": " << keptError;
            EXPECT_EQ(kept->points, renumbered.points) << name;
            EXPECT_EQ(kept->facetNodes, renumbered.facetNodes) << name;
            EXPECT_EQ(kept->facetStart, renumbered.facetStart) << name;
            EXPECT_EQ(kept->facetNumber, renumbered.facetNumber) << name;
        } catch (const OrvikException& e) {
            EXPECT_FALSE(kept) << name;
            EXPECT_EQ(keptError, std::string(e.what())) << name;
        }
    }
}

// What check_fill_volume says of a fill, on `threads` threads in parts of at least minPartItems
// tetrahedra (a block of minPartItems per part at a time): its failure text, or empty when it accepts it.
std::string fill_check_text(const OrvikMesh::detail::TetInput& input,
                            const OrvikMesh::detail::TetOutput& output, bool acceptFlat, std::size_t threads,
                            std::size_t minPartItems = 0) {
    const OrvikPlatform::ScopedThreadBudget budget(threads, minPartItems);
    try {
        OrvikMesh::detail::check_fill_volume(input, output, acceptFlat);
        return "";
    } catch (const OrvikException& e) {
        return e.what();
    }
}

// A fill is accepted by its volumes: every tetrahedron positive (or flat, where flat ones are accepted)
// and their sum the enclosed volume.
TEST(TetrahedralizeChecks, FillIsAcceptedByItsVolumes) {
    // The cube [o, o + h]^3 as facets (outward, or all reversed, or one reversed) and its six
    // tetrahedra around the diagonal from corner 0 to corner 7 (bit 0 x, bit 1 y, bit 2 z).
    const auto cube_input = [](double o, double h, int turn) {
        StandardMesh surface = box_surface({o, o, o}, {o + h, o + h, o + h});
        OrvikMesh::detail::TetInput input = OrvikMesh::detail::surface_tet_input(surface);
        for (std::size_t f = 0; f < input.num_facets(); ++f) {
            if (turn == 2 || (turn == 1 && f == 0)) {
                std::swap(input.facetNodes[input.facetStart[f] + 1],
                          input.facetNodes[input.facetStart[f] + 2]);
            }
        }
        return input;
    };
    const auto cube_fill = [](const OrvikMesh::detail::TetInput& input,
                              const std::vector<std::array<int, 4>>& tets) {
        OrvikMesh::detail::TetOutput output;
        output.numPoints = static_cast<int>(input.points.size() / 3);
        output.points = std::make_unique<double[]>(input.points.size());
        std::copy(input.points.begin(), input.points.end(), output.points.get());
        output.numTetrahedra = static_cast<int>(tets.size());
        output.tetrahedra = std::make_unique<int[]>(4 * tets.size());
        for (std::size_t k = 0; k < tets.size(); ++k) {
            std::copy(tets[k].begin(), tets[k].end(), output.tetrahedra.get() + 4 * k);
        }
        return output;
    };
    // Positive as listed: (0, 1, 3, 7) has (x, x + y, x + y + z) from corner 0.
    const std::vector<std::array<int, 4>> six = {{0, 1, 3, 7}, {0, 3, 2, 7}, {0, 2, 6, 7},
                                                 {0, 6, 4, 7}, {0, 4, 5, 7}, {0, 5, 1, 7}};
    struct Case {
        const char* name;
        double origin;
        double size;
        int turn; // 0 facets as built, 1 the first reversed, 2 all reversed
        std::vector<std::array<int, 4>> tets;
        const char* fault; // empty: accepted
        bool acceptFlat = false;
    };
    std::vector<std::array<int, 4>> missing(six.begin(), six.end() - 1);
    std::vector<std::array<int, 4>> twice = six;
    twice.push_back(six[2]);
    std::vector<std::array<int, 4>> inverted = six;
    std::swap(inverted[4][0], inverted[4][1]);
    std::vector<std::array<int, 4>> flat = six;
    flat[1] = {0, 1, 3, 2}; // the four corners of the bottom face
    std::vector<std::array<int, 4>> withFlat = six;
    withFlat.push_back({0, 1, 3, 2});
    const std::vector<Case> cases = {
        {"the cube", 0.0, 1.0, 0, six, ""},
        {"facets facing in", 0.0, 1.0, 2, six, ""},
        {"small cube far from the origin", 1e3, 1e-3, 0, six, ""},
        {"one tetrahedron missing", 0.0, 1.0, 0, missing, "its tetrahedra sum to the volume"},
        {"one tetrahedron twice", 0.0, 1.0, 0, twice, "its tetrahedra sum to the volume"},
        {"one missing, facets facing in", 0.0, 1.0, 2, missing, "its tetrahedra sum to the volume"},
        {"one tetrahedron inside out", 0.0, 1.0, 0, inverted, "1 of its 6 tetrahedra have a volume that"},
        {"one tetrahedron flat", 0.0, 1.0, 0, flat, "1 of its 6 tetrahedra have a volume that"},
        // Facets that do not face one way enclose no definite volume: only the signs count.
        {"one facet turned, one missing", 0.0, 1.0, 1, missing, ""},
        {"one facet turned, one inside out", 0.0, 1.0, 1, inverted, "have a volume that is not positive"},
        // A fill that only measures the volume accepts a flat tetrahedron beside the others, but not an
        // inverted one nor a flat one that leaves volume out.
        {"a flat tetrahedron more", 0.0, 1.0, 0, withFlat, "1 of its 7 tetrahedra have a volume that"},
        {"a flat tetrahedron more, flat accepted", 0.0, 1.0, 0, withFlat, "", true},
        {"one tetrahedron inside out, flat accepted", 0.0, 1.0, 0, inverted, "1 of its 6 tetrahedra", true},
        {"one tetrahedron flat, flat accepted", 0.0, 1.0, 0, flat, "its tetrahedra sum to the volume", true},
        {"small cube far from the origin, one missing", 1e3, 1e-3, 0, missing,
         "its tetrahedra sum to the volume"},
    };
    for (const Case& c : cases) {
        const OrvikMesh::detail::TetInput input = cube_input(c.origin, c.size, c.turn);
        const OrvikMesh::detail::TetOutput output = cube_fill(input, c.tets);
        // On 2, 3 or 4 threads, a block of as many tetrahedra at a time: the one pass's verdict and text.
        const std::string onePass = fill_check_text(input, output, c.acceptFlat, 1);
        for (const std::size_t block : {2, 3, 4}) {
            EXPECT_EQ(fill_check_text(input, output, c.acceptFlat, block, 1), onePass)
                << c.name << ", " << block;
        }
        if (std::string(c.fault).empty()) {
            EXPECT_NO_THROW(OrvikMesh::detail::check_fill_volume(input, output, c.acceptFlat)) << c.name;
            continue;
        }
        const OrvikException e =
            thrown_by([&] { OrvikMesh::detail::check_fill_volume(input, output, c.acceptFlat); });
        EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_GENERAL) << c.name;
        EXPECT_TRUE(contains(e.what(), "TetGen's result is not a valid fill: "))
            << c.name << ": " << e.what();
        EXPECT_TRUE(contains(e.what(), c.fault)) << c.name << ": " << e.what();
    }
}

// The same acceptance where a node has many edges: a bipyramid over a 20-gon (each apex in 20 facets),
// filled by its 20 tetrahedra along the axis. With one apex facet turned the facets do not face one way
// (directed edges repeat from an apex and from equator corners), so only the signs count.
TEST(TetrahedralizeChecks, FillOfASurfaceWithManyEdgesAtANode) {
    constexpr int kSides = 20;
    const auto bipyramid_input = [](bool turnOne) {
        OrvikMesh::detail::TetInput input;
        input.points = {0.0, 0.0, 1.0, 0.0, 0.0, -1.0}; // the apexes 0 (top) and 1 (bottom)
        for (int i = 0; i < kSides; ++i) {
            const double angle = 2.0 * std::numbers::pi * i / kSides;
            input.points.insert(input.points.end(), {std::cos(angle), std::sin(angle), 0.0});
        }
        for (int i = 0; i < kSides; ++i) {
            const int a = 2 + i;
            const int b = 2 + (i + 1) % kSides;
            const bool turned = turnOne && i == 0;
            for (const std::array<int, 3>& facet :
                 {turned ? std::array<int, 3>{0, b, a} : std::array<int, 3>{0, a, b}, {1, b, a}}) {
                input.facetNodes.insert(input.facetNodes.end(), facet.begin(), facet.end());
                input.facetStart.push_back(input.facetNodes.size());
                input.facetNumber.push_back(static_cast<std::uint32_t>(input.facetNumber.size()));
            }
        }
        return input;
    };
    const auto fill = [](const OrvikMesh::detail::TetInput& input, int tetrahedra) {
        OrvikMesh::detail::TetOutput output;
        output.numPoints = static_cast<int>(input.points.size() / 3);
        output.points = std::make_unique<double[]>(input.points.size());
        std::copy(input.points.begin(), input.points.end(), output.points.get());
        output.numTetrahedra = tetrahedra;
        output.tetrahedra = std::make_unique<int[]>(4 * static_cast<std::size_t>(tetrahedra));
        for (int i = 0; i < tetrahedra; ++i) {
            // Positive: the axis upwards, then two equator corners counter-clockwise seen from above.
            const std::array<int, 4> t{1, 0, 2 + i, 2 + (i + 1) % kSides};
            std::copy(t.begin(), t.end(), output.tetrahedra.get() + 4 * i);
        }
        return output;
    };
    const OrvikMesh::detail::TetInput outward = bipyramid_input(false);
    const OrvikMesh::detail::TetInput oneTurned = bipyramid_input(true);
    EXPECT_NO_THROW(OrvikMesh::detail::check_fill_volume(outward, fill(outward, kSides)));
    EXPECT_NO_THROW(OrvikMesh::detail::check_fill_volume(oneTurned, fill(oneTurned, kSides - 1)));
    const OrvikException e =
        thrown_by([&] { OrvikMesh::detail::check_fill_volume(outward, fill(outward, kSides - 1)); });
    EXPECT_TRUE(contains(e.what(), "its tetrahedra sum to the volume")) << e.what();
}

// The check on threads sums the volumes as one pass does: on a fill of the unit cube by 6 * 12^3
// tetrahedra (each of 12^3 cells cut around its diagonal, the inner grid points moved a little, so that
// the volumes differ and their sum depends on the order of the additions) with the last one left out,
// the failure text with the sum to 17 digits is the one pass's whatever the block; with one turned
// inside out or flat, the count of tetrahedra that are not positive is too; the whole fill is accepted
// either way.
TEST(TetrahedralizeChecks, FillCheckedOnThreadsSaysWhatOnePassSays) {
    StandardMesh cube = box_surface({0, 0, 0}, {1, 1, 1});
    const OrvikMesh::detail::TetInput input = OrvikMesh::detail::surface_tet_input(cube);
    constexpr int kCells = 12;
    constexpr int kSide = kCells + 1;
    const auto point = [](int i, int j, int k) { return (k * kSide + j) * kSide + i; };
    OrvikMesh::detail::TetOutput fill;
    fill.numPoints = kSide * kSide * kSide;
    fill.points = std::make_unique<double[]>(3 * static_cast<std::size_t>(fill.numPoints));
    std::mt19937 random(7);
    std::uniform_real_distribution<double> shift(-0.2 / kCells, 0.2 / kCells);
    for (int k = 0; k < kSide; ++k) {
        for (int j = 0; j < kSide; ++j) {
            for (int i = 0; i < kSide; ++i) {
                double* p = fill.points.get() + 3 * point(i, j, k);
                const std::array<int, 3> index{i, j, k};
                for (int c = 0; c < 3; ++c) {
                    const bool inner = index[c] > 0 && index[c] < kCells;
                    p[c] = static_cast<double>(index[c]) / kCells + (inner ? shift(random) : 0.0);
                }
            }
        }
    }
    // Positive as listed (corner bits: 1 x, 2 y, 4 z), as in FillIsAcceptedByItsVolumes.
    const std::array<std::array<int, 4>, 6> six = {
        {{0, 1, 3, 7}, {0, 3, 2, 7}, {0, 2, 6, 7}, {0, 6, 4, 7}, {0, 4, 5, 7}, {0, 5, 1, 7}}};
    fill.numTetrahedra = 6 * kCells * kCells * kCells;
    const std::size_t tetrahedra = static_cast<std::size_t>(fill.numTetrahedra);
    fill.tetrahedra = std::make_unique<int[]>(4 * tetrahedra);
    int* next = fill.tetrahedra.get();
    for (int k = 0; k < kCells; ++k) {
        for (int j = 0; j < kCells; ++j) {
            for (int i = 0; i < kCells; ++i) {
                for (const std::array<int, 4>& t : six) {
                    for (const int corner : t) {
                        *next++ = point(i + (corner & 1), j + (corner >> 1 & 1), k + (corner >> 2 & 1));
                    }
                }
            }
        }
    }
    const auto changed = [&](const auto& change) {
        OrvikMesh::detail::TetOutput output;
        output.numPoints = fill.numPoints;
        output.points = std::make_unique<double[]>(3 * static_cast<std::size_t>(fill.numPoints));
        std::copy(fill.points.get(), fill.points.get() + 3 * fill.numPoints, output.points.get());
        output.numTetrahedra = fill.numTetrahedra;
        output.tetrahedra = std::make_unique<int[]>(4 * tetrahedra);
        std::copy(fill.tetrahedra.get(), fill.tetrahedra.get() + 4 * tetrahedra, output.tetrahedra.get());
        change(output);
        return output;
    };
    struct Case {
        const char* name;
        OrvikMesh::detail::TetOutput output;
        const char* fault; // empty: accepted
    };
    std::vector<Case> cases;
    cases.push_back({"the fill", changed([](auto&) {}), ""});
    cases.push_back({"the last one left out", changed([](auto& o) { --o.numTetrahedra; }),
                     "its tetrahedra sum to the volume"});
    cases.push_back({"one inside out", changed([&](auto& o) {
                         int* t = o.tetrahedra.get() + 4 * (tetrahedra / 2);
                         std::swap(t[0], t[1]);
                     }),
                     "1 of its "});
    cases.push_back({"one flat", changed([&](auto& o) {
                         int* t = o.tetrahedra.get() + 4 * (tetrahedra / 3);
                         t[0] = t[1];
                     }),
                     "1 of its "});
    for (const Case& c : cases) {
        const std::string onePass = fill_check_text(input, c.output, false, 1);
        EXPECT_TRUE(contains(onePass, c.fault)) << c.name << ": " << onePass;
        EXPECT_EQ(onePass.empty(), std::string(c.fault).empty()) << c.name << ": " << onePass;
        // Blocks of 500 and 4096 tetrahedra, of all but one (in parts of all but two), and of all.
        for (const auto& [threads, minPartItems] : {std::pair<std::size_t, std::size_t>{4, 125},
                                                    {4, 1024},
                                                    {2, (tetrahedra - 1) / 2},
                                                    {2, tetrahedra / 2}}) {
            EXPECT_EQ(fill_check_text(input, c.output, false, threads, minPartItems), onePass)
                << c.name << ", " << threads << " threads, parts of " << minPartItems;
        }
    }
}

// The unit cube with each face cut into n x n squares of two triangles each, facing out.
StandardMesh grid_cube_surface(int n) {
    StandardMesh mesh;
    std::map<std::array<int, 3>, NodeTopology*> nodes;
    const auto node = [&](const std::array<int, 3>& at) {
        NodeTopology*& made = nodes[at];
        if (made == nullptr) {
            made = mesh.add_node(Coord{double(at[0]) / n, double(at[1]) / n, double(at[2]) / n});
        }
        return made;
    };
    for (int axis = 0; axis < 3; ++axis) {
        const int u = (axis + 1) % 3;
        const int v = (axis + 2) % 3; // (u, v, axis) is right-handed: u x v points along +axis
        for (const int side : {0, n}) {
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j < n; ++j) {
                    std::array<NodeTopology*, 4> q;
                    const int corners[4][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}};
                    for (int c = 0; c < 4; ++c) {
                        std::array<int, 3> at{};
                        at[axis] = side;
                        at[u] = corners[c][0];
                        at[v] = corners[c][1];
                        q[c] = node(at);
                    }
                    if (side == 0) {
                        std::swap(q[1], q[3]);
                    }
                    add_triangle(mesh, q[0], q[1], q[2]);
                    add_triangle(mesh, q[0], q[2], q[3]);
                }
            }
        }
    }
    return mesh;
}

// Fills side by side: a pool of two children running six fills (the tube, the box minus the tube and
// plain boxes, with other settings) gives each fill exactly what tetrahedralize_plc gives it alone,
// whatever the order of taking; never more children at once than allowed; a surface the checks refuse
// and a surface that crosses itself fail on take, with tetrahedralize_plc's messages; a ticket is
// taken once.
TEST(TetFillPool, FillsSideBySideGiveTheFillsOneAfterAnother) {
    const UnitCell cell = make_unit_cell(24, 4);
    StandardMesh tube = surface_of(cell.all, {1, 2});
    StandardMesh matrix = surface_of(cell.all, {1, 3});
    StandardMesh box = box_surface({0, 0, 0}, {1, 2, 3});
    StandardMesh open = box_surface({0, 0, 0}, {1, 1, 1});
    open.remove_element(std::prev(open.get_elements().end()));
    StandardMesh crossing = box_surface({0, 0, 0}, {1, 1, 1});
    add_box(crossing, {0.5, 0.5, 0.5}, {1.5, 1.5, 1.5});
    struct Fill {
        const char* name;
        StandardMesh* surface;
        OrvikMesh::detail::FillSettings settings;
        const char* fault; // empty: a fill
    };
    const std::vector<Fill> fills = {
        {"tube", &tube, {2e-3, 14.0, 1.2, -1}, ""},
        {"box minus tube", &matrix, {2e-3, 14.0, 1.2, -1}, ""},
        {"open box", &open, {-1.0, 0.0, 0.0, -1}, "The surface is open: the edge between nodes"},
        {"tube, coarse", &tube, {-1.0, 1.0, 10.0, 10}, ""},
        {"crossing boxes", &crossing, {-1.0, 0.0, 0.0, -1}, "The surface intersects itself"},
        {"box", &box, {0.05, 14.0, 1.2, -1}, ""},
    };
    const auto alone = [&](const Fill& f) {
        return OrvikMesh::detail::tetrahedralize_plc(
            OrvikMesh::detail::surface_tet_input(*f.surface), f.settings.maxVolume, f.settings.minDihedral,
            f.settings.maxRadiusEdgeRatio, f.settings.maxSteinerPoints);
    };
    for (const std::vector<std::size_t>& takeOrder :
         {std::vector<std::size_t>{0, 1, 2, 3, 4, 5}, std::vector<std::size_t>{5, 3, 1, 4, 2, 0}}) {
        OrvikMesh::detail::TetFillPool pool(2);
        EXPECT_EQ(pool.max_children(), 2u);
        std::vector<OrvikMesh::detail::TetFillPool::Ticket> tickets;
        for (std::size_t i = 0; i < fills.size(); ++i) {
            tickets.push_back(
                pool.submit([&] { return OrvikMesh::detail::surface_tet_input(*fills[i].surface); },
                            fills[i].settings, i));
            EXPECT_LE(pool.running(), 2u);
        }
        for (const std::size_t i : takeOrder) {
            const Fill& f = fills[i];
            if (std::string(f.fault).empty()) {
                const OrvikMesh::detail::TetOutput one = pool.take(tickets[i]);
                const OrvikMesh::detail::TetOutput other = alone(f);
                ASSERT_EQ(one.numPoints, other.numPoints) << f.name;
                ASSERT_EQ(one.numTetrahedra, other.numTetrahedra) << f.name;
                EXPECT_TRUE(
                    std::equal(one.points.get(), one.points.get() + 3 * one.numPoints, other.points.get()))
                    << f.name;
                EXPECT_TRUE(std::equal(one.tetrahedra.get(), one.tetrahedra.get() + 4 * one.numTetrahedra,
                                       other.tetrahedra.get()))
                    << f.name;
            } else {
                const OrvikException e = thrown_by([&] { (void)pool.take(tickets[i]); });
                const OrvikException a = thrown_by([&] { (void)alone(f); });
                EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE) << f.name;
                EXPECT_TRUE(contains(e.what(), f.fault)) << f.name << ": " << e.what();
                EXPECT_EQ(std::string(e.what()), std::string(a.what())) << f.name;
            }
            // The diagnosis of a failed fill stays with its ticket: the crossing triangles, the first of
            // them the one the message names.
            const std::vector<std::array<int, 3>> crossing = pool.crossing_triangles(tickets[i]);
            const bool crosses = contains(f.fault, "intersects itself");
            EXPECT_EQ(crossing.empty(), !crosses) << f.name;
            if (crosses && !crossing.empty()) {
                const OrvikException a = thrown_by([&] { (void)alone(f); });
                const std::string first = "(the first on nodes " + std::to_string(crossing[0][0]) + ", " +
                                          std::to_string(crossing[0][1]) + ", " +
                                          std::to_string(crossing[0][2]) + ")";
                EXPECT_TRUE(contains(a.what(), first)) << f.name << ": " << a.what();
            }
            EXPECT_LE(pool.running(), 2u);
            EXPECT_EQ(thrown_by([&] { (void)pool.take(tickets[i]); }).get_code(),
                      OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE)
                << f.name;
        }
        EXPECT_EQ(pool.running(), 0u);
    }
    // A refused surface whose fill could start at once had its child started before the checks ran:
    // the child is ended, its place is free for the next fill, and the refusal is the checks' own.
    {
        OrvikMesh::detail::TetFillPool pool(1);
        const auto refused =
            pool.submit([&] { return OrvikMesh::detail::surface_tet_input(open); }, fills[2].settings, 0);
        EXPECT_EQ(pool.running(), 0u);
        const auto next =
            pool.submit([&] { return OrvikMesh::detail::surface_tet_input(box); }, fills[5].settings, 1);
        EXPECT_EQ(pool.running(), 1u);
        const OrvikException e = thrown_by([&] { (void)pool.take(refused); });
        EXPECT_EQ(std::string(e.what()), std::string(thrown_by([&] { (void)alone(fills[2]); }).what()));
        EXPECT_EQ(pool.take(next).numTetrahedra, alone(fills[5]).numTetrahedra);
        EXPECT_EQ(pool.running(), 0u);
    }
    // A pool left with fills under way ends and reaps its children: its fill server's are gone by the
    // time the pool is, and so is the server. The fills are of seconds (the cube cut 8 x 8 refined to
    // about 680 000 tetrahedra), so that all three children are still there when they are looked for on
    // a loaded machine; the box minus the tube would be done in milliseconds, its children reaped first.
    std::vector<int> left;
    {
        StandardMesh cube = grid_cube_surface(8);
        OrvikMesh::detail::TetFillPool pool(3);
        for (int i = 0; i < 3; ++i) {
            (void)pool.submit([&] { return OrvikMesh::detail::surface_tet_input(cube); },
                              {2e-6, 14.0, 1.2, -1}, 0);
        }
        EXPECT_EQ(pool.running(), 3u);
        left = OrvikTest::children_of(::getpid());
        ASSERT_EQ(left.size(), 1u);
        const std::vector<int> children = OrvikTest::wait_for_children(left[0], 3);
        EXPECT_EQ(children.size(), 3u);
        left.insert(left.end(), children.begin(), children.end());
    }
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    for (const int pid : left) {
        EXPECT_TRUE(OrvikTest::has_ended(pid)) << pid;
    }
}

// The caller's working threads keep their processors: with w of them the pool runs at most P - (w - 1)
// children while the caller waits in take and P - w while it works (submit starts no more), at least one
// either way; one thread is the pool's default. The long fills (far finer than the cell needs: minutes each)
// keep their children running; the pool ends them. On a loaded machine a child can still end or fail to
// start while the counts are taken (seen once in about thirty runs with sixteen copies at once), so each
// case is tried up to three times: limits the pool computes wrongly fail every try.
TEST(TetFillPool, ChildrenLeaveTheCallersThreadsTheirProcessors) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    const std::size_t processors = static_cast<std::size_t>(CPU_COUNT(&set));
    const UnitCell cell = make_unit_cell(24, 4);
    StandardMesh matrix = surface_of(cell.all, {1, 3});
    StandardMesh box = box_surface({0, 0, 0}, {1, 2, 3});
    struct Case {
        std::size_t callerThreads;
        std::size_t whileWaiting;
        std::size_t whileWorking;
    };
    const std::vector<Case> cases = {
        {1, processors, std::max<std::size_t>(1, processors - 1)},
        {3, std::max<std::size_t>(1, processors - 2), processors > 3 ? processors - 3 : 1},
        {processors + 2, 1, 1},
    };
    struct Counts {
        std::size_t maxChildren = 0;
        std::size_t whileWorking = 0;
        std::size_t whileWaiting = 0;
        int quickTetrahedra = 0;
    };
    const auto countsOf = [&](std::size_t callerThreads) {
        OrvikMesh::detail::TetFillPool pool(0, callerThreads);
        Counts counts;
        counts.maxChildren = pool.max_children();
        const auto quick =
            pool.submit([&] { return OrvikMesh::detail::surface_tet_input(box); }, {-1.0, 0.0, 0.0, -1}, 0);
        for (std::size_t i = 1; i <= processors + 1; ++i) {
            (void)pool.submit([&] { return OrvikMesh::detail::surface_tet_input(matrix); },
                              {2e-7, 14.0, 1.2, -1}, i);
        }
        counts.whileWorking = pool.running();
        counts.quickTetrahedra = pool.take(quick).numTetrahedra;
        counts.whileWaiting = pool.running();
        return counts;
    };
    for (const Case& c : cases) {
        Counts counts;
        for (int attempt = 0; attempt < 3; ++attempt) {
            counts = countsOf(c.callerThreads);
            if (counts.maxChildren == c.whileWaiting && counts.whileWorking == c.whileWorking &&
                counts.quickTetrahedra > 0 && counts.whileWaiting == c.whileWaiting) {
                break;
            }
        }
        EXPECT_EQ(counts.maxChildren, c.whileWaiting) << c.callerThreads;
        EXPECT_EQ(counts.whileWorking, c.whileWorking) << c.callerThreads;
        EXPECT_GT(counts.quickTetrahedra, 0) << c.callerThreads;
        EXPECT_EQ(counts.whileWaiting, c.whileWaiting) << c.callerThreads;
    }
}

// A fill whose child is killed fails with the child's signal, and the pool goes on; once the pool's fill
// server has ended (killed here, after it was stopped with a fill's request on its way), that fill and
// every later one fail with a message that says so, without waiting for anything; nothing is left
// unreaped.
TEST(TetFillPool, KilledChildAndEndedServerFailTheirFills) {
    StandardMesh cube = grid_cube_surface(30); // a fill of about a second, killed as soon as it is seen
    StandardMesh box = box_surface({0, 0, 0}, {1, 2, 3});
    const detail::FillSettings plain{-1.0, 0.0, 0.0, -1};
    const auto cubeInput = [&] { return detail::surface_tet_input(cube); };
    const auto boxInput = [&] { return detail::surface_tet_input(box); };
    {
        detail::TetFillPool pool(1);
        const std::vector<int> servers = OrvikTest::children_of(::getpid());
        ASSERT_EQ(servers.size(), 1u);
        const int server = servers[0];

        const detail::TetFillPool::Ticket killed = pool.submit(cubeInput, plain, 0);
        const std::vector<int> children = OrvikTest::wait_for_children(server, 1);
        ASSERT_EQ(children.size(), 1u);
        ASSERT_EQ(::kill(children[0], SIGKILL), 0);
        const OrvikException e = thrown_by([&] { (void)pool.take(killed); });
        EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_GENERAL);
        EXPECT_TRUE(contains(e.what(), "TetGen ended abnormally (signal 9: Killed).")) << e.what();
        EXPECT_EQ(pool.take(pool.submit(boxInput, plain, 0)).numPoints, 8);

        ASSERT_EQ(::kill(server, SIGSTOP), 0);
        const detail::TetFillPool::Ticket underWay = pool.submit(boxInput, plain, 0);
        ASSERT_EQ(::kill(server, SIGKILL), 0);
        const OrvikException ended = thrown_by([&] { (void)pool.take(underWay); });
        EXPECT_EQ(ended.get_code(), OrvikErrorCode::ERR_GENERAL);
        EXPECT_TRUE(
            contains(ended.what(), "TetGen ended abnormally: its fill server has ended (signal 9: Killed)."))
            << ended.what();
        const OrvikException later = thrown_by([&] { (void)pool.take(pool.submit(boxInput, plain, 0)); });
        EXPECT_EQ(later.get_code(), OrvikErrorCode::ERR_GENERAL);
        EXPECT_TRUE(contains(later.what(),
                             "TetGen could not be started: its fill server has ended (signal 9: Killed)."))
            << later.what();
        EXPECT_EQ(pool.running(), 0u);
    }
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// ---- point sets
// ---------------------------------------------------------------------------------------------

TYPED_TEST(Tetrahedralize, PointsGiveTheirConvexHull) {
    StandardMesh source;
    std::set<NodeTopology*> nodes;
    // The unit cube's corners, its centre and a repeated corner.
    for (int k = 0; k < 8; ++k) {
        nodes.insert(source.add_node(Coord{k & 1 ? 1.0 : 0.0, k & 2 ? 1.0 : 0.0, k & 4 ? 1.0 : 0.0}));
    }
    nodes.insert(source.add_node(Coord{0.5, 0.5, 0.5}));
    nodes.insert(source.add_node(Coord{1, 1, 1}));
    TypeParam mesh;
    mesh.add_node(Coord{7, 7, 7});
    tetrahedralize_points(mesh, nodes);
    EXPECT_EQ(mesh.get_num_nodes(), 1u + 9u);
    double volume = 0.0;
    std::uint32_t k = 0;
    for (const auto& e : mesh.get_elements()) {
        EXPECT_EQ(e->get_number(), k++);
        EXPECT_EQ(e->get_type(), GeomType::T3D4N);
        EXPECT_GT(std::abs(tet_volume(*e)), 0.0);
        volume += std::abs(tet_volume(*e));
    }
    EXPECT_NEAR(volume, 1.0, 1e-12);
    k = 0;
    for (const auto& n : mesh.get_nodes()) {
        EXPECT_EQ(n->get_number(), k++);
    }
}

TYPED_TEST(Tetrahedralize, DegeneratePointSetsThrow) {
    struct Case {
        const char* name;
        std::vector<Coord> points;
        OrvikErrorCode code;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"three points", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE},
        {"all identical",
         {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE},
        {"on one line",
         {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}},
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE},
        {"in a tilted plane",
         {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 2}, {0.5, 0.2, 0.7}},
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE},
        {"coordinate not a number",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, nan}},
         OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE},
        {"two coordinates",
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0}},
         OrvikErrorCode::ERR_PARAMETER_WRONG_SIZE},
    };
    for (const Case& c : cases) {
        StandardMesh source;
        std::set<NodeTopology*> nodes;
        for (const Coord& p : c.points) {
            nodes.insert(source.add_node(p));
        }
        TypeParam mesh;
        EXPECT_EQ(thrown_by([&] { tetrahedralize_points(mesh, nodes); }).get_code(), c.code) << c.name;
        EXPECT_EQ(mesh.get_num_nodes(), 0u) << c.name;
    }
}

// ---- output records
// -----------------------------------------------------------------------------------------

TYPED_TEST(Tetrahedralize, OutputRecordBecomesAMesh) {
    // Two tetrahedra on the five points of a double pyramid.
    tetgenio out;
    out.numberofpoints = 5;
    out.pointlist = new REAL[15]{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -1};
    out.numberoftetrahedra = 2;
    out.numberofcorners = 4;
    out.tetrahedronlist = new int[8]{0, 1, 2, 3, 0, 2, 1, 4};
    const TypeParam mesh = create_mesh_from_tetgen_output<TypeParam>(out);
    ASSERT_EQ(mesh.get_num_nodes(), 5u);
    ASSERT_EQ(mesh.get_num_elements(), 2u);
    EXPECT_EQ(mesh.get_last_node()->get_coords(), (Coord{0, 0, -1}));
    for (const auto& e : mesh.get_elements()) {
        EXPECT_EQ(e->get_type(), GeomType::T3D4N);
        EXPECT_NEAR(tet_volume(*e), 1.0 / 6.0, 1e-15);
    }
    EXPECT_EQ(mesh.get_last_element()->get_connectivity()[3], mesh.get_last_node());

    out.tetrahedronlist[7] = 5;
    EXPECT_EQ(thrown_by([&] { create_mesh_from_tetgen_output<TypeParam>(out); }).get_code(),
              OrvikErrorCode::ERR_GENERAL);
}

// A fill record of the given size: irregular points and tetrahedra on them (indices from a seeded
// generator; the conversion does not look at the shapes).
OrvikMesh::detail::TetOutput fill_record(int points, int tetrahedra) {
    OrvikMesh::detail::TetOutput fill;
    fill.numPoints = points;
    fill.points = std::make_unique<double[]>(3 * static_cast<std::size_t>(points));
    for (int i = 0; i < 3 * points; ++i) {
        fill.points[i] = std::sin(0.7 * i + 0.2) * (1.0 + 0.003 * i);
    }
    fill.numTetrahedra = tetrahedra;
    fill.tetrahedra = std::make_unique<int[]>(4 * static_cast<std::size_t>(tetrahedra));
    std::mt19937 random(17);
    std::uniform_int_distribution<int> index(0, points - 1);
    for (int i = 0; i < 4 * tetrahedra; ++i) {
        fill.tetrahedra[i] = index(random);
    }
    return fill;
}

// Everything the conversion sets, in mesh order: coordinates and numbers of the nodes; type, numbers,
// domain, whether the hash is that of the corners, corners (as node positions) and the room of the
// connectivity of the elements.
template <class MeshT>
std::vector<double> conversion_of(const MeshT& mesh) {
    std::map<const NodeTopology*, double> position;
    std::vector<double> values;
    for (const auto& node : mesh.get_nodes()) {
        position.emplace(node.get(), static_cast<double>(position.size()));
        values.insert(values.end(), node->get_coords().begin(), node->get_coords().end());
        values.push_back(node->get_number());
        values.push_back(node->get_local_number());
    }
    for (const auto& element : mesh.get_elements()) {
        values.push_back(static_cast<double>(element->get_type()));
        values.push_back(element->get_number());
        values.push_back(element->get_local_number());
        values.push_back(element->get_domain());
        values.push_back(element->get_conn_hash() ==
                         OrvikMesh::detail::connectivity_hash(element->get_connectivity()));
        values.push_back(static_cast<double>(element->get_connectivity().capacity()));
        for (const NodeTopology* node : element->get_connectivity()) {
            values.push_back(position.at(node));
        }
    }
    return values;
}

TYPED_TEST(Tetrahedralize, SlicedConversionIsTheConversionOfOnePass) {
    // Sizes around the smallest sliced fill (four slices) and one whose slices differ in size; each
    // converted in slices (of one tetrahedron or more on four threads, and in two slices) and in one
    // pass, alone, in place into an empty target and appended to a target that holds a fill already.
    for (const int tetrahedra : {3, 4, 5, 37, 1001}) {
        SCOPED_TRACE(tetrahedra);
        const OrvikMesh::detail::TetOutput fill = fill_record(23, tetrahedra);
        const auto made = [&](std::size_t threads, std::size_t minPartItems) {
            const OrvikPlatform::ScopedThreadBudget budget(threads, minPartItems);
            return conversion_of(OrvikMesh::detail::make_tet_mesh<TypeParam>(
                fill.numPoints, fill.points.get(), fill.numTetrahedra, fill.tetrahedra.get()));
        };
        const std::vector<double> onePass = made(1, 0);
        ASSERT_EQ(onePass.size(), 23u * 5u + static_cast<std::size_t>(tetrahedra) * 10u);
        EXPECT_EQ(made(4, 1), onePass);
        EXPECT_EQ(made(4, static_cast<std::size_t>(tetrahedra) / 2), onePass);

        const auto absorbed = [&](std::size_t threads, bool intoFill) {
            TypeParam target;
            if (intoFill) {
                const OrvikPlatform::ScopedThreadBudget oneThread(1);
                OrvikMesh::detail::absorb_fill(target, fill);
            }
            const OrvikPlatform::ScopedThreadBudget budget(threads, 1);
            OrvikMesh::detail::absorb_fill(target, fill);
            return conversion_of(target);
        };
        for (const bool intoFill : {false, true}) {
            EXPECT_EQ(absorbed(4, intoFill), absorbed(1, intoFill)) << intoFill;
        }
    }
}

TYPED_TEST(Tetrahedralize, NodeListsTakenWithQuadraticRoomConvertAsFourNodeOnes) {
    // A fill taken with room for ten nodes per element, sliced and in one pass, in place and appended:
    // the same mesh as with four but for the room, which every element of a sliced fill has; made
    // quadratic, the same mesh in every respect, whether the conversion runs in one pass or in chunks
    // on several threads.
    for (const int tetrahedra : {5, 1001, 24000}) {
        SCOPED_TRACE(tetrahedra);
        const OrvikMesh::detail::TetOutput fill = fill_record(tetrahedra / 3 + 23, tetrahedra);
        const auto absorbed = [&](std::size_t threads, bool intoFill, std::size_t nodeRoom) {
            TypeParam target;
            if (intoFill) {
                const OrvikPlatform::ScopedThreadBudget oneThread(1);
                OrvikMesh::detail::absorb_fill(target, fill);
            }
            const OrvikPlatform::ScopedThreadBudget budget(threads, 1);
            OrvikMesh::detail::absorb_fill(target, fill, nodeRoom);
            return target;
        };
        // The large fill (its conversion in chunks) only sliced, in place.
        const bool large = tetrahedra > 20000;
        for (const bool intoFill : {false, true}) {
            if (large && intoFill) {
                continue;
            }
            SCOPED_TRACE(intoFill);
            std::vector<double> quadratic;
            for (const std::size_t threads : {4, 1}) {
                if (large && threads == 1) {
                    continue;
                }
                TypeParam four = absorbed(threads, intoFill, 4);
                TypeParam ten = absorbed(threads, intoFill, 10);
                // The room is taken in a sliced fill only.
                std::size_t roomy = 0;
                for (const auto& element : ten.get_elements()) {
                    roomy += element->get_connectivity().capacity() >= 10 ? 1 : 0;
                }
                EXPECT_EQ(roomy, threads == 1 ? 0u : static_cast<std::size_t>(tetrahedra));
                std::vector<double> fourValues = conversion_of(four);
                std::vector<double> tenValues = conversion_of(ten);
                EXPECT_EQ(fourValues.size(), tenValues.size());
                OrvikMesh::make_mesh_quadratic(four);
                OrvikMesh::make_mesh_quadratic(ten);
                EXPECT_EQ(conversion_of(ten), conversion_of(four));
                if (quadratic.empty()) {
                    quadratic = conversion_of(ten);
                } else {
                    EXPECT_EQ(conversion_of(ten), quadratic);
                }
            }
        }
    }
}

TYPED_TEST(Tetrahedralize, SlicedConversionRefusesWhatOnePassRefuses) {
    // A corner index out of range in the last slice: refused before anything is made, with the same
    // message, and an empty target stays empty.
    OrvikMesh::detail::TetOutput fill = fill_record(9, 40);
    fill.tetrahedra[4 * 39 + 2] = 9;
    for (const std::size_t threads : {4, 1}) {
        const OrvikPlatform::ScopedThreadBudget budget(threads, 1);
        const OrvikException made = thrown_by([&] {
            (void)OrvikMesh::detail::make_tet_mesh<TypeParam>(fill.numPoints, fill.points.get(),
                                                              fill.numTetrahedra, fill.tetrahedra.get());
        });
        EXPECT_EQ(made.get_code(), OrvikErrorCode::ERR_GENERAL);
        EXPECT_NE(std::string(made.what()).find("tetrahedron 39 with a point index out of range"),
                  std::string::npos)
            << made.what();
        TypeParam target;
        EXPECT_EQ(thrown_by([&] { OrvikMesh::detail::absorb_fill(target, fill); }).get_code(),
                  OrvikErrorCode::ERR_GENERAL);
        EXPECT_EQ(target.get_num_nodes(), 0u);
        EXPECT_EQ(target.get_num_elements(), 0u);
    }
}

} // namespace tetgenwrapper_test
