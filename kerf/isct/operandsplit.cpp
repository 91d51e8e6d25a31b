// The exact split between the two operands of a boolean (IsctProblem::findOperandIntersections): every
// pair of a triangle of the first operand and a triangle of the second whose boxes overlap is asked
// where the two meet (kerf/isct/trianglecontact.h), and the answer becomes points, segments and
// overlap pieces of the two triangles' problems, ready for the retriangulation.
#include "kerf/accel/aabvh.h"
#include "kerf/box3.h"
#include "kerf/isct/isctproblem.h"
#include "kerf/isct/trianglecontact.h"
#include "kerf/report.h"

#include <cstddef>
#include <functional>
#include <sstream>
#include <string>
#include <unordered_map>

namespace OrvikKerf {

namespace {

// A point where the operands meet, by the feature of each that holds it (records of the topology).
struct PointKey {
    const void* first = nullptr;
    const void* second = nullptr;
    std::uint8_t kinds = 0; // kind of the first * 3 + kind of the second
    friend bool operator==(const PointKey&, const PointKey&) = default;
};

struct PointKeyHash {
    std::size_t operator()(const PointKey& key) const {
        const std::size_t a = std::hash<const void*>()(key.first);
        const std::size_t b = std::hash<const void*>()(key.second);
        return (a * 0x9E3779B97F4A7C15ull) ^ (b + 0x7F4A7C15ull + (a << 6) + (a >> 2)) ^ key.kinds;
    }
};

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

TriangleCorners topoTriangleCorners(const KerfMesh& mesh, const TopoTri* t) {
    return {mesh.vertices[t->vertices[0]->index].position, mesh.vertices[t->vertices[1]->index].position,
            mesh.vertices[t->vertices[2]->index].position};
}

// Turns the contacts of pairs of triangles into the records of their problems.
class OperandContacts {
public:
    explicit OperandContacts(IsctProblem& problem) : m_problem(problem) {}

    // The contact of triangle a (first operand) and b (second operand), with their corners.
    void add(TopoTri* a, TopoTri* b, const TriangleCorners& ca, const TriangleCorners& cb,
             const TriangleContact& contact) {
        switch (contact.kind) {
        case TriangleContact::Kind::None:
            return;
        case TriangleContact::Kind::Point:
            insert(a, b, ca, cb, contact.ends[0], contact.axis);
            return;
        case TriangleContact::Kind::Segment: {
            GluePointMarker* p = insert(a, b, ca, cb, contact.ends[0], contact.axis);
            GluePointMarker* q = insert(a, b, ca, cb, contact.ends[1], contact.axis);
            connect(a, b, contact.ends[0].first, p, contact.ends[1].first, q);
            connect(b, a, contact.ends[0].second, p, contact.ends[1].second, q);
            return;
        }
        case TriangleContact::Kind::Overlap: {
            std::vector<GluePointMarker*> markers;
            for (const ContactPoint& point : contact.polygon) {
                markers.push_back(insert(a, b, ca, cb, point, contact.axis));
            }
            // Every side of every piece, in both triangles: the pieces come out the same in both.
            for (const auto& piece : contact.pieces) {
                for (int k = 0; k < 3; ++k) {
                    const std::uint8_t i = piece[k];
                    const std::uint8_t j = piece[(k + 1) % 3];
                    connect(a, b, contact.polygon[i].first, markers[i], contact.polygon[j].first, markers[j]);
                    connect(b, a, contact.polygon[i].second, markers[i], contact.polygon[j].second,
                            markers[j]);
                }
            }
            return;
        }
        }
    }

private:
    // The marker of a contact point, made on first sight, and its copies in a and b where the point is
    // not a corner. Null for a vertex of both operands (recorded as a weld when the two vertices are
    // distinct records).
    GluePointMarker* insert(TopoTri* a, TopoTri* b, const TriangleCorners& ca, const TriangleCorners& cb,
                            const ContactPoint& point, int axis) {
        const PointKey key{featureRecord(a, point.first), featureRecord(b, point.second),
                           static_cast<std::uint8_t>(static_cast<int>(point.first.kind) * 3 +
                                                     static_cast<int>(point.second.kind))};
        const auto found = m_points.find(key);
        GluePointMarker* marker = nullptr;
        if (found != m_points.end()) {
            marker = found->second;
        } else {
            if (point.first.kind == FeatureKind::Vertex && point.second.kind == FeatureKind::Vertex) {
                TopoVert* kept = a->vertices[point.first.index];
                TopoVert* dropped = b->vertices[point.second.index];
                if (kept != dropped) {
                    m_problem.welds.emplace_back(dropped, kept);
                }
            } else {
                marker = m_problem.newGluePoint();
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
            }
            m_points.emplace(key, marker);
        }
        if (marker != nullptr) {
            copyInto(a, point.first, marker);
            copyInto(b, point.second, marker);
        }
        return marker;
    }

    // The copy of the marker's point in t's problem, where the feature is not a corner.
    void copyInto(TopoTri* t, const TriangleFeature& feature, GluePointMarker* marker) {
        if (feature.kind == FeatureKind::Vertex) {
            return;
        }
        TriangleProblem* problem = m_problem.triangleProblemOf(t);
        if (copyOf(problem, marker) != nullptr) {
            return;
        }
        IsctVertType* copy = m_problem.isctVertPool.create();
        copy->position =
            marker->copies.size() > 0 ? marker->copies[0]->position : roundedPoint(marker->exact);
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

    static IsctVertType* copyOf(TriangleProblem* problem, const GluePointMarker* marker) {
        for (IsctVertType* copy : problem->isctVerts) {
            if (copy->glue == marker) {
                return copy;
            }
        }
        return nullptr;
    }

    // The point of t's problem for a contact point: its corner or its copy.
    GenericVertType* pointIn(TriangleProblem* problem, const TriangleFeature& feature,
                             const GluePointMarker* marker) {
        if (feature.kind == FeatureKind::Vertex) {
            return problem->origVerts[feature.index];
        }
        GenericVertType* copy = copyOf(problem, marker);
        KERF_ENSURE_TEXT(copy != nullptr, "a contact point has its copy in the triangle's problem");
        return copy;
    }

    // A segment of t from the point p to the point q (features of t), unless both lie on one side of t.
    void connect(TopoTri* t, TopoTri* other, const TriangleFeature& fp, const GluePointMarker* p,
                 const TriangleFeature& fq, const GluePointMarker* q) {
        for (int side = 0; side < 3; ++side) {
            const TriangleFeature edge{FeatureKind::Edge, static_cast<std::uint8_t>(side)};
            if (featureHolds(edge, fp) && featureHolds(edge, fq)) {
                return;
            }
        }
        TriangleProblem* problem = m_problem.triangleProblemOf(t);
        GenericVertType* from = pointIn(problem, fp, p);
        GenericVertType* to = pointIn(problem, fq, q);
        for (const IsctEdgeType* segment : problem->isctEdges) {
            if ((segment->ends[0] == from && segment->ends[1] == to) ||
                (segment->ends[0] == to && segment->ends[1] == from)) {
                return;
            }
        }
        IsctEdgeType* segment = m_problem.isctEdgePool.create();
        segment->onBoundary = false;
        segment->ends = {from, to};
        segment->otherTri = other;
        from->edges.pushBack(segment);
        to->edges.pushBack(segment);
        problem->isctEdges.pushBack(segment);
    }

    IsctProblem& m_problem;
    // Looked up only, never walked: its order (addresses) decides nothing.
    std::unordered_map<PointKey, GluePointMarker*, PointKeyHash> m_points;
};

} // namespace

void IsctProblem::findOperandIntersections() {
    m_exact = true;
    m_attemptsMade = 0;
    m_betweenOperands = true;

    // Corners and boxes; a triangle without area is refused (its plane decides nothing).
    std::vector<GeomBlob<TopoTri*>> second;
    std::vector<TopoTri*> first;
    std::string refusal;
    trianglePool.forEach([&](TopoTri* t) {
        const TriangleCorners corners = topoTriangleCorners(*mesh, t);
        if (refusal.empty() && !hasArea(corners)) {
            std::ostringstream text;
            text.precision(17);
            text << "the boolean split was given a triangle without area: triangle " << t->index << " ("
                 << corners[0] << ", " << corners[1] << ", " << corners[2] << ")";
            refusal = text.str();
        }
        if (operandOf(t) == 0) {
            first.push_back(t);
        } else {
            const Box3 box = boxOfCorners(corners);
            second.push_back({box, (box.low + box.high) / 2.0, t});
        }
    });
    if (!refusal.empty()) {
        KERF_RAISE(refusal);
    }
    if (first.empty() || second.empty()) {
        return;
    }

    const AABVH<TopoTri*> tree(second);
    OperandContacts contacts(*this);
    std::vector<TopoTri*> partners;
    for (TopoTri* a : first) {
        const TriangleCorners ca = topoTriangleCorners(*mesh, a);
        partners.clear();
        tree.visitOverlapping(boxOfCorners(ca), [&partners](TopoTri* b) { partners.push_back(b); });
        for (TopoTri* b : partners) {
            const TriangleCorners cb = topoTriangleCorners(*mesh, b);
            contacts.add(a, b, ca, cb, triangleContact(ca, cb));
        }
    }
}

} // namespace OrvikKerf
