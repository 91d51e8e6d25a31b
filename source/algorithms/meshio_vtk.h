// Legacy VTK files (inspection and debug output of the whole system), namespace OrvikMesh. Part of the
// mesh input and output family gathered by source/algorithms/meshio.h.
//
//   write_VTK_mesh_file(mesh, path, writePartitions, writeOrientations)
//     Writes the whole mesh as a legacy ASCII VTK unstructured grid ("# vtk DataFile Version 2.0",
//     title "Mesh from OrvikMesh utility"), without the VTK library. The mesh is any MeshBase over
//     NodeTopology and an element type derived from ElementTopology (Mesh, FMMesh, bare MeshBase).
//     Side effect: the mesh is renumbered (MeshBase::renumber: nodes, then elements, 0, 1, 2, ... in
//     list order; a Mesh also drops its lookup vectors), and the cell lines use those numbers.
//     Layout: POINTS (x y z; 2-D and 1-D nodes padded with the literal "0.0"), CELLS in VTK node order,
//     CELL_TYPES, CELL_DATA with "SCALARS DomainIDs int 1"; with writeOrientations the local material
//     axes "VECTORS LocalMaterialX/Y/Z float" (Y when the first node has at least 2 coordinates, Z at
//     least 3): for an element with orientations, Rotation::rotate_vector of the global axis x, y or z
//     with its first orientation (column i of its direction-cosine matrix; for the tow orientations,
//     built from the transpose of the tow frame, the fibre direction, the in-plane normal and the third
//     axis), for an element without, 0 0 0; with
//     writePartitions the element and node partition ids ("SCALARS PartitionIDs int 1", POINT_DATA).
//     Numbers use the stream's default formatting (six significant digits).
//     Checked before the file is touched or the mesh renumbered: every node has 1 to 3 coordinates,
//     every element's nodes belong to the mesh (ERR_PARAMETER_INVALID_VALUE otherwise), every element
//     type has a VTK cell type and node order, matching the element's node count (the geometry-type
//     tables' ERR_NOT_IMPLEMENTED, or ERR_PARAMETER_INVALID_VALUE for a count mismatch).
//     Throws ERR_COULDNT_OPEN_STREAM "Could not create file <path>" (function write_VTK_mesh_file,
//     file source/algorithms/meshio, line 500) when the file cannot be created, the mesh unrenumbered;
//     ERR_GENERAL "Could not write file <path>" when writing fails.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <Eigen/Dense>

#include "common/math/rotation/rotation.h"
#include "common/utility/orvikexception.h"
#include "source/algorithms/meshio_text.h"
#include "source/topology/geomtypes.h"
#include "source/topology/nodetopology.h"

namespace OrvikMesh {

namespace detail {

// printf "%.6g" of value (the stream's default formatting of a double in the classic locale) at out,
// which has room for 32 characters; returns the end of the text. Normal values are scaled to six
// digits with one rounding and written directly; zero, values outside 1e-15..1e22, NaN, infinities and
// values within a millionth of a digit of a rounding tie go through std::to_chars, which rounds exactly.
inline char* format_VTK_real(double value, char* out) {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const double a = std::fabs(value);
    if (a >= 1e-15 && a < 1e22) {
        // Decimal exponent e of the leading digit: estimated from the binary exponent, then corrected
        // until the value scaled by 10^(5 - e) has six digits before the point.
        std::uint64_t bits = 0;
        std::memcpy(&bits, &a, sizeof bits);
        const int binaryExponent = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
        int e = (binaryExponent * 1233) >> 12;
        double y = 0.0;
        for (int attempt = 0; attempt < 3; ++attempt) {
            const int k = 5 - e;
            if (k > 22 || k < -22) {
                y = 0.0;
                break;
            }
            y = k >= 0 ? a * kPow10[k] : a / kPow10[-k]; // one rounding: error below 1.2e-10
            if (y < 1e5) {
                --e;
            } else if (y >= 1e6) {
                ++e;
            } else {
                break;
            }
        }
        const double whole = std::floor(y);
        const double fraction = y - whole;
        if (y >= 1e5 && y < 1e6 && std::fabs(fraction - 0.5) > 1e-6) {
            auto m = static_cast<std::uint32_t>(whole) + (fraction > 0.5 ? 1u : 0u);
            if (m == 1000000u) {
                m = 100000u;
                ++e;
            }
            char digits[6];
            for (int i = 5; i >= 0; --i) {
                digits[i] = static_cast<char>('0' + m % 10);
                m /= 10;
            }
            int last = 5; // the last digit that is not a trailing zero
            while (last > 0 && digits[last] == '0') {
                --last;
            }
            char* p = out;
            if (value < 0) {
                *p++ = '-';
            }
            if (e >= -4 && e < 6) {
                if (e >= 0) {
                    for (int i = 0; i <= e; ++i) {
                        *p++ = digits[i];
                    }
                    if (last > e) {
                        *p++ = '.';
                        for (int i = e + 1; i <= last; ++i) {
                            *p++ = digits[i];
                        }
                    }
                } else {
                    *p++ = '0';
                    *p++ = '.';
                    for (int i = 0; i < -e - 1; ++i) {
                        *p++ = '0';
                    }
                    for (int i = 0; i <= last; ++i) {
                        *p++ = digits[i];
                    }
                }
            } else {
                *p++ = digits[0];
                if (last > 0) {
                    *p++ = '.';
                    for (int i = 1; i <= last; ++i) {
                        *p++ = digits[i];
                    }
                }
                *p++ = 'e';
                *p++ = e < 0 ? '-' : '+';
                const int x = e < 0 ? -e : e; // at most 22 here: two digits
                *p++ = static_cast<char>('0' + x / 10);
                *p++ = static_cast<char>('0' + x % 10);
            }
            return p;
        }
    }
    return std::to_chars(out, out + 32, value, std::chars_format::general, 6).ptr;
}

// Text gathered in a fixed block and written to a stream in large pieces. Numbers come out as the
// stream's default formatting in the classic locale writes them: doubles as printf "%.6g"
// (format_VTK_real), integers in plain decimal.
class VTKTextBlock {
public:
    explicit VTKTextBlock(std::ostream& stream) : out(stream) {}
    VTKTextBlock(const VTKTextBlock&) = delete;
    VTKTextBlock& operator=(const VTKTextBlock&) = delete;

    VTKTextBlock& put(char c) {
        room(1);
        block[used++] = c;
        return *this;
    }
    VTKTextBlock& put(std::string_view text) {
        if (text.size() > kSize - used) {
            flush();
            if (text.size() > kSize) {
                out.write(text.data(), static_cast<std::streamsize>(text.size()));
                return *this;
            }
        }
        std::memcpy(block + used, text.data(), text.size());
        used += text.size();
        return *this;
    }
    VTKTextBlock& put_real(double value) {
        room(kNumberRoom);
        used = static_cast<std::size_t>(format_VTK_real(value, block + used) - block);
        return *this;
    }
    template <class T>
    requires std::is_integral_v<T> VTKTextBlock& put_integer(T value) {
        room(kNumberRoom);
        used = static_cast<std::size_t>(std::to_chars(block + used, block + kSize, value).ptr - block);
        return *this;
    }
    void flush() {
        if (used > 0) {
            out.write(block, static_cast<std::streamsize>(used));
            used = 0;
        }
    }

private:
    static constexpr std::size_t kSize = std::size_t{1} << 16;
    static constexpr std::size_t kNumberRoom = 32; // longer than any "%.6g" text or 64-bit integer

    void room(std::size_t n) {
        if (kSize - used < n) {
            flush();
        }
    }

    std::ostream& out;
    std::size_t used = 0;
    char block[kSize];
};

// A set of at most `expected` pointers in one flat table (open addressing); the pointers are never
// followed.
class VTKPointerSet {
public:
    explicit VTKPointerSet(std::size_t expected) {
        std::size_t size = 16;
        while (size < 2 * expected) {
            size *= 2;
        }
        slots.assign(size, nullptr);
        mask = size - 1;
    }
    void insert(const void* p) {
        for (std::size_t i = slot_of(p);; i = (i + 1) & mask) {
            if (slots[i] == p) {
                return;
            }
            if (slots[i] == nullptr) {
                slots[i] = p;
                return;
            }
        }
    }
    bool contains(const void* p) const {
        if (p == nullptr) {
            return false;
        }
        for (std::size_t i = slot_of(p);; i = (i + 1) & mask) {
            if (slots[i] == p) {
                return true;
            }
            if (slots[i] == nullptr) {
                return false;
            }
        }
    }

private:
    std::size_t slot_of(const void* p) const {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 20) & mask;
    }

    std::vector<const void*> slots;
    std::size_t mask = 0;
};

// The VTK cell type and node order of the last element type asked for (the tables are searched once
// per change of type). Throws as get_VTK_element_type and get_VTK_permutation(type, true) do.
class VTKTypeCache {
public:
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
            valid = false;
            cachedCellType = get_VTK_element_type(type);
            cachedOrder = get_VTK_permutation(type, true);
            cachedType = type;
            valid = true;
        }
    }

    bool valid = false;
    GeomType cachedType{};
    int cachedCellType = 0;
    std::vector<unsigned int> cachedOrder;
};

// Refuses, before anything is written, a mesh that the legacy VTK layout cannot hold.
template <class MeshT>
void check_VTK_mesh(const MeshT& mesh) {
    VTKPointerSet nodes(mesh.get_num_nodes());
    std::size_t position = 0;
    for (const auto& n : mesh.get_nodes()) {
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
        if (!order.empty() && order.size() != e->get_num_nodes()) {
            ORVIK_THROW(OrvikErrorCode::ERR_PARAMETER_INVALID_VALUE,
                        "Element at position " + std::to_string(position) + " has " +
                            std::to_string(e->get_num_nodes()) + " nodes; its type needs " +
                            std::to_string(order.size()) + ".",
                        .file = "source/algorithms/meshio", .function = "write_VTK_mesh_file");
        }
        for (const NodeTopology* n : e->get_connectivity()) {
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

template <class MeshT>
void write_VTK_mesh_file(MeshT& mesh, const std::string& path, bool writePartitions, bool writeOrientations) {
    detail::check_VTK_mesh(mesh);
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out) {
        ORVIK_THROW(OrvikErrorCode::ERR_COULDNT_OPEN_STREAM, "Could not create file " + path,
                    .file = "source/algorithms/meshio", .function = "write_VTK_mesh_file", .line = 500);
    }
    mesh.renumber();

    const std::size_t numNodes = mesh.get_num_nodes();
    const std::size_t numElements = mesh.get_num_elements();
    detail::VTKTextBlock text(out);
    text.put("# vtk DataFile Version 2.0\n"
             "Mesh from OrvikMesh utility\n"
             "ASCII\n"
             "DATASET UNSTRUCTURED_GRID\n"
             "POINTS ")
        .put_integer(numNodes)
        .put(" double\n");
    for (const auto& n : mesh.get_nodes()) {
        const auto& c = n->get_coords();
        switch (c.size()) {
        case 3:
            text.put_real(c[0]).put(' ').put_real(c[1]).put(' ').put_real(c[2]).put('\n');
            break;
        case 2:
            text.put_real(c[0]).put(' ').put_real(c[1]).put(" 0.0\n");
            break;
        default:
            text.put_real(c[0]).put(" 0.0 0.0\n");
            break;
        }
    }

    std::int32_t cellListSize = 0;
    for (const auto& e : mesh.get_elements()) {
        cellListSize += static_cast<std::int32_t>(1 + e->get_num_nodes());
    }
    text.put("CELLS ").put_integer(numElements).put(' ').put_integer(cellListSize).put('\n');
    detail::VTKTypeCache types;
    for (const auto& e : mesh.get_elements()) {
        const auto& conn = e->get_connectivity();
        const std::vector<unsigned int>& order = types.order(e->get_type());
        text.put_integer(e->get_num_nodes()).put(' ');
        for (std::size_t i = 0; i < conn.size(); ++i) {
            const NodeTopology* n = order.empty() ? conn[i] : conn[order[i]];
            text.put(' ').put_integer(n->get_number());
        }
        text.put('\n');
    }

    text.put("CELL_TYPES ").put_integer(numElements).put('\n');
    for (const auto& e : mesh.get_elements()) {
        text.put_integer(types.cell_type(e->get_type())).put('\n');
    }

    text.put("CELL_DATA ")
        .put_integer(numElements)
        .put('\n')
        .put("SCALARS DomainIDs int 1\n"
             "LOOKUP_TABLE default\n");
    for (const auto& e : mesh.get_elements()) {
        text.put_integer(static_cast<std::uint16_t>(e->get_domain())).put('\n');
    }

    if (writeOrientations) {
        const NodeTopology* first = mesh.get_first_node();
        const unsigned int axes = first == nullptr ? 1 : first->get_dimension();
        static const char* const names[3] = {"LocalMaterialX", "LocalMaterialY", "LocalMaterialZ"};
        Eigen::VectorXd globalAxis(3);
        Eigen::VectorXd result(3);
        for (unsigned int axis = 0; axis < 3 && (axis == 0 || axis < axes); ++axis) {
            text.put("VECTORS ").put(names[axis]).put(" float\n");
            globalAxis.setZero();
            globalAxis[axis] = 1.0;
            for (const auto& e : mesh.get_elements()) {
                const auto& orientations = e->get_orientations();
                if (orientations.empty()) {
                    detail::write_VTK_vector(text, 0.0, 0.0, 0.0);
                } else {
                    orientations.front().rotate_vector(globalAxis, result);
                    detail::write_VTK_vector(text, result[0], result[1], result[2]);
                }
            }
        }
    }

    if (writePartitions) {
        text.put("SCALARS PartitionIDs int 1\n"
                 "LOOKUP_TABLE default\n");
        for (const auto& e : mesh.get_elements()) {
            text.put_integer(static_cast<std::uint16_t>(e->get_partition())).put('\n');
        }
        text.put("POINT_DATA ")
            .put_integer(numNodes)
            .put('\n')
            .put("SCALARS PartitionIDs int 1\n"
                 "LOOKUP_TABLE default\n");
        for (const auto& n : mesh.get_nodes()) {
            text.put_integer(static_cast<std::uint16_t>(n->get_partition())).put('\n');
        }
    }

    text.flush();
    out.close();
    if (!out) {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "Could not write file " + path,
                    .file = "source/algorithms/meshio", .function = "write_VTK_mesh_file");
    }
}

} // namespace OrvikMesh
