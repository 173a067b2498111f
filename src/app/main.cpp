// The `kestrune` program: the real outside world handed to RunProgram.

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/printing_user_interface.h"
#include "app/program.h"
#include "links/resource_download.h"
#include "platform/browser.h"
#include "platform/curl_http_client.h"
#include "platform/devtools_browser.h"
#include "platform/document.h"
#include "platform/headless_chromium.h"
#include "platform/zip_library.h"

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

}  // namespace

int main(int argc, char** argv) {
    PrintingUserInterface ui(std::cerr, Pause);
    CurlHttpClient http_client;
    HttpResourceDownloader downloader(http_client, ui);
    DzEz32Loader zip_library;
    const char* devtools = std::getenv("KESTRUNE_DEVTOOLS");
    const ProgramServices services{
        .out = std::cout,
        .err = std::cerr,
        .ui = ui,
        .downloader = downloader,
        .zip_library = zip_library,
        .today = Today,
        .pause = Pause,
        .connect = ConnectToBrowser,
        .launch = LaunchPage,
        .devtools_from_environment = devtools == nullptr ? std::string() : std::string(devtools),
    };
    return RunProgram(std::vector<std::string>(argv + 1, argv + argc), services);
}
