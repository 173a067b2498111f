#pragma once

// An exclusive lock across processes and threads: flock() on a lock file, held while the object
// lives (closing the file releases it). The lock file is created when missing and never deleted:
// deleting it would let a waiter lock a file that is no longer the lock.

#include <sys/types.h>

#include <chrono>
#include <filesystem>

#include "base/unique_fd.h"

class FileLock {
  public:
    enum class Outcome { kLocked, kTimedOut, kNoLockFile };

    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock of the file `path`, waiting up to `wait` and looking again every `poll`.
    // kNoLockFile: the lock file could not be opened or created (no such folder, no permission).
    // kTimedOut at once when another holds it and `wait` is zero. Taking it again while held
    // just says kLocked.
    Outcome Lock(const std::filesystem::path& path, std::chrono::milliseconds wait,
                 std::chrono::milliseconds poll = std::chrono::milliseconds(20),
                 mode_t mode = 0644);

    bool held() const { return held_; }
    // The lock file's descriptor (to recognise the file among others); -1 before a Lock.
    int fd() const { return fd_.get(); }

  private:
    UniqueFd fd_;
    bool held_ = false;
};
