// The edge graph of an engine mesh: for every vertex a short list of entries, one per neighbour,
// each listing the triangles along that edge and carrying a value of the user's edge-data type E
// (an int counter for the closed-surface test, the classification's own record for the booleans).
//
// - An undirected edge {i, j} owns two entries, one in the list of i (otherVertex j) and one in the
//   list of j (otherVertex i); both list the same triangles, in triangle index order.
// - A new entry has no triangles and a value-initialised edgeData; every user sets edgeData on all
//   entries before reading it.
// - Lists keep room for 8 entries before they grow and are scanned linearly; no hashing.
// - edgeEntry returns a reference into the list of i: it stays valid until the next entry is added to
//   that list. Vertex indices are not checked (i must be below the graph's size).
// - forEachEdge visits every entry, vertex by vertex in index order, each list in order; the action
//   may change edgeData but must not add entries.
// Nothing here reports or throws beyond std::bad_alloc.
#pragma once

#include "kerf/mesh/mesh.h"
#include "kerf/shortvec.h"

#include <cstdint>
#include <vector>

namespace OrvikKerf {

template <class E>
struct EGraphEntry {
    std::uint32_t otherVertex = 0;
    ShortVec<std::uint32_t, 2> triangleIds;
    E edgeData{};
};

template <class E>
using EdgeGraph = std::vector<ShortVec<EGraphEntry<E>, 8>>;

// The entry (i, j): the first entry of i's list whose otherVertex is j, appended when there is none.
template <class E>
EGraphEntry<E>& edgeEntry(EdgeGraph<E>& graph, std::uint32_t i, std::uint32_t j) {
    auto& list = graph[i];
    for (EGraphEntry<E>& entry : list) {
        if (entry.otherVertex == j) {
            return entry;
        }
    }
    EGraphEntry<E> entry;
    entry.otherVertex = j;
    return list.pushBack(entry);
}

// One list per vertex; every triangle t (list order) with corners (a, b, c) is added to the entries
// (a, b), (b, a), (a, c), (c, a), (b, c) and (c, b), in this order.
template <class E, class V, class T>
EdgeGraph<E> buildEdgeGraph(const Mesh<V, T>& mesh) {
    EdgeGraph<E> graph(mesh.vertices.size());
    for (std::uint32_t t = 0; t < mesh.triangles.size(); ++t) {
        const auto& c = mesh.triangles[t].corners;
        const std::uint32_t pairs[6][2] = {{c[0], c[1]}, {c[1], c[0]}, {c[0], c[2]},
                                           {c[2], c[0]}, {c[1], c[2]}, {c[2], c[1]}};
        for (const auto& pair : pairs) {
            edgeEntry(graph, pair[0], pair[1]).triangleIds.pushBack(t);
        }
    }
    return graph;
}

// Calls action(i, otherVertex, entry) for every entry, vertex by vertex, each list in order.
template <class E, class Action>
void forEachEdge(EdgeGraph<E>& graph, Action&& action) {
    for (std::uint32_t i = 0; i < graph.size(); ++i) {
        for (EGraphEntry<E>& entry : graph[i]) {
            action(i, entry.otherVertex, entry);
        }
    }
}

template <class E, class Action>
void forEachEdge(const EdgeGraph<E>& graph, Action&& action) {
    for (std::uint32_t i = 0; i < graph.size(); ++i) {
        for (const EGraphEntry<E>& entry : graph[i]) {
            action(i, entry.otherVertex, entry);
        }
    }
}

} // namespace OrvikKerf
