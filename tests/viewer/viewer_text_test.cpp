// The viewer's escaping, addresses and secret.

#include "viewer/viewer_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "index/page_index.h"
#include "viewer/viewer_secret.h"

namespace {

// Single-character markers that SnippetHtml reads as the start and end of a match; the cases below
// build snippets by joining them with text.
const std::string kStart(1, kSnippetMatchStart);
const std::string kEnd(1, kSnippetMatchEnd);

TEST(ViewerTextTest, EscapesEveryCharacterThatMarkupReads) {
    // Each of <, >, &, ' and " becomes an entity, with the single quote as the numeric &#39;; all
    // other bytes, including non-ASCII UTF-8, pass through unchanged.
    EXPECT_EQ(EscapeHtml("<script>alert('x' & \"y\")</script>"),
              "&lt;script&gt;alert(&#39;x&#39; &amp; &quot;y&quot;)&lt;/script&gt;");
    EXPECT_EQ(EscapeHtml("plain Ünïcode"), "plain Ünïcode");
    EXPECT_EQ(EscapeHtml(""), "");
}

// Markers become <mark> tags and all other text is escaped, even inside a match. A stray end
// marker is dropped, an unclosed start is closed at the snippet's end, a doubled start or end
// inside a match adds no second tag, and an empty match still yields <mark></mark>.
TEST(ViewerTextTest, SnippetsMarkTheirMatchesAndEscapeTheRest) {
    struct Case {
        std::string snippet;
        std::string html;
    } cases[] = {
        {"no match", "no match"},
        {"a " + kStart + "word" + kEnd + " b", "a <mark>word</mark> b"},
        {kStart + "one" + kEnd + " and " + kStart + "two" + kEnd,
         "<mark>one</mark> and <mark>two</mark>"},
        {"<b>" + kStart + "<i>" + kEnd + "&", "&lt;b&gt;<mark>&lt;i&gt;</mark>&amp;"},
        {"stray end" + kEnd + " here", "stray end here"},
        {"unclosed " + kStart + "tail", "unclosed <mark>tail</mark>"},
        {kStart + kStart + "twice" + kEnd + kEnd, "<mark>twice</mark>"},
        {kStart + kEnd, "<mark></mark>"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.html);
        EXPECT_EQ(SnippetHtml(test.snippet), test.html);
    }
}

TEST(ViewerTextTest, PercentEncodingRoundTrips) {
    // Space becomes %20 rather than +, and /, ?, =, & and % are escaped while ~ . _ - stay
    // literal; each UTF-8 byte of é is encoded on its own.
    EXPECT_EQ(PercentEncode("a b/c?d=e&f%g~._-"), "a%20b%2Fc%3Fd%3De%26f%25g~._-");
    EXPECT_EQ(PercentEncode("é"), "%C3%A9");
    // Only the plus flag decides whether + decodes to a space. Hex digits may be either case, an
    // escape cut short or holding non-hex digits yields nullopt, and %00 decodes to a real NUL
    // byte.
    struct Case {
        const char* text;
        bool plus;
        std::optional<std::string> decoded;
    } cases[] = {
        {"a%20b", false, "a b"},
        {"a+b", false, "a+b"},
        {"a+b", true, "a b"},
        {"%2e%2E", false, ".."},
        {"%C3%a9", false, "é"},
        {"%", false, std::nullopt},
        {"%2", false, std::nullopt},
        {"%zz", false, std::nullopt},
        {"%00", false, std::string(1, '\0')},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text);
        EXPECT_EQ(PercentDecode(test.text, test.plus), test.decoded);
    }
    EXPECT_EQ(PercentDecode(PercentEncode("any ?&=/%\x01 text")), "any ?&=/%\x01 text");
}

TEST(ViewerTextTest, QueriesAreDecodedPairs) {
    // Pairs are split on & and = before decoding, so %26%3D in q2 becomes the value &= without
    // splitting it; + reads as a space, the empty pair between && is skipped, and empty= keeps an
    // empty value.
    const auto query = ParseQuery("q=two+words&offset=50&&empty=&q2=%26%3D");
    ASSERT_TRUE(query);
    EXPECT_EQ(*query, (std::map<std::string, std::string>{
                          {"q", "two words"}, {"offset", "50"}, {"empty", ""}, {"q2", "&="}}));
    // One bad escape fails the whole query, while an empty query gives an empty map, not nullopt.
    EXPECT_FALSE(ParseQuery("q=%zz"));
    EXPECT_TRUE(ParseQuery("")->empty());
}

// Segments are decoded and joined with /. A name is refused when there are no segments or any
// segment is empty, decodes to . or .., or decodes to a slash, backslash, NUL, newline or a bad
// escape; names that merely start with dots pass.
TEST(ViewerTextTest, OnlyPlainEntryNamesPass) {
    struct Case {
        std::vector<std::string_view> segments;
        std::optional<std::string> name;
    } cases[] = {
        {{"Page.htm"}, "Page.htm"},
        {{"Page_files", "a%20b.png"}, "Page_files/a b.png"},
        {{"Page_files", "%C3%A9t%C3%A9.css"}, "Page_files/été.css"},
        {{"..", "etc", "passwd"}, std::nullopt},
        {{"Page_files", ".."}, std::nullopt},
        {{"%2e%2e", "secret"}, std::nullopt},
        {{"%2E%2e"}, std::nullopt},
        {{".%2e"}, std::nullopt},
        {{"."}, std::nullopt},
        {{"%2e"}, std::nullopt},
        {{"", "etc", "passwd"}, std::nullopt},  // an absolute path
        {{"Page_files", ""}, std::nullopt},
        {{"a%2f..%2fb"}, std::nullopt},  // an encoded slash
        {{"%2Fetc%2Fpasswd"}, std::nullopt},
        {{"a%5c..%5cb"}, std::nullopt},  // a backslash
        {{"a\\b"}, std::nullopt},
        {{"a%00.htm"}, std::nullopt},
        {{"a%0a.htm"}, std::nullopt},
        {{"bad%zz"}, std::nullopt},
        {{}, std::nullopt},
        {{"...htm"}, "...htm"},
        {{"..a"}, "..a"},
    };
    for (const Case& test : cases) {
        std::string shown;
        for (const auto segment : test.segments) shown += "/" + std::string(segment);
        SCOPED_TRACE(shown);
        EXPECT_EQ(EntryNameOf(test.segments), test.name);
    }
    // Each part is escaped but the / separators stay, so space, # and ? are encoded.
    EXPECT_EQ(EntryPath("Page_files/a b#?.png"), "Page_files/a%20b%23%3F.png");
}

// Only the last segment's extension counts, compared case-insensitively: f.htm/noextension has
// none and gets application/octet-stream, like an unknown .exe.
TEST(ViewerTextTest, ContentTypesFollowTheExtension) {
    struct Case {
        const char* name;
        const char* type;
    } cases[] = {
        {"Page.htm", "text/html; charset=utf-8"},
        {"PAGE.HTML", "text/html; charset=utf-8"},
        {"f/style.css", "text/css; charset=utf-8"},
        {"f/a.PNG", "image/png"},
        {"f/a.jpeg", "image/jpeg"},
        {"f/a.jpg", "image/jpeg"},
        {"f/a.gif", "image/gif"},
        {"f/a.svg", "image/svg+xml"},
        {"f/a.woff2", "font/woff2"},
        {"f/noextension", "application/octet-stream"},
        {"f.htm/noextension", "application/octet-stream"},
        {"f/a.exe", "application/octet-stream"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(ContentTypeOf(test.name), test.type);
    }
}

// Each of twenty calls must give 32 lowercase hex characters, and all twenty must differ.
TEST(ViewerSecretTest, SecretsAreFreshHexadecimalTexts) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const std::optional<std::string> secret = MakeViewerSecret();
        ASSERT_TRUE(secret);
        EXPECT_EQ(secret->size(), 32u);
        EXPECT_EQ(secret->find_first_not_of("0123456789abcdef"), std::string::npos) << *secret;
        seen.insert(*secret);
    }
    EXPECT_EQ(seen.size(), 20u);
}

// Only an exact byte-for-byte match passes: shorter, longer, one digit changed at either end,
// uppercase, or a NUL in place of the seventeenth character all fail.
TEST(ViewerSecretTest, OnlyTheWholeSecretMatches) {
    const std::string secret = "0123456789abcdef0123456789abcdef";
    struct Case {
        std::string given;
        bool matches;
    } cases[] = {
        {secret, true},
        {"", false},
        {secret.substr(0, 31), false},
        {secret + "0", false},
        {"1123456789abcdef0123456789abcdef", false},
        {"0123456789abcdef0123456789abcdee", false},
        {"0123456789ABCDEF0123456789ABCDEF", false},
        {secret.substr(0, 16) + std::string(1, '\0') + secret.substr(17), false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.given);
        EXPECT_EQ(SecretMatches(test.given, secret), test.matches);
    }
    // Two equal empty texts do not match, so an empty secret admits nothing.
    EXPECT_FALSE(SecretMatches("", ""));
}

}  // namespace
