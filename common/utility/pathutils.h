// Path and stream utilities: the directory part of a path, existence tests, creation of one
// directory level, and the opening and disposal of heap-allocated file streams.
//
// Paths are plain narrow strings handed to the operating system unchanged; both '/' and '\' count as
// directory separators when a path is split. Relative paths resolve against the working directory.
// All functions are free functions at global scope and keep no state.
#pragma once

#include <fstream>
#include <memory>
#include <string>

// The text before the last '/' or '\' of path; "." when there is none. A path whose last separator
// is its first character keeps that separator ("/x" gives "/", "\x" gives "\"), so the root stays
// the root. A trailing separator is dropped ("dir/" gives "dir").
std::string get_directory_of_path(const std::string& path);

// Closes (when open) and deletes the stream. Does nothing for null and for a stream that is the
// standard output or standard input object. A failed close is not reported. The caller's pointer
// dangles afterwards.
void close_stream(std::fstream* stream);

// True when path names something that can be opened for reading as a file: false for a missing
// path, a directory, or a file without read permission.
bool file_exists(const std::string& path);

// True when name, relative to the working directory, denotes an existing file or directory whose
// absolute path has at most 259 characters.
bool find_file(const std::string& name);

// Creates the last component of path as a directory. True when it was created; false when it
// exists already, a parent is missing or creation is refused.
bool make_directory(const std::string& path);

// A new stream on path opened for writing as text (an existing file is truncated, a missing one
// created), owned by the caller. When the file cannot be opened throws
// ERR_COULDNT_OPEN_STREAM with an empty message.
std::unique_ptr<std::ofstream> open_output_stream(const std::string& path);

// A new stream on path opened for reading in binary mode, owned by the caller. When path cannot be
// opened, or names a directory, throws ERR_COULDNT_OPEN_STREAM with an empty message.
std::unique_ptr<std::ifstream> open_input_stream(const std::string& path);
