/*
 * Keeps the element and data types in constant tables and answers each query by walking them from
 * the first row. The map functions copy a table into a new map that the caller owns, so changing a
 * result affects no one else. The two code lookups scan their arrays directly and return a
 * sentinel when nothing matches. Nothing here is modified after compilation, so calls need no
 * order.
 */
#include "trel/source/treltypes.h"

#include <array>
#include <utility>

namespace TRELNativeInterface {

namespace {

// The row count of the array built from this struct is fixed: a surplus row fails to compile, but
// a missing one leaves a zeroed row whose null name would break the string conversion in the name
// map.
struct ElemTypeRow {
    ElemGeomType type;
    std::int32_t numNodes;
    const char* name;
};

// One row per element type: the single table behind the node-count and name maps.
constexpr std::array<ElemTypeRow, 23> kElemTypes = {{
    {ElemGeomType::DEF1D, 1, "DEF1D"},     {ElemGeomType::L1D2N, 2, "L1D2N"},
    {ElemGeomType::L1D3N, 3, "L1D3N"},     {ElemGeomType::DEF2D, 1, "DEF2D"},
    {ElemGeomType::T2D3N, 3, "T2D3N"},     {ElemGeomType::Q2D4N, 4, "Q2D4N"},
    {ElemGeomType::C2D4N, 4, "C2D4N"},     {ElemGeomType::T2D6N, 6, "T2D6N"},
    {ElemGeomType::Q2D8N, 8, "Q2D8N"},     {ElemGeomType::C2D6N, 6, "C2D6N"},
    {ElemGeomType::DEF3D, 1, "DEF3D"},     {ElemGeomType::T3D4N, 4, "T3D4N"},
    {ElemGeomType::W3D6N, 6, "W3D6N"},     {ElemGeomType::H3D8N, 8, "H3D8N"},
    {ElemGeomType::P3D5N, 5, "P3D5N"},     {ElemGeomType::Q3D4N, 4, "Q3D4N"},
    {ElemGeomType::C3D8N, 8, "C3D8N"},     {ElemGeomType::T3D10N, 10, "T3D10N"},
    {ElemGeomType::W3D15N, 15, " W3D15N"}, {ElemGeomType::H3D20N, 20, "H3D20N"},
    {ElemGeomType::P3D13N, 13, "P3D13N"},  {ElemGeomType::Q3D8N, 8, "Q3D8N"},
    {ElemGeomType::C3D16N, 16, "C3D16N"},
}};

// Both columns must stay free of duplicates, because each column serves as a map key and a later
// row would overwrite an earlier one.
constexpr std::array<std::pair<DataType, const char*>, 5> kDataTypes = {{
    {DataType::Nodal, "Nodal"},
    {DataType::NodalByElement, "NodalByElement"},
    {DataType::Element, "Element"},
    {DataType::QuadPoint, "QuadPoint"},
    {DataType::Orientation, "Orientation"},
}};

// The element types that have a GeomType of the same number in the mesh library.
constexpr std::array<std::int32_t, 18> kMeshLibraryTypes = {12, 13, 21, 22, 24, 25, 26, 28, 31,
                                                            32, 33, 35, 38, 41, 42, 43, 45, 48};

} // namespace

std::map<ElemGeomType, std::int32_t> get_conn_map() {
    std::map<ElemGeomType, std::int32_t> map;
    for (const auto& row : kElemTypes) {
        map[row.type] = row.numNodes;
    }
    return map;
}

std::map<std::int32_t, std::string> get_elem_geom_type_name_map() {
    std::map<std::int32_t, std::string> map;
    for (const auto& row : kElemTypes) {
        map[static_cast<std::int32_t>(row.type)] = row.name;
    }
    return map;
}

std::map<DataType, std::string> get_data_type_name_map() {
    std::map<DataType, std::string> map;
    for (const auto& [type, text] : kDataTypes) {
        map[type] = text;
    }
    return map;
}

std::map<std::int32_t, std::string> get_data_type_code_name_map() {
    std::map<std::int32_t, std::string> map;
    for (const auto& [type, text] : kDataTypes) {
        map[static_cast<std::int32_t>(type)] = text;
    }
    return map;
}

// The text becomes a std::string key, so lookups compare characters and not pointers.
std::map<std::string, DataType> get_name_data_type_map() {
    std::map<std::string, DataType> map;
    for (const auto& [type, text] : kDataTypes) {
        map[text] = type;
    }
    return map;
}

// Membership is decided by kMeshLibraryTypes alone, so a type added only to kElemTypes yields
// kNoMeshGeomCode. For example, C3D8N (38) is listed and returns 38, while Q3D4N (36) is not.
MeshGeomCode convert_elem_geom_type(const ElemGeomType& type) {
    const auto code = static_cast<std::int32_t>(type);
    for (const auto known : kMeshLibraryTypes) {
        if (known == code) {
            return static_cast<MeshGeomCode>(code);
        }
    }
    return kNoMeshGeomCode;
}

// Compares plain integers, so a raw code needs no conversion to the enumeration first: 41 gives
// 10, 0 gives -1. Check for -1 before using the result as a size.
std::int32_t get_num_nodes_of_code(std::int32_t code) noexcept {
    for (const auto& row : kElemTypes) {
        if (static_cast<std::int32_t>(row.type) == code) {
            return row.numNodes;
        }
    }
    return -1;
}

} // namespace TRELNativeInterface
