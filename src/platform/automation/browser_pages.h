#pragma once

// What every browser adapter tells of the pages a browser shows, whatever protocol it speaks:
// which one is in front, and whether the server answered a page with an error.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "platform/browser.h"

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
