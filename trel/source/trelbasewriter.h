// BaseWriter: the base of every binary writer of the native file library. It owns a file stream and
// writes the format version, part lookup tables and strings (conventions in trelbaseio.h).
//
// Writes are not checked one by one; the stream's state records any failure (a full disk, a stream
// that was never opened or already closed), and close reports it: close throws MsgException
// ERR_STREAM_ALREADY_CLOSED naming the file, after closing the stream and resetting the bookkeeping.
// A writer is never reported as successful when a write was lost.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "trel/source/internal/trelbinary.h" // detail::write_le: the field templates below
#include "trel/source/trelbaseio.h"
#include "trel/source/trelexception.h"

namespace TRELNativeInterface {

class BaseWriter : public BaseIO {
public:
    BaseWriter() = default;
    ~BaseWriter() override = default;

    // Flushes and closes the stream, then BaseIO::close. Throws ERR_STREAM_ALREADY_CLOSED when any write
    // since open failed (the writer is closed and reset all the same). A writer that was never opened
    // and never written to closes silently.
    void close() override;

    // keepContents true: opens the existing file for binary input and output, keeping its contents,
    // writing from its beginning. false: creates or truncates the file for binary output; a symbolic
    // link at the path is replaced by the new file, its target is never written. Writes nothing.
    // Throws ERR_COULDNT_OPEN_STREAM when the stream is not open afterwards (the comments name the path
    // and the system's reason) or already held a file.
    virtual void open(std::string path, bool keepContents);

    // Writes the int32 format version 7.
    void write_format_version();

    // Writes one {int32 id, int64 offset} entry per id (offset -1 when offsets is empty) and returns the
    // position where the table starts. Throws ERR_PARAMETERS_DIFF_SIZE, before writing, when offsets is
    // neither empty nor as long as ids.
    std::streampos write_part_lookup_table(const std::vector<std::int32_t>& ids,
                                           const std::vector<std::int64_t>& offsets);

    // Writes the int32 length and the bytes of name. A name longer than an int32 can count throws
    // ERR_PARAMETER_WRONG_SIZE before writing.
    void write_name(const std::string& name);

    bool is_open() const { return outStream.is_open(); }
    // Path given to the last open (empty when closed).
    const std::string& get_file_path() const { return filePath; }

protected:
    template <detail::BinaryField T>
    void write_value(T value) {
        detail::write_le(outStream, value);
    }
    void write_int32(std::int32_t value) { write_value(value); }
    void write_int64(std::int64_t value) { write_value(value); }
    void write_float64s(const double* values, std::size_t count) {
        detail::write_le_doubles(outStream, values, count);
    }
    // A container size as an int32 count; larger than an int32 can hold throws ERR_PARAMETER_WRONG_SIZE.
    std::int32_t checked_count(std::size_t size, const char* function);

    std::fstream outStream;
    std::string filePath;
};

} // namespace TRELNativeInterface
