// The program's own headless Firefox, over WebDriver BiDi.

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/bidi/bidi_browser.h"
#include "platform/bidi/headless_firefox.h"
#include "platform/launch/browser_launcher.h"
#include "platform/launch/own_browser.h"

namespace {

// A tab of the program's own Firefox; the tab closes when this goes, and then the next page may
// use the browser's one session.
class FirefoxTab final : public ForwardingBrowser {
  public:
    FirefoxTab(std::unique_lock<std::mutex> turn, BidiBrowser& browser, std::string context)
        : turn_(std::move(turn)), browser_(browser), context_(std::move(context)) {}
    ~FirefoxTab() override {
        (void)browser_.client().Call("browsingContext.close", {{"context", context_}});
    }
    FirefoxTab(const FirefoxTab&) = delete;
    FirefoxTab& operator=(const FirefoxTab&) = delete;

  private:
    Browser& To() override { return browser_; }

    std::unique_lock<std::mutex> turn_;
    BidiBrowser& browser_;
    std::string context_;
};

// One headless Firefox for a list of pages. Firefox takes one WebDriver BiDi session at a time,
// and a session serves one thread: its pages load one after another, whatever --jobs says.
class FirefoxTabs final : public PageTabs {
  public:
    FirefoxTabs(std::unique_ptr<HeadlessFirefox> process, std::unique_ptr<BidiBrowser> browser)
        : process_(std::move(process)), browser_(std::move(browser)) {}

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
    std::unique_ptr<HeadlessFirefox> process_;
    std::unique_ptr<BidiBrowser> browser_;  // goes before the browser stops
    std::mutex turn_;                       // held by the one tab open
};

class HeadlessFirefoxLauncher final : public BrowserLauncher {
  public:
    explicit HeadlessFirefoxLauncher(std::function<bool()> cancelled)
        : cancelled_(std::move(cancelled)) {}

    Result<LaunchedPage> LaunchPage(const std::string& url) const override {
        return LaunchPageIn<HeadlessFirefox, BidiBrowser>(kFirefoxProgram, url, cancelled_);
    }

    Result<std::unique_ptr<PageTabs>> StartTabs() const override {
        Result<std::unique_ptr<HeadlessFirefox>> process =
            HeadlessFirefox::Start(kFirefoxProgram, kBrowserStartTimeout, cancelled_);
        if (!process.ok()) return process.status();
        Result<std::unique_ptr<BidiBrowser>> browser =
            BidiBrowser::Connect(process.value()->endpoint_url());
        if (!browser.ok()) return browser.status();
        browser.value()->client().set_cancelled(cancelled_);
        return std::unique_ptr<PageTabs>(
            std::make_unique<FirefoxTabs>(std::move(process).value(), std::move(browser).value()));
    }

  private:
    std::function<bool()> cancelled_;
};

}  // namespace

std::unique_ptr<BrowserLauncher> FirefoxLauncher(std::function<bool()> cancelled) {
    return std::make_unique<HeadlessFirefoxLauncher>(std::move(cancelled));
}
