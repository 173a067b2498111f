/*
 * Decodes and encodes single UTF-8 characters, and checks whole strings by decoding one character
 * after another. DecodeUtf8 reads the lead byte to learn the length and the first payload bits. It
 * then folds in six bits from each continuation byte and refuses overlong forms, values past
 * U+10FFFF and surrogates. IsValidUtf8 steps through the text by each decoded length.
 */
#include "base/utf8.h"

std::optional<Utf8Character> DecodeUtf8(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return Utf8Character{lead, 1};
    std::size_t length;
    char32_t code_point;
    char32_t smallest;
    // The lead byte's high bits give the length; `smallest` is the least code point that needs
    // that many bytes, so anything below it is an overlong form (C0 80 gives 0, below 0x80, and is
    // refused). A continuation byte or F8 and above as lead falls to the last branch.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code_point = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code_point = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code_point = lead & 0x07, smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    // A character cut short by the end of the text is refused, never read past.
    if (text.size() < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        // Example for E2 82 AC: 0x2, then (0x2 << 6) | 0x02 = 0x82, then (0x82 << 6) | 0x2C =
        // 0x20AC.
        code_point = (code_point << 6) | (byte(i) & 0x3F);
    }
    // A four-byte form can reach 0x1FFFFF, so the upper bound is checked as well as the overlong
    // one.
    if (code_point < smallest || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        return std::nullopt;
    }
    return Utf8Character{code_point, length};
}

void AppendUtf8(char32_t code_point, std::string& out) {
    // The thresholds match the decoder's lengths: the lead byte takes the top bits and each
    // following byte six; 0x20AC gives E2 82 AC. The value is not checked here.
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

bool IsValidUtf8(std::string_view text) {
    // Empty text is valid; one undecodable position anywhere makes the whole text invalid.
    while (!text.empty()) {
        const auto character = DecodeUtf8(text);
        if (!character) return false;
        text.remove_prefix(character->length);
    }
    return true;
}
