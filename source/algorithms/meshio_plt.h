// Plt mesh files: a plain-text listing of a mesh, written by write_plt_mesh_file and appended to a mesh
// by read_plt_mesh_file. Free function templates over Mesh<NodeTopology, ElementTopology> and
// Mesh<NodeTopology, FMElementTopology>.
//
// The plt layout, which every function here writes or reads (fields separated by one tab, every line
// ended by "\n"), with N nodes, M elements and dimension D (the coordinate count of the last node):
//   N <tab> M <tab> D
//   one line per node, in node-list order:       number {<tab> coordinate} x D
//   one line per element, in element-list order: number <tab> k {<tab> local number of node} x k
// Coordinates by magnitude: below 1e-12 (and -0.0) "0.0"; from 1e-12 up to 0.01 scientific with 8
// digits after the point ("1.23000000e-03"); 0.01 and above, and NaN, fixed with 8 digits
// ("0.50000000").
//
// What every function shares: failures throw OrvikException with the file "source/algorithms/meshio",
// an empty class name and the function names "write_plt_mesh_file" or "read_plt_mesh_file".
#pragma once

#include <iosfwd>
#include <string>

#include "source/topology/mesh.h"

namespace OrvikMesh {

// Writes the mesh in the plt layout to `out`; the stream keeps precision 8. With renumber, the mesh is
// first renumbered (numbers and local numbers of nodes, then elements, 0, 1, ... in list order) so that
// node ids and the element lines' node references agree; the program's callers pass true. Without it,
// node lines carry node numbers and element lines local numbers as they stand.
// Throws ERR_LOGIC_GENERAL "Cannot write empty mesh" for a mesh without nodes and
// ERR_PARAMETER_INVALID_VALUE when D is outside 1..3 or a node has another coordinate count than D,
// both before anything is written or renumbered.
template <class NodeT, class ElementT>
void write_plt_mesh(Mesh<NodeT, ElementT>& mesh, std::ostream& out, bool renumber);

// Creates or truncates the file at path and writes the mesh as write_plt_mesh does, with its refusals.
// Throws ERR_COULDNT_OPEN_STREAM "Could not create file <path>" when it cannot be created (nothing else
// happens; a refused mesh leaves the empty file behind) and ERR_GENERAL "Writing file <path> failed."
// when the written stream fails.
template <class NodeT, class ElementT>
void write_plt_mesh_file(Mesh<NodeT, ElementT>& mesh, const std::string& path, bool renumber);

// Appends the nodes and elements of plt text read from `in` to the mesh; `name` is the file named in
// messages. Node i of the file gets local number i and its id as number; element j gets local number
// j, its id as number, the type get_type_from_dim_and_num_nodes(D, k) and the nodes whose ids its line
// lists, without orientations. The whole input must be one plt file: text after the last element is
// refused. Throws ERR_GENERAL_PROBLEM_IN_FILE for a malformed or truncated file: a token that is not a
// number of the expected kind, a coordinate that is not a finite number ("nan", "inf", a value beyond
// the range of a double: "File <name>: node line <i>, coordinate <d>: expected a finite number, found
// "<token>" (line <n>)." with the line of the file), a dimension outside 1..3, a node id given twice, an
// element referring to an id no node line has, text after the last element; the message names the file and
// the item. Throws ERR_PARAMETER_INVALID_VALUE for an element line whose node count has no element type in
// dimension D ("Connectivity size does not match expected size for type. ..."). On a failure, the nodes
// and elements read before it stay in the mesh.
template <class NodeT, class ElementT>
void read_plt_mesh(Mesh<NodeT, ElementT>& mesh, std::istream& in, const std::string& name);

// Opens the file at path and appends its mesh as read_plt_mesh does. Throws ERR_COULDNT_OPEN_STREAM
// "Cannot find file <path>" when the file cannot be opened.
template <class NodeT, class ElementT>
void read_plt_mesh_file(Mesh<NodeT, ElementT>& mesh, const std::string& path);

} // namespace OrvikMesh
