/*
 * Turns index snippets and entry names into HTML and addresses, and request text back into values.
 * EscapeHtml underlies SnippetHtml, and PercentEncode underlies EntryPath and so
 * PagePathBelowHome. PercentDecode underlies ParseQuery and EntryNameOf, and both give nothing on
 * a malformed escape rather than a partial result. ContentTypeOf picks a response type from an
 * entry's extension alone, and no function keeps state between calls.
 */
#include "viewer/viewer_text.h"

#include <algorithm>
#include <array>
#include <utility>

#include "index/page_index.h"

std::string EscapeHtml(std::string_view text) {
    std::string out;
    // Leaves room for a few escapes beyond the text itself: 80 characters reserve 90.
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string SnippetHtml(std::string_view snippet) {
    std::string out;
    bool open = false;
    std::size_t from = 0;
    // Each stretch between markers is escaped on its own and the markers themselves are dropped,
    // so "x START y END z" becomes "x<mark>y</mark>z".
    for (std::size_t at = 0; at < snippet.size(); ++at) {
        const char c = snippet[at];
        if (c != kSnippetMatchStart && c != kSnippetMatchEnd) continue;
        out += EscapeHtml(snippet.substr(from, at - from));
        from = at + 1;
        if (c == kSnippetMatchStart && !open) out += "<mark>";
        if (c == kSnippetMatchEnd && open) out += "</mark>";
        // A start marker opens, or keeps open, a mark; an end marker closes one or does nothing.
        // Two starts in a row therefore emit one <mark>, and an end with nothing open emits
        // nothing.
        open = c == kSnippetMatchStart;
    }
    // The text after the last marker; a trailing marker leaves `from` at the end and this stretch
    // empty.
    out += EscapeHtml(snippet.substr(std::min(from, snippet.size())));
    if (open) out += "</mark>";
    return out;
}

namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

bool Unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string PercentEncode(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (Unreserved(c)) {
            out += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            // High nibble, then low nibble, in uppercase digits: a space (byte 0x20) becomes
            // "%20".
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 0xf];
        }
    }
    return out;
}

std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '%') {
            // Two characters must follow the '%': in "a%2" the escape starts at 1 with only one
            // digit after it, so the whole text is refused.
            if (text.size() - at < 3) return std::nullopt;
            const int high = HexValue(text[at + 1]);
            const int low = HexValue(text[at + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            // The decoded byte may be anything, a NUL or '/' included; EntryNameOf checks for such
            // bytes only after decoding.
            out += static_cast<char>(high * 16 + low);
            // Skips the two digits; the loop's increment then moves past the escape.
            at += 2;
        } else {
            out += plus_is_space && text[at] == '+' ? ' ' : text[at];
        }
    }
    return out;
}

std::optional<std::map<std::string, std::string>> ParseQuery(std::string_view query) {
    std::map<std::string, std::string> parameters;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // The last pair has no '&' after it, so the query becomes empty and the loop ends;
        // "a=1&&b" skips the empty pair between the two '&'.
        query = amp == query.npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        const std::size_t equals = pair.find('=');
        const auto name = PercentDecode(pair.substr(0, equals), true);
        // A parameter without '=' gets an empty value: "flag" gives flag="".
        const auto value =
            PercentDecode(equals == pair.npos ? std::string_view() : pair.substr(equals + 1), true);
        if (!name || !value) return std::nullopt;
        parameters[*name] = *value;
    }
    return parameters;
}

std::optional<std::string> EntryNameOf(const std::vector<std::string_view>& segments) {
    if (segments.empty()) return std::nullopt;
    std::string name;
    for (const std::string_view raw : segments) {
        const std::optional<std::string> segment = PercentDecode(raw);
        // Checks both forms, so "." given raw and "%2e%2e" decoded to ".." are each refused, as is
        // the empty segment that "//" yields.
        if (!segment || segment->empty() || *segment == "." || *segment == ".." || raw == "." ||
            raw == "..") {
            return std::nullopt;
        }
        for (const char c : *segment) {
            const auto byte = static_cast<unsigned char>(c);
            // Runs on the decoded text, so an encoded "%2F" cannot slip a separator into one
            // segment and reach another entry.
            if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) return std::nullopt;
        }
        if (!name.empty()) name += '/';
        name += *segment;
    }
    return name;
}

std::string EntryPath(std::string_view entry_name) {
    std::string path;
    std::size_t from = 0;
    while (true) {
        const std::size_t slash = entry_name.find('/', from);
        // Each run between slashes is encoded on its own so the slashes stay separators; at the
        // last run `slash` is npos and substr takes the rest, and a trailing "/" gives an empty
        // final segment.
        path += PercentEncode(entry_name.substr(from, slash - from));
        if (slash == entry_name.npos) return path;
        path += '/';
        from = slash + 1;
    }
}

std::string PagePathBelowHome(std::int64_t page_id, std::string_view entry_name) {
    return "page/" + std::to_string(page_id) + "/" + EntryPath(entry_name);
}

std::string ContentTypeOf(std::string_view entry_name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kTypes{{
        {"htm", "text/html; charset=utf-8"},
        {"html", "text/html; charset=utf-8"},
        {"shtml", "text/html; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"txt", "text/plain; charset=utf-8"},
        {"xml", "application/xml"},
        {"json", "application/json"},
        {"png", "image/png"},
        {"gif", "image/gif"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"jpe", "image/jpeg"},
        {"webp", "image/webp"},
        {"avif", "image/avif"},
        {"svg", "image/svg+xml"},
        {"ico", "image/x-icon"},
        {"bmp", "image/bmp"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"pdf", "application/pdf"},
        {"mp4", "video/mp4"},
    }};
    // Only the last path segment counts: "a.d/file" has no dot in "file" and gets
    // "application/octet-stream".
    const std::size_t slash = entry_name.rfind('/');
    const std::string_view file =
        slash == entry_name.npos ? entry_name : entry_name.substr(slash + 1);
    const std::size_t dot = file.rfind('.');
    if (dot == file.npos) return "application/octet-stream";
    std::string extension(file.substr(dot + 1));
    // Lowercases ASCII letters only, whatever the locale: "PNG" matches "png".
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    for (const auto& [known, type] : kTypes) {
        if (extension == known) return std::string(type);
    }
    return "application/octet-stream";
}
