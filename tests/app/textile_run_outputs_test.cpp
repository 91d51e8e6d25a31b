// End-to-end tests of a textile run that cannot write its outputs, on the committed example cell: a
// directory in the place of a meta file, a disk that fills on the very last write or in the middle of
// the last set (a small tmpfs in a private mount namespace), a directory that becomes read-only before
// the last set, and sets of an earlier run that a failed run must not leave behind. Every such run ends
// with status 1, its first "error: " line names the file at fault, and no meta file of a set it did not
// finish is left.

#include "textile_run_checks.h"

#include "source/algorithms/meshcreationtextile.h"
#include "source/algorithms/meshcreationtextile/run.h"
#include "support/scratchdir.h"
#include "support/testpaths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace textile_run_outputs_test {

namespace fs = std::filesystem;
using namespace TextileRunCheck;

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// The meta files a run of the example cell with the program's settings writes.
std::vector<std::string> run_meta_files() {
    return OrvikMesh::textile_set_meta_files("TextileMesh", kExampleTows,
                                             OrvikMesh::textile_run_parameters());
}

// The command prefix that runs a shell in a private mount namespace where it may mount a tmpfs, or ""
// when this machine allows none. Mounts made there vanish with the namespace.
std::string private_mount_prefix(const fs::path& probeDir) {
    for (const std::string prefix : {"unshare --mount", "unshare --user --map-root-user --mount"}) {
        const std::string command = prefix + " sh -c " +
                                    quoted("mount -t tmpfs -o size=64k tmpfs " + probeDir.string()) +
                                    " > /dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            return prefix;
        }
    }
    return "";
}

TEST(TextileRunOutputs, FunctionListsTheMetaFilesOfEverySetTheRunWrites) {
    struct Case {
        bool towLinear;
        bool towQuadratic;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> run = {"Cell_Linear.trelx", "Cell_Quadratic.trelx", "Cell.trelx"};
    const auto with_run = [&](std::vector<std::string> tows) {
        tows.insert(tows.end(), run.begin(), run.end());
        return tows;
    };
    const Case cases[] = {
        {true, true, with_run({"a.trelx", "a_Quadratic.trelx", "b.trelx", "b_Quadratic.trelx"})},
        {true, false, with_run({"a.trelx", "b.trelx"})},
        {false, true, with_run({"a.trelx", "b.trelx"})},
        {false, false, run},
    };
    for (const Case& c : cases) {
        OrvikMesh::TextileMeshParameters params;
        params.writeTowTRELFiles = c.towLinear;
        params.writeQuadraticTowTRELFiles = c.towQuadratic;
        EXPECT_EQ(OrvikMesh::textile_set_meta_files("Cell", {"in/a.qyv", "b.QYV"}, params), c.expected)
            << c.towLinear << c.towQuadratic;
    }
}

TEST(TextileRunOutputs, DirectoryInThePlaceOfAMetaFileFailsBeforeAnythingIsWritten) {
    for (const std::string name : {"TextileMesh.trelx", "TextileMesh_Linear.trelx", "tow2_Quadratic.trelx"}) {
        OrvikTest::ScratchDir scratch;
        const fs::path run = scratch.make_dir("run");
        const fs::path logs = scratch.make_dir("logs");
        copy_example_cell(run);
        fs::create_directory(run / name);
        const RunResult result = run_program(run, logs);
        EXPECT_EQ(result.status, 1) << name << "\n" << result.err;
        EXPECT_EQ(first_line(result.err),
                  "error: The meta file " + (fs::canonical(run) / name).string() +
                      " of a file set this run writes cannot be written: a directory has that name.")
            << result.err;
        EXPECT_EQ(result.out, "") << name;
        std::set<std::string> expected(kExampleTows.begin(), kExampleTows.end());
        expected.insert(name);
        EXPECT_EQ(files_in(run), expected) << name << ": nothing may be written";
        EXPECT_TRUE(fs::is_directory(run / name)) << name;
    }
}

TEST(TextileRunOutputs, FailedRunLeavesNoSetOfAnEarlierRun) {
    OrvikTest::ScratchDir scratch;
    const fs::path run = scratch.make_dir("run");
    const fs::path logs = scratch.make_dir("logs");
    copy_example_cell(run);
    // Sets of an earlier run under every name this run writes, each a meta file with its four
    // companions; one meta file and one companion are links, whose targets stay.
    const std::vector<std::string> companions = {".trelm", ".trelo", ".trelg", ".treld"};
    const auto set_name = [](const std::string& metaFile) { return metaFile.substr(0, metaFile.size() - 6); };
    for (const std::string& name : run_meta_files()) {
        scratch.write_file("run/" + name, "{\"analysis\": {\"name\": \"earlier run\", \"timesteps\": []}}");
        for (const std::string& companion : companions) {
            scratch.write_file("run/" + set_name(name) + companion, "a companion of the earlier run");
        }
    }
    scratch.write_file("elsewhere.trelx", "not the run's");
    scratch.write_file("elsewhere.treld", "not the run's");
    fs::remove(run / "tow3.trelx");
    fs::create_symlink("../elsewhere.trelx", run / "tow3.trelx");
    fs::remove(run / "tow2_Quadratic.treld");
    fs::create_symlink("../elsewhere.treld", run / "tow2_Quadratic.treld");
    // The companions of an unfinished set (its meta file never written) go too.
    fs::remove(run / "TextileMesh_Quadratic.trelx");
    // Files of other names stay, and so does a directory at a companion's name.
    const std::vector<std::string> others = {
        "Other.trelx",        "Other.trelm",        "TextileMesh_Extra.trelm",
        "TextileMesh.trelm~", "TextileMesh.trelmx", "tow1.vtk.trelm",
        "tow5.trelm"};
    for (const std::string& other : others) {
        scratch.write_file("run/" + other, "not the run's");
    }
    fs::remove(run / "tow1_Quadratic.trelg");
    fs::create_directory(run / "tow1_Quadratic.trelg");
    // The last tow file is malformed: the run fails while reading the tows.
    scratch.write_file("run/tow4.qyv", "*Tow tow4 *MaterialId 2\n*Nodes 3\n1 0.0 zero 1.0\n");

    const RunResult result = run_program(run, logs);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.err.rfind("error: ", 0), 0u) << result.err;
    EXPECT_NE(first_line(result.err).find("tow4.qyv"), std::string::npos) << result.err;
    for (const std::string& name : run_meta_files()) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(run / name)))
            << name << " of the earlier run is still there";
        for (const std::string& companion : companions) {
            const fs::path path = run / (set_name(name) + companion);
            EXPECT_EQ(fs::exists(fs::symlink_status(path)), path.filename() == "tow1_Quadratic.trelg")
                << path.filename() << " of the earlier run";
        }
    }
    EXPECT_TRUE(fs::is_directory(run / "tow1_Quadratic.trelg"));
    EXPECT_TRUE(fs::exists(scratch.path() / "elsewhere.trelx"));
    EXPECT_TRUE(fs::exists(scratch.path() / "elsewhere.treld"));
    for (const std::string& other : others) {
        EXPECT_TRUE(fs::exists(run / other)) << other;
    }
}

// A killed run leaves its hidden staging folder; the next run removes it, with what is in it, before it
// writes anything (here a run that then fails on a malformed tow file).
TEST(TextileRunOutputs, StagingFolderOfAKilledRunIsRemovedByTheNextRun) {
    OrvikTest::ScratchDir scratch;
    const fs::path run = scratch.make_dir("run");
    const fs::path logs = scratch.make_dir("logs");
    copy_example_cell(run);
    const fs::path staging = run / ".orvik_textile_tow_staging";
    fs::create_directories(staging / "inner");
    scratch.write_file("run/.orvik_textile_tow_staging/tow1.trelm", "left by a killed run");
    scratch.write_file("run/.orvik_textile_tow_staging/inner/tow2.vtk", "left by a killed run");
    scratch.write_file("run/tow4.qyv", "*Tow tow4 *MaterialId 2\n*Nodes 3\n1 0.0 zero 1.0\n");

    const RunResult result = run_program(run, logs);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_FALSE(fs::exists(fs::symlink_status(staging)));
    EXPECT_EQ(files_in(run), std::set<std::string>(kExampleTows.begin(), kExampleTows.end()));
}

TEST(TextileRunOutputs, DiskThatFillsOnTheLastWriteOrInTheLastSet) {
    OrvikTest::ScratchDir scratch;
    const fs::path logs = scratch.make_dir("logs");
    const std::string prefix = private_mount_prefix(scratch.make_dir("probe"));
    if (prefix.empty()) {
        GTEST_SKIP()
            << "no tmpfs can be mounted here; DirectoryThatBecomesReadOnlyBeforeTheLastSet covers it";
    }
    // One run in a roomy tmpfs measures what the run needs; then runs in a tmpfs one page too small for
    // the last write (the last meta file), and one with room for only half of the last set's mesh file.
    const std::string program = OrvikTest::textile_mesh_program();
    std::string script = "cd " + quoted(scratch.path().string()) + " || exit 1\n";
    script += "tows=" + quoted(kExampleDir.string()) + "\n";
    script += "mkdir measure && mount -t tmpfs -o size=256m tmpfs measure || exit 1\n";
    script += "cp \"$tows\"/tow*.qyv measure/ || exit 1\n";
    script += "(cd measure && " + quoted(program) +
              " > /dev/null 2>&1) || { echo measure > logs/failed; exit 1; }\n";
    script += "used=$(df -B4096 --output=used measure | tail -n 1)\n";
    script += "last=$(du -B4096 -c measure/TextileMesh.trel? | tail -n 1 | cut -f 1)\n";
    script += "mesh=$(du -B4096 measure/TextileMesh.trelm | cut -f 1)\n";
    script += "for c in meta mesh; do\n";
    script += "  if [ $c = meta ]; then pages=$((used - 1)); else pages=$((used - last + mesh / 2)); fi\n";
    script += "  mkdir run_$c && mount -t tmpfs -o size=$((pages * 4096)) tmpfs run_$c || exit 1\n";
    script += "  cp \"$tows\"/tow*.qyv run_$c/ || exit 1\n";
    script += "  (cd run_$c && " + quoted(program) +
              " > ../logs/out_$c.txt 2> ../logs/err_$c.txt; echo $? > ../logs/status_$c.txt)\n";
    script += "  ls -A run_$c > logs/files_$c.txt\n";
    script += "done\n";
    scratch.write_file("fill.sh", script);
    const int raw = std::system((prefix + " sh " + quoted((scratch.path() / "fill.sh").string())).c_str());
    ASSERT_TRUE(raw != -1 && WIFEXITED(raw) && WEXITSTATUS(raw) == 0)
        << "the script failed" << (fs::exists(logs / "failed") ? ": the measuring run did not succeed" : "");

    struct Case {
        const char* name;
        const char* fileAtFault;
        const char* cause;
    };
    // The last set's files are written part by part side by side: the one that meets the full disk first
    // is named, the mesh or the orientation file.
    for (const Case& c : {Case{"meta", "the meta file TextileMesh.trelx", "(No space left on device)"},
                          Case{"mesh", "./TextileMesh.trel", "disk full"}}) {
        const std::string name = c.name;
        const std::string err = read_text(logs / ("err_" + name + ".txt"));
        EXPECT_EQ(read_text(logs / ("status_" + name + ".txt")), "1\n") << name << "\n" << err;
        EXPECT_EQ(err.rfind("error: ", 0), 0u) << name << "\n" << err;
        EXPECT_EQ(err.find("\nerror: "), std::string::npos) << name << ": one error, its cause first\n"
                                                            << err;
        EXPECT_NE(err.find(c.fileAtFault), std::string::npos) << name << "\n" << err;
        EXPECT_NE(err.find(c.cause), std::string::npos) << name << "\n" << err;
        const std::string files = read_text(logs / ("files_" + name + ".txt"));
        EXPECT_EQ(files.find("TextileMesh.trelx\n"), std::string::npos)
            << name << ": the unfinished set's meta file";
        EXPECT_EQ(files.find(".tmp"), std::string::npos) << name << ": a temporary file is left";
        EXPECT_NE(files.find("TextileMesh_Quadratic.trelx\n"), std::string::npos)
            << name << ": the sets before";
        EXPECT_EQ(read_text(logs / ("out_" + name + ".txt")).find("Finished partitioning textile mesh."),
                  std::string::npos)
            << name;
    }
}

// True when the process is blocked in a write to its standard output (its main thread sleeps in the
// write system call on descriptor 1); nullopt when the kernel does not tell.
std::optional<bool> blocked_writing_stdout(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    std::string number;
    std::string firstArgument;
    if (!(in >> number)) {
        return std::nullopt;
    }
    in >> firstArgument;
    return number == std::to_string(SYS_write) && firstArgument == "0x1";
}

// Runs the program in `run` with its standard output into a pipe of one page that is filled so far
// that the program blocks on the line `blockLine`; makes `run` read-only once it waits there (all the
// work before the line done), then lets it go on. Returns the run's status, output and standard error;
// status -2 when this machine cannot tell that the program waits.
RunResult run_until_line_then_read_only(const fs::path& run, const fs::path& logs, const std::string& prefix,
                                        const std::string& expectedOut, const std::string& blockLine) {
    RunResult result;
    const std::size_t lineAt = expectedOut.find(blockLine + "\n");
    if (lineAt == std::string::npos) {
        ADD_FAILURE() << "the run prints no line " << blockLine;
        return result;
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        ADD_FAILURE() << "no pipe";
        return result;
    }
    const int capacity = ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    const std::size_t before = lineAt; // bytes the run prints before the line
    const std::size_t filler =
        static_cast<std::size_t>(capacity) - before - blockLine.size(); // +1 free short
    if (capacity <= 0 || before + blockLine.size() + 1 > static_cast<std::size_t>(capacity)) {
        ADD_FAILURE() << "pipe capacity " << capacity;
        return result;
    }
    const std::string fill(filler, 'x');
    if (::write(fds[1], fill.data(), fill.size()) != static_cast<ssize_t>(fill.size())) {
        ADD_FAILURE() << "could not fill the pipe";
        return result;
    }
    const fs::path err = logs / "stderr.txt";
    const std::string command = "cd " + quoted(run.string()) + " && exec " + prefix + " " +
                                quoted(OrvikTest::textile_mesh_program()) + " 2> " + quoted(err.string());
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // Wait until everything before the line is in the pipe: the program then cannot get past the line.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    int status = 0;
    bool exited = false;
    bool unknown = false;
    for (;;) {
        int queued = 0;
        ::ioctl(fds[0], FIONREAD, &queued);
        if (static_cast<std::size_t>(queued) >= filler + before) {
            const std::optional<bool> blocked = blocked_writing_stdout(child);
            if (!blocked) {
                unknown = true;
            }
            if (!blocked || *blocked) {
                break;
            }
        }
        if (::waitpid(child, &status, WNOHANG) == child) {
            exited = true;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!unknown) {
        fs::permissions(run, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    }
    std::string out;
    char chunk[4096];
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) {
        out.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (!exited) {
        ::waitpid(child, &status, 0);
    }
    EXPECT_FALSE(exited) << "the run ended before it reached the line";
    result.status = unknown ? -2 : WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = out.substr(filler);
    result.err = read_text(err);
    return result;
}

TEST(TextileRunOutputs, DirectoryThatBecomesReadOnlyBeforeTheLastSet) {
    const std::optional<std::string> unprivileged = TextileRunCheck::unprivileged_prefix();
    if (!unprivileged) {
        GTEST_SKIP() << "running as root without setpriv: cannot drop the right to write";
    }
    const std::string prefix = *unprivileged;
    OrvikTest::ScratchDir scratch;
    const fs::path run = scratch.make_dir("run");
    const fs::path logs = scratch.make_dir("logs");
    copy_example_cell(run);
    fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(run, fs::perms::all);

    const RunResult result = run_until_line_then_read_only(run, logs, prefix, expected_stdout(kExampleTows),
                                                           "Finished making quadratic textile mesh.");
    fs::permissions(run, fs::perms::owner_all);
    if (result.status == -2) {
        GTEST_SKIP() << "/proc/<pid>/syscall does not tell where the program waits";
    }
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_EQ(first_line(result.err).rfind("error: ", 0), 0u) << result.err;
    EXPECT_EQ(result.err.find("\nerror: "), std::string::npos) << "one error, its cause first\n"
                                                               << result.err;
    EXPECT_NE(result.err.find("Could not create ./TextileMesh.trelm (Permission denied)"), std::string::npos)
        << result.err;
    EXPECT_EQ(result.out.find("Finished partitioning textile mesh."), std::string::npos) << result.out;
    const std::set<std::string> files = files_in(run);
    EXPECT_EQ(files.count("TextileMesh.trelx"), 0u);
    EXPECT_EQ(files.count("TextileMesh_Quadratic.trelx"), 1u) << "the sets finished before stay";
}

} // namespace textile_run_outputs_test
