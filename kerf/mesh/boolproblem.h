// The boolean classification of the engine: BoolProblem (nested in Mesh<KerfVertex, KerfTriangle>)
// turns two closed, outward engine meshes into the result of a boolean operation, with its edge
// record BoolEdata, the per-triangle answer TriCode and the five classifiers of the operations.
//
// How an operation runs (Mesh::unionWith, differenceWith, intersectionWith, xorWith,
// differencePairWith are thin drivers around it):
// - prepare(other) marks every triangle of this mesh as operand 0 and every triangle of other as
//   operand 1 (bit 0 of boolFlags), appends other onto this mesh, splits the merged mesh exactly where
//   the operands meet (Mesh::splitAtIntersections(true); the operands are solids, which do not cross
//   themselves), flips the folded caps within the split's rounding accuracy (flipFoldedCaps, below),
//   builds the edge graph with BoolEdata (isIntersection: the triangles along the edge do not all
//   carry the same boolFlags; operandsCross: whether the operands pass through each other there or
//   only touch), marks coincident triangles (a triangle of each operand with the same three vertices:
//   BOOL_ON_SAME or BOOL_ON_OPPOSITE by their corner orders, exact), groups the other triangles into
//   components (connected pieces of one operand; triangles of one operand that meet at an
//   intersection edge belong to one component) and marks bit 1 of boolFlags on every triangle inside
//   the other operand: one ray test per component, the rest by flooding across shared edges, the mark
//   inverted across intersection edges where the operands cross; coincident triangles take no part.
//   other keeps its triangles and vertices; only its boolFlags are set to 1.
// - applyTriangleCodes(classifier) keeps, deletes or flips every triangle as the classifier says for
//   its boolFlags, on the mesh lists: kept and flipped triangles in order; a vertex leaves with its
//   last triangle (one no triangle used stays).
//
// boolFlags: bit 0 the operand; bit 1 inside the other operand; bit 2 (BOOL_ON_SAME) or bit 3
// (BOOL_ON_OPPOSITE) on a coincident triangle. Read as a number without bits 2 and 3: 0 first operand
// outside the second, 1 second operand outside the first, 2 first operand inside the second, 3 second
// operand inside the first.
//
// The ray test (isTriangleInside): from the triangle's centroid along a direction whose components
// are drawn from the engine's generator (kerf/random.h) in [0.5, 1.5] (z, then y, then x), every
// triangle of the other operand that the ray hits (kerf/ray.h, corners in increasing index order)
// adds +1 to a winding number when its normal (in its own orientation) points along the ray and -1
// otherwise; inside when the winding is positive. A ray is ambiguous, and thrown away, when for a
// triangle of the other operand
//   - the ray's origin lies on the triangle (within 1e-9 of the triangle's longest side, measured
//     from the triangle, the plane and its sides),
//   - the point where the ray's line meets the triangle's plane, ahead of the origin, lies within
//     1e-9 of the longest side of the triangle's boundary (inside or outside it), or
//   - the ray runs within a relative 1e-9 of the triangle's plane (sine of the angle) and passes
//     through the ball around the triangle's centroid that holds its corners, or the triangle has no
//     area to 1e-9 relative to its longest side squared and the ray passes through that ball.
// An ambiguous ray is replaced by a newly drawn direction, up to 8 times. A triangle whose centroid
// lies on the other operand within startTolerance draws no ray at all (the split places its points
// exactly: markSplitMesh sets it to 0). When all 9 rays of a triangle are ambiguous, or it draws none,
// the marking tries the component's next triangle by decreasing area (ties: the earlier triangle).
// When no triangle of a component has a clear ray (thin pieces of the split beside every ray), the
// exact segment test (insideBySegment) tries the triangles in the same order; when that decides none
// either, the engine error "no clear ray decides whether a component lies inside the other operand"
// is reported and KerfError thrown. Clear rays count every hit, as above.
//
// Reports and failures: those of the split (kerf/isct), the one above; nothing else. A surface that
// is not closed or not outward is not refused here (the entry functions refuse it): its marks follow
// from the ray test and the flood.
//
// Orders: components are numbered in the order of their smallest triangle index; everything follows
// triangle and vertex indices and the generator's draws, never memory addresses.
#pragma once

#include "kerf/mesh/edgegraph.h"
#include "kerf/mesh/mesh.h"
#include "kerf/ray.h"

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
};

// The bits of boolFlags.
inline constexpr std::uint8_t BOOL_OPERAND = 1;     // 0 first operand, 1 second
inline constexpr std::uint8_t BOOL_INSIDE = 2;      // inside the other operand
inline constexpr std::uint8_t BOOL_ON_SAME = 4;     // on a triangle of the other operand facing the same way
inline constexpr std::uint8_t BOOL_ON_OPPOSITE = 8; // on a triangle of the other operand facing the other way

// A classifier's answer for one triangle.
enum TriCode : std::uint8_t {
    TRI_KEEP = 0,
    TRI_DELETE = 1,
    TRI_FLIP = 2, // reverse its orientation
};

// A classifier: the answer for a triangle with the given boolFlags byte.
using TriClassifier = TriCode (*)(std::uint8_t boolFlags);

// The five classifiers, by boolFlags 0 / 1 / 2 / 3, then for coincident triangles (BOOL_ON_SAME
// first operand / second operand; BOOL_ON_OPPOSITE first / second). Of two coincident triangles facing
// the same way the result's surface runs through them for the union and the intersection (the first
// operand's copy stays); of two facing each other only the difference keeps a face there (the first
// operand's).
TriCode classifyUnion(std::uint8_t boolFlags); // keep, keep, delete, delete; keep, delete; delete, delete
TriCode
classifyDifference(std::uint8_t boolFlags); // keep, delete, delete, flip; delete, delete; keep, delete
TriCode
classifyIntersection(std::uint8_t boolFlags); // delete, delete, keep, keep; keep, delete; delete, delete
TriCode classifyXor(std::uint8_t boolFlags);  // keep, keep, flip, flip; delete, delete; delete, delete
TriCode
classifySecondOfPair(std::uint8_t boolFlags); // delete, keep, delete, keep; delete, keep; delete, keep

// The outcome of one ray (BoolProblem::castRay).
struct RayVerdict {
    bool clear = false; // no hit or near miss made the ray ambiguous
    int winding = 0;    // the sum over the hits (meaningful when clear)
};

// The relative tolerance of the ambiguity rules of the ray test.
inline constexpr double RAY_AMBIGUITY_TOLERANCE = 1e-9;

// Flips the folded caps of a split mesh; returns the number of flips. A split that computes its new
// points off the input's own positions (the perturbed search does: crossings of the perturbed
// surfaces, while the old vertices keep their places; the exact split only rounds) can leave, where the
// operands touch exactly (an edge of one crossing an edge of the other in a common plane, a side line
// lying in a face), a piece of a triangle thinner than that offset turned over: its tip on
// the wrong side of the triangle's side, the piece lying over the neighbour across that side, and the
// other operand's pieces at the tip cutting through that neighbour. Such a cap u = (b, a, d) is one
// whose tip d lies within `reach` of its side (a, b), its foot inside the side, where
// - the side is an ordinary edge: u and one other triangle t = (a, b, c) with u's boolFlags, no other;
// - u has exactly one neighbour with its boolFlags across each of its other sides (a, d) and (d, b);
// - u lies folded over t or over one of those neighbours (the angle between the two triangles about
//   their common side is below 90 degrees), and after the flip of (a, b) to (c, d) no such fold is
//   left about (c, d), (a, d) and (d, b); (c, d) is not an edge yet; both new triangles face as t.
// The flip makes t = (c, a, d) and u = (d, b, c) (data kept): the side is split at d, as it would be
// had d been found on it. A thin piece at a sharp crease lies flat with the pieces it was cut with and
// would still fold after the flip: it is left alone. The mesh is searched in triangle order, corner by
// corner, again after each flip until none is found (never more flips than triangles).
template <class V, class T>
std::size_t flipFoldedCaps(Mesh<V, T>& mesh, double reach);

// Directions a triangle tries before the marking moves on to the next triangle: one, then 8 redrawn.
inline constexpr int RAYS_PER_TRIANGLE = 9;

// Segments the exact inside test of a triangle draws before it gives up on that triangle.
inline constexpr int SEGMENTS_PER_TRIANGLE = 8;

template <class V, class T>
class Mesh<V, T>::BoolProblem {
public:
    // A problem on the given mesh (not owned; it must outlive the problem), with an empty edge graph.
    explicit BoolProblem(Mesh& mesh);
    // The second mesh becomes a copy of the prepared first problem's mesh (triangles and vertices,
    // marks included) and this problem works on it, with a copy of the first problem's edge graph.
    BoolProblem(Mesh& second, const BoolProblem& first);
    virtual ~BoolProblem();

    BoolProblem(const BoolProblem&) = delete;
    BoolProblem& operator=(const BoolProblem&) = delete;

    // Merges other into this problem's mesh, splits the result along the intersection curves and
    // marks every triangle (see above). other's triangles get boolFlags 1, nothing else of it changes.
    void prepare(Mesh& other);

    // The part of prepare after the split, on a mesh that already holds both operands (bit 0 of
    // boolFlags) split along their intersection curves, the points of the curves shared by the
    // triangles of both: builds the edge graph and marks every triangle (bit 1).
    void markSplitMesh();

    // Whether the centroid of triangle i lies inside the operand not equal to `operand` (0 or 1): the
    // first clear ray of up to RAYS_PER_TRIANGLE draws decides. When all are ambiguous the engine
    // error of the marking is reported and KerfError thrown.
    bool isTriangleInside(std::uint32_t i, std::uint8_t operand);

    // As isTriangleInside, but no answer (and no report) when all rays are ambiguous.
    std::optional<bool> insideByClearRay(std::uint32_t i, std::uint8_t operand);

    // Whether the centroid of triangle i lies inside the operand not equal to `operand`, decided
    // exactly: a segment from it to a point beyond the mesh's box (direction drawn as for a ray)
    // crosses the other operand's triangles, each counted +1 out through its front and -1 in; the
    // winding decides. A segment through a side or a corner of one of them, or in its plane, is drawn
    // again, up to SEGMENTS_PER_TRIANGLE times; no answer then, nor when the centroid lies on the
    // other operand.
    std::optional<bool> insideBySegment(std::uint32_t i, std::uint8_t operand);

    // Whether the centroid of triangle i lies on a triangle of the other operand (the one whose operand
    // bit differs from `operand`) within startTolerance: within the plane's distance and the
    // triangle's outline widened by it, or, for a triangle without area, within the ball around its
    // centroid that holds its corners, widened by it. Such a triangle decides nothing by a ray.
    bool startsOnOtherOperand(std::uint32_t i, std::uint8_t operand) const;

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
    EdgeGraph<BoolEdata> edgeGraph;
    // How far from the other operand a ray's origin still counts as on it: 0 (markSplitMesh sets it;
    // the split places its points exactly, rounded once).
    double startTolerance = 0.0;
};

} // namespace OrvikKerf
