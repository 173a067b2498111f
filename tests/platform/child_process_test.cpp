// Child processes that never outlive the program: started from a thread that ends, they live on;
// when the program is killed outright, they end with it.

#include "platform/system/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "testsupport/scoped_temp_dir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Child {
    pid_t pid = 0;
    std::uint64_t start = 0;
};

// True once the process no longer runs, waiting up to `limit` for it.
bool EndsWithin(const Child& child, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (ProcessRuns(child.pid, child.start)) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(ChildProcessTest, OutlivesTheThreadThatStartedItButNotTheProgram) {
    const ScopedTempDir temp;
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    // The program: starts a child from a thread that then ends, and waits to be killed.
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        close(report[0]);
        Child child;
        std::thread([&] {
            const Result<pid_t> started = StartChildProcess({.argv = {"/bin/sleep", "60"},
                                                             .output = temp.path() / "out",
                                                             .death_signal = SIGKILL});
            if (started.ok())
                child = {started.value(), ProcessStartTime(started.value()).value_or(0)};
        }).join();
        [[maybe_unused]] const ssize_t written = write(report[1], &child, sizeof child);
        for (;;) pause();
    }
    close(report[1]);
    Child child;
    const ssize_t got = read(report[0], &child, sizeof child);
    close(report[0]);
    const auto end_program = [&] {
        kill(program, SIGKILL);
        waitpid(program, nullptr, 0);
    };
    if (got != static_cast<ssize_t>(sizeof child) || child.pid <= 0) {
        end_program();
        FAIL() << "the child did not start";
    }

    // The thread that started it has ended; the child runs on.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(ProcessRuns(child.pid, child.start));

    end_program();
    const bool ended = EndsWithin(child, 5s);
    if (!ended) kill(child.pid, SIGKILL);
    EXPECT_TRUE(ended) << "the child outlived the program";
}

TEST(ChildProcessTest, AProgramThatCannotRunIsAClearFailure) {
    const ScopedTempDir temp;
    const Result<pid_t> started =
        StartChildProcess({.argv = {"/nonexistent/program"}, .output = temp.path() / "out"});
    ASSERT_FALSE(started.ok());
    EXPECT_NE(started.status().message().find("/nonexistent/program"), std::string::npos)
        << started.status().message();
}

}  // namespace
