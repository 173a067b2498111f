#pragma once

// The user's Chromium-family browser over the DevTools protocol: its pages, the page in front and
// the live documents of a page and its frames. Documents are read in an isolated world of their
// own, so that nothing a page's scripts do to its globals changes what is saved.

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/browser.h"
#include "platform/devtools/devtools_client.h"

class DevToolsSession;

class DevToolsBrowser : public Browser {
  public:
    // Connects to the browser whose DevTools endpoint is `endpoint_url` ("http://127.0.0.1:9222").
    // Every later call fails after `call_timeout` without an answer. The failure says at which
    // address the browser was looked for and how Chromium must be started.
    static Result<std::unique_ptr<DevToolsBrowser>> Connect(
        const std::string& endpoint_url,
        std::chrono::milliseconds call_timeout = kDevToolsCallTimeout);

    Result<std::vector<PageEntry>> Pages() override;
    Result<PageEntry> ForegroundPage() override;
    Result<std::unique_ptr<Document>> OpenDocument(const std::string& target_id) override;

    // Opens `url` in a new tab and waits, up to `timeout`, until its document has loaded
    // (ready state "complete"). Returns the tab's target id; kBrowserServerError, naming the
    // status, when the server answered with an error status (400 and above), whose page the tab
    // then shows; kBrowserNoPage when the browser could not load it at all. `opened_tab`, when
    // given, is set to the tab's target id as soon as the tab exists, failure or not, so that the
    // caller can close it.
    Result<std::string> OpenPage(const std::string& url, std::chrono::milliseconds timeout,
                                 std::string* opened_tab = nullptr);
    // Closes the tab `target_id`.
    Status CloseTab(const std::string& target_id);
    // The client every call goes through; tests drive the browser with it.
    DevToolsClient& client() { return *client_; }

  private:
    explicit DevToolsBrowser(std::shared_ptr<DevToolsClient> client);
    Result<std::shared_ptr<DevToolsSession>> Attach(const std::string& target_id);

    std::shared_ptr<DevToolsClient> client_;
};

// The pages of a Target.getTargets answer (`target_infos`): the page targets, browser-internal
// pages left out, ordered as their ids come in `activation_order` (most recently activated first;
// /json/list gives it), the pages it does not name after them.
std::vector<PageEntry> OrderedPages(const nlohmann::json& target_infos,
                                    const std::vector<std::string>& activation_order);

// What a page's document said of itself when asked for the page in front.
struct PageFocus {
    PageEntry page;
    bool has_focus = false;
    bool visible = false;
};
// The page in front among `pages` (most recently activated first): the one whose document has
// focus, else the first visible one (focus may have left the browser for the launcher that
// started us); nothing when no page is visible.
std::optional<PageEntry> ForegroundOf(const std::vector<PageFocus>& pages);

// The page in front among `pages` (most recently activated first) by ForegroundOf's rule, each
// page's document asked through `focus_state`, which gives what kFocusExpression evaluates to
// there; a page that gives no answer (closed meanwhile) is passed over. kBrowserNoPage, naming
// the browser at `endpoint_url`, when none is in front.
Result<PageEntry> PageInFront(
    const std::vector<PageEntry>& pages, const std::string& endpoint_url,
    const std::function<Result<nlohmann::json>(const PageEntry&)>& focus_state);

// kBrowserServerError, naming the status, when `http_status` (a number, else no status) is an
// error status (400 and above) of the server that answered for the page `url`; else no failure.
Status ServerAnswerStatus(const std::string& url, const nlohmann::json& http_status);

// The page text as the browser gives it, its line breaks made CR LF: a CR still in the text came
// from a character reference or a script (the parser turned every CR LF and lone CR into LF), so
// it is written back as "&#13;"; then every LF becomes CR LF.
std::string CrLfLineBreaks(std::string_view text);
// The same, appended to `out`: a text that comes in pieces is written once.
void AppendCrLfLineBreaks(std::string_view text, std::string& out);
