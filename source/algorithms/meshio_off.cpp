/*
 * Turns OFF text into nodes and triangle elements in one forward pass over the stream.
 * read_off_file opens the file and hands the stream to read_off, which takes its tokens through a
 * detail::TokenReader. The vertices come first and their node pointers are kept in a local list;
 * faces then pick their nodes from that list, so an index can reach only vertices of the same
 * input, not nodes the mesh held before. Nodes and elements enter the mesh as they are read, with
 * no rollback.
 */
#include "source/algorithms/meshio_off.h"

#include "source/algorithms/internal/meshio.h"
#include "source/topology/geomtypes.h"
#include "source/topology/mesh.h"
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace OrvikMesh {

template <class NodeT, class ElementT>
void read_off(Mesh<NodeT, ElementT>& mesh, std::istream& in, const std::string& name) {
    detail::TokenReader reader(in, name, "read_off_file");
    reader.read_line("the header line");
    const std::uint32_t numVertices = reader.read_uint32("the vertex count");
    const std::uint32_t numFaces = reader.read_uint32("the face count");
    reader.read_uint32("the edge count");

    // Grows with the vertices really read instead of being sized from numVertices, so a count
    // larger than the content ends in a read failure and not in one large allocation.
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
            // The vertex loop has completed, so the size equals V: with V = 4, index 3 is accepted
            // and index 4 refused.
            if (index >= vertices.size()) {
                reader.fail(__LINE__, item + ": vertex index " + std::to_string(index) +
                                          " is not below the vertex count " + std::to_string(numVertices) +
                                          ".");
            }
            connectivity.push_back(vertices[index]);
        }
        // Added only after its three indices have been resolved, so a refused face leaves no
        // half-built element behind.
        ElementT* element = mesh.add_element();
        element->initialize(GeomType::T2D3N, connectivity, false, false);
        element->set_local_number(j);
        element->set_number(j);
    }
    reader.expect_end("text after the last face");
}

template <class NodeT, class ElementT>
void read_off_file(Mesh<NodeT, ElementT>& mesh, const std::string& path) {
    std::ifstream in = detail::open_text_input(path, "read_off_file", 238);
    read_off(mesh, in, path);
}

// ---- instantiations for the two mesh forms -------------------------------------------------------------

#define ORVIK_INSTANTIATE_MESH_IO_OFF(MeshT)                                                                 \
    template void read_off(MeshT& mesh, std::istream& in, const std::string& name);                          \
    template void read_off_file(MeshT& mesh, const std::string& path);

// The template bodies live in this source file, so other sources can link only against the mesh
// forms instantiated here; a further form needs its own line.
ORVIK_INSTANTIATE_MESH_IO_OFF(StandardMesh)
ORVIK_INSTANTIATE_MESH_IO_OFF(FMMesh)

#undef ORVIK_INSTANTIATE_MESH_IO_OFF

} // namespace OrvikMesh
