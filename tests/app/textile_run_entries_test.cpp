// What stands in the textile run's folder. Every file it writes (and its probe and lock file names) a
// symbolic link into another folder, to a file there or dangling: the run replaces each link by its
// own file and leaves the folder exactly as a run in a clean folder does, byte for byte, while the
// links' targets keep their bytes and no dangling link's target is made. An entry named *.qyv that is
// no file (a directory, a FIFO, a dangling link): the run stops, naming it, before it writes anything.

#include "textile_run_checks.h"

#include "support/scratchdir.h"
#include "support/testpaths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace textile_run_entries_test {

namespace fs = std::filesystem;
using namespace TextileRunCheck;

std::map<std::string, std::string> contents(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        files[name] = entry.is_symlink()        ? "a link"
                      : entry.is_regular_file() ? read_text(entry.path())
                                                : "not a file";
    }
    return files;
}

TEST(TextileRunEntries, EveryOutputReplacesALinkInsteadOfWritingThroughIt) {
    OrvikTest::ScratchDir scratch;
    const fs::path clean = scratch.make_dir("clean");
    const fs::path linked = scratch.make_dir("linked");
    const fs::path elsewhere = scratch.make_dir("elsewhere");
    const fs::path logs = scratch.make_dir("logs");
    for (const fs::path& dir : {clean, linked}) {
        for (const std::string& tow : kExampleTows) {
            fs::copy_file(kExampleDir / tow, dir / tow);
        }
    }
    std::set<std::string> outputs = expected_files(kExampleTows, false);
    for (const std::string& tow : kExampleTows) {
        outputs.erase(tow);
    }
    outputs.insert({".orvik_textile_write_probe", ".orvik.lock"});
    std::set<std::string> dangling;
    bool everyOther = false;
    for (const std::string& name : outputs) {
        everyOther = !everyOther;
        if (everyOther) {
            scratch.write_file("elsewhere/" + name, "not the run's");
        } else {
            dangling.insert(name);
        }
        fs::create_symlink(elsewhere / name, linked / name);
    }

    const RunResult cleanRun = run_program(clean, logs);
    ASSERT_EQ(cleanRun.status, 0) << cleanRun.err;
    const RunResult linkedRun = run_program(linked, logs);
    ASSERT_EQ(linkedRun.status, 0) << linkedRun.err;
    EXPECT_EQ(linkedRun.out, cleanRun.out);

    const std::map<std::string, std::string> expected = contents(clean);
    const std::map<std::string, std::string> actual = contents(linked);
    for (const auto& [name, bytes] : expected) {
        const auto found = actual.find(name);
        ASSERT_NE(found, actual.end()) << name << " is missing";
        EXPECT_TRUE(found->second == bytes) << name << " differs from the clean run's";
    }
    for (const auto& [name, bytes] : actual) {
        EXPECT_EQ(expected.count(name), 1u) << name << " is left in the folder";
    }
    for (const std::string& name : outputs) {
        if (dangling.count(name) != 0) {
            EXPECT_FALSE(fs::exists(elsewhere / name)) << name << " made through the link";
        } else {
            EXPECT_EQ(read_text(elsewhere / name), "not the run's") << name;
        }
    }
}

TEST(TextileRunEntries, TowEntryThatIsNoFileStopsTheRunBeforeItWritesAnything) {
    struct Case {
        const char* name;
        void (*make)(const fs::path& entry);
        const char* kind;
    };
    const Case cases[] = {
        {"a directory", [](const fs::path& e) { fs::create_directory(e); }, "a directory"},
        {"a FIFO", [](const fs::path& e) { ASSERT_EQ(::mkfifo(e.c_str(), 0600), 0); }, "a FIFO"},
        {"a dangling link", [](const fs::path& e) { fs::create_symlink(e.parent_path() / "gone.qyv", e); },
         "a dangling link"},
    };
    for (const Case& c : cases) {
        OrvikTest::ScratchDir scratch;
        const fs::path run = scratch.make_dir("run");
        const fs::path logs = scratch.make_dir("logs");
        for (const std::string& tow : kExampleTows) {
            fs::copy_file(kExampleDir / tow, run / tow);
        }
        c.make(run / "tow5.qyv");
        const std::map<std::string, std::string> before = contents(run);
        const RunResult result = run_program(run, logs);
        EXPECT_EQ(result.status, 1) << c.name << "\n" << result.err;
        EXPECT_EQ(result.err.rfind("error: The entry " + fs::canonical(run).string() +
                                       "/tow5.qyv has the extension .qyv but is not a regular file (" +
                                       c.kind + "); move it away or put a file in its place.",
                                   0),
                  0u)
            << c.name << "\n"
            << result.err;
        EXPECT_EQ(result.out, "") << c.name;
        EXPECT_EQ(contents(run), before) << c.name;
    }
}

} // namespace textile_run_entries_test
