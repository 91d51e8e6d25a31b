// Structured mesh generators (namespace OrvikMesh, free functions, mesh first; part of the mesh creation
// family gathered by source/algorithms/meshcreation.h). Each generator appends new nodes
// (MeshBase::add_node, numbers and partition 0) and new elements (Mesh::add_element, initialized without
// orientations) to the mesh it is given; nodes and elements already in the mesh are not touched except
// for the renumbering each generator names. Angles are degrees; lengths are in the units of the coordinates.
//
// Failures are OrvikException with the file "source/algorithms/meshcreation", an empty class name and the
// operation's name.
#pragma once

#include <cstdint>
#include <vector>

#include "source/topology/mesh.h"

namespace OrvikMesh {

// The generators are instantiated for StandardMesh and FMMesh; create_surface_mesh_from_tetgen_input for
// both with TetGen's tetgenio record.
// make_grid_mesh(mesh, Coord1Vals, Coord2Vals, quadratic)
//   A grid of quadrilaterals over every pair (Coord1Vals[i], Coord2Vals[j]); the lists need not be sorted
//   or evenly spaced. Nodes have two coordinates. Linear: N1 x N2 nodes row by row (the first coordinate
//   running fastest, node j*N1 + i at (Coord1Vals[i], Coord2Vals[j])) and (N1-1)(N2-1) Q2D4N row by
//   row with nodes (lower left, lower right, upper right, upper left) for increasing lists. Quadratic:
//   both counts must be odd; nodes column by column (the second coordinate running fastest), without
//   nodes at odd i and odd j (the cell centres), and one Q2D8N per 2 x 2 block of values, column by
//   column, corner and midside nodes alternating counter-clockwise from the lower left corner. Ends
//   with Mesh::renumber of the whole mesh (nodes, then elements, 0, 1, 2, ... in list order).
//   Throws ERR_PARAMETER_WRONG_SIZE "Coord1Vals and Coord2Vals must have odd number of values for
//   quadratic meshes" (quadratic, an even count) and "Coord1Vals and Coord2Vals must each hold at least
//   one value." (an empty list); nothing is added then. One value in a list gives nodes and no element.
template <class NodeT, class ElementT>
void make_grid_mesh(Mesh<NodeT, ElementT>& mesh, const std::vector<double>& Coord1Vals,
                    const std::vector<double>& Coord2Vals, const bool& quadratic);

// make_circle_mesh(mesh, radius, theta, numRadial, numCircumferential, quadratic)
//   A disc sector of the given radius from 0 to theta degrees (theta is not limited to 360) with
//   numRadial rings and numCircumferential sectors: first the centre (0, 0), then ring by ring from the
//   inside out the nodes at angles theta*j/Nc, j = 0..Nc (for theta = 360 the first and last node of a
//   ring coincide and are not merged); quadratic adds the arc midside nodes ring by ring, then the radial
//   midside nodes. Elements: Nc centre triangles (T2D3N or T2D6N), then (Nr - 1) * Nc ring quadrilaterals
//   (Q2D4N or Q2D8N), all counter-clockwise for a positive theta. Ends with Mesh::renumber.
//   Throws ERR_PARAMETER_INVALID_VALUE, checked in this order before anything is added: "Bad radius."
//   (radius not a positive finite number), "Bad theta." (theta not a positive finite number), "Bad
//   number of radial elements." (0), "Bad number of circumferential elements." (0).
//
// make_3D_grid_mesh(mesh, n1, n2, n3)
//   Not available: always throws ERR_NOT_IMPLEMENTED "This was a work in process, not even close to
//   finished." and leaves the mesh alone.
template <class NodeT, class ElementT>
void make_circle_mesh(Mesh<NodeT, ElementT>& mesh, const double& radius, const double& theta,
                      const std::uint32_t& numRadial, const std::uint32_t& numCircumferential,
                      const bool& quadratic);

template <class NodeT, class ElementT>
void make_3D_grid_mesh(Mesh<NodeT, ElementT>& mesh, int n1, int n2, int n3);

// make_pyramid_mesh(mesh, quadratic)
//   One pyramid over the base square (+-1, +-1, 0) (counter-clockwise seen from the apex (0, 0, 1)):
//   five nodes and a P3D5N, or thirteen nodes (the base edge midpoints, then the apex edge midpoints)
//   and a P3D13N. Nothing is renumbered (the new objects keep number 0).
template <class NodeT, class ElementT>
void make_pyramid_mesh(Mesh<NodeT, ElementT>& mesh, bool quadratic);

// create_surface_mesh_from_tetgen_input<MeshT>(record)
//   A new mesh (StandardMesh unless MeshT says otherwise) from a TetGen input record (tetgenio; the type
//   is a template parameter so that this header does not pull in TetGen's macros): one node per point
//   (three coordinates, in order), then for every polygon of every facet in order one T2D3N (three
//   vertices) or Q2D4N (four vertices) over the points at its vertex indices, read as 0-based whatever
//   the record's firstnumber. A polygon of five or more vertices is skipped with the line "Skipping a
//   polygon with more than 4 points for surface mesh." on standard output; facet holes and markers are
//   not read. Nothing is renumbered. Throws ERR_PARAMETER_INVALID_VALUE for a negative count, a null
//   list behind a positive count, a polygon without vertices or a vertex index outside the point list;
//   a polygon of one or two vertices fails in ElementTopology::initialize ("Connectivity size does not
//   match expected size for type."). The partly built mesh is discarded with the exception.
template <class MeshT = Mesh<NodeTopology, ElementTopology>, class TetgenRecord>
MeshT create_surface_mesh_from_tetgen_input(TetgenRecord& record);

} // namespace OrvikMesh
