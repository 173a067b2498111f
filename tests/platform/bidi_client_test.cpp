// The WebDriver BiDi client's failures before any browser is involved: nothing listening, a port
// that never answers, a server that is no BiDi endpoint; and how answers and output are read.

#include "platform/bidi/bidi_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/bidi/headless_firefox.h"
#include "testsupport/loopback_http_server.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

// What the user reads when the browser cannot be reached: where it was looked for, and how to
// start Firefox so that it can be.
void ExpectStartAdvice(const Status& status, const std::string& url, int port) {
    // The message must name the address tried and give the start advice with the same port.
    EXPECT_NE(status.message().find(url), std::string::npos) << status.message();
    EXPECT_NE(status.message().find("Firefox must be started with --remote-debugging-port " +
                                    std::to_string(port)),
              std::string::npos)
        << status.message();
}

// A port that refuses connections fails as unreachable in under 2 s.
TEST(BidiClientTest, NoBrowserListeningFailsAtOnceNamingTheAddress) {
    RefusingLoopbackPort port;
    const std::string url = "http://127.0.0.1:" + std::to_string(port.port());
    const auto start = steady_clock::now();

    const Result<std::unique_ptr<BidiClient>> client = BidiClient::Connect(url);

    EXPECT_LT(steady_clock::now() - start, seconds(2));
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.status().code(), kBrowserUnreachable);
    ExpectStartAdvice(client.status(), url, port.port());
}

// A port that never answers fails as unreachable once the 500 ms deadline has passed, in under 3
// s.
TEST(BidiClientTest, AnAddressThatNeverAnswersFailsWhenTheDeadlinePasses) {
    UnansweringLoopbackPort port;
    const std::string url = "http://127.0.0.1:" + std::to_string(port.port());
    const auto start = steady_clock::now();

    const Result<std::unique_ptr<BidiClient>> client = BidiClient::Connect(url, milliseconds(500));

    EXPECT_LT(steady_clock::now() - start, seconds(3));
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.status().code(), kBrowserUnreachable);
    ExpectStartAdvice(client.status(), url, port.port());
}

TEST(BidiClientTest, AServerThatIsNoBidiEndpointIsToldApart) {
    struct Case {
        const char* what;
        LoopbackHttpServer::Behaviour behaviour;
        int status;
    };
    // Each case answers the handshake to /session in its own way: a 404 page, a 200 that is no
    // WebSocket acceptance, or nothing at all. Every case fails as kBrowserNoDevTools within the 1
    // s deadline plus a margin.
    const Case cases[] = {
        {"an HTTP answer instead of a WebSocket", LoopbackHttpServer::Behaviour::kComplete, 404},
        {"a WebSocket that is not accepted", LoopbackHttpServer::Behaviour::kComplete, 200},
        {"silence after the request", LoopbackHttpServer::Behaviour::kSilent, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackHttpServer server;
        server.Serve("/session", {.status = c.status, .body = "no", .behaviour = c.behaviour});
        // The server's base address, without a path, as the user would give it.
        const std::string url = server.Url("");
        const auto start = steady_clock::now();

        const Result<std::unique_ptr<BidiClient>> client =
            BidiClient::Connect(url, milliseconds(1000));

        EXPECT_LT(steady_clock::now() - start, seconds(4));
        ASSERT_FALSE(client.ok());
        EXPECT_EQ(client.status().code(), kBrowserNoDevTools);
        EXPECT_NE(client.status().message().find("does not speak WebDriver BiDi"),
                  std::string::npos)
            << client.status().message();
        ExpectStartAdvice(client.status(), url, server.port());
        ASSERT_GE(server.RequestCount(), 1u);
        // The first request is the handshake to /session, and it carries no Origin header.
        const auto handshake = server.Requests()[0];
        EXPECT_EQ(handshake.target, "/session");
        EXPECT_EQ(handshake.headers.count("origin"), 0u) << "the browser refuses foreign origins";
    }
}

TEST(BidiClientTest, AnAddressThatIsNoHttpAddressIsRefused) {
    const Result<std::unique_ptr<BidiClient>> client = BidiClient::Connect("ws://127.0.0.1:1");
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.status().code(), kBrowserUnreachable);
    EXPECT_NE(client.status().message().find("http://HOST:PORT"), std::string::npos);
}

TEST(BidiErrorStatusTest, TellsClosedContextsFromOtherRefusals) {
    struct Case {
        const char* message;
        std::int32_t code;
        const char* shown;  // a part of the message the user reads
    };
    // "no such frame" and a DiscardedBrowsingContextError message both mean a closed context. Any
    // other error is a protocol error whose message shows the error, here "unknown command:
    // network.nothing". One without a message says "no reason given", and an answer that is no
    // object still names the command.
    const Case cases[] = {
        {R"({"type": "error", "id": 3, "error": "no such frame",
             "message": "Browsing Context with id 12 not found"})",
         kBrowserTargetClosed, "closed"},
        {R"({"type": "error", "id": 3, "error": "unknown error",
             "message": "DiscardedBrowsingContextError: context is gone"})",
         kBrowserTargetClosed, "closed"},
        {R"({"type": "error", "id": 3, "error": "unknown command",
             "message": "network.nothing is not a known command"})",
         kBrowserProtocolError, "unknown command: network.nothing"},
        {R"({"type": "error", "id": 3})", kBrowserProtocolError, "no reason given"},
        {R"("odd")", kBrowserProtocolError, "script.evaluate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Status status = BidiErrorStatus("script.evaluate", nlohmann::json::parse(c.message));
        EXPECT_EQ(status.code(), c.code);
        EXPECT_NE(status.message().find(c.shown), std::string::npos) << status.message();
    }
}

TEST(BidiEndpointInOutputTest, ReadsTheAddressFromTheListeningLineOnceItIsWhole) {
    struct Case {
        const char* output;
        std::optional<std::string> endpoint;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"*** You are running in headless mode.\n", std::nullopt},
        {"x\nWebDriver BiDi listening on ws://127.0.0.1:40727\nmore\n", "http://127.0.0.1:40727"},
        {"WebDriver BiDi listening on ws://127.0.0.1:40727\r\n", "http://127.0.0.1:40727"},
        {"WebDriver BiDi listening on ws://[::1]:9222\n", "http://[::1]:9222"},
        {"WebDriver BiDi listening on ws://127.0.0.1:407", std::nullopt},  // still being written
        {"WebDriver BiDi listening on ws://127.0.0.1\n", std::nullopt},
        {"WebDriver BiDi listening on http://127.0.0.1:9222\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(BidiEndpointInOutput(c.output), c.endpoint);
    }
}

}  // namespace
