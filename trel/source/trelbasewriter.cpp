/*
 * Opens an output file, writes the shared pieces of the native format to it, and reports lost
 * writes once, at close. The write methods leave failures in the stream's state, so a caller
 * learns of a full disk only by calling close itself. The argument checks throw before anything of
 * their item is written.
 */
#include "trel/source/trelbasewriter.h"

#include "common/platform/platform.h"

#include <cerrno>
#include <cstring>
#include <limits>

namespace TRELNativeInterface {

void BaseWriter::close() {
    // Taken before the stream is cleared, which would erase the record of earlier failed writes.
    // Flush and close are checked too, because buffered bytes may fail only then.
    bool failed = outStream.fail();
    if (outStream.is_open()) {
        outStream.flush();
        failed = failed || outStream.fail();
        outStream.close();
        failed = failed || outStream.fail();
    }
    outStream.clear();
    // Copied for the message, since filePath is emptied before the throw; the writer is thus fully
    // reset and can be opened again even when close throws.
    const std::string path = filePath;
    filePath.clear();
    BaseIO::close();
    if (failed) {
        TREL_THROW(ERR_STREAM_ALREADY_CLOSED,
                   path.empty()
                       ? std::string("Data was written to a stream that was not open.")
                       : "Writing " + path + " failed (disk full or stream closed); the file is incomplete.",
                   .className = class_name_of(*this));
    }
}

void BaseWriter::open(std::string path, bool keepContents) {
    if (outStream.is_open()) {
        TREL_THROW(ERR_COULDNT_OPEN_STREAM,
                   "Was trying to open " + path + " while " + filePath + " is still open",
                   .className = class_name_of(*this), .line = 13);
    }
    outStream.clear();
    // Opening with in and out together requires an existing file and does not truncate it.
    const auto mode = keepContents ? (std::ios::in | std::ios::out | std::ios::binary)
                                   : (std::ios::out | std::ios::trunc | std::ios::binary);
    // Zeroed so that a value left by some earlier call is not reported as the reason for this
    // failure.
    errno = 0;
    if (keepContents) {
        outStream.open(path, mode);
    } else {
        // A new file: a link at the path is replaced by it, never written through.
        OrvikPlatform::open_output(outStream, path, mode);
    }
    if (outStream.is_open()) {
        filePath = path;
        return;
    }
    const int error = errno;
    outStream.clear();
    TREL_THROW(ERR_COULDNT_OPEN_STREAM,
               std::string(keepContents ? "Was trying to open " : "Could not create ") + path +
                   (error != 0 ? std::string(" (") + std::strerror(error) + ")" : std::string()),
               .className = class_name_of(*this), .line = 13);
}

void BaseWriter::write_format_version() {
    write_int32(kFormatVersion);
}

std::streampos BaseWriter::write_part_lookup_table(const std::vector<std::int32_t>& ids,
                                                   const std::vector<std::int64_t>& offsets) {
    if (!offsets.empty() && offsets.size() != ids.size()) {
        TREL_THROW(ERR_PARAMETERS_DIFF_SIZE, "", .className = class_name_of(*this), .line = 32);
    }
    // Each entry takes 12 bytes whether its offset is known or -1, so a table of 3 ids fills 36
    // bytes from this position either way, and a later one for the same ids covers it exactly.
    const std::streampos start = outStream.tellp();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        write_int32(ids[i]);
        write_int64(offsets.empty() ? std::int64_t{-1} : offsets[i]);
    }
    return start;
}

void BaseWriter::write_name(const std::string& name) {
    const std::int32_t length = checked_count(name.size(), "write_name");
    write_int32(length);
    outStream.write(name.data(), length);
}

std::int32_t BaseWriter::checked_count(std::size_t size, const char* function) {
    // Compared as size_t before the cast, because a size above 2147483647 would not survive the
    // conversion to int32.
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        TREL_THROW(ERR_PARAMETER_WRONG_SIZE, std::to_string(size) + " entries do not fit an int32 count",
                   .className = class_name_of(*this), .function = function);
    }
    return static_cast<std::int32_t>(size);
}

} // namespace TRELNativeInterface
