#pragma once

// Attribute values in a page's markup are HTML-escaped ("&amp;" for "&"). A value taken from the
// markup is decoded before it is used as a URL to fetch; the markup itself keeps it as written.

#include <string>
#include <string_view>

// Returns `value` with its character references replaced by the characters they stand for: the
// numeric ones ("&#38;", "&#x26;") and the named ones a browser writes when it serialises a page
// ("&amp;", "&quot;", "&apos;", "&lt;", "&gt;", "&nbsp;"). Anything else, and a reference without
// its ";", stays as written.
std::string DecodeCharacterReferences(std::string_view value);

// Returns `text` with every "&" written as "&amp;", so that a path put into an attribute value
// reads back as the same path.
std::string EscapeAmpersands(std::string_view text);
