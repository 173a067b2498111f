#include "links/caseless.h"

#include <cstring>

std::size_t FindCaseless(std::string_view text, std::string_view marker, std::size_t from) {
    constexpr std::size_t kNone = std::string_view::npos;
    if (marker.empty()) return from <= text.size() ? from : kNone;
    if (text.size() < marker.size()) return kNone;
    const std::size_t last_start = text.size() - marker.size();
    const char first = marker.front();
    const bool first_has_case = first >= 'A' && first <= 'Z';
    const char first_lower = static_cast<char>(first - 'A' + 'a');
    for (std::size_t i = from; i <= last_start; ++i) {
        if (!first_has_case) {
            const void* hit = std::memchr(text.data() + i, first, last_start + 1 - i);
            if (hit == nullptr) return kNone;
            i = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        } else if (text[i] != first && text[i] != first_lower) {
            continue;
        }
        std::size_t matched = 1;
        while (matched < marker.size() && AsciiUpper(text[i + matched]) == marker[matched]) {
            ++matched;
        }
        if (matched == marker.size()) return i;
    }
    return kNone;
}

bool EndsWithCaseless(std::string_view text, std::string_view marker) {
    return text.size() >= marker.size() &&
           FindCaseless(text, marker, text.size() - marker.size()) != std::string_view::npos;
}
