#include "kerf/isct/roundingmend.h"

#include "kerf/box3.h"
#include "kerf/isct/crossings.h"
#include "kerf/random.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace OrvikKerf {

namespace {

// A coordinate that may be rounded the other way: the vertex, the axis and the other double next to
// its exact value.
struct RoundingOption {
    std::uint32_t vertex = 0;
    int axis = 0;
    double other = 0.0;
};

// The other double next to the exact coordinate (none when the rounded one is exact).
std::optional<double> otherRounding(const ExactPoint& exact, int axis, double rounded) {
    mpq_class value(exact[axis], exact[3]);
    value.canonicalize();
    const int side = cmp(value, mpq_class(rounded));
    if (side == 0) {
        return std::nullopt;
    }
    const double other = std::nextafter(rounded, side > 0 ? std::numeric_limits<double>::infinity()
                                                          : -std::numeric_limits<double>::infinity());
    if (!std::isfinite(other)) {
        return std::nullopt;
    }
    return other;
}

// The options of the given new vertices, in their order, at most `most` of them.
std::vector<RoundingOption> optionsOf(const KerfMesh& mesh, const std::vector<std::uint32_t>& vertices,
                                      const std::vector<const ExactPoint*>& exactOf, std::size_t most) {
    std::vector<RoundingOption> options;
    for (const std::uint32_t v : vertices) {
        for (int axis = 0; axis < 3 && options.size() < most; ++axis) {
            if (const auto other = otherRounding(*exactOf[v], axis, mesh.vertices[v].position[axis])) {
                options.push_back({v, axis, *other});
            }
        }
    }
    return options;
}

// The corners of the two crossing triangles, in index order.
std::vector<std::uint32_t> crossingCorners(const KerfMesh& mesh, const MeshCrossing& crossing) {
    std::vector<std::uint32_t> corners;
    for (const std::uint32_t t : {crossing.first, crossing.second}) {
        for (const std::uint32_t c : mesh.triangles[t].corners) {
            corners.push_back(c);
        }
    }
    std::sort(corners.begin(), corners.end());
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    return corners;
}

// The new vertices among the corners of the two crossing triangles.
std::vector<std::uint32_t> newCornersOf(const KerfMesh& mesh, const MeshCrossing& crossing,
                                        const std::vector<const ExactPoint*>& exactOf) {
    std::vector<std::uint32_t> own = crossingCorners(mesh, crossing);
    own.erase(
        std::remove_if(own.begin(), own.end(), [&exactOf](std::uint32_t v) { return exactOf[v] == nullptr; }),
        own.end());
    return own;
}

// The subsets of n options of at most `most` members, fewest first, then in lexicographic order.
std::vector<std::vector<std::size_t>> subsetsOf(std::size_t n, std::size_t most) {
    std::vector<std::vector<std::size_t>> subsets;
    std::vector<std::size_t> current;
    for (std::size_t size = 1; size <= std::min(n, most); ++size) {
        current.resize(size);
        for (std::size_t k = 0; k < size; ++k) {
            current[k] = k;
        }
        while (true) {
            subsets.push_back(current);
            std::size_t k = size;
            while (k > 0 && current[k - 1] == n - size + (k - 1)) {
                --k;
            }
            if (k == 0) {
                break;
            }
            ++current[k - 1];
            for (std::size_t m = k; m < size; ++m) {
                current[m] = current[m - 1] + 1;
            }
        }
    }
    return subsets;
}

// Rounds the options' coordinates the other way (both ways: the swap is its own inverse).
void swapRoundings(KerfMesh& mesh, std::vector<RoundingOption>& options,
                   const std::vector<std::size_t>& subset) {
    for (const std::size_t k : subset) {
        RoundingOption& option = options[k];
        std::swap(mesh.vertices[option.vertex].position[option.axis], option.other);
    }
}

// The new vertices of the two crossing triangles, then those of every triangle sharing a vertex with
// them, each group in index order, and their options (at most ROUNDING_MEND_WIDE_OPTIONS).
std::vector<RoundingOption> widerOptionsAt(const KerfMesh& mesh, const MeshCrossing& crossing,
                                           const std::vector<const ExactPoint*>& exactOf) {
    const std::vector<std::uint32_t> corners = crossingCorners(mesh, crossing);
    const auto isCorner = [&corners](std::uint32_t v) {
        return std::binary_search(corners.begin(), corners.end(), v);
    };
    std::vector<std::uint32_t> ring;
    for (const auto& tri : mesh.triangles) {
        const auto& c = tri.corners;
        if (!isCorner(c[0]) && !isCorner(c[1]) && !isCorner(c[2])) {
            continue;
        }
        for (const std::uint32_t v : c) {
            if (exactOf[v] != nullptr && !isCorner(v)) {
                ring.push_back(v);
            }
        }
    }
    std::sort(ring.begin(), ring.end());
    ring.erase(std::unique(ring.begin(), ring.end()), ring.end());
    std::vector<std::uint32_t> vertices = newCornersOf(mesh, crossing, exactOf);
    vertices.insert(vertices.end(), ring.begin(), ring.end());
    return optionsOf(mesh, vertices, exactOf, ROUNDING_MEND_WIDE_OPTIONS);
}

// The triangles the options can move (those at their vertices) and every triangle that can meet one
// of them whichever way the options round (its box overlaps the box such a triangle spans over both
// doubles of each option), as a mesh of their own; `moved` flags the first kind, `localOf` gives the
// local index of each option's vertex.
struct LocalPatch {
    KerfMesh mesh;
    std::vector<bool> moved;
    std::vector<std::uint32_t> localOf;
};

LocalPatch patchAround(const KerfMesh& mesh, const std::vector<RoundingOption>& options) {
    std::vector<Box3> reach(mesh.vertices.size());
    std::vector<bool> optioned(mesh.vertices.size(), false);
    for (const RoundingOption& option : options) {
        optioned[option.vertex] = true;
    }
    const auto boxOf = [&](const KerfMesh::Tri& tri) {
        Box3 box;
        for (const std::uint32_t c : tri.corners) {
            const Vec3<double>& p = mesh.vertices[c].position;
            box = boxUnion(box, Box3(p, p));
        }
        return box;
    };
    Box3 movedBox;
    std::vector<Box3> movedBoxes;
    std::vector<std::uint32_t> movedTriangles;
    for (std::uint32_t t = 0; t < mesh.triangles.size(); ++t) {
        const auto& c = mesh.triangles[t].corners;
        if (!optioned[c[0]] && !optioned[c[1]] && !optioned[c[2]]) {
            continue;
        }
        Box3 box = boxOf(mesh.triangles[t]);
        for (const RoundingOption& option : options) {
            if (option.vertex == c[0] || option.vertex == c[1] || option.vertex == c[2]) {
                Vec3<double> p = mesh.vertices[option.vertex].position;
                p[option.axis] = option.other;
                box = boxUnion(box, Box3(p, p));
            }
        }
        movedTriangles.push_back(t);
        movedBoxes.push_back(box);
        movedBox = boxUnion(movedBox, box);
    }
    LocalPatch patch;
    patch.localOf.assign(mesh.vertices.size(), INVALID_INDEX);
    std::size_t next = 0;
    for (std::uint32_t t = 0; t < mesh.triangles.size(); ++t) {
        const bool moved = next < movedTriangles.size() && movedTriangles[next] == t;
        if (moved) {
            ++next;
        } else {
            const Box3 box = boxOf(mesh.triangles[t]);
            if (!boxesOverlap(box, movedBox) ||
                std::none_of(movedBoxes.begin(), movedBoxes.end(),
                             [&box](const Box3& b) { return boxesOverlap(box, b); })) {
                continue;
            }
        }
        KerfMesh::Tri tri = mesh.triangles[t];
        for (std::uint32_t& c : tri.corners) {
            if (patch.localOf[c] == INVALID_INDEX) {
                patch.localOf[c] = static_cast<std::uint32_t>(patch.mesh.vertices.size());
                patch.mesh.vertices.push_back(mesh.vertices[c]);
            }
            c = patch.localOf[c];
        }
        patch.mesh.triangles.push_back(tri);
        patch.moved.push_back(moved);
    }
    return patch;
}

// The options' patch with its own copies of them (vertices by their local index), and the search that
// tells whether a triangle at the options' vertices crosses another there.
struct OptionPatch {
    LocalPatch patch;
    std::vector<RoundingOption> local;
    CrossingSearch search;

    explicit OptionPatch(const KerfMesh& mesh, const std::vector<RoundingOption>& options)
        : patch(patchAround(mesh, options)), local(options) {
        for (RoundingOption& option : local) {
            option.vertex = patch.localOf[option.vertex];
        }
        search.coincidentOperandsAllowed = true;
        search.examined = patch.moved;
    }
    bool crosses() const { return findCrossing(patch.mesh, search).has_value(); }
};

// The subsets of at most ROUNDING_MEND_CHANGES options, fewest first, each rounded the other way on the
// patch around the options: the first that leaves the triangles at the options' vertices crossing
// nothing is taken into the mesh. Returns whether one was.
bool mendByFewChanges(KerfMesh& mesh, std::vector<RoundingOption>& options) {
    if (options.empty()) {
        return false;
    }
    OptionPatch at(mesh, options);
    for (const std::vector<std::size_t>& subset : subsetsOf(options.size(), ROUNDING_MEND_CHANGES)) {
        swapRoundings(at.patch.mesh, at.local, subset);
        if (!at.crosses()) {
            swapRoundings(mesh, options, subset);
            return true;
        }
        swapRoundings(at.patch.mesh, at.local, subset);
    }
    return false;
}

// Every combination of the options (one rounded the other way at each step, in the order of a
// reflected binary count), on the patch around them: the first that leaves the triangles at the
// options' vertices crossing nothing is taken into the mesh. Returns whether one was.
bool mendByEveryCombination(KerfMesh& mesh, std::vector<RoundingOption>& options) {
    if (options.empty()) {
        return false;
    }
    OptionPatch at(mesh, options);
    const std::uint64_t count = std::uint64_t{1} << at.local.size();
    for (std::uint64_t k = 1; k < count; ++k) {
        // Gray code k ^ (k >> 1) differs from that of k - 1 in the lowest set bit of k.
        std::size_t bit = 0;
        while (((k >> bit) & 1u) == 0) {
            ++bit;
        }
        swapRoundings(at.patch.mesh, at.local, {bit});
        if (!at.crosses()) {
            const std::uint64_t code = k ^ (k >> 1);
            for (std::size_t n = 0; n < options.size(); ++n) {
                if (((code >> n) & 1u) != 0) {
                    swapRoundings(mesh, options, {n});
                }
            }
            return true;
        }
    }
    return false;
}

} // namespace

std::size_t mendCrossingRoundings(KerfMesh& mesh, const std::vector<const ExactPoint*>& exactOf) {
    const RandomStateKeeper keeper;
    CrossingSearch search;
    search.coincidentOperandsAllowed = true;
    search.examined.resize(mesh.triangles.size());
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        search.examined[t] = mesh.triangles[t].triangleData.madeBySplit;
    }
    std::size_t mended = 0;
    // Each mend removes a crossing for good (its pieces cross nothing after it); the bound only guards
    // against cycling.
    while (mended < mesh.triangles.size()) {
        const std::optional<MeshCrossing> crossing = findCrossing(mesh, search);
        if (!crossing) {
            break;
        }
        std::vector<RoundingOption> options =
            optionsOf(mesh, newCornersOf(mesh, *crossing, exactOf), exactOf, ROUNDING_MEND_OPTIONS);
        bool found = mendByFewChanges(mesh, options);
        if (!found) {
            std::vector<RoundingOption> wide = widerOptionsAt(mesh, *crossing, exactOf);
            found = mendByEveryCombination(mesh, wide);
        }
        if (!found) {
            break;
        }
        ++mended;
    }
    return mended;
}

} // namespace OrvikKerf
