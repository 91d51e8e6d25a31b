// Boundary topology and periodic node pairs (namespace OrvikMesh).
//
// - BoundaryNode: a node of the external surface of a mesh: the mesh node's number, partition id and
//   first three coordinates (missing ones 0).
// - BoundaryFace: an external face: its boundary nodes (in the mesh face's order), unit normal and
//   centroid (copies, 3-vectors), the hash of its sorted node numbers, and a matched flag.
// - PeriodicNodePair: two boundary nodes facing each other across a periodic boundary. Held in a
//   std::set<PeriodicNodePair, ConnHashComparison<PeriodicNodePair>>: a pair of the same two nodes,
//   in either order, is one pair.
// - MultiPointConstraint: a pair as (larger node number, smaller node number, offset = coordinate of
//   the larger-numbered node minus that of the other).
// - BoundaryTopology<MeshT>: a MeshBase of BoundaryNode and BoundaryFace built once from the external
//   faces of a three-dimensional mesh of the form MeshT, which the caller finds (get_external_faces of
//   the mesh searches); it holds no pointer into the mesh and does not follow later changes of it.
//
// get_periodic_node_pairs_for_partition(p): for every unmatched boundary face F with a node in
// partition p, finds the one face G whose normal is opposite (normals within squared distance 1e-5,
// through a nanoflann tree of the normals) and whose centroid lies on F's normal line, marks both
// matched, and pairs each node of F with the first node of G on the line through it along F's normal.
// Matched faces are skipped by later calls. Throws ERR_GENERAL (class name of the BoundaryTopology)
// when the boundary nodes' numbers are not unique (before anything is matched; renumber the mesh),
// when more than one or no face is aligned with F, or when a node of F has no aligned node on G; faces
// matched before the failure stay matched.
// get_mpcs_for_partition(p, writeDebugMesh): the pairs as constraint records; with a writer given, the
// pair mesh is handed to it first (e.g. to write it as a legacy VTK file; its failures pass on).
// get_periodic_pair_mesh(pairs): one node per paired boundary node and one L1D2N element per pair.
// is_aligned_with_normal(p, q, n): |unit(p - q) . n| > 1 - node tolerance; p equal to q never is.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "common/utility/orvikexception.h"
#include "common/utility/stringutils.h"
#include "source/misc/comparators.h"
#include "source/misc/utility.h"
#include "source/topology/elementtopology.h"
#include "source/topology/facetopology.h"
#include "source/topology/kdtree.h"
#include "source/topology/meshbase.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

namespace detail {
inline Eigen::Vector3d leading_3(const std::vector<double>& v) {
    Eigen::Vector3d result = Eigen::Vector3d::Zero();
    for (std::size_t i = 0; i < v.size() && i < 3; ++i) {
        result[static_cast<Eigen::Index>(i)] = v[i];
    }
    return result;
}
} // namespace detail

class BoundaryNode {
public:
    explicit BoundaryNode(const NodeTopology& node)
        : m_number(node.get_number()), m_partition(node.get_partition()),
          m_coord(detail::leading_3(node.get_coords())) {}

    std::uint32_t& get_number() { return m_number; }
    const std::uint32_t& get_number() const { return m_number; }
    std::uint16_t& get_partition() { return m_partition; }
    const std::uint16_t& get_partition() const { return m_partition; }
    Eigen::Vector3d& get_coord() { return m_coord; }
    const Eigen::Vector3d& get_coord() const { return m_coord; }

private:
    std::uint32_t m_number;
    std::uint16_t m_partition;
    Eigen::Vector3d m_coord;
};

class BoundaryFace {
public:
    BoundaryFace(const FaceTopology& face,
                 const std::map<NodeTopology*, BoundaryNode*>& meshToBoundaryNodeMap)
        : m_normal(detail::leading_3(face.get_normal())), m_coord(detail::leading_3(face.get_centroid())) {
        std::vector<std::uint32_t> numbers;
        numbers.reserve(face.get_connectivity().size());
        for (NodeTopology* n : face.get_connectivity()) {
            m_nodes.push_back(meshToBoundaryNodeMap.at(n));
            numbers.push_back(n->get_number());
        }
        std::sort(numbers.begin(), numbers.end());
        m_hash = hash_vector(numbers);
    }

    std::vector<BoundaryNode*>& get_nodes() { return m_nodes; }
    const std::vector<BoundaryNode*>& get_nodes() const { return m_nodes; }
    Eigen::Vector3d& get_normal() { return m_normal; }
    const Eigen::Vector3d& get_normal() const { return m_normal; }
    Eigen::Vector3d& get_coord() { return m_coord; }
    const Eigen::Vector3d& get_coord() const { return m_coord; }
    std::size_t get_hash() const { return m_hash; }
    bool& is_matched() { return m_matched; }
    const bool& is_matched() const { return m_matched; }
    void set_matched() { m_matched = true; }
    void flip_normal() { m_normal *= -1.0; }

    bool has_node_in_partition(int partition) const {
        const auto wanted = static_cast<std::uint16_t>(partition);
        for (const BoundaryNode* n : m_nodes) {
            if (n->get_partition() == wanted) {
                return true;
            }
        }
        return false;
    }

private:
    std::vector<BoundaryNode*> m_nodes;
    Eigen::Vector3d m_normal;
    Eigen::Vector3d m_coord;
    std::size_t m_hash = 0;
    bool m_matched = false;
};

class PeriodicNodePair {
public:
    PeriodicNodePair(BoundaryNode* first, BoundaryNode* second) : m_first(first), m_second(second) {
        std::uint32_t a = first->get_number();
        std::uint32_t b = second->get_number();
        if (b < a) {
            std::swap(a, b);
        }
        m_hash = hash_vector(std::vector<std::uint32_t>{a, b});
    }

    BoundaryNode* get_first_node() const { return m_first; }
    BoundaryNode* get_second_node() const { return m_second; }
    std::size_t get_hash() const { return m_hash; }

private:
    BoundaryNode* m_first;
    BoundaryNode* m_second;
    std::size_t m_hash;
};

using PeriodicNodePairSet = std::set<PeriodicNodePair, ConnHashComparison<PeriodicNodePair>>;

class MultiPointConstraint {
public:
    explicit MultiPointConstraint(const PeriodicNodePair& pair) {
        const BoundaryNode* larger = pair.get_second_node();
        const BoundaryNode* smaller = pair.get_first_node();
        if (smaller->get_number() > larger->get_number()) {
            std::swap(larger, smaller);
        }
        m_largerNodeNumber = larger->get_number();
        m_smallerNodeNumber = smaller->get_number();
        m_offset = larger->get_coord() - smaller->get_coord();
    }

    std::uint32_t get_larger_node_number() const { return m_largerNodeNumber; }
    std::uint32_t get_smaller_node_number() const { return m_smallerNodeNumber; }
    const Eigen::Vector3d& get_offset() const { return m_offset; }

private:
    std::uint32_t m_largerNodeNumber = 0;
    std::uint32_t m_smallerNodeNumber = 0;
    Eigen::Vector3d m_offset = Eigen::Vector3d::Zero();
};

template <class MeshT>
class BoundaryTopology : public MeshBase<BoundaryNode, BoundaryFace> {
public:
    using FaceContainer = std::vector<BoundaryFace*>;
    using NormalAdapter = KDTreeAdapter<FaceContainer, Eigen::Vector3d>;

    using PairMesh = MeshBase<NodeTopology, ElementTopology>;
    using PairMeshWriter = std::function<void(PairMesh&)>;

    // unmatchedFaces: the faces met once in the mesh (get_external_faces(mesh)).
    explicit BoundaryTopology(const std::set<FaceTopology*>& unmatchedFaces) {
        std::set<NodeTopology*> neededNodes;
        for (const FaceTopology* f : unmatchedFaces) {
            neededNodes.insert(f->get_connectivity().begin(), f->get_connectivity().end());
        }
        std::map<NodeTopology*, BoundaryNode*> meshToBoundaryNodeMap;
        for (NodeTopology* n : neededNodes) {
            meshToBoundaryNodeMap.emplace(n, this->add_node(std::make_unique<BoundaryNode>(*n)));
        }
        for (const FaceTopology* f : unmatchedFaces) {
            this->add_element(std::make_unique<BoundaryFace>(*f, meshToBoundaryNodeMap));
        }
    }

    // The coordinate getter of the normal tree: a copy of the face's current normal.
    static typename NormalAdapter::Getter make_boundary_face_normal_getter() {
        return [](BoundaryFace* const& face) -> Eigen::Vector3d { return face->get_normal(); };
    }

    static bool is_aligned_with_normal(const Eigen::Vector3d& point, const Eigen::Vector3d& reference,
                                       const Eigen::Vector3d& normal) {
        const Eigen::Vector3d d = point - reference;
        const double length = d.norm();
        if (length == 0.0) {
            return false;
        }
        return std::fabs((d / length).dot(normal)) > 1.0 - NodeTopology::get_tolerance();
    }

    PeriodicNodePairSet get_periodic_node_pairs_for_partition(int partition) {
        require_unique_node_numbers();
        FaceContainer allFaces;
        FaceContainer faceInThisPartition;
        for (auto& f : this->get_elements()) {
            allFaces.push_back(f.get());
            if (f->has_node_in_partition(partition)) {
                faceInThisPartition.push_back(f.get());
            }
        }
        PeriodicNodePairSet result;
        if (allFaces.empty()) {
            return result;
        }
        NormalAdapter adapter(&allFaces, make_boundary_face_normal_getter());
        adapter.set_dimension(3);
        KDTreeIndex<NormalAdapter> index(3, adapter, nanoflann::KDTreeSingleIndexAdaptorParams(10));
        const nanoflann::SearchParams params(32, 0.0f, false);

        for (BoundaryFace* face : faceInThisPartition) {
            if (face->is_matched()) {
                continue;
            }
            std::vector<std::pair<std::size_t, double>> found;
            face->flip_normal();
            const Eigen::Vector3d query = face->get_normal();
            index.radiusSearch(query.data(), 1e-5, found, params);
            face->flip_normal();

            std::vector<BoundaryFace*> collinearFaces;
            for (const auto& hit : found) {
                BoundaryFace* candidate = allFaces[hit.first];
                if (candidate != face &&
                    is_aligned_with_normal(candidate->get_coord(), face->get_coord(), face->get_normal())) {
                    collinearFaces.push_back(candidate);
                }
            }
            if (collinearFaces.size() > 1) {
                ORVIK_THROW(ERR_GENERAL,
                            "I don't know how to handle the situation where more than two "
                            "elements are aligned with opposite normals.  The mesh is very "
                            "weird for this to occur.",
                            .className = ::OrvikMesh::class_name_of(*this));
            }
            if (collinearFaces.empty()) {
                const Eigen::Vector3d& c = face->get_coord();
                ORVIK_THROW(
                    ERR_GENERAL,
                    "No other boundary face was found with an opposite normal vector.  The mesh may "
                    "not be periodic.  A common reason is that the duplicate node removal was called "
                    "with too loose or tight of tolerance to result in some duplicate node left in the "
                    "mesh.  Check the face near the point: (" +
                        ::to_string(c[0]) + ", " + ::to_string(c[1]) + ", " + ::to_string(c[2]) + ").",
                    .className = ::OrvikMesh::class_name_of(*this));
            }
            BoundaryFace* partner = collinearFaces.front();
            face->set_matched();
            partner->set_matched();
            for (BoundaryNode* n : face->get_nodes()) {
                BoundaryNode* match = nullptr;
                for (BoundaryNode* m : partner->get_nodes()) {
                    if (is_aligned_with_normal(n->get_coord(), m->get_coord(), face->get_normal())) {
                        match = m;
                        break;
                    }
                }
                if (match == nullptr) {
                    ORVIK_THROW(ERR_GENERAL,
                                "A collinear node was not found for a matching face.  The mesh is likely not "
                                "periodic.",
                                .className = ::OrvikMesh::class_name_of(*this));
                }
                result.insert(PeriodicNodePair(n, match));
            }
        }
        return result;
    }

    std::vector<MultiPointConstraint> get_mpcs_for_partition(int partition,
                                                             const PairMeshWriter& writeDebugMesh = {}) {
        const PeriodicNodePairSet pairs = get_periodic_node_pairs_for_partition(partition);
        if (writeDebugMesh) {
            PairMesh pairMesh = get_periodic_pair_mesh(pairs);
            writeDebugMesh(pairMesh);
        }
        std::vector<MultiPointConstraint> mpcs;
        mpcs.reserve(pairs.size());
        for (const PeriodicNodePair& pair : pairs) {
            mpcs.emplace_back(pair);
        }
        return mpcs;
    }

    MeshBase<NodeTopology, ElementTopology> get_periodic_pair_mesh(const PeriodicNodePairSet& pairs) const {
        std::set<BoundaryNode*> nodesNeeded;
        for (const PeriodicNodePair& pair : pairs) {
            nodesNeeded.insert(pair.get_first_node());
            nodesNeeded.insert(pair.get_second_node());
        }
        MeshBase<NodeTopology, ElementTopology> pairMesh;
        std::map<const BoundaryNode*, NodeTopology*> oldToNewNodeMap;
        for (const BoundaryNode* b : nodesNeeded) {
            const Eigen::Vector3d& c = b->get_coord();
            oldToNewNodeMap.emplace(b, pairMesh.add_node(std::vector<double>{c[0], c[1], c[2]}));
        }
        for (const PeriodicNodePair& pair : pairs) {
            ElementTopology* e = pairMesh.add_element();
            e->initialize(
                GeomType::L1D2N,
                {oldToNewNodeMap.at(pair.get_first_node()), oldToNewNodeMap.at(pair.get_second_node())},
                false, false);
        }
        return pairMesh;
    }

private:
    // Pairs and constraints name nodes by number: two boundary nodes with one number would be merged.
    void require_unique_node_numbers() const {
        std::set<std::uint32_t> numbers;
        for (const auto& n : this->get_nodes()) {
            if (!numbers.insert(n->get_number()).second) {
                ORVIK_THROW(ERR_GENERAL,
                            "Two boundary nodes share the node number " + ::to_string(n->get_number()) +
                                "; periodic node pairs need unique node numbers (renumber the "
                                "mesh first).",
                            .className = ::OrvikMesh::class_name_of(*this));
            }
        }
    }
};

} // namespace OrvikMesh
