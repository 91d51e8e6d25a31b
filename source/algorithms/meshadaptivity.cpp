#include "source/algorithms/meshadaptivity.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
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
// The elements of a mesh in list order.
template <class NodeT, class ElementT>
std::vector<const ElementT*> element_list(const Mesh<NodeT, ElementT>& mesh) {
    std::vector<const ElementT*> elements;
    elements.reserve(mesh.get_num_elements());
    for (const auto& element : mesh.get_elements()) {
        elements.push_back(element.get());
    }
    return elements;
}

// The cut of the given elements (a mesh's, in list order, or those of them that the plane can reach).
template <class NodeT, class ElementT>
Mesh<NodeT, ElementT>
slice_triangles(const std::vector<const ElementT*>& elements, const std::vector<double>& planePoint,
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
        for (const ElementT* element : elements) {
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

    for (const ElementT* element : elements) {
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
    return detail::slice_triangles<NodeT, ElementT>(detail::element_list(mesh), planePoint, planeNormal,
                                                    false, "slice_triangle_surface_mesh");
}

template <class NodeT, class ElementT>
Mesh<NodeT, ElementT> slice_triangle_surface_loops(const Mesh<NodeT, ElementT>& mesh,
                                                   const std::vector<double>& planePoint,
                                                   const std::vector<double>& planeNormal) {
    return detail::slice_triangles<NodeT, ElementT>(detail::element_list(mesh), planePoint, planeNormal, true,
                                                    "slice_triangle_surface_loops");
}

namespace detail {

// Whether the plane through planePoint with normal planeNormal can be met by a triangle inside the
// box [lower, upper], as slice_triangles measures nodes: false only when every node in the box has a
// signed distance of at least the on-plane tolerance, all of one sign. The distance is taken at the
// box corner nearest the plane's side in question, summed as slice_triangles sums it; its rounding
// error, and that of every node's distance, is far below 1e-12 times the sum of the magnitudes of
// the terms, which is allowed on top of the tolerance.
bool plane_may_meet_box(const double* lower, const double* upper, const std::vector<double>& planePoint,
                        const std::vector<double>& planeNormal) {
    constexpr double kOnPlaneTolerance = 1e-14;
    double nearest = 0.0;  // normal . (corner of least distance - planePoint)
    double farthest = 0.0; // normal . (corner of greatest distance - planePoint)
    double magnitudes = 0.0;
    for (std::size_t k = 0; k < 3; ++k) {
        const double n = planeNormal[k];
        const double toLower = lower[k] - planePoint[k];
        const double toUpper = upper[k] - planePoint[k];
        nearest += n * (n >= 0.0 ? toLower : toUpper);
        farthest += n * (n >= 0.0 ? toUpper : toLower);
        magnitudes += std::fabs(n) * std::max(std::fabs(toLower), std::fabs(toUpper));
    }
    const double margin = kOnPlaneTolerance + 1e-12 * magnitudes;
    if (!std::isfinite(margin) || !std::isfinite(nearest) || !std::isfinite(farthest)) {
        return true;
    }
    return !(nearest > margin || farthest < -margin);
}

} // namespace detail

template <class NodeT, class ElementT>
TriangleSurfaceSlicer<NodeT, ElementT>::TriangleSurfaceSlicer(const Mesh<NodeT, ElementT>& mesh)
    : m_elements(detail::element_list(mesh)) {
    // Per triangle: lower x, y, z, upper x, y, z.
    m_triangleBoxes.reserve(6 * m_elements.size());
    for (const ElementT* element : m_elements) {
        const auto& conn = element->get_connectivity();
        if (element->get_type() != GeomType::T2D3N || conn.size() != 3) {
            return;
        }
        double box[6];
        for (std::size_t k = 0; k < 3; ++k) {
            box[k] = std::numeric_limits<double>::infinity();
            box[3 + k] = -std::numeric_limits<double>::infinity();
        }
        for (const NodeTopology* node : conn) {
            const std::vector<double>& x = node->get_coords();
            if (x.size() != 3) {
                return;
            }
            for (std::size_t k = 0; k < 3; ++k) {
                if (!std::isfinite(x[k])) {
                    return;
                }
                box[k] = std::min(box[k], x[k]);
                box[3 + k] = std::max(box[3 + k], x[k]);
            }
        }
        m_triangleBoxes.insert(m_triangleBoxes.end(), box, box + 6);
    }
    m_order.resize(m_elements.size());
    for (std::size_t i = 0; i < m_order.size(); ++i) {
        m_order[i] = i;
    }
    if (!m_order.empty()) {
        m_boxes.reserve(2 * m_order.size());
        m_boxes.resize(1);
        build(0, 0, m_order.size());
    }
    m_indexed = true;
}

template <class NodeT, class ElementT>
double TriangleSurfaceSlicer<NodeT, ElementT>::centre(std::size_t i, std::size_t k) const {
    return 0.5 * m_triangleBoxes[6 * i + k] + 0.5 * m_triangleBoxes[6 * i + 3 + k];
}

template <class NodeT, class ElementT>
void TriangleSurfaceSlicer<NodeT, ElementT>::build(std::size_t index, std::size_t first, std::size_t count) {
    constexpr std::size_t kLeafSize = 4;
    Box box;
    for (std::size_t k = 0; k < 3; ++k) {
        box.lower[k] = std::numeric_limits<double>::infinity();
        box.upper[k] = -std::numeric_limits<double>::infinity();
    }
    double centreLower[3] = {box.lower[0], box.lower[1], box.lower[2]};
    double centreUpper[3] = {box.upper[0], box.upper[1], box.upper[2]};
    for (std::size_t i = first; i < first + count; ++i) {
        const double* t = &m_triangleBoxes[6 * m_order[i]];
        for (std::size_t k = 0; k < 3; ++k) {
            box.lower[k] = std::min(box.lower[k], t[k]);
            box.upper[k] = std::max(box.upper[k], t[3 + k]);
            centreLower[k] = std::min(centreLower[k], centre(m_order[i], k));
            centreUpper[k] = std::max(centreUpper[k], centre(m_order[i], k));
        }
    }
    box.first = first;
    box.count = count;
    if (count <= kLeafSize) {
        m_boxes[index] = box;
        return;
    }
    // Split at the median centre along the axis over which the centres spread most (ties by position,
    // so the tree depends on the surface alone).
    std::size_t axis = 0;
    for (std::size_t k = 1; k < 3; ++k) {
        if (centreUpper[k] - centreLower[k] > centreUpper[axis] - centreLower[axis]) {
            axis = k;
        }
    }
    const auto begin = m_order.begin() + static_cast<std::ptrdiff_t>(first);
    const std::size_t half = count / 2;
    std::nth_element(begin, begin + static_cast<std::ptrdiff_t>(half),
                     begin + static_cast<std::ptrdiff_t>(count), [&](std::size_t a, std::size_t b) {
                         const double ca = centre(a, axis);
                         const double cb = centre(b, axis);
                         return ca < cb || (ca == cb && a < b);
                     });
    box.count = 0;
    box.children = m_boxes.size();
    m_boxes[index] = box;
    m_boxes.resize(m_boxes.size() + 2);
    build(box.children, first, half);
    build(box.children + 1, first + half, count - half);
}

template <class NodeT, class ElementT>
std::vector<std::size_t>
TriangleSurfaceSlicer<NodeT, ElementT>::candidates(const std::vector<double>& planePoint,
                                                   const std::vector<double>& planeNormal) const {
    std::vector<std::size_t> found;
    if (!m_indexed || planePoint.size() != 3 || planeNormal.size() != 3) {
        found.resize(m_elements.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            found[i] = i;
        }
        return found;
    }
    if (m_boxes.empty()) {
        return found;
    }
    std::vector<std::size_t> pending{0};
    while (!pending.empty()) {
        const Box& box = m_boxes[pending.back()];
        pending.pop_back();
        if (!detail::plane_may_meet_box(box.lower, box.upper, planePoint, planeNormal)) {
            continue;
        }
        if (box.count == 0) {
            pending.push_back(box.children + 1);
            pending.push_back(box.children);
            continue;
        }
        for (std::size_t i = box.first; i < box.first + box.count; ++i) {
            const double* t = &m_triangleBoxes[6 * m_order[i]];
            if (detail::plane_may_meet_box(t, t + 3, planePoint, planeNormal)) {
                found.push_back(m_order[i]);
            }
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

template <class NodeT, class ElementT>
Mesh<NodeT, ElementT>
TriangleSurfaceSlicer<NodeT, ElementT>::loops(const std::vector<double>& planePoint,
                                              const std::vector<double>& planeNormal) const {
    std::vector<const ElementT*> visited;
    const std::vector<std::size_t> positions = candidates(planePoint, planeNormal);
    visited.reserve(positions.size());
    for (const std::size_t i : positions) {
        visited.push_back(m_elements[i]);
    }
    return detail::slice_triangles<NodeT, ElementT>(visited, planePoint, planeNormal, true,
                                                    "slice_triangle_surface_loops");
}

// ---- instantiations for the two mesh forms -------------------------------------------------------------

#define ORVIK_INSTANTIATE_MESH_ADAPTIVITY(MeshT)                                                             \
    template class TriangleSurfaceSlicer<NodeTopology, typename MeshT::ElementType>;                         \
    template MeshT slice_triangle_surface_mesh(const MeshT& mesh, const std::vector<double>& planePoint,     \
                                               const std::vector<double>& planeNormal);                      \
    template MeshT slice_triangle_surface_loops(const MeshT& mesh, const std::vector<double>& planePoint,    \
                                                const std::vector<double>& planeNormal);

ORVIK_INSTANTIATE_MESH_ADAPTIVITY(StandardMesh)
ORVIK_INSTANTIATE_MESH_ADAPTIVITY(FMMesh)

#undef ORVIK_INSTANTIATE_MESH_ADAPTIVITY

} // namespace OrvikMesh
