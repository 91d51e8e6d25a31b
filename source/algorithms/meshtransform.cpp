/*
 * Rotates, scales, translates and mirrors a mesh in place. Each operation checks its arguments
 * before it writes the first coordinate, then rewrites the node coordinates. Rotation, scaling and
 * mirroring afterwards pass the same change to the elements, so that their orientations follow the
 * geometry. The scaling overloads that take a letter or a centre point end in the one that takes
 * an axis index. Mirroring also repairs each element's node order, which it can do for certain
 * element types only.
 */
#include "source/algorithms/internal/meshtransform.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "common/math/rotation/rotation.h"
#include "common/utility/orvikexception.h"
#include "source/misc/utility.h"
#include "source/topology/geomtypes.h"
#include "source/topology/mesh.h"

namespace OrvikMesh {

namespace detail {

// Only the first character counts, in either case: "x" and "Xyz" both give 0, "-x" gives -1. The
// empty string is handled first because front() must not be called on it.
int direction_from_letter(const std::string& letter) {
    if (letter.empty()) {
        return -1;
    }
    switch (letter.front()) {
    case 'x':
    case 'X':
        return 0;
    case 'y':
    case 'Y':
        return 1;
    case 'z':
    case 'Z':
        return 2;
    default:
        return -1;
    }
}

// Whether every node has `dimension` coordinates.
template <class NodeT, class ElementT>
bool has_uniform_dimension(const Mesh<NodeT, ElementT>& mesh, std::size_t dimension) {
    // Callers pass the first node's size, so true means that all nodes agree and one axis index is
    // valid for each of them. A mesh without nodes gives true.
    for (auto it = mesh.nodes_begin(); it != mesh.nodes_end(); ++it) {
        if ((*it)->get_coords().size() != dimension) {
            return false;
        }
    }
    return true;
}

// Element types whose node order mirror_mesh can repair, and the coordinate count each needs.
inline bool can_correct_connectivity_order(GeomType type, std::size_t dimension) {
    // The planar types are also accepted with three coordinates, as in a shell surface in space,
    // while the solid types need exactly three. Any type not listed is refused, so a new type must
    // be added here before it can be mirrored.
    switch (type) {
    case GeomType::T2D3N:
    case GeomType::T2D6N:
    case GeomType::Q2D4N:
    case GeomType::Q2D8N:
        return dimension >= 2;
    case GeomType::W3D15N:
    case GeomType::H3D20N:
        return dimension == 3;
    default:
        return false;
    }
}

// Reorders per-node values after the node list `before` became `after` (a permutation of it): the value
// of each node moves with the node. Repeated nodes take their values in order.
inline void follow_node_order(const std::vector<NodeTopology*>& before,
                              const std::vector<NodeTopology*>& after, std::vector<Rotation>& values) {
    std::vector<Rotation> reordered;
    reordered.reserve(values.size());
    // values[i] belongs to before[i]. With before {A, B, C}, after {A, C, B} and values {r0, r1,
    // r2} the result is {r0, r2, r1}. The flags stop a node listed twice from handing out its
    // first value twice.
    std::vector<bool> used(before.size(), false);
    for (NodeTopology* node : after) {
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (!used[i] && before[i] == node) {
                used[i] = true;
                reordered.push_back(values[i]);
                break;
            }
        }
    }
    values = std::move(reordered);
}

} // namespace detail

template <class NodeT, class ElementT>
void rotate_mesh(Mesh<NodeT, ElementT>& mesh, const std::vector<double>& axis, const double& angle) {
    if (mesh.get_num_nodes() == 0) {
        ORVIK_THROW(ERR_LOGIC_GENERAL, "The mesh is empty.");
    }
    if (axis.size() != 3) {
        ORVIK_THROW(ERR_PARAMETER_WRONG_SIZE,
                    "Must input a 3-component axis for rotations. For 2D meshes, input <0,0,1>.");
    }
    const double length = magnitude(axis);
    // Guards the division below, which would otherwise fill the matrix with NaN.
    if (length == 0.0) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Input rotation axis has zero length.");
    }
    const std::vector<double> u = {axis[0] / length, axis[1] / length, axis[2] / length};
    const std::size_t dimension = mesh.get_first_node()->get_coords().size();
    // The two dimensions whose coordinates get multiplied need equal sizes throughout, because one
    // matrix serves all nodes. Checking here keeps a mismatch from surfacing halfway through the
    // node loop.
    if ((dimension == 2 || dimension == 3) && !detail::has_uniform_dimension(mesh, dimension)) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Coord sizes must match.");
    }
    // Tested on the unit vector, so the tolerance does not depend on the length of the axis passed
    // in. Any other axis would turn the nodes out of their plane.
    if (dimension == 2 && (std::abs(u[0]) > 1e-12 || std::abs(u[1]) > 1e-12)) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                    "A 2D mesh can only be rotated about the z-axis. Input <0,0,1> or <0,0,-1>.");
    }

    // The angle is given in degrees; the factor is pi/180.
    const double theta = angle * 0.017453292519943295;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const double K[3][3] = {{0.0, -u[2], u[1]}, {u[2], 0.0, -u[0]}, {-u[1], u[0], 0.0}};
    std::vector<std::vector<double>> R(3, std::vector<double>(3));
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Rodrigues' formula: the part along the axis is kept, the part across it is scaled by
            // the cosine, and the cross product matrix K adds the sine part. For axis <0,0,1> and
            // 90 degrees this gives R[0][1] = -1 and R[1][0] = 1 (up to rounding), so (1, 0, 0)
            // goes to (0, 1, 0), counter-clockwise.
            R[i][j] = u[i] * u[j] + c * (kronecker_delta(i, j) - u[i] * u[j]) + s * K[i][j];
        }
    }
    if (dimension == 3) {
        for (auto it = mesh.nodes_begin(); it != mesh.nodes_end(); ++it) {
            (*it)->set_coords(STL_matrix_vector_multiply(R, (*it)->get_coords()));
        }
    } else if (dimension == 2) {
        // With the axis along z the upper left block is the whole in-plane rotation; an axis of
        // <0,0,-1> reverses its sense.
        const std::vector<std::vector<double>> R2 = {{R[0][0], R[0][1]}, {R[1][0], R[1][1]}};
        for (auto it = mesh.nodes_begin(); it != mesh.nodes_end(); ++it) {
            (*it)->set_coords(STL_matrix_vector_multiply(R2, (*it)->get_coords()));
        }
    }
    for (auto& element : mesh.get_elements()) {
        // Takes the axis as passed in and the angle in degrees, not u and theta.
        element->rotate_orientations(axis, angle);
    }
}

template <class NodeT, class ElementT>
void scale_mesh(Mesh<NodeT, ElementT>& mesh, const double& factor, const int& direction,
                const double& centre) {
    if (mesh.get_num_nodes() == 0) {
        ORVIK_THROW(ERR_LOGIC_GENERAL, "The mesh is empty.");
    }
    // A negative factor would reflect the mesh and turn the elements' node order around, which
    // nothing here repairs. Zero passes this test and flattens the mesh onto the centre plane.
    if (factor < 0.0) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Factor must be positive.  Consider mirror_mesh instead.");
    }
    const std::size_t dimension = mesh.get_first_node()->get_coords().size();
    if (direction < 0 || static_cast<std::size_t>(direction) + 1 > dimension) {
        ORVIK_THROW(
            ERR_PARAMETER_INVALID_VALUE,
            "Direction exceeds dimensionality (for example, you cannot scale by z-axis for a 2D mesh.");
    }
    // The node loop indexes the coordinates without a bounds check, so each node must have this
    // component.
    if (!detail::has_uniform_dimension(mesh, dimension)) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Coord sizes must match.");
    }
    if (factor == 0.0) {
        // Only a zero factor can make a stretch fail; try it on copies first.
        for (auto& element : mesh.get_elements()) {
            for (const Rotation& r : element->get_orientations()) {
                // An exception from the trial leaves the function before the node loop, with
                // coordinates and orientations still unchanged.
                Rotation trial = r;
                trial.stretch(direction, factor);
            }
        }
    }
    for (auto it = mesh.nodes_begin(); it != mesh.nodes_end(); ++it) {
        double& coord = (*it)->get_coords()[static_cast<std::size_t>(direction)];
        // The distance from the centre is multiplied: centre 1, factor 2 and coordinate 3 give 1 -
        // (1 - 3) * 2 = 5. A node at the centre stays there.
        coord = centre - (centre - coord) * factor;
    }
    for (auto& element : mesh.get_elements()) {
        element->stretch_orientations(direction, factor);
    }
}

template <class NodeT, class ElementT>
void scale_mesh(Mesh<NodeT, ElementT>& mesh, const double& factor, const std::string& direction,
                const double& centre) {
    const int index = detail::direction_from_letter(direction);
    // Passing -1 on would also throw, but with the message about dimensionality.
    if (index < 0) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Invalid direction, choose x, y, or z.");
    }
    scale_mesh(mesh, factor, index, centre);
}

template <class NodeT, class ElementT>
void scale_mesh(Mesh<NodeT, ElementT>& mesh, const double& factor, const std::vector<double>& centrePoint) {
    // Without a centre there is no axis to scale, so the call does nothing, even on an empty mesh.
    if (centrePoint.empty()) {
        return;
    }
    if (mesh.get_num_nodes() == 0) {
        ORVIK_THROW(ERR_LOGIC_GENERAL, "The mesh is empty.");
    }
    // Checked for all components up front; otherwise the leading axes would already be scaled when
    // a surplus one threw.
    if (centrePoint.size() > mesh.get_first_node()->get_coords().size()) {
        ORVIK_THROW(
            ERR_PARAMETER_INVALID_VALUE,
            "Direction exceeds dimensionality (for example, you cannot scale by z-axis for a 2D mesh.");
    }
    // Component i is the centre for axis i, and axes beyond the last component keep their
    // coordinates. With centre (1, 0) and factor 2, the point (3, 4) becomes (5, 8).
    for (std::size_t i = 0; i < centrePoint.size(); ++i) {
        scale_mesh(mesh, factor, static_cast<int>(i), centrePoint[i]);
    }
}

template <class NodeT, class ElementT>
void translate_mesh(Mesh<NodeT, ElementT>& mesh, const std::vector<double>& shift) {
    // A separate pass over all nodes, so that a mismatch at a late node cannot leave earlier ones
    // shifted. An empty mesh passes without an error, unlike in the other operations. Orientations
    // are left alone, since a shift turns no direction.
    for (auto it = mesh.nodes_begin(); it != mesh.nodes_end(); ++it) {
        if ((*it)->get_coords().size() != shift.size()) {
            **it += shift; // throws, and changes nothing
        }
    }
    for (auto it = mesh.nodes_begin(); it != mesh.nodes_end(); ++it) {
        **it += shift;
    }
}

template <class NodeT, class ElementT>
void mirror_mesh(Mesh<NodeT, ElementT>& mesh, const std::string& direction, const double& value) {
    if (mesh.get_num_nodes() == 0) {
        ORVIK_THROW(ERR_LOGIC_GENERAL, "The mesh is empty.");
    }
    const int index = detail::direction_from_letter(direction);
    if (index < 0) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Invalid direction, choose x, y, or z.");
    }
    const std::size_t dimension = mesh.get_first_node()->get_coords().size();
    if (static_cast<std::size_t>(index) + 1 > dimension) {
        ORVIK_THROW(
            ERR_PARAMETER_INVALID_VALUE,
            "Direction exceeds dimensionality (for example, you cannot scale by z-axis for a 2D mesh.");
    }
    if (!detail::has_uniform_dimension(mesh, dimension)) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Coord sizes must match.");
    }
    // All elements are tested before any coordinate changes, so one unsupported element refuses
    // the whole call.
    for (const auto& element : mesh.get_elements()) {
        if (!detail::can_correct_connectivity_order(element->get_type(), dimension)) {
            ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Unsupported geom type.");
        }
    }
    const auto k = static_cast<std::size_t>(index);
    for (auto it = mesh.nodes_begin(); it != mesh.nodes_end(); ++it) {
        double& coord = (*it)->get_coords()[k];
        // Reflects about the plane at value: with value 1, coordinate 3 becomes 1 - (3 - 1) = -1.
        coord = value - (coord - value);
    }
    std::vector<NodeTopology*> before;
    for (auto& element : mesh.get_elements()) {
        // Copied before the call below reorders the nodes, because the old order is needed to
        // match orientations to nodes.
        before = element->get_connectivity();
        element->correct_element_connectivity_order();
        // A single orientation has no order to follow. Several are moved along only if the node
        // order really changed, and before they are mirrored.
        if (element->get_orientations().size() > 1 && element->get_connectivity() != before) {
            detail::follow_node_order(before, element->get_connectivity(), element->get_orientations());
        }
        element->mirror_orientations(index);
    }
}

// ---- instantiations for the two mesh forms -------------------------------------------------------------

#define ORVIK_INSTANTIATE_MESH_TRANSFORM(MeshT)                                                              \
    template void rotate_mesh(MeshT& mesh, const std::vector<double>& axis, const double& angle);            \
    template void scale_mesh(MeshT& mesh, const double& factor, const int& direction, const double& centre); \
    template void scale_mesh(MeshT& mesh, const double& factor, const std::string& direction,                \
                             const double& centre);                                                          \
    template void scale_mesh(MeshT& mesh, const double& factor, const std::vector<double>& centrePoint);     \
    template void translate_mesh(MeshT& mesh, const std::vector<double>& shift);                             \
    template void mirror_mesh(MeshT& mesh, const std::string& direction, const double& value);

// The templates are defined in this source file, so other sources can link only against the mesh
// types instantiated here. A further mesh type needs its own line, and a new overload an entry in
// the macro.
ORVIK_INSTANTIATE_MESH_TRANSFORM(StandardMesh)
ORVIK_INSTANTIATE_MESH_TRANSFORM(FMMesh)

#undef ORVIK_INSTANTIATE_MESH_TRANSFORM

} // namespace OrvikMesh
