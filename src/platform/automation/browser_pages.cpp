/*
 * Turns what a browser tells of its pages into results: ServerAnswerStatus makes an HTTP error
 * status of a page a failure, and PageInFront asks each page's document in turn for its focus
 * state and hands the answers to ForegroundOf, which prefers the focused page over the first
 * visible one.
 */
#include "platform/automation/browser_pages.h"

#include <algorithm>
#include <boost/beast/http/status.hpp>

#include "platform/automation/browser_failures.h"

Status ServerAnswerStatus(const std::string& url, const nlohmann::json& http_status) {
    // A status that is no integer (absent, null) counts as no failure, as does any code below 400.
    if (!http_status.is_number_integer()) return Status();
    const int code = http_status.get<int>();
    if (code < 400) return Status();
    const boost::beast::string_view reason =
        boost::beast::http::obsolete_reason(boost::beast::http::int_to_status(code));
    std::string text =
        "The server of " + url + " answered with HTTP status " + std::to_string(code);
    // Beast gives "<unknown-status>" for a code it has no reason for (599, say); the text then
    // ends without parentheses, while 404 gives "... status 404 (Not Found) instead of the page."
    if (reason != "<unknown-status>") text += " (" + std::string(reason) + ")";
    return Status(kBrowserServerError, text + " instead of the page.");
}

std::optional<PageEntry> ForegroundOf(const std::vector<PageFocus>& pages) {
    const auto focused = std::find_if(pages.begin(), pages.end(),
                                      [](const PageFocus& page) { return page.has_focus; });
    if (focused != pages.end()) return focused->page;
    const auto visible = std::find_if(pages.begin(), pages.end(),
                                      [](const PageFocus& page) { return page.visible; });
    if (visible != pages.end()) return visible->page;
    return std::nullopt;
}

Result<PageEntry> PageInFront(
    const std::vector<PageEntry>& pages, const std::string& endpoint_url,
    const std::function<Result<nlohmann::json>(const PageEntry&)>& focus_state) {
    std::vector<PageFocus> states;
    for (const PageEntry& page : pages) {
        const Result<nlohmann::json> state = focus_state(page);
        // Only a two-element array, [has focus, visibility state], is taken; any other answer
        // passes the page over.
        if (!state.ok() || !state.value().is_array() || state.value().size() != 2) continue;
        states.push_back({page, state.value()[0] == true, state.value()[1] == "visible"});
        // The pages come most recent first, so the first focused one wins and the pages after it
        // are not asked.
        if (states.back().has_focus) break;
    }
    if (std::optional<PageEntry> front = ForegroundOf(states)) return *front;
    return Status(kBrowserNoPage, "The browser at " + endpoint_url + " shows no page in front.");
}
