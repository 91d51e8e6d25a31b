/*
 * Checks two owners of zero-filled memory, the raw byte buffer ZeroedPages and the typed
 * ZeroedArray. Buffers with sizes on both sides of the 2 MiB huge page size go through a shared
 * helper that looks for zeros and then overwrites the whole buffer, so it needs a fresh buffer at
 * each call. The other tests follow a block's address through moves and a swap, which shows that
 * ownership passes on without a copy, and ask for impossible sizes to get std::bad_alloc.
 */
#include "common/platform/zeroedpages.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace zeroedpages_test {

using OrvikPlatform::ZeroedPages;

// Every byte of the buffer reads zero and can be written.
void expect_zeroed_and_writable(const ZeroedPages& pages) {
    auto* bytes = static_cast<unsigned char*>(pages.data());
    // The step is just under 4096, so the samples (0, 4093, 8186 and so on) drift through the
    // pages instead of hitting the same offset in each.
    for (std::size_t i = 0; i < pages.size(); i += 4093) {
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }
    // Needs a non-empty buffer: with size 0 the index would wrap around.
    ASSERT_EQ(bytes[pages.size() - 1], 0);
    std::memset(bytes, 0xAB, pages.size());
    EXPECT_EQ(bytes[pages.size() - 1], 0xAB);
}

// With huge pages asked for (the default) and with ordinary pages alike.
TEST(ZeroedPages, SmallAndLargeBuffersAreZeroedAlignedAndWritable) {
    const std::size_t hugePage = std::size_t{2} << 20;
    for (const ZeroedPages::Pages kind : {ZeroedPages::Pages::Huge, ZeroedPages::Pages::Ordinary}) {
        for (const std::size_t bytes : {std::size_t{1}, std::size_t{24}, std::size_t{4096}, std::size_t{5000},
                                        hugePage - 1, hugePage, 3 * hugePage + 17}) {
            SCOPED_TRACE(bytes);
            SCOPED_TRACE(kind == ZeroedPages::Pages::Huge ? "huge pages" : "ordinary pages");
            ZeroedPages pages(bytes, kind);
            ASSERT_NE(pages.data(), nullptr);
            EXPECT_EQ(pages.size(), bytes);
            const auto address = reinterpret_cast<std::uintptr_t>(pages.data());
            EXPECT_EQ(address % alignof(std::max_align_t), 0u);
            // Of the sizes above, 2097151 is held to the general alignment alone, while 2097152
            // and 6291473 must also start on a 2 MiB boundary.
            if (bytes >= hugePage) {
                EXPECT_EQ(address % hugePage, 0u) << "a large buffer starts on a huge page boundary";
            }
            expect_zeroed_and_writable(pages);
        }
    }
}

TEST(ZeroedPages, EmptyAndMovedBuffersOwnNothing) {
    const ZeroedPages none;
    EXPECT_EQ(none.data(), nullptr);
    EXPECT_EQ(none.size(), 0u);
    const ZeroedPages zero(0);
    EXPECT_EQ(zero.data(), nullptr);

    ZeroedPages first(10000);
    void* const memory = first.data();
    // A mark in the last byte, together with the address, shows after each move that the same
    // memory is still held.
    static_cast<unsigned char*>(memory)[9999] = 7;
    ZeroedPages second(std::move(first));
    EXPECT_EQ(first.data(), nullptr);
    EXPECT_EQ(first.size(), 0u);
    EXPECT_EQ(second.data(), memory);
    EXPECT_EQ(static_cast<unsigned char*>(second.data())[9999], 7);

    ZeroedPages third(100);
    third = std::move(second); // gives back its own mapping first
    EXPECT_EQ(third.data(), memory);
    EXPECT_EQ(third.size(), 10000u);
    // Moving onto itself must not give the mapping back before taking it over, or the block would
    // be lost.
    third = std::move(third);
    EXPECT_EQ(third.data(), memory);
}

TEST(ZeroedPages, ARefusedSizeThrowsBadAlloc) {
    // Rounding this size up to whole pages would wrap around; the next one, 2^62, does not wrap
    // but exceeds what a process can map.
    EXPECT_THROW(ZeroedPages(SIZE_MAX - 1), std::bad_alloc);
    EXPECT_THROW(ZeroedPages(std::size_t{1} << 62), std::bad_alloc);
}

TEST(ZeroedArray, SlotsStartZeroAndSwapWithTheirMemory) {
    struct Slot {
        std::uint64_t key;
        std::uint32_t value;
    };
    OrvikPlatform::ZeroedArray<Slot> big(200000);
    ASSERT_EQ(big.size(), 200000u);
    for (const Slot& slot : big) {
        ASSERT_EQ(slot.key, 0u);
        ASSERT_EQ(slot.value, 0u);
    }
    big[199999] = Slot{5, 6};
    OrvikPlatform::ZeroedArray<Slot> small(3);
    Slot* const bigData = big.data();
    small.swap(big);
    EXPECT_EQ(small.size(), 200000u);
    EXPECT_EQ(small.data(), bigData);
    EXPECT_EQ(small[199999].value, 6u);
    EXPECT_EQ(big.size(), 3u);
    EXPECT_EQ(big.end() - big.begin(), 3);

    const OrvikPlatform::ZeroedArray<Slot> none;
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.begin(), none.end());
    // With padding a Slot takes 16 bytes, so this count needs 2^65 - 16 bytes, more than
    // std::size_t can express.
    EXPECT_THROW(OrvikPlatform::ZeroedArray<Slot>(SIZE_MAX / 8), std::bad_alloc);
}

} // namespace zeroedpages_test
