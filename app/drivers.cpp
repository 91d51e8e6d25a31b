// The table of drivers and the drivers that build grids, exercise the fibre/matrix mesher, the
// periodic boundary and the transition mesh, or run part of the textile pipeline.
#include "app/drivers.h"

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "common/utility/orvikexception.h"
#include "source/algorithms/meshcreation_structured.h"
#include "source/algorithms/meshcreationfibermatrix.h"
#include "source/algorithms/meshcreationtextile/matrix.h"
#include "source/algorithms/meshcreationtextile/textilemeshparameters.h"
#include "source/algorithms/meshcreationtextile/towdata.h"
#include "source/algorithms/meshcreationtextile/towsurface.h"
#include "source/algorithms/meshcreationtextile/towvolume.h"
#include "source/algorithms/meshio_elemat.h"
#include "source/algorithms/meshio_orientation.h"
#include "source/algorithms/meshio_plt.h"
#include "source/algorithms/meshio_trel.h"
#include "source/algorithms/meshio_vtk.h"
#include "source/algorithms/meshiodistributed_partition.h"
#include "source/algorithms/meshiodistributed_trel.h"
#include "source/algorithms/meshmanipulation.h"
#include "source/algorithms/meshsearch.h"
#include "source/algorithms/meshtransform.h"
#include "source/algorithms/meshtransform_extrude.h"
#include "source/algorithms/meshtransform_transition.h"
#include "source/misc/fileutils.h"
#include "source/misc/utility.h"
#include "source/topology/boundarytopology.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

namespace {

// The grid over x and y extruded through z.
StandardMesh extruded_grid(const std::vector<double>& x, const std::vector<double>& y,
                           const std::vector<double>& z, bool quadratic) {
    // The lists count node positions, not elements: a linear grid gets one element per interval,
    // while a quadratic one takes three values per element, its middle one the mid-side nodes. So
    // 41 values give 20 quadratic elements, and a quadratic grid needs an odd number of values in
    // each list.
    StandardMesh grid;
    make_grid_mesh(grid, x, y, quadratic);
    return extrude_2D_meshalong_path(grid, z);
}

// Overwrites whatever domain each element had, so a piece has to be labelled before it is appended
// to a mesh whose other domains must survive.
void set_domain_of_all(StandardMesh& mesh, std::uint16_t domain) {
    for (auto& element : mesh.get_elements()) {
        element->set_domain(domain);
    }
}

} // namespace

const std::vector<Driver>& drivers() {
    // Built on the first call and kept until the program ends, which is what lets find_driver hand
    // out pointers into it. An entry without a third value keeps writesSets false and runs without
    // the folder lock, so a new driver that writes native sets has to say true here.
    static const std::vector<Driver> table = {
        {"test_fiber_matrix_mesh", &test_fiber_matrix_mesh},
        {"test_trel_round_trip", &test_trel_round_trip, true},
        {"combine_trel_partitions", &combine_trel_partitions, true},
        {"convert_trel_mesh_to_quadratic", &convert_trel_mesh_to_quadratic, true},
        {"partition_trel_mesh", &partition_trel_mesh, true},
        {"list_qyv_files", &list_qyv_files},
        {"test_cube_difference", &test_cube_difference},
        {"test_ball_difference", &test_ball_difference},
        {"test_periodic_boundary", &test_periodic_boundary},
        {"test_transition_mesh", &test_transition_mesh},
        {"test_grid_mesh_output", &test_grid_mesh_output, true},
        {"test_matrix_mesh", &test_matrix_mesh, true},
    };
    return table;
}

const Driver* find_driver(std::string_view name) {
    // The match is exact and case-sensitive, and the pointer returned refers to the static table,
    // so the caller never frees it.
    for (const Driver& driver : drivers()) {
        if (driver.name == name) {
            return &driver;
        }
    }
    return nullptr;
}

void test_fiber_matrix_mesh() {
    StandardMesh mesh;
    create_fiber_matrix_mesh(mesh, "Test.txt");
    write_VTK_mesh_file(mesh, "Test_Refined.vtk", false, false);
}

void test_trel_round_trip() {
    // Nine values per direction and three through z give 4 x 4 x 1 quadratic hexahedra.
    const std::vector<double> xy = linspace(-1.0, 1.0, 8);
    StandardMesh mesh = extruded_grid(xy, xy, linspace(0.0, 1.0, 2), true);
    // Has to come before the set is written, since the parts read back below are the partitions
    // assigned here.
    partition_geometric(mesh, 2, 2, 1);
    write_trel_files(mesh, "TrelTest");
    write_VTK_mesh_file(mesh, "TrelTest.vtk", true, true);
    // The bound repeats the partition counts given above (2 x 2 x 1, parts 0 to 3); change both
    // together, or parts are left unread or asked for that do not exist.
    for (int p = 0; p < 2 * 2; ++p) {
        // A new mesh for each part, so nothing of one part can carry over into the next file.
        StandardMesh part;
        read_trel_partition(part, "TrelTest.trelx", p, 0);
        write_VTK_mesh_file(part, "TrelTestPartition" + std::to_string(p) + ".vtk", true, true);
    }
}

void list_qyv_files() {
    const std::vector<std::string> files = get_files_with_extension("../12_TowMoved2", ".qyv", false);
    for (std::size_t k = 0; k < files.size(); ++k) {
        std::cout << k + 1 << " " << files[k] << std::endl;
    }
}

void test_periodic_boundary() {
    StandardMesh mesh =
        extruded_grid(linspace(-1.0, 1.0, 1), linspace(-1.0, 1.0, 1), linspace(0.0, 1.0, 1), false);
    set_domain_of_all(mesh, 1);
    // A single hexahedron has no neighbours, so all six of its faces are external. The constraints
    // are computed and dropped: the run shows only that both steps complete.
    BoundaryTopology<StandardMesh> boundary(get_external_faces(mesh));
    (void)boundary.get_mpcs_for_partition(0);
}

void test_transition_mesh() {
    const std::vector<double> c = linspace(0.0, 1.0, 40);
    const std::vector<double> cz = linspace(0.0, 0.3, 10);
    StandardMesh mesh = extruded_grid(c, c, cz, true);

    // Selected while the block is alone in the mesh: once the transition is appended, its own
    // lower side lies on this plane too. The tolerance absorbs rounding in the node coordinates.
    const std::vector<FaceTopology*> top =
        get_faces_on_plane(mesh, 2, cz.back(), NodeTopology::get_tolerance());
    // Goes from the 20 x 20 top faces of the block to 6 x 6 over a height of 0.3, filling z = 0.3
    // to 0.6.
    StandardMesh transition = extrude_faces_on_z_plane_to_uniform_grid<StandardMesh>(
        std::set<FaceTopology*>(top.begin(), top.end()), 6, 6, 0.3);
    set_domain_of_all(transition, 1);
    mesh.append_mesh(transition);

    // Thirteen values make 6 quadratic elements per side, matching the transition's 6 x 6 upper
    // grid, and z starts at 0.6 where the transition ends. Changing either grid or height alone
    // would leave nodes that do not coincide for the merge below.
    const std::vector<double> cc = linspace(0.0, 1.0, 12);
    StandardMesh coarse = extruded_grid(cc, cc, linspace(0.6, 0.9, 4), true);
    set_domain_of_all(coarse, 2);
    mesh.append_mesh(coarse);

    // The appended pieces meet only by position until this point; merging the coincident nodes is
    // what connects them across the shared planes.
    merge_duplicate_nodes(mesh);
    write_VTK_mesh_file(mesh, "TransitionMesh.vtk", false, false);
}

void test_grid_mesh_output() {
    const std::vector<double> xy = linspace(-1.0, 1.0, 8);
    StandardMesh mesh = extruded_grid(xy, xy, linspace(0.0, 1.0, 2), false);
    set_domain_of_all(mesh, 1);
    // Turned before the first write, so every output describes the same rotated mesh. The square
    // grid is centred on the z axis and maps onto itself, so the turn shows in where individual
    // nodes and elements end up, not in the outline.
    rotate_mesh(mesh, {0.0, 0.0, 1.0}, 90.0);
    write_trel_files(mesh, "GridMesh");
    write_VTK_mesh_file(mesh, "GridMesh.vtk", true, true);
    write_plt_mesh_file(mesh, "GridMesh.plt", true);
    write_elemat_file(mesh, "GridMesh.elemat");
    write_orientation_file(mesh, "GridMesh.orient");
}

void test_matrix_mesh() {
    TextileMeshParameters params;
    params.maxRadiusEdgeRatio = 2.6;
    params.elementsThroughThickness = 4;
    params.writeSurfaceVTK = true;
    params.writeTowTRELFiles = true;

    std::vector<std::string> towFiles = require_files_with_extension(".", ".qyv", false);
    // Stops before any stage runs, so an empty directory leaves no output behind. The message
    // gives the full current path because the search itself only used ".".
    if (towFiles.empty()) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "No .qyv tow files were found in the directory " +
                                                     std::filesystem::current_path().string() + ".");
    }
    std::vector<SurfPolyGeom> tows = create_tow_surface_meshes(towFiles, params);
    const std::vector<FMMesh> towVolumes = create_tow_volume_meshes(tows, params);
    // The matrix stage is given the tow surfaces, not the tetrahedral tow meshes.
    FMMesh matrix;
    create_matrix_mesh(matrix, tows, params);
    write_textile_trel_files(matrix, "MatrixMesh");
}

} // namespace OrvikMesh
