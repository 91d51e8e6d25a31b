// The geometry checks of the fibre/matrix cross-section mesher. See internal/meshcreationfibermatrix.h.

#include "source/algorithms/internal/meshcreationfibermatrix.h"
#include "source/algorithms/meshcreationfibermatrix.h"

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Exact_rational.h>
#include <CGAL/Simple_cartesian.h>
#include <CGAL/box_intersection_d.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/utility/orvikexception.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh::detail {

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point = Kernel::Point_2;
using Segment = Kernel::Segment_2;
using Rational = CGAL::Exact_rational;
using RationalKernel = CGAL::Simple_cartesian<Rational>;
// Each box holds a pointer to its index in a list of the caller's; the search takes the box's id from
// that address, which stays the same in the copies the search makes (an id from the box's own address
// would not, and the self search would lose pairs). The ids only break ties inside the search, whose pairs
// are sorted before anything is reported.
using Box = CGAL::Box_intersection_d::Box_with_handle_d<double, 2, const std::size_t*,
                                                        CGAL::Box_intersection_d::ID_FROM_HANDLE>;
using IndexPair = std::pair<std::size_t, std::size_t>;

// The shortest text that reads back as the same double.
std::string number(double value) {
    // The shortest form of a double takes at most 24 characters, such as -2.2250738585072014e-308,
    // so 32 are enough and the error code in the result is not looked at.
    std::array<char, 32> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    // std::to_chars writes no terminating null; the end of the text is result.ptr, so the string
    // is built from the two pointers.
    return std::string(text.data(), result.ptr);
}

std::string point_text(double x, double y) {
    return "(" + number(x) + ", " + number(y) + ")";
}

Rational square(const Rational& value) {
    // Taken on exact rationals, so distances can be compared as squares with no rounding and no
    // square root. Most of the checks below rest on this.
    return value * value;
}

// A double near the square root of a non-negative rational (for widths, which are rounded anyway).
Rational sqrt_of(const Rational& value) {
    // The root is rounded to a double and then held exactly as a rational. That is good enough as
    // part of a denominator, but no check that accepts or refuses input may use it.
    return Rational(std::sqrt(CGAL::to_double(value)));
}

// A closed box around [lo, hi] in both axes, widened by a few units in the last place so that no
// meeting is lost to the rounding of the bounds.
CGAL::Bbox_2 widened_box(double xlo, double ylo, double xhi, double yhi) {
    // Each bound moves two representable doubles outward. Stepping towards an infinity goes the
    // right way for either sign, and also from 0, where adding a relative epsilon would change
    // nothing.
    const auto down = [](double v) { return std::nextafter(std::nextafter(v, -HUGE_VAL), -HUGE_VAL); };
    const auto up = [](double v) { return std::nextafter(std::nextafter(v, HUGE_VAL), HUGE_VAL); };
    return {down(xlo), down(ylo), up(xhi), up(yhi)};
}

std::vector<std::size_t> indices(std::size_t count) {
    // The boxes built by the callers point into this list, so it must stay alive and must not be
    // resized while they are in use.
    std::vector<std::size_t> list(count);
    for (std::size_t i = 0; i < count; ++i) {
        list[i] = i;
    }
    return list;
}

// Every pair (i, j) of meeting boxes, i from the first list and j from the second, sorted.
std::vector<IndexPair> meeting_boxes(const std::vector<CGAL::Bbox_2>& first,
                                     const std::vector<CGAL::Bbox_2>& second) {
    // The two index lists are separate arrays, so an entry of one never has the address of an
    // entry of the other, and the box ids taken from these addresses differ even for equal
    // indices. They are declared before the boxes and outlive the search.
    const std::vector<std::size_t> firstIndices = indices(first.size());
    const std::vector<std::size_t> secondIndices = indices(second.size());
    std::vector<Box> a;
    std::vector<Box> b;
    a.reserve(first.size());
    b.reserve(second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        a.emplace_back(first[i], &firstIndices[i]);
    }
    for (std::size_t j = 0; j < second.size(); ++j) {
        b.emplace_back(second[j], &secondIndices[j]);
    }
    std::vector<IndexPair> pairs;
    // The search reorders the box sequences in place, so a box's position in a or b no longer
    // tells which item it stands for; its handle does. Boxes are closed, so two that merely touch
    // are reported too.
    CGAL::box_intersection_d(a.begin(), a.end(), b.begin(), b.end(), [&pairs](const Box& x, const Box& y) {
        pairs.emplace_back(*x.handle(), *y.handle());
    });
    // Callers stop at the first fault they find, so the sorted order makes the reported fault the
    // one with the lowest indices, whatever order the search worked in.
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

// Every pair (i, j), i < j, of meeting boxes of one list, sorted.
std::vector<IndexPair> meeting_boxes(const std::vector<CGAL::Bbox_2>& boxes) {
    const std::vector<std::size_t> boxIndices = indices(boxes.size());
    std::vector<Box> a;
    a.reserve(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        a.emplace_back(boxes[i], &boxIndices[i]);
    }
    std::vector<IndexPair> pairs;
    // The order in which the search hands over the two boxes of a pair is not fixed. Putting the
    // smaller index first makes (3, 7) and (7, 3) the same pair, which the sort and unique below
    // can then merge.
    CGAL::box_self_intersection_d(a.begin(), a.end(), [&pairs](const Box& x, const Box& y) {
        const std::size_t i = *x.handle();
        const std::size_t j = *y.handle();
        if (i != j) {
            pairs.emplace_back(std::min(i, j), std::max(i, j));
        }
    });
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

// Where a point lies against a set of segments that form closed loops: inside (an odd number of them
// to its right on its horizontal line), outside, or on one of them. Exact for the kernel's points.
enum class Location { Inside, Outside, OnSegment };

// Follows a ray from q to the right and flips a flag at every segment it crosses; the first
// segment that holds q ends the search, and its position in the list goes to onSegment, which is
// otherwise left untouched. The parity means something only for closed loops. An empty list gives
// Outside. It runs with Kernel for points given as doubles and with RationalKernel for computed
// points that a double may not hold.
template <class K>
Location locate(const typename K::Point_2& q, const std::vector<std::array<typename K::Point_2, 2>>& segments,
                std::size_t* onSegment = nullptr) {
    bool inside = false;
    for (std::size_t s = 0; s < segments.size(); ++s) {
        const auto& a = segments[s][0];
        const auto& b = segments[s][1];
        const CGAL::Orientation o = CGAL::orientation(a, b, q);
        // Collinear alone would accept the whole infinite line through a and b; the second test
        // keeps q between them, ends included.
        if (o == CGAL::COLLINEAR && CGAL::collinear_are_ordered_along_line(a, q, b)) {
            if (onSegment != nullptr) {
                *onSegment = s;
            }
            return Location::OnSegment;
        }
        // Half-open in y, so that a loop through a point on q's line counts once.
        if ((a.y() > q.y()) != (b.y() > q.y())) {
            // The segment crosses q's line; it does so right of q when q lies left of it taken upward.
            const bool upward = b.y() > a.y();
            // For q = (0.5, 0.5) in the unit square, the right side (1, 0)-(1, 1) runs upward with
            // q on its left, so it flips the flag. The left side (0, 1)-(0, 0) runs downward and
            // also has q on its left, so it does not. The horizontal sides do not straddle q's
            // line. One flip means inside.
            if (upward ? o == CGAL::LEFT_TURN : o == CGAL::RIGHT_TURN) {
                inside = !inside;
            }
        }
    }
    return inside ? Location::Inside : Location::Outside;
}

// The squared distance from the point (px, py) to the segment from a to b, exactly.
Rational squared_distance_to_segment(const Rational& px, const Rational& py, const std::vector<double>& a,
                                     const std::vector<double>& b) {
    const Rational ax(a[0]);
    const Rational ay(a[1]);
    const Rational dx = Rational(b[0]) - ax;
    const Rational dy = Rational(b[1]) - ay;
    const Rational length2 = square(dx) + square(dy);
    // This is the position of the point's foot along the segment times length2: 0 at a, length2 at
    // b. Scaling it that way lets the end cases be told apart without a division.
    const Rational along = (px - ax) * dx + (py - ay) * dy;
    const Rational toA = square(px - ax) + square(py - ay);
    // The foot lies at or before a, so a is the nearest point. The test for zero length keeps the
    // division at the end of the function away from a zero divisor.
    if (along <= 0 || length2 == 0) {
        return toA;
    }
    if (along >= length2) {
        return square(px - Rational(b[0])) + square(py - Rational(b[1]));
    }
    // Pythagoras: the squared distance to a less the squared part along the segment. For p = (1,
    // 2), a = (0, 0), b = (4, 0): along is 4, length2 is 16, toA is 5, and 5 - 16 / 16 = 4, the
    // square of the distance 2.
    return toA - square(along) / length2;
}

// Holds one cross-section and the lookup lists that the checks share. The constructor builds the
// lists that depend on the graph alone, which is enough for cell_area and narrow_gaps. check_all
// runs the checks in an order in which later ones rely on what earlier ones proved, and the last
// three also pass results on: check_fibers_against_sides fills m_sidesMet,
// check_fiber_outlines_closed turns it into m_closedOutline, and check_interior_points reads that.
class SectionChecker {
public:
    // The shape of the input must have been checked before: coordinates, segments and pairs are
    // indexed here without a bounds test, and finite coordinates are needed because they serve as
    // map keys.
    SectionChecker(const FiberMatrixSection& section, int digits, const std::string& context,
                   const char* function)
        : m_s(section), m_context(context), m_function(function),
          m_tolerance(fiber_matrix_precision(section, digits)), m_tol(m_tolerance) {
        // One vertex per distinct position (exact coordinates), numbered by the first point there.
        std::map<std::pair<double, double>, std::size_t> vertexAt;
        // For points 0 (0, 0), 1 (1, 0) and 2 (0, 0) the list becomes 0, 1, 0: emplace leaves an
        // existing entry alone, so the first index stays. The match is exact, with no tolerance;
        // 0.0 and -0.0 compare equal and share a vertex.
        m_vertexOfPoint.resize(section.node_coords.size());
        for (std::size_t i = 0; i < section.node_coords.size(); ++i) {
            const auto [it, added] =
                vertexAt.emplace(std::make_pair(section.node_coords[i][0], section.node_coords[i][1]), i);
            m_vertexOfPoint[i] = it->second;
        }
        for (std::size_t s = 0; s < section.boundary_segments.size(); ++s) {
            if (section.segment_markers[s] < 0) {
                m_outline.push_back(s);
            }
        }
        m_fiberSegments.resize(section.fiber_centers.size());
        for (std::size_t s = 0; s < section.boundary_segments.size(); ++s) {
            // The upper bound keeps a marker that names no fibre from indexing past the end of
            // m_fiberSegments. Marker 1 goes to entry 0, marker 2 to entry 1.
            if (section.segment_markers[s] > 0 &&
                static_cast<std::size_t>(section.segment_markers[s]) <= section.fiber_centers.size()) {
                m_fiberSegments[static_cast<std::size_t>(section.segment_markers[s] - 1)].push_back(s);
            }
        }
        // Plain assignment lets a later pair overwrite an earlier one. With the pairs (-1, -2) and
        // (-2, -3), marker -2 ends up as the first side of pair 1.
        for (std::size_t p = 0; p < section.periodic_marker_pairs.size(); ++p) {
            m_pairOfMarker[section.periodic_marker_pairs[p][0]] = {p, true};
            m_pairOfMarker[section.periodic_marker_pairs[p][1]] = {p, false};
        }
    }

    // Ends at the first fault, because refuse throws. The order matters: the meeting test counts
    // shared ends and needs segments with a length, the inside tests need the closed outline that
    // cell_area proves, and testing one point per part of a fibre is enough only once no segments
    // cross.
    void check_all() {
        check_segment_lengths();
        check_fibers_have_outlines();
        check_radii();
        check_segment_meetings();
        // Called for its checks of the outline's loops; the area itself is not needed here.
        cell_area();
        check_fibers_inside_cell();
        check_fibers_apart();
        check_periodic_pairs();
        check_fibers_against_sides();
        check_fiber_outlines_closed();
        check_interior_points();
    }

    // The outline's loops, checked; the sum of the areas they enclose.
    double cell_area() {
        if (m_outline.empty()) {
            refuse(__LINE__, "No segment has a negative marker: the cross-section has no outline.");
        }
        // In a closed simple loop every vertex ends exactly two segments. One means a loose end,
        // three or more a junction, and the walk below could not tell how to go on from either.
        const std::map<std::size_t, std::vector<std::size_t>> at = segments_at_vertices(m_outline);
        for (const auto& [vertex, segments] : at) {
            if (segments.size() == 1) {
                refuse(__LINE__, "The cell's outline is not closed: its point " + point_name(vertex) +
                                     " ends " + segment_name(segments[0]) +
                                     ", and no other segment with a negative marker continues it.");
            }
            if (segments.size() > 2) {
                refuse(__LINE__, "The cell's outline is not a simple loop: its point " + point_name(vertex) +
                                     " joins " + std::to_string(segments.size()) +
                                     " segments with a negative marker (" + segment_name(segments[0]) + ", " +
                                     segment_name(segments[1]) + ", " + segment_name(segments[2]) + ").");
            }
        }
        // Walk each loop once, summing the shoelace terms in the walking direction.
        std::vector<char> walked(m_s.boundary_segments.size(), 0);
        // The flags are indexed by segment number over the whole graph, not by position in
        // m_outline, so a segment met during a walk can be marked directly.
        double total = 0.0;
        for (const std::size_t start : m_outline) {
            if (walked[start] != 0) {
                continue;
            }
            double twice = 0.0;
            std::size_t s = start;
            // Which end the walk starts from decides only its direction, and so only the sign of
            // the sum.
            std::size_t from = vertex_of(s, 0);
            for (;;) {
                walked[s] = 1;
                // A segment can be stored against the walking direction, so the far end is the one
                // that is not the vertex just left.
                const std::size_t to = vertex_of(s, 0) == from ? vertex_of(s, 1) : vertex_of(s, 0);
                const auto& a = m_s.node_coords[from];
                const auto& b = m_s.node_coords[to];
                // Round the unit square from (0, 0) through (1, 0), (1, 1) and (0, 1) the terms
                // are 0, 1, 1 and 0: twice the area is 2, the area 1.
                twice += a[0] * b[1] - a[1] * b[0];
                const auto& next = at.at(to);
                // The checks above left exactly two segments at this vertex, so the one that is
                // not s continues the loop. For the same reason the walk cannot get stuck in a
                // side branch and comes back to its start.
                s = next[0] == s ? next[1] : next[0];
                from = to;
                if (s == start) {
                    break;
                }
            }
            // A loop walked clockwise gives a negative sum. Taking the absolute value of each loop
            // keeps loops walked in opposite directions from cancelling each other.
            total += 0.5 * std::abs(twice);
        }
        return total;
    }

    // The places where two fibres, or a fibre and a side, come closer than the smaller radius: between
    // two circles, from a circle to a side it does not cross, and the height of the cap a circle cuts off
    // a side it crosses (measured where the foot of the centre lies inside the side's segment, so that a
    // segment that ends at a point of the fibre's own outline is no narrow place). Widths are computed
    // from the exact squared distances, rounded once.
    std::vector<FiberMatrixNarrowGap> narrow_gaps() const {
        // Boxes pick the candidate pairs, and each width is then compared with the radius. Nothing
        // is refused here: circles that overlap come back with a negative width, which the caller
        // has to handle.
        std::vector<FiberMatrixNarrowGap> gaps;
        std::vector<CGAL::Bbox_2> discBoxes;
        for (std::size_t f = 0; f < m_s.fiber_centers.size(); ++f) {
            // Each disc is grown by its own radius, so its box reaches 2 r from the centre. That
            // covers every place looked for: with radii 0.2 and 0.1 a gap counts below 0.1, thus
            // up to a centre distance of 0.4, while the boxes reach 0.6 together.
            discBoxes.push_back(disc_box(f, m_s.fiber_radii[f]));
        }
        for (const auto& [f, g] : meeting_boxes(discBoxes)) {
            const Rational d2 = squared_centre_distance(f, g);
            const double rf = m_s.fiber_radii[f];
            const double rg = m_s.fiber_radii[g];
            const Rational sum = Rational(rf) + Rational(rg);
            // This equals distance minus sum, written as (d^2 - s^2) / (d + s). The difference is
            // formed exactly, so a tiny gap does not drown in the rounding of the root. With
            // distance 0.41 and sum 0.4: 0.0081 / 0.81 = 0.01.
            const double width = CGAL::to_double((d2 - square(sum)) / (sqrt_of(d2) + sum));
            if (width < std::min(rf, rg)) {
                // The second value is the radius of curvature across the gap; two fibres of radius
                // 0.2 give 0.04 / 0.4 = 0.1.
                gaps.push_back({width, rf * rg / (rf + rg),
                                "fibres " + std::to_string(f) + " and " + std::to_string(g)});
            }
        }
        std::vector<CGAL::Bbox_2> sideBoxes;
        for (const std::size_t s : m_outline) {
            sideBoxes.push_back(segment_box(s));
        }
        for (const auto& [f, j] : meeting_boxes(discBoxes, sideBoxes)) {
            const std::size_t s = m_outline[j];
            const auto& a = coords_of(s, 0);
            const auto& b = coords_of(s, 1);
            const auto& c = m_s.fiber_centers[f];
            const Rational dx = Rational(b[0]) - Rational(a[0]);
            const Rational dy = Rational(b[1]) - Rational(a[1]);
            const Rational along =
                (Rational(c[0]) - Rational(a[0])) * dx + (Rational(c[1]) - Rational(a[1])) * dy;
            // Only a foot strictly between the ends counts. A segment without length gives 0 for
            // both sides of the comparison and is passed over as well.
            if (along <= 0 || along >= square(dx) + square(dy)) {
                continue; // the nearest point is an end of the segment
            }
            const Rational d2 = squared_distance_to_segment(Rational(c[0]), Rational(c[1]), a, b);
            const double r = m_s.fiber_radii[f];
            const Rational r2 = square(Rational(r));
            // The absolute value serves both cases: a centre farther from the side than r gives
            // the gap, a nearer one the height of the cap. With r = 0.2 and distance 0.19: 0.0039
            // / 0.39 = 0.01. A side through the centre gives a width of r itself and is dropped by
            // the test below.
            const double width = CGAL::to_double(CGAL::abs(d2 - r2) / (sqrt_of(d2) + Rational(r)));
            if (width < r) {
                gaps.push_back({width, r, "fibre " + std::to_string(f) + " and the " + segment_name(s)});
            }
        }
        return gaps;
    }

private:
    // Tells how a marker takes part in a pair. For the first side the pair's offset leads to the
    // copy as it stands; for the second it has to be taken backwards.
    struct PairSide {
        std::size_t pair;
        bool first;
    };

    Rational squared_centre_distance(std::size_t f, std::size_t g) const {
        const auto& cf = m_s.fiber_centers[f];
        const auto& cg = m_s.fiber_centers[g];
        return square(Rational(cf[0]) - Rational(cg[0])) + square(Rational(cf[1]) - Rational(cg[1]));
    }

    // Every check reports through here. The callers hand in their own __LINE__, so the exception
    // points to the check that failed, and the function name is the one given to the constructor.
    // As it does not return, the code after a call can take the tested condition as met.
    [[noreturn]] void refuse(int line, const std::string& message) const {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, m_context + message, .function = m_function, .line = line);
    }

    std::string precision_text() const { return "the input's precision " + number(m_tolerance); }

    // Gives the number of the first point at that position, not the index stored in the segment.
    // Compare these numbers to find out whether two segments share an end; raw indices can differ
    // for points that coincide.
    std::size_t vertex_of(std::size_t segment, int end) const {
        return m_vertexOfPoint[static_cast<std::size_t>(m_s.boundary_segments[segment][end])];
    }

    const std::vector<double>& coords_of(std::size_t segment, int end) const {
        return m_s.node_coords[static_cast<std::size_t>(m_s.boundary_segments[segment][end])];
    }

    // The coordinates go into the kernel's point as the doubles they are, so the predicates decide
    // on the input's own numbers.
    Point point_of(std::size_t vertex) const {
        return {m_s.node_coords[vertex][0], m_s.node_coords[vertex][1]};
    }

    // Takes a vertex number, so for coincident points the message names the first of them, even
    // when the segment in question refers to another.
    std::string point_name(std::size_t vertex) const {
        return std::to_string(vertex) + " " +
               point_text(m_s.node_coords[vertex][0], m_s.node_coords[vertex][1]);
    }

    // Markers of fibres count from 1 and fibres from 0, so marker 3 is reported as fibre 2.
    std::string segment_name(std::size_t segment) const {
        const int marker = m_s.segment_markers[segment];
        if (marker > 0) {
            return "segment " + std::to_string(segment) + " of fibre " + std::to_string(marker - 1);
        }
        return "segment " + std::to_string(segment) + " of the outline (marker " + std::to_string(marker) +
               ")";
    }

    // The segments of the list at each vertex they end at.
    std::map<std::size_t, std::vector<std::size_t>>
    segments_at_vertices(const std::vector<std::size_t>& list) const {
        // An ordered map, so callers that walk it meet the vertices by rising number and report
        // the lowest faulty one. A closed simple loop shows up as exactly two segments in every
        // entry.
        std::map<std::size_t, std::vector<std::size_t>> at;
        for (const std::size_t s : list) {
            at[vertex_of(s, 0)].push_back(s);
            at[vertex_of(s, 1)].push_back(s);
        }
        return at;
    }

    CGAL::Bbox_2 segment_box(std::size_t s) const {
        const auto& a = coords_of(s, 0);
        const auto& b = coords_of(s, 1);
        return widened_box(std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[0], b[0]),
                           std::max(a[1], b[1]));
    }

    // The extra reach depends on the question: none for circles against each other, the tolerance
    // for circles against sides, and a whole radius for narrow gaps.
    CGAL::Bbox_2 disc_box(std::size_t f, double extra) const {
        const double reach = m_s.fiber_radii[f] + extra;
        const auto& c = m_s.fiber_centers[f];
        return widened_box(c[0] - reach, c[1] - reach, c[0] + reach, c[1] + reach);
    }

    // Keeps the order of the list, so the position that locate reports for a segment can be used
    // to index the list again.
    std::vector<std::array<Point, 2>> points_of_segments(const std::vector<std::size_t>& list) const {
        std::vector<std::array<Point, 2>> segments;
        segments.reserve(list.size());
        for (const std::size_t s : list) {
            segments.push_back({point_of(vertex_of(s, 0)), point_of(vertex_of(s, 1))});
        }
        return segments;
    }

    // ---- the checks, in order ----

    void check_segment_lengths() const {
        for (std::size_t s = 0; s < m_s.boundary_segments.size(); ++s) {
            // Compares vertices rather than indices, so a segment between two differently numbered
            // points at the same place is caught too.
            if (vertex_of(s, 0) == vertex_of(s, 1)) {
                refuse(__LINE__, "The " + segment_name(s) + " has no length: both its ends are at " +
                                     point_text(coords_of(s, 0)[0], coords_of(s, 0)[1]) + ".");
            }
        }
    }

    void check_fibers_have_outlines() const {
        for (std::size_t f = 0; f < m_fiberSegments.size(); ++f) {
            if (m_fiberSegments[f].empty()) {
                refuse(__LINE__, "Fibre " + std::to_string(f) +
                                     " has no outline: no segment has the marker " + std::to_string(f + 1) +
                                     ".");
            }
        }
    }

    // Every point of a fibre's outline lies on its circle within the input's precision.
    void check_radii() const {
        for (std::size_t f = 0; f < m_fiberSegments.size(); ++f) {
            const Rational cx(m_s.fiber_centers[f][0]);
            const Rational cy(m_s.fiber_centers[f][1]);
            const double r = m_s.fiber_radii[f];
            // Distances are compared as squares against the ring from r - t to r + t. With r = 1
            // and t = 0.1 the limits are 0.81 and 1.21, so a point at distance 1.05, squared
            // 1.1025, passes.
            const Rational outer = square(Rational(r) + m_tol);
            // When the radius is no larger than the tolerance there is no inner limit: r - t would
            // be zero or negative, and its square would wrongly turn away points close to the
            // centre.
            const std::optional<Rational> inner =
                r > m_tolerance ? std::optional<Rational>(square(Rational(r) - m_tol)) : std::nullopt;
            for (const std::size_t s : m_fiberSegments[f]) {
                for (int end = 0; end < 2; ++end) {
                    const std::vector<double>& p = coords_of(s, end);
                    const Rational d2 = square(Rational(p[0]) - cx) + square(Rational(p[1]) - cy);
                    if (d2 > outer || (inner && d2 < *inner)) {
                        // Rounded, and used for the message only; the decision was made on the
                        // exact squares.
                        const double distance =
                            std::hypot(p[0] - m_s.fiber_centers[f][0], p[1] - m_s.fiber_centers[f][1]);
                        refuse(__LINE__,
                               "Fibre " + std::to_string(f) + " does not match its outline: point " +
                                   point_name(vertex_of(s, end)) + " of its segment " + std::to_string(s) +
                                   " lies " + number(distance) + " from the centre " +
                                   point_text(m_s.fiber_centers[f][0], m_s.fiber_centers[f][1]) +
                                   ", but the radius is " + number(r) + " (" + precision_text() + ").");
                    }
                }
            }
        }
    }

    // Two segments meet at most at an end both share (and then only there).
    void check_segment_meetings() const {
        // One box per segment in segment order, so the pairs found below are segment numbers, with
        // s < t.
        std::vector<CGAL::Bbox_2> boxes;
        boxes.reserve(m_s.boundary_segments.size());
        for (std::size_t s = 0; s < m_s.boundary_segments.size(); ++s) {
            boxes.push_back(segment_box(s));
        }
        for (const auto& [s, t] : meeting_boxes(boxes)) {
            const std::array<std::size_t, 2> ends{vertex_of(s, 0), vertex_of(s, 1)};
            const std::array<std::size_t, 2> others{vertex_of(t, 0), vertex_of(t, 1)};
            // Both segments have two distinct ends, as check_segment_lengths made sure, so each
            // end of s matches at most one end of t and the count is 0, 1 or 2.
            int shared = 0;
            for (const std::size_t e : ends) {
                shared += (e == others[0] || e == others[1]) ? 1 : 0;
            }
            bool meet = false;
            // Two segments between the same two vertices lie on top of each other along their
            // whole length, in whichever direction each is stored.
            if (shared == 2) {
                meet = true;
            } else if (shared == 1) {
                // Sharing an end, they overlap only when the other ends lie on the same side of it on one
                // line.
                const std::size_t c = (ends[0] == others[0] || ends[0] == others[1]) ? ends[0] : ends[1];
                const Point a = point_of(ends[0] == c ? ends[1] : ends[0]);
                const Point b = point_of(others[0] == c ? others[1] : others[0]);
                const Point pc = point_of(c);
                // With the shared end at (0, 0) and a at (1, 0), b at (2, 0) overlaps a's segment
                // and is refused, while b at (-1, 0) only continues the line. Ends that are not
                // collinear cannot meet again.
                meet = CGAL::collinear(a, pc, b) && !CGAL::collinear_are_ordered_along_line(a, pc, b);
            } else {
                // With no shared end, every contact is a fault, including the end of one segment
                // resting on the middle of the other.
                meet = CGAL::do_intersect(Segment(point_of(ends[0]), point_of(ends[1])),
                                          Segment(point_of(others[0]), point_of(others[1])));
            }
            if (meet) {
                refuse_meeting(s, t, shared == 2);
            }
        }
    }

    // Words the fault after the two markers: two fibres, one fibre with itself, a fibre with the
    // outline, or the outline with itself. The order of the tests matters, since each relies on
    // the earlier cases being ruled out.
    [[noreturn]] void refuse_meeting(std::size_t s, std::size_t t, bool samePoints) const {
        const int ms = m_s.segment_markers[s];
        const int mt = m_s.segment_markers[t];
        const std::string where =
            samePoints ? " join the same two points." : " meet at a point that is not an end both share.";
        if (ms > 0 && mt > 0 && ms != mt) {
            refuse(__LINE__, "Fibres " + std::to_string(ms - 1) + " and " + std::to_string(mt - 1) +
                                 " overlap: " + segment_name(s) + " and " + segment_name(t) + where);
        }
        if (ms > 0 && mt > 0) {
            refuse(__LINE__, "The outline of fibre " + std::to_string(ms - 1) +
                                 " crosses itself: its segments " + std::to_string(s) + " and " +
                                 std::to_string(t) + where);
        }
        if (ms > 0 || mt > 0) {
            // s and t are ordered by segment number, not by kind, so which of them belongs to the
            // fibre has to be read from the markers.
            const std::size_t fiberSegment = ms > 0 ? s : t;
            const std::size_t side = ms > 0 ? t : s;
            refuse(__LINE__, "Fibre " + std::to_string(m_s.segment_markers[fiberSegment] - 1) +
                                 " crosses the cell's outline: " + segment_name(fiberSegment) + " and " +
                                 segment_name(side) + where +
                                 " A fibre may meet a side only at the ends of the side's segments.");
        }
        refuse(__LINE__,
               "The cell's outline crosses itself: " + segment_name(s) + " and " + segment_name(t) + where);
    }

    // Each connected part of a fibre's outline lies inside the cell (it crosses no side, so one of its
    // points away from the outline tells; a part that is one segment between two points of the outline is
    // told by its middle).
    void check_fibers_inside_cell() const {
        const std::vector<std::array<Point, 2>> outline = points_of_segments(m_outline);
        // Indexed by vertex number. Vertex numbers are point indices, so the list is as long as
        // the point list even when some points coincide.
        std::vector<char> onOutline(m_s.node_coords.size(), 0);
        for (const std::size_t s : m_outline) {
            onOutline[vertex_of(s, 0)] = 1;
            onOutline[vertex_of(s, 1)] = 1;
        }
        for (std::size_t f = 0; f < m_fiberSegments.size(); ++f) {
            const std::vector<std::size_t>& segments = m_fiberSegments[f];
            const std::map<std::size_t, std::vector<std::size_t>> at = segments_at_vertices(segments);
            std::map<std::size_t, char> seen;
            for (const std::size_t first : segments) {
                if (seen[first] != 0) {
                    continue;
                }
                // The part of the outline joined to `first` through points away from the cell's outline.
                std::vector<std::size_t> stack{first};
                seen[first] = 1;
                // The lowest-numbered point of this part away from the cell's outline. Any of them
                // would do for the test; the lowest makes the message independent of the walking
                // order.
                std::optional<std::size_t> inner;
                while (!stack.empty()) {
                    const std::size_t s = stack.back();
                    stack.pop_back();
                    for (int end = 0; end < 2; ++end) {
                        const std::size_t v = vertex_of(s, end);
                        // The walk does not pass through a point of the cell's outline. The
                        // fibre's arcs on either side of such a point can lie on different sides
                        // of the outline, so each is judged as a part of its own.
                        if (onOutline[v] != 0) {
                            continue;
                        }
                        if (!inner || v < *inner) {
                            inner = v;
                        }
                        // Every segment is marked when it is put on the stack, not when it is
                        // taken off, so none is put there twice.
                        for (const std::size_t next : at.at(v)) {
                            if (seen[next] == 0) {
                                seen[next] = 1;
                                stack.push_back(next);
                            }
                        }
                    }
                }
                // check_segment_meetings has ruled out any contact with a side except at shared
                // ends, so the whole part lies on one side of the outline and this single point
                // speaks for it.
                if (inner) {
                    if (locate<Kernel>(point_of(*inner), outline) != Location::Inside) {
                        refuse(__LINE__, "Fibre " + std::to_string(f) + " lies outside the cell: its point " +
                                             point_name(*inner) + " is not inside the cell's outline.");
                    }
                    continue;
                }
                // Without an inner point the walk never left the first segment: both its ends are
                // points of the cell's outline, and neither tells inside from outside.
                const auto& a = coords_of(first, 0);
                const auto& b = coords_of(first, 1);
                // The middle is formed in rationals because half the sum of two doubles may need
                // rounding, which could move the point across a nearby side.
                const RationalKernel::Point_2 middle((Rational(a[0]) + Rational(b[0])) / 2,
                                                     (Rational(a[1]) + Rational(b[1])) / 2);
                std::vector<std::array<RationalKernel::Point_2, 2>> exactOutline;
                // The outline is converted from its doubles without rounding, so both arguments of
                // locate are exact in the same kernel.
                for (const auto& side : outline) {
                    exactOutline.push_back({RationalKernel::Point_2(side[0].x(), side[0].y()),
                                            RationalKernel::Point_2(side[1].x(), side[1].y())});
                }
                if (locate<RationalKernel>(middle, exactOutline) != Location::Inside) {
                    refuse(__LINE__, "Fibre " + std::to_string(f) + " lies outside the cell: its " +
                                         segment_name(first) + " runs outside the cell's outline.");
                }
            }
        }
    }

    // No two circles overlap, touch or lie one inside the other, decided exactly on the numbers as given.
    void check_fibers_apart() const {
        std::vector<CGAL::Bbox_2> boxes;
        for (std::size_t f = 0; f < m_s.fiber_centers.size(); ++f) {
            boxes.push_back(disc_box(f, 0.0));
        }
        for (const auto& [f, g] : meeting_boxes(boxes)) {
            const auto& cf = m_s.fiber_centers[f];
            const auto& cg = m_s.fiber_centers[g];
            const Rational d2 =
                square(Rational(cf[0]) - Rational(cg[0])) + square(Rational(cf[1]) - Rational(cg[1]));
            const double rf = m_s.fiber_radii[f];
            const double rg = m_s.fiber_radii[g];
            // Equality means that the circles touch, which counts as a fault. Radii 1 and 2 with
            // centres 3 apart give 9 against 9 and are refused. The sum is taken in rationals, so
            // it is not rounded before the comparison.
            if (d2 > square(Rational(rf) + Rational(rg))) {
                continue;
            }
            const double distance = std::hypot(cf[0] - cg[0], cf[1] - cg[1]);
            // For equal radii f is taken as the bigger one. The room is then 0, so such a pair is
            // reported as one inside the other only when both centres are the same.
            const std::size_t big = rf >= rg ? f : g;
            const std::size_t small = rf >= rg ? g : f;
            const Rational room = Rational(m_s.fiber_radii[big]) - Rational(m_s.fiber_radii[small]);
            // A circle of radius 1 inside one of radius 3 with centres 2 apart gives 4 <= 4:
            // touching from within is also reported as lying inside.
            if (d2 <= square(room)) {
                refuse(__LINE__, "Fibre " + std::to_string(small) + " lies inside fibre " +
                                     std::to_string(big) + ": their centres are " + number(distance) +
                                     " apart, and their radii are " + number(m_s.fiber_radii[small]) +
                                     " and " + number(m_s.fiber_radii[big]) + ".");
            }
            refuse(__LINE__, "Fibres " + std::to_string(f) + " and " + std::to_string(g) +
                                 " overlap: their centres are " + number(distance) +
                                 " apart, no more than the sum " + number(rf + rg) + " of their radii.");
        }
    }

    // Each pair copies one side of the outline onto another: the markers name sides, the side moved by
    // the offset meets the other side's neighbours and the fibre outlines that end on it where they end on
    // it (within the node tolerance, as the copy's points are merged with theirs), and the two sides lie
    // on each other within the input's precision.
    void check_periodic_pairs() const {
        // All pairs have their markers checked before any side is compared.
        // check_pair_matches_its_sides can therefore count on two different markers that both
        // occur in the graph.
        for (std::size_t p = 0; p < m_s.periodic_marker_pairs.size(); ++p) {
            const int a = m_s.periodic_marker_pairs[p][0];
            const int b = m_s.periodic_marker_pairs[p][1];
            const std::string pairName = "Periodic pair " + std::to_string(p) + " (" + std::to_string(a) +
                                         ", " + std::to_string(b) + ")";
            if (a == b) {
                refuse(__LINE__, pairName + " pairs a marker with itself.");
            }
            for (const int marker : {a, b}) {
                if (marker > 0) {
                    refuse(__LINE__, pairName + " names the marker " + std::to_string(marker) + " of fibre " +
                                         std::to_string(marker - 1) +
                                         "; only sides of the outline (negative markers) can be paired.");
                }
                if (std::find(m_s.segment_markers.begin(), m_s.segment_markers.end(), marker) ==
                    m_s.segment_markers.end()) {
                    refuse(__LINE__, pairName + " names the marker " + std::to_string(marker) +
                                         ", which no segment has.");
                }
            }
        }
        for (std::size_t p = 0; p < m_s.periodic_marker_pairs.size(); ++p) {
            check_pair_matches_its_sides(p);
        }
    }

    void check_pair_matches_its_sides(std::size_t p) const {
        const int a = m_s.periodic_marker_pairs[p][0];
        const int b = m_s.periodic_marker_pairs[p][1];
        const std::vector<double>& offset = m_s.periodic_offsets[p];
        const std::string pairName = "Periodic pair " + std::to_string(p) + " (the side with marker " +
                                     std::to_string(a) + " moved by " + point_text(offset[0], offset[1]) +
                                     " onto the side with marker " + std::to_string(b) + ")";
        std::vector<std::size_t> sideA;
        std::vector<std::size_t> sideB;
        for (std::size_t s = 0; s < m_s.segment_markers.size(); ++s) {
            if (m_s.segment_markers[s] == a) {
                sideA.push_back(s);
            } else if (m_s.segment_markers[s] == b) {
                sideB.push_back(s);
            }
        }
        // Sorted and without repeats: the binary search below needs the order, and a point shared
        // by two neighbouring segments of the side should be tested once.
        const auto vertices_of = [this](const std::vector<std::size_t>& side) {
            std::vector<std::size_t> vertices;
            for (const std::size_t s : side) {
                vertices.push_back(vertex_of(s, 0));
                vertices.push_back(vertex_of(s, 1));
            }
            std::sort(vertices.begin(), vertices.end());
            vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
            return vertices;
        };
        const std::vector<std::size_t> verticesA = vertices_of(sideA);
        const std::vector<std::size_t> verticesB = vertices_of(sideB);

        // Where side b meets any other segment, a point of side a moved by the offset must land within the
        // input's precision (the mesher joins the copy of side a to those segments there).
        for (std::size_t s = 0; s < m_s.boundary_segments.size(); ++s) {
            // Segments of side b itself are passed over. What counts is where b is joined to
            // something else, such as a neighbouring side at a corner or the end of a fibre's arc.
            if (m_s.segment_markers[s] == b) {
                continue;
            }
            for (int end = 0; end < 2; ++end) {
                const std::size_t v = vertex_of(s, end);
                if (!std::binary_search(verticesB.begin(), verticesB.end(), v)) {
                    continue;
                }
                const auto& x = m_s.node_coords[v];
                const bool met = std::any_of(verticesA.begin(), verticesA.end(), [&](std::size_t w) {
                    const Rational dx =
                        Rational(m_s.node_coords[w][0]) + Rational(offset[0]) - Rational(x[0]);
                    const Rational dy =
                        Rational(m_s.node_coords[w][1]) + Rational(offset[1]) - Rational(x[1]);
                    // In a unit cell with side a at x = 0, side b at x = 1 and offset (1, 0), the
                    // bottom side meets b at (1, 0). The point (0, 0) of a lands there, so it
                    // passes. The tolerance holds for each axis by itself, and the sums are formed
                    // without rounding.
                    return CGAL::abs(dx) <= m_tol && CGAL::abs(dy) <= m_tol;
                });
                if (!met) {
                    refuse(__LINE__, pairName + " does not match its sides: the side with marker " +
                                         std::to_string(b) + " meets " + segment_name(s) + " at point " +
                                         point_name(v) + ", where no point of the side with marker " +
                                         std::to_string(a) + " lands when moved by the offset (" +
                                         precision_text() + ").");
                }
            }
        }

        // Each side's points, moved onto the other, lie on it.
        const auto check_on = [&](const std::vector<std::size_t>& points, double sign,
                                  const std::vector<std::size_t>& side, int from, int to) {
            // The sign turns the offset round for the second call, which moves side b back onto
            // side a.
            const double dx = sign * offset[0];
            const double dy = sign * offset[1];
            std::vector<CGAL::Bbox_2> pointBoxes;
            for (const std::size_t v : points) {
                const double x = m_s.node_coords[v][0] + dx;
                const double y = m_s.node_coords[v][1] + dy;
                // The boxes are as large as the tolerance and pick out candidates; whether a point
                // lies on the side is decided by the exact distance below.
                pointBoxes.push_back(
                    widened_box(x - m_tolerance, y - m_tolerance, x + m_tolerance, y + m_tolerance));
            }
            std::vector<CGAL::Bbox_2> sideBoxes;
            for (const std::size_t s : side) {
                sideBoxes.push_back(segment_box(s));
            }
            std::vector<char> onSide(points.size(), 0);
            const Rational tol2 = square(m_tol);
            for (const auto& [i, j] : meeting_boxes(pointBoxes, sideBoxes)) {
                if (onSide[i] != 0) {
                    continue;
                }
                const auto& q = m_s.node_coords[points[i]];
                const Rational px = Rational(q[0]) + Rational(dx);
                const Rational py = Rational(q[1]) + Rational(dy);
                // A moved point has to lie somewhere on the other side, not on one of its points,
                // so the two sides may be divided into segments differently.
                if (squared_distance_to_segment(px, py, coords_of(side[j], 0), coords_of(side[j], 1)) <=
                    tol2) {
                    onSide[i] = 1;
                }
            }
            for (std::size_t i = 0; i < points.size(); ++i) {
                if (onSide[i] == 0) {
                    refuse(__LINE__, pairName + " does not match its sides: point " + point_name(points[i]) +
                                         " of the side with marker " + std::to_string(from) +
                                         ", moved by the offset" + (sign < 0 ? " backwards" : "") +
                                         ", does not lie on the side with marker " + std::to_string(to) +
                                         " (" + precision_text() + ").");
                }
            }
        };
        // Both directions are needed. If a covers only half of b, all of a's points land on b and
        // the first call passes; the far end of b, moved back, misses a and the second call
        // refuses it.
        check_on(verticesA, 1.0, sideB, a, b);
        check_on(verticesB, -1.0, sideA, b, a);
    }

    // A circle that meets a side crosses it (it does not just touch it), the side belongs to a periodic
    // pair, and the fibre's copy across that pair is there to make it whole. A circle that meets no side
    // has its centre inside the cell.
    void check_fibers_against_sides() {
        std::vector<CGAL::Bbox_2> discBoxes;
        for (std::size_t f = 0; f < m_s.fiber_centers.size(); ++f) {
            discBoxes.push_back(disc_box(f, m_tolerance));
        }
        std::vector<CGAL::Bbox_2> sideBoxes;
        for (const std::size_t s : m_outline) {
            sideBoxes.push_back(segment_box(s));
        }
        // Sized for every fibre before any crossing is found, so the fibres that meet no side have
        // an empty list that later checks can index.
        m_sidesMet.assign(m_s.fiber_centers.size(), {});
        for (const auto& [f, j] : meeting_boxes(discBoxes, sideBoxes)) {
            const std::size_t s = m_outline[j];
            const Rational cx(m_s.fiber_centers[f][0]);
            const Rational cy(m_s.fiber_centers[f][1]);
            const Rational r(m_s.fiber_radii[f]);
            const Rational d2 = squared_distance_to_segment(cx, cy, coords_of(s, 0), coords_of(s, 1));
            // Sorts by the nearest point of the segment: farther than r there is no contact,
            // nearer than r the circle crosses the segment or holds it whole, and exactly r falls
            // through to the touching case.
            if (d2 > square(r)) {
                continue;
            }
            if (d2 < square(r)) {
                m_sidesMet[f].push_back(s);
                continue;
            }
            // The circle reaches the segment without crossing it: allowed only at an end of the segment that
            // is a point of the fibre's own outline (where an arc of a fibre that crosses the side ends).
            bool atOwnPoint = false;
            for (int end = 0; end < 2 && !atOwnPoint; ++end) {
                const auto& p = coords_of(s, end);
                const Rational toEnd = square(Rational(p[0]) - cx) + square(Rational(p[1]) - cy);
                // Equal distances mean that this end is the nearest point of the segment. With
                // centre (0, 0) and radius 1, the side segment from (1, 0) to (2, 0) meets the
                // circle just at (1, 0), which is accepted if a segment of the fibre ends there
                // too.
                atOwnPoint =
                    toEnd == d2 &&
                    std::any_of(m_fiberSegments[f].begin(), m_fiberSegments[f].end(), [&](std::size_t t) {
                        return vertex_of(t, 0) == vertex_of(s, end) || vertex_of(t, 1) == vertex_of(s, end);
                    });
            }
            if (!atOwnPoint) {
                refuse(__LINE__, "Fibre " + std::to_string(f) + " touches the cell's outline at " +
                                     segment_name(s) + ": its circle reaches the side without crossing it.");
            }
        }
        const std::vector<std::array<Point, 2>> outline = points_of_segments(m_outline);
        for (std::size_t f = 0; f < m_s.fiber_centers.size(); ++f) {
            const auto& c = m_s.fiber_centers[f];
            if (m_sidesMet[f].empty()) {
                // One point is enough here: the circle crosses no side, so it lies on the same
                // side of the outline as its centre.
                if (locate<Kernel>(Point(c[0], c[1]), outline) != Location::Inside) {
                    refuse(__LINE__, "Fibre " + std::to_string(f) + " lies outside the cell: its centre " +
                                         point_text(c[0], c[1]) + " is not inside the cell's outline.");
                }
                continue;
            }
            // Every crossed segment is looked at, so a fibre over a corner of the cell, where it
            // crosses sides of two pairs, needs a copy across each of them.
            for (const std::size_t s : m_sidesMet[f]) {
                const int marker = m_s.segment_markers[s];
                const auto paired = m_pairOfMarker.find(marker);
                if (paired == m_pairOfMarker.end()) {
                    refuse(__LINE__,
                           "Fibre " + std::to_string(f) + " crosses the cell's outline at " +
                               segment_name(s) +
                               ", which no periodic pair copies: a fibre may cross a side only where a "
                               "periodic pair makes it whole.");
                }
                const std::size_t p = paired->second.pair;
                // With offset (1, 0), a fibre at (0, 0.5) on the pair's first side needs a partner
                // at (1, 0.5). Seen from that partner, on the second side, the sign is -1 and
                // leads back to (0, 0.5).
                const double sign = paired->second.first ? 1.0 : -1.0;
                const Rational ex = Rational(c[0]) + Rational(sign * m_s.periodic_offsets[p][0]);
                const Rational ey = Rational(c[1]) + Rational(sign * m_s.periodic_offsets[p][1]);
                const Rational r(m_s.fiber_radii[f]);
                bool whole = false;
                for (std::size_t g = 0; g < m_s.fiber_centers.size() && !whole; ++g) {
                    const Rational dr = Rational(m_s.fiber_radii[g]) - r;
                    // A fibre cannot serve as its own copy. The centres may be apart by the
                    // tolerance as a distance, and the radii may differ by the same amount;
                    // comparing squares spares the sign of dr.
                    whole = g != f &&
                            square(Rational(m_s.fiber_centers[g][0]) - ex) +
                                    square(Rational(m_s.fiber_centers[g][1]) - ey) <=
                                square(m_tol) &&
                            square(dr) <= square(m_tol);
                }
                if (!whole) {
                    refuse(__LINE__,
                           "Fibre " + std::to_string(f) + " crosses the cell's outline at " +
                               segment_name(s) + ", but no fibre of radius " + number(m_s.fiber_radii[f]) +
                               " centred at " + point_text(CGAL::to_double(ex), CGAL::to_double(ey)) +
                               ", its copy across periodic pair " + std::to_string(p) + ", makes it whole.");
                }
            }
        }
    }

    // A fibre's outline, with the sides that lie inside its circle (where it crosses a side), is made of
    // closed loops.
    void check_fiber_outlines_closed() {
        m_closedOutline.assign(m_s.fiber_centers.size(), {});
        for (std::size_t f = 0; f < m_s.fiber_centers.size(); ++f) {
            // Works on a copy, as m_fiberSegments must go on holding only the segments that carry
            // the fibre's marker.
            std::vector<std::size_t> loop = m_fiberSegments[f];
            const Rational cx(m_s.fiber_centers[f][0]);
            const Rational cy(m_s.fiber_centers[f][1]);
            // Side points where an arc ends are rounded and can lie slightly beyond the circle, so
            // the limit includes the tolerance; with the bare radius the closing side would be
            // left out.
            const Rational reach2 = square(Rational(m_s.fiber_radii[f]) + m_tol);
            for (const std::size_t s : m_sidesMet[f]) {
                bool inside = true;
                for (int end = 0; end < 2 && inside; ++end) {
                    const auto& p = coords_of(s, end);
                    // Both ends must be within reach. For a fibre at (0, 0.5) with radius 0.2 on
                    // the side x = 0, the side segment from (0, 0.3) to (0, 0.7) qualifies and
                    // closes the half circle. A crossed segment that runs on beyond the circle is
                    // not part of the fibre's loop.
                    inside = square(Rational(p[0]) - cx) + square(Rational(p[1]) - cy) <= reach2;
                }
                if (inside) {
                    loop.push_back(s);
                }
            }
            for (const auto& [vertex, segments] : segments_at_vertices(loop)) {
                if (segments.size() == 1) {
                    refuse(__LINE__, "The outline of fibre " + std::to_string(f) +
                                         " is not closed: its point " + point_name(vertex) + " ends " +
                                         segment_name(segments[0]) +
                                         ", and no other segment of the fibre, nor a side inside its circle, "
                                         "continues it.");
                }
                if (segments.size() > 2) {
                    refuse(__LINE__, "The outline of fibre " + std::to_string(f) +
                                         " is not a simple loop: its point " + point_name(vertex) +
                                         " joins " + std::to_string(segments.size()) + " of its segments.");
                }
            }
            // Brings the added sides into segment order with the fibre's own, so a search through
            // the loop meets the lowest-numbered segment first.
            std::sort(loop.begin(), loop.end());
            m_closedOutline[f] = std::move(loop);
        }
    }

    // Each fibre's interior point lies inside that closed outline (the matrix's hole there empties the
    // fibre, and only the fibre).
    void check_interior_points() const {
        for (std::size_t f = 0; f < m_s.fiber_centers.size(); ++f) {
            const auto& q = m_s.internal_coords[f];
            // A position in m_closedOutline[f], not a segment number; the message below looks the
            // segment up through that list.
            std::size_t on = 0;
            // The parity test needs closed loops, which check_fiber_outlines_closed has proved for
            // this list. Run before it, this check would find the list missing.
            const Location where =
                locate<Kernel>(Point(q[0], q[1]), points_of_segments(m_closedOutline[f]), &on);
            if (where == Location::OnSegment) {
                refuse(__LINE__, "The interior point " + point_text(q[0], q[1]) + " of fibre " +
                                     std::to_string(f) + " lies on its outline (" +
                                     segment_name(m_closedOutline[f][on]) + ").");
            }
            if (where == Location::Outside) {
                refuse(__LINE__, "The interior point " + point_text(q[0], q[1]) + " of fibre " +
                                     std::to_string(f) + " lies outside the fibre's outline.");
            }
        }
    }

    // The section and the context string are held by reference, so both must outlive the checker.
    const FiberMatrixSection& m_s;
    // Put in front of every message, so that a caller can say where the input came from.
    const std::string& m_context;
    const char* m_function;
    // Must stay declared before m_tol: members are initialised in the order of their declaration,
    // and m_tol is made from this value.
    double m_tolerance;
    // The same tolerance as an exact rational, so comparisons against it need no conversion and no
    // rounding.
    Rational m_tol;
    std::vector<std::size_t> m_vertexOfPoint;
    std::vector<std::size_t> m_outline;                    // the segments with a negative marker
    std::vector<std::vector<std::size_t>> m_fiberSegments; // per fibre, its segments
    // A marker that is missing here belongs to a side that no pair copies, which a fibre may not
    // cross.
    std::map<int, PairSide> m_pairOfMarker;                // the last pair naming each marker
    // Empty until check_fibers_against_sides has run.
    std::vector<std::vector<std::size_t>> m_sidesMet;      // per fibre, the sides its circle crosses
    std::vector<std::vector<std::size_t>>
        m_closedOutline; // per fibre, its outline with those sides inside it
};

} // namespace

double fiber_matrix_precision(const FiberMatrixSection& section, int digits) {
    // Stays 0 when every number of the section is 0, and the precision is then 0 too.
    double largest = 0.0;
    const auto take = [&largest](const std::vector<std::vector<double>>& points) {
        for (const auto& p : points) {
            for (const double v : p) {
                largest = std::max(largest, std::abs(v));
            }
        }
    };
    take(section.node_coords);
    take(section.periodic_offsets);
    take(section.fiber_centers);
    take(section.internal_coords);
    for (const double r : section.fiber_radii) {
        largest = std::max(largest, std::abs(r));
    }
    // More than 17 digits add nothing to a double, and fewer than 1 would make the power of ten
    // larger than 1.
    const int d = std::clamp(digits, 1, 17);
    // For numbers written with 6 digits and a largest magnitude of 2 this gives about 2e-5 * 2 =
    // 4e-5. With 17 digits the first term is 2e-16 and the second about 1.4e-14, so the allowance
    // for rounding takes over.
    return (2.0 * std::pow(10.0, 1 - d) + 64.0 * std::numeric_limits<double>::epsilon()) * largest;
}

void check_fiber_matrix_section(const FiberMatrixSection& section, int digits, const std::string& context,
                                const char* function) {
    // The checker is a temporary that lives to the end of this statement, as long as the
    // references it holds are needed.
    SectionChecker(section, digits, context, function).check_all();
}

double fiber_matrix_cell_area(const FiberMatrixSection& section, const std::string& context,
                              const char* function) {
    // Checks the outline's loops and nothing else of the geometry. The number of digits has no
    // influence, as cell_area compares vertices and uses no tolerance.
    return SectionChecker(section, 17, context, function).cell_area();
}

std::vector<FiberMatrixNarrowGap> fiber_matrix_narrow_gaps(const FiberMatrixSection& section) {
    // An empty context is enough: neither the constructor nor narrow_gaps refuses anything, so no
    // message is ever built from it.
    const std::string context;
    return SectionChecker(section, 17, context, __func__).narrow_gaps();
}

// Estimates the work from two sources, the cell's area and its narrow gaps, without meshing
// anything. The area limit must be positive, as it is divided by. The outline is checked on the
// way, so an open one is refused here as well.
FiberMatrixTriangleCount fiber_matrix_triangles_made(const FiberMatrixSection& section, double areaLimit,
                                                     const std::string& context, const char* function) {
    FiberMatrixTriangleCount count;
    SectionChecker checker(section, 17, context, function);
    count.cellArea = checker.cell_area();
    // A cell of area 1 with an area limit of 0.001 counts as 1.6 * 1000 = 1600 triangles.
    count.fromArea = kFiberMatrixTrianglesPerAreaLimit * (count.cellArea / areaLimit);
    bool first = true;
    for (auto& gap : checker.narrow_gaps()) {
        // Two fibres of radius 0.2 that are 1e-6 apart have a gap radius of 0.1, so the count is
        // 32 * sqrt(0.2 / 1e-6), about 14,300. A width of zero or less stands for circles that
        // touch or overlap; it counts as infinite, which exceeds every finite limit and avoids a
        // division by zero or the root of a negative number.
        const double made = gap.width > 0.0
                                ? kFiberMatrixTrianglesPerNarrowGap * std::sqrt(2.0 * gap.radius / gap.width)
                                : std::numeric_limits<double>::infinity();
        count.fromGaps += made;
        // The gap kept is the one that asks for the most triangles, which depends on radius and
        // width together. The flag makes sure that the first gap is taken whatever its count.
        if (first || made > count.fromWidest) {
            count.fromWidest = made;
            // Moving is allowed because the list of gaps is a temporary of this loop and the gap
            // is not read again afterwards.
            count.widest = std::move(gap);
            first = false;
        }
    }
    return count;
}

// Counts the digits from the first nonzero one up to the exponent: "0.0250" has 3, "1.5e-10" has 2
// and "100" has 3. Zeros at the end count, since they were written as part of the number's
// precision.
int significant_digits(const std::string& number) {
    int digits = 0;
    bool leading = true;
    for (const char c : number) {
        // The digits of an exponent scale the number and say nothing about its precision, so the
        // count ends here.
        if (c == 'e' || c == 'E') {
            break;
        }
        // Passes over the sign and the decimal point. The cast is needed because std::isdigit is
        // undefined for negative values, which a plain char can have.
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
            continue;
        }
        if (leading && c == '0') {
            continue;
        }
        leading = false;
        ++digits;
    }
    // A number written as "0.000" has no nonzero digit and would count 0; it is raised to 1. More
    // than 17 digits are cut to 17, the number that identifies any double.
    return std::clamp(digits, 1, 17);
}

} // namespace OrvikMesh::detail
