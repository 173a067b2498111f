#pragma once

// Small text helpers shared by every layer: trimming and ASCII letter case. ASCII case mapping
// keeps byte lengths, so positions found through it are positions in the text itself.

#include <string_view>

inline constexpr std::string_view kAsciiWhiteSpace = " \t\n\v\f\r";

// `text` without the `characters` at its start and end.
std::string_view Trim(std::string_view text, std::string_view characters = kAsciiWhiteSpace);

// The white space of HTML markup: between attributes, around values.
inline bool IsHtmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

inline bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

inline char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
inline char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
