/*
 * Checks three link helpers against tables of cases. ResolveLinkUrl joins a link to a document URL
 * or a site root. ResolveReference adds scheme-relative values on top of it.
 * CollapseParentSegments removes "../" segments in place. The collapse is also compared with a
 * plain restatement of its rule on random text, and run once on a very long value.
 */
#include "links/url_resolution.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// One row shared by the ResolveLinkUrl and ResolveReference tables; expected is the whole URL the
// call must return.
struct ResolveCase {
    std::string link;
    std::string document_url;
    std::string site_root;
    std::string expected;
};

TEST(ResolveLinkUrlTest, ResolvesAgainstTheDocumentOrTheSiteRoot) {
    const std::string doc = "http://host/docs/guide/page.htm";
    const ResolveCase cases[] = {
        {"style.css", doc, "http://host", "http://host/docs/guide/style.css"},
        {"../css/main.css", doc, "http://host", "http://host/docs/css/main.css"},
        {"/img/a.gif", doc, "http://host", "http://host/img/a.gif"},
        {"sub/../x.css", doc, "http://host", "http://host/docs/guide/x.css"},
        {"../../../x.css", doc, "http://host", "http://host/x.css"},
        {"", doc, "http://host", "http://host/docs/guide/"},
        {"#top", doc, "http://host", "http://host/docs/guide/#top"},
        {"a/./b.css", doc, "http://host", "http://host/docs/guide/a/./b.css"},
        {"//cdn/x.css", doc, "http://host", "http://host//cdn/x.css"},
        {"x.css", "http://host", "http://host", "http://host/x.css"},
        {"x.css", "http://host/", "http://host", "http://host/x.css"},
        {"x.css", "file:///C:/dir/page.htm", "file://", "file:///C:/dir/x.css"},
        // The last "/" counts wherever it stands, inside a query too.
        {"c.css", "http://host/dir/page.asp?x=a/b", "http://host",
         "http://host/dir/page.asp?x=a/c.css"},
        {"/Img/A.GIF", "HTTP://Host:8080/Dir/P.htm", "HTTP://Host:8080",
         "HTTP://Host:8080/Img/A.GIF"},
        {"../Up.CSS", "HTTP://Host/Dir/P.htm", "HTTP://Host", "HTTP://Host/Up.CSS"},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(c.link + " against " + c.document_url);
        EXPECT_EQ(ResolveLinkUrl(c.link, c.document_url, c.site_root), c.expected);
    }
}

TEST(ResolveReferenceTest, ASchemeRelativeValueTakesTheSchemeOfTheBase) {
    const std::string doc = "https://host/docs/page.htm";
    const ResolveCase cases[] = {
        {"//cdn.example/x.png", doc, "https://host", "https://cdn.example/x.png"},
        {"//cdn.example/a/../x.png", doc, "https://host", "https://cdn.example/x.png"},
        {"//cdn.example/../x.png", doc, "https://host", "https://cdn.example/x.png"},
        {"\t //cdn.example/x.png", doc, "https://host", "https://cdn.example/x.png"},
        {"//cdn.example", "http://host/", "http://host", "http://cdn.example"},
        {"//cdn.example/x.png?u=http://y", doc, "https://host",
         "https://cdn.example/x.png?u=http://y"},
        {"//host2/x.png", "file:///C:/dir/page.htm", "file://", "file://host2/x.png"},
        // Every other value is resolved as ResolveLinkUrl resolves it.
        {"/x.png", doc, "https://host", "https://host/x.png"},
        {"x.png", doc, "https://host", "https://host/docs/x.png"},
        {"../x.png", doc, "https://host", "https://host/x.png"},
        {"/ /x.png", doc, "https://host", "https://host/ /x.png"},
        // A base without a scheme gives nothing to take.
        {"//cdn/x.png", "page.htm", "", "//cdn/x.png"},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(c.link + " against " + c.document_url);
        EXPECT_EQ(ResolveReference(c.link, c.document_url, c.site_root), c.expected);
    }
}

// Each "../" takes away itself and the segment before it. One at the very start, or right after
// the host, goes alone. With no "/" before the segment, everything up to the dots goes, so
// "seg/../rest" leaves "/rest".
TEST(CollapseParentSegmentsTest, RemovesEachParentSegmentWithTheOneBeforeIt) {
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        {"http://host/a/b/../c.css", "http://host/a/c.css"},
        {"http://host/a/b/c/../../d.css", "http://host/a/d.css"},
        {"http://host/../c.css", "http://host/c.css"},
        {"http://host/a/../../d.css", "http://host/d.css"},
        {"file:///C:/a/../b", "file:///C:/b"},
        {"../c.css", "c.css"},
        {"seg/../rest", "/rest"},
        {"/a/../x", "/x"},
        {"a/../../c", "/c"},
        {"x../y", "/y"},
        {"http://host/a/b/..", "http://host/a/b/.."},
        {"http://host/a/./b/../c", "http://host/a/./c"},
        // A "../" right after the host goes alone; the dots in front of it stay.
        {"http://h..../x", "http://h..x"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::string url = c.input;
        CollapseParentSegments(url);
        EXPECT_EQ(url, c.expected);
    }
}

// The rule as it reads: find the first "../", remove, start again from the beginning.
void CollapseParentSegmentsByTheRule(std::string& url) {
    // Each pass searches from the start again, until no "../" is left.
    for (size_t at; (at = url.find("../")) != std::string::npos;) {
        if (at == 0) {
            url.erase(0, 3);
            continue;
        }
        // The text before at - 1 leaves out the "/" that ends the previous segment, so rfind finds
        // the "/" that starts it.
        size_t slash = url.substr(0, at - 1).rfind('/');
        if (slash == std::string::npos) slash = 0;
        if (slash > 0 && url[slash - 1] == '/') {
            url.erase(at, 3);
        } else {
            // Erases from that "/" through the two dots and keeps the "/" after them:
            // "/a/b/c/../../d.css" becomes "/a/b/../d.css", and the next pass gives "/a/d.css".
            url.erase(slash, at + 2 - slash);
        }
    }
}

// Inputs of 0 to 23 characters drawn from ".", "/", "a" and ":" make "../" and "//" common. The
// fixed seed draws the same inputs on every run.
TEST(CollapseParentSegmentsTest, AgreesWithTheRuleOnRandomText) {
    std::mt19937 random(20261212);
    const std::string alphabet = "./a:";
    for (int round = 0; round < 50000; ++round) {
        std::string input(random() % 24, ' ');
        for (char& c : input) c = alphabet[random() % alphabet.size()];
        std::string expected = input;
        CollapseParentSegmentsByTheRule(expected);
        std::string actual = input;
        CollapseParentSegments(actual);
        ASSERT_EQ(actual, expected) << "input: " << input;
    }
}

TEST(CollapseParentSegmentsTest, NeverClimbsAboveTheHostOnALongValue) {
    std::string url = "http://host/";
    for (int i = 0; i < 100000; ++i) url += "a/";
    for (int i = 0; i < 200000; ++i) url += "../";
    url += "x.css";
    CollapseParentSegments(url);
    EXPECT_EQ(url, "http://host/x.css");
}

}  // namespace
