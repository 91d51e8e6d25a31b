// The boolean engine's own triangle mesh Mesh<V, T> (instantiated as Mesh<KerfVertex, KerfTriangle>)
// and its flat form FlatMesh<V, T>, the intermediate form through which exchange records are loaded
// and stored. Nothing here shares code or meaning with the mesh library's OrvikMesh::Mesh.
//
// - A mesh is two lists: `vertices` (V records) and `triangles` (Tri records: the triangle's data,
//   then `corners`, three indices into `vertices` in orientation order, counter-clockwise seen from
//   outside for an outward surface). The lists are public; whoever changes them keeps the corners in
//   range. The four remeshing settings are carried along and serve no operation.
// - Copying a mesh (construction) copies settings and lists; assignment replaces the lists only and
//   keeps the settings. Moving does the same without copying the records.
// - appendDisjoint appends another mesh (possibly this one) with its corners shifted past this mesh's
//   vertices; nothing tests the two for contact.
// - isClosedSurface: every edge is run along equally often in both directions. A mesh without
//   triangles is closed by that rule.
// - forEachTriangle(mesh, action) calls action(triangleData, vertex of corner 0, of corner 1, of
//   corner 2) for every triangle in list order (references into the mesh; the action must not add
//   vertices or triangles).
// - hasSelfIntersections: does an edge of the mesh cross one of its triangles (kerf/isct/isctproblem).
// - splitAtIntersections: splits the triangles along every intersection curve (kerf/isct/retriangulation).
// - unionWith, differenceWith, intersectionWith, xorWith, differencePairWith: the boolean operations
//   with their nested BoolProblem (kerf/mesh/boolproblem).
// Member bodies live in mesh.cpp, instantiated there for Mesh<KerfVertex, KerfTriangle>; the members
// of the intersection search live in kerf/isct/isctproblem.cpp and kerf/isct/retriangulation.cpp,
// those of the boolean operations in kerf/mesh/boolproblem.cpp, each instantiated there.
// Apart from hasSelfIntersections, splitAtIntersections and the boolean operations (reports and
// KerfError as their comments say), nothing here reports or throws beyond std::bad_alloc.
#pragma once

#include "kerf/mesh/meshdata.h"

#include <array>
#include <cstdint>
#include <vector>

namespace OrvikKerf {

// The index that marks a removed record in renumbering maps (all 32 bits set).
inline constexpr std::uint32_t INVALID_INDEX = 4294967295u;

template <class V, class T>
struct FlatMesh {
    struct Triangle {
        std::array<std::uint32_t, 3> corners{0, 0, 0};
        T triangleData{};
    };

    std::vector<V> vertices;
    std::vector<Triangle> triangles;
};

using FlatKerfMesh = FlatMesh<KerfVertex, KerfTriangle>;

// How the boolean split rounds its new points: each to the nearest doubles (Nearest), or so and then,
// where rounded pieces cross, some new points to the other double next to their exact coordinates
// (MendCrossings: the split then searches all its pieces for crossings, which costs about as much as
// the result's own check).
enum class SplitRounding { Nearest, MendCrossings };

template <class V, class T>
class Mesh {
public:
    struct Tri {
        T triangleData{};
        std::array<std::uint32_t, 3> corners{0, 0, 0};
    };

    // The boolean classification of two operands (kerf/mesh/boolproblem.h).
    class BoolProblem;

    // Settings at their defaults, no triangles, no vertices.
    Mesh();
    // Copies the vertices; each flat triangle becomes a Tri with the flat triangle's data and indices.
    // The indices are not checked.
    explicit Mesh(const FlatMesh<V, T>& flat);
    Mesh(const Mesh& other);
    Mesh(Mesh&& other) noexcept;
    // Replace `triangles` and `vertices` by the other's; the settings stay.
    Mesh& operator=(const Mesh& other);
    Mesh& operator=(Mesh&& other) noexcept;
    virtual ~Mesh();

    // The mesh in flat form: vertices copied, each triangle's data and corners.
    FlatMesh<V, T> flatCopy() const;

    // Appends copies of the other's vertices and triangles, adding this mesh's former vertex count to
    // every appended corner; triangle data is copied unchanged. other may be this mesh.
    void appendDisjoint(const Mesh& other);

    // Boolean operations with another closed, outward mesh (kerf/mesh/boolproblem.h): this mesh
    // becomes this ∪ other, this − other, this ∩ other or the symmetric difference. other is taken in
    // and left empty (no vertex, no triangle): the operation holds one copy of it, not two. `rounding`
    // says whether the split searches its pieces for crossings the rounding of new points made and
    // mends them (SplitRounding, above).
    void unionWith(Mesh& other, SplitRounding rounding = SplitRounding::MendCrossings);
    void differenceWith(Mesh& other, SplitRounding rounding = SplitRounding::MendCrossings);
    void intersectionWith(Mesh& other, SplitRounding rounding = SplitRounding::MendCrossings);
    void xorWith(Mesh& other, SplitRounding rounding = SplitRounding::MendCrossings);
    // This mesh becomes this − other, and other becomes its own surface split along the intersection
    // curve (every triangle of it kept, none flipped); the two share the curve's points bit for bit.
    void differencePairWith(Mesh& other, SplitRounding rounding = SplitRounding::MendCrossings);

    // True when, for every pair of vertices (i, j), as many triangles run along i->j as along j->i.
    bool isClosedSurface() const;

    // True when an edge of the mesh crosses one of its triangles (or a degeneracy is met on the
    // quantized positions; then a line says the answer may be spurious). The mesh is not changed.
    bool hasSelfIntersections();

    // Finds every intersection between the triangles (the search of kerf/isct/isctproblem.h), splits
    // every intersected triangle into pieces along the intersection curves and writes the result into
    // the lists: afterwards no two triangles cross, every intersection curve runs along edges, each
    // distinct intersection point is one new vertex (appended after the old ones), the vertices that
    // existed keep their positions and order, and each split triangle is replaced by its pieces (with
    // its orientation and triangle data), the surviving triangles keeping their relative order before
    // the pieces. A mesh that meets nothing is left as it was. On failure (KerfError from the search or
    // the retriangulation) the lists are left as they were.
    // `betweenOperands`: the mesh holds the two operands of a boolean (bit 0 of boolFlags), and only
    // where one operand meets the other is split, exactly (splitBetweenOperands, kerf/isct): the
    // new vertices lie on the input faces to one rounding, exact contacts become shared vertices and
    // edges, and where the operands overlap in a plane they get coincident pieces. A second-operand
    // vertex at the place of a first-operand vertex is dropped for it. Triangles without area are
    // refused.
    // `vertexMap`, when given, receives for every vertex that existed before the split its index
    // afterwards (a dropped vertex: the index of the vertex it was dropped for). The vertices that stay
    // keep their positions and order, before the new ones.
    void splitAtIntersections(bool betweenOperands = false, std::vector<std::uint32_t>* vertexMap = nullptr);

    // Remeshing settings (not used by any engine operation).
    double maxEdgeLength = 1.0;
    double minEdgeLength = 0.3;
    double minAngle = 5.0;
    double maxAngle = 170.0;

    std::vector<Tri> triangles;
    std::vector<V> vertices;
};

extern template class Mesh<KerfVertex, KerfTriangle>;

using KerfMesh = Mesh<KerfVertex, KerfTriangle>;

// Calls action(triangleData, v0, v1, v2) for every triangle in list order, with the vertex records of
// its three corners.
template <class V, class T, class Action>
void forEachTriangle(Mesh<V, T>& mesh, Action&& action) {
    for (auto& tri : mesh.triangles) {
        action(tri.triangleData, mesh.vertices[tri.corners[0]], mesh.vertices[tri.corners[1]],
               mesh.vertices[tri.corners[2]]);
    }
}

template <class V, class T, class Action>
void forEachTriangle(const Mesh<V, T>& mesh, Action&& action) {
    for (const auto& tri : mesh.triangles) {
        action(tri.triangleData, mesh.vertices[tri.corners[0]], mesh.vertices[tri.corners[1]],
               mesh.vertices[tri.corners[2]]);
    }
}

} // namespace OrvikKerf
