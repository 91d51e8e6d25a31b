// ZeroedPages: zero-filled memory for a large table, taken straight from the operating system
// (a private anonymous mapping) and given back when the owner dies. A buffer of 2 MiB or more starts on
// a huge page boundary and the kernel is asked to back it with huge pages where it offers them: memory
// touched at random then costs far fewer page-table walks and page faults than with ordinary pages.
// Memory is taken when first touched: a page at a time, or a whole huge page at a time.
#pragma once

#include <cstddef>

namespace OrvikPlatform {

class ZeroedPages {
public:
    ZeroedPages() noexcept = default;
    // At least `bytes` zero bytes, aligned for any object. Throws std::bad_alloc when the system
    // refuses the memory. Zero bytes give an empty buffer (data() null).
    explicit ZeroedPages(std::size_t bytes);
    ~ZeroedPages();
    ZeroedPages(ZeroedPages&& other) noexcept;
    ZeroedPages& operator=(ZeroedPages&& other) noexcept;
    ZeroedPages(const ZeroedPages&) = delete;
    ZeroedPages& operator=(const ZeroedPages&) = delete;

    void* data() const noexcept { return m_data; }
    std::size_t size() const noexcept { return m_bytes; }

private:
    void release() noexcept;

    void* m_mapping = nullptr;      // the whole mapping
    std::size_t m_mappingBytes = 0; // its length
    void* m_data = nullptr;         // the usable part, aligned to a huge page when it is large
    std::size_t m_bytes = 0;
};

} // namespace OrvikPlatform
