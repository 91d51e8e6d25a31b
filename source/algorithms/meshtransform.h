// Rigid transforms of whole meshes, in place: rotation about an axis through the origin, scaling
// along a coordinate direction about a centre value, translation, and mirroring in a coordinate plane.
// Each keeps the stored element orientations (none, one, or one per node; never added or removed)
// consistent with the moved geometry. rotate_element_orientations turns orientations only.
//
// Common contract:
//  - The mesh's dimension is the coordinate count of its first node; every node must have as many
//    (ERR_PARAMETER_INVALID_VALUE "Coord sizes must match." otherwise).
//  - Angles are degrees. Directions are the indices 0 (x), 1 (y), 2 (z), or letters of which only the
//    first character counts: "x"/"X", "y"/"Y", "z"/"Z".
//  - Every check runs before anything is changed: a call that throws leaves the mesh as it was.
//  - Nothing is renumbered, added or removed; numbers, domains, groups, parent lists and lookup
//    vectors are untouched. Only mirror_mesh changes connectivity (the node order of each element).
//  - Cost: one pass over the nodes and one over the elements.
//
// Failures are OrvikException with the file "source/algorithms/meshtransform", an empty class name and
// the operation's name (exceptions of the called operations pass through unchanged).
#pragma once

#include <string>
#include <vector>

#include "common/math/rotation/rotation.h"
#include "source/topology/mesh.h"

namespace OrvikMesh {

// Rotates every node by `angle` degrees about the axis through the origin (right-handed: about
// (0, 0, 1) by 90 degrees, (1, 0, 0) goes to (0, 1, 0)), and every stored orientation q to
// q x Rotation(axis, -angle) (Rotation::apply_additional_rotation). The axis must have three
// components and need not be of unit length. 3-D meshes get the full rotation, 2-D meshes the in-plane
// rotation (the axis must then be along z, either sign), meshes of other dimensions keep their
// coordinates but still have their orientations turned.
// Throws ERR_LOGIC_GENERAL "The mesh is empty." (no nodes); ERR_PARAMETER_WRONG_SIZE for an axis of
// other than 3 components; ERR_PARAMETER_INVALID_VALUE for a zero axis, for an axis off z on a 2-D mesh
// and for nodes of differing dimension.
template <class NodeT, class ElementT>
void rotate_mesh(Mesh<NodeT, ElementT>& mesh, const std::vector<double>& axis, const double& angle);

// Gives every element of the list that has no orientation one identity orientation per node, then
// turns every stored orientation as rotate_mesh does. Coordinates are untouched. The list is a
// MeshBase element list (or any range of element pointers). Throws the Rotation constructor's
// ERR_PARAMETER_INVALID_VALUE for an axis of fewer than 3 components or of zero length, before any
// change.
template <class ElementList>
void rotate_element_orientations(ElementList& elements, const std::vector<double>& axis,
                                 const double& angle) {
    const Rotation check(axis, -angle); // refuses a short or zero axis up front
    (void)check;
    for (auto& element : elements) {
        element->allocate_orientations(false);
        element->rotate_orientations(axis, angle);
    }
}

// Scales coordinate `direction` of every node about `centre`: c = centre - (centre - c) * factor,
// and stretches every stored orientation (Rotation::stretch with the direction and factor).
// Throws ERR_LOGIC_GENERAL "The mesh is empty."; ERR_PARAMETER_INVALID_VALUE "Factor must be positive.
// Consider mirror_mesh instead." for factor < 0 (0 is accepted), "Direction exceeds dimensionality (for
// example, you cannot scale by z-axis for a 2D mesh." for a direction outside 0 .. dimension - 1,
// "Coord sizes must match." for nodes of differing dimension, and Rotation::stretch's refusal when a
// factor of 0 would collapse an orientation's local x axis.
template <class NodeT, class ElementT>
void scale_mesh(Mesh<NodeT, ElementT>& mesh, const double& factor, const int& direction,
                const double& centre);

// The index form with the direction given as a letter. Throws ERR_PARAMETER_INVALID_VALUE "Invalid
// direction, choose x, y, or z." for another first character, then as the index form.
template <class NodeT, class ElementT>
void scale_mesh(Mesh<NodeT, ElementT>& mesh, const double& factor, const std::string& direction,
                const double& centre);

// Scales every direction i < centrePoint.size() about centrePoint[i] (the index form once per
// direction; orientations are stretched once per direction). An empty centre point does nothing. A
// centre point with more components than the mesh has dimensions is refused with the "Direction exceeds
// dimensionality" exception before any direction is scaled; the other failures are the index form's.
template <class NodeT, class ElementT>
void scale_mesh(Mesh<NodeT, ElementT>& mesh, const double& factor, const std::vector<double>& centrePoint);

// Adds the shift to every node's coordinates; orientations are untouched. An empty mesh is left as it
// is. A node whose coordinate count differs from the shift's makes NodeTopology::operator+= throw
// ERR_PARAMETER_WRONG_SIZE "Vector size mismatch." before any node is moved.
template <class NodeT, class ElementT>
void translate_mesh(Mesh<NodeT, ElementT>& mesh, const std::vector<double>& shift);

// Reflects every node in the plane on which coordinate `direction` equals `value`
// (c = value - (c - value)), brings every element back to positive orientation
// (ElementTopology::correct_element_connectivity_order, which swaps mirrored node positions) and
// mirrors every stored orientation (Rotation::mirror with the direction index); per-node orientations
// move with their nodes when the order is repaired. Mirroring twice in the
// same plane gives the mesh back, node order included.
// Throws, before any change: ERR_LOGIC_GENERAL "The mesh is empty."; ERR_PARAMETER_INVALID_VALUE "Invalid
// direction, choose x, y, or z.", "Direction exceeds dimensionality (for example, you cannot scale by
// z-axis for a 2D mesh.", "Coord sizes must match." for nodes of differing dimension, and "Unsupported
// geom type." when an element is not T2D3N, T2D6N, Q2D4N, Q2D8N (2-D or 3-D coordinates), W3D15N or
// H3D20N (3-D coordinates): tetrahedra and linear wedges and hexahedra cannot be mirrored.
template <class NodeT, class ElementT>
void mirror_mesh(Mesh<NodeT, ElementT>& mesh, const std::string& direction, const double& value);

} // namespace OrvikMesh
