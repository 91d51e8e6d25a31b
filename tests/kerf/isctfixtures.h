// Meshes and inspection helpers for the tests of the intersection search: an icosphere, a tow-like
// prism (an elliptical section swept along a wavy path, capped), scaling, and a text dump of what a
// search found that names records by mesh indices only (never addresses), so that two runs compare.
#pragma once

#include "kerf/isct/isctproblem.h"
#include "meshfixtures.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace OrvikKerfTest {

// A sphere of the given radius about centre: an icosahedron subdivided `levels` times, every vertex
// pushed onto the sphere; faces outward.
inline KerfMesh icosphere(const Point& centre, double radius, int levels) {
    const double t = (1.0 + std::sqrt(5.0)) / 2.0;
    std::vector<Point> points = {{-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                                 {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
    std::vector<Corners> faces = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                  {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                  {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                  {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    for (int level = 0; level < levels; ++level) {
        std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> middles;
        const auto middle = [&](std::uint32_t a, std::uint32_t b) {
            const auto key = std::make_pair(std::min(a, b), std::max(a, b));
            const auto found = middles.find(key);
            if (found != middles.end()) {
                return found->second;
            }
            points.push_back((points[a] + points[b]) / 2.0);
            const auto index = static_cast<std::uint32_t>(points.size() - 1);
            middles.emplace(key, index);
            return index;
        };
        std::vector<Corners> finer;
        for (const Corners& f : faces) {
            const std::uint32_t ab = middle(f[0], f[1]);
            const std::uint32_t bc = middle(f[1], f[2]);
            const std::uint32_t ca = middle(f[2], f[0]);
            finer.push_back({f[0], ab, ca});
            finer.push_back({f[1], bc, ab});
            finer.push_back({f[2], ca, bc});
            finer.push_back({ab, bc, ca});
        }
        faces = finer;
    }
    for (Point& p : points) {
        p = centre + (radius / OrvikKerf::length(p)) * p;
    }
    return meshOf(points, faces);
}

// A tow-like closed tube: an ellipse of half-axes (width, height) with `sides` sides, swept along the
// axis `along` (0 = x, 1 = y) from -halfLength to +halfLength in `segments` steps, the path waving
// in z by amplitude * sin(pi * s / halfLength + 0.7) (no two path steps parallel), lifted by lift; both ends
// capped by a fan to a tip vertex a little beyond the end, so that no two cap triangles lie in one plane (a
// planar fan has coplanar triangles beside edges they do not touch, which the search on unperturbed positions
// counts as degenerate). Faces outward.
inline KerfMesh towPrism(int along, double halfLength, double width, double height, double amplitude,
                         double lift, int sides, int segments) {
    const double pi = std::acos(-1.0);
    std::vector<Point> points;
    std::vector<Corners> faces;
    const auto at = [&](double s, double u, double v) {
        Point p(0, 0, 0);
        p[along] = s;
        p[1 - along] = u;
        p.z = lift + amplitude * std::sin(pi * s / halfLength + 0.7) + v;
        return p;
    };
    for (int i = 0; i <= segments; ++i) {
        const double s = -halfLength + 2.0 * halfLength * i / segments;
        for (int k = 0; k < sides; ++k) {
            const double angle = 2.0 * pi * (k + 0.3) / sides; // no side parallel to an axis
            points.push_back(at(s, width * std::cos(angle), height * std::sin(angle)));
        }
    }
    const auto ring = [sides](int i, int k) { return static_cast<std::uint32_t>(i * sides + (k % sides)); };
    // Along x the ring turns about +x, so the quad (a, b, c, d) (a -> b along the path, a -> d along
    // the ring) faces inward and is flipped; along y the ring turns about -x and the quad faces
    // outward. The caps turn the other way round.
    const bool flip = along == 1;
    const bool flipSides = !flip;
    const auto quad = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        if (flipSides) {
            faces.push_back({a, c, b});
            faces.push_back({a, d, c});
        } else {
            faces.push_back({a, b, c});
            faces.push_back({a, c, d});
        }
    };
    for (int i = 0; i < segments; ++i) {
        for (int k = 0; k < sides; ++k) {
            quad(ring(i, k), ring(i + 1, k), ring(i + 1, k + 1), ring(i, k + 1));
        }
    }
    const auto startCentre = static_cast<std::uint32_t>(points.size());
    points.push_back(at(-halfLength - 0.3 * width, 0, 0));
    const auto endCentre = static_cast<std::uint32_t>(points.size());
    points.push_back(at(halfLength + 0.3 * width, 0, 0));
    for (int k = 0; k < sides; ++k) {
        if (flip) {
            faces.push_back({startCentre, ring(0, k), ring(0, k + 1)});
            faces.push_back({endCentre, ring(segments, k + 1), ring(segments, k)});
        } else {
            faces.push_back({startCentre, ring(0, k + 1), ring(0, k)});
            faces.push_back({endCentre, ring(segments, k), ring(segments, k + 1)});
        }
    }
    return meshOf(points, faces);
}

// The two meshes in one (the second's corners shifted), as the boolean operations join operands.
inline KerfMesh joined(const KerfMesh& first, const KerfMesh& second) {
    KerfMesh both = first;
    both.appendDisjoint(second);
    return both;
}

// Every position multiplied by factor.
inline KerfMesh scaled(KerfMesh mesh, double factor) {
    for (OrvikKerf::KerfVertex& vertex : mesh.vertices) {
        vertex.position *= factor;
    }
    return mesh;
}

// The surface of a tow file (.qyv): its nodes and its polygons (0-based node indices), each polygon
// fanned into triangles from its first node. Empty when the file cannot be read.
inline KerfMesh towFileSurface(const std::string& path) {
    std::ifstream in(path);
    std::string word;
    std::vector<Point> points;
    std::vector<Corners> triangles;
    while (in >> word) {
        if (word == "*Nodes") {
            std::size_t count = 0;
            in >> count;
            for (std::size_t i = 0; i < count && in; ++i) {
                int id = 0;
                Point p(0, 0, 0);
                in >> id >> p.x >> p.y >> p.z;
                points.push_back(p);
            }
        } else if (word == "*Polygons") {
            std::size_t count = 0;
            in >> count;
            for (std::size_t i = 0; i < count && in; ++i) {
                int id = 0;
                std::size_t size = 0;
                in >> id >> size;
                std::vector<std::uint32_t> nodes(size);
                for (std::uint32_t& node : nodes) {
                    in >> node;
                }
                for (std::size_t k = 1; k + 1 < size; ++k) {
                    triangles.push_back({nodes[0], nodes[k], nodes[k + 1]});
                }
            }
            break;
        }
    }
    return in ? meshOf(points, triangles) : KerfMesh();
}

// Every position moved by offset.
inline KerfMesh translated(KerfMesh mesh, const Point& offset) {
    for (OrvikKerf::KerfVertex& vertex : mesh.vertices) {
        vertex.position += offset;
    }
    return mesh;
}

// The mesh turned by `angle` rad about the axis along `axis` through `centre`.
inline KerfMesh turned(KerfMesh mesh, Point axis, double angle, const Point& centre) {
    axis = axis / length(axis);
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    for (OrvikKerf::KerfVertex& v : mesh.vertices) {
        const Point p = v.position - centre;
        v.position = centre + c * p + s * cross(axis, p) + (1.0 - c) * dot(axis, p) * axis;
    }
    return mesh;
}

// A double written exactly (hexadecimal floating point).
inline std::string exact(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

inline std::string exact(const Point& p) {
    return "(" + exact(p.x) + "," + exact(p.y) + "," + exact(p.z) + ")";
}

// The triangle problem each intersection vertex belongs to.
inline std::map<const OrvikKerf::IsctVertType*, const OrvikKerf::TriangleProblem*>
ownersOfCopies(OrvikKerf::IsctProblem& problem) {
    std::map<const OrvikKerf::IsctVertType*, const OrvikKerf::TriangleProblem*> owners;
    problem.triangleProblems.forEach([&owners](OrvikKerf::TriangleProblem* p) {
        for (const OrvikKerf::IsctVertType* v : p->isctVerts) {
            owners[v] = p;
        }
    });
    return owners;
}

// What the search found, in pool order, by mesh indices: every marker with its kind, edge, triangles
// and copies (owning triangle, boundary flag, exact position), then every triangle problem with its
// points and segments.
inline std::string dumpIntersections(OrvikKerf::IsctProblem& problem) {
    using namespace OrvikKerf;
    const auto owners = ownersOfCopies(problem);
    std::ostringstream out;
    problem.gluePoints.forEach([&](GluePointMarker* marker) {
        out << (marker->isEdgeTri ? "edge-tri" : "triple");
        if (marker->isEdgeTri) {
            out << " e(" << marker->edge->vertices[0]->index << "," << marker->edge->vertices[1]->index
                << ") t" << marker->tris[0]->index;
        } else {
            out << " t" << marker->tris[0]->index << " t" << marker->tris[1]->index << " t"
                << marker->tris[2]->index;
        }
        out << " copies:";
        for (const IsctVertType* copy : marker->copies) {
            out << " [t" << owners.at(copy)->the_tri->index << (copy->onBoundary ? " b " : " i ")
                << exact(copy->position) << "]";
        }
        out << "\n";
    });
    problem.triangleProblems.forEach([&](TriangleProblem* p) {
        out << "problem t" << p->the_tri->index << " points " << p->isctVerts.size() << " segments:";
        for (const IsctEdgeType* segment : p->isctEdges) {
            out << " ->t" << segment->otherTri->index << "(" << exact(segment->ends[0]->position) << ","
                << (segment->ends[1] != nullptr ? exact(segment->ends[1]->position) : std::string("open"))
                << "," << segment->interior.size() << ")";
        }
        out << "\n";
    });
    return out.str();
}

// Two triangles (0, 1) each sharing an edge (a, b) and a triangle (2) pierced by that edge; each of
// the first two also shares one corner with the pierced triangle, so the only crossing is the edge.
inline KerfMesh sharedEdgePiercingMesh() {
    // a, b: the shared edge through (0, 0, 0); c, d, e: the pierced triangle in z = 0.
    return meshOf({{0, 0, -1}, {0, 0, 1}, {-2, -1, 0}, {2, -1, 0}, {0, 3, 0}},
                  {{0, 1, 2}, {1, 0, 3}, {2, 3, 4}});
}

// Three triangles, nearly in the planes z = 0, x = 0 and y = 0, each spanning the origin: every pair
// crosses in a segment, and the three segments meet in one point.
inline KerfMesh threeTrianglesMesh() {
    return meshOf({{-1.1, -0.9, 0.05},
                   {1.2, -1.0, -0.04},
                   {0.1, 1.3, 0.02},
                   {0.03, -1.05, -0.95},
                   {-0.02, 1.1, -1.02},
                   {0.04, 0.05, 1.2},
                   {-1.0, 0.02, -1.1},
                   {1.05, -0.03, -0.9},
                   {-0.05, 0.04, 1.15}},
                  {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}});
}

} // namespace OrvikKerfTest
