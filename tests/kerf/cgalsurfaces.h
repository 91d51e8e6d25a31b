// Copies of the engine's meshes as CGAL Surface_meshes and back, for the CGAL reference
// (cgalreference.h): exact copies (Epeck) for the corefinement, inexact ones (Epick) for the
// self-intersection test. Bodies in cgalreference.cpp, with the measures; the booleans (cgalboolean.cpp)
// and the split (cgalsplitpair.cpp) are compiled apart, as each is long to compile.
#pragma once

#include "kerf/mesh/mesh.h"

#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Surface_mesh.h>

#include <optional>
#include <vector>

namespace OrvikKerfTest {

using ExactKernel = CGAL::Exact_predicates_exact_constructions_kernel;
using InexactKernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using ExactSurface = CGAL::Surface_mesh<ExactKernel::Point_3>;
using InexactSurface = CGAL::Surface_mesh<InexactKernel::Point_3>;

// The mesh as a Surface_mesh over the exact or the inexact kernel; nullopt when a triangle cannot be
// added (an edge run twice in one direction, a vertex joining two fans).
std::optional<ExactSurface> exactSurfaceOf(const OrvikKerf::KerfMesh& mesh);
std::optional<InexactSurface> inexactSurfaceOf(const OrvikKerf::KerfMesh& mesh);

// The exact surface rounded to doubles, vertices in the surface's order; their exact points are
// appended to `points` when given.
OrvikKerf::KerfMesh roundedMesh(const ExactSurface& surface,
                                std::vector<ExactKernel::Point_3>* points = nullptr);

} // namespace OrvikKerfTest
