/*
 * Tests the DevTools client's helpers and its connection to a browser. The pure helpers are
 * checked against tables of cases: endpoint parsing, CR LF conversion, script call text, base64
 * decoding, page ordering, foreground choice and error codes. ElementTexts is built over evaluator
 * lambdas that answer as the browser would. ScriptedBatches gives fixed whole answers, and
 * PiecedPage cuts one long text into the pieces each expression asks for. Restart must be called
 * before OuterHtml reads. The connection tests point Connect at loopback ports and servers that
 * refuse, never answer, or answer as something other than a browser.
 */
#include "platform/devtools/devtools_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/automation/document_scripts.h"
#include "platform/automation/page_scripts.h"
#include "platform/devtools/devtools_browser.h"
#include "platform/devtools/devtools_document.h"
#include "testsupport/loopback_http_server.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

// Only http URLs are accepted, and the brackets of an IPv6 host are dropped. A missing port
// becomes "80", and a path after the port is ignored. An empty host or a port with a non-digit is
// rejected.
TEST(ParseBrowserEndpointTest, SplitsHostAndPort) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        const char* port;
    };
    const Case cases[] = {
        {"http://127.0.0.1:9222", true, "127.0.0.1", "9222"},
        {"http://localhost:9333/", true, "localhost", "9333"},
        {"http://[::1]:9222/json", true, "::1", "9222"},
        {"http://example.test", true, "example.test", "80"},
        {"ws://127.0.0.1:9222", false, "", ""},
        {"127.0.0.1:9222", false, "", ""},
        {"http://:9222", false, "", ""},
        {"http://127.0.0.1:92x2", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const Result<BrowserEndpoint> endpoint = ParseBrowserEndpoint(c.url);
        ASSERT_EQ(endpoint.ok(), c.ok) << endpoint.status().message();
        // A rejected URL has no host or port to compare.
        if (!c.ok) continue;
        EXPECT_EQ(endpoint.value().host, c.host);
        EXPECT_EQ(endpoint.value().port, c.port);
    }
}

// Each LF gains a CR before it, while a CR already in the text becomes the reference &#13;. So
// "a\r\nb" becomes "a&#13;\r\nb" rather than gaining a second CR. Text without line breaks,
// including non-ASCII text, comes back unchanged.
TEST(CrLfLineBreaksTest, MakesEveryLineFeedCrLfAndKeepsLeftoverCarriageReturnsAsReferences) {
    struct Case {
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"", ""},
        {"<p>one</p>", "<p>one</p>"},
        {"a\nb\n", "a\r\nb\r\n"},
        {"\n\n", "\r\n\r\n"},
        {"a\rb", "a&#13;b"},
        {"a\r\nb", "a&#13;\r\nb"},
        {"<title>Ærø</title>\n", "<title>Ærø</title>\r\n"},
        {"\ra\n\r", "&#13;a\r\n&#13;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CrLfLineBreaks(c.text), c.expected);
    }
}

// The browser's answers to the batch reads, one a call, in order; what a call finds after them
// fails.
class ScriptedBatches {
  public:
    explicit ScriptedBatches(std::vector<nlohmann::json> answers) : answers_(std::move(answers)) {}
    // The lambda captures this, so the ScriptedBatches must outlive any ElementTexts using it. The
    // expression is recorded before answering, so failed calls are counted too. Call n gets
    // answers_[n-1], so with two answers the third call fails. The timeout is ignored.
    ElementTexts::Evaluator Evaluator() {
        return [this](const std::string& expression, std::chrono::milliseconds) {
            expressions.push_back(expression);
            if (expressions.size() > answers_.size()) {
                return Result<nlohmann::json>(Status(kBrowserProtocolError, "no more answers"));
            }
            return Result<nlohmann::json>(answers_[expressions.size() - 1]);
        };
    }
    // Every expression the evaluator was given, in call order; tests count it to see how many
    // browser reads happened.
    std::vector<std::string> expressions;

  private:
    std::vector<nlohmann::json> answers_;
};

TEST(ElementTextsTest, GivesEachTextFromOneBatchAndReadsATextAskedForAgainAnew) {
    // One batch answer holds the outer HTML of the three elements, indexed 0 to 2.
    const nlohmann::json page = {"<html><body>\n<p>x</p></body></html>", "<body>\n<p>x</p></body>",
                                 "<p>x</p>"};
    // Two answers: enough for the first batch and one re-read, so the fourth read below must fail.
    ScriptedBatches browser({page, page});
    ElementTexts texts(browser.Evaluator(), std::chrono::seconds(1));
    texts.Restart(3);

    // Each text is shorter than the piece size of 1000, so it comes whole from the batch answer.
    const Result<std::string> first = texts.OuterHtml(0, 1000, false);
    ASSERT_TRUE(first.ok()) << first.status().message();
    EXPECT_EQ(first.value(), "<html><body>\r\n<p>x</p></body></html>");
    const Result<std::string> third = texts.OuterHtml(2, 1000, false);
    ASSERT_TRUE(third.ok()) << third.status().message();
    EXPECT_EQ(third.value(), "<p>x</p>");
    // Reading index 2 needed no new call: the first batch served both index 0 and index 2.
    EXPECT_EQ(browser.expressions.size(), 1u);

    // The page's text is not kept once given: asked again, it comes from the browser again.
    const Result<std::string> again = texts.OuterHtml(0, 1000, false);
    ASSERT_TRUE(again.ok()) << again.status().message();
    EXPECT_EQ(again.value(), first.value());
    EXPECT_EQ(browser.expressions.size(), 2u);
    // And a failing read says so rather than give an empty text.
    EXPECT_FALSE(texts.OuterHtml(0, 1000, false).ok());
}

// A page whose one text is longer than a piece, as the browser holds it (ASCII: one UTF-16 unit a
// byte). It answers the batch read with the text's length, and each piece as the piece
// expression asks, cut where the expression says; `shift` moves the start of one piece.
class PiecedPage {
  public:
    explicit PiecedPage(std::string text) : text_(std::move(text)) {}

    // The batch read is recognised by a marker in its expression. It is answered with the text's
    // length and no text, so ElementTexts has to fetch every piece. Any other expression must be a
    // call of kTextPieceScript for batch 0. The answer is [from, end, text], giving the piece's
    // bounds in the text.
    Result<nlohmann::json> Answer(const std::string& expression) {
        if (expression.find("kestruneBatch = out") != std::string::npos) {
            return nlohmann::json::array({text_.size()});
        }
        // The piece script called with (batch index, piece, piece size).
        const std::size_t call = expression.rfind(")(");
        if (!expression.starts_with(std::string("(") + kTextPieceScript + ")(") ||
            call == std::string::npos) {
            return Status(kBrowserProtocolError, "unknown expression");
        }
        std::size_t batch = 0;
        std::size_t piece = 0;
        std::size_t size = 0;
        // Fewer than three numbers, or a batch other than 0, is an expression this page cannot
        // answer.
        if (std::sscanf(expression.c_str() + call, ")(%zu, %zu, %zu)", &batch, &piece, &size) !=
                3 ||
            batch != 0) {
            return Status(kBrowserProtocolError, "no piece in the expression");
        }
        if (failing_piece && *failing_piece == piece) {
            return Status(kBrowserTargetClosed, "the tab went away");
        }
        // Bounds are clamped to the text. With 773 bytes and pieces of 85, piece 9 spans 765 to
        // 773, eight bytes.
        std::size_t from = std::min(text_.size(), piece * size);
        const std::size_t end = std::min(text_.size(), (piece + 1) * size);
        // Starting one byte late leaves a gap after the previous piece's end, which the reader
        // must notice.
        if (shifted_piece && *shifted_piece == piece) ++from;
        return nlohmann::json::array({from, end, text_.substr(from, end - from)});
    }

    // Index of the piece whose start is moved one byte later.
    std::optional<std::size_t> shifted_piece;
    // Index of the piece answered with a closed-tab error instead of text.
    std::optional<std::size_t> failing_piece;
    std::vector<std::size_t> sent_together;  // calls to the many evaluator, by size

  private:
    std::string text_;
};

// A text longer than a piece comes in pieces, several at once where the protocol allows, and is
// whole with its line breaks made CR LF even where a piece ends between CR and LF; a piece that
// does not join the one before, or fails, fails the read rather than give a text with a hole.
TEST(ElementTextsTest, ReadsALongTextInPiecesThatMustJoin) {
    std::string text = "<html>";
    for (int i = 0; i < 95; ++i) text += "line " + std::to_string(i % 10) + "\r\n";
    text += "</html>";
    std::string expected = text;
    // Each existing CR LF becomes "&#13;\r\n", as CrLfLineBreaks does. Stepping 7 past the
    // replacement keeps the new CR LF from being matched again.
    for (std::size_t at = 0; (at = expected.find("\r\n", at)) != std::string::npos; at += 7) {
        expected.replace(at, 2, "&#13;\r\n");
    }
    struct Case {
        const char* name;
        bool together;
        std::optional<std::size_t> shifted;
        std::optional<std::size_t> failing;
        bool ok;
    };
    const Case cases[] = {
        {"several at once", true, {}, {}, true},
        {"one at a time", false, {}, {}, true},
        {"a piece that does not join", true, 9, {}, false},
        {"a piece that fails", true, {}, 3, false},
        {"one at a time, a piece that does not join", false, 4, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PiecedPage page(text);
        page.shifted_piece = c.shifted;
        page.failing_piece = c.failing;
        // Single reads go through this evaluator, the batch read among them.
        const auto one = [&page](const std::string& expression, milliseconds) {
            return page.Answer(expression);
        };
        // Left empty when pieces are not sent together, so ElementTexts must read them one call at
        // a time.
        ElementTexts::ManyEvaluator many;
        if (c.together) {
            // Records how many expressions came in one call, then answers each in order.
            many = [&page](const std::vector<std::string>& expressions) {
                page.sent_together.push_back(expressions.size());
                std::vector<Result<nlohmann::json>> answers;
                for (const std::string& expression : expressions) {
                    answers.push_back(page.Answer(expression));
                }
                return answers;
            };
        }
        ElementTexts texts(one, seconds(1), many);
        texts.Restart(1);

        // 95 lines of 8 bytes and the tags: 773 bytes, ten pieces of 85, the first ending
        // between a CR and its LF.
        const Result<std::string> read = texts.OuterHtml(0, 85, false);

        // On an unexpected result, print the text or the failure message to show what came back.
        ASSERT_EQ(read.ok(), c.ok) << (read.ok() ? read.value() : read.status().message());
        if (!c.ok) continue;
        EXPECT_EQ(read.value(), expected);
        if (c.together) {
            // The batch read went through the single evaluator, so only the ten piece reads are
            // counted here, in calls of eight and two.
            EXPECT_EQ(page.sent_together, (std::vector<std::size_t>{8, 2}));
        }
    }
}

// A script is called with its arguments written as JavaScript literals: text quoted and escaped,
// text that is not UTF-8 read as the page would read it.
TEST(ScriptCallTest, CallsTheFunctionWithItsArgumentsAsLiterals) {
    struct Case {
        nlohmann::json arguments;
        const char* expected;
    };
    const Case cases[] = {
        {nlohmann::json::array(), "(function () {})()"},
        {nlohmann::json::array({0, 64, true}), "(function () {})(0, 64, true)"},
        {nlohmann::json::array({"a\"b</script>\n", false}),
         R"((function () {})("a\"b</script>\n", false))"},
        {nlohmann::json::array({std::string("caf\xE9")}), "(function () {})(\"caf\xEF\xBF\xBD\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(ScriptCall("function () {}", c.arguments), c.expected);
    }
}

// The scripts the build embeds are whole anonymous functions, written as their files hold them
// but for the line break that ends a file.
TEST(PageScriptsTest, AreEmbeddedWholeAsFunctions) {
    // Each embedded script must start as a function, plain or async, and end with "\n}" with no
    // line break after it.
    for (const char* script :
         {kDoctypeScript, kElementBatchScript, kTextPieceScript, kShadowHostsScript,
          kLiveStateScript, kLoadFinishedScript, kStyleSheetTextScript, kCachedFetchScript}) {
        const std::string text = script;
        SCOPED_TRACE(text.substr(0, 60));
        EXPECT_TRUE(text.starts_with("function (") || text.starts_with("async function ("));
        EXPECT_TRUE(text.ends_with("\n}"));
    }
    // The live-state script must also contain this exact assignment, so renaming what it stores
    // fails here.
    EXPECT_NE(std::string(kLiveStateScript).find("globalThis.kestruneLive = {outer, frames};"),
              std::string::npos);
}

TEST(DecodeBase64Test, DecodesWithAndWithoutPaddingAndRejectsOtherText) {
    struct Case {
        std::string text;
        bool ok;
        std::string bytes;
    };
    const Case cases[] = {
        {"", true, ""},
        {"TQ==", true, "M"},
        {"TWE=", true, "Ma"},
        {"TWFu", true, "Man"},
        {"TWE", true, "Ma"},
        {"iVBORw0KGgo=", true, "\x89PNG\r\n\x1a\n"},
        {"AP8A", true, std::string("\0\xff\0", 3)},
        {"TW!u", false, ""},
        {"T", false, ""},
        {"TQ===", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<std::string> bytes = DecodeBase64(c.text);
        ASSERT_EQ(bytes.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(*bytes, c.bytes);
        }
    }
}

TEST(OrderedPagesTest, KeepsWebPagesInActivationOrderWithRawTitles) {
    const nlohmann::json infos = nlohmann::json::parse(R"([
        {"targetId": "A", "type": "page", "title": "Fish & Chips", "url": "http://a.test/"},
        {"targetId": "S", "type": "service_worker", "title": "sw", "url": "http://a.test/sw.js"},
        {"targetId": "B", "type": "page", "title": "Settings", "url": "chrome://settings/"},
        {"targetId": "C", "type": "page", "title": "C", "url": "http://c.test/"},
        {"targetId": "D", "type": "page", "title": "Tools", "url": "devtools://devtools/x"},
        {"targetId": "E", "type": "page", "title": "Ext", "url": "chrome-extension://abc/p.html"},
        {"targetId": "F", "type": "iframe", "title": "frame", "url": "http://f.test/"},
        {"targetId": "G", "type": "page", "title": "", "url": "about:blank"},
        {"targetId": "H", "type": "page", "title": "H", "url": "http://h.test/"}
    ])");

    const std::vector<PageEntry> pages = OrderedPages(infos, {"C", "B", "G", "A"});

    const std::vector<PageEntry> expected = {
        {"C", "C", "http://c.test/"},
        {"G", "", "about:blank"},
        {"A", "Fish & Chips", "http://a.test/"},
        {"H", "H", "http://h.test/"},  // not listed: after the listed ones
    };
    EXPECT_EQ(pages, expected);
}

TEST(OrderedPagesTest, WithoutAnOrderKeepsTheTargetOrder) {
    const nlohmann::json infos = nlohmann::json::parse(R"([
        {"targetId": "X", "type": "page", "title": "x", "url": "http://x.test/"},
        {"targetId": "Y", "type": "page", "title": "y", "url": "http://y.test/"}
    ])");
    const std::vector<PageEntry> expected = {{"X", "x", "http://x.test/"},
                                             {"Y", "y", "http://y.test/"}};
    EXPECT_EQ(OrderedPages(infos, {}), expected);
    // A JSON object rather than an array of targets gives no pages.
    EXPECT_TRUE(OrderedPages(nlohmann::json::object(), {}).empty());
}

// Each PageFocus here gives the page, whether it is focused, and whether it is visible. List order
// counts as activation order, the first being the most recent.
TEST(ForegroundOfTest, TakesTheFocusedPageElseTheMostRecentVisibleOne) {
    const PageEntry a{"A", "a", "http://a.test/"};
    const PageEntry b{"B", "b", "http://b.test/"};
    const PageEntry c{"C", "c", "http://c.test/"};
    struct Case {
        const char* what;
        std::vector<PageFocus> pages;
        std::optional<PageEntry> expected;
    };
    const Case cases[] = {
        {"the focused one, wherever it stands",
         {{a, false, true}, {b, false, true}, {c, true, true}},
         c},
        {"focus gone: the most recently activated visible one",
         {{a, false, false}, {b, false, true}, {c, false, true}},
         b},
        {"nothing visible", {{a, false, false}, {b, false, false}}, std::nullopt},
        {"no pages", {}, std::nullopt},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        EXPECT_EQ(ForegroundOf(each.pages), each.expected);
    }
}

// What the user reads when the browser cannot be reached: where it was looked for, and how to
// start Chromium so that it can be.
void ExpectStartAdvice(const Status& status, const std::string& url, const std::string& port) {
    // Both parts are searched for anywhere in the message.
    EXPECT_NE(status.message().find(url), std::string::npos) << status.message();
    EXPECT_NE(status.message().find("--remote-debugging-port=" + port), std::string::npos)
        << status.message();
}

// The port refuses connections, so Connect must fail well inside two seconds rather than wait for
// a deadline.
TEST(DevToolsClientTest, NoBrowserListeningFailsAtOnceNamingTheAddress) {
    RefusingLoopbackPort port;
    const std::string url = "http://127.0.0.1:" + std::to_string(port.port());
    const auto start = steady_clock::now();

    const Result<std::unique_ptr<DevToolsBrowser>> browser = DevToolsBrowser::Connect(url);

    EXPECT_LT(steady_clock::now() - start, seconds(2));
    ASSERT_FALSE(browser.ok());
    EXPECT_EQ(browser.status().code(), kBrowserUnreachable);
    ExpectStartAdvice(browser.status(), url, std::to_string(port.port()));
}

// The port accepts but never answers. The 500 ms deadline must end the wait, and three seconds
// leaves room for slack.
TEST(DevToolsClientTest, AnAddressThatNeverAnswersFailsWhenTheDeadlinePasses) {
    UnansweringLoopbackPort port;
    const std::string url = "http://127.0.0.1:" + std::to_string(port.port());
    const auto start = steady_clock::now();

    const Result<std::unique_ptr<DevToolsClient>> client =
        DevToolsClient::Connect(url, milliseconds(500));

    EXPECT_LT(steady_clock::now() - start, seconds(3));
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.status().code(), kBrowserUnreachable);
    ExpectStartAdvice(client.status(), url, std::to_string(port.port()));
}

// Each server answers /json/version, but not as a browser would. Its failure must be
// kBrowserNoDevTools, not the kBrowserUnreachable of the tests above, while still giving the start
// advice.
TEST(DevToolsClientTest, AServerThatIsNoBrowserIsToldApart) {
    struct Case {
        const char* what;
        int status;
        const char* body;
    };
    const Case cases[] = {
        {"no such page", 404, "not found"},
        {"not JSON", 200, "<html>hello</html>"},
        {"no WebSocket named", 200, R"({"Browser": "Chrome/156"})"},
        {"a WebSocket of another scheme", 200, R"({"webSocketDebuggerUrl": "http://x/y"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackHttpServer server;
        server.Serve("/json/version", {.status = c.status, .body = c.body});
        // The server's base URL, which Connect is given as the browser address.
        const std::string url = server.Url("");

        const Result<std::unique_ptr<DevToolsClient>> client =
            DevToolsClient::Connect(url, seconds(2));

        ASSERT_FALSE(client.ok());
        EXPECT_EQ(client.status().code(), kBrowserNoDevTools);
        ExpectStartAdvice(client.status(), url, std::to_string(server.port()));
    }
}

TEST(DevToolsClientTest, ABrowserWebSocketThatRefusesTheHandshakeFails) {
    LoopbackHttpServer server;
    const std::string socket_url =
        "ws://127.0.0.1:" + std::to_string(server.port()) + "/devtools/browser/x";
    // The version answer names a WebSocket on this same server, which the client then tries to
    // open.
    server.Serve("/json/version", {.body = R"({"webSocketDebuggerUrl": ")" + socket_url + R"("})"});

    const Result<std::unique_ptr<DevToolsClient>> client =
        DevToolsClient::Connect(server.Url(""), seconds(2));

    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.status().code(), kBrowserNoDevTools);
    // Request 0 was the /json/version read; request 1 is the WebSocket handshake.
    ASSERT_GE(server.RequestCount(), 2u);
    const auto handshake = server.Requests()[1];
    EXPECT_EQ(handshake.target, "/devtools/browser/x");
    EXPECT_EQ(handshake.headers.count("origin"), 0u) << "the browser refuses foreign origins";
}

// Code -32001 means the session's tab closed. Code -32000 with a missing context or frame means
// the page navigated. Any other code, or an error that is not an object, is a protocol error.
// Every status carries a message.
TEST(DevToolsErrorStatusTest, TellsClosedTabsAndNavigationsFromOtherRefusals) {
    struct Case {
        const char* error;
        std::int32_t code;
    };
    const Case cases[] = {
        {R"({"code": -32001, "message": "Session with given id not found."})",
         kBrowserTargetClosed},
        {R"({"code": -32000, "message": "Cannot find context with specified id"})",
         kBrowserNavigated},
        {R"({"code": -32000, "message": "No frame for given id found"})", kBrowserNavigated},
        {R"({"code": -32601, "message": "'Page.nothing' wasn't found"})", kBrowserProtocolError},
        {R"("odd")", kBrowserProtocolError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const Status status =
            DevToolsErrorStatus("Runtime.evaluate", nlohmann::json::parse(c.error));
        EXPECT_EQ(status.code(), c.code);
        EXPECT_FALSE(status.message().empty());
    }
}

}  // namespace
