/*
 * Checks directory listing, path and text splitting, and appending to a log, working on real files
 * in scratch directories. The listing tests cover which entries match an extension, their natural
 * order, and how a lenient listing differs from one that refuses entries that are not files.
 * Failures are compared by error code, message, source name and function name. Where a test also
 * changes the working directory, the guard is declared after the scratch directory and is
 * therefore destroyed before it.
 */
#include "source/misc/fileutils.h"

#include "support/exceptiontext.h"
#include "support/scratchdir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fileutils_test {

using OrvikMesh::OrvikErrorCode;
using OrvikTest::ScratchDir;
using OrvikTest::throws_orvik;
using OrvikTest::WorkingDirGuard;
using Names = std::vector<std::string>;

// The source name expected in the errors, passed along with the name of the function that throws.
constexpr const char* kFile = "source/misc/fileutils";

// Tow10.qyv, Tow2.qyv, tow1.QYV, Tow2.txt and a directory Tow3.qyv, plus entries that must not be
// listed: a dangling link, a directory link, and names whose dot sits elsewhere.
void make_tow_directory(const ScratchDir& dir) {
    for (const char* name :
         {"Tow10.qyv", "Tow2.qyv", "tow1.QYV", "Tow2.txt", "a.qyv.bak", "qyv", "Tow5.Qyv"}) {
        dir.write_file(name, "x");
    }
    dir.make_dir("Tow3.qyv");
    // The target is not created, so the link has nothing to resolve to.
    std::filesystem::create_symlink(dir.path() / "missing.qyv", dir.path() / "Dangling.qyv");
    std::filesystem::create_directory_symlink(dir.path() / "Tow3.qyv", dir.path() / "DirLink.qyv");
    std::filesystem::create_symlink(dir.path() / "Tow2.qyv",
                                    dir.path() / "Tow4.qyv"); // a link to a file counts
}

TEST(FileUtils, ListsRegularFilesByExtensionInNaturalOrder) {
    ScratchDir dir;
    make_tow_directory(dir);
    // Digit runs compare as numbers, which puts 2, 4 and 5 before 10. Letters compare by case, so
    // the capital T names precede tow1 although its number is the smallest. The extension itself
    // matches in either case.
    const Names expected = {"Tow2.qyv", "Tow4.qyv", "Tow5.Qyv", "Tow10.qyv", "tow1.QYV"};
    EXPECT_EQ(get_files_with_extension(dir.path().string(), ".qyv", false), expected);
    EXPECT_EQ(get_files_with_extension(dir.path().string(), ".QYV", false), expected);

    Names full;
    for (const auto& name : expected) {
        full.push_back((dir.path() / name).string());
    }
    EXPECT_EQ(get_files_with_extension(dir.path().string(), ".qyv", true), full);

    EXPECT_EQ(get_files_with_extension(dir.path().string(), ".txt", false), Names{"Tow2.txt"});
    // A file named qyv exists, yet it is not matched: the extension is compared together with its
    // dot.
    EXPECT_EQ(get_files_with_extension(dir.path().string(), "qyv", false), Names{})
        << "the dot belongs to it";
    EXPECT_EQ(get_files_with_extension(dir.path().string(), "", false), Names{"qyv"})
        << "names without a dot";

    WorkingDirGuard guard(dir.path());
    EXPECT_EQ(get_files_with_extension(".", ".qyv", false), expected);
    // The directory is put in front as it was passed, so a relative argument gives relative paths.
    EXPECT_EQ(get_files_with_extension(".", ".qyv", true).front(), "./Tow2.qyv");
}

TEST(FileUtils, RequiredFilesRefuseEveryEntryOfTheExtensionThatIsNoFile) {
    // Beside Tow1.qyv (a file), Tow2.qyv (a link to a file) and Tow1.txt (another extension, a
    // directory), one more entry named *.qyv: each kind that cannot be read as a file is refused with
    // its name and what it is; files and links to files pass as get_files_with_extension lists them.
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture; what they need
        // comes in as the scratch directory and the path of the entry to create.
        void (*make)(const ScratchDir& dir, const std::filesystem::path& entry);
        const char* kind; // empty: accepted
    };
    const Case cases[] = {
        {"a file", [](const ScratchDir&, const std::filesystem::path& e) { std::ofstream(e) << "x"; }, ""},
        {"a link to a file",
         [](const ScratchDir& d, const std::filesystem::path& e) {
             std::filesystem::create_symlink(d.path() / "Tow1.qyv", e);
         },
         ""},
        {"a directory",
         [](const ScratchDir&, const std::filesystem::path& e) { std::filesystem::create_directory(e); },
         "a directory"},
        {"a FIFO", [](const ScratchDir&, const std::filesystem::path& e) { ::mkfifo(e.c_str(), 0600); },
         "a FIFO"},
        {"a dangling link",
         [](const ScratchDir& d, const std::filesystem::path& e) {
             std::filesystem::create_symlink(d.path() / "gone.qyv", e);
         },
         "a dangling link"},
        {"a link to a directory",
         [](const ScratchDir& d, const std::filesystem::path& e) {
             // Tow1.txt is a directory despite its name; the loop below creates it before calling
             // make.
             std::filesystem::create_directory_symlink(d.path() / "Tow1.txt", e);
         },
         "a link to a directory"},
        {"a link to itself",
         [](const ScratchDir&, const std::filesystem::path& e) { std::filesystem::create_symlink(e, e); },
         "a link that cannot be followed: Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        // A fresh directory for each case keeps the entry of one case from showing up in the next.
        ScratchDir dir;
        dir.write_file("Tow1.qyv", "x");
        std::filesystem::create_symlink(dir.path() / "Tow1.qyv", dir.path() / "Tow2.qyv");
        dir.make_dir("Tow1.txt");
        // The upper-case extension shows that the check finds entries regardless of case. The
        // error still quotes .qyv, as it was asked for.
        const std::filesystem::path entry = dir.path() / "Tow3.QYV";
        c.make(dir, entry);
        if (*c.kind == '\0') {
            const Names expected = {"Tow1.qyv", "Tow2.qyv", "Tow3.QYV"};
            EXPECT_EQ(require_files_with_extension(dir.path().string(), ".qyv", false), expected) << c.name;
            // With full paths, too, both functions must agree when nothing is refused.
            EXPECT_EQ(get_files_with_extension(dir.path().string(), ".qyv", true),
                      require_files_with_extension(dir.path().string(), ".qyv", true))
                << c.name;
            continue;
        }
        // The same entry is silently left out here and makes the strict function below throw.
        EXPECT_EQ(get_files_with_extension(dir.path().string(), ".qyv", false),
                  (Names{"Tow1.qyv", "Tow2.qyv"}))
            << c.name << ": passed over by the plain listing";
        EXPECT_TRUE(throws_orvik([&] { require_files_with_extension(dir.path().string(), ".qyv", false); },
                                 OrvikErrorCode::ERR_COULDNT_OPEN_STREAM,
                                 "The entry " + entry.string() +
                                     " has the extension .qyv but is not a regular file (" + c.kind +
                                     "); move it away or put a file in its place.",
                                 kFile, "require_files_with_extension"))
            << c.name;
    }
    // Several: the first in natural order is named.
    ScratchDir dir;
    // b10 is created first and would also come first by plain character order, as '1' sorts before
    // '9'. Natural order compares 9 with 10 and names b9.
    dir.make_dir("b10.qyv");
    dir.make_dir("b9.qyv");
    EXPECT_TRUE(
        throws_orvik([&] { require_files_with_extension(dir.path().string(), ".qyv", false); },
                     OrvikErrorCode::ERR_COULDNT_OPEN_STREAM,
                     "The entry " + (dir.path() / "b9.qyv").string() +
                         " has the extension .qyv but is not a regular file (a directory); move it away "
                         "or put a file in its place.",
                     kFile, "require_files_with_extension"));
}

TEST(FileUtils, DotFilesAndTiesHaveAFixedPlace) {
    ScratchDir dir;
    // Created in an order unrelated to the expected one.
    for (const char* name : {"t1.qyv", ".qyv", "t001.qyv", "T1.qyv", "t01.qyv"}) {
        dir.write_file(name);
    }
    // A name consisting of just the extension counts as a match, unlike std::filesystem's
    // extension(), which is empty for .qyv. The dot sorts before letters and T before t. The last
    // three names have the same number, 1, and the one with more leading zeros goes first.
    EXPECT_EQ(get_files_with_extension(dir.path().string(), ".qyv", false),
              (Names{".qyv", "T1.qyv", "t001.qyv", "t01.qyv", "t1.qyv"}));
}

TEST(FileUtils, MissingDirectoryGivesEmptyListOtherFailuresThrow) {
    ScratchDir dir;
    const auto file = dir.write_file("plain.txt");
    EXPECT_TRUE(get_files_with_extension((dir.path() / "missing").string(), ".qyv", false).empty());
    EXPECT_TRUE(get_files_with_extension((dir.path() / "missing" / "deeper").string(), ".qyv", true).empty());
    // A path that leads through a regular file is treated like a missing directory.
    EXPECT_TRUE(get_files_with_extension((file / "below").string(), ".qyv", true).empty())
        << "nothing exists below a file";
    // Here the path does exist but is a file, so the result is an error and not an empty list.
    EXPECT_TRUE(throws_orvik([&] { get_files_with_extension(file.string(), ".qyv", false); },
                             OrvikErrorCode::ERR_COULDNT_OPEN_STREAM,
                             "Could not read directory " + file.string() + " (Not a directory)", kFile,
                             "get_files_with_extension"));
}

TEST(FileUtils, UnreadableDirectoryThrows) {
    ScratchDir dir;
    const auto locked = dir.make_dir("locked");
    // The chmod calls that follow open the scratch directory itself, so that a child running under
    // another user can still get to locked, and take the read permission from locked.
    dir.write_file("locked/Tow1.qyv");
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(locked.c_str(), 0300); // may enter, may not list
    // Root reads every directory, so the listing runs in a child without privileges when needed.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group has to be dropped before the user, because after setuid the process may no
        // longer change its group. Exit status 77 tells the parent that this did not work.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(77);
        }
        // The child reports through its exit status and leaves with _exit in each branch.
        // Returning instead would run the rest of the tests a second time and destroy the scratch
        // directory object that the parent still uses.
        try {
            get_files_with_extension(locked.string(), ".qyv", false);
            ::_exit(1);
        } catch (const OrvikMesh::OrvikException& e) {
            // rfind with position 0 tests for a prefix, so what() may carry further text after the
            // message.
            const std::string expected =
                "Could not read directory " + locked.string() + " (Permission denied)";
            ::_exit(e.get_code() == OrvikErrorCode::ERR_COULDNT_OPEN_STREAM &&
                            std::string(e.what()).rfind(expected, 0) == 0
                        ? 0
                        : 2);
        } catch (...) {
            ::_exit(3);
        }
    }
    int status = 0;
    // Waits for the child before the read permission is given back; restored earlier, the listing
    // could succeed.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::chmod(locked.c_str(), 0755);
    // Comes after the mode is restored, since a failed ASSERT leaves the test at once. WEXITSTATUS
    // is meaningful just for a process that exited normally.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "could not drop privileges";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no exception, 2: wrong code or text, 3: other exception";
}

TEST(FileUtils, ParentDirectoryAndBaseName) {
    struct ParentCase {
        const char* path;
        const char* parent;
    };
    // The parent is what precedes the last slash: a bare name has none and gives an empty string,
    // while /x keeps the root slash.
    const ParentCase parents[] = {
        {"dir/sub/file", "dir/sub"}, {"file", ""}, {"/x", "/"}, {"./a.qyv", "."}, {"", ""}};
    for (const auto& c : parents) {
        EXPECT_EQ(get_parent_directory(c.path), c.parent) << c.path;
    }

    struct BaseCase {
        const char* name;
        const char* base;
    };
    // Slash and backslash both end the directory part, then the name is cut at its last dot:
    // archive.tar.gz becomes archive.tar. A dot in a directory does not count, so a.b/c gives c,
    // and .hidden is left empty because its dot comes first.
    const BaseCase bases[] = {
        {"dir/sub/Tow1.qyv", "Tow1"},
        {"C:\\data\\Tow1.qyv", "Tow1"},
        {"Tow1.qyv", "Tow1"},
        {"Tow1", "Tow1"},
        {"a.b/c", "c"},
        {"archive.tar.gz", "archive.tar"},
        {"", ""},
        {"dir/.hidden", ""},
        {"a\\b/c.d", "c"},
        {"dir.x/", ""},
    };
    for (const auto& c : bases) {
        EXPECT_EQ(get_file_base_name(c.name), c.base) << c.name;
    }
}

TEST(FileUtils, SplitIntoWords) {
    struct Case {
        std::string text;
        Names words;
    };
    // A run of whitespace is one separator and the ends yield no empty words. With \r\n the
    // carriage return must not stick to the word before it.
    const Case cases[] = {
        {"  12 ab\tc\n", {"12", "ab", "c"}},
        {"", {}},
        {" \t\n\v\f\r", {}},
        {"one", {"one"}},
        {"a\r\nb", {"a", "b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_into_words(c.text), c.words) << '[' << c.text << ']';
    }
}

TEST(FileUtils, AppendToLogAddsLines) {
    ScratchDir dir;
    // The log is addressed by its bare name, so it lands in the working directory; this keeps the
    // test's log inside the scratch directory.
    WorkingDirGuard guard(dir.path());
    dir.write_file("OrvikmeshLog.txt", "earlier\n");
    EXPECT_TRUE(append_to_log("one"));
    EXPECT_TRUE(append_to_log("two"));
    std::ifstream in("OrvikmeshLog.txt");
    Names lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // The earlier line must survive, and the two calls must end up on lines of their own.
    EXPECT_EQ(lines, (Names{"earlier", "one", "two"}));
}

TEST(FileUtils, AppendToLogReportsALostLine) {
    ScratchDir dir;
    dir.make_dir("OrvikmeshLog.txt"); // a directory where the log should be
    WorkingDirGuard guard(dir.path());
    // A directory cannot be opened for writing, and the failure comes back as false; an exception
    // would fail this test.
    EXPECT_FALSE(append_to_log("lost"));
}

} // namespace fileutils_test
