// Cross-sections for the tests of the fibre/matrix mesher: square periodic cells with circular fibres
// (a fixed table at two scales and random layouts drawn from a seed) and the check of every invariant of
// a meshed cell: quadratic triangles of positive area, matrix before fibres, the cell's area kept,
// outline nodes on their circles, periodic sides that copy their partners node for node, conforming
// fibre outlines, no coincident nodes and no corner triangle above the area limit.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <numbers>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "source/algorithms/meshcreationfibermatrix.h"
#include "source/topology/geomtypes.h"
#include "source/topology/mesh.h"

namespace OrvikTest {

using namespace OrvikMesh;
using CoordList = std::vector<std::vector<double>>;
using Pairs = std::vector<std::vector<int>>;

// ---- fixtures ---------------------------------------------------------------------------------------------

struct Fiber {
    double x;
    double y;
    double r;
    int sides; // of the polygon inscribed in the circle
};

// The input of the mesher for a square cell [0, size]^2 with fibres inside it.
struct CrossSection {
    std::string name;
    double size = 1.0;
    CoordList node_coords;
    Pairs boundary_segments;
    std::vector<int> segment_markers;
    Pairs periodic_marker_pairs;
    CoordList periodic_offsets;
    CoordList fiber_centers;
    std::vector<double> fiber_radii;
    CoordList internal_coords;
};

// Sides: bottom -1, right -2, top -3, left -4; left is copied onto right and bottom onto top. Each fibre
// is a polygon whose corners lie on its circle (marker k + 1 for fibre k); its centre is its interior
// point. Everything is scaled by `scale`.
inline CrossSection square_cell(const std::string& name, const std::vector<Fiber>& fibers, double scale) {
    CrossSection c;
    c.name = name;
    c.size = scale;
    c.node_coords = {{0.0, 0.0}, {scale, 0.0}, {scale, scale}, {0.0, scale}};
    c.boundary_segments = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
    c.segment_markers = {-1, -2, -3, -4};
    c.periodic_marker_pairs = {{-4, -2}, {-1, -3}};
    c.periodic_offsets = {{scale, 0.0}, {0.0, scale}};
    for (std::size_t f = 0; f < fibers.size(); ++f) {
        const Fiber& fiber = fibers[f];
        const int first = static_cast<int>(c.node_coords.size());
        for (int k = 0; k < fiber.sides; ++k) {
            const double angle = 2.0 * std::numbers::pi * k / fiber.sides;
            c.node_coords.push_back({scale * (fiber.x + fiber.r * std::cos(angle)),
                                     scale * (fiber.y + fiber.r * std::sin(angle))});
            c.boundary_segments.push_back({first + k, first + (k + 1) % fiber.sides});
            c.segment_markers.push_back(static_cast<int>(f) + 1);
        }
        c.fiber_centers.push_back({scale * fiber.x, scale * fiber.y});
        c.fiber_radii.push_back(scale * fiber.r);
        c.internal_coords.push_back({scale * fiber.x, scale * fiber.y});
    }
    return c;
}

// A periodic unit cell, scaled by `scale`, whose fibres (x, y, r) may cross its sides. Each fibre, and
// each of its copies moved by a whole cell along x, y or both that reaches into the cell, is cut by the
// cell: inside it is a polygon on its circle (arcSides sides) when it crosses no side, otherwise arcs of
// about arcSides segments over the full circle whose ends are points of the sides, which are split there.
// So every fibre that crosses a side is made whole by its copies across the periodic pairs (left onto
// right, bottom onto top), one copy per side it crosses and a third across the corner when it crosses
// two. The fibres are numbered as listed, each followed by its copies; each interior point is the mean
// of the corners of the fibre's part of the cell. Without `copies`, only the listed fibres are cut (the
// sides are split where they cross them): a crossing fibre then lacks the copies that make it whole.
inline CrossSection periodic_cell(const std::string& name, const std::vector<std::array<double, 3>>& fibers,
                                  int arcSides, double scale, bool copies = true) {
    CrossSection c;
    c.name = name;
    c.size = scale;
    c.node_coords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // The points of each side (bottom, right, top, left) between its corners: (position along it, index).
    std::array<std::vector<std::pair<double, int>>, 4> onSide;
    const auto add_point = [&c](double x, double y) {
        c.node_coords.push_back({x, y});
        return static_cast<int>(c.node_coords.size()) - 1;
    };
    for (const auto& fiber : fibers) {
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                if ((dx != 0 || dy != 0) && !copies) {
                    continue;
                }
                const double cx = fiber[0] + dx;
                const double cy = fiber[1] + dy;
                const double r = fiber[2];
                const double nx = std::clamp(cx, 0.0, 1.0);
                const double ny = std::clamp(cy, 0.0, 1.0);
                if (std::hypot(cx - nx, cy - ny) >= r) {
                    continue; // this copy does not reach into the cell
                }
                const int marker = static_cast<int>(c.fiber_centers.size()) + 1;
                // Where the circle crosses the sides, strictly between their corners: (angle, point).
                std::vector<std::pair<double, int>> crossings;
                const auto cross_side = [&](int side, bool vertical, double at) {
                    const double d = at - (vertical ? cx : cy);
                    if (std::abs(d) >= r) {
                        return;
                    }
                    const double h = std::sqrt(r * r - d * d);
                    for (const double along : {(vertical ? cy : cx) - h, (vertical ? cy : cx) + h}) {
                        if (along <= 0.0 || along >= 1.0) {
                            continue;
                        }
                        const int index = vertical ? add_point(at, along) : add_point(along, at);
                        onSide[static_cast<std::size_t>(side)].emplace_back(along, index);
                        const auto& p = c.node_coords[static_cast<std::size_t>(index)];
                        crossings.emplace_back(std::atan2(p[1] - cy, p[0] - cx), index);
                    }
                };
                cross_side(0, false, 0.0);
                cross_side(1, true, 1.0);
                cross_side(2, false, 1.0);
                cross_side(3, true, 0.0);
                const auto inside = [](double x, double y) {
                    return x > 0.0 && x < 1.0 && y > 0.0 && y < 1.0;
                };
                std::vector<std::array<double, 2>> corners; // of the fibre's part of the cell
                const auto add_segment = [&](int a, int b) {
                    c.boundary_segments.push_back({a, b});
                    c.segment_markers.push_back(marker);
                };
                if (crossings.empty()) {
                    const int first = static_cast<int>(c.node_coords.size());
                    for (int k = 0; k < arcSides; ++k) {
                        const double angle = 2.0 * std::numbers::pi * k / arcSides;
                        add_point(cx + r * std::cos(angle), cy + r * std::sin(angle));
                        add_segment(first + k, first + (k + 1) % arcSides);
                        corners.push_back({c.node_coords.back()[0], c.node_coords.back()[1]});
                    }
                } else {
                    std::sort(crossings.begin(), crossings.end());
                    for (std::size_t i = 0; i < crossings.size(); ++i) {
                        const auto [from, a] = crossings[i];
                        double to = crossings[(i + 1) % crossings.size()].first;
                        const int b = crossings[(i + 1) % crossings.size()].second;
                        if (to <= from) {
                            to += 2.0 * std::numbers::pi;
                        }
                        const double middle = 0.5 * (from + to);
                        corners.push_back({c.node_coords[static_cast<std::size_t>(a)][0],
                                           c.node_coords[static_cast<std::size_t>(a)][1]});
                        if (!inside(cx + r * std::cos(middle), cy + r * std::sin(middle))) {
                            continue;
                        }
                        const int pieces = std::max(
                            2,
                            static_cast<int>(std::lround(arcSides * (to - from) / (2.0 * std::numbers::pi))));
                        int previous = a;
                        for (int k = 1; k < pieces; ++k) {
                            const double angle = from + (to - from) * k / pieces;
                            const int index = add_point(cx + r * std::cos(angle), cy + r * std::sin(angle));
                            corners.push_back({c.node_coords.back()[0], c.node_coords.back()[1]});
                            add_segment(previous, index);
                            previous = index;
                        }
                        add_segment(previous, b);
                    }
                    for (const auto& corner :
                         std::vector<std::array<double, 2>>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}) {
                        if (std::hypot(corner[0] - cx, corner[1] - cy) < r) {
                            corners.push_back(corner);
                        }
                    }
                }
                std::array<double, 2> mean{0.0, 0.0};
                for (const auto& p : corners) {
                    mean[0] += p[0] / static_cast<double>(corners.size());
                    mean[1] += p[1] / static_cast<double>(corners.size());
                }
                c.fiber_centers.push_back({cx, cy});
                c.fiber_radii.push_back(r);
                c.internal_coords.push_back({mean[0], mean[1]});
            }
        }
    }
    // The sides, split at the crossings: bottom and top run along x, right and left along y.
    const std::array<std::array<int, 2>, 4> ends = {{{0, 1}, {1, 2}, {3, 2}, {0, 3}}};
    for (std::size_t side = 0; side < 4; ++side) {
        auto& points = onSide[side];
        std::sort(points.begin(), points.end());
        int previous = ends[side][0];
        for (const auto& [along, index] : points) {
            c.boundary_segments.push_back({previous, index});
            c.segment_markers.push_back(-static_cast<int>(side) - 1);
            previous = index;
        }
        c.boundary_segments.push_back({previous, ends[side][1]});
        c.segment_markers.push_back(-static_cast<int>(side) - 1);
    }
    c.periodic_marker_pairs = {{-4, -2}, {-1, -3}};
    c.periodic_offsets = {{1, 0}, {0, 1}};
    for (CoordList* points : {&c.node_coords, &c.periodic_offsets, &c.fiber_centers, &c.internal_coords}) {
        for (auto& p : *points) {
            p[0] *= scale;
            p[1] *= scale;
        }
    }
    for (double& radius : c.fiber_radii) {
        radius *= scale;
    }
    return c;
}

// Fibres that cross periodic sides, made whole by their copies: across one side, with the centre inside
// and outside the cell, across a corner (three copies), and several at once.
inline std::vector<CrossSection> crossing_cells() {
    return {
        periodic_cell("a fibre across the left side", {{0.1, 0.45, 0.2}}, 16, 1.0),
        periodic_cell("a fibre across the bottom, its centre outside", {{0.5, -0.05, 0.15}}, 12, 1.0),
        periodic_cell("a fibre across a corner", {{0.05, 0.07, 0.12}}, 16, 1.0),
        periodic_cell("fibres across three sides and one inside",
                      {{0.1, 0.3, 0.15}, {0.6, 0.95, 0.12}, {0.9, 0.7, 0.08}, {0.55, 0.45, 0.2}}, 14, 1.0),
    };
}

inline std::vector<CrossSection> cross_section_table() {
    std::vector<CrossSection> table;
    for (const double scale : {1.0, 1e-3}) {
        const std::string suffix = scale == 1.0 ? " (scale 1)" : " (scale 1e-3)";
        table.push_back(square_cell("one centred fibre" + suffix, {{0.5, 0.5, 0.3, 24}}, scale));
        table.push_back(square_cell("three fibres of two radii" + suffix,
                                    {{0.27, 0.3, 0.18, 20}, {0.72, 0.35, 0.18, 20}, {0.5, 0.76, 0.11, 16}},
                                    scale));
        // 0.02 of matrix between the fibre and the left side (which is copied onto the right side).
        table.push_back(
            square_cell("a fibre close to a periodic side" + suffix, {{0.22, 0.55, 0.2, 24}}, scale));
    }
    return table;
}

// The cross-section as the mesher's input file (create_fiber_matrix_mesh(mesh, fileName)).
inline std::string input_file_text(const CrossSection& c) {
    std::ostringstream out;
    out.precision(17);
    out << c.node_coords.size() << "\n";
    for (const auto& p : c.node_coords) {
        out << p[0] << " " << p[1] << "\n";
    }
    out << c.boundary_segments.size() << "\n";
    for (const auto& s : c.boundary_segments) {
        out << s[0] << " " << s[1] << "\n";
    }
    out << c.segment_markers.size() << "\n";
    for (const int m : c.segment_markers) {
        out << m << " ";
    }
    out << "\n" << c.periodic_marker_pairs.size() << "\n";
    for (const auto& p : c.periodic_marker_pairs) {
        out << p[0] << " " << p[1] << "\n";
    }
    for (const auto& o : c.periodic_offsets) {
        out << o[0] << " " << o[1] << "\n";
    }
    out << c.fiber_centers.size() << "\n";
    for (const auto& p : c.fiber_centers) {
        out << p[0] << " " << p[1] << "\n";
    }
    for (const double r : c.fiber_radii) {
        out << r << "\n";
    }
    for (const auto& p : c.internal_coords) {
        out << p[0] << " " << p[1] << "\n";
    }
    return out.str();
}

inline StandardMesh mesh_of(const CrossSection& c, double max_area, double min_angle = 28.6) {
    StandardMesh mesh;
    create_fiber_matrix_mesh(mesh, c.node_coords, c.boundary_segments, c.segment_markers,
                             c.periodic_marker_pairs, c.periodic_offsets, c.fiber_centers, c.fiber_radii,
                             c.internal_coords, max_area, min_angle);
    return mesh;
}

inline double area_limit_of(const CrossSection& c) {
    const double r = *std::min_element(c.fiber_radii.begin(), c.fiber_radii.end());
    return std::numbers::pi * r * r / 20.0;
}

// ---- invariants -------------------------------------------------------------------------------------------

using Face = std::array<const NodeTopology*, 3>; // end, middle, end

inline double corner_area(const ElementTopology& e) {
    const auto& n = e.get_connectivity();
    const auto& a = n[0]->get_coords();
    const auto& b = n[2]->get_coords();
    const auto& c = n[4]->get_coords();
    return 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]));
}

inline std::vector<Face> faces_of(const ElementTopology& e) {
    const auto& n = e.get_connectivity();
    return {Face{n[0], n[1], n[2]}, Face{n[2], n[3], n[4]}, Face{n[4], n[5], n[0]}};
}

// A face keyed by its end nodes in address order, with its middle node (addresses only identify nodes
// here; nothing is reported in this order).
inline std::pair<std::pair<const NodeTopology*, const NodeTopology*>, const NodeTopology*>
key_of(const Face& f) {
    return {{std::min(f[0], f[2]), std::max(f[0], f[2])}, f[1]};
}

// Faces of the elements of one domain that no other element of that domain has.
inline std::set<std::pair<std::pair<const NodeTopology*, const NodeTopology*>, const NodeTopology*>>
outline_of_domain(const StandardMesh& mesh, int domain) {
    std::map<std::pair<std::pair<const NodeTopology*, const NodeTopology*>, const NodeTopology*>, int> count;
    for (const auto& e : mesh.get_elements()) {
        if (e->get_domain() == domain) {
            for (const Face& f : faces_of(*e)) {
                ++count[key_of(f)];
            }
        }
    }
    std::set<std::pair<std::pair<const NodeTopology*, const NodeTopology*>, const NodeTopology*>> once;
    for (const auto& [key, n] : count) {
        if (n == 1) {
            once.insert(key);
        }
    }
    return once;
}

inline double distance2d(const std::vector<double>& a, const std::vector<double>& b) {
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

// The nodes within `tol` of the line x[axis] = value, sorted by the other coordinate.
inline std::vector<std::vector<double>> nodes_on_line(const StandardMesh& mesh, int axis, double value,
                                                      double tol) {
    std::vector<std::vector<double>> found;
    for (const auto& n : mesh.get_nodes()) {
        if (std::abs(n->get_coords()[axis] - value) <= tol) {
            found.push_back(n->get_coords());
        }
    }
    std::sort(found.begin(), found.end(),
              [axis](const auto& a, const auto& b) { return a[1 - axis] < b[1 - axis]; });
    return found;
}

// The first pair of nodes closer than tol (exact sort by x, then a window over x), or an empty text.
inline std::string coincident_nodes(const StandardMesh& mesh, double tol) {
    std::vector<const NodeTopology*> nodes;
    for (const auto& n : mesh.get_nodes()) {
        nodes.push_back(n.get());
    }
    std::sort(nodes.begin(), nodes.end(), [](const NodeTopology* a, const NodeTopology* b) {
        return a->get_coords()[0] < b->get_coords()[0];
    });
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        for (std::size_t j = i + 1; j < nodes.size(); ++j) {
            if (nodes[j]->get_coords()[0] - nodes[i]->get_coords()[0] > tol) {
                break;
            }
            if (distance2d(nodes[i]->get_coords(), nodes[j]->get_coords()) <= tol) {
                return "nodes " + std::to_string(nodes[i]->get_number()) + " and " +
                       std::to_string(nodes[j]->get_number());
            }
        }
    }
    return "";
}

inline void check_invariants(const CrossSection& c, const StandardMesh& mesh, double areaLimit) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(mesh.get_num_elements(), 0u);

    // Quadratic triangles of positive area, matrix first, then fibres; the corner triangles tile the
    // cell. No corner triangle is above the area limit, neither away from the segments nor next to them
    // (where the triangulator adds no point and the mesher splits the segments instead); some triangles
    // lie away from every segment.
    const auto on_segment = [&](const NodeTopology* node) {
        const auto& p = node->get_coords();
        const double tol = 1e-12 * c.size;
        if (p[0] <= tol || p[1] <= tol || p[0] >= c.size - tol || p[1] >= c.size - tol) {
            return true;
        }
        for (std::size_t f = 0; f < c.fiber_radii.size(); ++f) {
            if (std::abs(distance2d(p, c.fiber_centers[f]) - c.fiber_radii[f]) <= 1e-12 * c.fiber_radii[f]) {
                return true;
            }
        }
        return false;
    };
    double total = 0.0;
    double largestAway = 0.0;
    double largest = 0.0;
    std::size_t largestElement = 0;
    std::size_t away = 0;
    int previousDomain = 0;
    std::size_t matrixElements = 0;
    for (const auto& e : mesh.get_elements()) {
        ASSERT_EQ(e->get_type(), GeomType::T2D6N);
        ASSERT_EQ(e->get_connectivity().size(), 6u);
        const double area = corner_area(*e);
        EXPECT_GT(area, 0.0) << "element " << e->get_number();
        total += area;
        if (area > largest) {
            largest = area;
            largestElement = e->get_number();
        }
        const auto& n = e->get_connectivity();
        if (!on_segment(n[0]) && !on_segment(n[2]) && !on_segment(n[4])) {
            largestAway = std::max(largestAway, area);
            ++away;
        }
        const int domain = e->get_domain();
        EXPECT_TRUE(domain == 0 || domain == 1) << "element " << e->get_number() << " domain " << domain;
        EXPECT_GE(domain, previousDomain) << "element " << e->get_number() << " follows a fibre element";
        previousDomain = domain;
        matrixElements += domain == 0 ? 1 : 0;
    }
    EXPECT_GT(matrixElements, 0u);
    EXPECT_LT(matrixElements, mesh.get_num_elements());
    EXPECT_NEAR(total, c.size * c.size, 1e-9 * c.size * c.size);
    EXPECT_GT(away, 0u);
    EXPECT_LE(largestAway, areaLimit * (1.0 + 1e-9));
    EXPECT_LE(largest, areaLimit * (1.0 + 1e-9))
        << "element " << largestElement << " has " << largest / areaLimit << " times the area limit";

    // Every node lies in an element; none coincides with another.
    std::set<const NodeTopology*> used;
    for (const auto& e : mesh.get_elements()) {
        used.insert(e->get_connectivity().begin(), e->get_connectivity().end());
    }
    EXPECT_EQ(used.size(), mesh.get_num_nodes());
    EXPECT_EQ(coincident_nodes(mesh, 1e-9 * c.size), "");

    // The fibre mesh's outline is made of faces of the matrix (shared nodes, midside included), and each
    // of its nodes lies on the circle of its fibre.
    const auto matrixOutline = outline_of_domain(mesh, 0);
    const auto fiberOutline = outline_of_domain(mesh, 1);
    std::vector<int> outlineFaces(c.fiber_radii.size(), 0);
    for (const auto& face : fiberOutline) {
        EXPECT_EQ(matrixOutline.count(face), 1u) << "a fibre outline face is not a face of the matrix";
        const std::array<const NodeTopology*, 3> nodes{face.first.first, face.second, face.first.second};
        // The fibre whose circle is nearest the face's middle node.
        std::size_t fiber = 0;
        double best = 1e300;
        for (std::size_t f = 0; f < c.fiber_radii.size(); ++f) {
            const double gap =
                std::abs(distance2d(nodes[1]->get_coords(), c.fiber_centers[f]) - c.fiber_radii[f]);
            if (gap < best) {
                best = gap;
                fiber = f;
            }
        }
        ++outlineFaces[fiber];
        for (const NodeTopology* node : nodes) {
            EXPECT_NEAR(distance2d(node->get_coords(), c.fiber_centers[fiber]), c.fiber_radii[fiber],
                        1e-12 * c.fiber_radii[fiber])
                << "node " << node->get_number() << " of fibre " << fiber;
        }
    }
    for (std::size_t f = 0; f < outlineFaces.size(); ++f) {
        EXPECT_GE(outlineFaces[f], 3) << "fibre " << f << " has no outline of its own";
    }

    // Each periodic side is the translated copy of its partner, node for node (midside nodes included).
    const double tol = 1e-12 * c.size;
    for (int axis = 0; axis < 2; ++axis) {
        const auto sideA = nodes_on_line(mesh, axis, 0.0, tol);
        const auto sideB = nodes_on_line(mesh, axis, c.size, tol);
        ASSERT_EQ(sideA.size(), sideB.size()) << "axis " << axis;
        EXPECT_GE(sideA.size(), 5u);
        EXPECT_EQ(sideA.size() % 2, 1u) << "a side of quadratic edges has an odd node count";
        for (std::size_t i = 0; i < sideA.size(); ++i) {
            EXPECT_NEAR(sideB[i][axis], sideA[i][axis] + c.size, tol);
            EXPECT_NEAR(sideB[i][1 - axis], sideA[i][1 - axis], tol) << "axis " << axis << ", node " << i;
        }
    }
}

// A random periodic cell of 1 to 4 fibres (radii 0.08 to 0.25, at least 0.01 from the sides and from each
// other, polygons of 12 to 31 sides), drawn from its own seed: a failure names the seed, which rebuilds
// the layout. The numbers come straight from the engine, so the layouts do not depend on the library.
inline CrossSection random_cell(std::uint32_t seed) {
    std::mt19937 engine(seed);
    const auto uniform = [&engine](double low, double high) {
        return low + (high - low) * (static_cast<double>(engine()) / 4294967296.0);
    };
    const int count = 1 + static_cast<int>(engine() % 4);
    std::vector<Fiber> fibers;
    for (int attempt = 0; attempt < 1000 && static_cast<int>(fibers.size()) < count; ++attempt) {
        Fiber f{0.0, 0.0, uniform(0.08, 0.25), 12 + static_cast<int>(engine() % 20)};
        f.x = uniform(f.r + 0.01, 1.0 - f.r - 0.01);
        f.y = uniform(f.r + 0.01, 1.0 - f.r - 0.01);
        const bool apart = std::all_of(fibers.begin(), fibers.end(), [&f](const Fiber& g) {
            return std::hypot(f.x - g.x, f.y - g.y) >= f.r + g.r + 0.01;
        });
        if (apart) {
            fibers.push_back(f);
        }
    }
    std::ostringstream name;
    name << "random cell, seed " << seed << ":";
    name.precision(17);
    for (const Fiber& f : fibers) {
        name << " (" << f.x << ", " << f.y << ", r " << f.r << ", " << f.sides << " sides)";
    }
    return square_cell(name.str(), fibers, 1.0);
}

} // namespace OrvikTest
