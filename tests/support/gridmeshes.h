// Small mesh builders for tests: one element over given nodes, structured hexahedral and tetrahedral
// grids of a box, and random meshes (random nodes, elements over random distinct nodes) whose
// coordinates are snapped to a coarse lattice half of the time, so that plane and line searches meet
// nodes exactly.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "source/misc/utility.h"
#include "source/topology/mesh.h"

namespace OrvikTest {

// Adds an element of the type over the nodes (in the type's node order) and returns it.
template <class MeshT>
typename MeshT::ElementType* add_element(MeshT& mesh, OrvikMesh::GeomType type,
                                         const std::vector<OrvikMesh::NodeTopology*>& nodes) {
    auto* element = mesh.add_element();
    element->initialize(type, nodes, false, false);
    return element;
}

// Adds one node per coordinate list, in order, and returns them.
template <class MeshT>
std::vector<OrvikMesh::NodeTopology*> add_nodes(MeshT& mesh, const std::vector<std::vector<double>>& coords) {
    std::vector<OrvikMesh::NodeTopology*> nodes;
    nodes.reserve(coords.size());
    for (const auto& c : coords) {
        nodes.push_back(mesh.add_node(c));
    }
    return nodes;
}

// Node (i, j, k) of an (nx+1) x (ny+1) x (nz+1) lattice, x fastest.
inline std::size_t lattice_index(int i, int j, int k, int nx, int ny) {
    return static_cast<std::size_t>(i + (nx + 1) * (j + (ny + 1) * k));
}

// Adds the lattice nodes of the box [0, lx] x [0, ly] x [0, lz] and returns them in lattice order.
template <class MeshT>
std::vector<OrvikMesh::NodeTopology*> add_lattice(MeshT& mesh, int nx, int ny, int nz, double lx, double ly,
                                                  double lz) {
    std::vector<OrvikMesh::NodeTopology*> nodes;
    for (int k = 0; k <= nz; ++k) {
        for (int j = 0; j <= ny; ++j) {
            for (int i = 0; i <= nx; ++i) {
                nodes.push_back(mesh.add_node(std::vector<double>{lx * i / nx, ly * j / ny, lz * k / nz}));
            }
        }
    }
    return nodes;
}

// An nx x ny x nz grid of H3D8N elements over the box [0, lx] x [0, ly] x [0, lz], renumbered.
template <class MeshT>
void make_hex_grid(MeshT& mesh, int nx, int ny, int nz, double lx = 1.0, double ly = 1.0, double lz = 1.0) {
    const auto nodes = add_lattice(mesh, nx, ny, nz, lx, ly, lz);
    for (int k = 0; k < nz; ++k) {
        for (int j = 0; j < ny; ++j) {
            for (int i = 0; i < nx; ++i) {
                const auto at = [&](int a, int b, int c) {
                    return nodes[lattice_index(i + a, j + b, k + c, nx, ny)];
                };
                auto* e = mesh.add_element();
                e->initialize(OrvikMesh::GeomType::H3D8N,
                              {at(0, 0, 0), at(1, 0, 0), at(1, 1, 0), at(0, 1, 0), at(0, 0, 1), at(1, 0, 1),
                               at(1, 1, 1), at(0, 1, 1)},
                              false, false);
            }
        }
    }
    mesh.renumber();
}

// Six positively oriented T3D4N per cell of an nx x ny x nz lattice (the cells cut along their main
// diagonal, so neighbouring cells conform), renumbered.
template <class MeshT>
void make_tet_grid(MeshT& mesh, int nx, int ny, int nz, double lx = 1.0, double ly = 1.0, double lz = 1.0) {
    const auto nodes = add_lattice(mesh, nx, ny, nz, lx, ly, lz);
    static const int paths[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int k = 0; k < nz; ++k) {
        for (int j = 0; j < ny; ++j) {
            for (int i = 0; i < nx; ++i) {
                for (const auto& path : paths) {
                    std::array<int, 3> step = {0, 0, 0};
                    std::vector<OrvikMesh::NodeTopology*> tet;
                    tet.push_back(nodes[lattice_index(i, j, k, nx, ny)]);
                    for (const int axis : path) {
                        step[axis] = 1;
                        tet.push_back(nodes[lattice_index(i + step[0], j + step[1], k + step[2], nx, ny)]);
                    }
                    const auto d = [&](int a) {
                        return subtract_vec(tet[a]->get_coords(), tet[0]->get_coords());
                    };
                    if (dot_product(cross_product(d(1), d(2)), d(3)) < 0) {
                        std::swap(tet[1], tet[2]);
                    }
                    auto* e = mesh.add_element();
                    e->initialize(OrvikMesh::GeomType::T3D4N, tet, false, false);
                }
            }
        }
    }
    mesh.renumber();
}

// numNodes random nodes in [0, 1]^dim (half of the coordinates snapped to multiples of 0.25) and
// numElements elements over distinct random nodes: T2D3N in 2-D, T3D4N in 3-D. Renumbered.
template <class MeshT>
void make_random_mesh(MeshT& mesh, unsigned dim, int numNodes, int numElements, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> lattice(0, 4);
    std::vector<OrvikMesh::NodeTopology*> nodes;
    for (int n = 0; n < numNodes; ++n) {
        std::vector<double> c(dim);
        for (double& v : c) {
            v = (rng() % 2 == 0) ? 0.25 * lattice(rng) : unit(rng);
        }
        nodes.push_back(mesh.add_node(c));
    }
    const unsigned perElement = dim == 2 ? 3 : 4;
    std::uniform_int_distribution<int> pick(0, numNodes - 1);
    for (int e = 0; e < numElements; ++e) {
        std::vector<OrvikMesh::NodeTopology*> conn;
        while (conn.size() < perElement) {
            OrvikMesh::NodeTopology* n = nodes[pick(rng)];
            if (std::find(conn.begin(), conn.end(), n) == conn.end()) {
                conn.push_back(n);
            }
        }
        auto* element = mesh.add_element();
        element->initialize(dim == 2 ? OrvikMesh::GeomType::T2D3N : OrvikMesh::GeomType::T3D4N, conn, false,
                            false);
    }
    mesh.renumber();
}

} // namespace OrvikTest
