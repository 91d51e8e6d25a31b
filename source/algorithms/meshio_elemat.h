// Element material files (".elemat"): the element domain ids of a mesh as ranges of element positions.
// write_elemat_file writes them, read_elemat_file sets the domain ids of a mesh's elements from such a
// file. Free function templates over Mesh<NodeTopology, ElementTopology> and
// Mesh<NodeTopology, FMElementTopology>.
//
// Layout (text, "\n" line ends):
//   selectElementMaterial
//   first last step material      one record per range: the elements at the 0-based element-list
//   ...                           positions first, first + step, ... up to last have domain material
//   -1 0 0 0                      the terminator (any record whose first value is -1)
// The writer writes one record "first last 1 material" per maximal run of consecutive elements with
// equal domain ids. The reader reads the four values of a record as signed 32-bit integers separated
// by any white space and ignores whatever follows the terminator.
//
// Failures throw OrvikException (file "source/algorithms/meshio", empty class name, the function names
// "write_elemat_file" and "read_elemat_file"):
//   ERR_COULDNT_OPEN_STREAM      "Could not create file <path>" / "Cannot find file <path>";
//   ERR_LOGIC_GENERAL            writing a mesh without elements (nothing is created);
//   ERR_GENERAL_PROBLEM_IN_FILE  "<path> does not appear to be a .elemat file." when the first line is
//                                not exactly "selectElementMaterial";
//                                "The current implementation requires that elements are listed in
//                                order. ..." when a record's first position is not above the previous
//                                record's last one (also for a terminator as first record);
//                                a malformed or truncated file: a token that is not a 32-bit integer, a
//                                missing terminator, a step below 1, a last position below the first,
//                                a position at or past the mesh's element count, a material outside
//                                0..65535; the message names the file and the record;
//   ERR_GENERAL                  "Writing file <path> failed." when the written stream fails.
// Domain ids set by the records before a failing one stay set; a failing record sets none.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "source/algorithms/meshio_text.h"
#include "source/topology/mesh.h"

namespace OrvikMesh {

// Writes the mesh's element domain ids as elemat text to `out`. Throws ERR_LOGIC_GENERAL for a mesh
// without elements, before anything is written.
template <class NodeT, class ElementT>
void write_elemat(const Mesh<NodeT, ElementT>& mesh, std::ostream& out) {
    if (mesh.get_num_elements() == 0) {
        ORVIK_THROW(OrvikErrorCode::ERR_LOGIC_GENERAL,
                    "Cannot write an element material file for a mesh without elements.",
                    .file = "source/algorithms/meshio", .function = "write_elemat_file");
    }
    out << "selectElementMaterial" << std::endl;
    std::uint16_t current = mesh.get_first_element()->get_domain();
    std::size_t runStart = 0;
    std::size_t position = 0;
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it, ++position) {
        const std::uint16_t domain = (*it)->get_domain();
        if (domain != current) {
            out << runStart << " " << position - 1 << " 1 " << current << std::endl;
            current = domain;
            runStart = position;
        }
    }
    out << runStart << " " << mesh.get_num_elements() - 1 << " 1 " << current << std::endl;
    out << "-1 0 0 0" << std::endl;
}

// Creates or truncates the file at path and writes it as write_elemat does. A mesh without elements is
// refused before the file is created; a file that cannot be created throws ERR_COULDNT_OPEN_STREAM.
template <class NodeT, class ElementT>
void write_elemat_file(const Mesh<NodeT, ElementT>& mesh, const std::string& path) {
    if (mesh.get_num_elements() == 0) {
        ORVIK_THROW(OrvikErrorCode::ERR_LOGIC_GENERAL,
                    "Cannot write the element material file " + path + " for a mesh without elements.",
                    .file = "source/algorithms/meshio", .function = "write_elemat_file");
    }
    std::ofstream out = detail::open_text_output(path, "write_elemat_file", 439);
    write_elemat(mesh, out);
    detail::close_text_output(out, path, "write_elemat_file", __LINE__);
}

// Sets the domain ids of the mesh's elements from elemat text read from `in`; `name` is the file named
// in messages. Each record gives the element at each of its positions its material; elements at
// positions no record names keep their domain ids. See the header comment for the failures.
template <class NodeT, class ElementT>
void read_elemat(Mesh<NodeT, ElementT>& mesh, std::istream& in, const std::string& name) {
    detail::TokenReader reader(in, name, "read_elemat_file");
    std::string header;
    reader.try_read_line(header);
    if (header != "selectElementMaterial") {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL_PROBLEM_IN_FILE,
                    name + " does not appear to be a .elemat file.", .file = "source/algorithms/meshio",
                    .function = "read_elemat_file", .line = 166);
    }

    const std::int64_t numElements = static_cast<std::int64_t>(mesh.get_num_elements());
    auto cursor = mesh.elements_begin();
    std::int64_t cursorPosition = 0;
    std::int64_t previousLast = -1;
    for (std::size_t r = 0;; ++r) {
        const std::string item = "record " + std::to_string(r);
        const std::int64_t first = reader.read_int32(item + ", the first position");
        const std::int64_t last = reader.read_int32(item + ", the last position");
        const std::int64_t step = reader.read_int32(item + ", the step");
        const std::int64_t material = reader.read_int32(item + ", the material");
        if (r > 0 && first == -1) {
            break;
        }
        if (previousLast >= first) {
            ORVIK_THROW(OrvikErrorCode::ERR_GENERAL_PROBLEM_IN_FILE,
                        "The current implementation requires that elements are listed in order. File " +
                            name + ", " + item + ": the first position " + std::to_string(first) +
                            " is not above the previous last position " + std::to_string(previousLast) + ".",
                        .file = "source/algorithms/meshio", .function = "read_elemat_file", .line = 173);
        }
        if (step < 1) {
            reader.fail(__LINE__, item + ": the step " + std::to_string(step) + " is not positive.");
        }
        if (last < first) {
            reader.fail(__LINE__, item + ": the last position " + std::to_string(last) +
                                      " is below the first " + std::to_string(first) + ".");
        }
        if (last >= numElements) {
            reader.fail(__LINE__, item + ": the last position " + std::to_string(last) +
                                      " is not below the mesh's " + std::to_string(numElements) +
                                      " elements.");
        }
        if (material < 0 || material > 65535) {
            reader.fail(__LINE__,
                        item + ": the material " + std::to_string(material) + " is not in 0..65535.");
        }
        previousLast = last;
        for (std::int64_t k = first; k <= last; k += step) {
            while (cursorPosition < k) {
                ++cursor;
                ++cursorPosition;
            }
            (*cursor)->set_domain(static_cast<std::uint16_t>(material));
        }
    }
}

// Opens the file at path and reads it as read_elemat does. Throws ERR_COULDNT_OPEN_STREAM "Cannot find
// file <path>" when it cannot be opened.
template <class NodeT, class ElementT>
void read_elemat_file(Mesh<NodeT, ElementT>& mesh, const std::string& path) {
    std::ifstream in = detail::open_text_input(path, "read_elemat_file", 161);
    read_elemat(mesh, in, path);
}

} // namespace OrvikMesh
