#include "platform/devtools/headless_chromium.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/devtools/devtools_client.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The browser writes its port here, in the profile, once its DevTools server listens.
constexpr const char* kActivePortFile = "DevToolsActivePort";
// Where the browser's own output goes, inside the profile: shown when it fails to start.
constexpr const char* kLogFile = "chromium.log";

std::string LogTail(const std::filesystem::path& profile) {
    std::ifstream log(profile / kLogFile, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    constexpr std::size_t kTail = 600;
    if (text.size() > kTail) text = "..." + text.substr(text.size() - kTail);
    return text;
}

// The port the browser wrote, or 0 while it has written none.
unsigned ActivePort(const std::filesystem::path& profile) {
    std::ifstream file(profile / kActivePortFile);
    unsigned port = 0;
    if (!(file >> port) || port == 0 || port > 65535) return 0;
    return port;
}

}  // namespace

Result<std::unique_ptr<HeadlessChromium>> HeadlessChromium::Start(
    const std::string& program, std::chrono::milliseconds timeout) {
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-chromium-XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) {
        return Status(kBrowserNotStarted, "Could not make a profile folder for the browser: " +
                                              std::string(std::strerror(errno)));
    }
    const std::filesystem::path profile = pattern;

    std::vector<std::string> arguments = {
        program,
        "--headless",
        "--disable-gpu",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--user-data-dir=" + profile.string(),
        "--disk-cache-dir=" + (profile / "cache").string(),
        "--crash-dumps-dir=" + (profile / "crashes").string(),
        // The browser picks a free port and names it in the profile: no other program can take
        // the port between our choosing it and the browser binding it.
        "--remote-debugging-port=0",
        "--remote-debugging-address=127.0.0.1",
    };
    // Chromium refuses to run as root inside its sandbox.
    if (geteuid() == 0) arguments.insert(arguments.begin() + 1, "--no-sandbox");
    arguments.push_back("about:blank");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The browser keeps crash reports in the user's configuration folder, a certificate store in
    // the home folder, and makes a folder of its own in the temporary folder: all of them go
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
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);

    const std::string log_path = (profile / kLogFile).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A process group of its own, so that its helper processes can be stopped with it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        std::error_code ignored;
        std::filesystem::remove_all(profile, ignored);
        return Status(kBrowserNotStarted, "Could not start the browser " + program + ": " +
                                              std::string(std::strerror(spawned)));
    }

    // From here the object owns the process and the profile, on every path.
    std::unique_ptr<HeadlessChromium> browser(new HeadlessChromium(pid, profile));
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (const unsigned port = ActivePort(profile); port != 0) {
            browser->endpoint_url_ = "http://127.0.0.1:" + std::to_string(port);
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (DevToolsHttpGet(browser->endpoint_url_, "/json/version",
                                std::max(left, std::chrono::milliseconds(1000)))
                    .ok()) {
                return browser;
            }
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            browser->pid_ = -1;  // reaped: nothing left to stop
            return Status(kBrowserNotStarted,
                          "The browser " + program + " ended at start-up: " + LogTail(profile));
        }
        if (Clock::now() >= deadline) {
            return Status(kBrowserNotStarted,
                          "The browser " + program +
                              " did not open its DevTools port in time: " + LogTail(profile));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

HeadlessChromium::HeadlessChromium(pid_t pid, std::filesystem::path profile)
    : pid_(pid), profile_(std::move(profile)) {}

HeadlessChromium::~HeadlessChromium() {
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(profile_, ignored);
}

void HeadlessChromium::Stop() {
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
