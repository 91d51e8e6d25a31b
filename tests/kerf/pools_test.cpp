// BlockPool and ObjectPool: block sizes and growth points, reuse order, reset and clear, walk orders.
#include "kerf/blockpool.h"
#include "kerf/objectpool.h"
#include "kerf/shortvec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using OrvikKerf::BlockPool;
using OrvikKerf::ObjectPool;

struct Record {
    double value[3];
};

TEST(KerfBlockPool, FirstBlockSize) {
    const struct {
        std::int32_t requested, expected;
    } cases[] = {{0, 2}, {1, 2}, {-5, 2}, {2, 2}, {3, 3}, {10, 10}};
    for (const auto& c : cases) {
        BlockPool<Record> pool(c.requested);
        EXPECT_EQ(pool.blockSizes(), std::vector<std::int32_t>{c.expected}) << c.requested;
    }
    static_assert(BlockPool<Record>::MIN_BLOCKS == 2);
}

TEST(KerfBlockPool, GrowthPointsAndAddressOrder) {
    BlockPool<Record> pool(10);
    std::vector<Record*> items;
    // After allocation k (1-based), the pool owns these blocks, newest first.
    const struct {
        std::size_t allocations;
        std::vector<std::int32_t> blocks;
    } points[] = {
        {10, {10}},         {11, {20, 10}},     {30, {20, 10}},
        {31, {40, 20, 10}}, {70, {40, 20, 10}}, {71, {80, 40, 20, 10}},
    };
    for (const auto& point : points) {
        while (items.size() < point.allocations) {
            items.push_back(pool.allocate());
            ASSERT_NE(items.back(), nullptr);
        }
        EXPECT_EQ(pool.blockSizes(), point.blocks) << point.allocations;
    }
    // Within a block the items come in address order, one item apart.
    const auto itemStride = [](Record* a, Record* b) {
        return reinterpret_cast<std::uintptr_t>(b) - reinterpret_cast<std::uintptr_t>(a);
    };
    for (const auto& range : {std::pair{0, 10}, std::pair{10, 30}, std::pair{30, 70}}) {
        for (int i = range.first + 1; i < range.second; ++i) {
            EXPECT_EQ(itemStride(items[i - 1], items[i]), sizeof(Record)) << i;
        }
    }
    EXPECT_EQ(itemStride(items[70], pool.allocate()), sizeof(Record)); // 72nd: second item of the 80 block
}

TEST(KerfBlockPool, ReleaseIsLastInFirstOut) {
    BlockPool<Record> pool(10);
    Record* a = pool.allocate();
    Record* b = pool.allocate();
    Record* c = pool.allocate();
    pool.release(a);
    EXPECT_EQ(pool.allocate(), a);
    pool.release(b);
    pool.release(c);
    EXPECT_EQ(pool.allocate(), c);
    EXPECT_EQ(pool.allocate(), b);
    pool.release(nullptr); // ignored: the free list is unchanged
    Record* d = pool.allocate();
    EXPECT_EQ(d, c + 1);
}

TEST(KerfBlockPool, ItemHoldsTheFreeListLinkForSmallTypes) {
    BlockPool<std::uint8_t> pool(4);
    std::uint8_t* a = pool.allocate();
    std::uint8_t* b = pool.allocate();
    EXPECT_GE(static_cast<std::size_t>(b - a), sizeof(void*));
    pool.release(a);
    pool.release(b);
    EXPECT_EQ(pool.allocate(), b);
    EXPECT_EQ(pool.allocate(), a);
}

TEST(KerfBlockPool, ResetUsesOldestMemoryFirstAndAddsNoBlockUntilAllUsed) {
    BlockPool<Record> pool(10);
    std::vector<Record*> first;
    for (int i = 0; i < 31; ++i) {
        first.push_back(pool.allocate()); // blocks of 10, 20 and 40
    }
    pool.release(first[15]);
    pool.reset();
    const std::vector<std::int32_t> blocks = {40, 20, 10};
    EXPECT_EQ(pool.blockSizes(), blocks);
    // Oldest block in address order, then the block of 20, then the block of 40.
    std::vector<Record*> again;
    for (int i = 0; i < 70; ++i) {
        again.push_back(pool.allocate());
        EXPECT_EQ(pool.blockSizes(), blocks) << "allocation " << i + 1;
    }
    for (int i = 0; i < 31; ++i) {
        EXPECT_EQ(again[i], first[i]) << i;
    }
    for (int i = 31; i < 70; ++i) {
        EXPECT_EQ(again[i], again[i - 1] + 1) << i;
    }
    pool.allocate();
    EXPECT_EQ(pool.blockSizes(), (std::vector<std::int32_t>{80, 40, 20, 10}));
}

// ---- ObjectPool ----

// Counts its constructions and destructions and logs destructions by name.
struct Tracked {
    static inline int alive = 0;
    static inline std::string destroyed;
    char name = '?';
    Tracked() { ++alive; }
    ~Tracked() {
        --alive;
        destroyed += name;
    }
};

// A type without a constructor of its own starts zeroed, its short vector empty.
struct Plain {
    int number;
    double value;
    Plain* link;
    OrvikKerf::ShortVec<Plain*, 2> list;
};

std::string walk(ObjectPool<Tracked>& pool) {
    std::string order;
    pool.forEach([&](Tracked* t) { order += t->name; });
    return order;
}

TEST(KerfObjectPool, WalkIsNewestFirstAndSurvivesDestroy) {
    Tracked::alive = 0;
    Tracked::destroyed.clear();
    {
        ObjectPool<Tracked> pool(10);
        Tracked* a = pool.create();
        a->name = 'A';
        Tracked* b = pool.create();
        b->name = 'B';
        Tracked* c = pool.create();
        c->name = 'C';
        EXPECT_EQ(pool.size(), 3u);
        EXPECT_EQ(walk(pool), "CBA");
        pool.destroy(b);
        EXPECT_EQ(Tracked::destroyed, "B");
        EXPECT_EQ(walk(pool), "CA");
        pool.destroy(c);
        EXPECT_EQ(walk(pool), "A");
        pool.destroy(nullptr);
        EXPECT_EQ(pool.size(), 1u);
        // The freed node comes back first.
        Tracked* d = pool.create();
        EXPECT_EQ(d, c);
        d->name = 'D';
        Tracked* e = pool.create();
        EXPECT_EQ(e, b);
        e->name = 'E';
        EXPECT_EQ(walk(pool), "EDA");
        EXPECT_EQ(pool.size(), 3u);
        EXPECT_EQ(Tracked::alive, 3);
        Tracked::destroyed.clear();
    }
    // The pool's destruction destroys the live objects, newest first.
    EXPECT_EQ(Tracked::destroyed, "EDA");
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(KerfObjectPool, VisitorMayCreateWithoutVisitingThem) {
    ObjectPool<Tracked> pool(2);
    for (const char name : std::string("abc")) {
        pool.create()->name = name;
    }
    std::string seen;
    pool.forEach([&](Tracked* t) {
        seen += t->name;
        Tracked* added = pool.create();
        added->name = static_cast<char>(t->name - 'a' + 'A');
    });
    EXPECT_EQ(seen, "cba");
    EXPECT_EQ(walk(pool), "ABCcba");
    // Collect, then destroy after the walk.
    std::vector<Tracked*> upper;
    pool.forEach([&](Tracked* t) {
        if (t->name < 'a') {
            upper.push_back(t);
        }
    });
    for (Tracked* t : upper) {
        pool.destroy(t);
    }
    EXPECT_EQ(walk(pool), "cba");
}

TEST(KerfObjectPool, ClearDestroysEachOnceAndReusesOldestMemory) {
    Tracked::alive = 0;
    Tracked::destroyed.clear();
    ObjectPool<Tracked> pool(10);
    std::vector<Tracked*> made;
    for (int i = 0; i < 25; ++i) { // a second block of 20
        made.push_back(pool.create());
        made.back()->name = static_cast<char>('a' + i);
    }
    pool.destroy(made[3]);
    Tracked::destroyed.clear();
    pool.clear();
    EXPECT_EQ(Tracked::destroyed, "yxwvutsrqponmlkjihgfecba"); // newest first, d was gone already
    EXPECT_EQ(Tracked::alive, 0);
    EXPECT_EQ(pool.size(), 0u);
    EXPECT_EQ(walk(pool), "");
    EXPECT_EQ(pool.create(), made[0]); // the first item of the oldest block
    EXPECT_EQ(pool.create(), made[1]);
    EXPECT_EQ(pool.size(), 2u);
}

TEST(KerfObjectPool, TypeWithoutConstructorStartsZeroed) {
    ObjectPool<Plain> pool(10);
    // Dirty the memory first, so that zeros are the pool's doing.
    Plain* first = pool.create();
    first->number = 7;
    first->value = 2.5;
    first->link = first;
    first->list.pushBack(first);
    pool.destroy(first);
    Plain* p = pool.create();
    ASSERT_EQ(p, first);
    EXPECT_EQ(p->number, 0);
    EXPECT_EQ(p->value, 0.0);
    EXPECT_EQ(p->link, nullptr);
    EXPECT_EQ(p->list.size(), 0u);
    EXPECT_EQ(p->list.capacity(), 2u);
}

// destroy runs the destructor of the actual type where T has a virtual destructor.
struct Base {
    virtual ~Base() { Tracked::destroyed += 'b'; }
};
struct Derived : Base {
    ~Derived() override { Tracked::destroyed += 'd'; }
};

TEST(KerfObjectPool, DestroyRunsVirtualDestructor) {
    Tracked::destroyed.clear();
    ObjectPool<Derived> pool(10);
    Derived* d = pool.create();
    pool.destroy(d);
    EXPECT_EQ(Tracked::destroyed, "db");
}

} // namespace
