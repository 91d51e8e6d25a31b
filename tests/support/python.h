// Running Python from tests, for checks through independent readers (VTK's own Python reader, the
// project's scripts).
//
// python3() is the interpreter: the system's /usr/bin/python3 where there is one (version-manager
// shims on the PATH can start another one, without the system's packages), else the python3 the PATH
// finds. run_python runs it with the arguments, each quoted for the shell, and returns its exit status:
// 127 when the shell cannot find the interpreter, -1 when the run ended by a signal or could not start.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace OrvikTest {

inline const std::string& python3() {
    static const std::string interpreter =
        std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    return interpreter;
}

// The text in single quotes for /bin/sh (each ' inside written as '\'').
inline std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Runs python3() with the arguments (script path first, or "-c" and a program). quiet sends the
// interpreter's standard output and standard error to /dev/null.
inline int run_python(const std::vector<std::string>& arguments, bool quiet = false) {
    std::string command = python3();
    for (const std::string& argument : arguments) {
        command += " " + shell_quoted(argument);
    }
    if (quiet) {
        command += " >/dev/null 2>&1";
    }
    const int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace OrvikTest
