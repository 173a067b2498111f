#pragma once

// Browsers of the program's own, started headless for the pages it is given, and the user's
// browser it connects to. One interface over each kind, so that a run starts whichever the user
// chose the same way.

#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "base/status.h"
#include "platform/browser.h"

// A browser of the program's own with one page loaded; the browser stops when the object goes.
struct LaunchedPage {
    std::unique_ptr<Browser> browser;
    std::string target_id;  // the page holding the URL
};

// A headless browser of the program's own, started once for a list of pages, each loaded in a
// tab of its own. The browser stops when the object goes, after every tab it gave has gone.
class PageTabs {
  public:
    virtual ~PageTabs() = default;
    // Opens `url` in a new tab and waits until it has loaded; the tab closes when the returned
    // page's browser goes. May be called from several threads at once, each page then used by
    // the thread that opened it alone. A failure says why the page could not be loaded.
    virtual Result<LaunchedPage> OpenTab(const std::string& url) = 0;
    // How many tabs the browser can have open for the program at once; no bound of its own
    // unless it says so.
    virtual unsigned MostTabs() const { return std::numeric_limits<unsigned>::max(); }
};

// Starts a headless browser of the program's own. Every wait on it ends early once `cancelled`
// (given to the launcher) says so.
class BrowserLauncher {
  public:
    virtual ~BrowserLauncher() = default;
    // Starts the browser, loads `url` and waits until it has loaded. A failure says why.
    virtual Result<LaunchedPage> LaunchPage(const std::string& url) const = 0;
    // Starts the browser for a list of pages. A failure says why.
    virtual Result<std::unique_ptr<PageTabs>> StartTabs() const = 0;
};

// Headless Chromium at kChromiumProgram, over DevTools.
std::unique_ptr<BrowserLauncher> ChromiumLauncher(std::function<bool()> cancelled);

// Headless Firefox at kFirefoxProgram, over WebDriver BiDi.
std::unique_ptr<BrowserLauncher> FirefoxLauncher(std::function<bool()> cancelled);

// The user's browser at `devtools_url`: `browser` ("chromium", "firefox"), else whichever
// answers there, Chromium's DevTools endpoint or a WebDriver BiDi one.
Result<std::unique_ptr<Browser>> ConnectToUserBrowser(const std::string& devtools_url,
                                                      const std::string& browser,
                                                      const std::function<bool()>& cancelled);
