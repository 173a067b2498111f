// What a save says it could not store: one record for the page and its frames, each resource
// once, while the values themselves stay as written in tags and style alike.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/capture_fixture.h"
#include "links/missing_resources.h"

namespace {

class MissingReportTest : public CaptureTest {
  protected:
    MissingReportTest() {
        services_.missing = &missing_;
        cache_.contents = {
            {"http://host/dir/main.css",
             "a{background:url(gone.png)}\nb{background:url(//cdn.example/s.png)}"},
            {"http://host/dir/here.png", "png"},
        };
        downloader_.bodies = {{"http://cdn.example/s.png", "s"}};
        downloader_.failures = {{"http://host/dir/gone.png", "download failed: HTTP 404"}};
    }

    std::unique_ptr<FakeDocument> Page() {
        auto page = FakeDocument::WithHtml(
            "http://host/dir/page.htm", "Page",
            "<html><head><link rel=\"stylesheet\" href=\"main.css\"></head><body>"
            "<img src=\"here.png\"><img src=\"gone.png\"><img src=\"//cdn.example/s.png\">"
            "<video poster=\"gone.png\"></video><div style=\"background:url(lost.png)\"></div>"
            "<frame src=\"f.htm\"></body></html>");
        auto frame = FakeDocument::WithHtml("http://host/dir/f.htm", "Frame",
                                            "<html><img src=\"gone.png\"><img src=\"lost2.png\">"
                                            "</html>");
        frame->cache = &cache_;
        page->frames.push_back(std::move(frame));
        return page;
    }

    MissingResources missing_;
};

TEST_F(MissingReportTest, APageAndItsFramesSayOnceWhatTheyCouldNotStore) {
    ASSERT_EQ(Save(Page(), false, "p"), "p.htm");

    EXPECT_EQ(missing_.List(), (std::vector<MissingResource>{
                                   {"http://host/dir/gone.png", "download failed: HTTP 404"},
                                   {"http://host/dir/lost2.png", "download failed"},
                                   {"http://host/dir/lost.png", "download failed"},
                               }));
    // What could not be stored stays as written, wherever it stands; what could points at its
    // copy, a scheme-relative value included.
    EXPECT_EQ(Read("p.htm"),
              "<html><head><link rel=\"stylesheet\" href=\"p_files/main.css\"></head><body>"
              "<img src=\"p_files/here.png\"><img src=\"gone.png\"><img src=\"p_files/s.png\">"
              "<video poster=\"gone.png\"></video><div style=\"background:url(lost.png)\"></div>"
              "<frame src=\"p_files/f_htm.htm\"></body></html>");
    EXPECT_EQ(Read("p_files/main.css"),
              "a{background:url(gone.png)}\nb{background:url(\"s.png\")}");
    EXPECT_EQ(Read("p_files/f_htm.htm"),
              "<html><img src=\"gone.png\"><img src=\"lost2.png\"></html>");
    EXPECT_TRUE(ui_.shown.empty());
}

// The report is what the save tells, not bytes of the page: the classic page gives it too, with
// the URLs its own rules asked for.
TEST_F(MissingReportTest, TheClassicPageReportsWhatItsRulesCouldNotStore) {
    services_.modern_parts = false;
    ASSERT_EQ(Save(Page(), false, "p"), "p.htm");

    EXPECT_EQ(missing_.List(), (std::vector<MissingResource>{
                                   {"http://host/dir/gone.png", "download failed: HTTP 404"},
                                   {"http://host//cdn.example/s.png", "download failed"},
                                   {"http://host/dir/lost2.png", "download failed"},
                               }));
    EXPECT_EQ(Read("p_files/main.css"), cache_.contents["http://host/dir/main.css"]);
}

// A frame the browser cannot give keeps its address, and the list says the copy lacks it.
TEST_F(MissingReportTest, AFrameTheBrowserCannotGiveIsListed) {
    auto page = FakeDocument::WithHtml("http://host/dir/page.htm", "Page",
                                       "<html><frame src=\"gone.htm\"></html>");
    page->frames.push_back(nullptr);
    ASSERT_EQ(Save(std::move(page), false, "p"), "p.htm");

    EXPECT_EQ(missing_.List(),
              (std::vector<MissingResource>{
                  {"http://host/dir/gone.htm", "a frame the browser could not give"}}));
    EXPECT_EQ(Read("p.htm"), "<html><frame src=\"gone.htm\"></html>");
}

TEST_F(MissingReportTest, APageWithoutDownloadsNamesOnlyWhatItAskedTheBrowserFor) {
    ASSERT_EQ(Save(Page(), /*no_download=*/true, "p"), "p.htm");
    // Pictures are not stored at all when the user chose so: only the sheet was asked for, and
    // the browser had it.
    EXPECT_TRUE(missing_.Empty());
    EXPECT_TRUE(downloader_.calls.empty());
}

}  // namespace
