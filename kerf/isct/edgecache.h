// EdgeCache: the topology edges between the vertices of the retriangulation's new triangles, made once
// per vertex pair (IsctProblem::retriangulateAll makes one cache for all triangle problems).
//
// - One short list of EdgeEntry per mesh vertex (sized to the mesh's vertex count when the cache is
//   made, new intersection vertices included), indexed by the lower vertex index of an edge; an entry
//   holds the higher index and the edge. No global map: the lists stay short.
// - getEdge(a, b): the edge between two topology vertices; on first request a new TopoEdge of the
//   owner with ends (a, b) in the order given, appended to the `edges` of a and of b.
// - triangleEdge(piece, k, parent): the edge for side k of a piece (the side opposite its vertex k,
//   from vertex (k + 1) mod 3 to vertex (k + 2) mod 3). A side between two corners of the parent is
//   the parent's own edge joining their vertices (none there fails the consistency check "e"); any
//   other side comes from getEdge.
// - findEdge(edge): the edge between the mesh vertices of a generic edge's two ends, or null; makes
//   nothing.
// Reports: the check "e" (source "kerf/isct/edgecache"), then KerfError.
#pragma once

#include "kerf/isct/isctrecords.h"
#include "kerf/mesh/topocache.h"
#include "kerf/shortvec.h"

#include <cstdint>
#include <vector>

namespace OrvikKerf {

class IsctProblem;

struct EdgeEntry {
    std::uint32_t otherVertex = 0; // the higher vertex index of the edge
    TopoEdge* edge = nullptr;
};

class EdgeCache {
public:
    // One empty list per vertex of the owner's mesh.
    explicit EdgeCache(IsctProblem& owner);

    EdgeCache(const EdgeCache&) = delete;
    EdgeCache& operator=(const EdgeCache&) = delete;

    TopoEdge* getEdge(TopoVert* a, TopoVert* b);
    TopoEdge* triangleEdge(const GenericTriType* piece, int k, const TopoTri* parent);
    TopoEdge* findEdge(const GenericEdgeType* edge) const;
    // The edge between two mesh vertices made through the cache, or null.
    TopoEdge* findEdge(const TopoVert* a, const TopoVert* b) const;

    IsctProblem* owner;
    std::vector<ShortVec<EdgeEntry, 8>> entries;
};

} // namespace OrvikKerf
