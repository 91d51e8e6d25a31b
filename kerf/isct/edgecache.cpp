/*
 * Gives pieces whose sides join the same two vertices one shared TopoEdge. A pair is keyed by its
 * lower vertex index, whose list is then scanned for the higher one. Sides between parent corners
 * bypass that table, while the find methods only read it.
 */
#include "kerf/isct/edgecache.h"

#include "kerf/isct/isctproblem.h"
#include "kerf/report.h"

#include <algorithm>

namespace OrvikKerf {

namespace {

bool isCorner(const GenericVertType* v) {
    return dynamic_cast<const OrigVertType*>(v) != nullptr;
}

} // namespace

// The table never grows here, so vertex indices passed in later must stay below this size.
EdgeCache::EdgeCache(IsctProblem& problem) : owner(&problem), entries(problem.mesh->vertices.size()) {}

// Argument order matters only on the first request: vertices 7 and 3 are filed in entries[3] under
// 7, and a later call with 3 and 7 returns the edge still running from 7 to 3.
TopoEdge* EdgeCache::getEdge(TopoVert* a, TopoVert* b) {
    const std::uint32_t i = std::min(a->index, b->index);
    const std::uint32_t j = std::max(a->index, b->index);
    ShortVec<EdgeEntry, 8>& list = entries[i];
    for (const EdgeEntry& entry : list) {
        if (entry.otherVertex == j) {
            return entry.edge;
        }
    }
    TopoEdge* edge = owner->newEdge();
    edge->vertices = {a, b};
    a->edges.pushBack(edge);
    b->edges.pushBack(edge);
    list.pushBack(EdgeEntry{j, edge});
    return edge;
}

TopoEdge* EdgeCache::triangleEdge(const GenericTriType* piece, int k, const TopoTri* parent) {
    const GenericVertType* a = piece->vertices[(k + 1) % 3];
    const GenericVertType* b = piece->vertices[(k + 2) % 3];
    if (isCorner(a) && isCorner(b)) {
        // A side between two corners is the parent's own edge: edge c joins its vertices (c + 1) mod 3
        // and (c + 2) mod 3.
        TopoEdge* found = nullptr;
        for (int c = 0; c < 3 && found == nullptr; ++c) {
            const TopoVert* u = parent->vertices[(c + 1) % 3];
            const TopoVert* w = parent->vertices[(c + 2) % 3];
            // Both directions are tried because a piece may run along the side opposite to the
            // parent.
            if ((u == a->meshVertex && w == b->meshVertex) || (u == b->meshVertex && w == a->meshVertex)) {
                // The edge is not entered in the table, so this path alone does not make it
                // visible to findEdge.
                found = parent->edges[c];
            }
        }
        KERF_ENSURE_TEXT(found != nullptr, "e");
        return found;
    }
    return getEdge(a->meshVertex, b->meshVertex);
}

// An end without a mesh vertex gives null, like an absent pair.
TopoEdge* EdgeCache::findEdge(const GenericEdgeType* edge) const {
    return findEdge(edge->ends[0] != nullptr ? edge->ends[0]->meshVertex : nullptr,
                    edge->ends[1] != nullptr ? edge->ends[1]->meshVertex : nullptr);
}

TopoEdge* EdgeCache::findEdge(const TopoVert* a, const TopoVert* b) const {
    if (a == nullptr || b == nullptr) {
        return nullptr;
    }
    const std::uint32_t i = std::min(a->index, b->index);
    const std::uint32_t j = std::max(a->index, b->index);
    for (const EdgeEntry& entry : entries[i]) {
        if (entry.otherVertex == j) {
            return entry.edge;
        }
    }
    return nullptr;
}

} // namespace OrvikKerf
