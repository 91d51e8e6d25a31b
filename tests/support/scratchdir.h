// ScratchDir: a fresh, empty directory under the system's temporary directory for one test, removed
// with everything in it when the object dies. WorkingDirGuard: makes a directory the working
// directory and restores the previous one on destruction.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace OrvikTest {

class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvik-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed for " + pattern);
        }
        m_path = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }

    // Writes text into the file relative to the directory and returns its full path.
    std::filesystem::path write_file(const std::string& relative, const std::string& text = "") const {
        const std::filesystem::path file = m_path / relative;
        std::ofstream out(file, std::ios::binary);
        out << text;
        if (!out) {
            throw std::runtime_error("could not write " + file.string());
        }
        return file;
    }

    std::filesystem::path make_dir(const std::string& relative) const {
        const std::filesystem::path dir = m_path / relative;
        std::filesystem::create_directories(dir);
        return dir;
    }

private:
    std::filesystem::path m_path;
};

class WorkingDirGuard {
public:
    explicit WorkingDirGuard(const std::filesystem::path& dir) : m_previous(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~WorkingDirGuard() {
        std::error_code ec;
        std::filesystem::current_path(m_previous, ec);
    }
    WorkingDirGuard(const WorkingDirGuard&) = delete;
    WorkingDirGuard& operator=(const WorkingDirGuard&) = delete;

private:
    std::filesystem::path m_previous;
};

} // namespace OrvikTest
