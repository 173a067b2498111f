/*
 * Tests DecodeCharacterReferences on attribute values: decoded forms come out as UTF-8, and text
 * it does not decode stays as written.
 */
#include "links/character_references.h"

#include <gtest/gtest.h>

namespace {

// Only the named forms listed decode. Names such as copy, references without a closing semicolon
// and malformed numbers stay. Zero, surrogate and out-of-range numbers each give the same three
// bytes.
TEST(DecodeCharacterReferencesTest, DecodesWhatABrowserWritesAndKeepsTheRest) {
    const struct {
        std::string value;
        std::string expected;
    } cases[] = {
        {"img.php?a=1&amp;b=2", "img.php?a=1&b=2"},
        {"&quot;&apos;&lt;&gt;&nbsp;", "\"'<>\xC2\xA0"},
        {"&#38;&#x26;&#X26;&#233;&#x1F600;", "&&&\xC3\xA9\xF0\x9F\x98\x80"},
        {"&#0;&#xD800;&#x110000;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a&b=1&copy;&amp", "a&b=1&copy;&amp"},
        {"&#;&#x;&#12a;&&amp;", "&#;&#x;&#12a;&&"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(DecodeCharacterReferences(c.value), c.expected);
    }
}

}  // namespace
