// `kestrune --open` interrupted while its own headless Chromium waits for a page that never
// finishes loading: by Ctrl-C, by SIGTERM and by SIGKILL. Nothing of the run may stay behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/file_bytes.h"
#include "testsupport/loopback_http_server.h"
#include "testsupport/scoped_temp_dir.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// A process as /proc shows it: the pid and its start time, so that a pid taken again by a later
// process is not mistaken for it.
struct ProcessId {
    pid_t pid = 0;
    unsigned long long start = 0;
};

struct ProcessState {
    pid_t parent = 0;
    char state = '?';
    unsigned long long start = 0;
};

std::optional<ProcessState> StateOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces; the fields after it do not.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    ProcessState state;
    std::string skipped;
    fields >> state.state >> state.parent;
    for (int field = 5; field < 22; ++field) fields >> skipped;  // fields 5..21
    fields >> state.start;
    if (!fields) return std::nullopt;
    return state;
}

// Every process below `root` in the process tree.
std::vector<ProcessId> Descendants(pid_t root) {
    std::vector<std::pair<pid_t, ProcessState>> all;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        if (const std::optional<ProcessState> state = StateOf(pid)) all.emplace_back(pid, *state);
    }
    std::vector<ProcessId> found;
    std::vector<pid_t> parents = {root};
    while (!parents.empty()) {
        const pid_t parent = parents.back();
        parents.pop_back();
        for (const auto& [pid, state] : all) {
            if (state.parent != parent) continue;
            found.push_back({pid, state.start});
            parents.push_back(pid);
        }
    }
    return found;
}

// True while the process runs (a zombie has ended).
bool Running(const ProcessId& process) {
    const std::optional<ProcessState> state = StateOf(process.pid);
    return state && state->start == process.start && state->state != 'Z';
}

std::vector<fs::path> ProfileFolders(const fs::path& temp) {
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(temp)) {
        if (entry.path().filename().string().starts_with("kestrune-chromium-")) {
            found.push_back(entry.path());
        }
    }
    return found;
}

// Starts kestrune with `arguments`, its temporary folder `temp` and its output into `output`.
pid_t StartKestrune(const std::vector<std::string>& arguments, const fs::path& temp,
                    const fs::path& output) {
    std::vector<std::string> argv = {KESTRUNE_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (std::string& argument : argv) args.push_back(argument.data());
    args.push_back(nullptr);
    const std::string temp_text = temp.string();
    const std::string output_text = output.string();
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(output_text.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        setenv("TMPDIR", temp_text.c_str(), 1);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Waits up to `limit` for `pid` to end: its wait status, or nothing when it still runs.
std::optional<int> WaitUpTo(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

// Kills and reaps a run that the test gave up on, so that it does not outlive the test.
void EndRun(pid_t pid) {
    if (WaitUpTo(pid, 0ms)) return;
    kill(pid, SIGKILL);
    WaitUpTo(pid, 10s);
}

// The processes of `processes` still running after up to `limit` (an ended process of the run
// is reaped by whoever adopted it, which takes a moment).
std::vector<pid_t> StillRunning(const std::vector<ProcessId>& processes,
                                std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        std::vector<pid_t> running;
        for (const ProcessId& process : processes) {
            if (Running(process)) running.push_back(process.pid);
        }
        if (running.empty() || Clock::now() >= deadline) return running;
        std::this_thread::sleep_for(50ms);
    }
}

// Kills, when it goes, whatever of `processes` still runs: a failing test leaves nothing running.
class LeftoverKiller {
  public:
    explicit LeftoverKiller(const std::vector<ProcessId>& processes) : processes_(processes) {}
    ~LeftoverKiller() {
        for (const ProcessId& process : processes_) {
            if (Running(process)) kill(process.pid, SIGKILL);
        }
    }
    LeftoverKiller(const LeftoverKiller&) = delete;
    LeftoverKiller& operator=(const LeftoverKiller&) = delete;

  private:
    const std::vector<ProcessId>& processes_;
};

class InterruptedRunTest : public testing::TestWithParam<int> {};

TEST_P(InterruptedRunTest, EndsPromptlyAndLeavesNothingBehind) {
    const int signal_number = GetParam();
    LoopbackHttpServer site;
    // The head of a document and then silence: the page stays loading for good.
    site.Serve("/never.htm",
               {.body = "<!DOCTYPE html><html><head><title>Never</title></head><body>",
                .headers = "Content-Type: text/html\r\n",
                .behaviour = LoopbackHttpServer::Behaviour::kStallBody});
    site.Serve("/page.htm", {.body = "<!DOCTYPE html><html><head><title>Done</title></head>"
                                     "<body>done</body></html>",
                             .headers = "Content-Type: text/html\r\n"});
    const ScopedTempDir temp;
    const fs::path output = temp.path() / "output.txt";

    const pid_t run = StartKestrune({"--open", site.Url("/never.htm")}, temp.path(), output);
    ASSERT_GT(run, 0);
    // The browser asks for the page; a moment later the run waits for it to finish loading.
    const auto asked_by = Clock::now() + 60s;
    while (site.RequestCount() == 0 && Clock::now() < asked_by && !WaitUpTo(run, 0ms)) {
        std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(500ms);
    const std::vector<ProcessId> browser = Descendants(run);
    const LeftoverKiller leftovers(browser);
    const std::vector<fs::path> profiles = ProfileFolders(temp.path());
    if (site.RequestCount() == 0 || browser.empty() || profiles.size() != 1) {
        EndRun(run);
        FAIL() << "the run did not get as far as loading the page: " << ReadFileBytes(output);
    }

    ASSERT_EQ(kill(run, signal_number), 0);
    const std::optional<int> status = WaitUpTo(run, signal_number == SIGKILL ? 10s : 3s);
    if (!status) EndRun(run);
    ASSERT_TRUE(status) << "still running 3 s after signal " << signal_number;
    if (signal_number == SIGKILL) {
        EXPECT_TRUE(WIFSIGNALED(*status));
    } else {
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + signal_number)
            << "wait status " << *status << ": " << ReadFileBytes(output);
        EXPECT_NE(ReadFileBytes(output).find("interrupted"), std::string::npos)
            << ReadFileBytes(output);
    }

    EXPECT_EQ(StillRunning(browser, 3s), std::vector<pid_t>{})
        << "processes of the run outlived it";
    if (signal_number == SIGKILL) {
        // The next run clears what the killed one could not.
        const pid_t next =
            StartKestrune({"--open", site.Url("/page.htm")}, temp.path(), temp.path() / "next.txt");
        ASSERT_GT(next, 0);
        const std::optional<int> next_status = WaitUpTo(next, 90s);
        if (!next_status) EndRun(next);
        ASSERT_TRUE(next_status && WIFEXITED(*next_status) && WEXITSTATUS(*next_status) == 0)
            << ReadFileBytes(temp.path() / "next.txt");
    }
    for (const fs::path& profile : profiles) {
        EXPECT_FALSE(fs::exists(profile)) << profile << " is left";
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedRunTest, testing::Values(SIGINT, SIGTERM, SIGKILL),
                         [](const testing::TestParamInfo<int>& signal_info) {
                             return std::string(sigabbrev_np(signal_info.param));
                         });

}  // namespace
