// The mesh's object pools and entry arenas.
#include <gtest/gtest.h>

#include <array>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "source/topology/mesh.h"

using namespace OrvikMesh;

namespace {

// Objects made in a pool keep their addresses and values while the pool grows over many chunks,
// a destroyed object's slot serves a later object (except under AddressSanitizer, which keeps freed
// slots poisoned), and a constructor that throws leaves the pool usable.
TEST(ObjectPoolTest, ObjectsStayPutAndSlotsAreReused) {
    struct Item {
        explicit Item(int v) : value(v), coords(3, double(v)) {
            if (v < 0) {
                throw std::runtime_error("negative");
            }
        }
        int value;
        std::vector<double> coords;
    };
    ObjectPool<Item> pool;
    std::vector<Item*> items;
    for (int i = 0; i < 20000; ++i) {
        items.push_back(pool.create(i));
    }
    EXPECT_EQ(std::set<Item*>(items.begin(), items.end()).size(), items.size());
    for (int i = 0; i < 20000; ++i) {
        ASSERT_EQ(items[i]->value, i);
        ASSERT_EQ(items[i]->coords, std::vector<double>(3, double(i)));
    }
    const std::size_t capacity = pool.capacity();
    EXPECT_GE(capacity, 20000u);
    EXPECT_THROW(pool.create(-1), std::runtime_error);
    Item* reused = items[123];
    pool.destroy(items[123]);
    Item* again = pool.create(7);
    EXPECT_EQ(again->value, 7);
#if !defined(ORVIK_POOL_ASAN)
    EXPECT_EQ(again, reused);
#else
    (void)reused;
#endif
    items[123] = again;
    for (Item* item : items) {
        pool.destroy(item);
    }
}

// Containers on an entry arena: a move takes the arena along (entries stay put), copies and arrays
// take the heap and outlive the arena, and objects of every size class or above them come back intact.
TEST(ObjectPoolTest, ArenaContainersMoveWithTheArenaAndCopiesTakeTheHeap) {
    using IntList = std::list<int, PoolAllocator<int>>;
    IntList copy;
    std::vector<int, PoolAllocator<int>> array;
    {
        auto arena = std::make_unique<EntryArena>();
        IntList list{PoolAllocator<int>(arena.get())};
        for (int i = 0; i < 5000; ++i) {
            list.push_back(i);
        }
        const int* third = &*std::next(list.begin(), 2);
        IntList moved;
        moved = std::move(list);
        EXPECT_EQ(moved.get_allocator().arena(), arena.get());
        EXPECT_EQ(&*std::next(moved.begin(), 2), third);
        const IntList constructed(moved);
        EXPECT_EQ(constructed.get_allocator().arena(), nullptr);
        copy = moved;
        array =
            std::vector<int, PoolAllocator<int>>(moved.begin(), moved.end(), PoolAllocator<int>(arena.get()));
        // Sizes across the classes and above them.
        std::map<int, std::string, std::less<int>, PoolAllocator<std::pair<const int, std::string>>> texts{
            PoolAllocator<std::pair<const int, std::string>>(arena.get())};
        using Big = std::array<double, 40>;
        std::list<Big, PoolAllocator<Big>> bigs{PoolAllocator<Big>(arena.get())};
        for (int i = 0; i < 300; ++i) {
            texts.emplace(i, std::string(std::size_t(i % 50), 'x'));
            bigs.push_back(Big{});
            bigs.back().fill(double(i));
        }
        for (int i = 0; i < 300; i += 2) {
            texts.erase(i);
        }
        for (int i = 300; i < 450; ++i) {
            texts.emplace(i, std::string(std::size_t(i % 50), 'y'));
        }
        ASSERT_EQ(texts.size(), 300u);
        EXPECT_EQ(texts.at(449), std::string(49, 'y'));
        EXPECT_EQ(texts.at(299), std::string(49, 'x'));
        EXPECT_EQ(bigs.back()[39], 299.0);
        moved.clear();
        EXPECT_EQ(array.get_allocator().arena(), arena.get());
        array = std::vector<int, PoolAllocator<int>>(array.begin(), array.end()); // onto the heap
    }
    ASSERT_EQ(copy.size(), 5000u);
    EXPECT_EQ(copy.back(), 4999);
    ASSERT_EQ(array.size(), 5000u);
    EXPECT_EQ(array[4321], 4321);
}

} // namespace
