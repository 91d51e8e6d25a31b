/*
 * Tests points, boxes, lines and planes against each other, transforms coordinate lists in place,
 * and picks random nodes that keep a minimum spacing. The predicates work on plain coordinate
 * vectors; some pad short points with zeros, others throw on a size they cannot handle. Tolerances
 * differ in meaning: some bound a distance, others an angle or a fraction of a length. The
 * functions share no state.
 */
#include "source/misc/geometry.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include "common/utility/orvikexception.h"
#include "source/misc/utility.h"

namespace {

// The point with at least three components: missing ones read 0.
std::vector<double> as_3d(const std::vector<double>& p) {
    // A two-component point is thereby placed in the plane z = 0, and the helpers below can read
    // three components without checking.
    std::vector<double> q = p;
    if (q.size() < 3) {
        q.resize(3, 0.0);
    }
    return q;
}

bool equal_3d(const std::vector<double>& a, const std::vector<double>& b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

double length_3d(const std::vector<double>& v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Only a bound with too few components is refused; surplus ones are left unread by the callers.
void require_at_least(const std::vector<double>& bound, const std::vector<double>& point) {
    if (bound.size() < point.size()) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Coord sizes must match.");
    }
}

} // namespace

std::vector<std::vector<double>> get_box_corners(const std::vector<double>& first,
                                                 const std::vector<double>& opposite) {
    if (first.size() != 3 || opposite.size() != 3) {
        ORVIK_THROW(ERR_GENERAL, "This method is only implemented for 3D");
    }
    std::vector<std::vector<double>> corners;
    corners.reserve(8);
    // Each bit of k picks one axis from opposite: 1 for y, 2 for x, 4 for z. With first (0,0,0)
    // and opposite (1,2,3), k = 5 gives (0,2,3). Corners 0 to 3 share the z of first, 4 to 7 that
    // of opposite.
    for (unsigned k = 0; k < 8; ++k) {
        corners.push_back({(k & 2u) ? opposite[0] : first[0], (k & 1u) ? opposite[1] : first[1],
                           (k & 4u) ? opposite[2] : first[2]});
    }
    return corners;
}

bool boxes_overlap(const std::vector<double>& minA, const std::vector<double>& maxA,
                   const std::vector<double>& minB, const std::vector<double>& maxB) {
    // The corner construction is the dimension check of both boxes.
    get_box_corners(minA, maxA);
    get_box_corners(minB, maxB);
    double volume = 1.0;
    for (std::size_t i = 0; i < minA.size(); ++i) {
        // Clamping at 0 keeps two negative gaps from multiplying to a positive volume: boxes apart
        // by 1 in both x and y would otherwise give (-1)(-1) = 1 for a z overlap of 1. Boxes that
        // merely touch have volume 0 and do not overlap.
        volume *= std::max(0.0, std::min(maxA[i], maxB[i]) - std::max(minA[i], minB[i]));
    }
    return volume > 0.0;
}

// The limits themselves count as inside.
bool is_in_box(const std::vector<double>& point, const std::vector<double>& min,
               const std::vector<double>& max) {
    require_at_least(min, point);
    require_at_least(max, point);
    for (std::size_t i = 0; i < point.size(); ++i) {
        if (point[i] < min[i] || point[i] > max[i]) {
            return false;
        }
    }
    return true;
}

// Tests the infinite line, so a node before start or beyond end also passes. Start and end must
// differ to give a direction.
bool is_on_line(const std::vector<double>& node, const std::vector<double>& start,
                const std::vector<double>& end) {
    const std::vector<double> n = as_3d(node);
    const std::vector<double> s = as_3d(start);
    const std::vector<double> e = as_3d(end);
    // A node at start has no direction to normalize, so it is settled first.
    if (equal_3d(n, s)) {
        return true;
    }
    std::vector<double> startToNode = subtract_vec(n, s);
    std::vector<double> startToEnd = subtract_vec(e, s);
    normalize(startToNode);
    normalize(startToEnd);
    // Both vectors have unit length, so this is the sine of the angle between them. The limit is
    // therefore angular: the offset it admits grows with the node's distance from start.
    return length_3d(cross_product(startToNode, startToEnd)) < 1e-12;
}

bool is_on_segment(const std::vector<double>& node, const std::vector<double>& start,
                   const std::vector<double>& end, double tolerance) {
    const std::vector<double> n = as_3d(node);
    const std::vector<double> s = as_3d(start);
    const std::vector<double> e = as_3d(end);
    if (equal_3d(n, s) || equal_3d(n, e)) {
        return true;
    }
    std::vector<double> startToNode = subtract_vec(n, s);
    std::vector<double> startToEnd = subtract_vec(e, s);
    const double d = length_3d(startToNode);
    const double length = length_3d(startToEnd);
    // A node farther from start than end is cannot lie on the segment. One behind start can still
    // pass here and is caught by the sign of s01.
    if (d - length > 0) {
        return false;
    }
    // Here 0 < d <= length, so the segment has a direction.
    normalize(startToEnd);
    // Dividing by the segment's length instead of normalizing makes s01 the fraction along the
    // segment and the cross product the offset relative to that length. For a segment from (0,0,0)
    // to (10,0,0) and the node (4,0.01,0), s01 is 0.4 and the offset 0.001, so tolerance is a
    // share of the length, not a distance.
    for (int i = 0; i < 3; ++i) {
        startToNode[i] /= length;
    }
    const double s01 = dot_product(startToNode, startToEnd);
    if (s01 < 0 || s01 > 1) {
        return false;
    }
    return length_3d(cross_product(startToNode, startToEnd)) <= tolerance;
}

// The dot product scales with the normal, so tolerance is a distance only for a unit normal: with
// (0,0,2) a point 0.5 above the plane yields 1. The comparison is strict, so a tolerance of 0
// accepts nothing.
bool is_on_plane(const std::vector<double>& point, const std::vector<double>& planePoint,
                 const std::vector<double>& normal, double tolerance) {
    return std::fabs(dot_product(normal, subtract_vec(point, planePoint))) < tolerance;
}

bool is_coplanar(std::vector<double> point, const std::vector<double>& a, const std::vector<double>& b,
                 const std::vector<double>& c) {
    if (point.size() == 2) {
        point.push_back(0.0);
    }
    std::vector<double> v1 = subtract_vec(b, a);
    std::vector<double> v2 = subtract_vec(c, a);
    std::vector<double> v3 = subtract_vec(point, a);
    normalize(v1);
    normalize(v2);
    // Must come before v3 is normalized, since a zero vector has no direction.
    if (magnitude(v3) == 0.0) {
        return true; // the point is the triangle's corner a
    }
    normalize(v3);
    // The two cross products are normals of the planes through a, b and c, and through a, b and
    // the point; coplanar points make them parallel. With a at the origin, b on x and c on y, a
    // point straight above a gives perpendicular normals and a result of 1. A point on the line
    // through a and b gives a zero cross2 and passes.
    const std::vector<double> cross1 = cross_product(v2, v1);
    const std::vector<double> cross2 = cross_product(v3, v1);
    return magnitude(cross_product(cross1, cross2)) < 1e-6;
}

bool intersect_segment_with_plane(const std::vector<double>& p0, const std::vector<double>& p1,
                                  const std::vector<double>& planePoint, const std::vector<double>& normal,
                                  bool includeEnds, std::vector<double>& hit) {
    const std::vector<double> line = subtract_vec(p1, p0);
    const double denominator = dot_product(line, normal);
    const double numerator = -dot_product(normal, subtract_vec(p0, planePoint));
    if (denominator == 0.0) {
        // Parallel to the plane: off it there is no hit, in it no single one.
        return false;
    }
    // The normal's length cancels here, so it need not be a unit vector. From z = -1 to z = 3
    // across the plane z = 0, t is 1/4.
    const double t = numerator / denominator;
    // Written as a negated range so that a NaN is refused as well.
    if (!(t >= 0.0 && t <= 1.0)) {
        return false;
    }
    // hit is set before the end test, so it may change even when false is returned for a hit at an
    // end; the earlier returns leave it untouched.
    hit = add_vec(p0, scale_vec(line, t));
    if (includeEnds) {
        return true;
    }
    return !(distance(hit, p0) < 1e-14 || distance(hit, p1) < 1e-14);
}

void rotate_coords(std::vector<std::vector<double>>& coords, const std::vector<double>& axis, double angle) {
    if (axis.size() != 3) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "The rotation axis must have three components.");
    }
    std::vector<double> u = axis;
    normalize(u);
    // The angle is given in degrees.
    const double theta = angle * 0.017453292519943295;
    const double w[3][3] = {{0.0, -u[2], u[1]}, {u[2], 0.0, -u[0]}, {-u[1], u[0], 0.0}};
    std::vector<std::vector<double>> r(3, std::vector<double>(3));
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const double uu = u[i] * u[j];
            // Rodrigues' formula: the part along the axis stays, the part across it turns by
            // theta. A positive angle follows the right-hand rule; 90 about (0,0,1) takes (1,0,0)
            // to (0,1,0). The rotation is about the origin.
            r[i][j] = (uu + std::cos(theta) * (kronecker_delta(i, j) - uu)) + std::sin(theta) * w[i][j];
        }
    }
    if (coords.empty()) {
        return;
    }
    // The first point's size decides for the whole list; sizes other than 2 and 3 leave the list
    // unchanged.
    const std::size_t dim = coords.front().size();
    if (dim == 3) {
        for (auto& p : coords) {
            p = STL_matrix_vector_multiply(r, p);
        }
    } else if (dim == 2) {
        // Only the x-y block is applied, which is a true rotation in the plane when the axis lies
        // along z.
        const std::vector<std::vector<double>> r2 = {{r[0][0], r[0][1]}, {r[1][0], r[1][1]}};
        for (auto& p : coords) {
            p = STL_matrix_vector_multiply(r2, p);
        }
    }
}

void scale_coords(std::vector<std::vector<double>>& coords, double factor, int component, double value) {
    // All points are checked before one is changed, so a throw leaves coords as they were.
    for (const auto& p : coords) {
        if (component < 0 || static_cast<std::size_t>(component) >= p.size()) {
            ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "Component index exceeds the size of a coordinate.");
        }
    }
    for (auto& p : coords) {
        // value is the fixed point of the scaling: with value 10 and factor 0.5, a component of 4
        // becomes 10 - 6 * 0.5 = 7.
        p[component] = value - (value - p[component]) * factor;
    }
}

void translate_coords(std::vector<std::vector<double>>& coords, const std::vector<double>& offset) {
    for (const auto& p : coords) {
        require_at_least(offset, p);
    }
    for (auto& p : coords) {
        for (std::size_t i = 0; i < p.size(); ++i) {
            p[i] += offset[i];
        }
    }
}

namespace orvik_detail {

std::vector<OrvikMesh::NodeTopology*> pick_spaced_random_nodes(std::vector<OrvikMesh::NodeTopology*> nodes,
                                                               std::size_t count, double distance,
                                                               std::optional<std::uint64_t> seed) {
    // The negated comparison also refuses a NaN.
    if (!(distance >= 0.0)) {
        ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE, "The node spacing must not be negative.");
    }
    if (nodes.empty() || count == 0) {
        return {};
    }
    // A given seed repeats the pick for the same input order with the same standard library;
    // without one, the clock varies it.
    const std::uint64_t usedSeed =
        seed ? *seed
             : static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
    std::mt19937_64 generator(usedSeed);
    std::shuffle(nodes.begin(), nodes.end(), generator);

    OrvikMesh::NodeKDTree tree;
    // One node goes in unconditionally, so the tree is never empty when searched; count is at
    // least 1 here, so this cannot exceed it.
    tree.insert(nodes.back());
    // Greedy choice: a node is taken only if no chosen one lies within distance. Nodes may run out
    // first, so the result can hold fewer than count.
    for (std::size_t k = 0; k < nodes.size() && tree.size() < count; ++k) {
        if (tree.count_within_range(nodes[k], distance) == 0) {
            tree.insert(nodes[k]);
        }
    }
    std::vector<OrvikMesh::NodeTopology*> result;
    result.reserve(tree.size());
    // The result follows the tree's iteration order, not the order of picking.
    for (OrvikMesh::NodeTopology* n : tree) {
        result.push_back(n);
    }
    return result;
}

} // namespace orvik_detail
