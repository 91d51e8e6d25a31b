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
// Failures throw OrvikException (file "source/algorithms/meshio", empty class name, the function's
// own name):
//   ERR_COULDNT_OPEN_STREAM      "Could not create file <path>" / "Could not open file <path>";
//   ERR_GENERAL                  "3-2-1 Euler angles could not describe one of the orientations." (an
//                                orientation within 1e-8 of gimbal lock; the records before it stay in
//                                the file); "Invalid value for CoordinateAxis. ..." for an axis code
//                                other than 1, 2, 3 in a read file; "Writing file <path> failed.";
//   ERR_PARAMETER_INVALID_VALUE  an element that stores neither none, one nor one orientation per node;
//   ERR_GENERAL_PROBLEM_IN_FILE  a malformed or truncated file: a token that is not a number of the
//                                expected kind, more than 3 used axes, an angle that is not finite, and
//                                (read_orientation_file) records left after the mesh's last element;
//                                the message names the file and the element.
// On a reading failure, the elements before the failing record keep what was read.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "common/math/rotation/rotation.h"
#include "source/algorithms/meshio_text.h"
#include "source/topology/elementtopology.h"
#include "source/topology/mesh.h"

namespace OrvikMesh {

namespace detail {

// Throws ERR_PARAMETER_INVALID_VALUE unless the element stores none, one or one orientation per node.
inline void check_orientation_count(const ElementTopology& element, const char* function, int line) {
    const std::size_t stored = element.get_orientations().size();
    if (stored > 1 && stored != element.get_num_nodes()) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                    "Element " + std::to_string(element.get_number()) + " stores " + std::to_string(stored) +
                        " orientations for " + std::to_string(element.get_num_nodes()) + " nodes.",
                    .file = "source/algorithms/meshio", .function = function, .line = line);
    }
}

} // namespace detail

// Writes one element's record of the orientation file to `out` (see the header comment). Throws
// ERR_GENERAL "3-2-1 Euler angles could not describe one of the orientations." for an orientation in
// gimbal lock and ERR_PARAMETER_INVALID_VALUE for an orientation count other than 0, 1 or the node
// count, both before the record is written.
inline void write_element_orientation_data(std::ostream& out, ElementTopology& element) {
    detail::check_orientation_count(element, "write_element_orientation_data", __LINE__);
    const unsigned int numNodes = element.get_num_nodes();
    std::vector<std::array<double, 3>> rows;
    std::array<bool, 3> used = {false, false, false};
    if (!element.get_orientations().empty()) {
        rows.resize(numNodes, {0.0, 0.0, 0.0});
        std::vector<double> angles;
        for (unsigned int i = 0; i < numNodes; ++i) {
            if (!element.get_orientation(i).get_euler_angles_321(angles)) {
                ORVIK_THROW(OrvikErrorCode::ERR_GENERAL,
                            "3-2-1 Euler angles could not describe one of the orientations.",
                            .file = "source/algorithms/meshio", .function = "write_element_orientation_data");
            }
            for (unsigned int a = 0; a < 3; ++a) {
                rows[i][a] = angles[a] + 0.0; // -0 is written as 0
                if (std::fabs(angles[a]) > 1e-8) {
                    used[a] = true;
                }
            }
        }
    }
    const unsigned int numUsed = static_cast<unsigned int>(used[0]) + used[1] + used[2];
    out << element.get_number() << " " << numUsed << std::endl;
    if (numUsed == 0) {
        return;
    }
    // angles[0] turns about axis 3, angles[1] about axis 2, angles[2] about axis 1.
    for (unsigned int a = 0; a < 3; ++a) {
        if (used[a]) {
            out << "  " << 3 - a;
        }
    }
    for (const auto& row : rows) {
        out << std::endl;
        for (unsigned int a = 0; a < 3; ++a) {
            if (used[a]) {
                out << "  " << row[a];
            }
        }
    }
    out << std::endl;
}

// Creates or truncates the file at path and writes one record per element in list order. Throws
// ERR_COULDNT_OPEN_STREAM "Could not create file <path>" when it cannot be created; a failing element
// leaves the records before it in the file.
template <class NodeT, class ElementT>
void write_orientation_file(Mesh<NodeT, ElementT>& mesh, const std::string& path) {
    std::ofstream out = detail::open_text_output(path, "write_orientation_file", __LINE__);
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
        write_element_orientation_data(out, **it);
    }
    detail::close_text_output(out, path, "write_orientation_file", __LINE__);
}

// Reads one record per element of the mesh, in list order, from `in` and sets the element
// orientations as the header comment describes; `name` is the file named in messages. Reading stops
// after the last element's record (what follows is left in the stream).
template <class NodeT, class ElementT>
void read_orientation_records(Mesh<NodeT, ElementT>& mesh, std::istream& in,
                              const std::string& name = "<input stream>") {
    detail::TokenReader reader(in, name, "read_orientation_records");
    std::size_t position = 0;
    std::vector<int> axes;
    std::vector<std::vector<double>> rows;
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it, ++position) {
        ElementT& element = **it;
        const std::string item = "record " + std::to_string(position);
        reader.read_uint32(item + ", the element number");
        const std::uint32_t numUsed = reader.read_uint32(item + ", the count of used axes");
        if (numUsed > 3) {
            reader.fail(__LINE__, item + ": " + std::to_string(numUsed) + " used axes, expected at most 3.");
        }
        axes.clear();
        for (std::uint32_t a = 0; a < numUsed; ++a) {
            const std::uint32_t code = reader.read_uint32(item + ", axis code " + std::to_string(a));
            if (code < 1 || code > 3) {
                ORVIK_THROW(OrvikErrorCode::ERR_GENERAL,
                            "Invalid value for CoordinateAxis. File " + name + ", " + item + ": axis code " +
                                std::to_string(code) + ", expected 1, 2 or 3.",
                            .file = "source/algorithms/meshio", .function = "read_orientation_records");
            }
            axes.push_back(static_cast<int>(code));
        }
        detail::check_orientation_count(element, "read_orientation_records", __LINE__);
        const unsigned int numNodes = element.get_num_nodes();
        rows.assign(numUsed == 0 ? 0 : numNodes, std::vector<double>(numUsed));
        for (unsigned int i = 0; i < rows.size(); ++i) {
            for (std::uint32_t a = 0; a < numUsed; ++a) {
                rows[i][a] = reader.read_finite_double(item + ", node " + std::to_string(i) + ", angle " +
                                                       std::to_string(a));
            }
        }

        element.allocate_orientations(false);
        std::vector<Rotation>& orientations = element.get_orientations();
        if (rows.empty()) {
            continue;
        }
        // One orientation standing for every node stays one when all rows agree; otherwise every node
        // gets its own copy to turn.
        bool allRowsEqual = true;
        for (const auto& row : rows) {
            allRowsEqual = allRowsEqual && row == rows.front();
        }
        if (orientations.size() == 1 && numNodes > 1 && !allRowsEqual) {
            orientations.assign(numNodes, orientations.front());
        }
        for (std::size_t i = 0; i < orientations.size(); ++i) {
            for (std::uint32_t a = 0; a < numUsed; ++a) {
                orientations[i].pre_multiply(Rotation(static_cast<CoordinateAxis>(axes[a]), -rows[i][a]));
            }
        }
    }
}

// Opens the file at path and reads it with read_orientation_records; the file must hold exactly one
// record per element (anything but white space after the last record is refused). Throws
// ERR_COULDNT_OPEN_STREAM "Could not open file <path>" when it cannot be opened.
template <class NodeT, class ElementT>
void read_orientation_file(Mesh<NodeT, ElementT>& mesh, const std::string& path) {
    std::ifstream in =
        detail::open_text_input(path, "read_orientation_file", __LINE__, "Could not open file ");
    read_orientation_records(mesh, in, path);
    detail::TokenReader reader(in, path, "read_orientation_file");
    reader.expect_end("records after the mesh's last element (" + std::to_string(mesh.get_num_elements()) +
                      " elements)");
}

// Writes the contour listing to `out` (see the header comment).
template <class NodeT, class ElementT>
void write_orientation_contours(const Mesh<NodeT, ElementT>& mesh, std::ostream& out) {
    out << "stress" << '\n';
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
        const ElementT& element = **it;
        out << element.get_number() << '\t' << element.get_local_number() << '\n';
        for (const Rotation& orientation : element.get_orientations()) {
            const Eigen::Matrix3d inverse = orientation.get_DCM().inverse();
            for (int column = 0; column < 3; ++column) {
                for (int row = 0; row < 3; ++row) {
                    out << '\t' << inverse(row, column) + 0.0; // -0 is written as 0
                }
            }
            out << '\n';
        }
    }
    out.flush();
}

// Creates or truncates the file at path and writes the contour listing. Throws ERR_COULDNT_OPEN_STREAM
// "Could not create file <path>" when it cannot be created.
template <class NodeT, class ElementT>
void write_orientation_contour_file(const Mesh<NodeT, ElementT>& mesh, const std::string& path) {
    std::ofstream out = detail::open_text_output(path, "write_orientation_contour_file", __LINE__);
    write_orientation_contours(mesh, out);
    detail::close_text_output(out, path, "write_orientation_contour_file", __LINE__);
}

} // namespace OrvikMesh
