// Removal of the overlaps between tows (see meshcreationtextile/overlap.h).
#include "source/algorithms/meshcreationtextile/overlap.h"

#include <cstddef>
#include <iostream>
#include <string>
#include <vector>

#include "common/utility/orvikexception.h"
#include "source/algorithms/meshboolean.h"
#include "source/algorithms/meshio_vtk.h"
#include "source/algorithms/meshsearch.h"
#include "source/misc/geometry.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

namespace {

constexpr const char* kFile = "source/algorithms/meshcreationtextile";

// True when every node has three coordinates: a surface with a node that has fewer is left as it is
// by the orientation step, for the difference to refuse.
bool nodes_are_3d(const SurfPolyGeom::SurfaceMesh& mesh) {
    for (const auto& node : mesh.get_nodes()) {
        if (node->get_coords().size() < 3) {
            return false;
        }
    }
    return true;
}

} // namespace

void remove_tow_overlap(std::vector<SurfPolyGeom>& tows) {
    for (const SurfPolyGeom& tow : tows) {
        if (tow.get_mesh().get_num_nodes() == 0 || tow.get_mesh().get_num_elements() == 0) {
            ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                        "Tow " + tow.get_file_name() +
                            " has no surface: its mesh has no nodes or no elements.",
                        .file = kFile);
        }
    }

    // The booleans take outward surfaces only.
    for (SurfPolyGeom& tow : tows) {
        if (nodes_are_3d(tow.get_mesh()) && get_enclosed_volume(tow.get_mesh()) < 0.0) {
            tow.reverse_element_connectivity();
        }
    }

    for (std::size_t i = 0; i < tows.size(); ++i) {
        SurfPolyGeom& towA = tows[i];
        auto& surfaceA = towA.get_mesh();
        std::cout << "Removing overlap for tow: " << towA.get_file_name() << std::endl;
        for (std::size_t j = i + 1; j < tows.size(); ++j) {
            SurfPolyGeom& towB = tows[j];
            auto& surfaceB = towB.get_mesh();
            if (!boxes_overlap(get_min_coords(surfaceA), get_max_coords(surfaceA), get_min_coords(surfaceB),
                               get_max_coords(surfaceB))) {
                continue;
            }
            std::cout << "  Conducting diff between " << towA.get_file_name() << " and "
                      << towB.get_file_name() << "." << std::endl;
            const std::size_t nodesA = surfaceA.get_num_nodes();
            const std::size_t nodesB = surfaceB.get_num_nodes();
            // Nodes that earlier collapses left without elements stay out of the engine: it would carry
            // the unused nodes of both operands into both results, so that a tow would take on those of
            // the other, at the same points as the twins its neighbours keep (a later mapping of shared
            // edges then refuses the coinciding nodes).
            surfaceA.renumber();
            surfaceA.remove_unattached_nodes(0);
            surfaceB.renumber();
            surfaceB.remove_unattached_nodes(0);
            surface_diff_compatible(surfaceA, surfaceB, true);
            if (surfaceA.get_num_nodes() != nodesA) {
                std::cout << "  Nodes in surface A changed from " << nodesA << " to "
                          << surfaceA.get_num_nodes() << std::endl;
            }
            if (surfaceB.get_num_nodes() != nodesB) {
                std::cout << "  Nodes in surface B changed from " << nodesB << " to "
                          << surfaceB.get_num_nodes() << std::endl;
            }
            if (surfaceA.get_num_elements() == 0) {
                ORVIK_THROW(ERR_GENERAL,
                            "The difference of tow " + towA.get_file_name() + " and tow " +
                                towB.get_file_name() + " left tow " + towA.get_file_name() +
                                " without triangles.",
                            .file = kFile);
            }
        }
        write_VTK_mesh_file(surfaceA, towA.get_file_name() + "_AfterDiff.vtk", false, false);
    }

    for (SurfPolyGeom& tow : tows) {
        if (!tow.get_polygons_read()) {
            tow.reverse_element_connectivity();
        }
    }
}

} // namespace OrvikMesh
