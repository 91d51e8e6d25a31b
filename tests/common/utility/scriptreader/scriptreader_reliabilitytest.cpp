// The script reader on hostile scripts, at small sizes: lines whose gluing, expressions or transport
// options used to cost time quadratic in their words (their full-size time is measured in
// bench/scriptreader_bench.cpp), "openfile" of what is not a regular file (a FIFO would block the open,
// /dev/zero never ends), files that open themselves (bounded by the nesting depth and by the files of
// one read, also for a caller that goes on after errors), and a transport peer that connects and then
// stays silent (with a receive timeout set, 0.2 s here, the reader's receive returns after it, and a
// reader that serves goes on with the next peer). No time is measured: a call that returns is the claim.
#include "common/utility/ipc/ipcwinpipe.h"
#include "common/utility/ipc/peerprocess.h"
#include "common/utility/orvikexception.h"
#include "common/utility/scriptreader/scriptreader.h"
#include "support/scratchdir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

using OrvikMesh::OrvikErrorCode;
using OrvikMesh::OrvikException;
using peertest::PeerProcess;
using peertest::to_hex;
using peertest::Watchdog;

namespace scriptreader_reliabilitytest {

namespace fs = std::filesystem;

// Each call of get_next_tokens until the input ends (at most maxCalls): "a|b" for a line, "error " and
// the start of the message for a refusal, "end" at the end.
std::vector<std::string> read_all(ScriptReader& reader, std::size_t maxCalls) {
    std::vector<std::string> outcomes;
    std::vector<std::string> tokens;
    while (outcomes.size() < maxCalls) {
        try {
            if (!reader.get_next_tokens(tokens)) {
                outcomes.emplace_back("end");
                break;
            }
            std::string line;
            for (std::size_t i = 0; i < tokens.size(); ++i) {
                line += (i ? "|" : "") + tokens[i];
            }
            outcomes.push_back(line);
        } catch (const OrvikException& e) {
            const std::string text = e.what();
            outcomes.push_back("error " + text.substr(0, text.find('\n')));
        }
    }
    return outcomes;
}

std::string repeated(const std::string& piece, std::size_t count) {
    std::string text;
    text.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

// A script in a scratch folder: the main file's text, with ROOT replaced by the folder, and what the
// folder holds besides (made by prepare).
struct BombCase {
    std::string name;
    std::string script;
    std::function<void(const fs::path&)> prepare;
    std::vector<std::string> outcomes; // ROOT replaced by the folder
};

std::string with_root(std::string text, const fs::path& root) {
    for (std::size_t at = text.find("ROOT"); at != std::string::npos; at = text.find("ROOT", at)) {
        text.replace(at, 4, root.string());
        at += root.string().size();
    }
    return text;
}

std::vector<BombCase> bomb_cases() {
    const auto nothing = [](const fs::path&) {};
    const std::size_t words = 20000;
    return {
        {"gluing_of_many_words",
         repeated("a + ", words) + "a\nnext\n",
         nothing,
         {std::string(words + 1, 'a'), "next", "end"}},
        {"gluing_keeps_plus_signs_at_the_ends_and_doubled",
         "+ " + repeated("b + ", 3) + "b + + c +\n",
         nothing,
         {"+|bbbb+|c|+", "end"}},
        {"many_expressions_in_one_line",
         repeated("<? 2 ?> ", 2000) + "\n",
         nothing,
         {repeated("2|", 1999) + "2", "end"}},
        {"many_expressions_in_one_word",
         repeated("<?1?>", 2000) + "x\n",
         nothing,
         {repeated("1", 2000) + "x", "end"}},
        {"expressions_across_words_and_after_a_value",
         "a<?1 + 1?>b<? 2 ?>c\n<? 3\n?>\n",
         nothing,
         {"a2b2c", "error A math express was started but not finished.", "?>", "end"}},
        {"many_transport_options",
         "opensocket type client port 0 " + repeated("type client ", 20000) + "\nafter\n",
         nothing,
         {"error opensocket: the port \"0\" is not a number from 1 to 65535 (nor a service name).", "after",
          "end"}},
        {"openfile_of_dev_zero",
         "openfile ../../../../../../../../../dev/zero\n",
         nothing,
         {"error The script file \"ROOT/../../../../../../../../../dev/zero\" is not a regular file but a "
          "character device."}},
        {"openfile_of_a_fifo",
         "openfile fifo\n",
         [](const fs::path& root) { ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0); },
         {"error The script file \"ROOT/fifo\" is not a regular file but a FIFO."}},
        {"openfile_of_a_directory",
         "openfile sub\n",
         [](const fs::path& root) { fs::create_directory(root / "sub"); },
         {"error The script file \"ROOT/sub\" is not a regular file but a directory."}},
        {"openfile_of_a_link_to_a_regular_file",
         "openfile link\nlast\n",
         [](const fs::path& root) {
             std::ofstream(root / "target.txt") << "in target\n";
             fs::create_symlink(root / "target.txt", root / "link");
         },
         {"in|target", "last", "end"}},
    };
}

TEST(ScriptReaderBombs, TableOfHostileScripts) {
    for (const BombCase& c : bomb_cases()) {
        SCOPED_TRACE(c.name);
        OrvikTest::ScratchDir dir;
        c.prepare(dir.path());
        const fs::path main = dir.write_file("main.txt", c.script);
        ScriptReader reader(main.string());
        std::vector<std::string> expected;
        for (const std::string& outcome : c.outcomes) {
            expected.push_back(with_root(outcome, dir.path()));
        }
        // A refused open leaves its unopened stream on top: the reader is done with this script.
        EXPECT_EQ(read_all(reader, expected.size()), expected);
    }
}

TEST(ScriptReaderBombs, WhatIsNotARegularFileIsRefusedFromTheStart) {
    OrvikTest::ScratchDir dir;
    ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/dev/zero", "a character device"},
        {(dir.path() / "fifo").string(), "a FIFO"},
        {dir.path().string(), "a directory"},
    };
    for (const auto& [path, kind] : cases) {
        SCOPED_TRACE(path);
        try {
            ScriptReader reader(path);
            ADD_FAILURE() << "nothing thrown";
        } catch (const OrvikException& e) {
            EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_COULDNT_OPEN_STREAM);
            EXPECT_NE(std::string(e.what()).find("is not a regular file but " + kind + "."),
                      std::string::npos)
                << e.what();
        }
    }
}

// "openfile self.txt" twice in self.txt: each file opens two more, down to the nesting depth of 64,
// which alone would make about 2^64 opens for a caller that goes on after each refusal. The files of
// one read are bounded too, so the reading ends after a few thousand opens.
TEST(ScriptReaderBombs, FileThatOpensItselfTwiceEndsForACallerThatGoesOn) {
    OrvikTest::ScratchDir dir;
    const fs::path self = dir.write_file("self.txt", "openfile self.txt\nopenfile self.txt\nline\n");
    ScriptReader reader(self.string());
    const std::size_t bound = 4 * ScriptReader::kMaxFilesPerRead + 1000;
    const std::vector<std::string> outcomes = read_all(reader, bound);
    ASSERT_FALSE(outcomes.empty());
    EXPECT_EQ(outcomes.back(), "end") << "still reading after " << outcomes.size() << " calls";
    std::size_t depthRefusals = 0;
    std::size_t totalRefusals = 0;
    std::size_t lines = 0;
    for (const std::string& outcome : outcomes) {
        depthRefusals += outcome.find("would nest more than 64 script files") != std::string::npos ? 1 : 0;
        totalRefusals +=
            outcome.find("would open more than 4096 script files in one read") != std::string::npos ? 1 : 0;
        lines += outcome == "line" ? 1 : 0;
    }
    EXPECT_GT(depthRefusals, 0u);
    EXPECT_GT(totalRefusals, 0u);
    // Every file that opened gave its last line once.
    EXPECT_EQ(lines, ScriptReader::kMaxFilesPerRead);
}

// ---- a transport peer that stays silent ------------------------------------------------------------------

// The reader serves (socket or pipe): the first peer connects and says nothing; the reader's line read
// returns after the timeout with the transport's failure; the next peer is then served.
TEST(ScriptReaderBombs, IdlePeerTimesOutAndTheReaderServesTheNextPeer) {
    struct Case {
        std::string name;
        std::string address;    // port or pipe name
        std::string openLine;   // the script line that opens the transport
        std::string peerMode;   // peer.py mode of a client peer
        std::string peerTarget; // what the peer connects to
        std::string failure;    // the start of the failed read's message
    };
    const int port = peertest::free_loopback_port();
    const std::string pipe = peertest::unique_pipe_name("reader-idle");
    const std::vector<Case> cases = {
        {"socket", std::to_string(port), "opensocket port " + std::to_string(port), "tcp-client",
         "127.0.0.1:" + std::to_string(port), "error Failed to receive bytes in IPC."},
        {"pipe", pipe, "openpipe name " + pipe, "pipe-client", IPCWinPipe::socket_path_for(pipe),
         "error ReadFile failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peertest::TempDir dir;
        std::ofstream(dir.file("main.txt")) << c.openLine << "\nafter\n";
        ScriptReader reader(dir.file("main.txt"));
        reader.set_receive_timeout(std::chrono::milliseconds(200));
        PeerProcess idle({c.peerMode, c.peerTarget, "-", "sleep:5000"});
        std::unique_ptr<PeerProcess> next;
        testing::internal::CaptureStdout();
        std::vector<std::string> outcomes;
        {
            Watchdog watchdog(20, [&] {
                idle.kill();
                if (next) {
                    next->kill();
                }
                if (c.name == "socket") {
                    peertest::poke_tcp("127.0.0.1", port);
                } else {
                    peertest::poke_pipe(c.peerTarget);
                }
            });
            // The transport opens on the idle peer, and the next line waits for it in vain.
            outcomes = read_all(reader, 1);
            next = std::make_unique<PeerProcess>(std::vector<std::string>{
                c.peerMode, c.peerTarget, "-", "msg:" + to_hex(repeated("x + ", 200) + "x\nendpipe\n")});
            const std::vector<std::string> rest = read_all(reader, 4);
            outcomes.insert(outcomes.end(), rest.begin(), rest.end());
            EXPECT_TRUE(next->wait());
            EXPECT_FALSE(watchdog.has_fired());
        }
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_EQ(outcomes.size(), 4u) << testing::PrintToString(outcomes) << printed;
        EXPECT_EQ(outcomes[0].substr(0, c.failure.size()), c.failure) << outcomes[0];
        EXPECT_EQ(outcomes[1], std::string(201, 'x'));
        EXPECT_EQ(outcomes[2], "after");
        EXPECT_EQ(outcomes[3], "end");
    }
}

} // namespace scriptreader_reliabilitytest
