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
