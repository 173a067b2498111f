/*
 * Tests FileLock, which lets one holder at a time lock a lock file, both between objects of one
 * process and between processes. Lock takes a path and how long to wait, and answers kLocked,
 * kTimedOut or kNoLockFile. The lock is let go when its FileLock is destroyed, while the lock file
 * itself stays.
 */
#include "base/file_lock.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "testsupport/scoped_temp_dir.h"

namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

TEST(FileLockTest, OneHolderAtATimeWithinAProcess) {
    const ScopedTempDir temp;
    const fs::path path = temp.path() / ".lock";
    // Held in an optional so another thread can destroy it with reset, which is how the lock is
    // let go.
    std::optional<FileLock> first(std::in_place);
    EXPECT_FALSE(first->held());
    EXPECT_EQ(first->fd(), -1);
    ASSERT_EQ(first->Lock(path, milliseconds(0)), FileLock::Outcome::kLocked);
    EXPECT_TRUE(first->held());
    EXPECT_GE(first->fd(), 0);
    // Asking again while held just says so.
    EXPECT_EQ(first->Lock(path, milliseconds(0)), FileLock::Outcome::kLocked);

    {
        FileLock second;
        EXPECT_EQ(second.Lock(path, milliseconds(0)), FileLock::Outcome::kTimedOut);
        const auto begun = std::chrono::steady_clock::now();
        EXPECT_EQ(second.Lock(path, milliseconds(100), milliseconds(10)),
                  FileLock::Outcome::kTimedOut);
        // With a 100 ms wait the refusal comes no sooner than 100 ms, so the whole wait is spent
        // before kTimedOut.
        EXPECT_GE(std::chrono::steady_clock::now() - begun, milliseconds(100));
        EXPECT_FALSE(second.held());
    }

    // A waiter gets the lock once the holder lets go.
    FileLock waiter;
    std::thread release([&first] {
        std::this_thread::sleep_for(milliseconds(100));
        first.reset();
    });
    // The 10000 ms wait is far longer than the 100 ms release delay, so this times out only if
    // releasing fails.
    EXPECT_EQ(waiter.Lock(path, milliseconds(10000), milliseconds(10)), FileLock::Outcome::kLocked);
    release.join();
    EXPECT_TRUE(waiter.held());
    // The lock file stays: deleting it would let a later waiter lock another file.
    EXPECT_TRUE(fs::exists(path));
}

// What a FileLock of a child process says; the child's exit status carries it.
int LockInChild(const fs::path& path, milliseconds wait) {
    // The child reports its Outcome through its exit status; _exit ends it without running the
    // copied exit handlers or flushing copied stdio buffers. -1 means no child was made or it did
    // not exit normally.
    const pid_t child = ::fork();
    if (child == 0) {
        FileLock lock;
        ::_exit(static_cast<int>(lock.Lock(path, wait, milliseconds(10))));
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(FileLockTest, OneHolderAtATimeAcrossProcesses) {
    const ScopedTempDir temp;
    const fs::path path = temp.path() / ".lock";
    {
        FileLock held;
        ASSERT_EQ(held.Lock(path, milliseconds(0)), FileLock::Outcome::kLocked);
        EXPECT_EQ(LockInChild(path, milliseconds(50)),
                  static_cast<int>(FileLock::Outcome::kTimedOut));
    }
    // Once the holder's scope has ended, a child locks at once.
    EXPECT_EQ(LockInChild(path, milliseconds(0)), static_cast<int>(FileLock::Outcome::kLocked));
    // The child's lock went with the child.
    FileLock after;
    // The child's lock ended with the child process, so the parent locks without waiting.
    EXPECT_EQ(after.Lock(path, milliseconds(0)), FileLock::Outcome::kLocked);
}

TEST(FileLockTest, ALockFileThatCannotBeMadeIsSaidSo) {
    const ScopedTempDir temp;
    FileLock lock;
    EXPECT_EQ(lock.Lock(temp.path() / "missing" / ".lock", milliseconds(1000)),
              FileLock::Outcome::kNoLockFile);
    EXPECT_FALSE(lock.held());
    EXPECT_FALSE(fs::exists(temp.path() / "missing"));
}

}  // namespace
