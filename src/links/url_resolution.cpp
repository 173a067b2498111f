#include "links/url_resolution.h"

#include <vector>

bool IsFragmentOrOtherScheme(std::string_view link) {
    constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
    const size_t first = link.find_first_not_of(kWhiteSpace);
    if (first == std::string_view::npos) return false;
    link.remove_prefix(first);
    if (link.starts_with('#')) return true;
    const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!is_letter(link.front())) return false;
    for (const char c : link.substr(1)) {
        if (c == ':') return true;
        if (!is_letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') break;
    }
    return false;
}

std::string ResolveLinkUrl(std::string_view link, std::string_view document_url,
                           std::string_view site_root) {
    std::string url;
    if (link.starts_with('/')) {
        url.append(site_root).append(link);
    } else {
        const size_t last_slash = document_url.rfind('/');
        const bool only_scheme_and_host = last_slash == std::string_view::npos ||
                                          (last_slash > 0 && document_url[last_slash - 1] == '/');
        if (only_scheme_and_host) {
            url.append(document_url).append("/").append(link);
        } else {
            url.append(document_url.substr(0, last_slash + 1)).append(link);
        }
    }
    CollapseParentSegments(url);
    return url;
}

std::string ResolveReference(std::string_view value, std::string_view base_url,
                             std::string_view site_root) {
    constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";
    const std::size_t first = value.find_first_not_of(kWhiteSpace);
    const std::size_t colon = base_url.find(':');
    if (first == std::string_view::npos || value.compare(first, 2, "//") != 0 || colon == 0 ||
        colon == std::string_view::npos) {
        return ResolveLinkUrl(value, base_url, site_root);
    }
    std::string url(base_url.substr(0, colon + 1));
    url.append(value.substr(first));
    CollapseParentSegments(url);
    return url;
}

// The rule, applied to the first "../" of the text again and again until none is left, would
// rescan and shift the whole text for every segment: quadratic on a long value of "../../..".
// This pass gives the same result in one sweep. Everything before the first "../" is final
// except its last two characters, which may form a new "../" with what follows once a segment
// goes; so the text is copied forward into `kept`, and each removal cuts `kept` back and skips
// input, the new first "../" being looked for only where the two meet.
void CollapseParentSegments(std::string& url) {
    if (url.find("../") == std::string::npos) return;

    std::string kept;
    kept.reserve(url.size());
    std::vector<size_t> slashes;  // positions of the "/" characters in kept, ascending
    const std::string_view input = url;
    size_t next = 0;  // input[next..] is still to be read

    const auto cut_kept_to = [&](size_t size) {
        kept.resize(size);
        while (!slashes.empty() && slashes.back() >= size) slashes.pop_back();
    };
    const auto rest_starts_with = [&](std::string_view text) {
        return input.substr(next).starts_with(text);
    };

    for (;;) {
        // How many characters of the first "../" are already in kept (none if it has not begun).
        size_t dots_in_kept;
        if (kept.ends_with("..") && rest_starts_with("/")) {
            dots_in_kept = 2;
        } else if (kept.ends_with('.') && rest_starts_with("./")) {
            dots_in_kept = 1;
        } else if (rest_starts_with("../")) {
            dots_in_kept = 0;
        } else {
            if (next == input.size()) break;
            if (input[next] == '/') slashes.push_back(kept.size());
            kept.push_back(input[next++]);
            continue;
        }

        const size_t at = kept.size() - dots_in_kept;  // where the "../" starts
        bool remove_only_the_dots = true;
        size_t segment_start = 0;
        if (at > 0) {
            // The last "/" before the character in front of "../", or the very start.
            for (auto it = slashes.rbegin(); it != slashes.rend(); ++it) {
                if (*it + 1 < at) {
                    segment_start = *it;
                    break;
                }
            }
            // A segment that follows "//" is the host, which must stay.
            remove_only_the_dots = segment_start > 0 && kept[segment_start - 1] == '/';
        }
        if (remove_only_the_dots) {
            cut_kept_to(at);
            next += 3 - dots_in_kept;
        } else {
            // The segment in front goes with its slash and the two dots; the dots' slash stays.
            cut_kept_to(segment_start);
            next += 2 - dots_in_kept;
        }
    }
    url = std::move(kept);
}
