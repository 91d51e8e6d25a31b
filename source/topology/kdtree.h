// KD-tree adaptors of the mesh library:
//
// - KDTreeAdapter<Container, Point>: the dataset adaptor through which a nanoflann single-index
//   KD-tree sees a std::vector of object pointers as a set of points. The position of an object is
//   produced on demand by a coordinate getter (node coordinates, element or face centroids by
//   default, or any function the caller passes, such as the normal of a boundary face). The adaptor
//   owns neither the container nor the objects: the container must outlive the adaptor and any index
//   built on it, and must not change while the index is in use. Only the leading `dimension`
//   components of a position are reported (dimension -1 after construction: every component reads
//   0.0); distances are squared Euclidean over exactly three axes.
//   Set-up: adapter(&container, getter); adapter.set_dimension(3); KDTreeIndex<Adapter> index(3,
//   adapter, nanoflann::KDTreeSingleIndexAdaptorParams(10)); then findNeighbors / radiusSearch.
//
// - KDTreeNearestResult: the result slot of a search for the single nearest point
//   (index.findNeighbors(result.get_result_set(), query, params); then result.get_index()).
//   Not copyable: its result set points at its own fields.
//
// - NodeKDTree: a three-dimensional libkdtree++ tree of NodeTopology pointers (owns the tree, not
//   the nodes). Nodes with fewer than three coordinates are placed at 0 on the missing axes.
//   count_within_range counts the stored nodes in the closed axis-aligned box of half-width range
//   around a node (a box, not a sphere); find_nearest_node returns a stored node of smallest
//   Euclidean distance and throws ERR_LOGIC_GENERAL "The node tree is empty." on an empty tree.
//
// Everything lives in namespace OrvikMesh. None of the classes locks.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <kdtree++/kdtree.hpp>
#include <nanoflann.hpp>

#include "common/utility/orvikexception.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

namespace detail {

template <class T>
concept HasCoords = requires(const T& t) {
    { t.get_coords() } -> std::convertible_to<std::vector<double>>;
};

template <class T>
concept HasCentroid = requires(const T& t) {
    { t.get_centroid() } -> std::convertible_to<std::vector<double>>;
};

} // namespace detail

template <class Container, class Point = std::vector<double>>
class KDTreeAdapter {
public:
    using value_type = typename Container::value_type;
    using Getter = std::function<Point(const value_type&)>;

    // The default getter: a copy of the coordinates for nodes, the centroid for elements and faces.
    static Getter make_default_getter() {
        using Object = std::remove_cvref_t<decltype(*std::declval<value_type>())>;
        if constexpr (detail::HasCoords<Object>) {
            return [](const value_type& object) { return Point(object->get_coords()); };
        } else {
            static_assert(detail::HasCentroid<Object>,
                          "KDTreeAdapter needs a getter for objects without coordinates or a centroid");
            return [](const value_type& object) { return Point(object->get_centroid()); };
        }
    }

    explicit KDTreeAdapter(const Container* container, Getter getter = make_default_getter())
        : m_container(container), m_getter(std::move(getter)) {}

    void set_dimension(int dimension) { m_dimension = dimension; }
    int get_dimension() const { return m_dimension; }

    std::size_t kdtree_get_point_count() const { return m_container->size(); }

    // Component `axis` of the position of the object at index `idx`; 0.0 at or past the dimension.
    double kdtree_get_pt(std::size_t idx, int axis) const {
        if (axis >= m_dimension || axis < 0) {
            return 0.0;
        }
        const Point p = m_getter((*m_container)[idx]);
        return static_cast<std::size_t>(axis) < static_cast<std::size_t>(p.size()) ? p[axis] : 0.0;
    }

    // Squared Euclidean distance over three axes; components at or past the dimension count as 0.
    double kdtree_distance(const double* query, std::size_t idx, std::size_t /*size*/) const {
        const Point p = m_getter((*m_container)[idx]);
        double sum = 0.0;
        for (int k = 0; k < 3; ++k) {
            const double pk =
                (k < m_dimension && static_cast<std::size_t>(k) < static_cast<std::size_t>(p.size())) ? p[k]
                                                                                                      : 0.0;
            const double d = query[k] - pk;
            sum += d * d;
        }
        return sum;
    }

    // No bounding box is supplied: the tree computes it from the points.
    template <class BBox>
    bool kdtree_get_bbox(BBox& /*box*/) const {
        return false;
    }

private:
    const Container* m_container;
    Getter m_getter;
    int m_dimension = -1;
};

// The nanoflann index used with a KDTreeAdapter: squared Euclidean metric over doubles, three axes.
template <class Adapter>
using KDTreeIndex = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, Adapter>,
                                                        Adapter, 3, std::size_t>;

// Receives the single nearest point of a findNeighbors search.
class KDTreeNearestResult {
public:
    KDTreeNearestResult() : m_resultSet(1) { m_resultSet.init(&m_index, &m_distance); }
    KDTreeNearestResult(const KDTreeNearestResult&) = delete;
    KDTreeNearestResult& operator=(const KDTreeNearestResult&) = delete;

    // Container index of the nearest point of the last search (0 before any search).
    std::size_t get_index() const { return m_index; }
    // Its distance in the index's metric (squared); the largest double before a search.
    double get_distance() const { return m_distance; }
    nanoflann::KNNResultSet<double, std::size_t>& get_result_set() { return m_resultSet; }

private:
    std::size_t m_index = 0;
    double m_distance = std::numeric_limits<double>::max();
    nanoflann::KNNResultSet<double, std::size_t> m_resultSet;
};

// Coordinate k of a node, 0.0 at or past its dimension.
struct NodeKDTreeAccessor {
    using result_type = double;
    double operator()(const NodeTopology* node, std::size_t k) const {
        return k < node->get_dimension() ? node->get_coord(static_cast<unsigned int>(k)) : 0.0;
    }
};

namespace detail {
// The tree's node allocator: std::allocator plus the destroy member that libkdtree++ calls (C++20
// took it out of std::allocator).
template <class T>
struct KDTreeNodeAllocator : std::allocator<T> {
    KDTreeNodeAllocator() = default;
    template <class U>
    KDTreeNodeAllocator(const KDTreeNodeAllocator<U>&) noexcept {}
    template <class U>
    struct rebind {
        using other = KDTreeNodeAllocator<U>;
    };
    void destroy(T* p) { p->~T(); }
};
} // namespace detail

class NodeKDTree {
public:
    using Tree =
        KDTree::KDTree<3, NodeTopology*, NodeKDTreeAccessor, KDTree::squared_difference<double, double>,
                       std::less<double>, detail::KDTreeNodeAllocator<KDTree::_Node<NodeTopology*>>>;
    using iterator = Tree::iterator;
    using const_iterator = Tree::const_iterator;

    NodeKDTree() = default;

    iterator insert(NodeTopology* const& node) { return m_tree.insert(node); }

    const_iterator begin() const { return m_tree.begin(); }
    const_iterator end() const { return m_tree.end(); }
    std::size_t size() const { return m_tree.size(); }
    bool empty() const { return m_tree.empty(); }

    // Stored nodes with |coordinate - node's coordinate| <= range on each of the three axes.
    std::size_t count_within_range(NodeTopology* const& node, double range) const {
        return m_tree.count_within_range(node, range);
    }

    // A stored node of smallest Euclidean distance (over the three accessor axes) to the node.
    // Throws ERR_LOGIC_GENERAL "The node tree is empty." when nothing is stored.
    NodeTopology* find_nearest_node(NodeTopology* const& node) const {
        if (m_tree.empty()) {
            ORVIK_THROW(ERR_LOGIC_GENERAL, "The node tree is empty.");
        }
        const auto found = m_tree.find_nearest(node, std::numeric_limits<double>::max());
        if (found.first == m_tree.end()) {
            ORVIK_THROW(ERR_LOGIC_GENERAL, "The nearest node search found no node.");
        }
        return *found.first;
    }

private:
    Tree m_tree;
};

} // namespace OrvikMesh
