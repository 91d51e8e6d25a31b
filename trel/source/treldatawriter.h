// DataWriter: writes a native data file (.treld) or orientation file (.trelo), in buffered mode (one
// in-memory buffer per part and array, assembled by a finalisation) or serial mode (straight to the
// file, part after part).
//
// Layout (little-endian, no padding):
//   header: int32 version 7 | float64 time (0.0) | int32 part count | int32 array count |
//           descriptors {int32 id, int32 type, int32 n, string name, n strings} | part lookup table
//   part block, one per part in part-list order: int32 part id | data table (array count x
//           {int32 data id, int64 offset from the end of this table}) | data blocks {int32 data id, payload}
// Payloads: unique ("Nodal", "Element"): int32 count, count tuples of n float64. By element
// ("NodalByElement", "QuadPoint"): int32 element count, per element int32 tuple count t and t tuples of
// n float64. Orientation: int32 element count, per element int32 quaternion count q, int32 4, q x 4 float64.
// Offsets are -1 until the file is finished.
//
// Buffered use: start_buffered_data, the write operations in any order (each part and array once), then
// one finalisation: finalize_streams() in one process, or finalize_streams(comm, verbose) or
// finalize_streams_improved(comm, verbose) called together by every rank of comm, where rank r has
// filled the buffers of part index r only; all three produce the same bytes. The writer is reset
// afterwards. Serial use: start_serial_data, writes for the current part,
// start_serial_data_next_partition, ...; finish_serial_data or the destructor finishes the file.
//
// Throws MsgException: ERR_PART_ID_OUT_OF_BOUND, ERR_DATA_ID_OUT_OF_BOUND, ERR_PART_MISMATCH (serial,
// not the current part), ERR_PART_ALREADY_WRITTEN (the same part and array twice), ERR_PARAMETER_WRONG_SIZE
// (a tuple shorter than the component count, or a unique tuple of another size; a descriptor with fewer
// component names than components or a negative component count; the MPI modes: a part count other than
// the number of processes, or ranks that disagree on parts or arrays), ERR_PART_WAS_NOT_WRITTEN (a buffer
// left empty, a part never started), ERR_COULDNT_OPEN_STREAM, ERR_STREAM_ALREADY_CLOSED (a write to the
// file failed), ERR_INTERFACE (an MPI call failed), ERR_NOT_IMPLEMENTED (open, close). Refused writes
// write nothing. In the MPI modes a failure on one rank is raised on every rank (the others report the
// failing rank's code), so no rank is left waiting.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <mpi.h>

#include "trel/source/trelbasewriter.h"
#include "trel/source/treldatametadata.h"

namespace TRELNativeInterface {

class DataWriter : public BaseWriter {
public:
    explicit DataWriter(std::string path);
    // Serial mode: patches the tables and closes the file. Never throws; a failure (for instance parts
    // never started) is written to standard error and the file keeps -1 in its tables.
    ~DataWriter() override;

    // Always ERR_NOT_IMPLEMENTED: the file is opened and closed only by the writer's own modes.
    void close() override;
    virtual void open(std::string path);

    // Buffered mode: one new empty buffer per (part index, data index), owned by the writer until its
    // next reset. Payloads may be written into them directly (without the block's data id).
    std::vector<std::vector<std::stringstream*>>
    start_buffered_data(const std::vector<int>& partIds, const std::vector<DataMetaData>& dataMeta);

    // Payload writers; values[t] is one tuple of the descriptor's component count.
    void write_part_unique_data(int partId, int dataId, const std::vector<std::vector<double>>& values);
    // count tuples taken from a flat array of count x components values.
    void write_part_unique_data(int partId, int dataId, int count, const double* values);
    // values[e][t] is tuple t of element e; each tuple needs at least the component count of values.
    void write_part_by_elem_data(int partId, int dataId,
                                 const std::vector<std::vector<std::vector<double>>>& values);
    // quaternions[e] lists the quaternions (four values each, as given) of element e.
    void write_part_orientation_data(int partId, int dataId,
                                     const std::vector<std::vector<std::array<double, 4>>>& quaternions);
    // The same block without a list per element: element e (0 <= e < counts.size()) has counts[e]
    // quaternions, and quaternions(e, out) writes their 4 x counts[e] values (w, x, y, z of each, in
    // order) to out. Called once per element with a count above 0, in element order, only after every
    // check passed. A negative count throws ERR_PARAMETER_WRONG_SIZE. A failure of the callback passes
    // through (buffered mode: the buffer stays empty; serial mode: the block is left unfinished).
    using QuaternionSource = std::function<void(std::size_t, double*)>;
    void write_part_orientation_data(int partId, int dataId, const std::vector<std::int32_t>& counts,
                                     const QuaternionSource& quaternions);
    // The same block without a list of the counts: element e (0 <= e < numElements) has counts(e)
    // quaternions. counts is called twice per element, in element order: for the checks (as above),
    // then for the block, each time just before that element's quaternions; a count larger the second
    // time than every count of the checks throws ERR_PARAMETER_WRONG_SIZE (the block is left unfinished).
    using CountSource = std::function<std::int32_t(std::size_t)>;
    void write_part_orientation_data(int partId, int dataId, std::size_t numElements,
                                     const CountSource& counts, const QuaternionSource& quaternions);
    // The same block, bytes, checks and failures (the first in element order is thrown, with what comes
    // before it written), with the elements taken in stretches of `stretch` elements side by side
    // (OrvikPlatform::parallel_for, this thread among those that take them): the checks' counts side by
    // side, then the block's records put together in memory, OrvikPlatform::held_parts() stretches at a
    // time, each in a buffer taken on this thread with room for the longest stretch (kept from one
    // window to the next), and written in their order. counts and quaternions must allow being called on
    // several threads at once, each element on one; counts is called twice per element (once for the
    // checks, once for the block, that before the element's quaternions), not in element order. Buffered
    // mode, a thread budget of 1 or one stretch: as the call above.
    void write_part_orientation_data(int partId, int dataId, std::size_t numElements,
                                     const CountSource& counts, const QuaternionSource& quaternions,
                                     std::size_t stretch);

    // Single process: assembles the file from all buffers, patches its tables and resets the writer.
    void finalize_streams();
    // Several processes, position passing: ranks write their blocks in turn; the file position is
    // broadcast after every block. Rank 0 creates the file; the others open it only after that.
    void finalize_streams(MPI_Comm comm, bool verbose);
    // Several processes, placeholders: block sizes are gathered to rank 0, which lays out the file with
    // '0' placeholders; block positions are scattered back and every rank overwrites its own blocks.
    void finalize_streams_improved(MPI_Comm comm, bool verbose);

    // Serial mode: opens the file (truncating), writes the header and starts the first part.
    void start_serial_data(const std::vector<int>& partIds, const std::vector<DataMetaData>& dataMeta);
    // Serial mode: starts the next part of the list; past the last part ERR_PART_ID_OUT_OF_BOUND.
    void start_serial_data_next_partition();
    // Serial mode: patches the tables, closes the file and resets the writer, as the destructor would,
    // but reporting failures: ERR_PART_WAS_NOT_WRITTEN when a part was never started, and
    // ERR_STREAM_ALREADY_CLOSED when a write failed or no serial file is open (the writer is reset all
    // the same, except in the last case).
    void finish_serial_data();
    // Serial mode: gives the file up after a failure: closes it unfinished, removes it and resets the
    // writer, without a message. Does nothing outside serial mode.
    void discard_serial_data() noexcept;

protected:
    using BaseWriter::open;

    void initialize(const std::vector<int>& partIds, const std::vector<DataMetaData>& dataMeta);
    void write_header_info();
    void write_data_table(const std::vector<std::int64_t>& offsets);
    void start_partition(int partId);
    void update_lookup_tables();
    void reset();
    void common_error_checks(int partId, int dataId);

private:
    enum Mode : std::uint8_t { Buffered = 0, Serial = 1 };

    // Common steps of the write operations: checks, then the target stream (buffer, or the file with the
    // block's data id written and its position recorded).
    std::ostream& begin_block(int partId, int dataId, int mismatchLine, const char* function,
                              int& components);
    // Encodes a payload of size bytes (encode(sink) puts its fields) into the target that begin_block
    // returned: the file in serial mode, else the buffer (which takes the encoded bytes over).
    template <class Encode>
    void emit_payload(std::ostream& target, std::size_t size, Encode&& encode);
    void check_not_written(std::size_t partIndex, std::size_t dataIndex, const char* function);
    std::int64_t buffer_size(std::size_t partIndex, std::size_t dataIndex) const;
    std::stringstream* buffer_at(std::size_t partIndex, std::size_t dataIndex) const;
    void copy_buffer(std::stringstream& buffer);
    void check_stream(const char* function);
    // MPI support: the number of processes and this rank, and the common checks of both modes.
    void prepare_parallel(MPI_Comm comm, const char* function, int sizeLine, int rankLine, int& size,
                          int& rank);

    std::string path;
    Mode mode = Buffered;
    int currentPartIndex = 0;
    double time = 0.0;
    int numArrays = 0;
    std::vector<DataMetaData> dataMeta;
    std::map<int, int> dataMap;
    std::vector<std::vector<std::unique_ptr<std::stringstream>>> buffers;
    std::streampos partTablePos = 0;
    std::vector<std::streampos> partStarts;
    std::vector<std::streampos> dataTablePositions;
    std::vector<std::streampos> blockAreaStarts;
    std::vector<std::vector<std::streampos>> blockPositions;
};

// Broadcasts the file position from root over comm and seeks every process's put position there; all
// processes of comm call it together. Throws ERR_INTERFACE when the broadcast fails.
void sync_stream_position(MPI_Comm comm, int root, std::fstream& stream, unsigned long long position);

} // namespace TRELNativeInterface
