#include "kerf/isct/crossings.h"

#include "kerf/accel/aabvh.h"
#include "kerf/box3.h"
#include "kerf/isct/trianglecontact.h"
#include "kerf/orientation.h"

#include <algorithm>
#include <array>

namespace OrvikKerf {

namespace {

TriangleCorners meshTriangleCorners(const KerfMesh& mesh, const KerfMesh::Tri& tri) {
    return {mesh.vertices[tri.corners[0]].position, mesh.vertices[tri.corners[1]].position,
            mesh.vertices[tri.corners[2]].position};
}

// The point where two triangles meet beyond their shared vertices, when there is one.
std::optional<Vec3<double>> crossingPoint(const KerfMesh& mesh, const KerfMesh::Tri& t,
                                          const KerfMesh::Tri& u, bool coincidentAllowed) {
    int shared = 0;
    std::array<int, 3> partner{-1, -1, -1}; // corner of u at corner k of t
    for (int k = 0; k < 3; ++k) {
        for (int m = 0; m < 3; ++m) {
            if (t.corners[k] == u.corners[m]) {
                partner[k] = m;
                ++shared;
            }
        }
    }
    const TriangleCorners a = meshTriangleCorners(mesh, t);
    const TriangleCorners b = meshTriangleCorners(mesh, u);
    if (shared == 1) {
        // Triangles at one vertex meet only there when one lies strictly on one side of the other's
        // plane but for that vertex (its other two corners on one side).
        int k = 0;
        while (partner[k] < 0) {
            ++k;
        }
        const int m = partner[k];
        const int u1 = orientationSign(a[0], a[1], a[2], b[(m + 1) % 3]);
        const int u2 = orientationSign(a[0], a[1], a[2], b[(m + 2) % 3]);
        if (u1 * u2 > 0) {
            return std::nullopt;
        }
        const int t1 = orientationSign(b[0], b[1], b[2], a[(k + 1) % 3]);
        const int t2 = orientationSign(b[0], b[1], b[2], a[(k + 2) % 3]);
        if (t1 * t2 > 0) {
            return std::nullopt;
        }
    }
    if (shared == 3) {
        if (coincidentAllowed && ((t.triangleData.boolFlags ^ u.triangleData.boolFlags) & 1u) != 0) {
            return std::nullopt;
        }
        return (a[0] + a[1] + a[2]) / 3.0;
    }
    if (shared == 2) {
        // Triangles along one edge meet only there unless they lie in one plane on one side of it.
        int apexT = 0;
        int apexU = 0;
        for (int k = 0; k < 3; ++k) {
            if (partner[k] < 0) {
                apexT = k;
            }
        }
        for (int m = 0; m < 3; ++m) {
            if (std::find(partner.begin(), partner.end(), m) == partner.end()) {
                apexU = m;
            }
        }
        const Vec3<double>& p = a[(apexT + 1) % 3];
        const Vec3<double>& q = a[(apexT + 2) % 3];
        if (orientationSign(p, q, a[apexT], b[apexU]) != 0) {
            return std::nullopt;
        }
    }
    const TriangleContact contact = triangleContact(a, b);
    const auto isShared = [&](const ContactPoint& point) {
        return point.first.kind == FeatureKind::Vertex && point.second.kind == FeatureKind::Vertex &&
               partner[point.first.index] == point.second.index;
    };
    std::vector<ContactPoint> points;
    switch (contact.kind) {
    case TriangleContact::Kind::None:
        return std::nullopt;
    case TriangleContact::Kind::Point:
        points = {contact.ends[0]};
        break;
    case TriangleContact::Kind::Segment:
        points = {contact.ends[0], contact.ends[1]};
        break;
    case TriangleContact::Kind::Overlap:
        points = contact.polygon;
        break;
    }
    for (const ContactPoint& point : points) {
        if (!isShared(point) || contact.kind == TriangleContact::Kind::Overlap) {
            // Any point of an overlap will do; the first one not shared, else the first.
            const auto chosen = std::find_if(points.begin(), points.end(),
                                             [&](const ContactPoint& c) { return !isShared(c); });
            return roundedPoint(
                contactPointOf(a, b, chosen != points.end() ? *chosen : points[0], contact.axis));
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<MeshCrossing> findCrossing(const KerfMesh& mesh, const CrossingSearch& search) {
    const auto count = static_cast<std::uint32_t>(mesh.triangles.size());
    const auto isExamined = [&search](std::uint32_t t) {
        return search.examined.empty() || search.examined[t];
    };
    // A tree over the examined triangles, asked by every triangle's box.
    std::vector<Box3> boxes(count);
    std::vector<GeomBlob<std::uint32_t>> blobs;
    for (std::uint32_t t = 0; t < count; ++t) {
        const TriangleCorners c = meshTriangleCorners(mesh, mesh.triangles[t]);
        boxes[t] = boxOfCorners(c);
        if (isExamined(t)) {
            if (!hasArea(c)) {
                return MeshCrossing{t, t, (c[0] + c[1] + c[2]) / 3.0};
            }
            blobs.push_back({boxes[t], (boxes[t].low + boxes[t].high) / 2.0, t});
        }
    }
    if (blobs.empty()) {
        return std::nullopt;
    }
    const AABVH<std::uint32_t> tree(blobs);
    std::optional<MeshCrossing> first;
    std::vector<std::uint32_t> partners;
    for (std::uint32_t t = 0; t < count; ++t) {
        // Each pair once: an examined partner of an examined triangle only upward.
        const bool examinedT = isExamined(t);
        partners.clear();
        tree.visitOverlapping(boxes[t], [&](std::uint32_t u) {
            if (u != t && (!examinedT || u > t)) {
                partners.push_back(u);
            }
        });
        std::sort(partners.begin(), partners.end());
        for (const std::uint32_t u : partners) {
            const std::uint32_t low = std::min(t, u);
            const std::uint32_t high = std::max(t, u);
            if (first && (low > first->first || (low == first->first && high >= first->second))) {
                continue;
            }
            if (const auto point = crossingPoint(mesh, mesh.triangles[low], mesh.triangles[high],
                                                 search.coincidentOperandsAllowed)) {
                first = MeshCrossing{low, high, *point};
            }
        }
    }
    return first;
}

std::optional<Vec3<double>> findUnpairedEdge(const KerfMesh& mesh, bool manifold) {
    // Every run of an edge as (lower end, higher end, direction), sorted: each edge must show exactly
    // one run each way. Sorted by the lower end first (counted into place), then each lower end's few
    // runs among themselves.
    const std::size_t vertexCount = mesh.vertices.size();
    std::vector<std::uint32_t> start(vertexCount + 1, 0);
    for (const KerfMesh::Tri& tri : mesh.triangles) {
        for (int k = 0; k < 3; ++k) {
            ++start[std::min(tri.corners[k], tri.corners[(k + 1) % 3]) + 1];
        }
    }
    for (std::size_t v = 0; v < vertexCount; ++v) {
        start[v + 1] += start[v];
    }
    std::vector<std::uint64_t> runs(3 * mesh.triangles.size());
    for (const KerfMesh::Tri& tri : mesh.triangles) {
        for (int k = 0; k < 3; ++k) {
            const std::uint64_t a = tri.corners[k];
            const std::uint64_t b = tri.corners[(k + 1) % 3];
            runs[start[std::min(a, b)]++] = a < b ? (a << 33) | (b << 1) : (b << 33) | (a << 1) | 1u;
        }
    }
    // start[v] is now where the runs of v + 1 begin.
    for (std::size_t v = 0; v < vertexCount; ++v) {
        std::sort(runs.begin() + (v == 0 ? 0 : start[v - 1]), runs.begin() + start[v]);
    }
    std::optional<std::uint64_t> lowest;
    for (std::size_t i = 0; i < runs.size();) {
        const std::uint64_t edge = runs[i] >> 1;
        std::size_t end = i + 1;
        while (end < runs.size() && (runs[end] >> 1) == edge) {
            ++end;
        }
        // Runs one way sort before runs the other way: as many of each.
        std::size_t forward = i;
        while (forward < end && (runs[forward] & 1u) == 0) {
            ++forward;
        }
        const bool balanced = forward - i == end - forward;
        if (!balanced || (manifold && end - i != 2)) {
            lowest = edge;
            break;
        }
        i = end;
    }
    if (!lowest) {
        return std::nullopt;
    }
    const auto a = static_cast<std::uint32_t>(*lowest >> 32);
    const auto b = static_cast<std::uint32_t>(*lowest & 0xFFFFFFFFu);
    return (mesh.vertices[a].position + mesh.vertices[b].position) / 2.0;
}

} // namespace OrvikKerf
