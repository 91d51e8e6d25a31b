/*
 * Finds where an unbounded line crosses the edges of a 2-D element and turns those crossings into
 * a small triangle mesh split along the line. get_edge_intersections runs intersect_line_with_edge
 * on each edge and collects the results in a set, which the caller hands to create_submesh with
 * the same element. create_submesh rebuilds the outline with the crossing points in it, has it
 * triangulated, and opens the cut between the two crossings as a crack. segment_intersects_edge
 * stands apart: it works on bounded segments in three dimensions and has its own fixed tolerance.
 */
#include "source/algorithms/meshadaptivity_cut.h"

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
#include "source/misc/geometry.h"
#include "source/misc/utility.h"
#include "source/topology/edgetopology.h"
#include "source/topology/facetopology.h"
#include "source/topology/mesh.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

// Solves for the edge parameter t at which the edge meets the line, using 2-D cross products of
// the line direction d, the edge direction e and the offset w. For the line (0, 0)-(1, 0) and the
// edge (2, -1)-(2, 3), d = (1, 0), e = (0, 4) and w = (2, -1), so b = -4, t = 0.25 and the point
// is (2, 0).
std::uint16_t intersect_line_with_edge(const std::vector<double>& lineStart,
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
    // Without a direction both cross products below would be zero, and each edge would be reported
    // as lying on the line.
    if (d[0] == 0.0 && d[1] == 0.0) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "The cut line needs two distinct points.",
                    .file = "source/algorithms/meshadaptivity", .function = "intersect_line_with_edge");
    }
    const double e[2] = {edgeEnd[0] - edgeStart[0], edgeEnd[1] - edgeStart[1]};
    const double w[2] = {edgeStart[0] - lineStart[0], edgeStart[1] - lineStart[1]};
    // perp(v) = (v[1], -v[0])
    const double b = d[1] * e[0] - d[0] * e[1];
    // b is the cross product of the two directions and vanishes when they are parallel. This must
    // be settled before the division by b. The second product is the offset of the edge's start
    // from the line, multiplied by the length of d.
    if (std::fabs(b) < tol) {
        return std::fabs(w[1] * d[0] - w[0] * d[1]) < tol ? kParallelOverlapIntersection : kNoIntersection;
    }
    const double t = -(d[1] * w[0] - d[0] * w[1]) / b;
    if (tol < t && t < 1.0 - tol) {
        std::vector<double> point = edgeStart;
        // Ends with different numbers of coordinates give a point with the coordinates both have.
        // Further coordinates, such as z, are interpolated with the same t although they take no
        // part in finding it.
        const std::size_t n = std::min(edgeStart.size(), edgeEnd.size());
        point.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            point[i] = edgeStart[i] + t * (edgeEnd[i] - edgeStart[i]);
        }
        intersection = std::move(point);
        return kInteriorIntersection;
    }
    // At an end the stored coordinates are returned instead of interpolated ones, so two edges
    // sharing a node report the identical point. get_edge_intersections needs this to merge them.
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

// Gives at most one entry per edge. Each entry holds the edge's address, which create_submesh uses
// to find the edge again.
template <class ElementT, class MeshT>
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
        // A corner is the end of one edge and often the start of the next, so the kernel may
        // answer 5 for one and 4 for the other. Storing both as type 3 with the node's own
        // coordinates makes the entries equal, and the set keeps one. A line through a corner and
        // the inside of the opposite edge thus gives two entries, not three.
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

// Works in four steps: sort out the cases without a cut, build the outline graph, triangulate it,
// then separate the triangles along the cut. The crossings must come from this element's own edge
// objects, because they are matched by address.
template <class ElementT, class MeshT>
MeshT create_submesh(ElementT* element, const std::set<IntersectionInfo<MeshT>>& crossings,
                     bool allowBoundarySteiner, double areaFactor) {
    constexpr const char* kFunction = "create_submesh";
    if (!element->is_linear()) {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "This method only works for linear elements.",
                    .file = "source/algorithms/meshadaptivity", .function = kFunction);
    }
    // A straight line meets a convex outline in at most two separate points, and a corner counts
    // once in the set.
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
    // A single crossing inside an edge passes both tests and goes on to the triangulation below.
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

    // The longest edge sets the scale of the area limit: with a longest edge of 2 and an
    // areaFactor of 0.1, triangles may have an area of up to 0.4.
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
    // Gives each node one index, its position in boundaryCoords, so edges meeting at a corner
    // share a vertex. The next index comes from the size of boundaryCoords, not of the map,
    // because crossing points are stored there too without a map entry.
    const auto index_of = [&](const NodeTopology* node) {
        const auto [it, inserted] = nodesToIndexMap.emplace(node, static_cast<int>(boundaryCoords.size()));
        if (inserted) {
            boundaryCoords.push_back(node->get_coords());
        }
        return it->second;
    };
    // Take a triangle A, B, C with edges AB, BC, CA, crossed inside AB and at C. A and B get 0 and
    // 1, the crossing 2 and C 3. The outline becomes {0, 2}, {2, 1}, {1, 3}, {3, 0}, and
    // intersectionIndices holds 2 and 3.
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
        // The crossed node is an end of this edge and already has its index, so no vertex is added
        // and the edge stays whole.
        if (found != edgeToIntersectionMap.end()) {
            intersectionIndices.push_back(index_of(found->second->node));
        }
        boundarySegments.push_back({i0, i1});
    }
    const bool cut = intersectionIndices.size() == 2;
    // The midpoint gives the cut a node between its two ends. The ends are crack tips and stay
    // shared, so a cut made of one undivided segment could have no node to duplicate and its sides
    // would stay joined. In the example above the midpoint is vertex 4, with segments {2, 4} and
    // {4, 3}.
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
        // The cut is described to the face search as a plane standing upright on the x-y plane:
        // two points at z = 0 and a third one unit above the second. Crossings (0, 0) and (1, 0)
        // with the third point (1, 0, 1) give the plane y = 0.
        const auto plane_point = [&](int index) {
            const auto& p = boundaryCoords[static_cast<std::size_t>(index)];
            return std::vector<double>{p[0], p[1], 0.0};
        };
        const std::vector<double> intersect1 = plane_point(intersectionIndices[0]);
        const std::vector<double> intersect2 = plane_point(intersectionIndices[1]);
        std::vector<double> intersect3 = intersect2;
        intersect3[2] = 1.0;
        // Both face objects of each cut edge lie on the line; their centroids coincide, so the pairs
        // take each cut edge once.
        const auto elementPairs = get_element_pairs_for_faces(
            subMesh, get_faces_on_plane(subMesh, intersect1, intersect2, intersect3));
        if (!insert_cracks(subMesh, elementPairs).empty()) {
            subMesh.renumber();
        }
    }
    return subMesh;
}

// First looks for end points lying on the other segment, then falls back on the closest points of
// the two carrying lines. Results are appended to intersections, which is not cleared here.
std::uint16_t segment_intersects_edge(const std::vector<double>& segmentStart,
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
    // Both length checks come before the divisions, since a segment without length has no
    // direction and would make d_vv or denom vanish.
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
    // Equals the squared lengths of v and w times the squared sine of the angle between them, so
    // it goes to zero as the lines become parallel.
    const double denom = d_ww * d_vv - d_vw * d_vw;
    if (std::fabs(denom) < 1e-20) {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "Denominator too small to compute intersection",
                    .file = "source/algorithms/meshadaptivity", .function = kFunction);
    }
    // These follow from requiring the line joining the closest points to be perpendicular to both
    // w and v. For (0, 0, 0)-(4, 0, 0) against (1, -1, 0)-(1, 3, 0), denom is 256, mua = 64 / 256
    // = 0.25 and mub = 4 / 16 = 0.25, and both points are (1, 0, 0).
    const double mua = (d_uv * d_vw - d_uw * d_vv) / denom;
    const double mub = (d_uv + d_vw * mua) / d_vv;
    if (mua < 0.0 || mua > 1.0 || mub < 0.0 || mub > 1.0) {
        return 0;
    }
    const std::vector<double> pa = add_vec(segmentStart, scale_vec(w, mua));
    const std::vector<double> pb = add_vec(edgeStart, scale_vec(v, mub));
    // In three dimensions lines can pass each other without meeting, so parameters within range
    // are not enough and the gap must vanish as well.
    if (distance(pa, pb) < kTolerance) {
        intersections.push_back(pa);
        return 2;
    }
    return 0;
}

// ---- instantiations for the two mesh forms -------------------------------------------------------------

#define ORVIK_INSTANTIATE_MESH_ADAPTIVITY_CUT(MeshT)                                                         \
    template std::set<IntersectionInfo<MeshT>> get_edge_intersections(typename MeshT::ElementType* element,  \
                                                                      const std::vector<double>& lineStart,  \
                                                                      const std::vector<double>& lineEnd);   \
    template MeshT create_submesh(typename MeshT::ElementType* element,                                      \
                                  const std::set<IntersectionInfo<MeshT>>& crossings,                        \
                                  bool allowBoundarySteiner, double areaFactor);

// The template bodies live in this source file, so other sources can link only against the forms
// instantiated here. A further mesh form needs its own line.
ORVIK_INSTANTIATE_MESH_ADAPTIVITY_CUT(StandardMesh)
ORVIK_INSTANTIATE_MESH_ADAPTIVITY_CUT(FMMesh)

#undef ORVIK_INSTANTIATE_MESH_ADAPTIVITY_CUT

} // namespace OrvikMesh
