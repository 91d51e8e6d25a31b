// Helpers of the boolean tests: owned exchange records, records to meshes and back, the pairs of
// solids the tests run over, and the flips of a mesh.
#pragma once

#include "kerf/isctfixtures.h"
#include "kerf/kerf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace OrvikKerfTest {

// The mesh stored in a new exchange record, owned.
inline OrvikKerf::OwnedKerfRecord storedRecord(const KerfMesh& mesh) {
    OrvikKerf::OwnedKerfRecord record;
    OrvikKerf::storeKerfMesh(mesh, record.get());
    return record;
}

// The record's triangles and vertices as an engine mesh, unchecked.
inline KerfMesh meshOfRecord(const OrvikKerf::KerfSurfaceMesh& record) {
    KerfMesh mesh;
    for (std::uint32_t v = 0; v < record.vertex_count; ++v) {
        OrvikKerf::KerfVertex vertex;
        vertex.position = Point(record.vertex_coords[3 * v], record.vertex_coords[3 * v + 1],
                                record.vertex_coords[3 * v + 2]);
        mesh.vertices.push_back(vertex);
    }
    for (std::uint32_t t = 0; t < record.triangle_count; ++t) {
        KerfMesh::Tri tri;
        for (int k = 0; k < 3; ++k) {
            tri.corners[k] = record.triangle_indices[3 * t + k];
        }
        mesh.triangles.push_back(tri);
    }
    return mesh;
}

// The engine's five boolean entry functions, as the tables name them.
enum class BooleanOperation { Union, Difference, Intersection, Xor, Pair };

inline const char* booleanOperationName(BooleanOperation operation) {
    switch (operation) {
    case BooleanOperation::Union:
        return "union";
    case BooleanOperation::Difference:
        return "difference";
    case BooleanOperation::Intersection:
        return "intersection";
    case BooleanOperation::Xor:
        return "symmetric difference";
    case BooleanOperation::Pair:
        return "pair";
    }
    return "";
}

// Runs the entry function of the operation on records of a and b: the first result, and the second
// for the pair (empty for the others).
inline std::pair<KerfMesh, KerfMesh> runBooleanEntry(BooleanOperation operation, const KerfMesh& a,
                                                     const KerfMesh& b) {
    OrvikKerf::OwnedKerfRecord first = storedRecord(a);
    OrvikKerf::OwnedKerfRecord second = storedRecord(b);
    OrvikKerf::OwnedKerfRecord result;
    OrvikKerf::OwnedKerfRecord resultB;
    switch (operation) {
    case BooleanOperation::Union:
        OrvikKerf::booleanUnion(first.get(), second.get(), result.get());
        break;
    case BooleanOperation::Difference:
        OrvikKerf::booleanDifference(first.get(), second.get(), result.get());
        break;
    case BooleanOperation::Intersection:
        OrvikKerf::booleanIntersection(first.get(), second.get(), result.get());
        break;
    case BooleanOperation::Xor:
        OrvikKerf::booleanSymmetricDifference(first.get(), second.get(), result.get());
        break;
    case BooleanOperation::Pair:
        OrvikKerf::booleanDifferencePair(first.get(), second.get(), result.get(), resultB.get());
        break;
    }
    return {meshOfRecord(result.get()), meshOfRecord(resultB.get())};
}

// The five boolean entry functions by name, called on records; the pair's second result is checked
// to stay unset when the call throws.
struct BooleanEntryFunction {
    const char* name;
    std::function<void(OrvikKerf::KerfSurfaceMesh, OrvikKerf::KerfSurfaceMesh, OrvikKerf::KerfSurfaceMesh&)>
        call;

    // The call with `operand` as the first (which 0) or the second operand, `other` as the one left.
    void call_with(int which, OrvikKerf::KerfSurfaceMesh operand, OrvikKerf::KerfSurfaceMesh other,
                   OrvikKerf::KerfSurfaceMesh& out) const {
        if (which == 0) {
            call(operand, other, out);
        } else {
            call(other, operand, out);
        }
    }
};

inline std::vector<BooleanEntryFunction> booleanEntryFunctions() {
    return {
        {"booleanUnion", OrvikKerf::booleanUnion},
        {"booleanDifference", OrvikKerf::booleanDifference},
        {"booleanIntersection", OrvikKerf::booleanIntersection},
        {"booleanSymmetricDifference", OrvikKerf::booleanSymmetricDifference},
        {"booleanDifferencePair",
         [](OrvikKerf::KerfSurfaceMesh a, OrvikKerf::KerfSurfaceMesh b, OrvikKerf::KerfSurfaceMesh& out) {
             OrvikKerf::OwnedKerfRecord second;
             try {
                 OrvikKerf::booleanDifferencePair(a, b, out, second.get());
             } catch (...) {
                 EXPECT_EQ(second.get().triangle_indices, nullptr);
                 throw;
             }
         }},
    };
}

// Every triangle reversed (its first two corners swapped).
inline KerfMesh flipped(KerfMesh mesh) {
    for (KerfMesh::Tri& tri : mesh.triangles) {
        std::swap(tri.corners[0], tri.corners[1]);
    }
    return mesh;
}

// The two meshes' corners and positions, written exactly, triangle by triangle and vertex by vertex.
inline std::string meshText(const KerfMesh& mesh) {
    std::string text;
    for (const KerfMesh::Tri& tri : mesh.triangles) {
        text += std::to_string(tri.corners[0]) + " " + std::to_string(tri.corners[1]) + " " +
                std::to_string(tri.corners[2]) + "\n";
    }
    for (const OrvikKerf::KerfVertex& v : mesh.vertices) {
        text += exact(v.position) + "\n";
    }
    return text;
}

// A surface in OFF form (triangles only), as the fixtures under tests/data/kerf give it; empty when the
// file cannot be read whole or holds a face that is not a triangle.
inline KerfMesh offSurface(const std::string& path) {
    std::ifstream in(path);
    std::string header;
    std::size_t vertexCount = 0;
    std::size_t triangleCount = 0;
    std::size_t edgeCount = 0;
    in >> header >> vertexCount >> triangleCount >> edgeCount;
    OrvikKerf::FlatKerfMesh flat;
    flat.vertices.resize(vertexCount);
    for (auto& vertex : flat.vertices) {
        in >> vertex.position.x >> vertex.position.y >> vertex.position.z;
    }
    flat.triangles.resize(triangleCount);
    for (auto& triangle : flat.triangles) {
        int corners = 0;
        in >> corners >> triangle.corners[0] >> triangle.corners[1] >> triangle.corners[2];
        if (corners != 3) {
            return KerfMesh();
        }
    }
    return in ? KerfMesh(flat) : KerfMesh();
}

// A named pair of operands.
struct SolidPair {
    std::string name;
    KerfMesh a;
    KerfMesh b;
};

// A big cube around a small sphere; a sphere beside a cube.
inline SolidPair nestedPair(double s) {
    return {"sphere inside cube", scaled(translated(scaled(cube(), 2.0), {-1, -1, -1}), s),
            scaled(icosphere({0.1, -0.05, 0.02}, 0.6, 2), s)};
}

// The mesh turned about the z axis by the given angle (degrees).
inline KerfMesh turnedAboutZ(KerfMesh mesh, double degrees) {
    const double angle = degrees * std::acos(-1.0) / 180.0;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    for (OrvikKerf::KerfVertex& v : mesh.vertices) {
        const Point p = v.position;
        v.position = Point(c * p.x - s * p.y, s * p.x + c * p.y, p.z);
    }
    return mesh;
}

// The mesh turned by `radians` about the axis through the origin along `axis` (Rodrigues' formula).
inline KerfMesh turnedAbout(KerfMesh mesh, Point axis, double radians) {
    axis = axis / OrvikKerf::length(axis);
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    for (OrvikKerf::KerfVertex& v : mesh.vertices) {
        const Point p = v.position;
        v.position = c * p + s * OrvikKerf::cross(axis, p) + (1.0 - c) * OrvikKerf::dot(axis, p) * axis;
    }
    return mesh;
}

// The box [0, 1] x [0, 0.75] x [0, 0.5], each face split into n x n squares of two triangles; faces
// outward, each point one vertex whatever faces meet there.
inline KerfMesh subdividedBox(int n) {
    std::vector<Point> points;
    std::vector<Corners> triangles;
    std::map<std::tuple<int, int, int>, std::uint32_t> index;
    const auto vertex = [&](int i, int j, int k) {
        const auto key = std::make_tuple(i, j, k);
        const auto found = index.find(key);
        if (found != index.end()) {
            return found->second;
        }
        points.push_back(Point(static_cast<double>(i) / n, 0.75 * j / n, 0.5 * k / n));
        const auto added = static_cast<std::uint32_t>(points.size() - 1);
        index.emplace(key, added);
        return added;
    };
    for (int axis = 0; axis < 3; ++axis) {
        const int b = (axis + 1) % 3;
        const int c = (axis + 2) % 3;
        for (int side = 0; side < 2; ++side) {
            for (int u = 0; u < n; ++u) {
                for (int w = 0; w < n; ++w) {
                    // The square's corners turn about +axis, which is outward on the upper side.
                    const int cycle[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                    std::array<std::uint32_t, 4> quad{};
                    for (int q = 0; q < 4; ++q) {
                        std::array<int, 3> ijk{};
                        ijk[axis] = side * n;
                        ijk[b] = u + cycle[q][0];
                        ijk[c] = w + cycle[q][1];
                        quad[q] = vertex(ijk[0], ijk[1], ijk[2]);
                    }
                    if (side == 0) {
                        std::swap(quad[1], quad[3]);
                    }
                    triangles.push_back({quad[0], quad[1], quad[2]});
                    triangles.push_back({quad[0], quad[2], quad[3]});
                }
            }
        }
    }
    return meshOf(points, triangles);
}

// The general-position pairs: each crosses the other along closed curves.
inline std::vector<SolidPair> crossingPairs() {
    return {
        {"cube - offset cube", cube(), cube({0.31, 0.27, 0.43})},
        // The sphere's top vertex stands 0.01 above the cube's top face: at 0.55 it lay on that face
        // exactly (a contact the exact split keeps as a shared vertex, tried on its own elsewhere).
        {"cube - icosphere", cube(), icosphere({0.9, 0.6, 0.56}, 0.45, 2)},
        {"two icospheres", icosphere({0, 0, 0}, 1.0, 2), icosphere({0.7, 0.3, 0.2}, 0.8, 2)},
        {"crossing tow-like prisms", towPrism(0, 2.0, 0.5, 0.15, 0.1, 0.0, 11, 8),
         towPrism(1, 2.0, 0.5, 0.15, 0.1, 0.12, 11, 8)},
        {"tow-like prisms crossing at 45 degrees", towPrism(0, 2.0, 0.5, 0.15, 0.1, 0.0, 11, 8),
         turnedAboutZ(towPrism(0, 2.0, 0.5, 0.15, 0.1, 0.12, 11, 8), 45.0)},
        {"tow-like prisms crossing at 20 degrees", towPrism(0, 2.0, 0.5, 0.15, 0.1, 0.0, 11, 16),
         turnedAboutZ(towPrism(0, 2.0, 0.5, 0.15, 0.1, 0.12, 11, 16), 20.0)},
    };
}

// The largest coordinate magnitude of the mesh's vertices (0 for none).
inline double largestCoordinate(const KerfMesh& mesh) {
    double largest = 0.0;
    for (const OrvikKerf::KerfVertex& v : mesh.vertices) {
        largest =
            std::max({largest, std::fabs(v.position.x), std::fabs(v.position.y), std::fabs(v.position.z)});
    }
    return largest;
}

} // namespace OrvikKerfTest
