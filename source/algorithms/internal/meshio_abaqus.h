// Internals of the Abaqus input writer (meshio_abaqus.h), for its source file and tests.
#pragma once

#include "source/algorithms/meshio_abaqus.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace OrvikMesh {

namespace detail {

// One element-set block: "\n*ELSET, ELSET=<name>", then the ids eight per line, separated by ",\t"
// within a line, a full line ending with "," before its line break, the last line without a comma.
void write_Abaqus_element_set(std::ostream& out, const std::string& name,
                              const std::vector<std::uint64_t>& ids);

} // namespace detail

} // namespace OrvikMesh
