// Node merging (with the grid that finds the earliest stored point within the node tolerance of a
// probe), node removal and the conversions between linear and quadratic elements.

#include "source/algorithms/meshmanipulation.h"
#include "source/algorithms/internal/meshmanipulation.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <limits>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/platform/parallel.h"
#include "common/utility/orvikexception.h"
#include "source/misc/comparators.h"
#include "source/misc/hashmix.h"
#include "source/misc/utility.h"
#include "source/topology/mesh.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

namespace detail {

// Rebuilds every node group in which a key of `replacement` occurs: such a member is replaced by its
// mapped node, or dropped when that is null. With `resortAll` every group is rebuilt, which restores
// the group order after a renumbering (coincident members are ordered by local number).
template <class NodeT, class ElementT>
void replace_nodes_in_groups(Mesh<NodeT, ElementT>& mesh,
                             const std::unordered_map<NodeT*, NodeT*>& replacement, bool resortAll) {
    using NodeGroup = typename Mesh<NodeT, ElementT>::NodeGroup;
    for (const std::string& name : mesh.get_node_group_names()) {
        NodeGroup& group = mesh.get_node_group(name);
        bool touched = resortAll;
        for (auto it = group.begin(); !touched && it != group.end(); ++it) {
            touched = replacement.count(*it) != 0;
        }
        if (!touched) {
            continue;
        }
        NodeGroup rebuilt;
        for (NodeT* member : group) {
            const auto found = replacement.find(member);
            if (found == replacement.end()) {
                rebuilt.insert(member);
            } else if (found->second != nullptr) {
                rebuilt.insert(found->second);
            }
        }
        group = std::move(rebuilt);
    }
}

// The survivor of each removed node that has one, in an open-addressing table of node addresses at
// most half full, so that a look-up of a node that stays (nearly every one) ends at the first or second
// slot. In front of it a filter of eight bits per slot, one set for each removed node (at most one
// bit in sixteen), answers most look-ups of nodes that stay: it is a sixteenth of the table's size
// and stays in the caches where the table does not.
template <class NodeT>
class RemovedNodeTable {
public:
    template <class Removals>
    explicit RemovedNodeTable(const Removals& removals) {
        std::size_t capacity = 16;
        m_shift = 60;
        while (capacity < 2 * removals.size()) {
            capacity *= 2;
            --m_shift;
        }
        m_mask = capacity - 1;
        m_slots.assign(capacity, Slot{});
        m_filter.assign(capacity / 8, 0);
        for (const auto& [it, survivor] : removals) {
            if (survivor == nullptr) {
                continue;
            }
            const NodeTopology* removed = it->get();
            const std::uint64_t bit = filter_bit(removed);
            m_filter[bit >> 6] |= std::uint64_t{1} << (bit & 63);
            std::size_t k = position(removed);
            while (m_slots[k].removed != nullptr && m_slots[k].removed != removed) {
                k = (k + 1) & m_mask;
            }
            m_slots[k] = Slot{removed, survivor};
        }
    }

    // The survivor of a removed node, null for any other node.
    NodeT* survivor_of(const NodeTopology* node) const {
        const std::uint64_t bit = filter_bit(node);
        if (((m_filter[bit >> 6] >> (bit & 63)) & 1) == 0) {
            return nullptr;
        }
        for (std::size_t k = position(node);; k = (k + 1) & m_mask) {
            const Slot& slot = m_slots[k];
            if (slot.removed == node) {
                return slot.survivor;
            }
            if (slot.removed == nullptr) {
                return nullptr;
            }
        }
    }

private:
    struct Slot {
        const NodeTopology* removed = nullptr;
        NodeT* survivor = nullptr;
    };

    static std::uint64_t hash(const NodeTopology* node) {
        return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(node)) * 0x9E3779B97F4A7C15ull;
    }
    std::size_t position(const NodeTopology* node) const {
        return static_cast<std::size_t>(hash(node) >> m_shift);
    }
    // The filter's bit of a node: three more leading bits of the hash than the home slot takes.
    std::uint64_t filter_bit(const NodeTopology* node) const { return hash(node) >> (m_shift - 3); }

    std::vector<Slot> m_slots;
    std::vector<std::uint64_t> m_filter;
    std::size_t m_mask = 0;
    unsigned int m_shift = 60;
};

namespace {

// All points of a merge at once, for the search on threads: per bucket of cells (by the cells' hash)
// the positions of the points in its cells, in no particular order, in one array (a bucket's points at
// offsets[b] .. offsets[b + 1] - 1). Built on threads; read by any number of threads at once. The
// points live in the caller's array (point k at coords + k * dim), which must outlive the buckets.
class CoincidentPointBuckets {
public:
    using Cell = CoincidentPointIndex::Cell;
    using Cells = CoincidentPointIndex::Cells;
    static constexpr std::uint32_t kNone = CoincidentPointIndex::kNone;

    // `scratch` has room for count values; the threads of parallel_for share the work in `parts` parts.
    CoincidentPointBuckets(const double* coords, std::size_t count, unsigned int dim, double tolerance,
                           const Cells& cells, std::uint32_t* scratch, std::size_t parts)
        : m_coords(coords), m_dim(dim), m_tolerance(tolerance), m_cells(cells) {
        std::size_t buckets = 16;
        while (buckets < count) {
            buckets *= 2;
        }
        m_mask = buckets - 1;
        // All memory is taken here, on the calling thread; the threads fill it.
        m_offsets = std::vector<std::uint32_t>(buckets + 1);
        m_points = std::vector<std::uint32_t>(count);
        std::vector<std::uint32_t> counts(buckets);
        const auto counter = [&counts](std::uint32_t bucket) {
            return std::atomic_ref<std::uint32_t>(counts[bucket]);
        };
        // The bucket of each point (kept in the scratch array), counted.
        OrvikPlatform::parallel_for(parts, [&](std::size_t part) {
            for (std::size_t k = count * part / parts; k < count * (part + 1) / parts; ++k) {
                const double* x = coords + k * dim;
                Cell cell{0, 0, 0};
                for (unsigned int a = 0; a < dim; ++a) {
                    cell[a] = m_cells.cell_of(x[a], a);
                }
                scratch[k] = bucket_of(cell);
                counter(scratch[k]).fetch_add(1, std::memory_order_relaxed);
            }
        });
        // Each bucket's room; the counts become the ends of the rooms, filled from the end down.
        std::uint32_t offset = 0;
        for (std::size_t b = 0; b < buckets; ++b) {
            m_offsets[b] = offset;
            offset += counts[b];
            counts[b] = offset;
        }
        m_offsets[buckets] = offset;
        OrvikPlatform::parallel_for(parts, [&](std::size_t part) {
            for (std::size_t k = count * part / parts; k < count * (part + 1) / parts; ++k) {
                const std::uint32_t slot = counter(scratch[k]).fetch_sub(1, std::memory_order_relaxed) - 1;
                m_points[slot] = static_cast<std::uint32_t>(k);
            }
        });
    }

    // The smallest position below k whose point lies within the tolerance of point k and passes
    // `accept`, or kNone.
    template <class Accept>
    std::uint32_t first_within(std::uint32_t k, const Accept& accept) const {
        const Cells::Window window = m_cells.window(m_coords + std::size_t{k} * m_dim, m_dim, m_tolerance);
        std::uint32_t best = k;
        Cell cell;
        for (cell[0] = window.first[0]; cell[0] <= window.last[0]; ++cell[0]) {
            for (cell[1] = window.first[1]; cell[1] <= window.last[1]; ++cell[1]) {
                for (cell[2] = window.first[2]; cell[2] <= window.last[2]; ++cell[2]) {
                    const std::uint32_t b = bucket_of(cell);
                    for (std::uint32_t slot = m_offsets[b]; slot < m_offsets[b + 1]; ++slot) {
                        const std::uint32_t j = m_points[slot];
                        if (j >= best) {
                            continue;
                        }
                        if (window.holds(m_coords + std::size_t{j} * m_dim, m_dim) && accept(j)) {
                            best = j;
                        }
                    }
                }
            }
        }
        return best == k ? kNone : best;
    }

private:
    std::uint32_t bucket_of(const Cell& cell) const {
        return static_cast<std::uint32_t>(Cells::hash(cell) & m_mask);
    }

    const double* m_coords;
    unsigned int m_dim;
    double m_tolerance;
    const Cells& m_cells;
    std::size_t m_mask = 0;
    std::vector<std::uint32_t> m_offsets;
    std::vector<std::uint32_t> m_points;
};

// The threaded form of coincident_survivors.
std::vector<std::uint32_t> coincident_survivors_on_threads(const double* coords, std::size_t count,
                                                           unsigned int dim, double tolerance) {
    constexpr std::uint32_t kNone = CoincidentPointIndex::kNone;
    if (dim < 1 || dim > 3) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Coord must be of size 1-3");
    }
    if (count >= kNone) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Too many points for one merge.");
    }
    const std::size_t parts = OrvikPlatform::parts_for(count);
    const auto part_begin = [count, parts](std::size_t part) { return count * part / parts; };
    // The extent of the points, part by part (the smallest and largest values do not depend on the
    // order in which they are met).
    std::vector<std::array<double, 6>> extents(parts);
    OrvikPlatform::parallel_for(parts, [&](std::size_t part) {
        std::array<double, 6>& e = extents[part];
        std::fill(e.begin(), e.begin() + 3, std::numeric_limits<double>::infinity());
        std::fill(e.begin() + 3, e.end(), -std::numeric_limits<double>::infinity());
        CoincidentPointIndex::fold_extent(coords, part_begin(part), part_begin(part + 1), dim, e.data(),
                                          e.data() + 3);
    });
    double lo[3];
    double hi[3];
    std::fill(lo, lo + 3, std::numeric_limits<double>::infinity());
    std::fill(hi, hi + 3, -std::numeric_limits<double>::infinity());
    for (const std::array<double, 6>& e : extents) {
        for (unsigned int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], e[a]);
            hi[a] = std::max(hi[a], e[3 + a]);
        }
    }
    const CoincidentPointIndex::Cells cells(dim, tolerance, lo, hi);
    std::vector<std::uint32_t> survivors;
    survivors.resize(count);
    const CoincidentPointBuckets buckets(coords, count, dim, tolerance, cells, survivors.data(), parts);
    // Per point the earliest earlier point within the tolerance, surviving or not.
    OrvikPlatform::parallel_for(parts, [&](std::size_t part) {
        for (std::size_t k = part_begin(part); k < part_begin(part + 1); ++k) {
            survivors[k] =
                buckets.first_within(static_cast<std::uint32_t>(k), [](std::uint32_t) { return true; });
        }
    });
    // In order: that point when it survives (then it is the earliest survivor within the tolerance),
    // else the earliest survivor within the tolerance, searched again.
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t found = survivors[k];
        if (found == kNone) {
            survivors[k] = k;
        } else if (survivors[found] != found) {
            const std::uint32_t survivor =
                buckets.first_within(k, [&survivors](std::uint32_t j) { return survivors[j] == j; });
            survivors[k] = survivor == kNone ? k : survivor;
        }
    }
    return survivors;
}

} // namespace

template <class NodeT, class ElementT>
void apply_node_removals(Mesh<NodeT, ElementT>& mesh, const NodeRemovals<NodeT, ElementT>& removals,
                         const char* function, int line) {
    if (removals.empty()) {
        return;
    }
    if (mesh.vectors_built()) {
        ORVIK_THROW(OrvikErrorCode::ERR_LOGIC_GENERAL, "Cannot remove an object when storing vectors.",
                    .function = function, .line = line);
    }
    if (mesh.parents_updated()) {
        for (const auto& [it, survivor] : removals) {
            if (survivor == nullptr) {
                continue;
            }
            NodeT* removed = it->get();
            for (ElementT* element : mesh.get_parent_elements_of_node(removed)) {
                element->replace_node(removed, survivor);
            }
        }
    } else {
        // Without exact parent lists one pass over the elements finds the removed nodes' elements:
        // cheaper than rebuilding the lists of every node for the few that leave.
        const RemovedNodeTable<NodeT> removed(removals);
        const auto redirect = [&removed](ElementT& element) {
            const std::vector<NodeTopology*>& conn = element.get_connectivity();
            for (std::size_t i = 0; i < conn.size(); ++i) {
                if (NodeT* survivor = removed.survivor_of(conn[i])) {
                    element.replace_node(conn[i], survivor);
                }
            }
        };
        auto& elements = mesh.get_elements();
        const std::size_t numElements = elements.size();
        const std::size_t slices = OrvikPlatform::parts_for(numElements);
        if (slices == 1) {
            for (auto& element : elements) {
                redirect(*element);
            }
        } else {
            // Slices of the list, each element in one of them: the threads change different elements
            // and take no memory (a replacement changes the connectivity in place).
            std::vector<typename Mesh<NodeT, ElementT>::ElementIterator> sliceBegin;
            sliceBegin.reserve(slices + 1);
            std::size_t k = 0;
            for (auto it = elements.begin(); it != elements.end(); ++it, ++k) {
                if (k == numElements * sliceBegin.size() / slices) {
                    sliceBegin.push_back(it);
                }
            }
            sliceBegin.push_back(elements.end());
            OrvikPlatform::parallel_for(slices, [&sliceBegin, &redirect](std::size_t slice) {
                for (auto it = sliceBegin[slice]; it != sliceBegin[slice + 1]; ++it) {
                    redirect(**it);
                }
            });
        }
    }
    // The groups only need the removed nodes by address (a mesh without node groups needs nothing).
    if (!mesh.get_node_group_names().empty()) {
        std::unordered_map<NodeT*, NodeT*> replacement;
        replacement.reserve(removals.size());
        for (const auto& [it, survivor] : removals) {
            replacement.emplace(it->get(), survivor);
        }
        replace_nodes_in_groups(mesh, replacement, false);
    }
    for (const auto& entry : removals) {
        mesh.remove_node(entry.first);
    }
}

void check_node_dimension(std::size_t size, std::size_t dim, const char* function, int line) {
    if (size != dim) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "Coord sizes do not match.",
                    .function = function, .line = line);
    }
}

// The merge walk shared by the whole-mesh, node-set and watching forms: members in list order; a member
// within the node tolerance of an earlier surviving member is merged into the earliest such member,
// otherwise it survives (coincident_survivors). `visit` sees every node before its membership test; only
// nodes for which `isMember` holds take part. Members must share one coordinate count of 1 to 3 (checked
// when there are two or more, before anything changes). The search (the pass over the elements) is split
// across threads for enough members (elements; OrvikPlatform::parts_for), with the same result.
template <class NodeT, class ElementT, class IsMember, class Visit>
std::uint32_t merge_coincident_nodes(Mesh<NodeT, ElementT>& mesh, IsMember&& isMember, Visit&& visit,
                                     std::size_t maxMembers, const char* function, int line) {
    using NodeIterator = typename Mesh<NodeT, ElementT>::NodeIterator;
    std::vector<NodeIterator> members;
    std::size_t dim = 0;
    for (auto it = mesh.nodes_begin(); it != mesh.nodes_end(); ++it) {
        NodeT* node = it->get();
        visit(node);
        if (!isMember(node)) {
            continue;
        }
        const std::size_t size = node->get_coords().size();
        if (members.empty()) {
            dim = size;
            // Room for every possible member at once, not grown by doubling.
            members.reserve(maxMembers);
        } else {
            check_node_dimension(size, dim, function, line);
        }
        members.push_back(it);
    }
    NodeRemovals<NodeT, ElementT> removals;
    if (members.size() >= 2) {
        if (dim < 1 || dim > 3) {
            ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "Coord must be of size 1-3",
                        .function = function, .line = line);
        }
        const std::size_t count = members.size();
        const double tolerance = NodeTopology::get_tolerance();
        std::vector<std::uint32_t> survivors;
        {
            // The members' coordinates side by side (copied on threads from a large mesh: each copy
            // waits for the node's memory).
            std::vector<double> coords(count * dim);
            const auto gather = [&members, &coords, dim](std::size_t first, std::size_t last) {
                for (std::size_t k = first; k < last; ++k) {
                    const std::vector<double>& x = (*members[k])->get_coords();
                    std::copy(x.begin(), x.end(), coords.data() + k * dim);
                }
            };
            OrvikPlatform::parallel_for_items(count, gather);
            survivors = coincident_survivors(coords.data(), count, static_cast<unsigned int>(dim), tolerance);
        }
        std::size_t merged = 0;
        for (std::uint32_t k = 0; k < count; ++k) {
            merged += survivors[k] != k ? 1 : 0;
        }
        removals.reserve(merged);
        for (std::uint32_t k = 0; k < count; ++k) {
            if (survivors[k] != k) {
                removals.emplace_back(members[k], members[survivors[k]]->get());
            }
        }
    }
    apply_node_removals(mesh, removals, function, line);
    return static_cast<std::uint32_t>(removals.size());
}

} // namespace detail

template <class NodeT, class ElementT>
std::uint32_t merge_duplicate_nodes(Mesh<NodeT, ElementT>& mesh) {
    return detail::merge_coincident_nodes(
        mesh, [](NodeT*) { return true; }, [](NodeT*) {}, mesh.get_num_nodes(), "merge_duplicate_nodes",
        __LINE__);
}

template <class NodeT, class ElementT>
void merge_duplicate_nodes_between_groups(Mesh<NodeT, ElementT>& mesh, std::string group1Name,
                                          std::string group2Name) {
    const auto nodeGroup1 = mesh.get_node_group(group1Name);
    const auto nodeGroup2 = mesh.get_node_group(group2Name);
    detail::NodeRemovals<NodeT, ElementT> removals;
    if (!nodeGroup1.empty()) {
        // Group 1 in the group's order: of its members within the tolerance of a node, the first wins.
        const std::vector<NodeT*> group1(nodeGroup1.begin(), nodeGroup1.end());
        const std::size_t dim = group1.front()->get_coords().size();
        std::vector<double> coords;
        coords.reserve(group1.size() * dim);
        for (NodeT* member : group1) {
            detail::check_node_dimension(member->get_coords().size(), dim,
                                         "merge_duplicate_nodes_between_groups", __LINE__);
            coords.insert(coords.end(), member->get_coords().begin(), member->get_coords().end());
        }
        if (dim < 1 || dim > 3) {
            ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "Coord must be of size 1-3",
                        .function = "merge_duplicate_nodes_between_groups");
        }
        detail::CoincidentPointIndex index(coords.data(), group1.size(), static_cast<unsigned int>(dim),
                                           NodeTopology::get_tolerance());
        for (std::uint32_t k = 0; k < group1.size(); ++k) {
            index.add(k);
        }
        for (auto it = mesh.nodes_begin(); it != mesh.nodes_end(); ++it) {
            NodeT* node = it->get();
            detail::check_node_dimension(node->get_coords().size(), dim,
                                         "merge_duplicate_nodes_between_groups", __LINE__);
            const std::uint32_t found = index.find_first_within(node->get_coords().data());
            if (found == detail::CoincidentPointIndex::kNone || group1[found] == node) {
                continue;
            }
            if (nodeGroup2.find(node) == nodeGroup2.end()) {
                continue;
            }
            removals.emplace_back(it, group1[found]);
        }
    }
    detail::apply_node_removals(mesh, removals, "merge_duplicate_nodes_between_groups", __LINE__);
}

template <class NodeT, class ElementT>
std::uint32_t merge_duplicate_nodes_watching(Mesh<NodeT, ElementT>& mesh, std::set<NodeT*> watchedNodes) {
    return detail::merge_coincident_nodes(
        mesh, [](NodeT*) { return true; },
        [&watchedNodes](NodeT* node) {
            if (watchedNodes.count(node) != 0) {
                std::cout << "A node watch.\n";
            }
        },
        mesh.get_num_nodes(), "merge_duplicate_nodes_watching", __LINE__);
}

template <class NodeT, class ElementT>
std::uint32_t remove_unattached_nodes(Mesh<NodeT, ElementT>& mesh, const std::int32_t& keepCount) {
    return mesh.remove_unattached_nodes(keepCount);
}

template <class NodeT, class ElementT, class Compare, class Alloc>
std::uint32_t merge_duplicate_nodes(Mesh<NodeT, ElementT>& mesh,
                                    const std::set<NodeT*, Compare, Alloc>& nodeSet) {
    return detail::merge_coincident_nodes(
        mesh, [&nodeSet](NodeT* node) { return nodeSet.find(node) != nodeSet.end(); }, [](NodeT*) {},
        std::min(nodeSet.size(), mesh.get_num_nodes()), "merge_duplicate_nodes", __LINE__);
}

} // namespace OrvikMesh

// The grid of merge candidates.
namespace OrvikMesh::detail {

namespace {

// Cell indices stay within +-kMaxCell; the points of the array span at most 2^30 cells along an axis.
constexpr double kMaxCell = 1073741824.0 * 2.0 - 2.0;
constexpr double kCellsAcrossSpan = 1073741824.0; // 2^30

// The cells of the points' extent, after the checks of the dimension and the count.
CoincidentPointIndex::Cells cells_of_points(const double* coords, std::size_t count, unsigned int dim,
                                            double tolerance) {
    if (dim < 1 || dim > 3) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Coord must be of size 1-3");
    }
    if (count >= CoincidentPointIndex::kNone) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Too many points for one merge.");
    }
    double lo[3];
    double hi[3];
    std::fill(lo, lo + 3, std::numeric_limits<double>::infinity());
    std::fill(hi, hi + 3, -std::numeric_limits<double>::infinity());
    CoincidentPointIndex::fold_extent(coords, 0, count, dim, lo, hi);
    return CoincidentPointIndex::Cells(dim, tolerance, lo, hi);
}

} // namespace

void CoincidentPointIndex::fold_extent(const double* coords, std::size_t first, std::size_t last,
                                       unsigned int dim, double* lo, double* hi) {
    for (unsigned int a = 0; a < dim; ++a) {
        for (std::size_t k = first; k < last; ++k) {
            const double v = coords[k * dim + a];
            if (std::isfinite(v)) {
                lo[a] = std::min(lo[a], v);
                hi[a] = std::max(hi[a], v);
            }
        }
    }
}

CoincidentPointIndex::Cells::Cells(unsigned int dim, double tolerance, const double* lo, const double* hi) {
    // The cell size: at least four tolerances (a probe's window then spans at most two cells per axis)
    // and at least 2^-30 of the points' largest extent (indices stay small, whatever the tolerance).
    // Halves are subtracted so that no extent of finite values overflows.
    double halfSpan = 0.0;
    for (unsigned int a = 0; a < dim; ++a) {
        if (lo[a] <= hi[a]) {
            m_origin[a] = lo[a];
            halfSpan = std::max(halfSpan, 0.5 * hi[a] - 0.5 * lo[a]);
        }
    }
    double size = halfSpan / (0.5 * kCellsAcrossSpan);
    if (4.0 * tolerance > size) {
        size = 4.0 * tolerance;
    }
    if (!(size > 0.0)) {
        size = 1.0; // every point at one place and no positive tolerance: any size will do
    }
    m_cellSize = size;
    m_oneCell = !std::isfinite(size);
}

CoincidentPointIndex::Cells::Window CoincidentPointIndex::Cells::window(const double* point, unsigned int dim,
                                                                        double tolerance) const {
    Window window;
    for (unsigned int a = 0; a < dim; ++a) {
        window.lo[a] = point[a] - tolerance;
        window.hi[a] = point[a] + tolerance;
        window.first[a] = cell_of(window.lo[a], a);
        window.last[a] = cell_of(window.hi[a], a);
    }
    return window;
}

std::int32_t CoincidentPointIndex::Cells::cell_of(double value, unsigned int axis) const {
    if (m_oneCell) {
        return 0;
    }
    double q = std::floor((value - m_origin[axis]) / m_cellSize);
    // Clamping keeps the map monotone (so a window still holds every point within it); a value that is
    // not a number goes to the lowest cell, where no window test ever accepts it.
    if (!(q >= -kMaxCell)) {
        q = -kMaxCell;
    } else if (q > kMaxCell) {
        q = kMaxCell;
    }
    return static_cast<std::int32_t>(q);
}

std::uint64_t CoincidentPointIndex::Cells::hash(const Cell& cell) {
    const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(cell[0])) << 32) ^
                              static_cast<std::uint32_t>(cell[1]);
    return mix_bits(key ^ mix_bits(static_cast<std::uint32_t>(cell[2]) + 0x9e3779b97f4a7c15ULL));
}

CoincidentPointIndex::CoincidentPointIndex(const double* coords, std::size_t count, unsigned int dim,
                                           double tolerance)
    : m_coords(coords), m_dim(dim), m_tolerance(tolerance),
      m_cells(cells_of_points(coords, count, dim, tolerance)), m_next(count, kNone) {
    std::size_t capacity = 16;
    while (capacity < 2 * count) {
        capacity *= 2;
    }
    m_slots.assign(capacity, Slot{});
}

std::size_t CoincidentPointIndex::slot_of(const Cell& cell) const {
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = static_cast<std::size_t>(Cells::hash(cell)) & mask;
    while (m_slots[i].head != kNone && m_slots[i].cell != cell) {
        i = (i + 1) & mask;
    }
    return i;
}

std::uint32_t CoincidentPointIndex::find_first_within(const double* point) const {
    const Cells::Window window = m_cells.window(point, m_dim, m_tolerance);
    std::uint32_t best = kNone;
    Cell cell;
    for (cell[0] = window.first[0]; cell[0] <= window.last[0]; ++cell[0]) {
        for (cell[1] = window.first[1]; cell[1] <= window.last[1]; ++cell[1]) {
            for (cell[2] = window.first[2]; cell[2] <= window.last[2]; ++cell[2]) {
                const Slot& slot = m_slots[slot_of(cell)];
                for (std::uint32_t k = slot.head; k != kNone; k = m_next[k]) {
                    if (k >= best) {
                        continue;
                    }
                    if (window.holds(m_coords + std::size_t{k} * m_dim, m_dim)) {
                        best = k;
                    }
                }
            }
        }
    }
    return best;
}

void CoincidentPointIndex::add(std::uint32_t k) {
    const double* x = m_coords + std::size_t{k} * m_dim;
    Cell cell{0, 0, 0};
    for (unsigned int a = 0; a < m_dim; ++a) {
        cell[a] = m_cells.cell_of(x[a], a);
    }
    Slot& slot = m_slots[slot_of(cell)];
    if (slot.head == kNone) {
        slot.cell = cell;
    }
    m_next[k] = slot.head;
    slot.head = k;
}

std::vector<std::uint32_t> coincident_survivors(const double* coords, std::size_t count, unsigned int dim,
                                                double tolerance) {
    constexpr std::uint32_t kNone = CoincidentPointIndex::kNone;
    if (OrvikPlatform::parts_for(count) == 1) {
        std::vector<std::uint32_t> survivors(count);
        CoincidentPointIndex index(coords, count, dim, tolerance);
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t found = index.find_first_within(coords + std::size_t{k} * dim);
            if (found == kNone) {
                index.add(k);
                survivors[k] = k;
            } else {
                survivors[k] = found;
            }
        }
        return survivors;
    }
    return coincident_survivors_on_threads(coords, count, dim, tolerance);
}

PointClasses coincident_point_classes(const std::vector<std::vector<double>>& points, double tolerance) {
    PointClasses result;
    const std::size_t n = points.size();
    if (n == 0) {
        return result;
    }
    const std::size_t dim = points.front().size();
    for (const auto& p : points) {
        if (p.size() != dim) {
            ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Coord sizes do not match.");
        }
    }
    if (dim < 1 || dim > 3) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Coord must be of size 1-3");
    }
    if (n >= CoincidentPointIndex::kNone) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Too many points for one merge.");
    }
    // The points in the tolerant coordinate order made strict, their coordinates side by side in it.
    std::vector<std::uint32_t> order = coordinate_run_order(points, tolerance);
    std::vector<double> coords;
    coords.reserve(n * dim);
    for (const std::uint32_t i : order) {
        coords.insert(coords.end(), points[i].begin(), points[i].end());
    }

    // The classes: a point joins the earliest class whose first point lies within the tolerance of it.
    CoincidentPointIndex index(coords.data(), n, static_cast<unsigned int>(dim), tolerance);
    std::vector<std::uint32_t> classAt(n, CoincidentPointIndex::kNone); // by position in the order
    result.classOf.assign(n, 0);
    for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t found = index.find_first_within(coords.data() + std::size_t{k} * dim);
        if (found == CoincidentPointIndex::kNone) {
            classAt[k] = static_cast<std::uint32_t>(result.first.size());
            result.first.push_back(order[k]);
            index.add(k);
        } else {
            classAt[k] = classAt[found];
        }
        result.classOf[order[k]] = classAt[k];
    }
    result.order = std::move(order);
    return result;
}

} // namespace OrvikMesh::detail

namespace OrvikMesh {

// ---- instantiations for the two mesh forms -------------------------------------------------------------

#define ORVIK_INSTANTIATE_MESH_MANIPULATION(MeshT)                                                           \
    template void detail::apply_node_removals(                                                               \
        MeshT& mesh, const detail::NodeRemovals<NodeTopology, typename MeshT::ElementType>& removals,        \
        const char* function, int line);                                                                     \
    template std::uint32_t merge_duplicate_nodes(MeshT& mesh, const MeshT::NodeGroup& nodeSet);              \
    template std::uint32_t merge_duplicate_nodes(MeshT& mesh, const std::set<NodeTopology*>& nodeSet);       \
    template std::uint32_t merge_duplicate_nodes(MeshT& mesh);                                               \
    template void merge_duplicate_nodes_between_groups(MeshT& mesh, std::string group1Name,                  \
                                                       std::string group2Name);                              \
    template std::uint32_t merge_duplicate_nodes_watching(MeshT& mesh,                                       \
                                                          std::set<NodeTopology*> watchedNodes);             \
    template std::uint32_t remove_unattached_nodes(MeshT& mesh, const std::int32_t& keepCount);              \
    template void detail::replace_nodes_in_groups(                                                           \
        MeshT& mesh, const std::unordered_map<NodeTopology*, NodeTopology*>& replacement, bool resortAll);

ORVIK_INSTANTIATE_MESH_MANIPULATION(StandardMesh)
ORVIK_INSTANTIATE_MESH_MANIPULATION(FMMesh)

#undef ORVIK_INSTANTIATE_MESH_MANIPULATION

} // namespace OrvikMesh
