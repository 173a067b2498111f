/*
 * A thread of the watcher's own takes SIGINT and SIGTERM with sigwait while both stay blocked, so
 * no handler ever runs in the middle of other code. The first signal is stored in signal_, Pause
 * wakes through the condition variable, and the OnInterrupt action runs. The thread then waits the
 * grace period for Finish, and otherwise ends the process itself.
 */
#include "app/interrupt_watcher.h"

#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace {

sigset_t WatchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

InterruptWatcher::InterruptWatcher(std::chrono::milliseconds grace,
                                   std::function<void()> last_resort)
    : grace_(grace), last_resort_(std::move(last_resort)) {
    const sigset_t watched = WatchedSignals();
    // Keeps the old mask for the destructor to restore; threads started after this inherit the new
    // one.
    pthread_sigmask(SIG_BLOCK, &watched, &blocked_before_);
    thread_ = std::thread([this] { Watch(); });
}

InterruptWatcher::~InterruptWatcher() {
    Finish();
    // Wakes the watcher from its wait for a signal; it sees that the run has finished.
    pthread_kill(thread_.native_handle(), SIGTERM);
    thread_.join();
    pthread_sigmask(SIG_SETMASK, &blocked_before_, nullptr);
}

void InterruptWatcher::Finish() {
    {
        const std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

void InterruptWatcher::Pause(std::chrono::milliseconds length) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, length, [this] { return interrupted(); });
}

void InterruptWatcher::OnInterrupt(std::function<void()> action) {
    const std::lock_guard lock(mutex_);
    on_interrupt_ = std::move(action);
}

void InterruptWatcher::Watch() {
    const sigset_t watched = WatchedSignals();
    int taken = 0;
    while (sigwait(&watched, &taken) != 0) {
    }
    std::function<void()> on_interrupt;
    {
        std::unique_lock lock(mutex_);
        // A signal after Finish, the destructor's own SIGTERM among them, ends the thread without
        // marking the run interrupted.
        if (finished_) return;
        signal_ = taken;
        on_interrupt = on_interrupt_;
    }
    changed_.notify_all();
    // Runs outside the lock, so the action may call back into the watcher without deadlocking.
    if (on_interrupt) on_interrupt();

    std::unique_lock lock(mutex_);
    if (changed_.wait_for(lock, grace_, [this] { return finished_; })) return;
    // The run is stuck: end the program from here, leaving nothing behind.
    if (last_resort_) last_resort_();
    const char* message = taken == SIGINT
                              ? "kestrune: interrupted (Ctrl-C) and ended at once, as the run did "
                                "not stop in time; the page was not archived.\n"
                              : "kestrune: interrupted (SIGTERM) and ended at once, as the run did "
                                "not stop in time; the page was not archived.\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, message, std::strlen(message));
    // _exit skips destructors and atexit handlers, which could wait on the stuck run; SIGINT (2),
    // for example, gives status 130.
    _exit(128 + taken);
}

const char* InterruptedMessage(int signal) {
    return signal == SIGINT ? "kestrune: interrupted (Ctrl-C); the page was not archived.\n"
                            : "kestrune: interrupted (SIGTERM); the page was not archived.\n";
}
