// The browser behind the Browser and Document interfaces over WebDriver BiDi, against a real
// headless Firefox and real pages on loopback servers.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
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

// Each test starts its own headless Firefox and connects a BidiBrowser to it. TearDown drops the
// connection before it stops the browser process.
class BidiBrowserE2eTest : public testing::Test {
  protected:
    void SetUp() override {
        Result<std::unique_ptr<HeadlessFirefox>> started = HeadlessFirefox::Start();
        ASSERT_TRUE(started.ok()) << started.status().message();
        firefox_ = std::move(started).value();
        Result<std::unique_ptr<BidiBrowser>> browser =
            BidiBrowser::Connect(firefox_->endpoint_url(), seconds(10));
        ASSERT_TRUE(browser.ok()) << browser.status().message();
        browser_ = std::move(browser).value();
    }
    void TearDown() override {
        browser_.reset();
        firefox_.reset();
    }

    // Open and Read record a failure and return an empty id or nullptr, so the test's own ASSERT
    // on the result stops it where the failure is.
    std::string Open(const std::string& url) {
        const Result<std::string> opened = browser_->OpenPage(url, seconds(20));
        EXPECT_TRUE(opened.ok()) << opened.status().message();
        return opened.ok() ? opened.value() : std::string();
    }
    std::unique_ptr<Document> Read(const std::string& context) {
        Result<std::unique_ptr<Document>> document = browser_->OpenDocument(context);
        EXPECT_TRUE(document.ok()) << document.status().message();
        return document.ok() ? std::move(document).value() : nullptr;
    }

    std::unique_ptr<HeadlessFirefox> firefox_;
    std::unique_ptr<BidiBrowser> browser_;
};

TEST_F(BidiBrowserE2eTest, ReadsThePageItsFramesOfBothOriginsAndItsCachedPicture) {
    // A second server listens on another port, which makes the second frame another origin.
    LoopbackHttpServer other;  // another port: another origin
    other.Serve("/other.html",
                {.body = "<html><head><title>Other</title></head><body>far</body></html>"});
    LoopbackHttpServer server;
    const std::string picture = MarkedPng("bidi-picture");
    // max-age lets the browser cache keep the picture, which the cache check at the end reads
    // back.
    server.Serve("/pic.png", {.body = picture,
                              .headers = "Content-Type: image/png\r\n"
                                         "Cache-Control: max-age=3600\r\n"});
    server.Serve("/near.html",
                 {.body = "<html><head><title>Near</title></head><body>near</body></html>"});
    // The title holds an entity and non-ASCII UTF-8 bytes, the script sets the title again, and
    // the line breaks between elements are checked below.
    server.Serve("/page.html",
                 {.body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Fish &amp; "
                          "Chips \xC3\x86r\xC3\xB8"
                          "</title></head>\n<body><img src=\"pic.png\">\n"
                          "<iframe src=\"near.html\"></iframe>\n<iframe src=\"" +
                          other.Url("/other.html") +
                          "\"></iframe>\n<script>document.title = document.title;</script>"
                          "</body></html>\n"});
    const std::string tab = Open(server.Url("/page.html"));
    ASSERT_FALSE(tab.empty());

    // Finds the opened tab by its id among all the pages the browser reports.
    const Result<std::vector<PageEntry>> pages = browser_->Pages();
    ASSERT_TRUE(pages.ok()) << pages.status().message();
    const auto page = std::find_if(pages.value().begin(), pages.value().end(),
                                   [&](const PageEntry& each) { return each.target_id == tab; });
    ASSERT_NE(page, pages.value().end());
    // The entity comes back decoded and the UTF-8 bytes unchanged.
    EXPECT_EQ(page->title, "Fish & Chips \xC3\x86r\xC3\xB8");
    EXPECT_EQ(page->url, server.Url("/page.html"));

    // The tab is made foreground through the raw client call, so ForegroundPage must then name it.
    ASSERT_TRUE(browser_->client().Call("browsingContext.activate", {{"context", tab}}).ok());
    const Result<PageEntry> front = browser_->ForegroundPage();
    ASSERT_TRUE(front.ok()) << front.status().message();
    EXPECT_EQ(front.value().target_id, tab);

    const std::unique_ptr<Document> document = Read(tab);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->Url().value(), server.Url("/page.html"));
    EXPECT_EQ(document->Name().value(), "Fish & Chips \xC3\x86r\xC3\xB8");
    EXPECT_EQ(document->ReadyState().value(), "complete");
    EXPECT_EQ(document->Doctype().value(), "<!DOCTYPE html>");
    const Result<std::size_t> count = document->ElementCount();
    ASSERT_TRUE(count.ok()) << count.status().message();
    EXPECT_GE(count.value(), 8u);
    // Element 0 is the html element; the doctype is not part of it and is read apart through
    // Doctype.
    const Result<std::string> html = document->ElementOuterHtml(0);
    ASSERT_TRUE(html.ok()) << html.status().message();
    EXPECT_TRUE(html.value().starts_with("<html><head><meta charset=\"utf-8\"><title>"))
        << html.value();
    // The page's "\n" line breaks are expected back as "\r\n" in the outer HTML.
    EXPECT_NE(html.value().find("<img src=\"pic.png\">\r\n<iframe"), std::string::npos)
        << html.value();
    // The last element is the script, the last one in the markup.
    const Result<std::string> last = document->ElementOuterHtml(count.value() - 1);
    ASSERT_TRUE(last.ok()) << last.status().message();
    EXPECT_TRUE(last.value().starts_with("<script>")) << last.value();

    // Frames come in markup order, and the frame of the other origin is read just as the near one
    // is.
    ASSERT_EQ(document->FrameCount().value(), 2u);
    const std::string frame_urls[] = {server.Url("/near.html"), other.Url("/other.html")};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(frame_urls[i]);
        Result<std::unique_ptr<Document>> frame = document->Frame(i);
        ASSERT_TRUE(frame.ok()) << frame.status().message();
        EXPECT_EQ(frame.value()->Url().value(), frame_urls[i]);
        EXPECT_EQ(frame.value()->FrameCount().value(), 0u);
    }

    // The request count taken before the cache read must stay the same, which shows the picture
    // comes from the browser and not from a new download.
    const std::size_t requests = server.RequestCount();
    EXPECT_EQ(document->Cache().CachedContent(server.Url("/pic.png")), picture);
    EXPECT_EQ(server.RequestCount(), requests) << "from the browser, not the network";
    // A page of another origin loaded in a frame gives nothing, and so does a URL never loaded.
    EXPECT_EQ(document->Cache().CachedContent(other.Url("/other.html")), std::nullopt);
    EXPECT_EQ(document->Cache().CachedContent(server.Url("/never-loaded.png")), std::nullopt);
}

TEST_F(BidiBrowserE2eTest, APageThatNavigatesOrClosesIsToldApart) {
    LoopbackHttpServer server;
    server.Serve("/a.html", {.body = "<html><body>a</body></html>"});
    server.Serve("/b.html", {.body = "<html><body>b</body></html>"});
    const std::string tab = Open(server.Url("/a.html"));
    ASSERT_FALSE(tab.empty());
    const std::unique_ptr<Document> document = Read(tab);
    ASSERT_NE(document, nullptr);

    // Navigates the tab through the raw client and waits for the load to complete before the old
    // document is read.
    ASSERT_TRUE(browser_->client()
                    .Call("browsingContext.navigate",
                          {{"context", tab}, {"url", server.Url("/b.html")}, {"wait", "complete"}})
                    .ok());
    const Result<std::string> moved = document->Url();
    // The document opened before the navigation fails as navigated rather than reading the new
    // page.
    EXPECT_EQ(moved.status().code(), kDocumentNavigated) << moved.status().message();

    const std::unique_ptr<Document> again = Read(tab);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Url().value(), server.Url("/b.html"));
    ASSERT_TRUE(browser_->client().Call("browsingContext.close", {{"context", tab}}).ok());
    const Result<std::string> closed = again->Url();
    // Once the tab is closed, reading the document fails as closed.
    EXPECT_EQ(closed.status().code(), kDocumentClosed) << closed.status().message();
}

TEST_F(BidiBrowserE2eTest, APageTheServerRefusesIsAServerError) {
    LoopbackHttpServer server;
    const Result<std::string> opened = browser_->OpenPage(server.Url("/missing.html"), seconds(20));
    ASSERT_FALSE(opened.ok());
    // A page the server does not serve makes OpenPage fail, and the message must carry the 404
    // status.
    EXPECT_NE(opened.status().message().find("404"), std::string::npos)
        << opened.status().message();
}

}  // namespace
