// The matrix stage of the textile pipeline: the unit-cell face meshes and the matrix volume mesh (see
// meshcreationtextile/matrix.h).
#include "source/algorithms/meshcreationtextile/matrix.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/platform/orderedwork.h"
#include "common/utility/orvikexception.h"
#include "kerf/orientation.h"
#include "source/algorithms/exactpredicates.h"
#include "source/algorithms/internal/meshcreation.h"
#include "source/algorithms/internal/meshio_vtk.h"
#include "source/algorithms/internal/meshmanipulation.h"
#include "source/algorithms/meshcreationtextile/internal/matrix.h"
#include "source/algorithms/meshcreationtextile/internal/towsurface.h"
#include "source/algorithms/meshcreationtextile/towsurface.h"
#include "source/algorithms/meshio.h"
#include "source/algorithms/meshsearch.h"
#include "source/misc/comparators.h"
#include "source/misc/stagetimer.h"
#include "source/misc/utility.h"
#include "source/topology/elementdomains.h"
#include "source/topology/facetopology.h"
#include "source/topology/geomtypes.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

namespace {

// The lines the refusals of the matrix fill name, as they named them before the cell box was made
// apart from the matrix stage (users' scripts match the failure text).
constexpr int kCrossingLine = 939;
constexpr int kFillFailedLine = 941;

} // namespace

namespace detail {

// The in-plane axes (u, v) of the box face normal to `direction` (0, 1 or 2).
std::vector<unsigned int> face_in_plane_axes(int direction) {
    switch (direction) {
    case 0:
        return {1, 2};
    case 1:
        return {0, 2};
    default:
        return {0, 1};
    }
}

// Equal intervals of a box side of the given length for the element size h: the number of whole sizes
// that fit, and at least one, so that a side shorter than h keeps both its corners.
int face_side_intervals(double length, double h) {
    const double n = std::trunc(length / h);
    if (!(n <= kMaxFaceSideIntervals)) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "A unit-cell side of length " + std::to_string(length) +
                                                     " would need more than 10^7 intervals of size " +
                                                     std::to_string(h) + ".");
    }
    return n < 1.0 ? 1 : static_cast<int>(n);
}

// True for a triangle (first two coordinates of each corner) of zero area: twice its area is at most
// kFaceZeroAreaTolerance times the square of its longest side. The test does not depend on the scale.
bool is_degenerate_face_triangle(const std::vector<double>& a, const std::vector<double>& b,
                                 const std::vector<double>& c) {
    const double ux = b[0] - a[0];
    const double uy = b[1] - a[1];
    const double vx = c[0] - a[0];
    const double vy = c[1] - a[1];
    const double wx = c[0] - b[0];
    const double wy = c[1] - b[1];
    const double longest2 = std::max({ux * ux + uy * uy, vx * vx + vy * vy, wx * wx + wy * wy});
    return !(std::fabs(ux * vy - uy * vx) > kFaceZeroAreaTolerance * longest2);
}

void add_face_rim(const std::vector<FaceTopology*>& edges, const std::vector<unsigned int>& axes,
                  std::vector<std::vector<double>>& points, std::vector<std::vector<int>>& segments) {
    // Every node of every edge; nodes that coincide become one point, the points in coordinate order.
    std::vector<const NodeTopology*> nodes;
    std::vector<std::vector<double>> nodeCoords;
    for (const FaceTopology* edge : edges) {
        for (const NodeTopology* node : edge->get_connectivity()) {
            nodes.push_back(node);
            nodeCoords.push_back(node->get_coords());
        }
    }
    const PointClasses classes = coincident_point_classes(nodeCoords, NodeTopology::get_tolerance());
    const int firstPoint = static_cast<int>(points.size());
    for (const std::uint32_t k : classes.first) {
        points.push_back(nodes[k]->get_coords_at(axes));
    }
    std::vector<std::vector<int>> rim;
    rim.reserve(edges.size());
    std::size_t k = 0;
    for (const FaceTopology* edge : edges) {
        const std::size_t count = edge->get_connectivity().size();
        rim.push_back({firstPoint + static_cast<int>(classes.classOf[k]),
                       firstPoint + static_cast<int>(classes.classOf[k + 1])});
        k += count;
    }
    const auto byNumbers = [](const std::vector<int>& a, const std::vector<int>& b) {
        const auto ka = std::minmax(a[0], a[1]);
        const auto kb = std::minmax(b[0], b[1]);
        return ka != kb ? ka < kb : a < b;
    };
    std::sort(rim.begin(), rim.end(), byNumbers);
    segments.insert(segments.end(), rim.begin(), rim.end());
}

// True when no face of any element of the mesh can have its centroid within `tolerance` of the plane
// coordinate `direction` = value, so that get_faces_on_plane would find nothing: every element has all
// its nodes on one side of the plane, farther than twice the tolerance (plus a rounding allowance) from
// it. False when in doubt (an element without nodes, a node without that coordinate, a coordinate that
// is not a number). The test reads only the coordinates and builds no face objects.
template <class MeshT>
bool mesh_clear_of_plane(const MeshT& mesh, int direction, double value, double tolerance) {
    if (direction < 0 || !(tolerance >= 0.0)) {
        return false;
    }
    const auto d = static_cast<std::size_t>(direction);
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
        const auto& nodes = (*it)->get_connectivity();
        if (nodes.empty()) {
            return false;
        }
        double low = 0.0;
        double high = 0.0;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const auto& c = nodes[i]->get_coords();
            if (d >= c.size()) {
                return false;
            }
            low = i == 0 ? c[d] : std::min(low, c[d]);
            high = i == 0 ? c[d] : std::max(high, c[d]);
        }
        // A face centroid is a mean of some of these nodes: it lies in [low, high] up to a rounding
        // error far below this allowance.
        const double margin =
            2.0 * tolerance + 1e-12 * (std::fabs(value) + std::max(std::fabs(low), std::fabs(high)));
        if (!(low - value > margin) && !(value - high > margin)) {
            return false;
        }
    }
    return true;
}

// Removes the nodes of the mesh that no element uses, as Mesh::remove_unattached_nodes(0) does, without
// building the parent lists. A node counts as used when an element names that very node (by address).
// The nodes are found by their local numbers when these are distinct and not far above the node count
// (as after a renumbering); otherwise the elements' node addresses are sorted and searched. A mesh with
// node groups goes through remove_unattached_nodes, which also updates the groups. Marks the parent lists
// out of date when it removes a node; refused like every removal while the lookup vectors are built.
template <class MeshT>
void remove_nodes_without_elements(MeshT& mesh) {
    if (!mesh.get_node_group_names().empty()) {
        mesh.remove_unattached_nodes(0);
        return;
    }
    // The node of each local number, when the numbers allow it.
    const std::size_t numNodes = mesh.get_num_nodes();
    std::vector<const NodeTopology*> nodeOfNumber(numNodes + numNodes / 2 + 1, nullptr);
    bool byNumber = true;
    for (auto it = mesh.nodes_begin(); it != mesh.nodes_end() && byNumber; ++it) {
        const std::size_t k = (*it)->get_local_number();
        byNumber = k < nodeOfNumber.size() && nodeOfNumber[k] == nullptr;
        if (byNumber) {
            nodeOfNumber[k] = it->get();
        }
    }
    if (byNumber) {
        std::vector<char> used(nodeOfNumber.size(), 0);
        for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
            for (const NodeTopology* node : (*it)->get_connectivity()) {
                const std::size_t k = node->get_local_number();
                if (k < nodeOfNumber.size() && nodeOfNumber[k] == node) {
                    used[k] = 1;
                }
            }
        }
        for (auto it = mesh.nodes_begin(); it != mesh.nodes_end();) {
            if (used[(*it)->get_local_number()] != 0) {
                ++it;
            } else {
                it = mesh.remove_node(it);
            }
        }
        return;
    }
    std::vector<const NodeTopology*> named;
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
        const auto& nodes = (*it)->get_connectivity();
        named.insert(named.end(), nodes.begin(), nodes.end());
    }
    const std::less<const NodeTopology*> less;
    std::sort(named.begin(), named.end(), less);
    named.erase(std::unique(named.begin(), named.end()), named.end());
    for (auto it = mesh.nodes_begin(); it != mesh.nodes_end();) {
        if (std::binary_search(named.begin(), named.end(), it->get(), less)) {
            ++it;
        } else {
            it = mesh.remove_node(it);
        }
    }
}

// "the unit-cell face x = 0.25" for the box plane nearest to the point.
std::string box_face_name(const std::vector<double>& point, const std::vector<double>& lower,
                          const std::vector<double>& upper) {
    int bestAxis = 0;
    double bestValue = lower[0];
    double bestDistance = std::fabs(point[0] - lower[0]);
    for (int k = 0; k < 3; ++k) {
        for (const double value : {lower[k], upper[k]}) {
            const double d = std::fabs(point[k] - value);
            if (d < bestDistance) {
                bestDistance = d;
                bestAxis = k;
                bestValue = value;
            }
        }
    }
    std::ostringstream text;
    text << "the unit-cell face "
         << "xyz"[bestAxis] << " = " << bestValue;
    return text.str();
}

std::string point_text(const NodeTopology* node) {
    std::ostringstream text;
    const auto& c = node->get_coords();
    text << '(';
    for (std::size_t i = 0; i < c.size(); ++i) {
        text << (i > 0 ? ", " : "") << c[i];
    }
    text << ')';
    return text.str();
}

// Where a matrix surface element comes from: the tow file of domain i + 1, else the box face it lies in.
template <class ElementT>
std::string matrix_surface_source(const ElementT& element, const std::vector<SurfPolyGeom>& tows,
                                  const std::vector<double>& lower, const std::vector<double>& upper) {
    const std::uint16_t domain = element.get_domain();
    if (domain >= 1 && domain <= tows.size()) {
        return "tow file " + tows[domain - 1u].get_file_name();
    }
    std::vector<double> centroid;
    element.get_centroid(centroid);
    return box_face_name(centroid, lower, upper);
}

// A point where segment p-q crosses triangle (a, b, c) (ends and edges included), if it does; none when
// the segment lies in the triangle's plane. Whether it crosses is decided exactly; the point is then
// placed on the segment by the two ends' distances from the plane.
std::optional<std::array<double, 3>> segment_triangle_crossing(const double* p, const double* q,
                                                               const double* a, const double* b,
                                                               const double* c) {
    const int sp = OrvikKerf::orientationSign(a, b, c, p);
    const int sq = OrvikKerf::orientationSign(a, b, c, q);
    if (sp == sq || !segment_meets_triangle(p, q, a, b, c)) {
        return std::nullopt;
    }
    if (sp == 0) {
        return std::array<double, 3>{p[0], p[1], p[2]};
    }
    if (sq == 0) {
        return std::array<double, 3>{q[0], q[1], q[2]};
    }
    const auto sub = [](const double* u, const double* v) {
        return std::array<double, 3>{u[0] - v[0], u[1] - v[1], u[2] - v[2]};
    };
    const std::array<double, 3> ab = sub(b, a);
    const std::array<double, 3> ac = sub(c, a);
    const std::array<double, 3> normal{ab[1] * ac[2] - ab[2] * ac[1], ab[2] * ac[0] - ab[0] * ac[2],
                                       ab[0] * ac[1] - ab[1] * ac[0]};
    const auto height = [&](const double* x) {
        const std::array<double, 3> d = sub(x, a);
        return std::abs(normal[0] * d[0] + normal[1] * d[1] + normal[2] * d[2]);
    };
    // The ends lie on either side: the crossing divides the segment as their heights do.
    const double hp = height(p);
    const double hq = height(q);
    const double t = hp + hq > 0.0 ? hp / (hp + hq) : 0.5;
    return std::array<double, 3>{p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1]),
                                 p[2] + t * (q[2] - p[2])};
}

// When the diagnosis of the matrix fill lists triangles of the matrix surface that cut or touch others
// (`listed`, three node numbers each): a description naming the sources of those triangles (tow files by
// domain, box faces by position) and a point where two of them cross (an edge of one through the other;
// two triangles of different sources first), else the centre of the first. Empty when none is listed.
// The surface's nodes are numbered as they were for the fill (in list order).
template <class MeshT>
std::string
describe_matrix_surface_crossing(const MeshT& surface, const std::vector<std::array<int, 3>>& listed,
                                 const std::vector<SurfPolyGeom>& tows, const std::vector<double>& lower,
                                 const std::vector<double>& upper) {
    using ElementT = typename MeshT::ElementType;
    if (listed.empty()) {
        return {};
    }
    std::map<std::array<int, 3>, const ElementT*> byNodes;
    for (const auto& element : surface.get_elements()) {
        const auto& conn = element->get_connectivity();
        if (conn.size() != 3) {
            continue;
        }
        std::array<int, 3> key{static_cast<int>(conn[0]->get_number()),
                               static_cast<int>(conn[1]->get_number()),
                               static_cast<int>(conn[2]->get_number())};
        std::sort(key.begin(), key.end());
        byNodes.emplace(key, element.get());
    }
    std::vector<const ElementT*> crossing;
    std::set<std::string> sources;
    for (std::array<int, 3> key : listed) {
        std::sort(key.begin(), key.end());
        const auto found = byNodes.find(key);
        if (found != byNodes.end()) {
            crossing.push_back(found->second);
            sources.insert(matrix_surface_source(*found->second, tows, lower, upper));
        }
    }
    // A crossing point: an edge of one listed triangle through another, sources apart first.
    std::optional<std::array<double, 3>> point;
    for (int pass = 0; pass < 2 && !point; ++pass) {
        for (std::size_t i = 0; i < crossing.size() && !point; ++i) {
            for (std::size_t j = 0; j < crossing.size() && !point; ++j) {
                if (i == j || (pass == 0 && crossing[i]->get_domain() == crossing[j]->get_domain())) {
                    continue;
                }
                const auto& e = crossing[i]->get_connectivity();
                const auto& t = crossing[j]->get_connectivity();
                bool shared = false;
                for (const NodeTopology* n : e) {
                    shared = shared || std::find(t.begin(), t.end(), n) != t.end();
                }
                if (shared) {
                    continue;
                }
                for (int k = 0; k < 3 && !point; ++k) {
                    point = segment_triangle_crossing(
                        e[k]->get_coords().data(), e[(k + 1) % 3]->get_coords().data(),
                        t[0]->get_coords().data(), t[1]->get_coords().data(), t[2]->get_coords().data());
                }
            }
        }
    }
    if (!point && !crossing.empty()) {
        std::vector<double> centroid;
        crossing.front()->get_centroid(centroid);
        point = std::array<double, 3>{centroid[0], centroid[1], centroid[2]};
    }
    std::ostringstream text;
    text << "The matrix surface intersects itself: " << listed.size()
         << (listed.size() == 1 ? " triangle cuts or touches" : " triangles cut or touch")
         << " others, on the triangles of ";
    std::size_t k = 0;
    for (const std::string& source : sources) {
        text << (k == 0 ? "" : (k + 1 == sources.size() ? " and " : ", ")) << source;
        ++k;
    }
    if (point) {
        text << "; they cross near (" << (*point)[0] << ", " << (*point)[1] << ", " << (*point)[2] << ")";
    }
    text << '.';
    return text.str();
}

// Checks that every edge of the matrix surface lies in exactly two of its elements. Returns an empty
// text for a closed surface, else a description of the fault that names the sources of the elements at
// fault (tow files by domain, box faces by position) and the first faulty edge in element order.
template <class MeshT>
std::string describe_matrix_surface_fault(const MeshT& surface, const std::vector<SurfPolyGeom>& tows,
                                          const std::vector<double>& lower,
                                          const std::vector<double>& upper) {
    using ElementT = typename MeshT::ElementType;
    // One record per element side (nodes i, i + 1 mod n), numbered in element order and side order.
    // Sorting the records by their unordered node pair groups the uses of each edge.
    struct SideUse {
        NodeTopology* first;
        NodeTopology* second;
        std::size_t side;
    };
    std::vector<const ElementT*> elements;
    elements.reserve(surface.get_num_elements());
    std::vector<std::size_t> firstSide;
    firstSide.reserve(surface.get_num_elements() + 1);
    std::vector<SideUse> uses;
    uses.reserve(3 * surface.get_num_elements());
    for (auto it = surface.elements_begin(); it != surface.elements_end(); ++it) {
        const auto& nodes = (*it)->get_connectivity();
        elements.push_back(it->get());
        firstSide.push_back(uses.size());
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            NodeTopology* a = nodes[i];
            NodeTopology* b = nodes[(i + 1) % nodes.size()];
            if (std::less<NodeTopology*>()(b, a)) {
                std::swap(a, b);
            }
            uses.push_back({a, b, uses.size()});
        }
    }
    firstSide.push_back(uses.size());
    const auto edgeLess = [](const SideUse& x, const SideUse& y) {
        const std::less<NodeTopology*> less;
        if (x.first != y.first) {
            return less(x.first, y.first);
        }
        if (x.second != y.second) {
            return less(x.second, y.second);
        }
        return x.side < y.side;
    };
    std::sort(uses.begin(), uses.end(), edgeLess);

    // The element of each side (sides are numbered in element order).
    std::vector<std::size_t> elementOfSide(uses.size());
    for (std::size_t e = 0; e + 1 < firstSide.size(); ++e) {
        std::fill(elementOfSide.begin() + static_cast<std::ptrdiff_t>(firstSide[e]),
                  elementOfSide.begin() + static_cast<std::ptrdiff_t>(firstSide[e + 1]), e);
    }

    // How many sides name each side's edge, and the sources of the elements at fault.
    std::vector<std::size_t> useCount(uses.size(), 0);
    std::size_t openEdges = 0;
    std::size_t crowdedEdges = 0;
    std::set<std::string> sources;
    for (std::size_t i = 0; i < uses.size();) {
        std::size_t j = i + 1;
        while (j < uses.size() && uses[j].first == uses[i].first && uses[j].second == uses[i].second) {
            ++j;
        }
        const std::size_t count = j - i;
        for (std::size_t k = i; k < j; ++k) {
            useCount[uses[k].side] = count;
        }
        if (count != 2) {
            (count < 2 ? openEdges : crowdedEdges) += 1;
            for (std::size_t k = i; k < j; ++k) {
                sources.insert(
                    matrix_surface_source(*elements[elementOfSide[uses[k].side]], tows, lower, upper));
            }
        }
        i = j;
    }
    if (openEdges == 0 && crowdedEdges == 0) {
        return {};
    }
    std::string firstEdge;
    for (std::size_t e = 0; e < elements.size() && firstEdge.empty(); ++e) {
        const auto& nodes = elements[e]->get_connectivity();
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            NodeTopology* a = nodes[i];
            NodeTopology* b = nodes[(i + 1) % nodes.size()];
            const std::size_t count = useCount[firstSide[e] + i];
            if (count != 2) {
                firstEdge = "the edge from " + point_text(a) + " to " + point_text(b) + " lies in " +
                            std::to_string(count) + (count == 1 ? " triangle" : " triangles") + ", one of " +
                            matrix_surface_source(*elements[e], tows, lower, upper);
                break;
            }
        }
    }
    std::string text = "The matrix surface is not closed: ";
    if (openEdges > 0) {
        text += std::to_string(openEdges) + (openEdges == 1 ? " edge lies" : " edges lie") +
                " in only one triangle";
    }
    if (crowdedEdges > 0) {
        text += std::string(openEdges > 0 ? " and " : "") + std::to_string(crowdedEdges) +
                (crowdedEdges == 1 ? " edge lies" : " edges lie") + " in more than two triangles";
    }
    text += ", on the triangles of ";
    bool first = true;
    for (const std::string& source : sources) {
        text += (first ? "" : ", ") + source;
        first = false;
    }
    text += "; " + firstEdge + ".";
    return text;
}

// Checks the arguments of a face and builds its graph (the face's steps up to the outer segments). With
// `coordinatesOnly`, returns nothing once a tow has an element in or near the face: that graph would
// build the faces of tow elements (a cache in each element), and every graph it returns has read only
// the tows' coordinates, so that it may be made ahead of the graphs made before it.
std::optional<UnitCellFaceGraph> face_graph(const std::vector<double>& lowerCorner,
                                            const std::vector<double>& upperCorner,
                                            const std::vector<SurfPolyGeom>& tows, int direction,
                                            double planeValue, const TextileMeshParameters& params,
                                            bool coordinatesOnly) {
    if (lowerCorner.size() != 3 || upperCorner.size() != 3) {
        ORVIK_THROW(ERR_PARAMETER_WRONG_SIZE, "The unit-cell corners need three coordinates each.");
    }
    if (direction < 0 || direction > 2) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                    "The face direction must be 0, 1 or 2, not " + std::to_string(direction) + ".");
    }
    const int o = params.outOfPlaneDirection;
    if (o < 0 || o > 2) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                    "The out of plane direction must be 0, 1 or 2, not " + std::to_string(o) + ".");
    }
    if (params.elementsThroughThickness < 1) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "The number of elements through the thickness must be at "
                                                 "least 1, not " +
                                                     std::to_string(params.elementsThroughThickness) + ".");
    }
    for (int k = 0; k < 3; ++k) {
        if (!(upperCorner[k] > lowerCorner[k]) || !std::isfinite(upperCorner[k] - lowerCorner[k])) {
            ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                        std::string("The unit-cell box has no extent along ") + "xyz"[k] + ".");
        }
    }

    // 1. In-plane axes.
    UnitCellFaceGraph graph;
    graph.axes = face_in_plane_axes(direction);
    const unsigned int u = graph.axes[0];
    const unsigned int v = graph.axes[1];

    // 2. Rims of the tow caps (holes), tow edges and tow nodes in the face. The plane tolerances follow
    // the box, as the removal of the caps from the matrix surface does, so that the holes are exactly the
    // caps removed there at any scale.
    const double extent = upperCorner[direction] - lowerCorner[direction];
    const double capTolerance = kCapPlaneTolerance * extent;
    const double edgeTolerance = kEdgePlaneTolerance * extent;
    std::vector<std::vector<double>>& boundaryCoords = graph.points;
    std::vector<std::vector<int>>& boundarySegments = graph.segments;
    std::vector<std::vector<double>>& holeCoords = graph.holes;
    for (const SurfPolyGeom& tow : tows) {
        const auto& towMesh = tow.get_mesh();
        const auto elemsOnPlane = get_elements_on_plane(towMesh, direction, planeValue, capTolerance);
        // Most tows have no side near a face; the plain search would build every tow element's faces.
        const bool clearOfPlane =
            elemsOnPlane.empty() && mesh_clear_of_plane(towMesh, direction, planeValue, edgeTolerance);
        if (coordinatesOnly && !clearOfPlane) {
            return std::nullopt;
        }
        if (!elemsOnPlane.empty()) {
            const std::set<FaceTopology*> unmatchedFacesOnPlane =
                get_external_faces(get_faces_of_elements(elemsOnPlane));
            add_face_rim(
                std::vector<FaceTopology*>(unmatchedFacesOnPlane.begin(), unmatchedFacesOnPlane.end()),
                graph.axes, boundaryCoords, boundarySegments);
            // One hole in each cap element, in the order of their positions (not of their addresses).
            std::vector<std::vector<double>> capHoles;
            std::vector<double> centroid;
            for (const auto* element : elemsOnPlane) {
                element->get_centroid(centroid);
                capHoles.push_back({centroid[u], centroid[v]});
            }
            std::sort(capHoles.begin(), capHoles.end());
            holeCoords.insert(holeCoords.end(), capHoles.begin(), capHoles.end());
            continue;
        }
        const std::vector<FaceTopology*> facesOnPlane =
            clearOfPlane ? std::vector<FaceTopology*>()
                         : get_faces_on_plane(towMesh, direction, planeValue, edgeTolerance);
        if (!facesOnPlane.empty()) {
            const auto uniqueFacesOnPlane = get_unmatched_faces(facesOnPlane);
            add_face_rim(uniqueFacesOnPlane, graph.axes, boundaryCoords, boundarySegments);
            continue;
        }
        for (NodeTopology* node : get_nodes_on_plane(towMesh, direction, planeValue)) {
            boundaryCoords.push_back(node->get_coords_at(graph.axes));
        }
    }

    // 3. Element size and area bound.
    const double h = (upperCorner[o] - lowerCorner[o]) / params.elementsThroughThickness;
    if (!(h > 0.0) || !std::isfinite(h)) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "The element size of the unit-cell faces is not positive.");
    }
    graph.maxArea = 0.5 * h * h;

    // 4. Side divisions from the box alone (at least one interval per side).
    const int nu = face_side_intervals(upperCorner[u] - lowerCorner[u], h);
    const int nv = face_side_intervals(upperCorner[v] - lowerCorner[v], h);
    const std::vector<double> boundaryMatrixCoords1 = linspace(lowerCorner[u], upperCorner[u], nu);
    const std::vector<double> boundaryMatrixCoords2 = linspace(lowerCorner[v], upperCorner[v], nv);

    // 5. The outer loop, counter-clockwise in (u, v); each side leaves out its last value.
    const int firstOuterPoint = static_cast<int>(boundaryCoords.size());
    for (int i = 0; i < nu; ++i) {
        boundaryCoords.push_back({boundaryMatrixCoords1[i], lowerCorner[v]});
    }
    for (int i = 0; i < nv; ++i) {
        boundaryCoords.push_back({upperCorner[u], boundaryMatrixCoords2[i]});
    }
    for (int i = nu; i >= 1; --i) {
        boundaryCoords.push_back({boundaryMatrixCoords1[i], upperCorner[v]});
    }
    for (int i = nv; i >= 1; --i) {
        boundaryCoords.push_back({lowerCorner[u], boundaryMatrixCoords2[i]});
    }

    // 6. Its segments, closed.
    const int lastPoint = static_cast<int>(boundaryCoords.size()) - 1;
    for (int k = firstOuterPoint; k < lastPoint; ++k) {
        boundarySegments.push_back({k, k + 1});
    }
    boundarySegments.push_back({lastPoint, firstOuterPoint});
    return graph;
}

// Checks the arguments of a face and builds its graph (the face's steps up to the outer segments).
UnitCellFaceGraph unit_cell_face_graph(const std::vector<double>& lowerCorner,
                                       const std::vector<double>& upperCorner,
                                       const std::vector<SurfPolyGeom>& tows, int direction,
                                       double planeValue, const TextileMeshParameters& params) {
    return *face_graph(lowerCorner, upperCorner, tows, direction, planeValue, params, false);
}

// The 2-D mesh of a face graph: triangulated without points on any segment (minimum angle 12.7 degrees,
// the graph's area bound), triangles of zero area dropped. Node i is point i of the graph for every point
// of the graph.
StandardMesh triangulate_unit_cell_face(const UnitCellFaceGraph& graph) {
    // 7. Triangulate without points on any segment.
    StandardMesh boundaryMesh;
    triangulate_planar_graph(boundaryMesh, graph.points, graph.segments, graph.holes, {{0.0, 0.0}}, {0.0},
                             false, graph.maxArea, 12.7);

    // 8. Drop triangles of zero area.
    for (auto it = boundaryMesh.elements_begin(); it != boundaryMesh.elements_end();) {
        const auto& nodes = (*it)->get_connectivity();
        if (is_degenerate_face_triangle(nodes[0]->get_coords(), nodes[1]->get_coords(),
                                        nodes[2]->get_coords())) {
            it = boundaryMesh.remove_element(it);
        } else {
            ++it;
        }
    }
    return boundaryMesh;
}

// 10. Lifts the nodes of a 2-D face mesh into the face.
void lift_unit_cell_face(StandardMesh& boundaryMesh, const std::vector<unsigned int>& axes, int direction,
                         double planeValue) {
    for (auto it = boundaryMesh.nodes_begin(); it != boundaryMesh.nodes_end(); ++it) {
        const std::vector<double> c2 = (*it)->get_coords();
        std::vector<double> c3(3, 0.0);
        c3[axes[0]] = c2[0];
        c3[axes[1]] = c2[1];
        c3[static_cast<std::size_t>(direction)] = planeValue;
        (*it)->set_coords(c3);
    }
}

// Pairs the points of two face graphs: entry i is the point of `second` within `tol` of point i of
// `first` in both coordinates. Empty unless every point has exactly one such partner, no point is the
// partner of two, and the segments of `first` join the partners of what the segments of `second` join
// (either way round, in any order).
std::vector<int> pair_face_graph_points(const UnitCellFaceGraph& first, const UnitCellFaceGraph& second,
                                        double tol) {
    const std::size_t n = first.points.size();
    if (second.points.size() != n || second.segments.size() != first.segments.size() || !(tol >= 0.0)) {
        return {};
    }
    const auto finite = [](const std::vector<double>& p) {
        return std::isfinite(p[0]) && std::isfinite(p[1]);
    };
    if (!std::all_of(first.points.begin(), first.points.end(), finite) ||
        !std::all_of(second.points.begin(), second.points.end(), finite)) {
        return {};
    }
    // The points of `second` in (u, v) order; the partners of a point lie in the run of u within tol.
    std::vector<int> order(n);
    for (std::size_t j = 0; j < n; ++j) {
        order[j] = static_cast<int>(j);
    }
    std::sort(order.begin(), order.end(), [&](int a, int b) { return second.points[a] < second.points[b]; });
    std::vector<int> partner(n, -1);
    std::vector<char> taken(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::vector<double>& p = first.points[i];
        auto it = std::lower_bound(order.begin(), order.end(), p[0] - tol,
                                   [&](int j, double u) { return second.points[j][0] < u; });
        int found = -1;
        for (; it != order.end() && second.points[*it][0] <= p[0] + tol; ++it) {
            if (std::fabs(second.points[*it][1] - p[1]) <= tol) {
                if (found >= 0) {
                    return {};
                }
                found = *it;
            }
        }
        if (found < 0 || taken[found] != 0) {
            return {};
        }
        taken[found] = 1;
        partner[i] = found;
    }
    const auto undirected = [](int a, int b) { return std::pair<int, int>(std::min(a, b), std::max(a, b)); };
    std::vector<std::pair<int, int>> mapped;
    std::vector<std::pair<int, int>> own;
    for (std::size_t s = 0; s < first.segments.size(); ++s) {
        const std::vector<int>& a = first.segments[s];
        const std::vector<int>& b = second.segments[s];
        if (a.size() < 2 || b.size() < 2 || a[0] < 0 || a[1] < 0 || static_cast<std::size_t>(a[0]) >= n ||
            static_cast<std::size_t>(a[1]) >= n) {
            return {};
        }
        mapped.push_back(undirected(partner[a[0]], partner[a[1]]));
        own.push_back(undirected(b[0], b[1]));
    }
    std::sort(mapped.begin(), mapped.end());
    std::sort(own.begin(), own.end());
    if (mapped != own) {
        return {};
    }
    return partner;
}

// Twice the signed area of a 2-D triangle.
double face_triangle_twice_area(const std::vector<double>& a, const std::vector<double>& b,
                                const std::vector<double>& c) {
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// The area of the domain a face graph leaves to the matrix (its holes removed), from its triangulation
// without added points.
double unit_cell_face_domain_area(const UnitCellFaceGraph& graph) {
    StandardMesh mesh;
    triangulate_planar_graph(mesh, graph.points, graph.segments, graph.holes, {{0.0, 0.0}}, {0.0}, false,
                             -1.0, 0.0);
    double area = 0.0;
    for (const auto& element : mesh.get_elements()) {
        const auto& n = element->get_connectivity();
        area += 0.5 * std::fabs(face_triangle_twice_area(n[0]->get_coords(), n[1]->get_coords(),
                                                         n[2]->get_coords()));
    }
    return area;
}

// The 2-D mesh of the face of graph `second` made from the 2-D mesh of the face of graph `first`, when
// the two graphs describe one outline: the same triangles and added points, the points of `first` moved
// onto their partners in `second`. Empty when the graphs do not pair up, leave domains of different
// area (a rim that is a hole in one face only), or when a triangle would turn over or lose its area on
// the moved points.
StandardMesh unit_cell_face_translate(const StandardMesh& firstMesh, const UnitCellFaceGraph& first,
                                      const UnitCellFaceGraph& second, double tol, double faceArea) {
    const std::vector<int> partner = pair_face_graph_points(first, second, tol);
    if (partner.empty()) {
        return StandardMesh();
    }
    StandardMesh mesh;
    mesh.append_mesh(firstMesh);
    std::size_t i = 0;
    for (auto it = mesh.nodes_begin(); it != mesh.nodes_end() && i < partner.size(); ++it, ++i) {
        (*it)->set_coords(second.points[static_cast<std::size_t>(partner[i])]);
    }
    double area = 0.0;
    for (const auto& element : mesh.get_elements()) {
        const auto& n = element->get_connectivity();
        const auto& a = n[0]->get_coords();
        const auto& b = n[1]->get_coords();
        const auto& c = n[2]->get_coords();
        if (OrvikKerf::turnSign(a.data(), b.data(), c.data()) <= 0 || is_degenerate_face_triangle(a, b, c)) {
            return StandardMesh();
        }
        area += 0.5 * face_triangle_twice_area(a, b, c);
    }
    if (!(std::fabs(area - unit_cell_face_domain_area(second)) <= kFaceDomainAreaTolerance * faceArea)) {
        return StandardMesh();
    }
    return mesh;
}

// The 2-D meshes of two opposite faces from their graphs: the lower face triangulated, the upper one
// its translate when the two pair up, else triangulated on its own.
std::pair<StandardMesh, StandardMesh>
triangulate_unit_cell_face_pair(const UnitCellFaceGraph& lowerGraph, const UnitCellFaceGraph& upperGraph,
                                const std::vector<double>& lowerCorner,
                                const std::vector<double>& upperCorner) {
    StandardMesh lowerMesh = triangulate_unit_cell_face(lowerGraph);
    const unsigned int u = lowerGraph.axes[0];
    const unsigned int v = lowerGraph.axes[1];
    const double faceArea = (upperCorner[u] - lowerCorner[u]) * (upperCorner[v] - lowerCorner[v]);
    StandardMesh upperMesh =
        unit_cell_face_translate(lowerMesh, lowerGraph, upperGraph, NodeTopology::get_tolerance(), faceArea);
    if (upperMesh.get_num_elements() == 0) {
        upperMesh = triangulate_unit_cell_face(upperGraph);
    }
    return {std::move(lowerMesh), std::move(upperMesh)};
}

std::vector<std::pair<StandardMesh, StandardMesh>>
unit_cell_face_mesh_pairs(const std::vector<double>& lowerCorner, const std::vector<double>& upperCorner,
                          const std::vector<SurfPolyGeom>& tows, const TextileMeshParameters& params,
                          const std::function<void()>& beside, const std::function<void()>& first) {
    // The graphs read the tows and build the faces of their elements on first use (a cache in each
    // element): they are made here, one after another, in the order the pairs are made one by one (but
    // for the last pair's, made first when they build nothing, below). A graph that fails ends the
    // graphs; the pairs before it are still made, and fail first.
    struct Pair {
        UnitCellFaceGraph lowerGraph;
        UnitCellFaceGraph upperGraph;
        std::pair<StandardMesh, StandardMesh> meshes;
    };
    std::vector<Pair> pairs(3);
    const auto triangulate = [&lowerCorner, &upperCorner](Pair& pair) {
        return [&pair, &lowerCorner, &upperCorner](std::ostream&) {
            pair.meshes =
                triangulate_unit_cell_face_pair(pair.lowerGraph, pair.upperGraph, lowerCorner, upperCorner);
        };
    };
    // The last pair (on a woven cell the faces normal to the thickness, the largest and the longest to
    // triangulate) is begun first when its graphs read only the tows' coordinates (no tow element lies
    // in or near either face). Its graphs are then the ones made in their turn, which is skipped; its
    // failure is taken after the other pairs' and the graph failure that would have kept it from being
    // made. Any failure of its graphs here leaves it to its turn, which fails alike.
    const std::size_t last = pairs.size() - 1;
    bool lastAhead = false;
    const NodeToleranceReaders aheadReaders; // the triangulations read the node tolerance: it stays
    OrvikPlatform::OrderedWork ahead(1);
    try {
        std::optional<UnitCellFaceGraph> lowerGraph = face_graph(
            lowerCorner, upperCorner, tows, static_cast<int>(last), lowerCorner[last], params, true);
        std::optional<UnitCellFaceGraph> upperGraph =
            lowerGraph ? face_graph(lowerCorner, upperCorner, tows, static_cast<int>(last), upperCorner[last],
                                    params, true)
                       : std::nullopt;
        if (upperGraph) {
            pairs[last].lowerGraph = std::move(*lowerGraph);
            pairs[last].upperGraph = std::move(*upperGraph);
            ahead.push(triangulate(pairs[last]));
            lastAhead = true;
        }
    } catch (...) {
        // Left to its turn.
    }
    if (first) {
        first();
    }
    std::size_t graphed = 0;
    std::exception_ptr graphFailure;
    // The triangulations read only their graphs: each pair is made as soon as its graphs are, the pairs
    // side by side, and their failures are taken in pair order.
    OrvikPlatform::OrderedWork triangulations(pairs.size());
    for (; graphed < pairs.size(); ++graphed) {
        if (graphed == last && lastAhead) {
            continue;
        }
        const int direction = static_cast<int>(graphed);
        try {
            pairs[graphed].lowerGraph =
                unit_cell_face_graph(lowerCorner, upperCorner, tows, direction, lowerCorner[graphed], params);
            pairs[graphed].upperGraph =
                unit_cell_face_graph(lowerCorner, upperCorner, tows, direction, upperCorner[graphed], params);
        } catch (...) {
            graphFailure = std::current_exception();
            break;
        }
        triangulations.push(triangulate(pairs[graphed]));
    }
    if (beside) {
        beside();
    }
    triangulations.finish();
    if (graphFailure) {
        std::rethrow_exception(graphFailure);
    }
    if (lastAhead) {
        ahead.finish();
    }
    // 9. Debug file of the 2-D meshes: the last pair's upper face's, which stays. The lower face's file
    // would be replaced at once by the upper face's at the same path (the one failure it could meet
    // first, a path that cannot be created, is the upper face's too, with the same text).
    if (params.writeIntermediateFiles) {
        write_VTK_mesh_file(pairs[2].meshes.second, "BoundaryMesh.vtk", false, false);
    }
    std::vector<std::pair<StandardMesh, StandardMesh>> meshes;
    for (std::size_t d = 0; d < pairs.size(); ++d) {
        Pair& pair = pairs[d];
        const int direction = static_cast<int>(d);
        lift_unit_cell_face(pair.meshes.first, pair.lowerGraph.axes, direction, lowerCorner[d]);
        lift_unit_cell_face(pair.meshes.second, pair.upperGraph.axes, direction, upperCorner[d]);
        meshes.push_back(std::move(pair.meshes));
    }
    return meshes;
}

} // namespace detail

namespace {

// The lines the failures below name in their reports: the reports stay as they are when the code
// around a throw changes.
constexpr int kFaceCornersLine = 791;
constexpr int kFaceDirectionLine = 794;
constexpr int kNoTowsLine = 826;
constexpr int kOutOfPlaneLine = 832;
constexpr int kOpenSurfaceLine = 919;

// The node tolerance at which the tow sides and the faces join into the matrix surface.
constexpr double kMatrixSurfaceTolerance = 1e-12;

} // namespace

StandardMesh create_unit_cell_face_mesh(std::vector<double> lowerCorner, std::vector<double> upperCorner,
                                        const std::vector<SurfPolyGeom>& tows, const int& direction,
                                        const double& planeValue, TextileMeshParameters& params) {
    const detail::UnitCellFaceGraph graph =
        detail::unit_cell_face_graph(lowerCorner, upperCorner, tows, direction, planeValue, params);
    StandardMesh boundaryMesh = detail::triangulate_unit_cell_face(graph);

    // 9. Debug file of the 2-D mesh.
    if (params.writeIntermediateFiles) {
        write_VTK_mesh_file(boundaryMesh, "BoundaryMesh.vtk", false, false);
    }

    detail::lift_unit_cell_face(boundaryMesh, graph.axes, direction, planeValue);
    return boundaryMesh;
}

std::pair<StandardMesh, StandardMesh> create_unit_cell_face_mesh_pair(std::vector<double> lowerCorner,
                                                                      std::vector<double> upperCorner,
                                                                      const std::vector<SurfPolyGeom>& tows,
                                                                      const int& direction,
                                                                      TextileMeshParameters& params) {
    if (lowerCorner.size() != 3 || upperCorner.size() != 3) {
        ORVIK_THROW(ERR_PARAMETER_WRONG_SIZE, "The unit-cell corners need three coordinates each.",
                    .line = kFaceCornersLine);
    }
    if (direction < 0 || direction > 2) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                    "The face direction must be 0, 1 or 2, not " + std::to_string(direction) + ".",
                    .line = kFaceDirectionLine);
    }
    const std::size_t d = static_cast<std::size_t>(direction);
    const detail::UnitCellFaceGraph lowerGraph =
        detail::unit_cell_face_graph(lowerCorner, upperCorner, tows, direction, lowerCorner[d], params);
    const detail::UnitCellFaceGraph upperGraph =
        detail::unit_cell_face_graph(lowerCorner, upperCorner, tows, direction, upperCorner[d], params);
    auto [lowerMesh, upperMesh] =
        detail::triangulate_unit_cell_face_pair(lowerGraph, upperGraph, lowerCorner, upperCorner);
    // 9. Debug file of the 2-D meshes (the upper face's stays).
    if (params.writeIntermediateFiles) {
        write_VTK_mesh_file(lowerMesh, "BoundaryMesh.vtk", false, false);
        write_VTK_mesh_file(upperMesh, "BoundaryMesh.vtk", false, false);
    }
    detail::lift_unit_cell_face(lowerMesh, lowerGraph.axes, direction, lowerCorner[d]);
    detail::lift_unit_cell_face(upperMesh, upperGraph.axes, direction, upperCorner[d]);
    return {std::move(lowerMesh), std::move(upperMesh)};
}

namespace detail {

namespace {

// Finds the position of a node among the nodes of a mesh listed from `first` on: by the nodes'
// numbers when they are distinct and not far above the node count (as after a renumbering, or after a
// merge, which leaves gaps), else by address.
class NodePositions {
public:
    NodePositions(const StandardMesh& mesh, std::uint32_t first) {
        const std::size_t count = mesh.get_num_nodes();
        m_byNumber.assign(count + count / 2 + 1, kNone);
        std::uint32_t k = first;
        for (const auto& node : mesh.get_nodes()) {
            const std::size_t number = node->get_number();
            if (number >= m_byNumber.size() || m_byNumber[number] != kNone) {
                m_byNumber.clear();
                break;
            }
            m_byNumber[number] = k++;
        }
        if (m_byNumber.empty()) {
            k = first;
            m_byAddress.reserve(count);
            for (const auto& node : mesh.get_nodes()) {
                m_byAddress.emplace_back(node.get(), k++);
            }
            std::sort(m_byAddress.begin(), m_byAddress.end(), by_address);
        }
    }

    // The position of the node, kNone when it is not one of the mesh's (nodeAt lists every node of
    // the surface by position).
    std::uint32_t of(const NodeTopology* node, const NodeTopology* const* nodeAt) const {
        std::uint32_t k = kNone;
        if (!m_byNumber.empty()) {
            const std::size_t number = node->get_number();
            k = number < m_byNumber.size() ? m_byNumber[number] : kNone;
        } else {
            const auto found =
                std::lower_bound(m_byAddress.begin(), m_byAddress.end(), Entry(node, 0), by_address);
            k = found != m_byAddress.end() && found->first == node ? found->second : kNone;
        }
        return k != kNone && nodeAt[k] == node ? k : kNone;
    }

    static constexpr std::uint32_t kNone = CoincidentPointIndex::kNone;

private:
    using Entry = std::pair<const NodeTopology*, std::uint32_t>;
    static bool by_address(const Entry& a, const Entry& b) {
        return std::less<const NodeTopology*>()(a.first, b.first);
    }

    std::vector<std::uint32_t> m_byNumber;
    std::vector<Entry> m_byAddress; // ordered by address for the look-up only
};

} // namespace

// One mesh's share of the matrix surface: its nodes in list order (from position `first` of the surface
// on) with their coordinates, and its elements' corners as surface positions before the merge.
struct TowSidesTetPart::Part {
    std::vector<const NodeTopology*> nodeAt;
    std::vector<double> coords;
    std::vector<std::uint32_t> corners; // the elements' corners, one after another
    std::vector<std::size_t> ends;      // per element, where its corners end
};

namespace {

using SurfacePart = TowSidesTetPart::Part;

constexpr std::uint32_t kNoPosition = NodePositions::kNone;

// Whether a fill can take an element of the type.
bool fillable(GeomType type) {
    return type == GeomType::T2D3N || type == GeomType::Q2D4N || type == GeomType::POLYGON;
}

// An array of the input's making, all zero.
template <class T>
std::vector<T> scratch_array(std::size_t count) {
    return std::vector<T>(count);
}

// The part of `mesh` (nodes from surface position `first` on; its elements' corners turned over when
// `reversed`), or false when the mesh is not what the stage makes (a node without three coordinates, an
// element a fill cannot take or naming a node that is not the mesh's own).
bool surface_part(const StandardMesh& mesh, std::uint32_t first, bool reversed, SurfacePart& part) {
    const std::size_t count = mesh.get_num_nodes();
    part.nodeAt = scratch_array<const NodeTopology*>(count);
    part.coords = scratch_array<double>(3 * count);
    std::size_t position = 0;
    std::size_t numCorners = 0;
    for (const auto& node : mesh.get_nodes()) {
        const std::vector<double>& c = node->get_coords();
        if (c.size() != 3) {
            return false;
        }
        std::copy(c.begin(), c.end(), part.coords.data() + 3 * position);
        part.nodeAt[position++] = node.get();
    }
    for (const auto& element : mesh.get_elements()) {
        if (!fillable(element->get_type())) {
            return false;
        }
        numCorners += element->get_connectivity().size();
    }
    const NodePositions positions(mesh, 0);
    part.corners = scratch_array<std::uint32_t>(numCorners);
    part.ends = scratch_array<std::size_t>(mesh.get_num_elements());
    std::size_t numCorner = 0;
    std::size_t e = 0;
    const auto add = [&](const NodeTopology* node) {
        const std::uint32_t k = positions.of(node, part.nodeAt.data());
        if (k == kNoPosition) {
            return false;
        }
        part.corners[numCorner++] = first + k;
        return true;
    };
    for (const auto& element : mesh.get_elements()) {
        const auto& nodes = element->get_connectivity();
        if (reversed) {
            for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
                if (!add(*it)) {
                    return false;
                }
            }
        } else {
            for (const NodeTopology* node : nodes) {
                if (!add(node)) {
                    return false;
                }
            }
        }
        part.ends[e++] = numCorner;
    }
    return true;
}

} // namespace

struct TowSidesTetPart::Data {
    double tolerance = 0.0;
    bool usable = false;
    Part part;
    // Per tow side point, the point it is merged into (its own position when it survives), and the
    // surviving points in an index for the faces' points to be looked up in.
    std::vector<std::uint32_t> survivor;
    std::optional<CoincidentPointIndex> survivors;
};

TowSidesTetPart::TowSidesTetPart(const StandardMesh& towSides, double tolerance)
    : m_data(std::make_unique<Data>()) {
    Data& d = *m_data;
    d.tolerance = tolerance;
    if (towSides.get_num_nodes() >= std::size_t{kNoPosition} || !surface_part(towSides, 0, true, d.part)) {
        return;
    }
    const std::size_t count = towSides.get_num_nodes();
    d.survivor = coincident_survivors(d.part.coords.data(), count, 3, tolerance);
    d.survivors.emplace(d.part.coords.data(), count, 3, tolerance);
    for (std::uint32_t k = 0; k < count; ++k) {
        if (d.survivor[k] == k) {
            d.survivors->add(k);
        }
    }
    d.usable = true;
}

TowSidesTetPart::~TowSidesTetPart() = default;
TowSidesTetPart::TowSidesTetPart(TowSidesTetPart&&) noexcept = default;
TowSidesTetPart& TowSidesTetPart::operator=(TowSidesTetPart&&) noexcept = default;

bool matrix_surface_tet_input(const TowSidesTetPart& towSides, const StandardMesh& faces, TetInput& input) {
    const TowSidesTetPart::Data& tows = towSides.data();
    if (!tows.usable) {
        return false;
    }
    // Every node of both meshes in the order of the surface (the tow sides' first).
    const std::size_t numTowPoints = tows.part.nodeAt.size();
    const std::size_t count = numTowPoints + faces.get_num_nodes();
    if (count >= std::size_t{kNoPosition}) {
        return false;
    }
    SurfacePart facePart;
    if (!surface_part(faces, static_cast<std::uint32_t>(numTowPoints), false, facePart)) {
        return false;
    }
    // A face point is merged into the earliest surviving point before it within the tolerance: a tow
    // side's when there is one (they all come first), else an earlier face point's.
    const std::size_t numFacePoints = faces.get_num_nodes();
    auto survivor = scratch_array<std::uint32_t>(count);
    std::copy(tows.survivor.begin(), tows.survivor.end(), survivor.data());
    CoincidentPointIndex faceSurvivors(facePart.coords.data(), numFacePoints, 3, tows.tolerance);
    for (std::uint32_t j = 0; j < numFacePoints; ++j) {
        const double* point = facePart.coords.data() + 3 * std::size_t{j};
        std::uint32_t found = tows.survivors->find_first_within(point);
        if (found == CoincidentPointIndex::kNone) {
            found = faceSurvivors.find_first_within(point);
            if (found == CoincidentPointIndex::kNone) {
                faceSurvivors.add(j);
                found = j;
            }
            found += static_cast<std::uint32_t>(numTowPoints);
        }
        survivor[numTowPoints + j] = found;
    }

    // The nodes that stay (survivors some element names), numbered in list order.
    auto numberOf = scratch_array<std::uint32_t>(count);
    std::fill(numberOf.begin(), numberOf.end(), kNoPosition);
    for (const SurfacePart* part : {&tows.part, static_cast<const SurfacePart*>(&facePart)}) {
        for (const std::uint32_t k : part->corners) {
            numberOf[survivor[k]] = 0;
        }
    }
    TetInput made;
    std::uint32_t next = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (numberOf[k] != kNoPosition) {
            numberOf[k] = next++;
        }
    }
    made.points.reserve(3 * static_cast<std::size_t>(next));
    for (std::size_t k = 0; k < count; ++k) {
        if (numberOf[k] != kNoPosition) {
            const double* c = k < numTowPoints ? tows.part.coords.data() + 3 * k
                                               : facePart.coords.data() + 3 * (k - numTowPoints);
            made.points.insert(made.points.end(), c, c + 3);
        }
    }
    // The corners of every element after the merge (the tow sides' turned over), elements in order.
    made.facetNodes.reserve(tows.part.corners.size() + facePart.corners.size());
    const std::size_t numElements = tows.part.ends.size() + facePart.ends.size();
    made.facetStart.clear();
    made.facetStart.reserve(numElements + 1);
    made.facetStart.push_back(0);
    for (const SurfacePart* part : {&tows.part, static_cast<const SurfacePart*>(&facePart)}) {
        const std::size_t before = made.facetNodes.size();
        for (const std::uint32_t k : part->corners) {
            made.facetNodes.push_back(static_cast<int>(numberOf[survivor[k]]));
        }
        for (const std::size_t end : part->ends) {
            made.facetStart.push_back(before + end);
        }
    }
    made.facetNumber.resize(numElements);
    for (std::size_t e = 0; e < numElements; ++e) {
        made.facetNumber[e] = static_cast<std::uint32_t>(e);
    }
    input = std::move(made);
    return true;
}

bool matrix_surface_tet_input(const StandardMesh& towSides, const StandardMesh& faces, double tolerance,
                              TetInput& input) {
    return matrix_surface_tet_input(TowSidesTetPart(towSides, tolerance), faces, input);
}

namespace {

// The refusals of the settings, before anything is made.
void check_matrix_fill_request(const std::vector<SurfPolyGeom>& tows, const TextileMeshParameters& params) {
    if (tows.empty()) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                    "No tows were given; the unit-cell box is derived from them.",
                    .function = "create_matrix_mesh", .line = kNoTowsLine);
    }
    const int o = params.outOfPlaneDirection;
    if (o < 0 || o > 2) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                    "The out of plane direction must be 0, 1 or 2, not " + std::to_string(o) + ".",
                    .function = "create_matrix_mesh", .line = kOutOfPlaneLine);
    }
}

// Gives each tow's elements domain i + 1 and lists the tows' meshes in order.
std::vector<const StandardMesh*> tow_meshes_by_domain(std::vector<SurfPolyGeom>& tows) {
    std::vector<const StandardMesh*> towMeshes;
    for (std::size_t i = 0; i < tows.size(); ++i) {
        set_domain_of_all_elements(tows[i].get_mesh(), static_cast<std::uint16_t>(i + 1));
        towMeshes.push_back(&tows[i].get_mesh());
    }
    return towMeshes;
}

// The tows' share of the matrix stage while the faces are triangulated: one copy of all tow surfaces
// (the fill's surface), their debug file, the caps taken off the copy and the tow sides' share of the
// fill's input. The share is made on a thread of its own while the faces are finished and joined (it
// reads only the tow sides, which nothing changes until the fill is submitted); its failure is taken
// where the input is made. The thread and the node tolerance readers that go with it begin with this
// object, before the node tolerance is set for the surface. What fails while the caps come off fails in
// its turn, after the faces (rethrow_caps_failure).
class TowSidesShare {
public:
    TowSidesShare(std::vector<const StandardMesh*> towMeshes, MatrixFill& fill)
        : m_fill(fill), m_towMeshes(std::move(towMeshes)) {}

    // Writes the tows' debug file from the tows themselves (so that the faces can be triangulated while
    // the copy is made) and prints the next stage's line.
    void write_tow_surfaces(const TextileMeshParameters& params) {
        if (params.writeIntermediateFiles && !write_VTK_joined_meshes_file(m_towMeshes, "TowSurfaces.vtk")) {
            copy_tows();
            m_copied = true;
            write_VTK_mesh_file(m_fill.surface, "TowSurfaces.vtk", false, false);
        }
        std::cout << "Building compatible surface meshes for unit cell boundaries." << std::endl;
    }

    // Copies the tows (unless written above), takes the caps off and begins the tow sides' share.
    void copy_tow_sides() {
        if (!m_copied) {
            copy_tows();
        }
        try {
            for (int k = 0; k < 3; ++k) {
                const double t = (m_fill.upper[k] - m_fill.lower[k]) * detail::kCapPlaneTolerance;
                remove_elements_on_plane(m_fill.surface, k, m_fill.lower[k], t);
                remove_elements_on_plane(m_fill.surface, k, m_fill.upper[k], t);
            }
        } catch (const OrvikException&) {
            m_capsFailure = std::current_exception();
        }
        if (!m_capsFailure) {
            m_work->push([this](std::ostream&) { m_part.emplace(m_fill.surface, kMatrixSurfaceTolerance); });
        }
    }

    // Waits for the tow sides' share (its failure thrown here) and ends its readers; then submits the
    // fill of the tow sides and the faces as they stand when its input can be had this way. False when
    // it cannot, or when the caps failed to come off: the surface is then filled once made.
    bool submit_fill(const StandardMesh& faces, const FillSettings& settings) {
        m_work->finish();
        m_work.reset();
        m_readers.reset();
        if (m_capsFailure) {
            return false;
        }
        TetInput input;
        if (!detail::matrix_surface_tet_input(*m_part, faces, input)) {
            return false;
        }
        m_fill.ticket = m_fill.pool->submit([&input] { return std::move(input); }, settings, 0);
        return true;
    }

    void rethrow_caps_failure() const {
        if (m_capsFailure) {
            std::rethrow_exception(m_capsFailure);
        }
    }

private:
    void copy_tows() {
        for (const StandardMesh* towMesh : m_towMeshes) {
            m_fill.surface.append_mesh(*towMesh);
        }
    }

    MatrixFill& m_fill;
    std::vector<const StandardMesh*> m_towMeshes;
    bool m_copied = false;
    std::exception_ptr m_capsFailure;
    // In this order: the work ends before its readers, and both before the share they make.
    std::optional<detail::TowSidesTetPart> m_part;
    std::optional<NodeToleranceReaders> m_readers{std::in_place};
    std::optional<OrvikPlatform::OrderedWork> m_work{std::in_place, 1};
};

// The six faces of the pairs in one mesh, joined along the box edges (lower x, y, z, then upper x, y,
// z), their duplicate nodes merged.
StandardMesh joined_unit_cell_faces(std::vector<std::pair<StandardMesh, StandardMesh>>& facePairs) {
    StandardMesh faces;
    for (auto& pair : facePairs) {
        faces.absorb_mesh(pair.first);
    }
    for (auto& pair : facePairs) {
        faces.absorb_mesh(pair.second);
    }
    merge_duplicate_nodes(faces);
    // Nothing reads the faces' lookup vectors or parent lists past this point (the merge builds no
    // parent lists; the lines keep the stage's error texts on their lines).
    faces.clear_derived_data();
    return faces;
}

// The faces' debug file: the open rims show in it; the marks go when the faces join the matrix surface
// (domain 0).
void write_matrix_boundary(StandardMesh& faces, const TextileMeshParameters& params) {
    if (params.writeIntermediateFiles) {
        get_unmatched_edges(faces);
        faces.clear_element_faces_and_edges();
        write_VTK_mesh_file(faces, "MatrixBoundary.vtk", false, false);
    }
}

// 10-16. The tow side surfaces (their caps removed), turned to face the matrix, and the faces (domain
// 0) become one surface; their debug files.
void join_matrix_surface(const TowSidesShare& towSides, StandardMesh& surface, StandardMesh& faces,
                         const TextileMeshParameters& params) {
    towSides.rethrow_caps_failure();
    if (params.writeIntermediateFiles) {
        write_VTK_mesh_file(surface, "TowSurfacesWithoutEndCaps.vtk", false, false);
    }
    reverse_element_connectivity(surface);
    set_domain_of_all_elements(faces, 0);
    surface.absorb_mesh(faces);
    if (params.writeIntermediateFiles) {
        write_VTK_mesh_file(surface, "SurfaceMeshBeforeDuplicateRemoval.vtk", false, false);
    }
}

// The joined surface shares the rim nodes (the tows' nodes stay) at the node tolerance in force.
void merge_matrix_surface(StandardMesh& surface) {
    merge_duplicate_nodes(surface);
    surface.clear_derived_data();
    // The interior nodes of the removed caps belong to no triangle any more.
    detail::remove_nodes_without_elements(surface);
}

// 17. The surface must be closed before it is filled. On a closed surface the marks of open edges
// change nothing the fill read.
void check_matrix_surface(MatrixFill& fill, const std::vector<SurfPolyGeom>& tows,
                          const TextileMeshParameters& params) {
    StandardMesh& surface = fill.surface;
    const std::string fault = detail::describe_matrix_surface_fault(surface, tows, fill.lower, fill.upper);
    if (params.writeIntermediateFiles) {
        get_unmatched_edges(surface);
        surface.clear_element_faces_and_edges();
        write_VTK_mesh_file(surface, "MatrixSurfaceMesh.vtk", false, false);
    }
    if (!fault.empty()) {
        ORVIK_THROW(ERR_GENERAL, fault, .function = "create_matrix_mesh", .line = kOpenSurfaceLine);
    }
}

} // namespace

MatrixFill submit_matrix_fill(std::vector<SurfPolyGeom>& tows, const UnitCellBox& box,
                              TextileMeshParameters& params, TetFillPool& fills) {
    check_matrix_fill_request(tows, params);

    // 1-3. One copy of all tow surfaces, each tow's elements with domain i + 1, made while the faces are
    // triangulated (TowSidesShare).
    mark_stage("face meshes");
    std::cout << "Extracting surface meshes of tows." << std::endl;
    MatrixFill fill;
    fill.pool = &fills;
    std::vector<const StandardMesh*> towMeshes = tow_meshes_by_domain(tows);

    // 4. The unit-cell box, made once for the run (unit_cell_box).
    fill.lower = box.lower;
    fill.upper = box.upper;

    // 5-9. The six faces, joined along the box edges. While the faces are triangulated, the tow copy is
    // made and loses its caps (10-13 below). Its debug file is written, and the next stage's line
    // printed, once the longest pair of faces is begun: its graphs read only the tows' coordinates.
    // Opposite faces are meshed together, so that a periodic cell gets opposite faces that match node
    // for node; only the last face writes "BoundaryMesh.vtk".
    TowSidesShare towSides(std::move(towMeshes), fill);
    std::vector<std::pair<StandardMesh, StandardMesh>> facePairs = detail::unit_cell_face_mesh_pairs(
        fill.lower, fill.upper, tows, params, [&] { towSides.copy_tow_sides(); },
        [&] { towSides.write_tow_surfaces(params); });
    StandardMesh faces = joined_unit_cell_faces(facePairs);

    // 18-20 (begun). The fill needs only the points and triangles of the matrix surface, which follow
    // from the tow sides and the faces as they stand: it is submitted now, so that it runs beside the
    // making of the surface itself and its debug files below, which it does not need. A surface whose
    // input cannot be had this way (or caps that failed to come off) is filled as before, once made.
    const FillSettings settings{params.maxTetVolume, params.minDihedralAngle, params.maxRadiusEdgeRatio, -1};
    const bool submitted = towSides.submit_fill(faces, settings);
    write_matrix_boundary(faces, params);

    // 10-16. The tow side surfaces, facing the matrix, and the faces become one surface.
    mark_stage("matrix volume");
    std::cout << "Creating surface mesh for the matrix part of the unit cell." << std::endl;
    join_matrix_surface(towSides, fill.surface, faces, params);
    // The surface is joined, checked and handed to the fill at the stage's own tolerance; the caller's
    // comes back when this returns or throws.
    const ScopedNodeTolerance surfaceTolerance(kMatrixSurfaceTolerance);
    merge_matrix_surface(fill.surface);

    // 18-20. The volume. The fill is submitted before the check and the debug file below, which it does
    // not need: its input is the surface renumbered in list order (as the file's writing renumbers it
    // again), and a surface that is not closed is refused by the pool's own checks, while the failure
    // thrown is the check's below, as when the fill followed it. The surface is numbered as the fill's
    // input either way (the failure of a fill names its triangles by these numbers).
    if (submitted) {
        fill.surface.renumber();
    } else {
        fill.ticket = fills.submit([&] { return surface_tet_input(fill.surface); }, settings, 0);
    }
    check_matrix_surface(fill, tows, params);
    std::cout << "Creating volume mesh for matrix." << std::endl;
    return fill;
}

template <class MeshT>
void take_matrix_fill(MeshT& matrixVolumeMesh, MatrixFill& fill, const std::vector<SurfPolyGeom>& tows,
                      const std::function<void()>& whenFilled, std::size_t nodeRoom) {
    // A failed fill, or a failure while its tetrahedra are taken in: a surface that crosses itself is
    // named by the tows (or box faces) whose triangles cross, from the triangles the pool's diagnosis of
    // the failed fill listed.
    const auto fail = [&](const OrvikException& e) {
        const std::string crossing = describe_matrix_surface_crossing(
            fill.surface, fill.pool->crossing_triangles(fill.ticket), tows, fill.lower, fill.upper);
        if (!crossing.empty()) {
            ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, crossing, .function = "create_matrix_mesh",
                        .line = kCrossingLine);
        }
        ORVIK_THROW(e.get_code(), std::string("The matrix volume could not be filled: ") + e.what(),
                    .function = "create_matrix_mesh", .line = kFillFailedLine);
    };
    // An empty target takes the tetrahedra itself (absorb_fill changes nothing when it fails), so that
    // they are not moved from one mesh's list entries into another's.
    const bool inPlace = matrixVolumeMesh.get_num_nodes() == 0 && matrixVolumeMesh.get_num_elements() == 0;
    MeshT volume;
    {
        TetOutput output;
        try {
            output = fill.pool->take(fill.ticket);
        } catch (const OrvikException& e) {
            fail(e);
        }
        if (whenFilled) {
            whenFilled();
        }
        try {
            absorb_fill(inPlace ? matrixVolumeMesh : volume, output, nodeRoom);
        } catch (const OrvikException& e) {
            fail(e);
        }
    }
    if (inPlace) {
        set_domain_of_all_elements(matrixVolumeMesh, 0);
        return;
    }
    set_domain_of_all_elements(volume, 0);
    matrixVolumeMesh.absorb_mesh(volume);
}

} // namespace detail

template <class MeshT>
void create_matrix_mesh(MeshT& matrixVolumeMesh, std::vector<SurfPolyGeom>& tows,
                        TextileMeshParameters& params, detail::TetFillPool* fills) {
    // Without a pool the fill runs in a pool of its own, taken at once.
    const UnitCellBox box = unit_cell_box(tows, params);
    detail::TetFillPool own(1);
    detail::MatrixFill fill = detail::submit_matrix_fill(tows, box, params, fills != nullptr ? *fills : own);
    detail::take_matrix_fill(matrixVolumeMesh, fill, tows);
}

template <class MeshT>
void create_matrix_mesh(MeshT& matrixVolumeMesh, std::vector<SurfPolyGeom>& tows,
                        TextileMeshParameters& params) {
    create_matrix_mesh(matrixVolumeMesh, tows, params, nullptr);
}

// The templates of the matrix stage for one mesh form and its element type.
#define ORVIK_INSTANTIATE_TEXTILE_MATRIX(MeshT, ElementT)                                                    \
    template bool detail::mesh_clear_of_plane(const MeshT&, int, double, double);                            \
    template void detail::remove_nodes_without_elements(MeshT&);                                             \
    template std::string detail::matrix_surface_source(const ElementT&, const std::vector<SurfPolyGeom>&,    \
                                                       const std::vector<double>&,                           \
                                                       const std::vector<double>&);                          \
    template std::string detail::describe_matrix_surface_fault(                                              \
        const MeshT&, const std::vector<SurfPolyGeom>&, const std::vector<double>&,                          \
        const std::vector<double>&);                                                                         \
    template void detail::take_matrix_fill(MeshT&, detail::MatrixFill&, const std::vector<SurfPolyGeom>&,    \
                                           const std::function<void()>&, std::size_t);                       \
    template void create_matrix_mesh(MeshT&, std::vector<SurfPolyGeom>&, TextileMeshParameters&,             \
                                     detail::TetFillPool*);                                                  \
    template void create_matrix_mesh(MeshT&, std::vector<SurfPolyGeom>&, TextileMeshParameters&);

ORVIK_INSTANTIATE_TEXTILE_MATRIX(StandardMesh, ElementTopology)
ORVIK_INSTANTIATE_TEXTILE_MATRIX(FMMesh, FMElementTopology)

#undef ORVIK_INSTANTIATE_TEXTILE_MATRIX

} // namespace OrvikMesh
