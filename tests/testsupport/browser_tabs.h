#pragma once

// Drives a browser's tabs from tests the way a user does, over the DevTools protocol, and writes
// pages that put a tab in a state to test. For tests only.

#include <nlohmann/json_fwd.hpp>
#include <string>

#include "base/status.h"

class DevToolsClient;

// Brings the tab `target_id` to the front, as a user clicking on it does. A failure when the
// browser refuses.
Status BringTabToFront(DevToolsClient& client, const std::string& target_id);

// The value of `expression` evaluated in the page's own world of tab `target_id` (detached again
// afterwards). A failure when the browser refuses.
Result<nlohmann::json> EvaluateInTab(DevToolsClient& client, const std::string& target_id,
                                     const std::string& expression);

// A page that opens an alert() `delay_ms` after it has loaded, which stays up until answered.
std::string AlertPage(int delay_ms);
