// Mesh creation through the 2-D triangulator and TetGen: free functions (namespace OrvikMesh, mesh first)
// that turn planar straight-line graphs and planar polygons into triangles, closed surfaces and point sets
// into tetrahedra, and element faces into surface meshes. The templates take either mesh form
// (StandardMesh, FMMesh). Angles are degrees, areas and volumes are in the units of the coordinates.
// Failures throw OrvikException; a fatal error of the triangulator arrives through triexit as ERR_GENERAL
// "A critical error occurred in Triangle.".
//
// 2-D triangulation (the triangulator of source/algorithms/triangle.h):
//   triangle_switches(allowBoundarySteiner, maxArea, minAngle)
//     The switch text "AQp" + ("Y" unless allowBoundarySteiner) + "ezDq" + minAngle (default stream format,
//     6 significant digits: 10 -> "10", 12.7 -> "12.7") + ("a" + maxArea in fixed notation with 15
//     decimals, only when maxArea > 0). The text is never shortened, whatever its length.
//   triangle_kernel(out, points, [pointMarkers,] segments, segmentMarkers, holes, AttributeCoords,
//                   Attributes, allowBoundarySteiner, maxArea, minAngle)
//     Triangulates the graph (x, y = entries 0, 1 of each point, hole and region seed; segments join the
//     zero-based point indices in entries 0, 1; region i carries Attributes[i]) with the switches above
//     into `out`, whose ten output arrays the caller then owns and releases with release_triangle_output.
//     Input points keep their indices; new points follow. Marker lists are empty or one per point/segment.
//     Throws ERR_VALUE_GENERAL "AttributeCoords and Attributes are not same size!" (function
//     triangle_kernel, line 1130) and ERR_PARAMETER_WRONG_SIZE for a point, segment or seed with fewer
//     than two entries or a marker list of the wrong length; in these cases `out` is left untouched.
//   create_mesh_from_triangle_output(mesh, out) -> TriAttributes
//     Appends one node per output point (coordinates x, y) and one element per output triangle (T2D3N for
//     3 corners, T2D6N for 6) to the mesh; with triangle attributes, element j gets the domain
//     int32(truncated attribute j) and entry j of the returned list is attribute j (else 0). Neither
//     renumbers nor releases `out`. Throws ERR_VALUE_GENERAL for a record that is not a zero-based
//     triangulation (null lists behind counts, corner indices out of range, other corner counts, an
//     attribute that is not finite or beyond int32).
//   triangulate_planar_graph(mesh, points, segments, holes, AttributeCoords, Attributes,
//                            allowBoundarySteiner, maxArea, minAngle) -> TriAttributes
//     triangle_kernel + create_mesh_from_triangle_output into the mesh (after what it holds), releases the
//     record, renumbers the whole mesh (nodes, then elements, 0, 1, 2, ... in list order).
//
// Planar polygons in 3-D:
//   triangulate_polygon(mesh, polygonEdges, writeDebugFiles, useAreaBound)
//     Triangulates the planar polygon given by its edges (two node pointers each, nodes of `mesh` with
//     three coordinates) without adding points on the edges (minimum angle 10; maximum area 1.4 x the
//     square of the mean edge length with useAreaBound, else none). Appends the new interior nodes
//     (MeshBase::add_node) and T2D3N triangles (Mesh::add_element) whose right-hand normal is
//     axis3 = (first node - centroid) x (second node - centroid) of the first edge. Sets the local numbers
//     of the polygon's distinct nodes to 0, 1, ... in the order the edges first name them (so the result
//     does not depend on where the nodes lie in memory) and renumbers nothing else. With
//     writeDebugFiles it writes "PolygonTri_Before.vtk" and "PolygonTri_After.vtk" to the working
//     directory. Throws ERR_PARAMETER_INVALID_VALUE for fewer than three distinct nodes, an edge without
//     two nodes, or a first edge in line with the centroid (no plane frame); ERR_PARAMETER_WRONG_SIZE for
//     a node without three coordinates.
//   triangulate_planar_polygon(coords, polygon) -> triangles
//     The same for a polygon given as indices into `coords` (three coordinates each), with the maximum
//     area 0.5 x the square of the mean side length. New points are appended to `coords`; each triangle is
//     three indices into `coords`. Throws as above, and ERR_PARAMETER_INVALID_VALUE for an index outside
//     `coords`.
//   create_mesh_from_faces(mesh, faces)
//     Appends a copy of every distinct face node (coordinates and numbers kept) and one surface element per
//     face (get_surface_element_type of the face type, nodes re-pointed to the copies), then renumbers the
//     mesh. The faces are not changed. Throws ERR_NOT_IMPLEMENTED "Type not implemented." for a face type
//     without a surface element, before anything is added.
//
// Tetrahedralization (TetGen 1.5.0; the library is reached only through source/algorithms/tetgenwrapper.h):
//   tetrahedralize_surface_mesh(target, surface, maxVolume, minDihedral, maxRadiusEdgeRatio,
//                               maxSteinerPoints)
//     Renumbers the surface, checks it and fills the volume it encloses with T3D4N elements on new nodes,
//     which the target absorbs (appended, target renumbered). No point is added on the surface: its
//     triangles are faces of the tetrahedra and its nodes come out as the first new nodes, in order.
//     maxVolume, minDihedral (degrees) and maxRadiusEdgeRatio apply when > 0, maxSteinerPoints when >= 0.
//     The surface must be closed: linear triangles, quadrilaterals or polygons whose nodes carry three
//     finite coordinates, every node in an element, no element with a repeated node or zero area, no two
//     elements on the same nodes, every edge in exactly two elements, not flat, not self-intersecting.
//     A surface that is not throws ERR_PARAMETER_INVALID_VALUE (ERR_PARAMETER_WRONG_SIZE for a node
//     without three coordinates) naming the fault. The checks before TetGen are the cheap ones (closed,
//     manifold, no duplicate or zero-area element, not flat); TetGen then fills the surface in a child
//     process, so that an assertion abort or a crash inside it arrives as ERR_GENERAL "TetGen ended
//     abnormally (signal ...)." instead of ending the program (see tetgenwrapper.h). A fill is accepted
//     when every tetrahedron has positive volume and their volumes sum to the volume the surface
//     encloses (relative 1e-9; when the elements do not all face one way, only the signs are checked).
//     A fill that fails (TetGen's error, a signal, no tetrahedra, a fill not accepted) is followed by
//     TetGen's self-intersection diagnosis: when that lists triangles, ERR_PARAMETER_INVALID_VALUE "The
//     surface intersects itself: <n> of its triangles cut or touch others (the first on nodes a, b,
//     c)."; otherwise the fill's own ERR_GENERAL stands. The target is unchanged when anything throws.
//   tetrahedralize_points(mesh, nodes)
//     Appends the Delaunay tetrahedralization of the nodes (T3D4N on new nodes; coincident points give one
//     node) to the mesh, which is renumbered. Throws ERR_PARAMETER_INVALID_VALUE for fewer than four
//     nodes, coordinates that are not finite, or points that lie in one plane; ERR_GENERAL as above.
//   create_mesh_from_tetgen_output<MeshT>(out): see tetgenwrapper.h.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/utility/orvikexception.h"
#include "source/algorithms/meshio_vtk.h"
#include "source/algorithms/triangle.h"
#include "source/misc/comparators.h"
#include "source/misc/utility.h"
#include "source/topology/elementtopology.h"
#include "source/topology/facetopology.h"
#include "source/topology/geomtypes.h"
#include "source/topology/mesh.h"
#include "source/topology/meshbase.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

// One regional attribute per output triangle, in output order.
using TriAttributes = std::vector<double>;

// ---- 2-D triangulation ------------------------------------------------------------------------------------

std::string triangle_switches(bool allowBoundarySteiner, double maxArea, double minAngle);

void triangle_kernel(triangulateio& out, const std::vector<std::vector<double>>& points,
                     const std::vector<std::int32_t>& pointMarkers,
                     const std::vector<std::vector<int>>& segments,
                     const std::vector<std::int32_t>& segmentMarkers,
                     const std::vector<std::vector<double>>& holes,
                     const std::vector<std::vector<double>>& AttributeCoords,
                     const std::vector<double>& Attributes, bool allowBoundarySteiner, double maxArea,
                     double minAngle);

void triangle_kernel(triangulateio& out, const std::vector<std::vector<double>>& points,
                     const std::vector<std::vector<int>>& segments,
                     const std::vector<std::int32_t>& segmentMarkers,
                     const std::vector<std::vector<double>>& holes,
                     const std::vector<std::vector<double>>& AttributeCoords,
                     const std::vector<double>& Attributes, bool allowBoundarySteiner, double maxArea,
                     double minAngle);

std::vector<std::vector<int>> triangulate_planar_polygon(std::vector<std::vector<double>>& coords,
                                                         const std::vector<int>& polygon);

namespace detail {

// Releases the output arrays of a triangulation record when the scope ends, exceptions included.
class TriangleOutputGuard {
public:
    explicit TriangleOutputGuard(triangulateio& out) : m_out(out) {}
    ~TriangleOutputGuard() { release_triangle_output(&m_out); }
    TriangleOutputGuard(const TriangleOutputGuard&) = delete;
    TriangleOutputGuard& operator=(const TriangleOutputGuard&) = delete;

private:
    triangulateio& m_out;
};

// Checks that `out` is a zero-based triangulation record that create_mesh_from_triangle_output can read.
void check_triangle_output(const triangulateio& out);

// The domain id of a regional attribute: truncated toward zero to int32, then stored as the element's
// 16-bit domain. Throws ERR_VALUE_GENERAL for a value that is not finite or lies beyond int32.
std::uint16_t domain_of_attribute(double attribute, int triangle);

// The local frame of a planar polygon: rows axis1, axis2, axis3 of a rotation, from the centroid and the
// first two points. Throws ERR_PARAMETER_INVALID_VALUE when the two points and the centroid are in line.
std::vector<std::vector<double>> polygon_frame(const std::vector<double>& centroid,
                                               const std::vector<double>& first,
                                               const std::vector<double>& second);

// Throws ERR_PARAMETER_WRONG_SIZE when a coordinate vector has fewer than three entries.
void check_three_coords(const std::vector<double>& coords, const char* what, std::size_t index);

// Plain-array form of a surface handed to TetGen: the point indices of facet f, in ring order, are
// facetNodes[facetStart[f] .. facetStart[f + 1]).
struct TetInput {
    std::vector<double> points;             // x, y, z per point
    std::vector<int> facetNodes;            // the point indices of every facet, one facet after another
    std::vector<std::size_t> facetStart{0}; // one entry per facet and one more
    std::vector<std::uint32_t> facetNumber; // number of the element each facet comes from

    std::size_t num_facets() const { return facetNumber.size(); }
    std::span<const int> facet(std::size_t f) const {
        return std::span<const int>(facetNodes).subspan(facetStart[f], facetStart[f + 1] - facetStart[f]);
    }
};

// Points (x, y, z each) and tetrahedra (four point indices each) returned by TetGen.
struct TetOutput {
    std::unique_ptr<double[]> points;
    std::unique_ptr<int[]> tetrahedra;
    int numPoints = 0;
    int numTetrahedra = 0;
};

// Checks that the facets bound a volume TetGen can fill, runs TetGen with the surface settings and
// accepts or diagnoses its fill (see tetrahedralize_surface_mesh).
TetOutput tetrahedralize_plc(const TetInput& input, double maxVolume, double minDihedral,
                             double maxRadiusEdgeRatio, std::int32_t maxSteinerPoints);

// Accepts a fill of the facets when every tetrahedron has positive volume and their volumes sum to the
// volume the facets enclose (relative 1e-9); throws ERR_GENERAL "TetGen's result is not a valid fill:
// ..." otherwise. The enclosed volume is the divergence sum over the facets (each a fan from its first
// node, about the centre of the points' box) in absolute value, so the facets may face out or in as long
// as they face one way; when they do not (an edge running the same way in its two facets), only the
// signs are checked. The facets must have passed the surface checks of tetrahedralize_plc.
void check_fill_volume(const TetInput& input, const TetOutput& output);

// TetGen's self-intersection diagnosis of the facets (no check before it, no meshing): the triangles,
// as three point indices each, that cut or touch others; empty when none does. Throws what the TetGen
// runner throws (see tetgenwrapper.h).
std::vector<std::array<int, 3>> find_self_intersections(const TetInput& input);

// The settings of one surface fill (see tetrahedralize_surface_mesh).
struct FillSettings {
    double maxVolume = -1.0;
    double minDihedral = -1.0;
    double maxRadiusEdgeRatio = -1.0;
    std::int32_t maxSteinerPoints = -1;
};

// Surface fills that run side by side: each fill is a TetGen run in a child process of its own, at most
// maxChildren of them at once (0: as many as there are processors for this process). submit builds the
// fill's input (makeInput runs at once, in the caller), checks the surface and queues the fill; queued
// fills start as children end, the lowest `order` first (ties by submission). take returns the fill
// of a ticket, waiting for it (and meanwhile collecting other children that end and starting queued
// fills), exactly as tetrahedralize_plc would: a failure of makeInput or of the surface checks is thrown
// as it was raised; a fill that fails or is not accepted (check_fill_volume) is diagnosed then. The
// caller decides the order in which results are taken, so everything that follows a take happens in
// the same order whatever the children's timing. Each ticket is taken once. Destroying the pool ends
// (SIGKILL) and reaps every child still running. Single-threaded: one thread uses a pool.
class TetFillPool {
public:
    using Ticket = std::size_t;

    explicit TetFillPool(std::size_t maxChildren = 0);
    ~TetFillPool();
    TetFillPool(const TetFillPool&) = delete;
    TetFillPool& operator=(const TetFillPool&) = delete;

    Ticket submit(const std::function<TetInput()>& makeInput, const FillSettings& settings,
                  std::size_t order);
    TetOutput take(Ticket ticket);

    std::size_t max_children() const;
    // Children started and not yet collected.
    std::size_t running() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Checks the point set (see tetrahedralize_points) and runs TetGen's Delaunay tetrahedralization.
TetOutput tetrahedralize_point_list(const std::vector<double>& points);

// A mesh of the tetrahedra: one node per point (in order) and one T3D4N element per tetrahedron (in
// order); nothing renumbered. The indices must lie below numPoints.
template <class MeshT>
MeshT make_tet_mesh(int numPoints, const double* pointList, int numTetrahedra, const int* tetrahedronList) {
    using NodeT = typename MeshT::NodeType;
    MeshT mesh;
    std::vector<NodeTopology*> nodes;
    nodes.reserve(static_cast<std::size_t>(numPoints > 0 ? numPoints : 0));
    for (int i = 0; i < numPoints; ++i) {
        const double* p = pointList + 3 * static_cast<std::size_t>(i);
        nodes.push_back(mesh.add_node(std::make_unique<NodeT>(std::vector<double>{p[0], p[1], p[2]})));
    }
    std::vector<NodeTopology*> corners(4); // copied by each element
    for (int k = 0; k < numTetrahedra; ++k) {
        const int* t = tetrahedronList + 4 * static_cast<std::size_t>(k);
        for (int c = 0; c < 4; ++c) {
            if (t[c] < 0 || t[c] >= numPoints) {
                ORVIK_THROW(ERR_GENERAL, "TetGen returned tetrahedron " + std::to_string(k) +
                                             " with a point index out of range.");
            }
            corners[c] = nodes[static_cast<std::size_t>(t[c])];
        }
        mesh.add_element()->initialize(GeomType::T3D4N, corners, false, false);
    }
    return mesh;
}

} // namespace detail

template <class MeshT>
TriAttributes create_mesh_from_triangle_output(MeshT& mesh, const triangulateio& out) {
    detail::check_triangle_output(out);
    std::vector<NodeTopology*> nodes;
    nodes.reserve(static_cast<std::size_t>(out.numberofpoints));
    for (int i = 0; i < out.numberofpoints; ++i) {
        nodes.push_back(mesh.add_node(std::vector<double>{out.pointlist[2 * i], out.pointlist[2 * i + 1]}));
    }
    TriAttributes attributes(static_cast<std::size_t>(out.numberoftriangles), 0.0);
    const int corners = out.numberofcorners;
    const GeomType type = corners == 3 ? GeomType::T2D3N : GeomType::T2D6N;
    for (int j = 0; j < out.numberoftriangles; ++j) {
        std::vector<NodeTopology*> connectivity(static_cast<std::size_t>(corners));
        for (int c = 0; c < corners; ++c) {
            connectivity[static_cast<std::size_t>(c)] =
                nodes[static_cast<std::size_t>(out.trianglelist[j * corners + c])];
        }
        auto* element = mesh.add_element();
        element->initialize(type, connectivity, false, false);
        if (out.triangleattributelist != nullptr) {
            const double attribute = out.triangleattributelist[j * out.numberoftriangleattributes];
            attributes[static_cast<std::size_t>(j)] = attribute;
            element->set_domain(detail::domain_of_attribute(attribute, j));
        }
    }
    return attributes;
}

template <class MeshT>
TriAttributes triangulate_planar_graph(MeshT& mesh, const std::vector<std::vector<double>>& points,
                                       const std::vector<std::vector<int>>& segments,
                                       const std::vector<std::vector<double>>& holes,
                                       const std::vector<std::vector<double>>& AttributeCoords,
                                       const std::vector<double>& Attributes, bool allowBoundarySteiner,
                                       double maxArea, double minAngle) {
    triangulateio out;
    triangle_kernel(out, points, segments, {}, holes, AttributeCoords, Attributes, allowBoundarySteiner,
                    maxArea, minAngle);
    const detail::TriangleOutputGuard release(out);
    TriAttributes attributes = create_mesh_from_triangle_output(mesh, out);
    mesh.renumber();
    return attributes;
}

template <class MeshT>
void triangulate_polygon(MeshT& mesh, const std::vector<std::vector<NodeTopology*>>& polygonEdges,
                         bool writeDebugFiles, bool useAreaBound) {
    // Distinct nodes in the order the edges first name them; their position is their point index for
    // the triangulator. (An order by address would make the triangulation, and every sum over it,
    // change from run to run with the memory layout.)
    std::vector<NodeTopology*> uniqueNodes;
    {
        std::unordered_set<const NodeTopology*> seen;
        for (std::size_t e = 0; e < polygonEdges.size(); ++e) {
            const auto& edge = polygonEdges[e];
            if (edge.size() < 2 || edge[0] == nullptr || edge[1] == nullptr) {
                ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                            "Polygon edge " + std::to_string(e) + " does not hold two nodes.");
            }
            for (int end = 0; end < 2; ++end) {
                if (seen.insert(edge[end]).second) {
                    uniqueNodes.push_back(edge[end]);
                }
            }
        }
    }
    if (uniqueNodes.size() < 3) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "A polygon needs at least three distinct nodes.");
    }
    std::vector<double> avgCoord(3, 0.0);
    std::size_t index = 0;
    for (const NodeTopology* node : uniqueNodes) {
        detail::check_three_coords(node->get_coords(), "Polygon node", index++);
        for (int i = 0; i < 3; ++i) {
            avgCoord[i] += node->get_coord(i);
        }
    }
    for (double& value : avgCoord) {
        value /= static_cast<double>(uniqueNodes.size());
    }
    std::vector<std::vector<double>> transformMat = detail::polygon_frame(
        avgCoord, polygonEdges.front()[0]->get_coords(), polygonEdges.front()[1]->get_coords());

    std::vector<std::vector<double>> transformedCoords;
    std::vector<std::int32_t> coordMarkers;
    std::vector<NodeTopology*> uniqueNodesVec;
    transformedCoords.reserve(uniqueNodes.size());
    double normalizedZOffset = 0.0;
    std::uint32_t k = 0;
    for (NodeTopology* node : uniqueNodes) {
        const std::vector<double> coord = STL_matrix_vector_multiply(
            transformMat, {node->get_coord(0), node->get_coord(1), node->get_coord(2)});
        normalizedZOffset = coord[2];
        transformedCoords.push_back({coord[0], coord[1]});
        node->set_local_number(k);
        uniqueNodesVec.push_back(node);
        coordMarkers.push_back(static_cast<std::int32_t>(k));
        ++k;
    }

    if (writeDebugFiles) {
        MeshBase<NodeTopology, ElementTopology> before;
        std::map<NodeTopology*, NodeTopology*> copies;
        for (NodeTopology* node : uniqueNodes) {
            copies.emplace(node, before.add_node(std::make_unique<NodeTopology>(*node)));
        }
        for (const auto& edge : polygonEdges) {
            before.add_element()->initialize(GeomType::L1D2N, {copies.at(edge[0]), copies.at(edge[1])}, false,
                                             false);
        }
        write_VTK_mesh_file(before, "PolygonTri_Before.vtk", false, false);
    }

    std::vector<std::vector<int>> boundarySegmentsForTriangle;
    boundarySegmentsForTriangle.reserve(polygonEdges.size());
    double maxArea = -1.0;
    std::vector<double> segmentLengths;
    for (const auto& edge : polygonEdges) {
        boundarySegmentsForTriangle.push_back(
            {static_cast<int>(edge[0]->get_local_number()), static_cast<int>(edge[1]->get_local_number())});
        if (useAreaBound) {
            segmentLengths.push_back(distance(edge[0]->get_coords(), edge[1]->get_coords()));
        }
    }
    if (useAreaBound) {
        const double meanLength = mean(segmentLengths);
        maxArea = 1.4 * meanLength * meanLength;
    }

    triangulateio output;
    triangle_kernel(output, transformedCoords, coordMarkers, boundarySegmentsForTriangle, {}, {}, {}, {},
                    false, maxArea, 10.0);
    const detail::TriangleOutputGuard release(output);
    detail::check_triangle_output(output);

    // The transpose of the rotation is its inverse.
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = r + 1; c < 3; ++c) {
            std::swap(transformMat[r][c], transformMat[c][r]);
        }
    }
    for (int p = static_cast<int>(uniqueNodes.size()); p < output.numberofpoints; ++p) {
        const std::vector<double> normCoord = {output.pointlist[2 * p], output.pointlist[2 * p + 1],
                                               normalizedZOffset};
        uniqueNodesVec.push_back(mesh.add_node(STL_matrix_vector_multiply(transformMat, normCoord)));
    }
    for (int t = 0; t < output.numberoftriangles; ++t) {
        const int* corners = output.trianglelist + output.numberofcorners * t;
        mesh.add_element()->initialize(GeomType::T2D3N,
                                       {uniqueNodesVec[static_cast<std::size_t>(corners[0])],
                                        uniqueNodesVec[static_cast<std::size_t>(corners[1])],
                                        uniqueNodesVec[static_cast<std::size_t>(corners[2])]},
                                       false, false);
    }

    if (writeDebugFiles) {
        StandardMesh after;
        create_mesh_from_triangle_output(after, output);
        write_VTK_mesh_file(after, "PolygonTri_After.vtk", false, false);
    }
}

template <class MeshT>
void create_mesh_from_faces(MeshT& mesh, std::set<FaceTopology*, ConnHashComparison<FaceTopology>> faces) {
    std::vector<GeomType> types;
    types.reserve(faces.size());
    std::set<NodeTopology*> nodesToCopy;
    for (FaceTopology* face : faces) {
        types.push_back(get_surface_element_type(face->get_type()));
        nodesToCopy.insert(face->get_connectivity().begin(), face->get_connectivity().end());
    }
    std::map<NodeTopology*, NodeTopology*> otherToThisNodeMap;
    for (NodeTopology* node : nodesToCopy) {
        otherToThisNodeMap.emplace(node, mesh.add_node(std::make_unique<NodeTopology>(*node)));
    }
    std::size_t f = 0;
    for (FaceTopology* face : faces) {
        auto* element = mesh.add_element();
        element->initialize(types[f++], face->get_connectivity(), false, false);
        element->replace_nodes(otherToThisNodeMap);
    }
    mesh.renumber();
}

namespace detail {

// The TetGen input of a closed surface, as tetrahedralize_surface_mesh builds it: renumbers the surface,
// then takes its nodes (in order) and elements. Throws what tetrahedralize_surface_mesh throws for a
// node without three coordinates, an element of another type or a node from elsewhere (reported as
// that function's); the surface checks come later, in tetrahedralize_plc.
template <class SurfaceMeshT>
TetInput surface_tet_input(SurfaceMeshT& surface) {
    const auto refuse = [](int line, const std::string& message) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, message,
                    .function = "tetrahedralize_surface_mesh", .line = line);
    };
    surface.renumber();
    TetInput input;
    input.points.reserve(3 * surface.get_num_nodes());
    std::vector<const NodeTopology*> nodeOfNumber;
    nodeOfNumber.reserve(surface.get_num_nodes());
    for (const auto& node : surface.get_nodes()) {
        check_three_coords(node->get_coords(), "Surface node", node->get_number());
        input.points.insert(input.points.end(), node->get_coords().begin(), node->get_coords().begin() + 3);
        nodeOfNumber.push_back(node.get());
    }
    input.facetNodes.reserve(3 * surface.get_num_elements());
    input.facetStart.reserve(surface.get_num_elements() + 1);
    input.facetNumber.reserve(surface.get_num_elements());
    for (const auto& element : surface.get_elements()) {
        const GeomType type = element->get_type();
        if (type != GeomType::T2D3N && type != GeomType::Q2D4N && type != GeomType::POLYGON) {
            refuse(__LINE__, "Surface element " + std::to_string(element->get_number()) + " has type " +
                                 geom_type_to_string(type) +
                                 "; only linear triangles, quadrilaterals and polygons can bound a volume.");
        }
        for (const NodeTopology* node : element->get_connectivity()) {
            const std::uint32_t number = node->get_number();
            if (number >= nodeOfNumber.size() || nodeOfNumber[number] != node) {
                refuse(__LINE__, "Surface element " + std::to_string(element->get_number()) +
                                     " uses a node that is not in the surface mesh.");
            }
            input.facetNodes.push_back(static_cast<int>(number));
        }
        input.facetStart.push_back(input.facetNodes.size());
        input.facetNumber.push_back(element->get_number());
    }
    return input;
}

// surface_tet_input of a surface whose numbers (nodes and elements, number and local number) are put
// back afterwards: the input of a fill that is started before the surface's turn comes.
template <class SurfaceMeshT>
TetInput surface_tet_input_keeping_numbers(SurfaceMeshT& surface) {
    std::vector<std::array<std::uint32_t, 2>> nodeNumbers;
    std::vector<std::array<std::uint32_t, 2>> elementNumbers;
    nodeNumbers.reserve(surface.get_num_nodes());
    elementNumbers.reserve(surface.get_num_elements());
    for (const auto& node : surface.get_nodes()) {
        nodeNumbers.push_back({node->get_number(), node->get_local_number()});
    }
    for (const auto& element : surface.get_elements()) {
        elementNumbers.push_back({element->get_number(), element->get_local_number()});
    }
    const auto restore = [&] {
        std::size_t i = 0;
        for (const auto& node : surface.get_nodes()) {
            node->set_number(nodeNumbers[i][0]);
            node->set_local_number(nodeNumbers[i][1]);
            ++i;
        }
        i = 0;
        for (const auto& element : surface.get_elements()) {
            element->set_number(elementNumbers[i][0]);
            element->set_local_number(elementNumbers[i][1]);
            ++i;
        }
    };
    try {
        TetInput input = surface_tet_input(surface);
        restore();
        return input;
    } catch (...) {
        restore();
        throw;
    }
}

// Appends a fill's tetrahedra to the target as tetrahedralize_surface_mesh does.
template <class TargetMeshT>
void absorb_fill(TargetMeshT& target, const TetOutput& output) {
    TargetMeshT volume = make_tet_mesh<TargetMeshT>(output.numPoints, output.points.get(),
                                                    output.numTetrahedra, output.tetrahedra.get());
    target.absorb_mesh(volume);
}

} // namespace detail

template <class TargetMeshT, class SurfaceMeshT>
void tetrahedralize_surface_mesh(TargetMeshT& target, SurfaceMeshT& surface, double maxVolume,
                                 double minDihedral, double maxRadiusEdgeRatio,
                                 std::int32_t maxSteinerPoints) {
    detail::absorb_fill(target,
                        detail::tetrahedralize_plc(detail::surface_tet_input(surface), maxVolume, minDihedral,
                                                   maxRadiusEdgeRatio, maxSteinerPoints));
}

template <class MeshT>
void tetrahedralize_points(MeshT& mesh, const std::set<NodeTopology*>& nodes) {
    std::vector<double> points;
    points.reserve(3 * nodes.size());
    std::size_t index = 0;
    for (const NodeTopology* node : nodes) {
        detail::check_three_coords(node->get_coords(), "Node", index++);
        points.insert(points.end(), node->get_coords().begin(), node->get_coords().begin() + 3);
    }
    const detail::TetOutput output = detail::tetrahedralize_point_list(points);
    MeshT volume = detail::make_tet_mesh<MeshT>(output.numPoints, output.points.get(), output.numTetrahedra,
                                                output.tetrahedra.get());
    mesh.absorb_mesh(volume);
}

} // namespace OrvikMesh

// The structured generators (grids, discs, the pyramid, surface meshes of TetGen input records) and the
// step-down transition strips of this family live in headers of their own.
#include "source/algorithms/meshcreation_stepdown.h"
#include "source/algorithms/meshcreation_structured.h"
