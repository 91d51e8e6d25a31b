// The single-purpose drivers of the program orvik_driver (namespace OrvikMesh): twelve small runs, each
// on fixed file names in the working directory, that convert, partition or recombine native file sets,
// exercise one mesh facility and write its result for inspection, or run part of the textile pipeline;
// and the two surface operations they share. The textile run (orvik_textile_mesh) calls none of them.
//
// Every driver takes no argument and returns nothing. Progress lines go to standard output, each ended
// by "\n" and flushed. None catches anything: a failing service ends the driver with its exception
// (OrvikException, the native library's MsgException, TetGen's int) and what was written before stays;
// the program reports it (app/driver_main.cpp).
//
// Conventions below: a grid is make_grid_mesh over the x and y lists (linear Q2D4N or quadratic Q2D8N),
// extruded with extrude_2D_meshalong_path through the z list; linspace(a, b, n) gives n + 1 values; a
// VTK file is write_VTK_mesh_file with partition ids and local material axes off unless stated; a
// native set is write_trel_files without data; "the sets of ." are the ".trelx" files of the working
// directory (any case of the extension), bare names in natural order, listed before anything is
// written.
//
//   test_fiber_matrix_mesh   reads "Test.txt" (the input file of create_fiber_matrix_mesh), meshes it
//                            with max_area -1 and min_angle 28.6, writes "Test_Refined.vtk".
//   test_trel_round_trip     quadratic grid x = y = linspace(-1, 1, 8), z = linspace(0, 1, 2),
//                            partitioned 2 x 2 x 1; writes the set "TrelTest", "TrelTest.vtk" (partition
//                            ids and axes on), then reads parts 0 to 3 of "TrelTest.trelx" back and
//                            writes each as "TrelTestPartition<p>.vtk" (partition ids and axes on).
//   combine_trel_partitions  prints "Combining: <file>" per set of ., reads it, moves it to the end of
//                            one mesh; merges coincident nodes and writes the set "CombinedMesh". With
//                            no set in . it prints and writes nothing.
//   convert_trel_mesh_to_quadratic
//                            per set "<name>.trelx" of .: "Converting to quadratic: <file>", reads it,
//                            "Finished reading mesh.", make_mesh_quadratic, "Finished making mesh
//                            quadratic.", writes the set "<name>_Quadratic".
//   partition_trel_mesh      per set of .: "Partitioning: <file>", reads it, "Finished reading mesh.",
//                            partition_geometric 12 x 12 x 5, writes the set "<name>_Partitioned".
//   list_qyv_files           prints "<k> <name>" (k from 1) for each ".qyv" file of "../12_TowMoved2"
//                            (natural order; a missing folder lists nothing).
//   test_cube_difference     writes the cube surface as "Cube1.vtk", the same moved by (0.2, 0.2, 0.2)
//                            as "Cube2.vtk", and their difference (surface_diff) as "cubeDiff.vtk".
//   test_ball_difference     reads "ballA.off" and "ballB.off", writes them as "ballA.vtk" and
//                            "ballB.vtk" and their difference as "ballDiff.vtk".
//   test_periodic_boundary   one hexahedron [-1, 1]^2 x [0, 1] of domain 1: builds its boundary and
//                            asks for the periodic constraints of partition 0; writes nothing.
//   test_transition_mesh     a quadratic block [0, 1]^2 x [0, 0.3] of 20 x 20 x 5 H3D20N (domain 0),
//                            the transition from its top faces to a 6 x 6 grid 0.3 above (domain 1) and
//                            a quadratic block [0, 1]^2 x [0.6, 0.9] of 6 x 6 x 2 (domain 2); merges
//                            coincident nodes and writes "TransitionMesh.vtk".
//   test_grid_mesh_output    linear grid x = y = linspace(-1, 1, 8), z = linspace(0, 1, 2) of domain 1,
//                            turned 90 degrees about z; writes the set "GridMesh", "GridMesh.vtk"
//                            (partition ids and axes on), "GridMesh.plt" (renumbered),
//                            "GridMesh.elemat" and "GridMesh.orient".
//   test_matrix_mesh         the ".qyv" files of . (a ".qyv" entry that is no file stops it, see
//                            require_files_with_extension): the tow surface and tow volume stages
//                            (defaults of TextileMeshParameters but maxRadiusEdgeRatio 2.6,
//                            elementsThroughThickness 4, tow surface VTK files and tow native sets
//                            on), then the matrix stage; writes the matrix mesh with the tow arrays as
//                            the set "MatrixMesh", beside what the stages write.
//
// The set drivers read part 0 of each set and refuse, before anything is printed or written, a set of
// more than one part: ERR_GENERAL_PROBLEM_IN_FILE "<file> holds <n> parts; this driver reads sets of
// one part only." (file app/drivers_sets, function the driver's). A set whose meta file has no step 0
// or does not read fails as read_trel_partition does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "source/topology/mesh.h"

namespace OrvikMesh {

void test_fiber_matrix_mesh();
void test_trel_round_trip();
void combine_trel_partitions();
void convert_trel_mesh_to_quadratic();
void partition_trel_mesh();
void list_qyv_files();
void test_cube_difference();
void test_ball_difference();
void test_periodic_boundary();
void test_transition_mesh();
void test_grid_mesh_output();
void test_matrix_mesh();

// One driver as the program offers it. writesSets: it writes native sets into the working directory,
// so the program runs it under the folder's lock (FolderLock, source/misc/folderlock.h):
// test_trel_round_trip, the three set drivers, test_grid_mesh_output and test_matrix_mesh.
struct Driver {
    std::string_view name;
    void (*run)();
    bool writesSets = false;
};

// The twelve drivers, in the order of the list at the top of this header.
const std::vector<Driver>& drivers();

// The driver of that name; nullptr for any other text.
const Driver* find_driver(std::string_view name);

// The closed triangle surface of the unit cube [0, 1]^3: the 24 outer faces of a 2 x 2 x 2 hexahedron
// grid, each split in two triangles (triangulate_quad_elements), 48 T2D3N on 26 nodes, facing outward
// (get_enclosed_volume +1: the triangles are reversed only when the face tables leave them facing
// inward). Nodes and elements are renumbered 0, 1, ... in list order; no domains, no orientations.
// Instantiated for StandardMesh and FMMesh.
template <class MeshT = StandardMesh>
MeshT create_cube_surface_mesh();

// Splits every quadrilateral of the mesh (a Q2D4N, or a POLYGON of four nodes), in list order: with
// nodes a, b, c, d, the element itself becomes the T2D3N (a, b, c) and a new T2D3N (c, d, a) is appended
// after the pass, in the order of the quadrilaterals. The new triangle takes the quadrilateral's domain,
// partition and orientations (one stored orientation is copied; per-node orientations follow their
// nodes in both triangles). Every other element, four-node solids and cohesive elements included, stays
// as it is. The parent lists are marked stale when a quadrilateral is split; the new triangles keep
// number 0 until the next renumbering. Instantiated for StandardMesh and FMMesh.
template <class MeshT>
void triangulate_quad_elements(MeshT& mesh);

} // namespace OrvikMesh
