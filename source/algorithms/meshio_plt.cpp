/*
 * Writes a mesh as a tab-separated listing and reads such a listing back into a mesh. The writer
 * checks the whole node list before it renumbers or prints, then emits counts, nodes and elements
 * in that order. The reader depends on this order: it records each node under its file id and
 * resolves the element lines through that table. The two file functions only open the stream, pass
 * it on and, for writing, check the result on closing.
 */
#include "source/algorithms/internal/meshio_plt.h"

#include "source/algorithms/internal/meshio.h"
#include "source/topology/geomtypes.h"
#include "source/topology/mesh.h"
#include <cmath>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace OrvikMesh {

namespace detail {

// One coordinate in the plt notation (see the header comment); the stream keeps precision 8 and is
// left in its default floating-point notation.
void write_plt_coordinate(std::ostream& out, double value) {
    // The limits apply to the absolute value, so the sign does not matter: 1e-13 gives "0.0",
    // -0.005 gives "-5.00000000e-03" and 0.01 gives "0.01000000". NaN fails both comparisons and
    // reaches the last branch. The notation set here stays on the stream, and the precision is the
    // caller's to set.
    const double magnitude = std::fabs(value);
    if (magnitude < 1e-12) {
        out << "0.0";
    } else if (magnitude < 0.01) {
        out << std::scientific << value;
    } else {
        out << std::fixed << value;
    }
}

} // namespace detail

template <class NodeT, class ElementT>
void write_plt_mesh(Mesh<NodeT, ElementT>& mesh, std::ostream& out, bool renumber) {
    if (mesh.get_num_nodes() == 0) {
        ORVIK_THROW(OrvikErrorCode::ERR_LOGIC_GENERAL, "Cannot write empty mesh",
                    .file = "source/algorithms/meshio", .function = "write_plt_mesh_file", .line = 397);
    }
    // The last node sets the dimension for the whole file; the loop below holds all nodes to it,
    // since the header line states one D and the reader takes exactly D coordinates per node line.
    const unsigned int dimension = mesh.get_last_node()->get_dimension();
    if (dimension < 1 || dimension > 3) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                    "The mesh's dimension " + std::to_string(dimension) + " is not 1, 2 or 3.",
                    .file = "source/algorithms/meshio", .function = "write_plt_mesh_file");
    }
    // Counts list positions for the message, because node numbers need not follow the list before
    // renumbering.
    std::size_t position = 0;
    for (auto it = mesh.nodes_begin(); it != mesh.nodes_end(); ++it, ++position) {
        if ((*it)->get_dimension() != dimension) {
            ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                        "Node " + std::to_string(position) + " of the node list has " +
                            std::to_string((*it)->get_dimension()) + " coordinates, the last node " +
                            std::to_string(dimension) + ".",
                        .file = "source/algorithms/meshio", .function = "write_plt_mesh_file");
        }
    }
    // Follows all the checks, so a refused mesh keeps its numbering, and precedes the output,
    // since node lines print the number and element lines the local number. A node with number 10
    // and local number 0 would appear as 10 in its own line and as 0 in an element's; after
    // renumbering both are the same.
    if (renumber) {
        mesh.renumber();
    }

    out << mesh.get_num_nodes() << '\t' << mesh.get_num_elements() << '\t' << dimension << std::endl;
    // Set once, as precision persists between insertions; under both fixed and scientific it means
    // digits after the point.
    out.precision(8);
    for (auto it = mesh.nodes_begin(); it != mesh.nodes_end(); ++it) {
        const NodeT& node = **it;
        out << node.get_number();
        for (const double value : node.get_coords()) {
            out << '\t';
            detail::write_plt_coordinate(out, value);
        }
        // Clears the fixed or scientific flag left by the line's last coordinate, so the caller
        // gets the stream back in default notation.
        out.unsetf(std::ios::floatfield);
        out << std::endl;
    }
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
        const ElementT& element = **it;
        out << element.get_number() << '\t' << element.get_num_nodes();
        for (const NodeTopology* node : element.get_connectivity()) {
            out << '\t' << node->get_local_number();
        }
        out << std::endl;
    }
}

template <class NodeT, class ElementT>
void write_plt_mesh_file(Mesh<NodeT, ElementT>& mesh, const std::string& path, bool renumber) {
    std::ofstream out = detail::open_text_output(path, "write_plt_mesh_file", 394);
    write_plt_mesh(mesh, out, renumber);
    detail::close_text_output(out, path, "write_plt_mesh_file", __LINE__);
}

// Makes one forward pass with nodes before elements, so references can be resolved at once. For
// example, the header "3 1 2" calls for three node lines of an id and two coordinates, then one
// element line.
template <class NodeT, class ElementT>
void read_plt_mesh(Mesh<NodeT, ElementT>& mesh, std::istream& in, const std::string& name) {
    detail::TokenReader reader(in, name, "read_plt_mesh_file");
    const std::uint32_t numNodes = reader.read_uint32("the node count");
    const std::uint32_t numElements = reader.read_uint32("the element count");
    const std::uint32_t dimension = reader.read_uint32("the dimension");
    if (dimension < 1 || dimension > 3) {
        reader.fail(__LINE__, "the dimension is " + std::to_string(dimension) + ", expected 1, 2 or 3.");
    }

    // Keyed by file id, so ids may have gaps or come in any order. It holds only nodes of this
    // input: an element cannot refer to a node that was in the mesh before.
    std::map<std::uint32_t, NodeTopology*> nodesById;
    std::vector<double> coords(dimension);
    for (std::uint32_t i = 0; i < numNodes; ++i) {
        const std::string item = "node line " + std::to_string(i);
        const std::uint32_t id = reader.read_uint32(item + ", the id");
        for (std::uint32_t d = 0; d < dimension; ++d) {
            coords[d] = reader.read_finite_double_naming_line(item + ", coordinate " + std::to_string(d));
        }
        // Tested before add_node, so a repeated id adds no second node and earlier references stay
        // unambiguous.
        if (nodesById.count(id) != 0) {
            reader.fail(__LINE__, item + ": node id " + std::to_string(id) + " is given twice.");
        }
        // coords is passed without std::move because the same vector, with its D entries, is
        // filled again for the next node.
        NodeT* node = mesh.add_node(coords);
        node->set_local_number(i);
        node->set_number(id);
        nodesById.emplace(id, node);
    }

    std::vector<NodeTopology*> connectivity;
    for (std::uint32_t j = 0; j < numElements; ++j) {
        const std::string item = "element line " + std::to_string(j);
        const std::uint32_t id = reader.read_uint32(item + ", the id");
        const std::uint32_t count = reader.read_uint32(item + ", the node count");
        const GeomType type =
            get_type_from_dim_and_num_nodes(static_cast<int>(dimension), static_cast<int>(count));
        // A value-initialized GeomType is the lookup's answer for no match. Testing it here
        // refuses an unsuitable count before any of the line's node ids are read.
        if (type == GeomType{}) {
            detail::refuse_connectivity_size(reader,
                                             item + ": no element type has " + std::to_string(count) +
                                                 " nodes in dimension " + std::to_string(dimension),
                                             __LINE__);
        }
        connectivity.clear();
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t nodeId = reader.read_uint32(item + ", node " + std::to_string(k));
            const auto found = nodesById.find(nodeId);
            if (found == nodesById.end()) {
                reader.fail(__LINE__, item + ", node " + std::to_string(k) + ": node id " +
                                          std::to_string(nodeId) + " is not the id of a node line.");
            }
            connectivity.push_back(found->second);
        }
        // Created once every id on the line has been found, so a bad reference leaves no
        // unfinished element in the mesh. The element's id is stored as given; unlike node ids it
        // serves no lookup here.
        ElementT* element = mesh.add_element();
        element->initialize(type, connectivity, false, false);
        element->set_local_number(j);
        element->set_number(id);
    }
    // Catches a header count that is too small: with M = 2 and three element lines, the third is
    // refused instead of being silently dropped.
    reader.expect_end("text after the last element line");
}

template <class NodeT, class ElementT>
void read_plt_mesh_file(Mesh<NodeT, ElementT>& mesh, const std::string& path) {
    std::ifstream in = detail::open_text_input(path, "read_plt_mesh_file", 120);
    read_plt_mesh(mesh, in, path);
}

// ---- instantiations for the two mesh forms -------------------------------------------------------------

#define ORVIK_INSTANTIATE_MESH_IO_PLT(MeshT)                                                                 \
    template void write_plt_mesh(MeshT& mesh, std::ostream& out, bool renumber);                             \
    template void write_plt_mesh_file(MeshT& mesh, const std::string& path, bool renumber);                  \
    template void read_plt_mesh(MeshT& mesh, std::istream& in, const std::string& name);                     \
    template void read_plt_mesh_file(MeshT& mesh, const std::string& path);

// Explicit instantiation gives other sources these two mesh forms to link against, as the template
// bodies are defined only here.
ORVIK_INSTANTIATE_MESH_IO_PLT(StandardMesh)
ORVIK_INSTANTIATE_MESH_IO_PLT(FMMesh)

#undef ORVIK_INSTANTIATE_MESH_IO_PLT

} // namespace OrvikMesh
