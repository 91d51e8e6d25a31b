// The boolean engine's exchange record KerfSurfaceMesh, through which triangle surfaces enter and
// leave the engine, with its release and its conversions to and from engine meshes.
//
// A record owns its two arrays, allocated with new[] by whoever fills it (storeKerfMesh here, the
// surface boolean adaptor elsewhere), and is released once with releaseKerfSurfaceMesh. Triangle
// indices are 0-based, three per triangle in orientation order (counter-clockwise seen from outside
// for an outward surface); coordinates are x, y, z per vertex.
//
// Reports (engine errors, see kerf/report.h) come from the source "kerf/kerf":
// - loadKerfMesh of a record with 0 triangles or 0 vertices reports "empty mesh input to Kerf
//   routine." (line 120), leaves the target mesh empty and returns: the caller goes on with it.
// - loadKerfMesh refuses a record it cannot load faithfully: it writes the report and throws
//   KerfError, leaving the target mesh empty. Refused are a null array behind a nonzero count, a
//   triangle index not below vertex_count ("mesh input to Kerf routine has an out of range reference
//   to a vertex.", line 139), a triangle with two equal indices and a coordinate that is not finite.
//   Every loaded mesh therefore has its corners in range and distinct, as the topology cache needs.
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

// Record -> engine mesh: the record's triangles and vertices in order, coordinates bit for bit, every
// triangle's data at its default. The record is only read. Reports and refusals: see above.
void loadKerfMesh(const KerfSurfaceMesh& record, KerfMesh& mesh);

// Engine mesh -> record: counts, indices and coordinates in list order, in newly allocated arrays
// (also for an empty mesh). The record is overwritten without freeing what it held: pass an empty or
// released record. A mesh too large for 32-bit counts is refused with KerfError, the record untouched.
void storeKerfMesh(const KerfMesh& mesh, KerfSurfaceMesh& record);

} // namespace OrvikKerf
