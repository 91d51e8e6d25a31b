// Exact copies (Surface_mesh over Epeck) of the engine's meshes and back, for the CGAL reference
// (cgalreference.h): the corefinement booleans (cgalboolean.cpp) and split (cgalsplitpair.cpp) work on
// them. The copies are compiled with the split (cgalsplitpair.cpp), the corefinement with the booleans
// (cgalboolean.cpp), as each of CGAL's operations is long to compile.
#pragma once

#include "kerf/cgalreference.h"
#include "kerf/mesh/mesh.h"

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>

#include <optional>
#include <vector>

namespace OrvikKerfTest {

using ExactKernel = CGAL::Exact_predicates_exact_constructions_kernel;
using ExactSurface = CGAL::Surface_mesh<ExactKernel::Point_3>;

// The mesh as a Surface_mesh over the exact kernel; nullopt when a triangle cannot be added (an edge run
// twice in one direction, a vertex joining two fans).
std::optional<ExactSurface> exactSurfaceOf(const OrvikKerf::KerfMesh& mesh);

// The exact surface rounded to doubles, vertices in the surface's order; their exact points are
// appended to `points` when given.
OrvikKerf::KerfMesh roundedMesh(const ExactSurface& surface,
                                std::vector<ExactKernel::Point_3>* points = nullptr);

// Both exact surfaces split along their intersection curve by CGAL's corefinement, in place. In
// cgalboolean.cpp: corefine_and_compute_boolean_operations without an output, which CGAL documents as
// the corefinement alone, so that the booleans and the split share one instantiation of it (each takes
// long to compile).
void cgalCorefine(ExactSurface& a, ExactSurface& b);

// CGAL's corefinement boolean of two exact surfaces into `out` (corefine_and_compute_difference, _union
// or _intersection; a and b are corefined in place); false when CGAL refuses them. In cgalboolean.cpp,
// for cgalBoolean and for the boolean benchmark, which times it alone.
bool cgalSurfaceBoolean(CgalOperation operation, ExactSurface& a, ExactSurface& b, ExactSurface& out);

} // namespace OrvikKerfTest
