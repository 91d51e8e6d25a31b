// Extrusion of 2-D meshes along a path (namespace OrvikMesh; part of the mesh transform family gathered by
// source/algorithms/meshtransform.h). Layer k puts every node of the 2-D mesh that belongs to an element at
// (x + xOffsets[k], y + yOffsets[k], ExtrusionZCoordVals[k]); the solids between the layers come back as
// a new mesh of the same form, element j of layer pair k with the domain of input element j, no
// orientations and (FMElementTopology) tow values 0. The z values are used in the given order; elements
// run from layer k to layer k + 1, so a decreasing list gives solids whose first face lies above their
// last. Free nodes of the input are dropped.
//
//   extrude_2D_meshalong_path(mesh, ExtrusionZCoordVals[, xOffsets, yOffsets])
//     The form is chosen by the first element: linear gives extrude_2D_meshalong_path_linear, anything else
//     extrude_2D_meshalong_path_quadratic, and the whole mesh must be of that kind. Without offsets, both
//     offset lists are zeros.
//   extrude_2D_meshalong_path_linear(mesh, z, xOffsets, yOffsets)
//     T2D3N -> W3D6N, Q2D4N and C2D4N -> H3D8N: the element's nodes on layer k, then the same on layer
//     k + 1. Nodes: the attached input nodes in node-list order, layer by layer (layer k, index i has
//     number k N + i); elements layer by layer (number k E + j). Renumbers the input (nodes, then
//     elements, in list order) and the result.
//   extrude_2D_meshalong_path_quadratic(mesh, z, xOffsets, yOffsets)
//     T2D6N -> W3D15N, Q2D8N -> H3D20N spanning three layers: the element's nodes on layer 2p, its corner
//     nodes on layer 2p + 1 (the midside nodes of the vertical edges), its nodes on layer 2p + 2. Even
//     layers hold every attached node, odd layers only the corner nodes (a node is a corner when it is a
//     corner of the first element of its parent list). The result is not renumbered (all numbers 0).
// Both rebuild the input's parent lists when they are not up to date and leave its lookup vectors alone
// (the linear form clears them by renumbering).
//
// Checked before anything is built or changed, in this order:
//   ERR_LOGIC_GENERAL "The mesh is empty." (no nodes); ERR_LOGIC_GENERAL "The mesh has no elements.";
//   ERR_PARAMETER_WRONG_SIZE "ExtrusionZCoordVals must not be empty."; ERR_PARAMETER_WRONG_SIZE "The offset
//   lists must hold a value for every z value."; ERR_PARAMETER_INVALID_VALUE "The mesh to extrude must be
//   2D." (a node without exactly two coordinates); ERR_PARAMETER_INVALID_VALUE "Element <i> of type <code>
//   cannot be extruded with the linear sweep." (or "quadratic"); and for the quadratic form
//   ERR_PARAMETER_WRONG_SIZE "ExtrusionZCoordVals must have odd number of values". The function name is
//   the called form's own.
//
// Failures are OrvikException with the file "source/algorithms/meshtransform" and an empty class name.
#pragma once

#include <vector>

#include "source/topology/mesh.h"

namespace OrvikMesh {

template <class NodeT, class ElementT>
Mesh<NodeT, ElementT>
extrude_2D_meshalong_path_linear(Mesh<NodeT, ElementT>& mesh, const std::vector<double>& ExtrusionZCoordVals,
                                 const std::vector<double>& xOffsets, const std::vector<double>& yOffsets);

template <class NodeT, class ElementT>
Mesh<NodeT, ElementT> extrude_2D_meshalong_path_quadratic(Mesh<NodeT, ElementT>& mesh,
                                                          const std::vector<double>& ExtrusionZCoordVals,
                                                          const std::vector<double>& xOffsets,
                                                          const std::vector<double>& yOffsets);

template <class NodeT, class ElementT>
Mesh<NodeT, ElementT>
extrude_2D_meshalong_path(Mesh<NodeT, ElementT>& mesh, const std::vector<double>& ExtrusionZCoordVals,
                          const std::vector<double>& xOffsets, const std::vector<double>& yOffsets);

template <class NodeT, class ElementT>
Mesh<NodeT, ElementT> extrude_2D_meshalong_path(Mesh<NodeT, ElementT>& mesh,
                                                const std::vector<double>& ExtrusionZCoordVals);

} // namespace OrvikMesh
