/*
 * Checks the URL helpers on the libcurl-backed CurlUrlParser. SetUpPageContext fills a
 * PageContext's SiteRoot from a page URL and returns nullopt, or returns the "Could not detect URL
 * path ! Code: " message with the parser's CURLUE code and leaves the context as it was.
 * CrackUrlPart reads one part of a URL into its outputs, and SiteRootOf cuts a root from the text
 * alone.
 */
#include "capture/page_url_context.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

#include "links/page_context.h"
#include "platform/curl/curl_url_parser.h"

namespace {

// One parser, const, shared by every test.
const CurlUrlParser kParser;

std::string Repeat(const std::string& text, int times) {
    std::string repeated;
    for (int i = 0; i < times; ++i) repeated += text;
    return repeated;
}

struct ContextCase {
    std::string url;
    std::string site_root;
    std::string host;
    std::uint16_t port;
};

TEST(SetUpPageContextTest, SetsTheSiteRootOfAUrlWhoseHostAndPortCanBeRead) {
    // A URL without a port gets its scheme's default (80, 443); a file URL has no host and port 0.
    // The last path is written in 351 bytes but is 1 + 200 + 50 = 251 bytes once decoded, under
    // the 255 that the next test shows is the most that fits.
    const ContextCase cases[] = {
        {"http://host:8080/dir/page.htm", "http://host:8080", "host", 8080},
        {"http://host", "http://host", "host", 80},
        {"https://Example.org/a/b?q=1/2#f", "https://Example.org", "Example.org", 443},
        {"http://127.0.0.1:3000/", "http://127.0.0.1:3000", "127.0.0.1", 3000},
        {"file:///tmp/page.html", "file://", "", 0},
        // Escapes count as the bytes they stand for when the path is measured.
        {"http://h/" + std::string(200, 'x') + Repeat("%41", 50), "http://h", "h", 80},
    };
    for (const ContextCase& c : cases) {
        SCOPED_TRACE(c.url);
        PageContext context;
        EXPECT_EQ(SetUpPageContext(kParser, c.url, context), std::nullopt);
        EXPECT_EQ(context.SiteRoot, c.site_root);
        // The host and port it checked are the URL's own.
        std::string host;
        std::uint16_t port = 0;
        EXPECT_EQ(CrackUrlPart(kParser, c.url, UrlPart::Host, host, port), 0);
        EXPECT_EQ(CrackUrlPart(kParser, c.url, UrlPart::Port, host, port), 0);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
}

// path_255 is "/" plus 254 bytes, exactly 255; one byte more fails with CURLUE_BAD_PATH, as a
// 256-byte host fails with CURLUE_BAD_HOSTNAME. A context already holding "before" and
// InsideScript keeps both on every failure.
TEST(SetUpPageContextTest, FailsWithThePathMessageAndTheParsersCode) {
    const std::string path_255 = "/" + std::string(254, 'p');
    const std::string host_255 = std::string(255, 'h');
    const struct {
        std::string url;
        int code;
    } cases[] = {
        {"http://host" + path_255 + "p", CURLUE_BAD_PATH},
        {"http://" + host_255 + "h/", CURLUE_BAD_HOSTNAME},
        {"http://host:99999/", CURLUE_BAD_PORT_NUMBER},
        {"no url at all", CURLUE_BAD_SCHEME},
        {"", CURLUE_BAD_SCHEME},
        {"http://host/a b", CURLUE_BAD_PATH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        PageContext context{"before", true};
        EXPECT_EQ(SetUpPageContext(kParser, c.url, context),
                  "Could not detect URL path ! Code: " + std::to_string(c.code));
        EXPECT_EQ(context.SiteRoot, "before");
        EXPECT_TRUE(context.InsideScript);
    }

    // One byte less fits.
    PageContext context;
    EXPECT_EQ(SetUpPageContext(kParser, "http://host" + path_255, context), std::nullopt);
    EXPECT_EQ(SetUpPageContext(kParser, "http://" + host_255 + "/", context), std::nullopt);
    std::string host;
    std::uint16_t port = 0;
    EXPECT_EQ(CrackUrlPart(kParser, "http://" + host_255 + "/", UrlPart::Host, host, port), 0);
    EXPECT_EQ(host, host_255);
}

// Path comes back decoded, "%20" as a space; Host writes only the text and Port only the number.
// An unknown part (3) still returns 0 and writes nothing, and a URL that fails to parse returns
// nonzero and leaves both outputs as they were.
TEST(CrackUrlPartTest, GivesOnePartAndWritesNothingOnFailureOrAnUnknownPart) {
    std::string text = "unchanged";
    std::uint16_t port = 7;
    EXPECT_EQ(CrackUrlPart(kParser, "http://h:81/a%20b", UrlPart::Path, text, port), 0);
    EXPECT_EQ(text, "/a b");
    EXPECT_EQ(CrackUrlPart(kParser, "http://h:81/a", UrlPart::Host, text, port), 0);
    EXPECT_EQ(text, "h");
    EXPECT_EQ(port, 7);
    EXPECT_EQ(CrackUrlPart(kParser, "http://h:81/a", UrlPart::Port, text, port), 0);
    EXPECT_EQ(port, 81);
    EXPECT_EQ(text, "h");

    text = "unchanged";
    EXPECT_EQ(CrackUrlPart(kParser, "http://h:81/a", static_cast<UrlPart>(3), text, port), 0);
    EXPECT_NE(CrackUrlPart(kParser, "no url", UrlPart::Host, text, port), 0);
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(port, 81);
}

// SiteRootOf works on the text alone: after "://" it stops at the next '/', and a value without a
// scheme is cut at its first slash unless that slash opens it, as "/dir/page.htm" shows.
TEST(SiteRootOfTest, EndsBeforeTheFirstSlashAfterTheScheme) {
    const struct {
        std::string url;
        std::string root;
    } cases[] = {
        {"scheme://host:8080/dir/page.htm", "scheme://host:8080"},
        {"scheme://host", "scheme://host"},
        {"/dir/page.htm", "/dir/page.htm"},
        {"host/dir", "host"},
    };
    for (const auto& c : cases) EXPECT_EQ(SiteRootOf(c.url), c.root) << c.url;
}

}  // namespace
