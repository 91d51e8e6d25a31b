// OFF surface reader: read_off_file appends a triangulated surface in the OFF text format to a mesh as
// nodes and linear triangle (T2D3N) elements. Free function templates over
// Mesh<NodeTopology, ElementTopology> and Mesh<NodeTopology, FMElementTopology>.
//
// Accepted content: a header line (the whole first line, not examined), then, separated by any white
// space, the vertex count V, the face count F and the edge count (read and ignored), V vertices of
// three finite numbers x y z, and F faces, each the vertex count 3 followed by three 0-based vertex indices.
// Colours or other values after a face's indices, and faces of other than three vertices, are not
// supported. Nothing but white space may follow the last face.
//
// Vertex i becomes a node with number and local number i; face j an element with number and local
// number j whose nodes are the face's vertices in file order. Numbering restarts at 0 for every file,
// also when the mesh already holds nodes or elements.
//
// Failures throw OrvikException (file "source/algorithms/meshio", empty class name, function
// "read_off_file"):
//   ERR_COULDNT_OPEN_STREAM      "Cannot find file <path>";
//   ERR_PARAMETER_INVALID_VALUE  a face of other than three vertices ("Connectivity size does not
//                                match expected size for type. File <name>, face j: ...");
//   ERR_GENERAL_PROBLEM_IN_FILE  a malformed or truncated file: a missing header line, a token that is
//                                not a number of the expected kind, a vertex index not below V, text
//                                after the last face; the message names the file and the item.
// The nodes and elements read before a failure stay in the mesh.
#pragma once

#include <iosfwd>
#include <string>

#include "source/topology/mesh.h"

namespace OrvikMesh {

// Appends the OFF surface read from `in` to the mesh; `name` is the file named in messages. See the
// header comment for the content, the numbering and the failures.
template <class NodeT, class ElementT>
void read_off(Mesh<NodeT, ElementT>& mesh, std::istream& in, const std::string& name);

// Opens the file at path and appends its surface as read_off does. Throws ERR_COULDNT_OPEN_STREAM
// "Cannot find file <path>" when the file cannot be opened.
template <class NodeT, class ElementT>
void read_off_file(Mesh<NodeT, ElementT>& mesh, const std::string& path);

} // namespace OrvikMesh
