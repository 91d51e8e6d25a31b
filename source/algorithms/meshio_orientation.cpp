/*
 * Moves element orientations between a mesh and text. On writing, an element's Euler angles are
 * gathered first, because the set of used axes heads the record and depends on every row; on
 * reading, a whole record is parsed and checked before its element is changed. Reading composes
 * onto the orientations already stored, so reading the same file twice turns the elements twice.
 * The contour listing is a separate, write-only path that prints matrices directly from the stored
 * rotations.
 */
#include "source/algorithms/meshio_orientation.h"

#include "common/math/rotation/rotation.h"
#include "source/algorithms/internal/meshio.h"
#include "source/topology/elementtopology.h"
#include "source/topology/mesh.h"
#include <Eigen/Dense>
#include <array>
#include <cmath>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace OrvikMesh {

namespace detail {

// Throws ERR_PARAMETER_INVALID_VALUE unless the element stores none, one or one orientation per node.
inline void check_orientation_count(const ElementTopology& element, const char* function, int line) {
    // Reader and writer share this rule: for a 4-node element, 0, 1 or 4 stored orientations pass,
    // while 2, 3 or 5 throw, since they could not be matched to the rows of a record.
    const std::size_t stored = element.get_orientations().size();
    if (stored > 1 && stored != element.get_num_nodes()) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                    "Element " + std::to_string(element.get_number()) + " stores " + std::to_string(stored) +
                        " orientations for " + std::to_string(element.get_num_nodes()) + " nodes.",
                    .file = "source/algorithms/meshio", .function = function, .line = line);
    }
}

} // namespace detail

// Works in two passes: the first fills rows and used, the second prints. Nothing reaches the
// stream until all angles have been obtained, so a throw leaves no partial record. Example: a
// 2-node element numbered 7 with angles (30, 0, 10) and (0, 0, 10) gives the lines "7 2", "  3
// 1", "  30  10" and "  0  10".
void write_element_orientation_data(std::ostream& out, ElementTopology& element) {
    detail::check_orientation_count(element, "write_element_orientation_data", __LINE__);
    const unsigned int numNodes = element.get_num_nodes();
    std::vector<std::array<double, 3>> rows;
    std::array<bool, 3> used = {false, false, false};
    if (!element.get_orientations().empty()) {
        rows.resize(numNodes, {0.0, 0.0, 0.0});
        std::vector<double> angles;
        // Runs over the nodes, not the stored orientations, so an element with a single shared
        // orientation still yields one row per node, which is the row count the reader expects.
        for (unsigned int i = 0; i < numNodes; ++i) {
            if (!element.get_orientation(i).get_euler_angles_321(angles)) {
                ORVIK_THROW(OrvikErrorCode::ERR_GENERAL,
                            "3-2-1 Euler angles could not describe one of the orientations.",
                            .file = "source/algorithms/meshio", .function = "write_element_orientation_data");
            }
            for (unsigned int a = 0; a < 3; ++a) {
                rows[i][a] = angles[a] + 0.0; // -0 is written as 0
                // One node above the threshold is enough to keep the column for all rows; smaller
                // angles of the other nodes are then written as they stand. A column that stays at
                // or below it in every row is dropped and reads back as no turn about that axis.
                if (std::fabs(angles[a]) > 1e-8) {
                    used[a] = true;
                }
            }
        }
    }
    const unsigned int numUsed = static_cast<unsigned int>(used[0]) + used[1] + used[2];
    out << element.get_number() << " " << numUsed << std::endl;
    // The first line is already ended here. Without the return, an element with identity
    // orientations would add blank lines, one for each row and one at the end.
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
        // The break comes before each row: the first one ends the line of axis codes, later ones
        // end the previous row, and the final endl after the loop ends the last row.
        out << std::endl;
        for (unsigned int a = 0; a < 3; ++a) {
            if (used[a]) {
                out << "  " << row[a];
            }
        }
    }
    out << std::endl;
}

template <class NodeT, class ElementT>
void write_orientation_file(Mesh<NodeT, ElementT>& mesh, const std::string& path) {
    std::ofstream out = detail::open_text_output(path, "write_orientation_file", __LINE__);
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
        write_element_orientation_data(out, **it);
    }
    detail::close_text_output(out, path, "write_orientation_file", __LINE__);
}

template <class NodeT, class ElementT>
void read_orientation_records(Mesh<NodeT, ElementT>& mesh, std::istream& in, const std::string& name) {
    detail::TokenReader reader(in, name, "read_orientation_records");
    std::size_t position = 0;
    std::vector<int> axes;
    std::vector<std::vector<double>> rows;
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it, ++position) {
        ElementT& element = **it;
        const std::string item = "record " + std::to_string(position);
        // Read only to step over it: the number is not compared with the element's own, so the
        // file must list its records in the mesh's element order.
        reader.read_uint32(item + ", the element number");
        const std::uint32_t numUsed = reader.read_uint32(item + ", the count of used axes");
        if (numUsed > 3) {
            reader.fail(__LINE__, item + ": " + std::to_string(numUsed) + " used axes, expected at most 3.");
        }
        axes.clear();
        for (std::uint32_t a = 0; a < numUsed; ++a) {
            const std::uint32_t code = reader.read_uint32(item + ", axis code " + std::to_string(a));
            // This check makes the cast to CoordinateAxis further down valid. The codes need not
            // descend; they are applied in the order the file gives them.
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
        // The file has a row for each node even when the element stores a single orientation, and
        // no rows at all when no axis is used. assign also gives every row this record's width, as
        // rows is reused from the element before.
        rows.assign(numUsed == 0 ? 0 : numNodes, std::vector<double>(numUsed));
        for (unsigned int i = 0; i < rows.size(); ++i) {
            for (std::uint32_t a = 0; a < numUsed; ++a) {
                rows[i][a] = reader.read_finite_double(item + ", node " + std::to_string(i) + ", angle " +
                                                       std::to_string(a));
            }
        }

        // Comes after the last parse step, so a malformed record leaves its element untouched, and
        // before the test for empty rows, so an element with U = 0 also ends up with stored
        // orientations. The reference below is taken after the allocation because that may fill
        // the vector.
        element.allocate_orientations(false);
        std::vector<Rotation>& orientations = element.get_orientations();
        if (rows.empty()) {
            continue;
        }
        // One orientation standing for every node stays one when all rows agree; otherwise every node
        // gets its own copy to turn.
        bool allRowsEqual = true;
        // The comparison is exact: rows of 30, 30, 30 keep a shared orientation, while 30, 30,
        // 30.0001 split it into one per node.
        for (const auto& row : rows) {
            allRowsEqual = allRowsEqual && row == rows.front();
        }
        if (orientations.size() == 1 && numNodes > 1 && !allRowsEqual) {
            orientations.assign(numNodes, orientations.front());
        }
        // Bounded by the orientations, not the rows: there is either one per node, matching rows
        // one to one, or a single one, for which row 0 speaks because all rows are equal.
        for (std::size_t i = 0; i < orientations.size(); ++i) {
            for (std::uint32_t a = 0; a < numUsed; ++a) {
                // Each turn goes to the left of the earlier ones. Codes 3 1 with angles 30 10 turn
                // a stored Q into R(1, -10) R(3, -30) Q; swapping the order or the sign would no
                // longer undo what the writer's angles describe.
                orientations[i].pre_multiply(Rotation(static_cast<CoordinateAxis>(axes[a]), -rows[i][a]));
            }
        }
    }
}

template <class NodeT, class ElementT>
void read_orientation_file(Mesh<NodeT, ElementT>& mesh, const std::string& path) {
    std::ifstream in =
        detail::open_text_input(path, "read_orientation_file", __LINE__, "Could not open file ");
    read_orientation_records(mesh, in, path);
    // A second reader on the same stream continues where the records ended. The check sits here so
    // that read_orientation_records can still be used on a stream that holds more after the
    // records.
    detail::TokenReader reader(in, path, "read_orientation_file");
    reader.expect_end("records after the mesh's last element (" + std::to_string(mesh.get_num_elements()) +
                      " elements)");
}

template <class NodeT, class ElementT>
void write_orientation_contours(const Mesh<NodeT, ElementT>& mesh, std::ostream& out) {
    out << "stress" << '\n';
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
        const ElementT& element = **it;
        out << element.get_number() << '\t' << element.get_local_number() << '\n';
        for (const Rotation& orientation : element.get_orientations()) {
            // Naming the type Matrix3d evaluates the inverse at once; with auto, Eigen would keep
            // an unevaluated expression that may refer to a temporary already gone.
            const Eigen::Matrix3d inverse = orientation.get_DCM().inverse();
            for (int column = 0; column < 3; ++column) {
                for (int row = 0; row < 3; ++row) {
                    // Eigen's call operator takes row, then column, so with the column loop
                    // outside, the nine values come out column by column.
                    out << '\t' << inverse(row, column) + 0.0; // -0 is written as 0
                }
            }
            out << '\n';
        }
    }
    out.flush();
}

template <class NodeT, class ElementT>
void write_orientation_contour_file(const Mesh<NodeT, ElementT>& mesh, const std::string& path) {
    std::ofstream out = detail::open_text_output(path, "write_orientation_contour_file", __LINE__);
    write_orientation_contours(mesh, out);
    detail::close_text_output(out, path, "write_orientation_contour_file", __LINE__);
}

// ---- instantiations for the two mesh forms -------------------------------------------------------------

#define ORVIK_INSTANTIATE_MESH_IO_ORIENTATION(MeshT)                                                         \
    template void write_orientation_file(MeshT& mesh, const std::string& path);                              \
    template void read_orientation_records(MeshT& mesh, std::istream& in, const std::string& name);          \
    template void read_orientation_file(MeshT& mesh, const std::string& path);                               \
    template void write_orientation_contours(const MeshT& mesh, std::ostream& out);                          \
    template void write_orientation_contour_file(const MeshT& mesh, const std::string& path);

// write_element_orientation_data is absent from the macro because it is an ordinary function;
// elements of both mesh forms are passed to it as ElementTopology.
ORVIK_INSTANTIATE_MESH_IO_ORIENTATION(StandardMesh)
ORVIK_INSTANTIATE_MESH_IO_ORIENTATION(FMMesh)

#undef ORVIK_INSTANTIATE_MESH_IO_ORIENTATION

} // namespace OrvikMesh
