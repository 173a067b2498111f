#pragma once

// The failures of a connection to a browser, whatever protocol it speaks, each with a message
// that says what happened; and the deadline a call gets by default.

#include <chrono>
#include <cstdint>

#include "platform/document.h"

// The default deadline of one call.
inline constexpr std::chrono::milliseconds kBrowserCallTimeout{10000};
