/*
 * Builds a volume mesh between a set of faces on a plane of constant z and a uniform grid of
 * quadrilaterals at a given height. Pyramids cover the quadrilaterals on both sides, so that only
 * triangles border the space left between them. Those triangles, the triangular input faces and
 * four triangulated side walls form one surface, which is filled with tetrahedra. The parts are
 * made apart and joined by merging nodes at the same place, so each stage relies on the earlier
 * ones for the exact position of its border nodes. Quadratic input is handled through linear
 * copies until the last step.
 */
#include "source/algorithms/meshtransform_transition.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/utility/orvikexception.h"
#include "source/algorithms/internal/meshmanipulation.h"
#include "source/algorithms/meshcreation.h"
#include "source/algorithms/meshcreation_structured.h"
#include "source/algorithms/meshsearch.h"
#include "source/misc/comparators.h"
#include "source/misc/utility.h"
#include "source/topology/facetopology.h"
#include "source/topology/geomtypes.h"
#include "source/topology/mesh.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

namespace detail {

// Pyramid height for a base edge of length s: s, or height / 3 when s exceeds the height.
inline double transition_pyramid_height(double s, double height) {
    // The height is not monotonic in s: with height 3, s = 3 gives 3, but s = 4 gives 1. Equality
    // keeps the full height, which the clamp in the caller then lowers.
    return s > height ? height / 3.0 : s;
}

// One side wall in the plane coordinate[fixed] = value, spanning the other horizontal axis between lo
// and hi and z between zLo and zHi: its outline runs along the top edge (ascending), down the vertical
// edge at hi, back along the bottom edge (descending) and up the vertical edge at lo. The top and bottom
// edges take the surface nodes on them; the vertical edges get numSideSegments intervals. Returns the
// triangulated wall with three-coordinate nodes.
inline StandardMesh make_transition_wall(StandardMesh& surface, int fixed, double value, double lo, double hi,
                                         double zLo, double zHi, int numSideSegments, double maxArea) {
    // Swaps 0 and 1, so fixed must be one of these two; z is never the fixed axis.
    const int axis = 1 - fixed;
    // Turns wall coordinates into space: with fixed = 0 and value = 5, point(2, 7) is (5, 2, 7).
    const auto point = [&](double along, double z) {
        std::vector<double> p(3);
        p[static_cast<std::size_t>(fixed)] = value;
        p[static_cast<std::size_t>(axis)] = along;
        p[2] = z;
        return p;
    };
    // The surface nodes on the edge at height z, ascending along it: sorted exactly by the coordinate
    // along the edge (mesh order among equal values), a node within the node tolerance of the last one
    // kept dropped as the same place.
    const auto nodes_on = [&](double z) {
        // The four corners of the outline come from these nodes alone, because interior_points
        // leaves out both of its ends. The surface must therefore already have nodes at the wall's
        // corners.
        std::vector<NodeTopology*> found = get_nodes_on_line(surface, point(lo, z), point(hi, z));
        const auto along = [&](const NodeTopology* n) {
            return n->get_coord(static_cast<unsigned int>(axis));
        };
        // A comparison with a tolerance is not transitive and so cannot serve as a sort order; the
        // tolerance is applied only in the pass after this one.
        std::stable_sort(found.begin(), found.end(),
                         [&](const NodeTopology* a, const NodeTopology* b) { return along(a) < along(b); });
        const DoubleSorterTolerance apart(NodeTopology::get_tolerance());
        std::vector<NodeTopology*> kept;
        for (NodeTopology* n : found) {
            // Compares with the last node kept, not the last one seen: with a tolerance of 0.1,
            // positions 0, 0.08 and 0.16 keep 0 and 0.16.
            if (kept.empty() || apart(along(kept.back()), along(n))) {
                kept.push_back(n);
            }
        }
        return kept;
    };
    const auto interior_points = [&](const std::vector<double>& from, const std::vector<double>& to) {
        // With 0 or 1 segments the vertical edge is a single segment between its corners. Three
        // segments give four points, of which the two inner ones are kept.
        if (numSideSegments < 2) {
            return std::vector<std::vector<double>>();
        }
        std::vector<std::vector<double>> points = linspace(from, to, numSideSegments);
        return std::vector<std::vector<double>>(points.begin() + 1, points.end() - 1);
    };

    std::vector<std::vector<double>> outline;
    // Drops the fixed coordinate, the reverse of point: with fixed = 0, (5, 2, 7) becomes (2, 7).
    const auto add = [&](const std::vector<double>& p) {
        outline.push_back({p[static_cast<std::size_t>(axis)], p[2]});
    };
    for (NodeTopology* n : nodes_on(zHi)) {
        add(n->get_coords());
    }
    for (const auto& p : interior_points(point(hi, zHi), point(hi, zLo))) {
        add(p);
    }
    const auto bottom = nodes_on(zLo);
    // Descending, so that the loop goes on from the corner at hi to the one at lo; in ascending
    // order the outline would cross itself.
    for (auto it = bottom.rbegin(); it != bottom.rend(); ++it) {
        add((*it)->get_coords());
    }
    for (const auto& p : interior_points(point(lo, zLo), point(lo, zHi))) {
        add(p);
    }
    std::vector<std::vector<int>> segments;
    const int n = static_cast<int>(outline.size());
    for (int i = 0; i < n; ++i) {
        // The modulo closes the loop: four points give 0-1, 1-2, 2-3 and 3-0.
        segments.push_back({i, (i + 1) % n});
    }
    StandardMesh wall;
    // The wall's border must keep exactly the outline points. Faces, pyramids and neighbouring
    // walls meet it there, and merging joins only nodes at the same place.
    triangulate_planar_graph(wall, outline, segments, {}, {{0.0, 0.0}}, {0.0}, false, maxArea, 28.6);
    for (auto& node : wall.get_nodes()) {
        const std::vector<double> planar = node->get_coords();
        // Until here the nodes have two coordinates, position along the wall and z; point puts the
        // fixed one back, so that they can merge with the surface nodes.
        node->set_coords(point(planar[0], planar[1]));
    }
    return wall;
}

} // namespace detail

template <class MeshT>
MeshT extrude_faces_on_z_plane_to_uniform_grid(const std::set<FaceTopology*>& faces,
                                               const std::int32_t& numXCells, const std::int32_t& numYCells,
                                               const double& height) {
    // Two pyramids lowered to 0.45 of the height reach 0.9 of it together, which leaves a tenth of
    // the height between the layers.
    constexpr double kCombinedPyramidShare = 0.9;
    constexpr double kClampedPyramidShare = 0.45;

    // ---- checks, before anything is built ----
    if (faces.empty()) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "No faces were given.",
                    .file = "source/algorithms/meshtransform",
                    .function = "extrude_faces_on_z_plane_to_uniform_grid");
    }
    // Both counts must be positive: numXCells later divides the x extent to give the cell size.
    if (numXCells < 1 || numYCells < 1) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                    "The grid needs at least one cell in x and in y.",
                    .file = "source/algorithms/meshtransform",
                    .function = "extrude_faces_on_z_plane_to_uniform_grid");
    }
    // The finiteness test is needed beside the comparison, since NaN <= 0.0 is false and NaN would
    // pass, as would infinity.
    if (!std::isfinite(height) || height <= 0.0) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                    "The height must be a positive finite number.", .file = "source/algorithms/meshtransform",
                    .function = "extrude_faces_on_z_plane_to_uniform_grid");
    }
    for (const FaceTopology* face : faces) {
        if (face == nullptr || face->get_connectivity().empty()) {
            ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "A face without nodes was given.",
                        .file = "source/algorithms/meshtransform",
                        .function = "extrude_faces_on_z_plane_to_uniform_grid");
        }
        // Later steps read and change coordinate 2 without asking for the dimension again.
        for (const NodeTopology* node : face->get_connectivity()) {
            if (node->get_dimension() != 3) {
                ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                            "The face nodes must have three coordinates.",
                            .file = "source/algorithms/meshtransform",
                            .function = "extrude_faces_on_z_plane_to_uniform_grid");
            }
        }
    }
    // The faces in the order of their centroids (coordinate order), not of their addresses: the first
    // face and the order of the pyramids depend on the positions only.
    std::vector<FaceTopology*> ordered(faces.begin(), faces.end());
    {
        std::vector<std::vector<double>> centroids;
        centroids.reserve(ordered.size());
        for (const FaceTopology* face : ordered) {
            centroids.push_back(face->get_centroid());
        }
        const detail::PointClasses classes =
            detail::coincident_point_classes(centroids, NodeTopology::get_tolerance());
        std::vector<FaceTopology*> byPosition;
        byPosition.reserve(ordered.size());
        // The indices refer to centroids, which was filled in step with ordered: an order of 2, 0,
        // 1 puts the third face first.
        for (const std::uint32_t k : classes.order) {
            byPosition.push_back(ordered[k]);
        }
        ordered = std::move(byPosition);
    }
    // The plane is taken from the input, so faces at z = 5 are accepted as well as faces at z = 0.
    // It must be read after the sort, which decides which face is first.
    const double z0 = ordered.front()->get_connectivity().front()->get_coord(2);
    const double tolerance = NodeTopology::get_tolerance();
    for (const FaceTopology* face : faces) {
        if (std::fabs(face->get_centroid()[2] - z0) > tolerance) {
            ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                        "One of the faces provided did not lie on the z=0 plane.",
                        .file = "source/algorithms/meshtransform",
                        .function = "extrude_faces_on_z_plane_to_uniform_grid");
        }
    }
    // The first face sets the order for the whole set: after a FACE_TRI_3N, a FACE_QUAD_4N passes
    // and a FACE_TRI_6N throws. A first face of another shape is caught by the same loop, as
    // neither list holds it.
    const bool linear = is_linear(ordered.front()->get_type());
    for (const FaceTopology* face : faces) {
        const FaceGeomType type = face->get_type();
        const bool known = linear ? (type == FACE_TRI_3N || type == FACE_QUAD_4N)
                                  : (type == FACE_TRI_6N || type == FACE_QUAD_8N);
        if (!known) {
            ORVIK_THROW(OrvikErrorCode::ERR_GENERAL,
                        "This algorithms is only designed to handle quad or triangle faces, but something "
                        "else was encountered.",
                        .file = "source/algorithms/meshtransform",
                        .function = "extrude_faces_on_z_plane_to_uniform_grid");
        }
    }

    const std::vector<double> minCoords = get_min_coords(faces);
    const std::vector<double> maxCoords = get_max_coords(faces);

    // ---- the faces worked on: the given ones, or linearized copies of quadratic ones ----
    std::vector<std::unique_ptr<FaceTopology>> ownedCopies;
    // These pointers lead either to the caller's faces or into ownedCopies, which must live as
    // long as they are used. Growth of ownedCopies moves only the unique_ptrs, not the faces.
    std::vector<FaceTopology*> linearizedFaces;
    if (linear) {
        linearizedFaces = ordered;
    } else {
        for (const FaceTopology* face : ordered) {
            ownedCopies.push_back(std::make_unique<FaceTopology>(*face));
            ownedCopies.back()->linearize();
            linearizedFaces.push_back(ownedCopies.back().get());
        }
    }

    // For a face in the plane z = z0, the distance to a point one unit above it is +1 or -1
    // whatever x and y are, so the origin serves as well as a point on the face. The other faces
    // follow this one direction.
    const double direction =
        linearizedFaces.front()->get_signed_distance({0.0, 0.0, z0 + 1.0}) > 0.0 ? 1.0 : -1.0;

    // ---- pyramid heights, clamped so that the two layers of pyramids stay apart ----
    const double cellX = (maxCoords[0] - minCoords[0]) / numXCells;
    const double gridPyramidRaw = detail::transition_pyramid_height(cellX, height);
    // Measured over the same first edge that sets the tip further down. If one changes, the other
    // must too, or the clamp is decided for heights that are not built.
    double tallestFacePyramid = 0.0;
    for (const FaceTopology* face : linearizedFaces) {
        if (face->get_type() == FACE_QUAD_4N) {
            tallestFacePyramid =
                std::max(tallestFacePyramid,
                         detail::transition_pyramid_height(face->get_edges().front().get_length(), height));
        }
    }
    // With height 1, pyramids of 0.5 and 0.3 stay as they are. Pyramids of 0.8 and 0.2 exceed 0.9
    // together, so the first is lowered to 0.45 while the second keeps 0.2.
    const bool clamp = tallestFacePyramid + gridPyramidRaw > kCombinedPyramidShare * height;
    const auto pyramid_height = [&](double edgeLength) {
        const double s = detail::transition_pyramid_height(edgeLength, height);
        return clamp ? std::min(s, kClampedPyramidShare * height) : s;
    };

    // ---- pyramids on the faces ----
    MeshT transitionMesh;
    // Starts with the input faces; each quadrilateral is later replaced by the side triangles of
    // its pyramid, while input triangles stay.
    std::set<FaceTopology*> allBoundaryFaces(linearizedFaces.begin(), linearizedFaces.end());
    // The face nodes enter the mesh in the order in which the ordered faces first name them.
    std::map<NodeTopology*, NodeTopology*> faceToTransitionMeshNodeMap;
    for (const FaceTopology* face : linearizedFaces) {
        for (NodeTopology* node : face->get_connectivity()) {
            // The test must come before add_node: emplace would ignore a known key, but its
            // argument would already have added a second node for a shared corner.
            if (faceToTransitionMeshNodeMap.count(node) == 0) {
                faceToTransitionMeshNodeMap.emplace(node, transitionMesh.add_node(node->get_coords()));
            }
        }
    }
    for (FaceTopology* face : linearizedFaces) {
        if (face->get_type() != FACE_QUAD_4N) {
            continue;
        }
        std::vector<double> tipCoord = face->get_centroid();
        tipCoord[2] += direction * pyramid_height(face->get_edges().front().get_length());
        std::vector<NodeTopology*> pyramidConn;
        for (NodeTopology* node : face->get_connectivity()) {
            pyramidConn.push_back(faceToTransitionMeshNodeMap.at(node));
        }
        const auto& c = face->get_connectivity();
        // Normal from the edges that leave node 0. When it points away from the grid, swapping
        // entries 1 and 3 turns 0, 1, 2, 3 into 0, 3, 2, 1, which reverses the base so that the
        // pyramid's volume is positive.
        const std::vector<double> normal =
            cross_product(subtract_vec(c[1]->get_coords(), c[0]->get_coords()),
                          subtract_vec(c.back()->get_coords(), c[0]->get_coords()));
        if (normal[2] * direction < 0.0) {
            std::swap(pyramidConn[1], pyramidConn[3]);
        }
        pyramidConn.push_back(transitionMesh.add_node(tipCoord));
        transitionMesh.add_element()->initialize(GeomType::P3D5N, pyramidConn, false, false);
        // The pyramid now covers this face, so it no longer borders the space for the tetrahedra.
        allBoundaryFaces.erase(face);
    }

    // ---- the grid and its pyramids ----
    {
        MeshT gridMesh;
        const bool quadraticGrid = false;
        make_grid_mesh(gridMesh, linspace(minCoords[0], maxCoords[0], numXCells),
                       linspace(minCoords[1], maxCoords[1], numYCells), quadraticGrid);
        const double zGrid = z0 + direction * height;
        // The grid comes with x and y only. The height must be added before the tips, which are
        // created with three coordinates and would otherwise get a fourth.
        for (auto& node : gridMesh.get_nodes()) {
            node->get_coords().push_back(zGrid);
        }
        // Collected beforehand because the next loop adds pyramids to gridMesh, and walking its
        // element list directly would mean walking a list that grows.
        std::vector<typename MeshT::ElementType*> cells;
        for (auto& element : gridMesh.get_elements()) {
            if (element->get_type() == GeomType::Q2D4N) {
                cells.push_back(element.get());
            }
        }
        for (auto* cell : cells) {
            const auto& conn = cell->get_connectivity();
            std::vector<double> tipCoord = cell->get_centroid();
            // The tip points back to the faces: with z0 = 0, height 1, direction +1 and a pyramid
            // of 0.45 it lies at z = 0.55.
            tipCoord[2] -= direction * pyramid_height(distance(conn[0]->get_coords(), conn[1]->get_coords()));
            std::vector<NodeTopology*> pyramidConn(conn.begin(), conn.end());
            // The cells' node order suits a tip above them; with direction +1 the tip lies below.
            // The reversal comes before the tip is appended, so that the tip stays last.
            if (direction > 0.0) {
                std::reverse(pyramidConn.begin(), pyramidConn.end());
            }
            pyramidConn.push_back(gridMesh.add_node(tipCoord));
            gridMesh.add_element()->initialize(GeomType::P3D5N, pyramidConn, false, false);
        }
        // The cells have served as bases and must not reach the result; the pointers in cells must
        // not be used after this.
        gridMesh.remove_element_if(
            [](const auto& element) { return element->get_type() == GeomType::Q2D4N; });
        transitionMesh.append_mesh(gridMesh);
    }

    // ---- the closed surface around the tetrahedral part ----
    for (auto& element : transitionMesh.get_elements()) {
        for (auto& face : element->get_faces()) {
            // Only pyramids are in the mesh so far, and their quadrilateral bases are left out.
            // The set keeps plain pointers to the pyramids' faces, so the pyramids must stay
            // untouched until create_mesh_from_faces has run.
            if (face->get_type() == FACE_TRI_3N) {
                allBoundaryFaces.insert(face.get());
            }
        }
    }
    StandardMesh surfaceMesh;
    create_mesh_from_faces(surfaceMesh, std::set<FaceTopology*, ConnHashComparison<FaceTopology>>(
                                            allBoundaryFaces.begin(), allBoundaryFaces.end()));
    // Input triangles still refer to the caller's nodes and pyramid sides to those of
    // transitionMesh, so corners they share arrive twice. The walls need them joined.
    merge_duplicate_nodes(surfaceMesh);
    const std::vector<double> minSurfaceCoords = get_min_coords(surfaceMesh);
    const std::vector<double> maxSurfaceCoords = get_max_coords(surfaceMesh);
    const double cellSize = (maxSurfaceCoords[0] - minSurfaceCoords[0]) / numXCells;
    // Truncated: height 1 with cells of 0.3 gives 3 segments, and a height below the cell size
    // gives 0, hence no inner points on the vertical edges.
    const int numSideSegments = static_cast<int>(height / cellSize);
    const double maxArea = cellSize * cellSize / 2.0;
    for (const int fixed : {0, 1}) {
        const int axis = 1 - fixed;
        for (const double value : {maxSurfaceCoords[static_cast<std::size_t>(fixed)],
                                   minSurfaceCoords[static_cast<std::size_t>(fixed)]}) {
            const StandardMesh wall = detail::make_transition_wall(
                surfaceMesh, fixed, value, minSurfaceCoords[static_cast<std::size_t>(axis)],
                maxSurfaceCoords[static_cast<std::size_t>(axis)], minSurfaceCoords[2], maxSurfaceCoords[2],
                numSideSegments, maxArea);
            surfaceMesh.append_mesh(wall);
        }
        // Walls that meet at a corner divide their common vertical edge into the same number of
        // segments, sometimes from opposite ends, so the points agree up to rounding and merge.
        // The two walls of one pass are opposite each other, so one merge after both is enough.
        merge_duplicate_nodes(surfaceMesh);
    }

    // ---- tetrahedra, joined to the pyramids ----
    MeshT tetMesh;
    // The volume limit is half a cell cube: cells of 0.2 allow at most 0.004.
    tetrahedralize_surface_mesh(tetMesh, surfaceMesh, cellSize * cellSize * cellSize / 2.0, 14.0, 1.6, -1);
    transitionMesh.append_mesh(tetMesh);
    // Appending leaves the tetrahedra with nodes of their own; only this merge connects them to
    // the pyramids. Numbering follows, when the final set of corner nodes is known.
    merge_duplicate_nodes(transitionMesh);
    transitionMesh.renumber();
    // Asks for the order of the input, not of the linear copies. It comes after the merge, so that
    // neighbouring elements already share the corner nodes of their common edges.
    if (!linear) {
        make_mesh_quadratic(transitionMesh);
    }
    return transitionMesh;
}

// ---- instantiations for the two mesh forms -------------------------------------------------------------

#define ORVIK_INSTANTIATE_MESH_TRANSFORM_TRANSITION(MeshT)                                                   \
    template MeshT extrude_faces_on_z_plane_to_uniform_grid<MeshT>(                                          \
        const std::set<FaceTopology*>& faces, const std::int32_t& numXCells, const std::int32_t& numYCells,  \
        const double& height);

// The template is defined only in a source file, so a caller with another mesh type would need a
// further line here to link.
ORVIK_INSTANTIATE_MESH_TRANSFORM_TRANSITION(StandardMesh)
ORVIK_INSTANTIATE_MESH_TRANSFORM_TRANSITION(FMMesh)

#undef ORVIK_INSTANTIATE_MESH_TRANSFORM_TRANSITION

} // namespace OrvikMesh
