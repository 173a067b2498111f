#include "platform/devtools/headless_browser.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "platform/automation/browser_failures.h"
#include "platform/system/child_process.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The end of the browser's own output, shown when it fails to start.
std::string LogTail(const std::filesystem::path& log_file) {
    std::ifstream log(log_file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    constexpr std::size_t kTail = 600;
    if (text.size() > kTail) text = "..." + text.substr(text.size() - kTail);
    return text;
}

// Who a profile belongs to, in the profile: "<owner pid> <owner start time> <browser pid>". A
// profile whose owner has gone was left by a run that was killed; the next start removes it.
constexpr const char* kOwnerFile = "kestrune-owner";
// Every headless browser's profile is named "kestrune-<name>-XXXXXX".
constexpr std::string_view kProfilePrefixes[] = {"kestrune-chromium-", "kestrune-firefox-"};

struct OwnerRecord {
    pid_t owner = 0;
    std::uint64_t owner_start = 0;
    pid_t browser = 0;  // 0 before the browser started
};

// Written whole or not at all, so that a reader never sees half a record.
void WriteOwnerRecord(const std::filesystem::path& profile, pid_t browser) {
    const pid_t owner = getpid();
    WriteFileAtomically(profile / kOwnerFile,
                        std::to_string(owner) + ' ' +
                            std::to_string(ProcessStartTime(owner).value_or(0)) + ' ' +
                            std::to_string(browser) + '\n',
                        0600);
}

std::optional<OwnerRecord> ReadOwnerRecord(const std::filesystem::path& profile) {
    std::ifstream file(profile / kOwnerFile);
    OwnerRecord record;
    if (!(file >> record.owner >> record.owner_start >> record.browser) || record.owner <= 0) {
        return std::nullopt;
    }
    return record;
}

// Removes the profile folder. The browser's helpers may still be writing into it for a moment
// after it ended, and another thread may be removing it too: looks again until it is gone.
void RemoveProfileFolder(const std::filesystem::path& profile) {
    for (int attempt = 0; attempt < 25; ++attempt) {
        std::error_code error;
        std::filesystem::remove_all(profile, error);
        if (!std::filesystem::exists(profile, error) && !error) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Stops the browser of a profile that is to go, and removes the profile. `own`: the browser is
// this process's child, to be reaped here.
void RemoveProfile(const std::filesystem::path& profile, const OwnerRecord& record, bool own) {
    if (record.browser > 0 && (own || ProcessStartTime(record.browser))) {
        // Only a process that still names this profile on its command line is that browser: the
        // pid may have been taken again since. The folder's name is unique.
        std::ifstream file("/proc/" + std::to_string(record.browser) + "/cmdline");
        const std::string command_line((std::istreambuf_iterator<char>(file)),
                                       std::istreambuf_iterator<char>());
        if (command_line.find(profile.string()) != std::string::npos) {
            kill(-record.browser, SIGKILL);
            kill(record.browser, SIGKILL);
            if (own) {
                while (waitpid(record.browser, nullptr, 0) < 0 && errno == EINTR) {
                }
            } else {
                // Not ours to reap: wait until it no longer runs, briefly.
                for (int look = 0; look < 50 && ProcessStartTime(record.browser); ++look) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
        }
    }
    RemoveProfileFolder(profile);
}

// The profiles in the temporary folder with their owner records; a profile without one (just
// being made, or made by an older kestrune) is left alone.
std::vector<std::pair<std::filesystem::path, OwnerRecord>> Profiles() {
    std::vector<std::pair<std::filesystem::path, OwnerRecord>> found;
    std::error_code error;
    for (std::filesystem::directory_iterator
             entry(std::filesystem::temp_directory_path(error), error),
         end;
         !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (std::none_of(std::begin(kProfilePrefixes), std::end(kProfilePrefixes),
                         [&](std::string_view prefix) { return name.starts_with(prefix); })) {
            continue;
        }
        if (const std::optional<OwnerRecord> record = ReadOwnerRecord(entry->path())) {
            found.emplace_back(entry->path(), *record);
        }
    }
    return found;
}

}  // namespace

void HeadlessBrowser::RemoveStaleProfiles() {
    for (const auto& [profile, record] : Profiles()) {
        if (!ProcessRuns(record.owner, record.owner_start)) RemoveProfile(profile, record, false);
    }
}

void HeadlessBrowser::StopAllNow() {
    const pid_t self = getpid();
    for (const auto& [profile, record] : Profiles()) {
        if (record.owner == self) RemoveProfile(profile, record, true);
    }
}

Result<std::unique_ptr<HeadlessBrowser>> HeadlessBrowser::Start(
    const HeadlessBrowserOptions& options, std::chrono::milliseconds timeout,
    const std::function<bool()>& cancelled) {
    RemoveStaleProfiles();
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("kestrune-" + options.name + "-XXXXXX"));
    if (mkdtemp(pattern.data()) == nullptr) {
        return Status(kBrowserNotStarted, "Could not make a profile folder for the browser: " +
                                              std::string(std::strerror(errno)));
    }
    const std::filesystem::path profile = pattern;
    const std::filesystem::path log_file = profile / (options.name + ".log");
    WriteOwnerRecord(profile, 0);
    const std::vector<std::string> arguments = options.command_line(profile);
    const std::string& program = options.program;

    // Browsers keep crash reports in the user's configuration folder, a certificate store in
    // the home folder, and make a folder of their own in the temporary folder: all of them go
    // inside the profile, and with it.
    std::vector<std::string> environment;
    constexpr std::string_view kMoved[] = {
        "TMPDIR=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "HOME="};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view variable = *entry;
        if (std::none_of(std::begin(kMoved), std::end(kMoved),
                         [&](std::string_view name) { return variable.starts_with(name); })) {
            environment.emplace_back(variable);
        }
    }
    for (const char* folder : {"tmp", "config", "cache", "home"}) {
        std::error_code ignored;
        std::filesystem::create_directory(profile / folder, ignored);
    }
    environment.push_back("TMPDIR=" + (profile / "tmp").string());
    environment.push_back("XDG_CONFIG_HOME=" + (profile / "config").string());
    environment.push_back("XDG_CACHE_HOME=" + (profile / "cache").string());
    environment.push_back("HOME=" + (profile / "home").string());
    Result<pid_t> started = StartChildProcess({
        .argv = arguments,
        .output = log_file,
        // Asked to end, the browser closes its helper processes itself.
        .death_signal = SIGTERM,
        .environment = std::move(environment),
    });
    if (!started.ok()) {
        std::error_code ignored;
        std::filesystem::remove_all(profile, ignored);
        return Status(kBrowserNotStarted, started.status().message());
    }
    const pid_t pid = started.value();
    WriteOwnerRecord(profile, pid);

    // From here the object owns the process and the profile, on every path.
    std::unique_ptr<HeadlessBrowser> browser(new HeadlessBrowser(pid, profile));
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (std::optional<std::string> endpoint = options.endpoint(
                profile, log_file, std::max(left, std::chrono::milliseconds(1000)))) {
            browser->endpoint_url_ = std::move(*endpoint);
            return browser;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            browser->pid_ = -1;  // reaped: nothing left to stop
            return Status(kBrowserNotStarted,
                          "The browser " + program + " ended at start-up: " + LogTail(log_file));
        }
        if (cancelled && cancelled()) {
            return Status(kBrowserInterrupted, "The browser's start was interrupted.");
        }
        if (Clock::now() >= deadline) {
            return Status(kBrowserNotStarted, "The browser " + program + " did not " +
                                                  options.awaited +
                                                  " in time: " + LogTail(log_file));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

HeadlessBrowser::HeadlessBrowser(pid_t pid, std::filesystem::path profile)
    : pid_(pid), profile_(std::move(profile)) {}

HeadlessBrowser::~HeadlessBrowser() {
    Stop();
    RemoveProfileFolder(profile_);
}

void HeadlessBrowser::Stop() {
    if (pid_ <= 0) return;
    // Asked to end, the browser closes its helper processes itself.
    kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    bool ended = false;
    while (!ended && Clock::now() < deadline) {
        int status = 0;
        const pid_t reaped = waitpid(pid_, &status, WNOHANG);
        ended = reaped == pid_ || (reaped < 0 && errno == ECHILD);
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // Helpers that outlived it are still in its process group.
    kill(-pid_, SIGKILL);
    pid_ = -1;
}
