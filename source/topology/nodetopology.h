// NodeTopology: a mesh node (local number, mesh-wide number, partition id, coordinates) and the one
// node tolerance that every coordinate ordering of the mesh library reads.
//
// The tolerance is process-wide: 1e-12 at start-up. Code that needs another value for the length of one
// operation sets it with ScopedNodeTolerance, which restores the old value on every exit, exceptions
// included, so that the operation leaves no state behind for the next. Work on threads that read it holds
// a NodeToleranceReaders guard while the threads run: a change of the value is refused meanwhile, so that
// every thread reads the value set before they started.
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
    // Setting the value it has changes nothing, readers or not.
    static void set_tolerance(const double& tolerance) {
        if (tolerance == s_tolerance) {
            return;
        }
        if (s_readers.load() != 0) {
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
    friend class ScopedNodeTolerance;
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
// The constructor sets the value as set_tolerance does: while a NodeToleranceReaders guard is alive only
// the value in force is accepted, and a refused guard is never made. The destructor puts back
// the value found by the constructor without that check and never throws: it undoes the guard's own
// change, and a destructor that threw (while an exception unwinds, or at all: destructors are noexcept)
// would end the process. The rule that makes this safe: readers that began within the guard's lifetime
// end before it does, which work declared after the guard in the same or an inner scope does by itself;
// guards end in the reverse order of their starts. Readers that were alive when the guard began find
// the value unchanged throughout (the guard could only set the value in force, and restores nothing).
class ScopedNodeTolerance {
public:
    explicit ScopedNodeTolerance(double tolerance) : m_saved(NodeTopology::get_tolerance()) {
        NodeTopology::set_tolerance(tolerance);
    }
    ~ScopedNodeTolerance() noexcept {
        // Written only when it differs: a value that did not change is not written under the readers.
        if (NodeTopology::s_tolerance != m_saved) {
            NodeTopology::s_tolerance = m_saved;
        }
    }
    ScopedNodeTolerance(const ScopedNodeTolerance&) = delete;
    ScopedNodeTolerance& operator=(const ScopedNodeTolerance&) = delete;

private:
    double m_saved;
};

} // namespace OrvikMesh
