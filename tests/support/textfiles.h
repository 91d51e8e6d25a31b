// Whole files as text for tests: read_text hands back a file's bytes unchanged (read in binary mode,
// so nothing is translated); a file that cannot be opened adds a failure to the running test and reads
// as "". write_text replaces a file's content with the text and throws std::runtime_error when the
// file cannot be written.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace OrvikTest {

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.is_open()) << "cannot open " << path.string();
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        throw std::runtime_error("could not write " + path.string());
    }
}

} // namespace OrvikTest
