// MeshBase: the owning container of a mesh: a list of nodes and a list of elements, each object held
// by a unique pointer, in mesh order (insertion order). Everything else refers to nodes and elements
// by plain pointers, which stay valid until the object is removed or the mesh is cleared or destroyed;
// sorting relinks list entries and absorb_mesh moves them; neither moves an object.
//
// The nodes and elements the mesh constructs itself (add_node from coordinates, add_element(),
// append_mesh's copies) live in object pools the mesh owns (ObjectPool: one heap allocation per chunk
// of objects instead of one per object, all given back when the mesh goes); objects handed over as
// std::unique_ptr stay the heap objects they are. The list entries' deleters know which is which.
// absorb_mesh moves objects between meshes, so a mesh keeps every pool whose objects it may hold (its
// own and those of the meshes it absorbed) until it is destroyed or moved from.
// The list entries themselves come from an EntryArena of the mesh, which moves with the mesh;
// absorb_mesh therefore moves the other mesh's entries into this mesh's arena instead of relinking
// them. A mesh that was moved from takes its entries from the heap.
//
// Instantiated over NodeTopology with ElementTopology or FMElementTopology, and over BoundaryNode with
// BoundaryFace. Not copyable (whole meshes are duplicated with append_mesh); movable.
#pragma once

#include <algorithm>
#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "source/topology/nodetopology.h"
#include "source/topology/objectpool.h"

namespace OrvikMesh {

// Whether a node's or element's number and local number are both `position`: what renumber() leaves
// the object at that place of its list.
template <class T>
bool numbered_at(const T& object, std::uint32_t position) {
    return object.get_number() == position && object.get_local_number() == position;
}

template <class NodeT, class ElementT>
class MeshBase {
public:
    using NodeType = NodeT;
    using ElementType = ElementT;
    // Owning pointers of the lists: the object comes from one of the mesh's pools or from the heap.
    using NodeHandle = std::unique_ptr<NodeT, PoolDelete<NodeT>>;
    using ElementHandle = std::unique_ptr<ElementT, PoolDelete<ElementT>>;
    using NodeList = std::list<NodeHandle, PoolAllocator<NodeHandle>>;
    using ElementList = std::list<ElementHandle, PoolAllocator<ElementHandle>>;
    using NodeIterator = typename NodeList::iterator;
    using ElementIterator = typename ElementList::iterator;
    using ConstNodeIterator = typename NodeList::const_iterator;
    using ConstElementIterator = typename ElementList::const_iterator;

private:
    struct Pools;

public:
    MeshBase()
        : m_entries(std::make_unique<EntryArena>()),
          m_nodes(typename NodeList::allocator_type(m_entries.get())),
          m_elements(typename ElementList::allocator_type(m_entries.get())) {}
    MeshBase(const MeshBase&) = delete;
    MeshBase& operator=(const MeshBase&) = delete;
    MeshBase(MeshBase&& other) noexcept { *this = std::move(other); }
    MeshBase& operator=(MeshBase&& other) noexcept {
        if (this != &other) {
            // This mesh's objects and entries go back into its own pools before the pools are let go;
            // the lists then take the other's entries together with its arena.
            m_nodes.clear();
            m_elements.clear();
            m_nodes = std::move(other.m_nodes);
            m_elements = std::move(other.m_elements);
            m_entries = std::move(other.m_entries);
            m_pools = std::move(other.m_pools);
            m_own = std::exchange(other.m_own, nullptr);
            // The other mesh keeps nothing of the arena it gave away.
            other.m_nodes = NodeList();
            other.m_elements = ElementList();
            other.m_pools.clear();
        }
        return *this;
    }
    ~MeshBase() {
        // Objects first, then the pools that hold them.
        m_nodes.clear();
        m_elements.clear();
    }

    // Takes a heap object over.
    NodeT* add_node(std::unique_ptr<NodeT> node) { return append(m_nodes, NodeHandle(node.release())); }
    // A new node at the coordinates (numbers and partition 0), made in the mesh's node pool.
    NodeT* add_node(std::vector<double> coords) {
        return append(m_nodes, make_in(own_pools().nodes, std::move(coords)));
    }

    // Nodes made apart from a mesh, in a node pool of their own (so that they can be made while the
    // mesh is only read, e.g. on another thread), for adopt_nodes to hand to a mesh with their pool.
    class NodeBatch {
    public:
        NodeBatch() : m_pools(std::make_shared<Pools>()) {}
        // A new node constructed from the arguments, last in the batch.
        template <class... Args>
        NodeT* create(Args&&... args) {
            return append(m_nodes, make_in(m_pools->nodes, std::forward<Args>(args)...));
        }
        std::size_t size() const { return m_nodes.size(); }
        bool empty() const { return m_nodes.empty(); }
        // The node made k-th; k must be below size().
        NodeT* node(std::size_t k) const { return m_nodes[k].get(); }
        // Room for that many nodes in the batch's list (the pool still grows chunk by chunk).
        void reserve(std::size_t count) { m_nodes.reserve(count); }

    private:
        friend class MeshBase;
        // Declared before the nodes, so that the nodes go first.
        std::shared_ptr<Pools> m_pools;
        std::vector<NodeHandle> m_nodes;
    };

    // Appends the batch's nodes in its order, keeps their pool alive and leaves the batch empty.
    // Touches nothing else, like the coordinate form of add_node.
    void adopt_nodes(NodeBatch& batch) {
        if (batch.m_nodes.empty()) {
            return;
        }
        keep_pools(batch.m_pools);
        for (NodeHandle& node : batch.m_nodes) {
            m_nodes.push_back(std::move(node));
        }
        batch.m_nodes.clear();
    }

    // Elements made apart from a mesh, in an element pool of their own (so that several batches can be
    // made at once on other threads), for adopt_elements to hand to a mesh with their pool.
    class ElementBatch {
    public:
        ElementBatch() : m_pools(std::make_shared<Pools>()) {}
        // A new default element, last in the batch.
        ElementT* create() { return append(m_elements, make_in(m_pools->elements)); }
        std::size_t size() const { return m_elements.size(); }
        // The element made k-th; k must be below size().
        ElementT* element(std::size_t k) const { return m_elements[k].get(); }

    private:
        friend class MeshBase;
        // Declared before the elements, so that the elements go first.
        std::shared_ptr<Pools> m_pools;
        std::vector<ElementHandle> m_elements;
    };

    // Appends the batch's elements in its order, keeps their pool alive and leaves the batch empty (its
    // list's memory given back, so that a large batch does not stay beside the entries it became).
    // Touches nothing else, like add_element().
    void adopt_elements(ElementBatch& batch) {
        if (batch.m_elements.empty()) {
            return;
        }
        keep_pools(batch.m_pools);
        for (ElementHandle& element : batch.m_elements) {
            m_elements.push_back(std::move(element));
        }
        std::vector<ElementHandle>().swap(batch.m_elements);
    }

    // Takes a heap object over.
    ElementT* add_element(std::unique_ptr<ElementT> element) {
        return append(m_elements, ElementHandle(element.release()));
    }
    // A new default element, made in the mesh's element pool.
    ElementT* add_element() { return append(m_elements, make_in(own_pools().elements)); }

    // Deep copy of the other mesh's nodes and elements to the end of this mesh (elements re-pointed to
    // the copies), then renumber. The other mesh is unchanged; it must not be this mesh.
    void append_mesh(const MeshBase& other) {
        if (&other == this) {
            return;
        }
        // (other's node, its copy), sorted by the other's node address for lookup.
        std::vector<std::pair<const NodeT*, NodeT*>> otherToThis;
        otherToThis.reserve(other.m_nodes.size());
        auto& nodePool = own_pools().nodes;
        auto& elementPool = own_pools().elements;
        for (const auto& n : other.m_nodes) {
            otherToThis.emplace_back(n.get(), append(m_nodes, make_in(nodePool, *n)));
        }
        const auto byOther = [](const auto& a, const auto& b) { return a.first < b.first; };
        std::sort(otherToThis.begin(), otherToThis.end(), byOther);
        for (const auto& e : other.m_elements) {
            ElementT* copy = append(m_elements, make_in(elementPool, *e));
            for (auto& node : copy->get_connectivity()) {
                const auto found = std::lower_bound(otherToThis.begin(), otherToThis.end(),
                                                    std::pair<const NodeT*, NodeT*>(node, nullptr), byOther);
                if (found != otherToThis.end() && found->first == node) {
                    node = found->second;
                }
            }
            copy->update_conn_hash();
        }
        renumber();
    }

    // Moves every node and element of the other mesh to the end of this one (pointers stay valid),
    // renumbers this mesh and leaves the other's lists empty. The other must not be this mesh.
    void absorb_mesh(MeshBase& other) {
        if (&other == this) {
            return;
        }
        absorb_without_renumbering(other);
        renumber();
    }

    void clear() {
        m_nodes.clear();
        m_elements.clear();
    }

    NodeIterator remove_node(NodeIterator it) { return m_nodes.erase(it); }
    ElementIterator remove_element(ElementIterator it) { return m_elements.erase(it); }

    // Destroys every node of this mesh whose pointer is in the set; other pointers are ignored.
    void remove_nodes(std::set<NodeT*> nodes) {
        for (auto it = m_nodes.begin(); it != m_nodes.end() && !nodes.empty();) {
            const auto found = nodes.find(it->get());
            if (found != nodes.end()) {
                nodes.erase(found);
                it = m_nodes.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Number and local number of every node, then every element, 0, 1, 2, ... in mesh order. An object
    // that has its numbers already is not written to (its memory may still be shared with a child
    // process, or be read by another thread).
    void renumber() {
        const auto number = [](auto& objects) {
            std::uint32_t counter = 0;
            for (auto& object : objects) {
                if (!numbered_at(*object, counter)) {
                    object->set_number(counter);
                    object->set_local_number(counter);
                }
                ++counter;
            }
        };
        number(m_nodes);
        number(m_elements);
    }

    // Whether every node and then every element is numbered as renumber() would number it (numbered_at
    // its list position): renumber() would then write no number.
    bool numbered_in_list_order() const {
        const auto in_order = [](const auto& objects) {
            std::uint32_t counter = 0;
            for (const auto& object : objects) {
                if (!numbered_at(*object, counter++)) {
                    return false;
                }
            }
            return true;
        };
        return in_order(m_nodes) && in_order(m_elements);
    }

    // Stable sort of both lists by ascending (unsigned 16-bit) partition id.
    void sort_by_partition() {
        const auto byPartition = [](const auto& a, const auto& b) {
            return static_cast<std::uint16_t>(a->get_partition()) <
                   static_cast<std::uint16_t>(b->get_partition());
        };
        // A list in order already (one part, or sorted before) is left as it is.
        if (!std::is_sorted(m_nodes.begin(), m_nodes.end(), byPartition)) {
            m_nodes.sort(byPartition);
        }
        if (!std::is_sorted(m_elements.begin(), m_elements.end(), byPartition)) {
            m_elements.sort(byPartition);
        }
    }

    // Every element with a connectivity node of the partition, and all nodes of those elements, in
    // address order; their local numbers are set to 0, 1, ... in that order.
    std::pair<std::set<NodeT*>, std::set<ElementT*>> get_part_contents(int partition) {
        std::set<NodeT*> nodesInPart;
        std::set<ElementT*> elementsInPart;
        const auto wanted = static_cast<std::uint16_t>(partition);
        for (auto& e : m_elements) {
            for (auto* node : e->get_connectivity()) {
                if (static_cast<std::uint16_t>(node->get_partition()) == wanted) {
                    elementsInPart.insert(e.get());
                    for (auto* n : e->get_connectivity()) {
                        nodesInPart.insert(static_cast<NodeT*>(n));
                    }
                    break;
                }
            }
        }
        std::uint32_t k = 0;
        for (NodeT* n : nodesInPart) {
            n->set_local_number(k++);
        }
        k = 0;
        for (ElementT* e : elementsInPart) {
            e->set_local_number(k++);
        }
        return {std::move(nodesInPart), std::move(elementsInPart)};
    }

    void clear_element_faces_and_edges() {
        for (auto& e : m_elements) {
            e->clear_faces_and_edges();
        }
    }

    NodeList& get_nodes() { return m_nodes; }
    const NodeList& get_nodes() const { return m_nodes; }
    ElementList& get_elements() { return m_elements; }
    const ElementList& get_elements() const { return m_elements; }
    std::size_t get_num_nodes() const { return m_nodes.size(); }
    std::size_t get_num_elements() const { return m_elements.size(); }
    NodeT* get_first_node() const { return m_nodes.empty() ? nullptr : m_nodes.front().get(); }
    NodeT* get_last_node() const { return m_nodes.empty() ? nullptr : m_nodes.back().get(); }
    ElementT* get_first_element() const { return m_elements.empty() ? nullptr : m_elements.front().get(); }
    ElementT* get_last_element() const { return m_elements.empty() ? nullptr : m_elements.back().get(); }

    NodeIterator nodes_begin() { return m_nodes.begin(); }
    NodeIterator nodes_end() { return m_nodes.end(); }
    ConstNodeIterator nodes_begin() const { return m_nodes.begin(); }
    ConstNodeIterator nodes_end() const { return m_nodes.end(); }
    ElementIterator elements_begin() { return m_elements.begin(); }
    ElementIterator elements_end() { return m_elements.end(); }
    ConstElementIterator elements_begin() const { return m_elements.begin(); }
    ConstElementIterator elements_end() const { return m_elements.end(); }

protected:
    // absorb_mesh without its renumbering (for absorbing several meshes with one renumbering).
    void absorb_without_renumbering(MeshBase& other) {
        // The moved objects may live in any pool the other mesh keeps: those pools are kept alive with
        // this mesh first, so that the objects moved before an entry that cannot be made (memory ran out)
        // still have their pools when the other mesh goes before this one.
        for (const auto& pools : other.m_pools) {
            keep_pools(pools);
        }
        move_entries(m_nodes, other.m_nodes);
        move_entries(m_elements, other.m_elements);
        other.m_nodes.clear();
        other.m_elements.clear();
    }

private:
    struct Pools {
        ObjectPool<NodeT> nodes;
        ObjectPool<ElementT> elements;
    };

    // Keeps the pools alive with this mesh (once), since objects it holds may live in them.
    void keep_pools(const std::shared_ptr<Pools>& pools) {
        if (std::find(m_pools.begin(), m_pools.end(), pools) == m_pools.end()) {
            m_pools.push_back(pools);
        }
    }

    // An object constructed in the pool, owned by the returned pointer.
    template <class T, class... Args>
    static std::unique_ptr<T, PoolDelete<T>> make_in(ObjectPool<T>& pool, Args&&... args) {
        return std::unique_ptr<T, PoolDelete<T>>(pool.create(std::forward<Args>(args)...),
                                                 PoolDelete<T>{&pool});
    }
    // Appends the owner to the list (the object is destroyed if that fails) and returns the object.
    template <class List, class Handle>
    static auto* append(List& list, Handle&& handle) {
        list.push_back(std::move(handle));
        return list.back().get();
    }

    // Appends the owners of the other list to this one, in order, and empties the other list: relinked
    // when both lists use one arena, else moved into entries of this list's arena.
    template <class List>
    static void move_entries(List& to, List& from) {
        if (to.get_allocator() == from.get_allocator()) {
            to.splice(to.end(), from);
            return;
        }
        // One entry at a time, so that every object stays in one of the lists if an entry cannot be made.
        while (!from.empty()) {
            to.push_back(std::move(from.front()));
            from.pop_front();
        }
    }

    // The pools this mesh makes its objects in (created on first use; also in m_pools).
    Pools& own_pools() {
        if (m_own == nullptr) {
            auto pools = std::make_shared<Pools>();
            m_own = pools.get();
            m_pools.push_back(std::move(pools));
        }
        return *m_own;
    }

    // Declared before the lists, so that the lists (and the objects) go first.
    std::vector<std::shared_ptr<Pools>> m_pools;
    Pools* m_own = nullptr;
    std::unique_ptr<EntryArena> m_entries;
    NodeList m_nodes;
    ElementList m_elements;
};

} // namespace OrvikMesh
