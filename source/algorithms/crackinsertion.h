// Crack insertion: opens a crack in a mesh along the faces shared by given pairs of elements, by giving
// the elements on one side of the crack duplicates of the crack's nodes. The crack stays closed at its
// perimeter (the crack tips), whose nodes are never duplicated.
//
// What every function shares: pairs are std::set<std::pair<ElementT*, ElementT*>> of elements of `mesh`,
// processed in set order (pointer values). New nodes enter through Mesh::add_node at the end of the node
// list with number, local number and partition 0; the mesh is not renumbered, its parent lists are
// marked out of date when a node is added, and its lookup vectors (when built) are extended but not
// renumbered. Elements keep their numbers, types and orientations; reconnected elements drop their
// face and edge caches (pointers to those faces die).
//
// Failures are OrvikException with the file "source/algorithms/crackinsertion", an empty class name and
// the operation's name.
#pragma once

#include <cstddef>
#include <set>
#include <utility>
#include <vector>

#include "source/topology/mesh.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

// Crack tips: nodes, at most one at any place. A node is at a tip's place when every coordinate lies
// within the node tolerance (read when asked) of the tip's, whatever node object it is. The tips are kept
// in exact coordinate order (lexicographic; coordinates that are not numbers last), and a lookup scans
// the tips whose first coordinate lies within the tolerance of the node's, so no container is ordered by
// the tolerant comparison. Nodes of different coordinate counts are never at one place.
class CrackTipSet {
public:
    using const_iterator = std::vector<NodeTopology*>::const_iterator;

    // Adds the node unless a tip lies at its place; true when it was added.
    bool insert(NodeTopology* node);
    // 1 when a tip lies at the node's place, else 0.
    std::size_t count(const NodeTopology* node) const;
    std::size_t size() const { return m_tips.size(); }
    bool empty() const { return m_tips.empty(); }
    const_iterator begin() const { return m_tips.begin(); }
    const_iterator end() const { return m_tips.end(); }

private:
    std::vector<NodeTopology*> m_tips;
};

// get_perimeter_nodes(pairs) -> crack tips
//   The crack tips of the faces shared by the pairs (ElementTopology::get_shared_face of first and
//   second): the edges of the shared faces (of the first elements) that occur an odd number of times
//   form the crack's perimeter, edges being equal when their centroids are in one class of
//   coincident_point_classes with the node tolerance (the first edge of the class in that order
//   stands for it). In 2-D (coordinate count of the first element of the first pair) the tips are the
//   perimeter nodes used by an odd number of perimeter edges (nodes at one place, by the same
//   classes, counting together), i.e. the ends of each crack polyline; in 3-D every node of a
//   perimeter edge is a tip, one per place; in any other dimension there are none. A node counts as a
//   tip when a tip lies at its place (CrackTipSet), whatever node object it is. The tips depend on
//   the positions only, not on the order of the pairs or edges. Empty pairs give no tips. Throws
//   ERR_GENERAL "One of the provided element pairs did not share a face." for a pair without a shared
//   face. Builds the elements' face caches and changes nothing else.
template <class ElementT>
CrackTipSet get_perimeter_nodes(const std::set<std::pair<ElementT*, ElementT*>>& pairs);

// insert_crack_between_element_pair(mesh, first, second, newNodes, crackTips)
//   The crack of one pair on its own: every node of the shared face that is not a crack tip is copied
//   into a new node (coordinates only, numbers 0), which goes into newNodes; the second element, and
//   each element adjacent to it (get_adjacent_elements, computed before any reconnection) other than
//   the first that holds the node, is reconnected to the copy. The first element is not changed.
//   Throws ERR_LOGIC_GENERAL "There appears to be a problem - no adjacent faces were found." when the
//   two elements share no face (nothing changed then).
template <class NodeT, class ElementT>
void insert_crack_between_element_pair(Mesh<NodeT, ElementT>& mesh, ElementT* first, ElementT* second,
                                       std::set<NodeTopology*>& newNodes, const CrackTipSet& crackTips);

// insert_cracks(mesh, pairs) -> new nodes
//   The crack of all pairs at once. The tips are computed first (get_perimeter_nodes, which refuses a
//   pair without a shared face before anything changes). Then, for every node of the shared faces that
//   is not a tip, the elements holding it are split into sides: two elements are on one side when they
//   share a face through the node that is not one of the crack's faces (transitively). The side of the
//   first element of the first pair (in set order) whose shared face holds the node keeps it; every
//   other side gets one new node at the same place, to which all its elements are reconnected. A node
//   whose elements form one side (the crack does not separate them) is left alone. All sides are found
//   before any element changes. Returns the new nodes (set by identity). So a crack of several faces
//   meeting at interior nodes (a polyline in 2-D, a surface in 3-D) opens into two faces, each node
//   inside the crack being duplicated once. A single pair (all its nodes are tips) changes nothing.
template <class NodeT, class ElementT>
std::set<NodeTopology*> insert_cracks(Mesh<NodeT, ElementT>& mesh,
                                      const std::set<std::pair<ElementT*, ElementT*>>& pairs);

} // namespace OrvikMesh
