#include "platform/system/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/unique_fd.h"

extern char** environ;

namespace {

// The parent-death signal fires when the *thread* that forked the child ends, not the process:
// forked from a short-lived thread (a worker of a parallel run, say), the child would be killed
// when that thread ends. So every child is forked from this one thread, which lives as long as
// the program. It starts at the first child, after main has set the signal mask that it inherits.
class ForkingThread {
  public:
    static ForkingThread& Get() {
        // Never destroyed: the thread waits on it until the program ends.
        static ForkingThread* const thread = new ForkingThread;
        return *thread;
    }

    // Runs `work` on the forking thread and waits for it.
    void Run(std::function<void()> work) {
        std::packaged_task<void()> task(std::move(work));
        std::future<void> done = task.get_future();
        {
            const std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
        done.get();
    }

  private:
    ForkingThread() {
        std::thread([this] { Loop(); }).detach();
    }

    [[noreturn]] void Loop() {
        for (;;) {
            std::packaged_task<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> tasks_;
};

// Between fork and exec only async-signal-safe calls: the program has other threads.
[[noreturn]] void ExecChild(pid_t parent, int death_signal, int output_fd, int input_fd,
                            int report_fd, const char* program, char* const* argv,
                            char* const* envp) {
    if (death_signal != 0) {
        prctl(PR_SET_PDEATHSIG, death_signal);
        // The parent may have ended before the line above: then no signal comes.
        if (getppid() != parent) _exit(127);
    }
    setpgid(0, 0);
    // The program blocks the signals it waits for on a thread of its own; the child must not
    // inherit that.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(input_fd, STDIN_FILENO);
    dup2(output_fd, STDOUT_FILENO);
    dup2(output_fd, STDERR_FILENO);
    execve(program, argv, envp);
    const int error = errno;
    [[maybe_unused]] const ssize_t written = write(report_fd, &error, sizeof error);
    _exit(127);
}

}  // namespace

Result<pid_t> StartChildProcess(const ChildProcessOptions& options) {
    if (options.argv.empty()) return Status(kGeneralFailure, "No program to start.");
    const auto failure = [&](int error) {
        return Status(kGeneralFailure, "Could not start the program " + options.argv.front() +
                                           ": " + std::strerror(error));
    };
    std::vector<std::string> arguments = options.argv;
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = options.environment.value_or(std::vector<std::string>());
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    char* const* const environment = options.environment ? envp.data() : environ;

    const UniqueFd output(
        open(options.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!output.valid()) return failure(errno);
    const UniqueFd input(open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!input.valid()) return failure(errno);
    // The child reports a failed exec here; a successful one closes it unwritten.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return failure(errno);
    UniqueFd report_read(report[0]);
    UniqueFd report_write(report[1]);

    const pid_t parent = getpid();
    pid_t pid = -1;
    int fork_error = 0;
    ForkingThread::Get().Run([&] {
        pid = fork();
        if (pid == 0) {
            ExecChild(parent, options.death_signal, output.get(), input.get(), report_write.get(),
                      argv[0], argv.data(), environment);
        }
        if (pid < 0) fork_error = errno;
    });
    if (pid < 0) return failure(fork_error);
    // Also here, so that the group exists before anyone signals it.
    setpgid(pid, pid);
    report_write.Close();
    int exec_error = 0;
    ssize_t got = 0;
    do {
        got = read(report_read.get(), &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof exec_error)) {
        // The child has ended; reap it.
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return failure(exec_error);
    }
    return pid;
}

std::optional<std::uint64_t> ProcessStartTime(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    // The command name in parentheses may hold anything; the fields after it are numbers.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 > text.size()) return std::nullopt;
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    fields >> state;
    // The start time is field 22; the state was field 3.
    std::string skipped;
    for (int field = 4; field < 22; ++field) fields >> skipped;
    std::uint64_t start = 0;
    if (!(fields >> start) || state == "Z" || state == "X") return std::nullopt;
    return start;
}

bool ProcessRuns(pid_t pid, std::uint64_t start) {
    const std::optional<std::uint64_t> now = ProcessStartTime(pid);
    return now && *now == start;
}
