// The exact crossing test of the split checks (splitchecks.h); where two triangles meet is computed in
// exacttriangles.cpp.
#include "kerf/splitchecks.h"

// CGAL's code draws GCC's maybe-uninitialized warning from its own headers (at lower optimisation).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "kerf/exactkernel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace OrvikKerfTest {

// Sweeps the triangles along x: each gets an exact copy and a bounding box in doubles, the boxes
// are sorted by their low x, and each is compared with its successors until one starts beyond its
// high x. A pair whose boxes overlap is judged by how many corner indices it shares, which sets
// what the two may have in common. Degenerate triangles end the check before any pair is tested.
std::vector<std::string> crossingTriangles(const OrvikKerf::KerfMesh& mesh) {
    using Point = ExactKernel::Point_3;
    using Segment = ExactKernel::Segment_3;
    using Triangle = ExactKernel::Triangle_3;
    std::vector<std::string> faults;
    const std::size_t count = mesh.triangles.size();
    struct Entry {
        std::array<double, 3> low;
        std::array<double, 3> high;
        std::uint32_t index;
    };
    std::vector<Entry> entries;
    std::vector<Triangle> exact;
    for (std::uint32_t i = 0; i < count; ++i) {
        Entry entry{{0, 0, 0}, {0, 0, 0}, i};
        std::array<Point, 3> corners;
        for (int axis = 0; axis < 3; ++axis) {
            // Starting the box at the first corner makes it valid without sentinel values.
            entry.low[axis] = entry.high[axis] = mesh.vertices[mesh.triangles[i].corners[0]].position[axis];
        }
        for (int k = 0; k < 3; ++k) {
            const OrvikKerf::Vec3<double>& p = mesh.vertices[mesh.triangles[i].corners[k]].position;
            corners[k] = exactPointOf(p);
            for (int axis = 0; axis < 3; ++axis) {
                entry.low[axis] = std::min(entry.low[axis], p[axis]);
                entry.high[axis] = std::max(entry.high[axis], p[axis]);
            }
        }
        exact.emplace_back(corners[0], corners[1], corners[2]);
        if (exact.back().is_degenerate()) {
            faults.push_back("triangle " + std::to_string(i) + " is degenerate");
        }
        entries.push_back(entry);
    }
    // The pair tests below therefore see only triangles with a nonzero area.
    if (!faults.empty()) {
        return faults;
    }
    // Only entries is reordered; exact and mesh.triangles stay in mesh order and are reached
    // through index. The tie on index keeps the order of the reported faults fixed.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.low[0] < b.low[0] || (a.low[0] == b.low[0] && a.index < b.index);
    });
    for (std::size_t a = 0; a < entries.size(); ++a) {
        // With a box spanning x from 0 to 1, a successor starting at 1 is still tested and one at
        // 1.2 ends the scan, since all later ones start no lower.
        for (std::size_t b = a + 1; b < entries.size() && entries[b].low[0] <= entries[a].high[0]; ++b) {
            const Entry& e = entries[a];
            const Entry& f = entries[b];
            // Overlap in x already follows from the sort and the loop condition, so only y and z
            // are left.
            if (e.low[1] > f.high[1] || f.low[1] > e.high[1] || e.low[2] > f.high[2] ||
                f.low[2] > e.high[2]) {
                continue;
            }
            const auto& ci = mesh.triangles[e.index].corners;
            const auto& cj = mesh.triangles[f.index].corners;
            // Sharing goes by vertex index, not position: corners 0 1 2 and 1 0 3 share 0 and 1,
            // while coincident vertices with different indices share nothing and their contact is
            // reported as an intersection.
            std::vector<std::uint32_t> shared;
            for (const std::uint32_t c : ci) {
                if (std::find(cj.begin(), cj.end(), c) != cj.end()) {
                    shared.push_back(c);
                }
            }
            const Triangle& ti = exact[e.index];
            const Triangle& tj = exact[f.index];
            std::ostringstream fault;
            fault << "triangles " << e.index << " and " << f.index << " (" << shared.size()
                  << " shared vertices) ";
            bool bad = false;
            // Corner order doesn't matter here, so 0 1 2 and 0 2 1 also count as the same
            // triangle.
            if (shared.size() == 3) {
                bad = true;
                fault << "are the same";
            } else if (shared.empty()) {
                // Triangles are closed sets in CGAL, so a mere touch counts too.
                bad = CGAL::do_intersect(ti, tj);
                fault << "intersect";
            } else {
                const std::optional<ExactTriangleMeeting> meeting = exactTriangleMeeting(ti, tj);
                // Triangles with a common corner must meet at least there, so an empty result is
                // itself a fault.
                if (!meeting) {
                    bad = true;
                    fault << "do not meet";
                } else if (shared.size() == 1) {
                    bad =
                        !meeting->point || *meeting->point != exactPointOf(mesh.vertices[shared[0]].position);
                    fault << "meet in more than their shared vertex";
                } else {
                    const Segment edge(exactPointOf(mesh.vertices[shared[0]].position),
                                       exactPointOf(mesh.vertices[shared[1]].position));
                    // CGAL compares segments with their direction, so the shared edge is accepted
                    // either way round.
                    bad = !meeting->segment ||
                          (*meeting->segment != edge && *meeting->segment != edge.opposite());
                    fault << "meet in more than their shared edge";
                }
            }
            if (bad) {
                faults.push_back(fault.str());
            }
        }
    }
    return faults;
}

} // namespace OrvikKerfTest
