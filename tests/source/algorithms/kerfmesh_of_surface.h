// A project surface mesh as an engine mesh, for checks against CGAL's reference in the tests of the
// booleans and of the overlap removal between tows.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "kerf/mesh/mesh.h"
#include "source/topology/mesh.h"

namespace OrvikTest {

// The nodes some element uses, in node-list order.
template <typename MeshT>
std::vector<const OrvikMesh::NodeTopology*> used_nodes(const MeshT& mesh) {
    std::set<const OrvikMesh::NodeTopology*> used;
    for (const auto& e : mesh.get_elements()) {
        used.insert(e->get_connectivity().begin(), e->get_connectivity().end());
    }
    std::vector<const OrvikMesh::NodeTopology*> nodes;
    for (const auto& n : mesh.get_nodes()) {
        if (used.count(n.get()) != 0) {
            nodes.push_back(n.get());
        }
    }
    return nodes;
}

// The surface as an engine mesh: the used nodes in node-list order, the elements in order with their
// corner order kept.
template <typename MeshT>
OrvikKerf::KerfMesh kerf_mesh_of(const MeshT& mesh) {
    OrvikKerf::KerfMesh out;
    std::map<const OrvikMesh::NodeTopology*, std::uint32_t> index;
    for (const OrvikMesh::NodeTopology* n : used_nodes(mesh)) {
        index[n] = static_cast<std::uint32_t>(out.vertices.size());
        OrvikKerf::KerfVertex v;
        v.position = OrvikKerf::Vec3<double>(n->get_coord(0), n->get_coord(1), n->get_coord(2));
        out.vertices.push_back(v);
    }
    for (const auto& e : mesh.get_elements()) {
        OrvikKerf::KerfMesh::Tri tri;
        for (std::size_t k = 0; k < 3; ++k) {
            tri.corners[k] = index.at(e->get_connectivity()[k]);
        }
        out.triangles.push_back(tri);
    }
    return out;
}

// A triangle by its three points, in a canonical order: the same face whichever corner comes first and
// whichever way it runs.
using FacePoints = std::array<std::array<double, 3>, 3>;

template <typename ElementT>
FacePoints face_points(const ElementT& element) {
    FacePoints face;
    for (std::size_t k = 0; k < 3; ++k) {
        const OrvikMesh::NodeTopology* n = element.get_connectivity()[k];
        face[k] = {n->get_coord(0), n->get_coord(1), n->get_coord(2)};
    }
    std::sort(face.begin(), face.end());
    return face;
}

// The faces that two or more of the surfaces carry (where they touch).
template <typename MeshT>
std::set<FacePoints> common_faces(const std::vector<const MeshT*>& meshes) {
    std::map<FacePoints, std::set<std::size_t>> owners;
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        for (const auto& e : meshes[i]->get_elements()) {
            owners[face_points(*e)].insert(i);
        }
    }
    std::set<FacePoints> faces;
    for (const auto& [face, who] : owners) {
        if (who.size() > 1) {
            faces.insert(face);
        }
    }
    return faces;
}

// Several surfaces as one engine mesh, as they fill space together: one vertex per point (identical
// coordinates), every triangle (corner order kept) but the faces two of them carry (inside them
// together).
template <typename MeshT>
OrvikKerf::KerfMesh kerf_mesh_together(const std::vector<const MeshT*>& meshes) {
    const std::set<FacePoints> common = common_faces(meshes);
    OrvikKerf::KerfMesh out;
    std::map<std::array<double, 3>, std::uint32_t> index;
    for (const MeshT* mesh : meshes) {
        for (const auto& e : mesh->get_elements()) {
            if (common.count(face_points(*e)) != 0) {
                continue;
            }
            OrvikKerf::KerfMesh::Tri tri;
            for (std::size_t k = 0; k < 3; ++k) {
                const OrvikMesh::NodeTopology* n = e->get_connectivity()[k];
                const std::array<double, 3> p{n->get_coord(0), n->get_coord(1), n->get_coord(2)};
                const auto [entry, added] = index.emplace(p, static_cast<std::uint32_t>(out.vertices.size()));
                if (added) {
                    OrvikKerf::KerfVertex v;
                    v.position = OrvikKerf::Vec3<double>(p[0], p[1], p[2]);
                    out.vertices.push_back(v);
                }
                tri.corners[k] = entry->second;
            }
            out.triangles.push_back(tri);
        }
    }
    return out;
}

} // namespace OrvikTest
