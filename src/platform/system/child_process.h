#pragma once

// Child processes that never outlive the program: each is started so that the kernel ends it when
// the program ends, however it ends (killed with SIGKILL included).

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"

// How a child is started.
struct ChildProcessOptions {
    // The program's path first, then its arguments.
    std::vector<std::string> argv;
    // Standard output and error go to this file (created or emptied, readable by the user only);
    // standard input comes from /dev/null.
    std::filesystem::path output;
    // The signal the child gets when the program ends; SIGTERM lets it close its own helpers.
    int death_signal = 0;
    // The child's environment, as NAME=VALUE; nothing: the program's own.
    std::optional<std::vector<std::string>> environment = std::nullopt;
};

// Starts the child in a process group of its own (so that its helpers can be stopped with it and
// a Ctrl-C at the terminal reaches only the program). A failure with the reason when it could not
// be started (the program cannot be run, say).
Result<pid_t> StartChildProcess(const ChildProcessOptions& options);

// When the process `pid` started, in clock ticks since boot: with the pid it names one process
// for good, even after the pid is taken again. Nothing when no such process runs.
std::optional<std::uint64_t> ProcessStartTime(pid_t pid);

// True while the process `pid` that started at `start` runs (an ended one waiting to be reaped
// counts as gone).
bool ProcessRuns(pid_t pid, std::uint64_t start);
