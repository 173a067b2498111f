// The viewer's answers over an index in memory and archives in a temporary folder.

#include "viewer/viewer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testsupport/file_bytes.h"
#include "testsupport/scoped_temp_dir.h"
#include "viewer/fake_page_index.h"
#include "viewer/viewer_text.h"
#include "viewer/zip_entry_reader.h"
#include "viewer/zip_maker.h"

namespace fs = std::filesystem;

namespace {

// The secret is 32 lowercase hex characters; kHome is the path prefix every allowed request must
// start with.
constexpr const char* kSecret = "00112233445566778899aabbccddeeff";
const std::string kHome = std::string("/") + kSecret + "/";
const std::string kPageHtml =
    "<html><head><script>document.title='ran'</script></head>"
    "<body><p>The zebra crossing</p><img src=\"Page_files/pic.png\"></body></html>";
// Only the name decides the content type, so these few bytes are served as image/png.
const std::string kPicture = "\x89PNG picture bytes";

class ViewerTest : public testing::Test {
  protected:
    void SetUp() override {
        // folder_ ends in a slash and is used as the folder of every row.
        folder_ = (temp_.path() / "archives").string() + "/";
        fs::create_directories(folder_ + "INTERNET");
        fs::create_directories(temp_.path() / "elsewhere");
        archive_ = folder_ + "INTERNET/INTERNET_251213.ZIP";
        // Besides the page and its picture, the archive holds an entry named "../escape.htm",
        // which must never be served. The damaged file and a symlink to an archive outside the
        // folder give the refusal cases their targets.
        WriteFileBytes(archive_, MakeZip({{"Page.htm", kPageHtml, true},
                                          {"Page_files/pic.png", kPicture, false},
                                          {"../escape.htm", "outside name", false}})
                                     .bytes);
        WriteFileBytes(folder_ + "INTERNET/DAMAGED_251213.ZIP", "PK not really a zip");
        const fs::path outside = temp_.path() / "elsewhere/OTHER_251213.ZIP";
        WriteFileBytes(outside, MakeZip({{"Page.htm", "private", false}}).bytes);
        fs::create_symlink(outside, folder_ + "INTERNET/LINK_251213.ZIP");

        // The zebra row's title, URL and text carry HTML special characters to check escaping. The
        // four rows get ids 1 to 4 in this order, with saved times that fall from one row to the
        // next.
        IndexedPage zebra = Row(archive_, "2025-12-13 10:00:00");
        zebra.title = "Zebra <b>crossings</b> & more";
        zebra.url = "https://example.org/zebra?a=1&b=\"2\"";
        zebra.subfolder = "INTERNET";
        zebra.text = "The zebra crossing <script>";
        page_id_ = index_.Insert(zebra);
        damaged_id_ =
            index_.Insert(Row(folder_ + "INTERNET/DAMAGED_251213.ZIP", "2025-12-13 09:00:00"));
        link_id_ = index_.Insert(Row(folder_ + "INTERNET/LINK_251213.ZIP", "2025-12-12 09:00:00"));
        // This path names the real archive, but through "..".
        unnormal_id_ = index_.Insert(
            Row(folder_ + "INTERNET/../INTERNET/INTERNET_251213.ZIP", "2025-12-11 09:00:00"));
    }

    // Every row points at the entry Page.htm in folder_.
    IndexedPage Row(const std::string& archive, const std::string& saved) const {
        IndexedPage page;
        page.archive_path = archive;
        page.entry_name = "Page.htm";
        page.folder = folder_;
        page.saved = saved;
        return page;
    }

    ViewerResponse Get(const std::string& target) { return viewer_.Handle("GET", target); }
    std::string PageTarget(std::int64_t id, const std::string& rest) {
        return kHome + "page/" + std::to_string(id) + "/" + rest;
    }

    ScopedTempDir temp_;
    std::string folder_;
    std::string archive_;
    FakePageIndex index_;
    // archives_ and index_ are declared, and so constructed, before viewer_, which takes both.
    ZipArchiveCache archives_{ZipArchiveCache::Options{.attempts = 2}};
    Viewer viewer_{index_, archives_, kSecret};
    std::int64_t page_id_ = 0, damaged_id_ = 0, link_id_ = 0, unnormal_id_ = 0;
};

TEST_F(ViewerTest, EveryRequestNeedsTheWholeSecret) {
    const std::string wrong = "00112233445566778899aabbccddeefe";
    // Each target lacks the exact secret: a wrong last digit, a prefix, an extra character, a
    // doubled slash, an escaped first character, a ".." before it, or no leading slash at all.
    for (const std::string& target : std::vector<std::string>{
             "/", std::string("/?q=zebra"), "/browse", "/page/1/Page.htm", "/" + wrong + "/",
             "/" + wrong + "/page/1/Page.htm", kHome.substr(0, 20) + "/",
             std::string(kHome.begin(), kHome.end() - 1) + "0/", "//" + std::string(kSecret) + "/",
             "/%30" + std::string(kSecret + 1) + "/", "/../" + std::string(kSecret) + "/",
             std::string("relative")}) {
        SCOPED_TRACE(target);
        const ViewerResponse response = Get(target);
        EXPECT_TRUE(response.status == 403 || response.status == 400) << response.status;
        EXPECT_EQ(response.body.find("zebra"), std::string::npos);
    }
    // The secret without a trailing slash redirects to the home path with one.
    EXPECT_EQ(Get("/" + std::string(kSecret)).status, 302);
    EXPECT_EQ(Get("/" + std::string(kSecret)).Header("Location"), kHome);
    EXPECT_EQ(Get(kHome).status, 200);
    // With the secret a POST gets 405; without it the same POST gets 403, because the secret is
    // checked before the method.
    EXPECT_EQ(viewer_.Handle("POST", kHome).status, 405);
    EXPECT_EQ(viewer_.Handle("POST", "/wrong/").status, 403);
}

TEST_F(ViewerTest, SearchShowsEscapedHitsThatOpenTheirPages) {
    const ViewerResponse response = Get(kHome + "?q=zebra+crossing");
    ASSERT_EQ(response.status, 200);
    // The '+' in the query string reaches the index as a space.
    ASSERT_EQ(index_.searched, std::vector<std::string>{"zebra crossing"});
    EXPECT_EQ(response.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(response.Header("Content-Security-Policy"), kViewerPagePolicy);
    EXPECT_EQ(response.Header("X-Content-Type-Options"), "nosniff");
    const std::string& html = response.body;
    EXPECT_NE(html.find("Zebra &lt;b&gt;crossings&lt;/b&gt; &amp; more"), std::string::npos);
    EXPECT_NE(html.find("https://example.org/zebra?a=1&amp;b=&quot;2&quot;"), std::string::npos);
    // The fake's snippet markers become mark elements, while the "<script>" in the page text stays
    // escaped.
    EXPECT_NE(html.find("The <mark>zebra crossing</mark> &lt;script&gt;"), std::string::npos);
    EXPECT_NE(html.find("2025-12-13 10:00:00"), std::string::npos);
    EXPECT_NE(html.find("INTERNET"), std::string::npos);
    EXPECT_NE(html.find("href=\"" + PageTarget(page_id_, "Page.htm") + "\""), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    // The query comes back into the search box escaped.
    const ViewerResponse hostile = Get(kHome + "?q=%22%3E%3Cscript%3E");
    EXPECT_NE(hostile.body.find("value=\"&quot;&gt;&lt;script&gt;\""), std::string::npos);
    EXPECT_EQ(hostile.body.find("<script"), std::string::npos);
    EXPECT_NE(Get(kHome + "?q=nowhere").body.find("No archived page matches"), std::string::npos);
    // A non-numeric offset and a broken percent escape are both refused with 400.
    EXPECT_EQ(Get(kHome + "?q=zebra&offset=x").status, 400);
    EXPECT_EQ(Get(kHome + "?q=%zz").status, 400);
}

TEST_F(ViewerTest, BrowseListsGroupsAndPagesNewestFirst) {
    const ViewerResponse all = Get(kHome + "browse");
    ASSERT_EQ(all.status, 200);
    // The zebra row (10:00 on 2025-12-13) must come before the damaged one (09:00 the same day),
    // which must come before the link (2025-12-12).
    const std::size_t newest = all.body.find(PageTarget(page_id_, "Page.htm"));
    const std::size_t older = all.body.find(PageTarget(damaged_id_, "Page.htm"));
    const std::size_t oldest = all.body.find(PageTarget(link_id_, "Page.htm"));
    ASSERT_NE(newest, std::string::npos);
    EXPECT_LT(newest, older);
    EXPECT_LT(older, oldest);
    // The group link percent-encodes the folder and escapes each & as &amp; inside the HTML.
    EXPECT_NE(all.body.find("browse?folder=" + PercentEncode(folder_) +
                            "&amp;subfolder=INTERNET&amp;period=daily"),
              std::string::npos);

    const ViewerResponse internet = Get(kHome + "browse?subfolder=INTERNET&period=daily");
    ASSERT_EQ(internet.status, 200);
    EXPECT_NE(internet.body.find(PageTarget(page_id_, "Page.htm")), std::string::npos);
    // The damaged row has no subfolder, so the INTERNET filter leaves it out.
    EXPECT_EQ(internet.body.find(PageTarget(damaged_id_, "Page.htm")), std::string::npos);
    EXPECT_EQ(Get(kHome + "browse?subfolder=INTERNET&period=monthly")
                  .body.find(PageTarget(page_id_, "Page.htm")),
              std::string::npos);
    // An unknown period is refused with 400, not treated as no filter.
    EXPECT_EQ(Get(kHome + "browse?period=weekly").status, 400);
}

TEST_F(ViewerTest, ServesThePageAndItsResourcesFromTheArchive) {
    const ViewerResponse page = Get(PageTarget(page_id_, "Page.htm"));
    ASSERT_EQ(page.status, 200) << page.body;
    EXPECT_EQ(page.body, kPageHtml);
    EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(page.Header("Content-Security-Policy"), kArchivedPagePolicy);
    EXPECT_EQ(page.Header("X-Content-Type-Options"), "nosniff");
    const ViewerResponse picture = Get(PageTarget(page_id_, "Page_files/pic.png"));
    ASSERT_EQ(picture.status, 200);
    EXPECT_EQ(picture.body, kPicture);
    EXPECT_EQ(picture.content_type, "image/png");
    EXPECT_EQ(picture.Header("Content-Security-Policy"), kArchivedPagePolicy);

    // A page path with no entry name redirects to the row's own entry.
    const ViewerResponse bare = Get(PageTarget(page_id_, ""));
    EXPECT_EQ(bare.status, 302);
    EXPECT_EQ(bare.Header("Location"), PageTarget(page_id_, "Page.htm"));
}

TEST_F(ViewerTest, RefusesEverythingOutsideTheIndexedArchives) {
    struct Case {
        std::string target;
        int status;
    } cases[] = {
        {PageTarget(page_id_, "../escape.htm"), 400},
        {PageTarget(page_id_, "%2e%2e/escape.htm"), 400},
        {PageTarget(page_id_, "%2E%2E%2Fescape.htm"), 400},
        {PageTarget(page_id_, "Page_files/../Page.htm"), 400},
        {PageTarget(page_id_, "/etc/passwd"), 400},
        {PageTarget(page_id_, "%2Fetc%2Fpasswd"), 400},
        {PageTarget(page_id_, "Page_files/%00.png"), 400},
        {kHome + "../" + kSecret + "/page/1/Page.htm", 400},
        {kHome + "page/../page/1/Page.htm", 400},
        {PageTarget(page_id_, "Missing.htm"), 404},
        {PageTarget(999, "Page.htm"), 404},
        {PageTarget(-1, "Page.htm"), 404},
        {kHome + "page/1x/Page.htm", 404},
        {PageTarget(link_id_, "Page.htm"), 404},      // a link out of the tree
        {PageTarget(unnormal_id_, "Page.htm"), 404},  // a name with ".." in the index
        {PageTarget(damaged_id_, "Page.htm"), 500},
        {kHome + "etc/passwd", 404},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.target);
        const ViewerResponse response = Get(test.target);
        EXPECT_EQ(response.status, test.status) << response.body;
        // No reply may contain the outside archive's content or the escaping entry's content.
        EXPECT_EQ(response.body.find("private"), std::string::npos);
        EXPECT_EQ(response.body.find("outside name"), std::string::npos);
    }
}

TEST_F(ViewerTest, AnArchiveTheIndexDoesNotHoldIsNotServed) {
    // An index whose rows name the archive but that says it does not hold it.
    class Refusing final : public FakePageIndex {
      public:
        Result<bool> HoldsArchive(const std::string&) override { return false; }
    } refusing;
    // Copying the rows keeps the same ids, so the only difference from index_ is the HoldsArchive
    // answer.
    refusing.pages = index_.pages;
    Viewer viewer(refusing, archives_, kSecret);
    EXPECT_EQ(viewer.Handle("GET", PageTarget(page_id_, "Page.htm")).status, 404);
    // The same request through the fixture's viewer still succeeds, so the 404 above comes from
    // HoldsArchive alone.
    EXPECT_EQ(Get(PageTarget(page_id_, "Page.htm")).status, 200);
}

}  // namespace
