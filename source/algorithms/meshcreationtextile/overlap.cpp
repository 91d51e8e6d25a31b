// Removal of the overlaps between tows (see meshcreationtextile/overlap.h).
#include "source/algorithms/meshcreationtextile/overlap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/utility/orvikexception.h"
#include "source/algorithms/exactpredicates.h"
#include "source/algorithms/meshboolean.h"
#include "source/algorithms/meshboolean_crossing.h"
#include "source/algorithms/meshio_vtk.h"
#include "source/algorithms/meshsearch.h"
#include "source/misc/geometry.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

namespace {

constexpr const char* kFile = "source/algorithms/meshcreationtextile";

// Two triangles of a tow whose corners lie this many units in the last place of the tow's largest
// coordinate magnitude from each other's plane are one flat piece up to the rounding of the split's
// new points.
constexpr double kFlatCreaseUlps = 16.0;

// True when every node has three coordinates: a surface with a node that has fewer is left as it is
// by the orientation step, for the difference to refuse.
bool nodes_are_3d(const SurfPolyGeom::SurfaceMesh& mesh) {
    for (const auto& node : mesh.get_nodes()) {
        if (node->get_coords().size() < 3) {
            return false;
        }
    }
    return true;
}

// The first crossing among the triangles of all tows (exact; see find_first_crossing), as an error
// naming the tows and a point; nothing when no two triangles cross.
void refuse_crossing_tows(const std::vector<SurfPolyGeom>& tows) {
    std::vector<SurfaceTriangle> triangles;
    for (std::size_t i = 0; i < tows.size(); ++i) {
        for (const auto& element : tows[i].get_mesh().get_elements()) {
            const auto& c = element->get_connectivity();
            SurfaceTriangle triangle;
            triangle.surface = i;
            for (std::size_t k = 0; k < 3; ++k) {
                for (std::size_t d = 0; d < 3; ++d) {
                    triangle.corners[k][d] = c[k]->get_coords()[d];
                }
            }
            triangles.push_back(triangle);
        }
    }
    const std::optional<SurfaceCrossing> crossing = find_first_crossing(triangles);
    if (!crossing) {
        return;
    }
    const std::string& first = tows[triangles[crossing->first].surface].get_file_name();
    const std::string& second = tows[triangles[crossing->second].surface].get_file_name();
    std::ostringstream text;
    if (triangles[crossing->first].surface == triangles[crossing->second].surface) {
        text << "Tow " << first << " crosses itself";
    } else {
        text << "Tows " << first << " and " << second << " cross each other";
    }
    text << " after the overlap removal, near (" << crossing->point[0] << ", " << crossing->point[1] << ", "
         << crossing->point[2] << ").";
    ORVIK_THROW(ERR_GENERAL, text.str(), .file = kFile, .function = "remove_tow_overlap");
}

// ---- the diagonals of flat creases -------------------------------------------------------------------

using Corners = std::array<std::size_t, 3>;

std::uint64_t edge_key(std::size_t from, std::size_t to) {
    return (static_cast<std::uint64_t>(from) << 32) | static_cast<std::uint64_t>(to);
}

CrossingTriangle triangle_at(const std::vector<const double*>& points, const Corners& c) {
    CrossingTriangle t;
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t d = 0; d < 3; ++d) {
            t[k][d] = points[c[k]][d];
        }
    }
    return t;
}

bool boxes_meet(const CrossingTriangle& s, const CrossingTriangle& t) {
    for (std::size_t d = 0; d < 3; ++d) {
        const auto [sLow, sHigh] = std::minmax({s[0][d], s[1][d], s[2][d]});
        const auto [tLow, tHigh] = std::minmax({t[0][d], t[1][d], t[2][d]});
        if (sHigh < tLow || tHigh < sLow) {
            return false;
        }
    }
    return true;
}

// Distance of p from the plane of (a, b, c), in doubles (only to find the creases to look at); infinite
// for a triangle without area.
double distance_from_plane(const double* a, const double* b, const double* c, const double* p) {
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 0.0)) {
        return std::numeric_limits<double>::infinity();
    }
    return std::fabs(n[0] * (p[0] - a[0]) + n[1] * (p[1] - a[1]) + n[2] * (p[2] - a[2])) / length;
}

} // namespace

std::size_t flip_flat_crease_diagonals(std::vector<SurfPolyGeom>& tows, std::size_t index) {
    auto& mesh = tows[index].get_mesh();
    std::vector<NodeTopology*> nodes;
    std::vector<const double*> points;
    std::unordered_map<const NodeTopology*, std::size_t> nodeIndex;
    std::vector<ElementTopology*> elements;
    std::vector<Corners> corners;
    double largest = 0.0;
    for (const auto& element : mesh.get_elements()) {
        const auto& c = element->get_connectivity();
        if (element->get_type() != GeomType::T2D3N || c.size() != 3) {
            return 0;
        }
        Corners t{};
        for (std::size_t k = 0; k < 3; ++k) {
            const auto [at, added] = nodeIndex.try_emplace(c[k], nodes.size());
            if (added) {
                if (c[k]->get_coords().size() < 3) {
                    return 0;
                }
                nodes.push_back(c[k]);
                points.push_back(c[k]->get_coords().data());
                for (std::size_t d = 0; d < 3; ++d) {
                    largest = std::max(largest, std::fabs(points.back()[d]));
                }
            }
            t[k] = at->second;
        }
        elements.push_back(element.get());
        corners.push_back(t);
    }
    if (!std::isfinite(largest)) {
        return 0;
    }
    int exponent = 0;
    std::frexp(largest, &exponent);
    const double reach = kFlatCreaseUlps * std::ldexp(1.0, exponent - 53);

    // The edges this tow shares with another tow (both ends at the other's node coordinates, an edge of
    // the other): the surfaces must keep meeting along them.
    std::map<std::array<double, 3>, std::size_t> byCoordinates;
    for (std::size_t n = 0; n < points.size(); ++n) {
        byCoordinates.emplace(std::array<double, 3>{points[n][0], points[n][1], points[n][2]}, n);
    }
    const auto lookup = [&](const NodeTopology* node) -> std::optional<std::size_t> {
        const auto& x = node->get_coords();
        const auto at = byCoordinates.find(std::array<double, 3>{x[0], x[1], x[2]});
        return at == byCoordinates.end() ? std::nullopt : std::optional<std::size_t>(at->second);
    };
    std::unordered_map<std::uint64_t, bool> sharedEdges;
    std::vector<CrossingTriangle> others;
    for (std::size_t t = 0; t < tows.size(); ++t) {
        if (t == index) {
            continue;
        }
        for (const auto& element : tows[t].get_mesh().get_elements()) {
            const auto& c = element->get_connectivity();
            if (c.size() != 3) {
                continue;
            }
            CrossingTriangle triangle;
            std::array<std::optional<std::size_t>, 3> here;
            for (std::size_t k = 0; k < 3; ++k) {
                for (std::size_t d = 0; d < 3; ++d) {
                    triangle[k][d] = c[k]->get_coords()[d];
                }
                here[k] = lookup(c[k]);
            }
            for (std::size_t k = 0; k < 3; ++k) {
                if (here[k] && here[(k + 1) % 3]) {
                    const std::size_t u = *here[k], v = *here[(k + 1) % 3];
                    sharedEdges[edge_key(std::min(u, v), std::max(u, v))] = true;
                }
            }
            others.push_back(triangle);
        }
    }

    // Directed edge -> the triangle that runs along it.
    std::unordered_map<std::uint64_t, std::size_t> along;
    const auto enter = [&](std::size_t t) {
        for (std::size_t k = 0; k < 3; ++k) {
            along[edge_key(corners[t][k], corners[t][(k + 1) % 3])] = t;
        }
    };
    const auto leave = [&](std::size_t t) {
        for (std::size_t k = 0; k < 3; ++k) {
            along.erase(edge_key(corners[t][k], corners[t][(k + 1) % 3]));
        }
    };
    for (std::size_t t = 0; t < corners.size(); ++t) {
        enter(t);
    }
    const auto apex = [&](std::size_t t, std::size_t from) {
        const Corners& c = corners[t];
        return c[0] == from ? c[2] : (c[1] == from ? c[0] : c[1]);
    };

    // Whether a new triangle would cross a triangle of this tow (other than the two it replaces) or of
    // another tow: exact, corners at identical coordinates shared.
    const auto crosses = [&](const CrossingTriangle& n, std::size_t skipA, std::size_t skipB) {
        for (std::size_t t = 0; t < corners.size(); ++t) {
            if (t == skipA || t == skipB) {
                continue;
            }
            const CrossingTriangle other = triangle_at(points, corners[t]);
            if (boxes_meet(n, other) && triangles_cross(n, other, corners_shared_by_coordinates(n, other))) {
                return true;
            }
        }
        for (const CrossingTriangle& other : others) {
            if (boxes_meet(n, other) && triangles_cross(n, other, corners_shared_by_coordinates(n, other))) {
                return true;
            }
        }
        return false;
    };

    std::deque<std::pair<std::size_t, std::size_t>> queue;
    for (const Corners& c : corners) {
        for (std::size_t k = 0; k < 3; ++k) {
            if (c[k] < c[(k + 1) % 3]) {
                queue.emplace_back(c[k], c[(k + 1) % 3]);
            }
        }
    }
    std::vector<bool> changed(corners.size(), false);
    std::size_t flips = 0;
    const std::size_t flipLimit = 4 * corners.size();
    while (!queue.empty() && flips < flipLimit) {
        const auto [a, b] = queue.front();
        queue.pop_front();
        const auto first = along.find(edge_key(a, b));
        const auto second = along.find(edge_key(b, a));
        if (first == along.end() || second == along.end() || sharedEdges.count(edge_key(a, b)) != 0) {
            continue;
        }
        const std::size_t t1 = first->second;  // (a, b, c)
        const std::size_t t2 = second->second; // (b, a, d)
        const std::size_t c = apex(t1, a);
        const std::size_t d = apex(t2, b);
        if (c == d || along.count(edge_key(c, d)) != 0 || along.count(edge_key(d, c)) != 0) {
            continue;
        }
        const double* pa = points[a];
        const double* pb = points[b];
        const double* pc = points[c];
        const double* pd = points[d];
        // Flat up to rounding, not exactly flat, and the diagonal a-b the wrong one; the other one right.
        if (orientation_3d(pa, pb, pc, pd) == 0 || distance_from_plane(pa, pb, pc, pd) > reach ||
            distance_from_plane(pb, pa, pd, pc) > reach || side_of_diametral_sphere(pa, pb, pc, pd) != 1 ||
            side_of_diametral_sphere(pd, pc, pa, pb) != -1) {
            continue;
        }
        // The quadrilateral convex: c and d on either side of a-b, a and b on either side of c-d (planes
        // through those sides and a point well off the quadrilateral's plane).
        const double u[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
        const double v[3] = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double nLength = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const double uLength = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        const double off[3] = {pa[0] + n[0] / nLength * uLength, pa[1] + n[1] / nLength * uLength,
                               pa[2] + n[2] / nLength * uLength};
        if (orientation_3d(pa, pb, off, pc) * orientation_3d(pa, pb, off, pd) != -1 ||
            orientation_3d(pc, pd, off, pa) * orientation_3d(pc, pd, off, pb) != -1) {
            continue;
        }
        const Corners n1{c, a, d};
        const Corners n2{d, b, c};
        const CrossingTriangle s1 = triangle_at(points, n1);
        const CrossingTriangle s2 = triangle_at(points, n2);
        if (triangles_cross(s1, s2, corners_shared_by_coordinates(s1, s2)) || crosses(s1, t1, t2) ||
            crosses(s2, t1, t2)) {
            continue;
        }
        leave(t1);
        leave(t2);
        corners[t1] = n1;
        corners[t2] = n2;
        enter(t1);
        enter(t2);
        changed[t1] = changed[t2] = true;
        ++flips;
        for (const auto& [p, q] : {std::pair{c, a}, std::pair{a, d}, std::pair{d, b}, std::pair{b, c}}) {
            queue.emplace_back(std::min(p, q), std::max(p, q));
        }
    }
    if (flips == 0) {
        return 0;
    }
    for (std::size_t t = 0; t < corners.size(); ++t) {
        if (changed[t]) {
            elements[t]->initialize(GeomType::T2D3N,
                                    {nodes[corners[t][0]], nodes[corners[t][1]], nodes[corners[t][2]]}, false,
                                    false);
        }
    }
    mesh.clear_derived_data();
    return flips;
}

void remove_tow_overlap(std::vector<SurfPolyGeom>& tows) {
    for (const SurfPolyGeom& tow : tows) {
        if (tow.get_mesh().get_num_nodes() == 0 || tow.get_mesh().get_num_elements() == 0) {
            ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                        "Tow " + tow.get_file_name() +
                            " has no surface: its mesh has no nodes or no elements.",
                        .file = kFile);
        }
    }

    // The booleans take outward surfaces only.
    for (SurfPolyGeom& tow : tows) {
        if (nodes_are_3d(tow.get_mesh()) && get_enclosed_volume(tow.get_mesh()) < 0.0) {
            tow.reverse_element_connectivity();
        }
    }

    for (std::size_t i = 0; i < tows.size(); ++i) {
        SurfPolyGeom& towA = tows[i];
        auto& surfaceA = towA.get_mesh();
        std::cout << "Removing overlap for tow: " << towA.get_file_name() << std::endl;
        for (std::size_t j = i + 1; j < tows.size(); ++j) {
            SurfPolyGeom& towB = tows[j];
            auto& surfaceB = towB.get_mesh();
            if (!boxes_overlap(get_min_coords(surfaceA), get_max_coords(surfaceA), get_min_coords(surfaceB),
                               get_max_coords(surfaceB))) {
                continue;
            }
            std::cout << "  Conducting diff between " << towA.get_file_name() << " and "
                      << towB.get_file_name() << "." << std::endl;
            const std::size_t nodesA = surfaceA.get_num_nodes();
            const std::size_t nodesB = surfaceB.get_num_nodes();
            // Nodes that earlier collapses left without elements stay out of the engine: it would carry
            // the unused nodes of both operands into both results, so that a tow would take on those of
            // the other, at the same points as the twins its neighbours keep (a later mapping of shared
            // edges then refuses the coinciding nodes).
            surfaceA.renumber();
            surfaceA.remove_unattached_nodes(0);
            surfaceB.renumber();
            surfaceB.remove_unattached_nodes(0);
            surface_diff_compatible(surfaceA, surfaceB, true);
            if (surfaceA.get_num_nodes() != nodesA) {
                std::cout << "  Nodes in surface A changed from " << nodesA << " to "
                          << surfaceA.get_num_nodes() << std::endl;
            }
            if (surfaceB.get_num_nodes() != nodesB) {
                std::cout << "  Nodes in surface B changed from " << nodesB << " to "
                          << surfaceB.get_num_nodes() << std::endl;
            }
            if (surfaceA.get_num_elements() == 0) {
                ORVIK_THROW(ERR_GENERAL,
                            "The difference of tow " + towA.get_file_name() + " and tow " +
                                towB.get_file_name() + " left tow " + towA.get_file_name() +
                                " without triangles.",
                            .file = kFile);
            }
        }
        flip_flat_crease_diagonals(tows, i);
        write_VTK_mesh_file(surfaceA, towA.get_file_name() + "_AfterDiff.vtk", false, false);
    }

    // The differences are exact, but each new point is rounded once and the collapse of short shared
    // edges moves triangles: what a mesher is given must not cross.
    refuse_crossing_tows(tows);

    for (SurfPolyGeom& tow : tows) {
        if (!tow.get_polygons_read()) {
            tow.reverse_element_connectivity();
        }
    }
}

} // namespace OrvikMesh
