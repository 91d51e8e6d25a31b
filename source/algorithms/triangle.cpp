// The 2-D triangulator behind `triangulate`, over CGAL's constrained Delaunay triangulation and its
// Delaunay refinement. This is the only translation unit that includes CGAL.

#include "source/algorithms/triangle.h"

#include "common/utility/orvikexception.h"
#include "source/misc/stagetimer.h"

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Constrained_triangulation_plus_2.h>
#include <CGAL/Delaunay_mesh_face_base_2.h>
#include <CGAL/Delaunay_mesh_vertex_base_2.h>
#include <CGAL/Delaunay_mesher_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Mesh_2/Refine_edges.h>
#include <CGAL/Mesh_2/Refine_edges_visitor.h>
#include <CGAL/Mesh_2/Refine_edges_with_clusters.h>
#include <CGAL/Mesh_2/Refine_faces.h>
#include <CGAL/Spatial_sort_traits_adapter_2.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>
#include <CGAL/hilbert_sort.h>
#include <CGAL/property_map.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// ---- Triangulation types -------------------------------------------------------------------------------

struct VertexInfo {
    int input = -1;  // first input index of the point at this vertex; -1 for a vertex made here
    int output = -1; // index in the output point list
    // The lowest input segment with a nonzero marker through this vertex, and that marker.
    int segmentIndex = std::numeric_limits<int>::max();
    int segmentMarker = 0;
    bool onBoundary = false;
};

struct FaceInfo {
    double attribute = 0.0;
    int region = -1; // last region that flooded this face
};

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Vb = CGAL::Delaunay_mesh_vertex_base_2<Kernel,
                                             CGAL::Triangulation_vertex_base_with_info_2<VertexInfo, Kernel>>;
using Fb = CGAL::Delaunay_mesh_face_base_2<
    Kernel, CGAL::Triangulation_face_base_with_info_2<
                FaceInfo, Kernel, CGAL::Constrained_Delaunay_triangulation_face_base_2<Kernel>>>;
using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, Tds, CGAL::Exact_predicates_tag>;
using Triangulation = CGAL::Constrained_triangulation_plus_2<Cdt>;
using Point = Triangulation::Point;
using VertexHandle = Triangulation::Vertex_handle;
using FaceHandle = Triangulation::Face_handle;
using ConstraintId = Triangulation::Constraint_id;

// ---- Fatal errors and messages -------------------------------------------------------------------------

// The cause goes to standard error (standard output is the caller's); the exception of triexit follows.
[[noreturn]] void fatal(const std::string& text) {
    std::fprintf(stderr, "Error:  %s\n", text.c_str());
    std::fflush(stderr);
    triexit(1);
}

// Out of memory: reported as every fatal error is, and called while the heap's std::bad_alloc is being
// handled, which the exception of triexit then carries as its nested cause
// (std::throw_with_nested), so that a caller can tell a lack of memory from a failed triangulation.
[[noreturn]] void fatal_out_of_memory() {
    std::fprintf(stderr, "Error:  Out of memory.\n");
    std::fflush(stderr);
    std::optional<OrvikMesh::OrvikException> failure;
    try {
        triexit(1);
    } catch (const OrvikMesh::OrvikException& e) {
        failure.emplace(e);
    }
    std::throw_with_nested(std::move(*failure));
}

// ---- Switches ------------------------------------------------------------------------------------------

struct Switches {
    bool regionAttributes = false;    // A
    bool quiet = false;               // Q
    bool planarGraph = false;         // p
    bool noSteinerOnSegments = false; // Y
    bool edges = false;               // e
    bool zeroBased = false;           // z
    bool conformingDelaunay = false;  // D
    bool quality = false;             // q
    double minAngle = 20.0;           // degrees
    bool areaBound = false;           // a
    double maxArea = 0.0;
};

// Reads the number that follows a q or an a at `pos` (digits and decimal points); `pos` moves past it.
// Returns false when no digit or point follows.
bool read_number(const char* text, std::size_t& pos, char letter, double& value) {
    const std::size_t start = pos;
    while ((text[pos] >= '0' && text[pos] <= '9') || text[pos] == '.') {
        ++pos;
    }
    if (pos == start) {
        return false;
    }
    const char* first = text + start;
    const char* last = text + pos;
    const auto result = std::from_chars(first, last, value, std::chars_format::fixed);
    if (result.ec != std::errc() || result.ptr != last || !std::isfinite(value)) {
        fatal(std::string("Invalid number \"") + std::string(first, last) + "\" after switch " + letter +
              ".");
    }
    return true;
}

Switches parse_switches(const char* text) {
    if (text == nullptr) {
        fatal("No switch text.");
    }
    Switches sw;
    std::size_t pos = 0;
    while (text[pos] != '\0') {
        const char letter = text[pos++];
        switch (letter) {
        case 'A':
            sw.regionAttributes = true;
            break;
        case 'Q':
            sw.quiet = true;
            break;
        case 'p':
            sw.planarGraph = true;
            break;
        case 'Y':
            sw.noSteinerOnSegments = true;
            break;
        case 'e':
            sw.edges = true;
            break;
        case 'z':
            sw.zeroBased = true;
            break;
        case 'D':
            sw.conformingDelaunay = true;
            break;
        case 'q':
            sw.quality = true;
            sw.minAngle = 20.0;
            if (read_number(text, pos, letter, sw.minAngle) && sw.minAngle >= 60.0) {
                fatal("Minimum angle must be less than 60 degrees.");
            }
            break;
        case 'a':
            if (!read_number(text, pos, letter, sw.maxArea)) {
                fatal("Switch a needs a maximum area; regional area bounds are not supported.");
            }
            if (!(sw.maxArea > 0.0)) {
                fatal("Maximum area must be greater than zero.");
            }
            sw.areaBound = true;
            break;
        default:
            fatal(std::string("Unknown switch letter '") + letter + "'.");
        }
    }
    return sw;
}

// ---- Quality criteria ----------------------------------------------------------------------------------

// The measures of a triangle the refinement judges it by.
struct Quality {
    double sine2 = 1.0;     // squared sine of the smallest angle
    double areaRatio = 0.0; // area / area bound; 0 without a bound

    bool operator<(const Quality& other) const {
        const bool big = areaRatio > 1.0;
        const bool otherBig = other.areaRatio > 1.0;
        if (big != otherBig) {
            return big;
        }
        if (big) {
            return areaRatio > other.areaRatio;
        }
        return sine2 < other.sine2;
    }
};

// The measures of the triangle a, b, c (in that order: the rounding depends on it) against the area bound
// maxArea (none when 0).
Quality measure_quality(const Point& a, const Point& b, const Point& c, double maxArea) {
    const double abx = b.x() - a.x(), aby = b.y() - a.y();
    const double acx = c.x() - a.x(), acy = c.y() - a.y();
    const double bcx = c.x() - b.x(), bcy = c.y() - b.y();
    double lengths[3] = {abx * abx + aby * aby, acx * acx + acy * acy, bcx * bcx + bcy * bcy};
    std::sort(lengths, lengths + 3);
    const double twiceArea = std::abs(abx * acy - aby * acx);
    Quality q;
    // The smallest angle lies opposite the shortest side: sin = 2 area / (product of the other two).
    const double product = lengths[1] * lengths[2];
    q.sine2 = product > 0.0 ? (twiceArea * twiceArea) / product : 0.0;
    q.areaRatio = maxArea > 0.0 ? 0.5 * twiceArea / maxArea : 0.0;
    return q;
}

// How bad a triangle of measures q is against the shape bound (the squared sine of the smallest angle
// allowed): imperatively bad above the area bound, bad below the shape bound.
CGAL::Mesh_2::Face_badness badness_of(const Quality& q, double shapeBound) {
    if (q.areaRatio > 1.0) {
        return CGAL::Mesh_2::IMPERATIVELY_BAD;
    }
    return q.sine2 < shapeBound ? CGAL::Mesh_2::BAD : CGAL::Mesh_2::NOT_BAD;
}

// The refinement's bounds as the switches set them: the shape bound (0 without q) and the area bound (0
// without a).
struct RefinementBounds {
    double shapeBound = 0.0;
    double maxArea = 0.0;
};

RefinementBounds refinement_bounds(const Switches& sw) {
    const double angle = sw.quality ? sw.minAngle * std::numbers::pi / 180.0 : 0.0;
    return {std::sin(angle) * std::sin(angle), sw.areaBound ? sw.maxArea : 0.0};
}

// Refinement criteria of the mesher: a triangle is bad when the squared sine of its smallest angle is below
// the shape bound, and imperatively bad (it must be split even next to a segment cluster) when its area
// exceeds the area bound. Imperatively bad triangles go first, largest area first; then the worst shapes.
class QualityCriteria {
public:
    using Face_handle = FaceHandle;
    using Quality = ::Quality;

    class Is_bad {
    public:
        Is_bad(double shapeBound, double maxArea) : m_shapeBound(shapeBound), m_maxArea(maxArea) {}

        CGAL::Mesh_2::Face_badness operator()(const Quality& q) const { return badness_of(q, m_shapeBound); }

        CGAL::Mesh_2::Face_badness operator()(const Face_handle& face, Quality& q) const {
            q = measure_quality(face->vertex(0)->point(), face->vertex(1)->point(), face->vertex(2)->point(),
                                m_maxArea);
            return (*this)(q);
        }

    private:
        double m_shapeBound;
        double m_maxArea;
    };

    QualityCriteria(double shapeBound, double maxArea) : m_shapeBound(shapeBound), m_maxArea(maxArea) {}

    Is_bad is_bad_object() const { return Is_bad(m_shapeBound, m_maxArea); }

private:
    double m_shapeBound;
    double m_maxArea;
};

// ---- Refinement that keeps every segment whole ---------------------------------------------------------

// The edge level of the mesher under Y: it never splits a constrained edge. A refinement point is refused
// (and the bad triangle left as it is) when it lies outside the domain, on a vertex or on a constrained
// edge, or inside the diametral circle of a constrained edge of its conflict zone. A point on an
// unconstrained edge is accepted: the circumcentre of a triangle inscribed in a regular polygon often lies
// on a diagonal, and refusing it would leave the whole polygon unrefined.
class FixedSegments
    : public CGAL::Mesh_2::Refine_edges_base<Triangulation,
                                             CGAL::Mesh_2::Is_locally_conforming_Gabriel<Triangulation>> {
    using Base = CGAL::Mesh_2::Refine_edges_base<Triangulation,
                                                 CGAL::Mesh_2::Is_locally_conforming_Gabriel<Triangulation>>;

public:
    explicit FixedSegments(Triangulation& tr) : Base(tr) {}

    void scan_triangulation_impl() {} // nothing to split

    CGAL::Mesher_level_conflict_status test_point_conflict_from_superior_impl(const Point& p, Zone& zone) {
        bool placeable = false;
        if (zone.locate_type == Triangulation::FACE) {
            placeable = zone.fh->is_in_domain();
        } else if (zone.locate_type == Triangulation::EDGE) {
            placeable = zone.fh->is_in_domain() && !zone.fh->is_constrained(zone.i);
        }
        if (!placeable) {
            return CGAL::CONFLICT_AND_ELEMENT_SHOULD_BE_DROPPED;
        }
        for (const auto& [face, i] : zone.boundary_edges) {
            if (face->is_constrained(i) && !this->is_locally_conform(this->tr, face, i, p)) {
                return CGAL::CONFLICT_AND_ELEMENT_SHOULD_BE_DROPPED;
            }
        }
        return CGAL::NO_CONFLICT;
    }
};

// Delaunay refinement of the domain's triangles with fixed segments, one inserted point per step.
class FixedSegmentMesher {
    using EdgesLevel =
        CGAL::Mesh_2::Refine_edges<Triangulation, CGAL::Mesh_2::Is_locally_conforming_Gabriel<Triangulation>,
                                   FixedSegments>;
    using FacesLevel = CGAL::Mesh_2::Refine_faces<Triangulation, QualityCriteria, EdgesLevel>;

public:
    FixedSegmentMesher(Triangulation& tr, const QualityCriteria& criteria)
        : m_criteria(criteria), m_edges(tr, m_nullLevel), m_faces(tr, m_criteria, m_edges) {}

    void init(bool /*domainMarked*/) {
        m_edges.scan_triangulation();
        m_faces.scan_triangulation();
    }

    bool step_by_step_refine_mesh() { return m_faces.try_to_insert_one_point(m_visitor); }

private:
    QualityCriteria m_criteria;
    CGAL::Null_mesher_level m_nullLevel;
    CGAL::Null_mesh_visitor m_visitor;
    EdgesLevel m_edges;
    FacesLevel m_faces;
};

// ---- Refinement that splits segments -------------------------------------------------------------------

// Refinement points are computed in doubles: between features a few units in the last place apart, a
// split point can round onto a vertex, or away from the faces it conflicts with, and the library's
// insertion then reads a face that is not there. Such a point ends the refinement with an error instead.
template <class Zone>
void check_refinement_point(const Zone& zone) {
    if (zone.locate_type == Triangulation::VERTEX || zone.faces.empty() || zone.boundary_edges.empty()) {
        throw std::runtime_error("a refinement point rounds onto a vertex or off its conflict zone: the "
                                 "input has features too close for the precision of its coordinates");
    }
}

using Gabriel = CGAL::Mesh_2::Is_locally_conforming_Gabriel<Triangulation>;
// Names for use inside the levels below, whose bases hide theirs.
using RefinedTriangulation = Triangulation;
using RefinementPoint = Point;
using RefinementZone = CGAL::Triangulation_mesher_level_traits_2<Triangulation>::Zone;

using GuardedClusterEdgesBase = CGAL::Mesh_2::Refine_edges_base_with_clusters<Triangulation, Gabriel>;

class GuardedClusterEdges : public GuardedClusterEdgesBase {
    using Base = GuardedClusterEdgesBase;

public:
    GuardedClusterEdges(RefinedTriangulation& tr, CGAL::Mesh_2::Clusters<RefinedTriangulation>& clusters)
        : Base(tr, clusters) {}

    VertexHandle insert_impl(const RefinementPoint& p, RefinementZone& zone) {
        check_refinement_point(zone);
        return Base::insert_impl(p, zone);
    }
};

using GuardedEdgesLevel =
    CGAL::Mesh_2::Refine_edges_with_clusters<Triangulation, Gabriel, GuardedClusterEdges>;

using GuardedFacesBase = CGAL::Mesh_2::Refine_faces_base<Triangulation, QualityCriteria, GuardedEdgesLevel>;

class GuardedFaces : public GuardedFacesBase {
    using Base = GuardedFacesBase;

public:
    GuardedFaces(RefinedTriangulation& tr, QualityCriteria& criteria, GuardedEdgesLevel& previous)
        : Base(tr, criteria, previous) {}

    VertexHandle insert_impl(const RefinementPoint& p, RefinementZone& zone) {
        check_refinement_point(zone);
        return Base::insert_impl(p, zone);
    }
};

// The library's Delaunay refinement (conforming segments split where encroached, clusters of small
// angles kept), step for step as CGAL::Delaunay_mesher_2 does it on a marked domain, with the insertions
// guarded.
class SplittingMesher {
    using FacesLevel =
        CGAL::Mesh_2::Refine_faces<Triangulation, QualityCriteria, GuardedEdgesLevel, GuardedFaces>;

public:
    SplittingMesher(Triangulation& tr, const QualityCriteria& criteria)
        : m_criteria(criteria), m_clusters(tr), m_edges(tr, m_clusters, m_nullLevel),
          m_faces(tr, m_criteria, m_edges), m_visitor(m_faces, m_edges, m_nullVisitor) {}

    void init(bool /*domainMarked*/) {
        m_clusters.create_clusters();
        m_edges.scan_triangulation();
        m_faces.scan_triangulation();
    }

    bool step_by_step_refine_mesh() { return m_faces.try_to_insert_one_point(m_visitor); }

private:
    QualityCriteria m_criteria;
    CGAL::Null_mesher_level m_nullLevel;
    CGAL::Null_mesh_visitor m_nullVisitor;
    CGAL::Mesh_2::Clusters<Triangulation> m_clusters;
    GuardedEdgesLevel m_edges;
    FacesLevel m_faces;
    CGAL::Mesh_2::Refine_edges_visitor_from_faces<FacesLevel> m_visitor;
};

// ---- Helpers -------------------------------------------------------------------------------------------

double twice_area(const FaceHandle& face) {
    const Point& a = face->vertex(0)->point();
    const Point& b = face->vertex(1)->point();
    const Point& c = face->vertex(2)->point();
    return std::abs((b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x()));
}

// Marks `start` and every face reachable from it across unconstrained edges as in or out of the domain.
void flood_domain(FaceHandle start, bool inDomain) {
    if (start->is_in_domain() == inDomain) {
        return;
    }
    std::deque<FaceHandle> queue{start};
    start->set_in_domain(inDomain);
    while (!queue.empty()) {
        const FaceHandle face = queue.front();
        queue.pop_front();
        for (int i = 0; i < 3; ++i) {
            const FaceHandle next = face->neighbor(i);
            if (!face->is_constrained(i) && next->is_in_domain() != inDomain) {
                next->set_in_domain(inDomain);
                queue.push_back(next);
            }
        }
    }
}

void check_count(int count, const void* list, const char* what) {
    if (count < 0) {
        fatal(std::string("Negative number of ") + what + ".");
    }
    if (count > 0 && list == nullptr) {
        fatal(std::string("Missing list of ") + what + ".");
    }
}

void check_coordinates(const double* list, int count, int stride, const char* what) {
    for (int i = 0; i < count; ++i) {
        const double x = list[static_cast<std::size_t>(i) * stride];
        const double y = list[static_cast<std::size_t>(i) * stride + 1];
        if (!std::isfinite(x) || !std::isfinite(y)) {
            fatal(std::string("Coordinates of ") + what + " " + std::to_string(i) + " are not finite.");
        }
    }
}

int to_int_count(std::size_t count, const char* what) {
    if (count > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        fatal(std::string("Too many ") + what + " for the output record.");
    }
    return static_cast<int>(count);
}

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};

template <class T>
using MallocPtr = std::unique_ptr<T, FreeDeleter>;

template <class T>
MallocPtr<T> to_malloc(const std::vector<T>& values) {
    if (values.empty()) {
        return MallocPtr<T>();
    }
    void* memory = std::malloc(values.size() * sizeof(T));
    if (memory == nullptr) {
        throw std::bad_alloc(); // reported by as_triangulator, as every refusal of the heap is
    }
    std::memcpy(memory, values.data(), values.size() * sizeof(T));
    return MallocPtr<T>(static_cast<T*>(memory));
}

// The smallest x and the smallest y of the points of `list` (x, y per point; count >= 1): the origin of the
// triangulation's coordinates.
void lower_corner(const double* list, int count, double& x, double& y) {
    x = list[0];
    y = list[1];
    for (int i = 1; i < count; ++i) {
        x = std::min(x, list[2 * static_cast<std::size_t>(i)]);
        y = std::min(y, list[2 * static_cast<std::size_t>(i) + 1]);
    }
}

// ---- The triangulator ----------------------------------------------------------------------------------

class Triangulator {
public:
    Triangulator(const Switches& sw, const triangulateio& in) : m_sw(sw), m_in(in) {}

    void run(triangulateio& out) {
        triangulate();
        write_output(out);
    }

    // Does what run does up to the output. When the triangulation then holds exactly the input points (no
    // vertex made, none a duplicate), writes the input indices of the corners of every triangle run would
    // list, in its order, to `faces` and returns true.
    bool run_to_faces(std::vector<std::array<int, 3>>& faces) {
        if (!triangulate()) {
            return false;
        }
        if (m_tr.number_of_vertices() != static_cast<std::size_t>(m_in.numberofpoints)) {
            return false;
        }
        faces.clear();
        for (const FaceHandle face : m_tr.finite_face_handles()) {
            if (face->is_in_domain()) {
                faces.push_back({face->vertex(0)->info().input, face->vertex(1)->info().input,
                                 face->vertex(2)->info().input});
            }
        }
        return true;
    }

private:
    // Everything before the output: the points and segments (or the convex hull) inserted and, when the
    // triangulation has two dimensions (returns true then), its domain marked, refined and its regions
    // spread.
    bool triangulate() {
        check_input();
        insert_points();
        if (m_sw.planarGraph) {
            insert_segments();
        } else {
            constrain_convex_hull();
        }
        if (m_tr.dimension() != 2) {
            return false;
        }
        mark_domain();
        refine();
        if (m_sw.regionAttributes && m_sw.planarGraph) {
            spread_regions();
        }
        return true;
    }

    void warn(const std::string& text) const {
        if (!m_sw.quiet) {
            std::printf("Warning:  %s\n", text.c_str());
        }
    }

    void check_input() const {
        check_count(m_in.numberofpoints, m_in.pointlist, "points");
        if (m_in.numberofpoints < 3) {
            fatal("Input must have at least three input vertices.");
        }
        check_coordinates(m_in.pointlist, m_in.numberofpoints, 2, "point");
        if (m_sw.planarGraph) {
            check_count(m_in.numberofsegments, m_in.segmentlist, "segments");
            check_count(m_in.numberofholes, m_in.holelist, "holes");
            check_coordinates(m_in.holelist, m_in.numberofholes, 2, "hole");
            if (m_sw.regionAttributes) {
                check_count(m_in.numberofregions, m_in.regionlist, "regions");
                check_coordinates(m_in.regionlist, m_in.numberofregions, 4, "region");
            }
        }
    }

    // The graph is triangulated in coordinates relative to its lower corner (the smallest x and the
    // smallest y of its points). A graph and its exact translate then hand the geometry library the very
    // same numbers, so every predicate, every tie between equal qualities in the refinement queue and every
    // new point comes out alike, and the result does not depend on where the graph lies. Far from the
    // origin this also keeps the full precision for the new points.
    void set_origin() { lower_corner(m_in.pointlist, m_in.numberofpoints, m_originX, m_originY); }

    // The point (x, y) of the input in the triangulation's coordinates.
    Point local_point(double x, double y) const { return Point(x - m_originX, y - m_originY); }

    void insert_points() {
        set_origin();
        const int n = m_in.numberofpoints;
        m_pointVertex.reserve(static_cast<std::size_t>(n));
        FaceHandle hint;
        for (int i = 0; i < n; ++i) {
            const double x = m_in.pointlist[2 * static_cast<std::size_t>(i)];
            const double y = m_in.pointlist[2 * static_cast<std::size_t>(i) + 1];
            const VertexHandle v = m_tr.insert(local_point(x, y), hint);
            hint = v->face();
            if (v->info().input < 0) {
                v->info().input = i;
                v->info().output = i;
            } else {
                warn("A duplicate vertex at (" + std::to_string(x) + ", " + std::to_string(y) +
                     ") appeared and was ignored.");
            }
            m_pointVertex.push_back(v);
        }
        if (m_tr.number_of_vertices() < 2) {
            fatal("Input vertices are all identical.");
        }
    }

    void insert_segments() {
        const int first = m_sw.zeroBased ? 0 : 1;
        const int n = m_in.numberofpoints;
        for (int s = 0; s < m_in.numberofsegments; ++s) {
            const int a = m_in.segmentlist[2 * static_cast<std::size_t>(s)] - first;
            const int b = m_in.segmentlist[2 * static_cast<std::size_t>(s) + 1] - first;
            if (a < 0 || a >= n) {
                warn("Invalid first endpoint of segment " + std::to_string(s + first) + " in list.");
                continue;
            }
            if (b < 0 || b >= n) {
                warn("Invalid second endpoint of segment " + std::to_string(s + first) + " in list.");
                continue;
            }
            const VertexHandle va = m_pointVertex[static_cast<std::size_t>(a)];
            const VertexHandle vb = m_pointVertex[static_cast<std::size_t>(b)];
            if (va == vb) {
                warn("Endpoints of segment " + std::to_string(s + first) + " are coincident in list.");
                continue;
            }
            const ConstraintId id = m_tr.insert_constraint(va, vb);
            if (id != ConstraintId(nullptr)) {
                m_segmentOf[id] = s;
            }
        }
    }

    // Without p the convex hull bounds the domain: its edges become constraints without input segments.
    void constrain_convex_hull() {
        if (m_tr.dimension() < 2) {
            return;
        }
        std::vector<std::pair<VertexHandle, VertexHandle>> hull;
        for (const auto& edge : m_tr.finite_edges()) {
            const FaceHandle face = edge.first;
            if (m_tr.is_infinite(face) || m_tr.is_infinite(face->neighbor(edge.second))) {
                hull.emplace_back(face->vertex(Triangulation::cw(edge.second)),
                                  face->vertex(Triangulation::ccw(edge.second)));
            }
        }
        for (const auto& [va, vb] : hull) {
            m_tr.insert_constraint(va, vb);
        }
    }

    void mark_domain() {
        for (const FaceHandle face : m_tr.all_face_handles()) {
            face->set_in_domain(true);
        }
        flood_domain(m_tr.infinite_face(), false);
        if (!m_sw.planarGraph) {
            return;
        }
        // The faces a hole empties do not depend on the order of the holes, so they are taken in the
        // order of a Hilbert curve, each search starting at the face of the previous one: a long list
        // (one hole per element of another mesh) is then not a walk across the triangulation per point.
        // A point strictly inside a face is found there from any start; a point on an edge or a vertex
        // is searched again from the default start, as the order of the list would have found it.
        std::vector<Point> holes;
        holes.reserve(static_cast<std::size_t>(m_in.numberofholes));
        for (int h = 0; h < m_in.numberofholes; ++h) {
            holes.push_back(local_point(m_in.holelist[2 * static_cast<std::size_t>(h)],
                                        m_in.holelist[2 * static_cast<std::size_t>(h) + 1]));
        }
        std::vector<std::size_t> order(holes.size());
        for (std::size_t h = 0; h < order.size(); ++h) {
            order[h] = h;
        }
        using HoleMap = CGAL::Pointer_property_map<Point>::type;
        CGAL::hilbert_sort(
            order.begin(), order.end(),
            CGAL::Spatial_sort_traits_adapter_2<Kernel, HoleMap>(CGAL::make_property_map(holes)));
        FaceHandle hint;
        for (const std::size_t h : order) {
            Triangulation::Locate_type type;
            int index = 0;
            FaceHandle face = m_tr.locate(holes[h], type, index, hint);
            if (type != Triangulation::FACE) {
                face = m_tr.locate(holes[h]);
            } else {
                hint = face;
            }
            if (face != FaceHandle() && !m_tr.is_infinite(face)) {
                flood_domain(face, false);
            }
        }
    }

    void refine() {
        const bool conformEdges = m_sw.conformingDelaunay && !m_sw.noSteinerOnSegments;
        if (!m_sw.quality && !m_sw.areaBound && !conformEdges) {
            return;
        }
        double domainArea = 0.0;
        double shortest2 = std::numeric_limits<double>::infinity();
        for (const FaceHandle face : m_tr.finite_face_handles()) {
            if (!face->is_in_domain()) {
                continue;
            }
            domainArea += 0.5 * twice_area(face);
            for (int i = 0; i < 3; ++i) {
                const Point& a = face->vertex(i)->point();
                const Point& b = face->vertex(Triangulation::ccw(i))->point();
                shortest2 = std::min(shortest2, CGAL::squared_distance(a, b));
            }
        }
        if (!(domainArea > 0.0)) {
            return;
        }
        // Cap on inserted vertices: generous multiples of what the area bound and the smallest input feature
        // call for; reaching it means the refinement does not terminate at this angle.
        double cap = 100.0 * m_in.numberofpoints + 100000.0;
        cap += std::min(20.0 * domainArea / shortest2, 1.0e6);
        if (m_sw.areaBound) {
            cap += 20.0 * domainArea / m_sw.maxArea;
        }
        const RefinementBounds bounds = refinement_bounds(m_sw);
        const QualityCriteria criteria(bounds.shapeBound, bounds.maxArea);
        if (m_sw.noSteinerOnSegments) {
            FixedSegmentMesher mesher(m_tr, criteria);
            run_mesher(mesher, cap);
        } else {
            SplittingMesher mesher(m_tr, criteria);
            run_mesher(mesher, cap);
        }
    }

    template <class Mesher>
    void run_mesher(Mesher& mesher, double cap) {
        mesher.init(true); // the domain marks set above stand
        const double limit = std::min(cap, 1.0e15);
        double steps = 0.0;
        while (mesher.step_by_step_refine_mesh()) {
            steps += 1.0;
            if (steps > limit) {
                fatal("Refinement did not finish within " + std::to_string(static_cast<long long>(limit)) +
                      " new vertices; the minimum angle is probably too large for this input.");
            }
        }
    }

    void spread_regions() {
        for (int r = 0; r < m_in.numberofregions; ++r) {
            const double* region = m_in.regionlist + 4 * static_cast<std::size_t>(r);
            const FaceHandle start = m_tr.locate(local_point(region[0], region[1]));
            if (start == FaceHandle() || m_tr.is_infinite(start) || !start->is_in_domain()) {
                continue;
            }
            const double attribute = region[2];
            std::deque<FaceHandle> queue{start};
            start->info().region = r;
            while (!queue.empty()) {
                const FaceHandle face = queue.front();
                queue.pop_front();
                face->info().attribute = attribute;
                for (int i = 0; i < 3; ++i) {
                    const FaceHandle next = face->neighbor(i);
                    if (!face->is_constrained(i) && next->is_in_domain() && !m_tr.is_infinite(next) &&
                        next->info().region != r) {
                        next->info().region = r;
                        queue.push_back(next);
                    }
                }
            }
        }
    }

    // The lowest input segment with a nonzero marker among those containing the constrained edge
    // (va, vb), and its marker; (max int, 0) when there is none.
    std::pair<int, int> edge_segment(VertexHandle va, VertexHandle vb) {
        std::pair<int, int> best(std::numeric_limits<int>::max(), 0);
        if (!m_sw.planarGraph || !m_tr.is_subconstraint(va, vb)) {
            return best;
        }
        for (auto context = m_tr.contexts_begin(va, vb); context != m_tr.contexts_end(va, vb); ++context) {
            const auto found = m_segmentOf.find(context->id());
            if (found == m_segmentOf.end()) {
                continue;
            }
            const int s = found->second;
            const int marker = m_in.segmentmarkerlist != nullptr ? m_in.segmentmarkerlist[s] : 0;
            if (marker != 0 && s < best.first) {
                best = {s, marker};
            }
        }
        return best;
    }

    void write_output(triangulateio& out) {
        const int first = m_sw.zeroBased ? 0 : 1;
        const std::size_t n = static_cast<std::size_t>(m_in.numberofpoints);

        std::vector<FaceHandle> faces;
        if (m_tr.dimension() == 2) {
            for (const FaceHandle face : m_tr.finite_face_handles()) {
                if (face->is_in_domain()) {
                    faces.push_back(face);
                }
            }
        }

        // Number the new vertices in the order the triangles first use them.
        std::vector<VertexHandle> newVertices;
        for (const FaceHandle& face : faces) {
            for (int i = 0; i < 3; ++i) {
                const VertexHandle v = face->vertex(i);
                if (v->info().output < 0) {
                    v->info().output = to_int_count(n + newVertices.size(), "points");
                    newVertices.push_back(v);
                }
            }
        }
        const std::size_t numPoints = n + newVertices.size();

        // Edges bordering the domain: the output edges, and among them the segment pieces.
        std::vector<int> edges, edgeMarkers, segments, segmentMarkers;
        if (m_tr.dimension() == 2) {
            for (const auto& edge : m_tr.finite_edges()) {
                const FaceHandle face = edge.first;
                const FaceHandle other = face->neighbor(edge.second);
                const bool inside = face->is_in_domain() && !m_tr.is_infinite(face);
                const bool otherInside = other->is_in_domain() && !m_tr.is_infinite(other);
                if (!inside && !otherInside) {
                    continue;
                }
                const VertexHandle va = face->vertex(Triangulation::cw(edge.second));
                const VertexHandle vb = face->vertex(Triangulation::ccw(edge.second));
                const bool boundary = inside != otherInside;
                const bool constrained = face->is_constrained(edge.second);
                int marker = 0;
                if (constrained) {
                    const auto [segment, segmentMarker] = edge_segment(va, vb);
                    marker = segmentMarker;
                    for (const VertexHandle& v : {va, vb}) {
                        if (segmentMarker != 0 && segment < v->info().segmentIndex) {
                            v->info().segmentIndex = segment;
                            v->info().segmentMarker = segmentMarker;
                        }
                    }
                }
                if (boundary) {
                    va->info().onBoundary = true;
                    vb->info().onBoundary = true;
                    if (marker == 0) {
                        marker = 1;
                    }
                }
                const int ia = va->info().output + first;
                const int ib = vb->info().output + first;
                if (m_sw.edges) {
                    edges.insert(edges.end(), {ia, ib});
                    edgeMarkers.push_back(marker);
                }
                if (constrained && m_sw.planarGraph) {
                    segments.insert(segments.end(), {ia, ib});
                    segmentMarkers.push_back(marker);
                }
            }
        }

        std::vector<double> points(2 * numPoints);
        std::vector<int> pointMarkers(numPoints, 0);
        for (std::size_t i = 0; i < n; ++i) {
            points[2 * i] = m_in.pointlist[2 * i];
            points[2 * i + 1] = m_in.pointlist[2 * i + 1];
            int marker = m_in.pointmarkerlist != nullptr ? m_in.pointmarkerlist[i] : 0;
            const VertexInfo& info = m_pointVertex[i]->info();
            if (marker == 0 && info.input == static_cast<int>(i)) {
                marker = info.segmentMarker != 0 ? info.segmentMarker : (info.onBoundary ? 1 : 0);
            }
            pointMarkers[i] = marker;
        }
        for (std::size_t k = 0; k < newVertices.size(); ++k) {
            const VertexHandle& v = newVertices[k];
            points[2 * (n + k)] = v->point().x() + m_originX;
            points[2 * (n + k) + 1] = v->point().y() + m_originY;
            const VertexInfo& info = v->info();
            pointMarkers[n + k] = info.segmentMarker != 0 ? info.segmentMarker : (info.onBoundary ? 1 : 0);
        }

        std::vector<int> triangles;
        std::vector<double> attributes;
        triangles.reserve(3 * faces.size());
        for (const FaceHandle& face : faces) {
            for (int i = 0; i < 3; ++i) {
                triangles.push_back(face->vertex(i)->info().output + first);
            }
            if (m_sw.regionAttributes) {
                attributes.push_back(face->info().attribute);
            }
        }

        const int numberOfPoints = to_int_count(numPoints, "points");
        const int numberOfTriangles = to_int_count(faces.size(), "triangles");
        const int numberOfSegments = to_int_count(segmentMarkers.size(), "segments");
        const int numberOfEdges = to_int_count(edgeMarkers.size(), "edges");

        // Allocate everything before touching the record, so that a failure leaves it as it was.
        MallocPtr<double> pointList = to_malloc(points);
        MallocPtr<int> pointMarkerList = to_malloc(pointMarkers);
        MallocPtr<int> triangleList = to_malloc(triangles);
        MallocPtr<double> attributeList = to_malloc(attributes);
        MallocPtr<int> segmentList = to_malloc(segments);
        MallocPtr<int> segmentMarkerList = to_malloc(segmentMarkers);
        MallocPtr<int> edgeList = to_malloc(edges);
        MallocPtr<int> edgeMarkerList = to_malloc(edgeMarkers);

        out.pointlist = pointList.release();
        out.pointattributelist = nullptr;
        out.pointmarkerlist = pointMarkerList.release();
        out.numberofpoints = numberOfPoints;
        out.numberofpointattributes = 0;
        out.trianglelist = triangleList.release();
        out.triangleattributelist = attributeList.release();
        out.trianglearealist = nullptr;
        out.neighborlist = nullptr;
        out.numberoftriangles = numberOfTriangles;
        out.numberofcorners = 3;
        out.numberoftriangleattributes = m_sw.regionAttributes ? 1 : 0;
        out.segmentlist = segmentList.release();
        out.segmentmarkerlist = segmentMarkerList.release();
        out.numberofsegments = numberOfSegments;
        out.holelist = nullptr;
        out.numberofholes = 0;
        out.regionlist = nullptr;
        out.numberofregions = 0;
        out.edgelist = edgeList.release();
        out.edgemarkerlist = edgeMarkerList.release();
        out.normlist = nullptr;
        out.numberofedges = numberOfEdges;
    }

    const Switches& m_sw;
    const triangulateio& m_in;
    Triangulation m_tr;
    double m_originX = 0.0; // lower corner of the input points: the origin of the triangulation
    double m_originY = 0.0;
    std::vector<VertexHandle> m_pointVertex; // vertex of each input point
    std::map<ConstraintId, int> m_segmentOf; // input segment of each inserted constraint
};

// Runs `work`, timed as the triangulator's, with every failure reported through triexit.
template <class Work>
auto as_triangulator(const Work& work) {
    const OrvikMesh::ScopedKernel timing(OrvikMesh::StageKernel::Triangulator);
    try {
        return work();
    } catch (const OrvikMesh::OrvikException&) {
        throw; // already reported through triexit
    } catch (const std::bad_alloc&) {
        fatal_out_of_memory();
    } catch (const std::exception& e) {
        fatal(std::string("Internal error: ") + e.what());
    }
}

// The side of the line through a and b on which c lies, as the triangulation decides it: -1, 0 or 1.
int side_of(const Point& a, const Point& b, const Point& c) {
    return static_cast<int>(CGAL::orientation(a, b, c));
}

} // namespace

void triangulate(char* triswitches, triangulateio* in, triangulateio* out, triangulateio* /*vorout*/) {
    as_triangulator([&] {
        const Switches sw = parse_switches(triswitches);
        if (in == nullptr || out == nullptr) {
            fatal("Missing input or output record.");
        }
        Triangulator triangulator(sw, *in);
        triangulator.run(*out);
    });
}

int QuadrilateralMemo::triangles(const char* switches, const triangulateio& in, std::array<int, 6>& corners) {
    if (in.numberofpoints != 4 || in.pointlist == nullptr || in.numberofsegments != 4 ||
        in.segmentlist == nullptr || in.numberofholes != 0 || in.numberofregions != 0) {
        return 0;
    }
    return as_triangulator([&]() -> int {
        const Switches sw = parse_switches(switches);
        if (!sw.planarGraph || !sw.noSteinerOnSegments || !sw.zeroBased) {
            return 0;
        }
        for (int i = 0; i < 8; ++i) {
            if (!std::isfinite(in.pointlist[i])) {
                return 0;
            }
        }
        // The points as the triangulation takes them: relative to their lower corner.
        double originX = 0.0;
        double originY = 0.0;
        lower_corner(in.pointlist, 4, originX, originY);
        std::array<Point, 4> p;
        for (std::size_t i = 0; i < 4; ++i) {
            p[i] = Point(in.pointlist[2 * i] - originX, in.pointlist[2 * i + 1] - originY);
        }
        // No three points in line (so no two alike).
        if (side_of(p[0], p[1], p[2]) == 0 || side_of(p[0], p[1], p[3]) == 0 ||
            side_of(p[0], p[2], p[3]) == 0 || side_of(p[1], p[2], p[3]) == 0) {
            return 0;
        }
        // The segments close the four points into one ring: four different pairs, every point in two.
        std::array<int, 8> ends{};
        std::array<int, 4> degree{};
        for (std::size_t k = 0; k < 8; ++k) {
            ends[k] = in.segmentlist[k];
            if (ends[k] < 0 || ends[k] > 3) {
                return 0;
            }
            ++degree[static_cast<std::size_t>(ends[k])];
        }
        const auto pair_code = [&ends](std::size_t s) {
            return 1 << (ends[2 * s] + ends[2 * s + 1] + 2 * std::min(ends[2 * s], ends[2 * s + 1]));
        };
        int pairs = 0;
        for (std::size_t s = 0; s < 4; ++s) {
            if (ends[2 * s] == ends[2 * s + 1] || (pairs & pair_code(s)) != 0) {
                return 0;
            }
            pairs |= pair_code(s);
        }
        if (degree != std::array<int, 4>{2, 2, 2, 2}) {
            return 0;
        }
        // Opposite sides (no end in common) do not cross: the ring is a simple polygon, so no segment
        // meets another and the triangulation makes no point of its own.
        for (std::size_t s = 0; s < 4; ++s) {
            for (std::size_t t = s + 1; t < 4; ++t) {
                const auto a = static_cast<std::size_t>(ends[2 * s]);
                const auto b = static_cast<std::size_t>(ends[2 * s + 1]);
                const auto c = static_cast<std::size_t>(ends[2 * t]);
                const auto d = static_cast<std::size_t>(ends[2 * t + 1]);
                if (a == c || a == d || b == c || b == d) {
                    continue;
                }
                if (side_of(p[a], p[b], p[c]) != side_of(p[a], p[b], p[d]) &&
                    side_of(p[c], p[d], p[a]) != side_of(p[c], p[d], p[b])) {
                    return 0;
                }
            }
        }
        // The shape: every predicate the triangulation can ask of four points, then the segment list.
        std::uint64_t key = 0;
        const auto put = [&key](int sign) { key = 3 * key + static_cast<std::uint64_t>(sign + 1); };
        put(side_of(p[0], p[1], p[2]));
        put(side_of(p[0], p[1], p[3]));
        put(side_of(p[0], p[2], p[3]));
        put(side_of(p[1], p[2], p[3]));
        put(static_cast<int>(CGAL::side_of_oriented_circle(p[0], p[1], p[2], p[3])));
        for (std::size_t i = 0; i < 4; ++i) {
            for (std::size_t j = i + 1; j < 4; ++j) {
                put(static_cast<int>(CGAL::compare_x(p[i], p[j])));
                put(static_cast<int>(CGAL::compare_y(p[i], p[j])));
            }
        }
        for (const int end : ends) {
            key = 4 * key + static_cast<std::uint64_t>(end);
        }
        // Neither triangle bad: the refinement leaves them as they are.
        const RefinementBounds bounds = refinement_bounds(sw);
        const bool refines = sw.quality || sw.areaBound;
        const auto both_good = [&](const std::array<int, 6>& c) {
            for (std::size_t t = 0; t < 2 && refines; ++t) {
                const Quality q = measure_quality(p[static_cast<std::size_t>(c[3 * t])],
                                                  p[static_cast<std::size_t>(c[3 * t + 1])],
                                                  p[static_cast<std::size_t>(c[3 * t + 2])], bounds.maxArea);
                if (badness_of(q, bounds.shapeBound) != CGAL::Mesh_2::NOT_BAD) {
                    return false;
                }
            }
            return true;
        };
        const auto known = m_known.find(key);
        if (known != m_known.end()) {
            std::copy(known->second.begin(), known->second.end(), corners.begin());
            return both_good(corners) ? 2 : 0;
        }
        Triangulator triangulator(sw, in);
        std::vector<std::array<int, 3>> faces;
        if (!triangulator.run_to_faces(faces) || faces.size() != 2) {
            return 0;
        }
        for (std::size_t t = 0; t < 2; ++t) {
            std::copy(faces[t].begin(), faces[t].end(), corners.begin() + 3 * static_cast<std::ptrdiff_t>(t));
        }
        if (!both_good(corners)) {
            return 2; // this graph's own triangles, but not a shape's: a bad triangle was left as it is
        }
        std::array<std::int8_t, 6> remembered{};
        std::copy(corners.begin(), corners.end(), remembered.begin());
        m_known.emplace(key, remembered);
        return 2;
    });
}

void release_triangle_output(triangulateio* out) {
    if (out == nullptr) {
        return;
    }
    std::free(out->pointlist);
    std::free(out->pointattributelist);
    std::free(out->pointmarkerlist);
    std::free(out->trianglelist);
    std::free(out->triangleattributelist);
    std::free(out->neighborlist);
    std::free(out->segmentlist);
    std::free(out->segmentmarkerlist);
    std::free(out->edgelist);
    std::free(out->edgemarkerlist);
    out->pointlist = nullptr;
    out->pointattributelist = nullptr;
    out->pointmarkerlist = nullptr;
    out->trianglelist = nullptr;
    out->triangleattributelist = nullptr;
    out->neighborlist = nullptr;
    out->segmentlist = nullptr;
    out->segmentmarkerlist = nullptr;
    out->edgelist = nullptr;
    out->edgemarkerlist = nullptr;
    out->numberofpoints = 0;
    out->numberofpointattributes = 0;
    out->numberoftriangles = 0;
    out->numberoftriangleattributes = 0;
    out->numberofsegments = 0;
    out->numberofedges = 0;
}

void triexit(int /*status*/) {
    // The line is the fixed one that callers and logs know this hook by.
    ORVIK_THROW(OrvikMesh::OrvikErrorCode::ERR_GENERAL, "A critical error occurred in Triangle.",
                .function = "triexit", .line = 1412);
}
