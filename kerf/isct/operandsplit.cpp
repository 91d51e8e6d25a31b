// The exact split between the two operands of a boolean (splitBetweenOperands): every pair of a
// triangle of the first operand and a triangle of the second whose boxes overlap is asked where the
// two meet (kerf/isct/trianglecontact.h); the triangles near the contacts form a smaller mesh whose
// IsctProblem takes the answers as points, segments and overlap pieces (addOperandContact), is
// retriangulated and committed, and the result is written back into the mesh.
#include "kerf/accel/aabvh.h"
#include "kerf/box3.h"
#include "kerf/isct/isctproblem.h"
#include "kerf/isct/roundingmend.h"
#include "kerf/isct/trianglecontact.h"
#include "kerf/orientation.h"
#include "kerf/report.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <sstream>
#include <string>

namespace OrvikKerf {

std::size_t ContactKeyHash::operator()(const ContactKey& key) const {
    const std::size_t a = std::hash<const void*>()(key.first);
    const std::size_t b = std::hash<const void*>()(key.second);
    return (a * 0x9E3779B97F4A7C15ull) ^ (b + 0x7F4A7C15ull + (a << 6) + (a >> 2)) ^ key.kinds;
}

namespace {

// The record of the topology for a feature of a triangle.
const void* featureRecord(const TopoTri* t, const TriangleFeature& feature) {
    switch (feature.kind) {
    case FeatureKind::Vertex:
        return t->vertices[feature.index];
    case FeatureKind::Edge:
        return t->edges[feature.index];
    case FeatureKind::Face:
        return t;
    }
    return nullptr;
}

} // namespace

void IsctProblem::addOperandContact(TopoTri* a, TopoTri* b, const TriangleCorners& ca,
                                    const TriangleCorners& cb, const TriangleContact& contact) {
    switch (contact.kind) {
    case TriangleContact::Kind::None:
        return;
    case TriangleContact::Kind::Point:
        contactMarker(a, b, ca, cb, contact.ends[0], contact.axis);
        return;
    case TriangleContact::Kind::Segment: {
        const GluePointMarker* p = contactMarker(a, b, ca, cb, contact.ends[0], contact.axis);
        const GluePointMarker* q = contactMarker(a, b, ca, cb, contact.ends[1], contact.axis);
        connectContactPoints(a, b, contact.ends[0].first, p, contact.ends[1].first, q);
        connectContactPoints(b, a, contact.ends[0].second, p, contact.ends[1].second, q);
        return;
    }
    case TriangleContact::Kind::Overlap: {
        std::vector<const GluePointMarker*> markers;
        for (const ContactPoint& point : contact.polygon) {
            markers.push_back(contactMarker(a, b, ca, cb, point, contact.axis));
        }
        // Every side of every piece, in both triangles: the pieces come out the same in both.
        for (const auto& piece : contact.pieces) {
            for (int k = 0; k < 3; ++k) {
                const std::uint8_t i = piece[k];
                const std::uint8_t j = piece[(k + 1) % 3];
                connectContactPoints(a, b, contact.polygon[i].first, markers[i], contact.polygon[j].first,
                                     markers[j]);
                connectContactPoints(b, a, contact.polygon[i].second, markers[i], contact.polygon[j].second,
                                     markers[j]);
            }
        }
        return;
    }
    }
}

GluePointMarker* IsctProblem::contactMarker(TopoTri* a, TopoTri* b, const TriangleCorners& ca,
                                            const TriangleCorners& cb, const ContactPoint& point, int axis) {
    const ContactKey key{featureRecord(a, point.first), featureRecord(b, point.second),
                         static_cast<std::uint8_t>(static_cast<int>(point.first.kind) * 3 +
                                                   static_cast<int>(point.second.kind))};
    const auto found = m_contactPoints.find(key);
    GluePointMarker* marker = nullptr;
    if (found != m_contactPoints.end()) {
        marker = found->second;
    } else {
        if (point.first.kind == FeatureKind::Vertex && point.second.kind == FeatureKind::Vertex) {
            // A vertex of each at one place: the second's is dropped for the first's.
            TopoVert* kept = a->vertices[point.first.index];
            TopoVert* dropped = b->vertices[point.second.index];
            if (kept != dropped) {
                welds.emplace_back(dropped, kept);
            }
        } else {
            marker = newGluePoint();
            marker->isEdgeTri = true;
            if (point.first.kind == FeatureKind::Vertex) {
                marker->existingVertex = a->vertices[point.first.index];
            } else if (point.second.kind == FeatureKind::Vertex) {
                marker->existingVertex = b->vertices[point.second.index];
            }
            // For the vertex hooks: an edge of one and a triangle of the other through the point.
            if (point.first.kind == FeatureKind::Edge) {
                marker->edge = a->edges[point.first.index];
                marker->tris[0] = b;
            } else if (point.second.kind == FeatureKind::Edge) {
                marker->edge = b->edges[point.second.index];
                marker->tris[0] = a;
            }
            marker->exact = contactPointOf(ca, cb, point, axis);
            marker->rounded = roundedPoint(marker->exact);
        }
        m_contactPoints.emplace(key, marker);
    }
    if (marker != nullptr) {
        copyContactPoint(a, point.first, marker);
        copyContactPoint(b, point.second, marker);
    }
    return marker;
}

void IsctProblem::copyContactPoint(TopoTri* t, const TriangleFeature& feature, GluePointMarker* marker) {
    if (feature.kind == FeatureKind::Vertex) {
        return;
    }
    TriangleProblem* problem = triangleProblemOf(t);
    for (const IsctVertType* copy : problem->isctVerts) {
        if (copy->glue == marker) {
            return;
        }
    }
    IsctVertType* copy = isctVertPool.create();
    copy->position = marker->rounded;
    copy->glue = marker;
    marker->copies.pushBack(copy);
    copy->onBoundary = feature.kind == FeatureKind::Edge;
    problem->isctVerts.pushBack(copy);
    if (feature.kind == FeatureKind::Edge) {
        OrigEdgeType* side = problem->origEdges[feature.index];
        side->interior.pushBack(copy);
        copy->edges.pushBack(side);
    }
}

GenericVertType* IsctProblem::contactPointIn(TriangleProblem* problem, const TriangleFeature& feature,
                                             const GluePointMarker* marker) {
    if (feature.kind == FeatureKind::Vertex) {
        return problem->origVerts[feature.index];
    }
    for (IsctVertType* copy : problem->isctVerts) {
        if (copy->glue == marker) {
            return copy;
        }
    }
    KERF_ENSURE_TEXT(false, "a contact point has its copy in the triangle's problem");
    return nullptr;
}

void IsctProblem::connectContactPoints(TopoTri* t, TopoTri* other, const TriangleFeature& fp,
                                       const GluePointMarker* p, const TriangleFeature& fq,
                                       const GluePointMarker* q) {
    // None along a side: the side is split at its points.
    for (int side = 0; side < 3; ++side) {
        const TriangleFeature edge{FeatureKind::Edge, static_cast<std::uint8_t>(side)};
        if (featureHolds(edge, fp) && featureHolds(edge, fq)) {
            return;
        }
    }
    TriangleProblem* problem = triangleProblemOf(t);
    GenericVertType* from = contactPointIn(problem, fp, p);
    GenericVertType* to = contactPointIn(problem, fq, q);
    for (const IsctEdgeType* segment : problem->isctEdges) {
        if ((segment->ends[0] == from && segment->ends[1] == to) ||
            (segment->ends[0] == to && segment->ends[1] == from)) {
            return;
        }
    }
    IsctEdgeType* segment = isctEdgePool.create();
    segment->onBoundary = false;
    segment->ends = {from, to};
    segment->otherTri = other;
    from->edges.pushBack(segment);
    to->edges.pushBack(segment);
    problem->isctEdges.pushBack(segment);
}

namespace {

// The contact of triangle a of the first operand with triangle b of the second (mesh indices).
struct PairContact {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    TriangleContact contact;
};

// Whether every point of the contact is a vertex the two triangles share (one mesh vertex): triangles
// that meet only in a common vertex or along a common edge, or lie on the same three vertices, give
// the split nothing to do.
bool onSharedVerticesOnly(const TriangleContact& contact, const std::array<std::uint32_t, 3>& a,
                          const std::array<std::uint32_t, 3>& b) {
    const auto shared = [&](const ContactPoint& point) {
        return point.first.kind == FeatureKind::Vertex && point.second.kind == FeatureKind::Vertex &&
               a[point.first.index] == b[point.second.index];
    };
    switch (contact.kind) {
    case TriangleContact::Kind::None:
        return true;
    case TriangleContact::Kind::Point:
        return shared(contact.ends[0]);
    case TriangleContact::Kind::Segment:
        return shared(contact.ends[0]) && shared(contact.ends[1]);
    case TriangleContact::Kind::Overlap:
        return std::all_of(contact.polygon.begin(), contact.polygon.end(), shared);
    }
    return false;
}

TriangleCorners cornersOf(const KerfMesh& mesh, std::uint32_t t) {
    const auto& c = mesh.triangles[t].corners;
    return {mesh.vertices[c[0]].position, mesh.vertices[c[1]].position, mesh.vertices[c[2]].position};
}

// Whether triangles a and b, which share at least one mesh vertex, meet in their shared vertices and
// the edges between them only, decided exactly without the contact: on the same three vertices, or the
// corners of one that the other lacks lie strictly on one side of the other's plane (the first then
// meets that plane only where the two share vertices).
bool meetOnlyWhereShared(const KerfMesh& mesh, std::uint32_t a, std::uint32_t b) {
    const auto& ca = mesh.triangles[a].corners;
    const auto& cb = mesh.triangles[b].corners;
    const auto sharesWith = [](const std::array<std::uint32_t, 3>& c, std::uint32_t v) {
        return c[0] == v || c[1] == v || c[2] == v;
    };
    int shared = 0;
    for (const std::uint32_t v : ca) {
        shared += sharesWith(cb, v) ? 1 : 0;
    }
    if (shared == 0) {
        return false;
    }
    if (shared == 3) {
        return true;
    }
    const auto offPlane = [&](const std::array<std::uint32_t, 3>& plane,
                              const std::array<std::uint32_t, 3>& c) {
        const Vec3<double>& p = mesh.vertices[plane[0]].position;
        const Vec3<double>& q = mesh.vertices[plane[1]].position;
        const Vec3<double>& r = mesh.vertices[plane[2]].position;
        int side = 0;
        for (const std::uint32_t v : c) {
            if (sharesWith(plane, v)) {
                continue;
            }
            const int s = orientationSign(p, q, r, mesh.vertices[v].position);
            if (s == 0 || (side != 0 && s != side)) {
                return false;
            }
            side = s;
        }
        return true;
    };
    return offPlane(ca, cb) || offPlane(cb, ca);
}

// The contacts of every pair of a triangle of the first operand and a triangle of the second whose
// boxes overlap, the first operand's triangles in index order, less the pairs that meet only where
// they share vertices. A triangle without area is refused: its plane decides nothing. The boxes of
// the search are gone when it returns, before the split makes its lists.
std::vector<PairContact> contactsBetweenOperands(const KerfMesh& mesh) {
    const auto triangleCount = static_cast<std::uint32_t>(mesh.triangles.size());
    std::vector<Box3> boxes(triangleCount);
    Box3 operandBox[2];
    for (std::uint32_t t = 0; t < triangleCount; ++t) {
        const TriangleCorners corners = cornersOf(mesh, t);
        if (!hasArea(corners)) {
            std::ostringstream text;
            text.precision(17);
            text << "the boolean split was given a triangle without area: triangle " << t << " ("
                 << corners[0] << ", " << corners[1] << ", " << corners[2] << ")";
            KERF_RAISE(text.str());
        }
        boxes[t] = boxOfCorners(corners);
        const auto operand = mesh.triangles[t].triangleData.boolFlags & 1u;
        operandBox[operand] = boxUnion(operandBox[operand], boxes[t]);
    }
    // Only triangles within the other operand's box can meet it.
    std::vector<GeomBlob<std::uint32_t>> second;
    for (std::uint32_t t = 0; t < triangleCount; ++t) {
        if ((mesh.triangles[t].triangleData.boolFlags & 1u) != 0 && boxesOverlap(boxes[t], operandBox[0])) {
            second.push_back({boxes[t], (boxes[t].low + boxes[t].high) / 2.0, t});
        }
    }
    std::vector<PairContact> contacts;
    if (second.empty()) {
        return contacts;
    }
    {
        const AABVH<std::uint32_t> tree(second);
        std::vector<std::uint32_t> partners;
        for (std::uint32_t a = 0; a < triangleCount; ++a) {
            if ((mesh.triangles[a].triangleData.boolFlags & 1u) != 0 ||
                !boxesOverlap(boxes[a], operandBox[1])) {
                continue;
            }
            const TriangleCorners ca = cornersOf(mesh, a);
            partners.clear();
            tree.visitOverlapping(boxes[a], [&partners](std::uint32_t b) { partners.push_back(b); });
            std::sort(partners.begin(), partners.end());
            const auto& cornersA = mesh.triangles[a].corners;
            for (const std::uint32_t b : partners) {
                // Triangles that meet only where they share vertices (operands glued together) are
                // left as they are.
                if (meetOnlyWhereShared(mesh, a, b)) {
                    continue;
                }
                TriangleContact contact = triangleContact(ca, cornersOf(mesh, b));
                if (!onSharedVerticesOnly(contact, cornersA, mesh.triangles[b].corners)) {
                    contacts.push_back({a, b, std::move(contact)});
                }
            }
        }
    }
    return contacts;
}

} // namespace

void splitBetweenOperands(KerfMesh& mesh, std::vector<std::uint32_t>* vertexMap, SplitPoints* exactPoints,
                          PieceCorners* cornerPoints, SplitRounding rounding) {
    const auto triangleCount = static_cast<std::uint32_t>(mesh.triangles.size());
    const auto vertexCount = static_cast<std::uint32_t>(mesh.vertices.size());
    if (vertexMap != nullptr) {
        // Every vertex in its place unless the welds below move it.
        vertexMap->resize(vertexCount);
        for (std::uint32_t v = 0; v < vertexCount; ++v) {
            (*vertexMap)[v] = v;
        }
    }
    if (exactPoints != nullptr) {
        *exactPoints = SplitPoints{};
    }
    if (cornerPoints != nullptr) {
        *cornerPoints = PieceCorners{};
    }
    const std::vector<PairContact> contacts = contactsBetweenOperands(mesh);
    if (contacts.empty()) {
        return;
    }

    // The problem's mesh: every triangle with two corners among the corners of the triangles that meet
    // the other operand (so every triangle along their edges), vertices in index order.
    std::vector<bool> near(mesh.vertices.size(), false);
    for (const PairContact& pair : contacts) {
        for (const std::uint32_t t : {pair.a, pair.b}) {
            for (const std::uint32_t c : mesh.triangles[t].corners) {
                near[c] = true;
            }
        }
    }
    std::vector<std::uint32_t> taken; // mesh triangle of each problem triangle
    std::vector<std::uint32_t> localOf(mesh.vertices.size(), INVALID_INDEX);
    for (std::uint32_t t = 0; t < triangleCount; ++t) {
        const auto& c = mesh.triangles[t].corners;
        if (int(near[c[0]]) + int(near[c[1]]) + int(near[c[2]]) >= 2) {
            taken.push_back(t);
            for (const std::uint32_t v : c) {
                localOf[v] = 0;
            }
        }
    }
    std::vector<std::uint32_t> vertexOf; // mesh vertex of each problem vertex
    KerfMesh part;
    for (std::uint32_t v = 0; v < mesh.vertices.size(); ++v) {
        if (localOf[v] != INVALID_INDEX) {
            localOf[v] = static_cast<std::uint32_t>(vertexOf.size());
            vertexOf.push_back(v);
            part.vertices.push_back(mesh.vertices[v]);
        }
    }
    std::vector<std::uint32_t> localTriangle(triangleCount, INVALID_INDEX);
    for (const std::uint32_t t : taken) {
        localTriangle[t] = static_cast<std::uint32_t>(part.triangles.size());
        auto tri = mesh.triangles[t];
        for (std::uint32_t& c : tri.corners) {
            c = localOf[c];
        }
        part.triangles.push_back(tri);
    }
    const auto takenCount = static_cast<std::uint32_t>(part.triangles.size());
    const auto takenVertices = static_cast<std::uint32_t>(part.vertices.size());

    TopoCommitMaps maps;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> welds; // mesh vertices (dropped, kept)
    std::vector<std::pair<std::uint32_t, ExactPoint>> newExact; // problem vertex, its exact point
    // Problem triangle (before the commit), the exact points of its corners.
    std::vector<std::pair<std::uint32_t, std::array<ExactPoint, 3>>> pieceExact;
    {
        IsctProblem problem(part, IsctProblem::ExactSplit{});
        std::vector<TopoTri*> topoOf(takenCount, nullptr);
        problem.trianglePool.forEach([&topoOf](TopoTri* t) { topoOf[t->index] = t; });
        for (const PairContact& pair : contacts) {
            problem.addOperandContact(topoOf[localTriangle[pair.a]], topoOf[localTriangle[pair.b]],
                                      cornersOf(mesh, pair.a), cornersOf(mesh, pair.b), pair.contact);
        }
        problem.retriangulateAll();
        for (const auto& [dropped, kept] : problem.weldedVertices) {
            welds.emplace_back(vertexOf[dropped], vertexOf[kept]);
        }
        // The exact points of the new vertices (by their index in the problem's mesh before the commit).
        std::vector<const ExactPoint*> vertexExact(cornerPoints != nullptr ? part.vertices.size() : 0,
                                                   nullptr);
        problem.gluePoints.forEach([&](GluePointMarker* marker) {
            if (marker->representative == nullptr && marker->existingVertex == nullptr &&
                marker->copies.size() > 0 && marker->copies[0]->meshVertex != nullptr) {
                const std::uint32_t v = marker->copies[0]->meshVertex->index;
                newExact.emplace_back(v, marker->exact);
                if (v < vertexExact.size()) {
                    vertexExact[v] = &marker->exact;
                }
            }
        });
        // The pieces with a corner that is not its vertex's exact point (the vertex's own corners W = 0).
        if (cornerPoints != nullptr) {
            problem.trianglePool.forEach([&](TopoTri* t) {
                const auto found = problem.pieceCorners().find(t);
                if (found == problem.pieceCorners().end()) {
                    return;
                }
                std::array<ExactPoint, 3> own;
                bool any = false;
                for (int k = 0; k < 3; ++k) {
                    const ExactPoint* corner = found->second[k];
                    if (corner == nullptr) {
                        continue; // at its vertex's coordinates
                    }
                    const std::uint32_t v = t->vertices[k]->index;
                    const ExactPoint* vertex = v < vertexExact.size() ? vertexExact[v] : nullptr;
                    const bool same = vertex != nullptr
                                          ? (vertex == corner || samePoint(*vertex, *corner))
                                          : samePoint(exactPointOf(part.vertices[v].position), *corner);
                    if (!same) {
                        own[k] = *corner;
                        any = true;
                    }
                }
                if (any) {
                    pieceExact.emplace_back(t->index, std::move(own));
                }
            });
        }
        maps = problem.commitChanges();
    }
    // Where the nearest doubles make pieces cross, some new points take the other double next to
    // their exact coordinates.
    std::vector<const ExactPoint*> exactOf(part.vertices.size(), nullptr);
    for (const auto& [old, point] : newExact) {
        const std::uint32_t now = maps.vertexMap[old];
        if (now != INVALID_INDEX) {
            exactOf[now] = &point;
        }
    }
    if (rounding == SplitRounding::MendCrossings) {
        mendCrossingRoundings(part, exactOf);
    }
    // The pieces' corners that are not their vertices' exact points (problem triangle after the commit,
    // its corners; W = 0 for a corner that is its vertex's point), in triangle order.
    std::vector<std::pair<std::uint32_t, std::array<ExactPoint, 3>>> ownCorners;
    for (auto& [old, corners] : pieceExact) {
        const std::uint32_t now = maps.triangleMap[old];
        if (now != INVALID_INDEX) {
            ownCorners.emplace_back(now, std::move(corners));
        }
    }
    std::sort(ownCorners.begin(), ownCorners.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::pair<std::uint32_t, std::array<ExactPoint, 3>>>().swap(pieceExact);
    exactOf.clear();
    exactOf.shrink_to_fit();

    // Back into the mesh: the problem's old vertices are the mesh's (welded ones dropped), its new ones
    // are appended; its surviving triangles go back to their places, the split ones leave, the pieces
    // are appended.
    std::vector<std::uint32_t> meshVertexOf(part.vertices.size(), INVALID_INDEX);
    for (std::uint32_t old = 0; old < takenVertices; ++old) {
        if (maps.vertexMap[old] != INVALID_INDEX) {
            meshVertexOf[maps.vertexMap[old]] = vertexOf[old];
        }
    }
    const auto oldVertexCount = static_cast<std::uint32_t>(mesh.vertices.size());
    mesh.vertices.reserve(oldVertexCount +
                          std::count(meshVertexOf.begin(), meshVertexOf.end(), INVALID_INDEX));
    for (std::uint32_t v = 0; v < part.vertices.size(); ++v) {
        if (meshVertexOf[v] == INVALID_INDEX) {
            meshVertexOf[v] = static_cast<std::uint32_t>(mesh.vertices.size());
            mesh.vertices.push_back(part.vertices[v]);
        }
    }
    if (exactPoints != nullptr) {
        // The new vertices are the appended ones: entries from the first of them on.
        exactPoints->first = oldVertexCount;
        exactPoints->points.resize(mesh.vertices.size() - oldVertexCount);
        for (auto& [old, point] : newExact) {
            const std::uint32_t now = maps.vertexMap[old];
            if (now != INVALID_INDEX) {
                KERF_ENSURE_TEXT(meshVertexOf[now] >= oldVertexCount,
                                 "a new vertex of the split is appended");
                exactPoints->points[meshVertexOf[now] - oldVertexCount] = std::move(point);
            }
        }
    }
    std::vector<std::pair<std::uint32_t, ExactPoint>>().swap(newExact);
    // The mesh triangle each problem triangle with corners of its own ends in (before compaction).
    std::vector<std::uint32_t> placeOf(ownCorners.size(), INVALID_INDEX);
    const auto placeCorners = [&ownCorners, &placeOf](std::uint32_t now, std::uint32_t meshTriangle) {
        const auto found = std::lower_bound(ownCorners.begin(), ownCorners.end(), now,
                                            [](const auto& x, std::uint32_t key) { return x.first < key; });
        if (found != ownCorners.end() && found->first == now) {
            placeOf[found - ownCorners.begin()] = meshTriangle;
        }
    };
    std::vector<bool> survives(part.triangles.size(), false);
    std::vector<bool> removed(triangleCount, false);
    for (const std::uint32_t t : taken) {
        const std::uint32_t now = maps.triangleMap[localTriangle[t]];
        if (now == INVALID_INDEX) {
            removed[t] = true;
            continue;
        }
        survives[now] = true;
        placeCorners(now, t);
        auto& record = mesh.triangles[t];
        record = part.triangles[now];
        for (std::uint32_t& c : record.corners) {
            c = meshVertexOf[c];
        }
    }
    // The pieces appended into a list reserved once (no second copy of it while it grows).
    mesh.triangles.reserve(mesh.triangles.size() + std::count(survives.begin(), survives.end(), false));
    removed.reserve(mesh.triangles.capacity());
    for (std::uint32_t t = 0; t < part.triangles.size(); ++t) {
        if (!survives[t]) {
            auto record = part.triangles[t];
            for (std::uint32_t& c : record.corners) {
                c = meshVertexOf[c];
            }
            placeCorners(t, static_cast<std::uint32_t>(mesh.triangles.size()));
            mesh.triangles.push_back(record);
            removed.push_back(false);
        }
    }

    // Compaction: triangles in order without the split ones; the dropped vertices out, every corner on
    // one taken to its kept vertex.
    std::vector<std::uint32_t> compacted(ownCorners.empty() ? 0 : mesh.triangles.size(), INVALID_INDEX);
    std::size_t write = 0;
    for (std::size_t read = 0; read < mesh.triangles.size(); ++read) {
        if (!removed[read]) {
            if (!compacted.empty()) {
                compacted[read] = static_cast<std::uint32_t>(write);
            }
            mesh.triangles[write++] = mesh.triangles[read];
        }
    }
    mesh.triangles.resize(write);
    if (cornerPoints != nullptr) {
        for (std::size_t k = 0; k < ownCorners.size(); ++k) {
            KERF_ENSURE_TEXT(placeOf[k] != INVALID_INDEX && compacted[placeOf[k]] != INVALID_INDEX,
                             "a piece with corners of its own is in the mesh");
            cornerPoints->assign(compacted[placeOf[k]], std::move(ownCorners[k].second), write);
        }
    }
    if (!welds.empty()) {
        std::vector<std::uint32_t> keptOf(mesh.vertices.size());
        for (std::uint32_t v = 0; v < keptOf.size(); ++v) {
            keptOf[v] = v;
        }
        std::vector<bool> dropped(mesh.vertices.size(), false);
        for (const auto& [from, to] : welds) {
            keptOf[from] = to;
            dropped[from] = true;
        }
        std::uint32_t next = 0;
        std::vector<std::uint32_t> renumber(mesh.vertices.size(), INVALID_INDEX);
        for (std::uint32_t v = 0; v < mesh.vertices.size(); ++v) {
            if (!dropped[v]) {
                renumber[v] = next;
                mesh.vertices[next++] = mesh.vertices[v];
            }
        }
        mesh.vertices.resize(next);
        if (exactPoints != nullptr && oldVertexCount < renumber.size()) {
            // Only vertices the inputs had are dropped: the new ones keep their order, one run.
            exactPoints->first = renumber[oldVertexCount];
        }
        for (auto& tri : mesh.triangles) {
            for (std::uint32_t& c : tri.corners) {
                c = renumber[keptOf[c]];
            }
        }
        if (vertexMap != nullptr) {
            for (std::uint32_t v = 0; v < vertexCount; ++v) {
                (*vertexMap)[v] = renumber[keptOf[v]];
            }
        }
    }
}

} // namespace OrvikKerf
