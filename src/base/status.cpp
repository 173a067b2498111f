/*
 * Gives the text shown for a failed Status: its own message, else one built from the code.
 */
#include "base/status.h"

#include <cinttypes>
#include <cstdio>

std::string ResultCodeText(const Status& status) {
    std::string text = status.message();
    // A lone line break is kept as the message rather than trimmed to nothing.
    if (text.size() > 1 && text.ends_with('\n')) {
        text.pop_back();
        if (text.ends_with('\r')) text.pop_back();
    }
    if (!text.empty()) return text;

    const auto code = static_cast<std::uint32_t>(status.code());
    char buffer[32];
    const std::uint32_t interface_specific = (code & 0xFFFF) - 0x200;
    // Example: 0x80040205 has low bits 0x205, less 0x200 gives "IDispatch error #5".
    if (code >= 0x80040200 && code <= 0x8004FFFF && interface_specific != 0) {
        std::snprintf(buffer, sizeof buffer, "IDispatch error #%" PRIu32, interface_specific);
    } else {
        std::snprintf(buffer, sizeof buffer, "Unknown error 0x%" PRIX32, code);
    }
    return buffer;
}
