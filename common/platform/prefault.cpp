/*
 * Asks the kernel to back the whole pages inside a range in one madvise call; without
 * MADV_POPULATE_WRITE the body is empty.
 */
#include "common/platform/prefault.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace OrvikPlatform {

void prefault_pages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes) noexcept {
#ifdef MADV_POPULATE_WRITE
    static const std::uintptr_t page = [] {
        const long size = sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<std::uintptr_t>(size) : std::uintptr_t{4096};
    }();
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    // As bytes is at least one page here, this one wrap check covers both sums below.
    if (data == nullptr || bytes < page || start > UINTPTR_MAX - bytes) {
        return;
    }
    // With 4096-byte pages, start 5000 and 10000 bytes give first 8192 and last 12288: one page.
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t last = (start + bytes) / page * page;
    if (first < last) {
        // A refusal (an old kernel, no memory left) leaves the pages to their first touch.
        static_cast<void>(madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE));
    }
#endif
}

} // namespace OrvikPlatform
