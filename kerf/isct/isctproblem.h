// IsctProblem: finds every intersection between the triangles of one engine mesh (both operands of a
// boolean appended into one mesh, so that crossings between the operands and self-crossings are found
// alike), as the input of the retriangulation that splits the mesh along them.
//
// The search works on a private copy of the vertex positions, snapped to the process-wide quantization
// grid (kerf/quantization.h) and perturbed on it; every decision comes from the exact predicates
// (kerf/isct/predicates.h), which count degenerate configurations. An attempt that meets a degeneracy is
// thrown away and the next attempt perturbs again, harder:
//   attempt k (k = 1 .. MAX_ATTEMPTS) starts from the unperturbed quantized positions and adds to each
//   coordinate an offset of trunc(randomInRange(-K, K)) grid steps (drawn z, then y, then x, slot by
//   slot), K = 16, 64, 256, 1024, then 4096 for every later attempt.
// Input without degeneracies so moves at most 16 grid steps (about 6e-8 of its size); the offsets never
// take a grid integer beyond 2^29 + 4096, inside the predicates' range. After MAX_ATTEMPTS failed
// attempts the engine error "Ran out of tries to perturb the mesh" is reported and KerfError thrown.
// The mesh itself is never changed by the search.
//
// What a successful search leaves: one TriangleProblem per intersected triangle (in the triangle's
// `aux`), one GluePointMarker per distinct intersection point with one IsctVertType copy per triangle
// that uses it, and every intersection segment closed (both ends set). While the problem lives, the
// `aux` of every vertex present at construction points at its slot of `quantizedCoords`.
//
// Orders: markers, copies and segments are made in the order the candidate pairs are met: triangles in
// pool order (newest first), for each triangle the edges the bounding-volume tree reports (which depends
// on the engine's random generator; entry calls reseed it), triple candidates in triangle-problem order,
// listed from the triangle of lowest index. No order depends on memory addresses.
//
// A mesh without triangles has no intersections: no tree is built, the search succeeds with nothing.
//
// Reports (kerf/report.h, source "kerf/isct/isctproblem" or "kerf/isct/triangleproblem"): the engine
// error above; the consistency checks "vert", "isValid()" and "the_tri" of TriangleProblem; a magnitude
// the grid refuses (setQuantizationScale). Each throws KerfError after its report; the caller's mesh is
// unchanged and the next operation works.
//
// The retriangulation (retriangulateAll, after a successful findAllIntersections and before the commit
// of the topology): every triangle problem is triangulated in its own plane
// (TriangleProblem::triangulateInPlane, newest problem first); every glue marker becomes exactly one
// new mesh vertex (makeConcreteVertex, pool order; appended to the mesh in that order), at the
// position of its first copy, so all triangles on both sides of an intersection curve share its
// vertices; every piece becomes a new mesh triangle (makeConcreteTriangles, problems in pool order,
// pieces in order) linked into the topology through one EdgeCache, with its parent's triangle data
// (KerfTriangle::setSubdivisionData), and the parent leaves the topology. Last, every live
// intersection segment and split edge must have its mesh edge (check "e"). Checks of this stage:
// "out.numberofpoints == in.numberofpoints" (the in-plane triangulation would add, merge or lose a
// point; in the exact split, a corner is left out where a point lies on both its sides, two points on
// the sides next to it having rounded to the same doubles), "glue->copies.size() > 0", "oe" (an edge
// of another kind released), "e". Each reports and throws KerfError; the mesh records present before
// are untouched until the commit.
//
// The split between two operands (splitBetweenOperands, used by the booleans) takes the place of the
// perturbed search: nothing is quantized or perturbed, and every decision is exact on the input's own
// double coordinates (kerf/isct/trianglecontact.h). Every pair of a triangle of the first operand and
// one of the second whose boxes overlap (a tree over the second's triangles within the first's box,
// asked with each of the first's in index order) is asked where the two meet. Only the triangles near
// the contacts (two corners on a triangle that meets the other operand) form the problem's mesh
// (an IsctProblem made with ExactSplit); addOperandContact turns each answer into records. A point is
// named by a feature of each operand (vertex, edge, face), so a point found from several pairs is one
// marker:
// - an edge through a face, or two edges through each other: a new vertex, at the exact point
//   (kerf/isct/splitpoints.h) rounded once to doubles;
// - a vertex of one operand on an edge or a face of the other: that vertex (existingVertex), inserted
//   into the other's triangles;
// - a vertex of each at one place: one vertex; the second operand's is replaced by the first's in all
//   its triangles when the split is written (welds).
// A segment where two triangles cross becomes a segment of both problems (none along a side, which is
// split at its points). Triangles in one plane that overlap with area get the same pieces over the
// overlap, in both problems: the overlap polygon's triangulation (TriangleContact::pieces) enters both
// as segments, so that the operands meet there in coincident triangles (the same three vertices).
// Exact contacts stay contacts: a vertex touching a face becomes a vertex of that face's pieces, an
// edge lying on a face becomes an edge of its pieces.
// Rounding to doubles can bring distinct points together or over a side: before the retriangulation,
// points that round to identical doubles become one vertex (an input vertex when one has those
// coordinates), and nothing else is joined; a problem whose rounded points no longer show its graph as
// it is (a point off its segment or outside, a piece turning, exactly, against its triangle)
// triangulates on the exact points (triangulatePlanarGraphExactly; each point at the exact point of
// its own marker, which lies on the triangle);
// two pieces of one operand that come out on the same three vertices facing apart lie on each other and
// are both taken out (cancelFoldedPairs); and a piece whose rounded corners no longer turn as its
// parent does is taken out, its tip inserted into the triangles along its long side instead
// (mendTurnedPieces). The problem's mesh is committed;
// where its rounded pieces cross each other, new points of the crossing pieces are rounded the other
// way on some axes (kerf/isct/roundingmend.h); it is written back: its surviving triangles in their
// places, the pieces and new vertices appended, welded vertices dropped. Triangles without area are
// refused before the search.
//
// Test-only: setPerturbationForTesting(false) makes every offset zero (process-wide, until set back).
//
// Single-threaded: the grid, the generator and the predicates' counters are process-wide.
#pragma once

#include "kerf/isct/edgecache.h"
#include "kerf/isct/isctrecords.h"
#include "kerf/isct/splitpoints.h"
#include "kerf/isct/trianglecontact.h"
#include "kerf/isct/triangleproblem.h"
#include "kerf/mesh/mesh.h"
#include "kerf/mesh/topocache.h"
#include "kerf/objectpool.h"
#include "kerf/vec3.h"

#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace OrvikKerf {

// A point where the operands meet, by the topology records of the feature of each that holds it.
struct ContactKey {
    const void* first = nullptr;
    const void* second = nullptr;
    std::uint8_t kinds = 0; // kind of the first * 3 + kind of the second
    friend bool operator==(const ContactKey&, const ContactKey&) = default;
};

struct ContactKeyHash {
    std::size_t operator()(const ContactKey& key) const;
};

class IsctProblem : public TopoCache {
public:
    // The number of attempts findAllIntersections makes before it gives up.
    static constexpr std::uint32_t MAX_ATTEMPTS = 8;

    // The offset amplitude K of attempt k (1-based), in grid steps: 16, 64, 256, 1024, then 4096.
    static std::int32_t perturbationSteps(std::uint32_t attempt);

    // Test-only switch: false makes every perturbation offset zero. Process-wide; true at start-up.
    static void setPerturbationForTesting(bool enabled);
    static bool perturbationEnabled();

    // Builds the topology, clears every triangle's `aux`, sets the quantization scale from the largest
    // coordinate magnitude of the mesh and fills `quantizedCoords` (unperturbed).
    explicit IsctProblem(KerfMesh& mesh);

    // The problem of the exact split between two operands (splitBetweenOperands): the topology and the
    // pools, no quantization (the grid is left as it is); every position is the mesh's own.
    struct ExactSplit {};
    IsctProblem(KerfMesh& mesh, ExactSplit);
    ~IsctProblem() override;

    // Attempts until one succeeds, then closes the open segments of every triangle problem. Returns only
    // on success; throws KerfError after MAX_ATTEMPTS failed attempts.
    // With `betweenOperands` (the mesh holds the two operands of a boolean, solids told apart by bit 0
    // of their triangles' boolFlags), only pairs of an edge of one operand and a triangle of the other
    // are searched. Snapped to the grid and offset by an attempt, a part of an operand thinner than a
    // few grid steps (a sliver left by an earlier boolean) may fold over and seem to cross its
    // neighbours; the operand does not cross itself, and splitting it there doubled pieces of it in the
    // result, which was then open.
    void findAllIntersections(bool betweenOperands = false);

    // The exact split (problem made with ExactSplit): the points, segments and overlap pieces where
    // triangle a of the first operand meets triangle b of the second, as triangleContact found them on
    // their corners ca and cb (see "The split between two operands" above). The retriangulation then
    // follows as after findAllIntersections.
    void addOperandContact(TopoTri* a, TopoTri* b, const TriangleCorners& ca, const TriangleCorners& cb,
                           const TriangleContact& contact);

    // Whether the problem is the exact split between two operands.
    bool splitsOperandsExactly() const { return m_exact; }

    // The position the search decides on: the vertex's own position in the exact split between
    // operands, its quantized (perturbed) position otherwise.
    Vec3<double> searchPosition(const TopoVert* v) const;

    // The exact split: (vertex of the second operand, vertex of the first) at equal positions. The
    // retriangulation puts the first in the place of the second in every triangle and drops the
    // second, so that the operands share the vertex.
    std::vector<std::pair<TopoVert*, TopoVert*>> welds;
    // The welds as mesh indices (dropped, kept), kept by retriangulateAll before it frees the dropped
    // vertices.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> weldedVertices;

    // The exact split: the vertex of the first operand a vertex takes (itself unless welded).
    TopoVert* keptVertex(TopoVert* v) const;

    // The exact split, after retriangulateAll: the exact points of the corners of every piece, in
    // corner order, as its problem triangulated it (a new point at its own marker's exact point, which
    // lies on the piece's parent; a corner of the parent at its coordinates). Points of distinct
    // markers that round to one vertex keep their own exact points here. Triangles that are not pieces
    // (input triangles left whole) have no entry. A corner is its marker's exact point (which lives as
    // long as the problem), or null for a corner at its vertex's coordinates (an input vertex).
    using CornerPoints = std::array<const ExactPoint*, 3>;
    const std::unordered_map<const TopoTri*, CornerPoints>& pieceCorners() const { return m_pieceCorners; }

    // The exact split: the marker whose vertex a marker's point becomes (itself unless it rounds onto
    // another), and that vertex when it is an input vertex (null for a vertex still to be made).
    static const GluePointMarker* representativeOf(const GluePointMarker* marker);
    TopoVert* inputVertexOf(const GluePointMarker* marker) const;

    // One attempt on the current positions: false when a degeneracy was met. Pairs within one operand
    // are skipped when the search runs between operands (findAllIntersections).
    bool tryFindIntersections();

    // Sets `quantizedCoords` to the unperturbed quantized positions plus the offsets of the given attempt.
    void perturbPositions(std::uint32_t attempt);

    // Discards an attempt: clears the triangles' `aux` and empties the eight pools.
    void resetProblem();

    // Detection only, on the unperturbed positions: true when an edge crosses a triangle or a degeneracy
    // was met (then "This self-intersection might be spurious. Degeneracies were detected." is written
    // to standard output once); no triangle problem is made.
    bool hasIntersections();

    // The problem of t, made (and set up) on first request.
    TriangleProblem* triangleProblemOf(TopoTri* t);

    // Record factories: each record is made in its pool; lists start empty.
    GluePointMarker* newGluePoint();
    // A copy at the point where e crosses t, appended to the marker's copies.
    IsctVertType* newIsctVert(TopoEdge* e, TopoTri* t, GluePointMarker* glue);
    // A copy at the point common to t0, t1 and t2, appended to the marker's copies.
    IsctVertType* newIsctVert(TopoTri* t0, TopoTri* t1, TopoTri* t2, GluePointMarker* glue);
    // A further copy of v's point (position and marker of v), appended to the marker's copies.
    IsctVertType* copyIsctVert(IsctVertType* v);
    // An open segment from v towards the triangle key, appended to the edges of v.
    IsctEdgeType* newIsctEdge(IsctVertType* v, TopoTri* key);
    // The corner standing for v, at v's quantized position, on the boundary.
    OrigVertType* newOrigVert(TopoVert* v);
    // The side along e from a to b, on the boundary, appended to the edges of a, then of b.
    OrigEdgeType* newOrigEdge(TopoEdge* e, OrigVertType* a, OrigVertType* b);

    // The retriangulation of every triangle problem ("The retriangulation" at the top of this header).
    void retriangulateAll();
    // A split edge from a to b, appended to the edges of a, then of b.
    SplitEdgeType* newSplitEdge(GenericVertType* a, GenericVertType* b, bool onBoundary);
    // A piece with the vertices (a, b, c).
    GenericTriType* newGenericTri(GenericVertType* a, GenericVertType* b, GenericVertType* c);
    // Removes g from the edges of its ends and interior points and returns it to its pool (segment or
    // side; any other kind fails the check "oe").
    void releaseEdge(GenericEdgeType* g);
    // The marker's mesh vertex: new, at the position of its first copy, given to every copy.
    TopoVert* makeConcreteVertex(GluePointMarker* glue);
    // The mesh triangles of the problem's pieces, linked through the cache; the parent is deleted.
    void makeConcreteTriangles(TriangleProblem* problem, EdgeCache& cache);

    // Calls callback(e, t) for every live edge e whose box overlaps the box of a live triangle t:
    // triangles in pool order, for each the edges the tree reports. Once the callback returns false, the
    // query in progress still offers its edges but no later triangle is queried.
    void forEdgeTrianglePairs(const std::function<bool(TopoEdge*, TopoTri*)>& callback);

    // Does edge e cross triangle t? False when the boxes do not overlap or e touches t in a vertex.
    bool testEdgeTriangle(TopoEdge* e, TopoTri* t);
    // Do the three triangles share a point? False when t0 and t1 share a vertex that t2 also has.
    bool testTriangleTriple(TopoTri* t0, TopoTri* t1, TopoTri* t2);

    // The quantized (perturbed) position of a vertex present at construction.
    const Vec3<double>& quantizedPosition(const TopoVert* v) const;

    // The attempt that succeeded in the last findAllIntersections (0 before any).
    std::uint32_t attemptsMade() const { return m_attemptsMade; }

    ObjectPool<GluePointMarker> gluePoints;
    ObjectPool<TriangleProblem> triangleProblems;
    ObjectPool<IsctVertType> isctVertPool;
    ObjectPool<OrigVertType> origVertPool;
    ObjectPool<IsctEdgeType> isctEdgePool;
    ObjectPool<OrigEdgeType> origEdgePool;
    ObjectPool<SplitEdgeType> splitEdgePool;
    ObjectPool<GenericTriType> genericTriPool;
    // One quantized, perturbed position per mesh vertex present at construction (slot n for the n-th
    // vertex of the vertex pool's order).
    std::vector<Vec3<double>> quantizedCoords;

private:
    // The unperturbed quantized positions, slot by slot: every attempt starts from them.
    std::vector<Vec3<double>> m_unperturbed;
    std::uint32_t m_attemptsMade = 0;
    // The exact split between two operands.
    bool m_exact = false;
    // Its markers by the features that hold their points (looked up only).
    std::unordered_map<ContactKey, GluePointMarker*, ContactKeyHash> m_contactPoints;
    GluePointMarker* contactMarker(TopoTri* a, TopoTri* b, const TriangleCorners& ca,
                                   const TriangleCorners& cb, const ContactPoint& point, int axis);
    void copyContactPoint(TopoTri* t, const TriangleFeature& feature, GluePointMarker* marker);
    GenericVertType* contactPointIn(TriangleProblem* problem, const TriangleFeature& feature,
                                    const GluePointMarker* marker);
    void connectContactPoints(TopoTri* t, TopoTri* other, const TriangleFeature& fp, const GluePointMarker* p,
                              const TriangleFeature& fq, const GluePointMarker* q);
    // The welds by the dropped vertex (looked up only).
    std::unordered_map<const TopoVert*, TopoVert*> m_kept;

    // The exact split: points are joined only where their coordinates are identical. A new point that
    // rounds onto the coordinates of an input vertex becomes that vertex (existingVertex); new points
    // that round to the same doubles become one vertex (representative). Points a unit in the last
    // place apart stay two.
    void joinIdenticalPoints();

    // The exact split: pieces whose rounded corners no longer turn as their parent does (a point
    // rounded onto or over a side of its piece), found by makeConcreteTriangles.
    std::vector<TopoTri*> m_turnedPieces;
    // The exact corners of t: its piece's (pieceCorners), else its vertices' coordinates (all null).
    CornerPoints cornersOfPiece(const TopoTri* t) const;
    // The exact corners of the pieces (pieceCorners), by triangle (looked up only).
    std::unordered_map<const TopoTri*, CornerPoints> m_pieceCorners;

    // The exact split: every turned piece whose tip lies over its long side is taken out, the tip
    // going into every other triangle along that side instead (each split in two), when the triangles
    // so made turn as the ones they replace. Pieces that cannot be mended so stay.
    void mendTurnedPieces();

    // The exact split: two triangles of one operand on the same three vertices, running them in
    // opposite orders, are taken out together. Such a pair is made where distinct exact points on the
    // two sides of an edge round to the same doubles (one vertex): the two thin pieces between that
    // vertex and the edge, one in each triangle along it, come out on the same corners, facing apart.
    // They lie on each other and cancel: without them every edge still runs once each way, and the
    // triangles beyond them meet along the vertex's edges instead. Pairs are taken in the order of
    // their sorted corners, then of the pool; returns the number taken out.
    std::size_t cancelFoldedPairs();

    // The edge between two vertices, made and linked when there is none.
    TopoEdge* edgeBetween(TopoVert* a, TopoVert* b);
    // Only pairs across the two operands are searched (findAllIntersections).
    bool m_betweenOperands = false;

    // Bit 0 of the boolFlags of t, or of the first triangle of e.
    std::uint8_t operandOf(const TopoTri* t) const;
    std::uint8_t operandOf(const TopoEdge* e) const;
    // Is the pair within one operand while the search runs between operands?
    bool skipsPair(const TopoEdge* e, const TopoTri* t) const;
};

// The exact split between the two operands of a boolean held by one mesh (bit 0 of the triangles'
// boolFlags): Mesh::splitAtIntersections(true). Only the triangles near the contacts (those with two
// corners among the corners of a triangle that meets the other operand) enter the problem; the rest
// of the mesh is left as it is, but for vertices of the second operand dropped for the first's.
// `vertexMap`, when given, receives for every vertex of the mesh before the split its index after it
// (a dropped vertex: its kept vertex's). `exactPoints`, when given, receives the exact points the new
// vertices were rounded from (they are the last vertices of the mesh after the split). `cornerPoints`,
// when given, receives the exact corners of the triangles of the mesh after the split as the split built
// them (IsctProblem::pieceCorners), where they are not their vertices' exact points.
// `rounding`: with MendCrossings, where rounded pieces cross, some new points are rounded the other way
// (mendCrossingRoundings); with Nearest every new point stays at its nearest doubles.
void splitBetweenOperands(KerfMesh& mesh, std::vector<std::uint32_t>* vertexMap = nullptr,
                          SplitPoints* exactPoints = nullptr, PieceCorners* cornerPoints = nullptr,
                          SplitRounding rounding = SplitRounding::MendCrossings);

// The first vertex of t, in t's vertex order, that is also a vertex of u; null when none is.
TopoVert* commonVertex(const TopoTri* t, const TopoTri* u);

// True when an end of e is a vertex of t.
bool hasCommonVertex(const TopoEdge* e, const TopoTri* t);

} // namespace OrvikKerf
