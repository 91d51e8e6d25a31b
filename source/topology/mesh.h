// Mesh: the mesh every subsystem works with. A MeshBase (owning node and element lists) plus
//  - lookup vectors: node_vector[i] / element_vector[i] hold the object whose local number is i, from
//    build_vectors on (get_node / get_element are range-checked and refuse while not built);
//  - parent lists: for each node, the elements naming it (update_parents builds them exactly); the map
//    entries and the list entries come from an entry arena of their own, given back as a whole when
//    the lists are rebuilt or cleared (a copy of a list takes the heap; a list moved out of the mesh
//    must not be kept past that);
//  - named node groups (ordered by ObjectComparisonWithNumber: exact coordinates, then local number) and
//    element groups (by address).
//
// Derived data is built on request. Removals are refused while the lookup vectors are built.
// renumber, append_mesh and absorb_mesh change local numbers, so they clear the lookup vectors (call
// build_vectors again); absorb_mesh leaves the emptied mesh without vectors, parent lists or groups.
// Removals keep the parent lists free of the removed objects. Groups are never
// pruned: a caller that removes an object takes it out of its groups.
#pragma once

#include <algorithm>
#include <forward_list>
#include <functional>
#include <map>
#include <memory>
#include <scoped_allocator>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "source/misc/comparators.h"
#include "source/topology/elementtopology.h"
#include "source/topology/meshbase.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

template <class NodeT, class ElementT>
class Mesh : public MeshBase<NodeT, ElementT> {
    using Base = MeshBase<NodeT, ElementT>;

public:
    using NodeGroup = std::set<NodeT*, ObjectComparisonWithNumber<NodeT>>;
    using ElementGroup = std::set<ElementT*>;
    using ParentList = std::forward_list<ElementT*, PoolAllocator<ElementT*>>;
    using typename Base::ElementIterator;
    using typename Base::NodeIterator;

    Mesh() = default;
    Mesh(Mesh&& other) noexcept { *this = std::move(other); }
    Mesh& operator=(Mesh&& other) noexcept {
        if (this != &other) {
            // This mesh's parent entries go back into its arena before the arena goes.
            parents = ParentMap();
            m_parentArena = std::move(other.m_parentArena);
            Base::operator=(std::move(other));
            node_vector = std::move(other.node_vector);
            element_vector = std::move(other.element_vector);
            m_vectorsBuilt = other.m_vectorsBuilt;
            parents = std::move(other.parents);
            m_parentsUpdated = other.m_parentsUpdated;
            node_groups = std::move(other.node_groups);
            element_groups = std::move(other.element_groups);
            other.node_vector.clear();
            other.element_vector.clear();
            other.m_vectorsBuilt = false;
            other.parents = ParentMap(); // on the heap: the other's arena came here
            other.m_parentsUpdated = false;
            other.node_groups.clear();
            other.element_groups.clear();
        }
        return *this;
    }

    // ---- lookup vectors ----

    // Fills both vectors by local number, once (no effect while built). Throws ERR_GENERAL when the
    // local numbers are not 0..n-1 (nodes) and 0..m-1 (elements) each once; the vectors are then
    // cleared and the flag stays unset.
    void build_vectors() {
        if (m_vectorsBuilt) {
            return;
        }
        const auto fill = [](auto& vector, auto& list) {
            vector.assign(list.size(), nullptr);
            bool ok = true;
            for (auto& object : list) {
                const auto i = static_cast<std::size_t>(object->get_local_number());
                if (i >= vector.size() || vector[i] != nullptr) {
                    ok = false;
                    continue;
                }
                vector[i] = object.get();
            }
            return ok;
        };
        const bool nodesOk = fill(node_vector, this->get_nodes());
        const bool elementsOk = fill(element_vector, this->get_elements());
        if (!nodesOk || !elementsOk) {
            node_vector.clear();
            element_vector.clear();
            ORVIK_THROW(
                ERR_GENERAL,
                "Something was wrong with the local numbering the resulted in null nodes in the vector.",
                .className = ::OrvikMesh::class_name_of(*this));
        }
        m_vectorsBuilt = true;
    }

    // Drops the lookup vectors (get_node / get_element refuse until build_vectors runs again).
    void clear_vectors() {
        m_vectorsBuilt = false;
        node_vector.clear();
        element_vector.clear();
    }
    bool vectors_built() const { return m_vectorsBuilt; }

    // The node with that local number. Throws ERR_LOGIC_GENERAL when the vectors are not built and
    // ERR_PARAMETER_INVALID_VALUE for a number at or past the vector's size.
    NodeT* get_node(const std::uint32_t& localNumber) const {
        if (!m_vectorsBuilt) {
            ORVIK_THROW(ERR_LOGIC_GENERAL, "The vectors were never built, call build_vectors first.");
        }
        if (localNumber >= node_vector.size()) {
            ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                        "Node local number " + std::to_string(localNumber) + " is out of range.");
        }
        return node_vector[localNumber];
    }
    ElementT* get_element(const std::uint32_t& localNumber) const {
        if (!m_vectorsBuilt) {
            ORVIK_THROW(ERR_LOGIC_GENERAL, "The vectors were never built, call build_vectors first.");
        }
        if (localNumber >= element_vector.size()) {
            ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                        "Element local number " + std::to_string(localNumber) + " is out of range.");
        }
        return element_vector[localNumber];
    }

    // ---- additions ----

    // The owning forms take the object over, mark the parent lists stale and, while the lookup vectors
    // are built, append it to its vector; they return the stored object.
    using Base::add_node; // the coordinate form: touches neither vectors nor flags
    NodeT* add_node(std::unique_ptr<NodeT> node) {
        m_parentsUpdated = false;
        NodeT* added = Base::add_node(std::move(node));
        if (m_vectorsBuilt) {
            node_vector.push_back(added);
        }
        return added;
    }
    ElementT* add_element(std::unique_ptr<ElementT> element) {
        m_parentsUpdated = false;
        ElementT* added = Base::add_element(std::move(element));
        if (m_vectorsBuilt) {
            element_vector.push_back(added);
        }
        return added;
    }
    // A new default element made in the mesh's element pool, bookkept like the owning form.
    ElementT* add_element() {
        m_parentsUpdated = false;
        ElementT* added = Base::add_element();
        if (m_vectorsBuilt) {
            element_vector.push_back(added);
        }
        return added;
    }

    // Appends a batch's elements in its order (Base::adopt_elements), bookkept like add_element().
    void adopt_elements(typename Base::ElementBatch& batch) {
        m_parentsUpdated = false;
        if (m_vectorsBuilt) {
            for (std::size_t k = 0; k < batch.size(); ++k) {
                element_vector.push_back(batch.element(k));
            }
        }
        Base::adopt_elements(batch);
    }

    void append_mesh(const Mesh& other) {
        m_parentsUpdated = false;
        clear_vectors();
        Base::append_mesh(other);
    }
    // Moves the other mesh's nodes and elements to the end of this one (see MeshBase::absorb_mesh).
    // The other mesh is left as after clear: no lookup vectors, no parent lists, no groups, since
    // all of them would name objects this mesh now owns. This mesh keeps its groups and parent map;
    // its parent lists are marked stale and its lookup vectors cleared.
    void absorb_mesh(Mesh& other) {
        if (&other == this) {
            return;
        }
        m_parentsUpdated = false;
        clear_vectors();
        Base::absorb_mesh(other);
        other.clear();
    }
    // absorb_mesh of each mesh in turn, with one renumbering at the end instead of one per mesh.
    void absorb_meshes(std::vector<Mesh>& others) {
        m_parentsUpdated = false;
        clear_vectors();
        for (Mesh& other : others) {
            if (&other != this) {
                Base::absorb_without_renumbering(other);
                other.clear();
            }
        }
        Base::renumber();
    }
    void renumber() {
        clear_vectors();
        Base::renumber();
    }

    // ---- removals (refused while the lookup vectors are built) ----

    NodeIterator remove_node(NodeIterator it) {
        refuse_while_built("remove_node", __LINE__);
        m_parentsUpdated = false;
        parents.erase(it->get());
        return Base::remove_node(it);
    }

    ElementIterator remove_element(ElementIterator it) {
        refuse_while_built("remove_element", __LINE__);
        drop_from_parent_lists(it->get());
        return Base::remove_element(it);
    }

    void remove_element_if(std::function<bool(const typename Base::ElementHandle&)> predicate) {
        refuse_while_built("remove_element_if", __LINE__);
        m_parentsUpdated = false;
        auto& elements = this->get_elements();
        for (auto it = elements.begin(); it != elements.end();) {
            if (predicate(*it)) {
                drop_from_parent_lists(it->get());
                it = Base::remove_element(it);
            } else {
                ++it;
            }
        }
    }

    // Removes the listed nodes of this mesh (see MeshBase::remove_nodes) and drops their parent entries.
    // Refused with ERR_LOGIC_GENERAL while the lookup vectors are built, like every removal.
    void remove_nodes(std::set<NodeT*> nodes) {
        if (nodes.empty()) {
            return;
        }
        refuse_while_built("remove_nodes", __LINE__);
        for (NodeT* n : nodes) {
            parents.erase(n);
        }
        Base::remove_nodes(std::move(nodes));
    }

    // Removes the nodes that no element uses, except the first keepCount of them in list order (a
    // count of 0 or less keeps none), and takes the removed nodes out of the node groups. Rebuilds the
    // parent lists first when they are not up to date. Returns the number removed. Throws
    // ERR_LOGIC_GENERAL "Cannot remove an object when storing vectors." while the lookup vectors are
    // built and a node would be removed (nothing is removed then).
    std::uint32_t remove_unattached_nodes(const std::int32_t& keepCount) {
        if (!m_parentsUpdated) {
            update_parents();
        }
        std::vector<NodeIterator> doomed;
        std::int32_t passed = 0;
        for (auto it = this->nodes_begin(); it != this->nodes_end(); ++it) {
            const auto found = parents.find(it->get());
            if (found != parents.end() && !found->second.empty()) {
                continue;
            }
            if (passed < keepCount) {
                ++passed;
                continue;
            }
            doomed.push_back(it);
        }
        if (doomed.empty()) {
            return 0;
        }
        refuse_while_built("remove_unattached_nodes", __LINE__);
        for (const NodeIterator& it : doomed) {
            NodeT* node = it->get();
            for (auto& group : node_groups) {
                const auto member = group.second.find(node);
                if (member != group.second.end() && *member == node) {
                    group.second.erase(member);
                }
            }
            parents.erase(node);
            Base::remove_node(it);
        }
        m_parentsUpdated = false;
        return static_cast<std::uint32_t>(doomed.size());
    }

    // ---- parent lists ----

    // Rebuilds the parent map exactly: each list holds its elements in reverse mesh order.
    void update_parents() {
        drop_parents();
        // The mesh's nodes in address order; each element's nodes are found by binary search in that
        // flat array and gathered per node (counting sort), then every list is built in one go, in
        // address order: the map fills without searching and the nodes of each list lie together.
        std::vector<NodeT*> byAddress;
        byAddress.reserve(this->get_num_nodes());
        for (auto& n : this->get_nodes()) {
            byAddress.push_back(n.get());
        }
        std::sort(byAddress.begin(), byAddress.end(), std::less<NodeT*>());
        std::vector<ElementT*> elements;
        elements.reserve(this->get_num_elements());
        std::vector<std::uint32_t> firstOfNode(byAddress.size() + 1, 0);
        std::vector<std::uint32_t> nodeOfEntry; // per connectivity entry: node position, or none
        if (const ElementT* first = this->get_first_element()) {
            nodeOfEntry.reserve(this->get_num_elements() * first->get_connectivity().size());
        }
        std::vector<std::size_t> firstEntryOfElement;
        firstEntryOfElement.reserve(this->get_num_elements() + 1);
        constexpr std::uint32_t kOther = ~std::uint32_t{0};
        for (auto& e : this->get_elements()) {
            elements.push_back(e.get());
            firstEntryOfElement.push_back(nodeOfEntry.size());
            for (auto* n : e->get_connectivity()) {
                auto* node = static_cast<NodeT*>(n);
                const auto found =
                    std::lower_bound(byAddress.begin(), byAddress.end(), node, std::less<NodeT*>());
                if (found != byAddress.end() && *found == node) {
                    const auto k = static_cast<std::uint32_t>(found - byAddress.begin());
                    nodeOfEntry.push_back(k);
                    ++firstOfNode[k + 1];
                } else {
                    nodeOfEntry.push_back(kOther);
                }
            }
        }
        firstEntryOfElement.push_back(nodeOfEntry.size());
        for (std::size_t k = 1; k < firstOfNode.size(); ++k) {
            firstOfNode[k] += firstOfNode[k - 1];
        }
        std::vector<std::uint32_t> elementsOfNode(firstOfNode.back());
        {
            std::vector<std::uint32_t> next(firstOfNode.begin(), firstOfNode.end() - 1);
            for (std::uint32_t i = 0; i < elements.size(); ++i) {
                for (std::size_t entry = firstEntryOfElement[i]; entry < firstEntryOfElement[i + 1];
                     ++entry) {
                    const std::uint32_t k = nodeOfEntry[entry];
                    if (k != kOther) {
                        elementsOfNode[next[k]++] = i;
                    } else { // a node of another mesh
                        NodeTopology* n = elements[i]->get_connectivity()[entry - firstEntryOfElement[i]];
                        parents[static_cast<NodeT*>(n)].push_front(elements[i]);
                    }
                }
            }
        }
        for (std::size_t k = 0; k < byAddress.size(); ++k) {
            ParentList& list = parents
                                   .emplace_hint(parents.end(), std::piecewise_construct,
                                                 std::forward_as_tuple(byAddress[k]), std::tuple<>())
                                   ->second;
            for (std::uint32_t j = firstOfNode[k]; j < firstOfNode[k + 1]; ++j) {
                list.push_front(elements[elementsOfNode[j]]);
            }
        }
        m_parentsUpdated = true;
    }
    bool parents_updated() const { return m_parentsUpdated; }

    // The node's parent list (created empty for a node without one). Throws ERR_LOGIC_GENERAL when the
    // parent map is empty. The lists are exact only after update_parents (see parents_updated).
    ParentList& get_parent_elements_of_node(NodeT* node) {
        if (parents.empty()) {
            ORVIK_THROW(ERR_LOGIC_GENERAL,
                        "To get the parents of a node, update parents must be called first.");
        }
        return parents[node];
    }

    // Merges the removed node's parent list into the kept node's (each element once, descending
    // address order) and erases the removed node's entry. Throws ERR_LOGIC_GENERAL when the map is empty.
    void adjust_parents_for_node_removal(NodeT* removed, NodeT* kept) {
        if (parents.empty()) {
            ORVIK_THROW(ERR_LOGIC_GENERAL,
                        "To adjust the parents of a node, update parents must be called first.");
        }
        std::set<ElementT*> combined;
        for (NodeT* n : {removed, kept}) {
            const auto found = parents.find(n);
            if (found != parents.end()) {
                combined.insert(found->second.begin(), found->second.end());
            }
        }
        parents.erase(removed);
        ParentList& list = parents[kept];
        list.clear();
        for (ElementT* e : combined) {
            list.push_front(e);
        }
    }

    // ---- groups ----

    bool add_node_group(const std::string& name) { return node_groups.emplace(name, NodeGroup()).second; }
    bool add_element_group(const std::string& name) {
        return element_groups.emplace(name, ElementGroup()).second;
    }
    NodeGroup& get_node_group(const std::string& name) { return node_groups[name]; }
    ElementGroup& get_element_group(const std::string& name) { return element_groups[name]; }

    void add_node_to_group(const std::string& name, NodeT* node) {
        const auto found = node_groups.find(name);
        if (found == node_groups.end()) {
            ORVIK_THROW(ERR_GENERAL, "Group " + name + " does not exist.");
        }
        found->second.insert(node);
    }
    void add_element_to_group(const std::string& name, ElementT* element) {
        const auto found = element_groups.find(name);
        if (found == element_groups.end()) {
            ORVIK_THROW(ERR_GENERAL, "Group " + name + " does not exist.");
        }
        found->second.insert(element);
    }
    bool remove_element_group(const std::string& name) { return element_groups.erase(name) != 0; }

    std::vector<std::string> get_node_group_names() const { return names_of(node_groups); }
    std::vector<std::string> get_element_group_names() const { return names_of(element_groups); }
    auto element_groups_begin() { return element_groups.begin(); }
    auto element_groups_end() { return element_groups.end(); }
    auto element_groups_begin() const { return element_groups.begin(); }
    auto element_groups_end() const { return element_groups.end(); }

    // ---- clearing ----

    void clear() {
        clear_vectors();
        drop_parents();
        node_groups.clear();
        element_groups.clear();
        m_parentsUpdated = false;
        Base::clear();
    }
    void clear_derived_data() {
        clear_vectors();
        drop_parents();
        m_parentsUpdated = false;
    }

private:
    // Empties the parent map and gives the arena's memory back (nothing else lives there).
    void drop_parents() {
        parents.clear();
        if (m_parentArena != nullptr) {
            m_parentArena->release();
        }
    }

    void refuse_while_built(const char* function, int line) const {
        if (m_vectorsBuilt) {
            ORVIK_THROW(OrvikErrorCode::ERR_LOGIC_GENERAL, "Cannot remove an object when storing vectors.",
                        .function = function, .line = line);
        }
    }

    void drop_from_parent_lists(ElementT* element) {
        if (parents.empty()) {
            return;
        }
        for (auto* n : element->get_connectivity()) {
            const auto found = parents.find(static_cast<NodeT*>(n));
            if (found != parents.end()) {
                found->second.remove(element);
            }
        }
    }

    template <class Map>
    static std::vector<std::string> names_of(const Map& map) {
        std::vector<std::string> names;
        names.reserve(map.size());
        for (const auto& entry : map) {
            names.push_back(entry.first);
        }
        return names;
    }

    std::vector<NodeT*> node_vector;
    std::vector<ElementT*> element_vector;
    bool m_vectorsBuilt = false;
    // Each list takes the map's allocator: the parent arena (none after the mesh was moved from: the
    // heap then).
    using ParentMap =
        std::map<NodeT*, ParentList, std::less<NodeT*>,
                 std::scoped_allocator_adaptor<PoolAllocator<std::pair<NodeT* const, ParentList>>>>;
    std::unique_ptr<EntryArena> m_parentArena = std::make_unique<EntryArena>();
    ParentMap parents{typename ParentMap::allocator_type(m_parentArena.get())};
    bool m_parentsUpdated = false;
    std::map<std::string, NodeGroup> node_groups;
    std::map<std::string, ElementGroup> element_groups;
};

// The two mesh forms of the system.
using StandardMesh = Mesh<NodeTopology, ElementTopology>;
using FMMesh = Mesh<NodeTopology, FMElementTopology>;

} // namespace OrvikMesh
