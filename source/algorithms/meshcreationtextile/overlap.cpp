// Removal of the overlaps between tows (see meshcreationtextile/overlap.h).
#include "source/algorithms/meshcreationtextile/overlap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/utility/orvikexception.h"
#include "kerf/orientation.h"
#include "source/algorithms/exactpredicates.h"
#include "source/algorithms/meshboolean.h"
#include "source/algorithms/meshboolean_crossing.h"
#include "source/algorithms/meshio_vtk.h"
#include "source/algorithms/meshsearch.h"
#include "source/misc/geometry.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

namespace {

constexpr const char* kFile = "source/algorithms/meshcreationtextile";

// Two triangles of a tow whose corners lie this many units in the last place of the tow's largest
// coordinate magnitude from each other's plane are one flat piece up to the rounding of the split's
// new points.
constexpr double kFlatCreaseUlps = 16.0;

// Points of one tow this many units in the last place of its largest coordinate magnitude apart on every
// axis belong to one cluster, when a needle among them is mended by making the cluster one point.
constexpr double kClusterUlps = 16.0;

// A coordinate of a later tow this many units in the last place of the two tows' largest coordinate
// magnitude from one an earlier tow uses on the same axis is taken as that one for their difference, and a
// point of it that near a point of the earlier tow on every axis as that point: cells place the stations
// of crossing tows on common planes, and makers round them apart (x = 0.19999999999999996 against 0.2),
// leaving the difference slivers a unit in the last place thin; where a path turns on such a plane the
// tips of one tow's sections lie on the side line of the crossing tow, a few units apart on two axes.
constexpr double kStationUlps = 4.0;

// The unit in the last place of a double of the given magnitude (that of 0: 2^-53).
double unit_in_last_place(double magnitude) {
    int exponent = 0;
    std::frexp(magnitude, &exponent);
    return std::ldexp(1.0, exponent - 53);
}

// Twice the triangle's area over its longest side squared, that is its height over its longest side:
// the cross product of the two sides at the corner opposite the longest side (the smallest rounding),
// over that side squared; 0 for a triangle whose corners coincide.
double thinness_of(const double* a, const double* b, const double* c) {
    const double* p[3] = {a, b, c};
    double squared[3];
    for (std::size_t k = 0; k < 3; ++k) {
        const double* u = p[(k + 1) % 3];
        const double* v = p[(k + 2) % 3];
        squared[k] =
            (v[0] - u[0]) * (v[0] - u[0]) + (v[1] - u[1]) * (v[1] - u[1]) + (v[2] - u[2]) * (v[2] - u[2]);
    }
    const std::size_t k = static_cast<std::size_t>(std::max_element(squared, squared + 3) - squared);
    if (!(squared[k] > 0.0)) {
        return 0.0;
    }
    const double* o = p[k];
    const double* u = p[(k + 1) % 3];
    const double* v = p[(k + 2) % 3];
    const double s[3] = {u[0] - o[0], u[1] - o[1], u[2] - o[2]};
    const double t[3] = {v[0] - o[0], v[1] - o[1], v[2] - o[2]};
    const double n[3] = {s[1] * t[2] - s[2] * t[1], s[2] * t[0] - s[0] * t[2], s[0] * t[1] - s[1] * t[0]};
    return std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) / squared[k];
}

// True when every node has three coordinates: a surface with a node that has fewer is left as it is
// by the orientation step, for the difference to refuse.
bool nodes_are_3d(const SurfPolyGeom::SurfaceMesh& mesh) {
    for (const auto& node : mesh.get_nodes()) {
        if (node->get_coords().size() < 3) {
            return false;
        }
    }
    return true;
}

// The first needle among the triangles of all tows (in the order of the tows and their elements), as an
// error naming the tow and a point; nothing when no triangle is one.
void refuse_needles(const std::vector<SurfPolyGeom>& tows, const std::vector<SurfaceTriangle>& triangles) {
    for (const SurfaceTriangle& t : triangles) {
        const CrossingTriangle& c = t.corners;
        const double thinness = thinness_of(c[0].data(), c[1].data(), c[2].data());
        if (thinness > kNeedleThinness) {
            continue;
        }
        std::ostringstream text;
        text << "Tow " << tows[t.surface].get_file_name()
             << " has a needle triangle after the overlap removal, near (";
        for (std::size_t d = 0; d < 3; ++d) {
            text << (d == 0 ? "" : ", ") << (c[0][d] + c[1][d] + c[2][d]) / 3.0;
        }
        text << "): its height is " << thinness << " of its longest side.";
        ORVIK_THROW(ERR_GENERAL, text.str(), .file = kFile, .function = "remove_tow_overlap");
    }
}

// The first crossing among the triangles of all tows (exact; see find_first_crossing), as an error
// naming the tows and a point; nothing when no two triangles cross.
void refuse_crossing_tows(const std::vector<SurfPolyGeom>& tows) {
    std::vector<SurfaceTriangle> triangles;
    for (std::size_t i = 0; i < tows.size(); ++i) {
        for (const auto& element : tows[i].get_mesh().get_elements()) {
            const auto& c = element->get_connectivity();
            SurfaceTriangle triangle;
            triangle.surface = i;
            for (std::size_t k = 0; k < 3; ++k) {
                for (std::size_t d = 0; d < 3; ++d) {
                    triangle.corners[k][d] = c[k]->get_coords()[d];
                }
            }
            triangles.push_back(triangle);
        }
    }
    const std::optional<SurfaceCrossing> crossing = find_first_crossing(triangles);
    if (!crossing) {
        refuse_needles(tows, triangles);
        return;
    }
    const std::string& first = tows[triangles[crossing->first].surface].get_file_name();
    const std::string& second = tows[triangles[crossing->second].surface].get_file_name();
    std::ostringstream text;
    if (triangles[crossing->first].surface == triangles[crossing->second].surface) {
        text << "Tow " << first << " crosses itself";
    } else {
        text << "Tows " << first << " and " << second << " cross each other";
    }
    text << " after the overlap removal, near (" << crossing->point[0] << ", " << crossing->point[1] << ", "
         << crossing->point[2] << ").";
    ORVIK_THROW(ERR_GENERAL, text.str(), .file = kFile, .function = "remove_tow_overlap");
}

// ---- the diagonals of flat creases -------------------------------------------------------------------

using Corners = std::array<std::size_t, 3>;

std::uint64_t edge_key(std::size_t from, std::size_t to) {
    return (static_cast<std::uint64_t>(from) << 32) | static_cast<std::uint64_t>(to);
}

CrossingTriangle triangle_at(const std::vector<const double*>& points, const Corners& c) {
    CrossingTriangle t;
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t d = 0; d < 3; ++d) {
            t[k][d] = points[c[k]][d];
        }
    }
    return t;
}

bool boxes_meet(const CrossingTriangle& s, const CrossingTriangle& t) {
    for (std::size_t d = 0; d < 3; ++d) {
        const auto [sLow, sHigh] = std::minmax({s[0][d], s[1][d], s[2][d]});
        const auto [tLow, tHigh] = std::minmax({t[0][d], t[1][d], t[2][d]});
        if (sHigh < tLow || tHigh < sLow) {
            return false;
        }
    }
    return true;
}

// Distance of p from the plane of (a, b, c), in doubles (only to find the creases to look at); infinite
// for a triangle without area.
double distance_from_plane(const double* a, const double* b, const double* c, const double* p) {
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 0.0)) {
        return std::numeric_limits<double>::infinity();
    }
    return std::fabs(n[0] * (p[0] - a[0]) + n[1] * (p[1] - a[1]) + n[2] * (p[2] - a[2])) / length;
}

// ---- needle triangles ---------------------------------------------------------------------------------

// One tow's triangles as corner numbers into its used nodes, with the directed sides and the
// triangles about each node, for the mends of needles.
struct TowFaces {
    std::size_t tow = 0;
    std::vector<NodeTopology*> nodes;
    std::vector<const double*> points;
    std::map<std::array<double, 3>, std::size_t> byCoordinates;
    std::vector<ElementTopology*> elements;
    std::vector<Corners> corners;
    std::vector<bool> removed;
    std::vector<bool> changed;
    std::unordered_map<std::uint64_t, std::size_t> along; // directed side -> the triangle running along it
    std::vector<std::vector<std::size_t>> about;          // node -> the live triangles that hold it
    double clusterReach = 0.0; // kClusterUlps units in the last place of the largest coordinate magnitude

    std::optional<std::size_t> node_at(const double* x) const {
        const auto at = byCoordinates.find(std::array<double, 3>{x[0], x[1], x[2]});
        return at == byCoordinates.end() ? std::nullopt : std::optional<std::size_t>(at->second);
    }
    std::optional<std::size_t> triangle_along(std::size_t from, std::size_t to) const {
        const auto at = along.find(edge_key(from, to));
        return at == along.end() ? std::nullopt : std::optional<std::size_t>(at->second);
    }
    double thinness(const Corners& c) const { return thinness_of(points[c[0]], points[c[1]], points[c[2]]); }
};

// The faces of every tow; nothing when a tow holds an element that is not a linear triangle or a node
// without three coordinates (the differences refuse those).
std::optional<std::vector<TowFaces>> faces_of(const std::vector<SurfPolyGeom>& tows) {
    std::vector<TowFaces> all(tows.size());
    for (std::size_t m = 0; m < tows.size(); ++m) {
        TowFaces& f = all[m];
        f.tow = m;
        std::unordered_map<const NodeTopology*, std::size_t> number;
        for (const auto& element : tows[m].get_mesh().get_elements()) {
            const auto& c = element->get_connectivity();
            if (element->get_type() != GeomType::T2D3N || c.size() != 3) {
                return std::nullopt;
            }
            Corners t{};
            for (std::size_t k = 0; k < 3; ++k) {
                const auto [at, added] = number.try_emplace(c[k], f.nodes.size());
                if (added) {
                    if (c[k]->get_coords().size() < 3) {
                        return std::nullopt;
                    }
                    f.nodes.push_back(c[k]);
                    f.points.push_back(c[k]->get_coords().data());
                    f.byCoordinates.emplace(
                        std::array<double, 3>{f.points.back()[0], f.points.back()[1], f.points.back()[2]},
                        at->second);
                    f.about.emplace_back();
                }
                t[k] = at->second;
            }
            f.elements.push_back(element.get());
            f.corners.push_back(t);
        }
        double largest = 0.0;
        for (const double* p : f.points) {
            largest = std::max({largest, std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])});
        }
        f.clusterReach = kClusterUlps * unit_in_last_place(largest);
        f.removed.assign(f.corners.size(), false);
        f.changed.assign(f.corners.size(), false);
        for (std::size_t t = 0; t < f.corners.size(); ++t) {
            for (std::size_t k = 0; k < 3; ++k) {
                f.along[edge_key(f.corners[t][k], f.corners[t][(k + 1) % 3])] = t;
                f.about[f.corners[t][k]].push_back(t);
            }
        }
    }
    return all;
}

// A change of one triangle of one tow: its new corners, or its removal.
struct FaceEdit {
    std::size_t tow = 0;
    std::size_t triangle = 0;
    std::optional<Corners> corners; // none: removed
};

using Mend = std::vector<FaceEdit>;

// Whether the edits leave every triangle they make wider than a needle, turned by less than a right
// angle from what it was (a flip, which removes nothing: from the wider of the two it replaces), and
// crossing nothing, neither in its own tow nor in another (exact; corners at identical coordinates
// shared, a face two tows both carry is where they touch).
bool mend_is_sound(const std::vector<TowFaces>& faces, const Mend& mend) {
    const bool flip =
        std::all_of(mend.begin(), mend.end(), [](const FaceEdit& e) { return e.corners.has_value(); });
    struct Made {
        std::size_t tow;
        std::size_t triangle;
        CrossingTriangle corners;
    };
    std::vector<Made> made;
    std::set<std::pair<std::size_t, std::size_t>> edited;
    for (const FaceEdit& edit : mend) {
        edited.emplace(edit.tow, edit.triangle);
    }
    for (const FaceEdit& edit : mend) {
        if (!edit.corners) {
            continue;
        }
        const TowFaces& f = faces[edit.tow];
        const Corners& c = *edit.corners;
        if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0] || f.thinness(c) <= kNeedleThinness) {
            return false;
        }
        // The reference direction: the triangle's own before a collapse, the wider of the flipped pair's.
        Corners reference = f.corners[edit.triangle];
        if (flip) {
            for (const FaceEdit& other : mend) {
                if (other.tow == edit.tow && f.thinness(f.corners[other.triangle]) > f.thinness(reference)) {
                    reference = f.corners[other.triangle];
                }
            }
        }
        const CrossingTriangle before = triangle_at(f.points, reference);
        const CrossingTriangle now = triangle_at(f.points, c);
        if (normals_dot_sign(before[0].data(), before[1].data(), before[2].data(), now[0].data(),
                             now[1].data(), now[2].data()) <= 0) {
            return false;
        }
        made.push_back(Made{edit.tow, edit.triangle, now});
    }
    const auto meet = [](const Made& s, std::size_t tow, const CrossingTriangle& t) {
        const std::array<int, 3> shared = corners_shared_by_coordinates(s.corners, t);
        const bool contact = tow != s.tow && std::count(shared.begin(), shared.end(), -1) == 0;
        return !contact && boxes_meet(s.corners, t) && triangles_cross(s.corners, t, shared);
    };
    for (std::size_t k = 0; k < made.size(); ++k) {
        for (std::size_t l = k + 1; l < made.size(); ++l) {
            if (meet(made[k], made[l].tow, made[l].corners)) {
                return false;
            }
        }
        for (const TowFaces& f : faces) {
            for (std::size_t t = 0; t < f.corners.size(); ++t) {
                if (f.removed[t] || edited.count({f.tow, t}) != 0) {
                    continue;
                }
                if (meet(made[k], f.tow, triangle_at(f.points, f.corners[t]))) {
                    return false;
                }
            }
        }
    }
    return true;
}

// The flip of side a-b of tow `tow` (the triangles (a, b, c) and (b, a, d) become (c, a, d) and
// (d, b, c)), done alike in every other tow that carries the side with both faces (a face two tows
// both carry is where they touch). Nothing when the side cannot be flipped: c and d are one node or
// already joined, or a tow carries the side without both faces, or a tow before `first` carries it
// (its surface is final).
std::optional<Mend> flip_of(const std::vector<TowFaces>& faces, std::size_t tow, std::size_t a, std::size_t b,
                            std::size_t first) {
    const TowFaces& f = faces[tow];
    const auto t1 = f.triangle_along(a, b);
    const auto t2 = f.triangle_along(b, a);
    if (!t1 || !t2) {
        return std::nullopt;
    }
    const auto apex = [&](const TowFaces& g, std::size_t t, std::size_t from) {
        const Corners& c = g.corners[t];
        return c[0] == from ? c[2] : (c[1] == from ? c[0] : c[1]);
    };
    const std::size_t c = apex(f, *t1, a);
    const std::size_t d = apex(f, *t2, b);
    if (c == d || f.triangle_along(c, d) || f.triangle_along(d, c)) {
        return std::nullopt;
    }
    Mend mend{{tow, *t1, Corners{c, a, d}}, {tow, *t2, Corners{d, b, c}}};
    for (const TowFaces& g : faces) {
        if (g.tow == tow) {
            continue;
        }
        const auto ga = g.node_at(f.points[a]);
        const auto gb = g.node_at(f.points[b]);
        if (!ga || !gb || (!g.triangle_along(*ga, *gb) && !g.triangle_along(*gb, *ga))) {
            continue;
        }
        // The other tow's faces run the other way: (b, a, c) and (a, b, d) in its numbers.
        const auto gc = g.node_at(f.points[c]);
        const auto gd = g.node_at(f.points[d]);
        const auto s1 = g.triangle_along(*gb, *ga);
        const auto s2 = g.triangle_along(*ga, *gb);
        if (g.tow < first || !gc || !gd || !s1 || !s2 || apex(g, *s1, *gb) != *gc ||
            apex(g, *s2, *ga) != *gd || g.triangle_along(*gc, *gd) || g.triangle_along(*gd, *gc)) {
            return std::nullopt;
        }
        mend.push_back(FaceEdit{g.tow, *s1, Corners{*gd, *ga, *gc}});
        mend.push_back(FaceEdit{g.tow, *s2, Corners{*gc, *gb, *gd}});
    }
    return mend;
}

// The collapse of node `removed` onto node `kept` in one tow: the two triangles on their side go, the
// others about `removed` take `kept` instead. Nothing when the side does not exist or the two nodes
// have a common neighbour besides the two opposite corners (the surface would pinch).
std::optional<Mend> collapse_in(const TowFaces& f, std::size_t removed, std::size_t kept) {
    const auto t1 = f.triangle_along(removed, kept);
    const auto t2 = f.triangle_along(kept, removed);
    if (!t1 || !t2) {
        return std::nullopt;
    }
    const auto neighbours = [&](std::size_t n) {
        std::set<std::size_t> around;
        for (const std::size_t t : f.about[n]) {
            for (const std::size_t m : f.corners[t]) {
                around.insert(m);
            }
        }
        around.erase(n);
        return around;
    };
    const std::set<std::size_t> ofRemoved = neighbours(removed);
    const std::set<std::size_t> ofKept = neighbours(kept);
    std::size_t common = 0;
    for (const std::size_t n : ofRemoved) {
        common += ofKept.count(n);
    }
    if (common != 2) {
        return std::nullopt;
    }
    Mend mend{{f.tow, *t1, std::nullopt}, {f.tow, *t2, std::nullopt}};
    for (const std::size_t t : f.about[removed]) {
        if (t == *t1 || t == *t2) {
            continue;
        }
        Corners c = f.corners[t];
        std::replace(c.begin(), c.end(), removed, kept);
        mend.push_back(FaceEdit{f.tow, t, c});
    }
    return mend;
}

// The collapse of node `removed` of tow `tow` onto node `kept`, done alike in every other tow that has a
// node at the coordinates of `removed` (so that the tows keep their common points). Nothing when one of
// them lacks the side or would pinch, or is a tow before `first` (its surface is final).
std::optional<Mend> collapse_of(const std::vector<TowFaces>& faces, std::size_t tow, std::size_t removed,
                                std::size_t kept, std::size_t first) {
    std::optional<Mend> mend = collapse_in(faces[tow], removed, kept);
    if (!mend) {
        return std::nullopt;
    }
    for (const TowFaces& g : faces) {
        if (g.tow == tow) {
            continue;
        }
        const auto gr = g.node_at(faces[tow].points[removed]);
        if (!gr) {
            continue;
        }
        const auto gk = g.node_at(faces[tow].points[kept]);
        if (g.tow < first || !gk) {
            return std::nullopt;
        }
        const std::optional<Mend> there = collapse_in(g, *gr, *gk);
        if (!there) {
            return std::nullopt;
        }
        mend->insert(mend->end(), there->begin(), there->end());
    }
    return mend;
}

void apply(std::vector<TowFaces>& faces, const Mend& mend) {
    for (const FaceEdit& edit : mend) {
        TowFaces& f = faces[edit.tow];
        const Corners old = f.corners[edit.triangle];
        for (std::size_t k = 0; k < 3; ++k) {
            const auto at = f.along.find(edge_key(old[k], old[(k + 1) % 3]));
            if (at != f.along.end() && at->second == edit.triangle) {
                f.along.erase(at);
            }
            auto& list = f.about[old[k]];
            list.erase(std::remove(list.begin(), list.end(), edit.triangle), list.end());
        }
    }
    for (const FaceEdit& edit : mend) {
        TowFaces& f = faces[edit.tow];
        f.changed[edit.triangle] = true;
        if (!edit.corners) {
            f.removed[edit.triangle] = true;
            continue;
        }
        f.corners[edit.triangle] = *edit.corners;
        for (std::size_t k = 0; k < 3; ++k) {
            f.along[edge_key((*edit.corners)[k], (*edit.corners)[(k + 1) % 3])] = edit.triangle;
            f.about[(*edit.corners)[k]].push_back(edit.triangle);
        }
    }
}

// The mends tried for a needle (a, b, c) of one tow, a-b its longest side, in order: the flip of a-b
// (for c near that side: c then splits the neighbour across it), then the collapse of the short sides
// at c, the shorter first, each way (for c near a or b).
std::vector<std::optional<Mend>> mends_for(const std::vector<TowFaces>& faces, std::size_t tow,
                                           std::size_t triangle, std::size_t first) {
    const TowFaces& f = faces[tow];
    const Corners& t = f.corners[triangle];
    const auto squared = [&](std::size_t p, std::size_t q) {
        const double* u = f.points[p];
        const double* v = f.points[q];
        return (v[0] - u[0]) * (v[0] - u[0]) + (v[1] - u[1]) * (v[1] - u[1]) + (v[2] - u[2]) * (v[2] - u[2]);
    };
    std::size_t k = 0; // the longest side runs from corner k to corner k + 1
    for (std::size_t l = 1; l < 3; ++l) {
        if (squared(t[l], t[(l + 1) % 3]) > squared(t[k], t[(k + 1) % 3])) {
            k = l;
        }
    }
    const std::size_t a = t[k], b = t[(k + 1) % 3], c = t[(k + 2) % 3];
    const std::size_t near = squared(c, a) <= squared(c, b) ? a : b;
    const std::size_t far = near == a ? b : a;
    return {flip_of(faces, tow, a, b, first), collapse_of(faces, tow, c, near, first),
            collapse_of(faces, tow, near, c, first), collapse_of(faces, tow, c, far, first),
            collapse_of(faces, tow, far, c, first)};
}

// The shortest side of a triangle, as its two ends.
std::pair<std::size_t, std::size_t> shortest_side(const TowFaces& f, const Corners& c) {
    std::size_t best = 0;
    double bestLength = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < 3; ++k) {
        const double* u = f.points[c[k]];
        const double* v = f.points[c[(k + 1) % 3]];
        const double length =
            (v[0] - u[0]) * (v[0] - u[0]) + (v[1] - u[1]) * (v[1] - u[1]) + (v[2] - u[2]) * (v[2] - u[2]);
        if (length < bestLength) {
            best = k;
            bestLength = length;
        }
    }
    return {c[best], c[(best + 1) % 3]};
}

// The cluster of a needle of a tow: the ends of its shortest side, then, again and again, every node
// joined to one in the cluster by a side no longer than kClusterUlps units in the last place of the tow's
// largest coordinate magnitude on every axis, and the other end of the shortest side of every needle
// about the cluster that has one end of that side in it (in the order of the tow's node numbers).
// Nothing once it would hold more than twelve nodes.
std::optional<std::vector<std::size_t>> cluster_of(const TowFaces& f, const Corners& needle) {
    constexpr std::size_t kLargestCluster = 12;
    const auto [u, v] = shortest_side(f, needle);
    std::vector<std::size_t> cluster{u, v};
    const auto holds = [&cluster](std::size_t n) {
        return std::find(cluster.begin(), cluster.end(), n) != cluster.end();
    };
    const auto near = [&f](std::size_t p, std::size_t q) {
        for (std::size_t d = 0; d < 3; ++d) {
            if (!(std::fabs(f.points[p][d] - f.points[q][d]) <= f.clusterReach)) {
                return false;
            }
        }
        return true;
    };
    for (std::size_t next = 0; next < cluster.size(); ++next) {
        const std::size_t n = cluster[next];
        for (const std::size_t t : f.about[n]) {
            for (const std::size_t m : f.corners[t]) {
                if (!holds(m) && near(n, m)) {
                    cluster.push_back(m);
                }
            }
            if (f.thinness(f.corners[t]) > kNeedleThinness) {
                continue;
            }
            const auto [p, q] = shortest_side(f, f.corners[t]);
            if (holds(p) != holds(q)) {
                cluster.push_back(holds(p) ? q : p);
            }
        }
        if (cluster.size() > kLargestCluster) {
            return std::nullopt;
        }
    }
    std::sort(cluster.begin(), cluster.end());
    return cluster;
}

// The edits that take the tows from `before` to `after`, tow by tow and triangle by triangle.
Mend edits_between(const std::vector<TowFaces>& before, const std::vector<TowFaces>& after) {
    Mend mend;
    for (std::size_t m = 0; m < before.size(); ++m) {
        for (std::size_t t = 0; t < before[m].corners.size(); ++t) {
            if (after[m].removed[t] && !before[m].removed[t]) {
                mend.push_back(FaceEdit{m, t, std::nullopt});
            } else if (!after[m].removed[t] && after[m].corners[t] != before[m].corners[t]) {
                mend.push_back(FaceEdit{m, t, after[m].corners[t]});
            }
        }
    }
    return mend;
}

// The collapse onto `kept` of every other node of the cluster, one after another (each time the first
// of those left whose collapse_of can be done), done alike in the other tows; then, for as long as a
// triangle it made in any tow is a needle whose shortest side has one end at the coordinates of `kept`
// (a point of that tow alone a few units in the last place from the cluster), the collapse of the other
// end onto that one in its tow (and alike in the later ones), at most eight more. Three or more points a
// few units in the last place apart, where each single collapse leaves the next pair of them as a
// needle, become one point at once. Nothing when one of these collapses cannot be done.
std::optional<Mend> cluster_collapse_of(const std::vector<TowFaces>& faces, std::size_t tow,
                                        const std::vector<std::size_t>& cluster, std::size_t kept,
                                        std::size_t first) {
    constexpr std::size_t kMoreCollapses = 8;
    std::vector<TowFaces> work = faces;
    std::vector<std::size_t> left;
    std::copy_if(cluster.begin(), cluster.end(), std::back_inserter(left),
                 [kept](std::size_t n) { return n != kept; });
    while (!left.empty()) {
        std::size_t k = 0;
        std::optional<Mend> collapse;
        for (; k < left.size() && !collapse; ++k) {
            collapse = collapse_of(work, tow, left[k], kept, first);
        }
        if (!collapse) {
            return std::nullopt;
        }
        apply(work, std::as_const(*collapse));
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(k - 1));
    }
    const double* at = faces[tow].points[kept];
    for (std::size_t more = 0; more < kMoreCollapses; ++more) {
        std::optional<std::pair<std::size_t, std::size_t>> next; // (tow, node) to collapse
        std::size_t onto = 0;
        for (const FaceEdit& edit : edits_between(faces, work)) {
            const TowFaces& g = work[edit.tow];
            const std::optional<std::size_t> keptThere = g.node_at(at);
            if (!edit.corners || !keptThere || g.thinness(*edit.corners) > kNeedleThinness) {
                continue;
            }
            const auto [p, q] = shortest_side(g, *edit.corners);
            if (p == *keptThere || q == *keptThere) {
                next = std::pair{edit.tow, p == *keptThere ? q : p};
                onto = *keptThere;
                break;
            }
        }
        if (!next) {
            break;
        }
        const std::optional<Mend> collapse = collapse_of(work, next->first, next->second, onto, first);
        if (!collapse) {
            return std::nullopt;
        }
        apply(work, *collapse);
    }
    return edits_between(faces, work);
}

// The first mend of the needle `triangle` of tow `tow` that goes through (mend_is_sound): those of
// mends_for, then the collapse of its cluster onto each of its nodes in turn.
std::optional<Mend> sound_mend_for(const std::vector<TowFaces>& faces, std::size_t tow,
                                   std::size_t triangle) {
    for (const std::optional<Mend>& mend : mends_for(faces, tow, triangle, tow)) {
        if (mend && mend_is_sound(faces, *mend)) {
            return mend;
        }
    }
    const std::optional<std::vector<std::size_t>> cluster =
        cluster_of(faces[tow], faces[tow].corners[triangle]);
    if (!cluster) {
        return std::nullopt;
    }
    for (const std::size_t kept : *cluster) {
        std::optional<Mend> mend = cluster_collapse_of(faces, tow, *cluster, kept, tow);
        if (mend && mend_is_sound(faces, *mend)) {
            return mend;
        }
    }
    return std::nullopt;
}

} // namespace

std::size_t flip_flat_crease_diagonals(std::vector<SurfPolyGeom>& tows, std::size_t index) {
    auto& mesh = tows[index].get_mesh();
    std::vector<NodeTopology*> nodes;
    std::vector<const double*> points;
    std::unordered_map<const NodeTopology*, std::size_t> nodeIndex;
    std::vector<ElementTopology*> elements;
    std::vector<Corners> corners;
    double largest = 0.0;
    for (const auto& element : mesh.get_elements()) {
        const auto& c = element->get_connectivity();
        if (element->get_type() != GeomType::T2D3N || c.size() != 3) {
            return 0;
        }
        Corners t{};
        for (std::size_t k = 0; k < 3; ++k) {
            const auto [at, added] = nodeIndex.try_emplace(c[k], nodes.size());
            if (added) {
                if (c[k]->get_coords().size() < 3) {
                    return 0;
                }
                nodes.push_back(c[k]);
                points.push_back(c[k]->get_coords().data());
                for (std::size_t d = 0; d < 3; ++d) {
                    largest = std::max(largest, std::fabs(points.back()[d]));
                }
            }
            t[k] = at->second;
        }
        elements.push_back(element.get());
        corners.push_back(t);
    }
    if (!std::isfinite(largest)) {
        return 0;
    }
    const double reach = kFlatCreaseUlps * unit_in_last_place(largest);

    // The edges this tow shares with another tow (both ends at the other's node coordinates, an edge of
    // the other): the surfaces must keep meeting along them.
    std::map<std::array<double, 3>, std::size_t> byCoordinates;
    for (std::size_t n = 0; n < points.size(); ++n) {
        byCoordinates.emplace(std::array<double, 3>{points[n][0], points[n][1], points[n][2]}, n);
    }
    const auto lookup = [&](const NodeTopology* node) -> std::optional<std::size_t> {
        const auto& x = node->get_coords();
        const auto at = byCoordinates.find(std::array<double, 3>{x[0], x[1], x[2]});
        return at == byCoordinates.end() ? std::nullopt : std::optional<std::size_t>(at->second);
    };
    std::unordered_map<std::uint64_t, bool> sharedEdges;
    std::vector<CrossingTriangle> others;
    for (std::size_t t = 0; t < tows.size(); ++t) {
        if (t == index) {
            continue;
        }
        for (const auto& element : tows[t].get_mesh().get_elements()) {
            const auto& c = element->get_connectivity();
            if (c.size() != 3) {
                continue;
            }
            CrossingTriangle triangle;
            std::array<std::optional<std::size_t>, 3> here;
            for (std::size_t k = 0; k < 3; ++k) {
                for (std::size_t d = 0; d < 3; ++d) {
                    triangle[k][d] = c[k]->get_coords()[d];
                }
                here[k] = lookup(c[k]);
            }
            for (std::size_t k = 0; k < 3; ++k) {
                if (here[k] && here[(k + 1) % 3]) {
                    const std::size_t u = *here[k], v = *here[(k + 1) % 3];
                    sharedEdges[edge_key(std::min(u, v), std::max(u, v))] = true;
                }
            }
            others.push_back(triangle);
        }
    }

    // Directed edge -> the triangle that runs along it.
    std::unordered_map<std::uint64_t, std::size_t> along;
    const auto enter = [&](std::size_t t) {
        for (std::size_t k = 0; k < 3; ++k) {
            along[edge_key(corners[t][k], corners[t][(k + 1) % 3])] = t;
        }
    };
    const auto leave = [&](std::size_t t) {
        for (std::size_t k = 0; k < 3; ++k) {
            along.erase(edge_key(corners[t][k], corners[t][(k + 1) % 3]));
        }
    };
    for (std::size_t t = 0; t < corners.size(); ++t) {
        enter(t);
    }
    const auto apex = [&](std::size_t t, std::size_t from) {
        const Corners& c = corners[t];
        return c[0] == from ? c[2] : (c[1] == from ? c[0] : c[1]);
    };

    // Whether a new triangle would cross a triangle of this tow (other than the two it replaces) or of
    // another tow: exact, corners at identical coordinates shared.
    const auto crosses = [&](const CrossingTriangle& n, std::size_t skipA, std::size_t skipB) {
        for (std::size_t t = 0; t < corners.size(); ++t) {
            if (t == skipA || t == skipB) {
                continue;
            }
            const CrossingTriangle other = triangle_at(points, corners[t]);
            if (boxes_meet(n, other) && triangles_cross(n, other, corners_shared_by_coordinates(n, other))) {
                return true;
            }
        }
        for (const CrossingTriangle& other : others) {
            if (boxes_meet(n, other) && triangles_cross(n, other, corners_shared_by_coordinates(n, other))) {
                return true;
            }
        }
        return false;
    };

    std::deque<std::pair<std::size_t, std::size_t>> queue;
    for (const Corners& c : corners) {
        for (std::size_t k = 0; k < 3; ++k) {
            if (c[k] < c[(k + 1) % 3]) {
                queue.emplace_back(c[k], c[(k + 1) % 3]);
            }
        }
    }
    std::vector<bool> changed(corners.size(), false);
    std::size_t flips = 0;
    const std::size_t flipLimit = 4 * corners.size();
    while (!queue.empty() && flips < flipLimit) {
        const auto [a, b] = queue.front();
        queue.pop_front();
        const auto first = along.find(edge_key(a, b));
        const auto second = along.find(edge_key(b, a));
        if (first == along.end() || second == along.end() || sharedEdges.count(edge_key(a, b)) != 0) {
            continue;
        }
        const std::size_t t1 = first->second;  // (a, b, c)
        const std::size_t t2 = second->second; // (b, a, d)
        const std::size_t c = apex(t1, a);
        const std::size_t d = apex(t2, b);
        if (c == d || along.count(edge_key(c, d)) != 0 || along.count(edge_key(d, c)) != 0) {
            continue;
        }
        const double* pa = points[a];
        const double* pb = points[b];
        const double* pc = points[c];
        const double* pd = points[d];
        // Flat up to rounding, not exactly flat, and the diagonal a-b the wrong one; the other one right.
        if (OrvikKerf::orientationSign(pa, pb, pc, pd) == 0 || distance_from_plane(pa, pb, pc, pd) > reach ||
            distance_from_plane(pb, pa, pd, pc) > reach || side_of_diametral_sphere(pa, pb, pc, pd) != 1 ||
            side_of_diametral_sphere(pd, pc, pa, pb) != -1) {
            continue;
        }
        // The quadrilateral convex: c and d on either side of a-b, a and b on either side of c-d (planes
        // through those sides and a point well off the quadrilateral's plane).
        const double u[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
        const double v[3] = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
        const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        const double nLength = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        const double uLength = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
        const double off[3] = {pa[0] + n[0] / nLength * uLength, pa[1] + n[1] / nLength * uLength,
                               pa[2] + n[2] / nLength * uLength};
        if (OrvikKerf::orientationSign(pa, pb, off, pc) * OrvikKerf::orientationSign(pa, pb, off, pd) != -1 ||
            OrvikKerf::orientationSign(pc, pd, off, pa) * OrvikKerf::orientationSign(pc, pd, off, pb) != -1) {
            continue;
        }
        const Corners n1{c, a, d};
        const Corners n2{d, b, c};
        const CrossingTriangle s1 = triangle_at(points, n1);
        const CrossingTriangle s2 = triangle_at(points, n2);
        if (thinness_of(pc, pa, pd) <= kNeedleThinness || thinness_of(pd, pb, pc) <= kNeedleThinness ||
            triangles_cross(s1, s2, corners_shared_by_coordinates(s1, s2)) || crosses(s1, t1, t2) ||
            crosses(s2, t1, t2)) {
            continue;
        }
        leave(t1);
        leave(t2);
        corners[t1] = n1;
        corners[t2] = n2;
        enter(t1);
        enter(t2);
        changed[t1] = changed[t2] = true;
        ++flips;
        for (const auto& [p, q] : {std::pair{c, a}, std::pair{a, d}, std::pair{d, b}, std::pair{b, c}}) {
            queue.emplace_back(std::min(p, q), std::max(p, q));
        }
    }
    if (flips == 0) {
        return 0;
    }
    for (std::size_t t = 0; t < corners.size(); ++t) {
        if (changed[t]) {
            elements[t]->initialize(GeomType::T2D3N,
                                    {nodes[corners[t][0]], nodes[corners[t][1]], nodes[corners[t][2]]}, false,
                                    false);
        }
    }
    mesh.clear_derived_data();
    return flips;
}

namespace {

// A point of the triangle (its centroid), for messages.
std::string centroid_text(const TowFaces& f, const Corners& c) {
    std::ostringstream text;
    text << "(";
    for (std::size_t d = 0; d < 3; ++d) {
        text << (d == 0 ? "" : ", ") << (f.points[c[0]][d] + f.points[c[1]][d] + f.points[c[2]][d]) / 3.0;
    }
    text << ")";
    return text.str();
}

// The files of the tow and of every other tow that has a node at one of the triangle's corners.
std::string files_at(const std::vector<SurfPolyGeom>& tows, const std::vector<TowFaces>& faces,
                     std::size_t tow, const Corners& c) {
    std::string text = tows[tow].get_file_name();
    for (const TowFaces& g : faces) {
        if (g.tow != tow && std::any_of(c.begin(), c.end(), [&](std::size_t n) {
                return g.node_at(faces[tow].points[n]).has_value();
            })) {
            text += " and " + tows[g.tow].get_file_name();
        }
    }
    return text;
}

// Whether the tow, as mended, encloses a positive volume (exact).
bool encloses_positive_volume(const TowFaces& f) {
    std::vector<double> coords;
    for (const double* p : f.points) {
        coords.insert(coords.end(), p, p + 3);
    }
    std::vector<std::uint32_t> indices;
    for (std::size_t t = 0; t < f.corners.size(); ++t) {
        if (!f.removed[t]) {
            for (const std::size_t n : f.corners[t]) {
                indices.push_back(static_cast<std::uint32_t>(n));
            }
        }
    }
    return enclosed_volume_sign(coords.data(), indices.data(), indices.size() / 3) > 0;
}

// Writes the mended triangles back into the tows' meshes once every changed tow is checked to enclose
// a positive volume: new corners initialized anew (no orientations allocated), removed triangles taken
// out, nodes kept (a collapsed one stays without elements).
void write_back(std::vector<SurfPolyGeom>& tows, const std::vector<TowFaces>& faces) {
    const auto changed = [](const TowFaces& f) {
        return std::find(f.changed.begin(), f.changed.end(), true) != f.changed.end();
    };
    for (const TowFaces& f : faces) {
        if (changed(f) && !encloses_positive_volume(f)) {
            ORVIK_THROW(ERR_GENERAL,
                        "Mending the needle triangles of tow " + tows[f.tow].get_file_name() +
                            " turned it inside out.",
                        .file = kFile, .function = "mend_needle_triangles");
        }
    }
    for (const TowFaces& f : faces) {
        if (!changed(f)) {
            continue;
        }
        std::set<const ElementTopology*> gone;
        for (std::size_t t = 0; t < f.corners.size(); ++t) {
            const Corners& c = f.corners[t];
            if (f.removed[t]) {
                gone.insert(f.elements[t]);
            } else if (f.changed[t]) {
                f.elements[t]->initialize(GeomType::T2D3N, {f.nodes[c[0]], f.nodes[c[1]], f.nodes[c[2]]},
                                          false, false);
            }
        }
        auto& mesh = tows[f.tow].get_mesh();
        mesh.clear_vectors();
        if (!gone.empty()) {
            mesh.remove_element_if([&](const auto& e) { return gone.count(e.get()) != 0; });
        }
        mesh.clear_derived_data();
    }
}

// The coordinates of every node of a surface, in node order.
std::vector<std::vector<double>> coordinates_of(const SurfPolyGeom::SurfaceMesh& surface) {
    std::vector<std::vector<double>> coordinates;
    coordinates.reserve(surface.get_num_nodes());
    for (const auto& node : surface.get_nodes()) {
        coordinates.push_back(node->get_coords());
    }
    return coordinates;
}

// Puts back coordinates taken by coordinates_of.
void restore_coordinates(SurfPolyGeom::SurfaceMesh& surface,
                         const std::vector<std::vector<double>>& coordinates) {
    std::size_t k = 0;
    for (const auto& node : surface.get_nodes()) {
        node->set_coords(coordinates[k++]);
    }
    surface.clear_derived_data();
}

using PointKey = std::array<double, 3>;

// The points of a surface's nodes (of three coordinates), sorted, each once.
std::vector<PointKey> sorted_points_of(const SurfPolyGeom::SurfaceMesh& surface) {
    std::vector<PointKey> points;
    points.reserve(surface.get_num_nodes());
    for (const auto& node : surface.get_nodes()) {
        const auto& c = node->get_coords();
        if (c.size() >= 3) {
            points.push_back({c[0], c[1], c[2]});
        }
    }
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    return points;
}

// The point of `points` (sorted) other than `p` nearest to it, in the largest of the three axis
// distances, among those within `reach` of it on every axis (the first in their order on a tie); nothing
// when there is none.
std::optional<PointKey> nearest_point_within(const std::vector<PointKey>& points, const PointKey& p,
                                             double reach) {
    std::optional<PointKey> nearest;
    double nearestDistance = 0.0;
    const PointKey from{p[0] - reach, -std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
    for (auto at = std::lower_bound(points.begin(), points.end(), from);
         at != points.end() && (*at)[0] <= p[0] + reach; ++at) {
        double distance = 0.0;
        for (std::size_t d = 0; d < 3; ++d) {
            distance = std::max(distance, std::fabs((*at)[d] - p[d]));
        }
        if (*at != p && distance <= reach && (!nearest || distance < nearestDistance)) {
            nearest = *at;
            nearestDistance = distance;
        }
    }
    return nearest;
}

// Moves the nodes of `surface` onto the coordinates and points of `reference` that lie within
// kStationUlps units in the last place (of the two surfaces' largest coordinate magnitude) of theirs:
// every coordinate within that reach of a coordinate `reference` uses on the same axis (and not one)
// goes to the nearest such coordinate; a node then within the reach of a point of `reference` on every
// axis (and not at one) goes to the nearest such point, unless a node of `surface` is already there or
// goes there first. Left as they stand: nodes at the points `kept` holds (points the surface shares with
// other tows, which must stay shared; asked only of nodes that would move), and nodes with another node of
// `surface` within the reach on every axis (moving one of two nodes a rounding apart can carry it over the
// other and fold the surface). Returns the number of coordinates moved.
template <class Kept>
std::size_t snap_coordinates_onto(SurfPolyGeom::SurfaceMesh& surface,
                                  const SurfPolyGeom::SurfaceMesh& reference, const Kept& kept) {
    const std::vector<PointKey> referencePoints = sorted_points_of(reference);
    const std::vector<PointKey> ownPoints = sorted_points_of(surface);
    std::array<std::vector<double>, 3> used;
    for (const PointKey& p : referencePoints) {
        for (std::size_t d = 0; d < 3; ++d) {
            used[d].push_back(p[d]);
        }
    }
    for (auto& values : used) {
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
    }
    // The reach: kStationUlps units in the last place of the two surfaces' largest coordinate magnitude
    // (coordinates near 0 computed apart differ by units in the last place of the cell, not their own).
    double largest = 0.0;
    for (const auto* points : {&referencePoints, &ownPoints}) {
        for (const PointKey& p : *points) {
            largest = std::max({largest, std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])});
        }
    }
    const double reach = kStationUlps * unit_in_last_place(largest);
    std::set<PointKey> taken(ownPoints.begin(), ownPoints.end());
    std::size_t moved = 0;
    for (const auto& node : surface.get_nodes()) {
        const auto& coords = node->get_coords();
        if (coords.size() < 3) {
            continue;
        }
        const PointKey old{coords[0], coords[1], coords[2]};
        if (nearest_point_within(ownPoints, old, reach)) {
            continue;
        }
        PointKey c = old;
        for (std::size_t d = 0; d < 3; ++d) {
            const auto& values = used[d];
            const auto above = std::lower_bound(values.begin(), values.end(), c[d]);
            if (above != values.end() && *above == c[d]) {
                continue;
            }
            std::optional<double> nearest;
            for (const auto at : {above, above == values.begin() ? values.end() : std::prev(above)}) {
                if (at != values.end() && (!nearest || std::fabs(*at - c[d]) < std::fabs(*nearest - c[d]))) {
                    nearest = *at;
                }
            }
            if (nearest && std::fabs(*nearest - c[d]) <= reach) {
                c[d] = *nearest;
            }
        }
        if (!std::binary_search(referencePoints.begin(), referencePoints.end(), c)) {
            const std::optional<PointKey> point = nearest_point_within(referencePoints, c, reach);
            if (point && taken.count(*point) == 0) {
                c = *point;
            }
        }
        if (c == old || kept(old) || !taken.insert(c).second) {
            continue;
        }
        node->set_coords({c[0], c[1], c[2]});
        for (std::size_t d = 0; d < 3; ++d) {
            moved += c[d] != old[d];
        }
    }
    if (moved != 0) {
        surface.clear_derived_data();
    }
    return moved;
}

// The difference of tow A and tow B, B split along their curve (surface_diff_compatible), on B's
// coordinates within kStationUlps units in the last place of A's on one axis taken as A's, and B's points
// then that near one of A's on every axis taken as A's, but for the points B shares with other tows and
// those with another of B's that near (snap_coordinates_onto; the engine answers the common planes exactly,
// where a unit in the last place between them leaves slivers no rounding to doubles keeps apart, needles, or
// tows that touch along an edge alone). A's coordinates stay: it is cut by one later tow after another, and
// points of it moved next to the ones it shares with the earlier cuts leave needles. Where the difference of
// the tows so snapped is refused (a snap can fold a thin piece of B), B is put back and the difference taken
// on the tows as they stand; its refusal stands, as does a failure of the collapse of short shared edges
// that follows the pair taken. Prints how many coordinates were taken, where some were.
void difference_of_tows(std::vector<SurfPolyGeom>& tows, std::size_t a, std::size_t b) {
    SurfPolyGeom& towA = tows[a];
    SurfPolyGeom& towB = tows[b];
    auto& surfaceA = towA.get_mesh();
    auto& surfaceB = towB.get_mesh();
    // Whether a point is one B shares with the other tows (the curves of earlier differences); the
    // points are gathered on the first question.
    std::optional<std::set<PointKey>> points;
    const auto shared = [&](const PointKey& p) {
        if (!points) {
            points.emplace();
            for (std::size_t t = 0; t < tows.size(); ++t) {
                if (t == a || t == b) {
                    continue;
                }
                for (const auto& node : tows[t].get_mesh().get_nodes()) {
                    const auto& c = node->get_coords();
                    if (c.size() >= 3) {
                        points->insert({c[0], c[1], c[2]});
                    }
                }
            }
        }
        return points->count(p) != 0;
    };
    const std::vector<std::vector<double>> savedB = coordinates_of(surfaceB);
    const std::size_t moved = snap_coordinates_onto(surfaceB, surfaceA, shared);
    // The pair is computed before either tow is written, so a refusal of the snapped tows leaves them
    // as they were but for B's coordinates, which are put back.
    std::optional<DifferencePair> pair;
    if (moved != 0) {
        try {
            pair = difference_pair_of(surfaceA, surfaceB);
        } catch (const OrvikException&) {
            restore_coordinates(surfaceB, savedB);
        }
    }
    const bool snapped = pair.has_value();
    if (!pair) {
        pair = difference_pair_of(surfaceA, surfaceB);
    }
    take_difference_pair(*pair, surfaceA, surfaceB, true);
    if (snapped) {
        std::cout << "  Coordinates of " << towB.get_file_name() << " within " << kStationUlps
                  << " units in the last place of " << towA.get_file_name() << "'s taken as those: " << moved
                  << std::endl;
    }
}

} // namespace

std::size_t mend_needle_triangles(std::vector<SurfPolyGeom>& tows, std::size_t index) {
    std::optional<std::vector<TowFaces>> faces = faces_of(tows);
    if (!faces) {
        return 0;
    }
    std::size_t mends = 0;
    TowFaces& f = (*faces)[index];
    // Every mend takes the needle away and makes none, so each pass over the triangles ends with fewer.
    for (bool again = true; again;) {
        again = false;
        for (std::size_t t = 0; t < f.corners.size(); ++t) {
            if (f.removed[t] || f.thinness(f.corners[t]) > kNeedleThinness) {
                continue;
            }
            const Corners needle = f.corners[t];
            const std::optional<Mend> mend = sound_mend_for(*faces, index, t);
            if (!mend) {
                ORVIK_THROW(ERR_GENERAL,
                            "Tow " + tows[index].get_file_name() + " has a needle triangle near " +
                                centroid_text(f, needle) +
                                " that no flip of its longest side and no collapse of a short side mends "
                                "without a crossing or another needle (tows " +
                                files_at(tows, *faces, index, needle) + ").",
                            .file = kFile);
            }
            apply(*faces, *mend);
            ++mends;
            again = true;
        }
    }
    if (mends > 0) {
        write_back(tows, *faces);
    }
    return mends;
}

void remove_tow_overlap(std::vector<SurfPolyGeom>& tows) {
    for (const SurfPolyGeom& tow : tows) {
        if (tow.get_mesh().get_num_nodes() == 0 || tow.get_mesh().get_num_elements() == 0) {
            ORVIK_THROW(ERR_PARAMETER_INVALID_VALUE,
                        "Tow " + tow.get_file_name() +
                            " has no surface: its mesh has no nodes or no elements.",
                        .file = kFile);
        }
    }

    // The booleans take outward surfaces only.
    for (SurfPolyGeom& tow : tows) {
        if (nodes_are_3d(tow.get_mesh()) && get_enclosed_volume(tow.get_mesh()) < 0.0) {
            tow.reverse_element_connectivity();
        }
    }

    for (std::size_t i = 0; i < tows.size(); ++i) {
        SurfPolyGeom& towA = tows[i];
        auto& surfaceA = towA.get_mesh();
        std::cout << "Removing overlap for tow: " << towA.get_file_name() << std::endl;
        for (std::size_t j = i + 1; j < tows.size(); ++j) {
            SurfPolyGeom& towB = tows[j];
            auto& surfaceB = towB.get_mesh();
            if (!boxes_overlap(get_min_coords(surfaceA), get_max_coords(surfaceA), get_min_coords(surfaceB),
                               get_max_coords(surfaceB))) {
                continue;
            }
            std::cout << "  Conducting diff between " << towA.get_file_name() << " and "
                      << towB.get_file_name() << "." << std::endl;
            const std::size_t nodesA = surfaceA.get_num_nodes();
            const std::size_t nodesB = surfaceB.get_num_nodes();
            // Nodes that earlier collapses left without elements stay out of the engine: it would carry
            // the unused nodes of both operands into both results, so that a tow would take on those of
            // the other, at the same points as the twins its neighbours keep (a later mapping of shared
            // edges then refuses the coinciding nodes).
            surfaceA.renumber();
            surfaceA.remove_unattached_nodes(0);
            surfaceB.renumber();
            surfaceB.remove_unattached_nodes(0);
            difference_of_tows(tows, i, j);
            if (surfaceA.get_num_nodes() != nodesA) {
                std::cout << "  Nodes in surface A changed from " << nodesA << " to "
                          << surfaceA.get_num_nodes() << std::endl;
            }
            if (surfaceB.get_num_nodes() != nodesB) {
                std::cout << "  Nodes in surface B changed from " << nodesB << " to "
                          << surfaceB.get_num_nodes() << std::endl;
            }
            if (surfaceA.get_num_elements() == 0) {
                ORVIK_THROW(ERR_GENERAL,
                            "The difference of tow " + towA.get_file_name() + " and tow " +
                                towB.get_file_name() + " left tow " + towA.get_file_name() +
                                " without triangles.",
                            .file = kFile);
            }
        }
        mend_needle_triangles(tows, i);
        flip_flat_crease_diagonals(tows, i);
        write_VTK_mesh_file(surfaceA, towA.get_file_name() + "_AfterDiff.vtk", false, false);
    }

    // The differences are exact, but each new point is rounded once and the collapse of short shared
    // edges moves triangles: what a mesher is given must not cross.
    refuse_crossing_tows(tows);

    for (SurfPolyGeom& tow : tows) {
        if (!tow.get_polygons_read()) {
            tow.reverse_element_connectivity();
        }
    }
}

} // namespace OrvikMesh
