// ZeroedPages: zero-filled memory for a large table, taken straight from the operating system
// (a private anonymous mapping) and given back when the owner dies (so that nothing of it stays in the
// heap). A buffer of 2 MiB or more starts on a huge page boundary and, unless ordinary pages are asked
// for, the kernel is asked to back the whole huge pages it fills with huge pages where it offers them:
// memory touched at random then costs far fewer page-table walks and page faults than with ordinary pages.
// Memory is taken when first touched: a page at a time, or a whole huge page at a time.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace OrvikPlatform {

class ZeroedPages {
public:
    ZeroedPages() noexcept = default;
    // Whether a large buffer asks for huge pages: for tables touched at random (the default), or not,
    // for buffers filled in order (a huge page's first touch may wait for the kernel to make one).
    enum class Pages { Huge, Ordinary };

    // At least `bytes` zero bytes, aligned for any object. Throws std::bad_alloc when the system
    // refuses the memory. Zero bytes give an empty buffer (data() null).
    explicit ZeroedPages(std::size_t bytes, Pages pages = Pages::Huge);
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

// A fixed number of T in ZeroedPages, each starting as all zero bytes (its user gives that value its
// meaning, e.g. a free slot). For tables of plain slots.
template <class T>
class ZeroedArray {
    static_assert(std::is_trivial_v<T>, "a zeroed array holds plain slots");

public:
    ZeroedArray() noexcept = default;
    // Throws std::bad_alloc when the memory cannot be had.
    explicit ZeroedArray(std::size_t count, ZeroedPages::Pages pages = ZeroedPages::Pages::Huge)
        : m_pages(bytes_of(count), pages), m_count(count) {}

    std::size_t size() const noexcept { return m_count; }
    T* data() const noexcept { return static_cast<T*>(m_pages.data()); }
    T& operator[](std::size_t i) const noexcept { return data()[i]; }
    T* begin() const noexcept { return data(); }
    T* end() const noexcept { return data() + m_count; }
    void swap(ZeroedArray& other) noexcept {
        std::swap(m_pages, other.m_pages);
        std::swap(m_count, other.m_count);
    }

private:
    static std::size_t bytes_of(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_alloc();
        }
        return count * sizeof(T);
    }

    ZeroedPages m_pages;
    std::size_t m_count = 0;
};

} // namespace OrvikPlatform
