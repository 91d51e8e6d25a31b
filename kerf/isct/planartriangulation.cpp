#include "kerf/isct/planartriangulation.h"

#include "kerf/report.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/exceptions.h>

#include <cstddef>
#include <deque>
#include <string>

namespace OrvikKerf {

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
// Vertex info: the point's input number. Face info: true once the face is known to lie outside.
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<int, Kernel>;
using FaceBase =
    CGAL::Triangulation_face_base_with_info_2<bool, Kernel,
                                              CGAL::Constrained_triangulation_face_base_2<Kernel>>;
using DataStructure = CGAL::Triangulation_data_structure_2<VertexBase, FaceBase>;
using Triangulation =
    CGAL::Constrained_Delaunay_triangulation_2<Kernel, DataStructure,
                                               CGAL::No_constraint_intersection_requiring_constructions_tag>;
using VertexHandle = Triangulation::Vertex_handle;
using FaceHandle = Triangulation::Face_handle;
using Point = Kernel::Point_2;

bool failingForTesting = false;

// Marks every face reachable from the infinite face without crossing a constrained edge as outside.
void markOutside(Triangulation& triangulation) {
    for (FaceHandle face : triangulation.all_face_handles()) {
        face->info() = false;
    }
    std::deque<FaceHandle> queue;
    triangulation.infinite_face()->info() = true;
    queue.push_back(triangulation.infinite_face());
    while (!queue.empty()) {
        const FaceHandle face = queue.front();
        queue.pop_front();
        for (int i = 0; i < 3; ++i) {
            const FaceHandle next = face->neighbor(i);
            if (next != FaceHandle() && !face->is_constrained(i) && !next->info()) {
                next->info() = true;
                queue.push_back(next);
            }
        }
    }
}

// Appends the pieces of the segment from a to b (distinct vertices): the constrained edges from a,
// through the vertices on the segment, to b. False when the chain is broken.
bool appendSegmentChain(const Triangulation& triangulation, VertexHandle a, VertexHandle b, int marker,
                        TriangulateIO& out) {
    VertexHandle current = a;
    const Point& pb = b->point();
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
        out.segmentlist.push_back(current->info());
        out.segmentlist.push_back(next->info());
        out.segmentmarkerlist.push_back(marker);
        current = next;
    }
    return true;
}

} // namespace

void setPlanarTriangulationFailureForTesting(bool failing) {
    failingForTesting = failing;
}

void triangulatePlanarGraph(const TriangulateIO& in, TriangulateIO& out) {
    const auto points = static_cast<std::size_t>(in.numberofpoints);
    const auto segments = static_cast<std::size_t>(in.numberofsegments);
    KERF_ENSURE(in.numberofpoints >= 0 && in.pointlist.size() == 2 * points &&
                in.pointmarkerlist.size() == points);
    KERF_ENSURE(in.numberofsegments >= 0 && in.segmentlist.size() == 2 * segments &&
                in.segmentmarkerlist.size() == segments);
    for (const int number : in.segmentlist) {
        KERF_ENSURE(number >= 0 && number < in.numberofpoints);
    }

    out = TriangulateIO();
    out.pointlist = in.pointlist;
    out.pointmarkerlist = in.pointmarkerlist;
    if (failingForTesting) {
        out.numberofpoints = in.numberofpoints + 1;
        return;
    }

    try {
        Triangulation triangulation;
        // Points first, in input order: a point equal to an earlier one is merged into it (the vertex
        // count does not grow) and keeps the earlier number.
        std::vector<VertexHandle> handles(points);
        bool merged = false;
        for (std::size_t i = 0; i < points; ++i) {
            const std::size_t before = triangulation.number_of_vertices();
            handles[i] = triangulation.insert(Point(in.pointlist[2 * i], in.pointlist[2 * i + 1]));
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
            if (a != b) {
                triangulation.insert_constraint(a, b);
            }
        }

        // Points all on one line give no triangle (and the triangulation no faces to walk).
        std::vector<bool> used(points, false);
        if (triangulation.dimension() == 2) {
            markOutside(triangulation);
        }
        for (FaceHandle face : triangulation.finite_face_handles()) {
            if (face->info()) {
                continue;
            }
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
        out.numberofpoints = corners;

        if (!merged && corners == in.numberofpoints) {
            for (std::size_t j = 0; j < segments; ++j) {
                const VertexHandle a = handles[static_cast<std::size_t>(in.segmentlist[2 * j])];
                const VertexHandle b = handles[static_cast<std::size_t>(in.segmentlist[2 * j + 1])];
                KERF_ENSURE_TEXT(appendSegmentChain(triangulation, a, b, in.segmentmarkerlist[j], out),
                                 "segment chain");
            }
            out.numberofsegments = static_cast<int>(out.segmentmarkerlist.size());
        }
    } catch (const Triangulation::Intersection_of_constraints_exception&) {
        // Two segments cross where no input point is: the triangulation would need a point more.
        out.trianglelist.clear();
        out.numberoftriangles = 0;
        out.segmentlist.clear();
        out.segmentmarkerlist.clear();
        out.numberofsegments = 0;
        out.numberofpoints = in.numberofpoints + 1;
    } catch (const CGAL::Failure_exception& failure) {
        KERF_RAISE(std::string("the in-plane triangulation failed: ") + failure.what());
    }
}

} // namespace OrvikKerf
