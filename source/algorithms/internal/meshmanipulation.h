// Internals of the mesh manipulation family (meshmanipulation.h), for its source files, the families
// that share them (the coincident-point classes, the planned node removal) and tests: namespace
// OrvikMesh::detail.
#pragma once

#include "source/algorithms/meshmanipulation.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "source/topology/geomtypes.h"
#include "source/topology/mesh.h"

namespace OrvikMesh {

namespace detail {

// Nodes to leave the mesh, each with the node that takes its place in elements and groups (null for a
// node that is only dropped).
template <class NodeT, class ElementT>
using NodeRemovals = std::vector<std::pair<typename Mesh<NodeT, ElementT>::NodeIterator, NodeT*>>;

// Carries out a planned removal: redirects the elements of every removed node to its survivor (from
// the parent lists when they are up to date, by a pass over the elements otherwise: on a mesh of enough
// elements (OrvikPlatform::parts_for) that pass is split into slices of the element list taken by
// threads, with the same result), updates the node groups and removes the nodes. Refuses (before any
// change) while the lookup vectors are built.
template <class NodeT, class ElementT>
void apply_node_removals(Mesh<NodeT, ElementT>& mesh, const NodeRemovals<NodeT, ElementT>& removals,
                         const char* function, int line);

// Finds, among points added so far, the earliest one within the tolerance of a probe: every
// coordinate of it lies in [probe - tolerance, probe + tolerance] (the node tolerance's meaning for
// coincidence). The points live in the caller's array, point k at coords + k * dim, which must outlive
// the index; they are added by their position k, and "earliest" means the smallest position. A hash
// grid of cells at least four tolerances wide (and at least 2^-30 of the points' extent) holds them,
// so a probe looks at no more than two cells per axis and finds every point within its window, with no
// ordering of points by a tolerant comparison. Coordinates that are not numbers never coincide.
// Throws ERR_PARAMETER_INVALID_VALUE for a dimension outside 1..3 and for 2^32 - 1 points or more.
class CoincidentPointIndex {
public:
    static constexpr std::uint32_t kNone = 0xffffffffu;
    using Cell = std::array<std::int32_t, 3>;

    CoincidentPointIndex(const double* coords, std::size_t count, unsigned int dim, double tolerance);

    // The smallest added position whose point lies within the tolerance of `point` (dim
    // coordinates), or kNone.
    std::uint32_t find_first_within(const double* point) const;

    // Adds the point at position k (each position once).
    void add(std::uint32_t k);

    // The grid's cells along each axis. Cells are at least four tolerances wide and at least 2^-30 of
    // the largest extent of the finite coordinates, lo[a]..hi[a] along axis a (an axis without finite
    // coordinates has lo > hi); the map from a value to its cell index is monotone, so that the cells
    // of a window's ends enclose the cells of every point within it.
    class Cells {
    public:
        Cells(unsigned int dim, double tolerance, const double* lo, const double* hi);
        // The cell index along the axis (clamped; a value that is not a number goes to the lowest cell).
        std::int32_t cell_of(double value, unsigned int axis) const;
        // A hash of the cell for the tables.
        static std::uint64_t hash(const Cell& cell);
        // The probe window of a point of `dim` coordinates: [point - t, point + t] per axis as the
        // merge's comparison computes it (lo, hi), and the cells of its ends (first, last).
        struct Window {
            double lo[3] = {0.0, 0.0, 0.0};
            double hi[3] = {0.0, 0.0, 0.0};
            Cell first{0, 0, 0};
            Cell last{0, 0, 0};
            // Whether the point x of `dim` coordinates lies within the window.
            bool holds(const double* x, unsigned int dim) const {
                bool within = true;
                for (unsigned int a = 0; a < dim && within; ++a) {
                    within = lo[a] <= x[a] && x[a] <= hi[a];
                }
                return within;
            }
        };
        Window window(const double* point, unsigned int dim, double tolerance) const;

    private:
        double m_origin[3] = {0.0, 0.0, 0.0};
        double m_cellSize = 1.0;
        bool m_oneCell = false;
    };

    // The extent of the finite coordinates of the points first..last-1 along each axis, folded into
    // lo and hi (start them at +infinity and -infinity).
    static void fold_extent(const double* coords, std::size_t first, std::size_t last, unsigned int dim,
                            double* lo, double* hi);

private:
    struct Slot {
        Cell cell{0, 0, 0};
        std::uint32_t head = kNone; // the last point added to the cell; m_next leads to the others
    };

    std::size_t slot_of(const Cell& cell) const;

    const double* m_coords;
    unsigned int m_dim;
    double m_tolerance;
    Cells m_cells;
    std::vector<std::uint32_t> m_next;
    std::vector<Slot> m_slots;
};

// The merge walk's decisions for points k = 0..count-1 (point k at coords + k * dim, dim 1 to 3): in
// order, a point within the tolerance (every coordinate within [x - tolerance, x + tolerance] of the
// point's x) of an earlier surviving point is merged into the earliest such point, otherwise it
// survives. Returns per point the position of the point it is merged into, or its own position when
// it survives. With enough points to cut into parts (OrvikPlatform::parts_for) the search runs on
// threads: a first pass finds for every point the earliest earlier point within the tolerance,
// surviving or not, in a grid of all points; a pass in order then takes that point when it survives and
// searches again, among the survivors, when it does not (rare: only within chains of points that
// coincide in turn). The result is the same whatever the thread budget. Throws as CoincidentPointIndex.
std::vector<std::uint32_t> coincident_survivors(const double* coords, std::size_t count, unsigned int dim,
                                                double tolerance);

// Points sorted into classes of coincident points, the classes numbered in coordinate order. The
// result depends on the points' values only, not on the order in which they come (except which of
// several exactly equal points stands for its class):
//  - the points are ordered by coordinate_run_order (source/misc/utility.h): along each axis the values
//    sorted exactly are cut into runs of at most the tolerance, and the points ordered by their runs
//    axis after axis, then exactly, then by their position in the list (the tolerant coordinate order,
//    made a strict order);
//  - in that order a point joins the first class whose first point lies within the tolerance of it in
//    every coordinate (found in a CoincidentPointIndex), or else opens the next class.
// A coordinate that is not a number sorts after all numbers and coincides with nothing. Throws
// ERR_PARAMETER_INVALID_VALUE "Coord sizes do not match." for points of different sizes and "Coord must
// be of size 1-3" for another size.
struct PointClasses {
    std::vector<std::uint32_t> classOf; // per point, its class
    std::vector<std::uint32_t> first;   // per class, its first point (the one that stands for it)
    std::vector<std::uint32_t> order;   // the points in the order described above
};
PointClasses coincident_point_classes(const std::vector<std::vector<double>>& points, double tolerance);

// Throws ERR_PARAMETER_INVALID_VALUE unless a node has `dim` coordinates ("Coord sizes do not match.").
void check_node_dimension(std::size_t size, std::size_t dim, const char* function, int line);

// Rebuilds every node group in which a key of `replacement` occurs: such a member is replaced by its
// mapped node, or dropped when that is null. With `resortAll` every group is rebuilt, which restores
// the group order after a renumbering (coincident members are ordered by local number).
template <class NodeT, class ElementT>
void replace_nodes_in_groups(Mesh<NodeT, ElementT>& mesh,
                             const std::unordered_map<NodeT*, NodeT*>& replacement, bool resortAll);

} // namespace detail

} // namespace OrvikMesh
