#include "links/caseless.h"

#include <cstring>

namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool MatchesAt(std::string_view text, std::string_view marker, std::size_t at) {
    for (std::size_t i = 0; i < marker.size(); ++i) {
        if (AsciiUpper(text[at + i]) != marker[i]) return false;
    }
    return true;
}

}  // namespace

std::size_t FindCaseless(std::string_view text, std::string_view marker, std::size_t from) {
    if (marker.empty()) return from <= text.size() ? from : kNone;
    if (text.size() < marker.size()) return kNone;
    const std::size_t last_start = text.size() - marker.size();

    // The search runs on the marker's first character that has no letter case ("<" of a tag, "="
    // of an attribute), which memchr finds fast; the rest is compared around each hit.
    std::size_t anchor = 0;
    while (anchor < marker.size() && IsAsciiLetter(marker[anchor])) ++anchor;
    if (anchor < marker.size()) {
        const char wanted = marker[anchor];
        for (std::size_t i = from; i <= last_start;) {
            const void* hit = std::memchr(text.data() + i + anchor, wanted, last_start + 1 - i);
            if (hit == nullptr) return kNone;
            const std::size_t start =
                static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) - anchor;
            if (MatchesAt(text, marker, start)) return start;
            i = start + 1;
        }
        return kNone;
    }

    // Letters only: each start is tried in both cases of the first letter.
    const char first = marker.front();
    const char first_lower = AsciiLower(first);
    for (std::size_t i = from; i <= last_start; ++i) {
        if ((text[i] == first || text[i] == first_lower) && MatchesAt(text, marker, i)) return i;
    }
    return kNone;
}

bool EndsWithCaseless(std::string_view text, std::string_view marker) {
    return text.size() >= marker.size() && MatchesAt(text, marker, text.size() - marker.size());
}

bool StartsWithCaseless(std::string_view text, std::string_view marker) {
    return text.size() >= marker.size() && MatchesAt(text, marker, 0);
}

bool EqualsCaseless(std::string_view text, std::string_view marker) {
    return text.size() == marker.size() && MatchesAt(text, marker, 0);
}
