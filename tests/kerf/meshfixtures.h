// Small engine meshes for the tests of the boolean engine: a tetrahedron, an axis-aligned unit cube,
// two cubes that share one edge and a torus of any resolution, all closed and outward (counter-clockwise seen
// from outside), with helpers to build a mesh from lists, to weld exactly coincident vertices and to measure
// the enclosed volume.
#pragma once

#include "kerf/mesh/mesh.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace OrvikKerfTest {

using OrvikKerf::KerfMesh;
using Point = OrvikKerf::Vec3<double>;
using Corners = std::array<std::uint32_t, 3>;

inline KerfMesh meshOf(const std::vector<Point>& points, const std::vector<Corners>& triangles) {
    KerfMesh mesh;
    for (const Point& p : points) {
        OrvikKerf::KerfVertex vertex;
        vertex.position = p;
        mesh.vertices.push_back(vertex);
    }
    for (const Corners& corners : triangles) {
        KerfMesh::Tri tri;
        tri.corners = corners;
        mesh.triangles.push_back(tri);
    }
    return mesh;
}

// Corners (0,0,0), (1,0,0), (0,1,0), (0,0,1); faces outward.
inline KerfMesh tetrahedron() {
    return meshOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}});
}

// The unit cube with its lowest corner at origin: vertex i has x = bit 0, y = bit 1, z = bit 2 of i
// (offset by origin); two outward triangles per face, faces ordered -x, +x, -y, +y, -z, +z.
inline KerfMesh cube(const Point& origin = {0, 0, 0}) {
    std::vector<Point> points;
    for (std::uint32_t i = 0; i < 8; ++i) {
        points.push_back(origin + Point(i & 1u, (i >> 1) & 1u, (i >> 2) & 1u));
    }
    std::vector<Corners> triangles;
    for (int axis = 0; axis < 3; ++axis) {
        const int b = (axis + 1) % 3;
        const int c = (axis + 2) % 3;
        for (std::uint32_t side = 0; side < 2; ++side) {
            // The face's corners in the cycle (0,0), (1,0), (1,1), (0,1) over the axes b and c: that
            // cycle turns about +axis, which is outward on the upper side.
            std::array<std::uint32_t, 4> quad{};
            const std::uint32_t cycle[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int q = 0; q < 4; ++q) {
                quad[q] = (side << axis) | (cycle[q][0] << b) | (cycle[q][1] << c);
            }
            if (side == 0) {
                std::swap(quad[1], quad[3]);
            }
            triangles.push_back({quad[0], quad[1], quad[2]});
            triangles.push_back({quad[0], quad[2], quad[3]});
        }
    }
    return meshOf(points, triangles);
}

// Merges vertices at exactly equal positions into the first of them and drops the others, keeping
// the order of the rest (exact comparison: a strict order).
inline KerfMesh weld(const KerfMesh& mesh) {
    std::map<std::tuple<double, double, double>, std::uint32_t> first;
    std::vector<std::uint32_t> map(mesh.vertices.size());
    KerfMesh welded;
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        const Point& p = mesh.vertices[i].position;
        const auto key = std::make_tuple(p.x, p.y, p.z);
        const auto found = first.find(key);
        if (found == first.end()) {
            const auto index = static_cast<std::uint32_t>(welded.vertices.size());
            first.emplace(key, index);
            welded.vertices.push_back(mesh.vertices[i]);
            map[i] = index;
        } else {
            map[i] = found->second;
        }
    }
    for (KerfMesh::Tri tri : mesh.triangles) {
        for (std::uint32_t& corner : tri.corners) {
            corner = map[corner];
        }
        welded.triangles.push_back(tri);
    }
    return welded;
}

// The unit cube at the origin and the one at (1, 1, 0): they share the edge x = y = 1 (vertices 3
// and 7), which carries four triangles, two running each way.
inline KerfMesh twoCubesSharingAnEdge() {
    KerfMesh both = cube();
    both.appendDisjoint(cube({1, 1, 0}));
    return weld(both);
}

// A torus about the z axis (tube centre radius 3, tube radius 1) on an n x m grid: vertex i * m + j
// at angle i around the axis and j around the tube, each grid cell split into two triangles along the
// same diagonal, all outward. Every vertex has six neighbours; V - E + F = 0.
inline KerfMesh torus(std::uint32_t n, std::uint32_t m) {
    const double pi = 3.14159265358979323846;
    std::vector<Point> points;
    for (std::uint32_t i = 0; i < n; ++i) {
        const double u = 2 * pi * i / n;
        for (std::uint32_t j = 0; j < m; ++j) {
            const double w = 2 * pi * j / m;
            const double radius = 3.0 + std::cos(w);
            points.push_back({radius * std::cos(u), radius * std::sin(u), std::sin(w)});
        }
    }
    std::vector<Corners> triangles;
    for (std::uint32_t i = 0; i < n; ++i) {
        for (std::uint32_t j = 0; j < m; ++j) {
            const std::uint32_t a = i * m + j;
            const std::uint32_t b = ((i + 1) % n) * m + j;
            const std::uint32_t c = ((i + 1) % n) * m + (j + 1) % m;
            const std::uint32_t d = i * m + (j + 1) % m;
            // a -> b runs around the axis, a -> d around the tube: (b - a) x (d - a) points outward.
            triangles.push_back({a, b, c});
            triangles.push_back({a, c, d});
        }
    }
    return meshOf(points, triangles);
}

// The volume enclosed by the triangles (positive for an outward closed surface).
inline double signedVolume(const KerfMesh& mesh) {
    double sixTimes = 0.0;
    for (const KerfMesh::Tri& tri : mesh.triangles) {
        sixTimes += OrvikKerf::determinant(mesh.vertices[tri.corners[0]].position,
                                           mesh.vertices[tri.corners[1]].position,
                                           mesh.vertices[tri.corners[2]].position);
    }
    return sixTimes / 6.0;
}

} // namespace OrvikKerfTest
