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
//
// The retriangulation of the triangle (IsctProblem::retriangulateAll):
// - inPlaneGraph(owner): the planar straight-line graph of the triangle in its own plane. Points: the
//   three corners in corner order, then the intersection points in list order; each point's
//   `localIndex` is its number. Segments: the sides 0, 1, 2, then the intersection segments in list
//   order, each split at its interior points (splitEdge); each resulting edge's `localIndex` is its
//   number. The problem's slot of every side and segment is cleared (set to null), since splitting
//   releases the record. Projection: along the axis n of the largest component of the normal
//   cross(corner 1 - corner 0, corner 2 - corner 0) (ties to the lower axis), a point is
//   (p[(n + 1) mod 3], s * p[(n + 2) mod 3]) with s = -1 when the normal's component n is negative,
//   else +1, so that the triangle runs counter-clockwise. Markers: 1 for points and edges on the
//   triangle's boundary, 0 inside.
// - triangulateInPlane(owner): triangulates that graph (triangulatePlanarGraph) and makes one piece
//   (owner.newGenericTri) per output triangle, in output order, with the output's corner order: every
//   piece keeps the triangle's orientation. When the output's point count differs from the input's
//   (two segments cross, a point was merged or is missing), the graph and the output triangles are
//   written to standard output and the consistency check "out.numberofpoints == in.numberofpoints"
//   fails (report, then KerfError).
// - splitEdge(owner, g, list): appends to list g itself when no point lies inside it, else the chain
//   of split edges from its first end through its interior points (sorted along the axis on which the
//   edge runs farthest, from the first end on; equal keys in the order the points were added) to its
//   second end, each with g's `onBoundary`; then g is released (owner.releaseEdge).
// The owner is the IsctProblem whose pools hold the records.
#pragma once

#include "kerf/isct/isctrecords.h"
#include "kerf/isct/planartriangulation.h"
#include "kerf/mesh/topocache.h"
#include "kerf/shortvec.h"

#include <array>
#include <utility>
#include <vector>

namespace OrvikKerf {

class IsctProblem;

// The planar straight-line graph of one triangle problem: its points and edges and their projection.
struct InPlaneGraph {
    ShortVec<GenericVertType*, 7> points;
    ShortVec<GenericEdgeType*, 8> segments;
    TriangulateIO in;
    // The projection: point p becomes (p[(axis + 1) mod 3], mirror * p[(axis + 2) mod 3]).
    int axis = 2;
    double mirror = 1.0;
    // The split between two operands: which sides of the triangle each point lies on (bit k: side k).
    std::vector<unsigned> sides;
};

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
    // The split between two operands: the graph's edges that are not sides between two corners, which
    // the pieces must have as edges.
    std::vector<std::pair<GenericVertType*, GenericVertType*>> constraints;

    void setTriangle(IsctProblem& owner, TopoTri* t);
    // The first segment towards key gets v as its second end; with none, a new segment starts at v.
    void connectIsctEdge(IsctProblem& owner, IsctVertType* v, TopoTri* key);
    IsctVertType* addPiercingPoint(IsctProblem& owner, TopoEdge* e, GluePointMarker* marker);
    void addEdgeCrossing(IsctProblem& owner, TopoTri* t, TopoEdge* e, IsctVertType* v);
    void addTriplePoint(IsctProblem& owner, TopoTri* ta, TopoTri* tb, GluePointMarker* marker);
    void closeOpenEdges(IsctProblem& owner);
    bool isValid() const;

    InPlaneGraph inPlaneGraph(IsctProblem& owner);
    // The graph of the split between two operands: points taken once per vertex they become (rounded
    // points that coincide, points on a corner), every side a chain through its points in their exact
    // order, the segments without those of no length, twice made, or along a side.
    InPlaneGraph operandGraph(IsctProblem& owner);
    void triangulateInPlane(IsctProblem& owner);
    void splitEdge(IsctProblem& owner, GenericEdgeType* g, ShortVec<GenericEdgeType*, 8>& list);
};

} // namespace OrvikKerf
