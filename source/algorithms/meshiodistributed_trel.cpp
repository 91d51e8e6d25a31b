#include "source/algorithms/meshiodistributed_trel.h"

#include "common/platform/parallel.h"
#include "common/platform/sidetask.h"
#include "common/utility/orvikexception.h"
#include "source/topology/mesh.h"
#include "source/trel/datacallbacks.h"
#include "source/trel/trelnativelibinterface.h"
#include "trel/source/treldatametadata.h"
#include "trel/source/trelexception.h"
#include "trel/source/trelmetawriter.h"
#include "trel/source/treltypes.h"
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

namespace OrvikMesh {

namespace detail {

// The file-name part of a path (text after the last '/' or '\\').
inline std::string trel_file_name(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether an orientation has a scalar part other than exactly 1.0 (NaN included).
template <class ElementT>
bool has_non_identity_orientation(const ElementT& element) {
    for (const auto& orientation : element.get_orientations()) {
        if (!(orientation.get_quaternion()[0] == 1.0)) {
            return true;
        }
    }
    return false;
}

// Asks for the memory of an element some places ahead of a pass over a part's elements in block order,
// so that the pass waits for several elements at once instead of one after another: the elements
// of a large mesh lie far apart and are not in the caches.
constexpr std::size_t kElementLookahead = 16;

template <class ElementT>
void prefetch_element(const std::vector<ElementT*>& elements, std::size_t k) {
    if (k < elements.size()) {
        const char* object = reinterpret_cast<const char*>(elements[k]);
        for (std::size_t offset = 0; offset < sizeof(ElementT); offset += 64) {
            __builtin_prefetch(object + offset);
        }
        __builtin_prefetch(object + sizeof(ElementT) - 1);
    }
}

// What the writers of one set need while the parts are written.
template <class ElementT>
struct TrelSetWriters {
    std::shared_ptr<TRELNativeInterface::MeshWriter> mesh;
    std::shared_ptr<TRELNativeInterface::DataWriter> orientation;
    std::shared_ptr<TRELNativeInterface::GroupWriter> groups;
    std::shared_ptr<TRELNativeInterface::DataWriter> data;
    std::vector<TRELNativeInterface::DataMetaData> dataMeta;
    ElementDataCallback<ElementT> elementData;
    ElementDataAppendCallback<ElementT> elementDataAppend; // used instead of elementData when set
    ElementArrayAppendCallback<ElementT> elementArrays;    // used instead of both when set
    NodalByElementDataCallback<ElementT> nodalByElementData;
};

// The orientations of one part; elements[k] is the element of local number k. The counts are read from
// the elements as they are written (no list of them is kept). inStretches: the block is put together in
// stretches of kTrelOrientationStretch elements side by side, the same bytes.
template <class ElementT>
void write_trel_part_orientations(TrelSetWriters<ElementT>& writers, int partId,
                                  const std::vector<ElementT*>& elements, bool inStretches = false) {
    if (!writers.orientation) {
        return;
    }
    const auto count_of_element = [](const ElementT& element) {
        const std::size_t n = element.get_orientations().size();
        return static_cast<std::int32_t>(
            std::min<std::size_t>(n, static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())));
    };
    // The element ahead, then the quaternions of one nearer (whose element has arrived by now), then
    // the quaternions of element k.
    const auto quaternions_of = [&elements, &count_of_element](std::size_t k, double* out) {
        prefetch_element(elements, k + kElementLookahead);
        if (k + kElementLookahead / 2 < elements.size()) {
            const auto& ahead = elements[k + kElementLookahead / 2]->get_orientations();
            if (!ahead.empty()) {
                const char* first = reinterpret_cast<const char*>(ahead.data());
                const char* last = reinterpret_cast<const char*>(ahead.data() + ahead.size()) - 1;
                for (const char* line = first; line <= last; line += 64) {
                    __builtin_prefetch(line);
                }
                __builtin_prefetch(last);
            }
        }
        const auto& orientations = elements[k]->get_orientations();
        const auto n = static_cast<std::size_t>(count_of_element(*elements[k]));
        for (std::size_t j = 0; j < n; ++j) {
            const std::array<double, 4> q = orientations[j].get_quaternion();
            out[0] = q[0];
            out[1] = q[1];
            out[2] = q[2];
            out[3] = q[3];
            out += 4;
        }
    };
    if (inStretches) {
        // Each element's count is asked for on one thread at a time, in order within a stretch: the
        // elements ahead are fetched meanwhile.
        writers.orientation->write_part_orientation_data(
            partId, 0, elements.size(),
            [&elements, &count_of_element](std::size_t k) {
                prefetch_element(elements, k + kElementLookahead);
                return count_of_element(*elements[k]);
            },
            quaternions_of, kTrelOrientationStretch);
        return;
    }
    // The checking pass asks for each element in turn: the elements ahead are fetched meanwhile.
    std::size_t checked = 0;
    const auto count_of = [&](std::size_t k) {
        if (k >= checked) {
            prefetch_element(elements, k + kElementLookahead);
            checked = k + 1;
        }
        return count_of_element(*elements[k]);
    };
    writers.orientation->write_part_orientation_data(partId, 0, elements.size(), count_of, quaternions_of);
}

// The data arrays of one part, in descriptor order. values holds the values of one "Nodal"/"Element"
// array at a time (its memory is the caller's).
template <class ElementT>
void write_trel_part_data(TrelSetWriters<ElementT>& writers, int partId,
                          const std::vector<ElementT*>& elements, int unsupportedLine,
                          std::vector<double>& values) {
    using TRELNativeInterface::DataType;
    for (const auto& meta : writers.dataMeta) {
        switch (meta.type) {
        case DataType::Nodal:
        case DataType::Element: {
            const auto n = static_cast<std::size_t>(std::max(meta.numComponents, 0));
            values.clear();
            values.reserve(elements.size() * n);
            const auto check_size = [&](std::size_t k, std::size_t size) {
                if (size != n) {
                    TREL_THROW(ERR_PARAMETER_WRONG_SIZE,
                               "The value tuple of element " + std::to_string(elements[k]->get_number()) +
                                   " has " + std::to_string(size) + " values; array " +
                                   std::to_string(meta.id) + " (\"" + meta.name + "\") has " +
                                   std::to_string(n) + " components.",
                               .file = "source/algorithms/meshiodistributed", .function = "write_trel_files");
                }
            };
            if (writers.elementArrays) {
                writers.elementArrays(meta.id, elements, values);
                if (values.size() != elements.size() * n) {
                    TREL_THROW(ERR_PARAMETER_WRONG_SIZE,
                               "The value tuples of array " + std::to_string(meta.id) + " (\"" + meta.name +
                                   "\") hold " + std::to_string(values.size()) + " values; " +
                                   std::to_string(elements.size()) + " elements of " + std::to_string(n) +
                                   " components need " + std::to_string(elements.size() * n) + ".",
                               .file = "source/algorithms/meshiodistributed", .function = "write_trel_files");
                }
            } else if (writers.elementDataAppend) {
                for (std::size_t k = 0; k < elements.size(); ++k) {
                    prefetch_element(elements, k + kElementLookahead);
                    const std::size_t before = values.size();
                    writers.elementDataAppend(meta.id, elements[k], values);
                    check_size(k, values.size() - before);
                }
            } else {
                for (std::size_t k = 0; k < elements.size(); ++k) {
                    const std::vector<double> tuple = writers.elementData(meta.id, elements[k]);
                    check_size(k, tuple.size());
                    values.insert(values.end(), tuple.begin(), tuple.end());
                }
            }
            writers.data->write_part_unique_data(partId, meta.id, static_cast<int>(elements.size()),
                                                 values.data());
            break;
        }
        case DataType::NodalByElement: {
            std::vector<std::vector<std::vector<double>>> values;
            values.reserve(elements.size());
            for (ElementT* element : elements) {
                values.push_back(writers.nodalByElementData(meta.id, element));
            }
            writers.data->write_part_by_elem_data(partId, meta.id, values);
            break;
        }
        default: {
            const auto names = TRELNativeInterface::get_data_type_name_map();
            const auto found = names.find(meta.type);
            ORVIK_THROW(OrvikErrorCode::ERR_GENERAL,
                        "Writing this type of data is not supported yet in the write_trel_files method: " +
                            (found != names.end() ? found->second : std::string()),
                        .file = "source/algorithms/meshiodistributed", .function = "write_trel_files",
                        .line = unsupportedLine);
        }
        }
    }
}

// The group records of one part. nodes[k] and elements[k] are the part's objects of local number k;
// a group member belongs to the part exactly when it stands at its local number there.
template <class MeshT>
void write_trel_part_groups(MeshT& mesh, TRELNativeInterface::GroupWriter& writer, int partId,
                            const std::vector<typename MeshT::NodeType*>& nodes,
                            const std::vector<typename MeshT::ElementType*>& elements) {
    std::vector<std::uint64_t> ids;
    ids.reserve(nodes.size());
    for (const auto& name : mesh.get_node_group_names()) {
        for (const auto* node : mesh.get_node_group(name)) {
            const std::uint32_t k = node->get_local_number();
            if (k < nodes.size() && nodes[k] == node) {
                ids.push_back(k);
            }
        }
        writer.write_part_node_group(partId, name, ids, true);
        ids.clear();
    }
    ids.reserve(elements.size());
    for (const auto& name : mesh.get_element_group_names()) {
        for (const auto* element : mesh.get_element_group(name)) {
            const std::uint32_t k = element->get_local_number();
            if (k < elements.size() && elements[k] == element) {
                ids.push_back(k);
            }
        }
        writer.write_part_elem_group(partId, name, ids, true);
        ids.clear();
    }
}

// Per part: the elements with a node of that partition and the nodes of those elements, each sorted
// by pointer. Nodes are located through their list position, kept in their local numbers meanwhile;
// the positions of every element's nodes are read once and kept in one flat list.
template <class MeshT>
void collect_trel_parts(MeshT& mesh, int numParts,
                        std::vector<std::vector<typename MeshT::NodeType*>>& partNodes,
                        std::vector<std::vector<typename MeshT::ElementType*>>& partElements) {
    using NodeT = typename MeshT::NodeType;
    using ElementT = typename MeshT::ElementType;
    std::vector<NodeT*> byPosition;
    byPosition.reserve(mesh.get_num_nodes());
    for (auto& node : mesh.get_nodes()) {
        node->set_local_number(static_cast<std::uint32_t>(byPosition.size()));
        byPosition.push_back(node.get());
    }
    const auto position_of = [&](const NodeTopology* node) {
        const std::uint32_t k = node->get_local_number();
        if (k >= byPosition.size() || byPosition[k] != node) {
            ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                        "An element names a node that is not in the mesh; the set cannot be written.",
                        .file = "source/algorithms/meshiodistributed", .function = "write_trel_files");
        }
        return k;
    };

    // Element e (list position) has the nodes positions[offsets[e] .. offsets[e + 1]).
    std::vector<ElementT*> elementAt;
    elementAt.reserve(mesh.get_num_elements());
    std::vector<std::size_t> offsets;
    offsets.reserve(mesh.get_num_elements() + 1);
    offsets.push_back(0);
    std::vector<std::uint32_t> positions;
    std::vector<std::vector<std::pair<ElementT*, std::uint32_t>>> members(static_cast<std::size_t>(numParts));
    std::vector<std::uint16_t> partsOfElement;
    for (auto& element : mesh.get_elements()) {
        const auto e = static_cast<std::uint32_t>(elementAt.size());
        partsOfElement.clear();
        for (const NodeTopology* node : element->get_connectivity()) {
            positions.push_back(position_of(node));
            const std::uint16_t p = node->get_partition();
            if (std::find(partsOfElement.begin(), partsOfElement.end(), p) == partsOfElement.end()) {
                partsOfElement.push_back(p);
            }
        }
        for (const std::uint16_t p : partsOfElement) {
            members[p].emplace_back(element.get(), e);
        }
        elementAt.push_back(element.get());
        offsets.push_back(positions.size());
    }

    partElements.assign(static_cast<std::size_t>(numParts), {});
    partNodes.assign(static_cast<std::size_t>(numParts), {});
    std::vector<std::int32_t> lastPart(byPosition.size(), -1);
    for (int p = 0; p < numParts; ++p) {
        auto& part = members[static_cast<std::size_t>(p)];
        std::sort(part.begin(), part.end(),
                  [](const auto& a, const auto& b) { return std::less<ElementT*>()(a.first, b.first); });
        auto& elements = partElements[static_cast<std::size_t>(p)];
        elements.reserve(part.size());
        auto& nodes = partNodes[static_cast<std::size_t>(p)];
        for (const auto& [element, e] : part) {
            elements.push_back(element);
            for (std::size_t j = offsets[e]; j < offsets[e + 1]; ++j) {
                const std::uint32_t k = positions[j];
                if (lastPart[k] != p) {
                    lastPart[k] = p;
                    nodes.push_back(byPosition[k]);
                }
            }
        }
        std::vector<std::pair<ElementT*, std::uint32_t>>().swap(part);
        std::sort(nodes.begin(), nodes.end(), std::less<NodeT*>());
    }
}

// A one-part set's elements in list order and, on a large set (inStretches), where the mesh file's
// stretches of element records begin (every kTrelElementStretch-th element; see write_trel_parts);
// numberedInPlace: every node's and element's number and local number were its list position already.
template <class NodeT, class ElementT>
struct TrelElementOrder {
    std::vector<ElementT*> elements;
    bool numberedInPlace = false;
    bool inStretches = false;
    std::vector<typename Mesh<NodeT, ElementT>::ConstElementIterator> stretchStarts;
    // Where the stretches of node records begin (every kTrelNodeStretch-th node), used when inStretches.
    std::vector<typename Mesh<NodeT, ElementT>::ConstNodeIterator> nodeStretchStarts;
};

// The parts of the set, in part order, to the writers write_trel_files opened; a one-part set's
// elements in `order`, as its mesh lists them.
template <class NodeT, class ElementT>
void write_trel_parts(Mesh<NodeT, ElementT>& mesh, int numParts, TrelSetWriters<ElementT>& writers,
                      const TrelElementOrder<NodeT, ElementT>& order) {
    using MeshT = Mesh<NodeT, ElementT>;
    if (numParts == 1) {
        if (order.numberedInPlace) {
            // What the renumbering does when every number is in place already, without its walks.
            mesh.clear_vectors();
        } else {
            mesh.renumber();
        }
        const std::vector<ElementT*>& elements = order.elements;
        using ElementIt = typename MeshT::ConstElementIterator;
        const std::vector<ElementIt>& stretchStarts = order.stretchStarts;
        const bool inStretches = order.inStretches;
        const MeshT& view = mesh;
        const auto write_mesh = [&view, &writers, &elements, &stretchStarts, &order, inStretches] {
            using NodeIt = typename MeshT::ConstNodeIterator;
            if (!inStretches) {
                writers.mesh->write_part_nodal(0, TRELNodeIterator<NodeIt>(view.nodes_begin()),
                                               TRELNodeIterator<NodeIt>(view.nodes_end()));
            } else {
                // A large set's node records are put together in stretches too (the same bytes).
                using NodeRange = TRELNativeInterface::MeshWriter::NodeRange<TRELNodeIterator<NodeIt>>;
                std::vector<NodeRange> nodeRanges;
                const auto& starts = order.nodeStretchStarts;
                const auto numNodes = static_cast<std::size_t>(view.get_num_nodes());
                for (std::size_t k = 0; k < starts.size(); ++k) {
                    const NodeIt end = k + 1 < starts.size() ? starts[k + 1] : view.nodes_end();
                    nodeRanges.push_back(
                        NodeRange{TRELNodeIterator<NodeIt>(starts[k]), TRELNodeIterator<NodeIt>(end),
                                  std::min(kTrelNodeStretch, numNodes - k * kTrelNodeStretch)});
                }
                writers.mesh->write_part_nodal(0, nodeRanges);
            }
            if (!inStretches) {
                writers.mesh->write_part_element(
                    0, TRELElementIterator<ElementIt>(view.elements_begin(), view.elements_end()),
                    TRELElementIterator<ElementIt>(view.elements_end()));
                return;
            }
            // A large set's element records (each reads its nodes' numbers, far apart in memory) are
            // put together in stretches of the list on a few threads beside this one; the file gets
            // the same bytes. The orientation and data files' threads run beside them.
            using Range = TRELNativeInterface::MeshWriter::ElementRange<TRELElementIterator<ElementIt>>;
            std::vector<Range> ranges;
            for (std::size_t k = 0; k < stretchStarts.size(); ++k) {
                const ElementIt begin = stretchStarts[k];
                const ElementIt end =
                    k + 1 < stretchStarts.size() ? stretchStarts[k + 1] : view.elements_end();
                const std::size_t count =
                    std::min(kTrelElementStretch, elements.size() - k * kTrelElementStretch);
                ranges.push_back(Range{TRELElementIterator<ElementIt>(begin, end),
                                       TRELElementIterator<ElementIt>(end), count});
            }
            writers.mesh->write_part_element(0, ranges);
        };
        const auto write_orientations = [&writers, &elements] {
            detail::write_trel_part_orientations(writers, 0, elements, true);
        };
        const auto write_groups = [&mesh, &writers, &elements] {
            if (writers.groups) {
                std::vector<NodeT*> nodes;
                nodes.reserve(mesh.get_num_nodes());
                for (auto& node : mesh.get_nodes()) {
                    nodes.push_back(node.get());
                }
                detail::write_trel_part_groups(mesh, *writers.groups, 0, nodes, elements);
            }
        };
        const auto write_data = [&writers, &elements] {
            std::vector<double> values;
            detail::write_trel_part_data(writers, 0, elements, 355, values);
        };
        if (!inStretches || (!writers.orientation && !writers.data)) {
            write_mesh();
            write_orientations();
            write_groups();
            write_data();
        } else {
            // Each file has a writer and a stream of its own, and every step only reads the mesh: the
            // orientation and data files are written on threads beside the mesh file. The outcome is
            // that of the steps one after the other: the group file is written only once the mesh and
            // orientation files were, and the first failure in the order mesh, orientations, groups,
            // data is the one thrown (a failed set's orientation and data files are removed, so a step
            // that ran beside an earlier step's failure leaves nothing of its own).
            OrvikPlatform::SideTask orientationStep(
                writers.orientation ? std::function<void()>(write_orientations) : std::function<void()>());
            OrvikPlatform::SideTask dataStep(writers.data ? std::function<void()>(write_data)
                                                          : std::function<void()>());
            std::exception_ptr meshFailure;
            try {
                write_mesh();
            } catch (...) {
                meshFailure = std::current_exception();
            }
            const std::exception_ptr orientationFailure = orientationStep.wait();
            if (meshFailure) {
                std::rethrow_exception(meshFailure);
            }
            if (orientationFailure) {
                std::rethrow_exception(orientationFailure);
            }
            write_groups();
            if (const std::exception_ptr dataFailure = dataStep.wait()) {
                std::rethrow_exception(dataFailure);
            }
        }
    } else {
        std::vector<std::vector<NodeT*>> partNodes;
        std::vector<std::vector<ElementT*>> partElements;
        detail::collect_trel_parts(mesh, numParts, partNodes, partElements);
        for (int p = 0; p < numParts; ++p) {
            if (p > 0) {
                if (writers.orientation) {
                    writers.orientation->start_serial_data_next_partition();
                }
                if (writers.data) {
                    writers.data->start_serial_data_next_partition();
                }
            }
            auto& nodes = partNodes[static_cast<std::size_t>(p)];
            auto& elements = partElements[static_cast<std::size_t>(p)];
            for (std::size_t k = 0; k < nodes.size(); ++k) {
                nodes[k]->set_local_number(static_cast<std::uint32_t>(k));
            }
            for (std::size_t k = 0; k < elements.size(); ++k) {
                elements[k]->set_local_number(static_cast<std::uint32_t>(k));
            }
            using NodeIt = typename std::vector<NodeT*>::const_iterator;
            using ElementIt = typename std::vector<ElementT*>::const_iterator;
            writers.mesh->write_part_nodal(p, TRELNodeIterator<NodeIt>(nodes.cbegin()),
                                           TRELNodeIterator<NodeIt>(nodes.cend()));
            writers.mesh->write_part_element(
                p, TRELElementIterator<ElementIt>(elements.cbegin(), elements.cend()),
                TRELElementIterator<ElementIt>(elements.cend()));
            detail::write_trel_part_orientations(writers, p, elements);
            if (writers.groups) {
                detail::write_trel_part_groups(mesh, *writers.groups, p, nodes, elements);
            }
            std::vector<double> values;
            detail::write_trel_part_data(writers, p, elements, 404, values);
            std::vector<NodeT*>().swap(nodes);
            std::vector<ElementT*>().swap(elements);
        }
    }
}

template <class NodeT, class ElementT>
void write_trel_files_with(Mesh<NodeT, ElementT>& mesh, const std::string& baseName,
                           std::vector<TRELNativeInterface::DataMetaData> dataMeta,
                           ElementDataCallback<ElementT> elementData,
                           ElementDataAppendCallback<ElementT> elementDataAppend,
                           NodalByElementDataCallback<ElementT> nodalByElementData,
                           ElementArrayAppendCallback<ElementT> elementArrays, bool companionsBeside) {
    using namespace TRELNativeInterface;
    const std::string fileName = detail::trel_file_name(baseName);
    if (fileName.empty()) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                    "The base name \"" + baseName + "\" of a native file set has no file name.",
                    .file = "source/algorithms/meshiodistributed", .function = "write_trel_files");
    }

    // Preparation. The parts as get_num_partitions counts them (the largest node partition id + 1),
    // and whether the nodes are numbered by their list positions, in one pass over the nodes.
    // Where the stretches of node records would begin is noted on the way (used for a large one-part
    // set).
    int largestPart = 0;
    bool numberedInPlace = true;
    detail::TrelElementOrder<NodeT, ElementT> order;
    {
        const Mesh<NodeT, ElementT>& nodesView = mesh;
        std::uint32_t position = 0;
        for (auto it = nodesView.nodes_begin(); it != nodesView.nodes_end(); ++it, ++position) {
            const NodeT& node = **it;
            largestPart =
                std::max(largestPart, static_cast<int>(static_cast<std::uint16_t>(node.get_partition())));
            numberedInPlace = numberedInPlace && numbered_at(node, position);
            if (position % detail::kTrelNodeStretch == 0) {
                order.nodeStretchStarts.push_back(it);
            }
        }
    }
    const int numParts = largestPart + 1;
    std::vector<int> partIds(static_cast<std::size_t>(numParts));
    std::iota(partIds.begin(), partIds.end(), 0);
    const std::vector<std::int32_t> partIds32(partIds.begin(), partIds.end());
    // The domain ids in use, ascending (a flag per 16-bit id), whether some stored orientation is not
    // the identity and, for a set of one part, its elements in list order, in one pass over the
    // elements.
    std::vector<bool> domainUsed(65536, false);
    bool orientationsToWrite = false;
    const bool onePart = numParts == 1;
    order.inStretches = onePart && companionsBeside && OrvikPlatform::parts_for(mesh.get_num_elements()) > 1;
    if (onePart) {
        order.elements.reserve(mesh.get_num_elements());
    }
    const Mesh<NodeT, ElementT>& view = mesh;
    std::uint32_t position = 0;
    for (auto it = view.elements_begin(); it != view.elements_end(); ++it, ++position) {
        const ElementT& element = **it;
        domainUsed[element.get_domain()] = true;
        numberedInPlace = numberedInPlace && numbered_at(element, position);
        if (!orientationsToWrite) {
            orientationsToWrite = detail::has_non_identity_orientation(element);
        }
        if (onePart) {
            if (order.inStretches && order.elements.size() % detail::kTrelElementStretch == 0) {
                order.stretchStarts.push_back(it);
            }
            order.elements.push_back(it->get());
        }
    }
    order.numberedInPlace = numberedInPlace;
    std::vector<std::int32_t> domainIds;
    for (std::int32_t id = 0; id < 65536; ++id) {
        if (domainUsed[static_cast<std::size_t>(id)]) {
            domainIds.push_back(id);
        }
    }

    MetaWriter meta(baseName + ".trelx", "PreAnalysisMeta");
    meta.start_new_time_step(0, 0.0);

    detail::TrelSetWriters<ElementT> writers;
    writers.mesh = meta.get_mesh_writer(fileName + ".trelm");
    const NodeT* first = mesh.get_first_node();
    const auto dimension = first == nullptr ? 0 : static_cast<std::int32_t>(first->get_dimension());
    writers.mesh->write_header_info(static_cast<std::int64_t>(mesh.get_num_nodes()),
                                    static_cast<std::int64_t>(mesh.get_num_elements()), dimension, domainIds,
                                    numParts, partIds32);

    // The orientation and data files are written part after part as the parts come (serial mode);
    // after a failure they are removed again, so only finished ones are ever left.
    try {
        if (orientationsToWrite) {
            writers.orientation = meta.get_orient_writer(fileName + ".trelo");
            writers.orientation->start_serial_data(partIds, {get_orientation_meta()});
        }
        const std::vector<std::string> nodeGroupNames = mesh.get_node_group_names();
        const std::vector<std::string> elementGroupNames = mesh.get_element_group_names();
        if (!nodeGroupNames.empty() || !elementGroupNames.empty()) {
            writers.groups = meta.get_group_writer(fileName + ".trelg");
            writers.groups->write_header_info(partIds32, nodeGroupNames, elementGroupNames);
        }
        if (!dataMeta.empty()) {
            writers.data = meta.get_data_writer(fileName + ".treld");
            writers.data->start_serial_data(partIds, dataMeta);
        }
        writers.dataMeta = std::move(dataMeta);
        writers.elementData = std::move(elementData);
        writers.elementDataAppend = std::move(elementDataAppend);
        writers.elementArrays = std::move(elementArrays);
        writers.nodalByElementData = std::move(nodalByElementData);
        detail::write_trel_parts(mesh, numParts, writers, order);

        // Closing: every companion is complete before the meta file names it; finish writes the meta
        // file and throws when it cannot (a full disk, a directory in its place).
        writers.mesh->close();
        if (writers.orientation) {
            writers.orientation->finish_serial_data();
        }
        if (writers.groups) {
            writers.groups->close();
        }
        if (writers.data) {
            writers.data->finish_serial_data();
        }
        meta.finish();
    } catch (...) {
        // Also a file whose finishing failed (closed, but not complete) goes.
        std::error_code ignored;
        if (writers.orientation) {
            writers.orientation->discard_serial_data();
            std::filesystem::remove(baseName + ".trelo", ignored);
        }
        if (writers.data) {
            writers.data->discard_serial_data();
            std::filesystem::remove(baseName + ".treld", ignored);
        }
        throw;
    }
}

} // namespace detail

template <class NodeT, class ElementT>
void write_trel_files(Mesh<NodeT, ElementT>& mesh, const std::string& baseName,
                      std::vector<TRELNativeInterface::DataMetaData> dataMeta,
                      std::type_identity_t<ElementDataCallback<ElementT>> elementData,
                      std::type_identity_t<NodalByElementDataCallback<ElementT>> nodalByElementData) {
    detail::write_trel_files_with(mesh, baseName, std::move(dataMeta), std::move(elementData),
                                  ElementDataAppendCallback<ElementT>(), std::move(nodalByElementData));
}

template <class NodeT, class ElementT>
void write_trel_files(Mesh<NodeT, ElementT>& mesh, const std::string& baseName) {
    write_trel_files(mesh, baseName, {}, ElementDataCallback<ElementT>(),
                     NodalByElementDataCallback<ElementT>());
}

template <class NodeT, class ElementT>
void write_trel_files_by_array(
    Mesh<NodeT, ElementT>& mesh, const std::string& baseName,
    std::vector<TRELNativeInterface::DataMetaData> dataMeta,
    std::type_identity_t<ElementArrayAppendCallback<ElementT>> elementArrays,
    std::type_identity_t<NodalByElementDataCallback<ElementT>> nodalByElementData) {
    detail::write_trel_files_with(mesh, baseName, std::move(dataMeta), ElementDataCallback<ElementT>(),
                                  ElementDataAppendCallback<ElementT>(), std::move(nodalByElementData),
                                  std::move(elementArrays), true);
}

// ---- instantiations for the two mesh forms -------------------------------------------------------------

#define ORVIK_INSTANTIATE_MESH_IO_DISTRIBUTED_TREL(MeshT)                                                    \
    template void detail::write_trel_files_with(                                                             \
        MeshT& mesh, const std::string& baseName, std::vector<TRELNativeInterface::DataMetaData> dataMeta,   \
        ElementDataCallback<typename MeshT::ElementType> elementData,                                        \
        ElementDataAppendCallback<typename MeshT::ElementType> elementDataAppend,                            \
        NodalByElementDataCallback<typename MeshT::ElementType> nodalByElementData,                          \
        ElementArrayAppendCallback<typename MeshT::ElementType> elementArrays, bool companionsBeside);       \
    template void write_trel_files(                                                                          \
        MeshT& mesh, const std::string& baseName, std::vector<TRELNativeInterface::DataMetaData> dataMeta,   \
        std::type_identity_t<ElementDataCallback<typename MeshT::ElementType>> elementData,                  \
        std::type_identity_t<NodalByElementDataCallback<typename MeshT::ElementType>> nodalByElementData);   \
    template void write_trel_files(MeshT& mesh, const std::string& baseName);                                \
    template void write_trel_files_by_array(                                                                 \
        MeshT& mesh, const std::string& baseName, std::vector<TRELNativeInterface::DataMetaData> dataMeta,   \
        std::type_identity_t<ElementArrayAppendCallback<typename MeshT::ElementType>> elementArrays,         \
        std::type_identity_t<NodalByElementDataCallback<typename MeshT::ElementType>> nodalByElementData);

ORVIK_INSTANTIATE_MESH_IO_DISTRIBUTED_TREL(StandardMesh)
ORVIK_INSTANTIATE_MESH_IO_DISTRIBUTED_TREL(FMMesh)

#undef ORVIK_INSTANTIATE_MESH_IO_DISTRIBUTED_TREL

} // namespace OrvikMesh
