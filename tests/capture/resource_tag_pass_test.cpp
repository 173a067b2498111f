/*
 * Checks ResourceTagPass, which edits one line of markup in place: it stores what image and
 * background values name, and under modern_parts srcset, poster, icon, object and like values,
 * then points them at the copies, renames base, preload and refresh attributes to data-kestrune-
 * ones, gives frame tags their frames in order, and pulls text from the cursor when a tag or value
 * is cut. The fixture runs it over a real DocumentStore backed by the fake cache and downloader.
 * RuleTagPass restates the classic pass step by step, and a random test holds both to the same
 * results.
 */
#include "capture/resource_tag_pass.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "capture/capture_fixture.h"
#include "capture/frame_capture.h"
#include "links/character_references.h"
#include "links/link_pass.h"
#include "links/local_copy.h"
#include "links/url_resolution.h"

namespace {

class ResourceTagPassTest : public CaptureTest {
  protected:
    // Copies land in p_files under the work folder; only these four URLs are in the browser's
    // cache, so any other value must come from the downloader or stay as written.
    ResourceTagPassTest() {
        std::filesystem::create_directory(work_.path() / "p_files");
        cache_.contents = {
            {"http://host/dir/a.gif", "A"},
            {"http://host/img/b.png", "B"},
            {"http://host/dir/bg.gif", "G"},
            {"http://cdn/x.gif", "X"},
        };
    }

    // Runs the pass on `line` with `rest` as the text after it; returns the line.
    std::string Pass(std::string line, std::string_view rest = "", bool no_download = false,
                     std::size_t frame_count = 0) {
        // frame_index is not reset here: within one test it carries on from call to call.
        state_.resources.no_download = no_download;
        state_.frame_count = frame_count;
        // Each call reads a text of its own: nothing learnt of the last one holds for it.
        state_.stretches_without_tag_ends = {};
        cursor_ = rest;
        ResourceTagPass(line, cursor_, state_);
        return line;
    }

    FakeDocument document_;
    // Members are built in declaration order: document_ and store_ come before state_, which holds
    // a reference to the first and a pointer to the second.
    DocumentStore store_{work_.path(), "p_files", &cache_, &downloader_};
    PageSaveState state_{
        .document = document_,
        .resources = {.document_url = "http://host/dir/page.htm",
                      .resource_folder = "p_files",
                      .store = &store_},
        .context = {.SiteRoot = "http://host"},
        .page_folder = work_.path(),
        .services = services_,
    };
    // The text after the line; the pass takes from its front when it joins, and tests check what
    // is left.
    TextCursor cursor_;
};

// An unquoted background ends at a space or '>', not at a tab: with a tab the value runs to the
// space after "class=a", names nothing stored, and the line stays. A single-quoted background
// keeps the quotes in its value, which again names nothing. Only "<FRAME " and "<IMG " with a
// blank after them open a tag, so iframe, image and imgx are passed over.
TEST_F(ResourceTagPassTest, StoresImagesAndBackgroundsAndRewritesTheirValues) {
    const struct {
        const char* what;
        std::string line;
        std::string expected;
    } cases[] = {
        {"two images and a background",
         "<IMG SRC=\"a.gif\"><img alt=\"x\" src=\"/img/b.png\"><td BACKGROUND=\"bg.gif\">\n",
         "<IMG SRC=\"p_files/a.gif\"><img alt=\"x\" src=\"p_files/b.png\">"
         "<td BACKGROUND=\"p_files/bg.gif\">\n"},
        {"any letter case", "<Img cLaSs=Q Src=\"a.gif\">", "<Img cLaSs=Q Src=\"p_files/a.gif\">"},
        {"absolute value", "<img src=\"http://cdn/x.gif\">", "<img src=\"p_files/x.gif\">"},
        {"unquoted background ended by >", "<body background=bg.gif>",
         "<body background=p_files/bg.gif>"},
        {"unquoted background ended by a blank", "<td background=bg.gif\tclass=a >",
         "<td background=bg.gif\tclass=a >"},
        {"unquoted background then a blank", "<td background=bg.gif class=a>",
         "<td background=p_files/bg.gif class=a>"},
        {"single-quoted background is taken whole", "<td background='bg.gif'>",
         "<td background='bg.gif'>"},
        {"an image that cannot be had stays", "<img src=\"missing.gif\">",
         "<img src=\"missing.gif\">"},
        {"frames, iframes and image tags are not images",
         "<iframe src=\"a.gif\"><image src=\"a.gif\"><imgx src=\"a.gif\">",
         "<iframe src=\"a.gif\"><image src=\"a.gif\"><imgx src=\"a.gif\">"},
        {"data images stay inline", "<img src=\"data:image/gif;base64,R0lG\">",
         "<img src=\"data:image/gif;base64,R0lG\">"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Pass(c.line), c.expected);
    }
    // The cases stored a.gif and bg.gif, and no data: value was looked up in the cache.
    EXPECT_EQ(Read("p_files/a.gif"), "A");
    EXPECT_EQ(Read("p_files/bg.gif"), "G");
    for (const std::string& lookup : cache_.lookups) EXPECT_FALSE(lookup.starts_with("data:"));
}

// With no_download, images and backgrounds are not even looked up in the browser's cache, yet the
// frame tag still takes its entry: frame_index moves to 1 although the frame cannot be reached.
TEST_F(ResourceTagPassTest, LeavesImagesAloneWithoutDownloadsButSavesFrames) {
    const std::string line = "<img src=\"a.gif\"><td background=\"bg.gif\"><frame src=\"f.htm\">";
    EXPECT_EQ(Pass(line, "", /*no_download=*/true, /*frame_count=*/1), line);
    EXPECT_TRUE(cache_.lookups.empty());
    EXPECT_EQ(state_.frame_index, 1u);  // the frame was tried: it cannot be reached
}

// The "&amp;" is decoded before the URL is asked for, and the stored name turns '?', '=' and '&'
// into '_'.
TEST_F(ResourceTagPassTest, DecodesAValueBeforeFetchingIt) {
    downloader_.bodies["http://host/dir/i.php?a=1&b=2"] = "I";
    EXPECT_EQ(Pass("<img src=\"i.php?a=1&amp;b=2\">"), "<img src=\"p_files/i.php_a_1_b_2\">");
    ASSERT_EQ(downloader_.calls.size(), 1u);
    EXPECT_EQ(downloader_.calls[0].first, "http://host/dir/i.php?a=1&b=2");
}

TEST_F(ResourceTagPassTest, JoinsLinesUntilAValueIsComplete) {
    // A value broken over lines: the lines are joined without a break.
    EXPECT_EQ(Pass("<img src=\"a.\n", "gif\">\r\nnext"), "<img src=\"a.\ngif\">");
    EXPECT_EQ(cursor_, "next");

    // A tag cut right after its name at the end of the text read so far.
    EXPECT_EQ(Pass("<p><img", " src=\"a.gif\">\r\nnext"), "<p><img src=\"p_files/a.gif\">");
    EXPECT_EQ(cursor_, "next");
    // A cut tag followed by the line break the driver appended is not one.
    EXPECT_EQ(Pass("<p><img\n", " src=\"a.gif\">"), "<p><img\n");
    EXPECT_EQ(cursor_, " src=\"a.gif\">");

    // A single-quoted source takes the next double-quoted one of whatever tag follows, and
    // when none follows, the rest of the document is joined to the line.
    EXPECT_EQ(Pass("<img src='a.gif'>\n", "x\r\ny\r\nz"), "<img src='a.gif'>\nxyz");
    EXPECT_TRUE(cursor_.empty());
    std::filesystem::remove(work_.path() / "p_files" / "a.gif");
    downloader_.calls.clear();
    EXPECT_EQ(Pass("<img src='x.gif'><img src=\"a.gif\">"),
              "<img src='x.gif'><img src=\"p_files/a.gif\">");
    // The second image finds the value the first one already rewrote: x.gif is never asked for.
    EXPECT_TRUE(downloader_.calls.empty());
    EXPECT_EQ(cache_.lookups.back(), "http://host/dir/a.gif");
}

struct TagCase {
    const char* what;
    std::string line;
    std::string expected;
};

// What pages of today refer to, one row per kind of tag; each value is stored from the browser
// (or the network) and pointed at its copy, and what would leave the copy is made inert.
const TagCase kModernTagCases[] = {
    {"srcset candidates, and the src beside them",
     "<img src=\"a.gif\" srcset=\"a.gif 1x, /img/b.png 2x\">",
     "<img src=\"p_files/a.gif\" srcset=\"p_files/a.gif 1x, p_files/b.png 2x\">"},
    {"a candidate that cannot be stored is dropped",
     "<img srcset=\"missing.gif 1x, http://cdn/x.gif 480w\">",
     "<img srcset=\"p_files/x.gif 480w\">"},
    {"without a candidate left the attribute goes", "<img src=\"a.gif\" srcset=\"missing.gif 2x\">",
     "<img src=\"p_files/a.gif\">"},
    {"a picture's source",
     "<picture><source type=\"image/png\" srcset=\"/img/b.png\" sizes=\"50vw\">",
     "<picture><source type=\"image/png\" srcset=\"p_files/b.png\" sizes=\"50vw\">"},
    {"the img after its picture's source",
     "<picture><source srcset=\"a.gif\"><img src=\"/img/b.png\">",
     "<picture><source srcset=\"p_files/a.gif\"><img src=\"p_files/b.png\">"},
    {"data: candidates stay inline", "<img srcset=\"data:image/gif;base64,R0lG 1x, a.gif 2x\">",
     "<img srcset=\"data:image/gif;base64,R0lG 1x, p_files/a.gif 2x\">"},
    {"escaped candidates", "<img srcset=\"i.php?a=1&amp;b=2 2x\">",
     "<img srcset=\"p_files/i.php_a_1_b_2 2x\">"},
    {"a video poster", "<VIDEO Controls POSTER=\"a.gif\">",
     "<VIDEO Controls POSTER=\"p_files/a.gif\">"},
    {"an unquoted poster", "<video poster=a.gif>", "<video poster=p_files/a.gif>"},
    {"a poster that cannot be stored stays", "<video poster=\"missing.gif\">",
     "<video poster=\"missing.gif\">"},
    {"an image input", "<input type=\"image\" src=\"a.gif\">",
     "<input type=\"image\" src=\"p_files/a.gif\">"},
    {"other inputs keep their src", "<input type=\"text\" src=\"a.gif\">",
     "<input type=\"text\" src=\"a.gif\">"},
    {"an SVG image", "<image href=\"a.gif\" width=\"9\"></image><image xlink:href=\"/img/b.png\">",
     "<image href=\"p_files/a.gif\" width=\"9\"></image><image xlink:href=\"p_files/b.png\">"},
    {"an external use keeps its fragment",
     "<use href=\"s.svg#i\"></use><use xlink:href=\"#j\"></use>",
     "<use href=\"p_files/s.svg#i\"></use><use xlink:href=\"#j\"></use>"},
    {"icons",
     "<link rel=\"icon\" href=\"http://cdn/x.gif\"><link rel=\"Shortcut Icon\" href=\"bg.gif\">",
     "<link rel=\"icon\" href=\"p_files/x.gif\"><link rel=\"Shortcut Icon\" "
     "href=\"p_files/bg.gif\">"},
    {"other links stay", "<link rel=\"next\" href=\"http://cdn/x.gif\">",
     "<link rel=\"next\" href=\"http://cdn/x.gif\">"},
    {"preloads are made inert", "<link rel=\"preload\" as=\"image\" href=\"http://cdn/x.gif\">",
     "<link rel=\"preload\" as=\"image\" data-kestrune-href=\"http://cdn/x.gif\">"},
    {"object and embed pictures",
     "<object data=\"a.gif\"></object><embed type=\"image/png\" src=\"/img/b.png\">",
     "<object data=\"p_files/a.gif\"></object><embed type=\"image/png\" src=\"p_files/b.png\">"},
    {"objects that are no pictures stay", "<object data=\"a.htm\"></object><embed src=\"a.swf\">",
     "<object data=\"a.htm\"></object><embed src=\"a.swf\">"},
    {"a refresh is made inert", "<meta http-equiv=\"Refresh\" content=\"0; url=http://away/\">",
     "<meta data-kestrune-http-equiv=\"Refresh\" content=\"0; url=http://away/\">"},
    {"other meta tags stay", "<meta http-equiv=\"content-language\" content=\"en\">",
     "<meta http-equiv=\"content-language\" content=\"en\">"},
    {"the base is made inert", "<base href=\"http://host/dir/\" target=\"_top\">",
     "<base data-kestrune-href=\"http://host/dir/\" target=\"_top\">"},
};

// A fragment stays on the rewritten value ("s.svg#i" becomes "p_files/s.svg#i") but is left off
// what is fetched, and a value that is only a fragment ("#j") stays as written.
TEST_F(ResourceTagPassTest, StoresWhatTagsOfTodayReferToAndMakesTheRestInert) {
    // s.svg exists only in the cache and the i.php URL only at the downloader, so both sources are
    // used.
    cache_.contents["http://host/dir/s.svg"] = "S";
    downloader_.bodies["http://host/dir/i.php?a=1&b=2"] = "I";
    for (const TagCase& c : kModernTagCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Pass(c.line + "\n"), c.expected + "\n");
    }
    EXPECT_EQ(Read("p_files/s.svg"), "S");
    EXPECT_EQ(Read("p_files/x.gif"), "X");
    for (const auto& [url, folder] : downloader_.calls) {
        EXPECT_EQ(url.find('#'), std::string::npos) << "a fragment is never fetched: " << url;
    }
}

TEST_F(ResourceTagPassTest, TheClassicRulesLeaveTagsOfTodayAlone) {
    services_.modern_parts = false;
    for (const TagCase& c : kModernTagCases) {
        SCOPED_TRACE(c.what);
        const std::string line = c.line + "\n";
        // Only the src of an <img> is the classic rules' own.
        std::string expected = line;
        // The expected line is the case itself with each double-quoted img src of a.gif or
        // /img/b.png pointed at p_files/ plus the last path part, so /img/b.png becomes
        // p_files/b.png.
        for (const std::string image : {"a.gif", "/img/b.png"}) {
            const std::string source = "<img src=\"" + image + "\"";
            if (const std::size_t at = expected.find(source); at != std::string::npos) {
                expected.replace(at, source.size(),
                                 "<img src=\"p_files/" + image.substr(image.rfind('/') + 1) + "\"");
            }
        }
        EXPECT_EQ(Pass(line), expected);
    }
}

// Without downloads nothing is looked up, yet the refresh is still renamed: making a tag inert
// needs no copy.
TEST_F(ResourceTagPassTest, WithoutDownloadsOnlyMakesTagsInert) {
    const std::string line =
        "<img srcset=\"a.gif 1x\"><video poster=\"a.gif\"><meta http-equiv=\"refresh\" "
        "content=\"1\">";
    EXPECT_EQ(Pass(line, "", /*no_download=*/true),
              "<img srcset=\"a.gif 1x\"><video poster=\"a.gif\">"
              "<meta data-kestrune-http-equiv=\"refresh\" content=\"1\">");
    EXPECT_TRUE(cache_.lookups.empty());
}

// Tags of today join more text only when they end up changed. In the second case "a.gif 1x," and
// "2x" join into candidates whose "2x" names no URL and is dropped, while the img pulled in with
// them is rewritten by the classic rules. A tag with nothing to change, or whose '>' never comes,
// leaves line and cursor as they were.
TEST_F(ResourceTagPassTest, JoinsLinesOnlyToATagOfTodayThatChanges) {
    const struct {
        const char* what;
        std::string line;
        std::string rest;
        std::string expected;
        std::string left;  // the text after the line once the pass is done
    } cases[] = {
        {"candidates over two lines are joined, as a classic value is",
         "<source srcset=\"a.gif 1x,\n", "   /img/b.png 2x\">\r\nnext",
         "<source srcset=\"p_files/a.gif 1x, p_files/b.png 2x\">", "next"},
        {"what is joined is looked at by the classic kinds too", "<source srcset=\"a.gif 1x,\n",
         "2x\"><img src=\"/img/b.png\">\r\nnext",
         "<source srcset=\"p_files/a.gif 1x\"><img src=\"p_files/b.png\">", "next"},
        {"a tag with nothing to change keeps its lines and their breaks", "<video\n",
         " controls>\r\nnext", "<video\n", " controls>\r\nnext"},
        {"nor does a value going on", "<video title=\"a\n", "b\">\r\nnext", "<video title=\"a\n",
         "b\">\r\nnext"},
        {"a tag that never ends changes nothing", "<video poster=\"a.gif\"\n", " controls",
         "<video poster=\"a.gif\"\n", " controls"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Pass(c.line, c.rest), c.expected);
        EXPECT_EQ(cursor_, c.left);
    }
}

// Markup that never ends what it opens, read line after line as a save reads it: what the
// passes learn of the text after a tag that never ends must not change what a later line writes.
TEST_F(ResourceTagPassTest, ReadsWhatNeverEndsLineAfterLine) {
    // Reads as a save does: RewriteHrefLinks takes the next line off the cursor, a line feed is
    // put back unless the text is used up, then the pass runs; every break written is therefore a
    // bare line feed.
    const auto save = [&](std::string_view text) {
        cursor_ = text;
        std::string written;
        while (!cursor_.empty()) {
            std::string line = RewriteHrefLinks(cursor_, state_.context, state_.resources);
            if (!cursor_.empty()) line += '\n';
            ResourceTagPass(line, cursor_, state_);
            written += line;
        }
        return written;
    };
    // In the second case the first video has nothing to change and keeps its break; the next video
    // line has no '>' of its own, so it pulls "x>" from the following line, without a break, and
    // its poster is stored.
    const struct {
        const char* what;
        std::string text;
        std::string expected;
    } cases[] = {
        {"tags of today whose end never comes change nothing and keep their breaks",
         "<video poster=\"a.gif\"\r\n<video poster=\"a.gif\"\r\n<source srcset=\"a.gif 1x\"",
         "<video poster=\"a.gif\"\n<video poster=\"a.gif\"\n<source srcset=\"a.gif 1x\""},
        {"a tag that ends on a later line is still read to its end",
         "<p>\r\n<video title=x\r\n<video poster=\"a.gif\"\r\nx>",
         "<p>\n<video title=x\n<video poster=\"p_files/a.gif\"x>"},
        {"each tag is read from its own start: a quote that never closes does not hide the next",
         "<video title='x <video poster=\"a.gif\">\r\n<video title='y\r\n<video poster=a.gif>",
         "<video title='x <video poster=\"p_files/a.gif\">\n<video title='y"
         "<video poster=p_files/a.gif>"},
        {"an image source never written in double quotes joins the rest of the page, whose "
         "sources are then read from the one place",
         "<img src=a.gif>\r\n<img src='a.gif'>\r\n<img alt=\"\" src=\"/img/b.png\">",
         "<img src=a.gif>\n<img src='a.gif'><img alt=\"\" src=\"p_files/b.png\">"},
        {"an unquoted background that never ends holds the rest of the line",
         "<td background=x.gif<td background=y.gif\r\n<img src=\"a.gif\">",
         "<td background=x.gif<td background=y.gif\n<img src=\"p_files/a.gif\">"},
        {"a source whose quote never closes stays", "<img src=\"a.gif\r\n<p>\r\n",
         "<img src=\"a.gif\n<p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new page: what was learnt of the last one's text says nothing of this one's.
        state_.context = {.SiteRoot = "http://host"};
        state_.stretches_without_tag_ends = {};
        EXPECT_EQ(save(c.text), c.expected);
    }
}

TEST_F(ResourceTagPassTest, GivesFrameTagsTheFramesInDocumentOrder) {
    // No frame can be reached here: the tags keep their values but use up their entries.
    const std::string line =
        "<FRAME SRC=\"a.htm\"><frame name=x><frame src=\"b.htm\"><frame src=\"c.htm\">";
    EXPECT_EQ(Pass(line, "", false, /*frame_count=*/2), line);
    // The second tag finds the third's source; the fourth is beyond the two frames.
    EXPECT_EQ(state_.frame_index, 2u);
}

// The pass as the rule reads: the line changed in place, an upper-case copy made again after
// every change, and each kind's next occurrence counted again from the start of the line.
class RuleTagPass {
  public:
    // Holds references to the line, the cursor and the save state, and changes all three as the
    // pass does.
    RuleTagPass(std::string& line, TextCursor& cursor, PageSaveState& save)
        : line_(line), cursor_(cursor), save_(save) {}

    // counters says which occurrence of frames, images and backgrounds comes next, starting at the
    // first. Each round looks all three up again in the line as it now stands, handles the
    // earliest and counts only that kind on; the loop ends when no kind has one more. For "<IMG
    // <FRAME ": the image at 0, then the frame at 5, then nothing.
    void Run() {
        int counters[3] = {1, 1, 1};
        for (;;) {
            std::size_t found[3];
            for (int kind = 0; kind < 3; ++kind) {
                found[kind] = Active(kind) ? Occurrence(kind, counters[kind]) : npos;
            }
            int next = -1;
            for (int kind = 0; kind < 3; ++kind) {
                if (found[kind] != npos && (next < 0 || found[kind] < found[next])) next = kind;
            }
            if (next < 0) return;
            if (next == 0) Frame(found[0]);
            if (next == 1) Image(found[1]);
            if (next == 2) Background(found[2]);
            ++counters[next];
        }
    }

  private:
    static constexpr std::size_t npos = std::string::npos;
    // kCut is each marker without its last byte: a line ending in it may hold a tag whose blank or
    // '=' is on the next line.
    static constexpr const char* kMarker[3] = {"<FRAME ", "<IMG ", "BACKGROUND="};
    static constexpr const char* kCut[3] = {"<FRAME", "<IMG", "BACKGROUND"};

    // Frames are handled even without downloads; images and backgrounds are not.
    bool Active(int kind) const { return kind == 0 || !save_.resources.no_download; }
    // Made anew from the line on each call, since replacements and joins change it; the cast to
    // unsigned char keeps bytes above 0x7F valid input for toupper.
    std::string Upper() const {
        std::string upper = line_;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    }
    // Appends the next line from the cursor, run through RewriteHrefLinks, with no break between.
    void Join() { line_ += RewriteHrefLinks(cursor_, save_.context, save_.resources); }
    // The nth marker, each search starting one byte past the last hit: in "<IMG <IMG " the second
    // is at 5.
    std::size_t Nth(int kind, int n) const {
        const std::string upper = Upper();
        std::size_t at = npos;
        for (std::size_t from = 0; n > 0; --n, from = at + 1) {
            at = upper.find(kMarker[kind], from);
            if (at == npos) return npos;
        }
        return at;
    }
    // Only when the nth is missing and the line ends in the cut marker is one more line joined and
    // the search made again.
    std::size_t Occurrence(int kind, int n) {
        std::size_t at = Nth(kind, n);
        if (at == npos && Upper().ends_with(kCut[kind])) {
            if (!cursor_.empty()) Join();
            at = Nth(kind, n);
        }
        return at;
    }
    // Searches the upper-case line from `from` for the text, or with any_of for any one of its
    // bytes, joining a line at a time until found; npos means the cursor ran empty, the whole rest
    // having been joined without a hit.
    std::size_t FindJoining(const std::string& what, std::size_t from, bool any_of) {
        for (;;) {
            const std::string upper = Upper();
            const std::size_t at =
                any_of ? upper.find_first_of(what, from) : upper.find(what, from);
            if (at != npos || cursor_.empty()) return at;
            Join();
        }
    }
    // The SRC=" found from the tag may belong to a later tag. No src, or every frame given out,
    // leaves line and frame_index alone; otherwise the entry is spent even if the closing quote
    // never comes or CaptureFrame gives an empty reference, which keeps the value. 5 is the length
    // of SRC=".
    void Frame(std::size_t p) {
        const std::size_t source = FindJoining("SRC=\"", p, false);
        if (source == npos || save_.frame_index >= save_.frame_count) return;
        const std::size_t end = FindJoining("\"", source + 5, false);
        if (end != npos) {
            const std::string reference =
                CaptureFrame(line_.substr(source + 5, end - source - 5), save_);
            if (!reference.empty()) line_.replace(source + 5, end - source - 5, reference);
        }
        ++save_.frame_index;
    }
    void Image(std::size_t p) {
        const std::size_t source = FindJoining("SRC=\"", p, false);
        if (source == npos) return;
        const std::size_t end = FindJoining("\"", source + 5, false);
        if (end != npos) Store(source + 5, end);
    }
    // 11 skips "BACKGROUND=". A quoted value starts past its quote and ends at the next '"'; an
    // unquoted one ends at the first space or '>', so a tab does not end it.
    void Background(std::size_t p) {
        std::size_t start = p + 11;
        std::size_t end;
        if (start < line_.size() && line_[start] == '"') {
            end = FindJoining("\"", ++start, false);
        } else {
            end = FindJoining(" >", start, true);
        }
        if (end != npos) Store(start, end);
    }
    // A value holding "://" is taken as the URL; otherwise a fragment or other scheme, judged on
    // the decoded value, is left alone, and anything else is resolved against the page URL and
    // site root. The URL is decoded before the store is asked, and a non-empty reference is
    // written back as AttributeText gives it.
    void Store(std::size_t start, std::size_t end) {
        const std::string value = line_.substr(start, end - start);
        std::string url;
        if (value.find("://") != npos) {
            url = value;
        } else if (IsFragmentOrOtherScheme(DecodeCharacterReferences(value))) {
            return;
        } else {
            url = ResolveLinkUrl(value, save_.resources.document_url, save_.context.SiteRoot);
        }
        url = DecodeCharacterReferences(url);
        const std::string reference =
            save_.resources.store->LocalCopy(url, !save_.resources.no_download);
        if (!reference.empty()) line_.replace(start, end - start, AttributeText(reference, false));
    }

    std::string& line_;
    TextCursor& cursor_;
    PageSaveState& save_;
};

// A store in memory: what it can copy from the browser and from the network, and every call it
// got. It measures the pass's rule, not the disk.
class MemoryStore final : public ResourceStore {
  public:
    // Records every call in order; a browser copy is given even when downloads are off, a network
    // one only when may_download; an empty string means no copy.
    std::string LocalCopy(const std::string& url, bool may_download) override {
        asked.emplace_back(url, may_download);
        if (const auto it = browser.find(url); it != browser.end()) return "p_files/" + it->second;
        const auto it = network.find(url);
        return may_download && it != network.end() ? "p_files/" + it->second : std::string();
    }

    std::map<std::string, std::string> browser;  // URL -> file name
    std::map<std::string, std::string> network;
    std::vector<std::pair<std::string, bool>> asked;
};

// Twenty thousand rounds of a line of up to 15 pieces and a rest of up to 7, built from markers,
// their cut forms, quotes, breaks and references; the fixed seed makes a failing line come back on
// the next run, and SCOPED_TRACE prints it.
TEST_F(ResourceTagPassTest, AgreesWithTheRuleOnRandomLines) {
    const std::vector<std::string> pieces = {
        "<img ",
        "<IMG ",
        "<frame ",
        "<FRAME ",
        "background=",
        "BACKGROUND=",
        "src=\"",
        "SRC=\"",
        "\"",
        "\"",
        "a.gif",
        "/img/b.png",
        "http://cdn/x.gif",
        "d.gif",
        " ",
        ">",
        "'",
        "x",
        "<IMG",
        "<FRAME",
        "BACKGROUND",
        "\n",
        "\r\n",
        "&amp;",
        "data:x",
        // Tags of today without anything of today in them change nothing.
        "<video ",
        "<source ",
        "<meta ",
        "<link ",
        "alt=\"",
    };
    MemoryStore store;
    store.browser = {{"http://host/dir/a.gif", "a.gif"},
                     {"http://host/img/b.png", "b.png"},
                     {"http://host/dir/bg.gif", "bg.gif"},
                     {"http://cdn/x.gif", "x.gif"}};
    // A name that must be escaped in markup.
    store.network = {{"http://host/dir/d.gif", "d&.gif"}};
    state_.resources.store = &store;
    std::mt19937 random(1212);
    const auto random_text = [&](int pieces_count) {
        std::string text;
        for (int i = 0; i < pieces_count; ++i) text += pieces[random() % pieces.size()];
        return text;
    };
    for (int round = 0; round < 20000; ++round) {
        std::string line = random_text(static_cast<int>(random() % 16));
        // Only the rest keeps its CR bytes, so CR LF endings are met where the pass joins from the
        // cursor.
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        const std::string rest = random_text(static_cast<int>(random() % 8));
        // About one round in four runs without downloads, and 0 to 2 frames are offered.
        const bool no_download = random() % 4 == 0;
        const std::size_t frame_count = random() % 3;
        SCOPED_TRACE(testing::Message() << "line: " << line << " rest: " << rest);

        struct Outcome {
            std::string line;
            std::string rest;
            std::size_t frame_index;
            std::vector<std::pair<std::string, bool>> asked;
        };
        // Resets all the state either pass reads or writes before each run, so the first run's
        // frame index, script flag, learnt stretches and store calls do not carry into the second.
        const auto run = [&](bool by_rule) {
            store.asked.clear();
            state_.resources.no_download = no_download;
            state_.frame_count = frame_count;
            state_.frame_index = 0;
            state_.context.InsideScript = false;
            state_.stretches_without_tag_ends = {};
            std::string edited = line;
            TextCursor cursor = rest;
            if (by_rule) {
                RuleTagPass(edited, cursor, state_).Run();
            } else {
                ResourceTagPass(edited, cursor, state_);
            }
            // Compared: the edited line, what the cursor still holds, how many frame entries were
            // used, and every store call with its download flag, in order.
            return Outcome{edited, std::string(cursor), state_.frame_index, store.asked};
        };
        const Outcome fast = run(false);
        const Outcome rule = run(true);
        ASSERT_EQ(fast.line, rule.line);
        ASSERT_EQ(fast.rest, rule.rest);
        ASSERT_EQ(fast.frame_index, rule.frame_index);
        ASSERT_EQ(fast.asked, rule.asked);
    }
}

}  // namespace
