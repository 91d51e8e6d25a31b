// Element orientation files: the material orientations (Rotation values) stored on a mesh's elements as
// plain text. The orientation file gives each element's orientation per node as 3-2-1 Euler angles and
// is written and read back; the orientation contour file lists every stored orientation as its nine
// local-axis components and is written only. Free function templates over
// Mesh<NodeTopology, ElementTopology> and Mesh<NodeTopology, FMElementTopology>.
//
// Records are written and read in element-list order; nothing but its position ties a record to an
// element. Numbers are written as they stand (no renumbering), with the stream's default formatting
// (six significant digits), angles in degrees.
//
// Orientation file, one record per element, back to back, no header:
//   <number> <U>                  U = the count of used axes, 0..3
//   {  <axis code>} x U           only when U > 0: the used axes in the order 3, 2, 1 (1 = x, 2 = y, 3 = z)
//   {  <angle>} x U               only when U > 0: one row per node of the element, in node order
// Row i holds the angles of the orientation of node i: the 3-2-1 angles (about z, y, x) of
// Rotation::get_euler_angles_321. An element that stores one orientation for all its nodes gives that
// orientation in every row. An axis is used when its angle exceeds 1e-8 in absolute value in at least
// one row; an element without orientations, or whose orientations are all the identity, writes U = 0
// and no further line.
// Reading a record composes, for each row and each used axis c with angle a in file order,
// Rotation(c, -a) from the left onto the orientation of that node, starting from the element's stored
// orientations (one identity per node for an element that stores none). Since the rotation equals
// R(x, -a1) R(y, -a2) R(z, -a3), writing a mesh's orientations and reading the file into a copy without
// orientations gives back the same rotations (to the six written digits).
//
// Orientation contour file: the line "stress", then per element a line "<number>\t<local number>" and
// one line per stored orientation: the inverse of its direction-cosine matrix, column 0 top to bottom,
// then columns 1 and 2, each value preceded by a tab (for a unit rotation, the local x, y and z axes in
// global components).
//
// What every function shares: failures throw OrvikException with the file "source/algorithms/meshio",
// an empty class name and the function's own name.
#pragma once

#include <iosfwd>
#include <string>

#include "source/topology/elementtopology.h"
#include "source/topology/mesh.h"

namespace OrvikMesh {

// Writes one element's record of the orientation file to `out`. Throws ERR_GENERAL "3-2-1 Euler angles
// could not describe one of the orientations." for an orientation within 1e-8 of gimbal lock and
// ERR_PARAMETER_INVALID_VALUE for an orientation count other than 0, 1 or the node count, both before the
// record is written.
void write_element_orientation_data(std::ostream& out, ElementTopology& element);

// Creates or truncates the file at path and writes one record per element in list order. Throws
// ERR_COULDNT_OPEN_STREAM "Could not create file <path>" when it cannot be created, ERR_GENERAL
// "Writing file <path> failed." when the written stream fails, and what write_element_orientation_data
// throws; a failing element leaves the records before it in the file.
template <class NodeT, class ElementT>
void write_orientation_file(Mesh<NodeT, ElementT>& mesh, const std::string& path);

// Reads one record per element of the mesh, in list order, from `in` and sets the element
// orientations by composing the rotations of its rows; `name` is the file named in messages. Reading
// stops after the last element's record (what follows is left in the stream). Throws ERR_GENERAL
// "Invalid value for CoordinateAxis. ..." for an axis code other than 1, 2, 3;
// ERR_PARAMETER_INVALID_VALUE for an element that stores neither none, one nor one orientation per node;
// ERR_GENERAL_PROBLEM_IN_FILE for a malformed or truncated file: a token that is not a number of the
// expected kind, more than 3 used axes, an angle that is not finite; the message names the file and the
// element. On a failure, the elements before the failing record keep what was read.
template <class NodeT, class ElementT>
void read_orientation_records(Mesh<NodeT, ElementT>& mesh, std::istream& in,
                              const std::string& name = "<input stream>");

// Opens the file at path and reads it with read_orientation_records; the file must hold exactly one
// record per element (anything but white space after the last record is refused,
// ERR_GENERAL_PROBLEM_IN_FILE). Throws ERR_COULDNT_OPEN_STREAM "Could not open file <path>" when it
// cannot be opened, and what read_orientation_records throws.
template <class NodeT, class ElementT>
void read_orientation_file(Mesh<NodeT, ElementT>& mesh, const std::string& path);

// Writes the orientation contour listing of the mesh to `out`. Throws nothing of its own.
template <class NodeT, class ElementT>
void write_orientation_contours(const Mesh<NodeT, ElementT>& mesh, std::ostream& out);

// Creates or truncates the file at path and writes the contour listing. Throws ERR_COULDNT_OPEN_STREAM
// "Could not create file <path>" when it cannot be created and ERR_GENERAL "Writing file <path>
// failed." when the written stream fails.
template <class NodeT, class ElementT>
void write_orientation_contour_file(const Mesh<NodeT, ElementT>& mesh, const std::string& path);

} // namespace OrvikMesh
