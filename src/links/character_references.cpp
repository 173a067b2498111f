/*
 * Decodes HTML character references in attribute values and escapes text for double-quoted
 * attribute values. DecodeCharacterReferences copies the value up to each "&" and hands what
 * follows to DecodeOne, which either appends the decoded text and reports how many bytes it
 * consumed or declines. When it declines, the "&" is copied as it stands and scanning resumes just
 * after it. AttributeText works in the other direction, one byte at a time.
 */
#include "links/character_references.h"

#include <charconv>
#include <cstdint>

#include "base/utf8.h"

namespace {

struct NamedReference {
    std::string_view name;
    std::string_view text;
};

constexpr NamedReference kNamedReferences[] = {
    {"amp", "&"}, {"quot", "\""}, {"apos", "'"}, {"lt", "<"}, {"gt", ">"}, {"nbsp", "\xC2\xA0"},
};

// The text a reference at the start of `text` (just after its "&") stands for, and its length
// up to and including the ";"; false when it is not one we decode.
bool DecodeOne(std::string_view text, std::string& out, std::size_t& length) {
    const std::size_t semicolon = text.find(';');
    // Only a ";" within the first ten bytes is taken, so a name is 1 to 10 bytes long; for example
    // "amp;x" gives semicolon 3, name "amp" and length 4.
    if (semicolon == std::string_view::npos || semicolon == 0 || semicolon > 10) return false;
    const std::string_view name = text.substr(0, semicolon);
    length = semicolon + 1;
    if (name.front() == '#') {
        const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        const std::string_view digits = name.substr(hex ? 2 : 1);
        std::uint32_t code_point = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(),
                                                  code_point, hex ? 16 : 10);
        // The digits must parse in full: "#;" or "#x;" leaves no digits, and "#12a;" stops early,
        // so each stays as written.
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
            return false;
        }
        // What a browser reads for a reference to no character, or to half a UTF-16 pair.
        if (code_point == 0 || code_point > 0x10FFFF ||
            (code_point >= 0xD800 && code_point <= 0xDFFF)) {
            code_point = 0xFFFD;
        }
        AppendUtf8(code_point, out);
        return true;
    }
    for (const NamedReference& reference : kNamedReferences) {
        if (name == reference.name) {
            out.append(reference.text);
            return true;
        }
    }
    return false;
}

}  // namespace

std::string DecodeCharacterReferences(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t from = 0;;) {
        const std::size_t amp = value.find('&', from);
        if (amp == std::string_view::npos) {
            out.append(value.substr(from));
            return out;
        }
        out.append(value.substr(from, amp - from));
        std::size_t length = 0;
        // For example, in "a&amp;b" the "&" is at 1 and DecodeOne reads "amp;b" with length 4, so
        // scanning resumes at 1 + 1 + 4 = 6 and the output is "a&b".
        if (DecodeOne(value.substr(amp + 1), out, length)) {
            from = amp + 1 + length;
        } else {
            // In "&foo" without a ";", the "&" is kept and "foo" is copied as ordinary text on the
            // next round.
            out.push_back('&');
            from = amp + 1;
        }
    }
}

std::string AttributeText(std::string_view text, bool keep_references) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '"') {
            out += "&quot;";
        } else if (c == '&' && !keep_references) {
            out += "&amp;";
        } else {
            out += c;
        }
    }
    return out;
}
