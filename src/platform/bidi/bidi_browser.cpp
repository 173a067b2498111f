/*
 * Lists, picks and opens the browser's tabs over one BiDi connection. Connect wraps the BidiClient
 * in a shared pointer, so every BidiDocument opened later keeps that connection alive. Pages reads
 * the top-level browsing-context tree and opens a document on each page to read its title.
 * ForegroundPage passes those pages to PageInFront with a probe that evaluates the focus
 * expression in each one. OpenDocument hands on the response store started at connection time,
 * while OpenPage creates a tab, navigates it and checks the server's HTTP status before returning
 * the tab's context.
 */
#include "platform/bidi/bidi_browser.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "platform/automation/browser_pages.h"
#include "platform/automation/document_scripts.h"
#include "platform/bidi/bidi_document.h"

namespace {

// For example, "about:preferences" is internal but "about:blank" is not, so a fresh empty tab
// still counts as a page.
bool IsBrowserInternal(const std::string& url) {
    return (url.starts_with("about:") && url != "about:blank") || url.starts_with("chrome:") ||
           url.starts_with("resource:") || url.starts_with("moz-extension:");
}

}  // namespace

Result<std::unique_ptr<BidiBrowser>> BidiBrowser::Connect(const std::string& endpoint_url,
                                                          std::chrono::milliseconds call_timeout) {
    Result<std::unique_ptr<BidiClient>> client = BidiClient::Connect(endpoint_url, call_timeout);
    if (!client.ok()) return client.status();
    // The constructor is private, hence the direct new.
    std::unique_ptr<BidiBrowser> browser(
        new BidiBrowser(std::shared_ptr<BidiClient>(std::move(client).value())));
    // The store is started on the client once the browser owns it, so it exists before any
    // document is opened through OpenDocument.
    browser->responses_ = BidiResponses::Start(*browser->client_);
    return browser;
}

Result<std::vector<PageEntry>> BidiBrowser::Pages() {
    // A maxDepth of 0 asks for top-level contexts only, without their frames.
    Result<nlohmann::json> tree = client_->Call("browsingContext.getTree", {{"maxDepth", 0}});
    if (!tree.ok()) return tree.status();
    std::vector<PageEntry> pages;
    // A missing "contexts" member gives an empty list and so no pages, not a failure.
    for (const nlohmann::json& context : tree.value().value("contexts", nlohmann::json::array())) {
        if (!context.is_object()) continue;
        PageEntry page{
            context.value("context", std::string()), {}, context.value("url", std::string())};
        // Entries without a context id cannot be opened and are skipped.
        if (page.target_id.empty() || IsBrowserInternal(page.url)) continue;
        // The tree names no titles; the document says its own, raw.
        Result<std::unique_ptr<BidiDocument>> document =
            BidiDocument::Open(client_, page.target_id);
        if (!document.ok()) {
            // A tab that closed between the tree and Open is dropped, while any other failure ends
            // the whole listing.
            if (document.status().code() == kBrowserTargetClosed) continue;  // closed meanwhile
            return document.status();
        }
        Result<std::string> title = document.value()->Name();
        // A failed title read keeps the page with an empty title instead of dropping it.
        if (title.ok()) page.title = std::move(title).value();
        pages.push_back(std::move(page));
    }
    return pages;
}

Result<PageEntry> BidiBrowser::ForegroundPage() {
    Result<std::vector<PageEntry>> pages = Pages();
    if (!pages.ok()) return pages.status();
    // The probe opens a document per page without the response store, since it only reads focus.
    return PageInFront(pages.value(), client_->endpoint_url(),
                       [this](const PageEntry& page) -> Result<nlohmann::json> {
                           Result<std::unique_ptr<BidiDocument>> document =
                               BidiDocument::Open(client_, page.target_id);
                           if (!document.ok()) return document.status();
                           return document.value()->Evaluate(kFocusExpression);
                       });
}

Result<std::unique_ptr<Document>> BidiBrowser::OpenDocument(const std::string& target_id) {
    Result<std::unique_ptr<BidiDocument>> document =
        BidiDocument::Open(client_, target_id, responses_);
    if (!document.ok()) return document.status();
    return std::unique_ptr<Document>(std::move(document).value());
}

Result<std::string> BidiBrowser::OpenPage(const std::string& url,
                                          std::chrono::milliseconds timeout) {
    Result<nlohmann::json> created = client_->Call("browsingContext.create", {{"type", "tab"}});
    if (!created.ok()) return created.status();
    const std::string context = created.value().value("context", std::string());
    if (context.empty()) {
        return Status(kBrowserProtocolError, "The browser opened no tab for " + url + ".");
    }
    // Scoping the call to the new context makes it fail at once if the tab goes while loading;
    // "complete" waits for the load, bounded by `timeout`.
    Result<nlohmann::json> navigated =
        client_->Call("browsingContext.navigate",
                      {{"context", context}, {"url", url}, {"wait", "complete"}}, context, timeout);
    if (!navigated.ok()) {
        // A refused navigation, such as a host that cannot be resolved, becomes kBrowserNoPage;
        // timeouts and lost connections pass through unchanged.
        if (navigated.status().code() == kBrowserProtocolError) {
            return Status(kBrowserNoPage, "The browser could not load " + url + " (" +
                                              navigated.status().message() + ").");
        }
        return navigated.status();
    }
    Result<std::unique_ptr<BidiDocument>> document = BidiDocument::Open(client_, context);
    if (!document.ok()) return document.status();
    // The HTTP status of the document's own response (0 for one without, such as a file).
    const Result<nlohmann::json> status = document.value()->Evaluate(
        "performance.getEntriesByType('navigation')[0]?.responseStatus ?? 0");
    if (!status.ok()) return status.status();
    // A failing status from ServerAnswerStatus is returned in place of the context, and the tab it
    // opened stays open.
    if (const Status answer = ServerAnswerStatus(url, status.value()); !answer.ok()) return answer;
    return context;
}
