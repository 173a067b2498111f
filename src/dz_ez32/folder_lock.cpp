/*
 * Takes the folder's save lock by retrying a non-blocking flock on the lock file every 20 ms until
 * it succeeds or the wait runs out.
 */
#include "dz_ez32/folder_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>

#include <chrono>
#include <thread>

FolderLock::Outcome FolderLock::Lock(const std::filesystem::path& folder, int wait_seconds) {
    const std::filesystem::path path = folder / ".Dz_Ez32.lock";
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd.valid()) return Outcome::kNoLockFile;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds);
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            // Only a successful attempt keeps the descriptor; on every other return it closes
            // here, holding no lock.
            fd_ = std::move(fd);
            return Outcome::kLocked;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) return Outcome::kNoLockFile;
        // The deadline is checked after an attempt, so a wait of 0 seconds still tries once.
        if (std::chrono::steady_clock::now() >= deadline) return Outcome::kTimedOut;
        // Polling keeps the wait bounded without signals; saves take milliseconds to seconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
