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

#include "platform/automation/browser_pages.h"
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
