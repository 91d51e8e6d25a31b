// ObjectPool: storage for many objects of one type, taken in chunks so that an object costs no heap
// allocation of its own. Objects are constructed in free slots (a released slot is reused first,
// then the next slot of the newest chunk; a full chunk is followed by one twice its size, up to a
// bound); every chunk is given back at once when the pool dies. Objects never move: a pointer stays
// valid until the object is destroyed through the pool.
//
// PoolDelete<T> is the deleter of owning pointers whose objects may come from a pool: with a pool it
// destroys the object into that pool, without one it deletes a heap object. The pool must outlive
// every pointer that names it (MeshBase keeps its pools alive for as long as it holds their objects).
//
// Under AddressSanitizer, free slots and unused chunk tails are poisoned and released slots are not
// reused, so that a use after destruction is still reported.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ORVIK_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVIK_POOL_ASAN 1
#endif
#endif
#if defined(ORVIK_POOL_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace OrvikMesh {

template <class T>
class ObjectPool {
public:
    ObjectPool() = default;
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;
    // Destroys no objects: they are destroyed through destroy() (the owner's pointers) before.
    ~ObjectPool() {
        for (Chunk& c : m_chunks) {
            unpoison(c.memory.get(), c.slots * kSlotSize);
        }
    }

    // A T constructed from the arguments in a free slot. If the constructor throws, the slot stays
    // free and the exception propagates.
    template <class... Args>
    T* create(Args&&... args) {
        void* slot = take_slot();
        try {
            return ::new (slot) T(std::forward<Args>(args)...);
        } catch (...) {
            give_back(slot);
            throw;
        }
    }

    // Destroys an object made by create() of this pool and frees its slot.
    void destroy(T* object) noexcept {
        object->~T();
        give_back(object);
    }

    // Slots taken so far (in use or free), for tests and statistics.
    std::size_t capacity() const {
        std::size_t n = 0;
        for (const Chunk& c : m_chunks) {
            n += c.slots;
        }
        return n;
    }

private:
    // A slot holds a T or, while free, the link to the next free slot.
    union Slot {
        Slot* next;
        alignas(T) unsigned char storage[sizeof(T)];
    };
    static constexpr std::size_t kSlotSize = sizeof(Slot);
    static constexpr std::size_t kFirstChunkSlots = 32;
    // About 1 MiB at most per chunk, so that a chunk is a small part of a large mesh.
    static constexpr std::size_t kMaxChunkSlots =
        std::max<std::size_t>(kFirstChunkSlots, (1u << 20) / kSlotSize);

    struct Chunk {
        std::unique_ptr<Slot[]> memory;
        std::size_t slots = 0;
    };

    void* take_slot() {
#if !defined(ORVIK_POOL_ASAN)
        if (m_free != nullptr) {
            Slot* slot = m_free;
            m_free = slot->next;
            return slot;
        }
#endif
        if (m_used == m_capacity) {
            const std::size_t slots =
                m_chunks.empty() ? kFirstChunkSlots : std::min(kMaxChunkSlots, m_chunks.back().slots * 2);
            Chunk c;
            // Slot has a trivial default constructor: the memory stays uninitialised.
            c.memory.reset(new Slot[slots]);
            c.slots = slots;
            poison(c.memory.get(), slots * kSlotSize);
            m_chunks.push_back(std::move(c)); // on failure c still owns (and frees) the memory
            m_used = 0;
            m_capacity = slots;
        }
        Slot* slot = m_chunks.back().memory.get() + m_used++;
        unpoison(slot, kSlotSize);
        return slot;
    }

    void give_back(void* memory) noexcept {
        Slot* slot = static_cast<Slot*>(memory);
#if defined(ORVIK_POOL_ASAN)
        poison(slot, kSlotSize);
#else
        slot->next = m_free;
        m_free = slot;
#endif
    }

    static void poison([[maybe_unused]] const void* p, [[maybe_unused]] std::size_t bytes) {
#if defined(ORVIK_POOL_ASAN)
        ASAN_POISON_MEMORY_REGION(p, bytes);
#endif
    }
    static void unpoison([[maybe_unused]] const void* p, [[maybe_unused]] std::size_t bytes) {
#if defined(ORVIK_POOL_ASAN)
        ASAN_UNPOISON_MEMORY_REGION(p, bytes);
#endif
    }

    std::vector<Chunk> m_chunks;
    std::size_t m_used = 0;     // slots handed out of the newest chunk
    std::size_t m_capacity = 0; // slots of the newest chunk
    Slot* m_free = nullptr;     // released slots, most recent first
};

template <class T>
struct PoolDelete {
    ObjectPool<T>* pool = nullptr;
    void operator()(T* object) const noexcept {
        if (pool != nullptr) {
            pool->destroy(object);
        } else {
            delete object;
        }
    }
};

} // namespace OrvikMesh
