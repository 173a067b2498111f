// The program's own headless Chromium, over DevTools.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/devtools/devtools_browser.h"
#include "platform/devtools/headless_chromium.h"
#include "platform/launch/browser_launcher.h"
#include "platform/launch/own_browser.h"

namespace {

// A tab of the program's own Chromium over a DevTools connection of its own; the tab closes, then
// the connection, when this goes.
class ChromiumTab final : public ForwardingBrowser {
  public:
    ChromiumTab(std::unique_ptr<DevToolsBrowser> browser, std::string target_id)
        : browser_(std::move(browser)), target_id_(std::move(target_id)) {}
    ~ChromiumTab() override { (void)browser_->CloseTab(target_id_); }
    ChromiumTab(const ChromiumTab&) = delete;
    ChromiumTab& operator=(const ChromiumTab&) = delete;

  private:
    Browser& To() override { return *browser_; }

    std::unique_ptr<DevToolsBrowser> browser_;
    std::string target_id_;
};

// One headless Chromium for a list of pages. Each tab gets a DevTools connection of its own: a
// connection serves one thread (its client is single-threaded), and the browser takes many.
class ChromiumTabs final : public PageTabs {
  public:
    ChromiumTabs(std::unique_ptr<HeadlessChromium> process, std::function<bool()> cancelled)
        : process_(std::move(process)), cancelled_(std::move(cancelled)) {}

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
    std::unique_ptr<HeadlessChromium> process_;
    std::function<bool()> cancelled_;
};

class HeadlessChromiumLauncher final : public BrowserLauncher {
  public:
    explicit HeadlessChromiumLauncher(std::function<bool()> cancelled)
        : cancelled_(std::move(cancelled)) {}

    Result<LaunchedPage> LaunchPage(const std::string& url) const override {
        return LaunchPageIn<HeadlessChromium, DevToolsBrowser>(kChromiumProgram, url, cancelled_);
    }

    Result<std::unique_ptr<PageTabs>> StartTabs() const override {
        Result<std::unique_ptr<HeadlessChromium>> process =
            HeadlessChromium::Start(kChromiumProgram, kBrowserStartTimeout, cancelled_);
        if (!process.ok()) return process.status();
        return std::unique_ptr<PageTabs>(
            std::make_unique<ChromiumTabs>(std::move(process).value(), cancelled_));
    }

  private:
    std::function<bool()> cancelled_;
};

}  // namespace

std::unique_ptr<BrowserLauncher> ChromiumLauncher(std::function<bool()> cancelled) {
    return std::make_unique<HeadlessChromiumLauncher>(std::move(cancelled));
}
