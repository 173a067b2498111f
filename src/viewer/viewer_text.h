#pragma once

// The text handling of the viewer's pages and addresses: HTML escaping, snippets with their
// matches marked, percent-encoding, query strings and the request paths that name an entry of an
// archive.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// `text` for HTML element content and quoted attribute values: & < > " ' escaped.
std::string EscapeHtml(std::string_view text);

// A search snippet as HTML: the text escaped, the stretches between the index's match markers
// (kSnippetMatchStart, kSnippetMatchEnd) made <mark> elements. A stray or unclosed marker never
// leaves an element open.
std::string SnippetHtml(std::string_view snippet);

// `text` percent-encoded for a query value or a path segment: everything but unreserved
// characters (A-Z a-z 0-9 - . _ ~) encoded.
std::string PercentEncode(std::string_view text);

// `text` with its %XX escapes decoded (and, with `plus_is_space`, "+" as a space, as forms send
// query values); nothing when an escape is not two hexadecimal digits.
std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_space = false);

// The parameters of a query string ("a=1&b=x+y"), decoded; a later one replaces an earlier one of
// the same name. Nothing when an escape is malformed.
std::optional<std::map<std::string, std::string>> ParseQuery(std::string_view query);

// The entry name that the path segments `segments` (still percent-encoded, as the request gave
// them) name inside an archive, joined with "/"; nothing when a segment is empty (an absolute
// path or "//"), "." or ".." (before or after decoding), malformed, or decodes to a text with a
// "/", "\", a NUL or another control character in it.
std::optional<std::string> EntryNameOf(const std::vector<std::string_view>& segments);

// `entry_name` as a path of percent-encoded segments, for links ("a b/c.htm" -> "a%20b/c.htm").
std::string EntryPath(std::string_view entry_name);

// Where the viewer shows a page of the index, below its home address: "page/ID/ENTRY".
std::string PagePathBelowHome(std::int64_t page_id, std::string_view entry_name);

// The content type an entry is served with, by its name's extension (case ignored);
// "application/octet-stream" for what is not known.
std::string ContentTypeOf(std::string_view entry_name);
