#include "links/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "links/page_context.h"

namespace {

struct CommentCase {
    const char* what;
    bool inside_script_before;
    std::string line;
    std::string expected;
    bool inside_script_after;
};

TEST(CommentOutScriptsTest, WrapsBlocksAndBlanksCommentEndsInsideThem) {
    const CommentCase cases[] = {
        {"no script", false, "<p>a --> b</p>", "<p>a --> b</p>", false},
        {"one-line block", false, "a<script>f()</script>b", "a<!-- <script>f()</script> -->b",
         false},
        {"old-style hiding comment", false, "<script><!-- f(); //--></script>",
         "<!-- <script><!-- f(); //   </script> -->", false},
        {"two blocks on one line", false, "<script>a</script>x<script src=b></script>",
         "<!-- <script>a</script> -->x<!-- <script src=b></script> -->", false},
        {"comment ends outside blocks are kept", false, "a-->b<script>c-->d</script>e-->f",
         "a-->b<!-- <script>c   d</script> -->e-->f", false},
        {"tags in any case, inserts in lower case", false, "<SCRIPT>x</ScRiPt>",
         "<!-- <SCRIPT>x</ScRiPt> -->", false},
        {"a tag name beginning with script counts", false, "<scripts>x</script>",
         "<!-- <scripts>x</script> -->", false},
        {"noscript is not a script", false, "<noscript>x</noscript>", "<noscript>x</noscript>",
         false},
        {"block left open", false, "a<script>b-->c-->", "a<!-- <script>b   c   ", true},
        {"open block continues", true, "x-->y", "x   y", true},
        {"open block closes, a later block is wrapped", true, "x-->y</script>z<script>w</script>",
         "x   y</script> -->z<!-- <script>w</script> -->", false},
        {"open block closes and another opens", true, "</script><script>a",
         "</script> --><!-- <script>a", true},
        {"script text naming a script tag is not a new block", true,
         "document.write('<script>')</script>", "document.write('<script>')</script> -->", false},
        {"UTF-8 text around the block is untouched", false, "\xC2\xAB<script>\xC3\xA9</script>!",
         "\xC2\xAB<!-- <script>\xC3\xA9</script> -->!", false},
    };
    for (const CommentCase& c : cases) {
        SCOPED_TRACE(c.what);
        PageContext context;
        context.InsideScript = c.inside_script_before;
        std::string line = c.line;
        CommentOutScripts(line, context);
        EXPECT_EQ(line, c.expected);
        EXPECT_EQ(context.InsideScript, c.inside_script_after);
    }
}

std::vector<std::string> ReadAllLines(std::string_view text, PageContext& context) {
    TextCursor cursor = text;
    std::vector<std::string> lines;
    while (!cursor.empty()) lines.push_back(ReadHtmlLine(cursor, true, context));
    return lines;
}

std::vector<std::string> ReadAllLines(std::string_view text) {
    PageContext context;
    return ReadAllLines(text, context);
}

struct ReadCase {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
};

TEST(ReadHtmlLineTest, SplitsJoinsAndCommentsLines) {
    const ReadCase cases[] = {
        {"CR LF, lone CR, LF before CR", "a\r\nb\rc\n\rd", {"a", "b", "c", "d"}},
        {"line feeds alone do not end a line", "a\nb\nc", {"a\nb\nc"}},
        {"only one LF belongs to the break", "a\r\n\nb\rc", {"a", "\nb", "c"}},
        {"empty lines", "\r\n\r\nx", {"", "", "x"}},
        {"block over three lines",
         "<p><Script>\r\nif (a --> b) go();\r\n</SCRIPT><p>",
         {"<p><!-- <Script>", "if (a     b) go();", "</SCRIPT> --><p>"}},
        {"opening tag cut after <",
         "x<\r\nscript>y</script>\r\nz",
         {"x<!-- <script>y</script> -->", "z"}},
        {"closing tag cut after </", "<script>a</\r\nscript>b", {"<!-- <script>a</script> -->b"}},
        {"several cuts in a row", "a<\r\n<\r\nscript></script>", {"a<<!-- <script></script> -->"}},
        {"a joined block is commented once",
         "p<\r\nb><script>s()</script>\r\nq",
         {"p<b><!-- <script>s()</script> -->", "q"}},
        {"a joined open block is commented once",
         "p<\r\nb><script>s(\r\n)-->\r\n</script>",
         {"p<b><!-- <script>s(", ")   ", "</script> -->"}},
        {"a cut at the end of the text stays", "a<", {"a<"}},
        {"a cut before a last empty line", "a<\r\n", {"a<"}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadAllLines(c.text), c.lines);
    }
}

TEST(ReadHtmlLineTest, WithoutJoinACutTagStaysOnItsLine) {
    PageContext context;
    TextCursor cursor = "x<\r\nscript>y</script>";
    EXPECT_EQ(ReadHtmlLine(cursor, false, context), "x<");
    EXPECT_EQ(ReadHtmlLine(cursor, false, context), "script>y</script>");
    EXPECT_TRUE(cursor.empty());
}

TEST(ReadHtmlLineTest, AScriptLeftOpenStaysOpenUntilTheFlagIsCleared) {
    PageContext context;
    ReadAllLines("<script>\r\nx", context);
    EXPECT_TRUE(context.InsideScript);
}

}  // namespace
