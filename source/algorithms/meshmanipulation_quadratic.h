// The quadratic conversion of meshmanipulation.h in two halves (namespace OrvikMesh::detail; bodies in
// meshmanipulation.cpp), so that a caller can do the reading half while another thread still reads the
// linear mesh (the textile run writes its linear outputs meanwhile). make_mesh_quadratic(mesh) is
// apply_mesh_quadratic(mesh, plan_mesh_quadratic(mesh)).
//
//   plan_mesh_quadratic(mesh) -> QuadraticPlan
//     Reads the mesh (node numbers included: no other thread may change them meanwhile) and changes
//     nothing in it: makes the midside nodes (held by the plan in a node pool of its own, in the order
//     make_mesh_quadratic appends them) and, per element in list order, its quadratic type, the
//     positions of its midside nodes among them and (per-node orientations only) its orientations; the
//     corners are the element's own nodes. The result does not depend on the node numbers, its speed
//     does: a mesh numbered as after renumber() is planned fastest. Throws what
//     make_mesh_quadratic throws before any change, and ERR_GENERAL "A null value was not set for the
//     quadratic connectivity for element <n>" (line 150) should a midside position of a type stay empty; the
//     mesh is unchanged then.
//
//   apply_mesh_quadratic(mesh, plan)
//     Appends the plan's nodes (the mesh keeps their pool), rebuilds every element in its quadratic type,
//     renumbers and restores node groups, parent lists and lookup vectors as make_mesh_quadratic describes.
//     The mesh must be the one planned, unchanged since; the plan is used up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/math/rotation/rotation.h"
#include "source/topology/geomtypes.h"
#include "source/topology/mesh.h"

namespace OrvikMesh::detail {

template <class NodeT, class ElementT>
struct QuadraticPlan {
    typename MeshBase<NodeT, ElementT>::NodeBatch midsideNodes; // in a node pool the mesh takes over
    std::vector<GeomType> types;                                // per element
    // Per element in list order, one after another: the position in midsideNodes of the node at each
    // midside position of its quadratic type (in the order of the type's midside positions).
    std::vector<std::uint32_t> midsides;
    // The extended orientations of the elements with one orientation per node, in list order (the
    // others keep theirs).
    std::vector<std::vector<Rotation>> orientations;
};

template <class NodeT, class ElementT>
QuadraticPlan<NodeT, ElementT> plan_mesh_quadratic(const Mesh<NodeT, ElementT>& mesh);

template <class NodeT, class ElementT>
void apply_mesh_quadratic(Mesh<NodeT, ElementT>& mesh, QuadraticPlan<NodeT, ElementT> plan);

} // namespace OrvikMesh::detail
