// The fibre/matrix cross-section mesher: the input checks, the boundary refinement, the final matrix and
// fibre meshes, the reader of the file form and the debug helpers. See meshcreationfibermatrix.h.

#include "source/algorithms/meshcreationfibermatrix.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <locale>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "common/platform/platform.h"
#include "common/utility/orvikexception.h"
#include "kerf/orientation.h"
#include "source/algorithms/internal/meshcreation.h"
#include "source/algorithms/internal/meshcreationfibermatrix.h"
#include "source/algorithms/meshio_vtk.h"
#include "source/algorithms/meshmanipulation.h"
#include "source/algorithms/triangle.h"
#include "source/topology/geomtypes.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

std::atomic<bool> MeshCreationFiberMatrix::s_outputDebugFiles{false};

void MeshCreationFiberMatrix::set_output_debug_flag(bool flag) {
    s_outputDebugFiles.store(flag);
}

bool MeshCreationFiberMatrix::get_output_debug_flag() {
    return s_outputDebugFiles.load();
}

namespace {

using Coords = std::vector<std::vector<double>>;
using Pairs = std::vector<std::vector<int>>;

// The file and line of the exception for an empty matrix triangulation, as the mesher reports it.
constexpr const char* kEmptyMatrixSource = "algorithms/meshcreationfibermatrix";
constexpr int kEmptyMatrixLine = 519;

bool debug_files() {
    return MeshCreationFiberMatrix::get_output_debug_flag();
}

// ---- input checks -----------------------------------------------------------------------------------------

// Throws ERR_PARAMETER_INVALID_VALUE with the context (empty, or "File <path>: ") before the message.
[[noreturn]] void refuse(const std::string& context, const char* function, int line,
                         const std::string& message) {
    ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, context + message, .function = function,
                .line = line);
}

#define FIBER_REFUSE(message) refuse(context, function, __LINE__, (message))

void check_points(const std::string& context, const char* function, const Coords& points, const char* what) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (points[i].size() != 2) {
            FIBER_REFUSE(std::string(what) + " " + std::to_string(i) + " has " +
                         std::to_string(points[i].size()) + " coordinates instead of 2.");
        }
        if (!std::isfinite(points[i][0]) || !std::isfinite(points[i][1])) {
            FIBER_REFUSE(std::string(what) + " " + std::to_string(i) +
                         " has a coordinate that is not finite.");
        }
    }
}

// The points, the segments (two indices naming points each) and one marker per segment; with
// refuseZeroMarker no marker may be 0.
void check_graph(const std::string& context, const char* function, const Coords& node_coords,
                 const Pairs& boundary_segments, const std::vector<int>& segment_markers,
                 bool refuseZeroMarker) {
    check_points(context, function, node_coords, "Point");
    for (std::size_t s = 0; s < boundary_segments.size(); ++s) {
        const auto& segment = boundary_segments[s];
        if (segment.size() != 2) {
            FIBER_REFUSE("Segment " + std::to_string(s) + " has " + std::to_string(segment.size()) +
                         " entries instead of 2 point indices.");
        }
        for (const int index : segment) {
            if (index < 0 || static_cast<std::size_t>(index) >= node_coords.size()) {
                FIBER_REFUSE("Segment " + std::to_string(s) + " names point " + std::to_string(index) +
                             ", but there are " + std::to_string(node_coords.size()) + " points.");
            }
        }
    }
    if (segment_markers.size() != boundary_segments.size()) {
        FIBER_REFUSE("There are " + std::to_string(segment_markers.size()) + " segment markers for " +
                     std::to_string(boundary_segments.size()) + " segments; one per segment is needed.");
    }
    if (refuseZeroMarker) {
        for (std::size_t s = 0; s < segment_markers.size(); ++s) {
            if (segment_markers[s] == 0) {
                FIBER_REFUSE("Segment " + std::to_string(s) +
                             " has the marker 0, which is reserved for edges on no segment.");
            }
        }
    }
}

void check_periodic(const std::string& context, const char* function, const Pairs& periodic_marker_pairs,
                    const Coords& periodic_offsets) {
    for (std::size_t p = 0; p < periodic_marker_pairs.size(); ++p) {
        if (periodic_marker_pairs[p].size() != 2) {
            FIBER_REFUSE("Periodic pair " + std::to_string(p) + " has " +
                         std::to_string(periodic_marker_pairs[p].size()) + " entries instead of 2 markers.");
        }
    }
    if (periodic_offsets.size() != periodic_marker_pairs.size()) {
        FIBER_REFUSE("There are " + std::to_string(periodic_offsets.size()) + " periodic offsets for " +
                     std::to_string(periodic_marker_pairs.size()) +
                     " periodic pairs; one per pair is needed.");
    }
    check_points(context, function, periodic_offsets, "Periodic offset");
}

void check_fibers(const std::string& context, const char* function, const std::vector<int>& segment_markers,
                  const Coords& fiber_centers, const std::vector<double>& fiber_radii,
                  const Coords& internal_coords) {
    if (fiber_centers.empty()) {
        FIBER_REFUSE("No fibre is given; at least one centre, radius and interior point are needed.");
    }
    if (fiber_radii.size() != fiber_centers.size() || internal_coords.size() != fiber_centers.size()) {
        FIBER_REFUSE("There are " + std::to_string(fiber_centers.size()) + " fibre centres, " +
                     std::to_string(fiber_radii.size()) + " radii and " +
                     std::to_string(internal_coords.size()) +
                     " interior points; one of each per fibre is needed.");
    }
    check_points(context, function, fiber_centers, "Fibre centre");
    check_points(context, function, internal_coords, "Fibre interior point");
    for (std::size_t f = 0; f < fiber_radii.size(); ++f) {
        if (!std::isfinite(fiber_radii[f]) || !(fiber_radii[f] > 0.0)) {
            std::ostringstream radius;
            radius.imbue(std::locale::classic());
            radius << fiber_radii[f];
            FIBER_REFUSE("Fibre " + std::to_string(f) + " has the radius " + radius.str() +
                         "; a radius must be finite and positive.");
        }
    }
    for (std::size_t s = 0; s < segment_markers.size(); ++s) {
        const int marker = segment_markers[s];
        if (marker > 0 && static_cast<std::size_t>(marker) > fiber_centers.size()) {
            FIBER_REFUSE("Segment " + std::to_string(s) + " has the marker " + std::to_string(marker) +
                         ", which names fibre " + std::to_string(marker - 1) + ", but there are " +
                         std::to_string(fiber_centers.size()) + " fibres.");
        }
    }
}

template <class MeshT>
void check_empty(const std::string& context, const char* function, const MeshT& mesh) {
    if (mesh.get_num_nodes() != 0 || mesh.get_num_elements() != 0) {
        FIBER_REFUSE("The output mesh must be empty, but it holds " + std::to_string(mesh.get_num_nodes()) +
                     " nodes and " + std::to_string(mesh.get_num_elements()) + " elements.");
    }
}

#undef FIBER_REFUSE

// ---- geometry ---------------------------------------------------------------------------------------------

// Moves the point onto the circle: c + r (p - c) / |p - c|. A point at the centre has no direction
// to move in and stays.
void move_onto_circle(std::vector<double>& p, const std::vector<double>& c, double r) {
    const double dx = p[0] - c[0];
    const double dy = p[1] - c[1];
    const double length = std::sqrt(dx * dx + dy * dy);
    if (length == 0.0) {
        return;
    }
    p[0] = c[0] + r * dx / length;
    p[1] = c[1] + r * dy / length;
}

// Moves both ends of every fibre segment onto the circle of its fibre.
void move_fiber_points_onto_circles(Coords& node_coords, const Pairs& boundary_segments,
                                    const std::vector<int>& segment_markers, const Coords& fiber_centers,
                                    const std::vector<double>& fiber_radii) {
    for (std::size_t s = 0; s < boundary_segments.size(); ++s) {
        const int marker = segment_markers[s];
        if (marker <= 0) {
            continue;
        }
        const auto fiber = static_cast<std::size_t>(marker - 1);
        for (const int index : boundary_segments[s]) {
            move_onto_circle(node_coords[static_cast<std::size_t>(index)], fiber_centers[fiber],
                             fiber_radii[fiber]);
        }
    }
}

// The fibre of every triangulation edge on a fibre outline: (smaller, larger point index) -> fibre.
std::map<std::pair<int, int>, std::size_t> fiber_edge_lookup(const triangulateio& out) {
    std::map<std::pair<int, int>, std::size_t> lookup;
    for (int e = 0; e < out.numberofedges; ++e) {
        const int marker = out.edgemarkerlist != nullptr ? out.edgemarkerlist[e] : 0;
        if (marker <= 0) {
            continue;
        }
        const int a = out.edgelist[2 * e];
        const int b = out.edgelist[2 * e + 1];
        lookup[{std::min(a, b), std::max(a, b)}] = static_cast<std::size_t>(marker - 1);
    }
    return lookup;
}

// Moves the three nodes of every element side (end, middle, end of a T2D6N) whose end nodes make a fibre
// edge of the lookup onto that fibre's circle. The node numbers of the corners are the point indices of
// the triangulation.
template <class MeshT>
void move_fiber_faces_onto_circles(MeshT& mesh, const std::map<std::pair<int, int>, std::size_t>& lookup,
                                   const Coords& fiber_centers, const std::vector<double>& fiber_radii) {
    static constexpr int kSides[3][3] = {{0, 1, 2}, {2, 3, 4}, {4, 5, 0}};
    for (auto& element : mesh.get_elements()) {
        auto& nodes = element->get_connectivity();
        if (element->get_type() != GeomType::T2D6N || nodes.size() != 6) {
            continue;
        }
        for (const auto& side : kSides) {
            const int a = static_cast<int>(nodes[side[0]]->get_number());
            const int b = static_cast<int>(nodes[side[2]]->get_number());
            const auto found = lookup.find({std::min(a, b), std::max(a, b)});
            if (found == lookup.end()) {
                continue;
            }
            for (const int position : side) {
                move_onto_circle(nodes[position]->get_coords(), fiber_centers[found->second],
                                 fiber_radii[found->second]);
            }
        }
    }
}

// ---- splitting segments next to large triangles
// ------------------------------------------------------------

// Rounds of segment splitting before the mesher gives up on the area limit.
constexpr int kMaxSplitRounds = 40;

using Point2 = std::array<double, 2>;

Point2 point_of(const std::vector<double>& p) {
    return {p[0], p[1]};
}

double cross2(const Point2& o, const Point2& a, const Point2& b) {
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// Whether the closed segments pq and ab have a point in common.
bool segments_meet(const Point2& p, const Point2& q, const Point2& a, const Point2& b) {
    const double d1 = cross2(a, b, p);
    const double d2 = cross2(a, b, q);
    const double d3 = cross2(p, q, a);
    const double d4 = cross2(p, q, b);
    if (((d1 > 0.0 && d2 < 0.0) || (d1 < 0.0 && d2 > 0.0)) &&
        ((d3 > 0.0 && d4 < 0.0) || (d3 < 0.0 && d4 > 0.0))) {
        return true;
    }
    const auto within = [](const Point2& o, const Point2& e, const Point2& x) {
        return std::min(o[0], e[0]) <= x[0] && x[0] <= std::max(o[0], e[0]) && std::min(o[1], e[1]) <= x[1] &&
               x[1] <= std::max(o[1], e[1]);
    };
    return (d1 == 0.0 && within(a, b, p)) || (d2 == 0.0 && within(a, b, q)) ||
           (d3 == 0.0 && within(p, q, a)) || (d4 == 0.0 && within(p, q, b));
}

double distance_to_segment(const Point2& x, const Point2& a, const Point2& b) {
    const double dx = b[0] - a[0];
    const double dy = b[1] - a[1];
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0.0 ? ((x[0] - a[0]) * dx + (x[1] - a[1]) * dy) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(x[0] - (a[0] + t * dx), x[1] - (a[1] + t * dy));
}

// The segments that keep the triangulator from refining a corner triangle above the area limit. Without
// new points on the segments, the triangulator refuses a triangle's refinement point (its circumcentre)
// when the point lies inside the diametral circle of a segment or beyond a segment, outside the triangle's
// part of the domain. For every such triangle this names the segments whose diametral circle holds the
// circumcentre and those that the line from the triangle's centroid to it meets; when there are none (a
// point refused for lying on a vertex), the segment nearest to the circumcentre. Sorted, no repeats.
template <class MeshT>
std::vector<std::size_t> segments_blocking_large_triangles(const MeshT& mesh, const Coords& node_coords,
                                                           const Pairs& boundary_segments,
                                                           double area_limit) {
    std::vector<char> blocking(boundary_segments.size(), 0);
    for (const auto& element : mesh.get_elements()) {
        const auto& nodes = element->get_connectivity();
        if (nodes.size() != 6) {
            continue;
        }
        const Point2 a = point_of(nodes[0]->get_coords());
        const Point2 b = point_of(nodes[2]->get_coords());
        const Point2 c = point_of(nodes[4]->get_coords());
        const double twiceArea = cross2(a, b, c);
        if (!(0.5 * std::abs(twiceArea) > area_limit)) {
            continue;
        }
        // The circumcentre, relative to a.
        const double bx = b[0] - a[0], by = b[1] - a[1];
        const double cx = c[0] - a[0], cy = c[1] - a[1];
        const double b2 = bx * bx + by * by;
        const double c2 = cx * cx + cy * cy;
        const Point2 centre{a[0] + (cy * b2 - by * c2) / (2.0 * twiceArea),
                            a[1] + (bx * c2 - cx * b2) / (2.0 * twiceArea)};
        const Point2 centroid{(a[0] + b[0] + c[0]) / 3.0, (a[1] + b[1] + c[1]) / 3.0};
        bool found = false;
        std::size_t nearest = 0;
        double nearestDistance = std::numeric_limits<double>::infinity();
        for (std::size_t s = 0; s < boundary_segments.size(); ++s) {
            const Point2 p = point_of(node_coords[static_cast<std::size_t>(boundary_segments[s][0])]);
            const Point2 q = point_of(node_coords[static_cast<std::size_t>(boundary_segments[s][1])]);
            const Point2 middle{0.5 * (p[0] + q[0]), 0.5 * (p[1] + q[1])};
            const double halfLength = 0.5 * std::hypot(q[0] - p[0], q[1] - p[1]);
            const bool encroached = std::hypot(centre[0] - middle[0], centre[1] - middle[1]) <= halfLength;
            if (encroached || segments_meet(centroid, centre, p, q)) {
                blocking[s] = 1;
                found = true;
            }
            const double distance = distance_to_segment(centre, p, q);
            if (distance < nearestDistance) {
                nearestDistance = distance;
                nearest = s;
            }
        }
        if (!found && !boundary_segments.empty()) {
            blocking[nearest] = 1;
        }
    }
    std::vector<std::size_t> result;
    for (std::size_t s = 0; s < blocking.size(); ++s) {
        if (blocking[s] != 0) {
            result.push_back(s);
        }
    }
    return result;
}

// Splits the named segments in two, keeping their markers: a fibre segment at the point of its circle
// halfway along the arc, any other at its midpoint. A segment of a periodic side is split together with
// its partner on the other side, the partner's new point being the copy of the first side's (moved by the
// pair's offset), so that the sides stay copies of each other. New points go to the end of the list.
void split_segments(Coords& node_coords, Pairs& boundary_segments, std::vector<int>& segment_markers,
                    const std::vector<std::size_t>& to_split, const Pairs& periodic_marker_pairs,
                    const Coords& periodic_offsets, const Coords& fiber_centers,
                    const std::vector<double>& fiber_radii) {
    // The pair of each marker (the last pair naming it) and the side it is on, as in the extraction.
    std::map<int, std::pair<std::size_t, bool>> pairOfMarker;
    for (std::size_t p = 0; p < periodic_marker_pairs.size(); ++p) {
        pairOfMarker[periodic_marker_pairs[p][0]] = {p, true};
        pairOfMarker[periodic_marker_pairs[p][1]] = {p, false};
    }
    const auto point_at = [&](int index) { return point_of(node_coords[static_cast<std::size_t>(index)]); };
    const auto close = [](const Point2& x, const Point2& y, double tol) {
        return std::abs(x[0] - y[0]) <= tol && std::abs(x[1] - y[1]) <= tol;
    };
    // The segment with the marker whose ends are those of s moved by the offset (either way round).
    const auto partner_of = [&](std::size_t s, int marker,
                                const std::vector<double>& offset) -> std::ptrdiff_t {
        const Point2 p = point_at(boundary_segments[s][0]);
        const Point2 q = point_at(boundary_segments[s][1]);
        const Point2 pm{p[0] + offset[0], p[1] + offset[1]};
        const Point2 qm{q[0] + offset[0], q[1] + offset[1]};
        const double tol = 1e-9 * std::hypot(q[0] - p[0], q[1] - p[1]);
        for (std::size_t t = 0; t < boundary_segments.size(); ++t) {
            if (segment_markers[t] != marker) {
                continue;
            }
            const Point2 u = point_at(boundary_segments[t][0]);
            const Point2 v = point_at(boundary_segments[t][1]);
            if ((close(u, pm, tol) && close(v, qm, tol)) || (close(u, qm, tol) && close(v, pm, tol))) {
                return static_cast<std::ptrdiff_t>(t);
            }
        }
        return -1;
    };

    // Every segment to split once, a periodic one by its first side with its partner.
    std::vector<char> split(boundary_segments.size(), 0);
    std::vector<std::pair<std::size_t, std::ptrdiff_t>> work; // (segment, partner or -1)
    std::vector<std::size_t> workOffset;                      // pair of the partner
    for (const std::size_t s0 : to_split) {
        std::size_t s = s0;
        std::ptrdiff_t partner = -1;
        std::size_t pair = 0;
        const auto paired = pairOfMarker.find(segment_markers[s]);
        if (paired != pairOfMarker.end()) {
            pair = paired->second.first;
            const auto& offset = periodic_offsets[pair];
            if (paired->second.second) {
                partner = partner_of(s, periodic_marker_pairs[pair][1], offset);
            } else {
                const std::vector<double> back{-offset[0], -offset[1]};
                const std::ptrdiff_t first = partner_of(s, periodic_marker_pairs[pair][0], back);
                if (first >= 0) {
                    partner = static_cast<std::ptrdiff_t>(s);
                    s = static_cast<std::size_t>(first);
                }
            }
        }
        if (split[s] != 0) {
            continue;
        }
        split[s] = 1;
        if (partner >= 0) {
            split[static_cast<std::size_t>(partner)] = 1;
        }
        work.emplace_back(s, partner);
        workOffset.push_back(pair);
    }

    const auto add_half = [&](std::size_t s, const std::vector<double>& point) {
        const int index = static_cast<int>(node_coords.size());
        node_coords.push_back(point);
        const int end = boundary_segments[s][1];
        boundary_segments[s][1] = index;
        boundary_segments.push_back({index, end});
        segment_markers.push_back(segment_markers[s]);
    };
    for (std::size_t w = 0; w < work.size(); ++w) {
        const auto [s, partner] = work[w];
        const Point2 p = point_at(boundary_segments[s][0]);
        const Point2 q = point_at(boundary_segments[s][1]);
        std::vector<double> middle{0.5 * (p[0] + q[0]), 0.5 * (p[1] + q[1])};
        const int marker = segment_markers[s];
        if (marker > 0) {
            const auto fiber = static_cast<std::size_t>(marker - 1);
            move_onto_circle(middle, fiber_centers[fiber], fiber_radii[fiber]);
        }
        if (partner >= 0) {
            const auto& offset = periodic_offsets[workOffset[w]];
            add_half(static_cast<std::size_t>(partner), {middle[0] + offset[0], middle[1] + offset[1]});
        }
        add_half(s, middle);
    }
}

// ---- debug output -----------------------------------------------------------------------------------------

// The mesher works on lengths multiplied by 2^exponent (exactly, see mesh_cross_section); the debug files
// show the caller's lengths.
Coords unscaled(const Coords& points, int exponent) {
    Coords copy = points;
    for (auto& p : copy) {
        for (double& v : p) {
            v = std::ldexp(v, -exponent);
        }
    }
    return copy;
}

void write_segment_mesh_file(const Coords& node_coords, const Pairs& boundary_segments,
                             const std::vector<int>& segment_markers, const std::string& path, int exponent) {
    StandardMesh segments =
        create_segment_mesh(unscaled(node_coords, exponent), boundary_segments, segment_markers);
    write_VTK_mesh_file(segments, path, false, false);
}

// Writes the mesh in the caller's lengths; its own coordinates are restored as they were.
template <class MeshT>
void write_mesh_file(MeshT& mesh, const std::string& path, int exponent) {
    if (exponent == 0) {
        write_VTK_mesh_file(mesh, path, false, false);
        return;
    }
    Coords kept;
    kept.reserve(mesh.get_num_nodes());
    for (auto& node : mesh.get_nodes()) {
        kept.push_back(node->get_coords());
        for (double& v : node->get_coords()) {
            v = std::ldexp(v, -exponent);
        }
    }
    write_VTK_mesh_file(mesh, path, false, false);
    std::size_t i = 0;
    for (auto& node : mesh.get_nodes()) {
        node->get_coords() = kept[i++];
    }
}

// "x_coord,y_coord", then "x, y" per point in the stream's default format.
void write_internal_coords_file(const Coords& internal_coords, const std::string& path) {
    std::ofstream out;
    OrvikPlatform::open_output(out, path, std::ios::out | std::ios::trunc);
    if (!out) {
        ORVIK_THROW(ERR_COULDNT_OPEN_STREAM, "Could not create file " + path);
    }
    out.imbue(std::locale::classic());
    out << "x_coord,y_coord\n";
    for (const auto& point : internal_coords) {
        out << point[0] << ", " << point[1] << "\n";
    }
    out.close();
    if (!out) {
        ORVIK_THROW(ERR_GENERAL, "Could not write file " + path);
    }
}

// ---- the file form ----------------------------------------------------------------------------------------

// Reads the white-space separated numbers of the input file with a check after every read. Every error
// is ERR_GENERAL_PROBLEM_IN_FILE "File <path>: <item>: ..." from the public function.
class FiberMatrixFileReader {
public:
    explicit FiberMatrixFileReader(const std::string& path) : m_path(path) {
        m_in.open(path, std::ios::in | std::ios::binary);
        if (!m_in.is_open() || !m_in.good()) {
            ORVIK_THROW(OrvikErrorCode::ERR_COULDNT_OPEN_STREAM, "Cannot find file " + path,
                        .function = "create_fiber_matrix_mesh");
        }
        std::error_code ec;
        const auto size = std::filesystem::file_size(path, ec);
        m_size = ec ? 0 : static_cast<std::uintmax_t>(size);
    }

    // A count of items of `tokensPerItem` numbers each: not negative and no larger than the rest of the
    // file can hold (every number takes at least one character and one separator, the last excepted).
    std::size_t read_count(const std::string& what, std::size_t tokensPerItem) {
        const std::string token = next(what);
        std::int64_t value = 0;
        if (!parse_integer(token, value) || value < 0) {
            fail(what + ": expected a count (an integer of at least 0), found \"" + token + "\".");
        }
        const std::uintmax_t position = current_position();
        const std::uintmax_t rest = m_size > position ? m_size - position : 0;
        const std::uintmax_t room = (rest + 1) / 2;
        if (static_cast<std::uintmax_t>(value) > room / tokensPerItem) {
            fail(what + ": " + token + " items of " + std::to_string(tokensPerItem) +
                 " numbers cannot fit in the rest of the file.");
        }
        return static_cast<std::size_t>(value);
    }

    int read_int(const std::string& what) {
        const std::string token = next(what);
        std::int64_t value = 0;
        if (!parse_integer(token, value) || value < INT32_MIN || value > INT32_MAX) {
            fail(what + ": expected an integer, found \"" + token + "\".");
        }
        return static_cast<int>(value);
    }

    double read_double(const std::string& what) {
        const std::string token = next(what);
        const char* first = token.data();
        const char* last = token.data() + token.size();
        if (first != last && *first == '+') {
            ++first;
        }
        double value = 0.0;
        const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
        if (first == last || ec != std::errc() || ptr != last || (first != token.data() && *first == '-')) {
            fail(what + ": expected a number, found \"" + token + "\".");
        }
        if (!std::isfinite(value)) {
            fail(what + ": expected a finite number, found \"" + token + "\".");
        }
        m_digits = std::max(m_digits, detail::significant_digits(token));
        return value;
    }

    // The most significant digits any real number read so far was written with (1 before any).
    int digits() const { return m_digits; }

    std::vector<double> read_point(const std::string& what) {
        const double x = read_double(what);
        const double y = read_double(what);
        return {x, y};
    }

    // Throws when anything but white space follows.
    void expect_end(const std::string& what) {
        m_in >> std::ws;
        if (m_in.bad()) {
            fail("reading failed.");
        }
        if (!m_in.eof()) {
            const std::string token = next("the end of the file");
            fail("more text after " + what + ": found \"" + token + "\".");
        }
    }

private:
    static constexpr std::size_t kMaxToken = 64;

    [[noreturn]] void fail(const std::string& message) const {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL_PROBLEM_IN_FILE, "File " + m_path + ": " + message,
                    .function = "create_fiber_matrix_mesh", .line = m_line);
    }

    std::uintmax_t current_position() {
        const auto position = m_in.tellg();
        return position < 0 ? m_size : static_cast<std::uintmax_t>(position);
    }

    static bool parse_integer(const std::string& token, std::int64_t& value) {
        const char* first = token.data();
        const char* last = token.data() + token.size();
        if (first != last && *first == '+') {
            ++first;
            if (first != last && *first == '-') {
                return false;
            }
        }
        const auto [ptr, ec] = std::from_chars(first, last, value);
        return first != last && ec == std::errc() && ptr == last;
    }

    // The next token, at most kMaxToken characters.
    std::string next(const std::string& what) {
        m_line = __LINE__;
        std::string token;
        m_in >> std::ws;
        if (m_in.bad()) {
            fail("reading failed before " + what + ".");
        }
        char c = 0;
        while (m_in.get(c)) {
            if (std::isspace(static_cast<unsigned char>(c)) != 0) {
                break;
            }
            if (token.size() == kMaxToken) {
                fail(what + ": a token of more than " + std::to_string(kMaxToken) + " characters was found.");
            }
            token.push_back(c);
        }
        if (m_in.bad()) {
            fail("reading failed at " + what + ".");
        }
        if (token.empty()) {
            fail("the file ends before " + what + ".");
        }
        if (m_in.eof()) {
            m_in.clear(m_in.rdstate() & ~std::ios::failbit);
        }
        return token;
    }

    std::string m_path;
    std::ifstream m_in;
    std::uintmax_t m_size = 0;
    int m_line = 0;
    int m_digits = 1;
};

struct FiberMatrixInput {
    int digits = 17; // of the real numbers, as written
    Coords node_coords;
    Pairs boundary_segments;
    std::vector<int> segment_markers;
    Pairs periodic_marker_pairs;
    Coords periodic_offsets;
    Coords fiber_centers;
    std::vector<double> fiber_radii;
    Coords internal_coords;
};

FiberMatrixInput read_fiber_matrix_file(const std::string& path) {
    FiberMatrixFileReader reader(path);
    FiberMatrixInput input;
    const auto item = [](const char* name, std::size_t i) {
        return std::string(name) + " " + std::to_string(i);
    };

    const std::size_t numPoints = reader.read_count("the point count", 2);
    input.node_coords.reserve(numPoints);
    for (std::size_t i = 0; i < numPoints; ++i) {
        input.node_coords.push_back(reader.read_point(item("point", i)));
    }
    const std::size_t numSegments = reader.read_count("the segment count", 2);
    input.boundary_segments.reserve(numSegments);
    for (std::size_t i = 0; i < numSegments; ++i) {
        const int a = reader.read_int(item("segment", i));
        const int b = reader.read_int(item("segment", i));
        input.boundary_segments.push_back({a, b});
    }
    const std::size_t numMarkers = reader.read_count("the marker count", 1);
    if (numMarkers != numSegments) {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL_PROBLEM_IN_FILE,
                    "File " + path + ": the marker count " + std::to_string(numMarkers) +
                        " differs from the segment count " + std::to_string(numSegments) + ".",
                    .function = "create_fiber_matrix_mesh");
    }
    input.segment_markers.reserve(numMarkers);
    for (std::size_t i = 0; i < numMarkers; ++i) {
        input.segment_markers.push_back(reader.read_int(item("marker", i)));
    }
    const std::size_t numPairs = reader.read_count("the periodic pair count", 4);
    input.periodic_marker_pairs.reserve(numPairs);
    for (std::size_t i = 0; i < numPairs; ++i) {
        const int a = reader.read_int(item("periodic pair", i));
        const int b = reader.read_int(item("periodic pair", i));
        input.periodic_marker_pairs.push_back({a, b});
    }
    input.periodic_offsets.reserve(numPairs);
    for (std::size_t i = 0; i < numPairs; ++i) {
        input.periodic_offsets.push_back(reader.read_point(item("periodic offset", i)));
    }
    const std::size_t numFibers = reader.read_count("the fibre count", 5);
    input.fiber_centers.reserve(numFibers);
    for (std::size_t i = 0; i < numFibers; ++i) {
        input.fiber_centers.push_back(reader.read_point(item("fibre centre", i)));
    }
    input.fiber_radii.reserve(numFibers);
    for (std::size_t i = 0; i < numFibers; ++i) {
        input.fiber_radii.push_back(reader.read_double(item("fibre radius", i)));
    }
    input.internal_coords.reserve(numFibers);
    for (std::size_t i = 0; i < numFibers; ++i) {
        input.internal_coords.push_back(reader.read_point(item("fibre interior point", i)));
    }
    reader.expect_end("the last fibre interior point");
    input.digits = reader.digits();
    return input;
}

void extract_boundary(Coords& node_coords, Pairs& boundary_segments, std::vector<int>& segment_markers,
                      const Pairs& periodic_marker_pairs, const Coords& periodic_offsets, int iteration,
                      double area_limit, double min_angle, int exponent);

template <class MeshT>
void refined_quadratic_mesh(MeshT& mesh, const Coords& node_coords, const Pairs& boundary_segments,
                            const std::vector<int>& segment_markers, const Coords& fiber_centers,
                            const std::vector<double>& fiber_radii, const Coords& internal_coords,
                            double area_limit, double min_angle, int exponent);

} // namespace

// ---- public operations ------------------------------------------------------------------------------------

StandardMesh create_segment_mesh(const std::vector<std::vector<double>>& node_coords,
                                 const std::vector<std::vector<int>>& boundary_segments,
                                 const std::vector<int>& segment_markers) {
    check_graph("", __func__, node_coords, boundary_segments, segment_markers, false);
    StandardMesh mesh;
    std::vector<NodeTopology*> nodes;
    nodes.reserve(node_coords.size());
    for (const auto& point : node_coords) {
        nodes.push_back(mesh.add_node(point));
    }
    for (std::size_t s = 0; s < boundary_segments.size(); ++s) {
        auto* element = mesh.add_element();
        element->initialize(GeomType::L1D2N,
                            {nodes[static_cast<std::size_t>(boundary_segments[s][0])],
                             nodes[static_cast<std::size_t>(boundary_segments[s][1])]},
                            false, false);
        const int marker = segment_markers[s];
        element->set_domain(marker < 0 ? static_cast<std::uint16_t>(marker + 100) : std::uint16_t{0});
    }
    mesh.renumber();
    return mesh;
}

void extract_fiber_matrix_boundary(std::vector<std::vector<double>>& node_coords,
                                   std::vector<std::vector<int>>& boundary_segments,
                                   std::vector<int>& segment_markers,
                                   const std::vector<std::vector<int>>& periodic_marker_pairs,
                                   const std::vector<std::vector<double>>& periodic_offsets, int iteration,
                                   double area_limit, double min_angle) {
    check_graph("", __func__, node_coords, boundary_segments, segment_markers, true);
    check_periodic("", __func__, periodic_marker_pairs, periodic_offsets);
    extract_boundary(node_coords, boundary_segments, segment_markers, periodic_marker_pairs, periodic_offsets,
                     iteration, area_limit, min_angle, 0);
}

namespace {

// extract_fiber_matrix_boundary on checked input whose lengths are the caller's times 2^exponent.
void extract_boundary(Coords& node_coords, Pairs& boundary_segments, std::vector<int>& segment_markers,
                      const Pairs& periodic_marker_pairs, const Coords& periodic_offsets, int iteration,
                      double area_limit, double min_angle, int exponent) {
    triangulateio out;
    triangle_kernel(out, node_coords, boundary_segments, segment_markers, {}, {}, {}, true, area_limit,
                    min_angle);
    const detail::TriangleOutputGuard release(out);
    const std::string prefix = std::to_string(iteration);
    if (debug_files()) {
        StandardMesh triangulation;
        create_mesh_from_triangle_output(triangulation, out);
        write_mesh_file(triangulation, prefix + "_1_MeshToGetBoundary.vtk", exponent);
    }

    // The pair of each marker (the last pair naming it) and the side it is on.
    struct PairSide {
        std::size_t pair;
        bool first;
    };
    std::map<int, PairSide> pairOfMarker;
    for (std::size_t p = 0; p < periodic_marker_pairs.size(); ++p) {
        pairOfMarker[periodic_marker_pairs[p][0]] = {p, true};
        pairOfMarker[periodic_marker_pairs[p][1]] = {p, false};
    }

    // One node per point that an edge uses, in point order.
    StandardMesh boundary;
    std::vector<char> onEdge(static_cast<std::size_t>(out.numberofpoints), 0);
    for (int e = 0; e < 2 * out.numberofedges; ++e) {
        const int index = out.edgelist[e];
        if (index < 0 || index >= out.numberofpoints) {
            ORVIK_THROW(ERR_GENERAL, "The triangulation returned an edge with a point index out of range.");
        }
        onEdge[static_cast<std::size_t>(index)] = 1;
    }
    std::vector<NodeTopology*> nodeOfPoint(static_cast<std::size_t>(out.numberofpoints), nullptr);
    for (int i = 0; i < out.numberofpoints; ++i) {
        if (onEdge[static_cast<std::size_t>(i)] != 0) {
            nodeOfPoint[static_cast<std::size_t>(i)] =
                boundary.add_node(std::vector<double>{out.pointlist[2 * i], out.pointlist[2 * i + 1]});
        }
    }

    std::vector<int> lineMarkers;
    const auto add_line = [&](NodeTopology* a, NodeTopology* b, int marker) {
        boundary.add_element()->initialize(GeomType::L1D2N, {a, b}, false, false);
        lineMarkers.push_back(marker);
    };
    for (int e = 0; e < out.numberofedges; ++e) {
        const int marker = out.edgemarkerlist != nullptr ? out.edgemarkerlist[e] : 0;
        if (marker == 0) {
            continue;
        }
        NodeTopology* first = nodeOfPoint[static_cast<std::size_t>(out.edgelist[2 * e])];
        NodeTopology* second = nodeOfPoint[static_cast<std::size_t>(out.edgelist[2 * e + 1])];
        const auto paired = pairOfMarker.find(marker);
        if (paired == pairOfMarker.end()) {
            add_line(first, second, marker);
            continue;
        }
        if (!paired->second.first) {
            continue; // side b: replaced by the copy of side a
        }
        const std::size_t p = paired->second.pair;
        add_line(first, second, marker);
        const auto& offset = periodic_offsets[p];
        const auto& a = first->get_coords();
        const auto& b = second->get_coords();
        NodeTopology* firstCopy = boundary.add_node(std::vector<double>{a[0] + offset[0], a[1] + offset[1]});
        NodeTopology* secondCopy = boundary.add_node(std::vector<double>{b[0] + offset[0], b[1] + offset[1]});
        add_line(secondCopy, firstCopy, periodic_marker_pairs[p][1]);
    }

    boundary.remove_unattached_nodes(0);
    merge_duplicate_nodes(boundary);
    boundary.renumber();
    if (debug_files()) {
        write_mesh_file(boundary, prefix + "_2_ExtractedBoundaryMesh.vtk", exponent);
    }

    node_coords.clear();
    node_coords.reserve(boundary.get_num_nodes());
    for (const auto& node : boundary.get_nodes()) {
        node_coords.push_back(node->get_coords());
    }
    boundary_segments.clear();
    boundary_segments.reserve(boundary.get_num_elements());
    for (const auto& element : boundary.get_elements()) {
        const auto& nodes = element->get_connectivity();
        boundary_segments.push_back(
            {static_cast<int>(nodes[0]->get_local_number()), static_cast<int>(nodes[1]->get_local_number())});
    }
    segment_markers = std::move(lineMarkers);
}

} // namespace

template <class MeshT>
void create_refined_quadratic_mesh(MeshT& mesh, const std::vector<std::vector<double>>& node_coords,
                                   const std::vector<std::vector<int>>& boundary_segments,
                                   const std::vector<int>& segment_markers,
                                   const std::vector<std::vector<double>>& fiber_centers,
                                   const std::vector<double>& fiber_radii,
                                   const std::vector<std::vector<double>>& internal_coords, double area_limit,
                                   double min_angle) {
    check_graph("", __func__, node_coords, boundary_segments, segment_markers, true);
    check_fibers("", __func__, segment_markers, fiber_centers, fiber_radii, internal_coords);
    check_empty("", __func__, mesh);
    refined_quadratic_mesh(mesh, node_coords, boundary_segments, segment_markers, fiber_centers, fiber_radii,
                           internal_coords, area_limit, min_angle, 0);
}

namespace {

// create_refined_quadratic_mesh on checked input whose lengths are the caller's times 2^exponent.
template <class MeshT>
void refined_quadratic_mesh(MeshT& mesh, const Coords& node_coords, const Pairs& boundary_segments,
                            const std::vector<int>& segment_markers, const Coords& fiber_centers,
                            const std::vector<double>& fiber_radii, const Coords& internal_coords,
                            double area_limit, double min_angle, int exponent) {
    if (debug_files()) {
        write_segment_mesh_file(node_coords, boundary_segments, segment_markers, "4_TotalBoundary.vtk",
                                exponent);
        write_internal_coords_file(unscaled(internal_coords, exponent), "4_2_InternalCoords.txt");
    }

    // The matrix: the fibres are holes; no point is added on a segment, so the corner nodes are the
    // graph's points at their indices, followed by the interior points.
    std::vector<std::vector<double>> fiberHoles;
    {
        triangulateio out;
        triangle_kernel(out, node_coords, boundary_segments, segment_markers, internal_coords, {}, {}, false,
                        area_limit, min_angle);
        const detail::TriangleOutputGuard release(out);
        create_mesh_from_triangle_output(mesh, out);
        make_mesh_quadratic(mesh);
        mesh.renumber();
        if (debug_files()) {
            write_mesh_file(mesh, "5_MatrixMesh.vtk", exponent);
        }
        move_fiber_faces_onto_circles(mesh, fiber_edge_lookup(out), fiber_centers, fiber_radii);
        if (mesh.get_num_elements() == 0) {
            ORVIK_THROW(
                OrvikErrorCode::ERR_GENERAL,
                "Something caused the matrix mesh fail in triangle.  If this continues to happen, call "
                "MeshCreationFiberMatrix::set_output_debug_flag(bool) before creating the mesh to get more "
                "information.",
                .file = kEmptyMatrixSource, .function = "create_refined_quadratic_mesh",
                .line = kEmptyMatrixLine);
        }
        // Every connected part of the matrix holds the centroid of each of its elements.
        fiberHoles.reserve(mesh.get_num_elements());
        for (const auto& element : mesh.get_elements()) {
            fiberHoles.push_back(element->get_centroid());
        }
    }

    // The fibres: the same graph with the matrix emptied.
    MeshT fibers;
    {
        triangulateio out;
        triangle_kernel(out, node_coords, boundary_segments, segment_markers, fiberHoles, {}, {}, false,
                        area_limit, min_angle);
        const detail::TriangleOutputGuard release(out);
        create_mesh_from_triangle_output(fibers, out);
        make_mesh_quadratic(fibers);
        fibers.renumber();
        for (auto& element : fibers.get_elements()) {
            element->set_domain(1);
        }
        if (debug_files()) {
            write_mesh_file(fibers, "6_FiberMesh.vtk", exponent);
        }
        move_fiber_faces_onto_circles(fibers, fiber_edge_lookup(out), fiber_centers, fiber_radii);
    }

    // Both meshes have the same outline nodes at the same coordinates: the merge joins them.
    mesh.absorb_mesh(fibers);
    merge_duplicate_nodes(mesh);
    mesh.renumber();
}

// The area limit of the mesher: pi r^2 / 20 of the smallest radius r, or the caller's max_area when it
// is positive and smaller.
double mesher_area_limit(const std::vector<double>& fiber_radii, double max_area) {
    const double smallestRadius = *std::min_element(fiber_radii.begin(), fiber_radii.end());
    const double limit = std::numbers::pi * smallestRadius * smallestRadius / 20.0;
    return max_area > 0.0 && max_area < limit ? max_area : limit;
}

std::string fiber_number_text(double value) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.precision(17);
    text << value;
    return text.str();
}

std::string count_text(double count) {
    if (!(count < 1e18)) {
        return fiber_number_text(count);
    }
    return std::to_string(static_cast<long long>(std::ceil(count)));
}

// Refuses a cross-section for which the mesher would make more than kMaxFiberMatrixTriangles triangles,
// naming the narrow gap when the gaps make most of them, the area limit otherwise.
void check_triangle_bound(const detail::FiberMatrixSection& section, double max_area,
                          const std::string& context, const char* function) {
    const double limit = mesher_area_limit(section.fiber_radii, max_area);
    const detail::FiberMatrixTriangleCount estimate =
        detail::fiber_matrix_triangles_made(section, limit, context, function);
    if (!(estimate.total() > kMaxFiberMatrixTriangles)) {
        return;
    }
    const std::string bound = std::to_string(static_cast<long long>(kMaxFiberMatrixTriangles));
    if (estimate.fromGaps > estimate.fromArea) {
        const detail::FiberMatrixNarrowGap& gap = estimate.widest;
        const std::string more = estimate.fromGaps > estimate.fromWidest
                                     ? ", and the other narrow gaps " +
                                           count_text(estimate.fromGaps - estimate.fromWidest) + " more"
                                     : "";
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                    context + "The gap of " + fiber_number_text(gap.width) + " between " + gap.between +
                        " is too narrow: the mesher would make about " + count_text(estimate.fromWidest) +
                        " triangles along it (" + fiber_number_text(kFiberMatrixTrianglesPerNarrowGap) +
                        " sqrt(2 R / gap), R = " + fiber_number_text(gap.radius) +
                        " the radius of curvature across it)" + more + ", and " +
                        count_text(estimate.fromArea) +
                        " for the area of the cross-section; it makes at most " + bound + ".",
                    .function = function);
    }
    const auto smallest = std::min_element(section.fiber_radii.begin(), section.fiber_radii.end());
    const std::string radius = "the smallest fibre radius " + fiber_number_text(*smallest) + " (fibre " +
                               std::to_string(smallest - section.fiber_radii.begin()) + ")";
    const std::string origin = limit == max_area ? "the caller's max_area, below pi r^2 / 20 of " + radius
                                                 : "pi r^2 / 20 of " + radius;
    const std::string fromGaps =
        estimate.fromGaps > 0.0 ? " and " + count_text(estimate.fromGaps) + " along its narrow gaps" : "";
    ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                context + "The area limit " + fiber_number_text(limit) + " (" + origin +
                    ") would make the mesher make about " + count_text(estimate.total()) +
                    " triangles, more than the " + bound +
                    " it makes at most: " + count_text(estimate.fromArea) +
                    " for the cross-section of area " + fiber_number_text(estimate.cellArea) + " (" +
                    fiber_number_text(kFiberMatrixTrianglesPerAreaLimit) + " per area limit, " +
                    fiber_number_text(estimate.cellArea / limit) + " area limits)" + fromGaps + ".",
                .function = function);
}

// Everything the mesher checks before any work: the input's shape, the empty output mesh, the geometry
// (at the precision of numbers written with `digits` digits) and the bound on the triangles it would
// make. Returns the input's precision.
template <class MeshT>
double check_mesher_input(const std::string& context, const char* function, const MeshT& mesh,
                          const Coords& node_coords, const Pairs& boundary_segments,
                          const std::vector<int>& segment_markers, const Pairs& periodic_marker_pairs,
                          const Coords& periodic_offsets, const Coords& fiber_centers,
                          const std::vector<double>& fiber_radii, const Coords& internal_coords,
                          double max_area, int digits) {
    check_graph(context, function, node_coords, boundary_segments, segment_markers, true);
    check_periodic(context, function, periodic_marker_pairs, periodic_offsets);
    check_fibers(context, function, segment_markers, fiber_centers, fiber_radii, internal_coords);
    check_empty(context, function, mesh);
    const detail::FiberMatrixSection section{node_coords,           boundary_segments, segment_markers,
                                             periodic_marker_pairs, periodic_offsets,  fiber_centers,
                                             fiber_radii,           internal_coords};
    detail::check_fiber_matrix_section(section, digits, context, function);
    check_triangle_bound(section, max_area, context, function);
    return detail::fiber_matrix_precision(section, digits);
}

// The cross-section the mesher works on: the caller's lengths times 2^exponent. Multiplying by a power of
// two is exact in doubles and commutes with every rounding of the mesher and the triangulator, so only the
// fixed tolerances below them see the scale: the node tolerance of the merges and the fifteen decimals of
// the triangulator's area switch, which keep 12 to 16 significant digits of an area limit in
// [2^-12, 2^4) and fewer below. A cell whose area limit lies in that range is meshed in its own numbers;
// any other is scaled so that its limit lies in [1, 4). So the tolerances are relative to the cell, and
// a cell meshes alike at any scale.
struct WorkingSection {
    int exponent = 0;
    Coords points;
    Pairs segments;
    std::vector<int> markers;
    Coords offsets;
    Coords centers;
    std::vector<double> radii;
    Coords interior;
    double areaLimit = 0.0;
    double precision = 0.0;
};

// 0 for an area limit a in [2^-12, 2^4); otherwise the exponent k for which a 4^k lies in [1, 4).
int length_exponent(double areaLimit) {
    const int e = std::ilogb(areaLimit);
    if (e >= -12 && e < 4) {
        return 0;
    }
    const int half = e >= 0 ? e / 2 : -((1 - e) / 2); // floor(e / 2)
    return -half;
}

double scaled_length(double value, int exponent) {
    const double scaled = std::ldexp(value, exponent);
    if (!std::isfinite(scaled) || std::ldexp(scaled, -exponent) != value) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                    "The number " + fiber_number_text(value) +
                        " of the cross-section cannot be scaled by 2^" + std::to_string(exponent) +
                        " without rounding: its lengths span more orders of magnitude than doubles hold "
                        "beside the area limit.",
                    .function = "create_fiber_matrix_mesh");
    }
    return scaled;
}

Coords scaled_points(const Coords& points, int exponent) {
    Coords copy = points;
    for (auto& p : copy) {
        for (double& v : p) {
            v = scaled_length(v, exponent);
        }
    }
    return copy;
}

WorkingSection working_section(const Coords& node_coords, const Pairs& boundary_segments,
                               const std::vector<int>& segment_markers, const Coords& periodic_offsets,
                               const Coords& fiber_centers, const std::vector<double>& fiber_radii,
                               const Coords& internal_coords, double areaLimit, double precision) {
    WorkingSection w;
    w.exponent = length_exponent(areaLimit);
    w.points = scaled_points(node_coords, w.exponent);
    w.segments = boundary_segments;
    w.markers = segment_markers;
    w.offsets = scaled_points(periodic_offsets, w.exponent);
    w.centers = scaled_points(fiber_centers, w.exponent);
    for (const double r : fiber_radii) {
        w.radii.push_back(scaled_length(r, w.exponent));
    }
    w.interior = scaled_points(internal_coords, w.exponent);
    w.areaLimit = std::ldexp(areaLimit, 2 * w.exponent);
    w.precision = std::ldexp(precision, w.exponent);
    return w;
}

// Side b of a periodic pair is replaced by the copy of side a moved by the offset, and the copy's points
// are merged with those of side b where other segments meet it (within the node tolerance). An offset
// written within the input's precision of its sides can miss them by more: when it misses the first such
// point of side b (in point order), the pair takes, as its offset, the step from the point of side a
// that lands nearest to it to that point, so that the copy lands on the sides as they are written. A
// meeting point that the offset still misses by more than the node tolerance, within the precision, is
// put on the moved point of side a nearest to it (and so is every point at its position).
void join_periodic_sides(WorkingSection& w, const Pairs& periodic_marker_pairs) {
    const double tolerance = NodeTopology::get_tolerance();
    for (std::size_t p = 0; p < periodic_marker_pairs.size(); ++p) {
        const int a = periodic_marker_pairs[p][0];
        const int b = periodic_marker_pairs[p][1];
        std::vector<std::size_t> sideA;
        std::set<std::pair<double, double>> onSideB;
        std::set<std::pair<double, double>> onOthers;
        for (std::size_t s = 0; s < w.segments.size(); ++s) {
            for (const int index : w.segments[s]) {
                const auto& q = w.points[static_cast<std::size_t>(index)];
                if (w.markers[s] == a) {
                    sideA.push_back(static_cast<std::size_t>(index));
                }
                (w.markers[s] == b ? onSideB : onOthers).emplace(q[0], q[1]);
            }
        }
        // The points where side b meets other segments, in point order.
        std::vector<std::size_t> meetings;
        for (std::size_t v = 0; v < w.points.size(); ++v) {
            const std::pair<double, double> at{w.points[v][0], w.points[v][1]};
            if (onSideB.count(at) != 0 && onOthers.count(at) != 0) {
                meetings.push_back(v);
            }
        }
        // The moved point of side a nearest to q and by how much it misses.
        const auto nearest = [&](const std::vector<double>& q, const std::vector<double>& offset) {
            double miss = std::numeric_limits<double>::infinity();
            std::array<double, 2> best{};
            for (const std::size_t i : sideA) {
                const std::array<double, 2> m{w.points[i][0] + offset[0], w.points[i][1] + offset[1]};
                const double d = std::max(std::abs(m[0] - q[0]), std::abs(m[1] - q[1]));
                if (d < miss) {
                    miss = d;
                    best = m;
                }
            }
            return std::make_pair(miss, best);
        };
        if (meetings.empty()) {
            continue;
        }
        const auto& first = w.points[meetings.front()];
        const auto [firstMiss, firstTarget] = nearest(first, w.offsets[p]);
        if (firstMiss > tolerance && firstMiss <= w.precision) {
            // From the point of side a to the first meeting point.
            w.offsets[p] = {first[0] - (firstTarget[0] - w.offsets[p][0]),
                            first[1] - (firstTarget[1] - w.offsets[p][1])};
        }
        std::map<std::pair<double, double>, std::array<double, 2>> putOn;
        for (const std::size_t v : meetings) {
            const auto& q = w.points[v];
            const auto [miss, target] = nearest(q, w.offsets[p]);
            if (miss > tolerance && miss <= w.precision) {
                putOn[std::make_pair(q[0], q[1])] = target;
            }
        }
        for (auto& q : w.points) {
            const auto found = putOn.find(std::make_pair(q[0], q[1]));
            if (found != putOn.end()) {
                q = {found->second[0], found->second[1]};
            }
        }
    }
}

// Scales the mesh back to the caller's lengths and makes sure that no corner triangle has a non-positive
// area (exact orientation of its corners, as they are returned).
template <class MeshT>
void finish_mesh(MeshT& mesh, int exponent) {
    for (auto& node : mesh.get_nodes()) {
        for (double& v : node->get_coords()) {
            v = std::ldexp(v, -exponent);
        }
    }
    std::size_t index = 0;
    for (const auto& element : mesh.get_elements()) {
        const auto& nodes = element->get_connectivity();
        const double* a = nodes[0]->get_coords().data();
        const double* b = nodes[2]->get_coords().data();
        const double* c = nodes[4]->get_coords().data();
        if (OrvikKerf::turnSign(a, b, c) <= 0) {
            const auto text = [](const double* p) {
                return "(" + fiber_number_text(p[0]) + ", " + fiber_number_text(p[1]) + ")";
            };
            ORVIK_THROW(ERR_GENERAL, "The cross-section mesh has a triangle of no positive area: element " +
                                         std::to_string(index) + " with the corners " + text(a) + ", " +
                                         text(b) + " and " + text(c) +
                                         ". The cross-section is too fine for the mesher's numbers.");
        }
        ++index;
    }
}

// The mesher's work on checked input.
template <class MeshT>
void mesh_cross_section(MeshT& mesh, const Coords& node_coords, const Pairs& boundary_segments,
                        const std::vector<int>& segment_markers, const Pairs& periodic_marker_pairs,
                        const Coords& periodic_offsets, const Coords& fiber_centers,
                        const std::vector<double>& fiber_radii, const Coords& internal_coords,
                        double max_area, double min_angle, double precision) {
    WorkingSection w =
        working_section(node_coords, boundary_segments, segment_markers, periodic_offsets, fiber_centers,
                        fiber_radii, internal_coords, mesher_area_limit(fiber_radii, max_area), precision);
    if (debug_files()) {
        write_segment_mesh_file(w.points, w.segments, w.markers, "0_ExternalInput.vtk", w.exponent);
    }
    join_periodic_sides(w, periodic_marker_pairs);

    for (int iteration = 1; iteration <= 2; ++iteration) {
        extract_boundary(w.points, w.segments, w.markers, periodic_marker_pairs, w.offsets, iteration,
                         w.areaLimit, min_angle, w.exponent);
        move_fiber_points_onto_circles(w.points, w.segments, w.markers, w.centers, w.radii);
    }
    if (debug_files()) {
        write_segment_mesh_file(w.points, w.segments, w.markers, "3_AdjustedBoundaries.vtk", w.exponent);
    }

    // The final triangulations add no point on a segment, and the triangulator leaves a triangle as it is
    // where its refinement point would encroach a segment or fall beyond one. Such a triangle can exceed the
    // area limit: the segments that block it are split (periodic sides together) and the cross-section is
    // meshed again until no corner triangle is above the limit.
    for (int round = 0;; ++round) {
        MeshT attempt;
        refined_quadratic_mesh(attempt, w.points, w.segments, w.markers, w.centers, w.radii, w.interior,
                               w.areaLimit, min_angle, w.exponent);
        const std::vector<std::size_t> blocking =
            segments_blocking_large_triangles(attempt, w.points, w.segments, w.areaLimit);
        if (blocking.empty()) {
            finish_mesh(attempt, w.exponent);
            mesh.absorb_mesh(attempt);
            mesh.renumber();
            return;
        }
        if (round == kMaxSplitRounds) {
            std::ostringstream limit;
            limit.imbue(std::locale::classic());
            limit << mesher_area_limit(fiber_radii, max_area);
            ORVIK_THROW(ERR_GENERAL, "The cross-section mesh still has a triangle above the area limit " +
                                         limit.str() + " next to its boundary after " +
                                         std::to_string(kMaxSplitRounds) + " rounds of boundary splitting.");
        }
        split_segments(w.points, w.segments, w.markers, blocking, periodic_marker_pairs, w.offsets, w.centers,
                       w.radii);
    }
}

} // namespace

template <class MeshT>
void create_fiber_matrix_mesh(MeshT& mesh, const std::vector<std::vector<double>>& node_coords,
                              const std::vector<std::vector<int>>& boundary_segments,
                              const std::vector<int>& segment_markers,
                              const std::vector<std::vector<int>>& periodic_marker_pairs,
                              const std::vector<std::vector<double>>& periodic_offsets,
                              const std::vector<std::vector<double>>& fiber_centers,
                              const std::vector<double>& fiber_radii,
                              const std::vector<std::vector<double>>& internal_coords, double max_area,
                              double min_angle) {
    // Checked up front, so that nothing is triangulated or written for input the mesher cannot use.
    const double precision = check_mesher_input("", __func__, mesh, node_coords, boundary_segments,
                                                segment_markers, periodic_marker_pairs, periodic_offsets,
                                                fiber_centers, fiber_radii, internal_coords, max_area, 17);
    mesh_cross_section(mesh, node_coords, boundary_segments, segment_markers, periodic_marker_pairs,
                       periodic_offsets, fiber_centers, fiber_radii, internal_coords, max_area, min_angle,
                       precision);
}

template <class MeshT>
void create_fiber_matrix_mesh(MeshT& mesh, const std::string& fileName) {
    const FiberMatrixInput input = read_fiber_matrix_file(fileName);
    const double precision = check_mesher_input(
        "File " + fileName + ": ", __func__, mesh, input.node_coords, input.boundary_segments,
        input.segment_markers, input.periodic_marker_pairs, input.periodic_offsets, input.fiber_centers,
        input.fiber_radii, input.internal_coords, -1.0, input.digits);
    mesh_cross_section(mesh, input.node_coords, input.boundary_segments, input.segment_markers,
                       input.periodic_marker_pairs, input.periodic_offsets, input.fiber_centers,
                       input.fiber_radii, input.internal_coords, -1.0, 28.6, precision);
}

void check_fiber_matrix_geometry(const std::vector<std::vector<double>>& node_coords,
                                 const std::vector<std::vector<int>>& boundary_segments,
                                 const std::vector<int>& segment_markers,
                                 const std::vector<std::vector<int>>& periodic_marker_pairs,
                                 const std::vector<std::vector<double>>& periodic_offsets,
                                 const std::vector<std::vector<double>>& fiber_centers,
                                 const std::vector<double>& fiber_radii,
                                 const std::vector<std::vector<double>>& internal_coords, int digits) {
    check_graph("", __func__, node_coords, boundary_segments, segment_markers, true);
    check_periodic("", __func__, periodic_marker_pairs, periodic_offsets);
    check_fibers("", __func__, segment_markers, fiber_centers, fiber_radii, internal_coords);
    const detail::FiberMatrixSection section{node_coords,           boundary_segments, segment_markers,
                                             periodic_marker_pairs, periodic_offsets,  fiber_centers,
                                             fiber_radii,           internal_coords};
    detail::check_fiber_matrix_section(section, digits, "", __func__);
}

double fiber_matrix_triangles_asked(const std::vector<std::vector<double>>& node_coords,
                                    const std::vector<std::vector<int>>& boundary_segments,
                                    const std::vector<int>& segment_markers,
                                    const std::vector<double>& fiber_radii, double max_area) {
    const std::string context;
    const char* function = __func__;
    check_graph(context, function, node_coords, boundary_segments, segment_markers, false);
    if (fiber_radii.empty()) {
        refuse(context, function, __LINE__, "No fibre radius is given.");
    }
    for (std::size_t f = 0; f < fiber_radii.size(); ++f) {
        if (!std::isfinite(fiber_radii[f]) || !(fiber_radii[f] > 0.0)) {
            refuse(context, function, __LINE__,
                   "Fibre " + std::to_string(f) + " has the radius " + fiber_number_text(fiber_radii[f]) +
                       "; a radius must be finite and positive.");
        }
    }
    const Coords none;
    const Pairs noPairs;
    const std::vector<double> noRadii;
    const detail::FiberMatrixSection section{
        node_coords, boundary_segments, segment_markers, noPairs, none, none, noRadii, none};
    return detail::fiber_matrix_cell_area(section, context, function) /
           mesher_area_limit(fiber_radii, max_area);
}

template <class MeshT>
std::vector<std::vector<double>> get_element_colors(const MeshT& mesh, std::size_t nodeLimit) {
    std::vector<std::vector<double>> colors;
    if (mesh.get_num_nodes() >= nodeLimit) {
        return colors;
    }
    colors.reserve(mesh.get_num_elements());
    for (const auto& element : mesh.get_elements()) {
        if (element->get_domain() == 1) {
            colors.push_back({0.0, 0.0, 1.0, 1.0});
        } else {
            colors.push_back({1.0, 0.0, 0.0, 0.5});
        }
    }
    return colors;
}

template <class MeshT>
std::vector<std::vector<std::vector<double>>> get_triangle_vertices(const MeshT& mesh,
                                                                    std::size_t nodeLimit) {
    std::vector<std::vector<std::vector<double>>> vertices;
    if (mesh.get_num_nodes() >= nodeLimit) {
        return vertices;
    }
    vertices.reserve(mesh.get_num_elements());
    for (const auto& element : mesh.get_elements()) {
        std::vector<std::vector<double>>& coords = vertices.emplace_back();
        for (const NodeTopology* node : element->get_connectivity()) {
            coords.push_back(node->get_coords());
        }
    }
    return vertices;
}

// ---- instantiations for the two mesh forms ----------------------------------------------------------------

#define ORVIK_INSTANTIATE_FIBER_MATRIX(MeshT)                                                                \
    template void create_fiber_matrix_mesh<MeshT>(                                                           \
        MeshT&, const std::vector<std::vector<double>>&, const std::vector<std::vector<int>>&,               \
        const std::vector<int>&, const std::vector<std::vector<int>>&,                                       \
        const std::vector<std::vector<double>>&, const std::vector<std::vector<double>>&,                    \
        const std::vector<double>&, const std::vector<std::vector<double>>&, double, double);                \
    template void create_fiber_matrix_mesh<MeshT>(MeshT&, const std::string&);                               \
    template void create_refined_quadratic_mesh<MeshT>(                                                      \
        MeshT&, const std::vector<std::vector<double>>&, const std::vector<std::vector<int>>&,               \
        const std::vector<int>&, const std::vector<std::vector<double>>&, const std::vector<double>&,        \
        const std::vector<std::vector<double>>&, double, double);                                            \
    template std::vector<std::vector<double>> get_element_colors<MeshT>(const MeshT&, std::size_t);          \
    template std::vector<std::vector<std::vector<double>>> get_triangle_vertices<MeshT>(const MeshT&,        \
                                                                                        std::size_t);

ORVIK_INSTANTIATE_FIBER_MATRIX(StandardMesh)
ORVIK_INSTANTIATE_FIBER_MATRIX(FMMesh)

#undef ORVIK_INSTANTIATE_FIBER_MATRIX

} // namespace OrvikMesh
