#pragma once

// The deadline a call to a browser gets by default, whatever protocol it speaks; the failures of
// such a call are codes of base/status_codes.h.

#include <chrono>

#include "base/status.h"

// The default deadline of one call.
inline constexpr std::chrono::milliseconds kBrowserCallTimeout{10000};
