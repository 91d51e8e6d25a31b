// The retriangulation of the intersected triangles (IsctProblem::retriangulateAll and the steps it
// takes, TriangleProblem::inPlaneGraph, triangulateInPlane and splitEdge) and the split of a mesh
// along its intersections (Mesh::splitAtIntersections).
#include "kerf/isct/edgecache.h"
#include "kerf/isct/isctproblem.h"
#include "kerf/isct/planartriangulation.h"
#include "kerf/isct/trianglecontact.h"
#include "kerf/isct/triangleproblem.h"
#include "kerf/mesh/mesh.h"
#include "kerf/report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <vector>

namespace OrvikKerf {

namespace {

// The graph and the output of a triangulation that did not keep exactly the input points, written to
// the error log.
void writeFailedTriangulation(const InPlaneGraph& graph, const TriangulateIO& out) {
    std::ostream& stream = kerfErrorLog();
    stream << "out.numberofpoints: " << out.numberofpoints << std::endl;
    stream << "points.size(): " << graph.points.size() << std::endl;
    stream << "dumping out the points' coordinates" << std::endl;
    for (const GenericVertType* point : graph.points) {
        stream << "  " << point->position << "  " << point->localIndex << std::endl;
    }
    stream << "dumping out the segments" << std::endl;
    for (int j = 0; j < graph.in.numberofsegments; ++j) {
        const auto s = static_cast<std::size_t>(j);
        stream << "  " << graph.in.segmentlist[2 * s] << "; " << graph.in.segmentlist[2 * s + 1] << " ("
               << graph.in.segmentmarkerlist[s] << ") " << std::endl;
    }
    stream << "dumping out the solved for triangles now..." << std::endl;
    for (int k = 0; k < out.numberoftriangles; ++k) {
        const auto t = static_cast<std::size_t>(k);
        stream << "  " << out.trianglelist[3 * t] << "; " << out.trianglelist[3 * t + 1] << "; "
               << out.trianglelist[3 * t + 2] << std::endl;
    }
}

} // namespace

namespace {

// The projection of a problem's graph: along an axis the triangle shows area along (its normal's
// largest component first), mirrored where needed so that the triangle runs counter-clockwise in the
// plane; both decided exactly on the corners' positions.
void projectGraph(const std::array<OrigVertType*, 3>& corners, InPlaneGraph& graph) {
    const auto [n, facing] = triangleView({corners[0]->position, corners[1]->position, corners[2]->position});
    KERF_ENSURE_TEXT(n >= 0, "the triangle of a problem has area");
    const int d1 = (n + 1) % 3;
    const int d2 = (n + 2) % 3;
    const double s = facing < 0 ? -1.0 : 1.0;
    graph.axis = n;
    graph.mirror = s;
    TriangulateIO& in = graph.in;
    in.numberofpoints = static_cast<int>(graph.points.size());
    in.numberofpointattributes = 0;
    for (const GenericVertType* point : graph.points) {
        in.pointlist.push_back(point->position[d1]);
        in.pointlist.push_back(s * point->position[d2]);
        in.pointmarkerlist.push_back(point->onBoundary ? 1 : 0);
    }
}

// The exact point of the copy's own marker for a point of an exact split's graph that is a copy of an
// intersection point (it lies on the problem's triangle, where the marker whose vertex the copy becomes
// by rounding may lie on another triangle, off this one's plane or outside it); null for a corner.
const ExactPoint* markerPointOf(const GenericVertType* point) {
    const auto* copy = dynamic_cast<const IsctVertType*>(point);
    return copy != nullptr ? &copy->glue->exact : nullptr;
}

// The points of an exact split's graph for exact tests, in the graph's order: markerPointOf, or a
// corner's own coordinates. Bounded once each: the tests meet a point in every piece it is a corner of.
std::deque<BoundedPoint> exactPointsOfGraph(const InPlaneGraph& graph) {
    std::deque<BoundedPoint> points;
    for (const GenericVertType* point : graph.points) {
        if (const ExactPoint* exact = markerPointOf(point)) {
            points.emplace_back(*exact);
        } else {
            points.emplace_back(point->position);
        }
    }
    return points;
}

// Whether the triangulation of the rounded points of an exact split's graph is one of the exact
// points (`exact`, exactPointsOfGraph): every point and segment kept, and every piece turning, exactly,
// as the triangle does.
bool showsGraphExactly(const InPlaneGraph& graph, const std::deque<BoundedPoint>& exact,
                       const TriangulateIO& out) {
    if (out.numberofpoints != graph.in.numberofpoints || out.numberofsegments != graph.in.numberofsegments) {
        return false;
    }
    const int facing = orientationAlong(exact[0], exact[1], exact[2], graph.axis);
    for (int k = 0; k < out.numberoftriangles; ++k) {
        const auto t = static_cast<std::size_t>(k);
        const auto corner = [&](std::size_t c) -> const BoundedPoint& {
            return exact[static_cast<std::size_t>(out.trianglelist[3 * t + c])];
        };
        if (orientationAlong(corner(0), corner(1), corner(2), graph.axis) != facing) {
            return false;
        }
    }
    return true;
}

// Whether every point the triangulation of an exact split's graph leaves out is a corner cut off: a
// point of the graph lies on both sides at that corner (points on the two sides next to the corner that
// round to the same doubles, away from the corner's own, are one point), so that no piece has area at
// the corner and the side from it to that point is a side of the triangles beyond both sides.
bool losesCutCornersOnly(const InPlaneGraph& graph, const TriangulateIO& out) {
    std::vector<bool> used(graph.points.size(), false);
    for (const int number : out.trianglelist) {
        used[static_cast<std::size_t>(number)] = true;
    }
    if (out.numberofpoints != static_cast<int>(std::count(used.begin(), used.end(), true))) {
        return false;
    }
    for (std::size_t i = 0; i < used.size(); ++i) {
        if (used[i]) {
            continue;
        }
        const auto cuts = [&](unsigned sides) { return (sides & graph.sides[i]) == graph.sides[i]; };
        if (i >= 3 || std::none_of(graph.sides.begin() + 3, graph.sides.end(), cuts)) {
            return false;
        }
    }
    return true;
}

} // namespace

InPlaneGraph TriangleProblem::inPlaneGraph(IsctProblem& owner) {
    InPlaneGraph graph;
    for (OrigVertType* corner : origVerts) {
        graph.points.pushBack(corner);
    }
    for (IsctVertType* point : isctVerts) {
        graph.points.pushBack(point);
    }
    for (std::uint32_t i = 0; i < graph.points.size(); ++i) {
        graph.points[i]->localIndex = i;
    }

    // Sides, then segments, each split at its interior points; the split record is released, so the
    // problem's slot is cleared.
    for (OrigEdgeType*& side : origEdges) {
        splitEdge(owner, side, graph.segments);
        side = nullptr;
    }
    for (IsctEdgeType*& segment : isctEdges) {
        splitEdge(owner, segment, graph.segments);
        segment = nullptr;
    }
    for (std::uint32_t j = 0; j < graph.segments.size(); ++j) {
        graph.segments[j]->localIndex = j;
    }

    projectGraph(origVerts, graph);
    TriangulateIO& in = graph.in;
    in.numberofsegments = static_cast<int>(graph.segments.size());
    for (const GenericEdgeType* segment : graph.segments) {
        in.segmentlist.push_back(static_cast<int>(segment->ends[0]->localIndex));
        in.segmentlist.push_back(static_cast<int>(segment->ends[1]->localIndex));
        in.segmentmarkerlist.push_back(segment->onBoundary ? 1 : 0);
    }
    return graph;
}

InPlaneGraph TriangleProblem::operandGraph(IsctProblem& owner) {
    InPlaneGraph graph;
    // Which sides of the triangle each point lies on (bit k: side k).
    std::vector<unsigned>& sidesOf = graph.sides;
    for (int k = 0; k < 3; ++k) {
        graph.points.pushBack(origVerts[k]);
        origVerts[k]->localIndex = static_cast<std::uint32_t>(k);
        sidesOf.push_back((1u << ((k + 1) % 3)) | (1u << ((k + 2) % 3)));
    }
    // A copy's number: the corner whose vertex it becomes, or the first point of this problem that
    // becomes the same vertex (the same input vertex, or the same marker's new vertex), or a new point.
    std::vector<const void*> identities(3, nullptr);
    const auto copyNumber = [&](IsctVertType* copy) -> std::uint32_t {
        const GluePointMarker* marker = IsctProblem::representativeOf(copy->glue);
        const void* identity = marker;
        if (TopoVert* vertex = owner.inputVertexOf(marker)) {
            for (std::uint32_t k = 0; k < 3; ++k) {
                if (owner.keptVertex(origVerts[k]->meshVertex) == vertex) {
                    return k;
                }
            }
            identity = vertex;
        }
        for (std::uint32_t i = 3; i < identities.size(); ++i) {
            if (identities[i] == identity) {
                return i;
            }
        }
        copy->localIndex = graph.points.size();
        graph.points.pushBack(copy);
        identities.push_back(identity);
        sidesOf.push_back(0u);
        return copy->localIndex;
    };
    const auto numberOf = [&](GenericVertType* point) -> std::uint32_t {
        auto* copy = dynamic_cast<IsctVertType*>(point);
        return copy != nullptr ? copyNumber(copy) : point->localIndex;
    };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    std::vector<int> edgeMarkers;
    const auto addEdge = [&](std::uint32_t i, std::uint32_t j, int marker) {
        if (i == j) {
            return;
        }
        for (const auto& [p, q] : edges) {
            if ((p == i && q == j) || (p == j && q == i)) {
                return;
            }
        }
        edges.emplace_back(i, j);
        edgeMarkers.push_back(marker);
    };

    // The sides: chains through their points, in exact order from the first end.
    for (int k = 0; k < 3; ++k) {
        const OrigEdgeType* side = origEdges[k];
        const Vec3<double> dir = side->ends[1]->position - side->ends[0]->position;
        const int axis = largestAxis(absolute(dir));
        const double sign = dir[axis] > 0.0 ? 1.0 : -1.0;
        std::vector<IsctVertType*> sorted(side->interior.begin(), side->interior.end());
        std::sort(sorted.begin(), sorted.end(), [axis, sign](const IsctVertType* a, const IsctVertType* b) {
            if (a->position[axis] != b->position[axis]) {
                return sign * a->position[axis] < sign * b->position[axis];
            }
            const int order = compareCoordinate(a->glue->exact, b->glue->exact, axis);
            return sign > 0.0 ? order < 0 : order > 0;
        });
        std::uint32_t previous = side->ends[0]->localIndex;
        for (IsctVertType* point : sorted) {
            const std::uint32_t i = numberOf(point);
            sidesOf[i] |= 1u << k;
            graph.points[i]->onBoundary = true;
            addEdge(previous, i, 1);
            previous = i;
        }
        addEdge(previous, side->ends[1]->localIndex, 1);
    }
    for (IsctVertType* point : isctVerts) {
        numberOf(point);
    }
    // The segments, but none along a side (its chain has it).
    for (const IsctEdgeType* segment : isctEdges) {
        const std::uint32_t i = numberOf(segment->ends[0]);
        const std::uint32_t j = numberOf(segment->ends[1]);
        if ((sidesOf[i] & sidesOf[j]) == 0) {
            addEdge(i, j, 0);
        }
    }

    projectGraph(origVerts, graph);
    TriangulateIO& in = graph.in;
    in.numberofsegments = static_cast<int>(edges.size());
    constraints.clear();
    for (std::size_t e = 0; e < edges.size(); ++e) {
        in.segmentlist.push_back(static_cast<int>(edges[e].first));
        in.segmentlist.push_back(static_cast<int>(edges[e].second));
        in.segmentmarkerlist.push_back(edgeMarkers[e]);
        if (edges[e].first >= 3 || edges[e].second >= 3) {
            constraints.emplace_back(graph.points[edges[e].first], graph.points[edges[e].second]);
        }
    }
    return graph;
}

void TriangleProblem::triangulateInPlane(IsctProblem& owner) {
    const InPlaneGraph graph = owner.splitsOperandsExactly() ? operandGraph(owner) : inPlaneGraph(owner);
    const TriangulateIO& in = graph.in;
    TriangulateIO out;
    triangulatePlanarGraph(in, out);
    const std::deque<BoundedPoint> exactPoints =
        owner.splitsOperandsExactly() ? exactPointsOfGraph(graph) : std::deque<BoundedPoint>();
    if (owner.splitsOperandsExactly() && !showsGraphExactly(graph, exactPoints, out)) {
        // The rounded points do not show the graph as it is (a point on a segment it does not lie on, a
        // point outside, a piece turned over): the exact points decide.
        std::vector<mpq_class> coordinates;
        const int d1 = (graph.axis + 1) % 3;
        const int d2 = (graph.axis + 2) % 3;
        for (const BoundedPoint& point : exactPoints) {
            const ExactPoint& exact = point.exact();
            mpq_class u(exact[d1], exact[3]);
            mpq_class v(exact[d2], exact[3]);
            u.canonicalize();
            v.canonicalize();
            coordinates.push_back(u);
            coordinates.push_back(graph.mirror < 0.0 ? mpq_class(-v) : v);
        }
        out = TriangulateIO();
        triangulatePlanarGraphExactly(in, coordinates, out);
    }
    // A corner cut off by a point on both its sides is left out on purpose (losesCutCornersOnly).
    const bool cutCorners = owner.splitsOperandsExactly() && out.numberofpoints != in.numberofpoints &&
                            losesCutCornersOnly(graph, out);
    if (!cutCorners) {
        if (out.numberofpoints != in.numberofpoints) {
            writeFailedTriangulation(graph, out);
        }
        KERF_ENSURE(out.numberofpoints == in.numberofpoints);
    }
    for (int k = 0; k < out.numberoftriangles; ++k) {
        const auto t = static_cast<std::size_t>(k);
        pieces.pushBack(
            owner.newGenericTri(graph.points[static_cast<std::uint32_t>(out.trianglelist[3 * t])],
                                graph.points[static_cast<std::uint32_t>(out.trianglelist[3 * t + 1])],
                                graph.points[static_cast<std::uint32_t>(out.trianglelist[3 * t + 2])]));
    }
}

void TriangleProblem::splitEdge(IsctProblem& owner, GenericEdgeType* g, ShortVec<GenericEdgeType*, 8>& list) {
    const std::uint32_t count = g->interior.size();
    if (count == 0) {
        list.pushBack(g);
        return;
    }
    if (count == 1) {
        IsctVertType* p = g->interior[0];
        list.pushBack(owner.newSplitEdge(g->ends[0], p, g->onBoundary));
        list.pushBack(owner.newSplitEdge(p, g->ends[1], g->onBoundary));
        owner.releaseEdge(g);
        return;
    }
    // Sort the points along the axis on which the edge runs farthest (ties to the later axis), from
    // the first end on. Equal keys keep the order in which the points were added.
    const Vec3<double> dir = g->ends[1]->position - g->ends[0]->position;
    const double ax = std::fabs(dir.x);
    const double ay = std::fabs(dir.y);
    const double az = std::fabs(dir.z);
    int axis = 2;
    if (ax > ay && ax > az) {
        axis = 0;
    } else if (ay >= ax && ay > az) {
        axis = 1;
    }
    const double sign = dir[axis] > 0.0 ? 1.0 : -1.0;
    std::vector<IsctVertType*> sorted(g->interior.begin(), g->interior.end());
    if (owner.splitsOperandsExactly()) {
        // Exact points: their rounded coordinates, where they differ, order them as the exact ones do
        // (rounding never reverses an order); equal ones are compared exactly.
        std::sort(sorted.begin(), sorted.end(), [axis, sign](const IsctVertType* a, const IsctVertType* b) {
            if (a->position[axis] != b->position[axis]) {
                return sign * a->position[axis] < sign * b->position[axis];
            }
            const int order = compareCoordinate(a->glue->exact, b->glue->exact, axis);
            return sign > 0.0 ? order < 0 : order > 0;
        });
    } else {
        std::stable_sort(sorted.begin(), sorted.end(),
                         [axis, sign](const IsctVertType* a, const IsctVertType* b) {
                             return sign * a->position[axis] < sign * b->position[axis];
                         });
    }
    GenericVertType* previous = g->ends[0];
    for (IsctVertType* point : sorted) {
        list.pushBack(owner.newSplitEdge(previous, point, g->onBoundary));
        previous = point;
    }
    list.pushBack(owner.newSplitEdge(previous, g->ends[1], g->onBoundary));
    owner.releaseEdge(g);
}

SplitEdgeType* IsctProblem::newSplitEdge(GenericVertType* a, GenericVertType* b, bool onBoundary) {
    SplitEdgeType* edge = splitEdgePool.create();
    edge->meshEdge = nullptr;
    edge->onBoundary = onBoundary;
    edge->ends = {a, b};
    a->edges.pushBack(edge);
    b->edges.pushBack(edge);
    return edge;
}

GenericTriType* IsctProblem::newGenericTri(GenericVertType* a, GenericVertType* b, GenericVertType* c) {
    GenericTriType* piece = genericTriPool.create();
    piece->vertices = {a, b, c};
    piece->meshTri = nullptr;
    return piece;
}

void IsctProblem::releaseEdge(GenericEdgeType* g) {
    auto* segment = dynamic_cast<IsctEdgeType*>(g);
    auto* side = dynamic_cast<OrigEdgeType*>(g);
    KERF_ENSURE_TEXT(segment != nullptr || side != nullptr, "oe");
    for (GenericVertType* end : g->ends) {
        if (end != nullptr) {
            end->edges.eraseValue(g);
        }
    }
    for (IsctVertType* point : g->interior) {
        point->edges.eraseValue(g);
    }
    if (segment != nullptr) {
        isctEdgePool.destroy(segment);
    } else {
        origEdgePool.destroy(side);
    }
}

TopoVert* IsctProblem::makeConcreteVertex(GluePointMarker* glue) {
    KERF_ENSURE(glue->copies.size() > 0);
    if (glue->existingVertex != nullptr) {
        // A vertex of one operand on the other: the pieces of the other take that vertex.
        for (IsctVertType* copy : glue->copies) {
            copy->meshVertex = glue->existingVertex;
        }
        return glue->existingVertex;
    }
    TopoVert* v = newVertex();
    KerfVertex& record = mesh->vertices[v->index];
    record.position = glue->copies[0]->position;
    // The vertex-data hooks (they leave a KerfVertex as it is).
    const auto verticesOf = [this](const TopoTri* t) {
        return KerfTriangleVertices{&mesh->vertices[t->vertices[0]->index],
                                    &mesh->vertices[t->vertices[1]->index],
                                    &mesh->vertices[t->vertices[2]->index]};
    };
    if (glue->isEdgeTri) {
        record.setEdgeTrianglePointData(mesh->vertices[glue->edge->vertices[0]->index],
                                        mesh->vertices[glue->edge->vertices[1]->index],
                                        verticesOf(glue->tris[0]));
    } else {
        record.setTriplePointData(verticesOf(glue->tris[0]), verticesOf(glue->tris[1]),
                                  verticesOf(glue->tris[2]));
    }
    for (IsctVertType* copy : glue->copies) {
        copy->meshVertex = v;
    }
    return v;
}

void IsctProblem::makeConcreteTriangles(TriangleProblem* problem, EdgeCache& cache) {
    TopoTri* parent = problem->the_tri;
    for (GenericTriType* piece : problem->pieces) {
        TopoTri* t = newTriangle();
        piece->meshTri = t;
        KERF_ENSURE_TEXT(piece->vertices[0]->meshVertex != piece->vertices[1]->meshVertex &&
                             piece->vertices[1]->meshVertex != piece->vertices[2]->meshVertex &&
                             piece->vertices[0]->meshVertex != piece->vertices[2]->meshVertex,
                         "a piece has three distinct vertices");
        for (int k = 0; k < 3; ++k) {
            TopoVert* v = piece->vertices[k]->meshVertex;
            t->vertices[k] = v;
            v->triangles.pushBack(t);
            mesh->triangles[t->index].corners[k] = v->index;
            TopoEdge* e = cache.triangleEdge(piece, k, parent);
            e->triangles.pushBack(t);
            t->edges[k] = e;
        }
        // The parent's triangle data passes to the piece (read after the append, which may move the
        // list).
        KerfMesh::Tri& record = mesh->triangles[t->index];
        const KerfMesh::Tri& parentRecord = mesh->triangles[parent->index];
        const auto verticesOf = [this](const std::array<std::uint32_t, 3>& corners) {
            return KerfTriangleVertices{&mesh->vertices[corners[0]], &mesh->vertices[corners[1]],
                                        &mesh->vertices[corners[2]]};
        };
        record.triangleData.setSubdivisionData(parentRecord.triangleData, verticesOf(record.corners),
                                               verticesOf(parentRecord.corners));
    }
    if (m_exact) {
        for (GenericTriType* piece : problem->pieces) {
            m_pieceCorners[piece->meshTri] = {markerPointOf(piece->vertices[0]),
                                              markerPointOf(piece->vertices[1]),
                                              markerPointOf(piece->vertices[2])};
        }
        // The rounded points may turn a thin piece over: it no longer turns as its parent.
        const auto at = [this](const TopoVert* v) { return mesh->vertices[v->index].position; };
        const auto [axis, facing] =
            triangleView({at(parent->vertices[0]), at(parent->vertices[1]), at(parent->vertices[2])});
        for (GenericTriType* piece : problem->pieces) {
            const TopoTri* t = piece->meshTri;
            if (orientationSeenAlong(at(t->vertices[0]), at(t->vertices[1]), at(t->vertices[2]), axis) !=
                facing) {
                m_turnedPieces.push_back(piece->meshTri);
            }
        }
    }
    deleteTriangle(parent);
}

TopoEdge* IsctProblem::edgeBetween(TopoVert* a, TopoVert* b) {
    for (TopoEdge* edge : a->edges) {
        if ((edge->vertices[0] == a && edge->vertices[1] == b) ||
            (edge->vertices[0] == b && edge->vertices[1] == a)) {
            return edge;
        }
    }
    TopoEdge* edge = newEdge();
    edge->vertices = {a, b};
    a->edges.pushBack(edge);
    b->edges.pushBack(edge);
    return edge;
}

IsctProblem::CornerPoints IsctProblem::cornersOfPiece(const TopoTri* t) const {
    if (const auto found = m_pieceCorners.find(t); found != m_pieceCorners.end()) {
        return found->second;
    }
    return {nullptr, nullptr, nullptr};
}

void IsctProblem::mendTurnedPieces() {
    const auto at = [this](const TopoVert* v) { return mesh->vertices[v->index].position; };
    // Triangles taken out are struck from the list (their records may be reused).
    std::vector<TopoTri*>& pending = m_turnedPieces;
    const auto strike = [&pending](const TopoTri* t) {
        for (TopoTri*& entry : pending) {
            if (entry == t) {
                entry = nullptr;
            }
        }
    };
    for (std::size_t i = 0; i < pending.size(); ++i) {
        TopoTri* u = pending[i];
        if (u == nullptr) {
            continue;
        }
        // The tip: the corner across the longest side.
        int tip = 0;
        double longest = -1.0;
        for (int k = 0; k < 3; ++k) {
            const double side = lengthSquared(at(u->vertices[(k + 2) % 3]) - at(u->vertices[(k + 1) % 3]));
            if (side > longest) {
                longest = side;
                tip = k;
            }
        }
        TopoVert* d = u->vertices[tip];
        TopoEdge* e = u->edges[tip];
        if (!footBetween(at(e->vertices[0]), at(e->vertices[1]), at(d))) {
            continue;
        }
        // Every other triangle along the side, split at the tip: both halves must turn as it does.
        struct Split {
            TopoTri* x;
            int apex;
        };
        std::vector<Split> splits;
        bool sound = true;
        for (TopoTri* x : e->triangles) {
            if (x == u) {
                continue;
            }
            int apex = 0;
            while (x->edges[apex] != e) {
                ++apex;
            }
            TopoVert* c = x->vertices[apex];
            TopoVert* p = x->vertices[(apex + 1) % 3];
            TopoVert* q = x->vertices[(apex + 2) % 3];
            const auto [axis, facing] = triangleView({at(c), at(p), at(q)});
            sound = sound && axis >= 0 && orientationSeenAlong(at(c), at(p), at(d), axis) == facing &&
                    orientationSeenAlong(at(c), at(d), at(q), axis) == facing;
            splits.push_back({x, apex});
        }
        if (!sound || splits.empty()) {
            continue;
        }
        pending[i] = nullptr;
        for (const Split& split : splits) {
            TopoTri* x = split.x;
            TopoVert* c = x->vertices[split.apex];
            TopoVert* p = x->vertices[(split.apex + 1) % 3];
            TopoVert* q = x->vertices[(split.apex + 2) % 3];
            // The exact corners of the halves: those of x, and the tip's as u has it.
            const CornerPoints xCorners = cornersOfPiece(x);
            const ExactPoint* dExact = cornersOfPiece(u)[tip];
            const ExactPoint* cExact = xCorners[split.apex];
            const ExactPoint* pExact = xCorners[(split.apex + 1) % 3];
            const ExactPoint* qExact = xCorners[(split.apex + 2) % 3];
            int half = 0;
            for (const std::array<TopoVert*, 3>& corners :
                 {std::array<TopoVert*, 3>{c, p, d}, std::array<TopoVert*, 3>{c, d, q}}) {
                TopoTri* t = newTriangle();
                m_pieceCorners[t] =
                    half++ == 0 ? CornerPoints{cExact, pExact, dExact} : CornerPoints{cExact, dExact, qExact};
                for (int k = 0; k < 3; ++k) {
                    t->vertices[k] = corners[k];
                    corners[k]->triangles.pushBack(t);
                    mesh->triangles[t->index].corners[k] = corners[k]->index;
                }
                for (int k = 0; k < 3; ++k) {
                    TopoEdge* edge = edgeBetween(corners[(k + 1) % 3], corners[(k + 2) % 3]);
                    edge->triangles.pushBack(t);
                    t->edges[k] = edge;
                }
                mesh->triangles[t->index].triangleData = mesh->triangles[x->index].triangleData;
                mesh->triangles[t->index].triangleData.madeBySplit = true;
            }
            strike(x);
            m_pieceCorners.erase(x);
            deleteTriangle(x);
        }
        strike(u);
        m_pieceCorners.erase(u);
        deleteTriangle(u);
    }
}

std::size_t IsctProblem::cancelFoldedPairs() {
    // Every triangle by its operand and sorted corners, in pool order.
    using Key = std::array<std::uint32_t, 4>;
    std::map<Key, std::vector<TopoTri*>> byCorners;
    trianglePool.forEach([&](TopoTri* t) {
        std::array<std::uint32_t, 3> c{t->vertices[0]->index, t->vertices[1]->index, t->vertices[2]->index};
        std::sort(c.begin(), c.end());
        byCorners[Key{operandOf(t), c[0], c[1], c[2]}].push_back(t);
    });
    // Whether u runs the corners of t in the other cyclic order.
    const auto opposite = [](const TopoTri* t, const TopoTri* u) {
        for (int r = 0; r < 3; ++r) {
            if (u->vertices[0] == t->vertices[r] && u->vertices[1] == t->vertices[(r + 2) % 3]) {
                return true;
            }
        }
        return false;
    };
    // Input vertices the split still names after this (welded to one another, or standing for an
    // intersection point): a pair whose cancellation would free one stays.
    std::vector<TopoVert*> named;
    for (const auto& [dropped, kept] : welds) {
        named.push_back(dropped);
        named.push_back(kept);
    }
    gluePoints.forEach([&named](GluePointMarker* marker) {
        if (marker->existingVertex != nullptr) {
            named.push_back(marker->existingVertex);
        }
    });
    std::sort(named.begin(), named.end(), std::less<TopoVert*>());
    const auto freesNamed = [&named](const TopoTri* t) {
        for (TopoVert* v : t->vertices) {
            if (v->triangles.size() == 2 &&
                std::binary_search(named.begin(), named.end(), v, std::less<TopoVert*>())) {
                return true;
            }
        }
        return false;
    };
    std::size_t cancelled = 0;
    // Vertices the pairs leave without triangles: deleting the last triangle frees its vertex, and the
    // copies of intersection points that stood for one must not keep its address.
    std::vector<TopoVert*> freed;
    for (auto& [key, group] : byCorners) {
        for (std::size_t i = 0; i < group.size(); ++i) {
            for (std::size_t j = i + 1; j < group.size() && group[i] != nullptr; ++j) {
                if (group[j] == nullptr || !opposite(group[i], group[j]) || freesNamed(group[i])) {
                    continue;
                }
                // The pair shares its three vertices: each loses two triangles.
                for (TopoVert* v : group[i]->vertices) {
                    if (v->triangles.size() == 2) {
                        freed.push_back(v);
                    }
                }
                for (TopoTri* t : {group[i], group[j]}) {
                    std::replace(m_turnedPieces.begin(), m_turnedPieces.end(), t,
                                 static_cast<TopoTri*>(nullptr));
                    m_pieceCorners.erase(t);
                    deleteTriangle(t);
                }
                group[i] = nullptr;
                group[j] = nullptr;
                cancelled += 2;
            }
        }
    }
    if (!freed.empty()) {
        // Nothing was made since they were freed: their addresses still name them alone.
        std::sort(freed.begin(), freed.end(), std::less<TopoVert*>());
        gluePoints.forEach([&freed](GluePointMarker* marker) {
            for (IsctVertType* copy : marker->copies) {
                if (std::binary_search(freed.begin(), freed.end(), copy->meshVertex,
                                       std::less<TopoVert*>())) {
                    copy->meshVertex = nullptr;
                }
            }
        });
    }
    return cancelled;
}

void IsctProblem::joinIdenticalPoints() {
    for (const auto& [dropped, kept] : welds) {
        m_kept[dropped] = kept;
    }
    // Positions compared exactly, in maps ordered by the doubles themselves: the input vertices first
    // (the kept one of a weld; the first in pool order), then the markers' rounded points.
    using Key = std::array<double, 3>;
    const auto keyOf = [](const Vec3<double>& p) { return Key{p.x, p.y, p.z}; };
    std::map<Key, TopoVert*> vertexAt;
    vertexPool.forEach([&](TopoVert* v) {
        if (keptVertex(v) == v) {
            vertexAt.emplace(keyOf(mesh->vertices[v->index].position), v);
        }
    });
    std::map<Key, GluePointMarker*> markerAt;
    gluePoints.forEach([&](GluePointMarker* marker) {
        if (marker->copies.size() == 0) {
            return;
        }
        if (marker->existingVertex != nullptr) {
            marker->existingVertex = keptVertex(marker->existingVertex);
            return;
        }
        const Key key = keyOf(marker->rounded);
        if (const auto vertex = vertexAt.find(key); vertex != vertexAt.end()) {
            marker->existingVertex = vertex->second;
            return;
        }
        const auto [other, isNew] = markerAt.emplace(key, marker);
        if (!isNew) {
            marker->representative = other->second;
        }
    });
}

TopoVert* IsctProblem::keptVertex(TopoVert* v) const {
    const auto found = m_kept.find(v);
    return found != m_kept.end() ? found->second : v;
}

const GluePointMarker* IsctProblem::representativeOf(const GluePointMarker* marker) {
    return marker->representative != nullptr ? marker->representative : marker;
}

TopoVert* IsctProblem::inputVertexOf(const GluePointMarker* marker) const {
    return representativeOf(marker)->existingVertex;
}

void IsctProblem::retriangulateAll() {
    if (m_exact) {
        joinIdenticalPoints();
    }
    triangleProblems.forEach([this](TriangleProblem* problem) { problem->triangulateInPlane(*this); });
    if (m_exact) {
        // Markers that keep their own vertex first; the others take their representative's.
        gluePoints.forEach([this](GluePointMarker* glue) {
            if (glue->representative == nullptr && glue->copies.size() > 0) {
                makeConcreteVertex(glue);
            }
        });
        gluePoints.forEach([](GluePointMarker* glue) {
            if (glue->representative != nullptr) {
                TopoVert* vertex = glue->representative->copies[0]->meshVertex;
                for (IsctVertType* copy : glue->copies) {
                    copy->meshVertex = vertex;
                }
            }
        });
    } else {
        gluePoints.forEach([this](GluePointMarker* glue) { makeConcreteVertex(glue); });
    }
    EdgeCache cache(*this);
    triangleProblems.forEach(
        [this, &cache](TriangleProblem* problem) { makeConcreteTriangles(problem, cache); });
    if (m_exact) {
        triangleProblems.forEach([&cache](TriangleProblem* problem) {
            for (const auto& [a, b] : problem->constraints) {
                KERF_ENSURE_TEXT(cache.findEdge(a->meshVertex, b->meshVertex) != nullptr, "e");
            }
        });
    } else {
        isctEdgePool.forEach(
            [&cache](IsctEdgeType* segment) { KERF_ENSURE_TEXT(cache.findEdge(segment) != nullptr, "e"); });
        splitEdgePool.forEach(
            [&cache](SplitEdgeType* edge) { KERF_ENSURE_TEXT(cache.findEdge(edge) != nullptr, "e"); });
    }

    if (m_exact) {
        cancelFoldedPairs();
        mendTurnedPieces();
    }

    // Vertices of the second operand at a vertex of the first give their triangles to it and leave.
    weldedVertices.clear();
    for (const auto& [dropped, kept] : welds) {
        weldedVertices.emplace_back(dropped->index, kept->index);
    }
    for (const auto& [dropped, kept] : welds) {
        for (TopoTri* t : dropped->triangles) {
            for (TopoVert*& corner : t->vertices) {
                if (corner == dropped) {
                    corner = kept;
                }
            }
            kept->triangles.pushBack(t);
        }
        dropped->triangles.resize(0);
        freeVertex(dropped);
    }
}

template <class V, class T>
void Mesh<V, T>::splitAtIntersections(bool betweenOperands, std::vector<std::uint32_t>* vertexMap) {
    const std::size_t vertexCount = vertices.size();
    const std::size_t triangleCount = triangles.size();
    if (betweenOperands) {
        splitBetweenOperands(*this, vertexMap);
        return;
    }
    IsctProblem problem(*this);
    try {
        problem.findAllIntersections();
        problem.retriangulateAll();
    } catch (...) {
        // Only records appended by the retriangulation can be in the lists before the commit.
        vertices.erase(vertices.begin() + static_cast<std::ptrdiff_t>(vertexCount), vertices.end());
        triangles.erase(triangles.begin() + static_cast<std::ptrdiff_t>(triangleCount), triangles.end());
        throw;
    }
    problem.commitChanges();
    if (vertexMap != nullptr) {
        vertexMap->resize(vertexCount);
        for (std::size_t v = 0; v < vertexCount; ++v) {
            (*vertexMap)[v] = static_cast<std::uint32_t>(v);
        }
    }
}

template void Mesh<KerfVertex, KerfTriangle>::splitAtIntersections(bool, std::vector<std::uint32_t>*);

} // namespace OrvikKerf
