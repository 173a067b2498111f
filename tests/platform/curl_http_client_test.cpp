/*
 * Exercises CurlHttpClient against loopback servers. Each test serves canned responses from a
 * LoopbackHttpServer, calls Get or Prefetch with a CollectingReceiver, and then checks two things:
 * what the receiver was handed and what the server saw. The fixture clears the proxy variables so
 * that requests go straight to the loopback server, and it builds the shared client with
 * kQuickTestLimits. Prefetch tests pair a client that fetches live with one that fetches ahead,
 * and compare their outcomes field by field. A Get of a prefetched URL uses up the stored answer,
 * so the next Get asks the server again.
 */
#include "platform/curl/curl_http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "self_signed_tls_server.h"
#include "testsupport/loopback_http_server.h"
#include "testsupport/scoped_environment.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;
using Behaviour = LoopbackHttpServer::Behaviour;

// Keeps what the client hands over.
struct CollectingReceiver final : HttpResponseReceiver {
    // Counts the call and records the status, then returns `accept`, so a test can make the
    // receiver refuse the body; the client then reports kHttpAbandoned and appends nothing.
    bool BeginBody(int status_code) override {
        ++begins;
        status = status_code;
        return accept;
    }
    // Appends each chunk in arrival order and never refuses, so `body` ends as the concatenation
    // of every chunk the client delivered, partial transfers included.
    bool AppendBody(std::string_view bytes) override {
        body.append(bytes);
        return true;
    }

    // When false, BeginBody refuses and the client is expected to end the transfer at once.
    bool accept = true;
    // Tests expect exactly one BeginBody per finished response, and zero when no final response
    // began: a redirect loop, a refused scheme, a failed connection or a failed TLS handshake.
    int begins = 0;
    int status = 0;
    std::string body;
};

class CurlHttpClientTest : public testing::Test {
  protected:
    // Runs after every member has been built; without it an inherited http_proxy would route
    // loopback requests through some other host.
    CurlHttpClientTest() { ClearProxyVariables(environment_); }

    ScopedEnvironment environment_;
    LoopbackHttpServer server_;
    CurlHttpClient client_{kQuickTestLimits};
    CollectingReceiver receiver_;
};

TEST_F(CurlHttpClientTest, DeliversTheStatusAndTheBodyByteForByte) {
    // The explicit length keeps the bytes past the embedded NUL; the mix of CR LF, bare LF, NUL
    // and high bytes shows the client neither rewrites line breaks nor stops at a zero byte.
    const std::string body("line\r\nnext\nlast\r\0\xff\x80 end", 21);
    server_.Serve("/a.css", {.body = body});

    const Status status = client_.Get(server_.Url("/a.css"), receiver_);

    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(receiver_.begins, 1);
    EXPECT_EQ(receiver_.status, 200);
    EXPECT_EQ(receiver_.body, body);
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/a.css");
    // The client sends a fixed user agent and no Referer header.
    EXPECT_EQ(requests[0].headers.at("user-agent"), "My Session");
    EXPECT_EQ(requests[0].headers.count("referer"), 0u);
}

TEST_F(CurlHttpClientTest, ReportsEveryStatusToTheReceiver) {
    // A status outside 2xx is not a failure of Get: Get returns ok and the status goes to the
    // receiver for the caller to judge.
    server_.Serve("/gone", {.status = 500, .body = "broken"});

    EXPECT_TRUE(client_.Get(server_.Url("/gone"), receiver_).ok());
    EXPECT_EQ(receiver_.status, 500);

    CollectingReceiver missing;
    // A path the server was never told to serve answers 404, which reaches the receiver the same
    // way.
    EXPECT_TRUE(client_.Get(server_.Url("/nothing-here"), missing).ok());
    EXPECT_EQ(missing.status, 404);
}

TEST_F(CurlHttpClientTest, AnEmptyBodyStillBeginsOnce) {
    // A response with no body still calls BeginBody once with 200, so a receiver can tell an empty
    // resource from one that never began.
    server_.Serve("/empty.css", {});

    EXPECT_TRUE(client_.Get(server_.Url("/empty.css"), receiver_).ok());
    EXPECT_EQ(receiver_.begins, 1);
    EXPECT_EQ(receiver_.status, 200);
    EXPECT_EQ(receiver_.body, "");
}

TEST_F(CurlHttpClientTest, AReceiverThatRefusesEndsTheTransfer) {
    server_.Serve("/a.css", {.body = "content"});
    receiver_.accept = false;

    const Status status = client_.Get(server_.Url("/a.css"), receiver_);

    // The refusal comes at BeginBody, so the transfer ends before any body byte reaches
    // AppendBody.
    EXPECT_EQ(status.code(), kHttpAbandoned);
    EXPECT_EQ(receiver_.begins, 1);
    EXPECT_EQ(receiver_.body, "");
}

TEST_F(CurlHttpClientTest, ABodyCutShortIsAFailure) {
    // The bytes that did arrive are still delivered, and only the returned status marks the
    // failure; a receiver must not treat its body as complete until Get returns ok.
    server_.Serve("/a.css", {.body = "a { color:", .behaviour = Behaviour::kCutShort});

    const Status status = client_.Get(server_.Url("/a.css"), receiver_);

    EXPECT_EQ(status.code(), kHttpTransferFailed) << status.message();
    EXPECT_EQ(receiver_.body, "a { color:");
}

TEST_F(CurlHttpClientTest, FollowsRedirectsAndDeliversOnlyTheFinalBody) {
    LoopbackHttpServer other;
    // Chain: /a answers 301 to /b on the same server, and /b answers 307 to /c on another server.
    // Only the final 200 reaches the receiver, so redirect bodies are skipped and BeginBody runs
    // once.
    server_.Redirect("/a", "/b", 301);
    server_.Redirect("/b", other.Url("/c"), 307);
    other.Serve("/c", {.body = "final"});

    ASSERT_TRUE(client_.Get(server_.Url("/a"), receiver_).ok());
    EXPECT_EQ(receiver_.begins, 1);
    EXPECT_EQ(receiver_.status, 200);
    EXPECT_EQ(receiver_.body, "final");
    EXPECT_EQ(server_.RequestCount(), 2u);
    EXPECT_EQ(other.RequestCount(), 1u);
}

TEST_F(CurlHttpClientTest, FollowsAtMostTenRedirects) {
    // A redirect to itself: the first request plus ten followed redirects makes 11 requests before
    // kHttpTooManyRedirects, and no response reaches the receiver.
    server_.Redirect("/loop", "/loop");

    const Status status = client_.Get(server_.Url("/loop"), receiver_);

    EXPECT_EQ(status.code(), kHttpTooManyRedirects);
    EXPECT_EQ(server_.RequestCount(), 11u);
    EXPECT_EQ(receiver_.begins, 0);
}

TEST_F(CurlHttpClientTest, GoesOnlyToHttpAndHttps) {
    // The redirect to file: is refused after one request reaches the server; every other case is
    // refused before connecting, so the count does not change.
    server_.Redirect("/to-file", "file:///etc/hostname");
    const struct {
        std::string url;
        std::size_t server_requests;
    } cases[] = {
        {"file:///etc/hostname", 0},
        {"ftp://127.0.0.1:" + std::to_string(server_.port()) + "/x", 0},
        {"data:text/plain,hello", 0},
        {"not a url", 0},
        // A redirect is held to the same rule.
        {server_.Url("/to-file"), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // Measuring from `before` keeps each case's count independent of the cases before it in
        // the loop.
        const std::size_t before = server_.RequestCount();
        CollectingReceiver receiver;
        const Status status = client_.Get(c.url, receiver);
        EXPECT_EQ(status.code(), kHttpUnsupportedUrl) << status.message();
        EXPECT_EQ(receiver.begins, 0);
        EXPECT_EQ(server_.RequestCount() - before, c.server_requests);
    }
}

TEST_F(CurlHttpClientTest, SpeaksTlsToHttpsUrls) {
    // The plain server sees a TLS handshake, not a request, and the handshake fails.
    const std::string url = "https://127.0.0.1:" + std::to_string(server_.port()) + "/a.css";

    const Status status = client_.Get(url, receiver_);

    EXPECT_EQ(status.code(), kHttpTlsFailed) << status.message();
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "");
    ASSERT_FALSE(requests[0].head.empty());
    EXPECT_EQ(requests[0].head[0], '\x16');  // a TLS handshake record
    EXPECT_EQ(receiver_.begins, 0);
}

TEST_F(CurlHttpClientTest, RefusesACertificateThatNoTrustedAuthoritySigned) {
    // The server records how its handshake ended, so the check can show that the client, not the
    // server, turned the certificate down.
    SelfSignedTlsServer tls;

    const Status status =
        client_.Get("https://127.0.0.1:" + std::to_string(tls.port()) + "/a.css", receiver_);

    EXPECT_EQ(status.code(), kHttpTlsFailed) << status.message();
    EXPECT_EQ(tls.HandshakeOutcome(), SelfSignedTlsServer::Outcome::kCertificateRejected);
    EXPECT_EQ(receiver_.begins, 0);
}

TEST_F(CurlHttpClientTest, EscapesBlanksAndNonAsciiInTheRequestTarget) {
    server_.Serve("/a%20b/%C3%BC.css?q=x%20y", {.body = "escaped"});

    // The URL holds a space and raw non-ASCII bytes, while the server serves only the
    // percent-escaped form. A 200 with "escaped" shows that each such byte was escaped, in the
    // path and in the query alike.
    ASSERT_TRUE(client_.Get(server_.Url("/a b/\xC3\xBC.css?q=x y"), receiver_).ok());
    EXPECT_EQ(receiver_.status, 200);
    EXPECT_EQ(receiver_.body, "escaped");
}

TEST_F(CurlHttpClientTest, DeliversCompressedBodiesDecoded) {
    const std::string gzipped(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\xca\x4f\xa9\x54\xa8\x56\x48\xce\xcf\xc9\x2f"
        "\xb2\x52\x28\x4a\x4d\x51\xa8\xe5\x4a\x22\x52\x0c\x00\x8f\x6f\x9b\x1f\x3c\x00\x00\x00",
        43);
    // The body is sent with Content-Encoding: gzip; the receiver must get the decoded text, three
    // copies of one CSS line, not the compressed bytes.
    server_.Serve("/site.css", {.body = gzipped, .headers = "Content-Encoding: gzip\r\n"});

    ASSERT_TRUE(client_.Get(server_.Url("/site.css"), receiver_).ok());
    std::string expected;
    for (int i = 0; i < 3; ++i) expected += "body { color: red }\n";
    EXPECT_EQ(receiver_.body, expected);
}

TEST_F(CurlHttpClientTest, UsesTheProxyNamedByTheEnvironment) {
    LoopbackHttpServer proxy;
    proxy.Serve("http://resources.invalid/logo.png", {.body = "via proxy"});
    // Through a proxy the request target is the absolute URL, which is why the proxy serves the
    // full URL as its path; the .invalid host can be reached only by way of the proxy.
    environment_.Set("http_proxy", proxy.Url(""));

    ASSERT_TRUE(client_.Get("http://resources.invalid/logo.png", receiver_).ok());
    EXPECT_EQ(receiver_.body, "via proxy");
    EXPECT_EQ(proxy.RequestCount(), 1u);

    // no_proxy sends a host past the proxy.
    server_.Serve("/direct.css", {.body = "direct"});
    environment_.Set("no_proxy", "127.0.0.1");
    CollectingReceiver direct;
    ASSERT_TRUE(client_.Get(server_.Url("/direct.css"), direct).ok());
    EXPECT_EQ(direct.body, "direct");
    EXPECT_EQ(proxy.RequestCount(), 1u);
    EXPECT_EQ(server_.RequestCount(), 1u);
}

TEST_F(CurlHttpClientTest, ARefusedConnectionFailsAtOnce) {
    const RefusingLoopbackPort refusing;
    CurlHttpClient client;  // the program's own limits: a refusal must not wait for them
    const auto start = steady_clock::now();

    const Status status =
        client.Get("http://127.0.0.1:" + std::to_string(refusing.port()) + "/a.css", receiver_);

    EXPECT_EQ(status.code(), kHttpCannotConnect) << status.message();
    // Staying under the program's own connect timeout shows that a refusal ends the attempt at
    // once, instead of waiting out the limit.
    EXPECT_LT(steady_clock::now() - start, kDownloadLimits.connect_timeout);
    EXPECT_EQ(receiver_.begins, 0);
}

TEST_F(CurlHttpClientTest, GivesUpAConnectionThatIsNeverAnswered) {
    const UnansweringLoopbackPort unanswering;
    HttpLimits limits = kQuickTestLimits;
    // A port that accepts nothing and refuses nothing can end only at the connect timeout; 500 ms
    // keeps the wait short.
    limits.connect_timeout = milliseconds(500);
    limits.low_speed_time = seconds(30);  // so that only the connect limit can end it early
    CurlHttpClient client(limits);
    const auto start = steady_clock::now();

    const Status status =
        client.Get("http://127.0.0.1:" + std::to_string(unanswering.port()) + "/a.css", receiver_);

    EXPECT_EQ(status.code(), kHttpCannotConnect) << status.message();
    EXPECT_LT(steady_clock::now() - start, seconds(10));
    EXPECT_EQ(receiver_.begins, 0);
}

TEST_F(CurlHttpClientTest, EndsEveryTransferThatBreaksALimit) {
    // Every size case is measured against this byte limit: a body of max bytes passes and max + 1
    // fails.
    const std::int64_t max = kQuickTestLimits.max_body_bytes;
    HttpLimits short_total = kQuickTestLimits;
    // Only the trickle case uses this, because a trickle stays above the low-speed threshold and
    // so only the total time can end it.
    short_total.total_time = milliseconds(1500);
    const struct {
        const char* what;
        LoopbackHttpServer::Response response;
        HttpLimits limits;
        std::int32_t expected_code;
    } cases[] = {
        // Silence, before or inside the body, ends at the low-speed limit, long before the total.
        {"stalled body",
         {.body = "p", .behaviour = Behaviour::kStallBody},
         kQuickTestLimits,
         kHttpTooSlow},
        {"no answer", {.behaviour = Behaviour::kSilent}, kQuickTestLimits, kHttpTooSlow},
        // Ten bytes a second passes the low-speed test; the total time ends it.
        {"trickle",
         {.body = std::string(1000, 't'), .behaviour = Behaviour::kTrickle},
         short_total,
         kHttpTooSlow},
        {"endless body", {.behaviour = Behaviour::kEndless}, kQuickTestLimits, kHttpTooLarge},
        {"announced length one byte over the limit",
         {.body = std::string(static_cast<std::size_t>(max) + 1, 'x')},
         kQuickTestLimits,
         kHttpTooLarge},
        {"unannounced length one byte over the limit",
         {.body = std::string(static_cast<std::size_t>(max) + 1, 'x'), .announce_length = false},
         kQuickTestLimits,
         kHttpTooLarge},
        {"endless body announcing a huge length",
         {.headers = "Content-Length: 100000000000\r\n", .behaviour = Behaviour::kEndless},
         kQuickTestLimits,
         kHttpTooLarge},
    };
    // Each case gets a fresh client built with its own limits; Serve on the same path replaces the
    // previous case's response.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server_.Serve("/r", c.response);
        CurlHttpClient client(c.limits);
        CollectingReceiver receiver;
        const auto start = steady_clock::now();

        const Status status = client.Get(server_.Url("/r"), receiver);

        EXPECT_EQ(status.code(), c.expected_code) << status.message();
        // Ended by its limit, not by the slower total time of the test limits.
        EXPECT_LT(steady_clock::now() - start, seconds(10));
        // Even a failing transfer must not have passed more than max bytes to the receiver, so the
        // size limit is enforced before delivery and not after it.
        EXPECT_LE(static_cast<std::int64_t>(receiver.body.size()), max);
    }
}

TEST_F(CurlHttpClientTest, ABodyOfExactlyTheSizeLimitIsAccepted) {
    // Exactly max_body_bytes must pass both with and without a Content-Length, so the limit is
    // inclusive whether it is checked up front or while counting.
    const std::string body(static_cast<std::size_t>(kQuickTestLimits.max_body_bytes), 'x');
    server_.Serve("/announced", {.body = body});
    server_.Serve("/unannounced", {.body = body, .announce_length = false});

    for (const char* target : {"/announced", "/unannounced"}) {
        SCOPED_TRACE(target);
        CollectingReceiver receiver;
        const Status status = client_.Get(server_.Url(target), receiver);
        EXPECT_TRUE(status.ok()) << status.message();
        EXPECT_EQ(receiver.body.size(), body.size());
    }
}

}  // namespace

namespace {

// What one Get came to, to compare a prefetched answer with a live one.
struct GetOutcome {
    // 0 when the Get succeeded, otherwise the Status code, so outcomes compare directly.
    std::int32_t code;
    int begins;
    int status;
    std::string body;
};

// Runs one Get with a fresh receiver and folds its result into a GetOutcome.
GetOutcome GetNow(CurlHttpClient& client, const std::string& url, bool accept = true) {
    CollectingReceiver receiver;
    receiver.accept = accept;
    const Status status = client.Get(url, receiver);
    return {status.ok() ? 0 : status.code(), receiver.begins, receiver.status, receiver.body};
}

// Fetches `urls` ahead and returns the URLs in the order their transfers ended.
std::vector<std::string> PrefetchAll(CurlHttpClient& client, const std::vector<std::string>& urls,
                                     std::vector<std::int32_t>* codes = nullptr) {
    // Prefetch calls `done` once for each ended transfer, with the index into `urls`, so `ended`
    // lists URLs in completion order. The empty `stop` never asks for an early end, and callers
    // rely on every transfer having ended once Prefetch returns.
    std::vector<std::string> ended;
    client.Prefetch(urls, {.done =
                               [&](std::size_t index, const Status& status, int) {
                                   ended.push_back(urls[index]);
                                   if (codes != nullptr) codes->push_back(status.code());
                               },
                           .stop = {}});
    return ended;
}

}  // namespace

TEST_F(CurlHttpClientTest, APrefetchedAnswerIsTheLiveOneWithoutAnotherRequest) {
    HttpLimits roomy = kQuickTestLimits;
    // 8 MiB lets the body of just over 3 MiB through the size limit.
    roomy.max_body_bytes = 8 * 1024 * 1024;
    const std::string large(3 * 1024 * 1024 + 7, 'L');  // kept in a file, not in memory
    struct Case {
        const char* name;
        LoopbackHttpServer::Response response;
        bool accept;
    };
    const Case cases[] = {
        {"a body", {.status = 200, .body = std::string("bytes\r\n\0of it", 14)}, true},
        {"an empty body", {.status = 200, .body = ""}, true},
        {"not found", {.status = 404, .body = "missing"}, true},
        {"a refusing receiver", {.status = 500, .body = "oops"}, false},
        {"cut short", {.body = "part", .behaviour = Behaviour::kCutShort}, true},
        {"a large body", {.body = large}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's index, taken from its position in the array, gives each case its own path.
        const std::string target = std::string("/") + std::to_string(&c - cases);
        server_.Serve(target, c.response);
        const std::string url = server_.Url(target);
        // Both clients are fresh: `live` gives the reference outcome, while `ahead` fetches first
        // and then answers Get from what it stored.
        CurlHttpClient live(roomy);
        CurlHttpClient ahead(roomy);
        const GetOutcome expected = GetNow(live, url, c.accept);
        EXPECT_EQ(PrefetchAll(ahead, {url}), std::vector<std::string>{url});
        const std::size_t requests = server_.RequestCount();
        const GetOutcome answered = GetNow(ahead, url, c.accept);
        // An unchanged count shows that Get was answered from the prefetch with no new request.
        EXPECT_EQ(server_.RequestCount(), requests) << "answered from the prefetch";
        EXPECT_EQ(answered.code, expected.code);
        EXPECT_EQ(answered.begins, expected.begins);
        EXPECT_EQ(answered.status, expected.status);
        EXPECT_EQ(answered.body, expected.body);
        // The answer is given once; a second Get asks the server again.
        GetNow(ahead, url, c.accept);
        EXPECT_EQ(server_.RequestCount(), requests + 1);
    }
}

TEST_F(CurlHttpClientTest, APrefetchKeepsToSixConnectionsAServerAndSixteenInAll) {
    // Four servers, each slow to answer eight resources: without the bounds all 32 would be
    // asked at once.
    ConnectionGauge all;
    // Four servers with eight trickled resources each, 32 in all. The shared gauge counts open
    // connections across every server, so one peak covers the overall bound.
    std::vector<std::unique_ptr<LoopbackHttpServer>> servers;
    std::vector<std::string> urls;
    for (int s = 0; s < 4; ++s) {
        servers.push_back(std::make_unique<LoopbackHttpServer>());
        servers.back()->ShareGauge(&all);
        for (int r = 0; r < 8; ++r) {
            const std::string target = "/r" + std::to_string(r) + ".png";
            servers.back()->Serve(target, {.body = "abc",
                                           .behaviour = Behaviour::kTrickle,
                                           .trickle_interval = milliseconds(150)});
            urls.push_back(servers.back()->Url(target));
        }
    }
    std::vector<std::int32_t> codes;
    EXPECT_EQ(PrefetchAll(client_, urls, &codes).size(), urls.size());
    EXPECT_EQ(codes, std::vector<std::int32_t>(urls.size(), 0));
    for (const auto& server : servers) {
        EXPECT_EQ(server->RequestCount(), 8u);
        EXPECT_LE(server->PeakConnections(), CurlHttpClient::kMaxHostConnections);
        // At least two connections at once shows the resources of one server were fetched side by
        // side, not one after another.
        EXPECT_GE(server->PeakConnections(), 2) << "fetched side by side";
    }
    EXPECT_LE(all.Peak(), CurlHttpClient::kMaxConnections);
    EXPECT_GT(all.Peak(), CurlHttpClient::kMaxHostConnections) << "several servers at once";
    // Each Get is answered from the prefetch with the same three-byte body.
    for (const std::string& url : urls) EXPECT_EQ(GetNow(client_, url).body, "abc");
}

TEST_F(CurlHttpClientTest, AStalledResourceHoldsUpNoOther) {
    // kSilent never answers, so this transfer can end only at the low-speed limit, with
    // kHttpTooSlow.
    server_.Serve("/stalled.png", {.behaviour = Behaviour::kSilent});
    std::vector<std::string> urls = {server_.Url("/stalled.png")};
    for (int r = 0; r < 20; ++r) {
        const std::string target = "/r" + std::to_string(r) + ".png";
        server_.Serve(target, {.body = "ok"});
        urls.push_back(server_.Url(target));
    }
    std::vector<std::int32_t> codes;
    const std::vector<std::string> ended = PrefetchAll(client_, urls, &codes);
    // Every other resource came in while the stalled one waited for its limit.
    ASSERT_EQ(ended.size(), urls.size());
    // The stalled URL ended last, so the other 20 were not queued behind it.
    EXPECT_EQ(ended.back(), urls.front());
    EXPECT_EQ(codes.back(), kHttpTooSlow);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 0), 20);
    EXPECT_EQ(server_.RequestCount(), urls.size());
}

TEST_F(CurlHttpClientTest, BodiesFetchedAheadBeyondTheMemoryBoundWaitInFilesWhole) {
    // 40 bodies of nearly 1 MiB each, every one small enough to be held in memory alone: 40 MiB
    // together, more than the client keeps in memory at once.
    constexpr int kCount = 40;
    // 3 bytes under 1 MiB; with the index appended, each body stays under the 2 MiB limit and
    // differs from the others.
    constexpr std::size_t kSize = (std::size_t{1} << 20) - 3;
    std::vector<std::string> urls;
    std::vector<std::string> bodies;
    for (int r = 0; r < kCount; ++r) {
        const std::string target = "/big" + std::to_string(r) + ".png";
        bodies.push_back(std::string(kSize, static_cast<char>('A' + r % 26)) + std::to_string(r));
        server_.Serve(target, {.body = bodies.back()});
        urls.push_back(server_.Url(target));
    }
    HttpLimits roomy = kQuickTestLimits;
    roomy.max_body_bytes = 2 * 1024 * 1024;
    CurlHttpClient client(roomy);

    std::vector<std::int32_t> codes;
    ASSERT_EQ(PrefetchAll(client, urls, &codes).size(), urls.size());
    EXPECT_EQ(codes, std::vector<std::int32_t>(urls.size(), 0));
    // A non-zero amount within kPrefetchMemoryBytes shows that some bodies were held in memory and
    // the rest went to files.
    EXPECT_LE(client.prefetched_bytes_in_memory(), CurlHttpClient::kPrefetchMemoryBytes);
    EXPECT_GT(client.prefetched_bytes_in_memory(), 0u);

    for (int r = 0; r < kCount; ++r) {
        const auto answered = GetNow(client, urls[r]);
        EXPECT_EQ(answered.code, 0);
        // Checked with == so that a mismatch prints only the size, not megabytes of body.
        EXPECT_TRUE(answered.body == bodies[r]) << urls[r] << ": " << answered.body.size();
    }
    EXPECT_EQ(server_.RequestCount(), static_cast<std::size_t>(kCount));
    // With every stored answer used up, nothing remains held in memory.
    EXPECT_EQ(client.prefetched_bytes_in_memory(), 0u);
}

TEST_F(CurlHttpClientTest, ASerialClientFetchesNothingAhead) {
    server_.Serve("/a.png", {.body = "a"});
    // A serial client makes Prefetch do nothing: `done` is never called and no request is made,
    // but Get still works.
    client_.set_serial(true);
    EXPECT_TRUE(PrefetchAll(client_, {server_.Url("/a.png")}).empty());
    EXPECT_EQ(server_.RequestCount(), 0u);
    EXPECT_EQ(GetNow(client_, server_.Url("/a.png")).body, "a");
}

TEST_F(CurlHttpClientTest, AStoppedPrefetchKeepsNoAnswerOfWhatItCutOff) {
    server_.Serve("/slow.png", {.body = "abcdef",
                                .behaviour = Behaviour::kTrickle,
                                .trickle_interval = milliseconds(200)});
    const std::string url = server_.Url("/slow.png");
    int polls = 0;
    bool told = false;
    // `stop` returns true from its fourth call onward; the trickled body has not finished by then,
    // so `done` is not called for it and no partial answer is kept.
    client_.Prefetch({url}, {.done = [&](std::size_t, const Status&, int) { told = true; },
                             .stop = [&] { return ++polls > 3; }});
    EXPECT_FALSE(told);
    EXPECT_EQ(GetNow(client_, url).body, "abcdef") << "fetched again, whole";
}
