// Mesh output for partitioned and parallel use (namespace OrvikMesh). One header per output family,
// gathered here:
//   meshiodistributed_vtu.h  write_analysis_vtu_files: a mesh with analysis results as one ".vtu"
//                            piece per element domain and a ".pvtu" summary.
//   meshiodistributed_trel.h  write_trel_files: a mesh as a native file set (.trelx and companions).
//   meshiodistributed_partition.h  partition_geometric: block-grid parts for writing in parts.
#pragma once

#include "source/algorithms/meshiodistributed_vtu.h"
#include "source/algorithms/meshiodistributed_partition.h"
#include "source/algorithms/meshiodistributed_trel.h"
