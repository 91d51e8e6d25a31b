// Mesh input and output in text formats (namespace OrvikMesh): one header per format, gathered here so
// that callers include one name. Each format's reader and writer sit side by side in its header, and
// each header opens with its layout and its thrown codes. Exceptions of all of them name the file
// "source/algorithms/meshio".
//
//   meshio_vtk.h    legacy VTK unstructured grids: write_VTK_mesh_file
//   meshio_plt.h    .plt mesh listings: write_plt_mesh_file, read_plt_mesh_file
//   meshio_off.h    OFF triangle surfaces: read_off_file
//   meshio_elemat.h .elemat element materials: write_elemat_file, read_elemat_file
//   meshio_orientation.h  element orientation files: write_orientation_file, read_orientation_file,
//                   write_orientation_contour_file
//   meshio_abaqus.h Abaqus input: write_Abaqus_file
//   meshio_trel.h   one part of a native file set: read_trel_partition
#pragma once

#include "source/algorithms/meshio_abaqus.h"
#include "source/algorithms/meshio_elemat.h"
#include "source/algorithms/meshio_off.h"
#include "source/algorithms/meshio_orientation.h"
#include "source/algorithms/meshio_plt.h"
#include "source/algorithms/meshio_vtk.h"
#include "source/algorithms/meshio_trel.h"
