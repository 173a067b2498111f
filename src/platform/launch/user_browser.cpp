// The user's browser, reached at its DevTools address: Chromium over DevTools, or Firefox over
// WebDriver BiDi at the same address.

#include <memory>
#include <string>
#include <utility>

#include "platform/bidi/bidi_browser.h"
#include "platform/devtools/devtools_browser.h"
#include "platform/launch/browser_launcher.h"

namespace {

// Connects over WebDriver BiDi at the given address and gives the client the cancellation check
// before returning it as a plain Browser; a failed connection's status passes through unchanged.
Result<std::unique_ptr<Browser>> ConnectToFirefox(const std::string& devtools_url,
                                                  const std::function<bool()>& cancelled) {
    Result<std::unique_ptr<BidiBrowser>> browser = BidiBrowser::Connect(devtools_url);
    if (!browser.ok()) return browser.status();
    browser.value()->client().set_cancelled(cancelled);
    return std::unique_ptr<Browser>(std::move(browser).value());
}

}  // namespace

Result<std::unique_ptr<Browser>> ConnectToUserBrowser(const std::string& devtools_url,
                                                      const std::string& browser,
                                                      const std::function<bool()>& cancelled) {
    // Only the exact name "firefox" skips the DevTools attempt; any other name, the empty one
    // included, tries Chromium first.
    if (browser == "firefox") return ConnectToFirefox(devtools_url, cancelled);
    Result<std::unique_ptr<DevToolsBrowser>> chromium = DevToolsBrowser::Connect(devtools_url);
    if (!chromium.ok()) {
        // With no browser named, a DevTools refusal of kind kBrowserNoDevTools falls back to BiDi
        // at the same address; if that also fails, the caller sees the Chromium status, not
        // Firefox's.
        if (browser.empty() && chromium.status().code() == kBrowserNoDevTools) {
            Result<std::unique_ptr<Browser>> firefox = ConnectToFirefox(devtools_url, cancelled);
            if (firefox.ok()) return firefox;
        }
        return chromium.status();
    }
    chromium.value()->client().set_cancelled(cancelled);
    return std::unique_ptr<Browser>(std::move(chromium).value());
}
