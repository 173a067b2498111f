/*
 * Maps letter case and tests character classes of UTF-8 text with a private C.UTF-8 locale,
 * decoding one character at a time.
 */
#include "base/unicode.h"

#include <wctype.h>

#include "base/utf8.h"

namespace {

std::string MapCase(std::string_view text, wint_t (*map)(wint_t, locale_t), locale_t locale) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto character = DecodeUtf8(text);
        // A byte that does not start a well-formed character is copied alone, and decoding resumes
        // at the next byte.
        if (!character) {
            out.push_back(text.front());
            text.remove_prefix(1);
            continue;
        }
        // The mapped code point is encoded again as UTF-8, so its byte length may differ from the
        // original's.
        AppendUtf8(static_cast<char32_t>(map(static_cast<wint_t>(character->code_point), locale)),
                   out);
        text.remove_prefix(character->length);
    }
    return out;
}

}  // namespace

UnicodeCharacters::UnicodeCharacters()
    : locale_(::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
    // Without the Unicode tables, ASCII at least still maps.
    if (locale_ == static_cast<locale_t>(nullptr)) {
        // Under the "C" locale only ASCII letters change case.
        locale_ = ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    }
}

UnicodeCharacters::~UnicodeCharacters() {
    // Both newlocale calls may fail and leave the locale null; only a real locale is freed.
    if (locale_ != static_cast<locale_t>(nullptr)) ::freelocale(locale_);
}

std::string UnicodeCharacters::Lower(std::string_view text) const {
    return MapCase(text, towlower_l, locale_);
}

std::string UnicodeCharacters::Upper(std::string_view text) const {
    return MapCase(text, towupper_l, locale_);
}

bool UnicodeCharacters::IsLetterOrDigit(char32_t code_point) const {
    return iswalnum_l(static_cast<wint_t>(code_point), locale_) != 0;
}

const UnicodeCharacters& ProcessUnicode() {
    // A function-local static is built once, on the first call, even when threads race to it.
    static const UnicodeCharacters characters;
    return characters;
}
