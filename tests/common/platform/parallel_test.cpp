#include "common/platform/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace parallel_test {

using OrvikPlatform::parallel_for;
using OrvikPlatform::ScopedThisThreadAlone;
using OrvikPlatform::ScopedThreadBudget;

// Every part runs exactly once, at any budget and part count; with a budget of 1 on the calling thread,
// in order.
TEST(ParallelFor, RunsEveryPartOnceAtAnyBudget) {
    for (const std::size_t budget : {1, 2, 3, 8}) {
        const ScopedThreadBudget scope(budget);
        for (const std::size_t parts : {0, 1, 2, 7, 100}) {
            std::vector<std::atomic<int>> runs(parts);
            std::mutex mutex;
            std::vector<std::size_t> order;
            std::set<std::thread::id> threads;
            parallel_for(parts, [&](std::size_t part) {
                ++runs[part];
                const std::lock_guard lock(mutex);
                order.push_back(part);
                threads.insert(std::this_thread::get_id());
            });
            for (std::size_t part = 0; part < parts; ++part) {
                EXPECT_EQ(runs[part].load(), 1)
                    << "budget " << budget << ", part " << part << " of " << parts;
            }
            EXPECT_LE(threads.size(), budget);
            if (budget == 1) {
                std::vector<std::size_t> inOrder(parts);
                for (std::size_t part = 0; part < parts; ++part) {
                    inOrder[part] = part;
                }
                EXPECT_EQ(order, inOrder);
                if (parts != 0) {
                    EXPECT_EQ(*threads.begin(), std::this_thread::get_id());
                }
            }
        }
    }
}

// The failure of the lowest failing part is rethrown once every part has run, whichever thread met it.
TEST(ParallelFor, RethrowsTheLowestFailureAfterEveryPart) {
    for (const std::size_t budget : {1, 4}) {
        const ScopedThreadBudget scope(budget);
        std::atomic<int> ran{0};
        try {
            parallel_for(40, [&](std::size_t part) {
                ++ran;
                if (part == 31 || part == 9 || part == 17) {
                    throw std::runtime_error("part " + std::to_string(part));
                }
            });
            ADD_FAILURE() << "no failure rethrown at budget " << budget;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "part 9") << "budget " << budget;
        }
        EXPECT_EQ(ran.load(), 40) << "budget " << budget;
    }
}

// Parts of a loop over items: one below two parts' worth or at a budget of 1, otherwise whole parts of
// at least the minimum up to the most asked for; the ranges cover the items once, in order.
TEST(ParallelFor, CutsItemsIntoPartsOfTheMinimumSize) {
    struct Case {
        std::size_t budget, minItems, items, maxParts, parts;
    };
    const Case cases[] = {
        {8, 100, 0, 0, 1},      {8, 100, 199, 0, 1},     {8, 100, 200, 0, 2},
        {8, 100, 799, 0, 7},    {8, 100, 100000, 0, 8},  {8, 100, 100000, 64, 64},
        {8, 100, 100000, 1, 1}, {1, 100, 100000, 64, 1}, {3, 1, 2, 0, 2},
    };
    for (const Case& c : cases) {
        const ScopedThreadBudget scope(c.budget, c.minItems);
        const std::size_t parts = OrvikPlatform::parts_for(c.items, c.maxParts);
        EXPECT_EQ(parts, c.parts) << c.items << " items, budget " << c.budget << ", at most " << c.maxParts;
        std::vector<int> covered(c.items);
        std::size_t next = 0;
        for (std::size_t part = 0; part < parts; ++part) {
            const auto [begin, end] = OrvikPlatform::part_range(c.items, parts, part);
            EXPECT_EQ(begin, next);
            EXPECT_LE(end - begin, c.items / parts + 1);
            for (std::size_t i = begin; i < end; ++i) {
                ++covered[i];
            }
            next = end;
        }
        EXPECT_EQ(next, c.items);
        EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), static_cast<std::ptrdiff_t>(c.items));
    }
}

// Parts that hold memory of their own run at most four at once, never more than the budget allows.
TEST(ParallelFor, HeldPartsFollowTheBudgetUpToFour) {
    for (const auto& [budget, held] : {std::pair<std::size_t, std::size_t>{1, 1}, {2, 2}, {4, 4}, {64, 4}}) {
        const ScopedThreadBudget scope(budget);
        EXPECT_EQ(OrvikPlatform::held_parts(), held) << "budget " << budget;
    }
    const ScopedThreadBudget scope(8);
    const ScopedThisThreadAlone alone;
    EXPECT_EQ(OrvikPlatform::held_parts(), 1U);
}

// The scoped budget restores what it found; 0 means the defaults.
TEST(ParallelFor, ScopedBudgetRestoresTheValues) {
    const std::size_t budget = OrvikPlatform::thread_budget();
    const std::size_t minItems = OrvikPlatform::min_part_items();
    {
        const ScopedThreadBudget one(1, 7);
        EXPECT_EQ(OrvikPlatform::thread_budget(), 1U);
        EXPECT_EQ(OrvikPlatform::min_part_items(), 7U);
        {
            const ScopedThreadBudget inner(0);
            EXPECT_GE(OrvikPlatform::thread_budget(), 1U);
            EXPECT_EQ(OrvikPlatform::min_part_items(), 7U);
        }
        EXPECT_EQ(OrvikPlatform::thread_budget(), 1U);
    }
    EXPECT_EQ(OrvikPlatform::thread_budget(), budget);
    EXPECT_EQ(OrvikPlatform::min_part_items(), minItems);
}

// A thread that holds ScopedThisThreadAlone runs its loops alone and in order; another thread keeps the
// budget meanwhile.
TEST(ParallelFor, ThisThreadAloneRunsItsLoopsOnIt) {
    const ScopedThreadBudget scope(4);
    const ScopedThisThreadAlone alone;
    EXPECT_EQ(OrvikPlatform::thread_budget(), 1U);
    std::set<std::thread::id> threads;
    std::vector<std::size_t> order;
    parallel_for(20, [&](std::size_t part) {
        threads.insert(std::this_thread::get_id());
        order.push_back(part);
    });
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(order.size(), 20U);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    std::size_t elsewhere = 0;
    std::thread([&elsewhere] { elsewhere = OrvikPlatform::thread_budget(); }).join();
    EXPECT_EQ(elsewhere, 4U);
    { const ScopedThisThreadAlone nested; }
    EXPECT_EQ(OrvikPlatform::thread_budget(), 1U);
}

} // namespace parallel_test
