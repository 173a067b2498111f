// What only the live page holds (typed form values, shadow roots, canvas pictures, adopted style
// sheets, frame markers), read into the page text from a real headless Chromium and a real
// headless Firefox: one of each for the whole program, as starting one takes seconds.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "capture/page_save.h"
#include "platform/bidi/bidi_browser.h"
#include "platform/bidi/bidi_document.h"
#include "platform/bidi/headless_firefox.h"
#include "platform/curl/curl_url_parser.h"
#include "platform/devtools/devtools_browser.h"
#include "platform/devtools/devtools_client.h"
#include "platform/devtools/devtools_document.h"
#include "platform/devtools/headless_chromium.h"
#include "testsupport/fake_downloader.h"
#include "testsupport/file_bytes.h"
#include "testsupport/loopback_http_server.h"
#include "testsupport/recording_user_interface.h"
#include "testsupport/scoped_temp_dir.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The page text as a save reads it (line breaks CR LF), with and without the live state.
std::string Crlf(std::string text) {
    // Puts a CR before each LF, so "a\nb" becomes "a\r\nb". An existing CR before an LF is not
    // checked for, so "\r\n" would become "\r\r\n".
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The test parameter: it chooses which browser, connection and document type each test goes
// through.
enum class BrowserKind { kChromium, kFirefox };

// Gives the test names readable suffixes, for example .../Chromium instead of a parameter index.
std::string KindName(const testing::TestParamInfo<BrowserKind>& info) {
    return info.param == BrowserKind::kChromium ? "Chromium" : "Firefox";
}

class LiveStateE2eTest : public testing::TestWithParam<BrowserKind> {
  protected:
    // The browsers, each started by the first test that needs it and kept for the others.
    struct Browsers {
        // Each browser process is declared before its connection. Members are destroyed in reverse
        // order, so deleting Browsers closes a connection before its browser goes.
        std::unique_ptr<HeadlessChromium> chromium;
        std::unique_ptr<DevToolsBrowser> devtools;
        std::unique_ptr<HeadlessFirefox> firefox;
        std::unique_ptr<BidiBrowser> bidi;
    };
    // Static, so it outlives single tests. It is null outside a suite, between TearDownTestSuite
    // and the next SetUpTestSuite.
    static Browsers* browsers_;

    // googletest calls this once before a suite's first test, ChromiumLiveStateE2eTest's as well.
    // Each suite therefore starts its own browsers, and they are deleted after its last test.
    static void SetUpTestSuite() { browsers_ = new Browsers; }
    static void TearDownTestSuite() {
        delete browsers_;
        browsers_ = nullptr;
    }

    // Starts only the browser the parameter asks for, and only once. A failed ASSERT returns from
    // SetUp, so the test body is skipped and the connection field stays null.
    void SetUp() override {
        // The test looks at the connection, not the process. If Start succeeded but Connect
        // failed, the next test starts a new Chromium, and that replaces and destroys the earlier
        // one.
        if (GetParam() == BrowserKind::kChromium && browsers_->devtools == nullptr) {
            Result<std::unique_ptr<HeadlessChromium>> started = HeadlessChromium::Start();
            ASSERT_TRUE(started.ok()) << started.status().message();
            browsers_->chromium = std::move(started).value();
            Result<std::unique_ptr<DevToolsBrowser>> connected =
                DevToolsBrowser::Connect(browsers_->chromium->endpoint_url(), seconds(10));
            ASSERT_TRUE(connected.ok()) << connected.status().message();
            browsers_->devtools = std::move(connected).value();
        }
        if (GetParam() == BrowserKind::kFirefox && browsers_->bidi == nullptr) {
            Result<std::unique_ptr<HeadlessFirefox>> started = HeadlessFirefox::Start();
            ASSERT_TRUE(started.ok()) << started.status().message();
            browsers_->firefox = std::move(started).value();
            Result<std::unique_ptr<BidiBrowser>> connected =
                BidiBrowser::Connect(browsers_->firefox->endpoint_url(), seconds(10));
            ASSERT_TRUE(connected.ok()) << connected.status().message();
            browsers_->bidi = std::move(connected).value();
        }
    }

    // Relies on SetUp having connected this parameter's browser, since it dereferences the pointer
    // without a check.
    Browser& browser() {
        if (GetParam() == BrowserKind::kChromium) return *browsers_->devtools;
        return *browsers_->bidi;
    }

    // Serves `body` as a page, opens it and runs `action` in its own world, as the user or the
    // page's scripts acting on it; returns the tab.
    std::string OpenAndAct(const std::string& body, const std::string& action) {
        // Every call serves under the same path with the current body, so each case in a loop
        // opens its own markup at one URL.
        server_.Serve("/page.html", {.body = body});
        const std::string url = server_.Url("/page.html");
        Result<std::string> target = GetParam() == BrowserKind::kChromium
                                         ? browsers_->devtools->OpenPage(url, seconds(15))
                                         : browsers_->bidi->OpenPage(url, seconds(15));
        // EXPECT rather than ASSERT, because this returns a value. An empty tab id tells callers
        // it failed, and they check for it with ASSERT_FALSE(target.empty()).
        EXPECT_TRUE(target.ok()) << target.status().message();
        if (!target.ok()) return {};
        // An empty action runs no script, which leaves the page as loaded.
        if (!action.empty()) Act(target.value(), action);
        return target.value();
    }

    void Act(const std::string& target, const std::string& action) {
        if (GetParam() == BrowserKind::kFirefox) {
            // WebDriver BiDi runs the action in the tab's context. awaitPromise waits for async
            // actions such as the canvas image decode, and resultOwnership none keeps no handle to
            // the result.
            const Result<nlohmann::json> acted = browsers_->bidi->client().Call(
                "script.evaluate", {{"expression", action},
                                    {"target", {{"context", target}}},
                                    {"awaitPromise", true},
                                    {"resultOwnership", "none"}});
            ASSERT_TRUE(acted.ok()) << acted.status().message();
            // BiDi reports a thrown script as a result of type "exception", not as a failed call,
            // so it is checked apart from acted.ok().
            EXPECT_NE(acted.value().value("type", ""), "exception") << acted.value().dump();
            return;
        }
        DevToolsClient& client = browsers_->devtools->client();
        const Result<nlohmann::json> attached =
            client.Call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}});
        ASSERT_TRUE(attached.ok()) << attached.status().message();
        const Result<nlohmann::json> acted =
            client.Call("Runtime.evaluate",
                        {{"expression", action}, {"awaitPromise", true}, {"returnByValue", true}},
                        attached.value()["sessionId"]);
        ASSERT_TRUE(acted.ok()) << acted.status().message();
        // A CDP evaluate whose script threw still succeeds as a call, but carries
        // exceptionDetails.
        EXPECT_FALSE(acted.value().contains("exceptionDetails")) << acted.value().dump();
    }

    // The value of `expression` in the program's own world of `document`.
    Result<nlohmann::json> Evaluate(Document& document, const std::string& expression) {
        // Picks the browser by the document's dynamic type. Any other Document yields an error
        // status instead of a value.
        if (auto* devtools = dynamic_cast<DevToolsDocument*>(&document)) {
            return devtools->Evaluate(expression);
        }
        if (auto* bidi = dynamic_cast<BidiDocument*>(&document)) return bidi->Evaluate(expression);
        return Status(-1, "a document of no known browser");
    }

    // The page's text as a save reads it, with or without its live state.
    std::string PageText(const std::string& target, bool live) {
        // Opens a fresh Document on each call, so one reading's settings do not carry over to the
        // next.
        Result<std::unique_ptr<Document>> document = browser().OpenDocument(target);
        EXPECT_TRUE(document.ok()) << document.status().message();
        if (!document.ok()) return {};
        return PageText(*document.value(), live);
    }
    static std::string PageText(Document& document, bool live) {
        // The live flag is set before anything is read. The count is only checked for success, and
        // the outer HTML of element 0 is taken as the whole page text.
        document.ReadLiveState(live);
        const Result<std::size_t> count = document.ElementCount();
        EXPECT_TRUE(count.ok()) << count.status().message();
        const Result<std::string> html = document.ElementOuterHtml(0);
        EXPECT_TRUE(html.ok()) << html.status().message();
        return html.ok() ? html.value() : std::string();
    }

    // One server per test object, so each test has its own port and paths.
    LoopbackHttpServer server_;
};

LiveStateE2eTest::Browsers* LiveStateE2eTest::browsers_ = nullptr;

// Runs every TEST_P of this fixture once with Chromium and once with Firefox.
INSTANTIATE_TEST_SUITE_P(Browsers, LiveStateE2eTest,
                         testing::Values(BrowserKind::kChromium, BrowserKind::kFirefox), KindName);

TEST_P(LiveStateE2eTest, WritesEachKindOfLiveStateIntoThePageText) {
    // Another name of the loopback server is another origin: its picture taints a canvas.
    const std::string other = "http://localhost:" + std::to_string(server_.port());
    server_.Serve("/pic.png", {.body = ReadFileBytes(std::filesystem::path(KESTRUNE_FIXTURES) /
                                                     "live_state/pic.png"),
                               .headers = "Content-Type: image/png\r\n"});
    // Each part listed as present must appear in the live text, and each absent one must not. In
    // the form case, 'secret' must not appear, though it was typed into the password field, and
    // the replaced value 'server' must not either. Meanwhile r1 loses checked, r2 gains it, and
    // select u, never touched, stays as written.
    const struct Case {
        std::string name;
        std::string body;
        std::string action;
        std::vector<std::string> present;  // in the live text
        std::vector<std::string> absent;   // from the live text
    } cases[] = {
        {"form fields",
         "<form><input id=\"t\" value=\"server\"><input type=\"checkbox\" id=\"c\">"
         "<input type=\"radio\" name=\"r\" id=\"r1\" checked><input type=\"radio\" name=\"r\" "
         "id=\"r2\"><textarea id=\"a\">old</textarea><select id=\"s\"><option>one</option>"
         "<option selected>two</option><option>three</option></select>"
         "<select id=\"u\"><option>kept</option><option>other</option></select>"
         "<input type=\"password\" id=\"p\"><input type=\"range\" id=\"g\"></form>",
         "t.value = 'typed \"quoted\" & more'; c.checked = true; r2.checked = true;"
         " a.value = '\\nline one\\nline <two>'; s.selectedIndex = 2; p.value = 'secret';",
         {"<input id=\"t\" value=\"typed &quot;quoted&quot; &amp; more\">",
          "<input type=\"checkbox\" id=\"c\" checked=\"\">",
          "<input type=\"radio\" name=\"r\" id=\"r1\">",
          "<input type=\"radio\" name=\"r\" id=\"r2\" checked=\"\">",
          "<textarea id=\"a\">\r\n\r\nline one\r\nline &lt;two&gt;</textarea>",
          "<option>one</option><option>two</option><option selected=\"\">three</option>",
          "<select id=\"u\"><option>kept</option><option>other</option></select>",
          "<input type=\"password\" id=\"p\">", "<input type=\"range\" id=\"g\">"},
         {"secret", "server"}},
        {"shadow roots",
         "<div id=\"opened\"><b>light</b></div><x-closed id=\"shut\"></x-closed>"
         "<div id=\"declared\"><template shadowrootmode=\"open\"><i>declared</i></template></div>",
         "opened.attachShadow({mode: 'open'}).innerHTML = '<p>open &amp; inside</p><slot></slot>';"
         " const r = shut.attachShadow({mode: 'closed', delegatesFocus: true});"
         " r.innerHTML = '<span>closed inside</span><div id=\"inner\"></div>';"
         " r.getElementById('inner').attachShadow({mode: 'closed'}).innerHTML = '<b>nested</b>';",
         {"<div id=\"opened\"><template shadowrootmode=\"open\"><p>open &amp; inside</p><slot>"
          "</slot></template><b>light</b></div>",
          "<x-closed id=\"shut\"><template shadowrootmode=\"closed\" "
          "shadowrootdelegatesfocus=\"\"><span>closed inside</span><div id=\"inner\"><template "
          "shadowrootmode=\"closed\"><b>nested</b></template></div></template></x-closed>",
          "<div id=\"declared\"><template shadowrootmode=\"open\"><i>declared</i></template>"
          "</div>"},
         {}},
        {"canvases",
         "<canvas id=\"drawn\" width=\"4\" height=\"3\" style=\"border: 1px solid\">fallback"
         "</canvas><canvas id=\"blank\" width=\"4\" height=\"3\"></canvas>"
         "<canvas id=\"tainted\" width=\"4\" height=\"3\"></canvas>",
         "drawn.getContext('2d').fillRect(0, 0, 2, 2);"
         " (async () => { const i = new Image(); i.src = '" +
             other +
             "/pic.png'; await i.decode();"
             " tainted.getContext('2d').drawImage(i, 0, 0); })()",
         {"<canvas id=\"drawn\" width=\"4\" height=\"3\" style=\"border: 1px solid; "
          "background-image: url(data:image/png;base64,",
          "background-origin: content-box !important\">fallback</canvas>",
          "<canvas id=\"blank\" width=\"4\" height=\"3\"></canvas>",
          "<canvas id=\"tainted\" width=\"4\" height=\"3\"></canvas>"},
         {}},
        {"adopted style sheets",
         "<p class=\"x\">text</p><div id=\"host\"></div>",
         "const s = new CSSStyleSheet(); s.replaceSync('p { color: rgb(9, 8, 7); }');"
         " const m = new CSSStyleSheet({media: 'print'});"
         " m.replaceSync('.x::after { content: \"</style>\"; }');"
         " document.adoptedStyleSheets = [s, m];"
         " const r = host.attachShadow({mode: 'open'}); r.innerHTML = '<em>in root</em>';"
         " const h = new CSSStyleSheet(); h.replaceSync('em { color: red; }');"
         " r.adoptedStyleSheets = [h];",
         {"<div id=\"host\"><template shadowrootmode=\"open\"><em>in root</em><style>em { "
          "color: red; }</style></template></div><style>p { color: rgb(9, 8, 7); }</style>"
          "<style media=\"print\">.x::after { content: \"<\\/style>\"; }</style></body>"},
         {}},
    };
    // Each case opens a new tab on /page.html carrying its own body.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = OpenAndAct(
            "<!DOCTYPE html><html><head></head><body>" + c.body + "</body></html>", c.action);
        ASSERT_FALSE(target.empty());
        // For example, a drawn canvas gains a background-image holding its pixels as a PNG data
        // URL. Blank and tainted canvases stay as written, and "</style>" inside an adopted sheet
        // is written as "<\/style>".
        const std::string live = PageText(target, true);
        for (const std::string& part : c.present) {
            EXPECT_NE(live.find(part), std::string::npos) << part << "\nin\n" << live;
        }
        for (const std::string& part : c.absent) {
            EXPECT_EQ(live.find(part), std::string::npos) << part << "\nin\n" << live;
        }
        // Read the classic way, the page is what the browser serialises.
        Result<std::unique_ptr<Document>> document = browser().OpenDocument(target);
        ASSERT_TRUE(document.ok());
        const Result<nlohmann::json> outer =
            Evaluate(*document.value(), "document.documentElement.outerHTML");
        ASSERT_TRUE(outer.ok()) << outer.status().message();
        // The classic text must equal documentElement.outerHTML with each LF turned into CR LF.
        // get<std::string> throws if the result is not a string.
        EXPECT_EQ(PageText(target, false), Crlf(outer.value().get<std::string>()));
    }
}

// A browser that cannot serialise shadow roots has them found in a description of the whole
// tree: the same roots, nested and declared ones among them, give the same text.
class ChromiumLiveStateE2eTest : public LiveStateE2eTest {};

// Chromium only, as the tree-description reading is switched on through DevToolsDocument.
INSTANTIATE_TEST_SUITE_P(Browsers, ChromiumLiveStateE2eTest,
                         testing::Values(BrowserKind::kChromium), KindName);

TEST_P(ChromiumLiveStateE2eTest, ClosedShadowRootsReadAlikeFromTheTreeDescription) {
    const std::string target = OpenAndAct(
        "<!DOCTYPE html><html><head></head><body><x-closed id=\"shut\"></x-closed>"
        "<div id=\"declared\"><template shadowrootmode=\"closed\"><i>declared</i></template>"
        "</div><p>light</p></body></html>",
        "const r = shut.attachShadow({mode: 'closed'});"
        " r.innerHTML = '<span>closed inside</span><div id=\"inner\"></div>';"
        " r.getElementById('inner').attachShadow({mode: 'closed'}).innerHTML = '<b>nested</b>';");
    ASSERT_FALSE(target.empty());
    // The reference text, read the default way, which must already hold both closed roots and the
    // nested one.
    const std::string serialised = PageText(target, true);
    for (const std::string part :
         {"<template shadowrootmode=\"closed\"><span>closed inside</span><div id=\"inner\">"
          "<template shadowrootmode=\"closed\"><b>nested</b></template></div></template>",
          "<div id=\"declared\"><template shadowrootmode=\"closed\"><i>declared</i></template>"
          "</div>"}) {
        EXPECT_NE(serialised.find(part), std::string::npos) << part << "\nin\n" << serialised;
    }
    Result<std::unique_ptr<Document>> document = browser().OpenDocument(target);
    ASSERT_TRUE(document.ok()) << document.status().message();
    auto* devtools = dynamic_cast<DevToolsDocument*>(document.value().get());
    ASSERT_NE(devtools, nullptr);
    // Set before PageText reads the document, so the same roots are found from the tree
    // description and must give byte-identical text.
    devtools->set_closed_roots_from_tree(true);
    EXPECT_EQ(PageText(*devtools, true), serialised);
}

// Around a changed field, every other node is written as the browser writes it: only the field
// differs from the classic text.
TEST_P(LiveStateE2eTest, OnlyTheChangedPartsDifferFromTheClassicText) {
    // Markup written as the browser writes it: entities in text and attributes, raw script and
    // style text, a textarea and pre starting with a newline, an inert template input, and SVG
    // with foreign content around two inputs. Only these inputs may change.
    const std::string around =
        "<!-- a &amp; comment --><p title=\"a &quot;b&quot; &amp; c\">a &amp; b</p>"
        "<noscript><img src=\"n.png\"></noscript><script>var a = 1 < 2 && 3 > 2;</script>"
        "<div><style>p > b { color: red }</style><textarea>\nfirst</textarea><template><input "
        "value=\"in template\"></template><form>a &amp; b&nbsp;c &lt;tag&gt;<!-- c --><pre>\n"
        "\nkept <input id=\"t\" value=\"server\"></pre><svg viewBox=\"0 0 4 4\"><a "
        "xlink:href=\"#x\"><text>t</text></a><foreignObject><div>f <input id=\"u\" "
        "value=\"other\"></div></foreignObject></svg></form></div>";
    const struct Case {
        std::string name;
        std::string action;
        // In the classic text, each first found, replaced by the second in the live text.
        std::vector<std::pair<std::string, std::string>> changes;
    } cases[] = {
        {"nothing changed", "", {}},
        {"typed values",
         "t.value = 'typed'; u.value = 'too'",
         {{"value=\"server\"", "value=\"typed\""}, {"value=\"other\"", "value=\"too\""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = OpenAndAct(
            "<!DOCTYPE html><html><head></head><body>" + around + "</body></html>", c.action);
        ASSERT_FALSE(target.empty());
        // The expected text starts from the classic one, and each change replaces the first
        // occurrence only. For example, value="server" occurs once, at input t, and becomes
        // value="typed". With no changes, the live text must equal the classic one exactly.
        std::string expected = PageText(target, false);
        for (const auto& [from, to] : c.changes) {
            const std::size_t at = expected.find(from);
            // If the classic text lacks the string, the case stops instead of comparing against an
            // unchanged text.
            ASSERT_NE(at, std::string::npos) << expected;
            expected.replace(at, from.size(), to);
        }
        EXPECT_EQ(PageText(target, true), expected);
    }
}

// Each frame tag the live text marks leads to its own frame, wherever the tag stands (in the
// page, an open or a closed shadow root) and whatever the frame's origin; a frame tag in a
// template, showing nothing, is left unmarked.
TEST_P(LiveStateE2eTest, FrameMarkersLeadToTheirOwnFrames) {
    // A second server listens on another port, so far.html is of another origin.
    LoopbackHttpServer other;  // another port: another origin
    other.Serve("/far.html", {.body = "<html><body>far</body></html>"});
    // Three same-origin frame pages: one for the page itself, one for the open shadow root and one
    // for the closed root.
    for (const char* name : {"/plain.html", "/open.html", "/closed.html"}) {
        server_.Serve(name, {.body = "<html><body>frame</body></html>"});
    }
    // No action runs: both shadow roots come from declarative templates in the markup.
    const std::string target = OpenAndAct(
        "<!DOCTYPE html><html><head></head><body><iframe src=\"plain.html\"></iframe>"
        "<div id=\"o\"><template shadowrootmode=\"open\"><iframe src=\"open.html\"></iframe>"
        "</template></div><div id=\"c\"><template shadowrootmode=\"closed\"><p><iframe "
        "src=\"closed.html\"></iframe></p></template></div><iframe src=\"" +
            other.Url("/far.html") +
            "\"></iframe><template><iframe src=\"inert.html\"></iframe></template></body></html>",
        "");
    ASSERT_FALSE(target.empty());
    Result<std::unique_ptr<Document>> document = browser().OpenDocument(target);
    ASSERT_TRUE(document.ok()) << document.status().message();
    const std::string live = PageText(*document.value(), true);
    // Asked after the live reading, which is what adds the frame markers.
    ASSERT_TRUE(document.value()->MarksFrames());
    const std::string sources[] = {"plain.html", "open.html", "closed.html",
                                   other.Url("/far.html")};
    std::set<std::string> numbers;
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        // The marker attribute must directly follow src as written in the markup.
        const std::string tag = "<iframe src=\"" + source + "\" data-kestrune-frame-id=\"";
        const std::size_t at = live.find(tag);
        ASSERT_NE(at, std::string::npos) << live;
        const std::size_t from = at + tag.size();
        // The number runs from after the tag to the next quote. A tag ending in
        // data-kestrune-frame-id="2" gives "2".
        const std::string number = live.substr(from, live.find('"', from) - from);
        numbers.insert(number);
        // std::stoul throws if the marker is not a number.
        Result<std::unique_ptr<Document>> frame = document.value()->MarkedFrame(std::stoul(number));
        ASSERT_TRUE(frame.ok()) << frame.status().message();
        const Result<std::string> url = frame.value()->Url();
        ASSERT_TRUE(url.ok()) << url.status().message();
        // A relative source must resolve against the page's server. The far frame keeps its own
        // absolute URL.
        EXPECT_EQ(url.value(), source.starts_with("http") ? source : server_.Url("/" + source));
    }
    // Four distinct numbers show that no two tags share a frame.
    EXPECT_EQ(numbers.size(), 4u);
    // The template's iframe appears as written, with no marker.
    EXPECT_NE(live.find("<iframe src=\"inert.html\"></iframe>"), std::string::npos) << live;
    // With four marked frames, number 4 is expected to lead to no frame rather than to any of
    // them.
    EXPECT_FALSE(document.value()->MarkedFrame(4).ok());
}

// A page without live state saves to the same bytes whether modern parts are asked for or not.
TEST_P(LiveStateE2eTest, APageWithoutLiveStateSavesTheSameBothWays) {
    // Nothing is typed, drawn, attached or adopted, so the page has no live state to write.
    const std::string target = OpenAndAct(
        "<!DOCTYPE html><html><head><title>Plain</title></head><body><p>a &amp; b</p>"
        "<form><input value=\"kept\"><select><option>first</option></select></form>"
        "<canvas width=\"3\" height=\"3\"></canvas></body></html>",
        "");
    ASSERT_FALSE(target.empty());
    std::vector<std::string> pages;
    // Each pass takes a new Document, folder and set of services, so the passes differ only in
    // modern_parts.
    for (const bool modern : {false, true}) {
        SCOPED_TRACE(modern);
        ScopedTempDir folder;
        Result<std::unique_ptr<Document>> document = browser().OpenDocument(target);
        ASSERT_TRUE(document.ok()) << document.status().message();
        RecordingUserInterface ui;
        FakeDownloader downloader;
        const CurlUrlParser url_parser;
        // The callback taking milliseconds is a no-op here.
        CaptureServices services{ui, downloader, url_parser, [](milliseconds) {}};
        services.modern_parts = modern;
        const std::string page =
            SavePage(std::move(document).value(), folder.path(), false, "plain", false, services);
        // SavePage returns the saved page's file name, which is also used to read its bytes.
        ASSERT_EQ(page, "plain.htm");
        pages.push_back(ReadFileBytes(folder.path() / page));
    }
    ASSERT_EQ(pages.size(), 2u);
    // Both passes must produce identical bytes.
    EXPECT_EQ(pages[0], pages[1]);
    // The untouched canvas stays as written, without any background image.
    EXPECT_NE(pages[0].find("<canvas width=\"3\" height=\"3\"></canvas>"), std::string::npos);
}

}  // namespace
