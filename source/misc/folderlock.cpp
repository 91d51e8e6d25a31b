#include "source/misc/folderlock.h"

#include "common/utility/orvikexception.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OrvikMesh {

namespace {

// How often a run tries again when the lock file it locked was removed or replaced meanwhile; each
// time another run let go of the lock in between, so this is never reached in practice.
constexpr int kAttempts = 64;

// The folder as messages name it: absolute, without "." elements or a trailing separator, with its
// links resolved where it exists.
std::string shown_folder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path shown = fs::canonical(folder, error);
    if (error) {
        shown = fs::absolute(folder, error).lexically_normal();
    }
    std::string text = shown.string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

std::string reason(int error) {
    return std::strerror(error);
}

std::string kind_of(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    return "not a file";
}

// A descriptor closed on every way out of the constructor.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

FolderLock::FolderLock(const std::string& folder) : m_folder(shown_folder(folder)) {
    const std::string lockPath = m_folder + (m_folder == "/" ? "" : "/") + kFileName;
    const auto unwritable = [&](int error) {
        ORVIK_THROW(ERR_COULDNT_OPEN_STREAM,
                    "The output directory " + m_folder + " cannot be written (" + reason(error) + ").",
                    .function = "FolderLock");
    };
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) {
        unwritable(errno);
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Never through a link, never blocking on a FIFO, never handed on to a started program.
        Descriptor file(::openat(directory.get(), kFileName,
                                 O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
        if (file.get() < 0) {
            const int error = errno;
            struct stat there {};
            const bool exists = ::fstatat(directory.get(), kFileName, &there, AT_SYMLINK_NOFOLLOW) == 0;
            if (exists && S_ISLNK(there.st_mode)) {
                // A link is replaced by the lock file, not followed.
                if (::unlinkat(directory.get(), kFileName, 0) != 0 && errno != ENOENT) {
                    unwritable(errno);
                }
                continue;
            }
            if (exists && !S_ISREG(there.st_mode)) {
                ORVIK_THROW(ERR_COULDNT_OPEN_STREAM, lockPath + " is not a regular file (" +
                                                         kind_of(there.st_mode) +
                                                         "); it stands where the folder's lock file goes.");
            }
            unwritable(error);
        }
        struct stat locked {};
        if (::fstat(file.get(), &locked) != 0) {
            unwritable(errno);
        }
        if (!S_ISREG(locked.st_mode)) {
            ORVIK_THROW(ERR_COULDNT_OPEN_STREAM, lockPath + " is not a regular file (" +
                                                     kind_of(locked.st_mode) +
                                                     "); it stands where the folder's lock file goes.");
        }
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK) {
                break;
            }
            ORVIK_THROW(ERR_COULDNT_OPEN_STREAM, "The lock file " + lockPath + " of the folder " + m_folder +
                                                     " cannot be locked (" + reason(error) + ").");
        }
        // Still the file at the lock file's name? Its holder may have removed it between the open and
        // the lock: then the lock is worth nothing, and the file now there decides.
        struct stat there {};
        if (::fstatat(directory.get(), kFileName, &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            same_file(there, locked)) {
            m_directory = directory.release();
            m_file = file.release();
            return;
        }
    }
    ORVIK_THROW(ERR_COULDNT_OPEN_STREAM, "Another run is working in the folder " + m_folder +
                                             " (it holds the lock file " + lockPath +
                                             "); this run stops before it writes anything.");
}

FolderLock::~FolderLock() {
    // The file goes while the lock is still held, and only when it is still the one locked: a run that
    // opened it meanwhile finds it gone after locking and tries again.
    struct stat locked {};
    struct stat there {};
    if (::fstat(m_file, &locked) == 0 &&
        ::fstatat(m_directory, kFileName, &there, AT_SYMLINK_NOFOLLOW) == 0 && same_file(there, locked)) {
        ::unlinkat(m_directory, kFileName, 0);
    }
    ::close(m_file);
    ::close(m_directory);
}

} // namespace OrvikMesh
