// Mesh-owned storage for many small objects, taken in chunks so that an object costs no heap
// allocation of its own.
//
// SlotPool: fixed-size raw slots. A released slot is reused first, then the next slot of the chunk
// being filled; a full chunk is followed by one twice its size, up to about 1 MiB. Every chunk is given
// back at once when the pool dies. Slots never move.
//
// ObjectPool<T>: T objects constructed in the slots of a SlotPool; a pointer stays valid until the
// object is destroyed through the pool. PoolDelete<T> is the deleter of owning pointers whose objects
// may come from a pool: with a pool it destroys the object into that pool, without one it deletes a
// heap object. The pool must outlive every pointer that names it.
//
// EntryArena: slot pools by size class (16-byte steps up to 128 bytes), for the entries of node-based
// containers (list entries, map and forward-list nodes). PoolAllocator<T> takes single objects from an
// arena (arrays, larger objects and an allocator without arena use the heap); two allocators are equal
// when they use the same arena. It moves and swaps with its container; a copied container takes the
// heap, so that no copy depends on the arena's owner. The arena must outlive every container using it.
//
// Under AddressSanitizer, free slots and unused chunk tails are poisoned and released slots are not
// reused, so that a use after destruction is still reported.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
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

class SlotPool {
public:
    // Slots of at least slotBytes, rounded up to a multiple of the alignment (at most the heap's) and
    // large enough to link a free slot.
    explicit SlotPool(std::size_t slotBytes, std::size_t alignment = kAlign)
        : m_slotSize(round_up(std::max(slotBytes, sizeof(FreeSlot)), std::max(alignment, alignof(FreeSlot)))),
          m_maxChunkSlots(std::max<std::size_t>(kFirstChunkSlots, (std::size_t{1} << 20) / m_slotSize)) {}
    SlotPool(const SlotPool&) = delete;
    SlotPool& operator=(const SlotPool&) = delete;
    ~SlotPool() {
        for (Chunk& c : m_chunks) {
            unpoison(c.memory.get(), c.slots * m_slotSize);
        }
    }

    // Heap alignment: every slot is aligned for any object a plain new could hold.
    static constexpr std::size_t kAlign = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

    // A free slot (uninitialised memory of the slot size).
    void* take() {
#if !defined(ORVIK_POOL_ASAN)
        if (m_free != nullptr) {
            FreeSlot* slot = m_free;
            m_free = slot->next;
            return slot;
        }
#endif
        if (m_used == m_capacity) {
            add_chunk();
            m_used = 0;
            m_capacity = m_chunks.back().slots;
        }
        std::byte* slot = m_chunks.back().memory.get() + m_used++ * m_slotSize;
        unpoison(slot, m_slotSize);
        return slot;
    }

    // Frees a slot taken from this pool.
    void give_back(void* memory) noexcept {
#if defined(ORVIK_POOL_ASAN)
        poison(memory, m_slotSize);
#else
        auto* slot = static_cast<FreeSlot*>(memory);
        slot->next = m_free;
        m_free = slot;
#endif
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
    struct FreeSlot {
        FreeSlot* next;
    };
    struct Chunk {
        std::unique_ptr<std::byte[]> memory;
        std::size_t slots = 0;
    };
    static constexpr std::size_t kFirstChunkSlots = 32;

    // Appends a chunk, the first or twice the last one's size up to the largest.
    void add_chunk() {
        const std::size_t slots =
            m_chunks.empty() ? kFirstChunkSlots : std::min(m_maxChunkSlots, m_chunks.back().slots * 2);
        Chunk c;
        c.memory.reset(new std::byte[slots * m_slotSize]);
        c.slots = slots;
        poison(c.memory.get(), slots * m_slotSize);
        m_chunks.push_back(std::move(c)); // on failure c still owns (and frees) the memory
    }
    static std::size_t round_up(std::size_t bytes, std::size_t alignment) {
        return (bytes + alignment - 1) / alignment * alignment;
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

    std::size_t m_slotSize;
    std::size_t m_maxChunkSlots;
    std::vector<Chunk> m_chunks;
    std::size_t m_used = 0;     // slots handed out of the chunk being filled
    std::size_t m_capacity = 0; // slots of the chunk being filled
    FreeSlot* m_free = nullptr; // released slots, most recent first
};

template <class T>
class ObjectPool {
    static_assert(alignof(T) <= SlotPool::kAlign, "ObjectPool holds objects of the heap's alignment");

public:
    ObjectPool() : m_slots(sizeof(T), alignof(T)) {}

    // Destroys no objects: they are destroyed through destroy() (the owner's pointers) before.
    ~ObjectPool() = default;

    // A T constructed from the arguments in a free slot. If the constructor throws, the slot stays
    // free and the exception propagates.
    template <class... Args>
    T* create(Args&&... args) {
        void* slot = m_slots.take();
        try {
            return ::new (slot) T(std::forward<Args>(args)...);
        } catch (...) {
            m_slots.give_back(slot);
            throw;
        }
    }

    // Destroys an object made by create() of this pool and frees its slot.
    void destroy(T* object) noexcept {
        object->~T();
        m_slots.give_back(object);
    }

    // Slots taken so far (in use or free), for tests and statistics.
    std::size_t capacity() const { return m_slots.capacity(); }

private:
    SlotPool m_slots;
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

class EntryArena {
public:
    static constexpr std::size_t kStep = SlotPool::kAlign;
    static constexpr std::size_t kClasses = 8;

    // Memory for one object of the size and alignment: a slot of its size class, or the heap.
    void* allocate(std::size_t bytes, std::size_t alignment) {
        if (!pooled(bytes, alignment)) {
            return ::operator new(bytes, std::align_val_t(alignment));
        }
        std::unique_ptr<SlotPool>& pool = m_pools[(bytes - 1) / kStep];
        if (pool == nullptr) {
            pool = std::make_unique<SlotPool>(((bytes - 1) / kStep + 1) * kStep);
        }
        return pool->take();
    }
    // Gives back memory of allocate() with the same size and alignment.
    void deallocate(void* memory, std::size_t bytes, std::size_t alignment) noexcept {
        if (!pooled(bytes, alignment)) {
            ::operator delete(memory, std::align_val_t(alignment));
            return;
        }
        m_pools[(bytes - 1) / kStep]->give_back(memory);
    }

    // Gives every chunk back. Only when nothing taken from the arena is in use any more.
    void release() noexcept {
        for (auto& pool : m_pools) {
            pool.reset();
        }
    }

private:
    static bool pooled(std::size_t bytes, std::size_t alignment) {
        return bytes > 0 && bytes <= kStep * kClasses && alignment <= kStep;
    }

    std::array<std::unique_ptr<SlotPool>, kClasses> m_pools;
};

template <class T>
class PoolAllocator {
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;

    PoolAllocator() noexcept = default;
    explicit PoolAllocator(EntryArena* arena) noexcept : m_arena(arena) {}
    template <class U>
    PoolAllocator(const PoolAllocator<U>& other) noexcept : m_arena(other.arena()) {}

    T* allocate(std::size_t n) {
        if (m_arena != nullptr && n == 1) {
            return static_cast<T*>(m_arena->allocate(sizeof(T), alignof(T)));
        }
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (m_arena != nullptr && n == 1) {
            m_arena->deallocate(p, sizeof(T), alignof(T));
        } else {
            std::allocator<T>().deallocate(p, n);
        }
    }

    // A copied container owns its entries on the heap.
    PoolAllocator select_on_container_copy_construction() const noexcept { return PoolAllocator(); }

    EntryArena* arena() const noexcept { return m_arena; }

    template <class U>
    bool operator==(const PoolAllocator<U>& other) const noexcept {
        return m_arena == other.arena();
    }

private:
    EntryArena* m_arena = nullptr;
};

} // namespace OrvikMesh
