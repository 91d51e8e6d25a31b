/*
 * Searches a mesh for its nodes, elements and faces by position (box, plane, line, nearest point)
 * and by topology (sides met once, coincident faces, neighbours), and measures extents and
 * enclosed volume. The position searches walk the node or element list and collect what passes a
 * tolerance test. The side count goes from sides_met_once to a threaded count over disjoint key
 * ranges, then to a serial count with short keys, and last to a serial count that takes lists of
 * any length. These counts share one numbering: elements in list order, and within an element its
 * sides in table order. The explicit instantiations at the end provide the templates for both mesh
 * forms.
 */
#include "source/algorithms/meshsearch.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/platform/parallel.h"
#include "common/utility/orvikexception.h"
#include "source/algorithms/internal/meshmanipulation.h"
#include "source/misc/comparators.h"
#include "source/misc/geometry.h"
#include "source/misc/hashmix.h"
#include "source/misc/utility.h"
#include "source/topology/facetopology.h"
#include "source/topology/geomtypes.h"
#include "source/topology/mesh.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

namespace detail {

// Throws "Direction index exceeded dimensionality of nodes." for a direction outside [0, dimension).
inline void check_direction(int direction, std::size_t dimension, const char* function, int line) {
    // A dimension of 0 rejects every direction, which get_nodes_on_plane uses to report a negative
    // direction before it has looked at any node.
    if (direction < 0 || static_cast<std::size_t>(direction) >= dimension) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                    "Direction index exceeded dimensionality of nodes.", .function = function, .line = line);
    }
}

// Corners sorted component-wise into lo and hi. Throws "Dimensionality mismatch." for sizes that differ.
inline void box_bounds(const std::vector<double>& corner1, const std::vector<double>& corner2,
                       std::vector<double>& lo, std::vector<double>& hi, const char* function, int line) {
    // The sizes must agree before the loop below, which reads hi at every index of lo.
    if (corner1.size() != corner2.size()) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETERS_DIFF_SIZE, "Dimensionality mismatch.",
                    .function = function, .line = line);
    }
    // Callers may give the corners in any order, even mixed by axis: corners (2, 0) and (1, 5)
    // become lo (1, 0) and hi (2, 5).
    lo = corner1;
    hi = corner2;
    for (std::size_t i = 0; i < lo.size(); ++i) {
        if (lo[i] > hi[i]) {
            std::swap(lo[i], hi[i]);
        }
    }
}

// lo[i] - t <= c[i] <= hi[i] + t for every component of c (both bounds inclusive).
inline bool in_box(const std::vector<double>& c, const std::vector<double>& lo, const std::vector<double>& hi,
                   double t, const char* function, int line) {
    // A point with more components than the box would be read past the end of lo. A point with
    // fewer is allowed and is tested on its leading components alone.
    if (c.size() > lo.size()) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETERS_DIFF_SIZE, "Dimensionality mismatch.",
                    .function = function, .line = line);
    }
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (c[i] < lo[i] - t || c[i] > hi[i] + t) {
            return false;
        }
    }
    return true;
}

// The element's centroid into c; false for an element without nodes.
template <class ElementT>
bool element_position(const ElementT& e, std::vector<double>& c) {
    // An element without nodes has no centroid to ask for, so callers must look at the result
    // before they use c, which then still holds the previous element's position.
    if (e.get_connectivity().empty()) {
        return false;
    }
    e.get_centroid(c);
    return true;
}

// |c[direction] - value| < tolerance, the direction checked against c.
inline bool on_coordinate_plane(const std::vector<double>& c, int direction, double value, double tolerance,
                                const char* function, int line) {
    // The check is made for each point against its own size, so the subscript below is in range
    // even when points differ in dimension. A search that visits no point therefore never checks
    // its direction.
    check_direction(direction, c.size(), function, line);
    return std::fabs(c[static_cast<std::size_t>(direction)] - value) < tolerance;
}

// Component-wise extreme (larger when takeMax) of the leading components of c into result.
void update_extreme(std::vector<double>& result, const std::vector<double>& c, std::size_t count,
                    bool takeMax) {
    // The count must not exceed either vector's size; the callers pass the smaller of the two.
    for (std::size_t i = 0; i < count; ++i) {
        if (takeMax ? c[i] > result[i] : c[i] < result[i]) {
            result[i] = c[i];
        }
    }
}

// Extreme coordinates of the nodes in the mesh. The first node gives both the start values and the
// size of the result: components that later nodes have beyond it are ignored, and nodes with fewer
// components affect only the leading ones.
template <class MeshT>
std::vector<double> mesh_extreme(const MeshT& mesh, bool takeMax, const char* function, int line) {
    if (mesh.get_num_nodes() == 0) {
        ORVIK_THROW(ERR_GENERAL, "There are no nodes to take the extreme coordinates of.",
                    .function = function, .line = line);
    }
    // Starting from a real node rather than from zero or infinity keeps the result right when all
    // coordinates lie on one side of the origin.
    auto it = mesh.nodes_begin();
    std::vector<double> result = (*it)->get_coords();
    for (++it; it != mesh.nodes_end(); ++it) {
        const auto& c = (*it)->get_coords();
        update_extreme(result, c, std::min(c.size(), result.size()), takeMax);
    }
    return result;
}

// The same extreme over the nodes of a face set. Nodes shared by several faces are visited
// repeatedly, which does not change an extreme.
inline std::vector<double> faces_extreme(const std::set<FaceTopology*>& faces, bool takeMax,
                                         const char* function, int line) {
    std::vector<double> result;
    // The start value cannot be taken before the loop as in mesh_extreme, because leading faces
    // may have no nodes; the flag marks the first node really met.
    bool started = false;
    for (const FaceTopology* f : faces) {
        for (const NodeTopology* n : f->get_connectivity()) {
            const auto& c = n->get_coords();
            if (!started) {
                result = c;
                started = true;
            } else {
                update_extreme(result, c, std::min(c.size(), result.size()), takeMax);
            }
        }
    }
    if (!started) {
        ORVIK_THROW(ERR_GENERAL, "There are no nodes to take the extreme coordinates of.",
                    .function = function, .line = line);
    }
    return result;
}

// Calls f(s) for every node on the segment start-end by the line test with tolerance t, with s its
// line parameter (0 at start, 1 at end).
template <class MeshT, class Fn>
void for_each_node_on_line(MeshT& mesh, const std::vector<double>& start, const std::vector<double>& end,
                           double t, Fn&& f) {
    // With start (0, 0) and end (4, 0), a node at (1, 0) gives w = (1, 0), p = 1 and s = 0.25.
    // Here p is a length along the line and s the same position as a fraction of the segment.
    const std::vector<double> v = subtract_vec(end, start);
    const double length = std::sqrt(dot_product(v, v));
    std::vector<double> u = v;
    normalize(u);
    for (auto it = mesh.nodes_begin(); it != mesh.nodes_end(); ++it) {
        const auto& c = (*it)->get_coords();
        const std::vector<double> w = subtract_vec(c, start);
        const double p = dot_product(w, u);
        const double s = p / length;
        // The tolerance is used in two measures: as a fraction of the segment length at both ends,
        // and as a distance between the node and its foot point on the line. Nodes are passed on
        // in list order, not in order of s.
        if (-t < s && s < 1.0 + t && distance(c, add_vec(start, scale_vec(u, p))) <= t) {
            f(it->get(), s);
        }
    }
}

} // namespace detail

namespace detail {

// Flags the node lists whose node set was added exactly once, indexed by list number. Sorting by
// hash brings equal sets into one run, so full comparisons are needed only inside a run. The
// entries are reordered in place; their list numbers lead back to the order of adding.
std::vector<unsigned char> NodeSetCounter::take_met_once() {
    std::sort(m_entries.begin(), m_entries.end(),
              [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
    // Full order of the node lists, for the rare runs of equal hash that are not all one node set.
    const auto less = [this](const Entry& a, const Entry& b) {
        // List k occupies the stored addresses from first(k) up to first(k + 1). Sizes are
        // compared first, and the addresses only for lists of the same length.
        const std::size_t aCount = first(a.list + 1) - first(a.list);
        const std::size_t bCount = first(b.list + 1) - first(b.list);
        if (aCount != bCount) {
            return aCount < bCount;
        }
        const auto aFirst = m_addresses.begin() + static_cast<std::ptrdiff_t>(first(a.list));
        const auto bFirst = m_addresses.begin() + static_cast<std::ptrdiff_t>(first(b.list));
        return std::lexicographical_compare(aFirst, aFirst + static_cast<std::ptrdiff_t>(aCount), bFirst,
                                            bFirst + static_cast<std::ptrdiff_t>(bCount));
    };
    // Two lists are the same when neither sorts before the other, so less and same cannot disagree
    // about where a run ends.
    const auto same = [&less](const Entry& a, const Entry& b) { return !less(a, b) && !less(b, a); };
    std::vector<unsigned char> once(m_entries.size(), 0);
    for (std::size_t i = 0; i < m_entries.size();) {
        std::size_t j = i + 1;
        while (j < m_entries.size() && m_entries[j].hash == m_entries[i].hash) {
            ++j;
        }
        if (j - i == 2 && same(m_entries[i], m_entries[i + 1])) {
            i = j; // the common case: one node set met twice
            continue;
        }
        // From here on the name first means the start of the hash run and hides the member
        // function that less calls.
        const auto first = m_entries.begin() + static_cast<std::ptrdiff_t>(i);
        const auto last = m_entries.begin() + static_cast<std::ptrdiff_t>(j);
        // Two entries need no sorting, as they are neighbours anyway. In a longer run equal sets
        // may lie apart: A, B, A has to become A, A, B before neighbours can be compared.
        if (j - i > 2) {
            std::sort(first, last, less);
        }
        for (auto run = first; run != last;) {
            auto runEnd = run + 1;
            while (runEnd != last && same(*run, *runEnd)) {
                ++runEnd;
            }
            // Only a run of length one is flagged, so a set met three times is treated like one
            // met twice.
            if (runEnd - run == 1) {
                once[run->list] = 1;
            }
            run = runEnd;
        }
        i = j;
    }
    return once;
}

// Empties and sizes both tables for the expected load, so it belongs before the first list is
// added. The node table must have a power of two slots, because number_of turns a hash into a slot
// with a mask: 100 nodes give 256 slots.
void ShortNodeSetCounter::reserve(std::size_t lists, std::size_t nodes) {
    std::size_t nodeSlots = 64;
    while (nodeSlots < 2 * nodes) {
        nodeSlots *= 2;
    }
    m_nodeSlots.assign(nodeSlots, NodeSlot{});
    // A mesh of simplices holds most sides twice: about half as many keys as lists.
    m_keySlots.assign(std::max<std::size_t>(64, lists - lists / 4), KeySlot{});
}

// Gives a node a small number, starting at 1 and in the order the nodes are first met, so that
// several numbers fit into one key. The result 0 means that no number could be given: a null node,
// or all numbers used up.
std::uint32_t ShortNodeSetCounter::number_of(std::uintptr_t node) {
    if (node == 0) {
        return 0; // marks a free slot
    }
    // Keeps the table at most half full, so that the probing below always finds a free slot and
    // ends. With 64 slots, 32 nodes fit and the next call grows the table. An empty table grows
    // here too, so reserve is not required.
    if (2 * (std::size_t{m_nodes} + 1) > m_nodeSlots.size()) {
        grow_nodes();
    }
    const std::size_t mask = m_nodeSlots.size() - 1;
    // Node addresses are aligned and end in zero bits, and so does their product with the
    // constant. The shift drops those low bits, which would otherwise crowd the nodes into few
    // slots.
    std::size_t i =
        static_cast<std::size_t>((static_cast<std::uint64_t>(node) * 0x9E3779B97F4A7C15ULL) >> 20) & mask;
    while (m_nodeSlots[i].node != 0) {
        if (m_nodeSlots[i].node == node) {
            return m_nodeSlots[i].number;
        }
        i = (i + 1) & mask;
    }
    // Checked only after the search, so nodes that already have a number are still found once the
    // numbers have run out.
    if (m_nodes == kMaxNumber) {
        return 0;
    }
    m_nodeSlots[i] = NodeSlot{node, ++m_nodes};
    return m_nodes;
}

// Doubles the node table. Slots depend on the mask and have to be found again, but each node keeps
// its number, so keys already built from these numbers stay valid.
void ShortNodeSetCounter::grow_nodes() {
    std::vector<NodeSlot> old(std::max<std::size_t>(64, 2 * m_nodeSlots.size()));
    // After the swap, old holds the former slots and the member the larger, empty table.
    old.swap(m_nodeSlots);
    const std::size_t mask = m_nodeSlots.size() - 1;
    for (const NodeSlot& slot : old) {
        if (slot.node != 0) {
            std::size_t i = static_cast<std::size_t>(
                                (static_cast<std::uint64_t>(slot.node) * 0x9E3779B97F4A7C15ULL) >> 20) &
                            mask;
            // No comparison with the node is needed: the old table held each node once, so the
            // first free slot is the right one.
            while (m_nodeSlots[i].node != 0) {
                i = (i + 1) & mask;
            }
            m_nodeSlots[i] = slot;
        }
    }
}

// Mixes the key and scales the hash to the table: the upper half of the 128-bit product lies in
// [0, size). A hash of 2^63 with 750 slots gives 375. Unlike a mask, this works for any table
// size, which reserve relies on.
std::size_t ShortNodeSetCounter::key_home(std::uint64_t key) const {
    std::uint64_t h = key * 0x9E3779B97F4A7C15ULL;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 32;
    return static_cast<std::size_t>((static_cast<unsigned __int128>(h) * m_keySlots.size()) >> 64);
}

// Finds the slot that holds the key, or else the free slot where it belongs. The loop ends only at
// one of these, so the table must keep at least one free slot.
std::size_t ShortNodeSetCounter::slot_of(std::uint64_t key) const {
    std::size_t i = key_home(key);
    for (;;) {
        const std::uint64_t held = m_keySlots[i].key();
        if (held == key || held == kNoKey) {
            return i;
        }
        if (++i == m_keySlots.size()) {
            i = 0;
        }
    }
}

// Records a key with the first list that had it; a later list with the same key just sets the
// kMetAgain bit. List numbers must therefore stay below that bit. The table is not grown here, so
// there has to be room before the call.
void ShortNodeSetCounter::insert(std::uint64_t key, std::uint32_t list) {
    KeySlot& slot = m_keySlots[slot_of(key)];
    if (slot.key() == key) {
        slot.list |= kMetAgain;
        return;
    }
    // The key is stored as two 32-bit halves, which key() joins again for the comparisons.
    slot.low = static_cast<std::uint32_t>(key);
    slot.high = static_cast<std::uint32_t>(key >> 32);
    slot.list = list;
    ++m_keys;
}

// Doubles the key table and places the slots anew, as their home depends on the table size. Slots
// are copied whole, so a kMetAgain bit already set is kept, and the number of keys does not
// change.
void ShortNodeSetCounter::grow_keys() {
    std::vector<KeySlot> old(std::max<std::size_t>(64, 2 * m_keySlots.size()));
    old.swap(m_keySlots);
    for (const KeySlot& slot : old) {
        if (slot.key() != kNoKey) {
            m_keySlots[slot_of(slot.key())] = slot;
        }
    }
}

// Flags, by list number, the lists whose key no other list had. It first inserts the keys still
// waiting in the ring; without that, the last lists would be missing, and a list whose partner was
// still waiting would be flagged by mistake.
std::vector<unsigned char> ShortNodeSetCounter::take_met_once() {
    for (; m_pendingSize > 0; --m_pendingSize) {
        insert(m_pending[m_pendingFirst].key, m_pending[m_pendingFirst].list);
        m_pendingFirst = (m_pendingFirst + 1) % kPending;
    }
    std::vector<unsigned char> once(m_lists, 0);
    for (const KeySlot& slot : m_keySlots) {
        // A slot without the kMetAgain bit holds the plain list number, which can be used as an
        // index directly.
        if (slot.key() != kNoKey && (slot.list & kMetAgain) == 0) {
            once[slot.list] = 1;
        }
    }
    return once;
}

namespace {

// The node set of a side of at most three nodes: the nodes' addresses in increasing order, 0 in the
// places a shorter side leaves (a side never holds a null node). Equal exactly when the node sets are,
// repeated nodes counted.
struct SideKey {
    // Kept in increasing order, so comparing the three places in turn compares the node sets.
    std::uintptr_t n[3];
    bool operator==(const SideKey&) const = default;
};

// Builds the key of one side from the element's nodes. The positions must number at most three, as
// the places to skip are computed by an unsigned subtraction. A side of two nodes a and b fills
// places 1 and 2 and leaves 0 in front.
template <class NodeVector>
SideKey side_key(const NodeVector& nodes, const std::vector<unsigned int>& positions) {
    SideKey key{{0, 0, 0}};
    const std::size_t skip = 3 - positions.size();
    for (std::size_t i = 0; i < positions.size(); ++i) {
        key.n[skip + i] = reinterpret_cast<std::uintptr_t>(nodes[positions[i]]);
    }
    // Three compare-and-swap steps sort three values: (30, 10, 20) becomes (10, 30, 20), then (10,
    // 20, 30), and the last step changes nothing. The zeros of shorter sides stay in front, being
    // the smallest values.
    if (key.n[1] < key.n[0]) {
        std::swap(key.n[0], key.n[1]);
    }
    if (key.n[2] < key.n[1]) {
        std::swap(key.n[1], key.n[2]);
    }
    if (key.n[1] < key.n[0]) {
        std::swap(key.n[0], key.n[1]);
    }
    return key;
}

// The places are mixed one inside the other, so the hash depends on their order. Equal node sets
// still hash alike, because side_key has sorted them.
std::uint64_t side_hash(const SideKey& key) {
    return mix_bits(key.n[0] ^ mix_bits(key.n[1] ^ mix_bits(key.n[2])));
}

// Which of 2^bits owners counts the key: the top bits of a sum of the addresses times odd constants,
// cheaper than side_hash, which only the counting thread then computes. Only the sharing of the work
// depends on it, never a result.
template <unsigned Bits>
std::size_t side_owner(const SideKey& key) {
    // The sum wraps modulo 2^64, and the shift keeps its top bits: with Bits = 2 the result is 0
    // to 3. Two sides with the same nodes get the same owner, so one owner sees both and can count
    // without the others.
    return static_cast<std::size_t>((key.n[0] * 0x9E3779B97F4A7C15ULL + key.n[1] * 0xC2B2AE3D27D4EB4FULL +
                                     key.n[2] * 0x165667B19E3779F9ULL) >>
                                    (64 - Bits));
}

// For a table of four sides of three positions each that leaves out each of four positions once (the
// faces of a linear tetrahedron): per side, the position it leaves out; empty otherwise.
std::vector<unsigned int> left_out_positions(const std::vector<std::vector<unsigned int>>& sides,
                                             std::size_t connectivitySize) {
    // Sizes other than four sides and four nodes cannot fit the pattern; the empty result sends
    // the caller to the general way of building keys.
    if (sides.size() != 4 || connectivitySize != 4) {
        return {};
    }
    std::vector<unsigned int> leftOut;
    unsigned int seen = 0;
    for (const std::vector<unsigned int>& positions : sides) {
        unsigned int used = 0;
        for (const unsigned int p : positions) {
            // Tested before the shift, so that the bit set stays within the four positions that
            // the mask below covers.
            if (p >= 4) {
                return {};
            }
            used |= 1U << p;
        }
        // The bit count catches a repeated position: {0, 1, 1} has three entries but sets only two
        // bits.
        if (positions.size() != 3 || std::popcount(used) != 3) {
            return {};
        }
        // The side {0, 1, 2} sets used to 7; the complement within four bits is 8, whose lowest
        // set bit is number 3, the position left out.
        const auto out = static_cast<unsigned int>(std::countr_zero(~used & 15U));
        seen |= 1U << out;
        leftOut.push_back(out);
    }
    // Four sides can each leave out one position and still repeat one among them; only when all
    // four bits are seen does each position get left out once.
    return seen == 15U ? leftOut : std::vector<unsigned int>{};
}

// The threaded count of sides_met_once shares the key space out among kSideOwners owners by side_owner.
constexpr std::size_t kSideOwners = 4;
// side_owner takes the owner from this many bits, so the two constants have to change together;
// the assertion below holds them to that.
constexpr unsigned kSideOwnerBits = 2;
static_assert(std::size_t{1} << kSideOwnerBits == kSideOwners);

// Set in a slot's side once a second side had its key.
constexpr std::uint32_t kSideMetAgain = std::uint32_t{1} << 31;

// A slot of an owner's table: a key and 1 + the first side with it, kSideMetAgain set once another had
// it; 0: empty.
struct SideSlot {
    // Meaningful only while side is not 0. A value-initialised slot has side 0, so a freshly made
    // vector of slots is an empty table.
    SideKey key;
    std::uint32_t side;
};

// What the threaded count reads of a mesh whose elements share one side table: that table, and the
// size of each owner's table.
struct SideCountShape {
    // Points into the side tables handed to side_count_shape, which have to outlive the shape.
    const std::vector<std::vector<unsigned int>>* sides = nullptr;
    std::size_t connectivitySize = 0;
    std::size_t perElement = 0;
    std::size_t numSides = 0;
    std::size_t slots = 0;             // per owner
    std::size_t maxKeys = 0;           // the keys an owner's table may hold
    std::vector<unsigned int> leftOut; // left_out_positions of the sides
};

// The shape of the threaded count of the mesh (but leftOut), or false for a mesh it does not count
// (elements of more than one type or node count, a side of more than three nodes, 2^31 sides or more).
template <class MeshT, class SideT>
bool side_count_shape(const MeshT& mesh, ElementSideTables<SideT>& tables, SideCountShape& shape) {
    using ElementT = typename MeshT::ElementType;
    // Reads the first element without a test, so the mesh must have at least one;
    // sides_met_once_side_by_side makes sure of it.
    const ElementT& first = **mesh.elements_begin();
    const GeomType type = first.get_type();
    const unsigned int numNodes = first.get_num_nodes();
    shape.connectivitySize = first.get_connectivity().size();
    shape.sides = &tables.of(type, numNodes).positions;
    shape.perElement = shape.sides->size();
    // A SideKey has three places, so one longer side rules out the whole mesh.
    for (const std::vector<unsigned int>& positions : *shape.sides) {
        if (positions.size() > 3) {
            return false;
        }
    }
    // Every owner reads the element list itself: a list of the elements made here would be a block of
    // the allocator's arena of the calling thread (a worker's, in the textile run), kept there after it.
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
        // The connectivity size is compared besides type and node count, because the owners later
        // read positions of the common table from each element without checking them.
        const ElementT& element = **it;
        if (element.get_type() != type || element.get_num_nodes() != numNodes ||
            element.get_connectivity().size() != shape.connectivitySize) {
            return false;
        }
    }
    shape.numSides = mesh.get_num_elements() * shape.perElement;
    // A slot stores side + 1 with the top bit as a flag, so the largest side number plus one has
    // to stay below that bit.
    if (shape.perElement == 0 || shape.numSides >= kSideMetAgain - 1) {
        return false;
    }
    // A mesh of simplices holds most sides twice: about half as many keys as sides, a quarter of them
    // per owner, the tables at most seven eighths full.
    shape.slots = shape.numSides * 7 / (10 * kSideOwners) + 64;
    // For 40000 sides each owner gets 7064 slots and may hold 6181 keys, against about 5000
    // expected. The limit is below the number of slots, so a probe always meets a free slot.
    shape.maxKeys = shape.slots / 8 * 7;
    return true;
}

// One owner's open-addressing table: the keys of its own, each inserted kPending sides after it was
// found (its slot asked for then), so that the wait for the slot overlaps the next sides' work.
class OwnedSideTable {
public:
    // The table is borrowed: it must hold shape.slots empty slots and outlive this object.
    OwnedSideTable(SideSlot* table, const SideCountShape& shape)
        : m_table(table), m_slots(shape.slots), m_maxKeys(shape.maxKeys) {}

    // Takes a key of this owner's (false: the table is full).
    bool take(const SideKey& key, std::uint32_t side) {
        // When the ring is full, the oldest key goes into the table first, which frees the place
        // that the new key takes. A full table is therefore noticed some sides after the key that
        // did not fit was found.
        if (m_numPending == kPending) {
            const Pending& ready = m_pending[m_oldest];
            if (!insert(ready.key, ready.home, ready.side)) {
                return false;
            }
            m_oldest = (m_oldest + 1) % kPending;
            --m_numPending;
        }
        // The home slot is computed once and kept with the waiting key, so the insertion later
        // needs no second hash. The prefetch is a hint to the processor and has no effect on the
        // result.
        const std::size_t i = home(side_hash(key));
        __builtin_prefetch(&m_table[i]);
        // The first free place of the ring lies behind the waiting keys: with the oldest at 3 and
        // 12 waiting, it is (3 + 12) % 16 = 15, and with 13 waiting it wraps to 0.
        m_pending[(m_oldest + m_numPending) % kPending] = Pending{key, i, side};
        ++m_numPending;
        return true;
    }

    // Inserts the keys still waiting (false: the table is full).
    bool flush() {
        // Has to run after the last take and before mark_met_once. A key left in the ring would be
        // missing from the table, and its partner would look like a side met once.
        for (; m_numPending > 0; --m_numPending, m_oldest = (m_oldest + 1) % kPending) {
            if (!insert(m_pending[m_oldest].key, m_pending[m_oldest].home, m_pending[m_oldest].side)) {
                return false;
            }
        }
        return true;
    }

    // Sets the flag of the first side of every key met once.
    void mark_met_once(std::vector<unsigned char>& once) const {
        // Owners may run this at the same time on the same vector: a side's key belongs to one
        // owner, so no two owners write the same byte.
        for (std::size_t i = 0; i < m_slots; ++i) {
            if (m_table[i].side != 0 && (m_table[i].side & kSideMetAgain) == 0) {
                // The slot holds the side number plus one, so one is taken off to get the index.
                once[m_table[i].side - 1] = 1;
            }
        }
    }

private:
    static constexpr std::size_t kPending = 16;
    struct Pending {
        SideKey key;
        std::size_t home;
        std::uint32_t side;
    };

    // Scales the hash to [0, m_slots) by the upper half of the product, so the number of slots
    // need not be a power of two.
    std::size_t home(std::uint64_t hash) const {
        return static_cast<std::size_t>((static_cast<unsigned __int128>(hash) * m_slots) >> 64);
    }

    // False when the key would be one more than the table may hold.
    bool insert(const SideKey& key, std::size_t i, std::uint32_t side) {
        // Linear probing from the home slot with wrap-around. It stops at the key itself or at the
        // first empty slot.
        while (m_table[i].side != 0 && !(m_table[i].key == key)) {
            if (++i == m_slots) {
                i = 0;
            }
        }
        if (m_table[i].side != 0) {
            m_table[i].side |= kSideMetAgain;
            return true;
        }
        // Tested only for a new key: a table at its limit still accepts further sides of the keys
        // it holds.
        if (m_keys == m_maxKeys) {
            return false;
        }
        m_table[i] = SideSlot{key, side + 1};
        ++m_keys;
        return true;
    }

    // Not owned; the vectors made in count_sides_side_by_side hold the slots.
    SideSlot* m_table;
    std::size_t m_slots;
    std::size_t m_maxKeys;
    std::size_t m_keys = 0;
    // A ring: m_oldest is the key to insert next, and m_numPending keys wait from there on,
    // wrapping at the end.
    Pending m_pending[kPending];
    std::size_t m_numPending = 0;
    std::size_t m_oldest = 0;
};

// Owner k's keys of the faces of linear tetrahedra: the four corners put in order once; each face's key
// is that order less the corner the face leaves out. False for a null corner or a full table.
template <class MeshT>
bool take_tetrahedron_sides(const MeshT& mesh, const SideCountShape& shape, std::size_t k,
                            OwnedSideTable& table) {
    // The element's place in the list; together with the face number it forms the side number that
    // all ways of counting share.
    std::size_t e = 0;
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it, ++e) {
        const auto& nodes = (*it)->get_connectivity();
        std::uintptr_t corner[4];
        unsigned int at[4];
        for (unsigned int c = 0; c < 4; ++c) {
            corner[c] = reinterpret_cast<std::uintptr_t>(nodes[c]);
            at[c] = c;
            // An address of 0 stands for an unused place in a SideKey, so a null corner cannot be
            // keyed and the whole mesh is refused.
            if (corner[c] == 0) {
                return false;
            }
        }
        // An insertion sort that carries the positions along: addresses 40, 10, 30, 20 become 10,
        // 20, 30, 40 with at = 1, 3, 2, 0.
        for (unsigned int c = 1; c < 4; ++c) {
            for (unsigned int d = c; d > 0 && corner[d] < corner[d - 1]; --d) {
                std::swap(corner[d], corner[d - 1]);
                std::swap(at[d], at[d - 1]);
            }
        }
        for (std::size_t s = 0; s < 4; ++s) {
            SideKey key{{0, 0, 0}};
            // Leaving one corner out of a sorted row keeps it sorted, so no face needs a sort of
            // its own. In the example above, the face without position 2 gets the key 10, 20, 40,
            // the same that side_key would build.
            for (unsigned int c = 0, j = 0; c < 4; ++c) {
                if (at[c] != shape.leftOut[s]) {
                    key.n[j++] = corner[c];
                }
            }
            // The owner is tested first, so the hash inside take is computed just for this owner's
            // keys. With four faces per element, face 2 of element 5 has side number 22.
            if (side_owner<kSideOwnerBits>(key) == k &&
                !table.take(key, static_cast<std::uint32_t>(e * shape.perElement + s))) {
                return false;
            }
        }
    }
    return true;
}

// Owner k's keys of the sides of the table, side by side. False for a null node or a full table.
template <class MeshT>
bool take_listed_sides(const MeshT& mesh, const SideCountShape& shape, std::size_t k, OwnedSideTable& table) {
    std::size_t e = 0;
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it, ++e) {
        const auto& nodes = (*it)->get_connectivity();
        for (std::size_t s = 0; s < shape.perElement; ++s) {
            const std::vector<unsigned int>& positions = (*shape.sides)[s];
            // Has to come before side_key, which would turn a null node into a 0 and make the side
            // look like a shorter one.
            for (const unsigned int p : positions) {
                if (nodes[p] == nullptr) {
                    return false;
                }
            }
            const SideKey key = side_key(nodes, positions);
            if (side_owner<kSideOwnerBits>(key) == k &&
                !table.take(key, static_cast<std::uint32_t>(e * shape.perElement + s))) {
                return false;
            }
        }
    }
    return true;
}

// Owner k's part of the threaded count, in its table `slots`: reads every element in list order, counts
// the sides whose keys are its own and flags those met once. False when it refuses the mesh.
template <class MeshT>
bool count_owned_sides(const MeshT& mesh, const SideCountShape& shape, std::size_t k, SideSlot* slots,
                       std::vector<unsigned char>& once) {
    // Runs on one thread per owner. It reads the mesh and the shape without changing them; its own
    // writes go to its slot table and to the flags of its own sides.
    OwnedSideTable table(slots, shape);
    const bool taken = shape.leftOut.empty() ? take_listed_sides(mesh, shape, k, table)
                                             : take_tetrahedron_sides(mesh, shape, k, table);
    // The flags are written only after all keys have been taken and flushed, as a later side can
    // still turn a key met once into one met again.
    if (!taken || !table.flush()) {
        return false;
    }
    table.mark_met_once(once);
    return true;
}

// The threaded count of sides_met_once: the key space is shared out among kSideOwners owners by
// side_owner, run through parallel_for (on as many threads as the budget allows); each owner reads every
// element in list order and counts the sides whose keys are its own in an open-addressing table of its own,
// hashing only those (the keys in the table, per key its first side and whether another side had it too). The
// tables are taken, emptied, on this thread. Returns false, having counted nothing, for a mesh it does not
// count (elements of more than one type or node count, a side of more than three nodes, a null node in a side,
// 2^31 sides or more, more distinct sides than the tables hold: the serial count grows its tables instead).
template <class MeshT, class SideT>
bool count_sides_side_by_side(const MeshT& mesh, ElementSideTables<SideT>& tables,
                              std::vector<unsigned char>& once) {
    SideCountShape shape;
    if (!side_count_shape(mesh, tables, shape)) {
        return false;
    }
    std::vector<std::vector<SideSlot>> slotTables;
    for (std::size_t k = 0; k < kSideOwners; ++k) {
        slotTables.emplace_back(shape.slots);
    }
    // One byte per flag rather than vector<bool>, whose packed bits could not be written by
    // several threads at once.
    once.assign(shape.numSides, 0);
    // Filled in after the shape has been accepted. It decides which way of building keys the
    // owners take: empty means side by side from the table.
    shape.leftOut = left_out_positions(*shape.sides, shape.connectivitySize);
    std::vector<unsigned char> refused(kSideOwners, 0);
    OrvikPlatform::parallel_for(kSideOwners, [&](std::size_t k) {
        // Each owner has its own slot table and its own place in refused, so the owners need no
        // lock.
        if (!count_owned_sides(mesh, shape, k, slotTables[k].data(), once)) {
            refused[k] = 1;
        }
    });
    // One refusal rejects the whole count. The other owners may already have written flags by
    // then, so the caller must not use once after a false result.
    return std::find(refused.begin(), refused.end(), 1) == refused.end();
}

// sides_met_once by the threaded count, when the mesh is large enough to share out and the count takes it.
template <class MeshT, class SideT>
std::optional<std::vector<unsigned char>> sides_met_once_side_by_side(const MeshT& mesh,
                                                                      ElementSideTables<SideT>& tables) {
    if (mesh.get_num_elements() > 0) {
        const auto& first = **mesh.elements_begin();
        // The estimate takes the first element as typical for the mesh. It only decides whether
        // threads are worth while; whether the elements really are alike is checked in
        // side_count_shape.
        const std::size_t estimate =
            mesh.get_num_elements() * tables.of(first.get_type(), first.get_num_nodes()).positions.size();
        std::vector<unsigned char> once;
        if (OrvikPlatform::parts_for(estimate) > 1 && count_sides_side_by_side(mesh, tables, once)) {
            return once;
        }
    }
    return std::nullopt;
}

// sides_met_once by ShortNodeSetCounter, when every side fits its keys.
template <class MeshT, class SideT>
std::optional<std::vector<unsigned char>> short_sides_met_once(const MeshT& mesh,
                                                               ElementSideTables<SideT>& tables) {
    // The sizes passed to reserve come from the first element alone. In a mixed mesh they are a
    // guess about the load and have no influence on the flags.
    ShortNodeSetCounter counter;
    if (mesh.get_num_elements() > 0) {
        const auto& first = **mesh.elements_begin();
        counter.reserve(mesh.get_num_elements() *
                            tables.of(first.get_type(), first.get_num_nodes()).positions.size(),
                        mesh.get_num_nodes());
    }
    bool keyed = true;
    // Stops at the first element whose sides cannot be keyed. The counter is then incomplete and
    // is dropped, and the empty result tells the caller to count in the general way.
    for (auto it = mesh.elements_begin(); it != mesh.elements_end() && keyed; ++it) {
        keyed = counter.add_sides((*it)->get_connectivity(),
                                  tables.of((*it)->get_type(), (*it)->get_num_nodes()).positions);
    }
    if (keyed) {
        return counter.take_met_once();
    }
    return std::nullopt;
}

// sides_met_once by NodeSetCounter, which takes any sides.
template <class MeshT, class SideT>
std::vector<unsigned char> any_sides_met_once(const MeshT& mesh, ElementSideTables<SideT>& tables) {
    // Lists are added in element order and side order, so the list numbers of this counter agree
    // with the side numbers of the other two counts.
    NodeSetCounter counter;
    reserve_sides(counter, mesh, tables);
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
        for (const auto& positions : tables.of((*it)->get_type(), (*it)->get_num_nodes()).positions) {
            counter.add((*it)->get_connectivity(), positions);
        }
    }
    return counter.take_met_once();
}

// sides_met_once on the calling thread: by ShortNodeSetCounter when every side fits its keys, else by
// NodeSetCounter.
template <class MeshT, class SideT>
std::vector<unsigned char> sides_met_once_on_this_thread(const MeshT& mesh,
                                                         ElementSideTables<SideT>& tables) {
    // The short count is tried first; a failed try costs at most one pass over the elements, after
    // which the general count starts from nothing.
    if (std::optional<std::vector<unsigned char>> once = short_sides_met_once(mesh, tables)) {
        return std::move(*once);
    }
    return any_sides_met_once(mesh, tables);
}

} // namespace

// Returns one flag per side of the mesh: not 0 when no other side has the same nodes. The flags
// run through the elements in list order and, within an element, through its sides in table order,
// so a reader has to walk the mesh in the same way.
template <class MeshT, class SideT>
std::vector<unsigned char> sides_met_once(const MeshT& mesh, ElementSideTables<SideT>& tables) {
    if (std::optional<std::vector<unsigned char>> once = sides_met_once_side_by_side(mesh, tables)) {
        return std::move(*once);
    }
    return sides_met_once_on_this_thread(mesh, tables);
}

// Lists the faces met once, in element list order, without creating face objects. The entries hold
// pointers to the elements and into the position tables, so mesh and tables have to outlive the
// result.
template <class MeshT>
std::vector<ElementFace<typename MeshT::ElementType>>
external_element_faces(const MeshT& mesh, ElementSideTables<FaceGeomType>& tables) {
    std::vector<ElementFace<typename MeshT::ElementType>> once;
    if (std::optional<std::vector<unsigned char>> sideBySide = sides_met_once_side_by_side(mesh, tables)) {
        // The threaded count takes only meshes whose elements share one type and node count: its flags are
        // then read a whole element at a time, and only an element with a face met once is read itself.
        const auto& first = **mesh.elements_begin();
        const auto& table = tables.of(first.get_type(), first.get_num_nodes());
        const std::size_t perElement = table.positions.size();
        const unsigned char* flags = sideBySide->data();
        // The flag pointer moves on in the loop header, so it stays in step with the element also
        // when the body is left by continue.
        for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it, flags += perElement) {
            if (std::find(flags, flags + perElement, 1) == flags + perElement) {
                continue;
            }
            for (std::size_t f = 0; f < perElement; ++f) {
                if (flags[f] != 0) {
                    once.push_back(
                        {it->get(), static_cast<unsigned int>(f), table.types[f], &table.positions[f]});
                }
            }
        }
        return once;
    }
    // The threaded count did not take the mesh: it is not tried again.
    const std::vector<unsigned char> metOnce = sides_met_once_on_this_thread(mesh, tables);
    // Counts the faces over all elements. It has to advance for each face, flagged or not, or the
    // flags would be read for the wrong faces.
    std::size_t i = 0;
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
        const auto& table = tables.of((*it)->get_type(), (*it)->get_num_nodes());
        for (std::size_t f = 0; f < table.positions.size(); ++f, ++i) {
            if (metOnce[i] != 0) {
                once.push_back(
                    {it->get(), static_cast<unsigned int>(f), table.types[f], &table.positions[f]});
            }
        }
    }
    return once;
}

// Faces met exactly once, by connectivity: the same keys as ConnHashComparison (hash, ties broken by
// the node set), found by sorting flat records instead of growing two ordered sets, which allocates per
// face and chases a pointer for every comparison.
template <class FaceRange>
std::set<FaceTopology*> faces_met_once(FaceRange&& visit) {
    // Stands for one face while sorting. It stores an offset instead of a pointer because the
    // address list still grows, and may move, while faces are added.
    struct Entry {
        std::uint64_t hash;
        std::size_t offset; // first node address in `addresses`
        std::size_t count;
        FaceTopology* face;
    };
    std::vector<Entry> entries;
    std::vector<std::uintptr_t> addresses;
    // The visitor passes each face to this function. Its node addresses are appended to the common
    // list, and just this new tail is sorted, so faces with the same nodes in another order
    // compare equal.
    visit([&](FaceTopology* f) {
        const auto& nodes = f->get_connectivity();
        const std::size_t offset = addresses.size();
        for (NodeTopology* n : nodes) {
            addresses.push_back(reinterpret_cast<std::uintptr_t>(n));
        }
        std::sort(addresses.begin() + static_cast<std::ptrdiff_t>(offset), addresses.end());
        entries.push_back({static_cast<std::uint64_t>(f->get_conn_hash()), offset, nodes.size(), f});
    });
    const auto less = [&addresses](const Entry& a, const Entry& b) {
        // Nearly all comparisons end at the hash; size and addresses decide when two hashes are
        // equal, so a collision cannot merge different faces.
        if (a.hash != b.hash) {
            return a.hash < b.hash;
        }
        if (a.count != b.count) {
            return a.count < b.count;
        }
        const auto aFirst = addresses.begin() + static_cast<std::ptrdiff_t>(a.offset);
        const auto bFirst = addresses.begin() + static_cast<std::ptrdiff_t>(b.offset);
        return std::lexicographical_compare(aFirst, aFirst + static_cast<std::ptrdiff_t>(a.count), bFirst,
                                            bFirst + static_cast<std::ptrdiff_t>(b.count));
    };
    std::sort(entries.begin(), entries.end(), less);
    std::vector<FaceTopology*> once;
    for (std::size_t i = 0; i < entries.size();) {
        std::size_t j = i + 1;
        // The entries are sorted, so a later one is never less than entry i; when entry i is not
        // less than it either, the two have the same nodes.
        while (j < entries.size() && !less(entries[i], entries[j])) {
            ++j;
        }
        // A group of two or more is skipped whole, so a face shared by three elements is not
        // reported either.
        if (j == i + 1) {
            once.push_back(entries[i].face);
        }
        i = j;
    }
    // A set is built in linear time from a sorted range, so sorting the pointers first avoids a
    // search for each insertion.
    std::sort(once.begin(), once.end());
    return std::set<FaceTopology*>(once.begin(), once.end());
}
} // namespace detail

// Returns iterators in list order, so that callers can also remove what was found. An element
// counts as in the box when its centroid does, even if some of its nodes lie outside.
template <class MeshT>
std::vector<typename MeshT::ElementIterator>
get_element_iterators_using_box(MeshT& mesh, const std::vector<double>& corner1,
                                const std::vector<double>& corner2, bool inside) {
    std::vector<double> lo;
    std::vector<double> hi;
    detail::box_bounds(corner1, corner2, lo, hi, __func__, __LINE__);
    const double t = NodeTopology::get_tolerance();
    std::vector<decltype(mesh.elements_begin())> result;
    std::vector<double> c;
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
        // An element without nodes counts as not in the box: it is returned when inside is false
        // and left out when it is true.
        const bool in = detail::element_position(**it, c) && detail::in_box(c, lo, hi, t, __func__, __LINE__);
        if (in == inside) {
            result.push_back(it);
        }
    }
    return result;
}

// Same selection as for elements, but by the node's own coordinates. With inside false it returns
// the complement, so each node appears in exactly one of the two results.
template <class MeshT>
std::vector<typename MeshT::NodeIterator>
get_node_iterators_using_box(MeshT& mesh, const std::vector<double>& corner1,
                             const std::vector<double>& corner2, bool inside) {
    std::vector<double> lo;
    std::vector<double> hi;
    detail::box_bounds(corner1, corner2, lo, hi, __func__, __LINE__);
    const double t = NodeTopology::get_tolerance();
    std::vector<decltype(mesh.nodes_begin())> result;
    for (auto it = mesh.nodes_begin(); it != mesh.nodes_end(); ++it) {
        if (detail::in_box((*it)->get_coords(), lo, hi, t, __func__, __LINE__) == inside) {
            result.push_back(it);
        }
    }
    return result;
}

template <class MeshT>
std::set<typename MeshT::ElementType*> get_elements_using_box(MeshT& mesh, const std::vector<double>& corner1,
                                                              const std::vector<double>& corner2,
                                                              bool inside) {
    // The set is ordered by address, so the list order of the iterators is lost here.
    std::set<typename MeshT::ElementType*> result;
    for (const auto& it : get_element_iterators_using_box(mesh, corner1, corner2, inside)) {
        result.insert(it->get());
    }
    return result;
}

template <class MeshT>
std::set<NodeTopology*> get_nodes_using_box(MeshT& mesh, const std::vector<double>& corner1,
                                            const std::vector<double>& corner2, bool inside) {
    std::set<NodeTopology*> result;
    for (const auto& it : get_node_iterators_using_box(mesh, corner1, corner2, inside)) {
        result.insert(it->get());
    }
    return result;
}

template <class MeshT>
void remove_elements_using_box(MeshT& mesh, const std::vector<double>& corner1,
                               const std::vector<double>& corner2, bool inside) {
    // All iterators are collected before the first removal, so the search never walks a changing
    // list. This needs remove_element to leave the iterators of the remaining elements valid.
    for (auto it : get_element_iterators_using_box(mesh, corner1, corner2, inside)) {
        mesh.remove_element(it);
    }
}

template <class MeshT>
void remove_elements_on_plane(MeshT& mesh, const int& direction, const double& value,
                              const double& tolerance) {
    using ElementT = typename MeshT::ElementType;
    // Collects first and removes in one pass afterwards. A direction that does not fit throws
    // during the collecting, so the mesh is then still unchanged.
    std::set<const ElementT*> doomed;
    std::vector<double> c;
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
        if (detail::element_position(**it, c) &&
            detail::on_coordinate_plane(c, direction, value, tolerance, __func__, __LINE__)) {
            doomed.insert(it->get());
        }
    }
    mesh.remove_element_if([&doomed](const auto& e) { return doomed.count(e.get()) != 0; });
}

template <class MeshT>
std::set<NodeTopology*, ObjectComparisonWithNumber<NodeTopology>>
get_nodes_on_plane(MeshT& mesh, const int& direction, const double& value) {
    std::set<NodeTopology*, ObjectComparisonWithNumber<NodeTopology>> result;
    // A negative direction is refused even for a mesh without nodes. A direction that is too large
    // can be noticed only when there is a node to give the dimension, so an empty mesh returns an
    // empty set for it.
    if (direction < 0) {
        detail::check_direction(direction, 0, __func__, __LINE__);
    }
    if (mesh.get_num_nodes() == 0) {
        return result;
    }
    detail::check_direction(direction, mesh.get_first_node()->get_dimension(), __func__, __LINE__);
    const double t = NodeTopology::get_tolerance();
    const auto d = static_cast<std::size_t>(direction);
    for (auto it = mesh.nodes_begin(); it != mesh.nodes_end(); ++it) {
        const auto& c = (*it)->get_coords();
        // The direction was checked against the first node alone; a node with fewer components is
        // passed over instead of being read out of range. The tolerance itself is excluded, unlike
        // in the box searches.
        if (d < c.size() && std::fabs(c[d] - value) < t) {
            result.insert(it->get());
        }
    }
    return result;
}

// The plane is given by three points instead of an axis; is_coplanar decides for each node whether
// it lies on it, so no direction or dimension is checked here.
template <class MeshT>
std::set<NodeTopology*, ObjectComparisonWithNumber<NodeTopology>>
get_nodes_on_plane(MeshT& mesh, const std::vector<double>& p1, const std::vector<double>& p2,
                   const std::vector<double>& p3) {
    std::set<NodeTopology*, ObjectComparisonWithNumber<NodeTopology>> result;
    for (auto it = mesh.nodes_begin(); it != mesh.nodes_end(); ++it) {
        if (is_coplanar((*it)->get_coords(), p1, p2, p3)) {
            result.insert(it->get());
        }
    }
    return result;
}

template <class MeshT>
std::set<typename MeshT::ElementType*> get_elements_on_plane(MeshT& mesh, const int& direction,
                                                             const double& value, const double& tolerance) {
    std::set<typename MeshT::ElementType*> result;
    std::vector<double> c;
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
        // The centroid decides, so an element that the plane cuts elsewhere is not found. Elements
        // without nodes are skipped before c is read.
        if (detail::element_position(**it, c) &&
            detail::on_coordinate_plane(c, direction, value, tolerance, __func__, __LINE__)) {
            result.insert(it->get());
        }
    }
    return result;
}

template <class MeshT>
std::set<typename MeshT::ElementType*> get_elements_on_plane(MeshT& mesh, const std::vector<double>& p1,
                                                             const std::vector<double>& p2,
                                                             const std::vector<double>& p3) {
    std::set<typename MeshT::ElementType*> result;
    std::vector<double> c;
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
        // The order of the two tests matters: c is filled by the first and read by the second.
        if (detail::element_position(**it, c) && is_coplanar(c, p1, p2, p3)) {
            result.insert(it->get());
        }
    }
    return result;
}

template <class MeshT>
std::vector<FaceTopology*> get_faces_on_plane(MeshT& mesh, const int& direction, const double& value,
                                              const double& tolerance) {
    // A vector in element and face order, with nothing merged: where two neighbours each hold a
    // face on the plane, both are listed.
    std::vector<FaceTopology*> result;
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
        for (auto& f : (*it)->get_faces()) {
            // A face without nodes has no meaningful centroid and is passed over before one is
            // asked for.
            if (f->get_connectivity().empty()) {
                continue;
            }
            if (detail::on_coordinate_plane(f->get_centroid(), direction, value, tolerance, __func__,
                                            __LINE__)) {
                result.push_back(f.get());
            }
        }
    }
    return result;
}

template <class MeshT>
std::vector<FaceTopology*> get_faces_on_plane(MeshT& mesh, const std::vector<double>& p1,
                                              const std::vector<double>& p2, const std::vector<double>& p3) {
    std::vector<FaceTopology*> result;
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
        for (auto& f : (*it)->get_faces()) {
            if (!f->get_connectivity().empty() && is_coplanar(f->get_centroid(), p1, p2, p3)) {
                result.push_back(f.get());
            }
        }
    }
    return result;
}

template <class MeshT>
std::vector<double> get_max_coords(const MeshT& mesh) {
    return detail::mesh_extreme(mesh, true, __func__, __LINE__);
}

template <class MeshT>
std::vector<double> get_min_coords(const MeshT& mesh) {
    return detail::mesh_extreme(mesh, false, __func__, __LINE__);
}

std::vector<double> get_max_coords(const std::set<FaceTopology*>& faces) {
    return detail::faces_extreme(faces, true, __func__, __LINE__);
}

std::vector<double> get_min_coords(const std::set<FaceTopology*>& faces) {
    return detail::faces_extreme(faces, false, __func__, __LINE__);
}

namespace detail {

using Point3 = std::array<double, 3>;

// The centre of the bounding box of the points that eachPoint hands to its visitor (as a pointer to
// x, y, z), the first point first.
template <class EachPoint>
Point3 box_centre(EachPoint&& eachPoint) {
    // Without any point the centre stays at (0, 0, 0). The first point sets both corners, so the
    // zeros never take part as if they were a point.
    Point3 low{};
    Point3 high{};
    bool first = true;
    eachPoint([&](const double* p) {
        if (first) {
            low = {p[0], p[1], p[2]};
            high = low;
            first = false;
        }
        for (std::size_t k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], p[k]);
            high[k] = std::max(high[k], p[k]);
        }
    });
    // The middle of the bounding box rather than the mean of the points, so many points crowded in
    // one place do not pull it aside.
    return {(low[0] + high[0]) / 2, (low[1] + high[1]) / 2, (low[2] + high[2]) / 2};
}

// Adds the fan of one facet of `count` corners (corner(i): a pointer to x, y, z) to sum: the triple
// products a . (b x c) of its triangles from the first corner, relative to centre.
template <class Corner>
void add_fan(double& sum, const Point3& centre, std::size_t count, Corner&& corner) {
    // Coordinates are taken relative to the centre because products of large coordinates would
    // lose digits in the sum. For a closed surface the total does not depend on the reference
    // point.
    const auto relative = [&](std::size_t i) {
        const double* q = corner(i);
        return Point3{q[0] - centre[0], q[1] - centre[1], q[2] - centre[2]};
    };
    // Reads corner 0 before any test, so a facet needs at least one corner.
    const Point3 a = relative(0);
    // A facet with corners 0, 1, 2, 3 gives the triangles (0, 1, 2) and (0, 2, 3). With one or two
    // corners the loop does not run and nothing is added.
    for (std::size_t i = 1; i + 1 < count; ++i) {
        const Point3 b = relative(i);
        const Point3 c = relative(i + 1);
        const Point3 bc{b[1] * c[2] - b[2] * c[1], b[2] * c[0] - b[0] * c[2], b[0] * c[1] - b[1] * c[0]};
        sum += a[0] * bc[0] + a[1] * bc[1] + a[2] * bc[2];
    }
}

} // namespace detail

// Volume within a closed surface mesh, as the sum of signed tetrahedra from a common centre to the
// triangles of the facets. The sign follows the orientation: positive when the corners run
// counterclockwise seen from outside. The facets have to be oriented alike, or their parts cancel.
template <class MeshT>
double get_enclosed_volume(const MeshT& surface) {
    const auto checkCoords = [](const NodeTopology* node) {
        if (node->get_coords().size() < 3) {
            ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                        "The enclosed volume needs nodes with three coordinates; node " +
                            std::to_string(node->get_number()) + " has " +
                            std::to_string(node->get_coords().size()) + ".",
                        .function = "get_enclosed_volume");
        }
    };
    // All elements and their nodes are checked before anything is summed, because add_fan reads
    // three values through a bare pointer.
    for (const auto& element : surface.get_elements()) {
        const GeomType type = element->get_type();
        if (type != GeomType::T2D3N && type != GeomType::Q2D4N && type != GeomType::POLYGON) {
            ORVIK_THROW(
                OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                "The enclosed volume needs a surface of linear triangles, quadrilaterals or polygons; "
                "element " +
                    std::to_string(element->get_number()) + " has type " + geom_type_to_string(type) + ".");
        }
        for (const NodeTopology* node : element->get_connectivity()) {
            checkCoords(node);
        }
    }
    if (surface.get_num_elements() == 0) {
        return 0.0;
    }
    const detail::Point3 centre = detail::box_centre([&](const auto& visit) {
        // Takes in all nodes of the mesh, also those no element uses, so these need three
        // coordinates as well. They may shift the centre, which does not change the volume of a
        // closed surface.
        for (const auto& node : surface.get_nodes()) {
            checkCoords(node.get());
            visit(node->get_coords().data());
        }
    });
    double sum = 0.0;
    for (const auto& element : surface.get_elements()) {
        const auto& nodes = element->get_connectivity();
        detail::add_fan(sum, centre, nodes.size(),
                        [&](std::size_t i) { return nodes[i]->get_coords().data(); });
    }
    // A triple product is six times the signed volume of its tetrahedron. For a unit cube each of
    // the six faces contributes 1, so the sum 6 gives the volume 1.
    return sum / 6.0;
}

// The same volume from flat arrays: three values per point, the point numbers of all facets one
// after another, and where each facet starts. Unlike the mesh form, it does not check the point
// numbers or the starts; they have to fit the arrays.
double get_enclosed_volume(std::span<const double> points, std::span<const int> facetNodes,
                           std::span<const std::size_t> facetStart) {
    // The starts have one entry more than there are facets, so fewer than two entries mean that
    // there is no facet.
    if (facetStart.size() < 2 || points.size() < 3) {
        return 0.0;
    }
    const detail::Point3 centre = detail::box_centre([&](const auto& visit) {
        // Moves by whole points; one or two values left over at the end are not visited.
        for (std::size_t i = 0; i + 2 < points.size(); i += 3) {
            visit(points.data() + i);
        }
    });
    double sum = 0.0;
    for (std::size_t f = 0; f + 1 < facetStart.size(); ++f) {
        // Starts {0, 3, 7} describe a triangle from entries 0 to 2 and a quadrilateral from
        // entries 3 to 6.
        const std::span<const int> facet =
            facetNodes.subspan(facetStart[f], facetStart[f + 1] - facetStart[f]);
        detail::add_fan(sum, centre, facet.size(), [&](std::size_t i) {
            return points.data() + 3 * static_cast<std::size_t>(facet[i]);
        });
    }
    return sum / 6.0;
}

template <class MeshT>
std::set<NodeTopology*> get_edge_nodes_on_plane(MeshT& mesh, const unsigned int& direction,
                                                const double& value) {
    std::set<NodeTopology*> result;
    if (mesh.get_num_nodes() == 0) {
        return result;
    }
    const unsigned int d = mesh.get_first_node()->get_dimension();
    // The coordinate axes within the plane: those of the node dimension less the plane's own
    // direction. For dimensions other than 2 and 3 the list stays empty, and so does the result.
    std::vector<unsigned int> axes;
    if (d == 2) {
        axes = {0, 1};
    } else if (d == 3) {
        axes = {0, 1, 2};
    }
    std::erase(axes, direction);
    // Also checks the direction against the first node, so a direction outside the dimension
    // throws here.
    const auto onPlane = get_nodes_on_plane(mesh, static_cast<int>(direction), value);
    if (onPlane.empty() || axes.empty()) {
        return result;
    }
    // The extremes of the nodes on the plane, not of the whole mesh: the rim is the one of this
    // cut, even where the mesh is wider elsewhere.
    const std::vector<double> mn = get_min_coords(d, onPlane.begin(), onPlane.end());
    const std::vector<double> mx = get_max_coords(d, onPlane.begin(), onPlane.end());
    const double t = NodeTopology::get_tolerance();
    for (NodeTopology* n : onPlane) {
        for (const unsigned int a : axes) {
            const double c = n->get_coord(a);
            // With on-plane nodes spanning 0 to 2 in x and 0 to 1 in y, (2, 0.5) is on the rim and
            // (1, 0.5) is not. One axis at its extreme is enough, hence the break.
            if (std::fabs(mn[a] - c) < t || std::fabs(mx[a] - c) < t) {
                result.insert(n);
                break;
            }
        }
    }
    return result;
}

template <class MeshT>
std::set<NodeTopology*> get_bounding_box_edge_nodes(MeshT& mesh) {
    std::set<NodeTopology*> result;
    if (mesh.get_num_nodes() == 0) {
        return result;
    }
    if (mesh.get_first_node()->get_dimension() != 3) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "The bounding box edges need three-dimensional nodes.");
    }
    const std::vector<double> mn = get_min_coords(mesh);
    const std::vector<double> mx = get_max_coords(mesh);
    // Takes the rim of the nodes on each of the six planes of the bounding box. Nodes where
    // several rims meet are found repeatedly and merged by the set.
    for (unsigned int a = 0; a < 3; ++a) {
        for (const double v : {mn[a], mx[a]}) {
            const auto rim = get_edge_nodes_on_plane(mesh, a, v);
            result.insert(rim.begin(), rim.end());
        }
    }
    return result;
}

template <class MeshT>
std::set<FaceTopology*> get_bounding_box_faces(MeshT& mesh) {
    std::set<FaceTopology*> result;
    if (mesh.get_num_nodes() == 0) {
        return result;
    }
    const std::vector<double> mn = get_min_coords(mesh);
    const std::vector<double> mx = get_max_coords(mesh);
    const double t = NodeTopology::get_tolerance();
    // Limited to three axes, and to fewer when the first node has fewer coordinates.
    const std::size_t axes = std::min<std::size_t>(mn.size(), 3);
    for (std::size_t a = 0; a < axes; ++a) {
        // For a mesh that is flat along this axis both values are the same plane; its faces are
        // then found twice and merged by the set.
        for (const double v : {mn[a], mx[a]}) {
            const auto faces = get_faces_on_plane(mesh, static_cast<int>(a), v, t);
            result.insert(faces.begin(), faces.end());
        }
    }
    return result;
}

template <class MeshT>
std::vector<NodeTopology*> get_nodes_on_line(MeshT& mesh, const std::vector<double>& start,
                                             const std::vector<double>& end) {
    std::vector<NodeTopology*> result;
    // The line parameter is not used, so the nodes come in mesh order and are not sorted from
    // start to end.
    detail::for_each_node_on_line(mesh, start, end, NodeTopology::get_tolerance(),
                                  [&](NodeTopology* n, double) { result.push_back(n); });
    return result;
}

template <class MeshT>
std::vector<double> get_normalized_coords_on_line(MeshT& mesh, const std::vector<double>& start,
                                                  const std::vector<double>& end) {
    // A fixed, narrow tolerance instead of the node tolerance; it serves both the line test and
    // the merging of equal values.
    constexpr double tolerance = 1e-12;
    std::vector<double> values;
    detail::for_each_node_on_line(mesh, start, end, tolerance,
                                  [&](NodeTopology*, double s) { values.push_back(s); });
    // Sorted exactly, then each value within the tolerance of the last one kept is dropped. A set
    // ordered by the tolerant comparison would keep or drop values depending on the order of the
    // nodes (it is no strict weak order); this way the result depends on the values only.
    std::sort(values.begin(), values.end());
    const DoubleSorterTolerance apart(tolerance);
    std::vector<double> result;
    for (const double s : values) {
        // Compares with the last value kept, not the last one seen, so a chain of close values
        // does not collapse into one: of 0, 0.8e-12 and 1.6e-12, the first and the last stay.
        if (result.empty() || apart(result.back(), s)) {
            result.push_back(s);
        }
    }
    return result;
}

template <class MeshT>
NodeTopology* get_node_nearest_coord(MeshT& mesh, const std::vector<double>& coord) {
    if (mesh.get_num_nodes() == 0) {
        ORVIK_THROW(ERR_GENERAL, "The mesh has no nodes to search.");
    }
    // A difference in dimension is only reported; the search goes on with the components both
    // have.
    if (coord.size() != mesh.get_first_node()->get_dimension()) {
        std::cout << "!!!WARNING!!! - Mesh::get_node_nearest_coord():\n"
                  << "Input coordinate dimensionality does not match mesh.\n"
                  << "Comparing lowest dimension coordinates only.\n";
    }
    const auto leadingDistance = [&coord](const NodeTopology* n) {
        const auto& c = n->get_coords();
        // The smaller size keeps both subscripts in range. If either has no components, all
        // distances are 0 and the first node is returned.
        const std::size_t count = std::min(c.size(), coord.size());
        double sum = 0.0;
        for (std::size_t i = 0; i < count; ++i) {
            const double d = c[i] - coord[i];
            sum += d * d;
        }
        return std::sqrt(sum);
    };
    auto it = mesh.nodes_begin();
    NodeTopology* best = it->get();
    double bestDistance = leadingDistance(best);
    for (++it; it != mesh.nodes_end(); ++it) {
        const double d = leadingDistance(it->get());
        // Strictly less, so among nodes at the same distance the first in the list is returned.
        if (d < bestDistance) {
            bestDistance = d;
            best = it->get();
        }
    }
    return best;
}

std::set<NodeTopology*>
to_regular_node_set(const std::set<NodeTopology*, ObjectComparisonWithNumber<NodeTopology>>& nodes) {
    // Holds the same nodes, but ordered by address instead of by the comparator of the source set.
    return std::set<NodeTopology*>(nodes.begin(), nodes.end());
}

// Returns the element faces whose node set no other element face has. The comparison uses nodes,
// not positions, so faces that coincide but have separate nodes both count as external.
template <class MeshT>
std::set<FaceTopology*> get_external_faces(const MeshT& mesh) {
    return detail::faces_met_once([&mesh](auto&& add) {
        for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
            for (auto& f : (*it)->get_faces()) {
                add(f.get());
            }
        }
    });
}

// The count is taken within the given set alone: a face whose partner is not in the set counts as
// external, even if both exist in the mesh.
std::set<FaceTopology*> get_external_faces(std::set<FaceTopology*> faces) {
    return detail::faces_met_once([&faces](auto&& add) {
        for (FaceTopology* f : faces) {
            add(f);
        }
    });
}

namespace {

// The centroid classes of the faces (coincident_point_classes with the node tolerance).
detail::PointClasses face_centroid_classes(const std::vector<FaceTopology*>& faces) {
    // One centroid per face in the same order, so the indices in the resulting classes are indices
    // into faces as well.
    std::vector<std::vector<double>> centroids;
    centroids.reserve(faces.size());
    for (const FaceTopology* f : faces) {
        centroids.push_back(f->get_centroid());
    }
    return detail::coincident_point_classes(centroids, NodeTopology::get_tolerance());
}

} // namespace

// Cancels faces that lie on one another. Each class of coincident centroids has one place, and its
// faces pass through it in turn. The result has at most one face per class and follows the order
// of the classes.
std::vector<FaceTopology*> get_unmatched_faces(const std::vector<FaceTopology*>& faces) {
    const detail::PointClasses classes = face_centroid_classes(faces);
    std::vector<FaceTopology*> kept(classes.first.size(), nullptr);
    for (const std::uint32_t i : classes.order) {
        FaceTopology*& k = kept[classes.classOf[i]];
        // An empty place takes the face; a face whose nodes the kept one contains empties it
        // again. Three faces with the same nodes thus leave the third. A coincident face with
        // other nodes is dropped, and the kept one stays.
        if (k == nullptr) {
            k = faces[i];
        } else if (k->contains_nodes_of(faces[i])) {
            k = nullptr;
        }
    }
    std::vector<FaceTopology*> result;
    for (FaceTopology* f : kept) {
        if (f != nullptr) {
            result.push_back(f);
        }
    }
    return result;
}

std::vector<FaceTopology*> get_unmatched_faces(const std::set<FaceTopology*>& faces) {
    // The vector follows the set's address order, so which of several coincident faces is met
    // first can vary between runs.
    return get_unmatched_faces(std::vector<FaceTopology*>(faces.begin(), faces.end()));
}

// Returns one face for each distinct centroid. Faces are told apart by position within the node
// tolerance, not by their nodes, so coincident faces with separate nodes count as one.
template <class MeshT>
std::set<FaceTopology*> get_unique_faces(MeshT& mesh) {
    std::vector<FaceTopology*> faces;
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
        for (auto& f : (*it)->get_faces()) {
            faces.push_back(f.get());
        }
    }
    const detail::PointClasses classes = face_centroid_classes(faces);
    std::vector<bool> met(classes.first.size(), false);
    std::set<FaceTopology*> result;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        // The faces are walked in element list order, so the first element that holds a face
        // provides the one returned.
        if (!met[classes.classOf[i]]) {
            met[classes.classOf[i]] = true;
            result.insert(faces[i]);
        }
    }
    return result;
}

template <class ElementT>
std::set<FaceTopology*> get_faces_of_elements(std::set<ElementT*> elements) {
    // A set of face pointers: neighbouring elements that hold separate face objects for a shared
    // face contribute both.
    std::set<FaceTopology*> result;
    for (ElementT* e : elements) {
        for (auto& f : e->get_faces()) {
            result.insert(f.get());
        }
    }
    return result;
}

std::set<NodeTopology*> get_nodes_of_faces(const std::set<FaceTopology*>& faces) {
    std::set<NodeTopology*> result;
    for (const FaceTopology* f : faces) {
        // Nodes shared by several faces are merged by the set; a face without nodes adds nothing.
        result.insert(f->get_connectivity().begin(), f->get_connectivity().end());
    }
    return result;
}

template <class MeshT>
std::set<typename MeshT::ElementType*> get_adjacent_elements(MeshT& mesh,
                                                             typename MeshT::ElementType* element) {
    std::set<typename MeshT::ElementType*> result;
    // The search goes through the parent lists of the nodes, so they have to be current first;
    // this may update the mesh even though the call is otherwise a query.
    if (!mesh.parents_updated()) {
        mesh.update_parents();
    }
    if (mesh.get_num_nodes() == 0) {
        return result;
    }
    for (auto* n : element->get_connectivity()) {
        const auto parents = mesh.get_parent_elements_of_node(static_cast<typename MeshT::NodeType*>(n));
        // Every candidate shares at least this node with the element, so the whole mesh need not
        // be searched. A neighbour found through several nodes is inserted once.
        for (auto* p : parents) {
            if (element->is_adjacent_to(p)) {
                result.insert(p);
            }
        }
    }
    return result;
}

// Finds, for each given face, the two elements that hold it, matching faces by centroid within the
// node tolerance. Given faces that coincide are treated as one.
template <class MeshT>
std::set<std::pair<typename MeshT::ElementType*, typename MeshT::ElementType*>>
get_element_pairs_for_faces(MeshT& mesh, const std::vector<FaceTopology*>& faces) {
    using ElementT = typename MeshT::ElementType;
    std::set<std::pair<ElementT*, ElementT*>> result;
    if (faces.empty()) {
        return result;
    }
    // The given faces, one per class of coincident centroids, and the elements holding each.
    const detail::PointClasses classes = face_centroid_classes(faces);
    // All centroids must have the dimension of this first one, as they are stored one after
    // another in a flat array.
    const std::size_t dim = faces[classes.first.front()]->get_centroid().size();
    std::vector<double> centroids;
    centroids.reserve(classes.first.size() * dim);
    for (const std::uint32_t k : classes.first) {
        const std::vector<double> c = faces[k]->get_centroid();
        centroids.insert(centroids.end(), c.begin(), c.end());
    }
    detail::CoincidentPointIndex index(centroids.data(), classes.first.size(), static_cast<unsigned int>(dim),
                                       NodeTopology::get_tolerance());
    for (std::uint32_t k = 0; k < classes.first.size(); ++k) {
        // Added in class order, so the number that a search returns is the class number and can
        // index holders.
        index.add(k);
    }
    std::vector<std::vector<ElementT*>> holders(classes.first.size());
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
        for (auto& f : (*it)->get_faces()) {
            if (f->get_connectivity().empty()) {
                continue;
            }
            const std::vector<double> c = f->get_centroid();
            // The search gets a bare pointer and has to rely on the dimension, so a differing size
            // is refused beforehand.
            if (c.size() != dim) {
                ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Coord sizes do not match.");
            }
            const std::uint32_t k = index.find_first_within(c.data());
            if (k != detail::CoincidentPointIndex::kNone) {
                holders[k].push_back(it->get());
            }
        }
    }
    for (const auto& elements : holders) {
        // A given face that matches nothing in the mesh is passed over silently, whereas one held
        // by a single element is an error.
        if (elements.empty()) {
            continue; // a face no element holds
        }
        if (elements.size() > 2) {
            ORVIK_THROW(ERR_GENERAL,
                        "More than two elements shared a single face. Maybe CZ elements were used, but "
                        "this method does not support this case.");
        }
        if (elements.size() < 2) {
            ORVIK_THROW(ERR_GENERAL,
                        "Less than two elements shared a single face. Maybe a face was given that "
                        "was on the boundary.");
        }
        // The first of the pair is the element that comes earlier in the mesh list, so two
        // elements sharing several given faces yield one pair, not two reversed ones.
        result.emplace(elements[0], elements[1]);
    }
    return result;
}

// Builds a table from node number to node. A node is left out when its number lies beyond the
// table or is already taken, so m_count can be smaller than the number of nodes.
template <class MeshT>
NumberedNodes::NumberedNodes(const MeshT& mesh) {
    const std::size_t numNodes = mesh.get_num_nodes();
    // Some room above the node count allows for gaps in the numbering, yet a single huge number
    // cannot blow up the table: 1000 nodes give 1314 places.
    m_byNumber.assign(numNodes + numNodes / 4 + 64, nullptr);
    std::size_t end = 0;
    std::uint32_t position = 0;
    for (const auto& node : mesh.get_nodes()) {
        const std::uint32_t n = node->get_number();
        // Once one node is not numbered by its place in the list, this stays false for the rest of
        // the loop.
        m_inListOrder = m_inListOrder && numbered_at(*node, position);
        ++position;
        // The first node with a number keeps the place; a later one with the same number does not
        // replace it.
        if (n < m_byNumber.size() && m_byNumber[n] == nullptr) {
            m_byNumber[n] = node.get();
            end = std::max<std::size_t>(end, std::size_t{n} + 1);
            ++m_count;
        }
    }
    // Cuts the table after the highest number entered, so the places reserved above it are given
    // back. Without any entry it becomes empty.
    m_byNumber.resize(end);
    m_byNumber.shrink_to_fit();
}

// ---- instantiations for the two mesh forms -------------------------------------------------------------
// The searches that leave the mesh as it is are instantiated for meshes reached through a const
// reference as well.

#define ORVIK_INSTANTIATE_MESH_SEARCH(MeshT)                                                                 \
    template std::vector<unsigned char> detail::sides_met_once(                                              \
        const MeshT& mesh, detail::ElementSideTables<EdgeGeomType>& tables);                                 \
    template std::vector<unsigned char> detail::sides_met_once(                                              \
        const MeshT& mesh, detail::ElementSideTables<FaceGeomType>& tables);                                 \
    template std::vector<detail::ElementFace<typename MeshT::ElementType>> detail::external_element_faces(   \
        const MeshT& mesh, detail::ElementSideTables<FaceGeomType>& tables);                                 \
    template std::vector<MeshT::ElementIterator> get_element_iterators_using_box(                            \
        MeshT& mesh, const std::vector<double>& corner1, const std::vector<double>& corner2, bool inside);   \
    template std::vector<MeshT::NodeIterator> get_node_iterators_using_box(                                  \
        MeshT& mesh, const std::vector<double>& corner1, const std::vector<double>& corner2, bool inside);   \
    template std::set<typename MeshT::ElementType*> get_elements_using_box(                                  \
        MeshT& mesh, const std::vector<double>& corner1, const std::vector<double>& corner2, bool inside);   \
    template std::set<NodeTopology*> get_nodes_using_box(MeshT& mesh, const std::vector<double>& corner1,    \
                                                         const std::vector<double>& corner2, bool inside);   \
    template void remove_elements_using_box(MeshT& mesh, const std::vector<double>& corner1,                 \
                                            const std::vector<double>& corner2, bool inside);                \
    template void remove_elements_on_plane(MeshT& mesh, const int& direction, const double& value,           \
                                           const double& tolerance);                                         \
    template std::set<NodeTopology*, ObjectComparisonWithNumber<NodeTopology>> get_nodes_on_plane(           \
        MeshT& mesh, const int& direction, const double& value);                                             \
    template std::set<NodeTopology*, ObjectComparisonWithNumber<NodeTopology>> get_nodes_on_plane(           \
        MeshT& mesh, const std::vector<double>& p1, const std::vector<double>& p2,                           \
        const std::vector<double>& p3);                                                                      \
    template std::set<typename MeshT::ElementType*> get_elements_on_plane(                                   \
        MeshT& mesh, const int& direction, const double& value, const double& tolerance);                    \
    template std::set<typename MeshT::ElementType*> get_elements_on_plane(                                   \
        MeshT& mesh, const std::vector<double>& p1, const std::vector<double>& p2,                           \
        const std::vector<double>& p3);                                                                      \
    template std::vector<FaceTopology*> get_faces_on_plane(MeshT& mesh, const int& direction,                \
                                                           const double& value, const double& tolerance);    \
    template std::vector<FaceTopology*> get_faces_on_plane(MeshT& mesh, const std::vector<double>& p1,       \
                                                           const std::vector<double>& p2,                    \
                                                           const std::vector<double>& p3);                   \
    template std::vector<double> get_max_coords(const MeshT& mesh);                                          \
    template std::vector<double> get_min_coords(const MeshT& mesh);                                          \
    template double get_enclosed_volume(const MeshT& surface);                                               \
    template std::set<NodeTopology*> get_edge_nodes_on_plane(MeshT& mesh, const unsigned int& direction,     \
                                                             const double& value);                           \
    template std::set<NodeTopology*> get_bounding_box_edge_nodes(MeshT& mesh);                               \
    template std::set<FaceTopology*> get_bounding_box_faces(MeshT& mesh);                                    \
    template std::vector<NodeTopology*> get_nodes_on_line(MeshT& mesh, const std::vector<double>& start,     \
                                                          const std::vector<double>& end);                   \
    template std::vector<double> get_normalized_coords_on_line(                                              \
        MeshT& mesh, const std::vector<double>& start, const std::vector<double>& end);                      \
    template NodeTopology* get_node_nearest_coord(MeshT& mesh, const std::vector<double>& coord);            \
    template std::set<FaceTopology*> get_external_faces(const MeshT& mesh);                                  \
    template std::set<FaceTopology*> get_unique_faces(MeshT& mesh);                                          \
    template std::set<FaceTopology*> get_faces_of_elements(std::set<typename MeshT::ElementType*> elements); \
    template std::set<typename MeshT::ElementType*> get_adjacent_elements(                                   \
        MeshT& mesh, typename MeshT::ElementType* element);                                                  \
    template std::set<std::pair<typename MeshT::ElementType*, typename MeshT::ElementType*>>                 \
    get_element_pairs_for_faces(MeshT& mesh, const std::vector<FaceTopology*>& faces);                       \
    template std::set<NodeTopology*, ObjectComparisonWithNumber<NodeTopology>> get_nodes_on_plane(           \
        const MeshT& mesh, const int& direction, const double& value);                                       \
    template std::set<NodeTopology*, ObjectComparisonWithNumber<NodeTopology>> get_nodes_on_plane(           \
        const MeshT& mesh, const std::vector<double>& p1, const std::vector<double>& p2,                     \
        const std::vector<double>& p3);                                                                      \
    template std::set<typename MeshT::ElementType*> get_elements_on_plane(                                   \
        const MeshT& mesh, const int& direction, const double& value, const double& tolerance);              \
    template std::set<typename MeshT::ElementType*> get_elements_on_plane(                                   \
        const MeshT& mesh, const std::vector<double>& p1, const std::vector<double>& p2,                     \
        const std::vector<double>& p3);                                                                      \
    template std::vector<FaceTopology*> get_faces_on_plane(const MeshT& mesh, const int& direction,          \
                                                           const double& value, const double& tolerance);    \
    template std::vector<FaceTopology*> get_faces_on_plane(const MeshT& mesh, const std::vector<double>& p1, \
                                                           const std::vector<double>& p2,                    \
                                                           const std::vector<double>& p3);                   \
    template std::set<NodeTopology*> get_edge_nodes_on_plane(                                                \
        const MeshT& mesh, const unsigned int& direction, const double& value);                              \
    template std::set<NodeTopology*> get_bounding_box_edge_nodes(const MeshT& mesh);                         \
    template NumberedNodes::NumberedNodes(const MeshT& mesh);                                                \
    template std::set<FaceTopology*> get_bounding_box_faces(const MeshT& mesh);                              \
    template std::vector<NodeTopology*> get_nodes_on_line(                                                   \
        const MeshT& mesh, const std::vector<double>& start, const std::vector<double>& end);                \
    template std::vector<double> get_normalized_coords_on_line(                                              \
        const MeshT& mesh, const std::vector<double>& start, const std::vector<double>& end);                \
    template NodeTopology* get_node_nearest_coord(const MeshT& mesh, const std::vector<double>& coord);      \
    template std::set<FaceTopology*> get_unique_faces(const MeshT& mesh);                                    \
    template std::set<std::pair<typename MeshT::ElementType*, typename MeshT::ElementType*>>                 \
    get_element_pairs_for_faces(const MeshT& mesh, const std::vector<FaceTopology*>& faces);

// The template bodies are in this source file, so other sources can link only to the forms
// instantiated here. A further mesh form needs a line of its own, and a new search a line in the
// macro.
ORVIK_INSTANTIATE_MESH_SEARCH(StandardMesh)
ORVIK_INSTANTIATE_MESH_SEARCH(FMMesh)

#undef ORVIK_INSTANTIATE_MESH_SEARCH

} // namespace OrvikMesh
