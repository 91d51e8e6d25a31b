// Downsampling of tetrahedral meshes: the first stages of coarsening a tetrahedral mesh whose external
// boundary is the faces of its bounding box plus inner surfaces (for example the walls of cavities).
// Part of the mesh manipulation family gathered by source/algorithms/meshmanipulation.h.
//
//   downsample_tet_mesh(mesh, spacing, fraction, seed) -> never returns
//     1. Builds the mesh's lookup vectors when they are not built (they stay built).
//     2. Keeps trunc(fraction x the number of distinct nodes of the external faces) boundary nodes: all
//        nodes on the twelve edges of the bounding box, plus a random pick of external-face nodes, no
//        two picked nodes closer than `spacing` in any coordinate (pick_spaced_random_nodes; candidates
//        in local-number order, shuffled with `seed`, or with the clock when no seed is given, so a seed
//        repeats the pick on the same mesh).
//     3. Tetrahedralizes the kept points afresh (Delaunay, tetrahedralize_points).
//     4. Writes the inner surfaces (the external faces that do not lie on the bounding box) as a surface
//        mesh to "RefinedSurface.vtk" in the working directory.
//     5. Removes every new tetrahedron whose centroid lies more than `spacing` beyond the inner surface,
//        measured as the signed distance from the plane of the inner face with the nearest centroid
//        (nanoflann KD-tree, exact search), positive on the side of that face's normal (for element
//        faces: out of the material). Without inner surfaces no tetrahedron is removed here.
//     6. Removes every tetrahedron left without a neighbour.
//     7. Throws ERR_GENERAL "Need to finish implementation to clean up bad elements. Or abandon this
//        algorithm.": the clean-up of badly shaped tetrahedra is not done, and the coarse mesh is
//        discarded.
//     Spacing is a length in the units of the coordinates (>= 0), fraction a share (finite). The mesh
//     needs three-dimensional nodes and consistent local numbers; apart from its lookup vectors (and
//     face caches) it is not changed.
//     Throws ERR_PARAMETER_INVALID_VALUE for a negative or non-finite spacing or a non-finite fraction;
//     ERR_GENERAL "Too coarse of a mesh was requested." when fewer boundary nodes are to be kept than
//     there are nodes on the box edges (before any tetrahedralization and before the debug file).
//     Exceptions of TetGen (fewer than four or coplanar kept points), of the VTK writer ("Could not
//     create file RefinedSurface.vtk") and of the mesh operations pass through.
//
//   detail::downsample_tet_mesh_before_cleanup(mesh, spacing, fraction, seed) -> Mesh
//     Steps 1 to 6 above; returns the coarse tetrahedral mesh as it stands before step 7 (elements
//     T3D4N, none inverted, renumbered; nodes left without elements removed). It may still hold badly
//     shaped tetrahedra, flat slivers between cospherical points among them, and tetrahedra near the
//     inner surfaces that reach into the cavities.
//
// Failures are OrvikException with the file "source/algorithms/meshmanipulation", an empty class name and
// "downsample_tet_mesh" as function name.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nanoflann.hpp>

#include "common/utility/orvikexception.h"
#include "source/algorithms/meshcreation.h"
#include "source/algorithms/meshio_vtk.h"
#include "source/algorithms/meshsearch.h"
#include "source/misc/comparators.h"
#include "source/misc/geometry.h"
#include "source/topology/facetopology.h"
#include "source/topology/kdtree.h"
#include "source/topology/mesh.h"

namespace OrvikMesh {

namespace detail {

template <class NodeT, class ElementT>
Mesh<NodeT, ElementT> downsample_tet_mesh_before_cleanup(Mesh<NodeT, ElementT>& mesh, const double& spacing,
                                                         const double& fraction,
                                                         std::optional<std::uint64_t> seed) {
    if (!std::isfinite(spacing) || spacing < 0.0) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                    "The spacing must be a finite length of 0 or more.",
                    .file = "source/algorithms/meshmanipulation", .function = "downsample_tet_mesh");
    }
    if (!std::isfinite(fraction)) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "The fraction must be finite.",
                    .file = "source/algorithms/meshmanipulation", .function = "downsample_tet_mesh");
    }
    if (!mesh.vectors_built()) {
        mesh.build_vectors();
    }
    const std::set<FaceTopology*> externalFaces = get_external_faces(mesh);
    const std::set<NodeTopology*> surfaceNodes = get_nodes_of_faces(externalFaces);
    const double wanted = fraction * static_cast<double>(surfaceNodes.size());
    const std::int64_t numToKeep = wanted < -2147483648.0  ? -2147483648LL
                                   : wanted > 2147483647.0 ? 2147483647LL
                                                           : static_cast<std::int64_t>(wanted);

    std::set<NodeTopology*> keptNodes = get_bounding_box_edge_nodes(mesh);
    if (static_cast<std::int64_t>(keptNodes.size()) > numToKeep) {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "Too coarse of a mesh was requested.",
                    .file = "source/algorithms/meshmanipulation", .function = "downsample_tet_mesh");
    }
    std::vector<NodeTopology*> candidates(surfaceNodes.begin(), surfaceNodes.end());
    std::sort(candidates.begin(), candidates.end(), [](const NodeTopology* a, const NodeTopology* b) {
        return a->get_local_number() < b->get_local_number();
    });
    const auto picked = pick_spaced_random_nodes(
        candidates.begin(), candidates.end(),
        static_cast<std::size_t>(numToKeep - static_cast<std::int64_t>(keptNodes.size())), spacing, seed);
    keptNodes.insert(picked.begin(), picked.end());

    Mesh<NodeT, ElementT> tetMesh;
    tetrahedralize_points(tetMesh, keptNodes);

    const std::set<FaceTopology*> boxFaces = get_bounding_box_faces(mesh);
    std::vector<FaceTopology*> refinedSurface;
    for (FaceTopology* face : externalFaces) {
        if (boxFaces.count(face) == 0) {
            refinedSurface.push_back(face);
        }
    }
    {
        StandardMesh surfaceMesh;
        create_mesh_from_faces(surfaceMesh, std::set<FaceTopology*, ConnHashComparison<FaceTopology>>(
                                                refinedSurface.begin(), refinedSurface.end()));
        write_VTK_mesh_file(surfaceMesh, "RefinedSurface.vtk", false, false);
    }

    if (!refinedSurface.empty()) {
        using Adapter = KDTreeAdapter<std::vector<FaceTopology*>>;
        Adapter adapter(&refinedSurface);
        adapter.set_dimension(static_cast<int>(mesh.get_first_node()->get_dimension()));
        KDTreeIndex<Adapter> index(3, adapter, nanoflann::KDTreeSingleIndexAdaptorParams(10));
        for (auto it = tetMesh.elements_begin(); it != tetMesh.elements_end();) {
            const std::vector<double> centroid = (*it)->get_centroid();
            const double query[3] = {centroid[0], centroid[1], centroid[2]};
            KDTreeNearestResult nearest;
            index.findNeighbors(nearest.get_result_set(), query, nanoflann::SearchParams());
            if (refinedSurface[nearest.get_index()]->get_signed_distance(centroid) > spacing) {
                it = tetMesh.remove_element(it);
            } else {
                ++it;
            }
        }
    }

    const std::set<FaceTopology*> tetFaces = get_external_faces(tetMesh);
    std::set<const ElementT*> isolated;
    for (const auto& tet : tetMesh.get_elements()) {
        bool allExternal = true;
        for (const auto& face : tet->get_faces()) {
            allExternal = allExternal && tetFaces.count(face.get()) != 0;
        }
        if (allExternal) {
            isolated.insert(tet.get());
        }
    }
    tetMesh.remove_element_if([&isolated](const auto& tet) { return isolated.count(tet.get()) != 0; });
    tetMesh.remove_unattached_nodes(0);
    tetMesh.renumber();
    return tetMesh;
}

} // namespace detail

template <class NodeT, class ElementT>
Mesh<NodeT, ElementT> downsample_tet_mesh(Mesh<NodeT, ElementT>& mesh, const double& spacing,
                                          const double& fraction,
                                          std::optional<std::uint64_t> seed = std::nullopt) {
    // The coarse mesh still holds badly shaped tetrahedra; it is discarded.
    static_cast<void>(detail::downsample_tet_mesh_before_cleanup(mesh, spacing, fraction, seed));
    ORVIK_THROW(OrvikErrorCode::ERR_GENERAL,
                "Need to finish implementation to clean up bad elements. Or abandon this "
                "algorithm.",
                .file = "source/algorithms/meshmanipulation", .function = "downsample_tet_mesh");
}

} // namespace OrvikMesh
