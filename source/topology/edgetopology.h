// EdgeTopology: an edge of an element: its type (EDGE_2N ends only, EDGE_3N end, middle, end), the
// element's node pointers on it and the connectivity hash of those pointers (order independent).
// Edges never own their nodes; the pointers must stay valid while the edge is used.
#pragma once

#include <utility>
#include <vector>

#include "source/topology/geomtypes.h"
#include "source/topology/internal/nodetopology.h" // detail::connectivity_hash, centroid_of: inline members

namespace OrvikMesh {

class EdgeTopology {
public:
    EdgeTopology(const EdgeGeomType& type, const std::vector<NodeTopology*>& connectivity)
        : m_type(type), m_connectivity(connectivity), m_hash(detail::connectivity_hash(connectivity)) {}
    EdgeTopology(const EdgeGeomType& type, std::vector<NodeTopology*>&& connectivity)
        : m_type(type), m_connectivity(std::move(connectivity)),
          m_hash(detail::connectivity_hash(m_connectivity)) {}
    virtual ~EdgeTopology() = default;
    EdgeTopology(const EdgeTopology&) = default;
    EdgeTopology& operator=(const EdgeTopology&) = default;

    EdgeGeomType get_type() const { return m_type; }
    std::vector<NodeTopology*>& get_connectivity() { return m_connectivity; }
    const std::vector<NodeTopology*>& get_connectivity() const { return m_connectivity; }
    std::size_t& get_conn_hash() { return m_hash; }
    const std::size_t& get_conn_hash() const { return m_hash; }

    void update_conn_hash() { m_hash = detail::connectivity_hash(m_connectivity); }

    // Mean of the node coordinates; empty for an edge without nodes.
    std::vector<double> get_centroid() const { return detail::centroid_of(m_connectivity); }

    // Chord length: distance between the end nodes (the middle node of EDGE_3N is ignored).
    // Throws ERR_NOT_IMPLEMENTED "Unsupported edge type." for any other type.
    double get_length() const {
        switch (m_type) {
        case EdgeGeomType::EDGE_2N:
            return distance(m_connectivity[0]->get_coords(), m_connectivity[1]->get_coords());
        case EdgeGeomType::EDGE_3N:
            return distance(m_connectivity[0]->get_coords(), m_connectivity[2]->get_coords());
        default:
            ORVIK_THROW(ERR_NOT_IMPLEMENTED, "Unsupported edge type.",
                        .className = ::OrvikMesh::class_name_of(*this));
        }
    }

    // Tolerant order of the centroids.
    bool operator<(const EdgeTopology& other) const {
        return compare_coords(get_centroid(), other.get_centroid(), NodeTopology::get_tolerance());
    }

private:
    EdgeGeomType m_type;
    std::vector<NodeTopology*> m_connectivity;
    std::size_t m_hash;
};

} // namespace OrvikMesh
