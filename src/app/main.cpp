// The `kestrune` program: the real outside world handed to RunProgram.

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "app/printing_user_interface.h"
#include "app/program.h"
#include "links/resource_download.h"
#include "platform/browser.h"
#include "platform/curl/curl_http_client.h"
#include "platform/curl/curl_url_parser.h"
#include "platform/devtools/devtools_browser.h"
#include "platform/devtools/headless_chromium.h"
#include "platform/document.h"
#include "platform/system/zip_library_loader.h"

#if KESTRUNE_WITH_DIALOGS
#include <QApplication>
#include <optional>

#include "app/dialogs/dialog_instance.h"
#include "app/dialogs/main_dialog.h"
#include "app/dialogs/qt_user_interface.h"
#endif

namespace {

Result<std::unique_ptr<Browser>> ConnectToBrowser(const std::string& devtools_url) {
    Result<std::unique_ptr<DevToolsBrowser>> browser = DevToolsBrowser::Connect(devtools_url);
    if (!browser.ok()) return browser.status();
    return std::unique_ptr<Browser>(std::move(browser).value());
}

// The program's own headless Chromium with the DevTools connection to it; the browser stops when
// this goes, after the connection.
class OwnBrowser final : public Browser {
  public:
    OwnBrowser(std::unique_ptr<HeadlessChromium> chromium, std::unique_ptr<DevToolsBrowser> browser)
        : chromium_(std::move(chromium)), browser_(std::move(browser)) {}
    Result<std::vector<PageEntry>> Pages() override { return browser_->Pages(); }
    Result<PageEntry> ForegroundPage() override { return browser_->ForegroundPage(); }
    Result<std::unique_ptr<Document>> OpenDocument(const std::string& target_id) override {
        return browser_->OpenDocument(target_id);
    }

  private:
    std::unique_ptr<HeadlessChromium> chromium_;
    std::unique_ptr<DevToolsBrowser> browser_;
};

constexpr std::chrono::seconds kPageLoadTimeout{60};

Result<LaunchedPage> LaunchPage(const std::string& url) {
    Result<std::unique_ptr<HeadlessChromium>> chromium = HeadlessChromium::Start();
    if (!chromium.ok()) return chromium.status();
    Result<std::unique_ptr<DevToolsBrowser>> browser =
        DevToolsBrowser::Connect(chromium.value()->endpoint_url());
    if (!browser.ok()) return browser.status();
    Result<std::string> target = browser.value()->OpenPage(url, kPageLoadTimeout);
    if (!target.ok()) return target.status();
    return LaunchedPage{
        .browser =
            std::make_unique<OwnBrowser>(std::move(chromium).value(), std::move(browser).value()),
        .target_id = target.value(),
    };
}

std::tm Today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

void Pause(std::chrono::milliseconds length) { std::this_thread::sleep_for(length); }

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::string devtools = Environment("KESTRUNE_DEVTOOLS");
    PrintingUserInterface printing_ui(std::cerr, Pause);
    UserInterface* ui = &printing_ui;
    MainDialogRunner run_main_dialog;

#if KESTRUNE_WITH_DIALOGS
    // Only a run with the main dialog needs a display; batch runs work without one.
    const Result<CommandLine> line = ParseCommandLine(arguments, devtools);
    std::optional<QApplication> application;
    std::optional<QtUserInterface> qt_ui;
    std::optional<DialogInstance> instance;
    if (line.ok() && line.value().mode == CommandLine::Mode::kDialog) {
        if (Environment("DISPLAY").empty() && Environment("WAYLAND_DISPLAY").empty() &&
            Environment("QT_QPA_PLATFORM").empty()) {
            std::cerr << "kestrune: there is no display to show the dialog on (neither DISPLAY "
                         "nor WAYLAND_DISPLAY is set). Use --batch to archive the page in front "
                         "without it (see kestrune --help).\n";
            return 1;
        }
        application.emplace(argc, argv);
        QApplication::setApplicationName(QStringLiteral("kestrune"));
        QApplication::setDesktopFileName(QStringLiteral("kestrune"));
        // One dialog per user and display: a second press of the shortcut raises the first.
        instance.emplace(DialogInstancePath());
        switch (instance->TryClaim()) {
            case DialogInstance::Claim::kFirst:
                QObject::connect(&*instance, &DialogInstance::raiseRequested, &RaiseOpenWindows);
                break;
            case DialogInstance::Claim::kRaised:
                std::cerr << "kestrune: the dialog is already open on this display; it was "
                             "brought to the front.\n";
                return 1;
            case DialogInstance::Claim::kNotAnswering:
                std::cerr << "kestrune: another kestrune holds the dialog of this display ("
                          << DialogInstancePath().toStdString()
                          << ".lock) but does not answer; try again once it has closed.\n";
                return 1;
        }
        qt_ui.emplace();
        ui = &*qt_ui;
        run_main_dialog = [ui](const MainDialogMembers& start, const std::string& documents_folder,
                               const SaveCommand& save) {
            return RunMainDialog(*ui, start, documents_folder, save);
        };
    }
#endif

    CurlHttpClient http_client;
    HttpResourceDownloader downloader(http_client, *ui);
    const CurlUrlParser url_parser;
    DzEz32Loader zip_library;
    const ProgramServices services{
        .out = std::cout,
        .err = std::cerr,
        .ui = *ui,
        .downloader = downloader,
        .url_parser = url_parser,
        .zip_library = zip_library,
        .today = Today,
        .pause = Pause,
        .connect = ConnectToBrowser,
        .launch = LaunchPage,
        .run_main_dialog = run_main_dialog,
        .devtools_from_environment = devtools,
    };
    return RunProgram(arguments, services);
}
