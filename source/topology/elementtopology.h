// ElementTopology: a mesh element: numbers, partition id, domain id, geometry type, node pointers in
// the node order of the type, material orientations (none, one for the element, or one per node) and
// faces and edges built on first request and cached until the connectivity changes.
// FMElementTopology adds the seven tow values of the textile pipeline.
//
// Pointers to cached faces and edges stay valid until the element dies or a connectivity change
// (initialize, replace_node(s), linearize, a reordering correction, clear_faces_and_edges) drops them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "common/math/rotation/rotation.h"
#include "source/misc/comparators.h"
#include "source/topology/edgetopology.h"
#include "source/topology/facetopology.h"
#include "source/topology/internal/geomtypes.h"    // detail::element_sides: inline edge and face lookups
#include "source/topology/internal/nodetopology.h" // detail::connectivity_hash, centroid_of: inline members

namespace OrvikMesh {

class ElementTopology {
public:
    using FaceList = std::vector<std::unique_ptr<FaceTopology>>;
    using EdgeList = std::vector<std::unique_ptr<EdgeTopology>>;

    ElementTopology() : m_hash(detail::connectivity_hash(m_connectivity)) {}
    virtual ~ElementTopology() = default;

    // Copies everything but the caches, which start empty. The copy shares the node pointers.
    ElementTopology(const ElementTopology& other)
        : m_localNumber(other.m_localNumber), m_number(other.m_number), m_partition(other.m_partition),
          m_domain(other.m_domain), m_type(other.m_type), m_connectivity(other.m_connectivity),
          m_orientations(other.m_orientations), m_hash(other.m_hash) {}
    ElementTopology& operator=(const ElementTopology&) = delete;

    // Sets the type and nodes, allocates orientations when asked (stored ones stay), recomputes the
    // hash and drops the caches. Throws ERR_PARAMETER_INVALID_VALUE "Connectivity size does not match
    // expected size for type." when the node count differs from the type's (POLYGON takes any count);
    // the element then already holds the new type and nodes.
    void initialize(const GeomType& type, const std::vector<NodeTopology*>& connectivity,
                    bool allocateOrientations, bool singleOrientation) {
        m_type = type;
        m_connectivity = connectivity;
        if (allocateOrientations) {
            allocate_orientations(singleOrientation);
        }
        update_conn_hash();
        clear_faces_and_edges();
        if (m_type == GeomType::POLYGON) {
            return;
        }
        if (m_connectivity.size() != static_cast<std::size_t>(OrvikMesh::get_num_nodes(m_type))) {
            ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                        "Connectivity size does not match expected size for type.");
        }
    }

    std::uint32_t& get_local_number() { return m_localNumber; }
    const std::uint32_t& get_local_number() const { return m_localNumber; }
    std::uint32_t& get_number() { return m_number; }
    const std::uint32_t& get_number() const { return m_number; }
    std::uint16_t& get_partition() { return m_partition; }
    const std::uint16_t& get_partition() const { return m_partition; }
    std::uint16_t& get_domain() { return m_domain; }
    const std::uint16_t& get_domain() const { return m_domain; }
    void set_local_number(const std::uint32_t& v) { m_localNumber = v; }
    void set_number(const std::uint32_t& v) { m_number = v; }
    void set_partition(const std::uint16_t& v) { m_partition = v; }
    void set_domain(const std::uint16_t& v) { m_domain = v; }

    GeomType get_type() const { return m_type; }
    std::vector<NodeTopology*>& get_connectivity() { return m_connectivity; }
    const std::vector<NodeTopology*>& get_connectivity() const { return m_connectivity; }
    std::vector<Rotation>& get_orientations() { return m_orientations; }
    const std::vector<Rotation>& get_orientations() const { return m_orientations; }
    std::size_t& get_conn_hash() { return m_hash; }
    const std::size_t& get_conn_hash() const { return m_hash; }

    unsigned int get_num_nodes() const { return static_cast<unsigned int>(m_connectivity.size()); }
    // Coordinate count of the first node: the dimension of the mesh, not of the element's shape.
    unsigned int get_dimension() const { return m_connectivity.front()->get_dimension(); }
    bool is_linear() const { return OrvikMesh::is_linear(m_type); }

    // Stores one identity rotation (single) or one per node, unless orientations are already stored.
    void allocate_orientations(bool singleOrientation) {
        if (!m_orientations.empty()) {
            return;
        }
        m_orientations.assign(singleOrientation ? 1 : m_connectivity.size(), Rotation(1.0, 0.0, 0.0, 0.0));
    }

    // With one orientation stored, that one for any index; else the one at the index (which must be
    // below the count). Throws ERR_GENERAL "Orientaitons have not been allocated yet." when none.
    Rotation& get_orientation(unsigned int index) {
        if (m_orientations.empty()) {
            ORVIK_THROW(ERR_GENERAL, "Orientaitons have not been allocated yet.",
                        .className = ::OrvikMesh::class_name_of(*this));
        }
        if (m_orientations.size() == 1) {
            return m_orientations.front();
        }
        if (index >= m_orientations.size()) {
            ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Orientation index out of range.");
        }
        return m_orientations[index];
    }

    void mirror_orientations(const int& axis) {
        for (Rotation& r : m_orientations) {
            r.mirror(axis);
        }
    }
    void rotate_orientations(const std::vector<double>& axis, const double& angleDegrees) {
        for (Rotation& r : m_orientations) {
            r.apply_additional_rotation(axis, angleDegrees);
        }
    }
    void stretch_orientations(const int& axis, const double& factor) {
        for (Rotation& r : m_orientations) {
            r.stretch(axis, factor);
        }
    }

    // The cached faces in the order of the type's face table, built on the first call.
    FaceList& get_faces() {
        if (!m_faces) {
            const detail::ElementSides* sides =
                m_type == GeomType::POLYGON ? nullptr : &detail::element_sides(m_type);
            if (sides != nullptr && sides->hasFaces) {
                m_faces = build_faces(sides->faceTypes, sides->facePositions);
            } else {
                std::vector<FaceGeomType> types;
                std::vector<std::vector<unsigned int>> positions;
                get_face_info(m_type, get_num_nodes(), types, positions);
                m_faces = build_faces(types, positions);
            }
        }
        return *m_faces;
    }

    // The cached edges in the order of the type's edge table, built on the first call.
    EdgeList& get_edges() {
        if (!m_edges) {
            auto edges = std::make_unique<EdgeList>();
            for_each_edge("get_edges", __LINE__, [&](EdgeGeomType t, std::vector<NodeTopology*> nodes) {
                edges->push_back(std::make_unique<EdgeTopology>(t, std::move(nodes)));
            });
            m_edges = std::move(edges);
        }
        return *m_edges;
    }

    // The edges built anew, as shared objects; the cache is neither used nor filled.
    std::vector<std::shared_ptr<EdgeTopology>> get_edges_shared() const {
        std::vector<std::shared_ptr<EdgeTopology>> edges;
        for_each_edge("get_edges_shared", __LINE__, [&](EdgeGeomType t, std::vector<NodeTopology*> nodes) {
            edges.push_back(std::make_shared<EdgeTopology>(t, std::move(nodes)));
        });
        return edges;
    }

    void clear_faces_and_edges() {
        m_faces.reset();
        m_edges.reset();
    }

    // Empty, or {this element's face, the other element's face} with equal connectivity hash.
    std::vector<FaceTopology*> get_shared_face(ElementTopology* other) {
        std::set<FaceTopology*, ConnHashComparison<FaceTopology>> mine;
        for (auto& f : get_faces()) {
            mine.insert(f.get());
        }
        for (auto& f : other->get_faces()) {
            const auto found = mine.find(f.get());
            if (found != mine.end()) {
                return {*found, f.get()};
            }
        }
        return {};
    }

    bool has_node(const NodeTopology* node) const {
        for (const NodeTopology* n : m_connectivity) {
            if (n == node) {
                return true;
            }
        }
        return false;
    }

    // This element's nodes that occur in the other's connectivity (pointer order).
    std::set<NodeTopology*> get_common_nodes(const ElementTopology* other) const {
        std::set<NodeTopology*> result;
        for (NodeTopology* n : m_connectivity) {
            if (other->has_node(n)) {
                result.insert(n);
            }
        }
        return result;
    }

    // Adjacent: not itself, and sharing at least 1 (dimension 1), 2 (dimension 2), 3 (dimension 3,
    // linear) or 6 (dimension 3, quadratic) nodes; the dimension is the coordinate count.
    bool is_adjacent_to(const ElementTopology* other) const {
        if (other == this) {
            return false;
        }
        const std::size_t c = get_common_nodes(other).size();
        switch (get_dimension()) {
        case 1:
            return c >= 1;
        case 2:
            return c >= 2;
        case 3:
            return is_linear() ? c >= 3 : c >= 6;
        default:
            return false;
        }
    }

    std::vector<NodeTopology*> get_corner_nodes() const {
        return nodes_at(get_linearized_permutation(m_type));
    }

    std::vector<unsigned int> get_local_connectivity() const {
        std::vector<unsigned int> result;
        result.reserve(m_connectivity.size());
        for (const NodeTopology* n : m_connectivity) {
            result.push_back(n->get_local_number());
        }
        return result;
    }

    // Mean of the node coordinates over get_dimension() components; the element needs a node.
    std::vector<double> get_centroid() const {
        std::vector<double> c(m_connectivity.front()->get_coords().begin(),
                              m_connectivity.front()->get_coords().begin() + get_dimension());
        for (std::size_t k = 1; k < m_connectivity.size(); ++k) {
            for (std::size_t i = 0; i < c.size(); ++i) {
                c[i] += m_connectivity[k]->get_coords()[i];
            }
        }
        for (double& v : c) {
            v /= static_cast<double>(m_connectivity.size());
        }
        return c;
    }

    // The same into a caller's vector, resized only when its length differs from the dimension.
    void get_centroid(std::vector<double>& c) const {
        const unsigned int dim = get_dimension();
        if (c.size() != dim) {
            c.resize(dim);
        }
        std::fill(c.begin(), c.end(), 0.0);
        for (const NodeTopology* n : m_connectivity) {
            for (unsigned int i = 0; i < dim; ++i) {
                c[i] += n->get_coords()[i];
            }
        }
        for (double& v : c) {
            v /= static_cast<double>(m_connectivity.size());
        }
    }

    // Replaces every node through the map; every connectivity node must be a key
    // (ERR_PARAMETER_INVALID_VALUE otherwise, the element unchanged).
    void replace_nodes(const std::map<NodeTopology*, NodeTopology*>& map) {
        std::vector<NodeTopology*> replaced;
        replaced.reserve(m_connectivity.size());
        for (NodeTopology* n : m_connectivity) {
            const auto found = map.find(n);
            if (found == map.end()) {
                ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "A node of the element has no replacement.");
            }
            replaced.push_back(found->second);
        }
        m_connectivity = std::move(replaced);
        update_conn_hash();
        clear_faces_and_edges();
    }

    void replace_node(NodeTopology* oldNode, NodeTopology* newNode) {
        std::replace(m_connectivity.begin(), m_connectivity.end(), oldNode, newNode);
        update_conn_hash();
        clear_faces_and_edges();
    }

    // Turns the element into its linear partner, keeping the corners (and their orientations when one
    // per node is stored). A linear element is unchanged.
    void linearize() {
        const std::vector<unsigned int> corners = get_linearized_permutation(m_type);
        const GeomType linear = get_linearized_type(m_type);
        const std::vector<NodeTopology*> old = m_connectivity;
        m_type = linear;
        m_connectivity = nodes_at_of(old, corners);
        if (m_orientations.size() > 1) {
            const std::vector<Rotation> oldOrientations = m_orientations;
            m_orientations.clear();
            for (const unsigned int p : corners) {
                m_orientations.push_back(oldOrientations[p]);
            }
        }
        update_conn_hash();
        clear_faces_and_edges();
    }

    void update_conn_hash() { m_hash = detail::connectivity_hash(m_connectivity); }

    // Brings the node order back to positive orientation (2-D types: anticlockwise in x-y; wedge and
    // hexahedron: first ring anticlockwise seen from the second). Supports T2D3N, Q2D4N, T2D6N, Q2D8N,
    // W3D15N and H3D20N; any other type throws ERR_PARAMETER_INVALID_VALUE "Unsupported geom type."
    // and leaves the element unchanged. A degenerate element (test exactly 0) is left as it is.
    void correct_element_connectivity_order();

protected:
    std::vector<NodeTopology*> nodes_at(const std::vector<unsigned int>& positions) const {
        return nodes_at_of(m_connectivity, positions);
    }
    static std::vector<NodeTopology*> nodes_at_of(const std::vector<NodeTopology*>& from,
                                                  const std::vector<unsigned int>& positions) {
        std::vector<NodeTopology*> nodes;
        nodes.reserve(positions.size());
        for (const unsigned int p : positions) {
            nodes.push_back(from[p]);
        }
        return nodes;
    }

    template <class Fn>
    void for_each_edge(const char* function, int line, Fn&& add) const {
        if (m_type != GeomType::POLYGON) {
            const detail::ElementSides& sides = detail::element_sides(m_type);
            if (sides.hasEdges) {
                if (sides.edgeTypes.size() != sides.edgePositions.size()) {
                    ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "Something went wrong in get_edge_info.",
                                .className = class_name_of(*this), .function = function, .line = line);
                }
                for (std::size_t e = 0; e < sides.edgeTypes.size(); ++e) {
                    add(sides.edgeTypes[e], nodes_at(sides.edgePositions[e]));
                }
                return;
            }
        }
        std::vector<EdgeGeomType> types;
        std::vector<std::vector<unsigned int>> positions;
        get_edge_info(m_type, get_num_nodes(), types, positions);
        if (types.size() != positions.size()) {
            ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "Something went wrong in get_edge_info.",
                        .className = class_name_of(*this), .function = function, .line = line);
        }
        for (std::size_t e = 0; e < types.size(); ++e) {
            add(types[e], nodes_at(positions[e]));
        }
    }

private:
    std::unique_ptr<FaceList> build_faces(const std::vector<FaceGeomType>& types,
                                          const std::vector<std::vector<unsigned int>>& positions) const {
        auto faces = std::make_unique<FaceList>();
        faces->reserve(types.size());
        for (std::size_t f = 0; f < types.size() && f < positions.size(); ++f) {
            faces->push_back(std::make_unique<FaceTopology>(types[f], nodes_at(positions[f])));
        }
        return faces;
    }

    std::uint32_t m_localNumber = 0;
    std::uint32_t m_number = 0;
    std::uint16_t m_partition = 0;
    std::uint16_t m_domain = 0;
    GeomType m_type = static_cast<GeomType>(0);
    std::vector<NodeTopology*> m_connectivity;
    std::vector<Rotation> m_orientations;
    std::size_t m_hash;
    std::unique_ptr<FaceList> m_faces;
    std::unique_ptr<EdgeList> m_edges;
};

inline void ElementTopology::correct_element_connectivity_order() {
    const auto p = [this](unsigned int k) -> const std::vector<double>& {
        return m_connectivity[k]->get_coords();
    };
    // z component of the cross product of the x-y parts of a - b and c - d.
    const auto z2 = [&](unsigned int a, unsigned int b, unsigned int c, unsigned int d) {
        const double ax = p(a)[0] - p(b)[0];
        const double ay = p(a)[1] - p(b)[1];
        const double cx = p(c)[0] - p(d)[0];
        const double cy = p(c)[1] - p(d)[1];
        return ax * cy - cx * ay;
    };
    // ((Pa - Po) x (Pb - Po)) . (Pc - Po)
    const auto triple = [&](unsigned int o, unsigned int a, unsigned int b, unsigned int c) {
        return dot_product(cross_product(subtract_vec(p(a), p(o)), subtract_vec(p(b), p(o))),
                           subtract_vec(p(c), p(o)));
    };

    std::vector<unsigned int> order;
    bool reorder = false;
    switch (m_type) {
    case GeomType::T2D3N:
        reorder = z2(1, 0, 2, 1) < 0;
        order = {0, 2, 1};
        break;
    case GeomType::Q2D4N:
        reorder = z2(1, 0, 2, 1) < 0;
        order = {0, 3, 2, 1};
        break;
    case GeomType::T2D6N:
        reorder = z2(2, 0, 4, 2) < 0;
        order = {0, 5, 4, 3, 2, 1};
        break;
    case GeomType::Q2D8N:
        reorder = z2(2, 0, 4, 2) < 0;
        order = {0, 7, 6, 5, 4, 3, 2, 1};
        break;
    case GeomType::W3D15N:
        reorder = triple(0, 2, 4, 9) < 0;
        order = {0, 5, 4, 3, 2, 1, 6, 8, 7, 9, 14, 13, 12, 11, 10};
        break;
    case GeomType::H3D20N: {
        const auto& c = m_connectivity;
        const bool testA = c[12] != c[0] && c[2] != c[0] && c[6] != c[0] && triple(0, 2, 6, 12) < 0;
        reorder = testA || (c[16] != c[4] && triple(4, 6, 2, 16) < 0);
        order = {0, 7, 6, 5, 4, 3, 2, 1, 8, 11, 10, 9, 12, 19, 18, 17, 16, 15, 14, 13};
        break;
    }
    default:
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Unsupported geom type.");
    }
    if (reorder) {
        m_connectivity = nodes_at(order);
        clear_faces_and_edges();
    }
}

// The element of textile meshes: an ElementTopology with the seven tow values (all 0 at construction,
// so matrix elements carry defined values).
class FMElementTopology : public ElementTopology {
public:
    FMElementTopology() = default;
    FMElementTopology(const FMElementTopology&) = default;
    ~FMElementTopology() override = default;

    double get_parametric_tow_coord() const { return m_parametricTowCoord; }
    double get_natural_aspect_ratio() const { return m_naturalAspectRatio; }
    double get_elliptical_rotation() const { return m_ellipticalRotation; }
    double get_elliptical_variance() const { return m_ellipticalVariance; }
    double get_area() const { return m_area; }
    double get_fiber_vf() const { return m_fiberVf; }
    double get_min_boundary_angle() const { return m_minBoundaryAngle; }
    void set_parametric_tow_coord(const double& v) { m_parametricTowCoord = v; }
    void set_natural_aspect_ratio(const double& v) { m_naturalAspectRatio = v; }
    void set_elliptical_rotation(const double& v) { m_ellipticalRotation = v; }
    void set_elliptical_variance(const double& v) { m_ellipticalVariance = v; }
    void set_area(const double& v) { m_area = v; }
    void set_fiber_vf(const double& v) { m_fiberVf = v; }
    void set_min_boundary_angle(const double& v) { m_minBoundaryAngle = v; }

private:
    double m_parametricTowCoord = 0.0;
    double m_naturalAspectRatio = 0.0;
    double m_ellipticalRotation = 0.0;
    double m_ellipticalVariance = 0.0;
    double m_area = 0.0;
    double m_fiberVf = 0.0;
    double m_minBoundaryAngle = 0.0;
};

} // namespace OrvikMesh
