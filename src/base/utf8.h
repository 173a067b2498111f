#pragma once

// Reading and writing single UTF-8 characters.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct Utf8Character {
    char32_t code_point;
    std::size_t length;  // in bytes
};

// Decodes the character at the start of `text`; nothing when `text` is empty or does not start
// with a well-formed UTF-8 character (overlong forms and surrogates included).
std::optional<Utf8Character> DecodeUtf8(std::string_view text);

// Appends `code_point`, which must be a Unicode scalar value, in UTF-8.
void AppendUtf8(char32_t code_point, std::string& out);

// Whether `text` is well-formed UTF-8 throughout.
bool IsValidUtf8(std::string_view text);
