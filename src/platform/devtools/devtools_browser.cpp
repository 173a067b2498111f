/*
 * Lists, opens and closes the browser's tabs over the DevTools protocol, reading each page through
 * a session attached to its target. A DevToolsBrowser holds one shared client. Pages takes titles
 * from Target.getTargets and recency from the HTTP /json/list endpoint, and merges them in
 * OrderedPages. ForegroundPage, OpenDocument and OpenPage all attach a session through Attach and
 * open a DevToolsDocument on it. OpenPage creates a tab, then polls a fresh document every 50 ms
 * until the page has loaded, has failed or the deadline passes.
 */
#include "platform/devtools/devtools_browser.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "platform/automation/document_scripts.h"
#include "platform/devtools/devtools_document.h"

namespace {

// The browser's own pages are left out of every page list.
bool IsBrowserInternal(const std::string& url) {
    return url.starts_with("chrome://") || url.starts_with("devtools://") ||
           url.starts_with("chrome-extension://");
}

// The target ids of /json/list, most recently activated first; empty when it cannot be had.
std::vector<std::string> ActivationOrder(const DevToolsClient& client) {
    // A failure here only loses the ordering, and Pages still lists pages in getTargets order.
    Result<std::string> list =
        DevToolsHttpGet(client.endpoint_url(), "/json/list", client.call_timeout());
    std::vector<std::string> ids;
    if (!list.ok()) return ids;
    // Parsed without exceptions: malformed text yields a discarded value, which is not an array,
    // so the result is empty.
    const nlohmann::json targets = nlohmann::json::parse(list.value(), nullptr, false);
    if (!targets.is_array()) return ids;
    for (const nlohmann::json& target : targets) {
        // An entry without an id adds an empty string, which matches no page, since OrderedPages
        // skips pages with an empty target id.
        if (target.is_object()) ids.push_back(target.value("id", std::string()));
    }
    return ids;
}

}  // namespace

std::vector<PageEntry> OrderedPages(const nlohmann::json& target_infos,
                                    const std::vector<std::string>& activation_order) {
    std::vector<PageEntry> pages;
    if (!target_infos.is_array()) return pages;
    for (const nlohmann::json& info : target_infos) {
        if (!info.is_object() || info.value("type", std::string()) != "page") continue;
        PageEntry page{info.value("targetId", std::string()), info.value("title", std::string()),
                       info.value("url", std::string())};
        if (page.target_id.empty() || IsBrowserInternal(page.url)) continue;
        pages.push_back(std::move(page));
    }
    // A page's rank is its position in activation_order; one not found there gets its size and
    // sorts after all found ones. The stable sort keeps getTargets order among equal ranks.
    // Example: order {B, A} and pages A, B, C give ranks 1, 0, 2, so the result is B, A, C.
    const auto rank = [&](const PageEntry& page) {
        return std::find(activation_order.begin(), activation_order.end(), page.target_id) -
               activation_order.begin();
    };
    std::stable_sort(pages.begin(), pages.end(),
                     [&](const PageEntry& a, const PageEntry& b) { return rank(a) < rank(b); });
    return pages;
}

Result<std::unique_ptr<DevToolsBrowser>> DevToolsBrowser::Connect(
    const std::string& endpoint_url, std::chrono::milliseconds call_timeout) {
    Result<std::unique_ptr<DevToolsClient>> client =
        DevToolsClient::Connect(endpoint_url, call_timeout);
    if (!client.ok()) return client.status();
    // The client is shared so that the sessions Attach creates later use the same connection.
    return std::unique_ptr<DevToolsBrowser>(
        new DevToolsBrowser(std::shared_ptr<DevToolsClient>(std::move(client).value())));
}

DevToolsBrowser::DevToolsBrowser(std::shared_ptr<DevToolsClient> client)
    : client_(std::move(client)) {}

Result<std::vector<PageEntry>> DevToolsBrowser::Pages() {
    // Titles come from here: /json/list gives them HTML-escaped.
    Result<nlohmann::json> targets = client_->Call("Target.getTargets");
    if (!targets.ok()) return targets.status();
    return OrderedPages(targets.value().value("targetInfos", nlohmann::json::array()),
                        ActivationOrder(*client_));
}

Result<PageEntry> DevToolsBrowser::ForegroundPage() {
    Result<std::vector<PageEntry>> pages = Pages();
    if (!pages.ok()) return pages.status();
    return PageInFront(pages.value(), client_->endpoint_url(),
                       [this](const PageEntry& page) -> Result<nlohmann::json> {
                           Result<std::shared_ptr<DevToolsSession>> session =
                               Attach(page.target_id);
                           if (!session.ok()) return session.status();
                           Result<std::unique_ptr<DevToolsDocument>> document =
                               DevToolsDocument::Open(std::move(session).value(), page.target_id);
                           if (!document.ok()) return document.status();
                           return document.value()->Evaluate(kFocusExpression);
                       });
}

Result<std::unique_ptr<Document>> DevToolsBrowser::OpenDocument(const std::string& target_id) {
    Result<std::shared_ptr<DevToolsSession>> session = Attach(target_id);
    if (!session.ok()) return session.status();
    // A page's main frame id is its target id.
    Result<std::unique_ptr<DevToolsDocument>> document =
        DevToolsDocument::Open(std::move(session).value(), target_id);
    if (!document.ok()) return document.status();
    return std::unique_ptr<Document>(std::move(document).value());
}

Result<std::string> DevToolsBrowser::OpenPage(const std::string& url,
                                              std::chrono::milliseconds timeout,
                                              std::string* opened_tab) {
    Result<nlohmann::json> created = client_->Call("Target.createTarget", {{"url", url}});
    if (!created.ok()) return created.status();
    const std::string target_id = created.value().value("targetId", std::string());
    if (target_id.empty()) {
        return Status(kBrowserProtocolError, "The browser opened no tab for " + url + ".");
    }
    // Filled as soon as the tab exists, so it names the tab even when OpenPage later returns a
    // failure.
    if (opened_tab != nullptr) *opened_tab = target_id;
    Result<std::shared_ptr<DevToolsSession>> session = Attach(target_id);
    if (!session.ok()) return session.status();

    // The tab starts on about:blank; a document read then goes with the navigation, so each
    // look is taken in a fresh isolated world.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Returned when the deadline passes without a more specific failure.
    Status last(kBrowserTimeout, "The page " + url + " did not finish loading in time.");
    while (std::chrono::steady_clock::now() < deadline) {
        Result<std::unique_ptr<DevToolsDocument>> document =
            DevToolsDocument::Open(session.value(), target_id);
        if (document.ok()) {
            // The HTTP status of the document's own response (0 for one without, such as a file).
            const Result<nlohmann::json> state = document.value()->Evaluate(
                "[document.readyState, location.href,"
                " performance.getEntriesByType('navigation')[0]?.responseStatus ?? 0]");
            // Anything other than the three-element array counts as not yet ready, and the loop
            // tries again.
            const bool read = state.ok() && state.value().is_array() && state.value().size() == 3;
            // A page that could not be loaded shows the browser's own error page instead.
            if (read && state.value()[1].is_string() &&
                state.value()[1].get<std::string>().starts_with("chrome-error:")) {
                return Status(kBrowserNoPage, "The browser could not load " + url + ".");
            }
            // A complete about:blank is the tab's starting state, not the requested page, unless
            // about:blank itself was asked for.
            if (read && state.value()[0] == "complete" &&
                (state.value()[1] != "about:blank" || url == "about:blank")) {
                // What a server sends with an error status is its error page, not the page.
                if (const Status answer = ServerAnswerStatus(url, state.value()[2]); !answer.ok()) {
                    return answer;
                }
                return target_id;
            }
            // A document replaced by navigation is expected while the page loads, so it does not
            // overwrite last.
            if (!state.ok() && state.status().code() != kBrowserNavigated) last = state.status();
        } else if (document.status().code() != kBrowserNavigated) {
            last = document.status();
        }
        // Retrying cannot clear these failures, so they end the loop at once; any other failure is
        // retried every 50 ms until the deadline.
        if (last.code() == kBrowserTargetClosed || last.code() == kBrowserConnectionLost ||
            last.code() == kBrowserInterrupted) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return last;
}

Status DevToolsBrowser::CloseTab(const std::string& target_id) {
    const Result<nlohmann::json> closed =
        client_->Call("Target.closeTarget", {{"targetId", target_id}});
    // An empty Status means the tab was closed.
    return closed.ok() ? Status() : closed.status();
}

Result<std::shared_ptr<DevToolsSession>> DevToolsBrowser::Attach(const std::string& target_id) {
    return DevToolsSession::Attach(client_, target_id);
}
