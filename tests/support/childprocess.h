// Other processes for tests.
//
// run_process runs a program (a path; no shell, no search) with its arguments in a working directory
// of the caller's choice, standard input from /dev/null, and collects its exit status, standard output
// and standard error. Descriptors and the child are owned: whatever happens, every pipe is closed and
// the child is reaped (ended first when it is still running).
//
// The child jobs run this test program once more as a process of its own that does one job before
// main and exits: the way to show that a result does not depend on the process that makes it (memory
// addresses, a generator's state, what ran before), or to watch what a process leaves when it exits.
// The test file registers the job at namespace scope, and the test starts it:
//
//   [[maybe_unused]] const bool childJob = OrvikTest::child_text_job("ORVIK_X_RUN", &make_text);
//   ...
//   const OrvikTest::ChildText other = OrvikTest::text_from_child("ORVIK_X_RUN");
//   ASSERT_TRUE(other.process.exited(0)) << other.process.describe();
//   EXPECT_EQ(other.text, make_text());
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace OrvikTest {

struct ProcessResult {
    int status = -1;     // the exit status; -1 when the process did not end by exiting
    int signal = 0;      // the signal that ended the process; 0 when it exited or did not run
    std::string out;     // everything it wrote to standard output
    std::string err;     // everything it wrote to standard error
    std::string failure; // why it could not be started or waited for; empty when it ran

    // True when the process ran and exited with the code.
    bool exited(int code) const { return failure.empty() && signal == 0 && status == code; }
    // How the process ended, for a failure message: the failure, the status or signal, and the end of
    // its standard error.
    std::string describe() const;
};

struct ProcessOptions {
    std::filesystem::path directory;                              // empty: the caller's
    std::vector<std::pair<std::string, std::string>> environment; // set (or replaced) in the child's
};

ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments = {},
                          const ProcessOptions& options = {});

// Child side. In a run of this program whose environment holds `variable`, calls job with its value
// and exits the process with 0 (exit-time steps run); a job that throws exits with 1 after one line
// on standard error. Otherwise returns false and the tests run. Call it to initialise a bool at
// namespace scope.
bool child_job(const char* variable, const std::function<void(const std::string& value)>& job);

// A child job that writes the text make returns into the file the variable's value names.
bool child_text_job(const char* variable, const std::function<std::string()>& make);

// Parent side. Runs this program as a child with variable=value in its environment, in `directory`
// (empty: the caller's working directory).
ProcessResult run_child_job(const char* variable, const std::string& value,
                            const std::filesystem::path& directory = {});

struct ChildText {
    ProcessResult process;
    std::string text; // what the job wrote; empty unless the child exited with 0
};

// Runs the job that child_text_job registered under the variable in a child (in `directory`, empty:
// the caller's) and returns its text. A child that exits with 0 without writing the text gets a
// failure.
ChildText text_from_child(const char* variable, const std::filesystem::path& directory = {});

// Processes seen from outside, through /proc. children_of: the children of every thread of the process
// (empty when it is gone). wait_for_children: children_of once the process has at least `count`
// children, or after about ten seconds. has_ended: the process is gone or a zombie. wait_until_ended:
// has_ended, waiting for it up to about ten seconds (a process that outlived its parent is reaped by
// another).
std::vector<int> children_of(int pid);
std::vector<int> wait_for_children(int pid, std::size_t count);
bool has_ended(int pid);
bool wait_until_ended(int pid);

} // namespace OrvikTest
