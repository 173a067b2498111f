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

// Returns markup for `text` inside a double-quoted attribute value that a browser reads back as
// `text`: '"' as "&quot;" and "&" as "&amp;". With `keep_references`, an "&" is taken to start a
// character reference already and is kept.
std::string AttributeText(std::string_view text, bool keep_references);
