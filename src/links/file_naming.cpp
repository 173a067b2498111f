/*
 * Builds pieces of file names. ReplaceNonNameCharacters rewrites a name one decoded UTF-8
 * character at a time, CharacterBoundaryAtOrBefore moves a byte limit back to the start of the
 * character it would split, and TemporaryName tries 26 short names against the folder.
 */
#include "links/file_naming.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "base/unicode.h"
#include "base/utf8.h"

std::string ReplaceNonNameCharacters(std::string_view name, bool keep_dots) {
    std::string out;
    out.reserve(name.size());
    while (!name.empty()) {
        const auto character = DecodeUtf8(name);
        // A byte that does not decode advances the scan by one and becomes a single "_".
        const std::size_t length = character ? character->length : 1;
        const bool kept = character && (character->code_point == '_' ||
                                        (keep_dots && character->code_point == '.') ||
                                        ProcessUnicode().IsLetterOrDigit(character->code_point));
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
    // For example, with "éé" (bytes C3 A9 C3 A9) and max_bytes 3, byte 3 is a continuation, so
    // start becomes 2. The character there is two bytes long and 2 + 2 > 3, so the result is 2.
    for (int back = 0; back < 3 && start > 0 && is_continuation(start); ++back) --start;
    if (start == max_bytes) return max_bytes;
    const auto character = DecodeUtf8(text.substr(start));
    // When the bytes at start do not decode, or the character ends by max_bytes, the cut stays at
    // max_bytes.
    return character && start + character->length > max_bytes ? start : max_bytes;
}

std::string TemporaryName(const std::filesystem::path& folder,
                          const std::function<bool(const std::string&)>& also_taken) {
    char digits[8];
    // "%05d" keeps leading zeros, so there are always five digits; with the terminating NUL they
    // fit in eight bytes.
    std::snprintf(digits, sizeof digits, "%05d", static_cast<int>(gettid() % 100000));
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        std::string name = std::string("_") + letter + digits;
        std::error_code error;
        // symlink_status examines the entry itself without following it, so a link that points
        // nowhere still makes its name taken.
        const auto status = std::filesystem::symlink_status(folder / name, error);
        if (!std::filesystem::exists(status) && !(also_taken && also_taken(name))) return name;
    }
    return {};
}
