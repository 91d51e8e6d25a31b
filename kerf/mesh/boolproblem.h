// The boolean classification of the engine: BoolProblem (nested in Mesh<KerfVertex, KerfTriangle>)
// turns two closed, outward engine meshes into the result of a boolean operation, with its edge
// record BoolEdata, the per-triangle answer TriCode and the five classifiers of the operations.
//
// How an operation runs (Mesh::unionWith, differenceWith, intersectionWith, xorWith,
// differencePairWith are thin drivers around it):
// - prepare(other) marks every triangle of this mesh as operand 0 and every triangle of other as
//   operand 1 (bit 0 of boolFlags) and appends other onto this mesh, taking the vertices of the two
//   at identical coordinates as one where their triangles coincide (glueCoincidentVertices, below). It then
//   splits the merged mesh exactly where the operands meet (Mesh::splitAtIntersections(true); the operands
//   are solids, which do not cross themselves) and marks every triangle (markSplitMesh). other is left
//   empty: its lists are released once the merged mesh holds its triangles.
// - applyTriangleCodes(classifier) keeps, deletes or flips every triangle as the classifier says for
//   its boolFlags, on the mesh lists: kept and flipped triangles in order; a vertex leaves with its
//   last triangle (one no triangle used stays).
//
// boolFlags: bit 0 the operand; bit 1 inside the other operand; bit 2 (BOOL_ON_SAME) or bit 3
// (BOOL_ON_OPPOSITE) set when the triangle lies on a triangle of the other operand, which faces the
// same or the opposite way. Read as a number without bits 2 and 3: 0 first operand outside the
// second, 1 second operand outside the first, 2 first operand inside the second, 3 second operand
// inside the first.
//
// The marking (markSplitMesh):
// - The edge graph with BoolEdata: isIntersection, the triangles along the edge do not all carry the
//   same boolFlags; operandsCross, whether the operands pass through each other there or only touch
//   (the split keeps exact contacts: an edge of one lying in a face of the other), decided exactly on
//   each triangle's own exact corners as the split built it (cornerPoints: the exact point of the
//   marker its problem took for each new corner, which may differ from triangle to triangle where
//   distinct exact points rounded to one vertex), as rounding alone can turn a crossing at a small
//   angle into a touch.
// - Coincident triangles: a triangle of one operand and a triangle of the other with the same three
//   vertices lie on each other. Whether they face the same way is read from their corner orders
//   (exact: the same cyclic order or not). Both get BOOL_ON_SAME or BOOL_ON_OPPOSITE and no inside
//   mark; the classifiers answer them by their own rule (keep the first operand's copy where the
//   result's surface runs through them, delete the rest).
// - Every other triangle belongs to a component: triangles of one operand joined through shared
//   edges, where an edge counts when it is an edge of one operand alone or an edge of the intersection
//   curves. An edge of the curves inverts the mark where the operands cross there; an edge the two
//   operands share since the merge (both ends input vertices of both operands) does not join: the
//   mark on either side of it is decided there (insideNearSharedEdge).
// - One decided triangle per component, the rest by flooding across the component's edges. The
//   decision is exact and made on the input positions (the split keeps the input vertices where they
//   are), so that it agrees with the split:
//     1. at an edge the operands share: whether the triangle's third input corner lies inside the
//        wedge the other operand's two triangles at the edge enclose (exact orientations);
//     2. at an input vertex of the component's operand alone: whether that vertex lies inside the
//        other operand's input surface (insideOtherOperand: the winding number of a segment from it
//        to a point beyond the other operand's box, exact orientations, redrawn when it touches an
//        edge or a vertex); the triangles at that vertex lie on its side;
//     3. only when neither decides (all input vertices shared or on the other operand, every shared
//        edge in one plane with a triangle of the other operand): the ray test below, then the same
//        exact segment test from the triangles' centroids (insideBySegment), from at most
//        RAY_SEED_TRIANGLES triangles, each with up to RAYS_PER_TRIANGLE directions.
//   When none of them decides, the engine error "no clear ray decides whether a component lies
//   inside the other operand" is reported and KerfError thrown, after a bounded amount of work.
// A mesh marked on its own (markSplitMesh without prepare, as split elsewhere): every vertex counts as
// an input vertex, and only edges beside coincident triangles are shared edges.
//
// The ray test (isTriangleInside): from the triangle's centroid along a direction whose components
// are drawn from the engine's generator (kerf/random.h) in [0.5, 1.5] (z, then y, then x), the ray
// from the centroid through centroid + direction (rounded once) is met with every triangle of the
// other operand exactly (kerf/ray.h, rayMeeting): each triangle it crosses adds +1 to a winding number
// when its normal points along the ray and -1 otherwise; inside when the winding is positive. A ray
// that passes through an edge or a corner of such a triangle, runs in its plane, or starts on it
// decides nothing and is replaced by a newly drawn direction, up to 8 times.
//
// Reports and failures: those of the split (kerf/isct), the one above; nothing else. A surface that
// is not closed or not outward is not refused here (the entry functions refuse it).
//
// Orders: components are numbered in the order of their smallest triangle index; everything follows
// triangle and vertex indices and the generator's draws, never memory addresses.
#pragma once

#include "kerf/isct/splitpoints.h"
#include "kerf/mesh/mesh.h"
#include "kerf/mesh/packededgegraph.h"
#include "kerf/ray.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace OrvikKerf {

// What the classification keeps of an edge of the merged mesh.
struct BoolEdata {
    // The triangles along the edge do not all carry the same boolFlags: after the merge and the split
    // the edge lies on an intersection curve.
    bool isIntersection = false;
    // On an intersection edge: whether one operand passes from one side of the other to the other side
    // there (false where they only touch along the edge: the inside mark does not change across it).
    bool operandsCross = true;
    // On an intersection edge: whether the triangles along it were all built on the same exact points
    // at its two ends (where distinct exact points rounded to one vertex, the pieces of the two
    // operands may have been built on different ones, and the crossing there is not told apart
    // reliably: the curve through it decides, below).
    bool builtAlike = true;
};

// The bits of boolFlags.
inline constexpr std::uint8_t BOOL_OPERAND = 1;     // 0 first operand, 1 second
inline constexpr std::uint8_t BOOL_INSIDE = 2;      // inside the other operand
inline constexpr std::uint8_t BOOL_ON_SAME = 4;     // on a triangle of the other operand, facing as it does
inline constexpr std::uint8_t BOOL_ON_OPPOSITE = 8; // on a triangle of the other operand, facing it

// A classifier's answer for one triangle.
enum TriCode : std::uint8_t {
    TRI_KEEP = 0,
    TRI_DELETE = 1,
    TRI_FLIP = 2, // reverse its orientation
};

// A classifier: the answer for a triangle with the given boolFlags byte.
using TriClassifier = TriCode (*)(std::uint8_t boolFlags);

// The five classifiers. Their answers by boolFlags 0 / 1 / 2 / 3, then for coincident triangles of the
// first / second operand facing the same way (BOOL_ON_SAME), then facing the opposite way
// (BOOL_ON_OPPOSITE):
//   union:                keep, keep, delete, delete;  keep, delete;    delete, delete
//   difference:           keep, delete, delete, flip;  delete, delete;  keep, delete
//   intersection:         delete, delete, keep, keep;  keep, delete;    delete, delete
//   symmetric difference: keep, keep, flip, flip;      delete, delete;  delete, delete
//   second of the pair:   delete, keep, delete, keep;  delete, keep;    delete, keep
// Where two coincident triangles face the same way, the union's and the intersection's surface runs
// through them (the first operand's copy stays); where they face each other, only the difference keeps
// a face there (the first operand's).
TriCode classifyUnion(std::uint8_t boolFlags);
TriCode classifyDifference(std::uint8_t boolFlags);
TriCode classifyIntersection(std::uint8_t boolFlags);
TriCode classifyXor(std::uint8_t boolFlags);
TriCode classifySecondOfPair(std::uint8_t boolFlags);

// The outcome of one ray (BoolProblem::castRay).
struct RayVerdict {
    bool clear = false; // no hit or near miss made the ray ambiguous
    int winding = 0;    // the sum over the hits (meaningful when clear)
};

// Directions a triangle tries before the marking moves on to the next triangle: one, then 8 redrawn.
inline constexpr int RAYS_PER_TRIANGLE = 9;

// The triangles of a component the ray test examines at most (as ray origins or for their distance
// from the other operand) before the marking gives up on it.
inline constexpr int RAY_SEED_TRIANGLES = 16;

// Segments the exact inside test of a vertex draws before it gives up on that vertex (one, then
// redrawn while the segment touches an edge or a vertex of the other operand), and the input vertices
// of a component it tries.
inline constexpr int SEGMENTS_PER_VERTEX = 8;
inline constexpr int SEED_VERTICES = 8;

// The vertices of `second` to be taken as vertices of `first` when the two are merged: for every
// vertex of second, the index of its vertex in first, or INVALID_INDEX. A pair is glued when
// - both vertices are used by triangles and have identical coordinates, and each is the only used
//   vertex of its mesh at that position, and
// - it is a corner of a triangle of second whose three corners are all such pairs with the three
//   corners of one triangle of first: the two triangles are coincident.
// So identical operands, and operands that share some of their triangles, meet in coincident
// triangles, which the marking compares exactly. No tolerance is applied: operands moved or turned by
// however little are split exactly where they meet, and the answer is as thin as the exact one.
// Orders: by vertex index; the answer does not depend on memory addresses.
template <class V, class T>
std::vector<std::uint32_t> glueCoincidentVertices(const Mesh<V, T>& first, const Mesh<V, T>& second);

template <class V, class T>
class Mesh<V, T>::BoolProblem {
public:
    // A problem on the given mesh (not owned; it must outlive the problem), with an empty edge graph.
    explicit BoolProblem(Mesh& mesh);
    // The second mesh becomes a copy of the prepared first problem's mesh (triangles and vertices,
    // marks included) and this problem works on it, with copies of the first problem's edge graph and
    // input records (not its piece corners: only the marking reads them).
    BoolProblem(Mesh& second, const BoolProblem& first);
    virtual ~BoolProblem();

    BoolProblem(const BoolProblem&) = delete;
    BoolProblem& operator=(const BoolProblem&) = delete;

    // Merges other into this problem's mesh (gluing vertices at identical coordinates), splits the result
    // along the intersection curves and marks every triangle ("How an operation runs", top of this header).
    // other (another mesh than this problem's) is left empty: its lists are released once the merged
    // mesh holds its triangles, so that the operation does not keep two copies of the second operand.
    // `rounding`: whether the split mends the crossings its rounding made (SplitRounding).
    void prepare(Mesh& other, SplitRounding rounding = SplitRounding::MendCrossings);

    // The part of prepare after the split, on a mesh that already holds both operands (bit 0 of
    // boolFlags) split along their intersection curves, the points of the curves shared by the
    // triangles of both: builds the edge graph and marks every triangle (bits 1 to 3). Without
    // prepare (no input triangles), the mesh's own vertices and triangles serve as the input.
    void markSplitMesh();

    // Exact: whether input vertex v (below inputVertexCount) lies inside the input surface of the
    // operand not equal to `operand` (insideOtherOperandAt at v's position).
    std::optional<bool> insideOtherOperand(std::uint32_t v, std::uint8_t operand);

    // Exact: whether point p lies inside the input surface of the operand not equal to `operand`: the
    // winding number of a segment from p to a point beyond that surface's box, each input triangle it
    // passes through counted +1 out through its front and -1 in (exact orientations); nullopt when p
    // lies on that surface or every segment drawn (up to SEGMENTS_PER_VERTEX) touches an edge or a
    // vertex of it or runs from a face's plane. Draws from the engine's generator.
    std::optional<bool> insideOtherOperandAt(const Vec3<double>& p, std::uint8_t operand);

    // Exact: whether the triangle of operand `operand` that runs from input vertex a to input vertex b
    // with third input corner c lies, near the edge (a, b), inside the other operand, whose input
    // triangles run along (a, b) and back once each; nullopt when the other operand does not, or c lies
    // in the plane of one of its two triangles there.
    std::optional<bool> insideNearSharedEdge(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                                             std::uint8_t operand) const;

    // The third corner of the input triangle of operand `operand` that runs from a to b, where both are
    // input vertices of both operands (the first in input order); INVALID_INDEX when there is none.
    // Known after markSplitMesh.
    std::uint32_t inputApex(std::uint32_t a, std::uint32_t b, std::uint8_t operand) const;

    // Whether the centroid of triangle i lies inside the operand not equal to `operand` (0 or 1): the
    // first clear ray of up to RAYS_PER_TRIANGLE draws decides. When all are ambiguous the engine
    // error of the marking is reported and KerfError thrown.
    bool isTriangleInside(std::uint32_t i, std::uint8_t operand);

    // As isTriangleInside, but no answer (and no report) when all rays are ambiguous.
    std::optional<bool> insideByClearRay(std::uint32_t i, std::uint8_t operand);

    // Whether the centroid of triangle i (as rounded) lies inside the operand not equal to `operand`,
    // decided exactly (insideOtherOperandAt): no answer when it lies on the other operand or every
    // segment drawn touches an edge or a vertex of it.
    std::optional<bool> insideBySegment(std::uint32_t i, std::uint8_t operand);

    // One ray against every triangle of the mesh whose operand bit differs from `operand`, in list
    // order: the winding number of the hits and whether the ray stayed clear of every ambiguity.
    RayVerdict castRay(const Ray& ray, std::uint8_t operand) const;

    // The triangles of a component (increasing indices) in the order the marking tries them as ray
    // origins: by decreasing area, ties (and triangles without area) in index order. The first is the
    // component's largest triangle, the earliest of equals.
    std::vector<std::uint32_t> seedOrder(const std::vector<std::uint32_t>& component) const;

    // Deletes and flips the mesh's triangles as the classifier says, then compacts the mesh lists.
    void applyTriangleCodes(TriClassifier classifier);

    Mesh* mesh;
    PackedEdgeGraph<BoolEdata> edgeGraph;
    // The input vertices (the vertices below inputVertexCount: those the merged mesh had before the
    // split, in their places, less the second operand's the split dropped for the first's) and the
    // merged mesh's triangles before the split (corners on the vertices after it, and operand bit).
    // prepare sets them; markSplitMesh on a mesh without them takes the mesh's own vertices and
    // triangles.
    std::uint32_t inputVertexCount = 0;
    std::vector<Tri> inputTriangles;
    // (a, b, operand, third corner) of every input triangle's side (a, b) between two vertices both
    // operands use, sorted (markSplitMesh).
    std::vector<std::array<std::uint32_t, 4>> sharedEdgeApexes;
    // The exact points of the vertices the split made, from prepare; the marking decides on them where
    // the operands meet. Empty without prepare.
    SplitPoints splitPoints;
    // The exact corners of every triangle as the split built it (splitBetweenOperands' cornerPoints;
    // W = 0: the vertex's own point, as splitPoints gives it).
    // The crossings at the intersection curves are decided on them. Empty without prepare.
    PieceCorners cornerPoints;
};

} // namespace OrvikKerf
