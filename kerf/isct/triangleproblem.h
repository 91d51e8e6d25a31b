// TriangleProblem: what the intersection search learns about one intersected triangle, the input of its
// retriangulation. Made by IsctProblem::triangleProblemOf for every triangle that takes part in an
// intersection, and kept in the problem's pool.
//
// - setTriangle(owner, t) makes the three corners (corner k stands for vertex k of t) and the three sides
//   (side k is t's edge k, from corner (k + 1) mod 3 to corner (k + 2) mod 3).
// - addPiercingPoint(owner, e, marker): edge e pierces this triangle. A new intersection point inside the
//   triangle, and one segment towards each triangle along e (opened or completed).
// - addEdgeCrossing(owner, t, e, v): this triangle's side e pierces triangle t at v. A copy of v on the
//   side (in the side's interior) and the segment towards t (opened or completed).
// - addTriplePoint(owner, ta, tb, marker): this triangle, ta and tb meet in one point. A new point inside
//   the triangle, in the interior of the segments towards ta and towards tb.
// - closeOpenEdges(owner): after a successful search, every segment still open ends in the vertex this
//   triangle shares with the other triangle. When there is none, a diagnostic block is written to
//   standard output and the consistency check "vert" fails (report, then KerfError); then the check
//   "isValid()" runs.
// - isValid(): the check "the_tri" (the problem has its triangle); true.
// The owner is the IsctProblem whose pools hold the records.
#pragma once

#include "kerf/isct/isctrecords.h"
#include "kerf/mesh/topocache.h"
#include "kerf/shortvec.h"

#include <array>

namespace OrvikKerf {

class IsctProblem;

struct TriangleProblem {
    TopoTri* the_tri = nullptr;
    // Corner k stands for vertex k of the triangle.
    std::array<OrigVertType*, 3> origVerts{nullptr, nullptr, nullptr};
    // Side k is the triangle's edge k, from corner (k + 1) mod 3 to corner (k + 2) mod 3.
    std::array<OrigEdgeType*, 3> origEdges{nullptr, nullptr, nullptr};
    // The intersection points of this triangle, in the order they were added.
    ShortVec<IsctVertType*, 4> isctVerts;
    // The intersection segments, at most one per other triangle, in the order they were made.
    ShortVec<IsctEdgeType*, 2> isctEdges;
    // The triangles of the retriangulation.
    ShortVec<GenericTriType*, 8> pieces;

    void setTriangle(IsctProblem& owner, TopoTri* t);
    // The first segment towards key gets v as its second end; with none, a new segment starts at v.
    void connectIsctEdge(IsctProblem& owner, IsctVertType* v, TopoTri* key);
    IsctVertType* addPiercingPoint(IsctProblem& owner, TopoEdge* e, GluePointMarker* marker);
    void addEdgeCrossing(IsctProblem& owner, TopoTri* t, TopoEdge* e, IsctVertType* v);
    void addTriplePoint(IsctProblem& owner, TopoTri* ta, TopoTri* tb, GluePointMarker* marker);
    void closeOpenEdges(IsctProblem& owner);
    bool isValid() const;
};

} // namespace OrvikKerf
