// BlockPool: the boolean engine's pool of raw items of one type, handed out from a chain of blocks and
// taken back onto a free list. Memory goes back to the heap only when the pool is destroyed.
//
// - The first block holds max(n, MIN_BLOCKS) items, each new block twice as many as the newest one
//   (10, 20, 40, 80, ... for a pool made with 10). A new block hands out its items in address order.
// - allocate() takes the first free item (growing when there is none): the most recently released
//   item comes back first. It never returns null; a failed heap request throws std::bad_alloc.
// - release(item) puts a live item of this pool back at the head of the free list (null is ignored).
//   The pool does not verify the item: releasing twice or into the wrong pool is the caller's fault.
// - reset() frees every item of every block and keeps the blocks; later allocations use the oldest
//   block first, in address order, then each newer block, as a new pool owning all blocks would.
// Items are raw memory: the pool never constructs or destroys what they hold. A free item's first
// pointer-sized word holds the free-list link, so an item is at least one pointer wide.
// Not copyable, not movable; single-threaded.
#pragma once

#include <cstdint>
#include <limits>
#include <new>
#include <vector>

namespace OrvikKerf {

template <class T>
class BlockPool {
public:
    // Least number of items of the first block.
    static constexpr std::int32_t MIN_BLOCKS = 2;

    // A pool with one block of max(n, MIN_BLOCKS) items, all free.
    explicit BlockPool(std::int32_t n) {
        const std::int32_t k = n > MIN_BLOCKS ? n : MIN_BLOCKS;
        addBlock(k);
    }

    ~BlockPool() {
        Block* block = m_newest;
        while (block != nullptr) {
            Block* older = block->next;
            delete[] block->items;
            delete block;
            block = older;
        }
    }

    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // Address of a free raw item; grows by a block of twice the newest block's size when none is free.
    T* allocate() {
        if (m_free == nullptr) {
            if (m_newest->count > std::numeric_limits<std::int32_t>::max() / 2) {
                throw std::bad_alloc();
            }
            addBlock(2 * m_newest->count);
        }
        Item* item = m_free;
        m_free = item->next;
        return reinterpret_cast<T*>(item->storage);
    }

    // Makes a live item of this pool the first free item; null changes nothing.
    void release(T* item) {
        if (item == nullptr) {
            return;
        }
        Item* freed = reinterpret_cast<Item*>(item);
        freed->next = m_free;
        m_free = freed;
    }

    // Every item of every block becomes free; the free list runs through the oldest block first.
    void reset() {
        m_free = nullptr;
        for (Block* block = m_newest; block != nullptr; block = block->next) {
            chain(*block);
        }
    }

    // The item counts of the blocks, newest first (for diagnostics and tests).
    std::vector<std::int32_t> blockSizes() const {
        std::vector<std::int32_t> sizes;
        for (const Block* block = m_newest; block != nullptr; block = block->next) {
            sizes.push_back(block->count);
        }
        return sizes;
    }

private:
    // One item: room for a T or, while free, the link to the next free item.
    union Item {
        alignas(T) unsigned char storage[sizeof(T)];
        Item* next;
    };

    struct Block {
        Item* items;
        std::int32_t count;
        Block* next; // the next older block
    };

    // Chains the block's items in address order in front of the current free list.
    void chain(Block& block) {
        for (std::int32_t i = 0; i + 1 < block.count; ++i) {
            block.items[i].next = &block.items[i + 1];
        }
        block.items[block.count - 1].next = m_free;
        m_free = &block.items[0];
    }

    void addBlock(std::int32_t count) {
        Item* items = new Item[count];
        Block* block = nullptr;
        try {
            block = new Block{items, count, m_newest};
        } catch (...) {
            delete[] items;
            throw;
        }
        m_newest = block;
        chain(*block);
    }

    Block* m_newest = nullptr;
    Item* m_free = nullptr;
};

} // namespace OrvikKerf
