// Checks of an engine mesh as the surface of a solid, for the entry functions (kerf/kerf.h), which
// refuse operands that fail them: vertices no triangle uses, edges used by more than two triangles,
// faces listed twice, vertices where separate fans of triangles meet, open surfaces, contacts of the
// surface with itself, surfaces that enclose no positive volume and shells facing the wrong way.
//
// - dropUnusedVertices removes the vertices no triangle uses (keeping the others' order) and returns
//   the old index of every kept vertex, so that a caller can put them back.
// - SurfaceCheck builds a table of the mesh's edges once (linear time) and answers:
//   - nonManifoldFault: the first face whose three vertices an earlier face uses too (a face listed
//     twice; when the two run opposite ways, a two-sided sheet), else the first edge (by its lower,
//     then its higher vertex index) used by more than two triangles, else the first vertex whose
//     triangles do not form one fan (a disc or, on an open surface's rim, a half disc) joined along
//     their edges: two shells that use one vertex, or one shell pinched to itself there;
//   - closed: the closed-surface test of the engine mesh;
//   - selfContact: does a part of the surface touch or cross another part? Candidates are the pairs of
//     triangles whose boxes overlap (a uniform grid of cells names them); every edge is tested against
//     every such triangle that shares no vertex with it, each edge once (by the first triangle along
//     it). Each test is exact on the mesh's own coordinates (kerf/orientation.h, CGAL's exact
//     predicates where they lie in one plane): an edge that meets the triangle (crossing it, or
//     touching it on its boundary, also lying in its plane) is a contact. Two triangles that share an
//     edge and lie folded onto each other in one plane are a contact too. Triangles without area are
//     not tested as triangles (their edges are). The input coordinates decide, not their images on the
//     quantization grid: a sliver thinner than the grid resolves (left by an earlier boolean) is not
//     refused for what rounding does to it.
//   - volumeSign: the exact sign of the volume a closed surface encloses (positive for an outward
//     one), summed over its triangles exactly where the double sum cannot tell.
//   - shellFault: for a closed manifold surface that does not touch itself, the first shell (by its
//     first triangle; a shell is a set of triangles joined along edges) that faces the wrong way for
//     its place: a shell inside an even number of others (none included) must enclose a positive
//     volume, one inside an odd number a negative volume (a void). Its volume's sign is exact, and so
//     is the test whether it lies inside another shell: a ray from one of its vertices along +x,
//     moved sideways by an infinitesimal amount (so that it passes no edge or corner), crosses the
//     other shell an odd number of times. Only shells whose boxes contain its box are tried, found
//     through the box grid of selfContact (so many shells side by side cost about their number).
//
// The faults name a point: the midpoint of the edge, the centroid of the face, the point of contact
// (rounded to doubles), the pinched vertex, or the first corner of the shell's first triangle. Nothing here
// reports or throws beyond std::bad_alloc.
#pragma once

#include "kerf/mesh/mesh.h"
#include "kerf/vec3.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace OrvikKerf {

// A fault of a surface: what it is and where. A plain value (nothing allocated).
struct SurfaceFault {
    enum class Kind {
        FaceListedTwice,     // two faces on the same vertices, running the same way
        TwoSidedSheet,       // two faces on the same vertices, running opposite ways
        CrowdedEdge,         // an edge used by more than two triangles (`triangles` of them)
        FoldedNeighbours,    // two triangles along an edge folded onto each other in one plane
        EdgeMeetsTriangle,   // an edge meeting a triangle it shares no vertex with
        EdgeInTrianglePlane, // such an edge lying in the triangle's plane
        PinchedVertex,       // a vertex where `count` separate fans of triangles meet
        OutwardShellInside,  // an outward shell inside an odd number (`count`) of other shells
        InwardShellOutside,  // an inward shell inside an even number (`count`) of other shells
        FlatShell,           // a closed shell enclosing no volume
    };
    Kind kind = Kind::EdgeMeetsTriangle;
    std::size_t count = 0; // the triangles of a crowded edge, the fans of a pinched vertex, the shells
                           // around a shell facing the wrong way
    Vec3<double> point;
};

// The fault in words: "a face listed twice", "a face listed twice, once each way (a two-sided sheet)",
// "an edge used by 3 triangles", "two triangles folded onto each other", "an edge meeting a triangle",
// "an edge meeting a triangle in its plane", "a vertex joining 2 separate fans of triangles", "an
// outward shell inside 1 other shell (a void must face inward)", "an inward shell inside no other
// shell (a solid must face outward)", "a closed shell enclosing no volume".
std::string faultText(const SurfaceFault& fault);

// Removes the vertices no triangle uses; returns, for every kept vertex, its index before.
std::vector<std::uint32_t> dropUnusedVertices(KerfMesh& mesh);

// The checks of one mesh, over a table of its edges built once. The mesh must outlive the check and
// must not change meanwhile. Pure: touches no engine state (no grid, no generator, no report).
class SurfaceCheck {
public:
    explicit SurfaceCheck(const KerfMesh& mesh);

    // The first face listed twice, else the first edge used by more than two triangles, else the first
    // vertex where separate fans of triangles meet; nullopt for none.
    std::optional<SurfaceFault> nonManifoldFault() const;

    // True when every edge is run as often one way as the other (Mesh::isClosedSurface).
    bool closed() const;

    // The first contact of the surface with itself (selfContact in this header's opening list); nullopt
    // for none.
    std::optional<SurfaceFault> selfContact() const;

    // +1, -1 or 0: the exact sign of the volume the surface encloses, for a closed surface.
    int volumeSign() const;

    // The first shell facing the wrong way for its place among the others (shellFault in this header's
    // opening list); nullopt for none. The surface must be closed and manifold (no fault of
    // nonManifoldFault) and must not touch itself (no selfContact): then every shell lies wholly inside
    // or wholly outside every other.
    std::optional<SurfaceFault> shellFault() const;

private:
    // A triangle's side as seen from the edge's lower end.
    struct Side {
        std::uint32_t higher;   // the edge's higher end
        std::uint32_t triangle; // the triangle
        bool forward;           // the triangle runs from the lower end to the higher
    };

    // Calls action(lower, higher, begin, end) for every edge, with the range of its sides, until it
    // returns false.
    template <class Action>
    void forEachEdge(Action action) const;

    // The first vertex where separate fans of triangles meet, for a surface whose edges have at most two
    // triangles; nullopt for none.
    std::optional<SurfaceFault> pinchedVertex() const;

    // Per triangle, the index of its shell; shells numbered in the order of their first triangles.
    std::vector<std::uint32_t> shellOfTriangles() const;

    const KerfMesh& m_mesh;
    std::vector<std::uint32_t> m_first; // per vertex: where its sides (as the lower end) begin
    std::vector<Side> m_sides;          // grouped by lower end, each group by (higher end, triangle)
};

// The point as the faults write it: "(x, y, z)" with 9 significant digits.
std::string pointText(const Vec3<double>& point);

} // namespace OrvikKerf
