/*
 * Reads native data files in two stages. read_header_info loads the time, the array descriptors
 * and the part lookup table into parallel lists, where one index stands for the same array in each
 * list and dataMap turns an array id into that index. The three read_part methods then share one
 * path: begin_read checks ids, stream and DataType, and move_to_data_block goes from part to data
 * table to block, leaving the stream behind the block's id. Counts go through check_count before
 * memory is sized from them, so the header must have been read before any block is requested.
 */
#include "trel/source/treldatareader.h"

namespace TRELNativeInterface {

namespace {
// Smallest descriptor: id, type, component count, name length.
constexpr std::int64_t kMinDescriptorBytes = 16;
} // namespace

void DataReader::read_header_info() {
    const char* fn = "read_header_info";
    BaseReader::read_header_info();
    time = read_float64(fn, "the time");
    numParts = read_int32(fn, "the part count");
    numArrays = read_int32(fn, "the array count");
    // At this point one byte per part is all that is demanded. The stricter test, 12 bytes per
    // part, follows once the descriptors are read and the stream stands at the part table.
    check_count(numParts, 1, fn, "part count");
    check_count(numArrays, kMinDescriptorBytes, fn, "array count");
    const auto arrays = static_cast<std::size_t>(numArrays);
    dataIds.assign(arrays, 0);
    types.assign(arrays, DataType::Nodal);
    numComponents.assign(arrays, 0);
    names.assign(arrays, std::string());
    componentNames.assign(arrays, {});
    dataMap.clear();
    for (std::size_t i = 0; i < arrays; ++i) {
        dataIds[i] = read_int32(fn, "an array id");
        // The code is cast without a range test. begin_read compares it with the types a method
        // accepts, so an unknown code is refused there and not while the header loads.
        types[i] = static_cast<DataType>(read_int32(fn, "an array type"));
        numComponents[i] = read_int32(fn, "a component count");
        names[i] = read_name();
        // Tested ahead of check_count so that the message can name the array the bad count belongs
        // to.
        if (numComponents[i] < 0) {
            TREL_THROW(ERR_FILE_FORMAT_MISMATCH,
                       in_file("array " + std::to_string(dataIds[i]) + " has " +
                               std::to_string(numComponents[i]) + " components"),
                       .className = class_name_of(*this), .function = fn);
        }
        // Each component name takes at least the 4 bytes of its length, so 4 is the smallest size
        // per component.
        check_count(numComponents[i], 4, fn, "component count");
        for (int c = 0; c < numComponents[i]; ++c) {
            componentNames[i].push_back(read_name());
        }
    }
    // If an id occurs twice in the header, the later descriptor wins the map entry, while both
    // stay in the lists that get_data_meta returns.
    for (std::size_t k = 0; k < arrays; ++k) {
        dataMap[dataIds[k]] = static_cast<int>(k);
    }
    check_count(numParts, 12, fn, "part count");
    // Both are emptied first so that nothing from an earlier file is left when the part table is
    // read.
    partIDs.clear();
    partIDMap.clear();
    read_part_lookup_table(partOffsets);
}

std::vector<DataMetaData> DataReader::get_data_meta() const {
    std::vector<DataMetaData> meta;
    for (std::size_t i = 0; i < dataIds.size(); ++i) {
        meta.emplace_back(dataIds[i], types[i], numComponents[i], names[i], componentNames[i]);
    }
    return meta;
}

void DataReader::get_data_info(std::vector<int>& ids, std::vector<DataType>& typesOut,
                               std::vector<int>& componentsOut, std::vector<std::string>& namesOut,
                               std::vector<std::vector<std::string>>& componentNamesOut) const {
    ids = dataIds;
    typesOut = types;
    componentsOut = numComponents;
    namesOut = names;
    componentNamesOut = componentNames;
}

// The order decides which error a caller sees: an unknown part hides an unknown array, and either
// one hides a closed stream.
void DataReader::common_error_checks(int partId, int dataId) {
    if (partIDMap.find(partId) == partIDMap.end()) {
        TREL_THROW(ERR_PART_ID_OUT_OF_BOUND, "", .className = class_name_of(*this), .line = 153);
    }
    if (dataMap.find(dataId) == dataMap.end()) {
        TREL_THROW(ERR_DATA_ID_OUT_OF_BOUND, "", .className = class_name_of(*this), .line = 156);
    }
    if (!inStream.is_open()) {
        TREL_THROW(ERR_STREAM_ALREADY_CLOSED, "", .className = class_name_of(*this), .line = 159);
    }
}

// The part id is not used; the table is taken from wherever the stream stands. Each entry is a
// 4-byte id and an 8-byte offset, hence the 12 in the check. The stream is left right behind the
// table, which move_to_data_block relies on to find the start of the block area.
std::map<int, std::int64_t> DataReader::read_data_table(int) {
    const char* fn = "read_data_table";
    check_count(numArrays, 12, fn, "data table entry count");
    std::map<int, std::int64_t> table;
    for (int i = 0; i < numArrays; ++i) {
        const std::int32_t id = read_int32(fn, "a data table id");
        table[id] = read_int64(fn, "a data table offset");
    }
    return table;
}

// Offsets in the data table count from the end of that table, not from the start of the file. For
// example, if the first array has one component and 10 tuples, its block takes 4 + 4 + 80 = 88
// bytes, so the first array has offset 0 and the second 88.
void DataReader::move_to_data_block(int partId, int dataId) {
    const char* fn = "move_to_data_block";
    move_to_partition(partId, partOffsets);
    const auto table = read_data_table(partId);
    const std::int64_t areaStart = static_cast<std::int64_t>(static_cast<std::streamoff>(inStream.tellg()));
    const auto found = table.find(dataId);
    const std::string what = "array " + std::to_string(dataId) + " of part " + std::to_string(partId);
    if (found == table.end()) {
        TREL_THROW(ERR_LOOKUP_TABLE_CORRUPT, in_file(what + " is missing from the part's data table"),
                   .className = class_name_of(*this), .function = fn);
    }
    const std::int64_t offset = found->second;
    // The writer stores -1 for an array that got no block in this part, so a negative offset means
    // absent data.
    if (offset < 0) {
        TREL_THROW(ERR_LOOKUP_TABLE_CORRUPT,
                   in_file(what + " has no block (offset " + std::to_string(offset) + ")"),
                   .className = class_name_of(*this), .function = fn);
    }
    // Written with subtractions because areaStart + offset could overflow for a huge stored
    // offset. At least the 4 bytes of the block's id must fit: with 100 bytes behind the table,
    // offset 96 passes and 97 is refused.
    if (offset > fileSize - areaStart || fileSize - areaStart - offset < 4) {
        TREL_THROW(
            ERR_LOOKUP_TABLE_CORRUPT,
            in_file(what + " at offset " + std::to_string(offset) + " lies beyond the end of the file"),
            .className = class_name_of(*this), .function = fn);
    }
    inStream.seekg(areaStart + offset);
    // The id in front of the block confirms that the table led to the right array. Reading it also
    // moves the stream to the payload, where the read methods go on.
    const std::int32_t stored = read_int32(fn, "the id of a data block");
    if (stored != dataId) {
        TREL_THROW(ERR_LOOKUP_TABLE_CORRUPT,
                   filePath + ": the block of " + what + " begins with data id " + std::to_string(stored),
                   .className = class_name_of(*this), .function = fn, .line = 146);
    }
}

// Common start of the read methods. The type is compared before the stream moves, so a wrong
// method call costs no file access. A method that accepts a single type passes it twice. The
// result is the array's index in the descriptor lists.
std::size_t DataReader::begin_read(int partId, int dataId, const char* function, int line, DataType first,
                                   DataType second) {
    common_error_checks(partId, dataId);
    const auto index = static_cast<std::size_t>(dataMap.at(dataId));
    if (types[index] != first && types[index] != second) {
        TREL_THROW(ERR_USED_WRONG_DATA_READ_METHOD, "", .className = class_name_of(*this),
                   .function = function, .line = line);
    }
    move_to_data_block(partId, dataId);
    return index;
}

void DataReader::read_part_unique_data(int partId, int dataId, std::vector<std::vector<double>>& values) {
    const char* fn = "read_part_unique_data";
    const auto index = begin_read(partId, dataId, fn, 34, DataType::Nodal, DataType::Element);
    const auto n = static_cast<std::size_t>(numComponents[index]);
    const std::int32_t count = read_int32(fn, "a tuple count");
    // A tuple takes 8 bytes per component, so 4 tuples of 3 components need 96 bytes.
    check_count(count, 8 * static_cast<std::int64_t>(n), fn, "tuple count");
    // Filled locally and moved out at the end, so the caller's values stay as they were if a read
    // throws halfway.
    std::vector<std::vector<double>> result(static_cast<std::size_t>(count));
    for (auto& tuple : result) {
        tuple.resize(n);
        read_float64s(tuple.data(), n, fn, "tuple values");
    }
    values = std::move(result);
}

void DataReader::read_part_by_elem_data(int partId, int dataId,
                                        std::vector<std::vector<std::vector<double>>>& values) {
    const char* fn = "read_part_by_elem_data";
    const auto index = begin_read(partId, dataId, fn, 53, DataType::NodalByElement, DataType::QuadPoint);
    const auto n = static_cast<std::size_t>(numComponents[index]);
    const std::int32_t count = read_int32(fn, "an element count");
    // An element without tuples still stores its own 4-byte tuple count, which makes 4 the
    // smallest size of an element.
    check_count(count, 4, fn, "element count");
    std::vector<std::vector<std::vector<double>>> result(static_cast<std::size_t>(count));
    for (auto& element : result) {
        const std::int32_t tuples = read_int32(fn, "a tuple count");
        check_count(tuples, 8 * static_cast<std::int64_t>(n), fn, "tuple count");
        element.resize(static_cast<std::size_t>(tuples));
        for (auto& tuple : element) {
            tuple.resize(n);
            read_float64s(tuple.data(), n, fn, "tuple values");
        }
    }
    values = std::move(result);
}

void DataReader::read_part_orientation_data(int partId, int dataId,
                                            std::vector<std::vector<std::array<double, 4>>>& quaternions) {
    const char* fn = "read_part_orientation_data";
    // The returned index is not needed, because the width of a quaternion is stored with each
    // element and must be 4 whatever the descriptor says.
    begin_read(partId, dataId, fn, 77, DataType::Orientation, DataType::Orientation);
    const std::int32_t count = read_int32(fn, "an element count");
    // Every element begins with two 4-byte integers, its quaternion count and the values per
    // quaternion, so it takes at least 8 bytes.
    check_count(count, 8, fn, "element count");
    std::vector<std::vector<std::array<double, 4>>> result(static_cast<std::size_t>(count));
    for (auto& element : result) {
        const std::int32_t q = read_int32(fn, "a quaternion count");
        const std::int32_t width = read_int32(fn, "the values per quaternion");
        if (width != 4) {
            TREL_THROW(ERR_FILE_FORMAT_MISMATCH,
                       in_file("a quaternion of " + std::to_string(width) + " values, expected 4"),
                       .className = class_name_of(*this), .function = fn);
        }
        // One quaternion is 4 values of 8 bytes, 32 in all.
        check_count(q, 32, fn, "quaternion count");
        element.resize(static_cast<std::size_t>(q));
        for (auto& quaternion : element) {
            read_float64s(quaternion.data(), 4, fn, "quaternion values");
        }
    }
    quaternions = std::move(result);
}

void DataReader::get_part_data_stream(int, int) {
    TREL_THROW(ERR_NOT_IMPLEMENTED, "", .className = class_name_of(*this), .line = 100);
}

void DataReader::close() {
    BaseReader::close();
    time = 0.0;
    numArrays = 0;
    dataIds.clear();
    dataMap.clear();
    types.clear();
    numComponents.clear();
    names.clear();
    componentNames.clear();
    partOffsets.clear();
}

} // namespace TRELNativeInterface
