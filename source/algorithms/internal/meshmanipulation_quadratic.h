// Internals of the quadratic conversion of the mesh manipulation family (make_mesh_quadratic in
// meshmanipulation.h), for its source file, the textile run that does its two halves apart, and tests:
// namespace OrvikMesh::detail.
#pragma once

#include "source/algorithms/meshmanipulation.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "source/topology/geomtypes.h"
#include "source/topology/mesh.h"

namespace OrvikMesh {

namespace detail {

// How many elements of the list the conversion rebuilds as one chunk (see QuadraticPlan::chunkStarts).
inline constexpr std::size_t kQuadraticChunk = 8192;

// The quadratic conversion of make_mesh_quadratic in two halves (bodies in meshmanipulation_quadratic.cpp),
// so that a caller can do the reading half while another thread still reads the linear mesh (the textile run
// writes its linear outputs meanwhile): what the reading half makes and the writing half consumes.
template <class NodeT, class ElementT>
struct QuadraticPlan {
    typename MeshBase<NodeT, ElementT>::NodeBatch midsideNodes; // in a node pool the mesh takes over
    std::vector<GeomType> types;                 // per element
    // Per element in list order, one after another: the position in midsideNodes of the node at each
    // midside position of its quadratic type (in the order of the type's midside positions).
    std::vector<std::uint32_t> midsides;
    // Per chunk of kQuadraticChunk elements of the list (the conversion rebuilds the elements in those
    // chunks), the midside positions before its first element: counted by the plan's checks, so that
    // the conversion need not read every element to find where its chunks start in the list above.
    struct ChunkStart {
        std::size_t midsidesBefore = 0;
    };
    std::vector<ChunkStart> chunkStarts;
    // Whether every node and element of the mesh had its list position as number and local number
    // (as after renumber()); the midside nodes are made with the numbers of the positions they take
    // when appended.
    bool numberedInListOrder = false;
};

// The reading half of make_mesh_quadratic: reads the mesh (node numbers included: no other thread may
// change them meanwhile) and changes nothing in it: makes the midside nodes (held by the plan in a node
// pool of its own, in the order make_mesh_quadratic appends them) and, per element in list order, its
// quadratic type and the positions of its midside nodes among them; the corners are the element's own
// nodes (the orientations are extended by the writing half). The result does not depend on the node
// numbers, its speed does: a mesh numbered as after renumber() is planned fastest. Throws what
// make_mesh_quadratic throws before any change, and ERR_GENERAL "A null value was not set for the
// quadratic connectivity for element <n>" (line 150) for an element with a null node (before any of its
// midside nodes is made) or should a midside position of a type stay empty; the mesh is unchanged then.
// A list of two parts or more (OrvikPlatform::parts_for) is passed in two halves side by side, and the
// second half's edges are then looked up in the first half's on threads (OrvikPlatform::parallel_for).
// The result does not depend on the thread budget: it is a single pass's (nodes, positions, refusals).
template <class NodeT, class ElementT>
QuadraticPlan<NodeT, ElementT> plan_mesh_quadratic(const Mesh<NodeT, ElementT>& mesh);

// The writing half: appends the plan's nodes (the mesh keeps their pool), rebuilds every element in its
// quadratic type (one orientation per node extended: the corners keep theirs, each midside node gets the
// average of its edge's ends'; a single orientation stays), renumbers and restores node groups, parent
// lists and lookup vectors as make_mesh_quadratic describes. A list of two parts or more is rebuilt in
// parts side by side, with the same result. The mesh must be the one planned, unchanged since; the plan
// is used up. make_mesh_quadratic(mesh) is apply_mesh_quadratic(mesh,
// plan_mesh_quadratic(mesh)).
template <class NodeT, class ElementT>
void apply_mesh_quadratic(Mesh<NodeT, ElementT>& mesh, QuadraticPlan<NodeT, ElementT> plan);

} // namespace detail

} // namespace OrvikMesh
