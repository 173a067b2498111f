#pragma once

// Marker searches that ignore ASCII letter case, without a case-folded copy of the text. Only
// ASCII letters fold, so positions are byte positions in the text itself, and no ASCII marker can
// match inside a UTF-8 character.

#include <cstddef>
#include <string_view>

#include "base/text.h"

// The first position at or after `from` where `marker` (written in upper case) starts in `text`,
// in any letter case; std::string_view::npos when there is none.
std::size_t FindCaseless(std::string_view text, std::string_view marker, std::size_t from = 0);

// True when `text` ends with `marker` (written in upper case), in any letter case.
bool EndsWithCaseless(std::string_view text, std::string_view marker);

// True when `text` starts with, or is, `marker` (written in upper case), in any letter case.
bool StartsWithCaseless(std::string_view text, std::string_view marker);
bool EqualsCaseless(std::string_view text, std::string_view marker);

// True when `upper` is `text` with its ASCII letters in upper case: a marker written for these
// searches can be checked against the markup's own name when compiling.
constexpr bool IsUpperCaseOf(std::string_view upper, std::string_view text) {
    if (upper.size() != text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != upper[i]) return false;
    }
    return true;
}
