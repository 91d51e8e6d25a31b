// The surface operations of the drivers (the cube surface, quadrilateral splitting)
// and the two drivers of surface differences.
#include "app/drivers.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/utility/orvikexception.h"
#include "source/algorithms/meshboolean.h"
#include "source/algorithms/meshcreation.h"
#include "source/algorithms/meshcreation_structured.h"
#include "source/algorithms/meshcreationtextile/towsurface.h"
#include "source/algorithms/meshio_off.h"
#include "source/algorithms/meshio_vtk.h"
#include "source/algorithms/meshsearch.h"
#include "source/algorithms/meshtransform.h"
#include "source/algorithms/meshtransform_extrude.h"
#include "source/misc/comparators.h"
#include "source/misc/utility.h"
#include "source/topology/geomtypes.h"

namespace OrvikMesh {

namespace {

bool is_quadrilateral(const ElementTopology& element) {
    return element.get_num_nodes() == 4 &&
           (element.get_type() == GeomType::Q2D4N || element.get_type() == GeomType::POLYGON);
}

// The orientations of the nodes at the given positions when the element stores one per node, else the
// stored list as it is (one orientation or none).
std::vector<Rotation> orientations_at(const std::vector<Rotation>& stored, std::size_t nodeCount,
                                      const std::vector<std::size_t>& positions) {
    if (stored.size() != nodeCount) {
        return stored;
    }
    std::vector<Rotation> picked;
    picked.reserve(positions.size());
    for (const std::size_t p : positions) {
        picked.push_back(stored[p]);
    }
    return picked;
}

std::vector<std::uint32_t> sorted_node_numbers(const ElementTopology& element) {
    std::vector<std::uint32_t> numbers;
    for (const NodeTopology* node : element.get_connectivity()) {
        numbers.push_back(node->get_number());
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

} // namespace

template <class MeshT>
void triangulate_quad_elements(MeshT& mesh) {
    using ElementT = typename std::remove_pointer_t<decltype(mesh.get_first_element())>;
    std::vector<std::unique_ptr<ElementT>> added;
    for (auto& element : mesh.get_elements()) {
        if (!is_quadrilateral(*element)) {
            continue;
        }
        const std::vector<NodeTopology*> q = element->get_connectivity();
        const std::vector<Rotation> stored = element->get_orientations();

        auto second = std::make_unique<ElementT>();
        second->initialize(GeomType::T2D3N, {q[2], q[3], q[0]}, false, false);
        second->set_domain(element->get_domain());
        second->set_partition(element->get_partition());
        second->get_orientations() = orientations_at(stored, q.size(), {2, 3, 0});

        element->initialize(GeomType::T2D3N, {q[0], q[1], q[2]}, false, false);
        element->get_orientations() = orientations_at(stored, q.size(), {0, 1, 2});
        added.push_back(std::move(second));
    }
    for (auto& element : added) {
        mesh.add_element(std::move(element));
    }
}

template <class MeshT>
MeshT create_cube_surface_mesh() {
    const std::vector<double> values = linspace(0.0, 1.0, 2);
    MeshT grid;
    make_grid_mesh(grid, values, values, false);
    MeshT block = extrude_2D_meshalong_path(grid, values);

    const std::set<FaceTopology*> external = get_external_faces(block);
    MeshT surface;
    create_mesh_from_faces(
        surface, std::set<FaceTopology*, ConnHashComparison<FaceTopology>>(external.begin(), external.end()));
    // The faces come in the order of their connectivity hashes, which follow node addresses: put the
    // nodes in the order of their coordinates and the faces in the order of their node numbers, so that
    // every run builds the same surface.
    surface.get_nodes().sort([](const auto& a, const auto& b) { return a->get_coords() < b->get_coords(); });
    surface.renumber();
    surface.get_elements().sort(
        [](const auto& a, const auto& b) { return sorted_node_numbers(*a) < sorted_node_numbers(*b); });
    triangulate_quad_elements(surface);
    // The booleans take outward surfaces only: turn the triangles over when the face tables left them
    // facing inward.
    if (get_enclosed_volume(surface) < 0.0) {
        reverse_element_connectivity(surface);
    }
    surface.renumber();
    return surface;
}

void test_cube_difference() {
    StandardMesh cube1 = create_cube_surface_mesh();
    StandardMesh cube2 = create_cube_surface_mesh();
    translate_mesh(cube2, {0.2, 0.2, 0.2});
    write_VTK_mesh_file(cube1, "Cube1.vtk", false, false);
    write_VTK_mesh_file(cube2, "Cube2.vtk", false, false);
    StandardMesh difference;
    surface_diff(cube1, cube2, difference);
    write_VTK_mesh_file(difference, "cubeDiff.vtk", false, false);
}

void test_ball_difference() {
    StandardMesh ballA;
    StandardMesh ballB;
    read_off_file(ballA, "ballA.off");
    read_off_file(ballB, "ballB.off");
    write_VTK_mesh_file(ballA, "ballA.vtk", false, false);
    write_VTK_mesh_file(ballB, "ballB.vtk", false, false);
    StandardMesh difference;
    surface_diff(ballA, ballB, difference);
    write_VTK_mesh_file(difference, "ballDiff.vtk", false, false);
}

template StandardMesh create_cube_surface_mesh<StandardMesh>();
template FMMesh create_cube_surface_mesh<FMMesh>();
template void triangulate_quad_elements(StandardMesh&);
template void triangulate_quad_elements(FMMesh&);

} // namespace OrvikMesh
