// FolderLock: one run per folder. The programs that write into a folder (the textile run, the one-tow
// front end, the drivers that write native sets) hold the folder's lock for as long as they work
// there, so that a second run started in the same folder refuses at once instead of removing and
// overwriting the first one's files.
//
// The lock is an exclusive flock on the hidden file ".orvik.lock" (FolderLock::kFileName) in the
// folder, created when missing. The holder removes the file when it lets go; a run that was killed
// leaves it behind, and it does no harm there: the kernel released its lock with the process, and the
// next run takes it over. A run that finds the file removed or replaced between opening and locking it
// (its holder was just letting go) opens the one now in its place and tries again, so removing the file
// never lets two runs in at once. Processes forked by the holder share its lock until they end.
#pragma once

#include <string>

namespace OrvikMesh {

class FolderLock {
public:
    // The lock file's name in the folder.
    static constexpr const char* kFileName = ".orvik.lock";

    // Takes the lock of the folder (a path; "." is the working directory) without waiting, before the
    // caller removes or writes anything there. The lock file is opened without following a symbolic
    // link (a link in its place is removed and a file made instead, the link's target is never
    // touched) and is not inherited by programs the caller starts. Throws OrvikException
    // ERR_COULDNT_OPEN_STREAM, every message naming the folder as an absolute path:
    //   "Another run is working in the folder <dir> (it holds the lock file <dir>/.orvik.lock); this
    //    run stops before it writes anything." when another process holds the lock;
    //   "The output directory <dir> cannot be written (<reason>)." when the lock file cannot be made
    //    (a read-only folder, a missing one);
    //   "<dir>/.orvik.lock is not a regular file (a directory); it stands where the folder's lock file
    //    goes." for a directory, FIFO, socket or device of that name.
    explicit FolderLock(const std::string& folder);
    // Removes the lock file (when it is still the one locked) and lets go of the lock. Never throws.
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // The folder as messages name it (absolute).
    const std::string& folder() const { return m_folder; }

private:
    std::string m_folder;
    int m_directory = -1; // the folder, opened: the lock file is reached through it, wherever it moves
    int m_file = -1;      // the locked file
};

} // namespace OrvikMesh
