// Reports of the boolean engine ("kerf"): the engine error, the failed consistency check, the error
// log "error_log.txt" and the exception KerfError.
//
// Two kinds of report, each written first to standard error and then to the error log, each ended by
// a newline and a flush:
//   engine error:        "error at <source>, line #<line>: <message>"
//   failed check:        "ENSURE FAILED at <source>, line #<line>:\n    <condition text>"
//
// <source> is the repository-relative path of the reporting engine source without its extension
// ("kerf/accel/aabvh", "kerf/mesh/topocache"), the same form the mesh library's exceptions use;
// KERF_SOURCE produces it from __FILE__ (the build maps the source directory away). <line> is the
// real line of the report site, unless the site passes a fixed line to the functions below.
//
// The engine never ends the process. An engine error is written and the caller goes on. Where the
// engine cannot go on (a failed consistency check, or an error after which the operation is
// abandoned) it writes the report and throws KerfError, whose what() is the report text without the
// final newline; the engine's process-wide state stays usable, so the next operation works.
//
//   KERF_ERROR("empty mesh input to Kerf routine.");      // report, go on
//   KERF_RAISE("Ran out of tries to perturb the mesh");   // report, throw KerfError
//   KERF_ENSURE(blobs.size() > 0);                        // on failure: "    blobs.size() > 0", throw
//   KERF_ENSURE_TEXT(edge != nullptr, "e");               // when the checked text differs from the code
//
// The condition text of KERF_ENSURE is the preprocessor's spelling of the argument, so write the
// condition as the report must show it (single spaces between tokens).
//
// The error log is opened on the first report of the process (not before: a process that reports
// nothing never creates or touches the file): "error_log.txt" in the working directory of that
// moment, for appending, starting with "Begining error logging at \n" and the local time as ctime
// writes it. At process exit "Ending error logging at \n", the time, and an empty line close it.
// When the file cannot be opened the reports still reach standard error.
//
// Single-threaded: the log is process-wide and unguarded, like all engine state.
#pragma once

#include "common/utility/orvikexception.h"

#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>

namespace OrvikKerf {

// Thrown where the engine gives up an operation. what() is the report text as written to standard
// error and the log, without the final newline; source() and line() name the reporting site.
class KerfError : public std::runtime_error {
public:
    KerfError(const std::string& report, std::string source, int line)
        : std::runtime_error(report), m_source(std::move(source)), m_line(line) {}

    const std::string& source() const noexcept { return m_source; }
    int line() const noexcept { return m_line; }

private:
    std::string m_source;
    int m_line;
};

// The error-log stream, opened for appending with its opening lines on the first call of the process
// (which also arranges the closing lines at exit). Later calls return the same stream.
std::ostream& kerfErrorLog();

// The report texts, without the final newline.
std::string errorReportText(const std::string& source, int line, const std::string& message);
std::string ensureReportText(const std::string& source, int line, const std::string& conditionText);

// Writes the engine error report to standard error and the error log; the caller goes on.
void reportError(const std::string& source, int line, const std::string& message);

// Writes the engine error report, then throws KerfError carrying it.
[[noreturn]] void raiseError(const std::string& source, int line, const std::string& message);

// Writes the failed-check report, then throws KerfError carrying it.
[[noreturn]] void failCheck(const std::string& source, int line, const std::string& conditionText);

} // namespace OrvikKerf

// The reporting source's name: "kerf/accel/aabvh" for kerf/accel/aabvh.h.
#define KERF_SOURCE ::OrvikMesh::source_file_name(__FILE__)

#define KERF_ERROR(message) ::OrvikKerf::reportError(KERF_SOURCE, __LINE__, (message))

#define KERF_RAISE(message) ::OrvikKerf::raiseError(KERF_SOURCE, __LINE__, (message))

#define KERF_ENSURE(condition)                                                                               \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            ::OrvikKerf::failCheck(KERF_SOURCE, __LINE__, #condition);                                       \
        }                                                                                                    \
    } while (false)

#define KERF_ENSURE_TEXT(condition, text)                                                                    \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            ::OrvikKerf::failCheck(KERF_SOURCE, __LINE__, (text));                                           \
        }                                                                                                    \
    } while (false)
