/*
 * Checks SavePage through the CaptureTest fixture's Save helper: how the page file and its _files
 * folder are named, which element text becomes the page and how it is written, which failures
 * reach the user and leave no page, waiting for a page still loading, and values read against a
 * base URL. Each test builds a FakeDocument with Page, saves it, and compares the returned file
 * name, the bytes read back from disk and the entries recorded in ui_.shown. Tests that loop over
 * cases share one fixture, so each case first clears what the last one left: files, ui_.shown,
 * ui_.waited_for or pauses_.
 */
#include "capture/page_save.h"

#include <gtest/gtest.h>

#include "capture/capture_fixture.h"
#include "links/page_context.h"

namespace {

using Shown = RecordingUserInterface::Shown;

std::unique_ptr<FakeDocument> Page(const std::string& html, const std::string& name = "Page") {
    return FakeDocument::WithHtml("http://host/dir/page.htm", name, html);
}

class SavePageTest : public CaptureTest {};

// Without a base name the title gives the name, lower-cased, even outside ASCII (Ä to ä, Ж to ж),
// with each character that is no letter or digit turned into one '_': ": " gives two, " — " three.
// A base name is used instead, with its '.' and URL separators turned into '_' and its letters
// lowered; only a name that came from the title or had to be cut gets Suffix('a').
TEST_F(SavePageTest, NamesThePageAfterItsBaseNameOrItsTitle) {
    // 300 bytes with the "." at index 280: bytes 209 to 278 go.
    const std::string long_name = std::string(280, 'n') + "." + std::string(19, 'x');
    // The cut falls before the extension: 210 'n' stay, the '.' becomes '_' and the 19 'x' follow,
    // 230 bytes before the suffix.
    const std::string long_stem = std::string(210, 'n') + "_" + std::string(19, 'x');
    // "a" then 150 two-byte letters: byte 230 falls inside a letter.
    std::string long_letters = "a";
    // Each round adds a two-byte UTF-8 letter, 301 bytes in all; cutting at 230 would keep half of
    // the 115th letter, so the name stops at 229 bytes: the 'a' and 114 whole letters.
    for (int i = 0; i < 150; ++i) long_letters += "\xC3\xA9";
    const struct {
        std::string base_name;
        std::string title;
        std::string page_file;
    } cases[] = {
        {"", "My Page: News", "my_page__news" + Suffix('a') + ".htm"},
        {"menu.htm", "ignored", "menu_htm.htm"},
        {"http://Host:81/a b.htm?x=1", "ignored", "_host_81_a_b_htm_x_1.htm"},
        {long_name, "ignored", long_stem + Suffix('a') + ".htm"},
        {long_letters, "ignored", long_letters.substr(0, 229) + Suffix('a') + ".htm"},
        {"", "\xC3\x84rger \xE2\x80\x94 \xD0\x96",
         "\xC3\xA4rger___\xD0\xB6" + Suffix('a') + ".htm"},
        {"", "", Suffix('a') + ".htm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base_name + " / " + c.title);
        EXPECT_EQ(Save(Page("<html><body>text</body></html>", c.title), false, c.base_name),
                  c.page_file);
        // The page file and its folder are both made, the folder named after the stem, the file
        // name less its four bytes of ".htm".
        EXPECT_TRUE(Exists(c.page_file));
        const std::string stem = c.page_file.substr(0, c.page_file.size() - 4);
        EXPECT_TRUE(std::filesystem::is_directory(work_.path() / (stem + "_files")));
        // Both go, so no later case finds an earlier one's files under its name.
        std::filesystem::remove(work_.path() / c.page_file);
        std::filesystem::remove(work_.path() / (stem + "_files"));
    }
    EXPECT_TRUE(ui_.shown.empty());
}

// A directory already standing under the first suffix's name sends the save on to the letter 'b'.
TEST_F(SavePageTest, TheSuffixTakesTheFirstFreeLetter) {
    std::filesystem::create_directory(work_.path() / Suffix('a'));
    EXPECT_EQ(Save(Page("<html>long enough</html>", "T")), "t" + Suffix('b') + ".htm");
}

// stem_taken is asked about each stem in turn, with the title's own letter case; a yes for 'a'
// moves the save on to 'b', and the file is still named in lower case.
TEST_F(SavePageTest, TheSuffixSkipsNamesTheArchiveHolds) {
    std::vector<std::string> asked;
    services_.stem_taken = [&](const std::string& stem) {
        asked.push_back(stem);
        return stem == "T" + Suffix('a');
    };
    EXPECT_EQ(Save(Page("<html>long enough</html>", "T")), "t" + Suffix('b') + ".htm");
    EXPECT_EQ(asked, (std::vector<std::string>{"T" + Suffix('a'), "T" + Suffix('b')}));
}

// One line is written with no line break after it; a CR LF already in the text stays a single CR
// LF.
TEST_F(SavePageTest, WritesLinesWithCrLfAndNoBreakAfterTheLast) {
    EXPECT_EQ(Save(Page("<html>one line only</html>"), false, "a"), "a.htm");
    EXPECT_EQ(Read("a.htm"), "<html>one line only</html>");

    // Line feeds inside a line are written as CR LF too, as a text-mode file would.
    EXPECT_EQ(Save(Page("<html>\r\n<p>a\nb</p>\r\n</html>"), false, "b"), "b.htm");
    EXPECT_EQ(Read("b.htm"), "<html>\r\n<p>a\r\nb</p>\r\n</html>");
}

// The doctype comes first, on a line of its own, then the element text, with the whole script
// element put inside an HTML comment.
TEST_F(SavePageTest, KeepsTheDoctypeAndCommentsOutScripts) {
    auto page = Page("<html><script>go()</script>\r\n<p>text</p></html>");
    page->doctype = std::string("<!DOCTYPE html>");
    EXPECT_EQ(Save(std::move(page), false, "a"), "a.htm");
    EXPECT_EQ(Read("a.htm"),
              "<!DOCTYPE html>\r\n<html><!-- <script>go()</script> -->\r\n<p>text</p></html>");
}

// Element texts are taken in order and the first longer than ten bytes is saved: "<br>" (4 bytes)
// is passed over and "<html>ok ok ok</html>" (21) wins. If none is long enough, the last one that
// answered is kept, a kNotAnElement failure being skipped; no text at all, or only empty ones,
// ends with the message and no file.
TEST_F(SavePageTest, TakesTheFirstElementTextLongerThanTenBytes) {
    const Status failed(kNotAnElement, "no outer HTML");
    const struct {
        const char* what;
        std::vector<Result<std::string>> elements;
        std::string saved;  // empty: "HTML code not found !"
    } cases[] = {
        {"first long one",
         {std::string("<br>"), std::string("<html>ok ok ok</html>"),
          std::string("<p>later text</p>")},
         "<html>ok ok ok</html>"},
        {"all short: the last that answered",
         {std::string("<a>"), std::string("<b>"), failed},
         "<b>"},
        {"none answered", {failed, failed}, ""},
        {"no elements", {}, ""},
        {"only empty texts", {std::string(), std::string()}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same fixture serves every case, so the last case's messages are dropped first.
        ui_.shown.clear();
        auto page = Page("");
        page->elements = c.elements;
        const std::string page_file = Save(std::move(page), false, "p");
        if (c.saved.empty()) {
            EXPECT_EQ(page_file, "");
            EXPECT_EQ(ui_.shown, (std::vector<Shown>{{Shown::kMessage, "HTML code not found !"}}));
        } else {
            EXPECT_EQ(page_file, "p.htm");
            EXPECT_EQ(Read("p.htm"), c.saved);
            EXPECT_TRUE(ui_.shown.empty());
        }
    }
}

// Unlike kNotAnElement, each of these failures ends the save where it comes: no page file is
// written and the failure's message is shown as a COM error.
TEST_F(SavePageTest, AnElementTextTheBrowserFailsToGiveFailsTheSave) {
    const Result<std::string> page_text = std::string("<html>the whole page</html>");
    const Result<std::string> later = std::string("<script>a later element</script>");
    const struct {
        const char* what;
        Status failure;
    } cases[] = {
        {"no answer in time",
         Status(kBrowserTimeout, "The browser did not answer within 10 seconds.")},
        {"tab closed", Status(kDocumentClosed, "The tab was closed while it was being read.")},
        {"navigated", Status(kDocumentNavigated, "The page changed while it was being saved.")},
        {"refused",
         Status(kBrowserProtocolError, "The browser refused Runtime.evaluate: too big.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui_.shown.clear();
        // At index 0 nothing has answered yet; at index 1 only the short "<br>" has, which is not
        // enough to save.
        for (const std::size_t failing_at : {0u, 1u}) {
            auto page = Page("");
            page->elements = {std::string("<br>"), page_text, later};
            page->elements[failing_at] = c.failure;
            EXPECT_EQ(Save(std::move(page), false, "p"), "");
            EXPECT_FALSE(Exists("p.htm"));
        }
        // One message for each failing position, two in all, each with the failure's own text.
        EXPECT_EQ(ui_.shown, (std::vector<Shown>(2, {Shown::kComError, c.failure.message()})));
    }

    // A tab closed while its text is read is no page without HTML code.
    ui_.shown.clear();
    const Status closed(kDocumentClosed, "The tab was closed while it was being read.");
    auto page = Page("");
    // Both elements fail alike, yet only one message appears, and it is not "HTML code not found
    // !": the save stops at the first failure.
    page->elements = {closed, closed};
    EXPECT_EQ(Save(std::move(page), false, "p"), "");
    EXPECT_EQ(ui_.shown, (std::vector<Shown>{{Shown::kComError, closed.message()}}));
}

TEST_F(SavePageTest, ReportsEachFailureAndLeavesNoPage) {
    // The URL cannot be taken apart: nothing on disk is touched.
    std::filesystem::create_directory(work_.path() / "p_files");
    auto bad_url = Page("<html>long enough</html>");
    bad_url->url = std::string("not a url");
    EXPECT_EQ(Save(std::move(bad_url), false, "p"), "");
    ASSERT_EQ(ui_.shown.size(), 1u);
    EXPECT_TRUE(ui_.shown[0].text.starts_with("Could not detect URL path ! Code: "));
    EXPECT_TRUE(Exists("p_files"));

    // A document that cannot tell its URL (its tab has closed) is reported as such.
    ui_.shown.clear();
    auto gone = Page("<html>long enough</html>");
    // A URL that is itself a failure is shown as a COM error with that failure's message, not the
    // URL-path message.
    gone->url = Status(-32001, "The tab was closed during the save.");
    EXPECT_EQ(Save(std::move(gone), false, "p"), "");
    EXPECT_EQ(ui_.shown,
              (std::vector<Shown>{{Shown::kComError, "The tab was closed during the save."}}));

    // No element collection, or a collection that cannot be read.
    ui_.shown.clear();
    ui_.shown.clear();
    auto no_collection = Page("");
    // An empty kNoElementCollection gives the fixed message; any other failure while counting
    // elements is a COM error with its own message.
    no_collection->element_count_failure = Status(kNoElementCollection, "");
    EXPECT_EQ(Save(std::move(no_collection), false, "p"), "");
    auto unreadable = Page("");
    unreadable->element_count_failure = Status(-32000, "Target closed");
    EXPECT_EQ(Save(std::move(unreadable), false, "p"), "");
    EXPECT_EQ(ui_.shown,
              (std::vector<Shown>{{Shown::kMessage, "Could not receive access to HTML code !"},
                                  {Shown::kComError, "Target closed"}}));
    EXPECT_FALSE(Exists("p_files"));  // the old resource folder went before the text was read

    // The page file cannot be created: a folder holds its name.
    ui_.shown.clear();
    // A directory named p.htm blocks the page file and the message names the file; p_files, gone
    // before this save, was made again before the failure and stays.
    std::filesystem::create_directory(work_.path() / "p.htm");
    EXPECT_EQ(Save(Page("<html>long enough</html>"), false, "p"), "");
    EXPECT_EQ(ui_.shown, (std::vector<Shown>{{Shown::kMessage, "Could not create file p.htm"}}));
    EXPECT_TRUE(std::filesystem::is_directory(work_.path() / "p_files"));
}

// Whatever was in p_files, subfolders included, is removed; the folder itself stays, empty, since
// this page names nothing to store.
TEST_F(SavePageTest, ClearsTheOldResourceFolder) {
    std::filesystem::create_directories(work_.path() / "p_files" / "old");
    EXPECT_EQ(Save(Page("<html>long enough</html>"), false, "p"), "p.htm");
    EXPECT_TRUE(std::filesystem::is_empty(work_.path() / "p_files"));
}

// ready_states gives one answer per query of the load state and wait_answers one per dialog: 1
// saves now, -1 cancels, 0 means the dialog closed on its own and the state is asked again. A
// state query that fails at the start counts as ready: no dialog, no pause.
TEST_F(SavePageTest, WaitsForThePageWhenAsked) {
    const Result<std::string> loading = std::string("loading");
    const Result<std::string> complete = std::string("complete");
    const Result<std::string> failing = Status(-1, "no answer");
    // For example, in "complete after the pause" the state reads loading, the dialog answers 0, it
    // still reads loading, the save pauses once and then reads complete: one dialog, one pause.
    const struct {
        const char* what;
        std::deque<Result<std::string>> states;
        std::deque<int> answers;
        bool saved;
        std::size_t dialogs;
        int pauses;
    } cases[] = {
        {"already complete", {complete}, {}, true, 0, 0},
        {"state unknown", {failing}, {}, true, 0, 0},
        {"save now", {loading}, {1}, true, 1, 0},
        {"cancel", {loading}, {-1}, false, 1, 0},
        {"dialog closed itself, then complete", {loading, complete}, {0}, true, 1, 0},
        {"complete after the pause", {loading, loading, complete}, {0}, true, 1, 1},
        {"still loading after the pause", {loading, loading, loading}, {0, 0, 1}, true, 3, 2},
        {"state unknown after the dialog", {loading, failing}, {0, 1}, true, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(work_.path() / "p_files");
        ui_.waited_for.clear();
        ui_.wait_answers = c.answers;
        pauses_ = 0;
        auto page = Page("<html>long enough</html>");
        page->ready_states = c.states;
        EXPECT_EQ(Save(std::move(page), false, "p", /*wait_complete=*/true),
                  c.saved ? "p.htm" : "");
        EXPECT_EQ(ui_.waited_for.size(), c.dialogs);
        EXPECT_EQ(pauses_, c.pauses);
        EXPECT_TRUE(ui_.shown.empty());
        // A cancelled save made no resource folder; the one from the last case was removed above.
        if (!c.saved) {
            EXPECT_FALSE(Exists("p_files"));
        }
    }
    ASSERT_FALSE(ui_.waited_for.empty());
    // The dialog is told which page it waits for: the document's URL.
    EXPECT_EQ(ui_.waited_for[0], "http://host/dir/page.htm");

    // Without the option nobody is asked to wait.
    auto page = Page("<html>long enough</html>");
    // Still loading, but without wait_complete the state is never put to the user.
    page->ready_states = {loading};
    ui_.waited_for.clear();
    EXPECT_EQ(Save(std::move(page), false, "q", /*wait_complete=*/false), "q.htm");
    EXPECT_TRUE(ui_.waited_for.empty());
}

TEST_F(SavePageTest, ResolvesValuesAgainstTheBaseUrlAndMakesTheBaseInert) {
    const std::string html =
        "<html><head><base href=\"http://other/assets/\"></head>\r\n"
        "<body><a href=\"x.htm\">x</a><a href=\"/top.htm\">t</a><img src=\"a.gif\"></body></html>";
    cache_.contents = {{"http://other/assets/a.gif", "A"}, {"http://host/dir/a.gif", "old"}};
    const struct {
        const char* what;
        bool modern_parts;
        std::string expected;
    } cases[] = {
        {"against the base", true,
         "<html><head><base data-kestrune-href=\"http://other/assets/\"></head>\r\n"
         "<body><a href=\"http://other/assets/x.htm\">x</a><a href=\"http://other/top.htm\">t</a>"
         "<img src=\"p_files/a.gif\"></body></html>"},
        {"classic: against the page", false,
         "<html><head><base href=\"http://other/assets/\"></head>\r\n"
         "<body><a href=\"http://host/dir/x.htm\">x</a><a href=\"http://host/top.htm\">t</a>"
         "<img src=\"p_files/a.gif\"></body></html>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(work_.path() / "p_files");
        services_.modern_parts = c.modern_parts;
        auto page = Page(html);
        page->base_url = std::string("http://other/assets/");
        EXPECT_EQ(Save(std::move(page), false, "p"), "p.htm");
        EXPECT_EQ(Read("p.htm"), c.expected);
        EXPECT_EQ(Read("p_files/a.gif"), c.modern_parts ? "A" : "old");
    }
}

// Tags the modern rules know but find nothing to change in (a viewport meta, a video without
// poster, a local use, a next link), along with tags broken over lines, must come out byte for
// byte as the classic rules write them.
TEST_F(SavePageTest, APageWithoutPartsOfTodayIsSavedTheSameEitherWay) {
    const std::string html =
        "<html><head><title>t</title><link rel=\"stylesheet\" href=\"s.css\">"
        "<meta name=\"viewport\" content=\"width=device-width\">\r\n"
        "<script>if (a < b) document.write('<p>');</script></head>\r\n"
        "<body background=\"bg.gif\"><img src=\"a.gif\" alt=\"over\r\ntwo lines\">"
        "<a href=\"/x.htm\">x</a><video\r\ncontrols></video><input type=\"text\" value=\"v\">\r\n"
        "<svg><use href=\"#i\"></use></svg><img\r\nsrc=\"a.gif\"><link rel=\"next\"\r\n"
        "href=\"n.htm\"></body></html>";
    cache_.contents = {{"http://host/dir/a.gif", "A"},
                       {"http://host/dir/bg.gif", "G"},
                       {"http://host/dir/s.css", "p{}"}};
    std::string saved[2];
    for (const bool modern_parts : {false, true}) {
        std::filesystem::remove_all(work_.path() / "p_files");
        services_.modern_parts = modern_parts;
        EXPECT_EQ(Save(Page(html), false, "p"), "p.htm");
        saved[modern_parts ? 1 : 0] = Read("p.htm");
    }
    // Rules out two equal but untouched pages: the image must have been stored.
    EXPECT_NE(saved[0].find("p_files/a.gif"), std::string::npos) << saved[0];
    EXPECT_EQ(saved[1], saved[0]);
}

}  // namespace
