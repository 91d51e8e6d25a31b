#include "kerf/report.h"

#include "common/platform/platform.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>

namespace OrvikKerf {

namespace {

// The log stream starts closed; the flag tells whether the first report is still to come.
struct ErrorLog {
    std::ofstream stream;
    bool firstUse = true;
};

ErrorLog& errorLog() {
    static ErrorLog log;
    return log;
}

// The local time as ctime writes it: 24 characters and a newline.
std::string timeText() {
    const std::time_t now = std::time(nullptr);
    const char* text = std::ctime(&now);
    return text != nullptr ? std::string(text) : std::string("\n");
}

// Runs at process exit once the log has been opened. Registered after the log object was made, so it
// runs before the object is destroyed.
void closeErrorLog() {
    ErrorLog& log = errorLog();
    if (log.stream.is_open()) {
        log.stream << "Ending error logging at " << '\n' << timeText() << '\n';
        log.stream.close();
    }
}

void writeReport(const std::string& text) {
    std::cerr << text << std::endl;
    kerfErrorLog() << text << std::endl;
}

} // namespace

std::ostream& kerfErrorLog() {
    ErrorLog& log = errorLog();
    if (log.firstUse) {
        log.firstUse = false;
        OrvikPlatform::open_output(log.stream, "error_log.txt", std::ios::out | std::ios::app);
        log.stream << "Begining error logging at " << '\n' << timeText() << std::flush;
        std::atexit(closeErrorLog);
    }
    return log.stream;
}

std::string errorReportText(const std::string& source, int line, const std::string& message) {
    return "error at " + source + ", line #" + std::to_string(line) + ": " + message;
}

std::string ensureReportText(const std::string& source, int line, const std::string& conditionText) {
    return "ENSURE FAILED at " + source + ", line #" + std::to_string(line) + ":\n    " + conditionText;
}

void reportError(const std::string& source, int line, const std::string& message) {
    writeReport(errorReportText(source, line, message));
}

void raiseError(const std::string& source, int line, const std::string& message) {
    const std::string text = errorReportText(source, line, message);
    writeReport(text);
    throw KerfError(text, source, line);
}

void failCheck(const std::string& source, int line, const std::string& conditionText) {
    const std::string text = ensureReportText(source, line, conditionText);
    writeReport(text);
    throw KerfError(text, source, line);
}

} // namespace OrvikKerf
