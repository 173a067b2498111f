// The resources of a page read from a real headless Firefox rather than the network: the bodies
// the browser kept while the program was connected, else its cache, else a style sheet's rules;
// counted at a loopback server, which must not be asked a second time.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bidi/bidi_browser.h"
#include "platform/bidi/headless_firefox.h"
#include "platform/document.h"
#include "platform/url_cache.h"
#include "testsupport/loopback_http_server.h"
#include "testsupport/marked_png.h"

namespace {

using std::chrono::seconds;

// One Firefox for the whole program: starting one takes seconds. Each test connects anew, as a
// run of the program does.
class BidiCacheE2eTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        Result<std::unique_ptr<HeadlessFirefox>> started = HeadlessFirefox::Start();
        ASSERT_TRUE(started.ok()) << started.status().message();
        firefox_ = std::move(started).value().release();
    }
    static void TearDownTestSuite() {
        delete firefox_;
        firefox_ = nullptr;
    }
    void SetUp() override { ASSERT_NE(firefox_, nullptr); }

    static std::unique_ptr<BidiBrowser> Connect() {
        Result<std::unique_ptr<BidiBrowser>> browser =
            BidiBrowser::Connect(firefox_->endpoint_url(), seconds(10));
        EXPECT_TRUE(browser.ok()) << browser.status().message();
        return browser.ok() ? std::move(browser).value() : nullptr;
    }
    static std::string Open(BidiBrowser& browser, const std::string& url) {
        const Result<std::string> opened = browser.OpenPage(url, seconds(20));
        EXPECT_TRUE(opened.ok()) << opened.status().message();
        return opened.ok() ? opened.value() : std::string();
    }

    static HeadlessFirefox* firefox_;
};

HeadlessFirefox* BidiCacheE2eTest::firefox_ = nullptr;

// Resources of every kind a page loads: a picture, a style sheet (its bytes not UTF-8), a script,
// each kept nowhere but in the page ("no-store"), and a picture and a UTF-8 style sheet the cache
// may keep.
struct Resources {
    std::string picture = MarkedPng("kept-picture");
    std::string cached_picture = MarkedPng("cached-picture");
    std::string sheet = "p { color: red; }\n/* caf\xE9 */\n";
    std::string script = "var loaded = 1;\n";
    std::string frame_picture = MarkedPng("frame-picture");
    std::string utf8_sheet = "p::after { content: \"\xC3\x86\"; }\n";
};

void ServeResources(LoopbackHttpServer& server, const Resources& resources,
                    LoopbackHttpServer& other) {
    const std::string no_store = "Cache-Control: no-store\r\n";
    other.Serve("/far.png", {.body = MarkedPng("other-origin"),
                             .headers = "Content-Type: image/png\r\n"
                                        "Cache-Control: max-age=3600\r\n"});
    other.Serve("/far.js", {.body = "var far = 2;\n",
                            .headers = "Content-Type: text/javascript\r\n" + no_store});
    server.Serve("/pic.png",
                 {.body = resources.picture, .headers = "Content-Type: image/png\r\n" + no_store});
    server.Serve("/cached.png", {.body = resources.cached_picture,
                                 .headers = "Content-Type: image/png\r\n"
                                            "Cache-Control: max-age=3600\r\n"});
    server.Serve("/style.css",
                 {.body = resources.sheet, .headers = "Content-Type: text/css\r\n" + no_store});
    server.Serve("/utf8.css", {.body = resources.utf8_sheet,
                               .headers = "Content-Type: text/css\r\n"
                                          "Cache-Control: max-age=3600\r\n"});
    server.Serve("/script.js", {.body = resources.script,
                                .headers = "Content-Type: text/javascript\r\n" + no_store});
    server.Serve("/frame-pic.png", {.body = resources.frame_picture,
                                    .headers = "Content-Type: image/png\r\n" + no_store});
    server.Serve("/frame.html", {.body = "<html><body><img src=\"frame-pic.png\"></body></html>",
                                 .headers = no_store});
    server.Serve("/page.html",
                 {.body = "<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"style.css\">"
                          "<link rel=\"stylesheet\" href=\"utf8.css\">"
                          "<script src=\"script.js\"></script></head><body><img src=\"pic.png\">"
                          "<img src=\"cached.png\"><img src=\"" +
                          other.Url("/far.png") + "\"><script src=\"" + other.Url("/far.js") +
                          "\"></script><iframe src=\"frame.html\"></iframe></body></html>",
                  .headers = no_store});
}

// A page loaded while the program is connected (as one it opens itself): every resource of its
// own origin, of every kind and cache setting, comes from the browser, the frame's from the
// frame; of another origin, a script too (only the kept bodies can give it), but a picture only
// where the browser kept its body, which Firefox does not always do (an <img> answered from its
// memory cache has no body to collect).
TEST_F(BidiCacheE2eTest, APageLoadedWhileConnectedGivesEveryResourceFromTheBrowser) {
    LoopbackHttpServer other;  // another origin
    LoopbackHttpServer server;
    const Resources resources;
    ServeResources(server, resources, other);
    const std::unique_ptr<BidiBrowser> browser = Connect();
    ASSERT_NE(browser, nullptr);
    const std::string tab = Open(*browser, server.Url("/page.html"));
    ASSERT_FALSE(tab.empty());
    Result<std::unique_ptr<Document>> document = browser->OpenDocument(tab);
    ASSERT_TRUE(document.ok()) << document.status().message();
    const std::size_t requests = server.RequestCount();
    const std::size_t other_requests = other.RequestCount();

    Result<std::unique_ptr<Document>> frame = document.value()->Frame(0);
    ASSERT_TRUE(frame.ok()) << frame.status().message();
    const struct Case {
        Document* document;
        std::string url;
        std::optional<std::string> bytes;
        // Firefox kept the body of an <img> kept nowhere else in some runs, in others not (its
        // memory cache answered the element): then the download gets it; never other bytes.
        bool may_be_missing = false;
    } cases[] = {
        {document.value().get(), server.Url("/cached.png"), resources.cached_picture},
        // Latin-1 text the browser keeps only as the characters it decoded: the rules.
        {document.value().get(), server.Url("/style.css"), "p { color: red; }\n"},
        {document.value().get(), server.Url("/utf8.css"), resources.utf8_sheet},
        {document.value().get(), server.Url("/script.js"), resources.script},
        {document.value().get(), other.Url("/far.js"), "var far = 2;\n"},
        {document.value().get(), server.Url("/never-loaded.png"), std::nullopt},
        {document.value().get(), server.Url("/pic.png"), resources.picture, true},
        {document.value().get(), other.Url("/far.png"), MarkedPng("other-origin"), true},
        {frame.value().get(), server.Url("/frame-pic.png"), resources.frame_picture, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::optional<std::string> content = c.document->Cache().CachedContent(c.url);
        if (!(c.may_be_missing && content == std::nullopt)) {
            EXPECT_EQ(content, c.bytes);
        }
    }
    EXPECT_EQ(server.RequestCount(), requests) << "from the browser, not the network";
    EXPECT_EQ(other.RequestCount(), other_requests) << "from the browser, not the network";
}

// A page loaded before the program connected: what the browser's cache may keep comes from it
// (same origin only), a style sheet kept nowhere as its rules; the rest is left to the download.
TEST_F(BidiCacheE2eTest, APageLoadedBeforeConnectingGivesWhatTheCacheKeeps) {
    LoopbackHttpServer other;
    LoopbackHttpServer server;
    const Resources resources;
    ServeResources(server, resources, other);
    std::string tab;
    {
        // The tab Firefox started with: a tab a session made goes with the session.
        const std::unique_ptr<BidiBrowser> before = Connect();
        ASSERT_NE(before, nullptr);
        const Result<nlohmann::json> tree =
            before->client().Call("browsingContext.getTree", {{"maxDepth", 0}});
        ASSERT_TRUE(tree.ok()) << tree.status().message();
        ASSERT_FALSE(tree.value()["contexts"].empty());
        tab = tree.value()["contexts"][0]["context"];
        const Result<nlohmann::json> loaded = before->client().Call(
            "browsingContext.navigate",
            {{"context", tab}, {"url", server.Url("/page.html")}, {"wait", "complete"}}, tab,
            seconds(20));
        ASSERT_TRUE(loaded.ok()) << loaded.status().message();
    }
    const std::unique_ptr<BidiBrowser> browser = Connect();
    ASSERT_NE(browser, nullptr);
    // The tab as the new connection finds it: its first load may have given it another id.
    const Result<std::vector<PageEntry>> pages = browser->Pages();
    ASSERT_TRUE(pages.ok()) << pages.status().message();
    tab.clear();
    for (const PageEntry& page : pages.value()) {
        if (page.url == server.Url("/page.html")) tab = page.target_id;
    }
    ASSERT_FALSE(tab.empty());
    Result<std::unique_ptr<Document>> document = browser->OpenDocument(tab);
    ASSERT_TRUE(document.ok()) << document.status().message();
    const std::size_t requests = server.RequestCount();
    const std::size_t other_requests = other.RequestCount();

    const struct Case {
        std::string url;
        std::optional<std::string> bytes;
    } cases[] = {
        {server.Url("/cached.png"), resources.cached_picture},
        {server.Url("/style.css"), "p { color: red; }\n"},  // the rules, not the bytes
        {server.Url("/utf8.css"), resources.utf8_sheet},
        {server.Url("/pic.png"), std::nullopt},
        {server.Url("/script.js"), std::nullopt},
        {other.Url("/far.png"), std::nullopt},
        {other.Url("/far.js"), std::nullopt},
    };
    UrlCache& cache = document.value()->Cache();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(cache.CachedContent(c.url), c.bytes);
    }
    EXPECT_EQ(server.RequestCount(), requests) << "from the browser, not the network";
    EXPECT_EQ(other.RequestCount(), other_requests) << "from the browser, not the network";
}

}  // namespace
