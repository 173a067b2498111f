// The `kestrune` program: the real outside world handed to RunCommandLine.

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/commands.h"
#include "app/interrupt_watcher.h"
#include "app/printing_user_interface.h"
#include "app/program.h"
#include "app/save_reporting.h"
#include "links/resource_download.h"
#include "platform/curl/curl_http_client.h"
#include "platform/curl/curl_url_parser.h"
#include "platform/devtools/headless_chromium.h"
#include "platform/launch/browser_launcher.h"
#include "platform/system/zip_library_loader.h"
#include "viewer/serve_command.h"

#if KESTRUNE_WITH_DIALOGS
#include "app/desktop_side.h"
#endif

namespace {

std::tm Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

// How long an interrupted run may take to end by itself before it is ended at once.
constexpr std::chrono::milliseconds kInterruptGrace{2000};

// Blocks up to this size come from the heap and are reused once freed, not mapped and unmapped
// each time; larger ones (a page of tens of megabytes) are mapped as before.
constexpr int kReusedBlock = 64 * 1024 * 1024;
// Free memory at the heap's top up to this size is kept for the run's next texts.
constexpr int kKeptFree = 128 * 1024 * 1024;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

#if KESTRUNE_WITH_DIALOGS
// Whether the bus library has a session bus to reach: one named in the environment, the user's
// at the runtime folder, or one it starts for the X display.
bool SessionBusKnown() {
    if (!Environment("DBUS_SESSION_BUS_ADDRESS").empty() || !Environment("DISPLAY").empty()) {
        return true;
    }
    const std::string runtime = Environment("XDG_RUNTIME_DIR");
    std::error_code error;
    return !runtime.empty() &&
           std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}
#endif

// What the desktop replaces of a run's outside world when the run shows the main dialog.
struct RunFront {
    UserInterface* ui;                               // where the run's messages go
    CancellableProgress* progress_window = nullptr;  // the dialog's progress window
    MainDialogRunner run_main_dialog = {};
};

#if KESTRUNE_WITH_DIALOGS
// The dialogs and desktop notices of a run, from the desktop module, which is loaded when a run
// first needs it.
class DesktopParts {
  public:
    DesktopParts(int* argc, char** argv, InterruptWatcher& interrupt)
        : argc_(argc), argv_(argv), interrupt_(interrupt) {}
    // The watcher no longer reaches the application once it goes.
    ~DesktopParts() { interrupt_.OnInterrupt({}); }
    DesktopParts(const DesktopParts&) = delete;
    DesktopParts& operator=(const DesktopParts&) = delete;

    // Claims the main dialog of this display for the run, whose messages, progress and
    // cancelling then go through the dialogs. False, after saying why, when it cannot.
    bool StartDialogRun(RunFront& front, std::function<bool()>& stopping) {
        if (Environment("DISPLAY").empty() && Environment("WAYLAND_DISPLAY").empty() &&
            Environment("QT_QPA_PLATFORM").empty()) {
            std::cerr << "kestrune: there is no display to show the dialog on (neither DISPLAY "
                         "nor WAYLAND_DISPLAY is set). Use --batch to archive the page in front "
                         "without it (see kestrune --help).\n";
            return false;
        }
        const Result<DesktopSide*> loaded = desktop_.Side(argc_, argv_);
        if (!loaded.ok()) {
            std::cerr << "kestrune: " << loaded.status().message() << '\n';
            return false;
        }
        DesktopSide* side = loaded.value();
        const DesktopSide::DialogStart started = side->StartDialogRun();
        switch (started.claim) {
            case DesktopSide::Claim::kFirst:
                break;
            case DesktopSide::Claim::kRaised:
                std::cerr << "kestrune: the dialog is already open on this display; it was "
                             "brought to the front.\n";
                return false;
            case DesktopSide::Claim::kNotAnswering:
                std::cerr << "kestrune: another kestrune holds the dialog of this display ("
                          << started.lock_file
                          << ") but does not answer; try again once it has closed.\n";
                return false;
        }
        front.ui = &side->ui();
        front.progress_window = &side->progress_window();
        stopping = [this, side] { return interrupt_.interrupted() || side->CancelRequested(); };
        front.run_main_dialog = [side](const MainDialogMembers& start,
                                       const std::string& documents_folder,
                                       const SaveCommand& save) {
            return side->RunMainDialog(start, documents_folder, save);
        };
        // An interrupted dialog run ends as Cancel does.
        interrupt_.OnInterrupt([side] { side->CancelDialogs(); });
        return true;
    }

    // Shows `notice` on the desktop. Without a session bus there is nowhere to show it: a run
    // without a desktop (a server, a list of pages in a terminal) does not load the desktop's
    // libraries for nothing.
    void Notify(const DesktopNotice& notice) {
        if (!SessionBusKnown()) return;
        const Result<DesktopSide*> side = desktop_.Side(argc_, argv_);
        if (!side.ok()) {
            std::cerr << "kestrune: no desktop notice: " << side.status().message() << '\n';
            return;
        }
        side.value()->ShowNotice(
            notice,
            [](const std::string& address) {
                if (!OpenInDesktopBrowser(address)) {
                    std::cerr << "kestrune: xdg-open could not be started to open " << address
                              << "\n";
                }
            },
            [this] { return interrupt_.interrupted(); });
    }

  private:
    int* argc_;
    char** argv_;
    InterruptWatcher& interrupt_;
    DesktopModule desktop_;
};
#endif

}  // namespace

int main(int argc, char** argv) {
    // First, before any other thread starts: they all inherit its signal mask.
    InterruptWatcher interrupt(kInterruptGrace, HeadlessChromium::StopAllNow);
    const std::function<bool()> interrupted = [&interrupt] { return interrupt.interrupted(); };
    const auto pause = [&interrupt](std::chrono::milliseconds length) { interrupt.Pause(length); };

    // What an earlier run that was killed left behind goes now, whatever this run does.
    HeadlessChromium::RemoveStaleProfiles();

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::string devtools = Environment("KESTRUNE_DEVTOOLS");
    const CurlUrlParser url_parser;
    const Result<CommandLine> line = ParseCommandLine(arguments, devtools, url_parser);
    const bool long_running = line.ok() && CommandFor(line.value().mode).long_running;
    if (!long_running) {
        // A save reads, rewrites and packs texts as large as the page, one after another. Freed,
        // each would go back to the system and the next be faulted in page by page anew; a run
        // this short keeps them for reuse instead.
        mallopt(M_MMAP_THRESHOLD, kReusedBlock);
        mallopt(M_TRIM_THRESHOLD, kKeptFree);
    }
    PrintingUserInterface printing_ui(std::cerr, pause);
    // The browser the command line or the environment chose; empty: whichever answers.
    std::string browser;
    const auto own_browser = [&] {
        return browser == "firefox" ? FirefoxLauncher(interrupted) : ChromiumLauncher(interrupted);
    };
    RunFront front{.ui = &printing_ui};
    std::function<bool()> stopping = interrupted;
    // A build without the dialogs has no desktop notices either.
    DesktopNotifier notify;
#if KESTRUNE_WITH_DIALOGS
    DesktopParts desktop(&argc, argv, interrupt);
    // Only a run with the main dialog needs a display; batch runs work without one.
    if (line.ok() && line.value().mode == CommandLine::Mode::kDialog &&
        !desktop.StartDialogRun(front, stopping)) {
        return 1;
    }
    notify = [&desktop](const DesktopNotice& notice) { desktop.Notify(notice); };
#endif

    CurlHttpClient http_client;
    http_client.set_cancelled(stopping);
    HttpResourceDownloader downloader(http_client, *front.ui);
    DzEz32Loader zip_library;
    const ProgramServices services{
        .out = std::cout,
        .err = std::cerr,
        .ui = *front.ui,
        .downloader = downloader,
        .url_parser = url_parser,
        .zip_library = zip_library,
        .today = Today,
        .pause = pause,
        .connect =
            [&](const std::string& url) { return ConnectToUserBrowser(url, browser, stopping); },
        .launch = [&](const std::string& url) { return own_browser()->LaunchPage(url); },
        .run_main_dialog = front.run_main_dialog,
        .devtools_from_environment = devtools,
        .interrupted = interrupted,
        .notify = notify,
        .viewer_address =
            [](const std::filesystem::path& data_folder, const SavedPage& saved) {
                return RunningViewerPageUrl(data_folder, saved.archive_path, saved.page_file)
                    .value_or(std::string());
            },
        // A run bound to a key has neither; a run typed in a terminal has both.
        .in_terminal = isatty(STDIN_FILENO) == 1 || isatty(STDERR_FILENO) == 1,
        .browser_from_environment = Environment("KESTRUNE_BROWSER"),
        .use_browser = [&](const std::string& chosen) { browser = chosen; },
        .serial_fetch = Environment("KESTRUNE_SERIAL_FETCH") == "1",
        .err_is_terminal = isatty(STDERR_FILENO) == 1,
        .progress_window = front.progress_window,
        .launch_tabs = [&] { return own_browser()->StartTabs(); },
    };
    const int status = RunCommandLine(line, services);
    interrupt.Finish();
    // A run that was interrupted after its page was archived has done its work; a viewer ends so.
    if (interrupt.interrupted() && status != 0 && !long_running) {
        std::cerr << InterruptedMessage(interrupt.signal());
        return interrupt.ExitStatus();
    }
    return status;
}
