/*
 * Tests InlineStylePass, which streams page text and rewrites url() and @import references. It
 * does so only inside style elements and style attributes, storing each reference through
 * StyleSheets and a ResourceStore. The case table checks which places count as style: text, other
 * attributes, textarea, comments and svg do not. A randomised run checks that cutting the text
 * anywhere gives the same output. Feed returns what can already be given back, and Finish returns
 * the rest.
 */
#include "capture/inline_style_pass.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "links/style_sheets.h"

namespace {

// Stores whatever has "ok" in its URL as "p_files/" + its last segment, and records each URL.
class NamingStore final : public ResourceStore {
  public:
    std::string LocalCopy(const std::string& url, bool /*may_download*/) override {
        asked.push_back(url);
        // A URL without "ok" gets an empty result, so the pass leaves that reference as written.
        if (url.find("ok") == std::string::npos) return {};
        return "p_files/" + url.substr(url.rfind('/') + 1);
    }
    std::vector<std::string> asked;
};

class InlineStylePassTest : public testing::Test {
  protected:
    // `html` fed in pieces cut at `cuts` (positions, ascending), then finished.
    std::string Run(const std::string& html, const std::vector<std::size_t>& cuts = {}) {
        StyleSheets sheets(resources_);
        InlineStylePass pass(sheets, "http://host/dir/page.htm");
        std::string out;
        std::size_t from = 0;
        // Each piece runs from the previous cut to this one. Cuts must ascend, since cut - from is
        // unsigned.
        for (const std::size_t cut : cuts) {
            out += pass.Feed(html.substr(from, cut - from));
            from = cut;
        }
        out += pass.Feed(html.substr(from));
        // Finish gives back whatever the pass still holds, such as the body of a style element
        // left open.
        return out + pass.Finish();
    }

    NamingStore store_;
    DocumentResources resources_{
        .document_url = "http://host/dir/page.htm", .resource_folder = "p_files", .store = &store_};
};

// Rewritten attribute URLs are quoted with &quot; and rewritten style-element URLs with plain
// quotes. Every surrounding byte, including case, spacing and the tag's other attributes, must
// come through unchanged.
const struct {
    std::string html;
    std::string saved;
} kCases[] = {
    {"<p style=\"background:url(ok.png)\">",
     "<p style=\"background:url(&quot;p_files/ok.png&quot;)\">"},
    {"<P STYLE = \"b:url(ok.png)\" x>", "<P STYLE = \"b:url(&quot;p_files/ok.png&quot;)\" x>"},
    {"<p style=\"b:url(&quot;img/ok.png&quot;)\">",
     "<p style=\"b:url(&quot;p_files/ok.png&quot;)\">"},
    {"<p style=\"b:url(ok&amp;1.png)\">", "<p style=\"b:url(&quot;p_files/ok&amp;1.png&quot;)\">"},
    // A value that cannot be stored stays as written, as a tag's does.
    {"<p style=\"b:url(gone.png)\">", "<p style=\"b:url(gone.png)\">"},
    {"<p data-style=\"b:url(ok.png)\" title='style=\"b:url(ok.png)\"' x=style=>",
     "<p data-style=\"b:url(ok.png)\" title='style=\"b:url(ok.png)\"' x=style=>"},
    {"<p>style=\"b:url(ok.png)\" url(ok.png)</p>", "<p>style=\"b:url(ok.png)\" url(ok.png)</p>"},
    {"<style media=\"x\">\na{b:url(ok.png)}\n@import \"ok.css\";\n</style>",
     "<style media=\"x\">\na{b:url(\"p_files/ok.png\")}\n@import \"p_files/ok.css\";\n</style>"},
    {"<style>a{b:url(ok.png)}</STYLE ><style>a{b:url(ok2.png)}</style>",
     "<style>a{b:url(\"p_files/ok.png\")}</STYLE ><style>a{b:url(\"p_files/ok2.png\")}</style>"},
    {"<style>a{content:\"</stylex>\"; b:url(ok.png)}</style>",
     "<style>a{content:\"</stylex>\"; b:url(\"p_files/ok.png\")}</style>"},
    {"<textarea><style>a{b:url(ok.png)}</style></textarea>",
     "<textarea><style>a{b:url(ok.png)}</style></textarea>"},
    {"<!-- <script>\"<style>a{b:url(ok.png)}</style>\"</script> -->",
     "<!-- <script>\"<style>a{b:url(ok.png)}</style>\"</script> -->"},
    {"<!DOCTYPE html><!--x--!><p style=\"b:url(ok.png)\">",
     "<!DOCTYPE html><!--x--!><p style=\"b:url(&quot;p_files/ok.png&quot;)\">"},
    {"<svg><style>.a{fill:url(#g)}</style></svg>", "<svg><style>.a{fill:url(#g)}</style></svg>"},
    {"a < b <3 </p><p style=\"b:url(ok.png)\">",
     "a < b <3 </p><p style=\"b:url(&quot;p_files/ok.png&quot;)\">"},
    // A style element the page never closes runs to its end.
    {"<style>a{b:url(ok.png)}", "<style>a{b:url(\"p_files/ok.png\")}"},
};

TEST_F(InlineStylePassTest, RewritesStyleElementsAndAttributesOnly) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(Run(c.html), c.saved);
    }
}

// However the page text comes in pieces (lines of any length), the result is the same.
TEST_F(InlineStylePassTest, TheResultDoesNotDependOnWhereTheTextIsCut) {
    std::string page;
    std::string saved;
    for (const auto& c : kCases) {
        // The open style element last: it would swallow what follows.
        if (&c == &kCases[std::size(kCases) - 1]) continue;
        page += c.html + "\n";
        saved += c.saved + "\n";
    }
    ASSERT_EQ(Run(page), saved);
    // A fixed seed makes the 2000 cut patterns the same on every run, so a failing round can be
    // reproduced from its number.
    std::mt19937 random(77);
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::size_t> cuts;
        // Cuts fall 1 to 12 characters apart. The first is at 0, which feeds an empty first piece.
        for (std::size_t at = 0; at < page.size(); at += 1 + random() % 12) cuts.push_back(at);
        ASSERT_EQ(Run(page, cuts), saved) << "round " << round;
    }
}

TEST_F(InlineStylePassTest, GivesBackTextAsSoonAsNoStyleIsOpen) {
    StyleSheets sheets(resources_);
    InlineStylePass pass(sheets, "http://host/dir/page.htm");
    EXPECT_EQ(pass.Feed("<p>one</p>\n"), "<p>one</p>\n");
    // Once a style element opens, only the text up to and including its tag comes back. The body
    // is held until the closing tag shows where it ends.
    EXPECT_EQ(pass.Feed("<style>\na{b:url(ok.png)}\n"), "<style>");
    EXPECT_EQ(pass.Feed("</style><p style=\"c:"),
              "\na{b:url(\"p_files/ok.png\")}\n</style><p style=\"");
    EXPECT_EQ(pass.Feed("url(ok.gif)\">\n"), "c:url(&quot;p_files/ok.gif&quot;)\">\n");
    // Nothing is open after the last piece, so Finish has nothing left to return.
    EXPECT_EQ(pass.Finish(), "");
}

}  // namespace
