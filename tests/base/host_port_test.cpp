/*
 * Tests the host and port helpers: SplitHostPort breaks an authority into host and port text,
 * taking an IPv6 host from inside brackets, AuthorityOf cuts the authority out of a URL, and
 * JoinHostPort puts a HostPort back together so that SplitHostPort gives the same parts again.
 */
#include "base/host_port.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// A port is optional only when no colon follows the host; once a colon is there, one or more
// digits and nothing else must follow, so "host:" and "host:+80" are refused. Brackets are removed
// from the host, and a percent sign inside them is kept as written.
TEST(SplitHostPortTest, SplitsHostAndPortOrRefusesTheAuthority) {
    const struct {
        const char* authority;
        std::optional<HostPort> expected;  // nothing: refused
    } cases[] = {
        {"127.0.0.1:9222", HostPort{"127.0.0.1", "9222"}},
        {"localhost:80", HostPort{"localhost", "80"}},
        {"example.com", HostPort{"example.com", ""}},
        {"[::1]:9222", HostPort{"::1", "9222"}},
        {"[fe80::1%25eth0]:1", HostPort{"fe80::1%25eth0", "1"}},
        {"[::1]", HostPort{"::1", ""}},
        // Digits only; the port's range is for whoever connects (the URL parser refuses it on the
        // command line, the resolver when connecting).
        {"host:65535", HostPort{"host", "65535"}},
        {"host:99999", HostPort{"host", "99999"}},
        {"host:0", HostPort{"host", "0"}},
        // Refused: no host, an empty or non-numeric port, a bracket left open or followed by
        // anything but a port.
        {"", std::nullopt},
        {":9222", std::nullopt},
        {"[]:9222", std::nullopt},
        {"host:", std::nullopt},
        {"host:92a2", std::nullopt},
        {"host:-1", std::nullopt},
        {"host:+80", std::nullopt},
        {"host: 80", std::nullopt},
        {"[::1", std::nullopt},
        {"[::1]:", std::nullopt},
        {"[::1]9222", std::nullopt},
        {"[::1]x:9222", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.authority);
        const std::optional<HostPort> split = SplitHostPort(c.authority);
        ASSERT_EQ(split.has_value(), c.expected.has_value());
        if (!split) continue;
        EXPECT_EQ(split->host, c.expected->host);
        EXPECT_EQ(split->port, c.expected->port);
    }
}

TEST(AuthorityOfTest, TakesWhatLiesBetweenTheSchemeAndThePath) {
    const struct {
        const char* url;
        const char* authority;
    } cases[] = {
        {"http://127.0.0.1:9222/json/version", "127.0.0.1:9222"},
        {"ws://[::1]:9222/devtools/browser/x", "[::1]:9222"},
        {"http://host", "host"},
        {"127.0.0.1:9222", "127.0.0.1:9222"},
        {"host/path", "host"},
        {"http:///path", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(AuthorityOf(c.url), c.authority);
    }
}

// Hosts holding colons come back in brackets, an empty port leaves the colon out, and splitting
// the joined text must return both parts.
TEST(JoinHostPortTest, BracketsIpv6AndRoundTripsWithSplit) {
    const struct {
        HostPort address;
        const char* joined;
    } cases[] = {
        {{"127.0.0.1", "9222"}, "127.0.0.1:9222"},
        {{"::1", "9222"}, "[::1]:9222"},
        {{"::1", ""}, "[::1]"},
        {{"example.com", ""}, "example.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.joined);
        EXPECT_EQ(JoinHostPort(c.address), c.joined);
        const std::optional<HostPort> back = SplitHostPort(c.joined);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->host, c.address.host);
        EXPECT_EQ(back->port, c.address.port);
    }
}

}  // namespace
