// The edge graph of an engine mesh built once and then only read, in three flat lists: the entries
// of buildEdgeGraph (kerf/mesh/edgegraph.h) in the same order, each with the same triangles in the
// same order and a value of the user's edge-data type E, in about a third of its memory (no per-vertex
// pool items, no per-entry triangle lists).
//
// - For every vertex, one entry per neighbour, in the order the triangles (list order, each adding
//   the pairs (a, b), (b, a), (a, c), (c, a), (b, c), (c, b) of its corners a, b, c) first reach it; an
//   entry's triangles in triangle index order. An undirected edge {i, j} owns two entries, one in the
//   list of i and one in the list of j.
// - A new entry's edgeData is value-initialised; no entry is added after the build.
// - entry(i, j) is the first entry of i's list whose otherVertex is j; where there is none, an empty
//   entry of value-initialised edgeData and no triangles, the same for every such lookup, which the
//   user must not change. Vertex indices are not checked.
// - forEachEdge visits every entry, vertex by vertex in index order, each list in order; the action
//   may change edgeData.
// Nothing here reports or throws beyond std::bad_alloc.
#pragma once

#include "kerf/mesh/mesh.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace OrvikKerf {

template <class E>
class PackedEdgeGraph {
public:
    struct Entry {
        std::uint32_t otherVertex = 0;
        std::uint32_t firstTriangle = 0; // in the graph's triangle list; the next entry's marks the end
        E edgeData{};
    };

    // A range of a contiguous list: size, indexing, iteration.
    template <class Item>
    class Range {
    public:
        Range(Item* begin, Item* end) : m_begin(begin), m_end(end) {}
        std::size_t size() const { return static_cast<std::size_t>(m_end - m_begin); }
        Item& operator[](std::size_t k) const { return m_begin[k]; }
        Item* begin() const { return m_begin; }
        Item* end() const { return m_end; }

    private:
        Item* m_begin;
        Item* m_end;
    };

    PackedEdgeGraph() = default;

    template <class V, class T>
    explicit PackedEdgeGraph(const Mesh<V, T>& mesh) {
        const std::size_t vertexCount = mesh.vertices.size();
        // Every triangle adds two pairs from each corner: a vertex's pairs, in the order the triangles
        // add them, take the places of its entries' triangles. A pair's other vertex is not kept: the
        // pairs a triangle adds to a vertex are next to each other, and the triangle gives them again.
        std::vector<std::uint32_t> start(vertexCount + 1, 0);
        for (const auto& tri : mesh.triangles) {
            for (const std::uint32_t c : tri.corners) {
                start[c + 1] += 2;
            }
        }
        for (std::size_t v = 0; v < vertexCount; ++v) {
            start[v + 1] += start[v];
        }
        const std::uint32_t pairCount = start[vertexCount];
        m_triangles.resize(pairCount);
        {
            std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
            for (std::uint32_t t = 0; t < mesh.triangles.size(); ++t) {
                for (const auto& pair : pairsOf(mesh.triangles[t].corners)) {
                    m_triangles[fill[pair[0]]++] = t;
                }
            }
        }
        // Each vertex's entries in the order its pairs first reach the neighbour, then its triangles
        // grouped by entry, each group in the pairs' order.
        m_firstEntry.resize(vertexCount + 1);
        m_entries.reserve(pairCount / 2 + 1);
        std::vector<std::uint32_t> entryOf;
        std::vector<std::uint32_t> pairTriangles;
        std::vector<std::uint32_t> cursor;
        for (std::size_t v = 0; v < vertexCount; ++v) {
            const auto first = static_cast<std::uint32_t>(m_entries.size());
            m_firstEntry[v] = first;
            entryOf.clear();
            for (std::uint32_t p = start[v]; p < start[v + 1];) {
                // The run of pairs triangle m_triangles[p] added to v, in the order it added them.
                for (const auto& pair : pairsOf(mesh.triangles[m_triangles[p]].corners)) {
                    if (pair[0] != v) {
                        continue;
                    }
                    std::uint32_t e = first;
                    while (e < m_entries.size() && m_entries[e].otherVertex != pair[1]) {
                        ++e;
                    }
                    if (e == m_entries.size()) {
                        Entry entry;
                        entry.otherVertex = pair[1];
                        m_entries.push_back(entry);
                    }
                    ++m_entries[e].firstTriangle; // a count until the places are known
                    entryOf.push_back(e);
                    ++p;
                }
            }
            std::uint32_t place = start[v];
            for (std::size_t e = first; e < m_entries.size(); ++e) {
                const std::uint32_t count = m_entries[e].firstTriangle;
                m_entries[e].firstTriangle = place;
                place += count;
            }
            pairTriangles.assign(m_triangles.begin() + start[v], m_triangles.begin() + start[v + 1]);
            cursor.clear();
            for (std::size_t e = first; e < m_entries.size(); ++e) {
                cursor.push_back(m_entries[e].firstTriangle);
            }
            for (std::size_t k = 0; k < pairTriangles.size(); ++k) {
                m_triangles[cursor[entryOf[k] - first]++] = pairTriangles[k];
            }
        }
        m_firstEntry[vertexCount] = static_cast<std::uint32_t>(m_entries.size());
        Entry end;
        end.firstTriangle = pairCount;
        m_entries.push_back(end); // for a closed mesh within the room reserved (two triangles an edge)
    }

    // The number of vertices.
    std::size_t size() const { return m_firstEntry.empty() ? 0 : m_firstEntry.size() - 1; }

    // The entries of vertex v, in order.
    Range<Entry> operator[](std::uint32_t v) {
        return {m_entries.data() + m_firstEntry[v], m_entries.data() + m_firstEntry[v + 1]};
    }
    Range<const Entry> operator[](std::uint32_t v) const {
        return {m_entries.data() + m_firstEntry[v], m_entries.data() + m_firstEntry[v + 1]};
    }

    // The entry (i, j), or the empty entry where there is none.
    Entry& entry(std::uint32_t i, std::uint32_t j) {
        for (std::uint32_t e = m_firstEntry[i]; e < m_firstEntry[i + 1]; ++e) {
            if (m_entries[e].otherVertex == j) {
                return m_entries[e];
            }
        }
        return m_missing;
    }

    // The triangles along an entry of this graph, in index order.
    Range<const std::uint32_t> triangles(const Entry& entry) const {
        if (&entry == &m_missing) {
            return {nullptr, nullptr};
        }
        return {m_triangles.data() + entry.firstTriangle, m_triangles.data() + (&entry + 1)->firstTriangle};
    }

private:
    // The pairs a triangle of corners c adds, in the order it adds them.
    static std::array<std::array<std::uint32_t, 2>, 6> pairsOf(const std::array<std::uint32_t, 3>& c) {
        return {{{c[0], c[1]}, {c[1], c[0]}, {c[0], c[2]}, {c[2], c[0]}, {c[1], c[2]}, {c[2], c[1]}}};
    }

    std::vector<std::uint32_t> m_firstEntry; // per vertex, and the end
    std::vector<Entry> m_entries;            // and a last one marking the end of the triangles
    std::vector<std::uint32_t> m_triangles;
    Entry m_missing;
};

// Calls action(i, otherVertex, entry) for every entry, vertex by vertex, each list in order.
template <class E, class Action>
void forEachEdge(PackedEdgeGraph<E>& graph, Action&& action) {
    for (std::uint32_t i = 0; i < graph.size(); ++i) {
        for (typename PackedEdgeGraph<E>::Entry& entry : graph[i]) {
            action(i, entry.otherVertex, entry);
        }
    }
}

template <class E, class Action>
void forEachEdge(const PackedEdgeGraph<E>& graph, Action&& action) {
    for (std::uint32_t i = 0; i < graph.size(); ++i) {
        for (const typename PackedEdgeGraph<E>::Entry& entry : graph[i]) {
            action(i, entry.otherVertex, entry);
        }
    }
}

} // namespace OrvikKerf
