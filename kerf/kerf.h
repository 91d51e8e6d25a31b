// The boolean engine's exchange record KerfSurfaceMesh, through which triangle surfaces enter and
// leave the engine, with its release and its conversions to and from engine meshes.
//
// A record owns its two arrays, allocated with new[] by whoever fills it (storeKerfMesh here, the
// surface boolean adaptor elsewhere), and is released once with releaseKerfSurfaceMesh (an
// OwnedKerfRecord does that for its record on every path). Triangle indices are 0-based, three per
// triangle in orientation order (counter-clockwise seen from outside for an outward surface);
// coordinates are x, y, z per vertex.
//
// Reports (engine errors, see kerf/report.h) come from the source "kerf/kerf":
// - loadKerfMesh of a record with 0 triangles or 0 vertices reports "empty mesh input to Kerf
//   routine." (line 120), leaves the target mesh empty and returns: the caller goes on with it.
// - loadKerfMesh refuses a record it cannot load faithfully: it writes the report and throws
//   KerfError, leaving the target mesh empty. Refused are a null array behind a nonzero count, a
//   triangle index not below vertex_count ("mesh input to Kerf routine has an out of range reference
//   to a vertex.", line 139), a triangle with two equal indices and a coordinate that is not finite.
//   Every loaded mesh therefore has its corners in range and distinct, as the topology cache needs.
//   The entry functions put their name and the operand before the text of such a refusal
//   ("booleanDifference() was given a record it cannot load as its second operand: mesh input to
//   Kerf routine has ..."; isSolid without an operand); the empty record's report stays as it is.
//
// The entry functions (isSolid, booleanUnion, booleanDifference, booleanIntersection,
// booleanSymmetricDifference, booleanDifferencePair, resolveMeshIntersections) load their input
// records into engine meshes, run one operation (kerf/mesh/boolproblem.h) and store the result into
// their output records. Each starts by restarting the engine's generator (seedRandom), so a call gives
// the same records whatever ran before it. Input records are taken by value and only read; output
// records are overwritten without freeing what they held (pass empty or released records), and are
// left untouched when the call throws.
// - An empty input record (0 triangles or 0 vertices) is reported by loadKerfMesh and counts as an
//   empty operand: the union with it is the other operand, the difference from it empty, and so on.
// - Vertices no triangle uses are dropped after the load (kerf/surfacecheck.h): they neither set the
//   quantization grid nor enter the search, and no result holds them (resolveMeshIntersections puts
//   them back in their places).
// - Every entry function refuses an operand that is not a manifold surface (a face listed twice, a
//   two-sided sheet, an edge used by more than two triangles, a vertex where separate fans of
//   triangles meet, such as two shells using one vertex) or that touches or crosses itself (decided
//   exactly on its coordinates); the five booleans also refuse one that is not closed
//   (isClosedSurface), whose signed volume is not positive (an inward or flat surface), or with a
//   shell facing the wrong way for its place among the others (an outward shell inside an outward
//   one, an inward shell outside every other; signs and nesting decided exactly, see
//   kerf/surfacecheck.h). The engine error names the function, the operand and, but for the open and
//   the inward or flat surface, the fault and a point ("booleanDifference() was given a mesh that
//   crosses itself as its second operand: an edge meeting a triangle at (x, y, z)."), then KerfError
//   follows; the first operand's fault comes first.
// - The booleans split the operands exactly where they meet (exact orientation tests on the input
//   coordinates, new vertices at the exact crossing points rounded once). Every result is checked:
//   a result that is not a closed manifold surface, or whose split triangles cross (the engine's
//   exact crossing search), is never returned; the engine error names the function and a point, then
//   KerfError.
// - Refusals of loadKerfMesh, a triangle without area where the operands meet, failures of the
//   perturbed intersection search (resolveMeshIntersections with an input triangle without area;
//   exhausted perturbation attempts, a coordinate magnitude the grid refuses) and of the
//   classification throw KerfError after their report.
// - Calls must not overlap: the engine's state is process-wide and unguarded.
#pragma once

#include "kerf/mesh/mesh.h"

#include <cstdint>

namespace OrvikKerf {

struct KerfSurfaceMesh {
    std::uint32_t triangle_count = 0;
    std::uint32_t vertex_count = 0;
    std::uint32_t* triangle_indices = nullptr; // 3 * triangle_count
    double* vertex_coords = nullptr;           // 3 * vertex_count
};

// Frees both arrays (delete[]), sets both counts to 0 and both pointers to null; releasing a released
// or empty record changes nothing.
void releaseKerfSurfaceMesh(KerfSurfaceMesh& record);

// Owns an exchange record: releases it (releaseKerfSurfaceMesh) exactly once, when the owner dies or is
// assigned another, on every path. A move hands the record over and leaves the source empty. get gives
// the record to fill or to read; release gives it up to the caller, who then releases it, and leaves
// the owner empty.
class OwnedKerfRecord {
public:
    OwnedKerfRecord() = default;
    explicit OwnedKerfRecord(const KerfSurfaceMesh& record) noexcept : m_record(record) {}
    ~OwnedKerfRecord();
    OwnedKerfRecord(OwnedKerfRecord&& other) noexcept;
    OwnedKerfRecord& operator=(OwnedKerfRecord&& other) noexcept;
    OwnedKerfRecord(const OwnedKerfRecord&) = delete;
    OwnedKerfRecord& operator=(const OwnedKerfRecord&) = delete;

    KerfSurfaceMesh& get() noexcept { return m_record; }
    const KerfSurfaceMesh& get() const noexcept { return m_record; }
    [[nodiscard]] KerfSurfaceMesh release() noexcept;

private:
    KerfSurfaceMesh m_record;
};

// Record -> engine mesh: the record's triangles and vertices in order, coordinates bit for bit, every
// triangle's data at its default. The record is only read. An empty record is reported ("empty mesh
// input to Kerf routine.") and leaves `mesh` empty; a record that cannot be loaded faithfully (a null
// array behind a nonzero count, a corner index out of range or repeated, a coordinate that is not
// finite) is reported and refused with KerfError, leaving `mesh` empty.
void loadKerfMesh(const KerfSurfaceMesh& record, KerfMesh& mesh);

// Engine mesh -> record: counts, indices and coordinates in list order, in newly allocated arrays
// (also for an empty mesh). The record is overwritten without freeing what it held: pass an empty or
// released record. A mesh too large for 32-bit counts is refused with KerfError, the record untouched.
void storeKerfMesh(const KerfMesh& mesh, KerfSurfaceMesh& record);

// Whether the record holds a closed manifold surface that does not touch or cross itself. A surface
// that is not manifold is reported ("isSolid() was given a mesh that is not a manifold surface: " and
// the fault with its point), one that touches or crosses itself ("isSolid() was given a
// self-intersecting mesh", line 188; decided exactly as the entry functions' check, so faces merely
// lying in one plane are no intersection), one that is not closed ("isSolid() was given a non-closed
// mesh", line 193); all tests always run. An empty record is reported by the load and is not solid.
bool isSolid(KerfSurfaceMesh record);

// result = a ∪ b, a − b, a ∩ b, the symmetric difference of a and b.
void booleanUnion(KerfSurfaceMesh a, KerfSurfaceMesh b, KerfSurfaceMesh& result);
void booleanDifference(KerfSurfaceMesh a, KerfSurfaceMesh b, KerfSurfaceMesh& result);
void booleanIntersection(KerfSurfaceMesh a, KerfSurfaceMesh b, KerfSurfaceMesh& result);
void booleanSymmetricDifference(KerfSurfaceMesh a, KerfSurfaceMesh b, KerfSurfaceMesh& result);

// resultA = a − b; resultB = b split along the intersection curve, every triangle of it kept and none
// flipped. The two share the points of the curve at identical coordinates.
void booleanDifferencePair(KerfSurfaceMesh a, KerfSurfaceMesh b, KerfSurfaceMesh& resultA,
                           KerfSurfaceMesh& resultB);

// result = the triangles of a and then of b in one record (b's vertices after a's, its indices
// shifted by a's vertex count), every triangle split along the curves where it crosses another, the
// new vertices after b's. Refuses what the load refuses and an operand that is not a manifold surface
// or touches or crosses itself (an open one is taken). The inputs are split exactly where they meet
// each other, as the booleans' operands are (a vertex of b at the place of one of a is then taken as
// a's, and b's stays unused in its place); with a triangle without area the perturbed search finds
// every crossing instead. A result that still crosses itself (the engine's exact search; where the
// inputs overlap in a plane their coincident pieces stay) is refused with an engine error naming the
// function and a point, and KerfError.
void resolveMeshIntersections(KerfSurfaceMesh a, KerfSurfaceMesh b, KerfSurfaceMesh& result);

} // namespace OrvikKerf
