// The folder lock: what may stand at the lock file's name (nothing, a file a killed run left, a link,
// a directory, a FIFO), a second holder refused with the folder named, a missing folder, a lock file
// replaced while held, the lock file kept from programs the holder starts, and many holders taking
// and letting go at once, of which never two hold the lock together although each removes the file.

#include "source/misc/folderlock.h"

#include "support/childprocess.h"
#include "support/exceptiontext.h"
#include "support/scratchdir.h"
#include "support/textfiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace folderlock_test {

namespace fs = std::filesystem;
using OrvikMesh::FolderLock;
using OrvikMesh::OrvikErrorCode;
using OrvikTest::read_text;
using OrvikTest::ScratchDir;

// The source path that each expected refusal below names, next to the function name FolderLock.
constexpr const char* kFile = "source/misc/folderlock";

// Resolves links in the scratch path, so that the expected text matches even where the temporary
// directory is itself reached through a link. canonical() throws for a path that does not exist,
// so the folder must stand before this is called.
std::string folder_of(const ScratchDir& dir) {
    return fs::canonical(dir.path()).string();
}

TEST(FolderLock, WhatStandsAtTheLockFilesName) {
    struct Case {
        const char* name;
        void (*make)(const ScratchDir& dir); // puts something at the lock file's name (and beside it)
        const char* refusal;                 // empty: the lock is taken
    };
    // The makers are lambdas without captures, since only those convert to a plain function
    // pointer; the scratch folder reaches them as the argument.
    const Case cases[] = {
        {"nothing", [](const ScratchDir&) {}, ""},
        {"a file a killed run left", [](const ScratchDir& dir) { dir.write_file(".orvik.lock", "left"); },
         ""},
        {"a link to a file elsewhere",
         [](const ScratchDir& dir) {
             dir.write_file("elsewhere", "not the lock's");
             // The target exists and has known content, so a lock that opened or truncated the
             // file through the link would show in the comparison at the end of the loop.
             fs::create_symlink(dir.path() / "elsewhere", dir.path() / ".orvik.lock");
         },
         ""},
        {"a dangling link",
         [](const ScratchDir& dir) {
             // Opening this name with creation allowed and links followed would create "nowhere",
             // which the check after the release looks for.
             fs::create_symlink(dir.path() / "nowhere", dir.path() / ".orvik.lock");
         },
         ""},
        {"a directory", [](const ScratchDir& dir) { dir.make_dir(".orvik.lock"); }, "a directory"},
        {"a FIFO",
         [](const ScratchDir& dir) { ASSERT_EQ(::mkfifo((dir.path() / ".orvik.lock").c_str(), 0600), 0); },
         "a FIFO"},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so nothing one case leaves behind can decide the next.
        ScratchDir dir;
        c.make(dir);
        const fs::path lockFile = dir.path() / ".orvik.lock";
        if (*c.refusal != '\0') {
            EXPECT_TRUE(OrvikTest::throws_orvik(
                [&] { FolderLock lock(dir.path().string()); }, OrvikErrorCode::ERR_COULDNT_OPEN_STREAM,
                folder_of(dir) + "/.orvik.lock is not a regular file (" + c.refusal +
                    "); it stands where the folder's lock file goes.",
                kFile, "FolderLock"))
                << c.name;
            // A constructor that throws gets no destructor call, so this checks that the refusal
            // itself left the obstacle in place.
            EXPECT_TRUE(fs::exists(fs::symlink_status(lockFile))) << c.name << ": not the lock's to remove";
            continue;
        }
        {
            // The inner scope ends the lock before the checks on what remains.
            const FolderLock lock(dir.path().string());
            EXPECT_EQ(lock.folder(), folder_of(dir)) << c.name;
            // symlink_status looks at the name itself. A status that followed links would also
            // report a regular file for a link to one.
            const fs::file_status held = fs::symlink_status(lockFile);
            EXPECT_TRUE(fs::is_regular_file(held)) << c.name << ": a file of its own, not a link";
        }
        // Asked by path alone, exists() follows links and would report a dangling link as absent
        // although it still stood there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(lockFile))) << c.name << ": the holder removes the file";
        EXPECT_FALSE(fs::exists(dir.path() / "nowhere")) << c.name << ": nothing made through the link";
        if (fs::exists(dir.path() / "elsewhere")) {
            EXPECT_EQ(read_text(dir.path() / "elsewhere"), "not the lock's") << c.name;
        }
    }
}

TEST(FolderLock, SecondHolderIsRefusedNamingTheFolderUntilTheFirstLetsGo) {
    ScratchDir dir;
    const std::string folder = folder_of(dir);
    // Built from the resolved folder, so a refusal must name the same folder whatever spelling the
    // second holder used.
    const std::string busy = "Another run is working in the folder " + folder + " (it holds the lock file " +
                             folder + "/.orvik.lock); this run stops before it writes anything.";
    {
        const FolderLock first(dir.path().string());
        // The same folder under other names: relative, with "." elements, through a link.
        fs::create_directory_symlink(dir.path(), dir.path() / "again");
        // All three names lead to the folder already locked. A lock that compared the given
        // strings would let the second and third through.
        for (const fs::path& name : {dir.path(), dir.path() / ".", dir.path() / "again"}) {
            EXPECT_TRUE(OrvikTest::throws_orvik([&] { FolderLock second(name.string()); },
                                                OrvikErrorCode::ERR_COULDNT_OPEN_STREAM, busy, kFile,
                                                "FolderLock"))
                << name;
        }
        // Makes "." mean the locked folder. Declared after first, the guard is destroyed before
        // the lock is released.
        OrvikTest::WorkingDirGuard inside(dir.path());
        EXPECT_TRUE(OrvikTest::throws_orvik([] { FolderLock second("."); },
                                            OrvikErrorCode::ERR_COULDNT_OPEN_STREAM, busy, kFile,
                                            "FolderLock"));
        EXPECT_EQ(read_text(dir.path() / ".orvik.lock"), "") << "a refused holder changes nothing";
    }
    // Succeeds only if the end of the scope above really released the lock, and if the refused
    // attempts left nothing that blocks it.
    const FolderLock next(dir.path().string());
    EXPECT_TRUE(fs::is_regular_file(dir.path() / ".orvik.lock"));
}

TEST(FolderLock, MissingFolderCannotBeWritten) {
    ScratchDir dir;
    const fs::path missing = dir.path() / "missing";
    EXPECT_TRUE(OrvikTest::throws_orvik(
        [&] { FolderLock lock(missing.string()); }, OrvikErrorCode::ERR_COULDNT_OPEN_STREAM,
        "The output directory " + folder_of(dir) + "/missing cannot be written (No such file or directory).",
        kFile, "FolderLock"));
    // The refusal must not create the folder as a side effect.
    EXPECT_FALSE(fs::exists(missing));
}

TEST(FolderLock, FileReplacedWhileHeldIsNotTheHoldersToRemove) {
    ScratchDir dir;
    {
        const FolderLock lock(dir.path().string());
        // From here the name stands for a different file than the one locked, so removing by name
        // alone at the release would delete the other file.
        fs::remove(dir.path() / ".orvik.lock");
        dir.write_file(".orvik.lock", "someone else's");
    }
    EXPECT_EQ(read_text(dir.path() / ".orvik.lock"), "someone else's");
}

TEST(FolderLock, ProgramsTheHolderStartsDoNotGetTheLockFile) {
    ScratchDir dir;
    const FolderLock lock(dir.path().string());
    // ls lists its own open descriptors with their targets, so an inherited lock file would appear
    // in the output by name.
    const OrvikTest::ProcessResult r = OrvikTest::run_process("/bin/ls", {"-l", "/proc/self/fd/"});
    // Must come first: a failed ls with no output would pass the search below without proving
    // anything.
    ASSERT_TRUE(r.exited(0)) << r.describe();
    EXPECT_EQ(r.out.find(".orvik.lock"), std::string::npos) << r.out;
}

TEST(FolderLock, ManyHoldersAtOnceNeverTwoTogether) {
    // Each holder removes the lock file when it lets go, while others have it open or are about to
    // lock it: a lock on a file that was removed meanwhile must not count.
    ScratchDir dir;
    constexpr int kThreads = 6;
    constexpr int kRounds = 1000;
    std::atomic<int> inside{0};
    std::atomic<int> together{0};
    std::atomic<int> taken{0};
    std::atomic<int> otherFailures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                try {
                    const FolderLock lock(dir.path().string());
                    // fetch_add returns the count before the addition. A lone holder sees 0; a
                    // holder that arrives while another is still inside sees 1 or more, which
                    // counts as an overlap.
                    if (inside.fetch_add(1) != 0) {
                        together.fetch_add(1);
                    }
                    taken.fetch_add(1);
                    // Gives other threads a chance to try the folder while this one is counted as
                    // inside.
                    std::this_thread::yield();
                    // Must run before the lock is released at the end of the try block. Otherwise
                    // the next holder could enter rightly, still see 1 and report a false overlap.
                    inside.fetch_sub(1);
                } catch (const OrvikMesh::OrvikException& e) {
                    // Being refused is the normal outcome for a thread that comes while another
                    // holds the lock; only other messages count as failures.
                    if (std::string(e.what()).find("Another run is working") == std::string::npos) {
                        otherFailures.fetch_add(1);
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(together.load(), 0);
    EXPECT_EQ(otherFailures.load(), 0);
    // Without this the test would also pass if every attempt had been refused.
    EXPECT_GT(taken.load(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / ".orvik.lock")));
}

} // namespace folderlock_test
