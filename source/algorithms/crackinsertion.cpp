/*
 * Opens a crack along the faces between given element pairs by adding nodes at existing places and
 * pointing the elements of one side at them. The rim of the crack comes first: coincident edges
 * and nodes are counted, and the result is a set of tips stored in exact order but queried with a
 * tolerance. The whole-crack path then groups the elements around each remaining node into sides,
 * and adds nodes and reconnects elements only once every grouping is known. The single-pair path
 * handles one face, takes its tips from the caller and changes the mesh at once.
 */
#include "source/algorithms/crackinsertion.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <utility>
#include <vector>

#include "common/utility/orvikexception.h"
#include "source/algorithms/internal/meshmanipulation.h"
#include "source/algorithms/meshsearch.h"
#include "source/misc/utility.h"
#include "source/topology/edgetopology.h"
#include "source/topology/facetopology.h"
#include "source/topology/mesh.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

namespace detail {

// The node set of a face as a key independent of the node order.
inline std::vector<NodeTopology*> face_key(const FaceTopology& face) {
    std::vector<NodeTopology*> key = face.get_connectivity();
    // Sorted by pointer value, so nodes are told apart by identity: one face seen from its two
    // elements gives one key, while faces at the same place on different node objects give two.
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
            // Halves the path while walking it. With parents 0, 0, 1, 2, find(3) sets the parent
            // of 3 to 1, moves to 1, then reaches the root 0.
            m_parent[i] = m_parent[m_parent[i]];
            i = m_parent[i];
        }
        return i;
    }
    void unite(std::size_t a, std::size_t b) {
        a = find(a);
        b = find(b);
        if (a != b) {
            // The smaller root becomes the parent, so the root of a set is its smallest index.
            // insert_cracks relies on this to order the sides of a fan.
            m_parent[std::max(a, b)] = std::min(a, b);
        }
    }

private:
    std::vector<std::size_t> m_parent;
};

} // namespace detail

namespace {

// Exact order of coordinate values, values that are not numbers last (all alike).
bool value_before(double a, double b) {
    // Plain < is false both ways for a NaN, which would make it equal to every number and break
    // the order that partition_point needs. Here 1 comes before NaN, and NaN before nothing.
    return std::isnan(a) ? false : std::isnan(b) || a < b;
}

} // namespace

std::size_t CrackTipSet::count(const NodeTopology* node) const {
    const std::vector<double>& x = node->get_coords();
    // Looking at the first tip is enough: insert runs this check before it adds a node, so the
    // tips agree in coordinate count.
    if (!m_tips.empty() && m_tips.front()->get_coords().size() != x.size()) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Coord sizes do not match.");
    }
    if (x.empty() || x.size() > 3) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Coord must be of size 1-3");
    }
    const double t = NodeTopology::get_tolerance();
    // The tips whose first coordinate is at least x[0] - t, in order, until one exceeds x[0] + t.
    auto it = std::partition_point(m_tips.begin(), m_tips.end(), [&](const NodeTopology* tip) {
        return value_before(tip->get_coords()[0], x[0] - t);
    });
    for (; it != m_tips.end(); ++it) {
        const std::vector<double>& y = (*it)->get_coords();
        // Negated so that a NaN on either side ends the scan as well. Since NaN sorts last, no
        // later tip could match.
        if (!(y[0] <= x[0] + t)) {
            break;
        }
        bool within = true;
        for (std::size_t i = 0; i < x.size() && within; ++i) {
            // Compares axis by axis, not by distance: with t = 0.1, a tip offset by 0.08 on two
            // axes matches although it is about 0.113 away.
            within = x[i] - t <= y[i] && y[i] <= x[i] + t;
        }
        if (within) {
            return 1;
        }
    }
    return 0;
}

bool CrackTipSet::insert(NodeTopology* node) {
    if (count(node) != 0) {
        return false;
    }
    // The position comes from the exact order because tolerant equality is not transitive: with
    // tolerance 1, 0 matches 0.8 and 0.8 matches 1.6, but 0 does not match 1.6. The first node
    // offered at a place stands for it.
    const auto at = std::upper_bound(m_tips.begin(), m_tips.end(), node,
                                     [](const NodeTopology* a, const NodeTopology* b) {
                                         return exact_coords_before(a->get_coords(), b->get_coords());
                                     });
    // The set borrows the pointer. A tip must outlive the set and keep its coordinates while in
    // it, or the order that count searches by is lost.
    m_tips.insert(at, node);
    return true;
}

// Finds the rim by parity. An edge between two crack faces is collected from both and drops out,
// while a border edge is collected once and stays. Two triangles sharing an edge give six
// collected edges in five classes, four of them odd.
template <class ElementT>
CrackTipSet get_perimeter_nodes(const std::set<std::pair<ElementT*, ElementT*>>& pairs) {
    CrackTipSet tips;
    if (pairs.empty()) {
        return tips;
    }
    // The edges of the shared faces; those whose centroid class occurs an odd number of times form the
    // perimeter.
    std::vector<std::shared_ptr<EdgeTopology>> edges;
    for (const auto& pair : pairs) {
        const std::vector<FaceTopology*> shared = pair.first->get_shared_face(pair.second);
        if (shared.size() != 2) {
            ORVIK_THROW(ERR_GENERAL, "One of the provided element pairs did not share a face.");
        }
        // One of the two matching faces is enough: taking the edges of both would double every
        // count and leave no odd class.
        for (auto& edge : shared[0]->get_edges_shared_ptrs()) {
            edges.push_back(std::move(edge));
        }
    }
    std::vector<std::vector<double>> centroids;
    centroids.reserve(edges.size());
    for (const auto& edge : edges) {
        centroids.push_back(edge->get_centroid());
    }
    // classOf runs parallel to edges, and first holds the index of the edge that stands for each
    // class, so centroids must be filled in the same order as edges.
    const detail::PointClasses edgeClasses =
        detail::coincident_point_classes(centroids, NodeTopology::get_tolerance());
    std::vector<std::size_t> edgeCount(edgeClasses.first.size(), 0);
    for (const std::uint32_t c : edgeClasses.classOf) {
        ++edgeCount[c];
    }

    // The nodes of the perimeter edges; in 2-D a place used an odd number of times is a tip, in 3-D
    // every place is.
    const unsigned int dimension = pairs.begin()->first->get_dimension();
    // Tested after the loop over the pairs, so a pair without a shared face throws whatever the
    // dimension.
    if (dimension != 2 && dimension != 3) {
        return tips;
    }
    std::vector<NodeTopology*> nodes;
    std::vector<std::vector<double>> places;
    for (std::size_t c = 0; c < edgeClasses.first.size(); ++c) {
        if (edgeCount[c] % 2 == 1) {
            for (NodeTopology* node : edges[edgeClasses.first[c]]->get_connectivity()) {
                nodes.push_back(node);
                places.push_back(node->get_coords());
            }
        }
    }
    const detail::PointClasses nodeClasses =
        detail::coincident_point_classes(places, NodeTopology::get_tolerance());
    std::vector<std::size_t> nodeCount(nodeClasses.first.size(), 0);
    for (const std::uint32_t c : nodeClasses.classOf) {
        ++nodeCount[c];
    }
    for (std::size_t c = 0; c < nodeClasses.first.size(); ++c) {
        // In 2-D, edges A-B and B-C use A and C once and B twice, so A and C are tips and B can
        // open. In 3-D a simple closed rim uses each corner twice, so parity would lose them all.
        if (dimension == 3 || nodeCount[c] % 2 == 1) {
            tips.insert(nodes[nodeClasses.first[c]]);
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
    // Collected before the loop, because replacing nodes in second cuts its connection to
    // neighbours that still hold the old nodes.
    const auto adjacentElems = get_adjacent_elements(mesh, second);
    for (const auto& [node, copy] : nodePairs) {
        second->replace_node(node, copy);
        for (ElementT* element : adjacentElems) {
            // The first element must keep the old node; moving it along with second would leave
            // the two joined and nothing opened.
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
        // The entries of shared are read below without a size check, which relies on
        // get_perimeter_nodes having already thrown for a pair that shares no face.
        const std::vector<FaceTopology*> shared = pair.first->get_shared_face(pair.second);
        crackFaces.insert(detail::face_key(*shared[0]));
        for (NodeTopology* node : shared[0]->get_common_nodes(shared[1])) {
            // emplace leaves an existing entry alone, so the first pair to reach a node fixes its
            // keeper, and the node enters crackNodes once. Tips never enter keeper, which is also
            // the filter for the fans below.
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
                // An element that lists a node twice does so within one pass of the outer loop, so
                // comparing with the last entry is enough to keep the fan free of duplicates.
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
                // The first element to show a face owns its key, and a later one showing the same
                // face is joined to it. Crack faces were skipped above, so they join nothing.
                const auto [owner, inserted] = faceOwner.emplace(std::move(key), i);
                if (!inserted) {
                    sides.unite(i, owner->second);
                }
            }
        }
        // Example: quadrilaterals 0 to 3 surround a node, with crack faces between 0 and 1 and
        // between 2 and 3. The remaining faces join 1 with 2 and 3 with 0. If 0 is the keeper,
        // side 0 holds 0 and 3 and keeps the node, and side 1 holds 1 and 2 and gets a copy.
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

    // An element at several crack nodes appears in several entries, but each entry swaps a
    // different node, so the sides found earlier stay valid while the connectivity changes.
    for (const auto& [node, elements] : reconnections) {
        NodeTopology* copy = mesh.add_node(std::make_unique<NodeT>(node->get_coords()));
        newNodes.insert(copy);
        for (ElementT* element : elements) {
            element->replace_node(node, copy);
        }
    }
    return newNodes;
}

// ---- instantiations for the two mesh forms -------------------------------------------------------------

#define ORVIK_INSTANTIATE_CRACK_INSERTION(MeshT)                                                             \
    template CrackTipSet get_perimeter_nodes(                                                                \
        const std::set<std::pair<typename MeshT::ElementType*, typename MeshT::ElementType*>>& pairs);       \
    template void insert_crack_between_element_pair(                                                         \
        MeshT& mesh, typename MeshT::ElementType* first, typename MeshT::ElementType* second,                \
        std::set<NodeTopology*>& newNodes, const CrackTipSet& crackTips);                                    \
    template std::set<NodeTopology*> insert_cracks(                                                          \
        MeshT& mesh,                                                                                         \
        const std::set<std::pair<typename MeshT::ElementType*, typename MeshT::ElementType*>>& pairs);

// The header only declares the templates, so a mesh type not instantiated here fails at link time.
ORVIK_INSTANTIATE_CRACK_INSERTION(StandardMesh)
ORVIK_INSTANTIATE_CRACK_INSERTION(FMMesh)

#undef ORVIK_INSTANTIATE_CRACK_INSERTION

} // namespace OrvikMesh
