/*
 * Gathers text helpers and thin wrappers over POSIX calls, which mostly report failure by return
 * value. strtoul32 and strtoull64 differ only in the ceiling they give parse_unsigned, which reads
 * its digits through digit_value. search_file tries the name itself, then a list of directories,
 * and passes the first match through full_path_within, where the caller's buffer size can still
 * turn it into an empty result. append_shared clears a symbolic link with remove_symlink before it
 * opens the file.
 */
#include "common/platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace OrvikPlatform {

namespace {

unsigned char ascii_lower(unsigned char c) noexcept {
    // Only A to Z change, whatever the locale; bytes of multi-byte characters pass through as they
    // are.
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

bool is_c_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Value of c as a digit of any base up to 36, or 36 when it is no digit at all.
unsigned digit_value(char c) noexcept {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    if (c >= 'a' && c <= 'z') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'Z') {
        return static_cast<unsigned>(c - 'A' + 10);
    }
    // Being no smaller than any base, 36 ends the digit loop in parse_unsigned, also at the
    // terminating null.
    return 36;
}

// The absolute, lexically normalised form of p, or the empty text when it does not fit.
std::string full_path_within(const std::filesystem::path& p, std::size_t bufferSize) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(p, ec);
    if (ec) {
        return {};
    }
    std::string text = full.lexically_normal().string();
    // One byte is kept for a terminating null, so a size of 10 admits 9 characters. Zero is tested
    // first because 0 - 1 would wrap to a huge limit.
    if (bufferSize == 0 || text.size() > bufferSize - 1) {
        return {};
    }
    return text;
}

bool path_exists(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(p, ec) && !ec;
}

} // namespace

int stricmp(const char* a, const char* b) noexcept {
    const auto* pa = reinterpret_cast<const unsigned char*>(a);
    const auto* pb = reinterpret_cast<const unsigned char*>(b);
    while (true) {
        const int ca = ascii_lower(*pa);
        const int cb = ascii_lower(*pb);
        // Equal zeros mean both texts ended together. The bytes are compared unsigned, so those
        // above 127 sort after ASCII.
        if (ca != cb || ca == 0) {
            return ca - cb;
        }
        ++pa;
        ++pb;
    }
}

// maxValue must be one less than a power of two, since negation uses it as a bit mask. Text
// without digits gives 0, and reading stops at the first character that is no digit of the base.
std::uint64_t parse_unsigned(const char* text, std::uint64_t maxValue) noexcept {
    const char* p = text;
    while (is_c_space(*p)) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = (*p == '-');
        ++p;
    }
    unsigned base = 10;
    if (p[0] == '0') {
        // The prefix counts only when a hex digit follows: "0x1F" gives 31, while "0xg" is read as
        // octal 0 and stops at the x.
        if ((p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16) {
            base = 16;
            p += 2;
        } else {
            base = 8;
        }
    }
    std::uint64_t value = 0;
    bool overflow = false;
    for (unsigned d = digit_value(*p); d < base; d = digit_value(*++p)) {
        if (overflow) {
            continue;
        }
        // Tested before multiplying, so the value cannot wrap. With a ceiling of 4294967295 and
        // 429496729 read so far, a next digit of 5 fits and a 6 overflows.
        if (value > (maxValue - d) / base) {
            overflow = true;
        } else {
            value = value * base + d;
        }
    }
    // Comes before the sign, so a negative number too large for the range also gives maxValue.
    if (overflow) {
        return maxValue;
    }
    // With the 32-bit ceiling, "-1" gives 4294967295.
    if (negative) {
        // Two's complement within the range: (maxValue + 1 - value) mod (maxValue + 1).
        return (~value + 1) & maxValue;
    }
    return value;
}

std::uint32_t strtoul32(const std::string& text) noexcept {
    return static_cast<std::uint32_t>(parse_unsigned(text.c_str(), UINT32_MAX));
}

std::uint64_t strtoull64(const std::string& text) noexcept {
    return parse_unsigned(text.c_str(), UINT64_MAX);
}

std::string search_file(const std::string& name, const std::string& envVarName, std::size_t bufferSize) {
    if (name.empty() || name.find('\0') != std::string::npos) {
        return {};
    }
    const std::filesystem::path target(name);
    if (path_exists(target)) {
        // A match that does not fit the buffer ends the search with an empty result; the
        // directories are not tried.
        return full_path_within(target, bufferSize);
    }
    const char* list = envVarName.empty() ? nullptr : std::getenv(envVarName.c_str());
    if (list == nullptr) {
        return {};
    }
    const std::string dirs(list);
    std::size_t begin = 0;
    while (begin <= dirs.size()) {
        std::size_t end = dirs.find(':', begin);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        // Empty entries are skipped, not taken as the current directory: ":/a::/b" tries only /a
        // and /b.
        if (end > begin) {
            const std::filesystem::path candidate =
                std::filesystem::path(dirs.substr(begin, end - begin)) / target;
            if (path_exists(candidate)) {
                return full_path_within(candidate, bufferSize);
            }
        }
        begin = end + 1;
    }
    return {};
}

int make_dir(const std::string& path) noexcept {
    // The process's umask still narrows the mode. A path that already exists gives -1 too.
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : -1;
}

int change_dir(const std::string& path) noexcept {
    // Changes the directory of the whole process, so relative paths used by other threads move
    // with it.
    return ::chdir(path.c_str()) == 0 ? 0 : -1;
}

int remove_symlink(const std::string& path) noexcept {
    struct stat entry {};
    // lstat looks at the link itself, not its target. A missing path or an ordinary file is left
    // alone and counts as success.
    if (::lstat(path.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) {
        return 0;
    }
    // ENOENT means the link went away after the lstat, which is the result wanted.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : -1;
}

bool append_shared(const std::string& path, const std::string& text) noexcept {
    try {
        if (remove_symlink(path) != 0) {
            return false;
        }
        // O_APPEND puts each write at the file's current end, even with other writers. O_NOFOLLOW
        // makes the open fail if a link has appeared at the path since the removal.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            return false;
        }
        // Text and newline share one buffer so that they normally go out in a single write.
        std::string line = text;
        line += '\n';
        const char* data = line.data();
        std::size_t left = line.size();
        bool ok = true;
        while (left > 0) {
            const ssize_t written = ::write(fd, data, left);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                ok = false;
                break;
            }
            // A write may take only part of the data; the loop goes on with the rest.
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        // close can report a write error that came late, so its result counts as well.
        if (::close(fd) != 0) {
            ok = false;
        }
        return ok;
    } catch (...) {
        return false; // only the copy of the line can throw (allocation)
    }
}

bool stdin_is_terminal() noexcept {
    return ::isatty(STDIN_FILENO) == 1;
}

void pause_console() {
    // With input from a file or pipe there is nobody to press a key, so the run goes on.
    if (!stdin_is_terminal()) {
        return;
    }
    std::cout << "Press Enter to continue . . . " << std::flush;
    std::string ignored;
    std::getline(std::cin, ignored);
}

} // namespace OrvikPlatform
