// Removal of the overlaps between tows (see meshcreationtextile/overlap.h).
#include "source/algorithms/meshcreationtextile/overlap.h"

#include <cstddef>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/utility/orvikexception.h"
#include "source/algorithms/meshboolean.h"
#include "source/algorithms/meshboolean_crossing.h"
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

// The first crossing among the triangles of all tows (exact; see find_first_crossing), as an error
// naming the tows and a point; nothing when no two triangles cross.
void refuse_crossing_tows(const std::vector<SurfPolyGeom>& tows) {
    std::vector<SurfaceTriangle> triangles;
    for (std::size_t i = 0; i < tows.size(); ++i) {
        for (const auto& element : tows[i].get_mesh().get_elements()) {
            const auto& c = element->get_connectivity();
            SurfaceTriangle triangle;
            triangle.surface = i;
            for (std::size_t k = 0; k < 3; ++k) {
                for (std::size_t d = 0; d < 3; ++d) {
                    triangle.corners[k][d] = c[k]->get_coords()[d];
                }
            }
            triangles.push_back(triangle);
        }
    }
    const std::optional<SurfaceCrossing> crossing = find_first_crossing(triangles);
    if (!crossing) {
        return;
    }
    const std::string& first = tows[triangles[crossing->first].surface].get_file_name();
    const std::string& second = tows[triangles[crossing->second].surface].get_file_name();
    std::ostringstream text;
    if (triangles[crossing->first].surface == triangles[crossing->second].surface) {
        text << "Tow " << first << " crosses itself";
    } else {
        text << "Tows " << first << " and " << second << " cross each other";
    }
    text << " after the overlap removal, near (" << crossing->point[0] << ", " << crossing->point[1] << ", "
         << crossing->point[2] << ").";
    ORVIK_THROW(ERR_GENERAL, text.str(), .file = kFile, .function = "remove_tow_overlap");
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

    // The differences are exact, but each new point is rounded once and the collapse of short shared
    // edges moves triangles: what a mesher is given must not cross.
    refuse_crossing_tows(tows);

    for (SurfPolyGeom& tow : tows) {
        if (!tow.get_polygons_read()) {
            tow.reverse_element_connectivity();
        }
    }
}

} // namespace OrvikMesh
