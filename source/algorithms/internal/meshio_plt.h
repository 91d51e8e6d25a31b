// Internals of the plt mesh files (meshio_plt.h), for its source file and tests.
#pragma once

#include "source/algorithms/meshio_plt.h"

#include <ostream>

namespace OrvikMesh {

namespace detail {

// Writes one coordinate in the plt notation of meshio_plt.h (by magnitude); the stream keeps precision 8 and
// is left in its default floating-point notation.
void write_plt_coordinate(std::ostream& out, double value);

} // namespace detail

} // namespace OrvikMesh
