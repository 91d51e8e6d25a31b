// Internals of the mesh transformations (meshtransform.h), for their source file and tests.
#pragma once

#include "source/algorithms/meshtransform.h"

#include <string>

namespace OrvikMesh {

namespace detail {

// 0, 1 or 2 for a first character x, y or z (either case); -1 otherwise (an empty text included).
int direction_from_letter(const std::string& letter);

} // namespace detail

} // namespace OrvikMesh
