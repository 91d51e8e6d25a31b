#include "common/platform/prefault.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace prefault_test {

// Ranges of heap memory with content, at page boundaries and off them, long and short: the content stays
// and the memory stays writable.
TEST(PrefaultPages, KeepsTheContentOfAnyRange) {
    const std::size_t size = std::size_t{3} << 20;
    const auto buffer = std::make_unique<unsigned char[]>(size);
    for (std::size_t i = 0; i < size; ++i) {
        buffer[i] = static_cast<unsigned char>(i * 7 + 3);
    }
    const std::vector<std::pair<std::size_t, std::size_t>> ranges = {
        {0, size}, {1, size - 2}, {4095, 4097}, {100, 10}, {0, 0}, {size - 1, 1}, {12345, 2 << 20}};
    for (const auto& [offset, bytes] : ranges) {
        OrvikPlatform::prefault_pages(buffer.get() + offset, bytes);
    }
    for (std::size_t i = 0; i < size; ++i) {
        ASSERT_EQ(buffer[i], static_cast<unsigned char>(i * 7 + 3)) << "byte " << i;
    }
    std::memset(buffer.get(), 0x5A, size);
    EXPECT_EQ(buffer[size - 1], 0x5A);
    // A null range does nothing.
    OrvikPlatform::prefault_pages(nullptr, 4096);
}

} // namespace prefault_test
