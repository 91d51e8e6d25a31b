// ObjectPool: the boolean engine's pool of objects of one type. Objects are built in the items of a
// BlockPool and kept in a doubly linked list of live objects, so that all of them can be visited.
//
// - create() builds a new object, which becomes the newest: T() runs, so a type with a default
//   constructor of its own gets it and a type without one starts with every field zero (numbers 0,
//   addresses null, contained short vectors empty). The address stays valid until the object is
//   destroyed (by destroy, clear or the pool's destruction).
// - destroy(object) runs the object's destructor and returns its memory to the pool (null is
//   ignored). The object must be a live object of this pool; the pool does not verify it.
// - forEach(visitor) calls visitor(T*) for every live object from the newest to the oldest (the
//   reverse of creation; destroying objects keeps the order of the others). The visitor may create
//   objects in the pool (they are not visited by that walk) but destroys none: collect first, then
//   destroy after the walk.
// - clear() destroys every live object, newest first, and keeps all memory for later create calls,
//   which start again with the oldest memory.
// - Destruction destroys the live objects, newest first, then returns all memory to the heap.
// Not copyable, not movable; single-threaded.
#pragma once

#include "kerf/blockpool.h"

#include <cstdint>
#include <new>

namespace OrvikKerf {

template <class T>
class ObjectPool {
public:
    // An empty pool whose first block has room for firstBlock objects (the engine passes 10).
    explicit ObjectPool(std::int32_t firstBlock = 10) : m_nodes(firstBlock) {}

    ~ObjectPool() { destroyAll(); }

    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    // A new object, now the newest.
    T* create() {
        Node* node = m_nodes.allocate();
        T* object = nullptr;
        try {
            object = ::new (static_cast<void*>(node->object)) T();
        } catch (...) {
            m_nodes.release(node);
            throw;
        }
        node->older = m_newest;
        node->newer = nullptr;
        if (m_newest != nullptr) {
            m_newest->newer = node;
        }
        m_newest = node;
        ++m_count;
        return object;
    }

    // Destroys a live object of this pool; null changes nothing.
    void destroy(T* object) {
        if (object == nullptr) {
            return;
        }
        Node* node = nodeOf(object);
        object->~T();
        --m_count;
        if (node->older != nullptr) {
            node->older->newer = node->newer;
        }
        if (node->newer != nullptr) {
            node->newer->older = node->older;
        }
        if (node == m_newest) {
            m_newest = node->older;
        }
        m_nodes.release(node);
    }

    // Calls visitor(T*) for each live object, newest first.
    template <class Visitor>
    void forEach(Visitor&& visitor) {
        for (Node* node = m_newest; node != nullptr;) {
            visitor(objectOf(node));
            node = node->older; // read only after the visitor has returned
        }
    }

    // Destroys every live object, newest first; all memory stays for later objects.
    void clear() {
        destroyAll();
        m_nodes.reset();
    }

    // The number of live objects.
    std::uint32_t size() const { return m_count; }

private:
    // The object first, so that the object's address is the node's address.
    struct Node {
        alignas(T) unsigned char object[sizeof(T)];
        Node* older;
        Node* newer;
    };

    static T* objectOf(Node* node) { return std::launder(reinterpret_cast<T*>(node->object)); }
    static Node* nodeOf(T* object) { return reinterpret_cast<Node*>(object); }

    void destroyAll() {
        Node* node = m_newest;
        while (node != nullptr) {
            Node* older = node->older;
            objectOf(node)->~T();
            node = older;
        }
        m_newest = nullptr;
        m_count = 0;
    }

    std::uint32_t m_count = 0;
    Node* m_newest = nullptr;
    BlockPool<Node> m_nodes;
};

} // namespace OrvikKerf
