#include "common/utility/scriptreader/scriptreader.h"

#include "common/platform/platform.h"
#include "common/utility/ipc/ipcfactory.h"
#include "common/utility/ipc/ipcwinsock.h"
#include "common/utility/orvikexception.h"
#include "common/utility/pathutils.h"
#include "common/utility/stringutils.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <limits>
#include <muParser.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

using OrvikMesh::OrvikErrorCode;

namespace {

const char* const kSourceFile = "common/utility/scriptreader/scriptreader";

// The words of a line, split at white space (as a stream's >> does in the "C" locale). One scan to
// count them and one to cut them, so a line of a million words costs no regrowth of the list.
std::vector<std::string> split_words(const std::string& line) {
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t count = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        count += !space(line[i]) && (i == 0 || space(line[i - 1])) ? 1 : 0;
    }
    std::vector<std::string> tokens;
    tokens.reserve(count);
    for (std::size_t i = 0; i < line.size();) {
        if (space(line[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < line.size() && !space(line[i])) {
            ++i;
        }
        tokens.emplace_back(line, start, i - start);
    }
    return tokens;
}

bool is_word_gap(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// What a file that is not a regular file is, for the message that refuses it.
const char* kind_of_file(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "a special file";
}

// Opens stream on path when path names a regular file (a link to one included). Anything else is
// refused before a byte is read: a FIFO would block the open until a writer comes, a device such as
// /dev/zero never ends, a directory holds no lines. The file is opened once, without blocking, and
// checked through that descriptor; the stream then opens the same file through /proc/self/fd, so the
// path cannot be swapped between the check and the open. Where /proc is not mounted the stream opens
// the path and is kept only when it names the same file (device and inode) as the checked descriptor.
// Returns null when the stream is open or the file cannot be opened at all (the stream then stays
// closed), and the kind of file it refused otherwise.
const char* open_regular_file(const std::string& path, std::ifstream& stream) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1) {
        return nullptr;
    }
    struct stat info {};
    const char* refusal = nullptr;
    if (::fstat(fd, &info) != 0) {
        refusal = "a file whose kind cannot be read";
    } else if (!S_ISREG(info.st_mode)) {
        refusal = kind_of_file(info.st_mode);
    } else {
        stream.open("/proc/self/fd/" + std::to_string(fd));
        if (!stream.is_open()) {
            struct stat named {};
            if (::stat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) && named.st_dev == info.st_dev &&
                named.st_ino == info.st_ino) {
                stream.open(path);
            }
        }
    }
    ::close(fd);
    return refusal;
}

// ---- Expression evaluation -------------------------------------------------------------------
// The parser underneath knows fewer built-in functions and no implicit multiplication, and it
// compares names with case; the helpers below give it the missing pieces.

double fn_sgn(double x) {
    return static_cast<double>((x > 0) - (x < 0));
}
double fn_frac(double x) {
    return x - std::trunc(x);
}
double fn_logn(double x, double n) {
    return std::log(x) / std::log(n);
}
double fn_root(double x, double n) {
    return std::pow(x, 1.0 / n);
}
double fn_roundn(double x, double n) {
    const double scale = std::pow(10.0, std::trunc(n));
    return std::round(x * scale) / scale;
}
double fn_cot(double x) {
    return 1.0 / std::tan(x);
}
double fn_sec(double x) {
    return 1.0 / std::cos(x);
}
double fn_csc(double x) {
    return 1.0 / std::sin(x);
}
double fn_sinc(double x) {
    return std::abs(x) < std::numeric_limits<double>::epsilon() ? 1.0 : std::sin(x) / x;
}
double fn_deg2rad(double x) {
    return x * M_PI / 180.0;
}
double fn_rad2deg(double x) {
    return x * 180.0 / M_PI;
}
double fn_ncdf(double x) {
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}
double fn_not(double x) {
    return x == 0.0 ? 1.0 : 0.0;
}
double fn_clamp(double lo, double x, double hi) {
    return x < lo ? lo : (x > hi ? hi : x);
}
double fn_inrange(double lo, double x, double hi) {
    return (lo <= x && x <= hi) ? 1.0 : 0.0;
}
double fn_if(double condition, double a, double b) {
    return condition != 0.0 ? a : b;
}
double fn_mul(const double* values, int count) {
    double product = 1.0;
    for (int i = 0; i < count; ++i) {
        product *= values[i];
    }
    return product;
}
double fn_floor(double x) {
    return std::floor(x);
}
double fn_ceil(double x) {
    return std::ceil(x);
}
double fn_round(double x) {
    return std::round(x);
}
double fn_trunc(double x) {
    return std::trunc(x);
}
double fn_log1p(double x) {
    return std::log1p(x);
}
double fn_expm1(double x) {
    return std::expm1(x);
}
double fn_erf(double x) {
    return std::erf(x);
}
double fn_erfc(double x) {
    return std::erfc(x);
}
double fn_pow(double x, double y) {
    return std::pow(x, y);
}
double fn_hypot(double x, double y) {
    return std::hypot(x, y);
}
double fn_mod(double x, double y) {
    return std::fmod(x, y);
}

// The word operators of the expression language, with the binding of the original parser: "or",
// "nor", "xor" and "xnor" bind loosest, "and" and "nand" a step tighter, both below the comparisons;
// all of them associate to the left. Each gives 1 or 0, a nonzero operand counting as true.
struct WordOperator {
    const char* name;
    double (*apply)(double, double);
    int precedence;
};
const WordOperator kWordOperators[] = {
    {"and", [](double a, double b) { return (a != 0.0 && b != 0.0) ? 1.0 : 0.0; }, mu::prLAND},
    {"nand", [](double a, double b) { return (a != 0.0 && b != 0.0) ? 0.0 : 1.0; }, mu::prLAND},
    {"or", [](double a, double b) { return (a != 0.0 || b != 0.0) ? 1.0 : 0.0; }, mu::prLOR},
    {"nor", [](double a, double b) { return (a != 0.0 || b != 0.0) ? 0.0 : 1.0; }, mu::prLOR},
    {"xor", [](double a, double b) { return ((a != 0.0) != (b != 0.0)) ? 1.0 : 0.0; }, mu::prLOR},
    {"xnor", [](double a, double b) { return ((a != 0.0) == (b != 0.0)) ? 1.0 : 0.0; }, mu::prLOR},
};

bool is_word_operator(const std::string& word) {
    return std::any_of(std::begin(kWordOperators), std::end(kWordOperators),
                       [&](const WordOperator& op) { return word == op.name; });
}

// Lower-cases one statement and writes it in the parser's syntax:
//  - implicit products are written out: "2(3)", "2x(1)", "(1)(2)", "(2)3" become "2*(3)", "2*x(1)",
//    "(1)*(2)", "(2)*3"; a name that ends in digits ("log10") stays whole;
//  - the word operators stand alone between blanks and take part in no implicit product;
//  - "=" (alone) is equality like "==", and "<>" is inequality like "!=". ":=" (assignment) stays and
//    fails, there being nothing to assign to.
std::string prepare_expression(const std::string& text) {
    std::string out;
    enum class Last { Other, Number, Name, Close } last = Last::Other;
    std::size_t i = 0;
    const auto digit = [&](std::size_t k) {
        return k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]));
    };
    const auto next_is = [&](char wanted) { return i + 1 < text.size() && text[i + 1] == wanted; };
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (std::isspace(c)) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        const bool startsNumber = std::isdigit(c) || (c == '.' && digit(i + 1));
        const bool startsName = std::isalpha(c) || c == '_';
        if (startsName) {
            std::string word;
            while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) {
                word += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
                ++i;
            }
            if (is_word_operator(word)) {
                out += ' ' + word + ' ';
                last = Last::Other;
                continue;
            }
            if (last == Last::Number || last == Last::Close) {
                out += '*';
            }
            out += word;
            last = Last::Name;
            continue;
        }
        if ((last == Last::Number || last == Last::Close) && c == '(') {
            out += '*';
        } else if (last == Last::Close && startsNumber) {
            out += '*';
        }
        if (startsNumber) {
            const std::size_t begin = i;
            while (digit(i) || (i < text.size() && text[i] == '.')) {
                ++i;
            }
            if (i < text.size() && (text[i] == 'e' || text[i] == 'E') &&
                (digit(i + 1) ||
                 ((i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-')) && digit(i + 2)))) {
                i += 2;
                while (digit(i)) {
                    ++i;
                }
            }
            std::string number = text.substr(begin, i - begin);
            std::transform(number.begin(), number.end(), number.begin(),
                           [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
            out += number;
            last = Last::Number;
            continue;
        }
        last = c == ')' ? Last::Close : Last::Other;
        if ((c == '<' || c == '>' || c == '!' || c == ':') && next_is('=')) {
            out += static_cast<char>(c);
            out += '=';
            i += 2;
        } else if (c == '<' && next_is('>')) {
            out += "!=";
            i += 2;
        } else if (c == '=') {
            out += "==";
            i += next_is('=') ? 2 : 1;
        } else {
            out += static_cast<char>(c);
            ++i;
        }
    }
    return out;
}

// Splits the text at the semicolons outside brackets. Brackets that do not balance are left to the
// parser, which refuses them.
std::vector<std::string> split_statements(const std::string& text) {
    std::vector<std::string> statements(1);
    int depth = 0;
    for (const char c : text) {
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        }
        if (c == ';' && depth == 0) {
            statements.emplace_back();
        } else {
            statements.back() += c;
        }
    }
    return statements;
}

bool is_blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

} // namespace

double evaluate_math_expression(const std::string& expression) {
    try {
        mu::Parser parser;
        parser.ClearConst();
        parser.DefineConst("true", 1.0);
        parser.DefineConst("false", 0.0);
        parser.DefineOprt("%", fn_mod, mu::prMUL_DIV, mu::oaLEFT);
        for (const WordOperator& op : kWordOperators) {
            parser.DefineOprt(op.name, op.apply, op.precedence, mu::oaLEFT);
        }
        parser.DefineFun("floor", fn_floor);
        parser.DefineFun("ceil", fn_ceil);
        parser.DefineFun("round", fn_round);
        parser.DefineFun("roundn", fn_roundn);
        parser.DefineFun("trunc", fn_trunc);
        parser.DefineFun("frac", fn_frac);
        parser.DefineFun("pow", fn_pow);
        parser.DefineFun("hypot", fn_hypot);
        parser.DefineFun("logn", fn_logn);
        parser.DefineFun("root", fn_root);
        parser.DefineFun("log1p", fn_log1p);
        parser.DefineFun("expm1", fn_expm1);
        parser.DefineFun("sgn", fn_sgn);
        parser.DefineFun("cot", fn_cot);
        parser.DefineFun("sec", fn_sec);
        parser.DefineFun("csc", fn_csc);
        parser.DefineFun("sinc", fn_sinc);
        parser.DefineFun("deg2rad", fn_deg2rad);
        parser.DefineFun("rad2deg", fn_rad2deg);
        parser.DefineFun("erf", fn_erf);
        parser.DefineFun("erfc", fn_erfc);
        parser.DefineFun("ncdf", fn_ncdf);
        parser.DefineFun("not", fn_not);
        parser.DefineFun("clamp", fn_clamp);
        parser.DefineFun("inrange", fn_inrange);
        parser.DefineFun("if", fn_if);
        parser.DefineFun("mul", fn_mul);
        // A sequence "a; b; c" is worth its last statement; every statement must be valid, and one
        // semicolon may end the text.
        std::vector<std::string> statements = split_statements(expression);
        if (statements.size() > 1 && is_blank(statements.back())) {
            statements.pop_back();
        }
        double value = std::numeric_limits<double>::quiet_NaN();
        for (const std::string& statement : statements) {
            parser.SetExpr(prepare_expression(statement));
            value = parser.Eval();
            // The parser would take "1, 2" as two results; the language has no such form.
            if (parser.GetNumResults() != 1) {
                return std::numeric_limits<double>::quiet_NaN();
            }
        }
        return value;
    } catch (...) {
        return std::numeric_limits<double>::quiet_NaN();
    }
}

// ---- ScriptReader --------------------------------------------------------------------------------

ScriptReader::ScriptReader(const std::string& path) {
    open(path);
}

ScriptReader::~ScriptReader() {
    while (!streams.empty()) {
        if (streams.back()->is_open()) {
            streams.back()->close();
        }
        streams.pop_back();
    }
}

void ScriptReader::open(const std::string& path) {
    auto stream = std::make_shared<std::ifstream>();
    streams.push_back(stream);
    const char* refusal = open_regular_file(path, *stream);
    if (!stream->is_open()) {
        ORVIK_THROW(OrvikErrorCode::ERR_COULDNT_OPEN_STREAM,
                    refusal == nullptr ? std::string()
                                       : "The script file " + quote_word(path, 4096) +
                                             " is not a regular file but " + refusal + ".",
                    .file = kSourceFile, .className = OrvikMesh::class_name_of(*this), .function = "open",
                    .line = 34);
    }
    ++filesOpened;
    directories.push_back(get_directory_of_path(path));
    paths.push_back(path);
}

bool ScriptReader::get_next_tokens(std::vector<std::string>& tokens) {
    if (streams.empty()) {
        return false;
    }
    if (!streams.back()->is_open()) {
        ORVIK_THROW(OrvikErrorCode::ERR_STREAM_NOT_OPEN, "", .file = kSourceFile,
                    .className = OrvikMesh::class_name_of(*this), .function = "get_next_tokens", .line = 45);
    }
    for (;;) {
        if (buffer.peek() == std::char_traits<char>::eof()) {
            if (!refill_buffer()) {
                return false;
            }
        }
        std::string line;
        std::getline(buffer, line);
        tokens = split_words(line);
        preprocess_directives(tokens);
        process_math_expressions(tokens);
        process_script_cmds(tokens);
        concatenate_tokens(tokens);
        if (!ipcActive && !streams.empty() && streams.back()->eof()) {
            streams.pop_back();
            if (!directories.empty()) {
                directories.pop_back();
                paths.pop_back();
            }
        }
        if (!tokens.empty()) {
            if (recordHistory) {
                history.push_back(tokens);
            }
            if (echoFile.is_open() && echoFile.good()) {
                for (const auto& token : tokens) {
                    echoFile << token << ' ';
                }
                echoFile << '\n';
            }
            return true;
        }
    }
}

std::shared_ptr<std::ifstream> ScriptReader::get_top_stream() {
    if (streams.empty()) {
        ORVIK_THROW(OrvikErrorCode::ERR_LOGIC_GENERAL,
                    "Something tried to get access to the top stream, but the stream stack is empty.",
                    .file = kSourceFile, .className = OrvikMesh::class_name_of(*this),
                    .function = "get_top_stream", .line = 96);
    }
    return streams.back();
}

void ScriptReader::put_back_tokens(const std::vector<std::string>& tokens) {
    std::string text;
    for (const auto& token : tokens) {
        text += token;
        text += ' ';
    }
    text += '\n';
    std::string rest = unread_buffer();
    if (!rest.empty() && rest.back() != '\n') {
        rest += '\n';
    }
    buffer.str(text + rest);
    buffer.clear();
}

std::string ScriptReader::resolve_path(const std::string& name) {
    if (directories.empty()) {
        ORVIK_THROW(ERR_LOGIC_GENERAL, "A path can only be resolved while a script file is open.",
                    .className = ::OrvikMesh::class_name_of(*this));
    }
    return directories.back() + "/" + name;
}

void ScriptReader::set_record_history(bool record) {
    recordHistory = record;
}

std::vector<std::vector<std::string>> ScriptReader::get_history(unsigned n) const {
    if (n == 0 || n >= history.size()) {
        return history;
    }
    return {history.end() - static_cast<std::ptrdiff_t>(n), history.end()};
}

void ScriptReader::open_echo_file(const std::string& path) {
    if (echoFile.is_open()) {
        echoFile.close();
    }
    echoFile.clear();
    OrvikPlatform::open_output(echoFile, path, std::ios::out | std::ios::trunc);
}

void ScriptReader::add_define(const std::string& name, const std::string& value) {
    defines[name] = value;
}

void ScriptReader::set_receive_timeout(std::chrono::milliseconds timeout) {
    receiveTimeout = timeout;
    if (ipc) {
        ipc->set_receive_timeout(timeout);
    }
}

std::string ScriptReader::unread_buffer() {
    buffer.clear();
    return {std::istreambuf_iterator<char>(buffer), std::istreambuf_iterator<char>()};
}

bool ScriptReader::refill_buffer() {
    buffer.clear();
    std::string text;
    // A line longer than kMaxLineLength is dropped; its first bytes are reported once the rest of the
    // text is in the buffer, so that the lines after it are still read.
    std::string refused;
    if (ipcActive) {
        char data[kReceiveBufferSize];
        int received = 0;
        if (!receive_from_ipc(data, received)) {
            return true; // the transport ended; the buffer holds what it left, the script goes on
        }
        const std::size_t length = received > 0 ? static_cast<std::size_t>(received) : 0U;
        text.assign(data, ::strnlen(data, length));
        // A message that fills the whole buffer is a piece of a longer text; any other message ends
        // its last line.
        const bool piece = text.size() == static_cast<std::size_t>(kReceiveBufferSize);
        if (ipcDiscarding) {
            // The rest of a line that was refused: dropped up to its end.
            const std::size_t lineEnd = text.find('\n');
            text.erase(0, lineEnd == std::string::npos ? std::string::npos : lineEnd + 1);
            ipcDiscarding = piece && lineEnd == std::string::npos;
        }
        text = ipcCarry + text;
        ipcCarry.clear();
        const std::size_t firstEnd = text.find('\n');
        if (firstEnd != std::string::npos && firstEnd > kMaxLineLength) {
            refused = text.substr(0, 80);
            text.erase(0, firstEnd + 1);
        }
        if (piece) {
            // Hold the unfinished last line back for the next message.
            const std::size_t lineEnd = text.find_last_of('\n');
            const std::size_t keepFrom = lineEnd == std::string::npos ? 0 : lineEnd + 1;
            ipcCarry = text.substr(keepFrom);
            text.erase(keepFrom);
            if (ipcCarry.size() > kMaxLineLength) {
                refused = ipcCarry.substr(0, 80);
                ipcCarry.clear();
                ipcDiscarding = true;
            }
        } else if (firstEnd == std::string::npos && text.size() > kMaxLineLength) {
            refused = text.substr(0, 80);
            text.clear();
        }
    } else {
        if (streams.empty()) {
            return false;
        }
        if (!read_file_line(*streams.back(), text)) {
            refused = text.substr(0, 80);
            text.clear();
        }
    }
    buffer.str(text);
    buffer.clear();
    strip_comments();
    apply_defines();
    if (!refused.empty()) {
        ORVIK_THROW(ERR_COULD_NOT_READ_STREAM,
                    "A line " +
                        (ipcActive
                             ? std::string("received through the IPC")
                             : "of the script file " + (paths.empty() ? std::string("?") : paths.back())) +
                        " is longer than " + std::to_string(kMaxLineLength) + " bytes; it starts " +
                        quote_word(refused) + ". The line is dropped.",
                    .className = ::OrvikMesh::class_name_of(*this));
    }
    return true;
}

bool ScriptReader::receive_from_ipc(char* data, int& received) {
    char* target = data;
    int count = kReceiveBufferSize;
    try {
        received = ipc->receive(&target, &count, 0);
        return true;
    } catch (...) {
        if (ipc->at_end_of_stream()) {
            // The peer ended its stream: the end of this input, as the end of a file is.
            end_ipc();
            return false;
        }
        if (!ipc->is_initialized()) {
            // The transport is gone and can deliver nothing more: it ends here, once, and the next
            // line comes from the script files.
            end_ipc();
        }
        throw;
    }
}

bool ScriptReader::read_file_line(std::ifstream& in, std::string& text) {
    text.clear();
    if (!in.good()) {
        in.setstate(std::ios::failbit);
        return true;
    }
    using Traits = std::ifstream::traits_type;
    std::streambuf* source = in.rdbuf();
    bool extracted = false;
    bool tooLong = false;
    try {
        for (int c = source->sgetc();; c = source->snextc()) {
            if (Traits::eq_int_type(c, Traits::eof())) {
                in.setstate(extracted ? std::ios::eofbit : std::ios::eofbit | std::ios::failbit);
                break;
            }
            extracted = true;
            if (Traits::to_char_type(c) == '\n') {
                source->sbumpc();
                break;
            }
            if (text.size() < kMaxLineLength) {
                text.push_back(Traits::to_char_type(c));
            } else {
                tooLong = true; // read on to the end of the line, keeping nothing more
            }
        }
    } catch (...) {
        in.setstate(std::ios::badbit);
    }
    if (in.bad()) {
        ORVIK_THROW(OrvikErrorCode::ERR_COULD_NOT_READ_STREAM, "", .file = kSourceFile,
                    .className = OrvikMesh::class_name_of(*this), .function = "refill_buffer", .line = 160);
    }
    return !tooLong;
}

std::string ScriptReader::normalise(const std::string& text) {
    buffer.str(text);
    buffer.clear();
    strip_comments();
    apply_defines();
    return unread_buffer();
}

void ScriptReader::strip_comments() {
    const std::string text = unread_buffer();
    std::istringstream lines(text);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> kept;
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            if (strip_comment_token(word, kept)) {
                break;
            }
        }
        for (const auto& piece : kept) {
            out += piece;
            out += ' ';
        }
        out += '\n';
    }
    buffer.str(out);
    buffer.clear();
}

bool ScriptReader::strip_comment_token(const std::string& token, std::vector<std::string>& kept) {
    if (const std::size_t lineComment = token.find("//"); lineComment != std::string::npos) {
        if (lineComment > 0) {
            kept.push_back(token.substr(0, lineComment));
        }
        return true;
    }
    bool touched = false;
    if (const std::size_t open = token.find("/*"); open != std::string::npos) {
        if (open > 0) {
            kept.push_back(token.substr(0, open));
        }
        inBlockComment = true;
        touched = true;
    }
    if (inBlockComment) {
        if (const std::size_t close = token.find("*/"); close != std::string::npos) {
            if (close + 2 < token.size()) {
                kept.push_back(token.substr(close + 2));
            }
            inBlockComment = false;
            touched = true;
        }
    }
    if (!touched && !inBlockComment) {
        kept.push_back(token);
    }
    return false;
}

std::string ScriptReader::replace_define(const std::string& text) {
    // One pass from left to right over the words of the text. A word that names a definition is
    // replaced by the definition's text, which is read on in its place (so names in it are replaced
    // too) before the text after the word; a word that follows "#define" or "#undef" on its line is
    // a directive's name and stays. The work is linear in the text and in what it expands to.
    const std::size_t limit = std::max(kMaxExpandedLength, text.size());
    struct Frame {
        const std::string* text;
        std::size_t pos;
        const std::string* name; // the definition being read; null for the line itself
    };
    std::vector<Frame> frames{{&text, 0, nullptr}};
    std::unordered_set<const std::string*> open; // names of the definitions being read
    std::string out;
    out.reserve(text.size());
    std::size_t replacements = 0;
    bool directiveBefore = false; // the last word ends with "#define" or "#undef", on this line
    const auto starts = [](std::string_view word, std::string_view with) {
        return word.substr(0, with.size()) == with;
    };
    const auto ends = [](std::string_view word, std::string_view with) {
        return word.size() >= with.size() && word.substr(word.size() - with.size()) == with;
    };
    while (!frames.empty()) {
        Frame& frame = frames.back();
        const std::string& source = *frame.text;
        if (frame.pos >= source.size()) {
            if (frame.name != nullptr) {
                open.erase(frame.name);
            }
            frames.pop_back();
            continue;
        }
        const char c = source[frame.pos];
        if (is_word_gap(c)) {
            out += c;
            directiveBefore = directiveBefore && c != '\n';
            ++frame.pos;
            continue;
        }
        const std::size_t wordEnd = std::min(source.find_first_of(" \t\n", frame.pos), source.size());
        const std::string_view word(source.data() + frame.pos, wordEnd - frame.pos);
        frame.pos = wordEnd;
        // The line's last word needs a gap after it to count as a whole word.
        const bool ended = frames.size() > 1 || wordEnd < source.size();
        const bool directiveName = directiveBefore && !starts(word, "#define") && !starts(word, "#undef");
        const auto found = ended && !directiveName ? defines.find(std::string(word)) : defines.end();
        if (found == defines.end()) {
            out.append(word);
            directiveBefore = ends(word, "#define") || ends(word, "#undef");
        } else {
            if (!open.insert(&found->first).second) {
                ORVIK_THROW(ERR_INVALID_COMMAND,
                            "The definition " + quote_word(found->first) +
                                " never ends: a definition refers to itself, "
                                "directly or through others.",
                            .className = ::OrvikMesh::class_name_of(*this));
            }
            if (++replacements > kMaxExpandedLength) {
                ORVIK_THROW(ERR_INVALID_COMMAND,
                            "Definitions made more than " + std::to_string(kMaxExpandedLength) +
                                " replacements in one line.",
                            .className = ::OrvikMesh::class_name_of(*this));
            }
            frames.push_back({&found->second, 0, &found->first});
        }
        if (out.size() > limit) {
            ORVIK_THROW(ERR_INVALID_COMMAND,
                        "Definitions expanded a line beyond " + std::to_string(kMaxExpandedLength) +
                            " characters.",
                        .className = ::OrvikMesh::class_name_of(*this));
        }
    }
    return out;
}

void ScriptReader::apply_defines() {
    std::string text = unread_buffer();
    buffer.str("");
    buffer.clear();
    if (!defines.empty()) {
        text = replace_define(text);
    }
    buffer.str(text);
    buffer.clear();
}

void ScriptReader::preprocess_directives(std::vector<std::string>& tokens) {
    // The replacement text of tokens[from..]: each token and a blank, a last "\" a line break that
    // continues the definition named name on the next line.
    const auto definition_text = [this, &tokens](std::size_t from, const std::string& name) {
        std::string text;
        for (std::size_t i = from; i < tokens.size(); ++i) {
            if (i + 1 == tokens.size() && tokens[i] == "\\") {
                text += '\n';
                defineContinues = true;
                lastDefineName = name;
            } else {
                text += tokens[i];
                text += ' ';
            }
        }
        return text;
    };
    if (!tokens.empty() && equals_ignore_case(tokens[0], "#define")) {
        if (tokens.size() < 3) {
            ORVIK_THROW(OrvikErrorCode::ERR_INVALID_COMMAND,
                        "#define command used without a name and definition.", .file = kSourceFile,
                        .className = OrvikMesh::class_name_of(*this), .function = "preprocess_directives",
                        .line = 268);
        }
        const std::string name = tokens[1];
        defines[name] = definition_text(2, name);
        tokens.clear();
    } else if (defineContinues) {
        defineContinues = false;
        const std::string name = lastDefineName;
        const std::string text = definition_text(0, name);
        defines[name] += text;
        tokens.clear();
    }
    if (!tokens.empty() && equals_ignore_case(tokens[0], "#undef")) {
        if (tokens.size() != 2) {
            ORVIK_THROW(OrvikErrorCode::ERR_INVALID_COMMAND,
                        "#undef command used without the right number of tokens.", .file = kSourceFile,
                        .className = OrvikMesh::class_name_of(*this), .function = "preprocess_directives",
                        .line = 302);
        }
        defines.erase(tokens[1]);
        tokens.clear();
    }
}

void ScriptReader::process_math_expressions(std::vector<std::string>& tokens) {
    // Each expression runs from the first "<?" to the first "?>" after it, in the same word or in a
    // later one (the words between joined by single blanks), and is replaced by its value, which joins
    // the text before "<?" and the text after "?>" into one word; the search then goes on in that word.
    // A value (a number, "nan" or "inf") neither ends with "<" nor starts with "?", so no new "<?"
    // begins before the text after "?>": the word is built from the left, and the search goes on from
    // that text without copying it again. Every byte of the line is looked at a bounded number of
    // times, so the work is linear in the line (plus the evaluations).
    std::vector<std::string> out;
    out.reserve(tokens.size());
    std::size_t next = 0; // the first word not yet taken
    while (next < tokens.size()) {
        std::string rest = std::move(tokens[next++]);
        std::size_t pos = 0; // rest[pos..] is still to be searched
        std::string done;    // the finished front of the word
        for (;;) {
            const std::size_t open = rest.find("<?", pos);
            if (open == std::string::npos) {
                break;
            }
            std::string expression;
            std::string after;
            if (const std::size_t close = rest.find("?>", open + 2); close != std::string::npos) {
                expression = rest.substr(open + 2, close - open - 2);
                after = rest.substr(close + 2);
            } else {
                std::size_t last = next;
                while (last < tokens.size() && tokens[last].find("?>") == std::string::npos) {
                    ++last;
                }
                if (last == tokens.size()) {
                    ORVIK_THROW(OrvikErrorCode::ERR_INVALID_COMMAND,
                                "A math express was started but not finished.", .file = kSourceFile,
                                .className = OrvikMesh::class_name_of(*this),
                                .function = "process_math_expressions", .line = 366);
                }
                expression = rest.substr(open + 2);
                for (std::size_t j = next; j < last; ++j) {
                    expression += ' ';
                    expression += tokens[j];
                }
                const std::size_t end = tokens[last].find("?>");
                expression += ' ';
                expression.append(tokens[last], 0, end);
                after = tokens[last].substr(end + 2);
                next = last + 1;
            }
            done.append(rest, pos, open - pos);
            done += ::to_string(evaluate_math_expression(expression));
            rest = std::move(after);
            pos = 0;
        }
        if (done.empty()) {
            out.push_back(std::move(rest));
        } else {
            done.append(rest, pos, std::string::npos);
            out.push_back(std::move(done));
        }
    }
    tokens = std::move(out);
}

void ScriptReader::process_script_cmds(std::vector<std::string>& tokens) {
    const auto find_word = [&tokens](std::initializer_list<const char*> words) {
        return std::find_if(tokens.begin(), tokens.end(), [&words](const std::string& t) {
            return std::any_of(words.begin(), words.end(),
                               [&t](const char* w) { return equals_ignore_case(t, w); });
        });
    };
    if (auto it = find_word({"openfile"}); it != tokens.end()) {
        if (it + 1 == tokens.end()) {
            ORVIK_THROW(OrvikErrorCode::ERR_INVALID_COMMAND,
                        "OpenFile command used without a file name following it.", .file = kSourceFile,
                        .className = OrvikMesh::class_name_of(*this), .function = "process_script_cmds",
                        .line = 380);
        }
        const std::string name = *(it + 1);
        if (streams.size() >= kMaxOpenFiles) {
            ORVIK_THROW(ERR_INVALID_COMMAND,
                        "openfile " + quote_word(name) + " would nest more than " +
                            std::to_string(kMaxOpenFiles) + " script files; does a file open itself?",
                        .className = ::OrvikMesh::class_name_of(*this));
        }
        if (filesOpened >= kMaxFilesPerRead) {
            ORVIK_THROW(ERR_INVALID_COMMAND,
                        "openfile " + quote_word(name) + " would open more than " +
                            std::to_string(kMaxFilesPerRead) +
                            " script files in one read; does a file open itself?",
                        .className = ::OrvikMesh::class_name_of(*this));
        }
        tokens.erase(it, it + 2);
        open((directories.empty() ? std::string(".") : directories.back()) + "/" + name);
    }
    if (auto it = find_word({"opensocket"}); it != tokens.end()) {
        tokens.erase(it);
        open_socket(tokens);
    }
    if (auto it = find_word({"openpipe"}); it != tokens.end()) {
        tokens.erase(it);
        open_pipe(tokens);
    }
    if (auto it = find_word({"endsocket", "endpipe"}); it != tokens.end()) {
        tokens.erase(it);
        end_ipc();
    }
}

void ScriptReader::open_socket(std::vector<std::string>& tokens) {
    if (ipcActive) {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL,
                    "Tried to create a pipe when an IPC is currently being used.", .file = kSourceFile,
                    .className = OrvikMesh::class_name_of(*this), .function = "open_socket", .line = 435);
    }
    ipc = IPCFactory::create(IPCType::IPCWinSock);
    if (ipc) {
        ipc->set_receive_timeout(receiveTimeout);
    }
    if (!ipc) {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "Could not create ipc.", .file = kSourceFile,
                    .className = OrvikMesh::class_name_of(*this), .function = "open_socket", .line = 438);
    }
    const IPCOptions options = parse_options({"type", "ip", "port"}, tokens);
    if (const auto port = options.find("port");
        port != options.end() && !IPCWinSock::is_valid_port(port->second)) {
        ipc.reset();
        ORVIK_THROW(ERR_INVALID_COMMAND,
                    "opensocket: the port " + quote_word(port->second) +
                        " is not a number from 1 to 65535 (nor a service name).",
                    .className = ::OrvikMesh::class_name_of(*this));
    }
    ipc->initialize(nullptr, nullptr, options, 0);
    ipcActive = true;
}

void ScriptReader::open_pipe(std::vector<std::string>& tokens) {
    if (ipcActive) {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL,
                    "Tried to create a pipe when an IPC is currently being used.", .file = kSourceFile,
                    .className = OrvikMesh::class_name_of(*this), .function = "open_pipe", .line = 447);
    }
    ipc = IPCFactory::create(IPCType::IPCWinPipe);
    if (ipc) {
        ipc->set_receive_timeout(receiveTimeout);
    }
    if (!ipc) {
        ORVIK_THROW(OrvikErrorCode::ERR_GENERAL, "Could not create ipc.", .file = kSourceFile,
                    .className = OrvikMesh::class_name_of(*this), .function = "open_pipe", .line = 450);
    }
    IPCOptions options = parse_options({"type", "name"}, tokens);
    options["buffsize"] = "2056";
    ipc->initialize(nullptr, nullptr, options, 0);
    ipcActive = true;
}

IPCOptions ScriptReader::parse_options(const std::vector<std::string>& validNames,
                                       std::vector<std::string>& tokens) {
    // From the left: a valid name that is not the last word takes the word after it as its value
    // (a later pair of the same name overrides), and both words leave the list; all other words stay.
    // Taking the pairs in one pass gives what taking the first pair again and again from the front
    // would give, since the words before a taken pair are never names, in linear time.
    IPCOptions options;
    std::vector<std::string> kept;
    kept.reserve(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (i + 1 < tokens.size() &&
            std::find(validNames.begin(), validNames.end(), tokens[i]) != validNames.end()) {
            options[tokens[i]] = tokens[i + 1];
            ++i;
        } else {
            kept.push_back(std::move(tokens[i]));
        }
    }
    tokens = std::move(kept);
    return options;
}

void ScriptReader::end_ipc() {
    if (!ipc) {
        return;
    }
    ipc.reset();
    ipcActive = false;
    ipcDiscarding = false;
    if (!ipcCarry.empty()) {
        // The unfinished last line of the final message is still a line of the script.
        const std::string rest = unread_buffer();
        const std::string carry = std::move(ipcCarry);
        ipcCarry.clear();
        std::string carried;
        try {
            carried = normalise(carry);
        } catch (...) {
            buffer.str(rest);
            buffer.clear();
            throw;
        }
        buffer.str(rest + carried);
        buffer.clear();
    }
}

void ScriptReader::concatenate_tokens(std::vector<std::string>& tokens) {
    // One pass: a "+" with a word before it (the last word kept, glued or not) and a word after it
    // appends the word after to the word before. Appending grows the glued word in amortised constant
    // time per byte, so the work is linear in the line.
    std::vector<std::string> glued;
    glued.reserve(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i] == "+" && !glued.empty() && i + 1 < tokens.size()) {
            glued.back() += tokens[i + 1];
            ++i;
        } else {
            glued.push_back(std::move(tokens[i]));
        }
    }
    tokens = std::move(glued);
}
