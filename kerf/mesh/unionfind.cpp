/*
 * Links sets through their roots: unite first asks find for both roots, and the link and rank it
 * then changes belong to those roots.
 */
#include "kerf/mesh/unionfind.h"

#include <numeric>

namespace OrvikKerf {

UnionFind::UnionFind(std::uint32_t n) : parent(n), setRank(n, 0) {
    std::iota(parent.begin(), parent.end(), 0u);
}

std::uint32_t UnionFind::find(std::uint32_t i) {
    std::uint32_t root = i;
    while (parent[root] != root) {
        root = parent[root];
    }
    // With parents 3 to 2, 2 to 1 and 1 to 0, find(3) re-points 3 to 0 while 2 keeps 1.
    parent[i] = root;
    return root;
}

std::uint32_t UnionFind::unite(std::uint32_t i, std::uint32_t j) {
    const std::uint32_t ri = find(i);
    const std::uint32_t rj = find(j);
    if (ri == rj) {
        return ri;
    }
    if (setRank[ri] > setRank[rj]) {
        parent[rj] = ri;
        return ri;
    }
    if (setRank[ri] < setRank[rj]) {
        parent[ri] = rj;
        return rj;
    }
    parent[rj] = ri;
    ++setRank[ri];
    return ri;
}

} // namespace OrvikKerf
