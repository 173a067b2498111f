/*
 * Tests ReadPageMarkup, which reads HTML into the text a reader sees, the title, and the sources
 * of frames. Table-driven cases cover tag stripping, elements whose contents are left out,
 * character references, white space, control characters and malformed markup. The last test checks
 * that very large pathological inputs are read whole and with the expected text.
 */
#include "index/visible_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Inline tags join the pieces of a word, while block tags and line breaks part words with one
// blank. Script, style, template, title and comments are left out, and a script ends only at an
// exact end tag in any case, so </scripts> does not end it. Decoded references stay text and are
// not read as tags, a lone < stays text, and an unclosed comment or tag drops everything after it.
TEST(ReadPageMarkupTest, KeepsOnlyTheTextAReaderSees) {
    struct Case {
        const char* name;
        std::string markup;
        std::string text;
    };
    const Case cases[] = {
        {"plain text", "just words", "just words"},
        {"tags stripped", "<html><body><p>One</p><p>Two</p></body></html>", "One Two"},
        {"inline tags keep a word whole", "<p>bold<b>er</b> and <a href=x>li</a>nk</p>",
         "bolder and link"},
        {"block tags part words", "<div>left</div><div>right</div>cell<td>next",
         "left right cell next"},
        {"line break parts words", "one<br>two", "one two"},
        {"script left out", "<p>before</p><script>var secret = 1;</script><p>after</p>",
         "before after"},
        {"script with markup inside", "a<script>document.write('<p>hidden</p>')</script>b", "a b"},
        {"script end tag in any case", "a<SCRIPT type=x>hidden</ScRiPt >b", "a b"},
        {"a longer name is no end tag", "a<script>x</scripts>hidden</script>b", "a b"},
        {"style left out", "<style>p { color: red }</style>shown", "shown"},
        {"template left out", "<template><p>inert</p></template>shown", "shown"},
        {"title left out of the text", "<title>The title</title><p>body</p>", "body"},
        {"comment left out", "a<!-- commented-out script: var hidden; -->b", "a b"},
        {"unclosed comment ends the text", "a<!-- never closed <p>hidden", "a"},
        {"doctype and processing instruction", "<!DOCTYPE html><?xml version=\"1.0\"?>text",
         "text"},
        {"character references decoded", "Fish &amp; chips &lt;3 &#233;t&#xE9; &quot;q&quot;",
         "Fish & chips <3 \xC3\xA9t\xC3\xA9 \"q\""},
        {"decoded markup stays text", "&lt;script&gt;shown&lt;/script&gt;",
         "<script>shown</script>"},
        {"white space collapsed", "  a \r\n\t b&nbsp;&nbsp;c\xC2\xA0 ", "a b c"},
        {"control characters dropped",
         "a\x01\x02z \x03\x7F"
         "b\xC2\x85"
         "c",
         "az bc"},
        {"referenced control characters dropped", "a&#2;b&#x3;c", "abc"},
        {"malformed UTF-8 dropped", "a\xFF\xC3z", "az"},
        {"a lone < is text", "1 < 2 and 3 <= 4", "1 < 2 and 3 <= 4"},
        {"quoted > inside an attribute", "<img alt=\"a > b\" src='x>y'>after", "after"},
        {"unclosed tag at the end", "text<div class=\"open", "text"},
        {"non-ASCII kept", "<p>\xE6\x97\xA5\xE6\x9C\xAC</p><p>\xD0\x9C\xD0\xB8\xD1\x80</p>",
         "\xE6\x97\xA5\xE6\x9C\xAC \xD0\x9C\xD0\xB8\xD1\x80"},
        {"empty", "", ""},
    };
    // Names the failing case in the output, since every case runs the same check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadPageMarkup(c.markup).text, c.text);
    }
}

// The title is the first title element's text, read like body text: references decoded, blanks
// collapsed and trimmed. Frame sources come from frame and iframe src and from object data, in
// document order and decoded; srcdoc, img and anything inside a comment do not count.
TEST(ReadPageMarkupTest, FindsTheTitleAndTheFramesSources) {
    struct Case {
        const char* name;
        std::string markup;
        std::string title;
        std::vector<std::string> frames;
    };
    const Case cases[] = {
        {"title read as text",
         "<head><TITLE> Fish &amp;  chips </TITLE></head>",
         "Fish & chips",
         {}},
        {"only the first title", "<title>One</title><svg><title>Two</title></svg>", "One", {}},
        {"frames in document order",
         "<frameset><frame name=a src=\"a_files/one.htm\"><FRAME SRC='a_files/two.htm'>"
         "</frameset><iframe src=a_files/three.htm></iframe><object data=\"a_files/four.htm\">",
         "",
         {"a_files/one.htm", "a_files/two.htm", "a_files/three.htm", "a_files/four.htm"}},
        {"sources decoded", "<iframe src=\"x.htm?a=1&amp;b=2\">", "", {"x.htm?a=1&b=2"}},
        {"a frame without a source", "<iframe srcdoc=\"&lt;p&gt;\"><img src=pic.gif>", "", {}},
        {"frames in comments are not frames", "<!-- <iframe src=x.htm> -->", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PageMarkup page = ReadPageMarkup(c.markup);
        EXPECT_EQ(page.title, c.title);
        EXPECT_EQ(page.frame_sources, c.frames);
    }
}

TEST(ReadPageMarkupTest, ReadsPathologicalMarkupWhole) {
    // Each of these would take quadratic time in a reader that looks ahead from every "<".
    const std::string many_opens(200000, '<');
    // Each lone < is text, so all 200000 come back unchanged.
    EXPECT_EQ(ReadPageMarkup(many_opens).text, many_opens);
    std::string unclosed_scripts;
    for (int i = 0; i < 20000; ++i) unclosed_scripts += "<p>w</p><script>";
    // The first unclosed script hides everything after it, so only the first "w" is seen.
    EXPECT_EQ(ReadPageMarkup(unclosed_scripts).text, "w");
    std::string words;
    for (int i = 0; i < 50000; ++i) words += "<span>word</span> ";
    // Fifty thousand copies of "word " make 250000 bytes, less the trailing blank.
    EXPECT_EQ(ReadPageMarkup(words).text.size(), 50000u * 5 - 1);
}

}  // namespace
