#include "common/platform/zeroedpages.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace OrvikPlatform {

namespace {
// The huge page size of x86-64 and most 64-bit systems; a buffer of at least this much starts on
// such a boundary so that the kernel can back it with huge pages from its first byte.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
} // namespace

ZeroedPages::ZeroedPages(std::size_t bytes, Pages pages) {
    if (bytes == 0) {
        return;
    }
    // A large buffer is given whole huge pages from a huge page boundary on (the kernel backs only
    // whole aligned huge pages): its length is rounded up to them, and the mapping is one huge page
    // longer to make room for the alignment.
    const bool large = bytes >= kHugePage;
    const std::size_t rounded = large ? (bytes - 1) / kHugePage * kHugePage + kHugePage : bytes;
    const std::size_t extra = large ? kHugePage : 0;
    if (bytes > SIZE_MAX - 2 * kHugePage) {
        throw std::bad_alloc();
    }
    void* mapping =
        mmap(nullptr, rounded + extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        throw std::bad_alloc();
    }
    m_mapping = mapping;
    m_mappingBytes = rounded + extra;
    m_bytes = bytes;
    if (!large) {
        m_data = mapping;
        return;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(mapping);
    m_data = reinterpret_cast<void*>((address + kHugePage - 1) & ~(kHugePage - 1));
#ifdef MADV_HUGEPAGE
    // Advice only: without huge pages the buffer works the same.
    // Only the huge pages the buffer fills: one at its end that it fills in part would be backed in full
    // at a first touch there.
    if (pages == Pages::Huge) {
        madvise(m_data, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
    }
#endif
}

ZeroedPages::~ZeroedPages() {
    release();
}

ZeroedPages::ZeroedPages(ZeroedPages&& other) noexcept
    : m_mapping(std::exchange(other.m_mapping, nullptr)),
      m_mappingBytes(std::exchange(other.m_mappingBytes, 0)), m_data(std::exchange(other.m_data, nullptr)),
      m_bytes(std::exchange(other.m_bytes, 0)) {}

ZeroedPages& ZeroedPages::operator=(ZeroedPages&& other) noexcept {
    if (this != &other) {
        release();
        m_mapping = std::exchange(other.m_mapping, nullptr);
        m_mappingBytes = std::exchange(other.m_mappingBytes, 0);
        m_data = std::exchange(other.m_data, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

void ZeroedPages::release() noexcept {
    if (m_mapping != nullptr) {
        munmap(m_mapping, m_mappingBytes);
    }
    m_mapping = nullptr;
    m_mappingBytes = 0;
    m_data = nullptr;
    m_bytes = 0;
}

} // namespace OrvikPlatform
