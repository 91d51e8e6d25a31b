// Output of a mesh with analysis results as VTK XML unstructured-grid files (namespace OrvikMesh):
// one ".vtu" piece per element domain and a ".pvtu" summary that lists the pieces.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "source/topology/elementtopology.h"
#include "source/topology/nodetopology.h"

// The template below hands the mesh to the writer of the internal header.
#include "source/algorithms/internal/meshiodistributed_vtu.h"

namespace OrvikMesh {

// Where the values of one data array belong.
enum AnalysisDataKind : int {
    NodalData = 0,
    NodalByElementData = 1,
    ElementData = 2,
};

// How one data array is stored.
enum AnalysisDataFormat : int {
    Text = 0,
    OrvikBinary = 1,
};

// The mesh is a Mesh over NodeTopology and ElementTopology or FMElementTopology (StandardMesh,
// FMMesh), read only. Its nodes must be numbered 0..N-1 and its elements 0..M-1 in list order (as
// MeshBase::renumber leaves them), every node must have the coordinate count D (1 to 3) of the first
// node, and every element's nodes must belong to the mesh.
//
// Data arrays: paths.size() arrays; entry a of the other four lists describes array a. Kind
// (AnalysisDataKind) and format (AnalysisDataFormat) codes other than those below make the array be
// skipped silently (not read, no output). numComponents (c) must be at least 1 for every array
// that is read. A text data file is read through ScriptReader: its first token line (after comments
// and directives) is a header whose content is ignored; the rest is read as whitespace-separated
// numbers, without comment processing:
//   NodalData           N records: a node index (integer, not used), then c values; record k is
//                       the node numbered k.
//   NodalByElementData  M records: the element's number (must equal position k), a material number
//                       (integer, not used), then c values for each node of the element in
//                       connectivity order.
//   ElementData         M records of c values; record k is the element numbered k.
// Every field must be a complete number (integers for the integer fields, finite decimals for the
// values), and nothing but white space may follow the last record.
//
// Output: B = baseName, then "_t<timeStep>" when timeStep >= 0, then "_p<part>" when part >= 0.
// With the n domains in ascending id order, piece i (domain d) goes to outputPrefix + B + "_i.vtu"
// and the summary to outputPrefix + B + ".pvtu" (written by vtkXMLPUnstructuredGridWriter together
// with piece 0; it names its pieces by file name without the prefix's directory). The prefix is put
// unchanged in front of the names (a directory ends with its separator). Piece i holds the elements
// of domain d in element-list order (cells converted by get_VTK_cell), their distinct nodes as double
// points (D coordinates, the rest 0), cell data "MaterialNumber" (d for every cell) then the
// ElementData arrays, point data: the NodalData arrays then the NodalByElementData arrays (the mean of
// the values given for a node by the elements of this piece). NodalData and ElementData arrays of 2
// components get a third component 0.0; NodalByElementData arrays keep c components.
// Returns B + ".pvtu" (without the prefix), or "" for a mesh without elements (nothing is read or
// written).
//
// Order of work: the mesh and the data lists are checked before any data file is read; all data
// files are read and every piece is built before any file is written, so a failure there writes
// nothing. Writing removes an existing summary of the same name first, writes
// pieces n-1..1 and last the summary with piece 0; when a write fails, the summary is removed, so no
// summary is left that names a missing or stale piece (pieces already written stay).
//
// Throws OrvikException, empty class name, function "write_analysis_vtu_files":
//   file source/algorithms/meshiodistributed, at the lines given:
//     ERR_GENERAL "Error! Mesh::write_analysis_vtu_files: Something wrong opening <path>" when a text
//       file has no header line (NodalData 501, NodalByElementData 537, ElementData 586) and when a
//       NodalByElementData record names another element than the one at its position (554);
//     ERR_NOT_IMPLEMENTED "Error! Mesh::write_analysis_vtu_files: NodalData OrvikBinary not
//       implementej yet." (520), "... NodalByElementData OrvikBinary not implemented yet." (570),
//       "... ElementData OrvikBinary not implemented yet." (602);
//   file source/algorithms/meshiodistributed_vtu:
//     ERR_GENERAL "Error! Mesh::write_analysis_vtu_files: Malformed data file <path>: <what>" for a
//       text file that ends early, holds a field that is not a number, or holds more records;
//     ERR_PARAMETER_WRONG_SIZE when the five data lists differ in length;
//     ERR_PARAMETER_INVALID_VALUE for a mesh that breaks the numbering, coordinate or membership
//       rules of the mesh, a component count below 1, or two result arrays of one attribute set (point
//       data, cell data with "MaterialNumber") sharing a name;
//     ERR_COULDNT_OPEN_STREAM "Could not create file <path>" when VTK cannot open an output file;
//     ERR_GENERAL "Could not write file <path>" when a write fails otherwise;
//   the script reader's ERR_COULDNT_OPEN_STREAM for a data file that cannot be opened, and
//   get_VTK_cell's errors for elements without a conversion.
template <class MeshT>
std::string
write_analysis_vtu_files(const MeshT& mesh, std::string baseName, const std::vector<int>& dataKinds,
                         const std::vector<int>& dataFormats, const std::vector<int>& numComponents,
                         const std::vector<std::string>& names, const std::vector<std::string>& paths,
                         const std::string& outputPrefix, const int& timeStep, const int& part) {
    detail::AnalysisMeshView view;
    view.nodes.reserve(mesh.get_num_nodes());
    for (const auto& node : mesh.get_nodes()) {
        view.nodes.push_back(node.get());
    }
    view.elements.reserve(mesh.get_num_elements());
    for (const auto& element : mesh.get_elements()) {
        view.elements.push_back(element.get());
    }
    return detail::write_analysis_vtu_files(view, baseName, dataKinds, dataFormats, numComponents, names,
                                            paths, outputPrefix, timeStep, part);
}

} // namespace OrvikMesh
