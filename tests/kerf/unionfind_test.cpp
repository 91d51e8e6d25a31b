// UnionFind: the roots it returns, who wins a tie of ranks, and that find re-points only the element
// it was asked about.
#include "kerf/mesh/unionfind.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using OrvikKerf::UnionFind;
using Ids = std::vector<std::uint32_t>;

TEST(KerfUnionFind, StartsWithSingletons) {
    UnionFind sets(4);
    EXPECT_EQ(sets.parent, (Ids{0, 1, 2, 3}));
    EXPECT_EQ(sets.setRank, (Ids{0, 0, 0, 0}));
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sets.find(i), i);
    }
    EXPECT_TRUE(UnionFind(0).parent.empty());
}

// Each row: a sequence of unions, each with the root it must return, then the parents and ranks.
TEST(KerfUnionFind, UniteReturnsTheRootOfTheMergedSet) {
    struct Step {
        std::uint32_t i;
        std::uint32_t j;
        std::uint32_t root;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Ids parent;
        Ids rank;
    };
    const Case cases[] = {
        {"equal ranks: the first argument's root wins", {{3, 1, 3}}, {0, 3, 2, 3}, {0, 0, 0, 1}},
        {"equal ranks, reversed arguments", {{1, 3, 1}}, {0, 1, 2, 1}, {0, 1, 0, 0}},
        {"higher rank wins as second argument", {{0, 1, 0}, {2, 1, 0}}, {0, 0, 0, 3}, {1, 0, 0, 0}},
        {"higher rank wins as first argument", {{0, 1, 0}, {1, 3, 0}}, {0, 0, 2, 0}, {1, 0, 0, 0}},
        {"two pairs of rank 1: the first argument's root",
         {{0, 1, 0}, {2, 3, 2}, {3, 1, 2}},
         {2, 0, 2, 2},
         {1, 0, 2, 0}},
        {"already in one set: the root, nothing changes",
         {{0, 1, 0}, {1, 0, 0}, {0, 1, 0}},
         {0, 0, 2, 3},
         {1, 0, 0, 0}},
        {"an element with itself", {{2, 2, 2}}, {0, 1, 2, 3}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UnionFind sets(4);
        for (const Step& step : c.steps) {
            EXPECT_EQ(sets.unite(step.i, step.j), step.root) << step.i << " with " << step.j;
        }
        EXPECT_EQ(sets.parent, c.parent);
        EXPECT_EQ(sets.setRank, c.rank);
    }
}

// A chain 0 <- 1 <- 2 <- 3 (each parent set by hand): find(3) re-points 3 alone.
TEST(KerfUnionFind, FindRepointsOnlyTheQueriedElement) {
    UnionFind sets(5);
    sets.parent = {0, 0, 1, 2, 4};
    EXPECT_EQ(sets.find(3), 0u);
    EXPECT_EQ(sets.parent, (Ids{0, 0, 1, 0, 4}));
    EXPECT_EQ(sets.find(2), 0u);
    EXPECT_EQ(sets.parent, (Ids{0, 0, 0, 0, 4}));
    EXPECT_EQ(sets.find(4), 4u);
    EXPECT_EQ(sets.parent, (Ids{0, 0, 0, 0, 4}));

    // Uniting two elements already in one set through a deep chain changes no set and no rank.
    sets.parent = {0, 0, 1, 2, 4};
    sets.setRank = {3, 0, 0, 0, 0};
    EXPECT_EQ(sets.unite(3, 2), 0u);
    EXPECT_EQ(sets.setRank, (Ids{3, 0, 0, 0, 0}));
    EXPECT_EQ(sets.parent, (Ids{0, 0, 0, 0, 4}));
}

// Random unions against a plain labelling of the sets (fixed seed, printed on failure).
TEST(KerfUnionFind, RandomUnionsGroupLikeAPlainLabelling) {
    for (std::uint32_t seed = 1; seed <= 5; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const std::uint32_t n = 60;
        UnionFind sets(n);
        Ids label(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            label[i] = i;
        }
        for (int step = 0; step < 80; ++step) {
            const std::uint32_t i = random() % n;
            const std::uint32_t j = random() % n;
            const std::uint32_t root = sets.unite(i, j);
            EXPECT_EQ(sets.parent[root], root);
            const std::uint32_t from = label[j];
            const std::uint32_t to = label[i];
            for (auto& l : label) {
                if (l == from) {
                    l = to;
                }
            }
            for (std::uint32_t a = 0; a < n; ++a) {
                EXPECT_EQ(sets.find(a) == sets.find(i), label[a] == label[i]) << "element " << a;
            }
        }
    }
}

} // namespace
