/*
 * Cuts a planar graph of points and segments into the triangles its segments enclose, without
 * adding a point. Both public entry points check the record and reset the output through one
 * helper, then run the same template, differing only in kernel and source of coordinates. There
 * the points go in first, then the segments; a flood from the infinite face marks what lies
 * outside, and the remaining faces are written out. Segment chains follow only when every input
 * point is a corner. Input numbers travel through the triangulation as vertex info.
 */
#include "kerf/isct/planartriangulation.h"

#include "kerf/report.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/exceptions.h>

#include <cstddef>
#include <deque>
#include <string>

namespace OrvikKerf {

namespace {

bool failingForTesting = false;

// The triangulation types over a kernel. Vertex info: the point's input number. Face info: true once
// the face is known to lie outside.
template <class Kernel>
struct PlanarTypes {
    using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<int, Kernel>;
    using FaceBase =
        CGAL::Triangulation_face_base_with_info_2<bool, Kernel,
                                                  CGAL::Constrained_triangulation_face_base_2<Kernel>>;
    using DataStructure = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
    using Triangulation = CGAL::Constrained_Delaunay_triangulation_2<
        Kernel, DataStructure, CGAL::No_constraint_intersection_requiring_constructions_tag>;
    using VertexHandle = typename Triangulation::Vertex_handle;
    using FaceHandle = typename Triangulation::Face_handle;
    using Point = typename Kernel::Point_2;
};

// Marks every face reachable from the infinite face without crossing a constrained edge as outside.
template <class Triangulation>
void markOutside(Triangulation& triangulation) {
    using FaceHandle = typename Triangulation::Face_handle;
    // Infinite faces are reset too, because the flood also walks through them.
    for (FaceHandle face : triangulation.all_face_handles()) {
        face->info() = false;
    }
    std::deque<FaceHandle> queue;
    // A face is marked when it is queued, not when it is taken out, so none enters the queue twice
    // and the loop ends.
    triangulation.infinite_face()->info() = true;
    queue.push_back(triangulation.infinite_face());
    while (!queue.empty()) {
        const FaceHandle face = queue.front();
        queue.pop_front();
        for (int i = 0; i < 3; ++i) {
            const FaceHandle next = face->neighbor(i);
            // Edge i lies opposite vertex i and is shared with neighbor(i), so both calls concern
            // the same edge. Nesting is not counted: with one closed square inside another, the
            // flood stops at the outer square and the inner one stays in the domain too.
            if (next != FaceHandle() && !face->is_constrained(i) && !next->info()) {
                next->info() = true;
                queue.push_back(next);
            }
        }
    }
}

// Appends the pieces of the segment from a to b (distinct vertices): the constrained edges from a,
// through the vertices on the segment, to b. False when the chain is broken.
template <class Triangulation>
bool appendSegmentChain(const Triangulation& triangulation, typename Triangulation::Vertex_handle a,
                        typename Triangulation::Vertex_handle b, int marker, TriangulateIO& out) {
    using VertexHandle = typename Triangulation::Vertex_handle;
    using FaceHandle = typename Triangulation::Face_handle;
    VertexHandle current = a;
    const auto& pb = b->point();
    while (current != b) {
        VertexHandle next;
        auto circulator = triangulation.incident_vertices(current);
        const auto done = circulator;
        do {
            const VertexHandle w = circulator;
            if (triangulation.is_infinite(w)) {
                continue;
            }
            FaceHandle face;
            int index = 0;
            if (!triangulation.is_edge(current, w, face, index) || !face->is_constrained(index)) {
                continue;
            }
            // The end b needs its own test, since the strict ordering is false when w equals b.
            // Collinearity is tested first because the ordering test requires three points on one
            // line. Each step lands strictly nearer to b, so the walk ends.
            if (w == b ||
                (CGAL::collinear(a->point(), pb, w->point()) &&
                 CGAL::collinear_are_strictly_ordered_along_line(current->point(), w->point(), pb))) {
                next = w;
                break;
            }
        } while (++circulator != done);
        if (next == VertexHandle()) {
            return false;
        }
        // With point 1 on the segment from 0 to 2 and marker 7, the walk appends 0, 1, 1, 2 here
        // and 7, 7 to the markers.
        out.segmentlist.push_back(current->info());
        out.segmentlist.push_back(next->info());
        out.segmentmarkerlist.push_back(marker);
        current = next;
    }
    return true;
}

// The triangulation of the checked record `in` over the kernel, point i at pointOf(i).
template <class Kernel, class PointOf>
void triangulateOver(const TriangulateIO& in, PointOf pointOf, TriangulateIO& out) {
    using Types = PlanarTypes<Kernel>;
    using Triangulation = typename Types::Triangulation;
    using VertexHandle = typename Types::VertexHandle;
    using FaceHandle = typename Types::FaceHandle;
    const auto points = static_cast<std::size_t>(in.numberofpoints);
    const auto segments = static_cast<std::size_t>(in.numberofsegments);
    try {
        Triangulation triangulation;
        // Points first, in input order: a point equal to an earlier one is merged into it (the vertex
        // count does not grow) and keeps the earlier number.
        std::vector<VertexHandle> handles(points);
        bool merged = false;
        for (std::size_t i = 0; i < points; ++i) {
            const std::size_t before = triangulation.number_of_vertices();
            handles[i] = triangulation.insert(pointOf(i));
            if (triangulation.number_of_vertices() == before) {
                merged = true;
            } else {
                handles[i]->info() = static_cast<int>(i);
            }
        }
        // Then the segments, each through the vertices that lie on it.
        for (std::size_t j = 0; j < segments; ++j) {
            const VertexHandle a = handles[static_cast<std::size_t>(in.segmentlist[2 * j])];
            const VertexHandle b = handles[static_cast<std::size_t>(in.segmentlist[2 * j + 1])];
            // The handles are equal when the two points were merged or the segment names one point
            // twice; a constraint needs two distinct vertices.
            if (a != b) {
                triangulation.insert_constraint(a, b);
            }
        }

        // Points all on one line give no triangle (and the triangulation no faces to walk).
        std::vector<bool> used(points, false);
        // Marking waits until all constraints are in, since inserting one can replace faces and
        // lose their marks.
        if (triangulation.dimension() == 2) {
            markOutside(triangulation);
        }
        for (FaceHandle face : triangulation.finite_face_handles()) {
            if (face->info()) {
                continue;
            }
            // CGAL keeps a face's vertices counter-clockwise, so index order gives the output its
            // orientation.
            for (int k = 0; k < 3; ++k) {
                const int number = face->vertex(k)->info();
                out.trianglelist.push_back(number);
                used[static_cast<std::size_t>(number)] = true;
            }
            ++out.numberoftriangles;
        }
        int corners = 0;
        for (const bool isUsed : used) {
            corners += isUsed ? 1 : 0;
        }
        // If point 3 of four repeats point 1, number 3 never reaches a triangle, so at most 3 is
        // reported and the caller's equality test fails.
        out.numberofpoints = corners;

        // On a shortfall the triangles stay in the output, but the segment lists remain empty.
        if (!merged && corners == in.numberofpoints) {
            for (std::size_t j = 0; j < segments; ++j) {
                const VertexHandle a = handles[static_cast<std::size_t>(in.segmentlist[2 * j])];
                const VertexHandle b = handles[static_cast<std::size_t>(in.segmentlist[2 * j + 1])];
                KERF_ENSURE_TEXT(appendSegmentChain(triangulation, a, b, in.segmentmarkerlist[j], out),
                                 "segment chain");
            }
            // This counts pieces, so it can exceed in.numberofsegments.
            out.numberofsegments = static_cast<int>(out.segmentmarkerlist.size());
        }
    } catch (const typename Triangulation::Intersection_of_constraints_exception&) {
        // Two segments cross where no input point is: the triangulation would need a point more.
        out.trianglelist.clear();
        out.numberoftriangles = 0;
        out.segmentlist.clear();
        out.segmentmarkerlist.clear();
        out.numberofsegments = 0;
        // The sum is a signal, as pointlist still holds just the input's points. A square with
        // both diagonals as segments throws at the second diagonal and reports 5 for its 4 points.
        out.numberofpoints = in.numberofpoints + 1;
    } catch (const CGAL::Failure_exception& failure) {
        // A crossing is an answer, but this is an error: the output is not cleared, so a caller
        // that catches it must not use the lists.
        KERF_RAISE(std::string("the in-plane triangulation failed: ") + failure.what());
    }
}

// Refuses a malformed record and starts the output: the input's points and markers.
bool beginTriangulation(const TriangulateIO& in, TriangulateIO& out) {
    // A negative count turns into a huge size_t here, but the checks below test the sign before
    // they compare sizes.
    const auto points = static_cast<std::size_t>(in.numberofpoints);
    const auto segments = static_cast<std::size_t>(in.numberofsegments);
    KERF_ENSURE(in.numberofpoints >= 0 && in.pointlist.size() == 2 * points &&
                in.pointmarkerlist.size() == points);
    KERF_ENSURE(in.numberofsegments >= 0 && in.segmentlist.size() == 2 * segments &&
                in.segmentmarkerlist.size() == segments);
    // These numbers later index the vertex handles without a further check. With no points, any
    // segment fails here.
    for (const int number : in.segmentlist) {
        KERF_ENSURE(number >= 0 && number < in.numberofpoints);
    }
    // The two records must be distinct objects, because this empties the output before the input's
    // lists are copied. Coming after the checks, it leaves the output untouched when one fails.
    out = TriangulateIO();
    out.pointlist = in.pointlist;
    out.pointmarkerlist = in.pointmarkerlist;
    // The switch is read after the checks, so a malformed record still fails as usual. The answer
    // has the form of a real crossing: points copied, no triangles or segments.
    if (failingForTesting) {
        out.numberofpoints = in.numberofpoints + 1;
        return false;
    }
    return true;
}

} // namespace

void setPlanarTriangulationFailureForTesting(bool failing) {
    failingForTesting = failing;
}

void triangulatePlanarGraph(const TriangulateIO& in, TriangulateIO& out) {
    if (!beginTriangulation(in, out)) {
        return;
    }
    using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
    // Inexact constructions are enough here: the predicates are exact, and the triangulation's tag
    // rules out constructing intersection points.
    triangulateOver<Kernel>(
        in, [&in](std::size_t i) { return Kernel::Point_2(in.pointlist[2 * i], in.pointlist[2 * i + 1]); },
        out);
}

void triangulatePlanarGraphExactly(const TriangulateIO& in, const std::vector<mpq_class>& coordinates,
                                   TriangulateIO& out) {
    // Together with the size check in beginTriangulation, this guarantees the two coordinates per
    // point that the lambda below reads unchecked.
    KERF_ENSURE(coordinates.size() == in.pointlist.size());
    if (!beginTriangulation(in, out)) {
        return;
    }
    using Kernel = CGAL::Exact_predicates_exact_constructions_kernel;
    using Exact = Kernel::FT::ET;
    triangulateOver<Kernel>(
        in,
        [&coordinates](std::size_t i) {
            // The rationals enter the kernel's number type directly; going through double would
            // round a value such as 1/3 and could change what the predicates decide.
            return Kernel::Point_2(Kernel::FT(Exact(coordinates[2 * i].get_mpq_t())),
                                   Kernel::FT(Exact(coordinates[2 * i + 1].get_mpq_t())));
        },
        out);
}

} // namespace OrvikKerf
