#pragma once

// Drives a browser's tabs from tests the way a user does, over the DevTools protocol. For tests
// only.

#include <string>

#include "base/status.h"

class DevToolsClient;

// Brings the tab `target_id` to the front, as a user clicking on it does. A failure when the
// browser refuses.
Status BringTabToFront(DevToolsClient& client, const std::string& target_id);
