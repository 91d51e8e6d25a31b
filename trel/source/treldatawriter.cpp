/*
 * Writes native data files by two routes that share the same write_part methods. Buffered:
 * start_buffered_data gives each part and array a string stream, blocks arrive in any order, and a
 * finalize method assembles the file, in one process or over MPI. Serial: start_serial_data opens
 * the file at once, the parts follow in order through start_serial_data_next_partition, and
 * finish_serial_data completes it. Header and part tables are first written as placeholders; the
 * stream positions kept in partStarts, blockAreaStarts and blockPositions later let
 * update_lookup_tables overwrite them with real offsets.
 */
#include "trel/source/treldatawriter.h"

#include "common/platform/parallel.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>
#include <limits>
#include <thread>

namespace TRELNativeInterface {

namespace {

// Runs step on this rank, then tells every rank of comm whether any rank failed. A failing rank
// rethrows its own exception; the others throw the code of the failing rank (the highest code, the
// lowest rank among equals), so no rank goes on to wait in a collective call that others never reach.
template <class Step>
void run_collectively(MPI_Comm comm, int rank, const std::string& className, const char* function,
                      Step&& step) {
    // The exception is held back, not thrown at once, so that this rank still reaches the
    // MPI_Allreduce in which the others wait.
    std::exception_ptr failure;
    int code = 0;
    try {
        step();
    } catch (const MsgException& error) {
        failure = std::current_exception();
        code = static_cast<int>(error.get_code());
    } catch (...) {
        failure = std::current_exception();
        // The other ranks receive no more than a number, so exceptions of any other kind reach
        // them as ERR_INTERFACE, while this rank rethrows the original.
        code = static_cast<int>(MsgErrorCode::ERR_INTERFACE);
    }
    int local[2] = {code, rank};
    int global[2] = {0, 0};
    // MPI_MAXLOC compares the codes and carries the rank along. If ranks 0, 1 and 2 bring the
    // codes 0, 7 and 7, each rank receives the pair (7, 1). Code 0 means that the step succeeded.
    const int result = MPI_Allreduce(local, global, 1, MPI_2INT, MPI_MAXLOC, comm);
    // The rank's own exception comes first because it says more than the shared code or a failed
    // reduction.
    if (failure) {
        std::rethrow_exception(failure);
    }
    if (result != MPI_SUCCESS) {
        TREL_THROW(ERR_INTERFACE, "MPI_Allreduce failed while the processes compared their progress.",
                   .className = className, .function = function);
    }
    if (global[0] != 0) {
        TREL_THROW(static_cast<MsgErrorCode>(global[0]),
                   "Process " + std::to_string(global[1]) + " failed; the file was not finished.",
                   .className = className, .function = function);
    }
}

// The refusals of an orientation block's counts (write_part_orientation_data), one text whichever form
// of the block meets them: a negative count at the checks, and a count at the block larger than every
// count of the checks.
[[noreturn]] void refuse_negative_count(const std::string& className, std::size_t element, std::int32_t n) {
    TREL_THROW(ERR_PARAMETER_WRONG_SIZE,
               "Element " + std::to_string(element) + " has " + std::to_string(n) + " quaternions.",
               .className = className, .function = "write_part_orientation_data");
}

[[noreturn]] void refuse_grown_count(const std::string& className, std::size_t element, std::int32_t n) {
    TREL_THROW(ERR_PARAMETER_WRONG_SIZE,
               "Element " + std::to_string(element) + " has " + std::to_string(n) +
                   " quaternions, more than any element had when the counts were checked.",
               .className = className, .function = "write_part_orientation_data");
}

// The records of elements [first, end) of an orientation block (write_part_orientation_data): per
// element its count (asked for again; refused when above `largest`, the largest count of the checks),
// 4, and its quaternions, put through `scratch` (room for `largest` quaternions).
template <class Sink>
void put_orientation_records(Sink& sink, const DataWriter& writer, std::size_t first, std::size_t end,
                             const DataWriter::CountSource& counts,
                             const DataWriter::QuaternionSource& quaternions, std::int32_t largest,
                             double* scratch) {
    for (std::size_t e = first; e < end; ++e) {
        const std::int32_t n = counts(e);
        // scratch holds `largest` quaternions, so a count that has grown since the check would
        // make the callback write past its end.
        if (n < 0 || n > largest) {
            refuse_grown_count(class_name_of(writer), e, n);
        }
        sink.put(n);
        sink.put(std::int32_t{4});
        // An element without quaternions still gets its count 0 and the width 4, but the callback
        // is not called for it.
        if (n > 0) {
            quaternions(e, scratch);
            sink.put_array(scratch, 4 * static_cast<std::size_t>(n));
        }
    }
}

// Limits the size instead of throwing, since it runs while a payload is being encoded. The callers
// put the same sizes through checked_count before they begin the block.
std::int32_t to_int32(std::size_t size) {
    return size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())
               ? std::numeric_limits<std::int32_t>::max()
               : static_cast<std::int32_t>(size);
}

} // namespace

// Stores the path and nothing else; the file is opened by start_serial_data or by a finalize
// method.
DataWriter::DataWriter(std::string filePathIn) : path(std::move(filePathIn)) {}

DataWriter::~DataWriter() {
    // A serial file that was not finished still gets its lookup tables here, so the blocks written
    // so far can be found. Buffered data that did not go through a finalize method is dropped with
    // the buffers.
    if (mode == Serial && outStream.is_open()) {
        try {
            update_lookup_tables();
        } catch (const std::exception& error) {
            // An exception leaving a destructor would end the program, so the failure is reported
            // on the error stream instead.
            std::cerr << "error: the data file " << path << " is incomplete: " << error.what() << std::flush;
        }
    }
    // A separate try, so that the file is closed even when filling the tables has failed.
    try {
        reset();
    } catch (const std::exception& error) {
        std::cerr << "error: closing a data file failed: " << error.what() << std::flush;
    }
}

// Ending a file goes through finish_serial_data, discard_serial_data or a finalize method. Code in
// this class that needs the plain close must call BaseWriter::close by its full name, or it would
// end up in this throw.
void DataWriter::close() {
    TREL_THROW(ERR_NOT_IMPLEMENTED, "", .className = class_name_of(*this), .line = 140);
}

// The path comes from the constructor. As with close, the methods here call BaseWriter::open by
// its full name to reach the one that opens the file.
void DataWriter::open(std::string) {
    TREL_THROW(ERR_NOT_IMPLEMENTED, "", .className = class_name_of(*this), .line = 136);
}

// The table is indexed by position in partIds and meta, not by id. Its pointers are borrowed: the
// writer owns the streams, and they end with the next start_buffered_data, with reset or with the
// writer. A finalize method resets the writer when it succeeds, so the pointers must not be used
// after it.
std::vector<std::vector<std::stringstream*>>
DataWriter::start_buffered_data(const std::vector<int>& partIds, const std::vector<DataMetaData>& meta) {
    initialize(partIds, meta);
    buffers.clear();
    buffers.resize(static_cast<std::size_t>(numParts));
    std::vector<std::vector<std::stringstream*>> table(static_cast<std::size_t>(numParts));
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        for (int j = 0; j < numArrays; ++j) {
            // Each stream sits behind its own unique_ptr, so the address handed out stays the same
            // when the vector around it grows.
            buffers[i].push_back(
                std::make_unique<std::stringstream>(std::ios::in | std::ios::out | std::ios::binary));
            table[i].push_back(buffers[i].back().get());
        }
    }
    return table;
}

void DataWriter::initialize(const std::vector<int>& partIds, const std::vector<DataMetaData>& meta) {
    const char* fn = "initialize";
    // All descriptors are checked before a member changes, so a refused call leaves the writer as
    // it was. More names than components are accepted; write_header_info writes the first
    // numComponents of them.
    for (const auto& descriptor : meta) {
        if (descriptor.numComponents < 0 ||
            descriptor.componentNames.size() < static_cast<std::size_t>(descriptor.numComponents)) {
            TREL_THROW(ERR_PARAMETER_WRONG_SIZE,
                       "Array " + std::to_string(descriptor.id) + " (" + descriptor.name + ") has " +
                           std::to_string(descriptor.numComponents) + " components and " +
                           std::to_string(descriptor.componentNames.size()) + " component names.",
                       .className = class_name_of(*this), .function = fn);
        }
    }
    numParts = checked_count(partIds.size(), fn);
    numArrays = checked_count(meta.size(), fn);
    partIDs = partIds;
    partIDMap.clear();
    for (std::size_t i = 0; i < partIds.size(); ++i) {
        // The map leads from a part id to its position in partIds, the index used for every
        // position table. An id given twice maps to its last position.
        partIDMap[partIds[i]] = static_cast<std::int32_t>(i);
    }
    dataMeta = meta;
    dataMap.clear();
    for (std::size_t j = 0; j < meta.size(); ++j) {
        dataMap[meta[j].id] = static_cast<int>(j);
    }
    const auto parts = static_cast<std::size_t>(numParts);
    const auto arrays = static_cast<std::size_t>(numArrays);
    // Position 0 stands for "not written yet". No part or block can start there because the format
    // version opens the file. check_not_written and update_lookup_tables both depend on this
    // meaning.
    if (partStarts.size() < parts) {
        partStarts.resize(parts, 0);
        dataTablePositions.resize(parts, 0);
        blockAreaStarts.resize(parts, 0);
    }
    if (blockPositions.size() < parts) {
        blockPositions.resize(parts);
    }
    for (auto& row : blockPositions) {
        if (row.size() < arrays) {
            row.resize(arrays, 0);
        }
    }
}

// The order of the fields must match DataReader::read_header_info, which reads them back one by
// one with no tags between them.
void DataWriter::write_header_info() {
    write_format_version();
    write_value<double>(time);
    write_int32(numParts);
    write_int32(numArrays);
    for (const auto& descriptor : dataMeta) {
        write_int32(descriptor.id);
        write_int32(static_cast<std::int32_t>(descriptor.type));
        write_int32(descriptor.numComponents);
        write_name(descriptor.name);
        for (std::int32_t c = 0; c < descriptor.numComponents; ++c) {
            write_name(descriptor.componentNames[static_cast<std::size_t>(c)]);
        }
    }
    // The offsets are unknown at this time. The table is written now to take up its room, and
    // update_lookup_tables returns to this position to fill it in.
    partTablePos = outStream.tellp();
    write_part_lookup_table(partIDs, {});
    // Part offsets are counted from here, the first byte behind the part table.
    dataStart = outStream.tellp();
}

// Writes 12 bytes per array whether offsets are given or not. That equal size is what lets the
// second pass overwrite the placeholder table without touching the blocks behind it. A list of the
// wrong length, such as the empty one from start_partition, gives -1 for the arrays.
void DataWriter::write_data_table(const std::vector<std::int64_t>& offsets) {
    const bool useOffsets = offsets.size() == static_cast<std::size_t>(numArrays);
    for (std::size_t i = 0; i < dataMeta.size(); ++i) {
        write_int32(dataMeta[i].id);
        write_int64(useOffsets ? offsets[i] : std::int64_t{-1});
    }
}

// Writes the head of a part, its id and a placeholder data table, and notes where each piece
// begins. With two arrays and a part starting at byte 200, the table is at 204 and the block area
// at 204 + 24 = 228. An id that initialize was not given makes at() throw.
void DataWriter::start_partition(int partId) {
    const auto index = static_cast<std::size_t>(partIDMap.at(partId));
    partStarts[index] = outStream.tellp();
    write_int32(partId);
    dataTablePositions[index] = outStream.tellp();
    write_data_table({});
    blockAreaStarts[index] = outStream.tellp();
}

// Goes back over the file and replaces the placeholder tables. Afterwards the stream stands behind
// the last data table it wrote, in the middle of the file, so writing more data would first need a
// seek to the end.
void DataWriter::update_lookup_tables() {
    outStream.seekp(partTablePos);
    std::vector<std::int64_t> partOffsets(static_cast<std::size_t>(numParts));
    for (std::size_t k = 0; k < partOffsets.size(); ++k) {
        // A part that was never started still has position 0. The loop collects all offsets before
        // writing any, so this error leaves the placeholder tables in place.
        if (partStarts[k] == std::streampos(0)) {
            TREL_THROW(ERR_PART_WAS_NOT_WRITTEN, "", .className = class_name_of(*this), .line = 606);
        }
        partOffsets[k] = static_cast<std::int64_t>(partStarts[k] - dataStart);
    }
    write_part_lookup_table(partIDs, partOffsets);
    for (std::size_t c = 0; c < partOffsets.size(); ++c) {
        outStream.seekp(dataTablePositions[c]);
        std::vector<std::int64_t> offsets(static_cast<std::size_t>(numArrays));
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            // Block offsets count from the end of the part's data table, as
            // DataReader::move_to_data_block expects. A block at byte 316 in an area that starts
            // at 228 gets offset 88; an array without a block gets -1, which the reader reports as
            // missing.
            offsets[i] = blockPositions[c][i] != std::streampos(0)
                             ? static_cast<std::int64_t>(blockPositions[c][i] - blockAreaStarts[c])
                             : std::int64_t{-1};
        }
        write_data_table(offsets);
    }
}

// Forgets the path, the descriptors, the buffers and all positions, then closes the file. It does
// not fill the lookup tables, so a caller that wants a complete file must run update_lookup_tables
// first.
void DataWriter::reset() {
    path.clear();
    time = 0.0;
    numArrays = 0;
    dataMeta.clear();
    dataMap.clear();
    buffers.clear();
    partTablePos = 0;
    partStarts.clear();
    dataTablePositions.clear();
    blockAreaStarts.clear();
    blockPositions.clear();
    // Leaving Serial mode also stops the destructor from filling the tables a second time.
    mode = Buffered;
    currentPartIndex = 0;
    // The qualified name is needed because this class's own close throws.
    BaseWriter::close();
}

// Unlike the reader's check, this one does not ask for an open stream, since in buffered mode
// there is no file until a finalize method runs. begin_block tests the stream for serial mode.
void DataWriter::common_error_checks(int partId, int dataId) {
    if (partIDMap.find(partId) == partIDMap.end()) {
        TREL_THROW(ERR_PART_ID_OUT_OF_BOUND, "", .className = class_name_of(*this), .line = 628);
    }
    if (dataMap.find(dataId) == dataMap.end()) {
        TREL_THROW(ERR_DATA_ID_OUT_OF_BOUND, "", .className = class_name_of(*this), .line = 631);
    }
}

// Gives nullptr for indexes outside the table, which is also the answer for a writer that was not
// started with start_buffered_data.
std::stringstream* DataWriter::buffer_at(std::size_t partIndex, std::size_t dataIndex) const {
    if (partIndex < buffers.size() && dataIndex < buffers[partIndex].size()) {
        return buffers[partIndex][dataIndex].get();
    }
    return nullptr;
}

std::int64_t DataWriter::buffer_size(std::size_t partIndex, std::size_t dataIndex) const {
    std::stringstream* buffer = buffer_at(partIndex, dataIndex);
    if (buffer == nullptr) {
        return 0;
    }
    // A stream left in a failed or end-of-file state would report position -1, so the flags are
    // cleared before the size is measured. The measurement moves the read position to the end;
    // copy_buffer sets it back.
    buffer->clear();
    buffer->seekg(0, std::ios::end);
    const std::streamoff size = buffer->tellg();
    return size > 0 ? static_cast<std::int64_t>(size) : 0;
}

// Guards against a second block for the same array and part. In buffered mode the test is whether
// the stream holds bytes, so data a caller put directly into a stream from start_buffered_data
// counts as well. An array of zero tuples also counts as written, because its 4-byte count is
// stored.
void DataWriter::check_not_written(std::size_t partIndex, std::size_t dataIndex, const char* function) {
    bool written = false;
    if (mode == Serial) {
        written = blockPositions[partIndex][dataIndex] != std::streampos(0);
    } else if (std::stringstream* buffer = buffer_at(partIndex, dataIndex)) {
        written = buffer->tellp() > std::streampos(0);
    }
    if (written) {
        TREL_THROW(ERR_PART_ALREADY_WRITTEN,
                   "Array " + std::to_string(dataMeta[dataIndex].id) + " was already written for part " +
                       std::to_string(partIDs[partIndex]) + ".",
                   .className = class_name_of(*this), .function = function);
    }
}

// Makes the last checks and returns the stream for the payload. In serial mode it notes the
// block's position and writes the array id straight away, so callers must have checked their
// values before. In buffered mode nothing is written: the buffer holds the payload alone, and the
// finalize methods put the id in front.
std::ostream& DataWriter::begin_block(int partId, int dataId, int mismatchLine, const char* function,
                                      int& components) {
    common_error_checks(partId, dataId);
    const auto partIndex = static_cast<std::size_t>(partIDMap.at(partId));
    const auto dataIndex = static_cast<std::size_t>(dataMap.at(dataId));
    components = dataMeta[dataIndex].numComponents;
    if (mode == Serial) {
        // Serial parts are laid down one after another, so a block can be added to the current
        // part and to no other.
        if (static_cast<int>(partIndex) != currentPartIndex) {
            TREL_THROW(ERR_PART_MISMATCH, "", .className = class_name_of(*this), .function = function,
                       .line = mismatchLine);
        }
        if (!outStream.is_open()) {
            TREL_THROW(ERR_STREAM_ALREADY_CLOSED, "", .className = class_name_of(*this),
                       .function = function);
        }
    }
    check_not_written(partIndex, dataIndex, function);
    if (mode == Serial) {
        // Taken before the id is written, because the offset in the data table must lead to the
        // id, which the reader compares.
        blockPositions[partIndex][dataIndex] = outStream.tellp();
        write_int32(dataId);
        return outStream;
    }
    std::stringstream* buffer = buffer_at(partIndex, dataIndex);
    if (buffer == nullptr) {
        TREL_THROW(ERR_PART_ID_OUT_OF_BOUND, "The writer was not started with start_buffered_data.",
                   .className = class_name_of(*this), .function = function);
    }
    return *buffer;
}

void DataWriter::write_part_unique_data(int partId, int dataId,
                                        const std::vector<std::vector<double>>& values) {
    const char* fn = "write_part_unique_data";
    common_error_checks(partId, dataId);
    const auto n =
        static_cast<std::size_t>(dataMeta[static_cast<std::size_t>(dataMap.at(dataId))].numComponents);
    // begin_block makes this test too. It is repeated here so that a wrong part is reported before
    // a wrong tuple size.
    if (mode == Serial && partIDMap.at(partId) != currentPartIndex) {
        TREL_THROW(ERR_PART_MISMATCH, "", .className = class_name_of(*this), .function = fn, .line = 95);
    }
    // Every tuple is measured before begin_block, which in serial mode writes to the file and
    // marks the block as written. A bad tuple found later would leave half a block behind.
    for (std::size_t t = 0; t < values.size(); ++t) {
        if (values[t].size() != n) {
            TREL_THROW(ERR_PARAMETER_WRONG_SIZE,
                       "Tuple " + std::to_string(t) + " has " + std::to_string(values[t].size()) +
                           " values, array " + std::to_string(dataId) + " has " + std::to_string(n) +
                           " components.",
                       .className = class_name_of(*this), .function = fn, .line = 106);
        }
    }
    const std::int32_t count = checked_count(values.size(), fn);
    int components = 0;
    std::ostream& out = begin_block(partId, dataId, 95, fn, components);
    // The size must be exact, since in buffered mode the payload is encoded into a string of that
    // length. It is a 4-byte count and 8 bytes per value: 10 tuples of 3 components give 4 + 240 =
    // 244.
    emit_payload(out, 4 + 8 * n * values.size(), [&](auto& sink) {
        sink.put(count);
        for (const auto& tuple : values) {
            sink.put_array(tuple.data(), n);
        }
    });
}

// Takes the tuples as one flat array, count times numComponents values with tuple after tuple, and
// produces the same bytes as the nested form.
void DataWriter::write_part_unique_data(int partId, int dataId, int count, const double* values) {
    const char* fn = "write_part_unique_data";
    common_error_checks(partId, dataId);
    const auto n =
        static_cast<std::size_t>(dataMeta[static_cast<std::size_t>(dataMap.at(dataId))].numComponents);
    if (mode == Serial && partIDMap.at(partId) != currentPartIndex) {
        TREL_THROW(ERR_PART_MISMATCH, "", .className = class_name_of(*this), .function = fn, .line = 121);
    }
    // A null pointer is accepted when there is nothing to read from it, that is with no tuples or
    // no components.
    if (count < 0 || (count > 0 && n > 0 && values == nullptr)) {
        TREL_THROW(ERR_PARAMETER_WRONG_SIZE,
                   "A count of " + std::to_string(count) + " tuples needs a value array.",
                   .className = class_name_of(*this), .function = fn);
    }
    int components = 0;
    std::ostream& out = begin_block(partId, dataId, 121, fn, components);
    // count is widened before the multiplication, which would otherwise risk overflowing an int.
    const std::size_t numValues = static_cast<std::size_t>(count) * n;
    emit_payload(out, 4 + 8 * numValues, [&](auto& sink) {
        sink.put(static_cast<std::int32_t>(count));
        sink.put_array(values, numValues);
    });
}

void DataWriter::write_part_by_elem_data(int partId, int dataId,
                                         const std::vector<std::vector<std::vector<double>>>& values) {
    const char* fn = "write_part_by_elem_data";
    common_error_checks(partId, dataId);
    const auto n =
        static_cast<std::size_t>(dataMeta[static_cast<std::size_t>(dataMap.at(dataId))].numComponents);
    if (mode == Serial && partIDMap.at(partId) != currentPartIndex) {
        TREL_THROW(ERR_PART_MISMATCH, "", .className = class_name_of(*this), .function = fn, .line = 145);
    }
    for (std::size_t e = 0; e < values.size(); ++e) {
        // Called for its check alone. The sizes are tested here because to_int32 would quietly
        // limit them during encoding.
        checked_count(values[e].size(), fn);
        for (std::size_t t = 0; t < values[e].size(); ++t) {
            // A tuple may be longer than the component count; the first n values are written and
            // the rest ignored. write_part_unique_data is stricter and demands the exact length.
            if (values[e][t].size() < n) {
                TREL_THROW(ERR_PARAMETER_WRONG_SIZE,
                           "Tuple " + std::to_string(t) + " of element " + std::to_string(e) + " has " +
                               std::to_string(values[e][t].size()) + " values, array " +
                               std::to_string(dataId) + " has " + std::to_string(n) + " components.",
                           .className = class_name_of(*this), .function = fn);
            }
        }
    }
    const std::int32_t count = checked_count(values.size(), fn);
    int components = 0;
    std::ostream& out = begin_block(partId, dataId, 145, fn, components);
    // The element count, then for each element its tuple count and values. Two elements of 4
    // tuples with one component give 4 + 2 * (4 + 32) = 76 bytes.
    std::size_t size = 4;
    for (const auto& element : values) {
        size += 4 + 8 * n * element.size();
    }
    emit_payload(out, size, [&](auto& sink) {
        sink.put(count);
        for (const auto& element : values) {
            sink.put(to_int32(element.size()));
            for (const auto& tuple : element) {
                sink.put_array(tuple.data(), n);
            }
        }
    });
}

void DataWriter::write_part_orientation_data(
    int partId, int dataId, const std::vector<std::vector<std::array<double, 4>>>& quaternions) {
    const char* fn = "write_part_orientation_data";
    common_error_checks(partId, dataId);
    if (mode == Serial && partIDMap.at(partId) != currentPartIndex) {
        TREL_THROW(ERR_PART_MISMATCH, "", .className = class_name_of(*this), .function = fn, .line = 176);
    }
    for (const auto& element : quaternions) {
        checked_count(element.size(), fn);
    }
    const std::int32_t count = checked_count(quaternions.size(), fn);
    int components = 0;
    std::ostream& out = begin_block(partId, dataId, 176, fn, components);
    // Each element takes 8 bytes for its count and width and 32 per quaternion. Elements with 1
    // and 3 quaternions give 4 + 40 + 104 = 148 bytes.
    std::size_t size = 4;
    for (const auto& element : quaternions) {
        size += 8 + 32 * element.size();
    }
    emit_payload(out, size, [&](auto& sink) {
        sink.put(count);
        for (const auto& element : quaternions) {
            sink.put(to_int32(element.size()));
            sink.put(std::int32_t{4});
            for (const auto& q : element) {
                sink.put_array(q.data(), 4);
            }
        }
    });
}

void DataWriter::write_part_orientation_data(int partId, int dataId, const std::vector<std::int32_t>& counts,
                                             const QuaternionSource& quaternions) {
    // Wraps the list as a count callback. The lambda keeps a reference to counts, which is enough
    // because it is used during this call alone.
    write_part_orientation_data(
        partId, dataId, counts.size(), [&counts](std::size_t e) { return counts[e]; }, quaternions);
}

// Streams quaternions from a callback, so the caller need not hold them all in memory. counts is
// asked twice per element, here and again in put_orientation_records, and must give the same
// answer both times: the payload size and the scratch buffer are worked out from the first round.
void DataWriter::write_part_orientation_data(int partId, int dataId, std::size_t numElements,
                                             const CountSource& counts, const QuaternionSource& quaternions) {
    const char* fn = "write_part_orientation_data";
    common_error_checks(partId, dataId);
    if (mode == Serial && partIDMap.at(partId) != currentPartIndex) {
        TREL_THROW(ERR_PART_MISMATCH, "", .className = class_name_of(*this), .function = fn, .line = 176);
    }
    std::size_t total = 0;
    std::int32_t largest = 0;
    for (std::size_t e = 0; e < numElements; ++e) {
        const std::int32_t n = counts(e);
        if (n < 0) {
            refuse_negative_count(class_name_of(*this), e, n);
        }
        total += static_cast<std::size_t>(n);
        // The largest count sets the size of the scratch buffer, which is reused for one element
        // after another.
        largest = std::max(largest, n);
    }
    const std::int32_t count = checked_count(numElements, fn);
    int components = 0;
    std::ostream& out = begin_block(partId, dataId, 176, fn, components);
    std::vector<double> scratch(4 * static_cast<std::size_t>(largest));
    emit_payload(out, 4 + 8 * numElements + 32 * total, [&](auto& sink) {
        sink.put(count);
        put_orientation_records(sink, *this, 0, numElements, counts, quaternions, largest, scratch.data());
    });
}

void DataWriter::write_part_orientation_data(int partId, int dataId, std::size_t numElements,
                                             const CountSource& counts, const QuaternionSource& quaternions,
                                             std::size_t stretch) {
    // Rounds up, so 10 elements in stretches of 4 make 3 stretches of 4, 4 and 2. A stretch of 0
    // means no division.
    const std::size_t numStretches = stretch == 0 ? 1 : (numElements + stretch - 1) / stretch;
    // Gathering in parallel pays with a direct file target, several threads and more than one
    // stretch. In all other cases the plain form runs and gives the same block.
    if (mode != Serial || OrvikPlatform::thread_budget() <= 1 || numStretches <= 1) {
        write_part_orientation_data(partId, dataId, numElements, counts, quaternions);
        return;
    }
    const char* fn = "write_part_orientation_data";
    common_error_checks(partId, dataId);
    if (partIDMap.at(partId) != currentPartIndex) {
        TREL_THROW(ERR_PART_MISMATCH, "", .className = class_name_of(*this), .function = fn, .line = 176);
    }
    // The last stretch may be short: with 10 elements in stretches of 4, stretch 2 ends at 10 and
    // not at 12.
    const auto stretch_end = [&](std::size_t k) { return std::min(numElements, (k + 1) * stretch); };
    // The checks, per stretch: its quaternions, its largest count and its first failure (a negative
    // count or the callback's exception); the first in element order is the one thrown.
    struct Checked {
        std::size_t total = 0;
        std::int32_t largest = 0;
        std::size_t failedAt = std::numeric_limits<std::size_t>::max();
        std::int32_t failedCount = 0;
        std::exception_ptr failure;
    };
    std::vector<Checked> checked(numStretches);
    // Both callbacks may run on several threads at once in this form, here counts and further down
    // quaternions as well, so they must allow concurrent calls for different elements.
    OrvikPlatform::parallel_for(numStretches, [&](std::size_t k) {
        Checked& c = checked[k];
        for (std::size_t e = k * stretch; e < stretch_end(k); ++e) {
            std::int32_t n = 0;
            try {
                n = counts(e);
            } catch (...) {
                // The exception is kept with its stretch rather than thrown inside the worker; the
                // calling thread picks it up below.
                c.failure = std::current_exception();
                return;
            }
            if (n < 0) {
                c.failedAt = e;
                c.failedCount = n;
                return;
            }
            c.total += static_cast<std::size_t>(n);
            c.largest = std::max(c.largest, n);
        }
    });
    std::int32_t largest = 0;
    std::size_t largestBytes = 0;
    // Stretches are examined in order and each stopped at its first failure, so the error thrown
    // is the one a plain loop over the elements would have met first, whichever thread finished
    // earlier.
    for (std::size_t k = 0; k < numStretches; ++k) {
        const Checked& c = checked[k];
        if (c.failure) {
            std::rethrow_exception(c.failure);
        }
        if (c.failedAt != std::numeric_limits<std::size_t>::max()) {
            refuse_negative_count(class_name_of(*this), c.failedAt, c.failedCount);
        }
        largest = std::max(largest, c.largest);
        // Room for the records of the longest stretch: 8 bytes per element and 32 per quaternion.
        // Four elements with 6 quaternions together need 32 + 192 = 224 bytes.
        largestBytes = std::max(largestBytes, 8 * (stretch_end(k) - k * stretch) + 32 * c.total);
    }
    const std::int32_t count = checked_count(numElements, fn);
    int components = 0;
    std::ostream& out = begin_block(partId, dataId, 176, fn, components);
    {
        // The braces end this block writer before the stretches are written directly to out, so
        // the count comes ahead of the records.
        detail::LeBlockWriter block(out);
        block.put(count);
    }
    // A stretch's records, those before a failure and the failure. The buffers are taken here, with
    // room for the longest stretch, and kept from one window to the next.
    struct Gathered {
        std::string bytes;
        std::vector<double> scratch;
        std::exception_ptr failure;
    };
    // A window of stretches at a time (OrvikPlatform::held_parts): the memory gathering takes is one
    // buffer per stretch of the window.
    const std::size_t window = OrvikPlatform::held_parts();
    std::vector<Gathered> gathered(std::min(window, numStretches));
    for (Gathered& g : gathered) {
        // Reserved once for the longest stretch, so that appending records in the workers does not
        // need to allocate again.
        g.bytes.reserve(largestBytes);
        g.scratch.resize(4 * static_cast<std::size_t>(largest));
    }
    // With 10 stretches and a window of 4, the rounds cover stretches 0 to 3, 4 to 7, and 8 and 9.
    for (std::size_t first = 0; first < numStretches; first += window) {
        const std::size_t last = std::min(numStretches, first + window);
        OrvikPlatform::parallel_for(last - first, [&](std::size_t part) {
            const std::size_t k = first + part;
            Gathered& g = gathered[part];
            // The slot still holds a stretch of the previous window, whose bytes are already in
            // the file.
            g.bytes.clear();
            g.failure = nullptr;
            try {
                detail::StringAppendBuffer buffer(g.bytes);
                std::ostream stream(&buffer);
                detail::LeBlockWriter block(stream);
                put_orientation_records(block, *this, k * stretch, stretch_end(k), counts, quaternions,
                                        largest, g.scratch.data());
            } catch (...) {
                g.failure = std::current_exception();
            }
        });
        // The calling thread alone writes to the file, in stretch order, so the bytes do not
        // depend on how the threads ran. When a stretch failed, its records up to the failure are
        // written before the exception goes on, as in the plain form.
        for (std::size_t k = first; k < last; ++k) {
            const Gathered& g = gathered[k - first];
            out.write(g.bytes.data(), static_cast<std::streamsize>(g.bytes.size()));
            if (g.failure) {
                std::rethrow_exception(g.failure);
            }
        }
    }
}

template <class Encode>
void DataWriter::emit_payload(std::ostream& target, std::size_t size, Encode&& encode) {
    // begin_block returns either the file stream or a string stream, so comparing addresses tells
    // the modes apart. encode is called with a different sink type in each branch, which is why
    // the callers pass lambdas with an auto parameter.
    if (&target == static_cast<std::ostream*>(&outStream)) {
        // Serial mode: through a block straight to the file; what was gathered before a failure still
        // goes to the file, as if every field had been written on its own.
        detail::LeBlockWriter block(outStream);
        encode(block);
        return;
    }
    // The cursor writes into this string from its start, so size has to cover everything encode
    // puts.
    std::string payload(size, '\0');
    detail::LeCursor cursor(payload.data());
    encode(cursor);
    // An untouched buffer takes the payload over as it is; one that was written to or failed gets it
    // appended the ordinary way.
    auto& buffer = static_cast<std::stringstream&>(target);
    if (buffer.good() && buffer.rdbuf()->view().empty()) {
        buffer.str(std::move(payload));
        // str() leaves the write position at the start. Without this seek a later write would
        // overwrite the payload, and check_not_written, which looks at that position, would take
        // the buffer for an unused one.
        buffer.seekp(0, std::ios::end);
        return;
    }
    buffer.write(payload.data(), static_cast<std::streamsize>(payload.size()));
}

// Copies the whole buffer from its beginning, wherever the last read or size measurement left it.
// Inserting an empty buffer would set the fail flag of outStream, so the finalize methods refuse
// buffers of size 0 beforehand.
void DataWriter::copy_buffer(std::stringstream& buffer) {
    buffer.clear();
    buffer.seekg(0, std::ios::beg);
    outStream << buffer.rdbuf();
}

void DataWriter::check_stream(const char* function) {
    // Flushing first brings out errors for bytes that were still held in memory, such as a full
    // disk; without it the state could still look good.
    outStream.flush();
    if (outStream.fail()) {
        TREL_THROW(ERR_STREAM_ALREADY_CLOSED,
                   "Writing " + get_file_path() + " failed (disk full or stream closed).",
                   .className = class_name_of(*this), .function = function);
    }
}

// Assembles the file from the buffers in one process, parts and arrays in the order given to
// initialize, whatever the order in which they were filled. Every array needs a filled buffer
// here, whereas the serial route records a missing one with offset -1.
void DataWriter::finalize_streams() {
    const char* fn = "finalize_streams";
    BaseWriter::open(path, false);
    write_header_info();
    for (std::size_t i = 0; i < static_cast<std::size_t>(numParts); ++i) {
        start_partition(partIDs[i]);
        for (std::size_t j = 0; j < static_cast<std::size_t>(numArrays); ++j) {
            blockPositions[i][j] = outStream.tellp();
            // The id is written here because the buffers contain the payload alone.
            write_int32(dataMeta[j].id);
            if (buffer_size(i, j) == 0) {
                TREL_THROW(ERR_PART_WAS_NOT_WRITTEN,
                           "Array " + std::to_string(dataMeta[j].id) + " of part " +
                               std::to_string(partIDs[i]) + " was never written.",
                           .className = class_name_of(*this), .function = fn, .line = 218);
            }
            copy_buffer(*buffer_at(i, j));
        }
    }
    update_lookup_tables();
    reset();
}

// Opens the file and begins the first part, so blocks of that part can be written as soon as this
// returns.
void DataWriter::start_serial_data(const std::vector<int>& partIds, const std::vector<DataMetaData>& meta) {
    initialize(partIds, meta);
    BaseWriter::open(path, false);
    write_header_info();
    // With an empty part list there is no part to begin, and the file consists of its header.
    if (static_cast<std::size_t>(currentPartIndex) < partIDs.size()) {
        start_partition(partIDs[static_cast<std::size_t>(currentPartIndex)]);
    }
    // Set last, so an exception while opening or writing the header does not switch the writer to
    // Serial mode.
    mode = Serial;
}

// Moves on to the next part in the order of partIds, with no way back. Arrays that were not
// written for the part being left keep position 0 and get offset -1 in its table.
void DataWriter::start_serial_data_next_partition() {
    if (currentPartIndex + 1 >= numParts) {
        TREL_THROW(ERR_PART_ID_OUT_OF_BOUND, "", .className = class_name_of(*this), .line = 82);
    }
    ++currentPartIndex;
    start_partition(partIDs[static_cast<std::size_t>(currentPartIndex)]);
}

void DataWriter::finish_serial_data() {
    const char* fn = "finish_serial_data";
    if (mode != Serial || !outStream.is_open()) {
        TREL_THROW(ERR_STREAM_ALREADY_CLOSED, "The writer has no serial file open.",
                   .className = class_name_of(*this), .function = fn);
    }
    // The file is closed whether or not the tables could be filled. The caller gets the original
    // exception, and the destructor finds nothing left to finish.
    try {
        update_lookup_tables();
    } catch (...) {
        reset();
        throw;
    }
    reset();
}

// Gives up a serial file and deletes it. In buffered mode it does nothing.
void DataWriter::discard_serial_data() noexcept {
    if (mode != Serial) {
        return;
    }
    // Copied before reset, which clears the writer's state.
    const std::string file = get_file_path();
    try {
        // The file is closed before it is removed, since some platforms refuse to delete an open
        // file. The flags are then cleared so that an earlier write error does not linger in the
        // stream.
        outStream.close();
        outStream.clear();
        reset();
    } catch (...) {
    }
    if (!file.empty()) {
        std::error_code ignored;
        // The overload with an error code reports failure without throwing, as a noexcept function
        // needs.
        std::filesystem::remove(file, ignored);
    }
}

// ---- Several processes ------------------------------------------------------------------------------

void sync_stream_position(MPI_Comm comm, int root, std::fstream& stream, unsigned long long position) {
    // The value passed in counts on the root alone; on the other ranks the broadcast replaces it.
    if (MPI_Bcast(&position, 1, MPI_UNSIGNED_LONG_LONG, root, comm) != MPI_SUCCESS) {
        TREL_THROW(ERR_INTERFACE, "", .line = 24);
    }
    stream.seekp(static_cast<std::streamoff>(position));
    // Every call costs each rank at least 100 ms. finalize_streams calls this once, then once per
    // part and once per block: 4 parts of 3 arrays make 1 + 4 + 12 = 17 calls, about 1.7 seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Finds size and rank and checks that the ranks agree before any file is touched. It is
// collective, so every rank of comm has to call it.
void DataWriter::prepare_parallel(MPI_Comm comm, const char* function, int sizeLine, int rankLine, int& size,
                                  int& rank) {
    if (MPI_Comm_size(comm, &size) != MPI_SUCCESS) {
        TREL_THROW(ERR_INTERFACE, "", .className = class_name_of(*this), .function = function,
                   .line = sizeLine);
    }
    if (MPI_Comm_rank(comm, &rank) != MPI_SUCCESS) {
        TREL_THROW(ERR_INTERFACE, "", .className = class_name_of(*this), .function = function,
                   .line = rankLine);
    }
    // Every rank must describe the same file: as many parts as processes and the same arrays.
    int local[4] = {numParts, -numParts, numArrays, -numArrays};
    int global[4] = {0, 0, 0, 0};
    if (MPI_Allreduce(local, global, 4, MPI_INT, MPI_MAX, comm) != MPI_SUCCESS) {
        TREL_THROW(ERR_INTERFACE, "", .className = class_name_of(*this), .function = function);
    }
    if (global[0] != -global[1] || global[2] != -global[3]) {
        TREL_THROW(ERR_PARAMETER_WRONG_SIZE,
                   "The processes were started with different part or array counts.",
                   .className = class_name_of(*this), .function = function);
    }
    // The finalize methods use the rank as the index of the part it owns, so the two counts must
    // be equal.
    if (numParts != size) {
        TREL_THROW(ERR_PARAMETER_WRONG_SIZE,
                   std::to_string(numParts) + " parts for " + std::to_string(size) +
                       " processes; each process writes exactly one part.",
                   .className = class_name_of(*this), .function = function);
    }
}

// Writes the file in strict turns: rank 0 writes the header and part heads, and each block comes
// from the rank that owns the part. After every turn the writer's stream position is broadcast, so
// all ranks agree on where the next bytes go. All ranks must call this together.
void DataWriter::finalize_streams(MPI_Comm comm, bool verbose) {
    const char* fn = "finalize_streams";
    const std::string className = class_name_of(*this);
    int size = 0;
    int rank = 0;
    prepare_parallel(comm, fn, 251, 256, size, rank);

    // Rank 0 creates the file and writes the header; the others open it once it exists.
    run_collectively(comm, rank, className, fn, [&] {
        if (rank == 0) {
            BaseWriter::open(path, false);
            write_header_info();
            check_stream(fn);
        }
    });
    // A second collective step, so that no rank tries to open the file before rank 0 has created
    // it and written the header.
    run_collectively(comm, rank, className, fn, [&] {
        if (rank != 0) {
            BaseWriter::open(path, true);
        }
    });
    // The other ranks did not write the header, so the start of the data area known to rank 0 is
    // the one that counts.
    sync_stream_position(comm, 0, outStream,
                         static_cast<unsigned long long>(static_cast<std::streamoff>(dataStart)));
    if (verbose) {
        for (int i = 0; i < numParts; ++i) {
            if (rank == i) {
                std::cout << "Current position for " << i << ": " << outStream.tellp() << std::endl;
            }
            MPI_Barrier(comm);
        }
    }

    for (std::size_t j = 0; j < static_cast<std::size_t>(numParts); ++j) {
        // Rank 0 alone records where parts and their tables begin, which is why it is also the one
        // to fill the tables at the end.
        if (rank == 0) {
            start_partition(partIDs[j]);
        }
        if (MPI_Barrier(comm) != MPI_SUCCESS) {
            TREL_THROW(ERR_INTERFACE, "", .className = className, .function = fn, .line = 289);
        }
        sync_stream_position(comm, 0, outStream,
                             static_cast<unsigned long long>(static_cast<std::streamoff>(outStream.tellp())));
        for (std::size_t k = 0; k < static_cast<std::size_t>(numArrays); ++k) {
            // Every rank notes the position, not just the one that writes. The streams have just
            // been brought to the same place, so rank 0 learns where the blocks of other ranks lie
            // and can enter them in the tables.
            blockPositions[j][k] = outStream.tellp();
            run_collectively(comm, rank, className, fn, [&] {
                // Ranks that do not own the part have nothing to write, but they still take part
                // in the comparison inside run_collectively.
                if (static_cast<std::size_t>(rank) != j) {
                    return;
                }
                std::stringstream* buffer = buffer_at(j, k);
                if (verbose) {
                    std::cout << "Writing part " << rank << " for data " << dataMeta[k].id << " at "
                              << outStream.tellp() << " for buffer " << static_cast<const void*>(buffer)
                              << std::endl;
                }
                write_int32(dataMeta[k].id);
                if (buffer_size(j, k) == 0) {
                    std::cout << "Currenlty outputting to " << path << std::endl;
                    std::cout << "P" << rank << ": Partition " << j << " data was 0 for buffer " << k
                              << " at " << static_cast<const void*>(buffer) << std::endl;
                    std::cout << "Raw data: " << std::endl;
                    std::cout << (buffer != nullptr ? buffer->str() : std::string()) << std::endl;
                    TREL_THROW(ERR_PART_WAS_NOT_WRITTEN,
                               "Array " + std::to_string(dataMeta[k].id) + " of part " +
                                   std::to_string(partIDs[j]) + " was never written.",
                               .className = className, .function = fn, .line = 310);
                }
                copy_buffer(*buffer);
                // The flush in this check hands the block to the file before the next rank
                // continues behind it.
                check_stream(fn);
            });
            if (MPI_Barrier(comm) != MPI_SUCCESS) {
                TREL_THROW(ERR_INTERFACE, "", .className = className, .function = fn, .line = 323);
            }
            // The root is now rank j, because it wrote the block and alone knows where it ends.
            sync_stream_position(
                comm, static_cast<int>(j), outStream,
                static_cast<unsigned long long>(static_cast<std::streamoff>(outStream.tellp())));
            if (MPI_Barrier(comm) != MPI_SUCCESS) {
                TREL_THROW(ERR_INTERFACE, "", .className = className, .function = fn, .line = 329);
            }
        }
    }
    run_collectively(comm, rank, className, fn, [&] {
        if (rank == 0) {
            update_lookup_tables();
            check_stream(fn);
        }
    });
    run_collectively(comm, rank, className, fn, [&] { reset(); });
}

// Lays out the file first and fills it afterwards. Rank 0 collects the block sizes and writes the
// whole file with filler in place of the payloads, including the final tables; then each rank
// overwrites its own blocks at positions it is sent. This needs no exchange of stream positions
// after each block, unlike finalize_streams.
void DataWriter::finalize_streams_improved(MPI_Comm comm, bool verbose) {
    const char* fn = "finalize_streams_improved";
    const std::string className = class_name_of(*this);
    int size = 0;
    int rank = 0;
    prepare_parallel(comm, fn, 376, 381, size, rank);
    const auto arrays = static_cast<std::size_t>(numArrays);
    const auto own = static_cast<std::size_t>(rank);

    std::vector<long long> sizes(arrays);
    for (std::size_t i = 0; i < arrays; ++i) {
        // Payload bytes without the 4-byte id, which is written separately.
        sizes[i] = buffer_size(own, i);
    }
    // A block of nothing but its id could not be read back: refuse it on every rank.
    run_collectively(comm, rank, className, fn, [&] {
        for (std::size_t i = 0; i < arrays; ++i) {
            if (sizes[i] == 0) {
                TREL_THROW(ERR_PART_WAS_NOT_WRITTEN,
                           "Array " + std::to_string(dataMeta[i].id) + " of part " +
                               std::to_string(partIDs[own]) + " was never written.",
                           .className = className, .function = fn);
            }
        }
    });
    // Rank 0 alone receives, so the others need no memory for it. The sizes arrive in rank order:
    // with 3 arrays, array 1 of part 2 is at index 2 * 3 + 1 = 7.
    std::vector<long long> allSizes(rank == 0 ? arrays * static_cast<std::size_t>(size) : 0);
    MPI_Gather(sizes.data(), numArrays, MPI_LONG_LONG_INT, rank == 0 ? allSizes.data() : nullptr, numArrays,
               MPI_LONG_LONG_INT, 0, comm);

    run_collectively(comm, rank, className, fn, [&] {
        if (rank != 0) {
            return;
        }
        constexpr std::size_t kChunk = 1 << 16;
        const std::string placeholder(kChunk, '0');
        BaseWriter::open(path, false);
        write_header_info();
        for (std::size_t j = 0; j < static_cast<std::size_t>(numParts); ++j) {
            start_partition(partIDs[j]);
            for (std::size_t k = 0; k < arrays; ++k) {
                blockPositions[j][k] = outStream.tellp();
                write_int32(dataMeta[k].id);
                auto remaining = static_cast<std::size_t>(allSizes[j * arrays + k]);
                // The filler goes out in pieces of at most 65536 bytes, so memory use does not
                // follow the block size. A payload of 150000 bytes takes pieces of 65536, 65536
                // and 18928.
                while (remaining > 0) {
                    const std::size_t n = std::min(remaining, kChunk);
                    outStream.write(placeholder.data(), static_cast<std::streamsize>(n));
                    remaining -= n;
                }
            }
        }
        // The tables can be completed now, because the later writes replace filler of the same
        // length and move nothing.
        update_lookup_tables();
        check_stream(fn);
    });
    if (MPI_Barrier(comm) != MPI_SUCCESS) {
        TREL_THROW(ERR_INTERFACE, "", .className = className, .function = fn, .line = 440);
    }
    run_collectively(comm, rank, className, fn, [&] {
        // Rank 0 still has the file open from the layout; the others open it now that it has its
        // full length.
        if (rank != 0) {
            BaseWriter::open(path, true);
        }
    });
    outStream.seekp(0, std::ios::beg);
    const std::streampos fileStart = outStream.tellp();

    std::vector<std::int64_t> allOffsets;
    if (rank == 0) {
        allOffsets.resize(static_cast<std::size_t>(numParts) * arrays);
        for (std::size_t j = 0; j < static_cast<std::size_t>(numParts); ++j) {
            for (std::size_t k = 0; k < arrays; ++k) {
                // Flattened in the order of the gathered sizes, so that each rank receives one row
                // of consecutive entries.
                allOffsets[j * arrays + k] =
                    static_cast<std::int64_t>(static_cast<std::streamoff>(blockPositions[j][k]));
            }
        }
    }
    std::vector<std::int64_t> offsets(arrays);
    // The offsets travel as raw bytes, 8 for each 64-bit value: 3 arrays make 24 bytes per rank.
    MPI_Scatter(rank == 0 ? allOffsets.data() : nullptr, numArrays * 8, MPI_CHAR, offsets.data(),
                numArrays * 8, MPI_CHAR, 0, comm);
    for (std::size_t n = 0; n < arrays; ++n) {
        // The ranks other than 0 did not take part in the layout and have no block positions until
        // this point.
        blockPositions[own][n] = fileStart + static_cast<std::streamoff>(offsets[n]);
    }

    // The ranks write one after another. If one fails, run_collectively makes all of them throw in
    // the same round, so none is left waiting for a later turn.
    for (int t = 0; t < numParts; ++t) {
        run_collectively(comm, rank, className, fn, [&] {
            if (rank != t) {
                return;
            }
            for (std::size_t n = 0; n < arrays; ++n) {
                outStream.seekp(blockPositions[own][n]);
                std::stringstream* buffer = buffer_at(own, n);
                if (verbose) {
                    std::cout << "Writing part " << rank << " for data " << dataMeta[n].id << " at "
                              << outStream.tellp() << " for buffer " << static_cast<const void*>(buffer)
                              << std::endl;
                }
                // The position leads to the block's id, so the same id is written again, and the
                // stream then stands at the filler that the payload replaces byte for byte.
                write_int32(dataMeta[n].id);
                copy_buffer(*buffer);
            }
            check_stream(fn);
        });
        if (MPI_Barrier(comm) != MPI_SUCCESS) {
            TREL_THROW(ERR_INTERFACE, "", .className = className, .function = fn, .line = 515);
        }
    }
    // Closing is compared across the ranks as well, so a rank that fails here makes the call throw
    // on all of them.
    run_collectively(comm, rank, className, fn, [&] { reset(); });
}

} // namespace TRELNativeInterface
