// Step-down transition strips (namespace OrvikMesh; part of the mesh creation family gathered by
// source/algorithms/meshcreation.h).
//
//   make_step_down_mesh(mesh, Nodes1, Nodes2) -> the new elements in creation order
//     Fills the strip between two rows of existing 2-D nodes of the mesh (each row in order along the
//     strip) with one row of elements: a Q2D4N where both rows advance, a T2D3N where only the longer row
//     L (n nodes; Nodes1 unless it has fewer nodes than Nodes2) advances, and, when n - m is odd and n is
//     odd, one reverse T2D3N at the middle node of L where only the shorter row S (m nodes) advances.
//     The triangles are spread evenly and symmetrically along L by node index (coordinates are not read;
//     the rows need not be straight or evenly spaced). The strip starts at (L[0], S[0]) and ends at
//     (L[n-1], S[m-1]): n - 1 elements plus the reverse triangle, every node of both rows used. Each
//     element is made counter-clockwise (ElementTopology::correct_element_connectivity_order), so S may lie
//     on either side of L. Exchanging the arguments gives the same elements when the counts differ.
//     No node is created and nothing is renumbered; the elements get no orientations.
//     With m = 1 every element is a triangle fanning to S[0]; with n = 1 (both rows one node) nothing is
//     added.
//
//     Throws, before anything is added: ERR_PARAMETER_INVALID_VALUE "This method is only valid for 2D
//     meshes, but nodes of another dimensionality were given." (a node of either row without exactly two
//     coordinates) or "A node row holds a null node."; ERR_PARAMETER_WRONG_SIZE "Both node rows must hold
//     at least one node." (an empty row). ERR_LOGIC_GENERAL "The step-down strip between rows of <n> and
//     <m> nodes does not close." guards the triangle placement (no pair of counts is known to reach it).
//
// Failures are OrvikException with the file "source/algorithms/meshcreation", an empty class name and the
// function name "make_step_down_mesh".
#pragma once

#include <vector>

#include "source/topology/mesh.h"

namespace OrvikMesh {

// Instantiated for StandardMesh and FMMesh.
template <class NodeT, class ElementT>
std::vector<ElementT*> make_step_down_mesh(Mesh<NodeT, ElementT>& mesh, const std::vector<NodeT*>& Nodes1,
                                           const std::vector<NodeT*>& Nodes2);

} // namespace OrvikMesh
