// The platform layer: the few operating-system services the utilities need, in one place, with the
// results the rest of the code relies on. Everything here is POSIX underneath and keeps no state.
//
// - stricmp:        case-insensitive compare of two C strings (ASCII letters only, byte by byte).
// - parse_unsigned, strtoul32, strtoull64: base-0 unsigned parsing with saturation at the type's
//                   largest value, as the C library's strtoul/strtoull do ("C" locale).
// - search_file:    find a name in the working directory, then along a path list held in an
//                   environment variable; gives the full path when it fits a fixed buffer size.
// - make_dir, change_dir: create one directory level, change the working directory (0 on success).
// - append_shared:  append one line to a file that other processes may append to at the same time.
// - remove_symlink, open_output: what every writer does before it creates its file: a symbolic link
//                   at the file's path is replaced by the new file, never written through.
// - stdin_is_terminal, pause_console: the console pause of the command-line front end, which waits
//                   only when standard input is an interactive terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ios>
#include <string>

namespace OrvikPlatform {

// Compares a and b up to the first zero byte of either, after mapping the ASCII letters A-Z to
// a-z; all other bytes (digits, punctuation, bytes above 127) compare by their unsigned value.
// Returns a negative value, 0 or a positive value as a sorts before, equal to or after b.
// Neither pointer may be null.
int stricmp(const char* a, const char* b) noexcept;

// Base-0 parse of an unsigned number from the C string text, as strtoul/strtoull do in the "C"
// locale: leading white space (blank, \t, \n, \v, \f, \r), an optional sign, then "0x"/"0X" and a
// hexadecimal digit select base 16, a leading "0" base 8, anything else base 10. Parsing stops at
// the first character that does not fit. Text without a number gives 0. A magnitude above maxValue
// gives maxValue (whatever the sign); otherwise a leading minus negates the value modulo
// maxValue + 1. maxValue must be 2^k - 1 for some k in 1..64. Never throws.
std::uint64_t parse_unsigned(const char* text, std::uint64_t maxValue) noexcept;

// parse_unsigned with the 32-bit unsigned range: "4294967296" gives 4294967295, "-1" gives 4294967295.
std::uint32_t strtoul32(const std::string& text) noexcept;

// parse_unsigned with the 64-bit unsigned range.
std::uint64_t strtoull64(const std::string& text) noexcept;

// Looks for name first relative to the working directory, then in each directory of the
// ':'-separated list held by the environment variable envVarName (a missing variable gives an
// empty list). An existing file or directory counts. Returns the absolute, lexically normalised
// path of the first hit when it is at most bufferSize - 1 characters long, else the empty text
// (a hit too long for the buffer counts as not found). An empty name is never found.
std::string search_file(const std::string& name, const std::string& envVarName, std::size_t bufferSize = 260);

// Creates the directory path (one level; permissions 0777 less the umask). Returns 0 on success,
// -1 when it exists already, a parent is missing or creation is refused.
int make_dir(const std::string& path) noexcept;

// Makes path the working directory. Returns 0 on success, -1 otherwise (the directory is unchanged).
int change_dir(const std::string& path) noexcept;

// Appends text and "\n" to the file path (created with permissions 0666 less the umask when
// missing) in one write, with the file opened for appending only, so lines from several processes
// appending at once are not interleaved. A symbolic link at path is replaced by the file (see
// remove_symlink), never appended to. Returns true when the whole line was written.
bool append_shared(const std::string& path, const std::string& text) noexcept;

// Makes way for a new file at path: a symbolic link there (dangling or not) is removed, so that the
// file created next stands at path itself and the link's target, wherever it is, is never written.
// Anything else at path stays as it is. Returns 0 (also when nothing or no link is there), or -1 with
// errno set when the link cannot be removed.
int remove_symlink(const std::string& path) noexcept;

// Opens a file stream (std::ofstream, std::fstream) on path in the given output mode after
// remove_symlink, so that it writes the file at path and never a link's target. When a link there
// cannot be removed the stream stays closed, as after any failed open (errno tells why).
template <class FileStream>
void open_output(FileStream& stream, const std::string& path, std::ios::openmode mode) {
    if (remove_symlink(path) == 0) {
        stream.open(path, mode);
    }
}

// True when standard input is an interactive terminal.
bool stdin_is_terminal() noexcept;

// The console pause: when standard input is a terminal, prints "Press Enter to continue . . . " to
// standard output and waits for a line on standard input; otherwise returns at once, so batch runs
// and runs with redirected input never block.
void pause_console();

} // namespace OrvikPlatform
