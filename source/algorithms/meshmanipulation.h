// Node merging and element-order conversion of meshes, in place:
//
//  - merge_duplicate_nodes (whole mesh, or only among the members of a node set),
//    merge_duplicate_nodes_between_groups and merge_duplicate_nodes_watching: two nodes coincide when
//    every coordinate of one lies within the node tolerance (NodeTopology::get_tolerance) of the other's.
//    Nodes are visited in list order; a node that coincides with an earlier surviving node is merged
//    into the earliest such node (its elements are redirected to it and it leaves the mesh), otherwise
//    it survives. So of every group of coincident nodes the first in list order survives, and a chain
//    of nodes each within the tolerance of the next, but not of the first, merges by the same rule
//    whatever the positions. The candidates are found in a hash grid of tolerance-sized cells, never in
//    a container ordered by the tolerant comparison (which is no strict weak order and can miss a
//    stored twin). Survivors keep their list position and numbers; no node is renumbered. Every node
//    group that listed a removed node lists its survivor instead.
//  - remove_unattached_nodes: removes the nodes that no element uses (optionally keeping the first few),
//    and takes them out of the node groups.
//  - make_mesh_quadratic / make_mesh_linear: add a node at the midpoint of every distinct element edge
//    and rebuild each element in the quadratic node order of its type, or drop the midside nodes again.
//
// Common contract:
//  - Merging and node removal need the mesh's lookup vectors not built: when there is something to
//    remove and they are built, ERR_LOGIC_GENERAL "Cannot remove an object when storing vectors." is
//    thrown before anything is changed. The merges do not rebuild the parent lists: the elements of a
//    removed node are taken from its list when the lists are up to date and found by one pass over the
//    elements otherwise; after a removal the lists are marked out of date (the next parent query must
//    rebuild them).
//  - All checks run before the mesh is changed: a call that throws leaves the mesh as it was.
//  - Cost: about linear in the number of nodes for the merges (a few hash probes per node), O(n log n)
//    for the conversions; node pointers of survivors stay valid,
//    pointers to removed nodes die.
//
// Failures are OrvikException with the file "source/algorithms/meshmanipulation", an empty class name
// and the operation's name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "source/topology/mesh.h"

namespace OrvikMesh {

// Merges all coincident nodes of the mesh. Returns the number of nodes removed.
template <class NodeT, class ElementT>
std::uint32_t merge_duplicate_nodes(Mesh<NodeT, ElementT>& mesh);

// Merges coincident nodes among the members of a node set only; other nodes are neither merged nor
// merged into. A node is a member when nodeSet.find finds it: for a node group (ordered by
// ObjectComparisonWithNumber) any node at exactly the position of a member with the same local number, for a
// set ordered by address the node itself. Returns the number of nodes removed. The set may be one of
// the mesh's own node groups.
// Instantiated for the mesh's node groups (NodeGroup) and for sets ordered by address.
template <class NodeT, class ElementT, class Compare, class Alloc>
std::uint32_t merge_duplicate_nodes(Mesh<NodeT, ElementT>& mesh,
                                    const std::set<NodeT*, Compare, Alloc>& nodeSet);

// Every mesh node of node group 2 that coincides with a node of node group 1 is merged into that node
// (of the group-1 members within the tolerance of it, the first in the group's order). Group-1 members that
// coincide with each other are not merged unless one of them is also in group 2; a node of both groups that
// is itself the group-1 node of its position stays. A group that does not exist is created empty (and nothing
// is merged). Afterwards the groups list the survivors in place of the removed nodes.
template <class NodeT, class ElementT>
void merge_duplicate_nodes_between_groups(Mesh<NodeT, ElementT>& mesh, std::string group1Name,
                                          std::string group2Name);

// The whole-mesh merge that writes "A node watch." and a newline to standard output before the
// coincidence test of every node of the watched set (compared by address). Returns the number of
// nodes removed.
template <class NodeT, class ElementT>
std::uint32_t merge_duplicate_nodes_watching(Mesh<NodeT, ElementT>& mesh, std::set<NodeT*> watchedNodes);

// Removes every node without parent elements except the first keepCount of them in list order (a
// count of 0 or less keeps none) and drops the removed nodes from the node groups. Returns the number
// removed. Refuses as the merges do while the lookup vectors are built and a node would be removed.
template <class NodeT, class ElementT>
std::uint32_t remove_unattached_nodes(Mesh<NodeT, ElementT>& mesh, const std::int32_t& keepCount);

// Makes every element quadratic in place: one new node per distinct element edge (edges are their two
// end nodes, in either direction) at the exact midpoint (a + b) * 0.5 of its ends, appended to the node
// list in the order first met (elements in list order, edges in the order of the type's edge table);
// each element is rebuilt with the quadratic partner of its type (T2D3N, Q2D4N, C2D4N, T3D4N, P3D5N,
// W3D6N, H3D8N, C3D8N) with its corners at the partner's corner positions. Per-node orientations are
// extended: a midside node gets the normalised, sign-aligned average of its two corners' orientations;
// a single element orientation is kept as it is. Tow values of FMElementTopology elements stay.
// Then the mesh is renumbered (old nodes first in their list order, then the new nodes, then the
// elements); node groups keep their members; parent lists that were up to date are rebuilt and lookup
// vectors that were built are rebuilt, so neither is left stale.
// Throws, before any change: ERR_GENERAL (line 100) "A linear edge is expected to have 2 nodes, but one
// had more.  Make sure all elements are linear before the method call." for a quadratic element;
// ERR_NOT_IMPLEMENTED "Quadratic mapping not implemented for type <code>" for a type without a
// quadratic partner; ERR_PARAMETER_INVALID_VALUE for an element whose node or orientation count does not
// fit its type; ERR_GENERAL (line 150) "A null value was not set for the quadratic connectivity for
// element <n>" for an element with a null node.
template <class NodeT, class ElementT>
void make_mesh_quadratic(Mesh<NodeT, ElementT>& mesh);

// Makes every quadratic element linear in place (the linear partner of its type, its corner nodes in
// the partner's order; with per-node orientations only the corners' orientations stay), removes the
// nodes no element uses any more (and drops them from the node groups) and renumbers the mesh (nodes,
// then elements, in list order). Linear elements and polygons are left as they are. The parent lists
// are rebuilt; lookup vectors that were built are rebuilt after the renumbering.
// Throws, before any change: ERR_NOT_IMPLEMENTED for a quadratic type without a linear form (Q3D8N),
// ERR_PARAMETER_INVALID_VALUE for an element whose node or orientation count does not fit its type.
template <class NodeT, class ElementT>
void make_mesh_linear(Mesh<NodeT, ElementT>& mesh);

} // namespace OrvikMesh
