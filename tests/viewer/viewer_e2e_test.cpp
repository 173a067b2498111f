// `kestrune serve` as a user meets it: the real program over a real index, archives written by
// the real ZIP library, and a real headless Chromium that searches, follows a result and shows
// the archived page.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "dz_ez32/dz_ez32.h"
#include "index/index_updates.h"
#include "index/page_index.h"
#include "page_fixture.h"
#include "platform/devtools/devtools_browser.h"
#include "platform/devtools/devtools_client.h"
#include "platform/devtools/devtools_document.h"
#include "platform/devtools/headless_chromium.h"
#include "testsupport/browser_tabs.h"
#include "testsupport/file_bytes.h"
#include "testsupport/scoped_temp_dir.h"
#include "viewer/serve_process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A 1x1 PNG and a 1x1 GIF.
const std::string kPng =
    DecodeBase64(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUV"
        "ORK5CYII=")
        .value();
const std::string kGif =
    DecodeBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7").value();
// The page uses CRLF line endings and contains a script that would change the title, an onerror
// handler on a missing image, two archived images (one with a space in its name, referenced as
// %20), and one data: URL image. The tests check that neither script nor handler ran and that the
// bytes come back unchanged.
const std::string kPageHtml =
    "<!DOCTYPE html>\r\n<html><head><title>Okapi notes</title>"
    "<script>window.scriptRan = true; document.title = 'script ran';</script></head>\r\n"
    "<body><h1>Notes</h1><p>The okapi grazes in the rain forest.</p>\r\n"
    "<img id=\"one\" src=\"Okapi_files/okapi.png\" width=\"40\">"
    "<img id=\"two\" src=\"Okapi_files/okapi%20two.gif\" width=\"40\">\r\n"
    "<img id=\"inline\" "
    "src=\"data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7\">"
    "<img onerror=\"window.handlerRan = true\" src=\"Okapi_files/none.png\" style=\"display:none\">"
    "</body></html>\r\n";

class ViewerE2eTest : public testing::Test {
  protected:
    // The index file is removed first, so each test starts from an empty index, and the one page
    // added below gets id 1, which the tests use in page/1/. The viewer starts only after the
    // archive and the index row exist.
    void SetUp() override {
        data_ = fs::path(std::getenv("KESTRUNE_HOME"));
        fs::create_directories(data_);
        fs::remove(data_ / PageIndex::kFileName);
        folder_ = temp_.path() / "Archives";
        archive_ = folder_ / "INTERNET" / "INTERNET_251213.ZIP";
        fs::create_directories(archive_.parent_path());
        WriteFiles(temp_.path() / "page", {{"Okapi.htm", kPageHtml},
                                           {"Okapi_files/okapi.png", kPng},
                                           {"Okapi_files/okapi two.gif", kGif}});
        // AddFolder writes the three files of the saved page into the ZIP; DZ_OK is its success
        // code.
        ASSERT_EQ(AddFolder(archive_, temp_.path() / "page"), DZ_OK);
        const Status added = AddSavedPage(data_ / PageIndex::kFileName, archive_.string(),
                                          "Okapi.htm", "Okapi notes", "https://example.org/okapi");
        ASSERT_TRUE(added.ok()) << added.message();
        server_ = std::make_unique<ServeProcess>(KESTRUNE_PROGRAM, std::vector<std::string>{});
        ASSERT_TRUE(server_->url().starts_with("http://127.0.0.1:")) << server_->url();
    }

    Result<std::string> Open(DevToolsBrowser& browser, const std::string& url) {
        // Page loads are allowed up to 15 seconds.
        return browser.OpenPage(url, 15s);
    }

    // The value of `expression` in tab `target`; null when it fails.
    nlohmann::json Evaluate(DevToolsBrowser& browser, const std::string& target,
                            const std::string& expression) {
        const Result<nlohmann::json> result = EvaluateInTab(browser.client(), target, expression);
        // A failed evaluation is recorded as a test failure but does not stop the test, and null
        // is returned in its place.
        EXPECT_TRUE(result.ok()) << result.status().message();
        return result.ok() ? result.value() : nullptr;
    }

    // The first value of `expression` in tab `target` that is not null, asked ten times a
    // second for up to ten seconds; null when none came.
    nlohmann::json WaitFor(DevToolsBrowser& browser, const std::string& target,
                           const std::string& expression) {
        // The loop runs 100 times, 100 ms apart, for ten seconds in all. Each expression returns
        // null until the page has reached the expected state.
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(100ms);
            // A tab between two pages may refuse: it is asked again.
            Result<nlohmann::json> value = EvaluateInTab(browser.client(), target, expression);
            if (value.ok() && !value.value().is_null()) return std::move(value).value();
        }
        return nullptr;
    }

    // Members are destroyed in reverse order, so server_ (and with it the viewer process) goes
    // before temp_ removes the archive it reads.
    ScopedTempDir temp_;
    fs::path data_;
    fs::path folder_;
    fs::path archive_;
    std::unique_ptr<ServeProcess> server_;
};

TEST_F(ViewerE2eTest, SearchFollowAndReadTheArchivedPageInChromium) {
    Result<std::unique_ptr<HeadlessChromium>> chromium = HeadlessChromium::Start();
    ASSERT_TRUE(chromium.ok()) << chromium.status().message();
    Result<std::unique_ptr<DevToolsBrowser>> connected =
        DevToolsBrowser::Connect(chromium.value()->endpoint_url(), 10s);
    ASSERT_TRUE(connected.ok()) << connected.status().message();
    DevToolsBrowser& browser = *connected.value();

    // The search page, and a search typed into its box.
    const Result<std::string> tab = Open(browser, server_->url());
    ASSERT_TRUE(tab.ok()) << tab.status().message();
    // Filling the box named q and submitting the header's form searches as a user would. The
    // trailing `true` gives the evaluation a plain value.
    Evaluate(browser, tab.value(),
             "document.querySelector('input[name=q]').value = 'rain forest';"
             "document.querySelector('header form').submit(); true");
    // Each hit maps to [title text, snippet HTML], but only once the URL carries q= and the
    // results page has fully loaded.
    const nlohmann::json hits =
        WaitFor(browser, tab.value(),
                "location.search.includes('q=') && document.readyState === 'complete' ? "
                "Array.from(document.querySelectorAll('li.hit')).map(h => "
                "[h.querySelector('a.title')?.textContent ?? '', "
                "h.querySelector('.snippet')?.innerHTML ?? '']) : null");
    ASSERT_TRUE(hits.is_array()) << hits.dump();
    ASSERT_EQ(hits.size(), 1u) << hits.dump();
    EXPECT_EQ(hits[0][0], "Okapi notes");
    // Each word of the query is marked on its own, so the snippet holds two separate mark
    // elements.
    EXPECT_NE(hits[0][1].get<std::string>().find("<mark>rain</mark> <mark>forest</mark>"),
              std::string::npos)
        << hits[0][1];

    // Following the result shows the archived page with its images, and none of its scripts.
    Evaluate(browser, tab.value(), "document.querySelector('li.hit a.title').click(); true");
    // The check waits for the archived page itself, whose path ends in /Okapi.htm, and gathers its
    // title, image states, script flags and visible text in one object.
    const nlohmann::json shown =
        WaitFor(browser, tab.value(),
                "location.pathname.endsWith('/Okapi.htm') && document.readyState === "
                "'complete' ? {title: document.title, images: Array.from(document.images)"
                ".map(i => [i.id, i.complete, i.naturalWidth]), scriptRan: "
                "window.scriptRan === true, handlerRan: window.handlerRan === true, "
                "text: document.body.innerText} : null");
    ASSERT_TRUE(shown.is_object()) << shown.dump();
    // The title is still the one in the HTML, which shows that the inline script that would change
    // it did not run.
    EXPECT_EQ(shown["title"], "Okapi notes");
    EXPECT_FALSE(shown["scriptRan"]);
    EXPECT_FALSE(shown["handlerRan"]);
    EXPECT_NE(shown["text"].get<std::string>().find("The okapi grazes"), std::string::npos);
    // The fourth image is the hidden one pointing at none.png, which the archive does not contain.
    // Only the first three (two archived images and the data: image) must have loaded with a width
    // above zero.
    ASSERT_EQ(shown["images"].size(), 4u) << shown.dump();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(shown["images"][i].dump());
        EXPECT_TRUE(shown["images"][i][1]);
        EXPECT_GT(shown["images"][i][2].get<int>(), 0);
    }

    // A browser that lacks the secret is refused.
    const Result<std::string> refused =
        Open(browser, "http://127.0.0.1:" + std::to_string(server_->port()) + "/");
    EXPECT_EQ(refused.status().code(), kBrowserServerError) << refused.status().message();
    EXPECT_NE(refused.status().message().find("403"), std::string::npos);
}

TEST_F(ViewerE2eTest, ServesWithItsPolicyAndRefusesWhatLiesOutside) {
    const std::string page = server_->home() + "page/1/";
    const ViewerReply html = RawGet(server_->port(), page + "Okapi.htm");
    ASSERT_EQ(html.status, 200) << html.body;
    // The body must be byte for byte the archived file, CRLF line endings included.
    EXPECT_EQ(html.body, kPageHtml);
    EXPECT_EQ(html.content_type, "text/html; charset=utf-8");
    EXPECT_NE(html.policy.find("sandbox"), std::string::npos);
    EXPECT_NE(html.policy.find("script-src 'none'"), std::string::npos);
    EXPECT_NE(html.policy.find("connect-src 'none'"), std::string::npos);
    EXPECT_NE(html.policy.find("default-src 'self' data: 'unsafe-inline'"), std::string::npos);
    EXPECT_EQ(html.nosniff, "nosniff");
    // The percent-encoded space must be decoded to find the entry "okapi two.gif".
    const ViewerReply gif = RawGet(server_->port(), page + "Okapi_files/okapi%20two.gif");
    EXPECT_EQ(gif.status, 200);
    EXPECT_EQ(gif.body, kGif);
    EXPECT_EQ(gif.content_type, "image/gif");

    // A TEMP folder in the data folder and a plain file beside the archive folder give the
    // traversal targets something real to reach.
    fs::create_directories(data_ / "TEMP");
    WriteFileBytes(folder_ / "secret.txt", "not an archive");
    const std::string wrong = "ffffffffffffffffffffffffffffffff";
    struct Case {
        std::string target;
        int status;
    } cases[] = {
        {page + "../../../../etc/passwd", 400},
        {page + "Okapi_files/../Okapi.htm", 400},
        {page + "%2e%2e/%2e%2e/secret.txt", 400},
        {page + "%2E%2E%2F%2E%2E%2Fsecret.txt", 400},
        {server_->home() + "..%2f..%2fetc%2fpasswd", 404},
        {page + "/etc/passwd", 400},
        {page + "%2fetc%2fpasswd", 400},
        {server_->home() + "/etc/passwd", 404},
        {"/etc/passwd", 403},
        {folder_.string() + "/INTERNET/INTERNET_251213.ZIP", 403},
        {"/", 403},
        {"/page/1/Okapi.htm", 403},
        {"/" + wrong + "/page/1/Okapi.htm", 403},
        {"/" + wrong + "/?q=okapi", 403},
        {"/../" + server_->home().substr(1) + "page/1/Okapi.htm", 403},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.target);
        const ViewerReply reply = RawGet(server_->port(), test.target);
        EXPECT_EQ(reply.status, test.status) << reply.body;
        // No reply may leak the archived page's text or the contents of /etc/passwd.
        EXPECT_EQ(reply.body.find("okapi"), std::string::npos);
        EXPECT_EQ(reply.body.find("root:"), std::string::npos);
    }
}

TEST_F(ViewerE2eTest, APageIsServedWhileItsArchiveIsAppendedTo) {
    const std::string page = server_->home() + "page/1/";
    // Once before the saves (the viewer was in use), and then while they run.
    ASSERT_EQ(RawGet(server_->port(), page + "Okapi.htm").status, 200);
    // Sixteen saves give the reader loop time to run while the archive is being rewritten.
    constexpr int kSaves = 16;
    std::atomic<bool> appending{true};
    std::atomic<int> appends{0};
    std::atomic<int> append_failures{0};
    // Saves of pages of 2 MB into the same archive, one after another.
    std::thread saver([&] {
        for (unsigned save = 0; save < kSaves; ++save) {
            const fs::path page_folder = temp_.path() / ("save" + std::to_string(save));
            WritePage(page_folder, "Save" + std::to_string(save), 8, 256 << 10, save + 7);
            if (AddFolder(archive_, page_folder) == DZ_OK) {
                ++appends;
            } else {
                ++append_failures;
            }
            fs::remove_all(page_folder);
        }
        appending = false;
    });
    int reads = 0;
    int reads_during_appends = 0;
    std::string wrong;
    // Reading stops when the saver is done or at the first wrong reply, which is kept so that its
    // text can be shown.
    while (appending && wrong.empty()) {
        // The flag is sampled before the two reads, so a read counts as during the appends only if
        // at least one append had already finished and the saver was still running afterwards.
        const bool during = appends > 0;
        const ViewerReply html = RawGet(server_->port(), page + "Okapi.htm");
        const ViewerReply png = RawGet(server_->port(), page + "Okapi_files/okapi.png");
        if (html.status != 200 || html.body != kPageHtml) {
            wrong = "page: " + std::to_string(html.status) + " " + html.body;
        } else if (png.status != 200 || png.body != kPng) {
            wrong = "image: " + std::to_string(png.status) + " " + png.body;
        }
        ++reads;
        if (during && appending) ++reads_during_appends;
    }
    saver.join();
    EXPECT_EQ(wrong, "");
    EXPECT_EQ(append_failures, 0);
    EXPECT_EQ(appends, kSaves);
    // At least one read must overlap the appends, or the test would prove nothing about serving
    // during writes.
    EXPECT_GT(reads_during_appends, 0);
    std::cout << reads << " reads of the page and its image, " << reads_during_appends
              << " of them while the archive grew\n";
    // The pages saved meanwhile are there too, once the index has them.
    const std::string last = "Save" + std::to_string(kSaves - 1) + ".htm";
    // The index started with one page, so this row gets id 2. The entry lies in the archive that
    // grew while the viewer had it open.
    ASSERT_TRUE(AddSavedPage(data_ / PageIndex::kFileName, archive_.string(), last, "", "").ok());
    const ViewerReply later = RawGet(server_->port(), server_->home() + "page/2/" + last);
    EXPECT_EQ(later.status, 200) << later.body;
}

}  // namespace
