// Surface booleans through the exact boolean engine: record conversions, the shared-edge map and the
// collapse of short shared edges (see meshboolean.h for the contract).

#include "source/algorithms/meshboolean.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/utility/orvikexception.h"
#include "kerf/report.h"
#include "source/algorithms/internal/meshmanipulation.h"
#include "source/algorithms/meshboolean_crossing.h"
#include "source/algorithms/meshio_vtk.h"
#include "source/misc/utility.h"
#include "source/topology/geomtypes.h"

namespace OrvikMesh {

namespace {

// The checks of get_kerf_mesh, run before anything changes.
template <class MeshT>
void check_boolean_surface(const MeshT& mesh) {
    if (mesh.get_num_nodes() == 0) {
        ORVIK_THROW(ERR_GENERAL, "The surface mesh for a boolean operation has no nodes.",
                    .function = "get_kerf_mesh");
    }
    if (mesh.get_num_elements() == 0) {
        ORVIK_THROW(ERR_GENERAL, "The surface mesh for a boolean operation has no elements.",
                    .function = "get_kerf_mesh");
    }
    for (const auto& element : mesh.get_elements()) {
        if (element->get_type() != GeomType::T2D3N || element->get_connectivity().size() != 3) {
            ORVIK_THROW(ERR_GENERAL,
                        "The surface mesh must be composed of linear triangle surface elements for a boolean "
                        "operation.",
                        .function = "get_kerf_mesh", .line = 156);
        }
    }
    // Every node, not only the first: a node with fewer coordinates would be read past its end.
    for (const auto& node : mesh.get_nodes()) {
        if (node->get_dimension() != 3) {
            ORVIK_THROW(ERR_GENERAL, "The surface mesh must be 3D for boolean operations.",
                        .function = "get_kerf_mesh", .line = 158);
        }
    }
}

// The record of a surface already checked by check_boolean_surface.
template <class MeshT>
OrvikKerf::KerfSurfaceMesh make_record(MeshT& mesh) {
    if (mesh.get_num_nodes() > std::numeric_limits<std::uint32_t>::max() ||
        mesh.get_num_elements() > std::numeric_limits<std::uint32_t>::max()) {
        ORVIK_THROW(ERR_GENERAL, "The surface mesh is too large for a boolean operation.",
                    .function = "get_kerf_mesh");
    }
    mesh.renumber();
    OrvikKerf::OwnedKerfRecord owned;
    OrvikKerf::KerfSurfaceMesh& record = owned.get();
    const auto vertexCount = static_cast<std::uint32_t>(mesh.get_num_nodes());
    const auto triangleCount = static_cast<std::uint32_t>(mesh.get_num_elements());
    record.vertex_coords = new double[3 * static_cast<std::size_t>(vertexCount)];
    record.vertex_count = vertexCount;
    for (const auto& node : mesh.get_nodes()) {
        const std::size_t base = 3 * static_cast<std::size_t>(node->get_number());
        for (unsigned int k = 0; k < 3; ++k) {
            record.vertex_coords[base + k] = node->get_coord(k);
        }
    }
    record.triangle_indices = new std::uint32_t[3 * static_cast<std::size_t>(triangleCount)];
    record.triangle_count = triangleCount;
    for (const auto& element : mesh.get_elements()) {
        const std::size_t base = 3 * static_cast<std::size_t>(element->get_number());
        const auto& connectivity = element->get_connectivity();
        for (std::size_t k = 0; k < 3; ++k) {
            record.triangle_indices[base + k] = connectivity[k]->get_number();
        }
    }
    return owned.release();
}

// ---- the shared-edge map --------------------------------------------------------------------------------

// Nodes of B with their twin in A, and the mapped edges.
struct MeshPairMap {
    std::unordered_map<const NodeTopology*, NodeTopology*> twinInA;
    BtoAEdgeMap edges;
};

std::vector<NodeTopology*> sorted_nodes(std::vector<NodeTopology*> nodes) {
    std::sort(nodes.begin(), nodes.end(), std::less<NodeTopology*>());
    return nodes;
}

// The nodes some element of the mesh uses, in node-list order.
template <class MeshT>
std::vector<NodeTopology*> used_nodes_of(const MeshT& mesh) {
    std::unordered_map<const NodeTopology*, bool> used;
    for (const auto& element : mesh.get_elements()) {
        for (const NodeTopology* node : element->get_connectivity()) {
            used[node] = true;
        }
    }
    std::vector<NodeTopology*> nodes;
    for (const auto& node : mesh.get_nodes()) {
        if (used.count(node.get()) != 0) {
            nodes.push_back(node.get());
        }
    }
    return nodes;
}

using ExactPoint = std::array<double, 3>;

ExactPoint exact_point_of(const NodeTopology* node) {
    const auto& c = node->get_coords();
    return {c[0], c[1], c[2]};
}

template <class MeshT>
MeshPairMap map_mesh_pair(MeshT& surfaceA, MeshT& surfaceB) {
    MeshPairMap result;
    for (const auto* mesh : {&surfaceA, &surfaceB}) {
        for (const auto& node : mesh->get_nodes()) {
            detail::check_node_dimension(node->get_dimension(), 3, "get_edge_map_for_mesh_pair", __LINE__);
        }
    }

    // The used nodes of A by their coordinates, compared exactly (the two results of one difference
    // carry the points of their common curve bit for bit; nodes a rounding apart are distinct points).
    // Two at the same point would make the twins of B ambiguous.
    std::map<ExactPoint, NodeTopology*> pointsA;
    for (NodeTopology* node : used_nodes_of(surfaceA)) {
        const auto [entry, added] = pointsA.emplace(exact_point_of(node), node);
        if (!added) {
            const ExactPoint at = entry->first;
            write_VTK_mesh_file(surfaceA, "ProblemMeshDuringMapping.vtk", false, false);
            std::cout << "Duplicate node at: " << at[0] << ", " << at[1] << ", " << at[2] << std::endl;
            ORVIK_THROW(ERR_GENERAL,
                        "When adjusting nodes, surfaceA had nodes that were too close together given the "
                        "tolernace.  Considering tightening the tolerance or fixing surfaceA.",
                        .function = "get_edge_map_for_mesh_pair", .line = 303);
        }
    }
    for (NodeTopology* node : used_nodes_of(surfaceB)) {
        const auto twin = pointsA.find(exact_point_of(node));
        if (twin != pointsA.end()) {
            result.twinInA.emplace(node, twin->second);
        }
    }
    if (result.twinInA.empty()) {
        return result;
    }

    // The edges of A by their pointer-sorted node lists (equal hashes alone never make two edges one);
    // a later element's record replaces an earlier one's.
    std::map<std::vector<NodeTopology*>, std::shared_ptr<EdgeTopology>> edgesA;
    for (const auto& element : surfaceA.get_elements()) {
        for (auto& edge : element->get_edges_shared()) {
            std::vector<NodeTopology*> key = sorted_nodes(edge->get_connectivity());
            edgesA.insert_or_assign(std::move(key), std::move(edge));
        }
    }
    for (const auto& element : surfaceB.get_elements()) {
        for (auto& edge : element->get_edges_shared()) {
            std::vector<NodeTopology*> mapped;
            mapped.reserve(edge->get_connectivity().size());
            bool complete = true;
            for (NodeTopology* node : edge->get_connectivity()) {
                const auto twin = result.twinInA.find(node);
                if (twin == result.twinInA.end()) {
                    complete = false;
                    break;
                }
                mapped.push_back(twin->second);
            }
            if (!complete) {
                continue;
            }
            const auto found = edgesA.find(sorted_nodes(std::move(mapped)));
            if (found != edgesA.end()) {
                result.edges.emplace(std::move(edge), found->second);
            }
        }
    }
    return result;
}

// ---- the collapse ------------------------------------------------------------------------------------

bool is_removed(const ElementTopology* element) {
    return element->get_type() == GeomType::POLYGON;
}

std::array<double, 3> normal_of(const NodeTopology* p0, const NodeTopology* p1, const NodeTopology* p2) {
    const auto& a = p0->get_coords();
    const auto& b = p1->get_coords();
    const auto& c = p2->get_coords();
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}

double dot3(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

using Corners = std::array<NodeTopology*, 3>;

// Whether two triangles of the surface cross (meshboolean_crossing.h); shared corners are the same nodes.
bool corners_cross(const Corners& s, const Corners& t) {
    CrossingTriangle pointsS;
    CrossingTriangle pointsT;
    std::array<int, 3> sharedInT{-1, -1, -1};
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t d = 0; d < 3; ++d) {
            pointsS[i][d] = s[i]->get_coords()[d];
            pointsT[i][d] = t[i]->get_coords()[d];
        }
        for (std::size_t j = 0; j < 3; ++j) {
            if (s[i] == t[j]) {
                sharedInT[i] = static_cast<int>(j);
            }
        }
    }
    return triangles_cross(pointsS, pointsT, sharedInT);
}

SurfaceTriangle surface_triangle(const Corners& c, std::size_t surface) {
    SurfaceTriangle triangle;
    triangle.surface = surface;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t d = 0; d < 3; ++d) {
            triangle.corners[i][d] = c[i]->get_coords()[d];
        }
    }
    return triangle;
}

// Whether a triangle of one surface crosses a triangle of the other: corners at identical coordinates
// are shared (the two surfaces carry the same points where they touch), and the same face in both is
// where they touch, not a crossing.
bool corners_cross_between(const Corners& s, const Corners& t) {
    const CrossingTriangle pointsS = surface_triangle(s, 0).corners;
    const CrossingTriangle pointsT = surface_triangle(t, 1).corners;
    const std::array<int, 3> shared = corners_shared_by_coordinates(pointsS, pointsT);
    if (std::count_if(shared.begin(), shared.end(), [](int k) { return k >= 0; }) == 3) {
        return false;
    }
    return triangles_cross(pointsS, pointsT, shared);
}

bool boxes_meet(const Corners& s, const Corners& t) {
    for (std::size_t d = 0; d < 3; ++d) {
        double lowS = s[0]->get_coords()[d];
        double highS = lowS;
        double lowT = t[0]->get_coords()[d];
        double highT = lowT;
        for (std::size_t k = 1; k < 3; ++k) {
            lowS = std::min(lowS, s[k]->get_coords()[d]);
            highS = std::max(highS, s[k]->get_coords()[d]);
            lowT = std::min(lowT, t[k]->get_coords()[d]);
            highT = std::max(highT, t[k]->get_coords()[d]);
        }
        if (highS < lowT || highT < lowS) {
            return false;
        }
    }
    return true;
}

// The live triangles of the mesh that hold `removed` and not `kept`: the ones that move when `removed`
// goes onto `kept`.
template <class MeshT>
std::vector<typename MeshT::ElementType*> moving_triangles(MeshT& mesh, NodeTopology* kept,
                                                           NodeTopology* removed) {
    std::vector<typename MeshT::ElementType*> moving;
    for (auto* e : mesh.get_parent_elements_of_node(removed)) {
        if (!is_removed(e) && !e->has_node(kept)) {
            moving.push_back(e);
        }
    }
    return moving;
}

template <class ElementT>
Corners corners_of(const ElementT* element) {
    const auto& c = element->get_connectivity();
    return Corners{c[0], c[1], c[2]};
}

// Twice the triangle's area against its longest side squared; zero when its corners coincide. The
// fill of a closed surface refuses a triangle where this is at most 1e-12 as having no area.
double thinness(const Corners& c) {
    const std::array<double, 3> n = normal_of(c[0], c[1], c[2]);
    double longest = 0.0;
    for (std::size_t k = 0; k < 3; ++k) {
        const auto& p = c[k]->get_coords();
        const auto& q = c[(k + 1) % 3]->get_coords();
        const double side =
            (q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) + (q[2] - p[2]) * (q[2] - p[2]);
        longest = std::max(longest, side);
    }
    return longest > 0.0 ? std::sqrt(dot3(n, n)) / longest : 0.0;
}

// Whether a triangle that was `before` is a needle as `after` and thinner than it was (made a needle,
// or a needle made thinner still).
bool made_needle(const Corners& before, const Corners& after) {
    const double now = thinness(after);
    return now <= kNeedleThinness && now < thinness(before);
}

// Whether moving `removed` onto `kept` would spoil the surface: a triangle that moves would pass through
// (or lie folded onto) another live triangle that it did not cross before, or would become a needle. A
// thin triangle moved by a tiny amount hardly turns by its own normal and can still land on the far side
// of a neighbour; only the crossing itself shows it.
template <class MeshT>
bool collapse_spoils(MeshT& mesh, NodeTopology* kept, NodeTopology* removed) {
    using ElementT = typename MeshT::ElementType;
    const std::vector<ElementT*> moving = moving_triangles(mesh, kept, removed);
    const auto after = [&](const ElementT* e) {
        Corners c = corners_of(e);
        for (NodeTopology*& n : c) {
            n = n == removed ? kept : n;
        }
        return c;
    };
    for (const ElementT* e : moving) {
        if (made_needle(corners_of(e), after(e))) {
            return true;
        }
    }
    for (const auto& element : mesh.get_elements()) {
        const ElementT* other = element.get();
        if (is_removed(other) || (other->has_node(kept) && other->has_node(removed))) {
            continue; // gone, or going with the collapsed edge
        }
        const Corners otherAfter = after(other);
        for (const ElementT* e : moving) {
            if (e == other) {
                continue;
            }
            const Corners movedAfter = after(e);
            if (boxes_meet(movedAfter, otherAfter) && corners_cross(movedAfter, otherAfter) &&
                !corners_cross(corners_of(e), corners_of(other))) {
                return true;
            }
        }
    }
    return false;
}

// Whether a live triangle that the collapses moved now crosses another live triangle whose corners as
// they came in (`original`) did not cross its own, or has become a needle.
template <class MeshT>
bool collapses_spoiled(MeshT& mesh, const std::set<const typename MeshT::ElementType*>& moved,
                       const std::unordered_map<const typename MeshT::ElementType*, Corners>& original) {
    using ElementT = typename MeshT::ElementType;
    for (const ElementT* e : moved) {
        if (!is_removed(e) && made_needle(original.at(e), corners_of(e))) {
            return true;
        }
    }
    std::vector<const ElementT*> live;
    for (const auto& element : mesh.get_elements()) {
        if (!is_removed(element.get())) {
            live.push_back(element.get());
        }
    }
    for (const ElementT* e : moved) {
        if (is_removed(e)) {
            continue;
        }
        const Corners now = corners_of(e);
        for (const ElementT* other : live) {
            if (other != e && boxes_meet(now, corners_of(other)) && corners_cross(now, corners_of(other)) &&
                !corners_cross(original.at(e), original.at(other))) {
                return true;
            }
        }
    }
    return false;
}

// One collapse in both surfaces: `removed` goes onto `kept` in its own surface while its twin goes onto
// the twin of `kept` in the other.
struct PairedCollapse {
    NodeTopology* kept;
    NodeTopology* removed;
    NodeTopology* otherKept;
    NodeTopology* otherRemoved;
};

// Whether the collapse would make a triangle it moves in `mesh` cross a live triangle of `other` (moved
// by the twin collapse) that it did not cross before.
template <class MeshT>
bool collapse_crosses_other(MeshT& mesh, MeshT& other, const PairedCollapse& c) {
    using ElementT = typename MeshT::ElementType;
    const std::vector<ElementT*> moving = moving_triangles(mesh, c.kept, c.removed);
    if (moving.empty()) {
        return false;
    }
    const auto moved = [](const ElementT* e, NodeTopology* kept, NodeTopology* removed) {
        Corners corners = corners_of(e);
        for (NodeTopology*& n : corners) {
            n = n == removed ? kept : n;
        }
        return corners;
    };
    std::vector<Corners> movingAfter;
    for (const ElementT* e : moving) {
        movingAfter.push_back(moved(e, c.kept, c.removed));
    }
    for (const auto& element : other.get_elements()) {
        const ElementT* t = element.get();
        if (is_removed(t) || (t->has_node(c.otherKept) && t->has_node(c.otherRemoved))) {
            continue; // gone, or going with the collapsed edge
        }
        const Corners otherAfter = moved(t, c.otherKept, c.otherRemoved);
        for (std::size_t k = 0; k < moving.size(); ++k) {
            if (boxes_meet(movingAfter[k], otherAfter) && corners_cross_between(movingAfter[k], otherAfter) &&
                !corners_cross_between(corners_of(moving[k]), corners_of(t))) {
                return true;
            }
        }
    }
    return false;
}

// Whether a live triangle of `mesh` that the collapses moved now crosses a live triangle of `other`
// whose corners as they came in did not cross its own as it came in.
template <class MeshT>
bool collapses_cross_other(
    MeshT& mesh, const std::set<const typename MeshT::ElementType*>& moved,
    const std::unordered_map<const typename MeshT::ElementType*, Corners>& original, MeshT& other,
    const std::unordered_map<const typename MeshT::ElementType*, Corners>& otherOriginal) {
    using ElementT = typename MeshT::ElementType;
    for (const ElementT* e : moved) {
        if (is_removed(e)) {
            continue;
        }
        const Corners now = corners_of(e);
        for (const auto& element : other.get_elements()) {
            const ElementT* t = element.get();
            if (!is_removed(t) && boxes_meet(now, corners_of(t)) &&
                corners_cross_between(now, corners_of(t)) &&
                !corners_cross_between(original.at(e), otherOriginal.at(t))) {
                return true;
            }
        }
    }
    return false;
}

// The live triangles of the mesh, as triangles of surface `surface`.
template <class MeshT>
void append_live_triangles(const MeshT& mesh, std::size_t surface, std::vector<SurfaceTriangle>& triangles) {
    for (const auto& element : mesh.get_elements()) {
        if (!is_removed(element.get())) {
            triangles.push_back(surface_triangle(corners_of(element.get()), surface));
        }
    }
}

// Whether two surfaces together fail to be a manifold at an edge (its two points; with `at`, only edges
// ending at that point): once the faces both carry are set aside, more than two of their triangles
// meet there. Surfaces that touch along an edge alone do that; a mesher cannot fill the space around
// them.
bool has_line_contact(const std::vector<SurfaceTriangle>& triangles, const ExactPoint* at) {
    using Face = std::array<ExactPoint, 3>;
    const auto faceOf = [](const SurfaceTriangle& t) {
        Face face = t.corners;
        std::sort(face.begin(), face.end());
        return face;
    };
    std::map<Face, std::set<std::size_t>> surfacesOf;
    for (const SurfaceTriangle& t : triangles) {
        surfacesOf[faceOf(t)].insert(t.surface);
    }
    std::map<std::pair<ExactPoint, ExactPoint>, int> count;
    for (const SurfaceTriangle& t : triangles) {
        if (surfacesOf.at(faceOf(t)).size() > 1) {
            continue;
        }
        for (std::size_t k = 0; k < 3; ++k) {
            const ExactPoint& p = t.corners[k];
            const ExactPoint& q = t.corners[(k + 1) % 3];
            if (at != nullptr && p != *at && q != *at) {
                continue;
            }
            if (++count[std::minmax(p, q)] > 2) {
                return true;
            }
        }
    }
    return false;
}

// Whether the collapse would leave the two surfaces about the surviving point crossing, overlapping
// about a common edge, or touching along an edge alone, where they did none of that about the two end
// points before (the triangles that hold the points, in both surfaces, exactly; see
// find_first_crossing).
template <class MeshT>
bool collapse_breaks_contact(MeshT& mesh, MeshT& other, const PairedCollapse& c) {
    std::vector<SurfaceTriangle> before;
    std::vector<SurfaceTriangle> after;
    const auto add = [&](MeshT& m, NodeTopology* kept, NodeTopology* removed, std::size_t surface) {
        std::set<const typename MeshT::ElementType*> seen;
        for (NodeTopology* node : {kept, removed}) {
            for (const auto* e : m.get_parent_elements_of_node(node)) {
                if (is_removed(e) || !seen.insert(e).second) {
                    continue;
                }
                Corners corners = corners_of(e);
                before.push_back(surface_triangle(corners, surface));
                if (e->has_node(kept) && e->has_node(removed)) {
                    continue; // goes with the edge
                }
                for (NodeTopology*& n : corners) {
                    n = n == removed ? kept : n;
                }
                after.push_back(surface_triangle(corners, surface));
            }
        }
    };
    add(mesh, c.kept, c.removed, 0);
    add(other, c.otherKept, c.otherRemoved, 1);
    const ExactPoint at = exact_point_of(c.kept);
    if (!has_line_contact(after, &at) && !find_first_crossing(after).has_value()) {
        return false;
    }
    const ExactPoint from = exact_point_of(c.removed);
    return !has_line_contact(before, &at) && !has_line_contact(before, &from) &&
           !find_first_crossing(before).has_value();
}

// Whether the two surfaces together cross, overlap about a common edge or touch along an edge alone.
template <class MeshT>
bool contact_broken(const MeshT& surfaceA, const MeshT& surfaceB) {
    std::vector<SurfaceTriangle> triangles;
    append_live_triangles(surfaceA, 0, triangles);
    append_live_triangles(surfaceB, 1, triangles);
    return has_line_contact(triangles, nullptr) || find_first_crossing(triangles).has_value();
}

// Whether moving `removed` onto `kept` keeps the surface a manifold with no triangle turned over. The
// parent lists must be exact for the live triangles (removed ones carry code 2 and are passed over).
template <class MeshT>
bool collapse_allowed(MeshT& mesh, NodeTopology* kept, NodeTopology* removed) {
    using ElementT = typename MeshT::ElementType;
    std::vector<ElementT*> aroundKept;
    std::vector<ElementT*> aroundRemoved;
    for (ElementT* e : mesh.get_parent_elements_of_node(kept)) {
        if (!is_removed(e)) {
            aroundKept.push_back(e);
        }
    }
    for (ElementT* e : mesh.get_parent_elements_of_node(removed)) {
        if (!is_removed(e)) {
            aroundRemoved.push_back(e);
        }
    }
    // The edge's own triangles and their opposite corners.
    std::set<NodeTopology*> opposite;
    std::size_t sharedCount = 0;
    for (ElementT* e : aroundRemoved) {
        if (!e->has_node(kept)) {
            continue;
        }
        ++sharedCount;
        for (NodeTopology* n : e->get_connectivity()) {
            if (n != kept && n != removed) {
                opposite.insert(n);
            }
        }
    }
    if (sharedCount != 2 || opposite.size() != 2) {
        return false; // the edge is gone or not between two triangles
    }
    // Link condition: the common neighbours are the two opposite corners, and no edge lies in both links.
    const auto neighboursAndLinkEdges = [&](const std::vector<ElementT*>& around, NodeTopology* centre,
                                            NodeTopology* other) {
        std::set<NodeTopology*> neighbours;
        std::set<std::pair<NodeTopology*, NodeTopology*>> linkEdges;
        for (ElementT* e : around) {
            std::vector<NodeTopology*> rest;
            for (NodeTopology* n : e->get_connectivity()) {
                if (n != centre) {
                    rest.push_back(n);
                    if (n != other) {
                        neighbours.insert(n);
                    }
                }
            }
            if (rest.size() == 2) {
                linkEdges.insert(std::minmax(rest[0], rest[1], std::less<NodeTopology*>()));
            }
        }
        return std::make_pair(std::move(neighbours), std::move(linkEdges));
    };
    const auto [neighboursKept, linkKept] = neighboursAndLinkEdges(aroundKept, kept, removed);
    const auto [neighboursRemoved, linkRemoved] = neighboursAndLinkEdges(aroundRemoved, removed, kept);
    std::set<NodeTopology*> common;
    std::set_intersection(neighboursKept.begin(), neighboursKept.end(), neighboursRemoved.begin(),
                          neighboursRemoved.end(), std::inserter(common, common.end()),
                          std::less<NodeTopology*>());
    if (common != opposite) {
        return false;
    }
    for (const auto& edge : linkKept) {
        if (linkRemoved.count(edge) != 0) {
            return false;
        }
    }
    // No remaining triangle turns by more than 90 degrees or loses its area.
    for (ElementT* e : aroundRemoved) {
        if (e->has_node(kept)) {
            continue;
        }
        const auto& c = e->get_connectivity();
        const auto moved = [&](std::size_t k) { return c[k] == removed ? kept : c[k]; };
        const std::array<double, 3> before = normal_of(c[0], c[1], c[2]);
        const std::array<double, 3> after = normal_of(moved(0), moved(1), moved(2));
        if (dot3(before, after) < 0.0) {
            return false;
        }
        if (dot3(after, after) == 0.0 && dot3(before, before) != 0.0) {
            return false;
        }
    }
    return true;
}

// Whether every directed side of the live triangles is met exactly once, and its reverse once.
template <class MeshT>
bool is_closed_surface(const MeshT& mesh) {
    std::map<std::pair<const NodeTopology*, const NodeTopology*>, int> sides;
    for (const auto& element : mesh.get_elements()) {
        const auto& c = element->get_connectivity();
        for (std::size_t k = 0; k < c.size(); ++k) {
            const NodeTopology* from = c[k];
            const NodeTopology* to = c[(k + 1) % c.size()];
            if (from == to) {
                return false;
            }
            ++sides[{from, to}];
        }
    }
    for (const auto& [side, count] : sides) {
        if (count != 1) {
            return false;
        }
        const auto reverse = sides.find({side.second, side.first});
        if (reverse == sides.end() || reverse->second != 1) {
            return false;
        }
    }
    return true;
}

// Whether the record holds a closed surface that encloses a positive volume: triangles on three
// distinct vertices (indices in range), every directed side met exactly once and its reverse once, and
// the enclosed volume positive (decided exactly). An empty record is not.
bool closed_and_outward(const OrvikKerf::KerfSurfaceMesh& record) {
    if (record.triangle_count == 0 || record.triangle_indices == nullptr || record.vertex_coords == nullptr) {
        return false;
    }
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> sides;
    for (std::size_t t = 0; t < record.triangle_count; ++t) {
        const std::uint32_t* c = record.triangle_indices + 3 * t;
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t from = c[k];
            const std::uint32_t to = c[(k + 1) % 3];
            if (from >= record.vertex_count || from == to) {
                return false;
            }
            ++sides[{from, to}];
        }
    }
    for (const auto& [side, count] : sides) {
        const auto reverse = sides.find({side.second, side.first});
        if (count != 1 || reverse == sides.end() || reverse->second != 1) {
            return false;
        }
    }
    return enclosed_volume_sign(record.vertex_coords, record.triangle_indices, record.triangle_count) > 0;
}

} // namespace

// ---- conversions -------------------------------------------------------------------------------------

template <class MeshT>
OrvikKerf::KerfSurfaceMesh get_kerf_mesh(MeshT& mesh) {
    check_boolean_surface(mesh);
    return make_record(mesh);
}

template <class MeshT>
void set_mesh_from_kerf_mesh(const OrvikKerf::KerfSurfaceMesh& record, MeshT& mesh) {
    using ElementT = typename MeshT::ElementType;
    if ((record.vertex_count != 0 && record.vertex_coords == nullptr) ||
        (record.triangle_count != 0 && record.triangle_indices == nullptr)) {
        ORVIK_THROW(ERR_GENERAL, "The boolean result record has no array behind a nonzero count.");
    }
    const std::size_t indexCount = 3 * static_cast<std::size_t>(record.triangle_count);
    for (std::size_t k = 0; k < indexCount; ++k) {
        if (record.triangle_indices[k] >= record.vertex_count) {
            ORVIK_THROW(ERR_GENERAL, "Triangle " + std::to_string(k / 3) +
                                         " of the boolean result record refers to vertex " +
                                         std::to_string(record.triangle_indices[k]) + " of " +
                                         std::to_string(record.vertex_count) + ".");
        }
    }
    mesh.clear_vectors();
    mesh.clear();
    for (std::size_t i = 0; i < record.vertex_count; ++i) {
        const double* x = record.vertex_coords + 3 * i;
        mesh.add_node(std::vector<double>{x[0], x[1], x[2]});
    }
    mesh.renumber();
    mesh.build_vectors();
    for (std::size_t j = 0; j < record.triangle_count; ++j) {
        const std::uint32_t* t = record.triangle_indices + 3 * j;
        std::vector<NodeTopology*> connectivity{mesh.get_node(t[0]), mesh.get_node(t[1]),
                                                mesh.get_node(t[2])};
        ElementT* element = mesh.add_element();
        element->initialize(GeomType::T2D3N, connectivity, false, false);
    }
    mesh.clear_vectors();
}

// ---- the booleans ------------------------------------------------------------------------------------

template <class MeshT>
void surface_diff(MeshT& surfaceA, MeshT& surfaceB, MeshT& result) {
    check_boolean_surface(surfaceA);
    check_boolean_surface(surfaceB);
    OrvikKerf::OwnedKerfRecord recordA(make_record(surfaceA));
    OrvikKerf::OwnedKerfRecord recordB(make_record(surfaceB));
    OrvikKerf::OwnedKerfRecord difference;
    try {
        OrvikKerf::booleanDifference(recordA.get(), recordB.get(), difference.get());
    } catch (const OrvikKerf::KerfError& e) {
        ORVIK_THROW(ERR_GENERAL, e.what());
    }
    set_mesh_from_kerf_mesh(difference.get(), result);
}

template <class MeshT>
DifferencePair difference_pair_of(MeshT& surfaceA, MeshT& surfaceB) {
    check_boolean_surface(surfaceA);
    check_boolean_surface(surfaceB);
    OrvikKerf::OwnedKerfRecord recordA(make_record(surfaceA));
    OrvikKerf::OwnedKerfRecord recordB(make_record(surfaceB));
    DifferencePair pair;
    try {
        OrvikKerf::booleanDifferencePair(recordA.get(), recordB.get(), pair.difference.get(),
                                         pair.splitB.get());
    } catch (const OrvikKerf::KerfError& e) {
        ORVIK_THROW(ERR_GENERAL, e.what(), .function = "surface_diff_compatible");
    }
    // A − B may be empty (A inside B); B split keeps all its triangles.
    if (!(pair.difference.get().triangle_count == 0 || closed_and_outward(pair.difference.get()))) {
        ORVIK_THROW(ERR_GENERAL,
                    "The difference boolean operations may have resulted in bad mesh for surface A.",
                    .function = "surface_diff_compatible", .line = 123);
    }
    if (!closed_and_outward(pair.splitB.get())) {
        ORVIK_THROW(ERR_GENERAL,
                    "The difference boolean operations may have resulted in bad mesh for surface B.",
                    .function = "surface_diff_compatible", .line = 125);
    }
    return pair;
}

template <class MeshT>
void take_difference_pair(const DifferencePair& pair, MeshT& surfaceA, MeshT& surfaceB, bool collapse) {
    set_mesh_from_kerf_mesh(pair.difference.get(), surfaceA);
    set_mesh_from_kerf_mesh(pair.splitB.get(), surfaceB);
    if (collapse) {
        collapse_short_mapped_edges(surfaceA, surfaceB, 0.1);
    }
}

template <class MeshT>
void surface_diff_compatible(MeshT& surfaceA, MeshT& surfaceB, bool collapse) {
    take_difference_pair(difference_pair_of(surfaceA, surfaceB), surfaceA, surfaceB, collapse);
}

// ---- shared edges ------------------------------------------------------------------------------------

template <class MeshT>
BtoAEdgeMap get_edge_map_for_mesh_pair(MeshT& surfaceA, MeshT& surfaceB) {
    return map_mesh_pair(surfaceA, surfaceB).edges;
}

template <class MeshT>
void get_edge_length_statistics(MeshT& mesh, double& meanLength, double& standardDeviation, double& minimum,
                                double& maximum) {
    if (mesh.get_num_elements() == 0) {
        ORVIK_THROW(ERR_GENERAL, "The mesh has no elements to take edge length statistics of.");
    }
    std::vector<double> lengths;
    for (auto& element : mesh.get_elements()) {
        for (const auto& edge : element->get_edges()) {
            lengths.push_back(edge->get_length());
        }
    }
    if (lengths.empty()) {
        ORVIK_THROW(ERR_GENERAL, "The mesh has no elements to take edge length statistics of.");
    }
    standardDeviation = standard_deviation(lengths);
    meanLength = mean(lengths);
    const auto [low, high] = std::minmax_element(lengths.begin(), lengths.end());
    minimum = *low;
    maximum = *high;
}

template <class MeshT>
CollapseCounts collapse_short_mapped_edges(MeshT& surfaceA, MeshT& surfaceB, double factor) {
    using ElementT = typename MeshT::ElementType;
    if (surfaceA.vectors_built() || surfaceB.vectors_built()) {
        ORVIK_THROW(ERR_LOGIC_GENERAL, "Cannot remove an object when storing vectors.");
    }
    const MeshPairMap pair = map_mesh_pair(surfaceA, surfaceB);
    double meanB = 0.0;
    double deviationB = 0.0;
    double minimumB = 0.0;
    double maximumB = 0.0;
    get_edge_length_statistics(surfaceB, meanB, deviationB, minimumB, maximumB);
    const double threshold = factor * meanB;

    surfaceA.update_parents();
    surfaceB.update_parents();

    // Moves every live element of the edge's second node onto its first; an element holding both
    // becomes a removal marker (code 2, no nodes).
    const auto replaceFunc = [](MeshT& mesh, const std::shared_ptr<EdgeTopology>& edge) {
        NodeTopology* node1 = edge->get_connectivity()[0];
        NodeTopology* node2 = edge->get_connectivity()[1];
        const std::vector<ElementT*> parents(mesh.get_parent_elements_of_node(node2).begin(),
                                             mesh.get_parent_elements_of_node(node2).end());
        for (ElementT* element : parents) {
            if (element->has_node(node1) && element->has_node(node2)) {
                element->initialize(GeomType::POLYGON, {}, false, false);
            } else {
                element->replace_node(node2, node1);
            }
        }
        mesh.adjust_parents_for_node_removal(node2, node1);
    };

    // Each mapped edge once, by the list positions of its A end nodes (lower, then higher); of several
    // B records of one edge the first in the order of their B end nodes' positions stands for it.
    std::unordered_map<const NodeTopology*, std::size_t> positionA;
    std::unordered_map<const NodeTopology*, std::size_t> positionB;
    for (const auto& node : surfaceA.get_nodes()) {
        positionA.emplace(node.get(), positionA.size());
    }
    for (const auto& node : surfaceB.get_nodes()) {
        positionB.emplace(node.get(), positionB.size());
    }
    struct Visit {
        std::pair<std::size_t, std::size_t> nodesB;
        std::shared_ptr<EdgeTopology> edgeA;
        std::shared_ptr<EdgeTopology> edgeB;
    };
    std::map<std::pair<std::size_t, std::size_t>, Visit> visits;
    for (const auto& [edgeB, edgeA] : pair.edges) {
        const auto& nodesA = edgeA->get_connectivity();
        const auto& nodesB = edgeB->get_connectivity();
        const std::pair<std::size_t, std::size_t> keyA =
            std::minmax(positionA.at(nodesA.front()), positionA.at(nodesA.back()));
        const std::pair<std::size_t, std::size_t> keyB =
            std::minmax(positionB.at(nodesB.front()), positionB.at(nodesB.back()));
        const auto [entry, added] = visits.try_emplace(keyA, Visit{keyB, edgeA, edgeB});
        if (!added && keyB < entry->second.nodesB) {
            entry->second = Visit{keyB, edgeA, edgeB};
        }
    }

    // The triangles as they came in, to start again from.
    std::unordered_map<const ElementT*, Corners> originalA;
    std::unordered_map<const ElementT*, Corners> originalB;
    for (const auto& element : surfaceA.get_elements()) {
        originalA.emplace(element.get(), corners_of(element.get()));
    }
    for (const auto& element : surfaceB.get_elements()) {
        originalB.emplace(element.get(), corners_of(element.get()));
    }
    std::set<const ElementT*> movedA;
    std::set<const ElementT*> movedB;

    // The visits read the twins through this map, not through the file-local record around it, so that
    // the lambda below (in a template of the library's namespace) holds no file-local type.
    const std::unordered_map<const NodeTopology*, NodeTopology*>& twinInA = pair.twinInA;

    enum class Outcome { NotShort, Collapsed, Skipped, Deferred };
    // One visit: collapse the edge in both surfaces, or say why not. With `guarded` set, a collapse that
    // would make either surface cross itself or leave a needle in it is deferred.
    const auto attempt = [&](const Visit& visit, bool guarded) {
        const std::shared_ptr<EdgeTopology>& edgeA = visit.edgeA;
        const std::shared_ptr<EdgeTopology>& edgeB = visit.edgeB;
        if (!(edgeB->get_length() < threshold)) {
            return Outcome::NotShort;
        }
        NodeTopology* keptA = edgeA->get_connectivity()[0];
        NodeTopology* removedA = edgeA->get_connectivity()[1];
        NodeTopology* keptB = nullptr;
        NodeTopology* removedB = nullptr;
        for (NodeTopology* node : edgeB->get_connectivity()) {
            const NodeTopology* twin = twinInA.at(node);
            if (twin == keptA) {
                keptB = node;
            } else if (twin == removedA) {
                removedB = node;
            }
        }
        if (keptB == nullptr || removedB == nullptr || !collapse_allowed(surfaceA, keptA, removedA) ||
            !collapse_allowed(surfaceB, keptB, removedB)) {
            return Outcome::Skipped;
        }
        const PairedCollapse inA{keptA, removedA, keptB, removedB};
        const PairedCollapse inB{keptB, removedB, keptA, removedA};
        if (guarded &&
            (collapse_spoils(surfaceA, keptA, removedA) || collapse_spoils(surfaceB, keptB, removedB) ||
             collapse_crosses_other(surfaceA, surfaceB, inA) ||
             collapse_crosses_other(surfaceB, surfaceA, inB) ||
             collapse_breaks_contact(surfaceA, surfaceB, inA))) {
            return Outcome::Deferred;
        }
        for (const ElementT* e : moving_triangles(surfaceA, keptA, removedA)) {
            movedA.insert(e);
        }
        for (const ElementT* e : moving_triangles(surfaceB, keptB, removedB)) {
            movedB.insert(e);
        }
        replaceFunc(surfaceA, edgeA);
        replaceFunc(surfaceB, std::make_shared<EdgeTopology>(EdgeGeomType::EDGE_2N,
                                                             std::vector<NodeTopology*>{keptB, removedB}));
        return Outcome::Collapsed;
    };

    // Every visit in order. Guarded, the deferred visits are tried again, in order, for as long as one
    // of them goes through; those left are skipped.
    const auto collapseAll = [&](bool guarded) {
        CollapseCounts counts;
        std::vector<const Visit*> deferred;
        for (const auto& [key, visit] : visits) {
            const Outcome outcome = attempt(visit, guarded);
            counts.collapsed += outcome == Outcome::Collapsed ? 1 : 0;
            counts.skipped += outcome == Outcome::Skipped ? 1 : 0;
            if (outcome == Outcome::Deferred) {
                deferred.push_back(&visit);
            }
        }
        for (bool progress = true; progress;) {
            progress = false;
            std::vector<const Visit*> still;
            for (const Visit* visit : deferred) {
                const Outcome outcome = attempt(*visit, guarded);
                if (outcome == Outcome::Deferred) {
                    still.push_back(visit);
                    continue;
                }
                counts.collapsed += outcome == Outcome::Collapsed ? 1 : 0;
                counts.skipped += outcome == Outcome::Skipped ? 1 : 0;
                progress = true;
            }
            deferred = std::move(still);
        }
        counts.skipped += deferred.size();
        return counts;
    };

    // The collapses as they come first. Where that leaves a moved triangle crossing another of either
    // surface (a thin piece folded over) or a needle, or the two surfaces crossing, overlapping or
    // touching along an edge alone, both surfaces start again from their triangles as they came in, and
    // every collapse that would do one of these waits until the others are done.
    CollapseCounts counts = collapseAll(false);
    if (collapses_spoiled(surfaceA, movedA, originalA) || collapses_spoiled(surfaceB, movedB, originalB) ||
        collapses_cross_other(surfaceA, movedA, originalA, surfaceB, originalB) ||
        collapses_cross_other(surfaceB, movedB, originalB, surfaceA, originalA) ||
        contact_broken(surfaceA, surfaceB)) {
        for (auto* mesh : {&surfaceA, &surfaceB}) {
            const auto& original = mesh == &surfaceA ? originalA : originalB;
            for (const auto& element : mesh->get_elements()) {
                const Corners& c = original.at(element.get());
                element->initialize(GeomType::T2D3N, {c[0], c[1], c[2]}, false, false);
            }
            mesh->update_parents();
        }
        counts = collapseAll(true);
    }

    const auto removeMarked = [](MeshT& mesh) {
        mesh.remove_element_if([](const auto& e) { return is_removed(e.get()); });
        // The lists still name the removed elements: mark them out of date.
        mesh.clear_derived_data();
    };
    removeMarked(surfaceA);
    removeMarked(surfaceB);
    if (!is_closed_surface(surfaceA)) {
        ORVIK_THROW(ERR_GENERAL, "Surface A is not closed after collapsing short shared edges.");
    }
    if (!is_closed_surface(surfaceB)) {
        ORVIK_THROW(ERR_GENERAL, "Surface B is not closed after collapsing short shared edges.");
    }
    return counts;
}

// ---- instantiations for the two mesh forms ----------------------------------------------------------------

#define ORVIK_INSTANTIATE_MESH_BOOLEAN(MeshT)                                                                \
    template OrvikKerf::KerfSurfaceMesh get_kerf_mesh<MeshT>(MeshT&);                                        \
    template void set_mesh_from_kerf_mesh<MeshT>(const OrvikKerf::KerfSurfaceMesh&, MeshT&);                 \
    template void surface_diff<MeshT>(MeshT&, MeshT&, MeshT&);                                               \
    template void surface_diff_compatible<MeshT>(MeshT&, MeshT&, bool);                                      \
    template DifferencePair difference_pair_of<MeshT>(MeshT&, MeshT&);                                       \
    template void take_difference_pair<MeshT>(const DifferencePair&, MeshT&, MeshT&, bool);                  \
    template BtoAEdgeMap get_edge_map_for_mesh_pair<MeshT>(MeshT&, MeshT&);                                  \
    template void get_edge_length_statistics<MeshT>(MeshT&, double&, double&, double&, double&);             \
    template CollapseCounts collapse_short_mapped_edges<MeshT>(MeshT&, MeshT&, double);

ORVIK_INSTANTIATE_MESH_BOOLEAN(StandardMesh)
ORVIK_INSTANTIATE_MESH_BOOLEAN(FMMesh)

#undef ORVIK_INSTANTIATE_MESH_BOOLEAN

} // namespace OrvikMesh
