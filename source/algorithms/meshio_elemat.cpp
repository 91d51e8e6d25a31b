/*
 * Stores the domain number of each element as text and reads it back, using the element's position
 * in the mesh list as its key. The writer joins neighbours of equal domain into one record of
 * first position, last position, step and material, and ends with a record starting at -1. The
 * reader walks the records and the element list forward together, which is why it insists on
 * ascending records. Since only positions link file and mesh, the elements must stand in the same
 * order when the file is read as when it was written.
 */
#include "source/algorithms/meshio_elemat.h"

#include "source/algorithms/internal/meshio.h"
#include "source/topology/mesh.h"
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace OrvikMesh {

// Makes one pass and prints a run once the domain changes. Domains 1, 1, 2, 2, 2 give "0 1 1 1",
// then "2 4 1 2", then the end record.
template <class NodeT, class ElementT>
void write_elemat(const Mesh<NodeT, ElementT>& mesh, std::ostream& out) {
    // The code below needs a first element to start the run, and the last position, count minus
    // one, would wrap around for a count of zero.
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
    // The loop prints a run only when another follows, so the last one, or the sole one of a
    // uniform mesh, is written here.
    out << runStart << " " << mesh.get_num_elements() - 1 << " 1 " << current << std::endl;
    out << "-1 0 0 0" << std::endl;
}

template <class NodeT, class ElementT>
void write_elemat_file(const Mesh<NodeT, ElementT>& mesh, const std::string& path) {
    // Repeats the check of write_elemat before the file is opened, so that a refused mesh does not
    // truncate a file already at this path.
    if (mesh.get_num_elements() == 0) {
        ORVIK_THROW(OrvikErrorCode::ERR_LOGIC_GENERAL,
                    "Cannot write the element material file " + path + " for a mesh without elements.",
                    .file = "source/algorithms/meshio", .function = "write_elemat_file");
    }
    std::ofstream out = detail::open_text_output(path, "write_elemat_file", 439);
    write_elemat(mesh, out);
    detail::close_text_output(out, path, "write_elemat_file", __LINE__);
}

// Domains are set as each record is read, so an error in a later record leaves the earlier ones
// applied. Elements that no record names keep their domain.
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

    // Signed, so that it compares correctly with positions read from the file, which may be
    // negative.
    const std::int64_t numElements = static_cast<std::int64_t>(mesh.get_num_elements());
    auto cursor = mesh.elements_begin();
    std::int64_t cursorPosition = 0;
    // Starting at -1 lets the first record begin at 0 and refuses any negative first position.
    std::int64_t previousLast = -1;
    for (std::size_t r = 0;; ++r) {
        const std::string item = "record " + std::to_string(r);
        const std::int64_t first = reader.read_int32(item + ", the first position");
        const std::int64_t last = reader.read_int32(item + ", the last position");
        const std::int64_t step = reader.read_int32(item + ", the step");
        const std::int64_t material = reader.read_int32(item + ", the material");
        // The end record counts only after at least one other; a file that begins with -1 fails
        // the order check below. All four of its numbers must be present, but the last three are
        // not checked.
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
        // Together with the checks above, this keeps the cursor on an existing element. A mesh
        // without elements refuses every record.
        if (last >= numElements) {
            reader.fail(__LINE__, item + ": the last position " + std::to_string(last) +
                                      " is not below the mesh's " + std::to_string(numElements) +
                                      " elements.");
        }
        // A domain holds 16 bits, so a larger value would be cut by the cast below: 65536 would
        // become 0.
        if (material < 0 || material > 65535) {
            reader.fail(__LINE__,
                        item + ": the material " + std::to_string(material) + " is not in 0..65535.");
        }
        // The stated last position counts even if the step misses it: "2 9 3" sets 2, 5 and 8, yet
        // the next record must start at 10 or later.
        previousLast = last;
        for (std::int64_t k = first; k <= last; k += step) {
            // The cursor only moves forward, so reading takes a single walk over the list however
            // many records there are.
            while (cursorPosition < k) {
                ++cursor;
                ++cursorPosition;
            }
            (*cursor)->set_domain(static_cast<std::uint16_t>(material));
        }
    }
}

template <class NodeT, class ElementT>
void read_elemat_file(Mesh<NodeT, ElementT>& mesh, const std::string& path) {
    std::ifstream in = detail::open_text_input(path, "read_elemat_file", 161);
    read_elemat(mesh, in, path);
}

// ---- instantiations for the two mesh forms -------------------------------------------------------------

#define ORVIK_INSTANTIATE_MESH_IO_ELEMAT(MeshT)                                                              \
    template void write_elemat(const MeshT& mesh, std::ostream& out);                                        \
    template void write_elemat_file(const MeshT& mesh, const std::string& path);                             \
    template void read_elemat(MeshT& mesh, std::istream& in, const std::string& name);                       \
    template void read_elemat_file(MeshT& mesh, const std::string& path);

ORVIK_INSTANTIATE_MESH_IO_ELEMAT(StandardMesh)
ORVIK_INSTANTIATE_MESH_IO_ELEMAT(FMMesh)

#undef ORVIK_INSTANTIATE_MESH_IO_ELEMAT

} // namespace OrvikMesh
