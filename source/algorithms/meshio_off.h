// OFF surface reader: read_off_file appends a triangulated surface in the OFF text format to a mesh as
// nodes and linear triangle (T2D3N) elements. Free function templates over
// Mesh<NodeTopology, ElementTopology> and Mesh<NodeTopology, FMElementTopology>.
//
// Accepted content: a header line (the whole first line, not examined), then, separated by any white
// space, the vertex count V, the face count F and the edge count (read and ignored), V vertices of
// three finite numbers x y z, and F faces, each the vertex count 3 followed by three 0-based vertex indices.
// Colours or other values after a face's indices, and faces of other than three vertices, are not
// supported. Nothing but white space may follow the last face.
//
// Vertex i becomes a node with number and local number i; face j an element with number and local
// number j whose nodes are the face's vertices in file order. Numbering restarts at 0 for every file,
// also when the mesh already holds nodes or elements.
//
// Failures throw OrvikException (file "source/algorithms/meshio", empty class name, function
// "read_off_file"):
//   ERR_COULDNT_OPEN_STREAM      "Cannot find file <path>";
//   ERR_PARAMETER_INVALID_VALUE  a face of other than three vertices ("Connectivity size does not
//                                match expected size for type. File <name>, face j: ...");
//   ERR_GENERAL_PROBLEM_IN_FILE  a malformed or truncated file: a missing header line, a token that is
//                                not a number of the expected kind, a vertex index not below V, text
//                                after the last face; the message names the file and the item.
// The nodes and elements read before a failure stay in the mesh.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "source/algorithms/meshio_text.h"
#include "source/topology/geomtypes.h"
#include "source/topology/mesh.h"

namespace OrvikMesh {

// Appends the OFF surface read from `in` to the mesh; `name` is the file named in messages. See the
// header comment for the content, the numbering and the failures.
template <class NodeT, class ElementT>
void read_off(Mesh<NodeT, ElementT>& mesh, std::istream& in, const std::string& name) {
    detail::TokenReader reader(in, name, "read_off_file");
    reader.read_line("the header line");
    const std::uint32_t numVertices = reader.read_uint32("the vertex count");
    const std::uint32_t numFaces = reader.read_uint32("the face count");
    reader.read_uint32("the edge count");

    std::vector<NodeTopology*> vertices;
    for (std::uint32_t i = 0; i < numVertices; ++i) {
        const std::string item = "vertex " + std::to_string(i);
        std::vector<double> coords(3);
        for (unsigned int d = 0; d < 3; ++d) {
            coords[d] = reader.read_finite_double(item + ", coordinate " + std::to_string(d));
        }
        NodeT* node = mesh.add_node(std::move(coords));
        node->set_local_number(i);
        node->set_number(i);
        vertices.push_back(node);
    }

    std::vector<NodeTopology*> connectivity;
    for (std::uint32_t j = 0; j < numFaces; ++j) {
        const std::string item = "face " + std::to_string(j);
        const std::uint32_t count = reader.read_uint32(item + ", the vertex count");
        if (count != 3) {
            detail::refuse_connectivity_size(
                reader, item + ": " + std::to_string(count) + " vertices, only triangles are supported",
                __LINE__);
        }
        connectivity.clear();
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t index = reader.read_uint32(item + ", vertex index " + std::to_string(k));
            if (index >= vertices.size()) {
                reader.fail(__LINE__, item + ": vertex index " + std::to_string(index) +
                                          " is not below the vertex count " + std::to_string(numVertices) +
                                          ".");
            }
            connectivity.push_back(vertices[index]);
        }
        ElementT* element = mesh.add_element();
        element->initialize(GeomType::T2D3N, connectivity, false, false);
        element->set_local_number(j);
        element->set_number(j);
    }
    reader.expect_end("text after the last face");
}

// Opens the file at path and appends its surface as read_off does. Throws ERR_COULDNT_OPEN_STREAM
// "Cannot find file <path>" when the file cannot be opened.
template <class NodeT, class ElementT>
void read_off_file(Mesh<NodeT, ElementT>& mesh, const std::string& path) {
    std::ifstream in = detail::open_text_input(path, "read_off_file", 238);
    read_off(mesh, in, path);
}

} // namespace OrvikMesh
