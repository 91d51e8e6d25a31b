/*
 * Fills an empty mesh with one part of a partitioned file set, in stages that run in a fixed
 * order: nodes, elements, orientations, groups. What ties the stages together is the position of
 * an item in the part's block. The tables `nodes` and `elements` keep the pointers in file order,
 * so that connectivity entries, orientation lists and group members, which are all positions, can
 * be checked against a size and resolved. Ids, partitions and domains go through two narrowing
 * helpers before their item is added. Each later stage indexes what an earlier one built, so the
 * stages cannot be swapped.
 */
#include "source/algorithms/meshio_trel.h"

#include "common/utility/orvikexception.h"
#include "common/utility/stringutils.h"
#include "source/algorithms/internal/meshio.h"
#include "source/topology/geomtypes.h"
#include "source/topology/mesh.h"
#include "trel/source/treldatareader.h"
#include "trel/source/trelgroupreader.h"
#include "trel/source/trelmeshreader.h"
#include "trel/source/trelmetareader.h"
#include "trel/source/treltypes.h"
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace OrvikMesh {

namespace detail {

// A 64-bit id of the file as a 32-bit number; ids outside 0..2^32-1 are refused.
inline std::uint32_t trel_checked_number(std::int64_t id, const std::string& file, const char* kind,
                                         std::size_t position) {
    // Compared in 64 bits, before the narrowing: 4294967295 passes, while 4294967296 would become
    // 0 in the cast below and share its number with another item. The limit is widened to a signed
    // type so that a negative id is not turned into a large unsigned one by the comparison.
    if (id < 0 || id > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) {
        ORVIK_THROW(ERR_GENERAL_PROBLEM_IN_FILE,
                    file + ": " + std::string(kind) + " at position " + std::to_string(position) +
                        " has id " + std::to_string(id) + ", outside the 32-bit numbers of the mesh.",
                    .file = "source/algorithms/meshio", .function = "read_trel_partition");
    }
    return static_cast<std::uint32_t>(id);
}

// A 32-bit partition or domain of the file as a 16-bit value; values outside 0..65535 are refused.
inline std::uint16_t trel_checked_16(std::int32_t value, const std::string& file, const char* kind,
                                     std::size_t position, const char* what) {
    // Tested on the signed value, since the cast alone would hide the error: -1 would become 65535
    // and 65536 would become 0, both of them plausible partitions.
    if (value < 0 || value > 65535) {
        ORVIK_THROW(ERR_GENERAL_PROBLEM_IN_FILE,
                    file + ": " + std::string(kind) + " at position " + std::to_string(position) + " has " +
                        what + " " + std::to_string(value) + ", outside 0..65535.",
                    .file = "source/algorithms/meshio", .function = "read_trel_partition");
    }
    return static_cast<std::uint16_t>(value);
}

} // namespace detail

template <class NodeT, class ElementT>
void read_trel_partition(Mesh<NodeT, ElementT>& mesh, const std::string& metaPath, int partId, int stepId) {
    using namespace TRELNativeInterface;
    // Positions in the part serve below as local numbers and as arguments of get_node and
    // get_element. That holds only when the part's first item is also the mesh's first item.
    if (mesh.get_num_nodes() != 0 || mesh.get_num_elements() != 0) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                    "The mesh to fill with part " + std::to_string(partId) + " of " + metaPath +
                        " is not empty.",
                    .file = "source/algorithms/meshio", .function = "read_trel_partition");
    }

    MetaReader meta;
    meta.read_meta_file(metaPath);

    // Nodes.
    std::shared_ptr<MeshReader> meshReader = meta.get_mesh_reader(stepId);
    // A step without a mesh file is an error, unlike a missing orientation reader further down,
    // which just leaves the elements without orientations.
    if (!meshReader) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                    metaPath + " has no time step " + std::to_string(stepId) + " with a mesh file.",
                    .file = "source/algorithms/meshio", .function = "read_trel_partition");
    }
    const std::string meshFile = meshReader->get_file_path();
    // Position-to-pointer tables for the whole function. They stand outside the blocks below
    // because the element, orientation and group stages still need them after the file buffers are
    // gone.
    std::vector<NodeT*> nodes;
    std::vector<ElementT*> elements;
    {
        // The buffers live in a block of their own, so the raw node data is released before the
        // element data is read.
        std::vector<std::int64_t> ids;
        std::vector<std::int32_t> partitions;
        std::vector<std::vector<double>> coords;
        // Fills parallel arrays: index i of ids, partitions and coords describes the same node,
        // and i becomes its local number.
        meshReader->read_part_nodal(partId, ids, partitions, coords);
        const std::int32_t dimension = meshReader->get_dimension();
        // The dimension belongs to the file, not to a node, so one test covers the block. A part
        // without nodes passes with any dimension, as no coordinates are taken from it.
        if (!ids.empty() && (dimension < 1 || dimension > 3)) {
            ORVIK_THROW(ERR_GENERAL_PROBLEM_IN_FILE,
                        meshFile + ": " + "dimension " + std::to_string(dimension) +
                            "; mesh nodes have 1 to 3 coordinates.",
                        .file = "source/algorithms/meshio", .function = "read_trel_partition");
        }
        nodes.reserve(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // Both conversions come before add_node, so a refused node is not added itself; the
            // nodes before it stay in the mesh.
            const std::uint32_t number = detail::trel_checked_number(ids[i], meshFile, "Node", i);
            const std::uint16_t partition =
                detail::trel_checked_16(partitions[i], meshFile, "Node", i, "partition");
            // The coordinates are handed over as an rvalue, so coords[i] must not be read after
            // this line.
            NodeT* node = mesh.add_node(std::move(coords[i]));
            // The local number is the position and the number is the file's id: id 57 at position
            // 0 gives local number 0 and number 57.
            node->set_local_number(static_cast<std::uint32_t>(i));
            node->set_number(number);
            node->set_partition(partition);
            nodes.push_back(node);
        }
    }

    // Elements.
    {
        std::vector<std::int64_t> ids;
        std::vector<std::int32_t> partitions;
        std::vector<std::int32_t> domains;
        std::vector<ElemGeomType> types;
        std::vector<std::vector<std::int32_t>> connectivities;
        // Parallel arrays again: index i of each describes one element, and connectivities[i]
        // holds positions in the node block, not ids.
        meshReader->read_part_element(partId, ids, partitions, domains, types, connectivities);
        elements.reserve(ids.size());
        // Declared outside the loop and cleared for each element, so that its storage is reused.
        std::vector<NodeTopology*> connectivity;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const std::uint32_t number = detail::trel_checked_number(ids[i], meshFile, "Element", i);
            const std::uint16_t partition =
                detail::trel_checked_16(partitions[i], meshFile, "Element", i, "partition");
            const std::uint16_t domain =
                detail::trel_checked_16(domains[i], meshFile, "Element", i, "domain");
            const auto type = static_cast<GeomType>(convert_elem_geom_type(types[i]));
            // The value-initialized GeomType counts as "no such type". It has to be caught before
            // the element is made, because initialize needs a real type.
            if (type == GeomType{}) {
                ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                            meshFile + ": element at position " + std::to_string(i) + " has type " +
                                std::to_string(static_cast<std::int32_t>(types[i])) +
                                ", which the mesh library does not have.",
                            .file = "source/algorithms/meshio", .function = "read_trel_partition");
            }
            connectivity.clear();
            for (const std::int32_t k : connectivities[i]) {
                // Entries are positions, so the node with id 57 at position 0 is named by 0. With
                // 8 nodes, 0 to 7 pass and 8 is refused. The sign is tested before the cast to an
                // unsigned type.
                if (k < 0 || static_cast<std::size_t>(k) >= nodes.size()) {
                    ORVIK_THROW(ERR_GENERAL_PROBLEM_IN_FILE,
                                meshFile + ": " + "element at position " + std::to_string(i) +
                                    " names node " + std::to_string(k) + "; part " + std::to_string(partId) +
                                    " has " + std::to_string(nodes.size()) + " nodes.",
                                .file = "source/algorithms/meshio", .function = "read_trel_partition");
                }
                connectivity.push_back(nodes[static_cast<std::size_t>(k)]);
            }
            // Added only once the numbers, the type and the whole connectivity have passed, so a
            // refused element leaves no half-filled entry in the mesh.
            ElementT* element = mesh.add_element();
            element->initialize(type, connectivity, false, false);
            // The orientation stage uses this number as its index into the lists read from the
            // file, so it has to stay the position.
            element->set_local_number(static_cast<std::uint32_t>(i));
            element->set_number(number);
            element->set_partition(partition);
            element->set_domain(domain);
            elements.push_back(element);
        }
    }
    meshReader->close();

    // Orientations, always from time step 0.
    if (std::shared_ptr<DataReader> orientReader = meta.get_orient_reader(0)) {
        const std::string orientFile = orientReader->get_file_path();
        std::vector<std::vector<std::array<double, 4>>> quaternions;
        // The result is indexed by element position, then by entry within the element; an entry is
        // the four numbers of one quaternion.
        orientReader->read_part_orientation_data(partId, 0, quaternions);
        // Lists and elements are matched by position alone. Equal counts are what keeps the index
        // in the loop below in range.
        if (quaternions.size() != elements.size()) {
            ORVIK_THROW(ERR_GENERAL_PROBLEM_IN_FILE,
                        orientFile + ": " + "part " + std::to_string(partId) + " has orientations for " +
                            std::to_string(quaternions.size()) + " elements; the mesh file has " +
                            std::to_string(elements.size()) + ".",
                        .file = "source/algorithms/meshio", .function = "read_trel_partition");
        }
        for (ElementT* element : elements) {
            const auto& list = quaternions[element->get_local_number()];
            // Skipped before the allocation, because a list of size 0 would take the per-node form
            // there.
            if (list.empty()) {
                continue;
            }
            // Bounds the copy loop below: an element with 8 nodes takes up to 8 entries, and a
            // ninth would be written past the per-node orientations.
            if (list.size() > element->get_num_nodes()) {
                ORVIK_THROW(ERR_GENERAL_PROBLEM_IN_FILE,
                            orientFile + ": " + "element at position " +
                                std::to_string(element->get_local_number()) + " has " +
                                std::to_string(list.size()) + " orientations and " +
                                std::to_string(element->get_num_nodes()) + " nodes.",
                            .file = "source/algorithms/meshio", .function = "read_trel_partition");
            }
            // For an element with 4 nodes, 1 entry asks for the single form and 4 entries for one
            // orientation per node. With 3 entries the per-node form is made too, and the loop
            // sets orientations 0 to 2.
            element->allocate_orientations(list.size() == 1);
            auto& orientations = element->get_orientations();
            for (std::size_t j = 0; j < list.size(); ++j) {
                orientations[j].set_quaternion(list[j][0], list[j][1], list[j][2], list[j][3]);
            }
        }
        orientReader->close();
    }

    // Groups, from the group files of the requested step, in the meta file's directory.
    const std::vector<std::string> groupFiles = meta.get_group_files(stepId);
    // Leaves the function early, so a step added after the groups would not run for a set without
    // group files.
    if (groupFiles.empty()) {
        return;
    }
    // Has to come after the last add_node and add_element and before get_node and get_element are
    // used below, so that the lookup covers the whole part.
    mesh.build_vectors();
    std::vector<std::string> nodeGroups;
    std::vector<std::string> elementGroups;
    // Reused for all groups of all files; the loops rely on each read replacing the contents.
    std::vector<std::uint64_t> members;
    for (const std::string& name : groupFiles) {
        const std::string groupFile = meta.get_directory() + "/" + name;
        GroupReader reader;
        reader.open(groupFile);
        reader.get_group_names(nodeGroups, elementGroups);
        for (const std::string& group : nodeGroups) {
            // The group is added before its members are read, so a group with an empty member list
            // in this part still exists by name.
            mesh.add_node_group(group);
            // Set by the reader. Starting from false means that members count as positions only
            // when the reader says so.
            bool localNumbering = false;
            reader.read_part_node_group(partId, group, members, localNumbering);
            if (!localNumbering) {
                // The text is the same for node and element groups; the fixed line number tells
                // the two cases apart.
                ORVIK_THROW(OrvikErrorCode::ERR_GENERAL,
                            "Reading group info that uses global numbering has not been implemented yet.",
                            .file = "source/algorithms/meshio", .function = "read_trel_partition",
                            .line = 367);
            }
            for (const std::uint64_t id : members) {
                // Tested in 64 bits, before the cast to 32 bits below: 4294967296 would otherwise
                // become 0 and put the first node into the group.
                if (id >= nodes.size()) {
                    ORVIK_THROW(ERR_GENERAL_PROBLEM_IN_FILE,
                                groupFile + ": " + "node group " + quote_word(group) + " of part " +
                                    std::to_string(partId) + " names node " + std::to_string(id) +
                                    "; the part has " + std::to_string(nodes.size()) + " nodes.",
                                .file = "source/algorithms/meshio", .function = "read_trel_partition");
                }
                mesh.add_node_to_group(group, mesh.get_node(static_cast<std::uint32_t>(id)));
            }
        }
        // Same steps as for the node groups, with members taken as positions in the element block.
        for (const std::string& group : elementGroups) {
            mesh.add_element_group(group);
            bool localNumbering = false;
            reader.read_part_elem_group(partId, group, members, localNumbering);
            if (!localNumbering) {
                ORVIK_THROW(OrvikErrorCode::ERR_GENERAL,
                            "Reading group info that uses global numbering has not been implemented yet.",
                            .file = "source/algorithms/meshio", .function = "read_trel_partition",
                            .line = 380);
            }
            for (const std::uint64_t id : members) {
                if (id >= elements.size()) {
                    ORVIK_THROW(ERR_GENERAL_PROBLEM_IN_FILE,
                                groupFile + ": " + "element group " + quote_word(group) + " of part " +
                                    std::to_string(partId) + " names element " + std::to_string(id) +
                                    "; the part has " + std::to_string(elements.size()) + " elements.",
                                .file = "source/algorithms/meshio", .function = "read_trel_partition");
                }
                mesh.add_element_to_group(group, mesh.get_element(static_cast<std::uint32_t>(id)));
            }
        }
        reader.close();
    }
}

// ---- instantiations for the two mesh forms -------------------------------------------------------------

#define ORVIK_INSTANTIATE_MESH_IO_TREL(MeshT)                                                                \
    template void read_trel_partition(MeshT& mesh, const std::string& metaPath, int partId, int stepId);

// The template's body is in this source file, so code elsewhere can link only against the forms
// listed here. A further mesh form needs its own line.
ORVIK_INSTANTIATE_MESH_IO_TREL(StandardMesh)
ORVIK_INSTANTIATE_MESH_IO_TREL(FMMesh)

#undef ORVIK_INSTANTIATE_MESH_IO_TREL

} // namespace OrvikMesh
