#pragma once

// Unicode letter case and character classes of UTF-8 text, independent of the process's locale
// setting (glibc's C.UTF-8 tables). Bytes that are not well-formed UTF-8 are kept as they are.

#include <locale.h>

#include <string>
#include <string_view>

class UnicodeCharacters {
  public:
    UnicodeCharacters();
    ~UnicodeCharacters();
    UnicodeCharacters(const UnicodeCharacters&) = delete;
    UnicodeCharacters& operator=(const UnicodeCharacters&) = delete;

    // `text` with every character mapped by Unicode's simple case mapping.
    std::string Lower(std::string_view text) const;
    std::string Upper(std::string_view text) const;
    // True for a letter of any script or a digit.
    bool IsLetterOrDigit(char32_t code_point) const;

  private:
    locale_t locale_;
};

// The process's own UnicodeCharacters, made on first use. Not for code in a library that is
// unloaded while the process goes on (the ZIP library): it keeps an instance of its own.
const UnicodeCharacters& ProcessUnicode();

inline std::string LowerCase(std::string_view text) { return ProcessUnicode().Lower(text); }
inline std::string UpperCase(std::string_view text) { return ProcessUnicode().Upper(text); }
