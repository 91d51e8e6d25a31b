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
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <unordered_map>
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
    std::vector<unsigned> sidesOf;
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
    if (owner.splitsOperandsExactly() &&
        (out.numberofpoints != in.numberofpoints || out.numberofsegments != in.numberofsegments)) {
        // The rounded points do not show the graph as it is (a point on a segment it does not lie on, a
        // point outside): the exact points decide.
        std::vector<mpq_class> coordinates;
        const int d1 = (graph.axis + 1) % 3;
        const int d2 = (graph.axis + 2) % 3;
        for (const GenericVertType* point : graph.points) {
            const auto* copy = dynamic_cast<const IsctVertType*>(point);
            const ExactPoint exact = copy != nullptr ? IsctProblem::representativeOf(copy->glue)->exact
                                                     : exactPointOf(point->position);
            mpq_class u(exact[d1], exact[3]);
            mpq_class v(exact[d2], exact[3]);
            u.canonicalize();
            v.canonicalize();
            coordinates.push_back(u);
            coordinates.push_back(graph.mirror < 0.0 ? mpq_class(-v) : v);
        }
        triangulatePlanarGraphExactly(in, coordinates, out);
    }
    if (out.numberofpoints != in.numberofpoints) {
        writeFailedTriangulation(graph, out);
    }
    KERF_ENSURE(out.numberofpoints == in.numberofpoints);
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
            for (const std::array<TopoVert*, 3>& corners :
                 {std::array<TopoVert*, 3>{c, p, d}, std::array<TopoVert*, 3>{c, d, q}}) {
                TopoTri* t = newTriangle();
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
            deleteTriangle(x);
        }
        strike(u);
        deleteTriangle(u);
    }
}

void IsctProblem::mergeRoundedPoints() {
    for (const auto& [dropped, kept] : welds) {
        m_kept[dropped] = kept;
    }
    // Points closer than the reach (on every axis) are taken as one: a few units in the last place of
    // the largest coordinate, where rounding may put them in any order.
    double largest = 0.0;
    for (const KerfVertex& vertex : mesh->vertices) {
        largest = std::max({largest, std::fabs(vertex.position.x), std::fabs(vertex.position.y),
                            std::fabs(vertex.position.z)});
    }
    const double reach = std::max(MERGE_REACH_ULPS * std::numeric_limits<double>::epsilon() * largest,
                                  std::numeric_limits<double>::min());
    // Cells of the reach's size: points within reach lie in neighbouring cells. Looked up only.
    using Cell = std::array<std::int64_t, 3>;
    struct CellHash {
        std::size_t operator()(const Cell& c) const {
            // Unsigned products: a cell index of large coordinates wraps instead of overflowing.
            return static_cast<std::size_t>(static_cast<std::uint64_t>(c[0]) * 73856093u ^
                                            static_cast<std::uint64_t>(c[1]) * 19349663u ^
                                            static_cast<std::uint64_t>(c[2]) * 83492791u);
        }
    };
    const auto cellOf = [reach](const Vec3<double>& p) {
        return Cell{static_cast<std::int64_t>(std::floor(p.x / reach)),
                    static_cast<std::int64_t>(std::floor(p.y / reach)),
                    static_cast<std::int64_t>(std::floor(p.z / reach))};
    };
    const auto distance = [](const Vec3<double>& a, const Vec3<double>& b) {
        return std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)});
    };
    // The nearest entry within reach (the first of equals), from the grid of entries.
    const auto nearest = [&](const auto& grid, const Vec3<double>& p, auto positionOf) {
        using Entry = typename std::decay_t<decltype(grid)>::mapped_type::value_type;
        Entry best{};
        double bestDistance = reach;
        bool found = false;
        const Cell centre = cellOf(p);
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                for (std::int64_t dz = -1; dz <= 1; ++dz) {
                    const auto bucket = grid.find(Cell{centre[0] + dx, centre[1] + dy, centre[2] + dz});
                    if (bucket == grid.end()) {
                        continue;
                    }
                    for (const Entry& entry : bucket->second) {
                        const double d = distance(positionOf(entry), p);
                        if (d < bestDistance || (d == bestDistance && !found)) {
                            best = entry;
                            bestDistance = d;
                            found = true;
                        }
                    }
                }
            }
        }
        return std::pair<bool, Entry>(found, best);
    };
    const auto vertexPosition = [this](const TopoVert* v) { return mesh->vertices[v->index].position; };
    const auto markerPosition = [](const GluePointMarker* m) { return m->copies[0]->position; };

    // A vertex of the second operand that near a vertex of the first is that vertex (a weld), as
    // vertices at one place are: the rounding of the input itself brought them together.
    const auto operandOfVertex = [this](const TopoVert* v) {
        int operands = 0;
        for (const TopoTri* t : v->triangles) {
            operands |= 1 << (mesh->triangles[t->index].triangleData.boolFlags & 1u);
        }
        return operands; // bit 0: first operand, bit 1: second
    };
    {
        std::unordered_map<Cell, std::vector<TopoVert*>, CellHash> firstGrid;
        vertexPool.forEach([&](TopoVert* v) {
            if (operandOfVertex(v) == 1) {
                firstGrid[cellOf(vertexPosition(v))].push_back(v);
            }
        });
        vertexPool.forEach([&](TopoVert* v) {
            if (operandOfVertex(v) != 2 || keptVertex(v) != v) {
                return;
            }
            const auto [nearFirst, kept] = nearest(firstGrid, vertexPosition(v), vertexPosition);
            if (nearFirst) {
                welds.emplace_back(v, kept);
                m_kept[v] = kept;
            }
        });
    }

    // The input vertices first (the kept one of a weld), in pool order; then the markers.
    std::unordered_map<Cell, std::vector<TopoVert*>, CellHash> vertexGrid;
    vertexPool.forEach([&](TopoVert* v) {
        if (keptVertex(v) == v) {
            vertexGrid[cellOf(vertexPosition(v))].push_back(v);
        }
    });
    std::unordered_map<Cell, std::vector<GluePointMarker*>, CellHash> markerGrid;
    gluePoints.forEach([&](GluePointMarker* marker) {
        if (marker->copies.size() == 0) {
            return;
        }
        if (marker->existingVertex != nullptr) {
            marker->existingVertex = keptVertex(marker->existingVertex);
            return;
        }
        const Vec3<double> p = markerPosition(marker);
        const auto [nearVertex, vertex] = nearest(vertexGrid, p, vertexPosition);
        if (nearVertex) {
            marker->existingVertex = vertex;
            return;
        }
        const auto [nearMarker, other] = nearest(markerGrid, p, markerPosition);
        if (nearMarker) {
            marker->representative = other;
            return;
        }
        markerGrid[cellOf(p)].push_back(marker);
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
        mergeRoundedPoints();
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
