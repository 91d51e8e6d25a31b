// ScriptReader reading lines from a real peer (tests/common/utility/ipc/peer.py) over a socket on
// 127.0.0.1 and over a local pipe, as server and as client: multi-line and empty messages, a prefix
// sent one byte at a time, refused lengths, a close in mid-message, messages at and above the buffer
// sizes, text longer than one message, and a peer that ends its stream in the middle of a script.
// Every case is bounded by a watchdog.
#include "common/utility/ipc/ipcwinpipe.h"
#include "common/utility/ipc/peerprocess.h"
#include "common/utility/orvikexception.h"
#include "common/utility/scriptreader/scriptreader.h"

#include <gtest/gtest.h>

using peertest::PeerProcess;
using peertest::to_hex;
using peertest::Watchdog;

namespace {

// Builds the text read_all records for an exception thrown in a class method with ERR_GENERAL,
// including the "error " prefix that read_all adds. File, line, function and class are all
// compared, so an expectation has to follow the place its throw reports; a changed line there
// fails the tests here.
std::string exception_text(const std::string& message, const std::string& file, int line,
                           const std::string& function, const std::string& cls) {
    return "error " + message + "\n\t\tOrvikErrorCode::ERR_GENERAL occured in \n\t\t" + file + ":" +
           std::to_string(line) + " in\n\t\t" + function + " method of class " + cls;
}

const std::string kNotInitialized = exception_text("IPC tried to communicate before it was initialized.",
                                                   "common/utility/ipc/ipc", 58, "receive", "IPCWinSock");
const std::string kReceiveFailed =
    exception_text("Failed to receive bytes in IPC.", "common/utility/ipc/ipc", 62, "receive", "IPCWinSock");

// Each call of get_next_tokens as text: "line a|b", "end", or "error " and the exception text.
std::vector<std::string> read_all(ScriptReader& reader, int maxCalls) {
    // One entry per call, in order, whether the call gave a line, threw or reached the end, so a
    // test can compare the whole course of a script at once.
    std::vector<std::string> outcomes;
    std::vector<std::string> tokens;
    // An exception uses up one call and the loop goes on, because the tests check what the reader
    // delivers after a failure. The limit stops a reader that would fail forever; only a false
    // return ends the loop early.
    for (int call = 0; call < maxCalls; ++call) {
        try {
            if (!reader.get_next_tokens(tokens)) {
                outcomes.emplace_back("end");
                break;
            }
            std::string line = "line ";
            // Tokens "a" and "b" become "line a|b", so wrong splitting shows even when the
            // characters are right.
            for (std::size_t i = 0; i < tokens.size(); ++i) {
                line += (i ? "|" : "") + tokens[i];
            }
            outcomes.push_back(line);
        } catch (const OrvikMesh::OrvikException& e) {
            outcomes.push_back(std::string("error ") + e.what());
        }
    }
    return outcomes;
}

// Lines of six tokens; the text is longer than one 1024-byte receive buffer. Returns the text and
// the expected outcomes.
std::pair<std::string, std::vector<std::string>> long_text(int lineCount, const std::string& stem) {
    std::string text;
    std::vector<std::string> expected;
    int word = 0;
    for (int l = 0; l < lineCount; ++l) {
        std::string expectedLine = "line ";
        for (int t = 0; t < 6; ++t) {
            const std::string token = stem + std::to_string(1000 + word++);
            text += token + (t < 5 ? " " : "\n");
            expectedLine += (t ? "|" : "") + token;
        }
        expected.push_back(expectedLine);
    }
    return {text, expected};
}

std::string tcp_frame(const std::string& payload) {
    // The frame is a four-byte length, lowest byte first, followed by the payload. "one byte at a
    // time" has 18 characters and gets the prefix 12 00 00 00 in hex. Shifting makes the order
    // independent of the host.
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) {
        out[static_cast<std::size_t>(i)] = static_cast<char>((payload.size() >> (8 * i)) & 0xFF);
    }
    return out + payload;
}

struct SocketRun {
    std::vector<std::string> outcomes;
    // What the reader wrote to standard output during the run; the transport reports some failures
    // there besides throwing.
    std::string printed;
    bool peerOk = false;
};

// Runs a reader whose script opens a socket to a peer performing `actions`. The script is
// "before", the socket line (with the port), then "after".
SocketRun run_socket_script(bool readerIsServer, const std::vector<std::string>& actions, int maxCalls) {
    SocketRun run;
    peertest::TempDir dir;
    // Held by pointer because the arguments differ by role and the process starts inside the
    // branch.
    std::unique_ptr<PeerProcess> peer;
    int port = 0;
    if (readerIsServer) {
        // When the reader serves, the port has to be chosen beforehand, since both the script and
        // the peer's arguments contain it.
        port = peertest::free_loopback_port();
        std::vector<std::string> args = {"tcp-client", "127.0.0.1:" + std::to_string(port), "-"};
        args.insert(args.end(), actions.begin(), actions.end());
        peer = std::make_unique<PeerProcess>(args);
    } else {
        // When the peer serves, it listens on port 0, lets the system pick a free port and writes
        // the number to the ready file. Waiting for that file also ensures the peer is listening
        // before the reader tries to connect.
        std::vector<std::string> args = {"tcp-server", "127.0.0.1:0", dir.file("ready")};
        args.insert(args.end(), actions.begin(), actions.end());
        peer = std::make_unique<PeerProcess>(args);
        port = std::atoi(peertest::wait_for_file(dir.file("ready"), 15).c_str());
    }
    // The word "extra" follows the last option and must come back as a line of its own once the
    // socket is open. The client form is written "OpenSocket", so the command has to be recognised
    // in mixed case as well.
    const std::string socketLine =
        readerIsServer ? "opensocket port " + std::to_string(port) + " extra"
                       : "OpenSocket type client ip 127.0.0.1 port " + std::to_string(port) + " extra";
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before the reader opens it.
    std::ofstream(dir.file("main.txt")) << "before\n" << socketLine << "\nafter\n";
    ScriptReader reader(dir.file("main.txt"));
    testing::internal::CaptureStdout();
    {
        // On expiry the peer is killed and the port poked, so that a blocked call below returns
        // instead of hanging the run. The action uses peer and port by reference; the block ends
        // the watchdog before either goes away.
        Watchdog watchdog(20, [&] {
            peer->kill();
            peertest::poke_tcp("127.0.0.1", port);
        });
        run.outcomes = read_all(reader, maxCalls);
        // Waited for after the reading, since the peer performs its actions against the reader,
        // and still inside the block so the watchdog covers it.
        run.peerOk = peer->wait();
    }
    run.printed = testing::internal::GetCapturedStdout();
    return run;
}

// The parameter is the reader's role: true when it serves, false when it connects.
class ReaderSocket : public ::testing::TestWithParam<bool> {};

TEST_P(ReaderSocket, ExchangesLinesWithARealPeer) {
    // Of the 1080 bytes the first 1024 hold 28 lines and 16 bytes. The cut falls inside token
    // w1170: "w117" ends the first message and "0" starts the second, and the reader has to join
    // them again.
    const auto [text, textLines] = long_text(30, "w");
    // The text goes out as a first message that fills the reader's buffer, split inside a token.
    ASSERT_NE(text[1023], ' ');
    ASSERT_NE(text[1024], ' ');
    ASSERT_NE(text[1023], '\n');
    // The limit of 60 calls leaves room above the 40 outcomes expected, so surplus lines would
    // show up.
    const SocketRun run = run_socket_script(
        GetParam(),
        {"msg:" + to_hex("a b\nc  d\n\n"), "msg:", "msg:" + to_hex("x + y"),
         "trickle:" + to_hex(tcp_frame("one byte at a time")), "msg:" + to_hex(text.substr(0, 1024)),
         "msg:" + to_hex(text.substr(1024)), "msg:" + to_hex("last line\nendsocket tail")},
        60);
    // Blank lines and the empty message give no outcome, and " + " glues its neighbours, turning
    // "x + y" into "xy". A message shorter than the buffer ends its line even without a line feed,
    // while one that fills it is continued by the next. What follows "endsocket" is still
    // delivered as a line, and then the file goes on.
    std::vector<std::string> expected = {"line before", "line extra", "line a|b",
                                         "line c|d",    "line xy",    "line one|byte|at|a|time"};
    expected.insert(expected.end(), textLines.begin(), textLines.end());
    expected.insert(expected.end(), {"line last|line", "line tail", "line after", "end"});
    EXPECT_EQ(run.outcomes, expected);
    EXPECT_EQ(run.printed, "");
    EXPECT_TRUE(run.peerOk);
}

TEST_P(ReaderSocket, RefusedAndBrokenMessagesFailWithoutHarm) {
    struct Case {
        std::string name;
        std::vector<std::string> actions;
        std::vector<std::string> expected;
        std::string printed;
    };
    // The raw bytes are length prefixes, lowest byte first: ffffff7f declares 2147483647 bytes and
    // 0a000000 declares 10, of which only 3 arrive. In both cases the peer then closes, the read
    // fails once and the script file goes on. A message of 1025 bytes, one above the buffer, is
    // skipped whole and the socket stays usable, so "fine" still arrives. A second opensocket is
    // refused without disturbing the active one, which "endpipe" can end as well.
    const std::vector<Case> cases = {
        {"declared_length_2pow31_minus_1_then_close",
         {"msg:" + to_hex("ok"), "raw:ffffff7f", "close"},
         {"line before", "line extra", "line ok", kReceiveFailed, "line after", "end"},
         "Receive failed, message longer than the buffer: 2147483647\nReceive failed: 0\n"},
        {"close_in_the_middle_of_a_message",
         {"msg:" + to_hex("ok"), "raw:0a000000" + to_hex("abc"), "close"},
         {"line before", "line extra", "line ok", kReceiveFailed, "line after", "end"},
         "Receive failed: 0\n"},
        {"too_long_message_is_dropped_and_reading_goes_on",
         {"msg:" + to_hex(std::string(1025, 'z')), "msg:" + to_hex("fine"), "msg:" + to_hex("endsocket")},
         {"line before", "line extra", kReceiveFailed, "line fine", "line after", "end"},
         "Receive failed, message longer than the buffer: 1025\n"},
        {"opensocket_while_a_transport_is_active",
         {"msg:" + to_hex("opensocket port 1"), "msg:" + to_hex("endpipe")},
         {"line before", "line extra",
          exception_text("Tried to create a pipe when an IPC is currently being used.",
                         "common/utility/scriptreader/scriptreader", 435, "open_socket", "ScriptReader"),
          "line after", "end"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Exactly as many calls as outcomes are expected, so "end" must arrive on the last one; an
        // additional failure would push it out and break the comparison.
        const SocketRun run = run_socket_script(GetParam(), c.actions, static_cast<int>(c.expected.size()));
        EXPECT_EQ(run.outcomes, c.expected);
        EXPECT_EQ(run.printed, c.printed);
        EXPECT_TRUE(run.peerOk);
    }
}

TEST_P(ReaderSocket, LinesLongerThanAMebibyteAreDroppedAndReadingGoesOn) {
    // 1024 full messages of 'L' are one unfinished line of exactly 1 MiB. A longer line is refused
    // (its message quotes 80 bytes of it), the rest of it is dropped, and the next line is read.
    const std::string piece(1024, 'L');
    // Keeps the message only; the code and throw place that follow the first line feed are not
    // compared here.
    const auto error_line = [](const std::string& outcome) { return outcome.substr(0, outcome.find('\n')); };
    struct Case {
        std::string name;
        std::vector<std::string> actions;
        std::vector<std::string> expected; // outcomes compared by their first line
    };
    const std::string tooLong =
        "error A line received through the IPC is longer than 1048576 bytes; it starts \"" +
        std::string(80, 'L') + "\". The line is dropped.";
    // The limit is inclusive. The first case sends 1026 pieces, or 1050624 bytes, before any line
    // feed, so the refusal comes while the line is still unfinished and its rest is dropped up to
    // the next line feed. The second ends at 1048576 + 2 bytes and is refused, while the third
    // ends at exactly 1048576 and is delivered.
    const std::vector<Case> cases = {
        {"unfinished_line_beyond_a_mebibyte",
         {"repeat:1025:" + to_hex(piece), "msg:" + to_hex(piece), "msg:" + to_hex("rest of it\nnext line\n"),
          "msg:" + to_hex("endsocket")},
         {"line before", "line extra", tooLong, "line next|line", "line after", "end"}},
        {"line_that_ends_just_beyond_a_mebibyte",
         {"repeat:1024:" + to_hex(piece), "msg:" + to_hex("LL\nnext line\n"), "msg:" + to_hex("endsocket")},
         {"line before", "line extra", tooLong, "line next|line", "line after", "end"}},
        {"line_of_exactly_a_mebibyte",
         {"repeat:1024:" + to_hex(piece), "msg:" + to_hex("\nnext line\n"), "msg:" + to_hex("endsocket")},
         {"line before", "line extra", "line " + std::string(1 << 20, 'L'), "line next|line", "line after",
          "end"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SocketRun run = run_socket_script(GetParam(), c.actions, static_cast<int>(c.expected.size()));
        // An assertion, because the loop below indexes both vectors with the same range.
        ASSERT_EQ(run.outcomes.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            // Only the first 200 characters are compared, which keeps a failure from printing a
            // megabyte. The next check makes up for part of that by telling the long line from the
            // short outcomes.
            EXPECT_EQ(error_line(run.outcomes[i]).substr(0, 200), c.expected[i].substr(0, 200)) << i;
            EXPECT_EQ(run.outcomes[i].size() > 1000, c.expected[i].size() > 1000) << i;
        }
        EXPECT_EQ(run.printed, "");
        EXPECT_TRUE(run.peerOk);
    }
}

INSTANTIATE_TEST_SUITE_P(BothRoles, ReaderSocket, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "ReaderServer" : "ReaderClient"; });

TEST(ReaderSocketClient, ServerNotListeningLeavesAnUninitializedTransport) {
    peertest::TempDir dir;
    // The port was free a moment ago and nothing is started on it, so the connection attempt is
    // refused.
    const int closedPort = peertest::free_loopback_port();
    std::ofstream(dir.file("main.txt")) << "opensocket type client port " << closedPort << " extra\nafter\n";
    ScriptReader reader(dir.file("main.txt"));
    testing::internal::CaptureStdout();
    // Six calls for four expected outcomes: a transport that went on failing would be seen.
    const std::vector<std::string> outcomes = read_all(reader, 6);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unable to connect to server.\n");
    // The transport that never connected fails the next line once and ends; the script goes on.
    EXPECT_EQ(outcomes, (std::vector<std::string>{"line extra", kNotInitialized, "line after", "end"}));
}

const std::string kReadFileFailed =
    exception_text("ReadFile failed.", "common/utility/ipc/ipcwinpipe", 142, "receive_bytes", "IPCWinPipe");

TEST(ReaderPipe, ReaderServerTakesWholeMessagesUpToItsBuffer) {
    const std::string name = peertest::unique_pipe_name("reader-server");
    // The script uses the pipe's name, whereas the peer needs the path of the socket behind it.
    const std::string path = IPCWinPipe::socket_path_for(name);
    // A message that fills the reader's 1024-byte buffer exactly and ends with a line break.
    std::string full;
    std::vector<std::string> fullLines;
    // Each pass adds 15 characters and a line feed, so 64 passes give exactly 1024 bytes. The line
    // feed takes the last byte, which leaves no unfinished line at the buffer's edge.
    for (int i = 0; full.size() < 1024; ++i) {
        std::string line = "k" + std::to_string(i);
        line.resize(std::min<std::size_t>(15, 1024 - full.size() - 1), 'k');
        full += line + "\n";
        fullLines.push_back("line " + line);
    }
    ASSERT_EQ(full.size(), 1024U);
    // The third message, 1500 bytes, is larger than the 1024-byte buffer. It must fail as a whole,
    // with no part of it turning up as a line.
    PeerProcess peer({"pipe-client", path, "-", "msg:" + to_hex("p q\nr"), "msg:" + to_hex(full),
                      "msg:" + to_hex(std::string(1500, 'x')), "msg:" + to_hex("ENDPIPE")});
    peertest::TempDir dir;
    std::ofstream(dir.file("main.txt")) << "openpipe name " << name << "\nafter\n";
    ScriptReader reader(dir.file("main.txt"));
    std::vector<std::string> outcomes;
    {
        Watchdog watchdog(20, [&] {
            peer.kill();
            peertest::poke_pipe(path);
        });
        outcomes = read_all(reader, 200);
    }
    std::vector<std::string> expected = {"line p|q", "line r"};
    expected.insert(expected.end(), fullLines.begin(), fullLines.end());
    expected.insert(expected.end(), {kReadFileFailed, "line after", "end"});
    EXPECT_EQ(outcomes, expected);
    EXPECT_TRUE(peer.wait());
}

TEST(ReaderPipe, ReaderClientJoinsPiecesOfLongMessages) {
    const std::string name = peertest::unique_pipe_name("reader-client");
    const std::string path = IPCWinPipe::socket_path_for(name);
    auto [atBuffsize, atLines] = long_text(60, "a");
    // Cuts the 2160 bytes to 2056, which is 57 whole lines (2052 bytes) and the 4 bytes "a134".
    // Overwriting the last byte with a line feed leaves "a13" as the final line.
    atBuffsize.resize(2056);
    atBuffsize.back() = '\n';
    atLines.resize(2056 / 36);
    atLines.push_back("line " + [&] {
        // The search starts at 2054 to step over the line feed just written at 2055. It finds the
        // one at 2051, and the text behind it, less its line feed, is "a13".
        std::string last = atBuffsize.substr(atBuffsize.rfind('\n', 2054) + 1);
        last.pop_back();
        for (char& ch : last) {
            ch = ch == ' ' ? '|' : ch;
        }
        return last;
    }());
    const auto [above, aboveLines] = long_text(60, "b");
    // The second message has to exceed 2056 bytes, or the case of a message larger than one piece
    // would go untested.
    ASSERT_GT(above.size(), 2056U);
    peertest::TempDir readyDir;
    PeerProcess peerProcess({"pipe-server", path, readyDir.file("ready"), "msg:" + to_hex(atBuffsize),
                             "msg:" + to_hex(above), "msg:" + to_hex("endpipe")});
    // The server must be listening before the reader connects as a client.
    ASSERT_EQ(peertest::wait_for_file(readyDir.file("ready"), 15), "ready");
    peertest::TempDir dir;
    std::ofstream(dir.file("main.txt")) << "openpipe type client name " << name << "\nafter\n";
    ScriptReader reader(dir.file("main.txt"));
    std::vector<std::string> outcomes;
    {
        // Killing the peer is enough here: the reader is the client, so no waiting server needs a
        // poke.
        Watchdog watchdog(20, [&] { peerProcess.kill(); });
        outcomes = read_all(reader, 300);
    }
    std::vector<std::string> expected = atLines;
    expected.insert(expected.end(), aboveLines.begin(), aboveLines.end());
    expected.insert(expected.end(), {"line after", "end"});
    EXPECT_EQ(outcomes, expected);
    EXPECT_TRUE(peerProcess.wait());
}

// A script file opens an inner file whose first line opens a transport; the peer sends one line and then
// ends its stream, half-closed (it still reads) or closed. The end of the stream ends the transport as the
// end of its input: the inner file goes on, then the outer one, and the reader ends cleanly. A socket
// prints its one line about the closed peer; nothing is thrown.
TEST(ReaderEndOfStream, PeerThatEndsItsStreamEndsTheTransportAndTheScriptGoesOn) {
    struct Case {
        std::string name;
        bool socket;
        bool readerIsServer;
        std::string ending; // the peer's last actions
        std::string printed;
    };
    const std::vector<Case> cases = {
        {"socket_reader_server_half_closed", true, true, "shutdown", "Receive int failed: 0\n"},
        {"socket_reader_client_half_closed", true, false, "shutdown", "Receive int failed: 0\n"},
        {"socket_reader_server_closed", true, true, "close", "Receive int failed: 0\n"},
        {"pipe_reader_server_half_closed", false, true, "shutdown", ""},
        {"pipe_reader_client_half_closed", false, false, "shutdown", ""},
        {"pipe_reader_client_closed", false, false, "close", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peertest::TempDir dir;
        // After a half-close the peer keeps reading until the reader closes its side, which it
        // reports as "eof".
        const std::vector<std::string> actions = {"msg:" + to_hex("inside\n"), c.ending, "wait_eof"};
        std::string address; // tcp "host:port" or the pipe's socket file
        std::string openLine;
        if (c.socket) {
            // Port 0 is a placeholder when the peer serves; the address is rewritten below with
            // the port from the ready file.
            const int port = c.readerIsServer ? peertest::free_loopback_port() : 0;
            address = "127.0.0.1:" + std::to_string(port);
        } else {
            const std::string name = peertest::unique_pipe_name("end-of-stream");
            address = IPCWinPipe::socket_path_for(name);
            openLine = c.readerIsServer ? "openpipe name " + name : "openpipe type client name " + name;
        }
        // The peer takes the role opposite to the reader's. Only a serving peer gets a ready file;
        // "-" stands in its place otherwise.
        std::vector<std::string> args = {std::string(c.socket ? "tcp-" : "pipe-") +
                                             (c.readerIsServer ? "client" : "server"),
                                         address, c.readerIsServer ? "-" : dir.file("ready")};
        // A closed peer has nothing left to wait for.
        args.insert(args.end(), actions.begin(), c.ending == "close" ? actions.end() - 1 : actions.end());
        PeerProcess peer(args);
        if (!c.readerIsServer) {
            const std::string ready = peertest::wait_for_file(dir.file("ready"), 15);
            ASSERT_FALSE(ready.empty());
            if (c.socket) {
                address = "127.0.0.1:" + ready;
            }
        }
        if (c.socket) {
            // The socket line is built only now because the port of a serving peer is known after
            // its ready file; the pipe line could be built from the name above.
            const std::string port = address.substr(address.rfind(':') + 1);
            openLine = c.readerIsServer ? "opensocket port " + port : "opensocket type client port " + port;
        }
        // The input nests three deep: main.txt opens inner.txt, whose first line opens the
        // transport. Each level must resume at the line after the one that opened the next, giving
        // "inside", "inner next" and "outer next" in that order.
        std::ofstream(dir.file("main.txt")) << "before\nopenfile inner.txt\nouter next\n";
        std::ofstream(dir.file("inner.txt")) << openLine << "\ninner next\n";
        ScriptReader reader(dir.file("main.txt"));
        testing::internal::CaptureStdout();
        std::vector<std::string> outcomes;
        {
            Watchdog watchdog(20, [&] {
                peer.kill();
                if (c.socket) {
                    peertest::poke_tcp("127.0.0.1", std::stoi(address.substr(address.rfind(':') + 1)));
                } else {
                    peertest::poke_pipe(address);
                }
            });
            outcomes = read_all(reader, 8);
            EXPECT_TRUE(peer.wait());
            // Killing the peer would end the stream too, so a fired watchdog could pass for a
            // normal end without this check.
            EXPECT_FALSE(watchdog.has_fired());
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(outcomes, (std::vector<std::string>{"line before", "line inside", "line inner|next",
                                                      "line outer|next", "end"}));
        std::vector<std::string> tokens;
        // A further call must return false again, without throwing or going back to an outer file.
        EXPECT_FALSE(reader.get_next_tokens(tokens)) << "the input stays exhausted";
        if (c.ending != "close") {
            // The half-closed peer saw the reader end the transport.
            EXPECT_EQ(peer.output_lines(), std::vector<std::string>{"eof"});
        }
    }
}

} // namespace
