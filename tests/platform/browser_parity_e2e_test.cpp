// The same pages archived from a real headless Chromium and a real headless Firefox, each reached
// as the user's browser is: the fixture of frames, pictures, a style sheet and a script archived
// from the tab in front and opened offline, the two archives compared, --target, and a tab that
// closes or navigates during the save. Each browser starts once for the whole program (Firefox
// takes seconds), on first use.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "capture/page_save.h"
#include "platform/bidi/bidi_browser.h"
#include "platform/bidi/headless_firefox.h"
#include "platform/curl/curl_url_parser.h"
#include "platform/devtools/devtools_browser.h"
#include "platform/devtools/devtools_client.h"
#include "platform/devtools/headless_chromium.h"
#include "testsupport/browser_tabs.h"
#include "testsupport/fake_downloader.h"
#include "testsupport/file_bytes.h"
#include "testsupport/loopback_http_server.h"
#include "testsupport/offline_check.h"
#include "testsupport/recording_user_interface.h"
#include "testsupport/scoped_temp_dir.h"
#include "testsupport/zip_readers.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A browser the user runs with its remote port open, which the program reaches with --browser
// and --devtools, and which the test drives as the user would.
class UserBrowser {
  public:
    virtual ~UserBrowser() = default;
    virtual std::string name() const = 0;  // as --browser takes it
    virtual std::string endpoint() const = 0;
    // The test's own connection, made when first needed.
    virtual Browser& Connected() = 0;
    // Lets the program in: Firefox takes one session at a time.
    virtual void Release() {}
    // Opens `url` in a new tab once it has loaded: the tab's id.
    virtual Result<std::string> Open(const std::string& url) = 0;
    virtual Status BringToFront(const std::string& tab) = 0;
    virtual Status Close(const std::string& tab) = 0;
    virtual Status Navigate(const std::string& tab, const std::string& url) = 0;
    // The tab showing `url`, as the test's connection names it (Firefox names the same tab
    // otherwise in each session). Reads no page, so that a page stuck in a dialog holds
    // nothing up.
    virtual Result<std::string> TabAt(const std::string& url) = 0;
    // Another connection, as the program makes, whose calls wait up to `call_timeout`.
    virtual std::unique_ptr<Browser> ConnectAgain(milliseconds call_timeout) = 0;

    // The options of a --batch run that reach this browser.
    std::vector<std::string> ProgramOptions() const {
        return {"--browser", name(), "--devtools", endpoint()};
    }
};

// A browser of the test's own (`Process`: HeadlessChromium, HeadlessFirefox) with the test's
// connection to it (`Connection`: DevToolsBrowser, BidiBrowser).
template <typename Process, typename Connection>
class RunningBrowser : public UserBrowser {
  public:
    RunningBrowser(std::string name, std::unique_ptr<Process> process)
        : name_(std::move(name)), process_(std::move(process)) {}
    std::string name() const override { return name_; }
    std::string endpoint() const override { return process_->endpoint_url(); }
    Browser& Connected() override { return Client(); }
    void Release() override { connection_.reset(); }
    Result<std::string> Open(const std::string& url) override {
        return Client().OpenPage(url, seconds(20));
    }
    std::unique_ptr<Browser> ConnectAgain(milliseconds call_timeout) override {
        Release();
        Result<std::unique_ptr<Connection>> connected =
            Connection::Connect(endpoint(), call_timeout);
        EXPECT_TRUE(connected.ok()) << connected.status().message();
        return connected.ok() ? std::move(connected).value() : nullptr;
    }

  protected:
    Connection& Client() {
        if (!connection_) {
            Result<std::unique_ptr<Connection>> connected =
                Connection::Connect(endpoint(), seconds(10));
            // Nothing the tests do can go on without it.
            if (!connected.ok()) {
                ADD_FAILURE() << connected.status().message();
                std::abort();
            }
            connection_ = std::move(connected).value();
        }
        return *connection_;
    }

  private:
    std::string name_;
    std::unique_ptr<Process> process_;
    std::unique_ptr<Connection> connection_;
};

// The tab showing `url` in the browser's answer `tabs`, whose `list` names each by `id`.
Result<std::string> TabShowing(const Result<nlohmann::json>& tabs, const char* list, const char* id,
                               const std::string& url) {
    if (!tabs.ok()) return tabs.status();
    for (const nlohmann::json& tab : tabs.value().value(list, nlohmann::json::array())) {
        if (tab.value("url", std::string()) == url) return tab.value(id, std::string());
    }
    return Status(kBrowserNoPage, "no tab shows " + url);
}

class UserChromium : public RunningBrowser<HeadlessChromium, DevToolsBrowser> {
  public:
    using RunningBrowser::RunningBrowser;
    Result<std::string> TabAt(const std::string& url) override {
        return TabShowing(Client().client().Call("Target.getTargets"), "targetInfos", "targetId",
                          url);
    }
    Status BringToFront(const std::string& tab) override {
        return BringTabToFront(Client().client(), tab);
    }
    Status Close(const std::string& tab) override {
        return Client().client().Call("Target.closeTarget", {{"targetId", tab}}).status();
    }
    Status Navigate(const std::string& tab, const std::string& url) override {
        DevToolsClient& client = Client().client();
        const Result<nlohmann::json> attached =
            client.Call("Target.attachToTarget", {{"targetId", tab}, {"flatten", true}});
        if (!attached.ok()) return attached.status();
        const std::string session = attached.value().value("sessionId", std::string());
        const Status went = client.Call("Page.navigate", {{"url", url}}, session).status();
        // Long enough for the new document to replace the old one.
        std::this_thread::sleep_for(milliseconds(500));
        return went;
    }
};

class UserFirefox : public RunningBrowser<HeadlessFirefox, BidiBrowser> {
  public:
    using RunningBrowser::RunningBrowser;
    Result<std::string> TabAt(const std::string& url) override {
        return TabShowing(Client().client().Call("browsingContext.getTree", {{"maxDepth", 0}}),
                          "contexts", "context", url);
    }
    Status BringToFront(const std::string& tab) override {
        return Client().client().Call("browsingContext.activate", {{"context", tab}}).status();
    }
    Status Close(const std::string& tab) override {
        return Client().client().Call("browsingContext.close", {{"context", tab}}).status();
    }
    Status Navigate(const std::string& tab, const std::string& url) override {
        return Client()
            .client()
            .Call("browsingContext.navigate",
                  {{"context", tab}, {"url", url}, {"wait", "complete"}})
            .status();
    }
};

// The browsers of the program, started on first use and stopped when the tests end.
std::map<std::string, std::unique_ptr<UserBrowser>>& Browsers() {
    static std::map<std::string, std::unique_ptr<UserBrowser>> browsers;
    return browsers;
}

class StopTheBrowsers : public testing::Environment {
  public:
    void TearDown() override { Browsers().clear(); }
};
[[maybe_unused]] testing::Environment* const stop_the_browsers =
    testing::AddGlobalTestEnvironment(new StopTheBrowsers);

// The browser `name`, running; null (the test failed) when it does not start.
UserBrowser* Started(const std::string& name) {
    std::unique_ptr<UserBrowser>& browser = Browsers()[name];
    if (browser) return browser.get();
    if (name == "firefox") {
        Result<std::unique_ptr<HeadlessFirefox>> started = HeadlessFirefox::Start();
        EXPECT_TRUE(started.ok()) << started.status().message();
        if (started.ok()) {
            browser = std::make_unique<UserFirefox>(name, std::move(started).value());
        }
    } else {
        Result<std::unique_ptr<HeadlessChromium>> started = HeadlessChromium::Start();
        EXPECT_TRUE(started.ok()) << started.status().message();
        if (started.ok()) {
            browser = std::make_unique<UserChromium>(name, std::move(started).value());
        }
    }
    return browser.get();
}

std::filesystem::path FixtureFolder() {
    return std::filesystem::path(KESTRUNE_FIXTURES) / "frameset";
}

// The fixture archived from the tab in front of browser `name`, then opened offline; made once for
// the program, as two tests look at it.
const OfflineReport& ArchivedFixture(const std::string& name) {
    static std::map<std::string, OfflineReport> reports;
    if (const auto done = reports.find(name); done != reports.end()) return done->second;
    UserBrowser* browser = Started(name);
    OfflineReport& report = reports[name];
    if (browser == nullptr) {
        report.failures.push_back(name + " did not start");
        return report;
    }
    const std::vector<OfflineCheck> checks = {
        {"no script ran", "!document.documentElement.hasAttribute('data-ran')"},
        {"both frames are there", "document.querySelectorAll('frame').length === 2"},
    };
    OfflineCheckOptions options{.program = KESTRUNE_PROGRAM};
    options.archive_from = [browser](const std::string& url) -> Result<std::vector<std::string>> {
        // A blank tab opened after it, then the page's tab brought to the front: the program
        // must find the page in front, not the newest tab.
        Result<std::string> tab = browser->Open(url);
        if (!tab.ok()) return tab.status();
        if (Result<std::string> blank = browser->Open("about:blank"); !blank.ok()) {
            return blank.status();
        }
        if (const Status front = browser->BringToFront(tab.value()); !front.ok()) return front;
        browser->Release();
        return browser->ProgramOptions();
    };
    report = CheckOffline({.folder = FixtureFolder(), .page = "site/index.html"}, checks, options);
    return report;
}

// The bytes of every picture of the fixture.
std::vector<std::string> FixturePictures() {
    std::vector<std::string> pictures;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(FixtureFolder())) {
        if (entry.path().extension() == ".png") pictures.push_back(ReadFileBytes(entry.path()));
    }
    return pictures;
}

class BrowserParityE2eTest : public testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        browser_ = Started(GetParam());
        ASSERT_NE(browser_, nullptr);
    }
    void TearDown() override {
        if (browser_ != nullptr) browser_->Release();
    }

    std::string Open(const std::string& url) {
        const Result<std::string> tab = browser_->Open(url);
        EXPECT_TRUE(tab.ok()) << tab.status().message();
        return tab.ok() ? tab.value() : std::string();
    }

    UserBrowser* browser_ = nullptr;
};

TEST_P(BrowserParityE2eTest, TheTabInFrontIsArchivedFromTheBrowserAndWorksOffline) {
    const OfflineReport& report = ArchivedFixture(GetParam());

    EXPECT_TRUE(report.failures.empty()) << report.Failures() << report.saved_page;
    // The same-origin frame's four pictures and the other-origin frame's one.
    EXPECT_EQ(report.images, 5u);
    EXPECT_NE(report.contents.find("   \xC3\x86r\xC3\xB8 fixture \xE2\x80\x94 frames   http://"),
              std::string::npos)
        << report.contents;
    EXPECT_NE(report.contents.find("/site/index.html\r\n"), std::string::npos) << report.contents;
    const std::string& page = report.saved_page;
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\r\n<html>")) << page.substr(0, 80);
    EXPECT_NE(page.find("<title>\xC3\x86r\xC3\xB8 fixture \xE2\x80\x94 frames</title>"),
              std::string::npos)
        << page;
    // The script is kept, put out of action in a comment its own "-->" cannot end.
    const std::size_t script = page.find("<!-- <script>\r\nvar note = \"a ");
    EXPECT_NE(script, std::string::npos) << page;
    EXPECT_EQ(page.find("-->", script), page.find("</script> -->") + 10) << page;
    EXPECT_NE(page.find("var n = 1;\r\n</script> -->"), std::string::npos) << page;
    std::set<std::string> stored;
    std::size_t frame_pages = 0;
    for (const auto& [name, bytes] : report.entries) {
        stored.insert(bytes);
        if (!name.ends_with(".htm")) continue;
        SCOPED_TRACE(name);
        for (std::size_t at = bytes.find('\n'); at != std::string::npos;
             at = bytes.find('\n', at + 1)) {
            ASSERT_TRUE(at > 0 && bytes[at - 1] == '\r') << "a bare LF at byte " << at;
        }
        frame_pages += bytes.find("same-origin frame") != std::string::npos;
        frame_pages += bytes.find("other-origin frame") != std::string::npos;
    }
    EXPECT_EQ(frame_pages, 2u);
    for (const std::string& picture : FixturePictures()) {
        SCOPED_TRACE(picture.substr(picture.find("IEND") + 8));
        EXPECT_TRUE(stored.contains(picture)) << "not stored byte for byte";
    }
    EXPECT_TRUE(stored.contains("body { color: rgb(1, 2, 3); }\n")) << "the style sheet";
    // Firefox answers the program's fetch from its cache only for the origin of the document
    // asking (and not yet for a frame of another site): these two come from the network.
    // (Chromium holds a style sheet as rules, so the program may load it again.)
    const std::set<std::string> not_from_firefox = {"/abs.png", "/other/pic.png"};
    for (const std::string& requested : report.requested_during_save) {
        if (!requested.ends_with(".png")) continue;
        EXPECT_TRUE(GetParam() == "firefox" && not_from_firefox.contains(requested))
            << requested << " was not taken from the browser";
    }
}

// Through the program: the tab --target names by its id or by a part of its URL, the last of
// several it matches, and the page in front without it.
TEST_P(BrowserParityE2eTest, TargetPicksTheTabByIdOrUrl) {
    LoopbackHttpServer server;
    const std::vector<std::string> paths = {"/news/today.html", "/mail/inbox.html",
                                            "/mail/sent.html"};
    std::vector<std::string> tabs;
    for (const std::string& path : paths) {
        server.Serve(path, {.body = "<html><head><title>Tab " + path +
                                    "</title></head><body>tab</body></html>"});
        tabs.push_back(Open(server.Url(path)));
        ASSERT_FALSE(tabs.back().empty());
    }
    ASSERT_TRUE(browser_->BringToFront(tabs[1]).ok());
    browser_->Release();
    struct Case {
        std::string target;  // empty: no --target
        std::string title;
    };
    // Firefox names its tabs anew in each session: an id from the test's is no use to the
    // program's, so there the tabs are picked by their URL alone.
    const std::string by_id = GetParam() == "chromium" ? tabs[2] : "/mail/sent.html";
    const Case cases[] = {
        {by_id, "Tab /mail/sent.html"},
        {"news/", "Tab /news/today.html"},
        {"mail", "Tab /mail/sent.html"},  // the last of two
        {"", "Tab /mail/inbox.html"},     // the page in front
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        ScopedTempDir folder;
        std::filesystem::create_directories(folder.path() / "Tabs");
        std::vector<std::string> command = {
            KESTRUNE_PROGRAM, "--batch", "--folder", folder.path().string(),
            "--subfolder",    "TABS",    "--period", "permanent"};
        for (const std::string& option : browser_->ProgramOptions()) command.push_back(option);
        if (!c.target.empty()) command.insert(command.end(), {"--target", c.target});

        const ProcessResult run = RunProcess(command);

        ASSERT_EQ(run.exit_code, 0) << run.output;
        const std::string contents = ReadFileBytes(folder.path() / "Tabs" / "TABS_Contents.txt");
        EXPECT_NE(contents.find("   " + c.title + "   "), std::string::npos) << contents;
    }
}

// Each archive comes from a run with a server of its own: the ports differ.
std::string WithoutPorts(const std::string& text) {
    // Also as a stored file's name writes it: "_localhost_PORT_".
    std::string alike;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t host_end = std::string::npos;
        for (const std::string_view host : {"127.0.0.1", "localhost"}) {
            if (text.compare(from, host.size(), host) == 0) host_end = from + host.size();
        }
        if (host_end == std::string::npos || host_end + 1 >= text.size() ||
            (text[host_end] != ':' && text[host_end] != '_') ||
            !std::isdigit(static_cast<unsigned char>(text[host_end + 1]))) {
            alike += text[from++];
            continue;
        }
        alike.append(text, from, host_end + 1 - from);
        alike += "PORT";
        from = host_end + 1;
        while (from < text.size() && std::isdigit(static_cast<unsigned char>(text[from]))) ++from;
    }
    return alike;
}

// A name or stored file of the archive of `report` with what differs from one run to another
// made alike: the ports, and the stamp in the page's name.
std::string Alike(const OfflineReport& report, std::string text) {
    const std::string page = report.page_file.substr(0, report.page_file.rfind('.'));
    for (std::size_t at = text.find(page); at != std::string::npos; at = text.find(page, at)) {
        text.replace(at, page.size(), "PAGE");
    }
    return WithoutPorts(text);
}

TEST(BrowserComparisonE2eTest, ChromiumAndFirefoxArchiveTheFixtureAlike) {
    const OfflineReport& chromium = ArchivedFixture("chromium");
    const OfflineReport& firefox = ArchivedFixture("firefox");
    ASSERT_FALSE(chromium.entries.empty()) << chromium.Failures();
    ASSERT_FALSE(firefox.entries.empty()) << firefox.Failures();

    std::map<std::string, std::string> chromium_files;
    std::map<std::string, std::string> firefox_files;
    for (const auto& [name, bytes] : chromium.entries) {
        chromium_files[Alike(chromium, name)] = Alike(chromium, bytes);
    }
    for (const auto& [name, bytes] : firefox.entries) {
        firefox_files[Alike(firefox, name)] = Alike(firefox, bytes);
    }
    std::vector<std::string> chromium_names;
    std::vector<std::string> firefox_names;
    for (const auto& [name, bytes] : chromium_files) chromium_names.push_back(name);
    for (const auto& [name, bytes] : firefox_files) firefox_names.push_back(name);
    EXPECT_EQ(chromium_names, firefox_names);
    EXPECT_EQ(Alike(chromium, chromium.contents), Alike(firefox, firefox.contents));
    for (const auto& [name, bytes] : chromium_files) {
        const auto other = firefox_files.find(name);
        if (other == firefox_files.end()) continue;
        EXPECT_EQ(bytes, other->second) << name;
    }
}

// A document of the browser that does something to the tab just before its frame `index` is
// asked for, as a user might while the save runs.
class InterruptedDocument : public Document {
  public:
    InterruptedDocument(std::unique_ptr<Document> inner, std::size_t index,
                        std::function<void()> interrupt)
        : inner_(std::move(inner)), index_(index), interrupt_(std::move(interrupt)) {}
    Result<std::string> Url() override { return inner_->Url(); }
    Result<std::string> BaseUrl() override { return inner_->BaseUrl(); }
    Result<std::string> Name() override { return inner_->Name(); }
    Result<std::string> ReadyState() override { return inner_->ReadyState(); }
    Result<std::string> Doctype() override { return inner_->Doctype(); }
    Result<std::size_t> ElementCount() override { return inner_->ElementCount(); }
    Result<std::string> ElementOuterHtml(std::size_t index) override {
        return inner_->ElementOuterHtml(index);
    }
    Result<std::size_t> FrameCount() override { return inner_->FrameCount(); }
    Result<std::unique_ptr<Document>> Frame(std::size_t index) override {
        if (index == index_) interrupt_();
        return inner_->Frame(index);
    }
    UrlCache& Cache() override { return inner_->Cache(); }

  private:
    std::unique_ptr<Document> inner_;
    std::size_t index_;
    std::function<void()> interrupt_;
};

TEST_P(BrowserParityE2eTest, AFramesetThatNavigatesOrClosesDuringTheSaveIsNotSaved) {
    LoopbackHttpServer server;
    server.Serve("/frames.html", {.body = "<html><head><title>Frames</title></head>\n"
                                          "<frameset cols=\"50%,50%\">\n<frame src=\"a.html\">\n"
                                          "<frame src=\"b.html\">\n</frameset></html>\n"});
    server.Serve("/a.html", {.body = "<html><body><p>frame a</p></body></html>"});
    server.Serve("/b.html", {.body = "<html><body><p>frame b</p></body></html>"});
    server.Serve("/elsewhere.html", {.body = "<html><body><p>elsewhere</p></body></html>"});
    for (const bool closing : {false, true}) {
        SCOPED_TRACE(closing ? "the tab closes" : "the page navigates");
        const std::string tab = Open(server.Url("/frames.html"));
        ASSERT_FALSE(tab.empty());
        Result<std::unique_ptr<Document>> document = browser_->Connected().OpenDocument(tab);
        ASSERT_TRUE(document.ok()) << document.status().message();
        auto interrupted =
            std::make_unique<InterruptedDocument>(std::move(document).value(), 1, [&] {
                const Status done = closing
                                        ? browser_->Close(tab)
                                        : browser_->Navigate(tab, server.Url("/elsewhere.html"));
                EXPECT_TRUE(done.ok()) << done.message();
            });
        ScopedTempDir work;
        RecordingUserInterface ui;
        FakeDownloader downloader;
        const CurlUrlParser url_parser;

        const std::string page_file =
            SavePage(std::move(interrupted), work.path(), false, "frames", false,
                     {ui, downloader, url_parser, [](milliseconds) {}});

        EXPECT_EQ(page_file, "");
        std::string shown;
        for (const auto& each : ui.shown) shown += "[" + each.text + "] ";
        EXPECT_NE(shown.find(closing ? "closed" : "changed"), std::string::npos) << shown;
        EXPECT_TRUE(std::filesystem::is_empty(work.path())) << "a part of the page was kept";
    }
}

// A page stuck in an alert(), whether it opened before the program connected or while it reads:
// Chromium runs nothing in the page until the dialog is answered, and the reading ends at its
// deadline with a failure that names the dialog; Firefox reads it.
TEST_P(BrowserParityE2eTest, APageStuckInAnAlertFailsNamingItOrIsRead) {
    LoopbackHttpServer server;
    struct Case {
        const char* what;
        std::string path;
        milliseconds alert_after;  // the page's load
    };
    const Case cases[] = {
        {"the alert is up before the connection", "/before.html", milliseconds(800)},
        {"the alert opens while the page is being read", "/during.html", milliseconds(2500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.Serve(c.path, {.body = AlertPage(static_cast<int>(c.alert_after.count()))});
        const std::string url = server.Url(c.path);
        ASSERT_FALSE(Open(url).empty());
        const bool before = c.path == "/before.html";
        if (before) std::this_thread::sleep_for(c.alert_after + milliseconds(700));
        std::unique_ptr<Browser> impatient = browser_->ConnectAgain(milliseconds(1500));
        ASSERT_NE(impatient, nullptr);
        const auto start = std::chrono::steady_clock::now();

        // As the program reads: the browser's pages, then the page's document.
        Status failure;
        const Result<std::vector<PageEntry>> pages = impatient->Pages();
        std::string tab;
        for (const PageEntry& page : pages.ok() ? pages.value() : std::vector<PageEntry>{}) {
            if (page.url == url) tab = page.target_id;
        }
        if (!pages.ok()) {
            failure = pages.status();
        } else if (tab.empty()) {
            failure = Status(kBrowserNoPage, "the page is not among the browser's");
        } else if (Result<std::unique_ptr<Document>> document = impatient->OpenDocument(tab);
                   !document.ok()) {
            failure = document.status();
        } else {
            if (!before) std::this_thread::sleep_for(c.alert_after + milliseconds(500));
            failure = document.value()->Name().status();
        }

        if (GetParam() == "firefox") {
            // Firefox runs the program's sandbox while the page waits on its dialog, and the
            // session leaves the dialog to the user: the page reads as any other.
            EXPECT_TRUE(failure.ok()) << failure.message();
        } else {
            EXPECT_EQ(failure.code(), kBrowserTimeout) << failure.message();
            EXPECT_NE(failure.message().find("alert"), std::string::npos) << failure.message();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, c.alert_after + seconds(8));
        impatient.reset();
        const Result<std::string> stuck = browser_->TabAt(url);
        ASSERT_TRUE(stuck.ok()) << stuck.status().message();
        const Status closed = browser_->Close(stuck.value());
        EXPECT_TRUE(closed.ok()) << closed.message();
    }
}

INSTANTIATE_TEST_SUITE_P(Browsers, BrowserParityE2eTest, testing::Values("chromium", "firefox"),
                         [](const testing::TestParamInfo<std::string>& each) {
                             return each.param;
                         });

}  // namespace
