/*
 * Tests RewriteCssReferences, which finds url() values, @import sheets and image-set pictures in a
 * style sheet. It hands each one to a callback and writes any replacement back quoted. A callback
 * returning nullopt keeps that reference as written, and the function returns nullopt when no
 * replacement was made. Scan records every reference seen and rewrites each to L/ plus its value,
 * so each table case shows both the decoded value and the exact text written back. A random test
 * checks that anything written back is read again as the same values.
 */
#include "links/css_scanner.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Kind = CssReference::Kind;
// Short names so the case tables fit on one line.
constexpr Kind kUrl = Kind::kUrl;
constexpr Kind kImport = Kind::kImport;

// Equality lets whole vectors of references be compared with EXPECT_EQ.
struct Found {
    Kind kind;
    std::string url;
    bool operator==(const Found&) const = default;
};

// gtest calls this to print a Found in a failure message.
void PrintTo(const Found& found, std::ostream* out) {
    *out << (found.kind == kImport ? "import " : "url ") << found.url;
}

// Scans `css`, replacing each reference by "L/" + its value, except data: URLs, which stay.
std::pair<std::vector<Found>, std::optional<std::string>> Scan(std::string_view css) {
    std::vector<Found> found;
    const std::optional<std::string> rewritten =
        RewriteCssReferences(css, [&](const CssReference& reference) -> std::optional<std::string> {
            found.push_back({reference.kind, reference.url});
            // A data: URL is reported but kept, so a sheet holding only data: URLs comes back as
            // nullopt.
            if (reference.url.starts_with("data:")) return std::nullopt;
            return "L/" + reference.url;
        });
    return {found, rewritten};
}

struct Case {
    std::string css;
    std::vector<Found> found;
    // Nothing when the sheet stays as written.
    std::optional<std::string> rewritten;
};

// Compares both what was reported, in order, and the rewritten text.
void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.css);
        const auto [found, rewritten] = Scan(c.css);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(rewritten, c.rewritten);
    }
}

// Any value is written back in double quotes. Space before an unquoted value is kept and space
// after it is dropped, while space around a quoted value is kept. A quote inside a value is
// escaped with a backslash.
TEST(RewriteCssReferencesTest, ReadsUrlValuesInEveryQuoting) {
    // Escapes are decoded in the reported value, as with it's, and only characters that need it
    // are escaped when written back.
    Check({
        {"a{background:url(x.png)}", {{kUrl, "x.png"}}, "a{background:url(\"L/x.png\")}"},
        {"a{b:url(  x.png  )}", {{kUrl, "x.png"}}, "a{b:url(  \"L/x.png\")}"},
        {"a{b:url( \"x y.png\" )}", {{kUrl, "x y.png"}}, "a{b:url( \"L/x y.png\" )}"},
        {"a{b:url('it\\'s.png')}", {{kUrl, "it's.png"}}, "a{b:url(\"L/it's.png\")}"},
        {"a{b:URL(X.PNG)}", {{kUrl, "X.PNG"}}, "a{b:URL(\"L/X.PNG\")}"},
        {"a{b:url()}", {{kUrl, ""}}, "a{b:url(\"L/\")}"},
        {"a{b:url(\"q\\\"uote.png\")}", {{kUrl, "q\"uote.png"}}, "a{b:url(\"L/q\\\"uote.png\")}"},
        {"a{b:url(x.png)url(y.png)}",
         {{kUrl, "x.png"}, {kUrl, "y.png"}},
         "a{b:url(\"L/x.png\")url(\"L/y.png\")}"},
        {"a{b:url(data:image/png;base64,AA==)}", {{kUrl, "data:image/png;base64,AA=="}}, {}},
    });
}

// A hex escape takes one following space as its end, so the escape followed by .png gives a.png.
// An escaped ) belongs to the value.
TEST(RewriteCssReferencesTest, DecodesEscapesAsTheBrowserDoes) {
    // Escapes in a function name are decoded to recognise url, but the name is written back as it
    // stood.
    Check({
        {"a{b:url(\\61 .png)}", {{kUrl, "a.png"}}, "a{b:url(\"L/a.png\")}"},
        {"a{b:url(a\\)b.png)}", {{kUrl, "a)b.png"}}, "a{b:url(\"L/a)b.png\")}"},
        {"a{b:url(\"\\e9t\\E9.png\")}",
         {{kUrl, "\xC3\xA9t\xC3\xA9.png"}},
         "a{b:url(\"L/\xC3\xA9t\xC3\xA9.png\")}"},
        {"a{b:url(\\0 x)}", {{kUrl, "\xEF\xBF\xBDx"}}, "a{b:url(\"L/\xEF\xBF\xBDx\")}"},
        // A NUL byte is read as U+FFFD, and written so.
        {std::string("a{b:url(\"a\0b\")}", 15),
         {{kUrl,
           "a\xEF\xBF\xBD"
           "b"}},
         "a{b:url(\"L/a\xEF\xBF\xBD"
         "b\")}"},
        // An escaped line break continues a string.
        {"@import \"a\\\nb.css\";", {{kImport, "ab.css"}}, "@import \"L/ab.css\";"},
        // A function name may be written with escapes.
        {"a{b:u\\72l(x.png)}", {{kUrl, "x.png"}}, "a{b:u\\72l(\"L/x.png\")}"},
    });
}

// Only url( standing as its own name counts. Names with a prefix or suffix do not, nor does one
// run into a digit or #. A url inside a comment or a string does not count either.
TEST(RewriteCssReferencesTest, FindsNothingInCommentsStringsOrOtherNames) {
    Check({
        {"/* url(no.png) */ a{}", {}, {}},
        {"a{content:\"url(no.png)\"}", {}, {}},
        {"a{b:myurl(no.png) c:url-x(no.png)}", {}, {}},
        {"a{b:2url(no.png)} #url(no.png)", {}, {}},
        {"a{src:url(f.woff2) format(\"woff2\")}",
         {{kUrl, "f.woff2"}},
         "a{src:url(\"L/f.woff2\") format(\"woff2\")}"},
        {"a{b:\"x\"} \"y\"", {}, {}},
    });
}

// Unquoted values with a space, quote or open parenthesis, unfinished values, strings broken by a
// newline and unclosed comments give nothing. A bad reference does not stop later ones from being
// found.
TEST(RewriteCssReferencesTest, LeavesBadOrUnfinishedReferencesAlone) {
    Check({
        {"a{b:url(a b)}", {}, {}},
        {"a{b:url(a\"b)} c{d:url(c.png)}",
         {{kUrl, "c.png"}},
         "a{b:url(a\"b)} c{d:url(\"L/c.png\")}"},
        {"a{b:url(a(b)}", {}, {}},
        {"a{b:url(x.png", {}, {}},
        {"a{b:url(\"x.png)}", {}, {}},
        {"a{b:url(\"x\npng\")}", {}, {}},
        {"/* url(x.png)", {}, {}},
        {"a{b:url(\"x.png\" y)} c{d:url(z.png)}",
         {{kUrl, "z.png"}},
         "a{b:url(\"x.png\" y)} c{d:url(\"L/z.png\")}"},
    });
}

// After @import, only the first string or url() is taken, in any letter case and past comments.
// Later strings, like "b" after supports(), stay. A bare name is not a reference, and @importx is
// not an import rule.
TEST(RewriteCssReferencesTest, ReadsTheSheetsThatImportRulesName) {
    Check({
        {"@import \"a.css\";", {{kImport, "a.css"}}, "@import \"L/a.css\";"},
        {"@import 'a.css' screen;", {{kImport, "a.css"}}, "@import \"L/a.css\" screen;"},
        {"@IMPORT url(a.css) print;", {{kImport, "a.css"}}, "@IMPORT url(\"L/a.css\") print;"},
        {"@import /* c */ url(\"a.css\");",
         {{kImport, "a.css"}},
         "@import /* c */ url(\"L/a.css\");"},
        {"@import \"a.css\" supports(display: grid) \"b\";",
         {{kImport, "a.css"}},
         "@import \"L/a.css\" supports(display: grid) \"b\";"},
        {"@importx \"a.css\"; @media print{}", {}, {}},
        {"@import a.css;", {}, {}},
    });
}

// A string inside image-set() is a picture, as is a url() there. The type() string and a string
// after the closing parenthesis are not pictures.
TEST(RewriteCssReferencesTest, ReadsThePicturesOfAnImageSet) {
    Check({
        {"a{b:image-set(\"a.png\" 1x, url(b.png) 2x)}",
         {{kUrl, "a.png"}, {kUrl, "b.png"}},
         "a{b:image-set(\"L/a.png\" 1x, url(\"L/b.png\") 2x)}"},
        {"a{b:-webkit-image-set('a.png' 1x)}",
         {{kUrl, "a.png"}},
         "a{b:-webkit-image-set(\"L/a.png\" 1x)}"},
        {"a{b:image-set(\"a.png\" type(\"image/png\") 1x) \"c\"}",
         {{kUrl, "a.png"}},
         "a{b:image-set(\"L/a.png\" type(\"image/png\") 1x) \"c\"}"},
    });
}

// Any value written back reads back as that value, and a scan of any text (however broken)
// finds the same references again in what it wrote.
TEST(RewriteCssReferencesTest, WhatItWritesReadsBackTheSame) {
    // The pieces mix quotes, escapes, comment marks, parentheses and line breaks, including CR LF
    // and form feed, so random sheets reach broken and partial forms.
    const std::vector<std::string> pieces = {
        "url(",    ")", "\"", "'", "\\",         "\\61 ", "/*", "*/",
        "@import", " ", "\n", "(", "image-set(", "a.png", "#",  "2",
        "-",       ";", "{",  "}", "é",          "\r\n",  "\f", "url(\"",
    };
    // A fixed seed keeps each of the 20000 rounds repeatable.
    std::mt19937 random(1414);
    for (int round = 0; round < 20000; ++round) {
        std::string css;
        const int count = static_cast<int>(random() % 24);
        for (int i = 0; i < count; ++i) css += pieces[random() % pieces.size()];
        SCOPED_TRACE(css);
        std::vector<Found> first;
        const std::optional<std::string> rewritten =
            RewriteCssReferences(css, [&](const CssReference& reference) {
                first.push_back({reference.kind, reference.url});
                // Each reference is replaced by its own value, so a rewrite happens whenever
                // anything is found; the next assertion checks exactly that.
                return std::optional<std::string>(reference.url);
            });
        ASSERT_EQ(rewritten.has_value(), !first.empty());
        if (!rewritten) continue;
        std::vector<Found> second;
        // The second scan only reads, returning nullopt to change nothing.
        RewriteCssReferences(*rewritten, [&](const CssReference& reference) {
            second.push_back({reference.kind, reference.url});
            return std::nullopt;
        });
        // The same kinds and values in the same order, so quoting and escaping on write lose
        // nothing.
        ASSERT_EQ(second, first) << "rewritten: " << *rewritten;
    }
}

}  // namespace
