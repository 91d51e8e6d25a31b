/*
 * Runs the platform functions against the real operating system and judges them by return values
 * and by what is left on disk, in pipes and in child processes. Text comparison and number parsing
 * go through tables of cases; the file tests each work in a ScratchDir, so no test depends on
 * another's files. Tests that change the working directory or standard input put the old one back
 * before they end. Forked children leave through _exit and report only by exit status, because an
 * expectation failing in a child would not reach the parent's test result.
 */
#include "common/platform/platform.h"

#include "support/scratchdir.h"
#include "support/textfiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using OrvikTest::read_text;
using OrvikTest::ScratchDir;
using OrvikTest::WorkingDirGuard;

// Reduces a comparison result to -1, 0 or 1, so the tables fix its direction and not its size: -32
// gives 0 - 1 = -1.
int sign(int v) {
    return (v > 0) - (v < 0);
}

TEST(Platform, StricmpComparesAsciiLettersWithoutCase) {
    struct Case {
        const char* a;
        const char* b;
        int expectedSign;
    };
    // The last three rows pin the folding. Folding to upper case would turn 'a' into 0x41, below
    // '[' at 0x5b, and flip that sign; comparing as signed char would make 0xe4 negative and put
    // it before 'a'.
    const Case cases[] = {
        {"", "", 0},          {"abc", "ABC", 0}, {".QYV", ".qyv", 0},
        {"abc", "abd", -1},   {"ab", "abc", -1}, // prefix first
        {"Z", "a", 1},                           // compared as lower case: z after a
        {"[", "a", -1},                          // '[' (0x5b) against 'a' (0x61): no folding of punctuation
        {"\xc4", "\xe4", -1},                    // bytes above 127 are not folded and compare unsigned
        {"\xe4", "a", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(OrvikPlatform::stricmp(c.a, c.b)), c.expectedSign)
            << '"' << c.a << "\" vs \"" << c.b << '"';
        // The swapped call must give the opposite sign, which also covers the equal pairs, as -0
        // is 0.
        EXPECT_EQ(sign(OrvikPlatform::stricmp(c.b, c.a)), -c.expectedSign)
            << '"' << c.b << "\" vs \"" << c.a << '"';
    }
}

// Each text goes through both widths, since the same digits may fit 64 bits and saturate at 32.
// Text without a leading number gives 0, and reading stops at the first character that does not
// belong.
TEST(Platform, ParseUnsignedFollowsBaseZeroRules) {
    struct Case {
        const char* text;
        std::uint32_t ul;
        std::uint64_t ull;
    };
    // A minus sign negates modulo the width: "-1" becomes 2^32 - 1 or 2^64 - 1. "-4294967296"
    // still fits 64 bits, giving 2^64 - 2^32 = 18446744069414584320, while its magnitude is one
    // too large for 32 bits.
    const Case cases[] = {
        {"", 0, 0},
        {"abc", 0, 0},
        {"42", 42, 42},
        {"  \t\n42xyz", 42, 42},
        {"+7", 7, 7},
        {"0x1F", 31, 31},
        {"0X1f", 31, 31},
        {"0x", 0, 0}, // no hex digit: the "0" alone is read
        {"0xg", 0, 0},
        {"010", 8, 8}, // octal
        {"09", 0, 0},  // octal stops at 9
        {"00", 0, 0},
        {"-1", 4294967295u, UINT64_MAX},
        {"-0", 0, 0},
        {"4294967295", 4294967295u, 4294967295ull},
        {"4294967296", 4294967295u, 4294967296ull},            // beyond 32 bits saturates
        {"-4294967296", 4294967295u, 18446744069414584320ull}, // magnitude too large: saturates, sign ignored
        {"18446744073709551615", 4294967295u, UINT64_MAX},
        {"18446744073709551616", 4294967295u, UINT64_MAX},
        {"99999999999999999999999", 4294967295u, UINT64_MAX},
        {"0xffffffff", 4294967295u, 4294967295ull},
        {"0x100000000", 4294967295u, 4294967296ull},
        {"- 5", 0, 0}, // no blank between sign and digits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OrvikPlatform::strtoul32(c.text), c.ul) << '"' << c.text << '"';
        EXPECT_EQ(OrvikPlatform::strtoull64(c.text), c.ull) << '"' << c.text << '"';
    }
    // The text ends at its first zero byte, as for the C library.
    EXPECT_EQ(OrvikPlatform::strtoul32(std::string("12\0"
                                                   "3",
                                                   4)),
              12u);
}

TEST(Platform, MakeDirCreatesOneLevel) {
    ScratchDir dir;
    const std::string fresh = (dir.path() / "a").string();
    EXPECT_EQ(OrvikPlatform::make_dir(fresh), 0);
    EXPECT_TRUE(std::filesystem::is_directory(fresh));
    EXPECT_EQ(OrvikPlatform::make_dir(fresh), -1) << "existing directory";
    // Neither x nor y exists, so success here would mean that parents are created on the way.
    EXPECT_EQ(OrvikPlatform::make_dir((dir.path() / "x" / "y").string()), -1) << "missing parent";
}

TEST(Platform, ChangeDirSwitchesOrFailsWithoutChange) {
    ScratchDir dir;
    const auto before = std::filesystem::current_path();
    {
        // The inner scope ends the guard before the last check, which proves that the directory is
        // back.
        WorkingDirGuard guard(before);
        EXPECT_EQ(OrvikPlatform::change_dir(dir.path().string()), 0);
        // The system reports the working directory with links resolved, so the scratch path is
        // made canonical before comparing.
        EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir.path()));
        EXPECT_EQ(OrvikPlatform::change_dir((dir.path() / "missing").string()), -1);
        // The failed change must leave the directory set by the successful one, not the one from
        // before the test.
        EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir.path()));
    }
    EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST(Platform, SearchFileLooksInWorkingDirectoryThenAlongTheVariable) {
    ScratchDir dir;
    dir.write_file("here.txt");
    dir.make_dir("sub");
    dir.make_dir("other");
    dir.write_file("other/elsewhere.txt");
    // Declared after dir and so destroyed first: the process leaves the scratch directory before
    // dir's own destructor runs.
    WorkingDirGuard guard(dir.path());
    // Read back from the system so that the expected paths have the form it reports, whatever way
    // the scratch path was spelled.
    const std::string cwd = std::filesystem::current_path().string();

    EXPECT_EQ(OrvikPlatform::search_file("here.txt", "."), cwd + "/here.txt");
    // The result is the full path with the dot segments removed, not the working directory joined
    // to the given text.
    EXPECT_EQ(OrvikPlatform::search_file("./sub/../here.txt", "."), cwd + "/here.txt");
    EXPECT_EQ(OrvikPlatform::search_file("sub", "."), cwd + "/sub") << "directories count";
    EXPECT_EQ(OrvikPlatform::search_file("", "."), "");
    EXPECT_EQ(OrvikPlatform::search_file("missing.txt", "."), "");

    // Found along a path list only when the named variable lists the directory.
    ::setenv("ORVIK_TEST_SEARCH_PATH", (std::string("/nonexistent::") + cwd + "/other").c_str(), 1);
    // The list holds a missing directory and an empty entry before the right one; the search must
    // pass over both to reach it.
    EXPECT_EQ(OrvikPlatform::search_file("elsewhere.txt", "ORVIK_TEST_SEARCH_PATH"),
              cwd + "/other/elsewhere.txt");
    EXPECT_EQ(OrvikPlatform::search_file("elsewhere.txt", "."), "");
    ::unsetenv("ORVIK_TEST_SEARCH_PATH");
    EXPECT_EQ(OrvikPlatform::search_file("elsewhere.txt", "ORVIK_TEST_SEARCH_PATH"), "");

    // The full path must fit the buffer with its terminating zero.
    const std::size_t length = cwd.size() + std::string("/here.txt").size();
    EXPECT_EQ(OrvikPlatform::search_file("here.txt", ".", length + 1), cwd + "/here.txt");
    // The limit counts the terminating zero: a path of 30 characters needs 31, and with 30 the
    // result is empty rather than cut short.
    EXPECT_EQ(OrvikPlatform::search_file("here.txt", ".", length), "");
}

// Returns the lines without their newlines. A file that cannot be opened gives no lines, so a
// missing log shows up as a wrong count.
std::vector<std::string> read_lines(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(Platform, AppendSharedAddsWholeLines) {
    ScratchDir dir;
    const auto log = dir.path() / "log.txt";
    EXPECT_TRUE(OrvikPlatform::append_shared(log.string(), "one"));
    EXPECT_TRUE(OrvikPlatform::append_shared(log.string(), "two"));
    // The texts were passed without newlines, so two separate lines show that each call ends its
    // own.
    EXPECT_EQ(read_lines(log), (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(OrvikPlatform::append_shared((dir.path() / "missing" / "log.txt").string(), "lost"));
}

// Four children append 200 lines each to one file at the same time. Each child repeats a letter of
// its own, 'a' to 'd', so a line mixed from two writers is recognisable by its content.
TEST(Platform, AppendSharedFromSeveralProcessesKeepsLinesIntact) {
    ScratchDir dir;
    const auto log = (dir.path() / "log.txt").string();
    constexpr int kProcesses = 4;
    constexpr int kLines = 200;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string payload(100, static_cast<char>('a' + p));
            bool ok = true;
            for (int i = 0; i < kLines; ++i) {
                // The append stands before && so that it still runs after an earlier failure; the
                // other way round, the first failure would skip the remaining lines.
                ok = OrvikPlatform::append_shared(log, payload) && ok;
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    // Every child must have ended before the log is read, or the count below could be taken too
    // early.
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto lines = read_lines(log);
    // 4 * 200 = 800 lines; a lost or overwritten append lowers the count even when the remaining
    // lines are whole.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kProcesses * kLines));
    for (const auto& line : lines) {
        // Two texts run together would give 200 characters, and a torn one fewer than 100.
        ASSERT_EQ(line.size(), 100u);
        EXPECT_EQ(line, std::string(100, line[0])) << "a line was interleaved";
    }
}

TEST(Platform, WritersReplaceALinkInsteadOfWritingThroughIt) {
    // At the path: nothing, a file, a link to a file elsewhere, a dangling link, a link to a directory,
    // a directory. open_output and append_shared write the file at the path; a link there is replaced
    // (its target keeps its bytes, a dangling one's target is not made); a directory stays and the
    // write fails.
    enum class At { Nothing, File, LinkToFile, Dangling, LinkToDirectory, Directory };
    struct Case {
        const char* name;
        At at;
        bool writes;
    };
    const Case cases[] = {
        {"nothing", At::Nothing, true},
        {"a file", At::File, true},
        {"a link to a file elsewhere", At::LinkToFile, true},
        {"a dangling link", At::Dangling, true},
        {"a link to a directory", At::LinkToDirectory, true},
        {"a directory", At::Directory, false},
    };
    for (const Case& c : cases) {
        for (const bool append : {false, true}) {
            // A new directory for each case and writer, since both change what stands at the path.
            ScratchDir dir;
            const std::filesystem::path path = dir.path() / "out.txt";
            const std::filesystem::path target = dir.make_dir("elsewhere") / "target";
            switch (c.at) {
            case At::Nothing:
                break;
            case At::File:
                dir.write_file("out.txt", "old\n");
                break;
            case At::LinkToFile:
                dir.write_file("elsewhere/target", "not the writer's");
                std::filesystem::create_symlink(target, path);
                break;
            case At::Dangling:
                // Creating a link does not need its target to exist, which is what makes this one
                // dangling.
                std::filesystem::create_symlink(target, path);
                break;
            case At::LinkToDirectory:
                std::filesystem::create_directory(target);
                std::filesystem::create_symlink(target, path);
                break;
            case At::Directory:
                std::filesystem::create_directory(path);
                break;
            }
            const std::string label = std::string(c.name) + (append ? ", append_shared" : ", open_output");
            bool written = false;
            if (append) {
                written = OrvikPlatform::append_shared(path.string(), "line");
            } else {
                std::ofstream out;
                OrvikPlatform::open_output(out, path.string(), std::ios::out | std::ios::trunc);
                out << "line\n";
                out.close();
                // A failed open sets the stream's fail state, which the write and close leave set.
                // Asking after close also catches errors that appear only when the buffer is
                // flushed.
                written = !out.fail();
            }
            EXPECT_EQ(written, c.writes) << label;
            if (c.writes) {
                // symlink_status looks at the path itself; a status that follows links would also
                // accept a link to a regular file.
                EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) << label;
                // Only a plain file keeps its old content under append. A replaced link starts an
                // empty file, so its target's text must not appear in front of the line.
                const std::string expected = append && c.at == At::File ? "old\nline\n" : "line\n";
                EXPECT_EQ(read_text(path), expected) << label;
            }
            if (c.at == At::LinkToFile) {
                EXPECT_EQ(read_text(target), "not the writer's") << label;
            } else if (c.at == At::Dangling) {
                EXPECT_FALSE(std::filesystem::exists(target)) << label << ": made through the link";
            } else if (c.at == At::LinkToDirectory) {
                EXPECT_TRUE(std::filesystem::is_empty(target)) << label;
            }
            // Holds for the directory case too, where the path was never a link.
            EXPECT_EQ(OrvikPlatform::remove_symlink(path.string()), 0) << label << ": nothing left to remove";
        }
    }
}

TEST(Platform, PauseDoesNotWaitWithoutTerminal) {
    // Standard input is a pipe that already holds a line: the pause must neither print nor read.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], "keep\n", 5), 5);
    // Keeps the real standard input open under another number, so that it can be put back after
    // the pipe has taken its place.
    const int savedStdin = ::dup(STDIN_FILENO);
    ASSERT_GE(savedStdin, 0);
    ASSERT_GE(::dup2(fds[0], STDIN_FILENO), 0);
    EXPECT_FALSE(OrvikPlatform::stdin_is_terminal());
    testing::internal::CaptureStdout();
    OrvikPlatform::pause_console();
    const std::string printed = testing::internal::GetCapturedStdout();
    // Restored before the expectations, so later tests get their own input back even if these
    // fail.
    ASSERT_GE(::dup2(savedStdin, STDIN_FILENO), 0);
    ::close(savedStdin);
    EXPECT_EQ(printed, "");
    ::close(fds[1]);
    char buffer[16] = {};
    // All 5 bytes of "keep\n" must still be in the pipe. The write end is already closed, so had
    // the pause taken them, this read would return 0 instead of blocking.
    EXPECT_EQ(::read(fds[0], buffer, sizeof buffer), 5) << "the pause consumed input";
    ::close(fds[0]);
}

// The child gets a pseudo terminal as standard input and a pipe as standard output; the parent
// plays the user, reading the prompt from the pipe and typing on the master side.
TEST(Platform, PauseWaitsForALineOnATerminal) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        GTEST_SKIP() << "no pseudo terminal available";
    }
    // Copied into a string before the fork, because ptsname returns storage that a later call may
    // overwrite.
    const std::string slaveName = ::ptsname(master);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // Exit status 2 means the setup failed, 3 that standard input was not seen as a terminal, and
    // 0 that the pause returned as it should.
    if (pid == 0) {
        const int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY);
        if (slave < 0 || ::dup2(slave, STDIN_FILENO) < 0 || ::dup2(out[1], STDOUT_FILENO) < 0) {
            ::_exit(2);
        }
        OrvikPlatform::pause_console();
        ::_exit(OrvikPlatform::stdin_is_terminal() ? 0 : 3);
    }
    ::close(out[1]);
    // The child prints its prompt before it reads; answer once the prompt is there.
    std::string printed;
    char buffer[64];
    // The prompt may arrive in pieces, so they are collected until its end is seen. It must be
    // flushed before the child waits, or both sides would wait for each other. The parent closed
    // its own write end, so a child that exits early ends the loop with a read of 0.
    while (printed.find(". . . ") == std::string::npos) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        printed.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(printed, "Press Enter to continue . . . ");
    // A newline on the master side reaches the child as a finished line of input, which ends the
    // pause.
    ASSERT_EQ(::write(master, "\n", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    ::close(out[0]);
    ::close(master);
}

} // namespace
