#include "links/file_naming.h"

#include <locale.h>
#include <unistd.h>
#include <wctype.h>

#include <cstdio>
#include <filesystem>
#include <optional>

namespace {

struct DecodedCharacter {
    char32_t code_point;
    std::size_t length;
};

// Decodes the character at the start of `text`; nothing when it is not well-formed UTF-8.
std::optional<DecodedCharacter> DecodeUtf8(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return DecodedCharacter{lead, 1};
    std::size_t length;
    char32_t code_point;
    char32_t smallest;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, code_point = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code_point = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code_point = lead & 0x07, smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        code_point = (code_point << 6) | (byte(i) & 0x3F);
    }
    if (code_point < smallest || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        return std::nullopt;
    }
    return DecodedCharacter{code_point, length};
}

void AppendUtf8(char32_t code_point, std::string& out) {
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

// Unicode character classes and case, independent of the process's locale setting.
locale_t UnicodeLocale() {
    static const locale_t locale = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return l != nullptr ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }();
    return locale;
}

}  // namespace

std::string ReplaceNonNameCharacters(std::string_view name, bool keep_dots) {
    std::string out;
    out.reserve(name.size());
    while (!name.empty()) {
        const auto character = DecodeUtf8(name);
        const std::size_t length = character ? character->length : 1;
        const bool kept =
            character &&
            (character->code_point == '_' || (keep_dots && character->code_point == '.') ||
             iswalnum_l(static_cast<wint_t>(character->code_point), UnicodeLocale()));
        if (kept) {
            out.append(name.substr(0, length));
        } else {
            out.push_back('_');
        }
        name.remove_prefix(length);
    }
    return out;
}

std::size_t CharacterBoundaryAtOrBefore(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text.size();
    const auto is_continuation = [&](std::size_t i) {
        return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    };
    // The cut would split the character that starts at most three bytes before it.
    std::size_t start = max_bytes;
    for (int back = 0; back < 3 && start > 0 && is_continuation(start); ++back) --start;
    if (start == max_bytes) return max_bytes;
    const auto character = DecodeUtf8(text.substr(start));
    return character && start + character->length > max_bytes ? start : max_bytes;
}

std::string LowerCase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto character = DecodeUtf8(text);
        if (!character) {
            out.push_back(text.front());
            text.remove_prefix(1);
            continue;
        }
        AppendUtf8(static_cast<char32_t>(
                       towlower_l(static_cast<wint_t>(character->code_point), UnicodeLocale())),
                   out);
        text.remove_prefix(character->length);
    }
    return out;
}

std::string TemporaryName(const std::string& folder) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%05d", static_cast<int>(gettid() % 100000));
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        std::string name = std::string("_") + letter + digits;
        std::error_code error;
        const auto status =
            std::filesystem::symlink_status(std::filesystem::path(folder) / name, error);
        if (!std::filesystem::exists(status)) return name;
    }
    return {};
}
