// ShortVec<T, N>: the boolean engine's growable array for short lists. Storage for up to N elements is
// one item of a process-wide BlockPool that belongs to the pair (T, N); longer storage comes from the
// heap. Even an empty vector holds one pool item, so a list of at most N elements costs no heap request.
//
// - The pool of (T, N) is made on first use with a first block of 10 items (room for 10 * N elements)
//   and lives until the process ends; it never gives memory back before that. Do not keep a ShortVec
//   in an object with static storage duration that was made before the vector type was first used.
// - Capacities run N, then max(n, 2N) for a growth to n, then doubling; storage never shrinks, and a
//   vector that has left its pool item stays on the heap until it is destroyed.
// - A vector never hands its storage to another: copying (construction or assignment) copies the
//   elements, and there is no move (rvalues copy too).
// - New elements are value-initialised: numbers and addresses 0, records by their default constructor.
// - Indexing does not check the index. pushBack reads its value after the storage has grown, so the
//   value must not be an element of the same vector.
// Single-threaded: the pools are process-wide and unguarded, like all engine state.
#pragma once

#include "kerf/blockpool.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace OrvikKerf {

template <class T, std::uint32_t N>
class ShortVec {
    static_assert(N > 0, "a short vector keeps room for at least one element");

public:
    // An empty vector (in its pool item).
    ShortVec() : ShortVec(0u) {}

    // n value-initialised elements.
    explicit ShortVec(std::uint32_t n) {
        m_data = obtain(n, m_capacity);
        try {
            appendNew(n);
        } catch (...) {
            release();
            throw;
        }
    }

    // Storage for the other's size; each element copy-constructed in order.
    ShortVec(const ShortVec& other) {
        m_data = obtain(other.m_size, m_capacity);
        try {
            appendCopies(other, other.m_size);
        } catch (...) {
            release();
            throw;
        }
    }

    // Assigns the common elements, copy-constructs the other's further elements, destroys surplus
    // ones; the capacity only grows. Assigning a vector to itself changes nothing.
    ShortVec& operator=(const ShortVec& other) {
        if (this == &other) {
            return *this;
        }
        const std::uint32_t oldSize = m_size;
        grow(other.m_size);
        const std::uint32_t common = std::min(oldSize, other.m_size);
        for (std::uint32_t i = 0; i < common; ++i) {
            m_data[i] = other.m_data[i];
        }
        appendCopies(other, other.m_size);
        destroyFrom(other.m_size);
        return *this;
    }

    // Destroys the elements in index order, then returns the storage.
    ~ShortVec() { release(); }

    std::uint32_t size() const { return m_size; }
    std::uint32_t capacity() const { return m_capacity; }

    // The elements are contiguous: [begin, end).
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }

    T& operator[](std::uint32_t i) { return m_data[i]; }
    const T& operator[](std::uint32_t i) const { return m_data[i]; }

    // Appends a copy of value and returns the new last element.
    T& pushBack(const T& value) {
        const std::uint32_t i = m_size;
        grow(i + 1);
        ::new (static_cast<void*>(m_data + i)) T(value);
        m_size = i + 1;
        return m_data[i];
    }

    // Sets the size to n: new elements value-initialised at the end, surplus ones destroyed from index
    // n upward; the capacity only grows.
    void resize(std::uint32_t n) {
        grow(n);
        appendNew(n);
        destroyFrom(n);
    }

    // Vectors of addresses: swaps the first element equal to value with the last and drops the last
    // (the order of the others is not kept); nothing changes when no element equals value.
    void eraseValue(const T& value) requires std::is_pointer_v<T> {
        for (std::uint32_t i = 0; i < m_size; ++i) {
            if (m_data[i] == value) {
                std::swap(m_data[i], m_data[m_size - 1]);
                resize(m_size - 1);
                return;
            }
        }
    }

private:
    // One pool item: an array of exactly N elements.
    struct Item {
        alignas(T) unsigned char bytes[sizeof(T) * N];
    };

    static BlockPool<Item>& pool() {
        static BlockPool<Item> items(10);
        return items;
    }

    // Storage for n elements: a heap array of n when n exceeds N, else one pool item of N.
    static T* obtain(std::uint32_t n, std::uint32_t& capacity) {
        if (n > N) {
            T* data = std::allocator<T>().allocate(n);
            capacity = n;
            return data;
        }
        T* data = reinterpret_cast<T*>(pool().allocate()->bytes);
        capacity = N;
        return data;
    }

    static void giveBack(T* data, std::uint32_t capacity) {
        if (capacity > N) {
            std::allocator<T>().deallocate(data, capacity);
        } else {
            pool().release(reinterpret_cast<Item*>(data));
        }
    }

    // Makes room for n elements. When the capacity is short, the elements move to a heap array of
    // max(n, 2 * capacity): copied in order, then the old ones destroyed and their storage returned.
    // The size stays; the caller builds or destroys elements beyond it.
    void grow(std::uint32_t n) {
        if (m_capacity >= n) {
            return;
        }
        std::uint32_t capacity = std::max(n, 2 * m_capacity);
        T* data = obtain(capacity, capacity);
        std::uint32_t copied = 0;
        try {
            for (; copied < m_size; ++copied) {
                ::new (static_cast<void*>(data + copied)) T(m_data[copied]);
            }
        } catch (...) {
            std::destroy(data, data + copied);
            giveBack(data, capacity);
            throw;
        }
        std::destroy(m_data, m_data + m_size);
        giveBack(m_data, m_capacity);
        m_data = data;
        m_capacity = capacity;
    }

    // Value-initialises elements at the end up to the size n (storage present).
    void appendNew(std::uint32_t n) {
        for (; m_size < n; ++m_size) {
            ::new (static_cast<void*>(m_data + m_size)) T();
        }
    }

    // Copy-constructs the other's elements at the end up to the size n (storage present).
    void appendCopies(const ShortVec& other, std::uint32_t n) {
        for (; m_size < n; ++m_size) {
            ::new (static_cast<void*>(m_data + m_size)) T(other.m_data[m_size]);
        }
    }

    void release() {
        destroyFrom(0);
        giveBack(m_data, m_capacity);
    }

    // Destroys the elements from index `from` upward and sets the size to `from`.
    void destroyFrom(std::uint32_t from) {
        for (std::uint32_t i = from; i < m_size; ++i) {
            m_data[i].~T();
        }
        if (from < m_size) {
            m_size = from;
        }
    }

    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = 0;
    T* m_data = nullptr;
};

} // namespace OrvikKerf
