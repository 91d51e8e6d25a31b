// DataMetaData: the descriptor of one data array of a native data (.treld) or orientation (.trelo)
// file: id, location kind (DataType), values per tuple, name and one name per component.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "trel/source/treltypes.h"

namespace TRELNativeInterface {

struct DataMetaData {
    DataMetaData() = default;
    DataMetaData(const std::int32_t& dataId, const DataType& dataType, const std::int32_t& components,
                 const std::string& dataName, const std::vector<std::string>& names)
        : id(dataId), type(dataType), numComponents(components), name(dataName), componentNames(names) {}

    std::int32_t id = 0;                     // key of the data tables, first field of every data block
    DataType type = DataType::Nodal;         // decides which read operation fits the array
    std::int32_t numComponents = 0;          // values per tuple
    std::string name;                        // the array's name
    std::vector<std::string> componentNames; // one name per component
};

} // namespace TRELNativeInterface
