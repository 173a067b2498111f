// The installed `kestrune` as a person meets it: installed with `cmake --install`, started without
// arguments while a Chromium tab is in front, on an X server of the test's own, and read and
// closed from the keyboard.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/devtools/devtools_browser.h"
#include "platform/devtools/headless_chromium.h"
#include "testsupport/browser_tabs.h"
#include "testsupport/file_bytes.h"
#include "testsupport/loopback_http_server.h"
#include "testsupport/scoped_temp_dir.h"
#include "testsupport/zip_readers.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr const char* kMainDialogTitle = "Brindlewick for WinZip";

// A process the test started, its input from /dev/null and its output in a log file. Whatever
// happens to the test, the process is ended (asked, then forced) and reaped when the object goes.
class ChildProcess {
  public:
    // Starts `argv` (argv[0] searched in PATH). `passed_fd`, unless -1, becomes the child's
    // descriptor 3. started() is false when the program could not be started.
    ChildProcess(const std::vector<std::string>& argv, const fs::path& log, int passed_fd = -1)
        : log_(log) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (passed_fd >= 0) posix_spawn_file_actions_adddup2(&actions, passed_fd, 3);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        started_ = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) == 0;
        if (!started_) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return started_; }
    // Sends `signal_number` to the process while it runs.
    void Signal(int signal_number) const {
        if (pid_ > 0) kill(pid_, signal_number);
    }
    // What the process wrote so far.
    std::string Output() const { return ReadFileBytes(log_); }

    // The exit status once the process has ended, waiting up to `timeout` for that (-1 when a
    // signal ended it); nothing while it still runs.
    std::optional<int> WaitForExit(milliseconds timeout) {
        if (exit_status_) return exit_status_;
        if (pid_ <= 0) return std::nullopt;
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            int status = 0;
            const pid_t reaped = waitpid(pid_, &status, WNOHANG);
            if (reaped == pid_ || (reaped < 0 && errno != EINTR)) {
                exit_status_ = reaped == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                pid_ = -1;
                return exit_status_;
            }
            if (Clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(milliseconds(20));
        }
    }

    // Asks the process to end, and forces it after two seconds.
    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (!WaitForExit(seconds(2))) {
            kill(pid_, SIGKILL);
            WaitForExit(seconds(10));
        }
    }

  private:
    pid_t pid_ = -1;
    bool started_ = false;
    std::optional<int> exit_status_;
    fs::path log_;
};

// Runs an X client on `display`, given at most five seconds.
ProcessResult OnDisplay(const std::string& display, std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"timeout", "5", "env", "DISPLAY=" + display});
    return RunProcess(argv);
}

// An X server of the test's own (Xvfb) on a display number it picks free itself, its output
// (the server's own log) in a file.
class VirtualDisplay {
  public:
    // Starts the server and waits, twenty seconds at most, until a client can open the display;
    // display() is empty when it did not come up, and Report() tells why.
    explicit VirtualDisplay(const fs::path& log) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            problem_ = "no pipe for -displayfd";
            return;
        }
        // With -displayfd the server chooses a display no other server holds and writes its
        // number once it has set up. With -noreset it stays as it is when its last client (the
        // probe below, the program between its two runs) goes, instead of starting afresh.
        server_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24",
                                     "-nolisten", "tcp", "-noreset"},
            log, fds[1]);
        close(fds[1]);
        const auto deadline = Clock::now() + seconds(20);
        std::string number;
        while (server_->started() && Clock::now() < deadline && !number.ends_with('\n')) {
            pollfd ready{.fd = fds[0], .events = POLLIN, .revents = 0};
            if (poll(&ready, 1, 100) <= 0) continue;
            char c = 0;
            if (read(fds[0], &c, 1) != 1) break;
            number += c;
        }
        close(fds[0]);
        if (!server_->started()) {
            problem_ = "Xvfb could not be started";
            return;
        }
        if (!number.ends_with('\n')) {
            problem_ = "Xvfb wrote no display number";
            return;
        }
        const std::string display = ":" + number.substr(0, number.size() - 1);
        // The number alone did not always mean a program could connect (once, on the first run
        // on a fresh machine): a client's whole handshake shows that the server serves.
        for (;;) {
            const ProcessResult probe = OnDisplay(display, {"xdpyinfo"});
            if (probe.exit_code == 0) {
                display_ = display;
                return;
            }
            problem_ = "xdpyinfo could not open display " + display + " (exit " +
                       std::to_string(probe.exit_code) + "): " + probe.output;
            if (server_->WaitForExit(milliseconds(0)) || Clock::now() >= deadline) return;
            std::this_thread::sleep_for(milliseconds(100));
        }
    }

    const std::string& display() const { return display_; }

    // For a failure message: what went wrong in coming up, whether the server still runs, and
    // its log.
    std::string Report() {
        std::string report = "\n--- X server ---\n" + (problem_.empty() ? "" : problem_ + "\n");
        if (server_ && server_->started()) {
            const std::optional<int> status = server_->WaitForExit(milliseconds(0));
            report += status ? "Xvfb has ended, exit status " + std::to_string(*status) + "\n"
                             : "Xvfb still runs\n";
        }
        const std::string log = server_ ? server_->Output() : std::string();
        return report + "Xvfb's log:" + (log.empty() ? " (empty)\n" : "\n" + log);
    }

  private:
    std::unique_ptr<ChildProcess> server_;
    std::string display_;
    std::string problem_;  // why the display did not come up
};

// The text on the clipboard of `display` once it equals `expected`, or what it held when two
// seconds passed: the program answers the copy key in its own time.
std::string ClipboardOnceItHolds(const std::string& display, const std::string& expected) {
    const auto deadline = Clock::now() + seconds(2);
    for (;;) {
        const ProcessResult clipboard =
            OnDisplay(display, {"xclip", "-o", "-selection", "clipboard"});
        if (clipboard.output == expected || Clock::now() >= deadline) return clipboard.output;
        std::this_thread::sleep_for(milliseconds(50));
    }
}

// Every file under `folder` whose name ends in ".zip", in any case.
std::vector<fs::path> ArchivesUnder(const fs::path& folder) {
    std::vector<fs::path> archives;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string extension = entry.path().extension().string();
        for (char& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (entry.is_regular_file() && extension == ".zip") archives.push_back(entry.path());
    }
    return archives;
}

TEST(InstalledProgramTest, ShowsThePageInFrontCancelsWithEscapeOrCtrlCAndSavesWithEnter) {
    ScopedTempDir work;
    const fs::path prefix = work.path() / "prefix";
    const ProcessResult install =
        RunProcess({KESTRUNE_CMAKE, "--install", KESTRUNE_BUILD_DIR, "--prefix", prefix.string()});
    ASSERT_EQ(install.exit_code, 0) << install.output;
    for (const char* file :
         {"bin/kestrune", "lib/kestrune/libDz_Ez32.so", "share/applications/kestrune.desktop",
          "share/icons/hicolor/scalable/apps/kestrune.svg"}) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(fs::is_regular_file(prefix / file));
    }
    ASSERT_EQ(access((prefix / "bin/kestrune").c_str(), X_OK), 0);

    LoopbackHttpServer site;
    const std::string title = "Kestrel \xE2\x80\x93 Falco tinnunculus";
    site.Serve("/kestrel.html",
               {.body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
                        "</title></head><body><p>A small falcon.</p></body></html>",
                .headers = "Content-Type: text/html; charset=utf-8\r\n"});
    const std::string url = site.Url("/kestrel.html");

    Result<std::unique_ptr<HeadlessChromium>> chromium = HeadlessChromium::Start();
    ASSERT_TRUE(chromium.ok()) << chromium.status().message();
    const std::string devtools = chromium.value()->endpoint_url();
    {
        Result<std::unique_ptr<DevToolsBrowser>> browser = DevToolsBrowser::Connect(devtools);
        ASSERT_TRUE(browser.ok()) << browser.status().message();
        const Result<std::string> tab = browser.value()->OpenPage(url, seconds(15));
        ASSERT_TRUE(tab.ok()) << tab.status().message();
        const Status front = BringTabToFront(browser.value()->client(), tab.value());
        ASSERT_TRUE(front.ok()) << front.message();
    }

    VirtualDisplay x_server(work.path() / "xvfb.log");
    const std::string display = x_server.display();
    ASSERT_FALSE(display.empty()) << x_server.Report();

    // A home of its own, so that anything the program writes can be looked for.
    const fs::path home = work.path() / "home";
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    // The installed program, as the keyboard shortcut starts it. It finds its library through
    // its own run path, not the build's.
    const auto start_kestrune = [&](const std::string& log) {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{"env", "-u", "LD_LIBRARY_PATH", "-u", "WAYLAND_DISPLAY",
                                     "DISPLAY=" + display, "QT_QPA_PLATFORM=xcb",
                                     "KESTRUNE_DEVTOOLS=" + devtools, "HOME=" + home.string(),
                                     "KESTRUNE_HOME=" + (home / "kestrune").string(),
                                     "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                     "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                     "XDG_CACHE_HOME=" + (home / ".cache").string(),
                                     "XDG_STATE_HOME=" + (home / ".local/state").string(),
                                     "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
                                     (prefix / "bin/kestrune").string()},
            work.path() / log);
    };
    // The main dialog's window once it shows, with the keyboard given to it; empty when it did
    // not show.
    const auto dialog_of = [&](ChildProcess& kestrune) {
        std::string window;
        const auto deadline = Clock::now() + seconds(20);
        while (window.empty() && Clock::now() < deadline) {
            const ProcessResult found =
                OnDisplay(display, {"xdotool", "search", "--onlyvisible", "--name",
                                    std::string("^") + kMainDialogTitle + "$"});
            if (found.exit_code == 0) window = found.output.substr(0, found.output.find('\n'));
            if (window.empty() && kestrune.WaitForExit(milliseconds(100))) break;
        }
        // Without a window manager nothing promises the dialog the keyboard: the test gives it,
        // as a click would.
        if (!window.empty() &&
            OnDisplay(display, {"xdotool", "windowfocus", "--sync", window}).exit_code != 0) {
            window.clear();
        }
        return window;
    };

    {
        const std::unique_ptr<ChildProcess> kestrune = start_kestrune("kestrune.log");
        ASSERT_TRUE(kestrune->started());
        ASSERT_FALSE(dialog_of(*kestrune).empty())
            << "no window titled \"" << kMainDialogTitle << "\"\n"
            << kestrune->Output() << x_server.Report();

        // Save has the focus; the page name and the page URL follow it, copied as a user copies
        // them.
        struct Field {
            const char* name;
            std::string shown;
        };
        const Field fields[] = {{"page name", title}, {"page URL", url}};
        for (const Field& field : fields) {
            SCOPED_TRACE(field.name);
            const ProcessResult keys = OnDisplay(
                display, {"xdotool", "key", "--clearmodifiers", "Tab", "ctrl+a", "ctrl+c"});
            ASSERT_EQ(keys.exit_code, 0) << keys.output;
            EXPECT_EQ(ClipboardOnceItHolds(display, field.shown), field.shown);
        }

        const ProcessResult escape = OnDisplay(display, {"xdotool", "key", "Escape"});
        ASSERT_EQ(escape.exit_code, 0) << escape.output;
        EXPECT_EQ(kestrune->WaitForExit(seconds(10)), std::optional<int>(1)) << kestrune->Output();
        EXPECT_EQ(ArchivesUnder(home), std::vector<fs::path>{}) << "Cancel archived the page";
    }

    // Ctrl-C at the terminal it was started from ends it as Cancel does, with the status shells
    // expect of an interrupted program.
    {
        const std::unique_ptr<ChildProcess> kestrune = start_kestrune("kestrune-interrupted.log");
        ASSERT_TRUE(kestrune->started());
        ASSERT_FALSE(dialog_of(*kestrune).empty()) << kestrune->Output() << x_server.Report();
        kestrune->Signal(SIGINT);
        EXPECT_EQ(kestrune->WaitForExit(seconds(3)), std::optional<int>(130)) << kestrune->Output();
        // It ended as Cancel does, not by the last resort after the grace period.
        EXPECT_NE(kestrune->Output().find("interrupted (Ctrl-C); the page was not archived."),
                  std::string::npos)
            << kestrune->Output();
        EXPECT_EQ(ArchivesUnder(home), std::vector<fs::path>{}) << "Ctrl-C archived the page";
    }

    // Again, and Enter saves the page in front into the daily archive's INTERNET subfolder.
    const std::unique_ptr<ChildProcess> kestrune = start_kestrune("kestrune-save.log");
    ASSERT_TRUE(kestrune->started());
    ASSERT_FALSE(dialog_of(*kestrune).empty()) << kestrune->Output() << x_server.Report();
    const ProcessResult enter = OnDisplay(display, {"xdotool", "key", "Return"});
    ASSERT_EQ(enter.exit_code, 0) << enter.output;
    EXPECT_EQ(kestrune->WaitForExit(seconds(30)), std::optional<int>(0)) << kestrune->Output();
    const std::vector<fs::path> archives = ArchivesUnder(home);
    ASSERT_EQ(archives.size(), std::size_t{1}) << kestrune->Output();
    EXPECT_EQ(archives[0].parent_path(), home / "Documents" / "Daily archive" / "Internet");
    const ReaderVerdict verdict = CheckWithReaders(archives[0].string());
    ASSERT_TRUE(verdict.ok) << verdict.failures;
    std::vector<std::string> pages;
    for (const ArchiveEntry& entry : verdict.entries) {
        if (entry.name.ends_with(".htm")) pages.push_back(entry.name);
    }
    ASSERT_EQ(pages.size(), std::size_t{1});
    const std::string contents =
        ReadFileBytes(home / "Documents" / "Daily archive" / "Internet" / "INTERNET_Contents.txt");
    EXPECT_NE(contents.find(url), std::string::npos) << contents;
}

}  // namespace
