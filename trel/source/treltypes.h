// The native file library's type tables: element types (ElemGeomType) with their node counts and
// names, data locations (DataType) with their texts, and the conversion of a native element type to
// the mesh library's one-byte element type code.
//
// Both enumerations are stored in the binary files as int32. Every table is a free function that
// builds and returns a new ordered map on each call.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "trel/source/trelgeomcodes.h"

namespace TRELNativeInterface {

// Element geometry type of a native mesh file. The tens digit is the dimension (4 for the
// higher-order 3-D types); the name spells shape, dimension and node count. There is no code 0.
enum class ElemGeomType : std::int32_t {
    DEF1D = 10,
    L1D2N = 12,
    L1D3N = 13,
    DEF2D = 20,
    T2D3N = 21,
    Q2D4N = 22,
    C2D4N = 24,
    T2D6N = 25,
    Q2D8N = 26,
    C2D6N = 28,
    DEF3D = 30,
    T3D4N = 31,
    W3D6N = 32,
    H3D8N = 33,
    P3D5N = 35,
    Q3D4N = 36,
    C3D8N = 38,
    T3D10N = 41,
    W3D15N = 42,
    H3D20N = 43,
    P3D13N = 45,
    Q3D8N = 46,
    C3D16N = 48,
};

// Where a data array lives; decides which read operation fits the array.
enum class DataType : std::int32_t {
    Nodal = 1,
    NodalByElement = 2,
    Element = 4,
    QuadPoint = 7,
    Orientation = 9,
};

// The 23 element types with their connectivity lengths (DEF1D, DEF2D, DEF3D: 1). The mesh reader sizes
// each element's connectivity from it; a code that is not a key has no length.
std::map<ElemGeomType, std::int32_t> get_conn_map();

// Code to name for the 23 element types; code 42 is spelled " W3D15N" (leading blank).
std::map<std::int32_t, std::string> get_elem_geom_type_name_map();

// DataType to its text: "Nodal", "NodalByElement", "Element", "QuadPoint", "Orientation".
std::map<DataType, std::string> get_data_type_name_map();

// The same five entries keyed by the int32 code.
std::map<std::int32_t, std::string> get_data_type_code_name_map();

// Text to DataType (case-sensitive keys); the inverse of get_data_type_name_map.
std::map<std::string, DataType> get_name_data_type_map();

// The mesh library's element type code (its GeomType) of the same number for the eighteen codes 12, 13,
// 21, 22, 24, 25, 26, 28, 31, 32, 33, 35, 38, 41, 42, 43, 45 and 48; kNoMeshGeomCode (no type) for every
// other value, among them DEF1D, DEF2D, DEF3D, Q3D4N and Q3D8N.
MeshGeomCode convert_elem_geom_type(const ElemGeomType& type);

// The node count of an element type code as get_conn_map gives it; -1 for a code that is not one of the
// 23 types. Builds no map.
std::int32_t get_num_nodes_of_code(std::int32_t code) noexcept;

} // namespace TRELNativeInterface
