// Abaqus input writer: write_Abaqus_file writes a mesh as the mesh part of an Abaqus input file: a node
// block, one element block per Abaqus element type and one element-set block per named element group.
// Free function templates over Mesh<NodeTopology, ElementTopology> and
// Mesh<NodeTopology, FMElementTopology>.
//
// The writer renumbers the mesh first (numbers and local numbers 0, 1, ... in list order, nodes, then
// elements; a lasting side effect) and writes 1-based ids: number + 1. Every line but the first starts
// with its line break, so the text does not end with one:
//   *NODE
//   <id>,\t<x>,\t<y>,\t<z>                     per node in list order; a coordinate that is exactly
//                                             zero (either sign) is "0.0", others use the stream's
//                                             default formatting; missing coordinates are ",\t0.0"
//   *Element, TYPE=<keyword>                  per Abaqus element type present, in enumeration order
//   <id>,\t<node id>,\t...                    per element of the type, in address order, its nodes in
//                                             the type's Abaqus node order
//   *ELSET, ELSET=<name>                      per named element group, in name order
//   <id>,\t<id>, ... eight per line           members in address order; a full line ends with ","
//
// The element types' Abaqus names and node orders are not defined in this system: every call of
// get_Abaqus_element_type, get_Abaqus_element_type_string and get_Abaqus_permutation throws
// ERR_NOT_IMPLEMENTED "TODO". A mesh with an element therefore fails with that exception after the
// file has been created empty and the mesh renumbered; a mesh without elements is written completely.
//
// Failures throw OrvikException (file "source/algorithms/meshio", empty class name, function
// "write_Abaqus_file", unless passed through from the element-type tables):
//   ERR_COULDNT_OPEN_STREAM  "Could not create file <path>" (the mesh untouched);
//   ERR_NOT_IMPLEMENTED      "TODO" from the element-type tables;
//   ERR_LOGIC_GENERAL        an element group holding an element that is not in the mesh, or an Abaqus
//                            node order shorter than an element's node list (nothing written);
//   ERR_GENERAL              "Writing file <path> failed." when the written stream fails.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "source/algorithms/meshio_text.h"
#include "source/topology/geomtypes.h"
#include "source/topology/mesh.h"

namespace OrvikMesh {

namespace detail {

// One element-set block: "\n*ELSET, ELSET=<name>", then the ids eight per line, separated by ",\t"
// within a line, a full line ending with "," before its line break, the last line without a comma.
inline void write_Abaqus_element_set(std::ostream& out, const std::string& name,
                                     const std::vector<std::uint64_t>& ids) {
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

// Renumbers the mesh and writes it in Abaqus form to `out` (see the header comment). Every check is
// made before the first character is written.
template <class NodeT, class ElementT>
void write_Abaqus(Mesh<NodeT, ElementT>& mesh, std::ostream& out) {
    mesh.renumber();

    std::map<AbaqusElementType, std::set<ElementT*>> elementsByType;
    std::set<const ElementT*> inMesh;
    for (auto it = mesh.elements_begin(); it != mesh.elements_end(); ++it) {
        elementsByType[get_Abaqus_element_type((*it)->get_type())].insert(it->get());
        inMesh.insert(it->get());
    }
    std::map<AbaqusElementType, std::string> keywords;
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
    out.flush();
}

// Creates or truncates the file at path and writes the mesh as write_Abaqus does. Throws
// ERR_COULDNT_OPEN_STREAM "Could not create file <path>" when it cannot be created.
template <class NodeT, class ElementT>
void write_Abaqus_file(Mesh<NodeT, ElementT>& mesh, const std::string& path) {
    std::ofstream out = detail::open_text_output(path, "write_Abaqus_file", __LINE__);
    write_Abaqus(mesh, out);
    detail::close_text_output(out, path, "write_Abaqus_file", __LINE__);
}

} // namespace OrvikMesh
