// Crack insertion: opens a crack in a mesh along the faces shared by given pairs of elements, by giving
// the elements on one side of the crack duplicates of the crack's nodes. The crack stays closed at its
// perimeter (the crack tips), whose nodes are never duplicated.
//
//   get_perimeter_nodes(pairs) -> crack tips
//     The crack tips of the faces shared by the pairs (ElementTopology::get_shared_face of first and
//     second): the edges of the shared faces (of the first elements) that occur an odd number of times
//     form the crack's perimeter, edges being equal when their centroids agree within the node
//     tolerance. In 2-D (coordinate count of the first element of the first pair) the tips are the
//     perimeter nodes used by an odd number of perimeter edges, i.e. the ends of each crack polyline;
//     in 3-D every node of a perimeter edge is a tip; in any other dimension there are none. The tip set
//     is ordered by position (ObjectComparison): a node counts as a tip when a tip lies at its place,
//     whatever node object it is. Empty pairs give no tips. Throws ERR_GENERAL "One of the provided
//     element pairs did not share a face." for a pair without a shared face. Builds the elements' face
//     caches and changes nothing else.
//
//   insert_crack_between_element_pair(mesh, first, second, newNodes, crackTips)
//     The crack of one pair on its own: every node of the shared face that is not a crack tip is copied
//     into a new node (coordinates only, numbers 0), which goes into newNodes; the second element, and
//     each element adjacent to it (get_adjacent_elements, computed before any reconnection) other than
//     the first that holds the node, is reconnected to the copy. The first element is not changed.
//     Throws ERR_LOGIC_GENERAL "There appears to be a problem - no adjacent faces were found." when the
//     two elements share no face (nothing changed then).
//
//   insert_cracks(mesh, pairs) -> new nodes
//     The crack of all pairs at once. The tips are computed first (get_perimeter_nodes, which refuses a
//     pair without a shared face before anything changes). Then, for every node of the shared faces that
//     is not a tip, the elements holding it are split into sides: two elements are on one side when they
//     share a face through the node that is not one of the crack's faces (transitively). The side of the
//     first element of the first pair (in set order) whose shared face holds the node keeps it; every
//     other side gets one new node at the same place, to which all its elements are reconnected. A node
//     whose elements form one side (the crack does not separate them) is left alone. All sides are found
//     before any element changes. Returns the new nodes (set by identity). So a crack of several faces
//     meeting at interior nodes (a polyline in 2-D, a surface in 3-D) opens into two faces, each node
//     inside the crack being duplicated once. A single pair (all its nodes are tips) changes nothing.
//
// Common contract: pairs are std::set<std::pair<ElementT*, ElementT*>> of elements of `mesh`,
// processed in set order (pointer values). New nodes enter through Mesh::add_node at the end of the node
// list with number, local number and partition 0; the mesh is not renumbered, its parent lists are
// marked out of date when a node is added, and its lookup vectors (when built) are extended but not
// renumbered. Elements keep their numbers, types and orientations; reconnected elements drop their
// face and edge caches (pointers to those faces die).
//
// Failures are OrvikException with the file "source/algorithms/crackinsertion", an empty class name and
// the operation's name.
#pragma once

#include <algorithm>
#include <cstddef>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <utility>
#include <vector>

#include "common/utility/orvikexception.h"
#include "source/algorithms/meshsearch.h"
#include "source/misc/comparators.h"
#include "source/topology/edgetopology.h"
#include "source/topology/facetopology.h"
#include "source/topology/mesh.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

// Crack tips: nodes ordered (and made equal) by position within the node tolerance.
using CrackTipSet = std::set<NodeTopology*, ObjectComparison<NodeTopology>>;

namespace detail {

// The node set of a face as a key independent of the node order.
inline std::vector<NodeTopology*> face_key(const FaceTopology& face) {
    std::vector<NodeTopology*> key = face.get_connectivity();
    std::sort(key.begin(), key.end());
    return key;
}

inline bool face_holds(const FaceTopology& face, const NodeTopology* node) {
    const auto& conn = face.get_connectivity();
    return std::find(conn.begin(), conn.end(), node) != conn.end();
}

// Union-find over indices 0..n-1.
class DisjointSets {
public:
    explicit DisjointSets(std::size_t n) : m_parent(n) { std::iota(m_parent.begin(), m_parent.end(), 0); }
    std::size_t find(std::size_t i) {
        while (m_parent[i] != i) {
            m_parent[i] = m_parent[m_parent[i]];
            i = m_parent[i];
        }
        return i;
    }
    void unite(std::size_t a, std::size_t b) {
        a = find(a);
        b = find(b);
        if (a != b) {
            m_parent[std::max(a, b)] = std::min(a, b);
        }
    }

private:
    std::vector<std::size_t> m_parent;
};

} // namespace detail

template <class ElementT>
CrackTipSet get_perimeter_nodes(const std::set<std::pair<ElementT*, ElementT*>>& pairs) {
    CrackTipSet tips;
    if (pairs.empty()) {
        return tips;
    }
    std::set<std::shared_ptr<EdgeTopology>, ObjectComparison<EdgeTopology>> perimeter;
    for (const auto& pair : pairs) {
        const std::vector<FaceTopology*> shared = pair.first->get_shared_face(pair.second);
        if (shared.size() != 2) {
            ORVIK_THROW(ERR_GENERAL, "One of the provided element pairs did not share a face.");
        }
        for (const auto& edge : shared[0]->get_edges_shared_ptrs()) {
            const auto found = perimeter.find(edge);
            if (found != perimeter.end()) {
                perimeter.erase(found);
            } else {
                perimeter.insert(edge);
            }
        }
    }
    const unsigned int dimension = pairs.begin()->first->get_dimension();
    for (const auto& edge : perimeter) {
        for (NodeTopology* node : edge->get_connectivity()) {
            if (dimension == 2) {
                const auto found = tips.find(node);
                if (found != tips.end()) {
                    tips.erase(found);
                } else {
                    tips.insert(node);
                }
            } else if (dimension == 3) {
                tips.insert(node);
            }
        }
    }
    return tips;
}

template <class NodeT, class ElementT>
void insert_crack_between_element_pair(Mesh<NodeT, ElementT>& mesh, ElementT* first, ElementT* second,
                                       std::set<NodeTopology*>& newNodes, const CrackTipSet& crackTips) {
    const std::vector<FaceTopology*> adjFaces = first->get_shared_face(second);
    if (adjFaces.size() != 2) {
        ORVIK_THROW(ERR_LOGIC_GENERAL, "There appears to be a problem - no adjacent faces were found.");
    }
    const std::set<NodeTopology*> sharedNodes = adjFaces[0]->get_common_nodes(adjFaces[1]);
    std::map<NodeTopology*, NodeTopology*> nodePairs;
    for (NodeTopology* node : sharedNodes) {
        if (crackTips.count(node) != 0) {
            continue;
        }
        NodeTopology* copy = mesh.add_node(std::make_unique<NodeT>(node->get_coords()));
        nodePairs[node] = copy;
        newNodes.insert(copy);
    }
    if (nodePairs.empty()) {
        return;
    }
    const auto adjacentElems = get_adjacent_elements(mesh, second);
    for (const auto& [node, copy] : nodePairs) {
        second->replace_node(node, copy);
        for (ElementT* element : adjacentElems) {
            if (element != first && element->has_node(node)) {
                element->replace_node(node, copy);
            }
        }
    }
}

template <class NodeT, class ElementT>
std::set<NodeTopology*> insert_cracks(Mesh<NodeT, ElementT>& mesh,
                                      const std::set<std::pair<ElementT*, ElementT*>>& pairs) {
    std::set<NodeTopology*> newNodes;
    const CrackTipSet tips = get_perimeter_nodes(pairs);

    // The crack's faces, and for each node inside the crack the element whose side keeps it.
    std::set<std::vector<NodeTopology*>> crackFaces;
    std::map<NodeTopology*, ElementT*> keeper;
    std::vector<NodeTopology*> crackNodes;
    for (const auto& pair : pairs) {
        const std::vector<FaceTopology*> shared = pair.first->get_shared_face(pair.second);
        crackFaces.insert(detail::face_key(*shared[0]));
        for (NodeTopology* node : shared[0]->get_common_nodes(shared[1])) {
            if (tips.count(node) == 0 && keeper.emplace(node, pair.first).second) {
                crackNodes.push_back(node);
            }
        }
    }
    if (crackNodes.empty()) {
        return newNodes;
    }

    // The elements around each crack node, in mesh order.
    std::map<NodeTopology*, std::vector<ElementT*>> fans;
    for (const auto& element : mesh.get_elements()) {
        for (NodeTopology* node : element->get_connectivity()) {
            if (keeper.count(node) != 0) {
                auto& fan = fans[node];
                if (fan.empty() || fan.back() != element.get()) {
                    fan.push_back(element.get());
                }
            }
        }
    }

    // Sides of every crack node, all found before anything changes.
    std::vector<std::pair<NodeTopology*, std::vector<ElementT*>>> reconnections;
    for (NodeTopology* node : crackNodes) {
        const std::vector<ElementT*>& fan = fans[node];
        detail::DisjointSets sides(fan.size());
        std::map<std::vector<NodeTopology*>, std::size_t> faceOwner;
        std::size_t keeperIndex = 0;
        for (std::size_t i = 0; i < fan.size(); ++i) {
            if (fan[i] == keeper[node]) {
                keeperIndex = i;
            }
            for (const auto& face : fan[i]->get_faces()) {
                if (!detail::face_holds(*face, node)) {
                    continue;
                }
                std::vector<NodeTopology*> key = detail::face_key(*face);
                if (crackFaces.count(key) != 0) {
                    continue;
                }
                const auto [owner, inserted] = faceOwner.emplace(std::move(key), i);
                if (!inserted) {
                    sides.unite(i, owner->second);
                }
            }
        }
        const std::size_t keptSide = sides.find(keeperIndex);
        std::map<std::size_t, std::vector<ElementT*>> otherSides; // by smallest fan index
        for (std::size_t i = 0; i < fan.size(); ++i) {
            const std::size_t side = sides.find(i);
            if (side != keptSide) {
                otherSides[side].push_back(fan[i]);
            }
        }
        for (auto& side : otherSides) {
            reconnections.emplace_back(node, std::move(side.second));
        }
    }

    for (const auto& [node, elements] : reconnections) {
        NodeTopology* copy = mesh.add_node(std::make_unique<NodeT>(node->get_coords()));
        newNodes.insert(copy);
        for (ElementT* element : elements) {
            element->replace_node(node, copy);
        }
    }
    return newNodes;
}

} // namespace OrvikMesh
