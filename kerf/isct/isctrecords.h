// The records of the boolean engine's intersection search (IsctProblem, kerf/isct/isctproblem.h) and of
// the retriangulation that follows it: points, edges and triangles inside one intersected triangle, and
// the marker that ties together the copies of one intersection point.
//
// Every record lives in a pool of its IsctProblem; every link between records is a plain pointer.
// Records start with every field zero (null pointers, false, empty lists).
//
// Points (GenericVertType): a corner of the intersected triangle (OrigVertType) or a copy of an
// intersection point (IsctVertType). An intersection point shared by several triangles has one copy per
// triangle that uses it, all tied to one GluePointMarker, so that the retriangulation makes exactly one
// mesh vertex of it. The kind of a point is told at run time (dynamic_cast), hence the virtual
// destructor, the only virtual operation.
//
// Edges (GenericEdgeType): a side of the intersected triangle (OrigEdgeType), the segment along which it
// meets another triangle (IsctEdgeType), or a piece of either made by the retriangulation
// (SplitEdgeType). Likewise told apart at run time.
#pragma once

#include "kerf/isct/splitpoints.h"
#include "kerf/mesh/topocache.h"
#include "kerf/shortvec.h"
#include "kerf/vec3.h"

#include <array>
#include <cstdint>

namespace OrvikKerf {

struct GenericEdgeType;
struct IsctVertType;
struct GluePointMarker;

struct GenericVertType {
    virtual ~GenericVertType() = default;

    // A corner: the mesh vertex it stands for. An intersection point: null until the retriangulation
    // gives it its mesh vertex.
    TopoVert* meshVertex = nullptr;
    // A corner: its quantized position. An intersection point: its exact position rounded to doubles.
    Vec3<double> position{0.0, 0.0, 0.0};
    // The point lies on the boundary of its triangle (corners and points on sides).
    bool onBoundary = false;
    // Scratch index of the retriangulation.
    std::uint32_t localIndex = 0;
    // The edges that end at or pass through the point.
    ShortVec<GenericEdgeType*, 2> edges;
};

struct IsctVertType : GenericVertType {
    // The marker of the point this record is a copy of.
    GluePointMarker* glue = nullptr;
};

struct OrigVertType : GenericVertType {};

struct GenericEdgeType {
    virtual ~GenericEdgeType() = default;

    // A side: the triangle's own edge. Null for the other kinds.
    TopoEdge* meshEdge = nullptr;
    // The edge lies on the triangle's boundary.
    bool onBoundary = false;
    // Scratch index of the retriangulation.
    std::uint32_t localIndex = 0;
    // The end points; an intersection segment's second end stays null while the segment is open.
    std::array<GenericVertType*, 2> ends{nullptr, nullptr};
    // Intersection points strictly inside the edge, in the order they were added.
    ShortVec<IsctVertType*, 1> interior;
};

struct IsctEdgeType : GenericEdgeType {
    // The other triangle: the segment is this triangle's intersection with it.
    TopoTri* otherTri = nullptr;
};

struct OrigEdgeType : GenericEdgeType {};

struct SplitEdgeType : GenericEdgeType {};

// One triangle of the retriangulation of an intersected triangle.
struct GenericTriType {
    TopoTri* meshTri = nullptr; // null until the retriangulation makes the mesh triangle
    std::array<GenericVertType*, 3> vertices{nullptr, nullptr, nullptr};
};

// One distinct intersection point, with every copy of it.
struct GluePointMarker {
    // Every copy of the point, the first copy first.
    ShortVec<IsctVertType*, 3> copies;
    // True where an edge pierces a triangle; false for the point common to three triangles.
    bool isEdgeTri = false;
    // The piercing edge (edge-triangle points only).
    TopoEdge* edge = nullptr;
    // Edge-triangle point: the pierced triangle first (the other slots are not read). Triple point: the
    // three triangles.
    std::array<TopoTri*, 3> tris{nullptr, nullptr, nullptr};
    // The split between two operands only (IsctProblem::addOperandContact): the point exactly and
    // rounded once, and the input vertex it is when a vertex of one operand lies on the other (null when
    // the point becomes a new vertex).
    ExactPoint exact;
    Vec3<double> rounded{0.0, 0.0, 0.0};
    TopoVert* existingVertex = nullptr;
    // The split between two operands: the marker whose vertex this point takes because both round to
    // the same doubles (null: its own).
    GluePointMarker* representative = nullptr;
};

} // namespace OrvikKerf
