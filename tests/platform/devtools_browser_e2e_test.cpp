// The browser connection against a real headless Chromium and real pages on loopback servers.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/page_save.h"
#include "platform/curl/curl_url_parser.h"
#include "platform/devtools/devtools_browser.h"
#include "platform/devtools/devtools_client.h"
#include "platform/devtools/devtools_document.h"
#include "platform/devtools/headless_chromium.h"
#include "testsupport/browser_tabs.h"
#include "testsupport/fake_downloader.h"
#include "testsupport/file_bytes.h"
#include "testsupport/loopback_http_server.h"
#include "testsupport/marked_png.h"
#include "testsupport/offline_check.h"
#include "testsupport/recording_user_interface.h"
#include "testsupport/scoped_environment.h"
#include "testsupport/scoped_temp_dir.h"
#include "testsupport/zip_readers.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

// Each image of the fixture carries a marker of its own.
constexpr auto Png = &MarkedPng;

// Every file under `folder`, by path, with its bytes.
std::map<std::filesystem::path, std::string> FilesUnder(const std::filesystem::path& folder) {
    // Reads every regular file under the folder recursively; directories are skipped, and entries
    // are keyed by full path.
    std::map<std::filesystem::path, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files[entry.path()] = ReadFileBytes(entry.path());
    }
    return files;
}

// Brackets each message so that a failed assertion prints everything the user was told, in order.
std::string Shown(const RecordingUserInterface& ui) {
    std::string text;
    for (const auto& shown : ui.shown) text += "[" + shown.text + "] ";
    return text;
}

class DevToolsBrowserE2eTest : public testing::Test {
  protected:
    // Each test gets a fresh headless Chromium and a connection with a 10 s call timeout; a
    // failure here stops the test before any tab is opened.
    void SetUp() override {
        Result<std::unique_ptr<HeadlessChromium>> started = HeadlessChromium::Start();
        ASSERT_TRUE(started.ok()) << started.status().message();
        chromium_ = std::move(started).value();
        browser_ = Connect(seconds(10));
        ASSERT_NE(browser_, nullptr);
    }

    // Opens one more connection to the same browser with its own call timeout. A failure counts
    // against the test and returns null, so callers assert on null.
    std::unique_ptr<DevToolsBrowser> Connect(milliseconds call_timeout) {
        Result<std::unique_ptr<DevToolsBrowser>> connected =
            DevToolsBrowser::Connect(chromium_->endpoint_url(), call_timeout);
        EXPECT_TRUE(connected.ok()) << connected.status().message();
        return connected.ok() ? std::move(connected).value() : nullptr;
    }

    // Waits up to 15 s for the page to load; an empty target id marks a failure that has already
    // been recorded.
    std::string Open(const std::string& url) {
        Result<std::string> target = browser_->OpenPage(url, seconds(15));
        EXPECT_TRUE(target.ok()) << target.status().message();
        return target.ok() ? target.value() : std::string();
    }

    // Saves the document of tab `target` into `folder` as the Save command does, with a
    // downloader that records what it is asked for and stores nothing; returns the page file's
    // name, or an empty string (`ui` holds what was shown).
    std::string SaveTab(const std::string& target, const std::filesystem::path& folder,
                        RecordingUserInterface& ui, FakeDownloader& downloader) {
        Result<std::unique_ptr<Document>> document = browser_->OpenDocument(target);
        EXPECT_TRUE(document.ok()) << document.status().message();
        if (!document.ok()) return {};
        const CurlUrlParser url_parser;
        // The last service takes a duration and does nothing.
        const CaptureServices services{ui, downloader, url_parser, [](milliseconds) {}};
        return SavePage(std::move(document).value(), folder, /*no_download=*/false,
                        /*base_name=*/"", /*wait_complete=*/true, services);
    }

    // The value of `expression` in the page's own world of tab `target`; null when it fails.
    nlohmann::json EvaluateInPage(const std::string& target, const std::string& expression) {
        // The expression runs in the page's own world, so it sees whatever the page's scripts
        // redefined.
        const Result<nlohmann::json> result = EvaluateInTab(browser_->client(), target, expression);
        EXPECT_TRUE(result.ok()) << result.status().message();
        return result.ok() ? result.value() : nullptr;
    }

    // Brings the tab to the front, as a user clicking on it does.
    void BringToFront(const std::string& target_id) {
        const Status front = BringTabToFront(browser_->client(), target_id);
        ASSERT_TRUE(front.ok()) << front.message();
    }

    // Closes the tab through a connection of its own, as the user closing it would.
    void CloseFromOutside(const std::string& target_id) {
        Result<std::unique_ptr<DevToolsClient>> other =
            DevToolsClient::Connect(chromium_->endpoint_url(), seconds(5));
        ASSERT_TRUE(other.ok()) << other.status().message();
        // The close is issued on the separate connection, so browser_ learns of it only as a
        // user's close would show itself.
        const Result<nlohmann::json> closed =
            other.value()->Call("Target.closeTarget", {{"targetId", target_id}});
        ASSERT_TRUE(closed.ok()) << closed.status().message();
    }

    // Makes the tab go to `url` through a connection of its own, as the user following a link.
    void NavigateFromOutside(const std::string& target_id, const std::string& url) {
        Result<std::unique_ptr<DevToolsClient>> other =
            DevToolsClient::Connect(chromium_->endpoint_url(), seconds(5));
        ASSERT_TRUE(other.ok()) << other.status().message();
        DevToolsClient& client = *other.value();
        // Attaching with flatten returns a session id; Page.navigate must be sent with it to reach
        // that tab.
        const Result<nlohmann::json> attached =
            client.Call("Target.attachToTarget", {{"targetId", target_id}, {"flatten", true}});
        ASSERT_TRUE(attached.ok()) << attached.status().message();
        const std::string session = attached.value()["sessionId"];
        const Result<nlohmann::json> navigated =
            client.Call("Page.navigate", {{"url", url}}, session);
        ASSERT_TRUE(navigated.ok()) << navigated.status().message();
    }

    // What a save from the browser came to, with downloads faked.
    struct Saved {
        std::string page_file;  // empty when the save failed
        std::string shown;      // what the user was told
        std::vector<std::string> downloaded;
    };
    // Unlike SaveTab, passes wait_complete as false, and reports the URLs the downloader was asked
    // for in call order.
    static Saved Save(std::unique_ptr<Document> document, const std::filesystem::path& folder,
                      bool no_download, const std::string& base_name) {
        RecordingUserInterface ui;
        FakeDownloader downloader;
        const CurlUrlParser url_parser;
        Saved saved;
        saved.page_file = SavePage(std::move(document), folder, no_download, base_name, false,
                                   {ui, downloader, url_parser, [](milliseconds) {}});
        saved.shown = Shown(ui);
        // The target folder of each call is dropped; only the URLs are compared.
        for (const auto& [url, into] : downloader.calls) saved.downloaded.push_back(url);
        return saved;
    }

    std::unique_ptr<HeadlessChromium> chromium_;
    std::unique_ptr<DevToolsBrowser> browser_;
};

TEST(HeadlessChromiumTest, StopsTheBrowserItStartedAndRemovesItsProfile) {
    Result<std::unique_ptr<HeadlessChromium>> started = HeadlessChromium::Start();
    ASSERT_TRUE(started.ok()) << started.status().message();
    std::unique_ptr<HeadlessChromium> chromium = std::move(started).value();
    const pid_t pid = chromium->pid();
    const std::filesystem::path profile = chromium->profile();
    // Signal 0 only probes whether the process exists.
    EXPECT_EQ(kill(pid, 0), 0);
    EXPECT_TRUE(std::filesystem::is_directory(profile));
    EXPECT_TRUE(DevToolsHttpGet(chromium->endpoint_url(), "/json/version", seconds(2)).ok());

    chromium.reset();

    // ESRCH means the process is gone and reaped; a zombie that was never waited for would still
    // answer the probe.
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_FALSE(std::filesystem::exists(profile));
}

TEST(HeadlessChromiumTest, LeavesNothingInTheTemporaryAndTheUsersFolders) {
    ScopedTempDir temporary;
    ScopedTempDir home;
    ScopedEnvironment environment;
    // The temporary, home, config and cache folders point into empty folders of the test's own, so
    // anything the browser writes lands where the test looks afterwards.
    environment.Set("TMPDIR", temporary.path().string());
    environment.Set("HOME", home.path().string());
    environment.Set("XDG_CONFIG_HOME", (home.path() / ".config").string());
    environment.Set("XDG_CACHE_HOME", (home.path() / ".cache").string());
    {
        Result<std::unique_ptr<HeadlessChromium>> started = HeadlessChromium::Start();
        ASSERT_TRUE(started.ok()) << started.status().message();
        // The profile is made directly in TMPDIR.
        EXPECT_EQ(started.value()->profile().parent_path(), temporary.path());
        Result<std::unique_ptr<DevToolsBrowser>> browser =
            DevToolsBrowser::Connect(started.value()->endpoint_url(), seconds(10));
        ASSERT_TRUE(browser.ok()) << browser.status().message();
        LoopbackHttpServer server;
        // A cacheable page invites the browser to store a disk cache, which must not outlive the
        // browser.
        server.Serve("/page.html", {.body = "<html><body><p>cached</p></body></html>",
                                    .headers = "Cache-Control: max-age=3600\r\n"});
        const Result<std::string> opened =
            browser.value()->OpenPage(server.Url("/page.html"), seconds(15));
        ASSERT_TRUE(opened.ok()) << opened.status().message();
    }

    // By now the block has destroyed the browser and the server, so any entry left in either
    // folder was left behind by the browser.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temporary.path())) {
        left.push_back(entry.path().string());
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
        left.push_back(entry.path().string());
    }
    EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
}

TEST(HeadlessChromiumTest, AProgramThatCannotRunIsAClearFailure) {
    const auto start = steady_clock::now();
    const Result<std::unique_ptr<HeadlessChromium>> started =
        HeadlessChromium::Start("/nonexistent/chromium", seconds(5));
    // The program path must appear in the message, and the failure must come well within the 5 s
    // it was given, so an exec failure is reported at once.
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.status().code(), kBrowserNotStarted);
    EXPECT_NE(started.status().message().find("/nonexistent/chromium"), std::string::npos);
    EXPECT_LT(steady_clock::now() - start, seconds(5));
}

TEST_F(DevToolsBrowserE2eTest, TheTabBroughtToTheFrontIsTheForegroundPage) {
    LoopbackHttpServer server;
    // The first title holds an entity, so the list must show the decoded text, not the markup.
    const char* const titles[] = {"Fish &amp; Chips", "Second tab", "Third tab"};
    std::vector<std::string> targets;
    for (int i = 0; i < 3; ++i) {
        const std::string path = "/tab" + std::to_string(i) + ".html";
        server.Serve(path, {.body = std::string("<html><head><title>") + titles[i] +
                                    "</title></head><body>tab</body></html>"});
        targets.push_back(Open(server.Url(path)));
    }

    // The order 1, 0, 2 keeps the front tab from always being the one opened last.
    for (const int front : {1, 0, 2}) {
        SCOPED_TRACE(front);
        BringToFront(targets[front]);

        const Result<PageEntry> foreground = browser_->ForegroundPage();

        ASSERT_TRUE(foreground.ok()) << foreground.status().message();
        EXPECT_EQ(foreground.value().target_id, targets[front]);
        const Result<std::vector<PageEntry>> pages = browser_->Pages();
        ASSERT_TRUE(pages.ok()) << pages.status().message();
        ASSERT_FALSE(pages.value().empty());
        // Pages lists the tab brought forward most recently first.
        EXPECT_EQ(pages.value().front().target_id, targets[front]) << "most recent first";
    }

    const Result<std::vector<PageEntry>> pages = browser_->Pages();
    ASSERT_TRUE(pages.ok());
    bool found = false;
    for (const PageEntry& page : pages.value()) {
        if (page.target_id != targets[0]) continue;
        found = true;
        EXPECT_EQ(page.title, "Fish & Chips") << "the title as the page shows it";
        EXPECT_EQ(page.url, server.Url("/tab0.html"));
    }
    EXPECT_TRUE(found);
}

// The fixture of frames served on loopback: a frameset with a frame from another site (the same
// server under another host name), pictures by every kind of reference, a background, a style
// sheet and a script, with CR LF and LF line breaks.
class FixtureSite {
  public:
    // The fixture folder is served as is; other_origin_ names the same port under another host
    // name, so the browser treats it as a second site.
    FixtureSite() : server_(std::make_unique<LoopbackHttpServer>()) {
        ServeFixtureFolder(Folder(), *server_);
        other_origin_ = "http://localhost:" + std::to_string(server_->port());
    }

    std::string PageUrl() const { return server_->Url("/site/index.html"); }
    const std::string& other_origin() const { return other_origin_; }
    // The bytes of every picture the site serves.
    std::vector<std::string> ImageBodies() const {
        std::vector<std::string> bodies;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder())) {
            if (entry.path().extension() == ".png") bodies.push_back(ReadFileBytes(entry.path()));
        }
        return bodies;
    }
    // Destroys the server, so from here on nothing can be fetched from it.
    void Stop() { server_.reset(); }

  private:
    static std::filesystem::path Folder() {
        return std::filesystem::path(KESTRUNE_FIXTURES) / "frameset";
    }

    std::unique_ptr<LoopbackHttpServer> server_;
    std::string other_origin_;
};

TEST_F(DevToolsBrowserE2eTest, SavesAFramesetWithAFrameOfAnotherSiteFromTheBrowser) {
    FixtureSite site;
    const std::string target = Open(site.PageUrl());
    ASSERT_FALSE(target.empty());
    // The other site's frame lives in a process of its own, reached through its own session.
    const Result<nlohmann::json> targets = browser_->client().Call("Target.getTargets");
    ASSERT_TRUE(targets.ok());
    bool other_frame_target = false;
    // A frame of another site shows up as its own "iframe" target, which proves the fixture
    // reached the out-of-process case.
    for (const nlohmann::json& info : targets.value()["targetInfos"]) {
        other_frame_target |=
            info["type"] == "iframe" && info["url"] == site.other_origin() + "/other/page.html";
    }
    EXPECT_TRUE(other_frame_target);
    // Everything must now come from the browser.
    site.Stop();

    ScopedTempDir work;
    RecordingUserInterface ui;
    FakeDownloader downloader;
    const std::string page_file = SaveTab(target, work.path(), ui, downloader);
    ASSERT_FALSE(page_file.empty()) << Shown(ui);
    const std::string page = ReadFileBytes(work.path() / page_file);
    // The saved page starts with a doctype line ended by CR LF; the following loop checks that
    // every LF is preceded by CR, even where the fixture used bare LF.
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\r\n<html>")) << page.substr(0, 80);
    EXPECT_NE(page.find("<title>Ærø fixture — frames</title>"), std::string::npos);
    EXPECT_NE(page.find("var note"), std::string::npos);
    for (std::size_t at = page.find('\n'); at != std::string::npos; at = page.find('\n', at + 1)) {
        ASSERT_TRUE(at > 0 && page[at - 1] == '\r') << "a bare LF at byte " << at;
    }

    const auto files = FilesUnder(work.path());
    const auto holds = [&](const std::string& bytes) {
        for (const auto& [path, content] : files) {
            if (content == bytes) return true;
        }
        return false;
    };
    // Looks only at .htm files other than the main page, that is, at the saved frames.
    const auto page_holding = [&](const std::string& text) -> std::optional<std::string> {
        for (const auto& [path, content] : files) {
            if (path.extension() == ".htm" && path.filename() != page_file &&
                content.find(text) != std::string::npos) {
                return content;
            }
        }
        return std::nullopt;
    };
    for (const std::string& image : site.ImageBodies()) {
        // The trace names each image by what follows its PNG end chunk, the four-byte type plus
        // its four-byte CRC, which is where the fixture puts its marker.
        SCOPED_TRACE(image.substr(image.find("IEND") + 8));
        EXPECT_TRUE(holds(image));
    }
    // The browser keeps a parsed style sheet as rules; this one is written as it reads back.
    EXPECT_TRUE(holds("body { color: rgb(1, 2, 3); }\n")) << "the style sheet";
    EXPECT_TRUE(page_holding("same-origin frame").has_value());
    EXPECT_TRUE(page_holding("other-origin frame").has_value());
    // The server is stopped, so a picture that had to be downloaded would show up here as a .png
    // URL.
    for (const auto& [url, folder] : downloader.calls) {
        EXPECT_EQ(url.find(".png"), std::string::npos) << url << " was not taken from the browser";
    }
}

TEST_F(DevToolsBrowserE2eTest, APageInALegacyCharacterSetOpensFromDiskWithItsText) {
    struct Case {
        const char* what;
        std::string path;
        std::string body;       // in the page's own character set
        std::string paragraph;  // its text in UTF-8
    };
    // Each body is in its legacy set, and `paragraph` is the same text in UTF-8.
    const Case cases[] = {
        {"windows-1252 in an http-equiv", "/latin.html",
         "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
         "charset=windows-1252\"><title>t</title></head><body><p>Caf\xE9</p></body></html>",
         "Caf\xC3\xA9"},
        {"GB2312 in a meta charset", "/chinese.html",
         "<html><head><meta charset=\"gb2312\"><title>t</title></head>"
         "<body><p>\xD6\xD0\xCE\xC4</p></body></html>",
         "\xE4\xB8\xAD\xE6\x96\x87"},
    };
    LoopbackHttpServer server;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.Serve(c.path, {.body = c.body});
        ScopedTempDir work;
        RecordingUserInterface ui;
        FakeDownloader downloader;
        const std::string page_file =
            SaveTab(Open(server.Url(c.path)), work.path(), ui, downloader);
        ASSERT_FALSE(page_file.empty()) << Shown(ui);

        // Opened from disk, the saved page reads as UTF-8 and shows the page's text.
        const std::string saved_target = Open("file://" + (work.path() / page_file).string());
        ASSERT_FALSE(saved_target.empty());
        EXPECT_EQ(EvaluateInPage(saved_target,
                                 "document.characterSet + '|' + "
                                 "document.querySelector('p').textContent"),
                  "UTF-8|" + c.paragraph)
            << ReadFileBytes(work.path() / page_file);
    }
}

TEST_F(DevToolsBrowserE2eTest, APageOfTodayOpensFromDiskWithItsPicturesAndNoRequest) {
    LoopbackHttpServer server;
    // The page lives in /site/ and its pictures in /assets/, where its <base> points: resolved
    // against the page's own folder, none of them would be found.
    server.Serve("/site/page.html",
                 {.body = "<!DOCTYPE html><html><head><base href=\"/assets/\"><title>Today</title>"
                          "<meta http-equiv=\"refresh\" content=\"600\">"
                          "<link rel=\"icon\" href=\"icon.png\"></head><body>"
                          "<picture><source srcset=\"wide.png 1x,\n wide2.png 2x\">"
                          "<img id=\"pic\" src=\"narrow.png\" width=\"10\" height=\"10\"></picture>"
                          "<video id=\"vid\" poster=\"poster.png\" width=\"20\"></video>"
                          "<svg width=\"20\" height=\"20\"><image id=\"svgimg\" href=\"svg.png\" "
                          "width=\"10\" height=\"10\"/></svg>"
                          "<a id=\"next\" href=\"next.html\">next</a></body></html>"});
    // Each name has its own marked PNG, so a stored file can be matched to the picture it came
    // from.
    const std::vector<std::string> pictures = {"narrow", "wide", "wide2", "poster", "svg", "icon"};
    FakeDownloader downloader;
    for (const std::string& name : pictures) {
        server.Serve("/assets/" + name + ".png", {.body = Png(name)});
        // What the browser did not load (the 2x candidate, maybe the icon) is downloaded.
        downloader.bodies[server.Url("/assets/" + name + ".png")] = Png(name);
    }
    ScopedTempDir work;
    RecordingUserInterface ui;
    const std::string page_file =
        SaveTab(Open(server.Url("/site/page.html")), work.path(), ui, downloader);
    ASSERT_FALSE(page_file.empty()) << Shown(ui);
    const std::string page = ReadFileBytes(work.path() / page_file);

    // Every picture is stored, the link leads to where the base sends it.
    const std::map<std::filesystem::path, std::string> files = FilesUnder(work.path());
    for (const std::string& name : pictures) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(std::any_of(files.begin(), files.end(), [&](const auto& file) {
            return file.second == Png(name);
        })) << page;
    }
    // The link is made absolute against <base>, giving /assets/next.html rather than a path under
    // /site/.
    EXPECT_NE(page.find("href=\"" + server.Url("/assets/next.html") + "\""), std::string::npos)
        << page;

    // Opened from disk, the copy shows its pictures from the files beside it and asks the server
    // for nothing.
    const std::size_t requests_before = server.RequestCount();
    const std::string offline = Open("file://" + (work.path() / page_file).string());
    ASSERT_FALSE(offline.empty());
    const nlohmann::json seen = nlohmann::json::parse(
        EvaluateInPage(offline,
                       "(() => {"
                       "  const pic = document.getElementById('pic');"
                       "  return JSON.stringify({"
                       "    base: document.baseURI,"
                       "    shown: pic.complete && pic.naturalWidth > 0,"
                       "    current: pic.currentSrc,"
                       "    source: document.querySelector('source').srcset,"
                       "    poster: document.getElementById('vid').poster,"
                       "    svg: document.getElementById('svgimg').href.baseVal,"
                       "    icon: document.querySelector('link[rel=icon]').href,"
                       "    refresh: document.querySelectorAll('meta[http-equiv]').length});"
                       "})()")
            .get<std::string>());
    // Every local reference must start with the save folder's file URL plus a slash.
    const std::string folder_url = "file://" + work.path().string() + "/";
    EXPECT_TRUE(seen["base"].get<std::string>().starts_with(folder_url)) << seen;
    EXPECT_TRUE(seen["shown"].get<bool>()) << seen;
    EXPECT_TRUE(seen["current"].get<std::string>().starts_with(folder_url)) << seen;
    // The shown image is the 1x candidate, stored locally.
    EXPECT_TRUE(seen["current"].get<std::string>().ends_with("/wide.png")) << seen;
    EXPECT_EQ(seen["source"].get<std::string>().find("http"), std::string::npos) << seen;
    // The srcset holds no http address but keeps its 2x descriptor.
    EXPECT_NE(seen["source"].get<std::string>().find("wide2.png 2x"), std::string::npos) << seen;
    EXPECT_TRUE(seen["poster"].get<std::string>().starts_with(folder_url)) << seen;
    EXPECT_FALSE(seen["svg"].get<std::string>().starts_with("http")) << seen;
    EXPECT_TRUE(seen["icon"].get<std::string>().starts_with(folder_url)) << seen;
    // No http-equiv meta is left, so the refresh does not fire in the saved copy.
    EXPECT_EQ(seen["refresh"].get<int>(), 0) << seen;
    EXPECT_EQ(server.RequestCount(), requests_before);
}

TEST_F(DevToolsBrowserE2eTest, ReadsTheDocumentAsItIsWhateverThePageScriptsRedefine) {
    LoopbackHttpServer server;
    server.Serve("/page.html",
                 {.body = "<!DOCTYPE html>\n<html><head><title>Real title</title><script>\n"
                          "Object.defineProperty(document, 'title', {get() { return 'Fake'; }});\n"
                          "Object.defineProperty(Element.prototype, 'outerHTML',\n"
                          "    {get() { return 'fake'; }});\n"
                          "</script></head><body><p>line one\r\nline two a&#13;b</p>"
                          "<iframe srcdoc=\"<p>inner</p>\"></iframe></body></html>"});
    const std::string target = Open(server.Url("/page.html"));
    Result<std::unique_ptr<Document>> opened = browser_->OpenDocument(target);
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    Document& document = *opened.value();
    // The page's own world sees what its scripts made.
    EXPECT_EQ(EvaluateInPage(target, "document.title"), "Fake");

    // Name reads the real title, not the script's getter, and the outerHTML override is bypassed
    // in the same way.
    EXPECT_EQ(document.Name().value(), "Real title");
    EXPECT_EQ(document.Url().value(), server.Url("/page.html"));
    EXPECT_EQ(document.ReadyState().value(), "complete");
    EXPECT_EQ(document.Doctype().value(), "<!DOCTYPE html>");
    // html, head, title, script, body, p, iframe
    EXPECT_EQ(document.ElementCount().value(), 7u);
    const std::string html = document.ElementOuterHtml(0).value();
    // The newline in the served script comes back as CR LF.
    EXPECT_TRUE(html.starts_with("<html><head><title>Real title</title><script>\r\n")) << html;
    // The entity &#13; stays an entity, so it is not mistaken for a raw CR.
    EXPECT_NE(html.find("<p>line one\r\nline two a&#13;b</p>"), std::string::npos) << html;
    // Index 5 is the p in document order: html, head, title, script, body, p.
    EXPECT_EQ(document.ElementOuterHtml(5).value(), "<p>line one\r\nline two a&#13;b</p>");

    ASSERT_EQ(document.FrameCount().value(), 1u);
    Result<std::unique_ptr<Document>> frame = document.Frame(0);
    ASSERT_TRUE(frame.ok()) << frame.status().message();
    // A srcdoc frame reports about:srcdoc and has no doctype.
    EXPECT_EQ(frame.value()->Url().value(), "about:srcdoc");
    EXPECT_EQ(frame.value()->Doctype().value(), "");
    EXPECT_NE(frame.value()->ElementOuterHtml(0).value().find("<p>inner</p>"), std::string::npos);
    // Index 1 is past the only frame, so it fails.
    EXPECT_FALSE(document.Frame(1).ok());
}

TEST_F(DevToolsBrowserE2eTest, ATabClosedDuringTheSaveIsAClearFailure) {
    LoopbackHttpServer server;
    server.Serve("/page.html", {.body = "<html><head><title>Going</title></head>"
                                        "<body><p>soon closed</p></body></html>"});
    const std::string target = Open(server.Url("/page.html"));
    Result<std::unique_ptr<Document>> document = browser_->OpenDocument(target);
    ASSERT_TRUE(document.ok()) << document.status().message();
    ASSERT_TRUE(document.value()->Url().ok());

    // The document was opened while the tab lived; the close comes from outside, so the document's
    // next call must find out for itself.
    CloseFromOutside(target);
    const auto start = steady_clock::now();
    const Result<std::size_t> count = document.value()->ElementCount();

    ASSERT_FALSE(count.ok());
    EXPECT_EQ(count.status().code(), kBrowserTargetClosed) << count.status().message();
    EXPECT_NE(count.status().message().find("closed"), std::string::npos);
    ScopedTempDir work;
    RecordingUserInterface ui;
    FakeDownloader downloader;
    const CurlUrlParser url_parser;
    // SavePage reports a failure as an empty file name.
    EXPECT_EQ(SavePage(std::move(document).value(), work.path(), false, "", false,
                       {ui, downloader, url_parser, [](milliseconds) {}}),
              "");
    // Well under the browser's 10 s call timeout, so the closed tab is noticed rather than waited
    // out.
    EXPECT_LT(steady_clock::now() - start, seconds(3));
}

TEST_F(DevToolsBrowserE2eTest, APageThatNavigatesDuringTheSaveIsAClearFailure) {
    LoopbackHttpServer server;
    server.Serve("/first.html", {.body = "<html><head><title>First</title></head>"
                                         "<body><p>first</p></body></html>"});
    server.Serve("/second.html", {.body = "<html><head><title>Second</title></head>"
                                          "<body><p>second</p></body></html>"});
    const std::string target = Open(server.Url("/first.html"));
    Result<std::unique_ptr<Document>> document = browser_->OpenDocument(target);
    ASSERT_TRUE(document.ok()) << document.status().message();
    ASSERT_EQ(document.value()->Name().value(), "First");

    NavigateFromOutside(target, server.Url("/second.html"));
    // Gives the navigation time to commit before the document is read.
    std::this_thread::sleep_for(milliseconds(500));
    const auto start = steady_clock::now();
    const Result<std::size_t> count = document.value()->ElementCount();

    ASSERT_FALSE(count.ok()) << "read from a document that is gone";
    // kBrowserNavigated shows the document refused to read the new page in place of the one it
    // opened.
    EXPECT_EQ(count.status().code(), kBrowserNavigated) << count.status().message();
    EXPECT_LT(steady_clock::now() - start, seconds(2));
}

// A script that cuts an emoji in half leaves a lone UTF-16 surrogate in the text and the title.
TEST_F(DevToolsBrowserE2eTest, APageHoldingALoneSurrogateIsSavedWholeWithAReplacement) {
    LoopbackHttpServer server;
    // "Great " is six UTF-16 units and the emoji is two, so substring(0, 7) keeps only the emoji's
    // first half.
    server.Serve("/teaser.html",
                 {.body = "<html><head><meta charset=\"utf-8\"><title>t</title></head><body>\n"
                          "<p id=\"teaser\"></p>\n<script>\n"
                          "const cut = \"Great \\u{1F600}\".substring(0, 7);\n"
                          "document.title = cut + \" teaser\";\n"
                          "document.getElementById(\"teaser\").textContent = cut;\n"
                          "</script>\n<p>the rest of the page</p>\n</body></html>\n"});
    const std::string target = Open(server.Url("/teaser.html"));
    ASSERT_FALSE(target.empty());
    // A 3 s call timeout makes a call that hangs on the bad text fail quickly.
    std::unique_ptr<DevToolsBrowser> impatient = Connect(seconds(3));
    ASSERT_NE(impatient, nullptr);
    // "Great " followed by U+FFFD in UTF-8.
    const std::string replaced = "Great \xEF\xBF\xBD";

    const Result<std::vector<PageEntry>> pages = impatient->Pages();
    ASSERT_TRUE(pages.ok()) << pages.status().message();
    bool listed = false;
    for (const PageEntry& page : pages.value()) {
        if (page.target_id == target) listed = page.title == replaced + " teaser";
    }
    EXPECT_TRUE(listed) << "the page's title in the list of pages";
    Result<std::unique_ptr<Document>> document = impatient->OpenDocument(target);
    ASSERT_TRUE(document.ok()) << document.status().message();
    const Result<std::string> name = document.value()->Name();
    ASSERT_TRUE(name.ok()) << name.status().message();
    EXPECT_EQ(name.value(), replaced + " teaser");
    ScopedTempDir work;
    const auto start = steady_clock::now();

    const Saved saved = Save(std::move(document).value(), work.path(), false, "");

    EXPECT_LT(steady_clock::now() - start, seconds(3));
    const std::string& page_file = saved.page_file;
    ASSERT_FALSE(page_file.empty()) << saved.shown;
    EXPECT_TRUE(page_file.starts_with("great___teaser")) << page_file;
    const std::string page = ReadFileBytes(work.path() / page_file);
    EXPECT_TRUE(page.starts_with("<html>")) << page.substr(0, 200);
    EXPECT_NE(page.find("<title>" + replaced + " teaser</title>"), std::string::npos) << page;
    EXPECT_NE(page.find("<p id=\"teaser\">" + replaced + "</p>"), std::string::npos) << page;
    EXPECT_NE(page.find("the rest of the page"), std::string::npos) << page;
}

// A large page text comes in pieces, each its own call; no character is cut at a piece's end.
TEST_F(DevToolsBrowserE2eTest, ALongPageTextIsReadInPiecesWhole) {
    std::string paragraph;
    // Each repetition is "x" plus one emoji, three UTF-16 units, so 20000 of them make 60000 units
    // before the closing "énd".
    for (int i = 0; i < 20000; ++i) paragraph += "x\xF0\x9F\x98\x80";  // 3 UTF-16 units each
    paragraph += "\xC3\xA9nd";
    LoopbackHttpServer server;
    server.Serve("/long.html",
                 {.body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Long"
                          "</title></head><body>\n<p>" +
                          paragraph + "</p>\n</body></html>\n"});
    const std::string target = Open(server.Url("/long.html"));
    ASSERT_FALSE(target.empty());
    Result<std::unique_ptr<Document>> document = browser_->OpenDocument(target);
    ASSERT_TRUE(document.ok()) << document.status().message();
    auto* devtools_document = dynamic_cast<DevToolsDocument*>(document.value().get());
    ASSERT_NE(devtools_document, nullptr);
    // 1000 is not a multiple of 3, so successive piece ends fall at every position of the
    // three-unit pattern, including between the two halves of an emoji.
    devtools_document->set_piece_characters(1000);
    ScopedTempDir work;

    const Saved saved = Save(std::move(document).value(), work.path(), false, "long");

    // A base name of "long" gives long.htm.
    ASSERT_EQ(saved.page_file, "long.htm") << saved.shown;
    const std::string page = ReadFileBytes(work.path() / saved.page_file);
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\r\n<html><head>")) << page.substr(0, 80);
    EXPECT_NE(page.find("<p>" + paragraph + "</p>\r\n"), std::string::npos);
    EXPECT_TRUE(page.ends_with("</body></html>")) << page.substr(page.size() - 80);
    // A U+FFFD anywhere would mean a surrogate pair was split at the end of a piece.
    EXPECT_EQ(page.find("\xEF\xBF\xBD"), std::string::npos) << "a character was cut";
}

// The browser holds no copy of a style sheet it failed to load, nor of an image that is still
// coming in: those keep their address (or are downloaded), and the rest comes from the browser.
TEST_F(DevToolsBrowserE2eTest, TakesFromTheBrowserOnlyResourcesWhoseLoadFinished) {
    LoopbackHttpServer server;
    // Filler after the PNG's end makes the body long, so the trickled image is still loading when
    // the save runs.
    std::string slow_image = Png("slow");
    slow_image += std::string(4000, 'z');  // ignored after the image's end
    server.Serve("/page.html",
                 {.body = "<html><head><link rel=\"stylesheet\" href=\"missing.css\">"
                          "<link rel=\"stylesheet\" href=\"present.css\"></head><body>"
                          "<img src=\"fast.png\"><p>text</p><script>"
                          "addEventListener('load', () => { const img = new Image();"
                          " img.src = 'slow.png'; document.body.appendChild(img); });"
                          "</script></body></html>"});
    server.Serve("/present.css", {.body = "p { color: rgb(4, 5, 6); }\n"});
    server.Serve("/fast.png", {.body = Png("fast")});
    server.Serve("/slow.png", {.body = slow_image,
                               .behaviour = LoopbackHttpServer::Behaviour::kTrickle,
                               .trickle_interval = milliseconds(5)});
    const std::string target = Open(server.Url("/page.html"));
    ASSERT_FALSE(target.empty());
    // Some of the slow image has come by now, not all of it.
    std::this_thread::sleep_for(milliseconds(1000));

    // Both modes must leave out what the browser did not finish; they differ only in whether those
    // resources are downloaded or keep their address.
    for (const bool no_download : {false, true}) {
        SCOPED_TRACE(no_download ? "no downloads" : "downloads");
        Result<std::unique_ptr<Document>> document = browser_->OpenDocument(target);
        ASSERT_TRUE(document.ok()) << document.status().message();
        ScopedTempDir work;

        const Saved saved = Save(std::move(document).value(), work.path(), no_download, "p");

        ASSERT_EQ(saved.page_file, "p.htm") << saved.shown;
        const std::string page = ReadFileBytes(work.path() / saved.page_file);
        const auto files = FilesUnder(work.path());
        for (const auto& [path, bytes] : files) {
            SCOPED_TRACE(path.string());
            // No stored file may be empty or a partial copy of the slow image.
            EXPECT_GT(bytes.size(), 1u) << "an empty copy";
            EXPECT_FALSE(slow_image.starts_with(bytes)) << "a part of the slow image";
        }
        EXPECT_EQ(ReadFileBytes(work.path() / "p_files" / "present.css"),
                  "p { color: rgb(4, 5, 6); }\n");
        // The failed style sheet keeps its absolute address in the page.
        EXPECT_NE(page.find("href=\"" + server.Url("/missing.css") + "\""), std::string::npos)
            << page;
        EXPECT_FALSE(std::filesystem::exists(work.path() / "p_files" / "missing.css"));
        EXPECT_FALSE(std::filesystem::exists(work.path() / "p_files" / "slow.png"));
        const std::vector<std::string>& downloaded = saved.downloaded;
        if (no_download) {
            EXPECT_TRUE(downloaded.empty()) << testing::PrintToString(downloaded);
            EXPECT_NE(page.find("src=\"slow.png\""), std::string::npos) << page;
        } else {
            // With downloads on, exactly the two unfinished resources are asked for, in this
            // order.
            EXPECT_EQ(downloaded, (std::vector<std::string>{server.Url("/missing.css"),
                                                            server.Url("/slow.png")}));
            // The fake downloader stores nothing, so these bytes came from the browser.
            EXPECT_EQ(ReadFileBytes(work.path() / "p_files" / "fast.png"), Png("fast"));
        }
    }
}

// A page of 100 MB of text, saved whole. Slow and large, so run by hand only, with
// --gtest_also_run_disabled_tests --gtest_filter='*HundredMegabyte*'.
TEST_F(DevToolsBrowserE2eTest, DISABLED_SavesAHundredMegabytePageWhole) {
    // Hidden, so that the browser spends its time on the text, not on laying it out.
    const std::string line = "lorem ipsum dolor sit amet caf\xC3\xA9 \xF0\x9F\x98\x80 &amp; more\n";
    std::string body =
        "<html><head><meta charset=\"utf-8\"><title>Big</title></head><body><div hidden>\n";
    std::size_t served_lines = 0;
    // Lines are added until the body reaches 100 MiB, and `served_lines` counts them for the final
    // check.
    for (; body.size() < 100 * 1024 * 1024; ++served_lines) body += line;
    body += "</div><p>the end</p>\n</body></html>\n";
    LoopbackHttpServer server;
    server.Serve("/big.html", {.body = body});
    auto start = steady_clock::now();
    // 600 s allows for loading a page this large.
    Result<std::string> target = browser_->OpenPage(server.Url("/big.html"), seconds(600));
    ASSERT_TRUE(target.ok()) << target.status().message();
    const auto loaded = steady_clock::now() - start;
    std::cout << "served " << body.size() << " bytes; loaded in "
              << std::chrono::duration_cast<milliseconds>(loaded).count() << " ms" << std::endl;
    Result<std::unique_ptr<Document>> document = browser_->OpenDocument(target.value());
    ASSERT_TRUE(document.ok()) << document.status().message();
    ScopedTempDir work;
    start = steady_clock::now();

    // Downloads are off, so the time measured is the reading and writing of the text alone.
    const Saved saved = Save(std::move(document).value(), work.path(), true, "big");

    const auto took = steady_clock::now() - start;
    ASSERT_EQ(saved.page_file, "big.htm") << saved.shown;
    const std::uintmax_t size = std::filesystem::file_size(work.path() / saved.page_file);
    std::cout << "saved " << size << " bytes in "
              << std::chrono::duration_cast<milliseconds>(took).count() << " ms\n";
    const std::string page = ReadFileBytes(work.path() / saved.page_file);
    // The parser moves the line break after </html> into the body.
    EXPECT_TRUE(page.ends_with("</div><p>the end</p>\r\n\r\n</body></html>"))
        << page.substr(page.size() - 200);
    // Each line is saved with CR LF in place of LF.
    const std::string saved_line = line.substr(0, line.size() - 1) + "\r\n";
    std::size_t lines = 0;
    // Counts non-overlapping occurrences, so an equal total shows that no line was lost or
    // repeated.
    for (std::size_t at = page.find(saved_line); at != std::string::npos;
         at = page.find(saved_line, at + saved_line.size())) {
        ++lines;
    }
    EXPECT_EQ(lines, served_lines) << page.substr(page.size() / 2, 200);
}

TEST_F(DevToolsBrowserE2eTest, ACallWaitingOnATabFailsAtOnceWhenTheTabClosesOrTheRunStops) {
    LoopbackHttpServer server;
    server.Serve("/alert.html", {.body = AlertPage(800)});
    std::atomic<bool> interrupted{false};
    // The client calls this to learn that the run has stopped; it reads the flag that the second
    // case sets.
    browser_->client().set_cancelled([&interrupted] { return interrupted.load(); });
    struct Case {
        const char* what;
        std::function<void(const std::string& target)> happen;
        std::int32_t code;
    };
    const Case cases[] = {
        {"the tab closes", [this](const std::string& target) { CloseFromOutside(target); },
         kBrowserTargetClosed},
        {"the run is interrupted", [&interrupted](const std::string&) { interrupted = true; },
         kBrowserInterrupted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = Open(server.Url("/alert.html"));
        Result<std::unique_ptr<Document>> document = browser_->OpenDocument(target);
        ASSERT_TRUE(document.ok()) << document.status().message();
        // The alert is up by now, so every call on the tab waits.
        std::this_thread::sleep_for(milliseconds(1200));  // the alert is up: every call waits
        // The event happens 500 ms into the waiting call, on another thread.
        std::future<void> happening = std::async(std::launch::async, [&] {
            std::this_thread::sleep_for(milliseconds(500));
            c.happen(target);
        });
        const auto start = steady_clock::now();

        const Result<std::string> name = document.value()->Name();  // the deadline is 10 s

        // Joining first ensures the event has happened before the result is judged.
        happening.get();
        ASSERT_FALSE(name.ok());
        EXPECT_EQ(name.status().code(), c.code) << name.status().message();
        // Well under the 10 s deadline, so the waiting call ended because of the event.
        EXPECT_LT(steady_clock::now() - start, seconds(4));
    }
    // Once interrupted, every later call fails at once.
    EXPECT_EQ(browser_->Pages().status().code(), kBrowserInterrupted);
}

}  // namespace
