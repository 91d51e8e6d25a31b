// FaceTopology: a face of an element: its type (FaceGeomType), the element's node pointers in the
// node order of the face's surface element, and the order-independent connectivity hash.
// Faces never own their nodes. Normals and signed distances need three-component coordinates.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "source/misc/comparators.h"
#include "source/topology/edgetopology.h"
#include "source/topology/geomtypes.h"
#include "source/topology/internal/nodetopology.h" // detail::connectivity_hash, centroid_of: inline members

namespace OrvikMesh {

class FaceTopology {
public:
    FaceTopology(const FaceGeomType& type, const std::vector<NodeTopology*>& connectivity)
        : m_type(type), m_connectivity(connectivity), m_hash(detail::connectivity_hash(connectivity)) {}
    FaceTopology(const FaceGeomType& type, std::vector<NodeTopology*>&& connectivity)
        : m_type(type), m_connectivity(std::move(connectivity)),
          m_hash(detail::connectivity_hash(m_connectivity)) {}

    FaceGeomType get_type() const { return m_type; }
    std::vector<NodeTopology*>& get_connectivity() { return m_connectivity; }
    const std::vector<NodeTopology*>& get_connectivity() const { return m_connectivity; }
    std::size_t& get_conn_hash() { return m_hash; }
    const std::size_t& get_conn_hash() const { return m_hash; }

    void update_conn_hash() { m_hash = detail::connectivity_hash(m_connectivity); }

    std::vector<double> get_centroid() const { return detail::centroid_of(m_connectivity); }

    // Unit normal of (P1 - P0) x (C - P0): towards a viewer who sees the nodes anticlockwise.
    std::vector<double> get_normal() const {
        const auto& p0 = m_connectivity[0]->get_coords();
        const auto& p1 = m_connectivity[1]->get_coords();
        std::vector<double> n = cross_product(subtract_vec(p1, p0), subtract_vec(get_centroid(), p0));
        normalize(n);
        return n;
    }

    // (X - C) . n with n the unit normal of (P1 - P0) x (Plast - P0).
    double get_signed_distance(const std::vector<double>& point) const {
        const auto& p0 = m_connectivity[0]->get_coords();
        const auto& p1 = m_connectivity[1]->get_coords();
        const auto& pl = m_connectivity.back()->get_coords();
        std::vector<double> n = cross_product(subtract_vec(p1, p0), subtract_vec(pl, p0));
        normalize(n);
        return dot_product(subtract_vec(point, get_centroid()), n);
    }

    // True when every node object of the other face is a node object of this face.
    bool contains_nodes_of(const FaceTopology* other) const {
        const std::set<NodeTopology*> mine(m_connectivity.begin(), m_connectivity.end());
        for (NodeTopology* n : other->m_connectivity) {
            if (mine.find(n) == mine.end()) {
                return false;
            }
        }
        return true;
    }

    // This face's nodes mapped to the other face's nodes at the same place: every coordinate within
    // 1e-15 (nodes of different coordinate counts never coincide). Of several such nodes the nearest
    // (largest coordinate difference) is taken, the first in the other face's node order among equally
    // near ones, so the map depends on the positions only. Reads no global tolerance.
    std::map<NodeTopology*, NodeTopology*> get_coincident_node_map(const FaceTopology* other) const {
        constexpr double kTolerance = 1e-15;
        std::map<NodeTopology*, NodeTopology*> result;
        for (NodeTopology* n : m_connectivity) {
            const std::vector<double>& x = n->get_coords();
            NodeTopology* best = nullptr;
            double bestDifference = 0.0;
            for (NodeTopology* candidate : other->m_connectivity) {
                const std::vector<double>& y = candidate->get_coords();
                if (y.size() != x.size()) {
                    continue;
                }
                double difference = 0.0;
                bool within = true;
                for (std::size_t i = 0; i < x.size() && within; ++i) {
                    const double d = std::fabs(x[i] - y[i]);
                    within = d <= kTolerance;
                    difference = std::max(difference, d);
                }
                if (within && (best == nullptr || difference < bestDifference)) {
                    best = candidate;
                    bestDifference = difference;
                }
            }
            if (best != nullptr) {
                result.emplace(n, best);
            }
        }
        return result;
    }

    std::set<NodeTopology*> get_common_nodes(const FaceTopology* other) const {
        const std::set<NodeTopology*> mine(m_connectivity.begin(), m_connectivity.end());
        std::set<NodeTopology*> result;
        for (NodeTopology* n : other->m_connectivity) {
            if (mine.count(n) != 0) {
                result.insert(n);
            }
        }
        return result;
    }

    // The face's edges in the order of its edge table, as values.
    std::vector<EdgeTopology> get_edges() const {
        std::vector<EdgeTopology> edges;
        for_each_edge("get_edges", __LINE__, [&](EdgeGeomType t, std::vector<NodeTopology*> nodes) {
            edges.emplace_back(t, nodes);
        });
        return edges;
    }

    // The same edges, each a new shared object.
    std::vector<std::shared_ptr<EdgeTopology>> get_edges_shared_ptrs() const {
        std::vector<std::shared_ptr<EdgeTopology>> edges;
        for_each_edge("get_edges_shared_ptrs", __LINE__,
                      [&](EdgeGeomType t, std::vector<NodeTopology*> nodes) {
                          edges.push_back(std::make_shared<EdgeTopology>(t, nodes));
                      });
        return edges;
    }

    // Turns a quadratic face into its linear partner, keeping the corner nodes. A linear face is
    // refused by the table lookup before anything changes.
    void linearize() {
        const std::vector<unsigned int> corners = get_linearized_permutation(m_type);
        const FaceGeomType linear = get_linearized_type(m_type);
        const std::vector<NodeTopology*> old = m_connectivity;
        m_type = linear;
        m_connectivity.resize(corners.size());
        for (std::size_t k = 0; k < corners.size(); ++k) {
            m_connectivity[k] = old[corners[k]];
        }
        update_conn_hash();
    }

    bool operator<(const FaceTopology& other) const {
        return compare_coords(get_centroid(), other.get_centroid(), NodeTopology::get_tolerance());
    }

private:
    template <class Fn>
    void for_each_edge(const char* function, int line, Fn&& add) const {
        std::vector<EdgeGeomType> types;
        std::vector<std::vector<unsigned int>> positions;
        get_edge_info(m_type, types, positions);
        if (types.size() != positions.size()) {
            ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "Something went wrong in get_edge_info.",
                        .className = class_name_of(*this), .function = function, .line = line);
        }
        for (std::size_t e = 0; e < types.size(); ++e) {
            std::vector<NodeTopology*> nodes;
            nodes.reserve(positions[e].size());
            for (const unsigned int p : positions[e]) {
                nodes.push_back(m_connectivity[p]);
            }
            add(types[e], std::move(nodes));
        }
    }

    FaceGeomType m_type;
    std::vector<NodeTopology*> m_connectivity;
    std::size_t m_hash;
};

} // namespace OrvikMesh
