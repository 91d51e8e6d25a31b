// NodePartData and ElementPartData: one part's nodes or elements of a native mesh file as parallel
// lists (index i of every list describes the same node or element). MeshWriter writes them and
// MeshReader returns them.
#pragma once

#include <cstdint>
#include <vector>

#include "trel/source/treltypes.h"

namespace TRELNativeInterface {

struct NodePartData {
    std::vector<std::int64_t> ids;
    std::vector<std::int32_t> partitions;
    std::vector<std::vector<double>> coords; // one list of dimension values per node
};

struct ElementPartData {
    std::vector<std::int64_t> ids;
    std::vector<std::int32_t> partitions;
    std::vector<std::int32_t> domains;
    std::vector<ElemGeomType> types;
    std::vector<std::vector<std::int32_t>> connectivity; // part-local node references per element
};

} // namespace TRELNativeInterface
