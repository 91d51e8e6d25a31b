// Mapping a structured square mesh onto a disc inside a square (namespace OrvikMesh; part of the mesh
// transform family of source/algorithms/meshtransform.h).
//
// Failures are OrvikException with the file "source/algorithms/meshtransform", an empty class name and the
// function name "map_to_circle_to_square".
#pragma once

#include "source/topology/mesh.h"

namespace OrvikMesh {

// Reads the first coordinate x of every node as a radial position and the second y as an angular
// position and moves the node, in place, to (rho cos(theta), rho sin(theta)); a third coordinate stays
// as it is. theta = startAngle + fmod(y (endAngle - startAngle) / (ymax - ymin), 360) in degrees, with
// ymin and ymax the extent of the mesh in y before anything moves (y itself is scaled, not y - ymin).
// Nodes with x <= circleRadius land on the circle of radius x; a node beyond it is blended linearly
// from the circle (x = circleRadius) to the edge of the square of half-width outerSize centred at the
// origin (x = outerSize), along theta. The edge of the square is chosen from theta taken into
// [0, 360): right edge below 45 or above 315 degrees, top edge from 45, left edge from 135, bottom edge
// from 225 to 315. Typically applied to a make_grid_mesh grid whose x runs from 0 to outerSize.
//
// Centre repair (2-D meshes): the nodes with x = 0 all land on the origin. When a mapped node lies
// exactly at the origin, every node within |outerSize| / 1e8 of the origin in both coordinates counts
// as a centre node. Every Q2D4N or Q2D8N that has a side collapsed there (two consecutive ring
// positions at the centre for Q2D4N, corner, midside and corner for Q2D8N) becomes a T2D3N or T2D6N
// made of the last centre position of that side followed by the rest of its ring in order (from
// (c0, c1, c2, c3) with c3 and c0 at the centre: (c0, c1, c2); from eight nodes with c6, c7 and c0 at
// the centre: c0 .. c5); per-node orientations follow their nodes. Then the first centre node in
// node-list order survives, every element and node group is redirected from the other centre nodes
// to it, and the others are removed from the mesh. The lookup vectors are cleared when a node is
// removed (call Mesh::build_vectors again); the parent lists are rebuilt during the repair and are
// marked out of date by the removal. Nothing is renumbered.
//
// Preconditions checked before any node moves (the mesh is then unchanged): every node has at least
// two coordinates (ERR_GENERAL "Mesh must be at least 2D."); the nodes have an extent in y
// (ERR_PARAMETER_INVALID_VALUE "The mesh has no extent in its second coordinate."); every mapped
// coordinate is a finite number, which fails for example when a node lies beyond the circle and
// outerSize equals circleRadius (ERR_PARAMETER_INVALID_VALUE "Mapping node <i> gives a coordinate that
// is not a finite number."); an element with two or more centre positions, which the centre repair cannot collapse
// (ERR_GENERAL "Element <i> collapses at the centre of the circle in a way that cannot be
// repaired."). A mesh whose first node does not have exactly two coordinates and that gets a node at
// the origin is left mapped and throws ERR_GENERAL "There are probably some messed up elements near
// the center of the circle. The short algorithm to fix the elements has not been implemented for 3D
// yet, so check the mesh or implement the fix.". A mesh without nodes is left alone.
template <class NodeT, class ElementT>
void map_to_circle_to_square(Mesh<NodeT, ElementT>& mesh, const double& outerSize, const double& circleRadius,
                             const double& endAngle, const double& startAngle);

} // namespace OrvikMesh
