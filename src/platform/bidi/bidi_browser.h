#pragma once

// The user's Firefox (or any browser speaking WebDriver BiDi): its pages, the page in front and
// the live documents of a page and its frames, each read in a sandbox of the program's own.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/bidi/bidi_client.h"
#include "platform/bidi/bidi_responses.h"
#include "platform/browser.h"

class BidiBrowser : public Browser {
  public:
    // Connects to the browser whose remote port is at `endpoint_url` ("http://127.0.0.1:9222").
    // Failures as BidiClient::Connect.
    static Result<std::unique_ptr<BidiBrowser>> Connect(
        const std::string& endpoint_url,
        std::chrono::milliseconds call_timeout = kBrowserCallTimeout);

    // The top-level browsing contexts in tab order, their titles as the documents say them;
    // browser-internal pages (about: pages other than about:blank) left out.
    Result<std::vector<PageEntry>> Pages() override;
    Result<PageEntry> ForegroundPage() override;
    Result<std::unique_ptr<Document>> OpenDocument(const std::string& target_id) override;

    // Opens `url` in a new tab and waits, up to `timeout`, until its document has loaded.
    // Returns the tab's browsing context; kBrowserServerError, naming the status, when the
    // server answered with an error status; kBrowserNoPage when the browser could not load it.
    Result<std::string> OpenPage(const std::string& url, std::chrono::milliseconds timeout);
    // The client every call goes through; tests drive the browser with it.
    BidiClient& client() { return *client_; }

  private:
    explicit BidiBrowser(std::shared_ptr<BidiClient> client) : client_(std::move(client)) {}

    std::shared_ptr<BidiClient> client_;
    // The bodies of what loads from the connection on, where the browser keeps them.
    std::shared_ptr<BidiResponses> responses_;
};
