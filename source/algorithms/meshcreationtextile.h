// The textile meshing pipeline (namespace OrvikMesh): the stages that turn the ".qyv" tow files of one
// unit cell into meshes, one header per stage, gathered here so that callers include one name. Each
// stage's header opens with its contract and its thrown codes; its bodies are in the source file of the
// same name.
//
//   meshcreationtextile_towsurface.h  tow surfaces: create_tow_surface_meshes and the operations the
//                                     stages share (get_unmatched_edges, get_tows_bounding_box, ...)
//   meshcreationtextile_matrix.h      unit-cell faces and matrix: create_unit_cell_face_mesh(_pair),
//                                     create_matrix_mesh
//   meshcreationtextile_section.h     cross-section shape measures: project_to_plane,
//                                     fit_cross_section_ellipse, get_min_boundary_angle, ...
//   meshcreationtextile_towdata.h     tow data and fits: calculate_spatial_fit,
//                                     assign_orientation_and_fiber_data, write_textile_trel_files, ...
//   meshcreationtextile_towvolume.h   tow volumes: create_tow_volume_meshes
//   meshcreationtextile_run.h         the run: create_textile_mesh, run_textile_mesh
//   meshcreationtextile_overlap.h     overlap removal between tows: remove_tow_overlap (not part of the
//                                     run)
//   textilemeshparameters.h           the settings record every stage reads
#pragma once

#include "source/algorithms/meshcreationtextile_matrix.h"
#include "source/algorithms/meshcreationtextile_overlap.h"
#include "source/algorithms/meshcreationtextile_run.h"
#include "source/algorithms/meshcreationtextile_section.h"
#include "source/algorithms/meshcreationtextile_towdata.h"
#include "source/algorithms/meshcreationtextile_towsurface.h"
#include "source/algorithms/meshcreationtextile_towvolume.h"
#include "source/algorithms/textilemeshparameters.h"
