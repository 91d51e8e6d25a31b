// Mesh creation: the triangulator's kernel and switch text, the planar polygon on coordinate lists, the
// TetGen runs with the checks that keep invalid input away from TetGen, and the bodies of the family's
// templates with their instantiations for the mesh forms.

#include "source/algorithms/internal/meshcreation.h"

#include "common/platform/parallel.h"
#include "common/utility/orvikexception.h"
#include "kerf/orientation.h"
#include "source/algorithms/exactpredicates.h"
#include "source/algorithms/internal/tetgenwrapper.h"
#include "source/algorithms/meshio_vtk.h"
#include "source/algorithms/meshsearch.h"
#include "source/misc/stagetimer.h"
#include "source/misc/utility.h"
#include "source/topology/elementtopology.h"
#include "source/topology/geomtypes.h"
#include "source/topology/mesh.h"
#include "source/topology/meshbase.h"

#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

namespace OrvikMesh {

namespace {

// A triangle or polygon whose area is at most this fraction of its longest side squared has zero area.
constexpr double kZeroAreaTolerance = 1e-12;
// Points whose spread out of their best plane is at most this fraction of their diameter lie in a plane.
constexpr double kFlatTolerance = 1e-12;
// A fill is accepted when its tetrahedra's volumes sum to the enclosed volume within this fraction.
constexpr double kFillVolumeTolerance = 1e-9;

std::string node_list_text(const std::vector<int>& nodes) {
    std::string text;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        text += (i == 0 ? "" : ", ") + std::to_string(nodes[i]);
    }
    return text;
}

void check_two_entries(const std::vector<std::vector<double>>& list, const char* what) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].size() < 2) {
            ORVIK_THROW(ERR_PARAMETER_WRONG_SIZE,
                        std::string(what) + " " + std::to_string(i) + " has fewer than two coordinates.");
        }
    }
}

std::array<double, 3> point_at(const std::vector<double>& points, int i) {
    const std::size_t b = 3 * static_cast<std::size_t>(i);
    return {points[b], points[b + 1], points[b + 2]};
}

std::array<double, 3> minus(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}

std::array<double, 3> cross(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double length(const std::array<double, 3>& a) {
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}

// Throws unless the points (x, y, z each) span three dimensions: some four of them form a tetrahedron
// whose height is more than kFlatTolerance of the points' diameter. `what` names the point set.
void check_not_flat(const std::vector<double>& points, const std::string& what) {
    const int n = static_cast<int>(points.size() / 3);
    const std::string fault = what + " lie in one plane, so they enclose no volume.";
    if (n < 4) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, fault);
    }
    const auto farthest = [&](auto&& measure) {
        int best = 0;
        double bestValue = -1.0;
        for (int i = 0; i < n; ++i) {
            const double value = measure(point_at(points, i));
            if (value > bestValue) {
                bestValue = value;
                best = i;
            }
        }
        return std::pair<int, double>(best, bestValue);
    };
    const auto p0 = point_at(points, 0);
    const auto [i1, d1] = farthest([&](const auto& p) { return length(minus(p, p0)); });
    const auto p1 = point_at(points, i1);
    const auto [i2, d2] = farthest([&](const auto& p) { return length(cross(minus(p1, p0), minus(p, p0))); });
    const auto normal = cross(minus(p1, p0), minus(point_at(points, i2), p0));
    const double normalLength = length(normal);
    if (d1 == 0.0 || normalLength == 0.0) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, fault);
    }
    const auto [i3, height] = farthest([&](const auto& p) {
        const auto d = minus(p, p0);
        return std::abs(d[0] * normal[0] + d[1] * normal[1] + d[2] * normal[2]) / normalLength;
    });
    // d1 is at least half the diameter.
    if (!(height > kFlatTolerance * 2.0 * d1)) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, fault);
    }
}

void check_finite(const std::vector<double>& points, const std::string& what) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!std::isfinite(points[i])) {
            ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                        what + " " + std::to_string(i / 3) + " has a coordinate that is not finite.");
        }
    }
}

// The checks that keep a surface TetGen cannot fill (or would crash on) away from it. The faults are
// reported as a pass over the facets in order would meet them: the first facet with a fault of its own
// or the first facet on the same nodes as an earlier one, whichever comes first; then the first node in
// no facet; then the first edge (in the order of its two node indices) not in exactly two facets.
void check_closed_surface(const detail::TetInput& input) {
    const int numPoints = static_cast<int>(input.points.size() / 3);
    const std::size_t numFacets = input.num_facets();
    const auto element = [&](std::size_t f) {
        return "Surface element " + std::to_string(input.facetNumber[f]);
    };
    if (numFacets == 0) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "The surface has no elements, so it encloses no volume.");
    }
    check_finite(input.points, "Surface node");

    // Faults of single facets, up to the first; meanwhile the node lists sorted (for the search of
    // facets on the same nodes) and the nodes used.
    std::vector<char> used(static_cast<std::size_t>(numPoints), 0);
    std::vector<int> sortedNodes(input.facetNodes.size());
    std::size_t faultyFacet = numFacets;
    std::string facetFault;
    for (std::size_t f = 0; f < numFacets && facetFault.empty(); ++f) {
        const std::span<const int> facet = input.facet(f);
        const auto sorted = std::span<int>(sortedNodes).subspan(input.facetStart[f], facet.size());
        if (facet.size() < 3) {
            facetFault = element(f) + " has fewer than three nodes.";
        } else if (std::any_of(facet.begin(), facet.end(), [&](int v) { return v < 0 || v >= numPoints; })) {
            facetFault = element(f) + " uses a node that is not in the surface.";
        } else {
            std::copy(facet.begin(), facet.end(), sorted.begin());
            std::sort(sorted.begin(), sorted.end());
            if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
                facetFault = element(f) + " uses a node twice (nodes " +
                             node_list_text(std::vector<int>(facet.begin(), facet.end())) + ").";
            }
        }
        if (facetFault.empty()) {
            // Zero area: the Newell vector (twice the vector area) against the longest side.
            std::array<double, 3> newell = {0.0, 0.0, 0.0};
            double longest = 0.0;
            const auto origin = point_at(input.points, facet[0]);
            for (std::size_t i = 0; i < facet.size(); ++i) {
                const auto a = point_at(input.points, facet[i]);
                const auto b = point_at(input.points, facet[(i + 1) % facet.size()]);
                const auto c = cross(minus(a, origin), minus(b, origin));
                for (int j = 0; j < 3; ++j) {
                    newell[j] += c[j];
                }
                longest = std::max(longest, length(minus(b, a)));
            }
            if (!(length(newell) > kZeroAreaTolerance * longest * longest)) {
                facetFault = element(f) + " has zero area (nodes " +
                             node_list_text(std::vector<int>(facet.begin(), facet.end())) + ").";
            }
        }
        if (!facetFault.empty()) {
            faultyFacet = f;
            break;
        }
        for (const int v : facet) {
            used[static_cast<std::size_t>(v)] = 1;
        }
    }

    // Facets on the same nodes, among those before the first faulty one: sorted by their sorted node
    // lists (ties by position), the first facet that repeats an earlier one, and that earlier one.
    {
        const auto sorted_nodes = [&](std::size_t f) {
            return std::span<const int>(sortedNodes)
                .subspan(input.facetStart[f], input.facetStart[f + 1] - input.facetStart[f]);
        };
        std::vector<std::uint32_t> order(faultyFacet);
        for (std::size_t f = 0; f < faultyFacet; ++f) {
            order[f] = static_cast<std::uint32_t>(f);
        }
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            const auto na = sorted_nodes(a);
            const auto nb = sorted_nodes(b);
            if (na.size() != nb.size()) {
                return na.size() < nb.size();
            }
            const auto cmp =
                std::lexicographical_compare_three_way(na.begin(), na.end(), nb.begin(), nb.end());
            return cmp != 0 ? cmp < 0 : a < b;
        });
        std::size_t repeated = numFacets;
        std::size_t original = numFacets;
        for (std::size_t i = 1; i < order.size(); ++i) {
            const auto na = sorted_nodes(order[i - 1]);
            const auto nb = sorted_nodes(order[i]);
            if (order[i] < repeated && std::equal(na.begin(), na.end(), nb.begin(), nb.end())) {
                // order[i - 1] holds the same nodes and comes earlier; the first of the run is the
                // earliest facet on these nodes.
                std::size_t first = i - 1;
                while (first > 0 && std::ranges::equal(sorted_nodes(order[first - 1]), nb)) {
                    --first;
                }
                repeated = order[i];
                original = order[first];
            }
        }
        if (repeated < numFacets) {
            const std::span<const int> facet = input.facet(repeated);
            ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                        "Surface elements " + std::to_string(input.facetNumber[original]) + " and " +
                            std::to_string(input.facetNumber[repeated]) + " lie on the same nodes (" +
                            node_list_text(std::vector<int>(facet.begin(), facet.end())) +
                            "): the surface holds a duplicate.");
        }
    }
    if (!facetFault.empty()) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, facetFault);
    }

    for (int i = 0; i < numPoints; ++i) {
        if (!used[static_cast<std::size_t>(i)]) {
            ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                        "Surface node " + std::to_string(i) + " belongs to no surface element.");
        }
    }

    // Every edge as (smaller node index, larger node index) in one 64-bit key; sorted, equal keys are
    // the facets of one edge.
    std::vector<std::uint64_t> edges;
    edges.reserve(input.facetNodes.size());
    for (std::size_t f = 0; f < numFacets; ++f) {
        const std::span<const int> facet = input.facet(f);
        for (std::size_t i = 0; i < facet.size(); ++i) {
            const auto a = static_cast<std::uint32_t>(facet[i]);
            const auto b = static_cast<std::uint32_t>(facet[(i + 1) % facet.size()]);
            edges.push_back(static_cast<std::uint64_t>(std::min(a, b)) << 32 | std::max(a, b));
        }
    }
    std::sort(edges.begin(), edges.end());
    for (std::size_t i = 0; i < edges.size();) {
        std::size_t j = i + 1;
        while (j < edges.size() && edges[j] == edges[i]) {
            ++j;
        }
        const std::size_t count = j - i;
        if (count != 2) {
            ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                        std::string(count == 1 ? "The surface is open" : "The surface is not a manifold") +
                            ": the edge between nodes " + std::to_string(edges[i] >> 32) + " and " +
                            std::to_string(edges[i] & 0xFFFFFFFFu) + " lies in " + std::to_string(count) +
                            (count == 1 ? " surface element" : " surface elements") +
                            "; every edge must lie in exactly two.");
        }
        i = j;
    }
    check_not_flat(input.points, "The surface nodes");
}

} // namespace

void detail::fill_plc(tetgenio& in, const detail::TetInput& input) {
    const std::size_t numFacets = input.num_facets();
    in.firstnumber = 0;
    in.numberofpoints = static_cast<int>(input.points.size() / 3);
    in.pointlist = new REAL[input.points.size()];
    std::copy(input.points.begin(), input.points.end(), in.pointlist);
    in.numberoffacets = static_cast<int>(numFacets);
    in.facetlist = new tetgenio::facet[numFacets];
    in.facetmarkerlist = new int[numFacets];
    for (std::size_t f = 0; f < numFacets; ++f) {
        const std::span<const int> nodes = input.facet(f);
        tetgenio::facet& facet = in.facetlist[f];
        tetgenio::init(&facet);
        in.facetmarkerlist[f] = 0;
        facet.polygonlist = new tetgenio::polygon[1];
        facet.numberofpolygons = 1;
        tetgenio::polygon& polygon = facet.polygonlist[0];
        tetgenio::init(&polygon);
        polygon.vertexlist = new int[nodes.size()];
        polygon.numberofvertices = static_cast<int>(nodes.size());
        std::copy(nodes.begin(), nodes.end(), polygon.vertexlist);
    }
}

namespace {

// The fixed part of a fill's request to the fill server; the surface's points, facet starts and facet
// nodes follow it, in that order.
struct FillRequest {
    double maxVolume;
    double minDihedral;
    double maxRadiusEdgeRatio;
    std::int64_t maxSteinerPoints;
    std::uint64_t numPointValues;
    std::uint64_t numFacetStarts;
    std::uint64_t numFacetNodes;
};

// Copies `count` values from the request into `to` and advances `at` past them; false when the request
// is too short.
template <class T>
bool take_values(std::span<const std::byte> request, std::size_t& at, std::uint64_t count,
                 std::vector<T>& to) {
    if (count > (request.size() - at) / sizeof(T)) {
        return false;
    }
    to.resize(static_cast<std::size_t>(count));
    std::memcpy(to.data(), request.data() + at, to.size() * sizeof(T));
    at += to.size() * sizeof(T);
    return true;
}

// What a fill child runs on its request (in the fill server's child): TetGen with the surface settings.
int fill_from_request(std::span<const std::byte> request, tetgenio& result) {
    FillRequest header{};
    if (request.size() < sizeof header) {
        throw std::invalid_argument("short fill request");
    }
    std::memcpy(&header, request.data(), sizeof header);
    std::size_t at = sizeof header;
    detail::TetInput input;
    if (!take_values(request, at, header.numPointValues, input.points) ||
        !take_values(request, at, header.numFacetStarts, input.facetStart) ||
        !take_values(request, at, header.numFacetNodes, input.facetNodes) || input.facetStart.empty()) {
        throw std::invalid_argument("short fill request");
    }
    input.facetNumber.assign(input.facetStart.size() - 1, 0);
    tetgenio in;
    detail::fill_plc(in, input);
    tetgenbehavior flags =
        make_surface_tetgen_flags(header.maxVolume, header.minDihedral, header.maxRadiusEdgeRatio,
                                  static_cast<std::int32_t>(header.maxSteinerPoints));
    tetrahedralize(&flags, &in, &result);
    return 0;
}

// Takes TetGen's point and tetrahedron lists over from the record (both are array-new'ed by the TetGen
// runner), keeping the first four corners of each tetrahedron.
detail::TetOutput take_output(tetgenio& out) {
    if (out.numberoftetrahedra <= 0) {
        ORVIK_THROW(ERR_GENERAL, "TetGen produced no tetrahedra.");
    }
    if (out.pointlist == nullptr || out.tetrahedronlist == nullptr || out.numberofcorners < 4) {
        ORVIK_THROW(ERR_GENERAL, "TetGen returned an incomplete record.");
    }
    detail::TetOutput result;
    result.numPoints = out.numberofpoints;
    result.numTetrahedra = out.numberoftetrahedra;
    result.points.reset(out.pointlist);
    out.pointlist = nullptr;
    if (out.numberofcorners == 4) {
        result.tetrahedra.reset(out.tetrahedronlist);
        out.tetrahedronlist = nullptr;
    } else {
        result.tetrahedra = std::make_unique<int[]>(4 * static_cast<std::size_t>(out.numberoftetrahedra));
        for (int k = 0; k < out.numberoftetrahedra; ++k) {
            const int* t = out.tetrahedronlist + static_cast<std::size_t>(k) * out.numberofcorners;
            std::copy(t, t + 4, result.tetrahedra.get() + 4 * static_cast<std::size_t>(k));
        }
    }
    return result;
}

// True when no directed edge (a facet node to the next one of its facet) comes twice: all of them sorted.
bool directed_edges_unique_by_sorting(const detail::TetInput& input) {
    std::vector<std::uint64_t> directed;
    directed.reserve(input.facetNodes.size());
    for (std::size_t f = 0; f < input.num_facets(); ++f) {
        const std::span<const int> facet = input.facet(f);
        for (std::size_t i = 0; i < facet.size(); ++i) {
            directed.push_back(static_cast<std::uint64_t>(static_cast<std::uint32_t>(facet[i])) << 32 |
                               static_cast<std::uint32_t>(facet[(i + 1) % facet.size()]));
        }
    }
    std::sort(directed.begin(), directed.end());
    return std::adjacent_find(directed.begin(), directed.end()) == directed.end();
}

// True when every edge runs one way in one of its two facets and the other way in the other (the
// surface has passed check_closed_surface, so every edge lies in exactly two facets), i.e. when no
// directed edge comes twice. The directed edges are grouped by their first node (a counting sort over
// the point indices) and each node's few second nodes searched for a repeat, in linear time.
bool surface_faces_one_way(const detail::TetInput& input) {
    const std::size_t numPoints = input.points.size() / 3;
    // Every facet node is the first node of one directed edge.
    std::vector<std::size_t> begin(numPoints + 1, 0);
    for (const int v : input.facetNodes) {
        if (v < 0 || static_cast<std::size_t>(v) >= numPoints) {
            return directed_edges_unique_by_sorting(input); // not a surface check_closed_surface accepts
        }
        ++begin[static_cast<std::size_t>(v) + 1];
    }
    for (std::size_t v = 0; v < numPoints; ++v) {
        begin[v + 1] += begin[v];
    }
    std::vector<std::size_t> next(begin.begin(), begin.end() - 1);
    std::vector<int> second(input.facetNodes.size());
    for (std::size_t f = 0; f < input.num_facets(); ++f) {
        const std::span<const int> facet = input.facet(f);
        for (std::size_t i = 0; i < facet.size(); ++i) {
            second[next[static_cast<std::size_t>(facet[i])]++] = facet[(i + 1) % facet.size()];
        }
    }
    constexpr std::ptrdiff_t kFewEdges = 16; // more edges from one node are sorted instead of paired
    for (std::size_t v = 0; v < numPoints; ++v) {
        const auto first = second.begin() + static_cast<std::ptrdiff_t>(begin[v]);
        const auto last = second.begin() + static_cast<std::ptrdiff_t>(begin[v + 1]);
        if (last - first > kFewEdges) {
            std::sort(first, last);
            if (std::adjacent_find(first, last) != last) {
                return false;
            }
            continue;
        }
        for (auto i = first; i != last; ++i) {
            if (std::find(i + 1, last, *i) != last) {
                return false;
            }
        }
    }
    return true;
}

// Appends the triangles of one facet for the crossing search: a triangle as it stands; a polygon cut
// into triangles by ear clipping in its projection on the coordinate plane it faces most (the axis of
// its largest Newell component dropped), every turn decided exactly, so that for a simple polygon the
// triangles cover it and nothing else. A facet of fewer than three nodes gives none; what is left of a
// polygon once no ear is found (a polygon that is not simple in the projection) is added as a fan.
void append_facet_triangles(const detail::TetInput& input, std::span<const int> facet,
                            std::vector<std::array<int, 3>>& triangles) {
    const std::size_t n = facet.size();
    if (n < 3) {
        return;
    }
    if (n == 3) {
        triangles.push_back({facet[0], facet[1], facet[2]});
        return;
    }
    const std::size_t numPoints = input.points.size() / 3;
    if (std::any_of(facet.begin(), facet.end(),
                    [&](int v) { return v < 0 || static_cast<std::size_t>(v) >= numPoints; })) {
        // Refused with the triangles: the crossing search names the index.
        for (std::size_t k = 1; k + 1 < n; ++k) {
            triangles.push_back({facet[0], facet[k], facet[k + 1]});
        }
        return;
    }
    std::array<double, 3> newell{0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < n; ++i) {
        const auto a = point_at(input.points, facet[i]);
        const auto b = point_at(input.points, facet[(i + 1) % n]);
        newell[0] += (a[1] - b[1]) * (a[2] + b[2]);
        newell[1] += (a[2] - b[2]) * (a[0] + b[0]);
        newell[2] += (a[0] - b[0]) * (a[1] + b[1]);
    }
    std::size_t drop = 0;
    for (std::size_t k = 1; k < 3; ++k) {
        if (std::abs(newell[k]) > std::abs(newell[drop])) {
            drop = k;
        }
    }
    // The remaining axes in cyclic order, so that the polygon turns in the projection as its normal's
    // component along the dropped axis says.
    const std::size_t u = (drop + 1) % 3;
    const std::size_t v = (drop + 2) % 3;
    const auto projected = [&](int node) {
        const auto p = point_at(input.points, node);
        return std::array<double, 2>{p[u], p[v]};
    };
    std::vector<int> ring(facet.begin(), facet.end());
    // The turn of the polygon: that of its lowest corner (first in (u, v) order), which is convex.
    const std::size_t lowest =
        static_cast<std::size_t>(std::min_element(ring.begin(), ring.end(),
                                                  [&](int a, int b) { return projected(a) < projected(b); }) -
                                 ring.begin());
    const auto pl = projected(ring[(lowest + n - 1) % n]);
    const auto pm = projected(ring[lowest]);
    const auto pr = projected(ring[(lowest + 1) % n]);
    int turn = OrvikKerf::turnSign(pl.data(), pm.data(), pr.data());
    if (turn == 0) {
        turn = newell[drop] < 0.0 ? -1 : 1;
    }
    std::size_t start = 0;
    while (ring.size() > 3) {
        const std::size_t m = ring.size();
        bool clipped = false;
        for (std::size_t step = 0; step < m && !clipped; ++step) {
            const std::size_t i = (start + step) % m;
            const int a = ring[(i + m - 1) % m];
            const int b = ring[i];
            const int c = ring[(i + 1) % m];
            const auto pa = projected(a);
            const auto pb = projected(b);
            const auto pc = projected(c);
            if (OrvikKerf::turnSign(pa.data(), pb.data(), pc.data()) != turn) {
                continue;
            }
            // An ear holds no other corner, not even on its sides.
            bool ear = true;
            for (std::size_t j = 0; j < m && ear; ++j) {
                const int r = ring[j];
                if (r == a || r == b || r == c) {
                    continue;
                }
                const auto p = projected(r);
                ear = !(OrvikKerf::turnSign(pa.data(), pb.data(), p.data()) * turn >= 0 &&
                        OrvikKerf::turnSign(pb.data(), pc.data(), p.data()) * turn >= 0 &&
                        OrvikKerf::turnSign(pc.data(), pa.data(), p.data()) * turn >= 0);
            }
            if (ear) {
                triangles.push_back({a, b, c});
                ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(i));
                start = i;
                clipped = true;
            }
        }
        if (!clipped) {
            break;
        }
    }
    for (std::size_t k = 1; k + 1 < ring.size(); ++k) {
        triangles.push_back({ring[0], ring[k], ring[k + 1]});
    }
}

} // namespace

// ---- 2-D triangulation ------------------------------------------------------------------------------------

std::string triangle_switches(bool allowBoundarySteiner, double maxArea, double minAngle) {
    // Formatted without a stream (a stream per call cost a sixth of a tow's surface triangulation, which
    // calls this once per polygon): the angle as a stream's default, "%g" with six significant digits,
    // the area bound with fifteen decimals, both locale-free as in the classic locale. The longest text,
    // a bound near the largest double, has 347 characters.
    std::array<char, 400> text{};
    char* const last = text.data() + text.size();
    char* end = text.data();
    const auto put = [&end](std::string_view part) { end = std::copy(part.begin(), part.end(), end); };
    put(allowBoundarySteiner ? "AQp" : "AQpY");
    put("ezDq");
    end = std::to_chars(end, last, minAngle, std::chars_format::general, 6).ptr;
    if (maxArea > 0.0) {
        put("a");
        end = std::to_chars(end, last, maxArea, std::chars_format::fixed, 15).ptr;
    }
    return std::string(text.data(), end);
}

void triangle_kernel(triangulateio& out, const std::vector<std::vector<double>>& points,
                     const std::vector<std::int32_t>& pointMarkers,
                     const std::vector<std::vector<int>>& segments,
                     const std::vector<std::int32_t>& segmentMarkers,
                     const std::vector<std::vector<double>>& holes,
                     const std::vector<std::vector<double>>& AttributeCoords,
                     const std::vector<double>& Attributes, bool allowBoundarySteiner, double maxArea,
                     double minAngle) {
    // The input arrays live in vectors for the length of the call.
    check_two_entries(points, "Point");
    if (!pointMarkers.empty() && pointMarkers.size() != points.size()) {
        ORVIK_THROW(ERR_PARAMETER_WRONG_SIZE, "There must be one point marker per point, or none.");
    }
    std::vector<double> pointList;
    pointList.reserve(2 * points.size());
    for (const auto& p : points) {
        pointList.insert(pointList.end(), {p[0], p[1]});
    }
    std::vector<int> pointMarkerList(pointMarkers.begin(), pointMarkers.end());

    std::vector<int> segmentList;
    segmentList.reserve(2 * segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].size() < 2) {
            ORVIK_THROW(ERR_PARAMETER_WRONG_SIZE,
                        "Segment " + std::to_string(i) + " has fewer than two indices.");
        }
        segmentList.insert(segmentList.end(), {segments[i][0], segments[i][1]});
    }
    if (!segmentMarkers.empty() && segmentMarkers.size() != segments.size()) {
        ORVIK_THROW(ERR_PARAMETER_WRONG_SIZE, "There must be one segment marker per segment, or none.");
    }
    std::vector<int> segmentMarkerList(segmentMarkers.begin(), segmentMarkers.end());

    check_two_entries(holes, "Hole");
    std::vector<double> holeList;
    holeList.reserve(2 * holes.size());
    for (const auto& h : holes) {
        holeList.insert(holeList.end(), {h[0], h[1]});
    }

    if (AttributeCoords.size() != Attributes.size()) {
        ORVIK_THROW(OrvikErrorCode::ERR_VALUE_GENERAL, "AttributeCoords and Attributes are not same size!",
                    .file = "source/algorithms/meshcreation", .function = "triangle_kernel", .line = 1130);
    }
    check_two_entries(AttributeCoords, "Region point");
    std::vector<double> regionList;
    regionList.reserve(4 * AttributeCoords.size());
    for (std::size_t i = 0; i < AttributeCoords.size(); ++i) {
        regionList.insert(regionList.end(),
                          {AttributeCoords[i][0], AttributeCoords[i][1], Attributes[i], -1.0});
    }

    triangulateio in;
    in.pointlist = pointList.empty() ? nullptr : pointList.data();
    in.numberofpoints = static_cast<int>(points.size());
    in.pointattributelist = nullptr;
    in.numberofpointattributes = 0;
    in.pointmarkerlist = pointMarkerList.empty() ? nullptr : pointMarkerList.data();
    in.segmentlist = segmentList.empty() ? nullptr : segmentList.data();
    in.numberofsegments = static_cast<int>(segments.size());
    in.segmentmarkerlist = segmentMarkerList.empty() ? nullptr : segmentMarkerList.data();
    in.holelist = holeList.empty() ? nullptr : holeList.data();
    in.numberofholes = static_cast<int>(holes.size());
    in.regionlist = regionList.empty() ? nullptr : regionList.data();
    in.numberofregions = static_cast<int>(AttributeCoords.size());

    out.pointlist = nullptr;
    out.pointattributelist = nullptr;
    out.pointmarkerlist = nullptr;
    out.trianglelist = nullptr;
    out.triangleattributelist = nullptr;
    out.neighborlist = nullptr;
    out.segmentlist = nullptr;
    out.segmentmarkerlist = nullptr;
    out.edgelist = nullptr;
    out.edgemarkerlist = nullptr;

    // The buffer is sized from the text, so a long area bound is never cut off.
    const std::string text = triangle_switches(allowBoundarySteiner, maxArea, minAngle);
    std::vector<char> switches(text.begin(), text.end());
    switches.push_back('\0');
    triangulate(switches.data(), &in, &out, nullptr);
}

void triangle_kernel(triangulateio& out, const std::vector<std::vector<double>>& points,
                     const std::vector<std::vector<int>>& segments,
                     const std::vector<std::int32_t>& segmentMarkers,
                     const std::vector<std::vector<double>>& holes,
                     const std::vector<std::vector<double>>& AttributeCoords,
                     const std::vector<double>& Attributes, bool allowBoundarySteiner, double maxArea,
                     double minAngle) {
    triangle_kernel(out, points, {}, segments, segmentMarkers, holes, AttributeCoords, Attributes,
                    allowBoundarySteiner, maxArea, minAngle);
}

std::vector<std::vector<int>> triangulate_planar_polygon(std::vector<std::vector<double>>& coords,
                                                         const std::vector<int>& polygon) {
    const std::size_t n = polygon.size();
    if (n < 3) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "A polygon needs at least three points.");
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (polygon[i] < 0 || static_cast<std::size_t>(polygon[i]) >= coords.size()) {
            ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Polygon entry " + std::to_string(i) + " (index " +
                                                         std::to_string(polygon[i]) +
                                                         ") lies outside the coordinate list.");
        }
        detail::check_three_coords(coords[static_cast<std::size_t>(polygon[i])], "Polygon point", i);
    }
    std::vector<double> avgCoord(3, 0.0);
    for (const int index : polygon) {
        for (int i = 0; i < 3; ++i) {
            avgCoord[i] += coords[static_cast<std::size_t>(index)][i];
        }
    }
    for (double& value : avgCoord) {
        value /= static_cast<double>(n);
    }
    std::vector<std::vector<double>> transformMat = detail::polygon_frame(
        avgCoord, coords[static_cast<std::size_t>(polygon[0])], coords[static_cast<std::size_t>(polygon[1])]);

    std::vector<std::vector<double>> transformedCoords;
    std::vector<std::int32_t> coordMarkers;
    double normalizedZOffset = 0.0;
    for (const int index : polygon) {
        const auto& c = coords[static_cast<std::size_t>(index)];
        const std::vector<double> coord = STL_matrix_vector_multiply(transformMat, {c[0], c[1], c[2]});
        normalizedZOffset = coord[2];
        transformedCoords.push_back({coord[0], coord[1]});
        coordMarkers.push_back(index);
    }
    std::vector<std::vector<int>> boundarySegments;
    std::vector<double> segmentLengths;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        boundarySegments.push_back({static_cast<int>(i), static_cast<int>(j)});
        segmentLengths.push_back(distance(coords[static_cast<std::size_t>(polygon[i])],
                                          coords[static_cast<std::size_t>(polygon[j])]));
    }
    const double meanLength = mean(segmentLengths);
    const double maxArea = 0.5 * meanLength * meanLength;

    triangulateio output;
    triangle_kernel(output, transformedCoords, coordMarkers, boundarySegments, {}, {}, {}, {}, false, maxArea,
                    10.0);
    const detail::TriangleOutputGuard release(output);
    detail::check_triangle_output(output);

    const std::size_t sizeBefore = coords.size();
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = r + 1; c < 3; ++c) {
            std::swap(transformMat[r][c], transformMat[c][r]);
        }
    }
    for (int k = static_cast<int>(n); k < output.numberofpoints; ++k) {
        coords.push_back(STL_matrix_vector_multiply(
            transformMat, {output.pointlist[2 * k], output.pointlist[2 * k + 1], normalizedZOffset}));
    }
    std::vector<std::vector<int>> triConns;
    triConns.reserve(static_cast<std::size_t>(output.numberoftriangles));
    for (int t = 0; t < output.numberoftriangles; ++t) {
        std::vector<int> triangle(3);
        for (int c = 0; c < 3; ++c) {
            const int index = output.trianglelist[t * output.numberofcorners + c];
            triangle[static_cast<std::size_t>(c)] =
                index < static_cast<int>(n) ? polygon[static_cast<std::size_t>(index)]
                                            : index + static_cast<int>(sizeBefore) - static_cast<int>(n);
        }
        triConns.push_back(std::move(triangle));
    }
    return triConns;
}

namespace detail {

void check_triangle_output(const triangulateio& out) {
    std::string fault;
    if (out.numberofpoints < 0 || out.numberoftriangles < 0) {
        fault = "has a negative count";
    } else if ((out.numberofpoints > 0 && out.pointlist == nullptr) ||
               (out.numberoftriangles > 0 && out.trianglelist == nullptr)) {
        fault = "holds no list behind a count";
    } else if (out.numberoftriangles > 0 && out.numberofcorners != 3 && out.numberofcorners != 6) {
        fault = "has " + std::to_string(out.numberofcorners) + " corners per triangle (3 or 6 expected)";
    } else if (out.triangleattributelist != nullptr && out.numberoftriangleattributes < 1) {
        fault = "has an attribute list without attributes";
    } else {
        const long long corners = static_cast<long long>(out.numberoftriangles) * out.numberofcorners;
        for (long long i = 0; i < corners && fault.empty(); ++i) {
            if (out.trianglelist[i] < 0 || out.trianglelist[i] >= out.numberofpoints) {
                fault = "has triangle " + std::to_string(i / out.numberofcorners) +
                        " with a corner index out of range";
            }
        }
    }
    if (!fault.empty()) {
        ORVIK_THROW(OrvikErrorCode::ERR_VALUE_GENERAL, "The triangulation record " + fault + ".",
                    .function = "create_mesh_from_triangle_output");
    }
}

std::uint16_t domain_of_attribute(double attribute, int triangle) {
    if (!std::isfinite(attribute) || std::trunc(attribute) < static_cast<double>(INT32_MIN) ||
        std::trunc(attribute) > static_cast<double>(INT32_MAX)) {
        ORVIK_THROW(ERR_VALUE_GENERAL, "The regional attribute of triangle " + std::to_string(triangle) +
                                           " is not a valid domain id.");
    }
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(attribute));
}

std::vector<std::vector<double>> polygon_frame(const std::vector<double>& centroid,
                                               const std::vector<double>& first,
                                               const std::vector<double>& second) {
    std::vector<double> axis1 = subtract_vec(first, centroid);
    std::vector<double> axis2Temp = subtract_vec(second, centroid);
    std::vector<double> axis3 = cross_product(axis1, axis2Temp);
    // In line (or a point at the centroid): the cross product vanishes against the two lengths.
    if (!(magnitude(axis3) > 1e-10 * magnitude(axis1) * magnitude(axis2Temp))) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                    "The first edge of the polygon is in line with its centroid, so it gives no plane.");
    }
    normalize(axis1);
    normalize(axis3);
    std::vector<double> axis2 = cross_product(axis3, axis1);
    return {axis1, axis2, axis3};
}

void check_three_coords(const std::vector<double>& coords, const char* what, std::size_t index) {
    if (coords.size() < 3) {
        ORVIK_THROW(ERR_PARAMETER_WRONG_SIZE,
                    std::string(what) + " " + std::to_string(index) + " does not have three coordinates.");
    }
}

void check_fill_volume(const TetInput& input, const TetOutput& output, bool acceptFlat) {
    const double* p = output.points.get();
    const int* t = output.tetrahedra.get();
    const auto corner = [p, t](std::size_t k, int c) {
        return p + 3 * static_cast<std::size_t>(t[4 * k + c]);
    };
    // The sign decides, exactly: a nearly flat tetrahedron whose triple product rounds to the wrong
    // sign is still positive. Its volume only adds to the sum.
    const auto not_positive = [&](std::size_t k) {
        const int sign = OrvikKerf::orientationSign(corner(k, 0), corner(k, 1), corner(k, 2), corner(k, 3));
        return sign < 0 || (sign == 0 && !acceptFlat);
    };
    const auto volume = [&](std::size_t k) {
        const double* a = corner(k, 0);
        const double* b = corner(k, 1);
        const double* c = corner(k, 2);
        const double* d = corner(k, 3);
        const std::array<double, 3> u{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const std::array<double, 3> v{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
        const std::array<double, 3> w{d[0] - a[0], d[1] - a[1], d[2] - a[2]};
        return (u[0] * (v[1] * w[2] - v[2] * w[1]) + u[1] * (v[2] * w[0] - v[0] * w[2]) +
                u[2] * (v[0] * w[1] - v[1] * w[0])) /
               6.0;
    };
    const std::size_t tetrahedra = static_cast<std::size_t>(std::max(output.numTetrahedra, 0));
    double filled = 0.0;
    long long notPositive = 0;
    const std::size_t parts = OrvikPlatform::parts_for(tetrahedra);
    if (parts == 1) {
        for (std::size_t k = 0; k < tetrahedra; ++k) {
            notPositive += not_positive(k) ? 1 : 0;
            filled += volume(k);
        }
    } else {
        // The signs and the volumes are computed in parts side by side, a block of one smallest part
        // per part at a time, the volumes kept for the block; then they are summed here in list order, so
        // the sum is the one pass's (floating-point addition depends on the order, and the sum is
        // reported).
        const std::size_t block = std::min(parts * OrvikPlatform::min_part_items(), tetrahedra);
        const std::unique_ptr<double[]> volumes(new double[block]);
        std::vector<long long> partsNotPositive(parts, 0);
        for (std::size_t first = 0; first < tetrahedra; first += block) {
            const std::size_t count = std::min(block, tetrahedra - first);
            OrvikPlatform::parallel_for(parts, [&](std::size_t part) {
                long long partNotPositive = 0;
                const auto [begin, end] = OrvikPlatform::part_range(count, parts, part);
                for (std::size_t i = begin; i < end; ++i) {
                    partNotPositive += not_positive(first + i) ? 1 : 0;
                    volumes[i] = volume(first + i);
                }
                partsNotPositive[part] += partNotPositive;
            });
            for (std::size_t i = 0; i < count; ++i) {
                filled += volumes[i];
            }
        }
        for (const long long count : partsNotPositive) {
            notPositive += count;
        }
    }
    if (notPositive > 0) {
        ORVIK_THROW(ERR_GENERAL, "TetGen's result is not a valid fill: " + std::to_string(notPositive) +
                                     " of its " + std::to_string(output.numTetrahedra) +
                                     " tetrahedra have a volume that is not positive.");
    }
    if (!surface_faces_one_way(input)) {
        return;
    }
    const double enclosed = std::abs(get_enclosed_volume(input.points, input.facetNodes, input.facetStart));
    if (!(std::abs(filled - enclosed) <= kFillVolumeTolerance * enclosed)) {
        std::ostringstream text;
        text.precision(17);
        text << "TetGen's result is not a valid fill: its tetrahedra sum to the volume " << filled
             << " where the surface encloses " << enclosed << ".";
        ORVIK_THROW(ERR_GENERAL, text.str());
    }
}

TetOutput tetrahedralize_plc(const TetInput& input, double maxVolume, double minDihedral,
                             double maxRadiusEdgeRatio, std::int32_t maxSteinerPoints, bool acceptFlat) {
    TetFillPool pool(1);
    return pool.take(pool.submit(
        [&input] { return input; },
        FillSettings{maxVolume, minDihedral, maxRadiusEdgeRatio, maxSteinerPoints, acceptFlat}, 0));
}

// ---- fills side by side ----------------------------------------------------------------------------------

struct TetFillPool::Impl {
    enum class State { Queued, Running, Finished, Taken };
    struct Job {
        std::size_t order = 0;
        FillSettings settings;
        TetInput input;
        std::exception_ptr checkError; // makeInput or the surface checks failed: thrown as it is
        std::exception_ptr fillError;  // the fill failed: diagnosed on take
        std::unique_ptr<TetGenProcess> process;
        tetgenio result;
        std::vector<std::array<int, 3>> crossing; // the diagnosis of a failed fill
        State state = State::Queued;
    };

    std::size_t maxChildren = 1;
    // Children allowed while the caller works instead of waiting in take (it needs a processor too).
    std::size_t busyChildren = 1;
    std::size_t running = 0;
    // Forks the children, made while the caller is small (destroyed after the jobs).
    TetGenServer server{fill_from_request};
    std::vector<std::unique_ptr<Job>> jobs; // by ticket

    void start(Job& job) {
        job.state = State::Running;
        ++running;
        try {
            // The child works on its own copy of the request: the job may change afterwards.
            const TetInput& input = job.input;
            const FillRequest header{
                job.settings.maxVolume,        job.settings.minDihedral, job.settings.maxRadiusEdgeRatio,
                job.settings.maxSteinerPoints, input.points.size(),      input.facetStart.size(),
                input.facetNodes.size()};
            const std::span<const std::byte> request[] = {
                std::as_bytes(std::span(&header, 1)), std::as_bytes(std::span(input.points)),
                std::as_bytes(std::span(input.facetStart)), std::as_bytes(std::span(input.facetNodes))};
            job.process = std::make_unique<TetGenProcess>(server, request);
        } catch (const OrvikException&) {
            job.fillError = std::current_exception();
            job.state = State::Finished;
            --running;
        }
    }

    // True when no queued fill has an order below `order`.
    bool first_in_line(std::size_t order) const {
        for (const auto& job : jobs) {
            if (job->state == State::Queued && job->order < order) {
                return false;
            }
        }
        return true;
    }

    // Starts queued fills, the lowest order first, while fewer than `limit` children run.
    void start_queued(std::size_t limit) {
        while (running < limit) {
            Job* next = nullptr;
            for (const auto& job : jobs) {
                if (job->state == State::Queued && (next == nullptr || job->order < next->order)) {
                    next = job.get();
                }
            }
            if (next == nullptr) {
                return;
            }
            start(*next);
        }
    }

    // Reads the record of a child that has finished (or ended) and reaps it.
    void collect(Job& job) {
        try {
            job.process->finish(job.result);
        } catch (const OrvikException&) {
            job.fillError = std::current_exception();
        }
        job.process.reset();
        job.state = State::Finished;
        --running;
    }

    // Waits until at least one running child has finished its work (its pipe is readable) and collects
    // every child that has; with `wait` false, collects only those that have finished already.
    void collect_some(bool wait = true) {
        std::vector<pollfd> fds;
        std::vector<Job*> owners;
        for (const auto& job : jobs) {
            if (job->state == State::Running) {
                fds.push_back({job->process->fd(), POLLIN, 0});
                owners.push_back(job.get());
            }
        }
        if (fds.empty()) {
            return;
        }
        while (::poll(fds.data(), fds.size(), wait ? -1 : 0) < 0) {
            if (!wait) {
                return;
            }
            if (errno != EINTR) {
                // Polling is not possible: wait for the first child by reading it.
                collect(*owners.front());
                return;
            }
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents != 0) {
                collect(*owners[i]);
            }
        }
    }

    // The fill of a finished job, accepted or diagnosed.
    TetOutput outcome(Job& job) {
        if (!job.fillError) {
            try {
                TetOutput output = take_output(job.result);
                check_fill_volume(job.input, output, job.settings.acceptFlat);
                return output;
            } catch (const OrvikException&) {
                job.fillError = std::current_exception();
            }
        }
        // The self-intersection diagnosis runs only for a failed fill, to say why, once per fill; the
        // triangles it lists stay with the job (crossing_triangles).
        try {
            job.crossing = find_self_intersections(job.input);
        } catch (const OrvikException&) {
            // The diagnosis failed as well: the fill's own error stands.
        } catch (const std::bad_alloc&) {
            // No memory for the diagnosis: likewise.
        }
        const std::vector<std::array<int, 3>>& crossing = job.crossing;
        if (!crossing.empty()) {
            ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                        "The surface intersects itself: " + std::to_string(crossing.size()) +
                            " of its triangles cut or touch others (the first on nodes " +
                            node_list_text({crossing[0][0], crossing[0][1], crossing[0][2]}) + ").");
        }
        std::rethrow_exception(job.fillError);
    }
};

namespace {

std::size_t processor_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<std::size_t>(CPU_COUNT(&set));
    }
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<std::size_t>(online) : 1;
}

} // namespace

TetFillPool::TetFillPool(std::size_t maxChildren, std::size_t callerThreads)
    : m_impl(std::make_unique<Impl>()) {
    if (maxChildren > 0) {
        m_impl->maxChildren = maxChildren;
        m_impl->busyChildren = maxChildren;
    } else {
        // The caller's working threads keep their processors: all while it works, all but the waiting
        // one while it waits in take; at least one child either way.
        const std::size_t processors = processor_count();
        const std::size_t working = std::max<std::size_t>(1, callerThreads);
        m_impl->maxChildren = processors > working - 1 ? processors - (working - 1) : 1;
        m_impl->busyChildren = processors > working ? processors - working : 1;
    }
}

TetFillPool::~TetFillPool() = default;

std::size_t TetFillPool::max_children() const {
    return m_impl->maxChildren;
}

std::size_t TetFillPool::running() const {
    return m_impl->running;
}

std::vector<std::array<int, 3>> TetFillPool::crossing_triangles(Ticket ticket) const {
    return ticket < m_impl->jobs.size() ? m_impl->jobs[ticket]->crossing : std::vector<std::array<int, 3>>();
}

TetFillPool::Ticket TetFillPool::submit(const std::function<TetInput()>& makeInput,
                                        const FillSettings& settings, std::size_t order) {
    auto job = std::make_unique<Impl::Job>();
    job->order = order;
    job->settings = settings;
    try {
        job->input = makeInput();
    } catch (const OrvikException&) {
        job->checkError = std::current_exception();
        job->state = Impl::State::Finished;
    }
    m_impl->jobs.push_back(std::move(job));
    Impl::Job& submitted = *m_impl->jobs.back();
    // A fill that goes ahead of every queued one waits for no child that is done already: such
    // children make room first. (Others start as children are collected; collecting on every submit
    // would fork more children from the caller while it works.)
    if (m_impl->running >= m_impl->busyChildren && m_impl->first_in_line(order)) {
        m_impl->collect_some(false);
    }
    m_impl->start_queued(m_impl->busyChildren);
    // The surface checks run while the fill's child (when it could start at once) works already: a long
    // fill does not wait for them. A surface they refuse has its child ended before it is heard of, and
    // the child's place goes to the next queued fill.
    if (!submitted.checkError) {
        try {
            check_closed_surface(submitted.input);
        } catch (const OrvikException&) {
            submitted.checkError = std::current_exception();
            if (submitted.state == Impl::State::Running) {
                submitted.process.reset();
                --m_impl->running;
            }
            submitted.state = Impl::State::Finished;
            m_impl->start_queued(m_impl->busyChildren);
        }
    }
    return m_impl->jobs.size() - 1;
}

TetOutput TetFillPool::take(Ticket ticket) {
    if (ticket >= m_impl->jobs.size() || m_impl->jobs[ticket]->state == Impl::State::Taken) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                    "Fill " + std::to_string(ticket) + " was never submitted or has been taken already.");
    }
    Impl::Job& job = *m_impl->jobs[ticket];
    if (!job.checkError) {
        const ScopedKernel inTetGen(StageKernel::TetGen); // the time spent waiting for TetGen
        while (job.state != Impl::State::Finished) {
            if (job.state == Impl::State::Queued && m_impl->running < m_impl->maxChildren) {
                m_impl->start(job);
                continue;
            }
            m_impl->collect_some();
            m_impl->start_queued(m_impl->maxChildren);
        }
    }
    m_impl->start_queued(m_impl->busyChildren);
    job.state = Impl::State::Taken;
    // The input is not needed after this call, whatever it ends with.
    struct ReleaseInput {
        TetInput& input;
        ~ReleaseInput() { input = TetInput{}; }
    } release{job.input};
    if (job.checkError) {
        std::rethrow_exception(job.checkError);
    }
    return m_impl->outcome(job);
}

std::vector<std::array<int, 3>> find_self_intersections(const TetInput& input) {
    std::vector<std::array<int, 3>> triangles;
    triangles.reserve(input.num_facets());
    for (std::size_t f = 0; f < input.num_facets(); ++f) {
        append_facet_triangles(input, input.facet(f), triangles);
    }
    std::vector<std::array<int, 3>> listed;
    for (const std::size_t t : crossing_triangles(input.points, triangles)) {
        listed.push_back(triangles[t]);
    }
    return listed;
}

TetOutput tetrahedralize_point_list(const std::vector<double>& points) {
    if (points.size() < 12) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "At least four points are needed for a tetrahedralization.");
    }
    check_finite(points, "Node");
    check_not_flat(points, "The points");
    tetgenio in;
    tetgenio out;
    in.firstnumber = 0;
    in.numberofpoints = static_cast<int>(points.size() / 3);
    in.pointlist = new REAL[points.size()];
    std::copy(points.begin(), points.end(), in.pointlist);
    tetgenbehavior flags = make_point_tetgen_flags();
    {
        const ScopedKernel inTetGen(StageKernel::TetGen);
        run_tetgen(flags, in, out);
    }
    return take_output(out);
}

} // namespace detail

namespace detail {

namespace {

// Throws for the first tetrahedron with a point index outside 0..numPoints-1.
void check_tet_indices(int numPoints, int numTetrahedra, const int* tetrahedronList) {
    for (int k = 0; k < numTetrahedra; ++k) {
        const int* t = tetrahedronList + 4 * static_cast<std::size_t>(k);
        for (int c = 0; c < 4; ++c) {
            if (t[c] < 0 || t[c] >= numPoints) {
                ORVIK_THROW(ERR_GENERAL, "TetGen returned tetrahedron " + std::to_string(k) +
                                             " with a point index out of range.");
            }
        }
    }
}

// Appends one node per point and one T3D4N element per tetrahedron (checked indices), in order. A fill
// large enough to cut into parts (OrvikPlatform::parts_for, at most held_parts(): the slices take heap
// memory) has its elements made in that many consecutive slices side by side, beside its nodes, each
// slice in a batch, adopted in slice order at the end; so the lists are those of one pass. Each slice's
// elements get node lists with room for nodeRoom nodes (at least four; more for a mesh made quadratic
// next, whose conversion rewrites the lists in place). A fill taken in one pass gets lists of four
// whatever nodeRoom says: made on one thread, the room would cost more time than the conversion saves,
// and held until the conversion it would raise the process's memory while the mesh is planned and
// written.
template <class MeshT>
void append_tet_mesh(MeshT& mesh, int numPoints, const double* pointList, int numTetrahedra,
                     const int* tetrahedronList, std::size_t nodeRoom = 4) {
    using ElementT = typename MeshT::ElementType;
    const std::size_t points = static_cast<std::size_t>(numPoints > 0 ? numPoints : 0);
    const std::size_t tetrahedra = static_cast<std::size_t>(numTetrahedra > 0 ? numTetrahedra : 0);
    std::vector<NodeTopology*> nodes;
    nodes.reserve(points);
    const auto make_nodes = [&] {
        for (std::size_t i = 0; i < points; ++i) {
            const double* p = pointList + 3 * i;
            nodes.push_back(mesh.add_node(std::vector<double>{p[0], p[1], p[2]}));
        }
    };
    const auto set_corners = [&](ElementT& element, std::vector<NodeTopology*>& corners, std::size_t e) {
        const int* t = tetrahedronList + 4 * e;
        for (int c = 0; c < 4; ++c) {
            corners[c] = nodes[static_cast<std::size_t>(t[c])];
        }
        element.initialize(GeomType::T3D4N, corners, false, false);
    };

    const std::size_t slices = OrvikPlatform::parts_for(tetrahedra, OrvikPlatform::held_parts());
    if (slices == 1) {
        make_nodes();
        std::vector<NodeTopology*> corners(4); // copied by each element
        for (std::size_t e = 0; e < tetrahedra; ++e) {
            set_corners(*mesh.add_element(), corners, e);
        }
        return;
    }
    // Each element's node list is taken with its room before its corners are copied in (the copy keeps
    // the room).
    const std::size_t room = std::max<std::size_t>(nodeRoom, 4);
    const auto slice_begin = [tetrahedra, slices](std::size_t k) { return tetrahedra * k / slices; };
    std::vector<typename MeshT::ElementBatch> batches(slices);
    std::vector<std::vector<NodeTopology*>> corners(slices, std::vector<NodeTopology*>(4));
    // Part 0 the nodes, part k > 0 slice k - 1's elements with their node lists; then their corners.
    OrvikPlatform::parallel_for(slices + 1, [&](std::size_t part) {
        if (part == 0) {
            make_nodes();
            return;
        }
        for (std::size_t e = slice_begin(part - 1); e < slice_begin(part); ++e) {
            batches[part - 1].create()->get_connectivity().reserve(room);
        }
    });
    OrvikPlatform::parallel_for(slices, [&](std::size_t slice) {
        const std::size_t first = slice_begin(slice);
        for (std::size_t e = first; e < slice_begin(slice + 1); ++e) {
            set_corners(*batches[slice].element(e - first), corners[slice], e);
        }
    });
    for (auto& batch : batches) {
        mesh.adopt_elements(batch);
    }
}

} // namespace

template <class MeshT>
MeshT make_tet_mesh(int numPoints, const double* pointList, int numTetrahedra, const int* tetrahedronList) {
    check_tet_indices(numPoints, numTetrahedra, tetrahedronList);
    MeshT mesh;
    append_tet_mesh(mesh, numPoints, pointList, numTetrahedra, tetrahedronList);
    return mesh;
}

} // namespace detail

template <class MeshT>
TriAttributes create_mesh_from_triangle_output(MeshT& mesh, const triangulateio& out) {
    detail::check_triangle_output(out);
    std::vector<NodeTopology*> nodes;
    nodes.reserve(static_cast<std::size_t>(out.numberofpoints));
    for (int i = 0; i < out.numberofpoints; ++i) {
        nodes.push_back(mesh.add_node(std::vector<double>{out.pointlist[2 * i], out.pointlist[2 * i + 1]}));
    }
    TriAttributes attributes(static_cast<std::size_t>(out.numberoftriangles), 0.0);
    const int corners = out.numberofcorners;
    const GeomType type = corners == 3 ? GeomType::T2D3N : GeomType::T2D6N;
    for (int j = 0; j < out.numberoftriangles; ++j) {
        std::vector<NodeTopology*> connectivity(static_cast<std::size_t>(corners));
        for (int c = 0; c < corners; ++c) {
            connectivity[static_cast<std::size_t>(c)] =
                nodes[static_cast<std::size_t>(out.trianglelist[j * corners + c])];
        }
        auto* element = mesh.add_element();
        element->initialize(type, connectivity, false, false);
        if (out.triangleattributelist != nullptr) {
            const double attribute = out.triangleattributelist[j * out.numberoftriangleattributes];
            attributes[static_cast<std::size_t>(j)] = attribute;
            element->set_domain(detail::domain_of_attribute(attribute, j));
        }
    }
    return attributes;
}
template <class MeshT>
TriAttributes triangulate_planar_graph(MeshT& mesh, const std::vector<std::vector<double>>& points,
                                       const std::vector<std::vector<int>>& segments,
                                       const std::vector<std::vector<double>>& holes,
                                       const std::vector<std::vector<double>>& AttributeCoords,
                                       const std::vector<double>& Attributes, bool allowBoundarySteiner,
                                       double maxArea, double minAngle) {
    triangulateio out;
    triangle_kernel(out, points, segments, {}, holes, AttributeCoords, Attributes, allowBoundarySteiner,
                    maxArea, minAngle);
    const detail::TriangleOutputGuard release(out);
    TriAttributes attributes = create_mesh_from_triangle_output(mesh, out);
    mesh.renumber();
    return attributes;
}
template <class MeshT>
void triangulate_polygon(MeshT& mesh, const std::vector<std::vector<NodeTopology*>>& polygonEdges,
                         bool writeDebugFiles, bool useAreaBound) {
    detail::triangulate_polygon_remembering(mesh, polygonEdges, writeDebugFiles, useAreaBound, nullptr);
}
template <class MeshT>
void detail::triangulate_polygon_remembering(MeshT& mesh,
                                             const std::vector<std::vector<NodeTopology*>>& polygonEdges,
                                             bool writeDebugFiles, bool useAreaBound,
                                             QuadrilateralMemo* memo) {
    // Distinct nodes in the order the edges first name them; their position is their point index for
    // the triangulator. (An order by address would make the triangulation, and every sum over it,
    // change from run to run with the memory layout.)
    std::vector<NodeTopology*> uniqueNodes;
    {
        std::unordered_set<const NodeTopology*> seen;
        for (std::size_t e = 0; e < polygonEdges.size(); ++e) {
            const auto& edge = polygonEdges[e];
            if (edge.size() < 2 || edge[0] == nullptr || edge[1] == nullptr) {
                ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                            "Polygon edge " + std::to_string(e) + " does not hold two nodes.");
            }
            for (int end = 0; end < 2; ++end) {
                if (seen.insert(edge[end]).second) {
                    uniqueNodes.push_back(edge[end]);
                }
            }
        }
    }
    if (uniqueNodes.size() < 3) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "A polygon needs at least three distinct nodes.");
    }
    std::vector<double> avgCoord(3, 0.0);
    std::size_t index = 0;
    for (const NodeTopology* node : uniqueNodes) {
        detail::check_three_coords(node->get_coords(), "Polygon node", index++);
        for (int i = 0; i < 3; ++i) {
            avgCoord[i] += node->get_coord(i);
        }
    }
    for (double& value : avgCoord) {
        value /= static_cast<double>(uniqueNodes.size());
    }
    std::vector<std::vector<double>> transformMat = detail::polygon_frame(
        avgCoord, polygonEdges.front()[0]->get_coords(), polygonEdges.front()[1]->get_coords());

    std::vector<std::vector<double>> transformedCoords;
    std::vector<std::int32_t> coordMarkers;
    std::vector<NodeTopology*> uniqueNodesVec;
    transformedCoords.reserve(uniqueNodes.size());
    double normalizedZOffset = 0.0;
    std::uint32_t k = 0;
    for (NodeTopology* node : uniqueNodes) {
        const std::vector<double> coord = STL_matrix_vector_multiply(
            transformMat, {node->get_coord(0), node->get_coord(1), node->get_coord(2)});
        normalizedZOffset = coord[2];
        transformedCoords.push_back({coord[0], coord[1]});
        node->set_local_number(k);
        uniqueNodesVec.push_back(node);
        coordMarkers.push_back(static_cast<std::int32_t>(k));
        ++k;
    }

    if (writeDebugFiles) {
        MeshBase<NodeTopology, ElementTopology> before;
        std::map<NodeTopology*, NodeTopology*> copies;
        for (NodeTopology* node : uniqueNodes) {
            copies.emplace(node, before.add_node(std::make_unique<NodeTopology>(*node)));
        }
        for (const auto& edge : polygonEdges) {
            before.add_element()->initialize(GeomType::L1D2N, {copies.at(edge[0]), copies.at(edge[1])}, false,
                                             false);
        }
        write_VTK_mesh_file(before, "PolygonTri_Before.vtk", false, false);
    }

    std::vector<std::vector<int>> boundarySegmentsForTriangle;
    boundarySegmentsForTriangle.reserve(polygonEdges.size());
    double maxArea = -1.0;
    std::vector<double> segmentLengths;
    for (const auto& edge : polygonEdges) {
        boundarySegmentsForTriangle.push_back(
            {static_cast<int>(edge[0]->get_local_number()), static_cast<int>(edge[1]->get_local_number())});
        if (useAreaBound) {
            segmentLengths.push_back(distance(edge[0]->get_coords(), edge[1]->get_coords()));
        }
    }
    if (useAreaBound) {
        const double meanLength = mean(segmentLengths);
        maxArea = 1.4 * meanLength * meanLength;
    }

    // A quadrilateral whose triangles the memo knows: they are the triangulator's, and no point is added.
    if (memo != nullptr && !writeDebugFiles && uniqueNodes.size() == 4 && polygonEdges.size() == 4) {
        std::array<double, 8> points{};
        for (std::size_t i = 0; i < 4; ++i) {
            points[2 * i] = transformedCoords[i][0];
            points[2 * i + 1] = transformedCoords[i][1];
        }
        std::array<int, 8> segments{};
        for (std::size_t s = 0; s < 4; ++s) {
            segments[2 * s] = boundarySegmentsForTriangle[s][0];
            segments[2 * s + 1] = boundarySegmentsForTriangle[s][1];
        }
        triangulateio in;
        in.pointlist = points.data();
        in.numberofpoints = 4;
        in.segmentlist = segments.data();
        in.numberofsegments = 4;
        const std::string switches = triangle_switches(false, maxArea, 10.0);
        std::array<int, 6> corners{};
        if (memo->triangles(switches.c_str(), in, corners) == 2) {
            for (std::size_t t = 0; t < 2; ++t) {
                mesh.add_element()->initialize(GeomType::T2D3N,
                                               {uniqueNodesVec[static_cast<std::size_t>(corners[3 * t])],
                                                uniqueNodesVec[static_cast<std::size_t>(corners[3 * t + 1])],
                                                uniqueNodesVec[static_cast<std::size_t>(corners[3 * t + 2])]},
                                               false, false);
            }
            return;
        }
    }

    triangulateio output;
    triangle_kernel(output, transformedCoords, coordMarkers, boundarySegmentsForTriangle, {}, {}, {}, {},
                    false, maxArea, 10.0);
    const detail::TriangleOutputGuard release(output);
    detail::check_triangle_output(output);

    // The transpose of the rotation is its inverse.
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = r + 1; c < 3; ++c) {
            std::swap(transformMat[r][c], transformMat[c][r]);
        }
    }
    for (int p = static_cast<int>(uniqueNodes.size()); p < output.numberofpoints; ++p) {
        const std::vector<double> normCoord = {output.pointlist[2 * p], output.pointlist[2 * p + 1],
                                               normalizedZOffset};
        uniqueNodesVec.push_back(mesh.add_node(STL_matrix_vector_multiply(transformMat, normCoord)));
    }
    for (int t = 0; t < output.numberoftriangles; ++t) {
        const int* corners = output.trianglelist + output.numberofcorners * t;
        mesh.add_element()->initialize(GeomType::T2D3N,
                                       {uniqueNodesVec[static_cast<std::size_t>(corners[0])],
                                        uniqueNodesVec[static_cast<std::size_t>(corners[1])],
                                        uniqueNodesVec[static_cast<std::size_t>(corners[2])]},
                                       false, false);
    }

    if (writeDebugFiles) {
        StandardMesh after;
        create_mesh_from_triangle_output(after, output);
        write_VTK_mesh_file(after, "PolygonTri_After.vtk", false, false);
    }
}
template <class MeshT>
void create_mesh_from_faces(MeshT& mesh, std::set<FaceTopology*, ConnHashComparison<FaceTopology>> faces) {
    std::vector<GeomType> types;
    types.reserve(faces.size());
    std::set<NodeTopology*> nodesToCopy;
    for (FaceTopology* face : faces) {
        types.push_back(get_surface_element_type(face->get_type()));
        nodesToCopy.insert(face->get_connectivity().begin(), face->get_connectivity().end());
    }
    std::map<NodeTopology*, NodeTopology*> otherToThisNodeMap;
    for (NodeTopology* node : nodesToCopy) {
        otherToThisNodeMap.emplace(node, mesh.add_node(std::make_unique<NodeTopology>(*node)));
    }
    std::size_t f = 0;
    for (FaceTopology* face : faces) {
        auto* element = mesh.add_element();
        element->initialize(types[f++], face->get_connectivity(), false, false);
        element->replace_nodes(otherToThisNodeMap);
    }
    mesh.renumber();
}
namespace detail {
template <class SurfaceMeshT>
TetInput surface_tet_input(SurfaceMeshT& surface) {
    const auto refuse = [](int line, const std::string& message) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, message,
                    .function = "tetrahedralize_surface_mesh", .line = line);
    };
    surface.renumber();
    TetInput input;
    input.points.reserve(3 * surface.get_num_nodes());
    std::vector<const NodeTopology*> nodeOfNumber;
    nodeOfNumber.reserve(surface.get_num_nodes());
    for (const auto& node : surface.get_nodes()) {
        check_three_coords(node->get_coords(), "Surface node", node->get_number());
        input.points.insert(input.points.end(), node->get_coords().begin(), node->get_coords().begin() + 3);
        nodeOfNumber.push_back(node.get());
    }
    input.facetNodes.reserve(3 * surface.get_num_elements());
    input.facetStart.reserve(surface.get_num_elements() + 1);
    input.facetNumber.reserve(surface.get_num_elements());
    for (const auto& element : surface.get_elements()) {
        const GeomType type = element->get_type();
        if (type != GeomType::T2D3N && type != GeomType::Q2D4N && type != GeomType::POLYGON) {
            refuse(__LINE__, "Surface element " + std::to_string(element->get_number()) + " has type " +
                                 geom_type_to_string(type) +
                                 "; only linear triangles, quadrilaterals and polygons can bound a volume.");
        }
        for (const NodeTopology* node : element->get_connectivity()) {
            const std::uint32_t number = node->get_number();
            if (number >= nodeOfNumber.size() || nodeOfNumber[number] != node) {
                refuse(__LINE__, "Surface element " + std::to_string(element->get_number()) +
                                     " uses a node that is not in the surface mesh.");
            }
            input.facetNodes.push_back(static_cast<int>(number));
        }
        input.facetStart.push_back(input.facetNodes.size());
        input.facetNumber.push_back(element->get_number());
    }
    return input;
}
template <class SurfaceMeshT>
TetInput surface_tet_input_keeping_numbers(SurfaceMeshT& surface) {
    // The input surface_tet_input builds (node i and element j of the lists numbered i and j, as renumber
    // numbers them), read without writing to the surface: the fill children share the surface's pages
    // with this process, and every page written after a fork is copied. A surface surface_tet_input would
    // refuse takes the renumbering path below, for its message.
    {
        std::vector<std::pair<const NodeTopology*, int>> indexOf;
        indexOf.reserve(surface.get_num_nodes());
        TetInput input;
        input.points.reserve(3 * surface.get_num_nodes());
        bool usable = true;
        for (const auto& node : surface.get_nodes()) {
            const std::vector<double>& coords = node->get_coords();
            if (coords.size() < 3) {
                usable = false;
                break;
            }
            input.points.insert(input.points.end(), coords.begin(), coords.begin() + 3);
            indexOf.emplace_back(node.get(), static_cast<int>(indexOf.size()));
        }
        // Ordered by address for the look-up only; the input follows the lists' order.
        std::sort(indexOf.begin(), indexOf.end());
        input.facetNodes.reserve(3 * surface.get_num_elements());
        input.facetStart.reserve(surface.get_num_elements() + 1);
        input.facetNumber.reserve(surface.get_num_elements());
        std::uint32_t elementNumber = 0;
        for (const auto& element : surface.get_elements()) {
            if (!usable) {
                break;
            }
            const GeomType type = element->get_type();
            if (type != GeomType::T2D3N && type != GeomType::Q2D4N && type != GeomType::POLYGON) {
                usable = false;
                break;
            }
            for (const NodeTopology* node : element->get_connectivity()) {
                const auto found = std::lower_bound(indexOf.begin(), indexOf.end(),
                                                    std::pair<const NodeTopology*, int>(node, -1));
                if (found == indexOf.end() || found->first != node) {
                    usable = false;
                    break;
                }
                input.facetNodes.push_back(found->second);
            }
            input.facetStart.push_back(input.facetNodes.size());
            input.facetNumber.push_back(elementNumber++);
        }
        if (usable) {
            return input;
        }
    }
    std::vector<std::array<std::uint32_t, 2>> nodeNumbers;
    std::vector<std::array<std::uint32_t, 2>> elementNumbers;
    nodeNumbers.reserve(surface.get_num_nodes());
    elementNumbers.reserve(surface.get_num_elements());
    for (const auto& node : surface.get_nodes()) {
        nodeNumbers.push_back({node->get_number(), node->get_local_number()});
    }
    for (const auto& element : surface.get_elements()) {
        elementNumbers.push_back({element->get_number(), element->get_local_number()});
    }
    const auto restore = [&] {
        std::size_t i = 0;
        for (const auto& node : surface.get_nodes()) {
            node->set_number(nodeNumbers[i][0]);
            node->set_local_number(nodeNumbers[i][1]);
            ++i;
        }
        i = 0;
        for (const auto& element : surface.get_elements()) {
            element->set_number(elementNumbers[i][0]);
            element->set_local_number(elementNumbers[i][1]);
            ++i;
        }
    };
    try {
        TetInput input = surface_tet_input(surface);
        restore();
        return input;
    } catch (...) {
        restore();
        throw;
    }
}
template <class TargetMeshT>
void absorb_fill(TargetMeshT& target, const TetOutput& output, std::size_t nodeRoom) {
    // Into a target without nodes and elements the tetrahedra go in place: what absorbing a mesh made
    // apart leaves (the same objects in the same order, renumbered, lookup vectors cleared, parent
    // lists stale, groups kept), without moving every list entry into the target's arena.
    if (target.get_num_nodes() == 0 && target.get_num_elements() == 0 && output.numTetrahedra > 0) {
        check_tet_indices(output.numPoints, output.numTetrahedra, output.tetrahedra.get());
        append_tet_mesh(target, output.numPoints, output.points.get(), output.numTetrahedra,
                        output.tetrahedra.get(), nodeRoom);
        target.renumber();
        return;
    }
    check_tet_indices(output.numPoints, output.numTetrahedra, output.tetrahedra.get());
    TargetMeshT volume;
    append_tet_mesh(volume, output.numPoints, output.points.get(), output.numTetrahedra,
                    output.tetrahedra.get(), nodeRoom);
    target.absorb_mesh(volume);
}
} // namespace detail
template <class TargetMeshT, class SurfaceMeshT>
void tetrahedralize_surface_mesh(TargetMeshT& target, SurfaceMeshT& surface, double maxVolume,
                                 double minDihedral, double maxRadiusEdgeRatio,
                                 std::int32_t maxSteinerPoints) {
    detail::absorb_fill(target,
                        detail::tetrahedralize_plc(detail::surface_tet_input(surface), maxVolume, minDihedral,
                                                   maxRadiusEdgeRatio, maxSteinerPoints));
}
template <class MeshT>
void tetrahedralize_points(MeshT& mesh, const std::set<NodeTopology*>& nodes) {
    std::vector<double> points;
    points.reserve(3 * nodes.size());
    std::size_t index = 0;
    for (const NodeTopology* node : nodes) {
        detail::check_three_coords(node->get_coords(), "Node", index++);
        points.insert(points.end(), node->get_coords().begin(), node->get_coords().begin() + 3);
    }
    const detail::TetOutput output = detail::tetrahedralize_point_list(points);
    MeshT volume = detail::make_tet_mesh<MeshT>(output.numPoints, output.points.get(), output.numTetrahedra,
                                                output.tetrahedra.get());
    mesh.absorb_mesh(volume);
}

// ---- instantiations for the two mesh forms -------------------------------------------------------------
// tetrahedralize_surface_mesh for every pair of them: target MeshT, surface either form.

#define ORVIK_INSTANTIATE_MESH_CREATION(MeshT)                                                               \
    template MeshT detail::make_tet_mesh<MeshT>(int numPoints, const double* pointList, int numTetrahedra,   \
                                                const int* tetrahedronList);                                 \
    template TriAttributes create_mesh_from_triangle_output(MeshT& mesh, const triangulateio& out);          \
    template TriAttributes triangulate_planar_graph(                                                         \
        MeshT& mesh, const std::vector<std::vector<double>>& points,                                         \
        const std::vector<std::vector<int>>& segments, const std::vector<std::vector<double>>& holes,        \
        const std::vector<std::vector<double>>& AttributeCoords, const std::vector<double>& Attributes,      \
        bool allowBoundarySteiner, double maxArea, double minAngle);                                         \
    template void triangulate_polygon(MeshT& mesh,                                                           \
                                      const std::vector<std::vector<NodeTopology*>>& polygonEdges,           \
                                      bool writeDebugFiles, bool useAreaBound);                              \
    template void detail::triangulate_polygon_remembering(                                                   \
        MeshT& mesh, const std::vector<std::vector<NodeTopology*>>& polygonEdges, bool writeDebugFiles,      \
        bool useAreaBound, QuadrilateralMemo* memo);                                                         \
    template void create_mesh_from_faces(MeshT& mesh,                                                        \
                                         std::set<FaceTopology*, ConnHashComparison<FaceTopology>> faces);   \
    template detail::TetInput detail::surface_tet_input(MeshT& surface);                                     \
    template detail::TetInput detail::surface_tet_input_keeping_numbers(MeshT& surface);                     \
    template void detail::absorb_fill(MeshT& target, const detail::TetOutput& output, std::size_t nodeRoom); \
    template void tetrahedralize_surface_mesh(MeshT& target, StandardMesh& surface, double maxVolume,        \
                                              double minDihedral, double maxRadiusEdgeRatio,                 \
                                              std::int32_t maxSteinerPoints);                                \
    template void tetrahedralize_surface_mesh(MeshT& target, FMMesh& surface, double maxVolume,              \
                                              double minDihedral, double maxRadiusEdgeRatio,                 \
                                              std::int32_t maxSteinerPoints);                                \
    template void tetrahedralize_points(MeshT& mesh, const std::set<NodeTopology*>& nodes);

ORVIK_INSTANTIATE_MESH_CREATION(StandardMesh)
ORVIK_INSTANTIATE_MESH_CREATION(FMMesh)

#undef ORVIK_INSTANTIATE_MESH_CREATION

} // namespace OrvikMesh
