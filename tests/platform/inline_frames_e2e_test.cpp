// Inline frames archived from a real headless Chromium: iframes of the same and of another
// origin, nested, and srcdoc, open from disk with every frame there; a page of frames alone reads
// the same with and without the parts of today.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capture/page_save.h"
#include "platform/curl/curl_url_parser.h"
#include "platform/devtools/devtools_browser.h"
#include "platform/devtools/headless_chromium.h"
#include "testsupport/fake_downloader.h"
#include "testsupport/file_bytes.h"
#include "testsupport/loopback_http_server.h"
#include "testsupport/marked_png.h"
#include "testsupport/offline_check.h"
#include "testsupport/recording_user_interface.h"
#include "testsupport/scoped_temp_dir.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The files under `folder`, by their path in it.
std::map<std::string, std::string> FilesUnder(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[entry.path().lexically_relative(folder).string()] = ReadFileBytes(entry.path());
        }
    }
    return files;
}

TEST(InlineFramesE2eTest, IframesOfEachKindWorkOffline) {
    const OfflineFixture fixture{.folder = std::filesystem::path(KESTRUNE_FIXTURES) / "iframes"};
    const std::vector<OfflineCheck> checks = {
        {"every iframe of the page is there", "document.querySelectorAll('iframe').length === 4"},
        {"each iframe shows a stored page",
         "Array.from(document.querySelectorAll('body > iframe'))"
         ".every(f => f.getAttribute('src').endsWith('.htm') && !f.hasAttribute('srcdoc'))"},
        {"the template's iframe is left as written",
         "document.querySelector('template').content.querySelector('iframe')"
         ".getAttribute('src').endsWith('/never.html')"},
    };

    const OfflineReport report = CheckOffline(fixture, checks, {.program = KESTRUNE_PROGRAM});

    EXPECT_TRUE(report.failures.empty()) << report.Failures() << report.saved_page;
    // same.html, nested.html, other.html, right.html and the srcdoc's.
    EXPECT_EQ(report.images, 5u);
    EXPECT_EQ(report.saved_page.find("data-kestrune-frame-id"), std::string::npos);
    std::cout << "same pixels: " << report.same_pixels * 100 << "%\n";
}

// The reading marks the frames of a page of today; a page of frames alone must come out byte for
// byte as the classic rules write it.
TEST(InlineFramesE2eTest, AFramesetReadsTheSameWithAndWithoutThePartsOfToday) {
    LoopbackHttpServer server;
    server.Serve("/index.html",
                 {.body = "<!DOCTYPE html>\r\n<html>\r\n<head><title>Frames &amp; more</title>"
                          "</head>\r\n<!-- the frames -->\r\n<frameset cols=\"30%,70%\">\r\n<frame "
                          "src=\"a.html\" name=\"menu\">\r\n"
                          "<frame src=\"b.html\">\r\n<noframes><p>No frames</p></noframes>\r\n"
                          "</frameset>\r\n</html>\r\n"});
    server.Serve("/a.html", {.body = "<html><body><p>Menu</p><img src=\"m.png\"></body></html>"});
    server.Serve("/b.html", {.body = "<html><frameset rows=\"50%,50%\"><frame src=\"c.html\">"
                                     "<frame src=\"a.html\"></frameset></html>"});
    server.Serve("/c.html", {.body = "<html><body><pre>\n\nkept  as it is</pre></body></html>"});
    server.Serve("/m.png", {.body = MarkedPng("menu"), .headers = "Content-Type: image/png\r\n"});

    Result<std::unique_ptr<HeadlessChromium>> chromium = HeadlessChromium::Start();
    ASSERT_TRUE(chromium.ok()) << chromium.status().message();
    Result<std::unique_ptr<DevToolsBrowser>> browser =
        DevToolsBrowser::Connect(chromium.value()->endpoint_url(), seconds(10));
    ASSERT_TRUE(browser.ok()) << browser.status().message();
    Result<std::string> target = browser.value()->OpenPage(server.Url("/index.html"), seconds(15));
    ASSERT_TRUE(target.ok()) << target.status().message();

    std::map<bool, std::map<std::string, std::string>> saved;
    for (const bool modern : {false, true}) {
        SCOPED_TRACE(modern ? "with the parts of today" : "classic");
        ScopedTempDir work;
        RecordingUserInterface ui;
        FakeDownloader downloader;
        const CurlUrlParser url_parser;
        CaptureServices services{ui, downloader, url_parser, [](milliseconds) {}};
        services.modern_parts = modern;
        Result<std::unique_ptr<Document>> document = browser.value()->OpenDocument(target.value());
        ASSERT_TRUE(document.ok()) << document.status().message();
        ASSERT_EQ(SavePage(std::move(document).value(), work.path(), false, "p", true, services),
                  "p.htm");
        EXPECT_TRUE(ui.shown.empty());
        saved[modern] = FilesUnder(work.path());
    }
    EXPECT_EQ(saved[true], saved[false]);
    // The page, its frames' pages a and b, b's frames c and a, and a's picture twice.
    EXPECT_EQ(saved[false].size(), 7u);
    EXPECT_NE(saved[false]["p.htm"].find("<frame src=\"p_files/a_html.htm\" name=\"menu\">"),
              std::string::npos)
        << saved[false]["p.htm"];
}

}  // namespace
