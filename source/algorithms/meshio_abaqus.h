// Abaqus input writer: write_Abaqus_file writes a mesh as the mesh part of an Abaqus input file: a node
// block, one element block per Abaqus element type and one element-set block per named element group.
// Free function templates over Mesh<NodeTopology, ElementTopology> and
// Mesh<NodeTopology, FMElementTopology>.
//
// The writer renumbers the mesh first (numbers and local numbers 0, 1, ... in list order, nodes, then
// elements; a lasting side effect) and writes 1-based ids: number + 1. Every line but the first starts
// with its line break, so the text does not end with one:
//   *NODE
//   <id>,\t<x>,\t<y>,\t<z>                     per node in list order; a coordinate that is exactly
//                                             zero (either sign) is "0.0", others use the stream's
//                                             default formatting; missing coordinates are ",\t0.0"
//   *Element, TYPE=<keyword>                  per Abaqus element type present, in enumeration order
//   <id>,\t<node id>,\t...                    per element of the type, in address order, its nodes in
//                                             the type's Abaqus node order
//   *ELSET, ELSET=<name>                      per named element group, in name order
//   <id>,\t<id>, ... eight per line           members in address order; a full line ends with ","
//
// The element types' Abaqus names and node orders are not defined in this system: every call of
// get_Abaqus_element_type, get_Abaqus_element_type_string and get_Abaqus_permutation throws
// ERR_NOT_IMPLEMENTED "TODO". A mesh with an element therefore fails with that exception after the
// file has been created empty and the mesh renumbered; a mesh without elements is written completely.
//
// What every function shares: failures throw OrvikException with the file "source/algorithms/meshio",
// an empty class name and the function "write_Abaqus_file", unless passed through from the element-type
// tables.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "source/topology/mesh.h"

namespace OrvikMesh {

// Renumbers the mesh and writes it in the Abaqus layout to `out`. Every check is made before the first
// character is written. Throws ERR_NOT_IMPLEMENTED "TODO" from the element-type tables for a mesh with
// an element; ERR_LOGIC_GENERAL for an element group holding an element that is not in the mesh, or an
// Abaqus node order shorter than an element's node list (nothing written).
template <class NodeT, class ElementT>
void write_Abaqus(Mesh<NodeT, ElementT>& mesh, std::ostream& out);

// Creates or truncates the file at path and writes the mesh as write_Abaqus does, with its refusals.
// Throws ERR_COULDNT_OPEN_STREAM "Could not create file <path>" when it cannot be created (the mesh
// untouched) and ERR_GENERAL "Writing file <path> failed." when the written stream fails.
template <class NodeT, class ElementT>
void write_Abaqus_file(Mesh<NodeT, ElementT>& mesh, const std::string& path);

} // namespace OrvikMesh
