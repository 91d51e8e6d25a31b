// The mesh library's one-byte element type codes as the native file library hands them out. A native
// element type that the mesh library knows too converts to the code of the same number
// (convert_elem_geom_type); kNoMeshGeomCode (0) stands for every other type. The mesh library reads a
// code as its GeomType; the native file library itself needs nothing of the mesh library.
#pragma once

#include <cstdint>

namespace TRELNativeInterface {

using MeshGeomCode = std::uint8_t;

inline constexpr MeshGeomCode kNoMeshGeomCode = 0;

} // namespace TRELNativeInterface
