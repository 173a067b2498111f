// The `kestrune` program: the real outside world handed to RunProgram.

#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/data_folder.h"
#include "app/interrupt_watcher.h"
#include "app/printing_user_interface.h"
#include "app/program.h"
#include "app/save_reporting.h"
#include "links/resource_download.h"
#include "platform/bidi/bidi_browser.h"
#include "platform/bidi/headless_firefox.h"
#include "platform/browser.h"
#include "platform/curl/curl_http_client.h"
#include "platform/curl/curl_url_parser.h"
#include "platform/devtools/devtools_browser.h"
#include "platform/devtools/headless_chromium.h"
#include "platform/document.h"
#include "platform/system/zip_library_loader.h"
#include "viewer/serve_command.h"

#if KESTRUNE_WITH_DIALOGS
#include "app/desktop_side.h"
#endif

namespace {

Result<std::unique_ptr<Browser>> ConnectToFirefox(const std::string& devtools_url,
                                                  const std::function<bool()>& cancelled) {
    Result<std::unique_ptr<BidiBrowser>> browser = BidiBrowser::Connect(devtools_url);
    if (!browser.ok()) return browser.status();
    browser.value()->client().set_cancelled(cancelled);
    return std::unique_ptr<Browser>(std::move(browser).value());
}

// The user's browser at `devtools_url`: `browser` ("chromium", "firefox"), else whichever
// answers there, Chromium's DevTools endpoint or a WebDriver BiDi one.
Result<std::unique_ptr<Browser>> ConnectToBrowser(const std::string& devtools_url,
                                                  const std::string& browser,
                                                  const std::function<bool()>& cancelled) {
    if (browser == "firefox") return ConnectToFirefox(devtools_url, cancelled);
    Result<std::unique_ptr<DevToolsBrowser>> chromium = DevToolsBrowser::Connect(devtools_url);
    if (!chromium.ok()) {
        if (browser.empty() && chromium.status().code() == kBrowserNoDevTools) {
            Result<std::unique_ptr<Browser>> firefox = ConnectToFirefox(devtools_url, cancelled);
            if (firefox.ok()) return firefox;
        }
        return chromium.status();
    }
    chromium.value()->client().set_cancelled(cancelled);
    return std::unique_ptr<Browser>(std::move(chromium).value());
}

// A headless browser of the program's own (`Process`: HeadlessChromium, HeadlessFirefox) with the
// connection to it; the browser stops when this goes, after the connection.
template <typename Process>
class OwnBrowser final : public Browser {
  public:
    OwnBrowser(std::unique_ptr<Process> process, std::unique_ptr<Browser> browser)
        : process_(std::move(process)), browser_(std::move(browser)) {}
    Result<std::vector<PageEntry>> Pages() override { return browser_->Pages(); }
    Result<PageEntry> ForegroundPage() override { return browser_->ForegroundPage(); }
    Result<std::unique_ptr<Document>> OpenDocument(const std::string& target_id) override {
        return browser_->OpenDocument(target_id);
    }

  private:
    std::unique_ptr<Process> process_;
    std::unique_ptr<Browser> browser_;
};

constexpr std::chrono::seconds kPageLoadTimeout{60};

// Starts `program` as a headless `Process`, connects to it as a `Connected` browser
// (DevToolsBrowser, BidiBrowser) and loads `url` in it.
template <typename Process, typename Connected>
Result<LaunchedPage> LaunchPageIn(const std::string& program, const std::string& url,
                                  const std::function<bool()>& cancelled) {
    Result<std::unique_ptr<Process>> process =
        Process::Start(program, std::chrono::seconds(30), cancelled);
    if (!process.ok()) return process.status();
    Result<std::unique_ptr<Connected>> browser =
        Connected::Connect(process.value()->endpoint_url());
    if (!browser.ok()) return browser.status();
    browser.value()->client().set_cancelled(cancelled);
    Result<std::string> target = browser.value()->OpenPage(url, kPageLoadTimeout);
    if (!target.ok()) return target.status();
    return LaunchedPage{
        .browser = std::make_unique<OwnBrowser<Process>>(std::move(process).value(),
                                                         std::move(browser).value()),
        .target_id = target.value(),
    };
}

Result<LaunchedPage> LaunchPage(const std::string& url, const std::function<bool()>& cancelled) {
    return LaunchPageIn<HeadlessChromium, DevToolsBrowser>(kChromiumProgram, url, cancelled);
}

Result<LaunchedPage> LaunchFirefoxPage(const std::string& url,
                                       const std::function<bool()>& cancelled) {
    return LaunchPageIn<HeadlessFirefox, BidiBrowser>(kFirefoxProgram, url, cancelled);
}

// A tab of the program's own Chromium over a DevTools connection of its own; the tab closes, then
// the connection, when this goes.
class ChromiumTab final : public Browser {
  public:
    ChromiumTab(std::unique_ptr<DevToolsBrowser> browser, std::string target_id)
        : browser_(std::move(browser)), target_id_(std::move(target_id)) {}
    ~ChromiumTab() override { (void)browser_->CloseTab(target_id_); }
    ChromiumTab(const ChromiumTab&) = delete;
    ChromiumTab& operator=(const ChromiumTab&) = delete;
    Result<std::vector<PageEntry>> Pages() override { return browser_->Pages(); }
    Result<PageEntry> ForegroundPage() override { return browser_->ForegroundPage(); }
    Result<std::unique_ptr<Document>> OpenDocument(const std::string& target_id) override {
        return browser_->OpenDocument(target_id);
    }

  private:
    std::unique_ptr<DevToolsBrowser> browser_;
    std::string target_id_;
};

// One headless Chromium for a list of pages. Each tab gets a DevTools connection of its own: a
// connection serves one thread (its client is single-threaded), and the browser takes many.
class ChromiumTabs final : public PageTabs {
  public:
    static Result<std::unique_ptr<PageTabs>> Start(const std::function<bool()>& cancelled) {
        Result<std::unique_ptr<HeadlessChromium>> process =
            HeadlessChromium::Start(kChromiumProgram, std::chrono::seconds(30), cancelled);
        if (!process.ok()) return process.status();
        return std::unique_ptr<PageTabs>(new ChromiumTabs(std::move(process).value(), cancelled));
    }

    Result<LaunchedPage> OpenTab(const std::string& url) override {
        Result<std::unique_ptr<DevToolsBrowser>> connected =
            DevToolsBrowser::Connect(process_->endpoint_url());
        if (!connected.ok()) return connected.status();
        std::unique_ptr<DevToolsBrowser> browser = std::move(connected).value();
        browser->client().set_cancelled(cancelled_);
        std::string tab;
        const Result<std::string> target = browser->OpenPage(url, kPageLoadTimeout, &tab);
        if (!target.ok()) {
            // A page that failed leaves no tab behind.
            if (!tab.empty()) (void)browser->CloseTab(tab);
            return target.status();
        }
        return LaunchedPage{.browser = std::make_unique<ChromiumTab>(std::move(browser), tab),
                            .target_id = tab};
    }

  private:
    ChromiumTabs(std::unique_ptr<HeadlessChromium> process, std::function<bool()> cancelled)
        : process_(std::move(process)), cancelled_(std::move(cancelled)) {}

    std::unique_ptr<HeadlessChromium> process_;
    std::function<bool()> cancelled_;
};

// A tab of the program's own Firefox; the tab closes when this goes, and then the next page may
// use the browser's one session.
class FirefoxTab final : public Browser {
  public:
    FirefoxTab(std::unique_lock<std::mutex> turn, BidiBrowser& browser, std::string context)
        : turn_(std::move(turn)), browser_(browser), context_(std::move(context)) {}
    ~FirefoxTab() override {
        (void)browser_.client().Call("browsingContext.close", {{"context", context_}});
    }
    FirefoxTab(const FirefoxTab&) = delete;
    FirefoxTab& operator=(const FirefoxTab&) = delete;
    Result<std::vector<PageEntry>> Pages() override { return browser_.Pages(); }
    Result<PageEntry> ForegroundPage() override { return browser_.ForegroundPage(); }
    Result<std::unique_ptr<Document>> OpenDocument(const std::string& target_id) override {
        return browser_.OpenDocument(target_id);
    }

  private:
    std::unique_lock<std::mutex> turn_;
    BidiBrowser& browser_;
    std::string context_;
};

// One headless Firefox for a list of pages. Firefox takes one WebDriver BiDi session at a time,
// and a session serves one thread: its pages load one after another, whatever --jobs says.
class FirefoxTabs final : public PageTabs {
  public:
    static Result<std::unique_ptr<PageTabs>> Start(const std::function<bool()>& cancelled) {
        Result<std::unique_ptr<HeadlessFirefox>> process =
            HeadlessFirefox::Start(kFirefoxProgram, std::chrono::seconds(30), cancelled);
        if (!process.ok()) return process.status();
        Result<std::unique_ptr<BidiBrowser>> browser =
            BidiBrowser::Connect(process.value()->endpoint_url());
        if (!browser.ok()) return browser.status();
        browser.value()->client().set_cancelled(cancelled);
        return std::unique_ptr<PageTabs>(
            new FirefoxTabs(std::move(process).value(), std::move(browser).value()));
    }

    Result<LaunchedPage> OpenTab(const std::string& url) override {
        std::unique_lock turn(turn_);
        const Result<std::string> target = browser_->OpenPage(url, kPageLoadTimeout);
        if (!target.ok()) return target.status();
        return LaunchedPage{
            .browser = std::make_unique<FirefoxTab>(std::move(turn), *browser_, target.value()),
            .target_id = target.value()};
    }
    unsigned MostTabs() const override { return 1; }

  private:
    FirefoxTabs(std::unique_ptr<HeadlessFirefox> process, std::unique_ptr<BidiBrowser> browser)
        : process_(std::move(process)), browser_(std::move(browser)) {}

    std::unique_ptr<HeadlessFirefox> process_;
    std::unique_ptr<BidiBrowser> browser_;  // goes before the browser stops
    std::mutex turn_;                       // held by the one tab open
};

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

}  // namespace

int main(int argc, char** argv) {
    // First, before any other thread starts: they all inherit its signal mask.
    InterruptWatcher interrupt(kInterruptGrace, HeadlessChromium::StopAllNow);
    const std::function<bool()> interrupted = [&interrupt] { return interrupt.interrupted(); };
    const auto pause = [&interrupt](std::chrono::milliseconds length) { interrupt.Pause(length); };

    // What an earlier run that was killed left behind goes now, whatever this run does.
    HeadlessChromium::RemoveStaleProfiles();

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // `kestrune serve` runs the archive viewer until it is interrupted.
    if (!arguments.empty() && arguments.front() == "serve") {
        const Result<ServeOptions> options =
            ParseServeArguments({arguments.begin() + 1, arguments.end()});
        if (!options.ok()) {
            std::cerr << "kestrune: " << options.status().message()
                      << "\nTry 'kestrune serve --help' for more information.\n";
            return 1;
        }
        std::string data_folder;
        if (!options.value().help) {
            const Result<std::string> entered = EnterDataFolder();
            if (!entered.ok()) {
                std::cerr << "kestrune: " << entered.status().message() << '\n';
                return 1;
            }
            data_folder = entered.value();
        }
        const int status =
            RunServe(options.value(), data_folder, std::cout, std::cerr, interrupted);
        interrupt.Finish();
        return status;
    }
    // A save reads, rewrites and packs texts as large as the page, one after another. Freed, each
    // would go back to the system and the next be faulted in page by page anew; a run this short
    // keeps them for reuse instead.
    mallopt(M_MMAP_THRESHOLD, kReusedBlock);
    mallopt(M_TRIM_THRESHOLD, kKeptFree);
    const std::string devtools = Environment("KESTRUNE_DEVTOOLS");
    PrintingUserInterface printing_ui(std::cerr, pause);
    UserInterface* ui = &printing_ui;
    MainDialogRunner run_main_dialog;
    // A build without the dialogs has no desktop notices either.
    DesktopNotifier notify;
    // The dialog's progress window, whose Cancel stops a save as an interrupt does (the transfers
    // and the browser's answers waited for included) while the run goes on.
    CancellableProgress* progress_window = nullptr;
    std::function<bool()> stopping = interrupted;

#if KESTRUNE_WITH_DIALOGS
    // Only a run with the main dialog needs a display; batch runs work without one.
    const Result<CommandLine> line = ParseCommandLine(arguments, devtools, CurlUrlParser());
    DesktopModule desktop;
    if (line.ok() && line.value().mode == CommandLine::Mode::kDialog) {
        if (Environment("DISPLAY").empty() && Environment("WAYLAND_DISPLAY").empty() &&
            Environment("QT_QPA_PLATFORM").empty()) {
            std::cerr << "kestrune: there is no display to show the dialog on (neither DISPLAY "
                         "nor WAYLAND_DISPLAY is set). Use --batch to archive the page in front "
                         "without it (see kestrune --help).\n";
            return 1;
        }
        const Result<DesktopSide*> loaded = desktop.Side(&argc, argv);
        if (!loaded.ok()) {
            std::cerr << "kestrune: " << loaded.status().message() << '\n';
            return 1;
        }
        DesktopSide* side = loaded.value();
        const DesktopSide::DialogStart started = side->StartDialogRun();
        switch (started.claim) {
            case DesktopSide::Claim::kFirst:
                break;
            case DesktopSide::Claim::kRaised:
                std::cerr << "kestrune: the dialog is already open on this display; it was "
                             "brought to the front.\n";
                return 1;
            case DesktopSide::Claim::kNotAnswering:
                std::cerr << "kestrune: another kestrune holds the dialog of this display ("
                          << started.lock_file
                          << ") but does not answer; try again once it has closed.\n";
                return 1;
        }
        ui = &side->ui();
        progress_window = &side->progress_window();
        stopping = [&interrupt, side] {
            return interrupt.interrupted() || side->CancelRequested();
        };
        run_main_dialog = [side](const MainDialogMembers& start,
                                 const std::string& documents_folder, const SaveCommand& save) {
            return side->RunMainDialog(start, documents_folder, save);
        };
        // An interrupted dialog run ends as Cancel does.
        interrupt.OnInterrupt([side] { side->CancelDialogs(); });
    }
    notify = [&](const DesktopNotice& notice) {
        // Without a session bus there is nowhere to show it: a run without a desktop (a server, a
        // list of pages in a terminal) does not load the desktop's libraries for nothing.
        if (!SessionBusKnown()) return;
        const Result<DesktopSide*> side = desktop.Side(&argc, argv);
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
            interrupted);
    };
    // The watcher no longer reaches the application once it goes.
    const std::unique_ptr<InterruptWatcher, void (*)(InterruptWatcher*)> forget_dialogs(
        &interrupt, [](InterruptWatcher* watcher) { watcher->OnInterrupt({}); });
#endif

    CurlHttpClient http_client;
    http_client.set_cancelled(stopping);
    HttpResourceDownloader downloader(http_client, *ui);
    const CurlUrlParser url_parser;
    DzEz32Loader zip_library;
    // The browser the command line or the environment chose; empty: whichever answers.
    std::string browser;
    const ProgramServices services{
        .out = std::cout,
        .err = std::cerr,
        .ui = *ui,
        .downloader = downloader,
        .url_parser = url_parser,
        .zip_library = zip_library,
        .today = Today,
        .pause = pause,
        .connect = [&](const std::string& url) { return ConnectToBrowser(url, browser, stopping); },
        .launch =
            [&](const std::string& url) {
                return browser == "firefox" ? LaunchFirefoxPage(url, interrupted)
                                            : LaunchPage(url, interrupted);
            },
        .run_main_dialog = run_main_dialog,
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
        .progress_window = progress_window,
        .launch_tabs =
            [&] {
                return browser == "firefox" ? FirefoxTabs::Start(interrupted)
                                            : ChromiumTabs::Start(interrupted);
            },
    };
    const int status = RunProgram(arguments, services);
    interrupt.Finish();
    // A run that was interrupted after its page was archived has done its work.
    if (interrupt.interrupted() && status != 0) {
        std::cerr << InterruptedMessage(interrupt.signal());
        return interrupt.ExitStatus();
    }
    return status;
}
