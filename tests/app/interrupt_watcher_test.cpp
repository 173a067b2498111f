// The interrupt watcher in a child process of the test's own: a run that unwinds in time ends
// as it chooses; a run stuck in a wait is ended by the watcher after the grace period.

#include "app/interrupt_watcher.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "testsupport/file_bytes.h"
#include "testsupport/scoped_temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kUnwound = 7;  // the child's own status when its run ended by itself

// What a child that is interrupted while it waits does, and how it ends.
struct Outcome {
    int wait_status = -1;
    std::chrono::milliseconds took{};
};

// Forks a child that makes a watcher with `grace`, whose last resort writes `marker`; sends it
// `signal_number` and waits for it. The child waits in the watcher's Pause (`stuck`: in a sleep
// the watcher cannot end) for up to a minute, then exits with kUnwound when it saw the signal.
Outcome Interrupt(int signal_number, bool stuck, const std::filesystem::path& marker) {
    int ready[2];
    if (pipe(ready) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        InterruptWatcher watcher(300ms, [&marker] { WriteFileBytes(marker, "last resort"); });
        [[maybe_unused]] const ssize_t written = write(ready[1], "r", 1);
        if (stuck) {
            std::this_thread::sleep_for(60s);
        } else {
            watcher.Pause(60s);
        }
        watcher.Finish();
        _exit(watcher.interrupted() ? kUnwound : 0);
    }
    close(ready[1]);
    char byte = 0;
    [[maybe_unused]] const ssize_t got = read(ready[0], &byte, 1);
    close(ready[0]);
    const auto sent = Clock::now();
    kill(child, signal_number);
    Outcome outcome;
    while (waitpid(child, &outcome.wait_status, 0) < 0 && errno == EINTR) {
    }
    outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
    return outcome;
}

TEST(InterruptWatcherTest, EndsARunByItselfOnlyWhenTheRunIsStuck) {
    struct Case {
        int signal_number;
        bool stuck;
        int exit_code;
        bool last_resort;
    };
    const Case cases[] = {
        // The run unwinds within the grace period and ends as it chooses.
        {SIGINT, false, kUnwound, false},
        {SIGTERM, false, kUnwound, false},
        // The run is stuck: the watcher does its last resort and ends the program.
        {SIGINT, true, 128 + SIGINT, true},
        {SIGTERM, true, 128 + SIGTERM, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.signal_number << (c.stuck ? " stuck" : ""));
        const ScopedTempDir temp;
        const Outcome outcome = Interrupt(c.signal_number, c.stuck, temp.path() / "marker");
        ASSERT_TRUE(WIFEXITED(outcome.wait_status)) << outcome.wait_status;
        EXPECT_EQ(WEXITSTATUS(outcome.wait_status), c.exit_code);
        EXPECT_LT(outcome.took, 10s);
        if (c.stuck) {
            EXPECT_GE(outcome.took, 300ms);
        }
        EXPECT_EQ(std::filesystem::exists(temp.path() / "marker"), c.last_resort);
    }
}

TEST(InterruptWatcherTest, LeavesARunThatIsNotInterruptedAlone) {
    InterruptWatcher watcher(300ms, [] { ADD_FAILURE() << "last resort without a signal"; });
    const auto start = Clock::now();
    watcher.Pause(50ms);
    EXPECT_GE(Clock::now() - start, 50ms);
    EXPECT_FALSE(watcher.interrupted());
}

}  // namespace
