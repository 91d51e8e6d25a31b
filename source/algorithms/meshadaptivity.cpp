#include "source/algorithms/meshadaptivity.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "common/utility/orvikexception.h"
#include "source/misc/geometry.h"
#include "source/misc/utility.h"
#include "source/topology/geomtypes.h"
#include "source/topology/mesh.h"

namespace OrvikMesh {

namespace detail {

// The cut of slice_triangle_surface_mesh; with shareNodes, one result node per input node on the plane
// and per crossed input edge (see slice_triangle_surface_loops).
template <class NodeT, class ElementT>
Mesh<NodeT, ElementT>
slice_triangles(const Mesh<NodeT, ElementT>& mesh, const std::vector<double>& planePoint,
                const std::vector<double>& planeNormal, bool shareNodes, const char* function) {
    constexpr double kOnPlaneTolerance = 1e-14;
    if (magnitude(planeNormal) == 0.0) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                    "Cannot slice with a plane normal of zero length.", .function = function);
    }
    Mesh<NodeT, ElementT> result;
    std::set<std::pair<const NodeTopology*, const NodeTopology*>> edgesInPlane;
    // With shareNodes: the result node of each input node on the plane and of each crossed input edge
    // (keyed by its two end nodes in the order of first_end).
    std::map<const NodeTopology*, NodeTopology*> vertexNodes;
    std::map<std::pair<const NodeTopology*, const NodeTopology*>, NodeTopology*> crossingNodes;

    const auto add_line = [&result](NodeTopology* a, NodeTopology* b) {
        result.add_element()->initialize(GeomType::L1D2N, {a, b}, false, false);
    };
    // Emits the in-plane edge between input nodes a and b (result copies ra, rb) unless already done.
    const auto add_edge_in_plane = [&](const NodeTopology* a, const NodeTopology* b, NodeTopology* ra,
                                       NodeTopology* rb) {
        const auto key = a < b ? std::make_pair(a, b) : std::make_pair(b, a);
        if (edgesInPlane.insert(key).second) {
            add_line(ra, rb);
        }
    };
    // normal . (p - planePoint), summed in coordinate order as dot_product(normal, subtract_vec(p,
    // planePoint)) sums it, without the vectors; sizes that differ throw those functions' error.
    const auto signed_distance = [&](const std::vector<double>& p) {
        if (p.size() != planePoint.size() || planeNormal.size() != p.size()) {
            return dot_product(planeNormal, subtract_vec(p, planePoint));
        }
        double sum = 0.0;
        for (std::size_t k = 0; k < p.size(); ++k) {
            sum += planeNormal[k] * (p[k] - planePoint[k]);
        }
        return sum;
    };
    // The result node of input node v on the plane.
    const auto vertex_node = [&](const NodeTopology* v) {
        if (!shareNodes) {
            return result.add_node(v->get_coords());
        }
        NodeTopology*& node = vertexNodes[v];
        if (node == nullptr) {
            node = result.add_node(v->get_coords());
        }
        return node;
    };
    // The crossing point of the edge a-b whose ends lie strictly on opposite sides, as a result node.
    // The point is computed from the ends in one order that depends only on the nodes (number, then
    // coordinates), never on where they lie in memory, so every run gives the same bits.
    const auto first_end = [](const NodeTopology* a, const NodeTopology* b) {
        if (a->get_number() != b->get_number()) {
            return a->get_number() < b->get_number();
        }
        const std::vector<double>& ca = a->get_coords();
        const std::vector<double>& cb = b->get_coords();
        return std::lexicographical_compare(ca.begin(), ca.end(), cb.begin(), cb.end());
    };
    const auto add_crossing = [&](const NodeTopology* a, const NodeTopology* b, double da, double db) {
        if (first_end(b, a)) {
            std::swap(a, b);
            std::swap(da, db);
        }
        NodeTopology** shared = nullptr;
        if (shareNodes) {
            shared = &crossingNodes[std::make_pair(a, b)];
            if (*shared != nullptr) {
                return *shared;
            }
        }
        std::vector<double> hit;
        if (!intersect_segment_with_plane(a->get_coords(), b->get_coords(), planePoint, planeNormal, true,
                                          hit)) {
            // Rounding put the parameter just outside the edge: the crossing is at the nearer end.
            hit = std::abs(da) <= std::abs(db) ? a->get_coords() : b->get_coords();
        }
        NodeTopology* node = result.add_node(std::move(hit));
        if (shared != nullptr) {
            *shared = node;
        }
        return node;
    };

    // With shareNodes: the edges held by two triangles that both lie in the plane. Such an edge lies
    // inside a flat piece of the surface in the plane (an end cap cut in its own plane), not on the
    // outline of that piece, so it is no part of the loop around it and is left out.
    std::set<std::pair<const NodeTopology*, const NodeTopology*>> edgesInsideFlatPieces;
    if (shareNodes) {
        std::set<std::pair<const NodeTopology*, const NodeTopology*>> flatEdges;
        for (const auto& element : mesh.get_elements()) {
            const auto& conn = element->get_connectivity();
            if (element->get_type() != GeomType::T2D3N || conn.size() != 3) {
                continue;
            }
            bool flat = true;
            for (int i = 0; i < 3 && flat; ++i) {
                flat = std::fabs(signed_distance(conn[i]->get_coords())) < kOnPlaneTolerance;
            }
            for (int i = 0; flat && i < 3; ++i) {
                const NodeTopology* a = conn[i];
                const NodeTopology* b = conn[(i + 1) % 3];
                const auto key = a < b ? std::make_pair(a, b) : std::make_pair(b, a);
                if (!flatEdges.insert(key).second) {
                    edgesInsideFlatPieces.insert(key);
                }
            }
        }
    }

    for (const auto& element : mesh.get_elements()) {
        if (element->get_type() != GeomType::T2D3N) {
            ORVIK_THROW(OrvikErrorCode::ERR_GENERAL,
                        "This algorithm only works on triangular surface meshes.", .function = function);
        }
        const auto& conn = element->get_connectivity();
        double d[3];
        int onPlaneIndices[3];
        NodeTopology* newNodes[3];
        int numOnPlane = 0;
        for (int i = 0; i < 3; ++i) {
            const std::vector<double>& p = conn[i]->get_coords();
            d[i] = signed_distance(p);
            // The same value is_on_plane measures against the tolerance.
            if (std::fabs(d[i]) < kOnPlaneTolerance) {
                onPlaneIndices[numOnPlane] = i;
                newNodes[numOnPlane] = vertex_node(conn[i]);
                ++numOnPlane;
            }
        }
        const auto opposite_sides = [&d](int i, int j) {
            return (d[i] < 0.0 && d[j] > 0.0) || (d[i] > 0.0 && d[j] < 0.0);
        };

        switch (numOnPlane) {
        case 3:
            for (int i = 0; i < 3; ++i) {
                const int j = (i + 1) % 3;
                const auto key =
                    conn[i] < conn[j] ? std::make_pair(conn[i], conn[j]) : std::make_pair(conn[j], conn[i]);
                if (!edgesInsideFlatPieces.contains(key)) {
                    add_edge_in_plane(conn[i], conn[j], newNodes[i], newNodes[j]);
                }
            }
            break;
        case 2:
            add_edge_in_plane(conn[onPlaneIndices[0]], conn[onPlaneIndices[1]], newNodes[0], newNodes[1]);
            break;
        case 1: {
            const int v = onPlaneIndices[0];
            const int a = (v + 1) % 3;
            const int b = (v + 2) % 3;
            if (opposite_sides(a, b)) {
                add_line(newNodes[0], add_crossing(conn[a], conn[b], d[a], d[b]));
            }
            break;
        }
        default: {
            NodeTopology* hits[3];
            int numHits = 0;
            for (int i = 0; i < 3; ++i) {
                const int j = (i + 1) % 3;
                if (opposite_sides(i, j)) {
                    hits[numHits++] = add_crossing(conn[i], conn[j], d[i], d[j]);
                }
            }
            if (numHits == 2) {
                add_line(hits[0], hits[1]);
            }
            break;
        }
        }
    }
    return result;
}

} // namespace detail

template <class NodeT, class ElementT>
Mesh<NodeT, ElementT> slice_triangle_surface_mesh(const Mesh<NodeT, ElementT>& mesh,
                                                  const std::vector<double>& planePoint,
                                                  const std::vector<double>& planeNormal) {
    return detail::slice_triangles(mesh, planePoint, planeNormal, false, "slice_triangle_surface_mesh");
}

template <class NodeT, class ElementT>
Mesh<NodeT, ElementT> slice_triangle_surface_loops(const Mesh<NodeT, ElementT>& mesh,
                                                   const std::vector<double>& planePoint,
                                                   const std::vector<double>& planeNormal) {
    return detail::slice_triangles(mesh, planePoint, planeNormal, true, "slice_triangle_surface_loops");
}

// The two mesh forms.
template Mesh<NodeTopology, ElementTopology>
slice_triangle_surface_mesh(const Mesh<NodeTopology, ElementTopology>& mesh,
                            const std::vector<double>& planePoint, const std::vector<double>& planeNormal);
template Mesh<NodeTopology, FMElementTopology>
slice_triangle_surface_mesh(const Mesh<NodeTopology, FMElementTopology>& mesh,
                            const std::vector<double>& planePoint, const std::vector<double>& planeNormal);
template Mesh<NodeTopology, ElementTopology>
slice_triangle_surface_loops(const Mesh<NodeTopology, ElementTopology>& mesh,
                             const std::vector<double>& planePoint, const std::vector<double>& planeNormal);
template Mesh<NodeTopology, FMElementTopology>
slice_triangle_surface_loops(const Mesh<NodeTopology, FMElementTopology>& mesh,
                             const std::vector<double>& planePoint, const std::vector<double>& planeNormal);

} // namespace OrvikMesh
