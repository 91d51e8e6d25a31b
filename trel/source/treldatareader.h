// DataReader: reads a native data file (.treld) or orientation file (.trelo), layout in
// treldatawriter.h: the descriptors at open, and on request the block of one array in one part.
//
// Read operations must fit the array's DataType: read_part_unique_data for "Nodal" and "Element",
// read_part_by_elem_data for "NodalByElement" and "QuadPoint", read_part_orientation_data for
// "Orientation". The output holds exactly the stored structure.
//
// Throws MsgException: ERR_COULDNT_OPEN_STREAM; ERR_FILE_FORMAT_MISMATCH (version not 7, truncated file,
// negative or oversized counts and lengths, a negative component count, a quaternion of other than four
// values); ERR_PART_ID_OUT_OF_BOUND, ERR_DATA_ID_OUT_OF_BOUND, ERR_STREAM_ALREADY_CLOSED (checked in
// that order); ERR_USED_WRONG_DATA_READ_METHOD (before anything is read); ERR_LOOKUP_TABLE_CORRUPT (a
// part or array that has no block (offset -1), an offset outside the file, a block that begins with
// another id, an array missing from the part's data table); ERR_NOT_IMPLEMENTED (get_part_data_stream).
// Unknown DataType codes in the header are kept as they are (no read operation accepts them).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "trel/source/trelbasereader.h"
#include "trel/source/treldatametadata.h"

namespace TRELNativeInterface {

class DataReader : public BaseReader {
public:
    DataReader() = default;
    ~DataReader() override = default;

    // Version, time, counts, descriptors and the part lookup table.
    void read_header_info() override;

    // One descriptor per array, in file order.
    std::vector<DataMetaData> get_data_meta() const;
    // Replaces the five lists with copies of the descriptor lists.
    void get_data_info(std::vector<int>& ids, std::vector<DataType>& types, std::vector<int>& numComponents,
                       std::vector<std::string>& names,
                       std::vector<std::vector<std::string>>& componentNames) const;
    double get_time() const { return time; }

    void common_error_checks(int partId, int dataId);
    // Reads the data table at the current position: data id to offset.
    std::map<int, std::int64_t> read_data_table(int partId);
    // Positions the stream on the payload of the array's block in the part.
    void move_to_data_block(int partId, int dataId);

    void read_part_unique_data(int partId, int dataId, std::vector<std::vector<double>>& values);
    void read_part_by_elem_data(int partId, int dataId,
                                std::vector<std::vector<std::vector<double>>>& values);
    void read_part_orientation_data(int partId, int dataId,
                                    std::vector<std::vector<std::array<double, 4>>>& quaternions);
    // Always ERR_NOT_IMPLEMENTED.
    [[noreturn]] void get_part_data_stream(int partId, int dataId);

    // Closes the file and empties the reader; it may be opened again.
    void close() override;

private:
    std::size_t begin_read(int partId, int dataId, const char* function, int line, DataType first,
                           DataType second);

    double time = 0.0;
    int numArrays = 0;
    std::vector<int> dataIds;
    std::map<int, int> dataMap;
    std::vector<DataType> types;
    std::vector<int> numComponents;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> componentNames;
    std::vector<std::int64_t> partOffsets;
};

} // namespace TRELNativeInterface
