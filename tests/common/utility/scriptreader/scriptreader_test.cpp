// ScriptReader over files: a table of scripts with the token lines or the error each must give,
// then the stream hand-over, history, echo, put-back and the expression evaluator.
#include "common/utility/orvikexception.h"
#include "common/utility/scriptreader/scriptreader.h"
#include "support/scratchdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

using OrvikMesh::OrvikErrorCode;
using OrvikMesh::OrvikException;

// The exact text of a reader exception: message, code, the reader's source file, line and member.
std::string reader_error(OrvikErrorCode code, const std::string& function, int line,
                         const std::string& message) {
    // The result is a std::string so that the concatenation below works on string objects and not
    // on raw character pointers.
    const std::string codeName(OrvikMesh::error_code_name(code));
    // An empty message drops its separator too, so the text then starts directly with
    // "OrvikErrorCode::". The spelling "occured", the tabs and the line breaks are part of what
    // the tests compare. The line argument is a position in the reader's own source, so moving a
    // throw there means changing the number at the callers here.
    return (message.empty() ? "" : message + "\n\t\t") + "OrvikErrorCode::" + codeName +
           " occured in \n\t\t" + "common/utility/scriptreader/scriptreader:" + std::to_string(line) +
           " in\n\t\t" + function + " method of class ScriptReader";
}

struct Failure {
    OrvikErrorCode code;
    std::string text; // the full text, or (when line is 0) a part the message must contain
    // True demands equality with the whole what() text. False only searches what() for the text,
    // which suits messages where a fragment is enough, such as the refused port.
    bool exact = true;
};

// One row of the table run by TableOfScripts. The reader must give exactly these lines in this
// order, then either throw the failure or report the end of the input. Lines listed beside a
// failure are those read before it.
struct ScriptCase {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files; // the first one is opened
    std::vector<std::string> lines;                         // tokens joined by '|'
    // Left empty, it demands that the script runs to its end without any exception.
    std::optional<Failure> failure;                         // thrown after the lines
};

// Builds a failure compared in full, for errors whose message, member and source line are all
// fixed.
Failure part_error(OrvikErrorCode code, const std::string& function, int line, const std::string& message) {
    return {code, reader_error(code, function, line, message), true};
}

std::vector<ScriptCase> script_cases() {
    // Wraps a single script text as the file list of a case, for the cases that need no second
    // file.
    const auto F = [](std::string content) {
        return std::vector<std::pair<std::string, std::string>>{{"main.txt", content}};
    };
    // main.txt opens f1.txt, which opens f2.txt, ...: `count` files, the last one holding "deep".
    const auto chain = [](int count) {
        // chain(3) gives main.txt with "openfile f1.txt", f1.txt with "openfile f2.txt" and f2.txt
        // with "deep". The file names stop at count - 1, so chain(64) ends at f63.txt and is
        // accepted, while chain(65) adds f64.txt, the name its expected error quotes.
        std::vector<std::pair<std::string, std::string>> files;
        for (int i = 0; i < count; ++i) {
            const std::string name = i == 0 ? "main.txt" : "f" + std::to_string(i) + ".txt";
            // The last file holds plain text instead of another openfile, so a token line comes
            // out only if every level was opened.
            files.emplace_back(name,
                               i + 1 < count ? "openfile f" + std::to_string(i + 1) + ".txt\n" : "deep\n");
        }
        return files;
    };
    // 1048576 characters without white space, so the line is one token that just fills the limit.
    // The case that appends "y tail" goes over it.
    const std::string mebibyte(std::size_t{1} << 20, 'x');
    const auto port_refused = [](const std::string& port) {
        // Compared as a fragment, because the expected text covers only the part of the message
        // about the port.
        return Failure{OrvikErrorCode::ERR_INVALID_COMMAND,
                       "opensocket: the port \"" + port + "\" is not a number from 1 to 65535", false};
    };
    return {
        {"empty_file", F(""), {}, {}},
        {"last_line_without_line_break", F("a b\nc"), {"a|b", "c"}, {}},
        {"blank_and_comment_lines_are_skipped", F("\n   \n// note\n/* x */\n\ta\t b \n"), {"a|b"}, {}},
        {"line_comment_keeps_what_precedes_it", F("a b//c d\ne"), {"a|b", "e"}, {}},
        {"block_comment_spans_lines", F("a /* b\nc\nd */ e\nf"), {"a", "e", "f"}, {}},
        {"comment_markers_inside_a_token", F("a/*b*/c\nx/*y\nz*/w"), {"a|c", "x", "w"}, {}},
        {"block_comment_spans_files",
         {{"main.txt", "openfile sub.txt\nafter */ visible\n"}, {"sub.txt", "in sub /* open\nhidden\n"}},
         {"in|sub", "visible"},
         {}},
        {"define_replaces_whole_words_only", F("#define A 1\nxA A Ax\n"), {"xA|1|Ax"}, {}},
        {"define_with_several_tokens", F("#define V 1 2\na V b\n"), {"a|1|2|b"}, {}},
        {"define_continues_over_lines", F("#define M x \\\ny\nM\nz\n"), {"x", "y", "z"}, {}},
        {"continuation_ends_at_an_empty_line", F("#define M x \\\n\nM z\n"), {"x", "z"}, {}},
        {"define_inside_a_new_definition",
         F("#define A 1\n#define B A 2\nB\n#define A 3\nB A\n"),
         {"1|2", "1|2|3"},
         {}},
        {"upper_case_define_is_not_protected",
         F("#define A 1\n#DEFINE A 2\nline 1\nA\n"),
         {"line|2", "2"},
         {}},
        {"undef_removes_and_ignores_unknown",
         F("#define A 1\nA\n#undef A\nA\n#undef Q\n#UNDEF A\nend"),
         {"1", "A", "end"},
         {}},
        {"undef_alone",
         F("ok\n#undef\n"),
         {"ok"},
         part_error(OrvikErrorCode::ERR_INVALID_COMMAND, "preprocess_directives", 302,
                    "#undef command used without the right number of tokens.")},
        {"undef_with_two_names",
         F("#undef A B\n"),
         {},
         part_error(OrvikErrorCode::ERR_INVALID_COMMAND, "preprocess_directives", 302,
                    "#undef command used without the right number of tokens.")},
        {"define_without_text",
         F("#define A\n"),
         {},
         part_error(OrvikErrorCode::ERR_INVALID_COMMAND, "preprocess_directives", 268,
                    "#define command used without a name and definition.")},
        {"expressions",
         F("<?1+2?>\na<? 2 * 3 ?>b\nx ?> <?1?>\n<?1/4?> <?0.1?>\n<?y?>\n<?1?><?2?>\n"),
         {"3", "a6b", "x|?>|1", "0.25|0.10000000000000001", "nan", "12"},
         {}},
        {"expression_not_finished",
         F("<? 1 +\n"),
         {},
         part_error(OrvikErrorCode::ERR_INVALID_COMMAND, "process_math_expressions", 366,
                    "A math express was started but not finished.")},
        {"expression_with_a_define", F("#define N 4\n<? N * 2 ?>\n"), {"8"}, {}},
        {"expressions_with_word_operators_and_sequences",
         F("<? 1 < 2 and 2 <> 3 ?> <?true xor false?> <?1;2;3?>\n"),
         {"1|1|3"},
         {}},
        {"gluing", F("a + b\na + b + c\n+ a\na +\na + + b\n"), {"ab", "abc", "+|a", "a|+", "a+|b"}, {}},
        {"openfile_relative_to_the_current_file",
         {{"main.txt", "first\nOpenFile sub.txt rest\nlast"}, {"sub.txt", "in sub\n"}},
         {"first", "rest", "in|sub", "last"},
         {}},
        {"openfile_without_a_name",
         F("openfile\n"),
         {},
         part_error(OrvikErrorCode::ERR_INVALID_COMMAND, "process_script_cmds", 380,
                    "OpenFile command used without a file name following it.")},
        {"openfile_of_a_missing_file",
         F("a\nopenfile missing.txt\nb\n"),
         {"a"},
         part_error(OrvikErrorCode::ERR_COULDNT_OPEN_STREAM, "open", 34, "")},
        {"definition_that_refers_to_itself",
         F("#define A x A\nA\n"),
         {},
         Failure{OrvikErrorCode::ERR_INVALID_COMMAND, "a definition refers to itself", false}},
        {"definitions_that_refer_to_each_other",
         F("#define A B\n#define B A\nA\n"),
         {},
         Failure{OrvikErrorCode::ERR_INVALID_COMMAND, "a definition refers to itself", false}},
        {"late_definition_is_replaced_where_it_is_used", F("#define B A x\n#define A 1\nB\n"), {"1|x"}, {}},
        {"multi_line_definition_with_late_names",
         F("#define M A \\\nA\n#define A q r\nM\n"),
         {"q|r", "q|r"},
         {}},
        {"definition_that_makes_a_directive", F("#define D #define\n#define N 4\nD N 5\nN\n"), {"5"}, {}},
        {"line_of_exactly_a_mebibyte", F("a\n" + mebibyte + "\nb"), {"a", mebibyte, "b"}, {}},
        {"line_longer_than_a_mebibyte",
         F("a\n" + mebibyte + "y tail\nb\n"),
         {"a"},
         Failure{OrvikErrorCode::ERR_COULD_NOT_READ_STREAM,
                 "is longer than 1048576 bytes; it starts \"" + mebibyte.substr(0, 80) +
                     "\". The line is dropped.",
                 false}},
        {"openfile_nesting_of_64_files", chain(64), {"deep"}, {}},
        {"openfile_nesting_of_65_files",
         chain(65),
         {},
         Failure{OrvikErrorCode::ERR_INVALID_COMMAND,
                 "openfile \"f64.txt\" would nest more than 64 script files; does a file open itself?",
                 false}},
        {"port_beyond_65535", F("opensocket type client port 99999999\n"), {}, port_refused("99999999")},
        {"port_65536", F("opensocket type client port 65536\n"), {}, port_refused("65536")},
        {"port_zero", F("opensocket type client port 0\n"), {}, port_refused("0")},
        {"negative_port", F("opensocket type client port -1\n"), {}, port_refused("-1")},
        {"long_port",
         F("opensocket type client port " + std::string(300, '9') + "\n"),
         {},
         Failure{OrvikErrorCode::ERR_INVALID_COMMAND,
                 "opensocket: the port \"" + std::string(80, '9') + "\"... (300 bytes) is not", false}},
        {"exponentially_growing_definitions",
         F([] {
             // D0 stands for two x and each further name for twice the one before, so D24 would be
             // 2^25, or 33554432, x tokens. That is far beyond the limit of 1048576 characters,
             // though the script itself is tiny. The text of a #define is expanded while it is
             // read, so the limit may be met before the last line; the case holds either way, as
             // no token line comes first.
             std::string text = "#define D0 x x\n";
             for (int i = 1; i <= 24; ++i) {
                 text += "#define D" + std::to_string(i) + " D" + std::to_string(i - 1) + " D" +
                         std::to_string(i - 1) + "\n";
             }
             return text + "D24\n";
         }()),
         {},
         Failure{OrvikErrorCode::ERR_INVALID_COMMAND,
                 "Definitions expanded a line beyond 1048576 characters.", false}},
    };
}

// Runs each case through the same loop: write the files, read until the end or the first
// exception, then compare lines and failure. A new case needs only a new row in the table.
TEST(ScriptReaderScripts, TableOfScripts) {
    for (const auto& c : script_cases()) {
        SCOPED_TRACE(c.name);
        // A new directory for each case keeps one script's files out of the next, as many cases
        // reuse names such as main.txt and sub.txt.
        OrvikTest::ScratchDir dir;
        std::string mainPath;
        for (const auto& [name, content] : c.files) {
            const std::string path = dir.write_file(name, content);
            // Only the first file's path is kept. The others are reached through openfile, which
            // looks for them beside the file that names them.
            if (mainPath.empty()) {
                mainPath = path;
            }
        }
        // Constructed outside the try block, so a main file that can't be opened fails the test
        // and is not taken for the failure a case expects.
        ScriptReader reader(mainPath);
        std::vector<std::string> lines;
        std::optional<OrvikException> thrown;
        std::vector<std::string> tokens;
        // The bound ends the loop if the reader never reports the end. The surplus lines then fail
        // the comparison below instead of hanging the test. A case must therefore expect fewer
        // than 100 lines.
        for (int guard = 0; guard < 100; ++guard) {
            try {
                if (!reader.get_next_tokens(tokens)) {
                    break;
                }
            } catch (const OrvikException& e) {
                // Copied out of the handler, since the checks on it come after the loop, where e
                // no longer exists.
                thrown = e;
                break;
            }
            std::string joined;
            for (const auto& t : tokens) {
                // The bar shows where tokens are split: "a6b" is one token and "a|6|b" would be
                // three. A token that itself holds a bar could not be told apart, so scripts in
                // the table should not use one.
                joined += (joined.empty() ? "" : "|") + t;
            }
            lines.push_back(joined);
        }
        // Doesn't stop the test, so a wrong list of lines and a wrong exception are both reported
        // for the same case.
        EXPECT_EQ(lines, c.lines);
        // Must stop the test on a mismatch, because the checks below dereference thrown. It leaves
        // the whole table, so the cases after a mismatch here don't run.
        ASSERT_EQ(thrown.has_value(), c.failure.has_value()) << (thrown ? thrown->what() : "no exception");
        if (c.failure) {
            EXPECT_EQ(thrown->get_code(), c.failure->code);
            if (c.failure->exact) {
                EXPECT_EQ(std::string(thrown->what()), c.failure->text);
            } else {
                EXPECT_NE(std::string(thrown->what()).find(c.failure->text), std::string::npos)
                    << thrown->what();
            }
        }
    }
}

// An error costs only the line that caused it. The first call stores A as itself and throws where
// A is used. The second handles #undef A, so "B next" becomes "A next" with nothing left to
// replace. The third throws at the unfinished expression, and the fourth still reads "last".
TEST(ScriptReaderScripts, AfterAFailedLineTheReaderGoesOn) {
    OrvikTest::ScratchDir dir;
    const std::string path =
        dir.write_file("main.txt", "#define A A\nA\n#undef A\n#define B A\nB next\n<? 1\nlast\n");
    ScriptReader reader(path);
    std::vector<std::string> tokens;
    EXPECT_THROW(reader.get_next_tokens(tokens), OrvikException);
    ASSERT_TRUE(reader.get_next_tokens(tokens));
    EXPECT_EQ(tokens, (std::vector<std::string>{"A", "next"}));
    EXPECT_THROW(reader.get_next_tokens(tokens), OrvikException);
    ASSERT_TRUE(reader.get_next_tokens(tokens));
    EXPECT_EQ(tokens, (std::vector<std::string>{"last"}));
    EXPECT_FALSE(reader.get_next_tokens(tokens));
}

TEST(ScriptReaderScripts, AfterATooLongLineTheReaderGoesOn) {
    // The long line is dropped to its end, in the middle of the file and as its last line.
    OrvikTest::ScratchDir dir;
    // The extra 5000 bytes and the words after them lie beyond the limit, so a reader that stopped
    // skipping there would return them as a line of their own.
    const std::string longLine((std::size_t{1} << 20) + 5000, 'q');
    for (const std::string& ending : {std::string("\nlast\n"), std::string("")}) {
        SCOPED_TRACE(ending.empty() ? "at the end of the file" : "inside the file");
        // Both passes write the same file name. The reader belongs to the pass, so it is gone
        // before the second pass writes the file again.
        ScriptReader reader(
            dir.write_file("long.txt", "first\n" + longLine + " more words" + ending).string());
        std::vector<std::string> tokens;
        ASSERT_TRUE(reader.get_next_tokens(tokens));
        EXPECT_EQ(tokens, std::vector<std::string>{"first"});
        try {
            reader.get_next_tokens(tokens);
            // Records the failure without leaving the test, so the second ending is still tried.
            ADD_FAILURE() << "nothing thrown";
        } catch (const OrvikException& e) {
            EXPECT_EQ(e.get_code(), OrvikErrorCode::ERR_COULD_NOT_READ_STREAM);
            EXPECT_NE(
                std::string(e.what()).find("A line of the script file " + (dir.path() / "long.txt").string()),
                std::string::npos)
                << e.what();
            // The message may quote only the start of the long line, not the mebibyte of it. The
            // path is part of the message too and counts towards the 500.
            EXPECT_LT(std::string(e.what()).size(), 500u);
        }
        // If the long line was the last one, the reader goes from the error straight to the end of
        // the input.
        if (!ending.empty()) {
            ASSERT_TRUE(reader.get_next_tokens(tokens));
            EXPECT_EQ(tokens, std::vector<std::string>{"last"});
        }
        EXPECT_FALSE(reader.get_next_tokens(tokens));
    }
}

TEST(ScriptReaderStreams, FailedOpenLeavesTheStreamOnTopForGood) {
    OrvikTest::ScratchDir dir;
    try {
        // When the constructor throws there is no reader left to examine, so the state after a
        // failed open is tested below on a reader that was built empty first.
        ScriptReader reader(dir.path().string() + "/missing.txt");
        FAIL() << "no exception";
    } catch (const OrvikException& e) {
        EXPECT_EQ(std::string(e.what()),
                  reader_error(OrvikErrorCode::ERR_COULDNT_OPEN_STREAM, "open", 34, ""));
    }
    ScriptReader reader;
    EXPECT_THROW(reader.open(dir.path().string() + "/missing.txt"), OrvikException);
    std::vector<std::string> tokens;
    // The second attempt shows that the error doesn't remove the unopened stream. A caller that
    // loops until false, ignoring exceptions, would never finish here, whereas a reader with an
    // empty stack returns false.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            reader.get_next_tokens(tokens);
            ADD_FAILURE() << "no exception";
        } catch (const OrvikException& e) {
            EXPECT_EQ(std::string(e.what()),
                      reader_error(OrvikErrorCode::ERR_STREAM_NOT_OPEN, "get_next_tokens", 45, ""));
        }
    }
}

TEST(ScriptReaderStreams, EmptyStackAndExhaustedFiles) {
    // With nothing opened, asking for tokens is a normal end of input and returns false, but
    // asking for the stream itself is an error.
    ScriptReader empty;
    std::vector<std::string> tokens = {"kept"};
    EXPECT_FALSE(empty.get_next_tokens(tokens));
    try {
        empty.get_top_stream();
        FAIL() << "no exception";
    } catch (const OrvikException& e) {
        EXPECT_EQ(
            std::string(e.what()),
            reader_error(OrvikErrorCode::ERR_LOGIC_GENERAL, "get_top_stream", 96,
                         "Something tried to get access to the top stream, but the stream stack is empty."));
    }
    OrvikTest::ScratchDir dir;
    // No line break follows the text, so reading the line also reaches the end of the file. With a
    // trailing line break the file would still be on the stack after this line.
    ScriptReader reader(dir.write_file("main.txt", "only line"));
    ASSERT_TRUE(reader.get_next_tokens(tokens));
    EXPECT_EQ(tokens, (std::vector<std::string>{"only", "line"}));
    // The file ended with that line and left the stack in the same call.
    EXPECT_THROW(reader.get_top_stream(), OrvikException);
    // Asking again after the end is allowed and keeps returning false.
    EXPECT_FALSE(reader.get_next_tokens(tokens));
    EXPECT_FALSE(reader.get_next_tokens(tokens));
}

// Shows a file read in two ways: a header line through the reader, then plain numbers straight
// from the stream. This works only if the reader has taken nothing beyond the line it returned;
// otherwise the first value would not be 1.5.
TEST(ScriptReaderStreams, DataFileIsReadOnFromTheTopStream) {
    OrvikTest::ScratchDir dir;
    ScriptReader reader(dir.write_file("data.txt", "// header\n3 5\n1.5 2\n3e1 -4\n"));
    std::vector<std::string> tokens;
    ASSERT_TRUE(reader.get_next_tokens(tokens));
    EXPECT_EQ(tokens, (std::vector<std::string>{"3", "5"}));
    const std::shared_ptr<std::ifstream> stream = reader.get_top_stream();
    std::vector<double> values(4);
    // Stream extraction skips line breaks, so the four values come from two lines, and it takes
    // 3e1 as 30. It knows no comments or definitions, so what follows the header must be bare
    // numbers.
    for (double& v : values) {
        *stream >> v;
    }
    EXPECT_TRUE(*stream);
    EXPECT_EQ(values, (std::vector<double>{1.5, 2, 30, -4}));
}

TEST(ScriptReaderStreams, ResolvePathUsesTheCurrentFilesDirectory) {
    OrvikTest::ScratchDir dir;
    dir.make_dir("sub");
    // The line break after x matters: it keeps inner.txt on the stack once its only line is
    // returned, so that the path below resolves against sub. Without it the file would already
    // have been closed by that call.
    dir.write_file("sub/inner.txt", "x\n");
    ScriptReader reader(dir.write_file("main.txt", "openfile sub/inner.txt\n"));
    // Nothing has been read yet, so main.txt is the current file. The path is only put together;
    // a.txt is never created.
    EXPECT_EQ(reader.resolve_path("a.txt"), dir.path().string() + "/a.txt");
    std::vector<std::string> tokens;
    ASSERT_TRUE(reader.get_next_tokens(tokens));
    EXPECT_EQ(tokens, (std::vector<std::string>{"x"}));
    EXPECT_EQ(reader.resolve_path("a.txt"), dir.path().string() + "/sub/a.txt");
    ScriptReader none;
    // Without a current file there is no directory to start from, so the call throws instead of
    // falling back to another directory.
    EXPECT_THROW(none.resolve_path("a.txt"), OrvikException);
}

TEST(ScriptReaderFeatures, HistoryEchoAndPutBack) {
    OrvikTest::ScratchDir dir;
    const std::string echoPath = dir.path().string() + "/echo.txt";
    {
        ScriptReader reader(dir.write_file("main.txt", "a 1\n#define X 9\nb X\nc\n"));
        // Switched on before the first read, so that the first line is in the history too.
        reader.set_record_history(true);
        reader.open_echo_file(echoPath);
        std::vector<std::string> tokens;
        ASSERT_TRUE(reader.get_next_tokens(tokens));
        // This one call passes over the #define line and returns the line after it, with X already
        // replaced.
        ASSERT_TRUE(reader.get_next_tokens(tokens));
        EXPECT_EQ(tokens, (std::vector<std::string>{"b", "9"}));
        // X is still defined as 9 here, yet it comes back as it was put in. Only the plus sign
        // takes effect, joining b and X to one token.
        reader.put_back_tokens({"b", "+", "X"});
        ASSERT_TRUE(reader.get_next_tokens(tokens));
        EXPECT_EQ(tokens, (std::vector<std::string>{"bX"}))
            << "put-back lines skip definitions but are glued";
        // Stops the recording but keeps what was recorded. The echo file is not affected, so "c"
        // is missing from the history and present in the echo.
        reader.set_record_history(false);
        ASSERT_TRUE(reader.get_next_tokens(tokens));
        EXPECT_EQ(tokens, (std::vector<std::string>{"c"}));

        using Lines = std::vector<std::vector<std::string>>;
        const Lines all = {{"a", "1"}, {"b", "9"}, {"bX"}};
        // Zero asks for the whole history, and a number above its size gives the whole as well. A
        // smaller number counts from the newest line, so 1 gives only bX.
        EXPECT_EQ(reader.get_history(0), all);
        EXPECT_EQ(reader.get_history(5), all);
        EXPECT_EQ(reader.get_history(1), (Lines{{"bX"}}));
    }
    // Opened after the block above has destroyed the reader, so that the echo file has been closed
    // and its text is complete.
    std::ifstream echo(echoPath);
    std::stringstream text;
    text << echo.rdbuf();
    // The echo holds the lines as returned, with definitions applied and tokens glued, a space
    // after each token and no trace of the #define line.
    EXPECT_EQ(text.str(), "a 1 \nb 9 \nbX \nc \n");
}

TEST(ScriptReaderFeatures, AddDefineAndCommandsIgnoreCase) {
    OrvikTest::ScratchDir dir;
    dir.write_file("sub.txt", "inside\n");
    ScriptReader reader(dir.write_file("main.txt", "NAME OPENFILE sub.txt\n"));
    // Given before the first read, since the script uses NAME on its first line. The text is split
    // like script text and yields two tokens.
    reader.add_define("NAME", "given value");
    std::vector<std::string> tokens;
    // The command is found although it isn't the first token and is in upper case. It and its file
    // name are taken out, and what stood before them is returned first; "inside" follows with the
    // next call.
    ASSERT_TRUE(reader.get_next_tokens(tokens));
    EXPECT_EQ(tokens, (std::vector<std::string>{"given", "value"}));
    ASSERT_TRUE(reader.get_next_tokens(tokens));
    EXPECT_EQ(tokens, (std::vector<std::string>{"inside"}));
    EXPECT_FALSE(reader.get_next_tokens(tokens));
}

TEST(ScriptReaderExpressions, EvaluatorTable) {
    struct Case {
        std::string expression;
        double expected; // NaN: must not evaluate
    };
    const double nan = std::nan("");
    // Some values settle how an expression is read: 2^3^2 is 2^9 = 512, grouped from the right,
    // and -2^2 is -(2^2) = -4. Operands side by side are multiplied, so 2(3) is 6. round(2.5) goes
    // away from zero to 3, and trunc(-2.5) towards it to -2. The name pi is unknown, with or
    // without an underscore.
    const std::vector<Case> cases = {
        {"1+2", 3},           {"1/4", 0.25},       {"2^3^2", 512},
        {"-2^2", -4},         {"(1+2)*3", 9},      {"7 % 3", 1},
        {"2(3)", 6},          {"(1+1)(2)", 4},     {"(2)3", 6},
        {"2sin(0)", 0},       {"SIN(0)", 0},       {"Floor(2.5)", 2},
        {"ceil(2.1)", 3},     {"round(2.5)", 3},   {"trunc(-2.5)", -2},
        {"frac(2.25)", 0.25}, {"pow(2,10)", 1024}, {"hypot(3,4)", 5},
        {"log10(1000)", 3},   {"log(1)", 0},       {"logn(8,2)", 3},
        {"root(27,3)", 3},    {"sgn(-3)", -1},     {"min(3,1,2)", 1},
        {"max(3,1,2)", 3},    {"avg(1,2,3)", 2},   {"sum(1,2,3)", 6},
        {"mul(2,3,4)", 24},   {"clamp(0,5,3)", 3}, {"inrange(0,2,3)", 1},
        {"if(0,1,2)", 2},     {"1 < 2", 1},        {"deg2rad(180)", M_PI},
        {"rad2deg(0)", 0},    {"1e3", 1000},       {"2.5E-1", 0.25},
        {"not(0)", 1},        {"pi", nan},         {"_pi", nan},
        {"x + 1", nan},       {"", nan},           {"1 +", nan},
        {"(1", nan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        const double value = evaluate_math_expression(c.expression);
        // NaN is unequal even to itself, so an expected NaN can't be compared by value and takes
        // this branch.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(value)) << value;
        } else {
            // The tolerance leaves room for rounding in functions such as root, logn and deg2rad.
            EXPECT_NEAR(value, c.expected, 1e-12);
        }
    }
}

// The forms the original expression language compiles beyond plain arithmetic: word operators with
// their binding (or/nor/xor/xnor loosest, and/nand tighter, comparisons tighter still, all from the
// left), "=" and "==", "<>" and "!=", true and false, and ";" sequences worth their last statement.
TEST(ScriptReaderExpressions, OriginalLanguageForms) {
    struct Case {
        std::string expression;
        double expected;
    };
    const std::vector<Case> cases = {
        // each word operator on its own; a nonzero operand is true
        {"1 and 1", 1},
        {"1 and 0", 0},
        {"2 and -3", 1},
        {"0 or 0", 0},
        {"0 or 5", 1},
        {"1 xor 1", 0},
        {"1 xor 0", 1},
        {"1 nand 1", 0},
        {"0 nand 1", 1},
        {"0 nor 0", 1},
        {"1 nor 0", 0},
        {"1 xnor 1", 1},
        {"0 xnor 1", 0},
        {"1 AND 0", 0},
        {"0 Or 1", 1},
        {"not(1)", 0},
        {"not(1 and 0)", 1},
        // binding: and/nand before or/nor/xor; left to right within a level
        {"1 or 0 and 0", 1},   // 1 or (0 and 0)
        {"0 and 1 or 1", 1},   // (0 and 1) or 1
        {"1 xor 1 and 0", 1},  // 1 xor (1 and 0); from the left it would be 0
        {"1 nor 1 nand 1", 0}, // 1 nor (1 nand 1); from the left it would be 1
        {"1 xor 1 xor 1", 1},  // (1 xor 1) xor 1
        {"1 and 1 nand 1", 0}, // (1 and 1) nand 1
        // comparisons bind tighter than the word operators, arithmetic tighter still
        {"1 < 2 and 3 > 4", 0},
        {"1 + 1 = 2 and 2 * 2 == 4", 1},
        {"1 + 1 xor 2", 0}, // 2 xor 2
        {"2(1) and 3", 1},
        // equality and inequality
        {"1 = 1", 1},
        {"1 = 2", 0},
        {"1 == 1", 1},
        {"1 <> 2", 1},
        {"1 <> 1", 0},
        {"1 != 1", 0},
        {"2 <= 2", 1},
        {"3 >= 4", 0},
        {"2 = 2 = 1", 1}, // (2 = 2) = 1
        {"3 = 3 = 3", 0}, // (3 = 3) = 3
        // true and false
        {"true", 1},
        {"false", 0},
        {"TRUE and false", 0},
        {"true + true", 2},
        {"not(false)", 1},
        // sequences
        {"1; 2; 3", 3},
        {"1 + 1; 2 * 5", 10},
        {"1 = 1; 0 or 0", 0},
        {"4;", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        // Exact comparison is fine here, as the operands and results are small whole numbers that
        // a double holds exactly. An expression that fails to evaluate gives NaN, which equals
        // nothing and so fails the check.
        EXPECT_EQ(evaluate_math_expression(c.expression), c.expected);
    }
}

// Texts the original language does not compile either keep the NaN value.
TEST(ScriptReaderExpressions, TextsThatStayNaN) {
    // One bad statement spoils a whole sequence wherever it stands, so "1; x" and "x; 1" both
    // fail. A semicolon may end a sequence, as "4;" in the table above shows, but "1;; 2" has an
    // empty statement in the middle and is refused. A comma is accepted between function
    // arguments, not between bare values.
    for (const std::string text : {"", ";", "x", "pi", "foo(1)", "(1 + 2", "1 + 2)", "1 and", "and 1",
                                   "1 xor", "1; x", "x; 1", "1; (2", "1 := 2", "1, 2", "1;; 2"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(std::isnan(evaluate_math_expression(text)));
    }
}

} // namespace
