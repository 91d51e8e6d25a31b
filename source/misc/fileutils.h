// Directory listing in natural order, small path and text helpers, and the append log.
//
// The program finds its tow files with get_files_with_extension(".", ".qyv", false) and processes
// them in the order of that list, so the order is total and depends only on the names (natural
// order, see naturalsort.h). All functions are free functions at global scope without state.
#pragma once

#include "source/misc/naturalsort.h"

#include <string>
#include <vector>

// The regular files (or links to regular files) directly in directory whose extension equals
// extension ignoring ASCII case, sorted by NaturalLess. The extension of a name is the text from
// its last dot to its end, dot included (".qyv" for "Tow1.qyv" and for ".qyv"; empty without a
// dot), so extension must include its dot. Each entry is the directory path joined with the name by
// '/' (fullPath true; "./Tow1.qyv" for the directory ".") or the bare name (false).
// A directory that does not exist gives an empty list. A path that exists but is not a directory,
// or a directory that cannot be read, throws OrvikMesh::OrvikException ERR_COULDNT_OPEN_STREAM
// "Could not read directory <directory> (<reason>)".
std::vector<std::string> get_files_with_extension(const std::string& directory, const std::string& extension,
                                                  bool fullPath);

// As get_files_with_extension, but an entry with the extension that is neither a regular file nor a
// link to one is refused instead of passed over: a directory, a FIFO, a socket, a device, a dangling
// link, a link that cannot be followed or a link to any of these throws ERR_COULDNT_OPEN_STREAM "The
// entry <directory>/<name> has the extension <extension> but is not a regular file (<what it is>);
// move it away or put a file in its place." (the first such name in natural order). The textile run
// lists its tow files so: a ".qyv" entry it cannot read stops it instead of leaving a tow out.
std::vector<std::string> require_files_with_extension(const std::string& directory,
                                                      const std::string& extension, bool fullPath);

// The path with its last element removed, as the file-system library reads it: "dir/sub/file"
// gives "dir/sub", "file" gives "", "/x" gives "/".
std::string get_parent_directory(const std::string& path);

// The file name without directories and without its last extension: the text after the last '/' or
// '\' up to the last dot of the whole text ("dir/Tow1.qyv" -> "Tow1", "archive.tar.gz" ->
// "archive.tar", "a.b/c" -> "c", ".hidden" -> "").
std::string get_file_base_name(const std::string& fileName);

// The maximal runs of non-white-space characters (white space: blank, \t, \n, \v, \f, \r), in order.
std::vector<std::string> split_into_words(const std::string& text);

// Appends text and "\n" to "OrvikmeshLog.txt" in the working directory (created when missing),
// opening and closing the file for this one line; other processes may append at the same time.
// Returns false, and the line is lost, when the file cannot be written.
bool append_to_log(const std::string& text);
