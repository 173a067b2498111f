#pragma once

// The exclusive lock that serialises saves into one folder, across processes and threads: an
// flock() on the hidden file ".Dz_Ez32.lock" in the folder, which is created when missing and
// never deleted (deleting it would let a waiter lock a file that is no longer the lock). The
// archive file itself cannot serve as the lock: a save may create or delete it underneath a
// waiter.

#include <filesystem>

#include "dz_ez32/unique_fd.h"

class FolderLock {
  public:
    enum class Outcome { kLocked, kTimedOut, kNoLockFile };

    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Waits up to `wait_seconds` for the lock of `folder`. kNoLockFile: the lock file could not
    // be opened or created (no such folder, no permission).
    Outcome Lock(const std::filesystem::path& folder, int wait_seconds);

    // The lock file's descriptor while locked (to recognise the file among those to archive).
    int fd() const { return fd_.get(); }

  private:
    UniqueFd fd_;  // closing it releases the lock
};
