/*
 * Assigns every mesh node and element to a block of a regular grid, so that the mesh can be
 * written in parts. Block centres are built as numbered nodes and put into a k-d tree, and each
 * mesh node takes the number of the centre the tree finds nearest. Elements vote afterwards with
 * the ids their nodes now carry, so the node pass must come first. Sorting and renumbering come
 * last, because they rely on the finished ids. The graph-based variant only throws.
 */
#include "source/algorithms/meshiodistributed_partition.h"

#include "common/utility/orvikexception.h"
#include "source/misc/utility.h"
#include "source/topology/kdtree.h"
#include "source/topology/mesh.h"
#include "source/topology/nodetopology.h"
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace OrvikMesh {

namespace detail {

// Orders two (partition id, count) tally entries by their counts, read as unsigned.
inline bool partition_count_less(const std::pair<int, std::uint32_t>& a,
                                 const std::pair<int, std::uint32_t>& b) {
    // Ids are left out of the comparison on purpose: entries with equal counts are equivalent, and
    // the search for the largest then settles on the first one.
    return a.second < b.second;
}

// Inserts the points so that the tree (which splits on axis depth % 3 and sends values that are not
// less to the right) comes out balanced: the median of each range first, then both halves.
inline void insert_balanced(NodeKDTree& tree, std::vector<NodeTopology*>::iterator first,
                            std::vector<NodeTopology*>::iterator last, unsigned depth) {
    while (first != last) {
        const unsigned axis = depth % 3;
        const auto coordinate = [axis](const NodeTopology* node) { return node->get_coord(axis); };
        // Each level splits on another axis, so the range has to be sorted again at every step.
        std::sort(first, last, [&](const NodeTopology* a, const NodeTopology* b) {
            return coordinate(a) < coordinate(b);
        });
        // With coordinates 1, 2, 2, 2 the middle is index 2; the loop below moves it to index 1,
        // so both remaining 2s go right, where the tree sends equal values. If all are equal, the
        // median becomes the first entry and the left half is empty.
        auto median = first + (last - first) / 2;
        // Everything left of the median must be strictly less on this axis.
        while (median != first && !(coordinate(*(median - 1)) < coordinate(*median))) {
            --median;
        }
        tree.insert(*median);
        // Only the left half recurses. The loop carries on with the right half one level deeper,
        // and as each round takes out one point, it ends.
        insert_balanced(tree, first, median, depth + 1);
        first = median + 1;
        ++depth;
    }
}

} // namespace detail

template <class MeshT>
std::vector<std::uint32_t> partition_geometric(MeshT& mesh, std::uint32_t nx, std::uint32_t ny,
                                               std::uint32_t nz) {
    // These checks stand ahead of the first set_partition, which keeps the mesh untouched on an
    // error. A zero count would leave the tree without any centre to find.
    if (nx == 0 || ny == 0 || nz == 0) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                    "Part counts must be at least 1; got " + std::to_string(nx) + " x " + std::to_string(ny) +
                        " x " + std::to_string(nz) + ".",
                    .file = "source/algorithms/meshiodistributed", .function = "partition_geometric");
    }
    const std::uint64_t numParts = std::uint64_t{nx} * ny * nz;
    // Exactly 65536 parts are allowed, since the highest id is then 65535, the largest 16-bit
    // value.
    if (numParts > 65536) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                    std::to_string(nx) + " x " + std::to_string(ny) + " x " + std::to_string(nz) +
                        " parts do not fit 16-bit partition ids (at most 65536).",
                    .file = "source/algorithms/meshiodistributed", .function = "partition_geometric");
    }
    if (mesh.get_num_nodes() == 0) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                    "A mesh without nodes cannot be partitioned.",
                    .file = "source/algorithms/meshiodistributed", .function = "partition_geometric");
    }

    if (numParts == 1) {
        // One part: its centre is every node's nearest and every element's nodes all carry its id 0.
        // Ids that are 0 already are not written again, and the lists stay in their order.
        for (auto& node : mesh.get_nodes()) {
            if (node->get_partition() != 0) {
                node->set_partition(0);
            }
        }
        for (auto& element : mesh.get_elements()) {
            if (element->get_partition() != 0) {
                element->set_partition(0);
            }
        }
        // Renumbering is still needed here, so that numbers match list positions as they do after
        // the general path.
        mesh.renumber();
        return {static_cast<std::uint32_t>(mesh.get_num_nodes())};
    }

    // Bounding box over three axes.
    const auto coord = [](const NodeTopology& node, unsigned axis) {
        return axis < node.get_dimension() ? node.get_coord(axis) : 0.0;
    };
    std::array<double, 3> minCoords{};
    std::array<double, 3> maxCoords{};
    {
        // The box starts from a real node, not from zero: coordinates between 5 and 9 would
        // otherwise give a box from 0 to 9.
        const NodeTopology& first = *mesh.get_first_node();
        for (unsigned axis = 0; axis < 3; ++axis) {
            minCoords[axis] = maxCoords[axis] = coord(first, axis);
        }
    }
    for (const auto& node : mesh.get_nodes()) {
        for (unsigned axis = 0; axis < 3; ++axis) {
            minCoords[axis] = std::min(minCoords[axis], coord(*node, axis));
            maxCoords[axis] = std::max(maxCoords[axis], coord(*node, axis));
        }
    }
    // The loops below read index nx, so nx cells need nx + 1 boundaries. A box from 0 to 10 with
    // nx = 2 has boundaries 0, 5, 10 and centres 2.5 and 7.5.
    const std::vector<double> xCoords = linspace(minCoords[0], maxCoords[0], static_cast<int>(nx));
    const std::vector<double> yCoords = linspace(minCoords[1], maxCoords[1], static_cast<int>(ny));
    const std::vector<double> zCoords = linspace(minCoords[2], maxCoords[2], static_cast<int>(nz));

    // Part centres, numbered by part id, in a balanced tree.
    std::vector<std::unique_ptr<NodeTopology>> centres;
    centres.reserve(static_cast<std::size_t>(numParts));
    for (std::uint32_t ix = 0; ix < nx; ++ix) {
        for (std::uint32_t iy = 0; iy < ny; ++iy) {
            for (std::uint32_t iz = 0; iz < nz; ++iz) {
                auto centre = std::make_unique<NodeTopology>(std::vector<double>{
                    (xCoords[ix] + xCoords[ix + 1]) / 2, (yCoords[iy] + yCoords[iy + 1]) / 2,
                    (zCoords[iz] + zCoords[iz + 1]) / 2});
                // The size before the push is the part id, so the loop nesting fixes the
                // numbering: in a 2 x 3 x 2 grid, block (1, 2, 0) gets (1 * 3 + 2) * 2 + 0 = 10.
                centre->set_number(static_cast<std::uint32_t>(centres.size()));
                centres.push_back(std::move(centre));
            }
        }
    }
    NodeKDTree tree;
    {
        // The balancing reorders this list of plain pointers, while centres keeps ownership and id
        // order.
        std::vector<NodeTopology*> order;
        order.reserve(centres.size());
        for (const auto& centre : centres) {
            order.push_back(centre.get());
        }
        detail::insert_balanced(tree, order.begin(), order.end(), 0);
    }

    // Nodes: the nearest centre's id.
    std::vector<std::uint32_t> counts(static_cast<std::size_t>(numParts), 0);
    // One query node serves all searches; its three coordinates are overwritten for each mesh
    // node.
    NodeTopology query(std::vector<double>(3, 0.0));
    for (auto& node : mesh.get_nodes()) {
        for (unsigned axis = 0; axis < 3; ++axis) {
            query.get_coord(axis) = coord(*node, axis);
        }
        NodeTopology* query_ptr = &query;
        const std::uint32_t part = tree.find_nearest_node(query_ptr)->get_number();
        node->set_partition(static_cast<std::uint16_t>(part));
        ++counts[part];
    }

    // Elements: the id most of their nodes carry, the lowest among equal counts.
    std::vector<std::pair<int, std::uint32_t>> tally;
    for (auto& element : mesh.get_elements()) {
        tally.clear();
        for (const NodeTopology* node : element->get_connectivity()) {
            // The cast keeps ids above 32767 positive, so they sort and compare as they were
            // assigned.
            const int part = static_cast<std::uint16_t>(node->get_partition());
            // The tally stays sorted by id, which makes the tie rule work: nodes with ids 5, 2, 5,
            // 2 give (2, 2), (5, 2), and max_element returns the first largest entry, id 2.
            const auto at = std::lower_bound(tally.begin(), tally.end(), part,
                                             [](const auto& entry, int id) { return entry.first < id; });
            if (at != tally.end() && at->first == part) {
                ++at->second;
            } else {
                tally.insert(at, {part, 1});
            }
        }
        const auto winner = std::max_element(tally.begin(), tally.end(), detail::partition_count_less);
        element->set_partition(winner == tally.end() ? 0 : static_cast<std::uint16_t>(winner->first));
    }

    // Sorting has to precede renumbering, or the numbers would follow the old order. Counts of 3,
    // 0, 2 then mean that part 2 holds nodes 3 and 4.
    mesh.sort_by_partition();
    mesh.renumber();
    return counts;
}

template <class MeshT>
void partition_metis(MeshT& /*mesh*/, int /*numParts*/) {
    ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "TODO: need to implement this.",
                .file = "source/algorithms/meshiodistributed", .function = "partition_metis", .line = 86);
}

// ---- instantiations for the two mesh forms -------------------------------------------------------------

#define ORVIK_INSTANTIATE_MESH_IO_DISTRIBUTED_PARTITION(MeshT)                                               \
    template std::vector<std::uint32_t> partition_geometric(MeshT& mesh, std::uint32_t nx, std::uint32_t ny, \
                                                            std::uint32_t nz);                               \
    template void partition_metis(MeshT& mesh, int numParts);

// The template bodies live in this source file, so a further mesh type needs its own line here to
// link.
ORVIK_INSTANTIATE_MESH_IO_DISTRIBUTED_PARTITION(StandardMesh)
ORVIK_INSTANTIATE_MESH_IO_DISTRIBUTED_PARTITION(FMMesh)

#undef ORVIK_INSTANTIATE_MESH_IO_DISTRIBUTED_PARTITION

} // namespace OrvikMesh
