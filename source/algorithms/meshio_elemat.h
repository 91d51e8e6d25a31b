// Element material files (".elemat"): the element domain ids of a mesh as ranges of element positions.
// write_elemat_file writes them, read_elemat_file sets the domain ids of a mesh's elements from such a
// file. Free function templates over Mesh<NodeTopology, ElementTopology> and
// Mesh<NodeTopology, FMElementTopology>.
//
// Layout (text, "\n" line ends):
//   selectElementMaterial
//   first last step material      one record per range: the elements at the 0-based element-list
//   ...                           positions first, first + step, ... up to last have domain material
//   -1 0 0 0                      the terminator (any record whose first value is -1)
// The writer writes one record "first last 1 material" per maximal run of consecutive elements with
// equal domain ids. The reader reads the four values of a record as signed 32-bit integers separated
// by any white space and ignores whatever follows the terminator.
//
// What every function shares: failures throw OrvikException with the file "source/algorithms/meshio", an
// empty class name and the function names "write_elemat_file" or "read_elemat_file".
#pragma once

#include <iosfwd>
#include <string>

#include "source/topology/mesh.h"

namespace OrvikMesh {

// Writes the mesh's element domain ids as elemat text to `out`. Throws ERR_LOGIC_GENERAL for a mesh
// without elements, before anything is written.
template <class NodeT, class ElementT>
void write_elemat(const Mesh<NodeT, ElementT>& mesh, std::ostream& out);

// Creates or truncates the file at path and writes it as write_elemat does. A mesh without elements is
// refused (ERR_LOGIC_GENERAL) before the file is created; a file that cannot be created throws
// ERR_COULDNT_OPEN_STREAM "Could not create file <path>"; ERR_GENERAL "Writing file <path> failed." when
// the written stream fails.
template <class NodeT, class ElementT>
void write_elemat_file(const Mesh<NodeT, ElementT>& mesh, const std::string& path);

// Sets the domain ids of the mesh's elements from elemat text read from `in`; `name` is the file named
// in messages. Each record gives the element at each of its positions its material; elements at
// positions no record names keep their domain ids. Throws ERR_GENERAL_PROBLEM_IN_FILE:
//   "<path> does not appear to be a .elemat file." when the first line is not exactly
//   "selectElementMaterial";
//   "The current implementation requires that elements are listed in order. ..." when a record's first
//   position is not above the previous record's last one (also for a terminator as first record);
//   for a malformed or truncated file: a token that is not a 32-bit integer, a missing terminator, a
//   step below 1, a last position below the first, a position at or past the mesh's element count, a
//   material outside 0..65535; the message names the file and the record.
// Domain ids set by the records before a failing one stay set; a failing record sets none.
template <class NodeT, class ElementT>
void read_elemat(Mesh<NodeT, ElementT>& mesh, std::istream& in, const std::string& name);

// Opens the file at path and reads it as read_elemat does. Throws ERR_COULDNT_OPEN_STREAM "Cannot find
// file <path>" when it cannot be opened.
template <class NodeT, class ElementT>
void read_elemat_file(Mesh<NodeT, ElementT>& mesh, const std::string& path);

} // namespace OrvikMesh
