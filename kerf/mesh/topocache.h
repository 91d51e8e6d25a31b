// TopoCache: the boolean engine's pointer-linked topology over one engine mesh, with one record per
// vertex (TopoVert), per undirected edge (TopoEdge) and per triangle (TopoTri), each linked to its
// neighbours. The intersection search and the retriangulation work on it (through a class derived
// from it), the boolean classification uses it to delete and flip triangles.
//
// - Construction builds the topology of the whole mesh. Preconditions, not checked: every corner is
//   below the vertex count and the three corners of a triangle are distinct (loadKerfMesh secures
//   both for records). Vertex `triangles` lists and edge `triangles` lists are in triangle index
//   order; edges are made in order of their lower end, then of first use, with the lower end first.
// - The pools own the records (enumerate the live ones with the pools' forEach, newest first); the
//   cache never owns the mesh, which must outlive it and must not be changed by others meanwhile.
//   Destroying the cache leaves the mesh as it is.
// - newVertex and newTriangle append a record to the mesh's list at once (a zero KerfVertex, a Tri
//   with zero corners and default data) and return a topology record whose `index` is its position;
//   the caller fills the mesh record and sets all links. newEdge returns an unlinked edge.
// - freeVertex, freeEdge, freeTriangle destroy one record and unlink nothing.
// - deleteTriangle unlinks a triangle, frees the edges and vertices no triangle uses any more, and
//   frees the triangle; the mesh record stays until the commit. Lists of the remaining records lose
//   their order where an entry is removed (the last entry takes its place).
// - flipTriangle reverses a triangle: swaps its vertices 0 and 1, its edges 0 and 1 (edge k stays
//   opposite vertex k) and the first two corners of its mesh record.
// - commitChanges writes the live triangles' vertices into their corners and compacts both mesh lists
//   to the live records, keeping their relative order, and renumbers the live records. It returns the
//   old-to-new maps (INVALID_INDEX for a removed record); callers may ignore them. The cache stays
//   usable; it can be committed any number of times.
// Invariants between operations: every pointer in a live record points to a live record; a live
// triangle is in the `triangles` list of each of its vertices and edges; a live edge is in the `edges`
// list of both ends; every live `index` is a valid position in the mesh's lists. Nothing is checked
// or reported. Records are zero when made (null pointers, empty lists).
#pragma once

#include "kerf/mesh/mesh.h"
#include "kerf/objectpool.h"
#include "kerf/shortvec.h"

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

namespace OrvikKerf {

struct TopoVert;
struct TopoEdge;
struct TopoTri;

struct TopoVert {
    std::uint32_t index = 0; // position in the mesh's vertices
    void* aux = nullptr;     // free for the running algorithm
    ShortVec<TopoTri*, 8> triangles;
    ShortVec<TopoEdge*, 8> edges;
};

struct TopoEdge {
    void* aux = nullptr;
    std::array<TopoVert*, 2> vertices{nullptr, nullptr};
    ShortVec<TopoTri*, 2> triangles; // every triangle with this edge as a side
};

struct TopoTri {
    std::uint32_t index = 0; // position in the mesh's triangles
    void* aux = nullptr;
    std::array<TopoVert*, 3> vertices{nullptr, nullptr, nullptr}; // in the order of the corners
    std::array<TopoEdge*, 3> edges{nullptr, nullptr, nullptr};    // edge k is opposite vertex k
};

// An edge while the topology is built: the higher-numbered end and the triangles along it.
struct TopoEdgePrototype {
    std::uint32_t otherVertex = 0;
    ShortVec<TopoTri*, 2> triangles;
};

// What a commit did to the mesh lists: the new position of every old position, INVALID_INDEX for a
// removed record.
struct TopoCommitMaps {
    std::vector<std::uint32_t> vertexMap;
    std::vector<std::uint32_t> triangleMap;
};

class TopoCache {
public:
    explicit TopoCache(KerfMesh& mesh);
    virtual ~TopoCache();

    TopoCache(const TopoCache&) = delete;
    TopoCache& operator=(const TopoCache&) = delete;

    TopoVert* newVertex();
    TopoEdge* newEdge();
    TopoTri* newTriangle();

    void freeVertex(TopoVert* vertex);
    void freeEdge(TopoEdge* edge);
    void freeTriangle(TopoTri* triangle);

    void deleteTriangle(TopoTri* triangle);
    void flipTriangle(TopoTri* triangle);

    TopoCommitMaps commitChanges();

    ObjectPool<TopoVert> vertexPool;
    ObjectPool<TopoEdge> edgePool;
    ObjectPool<TopoTri> trianglePool;
    KerfMesh* mesh;
};

// Diagnostic texts; a record's identity is its address as the stream writes a pointer. No line end.
//   vertex:   "ref(<index>) e(<n>):<edge>;...; t(<n>):<triangle>;...;"
//   edge:     "v(2):<vertex>(<index>);<vertex>(<index>); t(<n>):<triangle>;...;"
//   triangle: "ref(<index>) v(3):<vertex>(<index>);... e(3):<edge>;<edge>;<edge>;"
std::ostream& operator<<(std::ostream& out, const TopoVert& vertex);
std::ostream& operator<<(std::ostream& out, const TopoEdge& edge);
std::ostream& operator<<(std::ostream& out, const TopoTri& triangle);

} // namespace OrvikKerf
