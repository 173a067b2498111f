#pragma once

// Ctrl-C (SIGINT) and SIGTERM for the `kestrune` program. They are blocked in every thread and
// taken by a thread of the watcher's own, so that nothing is cut off in the middle: a run looks at
// interrupted() in its waits and unwinds through its owners, which stop the browser and remove
// what it made. Should a run not have ended within the grace period (stuck in a wait that cannot
// be interrupted), the watcher itself does the last resort it was given and ends the program with
// the status shells expect, 128 + the signal.

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class InterruptWatcher {
  public:
    // Blocks SIGINT and SIGTERM in the calling thread and in every thread it starts from now on,
    // then watches for them. Make it at the start of main, before any other thread starts.
    // `last_resort` runs on the watcher's thread when the grace period has passed; it must not
    // wait for the threads of the run.
    InterruptWatcher(std::chrono::milliseconds grace, std::function<void()> last_resort);
    // Finish(), then stops watching and unblocks the signals in the calling thread again.
    ~InterruptWatcher();
    InterruptWatcher(const InterruptWatcher&) = delete;
    InterruptWatcher& operator=(const InterruptWatcher&) = delete;

    // The signal that interrupted the run, or 0.
    int signal() const { return signal_.load(); }
    bool interrupted() const { return signal() != 0; }
    // 128 + the signal: what the program ends with when interrupted.
    int ExitStatus() const { return 128 + signal(); }

    // Waits `length`, or less when the run is interrupted meanwhile.
    void Pause(std::chrono::milliseconds length);
    // Says that the run has ended: the grace period no longer runs out.
    void Finish();
    // Runs `action` on the watcher's thread as soon as a signal comes (to close the dialogs, say).
    void OnInterrupt(std::function<void()> action);

  private:
    void Watch();

    const std::chrono::milliseconds grace_;
    const std::function<void()> last_resort_;
    std::atomic<int> signal_{0};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool finished_ = false;
    std::function<void()> on_interrupt_;
    sigset_t blocked_before_;
    std::thread thread_;  // last: it starts once everything above is ready
};

// The line that tells the user that the run stopped by itself after `signal`.
const char* InterruptedMessage(int signal);
