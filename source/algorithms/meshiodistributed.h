// Mesh output for partitioned and parallel use (namespace OrvikMesh). One header per output family,
// gathered here:
//   meshiodistributed_vtu.h  write_analysis_vtu_files: a mesh with analysis results as one ".vtu"
//                            piece per element domain and a ".pvtu" summary.
#pragma once

#include "source/algorithms/meshiodistributed_vtu.h"
