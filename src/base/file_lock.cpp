/*
 * Takes an exclusive flock() on a lock file, polling until it is free or the wait runs out. The
 * descriptor stays open in the object after a timeout, so a later Lock on the same object reuses
 * it without opening the file again.
 */
#include "base/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>

#include <thread>

FileLock::Outcome FileLock::Lock(const std::filesystem::path& path, std::chrono::milliseconds wait,
                                 std::chrono::milliseconds poll, mode_t mode) {
    // Locking again while held would fail against our own lock, so it just reports success.
    if (held_) return Outcome::kLocked;
    if (!fd_.valid()) {
        fd_.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode));
        if (!fd_.valid()) return Outcome::kNoLockFile;
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            return Outcome::kLocked;
        }
        // An interrupted attempt is retried like a busy one; any other error is final.
        if (errno != EWOULDBLOCK && errno != EINTR) return Outcome::kNoLockFile;
        // The deadline is checked after an attempt, so a zero wait still tries once.
        if (std::chrono::steady_clock::now() >= deadline) return Outcome::kTimedOut;
        // Polling keeps the wait bounded without signals; saves take milliseconds to seconds.
        std::this_thread::sleep_for(poll);
    }
}
