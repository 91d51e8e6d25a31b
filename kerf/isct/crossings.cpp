#include "kerf/isct/crossings.h"

#include "kerf/accel/aabvh.h"
#include "kerf/box3.h"
#include "kerf/isct/trianglecontact.h"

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
        if (orientation3(p, q, a[apexT], b[apexU]) != 0) {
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
    std::vector<GeomBlob<std::uint32_t>> blobs;
    blobs.reserve(count);
    for (std::uint32_t t = 0; t < count; ++t) {
        const TriangleCorners c = meshTriangleCorners(mesh, mesh.triangles[t]);
        if (isExamined(t) && !hasArea(c)) {
            return MeshCrossing{t, t, (c[0] + c[1] + c[2]) / 3.0};
        }
        const Box3 box = boxOfCorners(c);
        blobs.push_back({box, (box.low + box.high) / 2.0, t});
    }
    if (blobs.empty()) {
        return std::nullopt;
    }
    const AABVH<std::uint32_t> tree(blobs);
    std::vector<std::uint32_t> partners;
    for (std::uint32_t t = 0; t < count; ++t) {
        partners.clear();
        const bool examinedT = isExamined(t);
        tree.visitOverlapping(blobs[t].box, [&](std::uint32_t u) {
            if (u > t && (examinedT || isExamined(u))) {
                partners.push_back(u);
            }
        });
        std::sort(partners.begin(), partners.end());
        for (const std::uint32_t u : partners) {
            if (const auto point = crossingPoint(mesh, mesh.triangles[t], mesh.triangles[u],
                                                 search.coincidentOperandsAllowed)) {
                return MeshCrossing{t, u, *point};
            }
        }
    }
    return std::nullopt;
}

std::optional<Vec3<double>> findUnpairedEdge(const KerfMesh& mesh) {
    // Directed edges sorted by their ends: each must appear once, its reverse once.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    runs.reserve(3 * mesh.triangles.size());
    for (const KerfMesh::Tri& tri : mesh.triangles) {
        for (int k = 0; k < 3; ++k) {
            runs.emplace_back(tri.corners[k], tri.corners[(k + 1) % 3]);
        }
    }
    std::sort(runs.begin(), runs.end());
    const auto count = [&runs](std::uint32_t a, std::uint32_t b) {
        const auto range = std::equal_range(runs.begin(), runs.end(), std::make_pair(a, b));
        return range.second - range.first;
    };
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto [a, b] = runs[i];
        if ((i > 0 && runs[i - 1] == runs[i]) || (i + 1 < runs.size() && runs[i + 1] == runs[i]) ||
            count(b, a) != 1) {
            return (mesh.vertices[a].position + mesh.vertices[b].position) / 2.0;
        }
    }
    return std::nullopt;
}

} // namespace OrvikKerf
