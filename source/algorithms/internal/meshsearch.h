// Internals of the mesh searches (meshsearch.h), namespace OrvikMesh::detail: the extreme coordinates
// of a node range, which the header's range templates call (so meshsearch.h includes this header), and
// the counting of node sets met once that the face searches use (also the textile tow surfaces and the
// tests). The extreme coordinates report their failures as the public search's own: the file
// "source/algorithms/meshsearch" and the caller's function and line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/utility/orvikexception.h"
#include "source/topology/geomtypes.h"

namespace OrvikMesh {

namespace detail {

// Component-wise extreme (larger when takeMax) of the leading components of c into result.
void update_extreme(std::vector<double>& result, const std::vector<double>& c, std::size_t count,
                    bool takeMax);

template <class NodeIterator>
std::vector<double> range_extreme(unsigned dimension, NodeIterator first, NodeIterator last, bool takeMax,
                                  const char* function, int line) {
    if (first == last) {
        ORVIK_THROW(ERR_GENERAL, "There are no nodes to take the extreme coordinates of.",
                    .file = "source/algorithms/meshsearch", .function = function, .line = line);
    }
    std::vector<double> result;
    bool started = false;
    for (; first != last; ++first) {
        const auto& c = (*first)->get_coords();
        if (c.size() < dimension) {
            ORVIK_THROW(OrvikErrorCode::ERR_PARAMETERS_DIFF_SIZE, "Dimensionality mismatch.",
                        .file = "source/algorithms/meshsearch", .function = function, .line = line);
        }
        if (!started) {
            result.assign(c.begin(), c.begin() + dimension);
            started = true;
        } else {
            update_extreme(result, c, dimension, takeMax);
        }
    }
    return result;
}

} // namespace detail

namespace detail {

// Finds the node lists whose node set no other list holds (the same node objects, each as often, in
// any order: the key of ConnHashComparison) without building an edge or face object per list. Each
// list is kept as its sorted node addresses in one flat array; the lists are sorted by a hash of those
// addresses, and lists of equal hash are compared in full. While every list has one length (the faces
// of a mesh of one element type), the lists' places in the flat array follow from their numbers and
// are stored only once a list of another length comes.
class NodeSetCounter {
public:
    void reserve(std::size_t lists, std::size_t nodes) {
        m_entries.reserve(lists);
        m_addresses.reserve(nodes);
    }

    // Adds the list nodes[positions[0]], nodes[positions[1]], ... as list number size().
    template <class NodeVector>
    void add(const NodeVector& nodes, const std::vector<unsigned int>& positions) {
        const std::size_t offset = m_addresses.size();
        for (const unsigned int p : positions) {
            m_addresses.push_back(reinterpret_cast<std::uintptr_t>(nodes[p]));
        }
        const auto first = m_addresses.begin() + static_cast<std::ptrdiff_t>(offset);
        std::sort(first, m_addresses.end());
        std::uint64_t hash = 0x9E3779B97F4A7C15ULL;
        for (auto it = first; it != m_addresses.end(); ++it) {
            hash = (hash ^ static_cast<std::uint64_t>(*it)) * 0xFF51AFD7ED558CCDULL;
            hash ^= hash >> 29;
        }
        if (m_entries.empty()) {
            m_length = positions.size();
        } else if (m_uniform && positions.size() != m_length) {
            m_uniform = false;
            m_offsets.reserve(m_entries.capacity() + 1);
            for (std::size_t k = 0; k <= m_entries.size(); ++k) {
                m_offsets.push_back(k * m_length);
            }
        }
        m_entries.push_back({hash, m_entries.size()});
        if (!m_uniform) {
            m_offsets.push_back(m_addresses.size());
        }
    }

    std::size_t size() const { return m_entries.size(); }

    // Per list in the order added: 1 when no other list holds its node set, else 0. Leaves the counter
    // in an unspecified state.
    std::vector<unsigned char> take_met_once();

private:
    struct Entry {
        std::uint64_t hash;
        std::size_t list;
    };
    // List k holds m_addresses[first(k), first(k + 1)).
    std::size_t first(std::size_t list) const { return m_uniform ? list * m_length : m_offsets[list]; }

    std::vector<Entry> m_entries;
    bool m_uniform = true;              // every list so far of length m_length
    std::size_t m_length = 0;           // the length of the first list
    std::vector<std::size_t> m_offsets; // first(k) for k = 0 .. size(), once not uniform
    std::vector<std::uintptr_t> m_addresses;
};

// The count of NodeSetCounter for lists of at most three nodes, in less memory and without a sort:
// each node object gets a number (1, 2, ... in the order first met), a list becomes one 64-bit key of
// its sorted numbers (21 bits each, 0 for an empty place), and the keys are counted in an
// open-addressing table that holds, per distinct key, the first list with it and whether another list
// had it too. A key is equal exactly when the node sets are, so no list is compared in full. add_sides
// refuses (returns false) an element whose lists it cannot key (a longer list, a null node, more than
// 2^21 - 1 distinct nodes, more than 2^31 lists): the caller then counts with NodeSetCounter.
class ShortNodeSetCounter {
public:
    static constexpr std::size_t kMaxLength = 3;

    // Sizes the tables for about `lists` lists over about `nodes` distinct nodes (they grow as needed).
    void reserve(std::size_t lists, std::size_t nodes);

    // Adds the lists nodes[positions[0]], nodes[positions[1]], ... of every entry of `sides`, as list
    // numbers size(), size() + 1, ...; on a refusal nothing of the element is added.
    template <class NodeVector>
    bool add_sides(const NodeVector& nodes, const std::vector<std::vector<unsigned int>>& sides) {
        if (m_lists + sides.size() > kMaxLists) {
            return false;
        }
        // The numbers of the element's nodes, looked up once each for a short node list.
        constexpr std::size_t kMaxNodes = 32;
        std::uint32_t numbers[kMaxNodes];
        const bool once = nodes.size() <= kMaxNodes;
        for (std::size_t i = 0; once && i < nodes.size(); ++i) {
            numbers[i] = number_of(reinterpret_cast<std::uintptr_t>(nodes[i]));
            if (numbers[i] == 0) {
                return false;
            }
        }
        std::uint64_t* keys = m_sideKeys.data();
        if (m_sideKeys.size() < sides.size()) {
            m_sideKeys.resize(sides.size());
            keys = m_sideKeys.data();
        }
        for (std::size_t s = 0; s < sides.size(); ++s) {
            const std::vector<unsigned int>& positions = sides[s];
            if (positions.size() > kMaxLength) {
                return false;
            }
            std::uint64_t n[kMaxLength] = {0, 0, 0};
            for (std::size_t i = 0; i < positions.size(); ++i) {
                n[i] = once ? numbers[positions[i]]
                            : number_of(reinterpret_cast<std::uintptr_t>(nodes[positions[i]]));
                if (n[i] == 0) {
                    return false;
                }
            }
            if (n[1] < n[0]) {
                std::swap(n[0], n[1]);
            }
            if (n[2] < n[1]) {
                std::swap(n[1], n[2]);
            }
            if (n[1] < n[0]) {
                std::swap(n[0], n[1]);
            }
            keys[s] = n[0] | n[1] << kBits | n[2] << (2 * kBits);
        }
        for (std::size_t s = 0; s < sides.size(); ++s) {
            count(keys[s], static_cast<std::uint32_t>(m_lists++));
        }
        return true;
    }

    std::size_t size() const { return m_lists; }

    // As NodeSetCounter::take_met_once. Leaves the counter in an unspecified state.
    std::vector<unsigned char> take_met_once();

private:
    static constexpr unsigned kBits = 21;
    static constexpr std::uint32_t kMaxNumber = (std::uint32_t{1} << kBits) - 1;
    static constexpr std::size_t kMaxLists = std::size_t{1} << 31;
    static constexpr std::uint32_t kMetAgain = std::uint32_t{1} << 31;
    static constexpr std::uint64_t kNoKey = ~std::uint64_t{0}; // a key never has its top bit
    static constexpr std::size_t kPending = 16;                // keys waiting for their prefetched slot

    struct NodeSlot {
        std::uintptr_t node = 0;
        std::uint32_t number = 0;
    };
    // Three words, so that a slot costs 12 bytes.
    struct KeySlot {
        std::uint32_t low = 0xFFFFFFFFu;
        std::uint32_t high = 0xFFFFFFFFu;
        std::uint32_t list = 0; // the first list with the key; kMetAgain set once another had it
        std::uint64_t key() const { return std::uint64_t{high} << 32 | low; }
    };
    struct Pending {
        std::uint64_t key;
        std::uint32_t list;
    };

    // The node's number, given on first sight; 0 for a null node and when the numbers have run out.
    std::uint32_t number_of(std::uintptr_t node);
    // Counts the key once its slot has been asked for, kPending keys later.
    void count(std::uint64_t key, std::uint32_t list) {
        if (m_pendingSize == kPending) {
            const Pending& oldest = m_pending[m_pendingFirst];
            insert(oldest.key, oldest.list);
            m_pendingFirst = (m_pendingFirst + 1) % kPending;
            --m_pendingSize;
        }
        if (4 * (m_keys + m_pendingSize + 1) > 3 * m_keySlots.size()) {
            grow_keys();
        }
        __builtin_prefetch(&m_keySlots[key_home(key)]);
        m_pending[(m_pendingFirst + m_pendingSize) % kPending] = Pending{key, list};
        ++m_pendingSize;
    }
    void insert(std::uint64_t key, std::uint32_t list);
    // The slot holding the key, or the empty slot where it belongs.
    std::size_t slot_of(std::uint64_t key) const;
    std::size_t key_home(std::uint64_t key) const;
    void grow_keys();
    void grow_nodes();

    std::vector<NodeSlot> m_nodeSlots; // a power of two, at most half full
    std::uint32_t m_nodes = 0;
    std::vector<KeySlot> m_keySlots;       // at most three quarters full
    std::vector<std::uint64_t> m_sideKeys; // the keys of one element's sides
    std::size_t m_keys = 0;
    std::size_t m_lists = 0;
    Pending m_pending[kPending] = {};
    std::size_t m_pendingFirst = 0;
    std::size_t m_pendingSize = 0;
};

// The edge or face table (get_edge_info / get_face_info) of each element type met, looked up once per
// type (and, for polygons, per node count) instead of once per element. SideT is EdgeGeomType or
// FaceGeomType. The lookups' refusals pass through unchanged.
template <class SideT>
class ElementSideTables {
public:
    struct Table {
        std::vector<SideT> types;
        std::vector<std::vector<unsigned int>> positions;
    };

    const Table& of(GeomType type, unsigned int numNodes) {
        const unsigned int key = type == GeomType::POLYGON ? numNodes : 0;
        if (m_last < m_keys.size() && m_keys[m_last] == std::make_pair(type, key)) {
            return m_tables[m_last];
        }
        for (std::size_t i = 0; i < m_keys.size(); ++i) {
            if (m_keys[i] == std::make_pair(type, key)) {
                m_last = i;
                return m_tables[i];
            }
        }
        Table table;
        if constexpr (std::is_same_v<SideT, EdgeGeomType>) {
            get_edge_info(type, numNodes, table.types, table.positions);
        } else {
            static_assert(std::is_same_v<SideT, FaceGeomType>, "sides are edges or faces");
            get_face_info(type, numNodes, table.types, table.positions);
        }
        table.positions.resize(std::min(table.positions.size(), table.types.size()));
        m_keys.emplace_back(type, key);
        m_tables.push_back(std::move(table));
        m_last = m_tables.size() - 1;
        return m_tables.back();
    }

private:
    std::vector<std::pair<GeomType, unsigned int>> m_keys;
    std::deque<Table> m_tables; // references to its tables stay valid as it grows
    std::size_t m_last = 0;
};

// Per side of every element (element order, table order within an element): 1 when no other side holds
// its node set. A mesh of enough sides to cut into parts (OrvikPlatform::parts_for) whose elements are
// all of one type, with sides of at most three nodes and no null node, is counted by four owners of the
// keys side by side; otherwise (and with the same result) on the calling thread by ShortNodeSetCounter,
// or NodeSetCounter for sides it cannot key. Instantiated for StandardMesh and FMMesh with EdgeGeomType
// and FaceGeomType.
template <class MeshT, class SideT>
std::vector<unsigned char> sides_met_once(const MeshT& mesh, ElementSideTables<SideT>& tables);

// Reserves room in the counter for every edge or face (per the tables) of every element of the mesh.
template <class MeshT, class SideT>
void reserve_sides(NodeSetCounter& counter, const MeshT& mesh, ElementSideTables<SideT>& tables) {
    std::size_t lists = 0;
    std::size_t nodes = 0;
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
        const auto& table = tables.of((*it)->get_type(), (*it)->get_num_nodes());
        lists += table.positions.size();
        for (const auto& positions : table.positions) {
            nodes += positions.size();
        }
    }
    counter.reserve(lists, nodes);
}

// One face of an element, by its place in the element's face table.
template <class ElementT>
struct ElementFace {
    ElementT* element;
    unsigned int face;
    FaceGeomType type;
    const std::vector<unsigned int>* positions; // within the element; owned by the tables passed in
};

// The element faces met exactly once in the mesh (the faces get_external_faces returns), from the
// connectivities and the face tables: in element order and, within an element, in face-table order.
// Builds no face cache. `tables` must outlive the result. Counted side by side as sides_met_once.
template <class MeshT>
std::vector<ElementFace<typename MeshT::ElementType>>
external_element_faces(const MeshT& mesh, ElementSideTables<FaceGeomType>& tables);

} // namespace detail

} // namespace OrvikMesh
