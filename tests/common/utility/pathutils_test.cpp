/*
 * Runs the path and stream helpers against a real file system: splitting paths, probing and
 * finding files, making a directory, and opening and closing streams. The tests that touch the
 * disk work in their own ScratchDir. The search test also changes the working directory and PATH,
 * which belong to the whole process, so it has to put them back for the tests that follow.
 */
#include "common/utility/pathutils.h"

#include "support/exceptiontext.h"
#include "support/scratchdir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace pathutils_test {

using OrvikMesh::OrvikErrorCode;
using OrvikTest::ScratchDir;
using OrvikTest::throws_orvik;
using OrvikTest::WorkingDirGuard;

// The source path without its extension, as both failing opens are expected to report it.
constexpr const char* kFile = "common/utility/pathutils";

TEST(PathUtils, DirectoryOfPath) {
    struct Case {
        const char* path;
        const char* directory;
    };
    // The path is cut at its last separator, whichever of the two kinds that is: "a/b\\c" gives
    // "a/b". Without a separator the answer is ".", and a separator at the very front is kept,
    // since cutting it would leave nothing.
    const Case cases[] = {
        {"C:\\data\\tows\\Tow1.qyv", "C:\\data\\tows"},
        {"dir/sub/file", "dir/sub"},
        {"file.txt", "."},
        {"", "."},
        {"dir/sub/", "dir/sub"},
        {"dir\\", "dir"},
        {"/x", "/"}, // the root stays the root
        {"\\x", "\\"},
        {"/", "/"},
        {"a/b\\c", "a/b"},
        {"a\\b/c", "a\\b"},
        {"//x", "/"},
    };
    for (const auto& c : cases) {
        // The quotes keep the empty path visible in a failure message.
        EXPECT_EQ(get_directory_of_path(c.path), c.directory) << '"' << c.path << '"';
    }
}

TEST(PathUtils, FileExistsOnlyForReadableFiles) {
    ScratchDir dir;
    const auto file = dir.write_file("a.txt", "x");
    const auto sub = dir.make_dir("sub");
    EXPECT_TRUE(file_exists(file.string()));
    EXPECT_FALSE(file_exists(sub.string())) << "a directory is not a file";
    EXPECT_FALSE(file_exists((dir.path() / "missing.txt").string()));
    EXPECT_FALSE(file_exists(""));
    if (::geteuid() != 0) { // root reads everything
        ::chmod(file.c_str(), 0);
        EXPECT_FALSE(file_exists(file.string()));
    }
}

TEST(PathUtils, FindFileSearchesTheWorkingDirectoryOnly) {
    ScratchDir dir;
    dir.write_file("here.txt");
    dir.make_dir("sub");
    dir.make_dir("onpath");
    dir.write_file("onpath/elsewhere.txt");
    // Declared after dir and therefore destroyed before it, while the folder still exists.
    WorkingDirGuard guard(dir.path());
    const char* oldPath = std::getenv("PATH");
    // Copied because a later setenv may invalidate the pointer that getenv returned.
    const std::string savedPath = oldPath ? oldPath : "";
    ::setenv("PATH", (dir.path() / "onpath").c_str(), 1);

    EXPECT_TRUE(find_file("here.txt"));
    // A directory counts as found here, unlike in file_exists.
    EXPECT_TRUE(find_file("sub"));
    EXPECT_TRUE(find_file("sub/../here.txt"));
    EXPECT_FALSE(find_file("missing.txt"));
    EXPECT_FALSE(find_file(""));
    EXPECT_FALSE(find_file("elsewhere.txt")) << "only the working directory counts";
    ::setenv("PATH", savedPath.c_str(), 1);

    // The absolute path must fit in 259 characters.
    const std::string cwd = std::filesystem::current_path().string();
    // With a working directory of 40 characters, room is 218: 40 + 1 + 218 = 259. One character
    // more makes 260 and must be refused.
    const std::size_t room = 259 - cwd.size() - 1; // the separator
    const std::string fits(room, 'f');
    const std::string tooLong(room + 1, 'g');
    dir.write_file(fits);
    // This file exists too, so a false result can only come from the length limit.
    dir.write_file(tooLong);
    EXPECT_TRUE(find_file(fits));
    EXPECT_FALSE(find_file(tooLong));
}

TEST(PathUtils, MakeDirectoryCreatesOneLevel) {
    ScratchDir dir;
    const auto fresh = (dir.path() / "new").string();
    EXPECT_TRUE(make_directory(fresh));
    EXPECT_TRUE(std::filesystem::is_directory(fresh));
    EXPECT_FALSE(make_directory(fresh)) << "exists already";
    EXPECT_FALSE(make_directory((dir.path() / "a" / "b").string())) << "two missing levels";
    // The refused call must not leave the first of the two levels behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "a"));
}

TEST(PathUtils, OpenStreams) {
    ScratchDir dir;
    const auto path = (dir.path() / "out.txt").string();
    {
        // Each stream has its own block, so it is gone and its bytes are written before the same
        // path is opened again.
        auto out = open_output_stream(path);
        *out << "line one\n";
    }
    {
        auto out = open_output_stream(path); // truncates
        *out << "two\r\n";
    }
    {
        auto in = open_input_stream(path);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::string content((std::istreambuf_iterator<char>(*in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content, "two\r\n") << "binary reading keeps the bytes";
    }
    struct Failure {
        const char* name;
        std::string path;
        // Selects which of the two open functions the loop calls.
        bool output;
    };
    const Failure failures[] = {
        {"input from a missing file", (dir.path() / "missing.txt").string(), false},
        {"input from a directory", dir.path().string(), false},
        {"output into a missing directory", (dir.path() / "none" / "out.txt").string(), true},
        {"output onto a directory", dir.path().string(), true},
    };
    for (const auto& f : failures) {
        if (f.output) {
            EXPECT_TRUE(throws_orvik([&] { open_output_stream(f.path); },
                                     OrvikErrorCode::ERR_COULDNT_OPEN_STREAM, "", kFile,
                                     "open_output_stream"))
                << f.name;
        } else {
            EXPECT_TRUE(throws_orvik([&] { open_input_stream(f.path); },
                                     OrvikErrorCode::ERR_COULDNT_OPEN_STREAM, "", kFile, "open_input_stream"))
                << f.name;
        }
    }
}

TEST(PathUtils, CloseStreamClosesAndDeletes) {
    ScratchDir dir;
    // Null is accepted and does nothing.
    close_stream(nullptr);
    // Open, never opened: both are closed where needed and deleted (a leak or double delete shows
    // under the sanitizer build).
    auto* open = new std::fstream((dir.path() / "f.txt").string(), std::ios::out);
    ASSERT_TRUE(open->is_open());
    *open << "data";
    close_stream(open);
    // Read through a second stream, because unflushed data would still sit in the first one's
    // buffer and be missing here.
    std::ifstream check(dir.path() / "f.txt");
    std::string word;
    check >> word;
    EXPECT_EQ(word, "data") << "the stream was flushed and closed";
    close_stream(new std::fstream());
}

} // namespace pathutils_test
