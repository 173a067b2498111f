#pragma once

// The failures of a connection to a browser, whatever protocol it speaks, each with a message
// that says what happened; and the deadline a call gets by default.

#include <chrono>
#include <cstdint>

#include "platform/document.h"

inline constexpr std::int32_t kBrowserUnreachable = -0x7FFD0001;  // nothing answers there
inline constexpr std::int32_t kBrowserNoDevTools = -0x7FFD0002;   // something else answers
inline constexpr std::int32_t kBrowserTimeout = -0x7FFD0003;      // no answer before the deadline
inline constexpr std::int32_t kBrowserTargetClosed = kDocumentClosed;  // the tab or frame went
inline constexpr std::int32_t kBrowserNavigated = kDocumentNavigated;  // the page moved on
inline constexpr std::int32_t kBrowserConnectionLost = -0x7FFD0006;
inline constexpr std::int32_t kBrowserProtocolError = -0x7FFD0007;  // any other error answer
inline constexpr std::int32_t kBrowserNoPage = -0x7FFD0008;         // no page to take
// The server answered the page with an error status (400 and above).
inline constexpr std::int32_t kBrowserServerError = -0x7FFD0021;
inline constexpr std::int32_t kBrowserInterrupted = -0x7FFD0009;  // the run is being stopped

// The default deadline of one call.
inline constexpr std::chrono::milliseconds kBrowserCallTimeout{10000};
