// Cutting a 2-D element along a straight line into a submesh, and the segment/edge kernels behind it.
// Part of the mesh adaptivity family gathered by source/algorithms/meshadaptivity.h.
//
//   IntersectionInfo<MeshT>
//     One crossing of a cut line with an element edge: `crossing` (the crossing type and the crossing
//     point; the point is empty for type 1), `edge` (one of the element's cached edges) and `node` (the
//     node crossed, type 3 only, else null). Crossing types: 1 the edge lies on the line, 2 the line
//     crosses the edge strictly between its ends, 3 the line passes through an end node of the edge.
//     Ordered by `crossing` (type, then the point lexicographically, exact comparison), so a set holds
//     one entry per (type, point): a line through a corner keeps the entry of the first edge (in the
//     element's edge order) at that corner.
//
//   intersect_line_with_edge(A, B, P0, P1, point) -> 0, 1, 2, 4 or 5
//     The unbounded line through A and B against the edge P0-P1, in the x-y plane, with tol = the node
//     tolerance (for lengths and for the edge parameter alike): edge parallel to the line, 1 when P0 is
//     on it, else 0; otherwise the crossing parameter t along the edge: tol < t < 1 - tol gives 2 and the
//     point P0 + t (P1 - P0) (all components of P0 and P1); |t| < tol gives 4 and P0; |t - 1| < tol gives
//     5 and P1; else 0. `point` is written only when a point is found. Throws
//     ERR_PARAMETER_INVALID_VALUE for a point with fewer than two coordinates, or when A and B coincide in
//     x and y (the line has no direction).
//
//   get_edge_intersections(element, A, B) -> std::set<IntersectionInfo>
//     The kernel over the element's edges in order (between the edge's end nodes); kernel results 4 and
//     5 are stored as type 3 with the node crossed, 0 is skipped. An equal entry already in the set wins.
//
//   create_submesh(element, crossings, allowBoundarySteiner, areaFactor) -> MeshT
//     A new 2-D mesh of T2D3N triangles (nodes x, y) covering the linear 2-D element: the element's
//     outline with the crossing points inserted, and with two crossings the cut from one crossing to the
//     other through their midpoint as two constrained segments, triangulated (triangulate_planar_graph:
//     minimum angle 28.6 degrees, maximum area areaFactor x (longest element edge)^2, boundary points
//     added only when allowBoundarySteiner). Every triangle takes the element's domain. The triangles on
//     the two sides of the cut are then separated (insert_cracks over the pairs of triangles holding the
//     cut's lines): the midpoint, and any point the triangulator put on the cut, is duplicated; the two
//     crossings are the crack tips and are not. Triangulation numbers are kept; the crack's new nodes
//     follow at the end of the node list with the next numbers. No crossing, or a single crossing
//     through a corner, gives an empty mesh; a single crossing inside an edge gives a submesh with that
//     point on the outline and no cut. The element and its mesh are not changed.
//     Throws ERR_GENERAL "This method only works for linear elements."; ERR_LOGIC_GENERAL "Did not expect
//     three interesection for a line in a 2D element. Check the element <number>" for three or more
//     crossings; ERR_NOT_IMPLEMENTED "The case of parallel overlapping intersection needs to be
//     implemented." for a single crossing of type 1. Exceptions of the triangulator, the face pairing and
//     the crack insertion pass through.
//
//   segment_intersects_edge(S0, S1, E0, E1, intersections) -> 0 none, 1 overlap, 2 crossing
//     3-D segment S0-S1 against edge E0-E1 (three coordinates each), tolerance 1e-14. The end points
//     lying on the other segment (is_on_segment: S0, S1 on the edge, then E0, E1 on the segment) are
//     appended to `intersections`; exactly two of them: 1. Otherwise the closest points of the two lines
//     (parameters mua on the segment, mub on the edge); both in [0, 1] and the points within 1e-14 of
//     each other: the segment's point is appended and 2; else 0. Throws ERR_GENERAL "Edge too short to
//     compute intersection", "Segment too short to compute intersection" or "Denominator too small to
//     compute intersection" (parallel lines, e.g. identical segments).
//
// Failures are OrvikException with the file "source/algorithms/meshadaptivity", an empty class name and
// the operation's name.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/utility/orvikexception.h"
#include "source/algorithms/crackinsertion.h"
#include "source/algorithms/meshcreation.h"
#include "source/algorithms/meshsearch.h"
#include "source/misc/comparators.h"
#include "source/misc/geometry.h"
#include "source/misc/utility.h"
#include "source/topology/edgetopology.h"
#include "source/topology/facetopology.h"
#include "source/topology/mesh.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

// Crossing types of a cut line with an element edge.
inline constexpr std::uint16_t kNoIntersection = 0;
inline constexpr std::uint16_t kParallelOverlapIntersection = 1;
inline constexpr std::uint16_t kInteriorIntersection = 2;
inline constexpr std::uint16_t kNodeIntersection = 3;
inline constexpr std::uint16_t kFirstNodeIntersection = 4;
inline constexpr std::uint16_t kSecondNodeIntersection = 5;

template <class MeshT>
struct IntersectionInfo {
    std::pair<std::uint16_t, std::vector<double>> crossing{kNoIntersection, {}};
    EdgeTopology* edge = nullptr;
    NodeTopology* node = nullptr;

    bool operator<(const IntersectionInfo& other) const { return crossing < other.crossing; }
};

namespace detail {} // namespace detail

inline std::uint16_t intersect_line_with_edge(const std::vector<double>& lineStart,
                                              const std::vector<double>& lineEnd,
                                              const std::vector<double>& edgeStart,
                                              const std::vector<double>& edgeEnd,
                                              std::vector<double>& intersection) {
    for (const auto* p : {&lineStart, &lineEnd, &edgeStart, &edgeEnd}) {
        if (p->size() < 2) {
            ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                        "Line and edge points need at least two coordinates.",
                        .file = "source/algorithms/meshadaptivity", .function = "intersect_line_with_edge");
        }
    }
    const double tol = NodeTopology::get_tolerance();
    const double d[2] = {lineEnd[0] - lineStart[0], lineEnd[1] - lineStart[1]};
    if (d[0] == 0.0 && d[1] == 0.0) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "The cut line needs two distinct points.",
                    .file = "source/algorithms/meshadaptivity", .function = "intersect_line_with_edge");
    }
    const double e[2] = {edgeEnd[0] - edgeStart[0], edgeEnd[1] - edgeStart[1]};
    const double w[2] = {edgeStart[0] - lineStart[0], edgeStart[1] - lineStart[1]};
    // perp(v) = (v[1], -v[0])
    const double b = d[1] * e[0] - d[0] * e[1];
    if (std::fabs(b) < tol) {
        return std::fabs(w[1] * d[0] - w[0] * d[1]) < tol ? kParallelOverlapIntersection : kNoIntersection;
    }
    const double t = -(d[1] * w[0] - d[0] * w[1]) / b;
    if (tol < t && t < 1.0 - tol) {
        std::vector<double> point = edgeStart;
        const std::size_t n = std::min(edgeStart.size(), edgeEnd.size());
        point.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            point[i] = edgeStart[i] + t * (edgeEnd[i] - edgeStart[i]);
        }
        intersection = std::move(point);
        return kInteriorIntersection;
    }
    if (std::fabs(t) < tol) {
        intersection = edgeStart;
        return kFirstNodeIntersection;
    }
    if (std::fabs(t - 1.0) < tol) {
        intersection = edgeEnd;
        return kSecondNodeIntersection;
    }
    return kNoIntersection;
}

template <class ElementT, class MeshT = Mesh<NodeTopology, ElementT>>
std::set<IntersectionInfo<MeshT>> get_edge_intersections(ElementT* element,
                                                         const std::vector<double>& lineStart,
                                                         const std::vector<double>& lineEnd) {
    std::set<IntersectionInfo<MeshT>> result;
    for (const auto& edge : element->get_edges()) {
        NodeTopology* first = edge->get_connectivity().front();
        NodeTopology* last = edge->get_connectivity().back();
        std::vector<double> point;
        const std::uint16_t type =
            intersect_line_with_edge(lineStart, lineEnd, first->get_coords(), last->get_coords(), point);
        if (type == kNoIntersection) {
            continue;
        }
        IntersectionInfo<MeshT> info;
        info.edge = edge.get();
        if (type == kFirstNodeIntersection || type == kSecondNodeIntersection) {
            info.node = type == kFirstNodeIntersection ? first : last;
            info.crossing = {kNodeIntersection, std::move(point)};
        } else {
            info.crossing = {type, std::move(point)};
        }
        result.insert(std::move(info));
    }
    return result;
}

template <class ElementT, class MeshT = Mesh<NodeTopology, ElementT>>
MeshT create_submesh(ElementT* element, const std::set<IntersectionInfo<MeshT>>& crossings,
                     bool allowBoundarySteiner, double areaFactor) {
    constexpr const char* kFunction = "create_submesh";
    if (!element->is_linear()) {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "This method only works for linear elements.",
                    .file = "source/algorithms/meshadaptivity", .function = kFunction);
    }
    if (crossings.size() >= 3) {
        ORVIK_THROW(OrvikErrorCode::ERR_LOGIC_GENERAL,
                    "Did not expect three interesection for a line in a 2D element. Check the "
                    "element " +
                        std::to_string(element->get_number()),
                    .file = "source/algorithms/meshadaptivity", .function = kFunction);
    }
    MeshT subMesh;
    if (crossings.empty()) {
        return subMesh;
    }
    if (crossings.size() == 1) {
        const std::uint16_t type = crossings.begin()->crossing.first;
        if (type == kNodeIntersection) {
            return subMesh;
        }
        if (type == kParallelOverlapIntersection) {
            ORVIK_THROW(OrvikErrorCode::ERR_NOT_IMPLEMENTED,
                        "The case of parallel overlapping intersection needs to be implemented.",
                        .file = "source/algorithms/meshadaptivity", .function = kFunction);
        }
    }

    double maxEdge = 0.0;
    for (const auto& edge : element->get_edges()) {
        maxEdge = std::max(maxEdge, edge->get_length());
    }
    std::map<const EdgeTopology*, const IntersectionInfo<MeshT>*> edgeToIntersectionMap;
    for (const auto& info : crossings) {
        if (info.crossing.first == kInteriorIntersection || info.crossing.first == kNodeIntersection) {
            edgeToIntersectionMap[info.edge] = &info;
        }
    }

    // The outline with the crossing points, as a planar straight-line graph.
    std::vector<std::vector<double>> boundaryCoords;
    std::map<const NodeTopology*, int> nodesToIndexMap;
    std::vector<int> intersectionIndices;
    std::vector<std::vector<int>> boundarySegments;
    const auto index_of = [&](const NodeTopology* node) {
        const auto [it, inserted] = nodesToIndexMap.emplace(node, static_cast<int>(boundaryCoords.size()));
        if (inserted) {
            boundaryCoords.push_back(node->get_coords());
        }
        return it->second;
    };
    for (const auto& edge : element->get_edges()) {
        const int i0 = index_of(edge->get_connectivity().front());
        const int i1 = index_of(edge->get_connectivity().back());
        const auto found = edgeToIntersectionMap.find(edge.get());
        if (found != edgeToIntersectionMap.end() && found->second->crossing.first == kInteriorIntersection) {
            const int c = static_cast<int>(boundaryCoords.size());
            boundaryCoords.push_back(found->second->crossing.second);
            intersectionIndices.push_back(c);
            boundarySegments.push_back({i0, c});
            boundarySegments.push_back({c, i1});
            continue;
        }
        if (found != edgeToIntersectionMap.end()) {
            intersectionIndices.push_back(index_of(found->second->node));
        }
        boundarySegments.push_back({i0, i1});
    }
    const bool cut = intersectionIndices.size() == 2;
    if (cut) {
        const int i = intersectionIndices[0];
        const int j = intersectionIndices[1];
        const int m = static_cast<int>(boundaryCoords.size());
        boundaryCoords.push_back(midpoint(boundaryCoords[static_cast<std::size_t>(i)],
                                          boundaryCoords[static_cast<std::size_t>(j)]));
        boundarySegments.push_back({i, m});
        boundarySegments.push_back({m, j});
    }

    // No region seed: a seed floods only its side of the cut, so the element's domain is set directly.
    triangulate_planar_graph(subMesh, boundaryCoords, boundarySegments, {}, {}, {}, allowBoundarySteiner,
                             areaFactor * maxEdge * maxEdge, 28.6);
    for (auto& triangle : subMesh.get_elements()) {
        triangle->set_domain(element->get_domain());
    }

    if (cut) {
        const auto plane_point = [&](int index) {
            const auto& p = boundaryCoords[static_cast<std::size_t>(index)];
            return std::vector<double>{p[0], p[1], 0.0};
        };
        const std::vector<double> intersect1 = plane_point(intersectionIndices[0]);
        const std::vector<double> intersect2 = plane_point(intersectionIndices[1]);
        std::vector<double> intersect3 = intersect2;
        intersect3[2] = 1.0;
        const std::set<FaceTopology*> facesOnMidPlane =
            get_faces_on_plane(subMesh, intersect1, intersect2, intersect3);
        const std::set<FaceTopology*, ObjectComparison<FaceTopology>> faceOnMidPlaneUnique(
            facesOnMidPlane.begin(), facesOnMidPlane.end());
        const auto elementPairs = get_element_pairs_for_faces(subMesh, faceOnMidPlaneUnique);
        if (!insert_cracks(subMesh, elementPairs).empty()) {
            subMesh.renumber();
        }
    }
    return subMesh;
}

inline std::uint16_t segment_intersects_edge(const std::vector<double>& segmentStart,
                                             const std::vector<double>& segmentEnd,
                                             const std::vector<double>& edgeStart,
                                             const std::vector<double>& edgeEnd,
                                             std::vector<std::vector<double>>& intersections) {
    constexpr const char* kFunction = "segment_intersects_edge";
    constexpr double kTolerance = 1e-14;
    int onOther = 0;
    const auto count_if_on = [&](const std::vector<double>& point, const std::vector<double>& start,
                                 const std::vector<double>& end) {
        if (is_on_segment(point, start, end, kTolerance)) {
            intersections.push_back(point);
            ++onOther;
        }
    };
    count_if_on(segmentStart, edgeStart, edgeEnd);
    count_if_on(segmentEnd, edgeStart, edgeEnd);
    count_if_on(edgeStart, segmentStart, segmentEnd);
    count_if_on(edgeEnd, segmentStart, segmentEnd);
    if (onOther == 2) {
        return 1;
    }
    const std::vector<double> u = subtract_vec(segmentStart, edgeStart);
    const std::vector<double> v = subtract_vec(edgeEnd, edgeStart);
    if (magnitude(v) < kTolerance) {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "Edge too short to compute intersection",
                    .file = "source/algorithms/meshadaptivity", .function = kFunction);
    }
    const std::vector<double> w = subtract_vec(segmentEnd, segmentStart);
    if (magnitude(w) < kTolerance) {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "Segment too short to compute intersection",
                    .file = "source/algorithms/meshadaptivity", .function = kFunction);
    }
    const double d_uv = dot_product(u, v);
    const double d_vw = dot_product(v, w);
    const double d_uw = dot_product(u, w);
    const double d_vv = dot_product(v, v);
    const double d_ww = dot_product(w, w);
    const double denom = d_ww * d_vv - d_vw * d_vw;
    if (std::fabs(denom) < 1e-20) {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "Denominator too small to compute intersection",
                    .file = "source/algorithms/meshadaptivity", .function = kFunction);
    }
    const double mua = (d_uv * d_vw - d_uw * d_vv) / denom;
    const double mub = (d_uv + d_vw * mua) / d_vv;
    if (mua < 0.0 || mua > 1.0 || mub < 0.0 || mub > 1.0) {
        return 0;
    }
    const std::vector<double> pa = add_vec(segmentStart, scale_vec(w, mua));
    const std::vector<double> pb = add_vec(edgeStart, scale_vec(v, mub));
    if (distance(pa, pb) < kTolerance) {
        intersections.push_back(pa);
        return 2;
    }
    return 0;
}

} // namespace OrvikMesh
