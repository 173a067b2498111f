/*
 * Tests the HTML line reader used on saved pages. CommentOutScripts wraps each script block in an
 * HTML comment and blanks comment closers inside it. It also renames attributes that run code and
 * rewrites a declared character set to utf-8. ReadHtmlLine reads one line from a TextCursor,
 * ending it at CR, CR LF or LF CR, and with joining on it joins a line that ends just after < or
 * </ with the next. A PageContext carries state from line to line, and InsideScript tells whether
 * a block opened earlier is still open. So one context serves a page, and lines must be read in
 * order.
 */
#include "links/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "links/page_context.h"

namespace {

// inside_script_before seeds the context, and inside_script_after is the flag expected once the
// line is done.
struct CommentCase {
    const char* what;
    bool inside_script_before;
    std::string line;
    std::string expected;
    bool inside_script_after;
};

// A --> inside a block becomes three spaces, keeping the line's length, while one outside a block
// stays. Tags match in any case and by prefix, so scripts counts but noscript does not. A block
// left open sets InsideScript, and later lines are blanked until </script> closes it with -->.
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
        // A new context per case, so no state leaks from one case to the next.
        PageContext context;
        context.InsideScript = c.inside_script_before;
        std::string line = c.line;
        CommentOutScripts(line, context);
        EXPECT_EQ(line, c.expected);
        EXPECT_EQ(context.InsideScript, c.inside_script_after);
    }
}

// One line each, read with a fresh context: the line and what it becomes.
struct LineCase {
    const char* what;
    std::string line;
    std::string expected;
};

void ExpectLines(const LineCase* begin, const LineCase* end) {
    for (const LineCase* c = begin; c != end; ++c) {
        SCOPED_TRACE(c->what);
        PageContext context;
        std::string line = c->line;
        CommentOutScripts(line, context);
        EXPECT_EQ(line, c->expected);
    }
}

// Markup context decides what is wrapped. A script already inside an HTML comment is left alone,
// and a comment ends at --> or --!>, while <!--> is a whole comment. A <!-- or <script> inside an
// attribute value, a style sheet or a script is only text.
TEST(CommentOutScriptsTest, ScriptsThatAreNotMarkupStayAsTheyAre) {
    const LineCase cases[] = {
        {"commented-out ad code", "<!--<script>ad()</script>-->x<script>y</script>",
         "<!--<script>ad()</script>-->x<!-- <script>y</script> -->"},
        {"edge-side include", "<!--esi <script src=a></script> -->",
         "<!--esi <script src=a></script> -->"},
        {"a comment ended by --!>", "<!-- <script>a</script> --!><script>b</script>",
         "<!-- <script>a</script> --!><!-- <script>b</script> -->"},
        {"<!--> is a whole comment", "<!--><script>a</script>", "<!--><!-- <script>a</script> -->"},
        {"a comment opener inside an attribute value", "<a title=\"<!--\">x</a><script>s</script>",
         "<a title=\"<!--\">x</a><!-- <script>s</script> -->"},
        {"a script tag inside an attribute value", "<a title='<script>'>x</a>",
         "<a title='<script>'>x</a>"},
        {"a comment opener inside a style sheet", "<style>/* <!-- */</STYLE><script>s</script>",
         "<style>/* <!-- */</STYLE><!-- <script>s</script> -->"},
        {"a script inside an SVG title is wrapped all the same",
         "<svg><title><!--<script>s</script></title>",
         "<svg><title><!--<!-- <script>s</script> --></title>"},
        {"a comment opener inside a script", "<script>x='<!--'</script><script>y</script>",
         "<!-- <script>x='<!--'</script> --><!-- <script>y</script> -->"},
    };
    ExpectLines(std::begin(cases), std::end(cases));
}

// Event handlers, and javascript: sources of frames and iframes in any case and after spaces, get
// a data- prefix, keeping the name's own case. srcdoc is renamed only when its decoded markup
// holds a script, a handler or a javascript: link. Image sources, text and tags inside comments
// are untouched.
TEST(CommentOutScriptsTest, RenamesAttributesThatRunCode) {
    const LineCase cases[] = {
        {"event handler", "<body onload=\"init()\">", "<body data-kestrune-onload=\"init()\">"},
        {"handlers in any case and quoting", "<img src=a.png onerror='x()' ONCLICK=y>",
         "<img src=a.png data-kestrune-onerror='x()' data-kestrune-ONCLICK=y>"},
        {"javascript: iframe", "<iframe src=\"javascript:parent.f()\"></iframe>",
         "<iframe data-kestrune-src=\"javascript:parent.f()\"></iframe>"},
        {"javascript: frame", "<frame name=a src=\" JavaScript:x\">",
         "<frame name=a data-kestrune-src=\" JavaScript:x\">"},
        {"srcdoc with a script", "<iframe srcdoc=\"&lt;script&gt;x()&lt;/script&gt;\">",
         "<iframe data-kestrune-srcdoc=\"&lt;script&gt;x()&lt;/script&gt;\">"},
        {"srcdoc with a handler", "<iframe srcdoc=\"&lt;b onclick=&quot;x()&quot;&gt;\">",
         "<iframe data-kestrune-srcdoc=\"&lt;b onclick=&quot;x()&quot;&gt;\">"},
        {"srcdoc with a javascript: link", "<iframe srcdoc=\"&lt;a href=JavaScript:x()&gt;\">",
         "<iframe data-kestrune-srcdoc=\"&lt;a href=JavaScript:x()&gt;\">"},
        {"srcdoc without code", "<iframe srcdoc=\"&lt;p&gt;a description, an onion\">",
         "<iframe srcdoc=\"&lt;p&gt;a description, an onion\">"},
        {"ordinary frame source", "<iframe src=\"a.htm\">", "<iframe src=\"a.htm\">"},
        {"an image source is no frame", "<img src=\"javascript:x\">", "<img src=\"javascript:x\">"},
        {"a handler named in a value or text", "<p title=\"onload=x\">onclick=y</p>",
         "<p title=\"onload=x\">onclick=y</p>"},
        {"a tag inside a comment", "<!-- <body onload=x> -->", "<!-- <body onload=x> -->"},
        {"a self-closing tag", "<svg/onload=x>", "<svg/data-kestrune-onload=x>"},
    };
    ExpectLines(std::begin(cases), std::end(cases));
}

// The declared charset value becomes utf-8 in its original quoting, in both the meta charset and
// the http-equiv content forms and in any attribute order. A value already UTF-8, a content
// without http-equiv and a declaration inside a comment stay.
TEST(CommentOutScriptsTest, DeclaredCharacterSetBecomesUtf8) {
    const LineCase cases[] = {
        {"meta charset", "<meta charset=\"gb2312\">", "<meta charset=\"utf-8\">"},
        {"unquoted, upper case", "<META CHARSET=windows-1252>", "<META CHARSET=utf-8>"},
        {"http-equiv", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"},
        {"http-equiv after content",
         "<meta content='text/html;charset = \"windows-1252\"' http-equiv=content-type>",
         "<meta content='text/html;charset = \"utf-8\"' http-equiv=content-type>"},
        {"already UTF-8", "<meta charset=\"UTF-8\">", "<meta charset=\"UTF-8\">"},
        {"a content that declares nothing", "<meta name=\"d\" content=\"charset=gb2312\">",
         "<meta name=\"d\" content=\"charset=gb2312\">"},
        {"a declaration in a comment", "<!--<meta charset=gb2312>-->",
         "<!--<meta charset=gb2312>-->"},
    };
    ExpectLines(std::begin(cases), std::end(cases));
}

// Reads with joining on until the cursor is empty, passing one context through every line as a
// page read would.
std::vector<std::string> ReadAllLines(std::string_view text, PageContext& context) {
    TextCursor cursor = text;
    std::vector<std::string> lines;
    while (!cursor.empty()) lines.push_back(ReadHtmlLine(cursor, true, context));
    return lines;
}

// Starts from a fresh context, so no script is open at the first line.
std::vector<std::string> ReadAllLines(std::string_view text) {
    PageContext context;
    return ReadAllLines(text, context);
}

struct ReadCase {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
};

// A lone LF does not end a line, and only one LF next to a CR belongs to the break. Cuts right
// after < or </ are joined, even several in a row, and the joined line is commented once.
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

// Comment, style sheet, tag and quoted-value state carry over to the next line just as an open
// script does.
TEST(ReadHtmlLineTest, CommentsAndTagsGoOnAcrossLines) {
    const ReadCase cases[] = {
        {"a script inside a comment over three lines",
         "<!--\r\n<script>a</script>\r\n--><script>b</script>",
         {"<!--", "<script>a</script>", "--><!-- <script>b</script> -->"}},
        {"a style sheet over two lines",
         "<style><!--\r\n</style><script>b</script>",
         {"<style><!--", "</style><!-- <script>b</script> -->"}},
        {"a tag over two lines",
         "<body\r\nonload=\"x\">",
         {"<body", "data-kestrune-onload=\"x\">"}},
        {"a value over two lines",
         "<a title=\"a\r\n<!--\" onclick=x><script>s</script>",
         {"<a title=\"a", "<!--\" data-kestrune-onclick=x><!-- <script>s</script> -->"}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadAllLines(c.text), c.lines);
    }
}

// With joining off, the second line holds no opening tag, so its script is not wrapped.
TEST(ReadHtmlLineTest, WithoutJoinACutTagStaysOnItsLine) {
    PageContext context;
    TextCursor cursor = "x<\r\nscript>y</script>";
    EXPECT_EQ(ReadHtmlLine(cursor, false, context), "x<");
    EXPECT_EQ(ReadHtmlLine(cursor, false, context), "script>y</script>");
    EXPECT_TRUE(cursor.empty());
}

// Reaching the end of the text does not clear InsideScript, so a context reused for another page
// would start inside a script.
TEST(ReadHtmlLineTest, AScriptLeftOpenStaysOpenUntilTheFlagIsCleared) {
    PageContext context;
    ReadAllLines("<script>\r\nx", context);
    EXPECT_TRUE(context.InsideScript);
}

}  // namespace
