// The non-template part of node merging: the grid that finds the earliest stored point within the
// node tolerance of a probe.

#include "source/algorithms/meshmanipulation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace OrvikMesh::detail {

namespace {

// Cell indices stay within +-kMaxCell; the points of the array span at most 2^30 cells along an axis.
constexpr double kMaxCell = 1073741824.0 * 2.0 - 2.0;
constexpr double kCellsAcrossSpan = 1073741824.0; // 2^30

std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

} // namespace

CoincidentPointIndex::CoincidentPointIndex(const double* coords, std::size_t count, unsigned int dim,
                                           double tolerance)
    : m_coords(coords), m_dim(dim), m_tolerance(tolerance), m_next(count, kNone) {
    if (dim < 1 || dim > 3) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Coord must be of size 1-3");
    }
    if (count >= kNone) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Too many points for one merge.");
    }
    // The cell size: at least four tolerances (a probe's window then spans at most two cells per axis)
    // and at least 2^-30 of the points' largest extent (indices stay small, whatever the tolerance).
    // Halves are subtracted so that no extent of finite values overflows.
    double halfSpan = 0.0;
    for (unsigned int a = 0; a < dim; ++a) {
        double lo = std::numeric_limits<double>::infinity();
        double hi = -std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < count; ++k) {
            const double v = coords[k * dim + a];
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
        if (lo <= hi) {
            m_origin[a] = lo;
            halfSpan = std::max(halfSpan, 0.5 * hi - 0.5 * lo);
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
    std::size_t capacity = 16;
    while (capacity < 2 * count) {
        capacity *= 2;
    }
    m_slots.assign(capacity, Slot{});
}

std::int32_t CoincidentPointIndex::cell_of(double value, unsigned int axis) const {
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

std::size_t CoincidentPointIndex::slot_of(const Cell& cell) const {
    const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(cell[0])) << 32) ^
                              static_cast<std::uint32_t>(cell[1]);
    const std::uint64_t h = mix(key ^ mix(static_cast<std::uint32_t>(cell[2]) + 0x9e3779b97f4a7c15ULL));
    const std::size_t mask = m_slots.size() - 1;
    std::size_t i = static_cast<std::size_t>(h) & mask;
    while (m_slots[i].head != kNone && m_slots[i].cell != cell) {
        i = (i + 1) & mask;
    }
    return i;
}

std::uint32_t CoincidentPointIndex::find_first_within(const double* point) const {
    // The window of the probe per axis: [point - t, point + t] as the merge's comparison computes it.
    double lo[3] = {0.0, 0.0, 0.0};
    double hi[3] = {0.0, 0.0, 0.0};
    Cell first{0, 0, 0};
    Cell last{0, 0, 0};
    for (unsigned int a = 0; a < m_dim; ++a) {
        lo[a] = point[a] - m_tolerance;
        hi[a] = point[a] + m_tolerance;
        first[a] = cell_of(lo[a], a);
        last[a] = cell_of(hi[a], a);
    }
    std::uint32_t best = kNone;
    Cell cell;
    for (cell[0] = first[0]; cell[0] <= last[0]; ++cell[0]) {
        for (cell[1] = first[1]; cell[1] <= last[1]; ++cell[1]) {
            for (cell[2] = first[2]; cell[2] <= last[2]; ++cell[2]) {
                const Slot& slot = m_slots[slot_of(cell)];
                for (std::uint32_t k = slot.head; k != kNone; k = m_next[k]) {
                    if (k >= best) {
                        continue;
                    }
                    const double* x = m_coords + std::size_t{k} * m_dim;
                    bool within = true;
                    for (unsigned int a = 0; a < m_dim && within; ++a) {
                        within = lo[a] <= x[a] && x[a] <= hi[a];
                    }
                    if (within) {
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
        cell[a] = cell_of(x[a], a);
    }
    Slot& slot = m_slots[slot_of(cell)];
    if (slot.head == kNone) {
        slot.cell = cell;
    }
    m_next[k] = slot.head;
    slot.head = k;
}

} // namespace OrvikMesh::detail
