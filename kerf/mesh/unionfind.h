// UnionFind: the boolean engine's disjoint sets over the numbers 0 .. n-1, with which the boolean
// classification groups triangles into connected pieces.
//
// - find(i) returns the root of i's set and then makes that root the parent of i: only the queried
//   element is re-pointed, not the rest of its path.
// - unite(i, j) merges the sets of i and j and returns the root of the merged set: the root of higher
//   rank wins; on equal ranks the root of the first argument's set wins and its rank grows by one.
//   Two elements already in one set: their root, nothing changes.
// - Elements must be below n; nothing checks them.
// The result depends on the order of the calls only, never on memory addresses.
#pragma once

#include <cstdint>
#include <vector>

namespace OrvikKerf {

class UnionFind {
public:
    // n singleton sets: every element is its own parent, with rank 0.
    explicit UnionFind(std::uint32_t n);

    std::uint32_t find(std::uint32_t i);
    std::uint32_t unite(std::uint32_t i, std::uint32_t j);

    // Per element: its parent (itself for a root) and its rank (meaningful for roots).
    std::vector<std::uint32_t> parent;
    std::vector<std::uint32_t> setRank;
};

} // namespace OrvikKerf
