#pragma once

// Reads the candidate list of a responsive image (the srcset attribute of <img> and <source>) as
// browsers read it, so that each candidate's picture can be stored and its URL replaced while its
// descriptors stay as written. Works on the attribute's text with its character references
// already decoded.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One image candidate: a URL and what the page says of it ("2x", "480w"), both views into the
// parsed text.
struct SrcsetCandidate {
    std::string_view url;
    // The descriptors as written, from the first to the end of the last; empty when none.
    std::string_view descriptors;
};

// Splits `value` into its candidates by the HTML standard's srcset parsing: candidates are
// separated by commas; a URL runs to the next blank, commas at its end belong to the separator;
// descriptors run to the next comma outside parentheses. Candidates are kept whatever their
// descriptors say, in order. Time in proportion to the length of `value`.
std::vector<SrcsetCandidate> ParseSrcset(std::string_view value);

// Writes candidates back as a srcset value: "url descriptors" joined by ", ".
std::string FormatSrcset(const std::vector<std::pair<std::string, std::string>>& candidates);
