/*
 * Starts child processes with posix_spawnp and collects their standard output and error together
 * through a pipe. On top of that, three ZIP readers run in turn on one archive. Each reader's
 * complaint is appended to one verdict, and the entry list is parsed from the Python script's
 * output.
 */
#include "testsupport/zip_readers.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>

// Passed to every child, so each one sees the test's current environment, including variables a
// ScopedEnvironment has changed.
extern char** environ;

namespace {

// Starts `argv` with its standard output and error sent to `output_fd` (-1: thrown away) and
// its standard input from /dev/null. The process id, or -1.
int Spawn(const std::vector<std::string>& argv, int output_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads its input gets end-of-file at once instead of waiting on the test's
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output_fd >= 0) {
        // Both streams go to the same descriptor, so their output interleaves in the order the
        // child wrote it.
        posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
        posix_spawn_file_actions_adddup2(&actions, output_fd, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp reports failure through its return value, not errno; any nonzero value means no
    // process was started.
    return spawned == 0 ? pid : -1;
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv) {
    ProcessResult result;
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return result;
    const int pid = Spawn(argv, pipe_fds[1]);
    ::close(pipe_fds[1]);
    if (pid < 0) {
        ::close(pipe_fds[0]);
        result.output = "cannot start " + argv[0];
        return result;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // EINTR is retried; end-of-file or any other error ends the reading.
        if (got <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_fds[0]);
    // The wait comes only after all output has been read, so a child that fills the pipe buffer is
    // never left blocked while the parent waits for it.
    result.exit_code = WaitForProcess(pid);
    return result;
}

int StartProcess(const std::vector<std::string>& argv) { return Spawn(argv, -1); }

int WaitForProcess(int pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ReaderVerdict CheckWithReaders(const std::string& archive, std::size_t expected_entries) {
    ReaderVerdict verdict;
    const ProcessResult unzip = RunProcess({"unzip", "-tq", archive});
    if (unzip.exit_code != 0) verdict.failures += "unzip -tq: " + unzip.output + "\n";
    const ProcessResult seven = RunProcess({"7z", "t", archive});
    // The exit code alone is not enough: the output must also contain "Everything is Ok" and
    // neither spelling of "Warning".
    if (seven.exit_code != 0 || seven.output.find("Everything is Ok") == std::string::npos ||
        seven.output.find("Warning") != std::string::npos ||
        seven.output.find("WARNING") != std::string::npos) {
        verdict.failures += "7z t: " + seven.output + "\n";
    }
    // The system's interpreter when there is one: it starts faster than wrappers found in PATH.
    const char* interpreter =
        ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::vector<std::string> python = {interpreter, KESTRUNE_CHECK_ZIP_SCRIPT, archive};
    // The expected count is passed as a fourth argument only when the caller gave one.
    if (expected_entries != kAnyCount) python.push_back(std::to_string(expected_entries));
    const ProcessResult check = RunProcess(python);
    if (check.exit_code != 0) {
        verdict.failures += "zipfile: " + check.output + "\n";
    } else {
        // Each line reads "name TAB method TAB hex flags". For example, "a.txt\t8\t800" gives name
        // a.txt, method 8 and flags 0x800. Lines without two tabs are skipped.
        std::istringstream lines(check.output);
        std::string line;
        while (std::getline(lines, line)) {
            const std::size_t tab1 = line.find('\t');
            const std::size_t tab2 = line.find('\t', tab1 + 1);
            if (tab1 == std::string::npos || tab2 == std::string::npos) continue;
            verdict.entries.push_back(
                {line.substr(0, tab1), std::stoi(line.substr(tab1 + 1, tab2 - tab1 - 1)),
                 static_cast<unsigned>(std::stoul(line.substr(tab2 + 1), nullptr, 16))});
        }
    }
    verdict.ok = verdict.failures.empty();
    return verdict;
}

std::vector<std::string> EntryNames(const std::vector<ArchiveEntry>& entries) {
    std::vector<std::string> names;
    for (const ArchiveEntry& entry : entries) names.push_back(entry.name);
    return names;
}
