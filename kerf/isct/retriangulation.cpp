// The retriangulation of the intersected triangles (IsctProblem::retriangulateAll and the steps it
// takes, TriangleProblem::inPlaneGraph, triangulateInPlane and splitEdge) and the split of a mesh
// along its intersections (Mesh::splitAtIntersections).
#include "kerf/isct/edgecache.h"
#include "kerf/isct/isctproblem.h"
#include "kerf/isct/planartriangulation.h"
#include "kerf/isct/triangleproblem.h"
#include "kerf/mesh/mesh.h"
#include "kerf/report.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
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

    // Project along the normal's largest axis, mirrored where needed so that the triangle runs
    // counter-clockwise in the plane.
    const Vec3<double> normal = cross(origVerts[1]->position - origVerts[0]->position,
                                      origVerts[2]->position - origVerts[0]->position);
    const int n = largestAxis(absolute(normal));
    const int d1 = (n + 1) % 3;
    const int d2 = (n + 2) % 3;
    const double s = normal[n] < 0.0 ? -1.0 : 1.0;

    TriangulateIO& in = graph.in;
    in.numberofpoints = static_cast<int>(graph.points.size());
    in.numberofpointattributes = 0;
    for (const GenericVertType* point : graph.points) {
        in.pointlist.push_back(point->position[d1]);
        in.pointlist.push_back(s * point->position[d2]);
        in.pointmarkerlist.push_back(point->onBoundary ? 1 : 0);
    }
    in.numberofsegments = static_cast<int>(graph.segments.size());
    for (const GenericEdgeType* segment : graph.segments) {
        in.segmentlist.push_back(static_cast<int>(segment->ends[0]->localIndex));
        in.segmentlist.push_back(static_cast<int>(segment->ends[1]->localIndex));
        in.segmentmarkerlist.push_back(segment->onBoundary ? 1 : 0);
    }
    return graph;
}

void TriangleProblem::triangulateInPlane(IsctProblem& owner) {
    const InPlaneGraph graph = inPlaneGraph(owner);
    const TriangulateIO& in = graph.in;
    TriangulateIO out;
    triangulatePlanarGraph(in, out);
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
    std::stable_sort(sorted.begin(), sorted.end(),
                     [axis, sign](const IsctVertType* a, const IsctVertType* b) {
                         return sign * a->position[axis] < sign * b->position[axis];
                     });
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
    deleteTriangle(parent);
}

void IsctProblem::retriangulateAll() {
    triangleProblems.forEach([this](TriangleProblem* problem) { problem->triangulateInPlane(*this); });
    gluePoints.forEach([this](GluePointMarker* glue) { makeConcreteVertex(glue); });
    EdgeCache cache(*this);
    triangleProblems.forEach(
        [this, &cache](TriangleProblem* problem) { makeConcreteTriangles(problem, cache); });
    isctEdgePool.forEach(
        [&cache](IsctEdgeType* segment) { KERF_ENSURE_TEXT(cache.findEdge(segment) != nullptr, "e"); });
    splitEdgePool.forEach(
        [&cache](SplitEdgeType* edge) { KERF_ENSURE_TEXT(cache.findEdge(edge) != nullptr, "e"); });
}

template <class V, class T>
void Mesh<V, T>::splitAtIntersections(bool betweenOperands, std::vector<Vec3<double>>* searchPositions) {
    const std::size_t vertexCount = vertices.size();
    const std::size_t triangleCount = triangles.size();
    IsctProblem problem(*this);
    try {
        problem.findAllIntersections(betweenOperands);
        if (searchPositions != nullptr) {
            // Before the retriangulation adds vertices: every live vertex existed before.
            searchPositions->assign(vertexCount, Vec3<double>(0.0, 0.0, 0.0));
            problem.vertexPool.forEach(
                [&](TopoVert* v) { (*searchPositions)[v->index] = problem.quantizedPosition(v); });
        }
        problem.retriangulateAll();
    } catch (...) {
        // Only records appended by the retriangulation can be in the lists before the commit.
        vertices.erase(vertices.begin() + static_cast<std::ptrdiff_t>(vertexCount), vertices.end());
        triangles.erase(triangles.begin() + static_cast<std::ptrdiff_t>(triangleCount), triangles.end());
        throw;
    }
    problem.commitChanges();
}

template void Mesh<KerfVertex, KerfTriangle>::splitAtIntersections(bool, std::vector<Vec3<double>>*);

} // namespace OrvikKerf
