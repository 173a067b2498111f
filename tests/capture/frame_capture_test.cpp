/*
 * Tests how a save handles frames and iframes, using the CaptureTest fixture. Each reachable
 * frame's document is written as a page named after its cleaned source, inside the page's resource
 * folder, with its own resource folder beside it, and the frame's tag is pointed at that page.
 * Further cases cover frames that cannot be had, script sources, and documents that go away
 * mid-save, which fail the whole save and leave no files. They also cover nesting deep enough to
 * reach the path limit, other hosts, name clashes and cancelled waits. MarkedFrameTest repeats
 * these checks for documents that mark each frame tag with its frame number, so that the number,
 * not the tag's position, picks the frame.
 */
#include "capture/frame_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>

#include "capture/capture_fixture.h"

namespace {

class CaptureFrameTest : public CaptureTest {
  protected:
    // Frames share the fixture's cache, because Save fills in a cache only for the top document it
    // is given.
    std::unique_ptr<FakeDocument> Frame(const std::string& url, const std::string& html) {
        auto frame = FakeDocument::WithHtml(url, "Frame", html);
        frame->cache = &cache_;
        return frame;
    }
};

TEST_F(CaptureFrameTest, SavesEachFrameAsAPageInTheResourceFolder) {
    auto page = FakeDocument::WithHtml(
        "http://host/dir/page.htm", "Page",
        "<frameset><frame src=\"menu.htm\"><FRAME NAME=m SRC=\"main.htm\"></frameset>");
    page->frames.push_back(Frame("http://host/dir/menu.htm", "<html>the menu</html>"));
    page->frames.push_back(Frame("http://host/dir/main.htm", "<html>the main text</html>"));

    // Base name "p" gives page p.htm and resource folder p_files. Source menu.htm cleans to
    // menu_htm, so that frame's page is p_files/menu_htm.htm.
    const std::string page_file = Save(std::move(page), false, "p");
    ASSERT_EQ(page_file, "p.htm");
    EXPECT_EQ(Read("p.htm"),
              "<frameset><frame src=\"p_files/menu_htm.htm\">"
              "<FRAME NAME=m SRC=\"p_files/main_htm.htm\"></frameset>");
    EXPECT_EQ(Read("p_files/menu_htm.htm"), "<html>the menu</html>");
    EXPECT_EQ(Read("p_files/main_htm.htm"), "<html>the main text</html>");
    // Each saved frame gets its own resource folder beside its page, even when the frame has no
    // resources.
    EXPECT_TRUE(std::filesystem::is_directory(work_.path() / "p_files" / "menu_htm_files"));
    EXPECT_TRUE(ui_.shown.empty());
}

TEST_F(CaptureFrameTest, AFrameThatCannotBeReachedKeepsItsValue) {
    auto page = FakeDocument::WithHtml("http://host/dir/page.htm", "Page",
                                       "<frame src=\"a.htm\"><frame src=\"b.htm\">");
    // This null entry has no frame_failure set. The first frame cannot be had, yet the save goes
    // on and its tag keeps a.htm.
    page->frames.push_back(nullptr);
    page->frames.push_back(Frame("http://host/dir/b.htm", "<html>frame b</html>"));
    ASSERT_EQ(Save(std::move(page), false, "p"), "p.htm");
    EXPECT_EQ(Read("p.htm"), "<frame src=\"a.htm\"><frame src=\"p_files/b_htm.htm\">");
    EXPECT_TRUE(ui_.shown.empty());
}

TEST_F(CaptureFrameTest, AScriptMadeFrameIsSavedAsItLooksAndAnIframeOfScriptStaysInert) {
    auto page = FakeDocument::WithHtml(
        "http://host/dir/page.htm", "Page",
        "<frame src=\"javascript:parent.menu()\"><iframe src=\"javascript:x()\"></iframe>");
    // The frame reports the page's own URL, so its file name comes from the tag's javascript:
    // source, with ':', '.', '(' and ')' each becoming '_'.
    page->frames.push_back(Frame("http://host/dir/page.htm", "<html>made by a script</html>"));
    ASSERT_EQ(Save(std::move(page), false, "p"), "p.htm");
    // The iframe's javascript: source is moved to a renamed attribute, so the saved copy does not
    // run it.
    EXPECT_EQ(Read("p.htm"),
              "<frame src=\"p_files/javascript_parent_menu__.htm\">"
              "<iframe data-kestrune-src=\"javascript:x()\"></iframe>");
    EXPECT_EQ(Read("p_files/javascript_parent_menu__.htm"), "<html>made by a script</html>");
}

TEST_F(CaptureFrameTest, AFramesetWhosePageWentAwayDuringTheSaveIsNotSaved) {
    const Status navigated(kDocumentNavigated, "The page changed while it was being saved.");
    const Status closed(kDocumentClosed, "The tab was closed while it was being read.");
    using Make = std::function<void(FakeDocument & page)>;
    const struct {
        const char* what;
        Make make;
        Status shown;
    } cases[] = {
        {"the second frame cannot be had: the page navigated",
         [&](FakeDocument& page) {
             page.frames.push_back(nullptr);
             // A null frame together with a frame_failure reports why the frame could not be had,
             // and that aborts the whole save.
             page.frame_failure = navigated;
         },
         navigated},
        {"the second frame's text cannot be read: the tab closed",
         [&](FakeDocument& page) {
             auto frame = Frame("http://host/dir/b.htm", "");
             // The frame itself is had, but reading its elements fails with the closed status.
             frame->elements = {closed};
             page.frames.push_back(std::move(frame));
         },
         closed},
        {"a frame of the second frame cannot be had",
         [&](FakeDocument& page) {
             auto frame = Frame("http://host/dir/b.htm", "<frame src=\"c.htm\">");
             frame->frames.push_back(nullptr);
             frame->frame_failure = navigated;
             page.frames.push_back(std::move(frame));
         },
         navigated},
        {"the page's frames cannot be counted",
         [&](FakeDocument& page) { page.frame_count_failure = closed; }, closed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ui_.shown.clear();
        auto page = FakeDocument::WithHtml("http://host/dir/page.htm", "Page",
                                           "<frame src=\"a.htm\">\n<frame src=\"b.htm\">\n"
                                           "<frame src=\"d.htm\">");
        page->frames.push_back(Frame("http://host/dir/a.htm", "<html>frame a</html>"));
        // The failing setup always comes second. Frame a is reached before it, yet neither p.htm
        // nor p_files may remain afterwards.
        c.make(*page);
        page->frames.push_back(Frame("http://host/dir/d.htm", "<html>frame d</html>"));

        // An empty page file name marks a failed save. The failure's message must be shown exactly
        // once, as a COM error.
        EXPECT_EQ(Save(std::move(page), false, "p"), "");
        EXPECT_EQ(ui_.shown, (std::vector<RecordingUserInterface::Shown>{
                                 {RecordingUserInterface::Shown::kComError, c.shown.message()}}));
        EXPECT_FALSE(Exists("p.htm"));
        EXPECT_FALSE(Exists("p_files"));
    }
}

TEST_F(CaptureFrameTest, FramesNestedTooDeepStopWithAReportWithinThePathLimit) {
    // Every level refers to the same 200-character image name, so each level's resource folder
    // holds a long file name.
    cache_.contents = {{"http://host/dir/" + std::string(200, 'i') + ".gif", "image"}};
    constexpr int kDepth = 40;
    std::unique_ptr<FakeDocument> inner;
    // The chain is built from the innermost level outward. Each new document frames the one made
    // on the previous pass, and the last one made is the top page.
    for (int level = kDepth; level >= 0; --level) {
        // Each name is 200 copies of one letter plus the level number. As a result, each nesting
        // adds a segment of over 200 characters to the saved paths.
        const std::string name = std::string(200, 'a' + level % 26) + std::to_string(level);
        std::string html = "<html><img src=\"" + std::string(200, 'i') + ".gif\">";
        if (inner) html += "<frame src=\"" + name + "\">";
        auto document = Frame("http://host/dir/" + name, html + "</html>");
        if (inner) document->frames.push_back(std::move(inner));
        inner = std::move(document);
    }

    ASSERT_EQ(Save(std::move(inner), false, "p"), "p.htm");

    std::size_t longest = 0;
    int deepest = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(work_.path())) {
        longest = std::max(longest, entry.path().native().size());
        if (entry.path().extension() == ".htm") {
            deepest = std::max(
                deepest, static_cast<int>(std::distance(entry.path().begin(), entry.path().end())));
        }
    }
    // No saved path may exceed 4095 characters. Levels that would not fit are not saved, while the
    // top page still is.
    EXPECT_LE(longest, 4095u);
    // A deepest page with more than ten path components shows the save went well down the chain
    // before stopping.
    EXPECT_GT(deepest, 10) << "frames were saved down to near the limit";
    ASSERT_EQ(ui_.shown.size(), 1u);
    // The single message must mention "too deep", and the save still returns p.htm.
    EXPECT_NE(ui_.shown[0].text.find("too deep"), std::string::npos) << ui_.shown[0].text;
}

TEST_F(CaptureFrameTest, AFrameFromAnotherHostResolvesAgainstItsOwnHost) {
    cache_.contents = {{"http://other:8080/logo.gif", "L"}, {"http://host/top.gif", "T"}};
    auto page = FakeDocument::WithHtml("http://host/dir/page.htm", "Page",
                                       "<frame src=\"http://other:8080/f/x.htm\">\r\n"
                                       "<script>\r\n<img src=\"/top.gif\">");
    page->frames.push_back(
        Frame("http://other:8080/f/x.htm", "<html><img src=\"/logo.gif\"><script>open"));

    ASSERT_EQ(Save(std::move(page), false, "p"), "p.htm");
    // The page's script state and site root came back after the frame left its own open.
    EXPECT_EQ(Read("p.htm"),
              "<frame src=\"p_files/_other_8080_f_x_htm.htm\">\r\n"
              "<!-- <script>\r\n<img src=\"p_files/top.gif\">");
    // Inside the frame, /logo.gif resolves against other:8080, and the frame's file name keeps the
    // host and port of its absolute source.
    EXPECT_EQ(Read("p_files/_other_8080_f_x_htm.htm"),
              "<html><img src=\"_other_8080_f_x_htm_files/logo.gif\"><!-- <script>open");
    EXPECT_EQ(Read("p_files/_other_8080_f_x_htm_files/logo.gif"), "L");
}

TEST_F(CaptureFrameTest, AfterAFrameThePageResolvesAgainstItsOwnHost) {
    cache_.contents = {{"http://other/logo.gif", "L"}, {"http://host/top.gif", "T"}};
    auto page = FakeDocument::WithHtml("http://host/dir/page.htm", "Page",
                                       "<frame src=\"f.htm\"><img src=\"/top.gif\">");
    page->frames.push_back(Frame("http://other/f.htm", "<html><img src=\"/logo.gif\">"));
    ASSERT_EQ(Save(std::move(page), false, "p"), "p.htm");
    // /top.gif after the frame goes to host, not other. This shows the frame's site root did not
    // carry back into the page.
    EXPECT_EQ(Read("p.htm"), "<frame src=\"p_files/f_htm.htm\"><img src=\"p_files/top.gif\">");
    EXPECT_EQ(Read("p_files/f_htm_files/logo.gif"), "L");
}

TEST_F(CaptureFrameTest, TwoFramesCleaningToOneNameShareTheLastOne) {
    auto page = FakeDocument::WithHtml("http://host/dir/page.htm", "Page",
                                       "<frame src=\"menu.htm\"><frame src=\"menu_htm\">");
    page->frames.push_back(Frame("http://host/dir/menu.htm", "<html>first frame</html>"));
    page->frames.push_back(Frame("http://host/dir/menu_htm", "<html>second frame</html>"));
    // menu.htm and menu_htm both clean to menu_htm. The second frame's page overwrites the first,
    // and both tags point at it.
    ASSERT_EQ(Save(std::move(page), false, "p"), "p.htm");
    EXPECT_EQ(Read("p.htm"),
              "<frame src=\"p_files/menu_htm.htm\"><frame src=\"p_files/menu_htm.htm\">");
    EXPECT_EQ(Read("p_files/menu_htm.htm"), "<html>second frame</html>");
}

TEST_F(CaptureFrameTest, CancellingAFramesWaitLeavesOnlyThatFrameUnsaved) {
    auto page = FakeDocument::WithHtml("http://host/dir/page.htm", "Page",
                                       "<frame src=\"a.htm\"><frame src=\"b.htm\">");
    auto loading = Frame("http://host/dir/a.htm", "<html>frame a</html>");
    loading->ready_states = {std::string("loading")};
    page->frames.push_back(std::move(loading));
    page->frames.push_back(Frame("http://host/dir/b.htm", "<html>frame b</html>"));
    // The answer -1 cancels the wait for frame a. Only that frame is skipped, its tag keeps a.htm,
    // and b is saved as usual.
    ui_.wait_answers = {-1};

    ASSERT_EQ(Save(std::move(page), false, "p", /*wait_complete=*/true), "p.htm");
    EXPECT_EQ(Read("p.htm"), "<frame src=\"a.htm\"><frame src=\"p_files/b_htm.htm\">");
    // Only frame a, whose ready state is loading, is waited for.
    EXPECT_EQ(ui_.waited_for, (std::vector<std::string>{"http://host/dir/a.htm"}));
    EXPECT_FALSE(Exists("p_files/a_htm.htm"));
}

// Pages of today: the reading marks the tag of each frame and iframe showing a document with the
// frame's number, whatever else is in window.frames (objects) and wherever the tag stands.
class MarkedFrameTest : public CaptureFrameTest {
  protected:
    // With marking on, the page's frame tags carry frame-number attributes. The expected texts
    // show these attributes are dropped from the saved page.
    std::unique_ptr<FakeDocument> Page(const std::string& html) {
        auto page = FakeDocument::WithHtml("http://host/dir/page.htm", "Page", html);
        page->marks_frames = true;
        return page;
    }
};

TEST_F(MarkedFrameTest, EachMarkedTagPointsAtItsOwnFramesPage) {
    cache_.contents = {{"http://host/dir/a.gif", "A"}, {"http://host/dir/in/b.gif", "B"}};
    using Make = std::function<void(FakeDocument & page)>;
    const auto frame = [&](const std::string& url, const std::string& html) {
        return Frame(url, html);
    };
    const struct {
        const char* what;
        std::string html;
        Make make;
        std::string expected;
        std::vector<std::pair<std::string, std::string>> files;  // path and bytes
    } cases[] = {
        {"frames, iframes and objects mixed: the numbers, not the places, tell the frames",
         "<object data=\"doc.htm\"></object><iframe src=\"b.htm\" data-kestrune-frame-id=\"1\">"
         "</iframe><frame data-kestrune-frame-id=\"0\" src=\"a.htm\"><embed src=\"x.htm\">",
         [&](FakeDocument& page) {
             // Frame 0 is a and frame 1 is b, although the iframe marked 1 comes first. The object
             // and embed tags are no frames and stay as written.
             page.frames.push_back(frame("http://host/dir/a.htm", "<html>frame a</html>"));
             page.frames.push_back(frame("http://host/dir/b.htm", "<html>iframe b</html>"));
         },
         "<object data=\"doc.htm\"></object><iframe src=\"p_files/b_htm.htm\"></iframe>"
         "<frame src=\"p_files/a_htm.htm\"><embed src=\"x.htm\">",
         {{"p_files/a_htm.htm", "<html>frame a</html>"},
          {"p_files/b_htm.htm", "<html>iframe b</html>"}}},
        {"tags in a template, a comment and a script are no frames; a shadow root's is",
         "<template><iframe src=\"t.htm\"></iframe></template><!-- <iframe src=\"c.htm\"> -->"
         "<script>w('<iframe src=\"s.htm\">')</script><div><template shadowrootmode=\"open\">"
         "<iframe src=\"r.htm\" data-kestrune-frame-id=\"0\"></iframe></template></div>",
         [&](FakeDocument& page) {
             // The only frame is the one in the declarative shadow root. The script, which holds
             // tag-like text, is wrapped in a comment in the saved page.
             page.frames.push_back(frame("http://host/dir/r.htm", "<html>in the root</html>"));
         },
         "<template><iframe src=\"t.htm\"></iframe></template><!-- <iframe src=\"c.htm\"> -->"
         "<!-- <script>w('<iframe src=\"s.htm\">')</script> --><div>"
         "<template shadowrootmode=\"open\"><iframe src=\"p_files/r_htm.htm\"></iframe>"
         "</template></div>",
         {{"p_files/r_htm.htm", "<html>in the root</html>"}}},
        {"nested: an iframe's document marks its own frames",
         "<iframe src=\"in/outer.htm\" data-kestrune-frame-id=\"0\"></iframe>",
         [&](FakeDocument& page) {
             auto outer = frame("http://host/dir/in/outer.htm",
                                "<html><iframe data-kestrune-frame-id=\"0\" "
                                "src=\"inner.htm\"></iframe></html>");
             // The outer frame marks its own frames, so its iframe marked 0 picks inner, and
             // inner's files nest inside outer's resource folder.
             outer->marks_frames = true;
             outer->frames.push_back(
                 frame("http://host/dir/in/inner.htm", "<html><img src=\"b.gif\"></html>"));
             page.frames.push_back(std::move(outer));
         },
         "<iframe src=\"p_files/in_outer_htm.htm\"></iframe>",
         {{"p_files/in_outer_htm.htm",
           "<html><iframe src=\"in_outer_htm_files/inner_htm.htm\"></iframe></html>"},
          {"p_files/in_outer_htm_files/inner_htm.htm",
           "<html><img src=\"inner_htm_files/b.gif\"></html>"},
          {"p_files/in_outer_htm_files/inner_htm_files/b.gif", "B"}}},
        {"srcdoc: its document is stored in standards mode, resolving against the page, and the "
         "srcdoc is inert",
         "<iframe srcdoc=\"&lt;img src=&quot;a.gif&quot;&gt;\" data-kestrune-frame-id=\"0\">"
         "</iframe>",
         [&](FakeDocument& page) {
             // An about:srcdoc document is named from its name, Inner, in lower case plus
             // Suffix('a'). Its base URL is the page's, so a.gif comes from host/dir, and its page
             // gains a doctype.
             auto inner = frame("about:srcdoc", "<html><img src=\"a.gif\"></html>");
             inner->base_url = std::string("http://host/dir/page.htm");
             inner->name = std::string("Inner");
             page.frames.push_back(std::move(inner));
         },
         "<iframe data-kestrune-srcdoc=\"&lt;img src=&quot;a.gif&quot;&gt;\" "
         "src=\"p_files/inner" +
             Suffix('a') + ".htm\"></iframe>",
         {{"p_files/inner" + Suffix('a') + ".htm",
           "<!DOCTYPE html>\r\n<html><img src=\"inner" + Suffix('a') + "_files/a.gif\"></html>"},
          {"p_files/inner" + Suffix('a') + "_files/a.gif", "A"}}},
        {"a script's iframe is saved as it looks and named after its source",
         "<iframe src=\"javascript:'made'\" data-kestrune-frame-id=\"0\"></iframe>",
         [&](FakeDocument& page) {
             // This about:blank document takes its file name from the tag's javascript:'made'
             // source, not from its own address.
             page.frames.push_back(frame("about:blank", "<html>made</html>"));
             page.frames.back()->base_url = std::string("http://host/dir/page.htm");
         },
         "<iframe src=\"p_files/javascript__made_.htm\"></iframe>",
         {{"p_files/javascript__made_.htm", "<html>made</html>"}}},
        {"an iframe a script wrote into gets a source; one that cannot be reached keeps its own",
         "<iframe data-kestrune-frame-id=\"0\"></iframe><iframe src=\"gone.htm\" "
         "data-kestrune-frame-id=\"1\"></iframe>",
         [&](FakeDocument& page) {
             page.frames.push_back(frame("about:blank", "<html>written</html>"));
             page.frames.back()->base_url = std::string("http://host/dir/page.htm");
             // With an empty name and no src on the tag, the page's file name is Suffix('a')
             // alone.
             page.frames.back()->name = std::string();
             // The second iframe cannot be had and no failure is set, so its tag keeps gone.htm
             // while the save goes on.
             page.frames.push_back(nullptr);
         },
         "<iframe src=\"p_files/" + Suffix('a') +
             ".htm\"></iframe>"
             "<iframe src=\"gone.htm\"></iframe>",
         {{"p_files/" + Suffix('a') + ".htm", "<html>written</html>"}}},
        {"an iframe read within another tag's quoted value, its end on its line, takes no "
         "line after it",
         "<source e=\"><iframe src=\"a.htm\" data-kestrune-frame-id=\"0\">\r>\ry",
         [&](FakeDocument& page) {
             // A lone \r comes out as \r\n. The rewritten iframe tag ends at its own '>' without
             // taking in the following '>' line.
             page.frames.push_back(frame("http://host/dir/a.htm", "<html>frame a</html>"));
         },
         "<source e=\"><iframe src=\"p_files/a_htm.htm\">\r\n>\r\ny",
         {{"p_files/a_htm.htm", "<html>frame a</html>"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one work folder. Clearing p_files keeps one case's files from passing
        // the next case's checks.
        std::filesystem::remove_all(work_.path() / "p_files");
        auto page = Page(c.html);
        c.make(*page);
        ASSERT_EQ(Save(std::move(page), false, "p"), "p.htm");
        EXPECT_EQ(Read("p.htm"), c.expected);
        for (const auto& [path, bytes] : c.files) EXPECT_EQ(Read(path), bytes) << path;
        EXPECT_TRUE(ui_.shown.empty());
    }
}

// As with frames: an iframe whose tab closed while it was being had leaves no copy of the page.
TEST_F(MarkedFrameTest, AnIframeWhoseTabClosedMeanwhileFailsTheSave) {
    const Status closed(kDocumentClosed, "The tab was closed while it was being read.");
    auto page = Page(
        "<iframe src=\"a.htm\" data-kestrune-frame-id=\"0\"></iframe><iframe src=\"b.htm\" "
        "data-kestrune-frame-id=\"1\"></iframe>");
    page->frames.push_back(Frame("http://host/dir/a.htm", "<html>frame a</html>"));
    page->frames.push_back(nullptr);
    // This failure makes the null second iframe fail the save, even though the first iframe was
    // already read.
    page->frame_failure = closed;
    EXPECT_EQ(Save(std::move(page), false, "p"), "");
    EXPECT_EQ(ui_.shown, (std::vector<RecordingUserInterface::Shown>{
                             {RecordingUserInterface::Shown::kComError, closed.message()}}));
    EXPECT_FALSE(Exists("p.htm"));
    EXPECT_FALSE(Exists("p_files"));
}

// With the parts of today off, the reading marks nothing and frames are counted as always: an
// iframe keeps its address and takes no frame of the page.
TEST_F(CaptureFrameTest, WithoutThePartsOfTodayIframesAreLeftAsTheyWere) {
    // With modern_parts off, marks_frames has no effect here. Frames are matched to FRAME tags in
    // order, so a and b go to the two frame tags and both iframes keep their attributes.
    services_.modern_parts = false;
    auto page = FakeDocument::WithHtml(
        "http://host/dir/page.htm", "Page",
        "<iframe src=\"i.htm\"></iframe>\r\n<FRAME SRC=\"a.htm\"><iframe srcdoc=\"<p>x</p>\">"
        "</iframe><frame src=\"b.htm\">");
    page->marks_frames = true;
    page->frames.push_back(Frame("http://host/dir/a.htm", "<html>frame a</html>"));
    page->frames.push_back(Frame("http://host/dir/b.htm", "<html>frame b</html>"));
    ASSERT_EQ(Save(std::move(page), false, "p"), "p.htm");
    EXPECT_EQ(Read("p.htm"),
              "<iframe src=\"i.htm\"></iframe>\r\n<FRAME SRC=\"p_files/a_htm.htm\">"
              "<iframe srcdoc=\"<p>x</p>\"></iframe><frame src=\"p_files/b_htm.htm\">");
    EXPECT_EQ(Read("p_files/a_htm.htm"), "<html>frame a</html>");
    EXPECT_EQ(Read("p_files/b_htm.htm"), "<html>frame b</html>");
}

}  // namespace
