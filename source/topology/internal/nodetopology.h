// Internals of the mesh objects (nodetopology.h): the connectivity hash and the centroid of a node
// list. Included by edgetopology.h, facetopology.h and elementtopology.h, whose inline members use them,
// and by tests.
#pragma once

#include "source/topology/nodetopology.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace OrvikMesh {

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
