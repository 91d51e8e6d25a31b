// The textile meshing pipeline (namespace OrvikMesh): the stages that turn the ".qyv" tow files of one
// unit cell into meshes, one header per stage in the folder meshcreationtextile/, gathered here so that
// callers include one name. Each declaration carries its contract (what it takes, returns, refuses and
// writes); bodies are in the source file of the same name; the internals a stage shares with the run and
// the tests are in meshcreationtextile/internal/<stage>.h, which this index does not include.
//
//   meshcreationtextile/towsurface.h  tow surfaces: create_tow_surface_meshes and the operations the
//                                     stages share (get_unmatched_edges, get_tows_bounding_box, ...)
//   meshcreationtextile/cellbox.h     the unit cell: unit_cell_box (made once per run and handed to the
//                                     matrix stage), tow_stack_placement
//   meshcreationtextile/matrix.h      unit-cell faces and matrix: create_unit_cell_face_mesh(_pair),
//                                     create_matrix_mesh
//   meshcreationtextile/section.h     cross-section shape measures: project_to_plane,
//                                     fit_cross_section_ellipse, get_min_boundary_angle, ...
//   meshcreationtextile/towdata.h     tow data and fits: calculate_spatial_fit,
//                                     assign_orientation_and_fiber_data, write_textile_trel_files, ...
//   meshcreationtextile/towvolume.h   tow volumes: create_tow_volume_meshes
//   meshcreationtextile/run.h         the run: create_textile_mesh, run_textile_mesh
//   meshcreationtextile/overlap.h     overlap removal between tows: remove_tow_overlap (not part of the
//                                     run)
//   meshcreationtextile/textilemeshparameters.h
//                                     the settings record every stage reads
// Not included here (the run's own machinery): meshcreationtextile/towwrites.h (the tow files and their
// gate); the work side by side committed in order is common/platform/orderedwork.h.
#pragma once

#include "source/algorithms/meshcreationtextile/cellbox.h"
#include "source/algorithms/meshcreationtextile/matrix.h"
#include "source/algorithms/meshcreationtextile/overlap.h"
#include "source/algorithms/meshcreationtextile/run.h"
#include "source/algorithms/meshcreationtextile/section.h"
#include "source/algorithms/meshcreationtextile/textilemeshparameters.h"
#include "source/algorithms/meshcreationtextile/towdata.h"
#include "source/algorithms/meshcreationtextile/towsurface.h"
#include "source/algorithms/meshcreationtextile/towvolume.h"
