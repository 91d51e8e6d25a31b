/*
 * Writes a mesh as Abaqus text in two passes, the first of which only sorts and checks. That pass
 * renumbers the mesh, groups its elements by Abaqus type, fetches each type's keyword and node
 * order, and refuses orders or element groups that do not fit. The second pass prints nodes,
 * elements and sets from the tables gathered before, so a refused mesh leaves no partial text in
 * the stream. The ids in all three blocks come from the numbers given at the start, which must not
 * change in between.
 */
#include "source/algorithms/internal/meshio_abaqus.h"

#include "source/algorithms/internal/meshio.h"
#include "source/topology/geomtypes.h"
#include "source/topology/mesh.h"
#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace OrvikMesh {

namespace detail {

// One element-set block: "\n*ELSET, ELSET=<name>", then the ids eight per line, separated by ",\t"
// within a line, a full line ending with "," before its line break, the last line without a comma.
void write_Abaqus_element_set(std::ostream& out, const std::string& name,
                              const std::vector<std::uint64_t>& ids) {
    // An empty id list leaves just the header line. With ten ids, the separator before the ninth
    // (k = 8) is a comma and a line break, so eight stand on the first line and two on the second,
    // with nothing after the tenth.
    out << '\n' << "*ELSET, ELSET=" << name;
    for (std::size_t k = 0; k < ids.size(); ++k) {
        if (k % 8 == 0) {
            out << (k == 0 ? "\n" : ",\n");
        } else {
            out << ",\t";
        }
        out << ids[k];
    }
}

} // namespace detail

template <class NodeT, class ElementT>
void write_Abaqus(Mesh<NodeT, ElementT>& mesh, std::ostream& out) {
    // Connectivity and set members are written through the numbers of the nodes and elements, so
    // these must be in list order before anything is printed. The renumbering stays even if a
    // check below throws.
    mesh.renumber();

    std::map<AbaqusElementType, std::set<ElementT*>> elementsByType;
    // Holds the addresses of the mesh's own elements, for checking the group members further down.
    std::set<const ElementT*> inMesh;
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
        elementsByType[get_Abaqus_element_type((*it)->get_type())].insert(it->get());
        inMesh.insert(it->get());
    }
    std::map<AbaqusElementType, std::string> keywords;
    // Keyed by the mesh's own type rather than the Abaqus type, because elements of different
    // types may share one Abaqus type and still need their own node order. Each order is fetched
    // once, at the first element of its type.
    std::map<GeomType, std::vector<unsigned int>> permutations;
    for (const auto& [abaqusType, elements] : elementsByType) {
        keywords[abaqusType] = get_Abaqus_element_type_string(abaqusType);
        for (const ElementT* element : elements) {
            auto found = permutations.find(element->get_type());
            if (found == permutations.end()) {
                found = permutations.emplace(element->get_type(), get_Abaqus_permutation(element->get_type()))
                            .first;
            }
            const std::vector<unsigned int>& order = found->second;
            // The order needs an entry for each node, and each entry used must be a valid index
            // into the element's nodes. For a four-node element, {0, 1, 2} is too short and {0, 1,
            // 2, 4} points past the last node; both are refused. Entries beyond the node count are
            // ignored.
            bool fits = order.size() >= element->get_num_nodes();
            for (std::size_t k = 0; fits && k < element->get_num_nodes(); ++k) {
                fits = order[k] < element->get_num_nodes();
            }
            if (!fits) {
                ORVIK_THROW(OrvikErrorCode::ERR_LOGIC_GENERAL,
                            "The Abaqus node order of type " + geom_type_to_string(element->get_type()) +
                                " does not fit element " + std::to_string(element->get_number()) + ".",
                            .file = "source/algorithms/meshio", .function = "write_Abaqus_file");
            }
        }
    }
    for (auto group = mesh.element_groups_begin(); group != mesh.element_groups_end(); ++group) {
        for (const ElementT* element : group->second) {
            // An element outside the mesh was not renumbered, so its number could coincide with
            // that of another element and put the wrong id in the set.
            if (inMesh.count(element) == 0) {
                ORVIK_THROW(OrvikErrorCode::ERR_LOGIC_GENERAL,
                            "Element group " + group->first + " holds an element that is not in the mesh.",
                            .file = "source/algorithms/meshio", .function = "write_Abaqus_file");
            }
        }
    }

    out << "*NODE";
    for (auto it = mesh.nodes_begin(); it != mesh.nodes_end(); ++it) {
        const NodeT& node = **it;
        out << '\n' << static_cast<std::uint64_t>(node.get_number()) + 1;
        for (unsigned int d = 0; d < 3; ++d) {
            out << ",\t";
            // The dimension is tested first, so a coordinate the node does not have is never asked
            // for: a two-dimensional node gets "0.0" as its third value.
            if (d >= node.get_dimension() || node.get_coord(d) == 0.0) {
                out << "0.0";
            } else {
                out << node.get_coord(d);
            }
        }
    }
    for (const auto& [abaqusType, elements] : elementsByType) {
        out << '\n' << "*Element, TYPE=" << keywords.at(abaqusType);
        for (const ElementT* element : elements) {
            const std::vector<unsigned int>& order = permutations.at(element->get_type());
            out << '\n' << static_cast<std::uint64_t>(element->get_number()) + 1;
            for (std::size_t k = 0; k < element->get_num_nodes(); ++k) {
                // Position k in the file takes the node at index order[k] of the element's list.
                // The sum is made in 64 bits, so the largest 32-bit number would not wrap to 0.
                out << ",\t" << element->get_connectivity()[order[k]]->get_number() + std::uint64_t{1};
            }
        }
    }
    for (auto group = mesh.element_groups_begin(); group != mesh.element_groups_end(); ++group) {
        std::vector<std::uint64_t> ids;
        for (const ElementT* element : group->second) {
            ids.push_back(static_cast<std::uint64_t>(element->get_number()) + 1);
        }
        detail::write_Abaqus_element_set(out, group->first, ids);
    }
    // Pushes buffered text out now, so that a failed write shows in the stream's state before the
    // caller looks at it.
    out.flush();
}

template <class NodeT, class ElementT>
void write_Abaqus_file(Mesh<NodeT, ElementT>& mesh, const std::string& path) {
    std::ofstream out = detail::open_text_output(path, "write_Abaqus_file", __LINE__);
    write_Abaqus(mesh, out);
    detail::close_text_output(out, path, "write_Abaqus_file", __LINE__);
}

// ---- instantiations for the two mesh forms -------------------------------------------------------------

#define ORVIK_INSTANTIATE_MESH_IO_ABAQUS(MeshT)                                                              \
    template void write_Abaqus(MeshT& mesh, std::ostream& out);                                              \
    template void write_Abaqus_file(MeshT& mesh, const std::string& path);

// The template bodies are visible only in this source file, so a further mesh form needs its own
// line here or its callers will not link.
ORVIK_INSTANTIATE_MESH_IO_ABAQUS(StandardMesh)
ORVIK_INSTANTIATE_MESH_IO_ABAQUS(FMMesh)

#undef ORVIK_INSTANTIATE_MESH_IO_ABAQUS

} // namespace OrvikMesh
