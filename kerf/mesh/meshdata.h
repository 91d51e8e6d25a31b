// The per-vertex and per-triangle records of the boolean engine's mesh (KerfVertex, KerfTriangle) and
// the hooks through which the intersection code and the retriangulation hand data to the records
// they create.
//
// - KerfVertex holds the position only. The intersection code calls one of its three hooks on every
//   vertex it creates (a point on an edge, an edge piercing a triangle, the point common to three
//   triangles); for KerfVertex all three leave the record as it is, so a created vertex carries only
//   the position its creator sets.
// - KerfTriangle holds boolFlags, the boolean classification's mark: bit 0 is the operand (0 first,
//   1 second), bit 1 is set when the triangle lies inside the other operand; and madeBySplit, set on
//   the triangles a split made. Its subdivision hook, called for every triangle made from a split
//   triangle, copies the parent's boolFlags and sets madeBySplit.
// Both records are plain values (copyable, zero by default).
#pragma once

#include "kerf/vec3.h"

#include <array>
#include <cstdint>

namespace OrvikKerf {

struct KerfVertex;

// The three vertex records of a triangle, in its corner order.
using KerfTriangleVertices = std::array<const KerfVertex*, 3>;

struct KerfVertex {
    Vec3<double> position{0.0, 0.0, 0.0};

    // This vertex was made on the edge between end0 and end1.
    void setEdgePointData(const KerfVertex& end0, const KerfVertex& end1) {}

    // This vertex is where the edge (end0, end1) pierces the triangle with the given vertices.
    void setEdgeTrianglePointData(const KerfVertex& end0, const KerfVertex& end1,
                                  const KerfTriangleVertices& triangle) {}

    // This vertex is the point common to three triangles, given by their vertices triangle by triangle.
    void setTriplePointData(const KerfTriangleVertices& t0, const KerfTriangleVertices& t1,
                            const KerfTriangleVertices& t2) {}
};

struct KerfTriangle {
    // Bit 0: operand (0 first, 1 second); bit 1: inside the other operand.
    std::uint8_t boolFlags = 0;
    // Made by a split (a piece of a split triangle): the results' crossing search examines these.
    bool madeBySplit = false;

    // This triangle was made from the split triangle whose data is parent; corners are this triangle's
    // vertices and parentCorners the parent's. Copies the parent's boolFlags and sets madeBySplit.
    void setSubdivisionData(const KerfTriangle& parent, const KerfTriangleVertices& corners,
                            const KerfTriangleVertices& parentCorners) {
        boolFlags = parent.boolFlags;
        madeBySplit = true;
    }
};

} // namespace OrvikKerf
