/*
 * Splits a srcset value into candidates, each a URL with its descriptor text, and joins URL and
 * descriptor pairs back into one value.
 */
#include "links/srcset.h"

namespace {

bool IsAsciiWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace

std::vector<SrcsetCandidate> ParseSrcset(std::string_view value) {
    std::vector<SrcsetCandidate> candidates;
    std::size_t at = 0;
    const std::size_t end = value.size();
    for (;;) {
        while (at < end && (IsAsciiWhiteSpace(value[at]) || value[at] == ',')) ++at;
        if (at >= end) return candidates;
        const std::size_t url_start = at;
        while (at < end && !IsAsciiWhiteSpace(value[at])) ++at;
        std::size_t url_end = at;
        // At least one character was read, so url_end - 1 is inside the value; "a.png, b.png 2x"
        // gives "a.png" with no descriptors.
        if (value[url_end - 1] == ',') {
            // Commas that end the URL separate it from the next candidate: it has no descriptors.
            while (url_end > url_start && value[url_end - 1] == ',') --url_end;
            candidates.push_back({value.substr(url_start, url_end - url_start), {}});
            continue;
        }
        while (at < end && IsAsciiWhiteSpace(value[at])) ++at;
        const std::size_t descriptors_start = at;
        std::size_t descriptors_end = at;
        bool in_parentheses = false;
        // A comma inside parentheses belongs to the descriptors; outside them it ends the
        // candidate. descriptors_end stops after the last non-space character, so "1x , c.png"
        // keeps "1x".
        for (; at < end; ++at) {
            const char c = value[at];
            if (in_parentheses) {
                if (c == ')') in_parentheses = false;
                descriptors_end = at + 1;
            } else if (c == ',') {
                ++at;
                break;
            } else if (c == '(') {
                in_parentheses = true;
                descriptors_end = at + 1;
            } else if (!IsAsciiWhiteSpace(c)) {
                descriptors_end = at + 1;
            }
        }
        candidates.push_back(
            {value.substr(url_start, url_end - url_start),
             value.substr(descriptors_start, descriptors_end - descriptors_start)});
    }
}

std::string FormatSrcset(const std::vector<std::pair<std::string, std::string>>& candidates) {
    std::string value;
    for (const auto& [url, descriptors] : candidates) {
        // Candidates are separated by ", ", and a descriptor follows its URL after one space; an
        // empty one adds nothing.
        if (!value.empty()) value += ", ";
        value += url;
        if (!descriptors.empty()) value.append(" ").append(descriptors);
    }
    return value;
}
