#pragma once

// Turns a link value taken from a page into an absolute URL. Plain text rules: no scheme is
// known other than through "://", nothing is decoded or encoded, letter case is kept. Callers
// apply them only to values that hold no "://".

#include <string>
#include <string_view>

// Returns `link` made absolute against `document_url`, with its "../" segments removed:
// a value beginning with "/" follows `site_root`, the site root of the page being saved; any
// other value replaces whatever follows the last "/" of the document URL (a document URL that is
// only a scheme and a host gets a "/" in between).
std::string ResolveLinkUrl(std::string_view link, std::string_view document_url,
                           std::string_view site_root);

// Returns the absolute URL a value without "://" stands for in a page of today, tags and style
// alike: a scheme-relative value ("//cdn.example/x.png", blanks in front ignored) takes the scheme
// of `base_url` ("https://cdn.example/x.png"), its "../" segments removed; any other value, and
// any value when `base_url` names no scheme, is ResolveLinkUrl's.
std::string ResolveReference(std::string_view value, std::string_view base_url,
                             std::string_view site_root);

// Removes "../" segments from `url` in place, each with the segment in front of it. A segment
// right after "//" (the host) is never removed; a "../" that would climb above it just goes.
// Trailing "..", "./" segments, escapes, queries and fragments are left as they are.
void CollapseParentSegments(std::string& url);

// True for a value that is no path to resolve: a fragment ("#top"), or one that names a scheme of
// its own, as a browser reads it (a letter, then letters, digits, "+", "-" or ".", then ":", as in
// "mailto:", "tel:", "javascript:", "data:"), blanks in front ignored. Such values mean the same in
// a saved copy as they are, and are kept as written.
bool IsFragmentOrOtherScheme(std::string_view link);
