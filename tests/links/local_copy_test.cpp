// The one door every stored value goes through: what it notes when no copy can be made, and how
// values are read before they reach it.

#include "links/local_copy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "links/fetch_tally.h"
#include "links/missing_resources.h"
#include "links/save_budget.h"
#include "links/style_sheets.h"
#include "platform/save_progress.h"
#include "testsupport/fake_downloader.h"
#include "testsupport/fake_url_cache.h"
#include "testsupport/file_bytes.h"
#include "testsupport/scoped_temp_dir.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Each test gets a temporary page folder holding "p_files". Store() builds a DocumentStore over
// the fake cache and downloader that notes missing resources in missing_.
class DocumentStoreTest : public testing::Test {
  protected:
    DocumentStoreTest() { fs::create_directory(page_.path() / "p_files"); }

    // A store over the fakes; without `may_download` nothing reaches the downloader.
    DocumentStore Store(SaveBudget* budget = nullptr) {
        // The budget is optional and defaults to none.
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
    // One store serves every row, so a repeated URL meets what was noted the first time. off.png,
    // first refused with downloads off, keeps that reason when asked again with downloads allowed.
    DocumentStore store = Store();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(store.LocalCopy(c.url, c.may_download), c.reference);
    }
    // The list runs in the order of first failure. Copies that were made are not listed, and a
    // downloader failure with no reason is noted as "download failed".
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
    // With no downloader, the reason omits "downloads are off" even though a download was allowed.
    DocumentStore store(page_.path(), "p_files", &cache_, nullptr, nullptr, &missing_);
    EXPECT_EQ(store.LocalCopy("http://host/a.png", true), "");
    EXPECT_EQ(missing_.List(),
              (std::vector<MissingResource>{{"http://host/a.png", "not in the browser's cache"}}));
}

TEST_F(DocumentStoreTest, OnceTheTimeIsUpWhatIsLeftOutIsNotedWithTheLimit) {
    Clock::time_point now = Clock::now();
    // The clock is a variable the test moves, so the limit is reached exactly when wanted.
    SaveBudget budget(std::chrono::seconds(5), [&now] { return now; });
    cache_.contents = {{"http://host/early.png", "png"}, {"http://host/late.png", "png"}};
    DocumentStore store = Store(&budget);

    EXPECT_EQ(store.LocalCopy("http://host/early.png", true), "p_files/early.png");
    // Moving the clock forward by exactly the 5 s limit already counts as out of time.
    now += std::chrono::seconds(5);
    EXPECT_EQ(store.LocalCopy("http://host/late.png", true), "");
    EXPECT_EQ(store.LocalCopy("http://host/late.png", true), "");

    // Both refused calls count toward NotStored, but late.png is noted only once.
    EXPECT_EQ(budget.NotStored(), 2u);
    EXPECT_EQ(missing_.List(),
              (std::vector<MissingResource>{
                  {"http://host/late.png", "the save's time limit (5 s) ran out"}}));
}

TEST_F(DocumentStoreTest, WithoutARecordNothingIsNotedAndCopiesAreMadeAsBefore) {
    // No record is passed, so neither failures nor a direct NotStored call leave anything in
    // missing_. Copies are still made.
    DocumentStore store(page_.path(), "p_files", &cache_, &downloader_);
    cache_.contents = {{"http://host/a.png", "png"}};
    EXPECT_EQ(store.LocalCopy("http://host/a.png", false), "p_files/a.png");
    EXPECT_EQ(store.LocalCopy("http://host/b.png", true), "");
    store.NotStored("http://host/c.png", "a reason");
    EXPECT_TRUE(missing_.Empty());
}

TEST_F(DocumentStoreTest, AStyleSheetImportedTooDeepIsNotedAndStaysAsWritten) {
    // Each sheet c<i> imports c<i+1>, and the chain is one sheet longer than the import limit.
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
    // The deepest sheet stored keeps its @import as written, and the sheet it names is noted. The
    // reason text gives the limit as 8.
    EXPECT_EQ(store.ReadCopy("p_files/c" + last + ".css"),
              "@import \"c" + std::to_string(sheets) + ".css\";");
    EXPECT_EQ(missing_.List(),
              (std::vector<MissingResource>{{"http://host/c" + std::to_string(sheets) + ".css",
                                             "imported more than 8 style sheets deep"}}));
}

// Keeps every stage and count the store reports.
struct RecordingProgress final : SaveProgress {
    // Records every stage and every count the store reports, in order.
    void Stage(SaveStage stage) override { stages.push_back(stage); }
    void Fetched(const FetchCounts& now) override { counts.push_back(now); }
    std::vector<SaveStage> stages;
    std::vector<FetchCounts> counts;
};

TEST_F(DocumentStoreTest, APrefetchAsksEachResourceOnceAndTheCopiesComeOutAsWithout) {
    const std::string base = "http://host/";
    cache_.contents = {{base + "cached.png", "C"}, {base + "x/Cached.png", "other"}};
    downloader_.bodies = {{base + "net.png", "N"}, {base + "a%3F", "Q"}};
    // In document order, with repeats; a%3F has a name the browser's copy cannot take.
    const std::vector<WantedResource> wanted = {
        {base + "cached.png", true}, {base + "net.png", true},      {base + "gone.png", true},
        {base + "net.png", false},   {base + "a%3F", true},         {base + "nodl.png", false},
        {base + "cached.png", true}, {base + "x/Cached.png", true},
    };
    const auto copies = [&](DocumentStore& store) {
        std::vector<std::string> references;
        for (const WantedResource& w : wanted) {
            references.push_back(store.LocalCopy(w.url, w.may_download));
        }
        return references;
    };
    std::vector<std::string> expected;
    {
        const ScopedTempDir other;
        fs::create_directory(other.path() / "p_files");
        // Copies of the fakes give the plain store the same answers without adding its lookups to
        // cache_.
        FakeUrlCache cache = cache_;
        FakeDownloader downloader = downloader_;
        DocumentStore plain(other.path(), "p_files", &cache, &downloader);
        expected = copies(plain);
    }

    RecordingProgress progress;
    FetchTally tally(&progress);
    DocumentStore store(page_.path(), "p_files", &cache_, &downloader_, nullptr, &missing_,
                        {.tally = &tally});
    store.Prefetch(wanted);
    // Each resource once, in document order; x/Cached.png takes the name cached.png, which is
    // not yet stored, so the browser is asked for it too.
    EXPECT_EQ(cache_.lookups,
              (std::vector<std::string>{base + "cached.png", base + "net.png", base + "gone.png",
                                        base + "nodl.png", base + "x/Cached.png"}));
    // a%3F goes straight to the network; the rest the browser lacks follow, and nodl.png may
    // not be downloaded.
    EXPECT_EQ(downloader_.prefetches, (std::vector<std::vector<std::string>>{
                                          {base + "a%3F", base + "net.png", base + "gone.png"}}));
    EXPECT_EQ(progress.stages, (std::vector<SaveStage>{SaveStage::kFetching, SaveStage::kPasses}));
    // Six distinct URLs: cached.png and x/Cached.png came from the cache, net.png and a%3F from
    // the network, and gone.png and nodl.png failed.
    const FetchCounts after_fetching{.total = 6, .from_cache = 2, .from_network = 2, .failed = 2};
    EXPECT_EQ(tally.counts(), after_fetching);

    // Keeping the count shows that the later LocalCopy calls answer from what Prefetch gathered.
    const std::size_t lookups = cache_.lookups.size();
    EXPECT_EQ(copies(store), expected);
    EXPECT_EQ(cache_.lookups.size(), lookups) << "the browser was not asked again";
    EXPECT_EQ(tally.counts(), after_fetching) << "nothing is counted twice";
    EXPECT_EQ(ReadFileBytes(page_.path() / "p_files" / "cached.png"), "C");
}

TEST_F(DocumentStoreTest, TheBrowsersAnswersHeldAheadStayWithinTheirBound) {
    // 40 pictures of 1 MiB in the browser: more together than the store holds ahead.
    constexpr std::size_t kSize = std::size_t{1} << 20;
    std::vector<WantedResource> wanted;
    for (int i = 0; i < 40; ++i) {
        const std::string url = "http://host/big" + std::to_string(i) + ".png";
        cache_.contents[url] = std::string(kSize, static_cast<char>('a' + i % 26));
        wanted.push_back({url, true});
    }
    DocumentStore store(page_.path(), "p_files", &cache_, &downloader_);

    store.Prefetch(wanted);
    // Asked ahead until the bound was reached, and no further.
    EXPECT_GE(cache_.lookups.size() * kSize, DocumentStore::kAnswersAheadBytes);
    EXPECT_LT(cache_.lookups.size(), wanted.size());
    // Removing one round of kCacheRound lookups falls below the bound, so asking stopped with the
    // round that crossed it.
    EXPECT_LT((cache_.lookups.size() - DocumentStore::kCacheRound) * kSize,
              DocumentStore::kAnswersAheadBytes);

    // The rest is asked as the passes come to it; every copy is whole, each asked for once.
    for (int i = 0; i < 40; ++i) {
        const std::string name = "big" + std::to_string(i) + ".png";
        EXPECT_EQ(store.LocalCopy(wanted[i].url, true), "p_files/" + name);
        // EXPECT_TRUE on "==" makes a mismatch print only the name, not two 1 MiB strings.
        EXPECT_TRUE(ReadFileBytes(page_.path() / "p_files" / name) ==
                    cache_.contents[wanted[i].url])
            << name;
    }
    // Prefetch plus the later calls asked each URL exactly once.
    EXPECT_EQ(cache_.lookups.size(), wanted.size());
    EXPECT_TRUE(downloader_.prefetches.empty());
}

TEST_F(DocumentStoreTest, FetchesNothingAheadWhenSerialOrOutOfTime) {
    cache_.contents = {{"http://host/a.png", "A"}};
    const std::vector<WantedResource> wanted = {{"http://host/a.png", true},
                                                {"http://host/b.png", true}};
    Clock::time_point now = Clock::now();
    SaveBudget budget(std::chrono::seconds(1), [&] { return now; });
    struct Case {
        const char* name;
        bool serial;
        bool spent;
    };
    // The cases share one budget. The second case moves the clock 2 s past its 1 s limit before
    // the store is built.
    for (const Case c : {Case{"serial", true, false}, Case{"time is up", false, true}}) {
        SCOPED_TRACE(c.name);
        if (c.spent) now += std::chrono::seconds(2);
        RecordingProgress progress;
        FetchTally tally(&progress);
        DocumentStore store(page_.path(), "p_files", &cache_, &downloader_, &budget, &missing_,
                            {.tally = &tally, .stop = {}, .serial = c.serial});
        // Whether serial or out of time, Prefetch does nothing: no lookups, no stage reports and
        // no counts.
        store.Prefetch(wanted);
        EXPECT_TRUE(cache_.lookups.empty());
        EXPECT_TRUE(downloader_.prefetches.empty());
        EXPECT_TRUE(progress.stages.empty());
        EXPECT_EQ(tally.counts(), FetchCounts{});
    }
}

TEST(FetchTallyTest, CountsEachUrlOnceAndTellsEveryChange) {
    RecordingProgress progress;
    FetchTally tally(&progress);
    tally.Ask("a");
    tally.Ask("a");
    tally.Came("b", FetchTally::Source::kNetwork);  // asked for as it comes
    tally.Came("a", FetchTally::Source::kCache);
    tally.Came("a", FetchTally::Source::kFailed);  // already in
    tally.Came("c", FetchTally::Source::kFailed);
    // Trace: the first Ask of "a" gives total 1, and the repeat Ask reports nothing. Came("b") is
    // new, so it reports total 2, then network 1. Came("a", cache) adds cache 1. The later failure
    // for "a" is ignored because "a" is already in. Came("c") reports total 3, then failed 1.
    const std::vector<FetchCounts> expected = {
        {.total = 1},
        {.total = 2},
        {.total = 2, .from_network = 1},
        {.total = 2, .from_cache = 1, .from_network = 1},
        {.total = 3, .from_cache = 1, .from_network = 1},
        {.total = 3, .from_cache = 1, .from_network = 1, .failed = 1},
    };
    EXPECT_EQ(progress.counts, expected);
    EXPECT_TRUE(tally.HasCome("a"));
    // A tally with no progress target still works, and a fresh tally has had nothing come.
    EXPECT_FALSE(FetchTally(nullptr).HasCome("a"));
}

TEST(MissingReasonTest, NamesLimitsInWordsAUserReads) {
    EXPECT_EQ(missing_reason::TimeLimit(300), "the save's time limit (300 s) ran out");
    // A whole number of MiB is written in MB, while 1000 is written in bytes.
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
