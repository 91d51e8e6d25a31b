// Reading one part of a native file set into a mesh (namespace OrvikMesh); the set is written by
// write_trel_files (meshiodistributed_trel.h).
#pragma once

#include <string>

#include "source/topology/mesh.h"

namespace OrvikMesh {

// read_trel_partition(mesh, metaPath, partId, stepId)
//   Fills an empty mesh (no nodes, no elements) with part partId of the set described by the meta file
//   at metaPath (.trelx): the nodes and elements of the part from the mesh file of time step stepId,
//   the element orientations from the orientation file of time step 0 (whatever step is asked for),
//   and the node and element groups of the part from the group files of step stepId. Companion files
//   are looked up in the meta file's directory, group files included, so the set reads the same from
//   any working directory.
//   The mesh gets: nodes in block order with number = id, partition, coordinates and local number =
//   position in the part's node block; elements in block order with number, partition, domain, type
//   and connectivity (entry k of an element's node list in the file is the node at position k of the
//   part's node block), local number = position; orientations: one when the element's stored list has
//   one entry, one per node otherwise (a shorter list leaves the rest at the identity), none for an
//   empty list; groups: every group name of the file, with the part's members. The lookup vectors are
//   built when the step has group files.
//   Instantiated for Mesh over NodeTopology with ElementTopology and with FMElementTopology (tow values
//   stay 0; the set keeps them as data arrays).
//   Throws OrvikException (file "source/algorithms/meshio", function read_trel_partition, empty class):
//     ERR_PARAMETER_INVALID_VALUE: the mesh is not empty; the meta file has no step stepId; an element
//       type that the mesh library does not have (Q3D4N, Q3D8N, DEF*), naming the element.
//     ERR_GENERAL_PROBLEM_IN_FILE, naming the file and the item: an id outside 0..2^32-1, a partition
//       or domain outside 0..65535, a dimension outside 1..3 with nodes present, a connectivity entry
//       outside the part's node block, an orientation list whose length differs from the part's
//       element count, an element with more orientations than nodes, a group member that is not a
//       position in the part's node (element) block.
//     ERR_GENERAL "Reading group info that uses global numbering has not been implemented yet." (line
//       367 for a node group, 380 for an element group) for a group whose members are not stored as
//       local numbers.
//   and TRELNativeInterface::MsgException for what the native readers refuse (missing or malformed
//   files, a part that is not in a file, a group without a record for the part). Nothing is undone:
//   after a failure the mesh keeps what was added.
template <class NodeT, class ElementT>
void read_trel_partition(Mesh<NodeT, ElementT>& mesh, const std::string& metaPath, int partId, int stepId);

} // namespace OrvikMesh
