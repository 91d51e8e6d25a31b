// Internals of the textile run of the textile pipeline (namespace OrvikMesh::detail; bodies in
// meshcreationtextile/run.cpp): the steps the stage's own source, the run and the tests call, apart
// from the stage's header meshcreationtextile/run.h.
#pragma once

#include "source/algorithms/meshcreationtextile/run.h"

namespace OrvikMesh {

namespace detail {

// How write_linear_and_make_quadratic writes the boundary file and the linear set: the set written
// ahead into a staging folder beside the boundary file and moved into place after it (sideBySide, the
// run's way), or one after the other in place (oneAfterAnother). The files, lines and failures are the
// same.
enum class LinearWrites { sideBySide, oneAfterAnother };

// The run's steps after the merge, as one after the other: with writeBoundary the external faces
// of the mesh to "<baseName>_Boundary" (legacy VTK, no extension, no partitions or orientations),
// "Finished making linear textile mesh." on std::cout, the native set "<baseName>_Linear"
// (write_textile_trel_files), make_mesh_quadratic. The first three run on threads beside
// plan_mesh_quadratic; apply_mesh_quadratic follows once they are done. Their failure is thrown
// before the plan's; after either, the mesh is still linear. A failed boundary file leaves no line and
// no file of the set (nor changes one of an earlier run); a failed set comes after the line and the
// complete boundary file, and leaves what the set's writer leaves in place.
void write_linear_and_make_quadratic(FMMesh& mesh, const std::string& baseName, bool writeBoundary,
                                     LinearWrites writes = LinearWrites::sideBySide);

} // namespace detail

} // namespace OrvikMesh
