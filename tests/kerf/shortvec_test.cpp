// ShortVec: pool items and heap storage, capacities, element lifetimes, eraseValue, nested vectors.
#include "kerf/shortvec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using OrvikKerf::ShortVec;

// An element that logs what happens to it: "c1" construction, "k1" copy, "a1" assignment, "d1"
// destruction (with its value).
struct Logged {
    static inline std::string log;
    int value = 0;
    Logged() { log += "c" + std::to_string(value) + " "; }
    explicit Logged(int v) : value(v) {}
    Logged(const Logged& other) : value(other.value) { log += "k" + std::to_string(value) + " "; }
    Logged& operator=(const Logged& other) {
        value = other.value;
        log += "a" + std::to_string(value) + " ";
        return *this;
    }
    ~Logged() { log += "d" + std::to_string(value) + " "; }
};

template <class T, std::uint32_t N>
std::vector<T> items(const ShortVec<T, N>& v) {
    return std::vector<T>(v.begin(), v.end());
}

struct Tri {
    int id;
};

TEST(KerfShortVec, EmptyVectorHoldsOnePoolItem) {
    const Tri* first = nullptr;
    {
        ShortVec<Tri*, 8> v;
        EXPECT_EQ(v.size(), 0u);
        EXPECT_EQ(v.capacity(), 8u);
        ASSERT_NE(v.begin(), nullptr);
        EXPECT_EQ(v.begin(), v.end());
        first = reinterpret_cast<const Tri*>(v.begin());
    }
    // The item went back to the pool of (Tri*, 8) and is the next one handed out.
    ShortVec<Tri*, 8> w(3);
    EXPECT_EQ(reinterpret_cast<const Tri*>(w.begin()), first);
    EXPECT_EQ(items(w), (std::vector<Tri*>{nullptr, nullptr, nullptr}));
}

TEST(KerfShortVec, CapacitiesWhileAppending) {
    // Capacity after each size, appending one by one: N, then max(n, 2N), then doubling.
    const struct {
        std::uint32_t initial; // count given to the constructor
        std::uint32_t finalSize;
        std::vector<std::uint32_t> capacities; // capacity at sizes initial+1 .. finalSize
    } cases[] = {
        {0, 3, {8, 8, 8}},
        {0, 10, {8, 8, 8, 8, 8, 8, 8, 8, 16, 16}},
        {8, 17, {16, 16, 16, 16, 16, 16, 16, 16, 32}},
        {9, 10, {18}}, // a count of 9 gets exactly 9 elements on the heap
        {16, 33, {32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 64}},
    };
    for (const auto& c : cases) {
        ShortVec<Tri*, 8> v(c.initial);
        EXPECT_EQ(v.capacity(), std::max<std::uint32_t>(c.initial, 8u)) << c.initial;
        for (std::uint32_t size = c.initial + 1; size <= c.finalSize; ++size) {
            Tri* const marker = reinterpret_cast<Tri*>(static_cast<std::uintptr_t>(size * 16));
            Tri** const appended = &v.pushBack(marker);
            EXPECT_EQ(appended, v.end() - 1);
            EXPECT_EQ(v.size(), size);
            EXPECT_EQ(v.capacity(), c.capacities[size - c.initial - 1]) << c.initial << " at size " << size;
        }
        for (std::uint32_t i = 0; i < v.size(); ++i) {
            const auto expected = i < c.initial ? 0u : (i + 1) * 16u;
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v[i]), expected) << i;
        }
    }
    ShortVec<std::uint32_t, 2> two;
    for (std::uint32_t i = 0; i < 5; ++i) {
        two.pushBack(i);
    }
    EXPECT_EQ(two.capacity(), 8u); // 2, 4, 8
    EXPECT_EQ(items(two), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
}

TEST(KerfShortVec, LeavingThePoolItemCopiesDestroysAndReturnsIt) {
    Logged::log.clear();
    ShortVec<Logged, 8> v;
    for (int i = 1; i <= 8; ++i) {
        v.pushBack(Logged(i));
    }
    const void* poolItem = v.begin();
    Logged::log.clear();
    v.pushBack(Logged(9));
    // The eight are copied into the new storage in order, then destroyed in order; then the ninth.
    EXPECT_EQ(Logged::log, "k1 k2 k3 k4 k5 k6 k7 k8 d1 d2 d3 d4 d5 d6 d7 d8 k9 d9 ");
    EXPECT_EQ(v.capacity(), 16u);
    EXPECT_NE(static_cast<const void*>(v.begin()), poolItem);
    ShortVec<Logged, 8> next;
    EXPECT_EQ(static_cast<const void*>(next.begin()), poolItem); // the item is back in its pool
    for (std::uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(v[i].value, static_cast<int>(i + 1));
    }
    Logged::log.clear();
}

TEST(KerfShortVec, ResizeKeepsCapacityAndBuildsNewElements) {
    int a = 0, b = 0, c = 0;
    ShortVec<int*, 2> v;
    v.pushBack(&a);
    v.pushBack(&b);
    v.pushBack(&c);
    ASSERT_EQ(v.capacity(), 4u);
    v.resize(1);
    EXPECT_EQ(items(v), (std::vector<int*>{&a}));
    EXPECT_EQ(v.capacity(), 4u);
    v.resize(4);
    EXPECT_EQ(items(v), (std::vector<int*>{&a, nullptr, nullptr, nullptr}));
    v.resize(5);
    EXPECT_EQ(v.capacity(), 8u);
    v.resize(0);
    EXPECT_EQ(v.size(), 0u);
    EXPECT_EQ(v.capacity(), 8u);

    Logged::log.clear();
    {
        ShortVec<Logged, 4> logged(2);
        logged[0].value = 10;
        logged[1].value = 11;
        logged.resize(4);
        logged[2].value = 12;
        logged[3].value = 13;
        logged.resize(1); // surplus destroyed from index 1 upward
        EXPECT_EQ(logged.capacity(), 4u);
        logged.resize(1);
    }
    EXPECT_EQ(Logged::log, "c0 c0 c0 c0 d11 d12 d13 d10 ");
    Logged::log.clear();
}

TEST(KerfShortVec, EraseValue) {
    int a = 0, b = 0, c = 0, d = 0, e = 0;
    const struct {
        std::vector<int*> before;
        int* value;
        std::vector<int*> after;
    } cases[] = {
        {{&a, &b, &c, &d}, &b, {&a, &d, &c}},
        {{&a, &b, &c, &d}, &e, {&a, &b, &c, &d}},     // not present: unchanged
        {{&a, &b, &c, &b, &d}, &b, {&a, &d, &c, &b}}, // only the first occurrence, the last takes its place
        {{&a, &b, &c, &d}, &d, {&a, &b, &c}},         // the last element itself
        {{&a, &b, &c, &d}, &a, {&d, &b, &c}},
        {{&a}, &a, {}},
        {{}, &a, {}},
        {{&a, nullptr, &b}, nullptr, {&a, &b}},
    };
    for (const auto& caseItem : cases) {
        ShortVec<int*, 2> v;
        for (int* p : caseItem.before) {
            v.pushBack(p);
        }
        const std::uint32_t capacity = v.capacity();
        v.eraseValue(caseItem.value);
        EXPECT_EQ(items(v), caseItem.after);
        EXPECT_EQ(v.capacity(), capacity);
    }
}

TEST(KerfShortVec, CopyConstructionAndAssignment) {
    Logged::log.clear();
    ShortVec<Logged, 4> five(5);
    ShortVec<Logged, 4> three(3);
    for (std::uint32_t i = 0; i < 5; ++i) {
        five[i].value = static_cast<int>(10 + i);
    }
    for (std::uint32_t i = 0; i < 3; ++i) {
        three[i].value = static_cast<int>(20 + i);
    }
    ASSERT_EQ(five.capacity(), 5u);

    // Copy construction: storage for the other's size, elements copied in order.
    Logged::log.clear();
    const ShortVec<Logged, 4> copyOfThree(three);
    EXPECT_EQ(Logged::log, "k20 k21 k22 ");
    EXPECT_EQ(copyOfThree.capacity(), 4u);
    ShortVec<Logged, 4> copyOfFive(five);
    EXPECT_EQ(copyOfFive.capacity(), 5u);

    // Three onto five: elements 0..2 assigned, 3 and 4 destroyed, capacity kept.
    Logged::log.clear();
    copyOfFive = three;
    EXPECT_EQ(Logged::log, "a20 a21 a22 d13 d14 ");
    EXPECT_EQ(copyOfFive.size(), 3u);
    EXPECT_EQ(copyOfFive.capacity(), 5u);

    // Five onto three (capacity 4): grows to the heap, then 0..2 assigned and 3..4 copy-constructed.
    ShortVec<Logged, 4> target(three);
    Logged::log.clear();
    target = five;
    EXPECT_EQ(Logged::log, "k20 k21 k22 d20 d21 d22 a10 a11 a12 k13 k14 ");
    EXPECT_EQ(target.capacity(), 8u);
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(target[i].value, static_cast<int>(10 + i));
    }

    // Self-assignment changes nothing.
    Logged::log.clear();
    ShortVec<Logged, 4>& alias = target;
    target = alias;
    EXPECT_EQ(Logged::log, "");
    EXPECT_EQ(target.size(), 5u);

    // An rvalue copies too: the source keeps its storage and elements.
    const Logged* storage = five.begin();
    ShortVec<Logged, 4> moved(std::move(five));
    EXPECT_EQ(five.begin(), storage);
    EXPECT_EQ(five.size(), 5u);
    EXPECT_NE(moved.begin(), storage);

    // Destruction destroys the elements in index order.
    Logged::log.clear();
    { ShortVec<Logged, 4> gone(three); }
    EXPECT_EQ(Logged::log, "k20 k21 k22 d20 d21 d22 ");
    Logged::log.clear();
}

// An edge-graph entry: an element that holds a short vector of its own.
struct Entry {
    std::uint32_t otherVertex;
    ShortVec<std::uint32_t, 2> triangleIds;
    int edgeData;
};

TEST(KerfShortVec, NestedVectorsCopyBeforeReturningInnerItems) {
    ShortVec<Entry, 2> entries;
    Entry& first = entries.pushBack(Entry{});
    first.otherVertex = 4;
    first.triangleIds.pushBack(7);
    Entry& second = entries.pushBack(Entry{});
    second.otherVertex = 5;
    second.triangleIds.pushBack(8);
    second.triangleIds.pushBack(9);
    const std::uint32_t* inner0 = entries[0].triangleIds.begin();
    const std::uint32_t* inner1 = entries[1].triangleIds.begin();

    Entry third{6, ShortVec<std::uint32_t, 2>(1), 3};
    third.triangleIds[0] = 10;
    entries.pushBack(third);

    // The copies took fresh inner items while the old ones still lived...
    EXPECT_NE(entries[0].triangleIds.begin(), inner0);
    EXPECT_NE(entries[0].triangleIds.begin(), inner1);
    EXPECT_NE(entries[1].triangleIds.begin(), inner0);
    EXPECT_NE(entries[1].triangleIds.begin(), inner1);
    // ...then the old elements were destroyed in order (inner0, then inner1 back to the pool), and the
    // appended copy took the item released last.
    EXPECT_EQ(entries[2].triangleIds.begin(), inner1);
    ShortVec<std::uint32_t, 2> next;
    EXPECT_EQ(next.begin(), inner0);

    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].otherVertex, 4u);
    EXPECT_EQ(items(entries[0].triangleIds), (std::vector<std::uint32_t>{7}));
    EXPECT_EQ(entries[1].otherVertex, 5u);
    EXPECT_EQ(items(entries[1].triangleIds), (std::vector<std::uint32_t>{8, 9}));
    EXPECT_EQ(entries[2].otherVertex, 6u);
    EXPECT_EQ(items(entries[2].triangleIds), (std::vector<std::uint32_t>{10}));
    EXPECT_EQ(entries[2].edgeData, 3);

    // Copy assignment of the whole graph list copies every inner vector.
    ShortVec<Entry, 2> copy;
    copy = entries;
    ASSERT_EQ(copy.size(), 3u);
    EXPECT_NE(copy[1].triangleIds.begin(), entries[1].triangleIds.begin());
    EXPECT_EQ(items(copy[1].triangleIds), (std::vector<std::uint32_t>{8, 9}));
}

} // namespace
