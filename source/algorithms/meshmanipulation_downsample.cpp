/*
 * Coarsens a tetrahedral mesh by thinning out its boundary nodes, meshing the remaining points
 * from scratch and carving away what lies beyond the inner surfaces. The detail function does this
 * and returns the new mesh, while the public function runs it and ends by throwing. The node and
 * face sets hold pointers into the input mesh, so that mesh must stay alive and unchanged while
 * they are used. The order matters: nodes are chosen before meshing, and neighbourless tetrahedra
 * are sought only after the carving has exposed new faces.
 */
#include "source/algorithms/internal/meshmanipulation_downsample.h"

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
    // NaN passes a plain `< 0.0` test, hence the separate finiteness check. Both arguments are
    // checked before the mesh is touched.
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
    // A finite fraction can still give a product too large for an integer, and casting that is
    // undefined, so it is clamped first. The cast truncates: 0.25 of 1001 nodes is 250.25, which
    // keeps 250.
    const std::int64_t numToKeep = wanted < -2147483648.0  ? -2147483648LL
                                   : wanted > 2147483647.0 ? 2147483647LL
                                                           : static_cast<std::int64_t>(wanted);

    // These nodes are kept unconditionally: with the box corners among them, the hull of the new
    // tetrahedralization is still the whole box.
    std::set<NodeTopology*> keptNodes = get_bounding_box_edge_nodes(mesh);
    // This also guards the unsigned cast below, where a negative difference would wrap to a huge
    // count. Equality passes and asks for zero random nodes; 100 to keep with 40 on the edges asks
    // for 60.
    if (static_cast<std::int64_t>(keptNodes.size()) > numToKeep) {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "Too coarse of a mesh was requested.",
                    .file = "source/algorithms/meshmanipulation", .function = "downsample_tet_mesh");
    }
    std::vector<NodeTopology*> candidates(surfaceNodes.begin(), surfaceNodes.end());
    // The set is ordered by address, which can differ from run to run; sorting by local number
    // gives the seed a stable order to work on.
    std::sort(candidates.begin(), candidates.end(), [](const NodeTopology* a, const NodeTopology* b) {
        return a->get_local_number() < b->get_local_number();
    });
    const auto picked = pick_spaced_random_nodes(
        candidates.begin(), candidates.end(),
        static_cast<std::size_t>(numToKeep - static_cast<std::int64_t>(keptNodes.size())), spacing, seed);
    // The candidates were not stripped of box-edge nodes, so a pick may already be in the set,
    // which then absorbs it. Spacing is not checked against the box-edge nodes either.
    keptNodes.insert(picked.begin(), picked.end());

    Mesh<NodeT, ElementT> tetMesh;
    tetrahedralize_points(tetMesh, keptNodes);

    const std::set<FaceTopology*> boxFaces = get_bounding_box_faces(mesh);
    std::vector<FaceTopology*> refinedSurface;
    for (FaceTopology* face : externalFaces) {
        // Faces are matched by address, which works because both sets come from the same mesh.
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

    // Without inner faces there would be no nearest face to index below.
    if (!refinedSurface.empty()) {
        using Adapter = KDTreeAdapter<std::vector<FaceTopology*>>;
        // The adapter points at the vector, and search results are positions in it, so it must not
        // be changed or reordered while the index is in use.
        Adapter adapter(&refinedSurface);
        adapter.set_dimension(static_cast<int>(mesh.get_first_node()->get_dimension()));
        KDTreeIndex<Adapter> index(3, adapter, nanoflann::KDTreeSingleIndexAdaptorParams(10));
        // The loop header has no increment because a removal supplies the next iterator itself.
        for (auto it = tetMesh.elements_begin(); it != tetMesh.elements_end();) {
            const std::vector<double> centroid = (*it)->get_centroid();
            const double query[3] = {centroid[0], centroid[1], centroid[2]};
            KDTreeNearestResult nearest;
            index.findNeighbors(nearest.get_result_set(), query, nanoflann::SearchParams());
            // With a spacing of 0.5, a distance of 0.7 removes the tetrahedron, while exactly 0.5
            // or any negative distance keeps it.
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
        // One shared face is enough to stay. A single round suffices: an isolated tetrahedron
        // shares no face, so removing it isolates no other.
        if (allExternal) {
            isolated.insert(tet.get());
        }
    }
    tetMesh.remove_element_if([&isolated](const auto& tet) { return isolated.count(tet.get()) != 0; });
    // Removals can leave nodes that no tetrahedron uses. Renumbering comes last so that the
    // numbers match what remains.
    tetMesh.remove_unattached_nodes(0);
    tetMesh.renumber();
    return tetMesh;
}

} // namespace detail

template <class NodeT, class ElementT>
Mesh<NodeT, ElementT> downsample_tet_mesh(Mesh<NodeT, ElementT>& mesh, const double& spacing,
                                          const double& fraction, std::optional<std::uint64_t> seed) {
    // The coarse mesh still holds badly shaped tetrahedra; it is discarded.
    static_cast<void>(detail::downsample_tet_mesh_before_cleanup(mesh, spacing, fraction, seed));
    ORVIK_THROW(OrvikErrorCode::ERR_GENERAL,
                "Need to finish implementation to clean up bad elements. Or abandon this "
                "algorithm.",
                .file = "source/algorithms/meshmanipulation", .function = "downsample_tet_mesh");
}

// ---- instantiations for the two mesh forms -------------------------------------------------------------

#define ORVIK_INSTANTIATE_MESH_MANIPULATION_DOWNSAMPLE(MeshT)                                                \
    template MeshT detail::downsample_tet_mesh_before_cleanup(                                               \
        MeshT& mesh, const double& spacing, const double& fraction, std::optional<std::uint64_t> seed);      \
    template MeshT downsample_tet_mesh(MeshT& mesh, const double& spacing, const double& fraction,           \
                                       std::optional<std::uint64_t> seed);

// The template bodies are in this source file, so callers can link only against the mesh forms
// instantiated here; another form needs its own line.
ORVIK_INSTANTIATE_MESH_MANIPULATION_DOWNSAMPLE(StandardMesh)
ORVIK_INSTANTIATE_MESH_MANIPULATION_DOWNSAMPLE(FMMesh)

#undef ORVIK_INSTANTIATE_MESH_MANIPULATION_DOWNSAMPLE

} // namespace OrvikMesh
