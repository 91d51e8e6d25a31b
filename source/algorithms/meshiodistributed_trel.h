// Writing a mesh as a native file set (namespace OrvikMesh): write_trel_files in three forms and
// write_trel_files_by_array.
//
// What every function shares:
// Throws OrvikException (file "source/algorithms/meshiodistributed", function write_trel_files, empty
// class): ERR_PARAMETER_INVALID_VALUE for a base name without a file name (empty or ending in a
// slash), before any file is touched, and, with several parts, for an element naming a node that is not in
// the mesh; ERR_GENERAL "Writing this type of data is not supported yet in the write_trel_files
// method: <type name>" (line 355 with one part, 404 with several) when an array of another DataType
// comes to be written.
// std::bad_function_call when an array needs a callback that is empty;
// TRELNativeInterface::MsgException ERR_PARAMETER_WRONG_SIZE for an "Element"/"Nodal" tuple whose
// length differs from the array's component count, and the native writers' failures (an element type
// the native files do not know: ERR_NOT_IMPLEMENTED; a file that cannot be created or written, the
// meta file included: ERR_COULDNT_OPEN_STREAM or ERR_STREAM_ALREADY_CLOSED naming it). The meta file
// is written last, after every companion is complete, and its failure is thrown like any other.
// After a failure no meta file is left at baseName + ".trelx" (an earlier one is removed too), nor an
// orientation or data file; the mesh and group files written so far may remain.
// Memory: every file is written part by part as the parts come; per part one array at a time is
// gathered (flat values for "Element" arrays); the orientation counts are read from the elements as
// they are written, also when the files are written side by side (write_trel_files_by_array).
// Time O(n log n) in the number of nodes and elements, whatever the number of parts.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "source/topology/mesh.h"
#include "source/trel/datacallbacks.h"
#include "trel/source/treldatametadata.h"

// The forwarding templates below call the writer of the internal header.
#include "source/algorithms/internal/meshiodistributed_trel.h"

namespace OrvikMesh {

// Writes the mesh with its orientations, named groups and the caller's data arrays as one native file
// set: baseName + ".trelx" (meta file, analysis "PreAnalysisMeta", one time step, id 0, time 0.0) and
// the companions baseName + ".trelm" (always), ".trelo" (only when some stored orientation has a
// scalar part w other than exactly 1.0), ".trelg" (when the mesh has a node or element group, empty
// ones included) and ".treld" (when dataMeta is not empty). The meta file names its companions by
// their file names alone, so a set may be written into any directory ("out/m") and read back from
// any working directory.
// Parts: P = get_num_partitions(mesh) (the largest node partition id + 1), ids 0..P-1.
// - P = 1: the mesh is renumbered (numbers and local numbers = list positions, nodes then elements;
//   lookup vectors cleared); every node and element goes to part 0.
// - P > 1: part p holds every element with at least one node of partition p and every node of those
//   elements, each in pointer order; their local numbers are set to 0, 1, ... in that order (the
//   last part that holds an object leaves its local number), numbers are not changed. An element
//   whose nodes lie in several partitions is written in each of those parts; nodes that no element
//   uses are in no part. Build the lookup vectors again before using them.
// Per part: node block, element block (connectivity = part-local node positions), orientations (per
// element in block order, its stored quaternions w, x, y, z), group members (the members that lie in
// the part, as part-local positions, flagged as local numbering; node groups in the group's order,
// element groups in pointer order; every group has a record in every part), then the data arrays in
// the order of dataMeta: "Nodal" and "Element" arrays take one elementData tuple per element (also
// "Nodal", which thus holds element values), "NodalByElement" arrays one nodalByElementData list per
// element.
// The second form takes the element values through an ElementDataAppendCallback (any callable
// (int, ElementT*, std::vector<double>&)), which appends each tuple to the array being gathered
// instead of returning a new vector per element and array: same files, same refusals (the tuple's
// length is what the call appended), and no allocation per element.
// The forms with std::function callbacks are instantiated for StandardMesh and FMMesh; the form with
// any append callable wraps it in an ElementDataAppendCallback.
template <class NodeT, class ElementT>
void write_trel_files(Mesh<NodeT, ElementT>& mesh, const std::string& baseName,
                      std::vector<TRELNativeInterface::DataMetaData> dataMeta,
                      std::type_identity_t<ElementDataCallback<ElementT>> elementData,
                      std::type_identity_t<NodalByElementDataCallback<ElementT>> nodalByElementData);

template <class NodeT, class ElementT, class AppendT>
requires std::is_invocable_v < AppendT&, int, ElementT*, std::vector<double>
& > void write_trel_files(Mesh<NodeT, ElementT>& mesh, const std::string& baseName,
                          std::vector<TRELNativeInterface::DataMetaData> dataMeta, AppendT elementData,
                          std::type_identity_t<NodalByElementDataCallback<ElementT>> nodalByElementData) {
    // An empty callback leaves both forms empty: refused where an array needs it, as in the other form.
    detail::write_trel_files_with(mesh, baseName, std::move(dataMeta), ElementDataCallback<ElementT>(),
                                  ElementDataAppendCallback<ElementT>(std::move(elementData)),
                                  std::move(nodalByElementData));
}

// The mesh, orientations and groups alone (no data arrays), as the other forms write them.
template <class NodeT, class ElementT>
void write_trel_files(Mesh<NodeT, ElementT>& mesh, const std::string& baseName);

// The same files with the element values of each "Nodal"/"Element" array of a part appended by one
// call of an ElementArrayAppendCallback, for the part's elements in block order (no call per
// element). Refusals as write_trel_files's, except that the tuples are checked together: when the call
// appended other than (element count) x (component count) values, ERR_PARAMETER_WRONG_SIZE ("The value tuples
// of array <id> ("<name>") hold <m> values; <k> elements of <n> components need <k n>."). Instantiated for
// StandardMesh and FMMesh.
// A one-part set large enough to cut into parts (OrvikPlatform::parts_for: a thread budget above 1 and
// enough elements) has its orientation and data files written each on a thread of its own beside the mesh
// and group files: elementArrays and nodalByElementData are then
// called on that thread, while the mesh is read beside them (they must only read the mesh and what
// nothing else changes). The files are the same, and of several failures the one thrown is the one the
// writing one file after the other meets first (mesh, orientations, groups, data); the group file is
// written only after the mesh and orientation files were.
template <class NodeT, class ElementT>
void write_trel_files_by_array(Mesh<NodeT, ElementT>& mesh, const std::string& baseName,
                               std::vector<TRELNativeInterface::DataMetaData> dataMeta,
                               std::type_identity_t<ElementArrayAppendCallback<ElementT>> elementArrays,
                               std::type_identity_t<NodalByElementDataCallback<ElementT>> nodalByElementData);

} // namespace OrvikMesh
