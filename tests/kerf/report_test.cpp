// Engine reports: the texts on standard error, KerfError, and the error log written by a process of
// its own (a fresh run of this test program in a scratch directory), so that the log's opening and
// closing lines and its absence in a silent run are seen as a user would see them.
#include "kerf/quantization.h"
#include "kerf/random.h"
#include "kerf/report.h"

#include "support/childprocess.h"
#include "support/scratchdir.h"
#include "support/textfiles.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using OrvikKerf::KerfError;
using OrvikTest::read_text;

// Collects what the engine writes to std::cerr while alive.
class StderrCapture {
public:
    StderrCapture() : m_old(std::cerr.rdbuf(m_text.rdbuf())) {}
    ~StderrCapture() { std::cerr.rdbuf(m_old); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    std::string text() const { return m_text.str(); }

private:
    std::ostringstream m_text;
    std::streambuf* m_old;
};

TEST(KerfReport, TextsOfBothKinds) {
    EXPECT_EQ(OrvikKerf::errorReportText("kerf/kerf", 120, "empty mesh input to Kerf routine."),
              "error at kerf/kerf, line #120: empty mesh input to Kerf routine.");
    EXPECT_EQ(OrvikKerf::ensureReportText("kerf/accel/aabvh", 7, "blobs.size() > 0"),
              "ENSURE FAILED at kerf/accel/aabvh, line #7:\n    blobs.size() > 0");
}

// Reports name this file the way the engine's sources name theirs, with the real line; the check's
// text is the condition as written; the process goes on after a failed check.
TEST(KerfReport, MacrosWriteToStandardErrorAndFailedCheckThrows) {
    OrvikTest::ScratchDir dir;
    OrvikTest::WorkingDirGuard cwd(dir.path());
    StderrCapture capture;

    const int errorLine = __LINE__ + 1;
    KERF_ERROR("something went wrong");
    std::string expected =
        "error at tests/kerf/report_test, line #" + std::to_string(errorLine) + ": something went wrong\n";
    EXPECT_EQ(capture.text(), expected);

    const std::size_t values[] = {1, 2};
    int checkLine = 0;
    try {
        checkLine = __LINE__ + 1;
        KERF_ENSURE(values[0] + values[1] == 4);
        ADD_FAILURE() << "the check did not throw";
    } catch (const KerfError& e) {
        const std::string report = "ENSURE FAILED at tests/kerf/report_test, line #" +
                                   std::to_string(checkLine) + ":\n    values[0] + values[1] == 4";
        EXPECT_EQ(std::string(e.what()), report);
        EXPECT_EQ(e.source(), "tests/kerf/report_test");
        EXPECT_EQ(e.line(), checkLine);
        expected += report + "\n";
    }
    EXPECT_EQ(capture.text(), expected);

    // A passing check writes nothing; the check with its own text reports that text.
    KERF_ENSURE(values[0] + values[1] == 3);
    try {
        checkLine = __LINE__ + 1;
        KERF_ENSURE_TEXT(values[0] == 2, "e");
        ADD_FAILURE() << "the check did not throw";
    } catch (const KerfError& e) {
        const std::string report =
            "ENSURE FAILED at tests/kerf/report_test, line #" + std::to_string(checkLine) + ":\n    e";
        EXPECT_EQ(std::string(e.what()), report);
        expected += report + "\n";
    }

    // An error that abandons the operation is reported like any engine error and thrown.
    try {
        KERF_RAISE("Ran out of tries to perturb the mesh");
        ADD_FAILURE() << "nothing thrown";
    } catch (const KerfError& e) {
        const std::string report = "error at tests/kerf/report_test, line #" + std::to_string(e.line()) +
                                   ": Ran out of tries to perturb the mesh";
        EXPECT_EQ(std::string(e.what()), report);
        EXPECT_GT(e.line(), checkLine);
        expected += report + "\n";
    }
    EXPECT_EQ(capture.text(), expected);

    // Also a std::runtime_error for callers that catch those.
    EXPECT_THROW(OrvikKerf::failCheck("kerf/x", 1, "t"), std::runtime_error);
}

// ---- The error log, seen from a process of its own ----

// The scenarios the child run performs, chosen by the environment variable below.
constexpr const char* SCENARIO_VARIABLE = "ORVIK_KERF_REPORT_SCENARIO";

// Runs this test program once more as a separate process in dir, where it performs the given scenario
// before main (see childScenario).
OrvikTest::ProcessResult runChild(const std::filesystem::path& dir, const std::string& scenario) {
    return OrvikTest::run_child_job(SCENARIO_VARIABLE, scenario, dir);
}

// True when text is a time as ctime writes it, "Wed Jun  3 21:49:08 1993\n": letters, digits, spaces
// and colons at their places.
bool isTimeLine(const std::string& text) {
    const std::string shape = "Aaa Aaa _9 99:99:99 9999\n";
    if (text.size() != shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool fits = shape[i] == 'A'   ? std::isupper(c) != 0
                          : shape[i] == 'a' ? std::islower(c) != 0
                          : shape[i] == '9' ? std::isdigit(c) != 0
                          : shape[i] == '_' ? (c == ' ' || std::isdigit(c) != 0)
                                            : c == static_cast<unsigned char>(shape[i]);
        if (!fits) {
            return false;
        }
    }
    return true;
}

const std::string OPENING = "Begining error logging at \n";
const std::string CLOSING = "Ending error logging at \n";
const std::size_t TIME_SIZE = 25;

const std::string CHILD_REPORTS = "error at kerf/kerf, line #120: empty mesh input to Kerf routine.\n"
                                  "ENSURE FAILED at kerf/accel/aabvh, line #58:\n    end - begin > 0\n"
                                  "error at kerf/kerf, line #193: isSolid() was given a non-closed mesh\n";

// One run's block of the log: opening line, time, the reports, closing line, time, empty line.
testing::AssertionResult isLogBlock(const std::string& block, const std::string& reports) {
    const std::size_t size = OPENING.size() + TIME_SIZE + reports.size() + CLOSING.size() + TIME_SIZE + 1;
    std::size_t at = 0;
    const auto take = [&](std::size_t n) {
        const std::string part = block.substr(at, n);
        at += n;
        return part;
    };
    if (block.size() != size || take(OPENING.size()) != OPENING || !isTimeLine(take(TIME_SIZE)) ||
        take(reports.size()) != reports || take(CLOSING.size()) != CLOSING || !isTimeLine(take(TIME_SIZE)) ||
        take(1) != "\n") {
        return testing::AssertionFailure() << "not a log block: [" << block << "]";
    }
    return testing::AssertionSuccess();
}

// The child's work, run before main when the environment variable names a scenario; the process
// then exits with 0 when everything went as expected (and runs its exit-time steps), else with 1.
bool childScenario(const std::string& name) {
    if (name == "reports") {
        // An error, a failed check the caller survives, and another error after it.
        OrvikKerf::reportError("kerf/kerf", 120, "empty mesh input to Kerf routine.");
        try {
            OrvikKerf::failCheck("kerf/accel/aabvh", 58, "end - begin > 0");
            return false;
        } catch (const KerfError&) {
        }
        OrvikKerf::reportError("kerf/kerf", 193, "isSolid() was given a non-closed mesh");
        return true;
    }
    if (name == "silent") {
        // Start-up values, and engine work that reports nothing.
        const bool startValues = OrvikKerf::magnify() == 1.0 && OrvikKerf::shrink() == 1.0;
        OrvikKerf::setQuantizationScale(12.5);
        const double value = OrvikKerf::randomInRange(0.5, 1.5);
        KERF_ENSURE(OrvikKerf::randomIndex(4) < 4);
        return startValues && OrvikKerf::quantize(0.0) == 0.0 && value >= 0.5 && value <= 1.5;
    }
    return false;
}

[[maybe_unused]] const bool childDone =
    OrvikTest::child_job(SCENARIO_VARIABLE, [](const std::string& scenario) {
        if (!childScenario(scenario)) {
            throw std::runtime_error("the scenario " + scenario + " did not go as expected");
        }
    });

TEST(KerfErrorLog, FirstReportOpensLogAndExitClosesIt) {
    OrvikTest::ScratchDir dir;
    const OrvikTest::ProcessResult first = runChild(dir.path(), "reports");
    ASSERT_TRUE(first.exited(0)) << first.describe();

    EXPECT_EQ(first.err, CHILD_REPORTS);
    const std::string log = read_text(dir.path() / "error_log.txt");
    EXPECT_TRUE(isLogBlock(log, CHILD_REPORTS));

    // A later run appends its own block after the first.
    const OrvikTest::ProcessResult second = runChild(dir.path(), "reports");
    ASSERT_TRUE(second.exited(0)) << second.describe();
    const std::string twice = read_text(dir.path() / "error_log.txt");
    ASSERT_EQ(twice.size(), 2 * log.size()) << twice;
    EXPECT_EQ(twice.substr(0, log.size()), log);
    EXPECT_TRUE(isLogBlock(twice.substr(log.size()), CHILD_REPORTS));
}

TEST(KerfErrorLog, SilentRunLeavesNoLog) {
    OrvikTest::ScratchDir dir;
    const OrvikTest::ProcessResult first = runChild(dir.path(), "silent");
    ASSERT_TRUE(first.exited(0)) << first.describe();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "error_log.txt"));
    EXPECT_EQ(first.err, "");

    // An existing log is not touched by a silent run.
    dir.write_file("error_log.txt", "earlier run\n");
    const OrvikTest::ProcessResult second = runChild(dir.path(), "silent");
    ASSERT_TRUE(second.exited(0)) << second.describe();
    EXPECT_EQ(read_text(dir.path() / "error_log.txt"), "earlier run\n");
}

} // namespace
