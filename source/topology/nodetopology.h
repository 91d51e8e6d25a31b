// NodeTopology: a mesh node (local number, mesh-wide number, partition id, coordinates) and the one
// node tolerance that every coordinate ordering of the mesh library reads.
//
// The tolerance is process-wide: 1e-12 at start-up. Code that changes it for the length of one
// operation uses ScopedNodeTolerance, which restores the old value on every exit, exceptions included.
// Work on threads that read it holds a NodeToleranceReaders guard while the threads run: a change
// of the value is refused meanwhile, so that every thread reads the value set before they started.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/utility/orvikexception.h"
#include "source/misc/utility.h"

namespace OrvikMesh {

class NodeTopology {
public:
    explicit NodeTopology(const std::vector<double>& coords) : m_coords(coords) {}
    explicit NodeTopology(std::vector<double>&& coords) : m_coords(std::move(coords)) {}
    NodeTopology(const NodeTopology&) = default;
    NodeTopology& operator=(const NodeTopology&) = default;

    std::uint32_t& get_local_number() { return m_localNumber; }
    const std::uint32_t& get_local_number() const { return m_localNumber; }
    std::uint32_t& get_number() { return m_number; }
    const std::uint32_t& get_number() const { return m_number; }
    std::uint16_t& get_partition() { return m_partition; }
    const std::uint16_t& get_partition() const { return m_partition; }
    std::vector<double>& get_coords() { return m_coords; }
    const std::vector<double>& get_coords() const { return m_coords; }

    void set_local_number(const std::uint32_t& value) { m_localNumber = value; }
    void set_number(const std::uint32_t& value) { m_number = value; }
    void set_partition(const std::uint16_t& value) { m_partition = value; }
    void set_coords(const std::vector<double>& coords) { m_coords = coords; }

    // Coordinate i; i must be below get_dimension().
    double& get_coord(unsigned int i) { return m_coords[i]; }
    const double& get_coord(unsigned int i) const { return m_coords[i]; }
    unsigned int get_dimension() const { return static_cast<unsigned int>(m_coords.size()); }

    // Entry k of the result is coordinate indices[k]; indices may repeat and come in any order.
    // Throws ERR_PARAMETER_INVALID_VALUE for an index at or past the dimension.
    std::vector<double> get_coords_at(const std::vector<unsigned int>& indices) const {
        std::vector<double> result;
        result.reserve(indices.size());
        for (const unsigned int i : indices) {
            if (i >= m_coords.size()) {
                ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Coordinate index out of range.");
            }
            result.push_back(m_coords[i]);
        }
        return result;
    }

    static double get_tolerance() { return s_tolerance; }
    // Sets the tolerance. Refuses a different value with ERR_GENERAL "The node tolerance cannot change
    // while worker threads read it." while a NodeToleranceReaders guard is alive (the value stays).
    static void set_tolerance(const double& tolerance) {
        if (tolerance != s_tolerance && s_readers.load() != 0) {
            ORVIK_THROW(ERR_GENERAL, "The node tolerance cannot change while worker threads read it.");
        }
        s_tolerance = tolerance;
    }

    // Tolerant lexicographic order of the coordinates (compare_coords with the node tolerance).
    bool operator<(const NodeTopology& other) const {
        return compare_coords(m_coords, other.m_coords, s_tolerance);
    }

    // Adds v component by component. Throws ERR_PARAMETER_WRONG_SIZE "Vector size mismatch." (the
    // coordinates unchanged) when the sizes differ.
    NodeTopology& operator+=(const std::vector<double>& v) {
        if (v.size() != m_coords.size()) {
            ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_WRONG_SIZE, "Vector size mismatch.",
                        .function = "operator +=");
        }
        for (std::size_t i = 0; i < v.size(); ++i) {
            m_coords[i] += v[i];
        }
        return *this;
    }

private:
    std::uint32_t m_localNumber = 0;
    std::uint32_t m_number = 0;
    std::uint16_t m_partition = 0;
    std::vector<double> m_coords;

    static inline double s_tolerance = 1e-12;
    static inline std::atomic<int> s_readers{0}; // NodeToleranceReaders alive

    friend class NodeToleranceReaders;
};

// Held by work whose threads read the node tolerance, for as long as they run: no change meanwhile.
class NodeToleranceReaders {
public:
    NodeToleranceReaders() { ++NodeTopology::s_readers; }
    ~NodeToleranceReaders() { --NodeTopology::s_readers; }
    NodeToleranceReaders(const NodeToleranceReaders&) = delete;
    NodeToleranceReaders& operator=(const NodeToleranceReaders&) = delete;
};

// Sets the node tolerance for the lifetime of the guard and restores the previous value on exit.
class ScopedNodeTolerance {
public:
    explicit ScopedNodeTolerance(double tolerance) : m_saved(NodeTopology::get_tolerance()) {
        NodeTopology::set_tolerance(tolerance);
    }
    ~ScopedNodeTolerance() { NodeTopology::set_tolerance(m_saved); }
    ScopedNodeTolerance(const ScopedNodeTolerance&) = delete;
    ScopedNodeTolerance& operator=(const ScopedNodeTolerance&) = delete;

private:
    double m_saved;
};

namespace detail {
// Connectivity hash: hash_vector of the node pointers sorted by address. Lists of up to 32 nodes
// (every element type) are sorted on the stack instead of in a heap copy; the value is the same.
inline std::size_t connectivity_hash(const std::vector<NodeTopology*>& connectivity) {
    constexpr std::size_t kInline = 32;
    const std::size_t n = connectivity.size();
    if (n > kInline) {
        std::vector<NodeTopology*> sorted = connectivity;
        std::sort(sorted.begin(), sorted.end());
        return hash_vector(sorted);
    }
    std::array<std::uintptr_t, kInline> sorted;
    for (std::size_t i = 0; i < n; ++i) {
        sorted[i] = reinterpret_cast<std::uintptr_t>(connectivity[i]);
    }
    // The two commonest lengths (tetrahedra) by a sorting network of compare-exchanges without branches,
    // the others by insertion sort: the lists are short.
    const auto exchange = [&sorted](std::size_t i, std::size_t j) {
        const std::uintptr_t a = sorted[i];
        const std::uintptr_t b = sorted[j];
        sorted[i] = std::min(a, b);
        sorted[j] = std::max(a, b);
    };
    // (Networks in layers of independent exchanges: 3 layers for 4 nodes, 8 for 10.)
    if (n == 4) {
        exchange(0, 1);
        exchange(2, 3);
        exchange(0, 2);
        exchange(1, 3);
        exchange(1, 2);
    } else if (n == 10) {
        exchange(0, 8);
        exchange(1, 9);
        exchange(2, 7);
        exchange(3, 5);
        exchange(4, 6);
        exchange(0, 2);
        exchange(1, 4);
        exchange(5, 8);
        exchange(7, 9);
        exchange(0, 3);
        exchange(2, 4);
        exchange(5, 7);
        exchange(6, 9);
        exchange(0, 1);
        exchange(3, 6);
        exchange(8, 9);
        exchange(1, 5);
        exchange(2, 3);
        exchange(4, 8);
        exchange(6, 7);
        exchange(1, 2);
        exchange(3, 5);
        exchange(4, 6);
        exchange(7, 8);
        exchange(2, 3);
        exchange(4, 5);
        exchange(6, 7);
        exchange(3, 4);
        exchange(5, 6);
    }
    for (std::size_t i = 1; n != 4 && n != 10 && i < n; ++i) {
        const std::uintptr_t v = sorted[i];
        std::size_t j = i;
        for (; j > 0 && v < sorted[j - 1]; --j) {
            sorted[j] = sorted[j - 1];
        }
        sorted[j] = v;
    }
    // The formula of hash_vector.
    std::uint64_t seed = n;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t h = orvik_detail::fnv1a_64(static_cast<std::uint64_t>(sorted[i]));
        seed ^= h + 0x9e3779b9ULL + (seed << 6) + (seed >> 2);
    }
    return static_cast<std::size_t>(seed);
}

// Mean of the node coordinates over the first node's dimension; empty for no nodes.
inline std::vector<double> centroid_of(const std::vector<NodeTopology*>& nodes) {
    if (nodes.empty()) {
        return {};
    }
    std::vector<double> c = nodes.front()->get_coords();
    for (std::size_t k = 1; k < nodes.size(); ++k) {
        const auto& x = nodes[k]->get_coords();
        for (std::size_t i = 0; i < c.size(); ++i) {
            c[i] += x[i];
        }
    }
    for (double& v : c) {
        v /= static_cast<double>(nodes.size());
    }
    return c;
}
} // namespace detail

} // namespace OrvikMesh
