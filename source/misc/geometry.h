// Geometric predicates and coordinate transforms of the mesh library, at global scope: points against
// boxes, lines, segments, planes and triangles, segments against planes, rotation, scaling and
// translation of coordinate lists, and the random pick of nodes that keep a minimum spacing.
//
// Coordinates are std::vector<double> (x, y, z); lists of them are std::vector<std::vector<double>>.
// Points of one or two components are read with 0 on the missing axes where a test needs three.
// Size mismatches throw from the vector helpers of utility.h ("Coord sizes must match." and the
// like, ERR_PARAMETER_INVALID_VALUE). A direction that is needed but has zero length (a rotation axis,
// a segment or triangle whose ends coincide) throws ERR_PARAMETER_INVALID_VALUE "Cannot normalize a
// vector of zero length." unless a rule below gives the answer.
//
// Fixed tolerances: is_on_line 1e-12 (sine of the angle between start->node and start->end),
// is_coplanar 1e-6 (product of sines, see below), intersect_segment_with_plane 1e-14 (distance of a
// hit from an end when ends are excluded). is_on_segment and is_on_plane take the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

#include "source/topology/kdtree.h"
#include "source/topology/nodetopology.h"

// The eight corners of the axis-parallel box spanned by `first` (p) and `opposite` (q): corner k
// takes x from q when bit 1 of k is set, y when bit 0 is set, z when bit 2 is set (corner 0 is p,
// corner 7 is q). Throws ERR_GENERAL "This method is only implemented for 3D" when either corner does
// not have three components.
std::vector<std::vector<double>> get_box_corners(const std::vector<double>& first,
                                                 const std::vector<double>& opposite);

// Whether two axis-parallel boxes (lower and upper corners, three components) overlap with positive
// volume; boxes that only touch do not. Throws as get_box_corners for corners that are not 3-D.
bool boxes_overlap(const std::vector<double>& minA, const std::vector<double>& maxA,
                   const std::vector<double>& minB, const std::vector<double>& maxB);

// min[i] <= point[i] <= max[i] for every component of the point (bounds inclusive); a point without
// components is in every box. min and max need at least as many components as the point
// (ERR_PARAMETER_INVALID_VALUE "Coord sizes must match." otherwise).
bool is_in_box(const std::vector<double>& point, const std::vector<double>& min,
               const std::vector<double>& max);

// Whether `node` lies on the infinite line through start and end: true when it equals start exactly,
// else when |unit(node - start) x unit(end - start)| < 1e-12. Coincident start and end throw.
bool is_on_line(const std::vector<double>& node, const std::vector<double>& start,
                const std::vector<double>& end);

// Whether `node` lies on the segment start-end: true at either end exactly; false when farther from
// start than end is, or when its projection falls outside the segment; otherwise true when its
// distance from the line divided by the segment length is at most `tolerance`. A segment whose ends
// coincide contains only its end point.
bool is_on_segment(const std::vector<double>& node, const std::vector<double>& start,
                   const std::vector<double>& end, double tolerance);

// |normal . (point - planePoint)| < tolerance. The normal is used as given (not normalised), so the
// tolerance is a distance times the length of the normal.
bool is_on_plane(const std::vector<double>& point, const std::vector<double>& planePoint,
                 const std::vector<double>& normal, double tolerance);

// Whether `point` (a 2-D point is taken at z = 0) lies in the plane of the triangle a, b, c (three
// components each): with unit vectors V1 = b - a, V2 = c - a, V3 = point - a, true when
// |(V2 x V1) x (V3 x V1)| < 1e-6 (product of the two sines and the sine of the angle between the
// planes). A point at a, or on the line through a and b, counts as coplanar. A triangle with
// b or c equal to a has no plane: throws ERR_PARAMETER_INVALID_VALUE.
bool is_coplanar(std::vector<double> point, const std::vector<double>& a, const std::vector<double>& b,
                 const std::vector<double>& c);

// Intersection of the segment p0-p1 with the plane through planePoint with the given normal. With
// t = -(normal . (p0 - planePoint)) / ((p1 - p0) . normal): false when t is outside [0, 1] (hit
// unchanged); else hit = p0 + t (p1 - p0), and the result is true, except that with includeEnds false
// a hit within 1e-14 of p0 or p1 gives false. A segment parallel to the plane (in it or off it) gives
// false and leaves hit unchanged.
bool intersect_segment_with_plane(const std::vector<double>& p0, const std::vector<double>& p1,
                                  const std::vector<double>& planePoint, const std::vector<double>& normal,
                                  bool includeEnds, std::vector<double>& hit);

// Rotates every point of the list in place by `angle` degrees counter-clockwise (right-hand rule)
// about the axis through the origin (three components, any non-zero length). The first point's size
// decides: three components, the full rotation (a later point of another size throws "Coord sizes
// must match."); two, the upper-left 2x2 block (only the z component of the axis matters); other
// sizes and an empty list are left unchanged. A zero axis throws ERR_PARAMETER_INVALID_VALUE.
void rotate_coords(std::vector<std::vector<double>>& coords, const std::vector<double>& axis, double angle);

// x[component] = value - (value - x[component]) * factor for every point x (scaled about `value`).
// A component outside a point's size throws ERR_PARAMETER_INVALID_VALUE.
void scale_coords(std::vector<std::vector<double>>& coords, double factor, int component, double value);

// Adds offset[i] to component i of every point; offset needs at least as many components as each
// point (ERR_PARAMETER_INVALID_VALUE "Coord sizes must match." otherwise).
void translate_coords(std::vector<std::vector<double>>& coords, const std::vector<double>& offset);

namespace orvik_detail {
std::vector<OrvikMesh::NodeTopology*> pick_spaced_random_nodes(std::vector<OrvikMesh::NodeTopology*> nodes,
                                                               std::size_t count, double distance,
                                                               std::optional<std::uint64_t> seed);
}

// A random subset of the nodes of [first, last) (iterators over node pointers) in which no node lies
// in the closed axis-aligned box of half-width `distance` around another (a box, not a sphere), with
// at most `count` nodes: exactly `count` where the range allows. The nodes are shuffled with a
// Mersenne twister seeded by `seed`, or by the clock when no seed is given (the same seed over the
// same range gives the same result), then taken greedily. The result follows the node tree's
// iteration order. An empty range or a count of 0 gives an empty result.
template <class NodeIterator>
std::vector<OrvikMesh::NodeTopology*>
pick_spaced_random_nodes(NodeIterator first, NodeIterator last, std::size_t count, double distance,
                         std::optional<std::uint64_t> seed = std::nullopt) {
    return orvik_detail::pick_spaced_random_nodes(std::vector<OrvikMesh::NodeTopology*>(first, last), count,
                                                  distance, seed);
}
