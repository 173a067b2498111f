// A page's resources fetched side by side make the same saved page as fetched one at a time: the
// same files, bytes and names, and the same missing resources with the same reasons, in order.
// Downloads go to a real HTTP server on loopback; the browser's cache is a fake.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "capture/page_save.h"
#include "links/missing_resources.h"
#include "links/resource_download.h"
#include "platform/curl/curl_http_client.h"
#include "platform/curl/curl_url_parser.h"
#include "platform/save_progress.h"
#include "testsupport/fake_document.h"
#include "testsupport/fake_url_cache.h"
#include "testsupport/file_bytes.h"
#include "testsupport/loopback_http_server.h"
#include "testsupport/recording_user_interface.h"
#include "testsupport/scoped_environment.h"
#include "testsupport/scoped_temp_dir.h"

namespace {

// Keeps every stage and count a save reports.
struct RecordingProgress final : SaveProgress {
    void Stage(SaveStage stage) override { stages.push_back(stage); }
    void Fetched(const FetchCounts& now) override { counts.push_back(now); }

    std::vector<SaveStage> stages;
    std::vector<FetchCounts> counts;
};

// What a save left behind.
struct SavedPage {
    std::string page_file;
    std::map<std::string, std::string> files;  // path relative to the folder -> bytes
    std::vector<MissingResource> missing;
    RecordingProgress progress;
    std::size_t requests = 0;
    std::vector<std::string> cache_lookups;
};

class ParallelFetchTest : public testing::Test {
  protected:
    ParallelFetchTest() { ClearProxyVariables(environment_); }

    SavedPage Save(const std::string& html, bool serial) {
        SavedPage saved;
        const ScopedTempDir work;
        CurlHttpClient client(kQuickTestLimits);
        RecordingUserInterface ui;
        HttpResourceDownloader downloader(client, ui);
        const CurlUrlParser url_parser;
        FakeUrlCache cache;
        cache.contents = cached_;
        MissingResources missing;
        CaptureServices services{ui, downloader, url_parser, [](std::chrono::milliseconds) {}};
        services.serial_fetch = serial;
        services.missing = &missing;
        services.progress = &saved.progress;
        auto document = FakeDocument::WithHtml(server_.Url("/dir/page.htm"), "Page", html);
        document->cache = &cache;
        const std::size_t requests_before = server_.RequestCount();
        saved.page_file = SavePage(std::move(document), work.path(), false, "p", false, services);
        saved.requests = server_.RequestCount() - requests_before;
        saved.missing = missing.List();
        saved.cache_lookups = cache.lookups;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(work.path())) {
            if (!entry.is_regular_file()) continue;
            saved.files[std::filesystem::relative(entry.path(), work.path()).string()] =
                ReadFileBytes(entry.path());
        }
        return saved;
    }

    ScopedEnvironment environment_;
    LoopbackHttpServer server_;
    std::map<std::string, std::string> cached_;
};

TEST_F(ParallelFetchTest, SavesTheSamePageAsOneFetchAtATime) {
    // Names that collide (two a.png, letter case), names the rules replace (no extension), a
    // resource named twice, failures, the browser's copies and a style sheet that names more.
    for (const char* target :
         {"/dir/a.png", "/dir/other/a.png", "/dir/A.PNG", "/dir/noext", "/dir/other/noext",
          "/dir/img/b.gif", "/dir/f.woff2", "/dir/bg.png", "/dir/imported.css", "/dir/deep.png"}) {
        server_.Serve(target, {.body = std::string("bytes of ") + target});
    }
    server_.Serve("/dir/main.css",
                  {.body = "@import \"imported.css\";\nbody{background:url(bg.png)}\n"
                           "@font-face{src:url(f.woff2)}\na{background:url(gone.png)}\n"});
    server_.Serve("/dir/imported.css", {.body = "p{background:url(deep.png)}"});
    server_.Serve("/dir/teapot.png", {.status = 418, .body = "no"});
    cached_ = {{server_.Url("/dir/cached.png"), "from the browser"},
               {server_.Url("/dir/img/b.gif"), "b as the browser has it"}};
    std::string html =
        "<html><head><link rel=\"stylesheet\" href=\"main.css\"></head><body>\n"
        "<img src=\"a.png\"><img src=\"other/a.png\"><img src=\"A.PNG\">\n"
        "<img src=\"noext\"><img src=\"other/noext\"><img src=\"a.png\">\n"
        "<img src=\"missing.png\"><img src=\"teapot.png\"><img src=\"cached.png\">\n"
        "<img src=\"img/b.gif\"><div style=\"background:url(bg.png)\"></div>\n";
    for (int i = 0; i < 30; ++i) {
        const std::string target = "/dir/many/m" + std::to_string(i) + ".jpg";
        server_.Serve(target, {.body = "many " + std::to_string(i)});
        html += "<img src=\"many/m" + std::to_string(i) + ".jpg\">\n";
    }
    html += "</body></html>";

    const SavedPage one_at_a_time = Save(html, /*serial=*/true);
    const SavedPage side_by_side = Save(html, /*serial=*/false);
    ASSERT_EQ(one_at_a_time.page_file, "p.htm");
    EXPECT_EQ(side_by_side.page_file, one_at_a_time.page_file);
    EXPECT_EQ(side_by_side.files, one_at_a_time.files);
    EXPECT_EQ(side_by_side.missing, one_at_a_time.missing);
    // The check is worth something only when the page stored and missed what it names.
    EXPECT_GE(one_at_a_time.files.size(), 40u);
    EXPECT_EQ(one_at_a_time.files.count("p_files/deep.png"), 1u);
    EXPECT_EQ(one_at_a_time.files.at("p_files/cached.png"), "from the browser");
    ASSERT_EQ(one_at_a_time.missing.size(), 3u);
    EXPECT_EQ(one_at_a_time.missing[0].reason, "download failed: HTTP 404");
    // One at a time asks nothing ahead; side by side goes through a fetching stage, after which
    // the passes resume.
    const auto fetching_stages = [](const std::vector<SaveStage>& stages) {
        return std::count(stages.begin(), stages.end(), SaveStage::kFetching);
    };
    EXPECT_EQ(fetching_stages(one_at_a_time.progress.stages), 0);
    EXPECT_GE(fetching_stages(side_by_side.progress.stages), 1);
    ASSERT_FALSE(side_by_side.progress.stages.empty());
    EXPECT_EQ(side_by_side.progress.stages.back(), SaveStage::kPasses);
}

TEST_F(ParallelFetchTest, CountsWhereEachResourceCameFrom) {
    server_.Serve("/dir/a.png", {.body = "a"});
    server_.Serve("/dir/b.png", {.body = "b"});
    cached_ = {{server_.Url("/dir/c.png"), "c"}};
    const std::string html =
        "<html><body><img src=\"a.png\"><img src=\"b.png\"><img src=\"c.png\">"
        "<img src=\"gone.png\"><img src=\"a.png\"></body></html>";
    for (const bool serial : {true, false}) {
        SCOPED_TRACE(serial ? "one at a time" : "side by side");
        const SavedPage saved = Save(html, serial);
        ASSERT_FALSE(saved.progress.counts.empty());
        const FetchCounts expected{.total = 4, .from_cache = 1, .from_network = 2, .failed = 1};
        EXPECT_EQ(saved.progress.counts.back(), expected);
        // Told as they are asked for and as they come in: the total never shrinks, and what came
        // in never outgrows it.
        for (std::size_t i = 0; i < saved.progress.counts.size(); ++i) {
            const FetchCounts& now = saved.progress.counts[i];
            EXPECT_LE(now.Done(), now.total);
            if (i > 0) {
                EXPECT_GE(now.total, saved.progress.counts[i - 1].total);
            }
        }
        EXPECT_EQ(saved.progress.counts.size(), 8u) << "four asked, four come in";
        EXPECT_EQ(saved.requests, 3u) << "a.png once, b.png, gone.png";
    }
}

}  // namespace
