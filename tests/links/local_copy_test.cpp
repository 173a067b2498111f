// The one door every stored value goes through: what it notes when no copy can be made, and how
// values are read before they reach it.

#include "links/local_copy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "links/missing_resources.h"
#include "links/save_budget.h"
#include "links/style_sheets.h"
#include "testsupport/fake_downloader.h"
#include "testsupport/fake_url_cache.h"
#include "testsupport/scoped_temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

class DocumentStoreTest : public testing::Test {
  protected:
    DocumentStoreTest() { fs::create_directory(page_.path() / "p_files"); }

    // A store over the fakes; without `may_download` nothing reaches the downloader.
    DocumentStore Store(SaveBudget* budget = nullptr) {
        return DocumentStore(page_.path(), "p_files", &cache_, &downloader_, budget, &missing_);
    }

    ScopedTempDir page_;
    FakeUrlCache cache_;
    FakeDownloader downloader_;
    MissingResources missing_;
};

TEST_F(DocumentStoreTest, NotesEachResourceItCannotStoreOnceWithTheReason) {
    cache_.contents = {{"http://host/cached.png", "png"}};
    downloader_.bodies = {{"http://host/fetched.png", "png"}};
    downloader_.failures = {
        {"http://host/gone.png", "download failed: HTTP 404"},
        {"http://host/huge.mp4", "larger than the 256 MB limit"},
    };
    const struct {
        std::string url;
        bool may_download;
        std::string reference;  // empty: no copy
    } cases[] = {
        {"http://host/cached.png", false, "p_files/cached.png"},
        {"http://host/fetched.png", true, "p_files/fetched.png"},
        {"http://host/gone.png", true, ""},
        {"http://host/huge.mp4", true, ""},
        {"http://host/quiet.png", true, ""},  // the downloader gives no reason
        {"http://host/off.png", false, ""},
        {"http://host/folder/", false, ""},  // no name to store it under
        // Asked again, by another tag or a style sheet: noted once, with its first reason.
        {"http://host/gone.png", false, ""},
        {"http://host/off.png", true, ""},
    };
    DocumentStore store = Store();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(store.LocalCopy(c.url, c.may_download), c.reference);
    }
    EXPECT_EQ(missing_.List(),
              (std::vector<MissingResource>{
                  {"http://host/gone.png", "download failed: HTTP 404"},
                  {"http://host/huge.mp4", "larger than the 256 MB limit"},
                  {"http://host/quiet.png", "download failed"},
                  {"http://host/off.png", "not in the browser's cache and downloads are off"},
                  {"http://host/folder/", "no file name could be made for it"},
              }));
}

TEST_F(DocumentStoreTest, WithoutADownloaderARefusedCopyIsNotInTheBrowser) {
    DocumentStore store(page_.path(), "p_files", &cache_, nullptr, nullptr, &missing_);
    EXPECT_EQ(store.LocalCopy("http://host/a.png", true), "");
    EXPECT_EQ(missing_.List(),
              (std::vector<MissingResource>{{"http://host/a.png", "not in the browser's cache"}}));
}

TEST_F(DocumentStoreTest, OnceTheTimeIsUpWhatIsLeftOutIsNotedWithTheLimit) {
    Clock::time_point now = Clock::now();
    SaveBudget budget(std::chrono::seconds(5), [&now] { return now; });
    cache_.contents = {{"http://host/early.png", "png"}, {"http://host/late.png", "png"}};
    DocumentStore store = Store(&budget);

    EXPECT_EQ(store.LocalCopy("http://host/early.png", true), "p_files/early.png");
    now += std::chrono::seconds(5);
    EXPECT_EQ(store.LocalCopy("http://host/late.png", true), "");
    EXPECT_EQ(store.LocalCopy("http://host/late.png", true), "");

    EXPECT_EQ(budget.NotStored(), 2u);
    EXPECT_EQ(missing_.List(),
              (std::vector<MissingResource>{
                  {"http://host/late.png", "the save's time limit (5 s) ran out"}}));
}

TEST_F(DocumentStoreTest, WithoutARecordNothingIsNotedAndCopiesAreMadeAsBefore) {
    DocumentStore store(page_.path(), "p_files", &cache_, &downloader_);
    cache_.contents = {{"http://host/a.png", "png"}};
    EXPECT_EQ(store.LocalCopy("http://host/a.png", false), "p_files/a.png");
    EXPECT_EQ(store.LocalCopy("http://host/b.png", true), "");
    store.NotStored("http://host/c.png", "a reason");
    EXPECT_TRUE(missing_.Empty());
}

TEST_F(DocumentStoreTest, AStyleSheetImportedTooDeepIsNotedAndStaysAsWritten) {
    const int sheets = StyleSheets::kMaxImportDepth + 1;
    for (int i = 0; i < sheets; ++i) {
        cache_.contents["http://host/c" + std::to_string(i) + ".css"] =
            "@import \"c" + std::to_string(i + 1) + ".css\";";
    }
    DocumentStore store = Store();
    const DocumentResources resources{
        .document_url = "http://host/page.htm", .resource_folder = "p_files", .store = &store};
    StyleSheets style(resources);
    ASSERT_EQ(store.LocalCopy("http://host/c0.css", false), "p_files/c0.css");
    style.FollowStoredSheet("p_files/c0.css", "http://host/c0.css");

    const std::string last = std::to_string(StyleSheets::kMaxImportDepth);
    EXPECT_EQ(store.ReadCopy("p_files/c" + last + ".css"),
              "@import \"c" + std::to_string(sheets) + ".css\";");
    EXPECT_EQ(missing_.List(),
              (std::vector<MissingResource>{{"http://host/c" + std::to_string(sheets) + ".css",
                                             "imported more than 8 style sheets deep"}}));
}

TEST(MissingReasonTest, NamesLimitsInWordsAUserReads) {
    EXPECT_EQ(missing_reason::TimeLimit(300), "the save's time limit (300 s) ran out");
    EXPECT_EQ(missing_reason::SizeLimit(256LL * 1024 * 1024), "larger than the 256 MB limit");
    EXPECT_EQ(missing_reason::SizeLimit(1000), "larger than the 1000 byte limit");
}

// Scheme-relative values take the document's scheme only where a page of today is read; the
// classic rules put them after the site root, as they always did.
TEST(ReadMarkupUrlTest, ASchemeRelativeValueTakesTheDocumentsScheme) {
    const struct {
        std::string value;
        bool scheme_relative;
        std::string markup;
        std::string fetch_url;
    } cases[] = {
        {"//cdn.example/x.png", true, "https://cdn.example/x.png", "https://cdn.example/x.png"},
        {" //cdn.example/a/../x.png", true, "https://cdn.example/x.png",
         "https://cdn.example/x.png"},
        {"//cdn.example/x.png?u=http://y/&amp;z", true,
         "https://cdn.example/x.png?u=http://y/&amp;z", "https://cdn.example/x.png?u=http://y/&z"},
        {"//cdn.example/x.png", false, "https://host//cdn.example/x.png",
         "https://host//cdn.example/x.png"},
        {"/x.png", true, "https://host/x.png", "https://host/x.png"},
        {"x.png", true, "https://host/dir/x.png", "https://host/dir/x.png"},
        {"http://other/x.png", true, "http://other/x.png", "http://other/x.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value + (c.scheme_relative ? " (today)" : " (classic)"));
        const MarkupUrl url =
            ReadMarkupUrl(c.value, "https://host/dir/page.htm", "https://host", c.scheme_relative);
        EXPECT_FALSE(url.kept);
        EXPECT_EQ(url.markup, c.markup);
        EXPECT_EQ(url.fetch_url, c.fetch_url);
    }
}

}  // namespace
