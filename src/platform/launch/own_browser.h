#pragma once

// What the launchers of Chromium and Firefox share: a page loaded in a headless browser of the
// program's own, which stops with the page's browser.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/browser.h"
#include "platform/document.h"
#include "platform/launch/browser_launcher.h"

// How long a page of the program's own browser may take to load.
inline constexpr std::chrono::seconds kPageLoadTimeout{60};

// How long the program's own browser may take to start.
inline constexpr std::chrono::seconds kBrowserStartTimeout{30};

// A page of the program's own browser that hands every request to the connection `To()` gives;
// what it owns besides (the browser's process, a tab) goes with it.
class ForwardingBrowser : public Browser {
  public:
    Result<std::vector<PageEntry>> Pages() override { return To().Pages(); }
    Result<PageEntry> ForegroundPage() override { return To().ForegroundPage(); }
    Result<std::unique_ptr<Document>> OpenDocument(const std::string& target_id) override {
        return To().OpenDocument(target_id);
    }

  protected:
    virtual Browser& To() = 0;
};

// A headless browser of the program's own (`Process`: HeadlessChromium, HeadlessFirefox) with the
// connection to it; the browser stops when this goes, after the connection.
template <typename Process>
class OwnBrowser final : public ForwardingBrowser {
  public:
    OwnBrowser(std::unique_ptr<Process> process, std::unique_ptr<Browser> browser)
        : process_(std::move(process)), browser_(std::move(browser)) {}

  private:
    Browser& To() override { return *browser_; }

    std::unique_ptr<Process> process_;
    std::unique_ptr<Browser> browser_;
};

// Starts `program` as a headless `Process`, connects to it as a `Connected` browser
// (DevToolsBrowser, BidiBrowser) and loads `url` in it.
template <typename Process, typename Connected>
Result<LaunchedPage> LaunchPageIn(const std::string& program, const std::string& url,
                                  const std::function<bool()>& cancelled) {
    Result<std::unique_ptr<Process>> process =
        Process::Start(program, kBrowserStartTimeout, cancelled);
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
