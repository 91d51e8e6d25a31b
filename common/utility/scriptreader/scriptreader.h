// ScriptReader: turns a script into a sequence of token lines. A script is a text file, the files
// it opens, and the lines another process sends over a socket or local pipe while a transport is
// active. Each get_next_tokens call delivers the next non-empty line as a list of words after:
//   - comment removal ("//" to the end of the line; "/*" ... "*/", which may span lines and files);
//   - definition replacement ("#define NAME text...", a last "\" continues the text on the next
//     line; "#undef NAME"): whole words only, names already defined are replaced inside a new
//     definition when its line is read, and a name is never replaced on its own directive line;
//   - expressions between "<?" and "?>", evaluated (evaluate_math_expression) and written with 17
//     significant digits ("<?1+2?>" gives "3", "a<? 2 * 3 ?>b" gives "a6b");
//   - the reader's commands, compared ignoring case: "openfile NAME" (NAME relative to the current
//     file's directory), "opensocket [type T] [ip A] [port P]", "openpipe [type T] [name N]" (buffers
//     of 2056 bytes), "endsocket"/"endpipe" (end whichever transport is active);
//   - gluing: "a + b + c" gives "abc"; a "+" at either end stays.
//
// Files are read one physical line per refill, so after get_next_tokens the stream that
// get_top_stream returns stands at the start of the line after the last one consumed (callers may
// then read the rest of a data file from it directly). An exhausted file is removed from the stack.
//
// Lines from a transport come in messages of at most 1024 bytes (up to the first zero byte). A
// message that fills the whole buffer is taken as a piece of a longer text: its unfinished last line
// is held back and joined to the next message, so no line is split in the middle of a token.
//
// Bounds: a line (of a file or from a transport) longer than kMaxLineLength bytes is dropped and
// refused; "openfile" nests at most kMaxOpenFiles files, and one reader opens at most
// kMaxFilesPerRead files in all (the first one included), so a file that opens itself twice ends
// after a few thousand opens even for a caller that goes on after errors; only regular files are
// opened (a FIFO, a device such as /dev/zero or a directory is refused before it is read); definition
// replacement is one pass from left to right whose work is linear in the line and in what it expands
// to (at most kMaxExpandedLength characters and as many replacements); expressions, transport options
// and gluing each take one pass over the line's words, linear in the line. A transport's receive
// waits until a message arrives, or at most the receive timeout for a whole message when the caller
// sets one (set_receive_timeout, off by default). Messages quote at most the first 80 bytes of a word.
//
// A transport ends with "endsocket" or "endpipe", and also when its peer ends its stream (closes or
// shuts down its sending side between messages): that is the end of the transport's input, and the
// next line comes from the script files (get_next_tokens returns false when none is left); the socket
// transport prints its one line about the closed peer. A transport that fails and is left unusable (a
// socket whose connection ended, one that never connected) passes its exception on once and ends; the
// next call goes on with the script files.
//
// Failures throw OrvikMesh::OrvikException with the file "common/utility/scriptreader/scriptreader"
// and the class "class ScriptReader":
//   open                     ERR_COULDNT_OPEN_STREAM   34  (empty message; for a path that names no
//                                                          regular file: "The script file <path> is
//                                                          not a regular file but a FIFO." and the like)
//   get_next_tokens          ERR_STREAM_NOT_OPEN       45  (empty; after a failed open)
//   get_top_stream           ERR_LOGIC_GENERAL         96  "Something tried to get access to the top
//                                                          stream, but the stream stack is empty."
//   refill_buffer            ERR_COULD_NOT_READ_STREAM 160 (empty; a read error)
//   preprocess_directives    ERR_INVALID_COMMAND       268 "#define command used without a name and
//                                                          definition."
//   preprocess_directives    ERR_INVALID_COMMAND       302 "#undef command used without the right
//                                                          number of tokens."
//   process_math_expressions ERR_INVALID_COMMAND       366 "A math express was started but not finished."
//   process_script_cmds      ERR_INVALID_COMMAND       380 "OpenFile command used without a file name
//                                                          following it."
//   open_socket / open_pipe  ERR_GENERAL          435/447 "Tried to create a pipe when an IPC is
//                                                          currently being used."
//   open_socket / open_pipe  ERR_GENERAL          438/450 "Could not create ipc."
//   apply_defines            ERR_INVALID_COMMAND  (a definition that refers to itself, directly or
//                                                 through others; a line that expands beyond
//                                                 kMaxExpandedLength characters or needs more
//                                                 replacements; the line is dropped)
//   refill_buffer            ERR_COULD_NOT_READ_STREAM (a line of a file or from a transport longer
//                                                 than kMaxLineLength bytes, named by its first 80
//                                                 bytes and its file; the line is dropped, reading
//                                                 goes on after it)
//   process_script_cmds      ERR_INVALID_COMMAND  ("openfile" beyond kMaxOpenFiles nested files or
//                                                 beyond kMaxFilesPerRead files in one read; the line
//                                                 is dropped, reading goes on after it)
//   open_socket              ERR_INVALID_COMMAND  (a "port" made of digits or a sign that is not a
//                                                 number from 1 to 65535)
// Exceptions of the transports (IPC::receive) pass through unchanged. After an exception the reader
// keeps its state (but for a transport left unusable, above): the failing line is not returned; a
// failed open leaves its unopened stream on top, so every later get_next_tokens throws
// ERR_STREAM_NOT_OPEN.
//
// Single-threaded; a refill through an active transport blocks until a message arrives.
#pragma once

#include "common/utility/ipc/ipc.h"
#include "common/utility/orvikexception.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

class ScriptReader {
public:
    // Longest line a file or a transport may deliver, in bytes.
    static constexpr std::size_t kMaxLineLength = std::size_t{1} << 20;
    // Longest text one line may expand to through definitions, and most replacements in one line.
    static constexpr std::size_t kMaxExpandedLength = std::size_t{1} << 20;
    // Most script files open at once ("openfile" nesting, the first file included).
    static constexpr std::size_t kMaxOpenFiles = 64;
    // Most script files one reader opens in all (the first file included).
    static constexpr std::size_t kMaxFilesPerRead = 4096;
    // Receive buffer for lines from a transport.
    static constexpr int kReceiveBufferSize = 1024;

    ScriptReader() = default;
    // Default construction, then open(path); an error of open leaves the constructor.
    explicit ScriptReader(const std::string& path);
    // Closes every stream from the top down, then closes the echo file and destroys the transport.
    ~ScriptReader();
    ScriptReader(const ScriptReader&) = delete;
    ScriptReader& operator=(const ScriptReader&) = delete;

    // Pushes a new input stream on path exactly as passed (text mode) and, when it opened, the
    // directory of path. A file that does not open, or is not a regular file (a link to one is), throws
    // ERR_COULDNT_OPEN_STREAM and stays on the stack unopened.
    void open(const std::string& path);

    // true: tokens holds the next non-empty token line; false: the input is exhausted (tokens is
    // then unchanged or empty). Throws ERR_STREAM_NOT_OPEN after a failed open; ERR_COULD_NOT_READ_STREAM
    // for a read error or an over-long line; ERR_INVALID_COMMAND for a malformed directive, expression,
    // OpenFile command, socket port or self-referring definition and for too many opened files;
    // ERR_GENERAL when a transport cannot be made; the transports' exceptions pass through (the failing
    // line is not returned, the reader keeps its state).
    bool get_next_tokens(std::vector<std::string>& tokens);

    // The current input stream (shared with the reader). An empty stack throws ERR_LOGIC_GENERAL.
    std::shared_ptr<std::ifstream> get_top_stream();

    // Puts a token line in front of the unread text; the next get_next_tokens hands it out again
    // (through directives, expressions, commands and gluing, not comments or definitions).
    void put_back_tokens(const std::vector<std::string>& tokens);

    // Directory of the current file + "/" + name. With no file open throws ERR_LOGIC_GENERAL.
    std::string resolve_path(const std::string& name);

    // Switches recording of returned token lines on or off.
    void set_record_history(bool record);

    // n = 0: all recorded lines; otherwise the last n lines (all when fewer), oldest first.
    std::vector<std::vector<std::string>> get_history(unsigned n) const;

    // Copies every returned token line (words each followed by a blank, then a line break) to path,
    // created or truncated.
    void open_echo_file(const std::string& path);

    // Sets (or replaces) the definition of name.
    void add_define(const std::string& name, const std::string& value);

    // The receive timeout of the transports the script opens, and of the one open now (IPC::
    // set_receive_timeout): a message that has not fully arrived within it from the start of its
    // receive makes get_next_tokens throw the transport's failure. Zero or less (the default) waits
    // until the message arrives.
    void set_receive_timeout(std::chrono::milliseconds timeout);

private:
    bool refill_buffer();
    // Receives one message of at most kReceiveBufferSize bytes into data through the active transport.
    // false when the peer ended its stream (the transport is then ended); a failure that leaves the
    // transport unusable ends it and is passed on; other failures pass on with the transport kept.
    bool receive_from_ipc(char* data, int& received);
    // One physical line of in, without its line feed, as std::getline reads it (same stream states).
    // A line longer than kMaxLineLength is read to its end but only its first kMaxLineLength bytes are
    // kept, and false is returned. A read error throws ERR_COULD_NOT_READ_STREAM.
    bool read_file_line(std::ifstream& in, std::string& text);
    void strip_comments();
    // Offers one token; appends what it keeps to kept. Returns true when the rest of the line is
    // dropped.
    bool strip_comment_token(const std::string& token, std::vector<std::string>& kept);
    void apply_defines();
    // The text with every whole word that names a definition (and is not the name on a "#define" or
    // "#undef" line) replaced by the definition's text, replaced in turn; one pass, linear work.
    std::string replace_define(const std::string& text);
    void preprocess_directives(std::vector<std::string>& tokens);
    void process_math_expressions(std::vector<std::string>& tokens);
    void process_script_cmds(std::vector<std::string>& tokens);
    void open_socket(std::vector<std::string>& tokens);
    void open_pipe(std::vector<std::string>& tokens);
    IPCOptions parse_options(const std::vector<std::string>& validNames, std::vector<std::string>& tokens);
    void end_ipc();
    void concatenate_tokens(std::vector<std::string>& tokens);

    // Comment removal and definition replacement of text, as a refill applies them.
    std::string normalise(const std::string& text);
    std::string unread_buffer();

    std::deque<std::shared_ptr<std::ifstream>> streams;
    std::deque<std::string> directories;
    std::deque<std::string> paths; // parallel to directories: the path each file was opened with
    bool inBlockComment = false;
    std::unique_ptr<IPC> ipc;
    bool ipcActive = false;
    std::stringstream buffer;
    std::map<std::string, std::string> defines;
    bool defineContinues = false;
    std::string lastDefineName;
    bool recordHistory = false;
    std::vector<std::vector<std::string>> history;
    std::ofstream echoFile;
    // The unfinished last line of a transport message that filled the whole receive buffer.
    std::string ipcCarry;
    // The rest of a refused transport line is still to come and is dropped.
    bool ipcDiscarding = false;
    // The receive timeout given to transports.
    std::chrono::milliseconds receiveTimeout{0};
    // Files opened so far (open and "openfile"), against kMaxFilesPerRead.
    std::size_t filesOpened = 0;
};

// Evaluates an arithmetic expression over doubles: numbers, the operators + - * / ^ % (^ binds to the
// right), the comparisons < <= > >= with "=" or "==" for equality and "!=" or "<>" for inequality, the
// word operators "and", "nand" (binding tighter) and "or", "nor", "xor", "xnor" (binding loosest), each
// giving 1 or 0 ("&&" and "||" work as "and" and "or"), the constants "true" (1) and "false" (0),
// parentheses, implicit multiplication ("2(3)" is 6), and the built-in functions (sin cos tan asin acos
// atan atan2 sinh cosh tanh asinh acosh atanh exp log ln log2 log10 log1p expm1 logn sqrt root pow hypot
// abs sgn sign floor ceil round roundn trunc frac rint min max sum avg mul clamp inrange deg2rad rad2deg
// cot sec csc sinc erf erfc ncdf not if), with names compared ignoring case. Statements separated by ";"
// give the value of the last (a final ";" is allowed). No variables or other named constants exist. A
// text that does not parse (an unknown name, unbalanced brackets, an empty statement) gives a quiet NaN.
// Never throws.
double evaluate_math_expression(const std::string& expression);
