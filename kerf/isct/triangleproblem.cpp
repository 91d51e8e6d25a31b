/*
 * Collects, for one triangle, the points and segments where other triangles cut it, as linked
 * records that the owner creates. setTriangle must come first, because later steps pass on the_tri
 * and search origEdges. Points arrive one at a time, and each piercing or crossing point opens or
 * completes a segment through connectIsctEdge. A null ends[1] marks a segment as open, and
 * closeOpenEdges gives each such segment a corner as its second end once the search is over.
 */
#include "kerf/isct/triangleproblem.h"

#include "kerf/isct/isctproblem.h"
#include "kerf/isct/predicates.h"
#include "kerf/report.h"

#include <ostream>

namespace OrvikKerf {

namespace {

// Writes to the error log what is known about a segment that cannot be closed: its ends, the two
// triangles with their quantized positions and the predicates' counters.
void writeOpenSegment(const IsctProblem& owner, const IsctEdgeType& segment, const TopoTri& tri) {
    // A null result means the first end is not an intersection vertex; the flag is then printed as
    // 0.
    const auto* first = dynamic_cast<const IsctVertType*>(segment.ends[0]);
    const bool firstIsEdgeTri = first != nullptr && first->glue != nullptr && first->glue->isEdgeTri;
    std::ostream& out = kerfErrorLog();
    out << "the  edge is " << static_cast<const void*>(segment.ends[0]) << ",  "
        << static_cast<const void*>(segment.ends[1]) << std::endl;
    out << "   " << (firstIsEdgeTri ? 1 : 0) << std::endl;
    out << "the   tri is " << static_cast<const void*>(&tri) << ": " << tri << std::endl;
    out << "other tri is " << static_cast<const void*>(segment.otherTri) << ": " << *segment.otherTri
        << std::endl;
    out << "coordinates for triangles" << std::endl;
    out << "the tri" << std::endl;
    for (const TopoVert* vertex : tri.vertices) {
        out << owner.quantizedPosition(vertex) << std::endl;
    }
    for (const TopoVert* vertex : segment.otherTri->vertices) {
        out << owner.quantizedPosition(vertex) << std::endl;
    }
    out << "degen count:" << degeneracyCount << std::endl;
    out << "exact count: " << exactCount << std::endl;
}

} // namespace

void TriangleProblem::setTriangle(IsctProblem& owner, TopoTri* t) {
    the_tri = t;
    for (int k = 0; k < 3; ++k) {
        origVerts[k] = owner.newOrigVert(t->vertices[k]);
    }
    for (int k = 0; k < 3; ++k) {
        // Corners are made first because each side takes two of them. Side k lies opposite corner
        // k: side 2 runs from corner 0 to corner 1.
        origEdges[k] = owner.newOrigEdge(t->edges[k], origVerts[(k + 1) % 3], origVerts[(k + 2) % 3]);
    }
}

void TriangleProblem::connectIsctEdge(IsctProblem& owner, IsctVertType* v, TopoTri* key) {
    for (IsctEdgeType* segment : isctEdges) {
        if (segment->otherTri == key) {
            // The second point towards key lands here. If P came first and then Q, P opened the
            // segment and Q becomes ends[1].
            segment->ends[1] = v;
            v->edges.pushBack(segment);
            return;
        }
    }
    IsctEdgeType* segment = owner.newIsctEdge(v, key);
    isctEdges.pushBack(segment);
}

IsctVertType* TriangleProblem::addPiercingPoint(IsctProblem& owner, TopoEdge* e, GluePointMarker* marker) {
    IsctVertType* v = owner.newIsctVert(e, the_tri, marker);
    v->onBoundary = false;
    isctVerts.pushBack(v);
    for (TopoTri* u : e->triangles) {
        connectIsctEdge(owner, v, u);
    }
    return v;
}

void TriangleProblem::addEdgeCrossing(IsctProblem& owner, TopoTri* t, TopoEdge* e, IsctVertType* v) {
    // This triangle needs a record of its own, since the point lies on its boundary and gets its
    // own edge links.
    IsctVertType* copy = owner.copyIsctVert(v);
    copy->onBoundary = true;
    isctVerts.pushBack(copy);
    for (OrigEdgeType* side : origEdges) {
        if (side->meshEdge == e) {
            side->interior.pushBack(copy);
            copy->edges.pushBack(side);
            break;
        }
    }
    connectIsctEdge(owner, copy, t);
}

void TriangleProblem::addTriplePoint(IsctProblem& owner, TopoTri* ta, TopoTri* tb, GluePointMarker* marker) {
    IsctVertType* v = owner.newIsctVert(the_tri, ta, tb, marker);
    v->onBoundary = false;
    isctVerts.pushBack(v);
    // No segment is created here, so those towards ta and tb must already exist for the point to
    // be linked. There is no break, as two different segments can match.
    for (IsctEdgeType* segment : isctEdges) {
        if (segment->otherTri == ta || segment->otherTri == tb) {
            segment->interior.pushBack(v);
            v->edges.pushBack(segment);
        }
    }
}

void TriangleProblem::closeOpenEdges(IsctProblem& owner) {
    for (IsctEdgeType* segment : isctEdges) {
        if (segment->ends[1] != nullptr) {
            continue;
        }
        // An intersection segment with one end found by the search ends where the two triangles meet in
        // a shared vertex.
        TopoVert* vert = commonVertex(the_tri, segment->otherTri);
        if (vert == nullptr) {
            // Logged before the check below, which throws on a null vertex.
            writeOpenSegment(owner, *segment, *the_tri);
        }
        KERF_ENSURE(vert);
        for (OrigVertType* corner : origVerts) {
            if (corner->meshVertex == vert) {
                // The end is this problem's corner record, not the mesh vertex, so the link can be
                // made in both directions.
                segment->ends[1] = corner;
                corner->edges.pushBack(segment);
                break;
            }
        }
    }
    KERF_ENSURE(isValid());
}

bool TriangleProblem::isValid() const {
    KERF_ENSURE(the_tri);
    return true;
}

} // namespace OrvikKerf
