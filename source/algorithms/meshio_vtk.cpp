/*
 * Writes legacy VTK unstructured-grid text for one mesh, for several meshes joined into one grid,
 * or for cells given as plain arrays. The functions that create a file check their input first and
 * then open, write and close, so refused input leaves an existing file as it was. The array and
 * joined writers answer false for most input they decline, while a file that cannot be created or
 * written raises an exception. Text is formatted item by item through put_VTK_items, whose
 * callbacks get an index, a text block and a state object. Cells name points by number, so node
 * numbers must match the order of the point lines.
 */
#include "source/algorithms/meshio_vtk.h"

#include "source/algorithms/internal/meshio_vtk.h"

#include "common/math/rotation/rotation.h"
#include "common/platform/platform.h"
#include "common/utility/orvikexception.h"
#include "source/algorithms/internal/meshio.h"
#include "source/topology/geomtypes.h"
#include "source/topology/mesh.h"
#include "source/topology/meshbase.h"
#include "source/topology/nodetopology.h"
#include <Eigen/Dense>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace OrvikMesh {

namespace detail {

// The VTK cell type and node order of the last element type asked for (the tables are searched once
// per change of type). Throws as get_VTK_element_type and get_VTK_permutation(type, true) do.
class VTKTypeCache {
public:
    // The reference points into the cache and is good only until a call with another type, so
    // callers finish one element before asking for the next. An empty order means that the nodes
    // are written as they are stored.
    const std::vector<unsigned int>& order(GeomType type) {
        update(type);
        return cachedOrder;
    }
    int cell_type(GeomType type) {
        update(type);
        return cachedCellType;
    }

private:
    void update(GeomType type) {
        if (!valid || type != cachedType) {
            // Cleared first because either lookup may throw. Otherwise a caught exception could
            // leave the new cell type beside the old order, still filed under the old type; now
            // the next call searches again.
            valid = false;
            cachedCellType = get_VTK_element_type(type);
            cachedOrder = get_VTK_permutation(type, true);
            cachedType = type;
            valid = true;
        }
    }

    // Needed beside cachedType, whose initial value could equal the first type asked for; without
    // the flag that call would return the empty initial tables.
    bool valid = false;
    GeomType cachedType{};
    int cachedCellType = 0;
    std::vector<unsigned int> cachedOrder;
};

// Refuses, before anything is written, a mesh that the legacy VTK layout cannot hold.
template <class MeshT>
void check_VTK_mesh(const MeshT& mesh) {
    // Holds the addresses of the mesh's nodes, so membership is decided by identity and not by
    // number; numbers may still be arbitrary at this point.
    VTKPointerSet nodes(mesh.get_num_nodes());
    std::size_t position = 0;
    for (const auto& n : mesh.get_nodes()) {
        // put_VTK_points relies on this range: it reads at least one coordinate, and it would
        // write a node with 4 coordinates as if it had one.
        const unsigned int dim = n->get_dimension();
        if (dim < 1 || dim > 3) {
            ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                        "Node at position " + std::to_string(position) + " has " + std::to_string(dim) +
                            " coordinates; a VTK point needs 1 to 3.",
                        .file = "source/algorithms/meshio", .function = "write_VTK_mesh_file");
        }
        nodes.insert(n.get());
        ++position;
    }
    position = 0;
    VTKTypeCache types;
    for (const auto& e : mesh.get_elements()) {
        const std::vector<unsigned int>& order = types.order(e->get_type());
        // The writer reads conn[order[i]] for every i of the connectivity, so the two sizes must
        // agree. With an empty order there is no indirection and the count is not tested here.
        if (!order.empty() && order.size() != e->get_num_nodes()) {
            ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                        "Element at position " + std::to_string(position) + " has " +
                            std::to_string(e->get_num_nodes()) + " nodes; its type needs " +
                            std::to_string(order.size()) + ".",
                        .file = "source/algorithms/meshio", .function = "write_VTK_mesh_file");
        }
        for (const NodeTopology* n : e->get_connectivity()) {
            // A foreign node has a number too, but no point line belongs to it, so the cell would
            // name a wrong or absent point.
            if (!nodes.contains(n)) {
                ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                            "Element at position " + std::to_string(position) +
                                " names a node that is not in the mesh.",
                            .file = "source/algorithms/meshio", .function = "write_VTK_mesh_file");
            }
        }
        ++position;
    }
}

inline void write_VTK_vector(VTKTextBlock& out, double x, double y, double z) {
    out.put_real(x).put(' ').put_real(y).put(' ').put_real(z).put(" \n");
}

} // namespace detail

namespace detail {

namespace {

// The file's header and its POINTS section: the coordinates of `nodes` in order.
void put_VTK_points(VTKTextBlock& text, const std::vector<const NodeTopology*>& nodes) {
    // Empty state for callbacks that keep nothing from one item to the next.
    struct NoState {};
    text.put("# vtk DataFile Version 2.0\n"
             "Mesh from OrvikMesh utility\n"
             "ASCII\n"
             "DATASET UNSTRUCTURED_GRID\n"
             "POINTS ")
        .put_integer(nodes.size())
        .put(" double\n");
    // Items may be formatted side by side, so the callback reads by index and writes only to the
    // block it is given.
    put_VTK_items<NoState>(text, nodes.size(), [&](std::size_t i, VTKTextBlock& block, NoState&) {
        const auto& c = nodes[i]->get_coords();
        // Missing coordinates are filled with zeros, so a node (x, y) becomes the point x y 0.0.
        // The default branch takes every other size and reads c[0], so it needs at least one
        // coordinate.
        switch (c.size()) {
        case 3:
            block.put_real(c[0]).put(' ').put_real(c[1]).put(' ').put_real(c[2]).put('\n');
            break;
        case 2:
            block.put_real(c[0]).put(' ').put_real(c[1]).put(" 0.0\n");
            break;
        default:
            block.put_real(c[0]).put(" 0.0 0.0\n");
            break;
        }
    });
}

// The text of the points `nodes` and the cells `elements` (see write_VTK_mesh_text): element i names
// node n by the number n->get_number() + numberOffsets[i] (no offsets when numberOffsets is empty).
template <class ElementT>
void write_VTK_items_text(const std::vector<const NodeTopology*>& nodes,
                          const std::vector<const ElementT*>& elements,
                          const std::vector<std::uint32_t>& numberOffsets, std::ostream& out,
                          bool writePartitions, bool writeOrientations) {
    const std::size_t numNodes = nodes.size();
    const std::size_t numElements = elements.size();
    // put(element, block, state) for every element in order, a State per run of elements.
    const auto each_element = [&]<class State>(VTKTextBlock& text, State, auto&& put) {
        // The State object passed by the caller serves only to name the type; the objects the
        // callbacks work on come from put_VTK_items.
        put_VTK_items<State>(text, numElements, [&](std::size_t i, VTKTextBlock& block, State& state) {
            put(*elements[i], block, state);
        });
    };
    struct NoState {};
    VTKTextBlock text(out);
    put_VTK_points(text, nodes);

    // Total of integers in the CELLS section, one count plus the node names per cell. Two cells
    // with 4 nodes and one with 3 give 5 + 5 + 4 = 14. It stands in the section's heading, so it
    // is summed before any cell is written.
    std::int32_t cellListSize = 0;
    for (const ElementT* e : elements) {
        cellListSize += static_cast<std::int32_t>(1 + e->get_num_nodes());
    }
    text.put("CELLS ").put_integer(numElements).put(' ').put_integer(cellListSize).put('\n');
    // Each run of elements has a cache of its own, so runs do not disturb each other's current
    // type.
    put_VTK_items<VTKTypeCache>(text, numElements,
                                [&](std::size_t k, VTKTextBlock& block, VTKTypeCache& types) {
                                    const ElementT& e = *elements[k];
                                    // Shifts a mesh's own numbers to the joined point list: with
                                    // 100 points from earlier meshes, node 3 is written as 103.
                                    const std::uint32_t offset = numberOffsets.empty() ? 0 : numberOffsets[k];
                                    const auto& conn = e.get_connectivity();
                                    const std::vector<unsigned int>& order = types.order(e.get_type());
                                    // The blank here and the one before each name give two blanks
                                    // after the count, as in "4  0 1 2 3".
                                    block.put_integer(e.get_num_nodes()).put(' ');
                                    for (std::size_t i = 0; i < conn.size(); ++i) {
                                        // order[i] is the stored position of the node that VTK
                                        // expects at place i. With order {0, 2, 1}, nodes numbered
                                        // 7, 8, 9 are written as 7 9 8.
                                        const NodeTopology* n = order.empty() ? conn[i] : conn[order[i]];
                                        block.put(' ').put_integer(n->get_number() + offset);
                                    }
                                    block.put('\n');
                                });

    // Cell types are paired with the cells above by position alone, so both sections must run
    // through the elements in the same order.
    text.put("CELL_TYPES ").put_integer(numElements).put('\n');
    each_element(text, VTKTypeCache{}, [](const ElementT& e, VTKTextBlock& block, VTKTypeCache& types) {
        block.put_integer(types.cell_type(e.get_type())).put('\n');
    });

    // Opens the data that belongs to cells. The domains, the material axes and the element
    // partitions all fall under this heading, so they must come before POINT_DATA.
    text.put("CELL_DATA ")
        .put_integer(numElements)
        .put('\n')
        .put("SCALARS DomainIDs int 1\n"
             "LOOKUP_TABLE default\n");
    each_element(text, NoState{}, [](const ElementT& e, VTKTextBlock& block, NoState&) {
        block.put_integer(static_cast<std::uint16_t>(e.get_domain())).put('\n');
    });

    if (writeOrientations) {
        // The first node's dimension stands for the whole mesh: 2 gives the X and Y axes, 3 gives
        // all three. Without nodes only X is written.
        const NodeTopology* first = nodes.empty() ? nullptr : nodes.front();
        const unsigned int axes = first == nullptr ? 1 : first->get_dimension();
        static const char* const names[3] = {"LocalMaterialX", "LocalMaterialY", "LocalMaterialZ"};
        for (unsigned int axis = 0; axis < 3 && (axis == 0 || axis < axes); ++axis) {
            text.put("VECTORS ").put(names[axis]).put(" float\n");
            // The axis and the rotated vector, made once per run of elements.
            struct Vectors {
                Eigen::VectorXd globalAxis = Eigen::VectorXd::Zero(3);
                Eigen::VectorXd result = Eigen::VectorXd::Zero(3);
            };
            // The two vectors are kept in the state so that they are not allocated anew for each
            // element; the axis is captured by value.
            each_element(text, Vectors{}, [axis](const ElementT& e, VTKTextBlock& block, Vectors& v) {
                const auto& orientations = e.get_orientations();
                // The section needs one line per element, so an element without orientations gets
                // the zero vector; leaving it out would shift all later lines to the wrong cells.
                if (orientations.empty()) {
                    write_VTK_vector(block, 0.0, 0.0, 0.0);
                    return;
                }
                // The state is shared by a run of elements, so the axis is set afresh each time
                // and does not depend on the element before.
                v.globalAxis.setZero();
                v.globalAxis[axis] = 1.0;
                // Only the first orientation is shown, also for elements that have one per node.
                orientations.front().rotate_vector(v.globalAxis, v.result);
                write_VTK_vector(block, v.result[0], v.result[1], v.result[2]);
            });
        }
    }

    if (writePartitions) {
        text.put("SCALARS PartitionIDs int 1\n"
                 "LOOKUP_TABLE default\n");
        each_element(text, NoState{}, [](const ElementT& e, VTKTextBlock& block, NoState&) {
            block.put_integer(static_cast<std::uint16_t>(e.get_partition())).put('\n');
        });
        // From here on arrays belong to points. That is why the same array name can be used again,
        // and why cell arrays cannot follow.
        text.put("POINT_DATA ")
            .put_integer(numNodes)
            .put('\n')
            .put("SCALARS PartitionIDs int 1\n"
                 "LOOKUP_TABLE default\n");
        put_VTK_items<NoState>(text, numNodes, [&](std::size_t i, VTKTextBlock& block, NoState&) {
            block.put_integer(static_cast<std::uint16_t>(nodes[i]->get_partition())).put('\n');
        });
    }
    // Hands the remaining text to the stream, so that the caller's test after closing covers it as
    // well.
    text.flush();
}

} // namespace

// Neither checks nor renumbers the mesh: callers must have done both, as write_VTK_mesh_file does,
// because the cells are written with the numbers the nodes have now.
template <class MeshT>
void write_VTK_mesh_text(MeshT& mesh, std::ostream& out, bool writePartitions, bool writeOrientations) {
    using ElementT = typename std::remove_cvref_t<decltype(**mesh.get_elements().begin())>;
    // The sections' items by position, so that many can be formatted side by side.
    std::vector<const NodeTopology*> nodes;
    nodes.reserve(mesh.get_num_nodes());
    for (const auto& n : mesh.get_nodes()) {
        nodes.push_back(n.get());
    }
    std::vector<const ElementT*> elements;
    elements.reserve(mesh.get_num_elements());
    for (const auto& e : mesh.get_elements()) {
        elements.push_back(e.get());
    }
    // The empty offset list means that node numbers are written unshifted.
    write_VTK_items_text(nodes, elements, {}, out, writePartitions, writeOrientations);
}

} // namespace detail

namespace {

// Creates the file as write_VTK_mesh_file does, or throws its refusal.
void open_VTK_file(std::ofstream& out, const std::string& path) {
    // Truncation empties an existing file at once, which is why the callers finish their checks
    // before they come here.
    OrvikPlatform::open_output(out, path, std::ios::out | std::ios::trunc);
    if (!out) {
        ORVIK_THROW(OrvikErrorCode::ERR_COULDNT_OPEN_STREAM, "Could not create file " + path,
                    .file = "source/algorithms/meshio", .function = "write_VTK_mesh_file", .line = 500);
    }
}

// Closes the file as write_VTK_mesh_file does, or throws its refusal.
void close_VTK_file(std::ofstream& out, const std::string& path) {
    // Closing writes out what is still buffered, and a write that failed earlier has left the
    // stream in a failed state, so the one test below covers both.
    out.close();
    if (!out) {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "Could not write file " + path,
                    .file = "source/algorithms/meshio", .function = "write_VTK_mesh_file");
    }
}

} // namespace

// Joins the meshes into one grid by appending their nodes and elements in turn and shifting node
// numbers by the nodes that came before. It returns false without touching the file when a mesh
// fails the checks, has nodes not numbered by position, or the total is too large.
template <class MeshT>
bool detail::write_VTK_joined_meshes_file(const std::vector<const MeshT*>& meshes, const std::string& path) {
    using ElementT = typename MeshT::ElementType;
    std::size_t numNodes = 0;
    std::size_t numElements = 0;
    for (const MeshT* mesh : meshes) {
        // Turns the refusal into a plain false, so the caller can take another route; exceptions
        // of other kinds pass through.
        try {
            detail::check_VTK_mesh(*mesh);
        } catch (const OrvikException&) {
            return false;
        }
        std::uint32_t position = 0;
        for (const auto& n : mesh->get_nodes()) {
            // The cells are written as number plus offset, which hits the right point only when a
            // node's number is its position in its mesh. The meshes are const and are not
            // renumbered here, so others are declined.
            if (n->get_number() != position) {
                return false;
            }
            ++position;
        }
        numNodes += mesh->get_num_nodes();
        numElements += mesh->get_num_elements();
    }
    // Offsets and node names are 32-bit, so the joined count has to fit before the cast below.
    if (numNodes > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    std::vector<const NodeTopology*> nodes;
    nodes.reserve(numNodes);
    std::vector<const ElementT*> elements;
    elements.reserve(numElements);
    std::vector<std::uint32_t> numberOffsets;
    numberOffsets.reserve(numElements);
    for (const MeshT* mesh : meshes) {
        // Taken before this mesh's nodes are appended: for meshes of 100, 50 and 20 nodes the
        // offsets are 0, 100 and 150.
        const auto offset = static_cast<std::uint32_t>(nodes.size());
        for (const auto& n : mesh->get_nodes()) {
            nodes.push_back(n.get());
        }
        for (const auto& e : mesh->get_elements()) {
            elements.push_back(e.get());
            // Stored per element, because the writer sees one flat list and no longer knows which
            // mesh an element came from.
            numberOffsets.push_back(offset);
        }
    }
    std::ofstream out;
    // The last false return lies above this line, so false tells the caller that no file was
    // created or emptied.
    open_VTK_file(out, path);
    write_VTK_items_text(nodes, elements, numberOffsets, out, false, false);
    close_VTK_file(out, path);
    return true;
}

// Writes cells straight from arrays, without building a mesh. Cell i uses the entries of
// cellPoints from cellStarts[i] up to, but not including, cellStarts[i + 1]: starts {0, 4, 7}
// describe a cell with 4 points and one with 3. The entries are indices into `points`; the nodes'
// own numbers play no part.
bool detail::write_VTK_cells_file(const std::vector<const NodeTopology*>& points,
                                  const std::vector<GeomType>& types,
                                  const std::vector<std::uint32_t>& cellStarts,
                                  const std::vector<std::uint32_t>& cellPoints, const std::string& path) {
    const std::size_t numCells = types.size();
    // There is one start more than cells, so the first test also ensures that back() is not called
    // on an empty vector.
    if (cellStarts.size() != numCells + 1 || cellStarts.back() != cellPoints.size() ||
        points.size() > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    // The checks of write_VTK_mesh_file and of making the elements: whatever would refuse is left to
    // the mesh made and written.
    for (const NodeTopology* point : points) {
        if (point == nullptr) {
            return false;
        }
        const unsigned int dim = point->get_dimension();
        if (dim < 1 || dim > 3) {
            return false;
        }
    }
    // Every element is made before the writer checks any (the refusals come in that order).
    std::int64_t cellListSize = 0;
    for (std::size_t i = 0; i < numCells; ++i) {
        // The order of the starts is tested first, because the unsigned difference of decreasing
        // starts would wrap. POLYGON is declined before its node count is asked for.
        if (cellStarts[i + 1] < cellStarts[i] || types[i] == GeomType::POLYGON ||
            cellStarts[i + 1] - cellStarts[i] != static_cast<std::size_t>(get_num_nodes(types[i]))) {
            return false;
        }
        for (std::size_t k = cellStarts[i]; k < cellStarts[i + 1]; ++k) {
            if (cellPoints[k] >= points.size()) {
                return false;
            }
        }
        // Summed in 64 bits so that the limit below can be tested on the true total.
        cellListSize += static_cast<std::int64_t>(1 + cellStarts[i + 1] - cellStarts[i]);
    }
    VTKTypeCache typeTables;
    // A type without an entry in the VTK tables throws here, and the exception is passed on, not
    // turned into false. The file has not been opened yet.
    for (std::size_t i = 0; i < numCells; ++i) {
        const std::vector<unsigned int>& order = typeTables.order(types[i]);
        if (!order.empty() && order.size() != cellStarts[i + 1] - cellStarts[i]) {
            return false;
        }
    }
    // The mesh writer counts this total in a signed 32-bit number, so larger grids are declined
    // here.
    if (cellListSize > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    std::ofstream out;
    open_VTK_file(out, path);
    {
        struct NoState {};
        // The text block writes to `out`; the enclosing scope ends its life before the file is
        // closed.
        VTKTextBlock text(out);
        put_VTK_points(text, points);
        text.put("CELLS ").put_integer(numCells).put(' ').put_integer(cellListSize).put('\n');
        put_VTK_items<VTKTypeCache>(
            text, numCells, [&](std::size_t i, VTKTextBlock& block, VTKTypeCache& cache) {
                const std::uint32_t* nodes = cellPoints.data() + cellStarts[i];
                const std::vector<unsigned int>& order = cache.order(types[i]);
                const std::size_t numNodes = cellStarts[i + 1] - cellStarts[i];
                block.put_integer(numNodes).put(' ');
                for (std::size_t k = 0; k < numNodes; ++k) {
                    // Same reordering as for a mesh, but the index itself is the point's name,
                    // since the points are written in the order of the array.
                    block.put(' ').put_integer(order.empty() ? nodes[k] : nodes[order[k]]);
                }
                block.put('\n');
            });
        text.put("CELL_TYPES ").put_integer(numCells).put('\n');
        put_VTK_items<VTKTypeCache>(text, numCells,
                                    [&](std::size_t i, VTKTextBlock& block, VTKTypeCache& cache) {
                                        block.put_integer(cache.cell_type(types[i])).put('\n');
                                    });
        text.put("CELL_DATA ")
            .put_integer(numCells)
            .put('\n')
            .put("SCALARS DomainIDs int 1\n"
                 "LOOKUP_TABLE default\n");
        // The arrays carry no domains, so every cell gets 0; the section is kept in the form the
        // mesh writer gives it.
        put_VTK_items<NoState>(text, numCells, [](std::size_t, VTKTextBlock& block, NoState&) {
            block.put_integer(0).put('\n');
        });
        text.flush();
    }
    close_VTK_file(out, path);
    return true;
}

// Checks, opens, renumbers, writes and closes, in that order. The mesh is changed: its nodes keep
// the new numbers afterwards.
template <class MeshT>
void write_VTK_mesh_file(MeshT& mesh, const std::string& path, bool writePartitions, bool writeOrientations) {
    detail::check_VTK_mesh(mesh);
    std::ofstream out;
    open_VTK_file(out, path);
    // The cells name nodes by number while the point lines follow the mesh's order, so ids such as
    // 57 left from an input file would point to wrong lines. It comes after the opening, so a file
    // that cannot be created leaves the numbers as they were.
    mesh.renumber();
    detail::write_VTK_mesh_text(mesh, out, writePartitions, writeOrientations);
    close_VTK_file(out, path);
}

// ---- instantiations for the two mesh forms -------------------------------------------------------------

#define ORVIK_INSTANTIATE_MESH_IO_VTK(MeshT)                                                                 \
    template void detail::write_VTK_mesh_text(MeshT& mesh, std::ostream& out, bool writePartitions,          \
                                              bool writeOrientations);                                       \
    template void write_VTK_mesh_file(MeshT& mesh, const std::string& path, bool writePartitions,            \
                                      bool writeOrientations);                                               \
    template bool detail::write_VTK_joined_meshes_file(const std::vector<const MeshT*>& meshes,              \
                                                       const std::string& path);                             \
    template void write_VTK_mesh_file(MeshBase<NodeTopology, typename MeshT::ElementType>& mesh,             \
                                      const std::string& path, bool writePartitions,                         \
                                      bool writeOrientations);

// Each line makes the templates for one mesh form, and the file writer also for the MeshBase with
// the same element type, so callers holding only the base can use it. A new mesh form needs a line
// here to link.
ORVIK_INSTANTIATE_MESH_IO_VTK(StandardMesh)
ORVIK_INSTANTIATE_MESH_IO_VTK(FMMesh)

#undef ORVIK_INSTANTIATE_MESH_IO_VTK

} // namespace OrvikMesh
