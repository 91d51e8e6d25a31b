// Cross-sections of surface meshes: slice_triangle_surface_mesh cuts a surface of linear triangles with
// a plane and returns the cut as a new mesh of two-node line elements lying in the plane;
// slice_triangle_surface_loops returns the same cut with the nodes shared along the surface's edges;
// a TriangleSurfaceSlicer gives the cuts of one surface by many planes without visiting every triangle.
//
// Failures are OrvikException with the file "source/algorithms/meshadaptivity", an empty class name and
// the operation's name.
#pragma once

#include <cstddef>
#include <vector>

#include "source/topology/mesh.h"

namespace OrvikMesh {

// The intersection of the plane through planePoint with normal planeNormal (three components each; the
// normal need not be of unit length) and a mesh of T2D3N triangles with three-coordinate nodes.
//
// A node lies on the plane when |normal . (node - planePoint)| < 1e-14 (is_on_plane; the tolerance
// scales with the length of the normal). Per triangle, in element-list order:
//  - each of its nodes on the plane is copied into the result (connectivity order);
//  - all three on the plane: three line elements, its outline; two: that edge as one line element
//    (in connectivity order). An edge that lies in the plane is emitted once, however many triangles
//    hold it, so a plane through a ring of nodes of a closed surface gives each ring edge once;
//  - one (vertex v): when the other two nodes lie strictly on opposite sides, one line element from
//    v's copy to the crossing point of the opposite edge; otherwise v only touches the plane and its
//    copy stays without an element;
//  - none: the edges (0, 1), (1, 2), (2, 0) whose ends lie on opposite sides are crossed; the two
//    crossing points give one line element, in edge order.
// Crossing points are computed with intersect_segment_with_plane from the edge's ends taken in one fixed
// order (lower node number first, equal numbers by coordinates; never by address), so the two triangles
// of an edge produce the identical point and repeated runs the identical bits.
//
// The result owns fresh nodes and L1D2N elements, all with number, local number, partition (and
// domain) 0 and no orientations. Neighbouring triangles do not share result nodes: coincident nodes and
// nodes without elements are left for the caller (merge_duplicate_nodes, remove_unattached_nodes). The
// input mesh is not changed.
//
// Throws ERR_GENERAL "This algorithm only works on triangular surface meshes." for any element of
// another type; ERR_PARAMETER_INVALID_VALUE "Cannot slice with a plane normal of zero length." for a
// zero normal and "Coord sizes must match." when node and plane vectors differ in size.
template <class NodeT, class ElementT>
Mesh<NodeT, ElementT> slice_triangle_surface_mesh(const Mesh<NodeT, ElementT>& mesh,
                                                  const std::vector<double>& planePoint,
                                                  const std::vector<double>& planeNormal);

// The same cut with its pieces joined as the surface joins them: one result node per input node on the
// plane and one per crossed input edge (the edge's two end nodes, whatever triangle reaches it), in the
// order first met, so the line elements of neighbouring triangles share the node of their common edge
// by identity, never by distance. The cut of a closed surface by a plane that holds no fold of it is a
// set of closed loops. A flat piece of the surface lying in the plane (an end cap cut in its own plane)
// gives its outline only: an edge held by two triangles that both lie in the plane is left out. Nodes of
// input nodes that only touch the plane stay without an element, as in slice_triangle_surface_mesh. Throws
// what slice_triangle_surface_mesh throws.
template <class NodeT, class ElementT>
Mesh<NodeT, ElementT> slice_triangle_surface_loops(const Mesh<NodeT, ElementT>& mesh,
                                                   const std::vector<double>& planePoint,
                                                   const std::vector<double>& planeNormal);

// The cuts of one surface by many planes, each equal to slice_triangle_surface_loops of the surface (the
// same nodes and elements in the same order, the same failures), from a tree of bounding boxes of the
// triangles built once: a cut visits, in element-list order, only the triangles whose box the plane
// comes near, and passes over the rest, which lie with all three nodes strictly on one side farther
// from the plane than the on-plane tolerance. A surface that is not all T2D3N triangles with
// three-coordinate nodes, and a plane whose vectors are not of three components, get the plain cut.
// The slicer holds the surface's elements by address: the surface must outlive it, unchanged.
template <class NodeT, class ElementT>
class TriangleSurfaceSlicer {
public:
    explicit TriangleSurfaceSlicer(const Mesh<NodeT, ElementT>& mesh);

    Mesh<NodeT, ElementT> loops(const std::vector<double>& planePoint,
                                const std::vector<double>& planeNormal) const;

    // The positions in the element list of the triangles a cut by this plane visits, ascending.
    std::vector<std::size_t> candidates(const std::vector<double>& planePoint,
                                        const std::vector<double>& planeNormal) const;

private:
    // A box of the tree: its triangles are order[first, first + count); an inner box has its two
    // children at positions children and children + 1 (count is then 0).
    struct Box {
        double lower[3];
        double upper[3];
        std::size_t first = 0;
        std::size_t count = 0;
        std::size_t children = 0;
    };

    // Fills box index with the triangles order[first, first + count) and, above a few, its subtree.
    void build(std::size_t index, std::size_t first, std::size_t count);
    // Coordinate k of the centre of triangle i's box.
    double centre(std::size_t i, std::size_t k) const;

    std::vector<const ElementT*> m_elements;
    bool m_indexed = false;
    // Per triangle: its box (lower x, y, z, upper x, y, z).
    std::vector<double> m_triangleBoxes;
    std::vector<std::size_t> m_order;
    std::vector<Box> m_boxes;
};

} // namespace OrvikMesh
