/*
 * Sweeps a flat mesh through a list of z values, with an x and y shift per layer, and returns the
 * resulting solid mesh as a new object. The general entry point looks at the first element and
 * hands over to the linear or the quadratic sweep, which then checks the whole input itself. Both
 * sweeps copy the nodes that belong to elements layer by layer into one flat list, then build
 * elements by computing positions in that list. Node creation order and index arithmetic therefore
 * have to change together. The input mesh is not const because its parent lists may be rebuilt,
 * and the linear sweep also renumbers it.
 */
#include "source/algorithms/meshtransform_extrude.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "common/utility/orvikexception.h"
#include "source/topology/geomtypes.h"
#include "source/topology/mesh.h"

namespace OrvikMesh {

namespace detail {

// The two sets do not overlap, so a mesh mixing linear and quadratic elements is refused by either
// sweep.
inline bool is_extrudable_type(GeomType type, bool quadratic) {
    if (quadratic) {
        return type == GeomType::T2D6N || type == GeomType::Q2D8N;
    }
    return type == GeomType::T2D3N || type == GeomType::Q2D4N || type == GeomType::C2D4N;
}

// The checks every form makes before it builds anything.
template <class NodeT, class ElementT>
void check_extrusion_input(const Mesh<NodeT, ElementT>& mesh, const std::vector<double>& zValues,
                           const std::vector<double>& xOffsets, const std::vector<double>& yOffsets,
                           bool quadratic, const char* function) {
    // These checks run before the sweeps touch parent lists or numbering, so a refusal here leaves
    // the input mesh as it was. The function argument puts the calling sweep's name into the
    // exception.
    if (mesh.get_num_nodes() == 0) {
        ORVIK_THROW(OrvikErrorCode::ERR_LOGIC_GENERAL, "The mesh is empty.",
                    .file = "source/algorithms/meshtransform", .function = function);
    }
    if (mesh.get_num_elements() == 0) {
        ORVIK_THROW(OrvikErrorCode::ERR_LOGIC_GENERAL, "The mesh has no elements.",
                    .file = "source/algorithms/meshtransform", .function = function);
    }
    if (zValues.empty()) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_WRONG_SIZE, "ExtrusionZCoordVals must not be empty.",
                    .file = "source/algorithms/meshtransform", .function = function);
    }
    // Longer offset lists are accepted; entries past the last z value are never read. The z values
    // themselves are neither sorted nor checked for order.
    if (xOffsets.size() < zValues.size() || yOffsets.size() < zValues.size()) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_WRONG_SIZE,
                    "The offset lists must hold a value for every z value.",
                    .file = "source/algorithms/meshtransform", .function = function);
    }
    for (const auto& node : mesh.get_nodes()) {
        // Exactly two coordinates are required because the layer copy appends z as the next one.
        if (node->get_dimension() != 2) {
            ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE, "The mesh to extrude must be 2D.",
                        .file = "source/algorithms/meshtransform", .function = function);
        }
    }
    // Position in the element list, counted from 0, for the message; it is not the element's
    // number.
    std::size_t index = 0;
    for (const auto& element : mesh.get_elements()) {
        if (!is_extrudable_type(element->get_type(), quadratic)) {
            ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                        "Element " + std::to_string(index) + " of type " +
                            geom_type_to_string(element->get_type()) + " cannot be extruded with the " +
                            (quadratic ? "quadratic" : "linear") + " sweep.",
                        .file = "source/algorithms/meshtransform", .function = function);
        }
        ++index;
    }
}

// The copy of a 2-D node on layer k.
template <class NodeT, class ElementT>
NodeTopology* add_layer_node(Mesh<NodeT, ElementT>& target, const NodeTopology& node,
                             const std::vector<double>& zValues, const std::vector<double>& xOffsets,
                             const std::vector<double>& yOffsets, std::size_t k) {
    // Works on a copy, so the source node stays where it is. A node at (1, 2) with offsets 0.5 and
    // 0 and z value 3 becomes (1.5, 2, 3).
    std::vector<double> c = node.get_coords();
    c[0] += xOffsets[k];
    c[1] += yOffsets[k];
    c.push_back(zValues[k]);
    return target.add_node(std::move(c));
}

// The solid type follows from the node count alone: the linear sweep passes 6 or 8 nodes, the
// quadratic one 15 or 20. Q2D4N and C2D4N sources both arrive with 8 nodes and so give the same
// type. The caller must supply the nodes in the order that type expects. Of the source's own data
// only the domain is carried over here.
template <class NodeT, class ElementT>
void add_extruded_element(Mesh<NodeT, ElementT>& target, const ElementT& source,
                          const std::vector<NodeTopology*>& nodes) {
    ElementT* element = target.add_element();
    element->initialize(get_type_from_dim_and_num_nodes(3, static_cast<int>(nodes.size())), nodes, false,
                        false);
    element->set_domain(source.get_domain());
}

} // namespace detail

// Makes one layer of nodes per z value and one layer of elements between neighbouring z values.
// Three z values and ten flat elements give twenty solids; a single z value gives nodes but no
// elements.
template <class NodeT, class ElementT>
Mesh<NodeT, ElementT>
extrude_2D_meshalong_path_linear(Mesh<NodeT, ElementT>& mesh, const std::vector<double>& ExtrusionZCoordVals,
                                 const std::vector<double>& xOffsets, const std::vector<double>& yOffsets) {
    const char* const function = "extrude_2D_meshalong_path_linear";
    detail::check_extrusion_input(mesh, ExtrusionZCoordVals, xOffsets, yOffsets, false, function);
    // The parent lists decide below which nodes are attached to an element, so they must be
    // current before that loop.
    if (!mesh.parents_updated()) {
        mesh.update_parents();
    }
    // This changes the numbers in the caller's mesh, not only in the result.
    mesh.renumber();

    // Nodes without a parent element are left out, so the result gets no loose nodes. The map
    // gives each attached node its place within a layer, independent of node numbers.
    std::vector<NodeT*> attached;
    std::map<const NodeTopology*, std::size_t> indexOf;
    for (const auto& node : mesh.get_nodes()) {
        if (!mesh.get_parent_elements_of_node(node.get()).empty()) {
            indexOf.emplace(node.get(), attached.size());
            attached.push_back(node.get());
        }
    }
    const std::size_t n = attached.size();
    const std::size_t layers = ExtrusionZCoordVals.size();

    Mesh<NodeT, ElementT> result;
    std::vector<NodeTopology*> layerNodes; // layer k, index i at k n + i
    layerNodes.reserve(layers * n);
    for (std::size_t k = 0; k < layers; ++k) {
        for (const NodeT* node : attached) {
            layerNodes.push_back(
                detail::add_layer_node(result, *node, ExtrusionZCoordVals, xOffsets, yOffsets, k));
        }
    }
    // Written as k + 1 < layers so that the last layer serves only as an upper face.
    for (std::size_t k = 0; k + 1 < layers; ++k) {
        for (const auto& element : mesh.get_elements()) {
            std::vector<NodeTopology*> nodes;
            // The lower face's nodes come first, then the upper face's, each in the flat element's
            // own order; node i of the second half lies above node i of the first.
            for (const std::size_t layer : {k, k + 1}) {
                for (const NodeTopology* node : element->get_connectivity()) {
                    // With n = 4, the node of index 1 on layer 2 is at 2 * 4 + 1 = 9. The lookup
                    // relies on current parent lists, through which the nodes of an element have
                    // been entered in the map.
                    nodes.push_back(layerNodes[layer * n + indexOf.at(node)]);
                }
            }
            detail::add_extruded_element(result, *element, nodes);
        }
    }
    result.renumber();
    return result;
}

// Each solid spans three z values: full node layers at both ends and a layer of corner nodes only
// in the middle. Neighbouring solids along the path share the full layer between them.
template <class NodeT, class ElementT>
Mesh<NodeT, ElementT> extrude_2D_meshalong_path_quadratic(Mesh<NodeT, ElementT>& mesh,
                                                          const std::vector<double>& ExtrusionZCoordVals,
                                                          const std::vector<double>& xOffsets,
                                                          const std::vector<double>& yOffsets) {
    const char* const function = "extrude_2D_meshalong_path_quadratic";
    detail::check_extrusion_input(mesh, ExtrusionZCoordVals, xOffsets, yOffsets, true, function);
    // Layers alternate between full and corner-only and must end on a full one. Five values give
    // two solids along the path, over layers 0 to 2 and 2 to 4; an even count would leave the last
    // solid without its end face.
    if (ExtrusionZCoordVals.size() % 2 == 0) {
        ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_WRONG_SIZE,
                    "ExtrusionZCoordVals must have odd number of values",
                    .file = "source/algorithms/meshtransform", .function = function);
    }
    if (!mesh.parents_updated()) {
        mesh.update_parents();
    }

    std::vector<NodeT*> attached;
    std::map<const NodeTopology*, std::size_t> indexOf;
    // Corner nodes are indexed a second time because the middle layers hold only them, so a node's
    // place there differs from its place in a full layer.
    std::vector<NodeT*> corners;
    std::map<const NodeTopology*, std::size_t> cornerIndexOf;
    for (const auto& node : mesh.get_nodes()) {
        const auto& parents = mesh.get_parent_elements_of_node(node.get());
        if (parents.empty()) {
            continue;
        }
        indexOf.emplace(node.get(), attached.size());
        attached.push_back(node.get());
        // Only the first parent is asked whether the node is a corner. That is enough as long as
        // all elements around the node agree; corner_copy catches a corner that was not entered
        // here.
        for (const NodeTopology* corner : parents.front()->get_corner_nodes()) {
            if (corner == node.get()) {
                cornerIndexOf.emplace(node.get(), corners.size());
                corners.push_back(node.get());
                break;
            }
        }
    }
    const std::size_t a = attached.size();
    const std::size_t c = corners.size();
    const std::size_t layers = ExtrusionZCoordVals.size();

    Mesh<NodeT, ElementT> result;
    std::vector<NodeTopology*> created; // layer pair p starts at p (a + c)
    // Even layers hold a nodes and odd ones c. For one Q2D8N and five layers, a = 8 and c = 4,
    // giving 3 * 8 + 2 * 4 = 32 nodes.
    created.reserve((layers / 2 + 1) * a + (layers / 2) * c);
    for (std::size_t k = 0; k < layers; ++k) {
        // This alternation fixes the layout used below: within pair p the full layer 2p comes
        // first, then the corner layer 2p + 1, and the next full layer starts at p (a + c) + a +
        // c.
        for (const NodeT* node : k % 2 == 0 ? attached : corners) {
            created.push_back(
                detail::add_layer_node(result, *node, ExtrusionZCoordVals, xOffsets, yOffsets, k));
        }
    }
    // Finds the copy of a corner on middle layer 2p + 1. If it throws, only the local result is
    // lost, and the input mesh keeps its nodes and connectivity.
    const auto corner_copy = [&](const NodeTopology* node, std::size_t p) -> NodeTopology* {
        const auto found = cornerIndexOf.find(node);
        if (found == cornerIndexOf.end()) {
            // A corner of this element that its first parent holds as a midside node: the mesh mixes orders.
            ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                        "A corner node of one element is a midside node of another.",
                        .file = "source/algorithms/meshtransform",
                        .function = "extrude_2D_meshalong_path_quadratic");
        }
        return created[p * (a + c) + a + found->second];
    };
    // Stops at (layers - 1) / 2 because the last full layer starts no further pair. A single z
    // value gives zero rounds and a result without elements.
    for (std::size_t p = 0; p < (layers - 1) / 2; ++p) {
        for (const auto& element : mesh.get_elements()) {
            std::vector<NodeTopology*> nodes;
            // The order is lower ring, middle corners, upper ring: 6 + 3 + 6 = 15 nodes from a
            // T2D6N, 8 + 4 + 8 = 20 from a Q2D8N. The three loops must stay in this sequence,
            // because the list is handed on as the solid's connectivity.
            for (const NodeTopology* node : element->get_connectivity()) {
                nodes.push_back(created[p * (a + c) + indexOf.at(node)]);
            }
            for (const NodeTopology* node : element->get_corner_nodes()) {
                nodes.push_back(corner_copy(node, p));
            }
            for (const NodeTopology* node : element->get_connectivity()) {
                // Skips the a full-layer nodes and c corner nodes of pair p to reach layer 2p + 2.
                // With a = 8, c = 4 and p = 0, the node of index 3 is at 0 + 8 + 4 + 3 = 15.
                nodes.push_back(created[p * (a + c) + a + c + indexOf.at(node)]);
            }
            detail::add_extruded_element(result, *element, nodes);
        }
    }
    return result;
}

template <class NodeT, class ElementT>
Mesh<NodeT, ElementT>
extrude_2D_meshalong_path(Mesh<NodeT, ElementT>& mesh, const std::vector<double>& ExtrusionZCoordVals,
                          const std::vector<double>& xOffsets, const std::vector<double>& yOffsets) {
    // The sweeps make these two checks as well, but the first element is read here before either
    // runs, so both must hold already.
    if (mesh.get_num_nodes() == 0) {
        ORVIK_THROW(OrvikErrorCode::ERR_LOGIC_GENERAL, "The mesh is empty.",
                    .file = "source/algorithms/meshtransform", .function = "extrude_2D_meshalong_path");
    }
    if (mesh.get_num_elements() == 0) {
        ORVIK_THROW(OrvikErrorCode::ERR_LOGIC_GENERAL, "The mesh has no elements.",
                    .file = "source/algorithms/meshtransform", .function = "extrude_2D_meshalong_path");
    }
    // The first element alone picks the sweep. If a later element is of the other order, the
    // chosen sweep's type check refuses the mesh.
    if (mesh.get_first_element()->is_linear()) {
        return extrude_2D_meshalong_path_linear(mesh, ExtrusionZCoordVals, xOffsets, yOffsets);
    }
    return extrude_2D_meshalong_path_quadratic(mesh, ExtrusionZCoordVals, xOffsets, yOffsets);
}

template <class NodeT, class ElementT>
Mesh<NodeT, ElementT> extrude_2D_meshalong_path(Mesh<NodeT, ElementT>& mesh,
                                                const std::vector<double>& ExtrusionZCoordVals) {
    // One zero per z value satisfies the length check on the offset lists and keeps the sweep
    // straight along z. An empty z list is passed on and refused by the chosen sweep.
    const std::vector<double> zeros(ExtrusionZCoordVals.size(), 0.0);
    return extrude_2D_meshalong_path(mesh, ExtrusionZCoordVals, zeros, zeros);
}

// ---- instantiations for the two mesh forms -------------------------------------------------------------

#define ORVIK_INSTANTIATE_MESH_TRANSFORM_EXTRUDE(MeshT)                                                      \
    template MeshT extrude_2D_meshalong_path_linear(                                                         \
        MeshT& mesh, const std::vector<double>& ExtrusionZCoordVals, const std::vector<double>& xOffsets,    \
        const std::vector<double>& yOffsets);                                                                \
    template MeshT extrude_2D_meshalong_path_quadratic(                                                      \
        MeshT& mesh, const std::vector<double>& ExtrusionZCoordVals, const std::vector<double>& xOffsets,    \
        const std::vector<double>& yOffsets);                                                                \
    template MeshT extrude_2D_meshalong_path(MeshT& mesh, const std::vector<double>& ExtrusionZCoordVals,    \
                                             const std::vector<double>& xOffsets,                            \
                                             const std::vector<double>& yOffsets);                           \
    template MeshT extrude_2D_meshalong_path(MeshT& mesh, const std::vector<double>& ExtrusionZCoordVals);

// Code that includes only the header links against these instantiations. Another mesh form needs
// its own line, and a new function or overload needs an entry in the macro.
ORVIK_INSTANTIATE_MESH_TRANSFORM_EXTRUDE(StandardMesh)
ORVIK_INSTANTIATE_MESH_TRANSFORM_EXTRUDE(FMMesh)

#undef ORVIK_INSTANTIATE_MESH_TRANSFORM_EXTRUDE

} // namespace OrvikMesh
